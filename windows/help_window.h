// TAPLHelpWindow: the program's one help window, a browser of help pages
// with history (Back, Forward), the Contents, Index and Search buttons and
// a choice of font sizes; and TAPLHelpSearchDialog, the dialog whose
// words the help object searches for (help.h). GUI thread only.
#pragma once

#include <string>

#include "windows/shell_window.h"

class QActionGroup;
class QLineEdit;
class QRadioButton;
class QTextBrowser;
class QToolBar;
class QToolButton;

namespace zema {

class TAPLHelpWindow : public TAPLShellWindow {
 public:
  // Caption "ZEMA Help", 648 × 439, Helvetica 13 on the browser's panel;
  // Back and Forward disabled; in no shell until SetFileName.
  explicit TAPLHelpWindow(QWidget* owner = nullptr);
  // Clears APLHelpWindow when it is this window.
  ~TAPLHelpWindow() override;

  // Shows the file `path` in the browser (a new step of its history; text
  // in the APL font "ZEMA Upright" read as display-font characters), adds
  // the window to its shell's list (when it has a shell) and shows it:
  // out of the minimized state, in front and active.
  void SetFileName(const std::string& path);

  // The tool buttons: the help object's ShowHelpOn of "", "INDEX" and
  // "SEARCH"; the browser's backward and forward steps.
  void ToolButtonContentsClick();
  void ToolButtonIndexClick();
  void ToolButtonSearchClick();
  void ToolButtonBackClick();
  void ToolButtonForwardClick();
  // The page changed: Back and Forward follow the browser's history.
  void TextBrowserTextChanged();
  // Tools ▸ Font Size: the panel's font at `points`; the page laid out
  // again by a step back and forward (history kept), or, with nothing
  // behind it, by loading its file again.
  void FontSizeItemClick(int points);
  // Menu openings: Copy enabled while the browser has a selection; the
  // size item equal to the panel's point size checked (none when the
  // size is not listed).
  void EditMenuClick();
  void ToolsMenuClick();

  QToolBar* ToolBar = nullptr;
  QToolButton* ToolButtonContents = nullptr;
  QToolButton* ToolButtonIndex = nullptr;
  QToolButton* ToolButtonSearch = nullptr;
  QToolButton* ToolButtonBack = nullptr;
  QToolButton* ToolButtonForward = nullptr;
  QWidget* TextBrowserPanel = nullptr;
  QTextBrowser* TextBrowser = nullptr;
  QMenu* FileMenu = nullptr;
  QAction* FileCloseItem = nullptr;
  QMenu* EditMenu = nullptr;
  QAction* EditCopyItem = nullptr;
  QAction* EditSelectAllItem = nullptr;
  QMenu* ToolsMenu = nullptr;
  QMenu* FontSizeMenu = nullptr;
  QAction* FontSizeItems[6] = {};  // 8, 10, 12, 14, 16, 18 point
};

// The sizes of the help window's Font Size items, in menu order.
inline constexpr int kHelpFontSizes[6] = {8, 10, 12, 14, 16, 18};

// The one help window, or null.
extern TAPLHelpWindow* APLHelpWindow;
// APLHelpWindow, made first when there is none (no owner; its shell the
// first task's, first_apl_shell). Throws std::bad_alloc when it cannot be
// made.
TAPLHelpWindow* show_help_window();

class TAPLHelpSearchDialog : public TAPLStdDialog {
 public:
  // Caption "Search ZEMA help", 473 × 238: the words to find, the words to
  // exclude (both in the APL dialog font), "All of these words" (chosen)
  // or "Any of these words"; "Search" runs the search and keeps the
  // dialog open, "Close" closes it (result 2). The focus in the first
  // edit.
  explicit TAPLHelpSearchDialog(QWidget* owner = nullptr);

  // The help object's DoSearchMacintoshHelp of the two edits' texts
  // (display-font characters) and the "all" choice.
  void OKBtnClick();

  QLineEdit* ed_search_text = nullptr;
  QLineEdit* ed_not_text = nullptr;
  QRadioButton* radio_bool_and = nullptr;
  QRadioButton* radio_bool_or = nullptr;
};

}  // namespace zema
