// A ⎕WI Form's `visible` written several times in a row as it is opened, on
// a real X display under a window manager (run_with_window_manager.sh):
// the state the last write asked for is the one the form ends in, on the
// screen (the manager's WM_STATE) and as `visible` reads, however late the
// manager answers the writes before it. Each row of the table runs five
// times, each on a new form, the writes made one after the other as one
// APL line makes them.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/x11/screenshot_checks.h"
#include "../wi/wi_fixture.h"
#include "platform/x_window_manager.h"
#include "wi/classes.h"

namespace x11_wi_window_states_screenshot {

using screenshot::check;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

struct Row {
  std::vector<int> writes;
  int reads;  // `visible` at the end: 0 hidden, 1 normal, 2 minimized, 3 maximized
};

const Row kRows[] = {
    {{2, 1}, 1}, {{2, 3}, 3}, {{3, 1}, 1}, {{2, 1, 2}, 2}, {{3, 2, 1}, 1}, {{2, -1}, 0}, {{2}, 2},
};

// Reads `property` of Main (a property or a method) through the task's
// request: the result code, the reply in `area`.
int get_main(FakeTask& task, const char* property, std::vector<std::uint8_t>& area) {
  area.assign(4096, 0xEE);
  const std::string t = internal_name("Main"), p, name = internal_name(property);
  task.resultBuffer = area.data();
  task.resultSize = int(area.size());
  task.propertyName = name.c_str();
  task.objectTop = t.c_str();
  task.objectPath = p.c_str();
  qwi_get_property_request(task);
  return task.guiResult;
}

std::int32_t visible(FakeTask& task) {
  std::vector<std::uint8_t> area;
  if (get_main(task, "visible", area) != 0) return -99;
  const std::vector<std::int32_t> v = Reply{area.data()}.ints();
  return v.size() == 1 ? v[0] : -99;
}

// Waits until the window manager has handled every request made so far: a
// window shown now is managed after them (a manager handles its requests
// in order).
void manager_round_trip() {
  QWidget probe;
  probe.resize(20, 20);
  probe.show();
  check(wait_for_window_manager_state(&probe, false, 30000), "the manager never took a window shown");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  FakeTask task;
  register_qwi_visual_classes();
  for (const Row& row : kRows) {
    std::string what = "visible";
    for (int w : row.writes) what += " " + std::to_string(w);
    for (int run = 0; run < 5; ++run) {
      check(set_request(task, "Main", "", "New", nested({text("Form"), text("where"), ints({40, 40, 120, 200})})) == 0,
            what + ": the form is made");
      QwiObj* form_object = find_qwi_object(task.system, internal_name("Main"), "");
      auto* form = form_object ? qobject_cast<QWidget*>(form_object->control()) : nullptr;
      if (!form) return 1;
      // Opened as the interpreter opens it at its next input line, and the
      // writes made at once, the events that came handled between them as
      // between two requests of the interpreter.
      task.system->OpenPendingWindow();
      for (int w : row.writes) {
        QCoreApplication::processEvents();
        check(set_request(task, "Main", "", "visible", int_scalar(w)) == 0, what + ": written");
      }
      manager_round_trip();
      (void)QTest::qWaitFor([&] { return visible(task) == row.reads; }, 10000);
      check(visible(task) == row.reads,
            what + " (run " + std::to_string(run) + "): reads " + std::to_string(visible(task)) + ", not " +
                std::to_string(row.reads));
      if (row.reads != 0)
        check(wait_for_window_manager_state(form, row.reads == 2, 0),
              what + " (run " + std::to_string(run) + "): the manager has the window " +
                  (row.reads == 2 ? "not minimized" : "minimized"));
      std::vector<std::uint8_t> area;
      check(get_main(task, "Delete", area) == 0, what + ": deleted");
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace x11_wi_window_states_screenshot
