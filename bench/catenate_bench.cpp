// zema-catenate-bench: times a string built by catenation in a loop,
// `R←R,'0123456789'` in a :For loop of a defined function, 10⁴ and 10⁵
// times, and prints the time of each and their ratio: 10 for a loop whose
// every step costs the same, 100 for one whose step copies all of R.
//
//   zema-catenate-bench [--quick]
//
// --quick takes the best of 1 run, not 3.
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/harness.h"
#include "interpreter/session/definition.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const int reps = size.quick ? 1 : 3;
  Session s(64u << 20);
  install_definition_routes();
  s.type({"∇R←BUILD N;I", "R←''", ":For I :In ⍳N", "R←R,'0123456789'", ":EndFor", "∇"});
  s.run("Z←BUILD 3");
  s.run("→('012345678901234567890123456789'≡Z)/0 ⋄ 'wrong catenation'");
  const double t4 = s.time_line("Z←BUILD 10000", reps);
  const double t5 = s.time_line("Z←BUILD 100000", reps);
  std::printf("R←R,'0123456789' in :For   ms for 10⁴   ms for 10⁵   10⁵/10⁴\n");
  std::printf("%s %12.2f %12.2f %9.1f\n", padded("", 26).c_str(), 1e3 * t4, 1e3 * t5, t5 / t4);
  return 0;
}
