// The array editor's dialogs: the restructure dialog (type, rank, shape and
// fill of a new value) and the insert and delete dialogs (how many rows or
// columns, and where). They only collect the choice; the editor applies
// it. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>

#include "windows/editors/array_model.h"
#include "windows/shell_window.h"

class QComboBox;
class QLabel;
class QRadioButton;

namespace zema {

class TCSpinEdit;
class TStaticText;

// "Change array type/shape". Closed with 1 (OK) or 2 (Cancel).
class TAPLArrayDialog : public TAPLStdDialog {
 public:
  // Reads `copy` (kept by reference, read only, for as long as the dialog
  // lives): the initial type, rank and lengths (1 for each missing axis),
  // fill "Take"; then the type and rank handlers run once.
  TAPLArrayDialog(const ArrayValue& copy, QWidget* owner = nullptr);

  // Shows the length fields up to the chosen rank (the shape label for
  // ranks above 0) and refills them from the copy's shape aligned on the
  // right (1 where the copy has no such axis).
  void ComboRankChange();
  // Rewrites fill items 0 and 1 for the chosen type, keeping the chosen
  // item; with no type chosen chooses "Nested/Mixed".
  void ComboTypeChange();
  // OK with a conversion that loses data asks under "ZEMA Warning" (flag
  // 49); Cancel there keeps the dialog open with its choices. Cancel (and
  // Escape) sets `cancelled` and closes without checks.
  void done(int r) override;
  void CancelBtnClick() { done(2); }

  // The warning that OK would give now, or an empty text.
  QString ConversionWarning() const;
  // The choices: type index (0 Character, 1 Numeric, 2 Nested/Mixed,
  // 3 Object Reference), rank, the lengths of the first rank axes, fill.
  int TypeChoice() const;
  int Rank() const;
  std::uint32_t Length(int axis) const;
  RestructureFill Fill() const;

  QComboBox* ComboType = nullptr;
  QComboBox* ComboRank = nullptr;
  TCSpinEdit* SpinEditRho[kMaxEditRank] = {};
  QLabel* LabelShape = nullptr;
  QComboBox* ComboFill = nullptr;
  bool cancelled = false;

 private:
  const ArrayValue& copy_;
};

// "Insert": a count (1 at start, 0 to 9999), Row or Column, and where.
// Closed with 6 ("Insert &After", the default button), 1 ("Insert
// &Before") or 2 (Cancel).
class TAPLInsertDialog : public TAPLStdDialog {
 public:
  explicit TAPLInsertDialog(QWidget* owner = nullptr);
  // The where-text for the checked radio button.
  void RadioButtonRowClick();
  void RadioButtonColClick();
  // Singular or plural radio captions for the count (nothing while the
  // count's text is empty).
  void SpinEditCountChange();
  // The count, and whether columns are chosen.
  int Count() const;
  bool Columns() const;

  TStaticText* StaticTextAction = nullptr;
  TCSpinEdit* SpinEditCount = nullptr;
  QRadioButton* RadioButtonRow = nullptr;
  QRadioButton* RadioButtonCol = nullptr;
  TStaticText* StaticTextWhere = nullptr;
  QPushButton* ButtonAfter = nullptr;
};

// "Delete": as the insert dialog with "&Delete" (6) the only action.
class TAPLDeleteDialog : public TAPLInsertDialog {
 public:
  explicit TAPLDeleteDialog(QWidget* owner = nullptr);
};

}  // namespace zema
