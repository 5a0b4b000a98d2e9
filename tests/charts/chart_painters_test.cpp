// The chart's series painters, markers and pies, checked by their pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

#include "tests/charts/chart_fixture.h"

namespace zema {
namespace chart_painters_test {
namespace {

using namespace chart_test;

const QRgb kWhite = qRgb(255, 255, 255);

// Returns the pixel with its alpha forced to full whenever any colour bit is set, so it compares
// equal to opaque colours; a pixel with no colour bits set is returned as it is.
QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF ? image.pixel(x, y) | 0xFF000000 : image.pixel(x, y); }

// Two bar series over three categories: category i is centred at x = i + 1, series a fills the
// left half of the group from about i + 0.8 and series b the right half up to about i + 1.2, and i
// + 1.5 falls in the gap before the next group.
TEST(ChartPainters, BarGroupsShareTheirCategory) {
  auto c = make_chart(chart_type::Bar);
  c->LegendPlace = chart_place::None;
  MChartSeries* a = add(*c, {4, 5, 6});
  MChartSeries* b = add(*c, {6, 5, 4});
  const QImage image = draw(*c, 400, 300);
  // Every bar top is at least 4, so y = 2 crosses each bar and the row shows the bar colour, not
  // the background.
  const int row = c->UserYtoPixels(2);  // below the lowest bar top
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(at(image, c->UserXtoPixels(i + 0.8), row), rgb(a->Colour));
    EXPECT_EQ(at(image, c->UserXtoPixels(i + 1.2), row), rgb(b->Colour));
    EXPECT_EQ(at(image, c->UserXtoPixels(i + 1.5), row), kWhite);
    // Series 0 ends at i + 1.0, where series 1 begins.
    EXPECT_EQ(at(image, c->UserXtoPixels(i + 1.0) - 2, row), rgb(a->Colour));
    EXPECT_EQ(at(image, c->UserXtoPixels(i + 1.0) + 1, row), rgb(b->Colour));
  }
}

// A stack at category 1 from values 3, −2 and 4: positives pile up (s0 from 0 to 3, s2 from 3 to
// 7) while the negative hangs below zero (s1 from 0 to −2); probes at 2.8 and 3.2 straddle the
// s0/s2 join.
TEST(ChartPainters, StacksPileUpAndHangDown) {
  auto c = make_chart(chart_type::StackedBar);
  c->LegendPlace = chart_place::None;
  MChartSeries* s0 = add(*c, {3});
  MChartSeries* s1 = add(*c, {-2});
  MChartSeries* s2 = add(*c, {4});
  const QImage image = draw(*c, 300, 400);
  const int x = c->UserXtoPixels(1);
  EXPECT_EQ(at(image, x, c->UserYtoPixels(1.5)), rgb(s0->Colour));
  EXPECT_EQ(at(image, x, c->UserYtoPixels(5)), rgb(s2->Colour));
  EXPECT_EQ(at(image, x, c->UserYtoPixels(-1)), rgb(s1->Colour));
  EXPECT_EQ(at(image, x, c->UserYtoPixels(2.8)), rgb(s0->Colour));
  EXPECT_EQ(at(image, x, c->UserYtoPixels(3.2)), rgb(s2->Colour));
  // x = 0.55 is 0.45 left of the category centre, past the bar's half width, so the background
  // shows there.
  EXPECT_EQ(at(image, c->UserXtoPixels(0.55), c->UserYtoPixels(1.5)), kWhite);  // beside the bar
}

TEST(ChartPainters, CandleBodies) {
  auto c = make_chart(chart_type::Candle);
  c->LegendPlace = chart_place::None;
  MChartSeries* s = add(*c, {12, 10, 11}, {1, 2, 3});
  c->XAxis.major = {0, 4};  // the y axis stands at 0, clear of the candles
  c->XAxis.intercept = 0;
  s->OpenValues = {10, 12, 11};
  s->HighValues = {13, 13, 13};
  s->LowValues = {9, 9, 9};
  const QImage image = draw(*c, 400, 400);
  const QRgb colour = rgb(s->Colour);
  // The candle body reaches SmallTickLength pixels either side of its centre, so px − t lands on
  // the outline; at least 3 keeps px + 1 inside the body.
  const int t = c->SmallTickLength;
  ASSERT_GE(t, 3);
  // Open 10, close 12: hollow between Y(12) and Y(10), outlined.
  int px = c->UserXtoPixels(1);
  EXPECT_EQ(at(image, px + 1, c->UserYtoPixels(11)), kWhite);
  EXPECT_EQ(at(image, px - t, c->UserYtoPixels(11)), colour);
  EXPECT_EQ(at(image, px + 1, c->UserYtoPixels(12)), colour);
  // Open 12, close 10: filled.
  px = c->UserXtoPixels(2);
  EXPECT_EQ(at(image, px + 1, c->UserYtoPixels(11)), colour);
  // Open = close: a flat line.
  px = c->UserXtoPixels(3);
  EXPECT_EQ(at(image, px + 1, c->UserYtoPixels(11)), colour);
  // Two rows above the flat line is background, so the line drawn when open equals close is
  // thinner than two pixels.
  EXPECT_EQ(at(image, px + 1, c->UserYtoPixels(11) - 2), kWhite);
}

// High and low have four values, open two and close three: each index draws its high-low line, but
// the left open tick shows only where an open value exists (i < 2) and the right close tick only
// where a close value exists (i < 3).
TEST(ChartPainters, HighLowReadsEachArrayWithinItsCount) {
  auto c = make_chart(chart_type::HiLo);
  c->LegendPlace = chart_place::None;
  MChartSeries* s = new MChartSeries;
  s->HighValues = {10, 11, 12, 13};
  s->LowValues = {5, 6, 7, 8};
  s->OpenValues = {7, 8};  // shorter
  s->YValues = {9, 9, 9};
  c->AddSeries(s);
  c->XAxis.major = {-1, 4};  // the y axis stands at −1, clear of the lines
  c->XAxis.intercept = -1;
  const QImage image = draw(*c, 400, 400);
  const QRgb colour = rgb(s->Colour);
  const int t = c->SmallTickLength;
  for (int i = 0; i < 4; ++i) {
    const int px = c->UserXtoPixels(i);
    SCOPED_TRACE(i);
    // Each high is at least low + 1, so that row lies on the vertical line.
    EXPECT_EQ(at(image, px, c->UserYtoPixels(s->LowValues[i] + 1)), colour);  // the high-low line
    // For i ≥ 2 there is no open value; 7.5 is just a row where a tick would be if one were drawn.
    const int open_row = c->UserYtoPixels(i < 2 ? s->OpenValues[i] : 7.5);
    EXPECT_EQ(at(image, px - t + 1, open_row) == colour, i < 2);
    EXPECT_EQ(at(image, px + t - 1, c->UserYtoPixels(9)) == colour, i < 3);
  }
}

// Colours are stored with red in the low byte, so 0x000080 is QColor(128, 0, 0); in monochrome
// mode no series colour appears and everything is drawn in ForeColour.
TEST(ChartPainters, MonochromeUsesForeColourAndAutomaticStyles) {
  auto c = make_chart();
  c->Monochrome = true;
  c->ForeColour = 0x000080;  // maroon
  MChartSeries* s0 = add(*c, {1, 3, 2}, {}, "a");
  MChartSeries* s1 = add(*c, {2, 1, 3}, {}, "b");
  const QImage image = draw(*c, 400, 300);
  EXPECT_TRUE(ink_box(image, rgb(s0->Colour)).isNull());
  EXPECT_TRUE(ink_box(image, rgb(s1->Colour)).isNull());
  EXPECT_FALSE(ink_box(image, rgb(0x000080)).isNull());
  // A scratch painter becomes the chart's canvas so the pen and brush that SetSeriesPen and
  // SetSeriesFill choose can be read back from it.
  QImage scratch(10, 10, QImage::Format_RGB32);
  QPainter p(&scratch);
  c->Canvas = &p;
  c->SetSeriesPen(s1);
  EXPECT_EQ(p.pen().style(), Qt::DotLine);  // automatic line type 2
  EXPECT_EQ(p.pen().color(), QColor(128, 0, 0));
  c->SetSeriesFill(s0);
  EXPECT_EQ(p.brush().style(), Qt::FDiagPattern);  // automatic pattern 4
  EXPECT_EQ(p.brush().color(), QColor(128, 0, 0));
  c->Monochrome = false;
  c->SetSeriesPen(s1);
  EXPECT_EQ(p.pen().style(), Qt::SolidLine);  // the line type was not chosen
  c->SetSeriesFill(s0);
  EXPECT_EQ(p.brush().style(), Qt::SolidPattern);
  // The painter is a local, so the chart is left with no pointer to it once the test returns.
  c->Canvas = nullptr;
}

TEST(ChartPainters, MarkersAndSinglePoints) {
  auto c = make_chart();
  // MarkerSize grows with the canvas height: 150 → 2, 300 → 3, 450 → 4, 700 → 5.
  for (auto [height, size] : {std::pair{150, 2}, std::pair{300, 3}, std::pair{450, 4}, std::pair{700, 5}}) {
    c->CanvasHeight = height;
    EXPECT_EQ(c->MarkerSize(), size) << height;
  }
  auto line = make_chart();
  // A single point on a line chart leaves no ink in the series colour; the same point on a scatter
  // chart is a marker centred on (0, 5).
  MChartSeries* l = add(*line, {5}, {}, nullptr);
  line->LegendPlace = chart_place::None;
  EXPECT_TRUE(ink_box(draw(*line, 300, 300), rgb(l->Colour)).isNull());
  auto scatter = make_chart(chart_type::Scatter);
  scatter->LegendPlace = chart_place::None;
  MChartSeries* s = add(*scatter, {5});
  const QRect ink = ink_box(draw(*scatter, 300, 300), rgb(s->Colour));
  ASSERT_FALSE(ink.isNull());
  // A marker spans at most twice its size plus two pixels.
  EXPECT_LE(ink.width(), 2 * scatter->MarkerSize() + 2);
  EXPECT_NEAR(ink.center().x(), scatter->UserXtoPixels(0), 1);
  EXPECT_NEAR(ink.center().y(), scatter->UserYtoPixels(5), 1);
}

// At height 450 the marker size is 4; each of types 1 to 14 drawn at (20, 20) must stay within x
// 14..26, y 13..26, and type 0 draws nothing.
TEST(ChartPainters, EveryMarkerShapeDraws) {
  auto c = make_chart();
  QImage image(40, 40, QImage::Format_RGB32);
  QPainter p(&image);
  c->Canvas = &p;
  c->CanvasHeight = 450;
  for (int type = 0; type <= 14; ++type) {
    image.fill(Qt::white);
    // The outline 0x0000FF is red and the fill 0x00FF00 is green; types 4 and 10 paint the fill at
    // their centre.
    c->DrawMarker(20, 20, type, 0x0000FF, 0x00FF00, true);
    const QRect ink = ink_box(image, qRgb(255, 0, 0));
    EXPECT_EQ(ink.isNull(), type == 0) << type;
    if (type) {
      EXPECT_TRUE(QRect(14, 13, 13, 14).contains(ink)) << type;
    }
    if (type == 4 || type == 10) {
      EXPECT_EQ(at(image, 20, 20), qRgb(0, 255, 0)) << type;  // filled
    }
  }
  c->Canvas = nullptr;
}

// The centre and radius of the single pie of `c` as last drawn.
struct Pie {
  int cx, cy;
  double radius;
};
// The plot area is the canvas less the plot offsets (one pixel less in height); the pie is centred
// in it with radius 0.45 of the shorter side, e.g. w 300, h 299 gives radius 134.55.
Pie single_pie(const MChart& c) {
  const double w = c.CanvasWidth - c.PlotLeft - c.PlotRight, h = c.CanvasHeight - c.PlotTop - c.PlotBottom - 1;
  return {c.PlotLeft + int(w) / 2, c.PlotTop + int(h) / 2, 0.45 * std::min(w, h)};
}
// Angles run clockwise from twelve o'clock, and y is subtracted because screen y grows downward:
// 90° at share 1 is (cx + radius, cy).
QPoint on_pie(const Pie& p, double degrees, double share) {
  const double r = p.radius * share, a = degrees * 3.14159265358979 / 180;
  return QPoint(int(p.cx + r * std::sin(a)), int(p.cy - r * std::cos(a)));
}

// Values 1, 1 and 2 of total 4 give slices 0–90°, 90–180° and 180–360°; each probe sits at 0.6 of
// the radius, well inside its slice.
TEST(ChartPie, SlicesClockwiseFromTwelve) {
  auto c = make_chart(chart_type::Pie);
  c->LegendPlace = chart_place::None;
  MChartSeries* s[3] = {add(*c, {1}), add(*c, {1}), add(*c, {2})};
  const QImage image = draw(*c, 400, 400);
  const Pie pie = single_pie(*c);
  for (auto [angle, k] : {std::pair{45.0, 0}, std::pair{135.0, 1}, std::pair{200.0, 2}, std::pair{300.0, 2}}) {
    const QPoint q = on_pie(pie, angle, 0.6);
    EXPECT_EQ(at(image, q.x(), q.y()), rgb(s[k]->Colour)) << angle;
  }
  // Percentages as labels.
  c->Style = 0x100;
  std::vector<QString> labels;
  for (const DrawnText& t : texts_drawn(*c, 400, 400)) labels.push_back(t.text);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<QString>{"25.0%", "25.0%", "50.0%"}));
}

// The negative value −3 is dropped, so 2 is the only value and fills the whole disc at all four
// compass points.
TEST(ChartPie, NegativesAreIgnoredAndOneValueIsAWholeDisc) {
  auto c = make_chart(chart_type::Pie);
  c->LegendPlace = chart_place::None;
  MChartSeries* neg = add(*c, {-3});
  MChartSeries* pos = add(*c, {2});
  const QImage image = draw(*c, 300, 300);
  const Pie pie = single_pie(*c);
  for (double angle : {0.0, 90.0, 180.0, 270.0}) {
    const QPoint q = on_pie(pie, angle, 0.8);
    EXPECT_EQ(at(image, q.x(), q.y()), rgb(pos->Colour)) << angle;
  }
  EXPECT_TRUE(ink_box(image, rgb(neg->Colour)).isNull());
}

TEST(ChartPie, GridOfPies) {
  struct Case {
    int count;
    std::vector<std::vector<int>> rows;  // the pie centres' columns per row, in cell widths × 2
  };
  // Each pie is a whole disc; its centre shows the series colour.
  for (int count : {7, 10, 5}) {
    auto c = make_chart(chart_type::Pie);
    c->LegendPlace = chart_place::None;
    // One series of `count` ones gives one pie per index, each a whole disc in the series colour.
    MChartSeries* s = add(*c, std::vector<double>(std::size_t(count), 1.0));
    const QImage image = draw(*c, 500, 500);
    const int area_w = 500 - c->PlotLeft - c->PlotRight, area_h = 500 - c->PlotTop - c->PlotBottom - 1;
    // Grid shapes: 5 pies take 3 × 2 cells, 7 take 3 × 3, 10 take 4 × 3.
    const int cols = count == 5 ? 3 : count == 7 ? 3 : 4, rows = count == 10 ? 3 : count == 7 ? 3 : 2;
    const int cell_w = area_w / cols, cell_h = area_h / rows;
    SCOPED_TRACE(count);
    // Full rows.
    for (int r = 0; r + 1 < rows; ++r)
      for (int k = 0; k < cols; ++k)
        EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2 + k * cell_w, c->PlotTop + cell_h / 2 + r * cell_h), rgb(s->Colour));
    const int last_y = c->PlotTop + cell_h / 2 + (rows - 1) * cell_h;
    // The pies in the last row, e.g. 10 − 2 × 4 = 2, or 7 − 2 × 3 = 1.
    const int left_over = count - (rows - 1) * cols;
    if (count == 5) {  // the last row keeps the cell width, from the left
      EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2, last_y), rgb(s->Colour));
      EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2 + cell_w, last_y), rgb(s->Colour));
      EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2 + 2 * cell_w, last_y), kWhite);
    } else {  // the last pies share the whole width
      // With 7 pies the single last pie spans the whole width, with 10 each of the two gets half;
      // the first ordinary cell centre then falls between pies and shows background.
      const int shared = area_w / left_over;
      for (int k = 0; k < left_over; ++k)
        EXPECT_EQ(at(image, c->PlotLeft + shared / 2 + k * shared, last_y), rgb(s->Colour)) << k;
      EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2, last_y), kWhite);
    }
  }
}

// Index 1 is zero in every series, so it gets no pie: the pie for index 2 moves into cell 1 and
// cell 2 stays empty, while cells are still a third of the width.
TEST(ChartPie, AnIndexOfZerosTakesNoCell) {
  auto c = make_chart(chart_type::Pie);
  c->LegendPlace = chart_place::None;
  MChartSeries* s = add(*c, {1, 0, 1});
  add(*c, {1, 0, 1});
  const QImage image = draw(*c, 600, 200);
  const int area_w = 600 - c->PlotLeft - c->PlotRight;
  const int cell_w = area_w / 3, cy = c->PlotTop + (200 - c->PlotTop - c->PlotBottom - 1) / 2;
  // The first pie is split between the two series, so only ink, not a particular colour, is
  // required here.
  EXPECT_NE(at(image, c->PlotLeft + cell_w / 2, cy - 5), kWhite);
  EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2 + cell_w, cy - 5), rgb(s->Colour));  // pie 2 in cell 1
  EXPECT_EQ(at(image, c->PlotLeft + cell_w / 2 + 2 * cell_w, cy - 5), kWhite);
}

// One big slice, twelve tiny ones and another big one crowd their labels, which must be spread so
// that labels on the same side of the centre stay at least a line apart and inside the plot's top
// and bottom.
TEST(ChartPie, SmallSlicesKeepTheirLabelsApart) {
  auto c = make_chart(chart_type::Pie);
  c->LegendPlace = chart_place::None;
  c->Style = 0x80 | 0x100;
  add(*c, {200}, {}, "Big");
  for (int i = 0; i < 12; ++i) add(*c, {1}, {}, ("s" + std::to_string(i)).c_str());
  add(*c, {150}, {}, "Other");
  const auto texts = texts_drawn(*c, 500, 400);
  ASSERT_GE(texts.size(), 10u);
  int lh;
  {
    QImage scratch(10, 10, QImage::Format_RGB32);
    QPainter p(&scratch);
    c->Canvas = &p;
    c->CanvasWidth = 500;
    c->CanvasHeight = 400;
    c->SetLegendFont();
    lh = p.fontMetrics().height();
    c->Canvas = nullptr;
  }
  // Labels are grouped by whether they start right of the pie centre, and each side is checked on
  // its own.
  std::map<bool, std::vector<double>> rows;  // by side: right of the centre or not
  const int cx = c->PlotLeft + (500 - c->PlotLeft - c->PlotRight) / 2;
  for (const DrawnText& t : texts) rows[t.at.x() > cx].push_back(t.at.y());
  for (auto& [side, ys] : rows) {
    std::sort(ys.begin(), ys.end());
    // Half a pixel of slack allows for label rows placed at fractional positions.
    for (std::size_t k = 1; k < ys.size(); ++k) EXPECT_GE(ys[k] - ys[k - 1], lh - 0.5) << side << " " << k;
    for (double y : ys) {
      EXPECT_GE(y, c->PlotTop);
      EXPECT_LE(y, 400 - c->PlotBottom);
    }
  }
}

}  // namespace
}  // namespace chart_painters_test
}  // namespace zema
