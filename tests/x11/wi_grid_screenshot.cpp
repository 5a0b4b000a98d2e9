// A ⎕WI Grid with two header rows in a colour of their own, a red-filled
// cell, a cell of blue text, a bold cell beside the same text plain, and a
// cell of three lines of APL characters, made through the task's ⎕WI
// requests, shown on a real X display (run under a virtual one by the test
// script), photographed from the screen and checked by its pixels. Writes
// the screenshot to the file named by its first argument for a person to
// look at.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/wi_fixture.h"
#include "components/string_grid.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_grid_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::on_screen;

using namespace zema;
using namespace zema::wi_test;

bool dark(QRgb p) { return qGray(p) < 110; }

// The display-font character of a Unicode character (0 when none).
char display_char(char16_t u) {
  for (int c = 1; c < 256; ++c)
    if (unicode_table[fontin(c)] == u) return static_cast<char>(c);
  return 0;
}

// Rows of `r` in `shot` holding dark ink, as runs: the text lines.
int ink_bands(const QImage& shot, const QRect& r) {
  int bands = 0;
  bool in = false;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    bool ink = false;
    for (int x = r.left() + 1; x < r.right() && !ink; ++x) ink = dark(shot.pixel(x, y));
    if (ink && !in) ++bands;
    in = ink;
  }
  return bands;
}

int ink(const QImage& shot, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += dark(shot.pixel(x, y));
  return n;
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    auto set = [&](const std::string& property, const Value& v) {
      check(set_request(task, "Main", "g", property, v) == 0, "set " + property);
    };
    check(set_request(task, "Main", "", "New",
                      nested({text("Window"), text("scale"), int_scalar(5), text("where"), ints({2, 2, 330, 520}),
                              text("caption"), text("Grid")})) == 0,
          "the window");
    check(set_request(task, "Main", "g", "New",
                      nested({text("Grid"), text("where"), ints({10, 10, 300, 490}), text("headrows"), int_scalar(2)})) ==
              0,
          "the grid");
    // A face that holds the APL characters.
    set("font", nested({text("DejaVu Sans Mono"), int_scalar(11)}));
    set("colsize", nested({int_scalar(0), int_scalar(90)}));
    set("rowsize", nested({int_scalar(3), int_scalar(80)}));
    set("colorhead", ints({255, 255, 160}));
    set("text", nested({int_scalar(-2), ints({1, 2, 3, 4}),
                        nested({text("Item"), text("Price"), text("Rate"), text("Note")})}));
    set("text", nested({int_scalar(-1), ints({1, 2, 3, 4}), nested({text("one"), text("two"), text("three"), text("four")})}));
    set("text", nested({ints({1, 2, 3}), int_scalar(-1), nested({text("a"), text("b"), text("c")})}));
    set("value", nested({int_scalar(1), int_scalar(2), float_scalar(1234.5)}));
    set("format", nested({int_scalar(1), int_scalar(2), text("#,##0.00")}));
    set("colorback", ints({1, 3, 255}));  // red fill
    set("value", nested({int_scalar(1), int_scalar(3), text("red")}));
    set("colortext", ints({1, 4, 16711680}));  // blue text
    set("text", nested({int_scalar(1), int_scalar(4), text("Blue")}));
    set("text", nested({int_scalar(2), ints({1, 2}), nested({text("WWWW"), text("WWWW")})}));
    set("fontstyle", ints({2, 1, 1}));  // bold
    const std::string lines = {display_char(u'⍳'), display_char(u'⍴'), ' ', '1', '\r', display_char(u'⌽'),
                               display_char(u'⍉'), ' ', '2', '\r', display_char(u'⎕'), display_char(u'∊'), ' ', '3'};
    set("text", nested({int_scalar(3), int_scalar(1), text(lines)}));
    set("textalign", ints({3, 1, 36}));
    set("activecell", ints({4, 4}));

    QwiObj* o = find_qwi_object(task.system, internal_name("Main"), internal_name("g"));
    QwiObj* f = find_qwi_object(task.system, internal_name("Main"), "");
    auto* grid = o ? dynamic_cast<MStringGrid*>(o->control()) : nullptr;
    QWidget* form = f ? qobject_cast<QWidget*>(f->control()) : nullptr;
    if (!grid || !form) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;
    const QPoint origin = on_screen(grid->viewport()).topLeft();
    auto cell = [&](int col, int row) { return grid->CellRect(col, row).translated(origin).adjusted(1, 1, -1, -1); };
    auto share = [&](const QRect& r, QRgb rgb) {
      return screenshot::percent(shot, r, [rgb](QRgb p) { return (p & 0xFFFFFF) == (rgb & 0xFFFFFF); });
    };
    // Two header rows and the header column in the header colour, with their texts.
    for (int row : {0, 1}) {
      const int s = share(cell(2, row), qRgb(255, 255, 160));
      check(s >= 60, "header row " + std::to_string(row) + " in its colour (" + std::to_string(s) + "%)");
      check(ink(shot, cell(2, row)) > 10, "header row " + std::to_string(row) + " has its text");
    }
    check(share(cell(0, 3), qRgb(255, 255, 160)) >= 60, "the header column in its colour");
    check(ink(shot, cell(0, 3)) > 5, "the header column's text");
    // The red cell and the blue text.
    const int red = share(cell(3, 2), qRgb(255, 0, 0));
    check(red >= 70, "the red cell (" + std::to_string(red) + "%)");
    int blue = 0;
    const QRect b = cell(4, 2);
    for (int y = b.top(); y <= b.bottom(); ++y)
      for (int x = b.left(); x <= b.right(); ++x) {
        const QColor c(shot.pixel(x, y));
        blue += c.blue() > 150 && c.red() < 100 && c.green() < 100;
      }
    check(blue > 10, "the blue text (" + std::to_string(blue) + " pixels)");
    // Bold has more ink than the same text plain.
    const int bold = ink(shot, cell(1, 3)), plain = ink(shot, cell(2, 3));
    check(bold > plain + plain / 8, "the bold cell (" + std::to_string(bold) + " against " + std::to_string(plain) + ")");
    // Three lines, centred, none clipped: three bands well inside the cell.
    const QRect three = cell(1, 4);
    const int bands = ink_bands(shot, three);
    check(bands == 3, "three lines in the cell of three (" + std::to_string(bands) + ")");
    check(ink_bands(shot, QRect(three.left(), three.top(), three.width(), 6)) == 0, "space above the centred lines");
    check(ink_bands(shot, QRect(three.left(), three.bottom() - 5, three.width(), 6)) == 0, "space below them");
    check(ink(shot, three) > 60, "the APL characters are drawn");
    // The number through its mask, right-aligned: ink in the right half only.
    const QRect price = cell(2, 2);
    check(ink(shot, QRect(price.center().x(), price.top(), price.width() / 2, price.height())) > 10,
          "the price at the right of its cell");
    check(ink(shot, QRect(price.left(), price.top(), price.width() / 4, price.height())) == 0,
          "nothing at the left of a right-aligned number");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_grid_screenshot
