// Results below the normal double range: every scalar function, reduction,
// scan, inner and outer product, ⌹ and ⊥ whose results cross 2*¯1022 on
// random normal arguments (written into the workspace bit for bit) leaves
// each of them 0 or a normal number, never a subnormal, with the shortcuts
// off and on. Each case must also give at least one 0 where an exact result
// would have been subnormal, so that it reaches the boundary it is written
// for. A fixed sample runs by default, the whole campaign under the label
// fuzz.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "interpreter/workspace/arrays.h"
#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_arrays.h"

namespace zema {
namespace underflow_results_test {
namespace {

using test::ArrayImage;

// A random double m × 2^e, m in [1, 2), e in [lo, hi], with a random sign
// when `signs`.
double magnitude(std::mt19937_64& rng, int lo, int hi, bool signs = false) {
  const double m = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
  const int e = std::uniform_int_distribution<int>(lo, hi)(rng);
  const double v = std::ldexp(m, e);
  return signs && (rng() & 1) ? -v : v;
}

std::vector<double> magnitudes(std::mt19937_64& rng, std::size_t n, int lo, int hi, bool signs = false) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(magnitude(rng, lo, hi, signs));
  return v;
}

bool subnormal(double d) { return d != 0.0 && std::fpclassify(d) == FP_SUBNORMAL; }

// One case: its arguments (L and R, as images), the line that makes Z,
// and for a dyadic scalar function its glyph, also run on scalars.
struct Case {
  std::string line;
  ArrayImage left;
  ArrayImage right;
  std::string scalar = "";
};

std::vector<double> uniform(std::mt19937_64& rng, std::size_t n, double lo, double hi) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(std::uniform_real_distribution<double>(lo, hi)(rng));
  return v;
}

// A k×k diagonal matrix of m × 2^e, e in [lo, hi].
ArrayImage diagonal(std::mt19937_64& rng, std::uint32_t k, int lo, int hi) {
  std::vector<double> v(k * k, 0.0);
  for (std::uint32_t i = 0; i < k; ++i) v[i * k + i] = magnitude(rng, lo, hi);
  return test::float_array({k, k}, v);
}

std::vector<Case> cases(std::mt19937_64& rng, std::size_t n) {
  std::vector<Case> out;
  const auto vec = [&](int lo, int hi, bool signs = false) {
    return test::float_vector(magnitudes(rng, n, lo, hi, signs));
  };
  const ArrayImage none = test::float_scalar(0);
  // Neighbours just above the smallest normal number, and their negations:
  // their differences and sums lie below it.
  std::vector<double> near, other, negated;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = magnitude(rng, -1022, -1020);
    near.push_back(a);
    other.push_back(a * (1.0 + magnitude(rng, -52, -20)));
    negated.push_back(-other.back());
  }
  // Decode of two digits: the first a small number, the second 0, in bases
  // as small.
  std::vector<double> digits = magnitudes(rng, n, -530, -500);
  digits.resize(2 * n, 0.0);
  std::vector<std::int32_t> whole;
  for (std::size_t i = 0; i < n; ++i) whole.push_back(std::uniform_int_distribution<std::int32_t>(80, 99)(rng));
  out.push_back({"Z←L×R", vec(-545, -480, true), vec(-545, -480, true), "×"});
  out.push_back({"Z←L÷R", vec(-600, -500, true), vec(440, 540, true), "÷"});
  out.push_back({"Z←L-R", test::float_vector(near), test::float_vector(other), "-"});
  out.push_back({"Z←L+R", test::float_vector(near), test::float_vector(negated), "+"});
  out.push_back({"Z←L|R", vec(-1022, -1019), vec(-1021, -1000), "|"});
  out.push_back({"Z←L*R", vec(-4, -1), test::float_vector(uniform(rng, n, 250, 1100)), "*"});
  // Whole powers below 100 are multiplied out.
  out.push_back({"Z←L*R", vec(-12, -10), test::int_vector(whole), "*"});
  out.push_back({"Z←*R", none, test::float_vector(uniform(rng, n, -760, -690))});
  out.push_back({"Z←÷R", none, vec(1020, 1023, true)});
  out.push_back({"Z←!R", none, test::float_vector(uniform(rng, n, -185, -165))});
  out.push_back({"Z←((2,(⍴R)÷2)⍴R)×[1]2↑L", vec(-520, -510), vec(-515, -500)});
  out.push_back({"Z←L×¨R", vec(-545, -480), vec(-545, -480)});
  out.push_back({"Z←×/((⌊(⍴R)÷8),8)⍴R", none, vec(-150, -120)});
  out.push_back({"Z←×⌿(8,⌊(⍴R)÷8)⍴R", none, vec(-150, -120)});
  out.push_back({"Z←×\\R", none, vec(-30, -10)});
  out.push_back({"Z←-/L,[1.5]R", test::float_vector(near), test::float_vector(other)});
  out.push_back({"Z←+/L,[1.5]R", test::float_vector(near), test::float_vector(negated)});
  out.push_back({"Z←L∘.×R", vec(-545, -480, true), vec(-545, -480, true)});
  out.push_back({"Z←(((⌊(⍴L)÷4),4)⍴L)+.×(4,⌊(⍴R)÷4)⍴R", vec(-540, -500, true), vec(-540, -500, true)});
  out.push_back({"Z←(((⌊(⍴L)÷4),4)⍴L)×.×(4,⌊(⍴R)÷4)⍴R", vec(-270, -250), vec(-270, -250)});
  out.push_back({"Z←⌹R", none, diagonal(rng, 8, 1021, 1023)});
  out.push_back({"Z←L⌹R", test::float_vector(magnitudes(rng, 8, -4, 0)), diagonal(rng, 8, 1021, 1023)});
  out.push_back({"Z←L⊥R", test::float_vector(magnitudes(rng, 2, -530, -500)),
                 test::float_array({2, static_cast<std::uint32_t>(n)}, digits)});
  return out;
}

// Whether each element of Z is +0 or normal; adds the count of zeros.
void check_result(test::ArraySession& apl, const std::string& what, std::size_t& zeros) {
  const ArrayInfo z = apl.value("Z");
  ASSERT_EQ(z.type, ET_FLOAT) << what;
  for (std::uint32_t i = 0; i < z.count; ++i) {
    double d;
    std::memcpy(&d, apl.ws() + z.data + 8 * i, 8);
    EXPECT_FALSE(subnormal(d)) << what << ": element " << i << " is subnormal, " << d;
    EXPECT_FALSE(d == 0.0 && std::signbit(d)) << what << ": element " << i << " is -0";
    if (d == 0.0) ++zeros;
  }
}

// The definition routes, for ⎕FX, while a test runs.
class UnderflowResults : public ::testing::Test {
 protected:
  UnderflowResults() : saved_(lex_routes()) { install_definition_routes(); }
  ~UnderflowResults() override { lex_routes() = saved_; }

 private:
  LexRoutes saved_;
};

TEST_F(UnderflowResults, NoResultIsSubnormal) {
  const int rounds = test::campaign_rounds("ZEMA_UNDERFLOW_ROUNDS", 10, 400);
  const std::size_t n = 64;
  for (int round = 0; round < rounds; ++round) {
    std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(round));
    for (const Case& c : cases(rng, n)) {
      for (const bool on : {false, true}) {
        const test::ShortcutsSet shortcuts(on);
        test::ArraySession apl(1 << 20);
        apl.define("L", c.left);
        apl.define("R", c.right);
        const std::string what =
            c.line + (on ? " (shortcuts on)" : " (shortcuts off)") + " round " + std::to_string(round);
        ASSERT_EQ(apl.run(c.line), "") << what;
        std::size_t zeros = 0;
        check_result(apl, what, zeros);
        EXPECT_GT(zeros, 0u) << what << " never reached below the normal range";
        if (c.scalar.empty()) continue;
        // Element by element on scalars in a function's lines: the
        // statement shortcut's own evaluation of a scalar expression.
        ASSERT_EQ(apl.run("⎕FX 'Z←F;A;B;C;I' 'Z←0⍴0' ':For I :In ⍳⍴L' 'A←L[I]' 'B←R[I]' 'C←A" + c.scalar +
                          "B' 'Z←Z,C' ':EndFor'"),
                  "F\r")
            << what;
        ASSERT_EQ(apl.run("Z←F"), "") << what;
        zeros = 0;
        check_result(apl, what + ", scalars", zeros);
        EXPECT_GT(zeros, 0u) << what << ", scalars, never reached below the normal range";
      }
    }
  }
}

}  // namespace
}  // namespace underflow_results_test
}  // namespace zema
