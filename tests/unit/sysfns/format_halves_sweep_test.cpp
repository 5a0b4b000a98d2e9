// A sweep of the formatting functions over numbers at and next to a half
// at every significant digit from the 1st to the 17th, at magnitudes from
// 10⁻³⁰⁷ to 10³⁰⁷: dyadic ⍕ in fixed and exponent form, ⍺, format by
// example, and ⎕FMT's F, E, I and G phrases. Each field is compared with
// the text made here from the value's whole exact decimal expansion by the
// two roundings: the conversion to 15 significant digits rounds up only
// when the dropped digits exceed half a unit (an exact half stays below),
// and the rounding of those digits to the field's decimals or digits goes
// half away from zero; ⍕ with a negative precision converts straight to
// that many digits. The values are written into the workspace directly,
// so every bit is the one meant. A fixed sample runs by default, the whole
// campaign (more digit prefixes at each position and magnitude) under the
// label fuzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_arrays.h"

namespace zema {
namespace format_halves_sweep_test {
namespace {

// A decimal number: value = 0.d × 10^point, d without trailing zeros
// (empty for zero).
struct Dec {
  std::string d;
  int point = 0;
  bool negative = false;
  bool zero() const { return d.empty(); }
};

// The whole exact expansion of a double (at most 767 significant digits).
Dec exact(double v) {
  Dec x;
  x.negative = v < 0;
  if (v == 0) return x;
  static char buf[900];
  std::snprintf(buf, sizeof buf, "%.780e", std::fabs(v));
  x.d = std::string(1, buf[0]) + std::string(buf + 2, 780);
  x.point = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  x.d.erase(x.d.find_last_not_of('0') + 1);
  return x;
}

// The first `keep` digits, raised by one unit in the last when `up`.
// keep 0 means the unit is the one above the first digit; below that the
// value is gone.
Dec kept(const Dec& x, long keep, bool up) {
  Dec r;
  r.negative = x.negative;
  if (keep < 0 || (keep == 0 && !up)) return r;
  if (keep == 0) {
    r.d = "1";
    r.point = x.point + 1;
    return r;
  }
  r.d = x.d.substr(0, static_cast<std::size_t>(keep));
  r.point = x.point;
  if (up) {
    long i = keep - 1;
    while (i >= 0 && r.d[static_cast<std::size_t>(i)] == '9') r.d[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      r.d = "1" + r.d;
      ++r.point;
    } else {
      ++r.d[static_cast<std::size_t>(i)];
    }
  }
  r.d.erase(r.d.find_last_not_of('0') + 1);
  return r;
}

// The conversion: `sig` significant digits, up only when the rest exceeds
// half a unit of the last.
Dec converted(const Dec& x, int sig) {
  if (x.d.size() <= static_cast<std::size_t>(sig)) return x;
  const std::string rest = x.d.substr(static_cast<std::size_t>(sig));
  const bool up = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos);
  return kept(x, sig, up);
}

// Half away from zero keeping `keep` digits (keep may be 0 or negative).
Dec half_away(const Dec& x, long keep) {
  if (keep >= static_cast<long>(x.d.size())) return x;
  if (keep < 0) return kept(x, keep, false);
  return kept(x, keep, x.d[static_cast<std::size_t>(keep)] >= '5');
}

Dec at_decimals(const Dec& x, int p) { return half_away(x, static_cast<long>(x.point) + p); }

char digit(const Dec& x, long i) { return i >= 0 && i < static_cast<long>(x.d.size()) ? x.d[static_cast<std::size_t>(i)] : '0'; }

std::string sign(const Dec& x) { return x.negative && !x.zero() ? "¯" : ""; }

std::string integer_digits(const Dec& x) {
  std::string s;
  if (!x.zero())
    for (long i = 0; i < x.point; ++i) s += digit(x, i);
  return s;
}

std::string decimals(const Dec& x, int p) {
  std::string s;
  for (int k = 1; k <= p; ++k) s += digit(x, static_cast<long>(x.point) + k - 1);
  return s;
}

std::string three_digits(int e) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d", e);
  return b;
}

// The fixed forms. ⍕: nothing before the point below 1 (a lone 0 at
// precision 0); ⍺: a 0 there unless the value rounds to zero; the example
// field: always a digit before the point; F: that, and the point also at
// no decimals.
enum class Before { Thorn, Alpha, Always, F };
std::string fixed_text(double v, int p, Before before) {
  const Dec x = at_decimals(converted(exact(v), 15), p);
  std::string ints = integer_digits(x);
  if (ints.empty() && (p == 0 || before >= Before::Always || (before == Before::Alpha && !x.zero()))) ints = "0";
  return sign(x) + ints + (p > 0 || before == Before::F ? "." + decimals(x, p) : "");
}

std::string mantissa(const Dec& x, int digits) {
  std::string s(1, digit(x, 0));
  if (digits > 1) s += ".";
  for (int i = 1; i < digits; ++i) s += digit(x, i);
  return s;
}

// ⍕ at precision ¯q: min(q, 15) digits converted, three exponent digits
// and a high minus or a trailing blank.
std::string thorn_exponent_text(double v, int q) {
  const Dec x = converted(exact(v), std::min(q, 15));
  const int e = x.point - 1;
  return sign(x) + mantissa(x, q) + "E" + (e < 0 ? "¯" + three_digits(-e) : three_digits(e) + " ");
}

// ⎕FMT's E w.d: the 15 digits rounded half away to d, the exponent
// without leading zeros in four positions padded on the right.
std::string fmt_exponent_text(double v, int d) {
  const Dec x = half_away(converted(exact(v), 15), d);
  const int e = x.point - 1;
  std::string exp = (e < 0 ? "¯" : "") + std::to_string(std::abs(e));
  const std::size_t chars = exp.size() - (e < 0 ? 1 : 0);  // "¯" is two bytes, one character
  return sign(x) + mantissa(x, d) + "E" + exp + std::string(4 - chars, ' ');
}

// I, and G with a 9 at its right end: a zero prints its one 0.
std::string integer_text(double v) {
  const Dec x = at_decimals(converted(exact(v), 15), 0);
  if (x.zero()) return "0";
  return sign(x) + integer_digits(x);
}

// Values at and next to a half at digit k (1-based) with the leading digit
// at 10^e: the double nearest d₁.d₂…5×10^e and the doubles either side,
// in both signs.
void near_halves(std::mt19937_64& gen, int k, int e, std::vector<double>& out) {
  std::string text;
  text += k == 1 ? '5' : static_cast<char>('1' + gen() % 9);
  if (k > 1) text += '.';
  for (int i = 2; i < k; ++i) text += static_cast<char>('0' + gen() % 10);
  if (k > 1) text += '5';
  text += "e" + std::to_string(e);
  const double v = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(v) || v == 0) return;
  const double lower = std::nextafter(v, 0.0), upper = std::nextafter(v, HUGE_VAL);
  out.insert(out.end(), {v, -v, gen() % 2 ? lower : -lower, gen() % 2 ? upper : -upper});
}

// Doubles whose exact expansion ends in a 5 at digit k (1 to 17): odd m
// times 2⁻ˢ (digits of m·5ˢ), and the integers (2n+1)·5ʲ·2ʲ⁻¹ (that is
// 10n+5 followed by j−1 zeros).
void exact_halves(std::mt19937_64& gen, int k, std::vector<double>& out) {
  const double top = std::pow(10.0, k), bottom = std::pow(10.0, k - 1);
  for (int s = 1; std::pow(5.0, s) < top; ++s) {
    const double five = std::pow(5.0, s);
    const double lo = std::ceil(bottom / five), hi = std::min(std::floor((top - 1) / five), 0x1p53 - 1);
    if (lo > hi) continue;
    const auto m = static_cast<std::uint64_t>(lo + static_cast<double>(gen() % static_cast<std::uint64_t>(hi - lo + 1))) | 1;
    if (static_cast<double>(m) > hi) continue;
    const double v = std::ldexp(static_cast<double>(m), -s);
    if (exact(v).d.size() != static_cast<std::size_t>(k)) continue;
    out.push_back(gen() % 2 ? v : -v);
  }
  for (int j = 1; j <= 22; ++j) {
    const double five = std::pow(5.0, j);
    const double limit = std::floor((0x1p53 / five - 1) / 2);  // largest n
    if (limit < 0) break;
    const double n_lo = k == 1 ? 0 : std::pow(10.0, k - 2), n_hi = std::min(std::pow(10.0, k - 1) - 1, limit);
    if (n_lo > n_hi) continue;
    const double n = n_lo + static_cast<double>(gen() % static_cast<std::uint64_t>(n_hi - n_lo + 1));
    const double v = std::ldexp((2 * n + 1) * five, j - 1);
    if (exact(v).d.size() != static_cast<std::size_t>(k)) continue;
    out.push_back(gen() % 2 ? v : -v);
  }
}

class FormatHalvesSweep : public ::testing::Test {
 protected:
  FormatHalvesSweep() : apl_(8u << 20) {}

  // Runs `line`, which assigns R, and compares R's fields, `width`
  // characters each in row order, with `expected(v)` right-justified.
  template <typename Text>
  void expect_fields(const std::string& line, const std::vector<double>& values, std::uint32_t width, Text expected) {
    SCOPED_TRACE(line);
    ASSERT_EQ(apl_.run(line), "");
    const ArrayInfo r = apl_.value("R");
    ASSERT_EQ(r.type, ET_CHAR);
    ASSERT_EQ(static_cast<std::uint64_t>(r.count), static_cast<std::uint64_t>(values.size()) * width);
    const Ws ws = apl_.ws();
    int failures = 0;
    for (std::size_t i = 0; i < values.size() && failures < 10; ++i) {
      const std::string text = utf8_to_internal(expected(values[i]));
      const std::string want = text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
      const std::string got(reinterpret_cast<const char*>(ws + r.data + i * width), width);
      if (got != want) {
        char v[40];
        std::snprintf(v, sizeof v, "%.17g", values[i]);
        ADD_FAILURE() << v << ": got [" << internal_to_utf8(got) << "] want [" << internal_to_utf8(want) << "]";
        ++failures;
      }
    }
    fields_ += values.size();
  }

  void round(std::mt19937_64& gen);

  test::ArraySession apl_;
  std::uint64_t fields_ = 0, fixed_values_ = 0, wide_values_ = 0;
};

// One round: a digit prefix at every digit position and magnitude.
// Fixed forms take magnitudes 10⁻⁸ to 10¹⁸, so that every field holds its
// value; exponent forms those and 10⁻³⁰⁷ to 10³⁰⁷.
void FormatHalvesSweep::round(std::mt19937_64& gen) {
  std::vector<double> fixed, wide;
  for (int k = 1; k <= 17; ++k) {
    for (int e = -8; e <= 18; ++e) near_halves(gen, k, e, fixed);
    std::vector<double> halves;
    exact_halves(gen, k, halves);
    for (double v : halves) (std::fabs(v) < 1e18 ? fixed : wide).push_back(v);
    for (int e = -307; e <= 307; e += 17) near_halves(gen, k, e, wide);
    near_halves(gen, k, 307, wide);
    near_halves(gen, k, -307, wide);
  }
  wide.insert(wide.end(), fixed.begin(), fixed.end());
  // Exact halves at every digit from the 1st to the 17th in the fixed set.
  int halves_at[18] = {};
  for (double v : fixed) {
    const Dec x = exact(v);
    if (!x.zero() && x.d.size() <= 17 && x.d.back() == '5') ++halves_at[x.d.size()];
  }
  for (int k = 1; k <= 17; ++k) EXPECT_GT(halves_at[k], 0) << "no exact half at digit " << k;
  apl_.define("VF", test::float_vector(fixed));
  apl_.define("VE", test::float_vector(wide));
  fixed_values_ += fixed.size();
  wide_values_ += wide.size();

  for (int p : {0, 1, 2, 3, 5, 8}) {
    const std::string ps = std::to_string(p);
    expect_fields("R←40 " + ps + "⍕VF", fixed, 40, [&](double v) { return fixed_text(v, p, Before::Thorn); });
    expect_fields("R←'F40." + ps + "' ⎕FMT VF", fixed, 40, [&](double v) { return fixed_text(v, p, Before::F); });
  }
  for (int p : {0, 2, 5})
    expect_fields("R←40 " + std::to_string(p) + "⍺VF", fixed, 40,
                  [&](double v) { return fixed_text(v, p, Before::Alpha); });
  expect_fields("R←'I40' ⎕FMT VF", fixed, 40, [](double v) { return integer_text(v); });
  expect_fields("R←'G⊂" + std::string(21, 'Z') + "9⊃' ⎕FMT VF", fixed, 22, [](double v) { return integer_text(v); });
  // Format by example: a minus floated for negative values, 21 integer
  // positions of which the last always prints, 5 decimals that all print.
  expect_fields("R←'¯1" + std::string(19, '5') + "0.55550'⍕VF", fixed, 28,
                [](double v) { return fixed_text(v, 5, Before::Always); });

  for (int q : {1, 2, 3, 4, 6, 9, 14, 15, 16, 17}) {
    const auto width = static_cast<std::uint32_t>(q + 9);
    expect_fields("R←" + std::to_string(width) + " ¯" + std::to_string(q) + "⍕VE", wide, width,
                  [&](double v) { return thorn_exponent_text(v, q); });
  }
  for (int d : {1, 2, 3, 5, 9, 14, 15})
    expect_fields("R←'E30." + std::to_string(d) + "' ⎕FMT VE", wide, 30,
                  [&](double v) { return fmt_exponent_text(v, d); });
}

TEST_F(FormatHalvesSweep, FieldsFollowTheExactExpansion) {
  const int rounds = test::campaign_rounds("ZEMA_FORMAT_HALVES_ROUNDS", 1, 40);
  std::mt19937_64 gen(4140);
  for (int r = 0; r < rounds && !HasFailure(); ++r) round(gen);
  std::printf("%llu fixed-form values, %llu exponent-form values, %llu fields\n",
              static_cast<unsigned long long>(fixed_values_), static_cast<unsigned long long>(wide_values_),
              static_cast<unsigned long long>(fields_));
}

// The reference itself on the cases the sweep turns on.
TEST(FormatHalvesReference, TwoRoundings) {
  EXPECT_EQ(thorn_exponent_text(2.5, 1), "2E000 ");
  EXPECT_EQ(thorn_exponent_text(0.75, 1), "7E¯001");
  EXPECT_EQ(thorn_exponent_text(99999.5, 5), "9.9999E004 ");
  EXPECT_EQ(fixed_text(-35280971761404.25, 5, Before::Thorn), "¯35280971761404.20000");
  EXPECT_EQ(fixed_text(0.125, 2, Before::Thorn), ".13");
  EXPECT_EQ(fixed_text(-0.001, 2, Before::Thorn), ".00");
  EXPECT_EQ(fixed_text(0.25, 2, Before::Alpha), "0.25");
  EXPECT_EQ(integer_text(999999999999999.5), "999999999999999");
  EXPECT_EQ(fmt_exponent_text(0.75, 1), "8E¯1  ");
  EXPECT_EQ(fmt_exponent_text(1e300, 3), "1.00E300 ");
}

}  // namespace
}  // namespace format_halves_sweep_test
}  // namespace zema
