// Closing a session window made as the program makes it, in both programs
// (their build profiles), by a real close event while its application
// waits in ⎕WE: with an onQuitMenu handler on the System object the
// handler runs and the window and task go on; without one the task is
// asked to quit and ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "wi/qwi_system.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema {
namespace quit_menu_test {
namespace {

class QuitMenu : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    install_build_profile(GetParam() ? earlier_build_profile() : full_build_profile());
    settings_ = std::make_unique<Settings>();
    set_live_settings(settings_.get());
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes_ += r.text + "\n";
      return static_cast<int>(MB_OK);
    });
    first_ = std::make_unique<LocalTask>(Front(true));  // takes the start-up load
    task_ = std::make_unique<LocalTask>(Front(false));
    ASSERT_TRUE(task_->AllocateTaskMemory(4e6));
    task_->system = new QwiSystem(task_.get());
    shell_ = std::make_unique<APLShell>(task_.get());
    shell_->AppendToChain();
    window_ = make_session_window(*shell_, task_.get(), "quit test");
    ASSERT_TRUE(window_);
    // As the program's sessions ask a task to quit.
    window_->quit_task = [](APLTask* t) { static_cast<LocalTask*>(t)->RequestQuit(); };
    window_->show();
    task_->Start();
    ASSERT_TRUE(Waiting());
  }
  void TearDown() override {
    if (!ended_) {
      task_->RequestQuit();
      for (int i = 0; i < 4000 && !ended_; ++i) QTest::qWait(5);
    }
    task_->Join();
    shell_->CloseAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shell_.reset();
    set_message_box_hook(nullptr);
    set_live_settings(nullptr);
    install_build_profile(full_build_profile());
  }
  LocalTask::Front Front(bool start_up) {
    LocalTask::Front f;
    f.window = start_up;
    f.session_output = [this](const std::string& s) { text_ += s; };
    f.ended = [this](int) { ended_ = true; };
    return f;
  }
  bool Waiting() {
    for (int i = 0; i < 4000 && !task_->IsAwaitingInput(); ++i) QTest::qWait(5);
    return task_->IsAwaitingInput();
  }
  void Run(const char* line) {
    ASSERT_TRUE(Waiting());
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    QTest::qWait(10);
  }
  // Waits (a bounded while) until the output holds `what`.
  bool OutputHas(const std::string& what) {
    for (int i = 0; i < 4000 && text_.find(what) == std::string::npos; ++i) QTest::qWait(5);
    return text_.find(what) != std::string::npos;
  }

  std::unique_ptr<Settings> settings_;
  std::unique_ptr<LocalTask> first_, task_;
  std::unique_ptr<APLShell> shell_;
  QPointer<TAPLSessionWin> window_;
  std::string text_, boxes_;
  bool ended_ = false;
};

TEST_P(QuitMenu, ClosingRunsTheHandlerAndClosingWithoutOneEndsTheTask) {
  // The handler writes, then takes itself away.
  Run(R"(⎕FX 'QUIT' '''QUIT RAN''' '''#'' ⎕WI ''onQuitMenu'' ''''')");
  Run("'#' ⎕WI 'onQuitMenu' 'QUIT'");
  Run("⎕WE ¯1");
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
  EXPECT_EQ(boxes_, "");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, QuitMenu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Earlier" : "Full"; });

}  // namespace
}  // namespace quit_menu_test
}  // namespace zema
