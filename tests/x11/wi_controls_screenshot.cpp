// A ⎕WI form holding one of each standard control, made through the task's
// ⎕WI requests, shown on a real X display (run under a virtual one by the
// test script), photographed from the screen and checked by its pixels for
// a few controls: the menu bar's title, the progress bar filled to its
// value, the checked box's mark, the selected list row, the edit's text on
// white and the frame's border. The button's and the label's captions hold
// APL characters, for a person to see them drawn as themselves. Writes the
// screenshot to the file named by its first argument for a person to look
// at.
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

namespace x11_wi_controls_screenshot {

using screenshot::check;
using screenshot::make;
using screenshot::where;
using screenshot::widget;
using screenshot::percent;
using screenshot::on_screen;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

// The display code of UTF-8 text with APL characters (for a person to see
// them drawn).
std::string apl(const char* utf8) { return unicode_to_font_text(QString::fromUtf8(utf8)); }

bool whitish(QRgb p) { return qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235; }
bool dark(QRgb p) { return qGray(p) < 110; }
// A selection or progress colour: clearly more blue than red.
bool highlight(QRgb p) { return qBlue(p) > qRed(p) + 60; }

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), where(2, 2, 30, 80), text("caption"), text("Controls")});
    make(task, "file", "Menu", {text("caption"), text("File")});
    make(task, "file.open", "Menu", {text("caption"), text("Open")});
    make(task, "ok", "Button", {text("where"), where(40, 10, 30, 100), text("caption"), text(apl("Accept ⍵∇"))});
    make(task, "urgent", "Check", {text("where"), where(40, 130, 24, 100), text("caption"), text("Urgent"), text("value"), int_scalar(1)});
    make(task, "r1", "Radio", {text("where"), where(40, 250, 24, 90), text("caption"), text("Small"), text("value"), int_scalar(1)});
    make(task, "r2", "Radio", {text("where"), where(40, 350, 24, 90), text("caption"), text("Large")});
    make(task, "who", "Label", {text("where"), where(84, 10, 20, 100), text("caption"), text(apl("Name ⍴⍳⎕:"))});
    make(task, "name", "Edit", {text("where"), where(80, 130, 26, 220), text("text"), text("Alice")});
    make(task, "fruit", "List", {text("where"), where(120, 10, 110, 150), text("list"), text("Apples\rPears\rPlums"), text("value"), int_scalar(2)});
    make(task, "size", "Combo", {text("where"), where(120, 180, 26, 150), text("list"), text("Small\rMedium\rLarge"), text("value"), int_scalar(2)});
    make(task, "done", "Progress", {text("where"), where(250, 10, 22, 300), text("value"), ints({60, 100, 10, 0})});
    make(task, "pos", "Scroll", {text("where"), where(290, 10, 20, 300)});
    make(task, "opts", "Frame", {text("where"), where(120, 360, 150, 240), text("caption"), text("Options")});
    make(task, "opts.apply", "Button", {text("where"), where(40, 20, 30, 100), text("caption"), text("Apply")});
    make(task, "tabs", "Selector", {text("where"), where(330, 10, 130, 300)});
    make(task, "tabs.p1", "Page", {text("caption"), text("First")});
    make(task, "tabs.p2", "Page", {text("caption"), text("Second")});
    make(task, "sunk", "Bevel", {text("where"), where(300, 360, 60, 100), text("style"), int_scalar(1)});
    make(task, "info", "Icon", {text("where"), where(300, 500, 32, 32), text("icon"), int_scalar(1)});

    QWidget* form = widget(task, "");
    QWidget* progress = widget(task, "done");
    QWidget* check_box = widget(task, "urgent");
    QWidget* list = widget(task, "fruit");
    QWidget* edit = widget(task, "name");
    QWidget* frame = widget(task, "opts");
    if (!form || !progress || !check_box || !list || !edit || !frame) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;

    const QRect client = on_screen(form);
    // The menu bar: a strip at the top whose title puts dark ink near its left.
    check(percent(shot, QRect(client.left() + 2, client.top() + 2, 60, 18), dark) > 3, "the menu bar's title");
    // The progress bar: filled to 60 of 100 from the left, empty beyond.
    const QRect p = on_screen(progress).adjusted(4, 5, -4, -5);
    const int fill = p.width() * 60 / 100;
    check(percent(shot, QRect(p.left(), p.top(), fill - 10, p.height()), highlight) > 70, "the progress bar's filled part");
    check(percent(shot, QRect(p.left() + fill + 10, p.top(), p.width() - fill - 10, p.height()), highlight) < 5,
          "the progress bar's empty part");
    // The checked box: its indicator at the left holds a dark mark.
    const QRect c = on_screen(check_box);
    check(percent(shot, QRect(c.left() + 2, c.top() + 4, c.height() - 8, c.height() - 8), dark) > 5, "the check mark");
    // The list: the second of three rows is selected, the first is not.
    const QRect l = on_screen(list);
    int rows_selected = 0, first_selected = 0;
    for (int y = l.top() + 2; y < l.top() + 60; ++y) {
      const bool sel = percent(shot, QRect(l.left() + 4, y, l.width() - 30, 1), highlight) > 50;
      rows_selected += sel;
      first_selected += sel && y < l.top() + 12;
    }
    check(rows_selected > 8 && first_selected == 0, "the selected list row (" + std::to_string(rows_selected) + " lines)");
    // The edit: white with dark text.
    const QRect e = on_screen(edit).adjusted(3, 3, -3, -3);
    check(percent(shot, e, whitish) > 60, "the edit's white field");
    check(percent(shot, QRect(e.left(), e.top(), 60, e.height()), dark) > 3, "the edit's text");
    // The frame: a light grey line along its left side below the title.
    const QRect f = on_screen(frame);
    int line = 0;
    for (int y = f.top() + 30; y < f.bottom() - 10; ++y)
      for (int x = f.left(); x < f.left() + 4; ++x)
        if (qGray(shot.pixel(x, y)) < 240) {
          ++line;
          break;
        }
    check(line > (f.height() - 40) * 8 / 10, "the frame's border (" + std::to_string(line) + ")");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_controls_screenshot
