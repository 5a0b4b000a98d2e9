// Message boxes on a real X display under a window manager
// (run_with_window_manager.sh), one after another as an application shows
// them: each box, frame and title bar included, lies within the screen's
// available area once the manager has framed and placed it. The manager
// frames a box on its own time, so a box placed before its frame was known
// lands off the screen now and then: thirty boxes, long titles and short,
// are shown. The screen with the first box is saved to the file named by
// the first argument, for a person to look at. First, a box whose owner
// window closes while it is up answers Cancel.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "platform/x_window_manager.h"
#include "tests/x11/screenshot_checks.h"

namespace x11_message_box_place_screenshot {

using screenshot::check;
using screenshot::failures;

// Waits until the window manager has handled every request made so far: a
// window shown now is managed after them (a manager handles its requests
// in order).
void manager_round_trip() {
  QWidget probe;
  probe.resize(20, 20);
  probe.show();
  check(zema::wait_for_window_manager_state(&probe, false, 30000), "the manager never took a window shown");
}

// Shows a box with `title`; once it is up, framed and placed, checks that
// its frame lies within the available area and closes it with Escape.
void check_box(const std::string& what, const std::string& title, const char* save_to) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || seen) return;
    seen = true;
    poll.stop();
    check(QTest::qWaitFor([w] { return zema::known_frame_margins(w).has_value(); }, 30000),
          what + ": never framed");
    manager_round_trip();
    // A box the manager placed again after it was framed is moved back by
    // the program once it sees that move, which a loaded machine may take
    // a while to deliver: it must come to lie within the screen.
    const QRect area = w->screen()->availableGeometry();
    const auto frame_now = [w] {
      const std::optional<QMargins> m = zema::known_frame_margins(w);
      return m ? w->geometry().marginsAdded(*m) : w->geometry();
    };
    static_cast<void>(QTest::qWaitFor([&] { return area.contains(frame_now()); }, 10000));
    const QRect frame = frame_now();
    check(area.contains(frame), what + ": its frame stands at " + std::to_string(frame.x()) + "," +
                                    std::to_string(frame.y()) + ", " + std::to_string(frame.width()) + " x " +
                                    std::to_string(frame.height()) + ", beyond the screen's " +
                                    std::to_string(area.width()) + " x " + std::to_string(area.height()));
    if (save_to) w->screen()->grabWindow(0).save(QString::fromLocal8Bit(save_to));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  poll.start();
  zema::ShowMessageBox("OK?", title, 1);
  poll.stop();
  check(seen, what + ": never shown");
}

// A box whose owner window is closed while the box is up (a child task's
// session window, closed when the child ends) goes with its owner: the
// caller gets Cancel and goes on.
void check_owner_closed() {
  auto* owner = new QWidget;
  owner->setAttribute(Qt::WA_DeleteOnClose);
  owner->resize(200, 100);
  owner->show();
  bool closed = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || closed) return;
    closed = true;
    poll.stop();
    owner->close();
  });
  poll.start();
  const int answer = zema::ShowMessageBox("Stopped", "Application error", 16, owner);
  poll.stop();
  check(closed, "owner closed: the box never showed");
  check(answer == zema::MB_CANCEL, "owner closed: answered " + std::to_string(answer) + ", not Cancel");
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  check_owner_closed();
  std::string long_title;
  while (long_title.size() < 160) long_title += "Quarterly reconciliation of accounts receivable ";
  long_title.resize(160);
  for (int i = 0; i < 30; ++i) {
    const bool wide = i % 2 == 0;
    check_box("box " + std::to_string(i) + (wide ? " (long title)" : " (short title)"),
              wide ? long_title : std::string(40, 'W'), i == 0 && argc > 1 ? argv[1] : nullptr);
  }
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace x11_message_box_place_screenshot
