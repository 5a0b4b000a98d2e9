// What the screenshot tests share: failed checks counted and reported on
// standard error, the refusal to run anywhere but on an X display, and
// showing a window and grabbing the screen once it is painted.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

// The share of pixels of `r` in `shot` for which `test` holds, in percent.
template <class Test>
int percent(const QImage& shot, const QRect& r, Test test) {
  int hits = 0, total = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      ++total;
      hits += test(shot.pixel(x, y));
    }
  return total ? hits * 100 / total : 0;
}

// The rectangle of `w` on the screen.
inline QRect on_screen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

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

// The whole screen `w` is on, once the repaints asked for have settled:
// the screen is taken every 100 ms until two takes in a row agree (a busy
// machine paints late, and the window manager paints its frames in its own
// time), for at most 15 s; also saved to the file `save_to` unless it is
// null.
inline QImage grab_screen(QWidget* w, const char* save_to) {
  QImage shot;
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    QTest::qWait(100);
    QImage next = w->screen()->grabWindow(0).toImage();
    const bool settled = next == shot;
    shot = std::move(next);
    if (settled || clock.elapsed() > 15000) break;
  }
  if (save_to) shot.save(QString::fromLocal8Bit(save_to));
  return shot;
}

// How far the screen at `area` (global coordinates) differs from `text`
// drawn alone in `font` in black on `background` at the area's left, its
// baseline `ascent` pixels down: the pixels where one has ink (grey below
// 128) and the other not. `*ink` is the ink of the glyph drawn alone. A
// glyph cut short, moved, or crowded by its neighbours differs by many
// pixels; the same glyph drawn in its place by none or a few.
inline int glyph_difference(const QImage& shot, const QRect& area, const QFont& font, const QString& text, int ascent,
                            int* ink, const QColor& background = Qt::white) {
  QImage alone(area.size(), QImage::Format_RGB32);
  alone.fill(background);
  {
    QPainter p(&alone);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(0, ascent, text);
  }
  int differ = 0, n = 0;
  for (int y = 0; y < area.height(); ++y)
    for (int x = 0; x < area.width(); ++x) {
      const bool a = qGray(alone.pixel(x, y)) < 128;
      const QPoint at = area.topLeft() + QPoint(x, y);
      const bool s = shot.rect().contains(at) && qGray(shot.pixel(at)) < 128;
      n += a;
      differ += a != s;
    }
  if (ink) *ink = n;
  return differ;
}

}  // namespace screenshot
