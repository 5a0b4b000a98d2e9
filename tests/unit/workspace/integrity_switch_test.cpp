// The integrity switch of ⎕CONF (item 9): while it is on, the end of every
// line checks the workspace, and damage is reported and made a system error.
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/invariants.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace integrity_switch_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;
using test::run_line;

struct SystemErrorSeen {};

class IntegritySwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    set_system_error_handler([](const char*, int, Ws) { throw SystemErrorSeen{}; });
  }
  void TearDown() override { set_system_error_handler(nullptr); }
  // Damage the checker finds and a line's work does not mend: the garbage
  // count off by a word.
  void Damage() { wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + 4); }

  TestWorkspace tw{512 * 1024};
  Ws ws = tw.ws();
  CaptureTask task;
  CurrentTask current{&task};
};

TEST_F(IntegritySwitch, OffTheDamageGoesUnnoticed) {
  EXPECT_EQ(run_line("X←⍳5", task, ws), "");
  Damage();
  ASSERT_NE(check_integrity(ws), IF_OK);
  if constexpr (kCheckInvariants) {
    // A build that checks invariants stops at the line's end instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(run_line("+/X", task, ws), "invariant H4 broken at the end of an input line");
  } else {
    EXPECT_EQ(run_line("+/X", task, ws), "15\r");
  }
}

TEST_F(IntegritySwitch, OnALineEndingInADamagedWorkspaceIsASystemError) {
  EXPECT_EQ(run_line("9 ⎕CONF 1", task, ws), "0\r");
  EXPECT_EQ(run_line("X←⍳5", task, ws), "");
  EXPECT_EQ(rd8(ws, hdr::IntegrityCheck), 1);
  Damage();
  task.output.clear();
  EXPECT_THROW(run_line("+/X", task, ws), SystemErrorSeen);
  EXPECT_NE(internal_to_utf8(task.output).find("ws integrity check failed\r"), std::string::npos) << task.output;
}

TEST_F(IntegritySwitch, ClearingTheWorkspaceTurnsItOff) {
  EXPECT_EQ(run_line("9 ⎕CONF 1", task, ws), "0\r");
  clear_workspace(ws);
  EXPECT_EQ(rd8(ws, hdr::IntegrityCheck), 0);
}

}  // namespace
}  // namespace integrity_switch_test
}  // namespace zema
