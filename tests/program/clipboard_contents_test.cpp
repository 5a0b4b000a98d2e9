// The System object's contents set by a running application line: the
// array goes on the clipboard whole and as tab-separated text for other
// programs, items that need laying out laid out by the task in its
// workspace (their display form, numbers to 15 significant digits) while
// the line waits for the request. The task runs on its own thread; the
// test's thread is the GUI thread (Qt's offscreen platform, its clipboard
// in process), whose queued steps it runs while it waits.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "host/charset.h"
#include "program/local_task.h"
#include "tests/program/session_recorder.h"
#include "wi/qwi_system.h"

namespace zema {
namespace clipboard_contents_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs queued GUI steps until `done` holds (at most 20 s).
bool run_steps_until(const std::function<bool()>& done) {
  const auto end = Clock::now() + 20s;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

QString clipboard_text() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime && mime->hasText() ? mime->text() : QString();
}

TEST(ClipboardContents, ItemsThatNeedLayingOutAreLaidOutInTheText) {
  // The application object of an earlier test of this process, if any is
  // still there; else one of this test's own.
  std::unique_ptr<QGuiApplication> app;
  static int argc = 1;
  static char name[] = "clipboard_contents_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
  task_test::Session s;
  LocalTask first(s.Front(false));  // the package's task, never started
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.system = new QwiSystem(&task);
  task.Start();
  ASSERT_TRUE(run_steps_until([&] { return task.IsAwaitingInput(); }));

  struct Case {
    const char* line;
    const char* text;  // UTF-8, as other programs read it
  } cases[] = {
      {"'#' ⎕WI 'contents' (1 (2 3))", "1\t\"2 3\"\n"},
      // By the set method too; a matrix item is its rows joined by LF.
      {"'#' ⎕WI 'set' ('contents' (2 2⍴'ab' (2 2⍴⍳4) 1.5 (⍳0)))", "\"ab\"\t\"1 2\n3 4\"\n1.5\t\"\"\n"},
      // Laid out to 15 significant digits whatever ⎕PP says.
      {"⎕PP←3 ⋄ '#' ⎕WI 'contents' (7 (÷3 4))", "7\t\"0.333333333333333 0.25\"\n"},
      {"'#' ⎕WI 'contents' (2 3⍴⍳6)", "1\t2\t3\n4\t5\t6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    QGuiApplication::clipboard()->clear();
    const std::size_t shown = s.Text().size();
    // Taking the line ends the task's wait; it waits again once the line has run.
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(c.line)));
    ASSERT_TRUE(run_steps_until([&] { return task.IsAwaitingInput(); }));
    EXPECT_EQ(s.Text().substr(shown), "");  // no error
    EXPECT_EQ(clipboard_text().toStdString(), c.text);
  }

  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(")OFF")));
  ASSERT_TRUE(run_steps_until([&] { return s.status >= 0; }));
  task.Join();
  EXPECT_EQ(s.status, 0);
}

}  // namespace
}  // namespace clipboard_contents_test
}  // namespace zema
