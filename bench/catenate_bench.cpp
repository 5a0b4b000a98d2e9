// zema-catenate-bench: times vectors built by catenation in a loop of a
// defined function, 10⁴ and 10⁵ times, and prints the time of each and
// their ratio: 10 for a loop whose every step costs the same, 100 for one
// whose step copies all of R. The cases: text (R←R,'0123456789'),
// integers onto integers, integers onto floats (converted), and nested
// items (R←R,⊂'ab'). Each case runs with the shortcuts off (the general
// path: a new value each time) and on (an append where R lies). A nested
// R keeps spare slots after its offset table, so that its items move
// only when they run short (half as many again each time). Then ,\ of
// vectors of 1000 and 2000 items of each kind (4 for a cost linear in the
// result, whose size is quadratic in the length).
//
//   zema-catenate-bench [--quick] [--only TEXT]
//
// --quick takes the best of 1 run, not 3; --only runs the cases whose
// titles hold TEXT.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/harness.h"
#include "interpreter/session/definition.h"
#include "interpreter/workspace/shortcuts.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const int reps = size.quick ? 1 : 3;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  Session s(64u << 20);
  install_definition_routes();
  struct Case {
    const char* title;
    const char* start;      // R's first value
    const char* statement;  // the loop's body
    const char* check;      // true of BUILD 3
  };
  const Case cases[] = {
      {"R←R,'0123456789'", "''", "R←R,'0123456789'", "'012345678901234567890123456789'≡Z"},
      {"R←R,I (integers)", "⍬", "R←R,I", "1 2 3≡Z"},
      {"R←R,I (onto floats)", ",0.5", "R←R,I", "0.5 1 2 3≡Z"},
      {"R←R,⊂'ab' (nested)", "0⍴⊂''", "R←R,⊂'ab'", "(3⍴⊂'ab')≡Z"},
      {"R←R⍪I,I (rows)", "0 2⍴0", "R←R⍪I,I", "(3 2⍴1 1 2 2 3 3)≡Z"},
  };
  std::printf("%s   ms for 10⁴   ms for 10⁵   10⁵/10⁴\n", padded("in :For", 34).c_str());
  for (const Case& c : cases) {
    if (std::string(c.title).find(only) == std::string::npos) continue;
    for (const bool on : {false, true}) {
      shortcuts_on() = on;
      // Each case in a clear workspace: the garbage of one does not bring
      // the compactions of the next sooner.
      clear_workspace(s.ws);
      s.type({"∇R←BUILD N;I", std::string("R←") + c.start, ":For I :In ⍳N", c.statement, ":EndFor", "∇"});
      s.run("Z←BUILD 3");
      s.run(std::string("→(") + c.check + ")/0 ⋄ 'wrong catenation'");
      const double t4 = s.time_line("Z←BUILD 10000", reps);
      const double t5 = s.time_line("Z←BUILD 100000", reps);
      const std::string title = std::string(c.title) + (on ? "" : " (general)");
      std::printf("%s %12.2f %12.2f %9.1f\n", padded(title, 34).c_str(), 1e3 * t4, 1e3 * t5, t5 / t4);
      std::fflush(stdout);
    }
  }
  // ,\ of a vector: results of 1, 2, … n items joined one from the last,
  // n(n+1)/2 elements in all, of booleans (bits), integers (4 bytes),
  // floats (8 bytes) and two-character items (joined into text).
  std::printf("\n%s   ms for 1000   ms for 2000   2000/1000\n", padded(",\\ of", 34).c_str());
  const char* const scans[] = {"1 0", "5 6", "0.5 0.25", "⊂'ab'"};
  for (const char* items : scans) {
    if (std::string(",\\ ").append(items).find(only) == std::string::npos) continue;
    clear_workspace(s.ws);
    s.run(std::string("V1←1000⍴") + items + " ⋄ V2←2000⍴" + items);
    const double t1 = s.time_line("Z←,\\V1", reps);
    const double t2 = s.time_line("Z←,\\V2", reps);
    std::printf("%s %12.2f %12.2f %9.1f\n", padded(std::string(",\\ ") + items, 34).c_str(), 1e3 * t1, 1e3 * t2,
                t2 / t1);
    std::fflush(stdout);
  }
  return 0;
}
