// The file dialogs of the ⎕WI objects (OpenFile, SaveFile and ChooseDir
// shown, and the dialogs a Picture, a Movie, a RichEdit and an Image open
// for an empty file name) tried on a folder that tells whether a dialog
// opened a file and whether the GUI thread stood still: paths typed into
// the name field, completed and listed, open no file and never stop the
// window (tests/windows/file_dialog_reads.h).
#include <QFileDialog>

#include <functional>
#include <string>

#include "platform/message_box.h"
#include "tests/windows/file_dialog_reads.h"
#include "windows/shell_window.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace file_dialog_reads_test {
namespace {

class FileDialogReads : public ClassesTest {};

TEST_F(FileDialogReads, TypedPathsOpenNoFileAndNeverStopTheWindow) {
  testing_support::WatchedFolder folder;
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
  ASSERT_EQ(make("W", "P", "Picture", {text("where"), ints({10, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "M", "Movie", {text("where"), ints({60, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "r", "RichEdit", {text("where"), ints({110, 10, 80, 260})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_EQ(make("I", "", "Image"), 0);
  for (const char* cls : {"OpenFile", "SaveFile", "ChooseDir"}) ASSERT_EQ(make(cls, "", cls), 0);
  struct Case {
    const char* what;
    std::function<int()> open;
  } cases[] = {
      {"OpenFile", [&] { return get("OpenFile", "", "show"); }},
      {"SaveFile", [&] { return get("SaveFile", "", "show"); }},
      {"ChooseDir", [&] { return get("ChooseDir", "", "show"); }},
      {"Picture file", [&] { return set("W", "P", "file", text("")); }},
      {"Movie file", [&] { return set("W", "M", "file", text("")); }},
      {"RichEdit load", [&] { return set("W", "r", "load", text("")); }},
      {"RichEdit save", [&] { return set("W", "r", "save", text("")); }},
      {"Image load", [&] { return set("I", "", "load", text("")); }},
      {"Image save", [&] { return set("I", "", "save", text("")); }},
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
    EXPECT_EQ(c.open(), 0);
    set_run_modal_hook(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(wrong, "");
  }
}

}  // namespace
}  // namespace file_dialog_reads_test
}  // namespace zema::wi_test
