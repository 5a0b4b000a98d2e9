// A ⎕WI window holding a Picture fed by an Image made as its child: the
// Image starts white and is drawn on with the draw method (red squares of
// a 4 × 4 checkerboard), all through the task's ⎕WI requests, shown on a
// real X display (run under a virtual one by the test script),
// photographed from the screen and checked by its pixels, cell by cell.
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
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"
#include "wi/qwi_picture.h"

namespace x11_wi_image_screenshot {

using screenshot::check;
using screenshot::make;
using screenshot::where;
using screenshot::widget;
using screenshot::percent;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

constexpr int kCell = 20, kCells = 4;

bool red(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }
bool white(QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 230; }

QwiObj* object_at(FakeTask& task, const std::string& path) {
  return find_qwi_object(task.system, internal_name("Main"), internal_name(path));
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    auto draw = [&](std::vector<Value> command) {
      check(set_request(task, "Main", "pic.img", "draw", nested(command)) == 0, "drawn");
    };
    make(task, "", "Window",
         {text("scale"), int_scalar(5), text("where"), ints({2, 2, 20, 40}), text("caption"), text("Image")});
    make(task, "pic", "Picture", {text("where"), ints({20, 20, 120, 160})});
    const int side = kCell * kCells;
    make(task, "pic.img", "Image",
         {text("scale"), int_scalar(5), text("bitmap"),
          ints(std::vector<std::int32_t>(side * side, 16777215), {std::uint32_t(side), std::uint32_t(side)})});
    // Red squares (top, left, height, width) where row + column is even;
    // their outline red too.
    draw({text("pen"), int_scalar(1), int_scalar(255)});
    draw({text("brush"), int_scalar(1), int_scalar(255)});
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c)
        if ((r + c) % 2 == 0)
          draw({text("rect"), int_scalar(r * kCell), int_scalar(c * kCell), int_scalar(kCell), int_scalar(kCell)});

    auto* picture = dynamic_cast<QwiPicture*>(object_at(task, "pic"));
    QWidget* form = object_at(task, "") ? qobject_cast<QWidget*>(object_at(task, "")->control()) : nullptr;
    if (!picture || !form) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;

    QWidget* image = picture->image_widget();
    check(image->size() == QSize(side, side), "the Picture's image has the Image's size");
    const QPoint origin = image->mapToGlobal(QPoint(0, 0));
    // Each cell, less a margin of 3 pixels, is all red or all white.
    for (int r = 0; r < kCells; ++r)
      for (int c = 0; c < kCells; ++c) {
        const QRect inside(origin + QPoint(c * kCell + 3, r * kCell + 3), QSize(kCell - 6, kCell - 6));
        const bool want_red = (r + c) % 2 == 0;
        check(percent(shot, inside, want_red ? red : white) > 97,
              "cell " + std::to_string(r) + "," + std::to_string(c) + (want_red ? " red" : " white"));
      }
    // Outside the image the Picture shows no red.
    check(percent(shot, QRect(origin + QPoint(side + 5, 0), QSize(10, side)), red) == 0,
          "nothing red beside the image");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_image_screenshot
