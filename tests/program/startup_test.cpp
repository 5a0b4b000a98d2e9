// The program's command line as start-up applies it, and the guard that
// reports a failure thrown out of start-up.
#include "program/startup.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "host/charset.h"
#include "platform/message_box.h"

namespace zema {
namespace startup_test {
namespace {

// -charset makes its font pair current for the run; an empty or unknown
// one keeps the current pair.
TEST(StartupCommandLine, TheCharsetOptionChoosesTheCurrentFontPair) {
  struct Case {
    std::vector<std::string> args;
    const FontPair* current;
  } cases[] = {
      {{"-charset", "Mac"}, &mac_font_pair}, {{"-charset", "aix"}, &aix_font_pair},
      {{"-charset", "w"}, &windows_font_pair}, {{"-xrm", "*charset: l"}, &aix_font_pair},
      {{"-charset", "x"}, &mac_font_pair},     {{}, &mac_font_pair},
  };
  use_font_pair(mac_font_pair);
  for (const Case& c : cases) {
    if (c.current == &mac_font_pair) use_font_pair(mac_font_pair);
    Settings settings;
    std::string error;
    ASSERT_TRUE(apply_command_line(c.args, &settings, &error)) << error;
    EXPECT_STREQ(current_font_pair().name, c.current->name) << (c.args.empty() ? "" : c.args.back());
  }
  use_font_pair(windows_font_pair);
}

TEST(StartupCommandLine, RefusalsNameTheOptionAndChangeNothing) {
  use_font_pair(windows_font_pair);
  Settings settings;
  std::string error;
  EXPECT_FALSE(apply_command_line({"-charset", "Mac", "-wssize", "99999999999"}, &settings, &error));
  EXPECT_EQ(error, "option -wssize: out of range: 99999999999");
  EXPECT_EQ(&current_font_pair(), &windows_font_pair);
}

constexpr char kUnknownFailure[] = "An unknown application error has occurred - quitting APL";

// Whatever start-up throws is shown as one error box and ends with status
// 1; a start-up that returns keeps its status and shows nothing.
TEST(StartupGuard, AFailureThrownOutOfStartUpIsShownAndEndsWithStatusOne) {
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return static_cast<int>(MB_OK);
  });
  const struct Case {
    const char* what;
    std::function<int()> start;
    int status;
    bool box;
  } cases[] = {
      {"runtime_error", [] () -> int { throw std::runtime_error("x"); }, 1, true},
      {"bad_alloc", [] () -> int { throw std::bad_alloc(); }, 1, true},
      {"not an exception", [] () -> int { throw 42; }, 1, true},
      {"status 0", [] { return 0; }, 0, false},
      {"status 7", [] { return 7; }, 7, false},
  };
  for (const Case& c : cases) {
    boxes.clear();
    EXPECT_EQ(guard_start_up(c.start), c.status) << c.what;
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.what;
    if (!c.box) continue;
    EXPECT_EQ(boxes[0].text, kUnknownFailure);
    EXPECT_EQ(boxes[0].caption, "ZEMA Error");
    EXPECT_EQ(boxes[0].flags, 16u);
  }
  set_message_box_hook(nullptr);
}

// Where no box can be seen the same words go to standard error.
TEST(StartupGuard, HeadlessTheFailureGoesToStandardError) {
  testing::internal::CaptureStderr();
  const int status = guard_start_up([]() -> int { throw std::logic_error("x"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("ZEMA Error: ") + kUnknownFailure + "\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace startup_test
}  // namespace zema
