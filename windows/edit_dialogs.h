// The dialogs around the editor: the edit dialog (Edit ▸ Edit
// Function/Variable/Class...), the display chooser (Edit ▸ Display
// Variable...) with its display window, and the workspace search (Edit ▸
// Search Workspace...) with its results window. GUI thread only.
#pragma once

#include <QPointer>

#include <string>

#include "host/result_codes.h"
#include "windows/edit_window.h"
#include "windows/find_dialog.h"
#include "windows/variable_chooser.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSplitter;
class QWidget;

namespace zema {

class TAPLEditDialog : public TAPLStdDialog {
 public:
  // Caption "Edit Select": the three list kinds (functions checked), the
  // name list filled from the owner's task, the name field focused, OK
  // disabled. `owner` is the text window that asks (its shell is used).
  explicit TAPLEditDialog(TAPLShellText* owner);

  // Fills lb_names with the task's names of list_kind (CountNames, then
  // ListNames); "Cannot fetch list of functions" through out_of_memory
  // when the buffer cannot be had. The name field and OK are left as they
  // are.
  void populate_list_box();
  void rb_functionClick() { SetKind(0); }
  void rb_variableClick() { SetKind(1); }
  void rb_classClick() { SetKind(2); }
  // The selected names, in list order and separated by one blank, become
  // the name text; OK enabled when it is not empty.
  void lb_namesClick();
  void lb_namesDblClick() { OKBtnClick(); }
  // A typed change deselects the list; OK enabled when the text is not
  // empty.
  void ed_nameChange();
  // Opens an editor for each name of the text (blank separated, each cut
  // to 100 characters): an open editor of the name is activated; else a
  // new one opens at edit_win_default_x/y (pulled onto the screen), and
  // each one that opens moves the next 16 pixels right and down. The two
  // settings are restored afterwards; the dialog closes with OK. Nothing
  // for an empty text.
  void OKBtnClick();

  QLabel* ListLabel = nullptr;
  QRadioButton* rb_function = nullptr;
  QRadioButton* rb_variable = nullptr;
  QRadioButton* rb_class = nullptr;
  QListWidget* lb_names = nullptr;
  QLabel* NameLabel = nullptr;
  QLineEdit* ed_name = nullptr;

  int list_kind = 0;
  APLShell* shell = nullptr;
  bool filling_name = false;

 private:
  void SetKind(int kind);
};

// The display window: refuses every variable in a packaged application.
class TAPLDisplay : public TAPLShellText {
 public:
  // Kind 0x20, read-only text, at the watch-window default place and size
  // when the default width is positive.
  explicit TAPLDisplay(QWidget* owner = nullptr);
  // kNonceError before doing anything.
  int DisplaySymbol(const std::string& name, SymbolEntry entry) {
    (void)name, (void)entry;
    return kNonceError;
  }
};

// The display chooser ("Display Selector"): the owner's task's variables;
// a display window asked for each name chosen refuses it here.
class TAPLDisplayDlg : public TAPLVariableChooser {
 public:
  explicit TAPLDisplayDlg(TAPLShellText* owner);

 protected:
  bool OpenVariable(const QString& name) override;
};

class TAPLSearchDialog : public TAPLFindDialog {
 public:
  // "Search in Workspace", 130 pixels high: the find text and the three
  // check boxes, OK captioned "&Find All", Cancel and Help; replacement,
  // status, direction and wrap hidden.
  explicit TAPLSearchDialog(QWidget* owner = nullptr);
  // Opens a results window (owner the target's shell's session window),
  // runs the search in it and closes with OK; "Cannot complete search"
  // through out_of_memory when the window cannot be made.
  void FindAllClick();
  void ReplaceAllBtnClick() {}

 protected:
  // The find text under its label, the check boxes below it, Find All,
  // Cancel and Help in a column at the right.
  void PlaceControls() override;

 private:
  QPointer<TAPLEditWin> last_;
};

// The shared search dialog, made on first use.
TAPLSearchDialog* search_dialog();
extern TAPLSearchDialog* APLSearchDialog;

class TAPLSearchResults : public TAPLEditWin {
 public:
  // "Search results": the editor's text and gutter on the left panel; the
  // summary "No matches", the hit list, Up, Down, "Replace with:" and
  // "&Replace" on the right. Does not title itself.
  explicit TAPLSearchResults(QWidget* owner = nullptr);
  // A packaged application searches nothing: no hits.
  void DoSearch(const std::string& text, bool regex, bool whole_word, bool case_sensitive);
  // 202 disables the list, text, gutter and arrows; 203 enables list,
  // text and gutter and each arrow only when a hit lies that way; the rest
  // as an editor.
  void AcceptMsg(int msg, int arg, void* ptr) override;
  // Up, Down, Replace and a click in the list do nothing without hits.
  void ButtonUpClick() {}
  void ButtonDownClick() {}
  void ListBoxResultsClick() {}
  void ButtonReplaceClick() {}

  QSplitter* Splitter = nullptr;
  QWidget* EditorPanel = nullptr;
  QWidget* ResultsPanel = nullptr;
  QLabel* SummaryLabel = nullptr;
  QListWidget* ListBoxResults = nullptr;
  QPushButton* ButtonUp = nullptr;
  QPushButton* ButtonDown = nullptr;
  QLabel* LabelReplace = nullptr;
  QLineEdit* EdReplace = nullptr;
  QPushButton* ButtonReplace = nullptr;
  int hit_count = 0;
  int selected_hit = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace zema
