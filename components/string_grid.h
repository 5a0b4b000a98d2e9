// MStringGrid: a grid of cells in rows and columns, any number of them
// fixed (header rows at the top, header columns at the left, staying in
// place while the rest scrolls). The grid keeps no cell texts: its owner
// draws each cell through a callback from its own data, and hears of the
// in-place editor's text on every keystroke. It paints only the cells in
// view, so a grid of a million rows costs what one of a screenful does.
//
// It keeps: the row and column counts and fixed counts, a default size and
// (once any is set) one size per row and column, the current cell, the
// selected block, the top-left scrolled cell, the options, grid-line width,
// header and grid colours, and the in-place editor (a QLineEdit on the
// viewport). Rows and columns are numbered from 0, fixed ones first.
//
// GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QLineEdit;
class QPainter;

namespace zema {

// The sizes of one axis (the rows or the columns): a count, a default size
// and, once any one is set, a size for each. Positions are pixels from the
// axis's start, fixed cells included. Reads and writes only itself.
class GridAxis {
 public:
  int count() const { return count_; }
  int default_size() const { return default_; }
  // Changes the count; new rows (columns) take the default size.
  void set_count(int n);
  // Sets the default size, and every cell's size to it.
  void set_default_size(int pixels);
  int size(int i) const { return sizes_.empty() ? default_ : sizes_[std::size_t(i)]; }
  void set_size(int i, int pixels);
  // Pixels from the axis start to the start of cell i (0 ≤ i ≤ count).
  std::int64_t start(int i) const;
  // The sum of all sizes.
  std::int64_t extent() const { return start(count_); }
  // Moves the size of cell `from` to place `to`, the cells between shifting
  // by one.
  void move(int from, int to);
  // Inserts `n` cells of the default size before cell i; removes cells
  // [i, i + n).
  void insert(int i, int n);
  // Inserts one default cell before each of `places` (ascending, each
  // 0 … count, numbered as before the call; equal places insert
  // consecutive cells), in one pass.
  void insert_at(const std::vector<int>& places);
  void remove(int i, int n);

 private:
  void ensure_sizes();
  void rebuild_starts() const;
  int count_ = 0;
  int default_ = 24;
  std::vector<int> sizes_;                       // empty: every cell the default size
  mutable std::vector<std::int64_t> starts_;     // prefix sums of sizes_, rebuilt on demand
  mutable bool starts_stale_ = true;
};

class MStringGrid : public QAbstractScrollArea {
 public:
  // Option bits.
  enum Option : std::uint32_t {
    FixedVertLine = 1u << 0,
    FixedHorzLine = 1u << 1,
    VertLine = 1u << 2,
    HorzLine = 1u << 3,
    RangeSelect = 1u << 4,
    DrawFocusSelected = 1u << 5,
    RowSizing = 1u << 6,
    ColSizing = 1u << 7,
    RowMoving = 1u << 8,
    ColMoving = 1u << 9,
    Editing = 1u << 10,
    Tabs = 1u << 11,
    RowSelect = 1u << 12,
    AlwaysShowEditor = 1u << 13,
    ThumbTracking = 1u << 14,
  };
  // Scroll bars shown when needed: none, vertical, horizontal, both.
  enum class ScrollBars { None, Vertical, Horizontal, Both };

  // What a drawn cell is.
  struct CellState {
    bool fixed = false;     // a header cell
    bool selected = false;  // inside the selected block (or the current cell drawn selected)
    bool focused = false;   // the current cell
  };

  // 5 × 5 cells, one fixed row and column, 64 × 24 pixels each, grid lines
  // of 1 pixel, options: the four line options and range selection.
  explicit MStringGrid(QWidget* parent = nullptr);
  ~MStringGrid() override;

  // ---- the owner's callbacks (each may be empty) ----
  // Draws the contents of a cell: the grid has filled the background (the
  // header colour, the grid colour, or the selection highlight with the
  // highlighted-text pen) and clips to `rect`; it draws the grid lines after.
  std::function<void(QPainter& painter, int col, int row, const QRect& rect, CellState state)> draw_cell;
  // The text the in-place editor starts with on a cell (empty when unset).
  std::function<QString(int col, int row)> get_edit_text;
  // The editor's text changed (every keystroke), for the cell it edits.
  std::function<void(int col, int row, const QString& text)> editor_text_changed;
  // The in-place editor was made (once, when editing first starts).
  std::function<void(QLineEdit* editor)> editor_made;
  // Whether a cell may become current; refused cells stay where they were.
  std::function<bool(int col, int row)> may_select_cell;
  // The top-left scrolled cell changed.
  std::function<void()> top_left_changed;
  // The user dragged a row (column) from one place to another; the grid
  // has moved its sizes, the owner moves its data.
  std::function<void(int from, int to)> row_moved;
  std::function<void(int from, int to)> col_moved;

  // ---- counts ----
  int RowCount() const { return rows_.count(); }
  int ColCount() const { return cols_.count(); }
  int FixedRows() const { return fixed_rows_; }
  int FixedCols() const { return fixed_cols_; }
  // Counts of 0 or more; a fixed count beyond a new total is lowered to it.
  // The current cell and selection are kept inside the grid.
  void SetRowCount(int n);
  void SetColCount(int n);
  // 0 … count; other values are clipped to that range.
  void SetFixedRows(int n);
  void SetFixedCols(int n);
  // Inserts n empty rows before row i, 0 ≤ i ≤ count; removes rows
  // (columns) [i, i + n). Sizes move with their rows; the owner moves data.
  void InsertRows(int i, int n);
  void RemoveRows(int i, int n);
  void RemoveCols(int i, int n);
  // One new row (column) before each of `places`, ascending and numbered as
  // before the call (equal places insert consecutive rows), in one pass.
  void InsertRowsAt(const std::vector<int>& places);
  void InsertColsAt(const std::vector<int>& places);
  // Moves a row (column) as a drag by the user does, calling the owner's
  // callback.
  void MoveRow(int from, int to);
  void MoveCol(int from, int to);

  // ---- sizes (pixels) ----
  int DefaultColWidth() const { return cols_.default_size(); }
  int DefaultRowHeight() const { return rows_.default_size(); }
  void SetDefaultColWidth(int w);
  void SetDefaultRowHeight(int h);
  int ColWidth(int c) const { return cols_.size(c); }
  int RowHeight(int r) const { return rows_.size(r); }
  void SetColWidth(int c, int w);
  void SetRowHeight(int r, int h);
  int GridLineWidth() const { return line_width_; }
  void SetGridLineWidth(int w);
  // The extent of all cells with their lines.
  std::int64_t GridWidth() const;
  std::int64_t GridHeight() const;

  // ---- options and looks ----
  std::uint32_t Options() const { return options_; }
  bool HasOption(Option o) const { return (options_ & o) != 0; }
  void SetOption(Option o, bool on);
  ScrollBars scroll_bars() const { return scroll_bars_; }
  void SetScrollBars(ScrollBars s);
  QColor FixedColour() const { return fixed_colour_; }
  void SetFixedColour(const QColor& c);
  QColor GridColour() const { return grid_colour_; }
  void SetGridColour(const QColor& c);
  QColor FontColour() const { return font_colour_; }
  void SetFontColour(const QColor& c);

  // ---- current cell, selection, scrolling ----
  int Row() const { return row_; }
  int Col() const { return col_; }
  // Makes (col, row) current when it is a data cell (asks may_select_cell)
  // and scrolls it into view; the selection collapses onto it. False when
  // refused or out of range.
  bool SetCurrent(int col, int row);
  // The selected block: left, top, right, bottom (inclusive).
  QRect Selection() const;
  // Sets the block, kept to the grid's data cells; the current cell becomes
  // its top-left corner without asking. An empty grid keeps no block.
  void SetSelection(int left, int top, int right, int bottom);
  int TopRow() const { return top_row_; }
  int LeftCol() const { return left_col_; }
  // The first data row (column) in view; kept within what can scroll.
  void SetTopRow(int r);
  void SetLeftCol(int c);
  // Data rows (columns) wholly in view from the top-left one.
  int VisibleRowCount() const;
  int VisibleColCount() const;
  // The viewport rectangle of a cell (an empty one when it is out of view).
  QRect CellRect(int col, int row) const;
  // The cell under a viewport point: false outside the cells, with
  // `*col`, `*row` −1 for the axis that misses.
  bool MouseToCell(QPoint p, int* col, int* row) const;
  // Repaints one cell (or every cell).
  void InvalidateCell(int col, int row);
  void InvalidateGrid();

  // ---- the in-place editor ----
  // Opens the editor on the current cell (when it is a data cell and
  // Editing is on) with the owner's text, all of it selected.
  void ShowEditor();
  // Hides the editor; its last text has been reported already.
  void HideEditor();
  // The open editor takes its cell's text again (after the program wrote
  // the cell), all of it selected; nothing when no editor is open.
  void ReloadEditor();
  bool EditorMode() const;
  void SetEditorMode(bool on);
  // The editor (null until first shown), and where it is open.
  QLineEdit* InplaceEditor() const { return editor_; }
  int EditorCol() const { return edit_col_; }
  int EditorRow() const { return edit_row_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // Pixel position in the viewport of the start of row r / column c (fixed
  // cells at their place, scrolled cells after the fixed ones).
  // The grid or its editor lost the focus for `reason`: the editor hides
  // when the focus went to another widget (its text was reported already).
  void FocusLeft(Qt::FocusReason reason);
  std::int64_t RowY(int r) const;
  std::int64_t ColX(int c) const;
  std::int64_t FixedHeight() const;
  std::int64_t FixedWidth() const;
  // The largest top row (left column) that still fills the view.
  int MaxTopRow() const;
  int MaxLeftCol() const;
  void UpdateScrollBars();
  void ScrollIntoView(int col, int row);
  // Moves the current cell as a key or click does (`by_user`; under
  // RowSelect it keeps the column) or as a program does; `extend` grows the
  // selection from its anchor (RangeSelect).
  bool MoveCurrent(int col, int row, bool extend, bool by_user = true);
  void ClampState();
  // Puts the editor over the cell it edits, shown or not (out of sight when
  // that cell is scrolled out of view); nothing while no cell is edited.
  void PlaceEditor();
  void EditorTextEdited(const QString& text);
  // Sizing and moving by mouse.
  enum class Drag { None, Select, ColSize, RowSize, ColMove, RowMove };
  Drag drag_ = Drag::None;
  int drag_index_ = -1;
  int drag_origin_ = 0;
  int drag_start_size_ = 0;
  int drag_target_ = -1;
  // Which border (column or row) a viewport point lies on in the fixed
  // area, for sizing; −1 none.
  int ColBorderAt(QPoint p) const;
  int RowBorderAt(QPoint p) const;

  GridAxis rows_, cols_;
  int fixed_rows_ = 1, fixed_cols_ = 1;
  int line_width_ = 1;
  std::uint32_t options_ = FixedVertLine | FixedHorzLine | VertLine | HorzLine | RangeSelect;
  ScrollBars scroll_bars_ = ScrollBars::Both;
  QColor fixed_colour_, grid_colour_, font_colour_;
  int row_ = 1, col_ = 1;                // current cell
  int anchor_row_ = 1, anchor_col_ = 1;  // the selection's other corner
  int top_row_ = 1, left_col_ = 1;       // top-left scrolled cell
  QLineEdit* editor_ = nullptr;
  int edit_row_ = -1, edit_col_ = -1;
  bool editor_wanted_ = false;  // editor mode switched on (EditorMode)
  bool syncing_bars_ = false;
};

}  // namespace zema
