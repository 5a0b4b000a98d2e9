// Places and sizes on real widgets: a position or a side beyond the bounds
// of value_forms.h (after the object's scale) is refused with 12 and
// changes nothing, at the bound it is taken; a Document whose client area
// would pass the bound is refused before it can be painted. Then a random
// campaign of geometry writes, anchors, docking, visibility, scales and
// drawing commands with extreme numbers on every visible class, a control
// inside a control among them, each round shown and painted,
// so that the sanitizers see every sum and product the values reach.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../unit/support/fuzz_campaign.h"
#include "wi/image_library.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace geometry_test {
namespace {

Value floats(const std::vector<double>& items) {
  Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
  if (!items.empty()) std::memcpy(&v[16], items.data(), 8 * items.size());
  return v;
}

class GeometryTest : public ClassesTest {
 protected:
  // The floats `property` of top.path reads, or none when it cannot be read.
  std::vector<double> read(const std::string& top, const std::string& path, const char* property) {
    if (get(top, path, property) != 0) return {};
    return reply().type() == 9 ? reply().floats() : std::vector<double>();
  }
};

// Children of a Form, each with its where, size, extent, minsize and
// maxsize, and the Form itself and a Document (path empty).
struct Holder {
  const char* top_class;
  const char* child_class;  // null: the top-level object itself
};
constexpr Holder kObjects[] = {{"Form", nullptr},     {"Document", nullptr}, {"Form", "Label"},
                               {"Form", "RichEdit"},  {"Form", "Button"},    {"Form", "Edit"},
                               {"Form", "Line"},      {"Form", "Scroll"},    {"Form", "Picture"},
                               {"Form", "Frame"},     {"Form", "Bevel"},     {"Form", "List"},
                               {"Form", "Rectangle"}, {"Form", "Tree"},      {"Form", "Trackbar"}};

struct Write {
  const char* property;
  std::vector<double> value;
};
// Beyond a place (±2^24 pixels) or a side (8192 pixels) in pixels, or no
// 32-bit pixel count at all.
const std::vector<Write>& refused_writes() {
  static const std::vector<Write> w = {
      {"where", {1E9, 0}},           {"where", {2147483647, 0}},      {"where", {0, -1E10}},
      {"where", {16777217, 0}},      {"where", {0, 0, 100, 1E10}},    {"where", {0, 0, 8193, 10}},
      {"size", {1E10, 5}},           {"size", {65535, 300}},          {"size", {10, -8193}},
      {"extent", {100, 1E6}},        {"extent", {1E300, 1}},          {"minsize", {65535, 300}},
      {"maxsize", {1E10, 10}},       {"minsize", {10, 8193}},         {"where", {std::nan(""), 0}},
      {"imagesize", {8193, 10}},     {"imagesize", {10, 1E9}},
  };
  return w;
}

TEST_F(GeometryTest, PlacesAndSizesBeyondTheBoundsAreRefusedAndChangeNothing) {
  int n = 0;
  for (const Holder& o : kObjects) {
    const std::string top = "T" + std::to_string(n++);
    ASSERT_EQ(make(top, "", o.top_class, {text("scale"), int_scalar(5), text("where"), ints({10, 10, 200, 300})}), 0);
    const std::string path = o.child_class ? "c" : "";
    if (o.child_class) {
      ASSERT_EQ(make(top, path, o.child_class, {text("where"), ints({5, 5, 50, 60})}), 0) << o.child_class;
    }
    ASSERT_EQ(get(top, "", "show"), 0);
    QWidget* w = widget_of(top, path);
    ASSERT_NE(w, nullptr);
    for (const Write& write : refused_writes()) {
      const std::string what = std::string(o.child_class ? o.child_class : o.top_class) + " " + write.property;
      const QRect before = w->geometry();
      const std::vector<double> where = read(top, path, "where"), size = read(top, path, "size");
      const std::vector<double> minsize = read(top, path, "minsize"), maxsize = read(top, path, "maxsize");
      EXPECT_EQ(set(top, path, write.property, floats(write.value)), 12) << what << " " << write.value[0];
      EXPECT_EQ(w->geometry(), before) << what;
      EXPECT_EQ(read(top, path, "where"), where) << what;
      EXPECT_EQ(read(top, path, "size"), size) << what;
      EXPECT_EQ(read(top, path, "minsize"), minsize) << what;
      EXPECT_EQ(read(top, path, "maxsize"), maxsize) << what;
    }
    // Painted after all of it.
    (void)w->window()->grab();
    ASSERT_EQ(get(top, "", "Delete"), 0);
  }
}

TEST_F(GeometryTest, TheScaleIsAppliedBeforeTheBounds) {
  // Characters are 8 × 16 pixels: 1024 across is 8192 pixels, 1025 beyond.
  ASSERT_EQ(make("F", "", "Form", {text("scale"), int_scalar(1)}), 0);
  EXPECT_EQ(set("F", "", "size", ints({10, 1024})), 0);
  EXPECT_EQ(widget_of("F")->width(), 8192);
  EXPECT_EQ(set("F", "", "size", ints({10, 1025})), 12);
  EXPECT_EQ(set("F", "", "size", ints({513, 10})), 12);
  EXPECT_EQ(widget_of("F")->width(), 8192);
}

TEST_F(GeometryTest, PlacesAndSizesAtTheBoundsAreTaken) {
  ASSERT_EQ(make("F", "", "Form", {text("scale"), int_scalar(5), text("where"), ints({10, 10, 100, 100})}), 0);
  ASSERT_EQ(make("F", "l", "Label", {text("caption"), text("x")}), 0);
  ASSERT_EQ(make("F", "r", "RichEdit"), 0);
  ASSERT_EQ(get("F", "", "show"), 0);
  EXPECT_EQ(set("F", "l", "where", ints({16777216, -16777216})), 0);
  EXPECT_EQ(widget_of("F", "l")->pos(), QPoint(-16777216, 16777216));
  EXPECT_EQ(set("F", "r", "where", ints({-16777216, 16777216, 8192, 8192})), 0);
  EXPECT_EQ(widget_of("F", "r")->geometry(), QRect(16777216, -16777216, 8192, 8192));
  EXPECT_EQ(set("F", "", "size", ints({8192, 8192})), 0);
  EXPECT_EQ(widget_of("F")->size(), QSize(8192, 8192));
}

TEST_F(GeometryTest, AnchoredChildrenStayWithinTheBoundsWhenTheirWindowGrows) {
  ASSERT_EQ(make("F", "", "Form", {text("scale"), int_scalar(5), text("where"), ints({0, 0, 10, 10})}), 0);
  // Far from the window and centred in it, then stretched on both axes.
  ASSERT_EQ(make("F", "a", "Button", {text("where"), ints({16777216, 16777216, 8192, 8192}), text("anchors"),
                                      ints({0, 0, 0, 0})}),
            0);
  ASSERT_EQ(make("F", "b", "Button", {text("where"), ints({0, 0, 8192, 8192}), text("anchors"), ints({1, 1, 1, 1})}),
            0);
  ASSERT_EQ(get("F", "", "show"), 0);
  ASSERT_EQ(set("F", "", "size", ints({8192, 8192})), 0);
  QApplication::processEvents();
  for (const char* c : {"a", "b"}) {
    const QRect g = widget_of("F", c)->geometry();
    EXPECT_LE(std::abs(std::int64_t{g.x()}), 16777216) << c;
    EXPECT_LE(std::abs(std::int64_t{g.y()}), 16777216) << c;
    EXPECT_LE(g.width(), 8192) << c;
    EXPECT_LE(g.height(), 8192) << c;
  }
}

TEST_F(GeometryTest, ADocumentRefusesAnExtentBeyondTheBoundAndPaintsAfterwards) {
  ASSERT_EQ(make("D", "", "Document"), 0);
  ASSERT_EQ(get("D", "", "show"), 0);
  EXPECT_EQ(set("D", "", "extent", ints({100, 1000000})), 12);
  EXPECT_EQ(set("D", "", "text", text("abc")), 0);
  (void)widget_of("D")->grab();
  EXPECT_EQ(set("D", "", "extent", ints({100, 200})), 0);
  (void)widget_of("D")->grab();
}

TEST_F(GeometryTest, AnImageBeyondTheLibrarysLimitsIsRefusedBeforeTheLibrarySeesIt) {
  if (initialise_imagemagick() != 0) GTEST_SKIP() << "no image library";
  ASSERT_EQ(make("I", "", "Image"), 0);
  // A side past the library's own configured limit, where there is one
  // (which some of its calls meet with an abort), and past the binding's.
  for (std::uint32_t side : {20000u, 32769u, 70000u}) {
    const int expected = image_size_within_limits(1, side) ? 0 : 68;
    EXPECT_EQ(set("I", "", "bitmap", ints(std::vector<std::int32_t>(side, 0), {side, 1})), expected) << side;
    EXPECT_EQ(set("I", "", "bitmap", ints(std::vector<std::int32_t>(side, 0), {1, side})), expected) << side;
  }
  EXPECT_FALSE(image_size_within_limits(1, 70000));
  EXPECT_EQ(set("I", "", "bitmap", ints({1, 2, 3, 4}, {2, 2})), 0);
}

// ---- the campaign ----

// Numbers that sit on and beyond every bound, and ordinary ones.
double pick_number(std::mt19937& rng) {
  static const double kEdges[] = {0,     1,         -1,          7,           100,          8191,
                                  8192,  8193,      -8193,       16777216,    16777217,     -16777217,
                                  1E9,   -1E9,      2147483647., -2147483648., 4294967296., 1E10,
                                  -1E10, 1E300,     -1E300,      0.5,         -0.5,         65535};
  const int kind = int(rng() % 10);
  double x = kind < 4    ? std::uniform_real_distribution<double>(-2000, 2000)(rng)
             : kind < 6  ? std::uniform_real_distribution<double>(-9000, 9000)(rng)
             : kind < 7  ? std::uniform_real_distribution<double>(-2E7, 2E7)(rng)
                         : kEdges[rng() % std::size(kEdges)];
  return rng() % 2 ? std::trunc(x) : x;
}

Value numbers(std::mt19937& rng, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(pick_number(rng));
  return floats(v);
}

// A drawing command with extreme numbers: its name, then scalars.
Value draw_command(std::mt19937& rng) {
  struct Shape {
    const char* name;
    int counts[3];
  };
  static const Shape kShapes[] = {{"rect", {4, 6, 4}}, {"ellipse", {4, 4, 4}}, {"circle", {3, 4, 7}},
                                  {"chord", {5, 7, 8}}, {"seg", {3, 5, 8}},    {"scale", {1, 5, 5}},
                                  {"pen", {1, 2, 2}},   {"text", {0, 0, 0}},   {"line", {0, 0, 0}}};
  const Shape& s = kShapes[rng() % std::size(kShapes)];
  std::vector<Value> items = {text(s.name)};
  if (std::string(s.name) == "text") {
    items.push_back(text("Wg"));
    items.push_back(float_scalar(pick_number(rng)));
    items.push_back(float_scalar(pick_number(rng)));
  } else if (std::string(s.name) == "line") {
    std::vector<double> v;
    for (int i = 0; i < 4; ++i) v.push_back(pick_number(rng));
    Value m = header(9, {2, 2}, 32);
    std::memcpy(&m[20], v.data(), 32);
    items.push_back(m);
  } else if (std::string(s.name) == "scale" && rng() % 2) {
    items.push_back(int_scalar(std::int32_t(rng() % 8)));
  } else {
    const int n = s.counts[rng() % 3];
    for (int i = 0; i < n; ++i) items.push_back(float_scalar(pick_number(rng)));
  }
  return nested(items);
}

TEST_F(GeometryTest, RandomWritesAndDrawingNeverOverflow) {
  static const char* const kChildren[] = {"Label",    "RichEdit", "Button",  "Edit",      "Line",     "Scroll",
                                          "Picture",  "Frame",    "Bevel",   "List",      "Combo",    "Rectangle",
                                          "RoundRect", "Arc",     "Tree",    "Trackbar",  "Progress", "Splitter",
                                          "Check",    "Spinner",  "Selector", "ToolButton", "Grid",   "Chart"};
  static const char* const kTops[] = {"Form", "Document", "Dialog"};
  static const char* const kProps[] = {"where", "where", "size",     "extent", "minsize", "maxsize",  "scale",
                                       "anchors", "draw", "draw",   "rounding", "angle", "range",   "value", "imagesize",
                                       "align",   "align", "visible"};
  const int rounds = test::campaign_rounds("ZEMA_WI_GEOMETRY_ROUNDS", 100, 45000);
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 rng(static_cast<std::uint32_t>(round) * 2654435761u + 17);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(make("F", "", kTops[rng() % std::size(kTops)], {text("scale"), int_scalar(1 + int(rng() % 6))}), 0);
    std::vector<std::string> paths = {""};
    const int children = 1 + int(rng() % 3);
    for (int c = 0; c < children; ++c) {
      const std::string path = "c" + std::to_string(c);
      if (make("F", path, kChildren[rng() % std::size(kChildren)],
               {text("scale"), int_scalar(1 + int(rng() % 6)), text("anchors"),
                ints({int(rng() % 2), int(rng() % 2), int(rng() % 2), int(rng() % 2)})}) == 0)
        paths.push_back(path);
    }
    // A control inside the first child, when it holds controls.
    if (paths.size() > 1 && make("F", "c0.g", kChildren[rng() % std::size(kChildren)]) == 0) paths.push_back("c0.g");
    if (rng() % 2) (void)get("F", "", "show");
    const int writes = 4 + int(rng() % 10);
    for (int k = 0; k < writes; ++k) {
      const std::string& path = paths[rng() % paths.size()];
      const char* prop = kProps[rng() % std::size(kProps)];
      const std::string p = prop;
      if (p == "draw") (void)set("F", path, "draw", draw_command(rng));
      else if (p == "scale") (void)set("F", path, "scale", int_scalar(1 + int(rng() % 6)));
      else if (p == "anchors") (void)set("F", path, "anchors", ints({int(rng() % 2), int(rng() % 2), 1, 1}));
      else if (p == "where") (void)set("F", path, "where", numbers(rng, rng() % 2 ? 2 : 4));
      else if (p == "align") (void)set("F", path, "align", int_scalar(int(rng() % 6) - 1));
      else if (p == "visible") (void)set("F", path, "visible", int_scalar(int(rng() % 2)));
      else (void)set("F", path, prop, numbers(rng, 2));
      // Every geometry read after every write.
      for (const char* r : {"where", "size", "extent", "minsize", "maxsize"}) (void)get("F", path, r);
      if (rng() % 4 == 0) QApplication::processEvents();
    }
    if (QWidget* w = widget_of("F")) (void)w->grab();
    QApplication::processEvents();
    ASSERT_EQ(get("F", "", "Delete"), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace geometry_test
}  // namespace zema::wi_test
