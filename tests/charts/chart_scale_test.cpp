// The chart's scale choice, series and conversions.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

#include "tests/charts/chart_fixture.h"

namespace zema {
namespace chart_scale_test {
namespace {

using namespace chart_test;

// Chooses the scale of `c` for a canvas of the given size.
void choose(MChart& c, int width, int height) {
  c.CanvasWidth = width;
  c.CanvasHeight = height;
  c.ChooseScale();
}

TEST(ChartCalibration, RoundStepsAndEnds) {
  struct Case {
    double lo, hi;
    bool log;
    int length;
    double range_lo, range_hi, major, minor, first_major, first_minor;
  };
  const Case cases[] = {
      {7, 23, false, 150, 5, 25, 5, 5, 5, 5},
      {1, 1000, true, 300, 1, 1000, 1, 5, 1, 1},        // decades, code 5
      {1, 1000, true, 500, 1, 1000, 1, 1, 1, 1},        // code 1 on a long axis
      {1, 1000, true, 150, 1, 1000, 1, 10, 1, 1},       // code 10 on a short axis
      {0, 3, false, 400, 0, 3, 0.5, 0.5, 0, 0},         // u = 30
      {0, 0, false, 400, -1, 1, 0.5, 0.5, -1, -1},      // equal ends at 0
      {-2, -2, false, 400, -4, 0, 1, 0.5, -4, -4},      // equal negative ends
      {3, 3, false, 400, 0, 3, 0.5, 0.5, 0, 0},         // equal positive ends
      {0, 1, false, 450, 0, 1, 0.1, 0.1, 0, 0},         // u = 10 on a long axis
  };
  for (const Case& k : cases) {
    const ChartAxisChoice c = ChooseCalibration(k.lo, k.hi, k.log, k.length);
    SCOPED_TRACE(testing::Message() << k.lo << ".." << k.hi << " log " << k.log << " length " << k.length);
    EXPECT_DOUBLE_EQ(c.lo, k.range_lo);
    EXPECT_DOUBLE_EQ(c.hi, k.range_hi);
    EXPECT_DOUBLE_EQ(c.cal.major, k.major);
    EXPECT_DOUBLE_EQ(c.cal.minor, k.minor);
    EXPECT_DOUBLE_EQ(c.cal.first_major, k.first_major);
    EXPECT_DOUBLE_EQ(c.cal.first_minor, k.first_minor);
  }
}

TEST(ChartCalibration, EndsThatAreNotFiniteGiveAPlainRange) {
  constexpr double big = std::numeric_limits<double>::max();
  for (auto [lo, hi] : {std::pair{-1e308, 1e308}, std::pair{big, -big}, std::pair{0.0, std::nan("")},
                        std::pair{-double(INFINITY), 0.0}}) {
    const ChartAxisChoice c = ChooseCalibration(lo, hi, false, 400);
    EXPECT_TRUE(std::isfinite(c.lo) && std::isfinite(c.hi) && c.hi > c.lo) << lo << " " << hi;
    EXPECT_GT(c.cal.major, 0);
  }
  const ChartAxisChoice l = ChooseCalibration(0, 100, true, 400);  // log of 0
  EXPECT_DOUBLE_EQ(l.lo, 1);
  EXPECT_DOUBLE_EQ(l.hi, 10);
}

TEST(ChartScale, RangesFromTheData) {
  struct Case {
    int type;
    std::vector<std::vector<double>> series;
    int height;
    double ymin, ymax, ystep;
  };
  const Case cases[] = {
      {chart_type::Line, {{3}}, 400, 0, 3, 0.5},
      {chart_type::Line, {{-2, -2}}, 400, -4, 0, 1},
      {chart_type::StackedBar, {{0, 0}, {0, 0}}, 400, -1, 1, 0.5},
      {chart_type::Line, {{1, 2, 10}}, 400, 0, 10, 1},
      {chart_type::Bar, {{3, 5}}, 400, 0, 5, 1},
  };
  for (const Case& k : cases) {
    auto c = make_chart(k.type);
    for (const auto& y : k.series) add(*c, y);
    choose(*c, 400, k.height);
    SCOPED_TRACE(testing::Message() << "type " << k.type << " first value " << k.series[0][0]);
    EXPECT_DOUBLE_EQ(c->YMin, k.ymin);
    EXPECT_DOUBLE_EQ(c->YMax, k.ymax);
    EXPECT_DOUBLE_EQ(c->YCal.major, k.ystep);
    EXPECT_TRUE(c->ShowYAxis);
  }
}

// The x range takes every enabled series, those without y values too: x
// values alone give their range, and a series of no values at all spans 0
// to 1 (without counting as x data on its own).
TEST(ChartScale, SeriesWithoutYValuesStillWidenTheXRange) {
  struct Case {
    std::vector<std::pair<std::vector<double>, std::vector<double>>> series;  // y, x
    double xmin, xmax;
  };
  const Case cases[] = {
      {{{{1, 2}, {}}, {{}, {10, 20}}}, 0, 20},   // 0 … 1 beside 10 … 20
      {{{{1, 2}, {3, 4}}, {{}, {}}}, 0, 4},      // 3 … 4 beside 0 … 1
      {{{{1, 2}, {3, 4}}}, 3, 4},                // alone, as it was
  };
  for (const Case& k : cases) {
    auto c = make_chart();
    for (const auto& [y, x] : k.series) add(*c, y, x);
    choose(*c, 400, 400);
    SCOPED_TRACE(testing::Message() << k.series.size() << " series, x to " << k.xmax);
    EXPECT_DOUBLE_EQ(c->XMin, k.xmin);
    EXPECT_DOUBLE_EQ(c->XMax, k.xmax);
  }
}

TEST(ChartScale, OnePointSpansMinusOneToOne) {
  auto c = make_chart();
  add(*c, {3});
  choose(*c, 400, 400);
  EXPECT_DOUBLE_EQ(c->XMin, -1);
  EXPECT_DOUBLE_EQ(c->XMax, 1);
  EXPECT_DOUBLE_EQ(c->YCal.minor, 0.5);
}

TEST(ChartScale, AHighLowIsLoweredByATenthToATick) {
  auto c = make_chart();
  add(*c, {5, 6, 7});
  choose(*c, 400, 400);
  // ylo 5 is lowered to 4.8; the axis starts at the first tick at or below.
  EXPECT_LE(c->YMin, 4.8);
  EXPECT_GT(c->YMin, 4.8 - c->YCal.major);
  EXPECT_DOUBLE_EQ(c->YMin, std::floor(4.8 / c->YCal.major) * c->YCal.major);
}

TEST(ChartScale, BarsWithoutXAreCategories) {
  auto c = make_chart(chart_type::Bar);
  add(*c, {3, 5});
  choose(*c, 400, 400);
  EXPECT_DOUBLE_EQ(c->XMin, 0.5);
  EXPECT_DOUBLE_EQ(c->XMax, 2.5);
  EXPECT_DOUBLE_EQ(c->XCal.major, 1);
  EXPECT_DOUBLE_EQ(c->XCal.first_major, 1);
  EXPECT_DOUBLE_EQ(c->XCal.minor, 0);
  EXPECT_DOUBLE_EQ(c->YMin, 0);
}

TEST(ChartScale, LogarithmicAxes) {
  auto c = make_chart();
  c->YLogScale = true;
  add(*c, {1, 10, 100, 1000});
  choose(*c, 400, 300);
  EXPECT_TRUE(c->YLogScale);
  EXPECT_DOUBLE_EQ(c->YMin, 1);
  EXPECT_DOUBLE_EQ(c->YMax, 1000);
  EXPECT_DOUBLE_EQ(c->YCal.major, 1);
  EXPECT_DOUBLE_EQ(c->YCal.minor, 5);
  EXPECT_DOUBLE_EQ(c->YCal.first_major, 1);

  auto z = make_chart();
  z->YLogScale = true;
  add(*z, {0, 10, 100});
  choose(*z, 400, 300);
  EXPECT_FALSE(z->YLogScale);  // a value 0 makes the axis linear
  EXPECT_DOUBLE_EQ(z->YMin, 0);
}

TEST(ChartScale, AlternateAxisAndUserTicks) {
  auto c = make_chart();
  add(*c, {1, 2, 3});
  c->Style = 0x40;  // the alternate axis repeats the primary one
  choose(*c, 400, 400);
  EXPECT_TRUE(c->ShowYAltAxis);
  EXPECT_DOUBLE_EQ(c->YAltMin, c->YMin);
  EXPECT_DOUBLE_EQ(c->YAltMax, c->YMax);
  EXPECT_DOUBLE_EQ(c->YAltCal.major, c->YCal.major);
  EXPECT_DOUBLE_EQ(c->YAltAxisAtX, c->XMax);

  // User ticks widen the data's extent; the x calibration is kept.
  c->Style = 0;
  c->XAxis.major = {-5, 0, 5};
  c->YAxis.minor = {-10, 20};
  c->XCal = ChartCalibration{7, 7, 7, 7};
  choose(*c, 400, 400);
  EXPECT_DOUBLE_EQ(c->XMin, -5);
  EXPECT_DOUBLE_EQ(c->XMax, 5);
  EXPECT_DOUBLE_EQ(c->XCal.major, 7);
  EXPECT_DOUBLE_EQ(c->YMin, -10);
  EXPECT_DOUBLE_EQ(c->YMax, 20);
  EXPECT_DOUBLE_EQ(c->YAxisAtX, 0);  // −5 < 0 < 5
  EXPECT_DOUBLE_EQ(c->XAxisAtY, 0);        // −10 < 0 < 20
  EXPECT_FALSE(c->ShowYAltAxis);
  c->YAxis.intercept = 2;  // where the x axis crosses the y axis
  choose(*c, 400, 400);
  EXPECT_DOUBLE_EQ(c->XAxisAtY, 2);
}

TEST(ChartScale, HorizontalBarsUseTheXFlagForTheirValueAxis) {
  auto c = make_chart(chart_type::HorizBar);
  c->XLogScale = true;
  c->YLogScale = true;
  add(*c, {10, 100, 1000});
  choose(*c, 400, 400);
  // Bars start at 0, so neither flag can apply; the value axis is the
  // horizontal one and the categories run up the vertical one.
  EXPECT_FALSE(c->XLogScale);
  EXPECT_FALSE(c->YLogScale);
  EXPECT_DOUBLE_EQ(c->XMin, 0);
  EXPECT_GE(c->XMax, 1000);
  EXPECT_DOUBLE_EQ(c->YMin, 0.5);
  EXPECT_DOUBLE_EQ(c->YMax, 3.5);
}

TEST(ChartScale, EmptyAndHugeDataAreNoData) {
  struct Case {
    std::vector<std::vector<double>> series;
  };
  const Case cases[] = {
      {{{}}},                                     // a present but empty array
      {{{-1e308, 1e308}}},                        // a width that is not finite
      {{{1e308}, {-1e308}}},                      // the same over two series
      {{{std::nan(""), INFINITY}}},               // nothing finite
  };
  for (int type : {chart_type::Line, chart_type::Bar, chart_type::StackedBar, chart_type::HorizStackedBar}) {
    for (const Case& k : cases) {
      auto c = make_chart(type);
      for (const auto& y : k.series) add(*c, y);
      if (type == chart_type::StackedBar || type == chart_type::HorizStackedBar) {
        // Stacks of ±1e308 overflow to infinities: no data either.
        c->SeriesList[0]->YValues = {1e308, 1e308};
        add(*c, {1e308, 1e308});
      }
      choose(*c, 400, 400);
      EXPECT_TRUE(std::isfinite(c->YMax - c->YMin) && c->YMax > c->YMin) << type;
      EXPECT_TRUE(std::isfinite(c->XMax - c->XMin) && c->XMax > c->XMin) << type;
      // Drawing ends: every tick walk is bounded.
      draw(*c, 200, 150);
    }
  }
}

TEST(ChartSeries, AddSeriesGivesAutomaticAttributes) {
  auto c = make_chart();
  MChartSeries* s[14];
  for (int i = 0; i < 14; ++i) {
    s[i] = new MChartSeries;
    s[i]->MarkerSet = s[i]->LineTypeSet = s[i]->FillPatternSet = true;
    c->AddSeries(s[i]);
  }
  EXPECT_EQ(s[0]->Colour, 0xFF0000);
  EXPECT_EQ(s[1]->Colour, 0x0000FF);
  EXPECT_EQ(s[12]->Colour, 0x008080);
  EXPECT_EQ(s[0]->Marker, marker_circle);
  EXPECT_EQ(s[0]->FillPattern, 4);
  EXPECT_EQ(s[13]->Marker, marker_arrow_right);
  EXPECT_EQ(s[13]->LineType, 3);
  EXPECT_EQ(s[13]->FillPattern, 3);
  EXPECT_GE(s[13]->Colour, 0);
  EXPECT_LE(s[13]->Colour, 0xFFFFFF);
  EXPECT_FALSE(s[13]->MarkerSet || s[13]->LineTypeSet || s[13]->FillPatternSet);
  EXPECT_EQ(s[13]->UseCount, 1);
  EXPECT_EQ(c->SeriesList.size(), 14u);
}

TEST(ChartSeries, ValuesFromArrays) {
  struct Case {
    std::uint8_t type;
    std::vector<std::uint32_t> shape;
    std::vector<double> items;
    int rc;
    std::vector<double> x, y;
  };
  const Case cases[] = {
      {9, {2, 5}, {1, 2, 3, 4, 5, 10, 20, 30, 40, 50}, 0, {1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}},
      {7, {5, 2}, {1, 10, 2, 20, 3, 30, 4, 40, 5, 50}, 0, {1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}},
      {7, {1, 2}, {7, 8}, 0, {}, {7, 8}},
      {7, {3, 1}, {7, 8, 9}, 0, {}, {7, 8, 9}},
      {9, {2, 2}, {1, 2, 3, 4}, 0, {1, 2}, {3, 4}},  // read by rows
      {5, {}, {1}, 0, {}, {1}},                      // a boolean scalar
      {7, {3}, {4, 5, 6}, 0, {}, {4, 5, 6}},
      {7, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 16, {}, {}},
      {11, {3}, {65, 66, 67}, 12, {}, {}},
      {7, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, 12, {}, {}},
  };
  for (const Case& k : cases) {
    MChartSeries s;
    s.YValues = {99};
    s.XValues = {98};
    const auto value = apl_array(k.type, k.shape, k.items);
    SCOPED_TRACE(testing::Message() << "type " << int(k.type) << " rank " << k.shape.size());
    EXPECT_EQ(s.SetXYDataFromArray(value.data()), k.rc);
    if (k.rc == 0) {
      EXPECT_EQ(s.XValues, k.x);
      EXPECT_EQ(s.YValues, k.y);
    } else {  // a failure keeps the values
      EXPECT_EQ(s.YValues, std::vector<double>{99});
      EXPECT_EQ(s.XValues, std::vector<double>{98});
    }
  }
}

TEST(ChartSeries, RangesPassOverWhatIsNotFinite) {
  MChartSeries s;
  double lo, hi;
  EXPECT_EQ(s.GetYRange(&lo, &hi), 28);
  EXPECT_EQ(s.GetXRange(&lo, &hi), 28);
  s.YValues = {2, std::nan(""), 5};
  s.LowValues = {-1, INFINITY};
  s.HighValues = {9};
  EXPECT_EQ(s.GetYRange(&lo, &hi), 0);
  EXPECT_DOUBLE_EQ(lo, -1);
  EXPECT_DOUBLE_EQ(hi, 9);
}

TEST(ChartConversions, PlotEdgesAndClamping) {
  auto c = make_chart();
  add(*c, {1, 4, 2, 8});
  draw(*c, 400, 300);
  EXPECT_EQ(c->UserXtoPixels(c->XMin), c->PlotLeft);
  EXPECT_EQ(c->UserXtoPixels(c->XMax), c->CanvasWidth - c->PlotRight);
  EXPECT_EQ(c->UserYtoPixels(c->YMin), c->CanvasHeight - c->PlotBottom);
  EXPECT_EQ(c->UserYtoPixels(c->YMax), c->PlotTop);
  // Back again within a pixel.
  const int px = c->UserXtoPixels(2.0);
  EXPECT_NEAR(c->PixelsXtoUser(px), 2.0, c->PixelsWidthtoUser(1));
  const int py = c->UserYtoPixels(5.0);
  EXPECT_NEAR(c->PixelsYtoUser(py), 5.0, c->PixelsHeighttoUser(1));
  // Far outside the axis the pixel is clamped, not undefined.
  EXPECT_GT(c->UserXtoPixels(1e300), 1000000);
  EXPECT_LT(c->UserYtoPixels(1e300), -1000000);
  EXPECT_EQ(c->UserXtoPixels(std::nan("")), c->PlotLeft);
  // A canvas smaller than its margins: the conversions answer the minimum.
  c->PlotLeft = c->PlotRight = 300;
  EXPECT_EQ(c->UserXtoPixels(5), c->PlotLeft);
  EXPECT_DOUBLE_EQ(c->PixelsXtoUser(123), c->XMin);
  EXPECT_EQ(c->UserWidthtoPixels(5), 0);
}

TEST(ChartConversions, ZeroOnALogarithmicAxisIsItsLowEdge) {
  auto c = make_chart();
  c->XLogScale = c->YLogScale = true;
  add(*c, {1, 10, 100}, {1, 10, 100});
  draw(*c, 400, 300);
  ASSERT_TRUE(c->XLogScale && c->YLogScale);
  EXPECT_EQ(c->UserXtoPixels(0), c->PlotLeft);
  EXPECT_EQ(c->UserYtoPixels(0), c->CanvasHeight - c->PlotBottom);
  EXPECT_NEAR(c->PixelsXtoUser(c->UserXtoPixels(10)), 10, 0.5);
}

}  // namespace
}  // namespace chart_scale_test
}  // namespace zema
