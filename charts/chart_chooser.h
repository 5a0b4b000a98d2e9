// TAPLChartDlg: the chart chooser ("Chart Selector"), the modal dialog of
// the text windows' Chart command that lists the task's chartable
// variables and, on OK, asks a quick-chart window for each name chosen.
// A packaged application charts no variable by name (ChartSymbol answers
// 24), so every window made is deleted again and no chart opens. Also the
// Chart command itself, installed into the text windows' hook. GUI thread
// only.
#pragma once

#include <string>

#include "windows/shell_window.h"

class QLabel;
class QListWidget;

namespace zema {

class TAPLShellText;

class TAPLChartDlg : public TAPLStdDialog {
 public:
  // "Select one or more variables to chart:" over the sorted,
  // multi-selection list of the variables the owner's task can chart
  // (OpenSymbolTable, GetNextSymbol with CanChartSymbol, GetSymbolName,
  // CloseSymbolTable), in the APL dialog font; OK disabled. `owner` is a
  // session-manager window whose shell's task is asked.
  explicit TAPLChartDlg(TAPLShellWindow* owner);
  // OK enabled exactly when a name is selected.
  void VariableListClick();
  void VariableListDblClick() { OKBtnClick(); }
  // For each selected name in list order a quick-chart window (owner the
  // shell's session window) at the watch-window default place, 16 pixels
  // further right and down after each chart that opens, kept on the
  // screen; a refused chart's window is deleted. The two place settings
  // are restored; closes with OK (1). "Out of memory - Cannot chart
  // variable" ends the loop when a window cannot be made.
  void OKBtnClick();

  QLabel* PromptLabel = nullptr;
  QListWidget* VariableList = nullptr;
  APLShell* shell = nullptr;
};

// Installs chart_command_hook (windows/help_lookup.h): a chartable name
// is asked of a quick-chart window owned by the shell's session window
// (deleted when it refuses; "Out of memory - Cannot open display window"
// when it cannot be made), an empty name opens TAPLChartDlg modally
// ("Out of memory - Cannot open chart window" when it cannot be made).
void install_chart_command();

}  // namespace zema
