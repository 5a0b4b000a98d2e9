// Calls and returns of defined functions, run with the interpreter's
// shortcuts off (the general paths) and on, compared line by line. A
// generator writes a few small functions that call one another: niladic,
// monadic and dyadic ones (the dyadic ones at times called with no left
// argument), with and without a result (left unset on some ways out),
// localising names that are also global, calls on names (a name as the
// left argument too, a primitive function left of the call at times),
// with labels and branches (→0, forward jumps, a branch out of a loop),
// recursion on a shrinking argument, errors inside (DOMAIN, INDEX, VALUE,
// LENGTH), ⎕EA, :Try,
// :If and :For around calls, ⎕LC and ⎕SI read inside, stop and trace marks,
// scalars given to names with no value yet or holding other arrays (labelled
// lines too), a global read on the caller's line while the callee assigns it,
// and at times a recursion that only ends in WS FULL (at the same line in
// both runs; the depth it reaches depends on the room each path takes). A driver calls them
// with scalars, vectors, characters, empty and one-element arguments and
// values near the limits of integers, nested arrays and, with a class
// defined, object references (whose counts the calls keep); headers at
// times localise ⎕IO, ⎕CT, ⎕RL, ⎕PW and ⎕LX, which a line changes, their own
// name or a lower function's; it reads ⎕LC, )SI, the globals and
// ⎕NL after the calls and clears the state indicator by )SIC or )RESET.
// Both runs must show the same output for every line, neither may say
// SYSTEM ERROR, and each workspace must pass the checks a loaded image
// passes after every line.
//
// The default run takes a fixed sample; the whole campaign runs under the
// label fuzz, or with ZEMA_CALL_PATHS_ROUNDS=N for N rounds
// (ZEMA_CALL_PATHS_SHOW=1 prints each round's program and output).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/polling_task.h"
#include "tests/unit/support/shortcuts_set.h"
#include "interpreter/session/load_check.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace call_paths_test {
namespace {

using Session = test::WsSession;

// One function of a generated program.
struct Function {
  std::string name;
  int valence = 1;  // 0 niladic, 1 monadic, 2 dyadic (callable monadically)
  bool result = true;
  bool recursive = false;
};

struct Program {
  std::vector<std::string> lines;  // typed in order: definitions, then the driver
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  Program make() {
    Program p;
    const char* const globals[] = {"G1", "G2", "G3"};
    // At times a class and an instance of it, so that values hold object
    // references (counted when a name or an argument takes them).
    objects_ = pick(3) == 0;
    if (objects_) p.lines.insert(p.lines.end(), {"∇K {", "}", "O←⎕NEW 'K'"});
    for (const char* g : globals) p.lines.push_back(std::string(g) + "←" + value());
    if (pick(3) == 0) p.lines.push_back("T←" + value());
    const int count = 2 + pick(3);
    for (int i = 0; i < count; ++i) {
      Function f;
      f.name = "F" + std::to_string(i + 1);
      f.valence = pick(3);
      f.result = pick(5) != 0;
      f.recursive = f.valence > 0 && pick(4) == 0;
      functions_.push_back(f);
    }
    for (int i = 0; i < count; ++i) define(i, p);
    // Deep recursion to WS FULL: the workspace must come back whole.
    if (pick(6) == 0) {
      // At times with a label bound at every level, and the argument a
      // local name's value (copied for each call): the room the frames and
      // copies need runs out between the labels' count and their binding.
      if (pick(2))
        p.lines.insert(p.lines.end(), {"∇R←DEEP X;G1;Y", "G1←X", "→(X<0)/DL", "Y←X+1", "R←DEEP Y", "→0", "DL:R←G1", "∇"});
      else
        p.lines.insert(p.lines.end(), {"∇R←DEEP X;G1", "G1←X", "R←DEEP X+1", "∇"});
      driver_.push_back("DEEP 1");
      driver_.push_back(")SIC");
      driver_.push_back("G1");
    }
    // A chain of calls whose innermost changes a global that a line further
    // down reads by name (in place, to a new scalar or array, as a :For's
    // item), a level between at times reading it too or changing another.
    if (pick(3) == 0) {
      const std::string g = "G" + std::to_string(1 + pick(3));
      const std::string changes[] = {g + "←X+1", g + "←X+0.5", g + "←X,X"};
      const int change = pick(4);
      if (change == 3)
        p.lines.insert(p.lines.end(), {"∇R←C1 X", ":For " + g + " :In X", ":EndFor", "R←X", "∇"});
      else
        p.lines.insert(p.lines.end(), {"∇R←C1 X", changes[change], "R←X", "∇"});
      const std::string between[] = {"R←C1 X", "R←(C1 X)+" + g, "T←X ⋄ R←C1 X", "R←X+C1 X"};
      p.lines.insert(p.lines.end(), {"∇R←C2 X", between[pick(4)], "∇", "∇R←C3 X", "R←C2 X", "∇"});
      const std::string callers[] = {"C2", "C3"};
      driver_.push_back("(" + callers[pick(2)] + " " + argument() + ")+" + g);
      driver_.push_back(g);
    }
    // Stop and trace marks on some lines.
    if (pick(4) == 0) p.lines.push_back(std::to_string(1 + pick(3)) + " ⎕STOP '" + any_function().name + "'");
    if (pick(4) == 0)
      p.lines.push_back(std::to_string(1 + pick(3)) + " " + std::to_string(2 + pick(3)) + " ⎕TRACE '" +
                        any_function().name + "'");
    const int calls = 2 + pick(4);
    for (int c = 0; c < calls; ++c) {
      const Function& f = any_function();
      std::string call = f.name;
      if (f.valence == 2 && pick(4) != 0) call = argument() + " " + call;
      if (f.valence > 0) call += " " + argument();
      if (f.result && pick(2) == 0) call = "Z←" + call;
      driver_.push_back(call);
      driver_.push_back("⎕LC");
      switch (pick(6)) {
        case 0: driver_.push_back(")SI"); break;
        case 1: driver_.push_back(")SIC"); break;
        case 2: driver_.push_back(")RESET"); break;
        case 3: driver_.push_back("→"); break;
        case 4: driver_.push_back("G1 G2 G3"); break;
        default: break;
      }
    }
    if (pick(3) == 0) {
      // A global read beside a call that may assign it, often through the
      // last function (which calls the others).
      const Function& f = pick(2) ? functions_.back() : any_function();
      std::string call = f.name;
      if (f.valence > 0) call += " " + argument();
      driver_.push_back("(" + call + ")+G" + std::to_string(1 + pick(3)));
    }
    driver_.insert(driver_.end(), {")SI", "⎕SI", "⎕NL 2", "⎕NL 3", "G1", "G2", "G3", ")SIC", "G1", "G2", "G3",
                                   "⎕NL 2", "Z", "T", "U", "⎕IO ⎕CT ⎕RL ⎕PW", "⎕LX"});
    if (objects_) driver_.insert(driver_.end(), {"O≡⊃⌽,G1", "⎕INSTANCES 'K'", ")ERASE O G1 G2 G3 Z T", "⎕INSTANCES 'K'"});
    p.lines.insert(p.lines.end(), driver_.begin(), driver_.end());
    return p;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // A value for a global or an argument: scalars, vectors, characters,
  // empty and one-element arrays, integers at the edge of 32 bits.
  // Nested arrays too, and with a class defined, object references.
  std::string value() {
    static const char* const pool[] = {"3",         "0",          "¯1",  "2.5",        "1 2 3", "⍳0",  ",4",
                                       "'ab'",      "'x'",        "''",  "2147483647", "¯2147483648",
                                       "1E308",     "2 2⍴⍳4",     "1",   "(1 2)(3 4)", "⊂'ab'"};
    if (objects_ && pick(4) == 0) return pick(2) ? "O" : "O (1 O)";
    return pool[pick(static_cast<int>(sizeof pool / sizeof *pool))];
  }
  std::string argument() {
    static const char* const pool[] = {"3",  "0",    "1",          "2",   "4",         "¯1",   "1 2",
                                       ",2", "⍳0",   "'ab'",       "2147483647", "2.5", "(1 2)(3 4)"};
    if (objects_ && pick(5) == 0) return pick(2) ? "O" : "(O O)";
    return pool[pick(static_cast<int>(sizeof pool / sizeof *pool))];
  }
  const Function& any_function() { return functions_[static_cast<std::size_t>(pick(static_cast<int>(functions_.size())))]; }

  // An expression for the function's argument (a constant when it has none).
  static std::string arg(const Function& f) { return f.valence == 0 ? "3" : "X"; }

  // A call of function j (lower than the caller) as an expression, with
  // `x` as its right argument.
  // The left argument is at times a name: the argument's, a global's, or
  // one that may have no value (T, U).
  std::string call_of(const Function& g, const std::string& x) {
    if (g.valence == 0) return g.name;
    if (g.valence == 2 && pick(3) != 0) {
      static const char* const lefts[] = {"2", "2", "X", "G1", "G2", "T", "U"};
      return std::string(lefts[pick(7)]) + " " + g.name + " " + x;
    }
    return g.name + " " + x;
  }

  // One statement (or block of lines) of function i's body.
  void statement(int i, std::vector<std::string>& body, std::vector<bool>& plain, int labels) {
    const Function& f = functions_[static_cast<std::size_t>(i)];
    const std::string x = arg(f);
    const std::string r = f.result ? "R" : "T";
    auto add = [&](const std::string& s, bool is_plain = true) {
      body.push_back(s);
      plain.push_back(is_plain);
    };
    const std::string g = "G" + std::to_string(1 + pick(3));
    const bool lower = i > 0;
    const Function& callee = functions_[static_cast<std::size_t>(lower ? pick(i) : 0)];
    // Cases 0 to 15 call nothing; 16 and up call a lower function.
    switch (pick(lower ? 22 : 16)) {
      case 0: add("T←" + x + "+1"); break;
      case 1: add(g + "←" + x); break;
      case 2: add(r + "←" + x + "×2"); break;
      case 3: add(r + "←" + g + "+" + x); break;
      case 4: add(r + "←T"); break;
      case 5: add(r + "←" + x + "÷" + std::to_string(pick(2))); break;
      case 6: add(r + "←(⍳2)[" + x + "]"); break;
      case 7: add("⎕←⎕LC"); break;
      case 8:
        // At times a system function called on names.
        switch (pick(3)) {
          case 0: add("⎕←⍴⎕SI"); break;
          case 1: add("T←⎕NC " + x); break;
          default: add("T←" + x + " ⎕FMT " + x); break;
        }
        break;
      case 9: add("→0"); break;
      case 10:
        if (labels > 0)
          add("→(" + x + "≡" + argument() + ")/L" + std::to_string(1 + pick(labels)));
        else
          add("→(0∊⍴," + x + ")/0");
        break;
      case 11: add(r + "←" + x + "+1 2"); break;
      // A name with no value yet (U starts unset, T at times), or holding
      // an array of another shape or type, given a scalar.
      case 12: add(std::string(pick(2) ? "U" : "T") + "←" + x + (pick(2) ? "" : "-1")); break;
      case 13: add(g + "←" + x + (pick(2) ? "+0.5" : "+2147483647")); break;
      case 14: add(r + "←" + (pick(2) ? "⍳0" : "'" + x + "'") + " ⋄ " + r + "←" + x + "×3"); break;
      // System variables the header may localise, given new values.
      case 15:
        switch (pick(5)) {
          case 0: add("⎕IO←0 ⋄ T←⍳2"); break;
          case 1: add("⎕CT←0.5 ⋄ " + r + "←" + x + "=" + x + "+0.25"); break;
          case 2: add("⎕RL←7 ⋄ T←?6"); break;
          case 3: add("⎕PW←30 ⋄ ⎕←40⍴'ab'"); break;
          default: add("⎕LX←'T'"); break;
        }
        break;
      case 16: {
        // At times a primitive function or a branch left of the call.
        const std::string c = call_of(callee, x);
        if (!callee.result) {
          add(c);
        } else {
          static const char* const before[] = {"", "", "2×", "1+⍴", "-"};
          add(r + "←" + before[pick(5)] + c);
        }
        break;
      }
      case 17: add(r + "←'¯7' ⎕EA '" + call_of(callee, x) + "'"); break;
      case 18:
        add(":Try", false);
        add(callee.result ? r + "←" + call_of(callee, x) : call_of(callee, x), false);
        add(":CatchAll", false);
        add(r + "←⎕EN", false);
        add(":EndTry", false);
        break;
      case 19:
        add(":If 2>⍴," + x, false);
        add(callee.result ? "T←" + call_of(callee, x) : call_of(callee, x), false);
        add(":Else", false);
        add("T←" + g, false);
        add(":EndIf", false);
        break;
      case 20: {
        // A global read by name on the caller's line, the callee at times
        // assigning it: the entry keeps the value it named.
        const std::string c = call_of(callee, x);
        add(r + "←(" + c + ")+" + g);
        break;
      }
      default:
        add(":For I :In ⍳2", false);
        add(callee.result ? "T←" + call_of(callee, "I") : call_of(callee, "I"), false);
        if (labels > 0 && pick(2) == 0) add("→(I=2)/L" + std::to_string(1 + pick(labels)), false);
        add(":EndFor", false);
        break;
    }
  }

  void define(int i, Program& p) {
    const Function& f = functions_[static_cast<std::size_t>(i)];
    std::string header = f.result ? "R←" : "";
    if (f.valence == 2) header += "A ";
    header += f.name;
    if (f.valence > 0) header += " X";
    for (const char* name : {"G1", "G2", "G3", "T", "I"})
      if (pick(5) < 2) header += std::string(";") + name;
    for (const char* name : {"⎕IO", "⎕CT", "⎕RL", "⎕PW", "⎕LX"})
      if (pick(3) == 0) header += std::string(";") + name;
    // At times the function localises its own name (a recursion then finds
    // no function), or a lower function's (a call of it then finds none).
    if (pick(8) == 0) header += ";" + f.name;
    if (i > 0 && pick(8) == 0) header += ";" + functions_[static_cast<std::size_t>(pick(i))].name;
    std::vector<std::string> body;
    std::vector<bool> plain;
    if (f.recursive) {
      // A few levels deep at most, and none for an empty argument: a
      // recursion without end would meet WS FULL at a depth that depends
      // on the room each path takes, and a ⎕EA or :Try on the way would
      // then catch it at different levels.
      body.push_back("→((0∊⍴X)∨∨/,(X≤0)∨X>9)/0");
      plain.push_back(false);
    }
    const int statements = 1 + pick(4);
    // Labels go on plain lines after the first statement; every branch is
    // forward to one of them, so that every call ends.
    const int labels = pick(3);
    for (int s = 0; s < statements; ++s) statement(i, body, plain, labels);
    if (f.recursive) {
      body.push_back(f.result ? "R←" + f.name + " X-1" : f.name + " X-1");
      plain.push_back(true);
    }
    for (int l = 1; l <= labels; ++l) {
      body.push_back("L" + std::to_string(l) + ":" + (f.result ? "R←" : "T←") + std::to_string(l * 10));
      plain.push_back(true);
    }
    // At times a label read, asked about or expunged on a line before the
    // labels, or a label on a plain line among the others (bound with the
    // rest, though nothing branches to it).
    if (labels > 0 && pick(3) == 0) {
      static const char* const uses[] = {"T←L1", "T←L1+⍳2", "T←⎕NC 'L1'", "T←⎕EX 'L1'", "T←⎕NC 'L1' ⋄ T←⎕EX 'L1'"};
      const auto at = static_cast<std::ptrdiff_t>(pick(static_cast<int>(body.size()) - labels + 1));
      body.insert(body.begin() + at, uses[pick(5)]);
      plain.insert(plain.begin() + at, true);
    }
    if (pick(3) == 0) {
      std::vector<std::size_t> plain_lines;
      for (std::size_t k = 0; k + static_cast<std::size_t>(labels) < body.size(); ++k)
        if (plain[k] && body[k].find(':') == std::string::npos) plain_lines.push_back(k);
      if (!plain_lines.empty()) body[plain_lines[static_cast<std::size_t>(pick(static_cast<int>(plain_lines.size())))]].insert(0, "M1:");
    }
    p.lines.push_back("∇" + header);
    p.lines.insert(p.lines.end(), body.begin(), body.end());
    p.lines.push_back("∇");
  }

  std::mt19937 rng_;
  bool objects_ = false;
  std::vector<Function> functions_;
  std::vector<std::string> driver_;
};

class CallPaths : public test::WsSessionTest {
 protected:
  CallPaths() : WsSessionTest("callpaths") {}

  // Runs the program with the shortcuts `on`: each line's output, checked
  // after each line for soundness (failures reported against `script`).
  std::vector<std::string> run(const Program& p, bool on, std::uint32_t bytes) {
    test::ShortcutsSet sw(on);
    Session s(task_, bytes);
    std::vector<std::string> outs;
    bool defining = false;  // a ∇ definition is open: the image checks wait for its end
    for (const std::string& line : p.lines) {
      const std::string out = s.type({line});
      outs.push_back(out);
      if (line.rfind("∇", 0) == 0) defining = !defining;
      if (line == "}") defining = false;  // a class's definition ends
      if (defining) continue;
      const bool said_nothing_wrong = out.find("SYSTEM ERROR") == std::string::npos;
      const bool heap = heap_consistent(s.ws());
      const int image = check_loaded_image(s.ws());
      if (!said_nothing_wrong || !heap || image != 0) {
        ADD_FAILURE() << "shortcuts " << (on ? "on" : "off") << ", after line: " << line << "\n"
                      << out << "heap " << heap << " image check " << image;
        break;
      }
    }
    return outs;
  }
};

TEST_F(CallPaths, GeneralAndShortcutPathsAgree) {
  const int rounds = test::campaign_rounds("ZEMA_CALL_PATHS_ROUNDS", 300, 20000);
  const bool show = std::getenv("ZEMA_CALL_PATHS_SHOW") != nullptr;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Generator gen(static_cast<unsigned>(round) * 2246822519u + 11);
    const Program p = gen.make();
    // A small workspace, so that the deep recursion meets WS FULL soon.
    const std::uint32_t bytes = 160 * 1024;
    const std::vector<std::string> general = run(p, false, bytes);
    const std::vector<std::string> fast = run(p, true, bytes);
    std::string script;
    for (std::size_t i = 0; i < p.lines.size(); ++i) {
      script += "      " + p.lines[i] + "\n";
      if (i < general.size()) script += general[i];
    }
    if (show) std::fprintf(stderr, "round %d\n%s", round, script.c_str());
    ASSERT_EQ(general.size(), fast.size()) << script;
    for (std::size_t i = 0; i < general.size(); ++i) {
      // Where a recursion runs out of room depends on the room each path
      // takes: WS FULL must come at the same line, not at the same depth.
      if (general[i].rfind("WS FULL\n", 0) == 0) {
        ASSERT_EQ(fast[i].substr(0, 8), "WS FULL\n") << "line: " << p.lines[i] << "\n" << script;
        continue;
      }
      ASSERT_EQ(general[i], fast[i]) << "line: " << p.lines[i] << "\nprogram and general output:\n" << script;
    }
    if (HasFailure()) return;
  }
}

// A variable read by name on a line that then calls functions which call
// others, the innermost changing the variable (in place, to a new scalar,
// as a :For's item, after a level between has answered for the levels
// below it, with an execute's level between): the name keeps the value it had where it stood, however many
// levels lie between, with the shortcuts off and on.
TEST_F(CallPaths, ReadersSeveralLevelsDownKeepTheValueTheyRead) {
  const std::vector<std::string> functions = {
      "∇R←INNER X", "G←X+1", "R←X", "∇",  //
      "∇R←MID X", "R←INNER X", "∇",       //
      "∇R←TOP X", "R←MID X", "∇",         //
      "∇R←MIDR X", "R←(INNER X)+G", "∇",  // a reader on a level between
      "∇R←TOPR X", "R←MIDR X", "∇",       //
      "∇R←FORI X", ":For I :In X", ":EndFor", "R←X", "∇",
      "∇R←MIDF X", "R←FORI X", "∇",  //
      "∇R←SET X", "T←X", "R←INNER X", "∇",  // T's change asks first, G's after
      "∇R←TOPS X", "R←SET X", "∇",
  };
  struct Case {
    std::vector<std::string> lines;
    std::string out;
  };
  const Case cases[] = {
      {{"G←5", "(MID 1)+G", "G"}, "6\n2\n"},
      {{"G←1 2 3", "(TOP 1)+G", "G"}, "2 3 4\n2\n"},
      {{"G←5", "(TOP 1)+G×1", "G"}, "6\n2\n"},
      {{"G←5", "(TOPR 1)+G", "G"}, "11\n2\n"},
      {{"I←7", "(MIDF 1 2)+I", "I"}, "8 9\n2\n"},
      {{"G←5 ⋄ T←0", "(TOPS 1)+G+T", "G T"}, "6\n2 1\n"},
      {{"G←5", "(⍎'(MID 1)+G')+G", "G"}, "11\n2\n"},  // an execute's level between
  };
  for (const bool on : {false, true}) {
    test::ShortcutsSet sw(on);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(on ? "shortcuts on: " : "shortcuts off: ") + c.lines[1]);
      Session s(task_, 256 * 1024);
      for (const std::string& l : functions) s.type({l});
      std::string out;
      for (const std::string& l : c.lines) out += s.type({l});
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(check_loaded_image(s.ws()), 0);
    }
  }
}

// Suspensions whose state a saved workspace must keep: a call made from a
// traced line (its frame keeps the caller's cursor with the trace bit) and
// a stop inside :Try (the suspended line's trap word stays for its
// resumption). The workspace passes the loaded-image checks, saves and
// loads, lists the same state indicator, and resumes as it would have.
TEST_F(CallPaths, SuspensionsAreSavedAndLoaded) {
  struct Case {
    std::vector<std::string> setup;
    std::string suspend, report, resume, resumed;
  };
  const Case cases[] = {
      {{"∇R←G X", "R←1+F X", "∇", "∇R←F X", "R←X÷0", "∇", "1 ⎕TRACE 'G'"},
       "G 1",
       "DOMAIN ERROR\nF[1] R←X÷0\n       ^\n",
       "X←0 ⋄ →⎕LC",
       "G[1] 2\n2\n"},
      {{"∇R←T X", ":Try", "R←X÷0", ":CatchAll", "R←'caught'", ":EndTry", "∇", "2 ⎕STOP 'T'"},
       "T 1",
       "T[2] \n",
       "→⎕LC",
       "caught\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suspend);
    Session s(task_, 256 * 1024);
    for (const std::string& l : c.setup) s.type({l});
    EXPECT_EQ(s.type({c.suspend}), c.report);
    EXPECT_EQ(check_loaded_image(s.ws()), 0);
    const std::string listing = s.type({")SIS"});
    const std::string name = "SUSP" + std::to_string(++n);
    s.type({")WSID " + name});
    s.type({")SAVE"});
    EXPECT_EQ(s.type({")LOAD " + name}).substr(0, 6), "SAVED ") << "the image is refused";
    EXPECT_EQ(s.type({")SIS"}), listing);
    EXPECT_EQ(s.type({c.resume}), c.resumed);
    EXPECT_EQ(s.type({")SI"}), "");
  }
}

// An interrupt at each poll of a loop whose lines call functions on names
// (dyadic, monadic, with and without a result). The front end is asked at
// every poll, so a call is made step by step, as the loop makes it, and a
// poll that acts must act at the same place; that the polls are counted
// when none is due is EveryPollCountsTowardsTheFrontEndCheck's. The
// shortcuts take fewer polls on other lines, so the polls are not matched
// by number: each place
// an interrupt stops the loop at (the output so far, the report, its line
// and caret) must leave the same state indicator, names and resumption
// with the shortcuts off and on, and every token of the calling lines at
// which the general path stops must be such a place with the shortcuts on
// too.
TEST_F(CallPaths, AnInterruptAtEveryPollOfCallingLinesGivesTheSameSession) {
  const std::vector<std::string> functions = {
      "∇R←CALLS N;I", "R←0", ":For I :In ⍳N", "R←R ADD I", "DBL I", "R←DBL R", "SHOW R", ":EndFor", "∇",  //
      "∇R←A ADD B", "R←A+B", "∇",                                                                          //
      "∇R←DBL B", "R←B", "∇",                                                                              //
      "∇SHOW B", "T←B", "∇",                                                                               //
      "A←'ga' ⋄ B←'gb' ⋄ R←'gr'"};
  const std::vector<std::string> after = {"⎕LC", ")SI", "R I T", "→⎕LC", "⎕LC", ")SIC", "A B R"};
  test::PollingTask task;
  task.names.ws_directory = task_.names.ws_directory;
  set_current_apl_task(&task);
  // By what the loop showed up to its interrupt (the report, its line and
  // caret): the session after it.
  std::map<std::string, std::string> places[2];
  for (const bool on : {false, true}) {
    test::ShortcutsSet sw(on);
    for (unsigned at = 1; at <= 400; ++at) {
      Session s(task, 256 * 1024);
      for (const std::string& l : functions) s.type({l});
      sup_attn(1, s.ws());  // attention on, as a session's clear leaves it
      task.arm(at);
      const std::string report = s.type({"CALLS 4"});
      task.arm(0);
      if (report.find("INTERRUPT\n") == std::string::npos) continue;
      std::string rest;
      for (const std::string& l : after) rest += "      " + l + "\n" + s.type({l});
      EXPECT_EQ(check_loaded_image(s.ws()), 0) << report << rest;
      places[on].emplace(report, rest);
    }
  }
  set_current_apl_task(&task_);
  int calling = 0;
  for (const auto& [report, rest] : places[0]) {
    const auto other = places[1].find(report);
    const bool call_line = report.find("R←R ADD I") != std::string::npos || report.find("DBL I") != std::string::npos ||
                           report.find("R←DBL R") != std::string::npos || report.find("SHOW R") != std::string::npos;
    if (call_line) {
      ++calling;
      EXPECT_TRUE(other != places[1].end()) << "not a place the shortcuts stop at:\n" << report;
    }
    if (other != places[1].end()) {
      EXPECT_EQ(rest, other->second) << report;
    }
  }
  EXPECT_GE(calling, 12);
}

}  // namespace
}  // namespace call_paths_test
}  // namespace zema
