// Attention inside long primitives and operators. The session's task
// counts every attention poll the interpreter makes and, from within the
// poll, raises two attentions at a chosen poll of the line, as a user
// pressing Ctrl+C twice: the second acts at once. Each row of the table is
// a primitive or operator on an argument large enough that, polling at
// least once per 65,536 elements of work (4,096 items of a nested array,
// one call of an operand), it polls more than twice kRaiseAt times: attentions raised at poll kRaiseAt must stop it with INTERRUPT
// before it ends, leaving a sound workspace in which the session goes on.
// A primitive that polls only between its rows, or not at all, runs to its
// end and the row fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/polling_task.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace attention_polls_test {
namespace {

// The poll of the line at which the first of the two attentions comes.
constexpr unsigned kRaiseAt = 20;

using test::PollingTask;

struct Row {
  const char* setup;       // lines that make the arguments, ⋄-separated
  const char* expression;  // the long primitive or operator
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.expression; }

constexpr std::uint32_t kWorkspaceBytes = 96u << 20;

class Session : public test::DefiningSessionOn<::testing::TestWithParam<Row>, kWorkspaceBytes> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    set_current_apl_task(&polling_);
    polling_.wsBase = ws();
    // Attention on, as a session's clear leaves it.
    sup_attn(1, ws());
  }
  // Runs one line with the polls counted from its start.
  std::string line(const std::string& text, unsigned raise_at, bool single = false) {
    polling_.arm(raise_at, single);
    std::string out = test::run_line(text, polling_, ws());
    for (char& c : out)
      if (c == '\r') c = '\n';
    return out;
  }
  PollingTask polling_;
};

class AttentionPolls : public Session {};

TEST_P(AttentionPolls, InterruptedWithinTheOperation) {
  const Row& row = GetParam();
  ASSERT_EQ(line(row.setup, 0), "");
  const std::string out = line(std::string("X←") + row.expression, kRaiseAt);
  EXPECT_EQ(out.substr(0, out.find('\n')), "INTERRUPT") << out;
  EXPECT_EQ(rdi16(ws(), hdr::EtMajor), 1);
  EXPECT_EQ(rdi16(ws(), hdr::EtMinor), 1);
  // Nothing of the result was assigned, and the workspace is whole.
  EXPECT_EQ(line("⎕NC 'X'", 0), "0\n");
  EXPECT_TRUE(heap_consistent(ws()));
  EXPECT_TRUE(object_reference_counts_consistent(true, ws()));
  EXPECT_EQ(line("2+3", 0), "5\n");
  if (std::getenv("ZEMA_ATTENTION_POLLS_REPORT")) {
    const std::string again = line(std::string("X←") + row.expression, 0);
    std::fprintf(stderr, "%-28s polls %u %s\n", row.expression, polling_.polls, again.substr(0, 20).c_str());
  }
}

const Row kRows[] = {
    // scalar functions and their reductions and scans
    {"V←?4E6⍴1E6", "V+V"},
    {"V←4E6⍴0.5", "*V"},
    {"V←?4E6⍴1E6", "+/V"},
    {"V←4E6⍴1 ¯1", "-/V"},
    {"B←4E6⍴0", "∨/B"},
    {"V←4E6⍴1 ¯1", "×\\V"},
    {"V←4E6⍴0.5", "+\\V"},
    {"V←4000⍴1 2", "-\\V"},
    {"M←2000 2000⍴1 2 3", "+⌿M"},
    // catenation as a reduction and a scan
    {"B←4E6⍴1 0", ",/B"},
    {"N←1E6⍴(1 2)'ab'", ",/N"},
    {"B←3000⍴1 0", ",\\B"},
    {"N←2000⍴(1 2)'ab'", ",\\N"},
    {"V←4E6⍴1 2", "2 ,/V"},
    // other reductions and scans of nested arrays, one call of the operand a step
    {"N←1E5⍴⊂1 2", "+/N"},
    {"N←1E5⍴⊂1 2", "+\\N"},
    {"N←1E5⍴(1 2)(3 4)", "⌈/N"},
    // search and grade
    {"V←?1E6⍴1E6", "⍋V"},
    {"F←(?1E6⍴1E6)÷7", "⍒F"},
    {"M←?1E6 3⍴100", "⍋M"},
    {"C←4E6⍴'zyxwvu'", "'uvwxyz'⍋C"},
    {"V←?1E6⍴1E6", "V⍳V"},
    {"F←(?1E6⍴1E6)÷7", "F⍳F"},
    {"N←1E5⍴(1 2)(3 4 5)'ab'", "N⍳N"},
    {"V←?1E6⍴1E6", "V∊V"},
    {"N←1E5⍴(1 2)(3 4 5)'ab'", "N∊N"},
    {"V←?1E6⍴1E6", "V~V"},
    {"B←4E6⍴1 0 0 0", "1 0 0 0 1⍷B"},
    {"T←1E6⍴'ab'", "⎕SS T 'a'"},
    // products and matrix divide
    {"A←⍳2000", "A∘.+A"},
    {"A←⍳2000", "A∘.=A"},
    {"N←1000⍴'ab' 'cd'", "N∘.≡N"},
    {"M←?200 200⍴100", "M+.×M"},
    {"M←?200 200⍴100", "M∧.=M"},
    {"M←?200 200⍴100", "M⌈.+M"},
    {"N←60 60⍴⊂1 2", "N+.×N"},
    {"M←?150 150⍴100", "⌹M"},
    {"M←?150 150⍴100", "M⌹M"},
    {"M←?300 150⍴100", "⌹M"},
    // each and structural functions on large or nested arrays
    {"N←1E6⍴⊂1 2", "⍴¨N"},
    {"N←1E6⍴⊂1 2", "N,¨N"},
    {"N←1E6⍴⊂1 2 3", "⊃N"},
    {"N←4E5⍴(1 2)'ab'", "∊N"},
    {"M←1000 1000⍴1 2 3", "⊂[2]M"},
    {"N←1E6⍴(1 2)'ab' ⋄ P←⌽⌽N", "N≡P"},
    {"N←1E6⍴(1 2)'ab'", "≡N"},
    {"B←4E6⍴1 0 ⋄ C←~~B", "B≡C"},
    {"F←(?4E6⍴1E6)÷7 ⋄ G←F+0", "F≡G"},
    {"V←?4E6⍴1E6", "V[?4E6⍴4E6]"},
    // replicate and expand: a boolean selection, counts, one count, a mask
    {"V←?4E6⍴1E6 ⋄ K←V>5E5", "K/V"},
    {"V←?4E6⍴1E6 ⋄ C←4E6⍴0 1 2", "C/V"},
    {"V←?4E6⍴1E6", "2/V"},
    {"V←?4E6⍴1E6 ⋄ E←8E6⍴1 0", "E\\V"},
    // encode and decode: integer and float results, digits read as
    // integers, as booleans, and on the registers
    {"V←4E6⍴1 2", "10 10 10⊤V"},
    {"F←(?1E6⍴1E6)÷7", "10 10 10⊤F"},
    {"M←3 1E6⍴1 2", "10⊥M"},
    {"M←3 1E6⍴1 0", "2⊥M"},
    {"M←3 1E6⍴1 0", "2.5⊥M"},
    {"A←1E5 3⍴2E9 ⋄ M←3 4⍴1", "A⊥M"},
    {"", "1E6?1E6"},
    // display
    {"V←?1E6⍴1E6", "⍕V"},
    {"F←(?1E6⍴1E6)÷7", "10 2⍕F"},
    {"N←1E5⍴(1 2)'ab'", "⍕N"},
    // catenation scans of floats and of nested items, joined at once;
    // catenation of matrices, one call of the operand a step
    {"F←2000⍴0.5", ",\\F"},
    {"N←2000⍴⊂'ab'", ",\\N"},
    {"N←1000⍴⊂2 2⍴1", ",/N"},
    // running counts of booleans, eight results from a byte
    {"B←4E6⍴1 0", "+\\B"},
};

INSTANTIATE_TEST_SUITE_P(Table, AttentionPolls, ::testing::ValuesIn(kRows));

// A catenation scan whose results cannot all fit answers WS FULL before it
// makes them: a line bound to fail does not run on, deaf to a single
// attention, through work that grows with the square of the length. Its
// polls (one per result made) tell how far it went.
class WsFullAtOnce : public Session {};

TEST_P(WsFullAtOnce, CatenationScan) {
  const Row& row = GetParam();
  ASSERT_EQ(line(row.setup, 0), "");
  const std::string out = line(std::string("X←") + row.expression, 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), "WS FULL") << out;
  EXPECT_LT(polling_.polls, 50u) << row.expression;
  EXPECT_EQ(line("⎕NC 'X'", 0), "0\n");
  EXPECT_TRUE(heap_consistent(ws()));
  EXPECT_EQ(line("2+3", 0), "5\n");
}

const Row kTooLarge[] = {
    {"F←2E4⍴0.5", ",\\F"},
    {"V←2E4⍴5", ",\\V"},
    {"B←1E5⍴1 0", ",\\B"},
    {"N←2E4⍴⊂'ab'", ",\\N"},
    {"N←1E4⍴(1 2)(⊂'ab')", ",\\N"},
    {"M←3 1E4⍴0.5", ",\\M"},
    {"M←1E4 3⍴0.5", "⍪⍀M"},
};

INSTANTIATE_TEST_SUITE_P(Scans, WsFullAtOnce, ::testing::ValuesIn(kTooLarge));

// One attention during a statement waits for the line's end, except in the
// matrix divide of two square matrices of one size, which it stops at once;
// any other shape waits as every primitive does, and the attention
// interrupts when the line ends.
class SingleAttention : public Session {};

TEST_P(SingleAttention, MatrixDivide) {
  const Row& row = GetParam();
  ASSERT_EQ(line(row.setup, 0), "");
  const std::string out = line(std::string("X←") + row.expression, kRaiseAt, true);
  const bool square = std::string(row.setup).find("150 150") != std::string::npos;
  if (square) {
    EXPECT_EQ(out.substr(0, out.find('\n')), "INTERRUPT") << out;
    EXPECT_EQ(line("⎕NC 'X'", 0), "0\n");
  } else {
    // The divide runs to its end and X is set; the attention waits for
    // the line's end and interrupts there.
    EXPECT_EQ(out.substr(0, out.find('\n')), "INTERRUPT") << out;
    EXPECT_EQ(line("⍴X", 0), "150 300\n");
  }
  EXPECT_TRUE(heap_consistent(ws()));
  EXPECT_EQ(line("2+3", 0), "5\n");
}

const Row kDivides[] = {
    {"M←?150 150⍴100", "⌹M"},
    {"M←?150 150⍴100", "M⌹M"},
    {"M←?300 150⍴100", "⌹M"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, SingleAttention, ::testing::ValuesIn(kDivides));

// Two square matrices whose elimination meets a column with no nonzero
// pivot (here R's last column, after 150 polls, one a column) go on to the
// general solver, whose polls let one attention wait for the line's end as
// every primitive's do: the divide runs on to its DOMAIN ERROR, and the
// attention is forgotten with the error.
class SingularSquareAttention : public Session {};

TEST_F(SingularSquareAttention, WaitsInTheGeneralSolver) {
  ASSERT_EQ(line("M←?150 150⍴100 ⋄ M[;150]←0", 0), "");
  const std::string out = line("X←⌹M", 200, true);
  EXPECT_EQ(out.substr(0, out.find('\n')), "DOMAIN ERROR") << out;
  EXPECT_GT(polling_.polls, 200u);
  EXPECT_EQ(line("⎕NC 'X'", 0), "0\n");
  EXPECT_TRUE(heap_consistent(ws()));
  EXPECT_EQ(line("2+3", 0), "5\n");
}

}  // namespace
}  // namespace attention_polls_test
}  // namespace zema
