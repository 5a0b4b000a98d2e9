// The class editor on a local task whose interpreter runs on its own thread,
// with classes made by APL: opening a class (and creating one), the member
// tree and the coloured summary, the commands that add and erase members,
// the refresh when the class changes or goes away, and the instance editor
// opened from the array editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/editors/class_edit_window.h"
#include "windows/edit_dialogs.h"
#include "windows/edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "live_task_fixture.h"

namespace zema {
namespace class_editor_test {
namespace {

using testing_support::D;

std::string internal_of_test(std::string_view utf8) { return utf8_to_internal(utf8); }

class ClassEditorTest : public testing_support::LiveTaskTest {
 protected:
  ClassEditorTest() : LiveTaskTest("class editor test", 24e6) { answer_ = MB_NO; }
  void SetUp() override {
    install_array_editor();
    install_class_dialogs();
    install_class_editor();
    LiveTaskTest::SetUp();
  }
  void TearDown() override {
    answer_ = MB_NO;
    LiveTaskTest::TearDown();
  }
  // The task's edit requests (⎕EDIT) open editors in its shell.
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (start_up) return;
    bind_editor_requests(f, [this] { return shell_.get(); });
  }
  // The open editor of `name`, or null.
  TAPLEditWin* Opened(const char* name) {
    const int at = shell_->FindNamedEditWindow(D(name));
    if (at < 0) return nullptr;
    TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_any);
    for (int i = 0; w && i < at; ++i) w = shell_->GetNextShellWindow(kind_any);
    return dynamic_cast<TAPLEditWin*>(w);
  }
  // Answers the create-class question with OK, counting the questions.
  void CreateClasses(int* asked) {
    set_run_modal_hook([asked](QDialog* d) {
      auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
      if (!c) return 2;
      ++*asked;
      QTest::mouseClick(c->OKBtn, Qt::LeftButton);
      return c->result();
    });
  }
  void RunAll(std::initializer_list<const char*> lines) {
    for (const char* line : lines) Run(line);
  }
  // Base: a property, a method and a constructor; Kid inherits all of them.
  void MakeClasses() {
    RunAll({"∇Base {", "b←1", "c←2", "∇Z←Twice R", "Z←2×R", "∇", "∇Base", "b←5", "∇", "}", "∇Kid:Base {", "}"});
  }
  // A class editor on `name`; null (the result in `*result`) when it refused.
  TAPLClassOrGeneralEditWin* Open(const char* name, int* result = nullptr) {
    auto* w = new TAPLClassOrGeneralEditWin(session_);
    w->setWindowFlag(Qt::Window, true);
    const int r = w->OpenClassEditWindow(D(name), shell_.get());
    if (result) *result = r;
    if (r != 0) {
      delete w;
      return nullptr;
    }
    w->resize(719, 431);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }
  static std::vector<std::string> Tree(TAPLClassOrGeneralEditWin* w) {
    std::vector<std::string> rows;
    QTreeWidget* t = w->TreeViewObjects;
    for (int g = 0; g < t->topLevelItemCount(); ++g) {
      rows.push_back(t->topLevelItem(g)->text(0).toStdString());
      for (int i = 0; i < t->topLevelItem(g)->childCount(); ++i)
        rows.push_back("  " + t->topLevelItem(g)->child(i)->text(0).toStdString());
    }
    return rows;
  }
  static std::string Body(TAPLClassOrGeneralEditWin* w) { return w->Contents->GetTextCopy(); }
  QTreeWidgetItem* Node(TAPLClassOrGeneralEditWin* w, const char* caption) {
    const auto found = w->TreeViewObjects->findItems(QString::fromUtf8(caption), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // Types `text` into the shown property's cell (1,1) and enters it; the
  // editor's copy is then modified.
  static void EnterIntoFirstCell(TAPLClassOrGeneralEditWin* w, const QString& text) {
    ASSERT_TRUE(w->grid_mode);
    QTest::mouseClick(w->grid->viewport(), Qt::LeftButton, Qt::NoModifier, w->grid->CellRect(1, 1).center());
    QTest::keyClicks(w->grid, text);
    QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
    for (int k = 0; k < 400 && w->pending_row >= 0; ++k) QTest::qWait(5);
    ASSERT_TRUE(w->model.array_modified);
  }
  // Answers the new-member dialog with `name`.
  void AnswerName(const char* name) {
    set_run_modal_hook([name](QDialog* d) {
      auto* m = dynamic_cast<TAPLNewMemberDialog*>(d);
      if (!m) return 2;
      QTest::keyClicks(m->EditMemberName, QString::fromUtf8(name));
      QTest::mouseClick(m->OKBtn, Qt::LeftButton);
      return m->result();
    });
  }
};

TEST_F(ClassEditorTest, OpeningRefusalsAndCreatingAClass) {
  Run("V←5");
  int r = 0;
  EXPECT_EQ(Open("V", &r), nullptr);
  EXPECT_EQ(r, 12);
  EXPECT_EQ(LastBox(), "Cannot edit - V is not a class definition");
  EXPECT_EQ(Open("A.B", &r), nullptr);
  EXPECT_EQ(r, 112);
  EXPECT_EQ(LastBox(), "Could not open A.B - invalid name");

  // An undefined name offers to create the class: Cancel answers 120 and
  // leaves no window.
  set_run_modal_hook([](QDialog* d) {
    auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
    if (!c) return 2;
    QTest::mouseClick(c->CancelBtn, Qt::LeftButton);
    return c->result();
  });
  EXPECT_EQ(Open("Fresh", &r), nullptr);
  EXPECT_EQ(r, 120);
  EXPECT_LT(shell_->FindNamedEditWindow("Fresh"), 0);
  EXPECT_EQ(Run("⎕NC 'Fresh'"), "0\n");

  // OK creates it: an empty tree beside a summary with the class line and
  // no member headings.
  set_run_modal_hook([](QDialog* d) {
    auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
    if (!c) return 2;
    QTest::mouseClick(c->OKBtn, Qt::LeftButton);
    return c->result();
  });
  TAPLClassOrGeneralEditWin* w = Open("Fresh", &r);
  ASSERT_NE(w, nullptr) << LastBox();
  EXPECT_EQ(w->TreeViewObjects->topLevelItemCount(), 0);
  const std::string body = Body(w);
  EXPECT_EQ(body.rfind("Class Fresh", 0), 0u) << body;
  for (const char* heading : {"Constructor", "Methods", "Properties"})
    EXPECT_EQ(body.find(heading), std::string::npos) << body;
  EXPECT_EQ(w->window_kind, kind_class_summary);
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "Class");
  EXPECT_EQ(w->GetWindowTitle(), "Edit CLEAR WS: Class Fresh");
}

TEST_F(ClassEditorTest, TreeSummaryAndColours) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  EXPECT_EQ(Tree(w), (std::vector<std::string>{"Constructor", "  Base", "Methods", "  Twice", "Properties", "  b", "  c"}));
  std::string body = Body(w);
  for (const char* part : {"Constructor in Base:", "Methods in Base:", "Properties in Base:", " R/W Instance Public  ",
                           " Function     Public  ", " Constructor  Public  "})
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
  // Constructor, then methods, then properties.
  EXPECT_LT(body.find("Constructor in"), body.find("Methods in"));
  EXPECT_LT(body.find("Methods in"), body.find("Properties in"));
  // Last, in grey, when the class was changed.
  const std::size_t modified = body.find("Class last modified ");
  ASSERT_NE(modified, std::string::npos) << body;
  EXPECT_GT(modified, body.find("Properties in"));
  EXPECT_GT(body.find_first_of("0123456789", modified), modified) << body;
  EXPECT_EQ(w->Contents->GetTextColour(static_cast<int>(modified)), 0x00808080);
  // The header in the class colour, a property's name in the property colour.
  const int header = static_cast<int>(body.find("Base"));
  EXPECT_EQ(w->Contents->GetTextColour(header), 0x00B00000);
  EXPECT_EQ(w->Contents->GetTextColour(0), 0);
  const int prop = static_cast<int>(body.find("  b ", body.find("Properties in")) + 2);
  EXPECT_EQ(w->Contents->GetTextColour(prop), 0x002e5f74) << body;

  // New colours while the summary is shown redraw it.
  settings_->assign_number("syntax_class_color", 0x000000FF);
  w->AcceptMsg(msg_prefs_changed, 0, nullptr);
  EXPECT_EQ(w->Contents->GetTextColour(header), 0x000000FF);

  // Choosing a property opens its value; a method opens as text.
  w->TreeViewObjects->setCurrentItem(Node(w, "b"));
  EXPECT_EQ(w->window_kind, kind_variable_editor);
  EXPECT_EQ(w->member_name, "Base.b");
  EXPECT_FALSE(w->summary_shown);
  EXPECT_EQ(w->GetWindowTitle(), "Edit CLEAR WS: Class Base");
  // This program's task withholds a method's text: the text editor says so.
  boxes_.clear();
  w->TreeViewObjects->setCurrentItem(Node(w, "Twice"));
  EXPECT_EQ(w->window_kind, kind_function_editor);
  EXPECT_EQ(w->member_name, "Base.Twice");
  EXPECT_EQ(LastBox(), "Could not open Base.Twice - invalid name or locked function");
  w->TreeViewObjects->setCurrentItem(Node(w, "Methods"));
  EXPECT_TRUE(w->summary_shown);
  EXPECT_EQ(w->window_kind, kind_class_summary);

  // A class whose members are all inherited: an empty tree, and a summary
  // naming where they come from.
  TAPLClassOrGeneralEditWin* kid = Open("Kid");
  ASSERT_NE(kid, nullptr) << LastBox();
  EXPECT_EQ(kid->TreeViewObjects->topLevelItemCount(), 0) << ::testing::PrintToString(Tree(kid));
  body = Body(kid);
  for (const char* part : {"Methods inherited from Base:", "Properties inherited from Base:"})
    EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
}

TEST_F(ClassEditorTest, NewMembersAndErasing) {
  RunAll({"∇Pt {", "x←0", "∇Z←One", "Z←1", "∇", "∇Z←Two", "Z←2", "∇", "}"});
  TAPLClassOrGeneralEditWin* w = Open("Pt");
  ASSERT_NE(w, nullptr) << LastBox();
  struct Case {
    bool property;
    const char* name;
    const char* box;  // "" none
  } cases[] = {
      {false, "One", "Name already in use as a member of this class"},
      {true, "x", "Name already in use as a member of this class"},
      {true, "Pt", "A property cannot have the same name as the class"},
      {false, "1bad", "Name not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    AnswerName(c.name);
    c.property ? w->NewPropertyItemClick() : w->NewMethodItemClick();
    EXPECT_EQ(LastBox(), c.box);
  }
  EXPECT_EQ(Tree(w), (std::vector<std::string>{"Methods", "  One", "  Two", "Properties", "  x"}));

  // The class's own name makes the constructor; the constructor commands
  // are then disabled.
  w->ClassFileMenuClick();
  w->ClassPopupMenuPopup();
  EXPECT_TRUE(w->NewConstructorItem->isEnabled());
  EXPECT_TRUE(w->PopNewConstructorItem->isEnabled());
  boxes_.clear();
  AnswerName("Pt");
  w->NewMethodItemClick();
  ASSERT_NE(w->constructor_group, nullptr);
  EXPECT_EQ(w->constructor_group->text(0).toStdString(), "Constructor");
  EXPECT_EQ(w->TreeViewObjects->currentItem()->text(0).toStdString(), "Pt");
  w->ClassFileMenuClick();
  w->ClassPopupMenuPopup();
  EXPECT_FALSE(w->NewConstructorItem->isEnabled());
  EXPECT_FALSE(w->PopNewConstructorItem->isEnabled());

  // A new property opens empty and is fixed at once.
  boxes_.clear();
  AnswerName("y");
  w->NewPropertyItemClick();
  EXPECT_EQ(w->member_name, "Pt.y");
  EXPECT_TRUE(boxes_.empty()) << LastBox();

  // Erasing one of two methods keeps the group, selected, with the summary.
  answer_ = MB_YES;
  w->TreeViewObjects->setCurrentItem(Node(w, "One"));
  w->EraseItemClick();
  ASSERT_NE(Node(w, "Methods"), nullptr);
  EXPECT_EQ(w->TreeViewObjects->currentItem(), Node(w, "Methods"));
  EXPECT_TRUE(w->summary_shown);
  EXPECT_EQ(Node(w, "One"), nullptr);
  // Erasing the last one removes the group.
  w->TreeViewObjects->setCurrentItem(Node(w, "Two"));
  w->EraseItemClick();
  EXPECT_EQ(Node(w, "Methods"), nullptr) << ::testing::PrintToString(Tree(w));
  std::vector<ClassMemberRow> rows;
  ASSERT_TRUE(read_class_members(task_.get(), task_->FindSymbol(internal_of_test("Pt")), &rows));
  for (const ClassMemberRow& row : rows) EXPECT_NE(row.name, "Two");
}

TEST_F(ClassEditorTest, RefreshAfterAFixAndReparenting) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  // Fixing the member shown leaves the tree alone: the same node stays.
  QTreeWidgetItem* b = Node(w, "b");
  w->TreeViewObjects->setCurrentItem(b);
  ASSERT_TRUE(w->grid_mode);
  EXPECT_EQ(w->sup_fix(), 0);
  EXPECT_EQ(Node(w, "b"), b);
  EXPECT_EQ(w->TreeViewObjects->currentItem(), b);

  // The program adds a property: at the next ready message the tree is
  // filled again and the node of the same name selected without reopening.
  RunAll({"∇Base {", "d←4", "}"});
  shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  EXPECT_NE(Node(w, "d"), nullptr) << ::testing::PrintToString(Tree(w));
  ASSERT_NE(w->TreeViewObjects->currentItem(), nullptr);
  EXPECT_EQ(w->TreeViewObjects->currentItem()->text(0).toStdString(), "b");
  EXPECT_EQ(w->member_name, "Base.b");

  // A read-only property: R/O in the summary, never in an instance's tree.
  ASSERT_EQ(task_->SetMemberDetails("Base.c", 4), 0);
  w->summary_shown = false;
  w->TreeViewObjects->setCurrentItem(Node(w, "Properties"));
  EXPECT_NE(Body(w).find(" R/O Instance "), std::string::npos) << Body(w);

  // Reparenting Kid to no parent: its summary loses the inherited members.
  TAPLClassOrGeneralEditWin* kid = Open("Kid");
  ASSERT_NE(kid, nullptr);
  ASSERT_NE(Body(kid).find("inherited from Base"), std::string::npos);
  set_run_modal_hook([](QDialog* d) {
    auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
    if (!c) return 2;
    EXPECT_EQ(c->windowTitle().toStdString(), "Reparent class");
    c->ListBoxParent->setCurrentRow(0);  // <None>
    QTest::mouseClick(c->OKBtn, Qt::LeftButton);
    return c->result();
  });
  kid->ReparentItemClick();
  EXPECT_EQ(Body(kid).find("inherited from"), std::string::npos) << Body(kid);
}

TEST_F(ClassEditorTest, LeavingAModifiedMember) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  struct Case {
    int answer;
    const char* selected_after;  // the node chosen once the question is answered
    const char* value_after;     // Base.b's value in the class
  } cases[] = {
      {MB_CANCEL, "b", "1\n"},
      {MB_NO, "c", "1\n"},
      {MB_YES, "c", "8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    w->TreeViewObjects->setCurrentItem(Node(w, "Properties"));
    w->TreeViewObjects->setCurrentItem(Node(w, "b"));
    ASSERT_NO_FATAL_FAILURE(EnterIntoFirstCell(w, QStringLiteral("8")));
    boxes_.clear();
    answer_ = c.answer;
    w->TreeViewObjects->setCurrentItem(Node(w, "c"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind("Base.b not saved", 0), 0u) << boxes_[0].text;
    EXPECT_EQ(w->TreeViewObjects->currentItem()->text(0).toStdString(), c.selected_after);
    EXPECT_EQ(w->member_name, std::string("Base.") + c.selected_after);
    EXPECT_EQ(Run("⎕←Base.b"), c.value_after);
    if (c.answer == MB_CANCEL) {
      // Still modified: leave it without saving.
      answer_ = MB_NO;
      w->TreeViewObjects->setCurrentItem(Node(w, "c"));
    }
  }

  // An attribute changed on a property: leaving asks, and Yes writes it.
  w->TreeViewObjects->setCurrentItem(Node(w, "b"));
  w->PrivateItemClick();
  ASSERT_TRUE(w->attributes_changed);
  boxes_.clear();
  answer_ = MB_YES;
  w->TreeViewObjects->setCurrentItem(Node(w, "c"));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(task_->GetMemberDetails("Base.b") & 1, 1);
  EXPECT_EQ(Run("⎕←Base.b").rfind("Cannot access private class member from outside the class", 0), 0u);
}

// A value typed into a property's cell, with no Return and no other cell
// chosen, is a change of the member like any other: clicking another
// member in the tree asks about it (the cell's text committed first), and
// each answer does what it says; a refresh of the class while the text is
// typed keeps it.
TEST_F(ClassEditorTest, TextTypedIntoACellIsAskedAboutBeforeTheMemberIsLeft) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  QApplication::setActiveWindow(w);
  const auto click_node = [&](const char* caption) {
    QTreeWidgetItem* n = Node(w, caption);
    ASSERT_NE(n, nullptr) << caption;
    QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->TreeViewObjects->visualItemRect(n).center());
  };
  struct Case {
    int answer;
    bool refresh;                // the class changes while the text is typed
    const char* typed;
    const char* selected_after;  // the node chosen once the question is answered
    const char* value_after;     // Base.b's value in the class
  } cases[] = {
      {MB_CANCEL, false, "42", "b", "1\n"},
      {MB_NO, false, "42", "c", "1\n"},
      {MB_YES, false, "42", "c", "42\n"},
      {MB_YES, true, "43", "c", "43\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.answer << (c.refresh ? " refresh" : ""));
    answer_ = MB_NO;
    click_node("Properties");
    click_node("b");
    ASSERT_TRUE(w->grid_mode);
    ASSERT_EQ(w->member_name, "Base.b");
    QTest::mouseClick(w->grid->viewport(), Qt::LeftButton, Qt::NoModifier, w->grid->CellRect(1, 1).center());
    QTest::keyClicks(w->grid, QString::fromUtf8(c.typed));
    ASSERT_TRUE(w->grid->InplaceEditor()->isVisible());
    ASSERT_FALSE(w->model.array_modified);
    if (c.refresh) {
      RunAll({"∇Base {", "d←4", "}"});
      shell_->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
      ASSERT_EQ(w->member_name, "Base.b");
    }
    boxes_.clear();
    answer_ = c.answer;
    click_node("c");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind("Base.b not saved", 0), 0u) << boxes_[0].text;
    ASSERT_NE(w->TreeViewObjects->currentItem(), nullptr);
    EXPECT_EQ(w->TreeViewObjects->currentItem()->text(0).toStdString(), c.selected_after);
    EXPECT_EQ(Run("⎕←Base.b"), c.value_after);
    if (c.answer == MB_CANCEL) {
      // The text stays, now in the copy; leaving without saving drops it.
      EXPECT_TRUE(w->model.array_modified);
      EXPECT_EQ(w->model.value.number(0), 42);
      answer_ = MB_NO;
      click_node("c");
      EXPECT_EQ(w->member_name, "Base.c");
    }
  }
}

// The instance editor opens 20 pixels below and right of the editor that
// opened it.
TEST_F(ClassEditorTest, TheInstanceEditorOpensBelowAndRightOfItsOpener) {
  MakeClasses();
  Run("OB←⎕NEW¨2⍴⊂'Base'");
  auto* a = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D("OB"), 1));
  ASSERT_NE(a, nullptr);
  a->move(120, 90);
  QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
  ASSERT_TRUE(a->ButtonInstanceEdit->isEnabled());
  QPoint at(-1, -1);
  set_modal_window_hook([&](QWidget* shown) { at = shown->pos(); });
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  EXPECT_EQ(at, a->pos() + QPoint(20, 20));
}

TEST_F(ClassEditorTest, AnExternalMethodsDescriptionAndScope) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  w->TreeViewObjects->setCurrentItem(Node(w, "Twice"));
  // Shown as an external method: its name and, without readable text, the
  // stock description; read-only; only the scope may change.
  w->ShowExternalMethod("Base", "Twice");
  EXPECT_TRUE(w->external_shown);
  EXPECT_EQ(Body(w), "Twice\rExternal method");
  EXPECT_EQ(w->Contents->GetTextColour(0), 0x00FF0000);
  EXPECT_EQ(w->StatusHdr->text().toStdString(), "External fn");
  EXPECT_EQ(w->window_kind, kind_variable_editor);
  w->ClassAttributesMenuClick();
  EXPECT_TRUE(w->ScopeItem->isEnabled());
  EXPECT_FALSE(w->AccessItem->isEnabled());
  EXPECT_FALSE(w->StorageItem->isEnabled());
  EXPECT_TRUE(w->PublicItem->isChecked());
  w->ClassFileMenuClick();
  EXPECT_FALSE(w->EditFixItem->isEnabled());
  EXPECT_FALSE(w->SaveTextFileItem->isEnabled());
  // P&rivate, then the fix writes the attributes and nothing else.
  w->PrivateItemClick();
  EXPECT_TRUE(w->attributes_changed);
  EXPECT_EQ(w->sup_fix(), 0);
  EXPECT_FALSE(w->attributes_changed);
  EXPECT_EQ(task_->GetMemberDetails("Base.Twice") & 1, 1);
  // The summary: nothing to fix, the scope not offered.
  w->TreeViewObjects->setCurrentItem(Node(w, "Methods"));
  EXPECT_EQ(w->sup_fix(), 0);
  w->ClassAttributesMenuClick();
  EXPECT_FALSE(w->ScopeItem->isEnabled());
  EXPECT_NE(Body(w).find(" Function     Private "), std::string::npos) << Body(w);
}

// A real external method (declared by ⎕NA, moved into the class by ⎕IC),
// clicked in the tree straight after the summary the editor opens on, or
// after a property: a click on the menu bar opens the Attributes menu,
// which offers the scope alone, and P&rivate chosen there is written by
// the next fix.
TEST_F(ClassEditorTest, AnExternalMethodsAttributesMenuOpensFromAnyNode) {
  RunAll({"∇Pt {", "x←0", "}", "'Pid' ⎕NA 'I4 libc.so.6|getpid'", "'Pt' ⎕IC 'Pid'"});
  const auto click = [](TAPLClassOrGeneralEditWin* w, QTreeWidgetItem* node) {
    ASSERT_NE(node, nullptr);
    QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, {},
                      w->TreeViewObjects->visualItemRect(node).center());
  };
  const char* befores[] = {nullptr, "x"};  // the node clicked before the method; none: the summary
  for (const char* before : befores) {
    SCOPED_TRACE(before ? before : "the summary");
    ASSERT_EQ(task_->SetMemberDetails("Pt.Pid", 0), 0);
    TAPLClassOrGeneralEditWin* w = Open("Pt");
    ASSERT_NE(w, nullptr) << LastBox();
    if (before) {
      click(w, Node(w, before));
      ASSERT_TRUE(QTest::qWaitFor([w] { return w->member_name == "Pt.x"; }, 5000));
    }
    click(w, Node(w, "Pid"));
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->external_shown; }, 5000));
    QMenuBar* bar = w->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->AttributesMenu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->AttributesMenu->isVisible(); }, 5000))
        << "the Attributes menu does not open";
    EXPECT_TRUE(w->ScopeItem->isEnabled());
    EXPECT_FALSE(w->AccessItem->isEnabled());
    EXPECT_FALSE(w->StorageItem->isEnabled());
    QTest::keyClick(w->AttributesMenu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->AttributesMenu->isVisible(); }, 5000));
    w->PrivateItem->trigger();
    EXPECT_EQ(w->sup_fix(), 0);
    EXPECT_EQ(task_->GetMemberDetails("Pt.Pid") & 1, 1);
    w->close();
  }
}

// The program erasing the class: at the next ready or fixed message every
// editor of it closes at once, asking nothing and saying nothing, whatever
// it holds unsaved (a text typed over, a value changed, a cell still being
// typed in, even one the cell would refuse, a scope chosen).
TEST_F(ClassEditorTest, TheProgramErasingTheClassClosesItsEditors) {
  struct Case {
    const char* name;
    shell_message msg;
    std::function<void(TAPLClassOrGeneralEditWin*)> change;
  };
  const auto cell = [this](const char* member, const char* typed, bool enter) {
    return [this, member, typed, enter](TAPLClassOrGeneralEditWin* w) {
      w->TreeViewObjects->setCurrentItem(Node(w, member));
      ASSERT_TRUE(w->grid_mode);
      QTest::mouseClick(w->grid->viewport(), Qt::LeftButton, Qt::NoModifier, w->grid->CellRect(1, 1).center());
      QTest::keyClicks(w->grid, QString::fromUtf8(typed));
      ASSERT_TRUE(w->grid->InplaceEditor()->isVisible());
      if (!enter) return;
      QTest::keyClick(w->grid->InplaceEditor(), Qt::Key_Return);
      for (int k = 0; k < 400 && w->pending_row >= 0; ++k) QTest::qWait(5);
      ASSERT_TRUE(w->model.array_modified);
    };
  };
  const Case cases[] = {
      {"nothing changed", msg_apl_ready, [](TAPLClassOrGeneralEditWin*) {}},
      {"the summary shown", msg_apl_ready,
       [this](TAPLClassOrGeneralEditWin* w) { w->TreeViewObjects->setCurrentItem(Node(w, "Methods")); }},
      {"a method typed over", msg_apl_ready,
       [this](TAPLClassOrGeneralEditWin* w) {
         w->TreeViewObjects->setCurrentItem(Node(w, "Twice"));
         ASSERT_FALSE(w->grid_mode);
         QTest::keyClicks(w->Contents, QStringLiteral("abc"));
         ASSERT_TRUE(w->GetModifiedState());
       }},
      {"a value changed", msg_apl_ready, cell("b", "42", true)},
      {"a cell being typed in", msg_apl_ready, cell("b", "43", false)},
      {"a cell holding what it refuses", msg_apl_ready, cell("b", "x", false)},
      {"a scope chosen", msg_apl_ready,
       [this](TAPLClassOrGeneralEditWin* w) {
         w->TreeViewObjects->setCurrentItem(Node(w, "b"));
         w->PrivateItemClick();
         ASSERT_TRUE(w->attributes_changed);
       }},
      {"a method typed over, fixed message", msg_object_fixed,
       [this](TAPLClassOrGeneralEditWin* w) {
         w->TreeViewObjects->setCurrentItem(Node(w, "Twice"));
         QTest::keyClicks(w->Contents, QStringLiteral("abc"));
         ASSERT_TRUE(w->GetModifiedState());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeClasses();
    QPointer<TAPLClassOrGeneralEditWin> kid = Open("Kid");
    ASSERT_TRUE(kid);
    QPointer<TAPLClassOrGeneralEditWin> edited = Open("Base");
    ASSERT_TRUE(edited);
    QApplication::setActiveWindow(edited);
    c.change(edited);
    if (::testing::Test::HasFatalFailure()) return;
    Run("⎕EX 'Kid'");
    Run("⎕EX 'Base'");
    boxes_.clear();
    answer_ = MB_CANCEL;  // a question, were one asked, would keep the window
    shell_->BroadcastMsg(kind_any, c.msg, 0, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!kid || !kid->isVisible());
    EXPECT_TRUE(!edited || !edited->isVisible());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front().text;
    EXPECT_LT(shell_->FindNamedEditWindow(D("Base")), 0);
    EXPECT_LT(shell_->FindNamedEditWindow(D("Kid")), 0);
    // The class was not brought back by the closing windows.
    EXPECT_EQ(Run("⎕NC 'Base'"), "0\n");
    answer_ = MB_NO;
    if (edited) delete edited.data();
    if (kid) delete kid.data();
  }
}

TEST_F(ClassEditorTest, OpenersAndTheInstanceEditor) {
  MakeClasses();
  Run("OB←⎕NEW¨2⍴⊂'Base'");
  // The openers open a class name in the class editor.
  TAPLEditWin* opened = open_editor(shell_.get(), D("Base"), 0);
  auto* w = dynamic_cast<TAPLClassOrGeneralEditWin*>(opened);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->edited_class, "Base");
  // With a member shown, the class's window is still the one found.
  w->TreeViewObjects->setCurrentItem(Node(w, "b"));
  EXPECT_EQ(open_editor(shell_.get(), D("Base"), 0), opened);

  // "Edit I&nstance.." on an object cell opens the instance editor modally.
  TAPLEditWin* array = open_editor(shell_.get(), D("OB"), 1);
  auto* a = dynamic_cast<TAPLGeneralEditWin*>(array);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->grid_mode);
  QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
  ASSERT_TRUE(a->ButtonInstanceEdit->isEnabled());
  std::vector<std::string> tree;
  std::string title;
  const auto look = [&](QWidget* shown) {
    auto* i = dynamic_cast<TAPLClassOrGeneralEditWin*>(shown);
    ASSERT_NE(i, nullptr);
    tree = Tree(i);
    title = i->GetWindowTitle();
    EXPECT_FALSE(i->EraseItem->isVisible());
    EXPECT_EQ(i->EditFixItem->text().toStdString(), "&Save in Instance");
  };
  set_modal_window_hook(look);
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  EXPECT_EQ(tree, (std::vector<std::string>{"Instance Properties", "  b", "  c"}));
  // A property typed over and saved in the instance changes that instance only.
  set_modal_window_hook([&](QWidget* shown) {
    auto* i = dynamic_cast<TAPLClassOrGeneralEditWin*>(shown);
    ASSERT_NE(i, nullptr);
    i->show();
    i->TreeViewObjects->setCurrentItem(Node(i, "b"));
    ASSERT_TRUE(i->grid_mode);
    EXPECT_EQ(i->member_name, "Base.b");
    QTest::mouseClick(i->grid->viewport(), Qt::LeftButton, Qt::NoModifier, i->grid->CellRect(1, 1).center());
    QTest::keyClicks(i->grid, QStringLiteral("9"));
    QTest::keyClick(i->grid->InplaceEditor(), Qt::Key_Return);
    for (int k = 0; k < 400 && i->pending_row >= 0; ++k) QTest::qWait(5);
    EXPECT_TRUE(i->model.array_modified);
    EXPECT_EQ(i->sup_fix(), 0) << LastBox();
  });
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  // The cell clicked is the vector's second element.
  EXPECT_EQ(Run("OB.b"), "5 9\n");
  // An instance of Kid holds the inherited writable properties.
  Run("OK←⎕NEW¨1⍴⊂'Kid'");
  TAPLEditWin* kids = open_editor(shell_.get(), D("OK"), 1);
  auto* k = dynamic_cast<TAPLGeneralEditWin*>(kids);
  ASSERT_NE(k, nullptr);
  QTest::mouseClick(k->grid->viewport(), Qt::LeftButton, Qt::NoModifier, k->grid->CellRect(0, 1).center());
  set_modal_window_hook(look);
  tree.clear();
  QTest::mouseClick(k->ButtonInstanceEdit, Qt::LeftButton);
  EXPECT_EQ(tree, (std::vector<std::string>{"Instance Properties", "  b", "  c"}));
  EXPECT_NE(title.find("(Instance of Kid)"), std::string::npos) << title;
  // A class-wide property has a group of its own.
  ASSERT_EQ(task_->SetMemberDetails("Base.c", 2), 0);
  set_modal_window_hook(look);
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  EXPECT_EQ(tree, (std::vector<std::string>{"Classwide Properties", "  c", "Instance Properties", "  b"}));
  // A read-only property is left out.
  ASSERT_EQ(task_->SetMemberDetails("Base.c", 4), 0);
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  EXPECT_EQ(tree, (std::vector<std::string>{"Instance Properties", "  b"}));
  EXPECT_NE(title.find("(Instance of Base)"), std::string::npos) << title;
}

// An instance's character property, picked in the instance editor's tree
// with the mouse, shows as text and is typed over with real keys; Ctrl+S
// saves it in that instance only.
TEST_F(ClassEditorTest, AnInstancesTextPropertyIsTypedOver) {
  RunAll({"∇Person {", "Name←'Fred'", "Age←40", "}", "OB←⎕NEW¨2⍴⊂'Person'"});
  TAPLEditWin* array = open_editor(shell_.get(), D("OB"), 1);
  auto* a = dynamic_cast<TAPLGeneralEditWin*>(array);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->grid_mode);
  QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
  ASSERT_TRUE(a->ButtonInstanceEdit->isEnabled());
  bool typed = false;
  set_modal_window_hook([&](QWidget* shown) {
    auto* i = dynamic_cast<TAPLClassOrGeneralEditWin*>(shown);
    ASSERT_NE(i, nullptr);
    i->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(i));
    QTreeWidgetItem* node = Node(i, "Name");
    ASSERT_NE(node, nullptr);
    QTest::mouseClick(i->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                      i->TreeViewObjects->visualItemRect(node).center());
    EXPECT_EQ(i->member_name, "Person.Name");
    ASSERT_TRUE(i->TextMode());
    EXPECT_FALSE(i->GridMode());
    EXPECT_EQ(i->TextType->text().toStdString(), "Character");
    EXPECT_EQ(Body(i), "Fred");
    i->Contents->setFocus();
    QTest::keyClick(i->Contents, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(i->Contents, QStringLiteral("dy"));
    boxes_.clear();
    QTest::keyClick(i->Contents, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(boxes_.empty()) << LastBox();
    EXPECT_FALSE(i->GetModifiedState());
    // The numeric property beside it still shows in the grid.
    QTest::mouseClick(i->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                      i->TreeViewObjects->visualItemRect(Node(i, "Age")).center());
    EXPECT_TRUE(i->GridMode());
    typed = true;
  });
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  set_modal_window_hook(nullptr);
  ASSERT_TRUE(typed);
  EXPECT_EQ(Run("OB.Name≡'Fred' 'Freddy'"), "1\n");
}

// The instance editor refuses, with its boxes and no window: an instance
// whose class name a suspended function has made a variable, and an
// instance whose class is erased (no class name to find).
TEST_F(ClassEditorTest, InstanceEditorRefusals) {
  MakeClasses();
  RunAll({"OB←⎕NEW¨2⍴⊂'Base'", "∇F;Base", "Base←1", "÷0", "∇", "F"});
  ASSERT_EQ(Run("⎕NC 'Base'"), "2\n");
  TAPLEditWin* array = open_editor(shell_.get(), D("OB"), 1);
  auto* a = dynamic_cast<TAPLGeneralEditWin*>(array);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->grid_mode);
  QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
  ASSERT_TRUE(a->ButtonInstanceEdit->isEnabled());
  int shown = 0;
  set_modal_window_hook([&](QWidget*) { ++shown; });
  boxes_.clear();
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "Cannot edit - Base is not a class definition");
  EXPECT_EQ(boxes_[1].text, "Cannot edit instance - error fetching instance data");
  EXPECT_EQ(boxes_[1].caption, "ZEMA Error");
  Run("→");
  Run("⎕EX 'Base'");
  boxes_.clear();
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot edit instance - not an internal object");
  EXPECT_EQ(shown, 0);
}

// ⎕EDIT's left argument: 1 opens a name without a value as an empty
// vector in the array editor, 0 as text, 2 in the class editor, which
// first offers to create the undefined class.
TEST_F(ClassEditorTest, QuadEditsOptionChoosesTheEditor) {
  int asked = 0;
  CreateClasses(&asked);
  Run("1 ⎕EDIT 'NOVAL'");
  auto* v = dynamic_cast<TAPLGeneralEditWin*>(Opened("NOVAL"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(dynamic_cast<TAPLClassOrGeneralEditWin*>(v), nullptr);
  EXPECT_TRUE(v->NoDataLabel->isVisible());
  EXPECT_EQ(v->NoDataLabel->text().toStdString(), "There is no data to display (no value assigned to name)");
  EXPECT_EQ(v->TextShape->text().toStdString(), "0");
  Run("0 ⎕EDIT 'NOTEXT'");
  auto* t = dynamic_cast<TAPLGeneralEditWin*>(Opened("NOTEXT"));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->GridMode());
  EXPECT_FALSE(t->NoDataLabel->isVisible());
  EXPECT_EQ(asked, 0);
  Run("2 ⎕EDIT 'Newc'");
  EXPECT_EQ(asked, 1);
  auto* c = dynamic_cast<TAPLClassOrGeneralEditWin*>(Opened("Newc"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->edited_class, "Newc");
  EXPECT_EQ(Run("⎕NC 'Newc'"), "9\n");
  set_run_modal_hook(nullptr);
}

// ⎕EDIT's option 2 hands the name to the class editor, whose names have no
// points: a dotted name is refused there as an invalid name (DEFN ERROR),
// whatever its first part is, and no class is offered for creation.
TEST_F(ClassEditorTest, QuadEditsClassOptionRefusesADottedName) {
  MakeClasses();
  int asked = 0;
  CreateClasses(&asked);
  Run("AB←3");
  for (const std::string name : {"AB.C", "NOSUCH.B", "Base.b"}) {
    SCOPED_TRACE(name);
    boxes_.clear();
    const std::string out = Run(("2 ⎕EDIT '" + name + "'").c_str());
    EXPECT_EQ(out.substr(0, out.find('\n')), "DEFN ERROR");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Could not open " + name + " - invalid name");
    EXPECT_EQ(boxes_[0].caption, "ZEMA Error");
    EXPECT_EQ(Opened(name.c_str()), nullptr);
  }
  EXPECT_EQ(asked, 0);
  set_run_modal_hook(nullptr);
}

// An empty name is no name: whichever editor the request chooses (⎕EDIT's
// option 2 the class editor, 1 and 0 the array editor, )EDIT without a
// name) refuses it as an invalid name, and the request fails; it is not
// passed over as if an editor had opened.
TEST_F(ClassEditorTest, AnEditRequestForAnEmptyNameIsRefused) {
  int asked = 0;
  CreateClasses(&asked);
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"2 ⎕EDIT ''", "DEFN ERROR"},
      {"1 ⎕EDIT ''", "DEFN ERROR"},
      {"⎕EDIT ''", "DEFN ERROR"},
      {")EDIT", "ERROR IN )EDIT: DEFN ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    boxes_.clear();
    const std::string out = Run(c.line);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.error);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Could not open  - invalid name");
    EXPECT_EQ(boxes_[0].caption, "ZEMA Error");
  }
  EXPECT_EQ(asked, 0);
  // The session window alone is in the shell.
  EXPECT_EQ(shell_->GetFirstShellWindow(kind_any), static_cast<TAPLShellWindow*>(session_));
  EXPECT_EQ(shell_->GetNextShellWindow(kind_any), nullptr);
  set_run_modal_hook(nullptr);
}

// Cancelling the question whether to create the class that ⎕EDIT's option
// 2 names is no error: ⎕EDIT returns its empty matrix and no class is made.
TEST_F(ClassEditorTest, QuadEditsCancelledClassQuestionIsNoError) {
  int asked = 0;
  set_run_modal_hook([&](QDialog* d) {
    if (dynamic_cast<TAPLCreateClassDialog*>(d)) ++asked;
    return 2;  // Cancel
  });
  EXPECT_EQ(Run("⍴2 ⎕EDIT 'Newc'"), "0 0\n");
  set_run_modal_hook(nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Opened("Newc"), nullptr);
  EXPECT_EQ(Run("⎕NC 'Newc'"), "0\n");
}

// A new member of a class asked for by ⎕EDIT in a function opens an empty
// text editor; its text is refused as no name of a matrix, naming no line.
TEST_F(ClassEditorTest, ANewMembersTextIsRefusedNamingNoLine) {
  MakeClasses();
  ASSERT_EQ(Run("⎕FX 'R←EDITM' 'R←⎕EDIT ''Base.NEWM'''"), "EDITM\n");
  bool seen = false;
  set_modal_window_hook([&](QWidget* window) {
    auto* w = dynamic_cast<TAPLEditWin*>(window);
    ASSERT_NE(w, nullptr);
    seen = true;
    for (int i = 0; i < 400 && QApplication::activeWindow() != w; ++i) QTest::qWait(5);
    EXPECT_EQ(QApplication::activeWindow(), w);
    EXPECT_EQ(w->Contents->GetTextCopy(), "");
    QTest::keyClicks(w->Contents, QStringLiteral("abc"));
    boxes_.clear();
    QTest::keyClick(w->Contents, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(LastBox(), "Cannot fix object - Function is on )SI stack or invalid line -1");
    EXPECT_FALSE(w->error_line_marked);
    EXPECT_EQ(w->GutterColour(0), 0);
    EXPECT_TRUE(w->GetModifiedState());
    w->close();
  });
  Run("EDITM");
  set_modal_window_hook(nullptr);
  EXPECT_TRUE(seen);
}

// The edit dialog's Class choice with a new name opens the class editor,
// which offers to create the class.
TEST_F(ClassEditorTest, TheEditDialogsClassChoiceOpensTheClassEditor) {
  int asked = 0;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* e = dynamic_cast<TAPLEditDialog*>(d)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(e));
      // On its round button (a click right of its caption misses it).
      QTest::mouseClick(e->rb_class, Qt::LeftButton, Qt::NoModifier, QPoint(6, e->rb_class->height() / 2));
      QTest::keyClicks(e->ed_name, "Fresh");
      EXPECT_EQ(e->list_kind, 2);
      QTest::mouseClick(e->OKBtn, Qt::LeftButton);
      return e->result();
    }
    auto* c = dynamic_cast<TAPLCreateClassDialog*>(d);
    if (!c) return 2;
    ++asked;
    QTest::mouseClick(c->OKBtn, Qt::LeftButton);
    return c->result();
  });
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  set_run_modal_hook(nullptr);
  EXPECT_EQ(asked, 1);
  auto* c = dynamic_cast<TAPLClassOrGeneralEditWin*>(Opened("Fresh"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->edited_class, "Fresh");
  EXPECT_EQ(Run("⎕NC 'Fresh'"), "9\n");
}

// Under the edit dialog's Class choice a dotted name is no class name: the
// class editor refuses it, whatever its first part is, and asks nothing.
TEST_F(ClassEditorTest, TheEditDialogsClassChoiceRefusesADottedName) {
  MakeClasses();
  Run("AB←3");
  int asked = 0;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* e = dynamic_cast<TAPLEditDialog*>(d)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(e));
      QTest::mouseClick(e->rb_class, Qt::LeftButton, Qt::NoModifier, QPoint(6, e->rb_class->height() / 2));
      QTest::keyClicks(e->ed_name, "AB.C NOSUCH.B Base.b");
      QTest::mouseClick(e->OKBtn, Qt::LeftButton);
      return e->result();
    }
    ++asked;
    return 2;
  });
  boxes_.clear();
  session_->Contents->SetText("");
  session_->OpenEditItemClick();
  set_run_modal_hook(nullptr);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(boxes_.size(), 3u);
  const char* names[] = {"AB.C", "NOSUCH.B", "Base.b"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes_[i].text, std::string("Could not open ") + names[i] + " - invalid name");
    EXPECT_EQ(Opened(names[i]), nullptr);
  }
}

// A property picked with the mouse after the class summary shows its
// type, rank and shape labels and "&Restructure..." again, whether it
// opens in the grid or as text; in the class editor and the instance
// editor alike.
TEST_F(ClassEditorTest, APropertyShowsItsLabelsAfterTheSummary) {
  RunAll({"∇Thing {", "n←1 2 3", "s←'abc'", "}", "OB←⎕NEW¨1⍴⊂'Thing'"});
  auto check = [&](TAPLClassOrGeneralEditWin* w) {
    for (const char* member : {"n", "s"}) {
      SCOPED_TRACE(member);
      // The summary first: the labels go.
      w->TreeViewObjects->setCurrentItem(w->TreeViewObjects->topLevelItem(0));
      ASSERT_TRUE(w->summary_shown);
      EXPECT_FALSE(w->LabelType->isVisible());
      QTreeWidgetItem* node = Node(w, member);
      ASSERT_NE(node, nullptr);
      QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                        w->TreeViewObjects->visualItemRect(node).center());
      ASSERT_FALSE(w->summary_shown);
      for (QWidget* shown : std::initializer_list<QWidget*>{w->LabelType, w->TextType, w->LabelRank, w->TextRank,
                                                             w->LabelShape, w->TextShape, w->ButtonChange})
        EXPECT_TRUE(shown->isVisible()) << shown->metaObject()->className() << " " << shown->objectName().toStdString();
      EXPECT_EQ(w->TextRank->text().toStdString(), "1 (Vector)");
      EXPECT_EQ(w->TextShape->text().toStdString(), "3");
    }
  };
  TAPLClassOrGeneralEditWin* c = Open("Thing");
  ASSERT_NE(c, nullptr);
  check(c);
  auto* a = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D("OB"), 1));
  ASSERT_NE(a, nullptr);
  QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
  bool seen = false;
  set_modal_window_hook([&](QWidget* shown) {
    auto* i = dynamic_cast<TAPLClassOrGeneralEditWin*>(shown);
    ASSERT_NE(i, nullptr);
    i->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(i));
    check(i);
    seen = true;
  });
  QTest::mouseClick(a->ButtonInstanceEdit, Qt::LeftButton);
  set_modal_window_hook(nullptr);
  EXPECT_TRUE(seen);
}

// A method that fails to open (its text withheld) after the summary or a
// property leaves an empty text body: neither the summary nor the
// property's value comes back as numbered text.
TEST_F(ClassEditorTest, AMethodThatFailsToOpenLeavesAnEmptyBody) {
  MakeClasses();
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr);
  for (const char* before : {"Methods", "b"}) {
    SCOPED_TRACE(before);
    QTreeWidgetItem* first = Node(w, before);
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->TreeViewObjects->visualItemRect(first).center());
    boxes_.clear();
    QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w->TreeViewObjects->visualItemRect(Node(w, "Twice")).center());
    EXPECT_EQ(LastBox(), "Could not open Base.Twice - invalid name or locked function");
    EXPECT_EQ(w->member_name, "Base.Twice");
    EXPECT_EQ(Body(w), "");
  }
}

// The two sub-editors an array editor opens on a cell, closed every way
// while they run: with Ctrl+W, with the close box, with File ▸ Close, and
// by their opener closing first. An element editor is freed once it is
// closed; an instance editor is hidden and stays owned by its opener until
// that closes. Nothing is freed twice or used once freed.
TEST_F(ClassEditorTest, SubEditorsClosedEveryWay) {
  MakeClasses();
  RunAll({"OB←⎕NEW¨2⍴⊂'Base'", "N←(1 2)(3 4 5)"});
  enum Way { kCtrlW, kCloseBox, kFileClose, kOpenerFirst };
  struct Case {
    const char* name;
    bool instance;
  };
  for (const Case c : {Case{"N", false}, Case{"OB", true}}) {
    for (const Way way : {kCtrlW, kCloseBox, kFileClose, kOpenerFirst}) {
      SCOPED_TRACE(std::string(c.name) + " way " + std::to_string(way));
      QPointer<TAPLGeneralEditWin> a = dynamic_cast<TAPLGeneralEditWin*>(open_editor(shell_.get(), D(c.name), 1));
      ASSERT_FALSE(a.isNull());
      ASSERT_TRUE(a->grid_mode);
      QTest::mouseClick(a->grid->viewport(), Qt::LeftButton, Qt::NoModifier, a->grid->CellRect(1, 1).center());
      QPushButton* button = c.instance ? a->ButtonInstanceEdit : a->ButtonElementEdit;
      ASSERT_TRUE(button->isEnabled());
      QPointer<TAPLGeneralEditWin> sub;
      set_modal_window_hook([&](QWidget* shown) {
        sub = dynamic_cast<TAPLGeneralEditWin*>(shown);
        ASSERT_FALSE(sub.isNull());
        sub->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        QApplication::setActiveWindow(sub);
        switch (way) {
          case kCtrlW: QTest::keyClick(sub, Qt::Key_W, Qt::ControlModifier); break;
          case kCloseBox: sub->close(); break;
          case kFileClose: sub->Closewindow->trigger(); break;
          case kOpenerFirst: a->close(); break;
        }
        // What the modal run's own event loop would do next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (sub) {
          EXPECT_FALSE(sub->isVisible());
        }
      });
      QTest::mouseClick(button, Qt::LeftButton);
      set_modal_window_hook(nullptr);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (way == kOpenerFirst) {
        EXPECT_TRUE(a.isNull());
        EXPECT_TRUE(sub.isNull());
        continue;
      }
      ASSERT_FALSE(a.isNull());
      if (c.instance) {
        ASSERT_FALSE(sub.isNull());
        EXPECT_EQ(sub->parent(), a.data());
        EXPECT_FALSE(sub->isVisible());
      } else {
        EXPECT_TRUE(sub.isNull());
      }
      a->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(a));
      QApplication::setActiveWindow(a);
      QTest::keyClick(a, Qt::Key_W, Qt::ControlModifier);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(a.isNull());
      EXPECT_TRUE(sub.isNull());
    }
  }
}

// Names with APL characters reach the editors' titles and message boxes as
// the person sees them in the session, not as the workspace's bytes.
TEST_F(ClassEditorTest, TitlesAndBoxesShowNamesWithAplCharacters) {
  RunAll({"∆Q←1 2⍴'AB'", "⍙N←5", "⍙V←1 2 3", "∆M6←1 1 1 1 1 2⍴0", "∆O←5", "∇∆C {", "b⍙←1", "}"});
  enum Editor { kFunction, kArray, kClass };
  struct Case {
    Editor editor;
    const char* name;
    bool opens;         // false: the open is refused with the box
    const char* title;  // when it opens
    const char* box;    // the first box's text starts with this
    const char* caption;
  } cases[] = {
      {kFunction, "∆Q", true, "Edit CLEAR WS: ∆Q", "∆Q not saved\r\n\r\nChanges made to ∆Q", "ZEMA Warning"},
      {kArray, "⍙V", true, "Edit CLEAR WS: ⍙V", "⍙V not saved\r\n\r\nChanges made to ⍙V", "ZEMA Warning"},
      {kClass, "∆C", true, "Edit CLEAR WS: Class ∆C", "∆C.b⍙ not saved\r\n\r\nChanges made to ∆C.b⍙",
       "ZEMA Warning"},
      {kArray, "∆M6", false, "", "Could not open ∆M6 - rank is greater than 5", "ZEMA Error"},
      {kArray, "∆O.Prop", false, "", "Cannot edit - ∆O is not a class definition", "ZEMA Error"},
      {kClass, "∆O", false, "", "Cannot edit - ∆O is not a class definition", "ZEMA Error"},
      {kFunction, "⍙N", false, "", "Could not open ⍙N - invalid name or locked function", "ZEMA Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    answer_ = MB_CANCEL;
    TAPLEditWin* w = nullptr;
    int result = 0;
    if (c.editor == kClass) {
      w = Open(c.name, &result);
    } else {
      w = c.editor == kArray ? new TAPLGeneralEditWin(session_) : new TAPLEditWin(session_);
      w->setWindowFlag(Qt::Window, true);
      result = w->OpenEditWindow(D(c.name), c.editor == kArray ? 1 : 0, shell_.get());
      if (result != 0) {
        delete w;
        w = nullptr;
      } else {
        w->resize(700, 420);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
      }
    }
    if (!c.opens) {
      EXPECT_EQ(w, nullptr);
      ASSERT_FALSE(boxes_.empty());
      EXPECT_EQ(boxes_.back().text, c.box);
      EXPECT_EQ(boxes_.back().caption, c.caption);
      continue;
    }
    ASSERT_NE(w, nullptr) << LastBox();
    EXPECT_EQ(w->windowTitle().toStdString(), c.title);
    if (c.editor == kFunction) {
      w->Contents->setFocus();
      QTest::keyClicks(w->Contents, QStringLiteral("Z"));
      ASSERT_TRUE(w->GetModifiedState());
    } else {
      auto* g = static_cast<TAPLGeneralEditWin*>(w);
      if (c.editor == kClass) {
        auto* k = static_cast<TAPLClassOrGeneralEditWin*>(w);
        k->TreeViewObjects->setCurrentItem(Node(k, "Properties"));
        k->TreeViewObjects->setCurrentItem(Node(k, "b⍙"));
        ASSERT_TRUE(k->grid_mode);
      }
      QTest::mouseClick(g->grid->viewport(), Qt::LeftButton, Qt::NoModifier, g->grid->CellRect(1, 1).center());
      QTest::keyClicks(g->grid, QStringLiteral("8"));
      QTest::keyClick(g->grid->InplaceEditor(), Qt::Key_Return);
      for (int k = 0; k < 400 && g->pending_row >= 0; ++k) QTest::qWait(5);
      ASSERT_TRUE(g->model.array_modified);
    }
    w->close();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_[0].text.rfind(c.box, 0), 0u) << boxes_[0].text;
    EXPECT_EQ(boxes_[0].caption, c.caption);
    EXPECT_TRUE(w->isVisible());  // Cancel keeps it open
    answer_ = MB_NO;
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The summary lists each kind of member in the class's own order (the
// order of ⎕MEMBERS: the class's members first, then each ancestor's), so
// that one class's members stand under one heading, each method with the
// comment its line 1 is (at most 1999 characters of it).
TEST_F(ClassEditorTest, TheSummaryListsMembersInTheClasssOrderWithTheirComments) {
  MakeClasses();
  RunAll({"∇Ord {", "zz←1", "aa←2", "∇Z←Zf", "⍝ listed first", "Z←1", "∇", "∇Z←Af", "Z←1", "∇", "}",
          "∇Mix:Base {", "z←1", "a←2", "}"});
  Run("⎕FX 'Z←Lg' ('⍝',2100⍴'d') 'Z←1'");
  Run("'Long' ⎕IC 1 2⍴'Lg'");
  const std::string long_comment = "⍝" + std::string(1998, 'd');
  struct Case {
    const char* name;
    std::string summary;  // up to the time stamp's line
  } cases[] = {
      {"Ord",
       "Class Ord \n\nMethods in Ord:\n  Zf Function     Public  ⍝ listed first\n  Af Function     Public  \n\n"
       "Properties in Ord:\n  zz R/W Instance Public  \n  aa R/W Instance Public  \n\n"},
      {"Mix",
       "Class Mix : Base \n\nConstructor inherited from Base:\n  Base  Constructor  Public  \n\n"
       "Methods inherited from Base:\n  Twice Function     Public  \n\nProperties in Mix:\n"
       "  z     R/W Instance Public  \n  a     R/W Instance Public  \n\nProperties inherited from Base:\n"
       "  b     R/W Instance Public  \n  c     R/W Instance Public  \n\n"},
      {"Long", "Class Long \n\nMethods in Long:\n  Lg Function     Public  " + long_comment + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAPLClassOrGeneralEditWin* w = Open(c.name);
    ASSERT_NE(w, nullptr) << LastBox();
    std::string body = font_text_to_utf8(Body(w));
    for (std::size_t at; (at = body.find("\r\n")) != std::string::npos;) body.erase(at, 1);
    std::replace(body.begin(), body.end(), '\r', '\n');
    EXPECT_EQ(body.substr(0, body.find("Class last modified")), c.summary);
    // A comment in the comment colour.
    const std::size_t lamp = Body(w).find(unicode_to_font_text(QStringLiteral("⍝")));
    if (c.summary.find("⍝") != std::string::npos) {
      ASSERT_NE(lamp, std::string::npos);
      EXPECT_EQ(w->Contents->GetTextColour(static_cast<int>(lamp)), 0x00800000);
    }
    w->close();
  }
}

// A workspace without room for the member list: the class is not opened.
TEST_F(ClassEditorTest, NoRoomForTheMemberListRefusesTheClass) {
  MakeClasses();
  Run("⎕FX 'FILL N' 'BIG←(⌊(⎕WA-N)÷4)⍴17'");
  Run("FILL 300");
  int r = 0;
  boxes_.clear();
  EXPECT_EQ(Open("Base", &r), nullptr) << ::testing::PrintToString(Run("⎕WA"));
  EXPECT_EQ(r, 112);
  EXPECT_EQ(LastBox(), "Could not find class members of Base - WS FULL or not a valid class");
  EXPECT_LT(shell_->FindNamedEditWindow(D("Base")), 0);
  Run("⎕EX 'BIG'");
}

// The tree as a user clicks it: a refused change of member leaves the
// member's node the chosen one (selected, not only current); the summary
// comes back at its first line wherever it was left; a node unselected
// (Ctrl+click) shows the summary.
TEST_F(ClassEditorTest, ClickingTheTree) {
  MakeClasses();
  Run("∇Big {");
  for (int i = 0; i < 60; ++i) Run(("p" + std::to_string(10 + i) + "←" + std::to_string(i)).c_str());
  Run("}");
  const auto click = [](TAPLClassOrGeneralEditWin* w, QTreeWidgetItem* node, Qt::KeyboardModifiers keys) {
    ASSERT_NE(node, nullptr);
    w->TreeViewObjects->scrollToItem(node);
    QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, keys,
                      w->TreeViewObjects->visualItemRect(node).center());
    QCoreApplication::processEvents();
  };
  const auto chosen = [](TAPLClassOrGeneralEditWin* w) {
    std::vector<std::string> names;
    for (QTreeWidgetItem* i : w->TreeViewObjects->selectedItems()) names.push_back(i->text(0).toStdString());
    return names;
  };

  // Refused: Base.b stays shown and chosen.
  TAPLClassOrGeneralEditWin* w = Open("Base");
  ASSERT_NE(w, nullptr) << LastBox();
  click(w, Node(w, "b"), Qt::NoModifier);
  ASSERT_NO_FATAL_FAILURE(EnterIntoFirstCell(w, QStringLiteral("8")));
  boxes_.clear();
  answer_ = MB_CANCEL;
  click(w, Node(w, "c"), Qt::NoModifier);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(w->member_name, "Base.b");
  for (int k = 0; k < 400 && chosen(w) != std::vector<std::string>{"b"}; ++k) QTest::qWait(5);
  EXPECT_EQ(chosen(w), std::vector<std::string>{"b"});
  EXPECT_EQ(w->TreeViewObjects->currentItem(), Node(w, "b"));
  answer_ = MB_NO;

  // Unselected: the summary.
  click(w, Node(w, "c"), Qt::NoModifier);
  ASSERT_EQ(w->member_name, "Base.c");
  click(w, Node(w, "c"), Qt::ControlModifier);
  ASSERT_TRUE(chosen(w).empty());
  EXPECT_EQ(font_text_to_utf8(Body(w)).rfind("Class Base", 0), 0u) << font_text_to_utf8(Body(w));
  EXPECT_FALSE(w->PanelVarEdit->isVisible());
  w->close();

  // The summary left at its end comes back at its first line.
  w = Open("Big");
  ASSERT_NE(w, nullptr) << LastBox();
  w->Contents->setFocus();
  QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
  ASSERT_GT(w->Contents->GetFirstVisibleLine(), 0);
  click(w, Node(w, "p10"), Qt::NoModifier);
  ASSERT_EQ(w->member_name, "Big.p10");
  click(w, Node(w, "Properties"), Qt::NoModifier);
  ASSERT_TRUE(w->summary_shown);
  EXPECT_EQ(w->Contents->GetFirstVisibleLine(), 0);
  w->close();
}

// While the interpreter runs, the tree and the text are disabled and the
// pointer over them shows the hourglass (a disabled control shows no cursor
// of its own); at ready they take the mouse again with their own cursors.
TEST_F(ClassEditorTest, TheHourglassShowsOverTheTreeAndTextWhileBusy) {
  RunAll({"∇Tx {", "s←'abc'", "}"});
  TAPLClassOrGeneralEditWin* w = Open("Tx");
  ASSERT_NE(w, nullptr) << LastBox();
  const auto shape_over = [w](QWidget* target) {
    QTest::mouseMove(w->windowHandle(), target->mapTo(w, target->rect().center()));
    QCoreApplication::processEvents();
    return w->windowHandle()->cursor().shape();
  };
  QTreeWidgetItem* s = Node(w, "s");
  ASSERT_NE(s, nullptr);
  for (const bool member : {false, true}) {
    SCOPED_TRACE(member ? "a member shown" : "the summary shown");
    if (member) {
      QTest::mouseClick(w->TreeViewObjects->viewport(), Qt::LeftButton, Qt::NoModifier,
                        w->TreeViewObjects->visualItemRect(s).center());
      ASSERT_EQ(w->member_name, "Tx.s");
    }
    ASSERT_TRUE(w->Contents->isVisible());
    w->AcceptMsg(msg_apl_busy, 0, nullptr);
    EXPECT_FALSE(w->TreeViewObjects->isEnabled());
    EXPECT_FALSE(w->Contents->isEnabled());
    EXPECT_EQ(shape_over(w->TreeViewObjects->viewport()), Qt::WaitCursor);
    EXPECT_EQ(shape_over(w->Contents), Qt::WaitCursor);
    // A click on the tree meanwhile chooses nothing.
    QTreeWidgetItem* before = w->TreeViewObjects->currentItem();
    const QRect group = w->TreeViewObjects->visualItemRect(w->TreeViewObjects->topLevelItem(0));
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      w->TreeViewObjects->viewport()->mapTo(w, group.center()));
    EXPECT_EQ(w->TreeViewObjects->currentItem(), before);
    w->AcceptMsg(msg_apl_ready, 0, nullptr);
    EXPECT_TRUE(w->TreeViewObjects->isEnabled());
    EXPECT_EQ(shape_over(w->TreeViewObjects->viewport()), Qt::ArrowCursor);
    EXPECT_EQ(shape_over(w->Contents), Qt::IBeamCursor);
  }
  w->close();
}

}  // namespace
}  // namespace class_editor_test
}  // namespace zema
