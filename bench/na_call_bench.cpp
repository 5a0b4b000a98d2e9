// zema-na-call-bench: the cost of calling a routine of a shared library
// from APL. The routine `twice` of the test library, declared with ⎕NA, is
// called 10⁵ times from a :For loop, and 10⁵ times in one statement
// through each (twice¨V); beside them the same loop calling a one-line
// defined function, and a plain C++ loop calling the routine through its
// address. The loop's own cost is the defined-function line's less a call.
//
//   zema-na-call-bench [--quick]
//
// --quick takes the best of 3 runs, not 7.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/harness.h"
#include "interpreter/session/definition.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const std::uint32_t calls = 100000u;
  const std::string n = std::to_string(calls);
  Session s(64u << 20);
  install_definition_routes();
  s.run("⎕NA 'I4 " ZEMA_NA_FIXTURE "|twice I4'");
  s.type({"∇R←CALLS N;I", "R←0", ":For I :In ⍳N", "R←twice I", ":EndFor", "∇"});
  s.type({"∇R←DOUBLE X", "R←X+X", "∇"});
  s.type({"∇R←PLAIN N;I", "R←0", ":For I :In ⍳N", "R←DOUBLE I", ":EndFor", "∇"});
  s.type({"∇R←EMPTY N;I", "R←0", ":For I :In ⍳N", "R←I", ":EndFor", "∇"});
  s.run("V←⍳" + n);
  const double t_loop = s.time_line("Z←CALLS " + n, size.reps);
  s.run("→(Z=2×" + n + ")/0 ⋄ 'wrong result'");
  const double t_each = s.time_line("Z←twice¨V", size.reps);
  s.run("→(Z≡2×V)/0 ⋄ 'wrong results'");
  const double t_plain = s.time_line("Z←PLAIN " + n, size.reps);
  const double t_empty = s.time_line("Z←EMPTY " + n, size.reps);

  void* lib = dlopen(ZEMA_NA_FIXTURE, RTLD_NOW);
  if (!lib) {
    std::fprintf(stderr, "cannot load %s\n", ZEMA_NA_FIXTURE);
    return 1;
  }
  auto* volatile twice = reinterpret_cast<int (*)(int)>(dlsym(lib, "twice"));
  volatile std::int64_t sink = 0;
  const double c_loop = best_of(size.reps, [] {}, [&] {
    std::int64_t r = 0;
    for (std::uint32_t i = 1; i <= calls; ++i) r += twice(static_cast<int>(i));
    sink = r;
  });

  std::printf("%u calls of twice               ns/call   ms total\n", calls);
  std::printf("%s %10.1f %10.2f\n", padded("twice I in :For", 30).c_str(), 1e9 * t_loop / calls, 1e3 * t_loop);
  std::printf("%s %10.1f %10.2f\n", padded("twice¨V", 30).c_str(), 1e9 * t_each / calls, 1e3 * t_each);
  std::printf("%s %10.1f %10.2f\n", padded("DOUBLE I (defined) in :For", 30).c_str(), 1e9 * t_plain / calls,
              1e3 * t_plain);
  std::printf("%s %10.1f %10.2f\n", padded("R←I in :For (the loop alone)", 30).c_str(), 1e9 * t_empty / calls,
              1e3 * t_empty);
  std::printf("%s %10.1f %10.2f\n", padded("twice, less the loop", 30).c_str(), 1e9 * (t_loop - t_empty) / calls,
              1e3 * (t_loop - t_empty));
  std::printf("%s %10.2f %10.3f\n", padded("C++ call through the address", 30).c_str(), 1e9 * c_loop / calls,
              1e3 * c_loop);
  return 0;
}
