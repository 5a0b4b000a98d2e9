// A ⎕WI form with a row of flat tool buttons showing glyphs (one of them
// down in its group), a horizontal Trackbar, a Spinner, a Tree whose nodes
// show the images of an Imagelist, a menu bar whose item shows an image of
// the same list, and the first frame of a Movie, made through the task's
// ⎕WI requests, shown on a real X display (run under a virtual one by the
// test script), photographed from the screen and checked by its pixels:
// each glyph's colour on its button, only the first image of a two-image
// glyph, the spinner's number, the node images, the menu item's image and
// caption, the movie's first frame. Writes the screenshot to the file named
// by its first argument for a person to look at.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/test_gif.h"
#include "../wi/wi_fixture.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_tool_controls_screenshot {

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

// A 16 × 16 image of one colour (a colour number).
Value solid(std::int32_t colour) { return ints(std::vector<std::int32_t>(16 * 16, colour), {16, 16}); }

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  QTemporaryDir dir;
  const QString gif = dir.filePath("halves.gif");
  {
    QFile f(gif);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(animated_gif(2, 40, 30, 10, true, [](int frame, int x, int) { return frame == 0 ? (x < 20 ? 0 : 2) : 1; })) <= 0) {
      std::fprintf(stderr, "the GIF file could not be written\n");
      return 1;
    }
  }
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), where(2, 2, 300, 560), text("caption"), text("Tools")});
    // Yellow and cyan images, shown by the menu bar and the tree.
    make(task, "IL", "Imagelist", {text("addimages"), nested({solid(65535), solid(16776960)})});
    check(set_request(task, "Main", "", "menuimagelist", text("Main.IL")) == 0, "menuimagelist");
    make(task, "file", "Menu", {text("caption"), text("File"), text("imageindex"), int_scalar(1)});
    make(task, "tree", "Tree", {text("where"), where(10, 320, 160, 220), text("imagelist"), text("Main.IL")});
    check(set_request(task, "Main", "tree", "list",
                      nested_matrix(3, 4, {int_scalar(0), int_scalar(1), text("Apples"), ints({1, 1, 0, 0}),
                                           int_scalar(0), int_scalar(2), text("Seeds"), ints({2, 2, 0, 0}),
                                           int_scalar(0), int_scalar(1), text("Pears"), ints({2, 2, 0, 0})})) == 0,
          "the tree's rows");
    check(set_request(task, "Main", "tree", "expand", nested({text("expand"), int_scalar(1)})) == 0, "the first node expanded");
    make(task, "m", "Movie", {text("where"), where(170, 120, 60, 80), text("file"), text(gif.toStdString())});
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
    QWidget* tree = widget(task, "tree");
    QWidget* movie = widget(task, "m");
    QMenuBar* bar = form ? form->findChild<QMenuBar*>() : nullptr;
    if (!form || !red || !green || !blue || !spinner || !tree || !movie || !bar) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;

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
    // The tree: a yellow image on the first node, cyan on the other two.
    const int yellow_nodes = count_colour(shot, on_screen(tree), qRgb(255, 255, 0));
    const int cyan_nodes = count_colour(shot, on_screen(tree), qRgb(0, 255, 255));
    check(yellow_nodes >= 150, "the first node's yellow image (" + std::to_string(yellow_nodes) + ")");
    check(cyan_nodes >= 300, "the other nodes' cyan images (" + std::to_string(cyan_nodes) + ")");
    // The menu bar: the item's yellow image, and its caption beside it.
    const QRect item = bar->actionGeometry(bar->actions().value(0)).translated(bar->mapToGlobal(QPoint(0, 0)));
    const int yellow_item = count_colour(shot, item, qRgb(255, 255, 0));
    check(yellow_item >= 150, "the menu item's image (" + std::to_string(yellow_item) + ")");
    int caption_ink = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
      for (int x = item.left() + 20; x <= item.right(); ++x) caption_ink += dark(shot.pixel(x, y));
    check(caption_ink > 15, "the menu item's caption (" + std::to_string(caption_ink) + ")");
    // The movie's first frame, centred: its red left half and blue right half.
    const QPoint o = on_screen(movie).center() - QPoint(20, 15);
    const int red_half = count_colour(shot, QRect(o.x() + 2, o.y() + 2, 16, 26), kGifColours[0]);
    const int blue_half = count_colour(shot, QRect(o.x() + 22, o.y() + 2, 16, 26), kGifColours[2]);
    check(red_half >= 300 && blue_half >= 300,
          "the movie's first frame (" + std::to_string(red_half) + ", " + std::to_string(blue_half) + ")");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_tool_controls_screenshot
