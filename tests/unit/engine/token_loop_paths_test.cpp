// Random statements of the shapes the token loop spends its time on
// (indexing, catenation, format, arithmetic with edge values, assignments
// inside expressions and to indexed targets, several statements to a line,
// and statements that fail: DOMAIN, VALUE, LENGTH, INDEX, RANK and SYNTAX
// errors) run three ways in workspaces set up alike: typed in immediate
// execution, and as the line of a defined function with the shortcuts on
// and off; and as the line of a function called in another context (by ⍎,
// ⎕EA or ⎕EC of a variable's text, inside each or an operator, under a
// suspended function or a trace) with the shortcuts on and off. What each
// prints (an error report's statement and caret read relative to the
// statement), the variables' values and types afterwards, and the heap's
// consistency must agree. A fixed sample runs by default,
// the whole campaign under the label fuzz.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/support/fuzz_campaign.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/load_check.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace token_loop_paths_test {
namespace {

// The variables every statement starts from; the names the statements use.
const char* const kSetup =
    "⎕PW←254 ⋄ A←3 ⋄ B←1 0 1 ⋄ C←'abc' ⋄ E←⍳0 ⋄ H←1E308 ⋄ K←2147483647 ⋄ L←¯2147483647 ⋄ M←100 4⍴⍳400 ⋄ "
    "N←(1 2)(3 4 5) ⋄ R←0 4⍴0 ⋄ S←'' ⋄ T←⍳4 ⋄ V←⍳10 ⋄ X←2.5 ⋄ I←37";
const std::vector<std::string> kNames = {"A", "B", "C", "E", "H", "K", "L", "M", "N", "R", "S", "T", "V", "X", "I"};

// A random statement over the names above. Functions whose results could
// outgrow the workspace (reshape, take, drop, index generator) get small
// left arguments, so that no statement's fate hangs on the few bytes a
// defined function takes.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string statement() {
    std::string s = one_statement();
    while (pick(5) == 0) s += " ⋄ " + one_statement();
    return s;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <std::size_t N>
  std::string from(const char* const (&choices)[N]) {
    return choices[pick(N)];
  }

  std::string name() { return kNames[pick(kNames.size())]; }

  std::string literal() {
    static const char* const kLiterals[] = {"0",   "1",          "2",      "100", "1000", "¯1",   "2147483647",
                                            "1E308", "0.5",      "'ab'",   "'x'", "⍬",    "1 2",  "2.5 ¯3",
                                            "1 0 1", "¯2147483647", "0.1", "3E9"};
    return from(kLiterals);
  }

  std::string small() {
    static const char* const kSmall[] = {"0", "1", "2", "3", "2 2", "A", "¯1", "'a'", "2.5", "1 2", "⍬"};
    return from(kSmall);
  }

  std::string index_list(int depth) {
    switch (pick(4)) {
      case 0: return "M[" + expr(depth) + ";]";
      case 1: return "M[" + expr(depth) + ";" + expr(depth) + "]";
      case 2: return "M[;" + from({"1", "2 3", "4", "0", "5", "⍳4"}) + "]";
      default: return name() + "[" + expr(depth) + "]";
    }
  }

  std::string term(int depth) {
    switch (depth <= 0 ? pick(2) : pick(7)) {
      case 0: return name();
      case 1: return literal();
      case 2: return "(" + expr(depth - 1) + ")";
      case 3: return index_list(depth - 1);
      case 4: return "(" + name() + "←" + expr(depth - 1) + ")";
      case 5: return "1+100|" + name();
      default: return from({"T[2]", "V[A]", "M[1+100|I;]", "N[2]", "C[1 1 2]"});
    }
  }

  std::string expr(int depth) {
    static const char* const kMonadic[] = {"-", "⍕", "⍴", ",", "|", "×", "⌽", "↑", "⊂", "⊃", "+", "÷", "⌈", "~"};
    static const char* const kDyadic[] = {"+", "-", "×", "÷", "|", "⌈", "⌊", "=", "<", "≠", ",", "⍪", "∊", "⍳", "*",
                                          "≡", "∧"};
    if (depth <= 0) return term(0);
    switch (pick(6)) {
      case 0: return from(kMonadic) + expr(depth - 1);
      case 1: return small() + from({"⍴", "↑", "↓"}) + expr(depth - 1);
      case 2: return "⍳" + small();
      case 3: return term(depth - 1);
      default: return term(depth - 1) + from(kDyadic) + expr(depth - 1);
    }
  }

  std::string one_statement() {
    std::string s;
    switch (pick(10)) {
      case 0: s = "T←" + index_list(2); break;
      case 1: s = "R←R⍪" + expr(1); break;
      case 2: s = "S←⍕" + expr(2); break;
      case 3: s = name() + "[" + expr(1) + "]←" + expr(2); break;
      case 4: s = "M[" + expr(1) + ";" + from({"", "2", "1 3"}) + "]←" + expr(1); break;
      case 5: s = expr(3); break;
      default: s = name() + "←" + expr(3); break;
    }
    // Now and then a fault: a name without a value, a bracket or
    // parenthesis without its partner, a function with nothing to take.
    switch (pick(14)) {
      case 0: return "QQ+" + s;
      case 1: return "(" + s;
      case 2: return s + ")";
      case 3: return s + "]";
      case 4: return "+" + s;
      case 5: return s + "+";
      default: return s;
    }
  }

  std::mt19937 rng_;

 public:
  // A program whose names the token loop resolves apart from a plain
  // variable's or function's: an operator's operand, the members of the
  // object whose method runs, a member after a dot, a selective
  // assignment's target (its model fetched by name), names with no value.
  // The definitions, then F's one line (F is run by the caller).
  std::vector<std::string> names_program() {
    static const char* const kOperands[] = {"-", "⌽", "⍕", "+/", "|", "D", "D¨"};
    std::vector<std::string> lines = {"∇Z←D Y", "Z←Y,1", "∇"};
    // The operator: its operand and argument used in its line.
    const std::string g = pick(2) ? "G " : "G¨";
    const std::string op_lines[] = {"Z←G Y", "Z←(" + g + "Y)," + expr(1), "Z←" + g + expr(1), "Z←Y,G Y",
                                    "Z←G G Y", "Z←QQ,G Y", "Z←(⍴G Y)," + name()};
    lines.insert(lines.end(), {"∇Z←(G OP)Y", op_lines[pick(7)], "∇"});
    // A dyadic operator whose right operand is an array: one right of it
    // and a function right of that is its operand alone.
    lines.insert(lines.end(), {"∇Z←(G WOP H)Y", pick(2) ? "Z←(G Y),H" : "Z←H,⍴G Y", "∇"});
    // A class whose method reads and assigns its members and globals, and
    // calls the class's other methods by their plain names (M1 also a
    // workspace function's name, which the member hides), now and then in
    // loops, and localises names now and then, a member's among them (the
    // local hides the member).
    const std::string method_lines[] = {"P←P+1",
                                        "Q←Q," + name(),
                                        "P←" + expr(2),
                                        "T←P+Q",
                                        "P←Q[1]+" + expr(1),
                                        one_statement(),
                                        "P←QQ+1",
                                        "(2↑Q)←P",
                                        "P←P," + name(),
                                        "P←M1 " + expr(1),
                                        "P←" + expr(1) + " M2 M1 P",
                                        "P←M0+M1 P-1",
                                        "Q←Q,(M1 " + name() + ")," + expr(1) + " M2 M0"};
    constexpr int kMethodLines = 13;
    lines.insert(lines.end(), {"∇Z←M1 Y", "Z←'workspace'", "∇"});
    // (The loops count with KK, a name no statement here assigns.)
    const char* const kHeaders[] = {"∇Z←MM", "∇Z←MM;P", "∇Z←MM;KK;I", "∇Z←MM;P;KK;I"};
    lines.insert(lines.end(), {"∇CLS {", "P←5", "Q←1 2", "∇Z←M0", "Z←P", "∇", "∇Z←M1 Y", "Z←Y+1", "∇", "∇Z←X M2 Y",
                               "Z←X×Y", "∇", kHeaders[pick(4)]});
    const std::string& body = method_lines[pick(kMethodLines)];
    switch (pick(4)) {
      case 0: lines.insert(lines.end(), {"P←1", ":For I :In ⍳3", body, "P←P+I", ":EndFor"}); break;
      case 1: lines.insert(lines.end(), {"KK←0", ":While KK<3", "KK←KK+1", body, ":EndWhile"}); break;
      case 2: lines.push_back("KK←0 ⋄ :Repeat ⋄ KK←KK+1 ⋄ " + body + " ⋄ :Until KK≥3"); break;
      default: lines.push_back(body); break;
    }
    lines.insert(lines.end(), {"Z←P Q", "∇", "}", "O←⎕NEW 'CLS'"});
    const std::string call = from(kOperands) + "OP " + expr(1);
    const std::string array_operand = from(kOperands) + " WOP " + term(1) + " " +
                                      from({"+", "-", "D", "⌽", "+/", "-¨", "(⌽OP)", "(- WOP 1)", ""}) + " " + expr(1);
    const std::string f_lines[] = {
        "T←" + call,
        "T←" + expr(1) + "," + call,
        "T←O.MM",
        "T←O.MM,O.P",
        "O.P←" + expr(1) + " ⋄ T←O.P",
        "T←O.Q+" + expr(1),
        "(O.P)←" + expr(1) + " ⋄ T←O.P",
        "(2↑V)←" + expr(1),
        "(V[2 3])←" + expr(1),
        "(1↑T[2 3])←" + expr(1),
        "(⌽C)←'xyz' ⋄ T←C",
        "T←QQ+" + expr(1),
        "T←" + name() + "," + "QQ",
        "(" + name() + " QQ)←1 2 ⋄ T←QQ",
        "T←" + array_operand,
        "T←" + expr(1) + "," + array_operand,
    };
    lines.insert(lines.end(), {"∇F", f_lines[pick(16)], "∇"});
    return lines;
  }
};

using Session = test::DefiningWorkspace;

enum class Way { Immediate, Function, FunctionWithoutShortcuts, InContext, InContextWithoutShortcuts };

// The lines that call F in another context than the session's: by ⍎, ⎕EC
// and ⎕EA of text in a variable, a function's argument or local, inside
// each, through a defined operator, while another function is suspended on
// a line that holds a name, with a trace on another function.
const std::vector<std::vector<std::string>> kContexts = {
    {"P←'F'", "⍎P"},
    {"P←'F'", "X←⎕EC P"},
    {"P←'F'", "'' ⎕EA P"},
    {"∇RUN P", "⍎P", "∇", "RUN 'F'"},
    {"∇RUN;P", "P←'F'", "⎕EC P", "∇", "RUN"},
    {"∇Z←W Y", "F", "Z←Y", "∇", "W¨1 2"},
    {"∇Z←W Y", "F", "Z←Y", "∇", "∇Z←(G OP) Y", "Z←G Y", "∇", "W OP 1"},
    {"∇SUSP;P", "P←1", "P←(÷0)+P", "∇", "SUSP", "F"},
    {"∇OTHER", "⍝", "∇", "1 ⎕TRACE 'OTHER'", "F"},
};

// An error report shows a function's line as "F[1] " and then the
// statement, and immediate execution's indented six blanks: the function's
// form becomes the other, its caret line moved along.
std::string as_immediate(const std::string& out) {
  std::string result;
  bool moved = false;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    const bool caret = !line.empty() && line.find_first_not_of(" ^") == std::string::npos;
    if (line.rfind("F[1] ", 0) == 0) {
      line = "      " + line.substr(5);
      moved = true;
    } else if (moved && caret) {
      line = " " + line;
      moved = false;
    } else {
      moved = false;
    }
    result += line + (end == std::string::npos ? "" : "\n");
  }
  return result;
}

// What one way gives: the statement's output (as immediate execution
// shows it), then each variable's representation, shape and value. In a
// context, the lines of kContexts[context] call F.
std::string run(Way way, const std::string& statement, std::size_t context = 0) {
  Session s;
  shortcuts_on() = way != Way::FunctionWithoutShortcuts && way != Way::InContextWithoutShortcuts;
  std::string out = s.type({kSetup});
  if (way == Way::Immediate) {
    out += s.type({statement});
  } else if (way == Way::InContext || way == Way::InContextWithoutShortcuts) {
    s.type({"∇F", statement, "∇"});
    for (const std::string& line : kContexts[context]) out += s.type({line});
  } else {
    s.type({"∇F", statement, "∇"});
    out += as_immediate(s.type({"F"}));
  }
  // Suspended functions go; the values are read at no level.
  for (int k = 0; k < 3; ++k) out += s.type({"→"});
  shortcuts_on() = true;
  for (const std::string& n : kNames) out += n + ": " + s.type({"(⎕DR " + n + ")(⍴" + n + ")" + n});
  if (!heap_consistent(s.ws())) out += "heap inconsistent\n";
  return out;
}

TEST(TokenLoopPaths, StatementsAgreeInFunctionsAndImmediateExecution) {
  const int rounds = test::campaign_rounds("ZEMA_TOKEN_LOOP_ROUNDS", 300, 20000);
  for (int r = 0; r < rounds; ++r) {
    Generator g(static_cast<std::uint32_t>(r));
    const std::string statement = g.statement();
    const std::string immediate = run(Way::Immediate, statement);
    const std::string function = run(Way::Function, statement);
    const std::string general = run(Way::FunctionWithoutShortcuts, statement);
    ASSERT_TRUE(immediate == function) << "round " << r << ": " << statement << test::first_difference(immediate, function);
    ASSERT_TRUE(function == general) << "round " << r << ": " << statement << test::first_difference(function, general);
    const std::size_t c = static_cast<std::size_t>(r) % kContexts.size();
    const std::string context = run(Way::InContext, statement, c);
    const std::string context_general = run(Way::InContextWithoutShortcuts, statement, c);
    ASSERT_TRUE(context == context_general)
        << "round " << r << ", context " << c << ": " << statement << test::first_difference(context, context_general);
  }
  shortcuts_on() = true;
}

// Names that the token loop resolves apart from plain variables and
// functions (operands, members in a method and after a dot, selective
// assignment targets, names without a value) give the same with the
// shortcuts on and off: each line's output, the values, and a workspace
// that passes a loaded image's checks. A fixed sample runs by default, the
// whole campaign under the label fuzz.
class TokenLoopNames : public test::WsSessionTest {
 protected:
  TokenLoopNames() : WsSessionTest("tokennames") {}

  std::string run(bool on, const std::vector<std::string>& program) {
    test::ShortcutsSet sw(on);
    test::WsSession s(task_, 1u << 20);
    std::string out = s.type({kSetup});
    for (const std::string& line : program) out += s.type({line});
    out += s.type({"F"});
    out += s.type({")SIC"});
    out += s.type({"O.MM"});  // the method itself, whatever F did
    out += s.type({")SIC"});
    for (const std::string& n : kNames) out += n + ": " + s.type({"(⎕DR " + n + ")(⍴" + n + ")" + n});
    out += s.type({"O.P O.Q"});
    if (out.find("SYSTEM ERROR") != std::string::npos) out += "said SYSTEM ERROR\n";
    if (!heap_consistent(s.ws()) || check_loaded_image(s.ws()) != 0) out += "workspace unsound\n";
    return out;
  }
};

TEST_F(TokenLoopNames, ResolvedApartAgree) {
  const int rounds = test::campaign_rounds("ZEMA_TOKEN_LOOP_ROUNDS", 150, 20000);
  const bool show = std::getenv("ZEMA_TOKEN_LOOP_SHOW") != nullptr;
  for (int r = 0; r < rounds; ++r) {
    Generator g(static_cast<std::uint32_t>(r) + 0x4E000000u);
    const std::vector<std::string> program = g.names_program();
    std::string text;
    for (const std::string& line : program) text += line + "\n";
    if (show) std::printf("round %d\n%s", r, text.c_str()), std::fflush(stdout);
    const std::string general = run(false, program);
    const std::string shortcut = run(true, program);
    if (show) std::printf("%s\n", shortcut.c_str());
    ASSERT_EQ(shortcut.find("said SYSTEM ERROR"), std::string::npos) << "round " << r << ":\n" << text << shortcut;
    ASSERT_EQ(shortcut.find("workspace unsound"), std::string::npos) << "round " << r << ":\n" << text << shortcut;
    ASSERT_TRUE(general == shortcut) << "round " << r << ":\n" << text << test::first_difference(general, shortcut);
  }
}

// Statements whose names change value while they run: an entry that names
// a variable keeps the value it named when an assignment further left in
// the statement (or an indexed assignment) replaces it, however many such
// entries wait.
TEST(TokenLoopPaths, PendingReadersKeepTheValueTheyNamed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(A←10)+A", "13"},
      {"A+(A←10)", "20"},
      {"A,A,(A←10),A", "10 10 10 3"},
      {"((A←10)+A)×A", "39"},
      {"((A←A+1)+A)×A", "21"},
      {"(T[1]←9),T", "9 1 2 3 4"},
      {"T,(T[1]←9)", "9 2 3 4 9"},
      {"(V←V×10)+V", "11 22 33 44 55 66 77 88 99 110"},
      {"(C←C,'d')≡C", "0"},
      {"(A B)←(B A) ⋄ A ⋄ B", "1 0 1\n3"},
      {"A+(A←A+1)+A", "11"},
  };
  for (const auto& [statement, expected] : cases) {
    const std::string immediate = run(Way::Immediate, statement);
    for (Way way : {Way::Immediate, Way::Function, Way::FunctionWithoutShortcuts}) {
      const std::string out = way == Way::Immediate ? immediate : run(way, statement);
      const std::string shown = out.substr(0, out.find("A: "));
      EXPECT_EQ(shown, expected + "\n") << statement;
      EXPECT_EQ(out, immediate) << statement;
    }
  }
}

}  // namespace
}  // namespace token_loop_paths_test
}  // namespace zema
