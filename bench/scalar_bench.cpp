// zema-bench: times scalar functions through the interpreter library next
// to plain C++ loops doing the same work on the same data, and prints each
// as a ratio to its loop.
//
//   zema-bench [--quick] [expression...]   (expressions named, or chain:
//                                          only those)
//
// The arrays are written into the workspace directly and bound to names
// through the symbol table; each expression then runs as an input line
// `Z←expression` (tokenised, executed, the result assigned). The timing is
// the best of several runs; before each run Z is set to 0 and the heap
// compacted, so that every result lands in the same (warm) memory and no
// compaction of earlier results falls into a timed run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "host/charset.h"
#include "host/task.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/engine/line.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/workspace.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const bool quick = size.quick;
  const std::uint32_t n = size.n;
  const int reps = size.reps;
  // A 1.2 GB workspace, enough for the named arrays and the largest result at once.
  Session s(1200u * 1000u * 1000u);

  s.define("I", ET_INT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, static_cast<std::int32_t>(i * 7919u % 2001u) - 1000);
  });
  s.define("J", ET_INT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, static_cast<std::int32_t>(i * 104729u % 2001u) - 1000);
  });
  s.define("F", ET_FLOAT, n, [&](std::uint8_t* p) {
    // k·0.5 − 500.25 ends in .25 or .75 and is never whole or zero, so ⌊ and ⌈ differ on every
    // element, and G|F never divides by zero.
    for (std::uint32_t i = 0; i < n; ++i) store_el<double>(p, i, (i * 7919u % 2001u) * 0.5 - 500.25);
  });
  s.define("G", ET_FLOAT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<double>(p, i, (i * 104729u % 2001u) * 0.5 - 500.25);
  });
  // Booleans are 32 to a word, rounded up: n = 100 gives 4 words.
  const std::uint32_t words = (n + 31) / 32;
  s.define("B", ET_BOOL, n, [&](std::uint8_t* p) {
    // Whole words are written, including any bits past n in the last one.
    for (std::uint32_t i = 0; i < words; ++i) store_el<std::uint32_t>(p, i, i * 2654435761u);
  });
  s.define("C", ET_BOOL, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < words; ++i) store_el<std::uint32_t>(p, i, i * 40503u + 0x9E3779B9u);
  });

  // Reductions: ±1 integers and floats near 1 keep products finite; all
  // ones and all zeros make ∧/ and ∨/ read every word.
  s.define("K", ET_INT, n, [&](std::uint8_t* p) {
    // −1 where i·7919 mod 13 is below 6, else 1, so ×/K stays ±1.
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, (i * 7919u % 13u) < 6 ? -1 : 1);
  });
  s.define("H", ET_FLOAT, n, [&](std::uint8_t* p) {
    // Each value is within 1e−6 of 1.
    for (std::uint32_t i = 0; i < n; ++i) store_el<double>(p, i, 1.0 + ((i * 7919u % 2001u) - 1000.0) * 1e-9);
  });
  s.define("T", ET_BOOL, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < words; ++i) store_el<std::uint32_t>(p, i, 0xFFFFFFFFu);
  });
  s.define("E", ET_BOOL, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < words; ++i) store_el<std::uint32_t>(p, i, 0);
  });

  // Integers near 10⁶: +/ passes 2³¹ early and is returned as a float
  // (10⁷ of them stay far below 2⁵³).
  s.define("W", ET_INT, n, [&](std::uint8_t* p) {
    // Values from 10⁶ to 1002000: the running sum passes 2³¹ after about 2147 elements.
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, static_cast<std::int32_t>(1000000u + i * 7919u % 2001u));
  });

  // 8 bytes per element covers the widest result (doubles), plus 64 bytes spare.
  std::vector<std::uint8_t> out(8ull * n + 64);
  // Each loop takes the result's address and its counts into locals: a store
  // through a byte pointer may change anything reached by reference, and a
  // loop reading them through its captures would reload them after every
  // store and not be vectorised.
  struct Dest {
    std::uint8_t* z;
    std::size_t count, words;
  };
  const auto dest = [&] { return Dest{out.data(), n, words}; };
  // The relative tolerance used only by F=G. For a = 100 and b = 100 + 1e−12, |a−b| = 1e−12 ≤
  // 1e−13 · 100, so they count as equal.
  double ct = 1e-13;

  struct Case {
    const char* expr;
    std::function<void()> loop;
  };
  auto ints = [&](auto op) {
    return [&, op] {
      const auto [zp, count, nw] = dest();
      const std::uint8_t *x = s.data("I"), *y = s.data("J");
      for (std::size_t i = 0; i < count; ++i) store_el<std::int32_t>(zp, i, op(load_el<std::int32_t>(x, i), load_el<std::int32_t>(y, i)));
    };
  };
  // Same as ints, but for doubles from F and G.
  auto floats = [&](auto op) {
    return [&, op] {
      const auto [zp, count, nw] = dest();
      const std::uint8_t *x = s.data("F"), *y = s.data("G");
      for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, op(load_el<double>(x, i), load_el<double>(y, i)));
    };
  };
  // 32 results to a word, the first in the top bit.
  auto packed = [&](const char* a, const char* b, auto get, auto rel) {
    // Only count / 32 whole words are formed, one comparison per element.
    return [&, a, b, get, rel] {
      const auto [zp, count, nw] = dest();
      const std::uint8_t *x = s.data(a), *y = s.data(b);
      for (std::size_t w = 0; w < count / 32; ++w) {
        std::uint32_t bits = 0;
        // Each new result is shifted in from the right, so after 32 steps element 32w sits in bit
        // 31.
        for (std::size_t j = 0; j < 32; ++j) bits = (bits << 1) | rel(get(x, 32 * w + j), get(y, 32 * w + j));
        store_el<std::uint32_t>(zp, w, bits);
      }
    };
  };
  const std::vector<Case> cases = {
      {"I+J", ints([](std::int32_t a, std::int32_t b) { return a + b; })},
      {"I-J", ints([](std::int32_t a, std::int32_t b) { return a - b; })},
      {"I×J", ints([](std::int32_t a, std::int32_t b) { return a * b; })},
      {"I=J", packed("I", "J", [](const std::uint8_t* p, std::size_t i) { return load_el<std::int32_t>(p, i); }, [](std::int32_t a, std::int32_t b) { return std::uint32_t(a == b); })},
      {"I⌈J", ints([](std::int32_t a, std::int32_t b) { return std::max(a, b); })},
      {"I+1",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("I");
         for (std::size_t i = 0; i < count; ++i) store_el<std::int32_t>(zp, i, load_el<std::int32_t>(x, i) + 1);
       }},
      {"F+G", floats([](double a, double b) { return a + b; })},
      {"F-G", floats([](double a, double b) { return a - b; })},
      {"F×G", floats([](double a, double b) { return a * b; })},
      {"F=G", packed("F", "G", [](const std::uint8_t* p, std::size_t i) { return load_el<double>(p, i); },
                     [&](double a, double b) {
                       // Equal when exactly equal, or when the difference is within ct times the
                       // larger magnitude.
                       return std::uint32_t(a == b || std::fabs(a - b) <= ct * std::max(std::fabs(a), std::fabs(b)));
                     })},
      {"F⌈G", floats([](double a, double b) { return std::max(a, b); })},
      {"F+1",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, load_el<double>(x, i) + 1.0);
       }},
      {"⌊F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         // The floor of each double is stored as a 32-bit integer; F's range fits easily.
         for (std::size_t i = 0; i < count; ++i) store_el<std::int32_t>(zp, i, static_cast<std::int32_t>(std::floor(load_el<double>(x, i))));
       }},
      {"⌈F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         for (std::size_t i = 0; i < count; ++i) store_el<std::int32_t>(zp, i, static_cast<std::int32_t>(std::ceil(load_el<double>(x, i))));
       }},
      {"G|F", floats([](double a, double b) { return a - b * std::floor(a / b); })},
      {"*F÷100",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         // Two passes, ÷ then *, as the line evaluates from the right. |F| ≤ 500.25 keeps exp's
         // argument within ±5.0025.
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, load_el<double>(x, i) / 100.0);
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, std::exp(load_el<double>(zp, i)));
       }},
      {"¯5○F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, std::asinh(load_el<double>(x, i)));
       }},
      {"¯4○F×4",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         // |F| ≥ 0.25, so |4F| ≥ 1 and v² − 1 is never negative in the next pass.
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, load_el<double>(x, i) * 4.0);
         for (std::size_t i = 0; i < count; ++i) {
           const double v = load_el<double>(zp, i);
           store_el<double>(zp, i, std::sqrt(v * v - 1.0));
         }
       }},
      {"~B",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("B");
         // Boolean operations work on whole words, nw of them, not on count elements.
         for (std::size_t i = 0; i < nw; ++i) store_el<std::uint32_t>(zp, i, ~load_el<std::uint32_t>(x, i));
       }},
      {"B∧C",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t *x = s.data("B"), *y = s.data("C");
         for (std::size_t i = 0; i < nw; ++i) store_el<std::uint32_t>(zp, i, load_el<std::uint32_t>(x, i) & load_el<std::uint32_t>(y, i));
       }},
      // Reductions right to left, as the interpreter defines them.
      {"+/I",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("I");
         std::int64_t acc = 0;
         // Summed right to left in 64 bits and stored as 32 bits; values of at most ±1000 keep the
         // total well within range.
         for (std::size_t i = count; i-- > 0;) acc += load_el<std::int32_t>(x, i);
         store_el<std::int32_t>(zp, 0, static_cast<std::int32_t>(acc));
       }},
      {"+/W",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("W");
         std::int64_t acc = 0;
         for (std::size_t i = count; i-- > 0;) acc += load_el<std::int32_t>(x, i);
         // Stored as a double, because this sum passes 2³¹.
         store_el<double>(zp, 0, static_cast<double>(acc));
       }},
      {"×/K",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("K");
         std::int32_t acc = 1;
         for (std::size_t i = count; i-- > 0;) acc *= load_el<std::int32_t>(x, i);
         store_el<std::int32_t>(zp, 0, acc);
       }},
      {"⌈/I",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("I");
         // Seeded with the last element; the loop covers it again, which cannot change a maximum.
         std::int32_t acc = load_el<std::int32_t>(x, count - 1);
         for (std::size_t i = 0; i < count; ++i) acc = std::max(acc, load_el<std::int32_t>(x, i));
         store_el<std::int32_t>(zp, 0, acc);
       }},
      {"+/F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         double acc = load_el<double>(x, count - 1);
         // Each earlier element is added on the left of the running sum, the right-to-left order,
         // so the rounding matches the interpreter's.
         for (std::size_t i = count - 1; i-- > 0;) acc = load_el<double>(x, i) + acc;
         store_el<double>(zp, 0, acc);
       }},
      {"×/H",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("H");
         double acc = load_el<double>(x, count - 1);
         for (std::size_t i = count - 1; i-- > 0;) acc = load_el<double>(x, i) * acc;
         store_el<double>(zp, 0, acc);
       }},
      {"⌈/F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         double acc = load_el<double>(x, count - 1);
         for (std::size_t i = 0; i < count; ++i) acc = std::max(acc, load_el<double>(x, i));
         store_el<double>(zp, 0, acc);
       }},
      {"+/B",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("B");
         std::int64_t acc = 0;
         // Counts set bits word by word, including any padding bits in the last word.
         for (std::size_t i = 0; i < nw; ++i) acc += __builtin_popcount(load_el<std::uint32_t>(x, i));
         store_el<std::int32_t>(zp, 0, static_cast<std::int32_t>(acc));
       }},
      {"∧/T",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("T");
         std::uint32_t all = 1;
         // Stops at the first word that is not all ones.
         for (std::size_t i = 0; i < nw && all; ++i) all = load_el<std::uint32_t>(x, i) == 0xFFFFFFFFu;
         store_el<std::uint32_t>(zp, 0, all);
       }},
      {"∨/E",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("E");
         std::uint32_t any = 0;
         // Stops at the first nonzero word.
         for (std::size_t i = 0; i < nw && !any; ++i) any = load_el<std::uint32_t>(x, i) != 0;
         store_el<std::uint32_t>(zp, 0, any);
       }},
      {"+\\I",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("I");
         std::int32_t acc = 0;
         // A left-to-right running sum, stored at every step.
         for (std::size_t i = 0; i < count; ++i) store_el<std::int32_t>(zp, i, acc += load_el<std::int32_t>(x, i));
       }},
      {"+\\F",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("F");
         double acc = 0;
         for (std::size_t i = 0; i < count; ++i) store_el<double>(zp, i, acc += load_el<double>(x, i));
       }},
      {"+\\B",
       [&] {
         const auto [zp, count, nw] = dest();
         const std::uint8_t* x = s.data("B");
         std::int32_t acc = 0;
         for (std::size_t i = 0; i < count; ++i)
           store_el<std::int32_t>(zp, i, acc += (load_el<std::uint32_t>(x, i / 32) >> (31 - i % 32)) & 1);
       }},
  };

  std::printf("%s %12s %12s %8s\n", padded("").c_str(), "interpreter", "C++ loop", "ratio");
  // Expressions named after the options run alone (all when none is named).
  std::vector<std::string> only;
  // Every argument other than --quick names an expression or chain to run alone.
  for (int a = 1; a < argc; ++a)
    if (std::string(argv[a]) != "--quick") only.push_back(argv[a]);
  for (const Case& c : cases) {
    if (!only.empty() && std::find(only.begin(), only.end(), c.expr) == only.end()) continue;
    const std::string line = std::string("Z←") + c.expr;
    s.run(line);  // warm the result's pages
    const double t = best_of(reps, [&] {
      s.run("Z←0");
      force_gcol(s.ws);
    }, [&] { s.run(line); });
    // The C++ loop has no setup step; it overwrites `out` on every run.
    const double b = best_of(reps, [] {}, c.loop);
    std::printf("%s %10.2fms %10.2fms %8.2f\n", padded(c.expr).c_str(), 1e3 * t, 1e3 * b, t / b);
  }

  // Without filter names, or when "chain" is among them, the chain test runs too.
  if (!only.empty() && std::find(only.begin(), only.end(), "chain") == only.end()) return 0;
  // Interpreter overhead: a long chain of scalar operations on scalars
  // (+ − ⌈, so that the values stay small integers).
  constexpr int kOps = 100;
  std::string chain = "Z←1";
  // Operator i cycles + − ⌈ and operand i is i mod 7 + 1, giving Z←1+1-2⌈3+4…
  for (int i = 0; i < kOps; ++i) chain += (i % 3 == 0 ? "+" : i % 3 == 1 ? "-" : "⌈") + std::to_string(i % 7 + 1);
  // `one` is read through volatile so that the compiler cannot fold the whole chain into a
  // constant.
  volatile std::int32_t one = 1;
  std::int64_t sink = 0;
  auto chain_loop = [&] {
    // The same operations from the right, as APL evaluates them.
    std::int32_t acc = (kOps - 1) % 7 + one;
    for (int i = kOps - 2; i >= -1; --i) {
      const std::int32_t v = i < 0 ? one : i % 7 + one;
      const int op = (i + 1) % 3;
      acc = op == 0 ? v + acc : op == 1 ? v - acc : std::max(v, acc);
    }
    sink += acc;
  };
  const int chain_reps = quick ? 200 : 2000;
  const double t = best_of(5, [] {}, [&] {
    for (int r = 0; r < chain_reps; ++r) s.run(chain);
  });
  const double b = best_of(5, [] {}, [&] {
    for (int r = 0; r < chain_reps; ++r) chain_loop();
  });
  // Per-operation time is the per-line time split evenly over the kOps operations.
  std::printf("%s %10.2fus %10.4fus %8.0f   (%d operations a line: %.0f ns each)\n", padded("chain").c_str(), 1e6 * t / chain_reps,
              1e6 * b / chain_reps, t / b, kOps, 1e9 * t / chain_reps / kOps);
  // Reading `sink` keeps the C++ chain's result in use, so the loop is not discarded.
  if (sink == 42) std::printf(" ");
  return 0;
}
