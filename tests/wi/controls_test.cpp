// The integer controls and the tool button on real widgets: a Trackbar's
// handle dragged and moved by keys, a Spinner's up button clicked, tool
// buttons pressed in and out of groups, and what their colour, style and
// glyph writes show (the glyph above or below the caption in its pixels).
#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <utility>

#include "wi/qwi_toolbutton.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace controls_test {
namespace {

class ControlsTest : public ClassesTest {
 protected:
  std::int32_t integer(const std::string& path, const char* property) {
    EXPECT_EQ(get("W", path, property), 0);
    return reply().ints().at(0);
  }
  std::vector<std::int32_t> integers(const std::string& path, const char* property) {
    EXPECT_EQ(get("W", path, property), 0);
    return reply().ints();
  }
  // A shown window W in pixels (scale 5).
  void window() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 300, 400})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
  // The records queued for `path`, each its event id and four arguments;
  // the queue is emptied.
  std::vector<std::vector<std::int32_t>> events_of(const std::string& path) {
    const std::int32_t t = tie("W", path);
    std::vector<std::vector<std::int32_t>> out;
    for (const auto& row : queued())
      if (row[0] == t) out.push_back({row[1], row[5], row[6], row[7], row[8]});
    return out;
  }
  // The centre of the slider's handle.
  static QPoint handle_centre(QSlider* s) {
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.upsideDown = s->orientation() == Qt::Vertical;
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
  }
  static QPoint up_button_centre(QSpinBox* b) {
    QStyleOptionSpinBox opt;
    opt.initFrom(b);
    opt.rect = b->rect();
    opt.subControls = QStyle::SC_All;
    opt.frame = true;
    opt.buttonSymbols = b->buttonSymbols();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return b->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, b).center();
  }
  TSpeedButton* tool(const std::string& path) { return dynamic_cast<TSpeedButton*>(widget_of("W", path)); }
};

const std::vector<std::int32_t> kChange = {23, 0, 0, 0, 0};
const std::vector<std::int32_t> kClick = {24, 0, 0, 0, 0};

TEST_F(ControlsTest, TrackbarDraggedAndMovedByKeysRaisesOnChangeOnlyOnceACallbackIsStored) {
  window();
  ASSERT_EQ(make("W", "t", "Trackbar", {text("style"), int_scalar(1), text("where"), ints({10, 10, 40, 220})}), 0);
  auto* s = qobject_cast<QSlider*>(widget_of("W", "t"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->orientation(), Qt::Horizontal);
  queued();
  // No callback: a drag moves the handle and queues nothing.
  QPoint from = handle_centre(s);
  QTest::mousePress(s, Qt::LeftButton, {}, from);
  QTest::mouseMove(s, QPoint(s->width() / 2, from.y()));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() / 2, from.y()));
  const std::int32_t middle = integer("t", "value");
  EXPECT_GT(middle, 20);
  EXPECT_LT(middle, 80);
  EXPECT_TRUE(events_of("t").empty());

  ASSERT_EQ(set("W", "t", "onChange", text("x")), 0);
  from = handle_centre(s);
  QTest::mousePress(s, Qt::LeftButton, {}, from);
  QTest::mouseMove(s, QPoint(s->width() + 50, from.y()));
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() + 50, from.y()));
  EXPECT_EQ(integer("t", "value"), 100);
  const auto dragged = events_of("t");
  ASSERT_FALSE(dragged.empty());
  for (const auto& e : dragged) EXPECT_EQ(e, kChange);

  // Keys step by the line size and the page size.
  ASSERT_EQ(set("W", "t", "increment", ints({10, 3})), 0);
  s->setFocus();
  QTest::keyClick(s, Qt::Key_Left);
  EXPECT_EQ(integer("t", "value"), 97);
  QTest::keyClick(s, Qt::Key_PageDown);
  EXPECT_EQ(integer("t", "value"), 87);
  EXPECT_EQ(events_of("t"), (std::vector<std::vector<std::int32_t>>{kChange, kChange}));
}

TEST_F(ControlsTest, SpinnerUpButtonClickRaisesOnChangeAndWrapsAtTheTop) {
  window();
  ASSERT_EQ(make("W", "s", "Spinner", {text("where"), ints({10, 10, 30, 80})}), 0);
  auto* b = qobject_cast<QSpinBox*>(widget_of("W", "s"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->focusPolicy(), Qt::ClickFocus);
  queued();
  // Before a callback is stored nothing is queued.
  QTest::mouseClick(b, Qt::LeftButton, {}, up_button_centre(b));
  EXPECT_EQ(integer("s", "value"), 1);
  EXPECT_TRUE(events_of("s").empty());

  ASSERT_EQ(set("W", "s", "onChange", text("x")), 0);
  QTest::mouseClick(b, Qt::LeftButton, {}, up_button_centre(b));
  EXPECT_EQ(integer("s", "value"), 2);
  EXPECT_EQ(events_of("s"), (std::vector<std::vector<std::int32_t>>{kChange}));

  // At the top: held without wrap, back at the minimum with it.
  ASSERT_EQ(set("W", "s", "range", ints({1, 3})), 0);
  ASSERT_EQ(set("W", "s", "value", int_scalar(3)), 0);
  queued();
  QTest::mouseClick(b, Qt::LeftButton, {}, up_button_centre(b));
  EXPECT_EQ(integer("s", "value"), 3);
  EXPECT_TRUE(events_of("s").empty());
  ASSERT_EQ(set("W", "s", "wrap", int_scalar(1)), 0);
  QTest::mouseClick(b, Qt::LeftButton, {}, up_button_centre(b));
  EXPECT_EQ(integer("s", "value"), 1);
  // The up key steps by the increment.
  ASSERT_EQ(set("W", "s", "increment", int_scalar(2)), 0);
  b->setFocus();
  QTest::keyClick(b, Qt::Key_Up);
  EXPECT_EQ(integer("s", "value"), 3);
  EXPECT_EQ(events_of("s"), (std::vector<std::vector<std::int32_t>>{kChange, kChange}));
}

// A Trackbar's `color` paints its background with the foreground colour
// written; ¯1 and ¯2 paint it in the base colour (an edit field's), never
// the window's colour behind it, and ¯3 leaves it.
TEST_F(ControlsTest, TrackbarColourPaintsItsBackgroundAndDefaultsPaintTheBaseColour) {
  window();
  ASSERT_EQ(set("W", "", "color", ints({-2, 65280})), 0);
  ASSERT_EQ(make("W", "t", "Trackbar", {text("where"), ints({10, 10, 40, 300}), text("style"), int_scalar(1)}), 0);
  QWidget* form = widget_of("W");
  QWidget* s = widget_of("W", "t");
  ASSERT_NE(s, nullptr);
  const QColor base = QPalette().color(QPalette::Base);
  const struct {
    std::vector<std::int32_t> colour;
    QColor shown;
  } rows[] = {
      {{255}, QColor(255, 0, 0)},        {{-3}, QColor(255, 0, 0)}, {{-2}, base},
      {{255, 65280}, QColor(255, 0, 0)}, {{-1}, base},              {{16711680, 255}, QColor(0, 0, 255)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.colour.front());
    ASSERT_EQ(set("W", "t", "color", ints(row.colour)), 0);
    const QImage shown = form->grab().toImage();
    EXPECT_EQ(shown.pixelColor(s->mapTo(form, QPoint(2, 2))), row.shown);
  }
}

// A Spinner's number field is painted in the button colour (a Dialog's
// form colour) with its digits in the button's text colour, and a `color`
// written later leaves the field as it was made.
TEST_F(ControlsTest, SpinnerFieldShowsTheButtonColourWithReadableDigits) {
  window();
  ASSERT_EQ(make("W", "s", "Spinner", {text("where"), ints({10, 10, 30, 80})}), 0);
  auto* b = qobject_cast<QSpinBox*>(widget_of("W", "s"));
  ASSERT_NE(b, nullptr);
  QStyleOptionSpinBox opt;
  opt.initFrom(b);
  opt.rect = b->rect();
  opt.subControls = QStyle::SC_All;
  opt.frame = true;
  const QRect field = b->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, b);
  const QPalette standard;
  for (const auto& colour : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{255, 65280}}) {
    if (!colour.empty()) {
      ASSERT_EQ(set("W", "s", "color", ints(colour)), 0);
    }
    const QImage shown = b->grab().toImage();
    // The digit 0 stands at the field's left: its right end is blank.
    EXPECT_EQ(shown.pixelColor(field.right() - 2, field.center().y()), standard.color(QPalette::Button));
    EXPECT_EQ(b->palette().color(QPalette::Text), standard.color(QPalette::ButtonText));
  }
}

TEST_F(ControlsTest, ToolButtonsOfAGroupExcludeEachOtherWhenPressed) {
  window();
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(make("W", name, "ToolButton"), 0);
  ASSERT_EQ(set("W", "a", "where", ints({0, 0, 40, 60})), 0);
  ASSERT_EQ(set("W", "b", "where", ints({0, 70, 40, 60})), 0);
  ASSERT_EQ(set("W", "c", "where", ints({0, 140, 40, 60})), 0);
  for (const char* name : {"a", "b"}) ASSERT_EQ(set("W", name, "group", int_scalar(1)), 0);
  ASSERT_EQ(set("W", "b", "onClick", text("x")), 0);
  ASSERT_EQ(set("W", "c", "onClick", text("x")), 0);
  queued();
  const auto values = [this] {
    return std::vector<std::int32_t>{integer("a", "value"), integer("b", "value"), integer("c", "value")};
  };
  QTest::mouseClick(tool("a"), Qt::LeftButton);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{1, 0, 0}));
  // Pressing the second raises the first, and raises onClick.
  QTest::mouseClick(tool("b"), Qt::LeftButton);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_FALSE(tool("a")->isChecked());
  EXPECT_EQ(events_of("b"), (std::vector<std::vector<std::int32_t>>{kClick}));
  // A down button pressed again stays down, until all-up is allowed.
  QTest::mouseClick(tool("b"), Qt::LeftButton);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 1, 0}));
  ASSERT_EQ(set("W", "b", "style", int_scalar(8)), 0);
  QTest::mouseClick(tool("b"), Qt::LeftButton);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 0, 0}));
  // A button of group 0 is clicked but never stays down.
  queued();
  QTest::mouseClick(tool("c"), Qt::LeftButton);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(events_of("c"), (std::vector<std::vector<std::int32_t>>{kClick}));
  // A down button joining a group lets that group's down button up.
  ASSERT_EQ(set("W", "c", "group", int_scalar(2)), 0);
  ASSERT_EQ(set("W", "c", "value", int_scalar(1)), 0);
  ASSERT_EQ(set("W", "a", "value", int_scalar(1)), 0);
  ASSERT_EQ(set("W", "c", "group", int_scalar(1)), 0);
  EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 0, 1}));
  // Leaving the group lets a down button up.
  ASSERT_EQ(set("W", "a", "value", int_scalar(1)), 0);
  ASSERT_EQ(set("W", "a", "group", int_scalar(0)), 0);
  EXPECT_EQ(integer("a", "value"), 0);
}

TEST_F(ControlsTest, ToolButtonStyleColourAndGlyphShowOnTheButton) {
  window();
  ASSERT_EQ(make("W", "b", "ToolButton"), 0);
  TSpeedButton* b = tool("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_FALSE(b->autoRaise());
  ASSERT_EQ(set("W", "b", "style", int_scalar(7)), 0);
  EXPECT_TRUE(b->autoRaise());
  EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(b->layoutDirection(), Qt::LeftToRight);
  ASSERT_EQ(set("W", "b", "style", int_scalar(2)), 0);
  EXPECT_EQ(b->layoutDirection(), Qt::RightToLeft);
  EXPECT_FALSE(b->autoRaise());

  // The caption colour; ¯1 the button-text colour; the object's colours
  // read as before.
  const std::vector<std::int32_t> kept = integers("b", "color");
  ASSERT_EQ(set("W", "b", "color", ints({255, 0, 0})), 0);
  EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
  ASSERT_EQ(set("W", "b", "color", int_scalar(-1)), 0);
  EXPECT_EQ(b->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::ButtonText));
  EXPECT_EQ(integers("b", "color"), kept);

  // A glyph of two images side by side: the button shows the first.
  ASSERT_EQ(set("W", "b", "imagecount", int_scalar(2)), 0);
  std::vector<std::int32_t> pixels;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 8; ++col) pixels.push_back(col < 4 ? 255 : 65280);
  ASSERT_EQ(set("W", "b", "bitmap", ints(pixels, {4, 8})), 0);
  EXPECT_EQ(integer("b", "imagecount"), 2);
  EXPECT_EQ(integers("b", "bitmap"), pixels);
  EXPECT_EQ(b->iconSize(), QSize(4, 4));
  const QImage shown = b->icon().pixmap(QSize(4, 4)).toImage();
  EXPECT_EQ(shown.pixelColor(3, 3), QColor(255, 0, 0));
}

// The rows of `image` holding red pixels: first and last (¯1 ¯1 when none).
std::pair<int, int> red_rows(const QImage& image) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == QColor(255, 0, 0)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST_F(ControlsTest, ToolButtonDrawsItsGlyphAboveOrBelowTheCaptionByItsLayout) {
  window();
  ASSERT_EQ(make("W", "b", "ToolButton", {text("where"), ints({0, 0, 80, 80}), text("caption"), text("Go"),
                                          text("bitmap"), ints(std::vector<std::int32_t>(100, 255), {10, 10})}),
            0);
  TSpeedButton* b = tool("b");
  ASSERT_NE(b, nullptr);
  const auto [above_top, above_bottom] = red_rows(b->grab().toImage());
  ASSERT_GE(above_top, 0);
  EXPECT_EQ(above_bottom - above_top, 9);
  ASSERT_EQ(set("W", "b", "style", int_scalar(1)), 0);
  EXPECT_EQ(integer("b", "style"), 1);
  const auto [below_top, below_bottom] = red_rows(b->grab().toImage());
  EXPECT_EQ(below_bottom - below_top, 9);
  // Below the caption: lower than where it stood above it, and in the
  // lower half of the button.
  EXPECT_GT(below_top, above_top + 10);
  EXPECT_GT(below_top, b->height() / 2);
  EXPECT_LT(above_bottom, b->height() / 2);
}

}  // namespace
}  // namespace controls_test
}  // namespace zema::wi_test
