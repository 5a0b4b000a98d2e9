// The ⎕WI Edit and Document objects on real widgets: typing raises
// onChange once per change and only with a callback, program writes raise
// nothing; Enter, Tab, word wrap and scroll bars follow the style; the
// limit stops typing and pasting; read-only refuses typing; cut, copy,
// paste, clear and undo; a Document's text events are the window's and
// its text goes first when it is deleted.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "wi/classes.h"
#include "wi/qwi_edit.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace edits_test {
namespace {

// The line end as the display code shows it (internal 0x0D).
const std::string cr(1, static_cast<char>(fontout(0x0D)));

class EditTest : public ClassesTest {
 protected:
  // Returns the text widget behind an object: a Document hands over its own memo, any other
  // object's control is cast to QwiMemo, and the result is null when the object is missing or its
  // control is not a memo.
  QwiMemo* memo_of(const std::string& top, const std::string& path = "") {
    QwiObj* o = object(top, path);
    if (auto* d = dynamic_cast<QwiDocument*>(o)) return d->memo();
    return o ? dynamic_cast<QwiMemo*>(o->control()) : nullptr;
  }
  // Flags a failed get without stopping the test, then returns whatever text the reply holds, so a
  // failure also shows up as a wrong string in the caller's check.
  std::string read_text(const std::string& top, const std::string& path = "", const char* property = "text") {
    EXPECT_EQ(get(top, path, property), 0);
    return reply().text();
  }
  // A shown window W (pixels) with an Edit e, focused.
  QwiMemo* window_with_edit() {
    EXPECT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
    EXPECT_EQ(make("W", "e", "Edit", {text("where"), ints({10, 10, 100, 200})}), 0);
    EXPECT_EQ(get("W", "", "show"), 0);
    // The window must be exposed, active and have the memo focused before QTest key clicks will
    // reach the Edit as real typing.
    QWidget* w = qobject_cast<QWidget*>(object("W")->control());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QwiMemo* m = memo_of("W", "e");
    w->activateWindow();
    m->setFocus();
    return m;
  }
};

// Typing before any onChange is set must queue nothing; afterwards each typed character is its own
// change.
TEST_F(EditTest, TypingRaisesOnChangeOncePerChangeOnlyWithACallback) {
  QwiMemo* m = window_with_edit();
  ASSERT_NE(m, nullptr);
  QTest::keyClicks(m, "ab");
  EXPECT_EQ(read_text("W", "e"), "ab");
  EXPECT_TRUE(queued().empty());  // no callback: nothing queued

  ASSERT_EQ(set("W", "e", "onChange", text("x")), 0);
  QTest::keyClicks(m, "cd");
  auto rows = queued();
  // Two keystrokes "cd" give exactly two rows: one per change, not one per key event pair.
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) {
    EXPECT_EQ(r[0], tie("W", "e"));
    EXPECT_EQ(r[1], 23);
    // Fields 5 to 8 of a change row are all zero, unlike key or mouse rows, which carry data
    // there.
    EXPECT_EQ((std::vector<std::int32_t>{r[5], r[6], r[7], r[8]}), (std::vector<std::int32_t>{0, 0, 0, 0}));
  }
  // Empties the queue so the program-write checks below start from nothing.
  task.system->ClearEventQueue();

  // Program writes of the text and the selected text raise nothing.
  ASSERT_EQ(set("W", "e", "text", text("new")), 0);
  ASSERT_EQ(set("W", "e", "selection", ints({0, -1})), 0);
  // With the whole text selected by {0,-1}, seltext replaces all of "new", leaving "z".
  ASSERT_EQ(set("W", "e", "seltext", text("z")), 0);
  EXPECT_EQ(read_text("W", "e"), "z");
  EXPECT_TRUE(queued().empty());
  // ...and the next keystroke is one change again.
  QTest::keyClick(m, Qt::Key_Backspace);
  EXPECT_EQ(queued().size(), 1u);
}

// Return and Tab are ignored by an Edit with default style and are only inserted once the style
// bits are set.
TEST_F(EditTest, EnterAndTabFollowTheStyle) {
  QwiMemo* m = window_with_edit();
  QTest::keyClick(m, 'a');
  QTest::keyClick(m, Qt::Key_Return);
  QTest::keyClick(m, Qt::Key_Tab);
  EXPECT_EQ(read_text("W", "e"), "a");  // a new Edit takes neither
  ASSERT_EQ(set("W", "e", "style", int_scalar(8192 + 131072)), 0);
  // A Tab the Edit did not take may have moved focus away, so focus is restored before typing
  // again.
  m->setFocus();
  QTest::keyClick(m, Qt::Key_Return);
  QTest::keyClick(m, Qt::Key_Tab);
  QTest::keyClick(m, 'b');
  // Enter is stored as the internal line end, shown here through cr, so the text reads a, line
  // end, tab, b.
  EXPECT_EQ(read_text("W", "e"), "a" + cr + "\tb");
}

TEST_F(EditTest, WordWrapNeedsBothBitsAndScrollBarsFollowTheirs) {
  QwiMemo* m = window_with_edit();
  EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // One 200-character word followed by " end" gives a line far wider than the 100-pixel Edit, so
  // wrapping is visible once it is on.
  ASSERT_EQ(set("W", "e", "text", text(std::string(200, 'w') + " end")), 0);
  // The bit 4 alone leaves wrapping off, as the test name says.
  ASSERT_EQ(set("W", "e", "style", int_scalar(4)), 0);
  EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::NoWrap);
  ASSERT_EQ(set("W", "e", "style", int_scalar(36 + 16)), 0);
  EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Gives the layout time to run before its line count is read.
  QTest::qWait(10);
  EXPECT_GT(m->document()->firstBlock().layout()->lineCount(), 1);  // really wraps
  ASSERT_EQ(set("W", "e", "style", int_scalar(64)), 0);
  EXPECT_EQ(m->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(EditTest, ReadOnlyRefusesTyping) {
  QwiMemo* m = window_with_edit();
  ASSERT_EQ(set("W", "e", "text", text("keep")), 0);
  // Style 4096 makes the Edit read-only. The selection covers everything, so a typed key, clear or
  // cut would all remove "keep" if they were let through.
  ASSERT_EQ(set("W", "e", "style", int_scalar(4096)), 0);
  ASSERT_EQ(set("W", "e", "selection", ints({0, -1})), 0);
  QTest::keyClicks(m, "xy");
  // clear and cut still succeed with 0 while changing nothing.
  EXPECT_EQ(get("W", "e", "clear"), 0);
  EXPECT_EQ(get("W", "e", "cut"), 0);
  EXPECT_EQ(read_text("W", "e"), "keep");
  EXPECT_EQ(get("W", "e", "style"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{4096});
}

TEST_F(EditTest, TheLimitStopsTypingAndPastingButNotTheProgram) {
  QwiMemo* m = window_with_edit();
  ASSERT_EQ(set("W", "e", "limit", int_scalar(4)), 0);
  QTest::keyClicks(m, "abcdef");
  // With limit 4, typing "abcdef" stops after "abcd"; the last two keys are dropped.
  EXPECT_EQ(read_text("W", "e"), "abcd");
  // A selection is replaced: room for what it frees.
  ASSERT_EQ(set("W", "e", "selection", ints({1, 2})), 0);
  QApplication::clipboard()->setText("XYZ");
  EXPECT_EQ(get("W", "e", "paste"), 0);
  // Selection {1,2} covers "bc". The text would become 4 - 2 + 3 = 5 characters with all of "XYZ",
  // so only "XY" fits, giving "aXYd".
  EXPECT_EQ(read_text("W", "e"), "aXYd");
  // Program writes are not bound by the limit.
  ASSERT_EQ(set("W", "e", "text", text("longer than four")), 0);
  EXPECT_EQ(read_text("W", "e"), "longer than four");
  // Without a limit the whole clipboard goes in.
  ASSERT_EQ(set("W", "e", "limit", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "e", "selection", ints({0, -1})), 0);
  EXPECT_EQ(get("W", "e", "paste"), 0);
  EXPECT_EQ(read_text("W", "e"), "XYZ");
}

TEST_F(EditTest, ClipboardMethodsAndUndo) {
  QwiMemo* m = window_with_edit();
  // canundo reads 0 on a fresh Edit and 1 after typing.
  EXPECT_EQ(get("W", "e", "canundo"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  QTest::keyClicks(m, "hello world");
  EXPECT_EQ(get("W", "e", "canundo"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1});
  ASSERT_EQ(set("W", "e", "selection", ints({0, 6})), 0);
  EXPECT_EQ(get("W", "e", "copy"), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), "hello ");
  EXPECT_EQ(read_text("W", "e"), "hello world");
  EXPECT_EQ(get("W", "e", "cut"), 0);
  EXPECT_EQ(read_text("W", "e"), "world");
  // A one-element selection {5} is a caret at position 5, the end of "world", so paste appends.
  ASSERT_EQ(set("W", "e", "selection", ints({5})), 0);
  EXPECT_EQ(get("W", "e", "paste"), 0);
  EXPECT_EQ(read_text("W", "e"), "worldhello ");
  ASSERT_EQ(set("W", "e", "selection", ints({0, 2})), 0);
  EXPECT_EQ(get("W", "e", "clear"), 0);  // only the selection goes
  EXPECT_EQ(read_text("W", "e"), "rldhello ");
  // undo reverts only the last edit, the clear of "wo", not the earlier cut or paste.
  EXPECT_EQ(get("W", "e", "undo"), 0);
  EXPECT_EQ(read_text("W", "e"), "worldhello ");
}

TEST_F(EditTest, SelectionReadsAndWritesWithinTheText) {
  window_with_edit();
  ASSERT_EQ(set("W", "e", "text", text("ab" + cr + "cd")), 0);
  struct Case {
    std::vector<std::int32_t> written, read;
  };
  // The text has 5 characters. Each written selection is start and length, read back clamped: one
  // element means length 0, a negative length such as -1 runs to the end, a start past the end
  // becomes 5 with length 0, a negative start becomes 0, and a length past the end is cut to what
  // remains (3 + 2 = 5).
  const Case cases[] = {
      {{2}, {2, 0}},        {{0, -1}, {0, 5}},     {{1, 3}, {1, 3}},
      {{3, 100}, {3, 2}},   {{99, 1}, {5, 0}},     {{-4, 2}, {0, 2}},
      {{2, INT32_MIN}, {2, 0}},  // the sign bit alone: length 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.size() == 1 ? c.written[0] : c.written[1]);
    ASSERT_EQ(set("W", "e", "selection", ints(c.written)), 0);
    ASSERT_EQ(get("W", "e", "selection"), 0);
    EXPECT_EQ(reply().ints(), c.read);
  }
  ASSERT_EQ(set("W", "e", "selection", ints({1, 3})), 0);
  EXPECT_EQ(read_text("W", "e", "seltext"), "b" + cr + "c");
  // A wrong count of numbers gives 20 and text gives 12; neither changes the selection, which
  // still reads {1,3}.
  EXPECT_EQ(set("W", "e", "selection", ints({})), 20);
  EXPECT_EQ(set("W", "e", "selection", ints({1, 2, 3})), 20);
  EXPECT_EQ(set("W", "e", "selection", text("ab")), 12);
  ASSERT_EQ(get("W", "e", "selection"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{1, 3}));
}

TEST_F(EditTest, TextThatDoesNotFitIsWsFull) {
  window_with_edit();
  ASSERT_EQ(set("W", "e", "text", text(std::string(100, 'q'))), 0);
  // The fourth argument is the room given for the reply. 100 characters do not fit in 64, so the
  // get fails with 4, but 200 is enough.
  EXPECT_EQ(get("W", "e", "text", 64), 4);
  EXPECT_EQ(get("W", "e", "text", 200), 0);
  EXPECT_EQ(reply().text(), std::string(100, 'q'));
}

TEST_F(EditTest, ColoursApplyToTheMemo) {
  QwiMemo* m = window_with_edit();
  // 255 gives text red (0, 0, 0 for the other bytes) and 65280 gives a green background, so the
  // low byte is read as red.
  ASSERT_EQ(set("W", "e", "color", ints({255, 65280})), 0);
  EXPECT_EQ(m->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(m->palette().color(QPalette::Base), QColor(0, 255, 0));
  // -2 for either colour brings back the default palette's value.
  ASSERT_EQ(set("W", "e", "color", ints({-2, -2})), 0);
  EXPECT_EQ(m->palette().color(QPalette::Text), QPalette().color(QPalette::Text));
  EXPECT_EQ(m->palette().color(QPalette::Base), QPalette().color(QPalette::Base));
  // Four numbers are refused with 20.
  EXPECT_EQ(set("W", "e", "color", ints({1, 2, 3, 4})), 20);
}

// A Document is a window whose whole client area is one memo that wraps, has a vertical bar and no
// frame.
TEST_F(EditTest, ADocumentWrapsTakesEnterAndReportsItsTextsEventsAsTheWindows) {
  ASSERT_EQ(make("D", "", "Document", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
  QwiMemo* m = memo_of("D");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(m->frameShape(), QFrame::NoFrame);
  ASSERT_EQ(get("D", "", "show"), 0);
  QWidget* form = qobject_cast<QWidget*>(object("D")->control());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_EQ(m->geometry(), form->rect());  // the text fills the window
  form->activateWindow();
  m->setFocus();

  ASSERT_EQ(set("D", "", "onChange", text("c")), 0);
  ASSERT_EQ(set("D", "", "onKeyPress", text("k")), 0);
  QTest::keyClick(m, 'x');
  QTest::keyClick(m, Qt::Key_Return);
  QTest::keyClick(m, 'y');
  EXPECT_EQ(read_text("D"), "x" + cr + "y");
  // Every row is tied to the Document itself, since the memo has no object of its own.
  const std::int32_t d = tie("D");
  std::vector<std::pair<std::int32_t, std::int32_t>> got;
  for (const auto& r : queued()) {
    EXPECT_EQ(r[0], d);
    got.emplace_back(r[1], r[5]);
  }
  // Each key press once (not again from the form), each change once.
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {30, 'x'}, {23, 0}, {30, '\r'}, {23, 0}, {30, 'y'}, {23, 0}};
  EXPECT_EQ(got, expected);
  task.system->ClearEventQueue();

  ASSERT_EQ(set("D", "", "onClick", text("c")), 0);
  ASSERT_EQ(set("D", "", "onMouseDown", text("m")), 0);
  // (20,10) is in viewport coordinates; the event reports the point mapped into the form, as y
  // then x.
  QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  const auto rows = queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], 3);
  const QPoint at = m->viewport()->mapTo(form, QPoint(20, 10));
  EXPECT_EQ((std::vector<std::int32_t>{rows[0][5], rows[0][6]}), (std::vector<std::int32_t>{at.y(), at.x()}));
  EXPECT_EQ(rows[1][1], 24);
}

TEST_F(EditTest, ADocumentsFontIsItsTextsAndItsTextGoesFirstOnDelete) {
  // Only scale is given, so the Document gets default placement.
  ASSERT_EQ(make("D", "", "Document", {text("scale"), int_scalar(5)}), 0);
  // A QPointer becomes null once the memo is destroyed, which is how the delete check below sees
  // it.
  QPointer<QwiMemo> m = memo_of("D");
  ASSERT_EQ(set("D", "", "font", nested({text("Sans"), int_scalar(22)})), 0);
  // Setting the Document's font sets the memo's font; 22 comes out as the pixel size.
  EXPECT_EQ(m->font().pixelSize(), 22);
  ASSERT_EQ(set("D", "", "color", ints({255, 0})), 0);
  EXPECT_EQ(m->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(m->palette().color(QPalette::Base), QColor(0, 0, 0));
  // limit belongs to the Edit only, so asking a Document for it fails with 12.
  EXPECT_EQ(get("D", "", "limit"), 12);  // an Edit's only
  EXPECT_EQ(get("D", "", "class"), 0);
  EXPECT_EQ(reply().text(), "Document");
  ASSERT_EQ(get("D", "", "Delete"), 0);
  // The memo is gone as soon as Delete returns, before the window itself is released later.
  EXPECT_TRUE(m.isNull());  // freed at once, before the window's deferred release
  EXPECT_EQ(object("D"), nullptr);
}

}  // namespace
}  // namespace edits_test
}  // namespace zema::wi_test
