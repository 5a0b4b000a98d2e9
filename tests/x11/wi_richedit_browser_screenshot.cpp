// A ⎕WI window holding a RichEdit and a Browser, made through the task's
// ⎕WI requests, shown on a real X display (a virtual one under the test
// script), photographed from the screen and checked by its pixels:
// - the RichEdit's first line bold, red and centred, its second plain
//   black at the left;
// - the Browser showing a page of the HTTP test server
//   (tests/fixtures/net_servers.py): a heading, a paragraph, a picture whose
//   left half is red and right half blue (60 × 30 pixels), and a line of
//   links.
// Writes the screenshot to the file named by its first argument for a
// person to look at.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../wi/net_server.h"
#include "components/rich_edit.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_richedit_browser_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::percent;

using namespace zema;
using namespace zema::wi_test;

bool red(QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; }
bool pure_red(QRgb p) { return qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60; }
bool blue(QRgb p) { return qBlue(p) > 180 && qRed(p) < 60 && qGreen(p) < 60; }
bool dark(QRgb p) { return qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90; }
bool linkish(QRgb p) { return qBlue(p) > 120 && qRed(p) < 100 && qGreen(p) < 100; }

// The bounding box of the pixels of `r` for which `test` holds (empty: none).
template <class Test>
QRect box_of(const QImage& shot, const QRect& r, Test test) {
  QRect box;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (test(shot.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// The RichEdit's lines.
void check_rich_edit(const QImage& shot, MRichEdit* edit) {
  const QPoint origin = screenshot::on_screen(edit).topLeft();
  const int w = edit->width();
  const int title_bottom = edit->PointFromChar(11).y();
  // The title: red, about the middle, nothing of it in the left or right fifth.
  const QRect band(origin, QSize(w - 20, title_bottom));
  check(percent(shot, QRect(origin + QPoint(w / 3, 0), QSize(w / 3, title_bottom)), red) > 8,
        "the title's middle third is red ink");
  check(percent(shot, QRect(origin, QSize(w / 5, title_bottom)), red) == 0, "no title at the left");
  check(percent(shot, QRect(origin + QPoint(w * 4 / 5 - 20, 0), QSize(w / 5, title_bottom)), red) == 0,
        "no title at the right");
  // Bold: the title's strokes are thick, so that its ink covers much of its band.
  check(percent(shot, band, red) > 3, "the title is heavy ink");
  // The second line: dark ink at the left, none red.
  const QRect line2(origin + QPoint(0, title_bottom), QSize(w / 2, 24));
  check(percent(shot, line2, dark) > 3, "the plain line is dark ink at the left");
  check(percent(shot, line2, red) == 0, "the plain line has no red");
}

// The Browser's page.
void check_browser(const QImage& shot, QAbstractScrollArea* browser) {
  const QRect view = screenshot::on_screen(browser->viewport());
  // The links are blue too: blue is looked for in the red square's rows.
  const QRect reds = box_of(shot, view, pure_red);
  const QRect blues = box_of(shot, QRect(view.left(), reds.top(), view.width(), reds.height()), blue);
  // The picture at its own size, red left of blue, on one row.
  check(std::abs(reds.width() - 30) <= 1 && std::abs(reds.height() - 30) <= 1, "a red square of 30 pixels");
  check(std::abs(blues.width() - 30) <= 1 && std::abs(blues.height() - 30) <= 1, "a blue square of 30 pixels");
  check(std::abs(blues.left() - reds.right() - 1) <= 1 && reds.top() == blues.top(), "blue right beside red");
  check(percent(shot, reds, pure_red) > 95 && percent(shot, blues, blue) > 95, "the halves are solid");
  // Above the picture: the heading and the paragraph in dark ink; below
  // it: the links in their colour.
  const QRect above(view.left(), view.top(), view.width() / 2, reds.top() - view.top());
  check(above.height() > 40 && percent(shot, above, dark) > 3, "dark text above the picture");
  const QRect below(view.left(), reds.bottom() + 2, view.width() / 2, 30);
  check(percent(shot, below, linkish) > 2, "links below the picture");
  check(percent(shot, below, pure_red) == 0, "nothing red below the picture");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  zema::net_server::NetServers servers;
  if (!servers.ok()) {
    std::fprintf(stderr, "the test servers did not start\n");
    return 1;
  }
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    const auto request = [&](const std::string& path, const char* property, const Value& v) {
      check(set_request(task, "Main", path, property, v) == 0, std::string("set ") + property);
    };
    screenshot::make(task, "", "Window",
                     {text("scale"), int_scalar(5), text("where"), screenshot::where(20, 20, 280, 760),
                      text("caption"), text("RichEdit and Browser")});
    screenshot::make(task, "r", "RichEdit", {text("where"), screenshot::where(10, 10, 150, 330)});
    const std::string cr(1, static_cast<char>(fontout(0x0D)));
    request("r", "text", text("Bold Title" + cr + "plain text at the left"));
    request("r", "selection", ints({0, 10}));
    request("r", "selfont", nested({text("DejaVu Sans"), int_scalar(22)}));
    request("r", "selstyle", ints({1}));
    request("r", "selcolor", int_scalar(255));
    request("r", "selalign", text("centre"));
    request("r", "selection", ints({11, 0}));
    request("r", "selfont", nested({text("DejaVu Sans"), int_scalar(16)}));
    screenshot::make(task, "b", "Browser", {text("where"), screenshot::where(10, 360, 260, 380)});
    const std::string url = "http://127.0.0.1:" + std::to_string(servers.port("http")) + "/browser/dir/page.html";
    request("b", "load", text(url));
    QWidget* form = screenshot::widget(task, "");
    auto* edit = dynamic_cast<MRichEdit*>(screenshot::widget(task, "r"));
    auto* browser = dynamic_cast<QAbstractScrollArea*>(screenshot::widget(task, "b"));
    if (!form || !edit || !browser) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;
    check_rich_edit(shot, edit);
    check_browser(shot, browser);
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_richedit_browser_screenshot
