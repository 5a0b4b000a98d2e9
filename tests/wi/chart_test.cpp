// The Chart and Series on real widgets: which Series changes repaint the
// chart (paints counted on the control), the series' colours and a drawing
// in chart units found in the pixels of `bitmap` and on the screen, and a
// deleted Series whose series stays drawn.
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace chart_test {
namespace {

constexpr std::int32_t kRed = 255, kGreen = 256 * 255, kBlue = 65536 * 255;

// Counts the paint events of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A float vector.
Value floats(const std::vector<double>& items) {
  Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
  std::memcpy(&v[16], items.data(), 8 * items.size());
  return v;
}

class ChartTest : public ClassesTest {
 protected:
  // A shown window W in pixels with a Chart C of 300 × 300 holding two
  // series: S1 rising, S2 falling.
  void SetUp() override {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 320, 320})}), 0);
    ASSERT_EQ(make("W", "C", "Chart", {text("scale"), int_scalar(5), text("where"), ints({0, 0, 300, 300})}), 0);
    ASSERT_EQ(make("W", "C.S1", "Series", {text("values"), ints({1, 2, 3})}), 0);
    ASSERT_EQ(make("W", "C.S2", "Series", {text("values"), ints({3, 2, 1})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
  // The chart's `bitmap` as colour numbers, rows of columns.
  std::vector<std::vector<std::int32_t>> bitmap() {
    EXPECT_EQ(get("W", "C", "bitmap", 1 << 20), 0);
    const Reply r = reply();
    const std::vector<std::int32_t> all = r.ints();
    std::vector<std::vector<std::int32_t>> rows;
    const std::size_t cols = r.length(1);
    for (std::size_t i = 0; i + cols <= all.size(); i += cols) rows.emplace_back(all.begin() + long(i), all.begin() + long(i + cols));
    return rows;
  }
  static int count(const std::vector<std::vector<std::int32_t>>& b, std::int32_t colour) {
    int n = 0;
    for (const auto& row : b) n += int(std::count(row.begin(), row.end(), colour));
    return n;
  }
  // Paints of the chart caused by one set of top.path's property.
  int paints_after(const std::string& path, const char* property, const Value& value) {
    QWidget* c = widget_of("W", "C");
    QTest::qWait(50);
    PaintCounter counter(c);
    EXPECT_EQ(set("W", path, property, value), 0);
    QTest::qWait(100);
    return counter.paints;
  }
  // The pixel position of chart point (y, x), in pixels of the chart.
  std::vector<int> point(double y, double x) {
    EXPECT_EQ(set("W", "C", "charttopoint", floats({y, x})), 0);
    EXPECT_EQ(get("#", "", nullptr), 0);
    const std::vector<double> p = reply().floats();
    return {int(p.at(0)), int(p.at(1))};
  }
};

TEST_F(ChartTest, OnlyChangesToADrawnSeriesRepaint) {
  ASSERT_EQ(set("W", "C.S2", "visible", int_scalar(0)), 0);
  // A hidden series' colour takes no part in the drawing.
  EXPECT_EQ(paints_after("C.S2", "colour", int_scalar(kGreen)), 0);
  EXPECT_GT(paints_after("C.S2", "visible", int_scalar(1)), 0);
  EXPECT_GT(paints_after("C.S2", "colour", int_scalar(kRed)), 0);
  // A refused value repaints nothing; with painting off nothing repaints.
  EXPECT_EQ(set("W", "C.S1", "linetype", int_scalar(5)), 12);
  EXPECT_EQ(paints_after("C", "update", int_scalar(0)), 0);
  EXPECT_EQ(paints_after("C.S1", "colour", int_scalar(kGreen)), 0);
  EXPECT_GT(paints_after("C", "update", int_scalar(1)), 0);
}

TEST_F(ChartTest, SeriesTakeTheAutomaticColoursInOrder) {
  const auto b = bitmap();
  ASSERT_EQ(b.size(), 300u);
  EXPECT_GT(count(b, kBlue), 50);
  EXPECT_GT(count(b, kRed), 50);
  // Hidden, the second series leaves no red; the screen shows what the
  // bitmap does.
  ASSERT_EQ(get("W", "C.S2", "hide"), 0);
  EXPECT_EQ(count(bitmap(), kRed), 0);
  const QImage shown = widget_of("W", "C")->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int blue_on_screen = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) blue_on_screen += shown.pixel(x, y) == qRgb(0, 0, 255);
  EXPECT_GT(blue_on_screen, 50);
}

TEST_F(ChartTest, ADeletedSeriesStaysDrawnAndANewOneTakesTheNextColour) {
  ASSERT_EQ(get("W", "C.S2", "delete"), 0);
  ASSERT_EQ(object("W", "C.S2"), nullptr);
  EXPECT_GT(count(bitmap(), kRed), 50);
  // The third series of the chart: its third automatic colour, not red.
  ASSERT_EQ(make("W", "C.S3", "Series", {text("values"), ints({2, 2, 2})}), 0);
  ASSERT_EQ(get("W", "C.S3", "colour"), 0);
  const std::int32_t third = reply().ints().at(0);
  EXPECT_NE(third, kRed);
  EXPECT_NE(third, kBlue);
  EXPECT_GT(count(bitmap(), third), 50);
}

TEST_F(ChartTest, ADrawingInChartUnitsFollowsTheAxes) {
  const Value line = nested({text("line"), ints({0, 0, 3, 2}, {2, 2})});
  ASSERT_EQ(set("W", "C", "draw",
                nested({nested({text("scale"), int_scalar(7)}), nested({text("pen"), int_scalar(1), int_scalar(kGreen), int_scalar(3)}), line})),
            0);
  auto b = bitmap();
  const std::vector<int> from = point(0, 0), to = point(3, 2);
  // The chart's origin is its plot's lower left corner; (3, 2) its upper right.
  EXPECT_GT(to[1] - from[1], 150);
  EXPECT_GT(from[0] - to[0], 150);
  for (const auto& p : {from, to, point(1.5, 1)}) EXPECT_EQ(b.at(std::size_t(p[0])).at(std::size_t(p[1])), kGreen);
  // The drawing follows the chart when its range changes.
  ASSERT_EQ(set("W", "C.S1", "values", ints({1, 2, 3, 6})), 0);
  b = bitmap();
  const std::vector<int> top = point(3, 2);
  EXPECT_NE(top, to);
  EXPECT_EQ(b.at(std::size_t(top[0])).at(std::size_t(top[1])), kGreen);
  // On the screen too.
  QTest::qWait(100);
  const QImage shown = widget_of("W", "C")->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.pixel(top[1], top[0]), qRgb(0, 255, 0));
  // Another scale leaves chart units: the same line now counts pixels.
  ASSERT_EQ(set("W", "C", "draw", nested({text("scale"), int_scalar(5)})), 0);
  EXPECT_EQ(set("W", "C", "draw", nested({text("scale"), int_scalar(8)})), 12);
}

}  // namespace
}  // namespace chart_test
}  // namespace zema::wi_test
