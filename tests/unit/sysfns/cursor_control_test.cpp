// ⎕CC's numeric requests as the session task receives them: cursor moves,
// cursor-control codes, the cursor record, a keystroke, and the session's
// failure code raised as the APL error.
#include <utility>
#include <vector>

#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace cursor_control_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;
using test::first_line;
using test::run_line;

// A session that records the requests it is given; code `failing` fails
// with `failure`.
class CursorTask : public CaptureTask {
 public:
  CursorTask() {
    cursorAddress[0] = 12;  // column
    cursorAddress[1] = 3;   // line
    cursorAddress[2] = 100; // width
  }
  void QuadCC() override {
    codes.push_back(requestCode);
    guiResult = requestCode == failing ? failure : 0;
  }
  void CursorAdd() override {
    moves.emplace_back(cursorLine, cursorColumn);
    guiResult = 0;
  }
  int GetOneKeystroke() override {
    ++keys;
    return utf8_to_internal("K")[0];
  }
  std::vector<int> codes;
  std::vector<std::pair<int, int>> moves;  // line, column
  int keys = 0;
  int failing = -100, failure = 0;
};

class CursorControl : public ::testing::Test {
 protected:
  TestWorkspace tw;
  Ws ws = tw.ws();
  CursorTask task;
  CurrentTask current{&task};
};

TEST_F(CursorControl, RequestsReachTheSessionInOrderWithNoResultShown) {
  EXPECT_EQ(run_line("⎕CC 1 2 0 3 4 5", task, ws), "");
  EXPECT_EQ(task.codes, (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(task.moves, (std::vector<std::pair<int, int>>{{3, 4}}));
  EXPECT_EQ(run_line("⍴⎕CC 7", task, ws), "0\r");
  EXPECT_EQ(task.keys, 0);
}

TEST_F(CursorControl, TheCursorRecordAndAKeystrokeEndTheRequests) {
  EXPECT_EQ(run_line("⎕CC 20 1", task, ws), "3 12 100\r");
  EXPECT_TRUE(task.codes.empty());
  // The requests after ¯1 are ignored, an invalid one among them too.
  EXPECT_EQ(run_line("⎕CC 1 ¯1 ¯5 2", task, ws), "K\r");
  EXPECT_EQ(task.codes, (std::vector<int>{1}));
  EXPECT_EQ(task.keys, 1);
  EXPECT_EQ(run_line("⍴⍴⎕CC ¯1", task, ws), "0\r");
}

TEST_F(CursorControl, TheSessionsFailureIsRaisedAndStopsTheRequests) {
  task.failing = 9;
  task.failure = 88;
  const std::string out = run_line("⎕CC 1 9 2", task, ws);
  EXPECT_EQ(first_line(out), "LOGICAL UNIT NOT FOUND") << out;
  EXPECT_EQ(task.codes, (std::vector<int>{1, 9}));
  // A cursor move without its column is LENGTH ERROR; the requests
  // before it have been carried out.
  task.codes.clear();
  EXPECT_EQ(first_line(run_line("⎕CC 3 0 5", task, ws)), "LENGTH ERROR");
  EXPECT_EQ(task.codes, (std::vector<int>{3}));
  EXPECT_TRUE(task.moves.empty());
}

}  // namespace
}  // namespace cursor_control_test
}  // namespace zema
