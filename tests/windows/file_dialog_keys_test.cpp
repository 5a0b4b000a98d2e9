// File names typed in the file dialogs of both programs' windows (the
// packaged session's Save window contents, the editor's Save as Text File;
// the ⎕WI dialogs, an open dialog among them, are in
// tests/wi/dialogs_test.cpp),
// with the APL keyboard on under both maps: the name typed on the keys is
// the file the command writes or reads. The keys reach the dialog as the X platform
// delivers them (key code, keysym, modifier state) through the program's
// own key filter; the session window and the editor around the dialog
// still type APL.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <tuple>

#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/keymaps.h"
#include "tests/windows/live_task_fixture.h"
#include "tests/windows/x_keys.h"
#include "windows/edit_window.h"
#include "windows/key_filter.h"
#include "windows/session_window.h"
#include "windows/shell_window.h"

namespace zema {
namespace file_dialog_keys_test {
namespace {

using testing_support::D;
using testing_support::type_x_keys;

// The program (true: the earlier ZEMASupport) and the unified_keyboard
// setting.
using Params = std::tuple<bool, bool>;

class FileDialogKeys : public testing_support::LiveTaskTest, public ::testing::WithParamInterface<Params> {
 protected:
  FileDialogKeys() : LiveTaskTest("file dialog test") {}
  void SetUp() override {
    install_build_profile(std::get<0>(GetParam()) ? earlier_build_profile() : full_build_profile());
    LiveTaskTest::SetUp();
    std::string error;
    settings_->set_resource(std::get<1>(GetParam()) ? "*unified_keyboard: True" : "*unified_keyboard: False",
                            &error);
    load_keymaps("en_US.UTF-8", "", "", nullptr);
    install_apl_key_filter();
  }
  void TearDown() override {
    LiveTaskTest::TearDown();
    install_build_profile(full_build_profile());
  }

  // Answers the next file dialog as a person does: the name field's text
  // selected and `name` typed over it, then the dialog's OK button (Save,
  // Open) clicked. The dialog starts in the test's folder.
  void TypeInNextFileDialog(const std::string& name) {
    set_run_modal_hook([this, name](QDialog* d) {
      auto* f = dynamic_cast<QFileDialog*>(d);
      if (!f) return 0;
      ++dialogs_;
      f->setDirectory(dir_.path());
      auto* edit = f->findChild<QLineEdit*>("fileNameEdit");
      auto* buttons = f->findChild<QDialogButtonBox*>("buttonBox");
      if (!edit || !buttons) return 0;
      edit->setFocus();
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      type_x_keys(edit, name);
      typed_ = edit->text().toStdString();
      // A name other than the one typed is not offered to the dialog,
      // whose own question about a missing file would wait for a person.
      if (typed_ != name) return 0;
      // The completion list the name may have opened closes, as a click
      // beside it would close it (and be taken by it).
      if (QCompleter* completer = edit->completer(); completer && completer->popup()) completer->popup()->hide();
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) QTest::mouseClick(b, Qt::LeftButton);
      return f->result();
    });
  }
  std::string Path(const char* relative) const { return dir_.filePath(relative).toStdString(); }
  static bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

  QTemporaryDir dir_;
  int dialogs_ = 0;
  std::string typed_;
};

TEST_P(FileDialogKeys, TheNameTypedIsTheFileTheCommandWrites) {
  // The session window still types through the APL map.
  session_->Contents->setFocus();
  type_x_keys(session_->Contents, "a");
  const bool unified = std::get<1>(GetParam());
  EXPECT_EQ(session_->Contents->Text().back(), static_cast<char>(fontout(unified ? 0xE1 : 0x61)));

  struct Command {
    const char* what;
    std::function<void()> run;
    const char* typed;   // the keys
    const char* lands;   // the file written, under the test's folder
  };
  TAPLEditWin* editor = nullptr;
  const Command commands[] = {
      {"session Save window contents", [&] { session_->PackageFileSaveItem->trigger(); }, "with_ext.txt",
       "with_ext.txt"},
      {"editor Save as Text File",
       [&] {
         editor = new TAPLEditWin(session_);
         ASSERT_EQ(editor->OpenEditWindow(D("FUN"), 0, shell_.get()), 0);
         editor->show();
         editor->SaveTextFileItem->trigger();
       },
       "fun_text.txt", "fun_text.txt"},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.what);
    dialogs_ = 0;
    TypeInNextFileDialog(c.typed);
    c.run();
    ASSERT_TRUE(Waiting());
    EXPECT_EQ(dialogs_, 1);
    EXPECT_EQ(typed_, c.typed);
    EXPECT_TRUE(Exists(Path(c.lands))) << Path(c.lands);
  }
  ASSERT_NE(editor, nullptr);
  // The editor types APL as the session does.
  editor->Contents->setFocus();
  const std::string before = editor->Contents->Text();
  type_x_keys(editor->Contents, "a");
  EXPECT_EQ(editor->Contents->Text().size(), before.size() + 1);
  EXPECT_NE(editor->Contents->Text().find(static_cast<char>(fontout(unified ? 0xE1 : 0x61))), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothProgramsBothMaps, FileDialogKeys,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Params>& p) {
                           return std::string(std::get<0>(p.param) ? "ZEMASupport" : "ZEMASupport4") +
                                  (std::get<1>(p.param) ? "_unified" : "_standard");
                         });

}  // namespace
}  // namespace file_dialog_keys_test
}  // namespace zema
