/*
 * Builds the ⎕WI Grid control: an MStringGrid widget whose cell contents live in this object's
 * cells_ store and are reached by the widget through callbacks for drawing, editor text and editor
 * changes. cells_ holds one vector per widget row, each growing only as far as the highest column
 * written, so unwritten cells read as absent and empty. Properties use APL numbering (data lines
 * from 1, header lines negative), which AbsoluteRow and AbsoluteCol turn into widget indexes.
 * Cell-addressed properties are read by ReadBlock and ReadItem, then either answered as a nested
 * matrix by CellQuery or written by CellSet. Inserting, deleting and moving lines reshapes cells_
 * alongside the widget, and edits are committed to a pending cell and reported on a timer.
 */
#include "wi/qwi_grid.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "components/display_text.h"
#include "components/number_mask.h"
#include "components/string_grid.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Array type codes as ArrayImage::type reports them. The first three count as numeric in
// is_grid_numeric, kGridChar as characters and kGridNested as nested.
constexpr int kGridBool = 5, kGridInt = 7, kGridFloat = 9, kGridChar = 11, kGridNested = 15;
// The largest column width or row height taken, in pixels.
constexpr std::int64_t kMaxLineSize = 65535;

bool is_grid_numeric(int t) { return t == kGridBool || t == kGridInt || t == kGridFloat; }

// Display characters of `n` internal characters, at most `limit` kept.
std::string display_text(const std::uint8_t* p, std::size_t n, std::size_t limit) {
  // The result is cut to `limit`. For example, 10 characters with a limit of 4 give 4 display
  // characters.
  std::string s(std::min(n, limit), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(fontout(p[i]));
  return s;
}



// Reads the numbers of a list of row or column numbers: a numeric scalar,
// vector or one-row matrix (12 for text or nested, 16 other shapes), each
// a whole number (12).
int read_line_numbers(const void* v, std::vector<std::int64_t>* out) {
  const int t = ArrayImage(v).type();
  if (!is_grid_numeric(t)) return kDomainError;
  const int rank = qwi_rank(v);
  // A 1×n matrix is taken as n numbers, and any other matrix is a rank error.
  if (rank > 2 || (rank == 2 && ArrayImage(v).length(0) != 1)) return kRankError;
  const std::uint32_t n = qwi_item_count(v);
  out->clear();
  out->reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    char err = 0;
    const double x = get_nth_float(int(i), v, &err);
    std::int32_t k;
    // near_integer returns nonzero when x is not close to a whole number, and that is a domain
    // error like a read failure.
    if (err || near_integer(x, &k)) return kDomainError;
    out->push_back(k);
  }
  return 0;
}

// The numbers of a row or column method's argument: a numeric scalar,
// vector or one-column matrix, else 12.
int read_method_numbers(const void* v, std::vector<double>* out) {
  // Unlike read_line_numbers, a wrong rank is reported as a domain error, and a matrix must have
  // one column rather than one row.
  if (!v || !is_grid_numeric(ArrayImage(v).type())) return kDomainError;
  const int rank = qwi_rank(v);
  if (rank > 2 || (rank == 2 && ArrayImage(v).length(1) != 1)) return kDomainError;
  const std::uint32_t n = qwi_item_count(v);
  out->clear();
  out->reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    char err = 0;
    out->push_back(get_nth_float(int(i), v, &err));
    if (err) return kDomainError;
  }
  return 0;
}

QColor cell_colour(std::int32_t c) { return qwi_colour(c); }

// The inverse of the colour packing: red + 256·green + 65536·blue. For example, (255,128,0) gives
// 33023.
std::int32_t rgb_of(const QColor& c) { return c.red() + 256 * c.green() + 65536 * c.blue(); }

}  // namespace

// ---- construction ----

QwiGrid::QwiGrid(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Grid;
  auto* g = new MStringGrid(HolderFor(parent));
  // Editing with an always-shown editor, Tab moving between cells, column sizing, and selection of
  // one cell only.
  g->SetOption(MStringGrid::Editing, true);
  g->SetOption(MStringGrid::AlwaysShowEditor, true);
  g->SetOption(MStringGrid::Tabs, true);
  g->SetOption(MStringGrid::ColSizing, true);
  g->SetOption(MStringGrid::RangeSelect, false);
  g->SetScrollBars(MStringGrid::ScrollBars::Both);
  g->resize(320, 140);
  // One empty column vector per widget row. Cells appear in a row only when something is written
  // to it.
  cells_.resize(std::size_t(g->RowCount()));
  // Each callback captures `this`, and the destructor clears them all.
  g->draw_cell = [this](QPainter& p, int col, int row, const QRect& rect, MStringGrid::CellState s) {
    DrawCellContents(p, col, row, rect, s.selected);
  };
  // Cell text is kept in the host's display characters and converted to and from Unicode at the
  // editor.
  g->get_edit_text = [this](int col, int row) { return font_text_to_unicode(EditText(col, row)); };
  g->editor_text_changed = [this](int col, int row, const QString& t) {
    OnEditorTextChanged(col, row, unicode_to_font_text(t));
  };
  g->may_select_cell = [this](int col, int row) { return OnCellSelectHandler(col, row); };
  g->row_moved = [this](int from, int to) { OnRowMovedHandler(from, to); };
  g->col_moved = [this](int from, int to) { OnColMovedHandler(from, to); };
  // Parented to the grid so it is deleted with it. Every 50 ms OnTimer checks whether the pending
  // edit can be committed.
  edit_timer_ = new QTimer(g);
  edit_timer_->setInterval(50);
  QObject::connect(edit_timer_.data(), &QTimer::timeout, g, [this] { OnTimer(); });
  ShowBuilt(g);
  font_ = g->font();
  SetControl(g);
  WatchControl();
  WatchPart(g->viewport());  // where the cells take the mouse
  // The cell editor takes the mouse over the cell it edits; it is made
  // once editing starts.
  g->editor_made = [this](QLineEdit* editor) { WatchPart(editor); };
}

QwiGrid::~QwiGrid() {
  // The callbacks are cleared so that a grid still alive after this object cannot call back into
  // it. The timer is stopped so OnTimer no longer runs.
  if (MStringGrid* g = grid()) {
    g->draw_cell = nullptr;
    g->get_edit_text = nullptr;
    g->editor_text_changed = nullptr;
    g->editor_made = nullptr;
    g->may_select_cell = nullptr;
    g->row_moved = nullptr;
    g->col_moved = nullptr;
    g->top_left_changed = nullptr;
  }
  if (edit_timer_) edit_timer_->stop();
}

MStringGrid* QwiGrid::grid() const { return dynamic_cast<MStringGrid*>(control_); }

void QwiGrid::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::text,          wi_id::value,       wi_id::selection,
                 wi_id::border,        wi_id::style,       wi_id::font,
                 wi_id::imagesize,     wi_id::activecell,  wi_id::allowselection,
                 wi_id::autoeditstart, wi_id::borderstyle, wi_id::col,
                 wi_id::colorhead,     wi_id::colortext,   wi_id::colorback,
                 wi_id::colsize,       wi_id::cols,        wi_id::conversionerrorvalue,
                 wi_id::fontstyle,     wi_id::format,      wi_id::gridlines,
                 wi_id::headcols,      wi_id::headrows,    wi_id::row,
                 wi_id::rowsize,       wi_id::rows,        wi_id::textalign,
                 wi_id::valid,         wi_id::view,        wi_id::firstvisible,
                 wi_id::editstart,     wi_id::deletecols,  wi_id::insertcols,
                 wi_id::deleterows,    wi_id::insertrows,  wi_id::pointtocell})
    flags.properties[std::size_t(id)] = 1;
  for (int e :
       {wi_event::onSelChange, wi_event::onChange, wi_event::onScroll, wi_event::onColMoved, wi_event::onRowMoved})
    flags.events[std::size_t(e)] = 1;
  // Runs after the base class has set its flags (see ValidForClass), so it removes caption even if
  // the base added it.
  flags.properties[wi_id::caption] = 0;  // no caption
}

void QwiGrid::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiGrid::HookCallback(int event) {
  switch (event) {
    case wi_event::onScroll: {
      // The scroll callback is installed only once onScroll is hooked, and it checks the hook
      // again each time the top-left cell changes.
      Hook(wi_event::onScroll);
      if (MStringGrid* g = grid())
        g->top_left_changed = [this] {
          if (hooked(wi_event::onScroll)) OnScrollHandler();
        };
      return;
    }
    case wi_event::onColMoved:
    case wi_event::onRowMoved: Hook(event); return;
    case wi_event::onChange:
    // These are raised through CheckUserEvent whether or not they were hooked.
    case wi_event::onSelChange: return;  // always connected
    default: QwiVisctrl::HookCallback(event);
  }
}

// ---- cells ----

const GridCell* QwiGrid::CellAt(int row, int col) const {
  // Null for any index outside the store, including a column past the end of a shorter row vector.
  if (row < 0 || col < 0 || std::size_t(row) >= cells_.size()) return nullptr;
  const std::vector<GridCell>& r = cells_[std::size_t(row)];
  return std::size_t(col) < r.size() ? &r[std::size_t(col)] : nullptr;
}

GridCell& QwiGrid::CellRef(int row, int col) {
  // The row must already be valid. The row's vector grows to reach `col`, with default cells
  // filling the gap.
  std::vector<GridCell>& r = cells_[std::size_t(row)];
  if (std::size_t(col) >= r.size()) r.resize(std::size_t(col) + 1);
  return r[std::size_t(col)];
}

CellSpec& QwiGrid::RecordOf(int row, int col) {
  GridCell& c = CellRef(row, col);
  // The record is created on first need, so cells with only text carry none.
  if (!c.record) c.record.emplace();
  return *c.record;
}

int QwiGrid::DataRows() const { return grid()->RowCount() - grid()->FixedRows(); }
int QwiGrid::DataCols() const { return grid()->ColCount() - grid()->FixedCols(); }

// Maps an APL number to a widget row. For example, with 2 header rows and 5 data rows, 1 gives 2,
// 5 gives 6, −1 gives 1 and −2 gives 0, while 0, 6 and −3 give −1.
int QwiGrid::AbsoluteRow(std::int64_t n) const {
  const int head = grid()->FixedRows();
  if (n > 0 && n <= DataRows()) return int(head + n - 1);
  if (n < 0 && -n <= head) return int(head + n);
  return -1;
}

int QwiGrid::AbsoluteCol(std::int64_t n) const {
  const int head = grid()->FixedCols();
  if (n > 0 && n <= DataCols()) return int(head + n - 1);
  if (n < 0 && -n <= head) return int(head + n);
  return -1;
}

int QwiGrid::AplRow(int row) const {
  const int head = grid()->FixedRows();
  // The inverse of AbsoluteRow. With 2 header rows, widget row 0 is −2, row 1 is −1 and row 2 is
  // 1.
  return row >= head ? row - head + 1 : row - head;
}

int QwiGrid::AplCol(int col) const {
  const int head = grid()->FixedCols();
  return col >= head ? col - head + 1 : col - head;
}

void QwiGrid::RepaintCell(int row, int col) {
  // The widget takes the column first.
  if (MStringGrid* g = grid()) g->InvalidateCell(col, row);
}

void QwiGrid::SetCellNumber(GridCell& cell, double number) {
  // The record must exist. The shown text comes from the cell's format mask, or the general form
  // when the mask cannot format the number, and is cut to kMaxCellText.
  CellSpec& s = *cell.record;
  s.kind = kNumberCell;
  s.number = number;
  s.number_valid = 1;
  std::string text;
  if (!format_number_mask(number, s.format, &text)) text = general_number_text(number);
  if (text.size() > kMaxCellText) text.resize(kMaxCellText);
  cell.text = std::move(text);
}

// ---- counts ----

int QwiGrid::SetTotalRows(std::int64_t total, int head) {
  MStringGrid* g = grid();
  // Too many rows is refused with the same code as an allocation failure.
  if (total > kMaxGridRows) return kFileIoError;
  // At least one row; headers below the total.
  const int n = int(std::max<std::int64_t>(total, 1));
  // There is always at least one row, and the headers stay below it. For example, a total of 0
  // gives 1 row and 0 headers, and a total of 2 with 3 headers gives 1 header.
  const int h = head >= n ? n - 1 : head;
  try {
    cells_.resize(std::size_t(n));
    cells_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  // A pending edit on a row that no longer exists is dropped without an onChange.
  if (pending_row_ >= n) pending_row_ = pending_col_ = -1;
  g->SetRowCount(n);
  g->SetFixedRows(h);
  return 0;
}

int QwiGrid::SetTotalCols(std::int64_t total, int head) {
  MStringGrid* g = grid();
  if (total > kMaxGridCols) return kFileIoError;
  const int n = int(std::max<std::int64_t>(total, 1));
  const int h = head >= n ? n - 1 : head;
  for (std::vector<GridCell>& r : cells_)
    if (r.size() > std::size_t(n)) r.resize(std::size_t(n));
  if (pending_col_ >= n) pending_row_ = pending_col_ = -1;
  g->SetColCount(n);
  g->SetFixedCols(h);
  return 0;
}

// ---- style ----

std::int32_t QwiGrid::Style() const {
  MStringGrid* g = grid();
  std::int32_t v = 0;
  if (g->HasOption(MStringGrid::RangeSelect)) v |= kGridStyleRangeSelect;
  if (g->HasOption(MStringGrid::RowSelect)) v |= kGridStyleRowSelect;
  if (g->HasOption(MStringGrid::Tabs)) v |= kGridStyleTabs;
  const auto bars = g->scroll_bars();
  // ScrollBars::Both reports both scroll bits.
  if (bars == MStringGrid::ScrollBars::Vertical || bars == MStringGrid::ScrollBars::Both) v |= kGridStyleVertScroll;
  if (bars == MStringGrid::ScrollBars::Horizontal || bars == MStringGrid::ScrollBars::Both) v |= kGridStyleHorzScroll;
  if (g->HasOption(MStringGrid::RowSizing)) v |= kGridStyleRowSizing;
  if (g->HasOption(MStringGrid::ColSizing)) v |= kGridStyleColSizing;
  if (g->HasOption(MStringGrid::RowMoving)) v |= kGridStyleRowMoving;
  if (g->HasOption(MStringGrid::ColMoving)) v |= kGridStyleColMoving;
  if (g->HasOption(MStringGrid::ThumbTracking)) v |= kGridStyleThumbTracking;
  return v;
}

int QwiGrid::SetStyle(std::int32_t v) {
  MStringGrid* g = grid();
  // Every option is rewritten from its bit, so leaving a bit out turns its option off. Drawing the
  // focused cell as selected follows range selection.
  g->SetOption(MStringGrid::RangeSelect, v & kGridStyleRangeSelect);
  g->SetOption(MStringGrid::DrawFocusSelected, v & kGridStyleRangeSelect);
  g->SetOption(MStringGrid::RowSelect, v & kGridStyleRowSelect);
  g->SetOption(MStringGrid::Tabs, v & kGridStyleTabs);
  const bool vert = v & kGridStyleVertScroll, horz = v & kGridStyleHorzScroll;
  g->SetScrollBars(vert && horz ? MStringGrid::ScrollBars::Both
                   : vert       ? MStringGrid::ScrollBars::Vertical
                   : horz       ? MStringGrid::ScrollBars::Horizontal
                                : MStringGrid::ScrollBars::None);
  g->SetOption(MStringGrid::RowSizing, v & kGridStyleRowSizing);
  g->SetOption(MStringGrid::ColSizing, v & kGridStyleColSizing);
  g->SetOption(MStringGrid::RowMoving, v & kGridStyleRowMoving);
  g->SetOption(MStringGrid::ColMoving, v & kGridStyleColMoving);
  g->SetOption(MStringGrid::ThumbTracking, v & kGridStyleThumbTracking);
  return 0;
}

// ---- get ----

int QwiGrid::GetProperty(int id, void* result, int size) {
  MStringGrid* g = grid();
  // With no grid widget, every property is left to the base class.
  if (!g) return QwiVisctrl::GetProperty(id, result, size);
  const int hr = g->FixedRows(), hc = g->FixedCols();
  switch (id) {
    case wi_id::rows: return return_integer_scalar(result, DataRows());
    case wi_id::cols: return return_integer_scalar(result, DataCols());
    case wi_id::headrows: return return_integer_scalar(result, hr);
    case wi_id::headcols: return return_integer_scalar(result, hc);
    // Rows and columns are in APL numbering, so a current header row answers 0 or less.
    case wi_id::row: return return_integer_scalar(result, g->Row() - hr + 1);
    case wi_id::col: return return_integer_scalar(result, g->Col() - hc + 1);
    case wi_id::activecell: return return_integer_pair(result, g->Row() - hr + 1, g->Col() - hc + 1);
    case wi_id::firstvisible: return return_integer_pair(result, g->TopRow() - hr + 1, g->LeftCol() - hc + 1);
    case wi_id::view: {
      // First visible data row and column, then how many rows and columns are visible.
      const std::int32_t v[4] = {g->TopRow() - hr + 1, g->LeftCol() - hc + 1, g->VisibleRowCount(), g->VisibleColCount()};
      return qwi_return_integers(result, size, v, 4);
    }
    case wi_id::selection: {
      const QRect s = g->Selection();
      // Top, left, height and width. For example, with one header row, widget rows 2 to 4 give top
      // 2 and height 3.
      const std::int32_t v[4] = {s.top() - hr + 1, s.left() - hc + 1, s.height(), s.width()};
      return qwi_return_integers(result, size, v, 4);
    }
    case wi_id::style: return return_integer_scalar(result, Style());
    case wi_id::borderstyle: {
      std::int32_t v = 0;
      if (g->HasOption(MStringGrid::FixedHorzLine)) v |= kGridFixedHorzLine;
      if (g->HasOption(MStringGrid::FixedVertLine)) v |= kGridFixedVertLine;
      if (g->HasOption(MStringGrid::HorzLine)) v |= kGridHorzLine;
      if (g->HasOption(MStringGrid::VertLine)) v |= kGridVertLine;
      return return_integer_scalar(result, v);
    }
    case wi_id::autoeditstart: {
      const bool editing = g->HasOption(MStringGrid::Editing), shown = g->HasOption(MStringGrid::AlwaysShowEditor);
      return return_integer_scalar(result, (editing ? kGridEditing : 0) | (shown ? kGridAlwaysShowEditor : 0));
    }
    case wi_id::gridlines: return return_boolean_scalar(result, g->GridLineWidth() != 0);
    case wi_id::border: return return_boolean_scalar(result, g->frameShape() != QFrame::NoFrame);
    case wi_id::colorhead:
      // A system colour as the class library's integer for it; the grid's
      // own background (−1) and a colour given as such, as their colour.
      return return_integer_scalar(result, header_colour_ < 0 && header_colour_ != kQwiColourParent
                                               ? header_colour_
                                               : rgb_of(g->FixedColour()));
    case wi_id::conversionerrorvalue: return return_float_scalar(result, conversion_error_value_);
    case wi_id::imagesize: {
      double sx, sy;
      GetObjectScale(&sx, &sy, false);
      // Height then width, each in pixels divided by the object's scale.
      const double v[2] = {double(g->GridHeight()) / sy, double(g->GridWidth()) / sx};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::text:
    case wi_id::value: {
      const GridCell* c = CellAt(g->Row(), g->Col());
      if (id == wi_id::value && c && c->record && c->record->kind == kNumberCell)
        return return_float_scalar(result, c->record->number_valid ? c->record->number : conversion_error_value_);
      const std::string text = c ? c->text : std::string();
      return return_translated_text(result, text.c_str(), size);
    }
    case wi_id::editstart:
      // Reading editstart opens the editor on the current cell and answers an empty matrix.
      g->SetEditorMode(true);
      return return_empty_matrix(result);
    case wi_id::colsize:
    case wi_id::rowsize:
    case wi_id::allowselection:
    case wi_id::colortext:
    case wi_id::colorback:
    case wi_id::fontstyle:
    case wi_id::format:
    case wi_id::protect:
    case wi_id::textalign:
    // Cell-addressed properties are queried through SetProperty with a (row col) argument and no
    // data (see CellQuery), so a plain query of them is a domain error.
    case wi_id::valid: return kDomainError;
    case wi_id::number:
    case wi_id::scrollmode:
    case wi_id::selectionmode: return kNonceError;
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

// ---- set ----

int QwiGrid::SetProperty(int id, const void* value) {
  MStringGrid* g = grid();
  if (!g) return QwiVisctrl::SetProperty(id, value);
  const int hr = g->FixedRows(), hc = g->FixedCols();
  // Any std::bad_alloc raised while growing the store or the widget is answered with kFileIoError.
  try {
    switch (id) {
      case wi_id::rows:
      case wi_id::cols:
      case wi_id::headrows:
      case wi_id::headcols: {
        std::int32_t v;
        if (!value || get_one_integer(value, &v) || v < 0) return kDomainError;
        const bool rows = id == wi_id::rows || id == wi_id::headrows;
        const bool head = id == wi_id::headrows || id == wi_id::headcols;
        const std::int64_t data = rows ? DataRows() : DataCols();
        // For rows and cols the total is headers plus v, and for headrows and headcols it is data
        // plus v. For example, 1 header row with rows set to 5 gives 6 rows, and headrows 2 with
        // 10 data rows gives 12.
        const std::int64_t total = head ? data + v : std::int64_t(rows ? hr : hc) + v;
        if (total > INT_MAX) return kDomainError;
        if (head && v >= total) return kDomainError;  // a header needs a data row (column) below it
        const int new_head = head ? v : (rows ? hr : hc);
        return rows ? SetTotalRows(total, new_head) : SetTotalCols(total, new_head);
      }
      case wi_id::row:
      case wi_id::col: {
        std::int32_t v;
        if (!value || get_one_integer(value, &v)) return kDomainError;
        if (id == wi_id::row) {
          if (v < 1 || v > DataRows()) return kDomainError;
          // SetCurrent takes the column first, and each call keeps the other coordinate.
          g->SetCurrent(g->Col(), hr + v - 1);
        } else {
          if (v < 1 || v > DataCols()) return kDomainError;
          g->SetCurrent(hc + v - 1, g->Row());
        }
        return 0;
      }
      case wi_id::activecell:
      case wi_id::firstvisible:
      case wi_id::view: {
        std::int32_t v[2];
        if (const int rc = qwi_exact_integers(value, v, 2)) return rc;
        if (v[0] < 1 || v[0] > DataRows() || v[1] < 1 || v[1] > DataCols()) return kDomainError;
        if (id == wi_id::activecell) {
          // Two calls: the row is moved first, then the column, in the new row.
          g->SetCurrent(g->Col(), hr + v[0] - 1);
          g->SetCurrent(hc + v[1] - 1, g->Row());
        } else {
          // firstvisible and view both set only the top-left cell, and each takes exactly two
          // numbers.
          g->SetTopRow(hr + v[0] - 1);
          g->SetLeftCol(hc + v[1] - 1);
        }
        return 0;
      }
      case wi_id::selection: {
        std::int32_t v[4];
        if (const int rc = qwi_exact_integers(value, v, 4)) return rc;
        if (v[0] < 1 || v[0] > DataRows() || v[1] < 1 || v[1] > DataCols() || v[2] < 0 || v[3] < 0) return kDomainError;
        const std::int64_t top = hr + v[0] - 1, left = hc + v[1] - 1;
        // A height or width of 0 is taken as 1. For example, (2 3 0 2) with one header row and
        // column selects row 2, columns 3 to 4.
        const std::int64_t bottom = top + std::max(v[2], 1) - 1, right = left + std::max(v[3], 1) - 1;
        // The widget takes left, top, right, bottom. The far edges are only kept within INT_MAX
        // here.
        g->SetSelection(int(left), int(top), int(std::min<std::int64_t>(right, INT_MAX)),
                        int(std::min<std::int64_t>(bottom, INT_MAX)));
        return 0;
      }
      case wi_id::style: {
        std::int32_t v;
        if (!value || get_one_integer(value, &v)) return kDomainError;
        return SetStyle(v);
      }
      case wi_id::borderstyle: {
        std::int32_t v;
        if (!value || get_one_integer(value, &v)) return kDomainError;
        g->SetOption(MStringGrid::FixedHorzLine, v & kGridFixedHorzLine);
        g->SetOption(MStringGrid::FixedVertLine, v & kGridFixedVertLine);
        g->SetOption(MStringGrid::HorzLine, v & kGridHorzLine);
        g->SetOption(MStringGrid::VertLine, v & kGridVertLine);
        return 0;
      }
      case wi_id::autoeditstart: {
        std::int32_t v;
        if (!value || get_one_integer(value, &v)) return kDomainError;
        // Editing is on for any nonzero value. The always-shown editor needs its own bit.
        g->SetOption(MStringGrid::Editing, v != 0);
        g->SetOption(MStringGrid::AlwaysShowEditor, v & kGridAlwaysShowEditor);
        return 0;
      }
      case wi_id::gridlines: {
        std::int32_t v;
        if (!value || get_one_boolean(value, &v)) return kDomainError;
        // The boolean is used as a line width of 0 or 1.
        g->SetGridLineWidth(v);
        return 0;
      }
      case wi_id::border: {
        std::int32_t v;
        if (!value || get_one_boolean(value, &v)) return kDomainError;
        g->setFrameShape(v ? QFrame::StyledPanel : QFrame::NoFrame);
        return 0;
      }
      case wi_id::colorhead: {
        std::int32_t fg, bg;
        if (!value) return kDomainError;
        if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
        // The number is kept as given, because GetProperty reports negative codes other than
        // kQwiColourParent as they were written.
        header_colour_ = fg;
        // The default gives the palette's button colour, the parent code gives the grid's own
        // background, and any other number is converted by qwi_colour.
        g->SetFixedColour(fg == kQwiColourDefault  ? g->palette().color(QPalette::Button)
                          : fg == kQwiColourParent ? g->GridColour()
                                                   : qwi_colour(fg));
        return 0;
      }
      case wi_id::color: {
        std::int32_t fg, bg;
        if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
        // A negative colour gives the palette's default button text or Base colour.
        g->SetFontColour(fg < 0 ? g->palette().color(QPalette::ButtonText) : qwi_colour(fg));
        g->SetGridColour(bg < 0 ? g->palette().color(QPalette::Base) : qwi_colour(bg));
        return 0;
      }
      case wi_id::conversionerrorvalue: {
        double v;
        int n = 0;
        if (!value) return kDomainError;
        if (const int rc = get_n_floats(value, &v, 1, &n)) return rc;
        // Exactly one number is taken, and any other count is a length error.
        if (n != 1) return kLengthError;
        conversion_error_value_ = v;
        return 0;
      }
      case wi_id::text:
      case wi_id::value:
      case wi_id::allowselection:
      case wi_id::colortext:
      case wi_id::colorback:
      case wi_id::fontstyle:
      case wi_id::format:
      case wi_id::protect:
      case wi_id::textalign:
      case wi_id::valid: {
        Block b;
        if (const int rc = ReadBlock(value, &b)) return rc;
        // Without data the cells are queried. With data they are written, except `valid`, which
        // can only be read.
        if (!b.data) return CellQuery(id, b);
        if (id == wi_id::valid) return kDomainError;
        return CellSet(id, b);
      }
      case wi_id::colsize:
      case wi_id::rowsize: return Sizes(id == wi_id::colsize, value);
      case wi_id::insertrows:
      case wi_id::insertcols: return InsertLines(id == wi_id::insertcols, value);
      case wi_id::deleterows:
      case wi_id::deletecols: return DeleteLines(id == wi_id::deletecols, value);
      case wi_id::pointtocell: return PointToCell(value);
      case wi_id::number:
      case wi_id::scrollmode:
      case wi_id::selectionmode: return kNonceError;
      default: return QwiVisctrl::SetProperty(id, value);
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- cell-addressed arguments ----

int QwiGrid::ReadBlock(const void* v, Block* b) const {
  // The argument is a vector of two or three items: rows, columns and, optionally, the data.
  if (!v) return kDomainError;
  if (qwi_rank(v) != 1) return kRankError;
  const std::uint32_t n = qwi_item_count(v);
  if (n < 2) return kLengthError;
  const int t = ArrayImage(v).type();
  // The numeric form names one cell. For example, (1 2 5) with one header row and column is widget
  // row 1, column 2, with value 5.
  if (is_grid_numeric(t)) {
    // (row col) or (row col value): one cell.
    if (n > 3) return kLengthError;
    std::int32_t rc[2];
    for (int k = 0; k < 2; ++k) {
      char err = 0;
      const double x = get_nth_float(k, v, &err);
      if (err || near_integer(x, &rc[k])) return kDomainError;
    }
    const int row = AbsoluteRow(rc[0]), col = AbsoluteCol(rc[1]);
    if (row < 0 || col < 0) return kIndexError;
    b->rows = {row};
    b->cols = {col};
    b->simple = true;
    if (n == 3) {
      char err = 0;
      b->simple_item.number = get_nth_float(2, v, &err);
      b->data = v;
    }
    return 0;
  }
  // The nested form holds row numbers, column numbers and optional data, and the block covers
  // every row–column pair.
  if (t != kGridNested) return kDomainError;
  if (n > 3) return kLengthError;
  std::vector<std::int64_t> numbers;
  for (int axis = 0; axis < 2; ++axis) {
    if (const int rc = read_line_numbers(qwi_nested_item(v, std::uint32_t(axis)), &numbers)) return rc;
    std::vector<int>& out = axis == 0 ? b->rows : b->cols;
    out.reserve(numbers.size());
    for (std::int64_t k : numbers) {
      const int a = axis == 0 ? AbsoluteRow(k) : AbsoluteCol(k);
      if (a < 0) return kIndexError;
      out.push_back(a);
    }
  }
  if (n == 3) {
    const void* d = qwi_nested_item(v, 2);
    const std::size_t r = b->rows.size(), c = b->cols.size();
    switch (qwi_rank(d)) {
      case 0: break;
      case 1: {
        const std::size_t len = qwi_item_count(d);
        // Data fits as a scalar for every cell, as a character vector for one cell, as a vector
        // along a single row or column, or as a matrix of rows by columns. For example, 3 rows and
        // 1 column take a vector of 3.
        const bool fits = (r * c == 1 && ArrayImage(d).type() == kGridChar) || (r == 1 && c == len) || (c == 1 && r == len);
        if (!fits) return kLengthError;
        break;
      }
      case 2:
        if (ArrayImage(d).length(0) != r || ArrayImage(d).length(1) != c) return kLengthError;
        break;
      default: return kRankError;
    }
    b->data = d;
  }
  return 0;
}

int QwiGrid::ReadItem(const Block& b, std::size_t i, std::size_t j, Item* item, std::size_t limit) const {
  if (b.simple) {
    *item = b.simple_item;
    return 0;
  }
  const void* d = b.data;
  const int t = ArrayImage(d).type();
  const int rank = qwi_rank(d);
  // For rank 1 one of i and j is 0, because the block is a single row or column, so i + j indexes
  // the vector.
  const std::size_t idx = rank == 0 ? 0 : rank == 1 ? i + j : i * b.cols.size() + j;
  item->is_text = false;
  if (is_grid_numeric(t)) {
    char err = 0;
    item->number = get_nth_float(int(idx), d, &err);
    return err ? kDomainError : 0;
  }
  if (t == kGridChar) {
    item->is_text = true;
    const std::uint8_t* p = ArrayImage(d).data();
    // A character vector is the whole text of the one cell it fits. A character matrix gives one
    // character to each cell.
    item->text = rank == 1 ? display_text(p, qwi_item_count(d), limit) : display_text(p + idx, 1, limit);
    return 0;
  }
  if (t != kGridNested) return kDomainError;
  const void* x = qwi_nested_item(d, std::uint32_t(idx));
  const int xt = ArrayImage(x).type();
  const int xr = qwi_rank(x);
  if (is_grid_numeric(xt)) {
    if (qwi_item_count(x) != 1) return kRankError;
    char err = 0;
    const double number = get_nth_float(0, x, &err);
    if (err) return kDomainError;
    // Within 1e-6 of a whole number: that number.
    std::int32_t k;
    // A near-whole number is stored as that whole number. For example, 2.0000001 becomes 2.
    item->number = near_integer(number, &k) == 0 ? double(k) : number;
    return 0;
  }
  if (xt == kGridChar) {
    item->is_text = true;
    const std::uint8_t* p = ArrayImage(x).data();
    // A character item may be a scalar, a vector or a one-row matrix, and any other shape is a
    // rank error.
    if (xr == 0) item->text = display_text(p, 1, limit);
    else if (xr == 1) item->text = display_text(p, qwi_item_count(x), limit);
    else if (xr == 2 && ArrayImage(x).length(0) == 1) item->text = display_text(p, ArrayImage(x).length(1), limit);
    else return kRankError;
    return 0;
  }
  return kRankError;
}

QwiGrid::Answer QwiGrid::CellAnswer(int id, int row, int col) const {
  // Answer holds a pointer to text, so an empty text points at this static string, which outlives
  // the call.
  static const std::string kEmpty;
  const GridCell* c = CellAt(row, col);
  const CellSpec* s = c && c->record ? &*c->record : nullptr;
  const bool number_cell = s && s->kind == kNumberCell;
  const bool header = row < grid()->FixedRows() || col < grid()->FixedCols();
  const auto text = [](const std::string& t) { return Answer{kGridChar, &t, 0, 0}; };
  const auto integer = [](std::int32_t v) { return Answer{kGridInt, nullptr, v, 0}; };
  switch (id) {
    case wi_id::text: return text(c ? c->text : kEmpty);
    case wi_id::value:
      if (number_cell) return Answer{kGridFloat, nullptr, 0, s->number_valid ? s->number : conversion_error_value_};
      return text(c ? c->text : kEmpty);
    case wi_id::format: return text(s ? s->format : kEmpty);
    case wi_id::colortext: return integer(s ? s->text_colour : -1);
    case wi_id::colorback: return integer(s ? s->back_colour : -1);
    case wi_id::fontstyle: return integer(s ? s->font_style : -1);
    case wi_id::textalign:
      // With no alignment set, header cells centre in both directions, number cells go right and
      // top, and other cells go left and top. DrawCellContents chooses the same way.
      return integer(s && s->align ? s->align
                     : header      ? kGridAlignCentre | kGridAlignMiddle
                     : number_cell ? kGridAlignRight | kGridAlignTop
                                   : kGridAlignLeft | kGridAlignTop);
    case wi_id::allowselection: return integer(s && s->no_select ? 0 : 1);
    case wi_id::protect: return integer(s && s->unprotected ? 0 : 1);
    case wi_id::valid: return integer(number_cell ? s->number_valid : 1);
    default: return integer(0);
  }
}

namespace {

// The size of an answer's array object.
std::size_t answer_size(int type, std::size_t text_length) {
  // A text item is 16 bytes plus its characters, rounded up to a multiple of 4, a float is 20
  // bytes and an integer 16. For example, text of length 5 takes 24 bytes and text of length 4
  // takes 20.
  return type == kGridChar ? (16 + text_length + 3) & ~std::size_t{3} : type == kGridFloat ? 20 : 16;
}

}  // namespace

int QwiGrid::CellQuery(int id, const Block& b) {
  const std::size_t n = b.rows.size() * b.cols.size();
  const std::vector<std::uint32_t> shape = {std::uint32_t(b.rows.size()), std::uint32_t(b.cols.size())};
  // A block with no cells still answers an empty nested array of shape rows by columns.
  if (n == 0) {
    void* area = system()->SetQwiResult(64);
    return !area || qwi_return_nested(area, 64, shape, {}) ? kFileIoError : 0;
  }
  // The nested matrix is written in place: its header, the offsets of the
  // items, then each item, sized in a first pass.
  const std::size_t head = 12 + 8 + 4 * n;
  std::size_t size = head;
  for (int row : b.rows)
    for (int col : b.cols) {
      const Answer a = CellAnswer(id, row, col);
      size += answer_size(a.type, a.text ? a.text->size() : 0);
      // The total is capped before it is narrowed to int below.
      if (size > 0x7FFFFF00) return kFileIoError;
    }
  auto* out = static_cast<std::uint8_t*>(system()->SetQwiResult(int(size + 128)));
  if (!out) return kFileIoError;
  // Only the header is zeroed here. Each item is zeroed as it is written.
  std::memset(out, 0, head);
  put_word(out, 4, std::uint32_t(size));
  out[8] = kGridNested;
  out[10] = 8;
  put_word(out, 12, shape[0]);
  put_word(out, 16, shape[1]);
  std::size_t at = head, k = 0;
  for (int row : b.rows)
    for (int col : b.cols) {
      // The answers are computed again and come out the same, so each item takes exactly the size
      // counted in the first pass.
      const Answer a = CellAnswer(id, row, col);
      const std::size_t len = a.text ? a.text->size() : 0;
      const std::size_t item = answer_size(a.type, len);
      std::uint8_t* p = out + at;
      std::memset(p, 0, item);
      put_word(p, 4, std::uint32_t(item));
      p[8] = std::uint8_t(a.type);
      if (a.type == kGridChar) {
        p[10] = 4;
        put_word(p, 12, std::uint32_t(len));
        // Characters go back through fontin into the host's internal characters.
        for (std::size_t i = 0; i < len; ++i) p[16 + i] = fontin(static_cast<unsigned char>((*a.text)[i]));
      } else if (a.type == kGridFloat) {
        std::memcpy(p + 12, &a.number, 8);
      } else {
        std::memcpy(p + 12, &a.integer, 4);
      }
      // Item k's offset, from the start of the result, goes in the table that follows the two
      // lengths.
      put_word(out, 20 + 4 * k++, std::uint32_t(at));
      at += item;
    }
  return 0;
}

int QwiGrid::SetOneCell(int id, int row, int col, const Item& item) {
  std::int32_t k = 0;
  // True only for a number exactly equal to a whole number. For example, 3.0 qualifies, while 3.5
  // and text do not.
  const bool integer = !item.is_text && near_integer(item.number, &k) == 0 && double(k) == item.number;
  switch (id) {
    case wi_id::text:
      if (!item.is_text) return kDomainError;
      // Only the text changes. The cell's kind and stored number stay as they are.
      CellRef(row, col).text = item.text;
      return 0;
    case wi_id::value: {
      GridCell& c = CellRef(row, col);
      if (item.is_text) {
        c.text = item.text;
        // Text given as value turns a number cell into a text cell and keeps its other settings.
        if (c.record) c.record->kind = kTextCell;
        return 0;
      }
      if (!c.record) c.record.emplace();
      SetCellNumber(c, item.number);
      return 0;
    }
    case wi_id::format: {
      // The mask is kept whole (up to kMaxMaskText); one longer than a
      // number's formatting takes leaves the number in its general form.
      if (!item.is_text) return kDomainError;
      GridCell& c = CellRef(row, col);
      if (!c.record) c.record.emplace();
      // Setting a format makes the cell numeric, and a valid number is shown again through the new
      // mask.
      c.record->kind = kNumberCell;
      c.record->format = item.text;
      if (c.record->number_valid) SetCellNumber(c, c.record->number);
      return 0;
    }
    default: break;
  }
  if (!integer) return kDomainError;
  CellSpec& s = RecordOf(row, col);
  switch (id) {
    case wi_id::colortext: s.text_colour = k; break;
    case wi_id::colorback: s.back_colour = k; break;
    case wi_id::fontstyle: s.font_style = k; break;
    // −1 is stored as 0, which means the default alignment when the cell is drawn and answered.
    case wi_id::textalign: s.align = k == -1 ? 0 : k; break;
    // Only 0 forbids selection (or removes protection below). Any other whole number allows it.
    case wi_id::allowselection: s.no_select = k == 0; break;
    case wi_id::protect: s.unprotected = k == 0; break;
    default: return kDomainError;
  }
  return 0;
}

int QwiGrid::CellSet(int id, const Block& b) {
  // A block with no rows or no columns writes nothing and succeeds.
  if (b.rows.empty() || b.cols.empty()) return 0;
  // What the call may add to the host's memory, checked before anything
  // changes: the cells the rows are widened by, and a text given once for
  // every cell copied into each.
  const std::size_t width = std::size_t(*std::max_element(b.cols.begin(), b.cols.end())) + 1;
  std::vector<int> rows = b.rows;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::uint64_t stored = 0, added = 0;
  for (int row : rows) {
    const std::size_t have = cells_[std::size_t(row)].size();
    if (have < width) added += width - have;
  }
  if (added > 0)
    for (const std::vector<GridCell>& r : cells_) stored += r.size();
  std::uint64_t shared_text = 0;
  // A character vector, or a nested scalar holding characters, is copied into every cell of the
  // block, so its length counts once per cell.
  if (!b.simple && ArrayImage(b.data).type() == kGridChar && qwi_rank(b.data) <= 1) shared_text = qwi_item_count(b.data);
  if (!b.simple && ArrayImage(b.data).type() == kGridNested && qwi_rank(b.data) == 0) {
    const void* x = qwi_nested_item(b.data, 0);
    if (ArrayImage(x).type() == kGridChar) shared_text = qwi_item_count(x);
  }
  const std::uint64_t cells = std::uint64_t(b.rows.size()) * b.cols.size();
  if (stored + added > kMaxGridCells ||
      added * sizeof(GridCell) + cells * std::min<std::uint64_t>(shared_text, kMaxCellText) > kMaxGridBytes)
    return kFileIoError;
  // Each row is widened once to the block's last column, not cell by cell.
  for (int row : b.rows) {
    std::vector<GridCell>& r = cells_[std::size_t(row)];
    // Growing each row once, to the block's last column, means CellRef never resizes inside the
    // loop below.
    if (r.size() < width) r.resize(width);
  }
  int rc = 0;
  // Writing stops at the first error. Cells written before it keep their new values, and that
  // error code is returned.
  for (std::size_t i = 0; i < b.rows.size() && rc == 0; ++i) {
    for (std::size_t j = 0; j < b.cols.size(); ++j) {
      Item item;
      rc = ReadItem(b, i, j, &item, id == wi_id::format ? kMaxMaskText : kMaxCellText);
      if (rc == 0) rc = SetOneCell(id, b.rows[i], b.cols[j], item);
      if (rc) break;
    }
  }
  // An editor open on a cell the program wrote shows what was written, so
  // that the next key edits that and does not put the old text back.
  MStringGrid* g = grid();
  if ((id == wi_id::text || id == wi_id::value || id == wi_id::format) &&
      std::find(b.rows.begin(), b.rows.end(), g->EditorRow()) != b.rows.end() &&
      std::find(b.cols.begin(), b.cols.end(), g->EditorCol()) != b.cols.end())
    g->ReloadEditor();
  // The whole grid is repainted, not each cell written.
  g->InvalidateGrid();
  return rc;
}

// ---- sizes ----

int QwiGrid::Sizes(bool cols, const void* value) {
  // Nested (numbers sizes) sets sizes, and a simple list of numbers queries them. Line number 0
  // stands for the default size.
  MStringGrid* g = grid();
  if (!value) return kDomainError;
  const int head = cols ? g->FixedCols() : g->FixedRows();
  const int count = cols ? g->ColCount() : g->RowCount();
  // The absolute line of a number: −1 for the default size, −2 out of range.
  const auto line_of = [&](std::int32_t n) -> int {
    if (n == 0) return -1;
    // With 1 header and 5 lines in all, 1 gives 1, −1 gives 0, and 5 or −2 fall outside and give
    // −2.
    const std::int64_t a = n > 0 ? std::int64_t(head) + n - 1 : std::int64_t(head) + n;
    return a < 0 || a >= count ? -2 : int(a);
  };
  const auto size_of = [&](int line) {
    if (line == -1) return cols ? g->DefaultColWidth() : g->DefaultRowHeight();
    return cols ? g->ColWidth(line) : g->RowHeight(line);
  };
  if (qwi_is_nested(value)) {
    if (qwi_rank(value) > 1) return kRankError;
    if (qwi_item_count(value) != 2 || qwi_rank(value) != 1) return kLengthError;
    const void* numbers = qwi_nested_item(value, 0);
    const void* sizes = qwi_nested_item(value, 1);
    for (const void* part : {numbers, sizes}) {
      if (!is_grid_numeric(ArrayImage(part).type())) return kDomainError;
      if (qwi_rank(part) > 1) return kRankError;
    }
    const std::uint32_t nn = qwi_item_count(numbers), ns = qwi_item_count(sizes);
    // One size for every number, or one size per number.
    if (ns != nn && ns != 1) return kLengthError;
    for (std::uint32_t k = 0; k < nn; ++k) {
      char err = 0;
      std::int32_t n, s;
      if (near_integer(get_nth_float(int(k), numbers, &err), &n) || err) return kDomainError;
      if (near_integer(get_nth_float(ns == 1 ? 0 : int(k), sizes, &err), &s) || err) return kDomainError;
      // Each size is in pixels, from 0 to kMaxLineSize.
      if (s < 0 || s > kMaxLineSize) return kDomainError;
      const int line = line_of(n);
      if (line == -2) return kIndexError;
      if (line == -1) {
        if (cols) g->SetDefaultColWidth(s);
        else g->SetDefaultRowHeight(s);
      } else if (cols) {
        g->SetColWidth(line, s);
      } else {
        g->SetRowHeight(line, s);
      }
    }
    return 0;
  }
  if (!is_grid_numeric(ArrayImage(value).type())) return kDomainError;
  if (qwi_rank(value) > 1) return kRankError;
  const std::uint32_t n = qwi_item_count(value);
  std::vector<std::int32_t> out;
  out.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    char err = 0;
    std::int32_t x;
    if (near_integer(get_nth_float(int(k), value, &err), &x) || err) return kDomainError;
    const int line = line_of(x);
    if (line == -2) return kIndexError;
    out.push_back(size_of(line));
  }
  // Room for the result header and one 4-byte integer per number.
  const int room = int(16 + 4 * std::size_t(n) + 8);
  void* area = system()->SetQwiResult(room);
  if (!area) return kFileIoError;
  return qwi_return_integers(area, room, out.data(), int(n)) ? kFileIoError : 0;
}

// ---- inserting and deleting rows and columns ----

int QwiGrid::InsertLines(bool cols, const void* value) {
  MStringGrid* g = grid();
  std::vector<double> numbers;
  if (const int rc = read_method_numbers(value, &numbers)) return rc;
  const int head = cols ? g->FixedCols() : g->FixedRows();
  const int count = cols ? g->ColCount() : g->RowCount();
  const int data = count - head;
  std::vector<int> at;
  at.reserve(numbers.size());
  for (double x : numbers) {
    const double c = std::ceil(x);
    if (!(c >= -2147483648.0 && c <= 2147483647.0)) return kIndexError;
    const auto n = static_cast<std::int64_t>(c);
    if (n == 0) return kIndexError;
    if (n > 0 && n > std::int64_t(data) + 1) return kIndexError;
    if (n < 0 && -n > head) return kIndexError;
    // With 1 header and 3 data lines, 4 gives index 4 (at the end) and −1 gives 0.
    at.push_back(int(n > 0 ? head + n - 1 : head + n));
  }
  if (std::int64_t(count) + std::int64_t(at.size()) > (cols ? kMaxGridCols : kMaxGridRows)) return kFileIoError;
  if (at.empty()) return 0;
  // A pending edit is committed, with its onChange, while its row and column still name the edited
  // cell.
  if (pending_row_ >= 0) {
    edit_timer_->stop();
    const int r = pending_row_, c = pending_col_;
    pending_row_ = pending_col_ = -1;
    OnEditChangedHandler(r, c);
  }
  // Duplicate positions stay, each inserting one more line at the same place.
  std::stable_sort(at.begin(), at.end());
  if (!cols) {
    std::vector<std::vector<GridCell>> out;
    out.reserve(cells_.size() + at.size());
    std::size_t k = 0;
    // The loop runs to size(), so insertions at the end are placed too. For example, positions
    // {1,1} with rows a, b, c give a, new, new, b, c.
    for (std::size_t r = 0; r <= cells_.size(); ++r) {
      while (k < at.size() && std::size_t(at[k]) == r) out.emplace_back(), ++k;
      if (r < cells_.size()) out.push_back(std::move(cells_[r]));
    }
    cells_.swap(out);
  } else {
    for (std::vector<GridCell>& row : cells_) {
      // A row with no stored cells has nothing to shift.
      if (row.empty()) continue;
      std::vector<GridCell> out;
      out.reserve(row.size() + at.size());
      std::size_t k = 0;
      for (std::size_t c = 0; c <= row.size(); ++c) {
        while (k < at.size() && std::size_t(at[k]) == c) {
          // Positions at or past a row's stored length add no cells, because unstored cells are
          // already empty.
          if (c < row.size()) out.emplace_back();
          ++k;
        }
        if (c < row.size()) out.push_back(std::move(row[c]));
      }
      row.swap(out);
    }
  }
  // The widget gets the same sorted positions, so its lines match the store.
  if (cols) g->InsertColsAt(at);
  else g->InsertRowsAt(at);
  CloseEditorOnMovedLines();
  return 0;
}

int QwiGrid::DeleteLines(bool cols, const void* value) {
  MStringGrid* g = grid();
  std::vector<double> numbers;
  if (const int rc = read_method_numbers(value, &numbers)) return rc;
  const int head = cols ? g->FixedCols() : g->FixedRows();
  const int count = cols ? g->ColCount() : g->RowCount();
  std::vector<char> marked(std::size_t(count), 0);
  for (double x : numbers) {
    std::int32_t n;
    // Numbers must be close to whole numbers here, where InsertLines rounds them up.
    if (near_integer(x, &n)) return kDomainError;
    const int a = cols ? AbsoluteCol(n) : AbsoluteRow(n);
    if (a < 0) return kIndexError;
    marked[std::size_t(a)] = 1;
  }
  // Every number has been checked before an empty list returns.
  if (numbers.empty()) return 0;
  if (pending_row_ >= 0) {
    edit_timer_->stop();
    const int r = pending_row_, c = pending_col_;
    pending_row_ = pending_col_ = -1;
    // A pending edit is committed unless its row or column is being deleted, in which case it is
    // dropped.
    if (!marked[std::size_t(cols ? c : r)]) OnEditChangedHandler(r, c);
  }
  if (!cols) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < cells_.size(); ++r) {
      if (marked[r]) continue;
      if (w != r) cells_[w] = std::move(cells_[r]);
      ++w;
    }
    cells_.resize(w);
  } else {
    for (std::vector<GridCell>& row : cells_) {
      std::size_t w = 0;
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (marked[c]) continue;
        if (w != c) row[w] = std::move(row[c]);
        ++w;
      }
      row.resize(w);
    }
  }
  // The widget's sizes: runs of marked lines from the bottom up.
  for (int k = count; k > 0;) {
    if (!marked[std::size_t(k - 1)]) {
      --k;
      continue;
    }
    int first = k - 1;
    while (first > 0 && marked[std::size_t(first - 1)]) --first;
    if (cols) g->RemoveCols(first, k - first);
    else g->RemoveRows(first, k - first);
    k = first;
  }
  // The widget's own rules: at least one line, the headers below the total.
  const int total = cols ? g->ColCount() : g->RowCount();
  const int rc =
      cols ? SetTotalCols(total, std::min(head, g->FixedCols())) : SetTotalRows(total, std::min(head, g->FixedRows()));
  CloseEditorOnMovedLines();
  return rc;
}

// Closes the cell editor once lines have been inserted or deleted under it,
// so that it holds no text of a cell that has moved. Closing hands the focus
// back to the grid, which opens an always-shown editor again at once: done
// after the move, that editor reads the text now in the current cell.
void QwiGrid::CloseEditorOnMovedLines() {
  grid()->HideEditor();
  grid()->InvalidateGrid();
}

int QwiGrid::PointToCell(const void* value) {
  MStringGrid* g = grid();
  double v[2];
  if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
  double sx, sy;
  GetObjectScale(&sx, &sy, false);
  // Pixels are truncated and held within ±1e9 before conversion to int.
  const auto pixel = [](double x) { return int(std::clamp(std::trunc(x), -1e9, 1e9)); };
  // The argument is (y x) in object units. It is scaled to pixels and made relative to the
  // viewport.
  const QPoint p = QPoint(pixel(v[1] * sx), pixel(v[0] * sy)) - g->viewport()->geometry().topLeft();
  int col, row;
  g->MouseToCell(p, &col, &row);
  // A point outside any cell answers 0 for that coordinate, and header cells answer negative
  // numbers.
  const std::int32_t r = row < 0 ? 0 : AplRow(row), c = col < 0 ? 0 : AplCol(col);
  void* area = system()->SetQwiResult(24);
  if (!area) return kFileIoError;
  return return_integer_pair(area, r, c);
}

// ---- drawing ----

void QwiGrid::DrawCellContents(QPainter& p, int col, int row, const QRect& rect, bool selected) {
  MStringGrid* g = grid();
  const GridCell* cell = CellAt(row, col);
  const CellSpec* s = cell && cell->record ? &*cell->record : nullptr;
  int align = s ? s->align : 0;
  // Alignment 0 takes the same defaults as CellAnswer gives for textalign.
  if (align == 0)
    align = row < g->FixedRows() || col < g->FixedCols() ? kGridAlignCentre | kGridAlignMiddle
            : s && s->kind == kNumberCell                            ? kGridAlignRight | kGridAlignTop
                                                           : kGridAlignLeft | kGridAlignTop;
  // −1 keeps the painter's current pen, and likewise for font style and background below.
  if (s && s->text_colour != -1) p.setPen(cell_colour(s->text_colour));
  if (s && s->font_style != -1) {
    QFont f = p.font();
    // Font style bits: 1 bold, 2 italic, 4 underline and 16 strike-out.
    f.setBold(s->font_style & 1);
    f.setItalic(s->font_style & 2);
    f.setUnderline(s->font_style & 4);
    f.setStrikeOut(s->font_style & 16);
    p.setFont(f);
  }
  // A selected cell keeps the selection highlight.
  if (!selected && s && s->back_colour != -1) p.fillRect(rect, cell_colour(s->back_colour));
  if (!cell || cell->text.empty()) return;
  // Text with '\n' is drawn as several lines.
  const QStringList lines = font_text_to_unicode(cell->text).split(QLatin1Char('\n'));
  const QFontMetrics fm(p.font());
  const int vert = align & kGridAlignVertical, horz = align & kGridAlignHorizontal;
  const int width = rect.width(), height = rect.height();
  // Right-aligned text keeps 4 pixels from the right edge, and left-aligned text starts 2 pixels
  // in.
  const auto place_x = [&](int w) { return horz == kGridAlignRight ? width - w - 4 : horz == kGridAlignCentre ? (width - w) / 2 : 2; };
  int y = 2;
  if (lines.size() == 1) {
    const int h = fm.height();
    // For example, a 20-pixel cell with 14-pixel text puts middle-aligned text at 3 and
    // bottom-aligned text at 2.
    y = vert == kGridAlignBottom ? height - h - 4 : vert == kGridAlignMiddle ? (height - h) / 2 : 2;
  } else if (vert & (kGridAlignBottom | kGridAlignMiddle)) {
    // Several lines go by the bits: the middle one centres, else the bottom.
    const int total = fm.height() * int(lines.size());
    y = vert & kGridAlignMiddle ? (height - total) / 2 : height - total - 4;
  }
  for (const QString& line : lines) {
    const int w = fm.horizontalAdvance(line);
    p.drawText(rect.left() + place_x(w), rect.top() + y + fm.ascent(), line);
    y += fm.height();
  }
}

// ---- editing ----

std::string QwiGrid::EditText(int col, int row) const {
  const GridCell* c = CellAt(row, col);
  if (!c) return {};
  // A valid number is edited in its plain form, not in the formatted text.
  if (c->record && c->record->kind == kNumberCell && c->record->number_valid)
    return edit_number_text(c->record->number);
  return c->text;
}

void QwiGrid::OnEditorTextChanged(int col, int row, const std::string& text) {
  // Positions outside the store are ignored. A column past a row's length grows that row.
  if (row < 0 || col < 0 || std::size_t(row) >= cells_.size()) return;
  GridCell& c = CellRef(row, col);
  c.text = text.size() > kMaxCellText ? text.substr(0, kMaxCellText) : text;
  // Moving on to another cell commits the previous pending edit first, so each cell raises its own
  // onChange.
  if (pending_row_ >= 0 && (pending_row_ != row || pending_col_ != col)) {
    const int r = pending_row_, k = pending_col_;
    pending_row_ = pending_col_ = -1;
    OnEditChangedHandler(r, k);
  }
  pending_row_ = row;
  pending_col_ = col;
  // The timer runs again after each change and commits once the editor leaves the cell.
  edit_timer_->start();
}

void QwiGrid::OnTimer() {
  MStringGrid* g = grid();
  QLineEdit* editor = g ? g->InplaceEditor() : nullptr;
  if (!editor) return;
  // The edit is still under way while the visible editor and the current cell are both on the
  // pending cell.
  if (editor->isVisible() && g->Row() == pending_row_ && g->Col() == pending_col_ && g->EditorRow() == pending_row_ &&
      g->EditorCol() == pending_col_)
    return;
  edit_timer_->stop();
  editor->setModified(false);
  if (pending_row_ >= 0) {
    const int r = pending_row_, c = pending_col_;
    pending_row_ = pending_col_ = -1;
    OnEditChangedHandler(r, c);
  }
}

void QwiGrid::OnEditChangedHandler(int row, int col) {
  if (std::size_t(row) >= cells_.size()) return;
  std::int32_t valid = 1;
  GridCell& c = CellRef(row, col);
  if (c.record && c.record->kind == kNumberCell) {
    double x;
    // For a number cell the edited text is read as a number. Text that does not read marks the
    // cell invalid, and valid 0 goes with the onChange.
    if (read_number_text(c.text, &x)) {
      SetCellNumber(c, x);
    } else {
      c.record->number_valid = 0;
      valid = 0;
    }
  }
  RepaintCell(row, col);
  const int hr = grid()->FixedRows(), hc = grid()->FixedCols();
  // onChange gets the row and column in APL numbering and the valid flag.
  CheckUserEvent(wi_event::onChange, row - hr + 1, col - hc + 1, valid, 0);
}

bool QwiGrid::OnCellSelectHandler(int col, int row) {
  const GridCell* c = CellAt(row, col);
  // A cell with selection turned off refuses the move. Otherwise onSelChange is raised before the
  // move is allowed.
  if (c && c->record && c->record->no_select) return false;
  CheckUserEvent(wi_event::onSelChange, row - grid()->FixedRows() + 1, col - grid()->FixedCols() + 1, 0, 0);
  return true;
}

void QwiGrid::OnRowMovedHandler(int from, int to) {
  if (std::size_t(from) < cells_.size() && std::size_t(to) < cells_.size() && from != to) {
    // The store is rotated as the widget moved the row. For example, moving row 1 to 3 turns a, b,
    // c, d into a, c, d, b.
    if (from < to) std::rotate(cells_.begin() + from, cells_.begin() + from + 1, cells_.begin() + to + 1);
    else std::rotate(cells_.begin() + to, cells_.begin() + from, cells_.begin() + from + 1);
  }
  if (hooked(wi_event::onRowMoved))
    CheckUserEvent(wi_event::onRowMoved, from - grid()->FixedRows() + 1, to - grid()->FixedRows() + 1, 0, 0);
}

void QwiGrid::OnColMovedHandler(int from, int to) {
  if (from != to && from >= 0 && to >= 0) {
    const std::size_t need = std::size_t(std::max(from, to)) + 1;
    for (std::vector<GridCell>& row : cells_) {
      // Rows that end before either position are skipped. The others grow to reach both positions
      // before rotating, so their cells follow the column.
      if (row.size() <= std::size_t(std::min(from, to))) continue;
      if (row.size() < need) row.resize(need);
      if (from < to) std::rotate(row.begin() + from, row.begin() + from + 1, row.begin() + to + 1);
      else std::rotate(row.begin() + to, row.begin() + from, row.begin() + from + 1);
    }
  }
  if (hooked(wi_event::onColMoved))
    CheckUserEvent(wi_event::onColMoved, from - grid()->FixedCols() + 1, to - grid()->FixedCols() + 1, 0, 0);
}

}  // namespace zema
