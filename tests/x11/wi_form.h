// What the ⎕WI screenshot tests share: a form named Main made through the
// task's ⎕WI requests, and the widgets of its objects.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "../wi/wi_fixture.h"
#include "tests/x11/screenshot_checks.h"
#include "wi/qwi_system.h"

namespace screenshot {

// Makes the object Main.path (Main itself for "") of class `cls` with the
// name/value `pairs`; a refusal is counted as a failed check.
inline void make(zema::wi_test::FakeTask& task, const std::string& path, const std::string& cls,
                 std::vector<zema::wi_test::Value> pairs) {
  using namespace zema::wi_test;
  pairs.insert(pairs.begin(), text(cls));
  check(set_request(task, "Main", path, "New", nested(pairs)) == 0, "made: " + (path.empty() ? "Main" : path));
}

// A `where` value: top, left, height, width.
inline zema::wi_test::Value where(int y, int x, int h, int w) { return zema::wi_test::ints({y, x, h, w}); }

// The widget of the object Main.path, or null.
inline QWidget* widget(zema::wi_test::FakeTask& task, const std::string& path) {
  using namespace zema;
  QwiObj* o = find_qwi_object(task.system, wi_test::internal_name("Main"), wi_test::internal_name(path));
  return o ? qobject_cast<QWidget*>(o->control()) : nullptr;
}

}  // namespace screenshot
