// Monadic ⌊ and ⌈ of floats on every path an APL line takes them, against
// a model of the tolerant floor and ceiling computed here in exact
// (128-bit) arithmetic: with a the exact ceiling of x (for ⌊) or its exact
// floor (for ⌈), an integral x is itself, |x| ≤ ⎕CT gives 0, a is the
// answer when |x − a| < ⎕CT × |a| and |x − a| < 0.1, else the integer on
// x's other side. Values are drawn where the answer turns: fractions just
// either side of ⎕CT × |a| and of 0.1, halves and quarters of large
// numbers, magnitudes near ⎕CT, integers, results that do or do not fit 32
// bits; ⎕CT of several sizes. Paths: a scalar, vectors of lengths either
// side of the kernels' word and polling blocks, each, a defined function's
// line, a value assigned back to its own name, an expression around the
// function, all with the interpreter's shortcuts off and on. The 80-bit
// register forms, which keep no 0.1 bound, are reached through the tolerant
// residue of the slow inner product (as either function) and of encode,
// against a model of their own. Arguments are written into the workspace
// directly, so every bit of them is known. A fixed sample runs by default,
// the whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/primitives/kernels_compare.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_arrays.h"

namespace zema {
namespace floor_ceiling_sweep_test {
namespace {

using Quad = __float128;
using Apl = test::ArraySession;

Quad qabs(Quad q) { return q < 0 ? -q : q; }

// The model: `floor` chooses ⌊, else ⌈.
double model(bool floor, double x, double ct) {
  const double a = floor ? std::ceil(x) : std::floor(x);
  if (a == x) return x;
  if (std::fabs(x) <= ct) return 0.0;
  const Quad d = qabs(Quad(a) - Quad(x));
  if (d < Quad(ct) * qabs(Quad(a)) && d < Quad(0.1)) return a + 0.0;
  return (floor ? a - 1.0 : a + 1.0) + 0.0;
}

// The model of the 80-bit register forms, which have no 0.1 bound: with
// f = ⌊x, ⌈x is f when x < f + ct × |f|, else f + 1; with g = f + 1, ⌊x is
// f when x < g − ct × |g|, else g; |x| ≤ ct gives 0 and an integral x is
// itself. The registers truncate the bounds to 64 bits: a value within
// their last bits of a bound (near_bound) may go either way.
Quad register_model(bool floor, double x, double ct) {
  if (std::fabs(x) <= ct) return 0;
  const double f = std::floor(x);
  if (f == x) return Quad(x);
  if (!floor) return Quad(x) - Quad(f) < Quad(ct) * qabs(Quad(f)) ? Quad(f) : Quad(f) + 1;
  const Quad g = Quad(f) + 1;
  return g - Quad(x) > Quad(ct) * qabs(g) ? Quad(f) : g;
}

// Whether x lies within a few of the registers' last bits of either bound.
bool near_bound(double x, double ct) {
  const double f = std::floor(x);
  if (f == x || std::fabs(x) <= ct) return false;
  const Quad g = Quad(f) + 1;
  const Quad band = Quad(std::ldexp(1.0, std::ilogb(std::max(std::fabs(x), 1.0)) - 59));
  return qabs(Quad(x) - (Quad(f) + Quad(ct) * qabs(Quad(f)))) <= band ||
         qabs(Quad(x) - (g - Quad(ct) * qabs(g))) <= band;
}

// l | x on the registers, l being ±1 (so that the quotient x ÷ l is exact):
// 0 when the quotient's tolerant floor is not below its ceiling (they agree,
// or the tolerance takes every fraction both ways), else x − l × its floor,
// kept only while below |l| in magnitude; exact.
Quad register_residue_exact(double l, double x, double ct) {
  if (x == 0) return 0;
  const double q = x / l;
  const Quad fl = register_model(true, q, ct);
  if (!(fl < register_model(false, q, ct))) return 0;
  const Quad z = Quad(x) - Quad(l) * fl;
  return qabs(z) < qabs(Quad(l)) ? z : 0;
}

// The same stored as a double: truncated (the inner product's store) or
// the nearest (encode's); either is taken.
double truncated(Quad z) {
  double d = static_cast<double>(z);
  if (qabs(Quad(d)) > qabs(z)) d = std::nextafter(d, 0.0);
  return d + 0.0;
}
double register_residue(double l, double x, double ct) { return truncated(register_residue_exact(l, x, ct)); }
bool residue_stored(double got, double l, double x, double ct) {
  const Quad z = register_residue_exact(l, x, ct);
  return got == truncated(z) || got == static_cast<double>(z) + 0.0;
}

// A value where the answer turns, under the tolerance ct.
double pick_value(std::mt19937_64& gen, double ct) {
  static const double kMagnitudes[] = {0, 1, 2, 3, 10, 1e3, 1e6, 99999999, 1e8, 2147483647, 2147483648.0, 1e10,
                                       1e12, 1e13, 1e14, 1e15, 4503599627370495.0};
  const double sign = gen() % 2 ? -1.0 : 1.0;
  double a = kMagnitudes[gen() % std::size(kMagnitudes)];
  if (gen() % 3 == 0) a = std::floor(std::ldexp(static_cast<double>(gen() % 1000000), static_cast<int>(gen() % 33)));
  double d;  // the distance from a towards zero, before the sign
  switch (gen() % 9) {
    case 0: {  // either side of ⎕CT × |a|
      const double p = ct * std::max(a, 1.0);
      d = p;
      for (int k = static_cast<int>(gen() % 5) - 2; k != 0; k += k < 0 ? 1 : -1)
        d = std::nextafter(d, k < 0 ? 0.0 : HUGE_VAL);
      break;
    }
    case 1: {  // either side of 0.1
      d = 0.1;
      for (int k = static_cast<int>(gen() % 5) - 2; k != 0; k += k < 0 ? 1 : -1)
        d = std::nextafter(d, k < 0 ? 0.0 : HUGE_VAL);
      break;
    }
    case 2: d = 0.5; break;
    case 3: d = std::ldexp(1.0, -static_cast<int>(gen() % 12) - 1); break;
    case 4: d = 0; break;
    case 5: {  // magnitudes near ⎕CT itself
      a = 0;
      d = ct * (gen() % 2 ? 1.0 : std::ldexp(1.0, static_cast<int>(gen() % 5) - 2));
      if (gen() % 2) d = std::nextafter(d, gen() % 2 ? 0.0 : HUGE_VAL);
      break;
    }
    case 6: d = std::uniform_real_distribution<double>(0, 0.2)(gen); break;
    case 7: d = std::uniform_real_distribution<double>(0, 1)(gen); break;
    default: d = ct * std::max(a, 1.0) * std::uniform_real_distribution<double>(0, 2)(gen); break;
  }
  // x lies d from a, on the side chosen; a difference that does not fit a
  // double next to a is rounded, which is only another value to try.
  const double x = gen() % 2 ? a - d : a + d;
  return sign * x + 0.0;
}

double pick_ct(std::mt19937_64& gen) {
  static const double kTolerances[] = {1e-13, 1e-13, 1e-8, 1e-10, 1e-14, 0.0, 1e-6, 1e-3};
  return kTolerances[gen() % std::size(kTolerances)];
}

std::string apl_number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  std::string s;
  for (const char* p = b; *p; ++p) {
    if (*p == '-')
      s += "¯";
    else if (*p == 'e')
      s += "E";
    else
      s += *p;
  }
  return s;
}

// Lengths either side of the boolean words and of the polling runs.
std::uint32_t pick_length(std::mt19937_64& gen, bool campaign) {
  static const std::uint32_t kLengths[] = {1, 2, 7, 8, 9, 31, 32, 33, 100, 1025};
  static const std::uint32_t kLong[] = {65535, 65536, 65537};
  if (campaign && gen() % 16 == 0) return kLong[gen() % std::size(kLong)];
  return kLengths[gen() % std::size(kLengths)];
}

// Z's elements as doubles; whether Z holds integers.
std::vector<double> read_numbers(Apl& apl, const std::string& name, bool& integers) {
  const ArrayInfo z = apl.value(name);
  std::vector<double> v(z.count);
  integers = z.type == ET_INT;
  for (std::uint32_t i = 0; i < z.count; ++i) {
    if (z.type == ET_INT) {
      v[i] = rdi32(apl.ws(), z.data + 4 * i);
    } else if (z.type == ET_FLOAT) {
      std::memcpy(&v[i], apl.ws() + z.data + 8 * i, 8);
    } else {
      v[i] = std::nan("");
    }
  }
  return v;
}

struct Path {
  const char* name;
  const char* line;     // run after V holds the argument; leaves the answer in Z
  bool scalar_only;     // the argument is one scalar
};

// G is ⌊ or ⌈ in each line (replaced before it runs).
const Path kPaths[] = {
    {"scalar", "Z←G S", true},
    {"vector", "Z←G V", false},
    {"each", "Z←G¨V", false},
    {"function", "Z←FN V", false},
    {"in place", "V←G V ⋄ Z←V", false},
    {"expression", "Z←0+G V", false},
    {"expression on a scalar", "Z←(G S)×1", true},
};

std::string with_glyph(const std::string& line, bool floor) {
  std::string out;
  for (char c : line) {
    if (c == 'G')
      out += floor ? "⌊" : "⌈";
    else
      out += c;
  }
  return out;
}

void sweep_round(Apl& apl, std::mt19937_64& gen, bool campaign, const std::string& what) {
  const double ct = pick_ct(gen);
  ASSERT_EQ(apl.run("⎕CT←" + apl_number(ct)), "");
  const double qct = comparison_tolerance(apl.ws());
  const bool floor = gen() % 2;
  const Path& path = kPaths[gen() % std::size(kPaths)];
  const std::uint32_t n = path.scalar_only ? 1 : pick_length(gen, campaign);
  std::vector<double> x(n);
  for (double& v : x) v = pick_value(gen, qct);
  ASSERT_EQ(apl.run(floor ? "⎕FX 'Z←FN X' 'Z←⌊X'" : "⎕FX 'Z←FN X' 'Z←⌈X'").substr(0, 2), "FN");
  std::vector<double> want(n);
  bool fits = true;
  for (std::uint32_t i = 0; i < n; ++i) {
    want[i] = model(floor, x[i], qct);
    fits = fits && want[i] >= -2147483648.0 && want[i] <= 2147483647.0;
  }
  const std::string line = with_glyph(path.line, floor);
  for (const bool shortcuts : {false, true}) {
    test::ShortcutsSet set(shortcuts);
    if (path.scalar_only)
      apl.define("S", test::float_scalar(x[0]));
    else
      apl.define("V", test::float_vector(x));
    ASSERT_EQ(apl.run("Z←0"), "");
    ASSERT_EQ(apl.run(line), "") << what << " " << line;
    bool integers = false;
    const std::vector<double> got = read_numbers(apl, "Z", integers);
    ASSERT_EQ(got.size(), n) << what << " " << line;
    // Each gives a simple result of the widest kind among its items.
    EXPECT_EQ(integers, fits) << what << " " << path.name << " " << line << " shortcuts " << shortcuts;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (got[i] == want[i]) continue;
      ADD_FAILURE() << what << " " << path.name << " " << line << " shortcuts " << shortcuts << " ⎕CT " << qct
                    << " element " << i << " of " << n << ": x " << apl_number(x[i]) << " got "
                    << apl_number(got[i]) << " want " << apl_number(want[i]);
      return;
    }
  }
}

// The routes to the register forms of ⌊ and ⌈: the tolerant residue of the
// slow inner product, as g and as f (its reduction), and of encode. L is
// the left argument, V the values.
const Path kRegisterPaths[] = {
    {"inner product g", "Z←,(1 1⍴L)+.|(1,⍴V)⍴V", false},
    {"inner product f", "Z←(L,[1.5]V)|.×1 1", false},
    {"encode", "Z←L⊤V", false},
};

void register_round(Apl& apl, std::mt19937_64& gen, bool campaign, const std::string& what) {
  const double ct = pick_ct(gen);
  ASSERT_EQ(apl.run("⎕CT←" + apl_number(ct)), "");
  const double qct = comparison_tolerance(apl.ws());
  const double l = gen() % 2 ? 1.0 : -1.0;
  const Path& path = kRegisterPaths[gen() % std::size(kRegisterPaths)];
  const std::uint32_t n = std::min<std::uint32_t>(pick_length(gen, false), campaign ? 1025 : 100);
  std::vector<double> x(n);
  for (double& v : x) v = pick_value(gen, qct);
  for (const bool shortcuts : {false, true}) {
    test::ShortcutsSet set(shortcuts);
    ASSERT_EQ(apl.run(l > 0 ? "L←1" : "L←¯1"), "");
    apl.define("V", test::float_vector(x));
    ASSERT_EQ(apl.run("Z←0"), "");
    ASSERT_EQ(apl.run(path.line), "") << what << " " << path.line;
    bool integers = false;
    const std::vector<double> got = read_numbers(apl, "Z", integers);
    ASSERT_EQ(got.size(), n) << what << " " << path.line;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (residue_stored(got[i], l, x[i], qct) || near_bound(x[i] / l, qct)) continue;
      const double want = register_residue(l, x[i], qct);
      ADD_FAILURE() << what << " " << path.name << " " << path.line << " shortcuts " << shortcuts << " ⎕CT " << qct
                    << " L " << l << " element " << i << " of " << n << ": x " << apl_number(x[i]) << " got "
                    << apl_number(got[i]) << " want " << apl_number(want);
      return;
    }
  }
}

// The definition routes, for ⎕FX, while a test runs.
class FloorCeilingSweep : public ::testing::Test {
 protected:
  FloorCeilingSweep() : saved_(lex_routes()) { install_definition_routes(); }
  ~FloorCeilingSweep() override { lex_routes() = saved_; }

 private:
  LexRoutes saved_;
};

TEST_F(FloorCeilingSweep, EveryPathAgreesWithTheModel) {
  const bool campaign = test::fuzz_campaign();
  const int rounds = test::campaign_rounds("ZEMA_FLOOR_ROUNDS", 300, 20000);
  Apl apl(campaign ? 16u << 20 : 4u << 20);
  std::mt19937_64 gen(20261215);
  for (int round = 0; round < rounds; ++round) {
    sweep_round(apl, gen, campaign, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST_F(FloorCeilingSweep, RegisterPathsAgreeWithTheModel) {
  const bool campaign = test::fuzz_campaign();
  const int rounds = test::campaign_rounds("ZEMA_FLOOR_ROUNDS", 300, 20000);
  Apl apl(campaign ? 16u << 20 : 4u << 20);
  std::mt19937_64 gen(20261216);
  for (int round = 0; round < rounds; ++round) {
    register_round(apl, gen, campaign, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

// The model itself on the cases the tolerance rules name.
TEST_F(FloorCeilingSweep, ModelKeepsTheFractionBound) {
  struct Case {
    double x, ct, floor, ceiling;
  };
  const Case cases[] = {
      {100000000000000.5, 1e-13, 1e14, 1e14 + 1},     {-100000000000000.5, 1e-13, -1e14 - 1, -1e14},
      {100000000000000.05, 1e-13, 1e14, 1e14},        {100000000.5, 1e-8, 1e8, 1e8 + 1},
      {-100000000.5, 1e-8, -1e8 - 1, -1e8},           {2.99999999999999, 1e-13, 3, 3},
      {-0.5, 1e-13, -1, 0},                           {1e-14, 1e-13, 0, 0},
      {1.05, 1e-13, 1, 2},                            {2.99999999999999, 0, 2, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model(true, c.x, c.ct), c.floor) << c.x;
    EXPECT_EQ(model(false, c.x, c.ct), c.ceiling) << c.x;
  }
  // The registers' model: a fraction below ⎕CT × |⌊x| goes down for ⌈, one
  // whose complement is below ⎕CT × |⌊x + 1| goes up for ⌊, however large.
  const Case registers[] = {
      {100000000000000.5, 1e-13, 1e14 + 1, 1e14},     {100000000000000.05, 1e-13, 1e14 + 1, 1e14},
      {-100000000000000.5, 1e-13, -1e14, -1e14 - 1},  {2.99999999999999, 1e-13, 3, 3},
      {-0.5, 1e-13, -1, 0},                           {1e-14, 1e-13, 0, 0},
      {1.05, 1e-13, 1, 2},                            {2.99999999999999, 0, 2, 3},
  };
  for (const Case& c : registers) {
    EXPECT_EQ(static_cast<double>(register_model(true, c.x, c.ct)), c.floor) << c.x;
    EXPECT_EQ(static_cast<double>(register_model(false, c.x, c.ct)), c.ceiling) << c.x;
  }
  EXPECT_EQ(register_residue(1, 100000000000000.25, 1e-13), 0);
  EXPECT_EQ(register_residue(-1, 2.25, 1e-13), -0.75);
  EXPECT_EQ(register_residue(1, 2.99999999999999, 1e-13), 0);
}

}  // namespace
}  // namespace floor_ceiling_sweep_test
}  // namespace zema
