// `color` on every visible class: which classes keep the pair written as the
// object's colours (what `color` reads back), which only show it, and what a
// window's colour does to the colours its children keep and show.
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace colours_test {
namespace {

class ColoursTest : public ClassesTest {
 protected:
  std::vector<std::int32_t> colour(const std::string& top, const std::string& path) {
    EXPECT_EQ(get(top, path, "color"), 0);
    return reply().ints();
  }
};

// What a class does with the pair written to `color`.
enum class Keeps {
  Decoded,   // stored, −3 keeping each colour as it was
  Nothing,   // shown only: `color` reads what it read before
  AsParsed,  // stored exactly as parsed, −3 included
};

struct ClassRow {
  const char* cls;
  const char* path;  // where it is made, under window W (Page under W.S)
  Keeps keeps;
};

constexpr ClassRow kClassRows[] = {
    {"Button", "b", Keeps::Nothing},     {"Check", "c", Keeps::Decoded},     {"Radio", "r", Keeps::Decoded},
    {"Label", "l", Keeps::Decoded},      {"Bevel", "bv", Keeps::Decoded},    {"Splitter", "sp", Keeps::Nothing},
    {"Icon", "i", Keeps::Decoded},       {"Edit", "e", Keeps::Decoded},      {"List", "ls", Keeps::Decoded},
    {"Combo", "cb", Keeps::Decoded},     {"Progress", "p", Keeps::Nothing},  {"Scroll", "sc", Keeps::Nothing},
    {"Line", "ln", Keeps::Decoded},      {"Rectangle", "rc", Keeps::Decoded}, {"RoundRect", "rr", Keeps::Decoded},
    {"Arc", "a", Keeps::Decoded},        {"Frame", "f", Keeps::AsParsed},    {"Selector", "S", Keeps::Decoded},
    {"Page", "S.pg", Keeps::Decoded},    {"Tree", "t", Keeps::Decoded},      {"Trackbar", "tb", Keeps::Nothing},
    {"Spinner", "sn", Keeps::Decoded},
};

// Each class's `color` read after a pair, then after a one-number colour,
// then after a pair that keeps the foreground (¯3).
TEST_F(ColoursTest, EachClassKeepsWhatItsRowSays) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(row.cls);
    ASSERT_EQ(make("W", row.path, row.cls), 0);
    const std::vector<std::int32_t> before = colour("W", row.path);
    ASSERT_EQ(set("W", row.path, "color", ints({255, 65280})), 0);
    const std::vector<std::int32_t> pair = colour("W", row.path);
    ASSERT_EQ(set("W", row.path, "color", int_scalar(16711680)), 0);
    const std::vector<std::int32_t> one = colour("W", row.path);
    ASSERT_EQ(set("W", row.path, "color", ints({-3, 16776960})), 0);
    const std::vector<std::int32_t> kept = colour("W", row.path);
    switch (row.keeps) {
      case Keeps::Decoded:
        EXPECT_EQ(pair, (std::vector<std::int32_t>{255, 65280}));
        EXPECT_EQ(one, (std::vector<std::int32_t>{16711680, 65280}));
        EXPECT_EQ(kept, (std::vector<std::int32_t>{16711680, 16776960}));
        break;
      case Keeps::Nothing:
        EXPECT_EQ(pair, before);
        EXPECT_EQ(one, before);
        EXPECT_EQ(kept, before);
        break;
      case Keeps::AsParsed:
        EXPECT_EQ(pair, (std::vector<std::int32_t>{255, 65280}));
        EXPECT_EQ(one, (std::vector<std::int32_t>{16711680, -3}));
        EXPECT_EQ(kept, (std::vector<std::int32_t>{-3, 16776960}));
        break;
    }
  }
}

// A window's colour asks its children to take their colours again: what
// each keeps stays as it was, and a child that takes its parent's colour
// shows the window's.
TEST_F(ColoursTest, AWindowsColourLeavesItsChildrensColoursAsTheyWere) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  std::vector<std::vector<std::int32_t>> before;
  for (const ClassRow& row : kClassRows) {
    ASSERT_EQ(make("W", row.path, row.cls), 0);
    before.push_back(colour("W", row.path));
  }
  ASSERT_EQ(set("W", "", "color", ints({255, 65280})), 0);
  for (std::size_t i = 0; i < std::size(kClassRows); ++i) {
    SCOPED_TRACE(kClassRows[i].cls);
    EXPECT_EQ(colour("W", kClassRows[i].path), before[i]);
  }
}

// A Document is a window holding one text: its colours start as the
// text's defaults and each one written is kept, −3 keeping the other,
// and the text's background shows the background kept.
TEST_F(ColoursTest, ADocumentKeepsAndShowsTheColoursWritten) {
  ASSERT_EQ(make("D", "", "Document"), 0);
  EXPECT_EQ(colour("D", ""), (std::vector<std::int32_t>{-2, -2}));
  ASSERT_EQ(set("D", "", "color", int_scalar(255)), 0);
  EXPECT_EQ(colour("D", ""), (std::vector<std::int32_t>{255, -2}));
  ASSERT_EQ(set("D", "", "color", ints({-3, 65280})), 0);
  EXPECT_EQ(colour("D", ""), (std::vector<std::int32_t>{255, 65280}));
  ASSERT_EQ(get("D", "", "show"), 0);
  QWidget* form = widget_of("D");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  auto* memo = form->findChild<QPlainTextEdit*>();
  ASSERT_NE(memo, nullptr);
  const QImage shown = memo->viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 255, 0));
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(255, 0, 0));
  // The default background again: the text's own, not the colour before.
  ASSERT_EQ(set("D", "", "color", ints({-3, -2})), 0);
  EXPECT_EQ(colour("D", ""), (std::vector<std::int32_t>{255, -2}));
  EXPECT_NE(memo->viewport()->grab().toImage().pixelColor(5, 5), QColor(0, 255, 0));
}

}  // namespace
}  // namespace colours_test
}  // namespace zema::wi_test
