// The workspace lock of a local task: the task holds it while a line runs
// and gives it up while it waits for input, so a call from the GUI thread
// (here the test's thread, with an application object, so that the task's
// GUI steps are queued to it) goes through at once while the task is idle
// and waits, running the task's GUI steps, while it is busy. Each task has
// its own: one task's run holds up neither another task nor calls on
// another task's workspace, and a task waiting for its lock still quits.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/charset.h"
#include "interpreter/sysfns/class_access.h"
#include "interpreter/workspace/heap.h"
#include "program/local_task.h"

namespace zema {
namespace class_access_lock_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What a task hands to its session (on this thread) and its end.
struct Session {
  std::mutex m;
  std::string text;
  int status = -1;
  LocalTask::Front Front(bool window) {
    LocalTask::Front f;
    f.session_output = [this](const std::string& s) {
      std::lock_guard<std::mutex> lock(m);
      text += s;
    };
    f.ended = [this](int s) { status = s; };
    f.window = window;
    return f;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(m);
    return text;
  }
};

// Runs queued GUI steps until `done` holds (at most 20 s).
bool pump_until(const std::function<bool()>& done) {
  const auto end = Clock::now() + 20s;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A class routine called through the task: its answer for an unknown
// class, and whether the task waited for input when it ran.
struct Probe {
  bool ran = false;
  bool awaiting = false;
  std::uint8_t kind = 0;
  std::string output;
  Clock::time_point at;
};

bool probe(LocalTask& task, Session& s, Probe* p) {
  return task.WithClassAccess([&](std::uint8_t* ws) {
    p->ran = true;
    p->awaiting = task.IsAwaitingInput();
    p->output = s.Text();
    p->at = Clock::now();
    const std::string cls = utf8_to_internal("NOCLASS"), member = utf8_to_internal("X");
    class_access::get_named_class_member(cls, member, &p->kind, true, ws);
  });
}

TEST(ClassAccessLock, GuiCallWaitsWhileALineRunsAndGoesThroughWhileIdle) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Session s;
  LocalTask first(s.Front(true));  // the package's task, never started
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); }));

  Probe idle;
  ASSERT_TRUE(probe(task, s, &idle));
  EXPECT_TRUE(idle.ran);
  EXPECT_TRUE(idle.awaiting);
  EXPECT_EQ(idle.kind, 0xFF);  // not found

  // A line that runs for 0.4 s: the call waits until the task asks for the
  // next line. Meanwhile the tick's flush of 'A' and the input request's
  // GUI steps are run by the waiting call.
  const auto sent = Clock::now();
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal("'A' ⋄ ⎕DL 0.4 ⋄ 'B'")));
  pump_until([&] { return Clock::now() - sent > 100ms; });
  task.Tick();
  Probe busy;
  ASSERT_TRUE(probe(task, s, &busy));
  EXPECT_TRUE(busy.awaiting);
  EXPECT_GE(busy.at - sent, 350ms);
  EXPECT_NE(busy.output.find("A\n"), std::string::npos) << busy.output;
  EXPECT_NE(busy.output.find("B\n"), std::string::npos) << busy.output;
  EXPECT_EQ(busy.kind, 0xFF);

  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(")OFF")));
  ASSERT_TRUE(pump_until([&] { return s.status >= 0; }));
  task.Join();
  EXPECT_EQ(s.status, 0);
  // An ended task is not read.
  Probe ended;
  EXPECT_FALSE(probe(task, s, &ended));
  EXPECT_FALSE(ended.ran);
}

// Inside one of the task's GUI steps the task holds the lock and waits
// for the step: a call from there is refused rather than wait for ever.
TEST(ClassAccessLock, RefusedInsideTheTasksOwnGuiStep) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Session s;
  LocalTask first(s.Front(true));
  LocalTask* self = nullptr;
  int inside = -1;
  LocalTask::Front f = s.Front(false);
  f.session_output = [&](const std::string& text) {
    if (text.find("HI") != std::string::npos && inside < 0)
      inside = self->WithClassAccess([](std::uint8_t*) {}) ? 1 : 0;
  };
  LocalTask task(f);
  self = &task;
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); }));
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal("'HI'")));
  ASSERT_TRUE(pump_until([&] { return inside >= 0; }));
  EXPECT_EQ(inside, 0);
  ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); }));
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(")OFF")));
  ASSERT_TRUE(pump_until([&] { return s.status >= 0; }));
  task.Join();
}

// Two tasks run at once: while one runs a long line, the other takes and
// runs its own, and its workspace can be read.
TEST(ClassAccessLock, TasksRunSideBySide) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Session s, sa, sb;
  LocalTask first(s.Front(true));
  LocalTask a(sa.Front(false)), b(sb.Front(false));
  ASSERT_TRUE(a.AllocateTaskMemory(1e6));
  ASSERT_TRUE(b.AllocateTaskMemory(1e6));
  a.Start();
  b.Start();
  ASSERT_TRUE(pump_until([&] { return a.IsAwaitingInput() && b.IsAwaitingInput(); }));
  ASSERT_TRUE(a.ExecuteInputLine(utf8_line_to_internal("⎕DL 3 ⋄ 'A'")));
  ASSERT_TRUE(pump_until([&] { return !a.IsAwaitingInput(); }));
  ASSERT_TRUE(b.ExecuteInputLine(utf8_line_to_internal("'B'")));
  ASSERT_TRUE(pump_until([&] { return sb.Text().find("B\n") != std::string::npos && b.IsAwaitingInput(); }));
  Probe other;
  ASSERT_TRUE(probe(b, sb, &other));
  EXPECT_TRUE(other.awaiting);
  EXPECT_EQ(other.kind, 0xFF);
  // All of it while the first task's line still ran.
  EXPECT_FALSE(a.IsAwaitingInput());
  EXPECT_EQ(sa.Text().find("A\n"), std::string::npos);
  ASSERT_TRUE(pump_until([&] { return a.IsAwaitingInput(); }));
  EXPECT_NE(sa.Text().find("A\n"), std::string::npos);
  for (LocalTask* t : {&a, &b}) ASSERT_TRUE(t->ExecuteInputLine(utf8_line_to_internal(")OFF")));
  ASSERT_TRUE(pump_until([&] { return sa.status >= 0 && sb.status >= 0; }));
  a.Join();
  b.Join();
}

// A task given a line while a call holds its workspace waits for the
// lock; asked to quit meanwhile, it ends there and then.
TEST(ClassAccessLock, AQuitEndsATaskWaitingForItsLock) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Session s;
  LocalTask first(s.Front(true));
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); }));
  bool ended_inside = false, ran = false;
  ASSERT_TRUE(task.WithClassAccess([&](std::uint8_t*) {
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal("'RAN'")));
    std::this_thread::sleep_for(100ms);
    task.RequestQuit();
    // The task's GUI steps (its close) are run here, the lock still held.
    const auto until = Clock::now() + 5s;
    while (!task.HasEnded() && Clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
    ended_inside = task.HasEnded();
    ran = s.Text().find("RAN") != std::string::npos;
  }));
  EXPECT_TRUE(ended_inside);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(pump_until([&] { return s.status >= 0; }));
  task.Join();
  EXPECT_EQ(s.status, 0);
}

// While a line waits in ⍞ input the front end's work may allocate in the
// workspace and compact it (here a class property given a copy of a 4 KB
// value, as the class editor's fix does, and a compaction, as a query that
// lays out a value may make): the answer is then built where the heap top
// is after the wait, and neither the copy nor the heap is damaged.
TEST(ClassAccessLock, WorkDoneWhileQuoteQuadWaitsKeepsTheHeapWhole) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Session s;
  LocalTask first(s.Front(true));
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  for (const char* line : {"∇C {", "p←⍳1000", "}", "G←⍳20000 ⋄ ⎕EX 'G'", "A←⍞ ⋄ B←⍳5"}) {
    ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); })) << line;
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(line))) << line;
  }
  ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); }));
  int code = -1;
  ASSERT_TRUE(task.WithClassAccess([&](std::uint8_t* ws) {
    std::uint8_t kind = 0;
    const std::string cls = utf8_to_internal("C");
    const std::uint8_t* p = class_access::get_named_class_member(cls, utf8_to_internal("p"), &kind, false, ws);
    ASSERT_NE(p, nullptr);
    // Given twice: the first copy is garbage, which a compaction then
    // takes away, moving the second down to where the heap top was when
    // the task began to wait.
    code = class_access::set_named_class_property(cls, utf8_to_internal("q"), p, ws);
    if (code == 0) code = class_access::set_named_class_property(cls, utf8_to_internal("q"), p, ws);
    gcol(ws);
  }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal("hello")));
  for (const char* line : {"'R:',(⍴A),(A≡'hello'),((⎕NEW C).q≡⍳1000),(⍴B),0<⎕WA", ")OFF"}) {
    ASSERT_TRUE(pump_until([&] { return task.IsAwaitingInput(); })) << line;
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(line))) << line;
  }
  ASSERT_TRUE(pump_until([&] { return s.status >= 0; }));
  task.Join();
  EXPECT_NE(s.Text().find("R: 5 1 1 5 1"), std::string::npos) << s.Text();
  EXPECT_EQ(s.Text().find("SYSTEM ERROR"), std::string::npos) << s.Text();
}

}  // namespace
}  // namespace class_access_lock_test
}  // namespace zema
