// Shell commands run by the host: what comes back, in what room, and that a
// command never waits for input or for a time limit it should not meet.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/charset.h"
#include "host/services.h"

namespace zema {
namespace host_shell_test {
namespace {

struct Outcome {
  int answer;
  std::string output;  // UTF-8 of the internal characters collected
  double seconds;
};

// Converts the command to internal characters and hands exec_cmd an area of `room` bytes, or a
// null area when room is zero or negative. A one-byte string is still built in that case so that
// data() stays valid. `seconds` is passed through as the quiet-time limit, and the wall time of
// the call is measured with steady_clock.
Outcome run(const std::string& utf8_command, int room, int seconds = 20) {
  std::string command = utf8_to_internal(utf8_command);
  std::string area(static_cast<std::size_t>(room > 0 ? room : 1), '\0');
  const auto start = std::chrono::steady_clock::now();
  const int answer = exec_cmd(command.data(), room > 0 ? area.data() : nullptr, room, seconds);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A zero or negative answer reads nothing back. For example, an answer of -4 gives n 0 and an
  // empty output.
  const std::size_t n = answer > 0 ? static_cast<std::size_t>(answer) : 0;
  return {answer, internal_to_utf8(area.substr(0, n)), took.count()};
}

// Room 100 and room 4 both collect "hi" with the answer 2, while room 3 is refused with -4.
TEST(HostShell, OutputIsCollectedBelowTheRoom) {
  struct Case {
    int room;
    int answer;
  } cases[] = {{100, 2}, {3, -4}, {4, 2}};
  for (const Case& c : cases) {
    const Outcome r = run("echo hi", c.room);
    EXPECT_EQ(r.answer, c.answer) << "room " << c.room;
    // Output is only compared when the case expects success.
    if (c.answer > 0) {
      EXPECT_EQ(r.output, "hi") << "room " << c.room;
    }
  }
}

TEST(HostShell, LinesEndWithTheInternalCarriageReturn) {
  std::string command = utf8_to_internal("printf 'a\\nb\\n'");
  char area[16] = {};
  // printf writes "a\nb\n". The answer 3 shows that the last line end is dropped and the inner one
  // becomes the single byte 0x0D.
  ASSERT_EQ(exec_cmd(command.data(), area, sizeof area, 20), 3);
  EXPECT_EQ(std::string(area, 3), utf8_to_internal("a") + "\x0D" + utf8_to_internal("b"));
}

TEST(HostShell, ACommandThatReadsInputSeesItsEndAtOnce) {
  // cat reads standard input. Finishing in under 5 seconds, against a 30-second limit, shows that
  // it met end of input at once rather than waiting.
  const Outcome r = run("cat; echo done", 100, 30);
  EXPECT_EQ(r.output, "done");
  EXPECT_LT(r.seconds, 5.0);
}

TEST(HostShell, CommandsThatCannotRunAreErrors) {
  // The same code, -68, comes back for an unknown command and for a SHELL that names a missing
  // program.
  EXPECT_EQ(run("no_such_command_zema_test", 200).answer, -68);
  const char* saved = std::getenv("SHELL");
  // SHELL is copied before it is changed and restored, or unset if it had no value, before any
  // check runs. A failed expectation therefore cannot leave the variable changed for later tests.
  std::string keep = saved ? saved : "";
  ::setenv("SHELL", "/nonexistent/zema-shell", 1);
  const Outcome r = run("echo hi", 100);
  if (saved) ::setenv("SHELL", keep.c_str(), 1); else ::unsetenv("SHELL");
  EXPECT_EQ(r.answer, -68);
}

TEST(HostShell, TheWholeLongCommandRuns) {
  const std::string word(700, 'x');
  // "echo " plus 700 characters makes a 705-character command, and all of it must reach the shell.
  const Outcome r = run("echo " + word, 1000);
  EXPECT_EQ(r.answer, 700);
  EXPECT_EQ(r.output, word);
}

TEST(HostShell, TheQuietTimeLimitStopsTheCommandAndWhatItStarted) {
  // The sleep gives no output for longer than the 1-second limit, so only "early" arrives. Ending
  // in under 10 seconds shows that the sleep was stopped too.
  const Outcome r = run("echo early; sleep 30; echo late", 100, 1);
  EXPECT_EQ(r.output, "early");
  EXPECT_LT(r.seconds, 10.0);
}

TEST(HostShell, OutputRestartsTheQuietTime) {
  // Lines come 0.4 s apart, within the 1-second limit, so all four print. The answer 7 is the four
  // digits plus three carriage returns between them.
  const Outcome r = run("for i in 1 2 3 4; do echo $i; sleep 0.4; done", 100, 1);
  EXPECT_EQ(r.answer, 7);
}

TEST(HostShell, OutputBeyondTheRoomStopsTheCommand) {
  // yes never stops writing. With 4096 bytes of room the answer is -4, well before the 20-second
  // limit.
  const Outcome r = run("yes", 4096, 20);
  EXPECT_EQ(r.answer, -4);
  EXPECT_LT(r.seconds, 10.0);
}

TEST(HostShell, ALeadingArrowIsNotPartOfTheCommand) {
  // A leading ↑ or ↓ is dropped, so both commands print "hi".
  EXPECT_EQ(run("↑echo hi", 100).output, "hi");
  EXPECT_EQ(run("↓echo hi", 100).output, "hi");
}

}  // namespace
}  // namespace host_shell_test
}  // namespace zema
