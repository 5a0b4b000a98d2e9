// The files chosen in the session window's file dialogs, as library 99 and
// "~" paths find them afterwards: File ▸ Open, Save As and Copy on a real
// task, answered in the real file dialog, then commands typed as a user
// types them, checked by the workspaces read and the files written.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/file_selection.h"
#include "tests/windows/live_task_fixture.h"
#include "windows/shell_window.h"

namespace zema {
namespace file_selector_test {
namespace {

using testing_support::LiveTaskTest;

class FileSelectorTest : public LiveTaskTest {
 protected:
  FileSelectorTest() : LiveTaskTest("file selector test") { development_menus_ = true; }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(home_.isValid());
    for (const char* sub : {"apps", "out", "lib", "temp"}) ASSERT_TRUE(QDir(dir_.path()).mkdir(sub));
    temporary_directory_ = dir_.filePath("temp").toStdString();
    // "~" before any choice is no directory, not HOME: one of the test's own
    // HOME stays empty.
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    ::setenv("HOME", home_.path().toUtf8().constData(), 1);
    LiveTaskTest::SetUp();
    // As the program wires its session windows.
    LocalTask* t = task_.get();
    session_->submit_line = [t](const std::string& line) { return t->ExecuteInputLine(line); };
  }

  void TearDown() override {
    LiveTaskTest::TearDown();
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

  // The window hears of each input request, as in the program (a Save As's
  // flag ends there).
  void Connect(LocalTask::Front& front, bool start_up) override {
    if (!start_up)
      front.line_requested = [this] {
        if (session_) session_->InputRequested();
      };
  }

  std::string At(const char* relative) const { return dir_.filePath(relative).toStdString(); }
  bool Exists(const char* relative) const { return QFileInfo::exists(dir_.filePath(relative)); }

  // Triggers the menu item, chooses `relative` in the file dialog it opens
  // and answers the session output of the command the choice submitted.
  std::string Choose(QAction* item, const char* relative) {
    EXPECT_TRUE(Waiting());
    int dialogs = 0;
    set_run_modal_hook([&](QDialog* d) {
      auto* f = dynamic_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      ++dialogs;
      f->selectFile(dir_.filePath(relative));
      return int(QDialog::Accepted);
    });
    item->trigger();
    set_run_modal_hook(nullptr);
    EXPECT_EQ(dialogs, 1) << item->text().toStdString();
    QTest::qWait(10);
    EXPECT_TRUE(Waiting());
    std::string out;
    out.swap(text_);
    return out;
  }

  // Workspaces saved where the dialogs will find them, each with a
  // variable of its own.
  void SaveWorkspaces() {
    struct Ws {
      const char* assign;
      const char* file;
    } const workspaces[] = {
        {"X←42", "apps/pay.aws"}, {"Y←7", "apps/other.aws"}, {"W←9", "lib/src.aws"}, {"V←3", "lib/more.aws"}};
    for (const Ws& w : workspaces) {
      Run(")CLEAR");
      Run(w.assign);
      Run((")SAVE '" + At(w.file) + "'").c_str());
    }
    Run(")CLEAR");
  }

  QTemporaryDir dir_, home_;
  std::optional<std::string> old_home_;
};

TEST_F(FileSelectorTest, Library99AndTildeNameWhatTheDialogsChose) {
  SaveWorkspaces();
  ASSERT_TRUE(Exists("apps/pay.aws") && Exists("apps/other.aws") && Exists("lib/src.aws") && Exists("lib/more.aws"));

  // Nothing chosen yet: library 99 is no directory (the working directory), where there is no
  // "other".
  Run(")LOAD 99 other");
  EXPECT_EQ(Run("⎕NC 'Y'"), "0\n");

  // File ▸ Open chooses apps/pay.aws and loads it.
  Choose(session_->FileOpenItem, "apps/pay.aws");
  EXPECT_EQ(Run("X"), "42\n");
  EXPECT_EQ(file_selection(task_.get()).workspace_name, At("apps/pay.aws"));
  EXPECT_EQ(file_selection(task_.get()).name, "");

  // Library 99 ("~") is now that workspace's directory, but a name that
  // begins the chosen file's own name ("pa") is that file; a "~/" path
  // names the directory too.
  struct Load {
    const char* line;
    const char* check;
    const char* value;
  } const loads[] = {
      {")LOAD 99 other", "Y", "7\n"},
      {")LOAD 99 pa", "X", "42\n"},
      {")LOAD ~/other.aws", "Y", "7\n"},
      {")LOAD 99 PA", "⎕NC 'X'", "0\n"},  // the case counts
  };
  for (const Load& l : loads) {
    Run(")CLEAR");
    Run(l.line);
    EXPECT_EQ(Run(l.check), l.value) << l.line;
  }
  const std::string lib = Run(")LIB 99");
  EXPECT_NE(lib.find("other"), std::string::npos) << lib;
  EXPECT_NE(lib.find("pay"), std::string::npos) << lib;

  // File ▸ Save As into out/: library 99 is out/ from then on.
  Run("Z←5");
  Choose(session_->FileSaveAsItem, "out/new.aws");
  EXPECT_TRUE(Exists("out/new.aws"));
  EXPECT_EQ(file_selection(task_.get()).workspace_name, At("out/new.aws"));
  Run(")SAVE 99 second");
  EXPECT_TRUE(Exists("out/second.aws"));

  // File ▸ Copy from lib/: reading library 99 takes the copied file's
  // directory, writing it still the workspace's.
  const std::string copied = Choose(session_->FileCopyItem, "lib/src.aws");
  EXPECT_EQ(Run("W"), "9\n") << copied;
  EXPECT_EQ(file_selection(task_.get()).name, At("lib/src.aws"));
  const std::string more = Run(")COPY 99 more");
  EXPECT_EQ(Run("V"), "3\n") << more;
  Run(")SAVE 99 third");
  EXPECT_TRUE(Exists("out/third.aws"));
  EXPECT_FALSE(Exists("lib/third.aws"));
  EXPECT_TRUE(QDir(home_.path()).entryList(QDir::Files).isEmpty()) << "nothing went to the home directory";
}

}  // namespace
}  // namespace file_selector_test
}  // namespace zema
