// The push, toggle and passive ⎕WI controls on real widgets: radio groups
// checked by real clicks and keys, a check box toggled by a click, the
// button's style and caption colour, the label's sizing and flags, the
// bevel's shapes, the splitter dragged by the mouse, the icon's pictures.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include "wi/classes.h"
#include "wi/qwi_bevel.h"
#include "wi/qwi_check.h"
#include "wi/qwi_icon.h"
#include "wi/qwi_label.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace buttons_test {
namespace {

class ButtonsTest : public WiTest {
 protected:
  ButtonsTest() { register_qwi_visual_classes(); }

  std::int32_t integer(const std::string& top, const std::string& path, const char* property) {
    EXPECT_EQ(get(top, path, property), 0);
    return reply().ints().at(0);
  }
  std::vector<std::int32_t> values(const std::vector<std::string>& paths, const char* property) {
    std::vector<std::int32_t> out;
    for (const std::string& p : paths) out.push_back(integer("W", p, property));
    return out;
  }
  std::int32_t tie(const std::string& path) { return integer("W", path, "tie"); }
  // Queued records, words 1–9 each; the queue is emptied.
  std::vector<std::vector<std::int32_t>> take_queue() {
    EXPECT_EQ(events(kAllEvents, 0, 65536), 0);
    const std::vector<std::int32_t> all = reply().ints();
    std::vector<std::vector<std::int32_t>> rows;
    for (std::size_t i = 0; i + 9 <= all.size(); i += 9) rows.emplace_back(all.begin() + long(i), all.begin() + long(i) + 9);
    task.system->ClearEventQueue();
    return rows;
  }
  // A record's event id and its four arguments.
  static std::vector<std::int32_t> event_and_arguments(const std::vector<std::int32_t>& row) {
    return {row[1], row[5], row[6], row[7], row[8]};
  }
  template <class T = QWidget>
  T* widget_of(const std::string& path) {
    QwiObj* o = object("W", path);
    return o ? dynamic_cast<T*>(o->control()) : nullptr;
  }
  // A shown window W in pixels (scale 5), 300 × 400.
  void window() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 300, 400})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of<QWidget>("")));
  }
  // The shown window W with a client area 300 pixels high and 400 wide.
  void small_window() {
    window();
    ASSERT_EQ(set("W", "", "size", ints({300, 400})), 0);
  }
};

TEST_F(ButtonsTest, RadioRunsFormGroupsAndRealClicksCheckOneButtonOfAGroup) {
  window();
  const std::vector<std::string> radios = {"r1", "r2", "r3", "r4", "r5"};
  for (const char* r : {"r1", "r2", "r3"})
    ASSERT_EQ(make("W", r, "Radio"), 0);
  ASSERT_EQ(make("W", "l", "Label"), 0);
  for (const char* r : {"r4", "r5"}) ASSERT_EQ(make("W", r, "Radio"), 0);
  int top = 0;
  for (const std::string& r : radios) {
    ASSERT_EQ(set("W", r, "where", ints({top, 0, 20, 100})), 0);
    top += 30;
  }
  EXPECT_EQ(values(radios, "value"), (std::vector<std::int32_t>{1, 0, 0, 1, 0}));
  EXPECT_EQ(values(radios, "group"), (std::vector<std::int32_t>{0, 0, 0, 1, 1}));
  EXPECT_EQ(widget_of<QRadioButton>("r1")->text(), "r1");
  // The toolkit's picture agrees with the value.
  for (std::size_t i = 0; i < radios.size(); ++i)
    EXPECT_EQ(widget_of<QRadioButton>(radios[i])->isChecked(), values(radios, "value")[i] == 1) << radios[i];

  ASSERT_EQ(set("W", "", "onClick", text("w")), 0);
  ASSERT_EQ(set("W", "r2", "onClick", text("r")), 0);
  ASSERT_EQ(set("W", "r1", "onClick", text("r")), 0);
  // A click on an unchecked button checks it, unchecks its group only, and
  // raises onClick window first.
  QTest::mouseClick(widget_of<QRadioButton>("r2"), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(values(radios, "value"), (std::vector<std::int32_t>{0, 1, 0, 1, 0}));
  EXPECT_FALSE(widget_of<QRadioButton>("r1")->isChecked());
  auto rows = take_queue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], integer("W", "", "tie"));
  EXPECT_EQ(rows[1][0], tie("r2"));
  for (const auto& row : rows) EXPECT_EQ(event_and_arguments(row), (std::vector<std::int32_t>{24, 0, 0, 0, 0}));
  // A click on the checked button changes nothing and raises nothing.
  QTest::mouseClick(widget_of<QRadioButton>("r2"), Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(values(radios, "value"), (std::vector<std::int32_t>{0, 1, 0, 1, 0}));
  EXPECT_TRUE(widget_of<QRadioButton>("r2")->isChecked());
  EXPECT_TRUE(take_queue().empty());
  // The space key on a focused unchecked button checks it like a click.
  QRadioButton* r1 = widget_of<QRadioButton>("r1");
  r1->setFocus();
  QTest::keyClick(r1, Qt::Key_Space);
  EXPECT_EQ(values(radios, "value"), (std::vector<std::int32_t>{1, 0, 0, 1, 0}));
  rows = take_queue();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[0], tie("r1"));
  EXPECT_EQ(rows.back()[1], 24);
  // Only the checked button of a group is a tab stop.
  EXPECT_EQ(integer("W", "r1", "tabstop"), 1);
  EXPECT_EQ(integer("W", "r2", "tabstop"), 0);
}

TEST_F(ButtonsTest, RadioValueChecksThroughTheGroupRuleAndBadValuesChangeNothing) {
  window();
  for (const char* r : {"a", "b"}) ASSERT_EQ(make("W", r, "Radio"), 0);
  ASSERT_EQ(set("W", "b", "onClick", text("x")), 0);
  ASSERT_EQ(set("W", "b", "value", int_scalar(1)), 0);
  EXPECT_EQ(values({"a", "b"}, "value"), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(take_queue().size(), 1u);
  ASSERT_EQ(set("W", "b", "value", int_scalar(1)), 0);  // already checked
  ASSERT_EQ(set("W", "b", "value", int_scalar(0)), 0);  // unchecking raises nothing
  EXPECT_TRUE(take_queue().empty());
  EXPECT_EQ(values({"a", "b"}, "value"), (std::vector<std::int32_t>{0, 0}));
  EXPECT_FALSE(widget_of<QRadioButton>("b")->isChecked());

  struct Bad {
    const char* property;
    Value value;
    int code;
  };
  const Bad bad[] = {
      {"value", int_scalar(2), 12},     {"value", ints({1, 0}), 12}, {"value", text("1"), 12},
      {"group", int_scalar(256), 12},   {"group", int_scalar(-1), 12}, {"group", float_scalar(1.5), 12},
      {"caption", text(std::string(256, 'x')), 20}, {"caption", int_scalar(1), 12},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.property);
    EXPECT_EQ(set("W", "b", b.property, b.value), b.code);
  }
  EXPECT_EQ(values({"a", "b"}, "value"), (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(integer("W", "b", "group"), 0);
  EXPECT_EQ(widget_of<QRadioButton>("b")->text(), "b");
  ASSERT_EQ(set("W", "b", "group", int_scalar(255)), 0);
  EXPECT_EQ(integer("W", "b", "group"), 255);
}

TEST_F(ButtonsTest, CheckToggledByARealClickRaisesOnClickWindowFirst) {
  window();
  ASSERT_EQ(make("W", "c", "Check", {text("where"), ints({10, 10, 20, 120}), text("caption"), text("Sound")}), 0);
  auto* box = widget_of<QCheckBox>("c");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Sound");
  EXPECT_EQ(integer("W", "c", "value"), 0);
  ASSERT_EQ(set("W", "", "onClick", text("w")), 0);
  ASSERT_EQ(set("W", "c", "onClick", text("c")), 0);

  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_EQ(integer("W", "c", "value"), 1);
  auto rows = take_queue();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], integer("W", "", "tie"));
  EXPECT_EQ(rows[1][0], tie("c"));
  for (const auto& row : rows) EXPECT_EQ(event_and_arguments(row), (std::vector<std::int32_t>{24, 0, 0, 0, 0}));
  // A second click unchecks it and raises again; the space key toggles.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 10));
  EXPECT_EQ(integer("W", "c", "value"), 0);
  EXPECT_EQ(take_queue().size(), 2u);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Space);
  EXPECT_EQ(integer("W", "c", "value"), 1);
  // Writing the value checks without a click.
  ASSERT_EQ(set("W", "", "onClick", text("")), 0);
  take_queue();
  ASSERT_EQ(set("W", "c", "value", int_scalar(0)), 0);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(set("W", "c", "value", int_scalar(-1)), 12);
  EXPECT_FALSE(box->isChecked());
}

// A check or radio button shows the background it was given, the window's
// when it takes its parent's (¯1), and the window colour for ¯2.
TEST_F(ButtonsTest, CheckAndRadioShowTheirBackground) {
  window();
  ASSERT_EQ(set("W", "", "color", ints({65280, 16711680})), 0);
  struct Row {
    const char* cls;
    const char* path;
    std::vector<std::int32_t> colour;
    QColor shown;
  };
  const Row rows[] = {
      {"Check", "c1", {255, 65280}, QColor(0, 255, 0)},
      {"Check", "c2", {-3, -1}, QColor(0, 0, 255)},
      {"Check", "c3", {-3, -2}, QPalette().color(QPalette::Base)},
      {"Radio", "r1", {255, 65280}, QColor(0, 255, 0)},
      {"Radio", "r2", {-3, -1}, QColor(0, 0, 255)},
      {"Radio", "r3", {-3, -2}, QPalette().color(QPalette::Base)},
  };
  std::int32_t top = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ASSERT_EQ(make("W", row.path, row.cls, {text("where"), ints({top, 10, 20, 150})}), 0);
    top += 30;
    ASSERT_EQ(set("W", row.path, "color", ints(row.colour)), 0);
    QWidget* w = widget_of<QWidget>(row.path);
    ASSERT_NE(w, nullptr);
    const QImage shown = w->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() - 3, shown.height() / 2), row.shown);
  }
}

TEST_F(ButtonsTest, ButtonStyleAndCaptionColour) {
  window();
  ASSERT_EQ(make("W", "b", "Button"), 0);
  auto* b = widget_of<QPushButton>("b");
  EXPECT_EQ(integer("W", "b", "style"), 0);
  ASSERT_EQ(set("W", "b", "style", int_scalar(1)), 0);
  EXPECT_TRUE(b->isDefault());
  EXPECT_EQ(integer("W", "b", "style"), 1);
  ASSERT_EQ(set("W", "b", "style", int_scalar(2)), 0);
  EXPECT_FALSE(b->isDefault());
  EXPECT_EQ(integer("W", "b", "style"), 2);
  EXPECT_EQ(set("W", "b", "style", int_scalar(3)), 12);
  EXPECT_EQ(integer("W", "b", "style"), 2);

  // The foreground is the caption colour; the background is not shown.
  const QColor window_back = b->palette().color(QPalette::Button);
  ASSERT_EQ(set("W", "b", "color", ints({255, 65280})), 0);
  EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
  EXPECT_EQ(b->palette().color(QPalette::Button), window_back);
  // The object's colours are not changed: `color` reads as before.
  ASSERT_EQ(get("W", "b", "color"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{-1, -1}));
  // −3 keeps the caption colour; −2 gives back the toolkit's.
  ASSERT_EQ(set("W", "b", "color", ints({-3, 0})), 0);
  EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
  ASSERT_EQ(set("W", "b", "color", int_scalar(-2)), 0);
  EXPECT_EQ(b->palette().color(QPalette::ButtonText), QPalette().color(QPalette::ButtonText));
}

TEST_F(ButtonsTest, LabelSizesToItsTextAndItsStyleSetsEveryFlag) {
  window();
  ASSERT_EQ(make("W", "l", "Label"), 0);
  auto* l = widget_of<TLabel>("l");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text(), "l");
  EXPECT_FALSE(l->wordWrap());
  const int short_width = l->width();
  ASSERT_EQ(set("W", "l", "caption", text("A much longer caption")), 0);
  EXPECT_GT(l->width(), short_width);
  EXPECT_EQ(l->size(), l->sizeHint());
  // Accelerator characters shown: the & marks and is not shown, && is one &.
  ASSERT_EQ(set("W", "l", "caption", text("&Save && go")), 0);
  EXPECT_EQ(l->text(), "Save & go");
  ASSERT_EQ(get("W", "l", "caption"), 0);
  EXPECT_EQ(reply().text(), "&Save && go");

  ASSERT_EQ(set("W", "l", "style", int_scalar(1 + 4 + 32 + 128)), 0);
  EXPECT_EQ(integer("W", "l", "style"), 1 + 4 + 32 + 128);
  EXPECT_TRUE(l->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(l->wordWrap());
  EXPECT_FALSE(l->autoFillBackground());  // transparent
  EXPECT_EQ(l->text(), "&Save && go");
  // No automatic sizing: a longer text keeps the size.
  ASSERT_EQ(set("W", "l", "where", ints({0, 0, 20, 30})), 0);
  ASSERT_EQ(set("W", "l", "caption", text("Longer than thirty pixels, surely")), 0);
  EXPECT_EQ(l->size(), QSize(30, 20));
  // 3 keeps the alignment, turns the rest back to their defaults.
  ASSERT_EQ(set("W", "l", "style", int_scalar(3)), 0);
  EXPECT_EQ(integer("W", "l", "style"), 1);
  EXPECT_TRUE(l->autoFillBackground());

  ASSERT_EQ(set("W", "l", "color", ints({-2, 255})), 0);
  EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(l->palette().color(QPalette::Window), QColor(255, 0, 0));
  EXPECT_EQ(set("W", "l", "color", ints({1, 2, 3, 4})), 20);
  EXPECT_EQ(l->palette().color(QPalette::Window), QColor(255, 0, 0));
}

// With word wrap and automatic sizing a new caption keeps the width the
// label was given and grows its height; no word is ever cut, a word wider
// than the label widens it.
TEST_F(ButtonsTest, AWrappingLabelKeepsItsWidthAndCutsNoWord) {
  window();
  ASSERT_EQ(make("W", "l", "Label",
                 {text("where"), ints({10, 10, 100, 250}), text("caption"), text("Bereit."), text("style"),
                  int_scalar(0)}),
            0);
  auto* l = widget_of<TLabel>("l");
  ASSERT_NE(l, nullptr);
  const struct {
    const char* caption;
    int width;  // 0: wider than 250
  } cases[] = {
      {"Gedruckt, Seiten: 2 und Ueberschrift Groesse", 250},
      {"Kurz", 250},
      {"Ein Satz, der gewiss in mehr als zwei Zeilen umgebrochen wird, weil er lang genug ist.", 250},
      {"Donaudampfschifffahrtsgesellschaftskapitaenswitwenrentenauszahlungsstelle", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(set("W", "l", "caption", text(c.caption)), 0) << c.caption;
    if (c.width) EXPECT_EQ(l->width(), c.width) << c.caption;
    else EXPECT_GT(l->width(), 250) << c.caption;
    const int room = l->contentsRect().width() - 2 * l->margin();
    for (const QString& word : QString::fromUtf8(c.caption).split(QLatin1Char(' ')))
      EXPECT_LE(l->fontMetrics().horizontalAdvance(word), room) << word.toStdString() << " is cut";
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << c.caption;
  }
}

// Enter presses the default button and Escape the cancel button of a
// Window or Dialog, from wherever the focus is, unless the focused control
// takes the key itself (a multi-line Edit takes Enter).
TEST_F(ButtonsTest, EnterAndEscapePressTheDefaultAndCancelButtons) {
  for (const char* kind : {"Window", "Dialog"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(make("W", "", kind, {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
    ASSERT_EQ(make("W", "e", "Edit", {text("where"), ints({10, 10, 24, 200})}), 0);
    ASSERT_EQ(make("W", "m", "Edit", {text("where"), ints({40, 10, 60, 200}), text("style"), int_scalar(4 + 16 + 8192)}),
              0);
    ASSERT_EQ(make("W", "ok", "Button", {text("where"), ints({150, 10, 25, 80}), text("style"), int_scalar(1)}), 0);
    ASSERT_EQ(make("W", "no", "Button", {text("where"), ints({150, 100, 25, 80}), text("style"), int_scalar(2)}), 0);
    for (const char* b : {"ok", "no"}) ASSERT_EQ(set("W", b, "onClick", text("x")), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    QWidget* form = widget_of<QWidget>("");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QApplication::setActiveWindow(form);
    take_queue();
    const auto clicked = [&] {
      std::vector<std::string> out;
      for (const auto& row : take_queue())
        if (row[1] == wi_event::onClick) out.push_back(row[0] == tie("ok") ? "ok" : row[0] == tie("no") ? "no" : "?");
      return out;
    };
    const struct {
      const char* focus;
      Qt::Key key;
      std::vector<std::string> pressed;
    } cases[] = {
        {"e", Qt::Key_Return, {"ok"}}, {"e", Qt::Key_Enter, {"ok"}}, {"e", Qt::Key_Escape, {"no"}},
        {"ok", Qt::Key_Escape, {"no"}}, {"m", Qt::Key_Return, {}},     {"m", Qt::Key_Escape, {"no"}},
        {"", Qt::Key_Return, {"ok"}},
    };
    for (const auto& c : cases) {
      QWidget* target = widget_of<QWidget>(c.focus);
      ASSERT_NE(target, nullptr);
      target->setFocus();
      QApplication::processEvents();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, c.key,
                      c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      QApplication::processEvents();
      EXPECT_EQ(clicked(), c.pressed) << "focus " << c.focus << ", key " << c.key;
    }
    EXPECT_EQ(widget_of<QPlainTextEdit>("m")->toPlainText(), "\n") << "the multi-line Edit took its Enter";
    // Without a default button Enter presses nothing.
    ASSERT_EQ(set("W", "ok", "style", int_scalar(0)), 0);
    widget_of<QWidget>("e")->setFocus();
    QTest::keyClick(widget_of<QWidget>("e"), Qt::Key_Return);
    EXPECT_EQ(clicked(), std::vector<std::string>{});
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
}

TEST_F(ButtonsTest, BevelStyleReadsBackWhatWasWritten) {
  window();
  ASSERT_EQ(make("W", "v", "Bevel"), 0);
  auto* b = widget_of<TBevel>("v");
  ASSERT_NE(b, nullptr);
  for (int style : {0, 1, 2, 3, 4, 5, 6, 8, 9, 13, 14}) {
    ASSERT_EQ(set("W", "v", "style", int_scalar(style)), 0) << style;
    EXPECT_EQ(integer("W", "v", "style"), style);
    EXPECT_EQ(b->shape, style & 7);
    EXPECT_EQ(b->raised, (style & 8) != 0);
    b->repaint();
  }
  ASSERT_EQ(set("W", "v", "style", int_scalar(13)), 0);
  EXPECT_EQ(set("W", "v", "style", int_scalar(7)), 12);
  EXPECT_EQ(set("W", "v", "style", int_scalar(15)), 12);
  EXPECT_EQ(set("W", "v", "style", ints({1, 2})), 12);
  EXPECT_EQ(integer("W", "v", "style"), 13);
  // Other bits are ignored.
  ASSERT_EQ(set("W", "v", "style", int_scalar(16 + 2)), 0);
  EXPECT_EQ(integer("W", "v", "style"), 2);
}

TEST_F(ButtonsTest, SplitterDraggedByTheMouseResizesItsNeighboursWithinTheLimit) {
  small_window();
  // A panel docked left, the bar docked beside it, a panel filling the rest.
  ASSERT_EQ(make("W", "left", "Button", {text("where"), ints({0, 0, 200, 100}), text("align"), int_scalar(2)}), 0);
  ASSERT_EQ(make("W", "s", "Splitter", {text("where"), ints({0, 100, 200, 4}), text("align"), int_scalar(2)}), 0);
  ASSERT_EQ(make("W", "right", "Button", {text("align"), int_scalar(-1)}), 0);
  ASSERT_EQ(set("W", "s", "onChange", text("moved")), 0);
  auto* bar = widget_of<TSplitter>("s");
  auto* left = widget_of("left");
  auto* right = widget_of("right");
  EXPECT_EQ(bar->geometry(), QRect(100, 0, 4, 300));
  // Press at the bar, move 40 to the right in two steps, release.
  const QPoint grab = bar->mapToGlobal(QPoint(2, 50));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
  QTest::mouseMove(bar, bar->mapFromGlobal(grab + QPoint(20, 0)));
  QTest::mouseMove(bar, bar->mapFromGlobal(grab + QPoint(40, 0)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(grab + QPoint(40, 0)));
  EXPECT_EQ(left->geometry(), QRect(0, 0, 140, 300));
  EXPECT_EQ(bar->geometry(), QRect(140, 0, 4, 300));
  EXPECT_EQ(right->geometry(), QRect(144, 0, 256, 300));
  auto rows = take_queue();
  ASSERT_EQ(rows.size(), 1u);  // one onChange at the end of the drag
  EXPECT_EQ(rows[0][0], tie("s"));
  EXPECT_EQ(event_and_arguments(rows[0]), (std::vector<std::int32_t>{23, 0, 0, 0, 0}));

  // A limit of 15 units of 2 pixels keeps the left panel at 30 pixels.
  ASSERT_EQ(set("W", "s", "scale", int_scalar(2)), 0);
  ASSERT_EQ(set("W", "s", "limit", int_scalar(15)), 0);
  ASSERT_EQ(get("W", "s", "limit"), 0);
  EXPECT_EQ(reply().floats(), std::vector<double>{15.0});
  const QPoint grab2 = bar->mapToGlobal(QPoint(2, 50));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
  QTest::mouseMove(bar, bar->mapFromGlobal(grab2 + QPoint(-500, 0)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(grab2 + QPoint(-500, 0)));
  EXPECT_EQ(left->geometry(), QRect(0, 0, 30, 300));
  EXPECT_EQ(bar->geometry(), QRect(30, 0, 4, 300));
  EXPECT_EQ(right->geometry(), QRect(34, 0, 366, 300));
  // The rest of the window keeps the limit too.
  const QPoint grab3 = bar->mapToGlobal(QPoint(2, 50));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
  QTest::mouseMove(bar, bar->mapFromGlobal(grab3 + QPoint(1000, 0)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(grab3 + QPoint(1000, 0)));
  EXPECT_EQ(right->geometry(), QRect(370, 0, 30, 300));
  EXPECT_EQ(left->geometry(), QRect(0, 0, 366, 300));
  EXPECT_EQ(take_queue().size(), 2u);

  // A press and release without moving raises no onChange.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 50));
  EXPECT_TRUE(take_queue().empty());

  EXPECT_EQ(integer("W", "s", "style"), 0);
  ASSERT_EQ(set("W", "s", "style", int_scalar(1)), 0);
  EXPECT_EQ(bar->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(set("W", "s", "style", int_scalar(2)), 12);
  EXPECT_EQ(set("W", "s", "limit", ints({1, 2})), 20);
  EXPECT_EQ(set("W", "s", "limit", ints({})), 20);
  EXPECT_EQ(set("W", "s", "limit", text("a")), 12);
  EXPECT_EQ(set("W", "s", "limit", float_scalar(1e300)), 12);
  EXPECT_EQ(bar->min_size, 30);
}

TEST_F(ButtonsTest, SplitterAlongTheTopResizesThePanelAbove) {
  small_window();
  ASSERT_EQ(make("W", "top", "Button", {text("where"), ints({0, 0, 100, 300}), text("align"), int_scalar(1)}), 0);
  ASSERT_EQ(make("W", "s", "Splitter", {text("where"), ints({100, 0, 5, 300}), text("align"), int_scalar(1)}), 0);
  auto* bar = widget_of<TSplitter>("s");
  const QPoint grab = bar->mapToGlobal(QPoint(100, 2));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 2));
  QTest::mouseMove(bar, bar->mapFromGlobal(grab + QPoint(0, 25)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(grab + QPoint(0, 25)));
  EXPECT_EQ(widget_of("top")->geometry(), QRect(0, 0, 400, 125));
  EXPECT_EQ(bar->geometry(), QRect(0, 125, 400, 5));
  // Nothing beyond the bar: the room below it keeps the limit.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 2));
  const int beyond = 2 * widget_of("")->height();
  QTest::mouseMove(bar, bar->mapFromGlobal(bar->mapToGlobal(QPoint(100, 2)) + QPoint(0, beyond)));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(100, 2));
  EXPECT_EQ(bar->geometry().bottom(), 300 - 30 - 1);
}

// A bar docked on each side between a panel docked there and a control
// filling the rest: dragged 20 pixels towards the rest, the panel grows
// by 20 (moving its inner edge), the bar follows it and the rest shrinks.
TEST_F(ButtonsTest, SplitterDockedOnEachSideResizesItsNeighbour) {
  const struct {
    std::int32_t side;
    std::vector<std::int32_t> panel, bar;  // where, in pixels
    QPoint drag;
    QRect panel_after, bar_after, rest_after;
  } cases[] = {
      {1, {0, 0, 80, 10}, {100, 0, 5, 10}, {0, 20}, {0, 0, 400, 100}, {0, 100, 400, 5}, {0, 105, 400, 195}},
      {2, {0, 0, 10, 80}, {0, 100, 10, 5}, {20, 0}, {0, 0, 100, 300}, {100, 0, 5, 300}, {105, 0, 295, 300}},
      {3, {0, 0, 80, 10}, {0, 0, 5, 10}, {0, -20}, {0, 200, 400, 100}, {0, 195, 400, 5}, {0, 0, 400, 195}},
      {4, {0, 0, 10, 80}, {0, 0, 10, 5}, {-20, 0}, {300, 0, 100, 300}, {295, 0, 5, 300}, {0, 0, 295, 300}},
  };
  for (const auto& c : cases) {
    small_window();
    ASSERT_EQ(make("W", "P", "Button", {text("where"), ints(c.panel), text("align"), int_scalar(c.side)}), 0);
    ASSERT_EQ(make("W", "s", "Splitter", {text("where"), ints(c.bar), text("align"), int_scalar(c.side)}), 0);
    ASSERT_EQ(make("W", "C", "Button", {text("align"), int_scalar(-1)}), 0);
    auto* bar = widget_of<TSplitter>("s");
    const QPoint at = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, bar->mapFromGlobal(bar->mapToGlobal(at) + c.drag));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(bar->mapToGlobal(at) + c.drag));
    EXPECT_EQ(widget_of("P")->geometry(), c.panel_after) << c.side;
    EXPECT_EQ(bar->geometry(), c.bar_after) << c.side;
    EXPECT_EQ(widget_of("C")->geometry(), c.rest_after) << c.side;
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
}

// `limit` counts in horizontal units for a bar docked left or right and
// in vertical ones otherwise, whatever the bar's shape: with scale 1 (8
// pixels across, 16 down) a limit of 2 is 16 or 32 pixels.
TEST_F(ButtonsTest, SplitterLimitCountsAcrossOnlyWhenDockedLeftOrRight) {
  const struct {
    std::int32_t align;
    std::vector<std::int32_t> where;
    int pixels;
  } cases[] = {{0, {0, 0, 100, 4}, 32}, {0, {0, 0, 4, 100}, 32}, {1, {0, 0, 4, 100}, 32},
               {2, {0, 0, 100, 4}, 16}, {3, {0, 0, 4, 100}, 32}, {4, {0, 0, 100, 4}, 16}};
  for (const auto& c : cases) {
    small_window();
    ASSERT_EQ(make("W", "s", "Splitter", {text("where"), ints(c.where), text("align"), int_scalar(c.align)}), 0);
    ASSERT_EQ(set("W", "s", "scale", int_scalar(1)), 0);
    ASSERT_EQ(set("W", "s", "limit", int_scalar(2)), 0);
    EXPECT_EQ(widget_of<TSplitter>("s")->min_size, c.pixels) << c.align;
    ASSERT_EQ(get("W", "s", "limit"), 0);
    EXPECT_EQ(reply().floats(), std::vector<double>{2.0}) << c.align;
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
}

// A negative limit is kept as written (truncated towards zero) and read
// back; a drag holds the neighbour at no size rather than below it, docked
// or not, and the far sibling likewise.
TEST_F(ButtonsTest, SplitterKeepsANegativeLimitAndADragStopsItsNeighbourAtNoSize) {
  const struct {
    std::int32_t align;  // of the panel and the bar
    int drag;            // pixels across
    QRect panel_after, bar_after;
  } cases[] = {{2, -500, {0, 0, 0, 300}, {0, 0, 4, 300}}, {0, -500, {0, 0, 0, 300}, {0, 0, 4, 300}},
               {0, 1000, {0, 0, 396, 300}, {396, 0, 4, 300}}};
  for (const auto& c : cases) {
    small_window();
    ASSERT_EQ(make("W", "P", "Button", {text("where"), ints({0, 0, 300, 100}), text("align"), int_scalar(c.align)}), 0);
    ASSERT_EQ(make("W", "s", "Splitter", {text("where"), ints({0, 100, 300, 4}), text("align"), int_scalar(c.align)}), 0);
    ASSERT_EQ(make("W", "R", "Button", {text("where"), ints({0, 104, 300, 296})}), 0);
    if (c.align == 2) {
      ASSERT_EQ(set("W", "R", "align", int_scalar(-1)), 0);
    }
    ASSERT_EQ(set("W", "s", "scale", int_scalar(2)), 0);
    ASSERT_EQ(set("W", "s", "limit", float_scalar(-1.7)), 0) << c.align;  // -3.4 pixels
    auto* bar = widget_of<TSplitter>("s");
    EXPECT_EQ(bar->min_size, -3);
    ASSERT_EQ(get("W", "s", "limit"), 0);
    EXPECT_EQ(reply().floats(), std::vector<double>{-1.5});
    const QPoint at = bar->rect().center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, bar->mapFromGlobal(bar->mapToGlobal(at) + QPoint(c.drag, 0)));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(bar->mapToGlobal(at) + QPoint(c.drag, 0)));
    EXPECT_EQ(widget_of("P")->geometry(), c.panel_after) << c.align << " " << c.drag;
    EXPECT_EQ(bar->geometry(), c.bar_after) << c.align << " " << c.drag;
    EXPECT_EQ(set("W", "s", "limit", float_scalar(-1e10)), 12);  // no 32-bit size
    EXPECT_EQ(bar->min_size, -3);
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
}

TEST_F(ButtonsTest, IconShowsOneOfTheFourStandardPictures) {
  window();
  ASSERT_EQ(make("W", "i", "Icon"), 0);
  auto* l = widget_of<QLabel>("i");
  EXPECT_EQ(integer("W", "i", "icon"), -1);
  EXPECT_TRUE(l->pixmap().isNull());
  const TStandardImages& images = TStandardImages::instance();
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(set("W", "i", "icon", int_scalar(k)), 0);
    EXPECT_EQ(integer("W", "i", "icon"), k);
    EXPECT_EQ(l->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), *images.image(k));
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(*images.image(a), *images.image(b));
  EXPECT_EQ(set("W", "i", "icon", int_scalar(4)), 12);
  EXPECT_EQ(set("W", "i", "icon", int_scalar(-1)), 12);
  EXPECT_EQ(integer("W", "i", "icon"), 3);
  EXPECT_EQ(get("W", "i", "font"), 12);  // no font
}

}  // namespace
}  // namespace buttons_test
}  // namespace zema::wi_test
