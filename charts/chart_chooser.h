// TAPLChartDlg: the chart chooser ("Chart Selector"), the modal dialog of
// the text windows' Chart command that lists the task's chartable
// variables and, on OK, asks a quick-chart window for each name chosen.
// A packaged application charts no variable by name (ChartSymbol answers
// 24), so every window made is deleted again and no chart opens. Also the
// Chart command itself, installed into the text windows' hook. GUI thread
// only.
#pragma once

#include <string>

#include "windows/variable_chooser.h"

namespace zema {

class TAPLShellText;

class TAPLChartDlg : public TAPLVariableChooser {
 public:
  // "Select one or more variables to chart:" over the variables the owner's
  // task can chart (CanChartSymbol), in the APL dialog font; "Out of memory
  // - Cannot chart variable" ends the choice when a window cannot be made.
  explicit TAPLChartDlg(TAPLShellWindow* owner);

 protected:
  // A quick-chart window for `name`; deleted again when it refuses it.
  bool OpenVariable(const QString& name) override;
};

// Installs chart_command_hook (windows/help_lookup.h): a chartable name
// is asked of a quick-chart window owned by the shell's session window
// (deleted when it refuses; "Out of memory - Cannot open display window"
// when it cannot be made), an empty name opens TAPLChartDlg modally
// ("Out of memory - Cannot open chart window" when it cannot be made).
void install_chart_command();

}  // namespace zema
