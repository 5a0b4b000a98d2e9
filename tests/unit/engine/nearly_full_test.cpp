// Lines run in a nearly full workspace. Every allocation may then compact
// the heap, and an offset read before it is stale after it: each line is
// run with every free gap from a few bytes upwards and garbage low in the
// heap, and must give its value or WS FULL, leaving the heap whole.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace nearly_full_test {
namespace {

class NearlyFull : public test::DefiningSession {};

TEST_F(NearlyFull, LinesGiveTheirValueOrWsFull) {
  struct Case {
    const char* setup;  // run after W (released before the line) and before FILL
    const char* line;
    const char* value;
  };
  const Case cases[] = {
      // A product whose right operand is derived: the operand's object is
      // released after the product's own object is made.
      {"X←(2 2⍴1)(2 2⍴2)(2 2⍴3)", "Z←⎕EX 'W' ⋄ ≡X[1 2] (,[1]).(,¨) X[2 3]", "3\n"},
  };
  for (const Case& c : cases) {
    int answered = 0;
    for (std::uint32_t gap = 40;; gap += 2) {
      clear_workspace(ws());
      type({"W←⍳20", c.setup, "FILL←0"});
      if (!leave_gap(gap)) break;
      const std::string out = type({c.line});
      if (out == c.value)
        ++answered;
      else
        EXPECT_NE(out.find("WS FULL"), std::string::npos) << c.line << " with " << gap << " bytes free: " << out;
      ASSERT_TRUE(heap_consistent(ws())) << c.line << " with " << gap << " bytes free";
      if (answered > 20) break;
    }
    EXPECT_GT(answered, 20) << c.line;
  }
}

// A call of a function with many labels, defined before the garbage: the
// room for its frame and label values may compact the heap and move its
// lines; the call gives the labels' values or WS FULL.
TEST_F(NearlyFull, LabelledFunctionCallGivesItsValueOrWsFull) {
  std::string expected, result = "R←A1";
  for (int i = 1; i <= 20; ++i) expected += (i > 1 ? " " : "") + std::to_string(i);
  for (int i = 2; i <= 20; ++i) result += ",A" + std::to_string(i);
  expected += "\n";
  int answered = 0;
  for (std::uint32_t gap = 300; gap < 1200; gap += 4) {
    clear_workspace(ws());
    type({"∇R←F"});
    for (int i = 1; i <= 20; ++i) type({"A" + std::to_string(i) + ":"});
    type({result, "∇", "W←⍳20", "FILL←0", "Z←⎕EX 'W'"});
    ASSERT_TRUE(leave_gap(gap));
    const std::string out = type({"F"});
    if (out == expected)
      ++answered;
    else
      EXPECT_NE(out.find("WS FULL"), std::string::npos) << gap << " bytes free: " << out;
    ASSERT_TRUE(heap_consistent(ws())) << gap << " bytes free";
  }
  EXPECT_GT(answered, 20);
}

// An assignment that meets WS FULL leaves the name as it was: the copy of
// a value another name owns, and the copies for the entries that read the
// old value, are made before the name gives it up. Without that the name
// kept no value and a use too few, and indexing it read the workspace's
// header as an array.
TEST_F(NearlyFull, FailedAssignmentLeavesTheNameAsItWas) {
  struct Case {
    const char* setup;  // run before FILL
    const char* line;
    const char* assigned;  // Z when the line succeeds
  };
  const Case cases[] = {
      // The value is another name's, copied.
      {"R←0.5 1.5 2.5", "Z←R", "0.5 1.5 2.5\n"},
      // Two entries of the strand read Z's old value when ⍎ assigns it.
      {"R←⍳5", "Q←(⍎'Z←R') Z Z", "1 2 3 4 5\n"},
  };
  for (const Case& c : cases) {
    int full = 0, assigned = 0;
    for (std::uint32_t gap = 100; gap < 1000; gap += 2) {
      const std::string where = std::string(c.line) + " with " + std::to_string(gap) + " bytes free";
      clear_workspace(ws());
      type({"Z←'old' 'value'", c.setup, "FILL←0"});
      const std::string old_z = type({"Z"}), old_z1 = type({"Z[1]"}), new_z1 = type({"R[1]"});
      force_gcol(ws());  // the garbage would give more room than the gap
      ASSERT_TRUE(leave_gap(gap)) << where;
      const std::string out = type({c.line});
      ASSERT_TRUE(heap_consistent(ws())) << where;
      drop_gap();
      const std::string z = type({"Z"});
      if (out.find("WS FULL") != std::string::npos) {
        ++full;
        EXPECT_TRUE(z == old_z || z == c.assigned) << where << ": " << z;
      } else {
        ++assigned;
        EXPECT_EQ(z, c.assigned) << where << ": " << out;
      }
      EXPECT_EQ(type({"Z[1]"}), z == c.assigned ? new_z1 : old_z1) << where;
      ASSERT_TRUE(heap_consistent(ws())) << where;
    }
    EXPECT_GT(full, 0) << c.line;
    EXPECT_GT(assigned, 0) << c.line;
  }
}

}  // namespace
}  // namespace nearly_full_test
}  // namespace zema
