// ⎕CHART's window at volume: a quick-chart window of a 10 × 10^4 float
// matrix (ten series of 10^4 points with implicit x values) made by the
// task's GUI step, from the array in the workspace layout to the window
// shown and painted once, against the same ten polylines converted by a
// plain loop and painted on an image of the chart's size (best of 5
// rounds, ms; on Qt's offscreen platform unless another is chosen).
// Prints one line: "quickchart MS ref MS ratio R". The window must be
// shown in under 500 ms.
//   build/bench/zema-quick-chart-bench
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charts/chart.h"
#include "charts/quick_chart.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zema;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <typename F>
double best_of(int rounds, F f) {
  double best = f();
  for (int i = 1; i < rounds; ++i) best = std::min(best, f());
  return best;
}

constexpr int kRows = 10, kPoints = 10000;

double value(int s, int i) { return 100 * s + 50 * std::sin(i * 0.01 + s) + (i % 7); }

// The rows × points float matrix in the workspace layout.
std::vector<std::uint8_t> matrix() {
  const std::uint32_t size = 20 + 8 * std::uint32_t(kRows) * kPoints;
  std::vector<std::uint8_t> a(size + 8, 0);
  auto word = [&](std::size_t at, std::uint32_t w) { std::memcpy(a.data() + at, &w, 4); };
  word(4, size);
  a[8] = 9;
  const std::uint16_t rank4 = 8;
  std::memcpy(a.data() + 10, &rank4, 2);
  word(12, kRows);
  word(16, kPoints);
  for (int s = 0; s < kRows; ++s)
    for (int i = 0; i < kPoints; ++i) {
      const double v = value(s, i);
      std::memcpy(a.data() + 20 + 8 * (std::size_t(s) * kPoints + i), &v, 8);
    }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::vector<std::uint8_t> data = matrix();
  APLShell shell(nullptr);
  TAPLShellWindow session;
  shell.session_window = &session;
  QSize chart_size;
  const double chart_ms = best_of(5, [&] {
    const auto t0 = Clock::now();
    if (open_quick_chart(&shell, data.data(), nullptr, "M") != 0) {
      std::fprintf(stderr, "the chart was refused\n");
      std::exit(1);
    }
    auto* w = static_cast<TAPLChart*>(shell.GetFirstShellWindow(kind_quick_chart));
    // The first paint, forced (the platform may not have exposed the
    // window yet): the chart drawn whole into a pixmap of its size.
    if (w->chart()->grab().isNull()) std::exit(1);
    const double ms = ms_since(t0);
    chart_size = w->chart()->size();
    shell.DeleteWindowFromShell(w);
    delete w;
    return ms;
  });
  QImage image(chart_size, QImage::Format_RGB32);
  const double ref_ms = best_of(5, [&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    const int width = image.width(), height = image.height();
    for (int s = 0; s < kRows; ++s) {
      QPolygon poly(kPoints);
      for (int i = 0; i < kPoints; ++i)
        poly[i] = QPoint(int(40 + double(i) / (kPoints - 1) * (width - 80)),
                         int(height - 40 - value(s, i) / 1000 * (height - 80)));
      p.setPen(QColor::fromRgb(0x10 * s, 0, 0));
      p.drawPolyline(poly);
    }
    p.end();
    return ms_since(t0);
  });
  std::printf("quickchart %.1f ms ref %.1f ms ratio %.2f\n", chart_ms, ref_ms, chart_ms / ref_ms);
  return chart_ms < 500 ? 0 : 1;
}
