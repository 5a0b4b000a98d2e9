// Work built above the heap top (a nested value's display layout, ⍕ of it,
// the items of a scalar function's nested result) must fit or not whatever
// the place of the workspace's free room: with released objects the heap
// has not yet reclaimed it gives exactly what it gives in the workspace
// compacted first. Swept word by word across the gaps where the work stops
// fitting, with garbage below a large value as a line leaves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace {

struct DisplayRow {
  const char* what;
  const char* line;
};

class DisplayRoom : public ::testing::TestWithParam<DisplayRow> {};

// The session's output: the setup leaves `gap` bytes of the free room
// above the heap top and 800 bytes of garbage below the large P, which a
// compaction (`compact_first`) gathers before the line runs.
std::string run_display(const char* line, int gap, bool compact_first) {
  test::DefiningWorkspace w(64 * 1024);
  std::string out = w.type({"V←(⍳20) 'abc' (2 3⍴⍳6) (⊂'xy' 'z')", "W←(⍳20) (2 3⍴⍳6) (⊂1 2 3)", "G←⍳200",
                            "P←(⌊0⌈(⎕WA-" + std::to_string(gap) + ")÷4)⍴7", "G←0"});
  if (compact_first) force_gcol(w.ws());
  out += w.type({line, "⎕WA"});
  EXPECT_TRUE(heap_consistent(w.ws()));
  return out;
}

TEST_P(DisplayRoom, FitsWhereverTheFreeRoomLies) {
  int failed = 0;
  for (int gap = 200; gap <= 2400; gap += 4) {
    const std::string as_left = run_display(GetParam().line, gap, false);
    const std::string compacted = run_display(GetParam().line, gap, true);
    EXPECT_EQ(as_left, compacted) << GetParam().what << ", gap " << gap;
    if (as_left != compacted && ++failed == 3) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DisplayRoom,
                         ::testing::Values(DisplayRow{"display", "⎕←V"}, DisplayRow{"display of the value's items", "⎕←V V"},
                                           DisplayRow{"format", "⍴⍕V"}, DisplayRow{"format of a matrix", "⍴⍕2 2⍴V"},
                                           DisplayRow{"scalar function of a nested value", "⍴W+0.5"},
                                           DisplayRow{"of two nested values", "⍴W÷W+1"}),
                         [](const ::testing::TestParamInfo<DisplayRow>& i) { return "line" + std::to_string(i.index); });

}  // namespace
}  // namespace zema
