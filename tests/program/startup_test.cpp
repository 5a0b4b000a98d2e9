// The program's command line as start-up applies it, and the guard that
// reports a failure thrown out of start-up.
#include "program/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/task_memory.h"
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
  EXPECT_FALSE(apply_command_line({"-charset", "Mac", "-xrm", "*quad_pw: wide"}, &settings, &error));
  EXPECT_EQ(error, "setting quad_pw: not a number: wide");
  EXPECT_EQ(&current_font_pair(), &windows_font_pair);
}

constexpr char kUnknownFailure[] = "An unknown application error has occurred - quitting APL";

// Whatever start-up throws is shown as one error box and ends with status
// 1; a start-up that returns keeps its status and shows nothing.
// Every package size word, in either program's unit (KB or bytes), that
// gives a size (AWordReadAsNegativeGivesNoSize): start-up refuses it only
// below 100 KB, and the workspace asked for is the size,
// cut to 2,147,473,408 bytes where the block (the size and 10,000 more)
// would pass 2,147,483,647, then three quarters as much again while the
// system refuses.
TEST(StartupWorkspaceSize, EveryWordFrom100KBUpStartsAndIsCutToTheLargestBlock) {
  std::mt19937 rng(1214);
  std::vector<std::uint32_t> words = {1, 99, 100, 101, 102399, 102400, 102401, 2097142, 2097143, 2097152,
                                      2147473408u, 2147473647u, 2147473648u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  for (int i = 0; i < 20000; ++i) words.push_back(static_cast<std::uint32_t>(rng()));
  for (const BuildProfile* profile : {&full_build_profile(), &earlier_build_profile()}) {
    install_build_profile(*profile);
    for (const std::uint32_t w : words) {
      const std::int64_t bytes = package_workspace_bytes(w);
      ASSERT_EQ(workspace_size_allowed(bytes), bytes >= 102400) << w;
      if (bytes < 102400) continue;
      // A system that gives at most `room` bytes at once.
      const std::uint64_t room = 60000 + rng() % 3000000000u;
      std::vector<std::uint64_t> asked;
      const TaskBlock b = allocate_task_block(double(bytes), [&](std::uint64_t n) -> void* {
        asked.push_back(n);
        return n <= room ? reinterpret_cast<void*>(std::uintptr_t(16)) : nullptr;
      });
      ASSERT_FALSE(asked.empty());
      ASSERT_EQ(asked[0], std::uint64_t(bytes + 10000 > 2147483647 ? 2147473408 : bytes) + 10000) << w;
      for (std::size_t k = 1; k < asked.size(); ++k)
        ASSERT_EQ(asked[k] - 10000, ((asked[k - 1] - 10000) * 3 / 4) & ~std::uint64_t(1023)) << w;
      if (b.block) {
        ASSERT_EQ(b.size, asked.back());
      }
    }
  }
  install_build_profile(full_build_profile());
}

// The package check answers the size word as a signed number: a word of 0,
// and one from 2^31 up (a negative answer), give no size, so the wssize
// setting applies; every other word is the size in the profile's unit.
TEST(StartupWorkspaceSize, AWordReadAsNegativeGivesNoSize) {
  const struct Case {
    std::uint32_t word;
    std::int64_t full_bytes;     // KB words
    std::int64_t earlier_bytes;  // byte words
  } cases[] = {
      {0, -1, -1},
      {100, 102400, 100},
      {0x7FFFFFFFu, std::int64_t(0x7FFFFFFF) * 1024, 0x7FFFFFFF},
      {0x80000000u, -1, -1},
      {0xC0000000u, -1, -1},
      {0xFFFFFFFFu, -1, -1},
  };
  for (const Case& c : cases) {
    install_build_profile(full_build_profile());
    EXPECT_EQ(package_workspace_bytes(c.word), c.full_bytes) << c.word;
    install_build_profile(earlier_build_profile());
    EXPECT_EQ(package_workspace_bytes(c.word), c.earlier_bytes) << c.word;
  }
  install_build_profile(full_build_profile());
}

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
