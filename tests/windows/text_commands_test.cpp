// The text windows' Edit, Tools and Help menu commands on real windows.
#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QLabel>

#include <functional>

#include "components/rich_edit.h"
#include "windows/edit_window.h"
#include "windows/session_window.h"
#include "windows/shell_text.h"
#include "window_fixture.h"

namespace zema {
namespace text_commands_test {
namespace {

using testing_support::FakeTask;
using testing_support::WindowFixture;

// Converts UTF-8 text to the font text the windows hold, so expectations on window contents
// compare against F(...), while the clipboard and action labels are compared against U(...).
std::string F(const char* utf8) { return unicode_to_font_text(QString::fromUtf8(utf8)); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// An editor stand-in: a text window that says which name it edits.
class NamedWindow : public TAPLShellText {
 public:
  // Takes the name by value and moves it into the field.
  explicit NamedWindow(std::string name) : name_(std::move(name)) {}
  // Answers the stored name; the Edit Recent test opens one on "g" so that choosing g finds that
  // editor already open.
  std::string EditedName() const override { return name_; }

 private:
  std::string name_;
};

class TextCommands : public WindowFixture {
 protected:
  // Adds a fresh text window of the given kind (a function editor by default) to `shell`, which
  // may be nullptr for a window in no shell; an empty `utf8` skips the append, so the window
  // starts empty.
  TAPLShellText* NewText(APLShell* shell, const char* utf8 = "", int kind = kind_function_editor) {
    auto* w = Add(new TAPLShellText, shell, kind);
    if (*utf8) w->AppendText(F(utf8).c_str());
    return w;
  }
  // Reads the control's whole contents as font text, the form F gives.
  static std::string Text(TAPLShellText* w) { return w->Contents->GetTextCopy(); }
};

// ---------------------------------------------------------------- Edit menu

TEST_F(TextCommands, EditMenuFollowsReadOnlySelectionAndClipboard) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "abcdef");
  // A non-empty clipboard lets the paste items come on in the writable rows.
  QApplication::clipboard()->setText(QStringLiteral("x"));
  struct Case {
    bool read_only, selection;
    bool cut, copy, paste, select_all, find_selection;
  };
  // Rows are read-only × selection: writable with a selection enables all; writable with none
  // keeps paste and select all but drops cut, copy and find-selection; read-only drops cut and
  // paste in both rows.
  const Case cases[] = {
      {false, true, true, true, true, true, true},
      {false, false, false, false, true, true, false},
      {true, true, false, true, false, true, true},
      {true, false, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read-only " << c.read_only << " selection " << c.selection);
    w->Contents->SetReadOnly(c.read_only);
    // (1, 3) selects two characters; (1, 1) leaves an empty selection with the caret at 1.
    w->Contents->SetSelectionRange(1, c.selection ? 3 : 1);
    // Each row calls EditMenuClick after changing the state, because the items' states are
    // recomputed only then.
    w->EditMenuClick();
    // Delete follows cut and Find follows select all, so each pair is checked against one field of
    // the row.
    EXPECT_EQ(w->EditCutItem->isEnabled(), c.cut);
    EXPECT_EQ(w->EditDeleteItem->isEnabled(), c.cut);
    EXPECT_EQ(w->EditCopyItem->isEnabled(), c.copy);
    EXPECT_EQ(w->EditCopyUniItem->isEnabled(), c.copy);
    EXPECT_EQ(w->EditPasteItem->isEnabled(), c.paste);
    EXPECT_EQ(w->EditPasteUniItem->isEnabled(), c.paste);
    EXPECT_EQ(w->EditSelectAllItem->isEnabled(), c.select_all);
    EXPECT_EQ(w->EditFindItem->isEnabled(), c.select_all);
    EXPECT_EQ(w->EditFindSelectionItem->isEnabled(), c.find_selection);
    EXPECT_FALSE(w->EditUndoItem->isEnabled());  // this window keeps no undo chain
  }
  // Nothing to paste: both paste items off even on a writable control.
  QApplication::clipboard()->clear();
  // The last row left the control read-only; it is made writable again so only the empty clipboard
  // can turn paste off.
  w->Contents->SetReadOnly(false);
  w->EditMenuClick();
  EXPECT_FALSE(w->EditPasteItem->isEnabled());
  EXPECT_FALSE(w->EditPasteUniItem->isEnabled());
  // A hidden control enables nothing.
  w->Contents->hide();
  // A selection exists, yet with the control hidden even copy stays off.
  w->Contents->SetSelectionRange(0, 3);
  w->EditMenuClick();
  EXPECT_FALSE(w->EditCopyItem->isEnabled());
  EXPECT_FALSE(w->EditSelectAllItem->isEnabled());
}

TEST_F(TextCommands, NameCommandsNeedATaskAtTheImmediateExecutionPrompt) {
  APLShell* shell = NewShell();
  // The shell's FakeTask; each case writes its `awaiting` and `state` fields directly before
  // opening the menu.
  FakeTask* task = TaskOf(shell);
  TAPLShellText* w = NewText(shell, "abc");
  // With no shell this window has no task, so the name commands stay off whatever the task fields
  // say.
  TAPLShellText* loose = NewText(nullptr, "abc");  // in no shell: no task
  struct Case {
    TAPLShellText* window;
    bool awaiting;
    int state;
    bool enabled;
  };
  // Enabled only when the task awaits input and its state is 0 or 0x0001 among the tried values;
  // 0x2000, 0x4000 and 0x0004 disable, as do not awaiting and having no task.
  const Case cases[] = {
      {w, true, 0, true},      {w, true, 0x2000, false}, {w, true, 0x4000, false}, {w, true, 0x0004, false},
      {w, true, 0x0001, true}, {w, false, 0, false},     {loose, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "awaiting " << c.awaiting << " state " << c.state);
    task->awaiting = c.awaiting;
    task->state = c.state;
    c.window->EditMenuClick();
    EXPECT_EQ(c.window->OpenEditItem->isEnabled(), c.enabled);
    EXPECT_EQ(c.window->EditDisplayItem->isEnabled(), c.enabled);
    EXPECT_EQ(c.window->EditChartItem->isEnabled(), c.enabled);
    // Edit Recent is a submenu, so its enabled state is read from its menu action.
    EXPECT_EQ(c.window->EditEditRecentItem->menuAction()->isEnabled(), c.enabled);
    // The labels are checked in every case, so enabling or disabling never changes them.
    EXPECT_EQ(c.window->OpenEditItem->text(), U("&Edit Function/Variable/Class..."));
    EXPECT_EQ(c.window->EditDisplayItem->text(), U("Display &Variable..."));
    EXPECT_EQ(c.window->EditChartItem->text(), U("C&hart Variable..."));
  }
}

TEST_F(TextCommands, OpeningTheEditMenuSetsItsState) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "abc");
  w->Contents->SetSelectionRange(0, 0);
  // Cut is turned on by hand with nothing selected; only the menu's own update on opening can turn
  // it off again.
  w->EditCutItem->setEnabled(true);
  // popup makes the menu emit aboutToShow, with no EditMenuClick called by the test.
  w->EditMenu->popup(w->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(w->EditCutItem->isEnabled());
  // Hidden again so the open menu does not affect later tests.
  w->EditMenu->hide();
}

// A command's key acts on the window as it is when the key is pressed, not
// as it was when the command's menu last opened: the Unicode clipboard keys
// of the text windows, and the copy keys of the session window, whose Edit
// menu has a rule of its own. Each case opens the Edit menu in one state,
// then changes the selection or the clipboard and presses the key.
TEST_F(TextCommands, ClipboardKeysActOnTheStateAtThePress) {
  APLShell* shell = NewShell();
  // The three makers are named std::function objects, because each Case holds a reference to one
  // and they must outlive the loop.
  const std::function<TAPLShellText*()> text_window = [&] { return NewText(shell); };
  const std::function<TAPLShellText*()> editor = [&] { return Add(new TAPLEditWin(), shell, kind_function_editor); };
  const std::function<TAPLShellText*()> session = [&] {
    // A session window built on the shell's task, of kind_session.
    return Add(new TAPLSessionWin("app", TaskOf(shell)), shell, kind_session);
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
  const struct Case {
    const char* what;
    const std::function<TAPLShellText*()>& make;
    bool selected_at_opening;
    const char* clipboard_at_opening;  // nullptr: empty
    const char* clipboard_at_press;    // put there after the opening; the text is then all selected
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text_after;
    const char* clipboard_after;
  } cases[] = {
      {"text window, Ctrl+Shift+C", text_window, false, "keep", "keep", Qt::Key_C, ctrl_shift, "a⍴b", "a⍴b"},
      {"text window, Ctrl+Shift+V", text_window, true, nullptr, "⍳⎕", Qt::Key_V, ctrl_shift, "⍳⎕", "⍳⎕"},
      {"editor, Ctrl+Shift+V", editor, true, nullptr, "⍳⎕", Qt::Key_V, ctrl_shift, "⍳⎕", "⍳⎕"},
      {"session, Ctrl+C", session, false, "keep", "keep", Qt::Key_C, ctrl, "a⍴b", "a⍴b"},
      {"session, Ctrl+Shift+C", session, false, "keep", "keep", Qt::Key_C, ctrl_shift, "a⍴b", "a⍴b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh window, so no state carries over from the previous case.
    TAPLShellText* w = c.make();
    w->AppendText(F("a⍴b").c_str());
    // Activated so that QTest key clicks reach the control.
    ASSERT_TRUE(Activate(w));
    if (c.selected_at_opening)
      w->Contents->SelectAll();
    else
      w->Contents->SetSelectionRange(0, 0);
    if (c.clipboard_at_opening)
      QApplication::clipboard()->setText(U(c.clipboard_at_opening));
    else
      QApplication::clipboard()->clear();
    // Sets the menu items as they would be at opening: e.g. in the Ctrl+Shift+V rows the clipboard
    // is empty, so the paste items go off.
    emit w->EditMenu->aboutToShow();
    // After the opening the clipboard and selection change: a copy key must replace "keep" with
    // "a⍴b", and a paste key must replace the selected "a⍴b" with "⍳⎕", though the menu saw no
    // selection or an empty clipboard.
    QApplication::clipboard()->setText(U(c.clipboard_at_press));
    w->Contents->SelectAll();
    QTest::keyClick(w->Contents, c.key, c.modifiers);
    EXPECT_EQ(Text(w), F(c.text_after));
    EXPECT_EQ(QApplication::clipboard()->text(), U(c.clipboard_after));
  }
}

// ---------------------------------------------------------------- clipboard

TEST_F(TextCommands, CopyAndPasteKeepAplCharacters) {
  APLShell* shell = NewShell();
  TAPLShellText* from = NewText(shell, "x←⍴⍳⎕");
  TAPLShellText* to = NewText(shell);
  ASSERT_TRUE(Activate(from));
  // Ctrl+A selects all, then Ctrl+C puts the Unicode characters on the clipboard.
  QTest::keyClick(from->Contents, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(from->Contents, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), U("x←⍴⍳⎕"));
  ASSERT_TRUE(Activate(to));
  // Ctrl+V into the empty window gives back the font text of the same characters.
  QTest::keyClick(to->Contents, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(to), F("x←⍴⍳⎕"));

  // Text from another program (Unicode only) arrives as the same
  // characters, not as the low bytes of their code units (⍴ is U+2374).
  QApplication::clipboard()->setText(U("⍴⍳⎕"));
  to->Contents->SelectAll();
  QTest::keyClick(to->Contents, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(to), F("⍴⍳⎕"));
  // U+2374's low byte is 0x74, the code of 't', so a paste that kept only low bytes would start
  // with 't'.
  EXPECT_NE(Text(to)[0], 't');

  // A read-only control takes no paste.
  to->Contents->SetReadOnly(true);
  to->Contents->SelectAll();
  // The command is run directly, not from the menu, so it is the control's read-only state alone
  // that refuses it.
  to->EditPasteItemClick();
  EXPECT_EQ(Text(to), F("⍴⍳⎕"));
}

TEST_F(TextCommands, CutDeleteAndSelectAll) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell, "ab⍴cd");
  // Selects positions 1 and 2, "b" and "⍴", so the cut leaves "acd" and puts "b⍴" on the
  // clipboard.
  w->Contents->SetSelectionRange(1, 3);
  w->EditCutItemClick();
  EXPECT_EQ(Text(w), F("acd"));
  EXPECT_EQ(QApplication::clipboard()->text(), U("b⍴"));
  w->Contents->SetSelectionRange(0, 1);
  // Deletes the "a" at position 0, leaving "cd".
  w->EditDeleteItemClick();
  EXPECT_EQ(Text(w), F("cd"));
  w->EditSelectAllItemClick();
  // Select all covers both remaining characters.
  EXPECT_EQ(w->Contents->SelLength(), 2);
}

TEST_F(TextCommands, UnicodeCopyAndPasteUseTheInputColour) {
  // Sets the input colour the Unicode paste must use.
  Set("session_user_input_color: 0x00123456");
  APLShell* shell = NewShell();
  TAPLShellText* from = NewText(shell, "⍴⍳⎕");
  TAPLShellText* to = NewText(shell, "abcd");
  from->Contents->SelectAll();
  from->EditCopyUniItemClick();
  // mimeData can be null, so it is asserted before use.
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->text(), U("⍴⍳⎕"));

  // Replaces "bc" (positions 1–2) with three characters, giving "a⍴⍳⎕d": positions 1–3 take the
  // input colour while the "a" at 0 and the "d" at 4 keep theirs.
  to->Contents->SetSelectionRange(1, 3);
  to->EditPasteUniItemClick();
  EXPECT_EQ(Text(to), F("a⍴⍳⎕d"));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(to->Contents->GetTextColour(i), 0x00123456) << i;
  EXPECT_NE(to->Contents->GetTextColour(0), 0x00123456);
  EXPECT_NE(to->Contents->GetTextColour(4), 0x00123456);

  // An empty selection copies nothing; a read-only control takes nothing.
  QApplication::clipboard()->setText(U("keep"));
  // An empty selection at position 1: the copy must leave "keep" on the clipboard.
  from->Contents->SetSelectionRange(1, 1);
  from->EditCopyUniItemClick();
  EXPECT_EQ(QApplication::clipboard()->text(), U("keep"));
  to->Contents->SetReadOnly(true);
  to->EditPasteUniItemClick();
  EXPECT_EQ(Text(to), F("a⍴⍳⎕d"));
}

TEST_F(TextCommands, CopyAsUnicodeGivesLineEnds) {
  APLShell* shell = NewShell();
  // In the font text the two lines are separated by a CR.
  const std::string two_lines = F("a←1") + "\r" + F("⍴a");
  TAPLShellText* w = NewText(shell);
  w->AppendText(two_lines.c_str());
  w->Contents->SelectAll();
  w->EditCopyUniItemClick();
  // Copy as Unicode gives the CR as "\n".
  EXPECT_EQ(QApplication::clipboard()->text(), U("a←1\n⍴a"));
  TAPLShellText* to = NewText(shell);
  // Pasting into an empty window turns the "\n" back into a CR, giving exactly the original bytes.
  to->EditPasteUniItemClick();
  EXPECT_EQ(Text(to), two_lines);
}

// ---------------------------------------------------------------- Tools menu

TEST_F(TextCommands, KeyboardCommandsSetTheChoiceAndEveryLabel) {
  // Two shells, to show that a keyboard choice reaches the windows of every shell.
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  TAPLShellText* a = NewText(one);
  TAPLShellText* b = NewText(one, "", kind_session);
  TAPLShellText* c = NewText(two);
  // Status labels of a, of b (a session in shell one) and of c (in shell two).
  const auto labels = [&] {
    return std::vector<QString>{a->StatusKB->text(), b->StatusKB->text(), c->StatusKB->text()};
  };
  const auto all = [](const char* t) { return std::vector<QString>(3, QString::fromUtf8(t)); };

  // At the start the APL keyboard is on with the unified map, so the switch offers the non-APL
  // keyboard.
  a->OptionsMenuClick();
  EXPECT_EQ(a->SpecialUseAPLKeyboard->text(), U("Switch to Non-APL &Keyboard"));
  EXPECT_TRUE(a->SpecialKeyboard->menuAction()->isEnabled());
  EXPECT_TRUE(a->KeyboardUnifiedItem->isChecked());
  EXPECT_EQ(labels(), all("KB: Uni APL"));

  // Choosing the standard map in a changes all three labels, including c's in the other shell, and
  // c's menu checks it too.
  a->KeyboardAPLItemClick();
  EXPECT_EQ(labels(), all("KB: Std APL"));
  c->OptionsMenuClick();
  EXPECT_TRUE(c->KeyboardStandardItem->isChecked());
  EXPECT_FALSE(c->KeyboardUnifiedItem->isChecked());

  ASSERT_TRUE(Activate(c));
  // With the non-APL keyboard the keyboard submenu in a is disabled and the switch offers the APL
  // keyboard back.
  QTest::keyClick(c->Contents, Qt::Key_N, Qt::ControlModifier);  // Switch to Non-APL Keyboard
  EXPECT_FALSE(pref_flag("apl_keyboard"));
  EXPECT_EQ(labels(), all("KB: Non-APL"));
  a->OptionsMenuClick();
  EXPECT_EQ(a->SpecialUseAPLKeyboard->text(), U("Switch to APL &Keyboard"));
  EXPECT_FALSE(a->SpecialKeyboard->menuAction()->isEnabled());

  // Switching back restores the standard map chosen before, not the unified one.
  c->SpecialUseAPLKeyboardClick();  // back on, the standard map kept
  EXPECT_EQ(labels(), all("KB: Std APL"));
  b->KeyboardUnifiedItemClick();
  EXPECT_EQ(labels(), all("KB: Uni APL"));
  b->KeyboardNationalItemClick();
  EXPECT_EQ(labels(), all("KB: Non-APL"));
}

TEST_F(TextCommands, FontSizeChangesOneWindowUntilTheFontMessage) {
  Set("text_font_size: 10");
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  TAPLShellText* a = NewText(one, "⍳10");
  TAPLShellText* b = NewText(two, "⍳10");
  // The size every window uses until one is changed by its own command.
  const int base = apl_text_font().pointSize();
  // If 14 mapped to the base size, the test could not tell the changed window from the other.
  ASSERT_NE(ScreenNominalToFontsize(14), base);

  // The sixth size item carries 14 in its data, which the next assertion checks before it is used.
  QAction* fourteen = a->FontSizeItems[5];
  ASSERT_EQ(fourteen->data().toInt(), 14);
  // Changes only a: both its control font and the font of its text at 0, while b keeps the base
  // size.
  fourteen->trigger();
  EXPECT_EQ(a->Contents->font().pointSize(), ScreenNominalToFontsize(14));
  EXPECT_EQ(a->Contents->GetTextFontPointSize(0), ScreenNominalToFontsize(14));
  EXPECT_EQ(b->Contents->font().pointSize(), base);
  EXPECT_EQ(b->Contents->GetTextFontPointSize(0), base);

  a->OptionsMenuClick();
  b->OptionsMenuClick();
  // Ten size items; each window checks its own size, 14 in a and the preference's 10 in b.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(a->FontSizeItems[i]->isChecked(), kFontSizePoints[i] == 14) << kFontSizePoints[i];
    EXPECT_EQ(b->FontSizeItems[i]->isChecked(), kFontSizePoints[i] == 10) << kFontSizePoints[i];
  }

  // Broadcasting msg_font_changed to every shell puts a back on the base size.
  for (APLShell* s = first_apl_shell(); s; s = s->next_shell()) s->BroadcastMsg(kind_any, msg_font_changed, 0, nullptr);
  EXPECT_EQ(a->Contents->font().pointSize(), base);
  EXPECT_EQ(a->Contents->GetTextFontPointSize(0), base);
  EXPECT_EQ(b->Contents->font().pointSize(), base);
}

TEST_F(TextCommands, ExplorerItemFollowsTheTask) {
  APLShell* shell = NewShell();
  TAPLShellText* w = NewText(shell);
  // State 0x2000 turns the explorer item off; state 0 turns it back on.
  TaskOf(shell)->state = 0x2000;
  w->OptionsMenuClick();
  EXPECT_FALSE(w->SpecialWSExplorerItem->isEnabled());
  TaskOf(shell)->state = 0;
  w->OptionsMenuClick();
  EXPECT_TRUE(w->SpecialWSExplorerItem->isEnabled());

  // The explorer is made on first use and activated afterwards.
  int made = 0;
  // The hook counts how many explorers are made and keeps the made window in windows_ with the
  // fixture's other windows.
  shell->make_explorer_window = [&](APLShell*) -> TAPLShellWindow* {
    ++made;
    auto* e = new TAPLShellText;
    e->window_kind = kind_any;
    windows_.push_back(e);
    return e;
  };
  // Triggered twice: the second use must activate the first explorer, not make another.
  w->SpecialWSExplorerItem->trigger();
  w->SpecialWSExplorerItem->trigger();
  EXPECT_EQ(made, 1);
  ASSERT_NE(shell->explorer_window, nullptr);
  EXPECT_TRUE(shell->explorer_window->isVisible());
}

// ---------------------------------------------------------------- Help menu

class HelpCommands : public TextCommands {
 protected:
  void SetUp() override {
    TextCommands::SetUp();
    // Records every word asked for, answers false for unknown words and otherwise fills in the
    // page.
    help_index_hook = [this](const std::string& word, std::string* page) {
      asked.push_back(word);
      auto it = known.find(word);
      if (it == known.end()) return false;
      *page = it->second;
      return true;
    };
    // Records every page the help is asked to show.
    help_show_hook = [this](const std::string& page) { shown.push_back(page); };
    // Keys are font text, as the window asks for them; "'caption" has an opening apostrophe but no
    // closing one.
    known[F("⍴")] = "rho";
    known[F("'caption")] = "caption-property";
    known[F("⎕WI")] = "quad-wi";
  }
  std::map<std::string, std::string> known;
  std::vector<std::string> asked, shown;
};

TEST_F(HelpCommands, PrimitiveJustBeforeTheCaretIsLookedUpAlone) {
  // The caret at 1 sits right after "⍴", so only that primitive is asked for, not "⍴⍳5".
  TAPLShellText* w = NewText(NewShell(), "⍴⍳5");
  w->Contents->SetSelectionRange(1, 1);
  w->HelpMenuClick();
  ASSERT_EQ(asked, std::vector<std::string>{F("⍴")});
  EXPECT_TRUE(w->HelpContextItem->isEnabled());
  EXPECT_EQ(w->HelpContextItem->text(), U("Help on Item at Cursor"));
  w->HelpContextItemClick();
  EXPECT_EQ(shown, std::vector<std::string>{"rho"});
}

TEST_F(HelpCommands, QuotedNameAtTheCaretKeepsItsApostrophes) {
  TAPLShellText* w = NewText(NewShell(), "'F' ⎕WI 'caption'");
  // The byte length of the font text before the caret, which then sits inside 'caption' after
  // "cap".
  const int inside = static_cast<int>(F("'F' ⎕WI 'cap").size());
  w->Contents->SetSelectionRange(inside, inside);
  // The word around the caret comes back with both apostrophes, a form the index does not know.
  EXPECT_EQ(w->GetWordBeforePos(inside, 109), F("'caption'"));
  w->HelpMenuClick();
  ASSERT_EQ(asked, std::vector<std::string>{F("'caption'")});  // no second try without a selection
  // The one lookup failed, so the item is off and a click shows nothing.
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
  EXPECT_EQ(w->HelpContextItem->text(), U("Help on Selected Item"));
  w->HelpContextItemClick();
  EXPECT_TRUE(shown.empty());
}

TEST_F(HelpCommands, SelectedNameIsTriedAgainWithAnApostrophe) {
  TAPLShellText* w = NewText(NewShell(), "'F' ⎕WI 'caption'");
  // Just after the opening apostrophe; the seven characters selected are "caption".
  const int start = static_cast<int>(F("'F' ⎕WI '").size());
  w->Contents->SetSelectionRange(start, start + 7);
  w->HelpMenuClick();
  // "caption" is unknown, so it is asked again with an apostrophe before it, which is known.
  EXPECT_EQ(asked, (std::vector<std::string>{F("caption"), F("'caption")}));
  EXPECT_TRUE(w->HelpContextItem->isEnabled());
  EXPECT_EQ(w->HelpContextItem->text(), U("Help on Selected Item"));
  ASSERT_TRUE(Activate(w));
  QTest::keyClick(w->Contents, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(shown, std::vector<std::string>{"caption-property"});

  // A selection starting with a symbol gets no second try.
  asked.clear();
  // Position 4 holds "⎕"; selecting it alone asks for "⎕" only, which the index does not know
  // ("⎕WI" is known).
  const int quad = static_cast<int>(F("'F' ").size());
  w->Contents->SetSelectionRange(quad, quad + 1);
  w->HelpMenuClick();
  EXPECT_EQ(asked, std::vector<std::string>{F("⎕")});
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
}

// Ctrl+H looks up the word at the caret as it is at the press, though the
// Help menu last opened on a word the help does not know.
TEST_F(HelpCommands, CtrlHLooksUpTheWordAtThePress) {
  TAPLShellText* w = NewText(NewShell(), "xyz ⍴");
  ASSERT_TRUE(Activate(w));
  // The caret after "xyz" names a word the help does not know, so the item goes off at the
  // opening.
  w->Contents->SetSelectionRange(3, 3);
  emit w->HelpMenu->aboutToShow();
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
  const int end = static_cast<int>(F("xyz ⍴").size());
  // Moves the caret to just after "⍴", which Ctrl+H must look up at the press.
  w->Contents->SetSelectionRange(end, end);
  QTest::keyClick(w->Contents, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(shown, std::vector<std::string>{"rho"});
}

TEST_F(HelpCommands, LongSelectionsAreNotLookedUp) {
  // Known, so a 99-character selection is found, while a 100-character one is not even asked for.
  known[std::string(99, 'a')] = "a99";
  TAPLShellText* w = NewText(NewShell(), std::string(150, 'a').c_str());
  w->Contents->SetSelectionRange(0, 100);
  // Enabled by hand, so the menu's update must turn it off for the 100-character selection.
  w->HelpContextItem->setEnabled(true);
  w->HelpMenuClick();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
  w->HelpContextItemClick();
  EXPECT_TRUE(shown.empty());

  w->Contents->SetSelectionRange(0, 99);
  w->HelpMenuClick();
  EXPECT_EQ(asked.front(), std::string(99, 'a'));
  EXPECT_TRUE(w->HelpContextItem->isEnabled());
}

TEST_F(HelpCommands, WithoutTheHelpNothingIsEnabled) {
  // With no index hook the help is absent: nothing is asked and the item stays off.
  help_index_hook = nullptr;
  TAPLShellText* w = NewText(NewShell(), "⍴⍳5");
  w->Contents->SetSelectionRange(1, 1);
  w->HelpMenuClick();
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
  w->HelpContextItemClick();
  EXPECT_TRUE(shown.empty());
}

TEST_F(HelpCommands, EmptyTextLooksNothingUp) {
  TAPLShellText* w = NewText(NewShell());
  w->HelpMenuClick();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(w->HelpContextItem->isEnabled());
}

// ---------------------------------------------------------------- Edit Recent

class EditRecent : public TextCommands {
 protected:
  void SetUp() override {
    TextCommands::SetUp();
    // Each test starts on an empty MemIniFile as the desktop file.
    gDesktopFile = new MemIniFile;
    shell = NewShell();
    task = TaskOf(shell);
    // The menu is opened from a session window of the shell.
    w = NewText(shell, "", kind_session);
  }
  // Writes a "top" value into the section; only sections with the "MYWS:" prefix whose names the
  // task knows appear in the tests' lists.
  void Saved(const std::string& section) { gDesktopFile->WriteInteger(section, "top", 1); }
  // Texts of the visible Edit Recent actions, in menu order.
  std::vector<QString> Shown() {
    std::vector<QString> out;
    for (QAction* a : w->EditRecent)
      if (a->isVisible()) out.push_back(a->text());
    return out;
  }
  APLShell* shell = nullptr;
  FakeTask* task = nullptr;
  TAPLShellText* w = nullptr;
};

TEST_F(EditRecent, ListsTenObjectsNewestFirst) {
  // Oldest first in the file: f0 … f11, with names that are no objects of
  // this workspace in between.
  const int kinds[] = {0, 1, 2, 3, 11, 12, 13, 14, 16, 0, 3, 16};
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i);
    task->AddName(name, kinds[i]);
    Saved("MYWS:" + name);
    if (i == 5) Saved("OTHER:z");
    if (i == 6) Saved("MYWS:gone");  // no longer known
  }
  // Adding OTHER and z as names does not list the "OTHER:z" section.
  task->AddName("OTHER", 3);
  task->AddName("z", 3);
  for (int t : {4, 5, 10, 15}) {
    const std::string name = "t" + std::to_string(t);
    task->AddName(name, t);
    Saved("MYWS:" + name);
  }
  // A section with an empty name is also left out.
  Saved("MYWS:");
  w->EditEditRecentItemClick();
  std::vector<QString> expected;
  // Twelve f names qualify, but only ten are listed, from the last written (f11) down to f2.
  for (int i = 11; i >= 2; --i) expected.push_back(QStringLiteral("f%1").arg(i));
  EXPECT_EQ(Shown(), expected);
  // Each action is enabled exactly when it is visible.
  for (QAction* a : w->EditRecent) EXPECT_EQ(a->isEnabled(), a->isVisible());
}

TEST_F(EditRecent, ShowsEmptyWhenNothingQualifies) {
  task->AddName("v", 15);
  Saved("MYWS:v");
  Saved("OTHER:w");
  task->AddName("w", 3);
  w->EditEditRecentItemClick();
  // With nothing qualifying a single disabled "(empty)" entry is shown.
  EXPECT_EQ(Shown(), std::vector<QString>{U("(empty)")});
  EXPECT_FALSE(w->EditRecent[0]->isEnabled());

  // Once filled, a later opening with fewer names hides the rest again.
  task->AddName("a", 3);
  task->AddName("b", 3);
  Saved("MYWS:a");
  Saved("MYWS:b");
  w->EditEditRecentItemClick();
  EXPECT_EQ(Shown(), (std::vector<QString>{U("b"), U("a")}));
  // With b's section erased, the next opening shows only a and hides b's action.
  gDesktopFile->EraseSection("MYWS:b");
  w->EditEditRecentItemClick();
  EXPECT_EQ(Shown(), std::vector<QString>{U("a")});
}

TEST_F(EditRecent, NothingChangesWhileSuspendedOrWithoutTheFile) {
  task->AddName("a", 3);
  Saved("MYWS:a");
  // With state 0x2000 the list is not filled, so nothing is visible.
  task->state = 0x2000;
  w->EditEditRecentItemClick();
  EXPECT_TRUE(Shown().empty());
  task->state = 0;
  // With no desktop file the opening also leaves the list as it was.
  delete gDesktopFile;
  gDesktopFile = nullptr;
  w->EditEditRecentItemClick();
  EXPECT_TRUE(Shown().empty());
}

TEST_F(EditRecent, ChoosingANameActivatesItsEditorOrOpensOne) {
  const std::string delta = F("A∆B");
  // The third argument comes back as edit_kind in the info passed to the editor hook.
  task->AddName(delta, 3, 1);
  task->AddName("g", 0);
  Saved("MYWS:" + delta);
  Saved("MYWS:g");
  std::vector<std::pair<std::string, NameInformation>> opened;
  // Records each editor request and checks it is made for this shell.
  open_editor_hook = [&](const std::string& name, const NameInformation& info, APLShell* s) {
    EXPECT_EQ(s, shell);
    opened.emplace_back(name, info);
  };
  w->EditEditRecentItemClick();
  // g was saved last, so it comes first; "∆" is shown as "^".
  ASSERT_EQ(Shown(), (std::vector<QString>{U("g"), U("A^B")}));

  // The menu shows ∆ as ^; the editor is asked for the name itself.
  w->EditRecent[1]->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, delta);
  EXPECT_EQ(opened[0].second.symbol_type, 3);
  EXPECT_EQ(opened[0].second.edit_kind, 1);

  // An editor already open on g is activated instead.
  auto* editor = Add(new NamedWindow("g"), shell, kind_function_editor);
  // w is active first, so only the choice can make the editor active.
  ASSERT_TRUE(Activate(w));
  w->EditRecent[0]->trigger();
  // Waits up to 2000 ms for the editor to become active; no new editor is requested.
  EXPECT_TRUE(QTest::qWaitForWindowActive(editor, 2000));
  EXPECT_EQ(opened.size(), 1u);

  // A name that went away meanwhile opens nothing.
  task->names.erase(delta);
  // The name is no longer known to the task, so choosing its entry opens nothing.
  w->EditRecent[1]->trigger();
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace text_commands_test
}  // namespace zema
