// The chart engine at volume, against the same painting done plainly by Qt
// (best of 5 rounds, ms):
//  - 10 line series of 10^4 points each drawn on an 800 × 600 image, scale
//    and layout included, against the same points converted by a plain loop
//    and painted as 10 polylines on the same image;
//  - a pie chart of 50 series over 20 indices with name, value and
//    percentage labels on an 800 × 600 image, against 20 × 50 plain
//    drawPie calls;
//  - a 400 × 300 chart of the 10 line series printed as one page at 600 dpi
//    into a PDF file, against the same polylines painted plainly on a PDF
//    page at 600 dpi.
// Prints one line: "line MS ref MS pie MS ref MS page MS ref MS".
//   build/bench/zema-chart-bench [PIE.png [PAGE.pdf]]
// (the pie image and the printed page kept for a person to look at)
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "charts/chart.h"
#include "windows/printing.h"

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

constexpr int kSeries = 10, kPoints = 10000;

double value(int s, int i) { return 100 * s + 50 * std::sin(i * 0.01 + s) + (i % 7); }

void fill_lines(MChart& c) {
  for (int s = 0; s < kSeries; ++s) {
    auto* series = new MChartSeries;
    series->YValues.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) series->YValues[std::size_t(i)] = value(s, i);
    series->Name = "Series " + std::to_string(s);
    c.AddSeries(series);
  }
  c.Title = "Ten series";
  c.XAxisLabel = "Index";
  c.YAxisLabel = "Value";
}

// The polylines of the line chart painted plainly on `p` over w × h.
void plain_lines(QPainter& p, int w, int h) {
  const double ylo = 0, yhi = 1000;
  for (int s = 0; s < kSeries; ++s) {
    QPolygon poly(kPoints);
    for (int i = 0; i < kPoints; ++i)
      poly[i] = QPoint(int(40 + double(i) / (kPoints - 1) * (w - 80)), int(h - 40 - (value(s, i) - ylo) / (yhi - ylo) * (h - 80)));
    p.setPen(QColor::fromRgb(0x10 * s, 0, 0));
    p.drawPolyline(poly);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QImage image(800, 600, QImage::Format_RGB32);

  MChart lines;
  fill_lines(lines);
  const double line_ms = best_of(5, [&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    lines.DrawBackground(&p, 0, 0, 800, 600);
    lines.DrawChart(&p, 600, 800, 16, 16, 16, 16);
    p.end();
    return ms_since(t0);
  });
  const double line_ref = best_of(5, [&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    plain_lines(p, 800, 600);
    p.end();
    return ms_since(t0);
  });

  MChart pie;
  pie.ChartType = chart_type::Pie;
  pie.Style = 0x80 | 0x100 | 0x200;
  for (int s = 0; s < 50; ++s) {
    auto* series = new MChartSeries;
    for (int i = 0; i < 20; ++i) series->YValues.push_back(1 + (s * 7 + i * 3) % 11);
    series->Name = "S" + std::to_string(s);
    pie.AddSeries(series);
  }
  pie.LegendPlace = chart_place::None;
  const double pie_ms = best_of(5, [&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    pie.DrawBackground(&p, 0, 0, 800, 600);
    pie.DrawChart(&p, 600, 800, 16, 16, 16, 16);
    p.end();
    return ms_since(t0);
  });
  if (argc > 1) image.save(QString::fromLocal8Bit(argv[1]));
  const double pie_ref = best_of(5, [&] {
    const auto t0 = Clock::now();
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    for (int i = 0; i < 20; ++i)
      for (int s = 0; s < 50; ++s) {
        p.setBrush(QColor::fromRgb(5 * s, 0, 0));
        p.drawPie(QRect(10 + (i % 5) * 150, 10 + (i / 5) * 140, 100, 100), s * 16 * 7, 16 * 7);
      }
    p.end();
    return ms_since(t0);
  });

  QTemporaryDir dir;
  const std::string pdf = argc > 2 ? std::string(argv[2]) : dir.filePath("chart.pdf").toStdString();
  set_print_output_file(pdf);
  lines.resize(400, 300);
  const double page_ms = best_of(3, [&] {
    const auto t0 = Clock::now();
    if (lines.Print() != 0) std::fprintf(stderr, "printing failed\n");
    return ms_since(t0);
  });
  const double page_ref = best_of(3, [&] {
    const auto t0 = Clock::now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setResolution(600);
    QPainter p(&printer);
    plain_lines(p, 4800, 3900);
    p.end();
    return ms_since(t0);
  });
  if (argc > 2) lines.Print();
  set_print_output_file("");
  std::printf("line %.1f ref %.1f pie %.1f ref %.1f page %.1f ref %.1f\n", line_ms, line_ref, pie_ms, pie_ref, page_ms,
              page_ref);
  return 0;
}
