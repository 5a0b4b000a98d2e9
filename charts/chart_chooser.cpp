/*
 * Wires charting into the shell's text windows: a chooser dialog for picking variables, and the
 * Chart command hook. Each chart window is created, given its owning shell and asked to chart a
 * name with ChartSymbol. Any nonzero answer counts as a refusal: the owner link is cleared and the
 * window deleted before returning. A failed allocation reports out of memory instead of opening
 * anything.
 */
#include "charts/chart_chooser.h"

#include <new>

#include "charts/quick_chart.h"
#include "components/display_text.h"
#include "host/task.h"
#include "windows/help_lookup.h"
#include "windows/shell.h"
#include "windows/shell_text.h"

namespace zema {

TAPLChartDlg::TAPLChartDlg(TAPLShellWindow* owner)
    : TAPLVariableChooser(owner, QStringLiteral("Chart Selector"), QStringLiteral("Select one or more variables to chart:"),
                          "Cannot chart variable",
                          [](APLTask* task, SymbolEntry entry) { return task->CanChartSymbol(entry); }) {
  resize(321, 201);
  setFont(apl_dialog_font());
}

bool TAPLChartDlg::OpenVariable(const QString& name) {
  auto* w = new TAPLChart(shell ? shell->session_window : nullptr);
  w->owner_shell = shell;
  if (w->ChartSymbol(unicode_to_font_text(name), 0) == 0) return true;
  w->owner_shell = nullptr;
  delete w;
  return false;
}

void install_chart_command() {
  chart_command_hook = [](TAPLShellText* window, const std::string& name) {
    APLShell* shell = window ? window->owner_shell : nullptr;
    if (!shell) return;
    // A named command charts that name directly. An empty name opens the chooser modally and
    // deletes it once it closes.
    if (!name.empty()) {
      TAPLChart* w = nullptr;
      try {
        w = new TAPLChart(shell->session_window);
      } catch (const std::bad_alloc&) {
        out_of_memory("Cannot open display window", 2);
        return;
      }
      w->owner_shell = shell;
      if (w->ChartSymbol(name, 0) != 0) {
        w->owner_shell = nullptr;
        delete w;
      }
      return;
    }
    TAPLChartDlg* d = nullptr;
    try {
      d = new TAPLChartDlg(window);
    } catch (const std::bad_alloc&) {
      out_of_memory("Cannot open chart window", 2);
      return;
    }
    RunModal(d);
    delete d;
  };
}

}  // namespace zema
