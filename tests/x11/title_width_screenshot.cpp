// Message boxes and the small dialogs on a real X display (run under a
// virtual one by the test script): each is at least as wide as its title
// needs, so that a window manager shows the title whole. The boxes are
// photographed from the screen while they wait (to the files named by the
// first and second arguments, for a person to look at) and closed with
// Escape, or Return where a box has no Cancel. A box widened after it was
// placed stays within the screen. A window whose title is empty shows no
// title, not the program's name.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/message_box.h"
#include "platform/title_width.h"
#include "platform/x_window_manager.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/printing.h"

namespace x11_title_width_screenshot {

using screenshot::check;
using screenshot::failures;

// Runs `open` (which waits in a modal loop); once the modal window is up,
// checks its width against its title, saves a shot of the screen when
// `save_to` is given, and closes it with Escape.
void check_modal(const std::string& what, const std::function<void()>& open, const char* save_to) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || seen) return;
    seen = true;
    QTest::qWait(300);
    const QString title = w->windowTitle();
    // At most the screen's room, less the frame's borders a manager adds.
    const int room = w->screen()->availableGeometry().width() - (w->frameGeometry().width() - w->width());
    // A title wider than the room: the box takes about all of it (the
    // borders a manager reports while it frames the box vary by a few
    // pixels from one moment to the next).
    const int slack = zema::title_bar_width(title) > room ? 32 : 0;
    check(w->width() + slack >= std::min(zema::title_bar_width(title), room),
          what + ": " + std::to_string(w->width()) + " pixels wide, narrower than its title \"" +
              title.toStdString() + "\" needs (" + std::to_string(zema::title_bar_width(title)) + ")");
    // Widened after it was placed, it still lies within the screen, its
    // text and buttons within reach (a manager may centre a frame a border
    // wider than the screen, its borders then just off it).
    const QRect area = w->screen()->availableGeometry(), inside = w->geometry();
    check(area.contains(inside), what + ": stands at " + std::to_string(inside.x()) + "," +
                                     std::to_string(inside.y()) + ", " + std::to_string(inside.width()) + " x " +
                                     std::to_string(inside.height()) + " pixels, beyond the screen's " +
                                     std::to_string(area.width()) + " x " + std::to_string(area.height()));
    if (save_to) w->screen()->grabWindow(0).save(QString::fromLocal8Bit(save_to));
    QTest::keyClick(w, Qt::Key_Escape);
    // A box without Cancel takes no Escape: its default button closes it.
    if (w->isVisible() && qobject_cast<QMessageBox*>(w)) QTest::keyClick(w, Qt::Key_Return);
  });
  poll.start();
  open();
  poll.stop();
  check(seen, what + ": never shown");
}

// The value of the X property `name` of window `id` as xprop prints it.
std::string x_property(WId id, const char* name) {
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(id), QString::fromLatin1(name)});
  xprop.waitForFinished(10000);
  return QString::fromUtf8(xprop.readAllStandardOutput()).trimmed().toStdString();
}

// Waits (at most 10 s) until both names of `w` on the display read `title`.
void check_x_title(QWidget& w, const std::string& what, const std::string& title) {
  const std::string quoted = title.empty() ? "" : " \"" + title + "\"";
  const std::string wm = "WM_NAME(STRING) =" + quoted, net = "_NET_WM_NAME(UTF8_STRING) =" + quoted;
  std::string got_wm, got_net;
  (void)QTest::qWaitFor([&] {
    got_wm = x_property(w.winId(), "WM_NAME");
    got_net = x_property(w.winId(), "_NET_WM_NAME");
    return got_wm == wm && got_net == net;
  }, 10000);
  check(got_wm == wm, what + ": " + got_wm);
  check(got_net == net, what + ": " + got_net);
}

void check_empty_title() {
  zema::keep_empty_window_titles();
  QWidget w;
  w.resize(240, 120);
  w.show();
  check(QTest::qWaitForWindowExposed(&w), "a window of no title: never shown");
  check_x_title(w, "a window shown with no title", "");
  w.setWindowTitle("Accounts");
  check_x_title(w, "a window given a title", "Accounts");
  w.setWindowTitle("");
  check_x_title(w, "a window whose title is emptied", "");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  const char* shot = argc > 1 ? argv[1] : nullptr;
  check_modal("the error box", [] { zema::ShowMessageBox("VALUE ERROR", "Application error", 16); }, shot);
  check_modal("a question", [] { zema::ShowMessageBox("Save?", "Save the workspace before closing", 3); }, nullptr);
  check_modal("a title wider than the screen", [] {
    std::string title;
    while (title.size() < 160) title += "Quarterly reconciliation of accounts receivable ";
    zema::ShowMessageBox("OK?", title.substr(0, 160), 1);
  }, argc > 2 ? argv[2] : nullptr);
  check_modal("the copies dialog", [] {
    zema::TPrintDialog d;
    d.Execute();
  }, nullptr);
  check_empty_title();
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace x11_title_width_screenshot
