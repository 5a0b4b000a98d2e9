// Every kind of session-manager window claims each shortcut key once: two
// commands of one window on the same key would take it from each other
// (Qt then runs neither). The commands a key can reach are those of the
// window's menus that are shown, and those added to the window itself.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "charts/quick_chart.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "tests/windows/window_fixture.h"
#include "windows/debug_window.h"
#include "windows/edit_dialogs.h"
#include "windows/edit_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_edit_window.h"
#include "windows/explorer_window.h"
#include "windows/help_window.h"
#include "windows/keymap_window.h"
#include "windows/session_window.h"
#include "windows/watch_window.h"

namespace zema {
namespace window_shortcuts_test {
namespace {


// The window `o` lies in: its first ancestor that is a window and not a
// menu (a menu is a window of its own while it is open).
QWidget* window_of(QObject* o) {
  for (; o; o = o->parent())
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() && !qobject_cast<QMenu*>(o))
      return static_cast<QWidget*>(o);
  return nullptr;
}

// Whether a key can reach `a` in `window`: the action is shown, and it
// stands in a shown menu of the window's menu bar (at any depth) or on a
// widget of the window itself.
bool reachable(QAction* a, QWidget* window, int depth = 0) {
  if (!a->isVisible() || depth > 8) return false;
  for (QObject* o : a->associatedObjects()) {
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      if (reachable(menu->menuAction(), window, depth + 1)) return true;
    } else if (o->isWidgetType() && window_of(o) == window) {
      return true;
    }
  }
  return false;
}

// Each reachable key of `window` with the one command that has it; a key
// claimed twice is a failure naming both commands.
void ExpectEachKeyOnce(QWidget* window, const std::string& what) {
  // Menus that are filled as they open (the Window menu's numbered
  // windows) are filled first.
  for (QMenu* menu : window->findChildren<QMenu*>()) emit menu->aboutToShow();
  std::map<QString, QAction*> owner;
  int keys = 0;
  for (QAction* a : window->findChildren<QAction*>()) {
    if (!reachable(a, window)) continue;
    for (const QKeySequence& k : a->shortcuts()) {
      if (k.isEmpty()) continue;
      ++keys;
      const auto [it, first] = owner.emplace(k.toString(), a);
      if (!first && it->second != a)
        ADD_FAILURE() << what << ": " << k.toString().toStdString() << " is both \""
                      << it->second->text().toStdString() << "\" and \"" << a->text().toStdString() << "\"";
    }
  }
  EXPECT_GT(keys, 0) << what << ": no key found at all";
}

// In both programs (their build profiles).
class WindowShortcuts : public testing_support::BothProgramsWindowFixture {};

TEST_P(WindowShortcuts, EveryWindowKindClaimsEachKeyOnce) {
  APLShell* shell = NewShell();
  const struct Kind {
    const char* what;
    std::function<QWidget*()> make;
  } kinds[] = {
      {"packaged session", [&] { return Add(new TAPLSessionWin("app", TaskOf(shell)), shell, kind_session); }},
      {"development session",
       [&] { return Add(new TAPLSessionWin("app", TaskOf(shell), nullptr, false), shell, kind_session); }},
      {"shell window", [&] { return Add(new TAPLShellWindow(), shell, kind_any); }},
      {"text window", [&] { return Add(new TAPLShellText(), shell, kind_any); }},
      {"editor", [&] { return Add(new TAPLEditWin(), shell, kind_function_editor); }},
      {"array editor", [&] { return Add(new TAPLGeneralEditWin(), shell, kind_variable_editor); }},
      {"class editor", [&] { return Add(new TAPLClassOrGeneralEditWin(), shell, kind_class_summary); }},
      {"debugger", [&] { return Add(new TAPLDebugWin(), shell, kind_debugger); }},
      {"explorer", [&] { return Add(new TAPLExplorer(), shell, kind_any); }},
      {"watch", [&] { return Add(new TAPLWatchWindow(), shell, kind_watch); }},
      {"display", [&] { return Add(new TAPLDisplay(), shell, kind_display); }},
      {"search results", [&] { return Add(new TAPLSearchResults(), shell, kind_search_results); }},
      {"help", [&] { return Add(new TAPLHelpWindow(), shell, kind_any); }},
      {"keyboard", [&] { return Add(new TAPLKeymapWin(), shell, kind_keyboard); }},
      {"chart", [&] { return Add(new TAPLChart(), shell, kind_quick_chart); }},
  };
  for (const Kind& k : kinds) {
    QPointer<QWidget> w = k.make();
    ASSERT_TRUE(w) << k.what;
    ExpectEachKeyOnce(w, k.what);
  }
}

// Ctrl+W closes the help window: its File ▸ Close has the key, the Window
// menu's Close Window (the same command) shows none.
TEST_P(WindowShortcuts, CtrlWClosesTheHelpWindow) {
  APLShell* shell = NewShell();
  QPointer<TAPLHelpWindow> w = Add(new TAPLHelpWindow(), shell, kind_any);
  ASSERT_TRUE(Activate(w));
  EXPECT_EQ(w->FileCloseItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
  EXPECT_TRUE(w->WindowCloseItem->shortcut().isEmpty());
  QTest::keyClick(w->windowHandle(), Qt::Key_W, Qt::ControlModifier);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(!w || !w->isVisible());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WindowShortcuts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("ZEMASupport") : std::string("ZEMASupport4");
                         });

}  // namespace
}  // namespace window_shortcuts_test
}  // namespace zema
