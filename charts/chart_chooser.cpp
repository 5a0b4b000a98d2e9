#include "charts/chart_chooser.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <new>

#include "charts/quick_chart.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/task.h"
#include "windows/edit_dialogs.h"
#include "windows/help_lookup.h"
#include "windows/shell.h"
#include "windows/shell_text.h"

namespace zema {

TAPLChartDlg::TAPLChartDlg(TAPLShellWindow* owner) : TAPLStdDialog(owner) {
  setWindowTitle(QStringLiteral("Chart Selector"));
  resize(321, 201);
  setFont(apl_dialog_font());
  auto* column = new QVBoxLayout(body());
  PromptLabel = new QLabel(QStringLiteral("Select one or more variables to chart:"), body());
  column->addWidget(PromptLabel);
  VariableList = new QListWidget(body());
  VariableList->setSelectionMode(QAbstractItemView::MultiSelection);
  VariableList->setSortingEnabled(true);
  VariableList->setFont(apl_dialog_font());
  column->addWidget(VariableList, 1);
  QObject::connect(VariableList, &QListWidget::itemSelectionChanged, this, [this] { VariableListClick(); });
  QObject::connect(VariableList, &QListWidget::itemDoubleClicked, this, [this] { VariableListDblClick(); });
  OKBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  OKBtn->setEnabled(false);

  shell = owner ? owner->owner_shell : nullptr;
  APLTask* task = shell ? shell->task() : nullptr;
  if (!task) return;
  task->OpenSymbolTable();
  while (const SymbolEntry entry = task->GetNextSymbol()) {
    if (!task->CanChartSymbol(entry)) continue;
    std::string name = task->GetSymbolName(entry);
    for (char& c : name) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
    VariableList->addItem(font_text_to_unicode(name));
  }
  task->CloseSymbolTable();
}

void TAPLChartDlg::VariableListClick() { OKBtn->setEnabled(!VariableList->selectedItems().isEmpty()); }

void TAPLChartDlg::OKBtnClick() {
  open_cascaded(VariableList, "Cannot chart variable", [this](const QString& name) {
    auto* w = new TAPLChart(shell ? shell->session_window : nullptr);
    w->owner_shell = shell;
    if (w->ChartSymbol(unicode_to_font_text(name), 0) == 0) return true;
    w->owner_shell = nullptr;
    delete w;
    return false;
  });
  done(1);
}

void install_chart_command() {
  chart_command_hook = [](TAPLShellText* window, const std::string& name) {
    APLShell* shell = window ? window->owner_shell : nullptr;
    if (!shell) return;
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
