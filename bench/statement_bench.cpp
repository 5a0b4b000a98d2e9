// zema-statement-bench: the interpreted statements and calls that business
// programs spend their time in, each a defined function run 10⁵ times (FIB
// recursing to depth 25): a branch written with compress and with ×, :For,
// :While, :If/:Else in a loop, a loop calling a small defined function,
// recursive calls, and a loop of plain business code (indexing a matrix,
// catenating a row, formatting a number).
//
//   zema-statement-bench [--quick] [--tsv] [--only TEXT]
//
// Prints ms per run of each function (the best of 7, or 3 with --quick);
// with --tsv one "name<TAB>ms" line each, for bench/statement_pair.sh, which
// runs this same file built at an earlier commit beside today's; --only
// runs the works whose names hold TEXT (for a profile of one of them).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "interpreter/session/definition.h"

using namespace zema;
using namespace zema::bench;

namespace {

struct Work {
  const char* name;     // what the line does
  std::vector<std::string> definition;
  const char* line;     // the timed line
  const char* check;    // a line answering 1 when the result is right
};

const std::vector<Work>& works() {
  static const std::vector<Work> w = {
      {"→(I<N)/L loop", {"∇R←BR1 N;I", "I←0", "L:I←I+1", "→(I<N)/L", "R←I", "∇"}, "Z←BR1 100000",
       "Z≡100000"},
      {"→L×I<N loop", {"∇R←BR2 N", "R←0", "L:R←R+1", "→L×R<N", "∇"}, "Z←BR2 100000", "Z≡100000"},
      {":For loop", {"∇R←FOR N;I", "R←0", ":For I :In ⍳N", "R←R+I", ":EndFor", "∇"}, "Z←FOR 100000",
       "Z≡+/⍳100000"},
      {":While loop", {"∇R←WHILE N;I", "I←R←0", ":While I<N", "I←I+1", "R←R+2", ":EndWhile", "∇"},
       "Z←WHILE 100000", "Z≡200000"},
      {":If/:Else in a loop",
       {"∇R←IFELSE N;I", "R←0", ":For I :In ⍳N", ":If 0=2|I", "R←R+1", ":Else", "R←R-1", ":EndIf", ":EndFor",
        "∇"},
       "Z←IFELSE 100000", "Z≡0"},
      {"loop calling a function",
       {"∇R←CALLS N;I", "R←0", ":For I :In ⍳N", "R←R ADD I", ":EndFor", "∇", "∇R←A ADD B", "R←A+B", "∇"},
       "Z←CALLS 100000", "Z≡+/⍳100000"},
      {"FIB 25", {"∇R←FIB N", "→(N<2)/DONE", "R←(FIB N-1)+FIB N-2", "→0", "DONE:R←N", "∇"}, "Z←FIB 25",
       "Z≡75025"},
      {"business loop",
       {"∇R←BUSINESS N;I;M;T;S", "M←100 4⍴⍳400", "R←0 4⍴0", "S←''", ":For I :In ⍳N",
        "T←M[1+100|I;]", "R←R⍪T", "S←⍕T[2]", ":If 0=1000|I", "R←0 4⍴0", ":EndIf", ":EndFor", "R←(⍴R),⍴S", "∇"},
       "Z←BUSINESS 100000", "Z≡0 4 1"},
  };
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  bool tsv = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    tsv = tsv || a == "--tsv";
    if (a == "--only" && i + 1 < argc) only = argv[++i];
  }
  Session s(64u << 20);
  install_definition_routes();
  for (const Work& w : works()) s.type(w.definition);
  if (!tsv) std::printf("%-26s %10s\n", "work (10⁵ iterations)", "ms");
  for (const Work& w : works()) {
    if (std::string(w.name).find(only) == std::string::npos) continue;
    const double t = s.time_line(w.line, size.reps);
    s.run(std::string("→(") + w.check + ")/0 ⋄ 'wrong result: " + w.name + "'");
    if (tsv)
      std::printf("%s\t%.3f\n", w.name, 1e3 * t);
    else
      std::printf("%s %10.2f\n", padded(w.name, 26).c_str(), 1e3 * t);
  }
  return 0;
}
