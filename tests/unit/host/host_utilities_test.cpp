// Host utilities: names, the host form of numbers, error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/charset.h"
#include "host/services.h"
#include "host/utilities.h"

namespace zema {
namespace host_utilities_test {
namespace {

// Each case gives a name, whether dots are allowed, and the expected verdict. By the table: a name
// is refused when it is empty, starts with a digit or underscore, holds + or a $ anywhere but
// first, or holds a dot without dots allowed or at its end.
TEST(HostUtilities, NameCheck) {
  struct Case {
    const char* name;
    bool dots;
    bool valid;
  } cases[] = {{"A1", false, true},  {"1A", false, false}, {"A.B", true, true},   {"A.B", false, false},
               {"A.", true, false},  {"_A", false, false}, {"A_", false, true},   {"∆x", false, true},
               {"", false, false},   {"A¯", false, true},  {"$AB", false, true},  {"A$", false, false},
               {"A$B", false, false}, {"A+B", false, false}, {"⍙Z9", true, true}};
  for (const Case& c : cases) {
    // The checker is given internal characters, not UTF-8.
    const std::string internal = utf8_to_internal(c.name);
    EXPECT_EQ(check_valid_name_for_symbol(internal.c_str(), c.dots), c.valid) << c.name << " dots " << c.dots;
  }
}

TEST(HostUtilities, NumberText) {
  // hm is the single byte fontout gives for 0x40. The expected texts use it in place of a minus
  // sign, both before a number and before an exponent.
  const std::string hm(1, static_cast<char>(fontout(0x40)));
  struct Case {
    double x;
    std::string text;
  } cases[] = {{0, "0"},          {100, "100"},        {-0.5, hm + "0.5"},       {1e10, "1E10"},
               {1.5e-7, "1.5E" + hm + "7"}, {1e9, "1000000000"}, {123.456, "123.456"}, {-2.5e20, hm + "2.5E20"}};
  // 1e9 is written in full, while 1e10 switches to the E form.
  for (const Case& c : cases) EXPECT_EQ(format_flt(c.x), c.text) << c.x;
}

TEST(HostUtilities, ErrorTexts) {
  // Error 0 has a fixed text, and a real error's text carries no trailing 0x0D.
  EXPECT_EQ(error_text(0), utf8_to_internal("No error message available"));
  const std::string enoent = error_text(ENOENT);
  EXPECT_FALSE(enoent.empty());
  EXPECT_NE(enoent.back(), '\x0D');
  char dst[256];
  const std::string longer(400, 'a');
  report_error(longer.c_str(), dst);
  // A 400-character message is cut to 255 characters so that it ends within the 256-byte buffer.
  EXPECT_EQ(std::string(dst).size(), 255u);
  int record[7];
  get_quadai(record);
  // Only the fifth of the seven words that get_quadai fills is checked.
  EXPECT_EQ(record[4], 700);
}

}  // namespace
}  // namespace host_utilities_test
}  // namespace zema
