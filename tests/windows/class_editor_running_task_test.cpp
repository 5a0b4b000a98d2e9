// A class editor left open (not modal) while its task runs a program that
// reparents the class, makes and drops instances, waits (⎕DL) and reads ⍞
// answers: the mouse moves over the editor's summary and clicks its tree
// meanwhile. The editor reaches the workspace only while the task waits for
// input, and whatever it does there leaves the workspace whole for the line
// that goes on after the wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <string>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/editors/class_edit_window.h"
#include "windows/edit_window.h"
#include "windows/shell.h"
#include "live_task_fixture.h"

namespace zema {
namespace class_editor_running_task_test {
namespace {

using testing_support::D;

class ClassEditorRunningTask : public testing_support::LiveTaskTest {
 protected:
  ClassEditorRunningTask() : LiveTaskTest("class editor running task test", 4e6) { answer_ = MB_NO; }
  void SetUp() override {
    install_array_editor();
    install_class_dialogs();
    install_class_editor();
    LiveTaskTest::SetUp();
  }
  // The task's edit requests open editors in its shell, and its windows
  // hear when it waits for input and when it takes a line, as the
  // program's session tells them.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
    f.line_requested = [this] {
      if (shell_) shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
    };
    f.line_taken = [this] {
      if (shell_) shell_->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
    };
  }
  TAPLClassOrGeneralEditWin* Open(const char* name) {
    auto* w = new TAPLClassOrGeneralEditWin(session_);
    w->setWindowFlag(Qt::Window, true);
    if (w->OpenClassEditWindow(D(name), shell_.get()) != 0) {
      delete w;
      return nullptr;
    }
    w->resize(700, 400);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }
  // The mouse over the summary's text and the tree's rows, and a click on
  // a row: what a person does with the editor while the program runs.
  static void Handle(TAPLClassOrGeneralEditWin* w, int step) {
    QWidget* text = w->Contents;
    const QPoint over(20 + 37 * step % (text->width() - 40), 8 + 13 * step % (text->height() - 16));
    QTest::mouseMove(text, over);
    QTreeWidget* tree = w->TreeViewObjects;
    QTreeWidgetItem* row = tree->topLevelItemCount() ? tree->topLevelItem(step % tree->topLevelItemCount()) : nullptr;
    if (row) {
      const QPoint at = tree->visualItemRect(row).center();
      QTest::mouseMove(tree->viewport(), at);
      if (step % 3 == 0) QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    QCoreApplication::processEvents();
  }
};

TEST_F(ClassEditorRunningTask, ReparentedWhileTheMouseMovesOverItsSummary) {
  for (const char* line : {"∇Base {", "p←1", "q←'text'", "∇Z←Twice X", "Z←2×X", "∇", "∇Z←Name", "Z←'base'", "∇",
                           "}", "∇Derived:Base {", "r←5", "}", "OB←⎕NEW 'Base'", "M←3 4⍴⍳12"})
    Run(line);
  Run("∇RUN N;I;O");
  Run(":For I :In ⍳N");
  Run("O←⎕NEW 'Base' ⋄ ⎕DL 0.05 ⋄ ⍞←'cls: ' ⋄ A←⍞ ⋄ ⎕EX 'O' ⋄ G←⍳200+I");
  Run(":EndFor");
  Run("'done'");
  Run("∇");
  TAPLClassOrGeneralEditWin* w = Open("Derived");
  ASSERT_NE(w, nullptr) << LastBox();
  Run("'Derived' ⎕REPARENT ''");
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("RUN 12")));
  int answered = 0, step = 0;
  while (answered < 12) {
    Handle(w, step++);
    // Each ⍞ wait: the editor is handled while the task waits, then the
    // answer goes to it.
    if (task_->IsAwaitingInput() && text_.find("cls: ") != std::string::npos) {
      for (int i = 0; i < 4; ++i) Handle(w, step++);
      // The summary laid out again, as after a refresh.
      w->summary_shown = false;
      if (w->TreeViewObjects->topLevelItemCount()) w->TreeViewObjects->setCurrentItem(w->TreeViewObjects->topLevelItem(0));
      shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
      text_.clear();
      ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("answer")));
      ++answered;
    }
    if (step > 20000) break;
    QTest::qWait(1);
  }
  EXPECT_EQ(answered, 12);
  ASSERT_TRUE(Waiting());
  EXPECT_NE(text_.find("done"), std::string::npos) << text_;
  const std::string checked = Run("'R:',(A≡'answer'),(⍴G),(⍴⎕CLASSES),(OB.p),(M≡3 4⍴⍳12),0<⎕WA");
  EXPECT_NE(checked.find("R: 1 212 2 1 1 1"), std::string::npos) << checked;
  EXPECT_EQ(checked.find("SYSTEM ERROR"), std::string::npos) << checked;
  delete w;
}

}  // namespace
}  // namespace class_editor_running_task_test
}  // namespace zema
