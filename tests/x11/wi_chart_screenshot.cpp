// A form with a ⎕WI Chart of two series, a title and a legend, and a
// marker line drawn over it in chart units (draw with scale 7), made through
// the task's ⎕WI requests, shown on a real X display (run under a virtual
// one by the test script), photographed from the screen and checked by its
// pixels. Writes the screenshot to the file named by its first argument for
// a person to look at.
#include <QApplication>
#include <QImage>

#include <string>

#include "../wi/wi_fixture.h"
#include "charts/chart.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace zema {
namespace wi_chart_screenshot {
namespace {

using screenshot::check;
using screenshot::failures;
using screenshot::on_screen;
using namespace zema::wi_test;

// Pixels of `r` in `shot` near `colour`.
int count_near(const QImage& shot, const QRect& r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      n += std::abs(qRed(p) - qRed(colour)) < 40 && std::abs(qGreen(p) - qGreen(colour)) < 40 &&
           std::abs(qBlue(p) - qBlue(colour)) < 40;
    }
  return n;
}

int run(int argc, char** argv) {
  FakeTask task;
  register_qwi_visual_classes();
  screenshot::make(task, "", "Window",
                   {text("scale"), int_scalar(5), text("where"), screenshot::where(2, 2, 330, 410), text("caption"),
                    text("Chart")});
  screenshot::make(task, "c", "Chart",
                   {text("scale"), int_scalar(5), text("where"), screenshot::where(10, 10, 300, 380), text("caption"),
                    text("Quarterly sales")});
  screenshot::make(task, "c.a", "Series", {text("values"), ints({1, 3, 2, 4}), text("caption"), text("North")});
  screenshot::make(task, "c.b", "Series", {text("values"), ints({2, 1, 3, 2}), text("caption"), text("South")});
  // The marker line at 2.5 across the chart, magenta, 3 pixels wide.
  check(set_request(task, "Main", "c", "draw",
                    nested({nested({text("scale"), int_scalar(7)}),
                            nested({text("pen"), int_scalar(1), int_scalar(255 + 65536 * 255), int_scalar(3)}),
                            nested({text("line"), ints({0, 0, 0, 3}, {2, 2})}),
                            nested({text("line"), ints({2, 0, 2, 3}, {2, 2})})})) == 0,
        "drawn");
  QWidget* form = screenshot::widget(task, "");
  auto* chart = dynamic_cast<MChart*>(screenshot::widget(task, "c"));
  check(form && chart, "the form and its chart");
  if (!form || !chart) return 1;
  QImage shot;
  if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;
  const QRect area = on_screen(chart);
  // The chart's own: the series in their automatic colours, the title.
  const int blue = count_near(shot, area, qRgb(0, 0, 255)), red = count_near(shot, area, qRgb(255, 0, 0));
  check(blue > 100, "the first series in blue (" + std::to_string(blue) + ")");
  check(red > 100, "the second series in red (" + std::to_string(red) + ")");
  int title_ink = 0;
  for (int y = area.top(); y < area.top() + 40; ++y)
    for (int x = area.left(); x <= area.right(); ++x) title_ink += qGray(shot.pixel(x, y)) < 110;
  check(title_ink > 50, "the title above the plot (" + std::to_string(title_ink) + ")");
  // The marker line: along chart y 2 from x 0 to 3, as the chart converts.
  const QPoint left = area.topLeft() + QPoint(chart->UserXtoPixels(0), chart->UserYtoPixels(2));
  const QPoint right = area.topLeft() + QPoint(chart->UserXtoPixels(3), chart->UserYtoPixels(2));
  check(right.x() - left.x() > 200, "the line spans the plot");
  const QRgb magenta = qRgb(255, 0, 255);
  int on_line = 0, steps = 0;
  for (int x = left.x() + 2; x <= right.x() - 2; x += 4, ++steps)
    on_line += count_near(shot, QRect(x, left.y() - 1, 1, 3), magenta) > 0;
  check(on_line == steps, "the marker line at chart y 2 (" + std::to_string(on_line) + " of " + std::to_string(steps) + ")");
  // The x-axis line drawn over the axis itself: on the chart's bottom axis row.
  const QPoint axis = area.topLeft() + QPoint(chart->UserXtoPixels(1.5), chart->UserYtoPixels(0));
  check(count_near(shot, QRect(axis.x() - 2, axis.y() - 2, 5, 5), magenta) > 0, "the drawn line over the x axis");
  // Nothing drawn outside the chart.
  const QRect outside(area.right() + 2, area.top(), 20, area.height());
  check(count_near(shot, outside, magenta) == 0, "nothing drawn beyond the chart");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace wi_chart_screenshot
}  // namespace zema

namespace x11_wi_chart_screenshot {

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  return zema::wi_chart_screenshot::run(argc, argv);
}

}  // namespace x11_wi_chart_screenshot
