// The about box on a real X display under a window manager (the test
// script runs one), as each program shows it: opened from a text window's
// Help menu with the keys a person presses (Alt+H, A), photographed from
// the screen while it waits (to the files named by the first and second
// arguments) and closed with a click. It stands at the screen's centre,
// and returns there when moved away after it was framed, and each of its lines is whole: the
// yellow ink of a line keeps clear of the box's edges and is as wide as
// the line's text drawn alone, and the version line names the program's
// version.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/shell_text.h"
#include "windows/window_list.h"

namespace x11_about_box_screenshot {

using screenshot::check;
using screenshot::failures;

bool yellow(QRgb p) { return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 110; }

// The columns of the yellow ink in the rows of `band` (global coordinates),
// leftmost and rightmost; {-1, -1} when there is none.
std::pair<int, int> ink_columns(const QImage& shot, const QRect& band) {
  int left = -1, right = -1;
  for (int y = std::max(0, band.top()); y <= std::min(shot.height() - 1, band.bottom()); ++y)
    for (int x = std::max(0, band.left()); x <= std::min(shot.width() - 1, band.right()); ++x)
      if (yellow(shot.pixel(x, y))) {
        if (left < 0 || x < left) left = x;
        right = std::max(right, x);
      }
  return {left, right};
}

// Opens the about box from `w`'s Help menu by keys, checks it on the
// screen (saved to `save_to` when given) and closes it by a click.
void check_about_box(const std::string& program, zema::TAPLShellText* w, const char* version, const char* save_to) {
  bool seen = false, clicked = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    auto* about = dynamic_cast<zema::TAboutBox*>(box);
    if (!about || !about->isVisible() || seen) return;
    seen = true;
    QTest::qWait(400);
    const QImage shot = screenshot::grab_screen(about, save_to);
    const QRect inside = screenshot::on_screen(about);
    check(inside.width() > 0, program + ": the box has a size");
    // Centred on the screen (its frame about the screen's centre).
    const QPoint off = about->frameGeometry().center() - about->screen()->geometry().center();
    check(std::abs(off.x()) <= 16 && std::abs(off.y()) <= 24,
          program + ": the box stands " + std::to_string(off.x()) + "," + std::to_string(off.y()) +
              " pixels off the screen's centre");
    check(about->LabelVersion->text().startsWith(QString::fromLatin1(version)),
          program + ": the version line reads \"" + about->LabelVersion->text().toStdString() + "\", not " + version);
    for (QLabel* label : {about->LabelProduct, about->LabelVersion, about->LabelNotice}) {
      const QString text = label->text().trimmed();
      const std::string what = program + ": \"" + text.toStdString() + "\"";
      const QRect at = screenshot::on_screen(label);
      check(inside.contains(at), what + " lies inside the box");
      // The line's rows, across the whole box.
      const QRect band(inside.left(), at.top(), inside.width(), at.height());
      const auto [left, right] = ink_columns(shot, band);
      check(left >= 0, what + " has yellow ink");
      if (left < 0) continue;
      check(left >= inside.left() + 4 && right <= inside.right() - 4,
            what + ": its ink runs from " + std::to_string(left - inside.left()) + " to " +
                std::to_string(right - inside.left()) + " in a box " + std::to_string(inside.width()) +
                " pixels wide, touching an edge");
      // As wide as the text drawn whole (the ink of a glyph may stop a
      // pixel or two short of its advance at either end).
      const int advance = QFontMetrics(label->font()).horizontalAdvance(text);
      check(right - left + 1 >= advance - 6,
            what + ": ink " + std::to_string(right - left + 1) + " pixels wide, the text needs " +
                std::to_string(advance));
    }
    // Placed elsewhere after it was framed (as a window manager that
    // places a dialog over its owner late does), it returns to the centre.
    about->move(10, 10);
    const auto centre_off = [&] { return about->frameGeometry().center() - about->screen()->geometry().center(); };
    for (int i = 0; i < 200 && (std::abs(centre_off().x()) > 16 || std::abs(centre_off().y()) > 24); ++i)
      QTest::qWait(50);
    check(std::abs(centre_off().x()) <= 16 && std::abs(centre_off().y()) <= 24,
          program + ": moved away, the box stands " + std::to_string(centre_off().x()) + "," +
              std::to_string(centre_off().y()) + " pixels off the screen's centre");
    // Any click inside the box closes it.
    QTest::mouseClick(about->LabelNotice, Qt::LeftButton);
    clicked = true;
  });
  poll.start();
  w->activateWindow();
  QApplication::setActiveWindow(w);
  check(QTest::qWaitForWindowActive(w), program + ": the text window becomes active");
  // A is pressed once the Help menu is open, however long a loaded
  // machine takes to open it.
  QTimer menu_poll;
  menu_poll.setInterval(50);
  QObject::connect(&menu_poll, &QTimer::timeout, [&] {
    if (QWidget* menu = QApplication::activePopupWidget()) {
      menu_poll.stop();
      QTest::keyClick(menu, Qt::Key_A);
    }
  });
  QTimer::singleShot(0, [&] {
    QTest::keyClick(w, Qt::Key_H, Qt::AltModifier);
    menu_poll.start();
  });
  // The box runs in its own modal loop inside the menu's command; wait
  // until it was seen and closed (or give up).
  for (int i = 0; i < 200 && !(seen && clicked && !QApplication::activeModalWidget()); ++i) QTest::qWait(50);
  poll.stop();
  menu_poll.stop();
  check(seen, program + ": Alt+H, A showed no about box");
  check(!QApplication::activeModalWidget(), program + ": a click left the about box open");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  const struct {
    const char* program;
    const zema::BuildProfile* profile;
    const char* version;
    const char* shot;
  } programs[] = {
      {"ZEMASupport4", &zema::full_build_profile(), "Version 4.1.12 ", argc > 1 ? argv[1] : nullptr},
      {"ZEMASupport", &zema::earlier_build_profile(), "Version 3.1.2 ", argc > 2 ? argv[2] : nullptr},
  };
  for (const auto& p : programs) {
    zema::install_build_profile(*p.profile);
    auto* w = new zema::TAPLShellText;
    w->SetWindowTitle("About test");
    w->move(60, 60);
    w->resize(520, 320);
    if (!screenshot::show_and_settle(w)) return 1;
    check_about_box(p.program, w, p.version, p.shot);
    delete w;
  }
  if (failures == 0) std::printf("the about box shows each of its lines whole in both programs\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_about_box_screenshot
