// A sweep of ⎕FMT's G phrase: random patterns of 9 and Z selectors and
// text, with and without the decorators M N P Q, over integers of every
// length up to the selectors and past them, both signs and zero. Each
// field is compared with one built here, position by position, from the
// G rules: the value's digits fill the selectors from the right; when the
// rightmost selector is a Z, low zero digits in Z selectors are blank up
// to a non-zero digit or a 9; beyond the digits a 9 prints the zero
// symbol and a Z is blank; text between selectors is kept when selectors
// that print stand on both sides of it, text outside the selectors
// always; the right decorator covers the
// text right of the selectors, the left one stands just left of the
// leftmost selector that prints, over any text there; whatever does not
// fit, and more digits than selectors, fills the field with "*". A fixed
// sample runs by default, the whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/unit/support/array_session.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_arrays.h"

namespace zema {
namespace quad_fmt_g_sweep_test {
namespace {

struct Case {
  std::string pattern;            // ASCII: '9', 'Z' and text
  std::string m, n, p, q;         // decorators, ASCII; m_given tells M from the default
  bool m_given = false, n_given = false, p_given = false, q_given = false;
};

bool selector(char c) { return c == '9' || c == 'Z'; }

// The field for `v`, one UTF-8 character per position.
std::vector<std::string> model(const Case& c, std::int64_t v) {
  const std::size_t w = c.pattern.size();
  const std::vector<std::string> stars(w, "*");
  std::vector<std::size_t> sels;
  for (std::size_t i = 0; i < w; ++i)
    if (selector(c.pattern[i])) sels.push_back(i);
  const bool negative = v < 0;
  const std::uint64_t mag = negative ? static_cast<std::uint64_t>(-v) : static_cast<std::uint64_t>(v);
  std::string digits = mag == 0 ? "" : std::to_string(mag);
  if (digits.size() > sels.size()) return stars;
  // Selectors from the right: what each prints, "" for blank.
  std::vector<std::string> shown(sels.size());
  bool blanking = c.pattern[sels.back()] == 'Z';
  for (std::size_t k = 0; k < sels.size(); ++k) {
    const std::size_t j = sels.size() - 1 - k;
    const std::size_t s = sels[j];
    const bool within = k < digits.size();
    const char d = within ? digits[digits.size() - 1 - k] : '0';
    if (blanking && c.pattern[s] == 'Z' && d == '0') continue;
    blanking = false;
    if (within) shown[j] = std::string(1, d);
    else if (c.pattern[s] == '9') shown[j] = "0";
  }
  std::vector<std::string> field(w, " ");
  for (std::size_t j = 0; j < sels.size(); ++j)
    if (!shown[j].empty()) field[sels[j]] = shown[j];
  for (std::size_t i = 0; i < w; ++i) {
    if (selector(c.pattern[i])) continue;
    if (i < sels.front() || i > sels.back()) {
      field[i] = std::string(1, c.pattern[i]);
      continue;
    }
    bool left = false, right = false;
    for (std::size_t j = 0; j < sels.size(); ++j)
      if (!shown[j].empty()) (sels[j] < i ? left : right) = true;
    if (left && right) field[i] = std::string(1, c.pattern[i]);
  }
  const std::string& right = negative ? c.n : c.q;
  if (sels.back() + 1 + right.size() > w) return stars;
  for (std::size_t k = 0; k < right.size(); ++k) field[sels.back() + 1 + k] = std::string(1, right[k]);
  std::vector<std::string> left;
  if (negative && !c.m_given) left.push_back("¯");
  else
    for (char ch : negative ? c.m : c.p) left.push_back(std::string(1, ch));
  // With nothing printed (zero in Z selectors only) the left decorator
  // stands just left of the text right of the selectors.
  std::size_t lead = sels.back() + 1;
  for (std::size_t j = sels.size(); j-- > 0;)
    if (!shown[j].empty()) lead = sels[j];
  if (lead < left.size()) return stars;
  for (std::size_t k = 0; k < left.size(); ++k) field[lead - left.size() + k] = left[k];
  return field;
}

std::string join(const std::vector<std::string>& cells) {
  std::string s;
  for (const std::string& c : cells) s += c;
  return s;
}

Case random_case(std::mt19937_64& gen) {
  Case c;
  const std::size_t len = 1 + gen() % 9;
  static const char kChars[] = "99ZZZx/.,- ";
  for (std::size_t i = 0; i < len; ++i) c.pattern += kChars[gen() % (sizeof kChars - 1)];
  if (c.pattern.find_first_of("9Z") == std::string::npos) c.pattern[gen() % len] = gen() % 2 ? '9' : 'Z';
  static const char kDeco[] = "()+<>-#";
  auto deco = [&](std::string& text, bool& given) {
    given = gen() % 3 == 0;
    if (given)
      for (std::size_t n = gen() % 4; n > 0; --n) text += kDeco[gen() % (sizeof kDeco - 1)];
  };
  deco(c.m, c.m_given);
  deco(c.n, c.n_given);
  deco(c.p, c.p_given);
  deco(c.q, c.q_given);
  return c;
}

std::string phrase(const Case& c) {
  std::string s;
  if (c.m_given) s += "M⊂" + c.m + "⊃";
  if (c.n_given) s += "N⊂" + c.n + "⊃";
  if (c.p_given) s += "P⊂" + c.p + "⊃";
  if (c.q_given) s += "Q⊂" + c.q + "⊃";
  return s + "G⊂" + c.pattern + "⊃";
}

// Integers whose digit counts run from none to two past the selectors,
// with low zeros and zeros inside, in both signs.
std::vector<std::int64_t> values(std::mt19937_64& gen, std::size_t selectors) {
  std::vector<std::int64_t> out{0};
  for (std::size_t n = 1; n <= selectors + 2 && n <= 15; ++n)
    for (int t = 0; t < 4; ++t) {
      std::string d(1, static_cast<char>('1' + gen() % 9));
      for (std::size_t i = 1; i < n; ++i) d += gen() % 3 == 0 ? '0' : static_cast<char>('0' + gen() % 10);
      const std::int64_t v = std::stoll(d);
      out.push_back(gen() % 2 ? v : -v);
    }
  return out;
}

class QuadFmtGSweep : public ::testing::Test {
 protected:
  QuadFmtGSweep() : apl_(1u << 20) {}
  test::ArraySession apl_;
};

TEST_F(QuadFmtGSweep, FieldsFollowTheRules) {
  const int rounds = test::campaign_rounds("ZEMA_QUAD_FMT_G_ROUNDS", 400, 40000);
  std::mt19937_64 gen(4141);
  std::uint64_t fields = 0;
  for (int r = 0; r < rounds && !HasFailure(); ++r) {
    const Case c = random_case(gen);
    std::size_t sels = 0;
    for (char ch : c.pattern) sels += selector(ch) ? 1 : 0;
    const std::vector<std::int64_t> vs = values(gen, sels);
    std::vector<double> as_floats(vs.begin(), vs.end());
    apl_.define("V", test::float_vector(as_floats));
    const std::string line = "R←'" + phrase(c) + "' ⎕FMT V";
    SCOPED_TRACE(line);
    ASSERT_EQ(apl_.run(line), "");
    const ArrayInfo res = apl_.value("R");
    const std::size_t w = c.pattern.size();
    ASSERT_EQ(static_cast<std::uint64_t>(res.count), vs.size() * w);
    for (std::size_t i = 0; i < vs.size(); ++i) {
      const std::string want = utf8_to_internal(join(model(c, vs[i])));
      const std::string got(reinterpret_cast<const char*>(apl_.ws() + res.data + i * w), w);
      if (got != want) {
        ADD_FAILURE() << vs[i] << ": got [" << internal_to_utf8(got) << "] want [" << internal_to_utf8(want) << "]";
        break;
      }
    }
    fields += vs.size();
  }
  std::printf("%llu G fields\n", static_cast<unsigned long long>(fields));
}

// The model on the cases the Part's examples give.
TEST(QuadFmtGModel, Examples) {
  auto text = [](const std::string& pattern, std::int64_t v) {
    Case c;
    c.pattern = pattern;
    return join(model(c, v));
  };
  EXPECT_EQ(text("9/99", 123), "1/23");
  EXPECT_EQ(text("9/99", 5), "0/05");
  EXPECT_EQ(text("ZZ.ZZ", 1230), "12.3 ");
  EXPECT_EQ(text("$ZZ9", -5), "$ ¯5");
  EXPECT_EQ(text("x999", -5), "¯005");
  EXPECT_EQ(text("Z,ZZ9", 12), "   12");
  EXPECT_EQ(text("Z9.ZZ", 5), " 0. 5");
}

}  // namespace
}  // namespace quad_fmt_g_sweep_test
}  // namespace zema
