// )OUT whose file cannot be written to its end (the host refuses a write):
// the host's message, then DATA DAMAGED; no file is left, and the error is
// forgotten as after every abandoned transfer (⎕ET 0 0, no last report).
// A write error cannot be made from a session script, so the test limits
// the size of the files this process may write for the one command.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "tests/unit/support/ws_session.h"

namespace zema {
namespace transfer_write_failure_test {
namespace {

using Session = test::WsSession;

class TransferWriteFailure : public test::WsSessionTest {
 protected:
  TransferWriteFailure() : WsSessionTest("transfer-write") {}

  // Runs `line` with the files this process writes limited to `bytes`
  // (the signal a longer write raises ignored, so the write fails with
  // EFBIG); the limit and the signal's handling are restored after.
  std::string type_with_file_limit(Session& s, const std::string& line, rlim_t bytes) {
    rlimit saved{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = bytes;
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string out = s.type({line});
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, handler);
    return out;
  }
};

TEST_F(TransferWriteFailure, AbandonsTheTransferAndForgetsTheError) {
  Session s(task_, 1 << 20);
  s.type({"X←5000⍴'A'", "1÷0"});
  ASSERT_EQ(s.type({"⎕ET"}), "5 4\n");
  EXPECT_EQ(type_with_file_limit(s, ")OUT BIG X", 1024), "IO ERROR: File too large\nDATA DAMAGED\n");
  EXPECT_EQ(s.type({"⎕ET", "⍴⎕EM"}), "0 0\n3 0\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  // The same command without the limit writes the file.
  EXPECT_EQ(s.type({")OUT BIG X"}), "");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "BIG.atf"));
}

}  // namespace
}  // namespace transfer_write_failure_test
}  // namespace zema
