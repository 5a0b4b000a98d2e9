// Loops whose lines release what they made (a value replaced, an index's
// or a format's temporary, the lines' own copies) keep the heap's garbage
// within its limit, 1% of the free gap, as they run: between lines the
// heap is compacted once the garbage passes the limit, whichever way each
// line runs (through its copy or where it lies, with the shortcuts off and
// on). Left alone, the heap top would climb through the whole free gap,
// touching fresh pages all the way, before anything compacted it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/workspace.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace {

struct Loop {
  const char* what;
  const char* definition;  // a ⎕FX of F N
  const char* result;      // what F 3000 prints
};

class LoopGarbage : public ::testing::TestWithParam<Loop> {};

// What no more than one line's work may leave above the limit when the
// function ends: the last lines ran after the last compaction.
constexpr std::int32_t kOneLinesWork = 4096;

TEST_P(LoopGarbage, StaysWithinTheLimitAsTheLoopRuns) {
  for (const bool shortcuts : {false, true}) {
    test::ShortcutsSet s(shortcuts);
    test::DefiningWorkspace w(4u << 20);
    EXPECT_EQ(w.type({GetParam().definition}), "F\n") << GetParam().what;
    // The heap as a line typed leaves it; the loop's garbage is read at
    // its end, before another line is typed (which compacts).
    EXPECT_EQ(w.type({"F 3000"}), std::string(GetParam().result) + "\n") << GetParam().what;
    const std::int32_t garbage = rdi32(w.ws(), hdr::Garbage);
    const std::int32_t limit = rdi32(w.ws(), hdr::GarbageLimit);
    EXPECT_GT(limit, 0);
    EXPECT_LE(garbage, limit + kOneLinesWork) << GetParam().what << (shortcuts ? ", shortcuts on" : ", shortcuts off");
    EXPECT_TRUE(heap_consistent(w.ws()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, LoopGarbage,
    ::testing::Values(
        Loop{"rows indexed, appended and formatted, a condition now and then",
             "⎕FX 'R←F N;I;M;T;S' 'M←100 4⍴⍳400' 'R←0 4⍴0' 'S←''''' ':For I :In ⍳N' 'T←M[1+100|I;]' 'R←R⍪T' "
             "'S←⍕T[2]' ':If 0=1000|I' 'R←0 4⍴0' ':EndIf' ':EndFor' 'R←(⍴R),⍴S'",
             "0 4 1"},
        Loop{"a number formatted on a branch loop", "⎕FX 'R←F N;I' 'I←0' 'L:R←⍕I' 'I←I+1' '→(I<N)/L'", "2999"},
        Loop{"a vector made again in a :While loop", "⎕FX 'R←F N;I' 'I←0' ':While I<N' 'I←I+1' 'R←3⍴I' ':EndWhile'",
             "3000 3000 3000"},
        Loop{"a row taken in a :Repeat loop", "⎕FX 'R←F N;I;M' 'M←3 4⍴⍳12' 'I←0' ':Repeat' 'I←I+1' 'R←M[1+3|I;]' ':Until I≥N'",
             "1 2 3 4"}),
    [](const ::testing::TestParamInfo<Loop>& i) { return "loop" + std::to_string(i.index); });

}  // namespace
}  // namespace zema
