#include "wi/app_windows.h"

#include <QWidget>

#include <typeinfo>

#include "host/task.h"
#include "windows/shell.h"
#include "wi/qwi_system.h"
#include "wi/qwi_window.h"

namespace zema {

std::vector<QWidget*> qwi_application_windows(QwiSystem* system) {
  std::vector<QWidget*> out;
  if (!system) return out;
  for (QwiObj* c : system->children()) {
    // Window and Form build a QwiWindow itself; Dialog and Document build
    // classes derived from it, which are no application windows.
    if (c->class_id() != qwi_class::Window || typeid(*c) != typeid(QwiWindow)) continue;
    if (QWidget* form = static_cast<QwiWindow*>(c)->widget()) out.push_back(form);
  }
  return out;
}

void install_qwi_application_windows(APLShell* shell) {
  if (!shell) return;
  shell->qwi_windows = [shell] {
    APLTask* task = shell->task();
    return qwi_application_windows(task ? task->system : nullptr);
  };
}

}  // namespace zema
