// The text of ⍎, ⎕EA and ⎕EC run from a variable: once the text is copied
// to run, the argument's entry no longer names the variable, so the levels
// the text opens see no reader of it below them (assign.h), and the
// assignments of the functions it calls take the shortcuts as they do when
// called directly. What the call keeps for later (⎕EA's left argument,
// run when the right one fails) keeps the value it was called with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/engine/assign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace text_readers_test {
namespace {

// A session whose ⍞ reads answer 0, each recording whether the levels
// below the level reading may hold entries that read variables by name.
class AskingTask : public test::CaptureTask {
 public:
  std::vector<bool> below;
  Input ReadInputLine(std::string& line) override {
    below.push_back(levels_below_may_read(wsBase));
    line = utf8_to_internal("0");
    return Input::Line;
  }
};

class TextReaders : public ::testing::Test {
 protected:
  AskingTask task;
  test::CurrentTask current{&task};
  test::TestWorkspace tw;

  void SetUp() override {
    install_definition_routes();
    task.wsBase = tw.ws();
  }
  std::string run(const std::string& utf8) { return test::run_line(utf8, task, task.wsBase); }
  // What the ⍞ read in the last of `lines` saw below it.
  bool reads_below(const std::vector<std::string>& lines) {
    task.below.clear();
    std::string out;
    for (const std::string& l : lines) out += run(l);
    EXPECT_EQ(task.below.size(), 1u) << lines.back() << ": " << out;
    return task.below.empty() || task.below.back();
  }
};

TEST_F(TextReaders, TextFromAVariableLeavesNoReaderBelowItsLevel) {
  const std::vector<std::string> defs = {
      "E←'Z←⍞'", "L←'Z←¯1'", "⎕FX 'RUN T' 'Z←⍎T'", "⎕FX 'RUNL;T' 'T←''Z←⍞''' '⍎T'", "⎕FX 'RUNC T' 'X←⎕EC T'",
      "⎕FX 'RUNA T' '''Z←¯1'' ⎕EA T'"};
  for (const std::string& d : defs) run(d);
  // The text in a global, a local and an argument, under ⍎, ⎕EA (with a
  // literal and a variable left of it) and ⎕EC.
  for (const char* line : {"⍎E", "RUN E", "RUN 'Z←⍞'", "RUNL", "'Z←¯1' ⎕EA E", "L ⎕EA E", "X←⎕EC E", "RUNC E",
                           "RUNA E", "⍎'⍎E'"})
    EXPECT_FALSE(reads_below({line})) << line;
  // A name read before the text runs is a reader all the same.
  EXPECT_TRUE(reads_below({"A←1", "X←(⍎E)+A"}));
  EXPECT_TRUE(reads_below({"A←1", "X←(⍎'Z←⍞')+A"}));
}

TEST_F(TextReaders, WhatTheCallKeepsKeepsItsValue) {
  // ⎕EA's left argument runs as it was when ⎕EA was called, though the
  // right one changed it before failing; the text runs as it was, though
  // it changes its own variable.
  run("L←'Z←''left as called''' ⋄ E←'L←''Z←''''changed'''''' ⋄ ÷0'");
  run("L ⎕EA E");
  EXPECT_EQ(run("Z"), "left as called\r");
  EXPECT_EQ(run("L"), "Z←'changed'\r");
  run("E←'E←''other'' ⋄ Z←3'");
  run("⍎E");
  EXPECT_EQ(run("Z,⍴E"), "3 5\r");
  run("⎕FX 'R←RUN T' 'R←⍎T'");
  EXPECT_EQ(run("RUN 'T←''x'' ⋄ 7'"), "7\r");
}

}  // namespace
}  // namespace text_readers_test
}  // namespace zema
