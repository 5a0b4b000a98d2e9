// TAPLVariableChooser: the modal list of a task's variables from which the
// user picks one or more to open a window for each. The display chooser
// (Edit ▸ Display Variable..., windows/edit_dialogs.h) and the chart
// chooser (Edit ▸ Chart..., charts/chart_chooser.h) are its two kinds: they
// give its caption, prompt and which variables are listed, and make the
// window for a chosen name. GUI thread only.
#pragma once

#include <functional>

#include <QString>

#include "host/task.h"
#include "windows/shell_window.h"

class QLabel;
class QListWidget;

namespace zema {

class APLShell;

class TAPLVariableChooser : public TAPLStdDialog {
 public:
  // Which of the task's symbols the list offers.
  using Listed = std::function<bool(APLTask* task, SymbolEntry entry)>;

  // `prompt` over the sorted, multi-selection list, in the APL dialog
  // font, of the names of the owner's task's symbols that `listed` accepts
  // (a walk of the symbol table; nothing without a task); OK disabled.
  // `owner` is a session-manager window whose shell's task is asked.
  // `failure` ends the out-of-memory message when a window cannot be made.
  TAPLVariableChooser(TAPLShellWindow* owner, const QString& title, const QString& prompt, const char* failure,
                      const Listed& listed);

  // OK enabled exactly when a name is selected.
  void VariableListClick();
  void VariableListDblClick() { OKBtnClick(); }
  // For each selected name in list order a window made by OpenVariable
  // (owner the shell's session window) at the watch-window default place,
  // 16 pixels further right and down after each window that opens, the
  // place pulled back onto the screen; the place settings are restored
  // afterwards. Out of memory while a window is made: out_of_memory("...
  // `failure`", 2), and no more are made. Closes with OK (1).
  void OKBtnClick();

  QLabel* PromptLabel = nullptr;
  QListWidget* VariableList = nullptr;
  APLShell* shell = nullptr;

 protected:
  // Makes the window for the chosen `name` (shown as listed) at the
  // watch-window default place; false when it refused the name (and is
  // gone again), so that the next one takes its place.
  virtual bool OpenVariable(const QString& name) = 0;

 private:
  const char* failure_;
};

}  // namespace zema
