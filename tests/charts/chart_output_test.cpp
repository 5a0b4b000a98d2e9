// Rendering a chart: background, painting, printing, images, files, the
// clipboard and the overlay; and random input drawn to the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <random>

#include "tests/charts/chart_fixture.h"
#include "windows/printing.h"

namespace zema {
namespace chart_output_test {
namespace {

using namespace chart_test;

// Fills a magenta square at (10, 10) and notes each surface it drew on.
class SquareOverlay : public ChartOverlay {
 public:
  void ReplayOverChart(QPainter& canvas, int width, int height) override {
    canvas.fillRect(QRect(10, 10, 8, 8), QColor(255, 0, 255));
    sizes.emplace_back(width, height);
  }
  std::vector<QSize> sizes;
};

const QRgb kMagenta = qRgb(255, 0, 255);

bool all_pixels(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) return false;
  return true;
}

TEST(ChartOutput, WithoutSeriesOnlyTheBackground) {
  auto c = make_chart();
  c->Title = "Title";
  c->BackColour = 0x00FFFF;  // yellow
  EXPECT_TRUE(all_pixels(draw(*c, 200, 150), qRgb(255, 255, 0)));
  c->BackColour = kChartTransparent;  // the image's pixels stay
  EXPECT_TRUE(all_pixels(draw(*c, 200, 150, qRgb(1, 2, 3)), qRgb(1, 2, 3)));
  add(*c, {1, 2});
  const QImage image = draw(*c, 200, 150, qRgb(1, 2, 3));
  EXPECT_EQ(image.pixel(199, 149) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
  EXPECT_FALSE(all_pixels(image, qRgb(1, 2, 3)));
}

// A canvas smaller than its margins still gets its title, and its legend
// where the width between the margins holds it; nothing of the plot.
TEST(ChartOutput, ACanvasSmallerThanItsMarginsGetsItsTitleAndLegend) {
  struct Case {
    int width, height, left, right, top, bottom;
    bool legend;
  };
  const Case cases[] = {{20, 20, 16, 16, 16, 16, false},  {32, 300, 16, 16, 16, 16, false},
                        {300, 32, 16, 16, 16, 16, true},  {400, 300, 250, 250, 0, 0, false},
                        {400, 300, 200, 200, 0, 0, false}, {400, 300, 0, 0, 150, 150, true},
                        {400, 300, 0, 0, 200, 200, true}};
  for (int type = chart_type::Line; type <= chart_type::Mixed; ++type) {
    for (const Case& k : cases) {
      auto c = make_chart(type);
      add(*c, {1, 2, 3}, {}, "name");
      c->Title = "Title";
      c->MarginLeft = k.left;
      c->MarginRight = k.right;
      c->MarginTop = k.top;
      c->MarginBottom = k.bottom;
      bool title = false, legend = false, other = false;
      for (const DrawnText& t : texts_drawn(*c, k.width, k.height)) {
        title = title || t.text == "Title";
        legend = legend || t.text == "name";
        other = other || (t.text != "Title" && t.text != "name");
      }
      const std::string where = std::to_string(type) + ": " + std::to_string(k.width) + "x" + std::to_string(k.height) +
                                " margins " + std::to_string(k.left) + " " + std::to_string(k.top);
      EXPECT_TRUE(title) << where;
      EXPECT_EQ(legend, k.legend) << where;
      EXPECT_FALSE(other) << where;  // no tick labels
    }
  }
}

// Every chart type with titles, note, axis titles and a legend on canvases
// from nothing up to past their margins, and on margins out of all
// proportion to the canvas: each drawing ends and nothing is undefined (the
// sanitizer build checks).
TEST(ChartOutput, CanvasesUpToTheirMarginsDrawToTheEnd) {
  const int sizes[] = {0, 1, 15, 16, 17, 32, 33, 40};
  const int margins[] = {16, 0, -20, 200, 1 << 24, -(1 << 24), 2147483647, -2147483647 - 1};
  const std::uint8_t places[] = {chart_place::Top, chart_place::Left, chart_place::Right, chart_place::Bottom};
  for (int type = chart_type::Line; type <= chart_type::Mixed; ++type) {
    for (std::uint8_t place : {places[type % 4], places[(type + 1) % 4]}) {
      auto c = make_chart(type);
      add(*c, {1, -2, 3}, {}, "name");
      add(*c, {2, 5, 1}, {}, "alt")->UseAltScale = true;
      c->Title = "Title";
      c->Subtitle = "Sub";
      c->NoteText = "Note";
      c->XAxisLabel = "X";
      c->YAxisLabel = "Y";
      c->YAltAxisLabel = "A";
      c->Style = 0x1F;
      c->LegendPlace = place;
      c->TitlePlace = place == chart_place::Left ? chart_place::BottomRight : chart_place::Top;
      for (int w : sizes)
        for (int h : sizes) {
          texts_drawn(*c, w, h);
          if (w > 0 && h > 0) draw(*c, w, h);
        }
      for (int m : margins) {
        c->MarginLeft = c->MarginTop = m;
        c->MarginRight = c->MarginBottom = m == 16 ? 16 : m / -2;
        texts_drawn(*c, 40, 40);
        draw(*c, 40, 40);
      }
    }
  }
}

TEST(ChartOutput, PaintCopyAndOverlay) {
  auto c = make_chart();
  c->resize(300, 200);
  c->BackColour = 0x0000FF;  // red
  add(*c, {1, 3, 2});
  SquareOverlay overlay;
  c->Drawing = &overlay;

  QImage shown = c->grab().toImage();
  EXPECT_EQ(shown.pixel(0, 199) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(shown.pixel(12, 12) & 0xFFFFFF, kMagenta & 0xFFFFFF);

  c->NoRedraw = true;  // painting stops; copies still draw
  shown = c->grab().toImage();
  EXPECT_FALSE(has_colour(shown, shown.rect(), qRgb(255, 0, 0)));
  EXPECT_FALSE(has_colour(shown, shown.rect(), kMagenta));
  std::unique_ptr<QImage> bitmap(c->GetChartAsBitmap());
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->size(), QSize(300, 200));
  EXPECT_EQ(bitmap->pixel(0, 199) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(bitmap->pixel(12, 12) & 0xFFFFFF, kMagenta & 0xFFFFFF);

  c->Copy();
  const QImage copied = QApplication::clipboard()->image();
  EXPECT_EQ(copied.size(), QSize(300, 200));
  EXPECT_EQ(copied.pixel(12, 12) & 0xFFFFFF, kMagenta & 0xFFFFFF);
  c->Drawing = nullptr;
}

TEST(ChartOutput, SaveToFile) {
  QTemporaryDir dir;
  auto c = make_chart();
  c->resize(240, 160);
  add(*c, {1, 3, 2});
  const std::string bmp = dir.filePath("chart.bmp").toStdString(), pic = dir.filePath("chart.pic").toStdString();
  ASSERT_EQ(c->SaveToFile(bmp, 0), 0);
  QFile f(QString::fromStdString(bmp));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.read(2), QByteArray("BM"));
  QImage read(QString::fromStdString(bmp));
  EXPECT_EQ(read.size(), QSize(240, 160));
  ASSERT_EQ(c->SaveToFile(pic, 1), 0);
  QPicture picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(pic)));
  EXPECT_EQ(picture.boundingRect().size(), QSize(240, 160));
  EXPECT_EQ(c->SaveToFile(dir.filePath("no/such/folder/x.bmp").toStdString(), 2), 68);
}

TEST(ChartOutput, PageFit) {
  const ChartPageFit f = fit_chart_on_page(400, 300, 4800, 6600, 600, 600, 1000, 1000, 1000, 1000, 0, 0);
  EXPECT_EQ(f.left, 600);
  EXPECT_EQ(f.plot_width, 3600);
  EXPECT_EQ(f.plot_height, 2700);
  EXPECT_EQ(f.canvas_width, 4800);
  EXPECT_EQ(f.canvas_height, 3900);
  // A tall control is fitted by its height; the unprintable offsets come off
  // the left and top margins.
  const ChartPageFit t = fit_chart_on_page(100, 400, 4800, 6600, 600, 600, 1000, 1000, 1000, 1000, 50, 70);
  EXPECT_EQ(t.left, 550);
  EXPECT_EQ(t.top, 530);
  EXPECT_EQ(t.plot_height, 6600 - 530 - 600);
  EXPECT_EQ(t.plot_width, t.plot_height / 4);
  EXPECT_EQ(print_margin_thousandths(2540), 1000);
}

TEST(ChartOutput, PrintToAFileAndTheLock) {
  QTemporaryDir dir;
  const std::string pdf = dir.filePath("chart.pdf").toStdString();
  set_print_output_file(pdf);
  auto c = make_chart();
  c->resize(400, 300);
  c->Title = "Printed chart";
  add(*c, {1, 3, 2});
  SquareOverlay overlay;
  c->Drawing = &overlay;
  const int margins[4] = {c->MarginLeft, c->MarginRight, c->MarginTop, c->MarginBottom};
  c->NoRedraw = true;  // stops painting, not printing
  ASSERT_EQ(c->Print(), 0);
  ASSERT_EQ(overlay.sizes.size(), 1u);  // the overlay is replayed on the page
  // The chart's canvas: the control's shape fitted into the page at 600
  // dpi within the default 1-inch margins.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(the_printer().pageLayout());
  const QRect paint = printer.pageLayout().paintRectPixels(600), full = printer.pageLayout().fullRectPixels(600);
  const ChartPageFit fit = fit_chart_on_page(400, 300, paint.width(), paint.height(), 600, 600, 1000, 1000, 1000, 1000,
                                             paint.left() - full.left(), paint.top() - full.top());
  EXPECT_EQ(overlay.sizes[0], QSize(fit.canvas_width, fit.canvas_height));
  EXPECT_NEAR(double(fit.plot_width) / fit.plot_height, 4.0 / 3.0, 0.001);
  EXPECT_GT(fit.canvas_width, 4000);
  EXPECT_EQ(c->MarginLeft, margins[0]);  // the margins are given back
  EXPECT_EQ(c->MarginBottom, margins[3]);
  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.read(4), QByteArray("%PDF"));

  ASSERT_TRUE(lock_printer());
  EXPECT_EQ(c->Print(), 84);
  unlock_printer();
  set_print_output_file("");
  c->Drawing = nullptr;
}

// Random series on random canvases: empty arrays, huge and non-finite
// values, single points, arrays of unequal lengths, log axes with zeros.
// Every drawing ends and nothing is undefined (the sanitizer build checks).
TEST(ChartOutput, RandomInputDrawsToTheEnd) {
  std::mt19937 rng(57);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const double specials[] = {0, -0.0, 1e308, -1e308, 1e-308, std::numeric_limits<double>::quiet_NaN(), INFINITY,
                             -INFINITY, 1, -1, 5e-324, 1e300};
  auto values = [&]() {
    std::vector<double> v(std::size_t(pick(4) == 0 ? 0 : pick(3) == 0 ? 1 : pick(60)));
    for (double& d : v) d = pick(4) == 0 ? specials[pick(12)] : (double(pick(2001)) - 1000) / double(1 + pick(50));
    return v;
  };
  for (int round = 0; round < 120; ++round) {
    auto c = make_chart(pick(12));
    c->XLogScale = pick(3) == 0;
    c->YLogScale = pick(3) == 0;
    c->YAltLogScale = pick(3) == 0;
    c->Style = std::uint32_t(rng());
    c->Monochrome = pick(4) == 0;
    c->BarWidth = pick(5) == 0 ? int(rng()) : pick(200);
    c->LegendPlace = std::uint8_t(pick(9));
    if (pick(8) == 0) c->LineWidth = int(rng());  // widths are set without a range check
    if (pick(8) == 0) c->AxisWidth = int(rng());
    if (pick(8) == 0) c->GridWidth = int(rng());
    if (pick(8) == 0) c->TitleSize = pick(2) ? 1e9 : -3;
    c->TitlePlace = std::uint8_t(pick(9));
    c->Title = pick(2) ? "T" : "";
    c->XAxisLabel = pick(2) ? "X" : "";
    c->YAltAxisLabel = pick(2) ? "A" : "";
    if (pick(4) == 0) c->XAxis.major = values();
    if (pick(4) == 0) c->YAxis.minor = values();
    if (pick(4) == 0) c->XAxis.intercept = specials[pick(12)];
    if (pick(4) == 0) c->YAxis.intercept = specials[pick(12)];
    for (int k = 0; k < 1 + pick(4); ++k) {
      auto* s = new MChartSeries;
      s->YValues = values();
      if (pick(2)) s->XValues = values();
      if (pick(2)) s->OpenValues = values();
      if (pick(2)) s->HighValues = values();
      if (pick(2)) s->LowValues = values();
      s->SeriesType = std::uint8_t(pick(8));
      s->UseAltScale = pick(3) == 0;
      s->Name = pick(2) ? "series" : "";
      c->AddSeries(s);
      s->Marker = std::uint8_t(pick(16));
      s->MarkerSet = pick(2);
      s->LineWidth = pick(4) == 0 ? pick(30) : -1;
    }
    // Sizes from 1 × 1 up, two of them as large as 4000 × 4000.
    const int w = round % 60 == 59 ? 4000 : 1 + pick(pick(2) ? 40 : 700);
    const int h = round % 60 == 59 ? 4000 : 1 + pick(pick(2) ? 40 : 700);
    draw(*c, w, h);
    SCOPED_TRACE(round);
    EXPECT_TRUE(std::isfinite(c->XMax - c->XMin) && std::isfinite(c->YMax - c->YMin));
  }
}

}  // namespace
}  // namespace chart_output_test
}  // namespace zema
