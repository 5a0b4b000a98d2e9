// The session window's menus and the commands behind them: workspace
// commands submitted as system commands, the recent workspaces, the session
// history, the Debug menu, printing, closing and ending the program.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "host/build_profile.h"
#include "platform/file_dialogs.h"
#include "platform/file_filters.h"
#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "platform/memory_ini.h"
#include "platform/message_box.h"
#include "windows/find_dialog.h"
#include "windows/printing.h"
#include "windows/session_window.h"

namespace zema {

namespace {

// Profile section holding the recent workspaces under the keys "0", "1", … in order, "0" being the
// newest (AddRecentFile rewrites it that way).
constexpr const char* kRecentSection = "recent workspaces";
// Both the number of recent-workspace items in the File menu and the most entries AddRecentFile
// keeps in the profile.
constexpr int kRecentCount = 5;
// The workspace and transfer-file filters, with the build profile's catch-all.
std::string workspace_filter() { return "APL Workspaces (*.aws)|*.aws|" + all_files_filter(false); }
// Used by Import; Export builds its own filter with a plain "All files" entry instead of the build
// profile's catch-all.
std::string transfer_filter() { return "APL Transfer Files (*.atf)|*.atf|" + all_files_filter(false); }

// Converts UTF-8 command text such as ")LOAD " or "→⎕CL" into the internal character set that
// FakeInputLine and FakeSyscmd take.
std::string session_internal(const char* utf8) { return utf8_to_internal(utf8); }

// The caption of a recent item: the path's last component less a final
// ".aws" (any case) when the component is longer than five characters.
std::string recent_caption(const std::string& path) {
  // Example: "/home/u/ws/Sales.AWS" gives "Sales", while "a.aws" (exactly five characters) keeps
  // its extension; a path without '/' is taken whole.
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 5 && QString::fromStdString(name.substr(name.size() - 4)).compare(QStringLiteral(".aws"), Qt::CaseInsensitive) == 0)
    name.resize(name.size() - 4);
  return name;
}

// Appends the whole file to *out in 64 KiB chunks (the caller passes an empty string); false when
// the file cannot be opened, memory runs out while appending, or a read error occurred.
bool read_file(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  bool ok = true;
  try {
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // fread returns 0 both at end of file and on error, so ferror is what tells a failed read from a
  // complete one.
  ok = ok && !std::ferror(f);
  std::fclose(f);
  return ok;
}

// False when the file cannot be opened, fewer bytes than text.size() were written, or closing
// fails, where buffered data may first fail to reach the disk.
bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is evaluated before ok so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

// When set, RunFileDialog calls this instead of showing a Qt dialog; it must fill r.path (and may
// set r.filter_index) and answer whether the request was accepted.
std::function<bool(TAPLSessionWin::FileDialogRequest&)> TAPLSessionWin::file_dialog_hook;

// Answers true with r.path holding the chosen file, the default extension added when needed;
// r.filter_index is 1-based in both directions.
bool TAPLSessionWin::RunFileDialog(FileDialogRequest& r) {
  bool ok = false;
  if (file_dialog_hook) {
    ok = file_dialog_hook(r);
  } else {
    QFileDialog d(QApplication::activeWindow(), QString::fromStdString(r.title));
    list_files_by_name(&d);
    d.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is asked only when the request sets overwrite_prompt, as Save As and
    // Save Session History do.
    d.setOption(QFileDialog::DontConfirmOverwrite, !r.overwrite_prompt);
    const QStringList filters = set_file_dialog_filters(&d, r.filter);
    // An index outside 1..count leaves the dialog's first filter selected.
    if (r.filter_index >= 1 && r.filter_index <= filters.size()) d.selectNameFilter(filters[r.filter_index - 1]);
    d.setDefaultSuffix(QString::fromStdString(r.default_extension));
    if (!r.file_name.empty()) d.selectFile(file_name_for_dialog(r.file_name));
    if (RunModal(&d) == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
      r.path = file_name_from_dialog(d.selectedFiles().first());
      // indexOf gives −1 for a filter it does not find, so filter_index then becomes 0.
      r.filter_index = static_cast<int>(filters.indexOf(d.selectedNameFilter())) + 1;
      ok = true;
    }
  }
  // A hook that accepts but leaves the path empty counts as cancelled.
  if (!ok || r.path.empty()) return false;
  // A name typed without an extension gets the default one (not for the
  // executable filter, whose files have none).
  const std::size_t slash = r.path.rfind('/');
  const std::string name = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
  // The executable case is Save As's second filter "Executable (packaged WS)". Example:
  // "/ws/sales" under filter 1 becomes "/ws/sales.aws"; "/ws/sales.bak" and "/w.v2/x.aws" keep
  // their names, since only the part after the last '/' is searched for a dot.
  const bool executable = r.filter.find("Executable") != std::string::npos && r.filter_index == 2;
  if (!executable && !r.default_extension.empty() && name.find('.') == std::string::npos)
    r.path += "." + r.default_extension;
  return true;
}

// ---------------------------------------------------------------- menus

void TAPLSessionWin::BuildSessionMenus() {
  // Adds an item with its caption and optional shortcut and runs the member `handler` on this
  // window when triggered.
  auto item = [this](QMenu* menu, const char* caption, void (TAPLSessionWin::*handler)(), QKeySequence keys = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    if (!keys.isEmpty()) a->setShortcut(keys);
    QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  // The packaged build's File menu is made in every build but only put on the menu bar when
  // packaged_ is set.
  PackageFileMenu = new QMenu(QStringLiteral("&File"), this);
  PackageFileSaveItem = item(PackageFileMenu, "&Save window contents...", &TAPLSessionWin::SessionSaveItemClick);
  PackageFileMenu->addSeparator();
  PackageFilePageSetupItem = PackageFileMenu->addAction(QStringLiteral("Page Set&up..."));
  QObject::connect(PackageFilePageSetupItem, &QAction::triggered, this, [this] { PrintSetupItemClick(); });
  PackageFilePrintItem = PackageFileMenu->addAction(QStringLiteral("&Print window..."));
  QObject::connect(PackageFilePrintItem, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  PackageFileMenu->addSeparator();
  PackageFileExitItem = item(PackageFileMenu, "Exit", &TAPLSessionWin::FileExitItemClick);

  // The session's own Edit rule replaces the text window's.
  QObject::disconnect(EditMenu, &QMenu::aboutToShow, this, nullptr);
  QObject::connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });

  QMenuBar* bar = menuBar();
  // Development build: the packaged File menu stays hidden and the full File and Debug menus are
  // built instead.
  if (!packaged_) {
    PackageFileMenu->menuAction()->setVisible(false);
    BuildDevelopmentMenus();
    return;
  }
  // Put first on the bar, or appended when the bar is still empty.
  bar->insertMenu(bar->actions().isEmpty() ? nullptr : bar->actions().first(), PackageFileMenu);
  ToolsMenu->setTitle(QStringLiteral("&Display"));
  // Only the font sizes stay under Display; the items taken out keep no
  // shortcut anywhere in the window.
  const QList<QAction*> tools = ToolsMenu->actions();
  // SpecialFontItem's submenu (the font sizes) is the one action kept under Display.
  for (QAction* a : tools)
    if (a != SpecialFontItem->menuAction()) ToolsMenu->removeAction(a);
  // The object-editing items go, with the separator before the editing
  // group (the one just before Display Variable stays).
  const QList<QAction*> edit = EditMenu->actions();
  // indexOf answers −1 when OpenEditItem is not in the menu; open > 0 guards that case and the
  // case of no item before it.
  const int open = static_cast<int>(edit.indexOf(OpenEditItem));
  if (open > 0 && edit[open - 1]->isSeparator()) EditMenu->removeAction(edit[open - 1]);
  EditMenu->removeAction(OpenEditItem);
  EditMenu->removeAction(EditEditRecentItem->menuAction());
  WindowMenu->menuAction()->setVisible(false);
  HelpMenu->menuAction()->setVisible(false);
}

void TAPLSessionWin::BuildDevelopmentMenus() {
  // Unlike BuildSessionMenus' helper, a null handler here leaves the item unconnected.
  auto item = [this](QMenu* menu, const char* caption, void (TAPLSessionWin::*handler)(), QKeySequence keys = {}) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    if (!keys.isEmpty()) a->setShortcut(keys);
    if (handler) QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  QMenuBar* bar = menuBar();
  FileMenu = new QMenu(QStringLiteral("&File"), this);
  // The File menu goes first on the bar; FileMenuClick sets its items' enabling each time it
  // opens.
  bar->insertMenu(bar->actions().isEmpty() ? nullptr : bar->actions().first(), FileMenu);
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  FileNewItem = item(FileMenu, "&New   )CLEAR", &TAPLSessionWin::FileNewItemClick);
  FileNewItem->setStatusTip(QStringLiteral(")CLEAR workspace"));
  FileOpenItem = item(FileMenu, "&Open...   )LOAD..", &TAPLSessionWin::FileOpenItemClick, QKeySequence(Qt::CTRL | Qt::Key_O));
  FileOpenItem->setStatusTip(QStringLiteral(")LOAD an existing workspace"));
  FileSaveItem = item(FileMenu, "&Save  )SAVE", &TAPLSessionWin::FileSaveItemClick, QKeySequence(Qt::CTRL | Qt::Key_S));
  FileSaveItem->setStatusTip(QStringLiteral(")SAVE current workspace"));
  FileSaveAsItem = item(FileMenu, "Save &As...  )SAVE..", &TAPLSessionWin::FileSaveAsItemClick);
  FileSaveAsItem->setStatusTip(QStringLiteral(")SAVE current workspace under a new name"));
  FileCopyItem = item(FileMenu, "&Copy...  )COPY...", &TAPLSessionWin::FileCopyItemClick);
  FileCopyItem->setStatusTip(QStringLiteral(")COPY contents of a workspace"));
  FileMenu->addSeparator();
  FileNewTaskItem = item(FileMenu, "&New Session", &TAPLSessionWin::FileNewTaskItemClick);
  FileSessionItem = FileMenu->addMenu(QStringLiteral("Session &History"));
  SessionNewItem = item(FileSessionItem, "&Clear Session History", &TAPLSessionWin::SessionNewItemClick);
  SessionOpenItem = item(FileSessionItem, "Re-&open Session History...", &TAPLSessionWin::SessionOpenItemClick);
  SessionSaveItem = item(FileSessionItem, "&Save Session History...", &TAPLSessionWin::SessionSaveItemClick);
  CloseSessionItem = item(FileMenu, "Close Sess&ion", &TAPLSessionWin::CloseSessionItemClick);
  FileMenu->addSeparator();
  FileImportItem = item(FileMenu, "&Import...  )IN...", &TAPLSessionWin::FileImportItemClick);
  FileExportItem = item(FileMenu, "&Export...   )OUT..", &TAPLSessionWin::FileExportItemClick);
  FileMenu->addSeparator();
  FilePrintSetupItem = FileMenu->addAction(QStringLiteral("Page Set&up..."));
  QObject::connect(FilePrintSetupItem, &QAction::triggered, this, [this] { PrintSetupItemClick(); });
  FilePrintItem = FileMenu->addMenu(QStringLiteral("&Print"));
  PrintWindowItem = FilePrintItem->addAction(QStringLiteral("Window &Contents..."));
  QObject::connect(PrintWindowItem, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  PrintListingItem = item(FilePrintItem, "&Workspace Listing...", &TAPLSessionWin::PrintListingItemClick);
  FileMenu->addSeparator();
  // Five hidden recent slots; UpdateRecentFileMenus gives them their captions and paths (in
  // data()), and each item loads the slot index it captured.
  for (int i = 0; i < kRecentCount; ++i) {
    FileRecentItems[i] = FileMenu->addAction(QString());
    FileRecentItems[i]->setVisible(false);
    QObject::connect(FileRecentItems[i], &QAction::triggered, this, [this, i] { FileRecentItemClick(i); });
  }
  // Shown only while the profile's recent section has entries.
  FileRecentSeparator = FileMenu->addSeparator();
  FileRecentSeparator->setVisible(false);
  FileExitItem = item(FileMenu, "E&xit ZEMA", &TAPLSessionWin::FileExitItemClick);
  FileExitItem->setStatusTip(QStringLiteral("Exit this application"));

  DebugMenu = new QMenu(QStringLiteral("&Debug"), this);
  // Debug is placed just before the Window menu.
  bar->insertMenu(WindowMenu->menuAction(), DebugMenu);
  QObject::connect(DebugMenu, &QMenu::aboutToShow, this, [this] { DebugMenuClick(); });
  DebugInterruptItem = item(DebugMenu, "&Interrupt", &TAPLSessionWin::DebugInterruptItemClick, QKeySequence(Qt::CTRL | Qt::Key_Delete));
  DebugResumeItem = item(DebugMenu, "&Resume Execution", &TAPLSessionWin::DebugResumeItemClick, QKeySequence(Qt::CTRL | Qt::Key_R));
  DebugSIClearItem = item(DebugMenu, "&Clear Execution Stack", &TAPLSessionWin::DebugSIClearItemClick);
  DebugMenu->addSeparator();
  DebugStepOverItem = item(DebugMenu, "&Step Over", &TAPLSessionWin::DebugStepOverItemClick, QKeySequence(Qt::CTRL | Qt::Key_T));
  DebugStepInItem = item(DebugMenu, "Step &In", &TAPLSessionWin::DebugStepInItemClick, QKeySequence(Qt::CTRL | Qt::Key_U));
  DebugRunEndItem = item(DebugMenu, "Run to &End", &TAPLSessionWin::DebugRunEndItemClick);
  DebugMenu->addSeparator();
  DebugDebugItem = item(DebugMenu, "Show &Debug Window...", &TAPLSessionWin::DebugDebugItemClick, QKeySequence(Qt::CTRL | Qt::Key_D));
  DebugBreakpoint = item(DebugMenu, "&Breakpoints...", &TAPLSessionWin::DebugBreakpointClick);
  DebugBreakpoint->setStatusTip(QStringLiteral("Set/Clear breakpoints in a function where execution will stop"));
  DebugWatchItem = item(DebugMenu, "&Watch...", &TAPLSessionWin::DebugWatchItemClick);
  // The recent items exist only now, so the profile's list can be shown; UpdateRecentFileMenus
  // returns early while FileMenu is null.
  UpdateRecentFileMenus();
}

// Null in the packaged build, whose File menu has no such items. "ordinary" means the task awaits
// input with none of the 0x6004 bits of its workspace state set; workspace commands need it, Exit
// and Close Session only need the task to be waiting.
void TAPLSessionWin::FileMenuClick() {
  if (!FileMenu) return;
  APLTask* t = Task();
  const bool waiting = t && t->IsAwaitingInput();
  const bool ordinary = waiting && (t->GetWSState() & 0x6004) == 0;
  const bool busy = is_printer_busy();
  for (QAction* a : {FileNewItem, FileOpenItem, FileSaveItem, FileSaveAsItem, FileCopyItem, FileImportItem,
                     FileExportItem})
    a->setEnabled(ordinary);
  // A slot whose data() is empty (UpdateRecentFileMenus clears it for missing keys) stays
  // disabled.
  for (QAction* a : FileRecentItems) a->setEnabled(ordinary && !a->data().toString().isEmpty());
  PrintListingItem->setEnabled(ordinary && !busy);
  FileExitItem->setEnabled(waiting);
  CloseSessionItem->setEnabled(waiting);
  // Printing the window only needs a free printer, while the listing also needs an ordinary
  // waiting task.
  PrintWindowItem->setEnabled(!busy);
}

void TAPLSessionWin::PrintListingItemClick() {
  // The wait cursor stays up through the copies dialog and the printing; restoreOverrideCursor
  // must pair with this call.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  TAPLPrinter::PrintWorkspace(this);
  QGuiApplication::restoreOverrideCursor();
}

// The step items start disabled and are enabled only for a suspended task below.
void TAPLSessionWin::DebugMenuClick() {
  if (!DebugMenu) return;
  APLTask* t = Task();
  const bool waiting = t && t->IsAwaitingInput();
  const bool ordinary = waiting && (t->GetWSState() & 0x6004) == 0;
  for (QAction* a : {DebugStepOverItem, DebugStepInItem, DebugRunEndItem}) a->setEnabled(false);
  // Running task or none: only Interrupt can be used, and only when a task exists.
  if (!waiting) {
    DebugInterruptItem->setEnabled(t != nullptr);
    for (QAction* a : {DebugWatchItem, DebugResumeItem, DebugSIClearItem, DebugBreakpoint, DebugDebugItem})
      a->setEnabled(false);
    return;
  }
  // While waiting, Interrupt depends on the 0x2000 bit of the workspace state.
  DebugInterruptItem->setEnabled((t->GetWSState() & 0x2000) != 0);
  // Watch and Breakpoints also need their handlers to be installed.
  DebugWatchItem->setEnabled(ordinary && show_watch != nullptr);
  DebugBreakpoint->setEnabled(ordinary && show_breakpoints != nullptr);
  // Suspended means ordinary with a non-empty )SI stack: resume, clear, the debug window and the
  // step commands all need it.
  const bool suspended = ordinary && !t->GetSI().empty();
  for (QAction* a : {DebugResumeItem, DebugSIClearItem, DebugDebugItem, DebugStepOverItem, DebugStepInItem,
                     DebugRunEndItem})
    a->setEnabled(suspended);
}

void TAPLSessionWin::EditMenuClick() {
  // The base makes the name items' captions; the enabling is the session's.
  TAPLShellText::EditMenuClick();
  // S: text is selected; R: the task awaits input in the ordinary state, which the name items
  // need.
  const bool S = Contents->SelLength() > 0;
  APLTask* t = Task();
  const bool R = t && t->IsAwaitingInput() && (t->GetWSState() & 0x6004) == 0;
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool can_paste = clip && clip->hasFormat(QStringLiteral("text/plain"));
  const bool has_find_text = APLFindDialog && !APLFindDialog->FindText().empty();
  // Undo is never offered in the session window.
  EditUndoItem->setEnabled(false);
  for (QAction* a : {EditCutItem, EditCopyItem, EditCopyUniItem, EditDeleteItem, EditFindSelectionItem})
    a->setEnabled(S);
  EditPasteItem->setEnabled(can_paste);
  EditPasteUniItem->setEnabled(can_paste);
  EditSelectAllItem->setEnabled(true);
  EditFindItem->setEnabled(true);
  // Find Next and Replace need a find dialog that already has search text.
  EditFindNextItem->setEnabled(has_find_text);
  EditReplaceItem->setEnabled(has_find_text);
  OpenEditItem->setEnabled(R);
  EditEditRecentItem->menuAction()->setEnabled(R);
  EditDisplayItem->setEnabled(R);
  EditChartItem->setEnabled(R);
}

// ---------------------------------------------------------------- workspace commands

bool TAPLSessionWin::ConfirmSafety(const char* text, bool only_if_not_empty) {
  // With the "safety" preference off nothing is asked. With only_if_not_empty, no task or an empty
  // workspace also passes unasked; else true only when the warning box answers MB_OK.
  if (!pref_flag("safety")) return true;
  if (only_if_not_empty) {
    APLTask* t = Task();
    if (!t || !t->WSNotEmpty()) return true;
  }
  return ShowMessageBox(text, "ZEMA Warning", 49) == MB_OK;
}

// The workspace name used to prefill Save As and Export; empty without a task or for a clear
// workspace.
std::string TAPLSessionWin::DefaultWorkspaceFile() {
  APLTask* t = Task();
  const std::string name = t ? t->GetWSName() : std::string("CLEAR WS");
  return name == "CLEAR WS" ? std::string() : name;
}

void TAPLSessionWin::FileNewItemClick() {
  if (!ConfirmSafety("This will erase all your current workspace contents", true)) return;
  // Submitted as if typed; then every window of the shell is told that the workspace id changed.
  FakeInputLine(session_internal(")CLEAR").c_str());
  if (owner_shell) owner_shell->BroadcastMsg(kind_any, msg_wsid_changed, 0, nullptr);
}

void TAPLSessionWin::FileOpenItemClick() {
  if (!ConfirmSafety("This will overwrite all your current workspace contents", true)) return;
  FileDialogRequest r;
  r.title = "Load APL workspace";
  r.filter = workspace_filter();
  r.default_extension = "aws";
  if (!RunFileDialog(r)) return;
  // The path and the default extension are handed with the command, and the path becomes the
  // newest recent workspace.
  FakeSyscmd(session_internal(")LOAD ").c_str(), r.path.c_str(), ".aws");
  AddRecentFile(r.path);
}

void TAPLSessionWin::FileSaveItemClick() {
  APLTask* t = Task();
  if (!t) return;
  // An unnamed workspace cannot be saved in place, so the user is asked for a name.
  if (t->GetWSName() == "CLEAR WS") {
    FileSaveAsItemClick();
    return;
  }
  FakeInputLine(session_internal(")SAVE").c_str());
}

void TAPLSessionWin::FileSaveAsItemClick() {
  FileDialogRequest r;
  r.save = true;
  r.title = "Save APL workspace";
  r.filter = "APL Workspaces (*.aws)|*.aws|Executable (packaged WS)|*";
  r.overwrite_prompt = true;
  r.filter_index = 1;
  r.default_extension = "aws";
  r.file_name = DefaultWorkspaceFile();
  if (!RunFileDialog(r)) return;
  // Filter 1 (or 0 for an unknown filter) saves a workspace; filter 2 writes an executable.
  if (r.filter_index != 2) {
    // The dialog has asked before overwriting: the save may replace a
    // workspace of another name.
    if (APLTask* t = Task()) t->menuSave = true;
    FakeSyscmd(session_internal(")SAVE ").c_str(), r.path.c_str(), ".aws");
    AddRecentFile(r.path);
    return;
  }
  APLTask* t = Task();
  // An executable needs a task with a clear )SI stack, a defined latent expression (⎕LX) and a
  // local session, checked in that order with one message each.
  if (!t) return;
  if (!t->GetSI().empty()) {
    ShowMessageBox(
        "This workspace cannot be saved as an executable because the )SI stack is not clear.  Use )SICL and try again",
        "ZEMA Error", 16);
    return;
  }
  if (!t->CheckQuadLXDefined()) {
    ShowMessageBox("This workspace cannot be saved as an executable because no Latent Expression is defined",
                   "ZEMA Error", 16);
    return;
  }
  if (on_remote_server) {
    ShowMessageBox("This workspace cannot be saved as an executable because it is running on a remote server",
                   "ZEMA Error", 16);
    return;
  }
  // Without a make_packaged handler the result is the same as a missing runtime file; 0 is success
  // and any other code is reported as an I/O or disk-full error.
  const int result = make_packaged ? make_packaged(r.path) : kLogicalUnitNotFound;
  if (result == kLogicalUnitNotFound)
    ShowMessageBox("Could not write out the executable: Runtime support file not found", "ZEMA Error", 16);
  else if (result != 0)
    ShowMessageBox("Could not write out the executable: An I/O error or disk full error occurred", "ZEMA Error", 16);
}

void TAPLSessionWin::FileCopyItemClick() {
  FileDialogRequest r;
  r.title = "Copy APL workspace";
  r.filter = workspace_filter();
  r.default_extension = "aws";
  if (RunFileDialog(r)) FakeSyscmd(session_internal(")COPY ").c_str(), r.path.c_str(), ".aws");
}

void TAPLSessionWin::FileImportItemClick() {
  FileDialogRequest r;
  r.title = "Import APL workspace";
  r.filter = transfer_filter();
  r.default_extension = "atf";
  if (RunFileDialog(r)) FakeSyscmd(session_internal(")IN ").c_str(), r.path.c_str(), ".atf");
}

void TAPLSessionWin::FileExportItemClick() {
  FileDialogRequest r;
  r.save = true;
  r.title = "Export APL workspace";
  r.filter = "APL Transfer Files (*.atf)|*.atf|All files (*.*)|*.*";
  r.default_extension = "atf";
  r.file_name = DefaultWorkspaceFile();
  if (RunFileDialog(r)) FakeSyscmd(session_internal(")OUT ").c_str(), r.path.c_str(), ".atf");
}

void TAPLSessionWin::FileRecentItemClick(int index) {
  // The slot's path is read from its data(), not its caption, which may be shortened.
  if (index < 0 || index >= kRecentCount || !FileRecentItems[index]) return;
  const std::string path = FileRecentItems[index]->data().toString().toStdString();
  if (path.empty()) return;
  if (!ConfirmSafety("This will overwrite all your current workspace contents", true)) return;
  FakeSyscmd(session_internal(")LOAD ").c_str(), path.c_str(), ".aws");
  // Reloading moves the path to the top of the recent list.
  AddRecentFile(path);
}

void TAPLSessionWin::FileNewTaskItemClick() {
  // Without a new_session handler a new session cannot be made and the user is told so.
  if (new_session) {
    new_session(this);
    return;
  }
  ShowMessageBox("Cannot create new APL task", "ZEMA Error", 16);
}

// Offsets a new window 16 pixels right and down from `from`, restarting at the screen's corner
// when `from` lies off the screen or within 16 of its right or bottom edge. Example on 0..1919 ×
// 0..1079: (1910,100) gives (16,116); (100,200) gives (116,216).
QPoint TAPLSessionWin::NewSessionPosition(QPoint from, const QRect& screen) {
  int left = from.x(), top = from.y();
  if (left < screen.left() || left > screen.right() + 1 - 16) left = screen.left();
  if (top < screen.top() || top > screen.bottom() + 1 - 16) top = screen.top();
  return {left + 16, top + 16};
}

// close() goes through closeEvent below, which decides whether the window really closes.
void TAPLSessionWin::CloseSessionItemClick() { close(); }

void TAPLSessionWin::FileExitItemClick() {
  // Each task in the chain from first_apl_task is asked to quit; nothing happens without a
  // quit_task handler.
  if (!quit_task) return;
  for (APLTask* t = first_apl_task(); t; t = t->nextTask) quit_task(t);
}

void TAPLSessionWin::closeEvent(QCloseEvent* e) {
  APLTask* t = Task();
  // The window closes at once only without an owner shell or task, or once its task is ending;
  // otherwise the close is refused and the task is asked to quit.
  if (!owner_shell || !t || t->ending) {
    TAPLShellText::closeEvent(e);
    return;
  }
  e->ignore();
  // A quit_menu_event answering true has handled the request, and the task is not quit here.
  if (quit_menu_event && quit_menu_event()) return;
  if (quit_task) quit_task(t);
}

// ---------------------------------------------------------------- session history

void TAPLSessionWin::SessionNewItemClick() {
  // restoring is saved and put back rather than cleared, so that a surrounding restore keeps its
  // flag. In the ordinary state a six-space prompt in the output colour is written with the caret
  // after it, in the input colour for typing.
  if (!ConfirmSafety("Clear the whole of your current session window?", false)) return;
  APLTask* t = Task();
  const bool ordinary = t && t->IsAwaitingInput() && (t->GetWSState() & 0x6004) == 0;
  const bool was_restoring = restoring;
  restoring = true;
  Contents->SelectAll();
  Contents->SetSelTextBuf("");
  if (ordinary) {
    Contents->SetNewColour(output_colour);
    Contents->SetSelTextBuf("      ");
    Contents->SetSelectionRange(6, 6);
    Contents->SetNewColour(pref_number("session_user_input_color"));
  }
  restoring = was_restoring;
  // Resetting line_no and line_text drops the tracked input line, which pointed into the erased
  // text.
  line_no = -1;
  line_text.clear();
  ContentsSelectionChange();
}

void TAPLSessionWin::SessionOpenItemClick() {
  FileDialogRequest r;
  r.title = "Load APL session";
  r.filter = "APL Session Files (*.sess)|*.sess";
  r.default_extension = "sess";
  if (!RunFileDialog(r)) return;
  // The text is cleared and the output colour set before the file is read, so a read failure still
  // leaves the window empty.
  const bool was_restoring = restoring;
  restoring = true;
  Contents->SelectAll();
  Contents->SetSelTextBuf("");
  Contents->SetNewColour(output_colour);
  // The file is read here rather than by the control, so that a failure is
  // reported through the process's message boxes.
  std::string bytes;
  if (!read_file(r.path, &bytes)) {
    ShowMessageBox("File I/O error reading text", "ZEMA Error", 16);
  } else {
    try {
      Contents->SetSelTextBuf(bytes.c_str());
    } catch (const std::exception&) {
      ShowMessageBox("Out of memory updating window", "ZEMA Error", 16);
    }
  }
  // The input colour is put back whether or not the file was loaded.
  Contents->SetNewColour(pref_number("session_user_input_color"));
  restoring = was_restoring;
  line_no = -1;
  line_text.clear();
  ContentsSelectionChange();
}

void TAPLSessionWin::SessionSaveItemClick() {
  FileDialogRequest r;
  r.save = true;
  r.title = "Save";
  r.filter = "Text files (*.txt)|*.txt";
  r.default_extension = "txt";
  r.overwrite_prompt = true;
  if (!RunFileDialog(r)) return;
  // Contents->Text() is written exactly as returned; a short write or failed close is reported.
  if (!write_file(r.path, Contents->Text())) ShowMessageBox("File I/O error saving text", "ZEMA Error", 16);
}

// ---------------------------------------------------------------- debug

void TAPLSessionWin::DebugInterruptItemClick() {
  // The attention handler takes precedence; without one the task's attnPending flag is set
  // directly.
  if (attention)
    attention();
  else if (APLTask* t = Task())
    t->attnPending = true;
}

void TAPLSessionWin::DebugResumeItemClick() { FakeInputLine(session_internal("→⎕CL").c_str()); }

void TAPLSessionWin::DebugSIClearItemClick() { FakeInputLine(session_internal(")SICL").c_str()); }

// With no debug window, one is brought up (mode 1) and told APL is ready before the step message;
// if none appears, nothing is sent.
void TAPLSessionWin::Step(shell_message msg) {
  if (!owner_shell) return;
  if (!owner_shell->debug_window) {
    owner_shell->BringUpDebug(1, "");
    if (!owner_shell->debug_window) return;
    owner_shell->BroadcastMsg(kind_debugger, msg_apl_ready, 0, nullptr);
  }
  owner_shell->BroadcastMsg(kind_debugger, msg, 0, nullptr);
}

void TAPLSessionWin::DebugStepOverItemClick() { Step(msg_step_over); }
void TAPLSessionWin::DebugStepInItemClick() { Step(msg_step_into); }
void TAPLSessionWin::DebugRunEndItemClick() { Step(msg_run_to_end); }

void TAPLSessionWin::DebugDebugItemClick() {
  if (!owner_shell) return;
  // Mode 2 here, unlike Step's 1, followed by the same ready message to the debugger windows.
  owner_shell->BringUpDebug(2, "");
  owner_shell->BroadcastMsg(kind_debugger, msg_apl_ready, 0, nullptr);
}

void TAPLSessionWin::DebugBreakpointClick() {
  if (show_breakpoints) show_breakpoints(this);
}

void TAPLSessionWin::DebugWatchItemClick() {
  if (show_watch) show_watch(this);
}

// ---------------------------------------------------------------- recent workspaces

void TAPLSessionWin::AddRecentFile(const std::string& path) {
  // Reads the entries from key "0" up to the first missing key, rewrites the section with `path`
  // first, then the older entries minus any copy of `path`, five in all. Example: [A,B,C,D,E] plus
  // C gives [C,A,B,D,E]; plus F gives [F,A,B,C,D].
  if (!gAppDataFile || path.empty()) return;
  std::vector<std::string> old;
  for (int i = 0;; ++i) {
    const std::string key = std::to_string(i);
    if (!gAppDataFile->ValueExists(kRecentSection, key)) break;
    old.push_back(gAppDataFile->ReadString(kRecentSection, key, ""));
  }
  gAppDataFile->EraseSection(kRecentSection);
  gAppDataFile->WriteString(kRecentSection, "0", path);
  int next = 1;
  for (const std::string& p : old) {
    if (next >= kRecentCount) break;
    if (p == path) continue;
    gAppDataFile->WriteString(kRecentSection, std::to_string(next++), p);
  }
  UpdateRecentFileMenus();
}

void TAPLSessionWin::UpdateRecentFileMenus() {
  // Returns until the shell, the profile and the development File menu all exist.
  if (!owner_shell || !gAppDataFile || !FileMenu) return;
  std::string captions[kRecentCount];
  for (int i = 0; i < kRecentCount; ++i) {
    QAction* a = FileRecentItems[i];
    // Data is cleared first so that a slot without a key reads as empty in FileMenuClick and
    // FileRecentItemClick.
    a->setData(QVariant());
    const std::string key = std::to_string(i);
    if (!gAppDataFile->ValueExists(kRecentSection, key)) {
      a->setVisible(false);
      a->setEnabled(false);
      continue;
    }
    const std::string path = gAppDataFile->ReadString(kRecentSection, key, "");
    a->setData(QString::fromStdString(path));
    captions[i] = recent_caption(path);
    // When an earlier visible item has the same caption (exact case), both show full paths:
    // "/a/Sales.aws" and "/b/Sales.aws" appear as the two paths.
    for (int j = 0; j < i; ++j) {
      if (!FileRecentItems[j]->isVisible() || captions[j] != captions[i]) continue;
      // The same name twice: both show where they are.
      FileRecentItems[j]->setText(FileRecentItems[j]->data().toString());
      captions[i] = path;
    }
    a->setText(QString::fromStdString(captions[i]));
    a->setVisible(true);
    a->setEnabled(true);
  }
  // The separator shows only while the recent section has entries.
  FileRecentSeparator->setVisible(!gAppDataFile->ReadSection(kRecentSection).empty());
}

}  // namespace zema
