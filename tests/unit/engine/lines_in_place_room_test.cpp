// Function lines run where they lie (a long line's copy made over by a
// short line that gives a name its first value, a copy released below a
// value made above it, branches, the first line of a called function) in a
// workspace swept word by word across the gaps where the lines stop
// fitting, with the shortcuts off and on. Where the lines fit with the
// shortcuts off they fit with them on, giving the same output and free
// room; where the general path meets WS FULL, lines that made no
// temporaries may get further (WS FULL then comes later, or not at all);
// the heap stays in order and no SYSTEM ERROR arises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace {

struct Row {
  const char* what;
  std::vector<const char*> definitions;
  const char* line;
};

class LinesInPlaceRoom : public ::testing::TestWithParam<Row> {};

// The session's output: the functions defined, then all but `gap` bytes of
// the free room taken by P before the line runs.
std::string run(const Row& row, int gap, bool shortcuts) {
  test::ShortcutsSet s(shortcuts);
  test::DefiningWorkspace w(64 * 1024);
  std::vector<std::string> lines(row.definitions.begin(), row.definitions.end());
  lines.push_back("P←(⌊0⌈(⎕WA-" + std::to_string(gap) + ")÷4)⍴7");
  std::string out = w.type(lines);
  out += w.type({row.line, "⎕LC", "⎕EX 'P'", "⎕WA"});
  EXPECT_TRUE(heap_consistent(w.ws()));
  return out;
}

TEST_P(LinesInPlaceRoom, FitWhereTheirCopiesFit) {
  int failed = 0;
  for (int gap = 100; gap <= 1400; gap += 4) {
    const std::string general = run(GetParam(), gap, false);
    const std::string shortcut = run(GetParam(), gap, true);
    EXPECT_EQ(shortcut.find("SYSTEM ERROR"), std::string::npos) << GetParam().what << ", gap " << gap << "\n" << shortcut;
    if (general.find("WS FULL") == std::string::npos) {
      EXPECT_EQ(general, shortcut) << GetParam().what << ", gap " << gap;
    }
    if (::testing::Test::HasFailure() && ++failed == 3) break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Functions, LinesInPlaceRoom,
    ::testing::Values(
        Row{"a short line giving a first value after a long line",
            {"⎕FX 'R←F N;X;Y' 'X←N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N+N' 'Y←X+0.5' 'R←Y+1'"},
            "F¨⍳3"},
        Row{"a first value given where a longer line's copy lies at the top",
            {"⎕FX 'R←F N;Y' ':If N>99 ⍝ a comment that makes the copy of this line long enough to matter' 'R←0' "
             "':EndIf' 'Y←N+0.5' 'R←Y+1'"},
            "F¨⍳3"},
        Row{"a true :If after a line that made a value above the copy",
            {"⎕FX 'R←F N;I;S' 'R←0' ':For I :In ⍳N' 'S←⍕I' ':If 0=2|I' 'R←R+I' ':EndIf' ':EndFor'"}, "F 6"},
        Row{"recursion through branches and a label",
            {"⎕FX 'R←FIB N' '→(N<2)/DONE' 'R←(FIB N-1)+FIB N-2' '→0' 'DONE:R←N'"}, "FIB 7"},
        Row{"a called function's only line",
            {"⎕FX 'R←A ADD B' 'R←A+B'", "⎕FX 'R←F N;I' 'R←0' ':For I :In ⍳N' 'R←R ADD I' ':EndFor'"}, "F 9"}),
    [](const ::testing::TestParamInfo<Row>& i) { return "function" + std::to_string(i.index); });

}  // namespace
}  // namespace zema
