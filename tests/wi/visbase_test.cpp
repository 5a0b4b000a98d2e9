// The visible and focusable bases on real widgets: drag and drop between
// objects by format names driven by real mouse and key events, and the tab
// order that `order` and `tabstop` give to the Tab key.
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <thread>

#include "host/keymaps.h"
#include "host/settings.h"
#include "wi/classes.h"
#include "wi/qwi_visbase.h"
#include "wi/vocabulary.h"
#include "windows/key_filter.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace visbase_test {
namespace {

class VisbaseTest : public ClassesTest {
 protected:
  std::string text_of(const std::string& top, const std::string& path, const char* property) {
    EXPECT_EQ(get(top, path, property), 0);
    return reply().text();
  }
  // The queued records as (tie, event, first argument), then emptied.
  std::vector<std::array<std::int32_t, 3>> take_queue() {
    EXPECT_EQ(events(kAllEvents, 0, 65536), 0);
    const std::vector<std::int32_t> all = reply().ints();
    std::vector<std::array<std::int32_t, 3>> rows;
    for (std::size_t i = 0; i + 9 <= all.size(); i += 9) rows.push_back({all[i], all[i + 1], all[i + 5]});
    task.system->ClearEventQueue();
    return rows;
  }
  // A shown window W in pixels with buttons A, B, C side by side.
  void window_with_buttons() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 200, 400})}), 0);
    ASSERT_EQ(make("W", "A", "Button", {text("where"), ints({20, 10, 40, 100})}), 0);
    ASSERT_EQ(make("W", "B", "Button", {text("where"), ints({20, 140, 40, 100})}), 0);
    ASSERT_EQ(make("W", "C", "Button", {text("where"), ints({20, 270, 40, 100})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
  // Moves the mouse, button held, to the centre of `over`: the event goes
  // to the control that took the press, as the mouse grab delivers it.
  void drag_to(QWidget* pressed, QWidget* over) {
    QTest::mouseMove(pressed, pressed->mapFromGlobal(over->mapToGlobal(over->rect().center())));
  }
  void release_over(QWidget* pressed, QWidget* over) {
    QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFromGlobal(over->mapToGlobal(over->rect().center())));
  }
  void listen_to_drags(const std::string& path) {
    for (const char* ev : {"onDragStart", "onDragEnd", "onDragOver", "onDragEnter", "onDragLeave", "onDragDrop"})
      ASSERT_EQ(set("W", path, ev, text(path + ev)), 0);
  }
};

enum { kStart = 31, kEnd = 32, kOver = 33, kDrop = 34, kEnter = 35, kLeave = 36 };

TEST_F(VisbaseTest, ADragIsAcceptedWhereAFormatMatchesAndReportsBothEnds) {
  window_with_buttons();
  ASSERT_EQ(set("W", "A", "sourceformats", text("rows")), 0);
  ASSERT_EQ(set("W", "B", "targetformats", nested({text("cells"), text("rows")})), 0);
  ASSERT_EQ(set("W", "C", "targetformats", text("cells")), 0);
  for (const char* p : {"A", "B", "C"}) listen_to_drags(p);
  const std::int32_t a = tie("W", "A"), b = tie("W", "B"), c = tie("W", "C");
  QWidget *wa = widget_of("W", "A"), *wb = widget_of("W", "B"), *wc = widget_of("W", "C");

  // A press and a move shorter than the drag distance start nothing.
  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(wa, QPoint(6, 5));
  EXPECT_TRUE(take_queue().empty());

  drag_to(wa, wb);  // starts the drag and enters B
  drag_to(wa, wc);  // leaves B; C has no matching format and refuses it
  drag_to(wa, wb);  // enters B again
  QTest::mouseMove(wa, wa->mapFromGlobal(wb->mapToGlobal(QPoint(3, 3))));
  release_over(wa, wb);
  using Row = std::array<std::int32_t, 3>;
  const std::vector<Row> expected = {{a, kStart, 0}, {b, kEnter, a}, {b, kLeave, a}, {b, kEnter, a},
                                     {b, kOver, a},  {b, kDrop, a},  {a, kEnd, b}};
  EXPECT_EQ(take_queue(), expected);
  EXPECT_EQ(text_of("W", "B", "dragsource"), "W.A");
  EXPECT_EQ(text_of("W", "A", "droptarget"), "W.B");
  EXPECT_EQ(text_of("W", "C", "dragsource"), "");
  (void)c;

  // Dropped where nothing accepts it: the end reports no target.
  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  drag_to(wa, wc);
  release_over(wa, wc);
  EXPECT_EQ(take_queue(), (std::vector<Row>{{a, kStart, 0}, {a, kEnd, 0}}));
  EXPECT_EQ(text_of("W", "A", "droptarget"), "");
}

// The edge case of dragging from an item view: a List with one format
// dragged onto an Edit that takes that format among others.
TEST_F(VisbaseTest, AListDraggedOntoAnEditReportsBothEnds) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 200, 400})}), 0);
  ASSERT_EQ(make("W", "L", "List", {text("where"), ints({10, 10, 100, 120})}), 0);
  ASSERT_EQ(make("W", "E", "Edit", {text("where"), ints({10, 200, 100, 150})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  ASSERT_EQ(set("W", "L", "sourceformats", text("rows")), 0);
  ASSERT_EQ(set("W", "E", "targetformats", nested({text("cells"), text("rows")})), 0);
  for (const char* p : {"L", "E"}) listen_to_drags(p);
  const std::int32_t l = tie("W", "L"), e = tie("W", "E");
  QWidget *wl = widget_of("W", "L"), *we = widget_of("W", "E");
  // The press lands where a person's would: on the list's items.
  QWidget* items = wl->childAt(QPoint(20, 8));
  ASSERT_NE(items, nullptr);
  QTest::mousePress(items, Qt::LeftButton, {}, items->mapFrom(wl, QPoint(20, 8)));
  drag_to(items, we);
  QTest::mouseMove(items, items->mapFromGlobal(we->mapToGlobal(QPoint(5, 5))));
  release_over(items, we);
  using Row = std::array<std::int32_t, 3>;
  EXPECT_EQ(take_queue(), (std::vector<Row>{{l, kStart, 0}, {e, kEnter, l}, {e, kOver, l}, {e, kDrop, l}, {l, kEnd, e}}));
  EXPECT_EQ(text_of("W", "E", "dragsource"), "W.L");
  EXPECT_EQ(text_of("W", "L", "droptarget"), "W.E");
}

// A text control with a selection is a drag source like any other: the
// drag follows the mouse onto the target and ends at the release, and the
// widget's own dragging of text never takes the mouse from it. The
// selection dragged is still there for the drop's callbacks to read.
TEST_F(VisbaseTest, ASelectionDraggedFromATextControlReportsBothEnds) {
  for (const char* cls : {"Edit", "RichEdit"}) {
    SCOPED_TRACE(cls);
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 200, 400})}), 0);
    ASSERT_EQ(make("W", "E", cls, {text("where"), ints({10, 10, 100, 150})}), 0);
    ASSERT_EQ(make("W", "L", "List", {text("where"), ints({10, 220, 100, 120})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    ASSERT_EQ(set("W", "E", "text", text("hello world hello world")), 0);
    ASSERT_EQ(set("W", "E", "selection", ints({0, 23})), 0);
    ASSERT_EQ(set("W", "E", "sourceformats", text("rows")), 0);
    ASSERT_EQ(set("W", "L", "targetformats", text("rows")), 0);
    for (const char* p : {"E", "L"}) listen_to_drags(p);
    QApplication::processEvents();
    task.system->ClearEventQueue();
    const std::int32_t e = tie("W", "E"), l = tie("W", "L");
    QWidget *we = widget_of("W", "E"), *wl = widget_of("W", "L");
    // The press lands on the selected text, in whichever widget shows it.
    QWidget* shown = we->childAt(QPoint(8, 8));
    if (!shown) shown = we;
    // Should the widget start a drag of its own, its nested loop would keep
    // the mouse: note it and cancel it, so that the test goes on.
    bool own_drag = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (!we->findChildren<QDrag*>().isEmpty()) {
        own_drag = true;
        QDrag::cancel();
      }
    });
    watch.start(20);
    QTest::mousePress(shown, Qt::LeftButton, {}, shown->mapFrom(we, QPoint(8, 8)));
    for (int step = 1; step <= 4; ++step)
      QTest::mouseMove(shown, shown->mapFrom(we, QPoint(8 + 4 * step, 8)));
    drag_to(shown, wl);
    QTest::mouseMove(shown, shown->mapFromGlobal(wl->mapToGlobal(QPoint(5, 5))));
    release_over(shown, wl);
    watch.stop();
    EXPECT_FALSE(own_drag);
    using Row = std::array<std::int32_t, 3>;
    EXPECT_EQ(take_queue(),
              (std::vector<Row>{{e, kStart, 0}, {l, kEnter, e}, {l, kOver, e}, {l, kDrop, e}, {e, kEnd, l}}));
    EXPECT_EQ(text_of("W", "L", "dragsource"), "W.E");
    EXPECT_EQ(text_of("W", "E", "droptarget"), "W.L");
    EXPECT_EQ(text_of("W", "E", "seltext"), "hello world hello world");
    ASSERT_EQ(get("W", "", "delete"), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Every visible class raises onMouseMove for real moves over its middle and
// onMouseDown and onMouseUp for a real press and release there, whichever
// of its widgets the mouse is over.
TEST_F(VisbaseTest, EveryVisibleClassReportsMovesPressesAndReleasesOnIt) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 300, 400})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  ASSERT_EQ(make("W", "Sel", "Selector", {text("where"), ints({200, 10, 90, 380})}), 0);
  int tried = 0;
  for (int class_id : qwi_built_classes()) {
    std::string cls;
    for (const QwiNameRow& row : qwi_class_table())
      if (row.id == class_id) {
        cls = row.name;
        break;
      }
    SCOPED_TRACE(cls);
    const std::string path = class_id == qwi_class::Page ? "Sel.X" : "X";
    if (make("W", path, cls) != 0) continue;
    auto* v = dynamic_cast<QwiVisbase*>(object("W", path));
    QWidget* control = widget_of("W", path);
    if (!v || !control || control->isWindow() || class_id == qwi_class::Menu) {
      ASSERT_EQ(get("W", path, "delete"), 0);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // a window goes later
      continue;
    }
    if (class_id != qwi_class::Page) {
      ASSERT_EQ(set("W", path, "where", ints({10, 10, 60, 150})), 0);
    }
    ASSERT_EQ(set("W", path, "onMouseDown", text("D")), 0);
    ASSERT_EQ(set("W", path, "onMouseUp", text("U")), 0);
    QApplication::processEvents();
    task.system->ClearEventQueue();
    const QPoint middle = control->rect().center();
    QWidget* under = control->childAt(middle);
    if (!under) under = control;
    const QPoint at = under->mapFrom(control, middle);
    const std::int32_t t = tie("W", path);
    // The mouse moved over it, no button held: onMouseMove (a few moves, as
    // a person's mouse makes).
    ASSERT_EQ(set("W", path, "onMouseMove", text("M")), 0);
    for (int step = 1; step <= 3; ++step) QTest::mouseMove(under, at + QPoint(2 * step, step));
    bool moved = false;
    for (const auto& row : take_queue()) moved = moved || (row[0] == t && row[1] == 15);
    EXPECT_TRUE(moved) << "moved over a " << under->metaObject()->className();
    ASSERT_EQ(set("W", path, "onMouseMove", text("")), 0);
    QTest::mousePress(under, Qt::LeftButton, {}, at);
    QTest::mouseRelease(under, Qt::LeftButton, {}, at);
    std::vector<std::int32_t> seen;
    for (const auto& row : take_queue())
      if (row[0] == t && (row[1] == 3 || row[1] == 4)) seen.push_back(row[1]);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{3, 4})) << "pressed on a " << under->metaObject()->className();
    ++tried;
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // one the press opened
    ASSERT_EQ(get("W", path, "delete"), 0);
    QApplication::processEvents();
  }
  EXPECT_GT(tried, 20);
}

// A mouse event on a control is raised once on the window and once on the
// control, in window coordinates, whether or not the control's widget takes
// it: one the widget leaves (a right or middle press on a button, a move
// with no button held) is not raised again by the controls and the window
// it passes on its way up.
TEST_F(VisbaseTest, AMouseEventIsRaisedOnItsWindowAndItsControlOnly) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 300, 400})}), 0);
  ASSERT_EQ(make("W", "B", "Button", {text("where"), ints({20, 30, 40, 80})}), 0);
  ASSERT_EQ(make("W", "F", "Frame", {text("where"), ints({120, 150, 100, 150})}), 0);
  ASSERT_EQ(make("W", "F.FB", "Button", {text("where"), ints({20, 10, 40, 80})}), 0);
  for (const char* path : {"", "B", "F", "F.FB"})
    for (const char* ev : {"onMouseDown", "onMouseUp", "onMouseMove"}) ASSERT_EQ(set("W", path, ev, text("X")), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  const std::int32_t w = tie("W", ""), b = tie("W", "B"), fb = tie("W", "F.FB");
  struct Case {
    const char* path;
    Qt::MouseButton button;  // Qt::NoButton: a move
    QPoint at;               // in the control
    std::int32_t tie;
    std::int32_t event, y, x, code;  // the raised event, its position in the window, button value
  };
  const Case cases[] = {
      {"B", Qt::RightButton, {7, 5}, b, 3, 25, 37, 1},
      {"B", Qt::RightButton, {7, 5}, b, 4, 25, 37, 1},
      {"F.FB", Qt::MiddleButton, {13, 3}, fb, 3, 143, 173, 2},
      {"F.FB", Qt::MiddleButton, {13, 3}, fb, 4, 143, 173, 2},
      {"F.FB", Qt::NoButton, {20, 10}, fb, 15, 150, 180, 0},
      {"B", Qt::LeftButton, {1, 1}, b, 3, 21, 31, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " event " + std::to_string(c.event));
    QWidget* control = widget_of("W", c.path);
    QApplication::processEvents();
    task.system->ClearEventQueue();
    if (c.event == 15) QTest::mouseMove(control, c.at);
    else if (c.event == 3) QTest::mousePress(control, c.button, {}, c.at);
    else QTest::mouseRelease(control, c.button, {}, c.at);
    std::vector<std::vector<std::int32_t>> seen;
    for (const auto& row : queued())
      if (row[1] == c.event) seen.push_back({row[0], row[5], row[6], row[7]});
    const std::vector<std::vector<std::int32_t>> want = {{w, c.y, c.x, c.code}, {c.tie, c.y, c.x, c.code}};
    EXPECT_EQ(seen, want);
  }
  // The window's own press: raised once.
  task.system->ClearEventQueue();
  QTest::mousePress(widget_of("W"), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
  QTest::mouseRelease(widget_of("W"), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
  std::vector<std::int32_t> own;
  for (const auto& row : queued())
    if (row[1] == 3) own.push_back(row[0]);
  EXPECT_EQ(own, std::vector<std::int32_t>{w});
}

// A window inside a window has the outer window as its containing window:
// its own mouse events go to the outer window first, and both records carry
// the position in the outer window's client area.
TEST_F(VisbaseTest, AWindowInAWindowReportsItsMouseInTheOuterWindow) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 300, 400})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_EQ(make("W", "X", "Window", {text("scale"), int_scalar(5), text("where"), ints({150, 600, 200, 300})}), 0);
  ASSERT_EQ(make("W", "X.B", "Button", {text("where"), ints({20, 30, 40, 80})}), 0);
  for (const char* path : {"", "X", "X.B"}) ASSERT_EQ(set("W", path, "onMouseDown", text("X")), 0);
  ASSERT_EQ(get("W", "X", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W", "X")));
  const std::int32_t w = tie("W", ""), x = tie("W", "X"), b = tie("W", "X.B");
  struct Case {
    const char* path;
    QPoint at;          // in the control
    std::int32_t tie;  // the object raised after W
  };
  const Case cases[] = {{"X", {5, 6}, x}, {"X.B", {1, 2}, b}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QApplication::processEvents();
    task.system->ClearEventQueue();
    QWidget* control = widget_of("W", c.path);
    // Where the point is on the screen, less the outer window's client
    // origin on the screen (the window has no menu bar).
    const QPoint in_w = control->mapToGlobal(c.at) - widget_of("W")->mapToGlobal(QPoint(0, 0));
    QTest::mousePress(control, Qt::LeftButton, {}, c.at);
    QTest::mouseRelease(control, Qt::LeftButton, {}, c.at);
    std::vector<std::vector<std::int32_t>> seen;
    for (const auto& row : queued())
      if (row[1] == 3) seen.push_back({row[0], row[5], row[6]});
    EXPECT_EQ(seen, (std::vector<std::vector<std::int32_t>>{{w, in_w.y(), in_w.x()}, {c.tie, in_w.y(), in_w.x()}}));
  }
}

// A disabled control takes no mouse: a press, release, click or double
// click on it raises nothing on it (its window may have the press as its
// own). A disabled window raises nothing, nor do the controls in it.
TEST_F(VisbaseTest, ADisabledControlOrWindowRaisesNoMouseEvents) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 300, 400})}), 0);
  const char* controls[] = {"Label", "Bevel", "Progress", "Button", "List", "Edit"};
  int top = 10;
  for (const char* cls : controls) {
    ASSERT_EQ(make("W", cls, cls, {text("where"), ints({top, 10, 30, 120})}), 0);
    top += 40;
  }
  for (const char* path : {"", "Label", "Bevel", "Progress", "Button", "List", "Edit"})
    for (const char* ev : {"onMouseDown", "onMouseUp", "onClick", "onDblClick"})
      ASSERT_EQ(set("W", path, ev, text("X")), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  const std::int32_t w = tie("W", "");
  const QPoint inside(6, 6);
  for (const char* cls : controls) {
    SCOPED_TRACE(cls);
    ASSERT_EQ(set("W", cls, "enabled", int_scalar(0)), 0);
    QWidget* control = widget_of("W", cls);
    QWidget* under = control->childAt(inside);
    if (!under) under = control;
    const QPoint at = under->mapFrom(control, inside);
    QApplication::processEvents();
    task.system->ClearEventQueue();
    QTest::mouseClick(under, Qt::LeftButton, {}, at);
    QTest::mouseDClick(under, Qt::LeftButton, {}, at);
    for (const auto& row : queued()) EXPECT_EQ(row[0], w) << "event " << row[1] << " raised on the disabled control";
  }
  // Enabled again, the same click reaches it.
  ASSERT_EQ(set("W", "Label", "enabled", int_scalar(1)), 0);
  QApplication::processEvents();
  task.system->ClearEventQueue();
  QTest::mouseClick(widget_of("W", "Label"), Qt::LeftButton, {}, inside);
  std::vector<std::int32_t> label_events;
  for (const auto& row : queued())
    if (row[0] == tie("W", "Label")) label_events.push_back(row[1]);
  EXPECT_EQ(label_events, (std::vector<std::int32_t>{3, 4, 24}));
  ASSERT_EQ(set("W", "", "enabled", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "Button", "enabled", int_scalar(1)), 0);
  QApplication::processEvents();
  task.system->ClearEventQueue();
  QTest::mouseClick(widget_of("W", "Button"), Qt::LeftButton, {}, inside);
  QTest::mouseClick(widget_of("W"), Qt::LeftButton, {}, QPoint(390, 290));
  EXPECT_TRUE(queued().empty());
}

// onKeyDown and onKeyUp carry the modifier bits of the X key event (the
// state before the key: Shift 1, Mod1 or Mod2 2, Control 4), also for a key
// that the APL keyboard map turns into its character, whose key down and
// key up report the byte of the key pressed and the map's APL code.
TEST_F(VisbaseTest, KeyEventsCarryTheModifierBitsOfTheXKeyEvent) {
  install_apl_key_filter();
  Settings settings;
  std::string error;
  settings.set_resource("*unified_keyboard: True", &error);
  set_live_settings(&settings);
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({100, 100, 200, 400})}), 0);
  ASSERT_EQ(make("W", "E", "Edit", {text("where"), ints({20, 30, 30, 200})}), 0);
  ASSERT_EQ(set("W", "E", "onKeyDown", text("D")), 0);
  ASSERT_EQ(set("W", "E", "onKeyUp", text("U")), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  QWidget* edit = widget_of("W", "E");
  struct Case {
    const char* what;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;  // as the X platform gives them: from the state
    int scan, keysym;
    unsigned state;  // the X event's
    const char* text;
    std::vector<std::int32_t> words;  // event id, then the four words
  };
  const Case cases[] = {
      {"Shift+a", QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, 38, 'A', kXShift, "A", {1, 65, 97, 38, 1}},
      {"a with Num Lock on", QEvent::KeyPress, Qt::Key_A, {}, 38, 'a', kXMod2, "a", {1, 97, 225, 38, 2}},
      {"Shift pressed", QEvent::KeyPress, Qt::Key_Shift, {}, 50, 0xFFE1, 0, "", {1, 0, 0, 50, 0}},
      {"Shift let go", QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 50, 0xFFE1, kXShift, "", {2, 0, 0, 50, 1}},
      {"Control let go", QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier, 37, 0xFFE3, kXControl, "",
       {2, 0, 0, 37, 4}},
      {"Control+Shift+c", QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, 54, 'C',
       kXControl | kXShift, "\x03", {1, 3, 131, 54, 5}},
      {"Alt+c, typed as cap", QEvent::KeyPress, Qt::Key_C, Qt::AltModifier, 54, 'c', kXMod1, "c",
       {1, 99, 0x43, 54, 2}},
      {"c let go under Alt", QEvent::KeyRelease, Qt::Key_C, Qt::AltModifier, 54, 'c', kXMod1, "c",
       {2, 99, 0x43, 54, 2}},
      {"c let go", QEvent::KeyRelease, Qt::Key_C, {}, 54, 'c', 0, "c", {2, 99, 0xE3, 54, 0}},
      // The X lookup gives Delete the byte 0x7F, internal code 0xFF.
      {"Delete", QEvent::KeyPress, Qt::Key_Delete, {}, 119, 0xFFFF, 0, "\x7f", {1, 127, 0xFF, 119, 0}},
      {"Delete let go", QEvent::KeyRelease, Qt::Key_Delete, {}, 119, 0xFFFF, 0, "\x7f", {2, 127, 0xFF, 119, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit->setFocus();
    QApplication::processEvents();
    task.system->ClearEventQueue();
    QKeyEvent k(c.type, c.key, c.mods, static_cast<quint32>(c.scan), static_cast<quint32>(c.keysym), c.state,
                QString::fromLatin1(c.text));
    QApplication::sendEvent(edit, &k);
    std::vector<std::int32_t> got;
    for (const auto& row : queued())
      if (row[1] == c.words[0]) got = {row[1], row[5], row[6], row[7], row[8]};
    EXPECT_EQ(got, c.words);
  }
  set_live_settings(nullptr);
}

TEST_F(VisbaseTest, EscapeCancelsADragAndEmptyFormatsEndDragging) {
  window_with_buttons();
  ASSERT_EQ(set("W", "A", "sourceformats", text("rows")), 0);
  ASSERT_EQ(set("W", "B", "targetformats", text("rows")), 0);
  for (const char* p : {"A", "B"}) listen_to_drags(p);
  const std::int32_t a = tie("W", "A"), b = tie("W", "B");
  QWidget *wa = widget_of("W", "A"), *wb = widget_of("W", "B");
  using Row = std::array<std::int32_t, 3>;

  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  drag_to(wa, wb);
  QTest::keyClick(wa, Qt::Key_Escape);
  release_over(wa, wb);  // the drag is over: the release drops nothing
  EXPECT_EQ(take_queue(), (std::vector<Row>{{a, kStart, 0}, {b, kEnter, a}, {a, kEnd, 0}}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Without source formats a press and a long move start no drag.
  ASSERT_EQ(set("W", "A", "sourceformats", text("")), 0);
  EXPECT_EQ(get("W", "A", "sourceformats"), 0);
  EXPECT_EQ(reply().text(), "");
  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  drag_to(wa, wb);
  release_over(wa, wb);
  EXPECT_TRUE(take_queue().empty());

  // An empty value of any type removes them: ⍬ as ''.
  ASSERT_EQ(set("W", "A", "sourceformats", text("rows")), 0);
  ASSERT_EQ(set("W", "A", "sourceformats", ints({})), 0);
  EXPECT_EQ(get("W", "A", "sourceformats"), 0);
  EXPECT_EQ(reply().shape(), std::vector<std::uint32_t>{0});
  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  drag_to(wa, wb);
  release_over(wa, wb);
  EXPECT_TRUE(take_queue().empty());

  // Formats must be text or a vector of texts.
  EXPECT_EQ(set("W", "A", "sourceformats", int_scalar(3)), 12);
  EXPECT_EQ(set("W", "A", "targetformats", nested({text("x"), int_scalar(1)})), 12);
}

TEST_F(VisbaseTest, OrderAndTabstopDecideWhereTabGoes) {
  window_with_buttons();
  QWidget* w = widget_of("W");
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QWidget *wa = widget_of("W", "A"), *wb = widget_of("W", "B"), *wc = widget_of("W", "C");
  auto tab_from = [](QWidget* from) {
    from->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(from, Qt::Key_Tab);
    return QApplication::focusWidget();
  };
  // At first the creation order.
  for (const char* p : {"A", "B", "C"}) {
    ASSERT_EQ(get("W", p, "order"), 0);
    EXPECT_EQ(reply().ints().at(0), std::string("ABC").find(p[0]) + 1) << p;
  }
  EXPECT_EQ(tab_from(wa), wb);
  EXPECT_EQ(tab_from(wb), wc);

  // C moved to the first place goes before A, which had it.
  ASSERT_EQ(set("W", "C", "order", int_scalar(1)), 0);
  EXPECT_EQ(tab_from(wc), wa);
  EXPECT_EQ(tab_from(wa), wb);

  // A written value is rounded up; an empty one changes nothing.
  ASSERT_EQ(set("W", "A", "order", float_scalar(2.2)), 0);
  ASSERT_EQ(get("W", "A", "order"), 0);
  EXPECT_EQ(reply().ints().at(0), 3);
  ASSERT_EQ(set("W", "A", "order", ints({})), 0);
  ASSERT_EQ(get("W", "A", "order"), 0);
  EXPECT_EQ(reply().ints().at(0), 3);
  EXPECT_EQ(tab_from(wb), wa);  // C 0, B 1, A 2

  // A control that is no tab stop is passed over.
  ASSERT_EQ(set("W", "A", "tabstop", int_scalar(0)), 0);
  ASSERT_EQ(get("W", "A", "tabstop"), 0);
  EXPECT_EQ(reply().ints().at(0), 0);
  EXPECT_EQ(tab_from(wb), wc);
  EXPECT_EQ(set("W", "A", "tabstop", int_scalar(2)), 12);

  // A control made later takes its place after the others.
  ASSERT_EQ(make("W", "D", "Button", {text("where"), ints({100, 10, 40, 100})}), 0);
  ASSERT_EQ(get("W", "D", "order"), 0);
  EXPECT_EQ(reply().ints().at(0), 4);
  widget_of("W", "D")->show();
  EXPECT_EQ(tab_from(wb), widget_of("W", "D"));
}

// `order` is a control's place among its parent's controls, from 1: a write
// moves the control there and shifts its siblings (past the end: last;
// below 1: first), a new control comes last, a deleted one leaves its
// place; Tab and Shift+Tab go round the places.
TEST_F(VisbaseTest, OrderIsThePlaceInTheParentsTabOrderAndTabGoesByIt) {
  window_with_buttons();
  QWidget* w = widget_of("W");
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  auto float_vector = [](const std::vector<double>& items) {
    Value v = header(9, {static_cast<std::uint32_t>(items.size())}, 8 * items.size());
    if (!items.empty()) std::memcpy(&v[16], items.data(), 8 * items.size());
    return v;
  };
  enum Act { kNone, kWrite, kMake, kDelete };
  struct Step {
    const char* what;
    Act act;
    char control;
    Value order;      // written, or given when made (empty: not given)
    std::string tab;  // the controls in tab order
  };
  const Step steps[] = {
      {"made A B C", kNone, 0, {}, "ABC"},
      {"C 1", kWrite, 'C', int_scalar(1), "CAB"},
      {"A 9: past the end", kWrite, 'A', int_scalar(9), "CBA"},
      {"B ¯1: below the first", kWrite, 'B', int_scalar(-1), "BCA"},
      {"C 0", kWrite, 'C', int_scalar(0), "CBA"},
      {"A 1.5: rounded up", kWrite, 'A', float_scalar(1.5), "CAB"},
      {"C 2.2: place 2, reads 3", kWrite, 'C', float_scalar(2.2), "ABC"},
      {"B empty: no change", kWrite, 'B', float_vector({}), "ABC"},
      {"B 1E¯4", kWrite, 'B', float_scalar(1e-4), "BAC"},
      {"C 2", kWrite, 'C', ints({2}), "BCA"},
      {"D made", kMake, 'D', {}, "BCAD"},
      {"E made with order 1", kMake, 'E', int_scalar(1), "EBCAD"},
      {"C deleted", kDelete, 'C', {}, "EBAD"},
      {"D 3", kWrite, 'D', int_scalar(3), "EBDA"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string name(1, s.control);
    if (s.act == kWrite) {
      ASSERT_EQ(set("W", name, "order", s.order), 0);
    } else if (s.act == kMake) {
      std::vector<Value> pairs{text("where"), ints({100, 10 + 70 * (s.control - 'D'), 40, 60})};
      if (!s.order.empty()) pairs.insert(pairs.end(), {text("order"), s.order});
      ASSERT_EQ(make("W", name, "Button", pairs), 0);
      widget_of("W", name)->show();
    } else if (s.act == kDelete) {
      ASSERT_EQ(get("W", name, "delete"), 0);
    }
    // Each reads its place + 1.
    std::vector<std::int32_t> read, want;
    for (std::size_t i = 0; i < s.tab.size(); ++i) {
      ASSERT_EQ(get("W", std::string(1, s.tab[i]), "order"), 0);
      read.push_back(reply().ints().at(0));
      want.push_back(std::int32_t(i + 1));
    }
    EXPECT_EQ(read, want) << "reads of " << s.tab;
    // Tab from each goes to the next place, the last round to the first;
    // Shift+Tab back.
    for (std::size_t i = 0; i < s.tab.size(); ++i) {
      QWidget* from = widget_of("W", std::string(1, s.tab[i]));
      const char next = s.tab[(i + 1) % s.tab.size()], back = s.tab[(i + s.tab.size() - 1) % s.tab.size()];
      from->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(from, Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), widget_of("W", std::string(1, next))) << "Tab from " << s.tab[i];
      from->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(QApplication::focusWidget(), widget_of("W", std::string(1, back))) << "Shift+Tab from " << s.tab[i];
    }
  }
}

TEST_F(VisbaseTest, ASourceDeletedDuringItsDragEndsTheDragWithoutEvents) {
  window_with_buttons();
  ASSERT_EQ(set("W", "A", "sourceformats", text("rows")), 0);
  ASSERT_EQ(set("W", "B", "targetformats", text("rows")), 0);
  for (const char* p : {"A", "B"}) listen_to_drags(p);
  QWidget *wa = widget_of("W", "A"), *wb = widget_of("W", "B");
  QTest::mousePress(wa, Qt::LeftButton, {}, QPoint(5, 5));
  drag_to(wa, wb);
  ASSERT_EQ(take_queue().size(), 2u);  // start, enter
  ASSERT_EQ(get("W", "A", "delete"), 0);
  take_queue();
  QTest::mouseMove(wb, QPoint(4, 4));
  QTest::mouseRelease(wb, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(take_queue().empty());
  EXPECT_EQ(text_of("W", "B", "dragsource"), "W.A");
}

// The task thread reads callback expressions (and the queue shares their
// nodes) while the GUI thread replaces and deletes them: every read sees a
// whole expression, old or new, never a freed or half-written one.
TEST_F(VisbaseTest, CallbacksReadOnTheTaskThreadWhileTheGuiThreadEditsThem) {
  window_with_buttons();
  QwiObj* b = object("W", "B");
  ASSERT_NE(b, nullptr);
  const std::string long_a(300, 'a'), long_b(300, 'b');
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    std::vector<std::uint8_t> out(1024);
    while (!done) {
      if (b->GetCallback(24, out.data(), int(out.size())) != 0) continue;
      const std::string t = Reply{out.data()}.text();
      if (!t.empty() && t != long_a && t != long_b) ++torn;
    }
  });
  const Value va = text(long_a), vb = text(long_b);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(b->AddCallback(24, i % 2 ? va.data() : vb.data()), 0);
    if (i % 3 == 0) b->DeleteCallback(24);
    if (i % 5 == 0) b->OnClickHandler();  // a queued record shares the node
    if (i % 7 == 0) task.system->ClearEventQueue();
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// A pointer number gives the same cursor for the whole application (the
// System object) as for one control: 32 the cursor of a split moved left
// and right, 33 up and down; each reads back as written.
TEST_F(VisbaseTest, PointerNumbersGiveTheSameCursorForTheApplicationAndAControl) {
  window_with_buttons();
  const struct {
    std::int32_t number;
    Qt::CursorShape shape;
  } cases[] = {{32, Qt::SplitHCursor}, {33, Qt::SplitVCursor}, {2, Qt::CrossCursor}, {9, Qt::SizeHorCursor}};
  for (const auto& c : cases) {
    ASSERT_EQ(set("#", "", "pointer", int_scalar(c.number)), 0);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), c.shape) << c.number;
    EXPECT_EQ(get("#", "", "pointer"), 0);
    EXPECT_EQ(reply().ints().at(0), c.number);
    ASSERT_EQ(set("W", "A", "pointer", int_scalar(c.number)), 0);
    EXPECT_EQ(widget_of("W", "A")->cursor().shape(), c.shape) << c.number;
  }
  ASSERT_EQ(set("#", "", "pointer", int_scalar(0)), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- docking by `align` ----

// A window W in pixels whose client area is 300 high and 400 wide, shown
// or not.
class DockingTest : public VisbaseTest {
 protected:
  void dock_window(bool shown) {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({300, 400})}), 0);
    if (!shown) return;
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
  }
  // W.path's `where` in pixels: top, left, height, width.
  std::vector<double> where(const std::string& path) {
    EXPECT_EQ(get("W", path, "where"), 0) << path;
    return reply().floats();
  }
  struct Control {
    const char* name;
    std::vector<std::int32_t> where;  // top, left, height, width
    std::int32_t align;
  };
  void make_docked(const std::vector<Control>& controls) {
    for (const Control& c : controls)
      ASSERT_EQ(make("W", c.name, "Button", {text("where"), ints(c.where), text("align"), int_scalar(c.align)}), 0)
          << c.name;
  }
  using Places = std::vector<std::pair<const char*, std::vector<double>>>;
  void expect_places(const Places& places, const std::string& when) {
    for (const auto& [name, place] : places) EXPECT_EQ(where(name), place) << name << ": " << when;
  }
  // Top, bottom, left and right docked controls around one filling the
  // client area.
  const std::vector<Control> five_ = {{"T", {0, 0, 20, 10}, 1},
                                      {"Bo", {0, 0, 30, 10}, 3},
                                      {"L", {0, 0, 10, 50}, 2},
                                      {"R", {0, 0, 10, 60}, 4},
                                      {"C", {0, 0, 10, 10}, -1}};
};

// Each side and the client area; two controls on one side stack from its
// edge in the order of their places, a control whose `align` was just set
// going first among controls at the same place on the top and left and
// last on the bottom and right; the top and bottom take the whole width
// before the left and right take what height is left, and the client
// control takes the rest, whatever order they were made in. A window not
// yet shown docks its controls all the same.
TEST_F(DockingTest, DockedControlsTakeTheirSidesOfTheClientArea) {
  const struct {
    const char* what;
    std::vector<Control> controls;
    Places places;
  } cases[] = {
      {"top", {{"A", {50, 60, 40, 100}, 1}}, {{"A", {0, 0, 40, 400}}}},
      {"bottom", {{"A", {50, 60, 40, 100}, 3}}, {{"A", {260, 0, 40, 400}}}},
      {"left", {{"A", {50, 60, 40, 100}, 2}}, {{"A", {0, 0, 300, 100}}}},
      {"right", {{"A", {50, 60, 40, 100}, 4}}, {{"A", {0, 300, 300, 100}}}},
      {"client", {{"A", {50, 60, 40, 100}, -1}}, {{"A", {0, 0, 300, 400}}}},
      {"none", {{"A", {50, 60, 40, 100}, 0}}, {{"A", {50, 60, 40, 100}}}},
      {"two at the top in the order of their places",
       {{"A", {0, 0, 40, 10}, 1}, {"B", {100, 0, 30, 10}, 1}},
       {{"A", {0, 0, 40, 400}}, {"B", {40, 0, 30, 400}}}},
      {"a new one at the top edge goes above",
       {{"A", {0, 0, 40, 10}, 1}, {"B", {0, 0, 30, 10}, 1}},
       {{"B", {0, 0, 30, 400}}, {"A", {30, 0, 40, 400}}}},
      {"a new one at the bottom goes above the one there",
       {{"A", {0, 0, 20, 10}, 3}, {"B", {0, 0, 30, 10}, 3}},
       {{"A", {280, 0, 20, 400}}, {"B", {250, 0, 30, 400}}}},
      {"two on the left", {{"A", {0, 0, 10, 50}, 2}, {"B", {0, 100, 10, 70}, 2}},
       {{"A", {0, 0, 300, 50}}, {"B", {0, 50, 300, 70}}}},
      {"two on the right", {{"A", {0, 0, 10, 50}, 4}, {"B", {0, 0, 10, 70}, 4}},
       {{"A", {0, 350, 300, 50}}, {"B", {0, 280, 300, 70}}}},
      {"all five",
       five_,
       {{"T", {0, 0, 20, 400}},
        {"Bo", {270, 0, 30, 400}},
        {"L", {20, 0, 250, 50}},
        {"R", {20, 340, 250, 60}},
        {"C", {20, 50, 250, 290}}}},
      {"client, left and top made in that order",
       {{"C", {0, 0, 10, 10}, -1}, {"L", {0, 0, 10, 50}, 2}, {"T", {0, 0, 20, 10}, 1}},
       {{"T", {0, 0, 20, 400}}, {"L", {20, 0, 280, 50}}, {"C", {20, 50, 280, 350}}}},
  };
  for (const bool shown : {false, true})
    for (const auto& c : cases) {
      dock_window(shown);
      make_docked(c.controls);
      expect_places(c.places, std::string(c.what) + (shown ? ", shown" : ", not shown"));
      for (const Control& k : c.controls) {
        ASSERT_EQ(get("W", k.name, "align"), 0);
        EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{k.align}) << c.what;
      }
      ASSERT_EQ(get("W", "", "Delete"), 0);
    }
}

// Docked controls are docked again when their window is resized, when a
// sibling is hidden, shown, resized, moved or deleted, when one stops
// docking or turns from the left side to the top (its width becoming its
// height), and when a size limit holds one to another size.
TEST_F(DockingTest, DockedControlsFollowTheirWindowAndTheirSiblings) {
  dock_window(true);
  make_docked(five_);
  ASSERT_EQ(set("W", "", "size", ints({200, 500})), 0);
  expect_places({{"T", {0, 0, 20, 500}},
                 {"Bo", {170, 0, 30, 500}},
                 {"L", {20, 0, 150, 50}},
                 {"R", {20, 440, 150, 60}},
                 {"C", {20, 50, 150, 390}}},
                "window resized");
  ASSERT_EQ(set("W", "T", "visible", int_scalar(0)), 0);
  expect_places({{"Bo", {170, 0, 30, 500}}, {"L", {0, 0, 170, 50}}, {"R", {0, 440, 170, 60}}, {"C", {0, 50, 170, 390}}},
                "top hidden");
  ASSERT_EQ(get("W", "T", "show"), 0);
  expect_places({{"T", {0, 0, 20, 500}}, {"L", {20, 0, 150, 50}}, {"C", {20, 50, 150, 390}}}, "top shown");
  ASSERT_EQ(set("W", "T", "size", ints({50, 123})), 0);
  expect_places({{"T", {0, 0, 50, 500}}, {"L", {50, 0, 120, 50}}, {"R", {50, 440, 120, 60}}, {"C", {50, 50, 120, 390}}},
                "top made taller");
  ASSERT_EQ(set("W", "L", "where", ints({5, 5, 10, 80})), 0);
  expect_places({{"L", {50, 0, 120, 80}}, {"C", {50, 80, 120, 360}}}, "left made wider");
  ASSERT_EQ(get("W", "Bo", "Delete"), 0);
  expect_places({{"L", {50, 0, 150, 80}}, {"R", {50, 440, 150, 60}}, {"C", {50, 80, 150, 360}}}, "bottom deleted");
  ASSERT_EQ(set("W", "R", "align", int_scalar(0)), 0);
  expect_places({{"R", {50, 440, 150, 60}}, {"C", {50, 80, 150, 420}}}, "right no longer docked");
  ASSERT_EQ(set("W", "L", "align", int_scalar(1)), 0);
  expect_places({{"T", {0, 0, 50, 500}}, {"L", {50, 0, 80, 500}}, {"C", {130, 0, 70, 500}}}, "left turned to the top");
  ASSERT_EQ(set("W", "T", "minsize", ints({70, 0})), 0);
  expect_places({{"T", {0, 0, 70, 500}}, {"L", {70, 0, 80, 500}}, {"C", {150, 0, 50, 500}}}, "top held taller");
}

// A window's menu bar, come after its controls docked, is not part of the
// area they dock in; a frame's controls dock inside its border, below its
// title.
TEST_F(DockingTest, ControlsDockInsideTheMenuBarAndTheFrameBorder) {
  for (const bool shown : {false, true}) {
    dock_window(shown);
    make_docked({{"T", {50, 50, 20, 10}, 1}, {"B", {50, 50, 30, 10}, 3}});
    ASSERT_EQ(make("W", "File", "Menu"), 0);
    ASSERT_EQ(get("W", "", "size"), 0);
    const std::vector<double> client = reply().floats();
    ASSERT_EQ(client.size(), 2u);
    EXPECT_LT(client[0], 300) << "a menu bar takes room";
    EXPECT_EQ(where("T"), (std::vector<double>{0, 0, 20, 400}));
    EXPECT_EQ(where("B"), (std::vector<double>{client[0] - 30, 0, 30, 400}));
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
  dock_window(true);
  ASSERT_EQ(make("W", "F", "Frame", {text("where"), ints({10, 10, 200, 200})}), 0);
  ASSERT_EQ(make("W", "F.C", "Button", {text("where"), ints({0, 0, 10, 10}), text("align"), int_scalar(-1)}), 0);
  EXPECT_EQ(widget_of("W", "F.C")->parentWidget(), widget_of("W", "F"));
  const QRect inside = widget_of("W", "F.C")->geometry();
  EXPECT_GT(inside.top(), 0) << "below the title";
  EXPECT_GE(inside.left(), 0);
  EXPECT_LE(inside.right(), 199);
  EXPECT_LE(inside.bottom(), 199);
  EXPECT_GT(inside.width(), 150);
  EXPECT_GT(inside.height(), 120);
}

// A window's size limits are limits of its client area, a menu bar or
// none: a size beyond them is held to them and they read back as written.
TEST_F(DockingTest, AWindowsSizeLimitsHoldItsClientArea) {
  for (const bool menu : {false, true}) {
    dock_window(true);
    if (menu) {
      ASSERT_EQ(make("W", "File", "Menu"), 0);
    }
    const struct {
      const char* limit;
      std::vector<std::int32_t> value, asked;
    } cases[] = {{"maxsize", {100, 150}, {300, 400}}, {"minsize", {90, 140}, {10, 10}}};
    for (const auto& c : cases) {
      ASSERT_EQ(set("W", "", c.limit, ints(c.value)), 0);
      ASSERT_EQ(set("W", "", "size", ints(c.asked)), 0);
      ASSERT_EQ(get("W", "", "size"), 0);
      EXPECT_EQ(reply().floats(), (std::vector<double>{double(c.value[0]), double(c.value[1])}))
          << c.limit << (menu ? " with a menu bar" : "");
      ASSERT_EQ(get("W", "", c.limit), 0);
      EXPECT_EQ(reply().floats(), (std::vector<double>{double(c.value[0]), double(c.value[1])}))
          << c.limit << (menu ? " with a menu bar" : "");
      ASSERT_EQ(set("W", "", c.limit, ints({0, 0})), 0);
      ASSERT_EQ(get("W", "", c.limit), 0);
      EXPECT_EQ(reply().floats(), (std::vector<double>{0, 0})) << c.limit;
    }
    ASSERT_EQ(get("W", "", "Delete"), 0);
  }
}

}  // namespace
}  // namespace visbase_test
}  // namespace zema::wi_test
