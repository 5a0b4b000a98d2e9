// Running out of room at every point of a call: each case is run in a
// workspace filled to leave `gap` bytes free, for every gap of a range, so
// that WS FULL is met in turn while a frame, its locals and labels, a :Try
// record, ⍎ or ⎕EA/⎕EC text, an operator's frame or an instance is being
// made (the recursive cases meet it at every depth modulo their cycle).
// Each run must give the case's value or WS FULL, leave the heap whole and
// the session usable; never SYSTEM ERROR or a crash.
//
// The default run sweeps gaps up to 2600 bytes in a 256 KB workspace.
// ZEMA_UNWIND_SWEEP=N sweeps gaps up to N bytes in 1 MB and 4 MB workspaces
// as well (UnwindSweep.LargerWorkspacesWiderRange; N=3000 takes about
// 30 s).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/engine/call.h"
#include "interpreter/session/class_definition.h"
#include "interpreter/session/copy_commands.h"
#include "interpreter/session/life.h"
#include "interpreter/session/listing_commands.h"
#include "interpreter/session/transfer_commands.h"
#include "interpreter/session/ws_commands.h"
#include "interpreter/sysfns/commands.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace unwind_sweep_test {
namespace {

struct Case {
  const char* name;
  std::vector<const char*> setup;
  const char* line;
  const char* value;  // the output when the room suffices; nullptr: WS FULL only
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      // Endless recursion inside :Try, as any program can make by mistake.
      {"try", {"⎕FX 'F' ':Try' 'T←F' ':CatchAll' ':EndTry'"}, "F", ""},
      // The same with locals, a localised system variable and a label.
      {"try_locals",
       {"⎕FX 'F;A;B;⎕IO' 'A←B←1' 'L:⎕IO←0' ':Try' 'T←F' ':CatchAll' ':EndTry'"},
       "F",
       ""},
      {"execute_try", {"⎕FX 'F' ':Try' 'T←⍎''F''' ':CatchAll' ':EndTry'"}, "F", ""},
      {"ea", {"⎕FX 'Z←F' 'Z←''0'' ⎕EA ''F'''"}, "F", "0\n"},
      {"ea_alternate_recursive", {"⎕FX 'Z←F' 'Z←''F'' ⎕EA ''F'''"}, "F", nullptr},
      {"ec_et", {"⎕FX 'Z←F' 'Z←⎕EC ''F''' 'Z←⎕ET'"}, "F", "0 0\n"},
      {"operator_for",
       {"⎕FX 'Z←(G OP) X;I' 'Z←0' ':For I :In ⍳X' 'Z←Z+G OP I' ':EndFor'"},
       "+ OP 3",
       nullptr},
      {"operator_each",
       {"⎕FX 'Z←(G EA) X;I' 'Z←⍬' ':For I :In X' 'Z←Z,⊂G I' ':EndFor'", "⎕FX 'Z←H X' 'Z←(H EA) X'"},
       "H 1 2 3",
       nullptr},
      {"instances", {"⎕FX 'Pt {' 'X←0' '}'", "⎕FX 'Z←F' 'Z←⎕NEW ''Pt''' 'Z←Z,F'"}, "F", nullptr},
      // Lines that fit in some of the gaps.
      {"execute_text_try",
       {"⎕FX 'Z←F' ':Try' 'Z←⍴⍎''⍳200''' ':CatchIf 1 3≡⎕ET' 'Z←''WS FULL''' ':EndTry'"},
       "F",
       "200\n"},
      {"operator_for_once", {"⎕FX 'Z←(G OP) X;I' 'Z←⍬' ':For I :In X' 'Z←Z,G I' ':EndFor'"}, "⍴(⍳) OP 10 20 30",
       "60\n"},
      {"each_defined", {"⎕FX 'Z←G X' 'Z←⍳X'"}, "⍴G¨⍳5", "5\n"},
      // A literal's first element bound as the operand, the rest stranded
      // with the values right of it.
      {"operator_literal_split", {"⎕FX 'Z←(F OP G) R' 'Z←(F R),G'", "X←2"}, "- OP 1 2 3 X X",
       "¯2 ¯3 ¯2 ¯2 1\n"},
      {"instance", {"⎕FX 'Pt {' 'X←0' '}'"}, "I←⎕NEW 'Pt' ⋄ I.X", "0\n"},
      {"ec_text", {}, "⍴⎕EC '⍳300'", "3\n"},
      // Failing texts: the error path builds ⎕EC's and ⎕EA's results, ⎕TF's
      // empty one and ⎕ET in what room is left.
      {"ec_fails", {}, "⍴⎕EC '1÷0'", "3\n"},
      {"ec_execute_fails", {}, "⍴⎕EC '⍎''1÷'''", "3\n"},
      {"ec_entry_error", {}, "⍴⎕EC '1.2.3'", "3\n"},
      {"ea_fails", {}, "⍴'⍳3' ⎕EA '1÷0'", "3\n"},
      {"tf_fails", {}, "⍴2 ⎕TF 'X←1÷0'", "0\n"},
      {"ec_et_try",
       {"⎕FX 'Z←F' ':Try' 'Z←⎕EC ''1÷0''' 'Z←⎕ET' ':CatchAll' 'Z←''WS FULL''' ':EndTry'"},
       "F",
       "0 0\n"},
      // WS FULL in the text also runs the alternate.
      {"ea_fails_in_function", {"⎕FX 'Z←G' 'Z←''⍳3'' ⎕EA ''1÷0''' 'Z←⍴Z'"}, "G", "3\n"},
  };
  return c;
}

// A cleared workspace of a given size with every route of a session.
class Session {
 public:
  explicit Session(std::uint32_t bytes) : t_(bytes) {
    saved_ = lex_routes();
    install_session_routes();
    set_current_apl_task(&task_);
    task_.wsBase = ws();
  }
  ~Session() {
    set_current_apl_task(nullptr);
    lex_routes() = saved_;
  }
  Ws ws() const { return t_.ws(); }

  std::string type(const std::string& line) {
    task_.output.clear();
    const std::string text = utf8_to_internal(line);
    wr16(ws(), hdr::OutColumn, 0);
    // As immediate execution takes what leaves the engine's restart point
    // (an error met while the line is tokenised).
    try {
      run_input_line(text.data(), static_cast<int>(text.size()), ws());
    } catch (const ResumeEngine& r) {
      if (r.state != ES_LEAVE) run_engine(r.state, ws());
    } catch (const AplError& e) {
      run_engine_after_error(e.code, ws());
    }
    std::string out;
    for (char c : task_.output) out += c == '\r' ? std::string("\n") : internal_to_utf8(std::string(1, c));
    return out;
  }

  // FILL becomes an integer vector that leaves about `gap` bytes free;
  // false when the workspace has not that much room.
  bool leave_gap(std::uint32_t gap) {
    const std::uint32_t free = rd32(ws(), hdr::StackPointer) - rd32(ws(), hdr::HeapTop);
    if (free < gap + 200) return false;
    const std::uint32_t n = (free - 20 - gap) / 4;
    const std::uint32_t filler = new_array(ET_INT, 1, &n, ws());
    const std::uint32_t e = test::symbol_entry("FILL", ws());
    mgarb(rd32(ws(), e + sym::Value), ws());
    wr32(ws(), e + sym::Value, filler);
    set_owner(filler, e, OK_SYMBOL, ws());
    return true;
  }

 private:
  test::TestWorkspace t_;
  test::CaptureTask task_;
  LexRoutes saved_;
};

std::uint32_t campaign_gaps() {
  const char* env = std::getenv("ZEMA_UNWIND_SWEEP");
  return env && std::atoi(env) > 100 ? static_cast<std::uint32_t>(std::atoi(env)) : 0;
}

void sweep(std::uint32_t ws_bytes, std::uint32_t first_gap, std::uint32_t last_gap) {
  Session s(ws_bytes);
  for (const Case& c : cases()) {
    int answered = 0;
    for (std::uint32_t gap = first_gap; gap <= last_gap; ++gap) {
      const std::string where = std::string(c.name) + " with " + std::to_string(gap) + " bytes free";
      clear_workspace(s.ws());
      for (const char* l : c.setup) s.type(l);
      s.type("FILL←0");
      ASSERT_TRUE(s.leave_gap(gap)) << where;
      const std::string out = s.type(c.line);
      ASSERT_EQ(out.find("SYSTEM ERROR"), std::string::npos) << where << ": " << out;
      if (c.value && out == c.value) {
        ++answered;
      } else {
        EXPECT_NE(out.find("WS FULL"), std::string::npos) << where << ": " << out;
      }
      ASSERT_TRUE(heap_consistent(s.ws())) << where;
      ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
      // The session goes on once the levels and the filler are gone.
      s.type(")SIC");
      s.type(")ERASE FILL");
      ASSERT_EQ(s.type("1+1"), "2\n") << where;
      ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
    }
    // A range that reaches a few thousand bytes holds the room for each value.
    if (c.value && last_gap >= 2500) {
      EXPECT_GT(answered, 0) << c.name << ": no gap gave the value";
    }
  }
}

TEST(UnwindSweep, EveryGapGivesTheValueOrWsFull) { sweep(256 * 1024, 100, 2600); }

TEST(UnwindSweep, LargerWorkspacesWiderRange) {
  const std::uint32_t last = campaign_gaps();
  if (last == 0) GTEST_SKIP() << "set ZEMA_UNWIND_SWEEP to the largest gap";
  sweep(1024 * 1024, 100, last);
  sweep(4096 * 1024, 100, last);
}

}  // namespace
}  // namespace unwind_sweep_test
}  // namespace zema

namespace zema {
namespace unwind_sweep_test {
namespace {

// )IN defines a variable by running its transfer expression at a level of
// its own (⎕TF's transfer mode): with the room cut at every size, the
// command reads the objects or stops with WS FULL, and the level it opened
// is closed whatever it meets, the state indicator empty after it.
TEST(UnwindSweep, TransferInAtEveryGap) {
  const std::string dir = ::testing::TempDir() + "unwind_sweep_in";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/vars";
  Session s(256 * 1024);
  s.type("V←'abc' (⍳40) (2 3⍴'xyz')");
  s.type("W←⍳400");
  // A class goes as the text of its ⎕FX, run as an expression.
  s.type("⎕FX 'Pt {' ('X←',⍕⍳200) '}'");
  ASSERT_EQ(s.type(")OUT " + file + " V W Pt"), "");
  for (std::uint32_t gap = 100; gap <= 3000; ++gap) {
    const std::string where = ")IN with " + std::to_string(gap) + " bytes free";
    clear_workspace(s.ws());
    s.type("FILL←0");
    ASSERT_TRUE(s.leave_gap(gap)) << where;
    const std::string out = s.type(")IN " + file);
    ASSERT_EQ(out.find("SYSTEM ERROR"), std::string::npos) << where << ": " << out;
    if (!out.empty()) {
      EXPECT_TRUE(out.find("WS FULL") != std::string::npos || out.find("DATA DAMAGED") != std::string::npos)
          << where << ": " << out;
    }
    ASSERT_TRUE(heap_consistent(s.ws())) << where;
    ASSERT_TRUE(si_empty(s.ws())) << where;
    ASSERT_EQ(s.type(")SI"), "") << where;
    s.type(")ERASE FILL");
    ASSERT_EQ(s.type("1+1"), "2\n") << where;
    ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
  }
  // With room enough the same command reads them all.
  clear_workspace(s.ws());
  EXPECT_EQ(s.type(")IN " + file), "");
  EXPECT_EQ(s.type("(⍴W),(⎕NEW 'Pt').X[200]"), "400 200\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace unwind_sweep_test
}  // namespace zema
