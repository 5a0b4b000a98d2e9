// Every system command typed while a definition or a control structure is
// open: in ∇ definition of a new function and of an existing one opened at
// a line, in class definition and in a method's definition, after :For,
// :Select, :Try, :While and :If typed at immediate execution, and with a
// function suspended inside its :For. Each command must be refused with its
// message or carried out, the definition and structures must close after
// it, and the workspace must stay whole: never SYSTEM ERROR or a crash.
// )OFF and )CONTINUE end the session and are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace definition_commands_test {
namespace {

struct Context {
  const char* name;
  std::vector<const char*> lines;
};

const Context kContexts[] = {
    {"new function", {"∇G", "A←1"}},
    {"function at a line", {"⎕FX 'Z←F X' 'Z←0'", "∇F[2]"}},
    {"class", {"∇Pt {", "A←1"}},
    {"method", {"∇Q {", "∇Z←M", "Z←1"}},
    {"immediate :For", {":For I :In 1 2"}},
    {"immediate :Select", {":Select 'abc'"}},
    {"immediate :Try", {":Try"}},
    {"immediate :While", {":While 1"}},
    {"immediate :If", {":If 1"}},
    {"suspended in :For", {"⎕FX 'S' ':For I :In ⍳3' '÷0' ':EndFor'", "S"}},
};

const char* const kCommands[] = {
    ")CLEAR",        ")SAVE",          ")SAVE W2",       ")SSAVE W3",     ")DROP W3",       ")SDROP W9",
    ")LOAD W1",      ")SLOAD W1",      ")XLOAD W1",      ")COPY W1",      ")COPY W1 X C",   ")SCOPY W1 X",
    ")PCOPY W1",     ")SPCOPY W1 X",   ")GROUP GR X F1", ")GROUP GR",     ")ERASE X",       ")ERASE F",
    ")ERASE G",      ")ERASE Pt",      ")ERASE Q",       ")ERASE Q.M",    ")ERASE S",       ")ERASE C",
    ")ERASE F1 GR",  ")ORIGIN 0",      ")ORIGIN",        ")DIGITS 5",     ")TABS 4",        ")SYMBOLS",
    ")SYMBOLS 100",  ")WIDTH 60",      ")WSID W5",       ")SWSID W5",     ")WSID",          ")FNS",
    ")VARS",         ")GRPS",          ")GRP GR",        ")SI",           ")SIV",           ")SINL",
    ")SICL",         ")RESET",         ")SIC",           ")SIS",          ")LIB",           ")EDIT F",
    ")CS",           ")CS 1",          ")TIME",          ")IN T1",        ")OUT T1",        ")OUT T1 X",
    ")OPS",          ")NMS",           ")HOST echo hi",  ")DISPLAY X",    ")CLASSES",       ")REPARENT C C2",
    ")XYZZY",
};

class DefinitionCommands : public test::WsSessionTest {
 protected:
  DefinitionCommands() : WsSessionTest("defcommands") {}
};

TEST_F(DefinitionCommands, EveryCommandInEveryOpenContextLeavesTheWorkspaceWhole) {
  test::WsSession s(task_, 512 * 1024);
  // The source workspace W1 and a transfer file T1.
  s.type({"X←1 2 3", "⎕FX 'Z←F1 A' 'Z←A'", "⎕FX 'C {' 'P←1' '}'", "⎕FX 'C2 {' 'P←2' '}'", "Y←⎕NEW 'C'",
          ")GROUP GR X", ")WSID W1", ")SAVE", ")OUT T1"});
  ASSERT_TRUE(std::filesystem::exists(dir_ / "W1.aws"));
  for (const Context& c : kContexts) {
    for (const char* command : kCommands) {
      const std::string where = std::string(command) + " in " + c.name;
      s.type({")LOAD W1"});
      std::string out;
      for (const char* l : c.lines) out += s.type({l});
      out += s.type({command});
      // Whatever is still open is closed.
      if (state_has(st::Defining, s.ws())) out += s.type({"∇"});
      if (rd32(s.ws(), hdr::ClassDefining) != 0) out += s.type({"}"});
      out += s.type({")SIC"});
      ASSERT_EQ(out.find("SYSTEM ERROR"), std::string::npos) << where << ":\n" << out;
      ASSERT_FALSE(state_has(st::Defining, s.ws())) << where;
      ASSERT_TRUE(heap_consistent(s.ws())) << where;
      ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
      ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
      // ⎕WA compacts the heap: every live object's owner must lead back to it.
      ASSERT_EQ(s.type({"⎕WA>0", "1+1"}), "1\n2\n") << where << ":\n" << out;
    }
  }
}

// What the ∇ editor holds stays whole when a refused command is typed in it:
// the lines typed before and after are fixed.
TEST_F(DefinitionCommands, RefusedCommandsLeaveTheDefinitionOpen) {
  test::WsSession s(task_, 256 * 1024);
  s.type({")WSID W1", ")SAVE"});
  for (const char* command : {")COPY W1", ")PCOPY W1", ")IN T1", ")OUT T1", ")EDIT F"}) {
    s.type({")CLEAR", "∇Z←F", "Z←1"});
    EXPECT_EQ(s.type({command}), "NOT WITH OPEN DEFINITION\n") << command;
    s.type({"Z←Z+1", "∇"});
    EXPECT_EQ(s.type({"F"}), "2\n") << command;
  }
}

}  // namespace
}  // namespace definition_commands_test
}  // namespace zema
