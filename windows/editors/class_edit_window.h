// TAPLClassOrGeneralEditWin: the class editor. An array editor with a tree
// of the class's members down its left side: a property opens as a value,
// a method as text, an external method as a read-only description, and a
// group node (or none) shows a coloured, read-only summary of the class
// with its inherited members. Its second form edits the writable
// properties of one object instance. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "windows/editors/array_edit_window.h"

class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace zema {

class TAPLShellText;

// One row of a class's member list.
struct ClassMemberRow {
  std::string name;            // display-font characters
  std::string defining_class;  // the class that defines the member, display font
  int kind = 0;                // 2 property, 3 function method, 4 operator method, 10 constructor
  int attributes = 0;          // bit 0 private, bit 1 class-wide
  int access = 0;              // 1 read-only, else read/write
  bool named = false;          // a function method whose name information reads (CLASS.NAME)
  bool external = false;       // such a method that is external (flag 0x20)
  std::string description;     // display-font characters: a method's line-1 comment
};

// The members of the class entry `class_symbol` of `task`, its own and
// inherited ones, in the task's order (GetClassMemberList): names and
// classes at most 100 characters, descriptions at most 1999, a text
// column that holds no text read as empty; a function method's name
// information read to tell an external one. Answers false when the task
// gives no list (then `rows` is empty); true otherwise.
bool read_class_members(APLTask* task, SymbolEntry class_symbol, std::vector<ClassMemberRow>* rows);

// Writes the summary of the class `class_name` (display font) into
// `target` with OutputText, in the colours of the syntax_class_color,
// syntax_method_color, syntax_property_color, syntax_comment_color and
// session_system_message_color settings; the task is `target`'s. No
// symbol, or a class without text, hides the target's text.
void OutputClassDetails(TAPLShellText* target, SymbolEntry class_symbol, const std::string& class_name);

class TAPLClassOrGeneralEditWin : public TAPLGeneralEditWin {
 public:
  // The tree (APL dialog font) left of the inherited body, the class
  // commands in the File menu, the tree's popup; nothing opened.
  explicit TAPLClassOrGeneralEditWin(QWidget* owner = nullptr);
  ~TAPLClassOrGeneralEditWin() override;

  // Opens the class `name` (display font, at most 100 characters kept) of
  // `shell`'s task: an undefined name asks the shell's AskCreateClass first.
  // Fills the tree, shows the summary, titles the window "Edit WS: Class NAME"
  // and adds it to the shell. Answers 0; 112 after "Could not open NAME -
  // invalid name" or a tree that could not be filled; kDomainError after
  // "Cannot edit - NAME is not a class definition"; the create-class question's
  // non-zero answer (kInterrupt cancelled).
  int OpenClassEditWindow(const std::string& name, APLShell* shell);
  // Opens the writable properties of the instance `object` of class
  // `class_name` (display font); `name` titles the window. The window
  // does not join the shell; its opener runs it modally. Answers 0, or kDomainError
  // after "Cannot edit - NAME is not a class definition".
  int OpenInstanceEditWindow(const std::string& name, const std::string& class_name, std::int32_t object,
                             APLShell* shell);
  // The openers' door: every name opens as a class (OpenClassEditWindow),
  // so a dotted one is refused as an invalid name; only the window's own
  // member display goes on to the inherited editor.
  int OpenEditWindow(const std::string& name, int kind, APLShell* shell) override;

  // The class's name (an instance editor: the member shown), so that an
  // opener finds the class's window open.
  std::string EditedName() const override { return instance_edit ? object_name : edited_class; }

  // Summary shown: 0. External method shown: writes changed attributes
  // (SetMemberDetails) and answers its code. Otherwise the array editor's
  // fix of the member shown.
  int sup_fix() override;
  // 102 redraws a summary in the new colours; 201 retitles; 202 disables
  // the body and the tree; 203 and 204 refresh the tree when the class
  // changed (closing the window when the class is gone); the rest go to
  // the array editor.
  void AcceptMsg(int msg, int arg, void* ptr) override;

  // Empties and fills the tree from the class's member list. 0, or 112
  // after "Class not found" or "Could not find class members of NAME -
  // WS FULL or not a valid class".
  int PopulateTree();
  // The class summary in the body (nothing when already shown).
  void ShowClassSummary();
  // Opens the member named by member_name in the inherited body.
  void ShowSelectedMember(bool property);
  // The read-only description of the external method `member`.
  void ShowExternalMethod(const std::string& class_name, const std::string& member);
  // The first member node (one with a parent) captioned `name`, or null.
  QTreeWidgetItem* FindNamedNode(const std::string& name) const;
  // The first node of the tree, or null.
  QTreeWidgetItem* GetFirstTreeNode() const;
  // The tree's selection changed to `node` (may be null).
  void TreeViewObjectsChange(QTreeWidgetItem* node);
  void TreeViewObjectsChangeSub(QTreeWidgetItem* node);

  // ---- menu handlers ----
  void NewConstructorItemClick();
  void NewMethodItemClick();
  void NewPropertyItemClick();
  void ReparentItemClick();
  void EraseItemClick();
  void PrintClassItemClick();
  // The enabled states of the File menu's, the popup's and the Attributes
  // menu's items, from what is shown and whether the task is idle.
  void ClassFileMenuClick();
  void ClassPopupMenuPopup();
  void ClassAttributesMenuClick();

  // Whether the task waits for input with none of the busy bits set.
  bool Idle() const;

  QWidget* PanelTreeEdit = nullptr;
  QTreeWidget* TreeViewObjects = nullptr;
  QSplitter* TreeEditSplitter = nullptr;
  QMenu* ClassPopupMenu = nullptr;
  QAction* PopNewConstructorItem = nullptr;
  QAction* PopNewMethodItem = nullptr;
  QAction* PopNewPropertyItem = nullptr;
  QMenu* NewMemberItem = nullptr;
  QAction* NewConstructorItem = nullptr;
  QAction* NewMethodItem = nullptr;
  QAction* NewPropertyItem = nullptr;
  QAction* ReparentItem = nullptr;
  QAction* ClassSepLine = nullptr;
  QAction* EraseItem = nullptr;
  QMenu* Print2Item = nullptr;
  QAction* PrintWindow2Item = nullptr;
  QAction* PrintClassItem = nullptr;

  std::string edited_class;     // display font, at most 100 characters
  SymbolEntry edited_symbol = 0;
  // The class's two fix-time words at the last fill (compared, not read:
  // they change with every change of the class).
  std::pair<int, int> class_fix_time{0, 0};
  QTreeWidgetItem* properties_group = nullptr;
  QTreeWidgetItem* methods_group = nullptr;
  QTreeWidgetItem* external_group = nullptr;
  QTreeWidgetItem* constructor_group = nullptr;
  QTreeWidgetItem* classwide_group = nullptr;
  QTreeWidgetItem* current_node = nullptr;
  std::string member_name;      // CLASS.MEMBER shown, display font; empty for the summary
  bool refill_guard = false;
  bool summary_shown = false;
  bool external_shown = false;
  // The class went away under a modified window: it stays open, unable to
  // fix, until the user closes it.
  bool class_gone = false;
  std::vector<ClassMemberRow> members;

 protected:
  // The inherited close query and close; a window whose class is gone
  // closes without asking, and a class window keeps its place under the
  // class's name.
  void closeEvent(QCloseEvent* e) override;

 private:
  // Asks about unsaved changes of what is shown: false when the user
  // refused to leave it.
  bool QueryLeaveMember();
  // The group node `*group` captioned `caption`, added at the root when
  // absent.
  QTreeWidgetItem* Group(QTreeWidgetItem** group, const char* caption);
  void SortAndExpand();
  void SelectNode(QTreeWidgetItem* node);
  void Retitle();
  void AddNewMember(bool property);
  void Refresh(int msg, void* ptr);
  bool opening_member_ = false;
};

// Makes the openers open a class name in the class editor, and the array
// editor's "Edit I&nstance.." open the instance editor. Called once at
// start-up by the programs that have the class editor.
void install_class_editor();

}  // namespace zema
