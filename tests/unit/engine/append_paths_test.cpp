// Catenation onto a variable, R←R,X, which appends X's elements after R's
// value where it lies (or moves R once, with room after it) when the
// shortcuts are on. Random sessions of catenations (characters, integers,
// booleans, floats, nested items, empty and one-element values, type
// promotions, aliases, readers of R in the same statement, errors,
// locals that shadow R, loops in defined functions) run with the
// shortcuts off and on must print the same, ⎕WA included, and leave the
// heap whole and the workspace passing the integrity check after every
// line (sessions on simple values, and on nested values joined with items
// of every kind); a sweep near the workspace's limit shows
// that WS FULL leaves R as it was. A fixed sample runs by default, the
// whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcut_sessions.h"
#include "interpreter/sysfns/component_files.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace append_paths_test {
namespace {

class AppendPaths : public test::DefiningSessionOn<::testing::Test, 1024 * 1024> {
 protected:
  void TearDown() override {
    shortcuts_on() = true;
    DefiningSessionOn::TearDown();
  }
  // The object that holds a variable's value.
  std::uint32_t value_of(const std::string& name) { return rd32(ws(), entry_of(name) + sym::Value); }
  // Runs the lines of sessions drawn by `draw` with the shortcuts off and on
  // and compares what they print; the workspace passes the integrity check
  // after every line.
  template <typename Draw>
  void compare_sessions(const char* rounds_env, std::uint32_t salt, Draw draw) {
    const int rounds = test::campaign_rounds(rounds_env, 30, 3000);
    for (int round = 0; round < rounds; ++round) {
      std::mt19937 gen(static_cast<std::uint32_t>(round) * 2654435761u + salt);
      const std::vector<std::string> lines = draw(gen);
      std::vector<std::string> printed[2];
      for (const bool on : {false, true}) {
        shortcuts_on() = on;
        clear_workspace(ws());
        const std::string what = "round " + std::to_string(round) + (on ? " on" : " off");
        for (const std::string& l : lines) {
          printed[on].push_back(type({l}));
          ASSERT_TRUE(heap_consistent(ws())) << what << " after " << l;
          ASSERT_EQ(check_integrity(ws()), IF_OK) << what << " after " << l;
        }
      }
      shortcuts_on() = true;
      // An append in place needs less room than a new value: the lines agree
      // up to the general path's first WS FULL, and the shortcut meets none
      // before it (the sweep below takes WS FULL itself).
      test::expect_same_until_ws_full(round, lines, printed);
      if (HasFailure()) return;
    }
  }
};

// The appends that write where the value lies: six appends move the value
// at most twice (to the heap top, with room after it that the next appends
// fill), the last not at all. Before, every catenation made a new object.
TEST_F(AppendPaths, AppendsWhereTheValueLies) {
  struct Case {
    std::string setup;
    std::string line;    // run six times
    std::string result;  // R afterwards
    const char* rank = "1";  // R's rank
  };
  const std::string bits = "1 1 0 1 0 1 1 1 1 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0 1";
  const Case cases[] = {
      {"R←'ab'", "R←R,'cd'", "'ab',12⍴'cd'"},
      {"R←1 2 3 ⋄ S←'after'", "R←R,4 5", "1 2 3,12⍴4 5"},
      {"R←1.5 ⋄ R←,R ⋄ S←'after'", "R←R,2", "1.5,6⍴2"},
      {"R←1 0 1 ⋄ S←'after'", "R←R," + bits, "1 0 1,∊6⍴⊂" + bits},
      {"R←10 20 ⋄ S←'after'", "R←R,1 0", "10 20,12⍴1 0"},
      {"R←10 20 ⋄ S←'after'", "R←R,1 0 ⋄ T←⍳5", "10 20,12⍴1 0"},
      {"R←2 3⍴⍳6 ⋄ S←'after'", "R←R⍪7 8 9", "(2 3⍴⍳6)⍪6 3⍴7 8 9", "2"},
      {"R←1 2⍴'ab' ⋄ S←'after'", "R←R⍪2 2⍴'cdef'", "(1 2⍴'ab')⍪12 2⍴'cdef'", "2"},
      {"R←2 2 33⍴1 0 ⋄ S←'after'", "R←R⍪2 33⍴0 1 1", "(2 2 33⍴1 0)⍪6 2 33⍴0 1 1", "3"},
      // Items joined to a nested vector: enclosed, a nested vector's
      // items, a simple vector's elements, a scalar.
      {"R←10⍴'ab' 'cd' ⋄ S←'after'", "R←R,⊂'efg'", "(10⍴'ab' 'cd'),6⍴⊂'efg'"},
      {"R←40⍴(1 2)(3 4) ⋄ S←'after'", "R←R,'x' (2 2⍴1.5)", "(40⍴(1 2)(3 4)),12⍴'x' (2 2⍴1.5)"},
      {"R←20⍴'ab' (⍳3) ⋄ S←'after'", "R←R,1 0 1", "(20⍴'ab' (⍳3)),18⍴1 0 1"},
      {"R←20⍴⊂'ab' ⋄ S←'after'", "R←R⍪2.5", "(20⍴⊂'ab'),6⍴2.5"},
  };
  for (const Case& c : cases) {
    clear_workspace(ws());
    type({c.setup});
    int moves = 0;
    bool last_moved = false;
    for (int k = 0; k < 6; ++k) {
      const std::uint32_t before = value_of("R");
      ASSERT_EQ(type({c.line}), "") << c.line;
      last_moved = value_of("R") != before;
      moves += last_moved;
    }
    EXPECT_LE(moves, 2) << c.setup << " / " << c.line;
    EXPECT_FALSE(last_moved) << c.setup << " / " << c.line;
    EXPECT_EQ(type({"R≡" + c.result, "⍴⍴R"}), "1\n" + std::string(c.rank) + "\n") << c.setup;
    EXPECT_TRUE(heap_consistent(ws())) << c.setup;
  }
}

// Appends onto a nested vector leave spare slots after its offset table
// (so that the next appends need not move its items), counted as garbage:
// ⎕WA and ⎕AT answer as after the general path. No copy carries them (a
// name's, an item's, an argument's, a stored image's, the results of a
// function that appends to a local collected by an operator), and a
// compaction closes them; the values are those the general path makes,
// byte for byte.
TEST_F(AppendPaths, SpareSlotsAreGarbageThatNoCopyCarries) {
  std::string shown[2];
  std::vector<std::uint8_t> image[2], closed[2];
  for (const bool on : {false, true}) {
    shortcuts_on() = on;
    clear_workspace(ws());
    type({"∇R←BUILD N;I", "R←,⊂'x'", ":For I :In ⍳N", "R←R,⊂I⍴'ab'", ":EndFor", "∇", "∇MAKE N;I", "R←,⊂'x'",
          ":For I :In ⍳N", "R←R,⊂I⍴'ab'", ":EndFor", "∇", "∇Z←SAME V", "Z←V", "∇", "∇Z←A JOIN B",
          "Z←BUILD A+↑⍴,B", "∇"});
    type({"MAKE 40"});
    EXPECT_EQ(spare_slot_bytes(value_of("R"), ws()) != 0, on);
    // Each copy made of a value that has them, in the line that makes it
    // (the tidying before a line may compact), and results of functions
    // that append to a local, taken whole and collected by operators.
    for (const std::string copy : {"S←R", "T←⊂R", "U←R (⍳2)", "V←SAME R", "W←R ⋄ W←W,⊂R", "Q←BUILD 40",
                                   "X←BUILD¨10 20", "Y←(JOIN/10 20 5),10 20∘.JOIN 1"})
      shown[on] += type({"MAKE 40 ⋄ " + copy + " ⋄ ⎕WA ⋄ 4 ⎕AT 'R'", "⎕WA", "R≡BUILD 40"});
    shown[on] += type({"4 ⎕AT 'S'", "4 ⎕AT 'T'", "4 ⎕AT 'U'", "4 ⎕AT 'V'", "4 ⎕AT 'W'", "4 ⎕AT 'Q'", "4 ⎕AT 'X'",
                       "4 ⎕AT 'Y'"});
    // A stored image: the slots closed first.
    type({"MAKE 30"});
    std::vector<std::uint8_t> apart;
    const std::span<const std::uint8_t> stored = array_image_of(value_of("R"), ws(), apart);
    image[on].assign(stored.begin() + 4, stored.end());
    // A compaction closes them.
    type({"MAKE 50"});
    EXPECT_EQ(spare_slot_bytes(value_of("R"), ws()) != 0, on);
    force_gcol(ws());
    EXPECT_EQ(spare_slot_bytes(value_of("R"), ws()), 0u);
    const std::uint32_t r = value_of("R");
    closed[on].assign(ws() + r + 4, ws() + r + rd32(ws(), r + obj::Size));
    shown[on] += type({"⎕WA", "R≡BUILD 50"});
    ASSERT_TRUE(heap_consistent(ws()));
    ASSERT_EQ(check_integrity(ws()), IF_OK);
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(image[0], image[1]);
  EXPECT_EQ(closed[0], closed[1]);
}

// Slots an append left before an object pool was made stay with the
// value; handed to a name once the pool holds an object (localised and
// restored, or erased), the value has its references counted, and its
// release gives them up as any value's does.
class AppendPathsWithObjects : public test::WsSessionTest {
 protected:
  AppendPathsWithObjects() : WsSessionTest("appendobjects") {}
};

TEST_F(AppendPathsWithObjects, SlotsMadeBeforeAnObjectPoolGoWithTheValue) {
  for (const std::string release : {"R←0", "Z←⎕EX 'R'", "R←R,⊂R"}) {
    test::WsSession s(task_, 1024 * 1024);
    s.type({"R←⊂'abc'", "R←R,⊂'defg'", "R←R,⊂'hij'"});
    ASSERT_NE(spare_slot_bytes(rd32(s.ws(), test::symbol_entry("R", s.ws()) + sym::Value), s.ws()), 0u);
    EXPECT_EQ(s.type({"∇K {", "}", "O←⎕NEW 'K'", "∇G;R", "∇", "G", "S←R", release, "S≡'abc' 'defg' 'hij'"}), "[1]   1\n")
        << release;
    EXPECT_TRUE(heap_consistent(s.ws())) << release;
    EXPECT_EQ(check_integrity(s.ws()), IF_OK) << release;
  }
}

// Code that reads a value's items keeps their places while it allocates,
// and finds them again after a compaction has slid the value: reading a
// value that has spare slots (as an argument, an operator's argument, a
// function's result, the target of an indexed or selective assignment)
// closes them first, so that no compaction moves its items while it is
// read. A large R (which the tidying before a line leaves where it is,
// slots and all) is built by appends, and each statement then runs with
// gaps from less than an item to more than R left free, so that an
// allocation inside it compacts: its result is right or it is WS FULL.
class AppendPathsHeld : public test::DefiningSessionOn<::testing::Test, 4 * 1024 * 1024> {};

TEST_F(AppendPathsHeld, ACompactionMovesNoItemsOfAValueBeingRead) {
  struct Case {
    const char* statement;
    const char* check;  // true after it
  };
  const Case cases[] = {
      {"Q←2⊃R", "Q≡2500⍴1.5"},
      {"Q←+/¨R", "Q≡2500×¯0.5+⍳30"},
      {"Q←SUM¨R", "Q≡2500×¯0.5+⍳30"},
      {"Q←SUM¨BUILD 30", "Q≡2500×¯0.5+⍳30"},
      {"Q←2⊃BUILD 30", "Q≡2500⍴1.5"},
      {"Q←⌽R", "Q≡⌽BUILD 30"},
      {"Q←R[3 1]", "Q≡(2500⍴2.5)(2500⍴0.5)"},
      {"Q←0 ⋄ :For X :In R ⋄ Q←Q+X[1] ⋄ :EndFor", "Q≡+/¯0.5+⍳30"},
      {"Q←⍎'2⊃R'", "Q≡2500⍴1.5"},
      {"Q←↑R", "Q≡↑BUILD 30"},
      {"Q←⊃,/R", "Q≡∊BUILD 30"},
      {"Q←R⍳⊂2500⍴2.5", "Q≡3"},
      {"Q←R≡BUILD 30", "Q≡1"},
      {"Q←(⊂R),⊂R", "(2=⍴Q)∧(R≡↑Q)∧R≡2⊃Q"},
      {"Q←R R", "(R≡BUILD 30)∧∧/(⊂R)≡¨Q"},
      {"Q←2↓1⌽(30⍴1 0 1)/R", "Q≡2↓1⌽(30⍴1 0 1)/BUILD 30"},
      {"Q←R[⍒↑¨R]", "Q≡⌽BUILD 30"},
      {"S←R ⋄ S[1]←⊂0 ⋄ Q←1↓S", "Q≡1↓BUILD 30"},
      // Statements that change R where its items lie.
      {"R[2]←⊂'abc' ⋄ Q←R", "Q≡(1↑BUILD 30),(⊂'abc'),2↓BUILD 30"},
      {"((2 1)⊃R)←9 ⋄ Q←R", "Q≡(1↑BUILD 30),(⊂9,2499⍴1.5),2↓BUILD 30"},
      {"(2⊃R)←'x' ⋄ Q←R", "Q≡(1↑BUILD 30),(⊂'x'),2↓BUILD 30"},
      {"(∊R)←⍳75000 ⋄ Q←3⊃R", "Q≡5000+⍳2500"},
      {"R[1 2]←R[2 1]", "((2↑R)≡(2500⍴1.5)(2500⍴0.5))∧(2↓R)≡2↓BUILD 30"},
      {"R←R,⊂R", "(31=⍴R)∧((30↑R)≡BUILD 30)∧(31⊃R)≡BUILD 30"},
  };
  const int limit = test::campaign_rounds("ZEMA_APPEND_HELD_GAPS", 100, 1000);
  for (const Case& c : cases) {
    int full = 0, done = 0;
    for (int k = 0; k < limit; ++k) {
      const std::uint32_t gap = 1000 + 2400000 * static_cast<std::uint32_t>(k) / static_cast<std::uint32_t>(limit);
      clear_workspace(ws());
      type({"∇R←BUILD N;I", "R←,⊂2500⍴0.5", ":For I :In 1↓⍳N", "R←R,⊂0.5+2500⍴I-1", ":EndFor", "∇", "∇MAKE N;I",
            "R←,⊂2500⍴0.5", ":For I :In 1↓⍳N", "R←R,⊂0.5+2500⍴I-1", ":EndFor", "∇", "∇Z←SUM X", "Z←+/X", "∇",
            "FILL←0", "MAKE 30"});
      ASSERT_NE(spare_slot_bytes(rd32(ws(), entry_of("R") + sym::Value), ws()), 0u);
      if (!leave_gap(gap)) break;
      const std::string out = type({c.statement});
      ASSERT_TRUE(heap_consistent(ws())) << c.statement << " with " << gap;
      ASSERT_EQ(check_integrity(ws()), IF_OK) << c.statement << " with " << gap;
      drop_gap();
      if (out.find("WS FULL") != std::string::npos) {
        ++full;
        continue;
      }
      ++done;
      EXPECT_EQ(out, "") << c.statement << " with " << gap;
      EXPECT_EQ(type({c.check}), "1\n") << c.statement << " with " << gap;
    }
    EXPECT_GT(done, 0) << c.statement << ", " << full << " times WS FULL";
  }
}

// ---- the random sessions ----------------------------------------------------------

const char* pick(std::mt19937& gen, const std::vector<const char*>& v) { return v[gen() % v.size()]; }

// Values R starts from and values catenated onto it.
const std::vector<const char*> kStarts = {
    "''", "⍬", "'ab'", ",'a'", "1 0 1", ",1", "0⍴1", "⍳3", ",7", "1.5 2.5", ",2.5", "0⍴2.5", "5", "'x'",
    "'ab' 'cd'", "1 0⍴0", "2147483647 ¯2147483648", "⍳40", "40⍴0 1 1", "'abcdefghij'", "2 3⍴⍳6",
    "0 3⍴0", "2 3⍴'abcdef'", "2 2 2⍴1.5", "0 2⍴''", "3 33⍴1 0", "1 3⍴2.5"};
const std::vector<const char*> kValues = {
    "'q'", "'xyz'", "''", "5", "1 2 3", "⍬", "1", "0", "0 1 1", "2.5", "1.5 ¯2", "⊂'ab'", "(1 2)(3 4)",
    "2147483647", "1E300", ",7", "0⍴⊂'a'", "S", "' '", "2 2⍴1", "⍳0", "33⍴1 0", "0⍴2.5", "'0123456789'",
    "1E308×10", "¯2147483648", "3⍴7", "1 3⍴1 2 3", "2 3⍴0 1", "'abc'", "3⍴1.5", "2 2⍴'ab'", "0 3⍴0",
    "33⍴0 1", "2 33⍴1", "2 2⍴2.5"};

// A statement that catenates onto R (or reads it, aliases it, or fails).
std::string statement(std::mt19937& gen) {
  const std::string x = pick(gen, kValues);
  switch (gen() % 18) {
    case 0: return "R←X,R";
    case 1: return "S←R";
    case 2: return "R←R,S";
    case 3: return "R←R,R";
    case 4: return "R←R,1÷0";
    case 5: return "T←(R←R," + x + "),R";
    case 6: return "T←R,(R←R," + x + ")";
    case 7: return "T←⍴R←R," + x;
    case 8: return "S←R←R," + x;
    case 9: return "R←R,⊂" + x;
    case 10: return "R←R," + x + " ⋄ R←R," + x;
    case 11: return "R←R," + x + ")";
    case 12: return "(R←R," + x;
    case 13: return "R←1↓R";
    case 14: return "R←R⍪" + x;
    // R's name after a label, a comment after X, X a system variable or
    // in parentheses, a statement after another on the line.
    case 15:
      switch (gen() % 5) {
        case 0: return "A:R←R," + x;
        case 1: return "R←R⍪" + x + " ⍝ note";
        case 2: return std::string("R←R") + pick(gen, {",", "⍪"}) + pick(gen, {"⎕IO", "⎕CT", "⎕PP"});
        case 3: return "R←R,(" + x + ")";
        default: return "S←S ⋄ R←R⍪" + x;
      }
    default: return "R←R," + x;
  }
}

// What a kind of session draws from: R's and S's starting values, X's
// values, the statements that catenate onto R, and what the shown lines
// add to R and S.
struct SessionKind {
  const std::vector<const char*>& starts;
  const std::vector<const char*>& values;
  std::string (*statement)(std::mt19937&);
  const char* shown;  // shown between the sessions' lines
  const char* last;   // shown at the end
};

// A session: starting values, two functions that loop over catenations
// (one on the global R, one on a local R that shadows it), and lines that
// run them, catenate directly and show R, S and the room left.
std::vector<std::string> session_of(const SessionKind& kind, std::mt19937& gen) {
  std::vector<std::string> lines = {std::string("R←") + pick(gen, kind.starts),
                                    std::string("S←") + pick(gen, kind.starts),
                                    "X←" + std::string(pick(gen, kind.values))};
  for (const char* name : {"LOOP N;I", "LOC N;I;R"}) {
    lines.push_back(std::string("∇Z←") + name);
    if (name[1] == 'O' && name[2] == 'C') lines.push_back(std::string("R←") + pick(gen, kind.starts));
    lines.push_back(":For I :In ⍳N");
    for (int k = 1 + static_cast<int>(gen() % 3); k > 0; --k) lines.push_back(kind.statement(gen));
    lines.push_back(":EndFor");
    lines.push_back("Z←R");
    lines.push_back("∇");
  }
  for (int k = 4 + static_cast<int>(gen() % 12); k > 0; --k) {
    switch (gen() % 8) {
      case 0: lines.push_back("Z←LOOP " + std::to_string(gen() % 40)); break;
      // R read by this level before LOOP, a level above, appends to it.
      case 7: lines.push_back("T←(LOOP " + std::to_string(gen() % 5) + ") R ⋄ T"); break;
      case 1: lines.push_back("LOC " + std::to_string(gen() % 20)); break;
      case 2: lines.push_back(")SIC"); break;
      case 3: lines.push_back(kind.shown); break;
      default: lines.push_back(kind.statement(gen)); break;
    }
    lines.push_back("⎕WA");
  }
  lines.push_back(kind.last);
  return lines;
}

std::vector<std::string> session(std::mt19937& gen) {
  return session_of({kStarts, kValues, statement, "(⍴R) R S T", "R S ⎕WA"}, gen);
}

// ---- sessions on nested values ------------------------------------------------------

// Nested values R starts from: items of every kind, deep items, items
// that are all simple scalars, empty ones, a scalar, a matrix, and
// values whose items do not lie in order (reversed, reshaped from fewer).
const std::vector<const char*> kNestedStarts = {
    "'ab' 'cd'", "'ab' (⍳3)", "(1 2)(3 4)", "3⍴⊂'xy'", "0⍴⊂'a'", "0⍴⊂1 2", "⊂'ab'", ",⊂'ab'",
    "2 2⍴'ab' 'cd' 'e' (⍳2)", "'a' 'b' 1", "1 'ab' 2.5", "⌽'ab' (⍳3) 'c'", "5⍴'ab' 'cd'",
    "(⊂1 2)(⊂'x')", "(0⍴⊂'')'q'", "'' ⍬", "(1 2⍴'ab') (2 1⍴1.5)", "1↓'x' 'yz' (3⍴1 0)"};
// Values joined to them: enclosed arrays of each type and depth, nested
// vectors, simple scalars and vectors whose elements become items, empty
// ones, higher ranks (RANK or LENGTH ERROR, or rows), and names.
const std::vector<const char*> kNestedValues = {
    "⊂'ab'", "⊂⍳3", "⊂1 0 1", "⊂2.5 ¯1", "⊂''", "⊂⍬", "⊂⊂'x'", "⊂(1 2)(3 4)", "⊂2 2⍴'abcd'", "'ab' 'cd'",
    "(1 2)(3 4) 5", "'x' (2 2⍴1.5)", "1 0 1", "5", "'q'", "'xyz'", "2.5", "2147483647 ¯2147483648", "⍬", "''",
    "0⍴⊂'a'", "2 2⍴1", "2 2⍴'ab' 'cd' 'e' 'f'", "⊂0⍴⊂'a'", "S", "X", "⊂R", "R", "33⍴1 0", "1E300 ¯1E300",
    "'a' 1", "⊂'a'", "⊂5", "(⊂'ab'),⊂⍳2", "1E308×10", "⊂(⊂⊂1 2) 'x'"};

// A statement that catenates onto R, reads it, aliases it or fails.
std::string nested_statement(std::mt19937& gen) {
  const std::string x = pick(gen, kNestedValues);
  switch (gen() % 18) {
    case 0: return "R←X,R";
    case 1: return "S←R";
    case 2: return "R←R,S";
    case 3: return "R←R⍪" + x;
    case 4: return "T←(R←R," + x + "),R";
    case 5: return "T←⍴R←R," + x;
    case 6: return "S←R←R," + x;
    case 7: return "R←R," + x + " ⋄ R←R,⊂" + x;
    case 8: return "R←1↓R";
    case 9: return "R←R,[1]" + x;
    case 10: return "R←R,⊂R";
    // Copies of R made in the line that appends to it (a line's tidying
    // may compact first), and R changed in other ways.
    case 11: return "R←R," + x + " ⋄ S←R";
    case 12: return "R←R," + x + " ⋄ T←(⊂R) R";
    case 13: return "R←R,⊂" + x + " ⋄ R[1]←⊂'zz'";
    case 14: return "R←R," + x + " ⋄ T←2⊃R";
    default: return "R←R," + x;
  }
}

// A session on nested values, shaped as `session` makes them, whose shown
// lines add R's depth.
std::vector<std::string> nested_session(std::mt19937& gen) {
  return session_of({kNestedStarts, kNestedValues, nested_statement, "(⍴R) (≡R) R S", "R S (≡R) ⎕WA"}, gen);
}

TEST_F(AppendPaths, RandomSessionsPrintTheSameWithTheShortcutsOffAndOn) {
  compare_sessions("ZEMA_APPEND_ROUNDS", 7, session);
}

TEST_F(AppendPaths, RandomNestedSessionsPrintTheSameWithTheShortcutsOffAndOn) {
  compare_sessions("ZEMA_APPEND_NESTED_ROUNDS", 11, nested_session);
}

// Near the workspace's limit every gap is tried (past the 1000 bytes that
// simple elements made scalar items of a nested vector keep below the
// stack): the catenation gives its value or WS FULL, and after WS FULL R is
// as it was; the heap stays whole and the workspace passes the integrity
// check.
TEST_F(AppendPaths, WsFullLeavesTheVariableAsItWas) {
  struct Case {
    const char* setup;  // run before FILL
    const char* line;
    const char* before;
    const char* after;
    // What a line of several appends may leave after WS FULL.
    std::vector<std::string> partial = {};
  };
  const Case cases[] = {
      {"R←'abcdefgh' ⋄ S←'pad'", "R←R,'0123456789'", "abcdefgh\n", "abcdefgh0123456789\n"},
      {"R←⍳30 ⋄ S←'pad'", "R←R,1 0 1", "", ""},
      {"R←1.5 2.5 ⋄ S←'pad'", "R←R,⍳12", "1.5 2.5\n", "1.5 2.5 1 2 3 4 5 6 7 8 9 10 11 12\n"},
      {"R←'ab' ⋄ S←'pad'", "R←R,'cd' ⋄ R←R,'ef' ⋄ R←R,'gh'", "ab\n", "abcdefgh\n", {"ab\n", "abcd\n", "abcdef\n"}},
      {"R←'abc' 'de' ⋄ S←'pad'", "R←R,⊂'fgh'", " abc de \n", " abc de fgh \n"},
      {"R←(1 2)(3 4) ⋄ S←'pad'", "R←R,5 6.5", " 1 2  3 4 \n", " 1 2  3 4  5 6.5 \n"},
      {"R←'ab' 'c' ⋄ S←'pad'", "R←R,⊂'ef' ⋄ R←R,⊂'gh'", " ab c \n", " ab c ef gh \n", {" ab c \n", " ab c ef \n"}},
  };
  const int limit = test::campaign_rounds("ZEMA_APPEND_GAPS", 1300, 2000);
  for (const bool on : {false, true}) {
    shortcuts_on() = on;
    for (const Case& c : cases) {
      int full = 0, done = 0;
      for (std::uint32_t gap = 100; gap < 100 + static_cast<std::uint32_t>(limit); gap += 2) {
        const std::string where = std::string(c.line) + " with " + std::to_string(gap) + " bytes free" +
                                  (on ? " (shortcuts on)" : " (off)");
        clear_workspace(ws());
        type({c.setup, "FILL←0"});
        const std::string old_r = type({"R"});
        if (*c.before) {
          ASSERT_EQ(old_r, c.before);
        }
        force_gcol(ws());
        ASSERT_TRUE(leave_gap(gap)) << where;
        const std::string out = type({c.line});
        ASSERT_TRUE(heap_consistent(ws())) << where;
        ASSERT_EQ(check_integrity(ws()), IF_OK) << where;
        drop_gap();  // so that R can be shown
        const std::string r = type({"R"});
        if (out.find("WS FULL") != std::string::npos) {
          ++full;
          // A line of several statements keeps the appends made before it.
          if (c.partial.empty()) {
            EXPECT_EQ(r, old_r) << where;
          } else {
            EXPECT_NE(std::find(c.partial.begin(), c.partial.end(), r), c.partial.end()) << where << ": " << r;
          }
        } else {
          ++done;
          EXPECT_EQ(out, "") << where;
          if (*c.after) {
            EXPECT_EQ(r, c.after) << where;
          }
        }
        ASSERT_TRUE(heap_consistent(ws())) << where;
      }
      EXPECT_GT(full, 0) << c.line;
      EXPECT_GT(done, 0) << c.line;
    }
  }
  shortcuts_on() = true;
}

}  // namespace
}  // namespace append_paths_test
}  // namespace zema
