// The window list dialog on a real X display under a window manager (the
// test script runs one), as a person opens it: eleven windows in a shell,
// Window ▸ More windows... of the first chosen with the keys (Alt+W, M). Its
// client area is 217 × 289 however wide its title would want it, the window
// system is told it may be made no smaller than 200 × 150 and it is made no
// smaller, and on the screen its selected first line is a band 15 pixels
// tall. Writes the screenshot to the file named by the first argument.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/settings.h"
#include "platform/x_window_manager.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "windows/window_list.h"

namespace x11_window_list_screenshot {

using screenshot::check;
using screenshot::failures;

std::string size_text(const QSize& s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// Waits up to 10 s until `ok` holds.
template <class Test>
bool wait_until(Test ok) {
  for (int i = 0; i < 200 && !ok(); ++i) QTest::qWait(50);
  return ok();
}

// The rows of column `x` (global) of `shot` within `band` whose pixel is
// `colour`, counted from the band's top while they run unbroken after the
// first one.
int band_height(const QImage& shot, int x, int top, int bottom, QRgb colour) {
  int first = -1, n = 0;
  for (int y = top; y <= bottom && y < shot.height(); ++y) {
    const bool hit = (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    if (hit && first < 0) first = y;
    if (first >= 0) {
      if (!hit) break;
      ++n;
    }
  }
  return n;
}

void check_dialog(zema::TAPLWindowListDialog* d, const char* save_to) {
  // Placed and sized once the window manager has framed it.
  check(wait_until([&] { return zema::known_frame_margins(d).has_value(); }), "the dialog was never framed");
  QTest::qWait(400);
  check(d->size() == QSize(217, 289), "the client area is " + size_text(d->size()) + ", not 217 x 289");
  check(d->windowHandle() && d->windowHandle()->minimumSize() == QSize(200, 150),
        "the window system is told a minimum of " +
            size_text(d->windowHandle() ? d->windowHandle()->minimumSize() : QSize()) + ", not 200 x 150");
  QListWidget* list = d->WindowListBox;
  check(list->count() == 11, "the list has " + std::to_string(list->count()) + " lines, not 11");
  check(list->currentRow() == 0, "the first line is not selected");
  const QImage shot = screenshot::grab_screen(d, save_to);
  const QRect first = list->visualItemRect(list->item(0)).translated(list->viewport()->mapToGlobal(QPoint()));
  const QRgb highlight = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
  const int tall = band_height(shot, first.center().x(), first.top() - 4, first.bottom() + 8, highlight);
  check(tall == 15, "the selected first line is " + std::to_string(tall) + " pixels tall on the screen, not 15");
  // Made smaller than it may be, it stops at its minimum.
  d->resize(120, 80);
  wait_until([&] { return d->size() == QSize(200, 150); });
  QTest::qWait(400);
  check(d->size() == QSize(200, 150), "made as small as it goes, the dialog is " + size_text(d->size()) +
                                           ", not 200 x 150");
  check(d->rect().contains(QRect(d->CancelBtn->mapTo(d, QPoint()), d->CancelBtn->size())),
        "at its minimum the Cancel button lies outside the dialog");
  QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
}

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  zema::Settings settings;
  zema::set_live_settings(&settings);
  zema::APLShell shell(nullptr);
  shell.AppendToChain();
  std::vector<std::unique_ptr<zema::TAPLShellWindow>> windows;
  for (int i = 0; i < 11; ++i) {
    windows.push_back(std::make_unique<zema::TAPLShellWindow>());
    windows.back()->window_kind = i == 0 ? zema::kind_session : zema::kind_function_editor;
    shell.AddWindowToShell(windows.back().get());
    windows.back()->SetWindowTitle("Window " + std::to_string(i + 1));
  }
  zema::TAPLShellWindow* w = windows.front().get();
  w->move(60, 60);
  w->resize(480, 300);
  if (!screenshot::show_and_settle(w)) return 1;
  w->activateWindow();
  QApplication::setActiveWindow(w);
  check(QTest::qWaitForWindowActive(w), "the window becomes active");
  bool seen = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = dynamic_cast<zema::TAPLWindowListDialog*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible() || seen) return;
    seen = true;
    check_dialog(d, argc > 1 ? argv[1] : nullptr);
  });
  QTimer menu_poll;
  menu_poll.setInterval(50);
  QObject::connect(&menu_poll, &QTimer::timeout, [&] {
    if (QWidget* menu = QApplication::activePopupWidget()) {
      menu_poll.stop();
      QTest::keyClick(menu, Qt::Key_M);
    }
  });
  QTimer::singleShot(0, [&] {
    QTest::keyClick(w, Qt::Key_W, Qt::AltModifier);
    menu_poll.start();
    poll.start();
  });
  wait_until([&] { return seen && !QApplication::activeModalWidget(); });
  poll.stop();
  menu_poll.stop();
  check(seen, "Alt+W, M showed no window list");
  check(!QApplication::activeModalWidget(), "Cancel left the window list open");
  for (auto& x : windows) shell.DeleteWindowFromShell(x.get());
  windows.clear();
  shell.UnlinkFromChain();
  zema::set_live_settings(nullptr);
  if (failures == 0) std::printf("the window list dialog keeps its size, its minimum and its line height\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace x11_window_list_screenshot
