// The ⎕WI Chart at volume, through the task's requests on the GUI thread
// (best of 5 rounds, ms):
//  - a repaint of an 800 × 600 Chart holding 10 Series of 10^4 points (the
//    `paint` method: the control painted at once), against the engine's own
//    figure: an MChart filled with the same series drawn on an 800 × 600
//    image;
//  - `values` of 10^5 points set on a Series through the request, against a
//    plain loop copying the same floats into a vector.
// Prints one line: "repaint MS engine MS values MS copy MS".
//   build/bench/zema-wi-chart-bench
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/wi_bench.h"
#include "charts/chart.h"
#include "wi/classes.h"

namespace zema {
namespace wi_chart_bench {
namespace {

using namespace zema::wi_bench;

constexpr int kSeries = 10, kPoints = 10000, kValues = 100000;

double value(int s, int i) { return 100 * s + 50 * std::sin(i * 0.01 + s) + (i % 7); }

std::vector<double> series_values(int s) {
  std::vector<double> v(kPoints);
  for (int i = 0; i < kPoints; ++i) v[std::size_t(i)] = value(s, i);
  return v;
}

int run() {
  BenchTask task;
  register_qwi_visual_classes();
  if (set(task, "W", "New",
          nested({text("Window"), text("scale"), int_scalar(5), text("where"), ints({0, 0, 640, 840})})) ||
      set(task, "W", "c", "New",
          nested({text("Chart"), text("scale"), int_scalar(5), text("where"), ints({0, 0, 600, 800})})))
    return 1;
  for (int s = 0; s < kSeries; ++s) {
    const std::string path = "c.s" + std::to_string(s);
    if (set(task, "W", path, "New", text("Series")) ||
        set(task, "W", path, "values", floats(series_values(s), {std::uint32_t(kPoints)})))
      return 1;
  }
  if (get(task, "W", "show")) return 1;
  QTest::qWait(200);
  const Names paint = names("W", "c", "paint");
  std::vector<std::uint8_t> area(4096);
  const double repaint = best_of_5([&] {
    const auto t0 = Clock::now();
    get(task, paint, false, area);
    return ms_since(t0);
  });

  MChart engine;
  for (int s = 0; s < kSeries; ++s) {
    auto* series = new MChartSeries;
    series->YValues = series_values(s);
    engine.AddSeries(series);
  }
  QImage image(800, 600, QImage::Format_RGB32);
  const double own = best_of_5([&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    engine.DrawBackground(&p, 0, 0, 800, 600);
    engine.DrawChart(&p, 600, 800, 16, 16, 16, 16);
    p.end();
    return ms_since(t0);
  });

  std::vector<double> big(kValues);
  for (int i = 0; i < kValues; ++i) big[std::size_t(i)] = 0.5 + i;
  const Value v = floats(big, {std::uint32_t(kValues)});
  const Names values = names("W", "c.s0", "values");
  const double set_ms = best_of_5([&] {
    const auto t0 = Clock::now();
    set(task, values, v);
    return ms_since(t0);
  });
  std::vector<double> copy;
  const double copy_ms = best_of_5([&] {
    const auto t0 = Clock::now();
    copy.assign(kValues, 0);
    const auto* items = reinterpret_cast<const double*>(v.data() + 16);
    for (int i = 0; i < kValues; ++i) copy[std::size_t(i)] = items[i];
    return ms_since(t0);
  });
  std::printf("repaint %.2f engine %.2f values %.3f copy %.3f\n", repaint, own, set_ms, copy_ms);
  return 0;
}

}  // namespace
}  // namespace wi_chart_bench
}  // namespace zema

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return zema::wi_chart_bench::run();
}
