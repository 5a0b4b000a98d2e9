// A ⎕WI window drawn on with the draw method (a red filled circle, a blue
// rectangle, a line of APL text), holding a Line and an Arc object and a
// Picture that shows a colour matrix, all made through the task's ⎕WI
// requests and shown on a real X display (run under a virtual one by the
// test script), photographed from the screen and checked by its pixels.
// Writes the screenshot to the file named by its first argument for a
// person to look at.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/wi_fixture.h"
#include "components/display_text.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_drawing_screenshot {

using screenshot::check;
using screenshot::make;
using screenshot::where;
using screenshot::widget;
using screenshot::percent;
using screenshot::on_screen;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

// The display code of UTF-8 text with APL characters.
std::string apl(const char* utf8) { return unicode_to_font_text(QString::fromUtf8(utf8)); }

bool red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool blue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }
bool green(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }
bool dark(QRgb p) { return qGray(p) < 110; }

// Whether any pixel within `radius` of `at` passes `test`.
template <class Test>
bool near(const QImage& shot, QPoint at, int radius, Test test) {
  return percent(shot, QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1), test) > 0;
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    auto draw = [&](std::vector<Value> command) {
      check(set_request(task, "Main", "", "draw", nested(command)) == 0, "drawn");
    };
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), where(2, 2, 26, 56), text("caption"), text("Drawing")});
    // A red disc outlined in black, a blue rectangle, a line of APL text.
    draw({text("brush"), int_scalar(1), int_scalar(255), int_scalar(0), int_scalar(0)});
    draw({text("circle"), int_scalar(70), int_scalar(70), int_scalar(50)});
    draw({text("brush"), int_scalar(1), int_scalar(0), int_scalar(0), int_scalar(255)});
    draw({text("rect"), int_scalar(20), int_scalar(150), int_scalar(100), int_scalar(120)});
    draw({text("font"), text("ZEMA Upright"), int_scalar(20)});
    draw({text("text"), text(apl("Z←⍴⍳∇ ⍝ APL")), int_scalar(135), int_scalar(20)});
    make(task, "line", "Line", {text("where"), where(180, 20, 60, 120)});
    make(task, "arc", "Arc", {text("where"), where(180, 160, 80, 80), text("angle"), ints({0, 0})});
    std::vector<std::int32_t> matrix(60 * 90, 65280);
    make(task, "pic", "Picture", {text("where"), where(180, 270, 80, 120), text("bitmap"), ints(matrix, {60, 90})});

    QWidget* form = widget(task, "");
    QWidget* line = widget(task, "line");
    QWidget* arc = widget(task, "arc");
    QWidget* pic = widget(task, "pic");
    if (!form || !line || !arc || !pic) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;

    // Positions in the drawing are pixels of the window's client area,
    // which the Line's control shares.
    const QPoint origin = on_screen(line).topLeft() - QPoint(20, 180);
    auto at = [&](int x, int y) { return origin + QPoint(x, y); };
    check(percent(shot, QRect(at(45, 45), QSize(50, 50)), red) > 95, "the red disc's inside");
    check(near(shot, at(20, 70), 2, dark) && near(shot, at(120, 70), 2, dark), "the disc's outline");
    check(!red(shot.pixel(at(10, 10))), "nothing red outside the disc");
    check(percent(shot, QRect(at(155, 25), QSize(110, 90)), blue) > 95, "the blue rectangle's inside");
    check(percent(shot, QRect(at(20, 135), QSize(200, 30)), dark) > 3, "the APL text's ink");
    // The Line: its control runs from its top-left to its bottom-right.
    const QRect l = on_screen(line);
    check(near(shot, l.topLeft() + QPoint(60, 30), 2, dark), "the Line's middle");
    check(!near(shot, l.topLeft() + QPoint(100, 5), 2, dark), "nothing off the Line");
    // The Arc: a whole ellipse, inked on its left and right sides, empty inside.
    const QRect a = on_screen(arc);
    check(near(shot, QPoint(a.left() + 1, a.center().y()), 2, dark) &&
              near(shot, QPoint(a.right() - 1, a.center().y()), 2, dark),
          "the Arc's sides");
    check(!near(shot, a.center(), 5, dark), "the Arc's empty middle");
    // The Picture: the green matrix at its centre.
    const QRect p = on_screen(pic);
    check(percent(shot, QRect(p.center() - QPoint(20, 15), QSize(40, 30)), green) > 95, "the Picture's colour matrix");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_drawing_screenshot
