// Random defined functions of scalar statements, branches of every common
// form and control structures (clauses and ends now and then with statements
// after them on their lines), run twice in fresh workspaces, with the
// shortcuts off (every statement through the token loop) and on: the whole
// session output (results, error reports, traces and stops), ⎕LC, the
// names' values and the workspace's free room must be the same (the
// functions show ⎕LC and ⎕WA as they run too, and are now and then called
// where the calling statement holds names they assign, or in another
// context: by ⍎, ⎕EA or ⎕EC of text in a variable, a local or an argument,
// inside each or a defined operator, while another function is suspended,
// with a trace or a stop on another function; as a method of a class
// called through a reference, some of the names it reads and the functions
// it calls moved in as members while globals of the same names hold
// values, those calls now and then written through ⎕THIS; now and then a
// line leaves a new value above its own copy). Values
// include the edges of the kernels: integers that overflow into floats,
// floats past the largest double, fractions, booleans, one-element and
// empty vectors, names without a value; conditions that are not 0 or 1 and
// branches that are not integers; parentheses nested past the evaluators'
// depth; defined functions called on expressions, monadic and dyadic, in
// and out of parentheses. The generator is seeded, so a failing case
// is the same on every run; the message gives the function. The default run
// takes a sample; the campaign runs the whole under the fuzz label.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcuts_set.h"
#include "interpreter/workspace/shortcuts.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace scalar_statement_paths_test {
namespace {

// A workspace of its own with a recording session, made current while it runs.
class Session {
 public:
  Session() : saved_(lex_routes()) {
    install_definition_routes();
    task_.wsBase = tw_.ws();
  }
  ~Session() { lex_routes() = saved_; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  std::string type(const std::vector<std::string>& lines) {
    test::CurrentTask current(&task_);
    std::string out;
    for (const std::string& l : lines) {
      out += "      " + l + "\n";
      for (char c : test::run_line(l, task_, tw_.ws())) out += c == '\r' ? '\n' : c;
    }
    return out;
  }

 private:
  LexRoutes saved_;
  test::TestWorkspace tw_{1u << 20};
  test::CaptureTask task_;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : g_(seed) {}

  int pick(int n) { return static_cast<int>(g_() % static_cast<unsigned>(n)); }
  bool chance(int in) { return pick(in) == 0; }

  // A number as APL writes it, edge values often.
  std::string number() {
    static const char* const kEdges[] = {
        "0",           "1",          "¯1",          "2",       "3",       "7",      "10",     "2147483647",
        "¯2147483648", "2147483646", "¯2147483647", "65536",   "46341",   "0.5",    "2.5",    "¯0.25",
        "1E308",       "¯1E308",     "1E¯300",      "1E10",    "3.0",     "0.1",    "100",    "1E154",
    };
    if (chance(3)) return std::to_string(pick(6));
    return kEdges[pick(static_cast<int>(sizeof kEdges / sizeof kEdges[0]))];
  }

  std::string name() {
    static const char* const kNames[] = {"A", "B", "C", "X", "Y", "I", "K", "E", "Q"};
    return kNames[pick(9)];
  }

  // A name or number; now and then something the statements without the
  // token loop leave to it: a label, a niladic or monadic function, a
  // system variable, a strand.
  std::string leaf() {
    if (chance(12)) {
      static const char* const kOthers[] = {"L1", "G", "(H 2)", "⎕IO", "1 0", "(,2)", "⍬"};
      return kOthers[pick(7)];
    }
    return chance(2) ? name() : number();
  }

  std::string expression(int depth) {
    static const char* const kDyadic[] = {"+", "-", "×", "÷", "|", "⌈", "⌊", "*", "<", "≤", "=", "≥",
                                          ">", "≠", "∧", "∨", "⍲", "⍱", "!", "○", "⍟", "+", "-", "×", "<"};
    static const char* const kMonadic[] = {"-", "×", "÷", "|", "⌈", "⌊", "~", "!", "*", "⍟", "○", "+", "-"};
    if (depth <= 0 || chance(4)) return leaf();
    // Now and then parentheses nested about as deep as the evaluators go.
    if (chance(40)) {
      const std::size_t n = static_cast<std::size_t>(13 + pick(6));
      return std::string(n, '(') + expression(depth - 1) + std::string(n, ')');
    }
    // Now and then a defined function's call, its argument an expression
    // (the function may meet an error in its own line, and is suspended;
    // a monadic one given a left argument is VALENCE ERROR).
    if (chance(10))
      return chance(2) ? "H " + expression(depth - 1) : leaf() + (chance(6) ? " H " : " J ") + expression(depth - 1);
    switch (pick(6)) {
      case 0: return kMonadic[pick(13)] + expression(depth - 1);
      case 1: return "(" + expression(depth - 1) + ")" + kDyadic[pick(25)] + expression(depth - 1);
      case 2: return "(" + expression(depth - 1) + ")";
      default: return leaf() + kDyadic[pick(25)] + expression(depth - 1);
    }
  }

  // A comparison.
  std::string comparison() {
    static const char* const kCompare[] = {"<", "≤", "=", "≥", ">", "≠"};
    return leaf() + kCompare[pick(6)] + expression(1);
  }

  // A condition: mostly a comparison, now and then anything.
  std::string condition() { return chance(6) ? expression(2) : comparison(); }

  // A branch of one of the common forms to `target` or nowhere, never back
  // (so that every function ends): a target multiplied only by a comparison.
  std::string branch(const std::string& target) {
    const std::string c = condition();
    switch (pick(10)) {
      case 0: return "→(" + c + ")/" + target;
      case 1: return "→" + name() + "/" + target;
      case 2: return "→(" + c + ")⍴" + target;
      case 3: return "→" + target + "×" + comparison();
      case 4: return "→" + target + "×⍳" + c;
      case 5: return "→(" + std::string(chance(2) ? "-" : "") + c + ")↑" + target;
      case 6: return "→" + target;
      case 7: return chance(2) ? "→0" : "→⍬";
      case 8: return "→" + target + "+0×" + expression(1);
      default: return "→(" + c + ")/" + target;
    }
  }

  // An assignment to a name the loops do not count with.
  std::string assignment() {
    static const char* const kTargets[] = {"A", "B", "C", "X", "Y", "E", "Q"};
    return std::string(kTargets[pick(7)]) + "←" + expression(3);
  }

  // A target after line `from` of a function whose lines `targets` may be
  // branched to: a label or line number of one of them, or a line beyond
  // the end. Only lines outside every structure are targets, and no
  // structure's middle or end, so that no branch leaves a structure's end
  // to take another's record and loop for ever.
  std::string forward(int from, const std::vector<bool>& targets) {
    const int lines = static_cast<int>(targets.size());
    std::vector<int> candidates;
    for (int n = from; n <= lines; ++n)
      if (targets[static_cast<std::size_t>(n - 1)]) candidates.push_back(n);
    if (candidates.empty() || chance(5)) return std::to_string(lines + 1 + pick(3));
    const int to = candidates[static_cast<std::size_t>(pick(static_cast<int>(candidates.size())))];
    return chance(4) ? std::to_string(to) : "L" + std::to_string(to);
  }

  // Which lines are outside every structure and begin none of its clauses.
  static std::vector<bool> top_lines(const std::vector<std::string>& body) {
    std::vector<bool> top;
    int level = 0;
    for (const std::string& s : body) {
      const auto starts = [&](const char* k) { return s.rfind(k, 0) == 0; };
      const bool closes = starts(":End") || starts(":Until");
      const bool middle =
          starts(":Else") || starts(":AndIf") || starts(":OrIf") || starts(":Catch") || starts(":Case");
      // A loop written whole on one line opens and closes there.
      const bool whole = s.find(" ⋄ :End") != std::string::npos || s.find(" ⋄ :Until") != std::string::npos;
      if (closes) --level;
      top.push_back(level == 0 && !closes && !middle);
      if (!whole && (starts(":If") || starts(":While") || starts(":Repeat") || starts(":For") || starts(":Try") ||
                     starts(":Select")))
        ++level;
    }
    return top;
  }

  // A clause that ends a block (:Else, an end), now and then with a
  // statement after it on its line.
  std::string clause(const char* keyword) {
    return chance(4) ? std::string(keyword) + " ⋄ " + assignment() : std::string(keyword);
  }

  // The body of a function: lines without labels, which are added after.
  void block(std::vector<std::string>& out, int depth) {
    const int n = 1 + pick(3);
    for (int k = 0; k < n; ++k) {
      switch (depth > 0 ? pick(16) : pick(4)) {
        case 0:
        case 1: out.push_back(assignment()); break;
        case 2: out.push_back(assignment() + " ⋄ " + assignment()); break;
        case 3: out.push_back("#BRANCH"); break;  // a forward branch, its target set below
        case 4:
        case 5: {
          out.push_back(":If " + condition());
          if (chance(4)) out.push_back(std::string(chance(2) ? ":AndIf " : ":OrIf ") + condition());
          block(out, depth - 1);
          if (chance(2)) {
            out.push_back(":ElseIf " + condition());
            block(out, depth - 1);
          }
          if (chance(2)) {
            out.push_back(clause(":Else"));
            if (!chance(5)) block(out, depth - 1);
          }
          out.push_back(clause(":EndIf"));
          break;
        }
        case 6: {
          out.push_back(":While K<" + std::to_string(2 + pick(8)) + (chance(3) ? "" : "+0×" + condition()));
          out.push_back("K←K+1");
          block(out, depth - 1);
          // Now and then closed by a test of its own.
          out.push_back(chance(4) ? ":Until K≥" + std::to_string(2 + pick(8)) + (chance(3) ? "" : "+0×" + condition())
                                  : clause(":EndWhile"));
          break;
        }
        case 7: {
          out.push_back(":Repeat");
          out.push_back("K←K+1");
          block(out, depth - 1);
          out.push_back(":Until K≥" + std::to_string(2 + pick(8)) + (chance(3) ? "" : "+0×" + condition()));
          break;
        }
        case 8: {
          // Items of every kind: the next integer is written in place, any
          // other item assigned; now and then a loop of nothing but its ends.
          static const char* const kItems[] = {"1.5 ¯2", "'ab'", "(1 2)(3 4)", "5", "⍬", "2 2⍴⍳4"};
          out.push_back(":For I :In " + (chance(2) ? "⍳" + std::to_string(pick(4)) : std::string(kItems[pick(6)])));
          if (!chance(5)) block(out, depth - 1);
          out.push_back(clause(":EndFor"));
          break;
        }
        case 13: {
          // A counted :Repeat, or one left by :Leave, closed by :EndRepeat.
          if (chance(2)) {
            out.push_back(":Repeat " + std::to_string(pick(4)));
            if (!chance(5)) block(out, depth - 1);
          } else {
            // The test first, so that a :Continue after the count ends it too.
            out.push_back(":Repeat");
            out.push_back(":If K≥" + std::to_string(2 + pick(8)));
            out.push_back(":Leave");
            out.push_back(":EndIf");
            out.push_back("K←K+1");
            block(out, depth - 1);
          }
          out.push_back(clause(":EndRepeat"));
          break;
        }
        case 9: {
          // A loop on a label, bounded by K.
          out.push_back("#LOOP");
          out.push_back("K←K+1");
          block(out, depth - 1);
          out.push_back("#BACK");
          break;
        }
        case 10: {
          // The line counter, names' values, and the free room (which
          // compacts the workspace there and shows whether every line's
          // copy, made or not, left the heap as the token loop does).
          static const char* const kShows[] = {"⎕←⎕LC", "⎕←⎕WA", "⎕←⎕LC,⎕WA"};
          out.push_back(chance(3) ? kShows[pick(3)] : "⎕←" + name() + " " + name());
          break;
        }
        case 11:
          out.push_back(":Try");
          block(out, depth - 1);
          out.push_back(":CatchAll");
          out.push_back("⎕←⎕EN");
          out.push_back(":EndTry");
          break;
        case 12: {
          out.push_back(":Select " + leaf());
          for (int c = 1 + pick(3); c > 0; --c) {
            out.push_back(chance(3) ? ":CaseList " + number() + " " + number() : ":Case " + number());
            block(out, depth - 1);
          }
          if (chance(2)) {
            out.push_back(clause(":Else"));
            block(out, depth - 1);
          }
          out.push_back(clause(":EndSelect"));
          break;
        }
        case 14:
          // A value made above the line's copy, so that the next line finds
          // that copy below the heap top.
          out.push_back("S←⍕" + expression(1));
          break;
        case 15: {
          // A loop written whole on one line, its end going back to the
          // statement after its opening one; now and then a second loop
          // after it on the same line, whose end must find its own opening.
          const auto loop = [&] {
            const std::string bound = std::to_string(2 + pick(8));
            switch (pick(8)) {
              case 0: return ":For I :In ⍳" + std::to_string(pick(4)) + " ⋄ " + assignment() + " ⋄ :EndFor";
              case 1:
                return ":While K<" + bound + (chance(3) ? "+0×" + condition() : "") + " ⋄ K←K+1 ⋄ " + assignment() +
                       " ⋄ :EndWhile";
              case 2: return ":Repeat ⋄ K←K+1 ⋄ " + assignment() + " ⋄ :Until K≥" + bound;
              case 3:
                // Counted, closed by its end.
                return ":Repeat " + std::to_string(pick(4)) + " ⋄ K←K+1 ⋄ " + assignment() + " ⋄ :EndRepeat";
              case 4: {
                // Items whose next one is not written in place, or a control
                // variable the body makes another kind of value.
                // (Quotes doubled: the line is quoted in ⎕FX's argument.)
                static const char* const kItems[] = {"1.5 ¯2", "''ab''", "(1 2)(3 4)", "5", "2 2⍴⍳4", "⍳3", "0 1 1"};
                static const char* const kChanges[] = {"I←I+0.5", "I←,I", "⎕EX ''I''", "I←''a''", "I←I+1"};
                return ":For I :In " + std::string(kItems[pick(7)]) + " ⋄ " +
                       (chance(2) ? std::string(kChanges[pick(5)]) : assignment()) + " ⋄ :EndFor";
              }
              case 5:
                // Left, or its pass cut short, from within the line.
                return ":For I :In ⍳" + std::to_string(pick(4)) + " ⋄ K←K+1 ⋄ " + (chance(2) ? ":Leave" : ":Continue") +
                       " ⋄ " + assignment() + " ⋄ :EndFor";
              case 6: {
                const std::string cut = chance(2) ? " ⋄ :Continue ⋄ " : " ⋄ :Leave ⋄ ";
                if (chance(2))
                  return ":While K<" + bound + " ⋄ K←K+1" + cut + assignment() + (chance(2) ? " ⋄ :End" : " ⋄ :EndWhile");
                return ":Repeat " + bound + " ⋄ K←K+1" + cut + assignment() + (chance(2) ? " ⋄ :End" : " ⋄ :EndRepeat");
              }
              default:
                // A loop nested in another on the same line (both take the
                // line's one record), or an end whose body meets an error.
                return chance(2) ? ":For I :In ⍳2 ⋄ :For I :In ⍳" + std::to_string(pick(4)) +
                                       " ⋄ K←K+1 ⋄ :EndFor ⋄ " + assignment() + " ⋄ :EndFor"
                                 : ":For I :In ⍳" + std::to_string(1 + pick(3)) + " ⋄ " + assignment() + " ⋄ K←K÷" +
                                       std::to_string(pick(2)) + " ⋄ :EndFor";
            }
          };
          const std::string first = loop();
          out.push_back(chance(3) ? first + " ⋄ " + loop() : first);
          break;
        }
        default: out.push_back("#BRANCH"); break;
      }
    }
  }

  // The lines of ⎕FX for a function F of random statements.
  std::vector<std::string> function() {
    std::vector<std::string> body;
    block(body, 2);
    const int lines = static_cast<int>(body.size());
    const std::vector<bool> targets = top_lines(body);
    std::vector<int> loops;
    for (int i = 0; i < lines; ++i) {
      const int n = i + 1;
      std::string& s = body[static_cast<std::size_t>(i)];
      if (s == "#BRANCH") {
        s = branch(forward(n + 1, targets));
      } else if (s == "#LOOP") {
        loops.push_back(n);
        s = "K←K+0";
      } else if (s == "#BACK") {
        const std::string back = "L" + std::to_string(loops.back());
        loops.pop_back();
        const std::string c = "K<" + std::to_string(2 + pick(8));
        switch (pick(5)) {
          case 0: s = "→(" + c + ")/" + back; break;
          case 1: s = "→" + back + "×" + c; break;
          case 2: s = "→(" + c + ")⍴" + back; break;
          case 3: s = "→" + back + "×⍳" + c; break;
          default: s = "→(" + c + ")↑" + back; break;
        }
      }
      s = "L" + std::to_string(n) + ":" + s + (chance(8) ? " ⍝ note" : "");
    }
    return body;
  }

  // `text` with each call of H and J written ⎕THIS.H and ⎕THIS.J: the name
  // alone, not part of a longer one, a blank after it.
  static std::string through_this(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const unsigned char before = i > 0 ? static_cast<unsigned char>(text[i - 1]) : ' ';
      const bool alone = (c == 'H' || c == 'J') && i + 1 < text.size() && text[i + 1] == ' ' &&
                         !(before < 0x80 && std::isalnum(before));
      if (alone) out += "⎕THIS.";
      out += c;
    }
    return out;
  }

  // The line that defines F of `body`.
  static std::string fx_line(const std::vector<std::string>& body) {
    std::string fx = "⎕FX 'F'";
    for (const std::string& l : body) fx += " '" + l + "'";
    return fx;
  }

  // The lines that give the names F reads their first values.
  void push_values(std::vector<std::string>& lines) {
    lines.push_back("A←" + number() + " ⋄ B←" + number() + " ⋄ C←" + number() + " ⋄ X←" + number());
    lines.push_back(std::string("Y←") + (chance(3) ? "⍬" : "," + number()) + " ⋄ E←" + number() + " ⋄ K←0 ⋄ I←0");
    lines.push_back(chance(2) ? "⎕EX 'Q'" : "Q←" + number());
  }

  // The session lines of a case whose function runs where lines meet the
  // edges of the line-to-line step: the workspace filled to a few hundred
  // or thousand bytes (a line's copy then may not fit where the last one
  // lay, and WS FULL may come at any line), the integrity check on, a stop
  // taken and the function redefined, erased or left alone while it is
  // suspended, before it is resumed.
  std::vector<std::string> edge_session() {
    std::vector<std::string> body = function();
    // Now and then an :Else that no structure takes, first or last (within
    // the body it would change the structures around it, which may then
    // loop for ever).
    if (chance(4)) body.insert(chance(2) ? body.begin() : body.end(), chance(2) ? ":Else" : ":Else ⋄ A←3");
    // A loop's count goes on now and then with :Continue or :Leave, and an
    // assignment now and then with :Return.
    const std::string count = ":K←K+1";
    for (std::string& l : body) {
      const bool counts = l.size() > count.size() && l.compare(l.size() - count.size(), count.size(), count) == 0;
      if (counts && chance(3)) l += chance(2) ? " ⋄ :Continue" : " ⋄ :Leave";
      if (!counts && l.find("←") != std::string::npos && l.find(":K←") == std::string::npos && chance(30))
        l += " ⋄ :Return";
    }
    const int n = static_cast<int>(body.size());
    const std::string fx = fx_line(body);
    std::vector<std::string> lines = {fx, "⎕FX 'Z←G' 'Z←5'", "⎕FX 'Z←H Y' 'Z←Y+1'", "⎕FX 'Z←X J Y' 'Z←X-2×Y'"};
    push_values(lines);
    if (chance(3)) lines.push_back("⊣9 ⎕CONF 1");
    const bool traced = chance(3);
    if (traced) lines.push_back(std::to_string(1 + pick(n)) + " ⎕TRACE 'F'");
    const bool stop = !chance(3);
    if (stop) lines.push_back(std::to_string(1 + pick(n)) + " " + std::to_string(1 + pick(n)) + " ⎕STOP 'F'");
    const std::string fill = "P←(⌊0⌈(⎕WA-" + std::to_string(4000 + 40 * pick(100)) + ")÷4)⍴7";
    // Not with a trace: a traced loop in a nearly full workspace meets WS
    // FULL sooner without the shortcuts than with them, whatever the step
    // from line to line does.
    const bool tight = !traced && !chance(3);
    if (tight) lines.push_back(fill);
    lines.push_back("F");
    if (stop) {
      // The function is changed with room to spare (where the definition
      // itself meets WS FULL is not what this compares), then the room is
      // taken again.
      if (tight) lines.push_back("⎕EX 'P'");
      switch (pick(4)) {
        case 0: lines.push_back("⎕EX 'F'"); break;
        case 1: lines.push_back(fx); break;
        case 2: lines.push_back("⎕FX 'F' 'K←K+1' 'A←A+1'"); break;
        default: break;
      }
      if (tight) lines.push_back(fill);
    }
    for (int k = 0; k < 3; ++k) lines.push_back("⎕LC ⋄ →⎕LC");
    lines.push_back("⎕EX 'P'");
    for (const char* l : {"⎕LC", "A B C X Y E K I", "Q", "→ ⋄ →", "⎕WA"}) lines.emplace_back(l);
    return lines;
  }

  // The session lines of one case.
  std::vector<std::string> session() {
    const std::vector<std::string> body = function();
    // Now and then F is made a method of a class, with some of the
    // functions it calls and some of the names it reads (members that
    // its statements name beside its locals and the globals), and called
    // through a reference; it then at times localises some of its names.
    const bool method = chance(6);
    std::string fx = fx_line(body);
    if (method && chance(3) != 0) {
      std::string header = "⎕FX 'F";
      for (const char* local : {";A", ";K", ";I", ";B", ";C"})
        if (chance(2)) header += local;
      fx = header + fx.substr(std::string("⎕FX 'F").size());
    }
    // Now and then a method calls H and J through ⎕THIS (the members when
    // they were moved in; else the chain finds no member).
    if (method && chance(2)) fx = through_this(fx);
    std::vector<std::string> lines = {fx, "⎕FX 'Z←G' 'Z←5'", "⎕FX 'Z←H Y' 'Z←Y+1'", "⎕FX 'Z←X J Y' 'Z←X-2×Y'"};
    if (chance(4)) lines.push_back("⎕IO←0");
    if (chance(4)) lines.push_back("⎕CT←0");
    push_values(lines);
    const int n = static_cast<int>(body.size());
    if (chance(5)) lines.push_back(std::to_string(1 + pick(n)) + " " + std::to_string(1 + pick(n)) + " ⎕TRACE 'F'");
    if (chance(5)) lines.push_back(std::to_string(1 + pick(n)) + " ⎕STOP 'F'");
    // F run alone, under ⎕EA, or called where the level below holds names
    // F assigns, read before the call: the name just right of a call stays
    // on the stack by name while the call runs, and its old value must
    // stay there. Or F run in another context: by ⍎, ⎕EA or ⎕EC of text in
    // a variable (now and then E, which F may assign while its text runs),
    // a function's local or argument; inside each or a defined operator;
    // while another function is suspended on a line that holds a name; with
    // a trace or a stop on another function.
    const std::string text = chance(2) ? "E" : "T";
    if (method) {
      std::string members = "F";
      for (const char* member : {"X", "Y", "H", "J", "G", "E"})
        if (chance(3)) members += member;
      lines.push_back("'KC' ⎕IC " + std::to_string(members.size()) + " 1⍴'" + members + "'");
      // The names moved in have global values again (which a statement
      // read by the shortcuts would take in place of the member's).
      push_values(lines);
      lines.push_back("O←⎕NEW 'KC'");
      lines.push_back(chance(4) ? "O.F ⋄ O.F" : "O.F");
    } else switch (pick(16)) {
      case 0: lines.push_back("'⎕←''caught'' ⋄ ⎕EN' ⎕EA 'F'"); break;
      case 1:
        lines.push_back("⎕FX 'Z←V' 'F' 'Z←0'");
        lines.push_back("(V+K),(V+A),V+" + name());
        break;
      case 2: lines.push_back(text + "←'F' ⋄ ⍎" + text); break;
      case 3: lines.push_back(text + "←'F' ⋄ ⎕EC " + text); break;
      case 4: lines.push_back("W←'⎕←''left'' ⋄ ⎕EN' ⋄ " + text + "←'F' ⋄ W ⎕EA " + text); break;
      case 5: lines.push_back("⎕FX 'RUN T' '⍎T'"); lines.push_back("RUN 'F'"); break;
      case 6: lines.push_back("⎕FX 'RUN;T' 'T←''F⎕EC T⎕←⎕EN'' ⎕EA T'"); lines.push_back("RUN"); break;
      case 7: lines.push_back("⎕FX 'Z←W Y' 'F' 'Z←Y'"); lines.push_back("W¨1 2"); break;
      case 8:
        lines.push_back("⎕FX 'Z←W Y' 'F' 'Z←Y'");
        lines.push_back("⎕FX 'Z←(G OP) Y' 'Z←G Y'");
        lines.push_back("W OP 1");
        break;
      case 9:
        lines.push_back("⎕FX 'SUSP;A' 'A←1' 'A←(÷0)+A'");
        lines.push_back("SUSP");
        lines.push_back("F");
        break;
      case 10:
        lines.push_back("⎕FX 'OTHER' '⍝'");
        lines.push_back(std::string(chance(2) ? "1 ⎕TRACE" : "1 ⎕STOP") + " 'OTHER'");
        lines.push_back("F");
        break;
      default: lines.push_back("F"); break;
    }
    for (int k = 0; k < 3; ++k) lines.push_back("⎕LC ⋄ →⎕LC");
    for (const char* l : {"⎕LC", "A B C X Y E K I", "Q", "→ ⋄ →", "⎕WA"}) lines.emplace_back(l);
    return lines;
  }

 private:
  std::mt19937 g_;
};

std::string run_case(const std::vector<std::string>& lines, bool on) {
  test::ShortcutsSet s(on);
  Session session;
  return session.type(lines);
}

// Runs `rounds` sessions that `session` draws from a generator seeded
// `prime` × round + `offset`, with the shortcuts off and on; fails at the
// first whose output differs.
// Compares the sessions of rounds [first, end).
void compare_sessions(int first, int end, unsigned prime, unsigned offset,
                      std::vector<std::string> (Generator::*session)()) {
  for (int r = first; r < end; ++r) {
    Generator gen(prime * static_cast<unsigned>(r) + offset);
    const std::vector<std::string> lines = (gen.*session)();
    const std::string general = run_case(lines, false);
    const std::string shortcut = run_case(lines, true);
    if (general != shortcut) {
      ADD_FAILURE() << "case " << r << "\n--- without shortcuts:\n" << general << "--- with shortcuts:\n" << shortcut;
      return;
    }
  }
}

// The random sessions run as two halves, each a test of its own: under the
// sanitizers on a loaded machine the whole took near a minute.
TEST(ScalarStatementPaths, RandomFunctionsGiveTheSameSessionWithAndWithoutShortcuts) {
  const int rounds = test::campaign_rounds("ZEMA_SCALAR_STATEMENT_ROUNDS", 1000, 200000);
  compare_sessions(0, rounds / 2, 7919, 17, &Generator::session);
}

TEST(ScalarStatementPaths, MoreRandomFunctionsGiveTheSameSessionWithAndWithoutShortcuts) {
  const int rounds = test::campaign_rounds("ZEMA_SCALAR_STATEMENT_ROUNDS", 1000, 200000);
  compare_sessions(rounds / 2, rounds, 7919, 17, &Generator::session);
}

TEST(ScalarStatementPaths, LinesInTightRoomSuspendedAndCheckedGiveTheSameSession) {
  compare_sessions(0, test::campaign_rounds("ZEMA_SCALAR_STATEMENT_ROUNDS", 300, 100000), 104729, 5,
                   &Generator::edge_session);
}

// A task that counts how often the front end is asked, every
// `every` polls.
class CountingTask : public test::CaptureTask {
 public:
  explicit CountingTask(std::uint32_t every) {
    frontEndCheckEvery = every;
    frontEndCountdown = 1;
  }
  void CheckFrontEndAttention() override { ++checks; }
  unsigned checks = 0;
};

// How often the front end is asked while the last of `lines` runs, asked
// every `every` polls (a fresh workspace, the shortcuts on).
unsigned front_end_checks(const std::vector<std::string>& lines, std::uint32_t every, bool shortcuts = true) {
  test::ShortcutsSet s(shortcuts);
  const LexRoutes saved = lex_routes();
  install_definition_routes();
  test::TestWorkspace tw{1u << 20};
  CountingTask task(every);
  task.wsBase = tw.ws();
  {
    test::CurrentTask current(&task);
    for (const std::string& l : lines) {
      // Only the last line's polls are counted (a definition asks the front
      // end itself besides).
      task.checks = 0;
      task.frontEndCountdown = 1;
      test::run_line(l, task, tw.ws());
    }
  }
  lex_routes() = saved;
  return task.checks;
}

// Every poll counts towards the next front-end check, whichever path runs
// a line: of P polls, asked every E polls, the front end is asked
// 1 + (P - 1) / E times (the first poll asks), besides where it is asked
// directly. Lines that only
// move control between others run without their copies only when no poll
// of theirs is due, and must count their polls all the same.
TEST(ScalarStatementPaths, EveryPollCountsTowardsTheFrontEndCheck) {
  // Lines calling functions on names too (dyadic, monadic, a primitive
  // function left of the call): their polls are counted at once when none
  // is due. And loops written on one line, whose passes of assignments in
  // place run one after another where the line lies.
  const std::vector<std::vector<std::string>> programs = {
      {"⎕FX 'R←A G B' 'R←A+B'", "⎕FX 'R←H B' 'R←B'",
       "⎕FX 'R←F N;I;K' 'R←K←0' ':For I :In ⍳N' ':If 0=2|I' 'R←R+1' ':Else' 'R←R-1' ':EndIf' ':EndFor' "
       "':While K<N' 'K←K+1' ':Select 3|K' ':Case 0' 'R←R+2' ':Else' ':EndSelect' ':EndWhile' ':For I :In ⍳N' "
       "'R←R G I' 'K←H K' 'R←1+H R' ':EndFor' ':Repeat N' ':EndRepeat'",
       "F 40"},
      {"⎕FX 'R←F N;I;K' 'R←K←0' ':For I :In ⍳N ⋄ K←K+1 ⋄ R←R+I ⋄ :EndFor' "
       "':Repeat N ⋄ K←K-1 ⋄ :EndRepeat ⋄ :Repeat 5 ⋄ :EndRepeat' ':While K<N ⋄ K←K+1 ⋄ :EndWhile' 'R←R,K'",
       "F 300"}};
  for (const std::vector<std::string>& lines : programs) {
    // The front end asked at every poll, and only at the first poll and
    // where it is asked directly, not by a poll.
    const unsigned all = front_end_checks(lines, 1);
    const unsigned direct = front_end_checks(lines, 0xFFFFFFFFu) - 1;
    const unsigned polls = all - direct;
    ASSERT_GT(polls, 400u);
    for (const std::uint32_t every : {2u, 3u, 4u, 5u, 7u, 64u, 256u})
      EXPECT_EQ(front_end_checks(lines, every), direct + 1 + (polls - 1) / every)
          << "asked every " << every << " polls: " << lines[lines.size() - 2];
  }
}

// A defined function's call polls as every step does: the front end is
// asked when the countdown of polls says so, not at each call. With the
// front end due only at the first poll, a loop of calls asks it as often
// for 200 iterations as for one, whichever path makes the calls (names on
// both sides, a name alone, a call inside an expression, the general
// paths).
TEST(ScalarStatementPaths, CallsAskTheFrontEndOnlyWhenTheirPollIsDue) {
  const std::vector<std::string> definitions = {
      "⎕FX 'R←A G B' 'R←A+B'", "⎕FX 'R←H B' 'R←B'",
      "⎕FX 'R←F N;I' 'R←0' ':For I :In ⍳N' 'R←R G I' 'R←H R' 'R←(H R)+0' 'R←1 G H R' ':EndFor'"};
  for (const bool shortcuts : {true, false}) {
    std::vector<std::string> once = definitions, many = definitions;
    once.push_back("F 1");
    many.push_back("F 200");
    EXPECT_EQ(front_end_checks(many, 0xFFFFFFFFu, shortcuts), front_end_checks(once, 0xFFFFFFFFu, shortcuts))
        << (shortcuts ? "shortcuts on" : "shortcuts off");
  }
}

}  // namespace
}  // namespace scalar_statement_paths_test
}  // namespace zema
