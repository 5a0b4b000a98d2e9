// ⎕DL and an attention noted but deferred (the first attention during a
// statement): the wait ends at once, its result the time waited so far.
#include <chrono>

#include "test_workspace.h"

namespace zema {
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
  const auto start = std::chrono::steady_clock::now();
  run_line("X←⎕DL 5", task, ws);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  set_state(0, st::AttentionSeen, ws);
  EXPECT_EQ(run_line("(X≥0)∧X<2", task, ws), "1\r");
}

}  // namespace
}  // namespace zema
