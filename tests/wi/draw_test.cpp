// The `draw` method on real widgets: the runs text goes out in, the layer's
// pixels at once after the group commands, the paint cycle (replay, then
// onPaint), a drawing over a Button that keeps taking real clicks, a user
// scale across a resize, brush patterns that outlive their commands,
// coordinates far outside the 32-bit range, every command refusing wrong
// arguments without recording anything, and random command arrays.
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "wi/classes.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_visbase.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace draw_test {
namespace {

// ---- values the fixture does not build ----

// A character vector of internal codes as given (no translation).
Value raw_text(const std::string& internal) {
  // Reserves the header plus the text's bytes for a one-dimensional value whose length is the byte
  // count. Rank 1 puts the data at offset 12 + 4 × 1 = 16, which is where the bytes are copied
  // unchanged.
  Value v = header(11, {static_cast<std::uint32_t>(internal.size())}, internal.size());
  std::memcpy(&v[16], internal.data(), internal.size());
  return v;
}
// Display-code text as internal codes.
std::string internal_of(const std::string& display) { return internal_name(display); }
// Builds a value of the given shape holding eight bytes per double. The data starts after the
// 12-byte header and one 4-byte length per dimension, so a 2 × 2 shape puts it at offset 20. An
// empty list copies nothing, which leaves a header with no data.
Value floats(const std::vector<double>& items, std::vector<std::uint32_t> shape) {
  Value v = header(9, shape, 8 * items.size());
  if (!items.empty()) std::memcpy(&v[12 + 4 * shape.size()], items.data(), 8 * items.size());
  return v;
}
// Packs one bit per item into 32-bit words, rounding the data size up to whole words: 33 bits take
// two words, or 8 bytes.
Value bools(const std::vector<int>& bits, std::vector<std::uint32_t> shape) {
  Value v = header(5, shape, 4 * ((bits.size() + 31) / 32));
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) {
      std::uint32_t w;
      // Each word is read, changed and written back through memcpy, since the offset need not be
      // aligned for a direct uint32_t access. Bit i goes into word i / 32, most significant bit
      // first. So bit 0 sets 1u << 31, and bit 33 sets 1u << 30 of the second word.
      std::memcpy(&w, &v[12 + 4 * shape.size() + 4 * (i / 32)], 4);
      w |= 1u << (31 - i % 32);
      std::memcpy(&v[12 + 4 * shape.size() + 4 * (i / 32)], &w, 4);
    }
  return v;
}
// Unlike raw_text, each display byte goes through fontin, so the value holds internal codes and
// the shape can be any rank. For example, chars("abcd", {2, 2}) gives two rows of two.
Value chars(const std::string& display, std::vector<std::uint32_t> shape) {
  Value v = header(11, shape, display.size());
  for (std::size_t i = 0; i < display.size(); ++i) v[12 + 4 * shape.size() + i] = fontin(static_cast<unsigned char>(display[i]));
  return v;
}
// A nested scalar holding `item`.
Value enclose(const Value& item) {
  // A rank-0 value of the nested type whose data is one 4-byte offset. The offset points at the
  // item, which is copied in right after it.
  Value s = header(15, {}, 4);
  // Grows the value to hold the item after the 16-byte header and offset. The whole size is then
  // written at offset 4, and offset 16 at offset 12, so the value stays consistent with its
  // length.
  s.resize(16 + item.size(), 0);
  const auto size = static_cast<std::uint32_t>(s.size());
  std::memcpy(&s[4], &size, 4);
  const std::uint32_t at = 16;
  std::memcpy(&s[12], &at, 4);
  std::memcpy(&s[16], item.data(), item.size());
  return s;
}
// A nested array of any shape.
Value nested_shaped(const std::vector<Value>& items, std::vector<std::uint32_t> shape) {
  // The total is header, shape, one 4-byte offset per item, then every item's bytes. Four items in
  // a 2 × 2 shape start their data at 12 + 8 + 16 = 36.
  std::size_t size = 12 + 4 * shape.size() + 4 * items.size();
  for (const Value& it : items) size += it.size();
  Value v = header(15, shape, 4 * items.size());
  v.resize(size, 0);
  const auto s = static_cast<std::uint32_t>(size);
  // The header got only the offset table's size, so the real total is written over it once all
  // items are counted.
  std::memcpy(&v[4], &s, 4);
  // Items are laid out one after another behind the offset table. Each table entry holds its
  // item's offset from the start of the value, and that offset advances by each item's size.
  auto at = static_cast<std::uint32_t>(12 + 4 * shape.size() + 4 * items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::memcpy(&v[12 + 4 * shape.size() + 4 * i], &at, 4);
    std::memcpy(&v[at], items[i].data(), items[i].size());
    at += static_cast<std::uint32_t>(items[i].size());
  }
  return v;
}
// A command: its name, then its arguments.
Value cmd(const std::string& name, std::vector<Value> args = {}) {
  // The name becomes the first item, so cmd("rect", {a, b, c, d}) is a five-item nested vector of
  // name then arguments.
  args.insert(args.begin(), text(name));
  return nested(args);
}
// A command without arguments as a list item: a one-item nested vector (a
// character vector first would name the whole list as one command).
Value bare(const std::string& name) { return nested({text(name)}); }
// The 2 × 2 point matrices below read as rows of (y, x). The autodraw test's line from {10, 50} to
// {50, 10} passes through pixel x 40, y 20.
Value matrix(std::uint32_t rows, std::uint32_t cols, const std::vector<std::int32_t>& items) {
  return ints(items, {rows, cols});
}

constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000;

class DrawTest : public ClassesTest {
 protected:
  // A shown window W whose client area is `height` × `width` pixels.
  void window(int height = 200, int width = 200) {
    // A scale of 5 with size {height, width} gives a client area the tests address in pixels. The
    // window is shown and exposed before anything is drawn, so layer sizes and grabs are real.
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({height, width})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
  // Returns the call's code: 0 on success, a nonzero code when the command is refused.
  int draw(const Value& v, const std::string& path = "") { return set("W", path, "draw", v); }
  QwiDraw* engine(const std::string& path = "") {
    // Null when the object is not a QwiVisbase, or when drawing() returns null, as it does for the
    // Label below.
    auto* v = dynamic_cast<QwiVisbase*>(object("W", path));
    return v ? v->drawing() : nullptr;
  }
  // The `state` of W or W.path.
  Value state(const std::string& path = "") {
    EXPECT_EQ(draw(text("state"), path), 0);
    // The reply is copied out by its own stated size, because a later draw or get replaces what
    // result() points at.
    const Reply r = result();
    return Value(r.p, r.p + qwi_value_size(r.p));
  }
  std::uint32_t state_count(const std::string& path = "") { return qwi_item_count(state(path).data()); }
  // The saved result of the last draw (state, textsize, getbitmap).
  Reply result() {
    // Fetches the stored reply of the previous draw, so it must follow the draw whose result is
    // wanted, with no other call in between.
    EXPECT_EQ(get("#", "", nullptr, 1 << 24), 0);
    return reply();
  }
  QRgb layer_pixel(int x, int y, const std::string& path = "") { return engine(path)->layer().pixel(x, y); }
  // The pixels (x, y) that are not white after `commands` on a cleared W.
  std::set<std::pair<int, int>> painted(const Value& commands) {
    // Reset and clear first, so each set is measured on a blank layer with default pen and brush.
    // Two command lists can then be compared by the pixels they touch alone, whatever the colour.
    EXPECT_EQ(draw(nested({bare("reset"), bare("clear")})), 0);
    EXPECT_EQ(draw(commands), 0);
    std::set<std::pair<int, int>> pixels;
    const QImage& layer = engine()->layer();
    for (int y = 0; y < layer.height(); ++y)
      for (int x = 0; x < layer.width(); ++x)
        if (layer.pixel(x, y) != kWhite) pixels.insert({x, y});
    return pixels;
  }
  // Height and width in pixels of a text as textsize measures it.
  std::vector<double> text_size(const Value& t) {
    // The result holds two floats: element 0 is the height and element 1 the width.
    EXPECT_EQ(draw(cmd("textsize", {t})), 0);
    return result().floats();
  }
};

// ---- text runs ----

TEST_F(DrawTest, TextGoesOutInRunsBrokenAtLineEndsReturnsAndTheRunLength) {
  // Text arguments come as text, y, x: the matrix case at y 10, x 20 gives a second run at x 20,
  // one line below 10.
  window();
  const std::string ab = internal_of("ab"), cd = internal_of("cd");
  // Line height and the width of "ab" are measured first, so every expected position below follows
  // from the font in use rather than fixed numbers.
  const std::vector<double> ab_size = text_size(raw_text(ab));
  const double line = ab_size[0], ab_width = ab_size[1];
  ASSERT_GT(line, 0);
  ASSERT_GT(ab_width, 0);
  struct Case {
    const char* what;
    unsigned char breaker;
    double cd_x, cd_y;  // where "cd" starts, "ab" being at 10, 10
  };
  const Case cases[] = {
      {"carriage return (13): the next line at the same x", 13, 10, 10 + line},
      {"return (141): x 0 on the same line", 141, 0, 10},
      {"line feed (10): one line lower where ab ended", 10, 10 + ab_width, 10 + line},
      {"line feed (138)", 138, 10 + ab_width, 10 + line},
      {"form feed (140): only a new run", 140, 10 + ab_width, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case draws "ab", one breaker byte and "cd", and must give exactly two runs. Where "cd"
    // starts shows how the breaker moved the pen.
    ASSERT_EQ(draw(cmd("text", {raw_text(ab + char(c.breaker) + cd), int_scalar(10), int_scalar(10)})), 0);
    const std::vector<QwiTextRun>& runs = engine()->text_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_EQ(runs[0].x, 10);
    EXPECT_EQ(runs[0].y, 10);
    EXPECT_EQ(runs[1].text, "cd");
    EXPECT_EQ(runs[1].x, c.cd_x);
    EXPECT_EQ(runs[1].y, c.cd_y);
  }
  // A backspace moves back by the width of M, never below 0.
  const double m_width = text_size(text("M"))[1];
  ASSERT_EQ(draw(cmd("text", {raw_text(ab + char(8) + cd), int_scalar(10), int_scalar(10)})), 0);
  EXPECT_EQ(engine()->text_runs().at(1).x, 10 + ab_width - m_width);
  // Starting at x 0, five of these breakers would take x far below 0, so the second run's start
  // pins that it stops at 0.
  ASSERT_EQ(draw(cmd("text", {raw_text(ab + char(136) + char(136) + char(136) + char(136) + char(136) + cd),
                              int_scalar(10), int_scalar(0)})),
            0);
  EXPECT_EQ(engine()->text_runs().at(1).x, 0);
  // The rows of a matrix are lines from the same x.
  ASSERT_EQ(draw(cmd("text", {chars("abcd", {2, 2}), int_scalar(10), int_scalar(20)})), 0);
  ASSERT_EQ(engine()->text_runs().size(), 2u);
  EXPECT_EQ(engine()->text_runs()[1].x, 20);
  EXPECT_EQ(engine()->text_runs()[1].y, 10 + line);
}

TEST_F(DrawTest, ALongTextGoesOutInRunsThatContinueOnOneLine) {
  window();
  std::string long_text;
  // 600 characters with no breaker, the ten letters repeated.
  for (int i = 0; i < 600; ++i) long_text += "abcdefghij"[i % 10];
  ASSERT_EQ(draw(cmd("text", {text(long_text), int_scalar(10), int_scalar(5)})), 0);
  const std::vector<QwiTextRun> runs = engine()->text_runs();
  // The text is split at 510 characters into runs of 510 and 90. The second run stays on the same
  // y and starts where textsize says the first 510 characters end, plus the starting x of 5.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text.size(), 510);
  EXPECT_EQ(runs[1].text.size(), 90);
  EXPECT_EQ(runs[0].x, 5);
  EXPECT_EQ(runs[1].y, runs[0].y);
  EXPECT_EQ(runs[1].x, 5 + text_size(text(long_text.substr(0, 510)))[1]);
}

// ---- groups, at once on the layer ----

TEST_F(DrawTest, GroupCommandsChangeTheLayerAtOnce) {
  window();
  // The rectangle in group 3 is filled red, and the layer must show it as soon as draw returns.
  ASSERT_EQ(draw(nested({bare("clear"), cmd("group", {int_scalar(3)}), cmd("brush", {int_scalar(1), ints({255, 0, 0})}),
                         cmd("rect", {int_scalar(10), int_scalar(10), int_scalar(30), int_scalar(30)})})),
            0);
  ASSERT_EQ(layer_pixel(20, 20), kRed);
  // A copy, since the layer is about to change and the last comparison needs the image as it was.
  const QImage shown = engine()->layer().copy();
  // No event is served between the command and the look at the layer.
  ASSERT_EQ(draw(cmd("disablegroup", {int_scalar(3)})), 0);
  EXPECT_EQ(layer_pixel(20, 20), kWhite);
  const Value listed = state();
  // The record lists the disable as its own entry, under the name DisableGroup rather than the
  // lowercase name the command used, with the group number as its argument.
  ASSERT_EQ(qwi_item_count(listed.data()), 5u);
  const Reply last = Reply{listed.data()}.item(4);
  EXPECT_EQ(last.item(0).text(), "DisableGroup");
  EXPECT_EQ(last.item(1).ints(), std::vector<std::int32_t>{3});
  ASSERT_EQ(draw(cmd("enablegroup", {int_scalar(3)})), 0);
  // Enabling brings back exactly the earlier image, pixel for pixel, not just the red box.
  EXPECT_EQ(engine()->layer(), shown);
}

// Commands recorded in a hidden group are not looked at until the group
// shows: a wrong one is then passed over and what follows it is drawn.
TEST_F(DrawTest, AHiddenGroupsWrongCommandIsPassedOverWhenItShows) {
  window();
  const Value i10 = int_scalar(10), i30 = int_scalar(30);
  const Value red_box = nested({cmd("brush", {int_scalar(1), ints({255, 0, 0})}), cmd("rect", {i10, i10, i30, i30})});
  struct Case {
    const char* what;
    Value wrong;
  };
  const Case cases[] = {
      {"rect of 3 numbers", cmd("rect", {i10, i10, i10})},
      {"a file that is not there", cmd("bitmap", {text("/no/such/file.bmp"), i10, i10})},
      {"pen style 7", cmd("pen", {int_scalar(7)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset empties the record, so each case counts its entries from zero.
    ASSERT_EQ(draw(text("reset")), 0);
    // The group is hidden before anything is recorded in it. The wrong command is then stored
    // without being checked and the draw succeeds.
    ASSERT_EQ(draw(cmd("disablegroup", {int_scalar(5)})), 0);
    EXPECT_EQ(draw(nested({cmd("group", {int_scalar(5)}), c.wrong})), 0);
    EXPECT_EQ(draw(red_box), 0);
    EXPECT_EQ(state_count(), 5u) << "group, the wrong command, brush, rect, and the hidden group";
    EXPECT_EQ(layer_pixel(20, 20), kWhite) << "hidden";
    ASSERT_EQ(draw(cmd("enablegroup", {int_scalar(5)})), 0);
    // Showing the group replays it: the wrong command is passed over and the brush and rect after
    // it paint the box red.
    EXPECT_EQ(layer_pixel(20, 20), kRed);
  }
}

TEST_F(DrawTest, DeleteGroupRemovesTheCommandsAndRepaintsUnlessNothingWasRecorded) {
  window();
  // Repaints after the first delete; kept as a named 0 so the last check reads as "one replay and
  // no more".
  const int before = 0;
  ASSERT_EQ(draw(cmd("group", {int_scalar(1)})), 0);
  // The line from (10, 10) to (50, 50) passes through pixel (30, 30), which is how the delete is
  // seen to erase it.
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {10, 10, 50, 50})})), 0);
  ASSERT_EQ(draw(cmd("rect", {int_scalar(60), int_scalar(60), int_scalar(20), int_scalar(20)})), 0);
  ASSERT_EQ(layer_pixel(30, 30), kBlack);
  const int replays = engine()->replay_count();
  // Both numbers are passed at once. Group 2 has nothing in it, yet the state becomes empty,
  // because everything drawn was in group 1.
  ASSERT_EQ(draw(cmd("deletegroup", {int_scalar(1), int_scalar(2)})), 0);
  EXPECT_EQ(state_count(), 0u);
  // The delete replays the remaining record exactly once.
  EXPECT_EQ(engine()->replay_count(), replays + 1);
  EXPECT_NE(layer_pixel(30, 30), kBlack);
  // With nothing recorded there is nothing to repaint.
  ASSERT_EQ(draw(cmd("deletegroup", {int_scalar(1)})), 0);
  EXPECT_EQ(engine()->replay_count(), replays + 1 + before);
}

// ---- the paint cycle ----

TEST_F(DrawTest, OnPaintIsRaisedAfterTheReplay) {
  window();
  ASSERT_EQ(set("W", "", "onPaint", text("P")), 0);
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {10, 10, 50, 50})})), 0);
  // The layer coming into view is a repaint.
  WI_EXPECT_EVENTUALLY(task.system->QueuedCount() == 1);
  // The paint raised by showing the layer is cleared, so the next checks see only what the next
  // steps queue.
  task.system->ClearEventQueue();
  // Showing new drawing is no repaint: it raises no onPaint.
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {10, 50, 50, 10})})), 0);
  // The wait lets any paint events caused by the new line be served before the queue is counted.
  QTest::qWait(50);
  EXPECT_EQ(task.system->QueuedCount(), 0);
  // What the queue holds when each replay is done.
  std::vector<int> queued_at_replay;
  // The observer runs when each replay finishes, so the queue size it records shows whether
  // onPaint was queued before or after the replay.
  engine()->set_replay_observer([&] { queued_at_replay.push_back(task.system->QueuedCount()); });
  ASSERT_EQ(get("W", "", "paint"), 0);
  // The paint call replays synchronously, once, and onPaint is not yet in the queue at that
  // moment.
  ASSERT_EQ(queued_at_replay.size(), 1u);
  EXPECT_EQ(queued_at_replay[0], 0);
  WI_EXPECT_EVENTUALLY(task.system->QueuedCount() > 0);
  const auto rows = queued();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][1], 9);
  // A size change replays in the paint that follows, before its onPaint.
  task.system->ClearEventQueue();
  queued_at_replay.clear();
  // In Qt, resize takes width then height, so the layer must become 260 wide. The line at (30, 30)
  // reappears because the paint after the resize replays the record onto the new layer.
  widget_of("W")->resize(260, 240);
  WI_EXPECT_EVENTUALLY(!queued_at_replay.empty() && task.system->QueuedCount() > 0);
  EXPECT_EQ(queued_at_replay.at(0), 0);
  EXPECT_EQ(engine()->layer().width(), 260);
  EXPECT_EQ(layer_pixel(30, 30), kBlack);
  // Cleared so the lambda, which captures locals of this test by reference, is not called after
  // they are gone.
  engine()->set_replay_observer(nullptr);
}

TEST_F(DrawTest, AutodrawOffDrawsWithoutRecordingAndARepaintShowsOnlyTheRecord) {
  window();
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {10, 10, 50, 50})})), 0);
  // With autodraw 0 the second line is drawn on the layer but not stored, as the state count of 1
  // shows.
  ASSERT_EQ(set("W", "", "autodraw", int_scalar(0)), 0);
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {10, 50, 50, 10})})), 0);
  EXPECT_EQ(state_count(), 1u);
  EXPECT_EQ(layer_pixel(40, 20), kBlack);  // the second line, on the layer
  QTest::qWait(50);                          // paint events show the layer as it is
  EXPECT_EQ(layer_pixel(40, 20), kBlack);
  ASSERT_EQ(set("W", "", "autodraw", int_scalar(1)), 0);
  // The explicit paint replays only the record: the first line at (20, 20) stays, and the
  // unrecorded one at (40, 20) is gone.
  ASSERT_EQ(get("W", "", "paint"), 0);
  EXPECT_EQ(layer_pixel(20, 20), kBlack);
  EXPECT_NE(layer_pixel(40, 20), kBlack);
}

TEST_F(DrawTest, ADrawingOnAButtonLiesOverItAndTheButtonStillTakesClicks) {
  window();
  // The box {20, 20, 40, 120} gives a button 40 high and 120 wide, which the getbitmap shape below
  // confirms.
  ASSERT_EQ(make("W", "B", "Button", {text("where"), ints({20, 20, 40, 120}), text("caption"), text("Go")}), 0);
  ASSERT_EQ(set("W", "B", "onClick", text("C")), 0);
  auto* button = qobject_cast<QPushButton*>(widget_of("W", "B"));
  ASSERT_NE(button, nullptr);
  // Pen 0 leaves the red rectangle without an outline, so pixel (10, 10) inside it is plain red.
  ASSERT_EQ(draw(nested({cmd("pen", {int_scalar(0)}), cmd("brush", {int_scalar(1), ints({255, 0, 0})}),
                         cmd("rect", {int_scalar(5), int_scalar(5), int_scalar(20), int_scalar(20)})}),
                 "B"),
            0);
  ASSERT_NE(engine("B"), nullptr);
  // The engine draws onto the button widget itself.
  EXPECT_EQ(engine("B")->surface(), button);
  WI_EXPECT_EVENTUALLY(button->grab().toImage().pixel(10, 10) == kRed);
  // Outside the drawing the button shows itself.
  EXPECT_NE(button->grab().toImage().pixel(60, 30), kRed);
  // Real presses and hovers repaint the button; the drawing stays over it
  // and the click reaches the button through the layer.
  QTest::mouseMove(button, QPoint(60, 20));
  // The click lands inside the drawing. The layer above the button must let it through, and the
  // onClick queued for B's tie is the proof.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
  const std::int32_t b_tie = tie("W", "B");
  bool clicked = false;
  for (const auto& row : queued()) clicked |= row[1] == wi_event::onClick && row[0] == b_tie;
  EXPECT_TRUE(clicked);
  EXPECT_EQ(button->grab().toImage().pixel(10, 10), kRed);
  // getbitmap gives the drawing on the button's colour.
  ASSERT_EQ(draw(text("getbitmap"), "B"), 0);
  const Reply b = result();
  ASSERT_EQ(b.shape(), (std::vector<std::uint32_t>{40, 120}));
  // The result is row-major, 40 rows of 120. Row 10, column 10 is index 10 × 120 + 10 = 1210,
  // inside the red rectangle.
  EXPECT_EQ(b.ints()[10 * 120 + 10], 255);
}

TEST_F(DrawTest, ScrollingControlsAreDrawnOnTheirViewportAndALabelKeepsNoDrawing) {
  window();
  ASSERT_EQ(make("W", "L", "List", {text("where"), ints({10, 10, 80, 80})}), 0);
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {0, 0, 20, 20})}), "L"), 0);
  auto* list = qobject_cast<QAbstractScrollArea*>(widget_of("W", "L"));
  ASSERT_NE(list, nullptr);
  // For a scroll area the engine's surface is its viewport, not the outer widget.
  EXPECT_EQ(engine("L")->surface(), list->viewport());
  ASSERT_EQ(make("W", "T", "Label", {text("where"), ints({100, 10, 20, 80})}), 0);
  // A Label refuses drawing with code 24 and gets no engine at all.
  EXPECT_EQ(draw(cmd("line", {matrix(2, 2, {0, 0, 20, 20})}), "T"), 24);
  EXPECT_EQ(engine("T"), nullptr);
}

TEST_F(DrawTest, AUserScaleFollowsTheWindowsSize) {
  window(100, 100);
  // With scale 100 100 the client area runs 0 to 100 user units each way, so the line is the full
  // diagonal down to pixel (99, 99).
  ASSERT_EQ(draw(nested({bare("clear"), cmd("scale", {int_scalar(100), int_scalar(100)}),
                         cmd("line", {matrix(2, 2, {0, 0, 100, 100})})})),
            0);
  EXPECT_EQ(layer_pixel(99, 99), kBlack);
  // The user drags the window larger.
  widget_of("W")->resize(300, 200 + static_cast<QwiVisbase*>(object("W"))->MenuBarHeight());
  WI_EXPECT_EVENTUALLY(engine()->layer().size() == QSize(300, 200) && layer_pixel(299, 199) == kBlack);
  EXPECT_EQ(layer_pixel(150, 100), kBlack);
  // After the resize, x maps 100 units to 300 pixels and y maps 100 units to 200, so y 50 gives
  // 100 pixels.
  EXPECT_EQ(engine()->UserXtoPixels(100), 300);
  EXPECT_EQ(engine()->UserYtoPixels(50), 100);
}

// A figure whose box is one pixel (from x y to x+1 y+1) still outlines that
// pixel with the pen, as a box of 1 × 2 draws two: a program plots points as
// rectangles of 1 × 1 since `point` is not offered.
TEST_F(DrawTest, AFigureOfOnePixelPaintsThatPixel) {
  window(60, 60);
  const Value one = int_scalar(1);
  struct Case {
    const char* what;
    Value figure;
    int x, y;
  };
  const std::vector<Case> cases = {
      {"rect", cmd("rect", {int_scalar(20), int_scalar(10), one, one}), 10, 20},
      {"rounded rect", cmd("rect", {int_scalar(20), int_scalar(10), one, one, one, one}), 10, 20},
      {"ellipse", cmd("ellipse", {int_scalar(20), int_scalar(10), one, one}), 10, 20},
      {"rect of a matrix row", cmd("rect", {matrix(1, 4, {20, 10, 1, 1})}), 10, 20},
      {"ellipse of a vector", cmd("ellipse", {ints({20, 10, 1, 1})}), 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from reset, so one figure's red pixel cannot leak into the next case's
    // checks.
    ASSERT_EQ(draw(nested({bare("reset"), cmd("pen", {one, int_scalar(255)}), c.figure})), 0);
    EXPECT_EQ(layer_pixel(c.x, c.y), kRed);
    EXPECT_EQ(layer_pixel(c.x + 1, c.y), kWhite);
    EXPECT_EQ(layer_pixel(c.x, c.y + 1), kWhite);
  }
}

// A figure drawn without an outline (pen style 0, or a circle or chord of
// style 0) covers the pixels the outlined figure of its box covers, in the
// brush: a rectangle of 20 × 20 is 20 × 20 pixels with or without its pen,
// quarter pies and half chords of a circle fill its disc, and an xor fill
// changes each of those pixels once.
TEST_F(DrawTest, AFigureWithoutItsOutlineCoversThePixelsTheOutlinedFigureCovers) {
  window(120, 120);
  const Value n0 = int_scalar(0), n1 = int_scalar(1), n10 = int_scalar(10), n20 = int_scalar(20), n50 = int_scalar(50);
  const Value red_brush = cmd("brush", {n1, int_scalar(255)}), no_pen = cmd("pen", {n0});
  // Builds a circle or chord of radius 20 and ratio 1 centred at (50, 50), with the given start
  // and end angles and style.
  auto circle = [&](const char* name, int start, int end, int style) {
    return cmd(name, {n50, n50, n20, n1, int_scalar(start), int_scalar(end), int_scalar(style)});
  };
  // The reference for every circle case below: a filled circle of the same centre and radius,
  // drawn with the default pen.
  const Value disc = nested({red_brush, cmd("circle", {n50, n50, n20})});
  struct Case {
    const char* what;
    Value drawn, outlined;
  };
  const std::vector<Case> cases = {
      {"rect", nested({no_pen, red_brush, cmd("rect", {n10, n10, n20, n20})}),
       nested({red_brush, cmd("rect", {n10, n10, n20, n20})})},
      {"rounded rect", nested({no_pen, red_brush, cmd("rect", {n10, n10, n20, n20, int_scalar(2), int_scalar(2)})}),
       nested({red_brush, cmd("rect", {n10, n10, n20, n20, int_scalar(2), int_scalar(2)})})},
      {"ellipse", nested({no_pen, red_brush, cmd("ellipse", {n10, n10, n20, n20})}),
       nested({red_brush, cmd("ellipse", {n10, n10, n20, n20})})},
      {"narrow ellipse", nested({no_pen, red_brush, cmd("ellipse", {n10, int_scalar(30), int_scalar(7), int_scalar(13)})}),
       nested({red_brush, cmd("ellipse", {n10, int_scalar(30), int_scalar(7), int_scalar(13)})})},
      {"circle", nested({no_pen, red_brush, cmd("circle", {n50, n50, n20})}), disc},
      {"full chord", nested({no_pen, red_brush, circle("chord", 0, 360, 3)}), disc},
      {"four quarter pies", nested({red_brush, circle("circle", 0, 90, 0), circle("circle", 90, 180, 0),
                                    circle("circle", 180, 270, 0), circle("circle", 270, 360, 0)}),
       disc},
      {"two half chords", nested({red_brush, circle("chord", 0, 180, 0), circle("chord", 180, 360, 0)}), disc},
      {"pie drawn in one", nested({no_pen, red_brush, circle("circle", 0, 90, 7)}),
       nested({red_brush, circle("circle", 0, 90, 7)})},
      {"chord drawn in one", nested({no_pen, red_brush, circle("chord", 30, 250, 3)}),
       nested({red_brush, circle("chord", 30, 250, 3)})},
      {"xor ellipse", nested({cmd("mode", {int_scalar(-1), int_scalar(7)}), no_pen, red_brush,
                              cmd("ellipse", {n10, n10, n20, n20})}),
       nested({red_brush, cmd("ellipse", {n10, n10, n20, n20})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set equality, not colour equality: an outline in the pen colour and the same pixels in the
    // brush colour count as the same.
    const std::set<std::pair<int, int>> outlined = painted(c.outlined);
    ASSERT_FALSE(outlined.empty());
    EXPECT_EQ(painted(c.drawn), outlined);
  }
}

// An arc, and the arc of a pie or a chord, lies on the ellipse its box
// draws: quarter arcs make up that ellipse's outline, and a whole turn given
// as an arc is that outline.
TEST_F(DrawTest, AnArcLiesOnTheEllipseOfItsBox) {
  window(120, 120);
  const Value n1 = int_scalar(1), n20 = int_scalar(20), n50 = int_scalar(50);
  const Value hollow = cmd("brush", {int_scalar(0)});
  auto arc = [&](const char* name, int start, int end) {
    // Style 1 on each call, the style the arc cases share, compared against the ellipse outline.
    return cmd(name, {n50, n50, n20, n1, int_scalar(start), int_scalar(end), n1});
  };
  // The box from (30, 30), 40 by 40, is the ellipse of the centre-50, radius-20 circle the arcs
  // use.
  const std::set<std::pair<int, int>> ellipse =
      painted(nested({hollow, cmd("ellipse", {int_scalar(30), int_scalar(30), int_scalar(40), int_scalar(40)})}));
  ASSERT_FALSE(ellipse.empty());
  struct Case {
    const char* what;
    Value drawn;
  };
  const std::vector<Case> cases = {
      {"four quarter arcs", nested({hollow, arc("circle", 0, 90), arc("circle", 90, 180), arc("circle", 180, 270),
                                    arc("circle", 270, 360)})},
      {"an arc round from 90 to 450", nested({hollow, arc("circle", 90, 450)})},
      {"a chord's full arc", nested({hollow, arc("chord", 0, 360)})},
      {"a chord's arc round from 45 to 405", nested({hollow, arc("chord", 45, 405)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(painted(c.drawn), ellipse);
  }
  // The arc of an outlined pie is the quarter of that outline, and its fill
  // reaches it.
  const std::set<std::pair<int, int>> pie =
      painted(nested({cmd("brush", {n1, int_scalar(255)}), arc("circle", 0, 90)}));
  // Only the ellipse's quarter with x at least 50 and y below 50 must be in the pie. Which quarter
  // that is shows which way angle 0 to 90 turns here.
  for (const auto& [x, y] : ellipse) {
    if (x >= 50 && y < 50) {
      EXPECT_TRUE(pie.count({x, y})) << x << " " << y;
    }
  }
  // (69, 45) lies on the outline next to the pie's edge, and the red at (68, 45) just inside it
  // shows the fill reaches the arc.
  EXPECT_TRUE(pie.count({69, 45}));
  EXPECT_EQ(layer_pixel(68, 45), kRed);
}

TEST_F(DrawTest, CopyPutsTheReplayedDrawingOnTheClipboard) {
  window(60, 80);
  ASSERT_EQ(draw(nested({bare("clear"), cmd("line", {matrix(2, 2, {10, 10, 50, 50})})})), 0);
  ASSERT_EQ(draw(text("copy")), 0);
  const QImage copied = QGuiApplication::clipboard()->image();
  // window(60, 80) is 60 high and 80 wide, so the copied image is QSize(80, 60) in Qt's
  // width-then-height order.
  ASSERT_EQ(copied.size(), QSize(80, 60));
  // The alpha byte is forced opaque before comparing, so only the colour channels are checked,
  // whatever alpha the clipboard image carries.
  EXPECT_EQ(copied.pixel(30, 30) | 0xFF000000, kBlack);
  EXPECT_EQ(copied.pixel(5, 5) | 0xFF000000, kWhite);
}

// ---- brush patterns outlive their commands ----

TEST_F(DrawTest, ABrushPatternOutlivesTheCommandThatReadIt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("p.bmp");
  QImage pattern(2, 2, QImage::Format_RGB32);
  pattern.setPixel(0, 0, qRgb(255, 0, 0));
  pattern.setPixel(1, 0, qRgb(0, 255, 0));
  pattern.setPixel(0, 1, qRgb(0, 0, 255));
  pattern.setPixel(1, 1, qRgb(255, 255, 255));
  ASSERT_TRUE(pattern.save(path, "BMP"));
  const Value file = text(path.toStdString());
  window();
  // Not recorded: the command and what it read are gone once it has run.
  ASSERT_EQ(set("W", "", "autodraw", int_scalar(0)), 0);
  ASSERT_EQ(draw(nested({bare("clear"), cmd("pen", {int_scalar(0)}), cmd("brush", {int_scalar(-2), file})})), 0);
  // The file is deleted before any rect uses the brush. The pattern must already be held in
  // memory, or the rects below could not show it.
  ASSERT_TRUE(QFile::remove(path));
  for (int at : {0, 40, 80}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(draw(cmd("rect", {int_scalar(at), int_scalar(at), int_scalar(20), int_scalar(20)})), 0);
    // Each rect starts on an even pixel, so its top-left 2 × 2 corner shows the pattern's red,
    // green and blue in their saved places.
    EXPECT_EQ(layer_pixel(at, at), qRgb(255, 0, 0));
    EXPECT_EQ(layer_pixel(at + 1, at), qRgb(0, 255, 0));
    EXPECT_EQ(layer_pixel(at, at + 1), qRgb(0, 0, 255));
  }
  // Nothing was stored while autodraw was off, so the brush that painted came only from that
  // single unrecorded command.
  EXPECT_EQ(state_count(), 0u);
  // Recorded, then deleted or reset: drawing goes on, from what a repaint
  // left (the defaults and the commands that remain).
  ASSERT_TRUE(pattern.save(path, "BMP"));
  ASSERT_EQ(set("W", "", "autodraw", int_scalar(1)), 0);
  ASSERT_EQ(draw(nested({cmd("group", {int_scalar(1)}), cmd("brush", {int_scalar(-2), file}),
                         cmd("rect", {int_scalar(100), int_scalar(100), int_scalar(20), int_scalar(20)})})),
            0);
  // (103, 102) is an odd x on an even y, so it shows the pattern's top-right pixel, green.
  EXPECT_EQ(layer_pixel(103, 102), qRgb(0, 255, 0));
  ASSERT_EQ(draw(cmd("deletegroup", {int_scalar(1)})), 0);
  // This rect is drawn after deletegroup's repaint, with the brush that repaint left in place.
  ASSERT_EQ(draw(cmd("rect", {int_scalar(140), int_scalar(140), int_scalar(20), int_scalar(20)})), 0);
  // Reset empties the record and restores the default brush after the pattern brush, so the rect
  // at 160 is not filled. Only that rect is left in the state.
  ASSERT_EQ(draw(nested({cmd("brush", {int_scalar(-2), file}), text("reset"),
                         cmd("rect", {int_scalar(160), int_scalar(160), int_scalar(20), int_scalar(20)})})),
            0);
  EXPECT_EQ(layer_pixel(165, 165), kWhite);  // reset gave the default brush back
  EXPECT_EQ(state_count(), 1u);
}

// ---- coordinates beyond the 32-bit range ----

TEST_F(DrawTest, HugeCoordinatesAreClampedToThe32BitRange) {
  window();
  QwiDraw* e = nullptr;
  ASSERT_EQ(draw(text("clear")), 0);
  e = engine();
  ASSERT_NE(e, nullptr);
  // Conversions saturate rather than overflow: values above the range give INT32_MAX, values below
  // give INT32_MIN, infinity counts as huge, and NaN gives 0.
  EXPECT_EQ(e->UserXtoPixels(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(e->UserYtoPixels(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(e->UserWidthtoPixels(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(e->UserHeighttoPixels(std::numeric_limits<double>::quiet_NaN()), 0);
  // The fraction is dropped towards zero: -2.9 becomes -2, not -3.
  EXPECT_EQ(e->UserXtoPixels(-2.9), -2);
  // The line runs towards the clamped point: the diagonal.
  ASSERT_EQ(draw(cmd("line", {floats({10, 10, 1e300, 1e300}, {2, 2})})), 0);
  for (int k : {10, 50, 100, 199}) EXPECT_EQ(layer_pixel(k, k), kBlack) << k;
  // (100, 50) is off the diagonal, so it must stay white; the line is not a smear.
  EXPECT_EQ(layer_pixel(100, 50), kWhite);
  // Every figure and text far away, or as large as the range: drawn or
  // refused, never undefined.
  const Value huge = float_scalar(1e300), tiny = float_scalar(-1e300);
  const std::vector<Value> commands = {
      cmd("rect", {huge, tiny, huge, huge}),
      cmd("rect", {tiny, tiny, huge, huge, huge, huge}),
      cmd("ellipse", {tiny, tiny, huge, huge}),
      cmd("circle", {int_scalar(50), int_scalar(50), huge}),
      cmd("circle", {int_scalar(50), int_scalar(50), huge, int_scalar(1), int_scalar(0), int_scalar(90), int_scalar(7)}),
      cmd("circle", {int_scalar(50), int_scalar(50), huge, huge, tiny, huge, int_scalar(3), huge}),
      cmd("chord", {huge, huge, huge, int_scalar(1), huge, tiny, int_scalar(3)}),
      cmd("chord", {int_scalar(50), int_scalar(50), int_scalar(20), int_scalar(1), tiny, huge, int_scalar(3), int_scalar(5)}),
      cmd("poly", {floats({10, 10, 1e300, 20, 30, -1e300, -1e300, 1e300}, {4, 2})}),
      cmd("seg", {floats({-1e300, 5, 1e300, 5}, {1, 4})}),
      cmd("text", {text("far"), huge, tiny}),
      cmd("bitmap", {ints({255, 0, 0, 255}, {2, 2}), huge, huge, huge, huge, int_scalar(1)}),
      cmd("bitmap", {ints({255, 0, 0, 255}, {2, 2}), tiny, tiny, huge, huge, int_scalar(0)}),
      cmd("font", {text("Arial"), huge}),
      cmd("scale", {float_scalar(1e-300), float_scalar(1e-300)}),
      cmd("line", {floats({1, 1, 2, 2}, {2, 2})}),
      cmd("scale", {float_scalar(1e300), float_scalar(-1e300), float_scalar(1e300), float_scalar(1e300)}),
      cmd("line", {floats({1, 1, 2, 2}, {2, 2})}),
      cmd("textsize", {text("abc")}),
  };
  // Code 12 is taken as the refusal for such values. Any other code, or a crash, fails the case.
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    const int rc = draw(commands[i]);
    EXPECT_TRUE(rc == 0 || rc == 12) << rc;
  }
  // The size in user units of a scale that tiny is finite.
  for (double x : result().floats()) EXPECT_TRUE(std::isfinite(x));
  ASSERT_EQ(draw(text("getbitmap")), 0);
  // After all of it the layer still has its window's size.
  EXPECT_EQ(result().shape(), (std::vector<std::uint32_t>{200, 200}));
}

// ---- wrong arguments ----

TEST_F(DrawTest, EveryCommandRefusesWrongArgumentsAndRecordsNothing) {
  window();
  // A fresh window, so each refused command can be checked against an empty record.
  const Value m22 = matrix(2, 2, {1, 2, 3, 4}), n = int_scalar(5), t = text("ab");
  struct Case {
    const char* what;
    Value command;
    int code;
  };
  const std::vector<Case> cases = {
      {"number", n, 12},
      {"unknown name", text("nothing"), 12},
      {"name of 30", text(std::string(30, 'a')), 20},
      {"argument-taking name bare", text("rect"), 12},
      {"character matrix", chars("clear", {1, 5}), 12},
      {"nested matrix", nested_shaped({t, t, t, t}, {2, 2}), 16},
      {"enclosed number", enclose(n), 12},
      {"first item a number", nested({n, n}), 12},
      {"clear with an argument", cmd("clear", {n}), 20},
      {"a list led by a bare name", nested({text("clear"), cmd("line", {m22})}), 20},
      {"point", cmd("point", {n, n}), 24},
      {"clip", cmd("clip"), 24},
      {"window", cmd("window", {n}), 24},
      {"line: vector", cmd("line", {ints({1, 2, 3, 4})}), 16},
      {"line: text", cmd("line", {chars("abcd", {2, 2})}), 12},
      {"line: nested", cmd("line", {nested_shaped({n, n, n, n}, {2, 2})}), 12},
      {"line: 3 columns", cmd("line", {matrix(2, 3, {1, 2, 3, 4, 5, 6})}), 20},
      {"line: a good then a bad matrix", cmd("line", {m22, n}), 16},
      {"poly: 1 column", cmd("poly", {matrix(2, 1, {1, 2})}), 20},
      {"seg: 3 columns", cmd("seg", {matrix(1, 3, {1, 2, 3})}), 20},
      {"rect: 3 numbers", cmd("rect", {n, n, n}), 20},
      {"rect: 5 numbers", cmd("rect", {n, n, n, n, n}), 20},
      {"rect: text number", cmd("rect", {n, t, n, n}), 12},
      {"rect: vector of 5", cmd("rect", {ints({1, 2, 3, 4, 5})}), 20},
      {"rect: vector then scalar", cmd("rect", {ints({1, 2, 3, 4}), n}), 16},
      {"rect: text vector", cmd("rect", {text("abcd")}), 12},
      {"rect: matrix and more", cmd("rect", {matrix(1, 4, {1, 2, 3, 4}), n}), 20},
      {"rect: matrix of 5 columns", cmd("rect", {matrix(1, 5, {1, 2, 3, 4, 5})}), 20},
      {"rect: character matrix", cmd("rect", {chars("abcd", {1, 4})}), 12},
      {"rect: rank 3", cmd("rect", {ints({1, 2, 3, 4}, {1, 1, 4})}), 16},
      {"ellipse: 6 numbers", cmd("ellipse", {n, n, n, n, n, n}), 20},
      {"circle: 2 numbers", cmd("circle", {n, n}), 20},
      {"circle: 5 numbers", cmd("circle", {n, n, n, n, n}), 20},
      {"circle: 9 numbers", cmd("circle", {n, n, n, n, n, n, n, n, n}), 20},
      {"circle: style 8", cmd("circle", {n, n, n, n, n, n, int_scalar(8)}), 12},
      {"circle: style ¯1", cmd("circle", {n, n, n, n, n, n, int_scalar(-1)}), 12},
      {"circle: style 2.5", cmd("circle", {n, n, n, n, n, n, float_scalar(2.5)}), 12},
      {"circle: rows of 5", cmd("circle", {matrix(1, 5, {1, 2, 3, 4, 5})}), 20},
      {"chord: vector of 2", cmd("chord", {ints({1, 2})}), 20},
      {"text: 3 items", cmd("text", {t, n}), 20},
      {"text: 7 items", cmd("text", {t, n, n, n, n, n}), 20},
      {"text: height without width", cmd("text", {t, n, n, n}), 12},
      {"text: number text", cmd("text", {n, n, n}), 12},
      {"text: text position", cmd("text", {t, t, n}), 12},
      {"text: rank 3", cmd("text", {chars("abcdefgh", {2, 2, 2}), n, n}), 12},
      {"textsize: a number", cmd("textsize", {t, n}), 12},
      {"bitmap: a number", cmd("bitmap", {n}), 16},
      {"bitmap: a float matrix", cmd("bitmap", {floats({1, 2, 3, 4}, {2, 2})}), 16},
      {"bitmap: 2 items", cmd("bitmap", {m22, n}), 12},
      {"bitmap: 4 items", cmd("bitmap", {m22, n, n, n}), 12},
      {"bitmap: 7 items", cmd("bitmap", {m22, n, n, n, n, n, n}), 20},
      {"bitmap: a text position", cmd("bitmap", {m22, t, n}), 12},
      {"bitmap: vector form of 7", cmd("bitmap", {nested({m22, n, n, n, n, n, n})}), 20},
      {"bitmap: vector form of a number", cmd("bitmap", {nested({n, n, n})}), 12},
      {"bitmap: a numeric vector item", cmd("bitmap", {nested({m22}), ints({1, 2})}), 12},
      {"bitmap: no such file", cmd("bitmap", {text("/no/such/file.bmp")}), 88},
      {"bitmap: a file name of 300", cmd("bitmap", {text(std::string(300, 'a'))}), 20},
      {"pen: no style", cmd("pen"), 20},
      {"pen: 6 numbers", cmd("pen", {n, n, n, n, n, n}), 20},
      {"pen: style 7", cmd("pen", {int_scalar(7)}), 24},
      {"pen: style ¯1", cmd("pen", {int_scalar(-1)}), 24},
      {"pen: component 256", cmd("pen", {int_scalar(1), int_scalar(256), n, n}), 12},
      {"pen: text colour", cmd("pen", {int_scalar(1), t}), 12},
      {"brush: no style", cmd("brush"), 20},
      {"brush: 4 items", cmd("brush", {int_scalar(1), n, n}), 20},
      {"brush: style 8", cmd("brush", {int_scalar(8)}), 24},
      {"brush: style ¯3", cmd("brush", {int_scalar(-3)}), 24},
      {"brush: colour of 2", cmd("brush", {int_scalar(1), ints({1, 2})}), 12},
      {"brush: component ¯1", cmd("brush", {int_scalar(1), ints({-1, 0, 0})}), 12},
      {"brush ¯2: no file", cmd("brush", {int_scalar(-2)}), 20},
      {"brush ¯2: a number", cmd("brush", {int_scalar(-2), n}), 12},
      {"brush ¯2: no such file", cmd("brush", {int_scalar(-2), text("/no/such/file.bmp")}), 12},
      {"colour: none", cmd("colour"), 20},
      {"colour: 5 items", cmd("colour", {n, n, n, n}), 20},
      {"colour: 4 numbers", cmd("colour", {ints({1, 2, 3, 4})}), 12},
      {"colour: component 256", cmd("colour", {ints({256, 0, 0})}), 12},
      {"colour: text", cmd("color", {t}), 12},
      {"font: none", cmd("font"), 20},
      {"font: 7 items", cmd("font", {t, n, n, t, n, n}), 20},
      {"font: number name", cmd("font", {n}), 12},
      {"font: name of 300", cmd("font", {text(std::string(300, 'a'))}), 20},
      {"font: text size", cmd("font", {t, t}), 12},
      {"font: text style", cmd("font", {t, n, t}), 12},
      {"font: two angles", cmd("font", {t, n, n, t, ints({1, 2})}), 20},
      {"font: two sizes", cmd("font", {t, ints({1, 2})}), 20},
      {"font: fractional style", cmd("font", {t, n, float_scalar(1.5)}), 12},
      {"mode: 5 items", cmd("mode", {n, n, n, n}), 20},
      {"mode: background 2", cmd("mode", {int_scalar(2)}), 12},
      {"mode: raster 0", cmd("mode", {int_scalar(1), int_scalar(0)}), 12},
      {"mode: raster 17", cmd("mode", {int_scalar(1), int_scalar(17)}), 12},
      {"mode: third 2", cmd("mode", {int_scalar(1), int_scalar(1), int_scalar(2)}), 12},
      {"scale: none", cmd("scale"), 20},
      {"scale: 4 items", cmd("scale", {n, n, n}), 20},
      {"scale: code 0", cmd("scale", {int_scalar(0)}), 12},
      {"scale: code 7 off a chart", cmd("scale", {int_scalar(7)}), 12},
      {"scale: height 0", cmd("scale", {int_scalar(0), n}), 12},
      {"scale: first of 5 not 0", cmd("scale", {int_scalar(1), n, n, n, n}), 12},
      {"scale: text", cmd("scale", {t, n}), 12},
      {"group: none", cmd("group"), 20},
      {"group: ¯1", cmd("group", {int_scalar(-1)}), 12},
      {"group: text", cmd("group", {t}), 12},
      {"deletegroup: matrix", cmd("deletegroup", {m22}), 16},
      {"disablegroup: a vector among scalars", cmd("disablegroup", {n, ints({1, 2})}), 16},
      {"enablegroup: fraction", cmd("enablegroup", {float_scalar(0.5)}), 12},
      {"a list stopping at its first failure", nested({cmd("rect", {n, n, n}), text("clear")}), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(draw(c.command), c.code);
    // The command is refused whole, so a state of 0 means nothing it held was recorded either.
    EXPECT_EQ(state_count(), 0u) << "recorded";
  }
  // In a hidden group a drawing command is skipped: it succeeds and is
  // recorded whatever its arguments (the list, each of its two commands).
  // What is refused before a command is known, and the commands a hidden
  // group leaves alone, refuse as before.
  const std::set<std::string> still_refused = {
      "number",       "unknown name",    "name of 30", "argument-taking name bare", "character matrix",
      "nested matrix", "enclosed number", "first item a number", "point", "clip", "window", "textsize: a number",
      "group: none",  "group: ¯1",       "group: text", "deletegroup: matrix", "disablegroup: a vector among scalars",
      "enablegroup: fraction"};
  // Commands given without a group command land in group 0 here, so hiding group 0 makes every
  // later drawing command in this loop recorded but skipped.
  ASSERT_EQ(draw(cmd("disablegroup", {int_scalar(0)})), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("hidden group: ") + c.what);
    const bool refused = still_refused.count(c.what) > 0;
    // Accepted cases record one entry each, except the two-command list, which records both its
    // commands.
    const std::uint32_t records = refused ? 0u : std::string(c.what) == "a list stopping at its first failure" ? 2u : 1u;
    EXPECT_EQ(draw(c.command), refused ? c.code : 0);
    // The extra 1 is the hidden-group entry, which stays put. deletegroup 0 removes only what the
    // case added, so the next case counts from the same 1.
    EXPECT_EQ(state_count(), 1u + records) << "recorded";  // and the hidden group
    ASSERT_EQ(draw(cmd("deletegroup", {int_scalar(0)})), 0);
  }
}

// ---- random command arrays ----

// Random values of the shapes commands take and of many they do not.
class RandomCommands {
 public:
  explicit RandomCommands(std::uint32_t seed) : rng_(seed) {}

  Value command() {
    // One time in eight: a bare name, or one command enclosed as a scalar. Otherwise one in six of
    // the rest is a list of 1 to 3 commands, and the remainder is a single command.
    if (pick(8) == 0) return pick(2) ? text(name()) : enclose(command_item());
    if (pick(6) == 0) {
      std::vector<Value> list;
      for (int i = 0, n = 1 + pick(3); i < n; ++i) list.push_back(command_item());
      return nested(list);
    }
    return command_item();
  }

 private:
  // Uniform on 0 to n − 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string name() {
    // Besides the real names, the list holds names the engine must refuse: different case, an
    // unknown name, and the empty string.
    static const char* names[] = {"state", "reset", "copy", "getbitmap", "clear", "default", "line", "poly", "seg",
                                  "rect", "ellipse", "circle", "chord", "text", "textsize", "?text", "bitmap",
                                  "icon", "picture", "pen", "brush", "color", "colour", "font", "mode",
                                  "scale", "group", "deletegroup", "disablegroup", "enablegroup", "point",
                                  "clip", "window", "LINE", "Rect", "x", ""};
    return names[pick(int(std::size(names)))];
  }
  Value command_item() {
    std::vector<Value> items{text(name())};
    // Zero to eight arguments, each at depth 2, so an argument can nest at most two levels deeper.
    for (int i = 0, n = pick(9); i < n; ++i) items.push_back(argument(2));
    return nested(items);
  }
  double number() {
    // Boundary values are mixed in one draw in three, the rest spread uniformly over −200 to 200.
    static const double edges[] = {0, 1, -1, 0.5, 3, 7, 8, 255, 256, 360, 720, -2, 1e300, -1e300, 1e-300, 2147483648.0, 50};
    if (pick(3) == 0) return edges[pick(int(std::size(edges)))];
    return std::uniform_real_distribution<double>(-200, 200)(rng_);
  }
  std::int32_t integer() {
    static const std::int32_t edges[] = {0, 1, -1, -2, 2, 3, 6, 7, 8, 16, 17, 255, 256, 360,
                                         std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
    if (pick(3) == 0) return edges[pick(int(std::size(edges)))];
    return std::uniform_int_distribution<std::int32_t>(-100, 300)(rng_);
  }
  // Rank 0, 1, 2 or 3 with small lengths that include 0, so empty arrays come up often.
  std::vector<std::uint32_t> shape() {
    switch (pick(4)) {
      case 0: return {};
      case 1: return {std::uint32_t(pick(9))};
      case 2: return {std::uint32_t(pick(5)), std::uint32_t(pick(9))};
      default: return {std::uint32_t(pick(3)), std::uint32_t(pick(3)), std::uint32_t(pick(3))};
    }
  }
  Value argument(int depth) {
    std::vector<std::uint32_t> s = shape();
    std::size_t count = 1;
    // An empty shape gives a count of 1, a scalar; any zero length gives 0 items.
    for (std::uint32_t d : s) count *= d;
    // At depth 0 only the five flat kinds can come out, which ends the recursion.
    switch (pick(depth > 0 ? 7 : 5)) {
      case 0: {
        std::vector<std::int32_t> v(count);
        for (auto& x : v) x = integer();
        return ints(v, s);
      }
      case 1: {
        std::vector<double> v(count);
        for (auto& x : v) x = number();
        return floats(v, s);
      }
      case 2: {
        std::vector<int> v(count);
        for (auto& x : v) x = pick(2);
        return bools(v, s);
      }
      case 3: {
        std::string str;
        // Raw bytes, not translated through fontin, so any of the 256 codes can reach the engine.
        for (std::size_t i = 0; i < count; ++i) str += static_cast<char>(pick(256));
        Value v = header(11, s, count);
        std::memcpy(&v[12 + 4 * s.size()], str.data(), count);
        return v;
      }
      case 4: return text(pick(2) ? "Arial" : "abc");
      case 5: {
        std::vector<Value> items;
        for (int i = 0, n = pick(6); i < n; ++i) items.push_back(argument(depth - 1));
        return nested(items);
      }
      // Enclosing adds one level of depth, like the nested case above.
      default: return enclose(argument(depth - 1));
    }
  }

  std::mt19937 rng_;
};

TEST_F(DrawTest, RandomCommandArraysGiveErrorsOnlyAndTheirStateRedraws) {
  window(120, 160);
  // Every command must end in one of these codes; anything else, or a crash, fails at once.
  const std::set<int> codes = {0, 12, 16, 20, 24, 68, 88};
  // A fixed seed, so a failing command array comes back the same on every run.
  RandomCommands random(20240611);
  int succeeded = 0;
  for (int i = 0; i < 2500; ++i) {
    SCOPED_TRACE(i);
    const int rc = draw(random.command());
    ASSERT_TRUE(codes.count(rc)) << "code " << rc;
    succeeded += rc == 0;
  }
  // At least 100 successes show the generator reaches real drawing, not only refusals.
  EXPECT_GT(succeeded, 100);
  // What was recorded draws again, as it is, on a second window.
  ASSERT_EQ(draw(text("state")), 0);
  const Reply state = result();
  // The state is copied by its size before make and set overwrite the reply.
  const Value saved(state.p, state.p + qwi_value_size(state.p));
  ASSERT_EQ(make("V", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({120, 160})}), 0);
  EXPECT_EQ(set("V", "", "draw", saved), 0);
  // This getbitmap is of W. The second is of V after it replayed W's saved state, and the two
  // bitmaps must match byte for byte.
  ASSERT_EQ(draw(text("getbitmap")), 0);
  const Reply first = result();
  const Value first_bitmap(first.p, first.p + qwi_value_size(first.p));
  ASSERT_EQ(set("V", "", "draw", text("getbitmap")), 0);
  const Reply second = result();
  EXPECT_EQ(Value(second.p, second.p + qwi_value_size(second.p)), first_bitmap);
}

TEST_F(DrawTest, TheEngineGoesWithItsObject) {
  window();
  ASSERT_EQ(make("W", "B", "Button", {text("where"), ints({20, 20, 40, 120})}), 0);
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {0, 0, 20, 20})}), "B"), 0);
  QPointer<QWidget> layer_widget;
  // The engine's layer is the button's child that ignores mouse events. A QPointer watches it so
  // its deletion can be seen.
  for (QWidget* w : widget_of("W", "B")->findChildren<QWidget*>())
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) layer_widget = w;
  ASSERT_TRUE(layer_widget);
  ASSERT_EQ(get("W", "B", "Delete"), 0);
  // Deleting B destroys its layer widget too, which clears the QPointer.
  EXPECT_FALSE(layer_widget);
  ASSERT_EQ(draw(cmd("line", {matrix(2, 2, {0, 0, 20, 20})})), 0);
  ASSERT_EQ(get("W", "", "Delete"), 0);
  // Runs pending deleteLater calls now, so W's engine and layer are destroyed within this test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace draw_test
}  // namespace zema::wi_test
