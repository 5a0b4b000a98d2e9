// Branch targets at the ends of the 32-bit range and next to them, on every
// way a branch is taken: a statement the token loop runs, a statement alone
// on its line and one with another after it (both run without the loop when
// the shortcuts are on), a name as the target, a vector's first item, the
// text of ⍎, a traced line, :GoTo, and a branch typed to resume a suspended
// function. Each runs with the shortcuts off and on. A target that names a
// line of the function goes there; any other (0, negative, past the end)
// ends the function as it stands. The line number is one 32-bit word: the
// line before ¯2147483648 is no signed number, and the sanitizer build stops
// on a computation that overflows.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace branch_targets_test {
namespace {

// APL's way of writing n.
std::string apl_number(long long n) { return n < 0 ? "¯" + std::to_string(-n) : std::to_string(n); }

const long long kTargets[] = {INT_MIN, INT_MIN + 1LL, -2, -1, 0, 3, 4, 5, INT_MAX - 1LL, INT_MAX};

// Line 2 of R←F with the branch to `t` written in the form's way; lines 3
// and 4 add their numbers to R.
struct Form {
  const char* name;
  std::string (*line)(const std::string& t);
};

const Form kForms[] = {
    {"alone", [](const std::string& t) { return "→" + t; }},
    {"before a statement", [](const std::string& t) { return "→" + t + " ⋄ R←R,9"; }},
    {"a name", [](const std::string& t) { return "X←" + t + " ⋄ →X"; }},
    {"a vector's first item", [](const std::string& t) { return "→" + t + ",2"; }},
    {"a sum", [](const std::string& t) { return "→0+" + t; }},
    {"executed", [](const std::string& t) { return "⍎'→" + t + "'"; }},
};

// What F gives after its line 2 branches to t.
std::string expected(long long t) {
  if (t == 3) return "1 3 4\n";
  if (t == 4) return "1 4\n";
  return "1\n";
}

std::string run(const std::vector<std::string>& lines, bool shortcuts) {
  test::ShortcutsSet s(shortcuts);
  test::DefiningWorkspace w;
  return w.type(lines);
}

TEST(BranchTargets, EveryFormGoesToTheLineOrEndsTheFunction) {
  for (const bool on : {false, true}) {
    for (const Form& form : kForms) {
      for (const long long t : kTargets) {
        const std::string text = form.line(apl_number(t));
        // The executed form's quotes doubled inside ⎕FX's text.
        std::string quoted;
        for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        const std::string define = "⎕FX 'R←F' 'R←1' '" + quoted + "' 'R←R,3' 'R←R,4'";
        EXPECT_EQ(run({define, "F"}, on), "F\n" + expected(t))
            << form.name << ", target " << t << ", shortcuts " << on;
        // Traced, the line shows its target (⍎'s text is no line of F).
        if (form.name != std::string("executed")) {
          const std::string traced = run({define, "2 ⎕TRACE 'F'", "F"}, on);
          EXPECT_NE(traced.find("→" + apl_number(t) + "\n"), std::string::npos) << traced;
          EXPECT_EQ(traced.substr(traced.size() - expected(t).size()), expected(t))
              << form.name << ", target " << t << ", shortcuts " << on;
        }
      }
    }
  }
}

TEST(BranchTargets, ResumingASuspendedFunction) {
  for (const bool on : {false, true}) {
    for (const long long t : kTargets) {
      const std::string out = run({"⎕FX 'R←F' 'R←1' '÷0' 'R←R,3' 'R←R,4'", "F", "→" + apl_number(t), "⍴⎕LC"}, on);
      // It ends or goes on, and leaves the state indicator empty.
      EXPECT_EQ(out, "F\nDOMAIN ERROR\nF[2] ÷0\n     ^\n" + expected(t) + "0\n") << "target " << t << ", shortcuts " << on;
    }
  }
}

TEST(BranchTargets, GoToAndEvaluationControl) {
  for (const bool on : {false, true}) {
    for (const long long t : kTargets) {
      const std::string n = apl_number(t);
      // :GoTo refuses a negative line; another goes there or ends the function.
      const std::string goto_out = run({"⎕FX 'R←F' 'R←1' ':GoTo " + n + "' 'R←R,3' 'R←R,4'", "F"}, on);
      if (t < 0) {
        EXPECT_EQ(goto_out.substr(0, std::string("F\nDOMAIN ERROR\n").size()), "F\nDOMAIN ERROR\n") << t;
      } else {
        EXPECT_EQ(goto_out, "F\n" + expected(t)) << "target " << t << ", shortcuts " << on;
      }
      // ⎕EC hands the target back without branching.
      EXPECT_EQ(run({"↑⌽⎕EC '→" + n + "'"}, on), n + "\n") << "target " << t << ", shortcuts " << on;
    }
  }
}

}  // namespace
}  // namespace branch_targets_test
}  // namespace zema
