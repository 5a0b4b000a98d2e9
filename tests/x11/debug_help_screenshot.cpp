// The debugger after an error stop and the help window on a page, shown on
// a real X display (run under a virtual one by the test script),
// photographed from the screen and checked by their pixels: the error text
// in red with the red stop-sign icon beside it, the call stack's lines
// each with its text on the call stack's pale yellow; the help window's
// tool buttons and the page's heading and text, dark on white. Writes the
// screenshots to the files named by its first and second arguments for a
// person to look at.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "components/display_text.h"
#include "host/settings.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "tests/x11/screenshot_checks.h"
#include "windows/debug_window.h"
#include "windows/help_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace x11_debug_help_screenshot {

using screenshot::check;
using screenshot::failures;
using screenshot::on_screen;
using screenshot::percent;

class StoppedTask : public zema::APLTask {
 public:
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::exit(1); }
  bool IsAwaitingInput() const override { return true; }
  std::string GetWSName() override { return "LEDGER"; }
  std::string GetSI(int, bool, bool) override {
    return zema::unicode_to_font_text(QString::fromUtf8("TOTAL[3] *\rREPORT[12]\rMAIN[5]"));
  }
};

bool red(QRgb p) { return qRed(p) > 170 && qGreen(p) < 90 && qBlue(p) < 90; }
bool dark(QRgb p) { return qGray(p) < 100; }
bool pale_yellow(QRgb p) { return qRed(p) > 230 && qGreen(p) > 230 && qBlue(p) > 170 && qBlue(p) < 215; }

int screenshot_main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!screenshot::on_x_display()) return 1;
  zema::set_message_box_hook([](const zema::MessageBoxRequest& r) {
    std::fprintf(stderr, "unexpected message: %s\n", r.text.c_str());
    ++failures;
    return 1;
  });
  zema::Settings settings;
  zema::set_live_settings(&settings);

  // ---- the debugger after an error ----
  StoppedTask task;
  zema::APLShell shell(&task);
  zema::install_debug_window_maker(&shell);
  shell.BringUpDebug(2, zema::unicode_to_font_text(QString::fromUtf8("DOMAIN ERROR\r\nTOTAL[3] R←A÷0")).c_str());
  auto* d = dynamic_cast<zema::TAPLDebugWin*>(shell.debug_window);
  if (!d) return 1;
  shell.BroadcastMsg(zema::kind_any, zema::msg_apl_ready, 0, nullptr);
  d->move(10, 10);
  d->resize(620, 400);
  if (!screenshot::show_and_settle(d)) return 1;
  QImage shot = screenshot::grab_screen(d, argc > 1 ? argv[1] : nullptr);
  const QRect message = on_screen(d->ErrorMsg->viewport());
  check(percent(shot, message, red) >= 1, "the error text is red (" + std::to_string(percent(shot, message, red)) + "%)");
  // The message's two lines: each row band holds red ink.
  const int line = QFontMetrics(d->ErrorMsg->font()).lineSpacing();
  for (int i = 0; i < 2; ++i) {
    const QRect band(message.left(), message.top() + 4 + i * line, message.width() / 2, line);
    check(percent(shot, band, red) >= 1, "error line " + std::to_string(i + 1) + " shows");
  }
  const QRect icon = on_screen(d->DialogIcon);
  check(percent(shot, icon, red) >= 40, "the stop icon is red (" + std::to_string(percent(shot, icon, red)) + "%)");
  check(icon.right() < message.left() + 2, "the icon stands left of the text, not over it");
  check(d->CallStack->count() == 3, "three call-stack lines");
  for (int i = 0; i < d->CallStack->count(); ++i) {
    QRect r = d->CallStack->visualItemRect(d->CallStack->item(i));
    r = QRect(d->CallStack->viewport()->mapToGlobal(r.topLeft()), r.size());
    // Text is what differs from the row's own background (the selected
    // row is drawn light on dark).
    const QRgb back = shot.pixel(r.right() - 2, r.center().y());
    const auto ink = [back](QRgb p) { return std::abs(qGray(p) - qGray(back)) > 90; };
    check(percent(shot, r, ink) >= 2, "call-stack line " + std::to_string(i + 1) + " has text");
    check(r.right() <= on_screen(d->CallStack->viewport()).right(), "call-stack line inside its list");
  }
  const QRect below = on_screen(d->CallStack->viewport()).adjusted(4, 0, -4, -4);
  const QRect empty(below.left(), below.bottom() - 30, below.width(), 26);
  check(percent(shot, empty, pale_yellow) >= 90, "the call stack's pale yellow");
  for (QToolButton* b : {d->BtnRun, d->BtnStep, d->BtnQuit})
    check(percent(shot, on_screen(b), dark) >= 1, "button " + b->text().toStdString() + " shows its caption");

  // ---- the help window on a page ----
  QTemporaryDir folder;
  const std::string page = folder.filePath("ch.htm").toStdString();
  std::ofstream(page) << "<HTML><BODY><H2>ZEMA Help Contents</H2><P>Primitive functions such as rotate and "
                         "grade are described here, with examples for each.</P>"
                         "<P>System functions and system commands follow.</P></BODY></HTML>\n";
  auto* h = zema::show_help_window();
  h->SetFileName(page);
  h->move(10, 10);
  if (!screenshot::show_and_settle(h)) return 1;
  shot = screenshot::grab_screen(h, argc > 2 ? argv[2] : nullptr);
  const QRect view = on_screen(h->TextBrowser->viewport());
  const int heading_height = 40;
  check(percent(shot, QRect(view.left(), view.top(), view.width() / 2, heading_height), dark) >= 3,
        "the heading shows (" +
            std::to_string(percent(shot, QRect(view.left(), view.top(), view.width() / 2, heading_height), dark)) + "%)");
  check(percent(shot, QRect(view.left(), view.top() + heading_height, view.width(), 40), dark) >= 1,
        "the page's text shows");
  check(percent(shot, QRect(view.left(), view.bottom() - 60, view.width(), 50), [](QRgb p) { return qGray(p) > 240; }) >= 95,
        "the rest of the page is white");
  // Back and Forward are disabled on the first page: their captions grey.
  for (QToolButton* b : {h->ToolButtonContents, h->ToolButtonIndex, h->ToolButtonSearch, h->ToolButtonBack,
                         h->ToolButtonForward}) {
    check(percent(shot, on_screen(b), [](QRgb p) { return qGray(p) < 200; }) >= 1,
          "tool button " + b->text().toStdString() + " shows its caption");
    check(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 4,
          "tool button " + b->text().toStdString() + " holds its whole caption");
  }
  delete h;
  delete d;
  zema::set_live_settings(nullptr);
  if (failures) std::fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}

}  // namespace x11_debug_help_screenshot
