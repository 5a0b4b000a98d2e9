// The ⎕WI drawing engine at volume, on the platform QT_QPA_PLATFORM names
// (offscreen by default), against the same painting done plainly by Qt on
// the same data (best of 5 rounds, ms):
//  - a repaint of a 400 × 400 window that replays 10^4 recorded `line`
//    commands (the layer started again and replayed, then the window
//    painted), against 10^4 two-point polylines painted on a QImage;
//  - a 1000 × 1000 window repainted 100 times, replaying one recorded
//    `bitmap` command of a 1000 × 1000 image file (the file is deleted
//    after the first draw: the replays draw the image read once), against
//    100 drawImage calls of the same image;
//  - 10^4 `draw` requests, each one command handed from a second thread to
//    the GUI thread as a task's request is, against 10^4 bare hand-offs
//    (what bench/wi_draw_bench.sh measures from APL, without the
//    interpreter).
// Prints one line: "replay MS ref MS bitmap MS ref MS requests MS ref MS".
//   build/bench/zema-wi-draw-bench
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/wi_bench.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/synchronize.h"
#include "wi/classes.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_system.h"
#include "wi/qwi_visbase.h"
#include "wi/requests.h"

namespace {

using namespace zema::wi_bench;

Value line(int i) { return nested({text("line"), ints({i % 400, 0, 399 - i % 400, 399}, {2, 2})}); }

zema::QwiDraw* engine(BenchTask& task, const std::string& name) {
  auto* o = dynamic_cast<zema::QwiVisbase*>(zema::find_qwi_object(task.system, internal(name), ""));
  return o ? o->drawing() : nullptr;
}

// A shown window `name` of `side` × `side` client pixels.
QWidget* window(BenchTask& task, const std::string& name, int side) {
  const Value window_new = nested({text("Window"), text("scale"), ints({5}, {}), text("size"), ints({side, side}, {2})});
  if (set(task, name, "New", window_new)) return nullptr;
  auto* o = zema::find_qwi_object(task.system, internal(name), "");
  auto* form = qobject_cast<QWidget*>(o->control());
  form->show();
  (void)QTest::qWaitForWindowExposed(form);
  QApplication::processEvents();
  return form;
}

// One repaint: the layer redrawn from the record, the window painted.
double repaint(zema::QwiDraw* e, QWidget* form) {
  const auto t0 = Clock::now();
  e->Refresh();
  form->repaint();
  return ms_since(t0);
}

double plain_lines() {
  QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
  const auto t0 = Clock::now();
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
  for (int i = 0; i < 10000; ++i) {
    const QPointF pts[2] = {QPointF(0, i % 400), QPointF(399, 399 - i % 400)};
    p.drawPolyline(pts, 2);
  }
  p.end();
  return ms_since(t0);
}

double plain_bitmaps(const QImage& picture) {
  QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  const auto t0 = Clock::now();
  for (int i = 0; i < 100; ++i) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawImage(QPointF(0, 0), picture);
  }
  return ms_since(t0);
}

// n requests from a second thread, each waited for on the GUI thread.
template <typename F>
double from_task_thread(int n, F request) {
  QEventLoop loop;
  double ms = 0;
  std::thread worker([&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) request(i);
    ms = ms_since(t0);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zema::register_qwi_visual_classes();
  BenchTask task;

  // 10^4 recorded lines, then repaints.
  QWidget* form = window(task, "L", 400);
  if (!form) return 1;
  for (int i = 0; i < 10000; ++i)
    if (set(task, "L", "draw", line(i))) return 1;
  zema::QwiDraw* lines = engine(task, "L");
  const double replay = best_of_5([&] { return repaint(lines, form); });
  const double replay_ref = best_of_5(plain_lines);

  // One recorded bitmap of a 1000 × 1000 file, read once, repainted 100 times.
  QTemporaryDir dir;
  const QString file = dir.filePath("picture.png");
  QImage picture(1000, 1000, QImage::Format_RGB32);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1000; ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
  if (!picture.save(file)) return 1;
  QWidget* bform = window(task, "B", 1000);
  if (!bform) return 1;
  if (set(task, "B", "draw", nested({text("bitmap"), text(file.toStdString())}))) return 1;
  QFile::remove(file);
  zema::QwiDraw* bitmap = engine(task, "B");
  const double bitmaps = best_of_5([&] {
    double ms = 0;
    for (int i = 0; i < 100; ++i) ms += repaint(bitmap, bform);
    return ms;
  });
  const double bitmaps_ref = best_of_5([&] { return plain_bitmaps(picture); });
  // The replays drew the image read once, the file being gone.
  if (bitmap->layer().pixel(999, 999) != picture.pixel(999, 999)) return 1;

  // 10^4 draw requests from the task's thread.
  window(task, "R", 400);
  std::vector<Value> commands;
  for (int i = 0; i < 10000; ++i) commands.push_back(line(i));
  BenchTask* t = &task;
  const double requests = best_of_5([&] {
    set(task, "R", "draw", text("reset"));
    return from_task_thread(10000, [&](int i) { set(*t, "R", "draw", commands[std::size_t(i)]); });
  });
  const double requests_ref = best_of_5([] { return from_task_thread(10000, [](int) { zema::synchronize([] {}); }); });

  std::printf("replay %.1f ref %.1f bitmap %.1f ref %.1f requests %.1f ref %.1f\n", replay, replay_ref, bitmaps,
              bitmaps_ref, requests, requests_ref);
  return 0;
}
