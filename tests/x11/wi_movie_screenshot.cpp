// A ⎕WI Movie made through the task's ⎕WI requests, its GIF file loaded and
// not played, shown on a real X display (run under a virtual one by the
// test script), photographed from the screen and checked by its pixels: the
// first frame (red left half, blue right half) is drawn centred in the
// control, and not the second (green). Writes the screenshot to the file
// named by its first argument for a person to look at.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <string>

#include "../wi/test_gif.h"
#include "../wi/wi_fixture.h"
#include "tests/x11/screenshot_checks.h"
#include "tests/x11/wi_form.h"
#include "wi/classes.h"

namespace x11_wi_movie_screenshot {

using screenshot::check;
using screenshot::make;
using screenshot::where;
using screenshot::widget;
using screenshot::failures;

using namespace zema;
using namespace zema::wi_test;

// The share of pixels of `r` in `shot` of colour `c` (each channel within
// 40), in percent.
int percent_of(const QImage& shot, const QRect& r, QRgb c) {
  int hits = 0, total = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      ++total;
      hits += std::abs(qRed(p) - qRed(c)) < 40 && std::abs(qGreen(p) - qGreen(c)) < 40 &&
              std::abs(qBlue(p) - qBlue(c)) < 40;
    }
  return total ? hits * 100 / total : 0;
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  QTemporaryDir dir;
  const QString path = dir.filePath("halves.gif");
  {
    QFile f(path);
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
    make(task, "", "Window", {text("scale"), int_scalar(5), text("where"), ints({2, 2, 200, 300}), text("caption"), text("Movie")});
    make(task, "m", "Movie", {text("where"), ints({20, 20, 100, 120}), text("file"), text(path.toStdString())});
    QwiObj* m = find_qwi_object(task.system, internal_name("Main"), internal_name("m"));
    QwiObj* main = find_qwi_object(task.system, internal_name("Main"), internal_name(""));
    QWidget* movie = m ? qobject_cast<QWidget*>(m->control()) : nullptr;
    QWidget* form = main ? qobject_cast<QWidget*>(main->control()) : nullptr;
    if (!movie || !form) {
      std::fprintf(stderr, "the objects are missing\n");
      return 1;
    }
    QImage shot;
    if (!screenshot::open_and_grab(task, form, argc, argv, &shot)) return 1;

    // The 40 × 30 frame centred in the 120 × 100 control.
    const QRect c(movie->mapToGlobal(QPoint(0, 0)), movie->size());
    const QPoint o = c.center() - QPoint(20, 15);
    check(percent_of(shot, QRect(o.x() + 2, o.y() + 2, 16, 26), kGifColours[0]) > 90, "the first frame's red half");
    check(percent_of(shot, QRect(o.x() + 22, o.y() + 2, 16, 26), kGifColours[2]) > 90, "the first frame's blue half");
    check(percent_of(shot, QRect(o.x(), o.y(), 40, 30), kGifColours[1]) == 0, "no green of the second frame");
    check(percent_of(shot, QRect(c.left() + 2, c.top() + 2, 20, 20), kGifColours[0]) == 0, "the control's corner is empty");
    rc = failures == 0 ? 0 : 1;
  }
  return rc;
}

}  // namespace x11_wi_movie_screenshot
