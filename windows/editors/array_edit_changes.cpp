// The array editor's changes to the value: undo, the clipboard and the
// Edit menu, pasting and growing the array, whole-array changes from the
// value panel, inserting and deleting rows and columns, and moving them.
#include "windows/editors/array_edit_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "host/array_export.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "platform/array_clipboard.h"
#include "windows/editors/array_dialogs.h"
#include "windows/editors/array_edit_shared.h"
#include "windows/shell.h"

namespace zema {

using namespace array_edit;

// Maps each byte of the NUL-terminated message through fontout, one byte out for each byte in, so
// exporter text shows in the display font; an empty message gives an empty string.
std::string array_edit::display_message(const char* message) {
  std::string out;
  for (const char* p = message; *p; ++p) out.push_back(char(fontout(static_cast<std::uint8_t>(*p))));
  return out;
}

// Text from the exporter wins whenever there is any. Otherwise each listed result code reads as
// its APL error name, and any other code reads as "error" and its number: a code outside the list,
// say 12345, gives "error 12345".
std::string array_edit::failure_reason(int code, const std::string& words) {
  if (!words.empty()) return words;
  switch (code) {
    case kWsFull: return "WS FULL";
    case kDomainError: return "DOMAIN ERROR";
    case kRankError: return "RANK ERROR";
    case kLengthError: return "LENGTH ERROR";
    case kNonceError: return "NONCE ERROR";
    case kFileIoError: return "FILE I/O ERROR";
    case kDataDamaged: return "DATA DAMAGED";
    default: return "error " + std::to_string(code);
  }
}

// ---------------------------------------------------------------- undo and the clipboard

void TAPLGeneralEditWin::GridUndoItemClick() {
  // An in-place edit with changed text is undone in the line editor itself; the model's records
  // are reverted only when no such edit is open. When there is no grid, EditingInPlace is false,
  // so the null editor is never used.
  QLineEdit* e = grid ? grid->InplaceEditor() : nullptr;
  if (EditingInPlace() && e->isModified()) {
    e->undo();
    return;
  }
  std::uint64_t index = 0;
  int kind = 0;
  // A result of -1 means nothing was undone. Results 1 and 2 report a record whose saved type did
  // not match, but the refresh still runs with whatever index and kind were filled in.
  const int r = model.UndoLast(&index, &kind);
  if (r == -1) return;
  if (r == 1) error_box("Cannot undo - Internal error 'Expecting numeric array type'");
  if (r == 2) error_box("Cannot undo - Internal error 'Expecting nested array type'");
  RefreshAfterUndo(index, kind);
}

// Kind 3 records hold a whole-array copy, as the paste and the whole-array changes make them, so
// the shape and type labels and the shown copy are rebuilt. Other kinds touch one element and need
// only the modified state, the selection and a repaint. The selection returns to the undone
// element except in character arrays.
void TAPLGeneralEditWin::RefreshAfterUndo(std::uint64_t index, int kind) {
  if (kind == 3) {
    UpdateArrayDetails();
    ShowCopy();
  }
  SetModifiedState(model.array_modified);
  if (grid && !grid->isHidden() && model.value.type() != kArrayChar) SelectCell(index);
  if (grid) grid->InvalidateGrid();
}

// Cut and Delete act only on the text of a cell edited in place; the
// Unicode copy and paste likewise (the in-place editor holds Unicode text,
// turned into the display font when it is committed).
void TAPLGeneralEditWin::GridCutItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->cut();
}

void TAPLGeneralEditWin::GridDeleteItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->del();
}

void TAPLGeneralEditWin::GridCopyUniItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->copy();
}

void TAPLGeneralEditWin::GridPasteUniItemClick() {
  if (EditingInPlace()) grid->InplaceEditor()->paste();
}

void TAPLGeneralEditWin::GridSelectAllItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->selectAll();
    return;
  }
  if (!grid || grid->isHidden()) return;
  // SetSelection takes left, top, right, bottom: here from the first data cell to the last row and
  // column. selection_rect then mirrors the grid, and the select handler refreshes the labels for
  // the current cell.
  grid->SetSelection(grid->FixedCols(), grid->FixedRows(), grid->ColCount() - 1, grid->RowCount() - 1);
  selection_rect = grid->Selection();
  OnCellSelectHandler(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::GridCopyItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->copy();
    return;
  }
  // Only numeric and nested values are copied; object and character arrays put nothing on the
  // clipboard. The selection rectangle gives the copy's rows and columns.
  if (!grid || grid->isHidden() || model.value.empty()) return;
  const ArrayValue& v = model.value;
  const int type = v.type();
  if (type == kArrayObject || type == kArrayChar) return;
  const QRect s = grid->Selection();
  const std::uint32_t rows = std::uint32_t(s.bottom() - s.top() + 1), cols = std::uint32_t(s.right() - s.left() + 1);
  const std::uint32_t shape[2] = {rows, cols};
  try {
    ArrayBytes out;
    if (type == kArrayNested) {
      // Size is a 4-byte offset for each item plus each item's own size. For example, a 2 by 3
      // selection of items of 16 bytes each needs 24 + 96 = 120 bytes. A total over the cap is
      // raised as bad_alloc, so it ends in the same out-of-memory message.
      std::uint64_t bytes = 4ull * rows * cols;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) bytes += v.item_size(GetLinearIndex(r, c));
      if (bytes > 0x7FFFFFF0u) throw std::bad_alloc();
      out = make_array_block(kArrayNested, 2, shape, std::size_t(bytes));
      // The offset table starts at byte 20 and the items follow it. Each item is copied whole,
      // using its size word at offset 4, and its first word is cleared in the copy. The table
      // entry records the item's offset from the start of the new block.
      std::size_t table = 20, at = 20 + 4 * std::size_t(rows) * cols;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) {
          const std::uint8_t* p = v.item(GetLinearIndex(r, c));
          const std::uint32_t n = word(p, 4);
          std::memcpy(out.data() + at, p, n);
          std::memset(out.data() + at, 0, 4);
          const auto off = static_cast<std::uint32_t>(at);
          std::memcpy(out.data() + table, &off, 4);
          table += 4;
          at += n;
        }
    } else {
      // Every non-nested value, boolean and integer included, goes out as a float matrix. Its
      // 8-byte elements are laid out row by row from byte 20, each read through number().
      out = make_array_block(kArrayFloat, 2, shape, 8 * std::size_t(rows) * cols);
      std::size_t at = 20;
      for (int r = s.top(); r <= s.bottom(); ++r)
        for (int c = s.left(); c <= s.right(); ++c) {
          const double x = v.number(GetLinearIndex(r, c));
          std::memcpy(out.data() + at, &x, 8);
          at += 8;
        }
    }
    // Items that need laying out are formatted by the task, in its
    // workspace, as for a saved file; the array goes on the clipboard (here,
    // on the GUI thread) even when its text cannot be made, so a paste here
    // still finds it.
    char message[kExportMessageSize] = {};
    APLTask* task = Task();
    const int r = task ? write_array_to_clipboard(out.data(), *task, message)
                       : write_array_to_clipboard(out.data(), nullptr, message);
    // A nonzero result shows the exporter's message if it gave one, else the name of the code.
    if (r != 0) error_box("Could not copy array as text - " + failure_reason(r, display_message(message)));
  } catch (const std::bad_alloc&) {
    out_of_memory("Could not allocate memory for clipboard copy", 2);
  }
}

// The clipboard array is read in the grid's own format. A failed read, or anything under 12 bytes,
// is ignored without a message.
void TAPLGeneralEditWin::GridPasteItemClick() {
  if (EditingInPlace()) {
    grid->InplaceEditor()->paste();
    return;
  }
  if (!grid) return;
  std::vector<std::uint8_t> array;
  char message[kExportMessageSize] = {};
  if (get_array_from_clipboard(&array, message) != 0 || array.size() < 12) return;
  InsertArrayIntoGrid(array.data());
}

// Disables the actions that open other windows; the recent-edits submenu is reached through its
// menu action. Null actions are skipped.
void TAPLGeneralEditWin::DisableWindowOpeners() {
  for (QAction* a : {OpenEditItem, EditDisplayItem, EditChartItem, SearchMenuItem, EditEditRecentItem->menuAction()})
    if (a) a->setEnabled(false);
}

void TAPLGeneralEditWin::GridEditMenuClick() {
  // An element editor runs modally: in either mode nothing in it opens
  // another window.
  if (element_editor) DisableWindowOpeners();
  // In text mode only Undo is touched here, and only to enable it when there are records.
  if (!grid_mode) {
    if (!model.undo.empty()) EditUndoItem->setEnabled(true);
    return;
  }
  // While an in-place edit holds changed text, Undo follows the line editor's own history;
  // otherwise it follows the model's records.
  QLineEdit* e = EditingInPlace() ? grid->InplaceEditor() : nullptr;
  if (e && e->isModified())
    EditUndoItem->setEnabled(e->isUndoAvailable());
  else
    EditUndoItem->setEnabled(!model.undo.empty());
  const bool selected_text = e && e->hasSelectedText();
  EditCutItem->setEnabled(selected_text);
  EditDeleteItem->setEnabled(selected_text);
  // Outside an in-place edit, Copy is always enabled and Paste needs an array on the clipboard.
  // During an edit, Copy needs selected text and Paste needs any text.
  EditCopyItem->setEnabled(e ? selected_text : true);
  EditCopyUniItem->setEnabled(selected_text);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool has_text = clip && clip->hasText();
  EditPasteItem->setEnabled(e ? has_text : clipboard_has_array());
  EditPasteUniItem->setEnabled(e && has_text);
  EditSelectAllItem->setEnabled(true);
  // Find, replace and indent do not apply to the grid.
  for (QAction* a : {EditFindItem, EditFindNextItem, EditFindSelectionItem, EditReplaceItem, EditIndentItem})
    a->setEnabled(false);
}

// Rebuilds the value as a rank-2 matrix of at least rows by cols, keeping the old counts where
// they are larger; a scalar or vector counts as one row. For example, a 2 by 3 matrix asked for
// (4, 2) becomes 4 by 3. Each new position maps back to the old one, and a negative offset marks a
// cell outside the old array. The result is 0 once the new value is installed, or kFileIoError on
// an oversized block or a failed allocation.
int TAPLGeneralEditWin::ExpandArray(std::uint32_t rows, std::uint32_t cols) {
  const ArrayValue& old = model.value;
  const int rank = old.rank();
  const std::uint32_t old_rows = rank >= 2 ? old.axis(rank - 2) : 1, old_cols = rank >= 1 ? old.axis(rank - 1) : 1;
  const std::uint32_t shape[2] = {std::max(rows, old_rows), std::max(cols, old_cols)};
  const std::uint64_t n = std::uint64_t(shape[0]) * shape[1];
  const int type = old.type();
  try {
    ArrayValue v;
    if (type == kArrayNested) {
      // New cells hold the number 0.
      std::uint64_t bytes = 4 * n;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        bytes += o >= 0 ? old.item_size(std::uint64_t(o)) : 16;
      }
      if (bytes > 0x7FFFFFF0u) return kFileIoError;
      v.block = make_array_block(kArrayNested, 2, shape, std::size_t(bytes));
      std::size_t at = 20 + 4 * std::size_t(n);
      const ArrayBytes zero = make_integer_scalar(0);
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        const std::uint8_t* p = o >= 0 ? old.item(std::uint64_t(o)) : zero.data();
        const std::uint32_t size = word(p, 4);
        std::memcpy(v.block.data() + at, p, size);
        const auto off = static_cast<std::uint32_t>(at);
        std::memcpy(v.block.data() + 20 + 4 * i, &off, 4);
        at += size;
      }
      v.block.resize(at);
      const auto total = static_cast<std::uint32_t>(at);
      std::memcpy(v.block.data() + 4, &total, 4);
    } else {
      // Booleans pack 32 to a 4-byte word, rounded up, so 33 cells take 8 bytes; floats take 8
      // bytes each and the other types 4. Cells with no old element keep what make_array_block put
      // there.
      const std::uint64_t bytes = type == kArrayBoolean ? (n + 31) / 32 * 4 : type == kArrayFloat ? 8 * n : 4 * n;
      if (bytes > 0x7FFFFFF0u) return kFileIoError;
      v.block = make_array_block(type, 2, shape, std::size_t(bytes));
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::int64_t o = old_offset_from_new_offset(i, 2, shape, old);
        if (o >= 0) CopyElement(old, std::uint64_t(o), &v, i);
      }
    }
    model.Install(std::move(v));
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

void TAPLGeneralEditWin::InsertArrayIntoGrid(const std::uint8_t* src) {
  // A pending in-place edit must be committed first; if it is refused, nothing is pasted.
  if (!grid || model.value.empty() || !CloseInplaceEdit()) return;
  const ArrayImage src_image(src);
  const int src_rank = src_image.rank();
  const int src_type = src_image.type();
  if (src_rank > 2) {
    error_box("Cannot insert array into grid - rank is more than 2");
    return;
  }
  // The source's rows and columns; character text is one item per row.
  std::uint32_t rows = 1, cols = 1;
  // A scalar source is 1 by 1, a vector is one row, and a matrix is taken as it is. Character text
  // then becomes a single column with one text item per row.
  if (src_rank == 1) cols = src_image.length(0);
  if (src_rank == 2) rows = src_image.length(0), cols = src_image.length(1);
  const bool text_source = src_type == kArrayChar;
  if (text_source) cols = 1;
  if (rows == 0 || cols == 0) return;
  const QRect s = grid->Selection();
  // The anchor is the selection's top-left cell in data coordinates; a header cell clamps to 0.
  const std::uint32_t anchor_row = std::uint32_t(std::max(0, s.top() - grid->FixedRows()));
  const std::uint32_t anchor_col = std::uint32_t(std::max(0, s.left() - grid->FixedCols()));
  const int rank = model.value.rank();
  const std::uint32_t grid_rows = rank >= 2 ? model.value.axis(rank - 2) : 1;
  const std::uint32_t grid_cols = rank >= 1 ? model.value.axis(rank - 1) : 1;
  // The fit is checked in 64 bits so that anchor plus length cannot wrap. Values of rank 3 or more
  // cannot grow here, so any part beyond the edge is skipped by the copy loop below; smaller ranks
  // are enlarged.
  const bool fits = std::uint64_t(anchor_row) + rows <= grid_rows && std::uint64_t(anchor_col) + cols <= grid_cols;
  bool enlarge = false;
  if (!fits) {
    if (rank >= 3)
      error_box("Array is too large to insert into current array at current position - extra data will be ignored");
    else
      enlarge = true;
  }
  const std::uint64_t anchor_index = GetLinearIndex(s.top(), s.left());
  // A single kind-3 record holds the whole array as it was, so one undo reverts the entire paste.
  // Every later failure goes through `fail`, which reverts that record and reloads the controls.
  if (!model.CreateGridUndo(3, anchor_index)) {
    out_of_memory("Error creating undo record", 2);
    return;
  }
  auto fail = [this](const char* text) {
    out_of_memory(text, 2);
    std::uint64_t i;
    int k;
    model.UndoLast(&i, &k);
    PopulateEditControls(window_name);
  };
  // The copy, from the record's: enlarged, or laid out afresh.
  const ArrayValue& saved = model.undo.front().saved_array;
  try {
    ArrayValue dup;
    dup.block = saved.laid_out();
    model.value = std::move(dup);
  } catch (const std::bad_alloc&) {
    fail("Cannot complete insertion - out of memory");
    return;
  }
  if (enlarge && ExpandArray(anchor_row + rows, anchor_col + cols) != 0) {
    fail("Could not allocate memory to expand array");
    return;
  }
  // Text and nested sources need a nested target, so a simple array is converted first and its
  // type label is updated.
  if ((text_source || src_type == kArrayNested) && model.value.type() != kArrayNested) {
    if (model.ConvertToNest() != 0) {
      fail("Error converting array to nested");
      return;
    }
    TextType->setText(QStringLiteral("Nested/Mixed"));
  }
  // After a change of shape or type, the details and controls are rebuilt before any element is
  // written.
  if (enlarge || model.value.type() != model.undo.front().saved_array.type()) {
    UpdateArrayDetails();
    PopulateEditControls(window_name);
    // The rebuilt grid shows the first plane; an unchanged shape goes back to
    // the anchor's plane, so the items below land where the user pasted.
    if (!enlarge) SelectCell(anchor_index);
  }
  const ArrayValue& v = model.value;
  const int new_rank = v.rank();
  const std::uint32_t new_rows = new_rank >= 2 ? v.axis(new_rank - 2) : 1;
  const std::uint32_t new_cols = new_rank >= 1 ? v.axis(new_rank - 1) : 1;
  // The plane's start is the sum of each strip's index times the product of the axes after it. For
  // shape 2 3 4 5 with strip indices 1 and 2, that is 1×60 + 2×20 = 100. With rank 2 or less there
  // are no strips and the plane starts at 0.
  std::uint64_t plane = 0;
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < new_rank; ++j) product *= v.axis(j);
    plane += std::uint64_t(AxisIndex(k)) * product;
  }
  const std::size_t src_data = src_image.data_offset();
  const std::uint32_t src_cols = src_rank == 0 ? 1 : src_image.length(src_rank - 1);
  for (std::uint32_t i = 0; i < rows; ++i) {
    for (std::uint32_t j = 0; j < cols; ++j) {
      const std::uint32_t tr = anchor_row + i, tc = anchor_col + j;
      // A target beyond the value's rows or columns is left out; this happens only when a rank-3
      // or higher value could not grow.
      if (tr >= new_rows || tc >= new_cols) continue;
      const std::uint64_t target = plane + std::uint64_t(tr) * new_cols + tc;
      // The source is read row by row. A character source has one column, so its item number
      // equals its row number.
      const std::uint64_t k = std::uint64_t(i) * cols + j;
      // A simple target gets only numeric sources, because text and nested sources converted it
      // above.
      if (v.type() != kArrayNested) {
        ArrayValue source;
        double x = 0;
        switch (src_type) {
          // Boolean bits are packed from the top bit of each word down: item 33 is bit 30 of word
          // 1, the second bit from the top.
          case kArrayBoolean: x = (word(src, src_data + std::size_t(k / 32) * 4) >> (31 - k % 32)) & 1u; break;
          case kArrayInteger: x = static_cast<std::int32_t>(word(src, src_data + std::size_t(k) * 4)); break;
          case kArrayFloat: std::memcpy(&x, src + src_data + std::size_t(k) * 8, 8); break;
          default: fail("Unexpected data type in array"); return;
        }
        if (model.PokeNumericValue(x, target, true) != 0) {
          fail("Could not save value into array");
          return;
        }
        continue;
      }
      ArrayBytes item;
      try {
        switch (src_type) {
          case kArrayBoolean:
            item = make_integer_scalar((word(src, src_data + std::size_t(k / 32) * 4) >> (31 - k % 32)) & 1u);
            break;
          case kArrayInteger:
            item = make_integer_scalar(static_cast<std::int32_t>(word(src, src_data + std::size_t(k) * 4)));
            break;
          case kArrayFloat: {
            double x;
            std::memcpy(&x, src + src_data + std::size_t(k) * 8, 8);
            item = make_number_item(x);
            break;
          }
          case kArrayChar: {
            // Row i of a character source is the `width` bytes starting at i × width; a character
            // scalar gives one byte.
            const std::uint32_t width = src_rank == 0 ? 1 : src_cols;
            item = make_char_vector(std::string_view(reinterpret_cast<const char*>(src + src_data) + std::size_t(i) * width, width));
            break;
          }
          case kArrayNested: {
            // A nested item is found through the source's offset table, which is counted from the
            // start of the source, and is copied whole using its size word.
            const std::uint8_t* p = src + word(src, src_data + std::size_t(k) * 4);
            item.assign(p, p + word(p, 4));
            break;
          }
          default: fail("Unexpected data type in array"); return;
        }
      } catch (const std::bad_alloc&) {
        fail("Cannot get memory to save value");
        return;
      }
      if (model.ReplaceItem(target, item.data()) != 0) {
        fail("Cannot get memory to save value");
        return;
      }
    }
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
  // The pasted rectangle is selected in grid coordinates, given as left, top, right, bottom, and
  // the grid takes the focus.
  const int fc = grid->FixedCols(), fr = grid->FixedRows();
  grid->SetSelection(fc + int(anchor_col), fr + int(anchor_row), fc + int(anchor_col + cols) - 1,
                     fr + int(anchor_row + rows) - 1);
  selection_rect = grid->Selection();
  OnCellSelectHandler(grid->Col(), grid->Row());
  grid->setFocus();
  grid->InvalidateGrid();
}

// ---------------------------------------------------------------- whole-array changes

std::uint64_t TAPLGeneralEditWin::CurrentIndex() const {
  // With no visible grid the index is 0.
  if (!grid || grid->isHidden()) return 0;
  return GetLinearIndex(grid->Row(), grid->Col());
}

// The start of the plane chosen on the axis strips, computed as in the paste; it is 0 when there
// are no strips.
std::uint64_t TAPLGeneralEditWin::PlaneStart() const {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::uint64_t plane = 0;
  for (std::size_t k = 0; k < axis_tabs.size(); ++k) {
    std::uint64_t product = 1;
    for (int j = int(k) + 1; j < rank; ++j) product *= v.axis(j);
    plane += std::uint64_t(AxisIndex(k)) * product;
  }
  return plane;
}

void TAPLGeneralEditWin::InstallWholeArray(ArrayValue&& fresh, std::uint64_t index) {
  // The record takes the old copy; without a record the change still goes in.
  if (!model.CreateGridUndo(3, index)) model.value = ArrayValue();
  model.Install(std::move(fresh));
  model.value.nest_dirty = false;
  // Both the model and the window are marked modified.
  model.SetArrayModified(true);
  SetModifiedState(true);
}

void TAPLGeneralEditWin::ButtonChangeClick() {
  // An open cell edit and, in text mode, the text body must both commit first; if either is
  // refused, nothing changes.
  if (!CloseInplaceEdit()) return;
  if (text_mode && !CommitEditText()) return;
  TAPLArrayDialog dialog(model.value, this);
  if (RunModal(&dialog) != 1) return;
  const int rank = dialog.Rank();
  std::uint32_t shape[kMaxEditRank] = {};
  // Only the first `rank` lengths are read; the rest stay 0.
  for (int i = 0; i < rank; ++i) shape[i] = dialog.Length(i);
  // The new type comes from the dialog's choice, the fill and the current type, with 0 when there
  // is no value.
  const int type = restructured_type(dialog.TypeChoice(), dialog.Fill(), model.value.empty() ? 0 : model.value.type());
  ArrayValue fresh;
  // On failure the old value stays as it was.
  if (build_restructured(model.value, type, rank, shape, dialog.Fill(), restructure_limit, &fresh) != 0) {
    out_of_memory("Cannot allocate memory for new array", 2);
    return;
  }
  // The name now has a value, so the no-value text will no longer show.
  no_value = false;
  InstallWholeArray(std::move(fresh), 0);
  // ResetEditor drops the grid, the strips and the text, and the display is then built again for
  // the new shape and type.
  ResetEditor();
  UpdateArrayDetails();
  SetTypeLabel();
  ShowCopy();
  if (grid) grid->InvalidateGrid();
  FocusPrimaryControl();
}

int TAPLGeneralEditWin::InsertRowsCols(std::uint32_t row_pos, std::int64_t rows, std::uint32_t col_pos,
                                       std::int64_t cols) {
  // Zero rows and zero columns is a no-op that reports success. Otherwise a nonzero code from the
  // builder is passed back, and the value is replaced only on success.
  if (rows == 0 && cols == 0) return 0;
  ArrayValue fresh;
  const int r = insert_rows_cols(model.value, row_pos, rows, col_pos, cols, &fresh);
  if (r == 0) InstallWholeArray(std::move(fresh), CurrentIndex());
  return r;
}

int TAPLGeneralEditWin::DeleteRowsOrCols(std::uint32_t pos, std::int64_t count, bool columns) {
  // A count of zero is a no-op that reports success; otherwise, as for inserting.
  if (count == 0) return 0;
  ArrayValue fresh;
  const int r = delete_rows_cols(model.value, pos, count, columns, &fresh);
  if (r == 0) InstallWholeArray(std::move(fresh), CurrentIndex());
  return r;
}

void TAPLGeneralEditWin::ButtonInsertClick() {
  if (!CloseInplaceEdit()) return;
  // Only non-empty vectors and matrices can take rows or columns, and the current cell must be a
  // data cell.
  if (model.value.empty() || model.value.rank() > 2) {
    error_box("Insert is valid only for arrays up to rank 2");
    return;
  }
  if (!grid || grid->isHidden() || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return;
  TAPLInsertDialog dialog(this);
  const int answer = RunModal(&dialog);
  if (answer != 1 && answer != 6) return;
  const int count = dialog.Count();
  if (count == 0) return;
  const bool columns = dialog.Columns();
  const QRect s = grid->Selection();
  // The dialog closes with 6 for After and 1 for Before; After moves the position one past the
  // anchor. With the selection's top at data row 2, After inserts at 3 and Before at 2.
  const int after = answer == 6 ? 1 : 0;
  const std::uint32_t row = std::uint32_t(std::max(0, s.top() - grid->FixedRows()) + after);
  const std::uint32_t col = std::uint32_t(std::max(0, s.left() - grid->FixedCols()) + after);
  const std::uint64_t before = CurrentIndex();
  // Either rows or columns are inserted, never both.
  const int r = columns ? InsertRowsCols(0, 0, col, count) : InsertRowsCols(row, count, 0, 0);
  if (r != 0) {
    // Only out of memory gets a message; any other failure returns silently.
    if (r == kFileIoError) out_of_memory("Cannot complete insertion - out of memory", 2);
    return;
  }
  PopulateEditControls(window_name);
  // The linear index that was current, counted in the new shape (the copy
  // only grew, so it lies inside it).
  SelectCell(before);
}

void TAPLGeneralEditWin::ButtonDeleteClick() {
  if (!CloseInplaceEdit()) return;
  if (model.value.empty() || model.value.rank() > 2) {
    error_box("Delete is valid only for arrays up to rank 2");
    return;
  }
  if (!grid || grid->isHidden() || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols()) return;
  TAPLDeleteDialog dialog(this);
  // Only 6, the Delete button, goes ahead.
  if (RunModal(&dialog) != 6) return;
  const bool columns = dialog.Columns();
  const QRect s = grid->Selection();
  const int rank = model.value.rank();
  const std::uint32_t rows = rank >= 2 ? model.value.axis(0) : 1;
  const std::uint32_t cols = rank >= 1 ? model.value.axis(rank - 1) : 1;
  const std::uint32_t top = std::uint32_t(std::max(0, s.top() - grid->FixedRows()));
  const std::uint32_t left = std::uint32_t(std::max(0, s.left() - grid->FixedCols()));
  const std::uint32_t pos = columns ? left : top;
  // The count is clipped to the lines left from `pos`: with 5 rows, a start at 3 and 10 asked for,
  // 2 are deleted. A start past the end gives a count below 1, and nothing happens.
  const std::int64_t count = std::min<std::int64_t>(dialog.Count(), std::int64_t(columns ? cols : rows) - pos);
  if (count < 1) return;
  const int r = DeleteRowsOrCols(pos, count, columns);
  if (r != 0) {
    if (r == kFileIoError) out_of_memory("Cannot complete deletion - out of memory", 2);
    return;
  }
  PopulateEditControls(window_name);
  const ArrayValue& v = model.value;
  const std::uint32_t new_rows = v.axis(0), new_cols = v.axis(1);
  // Nothing is selected once every row or every column is gone.
  if (new_rows == 0 || new_cols == 0) return;
  // The cell goes to the line that moved into `pos`, or to the last line when the deleted ones
  // reached the end.
  const std::uint32_t at_row = columns ? top : std::min(pos, new_rows - 1);
  const std::uint32_t at_col = columns ? std::min(pos, new_cols - 1) : left;
  SelectCell(std::uint64_t(std::min(at_row, new_rows - 1)) * new_cols + std::min(at_col, new_cols - 1));
}

// The grid's move hooks; `from` and `to` are grid positions, header lines included.
void TAPLGeneralEditWin::OnRowMovedHandler(int from, int to) { MoveRowOrCol(from, to, false); }
void TAPLGeneralEditWin::OnColMovedHandler(int from, int to) { MoveRowOrCol(from, to, true); }

void TAPLGeneralEditWin::MoveRowOrCol(int from, int to, bool columns) {
  if (!grid || from == to || model.value.empty() || model.value.rank() == 0) return;
  CloseInplaceEdit();
  // A move to or from a header line is refused as code 24 without calling the mover. Otherwise the
  // line moves within the plane shown, counted in data positions.
  const int first = columns ? grid->FixedCols() : grid->FixedRows();
  ArrayValue fresh;
  const int r = from < first || to < first
                    ? 24
                    : move_row_col(model.value, PlaneStart(), std::uint32_t(from - first), std::uint32_t(to - first),
                                   columns, &fresh);
  if (r != 0) {
    out_of_memory(columns ? "Cannot move column - error copying array" : "Cannot move row - error copying array", 2);
    // The grid moved its line already: it goes back.
    auto hook = columns ? std::move(grid->col_moved) : std::move(grid->row_moved);
    if (columns)
      grid->MoveCol(to, from), grid->col_moved = std::move(hook);
    else
      grid->MoveRow(to, from), grid->row_moved = std::move(hook);
    return;
  }
  // The moved copy goes in with a whole-array undo record at the current element.
  InstallWholeArray(std::move(fresh), CurrentIndex());
  grid->InvalidateGrid();
}

}  // namespace zema
