// The file dialogs of the session manager's windows (the session's open
// and save dialog, which the chart window's Save As uses too, the text
// editor's and the array editor's Insert text file and Save as text file)
// tried on a folder that tells whether a dialog opened a file and whether
// the GUI thread stood still: paths typed into the name field, completed
// and listed, open no file and never stop the window (file_dialog_reads.h).
// The ⎕WI dialogs are tried in tests/wi/file_dialog_reads_test.cpp.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "program/window_binding.h"
#include "tests/windows/file_dialog_reads.h"
#include "tests/windows/live_task_fixture.h"
#include "windows/edit_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/session_window.h"
#include "windows/shell_window.h"

namespace zema {
namespace file_dialog_reads_test {
namespace {

using testing_support::D;

class FileDialogReads : public testing_support::LiveTaskTest {
 protected:
  FileDialogReads() : LiveTaskTest("file dialog reads test") {}
  void SetUp() override {
    install_array_editor();
    LiveTaskTest::SetUp();
  }
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
  }
};

TEST_F(FileDialogReads, TypedPathsOpenNoFileAndNeverStopTheWindow) {
  testing_support::WatchedFolder folder;
  Run("M←2 3⍴⍳6");
  auto* text_editor = new TAPLEditWin(session_);
  text_editor->show();
  auto* grid_editor = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D("M"), 1));
  ASSERT_NE(grid_editor, nullptr);
  ASSERT_TRUE(grid_editor->grid_mode);
  struct Case {
    const char* what;
    std::function<void()> open;
  } cases[] = {
      {"session open", [] {
         TAPLSessionWin::FileDialogRequest r;
         r.title = "Open";
         r.filter = "Any file (*)|*";
         TAPLSessionWin::RunFileDialog(r);
       }},
      {"session save", [] {
         TAPLSessionWin::FileDialogRequest r;
         r.save = true;
         r.title = "Save As";
         r.filter = "Any file (*)|*";
         TAPLSessionWin::RunFileDialog(r);
       }},
      {"text editor, Insert text file", [&] { text_editor->InserttextfileItemClick(); }},
      {"text editor, Save as text file", [&] { text_editor->SaveTextFileItemClick(); }},
      {"array editor, Insert text file", [&] { grid_editor->InserttextfileItemClick(); }},
      {"array editor, Save as text file", [&] { grid_editor->SaveTextFileItemClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int shown = 0;
    std::string wrong;
    set_run_modal_hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      ++shown;
      wrong = folder.TryDialog(f);
      return int(QDialog::Rejected);
    });
    c.open();
    set_run_modal_hook(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(wrong, "");
  }
  grid_editor->close();
  text_editor->close();
  delete text_editor;
}

// Save as file, on a text and on an array shown in its grid: the save
// dialog is titled "Save" and asks before it replaces a file.
TEST_F(FileDialogReads, SaveAsFileDialogsAreTitledSaveAndAskBeforeReplacing) {
  Run("VT←2 3⍴'ABCDEF'");
  Run("M←2 3⍴⍳6");
  auto* text = new TAPLEditWin(session_);
  ASSERT_EQ(text->OpenEditWindow(D("VT"), 1, shell_.get()), 0);
  text->show();
  auto* grid = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D("M"), 1));
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(grid->grid_mode);
  std::vector<std::string> titles;
  bool confirms = true;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* f = qobject_cast<QFileDialog*>(d)) {
      titles.push_back(f->windowTitle().toStdString());
      confirms = confirms && !f->testOption(QFileDialog::DontConfirmOverwrite);
    }
    return int(QDialog::Rejected);
  });
  text->SaveTextFileItemClick();
  grid->SaveTextFileItemClick();
  set_run_modal_hook(nullptr);
  EXPECT_EQ(titles, (std::vector<std::string>{"Save", "Save"}));
  EXPECT_TRUE(confirms);
  grid->close();
  text->close();
  delete text;
}

}  // namespace
}  // namespace file_dialog_reads_test
}  // namespace zema
