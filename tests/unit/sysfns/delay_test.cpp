// ⎕DL and an attention noted but deferred (the first attention during a
// statement): the wait ends at once, its result the time waited so far,
// and the attention interrupts when the line ends.

#include <chrono>
#include <thread>

#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace delay_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;
using test::run_line;

TEST(Delay, ADeferredAttentionEndsTheWaitEarly) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  CaptureTask task;
  CurrentTask current{&task};
  set_state(st::AttentionSeen, 0, ws);
  run_line("X←⎕DL 30", task, ws);
  set_state(0, st::AttentionSeen, ws);
  // ⎕DL answers the seconds it waited: far fewer than asked.
  EXPECT_EQ(run_line("(X≥0)∧X<15", task, ws), "1\r");
}

// An attention that the host reports while ⎕DL waits: the wait ends and
// INTERRUPT is signalled, in immediate execution (at the line's end) and in
// a function (before its next line).
TEST(Delay, AnAttentionDuringTheWaitInterrupts) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"⎕DL 30", "INTERRUPT"},
      {"X←⎕DL 30", "INTERRUPT"},
      {"F", "INTERRUPT\nF[2] 'not reached'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::DefiningWorkspace session;
    session.type({"∇F", "⎕DL 30", "'not reached'", "∇"});
    sup_attn(1, session.ws());
    APLTask* task = find_my_task();
    std::thread attention([task] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      task->attnPending = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string out = session.type({c.line});
    const auto waited = std::chrono::steady_clock::now() - start;
    attention.join();
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    EXPECT_EQ(out.find("not reached\n"), std::string::npos) << out;
    EXPECT_LT(waited, std::chrono::seconds(20));
    // Nothing is left pending for the next line.
    EXPECT_EQ(session.type({"2+2"}), "4\n");
  }
}

}  // namespace
}  // namespace delay_test
}  // namespace zema
