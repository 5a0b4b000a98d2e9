// Every scalar function on a table of edge doubles (zero, the subnormals,
// the smallest and largest normal numbers, the 32-bit limits, powers near
// the overflow of products and reciprocals), as scalars, as float vectors
// (the whole-array kernels) and against an integer on the other side: a
// result is a finite number or an APL error, never an infinity or a
// not-a-number kept in the workspace. The default run pairs the positive
// values and a few negative ones; the campaign (label fuzz) every value
// with either sign.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/unit/primitives/primitive_fixture.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace float_results_test {
namespace {

using test::float_scalar;
using test::fuzz_campaign;
using test::float_vector;
using test::int_scalar;
using test::PrimitiveCalls;

std::vector<double> edge_values() {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double least = std::numeric_limits<double>::min();
  const double most = std::numeric_limits<double>::max();
  const std::vector<double> magnitudes{0.0,   tiny,    std::ldexp(1.0, -1073), 1E-320, least / 2, least,
                                       1E-300, 1E-154, 0.5,     1.0,          1.5,     2.0,
                                       2147483648.0,   1E10,    1E154,   1E300,   1E308,   most};
  std::vector<double> values;
  for (const double m : magnitudes) {
    values.push_back(m);
    if (m != 0.0 && fuzz_campaign()) values.push_back(-m);
  }
  if (!fuzz_campaign())
    for (const double m : {tiny, std::ldexp(1.0, -1073), 0.5, 1.5, 1E154, 1E308, most}) values.push_back(-m);
  return values;
}

// Whether a rendered result shows a value that is not finite.
bool shows_non_finite(const std::string& text) {
  return text.find("inf") != std::string::npos || text.find("nan") != std::string::npos;
}

// Each call on a stack cut back to where it began: an error leaves the
// arguments on it.
class FloatResults : public PrimitiveCalls {
 protected:
  std::string settled(const std::function<std::string()>& call) {
    const std::uint32_t sp = rd32(ws, hdr::StackPointer);
    std::string text = call();
    while (rd32(ws, hdr::StackPointer) < sp) {
      StackEntry e;
      unstack(e, ws);
      release_entry(e, ws);
    }
    return text;
  }
  std::string mon(const char* f, const test::ArrayImage& r) {
    return settled([&] { return monadic(f, r); });
  }
  std::string dy(const test::ArrayImage& l, const char* f, const test::ArrayImage& r) {
    return settled([&] { return dyadic(l, f, r); });
  }
};

const char* const kMonadic[] = {"+", "−", "×", "÷", "|", "⌈", "⌊", "*", "⍟", "!", "○"};
const char* const kDyadic[] = {"+", "−", "×", "÷", "|", "⌈", "⌊", "*", "⍟", "!", "○",
                               "<", "≤", "=", "≥", ">", "≠"};

TEST_F(FloatResults, MonadicFunctionsGiveFiniteResultsOrErrors) {
  const std::vector<double> values = edge_values();
  for (const char* f : kMonadic) {
    for (const double x : values) {
      for (const test::ArrayImage& r : {float_scalar(x), float_vector({x, 1.0})}) {
        const std::string got = mon(f, r);
        EXPECT_FALSE(shows_non_finite(got)) << f << " " << x << " gave " << got;
      }
    }
  }
}

TEST_F(FloatResults, DyadicFunctionsGiveFiniteResultsOrErrors) {
  const std::vector<double> values = edge_values();
  for (const char* f : kDyadic) {
    for (const double l : values) {
      for (const double r : values) {
        const std::string scalars = dy(float_scalar(l), f, float_scalar(r));
        EXPECT_FALSE(shows_non_finite(scalars)) << l << " " << f << " " << r << " gave " << scalars;
        const std::string vectors = dy(float_vector({l, 1.0}), f, float_vector({r, 1.0}));
        EXPECT_FALSE(shows_non_finite(vectors)) << l << " 1 " << f << " " << r << " 1 gave " << vectors;
        const std::string extended = dy(float_vector({l, l}), f, float_scalar(r));
        EXPECT_FALSE(shows_non_finite(extended)) << l << " " << l << " " << f << " " << r << " gave " << extended;
      }
      for (const std::int32_t k : {0, 1, -1, 2, std::numeric_limits<std::int32_t>::min()}) {
        const std::string left = dy(int_scalar(k), f, float_vector({l, l}));
        EXPECT_FALSE(shows_non_finite(left)) << k << " " << f << " " << l << " gave " << left;
        const std::string right = dy(float_vector({l, l}), f, int_scalar(k));
        EXPECT_FALSE(shows_non_finite(right)) << l << " " << f << " " << k << " gave " << right;
      }
    }
  }
}

}  // namespace
}  // namespace float_results_test
}  // namespace zema
