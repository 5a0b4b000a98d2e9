/*
 * Shows a tree of workspace objects beside the editor's gutter and text, and keeps both in step
 * with the task. Task messages drive it: a workspace-name change retitles the window and rebuilds
 * an unmodified tree; busy disables and covers the tree and text; ready or a fix re-enables them,
 * refills the tree and restores the last selected node. sup_fix warns when the selected object is
 * also open in another edit window, then fixes and takes the fixed name as the selection. The
 * shell's maker builds the window, and closing it clears the shell's explorer pointer.
 */
#include "windows/explorer_window.h"

#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTreeWidget>

#include <new>

#include "components/rich_edit.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "platform/busy_cover.h"
#include "platform/message_box.h"
#include "windows/printing.h"

namespace zema {

namespace {

// If any of these workspace-state bits is set, Fix stays disabled even while the task awaits
// input.
constexpr int kExplorerBusyBits = 0x6004;

}  // namespace

TAPLExplorer::TAPLExplorer(QWidget* owner) : TAPLEditWin(owner) {
  setObjectName("APLExplorer");
  resize(567, 371);
  // The tree and the gutter and text side by side.
  TreeViewObjects = new QTreeWidget(centralWidget());
  TreeViewObjects->setHeaderHidden(true);
  TreeViewObjects->setIndentation(19);
  TreeViewObjects->setFont(apl_dialog_font());
  TreeViewObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The splitter sizes 152 + 415 add up to the window's 567-pixel width, so the tree takes a
  // narrow left strip.
  SplitBesideText(TreeViewObjects, &TextPanel)->setSizes({152, 415});
  TextPanel->setAutoFillBackground(true);
  {
    QPalette pal = TextPanel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    TextPanel->setPalette(pal);
  }
  // After the editor's own handlers, which they refine.
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { ExplorerFileMenuClick(); });
  if (AttributesMenu) {
    QObject::connect(AttributesMenu, &QMenu::aboutToShow, this, [this] { AttributesMenuClick(); });
    AttributesMenu->setEnabled(true);
  }

  // The owner shell comes from the owner only when the owner is a shell window; otherwise it stays
  // null until the maker sets it.
  owner_shell = nullptr;
  if (auto* w = dynamic_cast<TAPLShellWindow*>(owner)) owner_shell = w->owner_shell;
  owns_title = false;
  SetWindowTitle("WS Explorer");
  StatusHdr->clear();
}

void TAPLExplorer::AcceptMsg(int msg, int arg, void* ptr) {
  APLTask* task = Task();
  switch (msg) {
    case msg_wsid_changed:
      SetWindowTitle("WS Explorer " + (task ? task->GetWSName() : std::string()));
      // The tree is rebuilt only when it has items and the text is unmodified, so unsaved edits
      // are not discarded.
      if (TreeViewObjects->topLevelItemCount() > 0 && !GetModifiedState()) {
        TreeViewObjects->clear();
        last_node = nullptr;
        Contents->hide();
        Contents->Clear();
        RePopulateTree();
      }
      return;
    case msg_apl_busy:
      Contents->setCursor(Qt::WaitCursor);
      TreeViewObjects->setCursor(Qt::WaitCursor);
      Contents->setEnabled(false);
      LineNums->setEnabled(false);
      TreeViewObjects->setEnabled(false);
      // Disabled, they would show no hourglass of their own.
      set_busy_cover(Contents, true);
      set_busy_cover(TreeViewObjects, true);
      return;
    case msg_apl_ready:
      Contents->unsetCursor();
      TreeViewObjects->unsetCursor();
      set_busy_cover(Contents, false);
      set_busy_cover(TreeViewObjects, false);
      // Once the covers are gone, ready does everything a fix does.
      [[fallthrough]];
    case msg_object_fixed: {
      setEnabled(true);
      RePopulateTree();
      QTreeWidgetItem* found = nullptr;
      // Only top-level items are compared, so a remembered node survives only if the refill kept
      // it at the root; otherwise the first node is selected.
      if (last_node) {
        for (int i = 0; i < TreeViewObjects->topLevelItemCount() && !found; ++i)
          if (TreeViewObjects->topLevelItem(i) == last_node) found = last_node;
      }
      if (found) {
        TreeViewObjects->setCurrentItem(found);
      } else {
        last_node = nullptr;
        if (QTreeWidgetItem* first = GetFirstTreeNode()) TreeViewObjects->setCurrentItem(first);
      }
      Contents->setEnabled(true);
      LineNums->setEnabled(true);
      TreeViewObjects->setEnabled(true);
      return;
    }
    default: TAPLEditWin::AcceptMsg(msg, arg, ptr);
  }
}

int TAPLExplorer::sup_fix() {
  const int kind = window_kind;
  // The kind is widened for the search so that a window of any kind counts, then restored before
  // the fix.
  window_kind = kind_any;
  const bool open_elsewhere = owner_shell && owner_shell->FindNamedEditWindow(selected_object) >= 0;
  window_kind = kind;
  if (open_elsewhere)
    ShowMessageBox(
        "This object is already open in an edit window.\r\nChanges made here will be lost if you later save the\r\n"
        "function from the edit window.",
        "ZEMA Warning", 48);
  const int result = TAPLEditWin::sup_fix();
  // A successful fix that reports a name moves the selection to it; the name is cleared on every
  // path so it is never reused.
  if (result == 0 && !fixed_name.empty()) selected_object = fixed_name;
  fixed_name.clear();
  return result;
}

int TAPLExplorer::PopulateTree() {
  AcceptMsg(msg_wsid_changed, 0, nullptr);
  TreeViewObjects->clear();
  last_node = nullptr;
  return kDomainError;
}

void TAPLExplorer::ShowInitialSelection() {
  if (QTreeWidgetItem* first = GetFirstTreeNode()) TreeViewObjects->setCurrentItem(first);
}

QTreeWidgetItem* TAPLExplorer::GetFirstTreeNode() const {
  return TreeViewObjects->topLevelItemCount() > 0 ? TreeViewObjects->topLevelItem(0) : nullptr;
}

void TAPLExplorer::ExplorerFileMenuClick() {
  if (!Contents->isVisible()) {
    // With the body hidden there is no text to fix, insert into, print or save.
    for (QAction* a : {EditFixItem, InserttextfileItem, PrintWindowItem, SaveTextFileItem}) a->setEnabled(false);
    return;
  }
  APLTask* task = Task();
  const bool function_text = edit_kind == kObjectFunction || edit_kind == kObjectMemberFunction;
  EditFixItem->setEnabled(function_text && task && task->IsAwaitingInput() && (task->GetWSState() & kExplorerBusyBits) == 0);
  InserttextfileItem->setEnabled(function_text);
  PrintWindowItem->setEnabled(!is_printer_busy());
  SaveTextFileItem->setEnabled(true);
}

void TAPLExplorer::AttributesMenuClick() {
  // A class summary gets the same disabled scope, access and storage items as an empty body.
  if (Contents->isVisible() && window_kind != kind_class_summary) {
    TAPLEditWin::AttributesMenuClick();
    return;
  }
  if (!AttributesMenu) return;
  ScopeItem->setEnabled(false);
  AccessItem->setEnabled(false);
  StorageItem->setEnabled(false);
}

void TAPLExplorer::closeEvent(QCloseEvent* e) {
  // The shell is captured before the inherited close; it forgets this window only when the close
  // was accepted and it still points here.
  APLShell* shell = owner_shell;
  TAPLEditWin::closeEvent(e);
  if (e->isAccepted() && shell && shell->explorer_window == this) shell->explorer_window = nullptr;
}

void install_explorer_window_maker(APLShell* shell) {
  shell->make_explorer_window = [](APLShell* s) {
    TAPLShellWindow* w = make_single_window<TAPLExplorer>(s);
    if (w) w->owner_shell = s;
    return w;
  };
}

}  // namespace zema
