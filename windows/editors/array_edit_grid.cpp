// The array editor's grid: the grid widget's keys and clicks, the axis
// tab strips, cell indexing, text and painting, and cell editing in place
// with the deferred commit.
#include "windows/editors/array_edit_window.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <new>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/task.h"
#include "host/utilities.h"
#include "windows/editors/array_edit_shared.h"
#include "windows/shell.h"

namespace zema {

using namespace array_edit;

namespace {

// Cell backgrounds by class: white for numbers, pale yellow for characters, pale blue for
// everything else.
const QColor kNumericBack(0xFF, 0xFF, 0xFF);
const QColor kCharBack(0xFF, 0xFF, 0xE0);
const QColor kOtherBack(0xF0, 0xF0, 0xFF);

// Maps n internal bytes to the display font, one for one.
std::string display_of_internal(const std::uint8_t* p, std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(fontout(p[i]));
  return s;
}

}  // namespace

// ---------------------------------------------------------------- the grid

MArrayGrid::~MArrayGrid() {
  // The in-place editor is closed before the grid is hidden and destroyed.
  HideEditor();
  hide();
}

void MArrayGrid::keyPressEvent(QKeyEvent* e) {
  // Enter on a read-only cell opens the element editor when its button is enabled. The key is
  // swallowed even when the button is disabled, so the grid's own Enter handling never runs on
  // such a cell.
  if (editor && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && editor->read_only_cell) {
    if (editor->ButtonElementEdit->isEnabled()) editor->ButtonElementEditClick();
    return;
  }
  MStringGrid::keyPressEvent(e);
}

void MArrayGrid::mousePressEvent(QMouseEvent* e) {
  int c = -1, r = -1;
  if (editor && e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier) &&
      MouseToCell(e->position().toPoint(), &c, &r) && r >= FixedRows() && c >= FixedCols()) {
    // Shift-click: each edge of the selection moves only outward.
    setFocus();
    const QRect s = Selection();
    const int left = std::min(s.left(), c), right = std::max(s.right(), c);
    const int top = std::min(s.top(), r), bottom = std::max(s.bottom(), r);
    // A refused commit leaves the old selection. For example, columns 2 to 4 of row 1,
    // shift-clicked at column 1 of row 3, become columns 1 to 4 of rows 1 to 3.
    if (!editor->CloseInplaceEdit()) return;
    SetSelection(left, top, right, bottom);
    editor->OnCellSelectHandler(Col(), Row());
    editor->selection_rect = Selection();
    return;
  }
  MStringGrid::mousePressEvent(e);
  if (editor) editor->selection_rect = Selection();
}

void MArrayGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  int c = -1, r = -1;
  // A double-click on a data cell opens the element editor instead of the grid's own handling;
  // header cells pass through.
  if (editor && MouseToCell(e->position().toPoint(), &c, &r) && r >= FixedRows() && c >= FixedCols()) {
    if (editor->ButtonElementEdit->isEnabled()) editor->ButtonElementEditClick();
    return;
  }
  MStringGrid::mouseDoubleClickEvent(e);
}

// ---------------------------------------------------------------- the grid and axis tabs

void TAPLGeneralEditWin::ResetEditor() {
  // A deferred commit still pending is dropped, not stored.
  if (commit_timer) commit_timer->stop();
  pending_col = pending_row = -1;
  pending_text.clear();
  // The label is reparented before the areas are deleted, since SetupGrid may have placed it in
  // one of them and it would be deleted along with it.
  NoDataLabel->setParent(PanelVarEdit);
  NoDataLabel->hide();
  // The text body is emptied too: whatever opens next (or fails to) shows
  // nothing of what was there before, a class's summary say.
  // Its handlers that keep the labels go with the copy they describe
  // (showing text sets them again).
  Contents->OnSelectionChange = nullptr;
  Contents->OnChange = [this](MRichEdit*) { EditorContentsChange(); };
  LineNums->hide();
  Contents->hide();
  LineNums->Clear();
  Contents->Clear();
  ClearUndo();
  delete grid;
  grid = nullptr;
  for (QTabBar* b : axis_tabs) delete b;
  axis_tabs.clear();
  // Area 0 is kept and the nested areas are deleted from the last one down; grid_holder goes back
  // to the tab control's layout so the next build starts there.
  for (std::size_t i = axis_areas.size(); i-- > 1;) delete axis_areas[i];
  axis_areas.resize(1);
  grid_holder = static_cast<QVBoxLayout*>(TabControl->layout());
}

QWidget* TAPLGeneralEditWin::BuildAxisStrips() {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  // One strip per leading axis, each holding the next.
  const int strips = rank >= 3 ? rank - 2 : 0;
  QWidget* area = TabControl;
  for (int i = 0; i < strips; ++i) {
    auto* bar = new QTabBar(area);
    bar->setExpanding(false);
    bar->setDrawBase(true);
    bar->setFont(Contents->font());
    QPalette p = bar->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    bar->setPalette(p);
    grid_holder->addWidget(bar);
    axis_tabs.push_back(bar);
    auto* inner = new QWidget(area);
    auto* inner_layout = new QVBoxLayout(inner);
    inner_layout->setContentsMargins(0, 0, 0, 0);
    inner_layout->setSpacing(0);
    grid_holder->addWidget(inner, 1);
    axis_areas.push_back(inner);
    grid_holder = inner_layout;
    area = inner;
  }
  axis_first.assign(std::size_t(strips), 0);
  // The tabs are filled before the signals are connected, so the first fill does not run
  // TabControlChange.
  for (int i = 0; i < strips; ++i) {
    FillAxisTabs(std::size_t(i), 0);
    QObject::connect(axis_tabs[std::size_t(i)], &QTabBar::currentChanged, this, [this, i](int) { TabControlChange(i); });
  }
  return area;
}

void TAPLGeneralEditWin::SetupGrid() {
  ResetEditor();
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  QWidget* area = BuildAxisStrips();
  grid = new MArrayGrid(area);
  grid->editor = this;
  grid->setFont(Contents->font());
  grid_holder->addWidget(grid, 1);
  int rows = 1, fixed_rows = 0, cols = 1, fixed_cols = 0;
  // A scalar is one cell without headers. A vector has a header row, one data row and a column for
  // each element. A matrix or higher rank shows the last two axes with a header row and a header
  // column.
  if (rank == 1) {
    rows = 2, fixed_rows = 1, cols = int(v.axis(0)), fixed_cols = 0;
  } else if (rank >= 2) {
    rows = int(v.axis(rank - 2)) + 1, fixed_rows = 1, cols = int(v.axis(rank - 1)) + 1, fixed_cols = 1;
  }
  const bool has_data = !v.has_zero_axis();
  // A zero-length axis leaves no rows or columns and no headers on that side.
  if (rank >= 2 && v.axis(rank - 2) == 0) rows = 0, fixed_rows = 0;
  if (rank >= 1 && v.axis(rank - 1) == 0) cols = 0, fixed_cols = 0;
  grid->SetFixedRows(0);
  grid->SetFixedCols(0);
  grid->SetRowCount(rows);
  grid->SetColCount(cols);
  grid->SetFixedRows(fixed_rows);
  grid->SetFixedCols(fixed_cols);
  for (auto o : {MStringGrid::Editing, MStringGrid::RangeSelect, MStringGrid::Tabs, MStringGrid::ColSizing,
                 MStringGrid::RowSizing, MStringGrid::DrawFocusSelected, MStringGrid::ThumbTracking,
                 MStringGrid::RowMoving, MStringGrid::ColMoving})
    grid->SetOption(o, true);
  grid->row_moved = [this](int from, int to) { OnRowMovedHandler(from, to); };
  grid->col_moved = [this](int from, int to) { OnColMovedHandler(from, to); };
  grid->SetScrollBars(MStringGrid::ScrollBars::Both);
  grid->SetGridColour(Qt::white);
  grid->SetFixedColour(palette().color(QPalette::Button));
  grid->SetSelection(fixed_cols, fixed_rows, fixed_cols, fixed_rows);
  selection_rect = grid->Selection();
  grid->draw_cell = [this](QPainter& p, int c, int r, const QRect& rect, MStringGrid::CellState s) {
    DrawCellContents(p, c, r, rect, s);
  };
  grid->get_edit_text = [this](int c, int r) { return OnGetEditTextHandler(c, r); };
  grid->editor_text_changed = [this](int c, int r, const QString& t) { OnEditorTextChanged(c, r, t); };
  grid->may_select_cell = [this](int c, int r) { return OnCellSelectHandler(c, r); };
  // The timer is made once per window and reused; it drives the deferred commit of in-place edits.
  if (!commit_timer) {
    commit_timer = new QTimer(this);
    commit_timer->setInterval(50);
    QObject::connect(commit_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  }
  commit_timer->stop();
  pending_col = pending_row = -1;
  pending_text.clear();
  // With a zero-length axis the grid is hidden, and a label in the innermost area says why, in one
  // of two texts depending on no_value.
  grid->setVisible(has_data);
  if (!has_data) {
    NoDataLabel->setParent(area);
    NoDataLabel->setFont(LabelType->font());
    NoDataLabel->setText(no_value ? QStringLiteral("There is no data to display (no value assigned to name)")
                                  : QStringLiteral("There is no data to display because one or more dimensions have "
                                                   "zero length"));
    NoDataLabel->adjustSize();
    NoDataLabel->move(20, 50);
    NoDataLabel->show();
  }
  // Rows and columns are inserted and deleted in vectors and matrices only.
  ButtonInsert->setEnabled(has_data && model.value.rank() <= 2);
  ButtonDelete->setEnabled(has_data && model.value.rank() <= 2);
  // With no data the row passes as -1, so the handler clears the element labels.
  OnCellSelectHandler(grid->Col(), has_data ? grid->Row() : -1);
}

void TAPLGeneralEditWin::RethinkGridDimensions() {
  if (model.value.empty()) return;
  const QFont font = Contents->font();
  const QFontMetrics m(font);
  const int h = std::abs(m.height());
  // Floats and scalars get columns as wide as the longest number text; other values get columns as
  // wide as ten digits.
  const bool wide = model.value.type() == kArrayFloat || model.value.rank() == 0;
  if (grid) {
    grid->setFont(font);
    grid->SetDefaultColWidth(m.horizontalAdvance(wide ? QStringLiteral("-0.123456789012E-999")
                                                      : QStringLiteral("1234567890")));
    // Rows are four-thirds of the font height, and half as tall again for nested values: a height
    // of 12 gives 16, or 24 when nested.
    int row_height = h + h / 3;
    if (model.value.type() == kArrayNested) row_height = row_height * 3 / 2;
    grid->SetDefaultRowHeight(row_height);
  }
  // A strip's tabs are as wide as its longest caption can be: each axis up
  // to its own at its length plus the origin, then two blanks.
  const int rank = model.value.rank();
  for (std::size_t strip = 0; strip < axis_tabs.size(); ++strip) {
    QTabBar* bar = axis_tabs[strip];
    bar->setFont(font);
    QString longest = QStringLiteral("[");
    for (std::size_t j = 0; j <= strip; ++j) {
      if (j) longest += QLatin1Char(';');
      longest += QString::number(std::int64_t(model.value.axis(int(j))) + index_origin);
    }
    // For rank 4, shape 7 9 …, origin 1, strip 1 is sized to "[8;10;;]  ".
    longest += QString(rank - 1 - int(strip), QLatin1Char(';'));
    longest += QStringLiteral("]  ");
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { height: %1px; min-width: %2px; }")
                           .arg(h + h / 2)
                           .arg(m.horizontalAdvance(longest)));
  }
}

std::uint32_t TAPLGeneralEditWin::AxisIndex(std::size_t strip) const {
  // During a deferred commit, axes_in_use holds the strip indices captured when typing began, so
  // the value is stored in the plane that was edited even if the tabs have moved since. Otherwise
  // the index is the window's first index plus the current tab, with no tab counting as 0.
  if (strip < axes_in_use.size()) return axes_in_use[strip];
  return axis_first[strip] + std::uint32_t(std::max(0, axis_tabs[strip]->currentIndex()));
}

void TAPLGeneralEditWin::FillAxisTabs(std::size_t strip, std::uint32_t index) {
  QTabBar* bar = axis_tabs[strip];
  const std::uint32_t length = model.value.axis(int(strip));
  // A long axis shows a window of its tabs around the chosen index (a tab
  // bar grows slower than linearly with its tabs).
  std::uint32_t first = 0;
  // With a window of W tabs and index i, the window starts at i − W/2, limited to the range 0 to
  // length − W.
  if (length > kAxisTabWindow)
    first = std::min(index > kAxisTabWindow / 2 ? index - kAxisTabWindow / 2 : 0, length - kAxisTabWindow);
  const int count = int(std::min(length, kAxisTabWindow));
  const int rank = model.value.rank();
  // Signals are blocked so rebuilding the tabs does not run TabControlChange; the earlier blocking
  // state is restored at the end.
  const bool blocked = bar->blockSignals(true);
  while (bar->count() > count) bar->removeTab(bar->count() - 1);
  while (bar->count() < count) bar->addTab(QString());
  for (int m = 0; m < count; ++m) {
    QString caption = QStringLiteral("[");
    // A caption gives the outer strips' chosen indices, this tab's index, then one ';' for each
    // axis left: with rank 3 and origin 0, tab 2 of strip 0 reads "[2;;]".
    for (std::size_t j = 0; j < strip; ++j) caption += QStringLiteral("%1;").arg(AxisIndex(j) + index_origin);
    caption += QString::number(index_origin + std::int64_t(first) + m);
    caption += QString(rank - 1 - int(strip), QLatin1Char(';'));
    caption += QLatin1Char(']');
    bar->setTabText(m, caption);
  }
  axis_first[strip] = first;
  bar->setCurrentIndex(int(index - first));
  bar->blockSignals(blocked);
}

void TAPLGeneralEditWin::TabControlChange(int strip) {
  if (text_mode) {
    // The plane shown goes into the copy before the next one is loaded.
    CommitEditText();
    // The inner strips are captioned for the new choice, then the newly chosen plane's text is
    // loaded.
    for (std::size_t l = std::size_t(strip) + 1; l < axis_tabs.size(); ++l) FillAxisTabs(l, AxisIndex(l));
    current_plane = PlaneStart();
    LoadPlaneText(current_plane);
    ContentsSelectionChange();
    return;
  }
  if (!grid) return;
  // In grid mode a pending edit is committed first; if it is refused, the rest is skipped.
  if (!CloseInplaceEdit()) return;
  // A window of a long axis follows the choice to its edge.
  const std::size_t k = std::size_t(strip);
  const int at = axis_tabs[k]->currentIndex();
  if (model.value.axis(strip) > kAxisTabWindow && (at == 0 || at == axis_tabs[k]->count() - 1))
    FillAxisTabs(k, AxisIndex(k));
  // The strips inside the one that changed take new captions.
  for (std::size_t l = k + 1; l < axis_tabs.size(); ++l) FillAxisTabs(l, AxisIndex(l));
  OnCellSelectHandler(grid->Col(), grid->Row());
  grid->InvalidateGrid();
}

void TAPLGeneralEditWin::FocusPrimaryControl() {
  if (grid && !grid->isHidden())
    grid->setFocus();
  else if (Contents->isVisible())
    Contents->setFocus();
}

// Row-major: data row and column, plus the plane's start, with header cells clamped to 0. For
// shape 2 3 4, tab 1, row 2 and column 3, the index is 3 + 2×4 + 1×12 = 23.
std::uint64_t TAPLGeneralEditWin::GetLinearIndex(int row, int col) const {
  if (!grid) return 0;
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  const std::uint64_t r = std::uint64_t(std::max(0, row - grid->FixedRows()));
  const std::uint64_t c = std::uint64_t(std::max(0, col - grid->FixedCols()));
  if (rank == 0) return 0;
  if (rank == 1) return c;
  std::uint64_t index = c + r * v.axis(rank - 1);
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < rank; ++j) product *= v.axis(j);
    index += std::uint64_t(AxisIndex(k)) * product;
  }
  return index;
}

CellClass TAPLGeneralEditWin::ElementText(std::uint64_t index, char* buffer, std::size_t size,
                                          std::string* text) const {
  const ArrayValue& v = model.value;
  text->clear();
  (void)buffer, (void)size;
  switch (v.type()) {
    case kArrayBoolean:
    case kArrayInteger:
    case kArrayFloat: *text = format_flt(v.number(index)); return CellClass::Numeric;
    case kArrayObject:
      *text = word(v.data(), std::size_t(index) * 4) == 0 ? "[Null Object]" : "[Object]";
      return CellClass::Other;
    case kArrayChar: text->assign(1, static_cast<char>(fontout(v.data()[index]))); return CellClass::Character;
    case kArrayNested: {
      const std::uint8_t* p = v.item(index);
      std::uint32_t n = 0;
      if (is_numeric_scalar(p)) {
        *text = format_flt(scalar_number(p));
        return CellClass::Numeric;
      }
      if (is_char_scalar(p)) {
        text->assign(1, static_cast<char>(fontout(ArrayImage(p).data()[0])));
        return CellClass::Character;
      }
      if (is_short_text(p, &n)) {
        *text = display_of_internal(ArrayImage(p).data(), n);
        return CellClass::Character;
      }
      *text = "<Array>";
      return CellClass::Other;
    }
    default: *text = "<Array>"; return CellClass::Other;
  }
}

TAPLGeneralEditWin::CellLook TAPLGeneralEditWin::CellDisplay(int col, int row, const QFontMetrics& m,
                                                              int width) const {
  CellLook look;
  if (!grid || model.value.empty()) return look;
  const int fr = grid->FixedRows(), fc = grid->FixedCols();
  std::string text;
  // Header cells show the index in the task's origin and are blue on the current row or column;
  // the corner cell stays blank.
  if (row < fr || col < fc) {
    look.header = true;
    if (row >= fr) {
      look.text = QString::number(index_origin + row - fr);
      look.blue = row == grid->Row();
    } else if (col >= fc) {
      look.text = QString::number(index_origin + col - fc);
      look.blue = col == grid->Col();
    }
    return look;
  }
  char buffer[64];
  look.cls = ElementText(GetLinearIndex(row, col), buffer, sizeof buffer, &text);
  look.text = font_text_to_unicode(text);
  if (look.cls == CellClass::Numeric) {
    // A number too wide for its cell is cut to a prefix and "...", in at
    // most ten passes.
    const int room = width - 4;
    if (m.horizontalAdvance(look.text) > room) {
      QString s = look.text;
      for (int pass = 0; pass < 10; ++pass) {
        const QString dotted = s + QStringLiteral("...");
        if (m.horizontalAdvance(dotted) <= room || dotted.size() <= 4) {
          s = dotted;
          break;
        }
        s = dotted.left(dotted.size() - 4);
      }
      look.text = s;
    }
  }
  return look;
}

void TAPLGeneralEditWin::DrawCellContents(QPainter& p, int col, int row, const QRect& rect,
                                          MStringGrid::CellState state) {
  if (!grid || model.value.empty()) return;
  const QFontMetrics m(p.font());
  const CellLook look = CellDisplay(col, row, m, rect.width());
  if (look.header) {
    p.fillRect(rect, palette().color(QPalette::Button));
    p.setPen(look.blue ? kBlue : QColor(Qt::black));
    p.drawText(rect, Qt::AlignCenter, look.text);
    return;
  }
  // Selected cells keep the grid's own selection fill. Numbers are right-aligned 4 pixels in from
  // the edge; everything else is left-aligned.
  if (!state.selected) {
    p.fillRect(rect, look.cls == CellClass::Numeric     ? kNumericBack
                     : look.cls == CellClass::Character ? kCharBack
                                                        : kOtherBack);
    p.setPen(Qt::black);
  }
  p.setBrush(Qt::NoBrush);
  if (look.cls == CellClass::Numeric)
    p.drawText(rect.adjusted(0, 2, -4, 0), Qt::AlignRight | Qt::AlignTop, look.text);
  else
    p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, look.text);
}

// ---------------------------------------------------------------- cells

void TAPLGeneralEditWin::AllowEdit(bool flag) {
  // read_only_cell decides whether Enter opens the element editor.
  if (grid) grid->SetOption(MStringGrid::Editing, flag);
  read_only_cell = !flag;
}

bool TAPLGeneralEditWin::EditingInPlace() const {
  return grid && grid->InplaceEditor() && grid->InplaceEditor()->isVisible();
}

bool TAPLGeneralEditWin::OnCellSelectHandler(int col, int row) {
  // Returning false tells the grid not to select the cell; the labels and the instance button are
  // cleared.
  if (!grid || grid->isHidden() || row < 0 || col < 0 || model.value.empty()) {
    LabelElementType->clear();
    StatusHdr->clear();
    ButtonInstanceEdit->setEnabled(false);
    return false;
  }
  selection_rect = grid->Selection();
  // The cell is described even when the commit is refused.
  CloseInplaceEdit();
  DescribeCell(col, row);
  return true;
}

void TAPLGeneralEditWin::DescribeCell(int col, int row) {
  if (!grid || model.value.empty() || row < 0 || col < 0) return;
  const ArrayValue& v = model.value;
  const std::uint64_t index = GetLinearIndex(row, col);
  bool editable = false;
  QString label;
  switch (v.type()) {
    case kArrayBoolean:
    case kArrayInteger:
    case kArrayFloat:
      editable = true;
      label = QStringLiteral("Numeric Scalar");
      break;
    case kArrayObject: label = QStringLiteral("Object ref"); break;
    case kArrayChar: label = QStringLiteral("Character Scalar"); break;
    case kArrayNested: {
      const std::uint8_t* p = v.item(index);
      std::uint32_t n = 0;
      if (!p) break;
      // Only numeric arrays, and nested elements that are a character scalar, a number or short
      // text, can be edited in place. The label is built from the element's type and rank, as in
      // "Character Vector, length = 5".
      editable = is_char_scalar(p) || is_numeric_scalar(p) || is_short_text(p, &n);
      const ArrayImage image(p);
      const int t = image.type();
      if (t == kArrayBoolean || t == kArrayInteger || t == kArrayFloat)
        label = QStringLiteral("Numeric ");
      else if (t == kArrayChar)
        label = QStringLiteral("Character ");
      else if (t == kArrayObject)
        label = QStringLiteral("Object ref, ");
      const int r = image.rank();
      if (r == 0)
        label += QStringLiteral("Scalar");
      else if (r == 1 && image.length(0) == 0)
        label += QStringLiteral("Empty Vector");
      else if (r == 1)
        label += QStringLiteral("Vector, length = %1").arg(image.length(0));
      else if (r == 2)
        label += QStringLiteral("Matrix, %1 x %2").arg(image.length(0)).arg(image.length(1));
      else
        label += QStringLiteral("Rank %1").arg(r);
      break;
    }
    default: break;
  }
  AllowEdit(editable);
  ButtonInstanceEdit->setEnabled(g_instance_editor && !instance_edit && CurrentInstance(index) > 0);
  LabelElementType->setText(label);
  // The element's index in the task's origin.
  QString status;
  const int rank = v.rank();
  // With rank 3, origin 1, tab 0 and data row 2, column 3, the status reads "[1;3;4]".
  if (rank == 1) {
    status = QStringLiteral("[%1]").arg(index_origin + col - grid->FixedCols());
  } else if (rank >= 2) {
    status = QStringLiteral("[");
    for (std::size_t k = 0; k < axis_tabs.size(); ++k) status += QStringLiteral("%1;").arg(AxisIndex(k) + index_origin);
    status += QStringLiteral("%1;%2]").arg(index_origin + row - grid->FixedRows()).arg(index_origin + col - grid->FixedCols());
  }
  StatusHdr->setText(status);
  grid->InvalidateGrid();
}

// The text the in-place editor starts with. It is empty for object and character arrays and for
// nested elements that are neither a scalar nor short text.
QString TAPLGeneralEditWin::OnGetEditTextHandler(int col, int row) {
  const ArrayValue& v = model.value;
  if (v.empty()) return {};
  const std::uint64_t index = GetLinearIndex(row, col);
  const int type = v.type();
  if (type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat)
    return font_text_to_unicode(format_flt(v.number(index)));
  if (type != kArrayNested) return {};
  const std::uint8_t* p = v.item(index);
  std::uint32_t n = 0;
  if (is_char_scalar(p)) {
    return font_text_to_unicode(std::string(1, static_cast<char>(fontout(ArrayImage(p).data()[0]))));
  }
  if (is_short_text(p, &n)) return font_text_to_unicode(display_of_internal(ArrayImage(p).data(), n));
  if (is_numeric_scalar(p)) return font_text_to_unicode(format_flt(scalar_number(p)));
  return {};
}

void TAPLGeneralEditWin::OnEditorTextChanged(int col, int row, const QString& text) {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  // Only user edits count. Text still pending for another cell is stored first, so moving to a new
  // cell loses nothing.
  if (!e || !e->isModified()) return;
  if (pending_row >= 0 && (pending_row != row || pending_col != col)) {
    const std::string old = pending_text;
    const int c = pending_col, r = pending_row;
    pending_col = pending_row = -1;
    StoreInTypedPlane(c, r, old);
  }
  pending_col = col;
  pending_row = row;
  // The text is kept in display-font bytes, with the strip indices of the plane it belongs to.
  pending_text = unicode_to_font_text(text);
  pending_axes.clear();
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) pending_axes.push_back(AxisIndex(k));
  // Each change restarts the timer, so it fires 50 ms after the last keystroke.
  commit_timer->start();
}

void TAPLGeneralEditWin::OnTimer() {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  // A tick commits only once the editor is closed or the current cell has moved; while the user
  // stays on the cell, ticks change nothing.
  if (!e || !e->isVisible() || grid->Row() != pending_row || grid->Col() != pending_col) CloseInplaceEdit();
}

bool TAPLGeneralEditWin::CloseInplaceEdit() {
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (!e) return true;
  // Returns true when nothing is pending or the text was accepted, and false when it was refused.
  if (pending_row < 0) {
    grid->HideEditor();
    return true;
  }
  if (commit_timer) commit_timer->stop();
  bool result = true;
  const int c = pending_col, r = pending_row;
  const std::string text = pending_text;
  // The pending state is cleared before storing, so any nested call finds nothing pending.
  pending_col = pending_row = -1;
  pending_text.clear();
  if (e->isModified()) {
    e->setModified(false);
    entry_accepted = true;
    StoreInTypedPlane(c, r, text);
    result = entry_accepted;
  }
  grid->HideEditor();
  grid->DoInvalidateCell(c, r);
  return result;
}

void TAPLGeneralEditWin::StoreInTypedPlane(int col, int row, const std::string& text) {
  // The captured plane applies through AxisIndex only while the text is stored, then it is
  // cleared.
  axes_in_use = pending_axes;
  OnEditChangedHandler(col, row, text);
  axes_in_use.clear();
}

void TAPLGeneralEditWin::OnEditChangedHandler(int col, int row, const std::string& text) {
  OnEditChangedHandlerSub(col, row, text);
  // The element box follows the committed value.
  if (grid) DescribeCell(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::OnEditChangedHandlerSub(int col, int row, const std::string& text) {
  // Numeric arrays take only numbers. A refused entry sets entry_accepted to false, so
  // CloseInplaceEdit reports it.
  entry_accepted = true;
  if (model.value.empty()) return;
  const std::uint64_t index = GetLinearIndex(row, col);
  double x = 0;
  const bool number = parse_cell_number(text, &x);
  const int type = model.value.type();
  if (type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat) {
    if (!number) {
      error_box("Not a valid numeric scalar.\r\n(Use 'Restructure..' or 'Edit Element..' to change the array to "
                "nested/mixed)");
      entry_accepted = false;
      return;
    }
    if (model.PokeNumericValue(x, index, false) != 0) {
      out_of_memory("Could not save value into array", 2);
      entry_accepted = false;
      return;
    }
    if (model.record_failed) out_of_memory("Cannot allocate memory to record change", 2);
  } else if (type == kArrayObject) {
    error_box("Press the 'Edit Element..' button if you want to change this element");
    return;
  } else if (type == kArrayNested) {
    // A kind-2 record is made for this element. If it cannot be made the change still goes ahead,
    // and a failure below removes it again from the front of the list.
    const std::size_t records = model.undo.size();
    if (!model.CreateGridUndo(2, index)) out_of_memory("Cannot allocate memory to record change", 2);
    const std::uint8_t* old = model.value.item(index);
    ArrayBytes item;
    try {
      // "7" becomes a number. "x" over a character scalar stays a character scalar, and over
      // anything else becomes a one-item text vector whose bytes, from offset 16, are converted to
      // internal form.
      if (number)
        item = make_number_item(x);
      else if (text.size() == 1 && is_char_scalar(old))
        item = make_char_scalar(fontin(static_cast<std::uint8_t>(text[0])));
      else {
        item = make_char_vector(text);
        for (std::size_t i = 0; i < text.size(); ++i) item[16 + i] = fontin(item[16 + i]);
      }
    } catch (const std::bad_alloc&) {
      if (model.undo.size() > records) model.undo.pop_front();
      out_of_memory("Cannot save string", 2);
      entry_accepted = false;
      return;
    }
    if (model.ReplaceItem(index, std::move(item)) != 0) {
      if (model.undo.size() > records) model.undo.pop_front();
      out_of_memory("Cannot get memory to save value", 2);
      entry_accepted = false;
      return;
    }
  } else {
    entry_accepted = false;
    return;
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
  if (grid) grid->DoInvalidateCell(col, row);
}

void TAPLGeneralEditWin::SelectCell(std::uint64_t index) {
  if (!grid) return;
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::vector<std::uint64_t> coords(std::size_t(rank), 0);
  // Coordinates are peeled from the last axis: for shape 2 3 4, index 23 gives column 3, then 5
  // leaves row 2, then plane 1. A zero-length axis selects nothing.
  for (int j = rank - 1; j >= 0; --j) {
    if (v.axis(j) == 0) return;
    coords[std::size_t(j)] = index % v.axis(j);
    index /= v.axis(j);
  }
  int col = grid->FixedCols(), row = grid->FixedRows();
  if (rank == 1) {
    col += int(coords[0]);
  } else if (rank >= 2) {
    row += int(coords[std::size_t(rank - 2)]);
    col += int(coords[std::size_t(rank - 1)]);
    bool changed = false;
    for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
      // Strips are refilled from the first one whose index differs, and every strip after it;
      // TabControlChange then re-captions them and commits any edit.
      if (AxisIndex(k) == coords[k] && !changed) continue;
      FillAxisTabs(k, std::uint32_t(coords[k]));
      changed = true;
    }
    if (changed) TabControlChange(0);
  }
  // When the grid refuses the move, or the cell ends up current, the select handler runs directly
  // so the labels follow.
  if (!grid->SetCurrent(col, row) || (grid->Row() == row && grid->Col() == col)) OnCellSelectHandler(col, row);
  selection_rect = grid->Selection();
  grid->setFocus();
}

std::string TAPLGeneralEditWin::MakeUpNameForElement(std::size_t size) const {
  // The window's name and the current element's index in origin, with ':' before the index in an
  // element editor: window M, origin 1, row 0, column 1 gives "M[1;2]". If the name and a
  // terminator would not fit in `size`, the result is "Element".
  std::string index;
  const int rank = model.value.rank();
  if (grid && rank >= 1) {
    char b[32];
    if (element_editor) index += ':';
    if (rank == 1) {
      std::snprintf(b, sizeof b, "[%d]", index_origin + grid->Col() - grid->FixedCols());
      index += b;
    } else {
      index += '[';
      for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
        std::snprintf(b, sizeof b, "%d;", int(AxisIndex(k)) + index_origin);
        index += b;
      }
      std::snprintf(b, sizeof b, "%d;%d]", index_origin + grid->Row() - grid->FixedRows(),
                    index_origin + grid->Col() - grid->FixedCols());
      index += b;
    }
  } else if (element_editor && rank >= 1) {
    index += ':';
  }
  std::string name = window_name + index;
  if (name.size() + 1 > size) return "Element";
  return name;
}

}  // namespace zema
