// The array editor on a local task whose interpreter runs on its own thread:
// opening names and properties, the grid and its axis tabs, typing into
// cells with real keys, the element editor, undo, the clipboard, fixing and
// closing, and ⎕EDIT of awkward values. The values that reach the workspace
// are read back through APL.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/display_text.h"
#include "components/small_controls.h"
#include "components/rich_edit.h"
#include "host/array_export.h"
#include "host/charset.h"
#include "host/settings.h"
#include "host/utilities.h"
#include "platform/array_clipboard.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/editors/array_dialogs.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/edit_dialogs.h"
#include "windows/name_popup.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "live_task_fixture.h"
#include "pdf_pages.h"
#include "task_thread.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace array_editor_test {
namespace {

using testing_support::D;

// A window that records the messages it is sent.
class Listener : public TAPLShellWindow {
 public:
  using TAPLShellWindow::TAPLShellWindow;
  void AcceptMsg(int msg, int arg, void* ptr) override {
    messages.push_back(msg);
    TAPLShellWindow::AcceptMsg(msg, arg, ptr);
  }
  std::vector<int> messages;
};

class ArrayEditorTest : public testing_support::LiveTaskTest {
 protected:
  ArrayEditorTest() : LiveTaskTest("array editor test", 24e6) { answer_ = MB_NO; }
  void SetUp() override {
    // The openers make the array editor, as in the full program.
    install_array_editor();
    LiveTaskTest::SetUp();
  }
  void TearDown() override {
    set_convert_to_nest_hook(nullptr);
    set_rows_cols_hook(nullptr);
    answer_ = MB_NO;
    LiveTaskTest::TearDown();
  }
  // The task's full-screen edit requests open editors in its shell.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
  }
  // A new array editor on `name`; null (the result in `*result`) when it
  // refused.
  TAPLGeneralEditWin* Open(const char* name, int kind = 1, int* result = nullptr) {
    auto* w = new TAPLGeneralEditWin(session_);
    w->setWindowFlag(Qt::Window, true);
    const int r = w->OpenEditWindow(D(name), kind, shell_.get());
    if (result) *result = r;
    if (r != 0) {
      delete w;
      return nullptr;
    }
    w->resize(700, 420);
    w->show();
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->FocusPrimaryControl();
    return w;
  }
  static QPoint Cell(TAPLGeneralEditWin* w, int col, int row) { return w->grid->CellRect(col, row).center(); }
  static void Click(TAPLGeneralEditWin* w, int col, int row, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseClick(w->grid->viewport(), Qt::LeftButton, m, Cell(w, col, row));
  }
  // Types `text` over cell (col, row) and leaves it with Return; the commit
  // follows at the next tick of the editor's timer, waited for.
  void TypeInto(TAPLGeneralEditWin* w, int col, int row, const char* text) {
    Click(w, col, row);
    if (*text == 0) {
      QTest::keyClick(w->grid, Qt::Key_F2);
      QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Delete);
    } else {
      QTest::keyClicks(w->grid, QString::fromUtf8(text));
    }
    // The user types into an editor drawn over the cell typed into.
    EXPECT_EQ(w->grid->InplaceEditor()->geometry(), w->grid->CellRect(col, row)) << text;
    QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
    for (int i = 0; i < 400 && w->pending_row >= 0; ++i) QTest::qWait(5);
  }
  std::string CellText(TAPLGeneralEditWin* w, int col, int row, int width = 1000) {
    return w->CellDisplay(col, row, QFontMetrics(w->grid->font()), width).text.toStdString();
  }
};

const char kNotNumeric[] =
    "Not a valid numeric scalar.\r\n(Use 'Restructure..' or 'Edit Element..' to change the array to nested/mixed)";

TEST_F(ArrayEditorTest, OpeningNamesValuesAndProperties) {
  // A name without a value, as a variable: an empty vector, fixed as one.
  TAPLGeneralEditWin* w = Open("NV");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->NoDataLabel->isVisible());
  EXPECT_EQ(w->NoDataLabel->text().toStdString(), "There is no data to display (no value assigned to name)");
  EXPECT_FALSE(w->grid->isVisible());
  EXPECT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("(⍴NV),⎕DR NV"), "0 2\n");

  // A 3×4×5 array: its shape, rank and caption.
  Run("A3←3 4 5⍴⍳60");
  w = Open("A3");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->TextShape->text().toStdString(), "3x4x5");
  EXPECT_EQ(w->TextRank->text().toStdString(), "3");
  EXPECT_EQ(w->TextType->text().toStdString(), "Numeric");
  EXPECT_EQ(w->GetWindowTitle(), "Edit CLEAR WS: A3");
  EXPECT_EQ(w->window_kind, kind_variable_editor);
  EXPECT_EQ(shell_->FindNamedEditWindow("A3"), w == nullptr ? -1 : shell_->FindNamedEditWindow("A3"));
  EXPECT_GE(shell_->FindNamedEditWindow("A3"), 0);

  struct Refusal {
    const char* setup;
    const char* name;
    int result;
    const char* box;
  } refusals[] = {
      {"M6←1 1 1 1 1 2⍴0", "M6", 104, "Could not open M6 - rank is greater than 5"},
      {"OV←5", "OV.Prop", 12, "Cannot edit - OV is not a class definition"},
      {"", "1X", 112, "Could not open 1X - invalid name"},
  };
  for (const Refusal& r : refusals) {
    if (*r.setup) Run(r.setup);
    boxes_.clear();
    int result = 0;
    EXPECT_EQ(Open(r.name, 1, &result), nullptr) << r.name;
    EXPECT_EQ(result, r.result) << r.name;
    EXPECT_EQ(LastBox(), r.box);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back().caption, "ZEMA Error");
    EXPECT_EQ(shell_->FindNamedEditWindow(r.name), -1);
  }

  // obj.Prop of an instance edits that property.
  for (const char* line : {"∇Pt {", "x←1 2 3", "}", "P←⎕NEW 'Pt'"}) Run(line);
  w = Open("P.x");
  ASSERT_NE(w, nullptr) << LastBox();
  EXPECT_TRUE(w->instance_property);
  EXPECT_EQ(CellText(w, 2, 1), "3");
  TypeInto(w, 2, 1, "9");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("P.x"), "1 2 9\n");

  // An owner with no value: the person is asked whether to make it a class.
  install_class_dialogs();
  int asked = 0;
  set_run_modal_hook([&](QDialog* d) {
    auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
    if (!c) return 2;
    ++asked;
    EXPECT_EQ(c->EditClassName->text().toStdString(), "NewCls");
    return asked == 1 ? 2 : 1;  // cancelled the first time, OK the second
  });
  int result = 0;
  EXPECT_EQ(Open("NewCls.Prop", 1, &result), nullptr);
  EXPECT_EQ(result, 120);
  EXPECT_EQ(Run("⎕NC 'NewCls'"), "0\n");
  w = Open("NewCls.Prop", 1, &result);
  set_run_modal_hook(nullptr);
  ASSERT_NE(w, nullptr) << LastBox();
  EXPECT_TRUE(w->is_class_member);
  EXPECT_EQ(Run("⎕NC 'NewCls'"), "9\n");

  // A function still opens as text.
  Run("⎕FX 'R←FN' 'R←1'");
  boxes_.clear();
  EXPECT_EQ(Open("FN", 0), nullptr);
  EXPECT_EQ(LastBox(), "Could not open FN - invalid name or locked function");
}

// Every opener makes the array editor for a variable: open_editor (⎕EDIT
// and the Edit menu), the name popup, the edit dialog.
TEST_F(ArrayEditorTest, TheOpenersMakeTheArrayEditor) {
  Run("V←1 2 3");
  Run("W←2 2⍴0.5");
  Run("X←⍳4");
  auto opened = [&](const char* name) -> TAPLGeneralEditWin* {
    const int at = shell_->FindNamedEditWindow(name);
    if (at < 0) return nullptr;
    TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any);
    for (int i = 0; i < at; ++i) w = shell_->GetNextShellWindow(kind_any);
    return dynamic_cast<TAPLGeneralEditWin*>(w);
  };
  auto* v = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D("V"), 1));
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->GridMode());
  APLShellPopUp popup(session_);
  popup.name = D("W");
  popup.name_class = 3;
  popup.DoEdit();
  ASSERT_NE(opened("W"), nullptr);
  EXPECT_TRUE(opened("W")->GridMode());
  set_run_modal_hook([&](QDialog* d) {
    auto* e = dynamic_cast<TAPLEditDialog*>(d);
    if (!e) return 2;
    QTest::mouseClick(e->rb_variable, Qt::LeftButton);
    QTest::keyClicks(e->ed_name, "X");
    QTest::mouseClick(e->OKBtn, Qt::LeftButton);
    return e->result();
  });
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  ASSERT_NE(opened("X"), nullptr);
  EXPECT_TRUE(opened("X")->GridMode());
  EXPECT_EQ(opened("X")->TextShape->text().toStdString(), "4");
}

TEST_F(ArrayEditorTest, FixingAssignsRefusesWhileRunningAndKeepsAFailedCopy) {
  Run("V←1 2 3");
  auto* listener = new Listener(session_);
  shell_->AddWindowToShell(listener);
  TAPLGeneralEditWin* w = Open("V");
  ASSERT_NE(w, nullptr);
  TypeInto(w, 1, 1, "7");
  EXPECT_TRUE(w->model.array_modified);
  EXPECT_TRUE(w->GetModifiedState());
  EXPECT_EQ(w->model.undo.size(), 1u);
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("V"), "1 7 3\n");
  EXPECT_TRUE(w->model.undo.empty());
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_NE(std::find(listener->messages.begin(), listener->messages.end(), int(msg_object_fixed)),
            listener->messages.end());

  // While a function runs (here: waiting in ⍞) the fix is refused and the
  // window stays modified; closing offers only to abandon the changes.
  TypeInto(w, 0, 1, "5");
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("Z←⍞")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());
  boxes_.clear();
  EXPECT_EQ(w->sup_fix(), -1);
  EXPECT_EQ(LastBox(), "Error fixing object - function executing");
  EXPECT_TRUE(w->GetModifiedState());
  answer_ = MB_CANCEL;
  boxes_.clear();
  QPointer<TAPLGeneralEditWin> alive(w);
  w->close();
  ASSERT_TRUE(alive);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "V not saved\r\n\r\nV cannot be saved while APL is executing.\r\nClose window and abandon changes?");
  EXPECT_EQ(boxes_[0].flags, 49u);
  ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal("x")));
  QTest::qWait(20);
  ASSERT_TRUE(Waiting());
  text_.clear();

  // A failed assignment (V is now a function) says so and keeps the copy.
  Run("⎕EX 'V'");
  Run("⎕FX 'R←V' 'R←1'");
  boxes_.clear();
  EXPECT_NE(w->sup_fix(), 0);
  EXPECT_EQ(LastBox(), "Cannot assign variable in workspace - DOMAIN ERROR");
  EXPECT_TRUE(w->model.array_modified);
  EXPECT_EQ(w->model.value.number(0), 5);
  // Closing while idle asks Yes/No/Cancel; No closes.
  answer_ = MB_NO;
  boxes_.clear();
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].flags, 51u);
  EXPECT_EQ(boxes_[0].text,
            "V not saved\r\n\r\nChanges made to V will be discarded unless it is\r\nsaved back in the workspace.\r\n"
            "Save changes to V before closing?");
}

// A fix that does not fit the workspace is WS FULL, and the copy stays to
// be fixed once there is room.
TEST_F(ArrayEditorTest, AFixThatDoesNotFitIsWsFull) {
  Run("FILL←(1.5E6)⍴0.5");
  Run("BIG←1000 1000⍴0.25");
  TAPLGeneralEditWin* w = Open("BIG");
  ASSERT_NE(w, nullptr);
  TypeInto(w, 1, 1, "7");
  boxes_.clear();
  EXPECT_EQ(w->sup_fix(), 4);
  EXPECT_EQ(LastBox(), "Cannot assign variable in workspace - WS FULL");
  EXPECT_TRUE(w->GetModifiedState());
  Run("⎕EX 'FILL'");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("BIG[1;1 2]"), "7 0.25\n");
}

TEST_F(ArrayEditorTest, GridHeadersTabsAndCellLooks) {
  Run("E←0 5⍴0");
  TAPLGeneralEditWin* w = Open("E");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->grid->isVisible());
  EXPECT_EQ(w->NoDataLabel->text().toStdString(),
            "There is no data to display because one or more dimensions have zero length");
  EXPECT_FALSE(w->ButtonElementEdit->isEnabled());

  // A vector: a header row of indices from ⎕IO, no header column.
  for (int io : {0, 1}) {
    Run(io ? "⎕IO←1" : "⎕IO←0");
    Run("VV←10 20 30");
    w = Open("VV");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->grid->FixedRows(), 1);
    EXPECT_EQ(w->grid->FixedCols(), 0);
    EXPECT_EQ(CellText(w, 0, 0), std::to_string(io));
    EXPECT_EQ(CellText(w, 2, 0), std::to_string(io + 2));
    EXPECT_EQ(CellText(w, 1, 1), "20");
    w->close();
  }

  // Rank 4: two strips; choosing [2;;;] relabels the inner one.
  Run("R4←2 3 4 5⍴⍳120");
  w = Open("R4");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->axis_tabs.size(), 2u);
  EXPECT_EQ(w->axis_tabs[0]->tabText(1).toStdString(), "[2;;;]");
  EXPECT_EQ(w->axis_tabs[1]->tabText(0).toStdString(), "[1;1;;]");
  QTest::mouseClick(w->axis_tabs[0], Qt::LeftButton, Qt::NoModifier, w->axis_tabs[0]->tabRect(1).center());
  EXPECT_EQ(w->axis_tabs[0]->currentIndex(), 1);
  std::vector<std::string> inner;
  for (int i = 0; i < w->axis_tabs[1]->count(); ++i) inner.push_back(w->axis_tabs[1]->tabText(i).toStdString());
  EXPECT_EQ(inner, (std::vector<std::string>{"[2;1;;]", "[2;2;;]", "[2;3;;]"}));
  // The plane [2;1;;] starts at element 60.
  EXPECT_EQ(CellText(w, 1, 1), "61");
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "[2;1;1;1]");

  // A long leading axis shows a window of its tabs that follows the choice.
  Run("LONG←5000 2 2⍴⍳20000");
  w = Open("LONG");
  ASSERT_NE(w, nullptr);
  QTabBar* bar = w->axis_tabs[0];
  EXPECT_EQ(bar->count(), 100);
  EXPECT_EQ(bar->tabText(99).toStdString(), "[100;;]");
  bar->setCurrentIndex(99);  // the window's edge: it moves on
  EXPECT_EQ(w->AxisIndex(0), 99u);
  EXPECT_EQ(bar->tabText(bar->currentIndex()).toStdString(), "[100;;]");
  EXPECT_GT(bar->currentIndex(), 0);
  EXPECT_LT(bar->currentIndex(), 99);
  EXPECT_EQ(CellText(w, 1, 1), "397");
  w->SelectCell(4 * 4321 + 3);
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "[4322;2;2]");
  EXPECT_EQ(bar->tabText(bar->currentIndex()).toStdString(), "[4322;;]");
  EXPECT_EQ(CellText(w, 2, 2), std::to_string(4 * 4321 + 4));

  // A number in a narrow column is cut to a prefix and "...".
  Run("BIG←1 1⍴123456789.123");
  w = Open("BIG");
  ASSERT_NE(w, nullptr);
  const QFontMetrics m(w->grid->font());
  // The cell's text is "%.10f" of the double, "123456789.1229999959".
  const std::string narrow = CellText(w, 1, 1, m.horizontalAdvance(QStringLiteral("123456789.12...")) + 4);
  EXPECT_EQ(narrow, "123456789.12...");
  EXPECT_EQ(CellText(w, 1, 1), format_flt(123456789.123));

  // The headers of the current row and column are blue, and follow it.
  Run("M←3 4⍴⍳12");
  w = Open("M");
  ASSERT_NE(w, nullptr);
  auto blue = [&](int col, int row) { return w->CellDisplay(col, row, m, 100).blue; };
  EXPECT_TRUE(blue(0, 1) && blue(1, 0));
  EXPECT_FALSE(blue(0, 2) || blue(2, 0));
  Click(w, 3, 2);
  EXPECT_TRUE(blue(0, 2) && blue(3, 0));
  EXPECT_FALSE(blue(0, 1) || blue(1, 0));
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "[2;3]");

  // A larger font widens columns and heightens rows; nested rows are taller.
  const int width = w->grid->DefaultColWidth(), height = w->grid->DefaultRowHeight();
  w->SpecialFontItemClick(24);
  EXPECT_GT(w->grid->DefaultColWidth(), width);
  EXPECT_GT(w->grid->DefaultRowHeight(), height);
  Run("NM←2 2⍴'ab' 1 2 3");
  TAPLGeneralEditWin* n = Open("NM");
  ASSERT_NE(n, nullptr);
  w->SpecialFontItemClick(10);
  n->SpecialFontItemClick(10);
  EXPECT_GT(n->grid->DefaultRowHeight(), w->grid->DefaultRowHeight());
}

TEST_F(ArrayEditorTest, CellBackgroundsByKind) {
  Run("NM←1 3⍴5 'abc' (2 2⍴1)");
  TAPLGeneralEditWin* w = Open("NM");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  QTest::qWait(20);
  const QImage shot = w->grid->viewport()->grab().toImage();
  // Away from the current cell, whose selection colour hides the kind.
  auto corner = [&](int col) { return QColor(shot.pixel(w->grid->CellRect(col, 1).bottomRight() - QPoint(2, 2))); };
  EXPECT_EQ(corner(2).rgb() & 0xFFFFFF, 0xFFFFE0u);
  EXPECT_EQ(corner(3).rgb() & 0xFFFFFF, 0xF0F0FFu);
  Click(w, 2, 1);
  QTest::qWait(20);
  const QImage second = w->grid->viewport()->grab().toImage();
  EXPECT_EQ(QColor(second.pixel(w->grid->CellRect(1, 1).bottomRight() - QPoint(2, 2))).rgb() & 0xFFFFFF, 0xFFFFFFu);
}

// A text item holding a line end (⎕TCLF or ⎕TCNL) is a multi-line text: the
// grid shows it as "<Array>" and it cannot be typed over in its cell, where a
// one-line editor would lose the line break.
TEST_F(ArrayEditorTest, TextItemsWithLineEndsAreNotTypedOver) {
  Run("LE←1 4⍴'one' ('a',⎕TCLF,'b') ('a',⎕TCNL,'b') ('a',⎕TCNL,⎕TCLF,'b')");
  TAPLGeneralEditWin* w = Open("LE");
  ASSERT_NE(w, nullptr);
  struct Case {
    int col;
    const char* text;
    bool read_only;
  };
  for (const Case& c : {Case{1, "one", false}, Case{2, "<Array>", true}, Case{3, "<Array>", true},
                        Case{4, "<Array>", true}}) {
    EXPECT_EQ(CellText(w, c.col, 1), c.text) << c.col;
    Click(w, c.col, 1);
    EXPECT_EQ(w->read_only_cell, c.read_only) << c.col;
  }
  w->close();
}

TEST_F(ArrayEditorTest, TypingIntoCells) {
  Run("M←2 3⍴1 2 3 4 5 6");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  // Keystrokes do not change the copy; the commit comes after the cell is left.
  Click(w, 1, 1);
  QTest::keyClicks(w->grid, QStringLiteral("42"));
  EXPECT_EQ(w->grid->InplaceEditor()->geometry(), w->grid->CellRect(1, 1)) << "the first editor shown";
  QTest::qWait(80);
  EXPECT_EQ(w->model.value.number(0), 1);
  QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
  EXPECT_EQ(w->model.value.number(0), 1);
  EXPECT_GE(w->pending_row, 0);
  for (int i = 0; i < 400 && w->pending_row >= 0; ++i) QTest::qWait(5);
  EXPECT_EQ(w->model.value.number(0), 42);

  struct Case {
    const char* typed;
    bool accepted;
    double value;
  } cases[] = {{"abc", false, 0}, {"", false, 0},   {"inf", false, 0},  {"nan", false, 0}, {"0x10", false, 0},
               {"1e999", false, 0}, {"¯3", true, -3}, {"-3", true, -3},   {"2.5", true, 2.5}};
  for (const Case& c : cases) {
    boxes_.clear();
    const double before = w->model.value.number(1);
    TypeInto(w, 2, 1, c.typed);
    if (c.accepted) {
      EXPECT_TRUE(boxes_.empty()) << c.typed << ": " << LastBox();
      EXPECT_EQ(w->model.value.number(1), c.value) << c.typed;
    } else {
      EXPECT_EQ(LastBox(), kNotNumeric) << c.typed;
      EXPECT_EQ(w->model.value.number(1), before) << c.typed;
    }
  }
  EXPECT_EQ(w->model.value.type(), kArrayFloat);

  // A nested matrix takes texts and numbers.
  Run("NM←2 2⍴'x' 7 'word' (2 2⍴1)");
  w = Open("NM");
  ASSERT_NE(w, nullptr);
  TypeInto(w, 1, 1, "q");      // over a character scalar: a scalar
  TypeInto(w, 2, 1, "q");      // over a number: a one-element vector
  TypeInto(w, 1, 2, "5");      // over a text: the number 5
  Click(w, 2, 2);              // read-only (a matrix item): typing does nothing
  QTest::keyClicks(w->grid, QStringLiteral("abc"));
  EXPECT_FALSE(w->EditingInPlace());
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("NM[1;1]≡'q'"), "1\n");
  EXPECT_EQ(Run("NM[1;2]≡⊂,'q'"), "1\n");
  EXPECT_EQ(Run("NM[2;1]≡5"), "1\n");
  TypeInto(w, 1, 2, "abc");
  TypeInto(w, 1, 1, "");
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("NM[2;1]≡⊂'abc'"), "1\n");
  EXPECT_EQ(Run("NM[1;1]≡⊂''"), "1\n");
}

// Text typed into a cell of a plane and not yet stored goes into that
// plane when another axis tab is chosen, not into the plane chosen; the
// new plane shows its own values. By the mouse on the tab and by the
// keyboard's choice of tab alike.
TEST_F(ArrayEditorTest, TextTypedInAPlaneIsStoredThereWhenTheTabChanges) {
  for (const bool by_mouse : {true, false}) {
    SCOPED_TRACE(by_mouse ? "mouse" : "tab bar's own choice");
    Run("N3←2 2 2⍴⍳8");
    TAPLGeneralEditWin* w = Open("N3");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->axis_tabs.size(), 1u);
    Click(w, 2, 2);
    QTest::keyClicks(w->grid, QStringLiteral("9"));
    ASSERT_GE(w->pending_row, 0);
    QTabBar* bar = w->axis_tabs[0];
    if (by_mouse)
      QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    else
      bar->setCurrentIndex(1);
    ASSERT_EQ(bar->currentIndex(), 1);
    EXPECT_EQ(w->pending_row, -1);
    std::vector<double> copy;
    for (std::uint64_t i = 0; i < w->model.value.count(); ++i) copy.push_back(w->model.value.number(i));
    EXPECT_EQ(copy, (std::vector<double>{1, 2, 3, 9, 5, 6, 7, 8}));
    EXPECT_EQ(CellText(w, 2, 2), "8");
    ASSERT_EQ(w->sup_fix(), 0) << LastBox();
    EXPECT_EQ(Run(",N3"), "1 2 3 9 5 6 7 8\n");
    w->close();
  }
}

// A refused entry shows its box as a window of its own, which takes the
// activation; once it is gone the editor's window is activated again, and the
// keys typed then must reach the grid: moving with the arrows and typing over
// the cell reached, whichever way the refused cell was left.
TEST_F(ArrayEditorTest, TypingGoesOnAfterARefusedEntry) {
  Run("V←1 3⍴10 20 30");
  TAPLGeneralEditWin* w = Open("V");
  ASSERT_NE(w, nullptr);
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes_.push_back(r);
    QDialog box(w);
    box.show();
    QApplication::setActiveWindow(&box);
    for (int i = 0; i < 400 && QApplication::activeWindow() != &box; ++i) QTest::qWait(5);
    box.hide();
    for (int i = 0; i < 400 && QApplication::activeWindow() == &box; ++i) QTest::qWait(5);
    return MB_OK;
  });
  // Keys go to the focus widget, else to the active window.
  const auto keys = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
  };
  struct Case {
    Qt::Key leave;  // the key that leaves the refused cell (1, 1)
    int col_after;  // the column it reaches
  } cases[] = {{Qt::Key_Right, 2}, {Qt::Key_Return, 1}};
  for (const Case& c : cases) {
    boxes_.clear();
    QApplication::setActiveWindow(w);
    for (int i = 0; i < 400 && QApplication::activeWindow() != w; ++i) QTest::qWait(5);
    Click(w, 1, 1);
    QTest::keyClicks(w->grid, QStringLiteral("abc"));
    QTest::keyClick(keys(), c.leave);
    for (int i = 0; i < 400 && w->pending_row >= 0; ++i) QTest::qWait(5);
    ASSERT_EQ(LastBox(), kNotNumeric) << c.leave;
    EXPECT_EQ(w->model.value.number(0), 10);
    // The window manager gives the activation back to the editor.
    QApplication::setActiveWindow(w);
    for (int i = 0; i < 400 && QApplication::activeWindow() != w; ++i) QTest::qWait(5);
    ASSERT_EQ(w->grid->Col(), c.col_after) << c.leave;
    QTest::keyClick(keys(), Qt::Key_Right);
    QTest::keyClicks(keys(), QStringLiteral("7"));
    ASSERT_TRUE(w->EditingInPlace()) << c.leave << ": the typed key was lost";
    EXPECT_EQ(w->grid->InplaceEditor()->text(), QStringLiteral("7"));
    QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
    for (int i = 0; i < 400 && w->pending_row >= 0; ++i) QTest::qWait(5);
    EXPECT_EQ(w->model.value.number(c.col_after), 7) << c.leave;  // the column right of the one reached
    EXPECT_EQ(w->model.value.number(0), 10);
  }
  set_message_box_hook([this](const MessageBoxRequest& r) {
    boxes_.push_back(r);
    return answer_;
  });
}

TEST_F(ArrayEditorTest, EditMenuInGridMode) {
  Run("M←2 2⍴1 2 3 4");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  QApplication::clipboard()->setText(QStringLiteral("some words"));
  w->EditMenu->popup(QPoint(0, 0));
  w->EditMenu->hide();
  EXPECT_FALSE(w->EditUndoItem->isEnabled());  // nothing to undo yet
  EXPECT_FALSE(w->EditCutItem->isEnabled());
  EXPECT_FALSE(w->EditDeleteItem->isEnabled());
  EXPECT_TRUE(w->EditCopyItem->isEnabled());
  EXPECT_FALSE(w->EditPasteItem->isEnabled());  // words are no array
  EXPECT_FALSE(w->EditPasteUniItem->isEnabled());
  EXPECT_FALSE(w->EditFindItem->isEnabled());
  TypeInto(w, 1, 1, "8");
  w->GridCopyItemClick();
  w->EditMenu->popup(QPoint(0, 0));
  w->EditMenu->hide();
  EXPECT_TRUE(w->EditUndoItem->isEnabled());
  EXPECT_TRUE(w->EditPasteItem->isEnabled());
  // While a cell is edited in place the commands act on its text.
  Click(w, 2, 1);
  QTest::keyClicks(w->grid, QStringLiteral("12"));
  ASSERT_TRUE(w->EditingInPlace());
  w->EditMenu->popup(QPoint(0, 0));
  w->EditMenu->hide();
  EXPECT_TRUE(w->EditUndoItem->isEnabled());
  EXPECT_TRUE(w->EditPasteItem->isEnabled());
  w->GridUndoItemClick();  // the editor's own undo
  EXPECT_EQ(w->model.undo.size(), 1u);
}

TEST_F(ArrayEditorTest, ThreeEditsAndThreeUndos) {
  Run("NM←2 2⍴'ab' 1 2.5 'c'");
  TAPLGeneralEditWin* w = Open("NM");
  ASSERT_NE(w, nullptr);
  const ArrayBytes before = w->model.value.laid_out();
  TypeInto(w, 1, 1, "a much longer text than before");
  TypeInto(w, 2, 1, "7");
  TypeInto(w, 1, 2, "x");
  EXPECT_EQ(w->model.undo.size(), 3u);
  EXPECT_TRUE(w->GetModifiedState());
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(w->grid, Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_TRUE(w->model.undo.empty());
  EXPECT_FALSE(w->model.array_modified);
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_EQ(w->model.value.laid_out(), before);
}

TEST_F(ArrayEditorTest, SelectionAndTheElementEditor) {
  Run("M←3 4⍴⍳12");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  Click(w, 3, 2);
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "[2;3]");
  EXPECT_EQ(w->LabelElementType->text().toStdString(), "Numeric Scalar");
  // Shift-click above and left grows the selection up and left.
  Click(w, 4, 3, Qt::ShiftModifier);
  Click(w, 1, 1, Qt::ShiftModifier);
  EXPECT_EQ(w->grid->Selection(), QRect(QPoint(1, 1), QPoint(4, 3)));

  // Element [2] of a numeric vector made the text 'AB' in its editor.
  Run("V←10 20 30");
  w = Open("V");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  bool seen = false;
  set_modal_window_hook([&](QWidget* window) {
    auto* sub = dynamic_cast<TAPLGeneralEditWin*>(window);
    ASSERT_NE(sub, nullptr);
    seen = true;
    EXPECT_TRUE(sub->element_editor);
    EXPECT_EQ(sub->GetWindowTitle(), "Edit CLEAR WS: V[2]");
    sub->FileMenu->popup(QPoint(0, 0));
    sub->FileMenu->hide();
    EXPECT_FALSE(sub->EditFixItem->isEnabled());
    const std::uint32_t two = 2;
    ArrayBytes ab = make_array_block(kArrayChar, 1, &two, 2);
    ab[16] = static_cast<std::uint8_t>(fontin('A'));
    ab[17] = static_cast<std::uint8_t>(fontin('B'));
    ASSERT_EQ(take_array_copy(ab.data(), ab.size(), &sub->model.value), 0);
    sub->model.SetArrayModified(true);
    boxes_.clear();
    QTest::keyClick(sub->grid, Qt::Key_S, Qt::ControlModifier);  // does nothing
    EXPECT_TRUE(sub->model.array_modified);
    sub->close();
    EXPECT_TRUE(boxes_.empty()) << LastBox();  // never asks
  });
  QTest::keyClick(w->ButtonElementEdit, Qt::Key_Space);
  ASSERT_TRUE(seen);
  EXPECT_EQ(w->TextType->text().toStdString(), "Nested/Mixed");
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("V[2]≡⊂'AB'"), "1\n");
  EXPECT_EQ(Run("≡V"), "2\n");

  // Enter on a read-only cell opens the element editor; an element of an
  // element is named V[2]:[1;3].
  Run("N←1 2⍴0 (2 3⍴⍳6)");
  w = Open("N");
  ASSERT_NE(w, nullptr);
  Click(w, 2, 1);
  EXPECT_TRUE(w->read_only_cell);
  std::string inner_name;
  set_modal_window_hook([&](QWidget* window) {
    auto* sub = static_cast<TAPLGeneralEditWin*>(window);
    EXPECT_EQ(sub->TextShape->text().toStdString(), "2x3");
    Click(sub, 3, 1);
    inner_name = sub->MakeUpNameForElement(101);
    TypeInto(sub, 3, 1, "99");
    sub->close();
  });
  QTest::keyClick(w->grid, Qt::Key_Return);
  EXPECT_EQ(inner_name, "N[1;2]:[1;3]");
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("N[1;2]≡⊂2 3⍴1 2 99 4 5 6"), "1\n");
}

// An element editor, in grid mode (a number) and in text mode (a text),
// runs modally: the menus opened on it by clicks on its menu bar offer
// nothing that opens another window, while the parent's Edit menu offers
// them.
TEST_F(ArrayEditorTest, AnElementEditorsMenusOpenNoOtherWindow) {
  const auto open_menu = [](TAPLShellWindow* w, QMenu* menu) {
    QMenuBar* bar = w->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000);
  };
  const auto close_menu = [](QMenu* menu) {
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000));
  };
  // What the Edit menu offers that opens another window, by caption.
  const auto openers = [](TAPLGeneralEditWin* w) {
    std::vector<std::pair<std::string, bool>> out;
    for (QAction* a : {w->OpenEditItem, w->EditDisplayItem, w->EditChartItem, w->SearchMenuItem,
                       w->EditEditRecentItem->menuAction()})
      if (a) out.emplace_back(a->text().toStdString(), a->isEnabled());
    return out;
  };
  struct Case {
    const char* setup;
    bool text_mode;  // the element editor shows text
  } cases[] = {
      {"V←10 20 30", false},
      {"V←'abc' 'defg' 'hi'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Run(c.setup);
    TAPLGeneralEditWin* w = Open("V");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(open_menu(w, w->EditMenu));
    for (const auto& [caption, enabled] : openers(w)) EXPECT_TRUE(enabled) << "the parent's " << caption;
    close_menu(w->EditMenu);
    Click(w, 1, 1);
    bool seen = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* sub = dynamic_cast<TAPLGeneralEditWin*>(window);
      ASSERT_NE(sub, nullptr);
      sub->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
      QApplication::setActiveWindow(sub);
      EXPECT_EQ(sub->TextMode(), c.text_mode);
      seen = true;
      // Off from the opening on, so that their shortcuts (Ctrl+E) open
      // nothing before the menu is ever shown.
      for (const auto& [caption, enabled] : openers(sub)) EXPECT_FALSE(enabled) << "at opening: " << caption;
      ASSERT_TRUE(open_menu(sub, sub->EditMenu));
      const auto items = openers(sub);
      EXPECT_GE(items.size(), 4u);
      for (const auto& [caption, enabled] : items) EXPECT_FALSE(enabled) << caption;
      close_menu(sub->EditMenu);
      ASSERT_TRUE(open_menu(sub, sub->ToolsMenu));
      EXPECT_FALSE(sub->SpecialWSExplorerItem->isEnabled());
      close_menu(sub->ToolsMenu);
      ASSERT_TRUE(open_menu(sub, sub->HelpMenu));
      EXPECT_FALSE(sub->HelpKeyboardItem->isEnabled());
      close_menu(sub->HelpMenu);
      ASSERT_TRUE(open_menu(sub, sub->WindowMenu));
      for (QAction* a : sub->WindowMenu->actions()) {
        if (a->isSeparator()) continue;
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
      }
      close_menu(sub->WindowMenu);
      sub->close();
    });
    QTest::mouseClick(w->ButtonElementEdit, Qt::LeftButton);
    set_modal_window_hook(nullptr);
    EXPECT_TRUE(seen);
    w->close();
  }
}

TEST_F(ArrayEditorTest, AFailedWriteBackLeavesTheCopy) {
  Run("V←10 20 30");
  TAPLGeneralEditWin* w = Open("V");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  set_convert_to_nest_hook([] { return true; });
  set_modal_window_hook([&](QWidget* window) {
    auto* sub = static_cast<TAPLGeneralEditWin*>(window);
    const std::uint32_t two = 2;
    ArrayBytes ab = make_array_block(kArrayChar, 1, &two, 2);
    take_array_copy(ab.data(), ab.size(), &sub->model.value);
    sub->model.SetArrayModified(true);
    sub->close();
  });
  boxes_.clear();
  w->ButtonElementEditClick();
  EXPECT_EQ(LastBox(), "Out of memory - Error converting array to nested");
  EXPECT_EQ(w->model.value.type(), kArrayInteger);
  EXPECT_EQ(w->model.value.number(1), 20);
  EXPECT_TRUE(w->model.undo.empty());
  EXPECT_FALSE(w->model.array_modified);
  set_convert_to_nest_hook(nullptr);
  w->close();
}

TEST_F(ArrayEditorTest, ClipboardCopyAndPaste) {
  Run("M←2 2⍴1 2 3 4");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  Click(w, 2, 2, Qt::ShiftModifier);
  QTest::keyClick(w->grid, Qt::Key_C, Qt::ControlModifier);
  std::vector<std::uint8_t> got;
  char message[256] = {};
  ASSERT_EQ(get_array_from_clipboard(&got, message), 0);
  EXPECT_EQ(got[8], kExportFloat);
  EXPECT_EQ(got[10], 8);  // rank 2
  double x;
  std::memcpy(&x, got.data() + 20 + 24, 8);
  EXPECT_EQ(x, 4);

  // A 3×3 block at the last cell of a 2×2 matrix: 4×4, the block selected.
  Run("B←3 3⍴⍳9");
  TAPLGeneralEditWin* b = Open("B");
  ASSERT_NE(b, nullptr);
  b->GridSelectAllItemClick();
  b->GridCopyItemClick();
  Click(w, 2, 2);
  w->GridPasteItemClick();
  EXPECT_EQ(w->TextShape->text().toStdString(), "4x4");
  EXPECT_EQ(w->grid->Selection(), QRect(QPoint(2, 2), QPoint(4, 4)));
  // Undo of the paste gives the 2×2 copy back.
  w->GridUndoItemClick();
  EXPECT_EQ(w->TextShape->text().toStdString(), "2x2");
  EXPECT_FALSE(w->model.array_modified);
  Click(w, 2, 2);
  w->GridPasteItemClick();
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("M"), "1 2 0 0\n3 1 2 3\n0 4 5 6\n0 7 8 9\n");

  // In a rank-3 array only the part that fits, after the warning.
  Run("T←2 2 2⍴0");
  TAPLGeneralEditWin* t = Open("T");
  ASSERT_NE(t, nullptr);
  Click(t, 2, 2);
  boxes_.clear();
  t->GridPasteItemClick();
  EXPECT_EQ(LastBox(),
            "Array is too large to insert into current array at current position - extra data will be ignored");
  ASSERT_EQ(t->sup_fix(), 0);
  EXPECT_EQ(Run("T"), "0 0\n0 1\n\n0 0\n0 0\n");

  // A character matrix into a numeric matrix: nested, one text per row.
  Run("C←2 3⍴'abcdef'");
  Run("M←2 2⍴1 2 3 4");
  w->close();
  w = Open("M");
  ASSERT_NE(w, nullptr);
  Run("⎕EX 'C'");
  std::uint32_t shape[2] = {2, 3};
  ArrayBytes chars = make_array_block(kArrayChar, 2, shape, 6);
  for (int i = 0; i < 6; ++i) chars[20 + std::size_t(i)] = static_cast<std::uint8_t>(fontin("abcdef"[i]));
  ASSERT_EQ(write_array_to_clipboard(chars.data(), nullptr, message), 0);
  Click(w, 1, 1);
  w->GridPasteItemClick();
  EXPECT_EQ(w->TextType->text().toStdString(), "Nested/Mixed");
  ASSERT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Run("M[;1]≡'abc' 'def'"), "1\n");
  EXPECT_EQ(Run("M[;2]"), "2 4\n");
}

// A paste that turns a numeric rank-3 copy nested rebuilds the grid; the
// pasted item still lands in the plane that was shown, which stays shown.
TEST_F(ArrayEditorTest, APasteThatMakesTheCopyNestedLandsInThePlaneShown) {
  struct Case {
    const char* source;  // copied from an editor on S
    const char* check;   // true after the fix
  } cases[] = {
      {"S←1 1⍴⊂1 2", "T[2;2;2]≡⊂1 2"},
      {"S←1 1⍴⊂'ab'", "T[2;2;2]≡⊂'ab'"},
      {"S←2 2 2⍴10", "T[2;2;2]≡⊂10"},  // numeric into numeric: no rebuild
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Run(c.source);
    TAPLGeneralEditWin* s = Open("S");
    ASSERT_NE(s, nullptr);
    Click(s, 1, 1);
    s->GridCopyItemClick();
    s->close();
    Run("T←2 2 2⍴⍳8");
    TAPLGeneralEditWin* t = Open("T");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->axis_tabs.size(), 1u);
    QTabBar* bar = t->axis_tabs[0];
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    ASSERT_EQ(bar->currentIndex(), 1);
    Click(t, 2, 2);
    t->GridPasteItemClick();
    ASSERT_EQ(t->axis_tabs.size(), 1u);  // the tab bars may be new ones
    EXPECT_EQ(t->axis_tabs[0]->currentIndex(), 1);
    EXPECT_EQ(t->StatusHdr->text().toStdString(), "[2;2;2]");
    ASSERT_EQ(t->sup_fix(), 0) << LastBox();
    EXPECT_EQ(Run(c.check), "1\n");
    EXPECT_EQ(Run("T[1;;]≡2 2⍴⍳4"), "1\n");
    t->close();
  }
}

// ⎕EDIT (fixing allowed: a function asks) of awkward values opens or
// refuses, and never crashes; each edit then fixes well-formed arrays.
// ---- restructuring, inserting, deleting and moving ----

// Answers the restructure dialog: type, rank, lengths and fill as given
// (a negative value leaves that choice), then OK by mouse; answers what
// the dialog closed with.
struct RestructureAnswer {
  int type = -1, rank = -1;
  std::vector<int> lengths;
  int fill = -1;
};
int AnswerRestructure(QDialog* d, const RestructureAnswer& a) {
  auto* dialog = dynamic_cast<TAPLArrayDialog*>(d);
  if (!dialog) return QDialog::Rejected;
  if (a.type >= 0) dialog->ComboType->setCurrentIndex(a.type);
  if (a.rank >= 0) dialog->ComboRank->setCurrentIndex(a.rank);
  for (std::size_t i = 0; i < a.lengths.size(); ++i) dialog->SpinEditRho[i]->setValue(a.lengths[i]);
  if (a.fill >= 0) dialog->ComboFill->setCurrentIndex(a.fill);
  QTest::mouseClick(dialog->OKBtn, Qt::LeftButton);
  return dialog->result();
}

TEST_F(ArrayEditorTest, RestructureDialogBuildsTheNewArray) {
  // The dialog starts from the copy; a lower rank takes the last axes.
  Run("M←2 3⍴⍳6");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->ButtonChange->isEnabled());
  set_run_modal_hook([&](QDialog* d) {
    auto* a = dynamic_cast<TAPLArrayDialog*>(d);
    EXPECT_NE(a, nullptr);
    if (!a) return 0;
    EXPECT_EQ(a->windowTitle().toStdString(), "Change array type/shape");
    EXPECT_EQ(a->ComboType->currentText().toStdString(), "Numeric");
    EXPECT_EQ(a->ComboRank->currentText().toStdString(), "2 (Matrix)");
    EXPECT_EQ(a->SpinEditRho[0]->value(), 2);
    EXPECT_EQ(a->SpinEditRho[1]->value(), 3);
    EXPECT_FALSE(a->SpinEditRho[2]->isVisible());
    EXPECT_EQ(a->ComboFill->currentText().toStdString(), "Current contents, then zeroes (Take)");
    a->ComboType->setCurrentIndex(0);
    EXPECT_EQ(a->ComboFill->currentText().toStdString(), "Current contents, then blanks (Take)");
    EXPECT_EQ(a->ComboFill->itemText(0).toStdString(), "All blanks");
    a->ComboType->setCurrentIndex(1);
    a->ComboRank->setCurrentIndex(1);
    EXPECT_EQ(a->SpinEditRho[0]->value(), 3);
    EXPECT_FALSE(a->SpinEditRho[1]->isVisible());
    return AnswerRestructure(d, {-1, -1, {4}, -1});
  });
  QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(w->TextShape->text().toStdString(), "4");
  EXPECT_TRUE(w->model.array_modified);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("M"), "1 2 3 0\n");

  struct Case {
    const char* setup;
    const char* name;
    RestructureAnswer answer;
    int type;  // of the copy before the fix
    const char* check;
    const char* expected;
  } cases[] = {
      {"R←2 3⍴⍳6", "R", {-1, 1, {4}, 2}, kArrayInteger, "R", "1 2 3 4\n"},
      // "All zeroes" gives integers even from a float copy.
      {"Z←2.5 3.5", "Z", {-1, -1, {3}, 0}, kArrayInteger, "Z", "0 0 0\n"},
      {"E←⍳0", "E", {2, 2, {2, 2}, 2}, kArrayNested, "(⍴E),(≡E),∊⍴¨E", "2 2 2 0 0 0 0\n"},
      // Nested keeps the three integers (simple again once fixed).
      {"I←1 2 3", "I", {2, -1, {}, -1}, kArrayNested, "I", "1 2 3\n"},
  };
  for (const Case& c : cases) {
    Run(c.setup);
    w = Open(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    set_run_modal_hook([&](QDialog* d) { return AnswerRestructure(d, c.answer); });
    QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
    EXPECT_EQ(w->model.value.type(), c.type) << c.name;
    if (c.type == kArrayNested && !w->model.value.has_zero_axis() && w->model.value.count() == 3) {
      for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(is_numeric_scalar(w->model.value.item(i)));
        EXPECT_EQ(w->model.value.item(i)[8], kArrayInteger);
      }
    }
    ASSERT_EQ(w->sup_fix(), 0) << c.name << LastBox();
    EXPECT_EQ(Run(c.check), c.expected) << c.name;
  }
}

// Values that hold object references fix back as they are or as edited,
// and the workspace then counts the references they hold: the instance
// outlives the variable it was made in, and goes with the last value that
// refers to it. A reference to an instance that went away while the editor
// held its copy comes back as the null object.
TEST_F(ArrayEditorTest, ValuesHoldingObjectReferencesFixBack) {
  for (const char* line : {"∇Pt {", "x←0", "}", "OB←⎕NEW 'Pt'", "OA←OB OB", "N3←OB 'ab'", "OS←OB", "N1←OB",
                           "P←⎕NEW 'Pt'", "P.x←OB OB"})
    Run(line);
  struct Case {
    const char* name;
    std::function<void(TAPLGeneralEditWin*)> change;  // null: fixed unchanged
    const char* check;
    const char* expected;
  } cases[] = {
      {"OA", nullptr, "(⍴OA),OA=OB", "2 1 1\n"},
      {"N3", nullptr, "(≡N3),(N3[1]=OB),N3[2]≡⊂'ab'", "2 1 1\n"},
      {"OS", nullptr, "(⍴⍴OS),OS=OB", "0 1\n"},
      {"P.x", nullptr, "P.x=OB", "1 1\n"},
      {"N3", [this](TAPLGeneralEditWin* w) { TypeInto(w, 1, 1, "cd"); }, "(≡N3),(N3[1]=OB),N3[2]≡⊂'cd'", "2 1 1\n"},
      {"OA",
       [](TAPLGeneralEditWin* w) {
         set_run_modal_hook([](QDialog* d) { return AnswerRestructure(d, {-1, -1, {3}, -1}); });
         QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
       },
       "(⍴OA),(OA[1 2]=OB),OA[3]=⎕NULL", "3 1 1 1\n"},
      // A nested vector holding one object-reference scalar stays nested.
      {"N1",
       [](TAPLGeneralEditWin* w) {
         set_run_modal_hook([](QDialog* d) { return AnswerRestructure(d, {2, 1, {1}, 1}); });
         QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
         EXPECT_EQ(w->model.value.type(), kArrayNested);
       },
       "(⍴N1),(⎕DR N1),N1[1]=OB", "1 6 1\n"},
  };
  for (const Case& c : cases) {
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << c.name << LastBox();
    if (c.change) c.change(w);
    boxes_.clear();
    EXPECT_EQ(w->sup_fix(), 0) << c.name;
    EXPECT_TRUE(boxes_.empty()) << c.name << ": " << LastBox();
    EXPECT_FALSE(w->GetModifiedState()) << c.name;
    EXPECT_EQ(Run(c.check), c.expected) << c.name;
    w->close();
  }
  // How the references show: the object array's elements, the nested
  // array's reference item; the instance button (with an instance editor
  // installed, as the program installs the class editor's) follows a live
  // reference.
  struct InstanceEditor {
    InstanceEditor() { set_instance_editor([](TAPLGeneralEditWin*, std::int32_t) {}); }
    ~InstanceEditor() { set_instance_editor(nullptr); }
  } instance_editor;
  TAPLGeneralEditWin* shown = Open("OA");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(CellText(shown, 0, 1), "[Object]");
  EXPECT_EQ(CellText(shown, 2, 1), "[Null Object]");
  Click(shown, 0, 1);
  EXPECT_TRUE(shown->read_only_cell);
  EXPECT_EQ(shown->LabelElementType->text().toStdString(), "Object ref");
  EXPECT_TRUE(shown->ButtonInstanceEdit->isEnabled());
  Click(shown, 2, 1);
  EXPECT_FALSE(shown->ButtonInstanceEdit->isEnabled());
  shown->close();
  shown = Open("N3");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(CellText(shown, 0, 1), "<Array>");
  Click(shown, 0, 1);
  EXPECT_TRUE(shown->read_only_cell);
  EXPECT_EQ(shown->LabelElementType->text().toStdString(), "Object ref, Scalar");
  EXPECT_TRUE(shown->ButtonInstanceEdit->isEnabled());
  shown->close();

  Run("⎕EX 'OB'");
  EXPECT_EQ(Run("⍴⎕INSTANCES 'Pt'"), "2\n");
  EXPECT_EQ(Run("OA[2].x,N3[1].x,OS.x,N1[1].x,(P.x)[1].x"), "0 0 0 0 0\n");

  // Fixed over the only value that refers to the instance, the copy keeps it.
  Run(")ERASE N3 OS N1");
  Run("P.x←0");
  TAPLGeneralEditWin* w = Open("OA");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("⍴⎕INSTANCES 'Pt'"), "2\n");
  EXPECT_EQ(Run("OA[1].x"), "0\n");

  // The instance goes while the editor holds a copy that refers to it.
  Run("OA←0");
  EXPECT_EQ(Run("⍴⎕INSTANCES 'Pt'"), "1\n");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴OA),OA=⎕NULL"), "3 1 1 1\n");
  Run(")ERASE OA P");
  EXPECT_EQ(Run("⍴⎕INSTANCES 'Pt'"), "0\n");
}

// An axis tab strip takes its size from the text body's font whether the
// plane under it is a grid or text: tabs as high as the font and a half, and
// as wide as the longest caption with two blanks. After a change of the font
// size, and for text shown by a restructure made at that size.
TEST_F(ArrayEditorTest, AxisTabsTakeTheirSizeFromTheFontInGridAndTextAlike) {
  struct Case {
    const char* setup;
    const char* name;
    bool restructure;     // to Character with all blanks, after the font change
    const char* longest;  // the caption of the axis length plus ⎕IO, two blanks
  };
  const Case cases[] = {
      {"N3←3 2 2⍴⍳12", "N3", false, "[4;;]  "},
      {"W9←9 2 2⍴⍳36", "W9", false, "[10;;]  "},
      {"C3←2 3 4⍴'abcdefghijklmnopqrstuvwx'", "C3", false, "[3;;]  "},
      {"R3←3 2 2⍴⍳12", "R3", true, "[4;;]  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.setup);
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr);
    w->SpecialFontItemClick(24);
    if (c.restructure) {
      set_run_modal_hook([](QDialog* d) { return AnswerRestructure(d, {0, -1, {}, 0}); });
      QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
      set_run_modal_hook(nullptr);
    }
    EXPECT_EQ(w->TextMode(), c.restructure || c.name[0] == 'C');
    const QFontMetrics m(w->Contents->font());
    const int h = std::abs(m.height());
    ASSERT_EQ(w->axis_tabs.size(), 1u);
    const QRect tab = w->axis_tabs[0]->tabRect(0);
    EXPECT_EQ(tab.height(), h + h / 2);
    EXPECT_EQ(tab.width(), m.horizontalAdvance(QString::fromUtf8(c.longest)));
    w->close();
  }
}

// A character array shown as text: with no typing to undo, Ctrl+Z undoes
// the editor's own last change, a restructure, and shows the old text.
TEST_F(ArrayEditorTest, UndoInTextModeTakesBackARestructure) {
  Run("C←2 3⍴'abcdef'");
  TAPLGeneralEditWin* w = Open("C");
  ASSERT_NE(w, nullptr);
  set_run_modal_hook([](QDialog* d) { return AnswerRestructure(d, {-1, -1, {3, 3}, -1}); });
  QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
  ASSERT_TRUE(w->TextMode());
  EXPECT_EQ(w->TextShape->text().toStdString(), "3x3");
  EXPECT_TRUE(w->model.array_modified);
  w->EditMenu->popup(QPoint(0, 0));
  w->EditMenu->hide();
  EXPECT_TRUE(w->EditUndoItem->isEnabled());
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(w->TextMode());
  EXPECT_EQ(w->Contents->Text(), "abc\rdef");
  EXPECT_EQ(w->TextShape->text().toStdString(), "2x3");
  EXPECT_TRUE(w->model.undo.empty());
  EXPECT_FALSE(w->model.array_modified);
  EXPECT_FALSE(w->GetModifiedState());
  // Typing is undone by the text's own undo first.
  QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(w->Contents, "g");
  EXPECT_EQ(w->Contents->Text(), "abc\rdefg");
  QTest::keyClick(w->Contents, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w->Contents->Text(), "abc\rdef");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴C),C≡2 3⍴'abcdef'"), "2 3 1\n");
}

TEST_F(ArrayEditorTest, RestructureWarnsAndRefusesWhatCannotBeHeld) {
  Run("N←5 (6 7) 'A'");
  TAPLGeneralEditWin* w = Open("N");
  ASSERT_NE(w, nullptr);
  const char* warning =
      "Converting nested array to numeric - elements which are not single numbers will be replaced with zeroes.";
  // Cancel on the warning keeps the dialog and its choices; OK goes on.
  set_run_modal_hook([&](QDialog* d) {
    auto* a = dynamic_cast<TAPLArrayDialog*>(d);
    if (!a) return 0;
    answer_ = MB_CANCEL;
    a->ComboType->setCurrentIndex(1);
    QTest::mouseClick(a->OKBtn, Qt::LeftButton);
    EXPECT_EQ(LastBox(), warning);
    EXPECT_EQ(boxes_.back().caption, "ZEMA Warning");
    EXPECT_EQ(boxes_.back().flags, 49u);
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->ComboType->currentIndex(), 1);
    EXPECT_EQ(a->ComboFill->currentIndex(), 1);
    answer_ = MB_OK;
    QTest::mouseClick(a->OKBtn, Qt::LeftButton);
    return a->result();
  });
  QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
  answer_ = MB_NO;
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("N"), "5 0 0\n");

  // No warning with "All …" chosen, nor from an array without elements.
  ArrayValue text, none;
  text.block = make_char_vector("abc");
  const std::uint32_t shape[2] = {0, 3};
  none.block = make_array_block(kArrayChar, 2, shape, 0);
  for (const ArrayValue* v : {&text, &none}) {
    TAPLArrayDialog d(*v, w);
    EXPECT_EQ(d.ComboType->currentText().toStdString(), "Character");
    d.ComboType->setCurrentIndex(1);
    EXPECT_EQ(d.ConversionWarning().isEmpty(), v == &none);
    d.ComboFill->setCurrentIndex(0);
    EXPECT_TRUE(d.ConversionWarning().isEmpty());
  }

  // 65536 × 65536 × 65536 cannot be held: refused, the copy unchanged.
  Run("B←1 2 3");
  w = Open("B");
  ASSERT_NE(w, nullptr);
  const ArrayBytes before = w->model.value.laid_out();
  boxes_.clear();
  set_run_modal_hook([&](QDialog* d) { return AnswerRestructure(d, {-1, 3, {65536, 65536, 65536}, 2}); });
  QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
  EXPECT_EQ(LastBox(), "Out of memory - Cannot allocate memory for new array");
  EXPECT_EQ(w->model.value.laid_out(), before);
  EXPECT_TRUE(w->model.undo.empty());
  EXPECT_FALSE(w->model.array_modified);
  EXPECT_EQ(w->TextShape->text().toStdString(), "3");
}

TEST_F(ArrayEditorTest, InsertingAndDeletingRowsAndColumns) {
  // Two rows after the current row, by Enter on the count (the default
  // button inserts after).
  Run("M←3 4⍴⍳12");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  Click(w, 2, 2);
  set_run_modal_hook([&](QDialog* d) {
    auto* a = dynamic_cast<TAPLInsertDialog*>(d);
    if (!a) return 0;
    EXPECT_EQ(a->windowTitle().toStdString(), "Insert");
    EXPECT_EQ(a->StaticTextWhere->text().toStdString(), "before/after current row");
    a->SpinEditCount->setFocus();
    QTest::keyClick(a->SpinEditCount, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(a->SpinEditCount, "2");
    EXPECT_EQ(a->RadioButtonRow->text().toStdString(), "Rows");
    QTest::keyClick(a->SpinEditCount, Qt::Key_Return);
    return a->result();
  });
  QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);
  EXPECT_EQ(w->TextShape->text().toStdString(), "5x4");
  // The linear index current before stays current.
  EXPECT_EQ(w->GetLinearIndex(w->grid->Row(), w->grid->Col()), 5u);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("+/M"), "10 26 0 0 42\n");

  // Nested: the new rows hold empty texts.
  Run("NN←3 2⍴(1 2) 'ab'");
  w = Open("NN");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);  // the same hook: two rows after
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴NN),∊⍴¨NN[2 3;]"), "5 2 0 0 0 0\n");

  // One column before the first of a vector: a one-row matrix.
  Run("V←1 2 3");
  w = Open("V");
  ASSERT_NE(w, nullptr);
  Click(w, 0, 1);
  set_run_modal_hook([&](QDialog* d) {
    auto* a = dynamic_cast<TAPLInsertDialog*>(d);
    if (!a) return 0;
    QTest::mouseClick(a->RadioButtonCol, Qt::LeftButton);
    EXPECT_EQ(a->StaticTextWhere->text().toStdString(), "before/after current column");
    EXPECT_EQ(a->RadioButtonCol->text().toStdString(), "Column");
    QTest::mouseClick(a->OKBtn, Qt::LeftButton);  // "Insert &Before"
    return a->result();
  });
  QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴V),,V"), "1 4 0 1 2 3\n");

  // Deleting 5 columns from column 3 of a 2 × 4 matrix deletes two.
  Run("D←2 4⍴⍳8");
  w = Open("D");
  ASSERT_NE(w, nullptr);
  Click(w, 3, 1);
  set_run_modal_hook([&](QDialog* d) {
    auto* a = dynamic_cast<TAPLDeleteDialog*>(d);
    if (!a) return 0;
    EXPECT_EQ(a->windowTitle().toStdString(), "Delete");
    EXPECT_EQ(a->ButtonAfter->text().toStdString(), "&Delete");
    EXPECT_FALSE(a->OKBtn->isVisible());
    QTest::mouseClick(a->RadioButtonCol, Qt::LeftButton);
    a->SpinEditCount->setValue(5);
    QTest::mouseClick(a->ButtonAfter, Qt::LeftButton);
    return a->result();
  });
  QTest::mouseClick(w->ButtonDelete, Qt::LeftButton);
  EXPECT_EQ(w->TextShape->text().toStdString(), "2x2");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("+/D"), "3 11\n");

  // A failed insert leaves the copy and the undo list as they were.
  Run("F←2 2⍴⍳4");
  w = Open("F");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  TypeInto(w, 1, 1, "9");
  const ArrayBytes before = w->model.value.laid_out();
  set_rows_cols_hook([] { return true; });
  set_run_modal_hook([&](QDialog* d) { return dynamic_cast<TAPLInsertDialog*>(d) ? 6 : 0; });
  QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);
  set_rows_cols_hook(nullptr);
  EXPECT_EQ(LastBox(), "Out of memory - Cannot complete insertion - out of memory");
  EXPECT_EQ(w->model.value.laid_out(), before);
  EXPECT_EQ(w->model.undo.size(), 1u);
  EXPECT_EQ(w->TextShape->text().toStdString(), "2x2");

  // Rows and columns are inserted and deleted in arrays of rank 2 or less
  // with data: the buttons are enabled for those only, and a click on a
  // disabled one does nothing.
  const struct {
    const char* value;
    bool enabled;
  } shapes[] = {{"T←7", true},          {"T←⍳3", true},           {"T←2 2⍴⍳4", true},   {"T←3 0⍴0", false},
                {"T←⍳0", false},        {"T←2 2 2⍴⍳8", false},    {"T←2 1 2 1⍴⍳4", false},
                {"T←1 2 1 2 1⍴⍳4", false}, {"T←2 2 2⍴⊂'ab'", false}};
  for (const auto& c : shapes) {
    Run(c.value);
    w = Open("T");
    ASSERT_NE(w, nullptr) << c.value;
    EXPECT_EQ(w->ButtonInsert->isEnabled(), c.enabled) << c.value;
    EXPECT_EQ(w->ButtonDelete->isEnabled(), c.enabled) << c.value;
    if (!c.enabled) {
      boxes_.clear();
      int dialogs = 0;
      set_run_modal_hook([&](QDialog*) {
        ++dialogs;
        return 0;
      });
      QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);
      QTest::mouseClick(w->ButtonDelete, Qt::LeftButton);
      EXPECT_TRUE(boxes_.empty()) << c.value << ": " << LastBox();
      EXPECT_EQ(dialogs, 0) << c.value;
    }
    w->close();
  }
  set_run_modal_hook(nullptr);
}

TEST_F(ArrayEditorTest, DraggingRowsAndColumns) {
  auto drag = [](TAPLGeneralEditWin* w, int col, int row, int to_col, int to_row) {
    QWidget* vp = w->grid->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, Cell(w, col, row));
    QTest::mouseMove(vp, Cell(w, to_col, to_row));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, Cell(w, to_col, to_row));
  };
  auto numbers = [](TAPLGeneralEditWin* w) {
    std::vector<double> out;
    for (std::uint64_t i = 0; i < w->model.value.count(); ++i) out.push_back(w->model.value.number(i));
    return out;
  };
  Run("R←3 2⍴⍳6");
  TAPLGeneralEditWin* w = Open("R");
  ASSERT_NE(w, nullptr);
  // The first data row below the third: rows 2 and 3 up.
  drag(w, 0, 1, 0, 3);
  EXPECT_EQ(numbers(w), (std::vector<double>{3, 4, 5, 6, 1, 2}));
  EXPECT_EQ(CellText(w, 1, 1), "3");
  EXPECT_TRUE(w->GetModifiedState());
  QTest::keyClick(w->grid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(numbers(w), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(CellText(w, 1, 1), "1");
  EXPECT_FALSE(w->model.array_modified);
  // A column to the left.
  drag(w, 2, 0, 1, 0);
  EXPECT_EQ(numbers(w), (std::vector<double>{2, 1, 4, 3, 6, 5}));
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run(",R"), "2 1 4 3 6 5\n");

  // Rank 3: only the plane shown changes.
  Run("T←2 2 2⍴⍳8");
  w = Open("T");
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->axis_tabs.empty());
  w->axis_tabs[0]->setCurrentIndex(1);
  drag(w, 0, 1, 0, 2);
  EXPECT_EQ(numbers(w), (std::vector<double>{1, 2, 3, 4, 7, 8, 5, 6}));
}

// Insert… and Delete… work from the top-left cell of the selection: a
// block dragged from [2;2] to [3;3] of a 3 × 3 matrix leaves the current
// cell at [3;3], and every change starts at row or column 2 all the same.
TEST_F(ArrayEditorTest, InsertingAndDeletingStartAtTheSelectionsTopLeft) {
  const struct Case {
    bool insert;
    bool columns;
    bool after;  // "Insert &After" (insertion only)
    const char* ravel;
  } cases[] = {
      {true, false, false, "1 2 3 0 0 0 4 5 6 7 8 9"},
      {true, true, true, "1 2 0 3 4 5 0 6 7 8 0 9"},
      {false, false, false, "1 2 3 7 8 9"},
      {false, true, false, "1 3 4 6 7 9"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.insert ? "insert" : "delete") + (c.columns ? " column" : " row");
    Run("M←3 3⍴⍳9");
    TAPLGeneralEditWin* w = Open("M");
    ASSERT_NE(w, nullptr);
    QWidget* vp = w->grid->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, Cell(w, 2, 2));
    QTest::mouseMove(vp, Cell(w, 3, 3));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, Cell(w, 3, 3));
    ASSERT_EQ(w->grid->Selection(), QRect(QPoint(2, 2), QPoint(3, 3))) << what;
    ASSERT_EQ(w->grid->Row(), 3) << what;
    ASSERT_EQ(w->grid->Col(), 3) << what;
    set_run_modal_hook([&](QDialog* d) {
      auto* a = dynamic_cast<TAPLInsertDialog*>(d);  // the delete dialog is one too
      if (!a) return 0;
      if (c.columns) QTest::mouseClick(a->RadioButtonCol, Qt::LeftButton);
      QTest::mouseClick(c.insert && !c.after ? a->OKBtn : a->ButtonAfter, Qt::LeftButton);
      return a->result();
    });
    QTest::mouseClick(c.insert ? w->ButtonInsert : w->ButtonDelete, Qt::LeftButton);
    set_run_modal_hook(nullptr);
    ASSERT_EQ(w->sup_fix(), 0) << what << LastBox();
    EXPECT_EQ(Run(",M"), std::string(c.ravel) + "\n") << what;
    w->close();
  }
}

// After an insertion the current cell is the one at the linear index that
// was current before, counted in the new shape: the same place for rows
// inserted after it, a new blank row for rows inserted before it, and along
// the row for columns.
TEST_F(ArrayEditorTest, AnInsertionSelectsTheOldLinearIndex) {
  const struct Case {
    const char* value;
    int col, row;  // the cell clicked (grid coordinates, headers counted)
    bool columns;
    bool after;
    int count;
    int new_row, new_col;  // the current cell afterwards (grid coordinates)
  } cases[] = {
      {"3 3⍴⍳9", 3, 2, true, false, 1, 2, 2},  {"3 4⍴⍳12", 3, 2, false, false, 1, 2, 3},
      {"2 4⍴⍳8", 4, 2, true, true, 2, 2, 2},   {"3 3⍴⍳9", 2, 3, false, false, 1, 3, 2},
      {"3 3⍴⍳9", 2, 3, false, true, 1, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.columns ? " columns" : " rows") + (c.after ? " after" : " before"));
    Run((std::string("M←") + c.value).c_str());
    TAPLGeneralEditWin* w = Open("M");
    ASSERT_NE(w, nullptr);
    Click(w, c.col, c.row);
    const std::uint64_t before = w->GetLinearIndex(w->grid->Row(), w->grid->Col());
    set_run_modal_hook([&](QDialog* d) {
      auto* a = dynamic_cast<TAPLInsertDialog*>(d);
      if (!a) return 0;
      if (c.columns) QTest::mouseClick(a->RadioButtonCol, Qt::LeftButton);
      a->SpinEditCount->setValue(c.count);
      QTest::mouseClick(c.after ? a->ButtonAfter : a->OKBtn, Qt::LeftButton);
      return a->result();
    });
    QTest::mouseClick(w->ButtonInsert, Qt::LeftButton);
    set_run_modal_hook(nullptr);
    EXPECT_EQ(w->grid->Row(), c.new_row);
    EXPECT_EQ(w->grid->Col(), c.new_col);
    EXPECT_EQ(w->GetLinearIndex(w->grid->Row(), w->grid->Col()), before);
    w->close();
  }
}

// Insert… and Delete… change nothing when they cannot start: a refused
// entry pending in a cell stops them before their dialog, and an array of
// object references has no rows or columns deleted. The copy, its undo list
// and its modified state stay as they were.
TEST_F(ArrayEditorTest, InsertingAndDeletingThatCannotStartLeaveTheCopy) {
  for (const char* line : {"∇Pt {", "x←0", "}", "OB←⎕NEW 'Pt'", "OM←2 2⍴OB", "M←2 2⍴⍳4"}) Run(line);
  const struct Case {
    const char* name;
    const char* typed;  // left pending in cell [1;1]; null: none
    bool insert;
    const char* box;    // "": none
    bool dialog;        // the button's dialog opens (and is answered at once)
  } cases[] = {
      {"M", "abc", true, kNotNumeric, false},
      {"M", "abc", false, kNotNumeric, false},
      {"OM", nullptr, false, "", true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + (c.insert ? " insert" : " delete");
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << what;
    const ArrayBytes before = w->model.value.laid_out();
    if (c.typed) {
      Click(w, 1, 1);
      QTest::keyClicks(w->grid, QString::fromUtf8(c.typed));
      ASSERT_TRUE(w->EditingInPlace()) << what;
    }
    boxes_.clear();
    bool opened = false;
    set_run_modal_hook([&](QDialog* d) {
      auto* a = dynamic_cast<TAPLInsertDialog*>(d);
      if (!a) return 0;
      opened = true;
      QTest::mouseClick(a->ButtonAfter, Qt::LeftButton);
      return a->result();
    });
    QTest::mouseClick(c.insert ? w->ButtonInsert : w->ButtonDelete, Qt::LeftButton);
    set_run_modal_hook(nullptr);
    EXPECT_EQ(LastBox(), c.box) << what;
    EXPECT_EQ(opened, c.dialog) << what;
    EXPECT_EQ(w->model.value.laid_out(), before) << what;
    EXPECT_TRUE(w->model.undo.empty()) << what;
    EXPECT_FALSE(w->model.array_modified) << what;
    EXPECT_EQ(w->TextShape->text().toStdString(), "2x2") << what;
    w->close();
  }
  EXPECT_EQ(Run("(OM≡2 2⍴OB),M≡2 2⍴⍳4"), "1 1\n");
}

// ---- import, export and printing ----

// The text of what `array` gives in export format `code`.
std::string Exported(const ArrayValue& v, int code) {
  std::string text;
  char message[kExportMessageSize] = {};
  ExportOutput out(
      [](void* c, const char* d, std::size_t n, char*) {
        static_cast<std::string*>(c)->append(d, n);
        return 0;
      },
      &text, message);
  EXPECT_EQ(convert_export(v.block.data(), code, out, nullptr, message), 0) << message;
  EXPECT_EQ(out.finish(), 0);
  return text;
}

// The file types a file dialog lists, as the person sees them.
QStringList FileTypes(QFileDialog* f) {
  QStringList shown;
  if (auto* combo = f->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  return shown;
}

// Answers a file dialog: checks it is not native, chooses the file type
// listed as `filter` and `path`, and accepts.
int AnswerFile(QDialog* d, const char* filter, const QString& path, QString* offered = nullptr) {
  auto* f = dynamic_cast<QFileDialog*>(d);
  if (!f) return QDialog::Rejected;
  EXPECT_TRUE(f->testOption(QFileDialog::DontUseNativeDialog));
  if (offered) *offered = QFileInfo(f->selectedFiles().value(0)).completeBaseName();
  const qsizetype at = FileTypes(f).indexOf(QString::fromUtf8(filter));
  EXPECT_GE(at, 0) << filter;
  if (at >= 0) f->selectNameFilter(f->nameFilters().value(at));
  f->selectFile(path);
  return QDialog::Accepted;
}

// The file types of the File menu's dialogs read as written, each choice
// gives its format, and a type lists the files its patterns match.
TEST_F(ArrayEditorTest, FileDialogsListTheFormatsAsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // An APL character tells the ASCII text from the UTF-8 text.
  Run("M←2 2⍴1 ¯2 '⍴' 4");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  std::vector<std::string> texts;
  const QStringList exports = {"ASCII text (*.txt)", "Unicode (UTF16) text (*.txt)", "Unicode (UTF8) text (*.txt)",
                               "Comma-separated (*.csv)", "Tab-separated (*.tsv)", "SYLK format (*.slk)",
                               "HTML format (*.html,*.htm)"};
  const int codes[] = {5, 6, 7, 1, 2, 0, 4};
  const QStringList patterns[] = {{"*.txt"}, {"*.txt"}, {"*.txt"},           {"*.csv"},
                                  {"*.tsv"}, {"*.slk"}, {"*.html", "*.htm"}};
  for (int i = 0; i < exports.size(); ++i) {
    QStringList shown, applied;
    const QString path = dir.filePath(QStringLiteral("out%1").arg(i));
    set_run_modal_hook([&](QDialog* d) {
      auto* f = dynamic_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      shown = FileTypes(f);
      const int r = AnswerFile(d, exports[i].toUtf8().constData(), path);
      if (auto* model = f->findChild<QFileSystemModel*>()) applied = model->nameFilters();
      return r;
    });
    w->SaveTextFileItem->trigger();
    EXPECT_EQ(shown.join(QLatin1Char('|')).toStdString(), exports.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(applied, patterns[i]) << exports[i].toStdString();
    QFile saved(path);
    if (!saved.exists()) saved.setFileName(path + ".txt");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << exports[i].toStdString() << LastBox();
    std::string expected, error;
    ASSERT_EQ(w->ExportCopy(codes[i], &expected, &error), 0) << error;
    texts.push_back(saved.readAll().toStdString());
    EXPECT_EQ(texts.back(), expected) << exports[i].toStdString();
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
  QStringList imports;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* f = dynamic_cast<QFileDialog*>(d)) imports = FileTypes(f);
    return int(QDialog::Rejected);
  });
  w->InserttextfileItem->trigger();
  EXPECT_EQ(imports.join(QLatin1Char('|')).toStdString(),
            "Comma-separated (*.csv)|Tab-separated (*.tsv)|SYLK format (*.slk)");
}

TEST_F(ArrayEditorTest, ImportExportAndPrinting) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Saving a numeric matrix as tab-separated text: the tab-separated export.
  Run("M←2 2⍴1 2 3 4");
  TAPLGeneralEditWin* w = Open("M");
  ASSERT_NE(w, nullptr);
  const QString tsv = dir.filePath("m.tsv");
  QStringList filters;
  QString first;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* f = dynamic_cast<QFileDialog*>(d)) filters = f->nameFilters(), first = f->selectedNameFilter();
    return AnswerFile(d, "Tab-separated (*.tsv)", tsv);
  });
  w->FileMenuClick();
  EXPECT_EQ(w->SaveTextFileItem->text().toStdString(), "&Save as file...");
  EXPECT_EQ(w->InserttextfileItem->text().toStdString(), "&Insert data from file...");
  w->SaveTextFileItem->trigger();
  EXPECT_EQ(filters.size(), 7);
  EXPECT_EQ(first.toStdString(), "ASCII text (*.txt)");
  QFile saved(tsv);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << LastBox();
  const std::string bytes = saved.readAll().toStdString();
  EXPECT_EQ(bytes, Exported(w->model.value, 2));
  EXPECT_NE(bytes.find('\t'), std::string::npos);

  // The name offered for obj.Data is Data.
  for (const char* line : {"∇Pd {", "Data←1 2", "}", "Q←⎕NEW 'Pd'"}) Run(line);
  TAPLGeneralEditWin* p = Open("Q.Data");
  ASSERT_NE(p, nullptr) << LastBox();
  QString offered;
  set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, "ASCII text (*.txt)", dir.filePath("d.txt"), &offered); });
  p->SaveTextFileItem->trigger();
  EXPECT_EQ(offered.toStdString(), "Data");

  // A 3-column file at the top-left cell of a 2 × 2 matrix: 3 columns.
  Run("I←2 2⍴0");
  w = Open("I");
  ASSERT_NE(w, nullptr);
  const QString csv = dir.filePath("row.csv");
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1,2,3\r\n");
  }
  Click(w, 1, 1);
  set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, "Comma-separated (*.csv)", csv); });
  w->InserttextfileItem->trigger();
  EXPECT_EQ(w->TextShape->text().toStdString(), "2x3") << LastBox();
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("+/I"), "6 0\n");

  // A file that cannot be read: the message, the grid unchanged.
  const QString gone = dir.filePath("gone.slk");
  {
    QFile f(gone);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const ArrayBytes before = w->model.value.laid_out();
  set_run_modal_hook([&](QDialog* d) {
    const int r = AnswerFile(d, "SYLK format (*.slk)", gone);
    QFile::remove(gone);
    return r;
  });
  boxes_.clear();
  w->InserttextfileItem->trigger();
  EXPECT_EQ(LastBox(), "Could not read contents of file - I/O error");
  EXPECT_EQ(w->model.value.laid_out(), before);

  // A SYLK table whose bounds make an array beyond its 32-bit size word:
  // no memory could hold it, and the box says so in the converter's words
  // (not WS FULL, which would ask for room), the grid unchanged.
  const QString wide = dir.filePath("wide.slk");
  {
    QFile f(wide);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ID;PZEMA\r\nB;Y100000;X100000\r\nC;Y1;X1;K1\r\nE\r\n");
  }
  boxes_.clear();
  set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, "SYLK format (*.slk)", wide); });
  w->InserttextfileItem->trigger();
  EXPECT_EQ(LastBox(), "Could not import data - Could not allocate memory for array");
  EXPECT_EQ(w->model.value.laid_out(), before);

  // "&Save as file..." on a character array saves its text.
  Run("CT←'hello'");
  TAPLGeneralEditWin* t = Open("CT");
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->TextMode());
  QStringList text_filters;
  const QString text_path = dir.filePath("ct.txt");
  set_run_modal_hook([&](QDialog* d) {
    auto* f = dynamic_cast<QFileDialog*>(d);
    if (!f) return 0;
    text_filters = f->nameFilters();
    f->selectFile(text_path);
    return int(QDialog::Accepted);
  });
  t->SaveTextFileItem->trigger();
  EXPECT_EQ(text_filters.value(0).toStdString(), "Text files (*.txt)");
  QFile ct(text_path);
  ASSERT_TRUE(ct.open(QIODevice::ReadOnly));
  EXPECT_EQ(ct.readAll().toStdString().substr(0, 5), "hello");

  // Printing in grid mode goes through the plain-text export: the rows of
  // the matrix's display are printed, and the text body is emptied again.
  const QString pdf = dir.filePath("m.pdf");
  set_print_output_file(pdf.toStdString());
  std::string printed;
  set_run_modal_hook([&](QDialog* d) {
    if (!dynamic_cast<TPrintDialog*>(d)) return 2;
    printed = w->Contents->GetTextCopy();
    return 1;
  });
  boxes_.clear();
  w->PrintWindowItem->trigger();
  set_print_output_file("");
  EXPECT_EQ(LastBox(), "");
  EXPECT_EQ(printed, "1 2 3\r0 0 0");
  const std::string pdf_text = testing_support::CommandOutput("pdftotext -layout '" + pdf.toStdString() + "' - 2>/dev/null");
  EXPECT_NE(pdf_text.find("1 2 3\n"), std::string::npos) << pdf_text;
  EXPECT_NE(pdf_text.find("0 0 0"), std::string::npos) << pdf_text;
  EXPECT_EQ(w->Contents->GetTextLen(), 0);
}

// A character array in text mode prints as an editor prints a value's
// text: headed by the window's title and numbered by page unless the
// settings say no, long lines wrapped unless print_wrap_lines says no
// (then cut at the page's edge), never numbered by line, and in black
// though the text shows in red. Ctrl+P prints.
TEST_F(ArrayEditorTest, TextModePrintsWithThePrintingSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Run("NOTE←'SHORT LINE',⎕R,(300⍴'WORD '),'TAILMARK'");
  settings_->assign_number("syntax_unknown_color", 255);
  const struct Case {
    bool on;  // print_header, print_footer, print_line_numbers, print_syntax_color, print_wrap_lines
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    for (const char* name : {"print_header", "print_footer", "print_line_numbers", "print_syntax_color",
                             "print_wrap_lines"})
      settings_->assign_number(name, c.on ? 1 : 0);
    TAPLGeneralEditWin* w = Open("NOTE");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->TextMode());
    w->AcceptMsg(msg_prefs_changed, 0, nullptr);
    ASSERT_EQ(w->Contents->GetTextColour(0), 255);
    const std::string title = font_text_to_unicode(w->GetWindowTitle()).toStdString();
    ASSERT_EQ(title.rfind("Edit ", 0), 0u) << title;
    const QString pdf = dir.filePath(c.on ? "on.pdf" : "off.pdf");
    set_print_output_file(pdf.toStdString());
    int asked = 0;
    set_run_modal_hook([&](QDialog* d) { return dynamic_cast<TPrintDialog*>(d) ? (++asked, 1) : 2; });
    QApplication::setActiveWindow(w);
    w->Contents->setFocus();
    boxes_.clear();
    QTest::keyClick(w->Contents, Qt::Key_P, Qt::ControlModifier);
    set_print_output_file("");
    set_run_modal_hook(nullptr);
    EXPECT_EQ(asked, 1) << "Ctrl+P asked for no copies";
    EXPECT_EQ(LastBox(), "");
    const std::string text = testing_support::PdfText(pdf);
    const std::string where = c.on ? "settings on" : "settings off";
    EXPECT_NE(text.find("SHORT LINE"), std::string::npos) << where << "\n" << text;
    EXPECT_EQ(text.find(title) != std::string::npos, c.on) << where << "\n" << text;
    EXPECT_EQ(text.find("Page 1") != std::string::npos, c.on) << where << "\n" << text;
    EXPECT_EQ(text.find("TAILMARK") != std::string::npos, c.on) << where << "\n" << text;
    EXPECT_EQ(text.find("[0]"), std::string::npos) << where << "\n" << text;
    const QImage page = testing_support::PdfFirstPage(pdf);
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(testing_support::InkPixels(page), 200) << where;
    EXPECT_EQ(testing_support::RedPixels(page), 0) << where;
    w->close();
  }
}

// The text of a file, read whole.
std::string FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(unreadable)");
}

// Any value prints, and saves as text, in its display form, which the
// task lays out; cells of a nested value that are neither numbers nor
// texts export the same way, joined by the format's line break.
TEST_F(ArrayEditorTest, ValuesPrintAndExportInTheirDisplayForm) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Run("M←2 3⍴⍳6");
  Run("C←2 2 2⍴⍳8");
  Run("N←2 2⍴(1 2 3)'ab' 5 (2 2⍴⍳4)");
  Run("⎕PP←5");
  Run("P←(1÷3) (1÷3 1)");
  const std::string utf16_m = std::string("\xFF\xFE", 2) + std::string("1\0 \0002\0 \0003\0\n\0", 12) +
                              std::string("4\0 \0005\0 \0006\0\n\0", 12);
  const struct Case {
    const char* name;
    const char* filter;
    std::string bytes;
  } cases[] = {
      {"M", "ASCII text (*.txt)", "1 2 3\n4 5 6\n"},
      {"M", "Unicode (UTF8) text (*.txt)", "1 2 3\n4 5 6\n"},
      {"M", "Unicode (UTF16) text (*.txt)", utf16_m},
      {"C", "ASCII text (*.txt)", "1 2\n3 4\n   \n5 6\n7 8\n"},
      {"N", "Comma-separated (*.csv)", "\"1 2 3\",\"ab\"\n5,\"1 2\n3 4\"\n"},
      {"N", "Tab-separated (*.tsv)", "\"1 2 3\"\t\"ab\"\n5\t\"1 2\n3 4\"\n"},
      // Numbers laid out for the converters carry 15 digits whatever ⎕PP says.
      {"P", "Comma-separated (*.csv)", "0.3333333333,\"0.333333333333333 1\"\n"},
  };
  for (const Case& c : cases) {
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    const QString path = dir.filePath(QStringLiteral("out.dat"));
    QFile::remove(path);
    boxes_.clear();
    set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, c.filter, path); });
    w->SaveTextFileItem->trigger();
    EXPECT_EQ(LastBox(), "") << c.name << " " << c.filter;
    EXPECT_EQ(FileBytes(path), c.bytes) << c.name << " " << c.filter;
  }

  // HTML and SYLK put the laid-out rows in the cell.
  TAPLGeneralEditWin* n = Open("N");
  ASSERT_NE(n, nullptr);
  std::string text, error;
  ASSERT_EQ(n->ExportCopy(conv::kHtml, &text, &error), 0) << error;
  EXPECT_NE(text.find("<TD align=\"right\">1 2<BR>\n3 4</TD>"), std::string::npos) << text;
  EXPECT_NE(text.find("<TD align=\"right\">1 2 3</TD>"), std::string::npos) << text;
  ASSERT_EQ(n->ExportCopy(conv::kSylk, &text, &error), 0) << error;
  EXPECT_NE(text.find("1 2 3"), std::string::npos) << text;

  // Printing a numeric matrix prints its two display lines.
  TAPLGeneralEditWin* m = Open("M");
  ASSERT_NE(m, nullptr);
  const QString pdf = dir.filePath("m.pdf");
  set_print_output_file(pdf.toStdString());
  std::string printed;
  set_run_modal_hook([&](QDialog* d) {
    if (!dynamic_cast<TPrintDialog*>(d)) return 2;
    printed = m->Contents->GetTextCopy();
    return 1;
  });
  boxes_.clear();
  m->PrintWindowItem->trigger();
  set_print_output_file("");
  EXPECT_EQ(LastBox(), "");
  EXPECT_EQ(printed, "1 2 3\r4 5 6");
  const std::string pdf_text = testing_support::CommandOutput("pdftotext -layout '" + pdf.toStdString() + "' - 2>/dev/null");
  EXPECT_NE(pdf_text.find("1 2 3\n"), std::string::npos) << pdf_text;
  EXPECT_NE(pdf_text.find("4 5 6"), std::string::npos) << pdf_text;
  EXPECT_EQ(m->Contents->GetTextLen(), 0);
}

// Every format, on values of every kind: the editor's copy exports as
// the task exports the variable itself, refusals included.
TEST_F(ArrayEditorTest, TheCopyExportsAsTheWorkspaceValueDoes) {
  const char* const values[] = {
      "V1←1 0 1",          "V2←2 3⍴1.5 ¯2 1E12 0.001 7 ¯0.5",       "V3←2 2 3⍴⍳12",
      "V4←7",              "V5←'a' 'bc' (⍳3) (2 2⍴'wxyz')",           "V6←2 2⍴(⊂1 2) ('p' 'q') 3 ''",
      "V7←3 1⍴'x' 9 (1 2⍴⊂'ab')", "V8←⊂2 2⍴⍳4",
  };
  for (const char* v : values) Run(v);
  const int codes[] = {conv::kText, conv::kUtf16, conv::kUtf8, conv::kCsv, conv::kTsv, conv::kSylk, conv::kHtml};
  for (const char* v : values) {
    const std::string name(v, 2);
    TAPLGeneralEditWin* w = Open(name.c_str());
    ASSERT_NE(w, nullptr) << name;
    for (int code : codes) {
      std::string from_copy, copy_error, from_workspace, workspace_error;
      const int copy_result = w->ExportCopy(code, &from_copy, &copy_error);
      ASSERT_TRUE(Waiting());
      const int workspace_result =
          task_->GetArrayExport(task_->GetNameWSEntry(D(name)), code, &from_workspace, &workspace_error);
      EXPECT_EQ(copy_result, workspace_result) << name << " " << code << " " << copy_error;
      EXPECT_EQ(from_copy, from_workspace) << name << " " << code;
      // Only the tabular formats refuse, and only the rank-3 value.
      EXPECT_EQ(copy_result, name == "V3" && code != conv::kText && code != conv::kUtf16 && code != conv::kUtf8 ? 16 : 0)
          << name << " " << code << " " << copy_error;
      if (copy_result == 0) {
        EXPECT_FALSE(from_copy.empty()) << name << " " << code;
      }
    }
    w->close();
  }
}

// A random APL expression for a value of `rank` (0 to 3): items of every
// kind (numbers, characters, texts, vectors, matrices, enclosures)
// reshaped to a random shape.
std::string RandomValue(std::mt19937& rng, int rank) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::function<std::string(int)> item = [&](int depth) -> std::string {
    switch (pick(depth < 2 ? 9 : 8)) {
      case 0: return (pick(2) ? "¯" : "") + std::to_string(pick(100000));
      case 1: {
        const char* floats[] = {"1.5", "¯0.25", "1E12", "0.001", "3.14159265358979", "¯1E¯7", "2.5E9"};
        return floats[pick(7)];
      }
      case 2: return std::string("'") + char('a' + pick(26)) + "'";
      case 3: {
        const char* texts[] = {"'abc'", "'a b'", "''", "'x,y'", "'\"q\"'", "'<&>'"};
        return texts[pick(6)];
      }
      case 4: return "(" + std::to_string(pick(9)) + " " + std::to_string(pick(9)) + " ¯1.5)";
      case 5: return "(" + std::to_string(1 + pick(3)) + " " + std::to_string(1 + pick(3)) + "⍴⍳9)";
      case 6: return "(2 3⍴'abcdef')";
      case 7: return "(⍳0)";
      default: return "(⊂" + item(depth + 1) + ")";
    }
  };
  std::string shape = rank == 0 ? "⍬" : "";
  int count = 1;
  for (int i = 0; i < rank; ++i) {
    const int n = 1 + pick(3);
    count *= n;
    shape += (i ? " " : "") + std::to_string(n);
  }
  std::string items;
  for (int i = 0; i < std::max(count, 2); ++i) items += "(" + item(0) + ")";
  return "(" + shape + ")⍴" + items;
}

// Generated values of every kind and rank in every format: the editor's
// copy exports as the task exports the variable itself; only the tabular
// formats refuse, and only ranks above 2. A fixed sample by default, the
// whole campaign under the fuzz label.
TEST_F(ArrayEditorTest, GeneratedValuesExportFromTheCopyAsFromTheWorkspace) {
  const int rounds = test::campaign_rounds("ZEMA_EDITOR_EXPORT_ROUNDS", 6, 400);
  std::mt19937 rng(20261213);
  const int codes[] = {conv::kText, conv::kUtf16, conv::kUtf8, conv::kCsv, conv::kTsv, conv::kSylk, conv::kHtml};
  int checked = 0;
  for (int round = 0; round < rounds; ++round) {
    const int rank = static_cast<int>(rng() % 4);
    const std::string expression = RandomValue(rng, rank);
    const std::string said = Run(("G←" + expression).c_str());
    ASSERT_EQ(said, "") << expression;
    TAPLGeneralEditWin* w = Open("G");
    ASSERT_NE(w, nullptr) << expression << " " << LastBox();
    for (int code : codes) {
      std::string from_copy, copy_error, from_workspace, workspace_error;
      const int copy_result = w->ExportCopy(code, &from_copy, &copy_error);
      ASSERT_TRUE(Waiting());
      const int workspace_result =
          task_->GetArrayExport(task_->GetNameWSEntry(D("G")), code, &from_workspace, &workspace_error);
      const bool tabular = code != conv::kText && code != conv::kUtf16 && code != conv::kUtf8;
      EXPECT_EQ(copy_result, tabular && rank > 2 ? 16 : 0) << expression << " " << code << " " << copy_error;
      EXPECT_EQ(workspace_result, copy_result) << expression << " " << code;
      EXPECT_EQ(from_copy, from_workspace) << expression << " " << code;
      ++checked;
    }
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (HasFailure()) break;
  }
  std::printf("editor exports checked: %d values, %d exports\n", rounds, checked);
}

// Copying cells gives other programs the block's text, each item laid out
// as the workspace lays it out: the cells selected with the mouse and
// copied with Ctrl+C give the text that the matrix of those items exports
// as tab-separated text, and no message. Generated values of rank 0 to 2
// (nested items of every kind); a fixed sample by default, the whole
// campaign under the fuzz label.
TEST_F(ArrayEditorTest, CopiedCellsGiveOtherProgramsTheirText) {
  const int rounds = test::campaign_rounds("ZEMA_EDITOR_EXPORT_ROUNDS", 8, 400);
  std::mt19937 rng(20261215);
  const auto unicode_of = [](const std::string& host) {
    QString text;
    for (const char b : host)
      text.append(b == '\n' || b == '\r' || b == '\t' ? QChar(b)
                                                      : QChar(convert_to_unicode(fontin(static_cast<unsigned char>(b)))));
    return text;
  };
  int nested = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string expression = RandomValue(rng, static_cast<int>(rng() % 3));
    ASSERT_EQ(Run(("G←" + expression).c_str()), "") << expression;
    ASSERT_EQ(Run("GM←(¯2↑1 1,⍴G)⍴G"), "");
    TAPLGeneralEditWin* w = Open("G");
    ASSERT_NE(w, nullptr) << expression << " " << LastBox();
    if (!w->grid_mode) {  // a character array, shown as text
      w->close();
      continue;
    }
    if (w->model.value.type() == kArrayNested) ++nested;
    Click(w, w->grid->FixedCols(), w->grid->FixedRows());
    Click(w, w->grid->ColCount() - 1, w->grid->RowCount() - 1, Qt::ShiftModifier);
    QApplication::clipboard()->clear();
    boxes_.clear();
    QTest::keyClick(w->grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(boxes_.empty()) << expression << ": " << LastBox();
    std::string text, error;
    ASSERT_EQ(task_->GetArrayExport(task_->GetNameWSEntry(D("GM")), conv::kTsv, &text, &error), 0)
        << expression << " " << error;
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), unicode_of(text).toStdString()) << expression;
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (HasFailure()) break;
  }
  EXPECT_GT(nested, 0);
}

// Generated values edited by ⎕EDIT from a running function (a modal editor,
// the call waiting): in every format the copy exports as the variable
// exports once the task is back at rest. A fixed sample by default, the
// whole campaign under the fuzz label.
TEST_F(ArrayEditorTest, GeneratedValuesExportFromAModalEditorAsAtRest) {
  const int rounds = test::campaign_rounds("ZEMA_EDITOR_EXPORT_ROUNDS", 6, 400);
  std::mt19937 rng(20261214);
  const int codes[] = {conv::kText, conv::kUtf16, conv::kUtf8, conv::kCsv, conv::kTsv, conv::kSylk, conv::kHtml};
  Run("⎕FX 'R←ED N' 'R←⎕EDIT N'");
  int checked = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string expression = RandomValue(rng, static_cast<int>(rng() % 4));
    ASSERT_EQ(Run(("G←" + expression).c_str()), "") << expression;
    struct Got {
      int result = -1;
      std::string text, error;
    } got[std::size(codes)];
    bool seen = false, as_text = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* w = dynamic_cast<TAPLGeneralEditWin*>(window);
      ASSERT_NE(w, nullptr) << expression;
      seen = true;
      // A character array is edited as text, which saves and prints as text.
      as_text = !w->GridMode();
      if (!as_text)
        for (std::size_t i = 0; i < std::size(codes); ++i) got[i].result = w->ExportCopy(codes[i], &got[i].text, &got[i].error);
      w->close();
    });
    boxes_.clear();
    Run("ED 'G'");
    set_modal_window_hook(nullptr);
    ASSERT_TRUE(seen) << expression << " " << LastBox();
    for (std::size_t i = 0; i < std::size(codes) && !as_text; ++i) {
      std::string text, error;
      const int result = task_->GetArrayExport(task_->GetNameWSEntry(D("G")), codes[i], &text, &error);
      EXPECT_EQ(got[i].result, result) << expression << " " << codes[i] << " " << got[i].error;
      EXPECT_EQ(got[i].text, text) << expression << " " << codes[i];
      if (got[i].result != 0) {
        EXPECT_NE(got[i].error, "") << expression << " " << codes[i];
      }
      ++checked;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (HasFailure()) break;
  }
  std::printf("modal editor exports checked: %d values, %d exports\n", rounds, checked);
}

// Files damaged at random, inserted into the grid in each import format:
// an import that fails says why after its dash, and leaves the grid as it
// was. A fixed sample by default, the whole campaign under the fuzz label.
TEST_F(ArrayEditorTest, DamagedImportsSayWhyTheyFail) {
  const int rounds = test::campaign_rounds("ZEMA_EDITOR_IMPORT_ROUNDS", 60, 4000);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct Format {
    const char* filter;
    const char* file;
    std::string text;
  } formats[] = {
      {"Comma-separated (*.csv)", "damaged.csv", "1,2.5,\"a,b\"\r\n3,,x\r\n"},
      {"Tab-separated (*.tsv)", "damaged.tsv", "1\t2\r\n\"q\"\"r\"\t4\r\n"},
      {"SYLK format (*.slk)", "damaged.slk", "ID;PZEMA\r\nB;Y2;X2\r\nC;Y1;X1;K1\r\nC;Y2;X2;K\"ab\"\r\nE\r\n"},
  };
  const char pieces[] = "0123456789;,\t\"\r\nYXKBCDE-.E9 ";
  Run("I←2 2⍴0");
  TAPLGeneralEditWin* w = Open("I");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  std::mt19937 rng(20261215);
  int failed = 0, tried = 0;
  for (int round = 0; round < rounds; ++round) {
    const Format& f = formats[rng() % std::size(formats)];
    const QString path = dir.filePath(QString::fromLatin1(f.file));
    std::string text = f.text;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: text.insert(at, rng() % 2 ? std::to_string(rng() % 100) : std::string("4294967296"));
      }
    }
    // Numbers of three digits at most, or of ten and more: a table's
    // bounds stay small, or go beyond what 32 bits can count (the room a
    // bound between would take is asked of this machine).
    bool middling = false;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j - i > 3 && j - i < 10) middling = true;
      i = j > i ? j : i + 1;
    }
    if (middling) continue;
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text.data(), qint64(text.size()));
    }
    ++tried;
    const ArrayBytes before = w->model.value.laid_out();
    boxes_.clear();
    set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, f.filter, path); });
    w->InserttextfileItem->trigger();
    if (boxes_.empty()) {
      // Taken: a new editor on the 2 × 2 zeros for the next file.
      w->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      w = Open("I");
      ASSERT_NE(w, nullptr);
      Click(w, 1, 1);
      continue;
    }
    ++failed;
    const std::string box = LastBox();
    const std::string dash = " - ";
    const std::size_t cut = box.find(dash);
    ASSERT_NE(cut, std::string::npos) << box;
    EXPECT_NE(box.substr(cut + dash.size()).find_first_not_of(' '), std::string::npos) << box << "\n" << text;
    EXPECT_EQ(w->model.value.laid_out(), before) << text;
    if (HasFailure()) break;
  }
  std::printf("damaged imports: %d files, %d refused\n", tried, failed);
}

// ---- character arrays as text ----

TEST_F(ArrayEditorTest, CharacterArraysAsText) {
  // A scalar typed to two characters is a vector; emptied, an empty vector.
  Run("S←'a'");
  TAPLGeneralEditWin* w = Open("S");
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->TextMode());
  EXPECT_FALSE(w->GridMode());
  EXPECT_EQ(w->Contents->Text(), "a");
  EXPECT_EQ(w->TextRank->text().toStdString(), "0 (Scalar)");
  EXPECT_FALSE(w->GetModifiedState());
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_End);
  QTest::keyClicks(w->Contents, "b");
  EXPECT_EQ(w->TextRank->text().toStdString(), "1 (Vector)");
  EXPECT_EQ(w->TextShape->text().toStdString(), "2");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴S),S≡'ab'"), "2 1\n");
  w->Contents->SelectAll();
  QTest::keyClick(w->Contents, Qt::Key_Delete);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("⍴S"), "0\n");

  // A vector holding a carriage return shows two lines and keeps it.
  Run("V←'ab',⎕R,'cd'");
  w = Open("V");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Contents->GetLineCount(), 2);
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(w->Contents, "e");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("V≡'ab',⎕R,'cde'"), "1\n");

  // A 3-row matrix typed to 4 lines, the longest of 7: a 4 × 7 matrix.
  Run("M←3 2⍴'abcdef'");
  w = Open("M");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Contents->Text(), "ab\rcd\ref");
  w->Contents->setFocus();
  // With ⎕IO 1 the caret at the start of the third line shows [3;1].
  QTest::keyClick(w->Contents, Qt::Key_Down);
  QTest::keyClick(w->Contents, Qt::Key_Down);
  QTest::keyClick(w->Contents, Qt::Key_Home);
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "[3;1]");
  QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(w->Contents, Qt::Key_Return);
  QTest::keyClicks(w->Contents, "1234567");
  EXPECT_EQ(w->TextShape->text().toStdString(), "4x7");
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("(⍴M),+/M=' '"), "4 7 5 5 5 0\n");

  // Rank 3: a fifth character on a line of the plane shown is dropped when
  // the plane changes; the other plane is unchanged.
  Run("T←2 3 4⍴'abcdefghijklmnopqrstuvwx'");
  w = Open("T");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->axis_tabs.size(), 1u);
  EXPECT_EQ(w->Contents->Text(), "abcd\refgh\rijkl");
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClicks(w->Contents, "Q");
  QTest::mouseClick(w->axis_tabs[0], Qt::LeftButton, Qt::NoModifier, w->axis_tabs[0]->tabRect(1).center());
  EXPECT_EQ(w->Contents->Text(), "mnop\rqrst\ruvwx");
  EXPECT_FALSE(w->GetModifiedState());
  EXPECT_TRUE(w->model.array_modified);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run(",T"), "Qabcefghijklmnopqrstuvwx\n");

  // Restructuring a character matrix to numeric shows the grid.
  Run("C←2 2⍴'abcd'");
  w = Open("C");
  ASSERT_NE(w, nullptr);
  set_run_modal_hook([&](QDialog* d) { return AnswerRestructure(d, {1, -1, {}, 0}); });
  QTest::mouseClick(w->ButtonChange, Qt::LeftButton);
  EXPECT_TRUE(w->GridMode());
  EXPECT_FALSE(w->TextMode());
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("C"), "0 0\n0 0\n");
}

// A character item opens in its element editor as text, typed into with
// real keys: a text too long for a cell, a text holding a line break and a
// character matrix, none of which the grid can take typing for. The parent
// takes the typed text when the element editor closes.
TEST_F(ArrayEditorTest, CharacterItemsEditAsTextInTheElementEditor) {
  struct Case {
    const char* setup;
    const char* name;
    int col, row;
    const char* title;
    std::string shown;  // the element editor's text body
    const char* typed;  // after Ctrl+End; '\r' is the Return key
    const char* check;
  } cases[] = {
      {"V←'abc' (300⍴'x')", "V", 1, 1, "Edit CLEAR WS: V[2]", std::string(300, 'x'), "yz", "V≡'abc' ((300⍴'x'),'yz')"},
      {"V←'ab' ('cd',⎕R,'ef')", "V", 1, 1, "Edit CLEAR WS: V[2]", "cd\ref", "g", "V≡'ab' ('cd',⎕R,'efg')"},
      {"N←1 2⍴0 (2 3⍴'abcdef')", "N", 2, 1, "Edit CLEAR WS: N[1;2]", "abc\rdef", "\rxyz", "N≡1 2⍴0 (3 3⍴'abcdefxyz')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Run(c.setup);
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->GridMode());
    Click(w, c.col, c.row);
    EXPECT_TRUE(w->read_only_cell);
    std::string title, shown;
    bool text_mode = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* sub = dynamic_cast<TAPLGeneralEditWin*>(window);
      ASSERT_NE(sub, nullptr);
      sub->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
      title = sub->GetWindowTitle();
      text_mode = sub->TextMode();
      if (!text_mode) return;
      EXPECT_FALSE(sub->GridMode());
      EXPECT_EQ(sub->TextType->text().toStdString(), "Character");
      shown = sub->Contents->Text();
      sub->Contents->setFocus();
      QTest::keyClick(sub->Contents, Qt::Key_End, Qt::ControlModifier);
      for (const char* k = c.typed; *k; ++k) {
        if (*k == '\r') QTest::keyClick(sub->Contents, Qt::Key_Return);
        else QTest::keyClicks(sub->Contents, QString(QChar(*k)));
      }
      boxes_.clear();
      sub->close();
      EXPECT_TRUE(boxes_.empty()) << LastBox();
    });
    QTest::keyClick(w->grid, Qt::Key_Return);
    set_modal_window_hook(nullptr);
    EXPECT_EQ(title, c.title);
    ASSERT_TRUE(text_mode);
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(w->model.array_modified);
    EXPECT_EQ(w->TextType->text().toStdString(), "Nested/Mixed");
    // Back in the parent, Ctrl+S saves it.
    QApplication::setActiveWindow(w);
    QTest::keyClick(w->grid, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w->model.array_modified) << LastBox();
    EXPECT_EQ(Run(c.check), "1\n");
    w->close();
  }

  // Element [2] of a numeric vector restructured to a 2-character vector in
  // its element editor shows as text there, and is typed over.
  Run("V←10 20 30");
  TAPLGeneralEditWin* w = Open("V");
  ASSERT_NE(w, nullptr);
  Click(w, 1, 1);
  bool typed = false;
  set_modal_window_hook([&](QWidget* window) {
    auto* sub = dynamic_cast<TAPLGeneralEditWin*>(window);
    ASSERT_NE(sub, nullptr);
    sub->show();
    ASSERT_TRUE(sub->GridMode());
    set_run_modal_hook([&](QDialog* d) { return AnswerRestructure(d, {0, 1, {2}, 0}); });
    QTest::mouseClick(sub->ButtonChange, Qt::LeftButton);
    set_run_modal_hook(nullptr);
    ASSERT_TRUE(sub->TextMode());
    EXPECT_EQ(sub->Contents->Text(), "  ");
    sub->Contents->setFocus();
    sub->Contents->SelectAll();
    QTest::keyClicks(sub->Contents, "AB");
    typed = true;
    sub->close();
  });
  QTest::mouseClick(w->ButtonElementEdit, Qt::LeftButton);
  set_modal_window_hook(nullptr);
  ASSERT_TRUE(typed);
  ASSERT_EQ(w->sup_fix(), 0) << LastBox();
  EXPECT_EQ(Run("V≡10 'AB' 30"), "1\n");
}

// Generated character items (scalars, vectors up to 600 long that may hold
// carriage returns, matrices) in a nested vector, each opened in the element
// editor from its cell and typed onto at the end with a real key: the
// workspace holds the item with that character added, as APL computes it. A
// fixed sample by default, the whole campaign under the fuzz label.
TEST_F(ArrayEditorTest, GeneratedCharacterItemsTakeTypingInTheElementEditor) {
  const int rounds = test::campaign_rounds("ZEMA_ELEMENT_TEXT_ROUNDS", 8, 300);
  std::mt19937 rng(20261214);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  const auto text = [&](std::size_t n, bool returns) {
    std::string t = "''";
    for (std::size_t i = 0; i < n; ++i) {
      if (returns && rng() % 25 == 0) {
        t += ",⎕R,''";
      } else {
        t.insert(t.size() - 1, 1, alphabet[rng() % alphabet.size()]);
      }
    }
    return "(" + t + ")";
  };
  int typed = 0;
  for (int round = 0; round < rounds; ++round) {
    const int rank = static_cast<int>(rng() % 3);
    std::string item, expected, last = "E←E";
    if (rank == 0) {
      item = "(''⍴" + text(1, false) + ")";
      expected = "E←X,'Q'";
    } else if (rank == 1) {
      item = "," + text(1 + rng() % 600, rng() % 2 == 0);
      expected = "E←X,'Q'";
    } else {
      const std::size_t rows = 1 + rng() % 6, cols = 1 + rng() % 300;
      item = "(" + std::to_string(rows) + " " + std::to_string(cols) + "⍴" + text(rows * cols, false) + ")";
      expected = "E←X,' '";
      last = "E[1↑⍴X;1+¯1↑⍴X]←'Q'";
    }
    SCOPED_TRACE(item);
    ASSERT_EQ(Run(("X←" + item).c_str()), "");
    ASSERT_EQ(Run("G←0 X 1"), "");
    ASSERT_EQ(Run(expected.c_str()), "");
    ASSERT_EQ(Run(last.c_str()), "");
    TAPLGeneralEditWin* w = Open("G");
    ASSERT_NE(w, nullptr) << LastBox();
    Click(w, 1, 1);
    bool shown = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* sub = dynamic_cast<TAPLGeneralEditWin*>(window);
      ASSERT_NE(sub, nullptr);
      sub->show();
      ASSERT_TRUE(sub->TextMode());
      shown = true;
      sub->Contents->setFocus();
      QTest::keyClick(sub->Contents, Qt::Key_End, Qt::ControlModifier);
      QTest::keyClicks(sub->Contents, "Q");
      sub->close();
    });
    QTest::mouseClick(w->ButtonElementEdit, Qt::LeftButton);
    set_modal_window_hook(nullptr);
    ASSERT_TRUE(shown);
    QTest::keyClick(w->grid, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(w->model.array_modified) << LastBox();
    EXPECT_EQ(Run("G≡0 E 1"), "1\n");
    ++typed;
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (HasFailure()) break;
  }
  std::printf("character items typed onto in the element editor: %d\n", typed);
}

// ⎕EDIT called by a running function opens the editor modally while the
// call waits: a numeric matrix still saves as text in each text format,
// and prints, in its display form, which the waiting task lays out.
TEST_F(ArrayEditorTest, AModalEditorSavesAndPrintsANumericArrayAsText) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Run("⎕FX 'R←ED N' 'R←⎕EDIT N'");
  Run("PRICES←4 3⍴1.5 2.25 3 10 20 30 ¯1 0 1E6 7 8 9");
  // The display's rows, the high minus written as a minus sign, as the
  // text writers write every number.
  const std::string rows[] = {" 1.5  2.25       3", "10   20         30", "-1    0    1000000", " 7    8          9"};
  std::string text, utf16 = "\xFF\xFE";
  for (const std::string& row : rows) {
    text += row + "\n";
    for (const char c : row + "\n") utf16 += std::string{c, '\0'};
  }
  const struct Case {
    const char* filter;
    std::string bytes;
  } cases[] = {{"ASCII text (*.txt)", text}, {"Unicode (UTF16) text (*.txt)", utf16}, {"Unicode (UTF8) text (*.txt)", text}};
  const QString path = dir.filePath(QStringLiteral("prices.txt"));
  const QString pdf = dir.filePath(QStringLiteral("prices.pdf"));
  std::string printed;
  bool seen = false;
  set_modal_window_hook([&](QWidget* window) {
    auto* w = dynamic_cast<TAPLGeneralEditWin*>(window);
    ASSERT_NE(w, nullptr);
    seen = true;
    for (const Case& c : cases) {
      QFile::remove(path);
      boxes_.clear();
      set_run_modal_hook([&](QDialog* d) { return AnswerFile(d, c.filter, path); });
      w->SaveTextFileItem->trigger();
      EXPECT_EQ(LastBox(), "") << c.filter;
      EXPECT_EQ(FileBytes(path), c.bytes) << c.filter;
    }
    set_print_output_file(pdf.toStdString());
    set_run_modal_hook([&](QDialog* d) {
      if (!dynamic_cast<TPrintDialog*>(d)) return 2;
      printed = w->Contents->GetTextCopy();
      return 1;
    });
    boxes_.clear();
    w->PrintWindowItem->trigger();
    set_print_output_file("");
    EXPECT_EQ(LastBox(), "");
    EXPECT_EQ(w->Contents->GetTextLen(), 0);
    w->close();
  });
  Run("ED 'PRICES'");
  ASSERT_TRUE(seen);
  std::string body;
  for (const std::string& row : rows) body += (body.empty() ? "" : "\r") + row;
  EXPECT_EQ(printed, body);
  // The page's text, its runs of blanks taken as one (the PDF's layout
  // spaces the columns its own way).
  const auto words = [](const std::string& t) {
    std::string out;
    for (const char c : t)
      if (c != ' ' || (!out.empty() && out.back() != ' ' && out.back() != '\n')) out += c;
    return out;
  };
  const std::string pdf_text =
      words(testing_support::CommandOutput("pdftotext -layout '" + pdf.toStdString() + "' - 2>/dev/null"));
  for (const std::string& row : rows) EXPECT_NE(pdf_text.find(words(row) + "\n"), std::string::npos) << pdf_text;
  EXPECT_EQ(Run("PRICES[3;3]"), "1000000\n");
}

// ⎕EDIT of a character array opens it as text in the array editor with its
// type, rank and shape labels shown and the caret's index in the status
// strip, whatever its rank (the task answers the text of ranks 0 to 2 with
// the request; the editor still takes the value). Real keys move the caret.
TEST_F(ArrayEditorTest, QuadEditOfCharacterArraysShowsTheirLabelsAndTheCaret) {
  const struct Case {
    const char* name;
    const char* value;
    const char* rank;
    const char* shape_label;  // null: hidden
    const char* shape;
    const char* status;       // on opening
    std::vector<Qt::Key> keys;
    const char* moved;        // after the keys
  } cases[] = {
      {"CS", "'a'", "0 (Scalar)", nullptr, "", "[1]", {Qt::Key_End}, "[2]"},
      {"CV", "'abc'", "1 (Vector)", "Length:", "3", "[1]", {Qt::Key_End}, "[4]"},
      {"CM", "3 2⍴'abcdef'", "2 (Matrix)", "Shape:", "3x2", "[1;1]", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Home}, "[3;1]"},
      {"C3", "2 3 4⍴'abcdefghijklmnopqrstuvwx'", "3", "Shape:", "2x3x4", "[1;1;1]", {Qt::Key_Down, Qt::Key_End}, "[1;2;5]"},
  };
  for (const Case& c : cases) {
    Run((std::string(c.name) + "←" + c.value).c_str());
    Run(("⎕EDIT '" + std::string(c.name) + "'").c_str());
    const int at = shell_->FindNamedEditWindow(D(c.name));
    ASSERT_GE(at, 0) << c.name;
    TAPLShellWindow* sw = shell_->GetFirstShellWindow(kind_any);
    for (int i = 0; i < at; ++i) sw = shell_->GetNextShellWindow(kind_any);
    auto* w = dynamic_cast<TAPLGeneralEditWin*>(sw);
    ASSERT_NE(w, nullptr) << c.name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(w->TextMode()) << c.name;
    for (QWidget* label : std::initializer_list<QWidget*>{w->LabelType, w->TextType, w->LabelRank, w->TextRank})
      EXPECT_TRUE(label->isVisible()) << c.name;
    EXPECT_EQ(w->TextType->text().toStdString(), "Character") << c.name;
    EXPECT_EQ(w->TextRank->text().toStdString(), c.rank) << c.name;
    EXPECT_EQ(w->LabelShape->isVisible(), c.shape_label != nullptr) << c.name;
    EXPECT_EQ(w->TextShape->isVisible(), c.shape_label != nullptr) << c.name;
    if (c.shape_label) {
      EXPECT_EQ(w->LabelShape->text().toStdString(), c.shape_label) << c.name;
      EXPECT_EQ(w->TextShape->text().toStdString(), c.shape) << c.name;
    }
    EXPECT_EQ(w->StatusHdr->text().toStdString(), c.status) << c.name;
    QApplication::setActiveWindow(w);
    w->Contents->setFocus();
    for (Qt::Key k : c.keys) QTest::keyClick(w->Contents, k);
    EXPECT_EQ(w->StatusHdr->text().toStdString(), c.moved) << c.name;
    w->close();
  }
}

// Ctrl+A and Delete in a freshly opened character editor (the caret at the
// start, where the deletion leaves it): the labels follow the emptied text.
TEST_F(ArrayEditorTest, EmptyingTheTextUpdatesTheLabels) {
  const struct Case {
    const char* name;
    const char* value;
    const char* rank;
    const char* shape;
    const char* status;
  } cases[] = {
      {"ES", "'a'", "1 (Vector)", "0", "[1]"},
      {"EV", "'abc'", "1 (Vector)", "0", "[1]"},
      {"EM", "3 2⍴'abcdef'", "2 (Matrix)", "0x0", "[0;0]"},
  };
  for (const Case& c : cases) {
    Run((std::string(c.name) + "←" + c.value).c_str());
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    ASSERT_TRUE(w->TextMode()) << c.name;
    w->Contents->setFocus();
    ASSERT_EQ(w->Contents->Caret(), 0) << c.name;
    QTest::keyClick(w->Contents, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(w->Contents->SelLength(), w->Contents->GetTextLen()) << c.name;
    QTest::keyClick(w->Contents, Qt::Key_Delete);
    ASSERT_EQ(w->Contents->GetTextLen(), 0) << c.name;
    EXPECT_EQ(w->TextRank->text().toStdString(), c.rank) << c.name;
    EXPECT_TRUE(w->TextShape->isVisible()) << c.name;
    EXPECT_EQ(w->TextShape->text().toStdString(), c.shape) << c.name;
    EXPECT_EQ(w->StatusHdr->text().toStdString(), c.status) << c.name;
    ASSERT_EQ(w->sup_fix(), 0) << c.name << LastBox();
    EXPECT_EQ(Run(("⍴" + std::string(c.name)).c_str()), std::string(c.shape) == "0" ? "0\n" : "0 0\n") << c.name;
    w->close();
  }
}

// A text that was not typed into is not committed: fixing it, or changing
// the plane shown and back, leaves the array exactly as it was, although
// its text could not give it back (a final carriage return, control
// characters that the text body holds as blanks, a carriage return inside
// a row of a plane).
TEST_F(ArrayEditorTest, AnUntouchedTextLeavesTheArrayAsItWas) {
  const struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"TF", "'abc',⎕R"},
      {"TB", "'a',⎕TC[1],'b'"},
      {"TL", "2 3⍴'a',⎕TC[3],'bcde'"},
      {"T3", "2 2 3⍴'ab',⎕TC[1],'cde',⎕R,'ghijk'"},
  };
  for (const Case& c : cases) {
    Run((std::string(c.name) + "←" + c.value).c_str());
    Run(("K←" + std::string(c.name)).c_str());
    TAPLGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << c.name;
    ASSERT_TRUE(w->TextMode()) << c.name;
    for (QTabBar* tabs : w->axis_tabs) {
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
      QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    }
    EXPECT_FALSE(w->model.array_modified) << c.name;
    ASSERT_EQ(w->sup_fix(), 0) << c.name << LastBox();
    EXPECT_EQ(Run((std::string(c.name) + "≡K").c_str()), "1\n") << c.name;
    w->close();
  }
}

// The text typed over the plane shown fills its rows: a short line is
// padded with blanks, a long one cut, missing lines leave blank rows and
// lines beyond the plane are dropped; the shape and the other plane stay.
TEST_F(ArrayEditorTest, ThePlaneShownTakesItsRowsFromTheLines) {
  const struct Case {
    const char* typed;  // "\r": the Return key
    const char* plane;  // the plane fixed, as an APL expression
  } cases[] = {
      {"ab", "3 4⍴'ab',10⍴' '"},
      {"abcdefg\rxy", "3 4⍴'abcdxy',6⍴' '"},
      {"1\r2\r3\r4\r5", "3 4⍴'1   2   3   '"},
  };
  for (const Case& c : cases) {
    Run("T←2 3 4⍴'abcdefghijklmnopqrstuvwx'");
    TAPLGeneralEditWin* w = Open("T");
    ASSERT_NE(w, nullptr) << c.typed;
    ASSERT_TRUE(w->TextMode()) << c.typed;
    w->Contents->setFocus();
    QTest::keyClick(w->Contents, Qt::Key_A, Qt::ControlModifier);
    for (const char* p = c.typed; *p; ++p) {
      if (*p == '\r')
        QTest::keyClick(w->Contents, Qt::Key_Return);
      else
        QTest::keyClicks(w->Contents, QString(QLatin1Char(*p)));
    }
    ASSERT_EQ(w->sup_fix(), 0) << c.typed << LastBox();
    EXPECT_EQ(Run(("(⍴T),(T[1;;]≡" + std::string(c.plane) + "),T[2;;]≡3 4⍴'mnopqrstuvwx'").c_str()), "2 3 4 1 1\n")
        << c.typed;
    w->close();
  }
}

// Typing in one plane and undoing it after the tab changed: the text shown
// is the other plane's, fresh from the copy, and has nothing to undo; the
// typed plane keeps what the change committed, the plane shown stays as it was.
TEST_F(ArrayEditorTest, AnUndoAfterAPlaneChangeLeavesThePlaneShown) {
  const struct Case {
    const char* value;
    std::size_t strip;     // the tab strip clicked to its second tab
    const char* shown;     // the text of the plane it shows
    const char* expected;  // the array fixed, ravelled
  } cases[] = {
      {"2 3 4⍴'abcdefghijklmnopqrstuvwx'", 0, "mnop\rqrst\ruvwx", "Zabcefghijklmnopqrstuvwx"},
      {"2 2 2 3⍴'ABCDEFGHIJKLMNOPQRSTUVWX'", 1, "GHI\rJKL", "ZABDEFGHIJKLMNOPQRSTUVWX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Run((std::string("T←") + c.value).c_str());
    TAPLGeneralEditWin* w = Open("T");
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->TextMode());
    ASSERT_GT(w->axis_tabs.size(), c.strip);
    w->Contents->setFocus();
    QTest::keyClick(w->Contents, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(w->Contents, "Z");
    QTabBar* bar = w->axis_tabs[c.strip];
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
    ASSERT_EQ(w->Contents->Text(), c.shown);
    w->Contents->setFocus();
    QTest::keyClick(w->Contents, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->Contents->Text(), c.shown);
    EXPECT_FALSE(w->GetModifiedState());
    ASSERT_EQ(w->sup_fix(), 0) << LastBox();
    EXPECT_EQ(Run(",T"), std::string(c.expected) + "\n");
    w->close();
  }
}

TEST_F(ArrayEditorTest, QuadEditOfAwkwardValues) {
  for (const char* line : {"∇Pt {", "x←0", "}", "S←5", "EV←⍳0", "EN←0⍴⊂1 2", "D3←⊂⊂⊂1 2", "OB←⎕NEW¨2⍴⊂'Pt'",
                           "R5←2 1 1 1 3⍴⍳6", "BIG←1000 1000⍴0.5", "LA←100000 1 1⍴0", "⎕FX 'R←ED N' 'R←⎕EDIT N'"})
    Run(line);
  struct Case {
    const char* name;
    const char* shape;
  } cases[] = {{"S", ""}, {"EV", "0"}, {"EN", "0"}, {"D3", ""}, {"OB", "2"}, {"R5", "2x1x1x1x3"}, {"BIG", "1000x1000"}, {"LA", "100000x1x1"}};
  for (const Case& c : cases) {
    std::string shape = "?";
    bool ready = false;
    set_modal_window_hook([&](QWidget* window) {
      auto* w = dynamic_cast<TAPLGeneralEditWin*>(window);
      ASSERT_NE(w, nullptr) << c.name;
      shape = w->TextShape->text().toStdString();
      ready = w->fix_while_waiting;
      if (w->grid && w->grid->isVisible() && !w->read_only_cell) {
        QTest::keyClicks(w->grid, QStringLiteral("3"));
        QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
        EXPECT_EQ(w->sup_fix(), 0) << c.name << LastBox();  // commits the pending text first
      }
      w->close();
    });
    boxes_.clear();
    Run(("ED '" + std::string(c.name) + "'").c_str());
    EXPECT_EQ(shape, c.shape) << c.name;
    EXPECT_TRUE(ready) << c.name;
    EXPECT_EQ(Run(("(⎕DR " + std::string(c.name) + ")∊1 2 3 4 6 7").c_str()).substr(0, 1), "1") << c.name;
    EXPECT_EQ(Run(("≡" + std::string(c.name)).c_str()).find("ERROR"), std::string::npos) << c.name;
  }
  EXPECT_EQ(Run("S"), "3\n");
  EXPECT_EQ(Run("R5[1;1;1;1;]"), "3 2 3\n");
  EXPECT_EQ(Run("D3≡⊂⊂⊂1 2"), "1\n");
  EXPECT_EQ(Run("BIG[1;1]"), "3\n");
}

}  // namespace
}  // namespace array_editor_test
}  // namespace zema
