// The Grid on real widgets: typing in the in-place editor and the onChange
// reports it leads to, selection refused by allowselection, rows and
// columns dragged with their texts and records, scrolling, and what the
// cells look like in grabs of the widget.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "components/string_grid.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace grid_test {
namespace {

class GridTest : public ClassesTest {
 protected:
  // A shown window W in pixels holding the Grid W.g, focused.
  void SetUp() override {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 300, 500})}), 0);
    ASSERT_EQ(make("W", "g", "Grid", {text("where"), ints({0, 0, 260, 480})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    QApplication::setActiveWindow(widget_of("W"));
    g()->setFocus();
    QApplication::processEvents();
  }
  MStringGrid* g() { return dynamic_cast<MStringGrid*>(widget_of("W", "g")); }
  QLineEdit* editor() { return g()->InplaceEditor(); }
  // Event id and arguments of the records queued for W.g; the queue is emptied.
  std::vector<std::vector<std::int32_t>> events() {
    const std::int32_t t = tie("W", "g");
    std::vector<std::vector<std::int32_t>> out;
    for (const auto& row : queued())
      if (row[0] == t) out.push_back({row[1], row[5], row[6], row[7], row[8]});
    return out;
  }
  std::vector<std::vector<std::int32_t>> events(int id) {
    std::vector<std::vector<std::int32_t>> out;
    for (const auto& e : events())
      if (e[0] == id) out.push_back(e);
    return out;
  }
  // The text of a cell (data coordinates) through a one-cell query.
  std::string cell_text(int row, int col) {
    EXPECT_EQ(set("W", "g", "text", ints({row, col})), 0);
    EXPECT_EQ(get("W", "", nullptr), 0);
    return reply().item(0).text();
  }
  void key(int k) { QTest::keyClick(editor() && editor()->isVisible() ? static_cast<QWidget*>(editor()) : g(), Qt::Key(k)); }
  // The onChange records queued until `count` have come (or a second has
  // passed), then for one more tick, so that a record too many shows.
  std::vector<std::vector<std::int32_t>> changes(std::size_t count) {
    std::vector<std::vector<std::int32_t>> got;
    const auto take = [&] {
      for (auto& e : events(wi_event::onChange)) got.push_back(e);
    };
    (void)QTest::qWaitFor(
        [&] {
          take();
          return got.size() >= count;
        },
        1000);
    QTest::qWait(60);
    take();
    return got;
  }
  QPoint centre(int col, int row) { return g()->CellRect(col, row).center(); }
  void drag(QPoint from, QPoint to) {
    QWidget* v = g()->viewport();
    QTest::mousePress(v, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, v->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &move);
    QTest::mouseRelease(v, Qt::LeftButton, {}, to);
  }
  QImage grab_cell(int col, int row) { return g()->viewport()->grab(g()->CellRect(col, row)).toImage(); }
};

TEST_F(GridTest, TypingInANumberCellIsReportedOnceTheEditorLeavesIt) {
  ASSERT_EQ(set("W", "g", "value", ints({1, 1, 3})), 0);
  ASSERT_EQ(set("W", "g", "format", nested({int_scalar(1), int_scalar(1), text("0.00")})), 0);
  ASSERT_EQ(set("W", "g", "onChange", text("x")), 0);
  // The editor is on 1 1 and offers the number in its %.15g form.
  key(Qt::Key_Down);
  key(Qt::Key_Up);
  ASSERT_TRUE(editor() && editor()->isVisible());
  EXPECT_EQ(editor()->text(), "3");
  QTest::keyClicks(editor(), "abc");
  QTest::qWait(150);  // three ticks on the cell: nothing is reported
  EXPECT_TRUE(events(wi_event::onChange).empty());
  EXPECT_EQ(cell_text(1, 1), "abc") << "the typed text is in the cell at once";
  key(Qt::Key_Down);
  EXPECT_EQ(changes(1), (std::vector<std::vector<std::int32_t>>{{wi_event::onChange, 1, 1, 0, 0}}));
  ASSERT_EQ(set("W", "g", "value", ints({1, 1})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().item(0).floats(), std::vector<double>{-1.7e308});
  ASSERT_EQ(set("W", "g", "valid", ints({1, 1})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().item(0).ints(), std::vector<std::int32_t>{0});
  // Back on the cell the editor shows the text as typed; 7 replaces it.
  key(Qt::Key_Up);
  EXPECT_EQ(editor()->text(), "abc");
  QTest::keyClicks(editor(), "7");
  key(Qt::Key_Down);
  EXPECT_EQ(changes(1), (std::vector<std::vector<std::int32_t>>{{wi_event::onChange, 1, 1, 1, 0}}));
  EXPECT_EQ(cell_text(1, 1), "7.00");
  key(Qt::Key_Up);
  EXPECT_EQ(editor()->text(), "7");
}

TEST_F(GridTest, TheEditorOffersNumbersInTheirFifteenDigitForm) {
  ASSERT_EQ(set("W", "g", "value", nested({int_scalar(1), int_scalar(2), float_scalar(1.0 / 3)})), 0);
  ASSERT_EQ(set("W", "g", "value", nested({int_scalar(1), int_scalar(3), float_scalar(-2.5e-7)})), 0);
  key(Qt::Key_Tab);
  EXPECT_EQ(editor()->text(), "0.333333333333333");
  key(Qt::Key_Tab);
  EXPECT_EQ(editor()->text(), "-2.5e-07");
}

TEST_F(GridTest, TypingInASecondCellReportsTheFirstFirst) {
  ASSERT_EQ(set("W", "g", "onChange", text("x")), 0);
  key(Qt::Key_Down);
  key(Qt::Key_Up);
  QTest::keyClicks(editor(), "p");
  key(Qt::Key_Right);
  // No tick has run: the first cell is still pending when the second is
  // typed in, and is reported by that keystroke, before the second.
  QTest::keyClicks(editor(), "q");
  std::vector<std::vector<std::int32_t>> got = events(wi_event::onChange);
  key(Qt::Key_Down);
  for (const auto& e : changes(got.empty() ? 2 : 1)) got.push_back(e);
  EXPECT_EQ(got, (std::vector<std::vector<std::int32_t>>{{wi_event::onChange, 1, 1, 1, 0},
                                                         {wi_event::onChange, 1, 2, 1, 0}}));
  EXPECT_EQ(cell_text(1, 1), "p");
  EXPECT_EQ(cell_text(1, 2), "q");
}

TEST_F(GridTest, ACellThatMayNotBeSelectedIsNeverMadeCurrent) {
  ASSERT_EQ(set("W", "g", "allowselection", ints({2, 2, 0})), 0);
  ASSERT_EQ(set("W", "g", "onSelChange", text("x")), 0);
  key(Qt::Key_Down);  // 2 1
  key(Qt::Key_Right);  // 2 2: refused
  EXPECT_EQ(std::make_pair(g()->Row(), g()->Col()), std::make_pair(2, 1));
  QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(2, 2));
  EXPECT_EQ(std::make_pair(g()->Row(), g()->Col()), std::make_pair(2, 1));
  QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(3, 2));
  EXPECT_EQ(std::make_pair(g()->Row(), g()->Col()), std::make_pair(2, 3));
  key(Qt::Key_Left);  // 2 2 again: refused
  EXPECT_EQ(g()->Col(), 3);
  // A click on the cells is the Grid's mouse event too, at its point.
  ASSERT_EQ(set("W", "g", "onMouseDown", text("x")), 0);
  QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(3, 2));
  const auto all = events();
  std::vector<std::vector<std::int32_t>> selections;
  int downs = 0;
  for (const auto& e : all) {
    if (e[0] == wi_event::onSelChange) selections.push_back(e);
    downs += e[0] == wi_event::onMouseDown;
  }
  EXPECT_EQ(selections, (std::vector<std::vector<std::int32_t>>{{wi_event::onSelChange, 2, 1, 0, 0},
                                                                {wi_event::onSelChange, 2, 3, 0, 0}}));
  EXPECT_EQ(downs, 1);
}

TEST_F(GridTest, DraggedRowsAndColumnsTakeTheirTextsAndRecords) {
  ASSERT_EQ(set("W", "g", "style", int_scalar(512 + 1024 + 4 + 16 + 64)), 0);
  ASSERT_EQ(set("W", "g", "onRowMoved", text("x")), 0);
  ASSERT_EQ(set("W", "g", "onColMoved", text("x")), 0);
  ASSERT_EQ(set("W", "g", "text", nested({ints({1, 2, 3}), int_scalar(1), nested({text("a"), text("b"), text("c")})})), 0);
  ASSERT_EQ(set("W", "g", "fontstyle", ints({1, 1, 1})), 0);
  drag(centre(0, 1), centre(0, 3));
  EXPECT_EQ(events(wi_event::onRowMoved), (std::vector<std::vector<std::int32_t>>{{wi_event::onRowMoved, 1, 3, 0, 0}}));
  EXPECT_EQ(cell_text(1, 1), "b");
  EXPECT_EQ(cell_text(2, 1), "c");
  EXPECT_EQ(cell_text(3, 1), "a");
  ASSERT_EQ(set("W", "g", "fontstyle", ints({3, 1})), 0);
  ASSERT_EQ(get("W", "", nullptr), 0);
  EXPECT_EQ(reply().item(0).ints(), std::vector<std::int32_t>{1}) << "the record moved with the row";
  // Column 1 onto column 2.
  drag(centre(1, 0), centre(2, 0));
  EXPECT_EQ(events(wi_event::onColMoved), (std::vector<std::vector<std::int32_t>>{{wi_event::onColMoved, 1, 2, 0, 0}}));
  EXPECT_EQ(cell_text(3, 2), "a");
  EXPECT_EQ(cell_text(3, 1), "");
  // Without the style bits nothing moves.
  ASSERT_EQ(set("W", "g", "style", int_scalar(0)), 0);
  drag(centre(0, 1), centre(0, 3));
  EXPECT_TRUE(events(wi_event::onRowMoved).empty());
  EXPECT_EQ(cell_text(1, 2), "b");
}

// With the editor always shown it covers the current cell exactly, from the
// first show on and after every way the current cell or its place changes.
TEST_F(GridTest, TheAlwaysShownEditorCoversTheCurrentCellAfterEveryMove) {
  std::vector<std::int32_t> m(16);
  for (int i = 0; i < 16; ++i) m[std::size_t(i)] = i + 1;
  ASSERT_EQ(set("W", "g", "value", nested({ints({1, 2, 3, 4}), ints({1, 2, 3, 4}), ints(m, {4, 4})})), 0);
  QApplication::processEvents();
  const auto covers_current = [&](const char* after) {
    ASSERT_TRUE(editor() && editor()->isVisible()) << after;
    EXPECT_EQ(std::make_pair(g()->EditorCol(), g()->EditorRow()), std::make_pair(g()->Col(), g()->Row())) << after;
    EXPECT_FALSE(g()->CellRect(g()->Col(), g()->Row()).isEmpty()) << after;
    EXPECT_EQ(editor()->geometry(), g()->CellRect(g()->Col(), g()->Row())) << after;
  };
  covers_current("the first show");
  QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(2, 3));
  EXPECT_EQ(std::make_pair(g()->Col(), g()->Row()), std::make_pair(2, 3));
  EXPECT_EQ(editor()->text(), "10");
  covers_current("a click");
  key(Qt::Key_Down);
  EXPECT_EQ(std::make_pair(g()->Col(), g()->Row()), std::make_pair(2, 4));
  covers_current("an arrow key");
  QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(1, 1));
  EXPECT_EQ(editor()->text(), "1");
  covers_current("a click after a key");
  ASSERT_EQ(set("W", "g", "activecell", ints({4, 3})), 0);
  EXPECT_EQ(std::make_pair(g()->Col(), g()->Row()), std::make_pair(3, 4));
  covers_current("an activecell write");
  g()->SetColWidth(1, 130);
  covers_current("a column widened");
  ASSERT_EQ(set("W", "g", "where", ints({0, 0, 200, 420})), 0);
  covers_current("the grid resized");
  ASSERT_EQ(set("W", "g", "rows", int_scalar(60)), 0);
  ASSERT_EQ(set("W", "g", "activecell", ints({8, 2})), 0);
  g()->verticalScrollBar()->setValue(g()->verticalScrollBar()->value() + 3);
  EXPECT_EQ(g()->Row(), 8);
  covers_current("a scroll");
}

// Rows or columns inserted or deleted under the editor close it: the
// always-shown editor that opens again shows the text now in the current
// cell, and a key typed next goes to that text, not the edited one.
TEST_F(GridTest, InsertingOrDeletingLinesClosesTheEditorOnItsText) {
  const char* const methods[] = {"insertrows", "deleterows", "insertcols", "deletecols"};
  std::vector<Value> letters;
  for (char c : std::string("abcdefghi")) letters.push_back(text(std::string(1, c)));
  for (const char* method : methods) {
    ASSERT_EQ(set("W", "g", "text", nested({ints({1, 2, 3}), ints({1, 2, 3}), nested_matrix(3, 3, letters)})), 0);
    ASSERT_EQ(set("W", "g", "activecell", ints({1, 1})), 0);
    ASSERT_EQ(set("W", "g", "activecell", ints({2, 2})), 0);
    ASSERT_TRUE(editor() && editor()->isVisible()) << method;
    ASSERT_EQ(editor()->text(), "e") << method;
    QTest::keyClicks(editor(), "zz");
    ASSERT_EQ(set("W", "g", method, int_scalar(1)), 0) << method;
    QApplication::processEvents();
    const std::string now = cell_text(2, 2);
    ASSERT_TRUE(editor()->isVisible()) << method;
    EXPECT_EQ(editor()->text().toStdString(), now) << method;
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), "q");
    EXPECT_EQ(cell_text(2, 2), now + "q") << method;
    ASSERT_EQ(set("W", "g", "rows", int_scalar(4)), 0);
    ASSERT_EQ(set("W", "g", "cols", int_scalar(4)), 0);
  }
}

// A program's write to the cell the editor is open on is what the editor
// then shows: the next key edits the written text, never the text typed
// before. A write to another cell leaves the editor as it was.
TEST_F(GridTest, AWriteToTheEditedCellIsWhatTheEditorThenEdits) {
  std::vector<Value> letters;
  for (char c : std::string("abcdefghi")) letters.push_back(text(std::string(1, c)));
  struct Case {
    const char* property;
    Value value;
    const char* shown;  // what the editor shows after the write
  };
  const Case cases[] = {
      {"text", text("NEW"), "NEW"},
      {"value", float_scalar(2.5), "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    ASSERT_EQ(set("W", "g", "text", nested({ints({1, 2, 3}), ints({1, 2, 3}), nested_matrix(3, 3, letters)})), 0);
    ASSERT_EQ(set("W", "g", "activecell", ints({1, 1})), 0);
    ASSERT_EQ(set("W", "g", "activecell", ints({2, 2})), 0);
    ASSERT_TRUE(editor() && editor()->isVisible());
    QTest::keyClicks(editor(), "zz");
    ASSERT_EQ(set("W", "g", c.property, nested({int_scalar(2), int_scalar(2), c.value})), 0);
    ASSERT_EQ(set("W", "g", "text", nested({int_scalar(1), int_scalar(1), text("other")})), 0);
    EXPECT_EQ(editor()->text().toStdString(), c.shown);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClicks(editor(), "q");
    EXPECT_EQ(cell_text(2, 2), std::string(c.shown) + "q");
  }
}

// The in-place editor is part of the Grid: the mouse moving over it raises
// the Grid's onMouseMove, whether the handler was set before the editor
// was made or after, and with a button held as without.
TEST_F(GridTest, MovesOverTheCellEditorRaiseTheGridsOnMouseMove) {
  struct Case {
    const char* name;
    bool hook_first;  // onMouseMove set before the grid (and its editor) exists
    Qt::MouseButtons held;
  };
  for (const Case& c : {Case{"hooked after the editor", false, Qt::NoButton},
                        Case{"hooked before the editor", true, Qt::NoButton},
                        Case{"a drag over the editor", false, Qt::LeftButton}}) {
    SCOPED_TRACE(c.name);
    std::vector<Value> pairs = {text("where"), ints({0, 0, 260, 480})};
    if (c.hook_first) {
      pairs.push_back(text("onMouseMove"));
      pairs.push_back(text("M"));
    }
    ASSERT_EQ(get("W", "g", "delete"), 0);
    ASSERT_EQ(make("W", "g", "Grid", pairs), 0);
    if (c.hook_first) {
      EXPECT_EQ(editor(), nullptr) << "the editor is made later, once editing starts";
    }
    g()->setFocus();
    QTest::mouseClick(g()->viewport(), Qt::LeftButton, {}, centre(2, 2));
    ASSERT_TRUE(editor() && editor()->isVisible());
    if (!c.hook_first) {
      ASSERT_EQ(set("W", "g", "onMouseMove", text("M")), 0);
    }
    QApplication::processEvents();
    (void)events();
    const QPoint at = editor()->rect().center();
    if (c.held == Qt::NoButton) {
      for (int step = 1; step <= 3; ++step) QTest::mouseMove(editor(), at + QPoint(2 * step, 0));
    } else {
      QTest::mousePress(editor(), Qt::LeftButton, {}, at);
      for (int step = 1; step <= 3; ++step) {
        const QPoint p = at + QPoint(2 * step, 0);
        QMouseEvent move(QEvent::MouseMove, p, editor()->mapToGlobal(p), Qt::NoButton, c.held, Qt::NoModifier);
        QApplication::sendEvent(editor(), &move);
      }
      QTest::mouseRelease(editor(), Qt::LeftButton, {}, at + QPoint(6, 0));
    }
    const auto moves = events(wi_event::onMouseMove);
    ASSERT_FALSE(moves.empty());
    // The first move's place, y then x, where the editor lies in the Grid
    // (which fills the window's client area from its corner).
    const QPoint in_grid = editor()->mapTo(g(), at + QPoint(2, 0));
    EXPECT_EQ(moves.front(), (std::vector<std::int32_t>{wi_event::onMouseMove, in_grid.y(), in_grid.x(), 0, 0}));
  }
}

TEST_F(GridTest, ScrollingRaisesOnScroll) {
  ASSERT_EQ(set("W", "g", "rows", int_scalar(200)), 0);
  ASSERT_EQ(set("W", "g", "onScroll", text("x")), 0);
  g()->verticalScrollBar()->setValue(10);
  EXPECT_EQ(events(wi_event::onScroll).size(), 1u);
  ASSERT_EQ(get("W", "g", "firstvisible"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{11, 1}));
  for (int i = 0; i < 30; ++i) key(Qt::Key_Down);
  EXPECT_FALSE(events(wi_event::onScroll).empty());
}

// The rows of `img` holding a pixel darker than mid-grey, as runs of
// consecutive rows: the text lines drawn in a cell.
std::vector<std::pair<int, int>> dark_bands(const QImage& img) {
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < img.height(); ++y) {
    bool dark = false;
    for (int x = 2; x < img.width() - 2 && !dark; ++x) dark = qGray(img.pixel(x, y)) < 100;
    if (!dark) continue;
    if (!bands.empty() && bands.back().second == y - 1) bands.back().second = y;
    else bands.push_back({y, y});
  }
  return bands;
}

TEST_F(GridTest, ACellOfThreeLinesIsDrawnAsThreeAndCentredWithTextAlign36) {
  ASSERT_EQ(set("W", "g", "rowsize", nested({int_scalar(2), int_scalar(90)})), 0);
  std::string three = "Ab\rCd\rEf";
  ASSERT_EQ(set("W", "g", "text", nested({int_scalar(2), int_scalar(2), text(three)})), 0);
  QApplication::processEvents();
  const auto top = dark_bands(grab_cell(2, 2));
  ASSERT_EQ(top.size(), 3u);
  EXPECT_LT(top.front().first, 10) << "at the top without an alignment";
  ASSERT_EQ(set("W", "g", "textalign", ints({2, 2, 36})), 0);
  QApplication::processEvents();
  const QImage img = grab_cell(2, 2);
  const auto centred = dark_bands(img);
  ASSERT_EQ(centred.size(), 3u);
  const int above = centred.front().first, below = img.height() - 1 - centred.back().second;
  EXPECT_LE(std::abs(above - below), 6) << above << " above, " << below << " below";
}

// Several lines are placed by the vertical bits (32 centres, else 16 puts
// them at the bottom); one line only by an exact code of 8, 16 or 32.
TEST_F(GridTest, SeveralLinesFollowTheVerticalBitsOneLineTheExactCode) {
  enum Place { Top, Middle, Bottom };
  struct Case {
    const char* text;
    int align;
    Place place;
  };
  const Case cases[] = {{"Ab\rCd", 57, Middle}, {"Ab\rCd", 49, Middle}, {"Ab\rCd", 25, Bottom}, {"Ab\rCd", 17, Bottom},
                        {"Ab\rCd", 9, Top},     {"Ab\rCd", 1, Top},     {"Ab", 57, Top},         {"Ab", 25, Top},
                        {"Ab", 33, Middle},      {"Ab", 17, Bottom}};
  ASSERT_EQ(set("W", "g", "rowsize", nested({int_scalar(2), int_scalar(90)})), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(set("W", "g", "text", nested({int_scalar(2), int_scalar(2), text(c.text)})), 0);
    ASSERT_EQ(set("W", "g", "textalign", ints({2, 2, c.align})), 0);
    QApplication::processEvents();
    const QImage img = grab_cell(2, 2);
    const auto bands = dark_bands(img);
    ASSERT_FALSE(bands.empty()) << c.align;
    const int above = bands.front().first, below = img.height() - 1 - bands.back().second;
    const Place got = std::abs(above - below) <= 6 ? Middle : above < below ? Top : Bottom;
    EXPECT_EQ(got, c.place) << c.align << " with " << bands.size() << " bands: " << above << " above, " << below
                            << " below";
  }
}

TEST_F(GridTest, SelectionHighlightHeaderColourAndGridLinesShow) {
  ASSERT_EQ(set("W", "g", "colorback", ints({1, 2, 0x0000FF})), 0);  // red
  ASSERT_EQ(set("W", "g", "colorback", ints({2, 2, 0x0000FF})), 0);
  ASSERT_EQ(set("W", "g", "style", int_scalar(1 + 16 + 64)), 0);
  ASSERT_EQ(set("W", "g", "selection", ints({1, 1, 1, 2})), 0);  // 1 1 and 1 2 selected
  QApplication::processEvents();
  const QColor highlight = g()->palette().color(QPalette::Highlight);
  const QImage selected = grab_cell(2, 1), plain = grab_cell(2, 2);
  EXPECT_EQ(selected.pixelColor(3, 3).rgb(), highlight.rgb()) << "a selected cell keeps the highlight";
  EXPECT_EQ(plain.pixelColor(3, 3).rgb(), QColor(255, 0, 0).rgb());
  ASSERT_EQ(set("W", "g", "colorhead", ints({0, 128, 0})), 0);
  QApplication::processEvents();
  EXPECT_EQ(grab_cell(2, 0).pixelColor(3, 3).rgb(), QColor(0, 128, 0).rgb());
  EXPECT_EQ(grab_cell(0, 2).pixelColor(3, 3).rgb(), QColor(0, 128, 0).rgb());
  // The line right of cell 2 3 and its absence.
  const QRect r = g()->CellRect(3, 3);
  const QImage lines = g()->viewport()->grab(QRect(r.right() + 1, r.top(), 1, r.height())).toImage();
  EXPECT_NE(lines.pixelColor(0, 5).rgb(), g()->GridColour().rgb());
  ASSERT_EQ(set("W", "g", "gridlines", int_scalar(0)), 0);
  QApplication::processEvents();
  const QRect r0 = g()->CellRect(3, 3);
  const QImage none = g()->viewport()->grab(QRect(r0.right() + 1, r0.top(), 1, r0.height())).toImage();
  EXPECT_EQ(none.pixelColor(0, 5).rgb(), g()->GridColour().rgb()) << "the next cell begins where the line was";
}

// What lies beside and below the cells is painted in the grid's own
// colour, whatever colour the window around it has.
TEST_F(GridTest, TheAreaBesideAndBelowTheCellsTakesTheGridColour) {
  ASSERT_EQ(set("W", "", "color", ints({0, 0xFF0000})), 0);  // blue window
  ASSERT_EQ(set("W", "g", "rows", int_scalar(2)), 0);
  ASSERT_EQ(set("W", "g", "cols", int_scalar(2)), 0);
  const QRgb yellow = QColor(255, 255, 0).rgb(), cyan = QColor(0, 255, 255).rgb();
  for (const auto& [colour, want] : {std::pair{0x00FFFF, yellow}, std::pair{0xFFFF00, cyan}}) {
    ASSERT_EQ(set("W", "g", "color", ints({0, colour})), 0);
    QApplication::processEvents();
    const QRect last = g()->CellRect(2, 2);
    const QImage view = g()->viewport()->grab().toImage();
    ASSERT_LT(last.right() + 8, view.width());
    ASSERT_LT(last.bottom() + 8, view.height());
    EXPECT_EQ(view.pixelColor(last.right() + 6, last.center().y()).rgb(), want) << "beside the cells";
    EXPECT_EQ(view.pixelColor(last.center().x(), last.bottom() + 6).rgb(), want) << "below the cells";
    EXPECT_EQ(view.pixelColor(view.width() - 2, view.height() - 2).rgb(), want) << "the far corner";
  }
}

// A program's activecell, col or row sets the cell it names, the column
// too under whole-row selection (style 2), reads back as written, and the
// always-shown editor opens on that cell.
TEST_F(GridTest, AProgramSetsTheColumnWithAndWithoutWholeRowSelection) {
  std::vector<std::int32_t> m(16);
  for (int i = 0; i < 16; ++i) m[std::size_t(i)] = i + 1;
  ASSERT_EQ(set("W", "g", "value", nested({ints({1, 2, 3, 4}), ints({1, 2, 3, 4}), ints(m, {4, 4})})), 0);
  struct Case {
    const char* property;
    std::vector<std::int32_t> value;
    int row, col;
    const char* text;
  };
  const Case cases[] = {
      {"activecell", {2, 2}, 2, 2, "6"},
      {"col", {4}, 2, 4, "8"},
      {"row", {3}, 3, 4, "12"},
      {"activecell", {1, 1}, 1, 1, "1"},
      {"col", {3}, 1, 3, "3"},
  };
  for (const int style : {0, 2}) {
    // Each style starts from cell (4, 3), made current before the style is set.
    ASSERT_EQ(set("W", "g", "style", int_scalar(0)), 0);
    ASSERT_EQ(set("W", "g", "activecell", ints({4, 3})), 0);
    ASSERT_EQ(set("W", "g", "style", int_scalar(style)), 0);
    QApplication::processEvents();
    for (const Case& c : cases) {
      const std::string what = "style " + std::to_string(style) + ", " + c.property + " " + std::to_string(c.value.back());
      ASSERT_EQ(set("W", "g", c.property, c.value.size() == 1 ? int_scalar(c.value[0]) : ints(c.value)), 0) << what;
      QApplication::processEvents();
      ASSERT_EQ(get("W", "g", "activecell"), 0);
      EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{c.row, c.col})) << what;
      ASSERT_EQ(get("W", "g", "col"), 0);
      EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{c.col}) << what;
      const QRect picked = style == 2 ? QRect(QPoint(1, c.row), QPoint(4, c.row)) : QRect(QPoint(c.col, c.row), QPoint(c.col, c.row));
      EXPECT_EQ(g()->Selection(), picked) << what << ": the whole row under style 2, else the cell";
      ASSERT_TRUE(editor() && editor()->isVisible()) << what;
      EXPECT_EQ(std::make_pair(g()->EditorRow(), g()->EditorCol()), std::make_pair(c.row, c.col)) << what;
      EXPECT_EQ(editor()->text().toStdString(), c.text) << what;
    }
  }
}

}  // namespace
}  // namespace grid_test
}  // namespace zema::wi_test
