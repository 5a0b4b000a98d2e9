// The ten system variables: their value rules, where each keeps its value,
// the session settings they pass on, and the reading of ⍞.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

#include "host/charset.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/engine/line.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/engine/sysvars.h"
#include "tests/unit/support/test_arrays.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace sysvars_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;

// A session whose input lines are given in advance (UTF-8); a line of one
// control-C is an interrupt instead.
class ScriptedTask : public CaptureTask {
 public:
  // Lines are handed out front first, one per read; once the queue is empty every further read
  // reports the end of input.
  std::deque<std::string> input;
  // Answers Ended on an empty queue and Interrupted for an entry that is exactly one control-C,
  // which is dropped; otherwise it converts the front entry from UTF-8 to the internal character
  // set into line and drops it.
  Input ReadInputLine(std::string& line) override {
    if (input.empty()) return Input::Ended;
    if (input.front() == "\x03") {
      input.pop_front();
      return Input::Interrupted;
    }
    line = utf8_to_internal(input.front());
    input.pop_front();
    return Input::Line;
  }
};

// Members are built in declaration order, so task exists before current makes it the running task,
// and ws is taken from tw only after tw is built.
class SysVars : public ::testing::Test {
 protected:
  ScriptedTask task;
  CurrentTask current{&task};
  TestWorkspace tw;
  Ws ws = tw.ws();

  // The task must point at the workspace that lines run in; ValueRules points it again each time
  // it swaps workspaces.
  void SetUp() override { task.wsBase = ws; }

  // Runs one line; answers what it printed, lines joined by '\n'.
  std::string run(const std::string& utf8) {
    // Carriage returns become newlines and trailing newlines are cut, so a statement that prints
    // nothing compares equal to "".
    std::string s = run_line(utf8, task, ws);
    for (char& c : s)
      if (c == '\r') c = '\n';
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The value object of a one-letter variable.
  std::uint32_t value_of(const char* letter) {
    // Only the first internal byte of letter goes into the name buffer, so this finds one-letter
    // names only; symfnd is expected to answer 0, and the table offset it leaves in found is
    // turned into an entry whose Value word is returned.
    std::uint32_t free = 0, found = 0;
    wr8(ws, kNameBuffer, static_cast<std::uint8_t>(utf8_to_internal(letter)[0]));
    EXPECT_EQ(symfnd(free, found, 1, ws), 0) << letter;
    return rd32(ws, entry_of_table_offset(found) + sym::Value);
  }
  // The first line a statement printed (the error message, or nothing).
  std::string first_line(const std::string& utf8) {
    const std::string out = run(utf8);
    return out.substr(0, out.find('\n'));
  }
};

// Accepted values may be adjusted: ⎕PP←20 reads 15, and ⎕HT←24 8 8 0 200 reads 8 24, sorted with
// the duplicate merged and 0 and 200 dropped.
TEST_F(SysVars, ValueRules) {
  // Assignment, the first line it prints, then what the variable reads:
  // a refused value leaves the old one.
  struct Case {
    const char* assign;
    const char* message;
    const char* read;
    const char* value;
  } cases[] = {
      {"⎕PP←20", "", "⎕PP", "15"},
      {"⎕PP←0", "DOMAIN ERROR", "⎕PP", "10"},
      {"⎕PP←1", "", "⎕PP", "1"},
      {"⎕IO←1 1", "LENGTH ERROR", "⎕IO", "1"},
      {"⎕IO←⍬", "LENGTH ERROR", "⎕IO", "1"},
      {"⎕IO←2", "DOMAIN ERROR", "⎕IO", "1"},
      {"⎕IO←'a'", "DOMAIN ERROR", "⎕IO", "1"},
      {"⎕IO←0.5", "DOMAIN ERROR", "⎕IO", "1"},
      {"⎕IO←0.0", "", "⎕IO", "0"},
      {"⎕PW←39", "DOMAIN ERROR", "⎕PW", "80"},
      {"⎕PW←391", "DOMAIN ERROR", "⎕PW", "80"},
      {"⎕PW←40", "", "⎕PW", "40"},
      {"⎕PW←390", "", "⎕PW", "390"},
      {"⎕CS←7", "", "⎕CS", "7"},
      {"⎕CS←8", "DOMAIN ERROR", "⎕CS", "0"},
      {"⎕CS←¯1", "DOMAIN ERROR", "⎕CS", "0"},
      {"⎕RL←0", "DOMAIN ERROR", "⎕RL", "16807"},
      {"⎕RL←2147483647", "DOMAIN ERROR", "⎕RL", "16807"},
      {"⎕RL←2147483646", "", "⎕RL", "2147483646"},
      {"⎕RL←1", "", "⎕RL", "1"},
      {"⎕CT←0", "", "⎕CT", "0"},
      {"⎕CT←1", "DOMAIN ERROR", "⎕CT", "1E¯13"},
      {"⎕CT←¯1E¯10", "DOMAIN ERROR", "⎕CT", "1E¯13"},
      {"⎕CT←1.5", "DOMAIN ERROR", "⎕CT", "1E¯13"},
      {"⎕CT←0 0", "LENGTH ERROR", "⎕CT", "1E¯13"},
      {"⎕CT←'a'", "DOMAIN ERROR", "⎕CT", "1E¯13"},
      {"⎕CT←0.5", "", "⎕CT", "0.5"},
      {"⎕FC←'.,*0_'", "", "⎕FC", ".,*0_"},
      {"⎕FC←'.,*0_¯x'", "LENGTH ERROR", "⎕FC", ".,*0_¯"},
      {"⎕FC←'x'", "DOMAIN ERROR", "⎕FC", ".,*0_¯"},
      {"⎕FC←1 2", "DOMAIN ERROR", "⎕FC", ".,*0_¯"},
      {"⎕PR←'#'", "", "⎕PR", "#"},
      {"⎕PR←'ab'", "LENGTH ERROR", "⎕PR", ""},
      {"⎕PR←1", "DOMAIN ERROR", "⎕PR", ""},
      {"⎕PR←''", "", "⎕PR", ""},
      {"⎕HT←8 16 24", "", "⎕HT", "8 16 24"},
      {"⎕HT←24 8 8 0 200", "", "⎕HT", "8 24"},
      {"⎕HT←'a'", "DOMAIN ERROR", "⎕HT", ""},
      {"⎕HT←(1 2)(3)", "DOMAIN ERROR", "⎕HT", ""},
      {"⎕HT←2.5", "DOMAIN ERROR", "⎕HT", ""},
      {"⎕LX←'GO'", "", "⎕LX", "GO"},
      {"⎕LX←1 2 3", "", "⎕LX", "1 2 3"},
      {"⎕LX←'AB' 'C'", "DOMAIN ERROR", "⎕LX", ""},
  };
  // Each case gets a new workspace so that a value accepted by an earlier case is never the old
  // value a later refusal must keep; ⎕PR and the tab stops are emptied first so their cases start
  // from nothing.
  for (const Case& c : cases) {
    TestWorkspace fresh;
    ws = fresh.ws();
    task.wsBase = ws;
    lowglobals(ws).pr_char = -1;
    std::memset(sup_tabs(ws), 0, kTabStopBytes);
    run("⎕PR←''");
    EXPECT_EQ(first_line(c.assign), c.message) << c.assign;
    EXPECT_EQ(run(c.read), c.value) << c.assign;
    EXPECT_EQ(check_integrity(ws), 0) << c.assign;
  }
}

TEST_F(SysVars, OneElementArraysOfAnyRank) {
  // Every axis 1: a scalar, a vector or a matrix of one element.
  struct Case {
    test::ArrayImage value;
    int error;
  } cases[] = {
      {test::int_array({1}, {0}), 0},
      {test::int_array({1, 1}, {0}), 0},
      {test::float_array({1, 1, 1}, {1.0}), 0},
      {test::bool_array({1}, {1}), 0},
      {test::int_array({1, 2}, {0, 0}), E_LENGTH},
      {test::int_array({0}, {}), E_LENGTH},
      {test::char_array({1}, "a"), E_DOMAIN},
  };
  // The value is placed straight into the workspace and handed to assign_system_variable without
  // parsing; code stays 0 when nothing is thrown, and all cases share one workspace, so each
  // accepted value replaces the one before.
  for (const Case& c : cases) {
    const std::uint32_t a = test::place(ws, c.value);
    int code = 0;
    try {
      assign_system_variable(sysvar::IO, test::slot_of(ws, a), ws);
    } catch (const AplError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.error);
  }
  EXPECT_EQ(quad_io(ws), 1);  // the last accepted value was the boolean 1
}

TEST_F(SysVars, ClearWorkspaceValues) {
  EXPECT_EQ(run("⎕IO"), "1");
  EXPECT_EQ(run("⎕PP"), "10");
  EXPECT_EQ(run("⎕RL"), "16807");
  EXPECT_EQ(run("⎕CT"), "1E¯13");
  EXPECT_EQ(run("⎕FC"), ".,*0_¯");
  EXPECT_EQ(run("⎕LX"), "");
  EXPECT_EQ(run("⎕CS"), "0");
  // An empty ⎕LX reads as an empty character vector.
  run("X←⎕LX");
  const std::uint32_t x = value_of("X");
  EXPECT_EQ(rd8(ws, x + obj::Type), ET_CHAR);
  EXPECT_EQ(rd16(ws, x + obj::Rank4), 4);
  EXPECT_EQ(rd32(ws, x + obj::Shape), 0u);
  // The tolerance is far below the value, so only a ⎕CT stored as about 1E¯13 passes.
  EXPECT_NEAR(get_qct(ws), 1e-13, 1e-27);
}

// Assignment to a system variable prints nothing, yet its value still flows on: X←⎕PP←5 leaves X
// at 5.
TEST_F(SysVars, AssignedValueStaysTheStatementsValueWithoutDisplay) {
  EXPECT_EQ(run("⎕IO←0"), "");
  EXPECT_EQ(run("X←⎕PP←5"), "");
  EXPECT_EQ(run("X"), "5");
  EXPECT_EQ(run("Y←7"), "");
  EXPECT_EQ(run("⎕PP←Y"), "");
  EXPECT_EQ(run("⎕PP"), "7");
  EXPECT_EQ(first_line("⎕PP←UNSET"), "VALUE ERROR");
}

TEST_F(SysVars, ExtendedQuadCT) {
  run("⎕CT←0.5");
  // ⎕CT is kept as an 80-bit extended number in the header: 0.5 has exponent 0x3FFE, one below the
  // bias 0x3FFF, and only the explicit leading mantissa bit set.
  const Extended80 half = load_x80(ws + hdr::QuadCT);
  EXPECT_EQ(half, (Extended80{0x3FFE, 0x80000000u, 0}));
  run("⎕CT←0");
  EXPECT_TRUE(load_x80(ws + hdr::QuadCT).is_zero());
  run("⎕CT←1E¯10");
  EXPECT_NEAR(get_qct(ws), 1e-10, 1e-24);
  // An exponent below the bias means a stored magnitude below 1.
  EXPECT_LT(load_x80(ws + hdr::QuadCT).exponent(), 0x3FFF);
}

TEST_F(SysVars, SessionSettingsFollowPWAndPR) {
  run("⎕PW←100");
  EXPECT_EQ(lowglobals(ws).pw_default, 100);
  run("⎕PR←'*'");
  // The internal code of '*' is stored both in the session setting and in the value word of ⎕PR;
  // an empty ⎕PR is −1 in both.
  EXPECT_EQ(lowglobals(ws).pr_char, 0x50);
  EXPECT_EQ(rdi32(ws, sysvar_value_word(sysvar::PR)), 0x50);
  run("⎕PR←''");
  EXPECT_EQ(lowglobals(ws).pr_char, -1);
  EXPECT_EQ(rdi32(ws, sysvar_value_word(sysvar::PR)), -1);
  // A refused width leaves the session's setting too.
  run("⎕PW←20");
  EXPECT_EQ(lowglobals(ws).pw_default, 100);
}

TEST_F(SysVars, TabStopLayout) {
  run("⎕HT←1 32 33 160 161");
  const std::uint8_t* b = sup_tabs(ws);
  EXPECT_EQ(b[0], 1);
  // The map holds one bit per column: column c is bit (c−1) mod 32 of word (c−1)÷32, so columns 1
  // and 32 share word 0, 33 is bit 0 of word 1, 160 is bit 31 of word 4, and 161 falls outside and
  // is dropped.
  std::uint32_t w[5];
  std::memcpy(w, b + kTabMap, sizeof w);
  EXPECT_EQ(w[0], 0x80000001u);  // columns 1 and 32
  EXPECT_EQ(w[1], 0x00000001u);  // column 33
  EXPECT_EQ(w[2], 0u);
  EXPECT_EQ(w[4], 0x80000000u);  // column 160
  EXPECT_EQ(run("⎕HT"), "1 32 33 160");
  run("⎕HT←⍬");
  // The first byte reads 1 while stops are set and 0 once they are cleared.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(run("⎕HT"), "");
  // A boolean value sets column 1 only.
  run("⎕HT←1 0 1");
  EXPECT_EQ(run("⎕HT"), "1");
}

TEST_F(SysVars, LXAndFCOwnTheirValues) {
  run("⎕LX←'ONE'");
  const std::uint32_t first = rd32(ws, sysvar_value_word(sysvar::LX));
  ASSERT_NE(first, 0u);
  // The word just before a value object names the symbol entry that owns it.
  EXPECT_EQ(rd32(ws, first - 4), sysvar_entry(sysvar::LX));
  EXPECT_EQ(rd8(ws, first) & 0x0F, OK_SYMBOL);
  run("⎕LX←'TWO'");
  // Replacing ⎕LX marks its old object released, while the entry keeps its system-variable type.
  EXPECT_TRUE(rd8(ws, first) & kReleased);  // the old value went
  EXPECT_EQ(rd8(ws, sysvar_entry(sysvar::LX) + sym::Type), SYM_SYSVAR);
  run("V←'ABC'");
  run("⎕FC←V");
  const std::uint32_t fc = rd32(ws, sysvar_value_word(sysvar::FC));
  EXPECT_EQ(rd32(ws, fc - 4), sysvar_entry(sysvar::FC));
  EXPECT_EQ(run("V"), "ABC");  // copied, not taken
  EXPECT_EQ(check_integrity(ws), 0);
}

TEST_F(SysVars, IndexedAssignmentTargets) {
  // ⎕FC without a value is given its default first.
  prepare_indexed_special(sysvar_token(sysvar::FC), ws);
  const std::uint32_t fc = rd32(ws, sysvar_value_word(sysvar::FC));
  ASSERT_NE(fc, 0u);
  EXPECT_EQ(std::memcmp(ws + fc + 16, qfc_default, 6), 0);
  EXPECT_EQ(check_integrity(ws), 0);
  // Answers the thrown error code, or 0 when preparation succeeds.
  auto code_of = [&](int index) {
    try {
      prepare_indexed_special(sysvar_token(index), ws);
    } catch (const AplError& e) {
      return e.code;
    }
    return 0;
  };
  // ⎕LX refuses indexing until it has a value, whereas ⎕IO and ⎕HT refuse it even with one.
  EXPECT_EQ(code_of(sysvar::LX), E_INDEX);  // no value yet
  run("⎕LX←'X'");
  EXPECT_EQ(code_of(sysvar::LX), 0);
  EXPECT_EQ(code_of(sysvar::IO), E_INDEX);
  EXPECT_EQ(code_of(sysvar::HT), E_INDEX);
}

TEST_F(SysVars, LocalisationSavesAndRestores) {
  // Tab stops and ⎕CT are saved into header bytes at kFrame; ⎕RL is saved as the seed the call
  // returns.
  constexpr std::uint32_t kFrame = 0x294;  // scratch bytes of the header
  run("⎕HT←1 100 160");
  save_tab_stops(kFrame, ws);
  run("⎕HT←5");
  restore_tab_stops(kFrame, ws);
  EXPECT_EQ(run("⎕HT"), "1 100 160");

  save_quad_ct(kFrame, ws);
  run("⎕CT←0");
  restore_quad_ct(kFrame, ws);
  EXPECT_EQ(run("⎕CT"), "1E¯13");

  const std::uint32_t seed = save_quad_rl(ws);
  run("⎕RL←5");
  restore_quad_rl(seed, ws);
  EXPECT_EQ(run("⎕RL"), "16807");

  // ⎕PW and ⎕PR are written raw here; only sysvar_restored carries them into the session settings.
  wr32(ws, sysvar_value_word(sysvar::PW), 123);
  sysvar_restored(sysvar::PW, ws);
  EXPECT_EQ(lowglobals(ws).pw_default, 123);
  wr32(ws, sysvar_value_word(sysvar::PR), 0x2E);
  sysvar_restored(sysvar::PR, ws);
  EXPECT_EQ(lowglobals(ws).pr_char, 0x2E);
}

// A one-character line reads as a scalar (Rank4 0), while an empty or longer line reads as a
// vector.
TEST_F(SysVars, QuoteQuadReadsALine) {
  struct Case {
    const char* typed;
    std::uint16_t rank4;
  } cases[] = {{"A", 0}, {"AB", 4}, {"", 4}, {"HELLO WORLD", 4}};
  for (const Case& c : cases) {
    task.input = {c.typed};
    EXPECT_EQ(run("X←⍞"), "") << c.typed;
    const std::uint32_t v = value_of("X");
    EXPECT_EQ(rd8(ws, v + obj::Type), ET_CHAR);
    EXPECT_EQ(rd16(ws, v + obj::Rank4), c.rank4) << c.typed;
    EXPECT_EQ(run("X"), c.typed);
    EXPECT_EQ(check_integrity(ws), 0);
  }
}

TEST_F(SysVars, QuoteQuadWithoutALineIsAnInterrupt) {
  // With attention enabled, the control-C entry ends ⍞ with INTERRUPT; the checks below expect the
  // error-type words to read 1 and 1 afterwards and the ⍞ input state bit to be cleared.
  task.attnEnabled = true;
  task.input = {"\x03"};
  EXPECT_EQ(first_line("X←⍞"), "INTERRUPT");
  EXPECT_EQ(rd16(ws, hdr::EtMajor), 1);
  EXPECT_EQ(rd16(ws, hdr::EtMinor), 1);
  EXPECT_FALSE(rd16(ws, hdr::State) & st::QuoteQuadInput);
}

}  // namespace
}  // namespace sysvars_test
}  // namespace zema
