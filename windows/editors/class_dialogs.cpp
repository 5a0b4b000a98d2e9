/*
 * Builds the two modal dialogs used for class editing: one asks for a new member's name, the other
 * asks for a class name and its parent. TAPLCreateClassDialog takes its shell, and through it the
 * task, from the owner window. Populate must run before the dialog is shown: it fills the name
 * field and a parent list read from the task. CreateClass or ReparentClass then read the choices
 * back and hand them to the task, showing a box when the task refuses. ask_create_class runs this
 * whole sequence, and install_class_dialogs gives it to APLShell as the create-class question.
 */
#include "windows/editors/class_dialogs.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <memory>
#include <new>
#include <vector>

#include "components/display_text.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "windows/shell.h"

namespace zema {

namespace {

// Style argument passed to ShowMessageBox for every error box in this file.
constexpr unsigned kErrorIcon = 16;
// The longest class name taken, in characters.
constexpr int kNameMax = 100;

}  // namespace

TAPLNewMemberDialog::TAPLNewMemberDialog(QWidget* owner) : TAPLStdDialog(owner) {
  setWindowTitle(QStringLiteral("Create new member"));
  resize(265, 145);
  auto* grid = new QGridLayout(body());
  MemberNameFrame = new QFrame(body());
  MemberNameFrame->setFrameShape(QFrame::StyledPanel);
  auto* inner = new QGridLayout(MemberNameFrame);
  LabelEnter = new QLabel(QStringLiteral("Enter name for new member:"), MemberNameFrame);
  EditMemberName = new QLineEdit(MemberNameFrame);
  EditMemberName->setFont(apl_dialog_font());
  inner->addWidget(LabelEnter, 0, 0);
  inner->addWidget(EditMemberName, 1, 0);
  grid->addWidget(MemberNameFrame, 0, 0);
  // Tab from the name field goes straight to OK.
  setTabOrder(EditMemberName, OKBtn);
  // The caret starts in the name field, so typing begins at once.
  EditMemberName->setFocus();
}

TAPLCreateClassDialog::TAPLCreateClassDialog(TAPLShellWindow* owner) : TAPLStdDialog(owner) {
  setWindowTitle(QStringLiteral("Create New Class"));
  resize(329, 287);
  auto* grid = new QGridLayout(body());
  LabelPrompt = new QLabel(QStringLiteral("Create new class "), body());
  EditClassName = new QLineEdit(body());
  EditClassName->setFont(apl_dialog_font());
  LabelInherit = new QLabel(QStringLiteral("Inherit from:"), body());
  ListBoxParent = new QListWidget(body());
  ListBoxParent->setFont(apl_dialog_font());
  grid->addWidget(LabelPrompt, 0, 0);
  grid->addWidget(EditClassName, 0, 1);
  grid->addWidget(LabelInherit, 1, 0, 1, 2);
  grid->addWidget(ListBoxParent, 2, 0, 1, 2);
  // QLineEdit emits textChanged for programmatic setText and clear too, so OK follows the field
  // after Populate as well as after typing.
  QObject::connect(EditClassName, &QLineEdit::textChanged, this, [this] { EditClassNameChange(); });
  // A double-click on a parent row accepts the dialog only when OK is enabled, so a dialog with no
  // name cannot be accepted this way.
  QObject::connect(ListBoxParent, &QListWidget::itemDoubleClicked, this, [this] {
    if (OKBtn->isEnabled()) OKBtn->click();
  });
  // With no owner the dialog has no shell, so every later task lookup fails and the parent list
  // holds only "<None>".
  shell_ = owner ? owner->owner_shell : nullptr;
}

void TAPLCreateClassDialog::EditClassNameChange() { OKBtn->setEnabled(!EditClassName->text().isEmpty()); }

int TAPLCreateClassDialog::Populate(const char* name, bool reparent) {
  // A null name is handled exactly like an empty one.
  const std::string given = name ? name : "";
  if (given.empty()) {
    EditClassName->clear();
    EditClassName->setReadOnly(false);
    EditClassName->setFrame(true);
    // A default QPalette undoes the blue text and button-coloured base that an earlier named call
    // may have set.
    EditClassName->setPalette(QPalette());
    OKBtn->setEnabled(false);
  } else {
    // The class is named already: shown in blue, not to be changed.
    EditClassName->setText(font_text_to_unicode(given));
    EditClassName->setReadOnly(true);
    EditClassName->setFrame(false);
    QPalette p = EditClassName->palette();
    p.setColor(QPalette::Text, Qt::blue);
    // The field's base takes the dialog's button colour, so the fixed name reads as a label rather
    // than an input.
    p.setColor(QPalette::Base, palette().color(QPalette::Button));
    EditClassName->setPalette(p);
    OKBtn->setEnabled(true);
    if (reparent) {
      LabelPrompt->setText(QStringLiteral("Reparent"));
      LabelInherit->setText(QStringLiteral("Select new parent:"));
      setWindowTitle(QStringLiteral("Reparent class"));
    }
  }
  ListBoxParent->clear();
  // Row 0 is always "<None>" and starts selected; ParentName treats row 0 as no parent.
  ListBoxParent->addItem(QStringLiteral("<None>"));
  ListBoxParent->setCurrentRow(0);
  APLTask* task = shell_ ? shell_->task() : nullptr;
  if (!task) return 0;
  int width = 0;
  // The task reports how many names it has and a fixed row width; each name then fills exactly
  // `width` characters in one flat buffer.
  const int count = task->CountNames(2, &width);
  // No names, or a zero width, leaves only "<None>" and still answers 0.
  if (count <= 0 || width <= 0) return 0;
  std::vector<char> buffer;
  try {
    // Sizes are multiplied in size_t so a large count cannot overflow int; for example 40 names of
    // width 12 need 481 bytes including the extra byte.
    buffer.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(width) + 1);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot fetch list of functions", 2);
    return kFileIoError;
  }
  // A failed listing is not reported: the list keeps only "<None>" and Populate still answers 0.
  if (task->ListNames(2, buffer.data(), static_cast<int>(buffer.size()), count, width) != 0) return 0;
  for (int i = 0; i < count; ++i) {
    // Row i starts at i × width; at most kNameMax characters of it are read even when the width is
    // larger.
    std::string row(buffer.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width),
                    static_cast<std::size_t>(std::min(width, kNameMax)));
    // Rows are blank-padded to the width, so the name ends at its first blank; for example "Shape
    // " becomes "Shape".
    if (const auto blank = row.find(' '); blank != std::string::npos) row.resize(blank);
    // A class is never offered as its own parent.
    if (row.empty() || row == given) continue;
    ListBoxParent->addItem(font_text_to_unicode(row));
  }
  return 0;
}

std::string TAPLCreateClassDialog::ClassName() const {
  // The field is converted back to display-font text and cut to kNameMax characters.
  return unicode_to_font_text(EditClassName->text()).substr(0, kNameMax);
}

std::string TAPLCreateClassDialog::ParentName() const {
  // The row shown chosen, not the row that has the focus: Ctrl with a click
  // or Space takes the chosen row back out of the choice and leaves the focus
  // on it. No row chosen is no parent, as "<None>" is.
  const QList<QListWidgetItem*> chosen = ListBoxParent->selectedItems();
  // A selected row at index 0 is "<None>", which also means no parent.
  if (chosen.isEmpty() || ListBoxParent->row(chosen.front()) <= 0) return {};
  return unicode_to_font_text(chosen.front()->text()).substr(0, kNameMax);
}

int TAPLCreateClassDialog::CreateClass() {
  APLTask* task = shell_ ? shell_->task() : nullptr;
  // With no task the result is kFileIoError, which then takes the same refusal path as a task
  // failure.
  const int rc = task ? task->CreateEmptyClass(ClassName(), ParentName()) : kFileIoError;
  if (rc == 0) return 0;
  ShowMessageBox("Could not create class", "ZEMA Error", kErrorIcon);
  // Every nonzero result from the task is reported as kDomainError, whatever the task returned.
  return kDomainError;
}

int TAPLCreateClassDialog::ReparentClass() {
  APLTask* task = shell_ ? shell_->task() : nullptr;
  const int rc = task ? task->ReparentClass(ClassName(), ParentName()) : kFileIoError;
  // Unlike CreateClass, the task's own code is passed back unchanged; only kDomainError gets the
  // more specific message.
  if (rc == kDomainError)
    ShowMessageBox("Could not re-parent - new parent is descended from this class", "ZEMA Error", kErrorIcon);
  else if (rc != 0)
    ShowMessageBox("Could not set new parent for class", "ZEMA Error", kErrorIcon);
  return rc;
}

namespace {

// Answers 0 once the class exists; kFileIoError when the dialog cannot be made or filled;
// kInterrupt when the user does not accept.
int ask_create_class(APLShell* shell, const char* name) {
  TAPLCreateClassDialog* dialog = nullptr;
  try {
    dialog = new TAPLCreateClassDialog(shell->session_window);
  } catch (const std::bad_alloc&) {
    out_of_memory("Can't create dialog", 2);
    return kFileIoError;
  }
  // The unique_ptr frees the dialog on every return path below.
  std::unique_ptr<TAPLCreateClassDialog> owned(dialog);
  if (dialog->Populate(name, false) != 0) return kFileIoError;
  // RunModal's 1 is the accepted result; any other answer creates nothing.
  if (RunModal(dialog) != 1) return kInterrupt;
  return dialog->CreateClass();
}

}  // namespace

// After this call the shell's create-class question runs ask_create_class.
void install_class_dialogs() { APLShell::set_create_class_question(ask_create_class); }

}  // namespace zema
