// The earlier program's session-manager windows, on a local task whose
// interpreter runs on its own thread, with real key and mouse events: no
// regular-expression box in the find dialog, no Search Workspace item, the
// Edit item's captions (character matrices only), the edit dialog's text
// variable and 30-character names, the editor's title "Edit W:F" and its
// Save as Text File dialog; a ⎕WI APL child with a session window, which
// loads the package as every task does, opens the editor and the quick
// chart it asks for in its own shell.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "charts/quick_chart.h"
#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "files/packaged.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/child_task.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/edit_dialogs.h"
#include "tests/fixtures/modal_editor_capture.h"
#include "windows/edit_window.h"
#include "windows/find_dialog.h"
#include "windows/name_popup.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "tests/windows/live_task_fixture.h"

namespace zema {
namespace earlier_windows_test {
namespace {

using testing_support::D;

// The texts of a menu's actions.
std::vector<std::string> texts_of(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
  return out;
}

bool has_text(const std::vector<std::string>& texts, const std::string& t) {
  for (const std::string& s : texts)
    if (s == t) return true;
  return false;
}

TEST(EarlierFindDialog, HasNoRegularExpressionBox) {
  install_build_profile(earlier_build_profile());
  auto earlier = std::make_unique<TAPLFindDialog>();
  EXPECT_EQ(earlier->CheckBoxRegex, nullptr);
  EXPECT_FALSE(earlier->Regex());
  for (QCheckBox* c : earlier->findChildren<QCheckBox*>()) EXPECT_NE(c->text(), "Regular Expression search");
  install_build_profile(full_build_profile());
  auto full = std::make_unique<TAPLFindDialog>();
  ASSERT_NE(full->CheckBoxRegex, nullptr);
  EXPECT_EQ(full->CheckBoxRegex->text(), "Regular Expression search");
}

class EarlierWindows : public testing_support::LiveTaskTest {
 protected:
  EarlierWindows() : LiveTaskTest("earlier test") {}
  void SetUp() override {
    install_build_profile(earlier_build_profile());
    LiveTaskTest::SetUp();
  }
  void TearDown() override {
    LiveTaskTest::TearDown();
    install_build_profile(full_build_profile());
  }
  // The task's ⎕EDIT and )EDIT open editors in its shell, as in the program.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
  }
  // The editor window open in the shell, if any.
  TAPLEditWin* Editor() {
    for (TAPLShellWindow* sw = shell_->GetFirstShellWindow(kind_any); sw; sw = shell_->GetNextShellWindow(kind_any))
      if (auto* w = dynamic_cast<TAPLEditWin*>(sw)) return w;
    return nullptr;
  }
  // The Edit item's caption with `utf8` selected in the session window.
  std::string CaptionFor(const char* utf8) {
    session_->Contents->SetText(D(utf8));
    session_->Contents->SelectAll();
    session_->EditMenuClick();
    return session_->OpenEditItem->text().toStdString();
  }
};

TEST_F(EarlierWindows, MenusHoldNoSearchWorkspaceOrCopyDataItem) {
  EXPECT_EQ(session_->SearchMenuItem, nullptr);
  const std::vector<std::string> items = texts_of(session_->EditMenu);
  EXPECT_FALSE(has_text(items, "Search &Workspace..."));
  EXPECT_TRUE(has_text(items, "&Find/Change..."));
  EXPECT_EQ(session_->EditPopCopyItem, nullptr);
  const std::vector<std::string> popup = texts_of(session_->EditPopupMenu);
  EXPECT_FALSE(has_text(popup, "Copy Data to Clipboard"));
  EXPECT_TRUE(has_text(popup, "Open in Editor"));
}

TEST_F(EarlierWindows, TheEditItemOffersCharacterMatricesOnly) {
  Run("M←2 3⍴'ABCDEF'");
  Run("V←'ABC'");
  Run("N←2 2⍴⍳4");
  Run("⎕FX 'R←F' 'R←1'");
  EXPECT_EQ(CaptionFor("M"), "&Edit Text Variable: M");
  EXPECT_EQ(CaptionFor("F"), "&Edit Function: F");
  EXPECT_EQ(CaptionFor("V"), "&Edit Function/Operator/Variable...");
  EXPECT_EQ(CaptionFor("N"), "&Edit Function/Operator/Variable...");
  // A character vector opens the edit dialog, which offers text variables and no class.
  bool dialog = false;
  set_run_modal_hook([&](QDialog* d) {
    auto* e = dynamic_cast<TAPLEditDialog*>(d);
    if (!e) return 2;
    dialog = true;
    EXPECT_EQ(e->rb_variable->text(), "Text &Variable");
    EXPECT_FALSE(e->rb_class->isVisible());
    return 2;
  });
  CaptionFor("V");
  session_->OpenEditItem->trigger();
  EXPECT_TRUE(dialog);
  EXPECT_LT(shell_->FindNamedEditWindow("V"), 0);
}

// The Edit item's caption follows the selection each time the Edit menu
// opens while the task waits for input, also while a function waits at a
// ⍞ read (as a packaged application's always does), where the item
// itself stays disabled; ZEMASupport4 names the selection only when the
// item is enabled.
TEST_F(EarlierWindows, TheEditItemNamesTheSelectionWhileAFunctionWaitsForInput) {
  Run("M←2 3⍴'ABCDEF'");
  Run("V←'ABC'");
  Run("N←2 2⍴⍳4");
  Run("⎕FX 'R←F' 'R←1'");
  Run("⎕FX 'Z←(G OP) Y' 'Z←G Y'");
  Run("⎕FX 'ASK;X' 'X←⍞'");
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("ASK")));
  QTest::qWait(10);
  ASSERT_TRUE(Waiting());
  struct Case {
    const BuildProfile& profile;
    const char* selected;
    const char* caption;
  } cases[] = {
      {earlier_build_profile(), "M", "&Edit Text Variable: M"},
      {earlier_build_profile(), "F", "&Edit Function: F"},
      {earlier_build_profile(), "OP", "&Edit Operator: OP"},
      {earlier_build_profile(), "V", "&Edit Function/Operator/Variable..."},
      {earlier_build_profile(), "N", "&Edit Function/Operator/Variable..."},
      {earlier_build_profile(), "NOSUCH", "&Edit Function/Operator/Variable..."},
      {full_build_profile(), "M", "&Edit Function/Variable/Class..."},
      {full_build_profile(), "F", "&Edit Function/Variable/Class..."},
  };
  for (const Case& c : cases) {
    install_build_profile(c.profile);
    EXPECT_EQ(CaptionFor(c.selected), c.caption) << c.profile.program_name << " " << c.selected;
    EXPECT_FALSE(session_->OpenEditItem->isEnabled()) << c.profile.program_name << " " << c.selected;
  }
  install_build_profile(earlier_build_profile());
  EXPECT_EQ(Run("x"), "");  // the ⍞ read answered, the function ends
  EXPECT_EQ(CaptionFor("M"), "&Edit Text Variable: M");
  EXPECT_TRUE(session_->OpenEditItem->isEnabled());
}

TEST_F(EarlierWindows, TheEditDialogTakesThirtyCharactersOfAName) {
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN";
  set_run_modal_hook([&](QDialog* d) {
    auto* e = dynamic_cast<TAPLEditDialog*>(d);
    if (!e) return 2;
    QTest::keyClicks(e->ed_name, QString::fromStdString(forty));
    QTest::mouseClick(e->OKBtn, Qt::LeftButton);
    return e->result();
  });
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  EXPECT_GE(shell_->FindNamedEditWindow(forty.substr(0, 30)), 0);
  EXPECT_LT(shell_->FindNamedEditWindow(forty), 0);
}

// The interpreter holds a name to its first 30 characters, so a longer
// name is the variable of those 30: the earlier program's editor, which
// keeps 30 characters of a name, shows and saves that one variable,
// whether the Edit item or ⎕EDIT opens it.
TEST_F(EarlierWindows, AnEditorOnALongNameShowsAndSavesTheVariableItNames) {
  const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", longer = thirty + "EFGH";
  Run((longer + "←1 5⍴'SHORT'").c_str());
  EXPECT_EQ(Run((thirty + "[1;]").c_str()), "SHORT\n");
  std::vector<std::string> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return static_cast<int>(MB_OK);
  });
  // The user selects the long name in the session and picks Edit.
  CaptionFor(longer.c_str());
  session_->OpenEditItem->trigger();
  ASSERT_GE(shell_->FindNamedEditWindow(thirty), 0);
  TAPLEditWin* w = Editor();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->object_name, thirty);
  EXPECT_EQ(w->Contents->GetTextCopy(), D("SHORT"));
  w->activateWindow();
  QApplication::setActiveWindow(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w, 2000));
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(w->Contents, "X");
  QTest::keyClick(w->Contents, Qt::Key_S, Qt::ControlModifier);
  set_message_box_hook(nullptr);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(Run((longer + "[1;]").c_str()), "SHORTX\n");
  EXPECT_EQ(Run("⍴⎕NL 2"), "1 30\n");
  // ⎕EDIT on the long name opens the same variable.
  delete w;
  Run(("⎕EDIT '" + longer + "'").c_str());
  w = Editor();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Contents->GetTextCopy(), D("SHORTX"));
}

TEST_F(EarlierWindows, AnEditorIsTitledWorkspaceColonName) {
  Run(")WSID W");
  auto* w = new TAPLEditWin(session_);
  ASSERT_EQ(w->OpenEditWindow("F", 0, shell_.get()), 0);
  w->show();
  EXPECT_EQ(w->windowTitle().toStdString(), "Edit W:F");
}

// Save as Text File proposes no name and no extension in the earlier
// program; the full program proposes the function's name and "txt".
TEST_F(EarlierWindows, SaveAsTextFileProposesNoNameAndNoExtension) {
  struct Offer {
    QString file, suffix;
    QStringList filters;
  };
  auto offered = [&](const BuildProfile& profile) {
    install_build_profile(profile);
    Offer o;
    set_run_modal_hook([&](QDialog* d) {
      auto* f = dynamic_cast<QFileDialog*>(d);
      if (!f) return 0;
      // The name proposed, without the extension the dialog adds; none
      // when the dialog selects only its folder.
      const QFileInfo selected(f->selectedFiles().value(0));
      o.file = selected.isDir() ? QString() : selected.completeBaseName();
      o.suffix = f->defaultSuffix();
      o.filters = f->nameFilters();
      return 0;
    });
    auto* w = new TAPLEditWin(session_);
    EXPECT_EQ(w->OpenEditWindow("FUN", 0, shell_.get()), 0);
    w->SaveTextFileItemClick();
    set_run_modal_hook(nullptr);
    delete w;
    install_build_profile(earlier_build_profile());
    return o;
  };
  const Offer earlier = offered(earlier_build_profile());
  EXPECT_EQ(earlier.file.toStdString(), "");
  EXPECT_EQ(earlier.suffix.toStdString(), "");
  const Offer full = offered(full_build_profile());
  EXPECT_EQ(full.file.toStdString(), "FUN");
  EXPECT_EQ(full.suffix.toStdString(), "txt");
  // Both offer text files, then any file.
  for (const Offer& o : {earlier, full})
    EXPECT_EQ(o.filters, (QStringList{"Text files (*.txt)", "Any file (*.*)"}));
}

// The earlier program has no classes: its editor's menu bar has no
// Attributes menu at all (the full program's is there, disabled for a
// function that is no class member).
TEST_F(EarlierWindows, TheEditorHasNoAttributesMenu) {
  auto menus_of = [&](const BuildProfile& profile) {
    install_build_profile(profile);
    auto* w = new TAPLEditWin(session_);
    EXPECT_EQ(w->OpenEditWindow("FUN", 0, shell_.get()), 0);
    std::vector<std::string> titles;
    for (QAction* a : w->menuBar()->actions()) titles.push_back(a->text().toStdString());
    const bool null_menu = w->AttributesMenu == nullptr;
    delete w;
    install_build_profile(earlier_build_profile());
    return std::make_pair(titles, null_menu);
  };
  const auto earlier = menus_of(earlier_build_profile());
  EXPECT_FALSE(has_text(earlier.first, "&Attributes"));
  EXPECT_TRUE(has_text(earlier.first, "&File"));
  EXPECT_TRUE(earlier.second);
  const auto full = menus_of(full_build_profile());
  EXPECT_TRUE(has_text(full.first, "&Attributes"));
  EXPECT_FALSE(full.second);
}

// A ⎕WI APL child with a session window loads the package and runs its
// latent expression, as every task does in the earlier program. Its
// ⎕EDIT, asked for by a running function, opens a modal editor in the
// child's own shell (not FILE I/O ERROR, whose "Application error" would
// end every task), and once that closes the child goes on to its ⍞ read.
// The children below load the package ZEMA_PLAY names, as every task of
// the earlier program does; the test makes it from a workspace its task
// saves.
class EarlierChild : public EarlierWindows {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    play_before_ = qgetenv("ZEMA_PLAY");
    EarlierWindows::SetUp();
    install_child_tasks(nullptr, true);
  }
  void TearDown() override {
    finish_child_tasks();
    EarlierWindows::TearDown();
    qputenv("ZEMA_PLAY", play_before_);
  }
  // Saves the task's workspace and makes it the package.
  void MakePackage() {
    const std::string ws = dir_.filePath("app.aws").toStdString(), stub = dir_.filePath("stub").toStdString(),
                      package = dir_.filePath("app").toStdString();
    const std::string saved = Run((")SAVE " + ws).c_str());
    ASSERT_EQ(saved.find("ERROR"), std::string::npos) << saved;
    QFile image(QString::fromStdString(ws)), stub_file(QString::fromStdString(stub));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stub_file.open(QIODevice::WriteOnly));
    stub_file.write("stub");
    stub_file.close();
    const QByteArray bytes = image.readAll();
    ASSERT_EQ(make_package(package.c_str(), stub.c_str(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::uint32_t>(bytes.size()), 4000000),
              0);
    qputenv("ZEMA_PLAY", QByteArray::fromStdString(package));
  }
  // Makes the child 'A' and opens it, then waits until it waits at its ⍞
  // read (status 2), has ended (¯1) or has stopped with a message box (a
  // refused editor or chart); answers its last status.
  std::string OpenChild() {
    Run("'A' ⎕WI 'New' 'APL'");
    Run("'A' ⎕WI 'open'");
    std::string status;
    for (int i = 0; i < 4000 && boxes_.empty() && status != "2\n" && status != "¯1\n"; ++i) {
      QTest::qWait(5);
      status = Run("'A' ⎕WI 'status'");
    }
    return status;
  }

  QTemporaryDir dir_;
  QByteArray play_before_;
};

TEST_F(EarlierChild, AChildWithASessionWindowOpensTheEditorItAsksFor) {
  Run("T←2 5⍴'childtexts'");
  Run("⎕FX 'MAIN;X' '⎕EDIT ''T''' 'X←⍞'");
  Run("⎕LX←'MAIN'");
  MakePackage();
  test::ModalEditorSeen seen;
  test::capture_modal_editor(&seen);
  const std::string status = OpenChild();
  set_modal_window_hook(nullptr);
  EXPECT_TRUE(boxes_.empty()) << LastBox();
  EXPECT_EQ(status, "2\n");
  EXPECT_EQ(seen.edited, "T");
  EXPECT_EQ(seen.shown, D("child\rtexts"));
  EXPECT_NE(seen.editor_shell, nullptr);
  EXPECT_NE(seen.editor_shell, shell_.get());
  if (boxes_.empty()) Run("'A' ⎕WI 'Delete'");
}

// Its ⎕CHART opens a quick chart beside its session window, in its own
// shell, and the child goes on to its ⍞ read.
TEST_F(EarlierChild, AChildWithASessionWindowOpensTheChartItAsksFor) {
  Run("⎕FX 'MAIN;X' '⎕CHART 3 1 2' 'X←⍞'");
  Run("⎕LX←'MAIN'");
  MakePackage();
  const std::string status = OpenChild();
  EXPECT_TRUE(boxes_.empty()) << LastBox();
  EXPECT_EQ(status, "2\n");
  TAPLChart* chart = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* c = dynamic_cast<TAPLChart*>(w)) chart = c;
  ASSERT_NE(chart, nullptr);
  EXPECT_NE(chart->owner_shell, nullptr);
  EXPECT_NE(chart->owner_shell, shell_.get());
  if (boxes_.empty()) Run("'A' ⎕WI 'Delete'");
}

}  // namespace
}  // namespace earlier_windows_test
}  // namespace zema
