// TAPLExplorer: the "WS Explorer" window of a task, a tree of workspace
// objects beside the editor's gutter and text pane. A packaged application
// never fills the tree, so the window shows an empty tree beside an empty
// text pane, which keeps the editor's function kind (its fix is refused).
// One per shell (APLShell::BringUpExplorer). GUI thread only.
#pragma once

#include <string>

#include "windows/edit_window.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace zema {

class TAPLExplorer : public TAPLEditWin {
 public:
  // Caption "WS Explorer", 567 × 371; the tree (APL dialog font, 152
  // pixels) left of the gutter and text; kind_any, no title of its own,
  // the status strip empty; the shell `owner`'s.
  explicit TAPLExplorer(QWidget* owner = nullptr);

  // 201 retitles "WS Explorer NAME"; 202 the hourglass and the tree, text
  // and gutter disabled; 203 default cursors, then as 204: the window,
  // tree, text and gutter enabled, the last node (none here) selected
  // again; the rest go to TAPLEditWin.
  void AcceptMsg(int msg, int arg, void* ptr) override;
  // Warns when the object is open in an editor, then fixes as the editor
  // does (refused for function text).
  int sup_fix() override;
  // Retitles, empties the tree and answers kDomainError: nothing is listed.
  int PopulateTree();
  // Refills nothing.
  void RePopulateTree() {}
  // Selects the first node when there is one.
  void ShowInitialSelection();
  QTreeWidgetItem* GetFirstTreeNode() const;
  // File menu opening: the fix, insert, print and save items by the text
  // pane's visibility, edit kind, the task's state and the printer.
  void ExplorerFileMenuClick();
  // Attributes menu opening: the editor's when the text shows and the
  // window is no class summary, else every submenu disabled.
  void AttributesMenuClick();

  QWidget* TextPanel = nullptr;
  QTreeWidget* TreeViewObjects = nullptr;
  std::string selected_object;
  std::string fixed_name;
  QTreeWidgetItem* last_node = nullptr;
  bool populating = false;

 protected:
  // FormClose: the shell forgets its explorer, then the editor's close.
  void closeEvent(QCloseEvent* e) override;
};

// Installs the explorer's maker on `shell` (make_explorer_window): a new
// TAPLExplorer owned by the session window, null when it cannot be made.
void install_explorer_window_maker(APLShell* shell);

}  // namespace zema
