// The restructure, insert and delete dialogs of the array editor.
#include "windows/editors/array_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "components/small_controls.h"
#include "platform/message_box.h"

namespace zema {

namespace {

// The Type combo's item indexes, in the order the constructor lists them; TypeChoice() answers one
// of these, not an array type.
enum TypeChoice { kChoiceCharacter = 0, kChoiceNumeric = 1, kChoiceNested = 2, kChoiceObject = 3 };

// Boolean, integer and float arrays all count as the single Numeric choice, both when the dialog
// picks its starting type and when ConversionWarning compares types.
bool numeric(int type) { return type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat; }

}  // namespace

// ---------------------------------------------------------------- restructure

TAPLArrayDialog::TAPLArrayDialog(const ArrayValue& copy, QWidget* owner) : TAPLStdDialog(owner), copy_(copy) {
  setObjectName("APLArrayDialog");
  setWindowTitle(QStringLiteral("Change array type/shape"));
  auto* grid = new QGridLayout(body());
  grid->addWidget(new QLabel(QStringLiteral("Type:"), body()), 0, 0);
  ComboType = new QComboBox(body());
  ComboType->addItems({QStringLiteral("Character"), QStringLiteral("Numeric"), QStringLiteral("Nested/Mixed"),
                       QStringLiteral("Object Reference")});
  // The combos span kMaxEditRank columns so they line up with the row of shape fields below them.
  grid->addWidget(ComboType, 0, 1, 1, kMaxEditRank);
  grid->addWidget(new QLabel(QStringLiteral("Rank:"), body()), 1, 0);
  ComboRank = new QComboBox(body());
  ComboRank->addItems({QStringLiteral("0 (Scalar)"), QStringLiteral("1 (Vector)"), QStringLiteral("2 (Matrix)"),
                       QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
  grid->addWidget(ComboRank, 1, 1, 1, kMaxEditRank);
  LabelShape = new QLabel(QStringLiteral("Shape"), body());
  grid->addWidget(LabelShape, 2, 0);
  for (int i = 0; i < kMaxEditRank; ++i) {
    SpinEditRho[i] = new TCSpinEdit(body());
    // The upper bound is the largest int; Length() then reads the value as an unsigned 32-bit
    // length.
    SpinEditRho[i]->setRange(0, 2147483647);
    grid->addWidget(SpinEditRho[i], 2, 1 + i);
  }
  grid->addWidget(new QLabel(QStringLiteral("Fill with:"), body()), 3, 0);
  ComboFill = new QComboBox(body());
  // The first two entries are left blank here; ComboTypeChange writes their type-specific wording,
  // while the third entry is the same for every type.
  ComboFill->addItems({QString(), QString(), QStringLiteral("Current contents, then wrap (Reshape)")});
  grid->addWidget(ComboFill, 3, 1, 1, kMaxEditRank);
  grid->setRowStretch(4, 1);
  resize(480, 247);

  // An empty copy starts as Nested/Mixed, a rank-0 scalar.
  const int type = copy_.empty() ? kArrayNested : copy_.type();
  // For example, a float array selects Numeric and an object array selects Object Reference; any
  // other type falls to Nested/Mixed.
  ComboType->setCurrentIndex(type == kArrayChar ? kChoiceCharacter
                             : numeric(type)    ? kChoiceNumeric
                             : type == kArrayObject ? kChoiceObject
                                                    : kChoiceNested);
  // A rank above kMaxEditRank is clamped to the highest entry the combo offers.
  ComboRank->setCurrentIndex(copy_.empty() ? 0 : std::min(copy_.rank(), kMaxEditRank));
  // The starting fill keeps the current contents (entry 1, the Take wording).
  ComboFill->setCurrentIndex(1);
  // Run once by hand before the signals are connected, so the fill texts and shape fields reflect
  // the starting choices.
  ComboTypeChange();
  ComboRankChange();
  QObject::connect(ComboType, &QComboBox::currentIndexChanged, this, [this](int) { ComboTypeChange(); });
  QObject::connect(ComboRank, &QComboBox::currentIndexChanged, this, [this](int) { ComboRankChange(); });
}

void TAPLArrayDialog::ComboRankChange() {
  const int r = Rank();
  const int old_rank = copy_.empty() ? 0 : copy_.rank();
  for (int i = 0; i < kMaxEditRank; ++i) {
    SpinEditRho[i]->setVisible(i < r);
    if (i >= r) continue;
    // Aligned on the right: field r − 1 is the copy's last axis.
    const int from = old_rank - (r - i);
    // Worked example: a copy of shape 3 4 shown at rank 3 gives from = −1, 0, 1, so the fields
    // read 1 3 4; new leading axes get length 1.
    SpinEditRho[i]->setValue(from >= 0 ? int(copy_.axis(from)) : 1);
  }
  // A scalar has no shape fields, so the label is hidden along with them.
  LabelShape->setVisible(r > 0);
}

void TAPLArrayDialog::ComboTypeChange() {
  // With no selection the index would be −1 and items[t] would read outside the table.
  if (ComboType->currentIndex() < 0) ComboType->setCurrentIndex(kChoiceNested);
  static const char* const items[4][2] = {
      {"All blanks", "Current contents, then blanks (Take)"},
      {"All zeroes", "Current contents, then zeroes (Take)"},
      {"All empty strings", "Current contents, then empty strings (Take)"},
      {"All null objects", "Current contents, then null objects (Take)"},
  };
  const int t = ComboType->currentIndex();
  // The chosen fill index is saved so that it can be set again after the two entries are retitled
  // for the new type.
  const int chosen = ComboFill->currentIndex();
  ComboFill->setItemText(0, QString::fromLatin1(items[t][0]));
  ComboFill->setItemText(1, QString::fromLatin1(items[t][1]));
  ComboFill->setCurrentIndex(chosen);
}

int TAPLArrayDialog::TypeChoice() const { return ComboType->currentIndex(); }
// Negative (no selection) is read as rank 0.
int TAPLArrayDialog::Rank() const { return std::max(0, ComboRank->currentIndex()); }
std::uint32_t TAPLArrayDialog::Length(int axis) const { return std::uint32_t(SpinEditRho[axis]->value()); }
// The combo index is cast directly to a RestructureFill, so the enumerators must follow the
// combo's entry order.
RestructureFill TAPLArrayDialog::Fill() const { return RestructureFill(std::max(0, ComboFill->currentIndex())); }

QString TAPLArrayDialog::ConversionWarning() const {
  // There is nothing to lose in these cases: the default fill, an empty copy, or a copy with a
  // zero-length axis.
  if (Fill() == RestructureFill::Default || copy_.empty() || copy_.has_zero_axis()) return {};
  const int from = copy_.type();
  const int to = TypeChoice();
  const char* text = nullptr;
  // Pairs not listed here, such as numeric to nested or a type kept as it is, leave text null and
  // give no warning.
  if (from == kArrayChar) {
    if (to == kChoiceNumeric)
      text = "Converting character array to numeric - all existing data will be replaced with zeroes.";
    if (to == kChoiceObject)
      text = "Converting character array to object references - all existing data will be replaced with null "
             "objects.";
  } else if (from == kArrayNested) {
    if (to == kChoiceNumeric)
      text = "Converting nested array to numeric - elements which are not single numbers will be replaced with "
             "zeroes.";
    if (to == kChoiceObject)
      text = "Converting nested array to object references - elements which are not scalar object references "
             "will be replaced with null objects.";
    if (to == kChoiceCharacter)
      text = "Converting nested array to character - elements which are not single characters will be replaced "
             "with blanks.";
  } else if (numeric(from)) {
    if (to == kChoiceCharacter)
      text = "Converting numeric array to character - all existing data will be replaced with blanks.";
    if (to == kChoiceObject)
      text = "Converting numeric array to object references - all existing data will be replaced with null "
             "objects.";
  } else if (from == kArrayObject) {
    if (to == kChoiceNumeric)
      text = "Converting object array to numeric - all existing data will be replaced with zeroes.";
    if (to == kChoiceCharacter)
      text = "Converting object array to character - all existing data will be replaced with blanks.";
  }
  return text ? QString::fromLatin1(text) : QString();
}

void TAPLArrayDialog::done(int r) {
  // Any result other than 1 counts as a cancel: the flag is set and the dialog closes with 2.
  if (r != 1) {
    cancelled = true;
    TAPLStdDialog::done(2);
    return;
  }
  const QString warning = ConversionWarning();
  // If the user answers the warning box with anything other than MB_OK, the function returns
  // before done(1), so the dialog stays open for another choice.
  if (!warning.isEmpty() && ShowMessageBox(warning.toStdString(), "ZEMA Warning", 49) != MB_OK) return;
  TAPLStdDialog::done(1);
}

// ---------------------------------------------------------------- insert and delete

TAPLInsertDialog::TAPLInsertDialog(QWidget* owner) : TAPLStdDialog(owner) {
  setObjectName("APLInsertDialog");
  setWindowTitle(QStringLiteral("Insert"));
  auto* row = new QHBoxLayout(body());
  StaticTextAction = new TStaticText(body());
  StaticTextAction->setText(QStringLiteral("Insert"));
  row->addWidget(StaticTextAction);
  SpinEditCount = new TCSpinEdit(body());
  SpinEditCount->setRange(0, 9999);
  SpinEditCount->setValue(1);
  row->addWidget(SpinEditCount);
  auto* radios = new QVBoxLayout;
  RadioButtonRow = new QRadioButton(QStringLiteral("Row"), body());
  RadioButtonCol = new QRadioButton(QStringLiteral("Column"), body());
  RadioButtonRow->setChecked(true);
  radios->addWidget(RadioButtonRow);
  radios->addWidget(RadioButtonCol);
  row->addLayout(radios);
  StaticTextWhere = new TStaticText(body());
  row->addWidget(StaticTextWhere, 1);
  resize(420, 150);

  // "Insert &After" (6) is the default; OK becomes "Insert &Before" (1).
  ButtonAfter = new QPushButton(QStringLiteral("Insert &After"), this);
  // The After button goes just before OK in the child layout named "buttons"; if no such layout is
  // found, the button is made but not placed in that row.
  if (auto* buttons = findChild<QHBoxLayout*>("buttons")) buttons->insertWidget(buttons->indexOf(OKBtn), ButtonAfter);
  OKBtn->setText(QStringLiteral("Insert &Before"));
  // The default is moved off OK so that Enter chooses Insert After (result 6).
  OKBtn->setDefault(false);
  OKBtn->setAutoDefault(false);
  ButtonAfter->setDefault(true);
  QObject::connect(ButtonAfter, &QPushButton::clicked, this, [this] { done(6); });
  QObject::connect(RadioButtonRow, &QRadioButton::clicked, this, [this] { RadioButtonRowClick(); });
  QObject::connect(RadioButtonCol, &QRadioButton::clicked, this, [this] { RadioButtonColClick(); });
  QObject::connect(SpinEditCount, &QSpinBox::valueChanged, this, [this](int) { SpinEditCountChange(); });
  // Called directly so the Where text and the Row/Column wording are set before the dialog is
  // shown.
  RadioButtonRowClick();
  SpinEditCountChange();
  SpinEditCount->setFocus();
}

void TAPLInsertDialog::RadioButtonRowClick() {
  StaticTextWhere->setText(QStringLiteral("before/after current row"));
}

void TAPLInsertDialog::RadioButtonColClick() {
  StaticTextWhere->setText(QStringLiteral("before/after current column"));
}

void TAPLInsertDialog::SpinEditCountChange() {
  // While the spin box's text is empty mid-edit, the radio labels keep their last wording.
  if (SpinEditCount->cleanText().isEmpty()) return;
  // Plural labels are used for every count but 1, zero included.
  const bool one = SpinEditCount->value() == 1;
  RadioButtonRow->setText(one ? QStringLiteral("Row") : QStringLiteral("Rows"));
  RadioButtonCol->setText(one ? QStringLiteral("Column") : QStringLiteral("Columns"));
}

int TAPLInsertDialog::Count() const { return SpinEditCount->value(); }
bool TAPLInsertDialog::Columns() const { return RadioButtonCol->isChecked(); }

// Reuses the insert dialog's layout. With OK hidden, only the button renamed "&Delete" confirms,
// so a delete ends with result 6, and the before/after text is hidden.
TAPLDeleteDialog::TAPLDeleteDialog(QWidget* owner) : TAPLInsertDialog(owner) {
  setObjectName("APLDeleteDialog");
  setWindowTitle(QStringLiteral("Delete"));
  StaticTextAction->setText(QStringLiteral("Delete"));
  ButtonAfter->setText(QStringLiteral("&Delete"));
  OKBtn->hide();
  StaticTextWhere->hide();
  ButtonAfter->setFocus();
}

}  // namespace zema
