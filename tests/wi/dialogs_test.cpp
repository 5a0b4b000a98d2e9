// The standard dialogs answered through the hooks: the message box's flags
// and answers, the file dialogs' options, names and filters, the folder
// dialog, and the colour and font dialogs' starting values and results.
#include <QAbstractButton>
#include <QCheckBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "tests/windows/x_keys.h"
#include "wi/qwi_dialogs.h"
#include "windows/key_filter.h"
#include "windows/shell_window.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace dialogs_test {
namespace {

// Clears the hooks when the test ends, however it ends.
struct ModalHook {
  // Installs `hook` as the run-modal hook for this object's lifetime. The destructor resets it to
  // null, so a test that leaves early on a failed ASSERT still clears it, and the next test's
  // dialogs are never answered by a lambda whose captured locals are gone.
  explicit ModalHook(std::function<int(QDialog*)> hook) { set_run_modal_hook(std::move(hook)); }
  ~ModalHook() { set_run_modal_hook(nullptr); }
};
// Same pattern for the message-box hook: it is installed on construction and reset to null on
// destruction, so each test's lambda and the references it captures never outlive the test's
// scope.
struct BoxHook {
  explicit BoxHook(std::function<int(const MessageBoxRequest&)> hook) { set_message_box_hook(std::move(hook)); }
  ~BoxHook() { set_message_box_hook(nullptr); }
};

// Fixture over ClassesTest. It adds readers for a top-level object's first integer or its text,
// plus a temporary folder whose files and subfolders give the file dialogs real paths to choose.
class DialogsTest : public ClassesTest {
 protected:
  // Reads `property` of the top-level object itself (empty path). An empty reply gives -999, so a
  // missing number fails the comparison instead of reaching front() on an empty vector.
  std::int32_t int_of(const std::string& top, const char* property) {
    EXPECT_EQ(get(top, "", property), 0);
    const std::vector<std::int32_t> v = reply().ints();
    return v.empty() ? -999 : v.front();
  }
  // Text counterpart of int_of, used for captions, file names and folders.
  std::string text_of(const std::string& top, const char* property) {
    EXPECT_EQ(get(top, "", property), 0);
    return reply().text();
  }
  // A file of the test's folder, created empty; its path.
  std::string touch(const std::string& name) {
    // The file is opened for writing only to create it. QFile closes it when `f` goes out of
    // scope, leaving an empty file whose full path is returned for the dialogs to select.
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path.toStdString();
  }
  // The temporary folder's path with no trailing slash. Tests append '/' where a file property
  // must name a starting folder.
  std::string folder() const { return dir.path().toStdString(); }
  // QTemporaryDir removes the folder and its contents when the fixture is destroyed, so every test
  // starts from an empty folder.
  QTemporaryDir dir;
};

// ---- MsgBox ----

TEST_F(DialogsTest, ANewMessageBoxShowsOkAloneAndAnswersOne) {
  // Every request the box is asked to show is copied here, so the test can check how many were
  // shown and what each carried.
  std::vector<MessageBoxRequest> seen;
  BoxHook hook([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return int(MB_OK);
  });
  // Made with no properties: style 0, icon -1 and default 1 are the values read back below.
  ASSERT_EQ(make("M", "", "MsgBox"), 0);
  EXPECT_EQ(int_of("M", "style"), 0);
  EXPECT_EQ(int_of("M", "icon"), -1);
  EXPECT_EQ(int_of("M", "default"), 1);
  // Reading `show` puts the box up through the hook and answers with the button pressed. Exactly
  // one request with empty texts and no flags must have reached the hook.
  EXPECT_EQ(int_of("M", "show"), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, "");
  EXPECT_EQ(seen[0].caption, "");
  EXPECT_EQ(seen[0].flags, 0u);
}

TEST_F(DialogsTest, MessageBoxNumbersBecomeTheFlagsShown) {
  struct Case {
    int style, icon, deflt;
    unsigned flags;
  };
  // Each row holds a style, an icon, a default button and the flags the hook must receive. Style
  // gives the low bits (style 2 gives 5). Icon gives the next group (icon 0 gives 16, icon 1 gives
  // 48). The default button gives the high group (2 gives 256, 4 gives 768). The first row keeps
  // every default and gives 0.
  const Case cases[] = {{0, -1, 1, 0},         {1, 0, 2, 1 | 16 | 256}, {2, 1, 1, 5 | 48},
                        {3, 2, 2, 4 | 64 | 256}, {4, 3, 3, 3 | 32 | 512}, {5, -1, 4, 2 | 768}};
  // Starts at 99, a value no row expects, so a `show` that skipped the hook still fails.
  unsigned flags = 99;
  BoxHook hook([&](const MessageBoxRequest& r) {
    flags = r.flags;
    return int(MB_OK);
  });
  ASSERT_EQ(make("M", "", "MsgBox"), 0);
  // All three properties are rewritten on one object, so each row also checks that earlier rows
  // leave nothing behind in the flags.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ASSERT_EQ(set("M", "", "style", int_scalar(c.style)), 0);
    ASSERT_EQ(set("M", "", "icon", int_scalar(c.icon)), 0);
    ASSERT_EQ(set("M", "", "default", int_scalar(c.deflt)), 0);
    EXPECT_EQ(int_of("M", "style"), c.style);
    EXPECT_EQ(int_of("M", "icon"), c.icon);
    EXPECT_EQ(int_of("M", "default"), c.deflt);
    EXPECT_EQ(int_of("M", "show"), 1);
    EXPECT_EQ(flags, c.flags);
  }
}

TEST_F(DialogsTest, MessageBoxRefusesNumbersOutsideItsTablesAndKeepsItsFields) {
  // Starts from style 2 and icon 1 so the refusals below can be seen to keep values other than the
  // defaults.
  ASSERT_EQ(make("M", "", "MsgBox", {text("style"), int_scalar(2), text("icon"), int_scalar(1)}), 0);
  // Icon 4 lies past the last icon used above (3), default 0 and 5 lie outside 1 to 4, and style 6
  // lies past 5. Each write is refused with 12.
  EXPECT_EQ(set("M", "", "icon", int_scalar(4)), 12);
  EXPECT_EQ(set("M", "", "default", int_scalar(0)), 12);
  EXPECT_EQ(set("M", "", "default", int_scalar(5)), 12);
  EXPECT_EQ(set("M", "", "style", int_scalar(6)), 12);
  EXPECT_EQ(int_of("M", "style"), 2);
  EXPECT_EQ(int_of("M", "icon"), 1);
  EXPECT_EQ(int_of("M", "default"), 1);
}

TEST_F(DialogsTest, TheButtonPressedIsTheAnswerAndTheTextsReachTheBox) {
  MessageBoxRequest seen;
  BoxHook hook([&](const MessageBoxRequest& r) {
    seen = r;
    return int(MB_NO);
  });
  // Style 4 with the caption and text given at creation rather than written later.
  ASSERT_EQ(make("M", "", "MsgBox", {text("style"), int_scalar(4), text("caption"), text("Save"),
                                     text("text"), text("Save the changes?")}),
            0);
  // The hook answers No and `show` reports 7. The caption and text arrive in the request as
  // written, and the caption reads back unchanged.
  EXPECT_EQ(int_of("M", "show"), 7);
  EXPECT_EQ(seen.caption, "Save");
  EXPECT_EQ(seen.text, "Save the changes?");
  EXPECT_EQ(text_of("M", "caption"), "Save");
}

// ---- OpenFile and SaveFile ----

TEST_F(DialogsTest, OpenFileStyleSetsTheDialogsOptions) {
  ASSERT_EQ(make("O", "", "OpenFile"), 0);
  EXPECT_EQ(int_of("O", "style"), 0);
  // 33 holds bits 1 and 32. The hook checks the several-existing-files mode that bit 1 gives, and
  // that no read-only box appears without bit 4.
  ASSERT_EQ(set("O", "", "style", int_scalar(33)), 0);
  EXPECT_EQ(int_of("O", "style"), 33);
  bool asked = false;
  {
    // Inspects the dialog built for `show` without running it. It must be Qt's own dialog rather
    // than the platform's, resizable (a size grip, with minimum and maximum sizes that differ),
    // have no read-only box, and open several existing files. Rejected makes `show` give 0.
    ModalHook hook([&](QDialog* d) {
      auto* f = dynamic_cast<TFileDialog*>(d);
      EXPECT_NE(f, nullptr);
      if (!f) return int(QDialog::Rejected);
      asked = true;
      EXPECT_TRUE(f->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_TRUE(f->isSizeGripEnabled());
      EXPECT_NE(f->minimumSize(), f->maximumSize());
      EXPECT_EQ(f->read_only_box(), nullptr);
      EXPECT_EQ(f->findChild<QCheckBox*>("readOnly"), nullptr);
      EXPECT_EQ(f->fileMode(), QFileDialog::ExistingFiles);  // 1: several files
      EXPECT_EQ(f->acceptMode(), QFileDialog::AcceptOpen);
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(int_of("O", "show"), 0);
  }
  // Without this flag, a hook that never ran would pass every check inside it.
  EXPECT_TRUE(asked);

  // Bits 4 and 8: the read-only box, shown checked; unchecked by the user,
  // bit 8 goes.
  ASSERT_EQ(set("O", "", "style", int_scalar(4 + 8)), 0);
  // The file exists, so the open dialog accepts the selection.
  const std::string chosen = touch("a.txt");
  {
    // Returns Rejected when the read-only box is missing, so the checks after the dialog fail
    // instead of using a null pointer. Otherwise it unchecks the box, selects the file and
    // accepts, returning result() as a run dialog would.
    ModalHook hook([&](QDialog* d) {
      auto* f = dynamic_cast<TFileDialog*>(d);
      if (!f || !f->read_only_box()) return int(QDialog::Rejected);
      EXPECT_TRUE(f->read_only_box()->isChecked());
      f->read_only_box()->setChecked(false);
      f->selectFile(QString::fromStdString(chosen));
      d->accept();
      return f->result();
    });
    EXPECT_EQ(int_of("O", "show"), 1);
  }
  // Only bit 8 is cleared by the unchecked box while bit 4 stays, so 12 becomes 4.
  EXPECT_EQ(int_of("O", "style"), 4);
  EXPECT_EQ(text_of("O", "file"), chosen);
}

TEST_F(DialogsTest, SaveFileStyleTwoFixesTheSizeAndDropsTheOverwritePrompt) {
  // The file exists before the dialog opens, so choosing it as the save name raises the overwrite
  // question.
  const std::string existing = touch("exists.txt");
  ASSERT_EQ(make("S", "", "SaveFile", {text("style"), int_scalar(4)}), 0);
  EXPECT_EQ(int_of("S", "style"), 4);
  int questions = 0;
  // Answers every overwrite question No and counts the questions.
  BoxHook box([&](const MessageBoxRequest& r) {
    ++questions;
    EXPECT_EQ(r.flags & 7, 4u);  // Yes, No
    return int(MB_NO);
  });
  // Shared by both runs below. Under style 4 the accept raises one question, and result() then
  // gives 0. Under style 2 no question is asked and it gives 1.
  const auto choose_existing = [&](QDialog* d) {
    auto* f = qobject_cast<QFileDialog*>(d);
    if (!f) return int(QDialog::Rejected);
    f->selectFile(QString::fromStdString(existing));
    d->accept();  // refused while the question is answered No
    return f->result();
  };
  {
    ModalHook hook(choose_existing);
    EXPECT_EQ(int_of("S", "show"), 0);
  }
  EXPECT_EQ(questions, 1);

  // Style 2 replaces 4 entirely: the prompt goes and the size is fixed.
  ASSERT_EQ(set("S", "", "style", int_scalar(2)), 0);
  EXPECT_EQ(int_of("S", "style"), 2);
  bool fixed = false;
  {
    ModalHook hook([&](QDialog* d) {
      // Taken before choose_existing accepts, while the dialog is as `show` built it. Equal
      // minimum and maximum sizes with no grip mean a fixed size.
      fixed = d->minimumSize() == d->maximumSize() && !d->isSizeGripEnabled();
      return choose_existing(d);
    });
    EXPECT_EQ(int_of("S", "show"), 1);
  }
  EXPECT_TRUE(fixed);
  // Still 1, since the second run asked nothing.
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(text_of("S", "file"), existing);
}

TEST_F(DialogsTest, AFileNameEndingInASlashIsTheStartingFolder) {
  // Created with a proposed name so the next write can be seen to replace it.
  ASSERT_EQ(make("O", "", "OpenFile", {text("file"), text("proposed.txt")}), 0);
  // A value ending in '/' is taken as the starting folder. It clears the file name, which then
  // reads back empty.
  ASSERT_EQ(set("O", "", "file", text(folder() + "/")), 0);
  EXPECT_EQ(text_of("O", "file"), "");
  // A plain name written after that is kept as the name while the folder stays. The hook below
  // shows the dialog opening in the temporary folder with notes.txt in its name field.
  ASSERT_EQ(set("O", "", "file", text("notes.txt")), 0);
  EXPECT_EQ(text_of("O", "file"), "notes.txt");
  QString start, typed;
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      start = f->directory().absolutePath();
      if (auto* edit = f->findChild<QLineEdit*>("fileNameEdit")) typed = edit->text();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(int_of("O", "show"), 0);
  }
  EXPECT_EQ(start, QDir(dir.path()).absolutePath());
  EXPECT_EQ(typed, "notes.txt");
  EXPECT_EQ(text_of("O", "file"), "notes.txt");
}

TEST_F(DialogsTest, SeveralFilesChosenAreANestedVector) {
  // Style 1 chooses several files, so `file` reads back as a vector of texts.
  ASSERT_EQ(make("O", "", "OpenFile", {text("style"), int_scalar(1)}), 0);
  {
    ModalHook hook([](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_EQ(int_of("O", "show"), 0);
  }
  ASSERT_EQ(get("O", "", "file"), 0);
  // Cancelled with nothing chosen, `file` reads as an empty vector of shape 0, not as an empty
  // text.
  EXPECT_EQ(reply().shape(), std::vector<std::uint32_t>{0});

  std::vector<std::string> paths;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) paths.push_back(touch(n));
  ASSERT_EQ(set("O", "", "file", text(folder() + "/")), 0);
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      auto* edit = f ? f->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (!edit) return int(QDialog::Rejected);
      EXPECT_EQ(f->fileMode(), QFileDialog::ExistingFiles);
      // Quoted names in the name field make Qt's dialog choose several files at once. They resolve
      // against the folder written above.
      edit->setText("\"a.txt\" \"b.txt\" \"c.txt\"");
      d->accept();
      return f->result();
    });
    EXPECT_EQ(int_of("O", "show"), 1);
  }
  ASSERT_EQ(get("O", "", "file"), 0);
  // Type 15 is the nested result. Its items are the full paths in the order typed.
  ASSERT_EQ(reply().type(), 15);
  EXPECT_EQ(reply().texts(), paths);
  // Too small a result area: WS FULL.
  EXPECT_EQ(get("O", "", "file", 40), 4);
}

TEST_F(DialogsTest, AMissingFileIsRefusedWithAMessageAndNothingWaits) {
  // A caption is given so the message about the missing file can be seen to carry it.
  ASSERT_EQ(make("O", "", "OpenFile", {text("style"), int_scalar(32), text("caption"), text("Pick")}), 0);
  std::vector<MessageBoxRequest> told;
  BoxHook box([&](const MessageBoxRequest& r) {
    told.push_back(r);
    return int(MB_OK);
  });
  {
    // Selects a file that was never created and accepts. The refusal goes once through the
    // message-box hook, `show` gives 0 and no file name is kept.
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      f->selectFile(dir.filePath("none.txt"));
      d->accept();
      return f->result();
    });
    EXPECT_EQ(int_of("O", "show"), 0);
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].caption, "Pick");
  EXPECT_EQ(text_of("O", "file"), "");
}

TEST_F(DialogsTest, FiltersBecomeQtNameFiltersAndTheIndexFollowsTheChoice) {
  // The filter alternates descriptions and patterns separated by '|'. Each pair becomes
  // "description (patterns)" with ';' turned into spaces: "Image files|*.bmp;*.jpeg;*.png" gives
  // "Image files (*.bmp *.jpeg *.png)".
  EXPECT_EQ(qwi_name_filters("Image files|*.bmp;*.jpeg;*.png|All files|*"),
            (QStringList{"Image files (*.bmp *.jpeg *.png)", "All files (*)"}));
  EXPECT_EQ(qwi_name_filters(""), QStringList{});
  // A description with no patterns after it gets '*', and an empty description takes its patterns
  // as its text.
  EXPECT_EQ(qwi_name_filters("Text|*.txt|Lonely"), (QStringList{"Text (*.txt)", "Lonely (*)"}));
  EXPECT_EQ(qwi_name_filters("|*.apl"), QStringList{"*.apl (*.apl)"});

  // filterindex counts from 1, so 2 opens the dialog on All files.
  ASSERT_EQ(make("O", "", "OpenFile",
                 {text("filter"), text("Text|*.txt|All files|*"), text("filterindex"), int_scalar(2)}),
            0);
  QStringList filters;
  QString selected;
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      filters = f->nameFilters();
      selected = f->selectedNameFilter();
      // Switches to the first filter before accepting, so filterindex then reads 1.
      f->selectNameFilter(filters.value(0));
      f->selectFile(QString::fromStdString(touch("x.txt")));
      d->accept();
      return f->result();
    });
    EXPECT_EQ(int_of("O", "show"), 1);
  }
  EXPECT_EQ(filters, (QStringList{"Text (*.txt)", "All files (*)"}));
  EXPECT_EQ(selected, "All files");  // as the list shows it
  EXPECT_EQ(int_of("O", "filterindex"), 1);
}

// The list of file types shows each filter's description as written, its
// patterns once or, when the description does not show them, not at all.
TEST_F(DialogsTest, TheFileTypeListShowsTheDescriptions) {
  // A description that already holds its patterns is shown once, not doubled. One without them is
  // shown bare, and an empty one shows the pattern.
  const struct {
    const char* filter;
    QStringList shown;
  } cases[] = {
      {"Textdateien (*.txt)|*.txt|Alle Dateien|*", {"Textdateien (*.txt)", "Alle Dateien"}},
      {"Image files|*.bmp;*.png", {"Image files"}},
      {"|*.apl", {"*.apl"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(make("O", "", "OpenFile", {text("filter"), text(c.filter)}), 0);
    QStringList shown;
    {
      ModalHook hook([&](QDialog* d) {
        if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
          for (int i = 0; i < combo->count(); ++i) shown.push_back(combo->itemText(i));
        return int(QDialog::Rejected);
      });
      EXPECT_EQ(int_of("O", "show"), 0);
    }
    // Both lists are joined into one string, so a mismatch prints whole, tagged with the filter
    // that produced it.
    EXPECT_EQ(shown.join(QLatin1Char(0x7C)).toStdString(), c.shown.join(QLatin1Char(0x7C)).toStdString()) << c.filter;
    // Deleting O lets the next case make a fresh object of the same name.
    ASSERT_EQ(get("O", "", "Delete"), 0);
  }
}

// A name typed on the keys, with the APL keyboard on under either map and
// in either program, is the file or folder the dialog gives: the keyboard
// map is for the text of APL windows, not for the dialogs' names.
TEST_F(DialogsTest, NamesTypedOnTheKeysAreTakenAsTyped) {
  // A folder and a file for the dialogs to find by the names typed.
  ASSERT_TRUE(QDir(dir.path()).mkpath("sub_dir"));
  touch("with_ext.txt");
  // The APL key filter stays on for the whole test, so each key typed passes through it before
  // reaching the name field.
  install_apl_key_filter();
  struct Case {
    const char* cls;
    const char* typed;
    const char* property;
    const char* chosen;  // under the test's folder
  } cases[] = {{"SaveFile", "new_file.txt", "file", "new_file.txt"},
               {"OpenFile", "with_ext.txt", "file", "with_ext.txt"},
               {"ChooseDir", "sub_dir", "directory", "sub_dir"}};
  // Every case runs under both build profiles and both keyboard maps, four combinations in all.
  for (const bool earlier : {false, true}) {
    install_build_profile(earlier ? earlier_build_profile() : full_build_profile());
    for (const char* map : {"*unified_keyboard: False", "*unified_keyboard: True"}) {
      // The settings live for one map's iteration. They are made live, then cleared from the live
      // settings before `settings` goes out of scope.
      Settings settings;
      std::string error;
      settings.set_resource(map, &error);
      set_live_settings(&settings);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(earlier ? "ZEMASupport " : "ZEMASupport4 ") + map + " " + c.cls);
        ASSERT_EQ(make("D", "", c.cls), 0);
        // The file dialogs take the folder with a trailing '/' as their starting folder; ChooseDir
        // takes it bare in `directory`.
        ASSERT_EQ(set("D", "", c.property, text(folder() + (std::string(c.cls) == "ChooseDir" ? "" : "/"))), 0);
        QString typed;
        {
          ModalHook hook([&](QDialog* d) {
            auto* f = qobject_cast<QFileDialog*>(d);
            auto* edit = f ? f->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            auto* buttons = f ? f->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
            if (!edit || !buttons) return int(QDialog::Rejected);
            // The folder is set again inside the dialog so the typed names resolve against it.
            f->setDirectory(dir.path());
            edit->setFocus();
            // Ctrl+A selects whatever the field held, so the typed name replaces it.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            testing_support::type_x_keys(edit, c.typed);
            typed = edit->text();
            // The completion list the name may have opened closes, as a
            // click beside it would close it (and be taken by it).
            if (QCompleter* completer = edit->completer(); completer && completer->popup()) completer->popup()->hide();
            // Confirming by clicking the accept button, not by calling accept(), takes the user's
            // path, so the dialog's own handling of the typed name runs.
            for (QAbstractButton* b : buttons->buttons())
              if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) QTest::mouseClick(b, Qt::LeftButton);
            return f->result();
          });
          // `show` giving 1 and the property holding the full path under the temporary folder show
          // that the name went through unmapped.
          EXPECT_EQ(int_of("D", "show"), 1);
        }
        EXPECT_EQ(typed.toStdString(), c.typed);
        EXPECT_EQ(text_of("D", c.property), dir.filePath(c.chosen).toStdString());
        ASSERT_EQ(get("D", "", "Delete"), 0);
      }
      set_live_settings(nullptr);
    }
  }
  // Restores the full profile so later tests do not run under the earlier one.
  install_build_profile(full_build_profile());
}

// ---- ChooseDir ----

TEST_F(DialogsTest, ChooseDirShowsHiddenFoldersNotAndKeepsItsFolderWhenCancelled) {
  ASSERT_EQ(make("D", "", "ChooseDir", {text("directory"), text(folder())}), 0);
  QString title;
  bool hidden_shown = true;
  // Starts as AnyFile so the check below proves the hook read the dialog's mode.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      title = f->windowTitle();
      // Qt's filter flags tell whether hidden entries are listed.
      hidden_shown = f->filter().testFlag(QDir::Hidden);
      mode = f->fileMode();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(int_of("D", "show"), 0);
  }
  // With no caption written, the title is the dialog's default.
  EXPECT_EQ(title, "Select Directory");
  EXPECT_FALSE(hidden_shown);
  EXPECT_EQ(mode, QFileDialog::Directory);
  // Cancelled, the folder written at creation is kept.
  EXPECT_EQ(text_of("D", "directory"), folder());

  ASSERT_TRUE(QDir(dir.path()).mkdir("inner"));
  ASSERT_EQ(set("D", "", "caption", text("Where")), 0);
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      title = f->windowTitle();
      // Changing the directory and returning Accepted, without calling accept(), is enough for
      // `show` to keep the folder the dialog is on.
      f->setDirectory(dir.filePath("inner"));
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(int_of("D", "show"), 1);
  }
  EXPECT_EQ(title, "Where");
  EXPECT_EQ(text_of("D", "directory"), dir.filePath("inner").toStdString());
  // A 259-character write is refused with 20 and leaves the chosen folder as it was.
  EXPECT_EQ(set("D", "", "directory", text(std::string(259, 'x'))), 20);
  EXPECT_EQ(text_of("D", "directory"), dir.filePath("inner").toStdString());
}

// A folder chosen is kept when it is shorter than 260 characters, one of
// 259 too, though a write of `directory` takes at most 258.
TEST_F(DialogsTest, AFolderChosenIsKeptWhenShorterThan260Characters) {
  // The temporary folder plus '/'. It is kept under 200 characters so both names below can be
  // built.
  const std::string base = folder() + "/";
  ASSERT_LT(base.size(), 200u);
  // Full paths of exactly 259 and 260 characters. A 20-character base, for example, gets 239 'a's
  // and 240 'b's.
  const std::string longest = base + std::string(259 - base.size(), 'a');
  const std::string too_long = base + std::string(260 - base.size(), 'b');
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(longest)));
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(too_long)));
  ASSERT_EQ(make("D", "", "ChooseDir", {text("directory"), text(folder())}), 0);
  // The 260-character folder comes first and is refused with `show` 0. The 259-character one comes
  // second and is kept.
  for (const std::string& chosen : {too_long, longest}) {
    SCOPED_TRACE(chosen.size());
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      f->setDirectory(QString::fromStdString(chosen));
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(int_of("D", "show"), chosen == longest ? 1 : 0);
  }
  EXPECT_EQ(text_of("D", "directory"), longest);
  // The kept 259-character folder cannot be written back: the write gives 20 and the value stays.
  EXPECT_EQ(set("D", "", "directory", text(longest)), 20);
  EXPECT_EQ(text_of("D", "directory"), longest);
}

// ---- ChooseColour and ChooseFont ----

TEST_F(DialogsTest, CustomColoursAreSixteenSlots) {
  ASSERT_EQ(make("C", "", "ChooseColour"), 0);
  EXPECT_EQ(text_of("C", "class"), "ChooseColour");
  // Two colours written fill the first two of sixteen slots, and the other fourteen read 0.
  ASSERT_EQ(set("C", "", "custom", ints({255, 65280})), 0);
  std::vector<std::int32_t> expected(16, 0);
  expected[0] = 255, expected[1] = 65280;
  ASSERT_EQ(get("C", "", "custom"), 0);
  EXPECT_EQ(reply().ints(), expected);
  // Seventeen values are more than the sixteen slots. The write is refused with 20, leaving the
  // slots as they were.
  EXPECT_EQ(set("C", "", "custom", ints(std::vector<std::int32_t>(17, 1))), 20);
  ASSERT_EQ(get("C", "", "custom"), 0);
  EXPECT_EQ(reply().ints(), expected);
  // A result area of 79 is too small for the sixteen numbers and gives 4.
  EXPECT_EQ(get("C", "", "custom", 79), 4);
  // The low 24 bits are kept.
  ASSERT_EQ(set("C", "", "custom", ints({-1})), 0);
  ASSERT_EQ(get("C", "", "custom"), 0);
  // -1 has every bit set, so masked to 24 bits it reads 16777215.
  EXPECT_EQ(reply().ints().at(0), 16777215);
}

TEST_F(DialogsTest, TheColourDialogStartsOnTheColourAndGivesTheChoice) {
  // Made under the other spelling, which `class` reads back as written. 255 is the red the dialog
  // must start on, and custom slot 1 holds 65280, which the dialog shows as green.
  ASSERT_EQ(make("C", "", "ChooseColor", {text("color"), ints({255, 0, 0}), text("custom"), ints({0, 65280})}), 0);
  EXPECT_EQ(text_of("C", "class"), "ChooseColor");
  QColor start;
  QColor custom1;
  {
    ModalHook hook([&](QDialog* d) {
      auto* c = qobject_cast<QColorDialog*>(d);
      if (!c) return int(QDialog::Rejected);
      start = c->currentColor();
      custom1 = QColorDialog::customColor(1);
      c->setCurrentColor(QColor(0, 0, 255));
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(int_of("C", "show"), 0);
  }
  EXPECT_EQ(start, QColor(255, 0, 0));
  EXPECT_EQ(custom1, QColor(0, 255, 0));
  ASSERT_EQ(get("C", "", "color"), 0);
  EXPECT_EQ(reply().ints().at(0), 255);  // cancelled: unchanged
  {
    ModalHook hook([&](QDialog* d) {
      auto* c = qobject_cast<QColorDialog*>(d);
      if (!c) return int(QDialog::Rejected);
      c->setCurrentColor(QColor(0, 0, 255));
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(int_of("C", "show"), 1);
  }
  ASSERT_EQ(get("C", "", "color"), 0);
  // Colours are red + 256·green + 65536·blue, so the pure blue chosen reads 16711680.
  EXPECT_EQ(reply().ints().at(0), 16711680);
  // This class has no style: reading it and writing it both give 12.
  EXPECT_EQ(get("C", "", "style"), 12);
  EXPECT_EQ(set("C", "", "style", int_scalar(0)), 12);
}

TEST_F(DialogsTest, TheFontDialogStartsOnTheFontAndACancelKeepsIt) {
  ASSERT_EQ(make("F", "", "ChooseFont", {text("scale"), int_scalar(3)}), 0);
  // The style write is accepted, but style still reads back 0.
  ASSERT_EQ(set("F", "", "style", int_scalar(7)), 0);
  EXPECT_EQ(int_of("F", "style"), 0);
  // An empty face name with size 17, so the dialog must start on point size 17.
  ASSERT_EQ(set("F", "", "font", nested({text(""), int_scalar(17)})), 0);
  ASSERT_EQ(get("F", "", "font"), 0);
  // The whole encoded font value is copied as bytes so the cancel can be shown to change nothing
  // at all.
  const std::vector<std::uint8_t> before(area.begin(), area.begin() + qwi_value_size(area.data()));
  QFont start;
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFontDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      start = f->currentFont();
      QFont other = start;
      other.setPointSize(30);
      f->setCurrentFont(other);
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(int_of("F", "show"), 0);
  }
  EXPECT_EQ(start.pointSize(), 17);
  ASSERT_EQ(get("F", "", "font"), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(area.begin(), area.begin() + qwi_value_size(area.data())), before);

  // Confirmed: the dialog's font becomes the object's, the colour written
  // before the foreground.
  ASSERT_EQ(set("F", "", "color", ints({0, 128, 0})), 0);
  QFont chosen;
  {
    ModalHook hook([&](QDialog* d) {
      auto* f = qobject_cast<QFontDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      QFont other = f->currentFont();
      other.setPointSize(24);
      f->setCurrentFont(other);
      chosen = f->currentFont();
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(int_of("F", "show"), 1);
  }
  ASSERT_EQ(get("F", "", "font"), 0);
  // The font's second item is its size, which must match the dialog's choice.
  EXPECT_EQ(reply().item(1).ints(), std::vector<std::int32_t>{chosen.pointSize()});
  EXPECT_EQ(chosen.pointSize(), 24);
  ASSERT_EQ(get("F", "", "color"), 0);
  // Written as 0 128 0, the colour reads back as 128·256 = 32768, the green term alone.
  EXPECT_EQ(reply().ints().at(0), 128 * 256);
  // Reading range is refused with 12, yet a write of it is accepted.
  EXPECT_EQ(get("F", "", "range"), 12);
  EXPECT_EQ(set("F", "", "range", ints({1, 2})), 0);
}

}  // namespace
}  // namespace dialogs_test
}  // namespace zema::wi_test
