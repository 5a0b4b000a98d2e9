#include "charts/chart_chooser.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <new>

#include "charts/quick_chart.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/settings.h"
#include "host/task.h"
#include "windows/help_lookup.h"
#include "windows/shell.h"
#include "windows/shell_text.h"

namespace zema {

namespace {

// Sets a number setting of the live settings (nothing without them).
void set_number(const char* name, int value) {
  if (Settings* s = live_settings()) {
    std::string error;
    s->set_resource(std::string("*") + name + ": " + std::to_string(value), &error);
  }
}

}  // namespace

TAPLChartDlg::TAPLChartDlg(TAPLShellWindow* owner) : TAPLStdDialog(owner) {
  setWindowTitle(QStringLiteral("Chart Selector"));
  resize(321, 201);
  setFont(apl_dialog_font());
  auto* column = new QVBoxLayout(body());
  Label1 = new QLabel(QStringLiteral("Select one or more variables to chart:"), body());
  column->addWidget(Label1);
  ListBox1 = new QListWidget(body());
  ListBox1->setSelectionMode(QAbstractItemView::MultiSelection);
  ListBox1->setSortingEnabled(true);
  ListBox1->setFont(apl_dialog_font());
  column->addWidget(ListBox1, 1);
  QObject::connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] { ListBox1Click(); });
  QObject::connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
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
    ListBox1->addItem(font_text_to_unicode(name));
  }
  task->CloseSymbolTable();
}

void TAPLChartDlg::ListBox1Click() { OKBtn->setEnabled(!ListBox1->selectedItems().isEmpty()); }

void TAPLChartDlg::OKBtnClick() {
  const int saved_x = pref_number("watch_win_default_x"), saved_y = pref_number("watch_win_default_y");
  const QRect screen = screen_client_rect();
  int x = saved_x, y = saved_y;
  for (int i = 0; i < ListBox1->count(); ++i) {
    if (!ListBox1->item(i)->isSelected()) continue;
    if (y < screen.top() || y > screen.bottom() + 1 - 16) y = screen.top();
    if (x < screen.left() || x > screen.right() + 1 - 16) x = screen.left();
    set_number("watch_win_default_x", x);
    set_number("watch_win_default_y", y);
    TAPLChart* w = nullptr;
    try {
      w = new TAPLChart(shell ? shell->session_window : nullptr);
    } catch (const std::bad_alloc&) {
      out_of_memory("Cannot chart variable", 2);
      break;
    }
    w->owner_shell = shell;
    if (w->ChartSymbol(unicode_to_font_text(ListBox1->item(i)->text()), 0) != 0) {
      w->owner_shell = nullptr;
      delete w;
      continue;
    }
    x += 16;
    y += 16;
  }
  set_number("watch_win_default_x", saved_x);
  set_number("watch_win_default_y", saved_y);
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
