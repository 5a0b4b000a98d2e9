// A drawing on a ⎕WI Picture on a real X display (run under a virtual one
// by the test script): a green rectangle as large as the Picture and a red
// diagonal across it, made through the task's ⎕WI requests after `where`
// placed the Picture, fill the Picture's whole area on the screen, not a
// corner of it; the Picture made larger, the same figures drawn at its new
// size cover the new area too. Photographed from the screen and checked by its
// pixels; the shots go to the files named by the first and second
// arguments for a person to look at.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/wi_fixture.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_picture_drawing_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::make;
using screenshot::on_screen;
using screenshot::percent;
using screenshot::where;
using screenshot::widget;

using namespace zema;
using namespace zema::wi_test;

bool red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }

// Whether any pixel within `radius` of `at` is red.
bool red_near(const QImage& shot, QPoint at, int radius) {
  return percent(shot, QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1), red) > 0;
}

// The Picture `pic` (on the screen at `r`) shows green over all of it but
// along its diagonal, where it shows red.
void check_covered(const QImage& shot, const QRect& r, const std::string& when) {
  // The four quarters, each without a band around the diagonal.
  const int w = r.width(), h = r.height();
  int quiet = 0, all = 0;
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      const double off = std::abs(double(y) / h - double(x) / w);
      if (off < 0.06) continue;
      ++all;
      quiet += green(shot.pixel(r.topLeft() + QPoint(x, y)));
    }
  check(all > 0 && quiet * 100 / all > 97,
        when + ": the Picture is green all over (" + std::to_string(all ? quiet * 100 / all : 0) + "%)");
  for (const double t : {0.1, 0.5, 0.9})
    check(red_near(shot, r.topLeft() + QPoint(int(t * w), int(t * h)), 4),
          when + ": the red diagonal at " + std::to_string(int(t * 100)) + "% of its length");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    auto draw = [&](std::vector<Value> command) {
      check(set_request(task, "Main", "pic", "draw", nested(command)) == 0, "drawn");
    };
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), where(20, 20, 400, 600), text("caption"),
                              text("Picture drawing")});
    // As an application writes it: the Picture placed, then drawn on in
    // pixels from its top-left corner.
    make(task, "pic", "Picture", {text("where"), where(20, 320, 300, 260)});
    draw({text("brush"), int_scalar(1), int_scalar(65280)});
    draw({text("pen"), int_scalar(0), int_scalar(65280)});
    draw({text("rect"), int_scalar(0), int_scalar(0), int_scalar(300), int_scalar(260)});
    draw({text("pen"), int_scalar(0), int_scalar(255), int_scalar(3)});
    draw({text("line"), ints({0, 0, 300, 260}, {2, 2})});

    QWidget* form = widget(task, "");
    QWidget* pic = widget(task, "pic");
    if (!form || !pic) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;
    QRect r = on_screen(pic);
    check(r.size() == QSize(260, 300), "the Picture is 260 x 300 pixels");
    check_covered(shot, r, "placed");

    // Larger (it grows to the left and down): the drawing so far is
    // replayed on the larger layer, and the same figures at the new size,
    // drawn over it, cover the new area as well.
    check(set_request(task, "Main", "pic", "where", where(20, 180, 360, 400)) == 0, "placed again");
    draw({text("brush"), int_scalar(1), int_scalar(65280)});
    draw({text("pen"), int_scalar(0), int_scalar(65280)});
    draw({text("rect"), int_scalar(0), int_scalar(0), int_scalar(360), int_scalar(400)});
    draw({text("pen"), int_scalar(0), int_scalar(255), int_scalar(3)});
    draw({text("line"), ints({0, 0, 360, 400}, {2, 2})});
    QTest::qWait(400);
    QApplication::processEvents();
    shot = screenshot::grab_screen(form, argc > 2 ? argv[2] : nullptr);
    r = on_screen(pic);
    check(r.size() == QSize(400, 360), "the Picture is 400 x 360 pixels");
    check_covered(shot, r, "grown");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_picture_drawing_screenshot
