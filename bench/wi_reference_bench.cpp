// The plain Qt side of bench/wi_speed_bench.sh, on the platform QT_QPA_PLATFORM
// names: the same widget work as its APL lines, done directly on the GUI
// thread (best of 3 rounds, ms):
//  - N Buttons with their captions and places made in a shown 2000-pixel
//    wide window, then painted (N = 1000 and 2000);
//  - 10^4 caption writes on one Button of a shown window, then painted;
//  - 10^4 empty hand-offs from a second thread to the GUI thread, each
//    waited for: the least that 10^4 ⎕WI requests can cost.
// Prints one line: "buttons1000 MS buttons2000 MS captions MS handoffs MS".
//   build/bench/zema-wi-reference-bench
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/synchronize.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Shows `w` and lets the window system take it.
void show(QWidget& w) {
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  QApplication::processEvents();
}

double buttons(int n) {
  QWidget form;
  form.setGeometry(0, 0, 2000, 24 * ((n + 39) / 40));
  show(form);
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) {
    auto* b = new QPushButton(QString::number(i + 1), &form);
    b->setGeometry(50 * (i % 40), 24 * (i / 40), 48, 22);
    b->show();
  }
  QApplication::processEvents();
  form.repaint();
  return ms_since(t0);
}

double captions(int n) {
  QWidget form;
  form.setGeometry(0, 0, 300, 200);
  auto* b = new QPushButton(&form);
  b->setGeometry(10, 10, 100, 30);
  show(form);
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) b->setText(QString::number(i + 1));
  QApplication::processEvents();
  form.repaint();
  return ms_since(t0);
}

double handoffs(int n) {
  QEventLoop loop;
  double ms = 0;
  std::thread worker([&] {
    const auto t0 = Clock::now();
    int count = 0;
    for (int i = 0; i < n; ++i) zema::synchronize([&count] { ++count; });
    ms = ms_since(t0);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  return ms;
}

template <typename F>
double best_of_3(F f) {
  double best = f();
  for (int i = 0; i < 2; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double b1 = best_of_3([] { return buttons(1000); });
  const double b2 = best_of_3([] { return buttons(2000); });
  const double c = best_of_3([] { return captions(10000); });
  const double h = best_of_3([] { return handoffs(10000); });
  std::printf("buttons1000 %.1f buttons2000 %.1f captions %.1f handoffs %.1f\n", b1, b2, c, h);
  return 0;
}
