// A ⎕WI Window with a caption and a Button, made through the task's ⎕WI
// requests, shown on a real X display (run under a virtual one by the test
// script), photographed from the screen and checked by its pixels: the
// window's white background around the button, a button face of its own
// colour with a darker border where the button stands, and the caption's
// dark ink inside it. A second window with a menu bar and a Button at
// where 0 0: the bar is seen on the screen as it draws itself, not covered
// by the button, and the button stands below it. Writes the screenshot to
// the file named by its first argument for a person to look at.
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "tests/x11/screenshot_checks.h"
#include "../wi/wi_fixture.h"
#include "wi/classes.h"

namespace x11_wi_window_screenshot {

using screenshot::check;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

bool whitish(QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; }

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  int rc;
  {
    FakeTask task;
    register_qwi_visual_classes();
    check(set_request(task, "Main", "", "New",
                  nested({text("Window"), text("scale"), int_scalar(5), text("where"), ints({3, 5, 14, 40}),  // character cells of the System object
                          text("caption"), text("Orders")})) == 0,
          "the window is made");
    check(set_request(task, "Main", "OK", "New",
                  nested({text("Button"), text("where"), ints({60, 80, 40, 140}), text("caption"), text("Accept")})) == 0,
          "the button is made");
    QwiObj* window = find_qwi_object(task.system, internal_name("Main"), "");
    QwiObj* button = window ? window->FindChild(internal_name("OK")) : nullptr;
    if (!window || !button) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    auto* form = qobject_cast<QWidget*>(window->control());
    auto* push = qobject_cast<QPushButton*>(button->control());
    task.system->OpenPendingWindow();
    if (!QTest::qWaitForWindowExposed(form)) {
      std::fprintf(stderr, "the window was never shown\n");
      return 1;
    }
    QTest::qWait(300);
    app.processEvents();
    check(form->windowTitle() == "Orders", "the window's caption");
    check(push->text() == "Accept", "the button's caption");

    const QImage shot = form->screen()->grabWindow(0).toImage();
    if (argc > 1) shot.save(QString::fromLocal8Bit(argv[1]));

    const QRect client(form->mapToGlobal(QPoint(0, 0)), form->size());
    const QRect b(push->mapToGlobal(QPoint(0, 0)), push->size());
    check(b == QRect(client.topLeft() + QPoint(80, 60), QSize(140, 40)), "the button stands where it was put");
    // The window's background: white away from the button.
    for (QPoint p : {QPoint(10, 10), QPoint(300, 10), QPoint(10, 200), QPoint(300, 200), QPoint(60, 80), QPoint(240, 80)})
      check(whitish(shot.pixel(client.topLeft() + p)), "window background at " + std::to_string(p.x()) + "," + std::to_string(p.y()));
    // The button: its face is not the window's white, its border darker
    // still, and the caption puts dark ink in the middle.
    int face = 0, total = 0, border = 0, ink = 0;
    for (int y = b.top() + 6; y < b.bottom() - 6; ++y)
      for (int x = b.left() + 6; x < b.right() - 6; ++x) {
        const QRgb p = shot.pixel(x, y);
        ++total;
        face += !whitish(p);
        ink += qGray(p) < 100;
      }
    for (int x = b.left() + 4; x < b.right() - 4; ++x) {
      border += qGray(shot.pixel(x, b.top())) < 200 || qGray(shot.pixel(x, b.top() + 1)) < 200;
      border += qGray(shot.pixel(x, b.bottom())) < 200 || qGray(shot.pixel(x, b.bottom() - 1)) < 200;
    }
    check(face * 10 > total * 5, "a button face (" + std::to_string(face) + " of " + std::to_string(total) + ")");
    check(border * 10 > (b.width() - 8) * 2 * 8, "a button border (" + std::to_string(border) + ")");
    check(ink > 20, "caption ink (" + std::to_string(ink) + ")");

    // A menu bar and a button at 0 0 of the client area, as wide as it.
    check(set_request(task, "Menus", "", "New",
                      nested({text("Window"), text("scale"), int_scalar(5), text("where"), ints({20, 50, 8, 40}),  // character cells
                              text("caption"), text("Menus")})) == 0,
          "the second window is made");
    for (const char* m : {"File", "Edit"}) check(set_request(task, "Menus", m, "New", text("Menu")) == 0, m);
    check(set_request(task, "Menus", "Top", "New",
                      nested({text("Button"), text("where"), ints({0, 0, 40, 320}), text("caption"), text("Top")})) == 0,
          "the top button is made");
    QwiObj* menus = find_qwi_object(task.system, internal_name("Menus"), "");
    QwiObj* top = menus ? menus->FindChild(internal_name("Top")) : nullptr;
    if (!menus || !top) {
      std::fprintf(stderr, "the second window's objects are missing\n");
      return 1;
    }
    auto* form2 = qobject_cast<QWidget*>(menus->control());
    auto* top_button = qobject_cast<QWidget*>(top->control());
    task.system->OpenPendingWindow();
    if (!QTest::qWaitForWindowExposed(form2)) {
      std::fprintf(stderr, "the second window was never shown\n");
      return 1;
    }
    QTest::qWait(300);
    app.processEvents();
    auto* bar = form2->findChild<QMenuBar*>();
    check(bar != nullptr && bar->isVisible(), "the menu bar is shown");
    if (bar) {
      const QImage screen = screenshot::grab_screen(form2, argc > 1 ? argv[1] : nullptr);
      const QImage own = bar->grab().toImage().convertToFormat(screen.format());
      const QPoint at = bar->mapToGlobal(QPoint(0, 0));
      int same = 0, all = 0;
      for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x, ++all) same += screen.pixel(at + QPoint(x, y)) == own.pixel(x, y);
      check(all > 0 && same * 100 >= all * 98,
            "the menu bar is seen as it draws itself (" + std::to_string(same) + " of " + std::to_string(all) + ")");
      check(top_button->mapToGlobal(QPoint(0, 0)).y() >= at.y() + bar->height(), "the button stands below the menu bar");
    }
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_window_screenshot
