// The class dialogs: the name of a new class member, and the name and
// parent of a new class (or the new parent of an existing one), carried
// out through the task of the owner window's shell. Both are made for one
// question, shown modally and freed by their caller. GUI thread only.
#pragma once

#include <string>

#include "windows/shell_window.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;

namespace zema {

class APLShell;

// Makes the shell's AskCreateClass ask through TAPLCreateClassDialog
// (APLShell::set_create_class_question). Called once at start-up by the
// programs that have classes.
void install_class_dialogs();

// "Create new member": the member's name, typed in the APL dialog font.
class TAPLNewMemberDialog : public TAPLStdDialog {
 public:
  explicit TAPLNewMemberDialog(QWidget* owner = nullptr);
  QFrame* MemberNameFrame = nullptr;
  QLabel* LabelEnter = nullptr;
  QLineEdit* EditMemberName = nullptr;
};

// "Create New Class" and its reparent form. `owner` is a shell window
// (its shell reaches the task); null or shell-less, the dialog has no
// task and offers only "<None>".
class TAPLCreateClassDialog : public TAPLStdDialog {
 public:
  explicit TAPLCreateClassDialog(TAPLShellWindow* owner);

  // Fills the dialog. `name` null or empty: an empty, editable name field and
  // OK disabled until a name is typed. Otherwise the name, blue and read-only;
  // with `reparent` the prompts and caption of the reparent form. The parent
  // list: "<None>" (selected), then the workspace's classes (display font, each
  // cut at its first blank, at most 100 characters) other than `name`. Answers
  // 0; kFileIoError after "Cannot fetch list of functions" (out_of_memory) when
  // the list's buffer cannot be had.
  int Populate(const char* name, bool reparent);
  // Creates the class named by the field (at most 100 characters) under the
  // parent row the list shows selected (none for "<None>" or no row selected). Answers 0; kDomainError after "Could not
  // create class" when the task refuses.
  int CreateClass();
  // Gives the class its chosen parent. Answers the task's result: 0; kDomainError
  // after "Could not re-parent - new parent is descended from this class";
  // any other refusal after "Could not set new parent for class".
  int ReparentClass();
  // OK is enabled exactly while the name field holds a character.
  void EditClassNameChange();

  QLabel* LabelPrompt = nullptr;
  QLineEdit* EditClassName = nullptr;
  QLabel* LabelInherit = nullptr;
  QListWidget* ListBoxParent = nullptr;

 private:
  // The class name and the chosen parent (empty: none), display font.
  std::string ClassName() const;
  std::string ParentName() const;
  APLShell* shell_ = nullptr;
};

}  // namespace zema
