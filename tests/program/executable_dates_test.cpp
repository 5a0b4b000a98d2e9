// The executable's path pieces and the date and time texts.
#include "platform/executable_dates.h"

#include <gtest/gtest.h>

namespace zema {
namespace executable_dates_test {
namespace {

// Each path splits after its last slash; a 259-character path keeps its name, while at 260 the
// name comes back empty and the directory is still "/".
TEST(ExecutablePath, DirectoryAndName) {
  struct Case {
    std::string path, directory, name;
  } cases[] = {
      {"/usr/local/zema/bin/ZEMASupport4", "/usr/local/zema/bin/", "ZEMASupport4"},
      {"app", "", "app"},
      {"/app", "/", "app"},
      {"/" + std::string(258, 'a'), "/", std::string(258, 'a')},  // 259 characters
      {"/" + std::string(259, 'a'), "/", ""},                     // 260: no name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executable_directory_of(c.path), c.directory) << c.path;
    EXPECT_EQ(executable_name_of(c.path), c.name) << c.path;
  }
  // These read the running test binary's own path, so they hold only for this test program.
  EXPECT_EQ(get_executable_name(), "zema_program_tests");
  EXPECT_EQ(get_executable_directory().back(), '/');
}

TEST(DateTimeTexts, PaddedFields) {
  // The date uses fields one, two and four (2024, 3, 7) and skips the 2; the time shows the hour
  // unpadded but pads minutes and seconds to two digits.
  const DateTimeRecord when{2024, 3, 2, 7, 9, 5, 4, 500};
  EXPECT_EQ(get_local_date_string(when), "2024-03-07");
  EXPECT_EQ(get_local_time_string(when), "9:05:04");
}

}  // namespace
}  // namespace executable_dates_test
}  // namespace zema
