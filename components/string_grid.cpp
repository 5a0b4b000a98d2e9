/*
 * Lays out and paints a scrollable table with fixed header rows and columns, keyboard and mouse
 * navigation, range selection, row and column sizing and moving, and an in-place QLineEdit editor,
 * while cell contents are drawn by a draw_cell callback. Each axis is a GridAxis holding a count
 * and a default size. It keeps a per-index size vector only once some size differs, plus a prefix
 * sum of starts that it rebuilds lazily. MStringGrid turns those starts into pixels by adding one
 * grid line per index and by measuring scrolled indices from top_row_ and left_col_. Most mutators
 * end in ClampState, which pulls the current cell, anchor, scroll position and editor back into
 * range, then syncs the bars, editor geometry and repaint.
 */
#include "components/string_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace zema {

// ---- GridAxis ----

void GridAxis::ensure_sizes() {
  // The vector stays empty while every index has the default size; it is filled with count_ copies
  // of the default only when one size must differ.
  if (sizes_.empty() && count_ > 0) sizes_.assign(std::size_t(count_), default_);
}

void GridAxis::set_count(int n) {
  n = std::max(n, 0);
  // With no vector only the count changes; otherwise growth appends default sizes and shrinking
  // truncates.
  if (!sizes_.empty()) sizes_.resize(std::size_t(n), default_);
  count_ = n;
  starts_stale_ = true;
}

void GridAxis::set_default_size(int pixels) {
  default_ = std::max(pixels, 0);
  // Every row (column) takes the new default, as a new grid would.
  sizes_.clear();
  starts_stale_ = true;
}

void GridAxis::set_size(int i, int pixels) {
  if (i < 0 || i >= count_) return;
  pixels = std::max(pixels, 0);
  // Giving an untouched axis its default size changes nothing, so the vector stays empty.
  if (sizes_.empty() && pixels == default_) return;
  ensure_sizes();
  sizes_[std::size_t(i)] = pixels;
  starts_stale_ = true;
}

void GridAxis::rebuild_starts() const {
  // Holds count_ + 1 prefix sums, the last being the total extent: sizes 10, 20, 5 give starts 0,
  // 10, 30, 35. It is only reached with a vector of count_ entries, because start() checks for an
  // empty vector first.
  starts_.resize(std::size_t(count_) + 1);
  std::int64_t at = 0;
  for (int i = 0; i < count_; ++i) {
    starts_[std::size_t(i)] = at;
    at += sizes_[std::size_t(i)];
  }
  starts_[std::size_t(count_)] = at;
  starts_stale_ = false;
}

std::int64_t GridAxis::start(int i) const {
  // The index is clamped to 0..count_, so start(count_) is the extent; without a vector it is i
  // times the default, e.g. 3 × 24 = 72.
  i = std::clamp(i, 0, count_);
  if (sizes_.empty()) return std::int64_t(i) * default_;
  if (starts_stale_) rebuild_starts();
  return starts_[std::size_t(i)];
}

void GridAxis::move(int from, int to) {
  // On an all-default axis the sizes are identical, so a move has nothing to reorder; out-of-range
  // or equal indices are ignored.
  if (sizes_.empty() || from == to || from < 0 || to < 0 || from >= count_ || to >= count_) return;
  const int s = sizes_[std::size_t(from)];
  sizes_.erase(sizes_.begin() + from);
  sizes_.insert(sizes_.begin() + to, s);
  starts_stale_ = true;
}

void GridAxis::insert(int i, int n) {
  if (n <= 0) return;
  // The position is clamped to 0..count_, and new entries take the default size.
  if (!sizes_.empty()) sizes_.insert(sizes_.begin() + std::clamp(i, 0, count_), std::size_t(n), default_);
  count_ += n;
  starts_stale_ = true;
}

void GridAxis::insert_at(const std::vector<int>& places) {
  if (places.empty()) return;
  if (!sizes_.empty()) {
    std::vector<int> out;
    out.reserve(sizes_.size() + places.size());
    std::size_t k = 0;
    // places are indices in the old order, read forward as i rises: each emits a default entry
    // before the old entry at that index. For example, sizes [10,20] with places {0,2} become
    // [d,10,20,d], and repeated places insert several entries.
    for (std::size_t i = 0; i <= sizes_.size(); ++i) {
      while (k < places.size() && std::size_t(std::clamp(places[k], 0, count_)) == i) out.push_back(default_), ++k;
      if (i < sizes_.size()) out.push_back(sizes_[i]);
    }
    sizes_.swap(out);
  }
  count_ += int(places.size());
  starts_stale_ = true;
}

void GridAxis::remove(int i, int n) {
  // Both are clamped, so a range reaching past the end is cut short and n becomes 0 when i is at
  // the end.
  i = std::clamp(i, 0, count_);
  n = std::clamp(n, 0, count_ - i);
  if (n == 0) return;
  if (!sizes_.empty()) sizes_.erase(sizes_.begin() + i, sizes_.begin() + i + n);
  count_ -= n;
  starts_stale_ = true;
}

// ---- MStringGrid ----

MStringGrid::MStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  // A new grid has 5 × 5 cells of 24 by 64 pixels, with colours taken from the palette.
  rows_.set_count(5);
  cols_.set_count(5);
  rows_.set_default_size(24);
  cols_.set_default_size(64);
  fixed_colour_ = palette().color(QPalette::Button);
  grid_colour_ = palette().color(QPalette::Base);
  font_colour_ = palette().color(QPalette::Text);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setFrameShape(QFrame::StyledPanel);
  verticalScrollBar()->setTracking(false);
  horizontalScrollBar()->setTracking(false);
  // Bar tracking is set again here from ThumbTracking; without that option a dragged thumb scrolls
  // the grid only on release.
  UpdateScrollBars();
}

MStringGrid::~MStringGrid() = default;

// Fixed rows plus one grid line each: one 24-pixel header with a 1-pixel line gives 25.
std::int64_t MStringGrid::FixedHeight() const { return rows_.start(fixed_rows_) + std::int64_t(fixed_rows_) * line_width_; }
std::int64_t MStringGrid::FixedWidth() const { return cols_.start(fixed_cols_) + std::int64_t(fixed_cols_) * line_width_; }

std::int64_t MStringGrid::RowY(int r) const {
  if (r < fixed_rows_) return rows_.start(r) + std::int64_t(r) * line_width_;
  // Scrolled rows are measured from the header's bottom, skipping rows fixed_rows_..top_row_-1.
  // With a 25-pixel header, 24-pixel rows, 1-pixel lines and top 3: RowY(5) = 25 + (120 − 72) + 2
  // = 75.
  return FixedHeight() + rows_.start(r) - rows_.start(top_row_) + std::int64_t(r - top_row_) * line_width_;
}

std::int64_t MStringGrid::ColX(int c) const {
  if (c < fixed_cols_) return cols_.start(c) + std::int64_t(c) * line_width_;
  return FixedWidth() + cols_.start(c) - cols_.start(left_col_) + std::int64_t(c - left_col_) * line_width_;
}

// The total size including one trailing line per column.
std::int64_t MStringGrid::GridWidth() const { return cols_.extent() + std::int64_t(cols_.count()) * line_width_; }
std::int64_t MStringGrid::GridHeight() const { return rows_.extent() + std::int64_t(rows_.count()) * line_width_; }

// Walks up from the last row while whole rows still fit below the header, so at the largest top
// row the last row ends inside the view. For example, with room 100 and rows of 24 + 1, the sum
// reaches 100 after four rows, giving n − 4. A last row taller than the room is still returned,
// and the result is never below fixed_rows_.
int MStringGrid::MaxTopRow() const {
  const int n = rows_.count();
  // With no scrollable rows this returns fixed_rows_, which is then one past the last row.
  if (n <= fixed_rows_) return fixed_rows_;
  const std::int64_t room = viewport()->height() - FixedHeight();
  int t = n - 1;
  std::int64_t used = rows_.size(t) + line_width_;
  while (t > fixed_rows_ && used + rows_.size(t - 1) + line_width_ <= room) {
    --t;
    used += rows_.size(t) + line_width_;
  }
  return t;
}

int MStringGrid::MaxLeftCol() const {
  const int n = cols_.count();
  if (n <= fixed_cols_) return fixed_cols_;
  const std::int64_t room = viewport()->width() - FixedWidth();
  int t = n - 1;
  std::int64_t used = cols_.size(t) + line_width_;
  while (t > fixed_cols_ && used + cols_.size(t - 1) + line_width_ <= room) {
    --t;
    used += cols_.size(t) + line_width_;
  }
  return t;
}

void MStringGrid::UpdateScrollBars() {
  // The range and value changes below can call scrollContentsBy; the flag makes it ignore them.
  syncing_bars_ = true;
  // A chosen bar appears as needed; an unchosen one is always off.
  const auto policy = [](bool on) { return on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff; };
  setVerticalScrollBarPolicy(policy(scroll_bars_ == ScrollBars::Vertical || scroll_bars_ == ScrollBars::Both));
  setHorizontalScrollBarPolicy(policy(scroll_bars_ == ScrollBars::Horizontal || scroll_bars_ == ScrollBars::Both));
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  // Bar values count scrolled rows from 0, so the value is top_row_ − fixed_rows_, and the page
  // step is the number of wholly visible rows, at least 1.
  v->setRange(0, std::max(0, MaxTopRow() - fixed_rows_));
  v->setPageStep(std::max(1, VisibleRowCount()));
  v->setValue(top_row_ - fixed_rows_);
  h->setRange(0, std::max(0, MaxLeftCol() - fixed_cols_));
  h->setPageStep(std::max(1, VisibleColCount()));
  h->setValue(left_col_ - fixed_cols_);
  v->setTracking(HasOption(ThumbTracking));
  h->setTracking(HasOption(ThumbTracking));
  syncing_bars_ = false;
}

void MStringGrid::scrollContentsBy(int, int) {
  if (syncing_bars_) return;
  // The pixel deltas are ignored: the bar values are read back as indices and clamped to the
  // scrollable range.
  const int top = std::clamp(fixed_rows_ + verticalScrollBar()->value(), fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  const int left = std::clamp(fixed_cols_ + horizontalScrollBar()->value(), fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  if (top == top_row_ && left == left_col_) return;
  top_row_ = top;
  left_col_ = left;
  PlaceEditor();
  viewport()->update();
  // The callback fires only when the top row or left column actually changed.
  if (top_left_changed) top_left_changed();
}

void MStringGrid::SetTopRow(int r) {
  // Clamped to the scrollable range; an unchanged value does nothing, otherwise the bars, editor
  // position, repaint and callback follow.
  r = std::clamp(r, fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  if (r == top_row_) return;
  top_row_ = r;
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
  if (top_left_changed) top_left_changed();
}

void MStringGrid::SetLeftCol(int c) {
  c = std::clamp(c, fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  if (c == left_col_) return;
  left_col_ = c;
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
  if (top_left_changed) top_left_changed();
}

// Counts only rows that fit wholly below the header: with room 100 and rows of 24 + 1 it gives 4,
// and with room 99 it gives 3.
int MStringGrid::VisibleRowCount() const {
  const std::int64_t room = viewport()->height() - FixedHeight();
  int n = 0;
  std::int64_t used = 0;
  for (int r = top_row_; r < rows_.count(); ++r) {
    used += rows_.size(r) + line_width_;
    if (used > room) break;
    ++n;
  }
  return n;
}

int MStringGrid::VisibleColCount() const {
  const std::int64_t room = viewport()->width() - FixedWidth();
  int n = 0;
  std::int64_t used = 0;
  for (int c = left_col_; c < cols_.count(); ++c) {
    used += cols_.size(c) + line_width_;
    if (used > room) break;
    ++n;
  }
  return n;
}

void MStringGrid::ClampState() {
  // The fixed counts are clamped first because every clamp below uses them as its lower bound.
  fixed_rows_ = std::clamp(fixed_rows_, 0, rows_.count());
  fixed_cols_ = std::clamp(fixed_cols_, 0, cols_.count());
  // max keeps the clamp's lower bound at or below its upper bound when no scrollable row exists;
  // row_ then rests at fixed_rows_.
  const int last_row = std::max(fixed_rows_, rows_.count() - 1);
  const int last_col = std::max(fixed_cols_, cols_.count() - 1);
  row_ = std::clamp(row_, fixed_rows_, last_row);
  col_ = std::clamp(col_, fixed_cols_, last_col);
  anchor_row_ = std::clamp(anchor_row_, fixed_rows_, last_row);
  anchor_col_ = std::clamp(anchor_col_, fixed_cols_, last_col);
  const int old_top = top_row_, old_left = left_col_;
  top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  // The editor is hidden when its cell was removed or has become fixed.
  if (edit_row_ >= rows_.count() || edit_col_ >= cols_.count() || edit_row_ < fixed_rows_ || edit_col_ < fixed_cols_)
    HideEditor();
  UpdateScrollBars();
  PlaceEditor();
  viewport()->update();
  // top_left_changed fires only when clamping moved the scroll position.
  if ((old_top != top_row_ || old_left != left_col_) && top_left_changed) top_left_changed();
}

void MStringGrid::SetRowCount(int n) {
  rows_.set_count(n);
  if (fixed_rows_ > rows_.count()) fixed_rows_ = rows_.count();
  ClampState();
}

void MStringGrid::SetColCount(int n) {
  cols_.set_count(n);
  if (fixed_cols_ > cols_.count()) fixed_cols_ = cols_.count();
  ClampState();
}

void MStringGrid::SetFixedRows(int n) {
  const int before = fixed_rows_;
  fixed_rows_ = std::clamp(n, 0, rows_.count());
  // The first scrolled row stays the first below the headers.
  if (top_row_ == before) top_row_ = fixed_rows_;
  // The current row moves to the new first scrolled row when it sat on the old first one or is now
  // inside the header, and the anchor moves with it.
  if (row_ < fixed_rows_ || row_ == before) row_ = anchor_row_ = fixed_rows_;
  ClampState();
}

void MStringGrid::SetFixedCols(int n) {
  const int before = fixed_cols_;
  fixed_cols_ = std::clamp(n, 0, cols_.count());
  // The same rules as SetFixedRows, applied to columns.
  if (left_col_ == before) left_col_ = fixed_cols_;
  if (col_ < fixed_cols_ || col_ == before) col_ = anchor_col_ = fixed_cols_;
  ClampState();
}

void MStringGrid::InsertRows(int i, int n) {
  if (n <= 0) return;
  // row_ and the anchor keep their indices, so rows inserted above the current cell put it on a
  // different row.
  rows_.insert(i, n);
  ClampState();
}

void MStringGrid::RemoveRows(int i, int n) {
  rows_.remove(i, n);
  if (fixed_rows_ > rows_.count()) fixed_rows_ = rows_.count();
  ClampState();
}

void MStringGrid::InsertRowsAt(const std::vector<int>& places) {
  if (places.empty()) return;
  // places are indices before the insertion, as GridAxis::insert_at reads them.
  rows_.insert_at(places);
  ClampState();
}

void MStringGrid::InsertColsAt(const std::vector<int>& places) {
  if (places.empty()) return;
  cols_.insert_at(places);
  ClampState();
}

void MStringGrid::RemoveCols(int i, int n) {
  cols_.remove(i, n);
  if (fixed_cols_ > cols_.count()) fixed_cols_ = cols_.count();
  ClampState();
}

void MStringGrid::MoveRow(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= rows_.count() || to >= rows_.count()) return;
  // Only the row's size moves here; row_moved reports from and to, and neither the current cell
  // nor ClampState is involved.
  rows_.move(from, to);
  if (row_moved) row_moved(from, to);
  viewport()->update();
}

void MStringGrid::MoveCol(int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= cols_.count() || to >= cols_.count()) return;
  cols_.move(from, to);
  if (col_moved) col_moved(from, to);
  viewport()->update();
}

void MStringGrid::SetDefaultColWidth(int w) {
  // Every per-index width is dropped, so all columns take the new default.
  cols_.set_default_size(w);
  ClampState();
}

void MStringGrid::SetDefaultRowHeight(int h) {
  rows_.set_default_size(h);
  ClampState();
}

void MStringGrid::SetColWidth(int c, int w) {
  cols_.set_size(c, w);
  ClampState();
}

void MStringGrid::SetRowHeight(int r, int h) {
  rows_.set_size(r, h);
  ClampState();
}

void MStringGrid::SetGridLineWidth(int w) {
  // Every position adds one line per index, so this changes the whole layout.
  line_width_ = std::max(w, 0);
  ClampState();
}

void MStringGrid::SetOption(Option o, bool on) {
  // options_ is a bit mask. Turning Editing off hides the editor, and the bars are resynced
  // because ThumbTracking sets their tracking.
  options_ = on ? options_ | o : options_ & ~std::uint32_t(o);
  if (o == Editing && !on) HideEditor();
  UpdateScrollBars();
  viewport()->update();
}

void MStringGrid::SetScrollBars(ScrollBars s) {
  scroll_bars_ = s;
  UpdateScrollBars();
}

void MStringGrid::SetFixedColour(const QColor& c) {
  fixed_colour_ = c;
  viewport()->update();
}

void MStringGrid::SetGridColour(const QColor& c) {
  grid_colour_ = c;
  viewport()->update();
}

void MStringGrid::SetFontColour(const QColor& c) {
  font_colour_ = c;
  viewport()->update();
}

QRect MStringGrid::Selection() const {
  if (HasOption(RowSelect)) {
    // With RowSelect the block spans every scrolled column between the current and anchor rows;
    // with no scrolled column its right edge is fixed_cols_.
    return QRect(QPoint(fixed_cols_, std::min(row_, anchor_row_)),
                 QPoint(std::max(fixed_cols_, cols_.count() - 1), std::max(row_, anchor_row_)));
  }
  return QRect(QPoint(std::min(col_, anchor_col_), std::min(row_, anchor_row_)),
               QPoint(std::max(col_, anchor_col_), std::max(row_, anchor_row_)));
}

void MStringGrid::SetSelection(int left, int top, int right, int bottom) {
  // Nothing changes unless at least one scrolled row and one scrolled column exist.
  if (rows_.count() <= fixed_rows_ || cols_.count() <= fixed_cols_) return;
  const int last_row = rows_.count() - 1, last_col = cols_.count() - 1;
  // Kept to the grid: a block reaching past the last row or column ends there.
  left = std::clamp(left, fixed_cols_, last_col);
  // right and bottom are clamped to at least left and top: left 5 with right 2 gives a single
  // column, 5.
  right = std::clamp(right, left, last_col);
  top = std::clamp(top, fixed_rows_, last_row);
  bottom = std::clamp(bottom, top, last_row);
  // The editor stays only if it already sits on the new current cell.
  if (edit_row_ >= 0 && (edit_row_ != top || edit_col_ != left)) HideEditor();
  row_ = top;
  col_ = left;
  // The top-left becomes the current cell and the bottom-right the anchor, so Selection() rebuilds
  // the same block.
  anchor_row_ = bottom;
  anchor_col_ = right;
  ScrollIntoView(col_, row_);
  viewport()->update();
}

// by_user is false, so RowSelect does not lock the column, and the selection collapses to the
// cell.
bool MStringGrid::SetCurrent(int col, int row) { return MoveCurrent(col, row, false, false); }

void MStringGrid::ScrollIntoView(int col, int row) {
  int top = top_row_, left = left_col_;
  // A row outside the scrolled range leaves the vertical position alone; a row above the top
  // becomes the top.
  if (row >= fixed_rows_ && row < rows_.count()) {
    if (row < top) {
      top = row;
    } else {
      // Down until the row's bottom is in view.
      const std::int64_t room = viewport()->height() - FixedHeight();
      while (top < row && rows_.start(row + 1) - rows_.start(top) + std::int64_t(row + 1 - top) * line_width_ > room) ++top;
    }
  }
  if (col >= fixed_cols_ && col < cols_.count()) {
    if (col < left) {
      left = col;
    } else {
      const std::int64_t room = viewport()->width() - FixedWidth();
      while (left < col && cols_.start(col + 1) - cols_.start(left) + std::int64_t(col + 1 - left) * line_width_ > room) ++left;
    }
  }
  // Each setter clamps again and fires the bar, repaint and callback path only on change.
  if (top != top_row_) SetTopRow(top);
  if (left != left_col_) SetLeftCol(left);
}

bool MStringGrid::MoveCurrent(int col, int row, bool extend, bool by_user) {
  // Fixed or out-of-range targets return false and change nothing.
  if (row < fixed_rows_ || row >= rows_.count() || col < fixed_cols_ || col >= cols_.count()) return false;
  // Keys and clicks move whole rows under row selection; a program still
  // sets the column it names.
  if (by_user && HasOption(RowSelect)) col = col_;
  // The same cell returns true without consulting may_select_cell; a plain move collapses the
  // selection to it.
  if (row == row_ && col == col_) {
    if (!extend) {
      anchor_row_ = row;
      anchor_col_ = col;
      viewport()->update();
    }
    return true;
  }
  // The veto is asked only when the cell actually changes.
  if (may_select_cell && !may_select_cell(col, row)) return false;
  // Both are captured before HideEditor, which hides the editor and can pass focus to the grid.
  const bool focused = hasFocus() || (editor_ && editor_->hasFocus());
  const bool was_shown = editor_ && editor_->isVisible();
  if (was_shown) HideEditor();
  row_ = row;
  col_ = col;
  // The anchor stays put only for an extending move with RangeSelect, which is what grows a block.
  if (!extend || !HasOption(RangeSelect)) {
    anchor_row_ = row;
    anchor_col_ = col;
  }
  ScrollIntoView(col, row);
  viewport()->update();
  // An editor that is always shown moves with the current cell.
  if (HasOption(Editing) && (editor_wanted_ || (HasOption(AlwaysShowEditor) && (focused || was_shown)))) ShowEditor();
  return true;
}

QRect MStringGrid::CellRect(int col, int row) const {
  // The rectangle is empty for out-of-range cells, scrolled cells above or left of the view, and
  // cells starting past its edge. It excludes the trailing grid lines, and partly visible cells
  // are not cut to the view.
  if (row < 0 || col < 0 || row >= rows_.count() || col >= cols_.count()) return {};
  if (row >= fixed_rows_ && row < top_row_) return {};
  if (col >= fixed_cols_ && col < left_col_) return {};
  const std::int64_t y = RowY(row), x = ColX(col);
  if (y > viewport()->height() || x > viewport()->width()) return {};
  return QRect(int(x), int(y), cols_.size(col), rows_.size(row));
}

// Both indices are written even on a miss (−1 for the axis that missed), and true is returned only
// when both hit.
bool MStringGrid::MouseToCell(QPoint p, int* col, int* row) const {
  // One axis: the fixed cells by their places, the scrolled ones by a
  // binary search over their starts.
  const auto find = [this](const GridAxis& axis, int fixed, int first, std::int64_t fixed_extent, int pos) {
    if (pos < 0) return -1;
    // Inside the header band each fixed cell owns its size and its trailing line, so a click on
    // that line counts as the cell before it.
    if (pos < fixed_extent) {
      for (int i = 0; i < fixed; ++i)
        if (pos < axis.start(i + 1) + std::int64_t(i + 1) * line_width_) return i;
      return -1;
    }
    // Turns a view position into an axis position where index i begins at start(i) + i·lw. For
    // example, with a 25-pixel header, top 3, 24-pixel rows and lw 1, y = 60 gives 35 + 72 + 3 =
    // 110; row 4 begins at 100 and row 5 at 125, so the result is row 4.
    const std::int64_t target = pos - fixed_extent + axis.start(first) + std::int64_t(first) * line_width_;
    int lo = first, hi = axis.count();  // the last i with start(i) + i·lw ≤ target
    if (lo >= hi) return -1;
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      if (axis.start(mid) + std::int64_t(mid) * line_width_ <= target) lo = mid;
      else hi = mid;
    }
    // start(count) clamps to the extent, so a position past the last line gives −1.
    if (target >= axis.start(lo + 1) + std::int64_t(lo + 1) * line_width_) return -1;  // past the last
    return lo;
  };
  *row = find(rows_, fixed_rows_, top_row_, FixedHeight(), p.y());
  *col = find(cols_, fixed_cols_, left_col_, FixedWidth(), p.x());
  return *row >= 0 && *col >= 0;
}

void MStringGrid::InvalidateCell(int col, int row) {
  const QRect r = CellRect(col, row);
  // Widened to take in the cell's right and bottom lines, which are painted with it.
  if (!r.isEmpty()) viewport()->update(r.adjusted(0, 0, line_width_, line_width_));
}

void MStringGrid::InvalidateGrid() { viewport()->update(); }

// ---- painting ----

void MStringGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const QRect view = viewport()->rect();
  // What lies beside and below the cells has the grid's own colour.
  p.fillRect(view, grid_colour_);
  const QRect sel = Selection();
  // Without a scrolled cell, row_ and col_ sit at the fixed counts, so no focus or selection is
  // drawn.
  const bool has_data = rows_.count() > fixed_rows_ && cols_.count() > fixed_cols_;
  const QColor line_colour = palette().color(QPalette::Mid);
  const QColor fixed_line_colour = palette().color(QPalette::Dark);
  // Rows and columns in view: the fixed ones, then from the top-left
  // scrolled cell until the view is full.
  std::vector<int> rows, cols;
  for (int r = 0; r < fixed_rows_; ++r) rows.push_back(r);
  // Rows are added until one starts at or below the view's bottom, so a partly visible last row is
  // included.
  for (int r = top_row_; r < rows_.count() && RowY(r) < view.height(); ++r) rows.push_back(r);
  for (int c = 0; c < fixed_cols_; ++c) cols.push_back(c);
  for (int c = left_col_; c < cols_.count() && ColX(c) < view.width(); ++c) cols.push_back(c);
  for (int r : rows) {
    const int y = int(RowY(r)), h = rows_.size(r);
    for (int c : cols) {
      const int x = int(ColX(c)), w = cols_.size(c);
      const bool fixed = r < fixed_rows_ || c < fixed_cols_;
      const QRect rect(x, y, w, h);
      CellState state;
      state.fixed = fixed;
      state.focused = !fixed && has_data && r == row_ && c == col_;
      // The current cell is drawn as selected only with DrawFocusSelected or RowSelect; otherwise
      // it stays plain and gets the dotted frame.
      state.selected = !fixed && has_data && sel.contains(c, r) && (!state.focused || HasOption(DrawFocusSelected) || HasOption(RowSelect));
      // A zero-sized cell skips its fill and the callback, but its grid lines below are still
      // drawn.
      if (w > 0 && h > 0) {
        p.fillRect(rect, fixed ? fixed_colour_ : state.selected ? palette().color(QPalette::Highlight) : grid_colour_);
        // The clip and save/restore keep the callback's drawing and its pen or font changes inside
        // this cell.
        p.save();
        p.setClipRect(rect);
        p.setFont(font());
        p.setPen(state.selected ? palette().color(QPalette::HighlightedText) : font_colour_);
        p.setBrush(Qt::NoBrush);
        if (draw_cell) draw_cell(p, c, r, rect, state);
        p.restore();
        // The frame shows only while the grid itself has focus, and it is shrunk by one pixel so
        // the 1-pixel pen stays inside the cell.
        if (state.focused && !state.selected && hasFocus()) {
          p.save();
          p.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
          p.drawRect(rect.adjusted(0, 0, -1, -1));
          p.restore();
        }
      }
      if (line_width_ > 0) {
        const bool vert = fixed ? HasOption(FixedVertLine) : HasOption(VertLine);
        const bool horz = fixed ? HasOption(FixedHorzLine) : HasOption(HorzLine);
        const QColor lc = fixed ? fixed_line_colour : line_colour;
        const QColor gap = fixed ? fixed_colour_ : grid_colour_;
        // Each cell paints its right and bottom lines, including the corner square; when a line
        // option is off, the strip takes the cell's background so no gap shows.
        p.fillRect(QRect(x + w, y, line_width_, h + line_width_), vert ? lc : gap);
        p.fillRect(QRect(x, y + h, w + line_width_, line_width_), horz ? lc : gap);
      }
    }
  }
  // While a row or column is dragged, a bar shows where it goes.
  if ((drag_ == Drag::RowMove || drag_ == Drag::ColMove) && drag_target_ >= 0) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    if (drag_ == Drag::RowMove) {
      // The bar marks the top edge of the row it would be dropped on.
      const int y = int(RowY(drag_target_));
      p.drawLine(0, y, view.width(), y);
    } else {
      const int x = int(ColX(drag_target_));
      p.drawLine(x, 0, x, view.height());
    }
  }
}

void MStringGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The largest top row and left column depend on the viewport size, so the state is clamped
  // again.
  ClampState();
}

// ---- the in-place editor ----

bool MStringGrid::EditorMode() const { return editor_wanted_ || (editor_ && editor_->isVisible()); }

void MStringGrid::SetEditorMode(bool on) {
  // editor_wanted_ makes MoveCurrent reopen the editor on every new current cell until Escape or
  // focus loss clears it.
  editor_wanted_ = on;
  if (on) ShowEditor();
  else HideEditor();
}

void MStringGrid::ShowEditor() {
  // No editor opens without Editing or on a fixed or out-of-range current cell.
  if (!HasOption(Editing) || row_ < fixed_rows_ || row_ >= rows_.count() || col_ < fixed_cols_ || col_ >= cols_.count())
    return;
  if (!editor_) {
    // Created once, as a child of the viewport; the event filter lets the grid see its keys and
    // focus loss, and editor_made receives it once.
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(false);
    editor_->hide();
    editor_->installEventFilter(this);
    QObject::connect(editor_, &QLineEdit::textEdited, this, [this](const QString& t) { EditorTextEdited(t); });
    if (editor_made) editor_made(editor_);
  }
  // Already showing this cell: the text is not reloaded, so typing is kept.
  if (editor_->isVisible() && edit_row_ == row_ && edit_col_ == col_) return;
  // edit_row_ and edit_col_ tie the editor to a cell index; −1 means none.
  edit_row_ = row_;
  edit_col_ = col_;
  editor_->setFont(font());
  editor_->setText(get_edit_text ? get_edit_text(col_, row_) : QString());
  editor_->setModified(false);
  editor_->selectAll();
  // Placed before it is shown, so that it never appears over another cell.
  PlaceEditor();
  editor_->show();
  // Focus goes to the editor only when the grid has focus or its window is active.
  if (hasFocus() || isActiveWindow()) editor_->setFocus();
}

void MStringGrid::HideEditor() {
  if (!editor_) return;
  // The editor may be its window's focus widget while another window (a
  // message box about its text) is active: the focus that window gives back
  // must then land on the grid, not on a hidden editor.
  const bool had_focus = editor_->hasFocus() || window()->focusWidget() == editor_;
  editor_->hide();
  edit_row_ = edit_col_ = -1;
  if (had_focus) setFocus();
}

void MStringGrid::ReloadEditor() {
  if (!editor_ || !editor_->isVisible() || edit_row_ < 0) return;
  // Fetches the edited cell's text again, replacing whatever was typed, and reselects it.
  editor_->setText(get_edit_text ? get_edit_text(edit_col_, edit_row_) : QString());
  editor_->setModified(false);
  editor_->selectAll();
}

void MStringGrid::PlaceEditor() {
  if (!editor_ || edit_row_ < 0) return;
  const QRect r = CellRect(edit_col_, edit_row_);
  if (r.isEmpty()) editor_->setGeometry(-10000, -10000, 1, 1);  // scrolled out of view: kept, not shown
  else editor_->setGeometry(r);
}

void MStringGrid::EditorTextEdited(const QString& text) {
  // Reported only while a cell is being edited.
  if (editor_text_changed && edit_row_ >= 0) editor_text_changed(edit_col_, edit_row_, text);
}

void MStringGrid::FocusLeft(Qt::FocusReason reason) {
  // Focus that goes elsewhere in the window ends the editing, as leaving
  // the cell would; a menu or another window taking the keys for a while
  // does not.
  if (!editor_ || !editor_->isVisible() || HasOption(AlwaysShowEditor)) return;
  if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
  QWidget* now = QApplication::focusWidget();
  // Focus that moved to the grid or any child of it, the editor included, keeps the editing.
  if (!now || now == this || isAncestorOf(now)) return;
  // Unlike HideEditor this does not call setFocus, so focus stays where it went, and
  // editor_wanted_ is cleared too.
  editor_wanted_ = false;
  editor_->hide();
  edit_row_ = edit_col_ = -1;
  viewport()->update();
}

void MStringGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  FocusLeft(e->reason());
}

bool MStringGrid::eventFilter(QObject* watched, QEvent* e) {
  // The editor's focus loss takes the same path as the grid's.
  if (watched == editor_ && e->type() == QEvent::FocusOut) FocusLeft(static_cast<QFocusEvent*>(e)->reason());
  if (watched == editor_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Left and Right leave the editor only without Ctrl or Alt, with no selected text, and with
    // the cursor at the start or end respectively.
    const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    const bool no_selection = !editor_->hasSelectedText();
    bool to_grid = false;
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape: to_grid = true; break;
      case Qt::Key_Tab:
      case Qt::Key_Backtab: to_grid = HasOption(Tabs); break;
      case Qt::Key_Left: to_grid = plain && no_selection && editor_->cursorPosition() == 0; break;
      case Qt::Key_Right: to_grid = plain && no_selection && editor_->cursorPosition() == editor_->text().size(); break;
      default: break;
    }
    if (to_grid) {
      // The editor's event is handled as the grid's own key, and returning true keeps it from the
      // editor.
      keyPressEvent(k);
      return true;
    }
  }
  return QAbstractScrollArea::eventFilter(watched, e);
}

bool MStringGrid::focusNextPrevChild(bool next) {
  // With Tabs, Tab moves between cells and never leaves the grid.
  if (HasOption(Tabs)) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void MStringGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  // With AlwaysShowEditor, gaining focus reopens the editor on the current cell.
  if (HasOption(Editing) && HasOption(AlwaysShowEditor)) ShowEditor();
  viewport()->update();
}

// ---- keys ----

void MStringGrid::keyPressEvent(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // Shift extends the selection only with RangeSelect.
  const bool extend = shift && HasOption(RangeSelect);
  const int first_row = fixed_rows_, last_row = rows_.count() - 1;
  const int first_col = fixed_cols_, last_col = cols_.count() - 1;
  // With no scrolled cell every key goes to the base class.
  if (last_row < first_row || last_col < first_col) {
    QAbstractScrollArea::keyPressEvent(e);
    return;
  }
  // A page is the number of wholly visible rows, at least 1: from row 10 with 4 visible rows,
  // PageUp goes to 6, held at the first scrolled row.
  const int page = std::max(1, VisibleRowCount());
  switch (e->key()) {
    case Qt::Key_Up: MoveCurrent(col_, std::max(first_row, row_ - 1), extend); return;
    case Qt::Key_Down: MoveCurrent(col_, std::min(last_row, row_ + 1), extend); return;
    case Qt::Key_Left: MoveCurrent(std::max(first_col, col_ - 1), row_, extend); return;
    case Qt::Key_Right: MoveCurrent(std::min(last_col, col_ + 1), row_, extend); return;
    case Qt::Key_PageUp: MoveCurrent(col_, std::max(first_row, row_ - page), extend); return;
    case Qt::Key_PageDown: MoveCurrent(col_, std::min(last_row, row_ + page), extend); return;
    case Qt::Key_Home:
      if (ctrl) MoveCurrent(first_col, first_row, extend);
      else MoveCurrent(first_col, row_, extend);
      return;
    case Qt::Key_End:
      if (ctrl) MoveCurrent(last_col, last_row, extend);
      else MoveCurrent(last_col, row_, extend);
      return;
    case Qt::Key_Tab:
      if (!HasOption(Tabs)) break;
      // Tab runs along the row and wraps to the next row's first column; on the last cell it
      // stays, and it never extends.
      if (col_ < last_col) MoveCurrent(col_ + 1, row_, false);
      else if (row_ < last_row) MoveCurrent(first_col, row_ + 1, false);
      return;
    case Qt::Key_Backtab:
      if (!HasOption(Tabs)) break;
      if (col_ > first_col) MoveCurrent(col_ - 1, row_, false);
      else if (row_ > first_row) MoveCurrent(last_col, row_ - 1, false);
      return;
    case Qt::Key_F2: ShowEditor(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter toggles the editor, except with AlwaysShowEditor where it does nothing.
      if (!HasOption(AlwaysShowEditor)) {
        if (editor_ && editor_->isVisible()) HideEditor();
        else ShowEditor();
      }
      return;
    case Qt::Key_Escape:
      if (!HasOption(AlwaysShowEditor)) HideEditor();
      // editor_wanted_ is cleared even with AlwaysShowEditor, where the editor itself stays.
      editor_wanted_ = false;
      return;
    default: break;
  }
  // A character typed on the grid opens the editor and goes into it.
  if (HasOption(Editing) && !ctrl && !e->text().isEmpty() && e->text().at(0).isPrint()) {
    ShowEditor();
    if (editor_ && editor_->isVisible()) {
      editor_->setFocus();
      QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
      QApplication::sendEvent(editor_, &copy);
      return;
    }
  }
  QAbstractScrollArea::keyPressEvent(e);
}

// ---- the mouse ----

int MStringGrid::ColBorderAt(QPoint p) const {
  // Only the header band is searched for a point within 3 pixels of a column's right edge. Columns
  // scrolled out are skipped, the scan stops past the view's width + 4, and the leftmost match
  // wins.
  if (p.y() >= FixedHeight()) return -1;
  for (int c = 0; c < cols_.count(); ++c) {
    if (c >= fixed_cols_ && c < left_col_) continue;
    const std::int64_t right = ColX(c) + cols_.size(c);
    if (right > viewport()->width() + 4) break;
    if (std::abs(p.x() - int(right)) <= 3) return c;
  }
  return -1;
}

int MStringGrid::RowBorderAt(QPoint p) const {
  // The same search as ColBorderAt, across rows in the header columns.
  if (p.x() >= FixedWidth()) return -1;
  for (int r = 0; r < rows_.count(); ++r) {
    if (r >= fixed_rows_ && r < top_row_) continue;
    const std::int64_t bottom = RowY(r) + rows_.size(r);
    if (bottom > viewport()->height() + 4) break;
    if (std::abs(p.y() - int(bottom)) <= 3) return r;
  }
  return -1;
}

void MStringGrid::mousePressEvent(QMouseEvent* e) {
  // Only the left button sizes, moves or selects.
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  setFocus();
  const QPoint p = e->position().toPoint();
  // A border hit takes precedence over moving, and moving over selecting.
  if (HasOption(ColSizing)) {
    if (const int c = ColBorderAt(p); c >= 0) {
      drag_ = Drag::ColSize, drag_index_ = c, drag_origin_ = p.x(), drag_start_size_ = cols_.size(c);
      return;
    }
  }
  if (HasOption(RowSizing)) {
    if (const int r = RowBorderAt(p); r >= 0) {
      drag_ = Drag::RowSize, drag_index_ = r, drag_origin_ = p.y(), drag_start_size_ = rows_.size(r);
      return;
    }
  }
  int c, r;
  if (!MouseToCell(p, &c, &r)) return;
  // A header cell above a scrolled column starts a column move, and a header cell beside a
  // scrolled row starts a row move; corner cells do neither.
  if (r < fixed_rows_ && c >= fixed_cols_ && HasOption(ColMoving)) {
    drag_ = Drag::ColMove, drag_index_ = c, drag_target_ = -1;
    return;
  }
  if (c < fixed_cols_ && r >= fixed_rows_ && HasOption(RowMoving)) {
    drag_ = Drag::RowMove, drag_index_ = r, drag_target_ = -1;
    return;
  }
  if (r < fixed_rows_ || c < fixed_cols_) return;
  const bool extend = (e->modifiers() & Qt::ShiftModifier) && HasOption(RangeSelect);
  // The drag selects only if the press was accepted as the current cell.
  if (MoveCurrent(c, r, extend)) drag_ = Drag::Select;
}

void MStringGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  switch (drag_) {
    case Drag::None: {
      const bool col_edge = HasOption(ColSizing) && ColBorderAt(p) >= 0;
      const bool row_edge = HasOption(RowSizing) && RowBorderAt(p) >= 0;
      // Without a drag the cursor only shows whether a press would start sizing.
      viewport()->setCursor(col_edge ? Qt::SplitHCursor : row_edge ? Qt::SplitVCursor : Qt::ArrowCursor);
      return;
    }
    // The new size is the start size plus the mouse's travel, never below 0; each step goes
    // through ClampState and repaints.
    case Drag::ColSize: SetColWidth(drag_index_, std::max(0, drag_start_size_ + p.x() - drag_origin_)); return;
    case Drag::RowSize: SetRowHeight(drag_index_, std::max(0, drag_start_size_ + p.y() - drag_origin_)); return;
    case Drag::Select: {
      if (!HasOption(RangeSelect)) return;
      int c, r;
      // Dragging onto fixed cells is ignored, and each cell reached extends the block.
      if (MouseToCell(p, &c, &r) && r >= fixed_rows_ && c >= fixed_cols_) MoveCurrent(c, r, true);
      return;
    }
    case Drag::ColMove:
    case Drag::RowMove: {
      int c, r;
      MouseToCell(p, &c, &r);
      const int t = drag_ == Drag::ColMove ? c : r;
      const int first = drag_ == Drag::ColMove ? fixed_cols_ : fixed_rows_;
      // The target is −1 over the header or outside the cells, and no bar is drawn then.
      drag_target_ = t >= first ? t : -1;
      viewport()->update();
      return;
    }
  }
}

void MStringGrid::mouseReleaseEvent(QMouseEvent* e) {
  const Drag d = drag_;
  // The drag ends before the move so a repaint shows no bar.
  drag_ = Drag::None;
  // A size drag simply ends: the size followed the mouse as it moved.
  if (d == Drag::ColMove || d == Drag::RowMove) {
    int c, r;
    MouseToCell(e->position().toPoint(), &c, &r);
    const int to = d == Drag::ColMove ? c : r;
    const int first = d == Drag::ColMove ? fixed_cols_ : fixed_rows_;
    drag_target_ = -1;
    // Dropping on the header or on the same index does nothing; the editor is hidden first because
    // it is tied to an index, not to the moved contents.
    if (to >= first && to != drag_index_) {
      HideEditor();
      if (d == Drag::ColMove) MoveCol(drag_index_, to);
      else MoveRow(drag_index_, to);
    }
    viewport()->update();
  }
}

void MStringGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  int c, r;
  // A double-click opens the editor only on the cell that is already current, as the press before
  // it made it.
  if (MouseToCell(e->position().toPoint(), &c, &r) && r == row_ && c == col_) ShowEditor();
}

}  // namespace zema
