// Closing a session window made as the program makes it, in both programs
// (their build profiles), by a real close event while its application
// waits in ⎕WE: with an onQuitMenu handler on the System object the
// handler runs and the window and task go on; without one the task is
// asked to quit and ends.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include <string>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "tests/windows/live_task_fixture.h"
#include "windows/session_window.h"

namespace zema {
namespace quit_menu_test {
namespace {

class QuitMenu : public testing_support::LiveTaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  QuitMenu() : LiveTaskTest("quit test") {}
  void SetUp() override {
    install_build_profile(GetParam() ? earlier_build_profile() : full_build_profile());
    LiveTaskTest::SetUp();
    window_ = session_;
    // As the program's sessions ask a task to quit.
    window_->quit_task = [](APLTask* t) { static_cast<LocalTask*>(t)->RequestQuit(); };
  }
  void TearDown() override {
    LiveTaskTest::TearDown();
    install_build_profile(full_build_profile());
  }
  // Hands the task a line without waiting for its next input request.
  void Start(const char* line) {
    ASSERT_TRUE(Waiting());
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    QTest::qWait(10);
  }
  // Waits (a bounded while) until the output holds `what`.
  bool OutputHas(const std::string& what) {
    for (int i = 0; i < 4000 && text_.find(what) == std::string::npos; ++i) QTest::qWait(5);
    return text_.find(what) != std::string::npos;
  }

  QPointer<TAPLSessionWin> window_;
};

TEST_P(QuitMenu, ClosingRunsTheHandlerAndClosingWithoutOneEndsTheTask) {
  // The handler writes, then takes itself away.
  Run(R"(⎕FX 'QUIT' '''QUIT RAN''' '''#'' ⎕WI ''onQuitMenu'' ''''')");
  Run("'#' ⎕WI 'onQuitMenu' 'QUIT'");
  Start("⎕WE ¯1");
  ASSERT_FALSE(task_->IsAwaitingInput());

  EXPECT_FALSE(window_->close());
  ASSERT_TRUE(OutputHas("QUIT RAN\n")) << text_;
  QTest::qWait(50);
  EXPECT_FALSE(ended_);
  ASSERT_TRUE(window_);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(task_->IsAwaitingInput());  // still in its wait

  // No handler now: the close asks the task to quit, and it ends.
  window_->close();
  for (int i = 0; i < 4000 && !ended_; ++i) QTest::qWait(5);
  EXPECT_TRUE(ended_);
  EXPECT_EQ(text_.find("QUIT RAN"), text_.rfind("QUIT RAN"));
  EXPECT_TRUE(boxes_.empty()) << LastBox();
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, QuitMenu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Earlier" : "Full"; });

}  // namespace
}  // namespace quit_menu_test
}  // namespace zema
