// ⎕DL and an attention noted but deferred (the first attention during a
// statement): the wait ends at once, its result the time waited so far.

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

}  // namespace
}  // namespace delay_test
}  // namespace zema
