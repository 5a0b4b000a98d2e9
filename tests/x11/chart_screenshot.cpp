// Two chart controls side by side on a real X display (run under a virtual
// one by the test script): a line chart with a top legend, title,
// subtitle, note and both axes with their titles, and a pie chart with
// percentage labels and a legend. Photographed from the screen and checked
// by its pixels: each series' colour where its line runs or its slice
// lies, and the titles' ink. Writes the screenshot to the file named by its
// first argument for a person to look at.
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <string>

#include "charts/chart.h"
#include "tests/x11/screenshot_checks.h"

namespace x11_chart_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::on_screen;
using screenshot::percent;

using namespace zema;

// A pixel within 40 of the colour 0x00BBGGRR in each channel.
auto like(std::int32_t bgr) {
  return [bgr](QRgb p) {
    return std::abs(qRed(p) - (bgr & 0xFF)) < 40 && std::abs(qGreen(p) - ((bgr >> 8) & 0xFF)) < 40 &&
           std::abs(qBlue(p) - ((bgr >> 16) & 0xFF)) < 40;
  };
}

template <class Test>
bool near(const QImage& shot, QPoint at, int radius, Test test) {
  return percent(shot, QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1), test) > 0;
}

MChartSeries* series(MChart& c, std::vector<double> y, const char* name) {
  auto* s = new MChartSeries;
  s->YValues = std::move(y);
  s->Name = name;
  c.AddSeries(s);
  return s;
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  QWidget window;
  window.setWindowTitle(QStringLiteral("Charts"));
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* line = new MChart;
  line->Title = "Quarterly sales";
  line->Subtitle = "Three regions";
  line->NoteText = "Figures in thousands";
  line->XAxisLabel = "Month";
  line->YAxisLabel = "Sales";
  line->TitleColour = 0x000080;  // maroon
  line->Style = 0x1 | 0x8;
  line->GridColour = 0xD0D0D0;
  line->LineWidth = 2;
  MChartSeries* lines[3] = {series(*line, {12, 15, 14, 18, 22, 21, 25, 27, 26, 30, 33, 35}, "North"),
                            series(*line, {8, 9, 12, 11, 10, 14, 13, 16, 18, 17, 20, 19}, "South"),
                            series(*line, {3, 5, 4, 7, 9, 8, 11, 10, 12, 15, 14, 16}, "West")};
  lines[0]->MarkerSet = true;

  auto* pie = new MChart;
  pie->ChartType = chart_type::Pie;
  pie->Title = "Share";
  pie->TitleColour = 0x000080;
  pie->Style = 0x100;
  MChartSeries* slices[3] = {series(*pie, {50}, "North"), series(*pie, {30}, "South"), series(*pie, {20}, "West")};

  layout->addWidget(line, 3);
  layout->addWidget(pie, 2);
  window.resize(900, 420);
  if (!screenshot::show_and_settle(&window)) return 1;
  const QImage shot = screenshot::grab_screen(&window, argc > 1 ? argv[1] : nullptr);

  // The line chart as last drawn: its conversions give the screen places.
  const QPoint lo = on_screen(line).topLeft();
  for (int k = 0; k < 3; ++k) {
    int found = 0;
    for (std::size_t i = 0; i < lines[k]->YValues.size(); ++i) {
      const QPoint at = lo + QPoint(line->UserXtoPixels(double(i)), line->UserYtoPixels(lines[k]->YValues[i]));
      found += near(shot, at, 2, like(lines[k]->Colour));
    }
    check(found >= 10, "series " + std::to_string(k) + " drawn where its values lie (" + std::to_string(found) + " of 12)");
  }
  check(percent(shot, QRect(lo + QPoint(line->PlotLeft, 16), QSize(line->width() - line->PlotLeft - line->PlotRight, 22)),
                like(0x000080)) > 1,
        "the line chart's title ink");
  // Axis labels to the left of the plot and under it.
  auto dark = [](QRgb p) { return qGray(p) < 110; };
  check(percent(shot, QRect(lo + QPoint(16, line->PlotTop), QSize(line->PlotLeft - 20, 100)), dark) > 1,
        "the y tick labels' ink");
  check(percent(shot, QRect(lo + QPoint(line->PlotLeft, line->height() - line->PlotBottom + 2),
                            QSize(line->width() - line->PlotLeft - line->PlotRight, line->PlotBottom - 20)),
                dark) > 1,
        "the x tick labels' ink");

  // The pie: one disc centred in its plot area, slices clockwise from twelve.
  const QPoint po = on_screen(pie).topLeft();
  const double w = pie->width() - pie->PlotLeft - pie->PlotRight, h = pie->height() - pie->PlotTop - pie->PlotBottom - 1;
  const QPoint centre = po + QPoint(pie->PlotLeft + int(w) / 2, pie->PlotTop + int(h) / 2);
  double radius = 0.45 * std::min(w, h);
  auto angle_point = [&](double degrees) {
    const double a = degrees * 3.14159265358979 / 180;
    return centre + QPoint(int(0.5 * radius * std::sin(a)), int(-0.5 * radius * std::cos(a)));
  };
  check(near(shot, angle_point(90), 1, like(slices[0]->Colour)), "the first slice (0–180°)");
  check(near(shot, angle_point(235), 1, like(slices[1]->Colour)), "the second slice (180–288°)");
  check(near(shot, angle_point(324), 1, like(slices[2]->Colour)), "the third slice (288–360°)");
  check(percent(shot, QRect(po + QPoint(0, 16), QSize(pie->width(), 22)), like(0x000080)) > 1, "the pie's title ink");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_chart_screenshot
