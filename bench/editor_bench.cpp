// The editor on a text of 10^4 lines, on Qt's offscreen platform: a local
// task on its own thread holds a 10,000 × 40 character matrix; the editor
// opens it (the text asked of the task, the window filled and numbered) and
// fixes it back (the text handed to the task and assigned). Each is timed
// three times, a fresh window for each open; a line is typed before each
// fix.
//   build/bench/zema-editor-bench
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "program/local_task.h"
#include "windows/edit_window.h"
#include "windows/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  using namespace zema;
  bool ended = false;
  auto front = [&](bool window) {
    LocalTask::Front f;
    f.window = window;
    f.ended = [&](int) { ended = true; };
    return f;
  };
  LocalTask first(front(true));  // the first task takes the start-up load
  LocalTask task(front(false));
  if (!task.AllocateTaskMemory(32e6)) return 1;
  APLShell shell(&task);
  shell.AppendToChain();
  task.Start();
  auto wait = [&] {
    for (int i = 0; i < 20000 && !task.IsAwaitingInput(); ++i) QTest::qWait(1);
    return task.IsAwaitingInput();
  };
  if (!wait()) return 1;
  task.ExecuteInputLine(utf8_line_to_internal("BIG←10000 40⍴'ABCDEFGHIJ⍴⍳∇⎕ 0123456789abcdefghijklmnop'"));
  QTest::qWait(10);
  if (!wait()) return 1;

  for (int run = 1; run <= 3; ++run) {
    auto* w = new TAPLEditWin();
    w->resize(640, 412);
    w->show();
    QCoreApplication::processEvents();
    const Clock::time_point t0 = Clock::now();
    const int opened = w->OpenEditWindow("BIG", 0, &shell);
    QCoreApplication::processEvents();
    const double open_ms = ms_since(t0);
    if (opened != 0 || w->Contents->GetLineCount() != 10000 || w->LineNums->GetLineCount() != 10000) {
      std::fprintf(stderr, "open failed: %d, %d lines\n", opened, w->Contents->GetLineCount());
      return 1;
    }
    w->Contents->setFocus();
    QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(w->Contents, Qt::Key_Return);
    QTest::keyClicks(w->Contents, "XYZ");
    const Clock::time_point t1 = Clock::now();
    const int fixed = w->sup_fix();
    QCoreApplication::processEvents();
    const double fix_ms = ms_since(t1);
    if (fixed != 0) {
      std::fprintf(stderr, "fix failed: %d\n", fixed);
      return 1;
    }
    std::printf("run %d: open 10,000 lines %.1f ms, fix %.1f ms\n", run, open_ms, fix_ms);
    w->SetModifiedState(false);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    task.ExecuteInputLine(utf8_line_to_internal("BIG←10000 40⍴BIG"));
    QTest::qWait(5);
    if (!wait()) return 1;
  }
  shell.CloseAllWindows();
  task.ExecuteInputLine(utf8_line_to_internal(")OFF"));
  for (int i = 0; i < 20000 && !ended; ++i) QTest::qWait(1);
  task.Join();
  return 0;
}
