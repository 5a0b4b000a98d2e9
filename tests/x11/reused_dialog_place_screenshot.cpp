// The session manager's dialogs that are made once and shown again and
// again (the find dialog, modeless over the text window that opened it, and
// the workspace search dialog, modal) under a window manager
// (run_with_window_manager.sh): each showing puts the dialog's frame at the
// centre of the screen's available area, closed the last time by Escape or
// by its OK. The owner stands off the centre, so that a dialog centred over
// it is seen. The screen with the first find dialog is saved to the file
// named by the first argument, for a person to look at.
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/x_window_manager.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/edit_dialogs.h"
#include "windows/find_dialog.h"

namespace x11_reused_dialog_place_screenshot {

using screenshot::check;
using screenshot::failures;

std::string text_of(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + " x " +
         std::to_string(r.height());
}

// The frame of the shown top-level `w` (its own rectangle until the manager framed it).
QRect frame_of(const QWidget* w) {
  const std::optional<QMargins> m = zema::known_frame_margins(w);
  return m ? w->geometry().marginsAdded(*m) : w->geometry();
}

// Waits until `d`, just shown, is framed and its frame stands at the centre of
// the available area (a pixel either way for an odd difference), which a
// loaded machine may take a while to show; checks that it does.
void check_centred(const std::string& what, QWidget* d) {
  check(QTest::qWaitFor([d] { return d->isVisible() && zema::known_frame_margins(d).has_value(); }, 30000),
        what + ": never framed");
  const QRect area = d->screen()->availableGeometry();
  const auto centred = [&] {
    const QRect f = frame_of(d);
    return std::abs(f.center().x() - area.center().x()) <= 1 && std::abs(f.center().y() - area.center().y()) <= 1;
  };
  static_cast<void>(QTest::qWaitFor(centred, 10000));
  check(centred(), what + ": its frame stands at " + text_of(frame_of(d)) + ", not centred on the screen's " +
                       text_of(area));
}

// Closes the dialog `d` as a person does: Escape, or its OK button clicked.
void close_dialog(zema::TAPLFindDialog* d, bool by_escape) {
  if (by_escape)
    QTest::keyClick(d, Qt::Key_Escape);
  else
    d->done(1);
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  // The text window a dialog is opened from, near the top-left corner.
  QWidget owner;
  owner.setWindowTitle(QStringLiteral("Owner"));
  owner.setGeometry(40, 60, 500, 300);
  if (!screenshot::show_and_settle(&owner)) return 1;

  struct Case {
    const char* what;
    bool by_escape;
  };
  const Case cases[] = {{"closed by Escape", true}, {"closed by OK", false}};

  // The find dialog: modeless, a dialog of the text window.
  for (const Case& c : cases) {
    auto* find = new zema::TAPLFindDialog(nullptr);
    find->setParent(&owner, Qt::Dialog);
    for (int i = 1; i <= 3; ++i) {
      const std::string what = std::string("find dialog ") + c.what + ", showing " + std::to_string(i);
      find->show();
      find->raise();
      check_centred(what, find);
      if (i == 1 && c.by_escape && argc > 1) find->screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]));
      close_dialog(find, c.by_escape);
      check(QTest::qWaitFor([find] { return !find->isVisible(); }, 10000), what + ": never closed");
    }
    delete find;
  }

  // The search dialog: modal, without an owner, run to its end each time.
  for (const Case& c : cases) {
    zema::TAPLSearchDialog search;
    for (int i = 1; i <= 3; ++i) {
      const std::string what = std::string("search dialog ") + c.what + ", showing " + std::to_string(i);
      bool seen = false;
      QTimer::singleShot(0, &search, [&] {
        seen = true;
        check_centred(what, &search);
        close_dialog(&search, c.by_escape);
      });
      search.exec();
      check(seen, what + ": never shown");
    }
  }
  if (failures) std::fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace x11_reused_dialog_place_screenshot
