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

// A nested result whose items are simple elements, each made a scalar item
// of its own (the mixed results of , ,[0.5] ∊ and ⊃): once it is made at
// least 1000 bytes are left between it and the stack, else WS FULL. The
// free bytes before the line (with the garbage) less the result's size bound
// that room from above.
TEST_F(NearlyFull, ScalarItemsLeaveRoomBelowTheStack) {
  const char* const lines[] = {"Z←C,I", "Z←C,[0.5]I", "Z←∊C(⊂I)", "Z←⊃C I"};
  for (const char* line : lines) {
    int made = 0, full = 0;
    for (std::uint32_t gap = 3600; gap < 9600; gap += 16) {
      clear_workspace(ws());
      type({"C←100⍴'a'", "I←100⍴2", "FILL←0"});
      ASSERT_TRUE(leave_gap(gap));
      // As ⎕WA counts it: the garbage is there to be compacted.
      const std::int64_t free =
          std::int64_t(rd32(ws(), hdr::StackPointer)) - rd32(ws(), hdr::HeapTop) + rdi32(ws(), hdr::Garbage);
      const std::string out = type({line});
      const std::string where = std::string(line) + " with " + std::to_string(free) + " bytes free: " + out;
      if (out.empty()) {
        ++made;
        const std::uint32_t z = rd32(ws(), entry_of("Z") + sym::Value);
        EXPECT_GE(free - rd32(ws(), z + obj::Size), 1000) << where;
      } else {
        ++full;
        EXPECT_EQ(out.rfind("WS FULL\n", 0), 0u) << where;
      }
      ASSERT_TRUE(heap_consistent(ws())) << where;
    }
    EXPECT_GT(made, 0) << line;
    EXPECT_GT(full, 0) << line;
  }
}

// An error report made with little room: E leaves its output line open and
// calls F, whose first line must be copied to run. With few bytes free the
// call or the copy is WS FULL, and a copy that fails leaves no line current:
// the report is then F's name and line number alone. With fewer still the
// report finds no room to be kept as ⎕EM and goes straight to the session.
// Either way it starts on a line of its own and ends each of its lines once.
TEST_F(NearlyFull, ErrorReportEndsEachLineOnce) {
  const std::string long_line = "Z←1 ⍝ " + std::string(1500, 'x');
  for (const std::string& first : {std::string("Z←1"), long_line}) {
    int alone = 0, ran = 0;
    for (std::uint32_t gap = 0; ran < 20; gap += 4) {
      clear_workspace(ws());
      type({"∇E", "⍞←'abc'", "F", "∇"});
      type({"∇F", first, "∇"});
      type({"FILL←0"});
      ASSERT_TRUE(leave_gap(gap)) << gap;
      const std::string out = type({"E"});
      const std::string where = (first == long_line ? "the long line" : first) + " with " + std::to_string(gap) + " bytes free: " + out;
      if (out == "abc\n") {
        ++ran;
        continue;
      }
      EXPECT_NE(out.find("WS FULL\n"), std::string::npos) << where;
      EXPECT_EQ(out.find("\n\n"), std::string::npos) << where;
      if (out.rfind("WS FULL\n", 0) != 0) {
        EXPECT_EQ(out.rfind("abc\nWS FULL\n", 0), 0u) << where;
      }
      if (out == "abc\nWS FULL\nF[1] \n") ++alone;
      ASSERT_TRUE(heap_consistent(ws())) << where;
    }
    EXPECT_GT(alone, 0) << (first == long_line ? "the long line" : first);
  }
}

}  // namespace
}  // namespace nearly_full_test
}  // namespace zema
