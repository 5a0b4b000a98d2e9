// A sweep of dotted chains whose object is written in every form a chain
// can start with (a name, ⎕THIS, a parenthesised expression, an indexed
// reference, a function's result, a chain through a property or a niladic
// method, a new instance), each calling a monadic, dyadic or niladic
// method or reading a property, with random expressions right of the chain
// and left of it: each statement must print what the same statement prints
// with the object held in a variable (the form whose member is known when
// it is read), with the shortcuts on and off, and leave the heap, the
// object pool and the reference counts whole. The default run takes a
// fixed sample; the campaign (label fuzz) runs many more.
#include <gtest/gtest.h>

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

// An error's report differs in its line and caret: its name is compared.
std::string comparable(const std::string& out) {
  const std::string first = out.substr(0, out.find('\n'));
  return first.find("ERROR") != std::string::npos ? first : out;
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
    const std::string reference = comparable(run(s, with_object(text, "Q"), inside));
    if (reference.find("ERROR") != std::string::npos) ++errors;
    const std::string line = with_object(text, kObjects[form]);
    const std::string where = "round " + std::to_string(round) + (inside ? " (in a method): " : ": ") + line;
    for (const bool shortcuts : {true, false}) {
      const test::ShortcutsSet set(shortcuts);
      ASSERT_EQ(comparable(run(s, line, inside)), reference) << where << (shortcuts ? "" : " (no shortcuts)");
      ASSERT_TRUE(heap_consistent(s.ws())) << where;
      ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
      ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
    }
  }
  std::printf("chain-binding sweep: %d statements, %d of them errors\n", rounds, errors);
}

}  // namespace
}  // namespace chain_binding_sweep_test
}  // namespace zema
