// The ⎕WI shapes on real widgets, checked by their controls' pixels: a
// Line's control placed around its line, an Arc's ellipse and quarter, a
// filled Rectangle in the foreground colour, a RoundRect's corners, the
// pen's width, sweeps of more than one turn, far coordinates, and real
// mouse events on a shape.
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "wi/classes.h"
#include "wi/qwi_shapes.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace shapes_test {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// What `control` paints by itself, on white.
QImage picture(QWidget* control, QSize size = {}) {
  if (!size.isValid()) size = control->size();
  QImage img(size, QImage::Format_RGB32);
  img.fill(kWhite);
  control->render(&img, QPoint(), QRegion(QRect(QPoint(), size)), QWidget::RenderFlags());
  return img;
}

// The picture as rows of '#' (not white) and '.', for failure messages.
std::string art(const QImage& img) {
  std::string s = "\n";
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) s += img.pixel(x, y) == kWhite ? '.' : '#';
    s += '\n';
  }
  return s;
}

// Whether the picture shows exactly a one-pixel line from (x0, y0) to
// (x1, y1), more across than down: both ends black, a black pixel in
// every column between, and no black pixel farther than one pixel from
// the line.
bool is_line(const QImage& img, int x0, int y0, int x1, int y1) {
  if (img.pixel(x0, y0) != kBlack || img.pixel(x1, y1) != kBlack) return false;
  const double dx = x1 - x0, dy = y1 - y0, length = std::hypot(dx, dy);
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
    bool column = false;
    for (int y = 0; y < img.height(); ++y) column |= img.pixel(x, y) == kBlack;
    if (!column) return false;
  }
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != kWhite && std::abs(dy * (x - x0) - dx * (y - y0)) / length > 1.0) return false;
  return true;
}

// Black pixels of the picture in each quarter around (cx, cy), leaving out
// the two pixels either side of the axes: top right, bottom right, bottom
// left, top left.
std::vector<int> quarters(const QImage& img, int cx, int cy) {
  std::vector<int> n(4, 0);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y) == kWhite || std::abs(x - cx) <= 2 || std::abs(y - cy) <= 2) continue;
      const bool right = x > cx, below = y > cy;
      ++n[right ? (below ? 1 : 0) : (below ? 2 : 3)];
    }
  return n;
}

class ShapesTest : public ClassesTest {
 protected:
  // A shown window W in pixels (scale 5), 200 × 300.
  void window() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({200, 300})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
};

TEST_F(ShapesTest, ALinesControlIsPlacedAroundItsLine) {
  window();
  struct Case {
    std::vector<std::int32_t> where;
    QRect geometry;          // left, top, width, height
    int x0, y0, x1, y1;      // the line in the control
  };
  const Case cases[] = {
      {{10, 10, 20, 30}, QRect(10, 10, 31, 21), 0, 0, 30, 20},
      {{10, 50, 20, -30}, QRect(20, 10, 31, 21), 30, 0, 0, 20},
      {{40, 10, -20, 30}, QRect(10, 20, 31, 21), 0, 20, 30, 0},
      {{40, 50, -20, -30}, QRect(20, 20, 31, 21), 30, 20, 0, 0},
  };
  ASSERT_EQ(make("W", "L", "Line", {text("pensize"), int_scalar(1)}), 0);
  QWidget* line = widget_of("W", "L");
  ASSERT_NE(line, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.where));
    ASSERT_EQ(set("W", "L", "where", ints(c.where)), 0);
    EXPECT_EQ(line->geometry(), c.geometry);
    const QImage img = picture(line);
    EXPECT_TRUE(is_line(img, c.x0, c.y0, c.x1, c.y1)) << art(img);
  }
  // Three numbers are refused and move nothing.
  EXPECT_EQ(set("W", "L", "where", ints({1, 2, 3})), 20);
  EXPECT_EQ(line->geometry(), QRect(20, 20, 31, 21));
  // A wider pen widens the box when the Line is placed again (at most 5).
  ASSERT_EQ(set("W", "L", "pensize", int_scalar(3)), 0);
  EXPECT_EQ(line->geometry(), QRect(20, 20, 31, 21));
  ASSERT_EQ(set("W", "L", "where", ints({10, 10, 20, 30})), 0);
  EXPECT_EQ(line->geometry(), QRect(10, 10, 33, 23));
  ASSERT_EQ(set("W", "L", "pensize", int_scalar(9)), 0);
  ASSERT_EQ(set("W", "L", "size", ints({20, 30})), 0);
  EXPECT_EQ(line->geometry(), QRect(10, 10, 35, 25));
  // A pen of no width adds nothing to the box: the line's far end lies
  // just outside it.
  ASSERT_EQ(set("W", "L", "pensize", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "L", "where", ints({10, 10, 20, 30})), 0);
  EXPECT_EQ(line->geometry(), QRect(10, 10, 30, 20));
  ASSERT_EQ(set("W", "L", "where", ints({40, 50, -20, -30})), 0);
  EXPECT_EQ(line->geometry(), QRect(20, 20, 30, 20));
}

// A new Line is its control: start and extent are the control's place and
// size, the line runs corner to corner, and nothing is placed until where,
// size or extent is written.
TEST_F(ShapesTest, ANewLinesControlKeepsItsOwnPlaceAndSize) {
  window();
  ASSERT_EQ(make("W", "L", "Line", {}), 0);
  QWidget* line = widget_of("W", "L");
  ASSERT_NE(line, nullptr);
  const QRect box = line->geometry();
  ASSERT_EQ(get("W", "L", "where"), 0);
  EXPECT_EQ(reply().floats(), (std::vector<double>{double(box.top()), double(box.left()), double(box.height()),
                                                   double(box.width())}));
  const QImage img = picture(line);
  EXPECT_TRUE(is_line(img, 0, 0, box.width() - 1, box.height() - 1)) << art(img);
  // A wider pen repaints but leaves the control where it is.
  ASSERT_EQ(set("W", "L", "pensize", int_scalar(4)), 0);
  EXPECT_EQ(line->geometry(), box);
}

TEST_F(ShapesTest, AnArcDrawsAWholeEllipseOrTheSliceClockwiseFromTwelve) {
  window();
  ASSERT_EQ(make("W", "A", "Arc", {text("where"), ints({0, 0, 41, 41})}), 0);
  QWidget* arc = widget_of("W", "A");
  ASSERT_NE(arc, nullptr);
  // 0 0: the whole ellipse, touching the box in the middle of each side.
  QImage img = picture(arc);
  for (int n : quarters(img, 20, 20)) EXPECT_GT(n, 0) << art(img);
  for (const QPoint p : {QPoint(20, 0), QPoint(40, 20), QPoint(20, 40), QPoint(0, 20)})
    EXPECT_EQ(img.pixel(p), kBlack) << p.x() << "," << p.y() << art(img);
  EXPECT_EQ(img.pixel(20, 20), kWhite) << art(img);
  const QImage ellipse = img;

  struct Case {
    std::vector<std::int32_t> angle;
    std::vector<bool> drawn;  // quarters: top right, bottom right, bottom left, top left
  };
  const Case cases[] = {
      {{0, 90}, {true, false, false, false}},    // twelve to three o'clock
      {{90, 90}, {false, true, false, false}},   // three to six
      {{270, 90}, {false, false, false, true}},  // nine to twelve
      {{0, -90}, {false, false, false, true}},   // a negative sweep runs anticlockwise
      {{0, 180}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.angle));
    ASSERT_EQ(set("W", "A", "angle", ints(c.angle)), 0);
    img = picture(arc);
    const std::vector<int> n = quarters(img, 20, 20);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(n[std::size_t(q)] > 0, c.drawn[std::size_t(q)]) << "quarter " << q << art(img);
  }
  // The quarter from twelve to three: its two radii and its arc.
  ASSERT_EQ(set("W", "A", "angle", ints({0, 90})), 0);
  img = picture(arc);
  for (const QPoint p : {QPoint(20, 0), QPoint(20, 10), QPoint(40, 20), QPoint(30, 20)})
    EXPECT_EQ(img.pixel(p), kBlack) << p.x() << "," << p.y() << art(img);
  EXPECT_EQ(img.pixel(0, 20), kWhite) << art(img);
  EXPECT_EQ(img.pixel(20, 40), kWhite) << art(img);
  // Filled, the slice is solid in the pen colour.
  ASSERT_EQ(set("W", "A", "filled", int_scalar(1)), 0);
  img = picture(arc);
  EXPECT_EQ(img.pixel(27, 13), kBlack) << art(img);
  EXPECT_EQ(img.pixel(13, 13), kWhite) << art(img);
  ASSERT_EQ(set("W", "A", "filled", int_scalar(0)), 0);

  // A sweep of one turn or more draws one turn: the same pixels at any
  // size of sweep, however many turns (none drawn twice over).
  ASSERT_EQ(set("W", "A", "angle", ints({30, 360})), 0);
  const QImage turn = picture(arc);
  for (const std::vector<std::int32_t>& a :
       {std::vector<std::int32_t>{30, 720}, {390, 2147483647}, {-2147483520 + 30, 1000000}}) {
    SCOPED_TRACE(::testing::PrintToString(a));
    ASSERT_EQ(set("W", "A", "angle", ints(a)), 0);
    EXPECT_EQ(picture(arc), turn) << art(picture(arc)) << art(turn);
  }
  EXPECT_NE(turn, ellipse);  // a whole pie slice also draws its radius
}

TEST_F(ShapesTest, AFilledRectangleIsSolidInTheForegroundAndItsBackgroundShowsNowhere) {
  window();
  ASSERT_EQ(make("W", "R", "Rectangle",
                 {text("where"), ints({5, 5, 20, 30}), text("color"), ints({255, 0, 0}), text("filled"), int_scalar(1)}),
            0);
  QWidget* r = widget_of("W", "R");
  ASSERT_NE(r, nullptr);
  QImage img = picture(r);
  ASSERT_EQ(img.size(), QSize(30, 20));
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ASSERT_EQ(img.pixel(x, y), 0xFFFF0000) << x << "," << y << art(img);
  // A new background changes no pixel, filled or not.
  const QImage before = img;
  ASSERT_EQ(set("W", "R", "color", ints({-3, 65280})), 0);
  EXPECT_EQ(picture(r), before);
  ASSERT_EQ(set("W", "R", "filled", int_scalar(0)), 0);
  const QImage outline = picture(r);
  ASSERT_EQ(set("W", "R", "color", ints({-3, 255 * 65536})), 0);
  EXPECT_EQ(picture(r), outline);
  // Not filled: the outline in the foreground, the inside left to the parent.
  EXPECT_EQ(outline.pixel(0, 10), 0xFFFF0000) << art(outline);
  EXPECT_EQ(outline.pixel(29, 10), 0xFFFF0000) << art(outline);
  EXPECT_EQ(outline.pixel(15, 0), 0xFFFF0000) << art(outline);
  EXPECT_EQ(outline.pixel(15, 19), 0xFFFF0000) << art(outline);
  EXPECT_EQ(outline.pixel(15, 10), kWhite) << art(outline);
  // The default foreground (¯2) is black.
  ASSERT_EQ(set("W", "R", "color", int_scalar(-2)), 0);
  EXPECT_EQ(picture(r).pixel(0, 10), kBlack);
}

TEST_F(ShapesTest, ThePenWidthIsTheOutlinesWidthInsideTheBox) {
  window();
  ASSERT_EQ(make("W", "R", "Rectangle", {text("where"), ints({0, 0, 20, 30}), text("pensize"), ints({3, 7})}), 0);
  ASSERT_EQ(get("W", "R", "pensize"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{3, 3}));
  const QImage img = picture(widget_of("W", "R"));
  std::string row;
  for (int x = 0; x < img.width(); ++x) row += img.pixel(x, 10) == kBlack ? '#' : '.';
  EXPECT_EQ(row, "###........................###") << art(img);
  std::string column;
  for (int y = 0; y < img.height(); ++y) column += img.pixel(15, y) == kBlack ? '#' : '.';
  EXPECT_EQ(column, "###..............###") << art(img);
}

TEST_F(ShapesTest, ARoundRectsCornerFollowsItsRounding) {
  window();
  ASSERT_EQ(make("W", "R", "RoundRect", {text("where"), ints({0, 0, 40, 60}), text("rounding"), int_scalar(0)}), 0);
  QWidget* r = widget_of("W", "R");
  QImage img = picture(r);
  EXPECT_EQ(img.pixel(0, 0), kBlack) << art(img);  // a square corner
  ASSERT_EQ(set("W", "R", "rounding", int_scalar(20)), 0);
  ASSERT_EQ(get("W", "R", "rounding"), 0);
  EXPECT_EQ(reply().floats(), (std::vector<double>{20, 20}));
  img = picture(r);
  EXPECT_EQ(img.pixel(0, 0), kWhite) << art(img);
  EXPECT_EQ(img.pixel(0, 20), kBlack) << art(img);   // the straight sides stay
  EXPECT_EQ(img.pixel(30, 0), kBlack) << art(img);
  // Filled: the rounded box in the pen colour, its corners left out.
  ASSERT_EQ(set("W", "R", "filled", int_scalar(1)), 0);
  img = picture(r);
  EXPECT_EQ(img.pixel(30, 20), kBlack) << art(img);
  EXPECT_EQ(img.pixel(0, 0), kWhite) << art(img);
}

// Lines at the farthest places and of the longest sides, and pens far
// wider than the screen, are drawn (and clipped) without fault; a place or
// a side beyond them is refused.
TEST_F(ShapesTest, FarCoordinatesAndHugePensDrawWithoutFault) {
  window();
  ASSERT_EQ(make("W", "L", "Line", {text("where"), ints({0, 0, 8192, 8192})}), 0);
  QImage img = picture(widget_of("W", "L"), QSize(40, 40));
  EXPECT_EQ(img.pixel(0, 0), kBlack) << art(img);
  EXPECT_EQ(img.pixel(20, 20), kBlack) << art(img);
  EXPECT_EQ(img.pixel(30, 10), kWhite) << art(img);
  EXPECT_EQ(set("W", "L", "where", ints({0, 0, 1000000000, 1000000000})), 12);
  EXPECT_EQ(set("W", "L", "where", ints({-16777217, 0, 10, 10})), 12);
  ASSERT_EQ(set("W", "L", "where", ints({-16777216, -16777216, -8192, 8192})), 0);
  ASSERT_EQ(set("W", "L", "pensize", int_scalar(2147483647)), 0);
  picture(widget_of("W", "L"), QSize(40, 40));
  ASSERT_EQ(make("W", "A", "Arc", {text("pensize"), int_scalar(2147483647), text("angle"), ints({5, 7})}), 0);
  img = picture(widget_of("W", "A"));
  EXPECT_EQ(img.pixel(32, 32), kBlack) << art(img);
  ASSERT_EQ(make("W", "R", "RoundRect", {text("rounding"), ints({1000000000, -1000000000})}), 0);
  picture(widget_of("W", "R"));
}

TEST_F(ShapesTest, RealMouseEventsOnAShapeAreRaisedInWindowCoordinates) {
  window();
  ASSERT_EQ(make("W", "R", "Rectangle", {text("where"), ints({10, 20, 30, 40})}), 0);
  for (const char* ev : {"onMouseDown", "onMouseUp", "onClick"}) ASSERT_EQ(set("W", "R", ev, text("x")), 0);
  QWidget* r = widget_of("W", "R");
  QTest::mousePress(r, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 4));
  QTest::mouseRelease(r, Qt::LeftButton, {}, QPoint(6, 7));
  const auto rows = queued();  // the events were queued as the widget took them
  ASSERT_EQ(rows.size(), 3u);
  const std::int32_t t = tie("W", "R");
  const std::vector<std::vector<std::int32_t>> expected = {
      {t, 3, 14, 25, 0, 1},  // mouse down: y, x in the window, left button, Shift
      {t, 4, 17, 26, 0, 0},
      {t, 24, 0, 0, 0, 0},
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ((std::vector<std::int32_t>{rows[i][0], rows[i][1], rows[i][5], rows[i][6], rows[i][7], rows[i][8]}),
              expected[i])
        << i;
}

}  // namespace
}  // namespace shapes_test
}  // namespace zema::wi_test
