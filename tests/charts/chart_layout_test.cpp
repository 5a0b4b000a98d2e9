// The chart's layout, legend, titles, axes, grid and frame.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "charts/chart_ticks.h"
#include "components/rich_edit.h"
#include "tests/charts/chart_fixture.h"

namespace zema {
namespace chart_layout_test {
namespace {

using namespace chart_test;

// A painter on a scratch image of the given size set as the chart's
// canvas, for measuring with the chart's fonts.
struct Measure {
  QImage image;
  QPainter painter;
  MChart& chart;
  Measure(MChart& c, int width, int height) : image(width, height, QImage::Format_RGB32), chart(c) {
    painter.begin(&image);
    c.Canvas = &painter;
    c.CanvasWidth = width;
    c.CanvasHeight = height;
  }
  ~Measure() { chart.Canvas = nullptr; }
  int height() { return painter.fontMetrics().height(); }
  int width(const QString& t) { return painter.fontMetrics().horizontalAdvance(t); }
};

TEST(ChartLayout, TitleFontFollowsTheCanvas) {
  auto c = make_chart();
  {
    Measure m(*c, 400, 300);
    c->SetTitleFont();
    EXPECT_EQ(m.painter.font().pixelSize(), 14);  // trunc(268 / 18)
    EXPECT_TRUE(m.painter.font().bold());
    EXPECT_EQ(m.painter.font().family(), QStringLiteral("DejaVu Sans"));
  }
  {
    Measure m(*c, 150, 150);
    c->SetTitleFont();
    EXPECT_EQ(m.painter.font().pixelSize(), 12);  // raised to 12
    c->SetNoteFont();
    EXPECT_EQ(m.painter.font().pixelSize(), 10);
    EXPECT_TRUE(m.painter.font().italic());
  }
  EXPECT_EQ(chart_font_family(QStringLiteral("Arial")), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(chart_font_family(QStringLiteral("ZEMA Upright")), MRichEdit::AplFontFamily());
  EXPECT_EQ(chart_font_family(QStringLiteral("Courier")), QStringLiteral("Courier"));
}

TEST(ChartLayout, SideBandsThatNearlyAgreeAreEqual) {
  for (const char* alt_label : {"WWWW", "W"}) {
    auto c = make_chart();
    c->LegendPlace = chart_place::None;
    add(*c, {1, 2, 3});
    add(*c, {1, 2, 3})->UseAltScale = true;
    c->YAxis.major = {0, 3};
    c->YAxis.labels = {"WWWWWW", "W"};
    c->YAltAxis.major = {0, 3};
    c->YAltAxis.labels = {alt_label, "W"};
    int left, right, tick;
    {
      Measure m(*c, 400, 300);
      c->SetAxisFont();
      tick = m.height() / 2;
      left = tick + m.width("WWWWWW") + 2;
      right = tick + m.width(alt_label) + 2;
    }
    draw(*c, 400, 300);
    const int got_left = c->PlotLeft - c->MarginLeft, got_right = c->PlotRight - c->MarginRight;
    if (left - right < 400 / 15) {
      EXPECT_EQ(got_left, left) << alt_label;
      EXPECT_EQ(got_right, left) << alt_label;
    } else {
      EXPECT_EQ(got_left, left) << alt_label;
      EXPECT_EQ(got_right, right) << alt_label;
    }
  }
}

TEST(ChartLayout, TopLegendWrapsIntoRows) {
  auto c = make_chart();
  for (int i = 0; i < 10; ++i) add(*c, {1, 2, double(i)}, {}, ("Series " + std::to_string(i)).c_str());
  add(*c, {5, 5, 5});  // no name, no entry
  int h, cw, maxw;
  {
    Measure m(*c, 300, 300);
    c->SetLegendFont();
    h = m.height();
    cw = m.width("M");
    maxw = m.width("Series 0");
    for (int i = 1; i < 10; ++i) maxw = std::max(maxw, m.width(QString("Series %1").arg(i)));
  }
  const int W = 6 * cw + maxw, H = 3 * h / 2;
  const int cols = (300 - 32) / W, rows = (10 + cols - 1) / cols;
  ASSERT_GE(rows, 2);
  draw(*c, 300, 300);
  EXPECT_EQ(c->PlotTop - c->MarginTop, H / 2 + rows * H);

  c->LegendPlace = chart_place::None;
  draw(*c, 300, 300);
  EXPECT_EQ(c->PlotTop, c->MarginTop);

  auto unnamed = make_chart();
  add(*unnamed, {1, 2});
  draw(*unnamed, 300, 300);
  EXPECT_EQ(unnamed->PlotTop, unnamed->MarginTop);
}

TEST(ChartLayout, LongXLabelsSlant) {
  auto c = make_chart(chart_type::Bar);
  c->LegendPlace = chart_place::None;
  add(*c, {1, 2, 3, 4, 5, 6, 7, 8});
  c->XAxis.labels = {"A very long label", "B", "C", "D", "E", "F", "G", "H"};
  int h, maxw;
  {
    Measure m(*c, 300, 300);
    c->SetAxisFont();
    h = m.height();
    maxw = m.width("A very long label");
  }
  const auto texts = texts_drawn(*c, 300, 300);
  EXPECT_EQ(c->XLabelAngle, 45);
  EXPECT_EQ(c->XLabelHeight, int(h + maxw * 0.70721357850070721));
  const auto label = std::find_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == "B"; });
  ASSERT_NE(label, texts.end());
  EXPECT_EQ(label->angle, 45);

  c->XAxis.labels = {"A", "B"};
  texts_drawn(*c, 300, 300);
  EXPECT_EQ(c->XLabelAngle, 0);
  EXPECT_EQ(c->XLabelHeight, h + 2);
}

TEST(ChartLayout, TitlesAndNoteAtTheBottom) {
  auto c = make_chart();
  c->LegendPlace = chart_place::None;
  add(*c, {1, 2, 3});
  c->Title = "Title";
  c->Subtitle = "Subtitle";
  c->NoteText = "Note";
  c->TitlePlace = chart_place::Bottom;
  c->NotePlace = chart_place::Bottom;
  const auto texts = texts_drawn(*c, 400, 300);
  auto top_of = [&](const char* what) {
    for (const DrawnText& t : texts)
      if (t.text == what) return t.at.y();
    ADD_FAILURE() << what << " not drawn";
    return 0.0;
  };
  const double title = top_of("Title"), subtitle = top_of("Subtitle"), note = top_of("Note");
  EXPECT_GT(subtitle, title);  // baselines: the subtitle is the lowest line
  EXPECT_GT(title, note);
  EXPECT_LT(subtitle, 300 - c->MarginBottom);
  // Each line clears the one below it.
  int title_h, sub_h;
  {
    Measure m(*c, 400, 300);
    c->SetTitleFont();
    title_h = m.height();
    QFont f = m.painter.font();
    f.setPixelSize(f.pixelSize() - 1);
    m.painter.setFont(f);
    sub_h = m.height();
  }
  EXPECT_GE(subtitle - title, sub_h);
  EXPECT_GE(title - note, title_h - 4);
}

// Margins, title and legend that leave the plot no height: the title and
// the legend are still drawn in the room kept for them.
TEST(ChartLayout, TitleAndLegendWithoutRoomForThePlot) {
  for (int type : {chart_type::Line, chart_type::Pie}) {
    auto c = make_chart(type);
    add(*c, {1, 2, 3}, {}, "aaa");
    c->Title = "T";
    c->MarginTop = c->MarginBottom = 30;
    bool title = false, legend = false;
    for (const DrawnText& t : texts_drawn(*c, 200, 100)) {
      title = title || t.text == "T";
      legend = legend || t.text == "aaa";
    }
    EXPECT_TRUE(title) << "type " << type;
    EXPECT_TRUE(legend) << "type " << type;
  }
}

TEST(ChartAxes, BarCategoriesWithLabelsAndGrid) {
  auto c = make_chart(chart_type::Bar);
  c->LegendPlace = chart_place::None;
  c->Style = 0x2;
  c->GridColour = 0x00FF00;
  for (int s = 0; s < 3; ++s) add(*c, {1, 2, 3, 4});
  c->XAxis.labels = {"Q1", "Q2", "Q3", "Q4"};
  const auto texts = texts_drawn(*c, 400, 300);
  for (int i = 1; i <= 4; ++i) {
    const QString q = QString("Q%1").arg(i);
    const auto t = std::find_if(texts.begin(), texts.end(), [&](const DrawnText& d) { return d.text == q; });
    ASSERT_NE(t, texts.end()) << q.toStdString();
    Measure m(*c, 400, 300);
    c->SetAxisFont();
    EXPECT_NEAR(t->at.x() + m.width(q) / 2.0, c->UserXtoPixels(i), 1) << i;
  }
  const QImage image = draw(*c, 400, 300);
  const int axis = c->UserYtoPixels(c->XAxisAtY);
  const int mid = (c->UserYtoPixels(c->YMax) + axis) / 2;
  for (double x : {1.5, 2.5, 3.5, 4.5})
    EXPECT_TRUE(has_colour(image, QRect(c->UserXtoPixels(x), mid, 1, 1), qRgb(0, 255, 0))) << x;
  // No tick marks below the categories.
  for (int i = 1; i <= 4; ++i)
    EXPECT_FALSE(has_colour(image, QRect(c->UserXtoPixels(i), axis + 1, 1, c->TickLength - 1), qRgb(0, 0, 0))) << i;
}

TEST(ChartAxes, ThirtyCategoriesStepByFive) {
  auto c = make_chart(chart_type::Bar);
  c->LegendPlace = chart_place::None;
  std::vector<double> v(30, 1.0);
  add(*c, v);
  for (int i = 1; i <= 30; ++i) c->XAxis.labels.push_back("L" + std::to_string(i));
  const auto texts = texts_drawn(*c, 500, 300);
  EXPECT_DOUBLE_EQ(c->XCal.major, 5);
  std::vector<QString> labels;
  for (const DrawnText& t : texts)
    if (t.text.startsWith('L')) labels.push_back(t.text);
  EXPECT_EQ(labels, (std::vector<QString>{"L1", "L2", "L3", "L4", "L5", "L6"}));
  Measure m(*c, 500, 300);
  c->SetAxisFont();
  for (const DrawnText& t : texts)
    if (t.text == "L2") {
      EXPECT_NEAR(t.at.x() + m.width("L2") / 2.0, c->UserXtoPixels(10), 1);
    }
}

TEST(ChartAxes, TickLabelsSnapToZero) {
  double v = -1;
  std::vector<QString> labels;
  for (int i = 0; i <= 10; ++i, v += 0.2) labels.push_back(chart_tick_text(v, 0.2, false));
  EXPECT_EQ(labels[5], "0");
  EXPECT_EQ(labels[0], "-1");
  EXPECT_EQ(labels[9], "0.8");
  EXPECT_EQ(chart_tick_text(1e-5, 0.2, true), "1E-05");  // no snapping on a log axis
  EXPECT_EQ(chart_tick_text(1234567, 1e6, false), "1.23457E+06");
  // The slice label formats, in the C locale's form.
  EXPECT_EQ(format_g(0.5), "0.5");
  EXPECT_EQ(format_g(100000), "100000");
  EXPECT_EQ(format_g(1e6), "1e+06");
  EXPECT_EQ(format_percent(25), "25.0%");
  EXPECT_EQ(format_percent(5), "5.0%");
  EXPECT_EQ(format_percent(100.0 / 3), "33.3%");
}

TEST(ChartAxes, LogMinorTicksSubdivideDecades) {
  const auto minor = minor_tick_positions(ChartCalibration{1, 1, 1, 1}, 1000, true, 1000);
  std::vector<double> want;
  for (double decade : {1, 10, 100})
    for (int j = decade == 1 ? 1 : 2; j <= 10; ++j) want.push_back(decade * j);
  EXPECT_EQ(minor, want);
  EXPECT_EQ(minor_tick_positions(ChartCalibration{1, 5, 1, 1}, 100, true, 1000), (std::vector<double>{1, 6, 10, 60}));
  EXPECT_EQ(major_tick_positions(ChartCalibration{1, 1, 1, 1}, 1000, true, 1000), (std::vector<double>{1, 10, 100, 1000}));
  // A linear axis is walked by adding the step to the tick before: −0.4
  // plus 0.2 six times is 0.8 exactly, the axis end, which keeps its tick
  // (−0.4 + 6 × 0.2 is just above it).
  const auto linear = major_tick_positions(ChartCalibration{0.2, 0.1, -0.4, -0.4}, 0.8, false, 1000);
  ASSERT_EQ(linear.size(), 7u);
  EXPECT_EQ(linear.back(), 0.8);
  EXPECT_EQ(minor_tick_positions(ChartCalibration{0.2, 0.2, -0.4, -0.4}, 0.8, false, 1000).size(), 7u);
}

// An automatic walk runs to the axis end however short the axis, and ends
// where a step no longer moves it or where its steps are far below a pixel.
TEST(ChartAxes, TickWalksEndAtTheAxisEndOrWhereTheyStall) {
  // Four decades on a 32-pixel axis: 1 … 10, 20 … 100, 200 … 1000, 2000 … 10000.
  EXPECT_EQ(minor_tick_positions(ChartCalibration{1, 1, 1, 1}, 10000, true, 32).size(), 37u);
  // 1E16 plus half a unit is 1E16: the walk ends at its first position.
  EXPECT_EQ(major_tick_positions(ChartCalibration{0.5, 0.5, 1e16, 1e16}, 1e16 + 2, false, 32),
            (std::vector<double>{1e16}));
  EXPECT_EQ(minor_tick_positions(ChartCalibration{0.5, 0.5, 1e16, 1e16}, 1e16 + 2, false, 32),
            (std::vector<double>{1e16}));
  EXPECT_EQ(major_tick_positions(ChartCalibration{1e-300, 1e-300, 1e300, 1e300}, 1e301, false, 50),
            (std::vector<double>{1e300}));
  // Steps that move by far less than a pixel: the walk ends, with a position
  // for every pixel of the axis at least.
  const auto fine = major_tick_positions(ChartCalibration{1e-300, 1e-300, 0, 0}, 1e9, false, 400);
  EXPECT_GE(fine.size(), 402u);
  EXPECT_LT(fine.back(), 1e9);
}

// The minor grid of a logarithmic axis on a plot 32 pixels high has a line
// at every subdivision of its four decades, the top ones too.
TEST(ChartAxes, LogGridOnAShortPlotHasEveryMinorLine) {
  auto c = make_chart();
  c->LegendPlace = chart_place::None;
  c->YLogScale = true;
  c->Style = 0x10;
  c->GridColour = 0x0000FF;
  c->MarginTop = c->MarginBottom = 175;
  add(*c, {1, 5000})->Visible = false;  // scaled, not drawn over the grid
  const QImage image = draw(*c, 400, 400);
  ASSERT_EQ(c->PlotHeight(), 32);
  ASSERT_EQ(c->YMax, 10000);
  const int x = (c->UserXtoPixels(c->XMin) + c->UserXtoPixels(c->XMax)) / 2;
  // (The line at 1 lies under the x axis.)
  for (double decade : {1, 10, 100, 1000})
    for (int j = decade == 1 ? 2 : 1; j <= 10; ++j)
      EXPECT_EQ(image.pixel(x, c->UserYtoPixels(decade * j)) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF) << decade * j;
}

TEST(ChartAxes, FrameLeavesTheSidesWhereAxesLie) {
  auto c = make_chart();
  c->Style = 0x1;
  c->AxisColour = 0x0000FF;
  add(*c, {1, 2, 3});
  const QImage full = draw(*c, 300, 300);
  QImage image(300, 300, QImage::Format_RGB32);
  for (bool y_axis_shown : {true, false}) {
    image.fill(Qt::white);
    QPainter p(&image);
    c->Canvas = &p;
    c->ShowYAxis = y_axis_shown;
    c->DrawBox();
    p.end();
    c->Canvas = nullptr;
    const int l = c->UserXtoPixels(c->XMin), mid = (c->UserYtoPixels(c->YMin) + c->UserYtoPixels(c->YMax)) / 2;
    ASSERT_EQ(c->YAxisAtX, c->XMin);
    EXPECT_EQ(has_colour(image, QRect(l, mid, 1, 1), qRgb(255, 0, 0)), !y_axis_shown);
    // The bottom lies on the x axis; the top side is always drawn.
    EXPECT_FALSE(has_colour(image, QRect(l + 5, c->UserYtoPixels(c->YMin), 1, 1), qRgb(255, 0, 0)));
    EXPECT_TRUE(has_colour(image, QRect(l + 5, c->UserYtoPixels(c->YMax), 1, 1), qRgb(255, 0, 0)));
  }
  EXPECT_TRUE(has_colour(full, QRect(c->UserXtoPixels(c->XMax), (c->PlotTop + 300 - c->PlotBottom) / 2, 1, 1),
                         qRgb(255, 0, 0)));
}

TEST(ChartAxes, YTitleWithoutYDataStandsAtThePlotsLeft) {
  auto c = make_chart();
  c->LegendPlace = chart_place::None;
  add(*c, {1, 2, 3})->UseAltScale = true;  // no primary y data
  c->YAxisLabel = "Amount";
  c->AxisColour = 0xFF0000;
  const auto texts = texts_drawn(*c, 400, 300);
  EXPECT_FALSE(c->ShowYAxis);
  EXPECT_TRUE(c->ShowYAltAxis);
  const auto t = std::find_if(texts.begin(), texts.end(), [](const DrawnText& d) { return d.text == "Amount"; });
  ASSERT_NE(t, texts.end());
  EXPECT_EQ(t->angle, 90);
  EXPECT_LT(t->at.x(), c->PlotLeft);
  EXPECT_GE(t->at.x(), c->MarginLeft);
  const QImage image = draw(*c, 400, 300);
  // The only ink left of the plot is the title's, standing upright.
  const QRect ink = ink_box(image.copy(0, 0, c->PlotLeft - 1, 300), qRgb(0, 0, 255));
  ASSERT_FALSE(ink.isNull());
  EXPECT_GT(ink.height(), 2 * ink.width());
}

// User ticks on a category axis place its grid lines, unshifted, as on any
// axis; on a bar chart the smallest gap between them becomes the x major step.
TEST(ChartAxes, UserTicksOnACategoryAxisPlaceItsGridLines) {
  for (const int type : {int(chart_type::Bar), int(chart_type::HorizBar)}) {
    const bool upright = type == chart_type::Bar;
    auto c = make_chart(type);
    c->LegendPlace = chart_place::None;
    c->Style = upright ? 0x2 : 0x8;
    c->GridColour = 0x00FF00;
    add(*c, {1, 1, 1, 4});
    (upright ? c->XAxis : c->YAxis).major = {1, 3};
    const QImage image = draw(*c, 400, 300);
    // Points of the grid clear of the bars: the bars at 1 and 3 reach 1, the value axis runs to 4.
    for (double t : {1.0, 1.5, 2.5, 3.0}) {
      const QRect at = upright ? QRect(c->UserXtoPixels(t), c->UserYtoPixels(3.5), 1, 1)
                               : QRect(c->UserXtoPixels(3.5), c->UserYtoPixels(t), 1, 1);
      EXPECT_EQ(has_colour(image, at, qRgb(0, 255, 0)), t == 1.0 || t == 3.0) << type << " at " << t;
    }
    if (upright) {
      EXPECT_DOUBLE_EQ(c->XCal.major, 2);
    }
  }
}

// Every user tick is drawn, however long its list: the last of more ticks
// than the plot has pixels still gets its grid line, its tick and its label.
TEST(ChartAxes, EveryUserTickIsDrawn) {
  auto c = make_chart();
  c->LegendPlace = chart_place::None;
  c->Style = 0x4 | 0x8;
  c->GridColour = 0x00FF00;
  add(*c, {1, 2, 3, 4});
  c->XAxis.minor.assign(500, 0.5);
  c->XAxis.minor.push_back(2.5);
  c->XAxis.major.assign(500, 0.0);
  c->XAxis.major.push_back(2.75);
  c->YAxis.major.assign(500, 1.0);
  c->YAxis.major.push_back(3.5);
  c->YAltAxis.major.assign(500, 1.0);
  c->YAltAxis.major.push_back(4.5);
  const auto texts = texts_drawn(*c, 400, 300);
  for (const char* label : {"2.75", "3.5", "4.5"})
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const DrawnText& d) { return d.text == label; }))
        << label;
  const QImage image = draw(*c, 400, 300);
  // The grid at x 2.5 and y 3.5, where the series does not pass.
  EXPECT_TRUE(has_colour(image, QRect(c->UserXtoPixels(2.5), c->UserYtoPixels(2), 1, 1), qRgb(0, 255, 0)));
  EXPECT_TRUE(has_colour(image, QRect(c->UserXtoPixels(0.25), c->UserYtoPixels(3.5), 1, 1), qRgb(0, 255, 0)));
  // The minor tick at 2.5 below the x axis.
  EXPECT_TRUE(has_colour(image, QRect(c->UserXtoPixels(2.5), c->UserYtoPixels(c->XAxisAtY) + 2, 1, 1), qRgb(0, 0, 0)));
}

}  // namespace
}  // namespace chart_layout_test
}  // namespace zema
