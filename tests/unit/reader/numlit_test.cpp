// Numeric literals: values read as the nearest double (a sweep of random
// and halfway texts against the C library's strtod), the boolean/integer/
// float choice and its limits, the element encodings, the pre-scan, and
// conversion mode.
#include "interpreter/reader/numlit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/reader/tokeniser.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace numlit_test {
namespace {

using test::TestWorkspace;

std::string internal(std::string_view utf8) { return utf8_to_internal(utf8); }

// The value of one number as scan_one_number reads it from the whole text.
ScannedNumber scan(const std::string& utf8) {
  std::string t = internal(utf8);
  std::size_t pos = 0;
  ScannedNumber r = scan_one_number(reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), pos, 0);
  EXPECT_EQ(pos, t.size()) << utf8 << ": the number should take the whole text";
  return r;
}

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The single literal token of a one-statement line: its tag, its element
// bytes, its count.
struct Literal {
  std::uint8_t tag = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> elements;
};

Literal lex_literal(Ws ws, const std::string& utf8) {
  std::string t = internal(utf8);
  EXPECT_EQ(lexcal(reinterpret_cast<const std::uint8_t*>(t.data()), static_cast<std::uint32_t>(t.size()), ws), 4)
      << utf8;
  const std::uint32_t line = rd32(ws, hdr::KillSlot);
  const std::uint32_t s = line + tl::Body;
  const std::uint32_t len = rd8(ws, s) | (rd8(ws, s + 1) << 8);
  const std::uint32_t end = s + len;
  Literal lit;
  lit.tag = rd8(ws, end - 1);
  std::uint32_t cursor = end - 1;
  lit.count = get_count(ws, cursor);
  const std::uint32_t first = skpsl2(lit.tag, end - 1, ws);
  EXPECT_EQ(first, s + 3) << utf8 << ": the literal should be the statement's only token";
  lit.elements.assign(ws + first, ws + cursor);
  return lit;
}

std::vector<std::uint8_t> be64(double d) {
  std::vector<std::uint8_t> v(8);
  std::uint64_t b = bits(d);
  for (int i = 7; i >= 0; --i, b >>= 8) v[i] = static_cast<std::uint8_t>(b);
  return v;
}

std::vector<std::uint8_t> be32s(std::initializer_list<std::int32_t> xs) {
  std::vector<std::uint8_t> v;
  for (std::int32_t x : xs) {
    auto u = static_cast<std::uint32_t>(x);
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(u >> s));
  }
  return v;
}

TEST(NumericLiteral, DecimalsReadAsTheNearestDouble) {
  // The comparison values are the compiler's own (correctly rounded)
  // readings.
  const struct {
    const char* text;
    double nearest;
  } cases[] = {
      {"0.1", 0.1},
      {"¯0.1", -0.1},
      {"0.008", 0.008},
      {"1.1", 1.1},
      {"123.456", 123.456},
      {"0.001", 0.001},
      {"1E¯5", 1e-5},
      {"0.39999999999999997", 0.39999999999999997},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"12345678901234567", 12345678901234567.0},
      {"1234567890123456789012345", 1234567890123456789012345.0},
      {"0.3", 0.3},
      {"0.7", 0.7},
      {"3.14159265358979323846", 3.14159265358979323846},
      {"2.2250738585072014E¯308", 2.2250738585072014e-308},
      {"6.02214076e23", 6.02214076e23},
      {".5", 0.5},
      {"¯.25", -0.25},
      {"1.", 1.0},
      {"0.000000000000000000000000000000000000001234", 1.234e-39},
  };
  for (const auto& c : cases) {
    ScannedNumber n = scan(c.text);
    EXPECT_EQ(bits(n.value), bits(c.nearest)) << c.text;
    EXPECT_TRUE(n.flags & nf::Float) << c.text;
  }
}

TEST(NumericLiteral, EveryDigitCountsAndHalvesGoToTheEvenDouble) {
  const double two53 = 9007199254740992.0;
  struct Case {
    std::string text;
    double value;
  };
  const std::string zeros900(900, '0');
  const Case cases[] = {
      // Halfway between two doubles: the one with the even mantissa.
      {"9007199254740993", two53},
      {"9007199254740995", two53 + 4},
      {"9007199254740997", two53 + 4},
      // Any digit past the half, however far, takes the upper one.
      {"9007199254740993.0000000000001", two53 + 2},
      {"9007199254740993." + zeros900 + "1", two53 + 2},
      {"9007199254740993" + std::string(380, '0') + "1E¯381", two53 + 2},
      {"9007199254740993." + zeros900, two53},
      {"9007199254740992." + std::string(900, '9'), two53},
      {"18446744073709551616", 18446744073709551616.0},
  };
  for (const Case& c : cases) EXPECT_EQ(bits(scan(c.text).value), bits(c.value)) << c.text.substr(0, 40);
}

TEST(NumericLiteral, OutOfRangeGivesLargestFiniteOrZeroAndSubnormalsAreKept) {
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string huge = std::string(500, '7') + "E¯50";
  const double smallest = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"1E400", DBL_MAX},
      {"¯1E400", -DBL_MAX},
      {"1E¯400", 0.0},
      {"¯1E¯400", 0.0},
      {"1E308000", DBL_MAX},
      {"1.8E308", DBL_MAX},
      {"¯1.8E308", -DBL_MAX},
      {"1.7976931348623159E308", DBL_MAX},
      {"1E399", DBL_MAX},
      // Below the smallest normal double: the nearest subnormal; below half
      // the smallest subnormal, +0 whatever the sign.
      {"1E¯310", 1e-310},
      {"¯1E¯310", -1e-310},
      {"2.5E¯310", 2.5e-310},
      {"4.9E¯324", smallest},
      {"2.4703282292062328E¯324", smallest},
      {"2.4703282292062327E¯324", 0.0},
      {"2E¯324", 0.0},
      {"¯2E¯324", 0.0},
      {"2.225073858507201E¯308", 2.225073858507201e-308},
      {"2.2250738585072011E¯308", 2.2250738585072011e-308},
      {"2.2250738585072013E¯308", DBL_MIN},
      {"¯2.2250738585072013E¯308", -DBL_MIN},
      {"2.2250738585072014E¯308", DBL_MIN},
      {"22250738585072014E¯324", DBL_MIN},
      {tiny, 0.0},
      {huge, DBL_MAX},
      {"0E500", 0.0},
      {"¯0", 0.0},
  };
  // As on an interpreter thread, where arithmetic flushes subnormals.
  FlushSubnormals flush;
  for (const Case& c : cases) {
    double v = scan(c.text).value;
    EXPECT_EQ(bits(v), bits(c.value)) << c.text.substr(0, 40);  // +0, never -0
  }
}

// A generated number: its text for the C library (ASCII, "-" and "e") and
// for the scanner (internal characters).
struct SweepText {
  std::string c;
  std::string apl;
  void put(char ch) {
    c += ch;
    // ¯ and the exponent's letters have internal codes of their own.
    apl += ch == '-' ? static_cast<char>(ich::HighMinus) : ch == 'E' ? '\x65' : ch == 'e' ? '\xE5' : ch;
  }
  void put(const std::string& t) {
    for (char ch : t) put(ch);
  }
};

// The value a text must read as: the C library's nearest double, with
// what lies beyond the doubles as the scanner gives it (too large: the
// largest finite double with the sign; too small: +0).
double sweep_expected(const SweepText& t, locale_t c_locale) {
  DefaultFloatMode library_mode;
  const double v = strtod_l(t.c.c_str(), nullptr, c_locale);
  if (std::isinf(v)) return v < 0 ? -DBL_MAX : DBL_MAX;
  return v == 0 ? 0.0 : v;
}

std::string random_digits(std::mt19937_64& rng, std::size_t n) {
  std::string d;
  for (std::size_t k = 0; k < n; ++k) d += static_cast<char>('0' + rng() % 10);
  return d;
}

// A number with 1 to 40 random digits (now and then hundreds), a point
// anywhere or none, and an exponent that puts it near one of the edges of
// the doubles (the largest, the smallest normal, the subnormals and half
// the smallest of them) or anywhere in between.
SweepText random_number(std::mt19937_64& rng) {
  SweepText t;
  if (rng() % 2) t.put('-');
  const std::size_t n = rng() % 50 == 0 ? 100 + rng() % 1000 : 1 + rng() % 40;
  std::string digits = random_digits(rng, n);
  if (rng() % 4 == 0) digits.insert(0, std::string(rng() % 30, '0'));
  const std::size_t point = rng() % (digits.size() + 2);
  if (point <= digits.size()) digits.insert(point, ".");
  if (digits == ".") digits = "0";
  t.put(digits);
  const std::int64_t before = static_cast<std::int64_t>(point <= digits.size() ? point : digits.size());
  static const int edges[] = {308, -308, -316, -324, 0, 22, -22};
  const int edge = edges[rng() % (sizeof edges / sizeof edges[0])];
  const std::int64_t e = edge - before + static_cast<std::int64_t>(rng() % 7) - 3;
  if (rng() % 8 != 0 && e >= -399 && e <= 399) {
    t.put(rng() % 2 ? 'e' : 'E');
    t.put(std::to_string(e));
  }
  return t;
}

// The half between a random double and the next one up as a decimal
// text: exactly, or a unit of a digit far past the half's last above or
// below it. The doubles lie near the largest, about the smallest normal
// one, among the subnormals or anywhere.
SweepText random_halfway(std::mt19937_64& rng) {
  std::uint64_t low;  // the lower double is low × 2^scale
  int scale;
  switch (rng() % 4) {
    case 0: scale = 1023 - 52 - static_cast<int>(rng() % 4); break;
    case 1: scale = -1022 - 52 + static_cast<int>(rng() % 4); break;
    case 2: scale = -1074; break;
    default: scale = static_cast<int>(rng() % 600) - 300; break;
  }
  low = scale == -1074 ? rng() >> (12 + rng() % 52) : (rng() >> 12) | (std::uint64_t{1} << 52);
  const long double half = std::ldexp(static_cast<long double>(2 * low + 1), scale - 1);
  char buffer[1400];
  std::snprintf(buffer, sizeof buffer, "%.1100Le", half);
  const std::string text(buffer);
  const std::size_t epos = text.find('e');
  std::string mantissa = text.substr(0, epos);
  const int exponent = std::atoi(text.c_str() + epos + 1);
  while (mantissa.back() == '0') mantissa.pop_back();
  if (mantissa.back() == '.') mantissa.pop_back();
  if (mantissa.find('.') == std::string::npos) mantissa += ".";
  switch (rng() % 3) {
    case 0: break;
    case 1: mantissa += std::string(rng() % 100, '0') + "1"; break;
    default: {
      // Less by a unit of a digit past the last: …d000 becomes …(d-1)999.
      mantissa += std::string(1 + rng() % 100, '0');
      for (std::size_t k = mantissa.size(); k-- > 0;) {
        if (mantissa[k] == '.') continue;
        if (mantissa[k] != '0') {
          --mantissa[k];
          break;
        }
        mantissa[k] = '9';
      }
      break;
    }
  }
  SweepText t;
  if (rng() % 2) t.put('-');
  t.put(mantissa + "e" + std::to_string(exponent));
  return t;
}

// Random numbers, and texts at and about the halves between doubles, read
// as the C library's strtod reads them (with the edges as above), on a
// thread that flushes the subnormal results of arithmetic, as an
// interpreter thread does. A fixed sample runs by default, the whole
// campaign under the label fuzz (ZEMA_NUMBER_SWEEP=N: N numbers).
TEST(NumericLiteralSweep, ReadsAsTheCLibraryReads) {
  const int rounds = test::campaign_rounds("ZEMA_NUMBER_SWEEP", 10000, 2000000);
  const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  ASSERT_NE(c_locale, static_cast<locale_t>(nullptr));
  std::mt19937_64 rng(1150008);
  FlushSubnormals flush;
  int differences = 0;
  for (int k = 0; k < rounds && differences < 20; ++k) {
    const SweepText t = k % 2 ? random_number(rng) : random_halfway(rng);
    const double want = sweep_expected(t, c_locale);
    std::size_t pos = 0;
    const ScannedNumber n = scan_one_number(reinterpret_cast<const std::uint8_t*>(t.apl.data()), t.apl.size(), pos, 0);
    ASSERT_EQ(pos, t.apl.size()) << t.c;
    if (bits(n.value) != bits(want)) {
      ++differences;
      ADD_FAILURE() << t.c.substr(0, 80) << (t.c.size() > 80 ? "…" : "") << ": read " << n.value << ", the nearest "
                    << want;
    }
  }
  freelocale(c_locale);
}

TEST(NumericLiteral, MantissaKeepsTheDigitsThatFit64Bits) {
  ScannedNumber n = scan("1234567890123456789012345");
  EXPECT_EQ(n.mantissa, 12345678901234567890ull);
  EXPECT_EQ(n.exponent, 5);
  EXPECT_TRUE(n.flags & nf::Float);
  n = scan("0.001");
  EXPECT_EQ(n.mantissa, 1u);
  EXPECT_EQ(n.exponent, -3);
  n = scan("12.50E2");
  EXPECT_EQ(n.mantissa, 1250u);
  EXPECT_EQ(n.exponent, 0);
}

TEST(NumericLiteral, ScanStopsWhereTheNumberEnds) {
  struct Case {
    const char* text;
    std::size_t stop;
    bool stray;
  };
  const Case cases[] = {
      {"1¯2", 1, true},   // ¯ inside a number
      {"1.2.3", 3, true}, // a second "."
      {"2E", 1, false},   // E not followed by a digit: handed back
      {"2e¯x", 1, false},
      {"2E¯3x", 4, false},
      {"1E5.3", 3, true}, // "." after the exponent
      {"¯", 0, true},
      {"¯x", 0, true},
      {".x", 0, true},
      {"12+", 2, false},
  };
  for (const Case& c : cases) {
    std::string t = internal(c.text);
    std::size_t pos = 0;
    ScannedNumber n = scan_one_number(reinterpret_cast<const std::uint8_t*>(t.data()), t.size(), pos, 0);
    EXPECT_EQ(pos, c.stop) << c.text;
    EXPECT_EQ((n.flags & nf::Stray) != 0, c.stray) << c.text;
  }
}

TEST(NumericLiteral, TypeChoiceAndLimits) {
  TestWorkspace t;
  Ws ws = t.ws();
  struct Case {
    const char* text;
    std::uint8_t tag;
  };
  const Case cases[] = {
      {"1 0 1", TT_BOOL},        {"00 001", TT_BOOL},        {"0", TT_BOOL},
      {"0 1 2", TT_INT},         {"¯1 0", TT_INT},           {"¯0", TT_INT},
      {"1 ¯2", TT_INT},          {"2147483647", TT_INT},     {"¯2147483648", TT_INT},
      {"2147483648", TT_FLOAT},  {"¯2147483649", TT_FLOAT},  {"1 0.5", TT_FLOAT},
      {"1E2", TT_FLOAT},         {"1.0", TT_FLOAT},          {"4294967297", TT_FLOAT},
      {"1 2 3 2147483648", TT_FLOAT}, {"0 1 ¯2147483648", TT_INT}, {"0001 1 0", TT_BOOL},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_literal(ws, c.text).tag, c.tag) << c.text;
}

TEST(NumericLiteral, ElementEncodings) {
  TestWorkspace t;
  Ws ws = t.ws();
  Literal b = lex_literal(ws, "1 0 1");
  EXPECT_EQ(b.count, 3u);
  EXPECT_EQ(b.elements, (std::vector<std::uint8_t>{0xA0, 0, 0, 0}));

  // 33 booleans need a second word; the first element is the top bit.
  std::string many = "1";
  for (int i = 1; i < 32; ++i) many += " 0";
  many += " 1";
  b = lex_literal(ws, many);
  EXPECT_EQ(b.tag, TT_BOOL);
  EXPECT_EQ(b.count, 33u);
  EXPECT_EQ(b.elements, (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0x80, 0, 0, 0}));

  Literal i = lex_literal(ws, "¯1 0");
  EXPECT_EQ(i.count, 2u);
  EXPECT_EQ(i.elements, be32s({-1, 0}));
  i = lex_literal(ws, "7 ¯2147483648 2147483647 00012");
  EXPECT_EQ(i.elements, be32s({7, INT32_MIN, INT32_MAX, 12}));

  Literal f = lex_literal(ws, "0.1 ¯2.5");
  EXPECT_EQ(f.count, 2u);
  std::vector<std::uint8_t> want = be64(0.1);
  std::vector<std::uint8_t> second = be64(-2.5);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(f.elements, want);
}

TEST(NumericLiteral, FastAndGeneralPathsAgreeOnIntegers) {
  // The same integers in a literal read by the 32-bit fast path and, made
  // float by a trailing 0.5, by the general path.
  TestWorkspace t;
  Ws ws = t.ws();
  const std::int32_t values[] = {0, 1, 2, -1, 9, 10, 99, -100, 65536, 123456789, INT32_MAX, INT32_MIN, -7};
  std::string text;
  for (std::int32_t v : values) text += (v < 0 ? "¯" + std::to_string(-static_cast<std::int64_t>(v)) : std::to_string(v)) + " ";
  Literal fast = lex_literal(ws, text);
  ASSERT_EQ(fast.tag, TT_INT);
  Literal general = lex_literal(ws, text + "0.5");
  ASSERT_EQ(general.tag, TT_FLOAT);
  ASSERT_EQ(general.count, fast.count + 1);
  for (std::uint32_t k = 0; k < fast.count; ++k) {
    std::int32_t iv = static_cast<std::int32_t>((fast.elements[4 * k] << 24) | (fast.elements[4 * k + 1] << 16) |
                                                (fast.elements[4 * k + 2] << 8) | fast.elements[4 * k + 3]);
    std::uint64_t fb = 0;
    for (int j = 0; j < 8; ++j) fb = (fb << 8) | general.elements[8 * k + j];
    EXPECT_EQ(iv, values[k]);
    EXPECT_EQ(std::bit_cast<double>(fb), static_cast<double>(values[k]));
  }
}

TEST(NumericLiteral, ShortFormLiteralStopsAt65535Numbers) {
  TestWorkspace t(2 * 1024 * 1024);
  Ws ws = t.ws();
  const std::uint32_t heap_top = rd32(ws, hdr::HeapTop);
  std::string text;
  for (int k = 0; k < 65535; ++k) text += "1 ";
  std::string in = internal(text);
  EXPECT_THROW(lexcal(reinterpret_cast<const std::uint8_t*>(in.data()), static_cast<std::uint32_t>(in.size()), ws),
               EntryAbandoned);
  EXPECT_EQ(rd16(ws, hdr::ErrorCode), E_SYSTEM_LIMIT);
  EXPECT_EQ(rd32(ws, hdr::KillSlot), 0u);
  EXPECT_EQ(rd32(ws, hdr::HeapTop), heap_top);
  EXPECT_TRUE(heap_consistent(ws));

  // One fewer fits; a long-form line (inside ⍎) has no such limit and
  // writes the count in 32 bits.
  Literal ok = lex_literal(ws, text.substr(2));
  EXPECT_EQ(ok.count, 65534u);
  set_state(st::ExecuteRunning, 0, ws);
  in = internal(text + "1 1 1");
  ASSERT_EQ(lexcal(reinterpret_cast<const std::uint8_t*>(in.data()), static_cast<std::uint32_t>(in.size()), ws), 4);
  const std::uint32_t line = rd32(ws, hdr::KillSlot);
  const std::uint32_t s = line + tl::Body;
  ASSERT_EQ(rd16(ws, s), 0xFFFF);
  const std::uint32_t end = s + rd32(ws, s + 2);
  std::uint32_t cursor = end - 1;
  EXPECT_EQ(get_count(ws, cursor), 65538u);
  EXPECT_EQ(skipsl(end, ws), s + tl::kLongHead);
}

TEST(NumericLiteral, ConversionModeWritesElementsOnly) {
  TestWorkspace t;
  Ws ws = t.ws();
  std::string in = internal("1 2 3 ⍝");
  LexCursor c;
  c.text = reinterpret_cast<const std::uint8_t*>(in.data());
  c.remaining = static_cast<std::uint32_t>(in.size());
  c.token = rd32(ws, hdr::HeapTop);
  wr32(ws, hdr::TokenAreaLimit, rd32(ws, hdr::StackPointer));
  wr8(ws, hdr::ResultBits, kConversionMode);
  const std::uint32_t start = c.token;
  EXPECT_EQ(do_numeric_scan(c, ws), NUM_NEXT);
  EXPECT_EQ(c.token, start + 12);  // three integers, no count, no tag
  EXPECT_EQ(std::vector<std::uint8_t>(ws + start, ws + start + 12), be32s({1, 2, 3}));
  EXPECT_EQ(rd32(ws, numhdr::Count), 3u);
  EXPECT_EQ(rd32(ws, numhdr::Start), start);
  EXPECT_EQ(rd8(ws, numhdr::Type), TT_INT);

  // Lack of room is the execution-time WS FULL, with the mode cleared.
  std::string big = internal("0.5 0.25 0.125 1 2 3 4 5 6 7 8 9");
  c.text = reinterpret_cast<const std::uint8_t*>(big.data());
  c.remaining = static_cast<std::uint32_t>(big.size());
  c.token = start;
  wr32(ws, hdr::TokenAreaLimit, start + 80);
  try {
    do_numeric_scan(c, ws);
    ADD_FAILURE() << "expected WS FULL";
  } catch (const AplError& e) {
    EXPECT_EQ(e.code, E_WS_FULL);
  }
  EXPECT_EQ(rd8(ws, hdr::ResultBits) & kConversionMode, 0);
}

}  // namespace
}  // namespace numlit_test
}  // namespace zema
