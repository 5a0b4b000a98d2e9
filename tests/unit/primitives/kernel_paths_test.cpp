// The element loops of the common scalar functions, +/ and +\ of integers,
// ∊ ⍳ ~ on integers, and replication (L/R), against plain computations done
// here or against the general paths, on random arguments with edge values:
// integers that overflow into floats, floats whose results pass the largest
// double (a DOMAIN ERROR), small-range integer tables next to the limits of
// 32 bits, empty and one-element arguments, lengths either side of the
// loops' blocks and polling runs. Arguments are written into the workspace
// directly; results are compared bit for bit. A fixed sample runs by
// default, the whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/engine/line.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_arrays.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace kernel_paths_test {
namespace {

using test::ArrayImage;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

using Apl = test::ArraySession;

// A result as its type and the bits of each element (booleans one a bit).
struct Result {
  std::uint8_t type = 0;
  std::vector<std::uint64_t> bits;
  bool operator==(const Result&) const = default;
};

Result read(Apl& apl, const std::string& name) {
  const ArrayInfo z = apl.value(name);
  Result r;
  r.type = z.type;
  for (std::uint32_t i = 0; i < z.count; ++i) {
    if (z.type == ET_BOOL) {
      r.bits.push_back((rd32(apl.ws(), z.data + 4 * (i / 32)) >> (31 - i % 32)) & 1);
    } else if (z.type == ET_INT) {
      r.bits.push_back(static_cast<std::uint32_t>(rdi32(apl.ws(), z.data + 4 * i)));
    } else {
      std::uint64_t b;
      std::memcpy(&b, apl.ws() + z.data + 8 * i, 8);
      r.bits.push_back(b);
    }
  }
  return r;
}

Result ints(const std::vector<std::int64_t>& v) {
  Result r{ET_INT, {}};
  for (const std::int64_t x : v) r.bits.push_back(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
  return r;
}
Result floats(const std::vector<double>& v) {
  Result r{ET_FLOAT, {}};
  for (const double x : v) {
    std::uint64_t b;
    std::memcpy(&b, &x, 8);
    r.bits.push_back(b);
  }
  return r;
}

// The type, the length and the first element that differs from `other`.
std::string show(const Result& r, const Result& other) {
  std::string s = "type " + std::to_string(r.type) + " [" + std::to_string(r.bits.size()) + "]";
  std::size_t i = 0;
  while (i < r.bits.size() && i < other.bits.size() && r.bits[i] == other.bits[i]) ++i;
  if (i < r.bits.size()) s += " at " + std::to_string(i) + ": " + std::to_string(r.bits[i]);
  return s;
}

// Lengths either side of the blocks of 8, the overflow runs of 1,024 and
// the polling runs of 65,536.
std::uint32_t pick_length(std::mt19937& gen, bool campaign) {
  static const std::uint32_t lengths[] = {0, 1, 2, 7, 8, 9, 17, 31, 32, 33, 100, 1023, 1024, 1025, 5000};
  static const std::uint32_t long_lengths[] = {65535, 65536, 65537, 65536 * 2 + 9, 300001};
  if (campaign && gen() % 8 == 0) return long_lengths[gen() % std::size(long_lengths)];
  return lengths[gen() % std::size(lengths)];
}

std::int32_t pick_int(std::mt19937& gen, std::uint32_t kind) {
  static const std::int32_t edges[] = {0, 1, -1, kMax, kMin, kMax - 1, kMin + 1, 46340, -46341, 65536, 1 << 30};
  switch (kind % 4) {
    case 0: return edges[gen() % std::size(edges)];
    case 1: return static_cast<std::int32_t>(gen() % 2001) - 1000;
    case 2: return static_cast<std::int32_t>(gen());
    default: return static_cast<std::int32_t>(gen() % 2000001) - 1000000;
  }
}

double pick_float(std::mt19937& gen, bool huge) {
  static const double edges[] = {0.0, 2.5, 1.0, -1.0, 1e-308, -5e-324, 1e308, -1e308, 1.7e308, 0.1, 3.5};
  const std::uint32_t k = gen() % 8;
  if (k == 0 && huge) return edges[gen() % std::size(edges)];
  if (k <= 1) return edges[gen() % 6];
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  return d(gen);
}

// The dyadic functions as the interpreter defines them on integers: the
// result integer when every element fits, else every element a double.
Result reference_ints(char op, const std::vector<std::int32_t>& l, const std::vector<std::int32_t>& r,
                      std::size_t n) {
  std::vector<std::int64_t> exact(n);
  bool fits = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t a = l.size() == 1 ? l[0] : l[i], b = r.size() == 1 ? r[0] : r[i];
    exact[i] = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : std::max(a, b);
    fits = fits && exact[i] >= kMin && exact[i] <= kMax;
  }
  if (fits) return ints(exact);
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = l.size() == 1 ? l[0] : l[i], b = r.size() == 1 ? r[0] : r[i];
    d[i] = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : std::max(a, b);
    d[i] += 0.0;  // no negative zero
  }
  return floats(d);
}

// On doubles: an empty result when some element is not finite (a DOMAIN
// ERROR); a negative zero made positive. ⌈ gives back the operand it
// chose as it is, one below the normal range too (adding +0 to it would
// flush it, under the flush mode the test runs in, to a zero of its sign).
bool reference_floats(char op, const std::vector<double>& l, const std::vector<double>& r, std::size_t n,
                      Result& out) {
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = l.size() == 1 ? l[0] : l[i], b = r.size() == 1 ? r[0] : r[i];
    const double v = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : (a > b ? a : b);
    if (!std::isfinite(v)) return false;
    d[i] = op == 'M' ? (v == 0.0 ? 0.0 : v) : v + 0.0;
  }
  out = floats(d);
  return true;
}

const char* glyph(char op) { return op == '+' ? "+" : op == '-' ? "-" : op == '*' ? "×" : "⌈"; }

void dyadic_round(Apl& apl, std::mt19937& gen, bool campaign, const std::string& what) {
  const char op = "+-*M"[gen() % 4];
  const std::uint32_t n = pick_length(gen, campaign);
  const std::uint32_t side = gen() % 4;  // 0 left scalar, 1 right scalar, else both vectors
  const std::uint32_t ln = side == 0 ? 1 : n, rn = side == 1 ? 1 : n;
  const std::string line = std::string("Z←L") + glyph(op) + "R";
  if (gen() % 2) {
    const std::uint32_t kind = gen();
    std::vector<std::int32_t> l(ln), r(rn);
    for (auto& v : l) v = pick_int(gen, gen() % 8 == 0 ? 0 : kind);
    for (auto& v : r) v = pick_int(gen, gen() % 8 == 0 ? 0 : kind);
    apl.define("L", side == 0 ? test::int_scalar(l[0]) : test::int_vector(l));
    apl.define("R", side == 1 ? test::int_scalar(r[0]) : test::int_vector(r));
    ASSERT_EQ(apl.run("Z←0"), "");
    ASSERT_EQ(apl.run(line), "") << what << line;
    const Result want = reference_ints(op, l, r, n), got = read(apl, "Z");
    EXPECT_EQ(got, want) << what << " ints " << line << " n=" << n << "\n got " << show(got, want) << "\nwant " << show(want, got);
  } else {
    const bool huge = gen() % 3 == 0;
    std::vector<double> l(ln), r(rn);
    for (auto& v : l) v = pick_float(gen, huge);
    for (auto& v : r) v = pick_float(gen, huge);
    apl.define("L", side == 0 ? test::float_scalar(l[0]) : test::float_vector(l));
    apl.define("R", side == 1 ? test::float_scalar(r[0]) : test::float_vector(r));
    ASSERT_EQ(apl.run("Z←0"), "");
    Result want;
    const std::string out = apl.run(line);
    if (reference_floats(op, l, r, n, want)) {
      ASSERT_EQ(out, "") << what << line;
      const Result got = read(apl, "Z");
      EXPECT_EQ(got, want) << what << " floats " << line << " n=" << n << "\n got " << show(got, want) << "\nwant "
                           << show(want, got);
    } else {
      EXPECT_NE(out.find("DOMAIN ERROR"), std::string::npos) << what << " floats " << line << " n=" << n << ": " << out;
    }
  }
}

// +/ along the last axis, right to left: in 32 bits while every partial sum
// fits, else a double at every step. +\ the same from the left.
Result reference_sums(const std::vector<std::int32_t>& x, std::uint32_t rows, std::uint32_t cols, bool scan) {
  std::vector<std::int64_t> exact;
  bool fits = true;
  for (std::uint32_t a = 0; a < rows; ++a) {
    const std::int32_t* p = x.data() + std::size_t(a) * cols;
    std::int64_t acc = 0;
    if (scan) {
      for (std::uint32_t i = 0; i < cols; ++i) {
        acc += p[i];
        fits = fits && acc >= kMin && acc <= kMax;
        exact.push_back(acc);
      }
    } else {
      for (std::uint32_t i = cols; i-- > 0;) {
        acc += p[i];
        fits = fits && acc >= kMin && acc <= kMax;
      }
      exact.push_back(acc);
    }
  }
  if (fits) return ints(exact);
  std::vector<double> d;
  for (std::uint32_t a = 0; a < rows; ++a) {
    const std::int32_t* p = x.data() + std::size_t(a) * cols;
    if (scan) {
      double acc = p[0];
      d.push_back(acc);
      for (std::uint32_t i = 1; i < cols; ++i) d.push_back(acc = acc + p[i]);
    } else {
      double acc = p[cols - 1];
      for (std::uint32_t i = cols - 1; i-- > 0;) acc = p[i] + acc;
      d.push_back(acc);
    }
  }
  return floats(d);
}

void sum_round(Apl& apl, std::mt19937& gen, bool campaign, const std::string& what) {
  const std::uint32_t cols = std::max<std::uint32_t>(2, pick_length(gen, campaign));
  const std::uint32_t rows = gen() % 4 == 0 ? 1 + gen() % 5 : 1;
  const std::uint32_t kind = gen();
  std::vector<std::int32_t> x(std::size_t(rows) * cols);
  for (auto& v : x) v = pick_int(gen, gen() % 16 == 0 ? 0 : kind);
  apl.define("X", rows == 1 ? test::int_vector(x) : test::int_array({rows, cols}, x));
  for (const bool scan : {false, true}) {
    const std::string line = scan ? "Z←+\\X" : "Z←+/X";
    ASSERT_EQ(apl.run("Z←0"), "");
    ASSERT_EQ(apl.run(line), "") << what << line;
    const Result want = reference_sums(x, rows, cols, scan), got = read(apl, "Z");
    EXPECT_EQ(got, want) << what << " " << line << " " << rows << "×" << cols << "\n got " << show(got, want)
                         << "\nwant " << show(want, got);
  }
}

// Tables spanning a small range of values, based anywhere from the least to
// the greatest integer, now and then with one value far outside it at any
// place (the range is then wide from that element on only); probes from
// the table, just outside its range, and anywhere.
void search_round(Apl& apl, std::mt19937& gen, bool campaign, const std::string& what) {
  const std::uint32_t n = std::max<std::uint32_t>(1, pick_length(gen, campaign));
  const std::uint32_t m = pick_length(gen, campaign);
  const bool narrow = gen() % 2;  // drawn first: the order of two draws in one expression is unspecified
  const std::uint32_t range = 1 + gen() % (narrow ? 64 : 8 * (n + m) + 2048);
  std::int64_t base;
  switch (gen() % 4) {
    case 0: base = kMin; break;
    case 1: base = std::int64_t(kMax) - range + 1; break;
    case 2: base = static_cast<std::int32_t>(gen() % 2001) - 1000; break;
    default: base = std::int64_t(static_cast<std::int32_t>(gen())) - range; break;
  }
  base = std::max<std::int64_t>(kMin, std::min<std::int64_t>(base, std::int64_t(kMax) - range + 1));
  std::vector<std::int32_t> t(n), p(m);
  for (auto& v : t) v = static_cast<std::int32_t>(base + gen() % range);
  if (gen() % 4 == 0) {
    const std::uint32_t at = gen() % n;
    t[at] = base + range / 2 < 0 ? kMax : kMin;
  }
  for (auto& v : p) {
    switch (gen() % 5) {
      case 0:
      case 1: v = t[gen() % n]; break;
      case 2: v = static_cast<std::int32_t>(std::max<std::int64_t>(kMin, base - 1 - gen() % 3)); break;
      case 3: v = static_cast<std::int32_t>(std::min<std::int64_t>(kMax, base + range + gen() % 3)); break;
      default: v = pick_int(gen, gen()); break;
    }
  }
  const bool scalar_table = n == 1 && gen() % 2;
  apl.define("T", scalar_table ? test::int_scalar(t[0]) : test::int_vector(t));
  apl.define("P", test::int_vector(p));
  std::unordered_map<std::int32_t, std::uint32_t> at;
  for (std::uint32_t i = n; i-- > 0;) at[t[i]] = i;
  std::vector<std::int64_t> first(m);
  for (std::uint32_t j = 0; j < m; ++j) {
    const auto found = at.find(p[j]);
    first[j] = found == at.end() ? n : found->second;
  }
  const std::int32_t io = static_cast<std::int32_t>(gen() % 2);
  ASSERT_EQ(apl.run("⎕IO←" + std::to_string(io)), "");
  const std::string where = what + " n=" + std::to_string(n) + " m=" + std::to_string(m) + " range=" +
                            std::to_string(range) + " base=" + std::to_string(base);
  if (!scalar_table) {
    ASSERT_EQ(apl.run("Z←T⍳P"), "") << where;
    std::vector<std::int64_t> want(m);
    for (std::uint32_t j = 0; j < m; ++j) want[j] = first[j] + io;
    EXPECT_EQ(read(apl, "Z"), ints(want)) << where << " ⍳";
  }
  ASSERT_EQ(apl.run("Z←P∊T"), "") << where;
  Result member{ET_BOOL, {}};
  for (std::uint32_t j = 0; j < m; ++j) member.bits.push_back(first[j] < n);
  EXPECT_EQ(read(apl, "Z"), member) << where << " ∊";
  ASSERT_EQ(apl.run("Z←P~T"), "") << where;
  std::vector<std::int64_t> kept;
  for (std::uint32_t j = 0; j < m; ++j)
    if (first[j] == n) kept.push_back(p[j]);
  EXPECT_EQ(read(apl, "Z"), ints(kept)) << where << " ~";
}

TEST(KernelPaths, AgreeWithPlainLoops) {
  const bool campaign = test::fuzz_campaign();
  const int rounds = test::campaign_rounds("ZEMA_KERNEL_ROUNDS", 200, 2000);
  Apl apl(campaign ? 64u << 20 : 8u << 20);
  std::mt19937 gen(20261213);
  for (int round = 0; round < rounds; ++round) {
    const std::string what = "round " + std::to_string(round);
    dyadic_round(apl, gen, campaign, what);
    sum_round(apl, gen, campaign, what);
    search_round(apl, gen, campaign, what);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(heap_consistent(apl.ws()));
}

// ---- the shortcuts against the general paths ----------------------------------

// What a line leaves: its output (errors included) and Z's type, shape and
// bits.
struct Outcome {
  std::string output;
  Result shape, z;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(Apl& apl, const std::string& line) {
  Outcome o;
  EXPECT_EQ(apl.run("Z←0"), "");
  o.output = apl.run(line);
  EXPECT_EQ(apl.run("S←⍴Z"), "");
  o.shape = read(apl, "S");
  o.z = read(apl, "Z");
  return o;
}

// An argument of `count` elements (a scalar when count is 0 and `scalar`)
// of booleans, integers or floats, with the edge values of each: integers
// at the limits of 32 bits and whose sums and products leave them (or come
// just short), floats whose results pass the largest double, zeros of
// either sign.
test::ArrayImage random_argument(std::mt19937& gen, std::uint8_t type, const test::Shape& shape, bool small_range) {
  std::uint32_t count = 1;
  for (const std::uint32_t d : shape) count *= d;
  const std::uint32_t kind = gen();
  if (type == ET_BOOL) {
    std::vector<int> bits(count);
    const std::uint32_t density = gen() % 3;  // all zeros, mixed, all ones
    for (auto& b : bits) b = density == 0 ? 0 : density == 2 ? 1 : int(gen() % 2);
    return test::bool_array(shape, bits);
  }
  if (type == ET_INT) {
    // Factors of at most 16 bits (beside their sign) whose products lie
    // either side of the 32-bit limits: the same bit lengths give products
    // that fit and products that do not.
    static const std::int32_t factors[] = {46340, -46340, 46341, -46341, 32768, -32768, 32767,
                                           65535, -65535, -65536, 2,     -2,     0};
    std::vector<std::int32_t> v(count);
    const std::int32_t base = pick_int(gen, 0);
    const bool near_limits = gen() % 2 == 0;
    for (auto& x : v) {
      if (small_range)
        x = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(base) + gen() % 50, kMin, kMax));
      else if (near_limits)
        x = factors[gen() % std::size(factors)];
      else
        x = pick_int(gen, gen() % 8 == 0 ? 0 : kind);
    }
    return test::int_array(shape, v);
  }
  std::vector<double> v(count);
  const bool huge = gen() % 3 == 0;
  for (auto& x : v) x = gen() % 16 == 0 ? -0.0 : pick_float(gen, huge);
  return test::float_array(shape, v);
}

// The shape of an argument: a scalar, a vector of a picked length, or
// (for the reductions and scans along either axis) a matrix.
test::Shape random_shape(std::mt19937& gen, bool campaign, std::uint32_t length) {
  switch (gen() % 6) {
    case 0: return {};
    case 1: return {static_cast<std::uint32_t>(1 + gen() % 4), std::max<std::uint32_t>(1, length / 4)};
    default: return {length};
  }
}

// Random arguments of every simple numeric type through the scalar
// functions, the reductions and scans along both axes and the searches,
// each line run with the shortcuts off (the general paths) and on: the
// output, errors included, and Z agree bit for bit.
void shortcut_round(Apl& apl, std::mt19937& gen, bool campaign, const std::string& what) {
  static const std::uint8_t types[] = {ET_BOOL, ET_INT, ET_FLOAT};
  const std::uint32_t length = pick_length(gen, campaign);
  const test::Shape ls = random_shape(gen, campaign, length);
  // Mostly the same shape (or a scalar); now and then a length that does
  // not conform.
  test::Shape rs = gen() % 3 == 0 ? random_shape(gen, campaign, length) : ls;
  if (gen() % 10 == 0) rs = {pick_length(gen, campaign)};
  const bool small_range = gen() % 3 == 0;
  apl.define("L", random_argument(gen, types[gen() % 3], ls, small_range));
  apl.define("R", random_argument(gen, types[gen() % 3], rs, small_range));
  static const char* const lines[] = {
      "Z←L+R", "Z←L-R", "Z←L×R", "Z←L⌈R", "Z←L⌊R", "Z←L÷R", "Z←+/R", "Z←+⌿R", "Z←+\\R", "Z←+⍀R", "Z←×/R",
      "Z←⌈/R", "Z←⌊⌿R", "Z←×\\R", "Z←⌈\\R", "Z←(,L)∊R", "Z←(,L)⍳R", "Z←R∊L", "Z←(,R)~L", "Z←L∊R",
      "Z←2/R", "Z←3/[1]R", "Z←((⍴,R)⍴0 2 1 3)/,R",
  };
  for (const char* const line : lines) {
    Outcome general, shortcut;
    {
      test::ShortcutsSet off(false);
      general = outcome_of(apl, line);
    }
    shortcut = outcome_of(apl, line);
    EXPECT_EQ(shortcut, general) << what << " " << line << " L " << test::render(apl.ws(), apl.value("L").off) << "\n"
                                 << "general " << general.output << show(general.z, shortcut.z) << "\nshortcut "
                                 << shortcut.output << show(shortcut.z, general.z);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(KernelPaths, ShortcutsAgreeWithTheGeneralPaths) {
  const bool campaign = test::fuzz_campaign();
  const int rounds = test::campaign_rounds("ZEMA_KERNEL_ROUNDS", 200, 3000);
  Apl apl(campaign ? 64u << 20 : 8u << 20);
  std::mt19937 gen(20261214);
  for (int round = 0; round < rounds; ++round) {
    shortcut_round(apl, gen, campaign, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
  EXPECT_TRUE(heap_consistent(apl.ws()));
}

// +/ of a row long enough, with elements large enough, that its partial
// sums pass 2⁵³: each double step rounds, as the 64-bit sum would not.
TEST(KernelPaths, SumsPastTheExactDoubles) {
  if (!test::fuzz_campaign()) GTEST_SKIP() << "a 17 MB argument: in the campaign only";
  Apl apl(80u << 20);
  const std::uint32_t n = (1u << 22) + 5;
  std::vector<std::int32_t> x(n);
  for (std::uint32_t i = 0; i < n; ++i) x[i] = kMax - static_cast<std::int32_t>(i % 3);
  apl.define("X", test::int_vector(x));
  ASSERT_EQ(apl.run("Z←+/X"), "");
  EXPECT_EQ(read(apl, "Z"), reference_sums(x, 1, n, false));
}

}  // namespace
}  // namespace kernel_paths_test
}  // namespace zema
