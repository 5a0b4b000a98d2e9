#include "wi/classes.h"

#include "wi/qwi_button.h"
#include "wi/qwi_obj.h"
#include "wi/qwi_timer.h"
#include "wi/qwi_window.h"

namespace zema {

namespace {

QwiObj* make_visual(APLTask* task, std::string_view name, QwiObj* parent, int class_id) {
  switch (class_id) {
    case qwi_class::Window:
    case qwi_class::Document: return new QwiWindow(task, name, parent);
    case qwi_class::Dialog: return new QwiDialog(task, name, parent);
    case qwi_class::Button: return new QwiButton(task, name, parent);
    case qwi_class::Timer: return new QwiTimer(task, name, parent);
    default: return nullptr;
  }
}

// Every class id make_visual builds.
constexpr int kBuiltClasses[] = {
    qwi_class::Window, qwi_class::Dialog, qwi_class::Document, qwi_class::Button, qwi_class::Timer,
};

}  // namespace

void register_qwi_visual_classes() {
  for (int id : kBuiltClasses) QwiObj::RegisterClass(id, make_visual);
}

std::span<const int> qwi_built_classes() { return kBuiltClasses; }

}  // namespace zema
