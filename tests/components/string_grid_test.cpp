// The string grid on real key and mouse events: the current cell and its
// refusals, range and row selection, the in-place editor's notifications,
// sizing and moving by mouse, scrolling, painting only what is in view, and
// grids that are empty, all headers, or of zero-sized cells.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/string_grid.h"

namespace zema {
namespace string_grid_test {
namespace {

// A shown grid of `rows` × `cols` (one fixed row and column) with each
// cell's drawing counted and the owner's notifications recorded.
struct Shown {
  Shown(int rows = 6, int cols = 5) {
    g.SetRowCount(rows);
    g.SetColCount(cols);
    g.resize(400, 200);
    g.draw_cell = [this](QPainter&, int c, int r, const QRect&, MStringGrid::CellState s) {
      ++draws;
      drawn.insert({c, r});
      if (s.selected) selected.insert({c, r});
    };
    g.get_edit_text = [](int c, int r) { return QString("c%1r%2").arg(c).arg(r); };
    g.editor_text_changed = [this](int c, int r, const QString& t) { edits.push_back({c, r, t.toStdString()}); };
    g.may_select_cell = [this](int c, int r) { return refused.count({c, r}) == 0; };
    g.top_left_changed = [this] { ++scrolls; };
    g.row_moved = [this](int f, int t) { moves.push_back({f, t}); };
    g.col_moved = [this](int f, int t) { col_moves.push_back({f, t}); };
    g.show();
    QApplication::setActiveWindow(&g);
    g.setFocus();
    QApplication::processEvents();
  }
  void Paint() {
    draws = 0;
    drawn.clear();
    selected.clear();
    g.viewport()->repaint();
  }
  QPoint Centre(int c, int r) const { return g.CellRect(c, r).center(); }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* to = g.InplaceEditor() && g.InplaceEditor()->isVisible() ? static_cast<QWidget*>(g.InplaceEditor()) : &g;
    QTest::keyClick(to, Qt::Key(key), m);
  }
  struct Edit {
    int col, row;
    std::string text;
  };
  MStringGrid g;
  int draws = 0, scrolls = 0;
  std::set<std::pair<int, int>> drawn, selected, refused;
  std::vector<Edit> edits;
  std::vector<std::pair<int, int>> moves, col_moves;
};

TEST(StringGrid, KeysAndClicksMoveTheCurrentCellExceptOntoRefusedOrHeaderCells) {
  Shown w;
  EXPECT_EQ(std::make_pair(w.g.Col(), w.g.Row()), std::make_pair(1, 1));
  w.Key(Qt::Key_Right);
  w.Key(Qt::Key_Down);
  EXPECT_EQ(std::make_pair(w.g.Col(), w.g.Row()), std::make_pair(2, 2));
  w.refused.insert({3, 2});
  w.Key(Qt::Key_Right);
  EXPECT_EQ(w.g.Col(), 2) << "a refused cell stays where it was";
  QTest::mouseClick(w.g.viewport(), Qt::LeftButton, {}, w.Centre(3, 2));
  EXPECT_EQ(w.g.Col(), 2);
  QTest::mouseClick(w.g.viewport(), Qt::LeftButton, {}, w.Centre(4, 3));
  EXPECT_EQ(std::make_pair(w.g.Col(), w.g.Row()), std::make_pair(4, 3));
  // Header cells never become current; the edges stop the arrows.
  QTest::mouseClick(w.g.viewport(), Qt::LeftButton, {}, w.Centre(0, 3));
  EXPECT_EQ(w.g.Col(), 4);
  w.Key(Qt::Key_Right);
  EXPECT_EQ(w.g.Col(), 4);
  w.Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(std::make_pair(w.g.Col(), w.g.Row()), std::make_pair(1, 1));
  w.Key(Qt::Key_Up);
  EXPECT_EQ(w.g.Row(), 1);
  // Tab runs along the row and on to the next.
  w.g.SetOption(MStringGrid::Tabs, true);
  for (int i = 0; i < 4; ++i) w.Key(Qt::Key_Tab);
  EXPECT_EQ(std::make_pair(w.g.Col(), w.g.Row()), std::make_pair(1, 2));
}

TEST(StringGrid, RangeAndRowSelectionAndABlockKeptToTheGrid) {
  Shown w;
  w.g.SetOption(MStringGrid::RangeSelect, false);
  w.Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(1, 2), QPoint(1, 2))) << "without range selection Shift only moves";
  w.g.SetOption(MStringGrid::RangeSelect, true);
  w.Key(Qt::Key_Right, Qt::ShiftModifier);
  w.Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(1, 2), QPoint(2, 3)));
  w.Paint();
  EXPECT_EQ(w.selected, (std::set<std::pair<int, int>>{{1, 2}, {2, 2}, {1, 3}}))
      << "the current cell has the focus frame, not the highlight";
  // A drag selects the block it covers.
  QTest::mousePress(w.g.viewport(), Qt::LeftButton, {}, w.Centre(1, 1));
  QMouseEvent move(QEvent::MouseMove, w.Centre(3, 4), w.g.viewport()->mapToGlobal(w.Centre(3, 4)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.g.viewport(), &move);
  QTest::mouseRelease(w.g.viewport(), Qt::LeftButton, {}, w.Centre(3, 4));
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(1, 1), QPoint(3, 4)));
  // A program's block past the grid ends at the last row and column.
  w.g.SetSelection(2, 3, 1000000, 2147483647);
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(2, 3), QPoint(4, 5)));
  w.g.SetSelection(-5, -5, 1, 1);
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(1, 1), QPoint(1, 1)));
  w.g.SetOption(MStringGrid::RowSelect, true);
  EXPECT_EQ(w.g.Selection(), QRect(QPoint(1, 1), QPoint(4, 1)));
}

TEST(StringGrid, TheEditorOpensWithTheOwnersTextAndReportsEveryKeystroke) {
  Shown w;
  w.g.SetOption(MStringGrid::Editing, true);
  w.Key(Qt::Key_Right);
  QTest::keyClicks(&w.g, "ab");  // typing on the grid opens the editor and goes in
  ASSERT_TRUE(w.g.InplaceEditor() && w.g.InplaceEditor()->isVisible());
  EXPECT_EQ(w.g.InplaceEditor()->text(), "ab") << "the opening text was selected and typed over";
  ASSERT_EQ(w.edits.size(), 2u);
  EXPECT_EQ(w.edits[0].text, "a");
  EXPECT_EQ(w.edits[1].text, "ab");
  EXPECT_EQ(std::make_pair(w.edits[1].col, w.edits[1].row), std::make_pair(2, 1));
  // Down leaves the cell: the editor closes; F2 opens it on the new one.
  w.Key(Qt::Key_Down);
  EXPECT_FALSE(w.g.InplaceEditor()->isVisible());
  EXPECT_EQ(w.g.Row(), 2);
  w.Key(Qt::Key_F2);
  EXPECT_EQ(w.g.InplaceEditor()->text(), "c2r2");
  EXPECT_EQ(w.g.InplaceEditor()->selectedText(), "c2r2");
  // With the editor always shown it follows the current cell.
  w.g.SetOption(MStringGrid::AlwaysShowEditor, true);
  w.Key(Qt::Key_Down);
  ASSERT_TRUE(w.g.InplaceEditor()->isVisible());
  EXPECT_EQ(std::make_pair(w.g.EditorCol(), w.g.EditorRow()), std::make_pair(2, 3));
  EXPECT_EQ(w.g.InplaceEditor()->geometry(), w.g.CellRect(2, 3));
  // Left at the text's start leaves the cell; inside the text it moves the caret.
  w.Key(Qt::Key_End);
  w.Key(Qt::Key_Left);
  EXPECT_EQ(w.g.Col(), 2);
  w.Key(Qt::Key_Home);
  w.Key(Qt::Key_Left);
  EXPECT_EQ(w.g.Col(), 1);
  // Without editing nothing opens.
  w.g.SetOption(MStringGrid::Editing, false);
  EXPECT_FALSE(w.g.InplaceEditor()->isVisible());
  const std::size_t before = w.edits.size();
  QTest::keyClicks(&w.g, "zz");
  EXPECT_FALSE(w.g.InplaceEditor()->isVisible());
  EXPECT_EQ(w.edits.size(), before);
}

// Focus that goes to another widget of the window by a click ends the
// editing as leaving the cell does: the editor hides, its text
// reported already. A menu popping up, or another window taking the keys
// for a while, leaves the editor open.
TEST(StringGrid, TheEditorClosesWhenTheFocusGoesElsewhereInTheWindow) {
  enum class Away { Click, Popup, OtherWindow };
  const struct {
    Away away;
    bool closes;
  } cases[] = {{Away::Click, true}, {Away::Popup, false}, {Away::OtherWindow, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.away));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* g = new MStringGrid(&window);
    g->SetRowCount(4);
    g->SetColCount(4);
    g->SetOption(MStringGrid::Editing, true);
    std::vector<std::string> edits;
    g->editor_text_changed = [&](int, int, const QString& t) { edits.push_back(t.toStdString()); };
    auto* other = new QLineEdit(&window);
    column->addWidget(g);
    column->addWidget(other);
    window.resize(300, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    g->setFocus();
    QTest::keyClicks(g, "ab");
    QLineEdit* editor = g->InplaceEditor();
    ASSERT_TRUE(editor && editor->isVisible() && editor->hasFocus());
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    QWidget second;
    switch (c.away) {
      case Away::Click: QTest::mouseClick(other, Qt::LeftButton); break;
      case Away::Popup:
        menu.popup(window.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        break;
      case Away::OtherWindow:
        second.show();
        QApplication::setActiveWindow(&second);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&second));
        break;
    }
    QApplication::processEvents();
    EXPECT_EQ(!editor->isVisible(), c.closes);
    EXPECT_EQ(g->EditorMode(), !c.closes);
    if (c.closes) {
      EXPECT_TRUE(other->hasFocus());
    }
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back(), "ab");
    menu.close();
  }
}

TEST(StringGrid, ColumnsAndRowsAreSizedAndMovedByMouse) {
  Shown w;
  w.g.SetOption(MStringGrid::ColSizing, true);
  // The border right of column 2 in the header row, dragged 30 pixels right.
  const QRect c2 = w.g.CellRect(2, 0);
  const QPoint border(c2.right() + 1, c2.center().y());
  QTest::mousePress(w.g.viewport(), Qt::LeftButton, {}, border);
  QMouseEvent move(QEvent::MouseMove, border + QPoint(30, 0), w.g.viewport()->mapToGlobal(border + QPoint(30, 0)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.g.viewport(), &move);
  QTest::mouseRelease(w.g.viewport(), Qt::LeftButton, {}, border + QPoint(30, 0));
  EXPECT_EQ(w.g.ColWidth(2), 64 + 30);
  EXPECT_EQ(w.g.ColWidth(3), 64);
  // Row 1 dragged by its header cell onto row 3: the owner hears 1 → 3 and
  // the row's height goes with it.
  w.g.SetRowHeight(1, 40);
  w.g.SetOption(MStringGrid::RowMoving, true);
  const QPoint from = w.Centre(0, 1), to = w.Centre(0, 3);
  QTest::mousePress(w.g.viewport(), Qt::LeftButton, {}, from);
  QMouseEvent drag(QEvent::MouseMove, to, w.g.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.g.viewport(), &drag);
  QTest::mouseRelease(w.g.viewport(), Qt::LeftButton, {}, to);
  ASSERT_EQ(w.moves.size(), 1u);
  EXPECT_EQ(w.moves[0], std::make_pair(1, 3));
  EXPECT_EQ(w.g.RowHeight(3), 40);
  EXPECT_EQ(w.g.RowHeight(1), 24);
  // Without the option a header drag moves nothing.
  w.g.SetOption(MStringGrid::ColMoving, false);
  QTest::mousePress(w.g.viewport(), Qt::LeftButton, {}, w.Centre(1, 0));
  QTest::mouseRelease(w.g.viewport(), Qt::LeftButton, {}, w.Centre(3, 0));
  EXPECT_TRUE(w.col_moves.empty());
}

TEST(StringGrid, MovingBeyondTheViewScrollsAndTellsTheOwner) {
  Shown w(100, 40);
  EXPECT_EQ(w.g.TopRow(), 1);
  for (int i = 0; i < 20; ++i) w.Key(Qt::Key_Down);
  EXPECT_EQ(w.g.Row(), 21);
  EXPECT_GT(w.g.TopRow(), 1);
  EXPECT_GT(w.scrolls, 0);
  EXPECT_FALSE(w.g.CellRect(1, 21).isEmpty()) << "the current cell is in view";
  EXPECT_EQ(w.g.verticalScrollBar()->value(), w.g.TopRow() - 1);
  // The bar scrolls the cells; thumb tracking follows the option.
  const int scrolls = w.scrolls;
  w.g.verticalScrollBar()->setValue(50);
  EXPECT_EQ(w.g.TopRow(), 51);
  EXPECT_EQ(w.scrolls, scrolls + 1);
  EXPECT_FALSE(w.g.verticalScrollBar()->hasTracking());
  w.g.SetOption(MStringGrid::ThumbTracking, true);
  EXPECT_TRUE(w.g.verticalScrollBar()->hasTracking());
  // The last rows fill the view: no scrolling past them.
  w.g.SetTopRow(1000);
  EXPECT_LT(w.g.TopRow(), 100);
  EXPECT_FALSE(w.g.CellRect(1, 99).isEmpty());
  w.g.SetLeftCol(3);
  int c, r;
  ASSERT_TRUE(w.g.MouseToCell(w.g.CellRect(3, w.g.TopRow()).center(), &c, &r));
  EXPECT_EQ(std::make_pair(c, r), std::make_pair(3, w.g.TopRow()));
}

TEST(StringGrid, OnlyTheCellsInViewArePainted) {
  Shown small(1000, 5), large(1000000, 5);
  small.Paint();
  large.Paint();
  EXPECT_GT(small.draws, 0);
  EXPECT_EQ(small.draws, large.draws);
  // Scrolled to the end: the header row and the last rows, nothing between.
  large.g.SetTopRow(2000000);
  large.Paint();
  EXPECT_GT(large.g.TopRow(), 999990);
  for (const auto& [c, r] : large.drawn) EXPECT_TRUE(r == 0 || r >= large.g.TopRow()) << r;
  EXPECT_TRUE(large.drawn.count({1, 999999}));
  EXPECT_LE(large.draws, small.draws);
}

TEST(StringGrid, EmptyGridsHeaderOnlyGridsAndZeroSizesHoldTogether) {
  struct Case {
    const char* what;
    int rows, cols, fixed_rows, fixed_cols, row_height, col_width;
  };
  const Case cases[] = {
      {"no cells", 0, 0, 0, 0, 24, 64},      {"no rows", 0, 5, 0, 1, 24, 64},
      {"only headers", 3, 3, 3, 3, 24, 64},  {"header rows only", 2, 4, 2, 1, 24, 64},
      {"zero heights", 50, 5, 1, 1, 0, 64},  {"zero widths", 5, 50, 1, 1, 24, 0},
      {"one cell", 1, 1, 0, 0, 24, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shown w(c.rows, c.cols);
    w.g.SetFixedRows(c.fixed_rows);
    w.g.SetFixedCols(c.fixed_cols);
    w.g.SetDefaultRowHeight(c.row_height);
    w.g.SetDefaultColWidth(c.col_width);
    w.g.SetOption(MStringGrid::Editing, true);
    w.g.SetOption(MStringGrid::RangeSelect, true);
    w.Paint();
    for (const auto& [col, row] : w.drawn) {
      EXPECT_LT(col, c.cols);
      EXPECT_LT(row, c.rows);
    }
    for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_PageDown, Qt::Key_F2, Qt::Key_A})
      w.Key(key, Qt::ShiftModifier);
    for (QPoint p : {QPoint(5, 5), QPoint(100, 100), QPoint(399, 199)}) {
      QTest::mouseClick(w.g.viewport(), Qt::LeftButton, {}, p);
      int col, row;
      if (w.g.MouseToCell(p, &col, &row)) {
        EXPECT_LT(col, c.cols);
        EXPECT_LT(row, c.rows);
      }
    }
    w.g.SetSelection(0, 0, 100, 100);
    w.g.SetTopRow(100);
    w.g.SetLeftCol(100);
    const bool data = c.rows > c.fixed_rows && c.cols > c.fixed_cols;
    if (!data) {
      EXPECT_FALSE(w.g.InplaceEditor() && w.g.InplaceEditor()->isVisible()) << "no data cell to edit";
    }
    if (data) {
      EXPECT_LT(w.g.Row(), c.rows);
      EXPECT_LT(w.g.Col(), c.cols);
    }
    if (!data) {
      EXPECT_TRUE(w.edits.empty());
    }
    w.Paint();
  }
}

TEST(StringGrid, AxisSizesFollowInsertsRemovesAndMoves) {
  GridAxis a;
  a.set_default_size(10);
  a.set_count(5);
  EXPECT_EQ(a.extent(), 50);
  a.set_size(1, 30);
  a.insert(1, 2);  // two default cells before cell 1
  EXPECT_EQ(a.count(), 7);
  EXPECT_EQ(a.size(3), 30);
  EXPECT_EQ(a.start(4), 10 + 10 + 10 + 30);
  a.move(3, 0);
  EXPECT_EQ(a.size(0), 30);
  EXPECT_EQ(a.start(1), 30);
  a.remove(0, 2);
  EXPECT_EQ(a.count(), 5);
  EXPECT_EQ(a.extent(), 50);
  a.remove(3, 100);  // kept to the count
  EXPECT_EQ(a.count(), 3);
  a.set_size(10, 5);  // out of range: nothing
  a.set_size(0, 40);
  a.insert_at({0, 2, 2, 3});  // before 0, two before 2, one at the end
  EXPECT_EQ(a.count(), 7);
  EXPECT_EQ(a.size(1), 40);
  EXPECT_EQ(a.start(7), 40 + 10 * 6);
  a.remove(3, 4);
  a.set_default_size(7);
  EXPECT_EQ(a.extent(), 21) << "a new default applies to every cell";
  a.set_count(0);
  EXPECT_EQ(a.extent(), 0);
}

}  // namespace
}  // namespace string_grid_test
}  // namespace zema
