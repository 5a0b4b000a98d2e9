// Bracket indexing by single numbers and elided axes, scalar expressions
// inside brackets and parentheses, and ⍕ of numeric scalars, with the
// shortcuts off and on. Random statements over arrays of every simple kind
// and rank (empty axes, one element, nested and character arrays) with
// index values at their edges (out of range, 0 and 1 under both ⎕IO, floats
// near and far from integers, the largest integers, characters, enclosures,
// one-element vectors), formatted under random ⎕PP, run as a defined
// function's line and in immediate execution: what each prints, the
// variables afterwards and the heap's consistency must agree. Near the
// workspace's limit every gap gives the same value or WS FULL, and an
// attention at any poll of a loop of these statements interrupts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interpreter/session/definition.h"
#include "interpreter/session/life.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/polling_task.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace selection_paths_test {
namespace {

// The arrays indexed and the scalars indices are made of.
const char* const kSetup =
    "⎕PW←254 ⋄ M←100 4⍴⍳400 ⋄ B3←2 3 4⍴⍳24 ⋄ W←2 1 3 2⍴⍳12 ⋄ BM←3 5⍴1 0 1 1 ⋄ CM←3 4⍴'abcdefghijkl' ⋄ "
    "FM←2 3⍴1.5 2.5 ¯1E308 1E308 0 3 ⋄ NM←2 2⍴(1 2) 'ab' 3 (4 5) ⋄ E0←0 4⍴0 ⋄ E1←3 0⍴0 ⋄ V1←,5 ⋄ "
    "V←⍳10 ⋄ BV←10⍴1 0 0 ⋄ CV←'abcdef' ⋄ S0←7 ⋄ I←37 ⋄ K←2147483647 ⋄ L←¯2147483647 ⋄ Q←L-1 ⋄ "
    "F←2.0 ⋄ G←2.5 ⋄ H←1E308 ⋄ Z←0 ⋄ O←1=1 ⋄ C←'x' ⋄ X←⊂1 2 ⋄ Y←,2 ⋄ NF←2.0000000000001 ⋄ T←⍳4 ⋄ S←''";
const std::vector<std::string> kNames = {"M",  "B3", "W", "BM", "CM", "FM", "NM", "E0", "E1", "V1", "V",
                                         "BV", "CV", "S0", "I", "K",  "L",  "Q",  "F",  "G",  "H",  "Z",
                                         "O",  "C",  "X",  "Y", "NF", "T",  "S",  "R",  "U",  "NEW"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  // A line: now and then ⎕IO or ⎕PP set first, then one or two statements.
  std::string line() {
    std::string s;
    if (pick(6) == 0) s += "⎕IO←0 ⋄ ";
    if (pick(3) == 0) s += "⎕PP←" + from({"1", "3", "5", "10", "15", "17"}) + " ⋄ ";
    s += statement();
    if (pick(5) == 0) s += " ⋄ " + statement();
    return s;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::string from(std::initializer_list<const char*> choices) { return *(choices.begin() + pick(choices.size())); }

  // A scalar: a name or literal at an edge, or a small expression the
  // scalar lane may take, with residue, maximum and minimum at the edges.
  std::string scalar(int depth) {
    switch (depth <= 0 ? pick(2) : pick(6)) {
      case 0: return from({"0", "1", "2", "3", "4", "¯1", "100", "101", "2.0", "2.5", "1E308", "2147483647",
                           "¯2147483647", "'a'", "0.9999999999999"});
      case 1: return from({"I", "K", "L", "Q", "F", "G", "H", "Z", "O", "C", "X", "Y", "NF", "S0", "V1", "U"});
      case 2: return scalar(depth - 1) + from({"+", "-", "×", "|", "⌈", "⌊", "=", "<", "÷", "*"}) + scalar(depth - 1);
      case 3: return "(" + scalar(depth - 1) + ")";
      case 4: return "1+" + from({"100", "4", "3", "0", "¯7", "K", "L", "Q", "G"}) + "|" + scalar(depth - 1);
      default: return from({"-", "|", "⌈", "⌊", "×"}) + scalar(depth - 1);
    }
  }

  // One index position: elided, a scalar, or now and then a vector.
  std::string position() {
    switch (pick(8)) {
      case 0:
      case 1: return "";
      case 2: return from({"1 2", "⍳0", "2 2⍴1", "⍳2"});
      default: return scalar(2);
    }
  }

  std::string indexed() {
    static const char* const kArrays[] = {"M", "B3", "W", "BM", "CM", "FM", "NM", "E0", "E1", "V1",
                                          "V", "BV", "CV", "S0", "T",  "U",  "(M)", "(2 3⍴⍳6)"};
    const std::string a = kArrays[pick(sizeof kArrays / sizeof *kArrays)];
    // Mostly as many positions as the array has axes, now and then not.
    std::size_t n = 1 + pick(4);
    if (pick(3) != 0) {
      if (a == "M" || a == "BM" || a == "CM" || a == "FM" || a == "NM" || a == "E0" || a == "E1" || a == "(M)" ||
          a == "(2 3⍴⍳6)")
        n = 2;
      else if (a == "B3")
        n = 3;
      else if (a == "W")
        n = 4;
      else
        n = 1;
    }
    std::string s = a + "[";
    for (std::size_t k = 0; k < n; ++k) s += (k ? ";" : "") + position();
    s += "]";
    if (pick(8) == 0) s += "[" + position() + "]";
    return s;
  }

  // An assignment of a new array to a name that opens the statement, or
  // one that looks like it: a name without a value, the function running,
  // a label before the name, a name after another arrow or in parentheses,
  // a statement sure to fail.
  std::string assignment() {
    const std::string value = pick(2) == 0 ? indexed() : "⍕" + indexed();
    switch (pick(8)) {
      case 6: return "(T←" + value;
      case 7: return "T←" + value + ")";
      case 0: return "NEW←" + value;
      case 1: return "FN←" + value;
      case 2: return "A:T←" + value;
      case 3: return "T←S←" + value;
      case 4: return "(T)←" + value;
      default: return "T←" + value + " ⋄ S←⍕T";
    }
  }

  std::string statement() {
    switch (pick(13)) {
      case 12: return assignment();
      case 0:
      case 1:
      case 2: return "T←" + indexed();
      case 3: return "S←⍕" + from({"", "", "-", "⌈"}) + scalar(1);
      case 4: return "S←⍕" + indexed();
      case 5: return "R←" + indexed() + from({"+", ",", "⍪", "="}) + indexed();
      case 6: return "U←" + scalar(3);
      case 7: return indexed();
      case 8: return "⍕" + scalar(2);
      case 9: return from({"M", "V", "T", "CV"}) + "[" + position() + "]←" + scalar(1);
      case 10: return "R←(" + scalar(2) + ")⌷" + from({"V", "CV", "T"});
      default: return "T←" + from({"V", "CV", "BV", "T"}) + "[" + scalar(2) + "] ⋄ S←⍕T";
    }
  }

  std::mt19937 rng_;
};

using Session = test::DefiningWorkspace;

// What a line gives, run as a function's line (`function`) or typed, with
// the shortcuts as `on` says: its output, then each name's representation,
// shape and value, then whether the heap is whole.
std::string run(const std::string& line, bool function, bool on) {
  Session s;
  shortcuts_on() = on;
  std::string out = s.type({kSetup});
  if (function) {
    s.type({"∇FN", line, "∇"});
    out += s.type({"FN"});
  } else {
    out += s.type({line});
  }
  out += s.type({"→"});
  shortcuts_on() = true;
  for (const std::string& n : kNames) out += n + ": " + s.type({"(⎕DR " + n + ")(⍴" + n + ")" + n});
  out += s.type({"⎕IO ⎕PP"});
  if (!heap_consistent(s.ws())) out += "heap inconsistent\n";
  return out;
}

TEST(SelectionPaths, RandomStatementsAgreeWithTheShortcutsOffAndOn) {
  const int rounds = test::campaign_rounds("ZEMA_SELECTION_ROUNDS", 250, 20000);
  for (int r = 0; r < rounds; ++r) {
    Generator g(static_cast<std::uint32_t>(r) * 2654435761u + 11);
    const std::string line = g.line();
    for (const bool function : {true, false}) {
      const std::string general = run(line, function, false);
      const std::string shortcut = run(line, function, true);
      ASSERT_TRUE(general == shortcut) << "round " << r << (function ? " (function)" : " (immediate)") << ": "
                                       << line << test::first_difference(general, shortcut);
    }
  }
  shortcuts_on() = true;
}

// The values themselves, against what the general path is known to give.
TEST(SelectionPaths, KnownValues) {
  struct Case {
    const char* line;
    const char* printed;
  };
  const Case cases[] = {
      {"M[1+100|I;]", "149 150 151 152"},
      {"B3[2;;3]", "15 19 23"},
      {"B3[;2;]", " 5  6  7  8\n17 18 19 20"},
      {"W[2;1;;2]", "8 10 12"},
      {"BM[2;]", "0 1 1 1 0"},
      {"CM[;2]", "bfj"},
      {"FM[1;G⌊2]", "2.5"},
      {"M[F;NF]", "6"},
      {"⍴E0[;2]", "0"},
      {"⍴E1[2;]", "0"},
      {"V[1+4|L]", "2"},
      {"V[1+100|L]", "INDEX ERROR"},
      {"V[1+¯7|L]", "INDEX ERROR"},
      {"M[101;]", "INDEX ERROR"},
      {"M[G;]", "DOMAIN ERROR"},
      {"M[C;]", "INDEX ERROR"},
      {"M[1;2;3]", "RANK ERROR"},
      {"S0[1]", "RANK ERROR"},
      {"⍕K", "2147483647"},
      {"⍕Q", "¯2147483648"},
      {"⍴⍕O", "1"},
      {"⍕H", "1E308"},
      {"⍕G×1.2345", "3.08625"},
      {"⍕÷3", "0.3333333333"},
      {"⍕1+100|L", "54"},
      {"(⎕DR 1+100|L)(⎕DR 1+100|I)", "3 2"},
      {"(0|L)(L⌈K)(Q⌊0)", "¯2147483647 2147483647 ¯2147483648"},
  };
  for (const bool on : {false, true}) {
    for (const Case& c : cases) {
      Session s;
      shortcuts_on() = on;
      s.type({kSetup});
      s.type({"∇R←FN", std::string("R←") + c.line, "∇"});
      const std::string out = s.type({"FN"});
      const std::string first = out.substr(0, out.find('\n'));
      const std::string expected = c.printed;
      if (expected.find("ERROR") != std::string::npos)
        EXPECT_EQ(first, expected) << c.line << (on ? " (on)" : " (off)");
      else
        EXPECT_EQ(out, expected + "\n") << c.line << (on ? " (on)" : " (off)");
      EXPECT_TRUE(heap_consistent(s.ws())) << c.line;
    }
  }
  shortcuts_on() = true;
}

class SelectionRoom : public test::DefiningSessionOn<::testing::Test, 256 * 1024> {
 protected:
  void TearDown() override {
    shortcuts_on() = true;
    DefiningSessionOn::TearDown();
  }
};

// Near the workspace's limit every gap is tried, with the shortcuts off and
// on. A line with one shortcut gives the same value, or WS FULL at the same
// gaps and token. A line of several makes fewer objects than the general
// path, at other tokens, and can leave room where the general path meets
// WS FULL: it gives the same value wherever the general path gives one, and
// where that meets WS FULL, a value or WS FULL. After WS FULL the variables
// are as they were; the heap stays whole.
TEST_F(SelectionRoom, WsFullAtTheSameGaps) {
  struct Line {
    const char* text;
    bool exact;
  };
  const Line lines[] = {{"T←M[2;]", true},   {"T←B3[1;;2]", true}, {"T←CM[2;]", true}, {"T←M[F;]", true},
                        {"S←⍕2.5", true},    {"S←⍕I", true},       {"S←⍕T[2]", false}, {"T←M[1+100|I;]", false},
                        {"S←⍕M[I;2]", false}};
  const int limit = test::campaign_rounds("ZEMA_SELECTION_GAPS", 300, 3000);
  for (const Line& line : lines) {
    std::vector<std::string> seen[2];
    for (const bool on : {false, true}) {
      shortcuts_on() = on;
      for (std::uint32_t gap = 100; gap < 100 + static_cast<std::uint32_t>(limit); gap += 4) {
        clear_workspace(ws());
        type({"M←100 4⍴⍳400 ⋄ B3←2 3 4⍴⍳24 ⋄ CM←3 4⍴'abcdefghijkl' ⋄ F←2.0 ⋄ I←37 ⋄ T←⍳4 ⋄ S←'' ⋄ FILL←0"});
        type({"∇G", line.text, "∇"});
        force_gcol(ws());
        ASSERT_TRUE(leave_gap(gap)) << line.text << " at " << gap;
        std::string out = type({"G"});
        ASSERT_TRUE(heap_consistent(ws())) << line.text << " at " << gap;
        type({"→"});
        drop_gap();
        const std::string values = type({"T S"});
        if (out.find("WS FULL") != std::string::npos) {
          EXPECT_EQ(values, " 1 2 3 4   \n") << line.text << " at gap " << gap << (on ? " (on)" : " (off)");
        }
        seen[on].push_back(out + values);
      }
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    bool full = false;
    for (std::size_t i = 0; i < seen[0].size(); ++i) {
      const bool general_full = seen[0][i].find("WS FULL") != std::string::npos;
      const bool shortcut_full = seen[1][i].find("WS FULL") != std::string::npos;
      full = full || general_full;
      if (line.exact || !general_full) {
        EXPECT_EQ(seen[0][i], seen[1][i]) << line.text << " at gap " << 100 + 4 * i;
      } else if (!shortcut_full) {
        EXPECT_EQ(seen[1][i], seen[1].back()) << line.text << " at gap " << 100 + 4 * i;
      }
    }
    EXPECT_TRUE(full) << line.text << ": no gap too small";
  }
}

class SelectionAttention : public test::DefiningSessionOn<::testing::Test, 1024 * 1024> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    set_current_apl_task(&task_);
    task_.wsBase = ws();
    sup_attn(1, ws());
  }
  void TearDown() override {
    shortcuts_on() = true;
    DefiningSessionOn::TearDown();
  }
  std::string line(const std::string& text, unsigned at) {
    task_.arm(at);
    std::string out = test::run_line(text, task_, ws());
    for (char& c : out)
      if (c == '\r') c = '\n';
    return out;
  }
  test::PollingTask task_;
};

// What an attention at each poll of one round of B's loop shows, in poll
// order: the round after the loop's middle, from its first statement to its
// :EndFor.
std::vector<std::string> round_of_interrupts(const std::vector<std::string>& shown) {
  std::vector<std::string> round;
  std::size_t k = 0;
  while (k < shown.size() && shown[k].find(":EndFor") == std::string::npos) ++k;
  while (k < shown.size() && shown[k].find(":EndFor") != std::string::npos) ++k;
  for (; k < shown.size(); ++k) {
    if (!round.empty() && round.back().find(":EndFor") != std::string::npos &&
        shown[k].find(":EndFor") == std::string::npos)
      break;
    round.push_back(shown[k]);
  }
  return round;
}

// Attentions at any poll of a loop of these statements interrupt it, with
// the shortcuts off and on: the loop never runs to its end. Over a round of
// the loop, the shortcuts poll less often, but what each of their polls
// shows (statement and caret) is what the general path shows at its
// corresponding poll, in the same order.
TEST_F(SelectionAttention, ALoopOfTheseStatementsIsInterruptedAtAnyPoll) {
  for (const char* l : {"∇B N;I;T;S", ":For I :In ⍳N", "T←M[1+100|I;]", "R←R⍪T", "S←⍕T[2]", "S←⍕(I×2.5)",
                        ":EndFor", "∇"})
    line(l, 0);
  std::vector<std::string> rounds[2];
  for (const bool on : {false, true}) {
    shortcuts_on() = on;
    ASSERT_EQ(line("M←100 4⍴⍳400 ⋄ R←0 4⍴0", 0), "");
    ASSERT_EQ(line("B 50 ⋄ ⍴R", 0), "50 4\n");
    const unsigned polls = task_.polls;
    ASSERT_GT(polls, 50u);
    auto interrupt = [&](unsigned at) {
      const std::string out = line("B 50", at);
      EXPECT_EQ(out.substr(0, out.find('\n')), "INTERRUPT") << "attention at poll " << at << (on ? " (on)" : "");
      EXPECT_TRUE(heap_consistent(ws()));
      line(")SIC", 0);
      return out;
    };
    for (unsigned at = 1; at < polls; at += 1 + polls / 60) interrupt(at);
    std::vector<std::string> shown;
    for (unsigned at = polls / 2; at < polls / 2 + 3 * (polls / 50); ++at) shown.push_back(interrupt(at));
    rounds[on] = round_of_interrupts(shown);
  }
  ASSERT_FALSE(rounds[1].empty());
  std::size_t k = 0;
  for (const std::string& shown : rounds[1]) {
    while (k < rounds[0].size() && rounds[0][k] != shown) ++k;
    ASSERT_LT(k, rounds[0].size()) << "with the shortcuts on, an attention shows\n"
                                   << shown << "where the general path shows no more of the round";
    ++k;
  }
}

}  // namespace
}  // namespace selection_paths_test
}  // namespace zema
