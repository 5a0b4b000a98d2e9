// The array editor's element editor: a nested element opens in an editor
// of its own, whose fixed value is written back into the element.
#include "windows/editors/array_edit_window.h"

#include <QLabel>
#include <QPointer>

#include <new>

#include "components/rich_edit.h"
#include "windows/editors/array_edit_shared.h"
#include "windows/shell.h"

namespace zema {

using namespace array_edit;

// ---------------------------------------------------------------- the element editor

void TAPLGeneralEditWin::ButtonElementEditClick() {
  if (!CloseInplaceEdit()) return;
  if (!grid || grid->Row() < grid->FixedRows() || grid->Col() < grid->FixedCols() || model.value.empty()) return;
  const ArrayValue& v = model.value;
  if (v.rank() == 0 && v.type() != kArrayNested) return;
  const std::uint64_t index = GetLinearIndex(grid->Row(), grid->Col());
  ArrayBytes element;
  try {
    switch (v.type()) {
      case kArrayNested: {
        const std::uint8_t* p = v.item(index);
        if (!p) return;
        element.assign(p, p + word(p, 4));
        break;
      }
      case kArrayObject:
        element = make_integer_scalar(static_cast<std::int32_t>(word(v.data(), std::size_t(index) * 4)));
        element[8] = kArrayObject;
        break;
      case kArrayBoolean:
        element = make_integer_scalar(v.number(index) != 0 ? std::int32_t(0x80000000u) : 0);
        element[8] = kArrayBoolean;
        break;
      case kArrayInteger: element = make_integer_scalar(static_cast<std::int32_t>(v.number(index))); break;
      case kArrayFloat: element = make_float_scalar(v.number(index)); break;
      case kArrayChar: element = make_char_scalar(v.data()[index]); break;
      default: return;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open edit window", 2);
    return;
  }
  TAPLGeneralEditWin* sub = nullptr;
  try {
    sub = new TAPLGeneralEditWin(this);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open edit window", 2);
    return;
  }
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  sub->element_editor = true;
  sub->index_origin = index_origin;
  sub->owner_shell = owner_shell;
  sub->owns_title = false;
  sub->Contents->setFont(Contents->font());
  sub->Contents->SetFontSize(Contents->font().pointSize());
  const std::string name = MakeUpNameForElement(kMaxName + 1);
  // A character element opens as text, any other as a grid.
  if (sub->SetupArrayEtc(name, element.data(), element.size()) != 0 || sub->ShowCopy() != 0) {
    delete sub;
    return;
  }
  // Its shortcuts are off before any menu of it is shown.
  sub->DisableWindowOpeners();
  sub->move(pos() + QPoint(20, 20));
  // The opener may be closed while the element editor runs (the task
  // closing its windows): then both are gone, the sub-editor with it.
  QPointer<TAPLGeneralEditWin> alive(sub);
  RunModalWindow(sub);
  if (!alive) return;
  if (sub->model.array_modified) ElementWriteBack(sub, index);
  delete sub;
  if (!grid) return;
  grid->DoInvalidateCell(grid->Col(), grid->Row());
  OnCellSelectHandler(grid->Col(), grid->Row());
}

void TAPLGeneralEditWin::ElementWriteBack(TAPLGeneralEditWin* sub, std::uint64_t index) {
  ArrayValue& result = sub->model.value;
  if (result.empty()) return;
  const int type = model.value.type();
  // The item replaced, or the change undone by its own record (when one was
  // made) and reported.
  auto replace = [&](bool recorded) {
    // A larger item takes over the element editor's block.
    if (model.ReplaceItem(index, std::move(result.block)) == 0) return true;
    out_of_memory("Cannot save changed element array", 2);
    std::uint64_t i;
    int k;
    if (recorded) model.UndoLast(&i, &k);
    return false;
  };
  if (type == kArrayNested) {
    const bool recorded = model.CreateGridUndo(2, index) != nullptr;
    if (!recorded) out_of_memory("Cannot allocate memory to record change", 2);
    if (!replace(recorded)) return;
  } else if ((type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat) &&
             is_numeric_scalar(result.block.data())) {
    if (model.PokeNumericValue(scalar_number(result.block.data()), index, false) != 0) {
      out_of_memory("Cannot save changed element array", 2);
      return;
    }
    if (model.record_failed) out_of_memory("Cannot allocate memory to record change", 2);
  } else {
    // The copy turns nested: converted first, so that a failure leaves the
    // copy and the undo list as they were; then the whole-array record
    // takes the old copy, and the converted one is installed.
    ArrayModel converted;
    try {
      converted.value.block = model.value.block;
    } catch (const std::bad_alloc&) {
      out_of_memory("Error converting array to nested", 2);
      return;
    }
    if (converted.ConvertToNest() != 0) {
      out_of_memory("Error converting array to nested", 2);
      return;
    }
    if (!model.CreateGridUndo(3, index)) {
      out_of_memory("Error creating undo record", 2);
      return;
    }
    model.Install(std::move(converted.value));
    if (!replace(true)) return;
    TextType->setText(QStringLiteral("Nested/Mixed"));
    RethinkGridDimensions();
  }
  model.SetArrayModified(true);
  SetModifiedState(true);
}

}  // namespace zema
