// TAPLBreakpointsDlg: the modal "Breakpoints" dialog of the Debug menus. It
// lists the stop lines of the workspace's functions, from which the user
// clears some or all; OK applies the clearing through the task. Every entry
// needs its function's text, which a packaged application never hands out,
// so the list is always empty here. GUI thread only.
#pragma once

#include <string>

#include "windows/shell_window.h"

class QListWidget;

namespace zema {

class TAPLSessionWin;

class TAPLBreakpointsDlg : public TAPLStdDialog {
 public:
  // Caption "Breakpoints", 324 × 240 (minimum 320 × 240); the shell is
  // `owner`'s (a session-manager window). The list is filled from the
  // task's functions (CountNames, ListNames, FindSymbol, GetSymbolType,
  // GetFunctionFlags, GetStopLines, GetObject); an entry reads
  // "NAME[LINE] " padded to 14 characters and the line's text, at most
  // 200 characters. Throws std::bad_alloc when the names do not fit in
  // memory.
  explicit TAPLBreakpointsDlg(TAPLShellWindow* owner);

  // Clear All enabled when there are entries, Clear when one is selected.
  void SetEnabledState();
  void ListBoxBreaksClick() { SetEnabledState(); }
  // The selected entries (all of them) move to the hidden list of cleared
  // ones.
  void ClearBtnClick();
  void ClearAllBtnClick();
  // Each cleared entry's stop is cleared on the task (SetStop) and message
  // 401 goes to every window; an entry without "[" shows "Could not clear
  // breakpoints - function not found" and the dialog stays. Then closes
  // with OK.
  void OKBtnClick();

  QListWidget* ListBoxBreaks = nullptr;
  QPushButton* ClearBtn = nullptr;
  QPushButton* ClearAllBtn = nullptr;
  QListWidget* ListBoxHiddenDelete = nullptr;
  APLShell* shell = nullptr;

 private:
  void FillList();
};

// Installs the session window's Breakpoints command (show_breakpoints):
// the dialog, modally.
void install_breakpoints_command(TAPLSessionWin* window);

}  // namespace zema
