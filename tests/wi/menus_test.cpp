// Menus, Frames, Selectors and Pages on real widgets: menu bar entries and
// submenus chosen with real clicks and keys, the onMenu path code, pop-up
// menus, shortcuts, check marks and groups; tabs chosen with real clicks,
// page order and visibility; frames as containers and their colours.
#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include "components/display_text.h"
#include "wi/classes.h"
#include "wi/qwi_menu.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace menus_test {
namespace {

struct Record {
  std::int32_t tie, event, a1, a2, a3, a4;
  bool operator==(const Record&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Record& r) {
  return o << "{" << r.tie << " " << r.event << " " << r.a1 << " " << r.a2 << " " << r.a3 << " " << r.a4 << "}";
}

class MenusTest : public ClassesTest {
 protected:
  // The queued records (tie, event, four arguments); the queue is emptied.
  std::vector<Record> take_queue() {
    EXPECT_EQ(events(kAllEvents, 0, 65536), 0);
    const std::vector<std::int32_t> all = reply().ints();
    std::vector<Record> rows;
    for (std::size_t i = 0; i + 9 <= all.size(); i += 9)
      rows.push_back({all[i], all[i + 1], all[i + 5], all[i + 6], all[i + 7], all[i + 8]});
    task.system->ClearEventQueue();
    return rows;
  }
  std::vector<std::int32_t> ints_of(const std::string& top, const std::string& path, const char* property) {
    EXPECT_EQ(get(top, path, property), 0) << property;
    return reply().ints();
  }
  QwiMenu* menu(const std::string& top, const std::string& path = "") {
    return dynamic_cast<QwiMenu*>(object(top, path));
  }
  void show_window(const std::string& w) {
    ASSERT_EQ(get(w, "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of(w)));
  }
  // Clicks `action` where `host` (a menu bar or an open menu) shows it.
  static void click_action(QWidget* host, QAction* action) {
    ASSERT_NE(action, nullptr);
    QRect r;
    if (auto* bar = qobject_cast<QMenuBar*>(host)) r = bar->actionGeometry(action);
    else if (auto* m = qobject_cast<QMenu*>(host)) r = m->actionGeometry(action);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(host, Qt::LeftButton, {}, r.center());
  }
  // The window W (scale 5) with the menu bar File, Edit; Edit holds A, B, C
  // and C holds X, Y.
  void window_with_menus() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({200, 300})}), 0);
    for (const char* p : {"File", "Edit", "Edit.A", "Edit.B", "Edit.C", "Edit.C.X", "Edit.C.Y"})
      ASSERT_EQ(make("W", p, "Menu"), 0) << p;
    show_window("W");
  }
};

TEST_F(MenusTest, EntriesShowTheirNamesAndAChosenSubmenuItemRaisesOnMenuWithItsPath) {
  window_with_menus();
  QMenuBar* bar = widget_of("W")->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 2);
  EXPECT_EQ(bar->actions()[1]->text(), "Edit");
  QMenu* edit = menu("W", "Edit")->ChildMenu();
  ASSERT_EQ(edit->actions().size(), 3);
  EXPECT_EQ(edit->actions()[0]->text(), "A");
  ASSERT_EQ(get("W", "Edit.C.X", "caption"), 0);
  EXPECT_EQ(reply().text(), "X");

  ASSERT_EQ(set("W", "", "onMenu", text("m")), 0);
  ASSERT_EQ(set("W", "Edit.C.X", "onClick", text("c")), 0);
  ASSERT_EQ(set("W", "Edit.C", "onClick", text("c")), 0);  // a submenu's own entry is not chosen
  click_action(bar, menu("W", "Edit")->item());
  WI_EXPECT_EVENTUALLY(edit->isVisible());
  click_action(edit, menu("W", "Edit.C")->item());
  QMenu* sub = menu("W", "Edit.C")->ChildMenu();
  WI_EXPECT_EVENTUALLY(sub->isVisible());
  click_action(sub, menu("W", "Edit.C.X")->item());
  const std::vector<Record> expected = {{tie("W", "Edit.C.X"), 24, 0, 0, 0, 0}, {tie("W"), 5, 2, 301, 0, 0}};
  EXPECT_EQ(take_queue(), expected);

  // A menu bar entry without a drop-down is chosen itself: 1 and code 0.
  ASSERT_EQ(set("W", "File", "onClick", text("f")), 0);
  click_action(bar, menu("W", "File")->item());
  const std::vector<Record> file = {{tie("W", "File"), 24, 0, 0, 0, 0}, {tie("W"), 5, 1, 0, 0, 0}};
  EXPECT_EQ(take_queue(), file);
}

// A separator, made by `separator` or by the caption "-", is a line alone:
// no text is drawn beside it, while its caption still reads "-".
TEST_F(MenusTest, ASeparatorIsALineWithNoTextBesideIt) {
  window_with_menus();
  ASSERT_EQ(make("W", "Edit.s", "Menu", {text("separator"), int_scalar(1)}), 0);
  ASSERT_EQ(make("W", "Edit.D", "Menu"), 0);
  ASSERT_EQ(make("W", "Edit.t", "Menu", {text("caption"), text("-")}), 0);
  ASSERT_EQ(make("W", "Edit.E", "Menu"), 0);
  QMenuBar* bar = widget_of("W")->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  click_action(bar, menu("W", "Edit")->item());
  QMenu* edit = menu("W", "Edit")->ChildMenu();
  WI_EXPECT_EVENTUALLY(edit->isVisible());
  const QImage shot = edit->grab().toImage();
  for (const char* path : {"Edit.s", "Edit.t"}) {
    QAction* a = menu("W", path)->item();
    EXPECT_TRUE(a->isSeparator()) << path;
    EXPECT_EQ(a->text().toStdString(), "") << path << ": a separator's text is drawn beside its line";
    EXPECT_EQ(get("W", path, "caption"), 0);
    EXPECT_EQ(reply().text(), "-") << path;
    EXPECT_EQ(ints_of("W", path, "separator"), std::vector<std::int32_t>{1}) << path;
    const QRect r = edit->actionGeometry(a);
    ASSERT_TRUE(r.isValid()) << path;
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_EQ(dark, 0) << path << ": ink of text in the separator's row";
  }
  // A caption other than "-" makes it an item again.
  ASSERT_EQ(set("W", "Edit.t", "caption", text("Tee")), 0);
  EXPECT_FALSE(menu("W", "Edit.t")->item()->isSeparator());
  EXPECT_EQ(menu("W", "Edit.t")->item()->text(), "Tee");
  EXPECT_EQ(ints_of("W", "Edit.t", "separator"), std::vector<std::int32_t>{0});
  edit->close();
}

TEST_F(MenusTest, ChildrenLieInTheClientAreaBelowTheMenuBarAndTheWindowSizeIsTheClientArea) {
  // A button made before the menu bar and one made after, both at 0 0.
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5)}), 0);
  ASSERT_EQ(make("W", "early", "Button", {text("where"), ints({0, 0, 30, 300})}), 0);
  for (const char* p : {"File", "Edit", "Edit.A"}) ASSERT_EQ(make("W", p, "Menu"), 0) << p;
  ASSERT_EQ(make("W", "late", "Button", {text("where"), ints({0, 0, 30, 300})}), 0);
  ASSERT_EQ(set("W", "", "size", ints({200, 300})), 0);
  show_window("W");
  QWidget* form = widget_of("W");
  QMenuBar* bar = form->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  WI_EXPECT_EVENTUALLY(bar->height() > 0);
  // The window's size is its client area's: the form is taller by the bar.
  EXPECT_EQ(form->height(), 200 + bar->height());
  EXPECT_EQ(form->width(), 300);
  ASSERT_EQ(get("W", "", "size"), 0);
  EXPECT_EQ(reply().floats(), (std::vector<double>{200, 300}));
  for (const char* b : {"early", "late"}) {
    // Positions count from the client area's corner, below the bar.
    EXPECT_EQ(widget_of("W", b)->mapTo(form, QPoint(0, 0)), QPoint(0, bar->geometry().bottom() + 1)) << b;
    ASSERT_EQ(get("W", b, "where"), 0);
    EXPECT_EQ(reply().floats(), (std::vector<double>{0, 0, 30, 300})) << b;
  }
  // Where the entries are drawn a click reaches the menu bar, not a button.
  for (const char* m : {"File", "Edit"}) {
    const QPoint at = bar->mapTo(form, bar->actionGeometry(menu("W", m)->item()).center());
    EXPECT_EQ(form->childAt(at), bar) << m;
  }
  // The window's own mouse positions are client positions too.
  ASSERT_EQ(set("W", "", "onMouseDown", text("d")), 0);
  task.system->ClearEventQueue();
  const QPoint at(7, bar->height() + 150);
  QWidget* under = form->childAt(at) ? form->childAt(at) : form;  // what a click there reaches
  QTest::mousePress(under, Qt::LeftButton, {}, under->mapFrom(form, at));
  QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(form, at));
  const std::vector<Record> down = take_queue();
  ASSERT_FALSE(down.empty());
  EXPECT_EQ(down[0], (Record{tie("W"), 3, 150, 7, 0, 0}));
}

TEST_F(MenusTest, ShortcutsReadAsKeyCodeAndModifierSumAndARealKeyChoosesTheItem) {
  window_with_menus();
  struct Case {
    Value value;
    std::vector<std::int32_t> reads;
  };
  const Case cases[] = {
      {text("o"), {79, 2}},                          // one character: upper case, Ctrl
      {int_scalar(112), {112, 2}},                   // a key code alone: Ctrl
      {ints({112, 1}), {112, 1}},                    // key code and Shift
      {text("\xE9"), {0xC9, 2}},                     // a letter beyond ASCII: its capital, e acute to E acute
      {text("\xF6"), {0xD6, 2}},                     // o umlaut to O umlaut
      {text("5"), {53, 2}},                          // a digit has no case
      {int_scalar(0), {0, 2}},                       // no key: the modifiers still read back
      {ints({0, 12}), {0, 4}},                       // no key, Alt (bit 8 ignored)
      {ints({0, 0}), {0, 0}},                        // no key, no modifiers: cleared
      {nested({text("q"), int_scalar(6)}), {81, 6}},  // character and Ctrl+Alt
      {ints({}), {81, 6}},                           // no number: unchanged
  };
  for (const Case& c : cases) {
    ASSERT_EQ(set("W", "Edit.A", "shortcut", c.value), 0);
    EXPECT_EQ(ints_of("W", "Edit.A", "shortcut"), c.reads);
  }
  EXPECT_EQ(set("W", "Edit.A", "shortcut", text("ab")), 20);
  EXPECT_EQ(set("W", "Edit.A", "shortcut", ints({1, 2, 3})), 20);
  EXPECT_EQ(ints_of("W", "Edit.A", "shortcut"), (std::vector<std::int32_t>{81, 6}));

  ASSERT_EQ(set("W", "Edit.B", "shortcut", text("o")), 0);
  ASSERT_EQ(set("W", "Edit.B", "onClick", text("b")), 0);
  ASSERT_EQ(set("W", "", "onMenu", text("m")), 0);
  QWidget* form = widget_of("W");
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  QTest::keyClick(form, Qt::Key_O, Qt::ControlModifier);
  const std::vector<Record> expected = {{tie("W", "Edit.B"), 24, 0, 0, 0, 0}, {tie("W"), 5, 2, 2, 0, 0}};
  EXPECT_EQ(take_queue(), expected);
  // Capitals the display font keeps at numbers of their own (A grave, E
  // acute): the shortcut reads back the display character, and the real
  // key of that capital chooses the item.
  for (const auto& [unicode, key] : {std::pair{0xC0, Qt::Key_Agrave}, std::pair{0xC9, Qt::Key_Eacute}}) {
    const std::string capital = unicode_to_font_text(QString(QChar(unicode)));
    ASSERT_EQ(capital.size(), 1u);
    ASSERT_EQ(set("W", "Edit.B", "shortcut", text(capital)), 0);
    EXPECT_EQ(ints_of("W", "Edit.B", "shortcut"),
              (std::vector<std::int32_t>{static_cast<unsigned char>(capital[0]), 2}));
    QTest::keyClick(form, key, Qt::ControlModifier);
    EXPECT_EQ(take_queue(), expected) << "U+" << std::hex << unicode;
  }
}

TEST_F(MenusTest, VisibleTakesOnlyMinusOneZeroAndOne) {
  window_with_menus();
  QAction* b = menu("W", "Edit.B")->item();
  EXPECT_EQ(set("W", "Edit.B", "visible", int_scalar(2)), 12);
  EXPECT_TRUE(b->isVisible());
  ASSERT_EQ(set("W", "Edit.B", "visible", int_scalar(-1)), 0);
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(ints_of("W", "Edit.B", "visible"), (std::vector<std::int32_t>{0}));
  ASSERT_EQ(set("W", "Edit.B", "visible", int_scalar(1)), 0);
  EXPECT_TRUE(b->isVisible());
  // A closed Menu keeps the flag and the item stays hidden.
  ASSERT_EQ(set("W", "Edit.B", "visible", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "Edit.B", "opened", int_scalar(0)), 0);
  ASSERT_EQ(set("W", "Edit.B", "visible", int_scalar(1)), 0);
  EXPECT_EQ(ints_of("W", "Edit.B", "visible"), (std::vector<std::int32_t>{1}));
  EXPECT_FALSE(b->isVisible());
}

TEST_F(MenusTest, StyleOneFlipsTheCheckMarkOnEachClickAndGroupsExcludeEachOther) {
  window_with_menus();
  QMenuBar* bar = widget_of("W")->findChild<QMenuBar*>();
  QMenu* edit = menu("W", "Edit")->ChildMenu();
  ASSERT_EQ(set("W", "Edit.A", "style", int_scalar(1)), 0);
  EXPECT_EQ(set("W", "Edit.A", "style", int_scalar(2)), 12);
  ASSERT_EQ(set("W", "Edit.A", "onClick", text("a")), 0);
  for (int expected : {1, 0}) {
    click_action(bar, menu("W", "Edit")->item());
    WI_EXPECT_EVENTUALLY(edit->isVisible());
    click_action(edit, menu("W", "Edit.A")->item());
    WI_EXPECT_EVENTUALLY(!edit->isVisible());
    EXPECT_EQ(ints_of("W", "Edit.A", "value"), (std::vector<std::int32_t>{expected}));
    EXPECT_EQ(menu("W", "Edit.A")->item()->isChecked(), expected == 1);
    EXPECT_EQ(take_queue().size(), 1u);
  }
  // A plain item keeps its mark when clicked.
  ASSERT_EQ(set("W", "Edit.B", "value", int_scalar(1)), 0);
  click_action(bar, menu("W", "Edit")->item());
  WI_EXPECT_EVENTUALLY(edit->isVisible());
  click_action(edit, menu("W", "Edit.B")->item());
  WI_EXPECT_EVENTUALLY(!edit->isVisible());
  EXPECT_EQ(ints_of("W", "Edit.B", "value"), (std::vector<std::int32_t>{1}));

  // Two items of group 3: checking one clears the other; group 0 does not.
  ASSERT_EQ(set("W", "Edit.A", "group", int_scalar(3)), 0);
  ASSERT_EQ(set("W", "Edit.B", "group", int_scalar(3)), 0);
  ASSERT_EQ(set("W", "Edit.A", "value", int_scalar(1)), 0);
  EXPECT_EQ(ints_of("W", "Edit.B", "value"), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(set("W", "Edit.A", "group", int_scalar(256)), 12);
  EXPECT_EQ(ints_of("W", "Edit.A", "group"), (std::vector<std::int32_t>{3}));
  ASSERT_EQ(set("W", "Edit.C", "value", int_scalar(1)), 0);
  EXPECT_EQ(ints_of("W", "Edit.A", "value"), (std::vector<std::int32_t>{1}));
}

TEST_F(MenusTest, OrderMovesAnItemAndThePathCodeFollows) {
  window_with_menus();
  EXPECT_EQ(ints_of("W", "Edit.C", "order"), (std::vector<std::int32_t>{3}));
  ASSERT_EQ(set("W", "Edit.A", "order", float_scalar(1.2)), 0);  // rounded up: 2
  EXPECT_EQ(ints_of("W", "Edit.A", "order"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(ints_of("W", "Edit.B", "order"), (std::vector<std::int32_t>{1}));
  ASSERT_EQ(set("W", "Edit.C", "order", ints({})), 0);  // empty: nothing moves
  EXPECT_EQ(ints_of("W", "Edit.C", "order"), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(set("W", "Edit.C", "order", ints({1, 2})), 20);
  ASSERT_EQ(set("W", "Edit.C", "order", int_scalar(1)), 0);
  QMenu* edit = menu("W", "Edit")->ChildMenu();
  EXPECT_EQ(edit->actions()[0]->text(), "C");
  ASSERT_EQ(set("W", "Edit", "order", int_scalar(9)), 0);  // past the end: last
  EXPECT_EQ(ints_of("W", "Edit", "order"), (std::vector<std::int32_t>{2}));
  ASSERT_EQ(set("W", "Edit", "order", int_scalar(1)), 0);

  ASSERT_EQ(set("W", "", "onMenu", text("m")), 0);
  QMenuBar* bar = widget_of("W")->findChild<QMenuBar*>();
  click_action(bar, menu("W", "Edit")->item());
  WI_EXPECT_EVENTUALLY(edit->isVisible());
  click_action(edit, menu("W", "Edit.C")->item());
  QMenu* sub = menu("W", "Edit.C")->ChildMenu();
  WI_EXPECT_EVENTUALLY(sub->isVisible());
  click_action(sub, menu("W", "Edit.C.Y")->item());
  const std::vector<Record> expected = {{tie("W"), 5, 1, 102, 0, 0}};
  EXPECT_EQ(take_queue(), expected);
}

TEST_F(MenusTest, APopupMenuRaisesOnPopupAndItsThirdItemRaisesOnMenuOnTheSystemObject) {
  ASSERT_EQ(make("P", "", "Menu", {text("onPopup"), text("p")}), 0);
  for (const char* p : {"a", "b", "c"}) ASSERT_EQ(make("P", p, "Menu"), 0);
  ASSERT_EQ(set("#", "", "onMenu", text("m")), 0);
  QMenu* popup = menu("P")->popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(menu("P")->item(), nullptr);
  EXPECT_EQ(get("P", "", "caption"), 12);  // a popup has no item
  EXPECT_EQ(set("P", "", "popup", ints({10})), 20);
  EXPECT_FALSE(popup->isVisible());

  ASSERT_EQ(set("P", "", "popup", ints({40, 50})), 0);  // scale 1: 16 and 8 pixels a unit
  WI_EXPECT_EVENTUALLY(popup->isVisible());
  EXPECT_EQ(popup->pos(), QPoint(400, 640));
  click_action(popup, menu("P", "c")->item());
  WI_EXPECT_EVENTUALLY(!popup->isVisible());
  const std::vector<Record> expected = {{tie("P"), 19, 0, 0, 0, 0}, {tie("#"), 5, 0, 3, 0, 0}};
  EXPECT_EQ(take_queue(), expected);

  // Image lists belong to popups: an item refuses them; a missing name 88.
  EXPECT_EQ(set("P", "a", "imagelist", text("IL")), 12);
  EXPECT_EQ(set("P", "", "imagelist", text("IL")), 88);
  ASSERT_EQ(make("W", "", "Window"), 0);
  EXPECT_EQ(set("P", "", "imagelist", text("W")), 12);  // not an Imagelist
  EXPECT_EQ(set("P", "", "imagelist", text(".a")), 12);  // below the Menu: P.a, found, no Imagelist
  ASSERT_EQ(get("P", "", "imagelist"), 0);
  EXPECT_EQ(reply().text(), "");
}

TEST_F(MenusTest, AMenuWhoseParentHoldsNoMenuShowsNothingAndRefusesItemProperties) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "F", "Frame"), 0);
  ASSERT_EQ(make("W", "F.M", "Menu"), 0);
  ASSERT_EQ(make("W", "F.M.N", "Menu"), 0);
  for (const char* p : {"F.M", "F.M.N"}) {
    EXPECT_EQ(get("W", p, "caption"), 12) << p;
    EXPECT_EQ(set("W", p, "value", int_scalar(1)), 12) << p;
    EXPECT_EQ(set("W", p, "visible", int_scalar(0)), 12) << p;
    EXPECT_EQ(get("W", p, "popup"), 12) << p;
  }
  ASSERT_EQ(set("W", "F.M", "style", int_scalar(1)), 0);  // style needs nothing shown
  EXPECT_EQ(widget_of("W")->findChild<QMenuBar*>(), nullptr);
}

TEST_F(MenusTest, DeletingAMenuRemovesItsItemAndEverythingBelowIt) {
  window_with_menus();
  QMenu* edit = menu("W", "Edit")->ChildMenu();
  ASSERT_EQ(get("W", "Edit.C", "delete"), 0);
  EXPECT_EQ(object("W", "Edit.C.X"), nullptr);
  ASSERT_EQ(edit->actions().size(), 2);
  EXPECT_EQ(ints_of("W", "Edit.B", "order"), (std::vector<std::int32_t>{2}));
  ASSERT_EQ(get("W", "", "delete"), 0);
}

// ---- Selector and Page ----

class SelectorTest : public MenusTest {
 protected:
  // W (scale 5) with the Selector S at 10 10, 150 × 250 and pages a, b, c.
  void selector_with_pages() {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({200, 300})}), 0);
    ASSERT_EQ(make("W", "S", "Selector", {text("where"), ints({10, 10, 150, 250})}), 0);
    for (const char* p : {"S.a", "S.b", "S.c"}) ASSERT_EQ(make("W", p, "Page"), 0) << p;
    show_window("W");
  }
  QTabWidget* tabs() { return qobject_cast<QTabWidget*>(widget_of("W", "S")); }
};

TEST_F(SelectorTest, ValueChoosesThePageByPositionAndOutOfRangeChangesNothing) {
  selector_with_pages();
  EXPECT_EQ(ints_of("W", "S", "value"), (std::vector<std::int32_t>{1}));
  ASSERT_EQ(set("W", "S", "value", int_scalar(2)), 0);
  EXPECT_EQ(tabs()->currentWidget(), widget_of("W", "S.b"));
  for (std::int32_t bad : {4, 0, -1}) EXPECT_EQ(set("W", "S", "value", int_scalar(bad)), 12) << bad;
  EXPECT_EQ(set("W", "S", "value", ints({1, 2})), 12);
  EXPECT_EQ(ints_of("W", "S", "value"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(get("W", "S", "tabrows"), 12);
  EXPECT_EQ(set("W", "S", "tabrows", int_scalar(2)), 12);
  ASSERT_EQ(get("W", "S.b", "caption"), 0);
  EXPECT_EQ(reply().text(), "b");
  ASSERT_EQ(set("W", "S", "style", int_scalar(1 + 8 + 16 + 2)), 0);
  EXPECT_EQ(ints_of("W", "S", "style"), (std::vector<std::int32_t>{25}));
}

TEST_F(SelectorTest, OrderMovesAPageAndValueCountsTheNewPositions) {
  selector_with_pages();
  ASSERT_EQ(set("W", "S.c", "order", int_scalar(1)), 0);
  EXPECT_EQ(tabs()->tabText(0), "c");
  EXPECT_EQ(ints_of("W", "S.c", "order"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(ints_of("W", "S.a", "order"), (std::vector<std::int32_t>{2}));
  ASSERT_EQ(set("W", "S", "value", int_scalar(1)), 0);
  EXPECT_EQ(tabs()->currentWidget(), widget_of("W", "S.c"));
  ASSERT_EQ(set("W", "S.a", "order", float_scalar(2.5)), 0);  // rounded up: 3
  EXPECT_EQ(ints_of("W", "S.a", "order"), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(set("W", "S.a", "order", ints({1, 2})), 20);
  ASSERT_EQ(set("W", "S.a", "order", ints({})), 0);
  EXPECT_EQ(ints_of("W", "S.a", "order"), (std::vector<std::int32_t>{3}));
  // A deleted page leaves the tabs.
  ASSERT_EQ(get("W", "S.b", "delete"), 0);
  EXPECT_EQ(tabs()->count(), 2);
}

TEST_F(SelectorTest, ARealClickOnATabRaisesOnChangeAndThePagesShowAndHide) {
  selector_with_pages();
  ASSERT_EQ(set("W", "S", "onChange", text("ch")), 0);
  for (const char* p : {"S.a", "S.b"}) {
    ASSERT_EQ(set("W", p, "onShow", text("s")), 0);
    ASSERT_EQ(set("W", p, "onHide", text("h")), 0);
  }
  QTabBar* bar = tabs()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(tabs()->currentIndex(), 1);
  std::vector<Record> rows = take_queue();
  const Record change{tie("W", "S"), 23, 0, 0, 0, 0}, shown{tie("W", "S.b"), 28, 0, 0, 0, 0},
      hidden{tie("W", "S.a"), 29, 0, 0, 0, 0};
  ASSERT_EQ(rows.size(), 3u);
  for (const Record& r : {change, shown, hidden})
    EXPECT_NE(std::find(rows.begin(), rows.end(), r), rows.end()) << r;
  // A click on the shown tab changes nothing.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_TRUE(take_queue().empty());
  // Deleting the Selector takes its pages with it and reports no change.
  ASSERT_EQ(get("W", "S", "delete"), 0);
  for (const Record& r : take_queue())
    EXPECT_TRUE(r.event != wi_event::onChange && r.event != wi_event::onShow && r.event != wi_event::onHide) << r;
}

TEST_F(SelectorTest, HideMarksVisibleAsSetAndHidesTheTabShowDoesNotMark) {
  selector_with_pages();
  auto state_names = [&](const char* p) {
    EXPECT_EQ(get("W", p, "state"), 0);
    std::vector<std::string> names;
    const Reply r = reply();
    for (std::uint32_t i = 0; i < qwi_item_count(r.p); i += 2) names.push_back(r.item(i).text());
    return names;
  };
  ASSERT_EQ(get("W", "S.b", "show"), 0);
  const std::vector<std::string> b = state_names("S.b");
  EXPECT_EQ(std::count(b.begin(), b.end(), "visible"), 0);
  ASSERT_EQ(get("W", "S.c", "hide"), 0);
  const std::vector<std::string> c = state_names("S.c");
  EXPECT_EQ(std::count(c.begin(), c.end(), "visible"), 1);
  EXPECT_FALSE(tabs()->isTabVisible(2));
  EXPECT_EQ(set("W", "S.c", "visible", int_scalar(2)), 12);
  ASSERT_EQ(set("W", "S.c", "visible", int_scalar(1)), 0);
  EXPECT_TRUE(tabs()->isTabVisible(2));
  // Controls on a page are placed on it.
  ASSERT_EQ(make("W", "S.c.B", "Button"), 0);
  EXPECT_EQ(widget_of("W", "S.c.B")->parentWidget(), widget_of("W", "S.c"));
}

// A Page made under a Frame or under another Page is an area on that
// parent, drawn with the controls made on it, and shown and hidden as any
// control is.
TEST_F(SelectorTest, APageOutsideASelectorIsDrawnOnItsParentWithItsControls) {
  selector_with_pages();
  ASSERT_EQ(make("W", "F", "Frame", {text("where"), ints({10, 10, 100, 200})}), 0);
  for (const char* parent : {"F", "S.a"}) {
    const std::string page = std::string(parent) + ".P", button = page + ".B";
    SCOPED_TRACE(page);
    ASSERT_EQ(make("W", page, "Page", {text("where"), ints({20, 10, 60, 120})}), 0);
    ASSERT_EQ(make("W", button, "Button", {text("where"), ints({5, 5, 20, 50})}), 0);
    QWidget* area = widget_of("W", page);
    EXPECT_EQ(area->parentWidget(), widget_of("W", parent));
    EXPECT_EQ(widget_of("W", button)->parentWidget(), area);
    WI_EXPECT_EVENTUALLY(area->isVisible() && widget_of("W", button)->isVisible());
    ASSERT_EQ(set("W", page, "visible", int_scalar(0)), 0);
    EXPECT_FALSE(area->isVisible());
    ASSERT_EQ(get("W", page, "show"), 0);
    EXPECT_TRUE(area->isVisible());
  }
  EXPECT_EQ(tabs()->count(), 3);  // no tab for a page made on a page
}

// ---- Frame ----

TEST_F(MenusTest, AFrameShowsItsNameAndStyleEmptiesTheTitleForGood) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "F", "Frame"), 0);
  auto* box = qobject_cast<QGroupBox*>(widget_of("W", "F"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title(), "F");
  EXPECT_EQ(ints_of("W", "F", "style"), (std::vector<std::int32_t>{0}));
  ASSERT_EQ(set("W", "F", "style", int_scalar(1)), 0);
  EXPECT_EQ(box->title(), "");
  EXPECT_EQ(ints_of("W", "F", "style"), (std::vector<std::int32_t>{1}));
  ASSERT_EQ(set("W", "F", "style", int_scalar(0)), 0);
  EXPECT_EQ(ints_of("W", "F", "style"), (std::vector<std::int32_t>{1}));
  ASSERT_EQ(set("W", "F", "caption", text("Choices")), 0);
  EXPECT_EQ(box->title(), "Choices");
  EXPECT_EQ(ints_of("W", "F", "style"), (std::vector<std::int32_t>{0}));
}

TEST_F(MenusTest, AFrameKeepsItsColoursAsWrittenAndShowsThem) {
  ASSERT_EQ(make("W", "", "Window"), 0);
  ASSERT_EQ(make("W", "F", "Frame"), 0);
  ASSERT_EQ(make("W", "F.G", "Frame"), 0);
  auto* box = qobject_cast<QGroupBox*>(widget_of("W", "F"));
  ASSERT_EQ(set("W", "F", "color", ints({255, 65280})), 0);
  EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(box->palette().color(QPalette::Window), QColor(0, 255, 0));
  // A foreground alone: kept with ¯3 as the background; it colours the
  // title and fills the frame.
  ASSERT_EQ(set("W", "F", "color", int_scalar(16711680)), 0);
  EXPECT_EQ(ints_of("W", "F", "color"), (std::vector<std::int32_t>{16711680, -3}));
  EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(box->palette().color(QPalette::Window), QColor(0, 0, 255));
  // ¯3 as the foreground changes nothing shown, and is kept too.
  ASSERT_EQ(set("W", "F", "color", ints({-3, 65280})), 0);
  EXPECT_EQ(ints_of("W", "F", "color"), (std::vector<std::int32_t>{-3, 65280}));
  EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  EXPECT_EQ(box->palette().color(QPalette::Window), QColor(0, 255, 0));
  // The parent's: the title in the button-text colour, the fill the
  // parent's showing through.
  ASSERT_EQ(set("W", "F.G", "color", ints({-1, -1})), 0);
  auto* inner = qobject_cast<QGroupBox*>(widget_of("W", "F.G"));
  EXPECT_EQ(inner->palette().color(QPalette::WindowText), QGroupBox().palette().color(QPalette::ButtonText));
  EXPECT_FALSE(inner->autoFillBackground());
  ASSERT_EQ(set("W", "F.G", "color", ints({3, 0, 0})), 0);  // one RGB triple
  EXPECT_EQ(ints_of("W", "F.G", "color"), (std::vector<std::int32_t>{3, -3}));
}

TEST_F(MenusTest, AFrameHoldsControlsThatTakeRealClicksAndGoWithIt) {
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("size"), ints({200, 300})}), 0);
  ASSERT_EQ(make("W", "F", "Frame", {text("where"), ints({10, 10, 150, 200})}), 0);
  ASSERT_EQ(make("W", "F.one", "Button", {text("where"), ints({30, 10, 30, 80})}), 0);
  ASSERT_EQ(make("W", "F.two", "Button", {text("where"), ints({70, 10, 30, 80})}), 0);
  show_window("W");
  auto* two = qobject_cast<QPushButton*>(widget_of("W", "F.two"));
  ASSERT_EQ(two->parentWidget(), widget_of("W", "F"));
  EXPECT_EQ(two->mapTo(widget_of("W"), QPoint(0, 0)), QPoint(20, 80));
  ASSERT_EQ(set("W", "F.two", "onClick", text("t")), 0);
  QTest::mouseClick(two, Qt::LeftButton, {}, QPoint(5, 5));
  const std::vector<Record> expected = {{tie("W", "F.two"), 24, 0, 0, 0, 0}};
  EXPECT_EQ(take_queue(), expected);
  ASSERT_EQ(get("W", "F", "children"), 0);
  EXPECT_EQ(reply().texts(), (std::vector<std::string>{"W.F.one", "W.F.two"}));
  ASSERT_EQ(get("W", "F", "delete"), 0);
  EXPECT_EQ(object("W", "F.one"), nullptr);
  EXPECT_TRUE(widget_of("W")->findChildren<QPushButton*>().isEmpty());
}

}  // namespace
}  // namespace menus_test
}  // namespace zema::wi_test
