/*
 * Keeps a List's items as display-character strings in QwiListModel and shows them through a
 * ListView subclass that also reports current-item changes made with keys. qwi_read_list turns a
 * character vector or matrix value into those strings through fontout, and qwi_return_list writes
 * them back through fontin as a blank-padded character matrix; the list property goes through this
 * pair. QwiListBox maps the value, style, border and firstvisible properties onto the view's
 * selection model, selection mode, frame and scroll position. Once HookStandardCallbacks has run,
 * mouse clicks and key moves both reach OnClickOrChangeHandler.
 */
#include "wi/qwi_list.h"

#include <QItemSelection>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "components/display_text.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Longest item kept, in characters; display_item cuts anything longer to this length.
constexpr std::size_t kMaxItem = 1023;
// The internal code that separates the items of a character vector.
constexpr unsigned char kInternalCR = 0x0D;

// The list view: reports a current item changed by a key, since the view
// has no signal that tells a key from a program's change.
class ListView : public QListView {
 public:
  using QListView::QListView;
  // Set by HookStandardCallbacks; while it is empty, key moves report nothing.
  std::function<void()> on_key_pick;

 protected:
  // Compares the current index before and after the base handler runs, so only a key that really
  // moves the current row reports. Mouse clicks are reported separately, through the clicked
  // signal.
  void keyPressEvent(QKeyEvent* e) override {
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(e);
    // A key that leaves the view with no current item, such as one that clears it, is not
    // reported.
    if (currentIndex() != before && currentIndex().isValid() && on_key_pick) on_key_pick();
  }
};

// Converts at most kMaxItem internal characters to display characters; a 2000-character segment
// gives a 1023-character item.
std::string display_item(const unsigned char* p, std::size_t n) {
  std::string s(std::min(n, kMaxItem), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(fontout(p[i]));
  return s;
}

}  // namespace

// ---- the item-list value form ----

int qwi_read_list(const void* value, std::vector<std::string>* items) {
  // Only a character value of rank 1 or 2 is accepted; anything else leaves *items untouched.
  if (!value || !qwi_is_character(value)) return kDomainError;
  const int rank = qwi_rank(value);
  if (rank != 1 && rank != 2) return kDomainError;
  const auto* base = static_cast<const unsigned char*>(value);
  // The characters of the value, used by both the vector and the matrix branch.
  const unsigned char* data = ArrayImage(value).data();
  try {
    std::vector<std::string> out;
    if (rank == 1) {
      // An empty vector skips the loop and the final push, so it gives no items at all.
      const std::uint32_t n = qwi_item_count(value);
      // Each carriage return closes the segment before it. For example "ab", CR, "c" gives "ab"
      // and "c", and a trailing CR leaves one empty item at the end.
      if (n > 0) {
        std::uint32_t start = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
          // Only a carriage return ends an item; a line feed stays in it.
          if (data[i] != kInternalCR) continue;
          out.push_back(display_item(data + start, i - start));
          start = i + 1;
        }
        // The segment after the last carriage return, which may be empty, is always an item.
        out.push_back(display_item(data + start, n - start));
      }
    } else {
      // Rows and columns are read from the value's header at bytes 12 and 16, the same places
      // qwi_return_list writes them.
      std::uint32_t rows, cols;
      std::memcpy(&rows, base + 12, 4);
      std::memcpy(&cols, base + 16, 4);
      out.reserve(rows);
      // Row r starts at r × cols. Each row becomes one item with its trailing blanks kept, cut to
      // kMaxItem.
      for (std::uint32_t r = 0; r < rows; ++r) out.push_back(display_item(data + std::size_t(r) * cols, cols));
    }
    // Swapping only after every item has been built means a failed allocation leaves *items
    // unchanged.
    items->swap(out);
    return 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported with kFileIoError, not by throwing.
    return kFileIoError;
  }
}

// The width is the longest item. For example, "ab" and "c" give rows 2, width 2 and n 4, and need
// size ≥ 28.
int qwi_return_list(void* result, int size, const std::vector<std::string>& items) {
  std::size_t width = 0;
  for (const std::string& s : items) width = std::max(width, s.size());
  const std::size_t rows = items.size();
  // With no items the result is 0 × 0, whatever width the loop found.
  if (rows == 0) width = 0;
  const std::size_t n = rows * width;
  // Checked before anything is written: the 20-byte header, the n characters and room for padding
  // must fit.
  if (size < 0 || n + 24 > static_cast<std::size_t>(size)) return kWsFull;
  auto* p = static_cast<unsigned char*>(result);
  // The header plus the characters, rounded up to a multiple of 4. For n 4 that is (20+4+3)&~3 =
  // 24; for n 3 it is also 24.
  const auto total = static_cast<std::uint32_t>((20 + n + 3) & ~std::size_t{3});
  // Clears the header before its fields are filled in at bytes 4, 8, 10, 12 and 16.
  std::memset(p, 0, 20);
  std::memcpy(p + 4, &total, 4);
  p[8] = 11;
  const std::uint16_t r4 = 8;
  std::memcpy(p + 10, &r4, 2);
  const auto r32 = static_cast<std::uint32_t>(rows), w32 = static_cast<std::uint32_t>(width);
  std::memcpy(p + 12, &r32, 4);
  std::memcpy(p + 16, &w32, 4);
  unsigned char* d = p + 20;
  // One table lookup per character: the internal codes of the display set.
  unsigned char to_internal[256];
  for (int c = 0; c < 256; ++c) to_internal[c] = fontin(c);
  // Short items are padded with the internal code of a blank, not with zero bytes.
  const unsigned char blank = fontin(' ');
  for (const std::string& s : items) {
    for (std::size_t i = 0; i < s.size(); ++i) d[i] = to_internal[static_cast<unsigned char>(s[i])];
    // Pads this item to the full width, so every row starts at a multiple of width. In the example
    // above, "c" gets one blank.
    std::memset(d + s.size(), blank, width - s.size());
    d += width;
  }
  // Zeroes the bytes between the last row and the rounded total; for n 3 that is one byte.
  std::memset(d, 0, total - 20 - n);
  return 0;
}

// ---- the model ----

int QwiListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant QwiListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end, including any asked for during a reset, give an empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(items_.size())) return {};
  const std::string& s = items_[std::size_t(index.row())];
  // The stored display characters become Unicode only when the view asks for them.
  return font_text_to_unicode(s);
}

// A single reset rather than row-by-row inserts, so replacing thousands of items costs one
// relayout.
void QwiListModel::SetItems(std::vector<std::string> items) {
  beginResetModel();
  items_.swap(items);
  endResetModel();
}

// ---- the List ----

QwiListBox::QwiListBox(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::List;
  // A ListView rather than a plain QListView; HookStandardCallbacks relies on this when it casts
  // view() back.
  auto* v = new ListView(HolderFor(parent));
  // Parented to the view, so the model goes when the view goes.
  model_ = new QwiListModel(v);
  // Every row the same height: the view lays out any number of items at
  // once instead of measuring each.
  v->setUniformItemSizes(true);
  v->setModel(model_);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setFrameShape(QFrame::StyledPanel);
  // The font is read only after the view has been built and shown with its own settings.
  ShowBuilt(v);
  font_ = v->font();
  SetControl(v);
  WatchControl();
  // Clicks on items arrive at the viewport, not at the view itself, so the viewport is watched as
  // well.
  WatchPart(v->viewport());  // where the items take the mouse
}

// Null when the control is not a QListView; the getters check for this.
QListView* QwiListBox::view() const { return qobject_cast<QListView*>(control_); }

// Single selection is the only mode that is not multi; SetProperty(style) switches between single
// and extended.
bool QwiListBox::multi() const {
  QListView* v = view();
  return v && v->selectionMode() != QAbstractItemView::SingleSelection;
}

// Marks the List's own properties and onChange as valid; ValidForClass adds the inherited ones
// first.
void QwiListBox::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::list, wi_id::value, wi_id::style, wi_id::border, wi_id::font, wi_id::firstvisible})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiListBox::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

// Hooking either event hooks both, because one user pick runs both handlers; any other event goes
// to QwiVisctrl.
void QwiListBox::HookCallback(int event) {
  if (event == wi_event::onChange || event == wi_event::onClick) {
    Hook(wi_event::onChange);
    Hook(wi_event::onClick);
  } else {
    QwiVisctrl::HookCallback(event);
  }
}

// Runs the control's standard hooks first, then adds the item-pick paths.
void QwiListBox::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  auto* v = static_cast<ListView*>(view());
  if (!v) return;
  // One closure serves both clicks and keys; it does nothing unless onChange or onClick is hooked.
  auto pick = [this] {
    if (hooked(wi_event::onChange) || hooked(wi_event::onClick)) OnClickOrChangeHandler();
  };
  QObject::connect(v, &QAbstractItemView::clicked, v, pick);
  // Stored on the view, which calls it from keyPressEvent.
  v->on_key_pick = pick;
}

// onClick runs before onChange.
void QwiListBox::OnClickOrChangeHandler() {
  OnClickHandler();
  OnChangeHandler();
}

int QwiListBox::GetProperty(int id, void* result, int size) {
  QListView* v = view();
  switch (id) {
    // Writes the current items back as a character matrix.
    case wi_id::list: return qwi_return_list(result, size, model_->items());
    case wi_id::value: {
      std::vector<std::int32_t> rows;
      if (v) {
        // Rows marked once each, however the selection's ranges overlap.
        std::vector<bool> marked(model_->items().size(), false);
        // Ranges may overlap or come in any order; marking rows in a flag vector reports each row
        // once, in ascending order. Rows outside the item count are ignored.
        for (const QItemSelectionRange& r : v->selectionModel()->selection())
          for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && std::size_t(row) < marked.size()) marked[std::size_t(row)] = true;
        for (std::size_t i = 0; i < marked.size(); ++i)
          if (marked[i]) rows.push_back(static_cast<std::int32_t>(i + 1));
      }
      // With no view or nothing selected, this returns an empty integer list.
      return qwi_return_integers(result, size, rows.data(), static_cast<int>(rows.size()));
    }
    // Style is 16 for single selection and 17 for multiple; SetProperty(style) reads only the low
    // bit.
    case wi_id::style: return return_integer_scalar(result, 16 + (multi() ? 1 : 0));
    case wi_id::border: return return_integer_scalar(result, v && v->frameShape() != QFrame::NoFrame ? 1 : 0);
    case wi_id::firstvisible: {
      int top = 0;
      if (v) {
        // The row under the view's top-left point is the first visible one; an empty list gives 0,
        // reported as 1.
        const QModelIndex i = v->indexAt(QPoint(0, 0));
        if (i.isValid()) top = i.row();
      }
      // Reported from 1, so the topmost row gives 1.
      return return_integer_scalar(result, top + 1);
    }
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

// Single mode reads one number; multi mode reads an integer list. Each path ends by checking for
// an onChange event.
int QwiListBox::SetValue(const void* value) {
  QListView* v = view();
  if (!value) return kDomainError;
  const int count = static_cast<int>(model_->items().size());
  QItemSelectionModel* sel = v->selectionModel();
  // Single selection: an empty value clears both the selection and the current item, and a number
  // from 1 to count selects that row. A number out of range changes nothing, but the onChange
  // check still runs.
  if (!multi()) {
    std::int32_t n[1];
    int got = 0;
    if (get_n_integers(value, n, 1, &got)) return kDomainError;
    if (got == 0) {
      sel->clearSelection();
      sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else if (n[0] >= 1 && n[0] <= count) {
      sel->setCurrentIndex(model_->index(n[0] - 1), QItemSelectionModel::ClearAndSelect);
    }
    // Runs for any value that reads as integers, including one that changes nothing.
    CheckUserEvent(wi_event::onChange);
    return 0;
  }
  // Several items: every item is deselected first, then the value's items
  // are read in order, each number of an item selecting it. ¯1 selects
  // them all and ends the write quietly: what follows it is never read. An
  // item that cannot be read ends the write with its code and no event;
  // the items taken before it stay selected.
  std::vector<int> rows;
  int rc = 0;
  // get_indexed_integer ends the loop with a nonzero code; kLengthError is treated as the normal
  // end of the value.
  for (int i = 0;; ++i) {
    std::int32_t n;
    rc = get_indexed_integer(value, &n, i);
    if (rc) break;
    // ¯1 selects every item, or clears the selection when there are none, and returns at once
    // without an onChange check.
    if (n == -1) {
      if (count > 0)
        sel->select(QItemSelection(model_->index(0), model_->index(count - 1)), QItemSelectionModel::ClearAndSelect);
      else
        sel->clearSelection();
      return 0;
    }
    // Numbers outside 1 to count are skipped silently; the rest become 0-based rows.
    if (n >= 1 && n <= count) rows.push_back(n - 1);
  }
  std::sort(rows.begin(), rows.end());
  // Sorting and removing duplicates lets runs of consecutive rows become single ranges. For
  // example, 3 1 2 5 3 gives rows 0 1 2 4 and the ranges 0–2 and 4–4.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QItemSelection selection;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(model_->index(rows[i]), model_->index(rows[j]));
    i = j + 1;
  }
  // ClearAndSelect replaces the whole old selection, even when no row was valid.
  sel->select(selection, QItemSelectionModel::ClearAndSelect);
  // Any code other than kLengthError, from an item that could not be read, is returned after the
  // selection already made.
  if (rc != kLengthError) return rc;  // the value ended early: no event
  CheckUserEvent(wi_event::onChange);
  return 0;
}

int QwiListBox::SetProperty(int id, const void* value) {
  QListView* v = view();
  switch (id) {
    case wi_id::list: {
      std::vector<std::string> items;
      if (const int rc = qwi_read_list(value, &items)) return rc;
      model_->SetItems(std::move(items));
      return 0;
    }
    case wi_id::value: return SetValue(value);
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      // Only the low bit counts: 16 means single selection and 17 means multiple.
      const bool want_multi = s & 1;
      if (want_multi == multi()) return 0;
      // Going to single selection keeps only the lowest selected row, which also becomes current.
      // For example, rows 4 and 2 selected leave row 2.
      if (!want_multi) {
        // One item at most stays selected: the first.
        const QModelIndexList picked = v->selectionModel()->selectedRows();
        int first = -1;
        // selectedRows gives no particular order, so the minimum is taken.
        for (const QModelIndex& i : picked) first = first < 0 ? i.row() : std::min(first, i.row());
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->selectionModel()->clearSelection();
        if (first >= 0) v->selectionModel()->setCurrentIndex(model_->index(first), QItemSelectionModel::ClearAndSelect);
      } else {
        // Going to multiple selection keeps whatever is already selected.
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
      }
      return 0;
    }
    case wi_id::border: {
      std::int32_t b;
      if (!value || get_one_boolean(value, &b)) return kDomainError;
      // Any true value gives the styled panel frame; false removes the frame.
      v->setFrameShape(b ? QFrame::StyledPanel : QFrame::NoFrame);
      return 0;
    }
    case wi_id::firstvisible: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      // A number outside 1 to the item count is accepted and changes nothing.
      if (n >= 1 && n <= static_cast<int>(model_->items().size())) {
        // Lays out the items first, so that scrollTo has positions for the rows, for example right
        // after the list was replaced.
        v->doItemsLayout();
        v->scrollTo(model_->index(n - 1), QAbstractItemView::PositionAtTop);
      }
      return 0;
    }
    // color is set here only; GetProperty has no case for it.
    case wi_id::color: return SetTextColours(v, value);
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
