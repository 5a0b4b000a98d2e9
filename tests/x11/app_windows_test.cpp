// The ⎕WI windows of a packaged application are application windows of
// its session, in the program as it starts (run_program, the program's own
// start-up; ZEMA_PLAY names the package that tests/x11/app_windows.sh made
// from tests/fixtures/app_windows.apl), on an X display under a window
// manager, driven by clicks and keys on the program's own windows (the
// shortcuts and window activations through the X server, by xdotool, as
// a person's reach the window manager):
// - the Window menu lists the session, the editor that ⎕EDIT opened, then
//   the Window and the Form and the other Windows by their captions (no
//   Dialog, no Document), and follows a new caption and a deleted Form
//   while its window stays active;
// - Next Window (Ctrl+L) goes from the editor to the first ⎕WI window;
//   Ctrl+3 reaches the Form (the session window of a packaged application
//   hides its Window menu, and the toolkit dispatches no shortcut of a
//   hidden menu's items, so the walk is started in the editor);
// - More windows... lists every application window; the line chosen is
//   brought to the front;
// - Cascade moves the ⎕WI windows too, each 16 pixels on (the screenshot
//   shows each one's strip).
//   app_windows_test [--earlier] SCREENSHOT.png
// --earlier runs the earlier program's profile, as ZEMASupport does.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "components/display_text.h"
#include "components/rich_edit.h"
#include "program/session.h"
#include "program/startup.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/edit_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/editors/class_edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace {

using screenshot::check;
using zema::TAPLEditWin;
using zema::TAPLSessionWin;
using zema::TAPLShellWindow;

const char* g_shot = nullptr;
bool g_driven = false;

// A condition waited for while the events are handled: a loaded machine
// running the sanitizer build may take many seconds over a step, so the
// deadline is generous (a passing step ends the wait at once).
bool wait_for(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 60000); }

TAPLSessionWin* session_window() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* s = dynamic_cast<TAPLSessionWin*>(w); s && s->isVisible()) return s;
  return nullptr;
}

TAPLEditWin* editor() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = dynamic_cast<TAPLEditWin*>(w); e && e->isVisible()) return e;
  return nullptr;
}

// The shown top-level window captioned `caption`, or null.
QWidget* window_titled(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == caption) return w;
  return nullptr;
}

QString title_of(const TAPLShellWindow* w) { return zema::font_text_to_unicode(w->GetWindowTitle()); }

// Runs xdotool with `args`, its complaints while it waits for the window
// manager left out.
void xdotool(const QStringList& args) {
  QProcess p;
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start("xdotool", args);
  p.waitForFinished(20000);
}

// Makes `w` the active window, as a click on its frame would (through
// the window manager).
bool activate(QWidget* w) {
  xdotool({"windowactivate", "--sync", QString::number(w->winId())});
  return QTest::qWaitForWindowActive(w);
}

// Presses `keys` (xdotool's names, "ctrl+l") on the X server's keyboard:
// the active window takes them as a person's, with the time stamps by
// which the window manager lets a window that they activate come forward.
void press(const char* keys) { xdotool({"key", "--clearmodifiers", keys}); }

// Whether `w` becomes the window that has the keyboard: the application's
// active window and the window system's focus window (where the X server
// sends the keys) both. The first alone is not enough: it has been seen
// naming the editor while the keys still went to the session window.
bool active_is(QWidget* w) {
  return wait_for([w] {
    return QApplication::activeWindow() == w && w->windowHandle() &&
           QGuiApplication::focusWindow() == w->windowHandle();
  });
}

// A line typed at the application's ⎕ prompt.
void type_line(TAPLSessionWin* s, const QString& line) {
  for (const QChar c : line) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(s->Contents, c.toLatin1());
    } else {
      // A character of no key of its own comes as its text alone.
      QTest::sendKeyEvent(QTest::Click, s->Contents, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
  QTest::keyClick(s->Contents, Qt::Key_Return);
}

// The captions of the Window menu's numbered items as they stand.
QStringList numbered_items(const TAPLShellWindow* w) {
  QStringList out;
  for (QAction* a : w->WindowItems)
    if (a->isVisible()) out << a->text();
  return out;
}

// Opens `w`'s Window menu by a click on its title in the menu bar; null
// when it does not open.
QMenu* open_window_menu(TAPLShellWindow* w) {
  QMenuBar* bar = w->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w->WindowMenu->menuAction()).center());
  if (!wait_for([w] { return w->WindowMenu->isVisible(); })) return nullptr;
  return w->WindowMenu;
}

std::string joined(const QStringList& l) { return l.join(QStringLiteral(" | ")).toStdString(); }

void drive() {
  g_driven = false;
  if (!screenshot::on_x_display()) {
    ++screenshot::failures;
    return;
  }
  // 1. At the ⎕ prompt: the session and the application's windows. The
  // session window of a packaged application hides its Window menu; its
  // items are kept current all the same.
  TAPLSessionWin* s = nullptr;
  check(wait_for([&s] { return (s = session_window()) && window_titled("Extra 8"); }),
        "the session window and the application's windows appear");
  if (!s) return;
  const QString session = title_of(s);
  check(activate(s), "the session window becomes active");
  QStringList extras;
  for (int i = 1; i <= 8; ++i) extras << QStringLiteral("Extra %1").arg(i);
  {
    const QStringList want = QStringList{session, "Accounts", "Ledger && Notes"} + extras.mid(0, 7);
    check(wait_for([&] { return numbered_items(s) == want; }),
          "the session's Window menu holds " + joined(want) + ", not " + joined(numbered_items(s)));
    check(s->WindowsMoreWindows->isVisible(), "eleven application windows: More windows... is offered");
  }

  // 2. A new caption reaches the menu of the window that stays active.
  type_line(s, "RENAME");
  check(wait_for([s] { return numbered_items(s).value(1) == "Accounts 2026"; }),
        "the Window menu follows the new caption: " + joined(numbered_items(s)));

  // 3. An editor opened by ⎕EDIT beside the windows: its Window menu,
  // opened by a click, lists the session, itself (indented, checked), the
  // Window and the Form and the first six other Windows.
  type_line(s, QString::fromUtf8("⎕EDIT N"));
  TAPLEditWin* e = nullptr;
  check(wait_for([&e] { return (e = editor()) != nullptr; }), "⎕EDIT opens an editor");
  if (!e) return;
  const QString edit = title_of(e);
  QWidget* accounts = window_titled("Accounts 2026");
  QWidget* ledger = window_titled("Ledger & Notes");
  check(accounts && ledger, "the Window and the Form are shown");
  if (!accounts || !ledger) return;
  check(activate(e), "the editor becomes active");
  if (QMenu* menu = open_window_menu(e)) {
    const QStringList want = QStringList{session, "  " + edit, "Accounts 2026", "Ledger && Notes"} + extras.mid(0, 6);
    check(numbered_items(e) == want, "the editor's Window menu lists " + joined(want) + ", not " + joined(numbered_items(e)));
    check(e->WindowItems[1]->isChecked() && !e->WindowItems[2]->isChecked(), "the editor's own item is checked");
    check(e->WindowsMoreWindows->isVisible(), "twelve application windows: More windows... is offered");
    QTest::keyClick(menu, Qt::Key_Escape);
  } else {
    check(false, "a click on its title opens the editor's Window menu");
  }

  // 4. Next Window from the editor, the last of the shell's own windows:
  // the first ⎕WI window; Ctrl+3 in the editor, the Form.
  check(activate(e), "the editor becomes active again");
  press("ctrl+l");
  check(active_is(accounts), "Ctrl+L in the editor activates the Window \"Accounts 2026\"");
  check(activate(e), "the editor becomes active again");
  press("ctrl+3");
  check(active_is(ledger), "Ctrl+3 in the editor activates the Form \"Ledger & Notes\"");

  // 5. More windows...: every application window, the first line chosen;
  // End and Enter choose the last, which comes to the front.
  check(activate(e), "the editor becomes active again");
  const QStringList all = QStringList{session, edit, "Accounts 2026", "Ledger & Notes"} + extras;
  bool listed = false;
  if (QMenu* menu = open_window_menu(e)) {
    // Up from the top reaches the menu's last item, More windows...
    QTest::keyClick(menu, Qt::Key_Up);
    check(menu->activeAction() == e->WindowsMoreWindows, "Up reaches More windows...");
    // The dialog runs modally once Enter is pressed: it is answered from
    // within its own event loop.
    QTimer::singleShot(0, [&] {
      QDialog* d = nullptr;
      wait_for([&d] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible() && w->windowTitle() == "Window List") d = qobject_cast<QDialog*>(w);
        return d != nullptr;
      });
      if (!d) return;
      auto* list = d->findChild<QListWidget*>();
      QStringList lines;
      for (int i = 0; list && i < list->count(); ++i) lines << list->item(i)->text();
      check(lines == all, "the window list shows " + joined(all) + ", not " + joined(lines));
      check(list && list->currentRow() == 0, "the window list's first line is chosen");
      listed = true;
      if (list) QTest::keyClick(list, Qt::Key_End);
      QTest::keyClick(list ? static_cast<QWidget*>(list) : d, Qt::Key_Return);
    });
    QTest::keyClick(menu, Qt::Key_Return);
  }
  check(listed, "More windows... shows the window list");
  QWidget* last = window_titled("Extra 8");
  check(last && active_is(last), "the window chosen in the list, Extra 8, is active");

  // 6. Cascade, clicked in the editor's menu: every application window,
  // the ⎕WI windows included, 16 pixels on from the last.
  check(activate(e), "the editor becomes active again");
  if (QMenu* menu = open_window_menu(e))
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(e->WindowCascadeItem).center());
  std::vector<QWidget*> windows{s, e, accounts, ledger};
  for (const QString& x : extras) windows.push_back(window_titled(x));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    QWidget* w = windows[i];
    const QPoint at(16 * int(i), 16 * int(i));
    check(w && wait_for([w, at] { return w->frameGeometry().topLeft() == at; }),
          "window " + std::to_string(i) + " cascades to " + std::to_string(at.x()) + "," + std::to_string(at.y()) +
              (w ? ", not " + std::to_string(w->frameGeometry().x()) + "," + std::to_string(w->frameGeometry().y())
                 : std::string(" (missing)")));
  }
  // Each ⎕WI window shows a strip of its amber client area to the left of
  // the next one, the last on top. The window manager and the windows paint
  // their frames and client areas in their own time, longer on a busy
  // machine: the screen is taken again until every check holds, and the
  // last one taken is judged.
  const auto is_amber = [](QRgb p) { return qRed(p) > 235 && qGreen(p) > 170 && qGreen(p) < 230 && qBlue(p) < 40; };
  const auto amber_strip = [&](const QImage& shot, QWidget* w) {
    const QRect client = screenshot::on_screen(w);
    return screenshot::percent(shot, QRect(client.left() + 2, client.top() + 24, 6, 40), is_amber);
  };
  const auto amber_whole = [&](const QImage& shot, QWidget* w) {
    return screenshot::percent(shot, screenshot::on_screen(w).adjusted(4, 4, -4, -4), is_amber);
  };
  const auto settled = [&](const QImage& shot) {
    for (std::size_t i = 2; i < windows.size(); ++i)
      if (windows[i] && amber_strip(shot, windows[i]) < 90) return false;
    return !windows.back() || amber_whole(shot, windows.back()) >= 95;
  };
  QImage shot;
  wait_for([&] { return settled(shot = screenshot::grab_screen(s, nullptr)); });
  if (g_shot) shot.save(QString::fromLocal8Bit(g_shot));
  for (std::size_t i = 2; i < windows.size(); ++i) {
    QWidget* w = windows[i];
    if (!w) continue;
    const int amber = amber_strip(shot, w);
    check(amber >= 90, "the strip of " + w->windowTitle().toStdString() + " is its amber client area (" +
                           std::to_string(amber) + "% amber)");
  }
  if (QWidget* top = windows.back()) {
    const int amber = amber_whole(shot, top);
    check(amber >= 95, "the last window, on top, shows all its client area (" + std::to_string(amber) + "% amber)");
  }

  // 7. The editor closed and the Form deleted: the menu of the session,
  // which stays active, has ten windows and no More windows....
  check(activate(e), "the editor becomes active again");
  press("ctrl+w");
  check(wait_for([] { return editor() == nullptr; }), "Ctrl+W closes the editor");
  check(activate(s), "the session window becomes active again");
  type_line(s, "DROP");
  const QStringList left = QStringList{session, "Accounts 2026"} + extras;
  check(wait_for([&] { return numbered_items(s) == left && !s->WindowsMoreWindows->isVisible(); }),
        "after DROP the Window menu lists " + joined(left) + ", not " + joined(numbered_items(s)));
  check(QApplication::activeWindow() == s, "the session window stayed active");

  // The application ends.
  type_line(s, "0");
  g_driven = true;
}

void start_driver() {
  QTimer::singleShot(0, QCoreApplication::instance(), drive);
}

}  // namespace

int main(int argc, char** argv) {
  const bool earlier = argc > 1 && std::string(argv[1]) == "--earlier";
  g_shot = argc > (earlier ? 2 : 1) ? argv[earlier ? 2 : 1] : nullptr;
  // What each program's main installs before it runs.
  if (earlier) {
    zema::install_build_profile(zema::earlier_build_profile());
  } else {
    zema::install_remote_sessions(&zema::remote_sessions());
    zema::install_class_dialogs();
    zema::install_array_editor();
    zema::install_class_editor();
  }
  char* args[] = {argv[0], nullptr};
  const int status = zema::run_program(1, args, start_driver);
  check(status == 0, "the application ends with status 0, not " + std::to_string(status));
  check(g_driven, "every step ran");
  if (screenshot::failures) std::fprintf(stderr, "%d failures\n", screenshot::failures);
  return screenshot::failures ? 1 : 0;
}
