// zema-each-bench: times f¨ with a primitive operand through the
// interpreter library next to plain C++ loops doing the same work per item
// on the same data, and prints ns per item and the ratio to the loop.
//
//   zema-each-bench [--quick]
//
// V is a nested vector of n three-element integer vectors, W the integers
// 1 … n: ⍴¨V (each item's length), -¨W (each element negated as a scalar).
// INC¨ with a one-line defined INC (R←INC X ⋄ R←X+1) on 10⁴ and 10⁵ integers,
// next to the loop that adds 1 to each: its time per item must not grow
// with the number of items.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "interpreter/session/definition.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const std::uint32_t n = size.quick ? 100000u : 1000000u;
  Session s(512u << 20);
  install_definition_routes();
  s.type({"∇R←INC X", "R←X+1", "∇"});
  s.run("V←" + std::to_string(n) + "⍴⊂1 2 3");
  s.run("W←⍳" + std::to_string(n));
  std::vector<std::int32_t> out(n);

  const double t_shape = s.time_line("Z←⍴¨V", size.reps);
  const double c_shape = best_of(size.reps, [] {}, [&] {
    const std::uint32_t v = rd32(s.ws, s.symbol("V") + sym::Value);
    const std::uint32_t table = v + obj::Shape + 4;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t item = v + rd32(s.ws, table + 4 * i);
      out[i] = static_cast<std::int32_t>(rd32(s.ws, item + obj::Shape));
    }
  });
  const double t_neg = s.time_line("Z←-¨W", size.reps);
  const double c_neg = best_of(size.reps, [] {}, [&] {
    const std::uint8_t* w = s.data("W");
    for (std::uint32_t i = 0; i < n; ++i) out[i] = -load_el<std::int32_t>(w, i);
  });
  struct Defined {
    std::uint32_t items;
    double apl, cxx;
  } defined[] = {{10000, 0, 0}, {100000, 0, 0}};
  for (Defined& d : defined) {
    s.run("U←⍳" + std::to_string(d.items));
    d.apl = s.time_line("Z←INC¨U", size.reps);
    d.cxx = best_of(size.reps, [] {}, [&] {
      const std::uint8_t* u = s.data("U");
      for (std::uint32_t i = 0; i < d.items; ++i) out[i] = load_el<std::int32_t>(u, i) + 1;
    });
  }
  std::printf("each on %u items      ns/item   C++ ns/item  ratio\n", n);
  std::printf("%s %9.1f %12.2f %8.0f\n", padded("⍴¨V", 20).c_str(), 1e9 * t_shape / n, 1e9 * c_shape / n,
              t_shape / c_shape);
  std::printf("%s %9.1f %12.2f %8.0f\n", padded("-¨W", 20).c_str(), 1e9 * t_neg / n, 1e9 * c_neg / n, t_neg / c_neg);
  for (const Defined& d : defined)
    std::printf("%s %9.1f %12.2f %8.0f\n", padded("INC¨U, " + std::to_string(d.items) + " items", 20).c_str(),
                1e9 * d.apl / d.items, 1e9 * d.cxx / d.items, d.apl / d.cxx);
  std::printf("INC¨U: ns per item on 10⁵ items / on 10⁴ items: %.2f (1 when linear)\n",
              (defined[1].apl / defined[1].items) / (defined[0].apl / defined[0].items));
  return out[n / 2] == 0 ? 1 : 0;
}
