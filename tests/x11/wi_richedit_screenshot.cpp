// A ⎕WI window holding a RichEdit whose first line is bold, red and
// centred and whose second is plain black at the left, all set through the
// task's ⎕WI requests, shown on a real X display (run under a virtual one
// by the test script), photographed from the screen and checked by its
// pixels. Writes the screenshot to the file named by its first argument
// for a person to look at.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/wi_fixture.h"
#include "components/rich_edit.h"
#include "tests/x11/screenshot_checks.h"
#include "wi/classes.h"

namespace {

using screenshot::check;
using screenshot::failures;
using screenshot::percent;

using namespace zema;
using namespace zema::wi_test;

bool red(QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; }
bool dark(QRgb p) { return qRed(p) < 90 && qGreen(p) < 90 && qBlue(p) < 90; }

QwiObj* object_at(FakeTask& task, const std::string& path) {
  return find_qwi_object(task.system, internal_name("Main"), internal_name(path));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    auto request = [&](const std::string& path, const char* property, const Value& v) {
      check(set_request(task, "Main", path, property, v) == 0, std::string("set ") + property);
    };
    auto make = [&](const std::string& path, const std::string& cls, std::vector<Value> pairs) {
      pairs.insert(pairs.begin(), text(cls));
      request(path, "New", nested(pairs));
    };
    make("", "Window",
         {text("scale"), int_scalar(5), text("where"), ints({2, 2, 180, 360}), text("caption"), text("RichEdit")});
    make("r", "RichEdit", {text("where"), ints({10, 10, 150, 330})});
    const std::string cr(1, static_cast<char>(fontout(0x0D)));
    request("r", "text", text("Bold Title" + cr + "plain text at the left"));
    request("r", "selection", ints({0, 10}));
    request("r", "selfont", nested({text("DejaVu Sans"), int_scalar(22)}));
    request("r", "selstyle", ints({1}));
    request("r", "selcolor", int_scalar(255));
    request("r", "selalign", text("centre"));
    request("r", "selection", ints({11, 0}));
    request("r", "selfont", nested({text("DejaVu Sans"), int_scalar(16)}));

    QwiObj* r = object_at(task, "r");
    QWidget* form = object_at(task, "") ? qobject_cast<QWidget*>(object_at(task, "")->control()) : nullptr;
    auto* edit = r ? dynamic_cast<MRichEdit*>(r->control()) : nullptr;
    if (!edit || !form) {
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

    const QPoint origin = edit->mapToGlobal(QPoint(0, 0));
    const int w = edit->width();
    const QPoint second = edit->PointFromChar(11);
    const int title_bottom = second.y();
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
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}
