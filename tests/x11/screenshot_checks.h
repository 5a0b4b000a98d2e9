// What the screenshot tests share: failed checks counted and reported on
// standard error, the refusal to run anywhere but on an X display, and
// showing a window and grabbing the screen once it is painted.
#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <string>

namespace screenshot {

inline int failures = 0;

// Reports `what` when `ok` is false and counts it.
inline void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
  }
}

// True on Qt's X11 platform; otherwise says what is needed, false.
inline bool on_x_display() {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) return true;
  std::fprintf(stderr, "needs an X display (QT_QPA_PLATFORM=xcb), not %s\n", qPrintable(QGuiApplication::platformName()));
  return false;
}

// Shows `w` and waits until it is exposed and settled; false, said on
// standard error, when it never appears.
inline bool show_and_settle(QWidget* w) {
  w->show();
  if (!QTest::qWaitForWindowExposed(w)) {
    std::fprintf(stderr, "the window was never shown\n");
    return false;
  }
  QTest::qWait(300);
  QCoreApplication::processEvents();
  return true;
}

// After a short wait for the repaints asked for, the whole screen `w` is
// on, also saved to the file `save_to` unless it is null.
inline QImage grab_screen(QWidget* w, const char* save_to) {
  QTest::qWait(100);
  const QImage shot = w->screen()->grabWindow(0).toImage();
  if (save_to) shot.save(QString::fromLocal8Bit(save_to));
  return shot;
}

}  // namespace screenshot
