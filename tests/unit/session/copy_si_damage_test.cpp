// )COPY over functions that levels of the state indicator run, suspended
// or pendent. A generator builds a chain of calls of random depth (at
// times through a defined operator, at times with a local name the copy
// fills), suspends it once or twice, copies a
// random choice of names (protected, quiet, through ⍎, or the whole
// workspace) and then runs a random sequence of the commands that read or
// resume the state indicator: )SI with ⎕LC, →⎕LC, )SAVE with )LOAD, a new
// call, )RESET. After the copy exactly the levels of the replaced names
// are damaged (line ¯1) and SI DAMAGE is said when there is one; →⎕LC
// takes the newest call chain off whole when it runs on to its end or
// returns into a damaged level (which the escape leaves, with every level
// down to immediate execution), stops one level lower when a damaged top
// level gives no value to an undamaged one, and leaves the state indicator
// as it was when the division fails again; a save
// and load keeps the state indicator as it was; after every line the
// workspace passes the checks a loaded image passes and nothing says
// SYSTEM ERROR; after )RESET each replaced name runs its new definition.
// Under the sanitizers a read or write outside the workspace ends the run.
//
// The default run takes a fixed sample of rounds; the whole campaign runs
// under the fuzz label, or with ZEMA_COPY_SI_ROUNDS=N for N rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/engine/call.h"
#include "interpreter/engine/function_lines.h"
#include "interpreter/session/load_check.h"
#include "interpreter/workspace/heap.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace copy_si_damage_test {
namespace {

using Session = test::WsSession;

// One line of )SI: the function's name and its line number as shown.
using Level = std::pair<std::string, std::string>;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The text with each line's trailing blanks taken off.
std::string trimmed(const std::string& text) {
  std::string out;
  for (std::string l : lines_of(text)) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += l + "\n";
  }
  return out;
}

// The levels )SI lists, newest first ("*" marks dropped).
std::vector<Level> levels_of(const std::string& si) {
  std::vector<Level> out;
  for (const std::string& l : lines_of(si)) {
    const auto open = l.find('['), close = l.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    out.emplace_back(l.substr(0, open), l.substr(open + 1, close - open - 1));
  }
  return out;
}

// How many levels )SI lists in the newest call chain: those before the
// second level marked "*" (suspended, where an older chain stopped).
std::size_t newest_chain_size(const std::string& si) {
  std::size_t n = 0;
  int suspended = 0;
  for (const std::string& l : lines_of(si)) {
    if (l.find('[') == std::string::npos) continue;
    if (l.find('*') != std::string::npos && ++suspended == 2) break;
    ++n;
  }
  return n;
}

class CopySiDamage : public test::WsSessionTest {
 protected:
  CopySiDamage() : WsSessionTest("copysi") {}
  void SetUp() override {
    WsSessionTest::SetUp();
    // The copy's two temporary files.
    task_.names.temp_name1 = (dir_ / "copy.atm").string();
    task_.names.temp_name2 = (dir_ / "copy.aff").string();
  }

  // The source: F1 … F4 and the operator OP answer "new NAME"; V is a
  // variable.
  void save_source() {
    Session s(task_, 512 * 1024);
    for (const char* f : {"F1", "F2", "F3", "F4"})
      s.type({std::string("⎕FX 'R←") + f + " X' 'R←''new " + f + "'''"});
    s.type({"⎕FX 'R←(G OP) X' 'R←''new OP'''", "V←'var'", ")WSID SRC", ")SAVE"});
  }

  // The checks after every line: false (reported) when one fails.
  static bool sound(Session& s, const std::string& line, const std::string& out) {
    const bool said_nothing_wrong = out.find("SYSTEM ERROR") == std::string::npos;
    const bool heap = heap_consistent(s.ws());
    const int image = check_loaded_image(s.ws());
    EXPECT_TRUE(said_nothing_wrong) << line << "\n" << out;
    EXPECT_TRUE(heap) << line;
    EXPECT_EQ(image, 0) << line;
    return said_nothing_wrong && heap && image == 0;
  }
};

TEST_F(CopySiDamage, RandomChainsCopiesAndCommandsAfter) {
  save_source();
  const int rounds = test::campaign_rounds("ZEMA_COPY_SI_ROUNDS", 60, 10000);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 rng(static_cast<unsigned>(round) * 2654435761u + 7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Session s(task_, 512 * 1024);
    std::vector<std::string> script;
    auto type = [&](const std::string& line) {
      script.push_back(line);
      const std::string out = s.type({line});
      if (std::getenv("ZEMA_COPY_SI_SHOW")) std::fprintf(stderr, "      %s\n%s", line.c_str(), out.c_str());
      if (!sound(s, line, out)) {
        std::string all;
        for (const std::string& l : script) all += "      " + l + "\n";
        ADD_FAILURE() << "after:\n" << all;
      }
      return out;
    };

    // F1 calls F2 … calls Fd, which divides by Z (0 for now); a link may
    // go through OP. A line may come before the call, one comes after.
    // F1 may localise F4 when the chain is shorter: a copy of F4 then
    // fills F1's local, and no level is damaged by it.
    const int depth = 1 + pick(4);
    const bool local4 = depth < 4 && pick(3) == 0;
    type("Z←0");
    type("⎕FX 'R←(G OP) X' 'R←G X' 'R←R,0'");
    for (int i = 1; i <= depth; ++i) {
      const std::string name = "F" + std::to_string(i);
      std::string fx = "⎕FX 'R←" + name + " X" + (i == 1 && local4 ? ";F4'" : "'");
      if (pick(2)) fx += " 'A←" + std::to_string(i) + "'";
      if (i == depth) fx += " 'R←X÷Z'";
      else if (pick(3) == 0) fx += " 'R←(F" + std::to_string(i + 1) + " OP) X'";
      else fx += " 'R←F" + std::to_string(i + 1) + " X'";
      fx += " 'R←R," + std::to_string(i) + "'";
      type(fx);
    }
    const int calls = 1 + pick(2);
    for (int c = 1; c <= calls; ++c) type("F1 " + std::to_string(c));
    const std::string si_before = type(")SI");
    const std::vector<Level> before = levels_of(si_before);
    ASSERT_EQ(before.size(), static_cast<std::size_t>(calls * depth) + std::count_if(before.begin(), before.end(),
                                                                                       [](const Level& l) {
                                                                                         return l.first == "OP";
                                                                                       }))
        << si_before;

    // The copy.
    const std::vector<std::string> names = {"F1", "F2", "F3", "F4", "OP", "V"};
    const int form = pick(5);  // 0 protected, 1 quiet, 2 through ⍎, 3 whole, 4 plain
    std::set<std::string> chosen;
    if (form == 3) {
      chosen.insert(names.begin(), names.end());
    } else {
      for (const std::string& n : names)
        if (pick(2)) chosen.insert(n);
      if (chosen.empty()) chosen.insert(names[pick(static_cast<int>(names.size()))]);
    }
    std::string list;
    for (const std::string& n : chosen) list += " " + n;
    std::string command = form == 0 ? ")PCOPY SRC" + list
                        : form == 1 ? ")SCOPY SRC" + list
                        : form == 3 ? ")COPY SRC"
                                    : ")COPY SRC" + list;
    if (form == 2) command = "⍎')SCOPY SRC" + list + "'";
    const std::string said = type(command);
    std::vector<Level> expected = before;
    bool damage = false;
    for (Level& l : expected)
      if (form != 0 && chosen.count(l.first)) {
        l.second = "¯1";
        damage = true;
      }
    // (Run by ⍎, the command's output is that of the session under test.)
    if (form != 2) {
      EXPECT_EQ(said.find("SI DAMAGE") != std::string::npos, damage) << command << "\n" << said;
    }
    EXPECT_EQ(levels_of(type(")SI")), expected) << command;

    // The commands after it.
    const int steps = 2 + pick(5);
    bool divides = false;  // whether Z←1 has been typed
    for (int k = 0; k < steps; ++k) {
      switch (pick(6)) {
        case 0: {
          // ⎕LC gives the line numbers )SI shows.
          const std::vector<Level> now = levels_of(type(")SI"));
          std::string lc;
          for (const Level& l : now) lc += (lc.empty() ? "" : " ") + l.second;
          const std::string got = type("⎕LC");
          if (!now.empty()) {
            EXPECT_EQ(got, lc + "\n");
          }
          break;
        }
        case 1: type("Z←1"); divides = true; [[fallthrough]];
        case 2: {
          // The newest chain runs on from its top level. When that is the
          // chain's last function, stopped on its division: undamaged, it
          // divides by Z, 0 stopping it again where it was, else its value
          // goes down the chain to its end or into a damaged level, which
          // leaves the chain; damaged, it ends without a value, and the
          // level below, when the chain has one, leaves the chain when it
          // is damaged too, else stops there on the missing value. (A top
          // level stopped on such a missing value calls afresh.)
          const std::string si = type(")SI");
          const std::vector<Level> now = levels_of(si);
          const std::size_t chain = newest_chain_size(si);
          std::vector<Level> after = now;
          auto damaged = [&](std::size_t i) { return now[i].second == "¯1"; };
          const bool divider = !now.empty() && now.front().first == "F" + std::to_string(depth);
          if (!divider || (!damaged(0) && !divides))
            ;
          else if (!damaged(0) || chain == 1 || damaged(1))
            after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(chain));
          else
            after.erase(after.begin());
          const std::string out = type("→⎕LC");
          EXPECT_EQ(out.find("NONCE ERROR"), std::string::npos) << si << out;
          if (divider) {
            EXPECT_EQ(levels_of(type(")SI")), after) << si << out;
          }
          break;
        }
        case 3: {
          const std::string si = type(")SI");
          type(")WSID HELD");
          type(")SAVE");
          type(")CLEAR");
          type(")LOAD HELD");
          EXPECT_EQ(type(")SI"), si);
          break;
        }
        case 4: type("F1 9"); break;
        default: type(")RESET"); EXPECT_EQ(type(")SI"), ""); break;
      }
    }
    type(")RESET");
    EXPECT_EQ(type(")SI"), "");
    if (form != 0) {
      for (const std::string& n : chosen) {
        if (n == "F4" && local4) {
          EXPECT_EQ(type("⎕NC 'F4'"), "0\n");
          continue;
        }
        const std::string call = n == "V" ? "V" : n == "OP" ? "(+ OP) 1" : n + " 1";
        EXPECT_EQ(type(call), n == "V" ? "var\n" : "new " + n + "\n") << call;
      }
    }
    if (HasFailure()) return;
  }
}

// A level damaged because its name came to hold a variable reads no line
// of it: the variable's value is not taken for a line chain.
TEST_F(CopySiDamage, ADamagedLevelWhoseNameHoldsAVariableHasNoLines) {
  save_source();
  Session s(task_, 512 * 1024);
  s.type({"⎕FX 'V' '÷0' '''old V'''", "V"});
  ASSERT_NE(running_function(s.ws()), 0u);
  EXPECT_EQ(trimmed(s.type({")SCOPY SRC V", ")SI"})), "SI DAMAGE\nV[¯1] *\n");
  EXPECT_EQ(running_function(s.ws()), 0u);
  EXPECT_EQ(function_line(1, s.ws()), 0u);
  EXPECT_EQ(s.type({"V", "→⎕LC", ")SI"}), "var\n");
  EXPECT_EQ(check_loaded_image(s.ws()), 0);
}

}  // namespace
}  // namespace copy_si_damage_test
}  // namespace zema
