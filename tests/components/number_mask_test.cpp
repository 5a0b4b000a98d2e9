// Numbers through format masks, the general form, the editor's form and
// reading typed numbers back.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "components/number_mask.h"

namespace zema {
namespace number_mask_test {
namespace {

// One row of a formatting table: the value, the mask given to format_number_mask, and the exact
// text expected; an empty mask asks for the general form.
struct MaskCase {
  double value;
  const char* mask;
  const char* shown;
};

// The rows cover rounding half away from zero, a result rounded to zero losing its minus sign,
// digit groups, exponent forms, quoted and plain literals, and up to three sections split by ';'
// for positive, negative and zero.
TEST(NumberMask, MasksWriteTheirPlaceholdersLiteralsAndSections) {
  const MaskCase cases[] = {
      {1234.5, "#,##0.00", "1,234.50"},
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {0.004, "#,##0.00", "0.00"},
      {-0.004, "0.00", "0.00"},  // rounds to zero: no minus sign
      {999.996, "0.00", "1000.00"},
      {2.25, "0.0", "2.3"},      // half away from zero on the decimal digits
      {-2.25, "0.0", "-2.3"},
      {0.5, "0", "1"},
      {0.5, "#.##", ".5"},
      {42, "00000", "00042"},
      {123456, "0", "123456"},   // digits beyond the placeholders go in front
      {5, "#", "5"},
      {0, "#", ""},
      {1.5e10, "0.00E+00", "1.50E+10"},
      {1.5e-10, "0.0E-0", "1.5E-10"},
      {1.5e10, "0.0E-0", "1.5E10"},
      {0, "0.00E+00", "0.00E+00"},
      {9.999, "0.00E+00", "1.00E+01"},
      {12345, "00.0E+0", "12.3E+3"},
      {7, "\"Total: \"0", "Total: 7"},
      {7, "'x;y' 0", "x;y 7"},
      {7, "0 kg", "7 kg"},
      {0, "0.0;-0.0;\"none\"", "none"},
      {-2.25, "0.0;(0.0)", "(2.3)"},
      {-3, "0;;\"z\"", "-3"},      // an empty negative section: the positive one with a sign
      {0, "0.0;;", "0.0"},        // an empty zero section: the positive one
      {3, "0.0;(0.0);\"z\"", "3.0"},
      {1234, "#,#", "1,234"},
      {1e20, "#,##0", "100,000,000,000,000,000,000"},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " with " + std::to_string(c.value));
    // Preset so that a call reporting success without writing is caught, even where the expected
    // text is empty ("#" with 0).
    std::string out = "untouched";
    ASSERT_TRUE(format_number_mask(c.value, c.mask, &out));
    EXPECT_EQ(out, c.shown);
  }
}

// One character over kLongestNumberMask is refused and leaves the output alone; exactly that
// length is accepted, and value 1 under that many '0' placeholders becomes leading zeros then "1".
TEST(NumberMask, AMaskBeyondTheLongestIsRefusedAndOutputUntouched) {
  std::string out = "kept";
  EXPECT_FALSE(format_number_mask(1, std::string(kLongestNumberMask + 1, '0'), &out));
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(format_number_mask(1, std::string(kLongestNumberMask, '0'), &out));
  EXPECT_EQ(out, std::string(kLongestNumberMask - 1, '0') + "1");
}

// With no mask, 15 significant digits: 1e14 is written in full but 1e15 becomes "1E15", and
// -0.000005 switches to "-5E-6" while 0.00001 stays plain.
TEST(NumberMask, WithoutAMaskUpToFifteenSignificantDigits) {
  const MaskCase cases[] = {
      {1.0 / 3, "", "0.333333333333333"}, {1e20, "", "1E20"},       {123456789012345678.0, "", "1.23456789012346E17"},
      {-0.000005, "", "-5E-6"},           {0.00001, "", "0.00001"}, {1e14, "", "100000000000000"},
      {1e15, "", "1E15"},                 {0, "", "0"},             {-12.5, "", "-12.5"},
  };
  for (const MaskCase& c : cases) {
    std::string out;
    ASSERT_TRUE(format_number_mask(c.value, c.mask, &out));
    EXPECT_EQ(out, c.shown) << c.value;
  }
  EXPECT_EQ(general_number_text(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(general_number_text(std::nan("")), "NAN");
  std::string out;
  // Infinity bypasses the mask: "0.00" still gives "-INF".
  ASSERT_TRUE(format_number_mask(-std::numeric_limits<double>::infinity(), "0.00", &out));
  EXPECT_EQ(out, "-INF");
}

TEST(NumberMask, EditorTextIsPrintfFifteenGInTheCLocaleWhateverTheProcessLocale) {
  // A locale with a decimal comma, when the system has one.
  const char* was = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the string setlocale returns may be overwritten by the next setlocale call.
  const std::string saved = was ? was : "C";
  // If this locale is not installed the call fails and the test runs in the current locale,
  // proving less.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (double x : {3.0, 2.5, -0.1, 1.0 / 3, 1e20, 1.5e-7, 123456789012345.0, 0.0001, 1e15}) {
    char expect[64];
    // The expected text is built in the C locale, then the decimal-comma locale is restored before
    // edit_number_text runs.
    std::setlocale(LC_NUMERIC, "C");
    std::snprintf(expect, sizeof expect, "%.15g", x);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(edit_number_text(x), expect) << x;
  }
  double v = 0;
  EXPECT_TRUE(read_number_text("2.5", &v));
  EXPECT_EQ(v, 2.5);
  // Restores the process locale so later tests are unaffected.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// The whole text, apart from surrounding spaces, must be one finite number: trailing junk, a
// decimal comma, "¯", overflow to 1e999 and inf or nan spellings are all refused.
TEST(NumberMask, ReadingTypedTextTakesWholeNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"7", true, 7},        {" -1.5e3 ", true, -1500}, {"+4", true, 4},   {".5", true, 0.5},
                        {"", false, 0},        {"abc", false, 0},         {"7x", false, 0},  {"1,5", false, 0},
                        {"+-4", false, 0},     {"1e999", false, 0},       {"   ", false, 0}, {"¯3", false, 0},
                        {"inf", false, 0},     {"-Infinity", false, 0},   {"NAN", false, 0}, {"+nan", false, 0}};
  for (const Case& c : cases) {
    // Preset so each refused case can show that the output was left untouched.
    double v = -99;
    EXPECT_EQ(read_number_text(c.text, &v), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    else EXPECT_EQ(v, -99) << c.text;
  }
}

}  // namespace
}  // namespace number_mask_test
}  // namespace zema
