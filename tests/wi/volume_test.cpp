// Requests at volume, on real widgets: a child is found by its name after
// renames and deletions (first made wins a shared name); a new control
// joins the tab order last, after a sibling sent to the end, and after the
// new last one once the last is deleted; a window's paint held while requests stream comes once they
// stop, and a window deleted while its paint is held is no trouble; a
// control made in a shown window is shown once, already in its place,
// keeps the size it was built with when given none, and gets the pointer
// when it appears under it.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace volume_test {
namespace {

class VolumeTest : public ClassesTest {
 protected:
  void window(const char* name) {
    ASSERT_EQ(make(name, "", "Window", {text("scale"), int_scalar(5), text("where"), ints({10, 10, 200, 400})}), 0);
    ASSERT_EQ(get(name, "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of(name)));
  }
  void button(const char* path, int left) {
    ASSERT_EQ(make("W", path, "Button", {text("where"), ints({20, left, 30, 50})}), 0);
  }
  QWidget* tab_from(QWidget* from) {
    from->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(from, Qt::Key_Tab);
    return QApplication::focusWidget();
  }
};

// Counts the paints a widget gets.
class PaintCount : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Records the show and hide events of widgets, with where each showed.
class ShowLog : public QObject {
 public:
  struct Entry {
    QObject* widget;
    QEvent::Type type;
    QRect geometry;
  };
  std::vector<Entry> entries;
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && o->isWidgetType())
      entries.push_back({o, e->type(), static_cast<QWidget*>(o)->geometry()});
    return false;
  }
};

TEST_F(VolumeTest, AControlMadeInAShownWindowIsShownOnceInItsPlace) {
  window("W");
  ShowLog log;
  qApp->installEventFilter(&log);
  int made = 0;
  for (const char* cls : {"Button", "Check", "Radio", "Label", "Edit", "List", "Combo", "Frame", "Progress", "Scroll",
                          "Bevel", "Icon", "Selector"}) {
    SCOPED_TRACE(cls);
    const std::string name = "C" + std::to_string(++made);
    log.entries.clear();
    ASSERT_EQ(make("W", name, cls, {text("where"), ints({20, 30, 40, 60})}), 0);
    QWidget* w = widget_of("W", name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    int shows = 0, hides = 0;
    for (const ShowLog::Entry& e : log.entries) {
      if (e.widget != w) continue;
      if (e.type == QEvent::Hide) ++hides;
      if (e.type != QEvent::Show) continue;
      ++shows;
      EXPECT_EQ(e.geometry, w->geometry());
    }
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 0);
  }
  qApp->removeEventFilter(&log);
}

TEST_F(VolumeTest, AControlGivenNoSizeKeepsTheOneItWasBuiltWith) {
  window("W");
  window("V");
  // Sized by its first caption, its name, as when it is shown at once.
  ASSERT_EQ(make("W", "B", "Button"), 0);
  ASSERT_EQ(make("V", "B", "Button", {text("caption"), text("A caption much longer than the name"), text("where"),
                                      ints({40, 50})}),
            0);
  QWidget *plain = widget_of("W", "B"), *captioned = widget_of("V", "B");
  EXPECT_EQ(captioned->size(), plain->size());
  EXPECT_EQ(captioned->pos(), QPoint(50, 40));
  // Hidden and shown again, it takes the size of its caption then, as any
  // widget never given a size does.
  ASSERT_EQ(set("V", "B", "visible", int_scalar(0)), 0);
  ASSERT_EQ(set("V", "B", "visible", int_scalar(1)), 0);
  EXPECT_GT(captioned->width(), plain->width());
}

TEST_F(VolumeTest, AControlMadeUnderThePointerGetsIt) {
  window("W");
  QWidget* form = widget_of("W");
  QTest::mouseMove(form, QPoint(100, 60));
  ASSERT_EQ(make("W", "U", "Button", {text("where"), ints({50, 80, 30, 60})}), 0);
  ASSERT_EQ(make("W", "V", "Button", {text("where"), ints({150, 80, 30, 60})}), 0);
  // At once, as Qt gives it to any widget shown under the pointer.
  EXPECT_TRUE(widget_of("W", "U")->underMouse());
  EXPECT_FALSE(widget_of("W", "V")->underMouse());
}

TEST_F(VolumeTest, ChildrenAreFoundByNameThroughRenamesAndDeletions) {
  window("W");
  for (const char* p : {"A", "B", "C"}) button(p, 10);
  const std::int32_t a = tie("W", "A"), b = tie("W", "B"), c = tie("W", "C");
  // C may not take A's name: both stay where they were.
  EXPECT_EQ(set("W", "C", "name", text("A")), 12);
  EXPECT_EQ(tie("W", "A"), a);
  EXPECT_EQ(tie("W", "C"), c);
  // A goes: its name is free, and C takes it.
  ASSERT_EQ(get("W", "A", "delete"), 0);
  ASSERT_EQ(set("W", "C", "name", text("A")), 0);
  EXPECT_EQ(tie("W", "A"), c);
  EXPECT_EQ(get("W", "C", "tie"), 88);
  // B renamed: found by its new name only; its old one is free for a new
  // control.
  ASSERT_EQ(set("W", "B", "name", text("Z")), 0);
  EXPECT_EQ(get("W", "B", "tie"), 88);
  EXPECT_EQ(tie("W", "Z"), b);
  button("B", 100);
  EXPECT_NE(tie("W", "B"), b);
  // A name already borne is refused to a new control and to a rename.
  EXPECT_EQ(make("W", "Z", "Button"), 12);
  const std::int32_t b2 = tie("W", "B");
  EXPECT_EQ(set("W", "B", "name", text("Z")), 12);
  EXPECT_EQ(tie("W", "Z"), b);
  EXPECT_EQ(tie("W", "B"), b2);
  // Its own name is no sibling's.
  ASSERT_EQ(set("W", "B", "name", text("B")), 0);
  EXPECT_EQ(tie("W", "B"), b2);
  ASSERT_EQ(get("W", "Z", "delete"), 0);
  EXPECT_EQ(get("W", "Z", "tie"), 88);
  EXPECT_EQ(tie("W", "B"), b2);
}

TEST_F(VolumeTest, ANewControlJoinsTheTabOrderInItsPlace) {
  window("W");
  widget_of("W")->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(widget_of("W")));
  for (const char* p : {"A", "B", "C"}) button(p, 10);
  // A sent past the end goes last: a control made now comes after it.
  ASSERT_EQ(set("W", "A", "order", int_scalar(9)), 0);
  button("D", 100);
  QWidget *wa = widget_of("W", "A"), *wb = widget_of("W", "B"), *wc = widget_of("W", "C");
  EXPECT_EQ(tab_from(wc), wa);
  EXPECT_EQ(tab_from(wa), widget_of("W", "D"));
  // The last in the order deleted: the next one made comes after A.
  ASSERT_EQ(get("W", "D", "delete"), 0);
  button("E", 200);
  EXPECT_EQ(tab_from(wa), widget_of("W", "E"));
  // And one more after that.
  button("F", 300);
  EXPECT_EQ(tab_from(widget_of("W", "E")), widget_of("W", "F"));
  EXPECT_EQ(tab_from(wb), wc);
}

TEST_F(VolumeTest, APaintHeldWhileRequestsStreamComesWhenTheyStop) {
  window("W");
  button("B", 10);
  auto* b = qobject_cast<QPushButton*>(widget_of("W", "B"));
  ASSERT_NE(b, nullptr);
  PaintCount count;
  b->installEventFilter(&count);
  for (int i = 1; i <= 500; ++i) ASSERT_EQ(set("W", "B", "caption", text(std::to_string(i))), 0);
  EXPECT_EQ(b->text(), "500");
  const int during = count.paints;
  // The last caption is painted once the stream is over.
  WI_EXPECT_EVENTUALLY_MS(count.paints > during, 5000);
  b->removeEventFilter(&count);

  // A window deleted while its paint is held.
  window("V");
  ASSERT_EQ(make("V", "B", "Button", {text("where"), ints({20, 10, 30, 50})}), 0);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(set("V", "B", "caption", text(std::to_string(i))), 0);
  ASSERT_EQ(get("V", "", "delete"), 0);
  QTest::qWait(100);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(set("W", "B", "caption", text(std::to_string(i))), 0);
  QTest::qWait(100);
  EXPECT_EQ(b->text(), "200");
}

// The method `paint` repaints before it returns, however closely the
// requests before it came: a window's onPaint is queued by then.
TEST_F(VolumeTest, ThePaintMethodPaintsAtOnceWhileRequestsStream) {
  window("W");
  button("B", 10);
  ASSERT_EQ(set("W", "", "onPaint", text("P")), 0);
  QWidget* b = widget_of("W", "B");
  PaintCount count;
  b->installEventFilter(&count);
  for (const char* target : {"B", ""}) {
    task.system->ClearEventQueue();
    const int before = count.paints;
    for (int i = 1; i <= 200; ++i) ASSERT_EQ(set("W", "B", "caption", text(std::to_string(i))), 0);
    ASSERT_EQ(get("W", target, "paint"), 0);
    EXPECT_GT(count.paints, before) << "paint of " << (*target ? target : "the window");
    EXPECT_GT(task.system->QueuedCount(), 0) << "onPaint after paint of " << (*target ? target : "the window");
  }
  b->removeEventFilter(&count);
}

}  // namespace
}  // namespace volume_test
}  // namespace zema::wi_test
