// A ⎕WI form with a row of flat tool buttons showing glyphs (one of them
// down in its group), a horizontal Trackbar and a Spinner, made through the
// task's ⎕WI requests, shown on a real X display (run under a virtual one by
// the test script), photographed from the screen and checked by its pixels:
// each glyph's colour on its button, only the first image of a two-image
// glyph, the spinner's number. Writes the screenshot to the file named by
// its first argument for a person to look at.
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

namespace {

using screenshot::check;
using screenshot::make;
using screenshot::where;
using screenshot::widget;
using screenshot::on_screen;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

bool dark(QRgb p) { return qGray(p) < 110; }

// The number of pixels of `r` in `shot` of exactly the colour `rgb`.
int count_colour(const QImage& shot, const QRect& r, QRgb rgb) {
  int hits = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
  return hits;
}

// A rows × cols glyph of `count` images side by side, the first of colour
// `first` (a colour number), the others of `rest`.
Value glyph(int rows, int cols, int count, std::int32_t first, std::int32_t rest) {
  std::vector<std::int32_t> items;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols * count; ++c) items.push_back(c < cols ? first : rest);
  return ints(items, {std::uint32_t(rows), std::uint32_t(cols * count)});
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), where(2, 2, 200, 400), text("caption"), text("Tools")});
    // Flat buttons, glyph left of the caption; red, green (two images, the
    // second blue, never shown) and blue glyphs.
    make(task, "red", "ToolButton", {text("where"), where(10, 10, 40, 90), text("style"), int_scalar(7), text("caption"),
                               text("Red"), text("bitmap"), glyph(16, 16, 1, 255, 255)});
    make(task, "green", "ToolButton", {text("where"), where(10, 110, 40, 90), text("style"), int_scalar(7), text("caption"),
                                 text("Green"), text("imagecount"), int_scalar(2), text("bitmap"),
                                 glyph(16, 16, 2, 65280, 16711680), text("group"), int_scalar(1), text("value"),
                                 int_scalar(1)});
    make(task, "blue", "ToolButton", {text("where"), where(10, 210, 40, 90), text("style"), int_scalar(7), text("caption"),
                                text("Blue"), text("bitmap"), glyph(16, 16, 1, 16711680, 16711680)});
    make(task, "level", "Trackbar", {text("where"), where(70, 10, 40, 300), text("style"), int_scalar(1), text("tickinterval"),
                               int_scalar(10), text("value"), int_scalar(30)});
    make(task, "count", "Spinner", {text("where"), where(130, 10, 28, 90), text("value"), int_scalar(88)});

    QWidget* form = widget(task, "");
    QWidget* red = widget(task, "red");
    QWidget* green = widget(task, "green");
    QWidget* blue = widget(task, "blue");
    QWidget* spinner = widget(task, "count");
    if (!form || !red || !green || !blue || !spinner) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    task.system->OpenPendingWindow();
    if (!QTest::qWaitForWindowExposed(form)) {
      std::fprintf(stderr, "the window was never shown\n");
      return 1;
    }
    QTest::qWait(400);
    app.processEvents();
    const QImage shot = form->screen()->grabWindow(0).toImage();
    if (argc > 1) shot.save(QString::fromLocal8Bit(argv[1]));

    // Each glyph is drawn whole (16 × 16) on its button.
    const int red_pixels = count_colour(shot, on_screen(red), qRgb(255, 0, 0));
    check(red_pixels >= 200, "the red glyph (" + std::to_string(red_pixels) + ")");
    const int green_pixels = count_colour(shot, on_screen(green), qRgb(0, 255, 0));
    check(green_pixels >= 200, "the green glyph of the down button (" + std::to_string(green_pixels) + ")");
    check(count_colour(shot, on_screen(green), qRgb(0, 0, 255)) == 0, "only the first image of a glyph of two");
    const int blue_pixels = count_colour(shot, on_screen(blue), qRgb(0, 0, 255));
    check(blue_pixels >= 200, "the blue glyph (" + std::to_string(blue_pixels) + ")");
    // The spinner's number: dark ink at the left of its field.
    const QRect s = on_screen(spinner).adjusted(3, 3, -20, -3);
    int ink = 0;
    for (int y = s.top(); y <= s.bottom(); ++y)
      for (int x = s.left(); x <= s.right(); ++x) ink += dark(shot.pixel(x, y));
    check(ink > 15, "the spinner's number (" + std::to_string(ink) + ")");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}
