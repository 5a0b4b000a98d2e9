// A sweep of dotted chains whose object is written in every form a chain
// can start with (a name, ⎕THIS, a parenthesised expression, an indexed
// reference, a function's result, a chain through a property or a niladic
// method, a new instance), each calling a monadic, dyadic or niladic
// method or reading a property, with random expressions right of the chain
// and left of it: each statement must print what the same statement prints
// with the object held in a variable (the form whose member is known when
// it is read), an error's caret under the same token, with the shortcuts
// on and off, and leave the heap, the object pool and the reference counts
// whole. A second sweep calls methods with failing expressions right and
// left of the chain, where the caret is the point. The default run takes a
// fixed sample; the campaign (label fuzz) runs many more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcuts_set.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace chain_binding_sweep_test {
namespace {

class ChainBindingSweep : public test::WsSessionTest {
 protected:
  ChainBindingSweep() : WsSessionTest("chainsweep") {}
};

// E monadic, D dyadic (its arguments kept apart), N niladic, P a
// property, G a niladic method giving the object itself; Run evaluates a
// statement inside a method, with Q the object there. In the workspace P
// and E name functions and D a variable: a member's name binds as the
// member, whatever it names there.
const std::initializer_list<std::string> kSetup = {
    "∇K {", "P←3 4", "∇Z←E Y", "Z←100×Y", "∇", "∇Z←L D R", "Z←L,¯1,R", "∇", "∇Z←N", "Z←7 8", "∇", "∇Z←G",
    "Z←⎕THIS", "∇", "∇Z←Run T;Q", "Q←⎕THIS", "Z←⍎T", "∇", "}", "∇H {", "In←⎕NULL", "}", "O←⎕NEW 'K'", "R←O O",
    "Q←O", "H1←⎕NEW 'H'", "H1.In←O", "∇Z←GetO", "Z←O", "∇", "∇Z←Pick I", "Z←R[I]", "∇", "X←2 3", "A←4",
    "∇Z←P Y", "Z←-Y", "∇", "∇Z←L E R", "Z←L", "∇", "D←'a variable'"};

// The forms of the object; the last two only inside a method.
const char* const kObjects[] = {"O",     "(O)",         "R[1]",      "(R[2])",    "GetO",     "(GetO)",
                                "(Pick 1)", "H1.In",    "(H1.In)",   "O.G",       "(O.G)",    "(⎕NEW 'K')",
                                "(1⊃R)", "⎕THIS",       "(⎕THIS)"};
constexpr int kOutside = 13;
constexpr int kForms = 15;

const char* const kDyadic[] = {"+", "-", "×", ",", "⌈"};
const char* const kMonadic[] = {"-", "⌽", "+/", "⍴", "|"};

template <class T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&a)[N]) {
  return a[rng() % N];
}

std::string expression(std::mt19937& rng, int depth);

std::string atom(std::mt19937& rng, int depth) {
  switch (rng() % (depth > 0 ? 7 : 5)) {
    case 0: return std::to_string(1 + rng() % 9);
    case 1: return "X";
    case 2: return "A";
    case 3: return "(⍳3)";
    case 4: return std::to_string(1 + rng() % 9) + " " + std::to_string(1 + rng() % 9);
    case 5: return "(" + expression(rng, depth - 1) + ")";
    default: return rng() % 2 ? "@.N" : "@.P";
  }
}

// An expression; @ stands for the object.
std::string expression(std::mt19937& rng, int depth) {
  switch (rng() % (depth > 0 ? 5 : 1)) {
    case 0: return atom(rng, depth);
    case 1: return atom(rng, depth) + pick(rng, kDyadic) + expression(rng, depth - 1);
    case 2: return pick(rng, kMonadic) + expression(rng, depth - 1);
    case 3: return atom(rng, depth) + " " + atom(rng, depth);
    default: return "@.E " + expression(rng, depth - 1);
  }
}

// What follows a value read through the chain: nothing, a function and its
// right argument, or a strand.
std::string tail(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0: return "";
    case 1: return pick(rng, kDyadic) + expression(rng, 1);
    default: return " " + atom(rng, 0);
  }
}

std::string statement(std::mt19937& rng) {
  const char* const prefixes[] = {"", "", "1+", "⌽", "A,", "-"};
  const std::string prefix = pick(rng, prefixes);
  std::string s;
  switch (rng() % 7) {
    case 0: s = prefix + "@.E " + expression(rng, 2); break;
    case 1: s = prefix + atom(rng, 1) + " @.D " + expression(rng, 2); break;
    case 2: s = prefix + "@.N" + tail(rng); break;
    case 3: s = prefix + "@.P" + tail(rng); break;
    case 4: s = prefix + "@.E¨" + expression(rng, 1); break;
    case 5: s = prefix + "@.G.E " + expression(rng, 2); break;
    default: s = prefix + "(" + atom(rng, 1) + ") @.D " + expression(rng, 2); break;
  }
  if (rng() % 4 == 0) s = "(" + s + ")×2";
  return s;
}

std::string with_object(const std::string& s, const std::string& object) {
  std::string out;
  for (char c : s) out += c == '@' ? object : std::string(1, c);
  return out;
}

// The statement run at once, or by Run inside a method (quotes doubled).
std::string run(test::WsSession& s, const std::string& text, bool inside) {
  if (!inside) return s.type({text});
  std::string quoted;
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const std::string out = s.type({"O.Run '" + quoted + "'"});
  s.type({")SIC"});
  return out;
}

std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

// An error's report: its name, and its line with the caret's place in it,
// read without blanks and with each writing of the object made one @ (a
// caret under any part of the object is under the @). A statement written
// with another form of the object must fail at the same token.
std::string failing_token(const std::string& out, const std::string& object) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at <= out.size();) {
    const std::size_t nl = std::min(out.find('\n', at), out.size());
    lines.push_back(out.substr(at, nl - at));
    at = nl + 1;
  }
  std::size_t e = 0;
  while (e < lines.size() && lines[e].find("ERROR") == std::string::npos) ++e;
  if (e + 2 >= lines.size()) return out;
  const std::string first = lines[e];
  const std::u32string line = code_points(lines[e + 1]);
  const std::size_t caret = lines[e + 2].find('^');
  if (caret == std::string::npos) return first + "\n" + lines[e + 1];
  std::u32string bare;
  std::size_t caret_at = std::u32string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i >= caret && caret_at == std::u32string::npos) caret_at = bare.size();
    if (line[i] != U' ') bare += line[i];
  }
  if (caret_at == std::u32string::npos) caret_at = bare.size();
  std::u32string form;
  for (char32_t c : code_points(object))
    if (c != U' ') form += c;
  std::string text;
  std::size_t marked = 0;
  for (std::size_t i = 0; i < bare.size();) {
    if (bare.compare(i, form.size(), form) == 0) {
      if (caret_at >= i && caret_at < i + form.size()) marked = text.size();
      text += '@';
      i += form.size();
      continue;
    }
    if (i == caret_at) marked = text.size();
    text += std::to_string(static_cast<std::uint32_t>(bare[i])) + ' ';
    ++i;
  }
  if (caret_at >= bare.size()) marked = text.size();
  return first + "\n" + text + "\ncaret at " + std::to_string(marked);
}

TEST_F(ChainBindingSweep, EveryObjectFormBindsAsAVariableDoes) {
  const int rounds = test::campaign_rounds("ZEMA_CHAIN_BINDING_ROUNDS", 2000, 200000);
  test::WsSession s(task_, 1024 * 1024);
  const std::string setup = s.type(kSetup);  // the definitions' line prompts
  ASSERT_EQ(setup.find("ERROR"), std::string::npos) << setup;
  std::mt19937 rng(4142);
  int errors = 0;
  for (int round = 0; round < rounds; ++round) {
    const int form = static_cast<int>(rng() % kForms);
    const bool inside = form >= kOutside || rng() % 5 == 0;
    const std::string text = statement(rng);
    const std::string reference = failing_token(run(s, with_object(text, "Q"), inside), "Q");
    if (reference.find("ERROR") != std::string::npos) ++errors;
    const std::string line = with_object(text, kObjects[form]);
    const std::string where = "round " + std::to_string(round) + (inside ? " (in a method): " : ": ") + line;
    for (const bool shortcuts : {true, false}) {
      const test::ShortcutsSet set(shortcuts);
      ASSERT_EQ(failing_token(run(s, line, inside), kObjects[form]), reference)
          << where << (shortcuts ? "" : " (no shortcuts)");
      ASSERT_TRUE(heap_consistent(s.ws())) << where;
      ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
      ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
    }
  }
  std::printf("chain-binding sweep: %d statements, %d of them errors\n", rounds, errors);
}

// Expressions that fail, right of a method's chain (reduced while the
// chain's reference waits to be shifted), of several token counts, alone
// or inside others.
const char* const kFailing[] = {"5÷0", "1 2÷0", "X+⍳3", "'a'+1", "X[9]", "÷0", "÷X-X", "UNSET", "1 2 3⍴'a'+1", "2⊃⍳0"};

std::string failing_right(std::mt19937& rng) {
  std::string f = pick(rng, kFailing);
  switch (rng() % 6) {
    case 0: return f;
    case 1: return "(" + f + ")";
    case 2: return "1+" + f;
    case 3: return "A," + f;
    case 4: return "(" + f + ")×2";
    default: return atom(rng, 0) + pick(rng, kDyadic) + f;
  }
}

// A statement with a failing part right of the chain, or left of it (the
// method's result fails there, or its left argument does, or a niladic
// method's result fails with what is right of it).
std::string failing_statement(std::mt19937& rng) {
  const char* const prefixes[] = {"", "", "1+", "⌽", "A,", "-", "X[1]+"};
  const std::string prefix = pick(rng, prefixes);
  std::string s;
  switch (rng() % 8) {
    case 0: s = prefix + "@.G.E " + failing_right(rng); break;
    case 1: s = prefix + "@.E " + failing_right(rng); break;
    case 2: s = prefix + atom(rng, 1) + " @.D " + failing_right(rng); break;
    case 3: s = prefix + "(" + atom(rng, 1) + ") @.D " + failing_right(rng); break;
    case 4: s = prefix + "@.E @.E " + failing_right(rng); break;
    case 5: s = std::string(rng() % 2 ? "÷" : "'a'+") + "@.E " + (rng() % 2 ? "0" : expression(rng, 1) + "×0"); break;
    case 6: s = "(" + std::string(pick(rng, kFailing)) + ") @.D " + expression(rng, 1); break;
    default: s = prefix + (rng() % 2 ? "@.N" : "@.G.N") + pick(rng, kDyadic) + "(⍳3)"; break;
  }
  switch (rng() % 5) {
    case 0: return "(" + s + ")×2";
    case 1: return "X[" + s + "]";
    case 2: return "1 ⋄ " + s;
    default: return s;
  }
}

TEST_F(ChainBindingSweep, ReboundReferencesFailAtTheTokenAVariableDoes) {
  const int rounds = test::campaign_rounds("ZEMA_CHAIN_BINDING_ROUNDS", 2000, 200000);
  test::WsSession s(task_, 1024 * 1024);
  const std::string setup = s.type(kSetup);
  ASSERT_EQ(setup.find("ERROR"), std::string::npos) << setup;
  std::mt19937 rng(4143);
  int errors = 0;
  for (int round = 0; round < rounds; ++round) {
    const int form = static_cast<int>(rng() % kOutside);
    const std::string text = failing_statement(rng);
    const std::string reference = failing_token(s.type({with_object(text, "Q")}), "Q");
    if (reference.find("ERROR") != std::string::npos) ++errors;
    const std::string line = with_object(text, kObjects[form]);
    const std::string where = "round " + std::to_string(round) + ": " + line;
    for (const bool shortcuts : {true, false}) {
      const test::ShortcutsSet set(shortcuts);
      ASSERT_EQ(failing_token(s.type({line}), kObjects[form]), reference)
          << where << (shortcuts ? "" : " (no shortcuts)");
      ASSERT_TRUE(heap_consistent(s.ws())) << where;
      ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
      ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
    }
  }
  std::printf("rebound-reference caret sweep: %d statements, %d of them errors\n", rounds, errors);
}

}  // namespace
}  // namespace chain_binding_sweep_test
}  // namespace zema
