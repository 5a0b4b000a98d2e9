// Lines that open a ∇ definition and lines typed inside one, drawn from
// the forms of a header (a new name, an existing, a locked function, a
// variable, a system name, a header with arguments), of bracket commands
// good and malformed, and of what may follow them (text, a closing ∇ or
// ⍫ with or without text after it, stray brackets). A line refused with
// DEFN ERROR must leave everything as it was before it: an opening line
// leaves no definition open, so that the next line is executed, and no
// function changed; a line inside an open definition leaves it open, at
// the same current line number, with its lines as they were.
//
// The default run takes a fixed sample of lines of each kind; the campaign
// (label fuzz) runs many more, or ZEMA_DEFINITION_OPENER_SWEEP=N.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace definition_opener_sweep_test {
namespace {

class DefinitionOpenerSweep : public test::WsSessionTest {
 protected:
  DefinitionOpenerSweep() : WsSessionTest("zema-opener-sweep-") {}
};

const std::vector<std::string> kGroups = {
    "[⎕]",  "[2]",   "[∆1]",   "[∆0]",  "[2⎕]", "[⎕1]", "[1⎕3]", "[1⎕3.5]", "[0]",  "[12345]",
    "[1.2.3]", "[",  "[2",     "[X]",   "[ 3 ]", "[∆7]", "[⎕",   "[2)",     "[2⎕]]", "[1.5]",
};
const std::vector<std::string> kTails = {
    "", "", "∇", "⍫", "∇ X", "⍫X", "X←1", "X←1 ∇", "X←1 ∇ Y", "]", "[", "∇∇", "'abc", "⎕IO F", "G",
};
const std::vector<std::string> kHeaders = {
    "F", "F", "L", "N", "V", "⎕IO", "⎕CR", "F X", "Z←N X", "Z←F", "F;⎕IO", "N;A",
};

int rounds() { return test::campaign_rounds("ZEMA_DEFINITION_OPENER_SWEEP", 2000, 100000); }

// Types the lines as the session reads them: reading a line ends the
// input mode a prompt or the line editor set (which holds back line ends).
std::string type(test::WsSession& s, std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) {
    lowglobals(s.ws()).input_mode = 0;
    out += s.type({l});
  }
  return out;
}

std::string pick(const std::vector<std::string>& from, std::mt19937& rng) { return from[rng() % from.size()]; }

std::string groups_and_tail(std::mt19937& rng) {
  std::string s;
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) s += pick(kGroups, rng);
  return s + pick(kTails, rng);
}

// F (two lines), L (locked), V (a variable); N has no value.
void define_names(test::WsSession& s) {
  type(s, {")CLEAR", "∇F", "A←1", "B←2", "∇", "∇L", "A←1", "[2]⍫", "V←5"});
}

// What the lines may not change: the functions' texts, the names' classes,
// the variable's value.
std::string names_now(test::WsSession& s) {
  return type(s, {"⎕CR 'F'", "⍴⎕CR 'L'", "⎕NC 4 1⍴'FLNV'", "V"});
}

bool refused(const std::string& out) { return out.rfind("DEFN ERROR\n", 0) == 0; }

TEST_F(DefinitionOpenerSweep, ARefusedOpeningLineLeavesNoDefinitionOpen) {
  test::WsSession s(task_, 1u << 20);
  std::mt19937 rng(1119);
  int refusals = 0, opened = 0;
  for (int round = 0; round < rounds(); ++round) {
    define_names(s);
    const std::string before = names_now(s);
    const std::string line = (rng() % 4 == 0 ? "⍫" : "∇") + pick(kHeaders, rng) + groups_and_tail(rng);
    const std::string out = type(s, {line});
    if (refused(out)) {
      ++refusals;
      EXPECT_FALSE(state_has(st::Defining, s.ws())) << line;
      EXPECT_EQ(rd16(s.ws(), hdr::LexState), 0) << line;
      // The next line runs as an immediate line.
      EXPECT_EQ(type(s, {"1+1"}), "2\n") << line;
      EXPECT_EQ(names_now(s), before) << line;
    } else if (state_has(st::Defining, s.ws())) {
      ++opened;
      type(s, {"∇"});
    }
    ASSERT_TRUE(heap_consistent(s.ws())) << line;
  }
  // The sample reaches both outcomes.
  EXPECT_GT(refusals, rounds() / 2);
  EXPECT_GT(opened, rounds() / 50);
}

TEST_F(DefinitionOpenerSweep, ARefusedLineInsideADefinitionLeavesItAsItWas) {
  test::WsSession s(task_, 1u << 20);
  std::mt19937 rng(1122);
  int refusals = 0;
  for (int round = 0; round < rounds(); ++round) {
    define_names(s);
    const std::string before = names_now(s);
    type(s, {"∇F", "[1.5]C←3"});
    const std::string listing = type(s, {"[⎕]"});
    const std::uint32_t line_number = rd32(s.ws(), hdr::EditLine);
    const std::uint32_t increment = rd32(s.ws(), hdr::EditIncrement);
    const std::string line = groups_and_tail(rng);
    if (line.empty()) continue;
    const std::string out = type(s, {line});
    if (!refused(out)) {
      if (state_has(st::Defining, s.ws())) type(s, {"∇"});
      continue;
    }
    ++refusals;
    EXPECT_TRUE(state_has(st::Defining, s.ws())) << line;
    EXPECT_EQ(rd32(s.ws(), hdr::EditLine), line_number) << line;
    EXPECT_EQ(rd32(s.ws(), hdr::EditIncrement), increment) << line;
    // The lines, and whether a listing is allowed, are as they were.
    EXPECT_EQ(type(s, {"[⎕]"}), listing) << line;
    type(s, {"[1.5]", "[∆1.5]∇"});
    EXPECT_FALSE(state_has(st::Defining, s.ws())) << line;
    EXPECT_EQ(names_now(s), before) << line;
    ASSERT_TRUE(heap_consistent(s.ws())) << line;
  }
  EXPECT_GT(refusals, rounds() / 2);
}

}  // namespace
}  // namespace definition_opener_sweep_test
}  // namespace zema
