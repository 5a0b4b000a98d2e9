// The editor window, the name popup, the edit dialog, the display chooser,
// the workspace search and ⎕EDIT, on a local task whose interpreter runs on
// its own thread: the windows ask it their questions while it waits for
// input, as they do in the program. Real key and mouse events.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "host/array_image.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/array_clipboard.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/editors/class_dialogs.h"
#include "windows/edit_dialogs.h"
#include "windows/edit_window.h"
#include "windows/name_popup.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "live_task_fixture.h"

namespace zema {
namespace editor_test {
namespace {

using testing_support::D;

class EditorTest : public testing_support::LiveTaskTest {
 protected:
  EditorTest() : LiveTaskTest("editor test") {}
  // The task's full-screen edit requests open editors in its shell; their
  // modes are noted in edit_requests_.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
    f.full_screen_edit = [this, open = std::move(f.full_screen_edit)](const std::string& name, int option, int mode,
                                                                     int kind, const std::string& text) {
      edit_requests_.push_back(mode);
      return open(name, option, mode, kind, text);
    };
  }
  // A new editor on `name`: the open's result, the window kept for the
  // tear-down when it opened.
  TAPLEditWin* Open(const std::string& name, int* result) {
    auto* w = new TAPLEditWin(session_);
    *result = w->OpenEditWindow(D(name), 0, shell_.get());
    if (*result != 0) {
      delete w;
      return nullptr;
    }
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 2000));
    w->Contents->setFocus();
    return w;
  }
  // Waits until `w` is the active window (a window activated by a command
  // becomes so once the event loop has run).
  static bool Active(QWidget* w) {
    for (int i = 0; i < 400 && QApplication::activeWindow() != w; ++i) QTest::qWait(5);
    return QApplication::activeWindow() == w;
  }
  void Type(QWidget* w, const char* keys) { QTest::keyClicks(w, QString::fromUtf8(keys)); }
  void Key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(w, k, m); }
  // A right click on the character at `pos` of the window's text.
  void RightClick(TAPLShellText* w, int pos) {
    const QPoint p = w->Contents->PointFromChar(pos) + QPoint(2, 4);
    QTest::mouseClick(w->Contents, Qt::RightButton, Qt::NoModifier, p);
    w->EditPopupMenu->hide();
  }

  std::vector<int> edit_requests_;
};

// The workspace renamed or loaded by the running application: an open
// editor's title follows the name, as the interpreter tells the task's
// windows.
TEST_F(EditorTest, AnEditorsTitleFollowsTheWorkspaceName) {
  Run("VC←1 2⍴'AB'");
  int result = 0;
  TAPLEditWin* w = Open("VC", &result);
  ASSERT_NE(w, nullptr) << result;
  EXPECT_EQ(w->windowTitle().toStdString().find("RENAMED"), std::string::npos);
  Run(")WSID RENAMED");
  EXPECT_NE(w->windowTitle().toStdString().find("RENAMED"), std::string::npos) << w->windowTitle().toStdString();
  Run("⍎')WSID OTHERNAME'");
  EXPECT_NE(w->windowTitle().toStdString().find("OTHERNAME"), std::string::npos) << w->windowTitle().toStdString();
}

TEST_F(EditorTest, FunctionsCannotBeOpenedLockedSuspendedOrNot) {
  Run("1 ⎕FX 'R←F' 'R←1'");
  Run("⎕FX 'G' 'X←1÷0'");
  ASSERT_NE(Run("G").find("DOMAIN ERROR"), std::string::npos);  // G is suspended
  struct Case {
    const char* name;
  } cases[] = {{"F"}, {"G"}, {"1X"}};
  for (const Case& c : cases) {
    boxes_.clear();
    int result = 0;
    EXPECT_EQ(Open(c.name, &result), nullptr) << c.name;
    EXPECT_EQ(result, 112) << c.name;
    ASSERT_EQ(boxes_.size(), 1u) << c.name;
    EXPECT_EQ(boxes_[0].text, std::string("Could not open ") + c.name + " - invalid name or locked function");
    EXPECT_EQ(boxes_[0].caption, "ZEMA Error");
    EXPECT_EQ(boxes_[0].flags, 16u);
    EXPECT_EQ(shell_->FindNamedEditWindow(c.name), -1);
  }
}

TEST_F(EditorTest, VariableOpensNumberedWithoutItsNameLine) {
  Run("VM←3 4⍴'AB⍴DEFGHIJK '");
  Run("VM[2;]←' '");
  int result = -1;
  TAPLEditWin* w = Open("VM", &result);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(w->Contents->GetTextCopy(), D("AB⍴D\r \rIJK"));  // a blank row shows one blank
  EXPECT_EQ(w->LineNums->GetTextCopy(), "1:\r2:\r3:");
  EXPECT_EQ(w->window_kind, kind_variable_editor);
  EXPECT_EQ(w->edit_kind, 1);
  EXPECT_EQ(w->StatusHdr->text(), "Variable");
  EXPECT_EQ(w->GetWindowTitle(), "Edit CLEAR WS: VM");
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_EQ(shell_->FindNamedEditWindow("VM"), 1);
  // A second open of the name brings the same window forward.
  EXPECT_EQ(open_editor(shell_.get(), "VM", 1), w);
}

// With edit_win_default_shrink on, an editor opened on a short text shrinks
// to it: its text pane keeps 10 pixels beyond the text's height, and as
// much beyond its width give or take what the line-number gutter, sized
// after the shrink, gives back (a text wider than the editor's menus and
// status strip need, which the window never goes below). Without the
// setting the editor keeps its form's size.
TEST_F(EditorTest, ShrinkSettingFitsTheEditorToItsText) {
  Run("VS←3 75⍴'ABCDE'");
  int result = -1;
  TAPLEditWin* plain = Open("VS", &result);
  ASSERT_NE(plain, nullptr) << result;
  const QSize form_size = plain->size();
  plain->close();
  std::string error;
  settings_->set_resource("*edit_win_default_shrink: True", &error);
  ASSERT_TRUE(settings_->flag("edit_win_default_shrink")) << error;
  TAPLEditWin* w = Open("VS", &result);
  ASSERT_NE(w, nullptr) << result;
  QTest::qWait(50);
  const SPoint32 extent = w->Contents->GetTextExtent();
  ASSERT_GT(extent.h, 0);
  EXPECT_LT(w->width(), form_size.width());
  EXPECT_LT(w->height(), form_size.height());
  EXPECT_NEAR(w->Contents->width(), extent.h + 10, 10);
  EXPECT_EQ(w->Contents->height(), extent.v + 10);
  // An empty text has no extent to shrink to: the editor keeps its size.
  Run("VE←0 5⍴''");
  TAPLEditWin* empty = Open("VE", &result);
  ASSERT_NE(empty, nullptr) << result;
  QTest::qWait(50);
  EXPECT_EQ(empty->Contents->GetTextCopy(), "");
  EXPECT_EQ(empty->size(), form_size);
}

TEST_F(EditorTest, TypedLinesAreFixedAndUsedFromTheSession) {
  Run("VM←2 3⍴'ABCDEF'");
  int result = -1;
  TAPLEditWin* w = Open("VM", &result);
  ASSERT_NE(w, nullptr);
  w->activateWindow();
  w->Contents->setFocus();
  Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
  Key(w->Contents, Qt::Key_Return);
  Type(w->Contents, "GHIJ");
  EXPECT_TRUE(w->GetModifiedState());
  EXPECT_EQ(w->LineNums->GetTextCopy(), "1:\r2:\r3:");
  Key(w->Contents, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(boxes_.empty()) << LastBox();
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_EQ(Run("⍴VM"), "3 4\n");
  EXPECT_EQ(Run("VM[3;]"), "GHIJ\n");
  EXPECT_EQ(Run("VM[1;4]=' '"), "1\n");
  // Deleting the last line shrinks the gutter again.
  Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
  for (int i = 0; i < 5; ++i) Key(w->Contents, Qt::Key_Backspace);
  EXPECT_EQ(w->LineNums->GetTextCopy(), "1:\r2:");
  EXPECT_TRUE(w->GetModifiedState());
}

TEST_F(EditorTest, NewNameTypedAndFixedFromEmpty) {
  int result = -1;
  TAPLEditWin* w = Open("NEWV", &result);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Contents->GetTextCopy(), "");
  EXPECT_EQ(w->LineNums->GetTextCopy(), "");
  w->Contents->setFocus();
  Type(w->Contents, "12");
  Key(w->Contents, Qt::Key_Return);
  Type(w->Contents, "345");
  Key(w->Contents, Qt::Key_Return);  // a trailing line end is dropped on fixing
  EXPECT_EQ(w->LineNums->GetTextCopy(), "1:\r2:");
  EXPECT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("⍴NEWV"), "2 3\n");
  EXPECT_EQ(Run("NEWV[1;]='12 '"), "1 1 1\n");
}

// A matrix's text refused names no line: the message says line -1, no
// gutter number turns red and the view stays where it was; the text stays
// modified until it is fixed.
TEST_F(EditorTest, FailedFixNamesNoLineAndKeepsTheEditUntilFixed) {
  Run("VM←30 3⍴'ABC'");
  int result = -1;
  TAPLEditWin* w = Open("VM", &result);
  ASSERT_NE(w, nullptr);
  w->resize(400, 120);  // a few lines visible
  w->Contents->setFocus();
  Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
  Type(w->Contents, "X");
  const int first = w->Contents->GetFirstVisibleLine(), caret = w->Contents->Caret();
  ASSERT_GT(first, 0);
  // Meanwhile the name has become a function: the text cannot go there.
  Run("⎕EX 'VM'");
  ASSERT_EQ(Run("⎕FX 'VM' '1'"), "VM\n");
  EXPECT_EQ(w->sup_fix(), 8);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot fix object - DOMAIN ERROR at line -1");
  EXPECT_EQ(boxes_[0].caption, "ZEMA Error");
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->GetModifiedState());
  EXPECT_FALSE(w->error_line_marked);
  EXPECT_EQ(w->Contents->GetFirstVisibleLine(), first);
  EXPECT_EQ(w->Contents->Caret(), caret);
  for (int line : {0, 1, first}) EXPECT_EQ(w->GutterColour(line), 0) << line;
  Run("⎕EX 'VM'");
  EXPECT_EQ(w->sup_fix(), 0);
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_EQ(Run("⍴VM"), "30 4\n");
}

// In either program a text typed into the editor of a new name (⎕EDIT in
// a function: modal) is fixed as a matrix whose first line has lost its
// trailing blanks; a class's text, which the earlier program's editor
// shows as text, is refused naming no line.
TEST_F(EditorTest, TypedTextOfANewNameAndAClassInBothPrograms) {
  ASSERT_EQ(Run("⎕FX 'R←EDITNEW N' 'R←⎕EDIT N'"), "EDITNEW\n");
  Run("∇C {");
  Run("}");
  ASSERT_EQ(Run("⎕NC 'C'"), "9\n");
  for (const BuildProfile* profile : {&full_build_profile(), &earlier_build_profile()}) {
    install_build_profile(*profile);
    const std::string name = profile == &full_build_profile() ? "NEWFULL" : "NEWEARLY";
    bool seen = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* w = dynamic_cast<TAPLEditWin*>(window);
      ASSERT_NE(w, nullptr);
      seen = true;
      EXPECT_TRUE(Active(w));
      EXPECT_EQ(w->Contents->GetTextCopy(), "");
      Type(w->Contents, "hello  ");
      Key(w->Contents, Qt::Key_Return);
      Type(w->Contents, "ab");
      Key(w->Contents, Qt::Key_S, Qt::ControlModifier);
      EXPECT_FALSE(w->GetModifiedState());
      w->close();
    });
    boxes_.clear();
    Run(("EDITNEW '" + name + "'").c_str());
    set_modal_window_hook(nullptr);
    EXPECT_TRUE(seen) << name;
    EXPECT_TRUE(boxes_.empty()) << LastBox();
    EXPECT_EQ(Run(("⍴" + name).c_str()), "2 5\n") << name;
    EXPECT_EQ(Run((name + "[1;]").c_str()), "hello\n") << name;

    // The class C in the text editor.
    int result = -1;
    TAPLEditWin* w = Open("C", &result);
    ASSERT_NE(w, nullptr) << LastBox();
    Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
    Type(w->Contents, "x");
    boxes_.clear();
    EXPECT_EQ(w->sup_fix(), 8);
    EXPECT_EQ(LastBox(), "Cannot fix object - DOMAIN ERROR at line -1");
    EXPECT_FALSE(w->error_line_marked);
    EXPECT_EQ(w->GutterColour(0), 0);
    answer_ = MB_NO;
    w->close();
    answer_ = MB_OK;
  }
  install_build_profile(full_build_profile());
  EXPECT_EQ(Run("⎕NC 'C'"), "9\n");
}

TEST_F(EditorTest, FixRefusedWhileTheInterpreterWaitsForOtherInput) {
  Run("VC←1 2⍴'AB'");
  int result = -1;
  TAPLEditWin* w = Open("VC", &result);
  ASSERT_NE(w, nullptr);
  w->Contents->setFocus();
  Type(w->Contents, "Z");
  // ⍞ input is pending: no fix, and closing offers only to abandon.
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("Q←⍞")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());
  ASSERT_NE(task_->GetWSState() & 0x6004, 0);
  EXPECT_EQ(w->sup_fix(), -1);
  EXPECT_EQ(LastBox(), "Error fixing object - function executing");
  boxes_.clear();
  answer_ = MB_CANCEL;
  w->close();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, 49u);
  EXPECT_EQ(boxes_[0].text,
            "VC not saved\r\n\r\nVC cannot be saved while APL is executing.\r\nClose window and abandon changes?");
  EXPECT_TRUE(w->isVisible());
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("x")));
  QTest::qWait(20);
  EXPECT_EQ(Run("⍴VC"), "1 2\n");  // unchanged
}

TEST_F(EditorTest, ClosingAsksOnlyForAModifiedEditor) {
  Run("VC←1 2⍴'AB'");
  int result = -1;
  QPointer<TAPLEditWin> w = Open("VC", &result);
  ASSERT_TRUE(w);
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(w);

  w = Open("VC", &result);
  w->Contents->setFocus();
  Type(w->Contents, "C");
  answer_ = MB_CANCEL;
  w->close();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, 51u);
  EXPECT_EQ(boxes_[0].caption, "ZEMA Warning");
  EXPECT_TRUE(w->isVisible());
  answer_ = MB_YES;  // fixes, then closes
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  EXPECT_EQ(Run("VC"), "CAB\n");
}

// Closing a modified editor that lies minimised under another one (as
// Close all Edit/Debug Windows does from the other editor): the editor is
// restored and its question belongs to it, not to the window that happened
// to be active, so that the window manager brings the editor asked about
// forward with the box.
TEST_F(EditorTest, ClosingQuestionBelongsToTheEditorAskedAbout) {
  Run("VC←1 2⍴'AB'");
  Run("VD←1 2⍴'CD'");
  int result = -1;
  QPointer<TAPLEditWin> asked = Open("VC", &result);
  ASSERT_TRUE(asked);
  Type(asked->Contents, "C");
  asked->showMinimized();
  QPointer<TAPLEditWin> other = Open("VD", &result);
  ASSERT_TRUE(other);
  answer_ = MB_CANCEL;
  asked->close();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, 51u);
  EXPECT_EQ(boxes_[0].owner, asked.data()) << "the question is not owned by the editor asked about";
  ASSERT_TRUE(asked);
  EXPECT_TRUE(asked->isVisible() && !asked->isMinimized());
  answer_ = MB_NO;
}

// Choosing another list refills the list only: the names picked from the
// list before, or typed, stay in the name field and OK stays enabled.
TEST_F(EditorTest, EditDialogListChoiceKeepsTheNamesGiven) {
  Run("VA←1 1⍴'A'");
  Run("VB←1 1⍴'B'");
  Run("⎕FX 'R←FN' 'R←1'");
  struct Case {
    const char* name;
    bool pick;  // picked from the variable list, else typed
  };
  for (const Case c : {Case{"picked", true}, Case{"typed", false}}) {
    QString kept;
    bool ok_enabled = false;
    set_run_modal_hook([&](QDialog* d) {
      auto* e = dynamic_cast<TAPLEditDialog*>(d);
      if (!e) return 2;
      QTest::mouseClick(e->rb_variable, Qt::LeftButton);
      if (c.pick) {
        QListWidget* l = e->lb_names;
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(1)).center());
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::ControlModifier, l->visualItemRect(l->item(0)).center());
      } else {
        QTest::keyClicks(e->ed_name, "NEW1 NEW2");
      }
      QTest::mouseClick(e->rb_function, Qt::LeftButton);
      kept = e->ed_name->text();
      ok_enabled = e->OKBtn->isEnabled();
      return 2;
    });
    session_->Contents->SetText("");
    session_->OpenEditItemClick();
    EXPECT_EQ(kept.toStdString(), c.pick ? "VA VB" : "NEW1 NEW2") << c.name;
    EXPECT_TRUE(ok_enabled) << c.name;
  }
}

TEST_F(EditorTest, GutterWidensAtTheHundredAndFirstLine) {
  Run("VM←100 1⍴'A'");
  int result = -1;
  TAPLEditWin* w = Open("VM", &result);
  ASSERT_NE(w, nullptr);
  const int m = w->Contents->WidthOfM();
  EXPECT_EQ(w->LineNumWidth(), 5 * m + m / 2 + 2);
  w->Contents->setFocus();
  Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
  Key(w->Contents, Qt::Key_Return);
  Type(w->Contents, "B");
  EXPECT_EQ(w->LineNumWidth(), 6 * m + m / 2 + 2);
  EXPECT_EQ(w->LineNums->GetLineCount(), 101);
}

TEST_F(EditorTest, LineTooWideIsRefused) {
  Run("VM←2 2000⍴'A'");
  int result = 0;
  EXPECT_EQ(Open("VM", &result), nullptr);
  EXPECT_EQ(result, 104);
  EXPECT_EQ(LastBox(), "Could not open VM - line too wide");
  Run("VM←2 1999⍴'A'");
  EXPECT_NE(Open("VM", &result), nullptr);
}

TEST_F(EditorTest, PopupOnNamesInTheSession) {
  Run("1 ⎕FX 'R←LK' 'R←1'");
  Run("⎕FX 'R←FN' 'R←1'");
  Run("VC←1 2⍴'AB'");
  session_->Contents->SetText(D("foo LK FN VC ⎕IO X.Y"));
  struct Case {
    int pos;
    const char* caption;
    bool edit, copy;
  } cases[] = {
      {1, "Edit new function 'foo'", true, false},
      {3, "Edit new function 'foo'", true, false},  // just after the word
      {5, "Can't edit", false, false},               // locked
      {8, "Edit Function 'FN'", true, false},
      {11, "Edit Variable 'VC'", true, true},
      {15, "Can't edit", false, false},              // a system name
  };
  for (const Case& c : cases) {
    RightClick(session_, c.pos);
    EXPECT_EQ(session_->EditPopEditItem->text().toStdString(), c.caption) << c.pos;
    EXPECT_EQ(session_->EditPopEditItem->isEnabled(), c.edit) << c.pos;
    EXPECT_EQ(session_->EditPopCopyItem->isEnabled(), c.copy) << c.pos;
    EXPECT_FALSE(session_->EditPopBreakpoint->isEnabled()) << c.pos;
  }
  // Choosing Open in Editor on a new name opens an empty editor.
  RightClick(session_, 1);
  session_->EditPopEditItem->trigger();
  EXPECT_GE(shell_->FindNamedEditWindow("foo"), 0);
  // On a function the editor refuses: its text is withheld.
  RightClick(session_, 8);
  session_->EditPopEditItem->trigger();
  EXPECT_EQ(LastBox(), "Could not open FN - invalid name or locked function");
  EXPECT_EQ(shell_->FindNamedEditWindow("FN"), -1);
}

// Copy Data to Clipboard: other programs get the value's tab-separated
// text, its items that need laying out laid out by the task; this program
// pastes the value whole.
TEST_F(EditorTest, PopupCopyLaysOutItemsAndPastesBackWhole) {
  Run("VN←1 (2 3)");
  session_->Contents->SetText(D("VN"));
  QApplication::clipboard()->clear();
  RightClick(session_, 1);
  ASSERT_TRUE(session_->EditPopCopyItem->isEnabled());
  session_->EditPopCopyItem->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "1\t\"2 3\"\n");
  // This program pastes the value itself (a vector of two items), not the
  // text's 1 × 2 matrix.
  std::vector<std::uint8_t> back;
  char message[kExportMessageSize] = {};
  ASSERT_EQ(get_array_from_clipboard(&back, message), 0) << message;
  const ArrayImage pasted(back.data());
  EXPECT_EQ(pasted.type(), kExportNested);
  EXPECT_EQ(pasted.rank(), 1);
  EXPECT_EQ(pasted.length(0), 2u);
}

TEST_F(EditorTest, RightClickPastTheTextDisablesEverything) {
  session_->Contents->SetText("foo");
  session_->resize(400, 300);
  const QPoint below(5, session_->Contents->height() - 10);
  QTest::mouseClick(session_->Contents, Qt::RightButton, Qt::NoModifier, below);
  session_->EditPopupMenu->hide();
  EXPECT_EQ(session_->EditPopEditItem->text(), "Can't edit");
  for (QAction* a : session_->EditPopupMenu->actions()) {
    if (a->isSeparator()) continue;
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  }
}

// While ⍞ waits (state bits 0x6004), a name the task describes in the
// session window keeps the commands its description allows; in an editor
// the busy state leaves no command that reaches the workspace.
TEST_F(EditorTest, PopupAtAnInputRequestAllowsNoEditOutsideTheSession) {
  Run("VC←1 2⍴'AB'");
  int result = 0;
  TAPLEditWin* w = Open("VC", &result);
  ASSERT_NE(w, nullptr) << result;
  w->Contents->SetText(D("foo VC"));
  session_->Contents->SetText(D("foo VC"));
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("Q←⍞")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());
  struct Case {
    TAPLShellText* window;
    int pos;
    const char* caption;
    bool copy, properties;
  } cases[] = {
      {session_, 1, "Edit new function 'foo'", false, false},
      {session_, 5, "Edit Variable 'VC'", true, true},
      {w, 1, "Can't edit", false, false},
      {w, 5, "Can't edit", false, false},
  };
  for (const Case& c : cases) {
    RightClick(c.window, c.pos);
    EXPECT_EQ(c.window->EditPopEditItem->text().toStdString(), c.caption) << c.pos;
    EXPECT_EQ(c.window->EditPopEditItem->isEnabled(), std::string(c.caption) != "Can't edit") << c.pos;
    EXPECT_EQ(c.window->EditPopCopyItem->isEnabled(), c.copy) << c.pos;
    EXPECT_EQ(c.window->EditPopPropertiesItem->isEnabled(), c.properties) << c.pos;
  }
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("x")));
  QTest::qWait(20);
}

TEST_F(EditorTest, EditMenuNamesTheSelectedVariable) {
  Run("VC←1 2⍴'AB'");
  session_->Contents->SetText(D(" VC  "));
  session_->Contents->SelectAll();
  session_->EditMenuClick();
  EXPECT_EQ(session_->OpenEditItem->text().toStdString(), "&Edit Variable: VC");
  EXPECT_EQ(session_->EditDisplayItem->text().toStdString(), "Display &Variable: VC");
  session_->OpenEditItem->trigger();
  EXPECT_GE(shell_->FindNamedEditWindow("VC"), 0);
  // Two names: the plain caption.
  session_->Contents->SetText(D("VC VC"));
  session_->Contents->SelectAll();
  session_->EditMenuClick();
  EXPECT_EQ(session_->OpenEditItem->text().toStdString(), "&Edit Function/Variable/Class...");
  // A valid name without a value is editable as a new object: the editor
  // opens on it without the edit dialog.
  int dialogs = 0;
  set_run_modal_hook([&](QDialog*) {
    ++dialogs;
    return 2;
  });
  session_->Contents->SetText(D("NEWN"));
  session_->Contents->SelectAll();
  session_->EditMenuClick();
  EXPECT_EQ(session_->OpenEditItem->text().toStdString(), "&Edit Function/Variable/Class...");
  session_->OpenEditItem->trigger();
  set_run_modal_hook(nullptr);
  EXPECT_EQ(dialogs, 0);
  EXPECT_GE(shell_->FindNamedEditWindow("NEWN"), 0);
}

TEST_F(EditorTest, EditDialogOpensACascadeAndSkipsFunctions) {
  Run("⎕FX 'R←FN' 'R←1'");
  Run("VA←1 1⍴'A'");
  Run("VB←1 1⍴'B'");
  std::string error;
  settings_->set_resource("*edit_win_default_x: 100", &error);
  settings_->set_resource("*edit_win_default_y: 80", &error);
  std::vector<std::string> listed;
  set_run_modal_hook([&](QDialog* d) {
    auto* e = dynamic_cast<TAPLEditDialog*>(d);
    if (!e) return 2;
    for (int i = 0; i < e->lb_names->count(); ++i) listed.push_back(e->lb_names->item(i)->text().toStdString());
    EXPECT_FALSE(e->OKBtn->isEnabled());
    QTest::mouseClick(e->rb_variable, Qt::LeftButton);
    EXPECT_EQ(e->lb_names->count(), 2);
    e->lb_names->item(0)->setSelected(true);
    e->lb_names->item(1)->setSelected(true);
    EXPECT_EQ(e->ed_name->text(), "VA VB");
    QTest::keyClicks(e->ed_name, "X");  // typing deselects the list
    EXPECT_TRUE(e->lb_names->selectedItems().isEmpty());
    e->ed_name->clear();
    EXPECT_FALSE(e->OKBtn->isEnabled());
    QTest::keyClicks(e->ed_name, "N1 FN N2  N3");
    EXPECT_TRUE(e->OKBtn->isEnabled());
    QTest::mouseClick(e->OKBtn, Qt::LeftButton);
    return e->result();
  });
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  EXPECT_EQ(listed, std::vector<std::string>{"FN"});
  EXPECT_EQ(LastBox(), "Could not open FN - invalid name or locked function");
  std::vector<QPoint> places;
  for (const char* n : {"N1", "N2", "N3"}) {
    const int at = shell_->FindNamedEditWindow(n);
    ASSERT_GE(at, 0) << n;
    TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any);
    for (int i = 0; i < at; ++i) w = shell_->GetNextShellWindow(kind_any);
    places.push_back(w->pos());
  }
  EXPECT_EQ(places[1] - places[0], QPoint(16, 16));
  EXPECT_EQ(places[2] - places[1], QPoint(16, 16));
  EXPECT_EQ(settings_->number("edit_win_default_x"), 100);
  EXPECT_EQ(settings_->number("edit_win_default_y"), 80);
}

// A default place less than 16 pixels from the screen's right edge starts the
// cascade at the left edge (the editor's own 50-pixel rule alone would put
// every window there), and a name already being edited raises its editor
// without moving the cascade on.
TEST_F(EditorTest, EditDialogCascadeFromTheLeftEdgeSkipsAnOpenName) {
  const QRect screen = screen_client_rect();
  std::string error;
  const std::string x = std::to_string(screen.right() + 1 - 15);
  settings_->set_resource("*edit_win_default_x: " + x, &error);
  settings_->set_resource("*edit_win_default_y: 40", &error);
  int opened = -1;
  TAPLEditWin* already = Open("N1", &opened);
  ASSERT_EQ(opened, 0);
  set_run_modal_hook([&](QDialog* d) {
    auto* e = dynamic_cast<TAPLEditDialog*>(d);
    if (!e) return 2;
    QTest::keyClicks(e->ed_name, "N2 N1 N3");
    QTest::mouseClick(e->OKBtn, Qt::LeftButton);
    return e->result();
  });
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  std::map<std::string, std::vector<QPoint>> places;
  for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
    if (w != session_) places[w->EditedName()].push_back(w->pos());
  ASSERT_EQ(places["N1"].size(), 1u);
  ASSERT_EQ(places["N2"].size(), 1u);
  ASSERT_EQ(places["N3"].size(), 1u);
  EXPECT_EQ(places["N1"][0], already->pos());
  EXPECT_EQ(places["N2"][0].x(), screen.left());
  EXPECT_EQ(places["N3"][0] - places["N2"][0], QPoint(16, 16));
  EXPECT_EQ(settings_->number("edit_win_default_x"), std::stoi(x));
  EXPECT_EQ(settings_->number("edit_win_default_y"), 40);
}

TEST_F(EditorTest, DisplayChooserListsVariablesAndOpensNothing) {
  Run("ZV←1");
  Run("AV←2");
  Run("⎕FX 'R←FN' 'R←1'");
  std::string error;
  settings_->set_resource("*watch_win_default_x: 30", &error);
  std::vector<std::string> listed;
  int windows_before = 0;
  for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
    ++windows_before;
  set_run_modal_hook([&](QDialog* d) {
    auto* c = dynamic_cast<TAPLDisplayDlg*>(d);
    if (!c) return 2;
    for (int i = 0; i < c->VariableList->count(); ++i) listed.push_back(c->VariableList->item(i)->text().toStdString());
    EXPECT_FALSE(c->OKBtn->isEnabled());
    c->VariableList->item(0)->setSelected(true);
    c->VariableList->item(1)->setSelected(true);
    EXPECT_TRUE(c->OKBtn->isEnabled());
    QTest::mouseClick(c->OKBtn, Qt::LeftButton);
    return c->result();
  });
  session_->EditDisplayItemClick();
  EXPECT_EQ(listed, (std::vector<std::string>{"AV", "ZV"}));
  int windows_after = 0;
  for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any); w; w = shell_->GetNextShellWindow(kind_any))
    ++windows_after;
  EXPECT_EQ(windows_after, windows_before);
  EXPECT_EQ(settings_->number("watch_win_default_x"), 30);
}

TEST_F(EditorTest, WorkspaceSearchOpensAnEmptyResultsWindow) {
  bool find_all_enabled_when_empty = true;
  set_run_modal_hook([&](QDialog* d) {
    auto* s = dynamic_cast<TAPLSearchDialog*>(d);
    if (!s) return 2;
    s->EditFind->clear();
    s->FormActivate();
    find_all_enabled_when_empty = s->OKBtn->isEnabled();
    QTest::keyClicks(s->EditFind, "ABC");
    s->FormActivate();
    EXPECT_TRUE(s->OKBtn->isEnabled());
    EXPECT_EQ(s->OKBtn->text(), "&Find All");
    QTest::mouseClick(s->OKBtn, Qt::LeftButton);
    return s->result();
  });
  session_->SearchMenuItemClick();
  EXPECT_FALSE(find_all_enabled_when_empty);
  TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_search_results);
  ASSERT_NE(w, nullptr);
  auto* results = static_cast<TAPLSearchResults*>(w);
  EXPECT_EQ(results->windowTitle(), "Search results");
  EXPECT_EQ(results->SummaryLabel->text(), "No matches");
  EXPECT_EQ(results->ListBoxResults->count(), 0);
  // Busy: the list and the text disabled, the pointer over them the
  // hourglass (a disabled control shows no cursor of its own).
  const auto shape_over = [results](QWidget* target) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(results));
    QTest::mouseMove(results->windowHandle(), target->mapTo(results, target->rect().center()));
    QCoreApplication::processEvents();
    return results->windowHandle()->cursor().shape();
  };
  shell_->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  EXPECT_FALSE(results->Contents->isEnabled());
  for (QWidget* c : {static_cast<QWidget*>(results->Contents), results->ListBoxResults->viewport()}) {
    ASSERT_TRUE(c->isVisible());
    EXPECT_EQ(shape_over(c), Qt::WaitCursor);
  }
  shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  EXPECT_TRUE(results->Contents->isEnabled());
  EXPECT_NE(shape_over(results->ListBoxResults->viewport()), Qt::WaitCursor);
  EXPECT_FALSE(results->ButtonUp->isEnabled());
  EXPECT_FALSE(results->ButtonDown->isEnabled());
}

TEST_F(EditorTest, QuadEditAndEditCommandOpenTheEditor) {
  Run("VC←1 2⍴'AB'");
  Run("VD←1 2⍴'CD'");
  EXPECT_EQ(Run("⍴⎕EDIT 'VC'"), "0 0\n");
  ASSERT_GE(shell_->FindNamedEditWindow("VC"), 0);
  EXPECT_NE(Run("3 ⎕EDIT 'VC'").find("DOMAIN ERROR"), std::string::npos);
  EXPECT_NE(Run("⎕EDIT 2 2⍴'AB'").find("RANK ERROR"), std::string::npos);
  EXPECT_EQ(Run(")EDIT VD"), "");
  EXPECT_GE(shell_->FindNamedEditWindow("VD"), 0);
  // Asked for at immediate execution: not modal, fixed once the
  // interpreter waits for a line.
  EXPECT_EQ(edit_requests_, (std::vector<int>{0, 0}));
  auto* w = open_editor(shell_.get(), "VC", 1);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->fix_while_waiting);
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
  // An object the editor refuses is the request's error.
  Run("⎕FX 'R←FN' 'R←1'");
  boxes_.clear();
  EXPECT_NE(Run("⎕EDIT 'FN'").find("DEFN ERROR"), std::string::npos);
  EXPECT_EQ(LastBox(), "Could not open FN - invalid name or locked function");
  EXPECT_EQ(shell_->FindNamedEditWindow("FN"), -1);
}

// Each program's own texts: the unsaved-changes question (its line break),
// and an editor that cannot be made, for the interpreter's request
// (⎕EDIT) and for the Edit menu item.
TEST_F(EditorTest, EachProgramsTextsForUnsavedChangesAndEditorsThatCannotBeMade) {
  struct Case {
    const BuildProfile& profile;
    const char *question, *request, *menu;
  } cases[] = {
      {full_build_profile(),
       "VC not saved\r\n\r\nChanges made to VC will be discarded\r\nunless it is saved back in the workspace.\r\n"
       "Save changes to VC before closing?",
       "Out of memory - Can't open edit window", "Out of memory - Cannot open edit window"},
      {earlier_build_profile(),
       "VC not saved\r\n\r\nChanges made to VC will be discarded unless it is\r\nsaved back in the workspace.\r\n"
       "Save changes to VC before closing?",
       "Out of memory - Can't edit function/operator/variable",
       "Out of memory - Cannot edit function/operator/variable"},
  };
  Run("VC←1 2⍴'AB'");
  for (const Case& c : cases) {
    install_build_profile(c.profile);
    int result = -1;
    TAPLEditWin* w = Open("VC", &result);
    ASSERT_NE(w, nullptr);
    Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
    Type(w->Contents, "X");
    boxes_.clear();
    answer_ = MB_NO;
    w->close();
    answer_ = MB_OK;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.question);
    // No editor can be made.
    set_edit_window_maker([](QWidget*) -> TAPLEditWin* { throw std::bad_alloc(); });
    boxes_.clear();
    Run("⎕EDIT 'VC'");
    EXPECT_EQ(LastBox(), c.request);
    boxes_.clear();
    set_run_modal_hook([](QDialog*) { return 2; });  // the edit dialog that follows: cancelled
    session_->Contents->SetText(D("VC"));
    session_->Contents->SelectAll();
    session_->EditMenuClick();
    session_->OpenEditItem->trigger();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0].text, c.menu);
    set_edit_window_maker(nullptr);
    set_run_modal_hook(nullptr);
  }
  install_build_profile(full_build_profile());
  EXPECT_EQ(Run("VC[1;]"), "AB\n");  // nothing was saved
}

// ⎕EDIT on a line of a running function (as every packaged application
// asks for it) is modal: the function waits for the editor, which fixes
// meanwhile though the interpreter does not wait for a line, and goes on
// with the fixed value once it has closed.
TEST_F(EditorTest, QuadEditInAFunctionIsModalAndFixesWhileTheFunctionWaits) {
  Run("VC←1 2⍴'AB'");
  ASSERT_EQ(Run("⎕FX 'R←EDITVC' 'R←⎕EDIT ''VC''' 'R←VC'"), "EDITVC\n");
  struct Seen {
    bool called = false, fixes = false, modal = false, interpreter_waits_for_line = true, offered = false;
    bool modified_after_fix = true;
  } seen;
  set_modal_window_hook([&](QWidget* window) {
    auto* w = dynamic_cast<TAPLEditWin*>(window);
    ASSERT_NE(w, nullptr);
    seen.called = true;
    seen.fixes = w->fix_while_waiting;
    seen.modal = w->windowModality() == Qt::ApplicationModal;
    seen.interpreter_waits_for_line = task_->IsAwaitingInput();
    EXPECT_TRUE(Active(w));
    Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
    Type(w->Contents, "ZQ");
    // The File menu offers the fix, and Ctrl+S does it.
    w->FileMenuClick();
    seen.offered = w->EditFixItem->isEnabled();
    Key(w->Contents, Qt::Key_S, Qt::ControlModifier);
    seen.modified_after_fix = w->GetModifiedState();
    w->close();
  });
  EXPECT_EQ(Run("EDITVC"), "ABZQ\n");
  EXPECT_TRUE(seen.called);
  EXPECT_TRUE(seen.fixes);
  EXPECT_TRUE(seen.modal);
  EXPECT_FALSE(seen.interpreter_waits_for_line);
  EXPECT_TRUE(seen.offered);
  EXPECT_FALSE(seen.modified_after_fix);
  EXPECT_TRUE(boxes_.empty()) << LastBox();
  EXPECT_EQ(edit_requests_, (std::vector<int>{-1}));
  EXPECT_EQ(shell_->FindNamedEditWindow("VC"), -1);
  EXPECT_EQ(Run("⍴VC"), "1 4\n");

  // Closed with its changes unsaved while the function waits: asked as a
  // fixable editor is (Yes, No, Cancel), and Yes fixes.
  ASSERT_EQ(Run("⎕FX 'R←EDITASK' 'R←⎕EDIT ''VC''' 'R←⍞'"), "EDITASK\n");
  set_modal_window_hook([&](QWidget* window) {
    auto* w = static_cast<TAPLEditWin*>(window);
    Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
    Type(w->Contents, "!");
    answer_ = MB_YES;
    w->close();
  });
  boxes_.clear();
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("EDITASK")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());  // now in ⍞
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, 51u);
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("x")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());
  text_.clear();
  EXPECT_EQ(Run("VC"), "ABZQ!\n");

  // Through ⍎ the line asking is not the function's own: the editor is
  // not modal, and the function goes on at once.
  edit_requests_.clear();
  bool modal_run = false;
  set_modal_window_hook([&](QWidget*) { modal_run = true; });
  ASSERT_EQ(Run("⎕FX 'R←EXECVC' 'R←⍎''⎕EDIT ''''VC''''''' 'R←1'"), "EXECVC\n");
  EXPECT_EQ(Run("EXECVC"), "1\n");
  EXPECT_FALSE(modal_run);
  EXPECT_EQ(edit_requests_, (std::vector<int>{0}));
  auto* w = open_editor(shell_.get(), "VC", 1);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->fix_while_waiting);
  EXPECT_EQ(w->windowModality(), Qt::NonModal);
}

// A function's ⎕EDIT of a name whose editor is already open (opened
// without waiting) activates that editor and ends there, in either
// program: the function goes on at once with no error, and the editor
// stays an ordinary one, which fixes only once the interpreter waits for
// a line again, not while the function waits at its ⍞ read.
TEST_F(EditorTest, QuadEditInAFunctionOfAnOpenEditorActivatesItAndGoesOn) {
  Run("VC←1 2⍴'AB'");
  ASSERT_EQ(Run("⎕FX 'EDITVC;X' '⍴⎕EDIT ''VC''' 'X←⍞' '⍴VC'"), "EDITVC\n");
  for (const BuildProfile* profile : {&full_build_profile(), &earlier_build_profile()}) {
    install_build_profile(*profile);
    const std::string program = profile->program_name;
    Run("⎕EDIT 'VC'");
    const int open = shell_->FindNamedEditWindow("VC");
    ASSERT_GE(open, 0) << program;
    QPointer<TAPLEditWin> w = open_editor(shell_.get(), "VC", 1);
    ASSERT_TRUE(w) << program;
    activate_widget(session_);
    ASSERT_TRUE(Active(session_)) << program;
    bool modal_run = false;
    set_modal_window_hook([&](QWidget* window) {
      modal_run = true;
      window->close();
    });
    edit_requests_.clear();
    boxes_.clear();
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("EDITVC")));
    // The request ends before the function's ⍞ read, with no error.
    ASSERT_TRUE(Waiting()) << program;
    EXPECT_EQ(text_, "0 0\n") << program;
    EXPECT_FALSE(modal_run) << program;
    EXPECT_EQ(edit_requests_, (std::vector<int>{-1})) << program;
    EXPECT_EQ(shell_->FindNamedEditWindow("VC"), open) << program;
    EXPECT_TRUE(w) << program;  // not closed
    if (w) {
      EXPECT_TRUE(Active(w)) << program;
      EXPECT_FALSE(w->fix_while_waiting) << program;
      EXPECT_EQ(w->windowModality(), Qt::NonModal) << program;
      // While the function waits at ⍞ the editor cannot fix.
      Key(w->Contents, Qt::Key_End, Qt::ControlModifier);
      Type(w->Contents, "Y");
      w->FileMenuClick();
      EXPECT_FALSE(w->EditFixItem->isEnabled()) << program;
      EXPECT_EQ(w->sup_fix(), -1) << program;
      EXPECT_EQ(LastBox(), "Error fixing object - function executing") << program;
    }
    text_.clear();
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("x")));
    QTest::qWait(10);
    ASSERT_TRUE(Waiting()) << program;
    EXPECT_EQ(text_, "1 2\n") << program;
    text_.clear();
    ASSERT_TRUE(w) << program;
    // Back at immediate execution it fixes.
    w->FileMenuClick();
    EXPECT_TRUE(w->EditFixItem->isEnabled()) << program;
    EXPECT_EQ(w->sup_fix(), 0) << LastBox();
    EXPECT_EQ(Run("VC"), "ABY\n") << program;
    set_modal_window_hook(nullptr);
    Run("VC←1 2⍴'AB'");
    w->close();
  }
  install_build_profile(full_build_profile());
}

// Ctrl+W closes an editor: one command owns the key.
TEST_F(EditorTest, CtrlWClosesTheEditorAndNoKeyIsClaimedTwice) {
  Run("VC←1 2⍴'AB'");
  for (TAPLShellText* window : std::vector<TAPLShellText*>{session_, open_editor(shell_.get(), "VC", 1)}) {
    ASSERT_NE(window, nullptr);
    std::map<QString, QString> owner;
    for (QAction* a : window->findChildren<QAction*>()) {
      const QString keys = a->shortcut().toString();
      // The window's own, in its menus (its editors are children of the
      // session window).
      QObject* p = a->parent();
      while (p && !(p->isWidgetType() && static_cast<QWidget*>(p)->isWindow() && !qobject_cast<QMenu*>(p)))
        p = p->parent();
      if (keys.isEmpty() || p != window) continue;
      EXPECT_TRUE(owner.emplace(keys, a->text()).second)
          << keys.toStdString() << ": " << owner[keys].toStdString() << " and " << a->text().toStdString();
    }
  }
  QPointer<TAPLEditWin> w = open_editor(shell_.get(), "VC", 1);
  ASSERT_TRUE(w);
  ASSERT_TRUE(Active(w));
  QTest::keyClick(w->windowHandle(), Qt::Key_W, Qt::ControlModifier);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  EXPECT_EQ(shell_->FindNamedEditWindow("VC"), -1);
}

// A newly opened editor, and one raised again, takes the keys typed at
// once: its text has the focus.
TEST_F(EditorTest, OpenedAndRaisedEditorsTakeTypedKeys) {
  Run("VC←1 2⍴'AB'");
  TAPLEditWin* w = open_editor(shell_.get(), "VC", 1);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Active(w));
  QTest::keyClick(w->windowHandle(), Qt::Key_X);
  EXPECT_EQ(w->Contents->GetTextCopy(), "xAB");
  activate_widget(session_);
  ASSERT_TRUE(Active(session_));
  ASSERT_EQ(open_editor(shell_.get(), "VC", 1), w);  // raised again
  ASSERT_TRUE(Active(w));
  QTest::keyClick(w->windowHandle(), Qt::Key_Y);
  EXPECT_EQ(w->Contents->GetTextCopy(), "xyAB");
}

// The shell's create-class question: a name typed in an empty field (OK
// only while there is one), a parent chosen from the workspace's classes.
TEST_F(EditorTest, CreateClassDialogMakesAClassUnderTheChosenParent) {
  // Without the class dialogs the question is not built.
  APLShell::set_create_class_question(nullptr);
  EXPECT_EQ(shell_->AskCreateClass("Animal"), 24);
  install_class_dialogs();
  std::vector<std::vector<std::string>> offered;
  const auto answer = [&](const std::string& name, int parent_row, bool ok) {
    set_run_modal_hook([&, name, parent_row, ok](QDialog* d) {
      auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
      if (!c) return 2;
      std::vector<std::string> rows;
      for (int i = 0; i < c->ListBoxParent->count(); ++i) rows.push_back(c->ListBoxParent->item(i)->text().toStdString());
      offered.push_back(rows);
      EXPECT_EQ(c->ListBoxParent->currentRow(), 0);
      EXPECT_FALSE(c->EditClassName->isReadOnly());
      EXPECT_FALSE(c->OKBtn->isEnabled());
      QTest::keyClicks(c->EditClassName, "Q");
      EXPECT_TRUE(c->OKBtn->isEnabled());
      QTest::keyClick(c->EditClassName, Qt::Key_Backspace);
      EXPECT_FALSE(c->OKBtn->isEnabled());
      QTest::keyClicks(c->EditClassName, QString::fromStdString(name));
      c->ListBoxParent->setCurrentRow(parent_row);
      QTest::mouseClick(ok ? c->OKBtn : c->CancelBtn, Qt::LeftButton);
      return c->result();
    });
  };
  answer("Animal", 0, true);
  EXPECT_EQ(shell_->AskCreateClass(nullptr), 0);
  answer("Dog", 1, true);
  EXPECT_EQ(shell_->AskCreateClass(""), 0);
  answer("Cat", 1, false);
  EXPECT_EQ(shell_->AskCreateClass(nullptr), 120);
  set_run_modal_hook(nullptr);
  ASSERT_EQ(offered.size(), 3u);
  // In a workspace without classes only "<None>" is offered.
  EXPECT_EQ(offered[0], std::vector<std::string>{"<None>"});
  EXPECT_EQ(offered[1], (std::vector<std::string>{"<None>", "Animal"}));
  EXPECT_EQ(Run("⎕NC 3 6⍴'AnimalDog   Cat   '"), "9 9 0\n");
  EXPECT_TRUE(boxes_.empty()) << LastBox();
}

// Reparenting: the class is not offered as its own parent, a class derived
// from it is refused with its own message, and "<None>" takes the parent
// away.
TEST_F(EditorTest, ReparentDialogRefusesADescendantAndTakesNone) {
  install_class_dialogs();
  for (const char* name : {"Base", "Mid"}) {
    set_run_modal_hook([name](QDialog* d) {
      auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
      if (!c) return 2;
      // A name given: shown read-only, OK at once.
      EXPECT_TRUE(c->EditClassName->isReadOnly());
      EXPECT_EQ(c->EditClassName->text().toStdString(), name);
      EXPECT_TRUE(c->OKBtn->isEnabled());
      c->ListBoxParent->setCurrentRow(c->ListBoxParent->count() - 1);
      QTest::mouseClick(c->OKBtn, Qt::LeftButton);
      return c->result();
    });
    ASSERT_EQ(shell_->AskCreateClass(name), 0) << name;
  }
  set_run_modal_hook(nullptr);
  // Mid derives from Base: Base cannot take Mid as its parent.
  struct Case {
    const char* cls;
    const char* parent;  // null: "<None>"
    int result;
    const char* box;  // "" none
  } cases[] = {
      {"Base", "Mid", 12, "Could not re-parent - new parent is descended from this class"},
      {"Mid", nullptr, 0, ""},
      {"Base", "Mid", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " under " + (c.parent ? c.parent : "<None>"));
    boxes_.clear();
    TAPLCreateClassDialog d(session_);
    ASSERT_EQ(d.Populate(c.cls, true), 0);
    EXPECT_EQ(d.windowTitle().toStdString(), "Reparent class");
    EXPECT_EQ(d.LabelPrompt->text().toStdString(), "Reparent");
    EXPECT_EQ(d.LabelInherit->text().toStdString(), "Select new parent:");
    std::vector<std::string> rows;
    for (int i = 0; i < d.ListBoxParent->count(); ++i) rows.push_back(d.ListBoxParent->item(i)->text().toStdString());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string(c.cls)), 0) << "offered as its own parent";
    const auto at = c.parent ? std::find(rows.begin(), rows.end(), std::string(c.parent)) : rows.begin();
    ASSERT_NE(at, rows.end());
    d.ListBoxParent->setCurrentRow(static_cast<int>(at - rows.begin()));
    EXPECT_EQ(d.ReparentClass(), c.result);
    EXPECT_EQ(LastBox(), c.box);
  }
}

// The parent taken is the row the list shows chosen: a row taken back out
// of the choice (Ctrl with a click or with Space) leaves no parent, though
// the focus stays on it.
TEST_F(EditorTest, CreateClassDialogTakesTheParentTheListShowsChosen) {
  ASSERT_EQ(Run("⍴⎕FX 'Animal {' '}'"), "6\n");
  struct Case {
    const char* cls;
    bool unchoose_by_click;  // Ctrl+click on the chosen row
    bool unchoose_by_space;  // Ctrl+Space on it
    const char* chain;       // ⎕CLASS of an instance: the class and its parents
  } cases[] = {
      {"Qa", false, false, "2\n"},
      {"Qb", true, false, "1\n"},
      {"Qc", false, true, "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    boxes_.clear();
    TAPLCreateClassDialog d(session_);
    ASSERT_EQ(d.Populate(c.cls, false), 0);
    d.show();
    QListWidget* list = d.ListBoxParent;
    const auto found = list->findItems(QStringLiteral("Animal"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QListWidgetItem* animal = found.front();
    list->scrollToItem(animal);
    const QPoint at = list->visualItemRect(animal).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(animal->isSelected());
    if (c.unchoose_by_click) QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    if (c.unchoose_by_space) QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(list->selectedItems().isEmpty(), c.unchoose_by_click || c.unchoose_by_space);
    EXPECT_EQ(d.CreateClass(), 0);
    EXPECT_EQ(Run((std::string("⍴⎕CLASS ⎕NEW '") + c.cls + "'").c_str()), c.chain);
    EXPECT_TRUE(boxes_.empty()) << LastBox();
  }
}

// The new-member question types APL names.
TEST_F(EditorTest, NewMemberDialogTakesAnAplName) {
  TAPLNewMemberDialog d(session_);
  EXPECT_EQ(d.windowTitle().toStdString(), "Create new member");
  EXPECT_EQ(d.LabelEnter->text().toStdString(), "Enter name for new member:");
  EXPECT_EQ(d.EditMemberName->font().family(), apl_dialog_font().family());
}

}  // namespace
}  // namespace editor_test
}  // namespace zema
