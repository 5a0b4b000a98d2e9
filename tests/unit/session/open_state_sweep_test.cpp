// Running out of room while the session waits in an open state: ⎕ input
// (inside a function with locals), ⍞ input, the ∇ editor on a new
// function, on an existing one and on a name a suspended function
// localises, and a class definition (also the workspace's first, opened
// short of room). Each session of the sweep opens the state, then, at the
// prompt, fills the workspace to leave `gap` bytes free (for ⍞ and the
// first class, just before the line that opens it) and goes on typing
// lines that assign, index, define and fail inside the state; then it
// clears the state indicator (by )SIC, )RESET, )SIC 1, )CLEAR or )CLEAR
// with a size, in turn) and assigns, indexes and defines again with the
// room still short. Every gap of the range is tried, so that WS FULL is
// met in turn by each allocation of each line.
//
// A session must never print SYSTEM ERROR, must leave the heap, the object
// pool and the reference counts whole, and must end back in immediate
// execution able to define and run a function once the filler is gone.
// Under the sanitizers a read or write outside the workspace ends the run.
//
// The default run takes gaps 100 apart; the whole sweep (every byte of a
// thousand-byte range above the heap's margin) runs under the fuzz label,
// or with ZEMA_OPEN_STATE_SWEEP=N for every Nth gap.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "interpreter/session/life.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace open_state_sweep_test {
namespace {

// A line that, when its turn comes, first fills the workspace.
constexpr const char* kFill = "\x01";

struct State {
  const char* name;
  std::vector<const char*> opening;   // typed in immediate execution
  std::vector<const char*> in_state;  // the first is typed after the fill
  // The fill comes before the last opening line instead: a ⍞ answer is
  // read in the middle of a statement, where nothing else may allocate.
  bool fill_before_opening = false;
};

const std::vector<State>& states() {
  static const std::vector<State> s = {
      // ⎕ input in a function with locals; the answers assign, index, run
      // text, define a function and fail, each leaving the prompt open,
      // then open ⎕ input again one level up.
      {"quad_input",
       {"⎕FX 'R←Q N;T;U' 'T←N' 'U←M' 'R←⎕+T'", "Q 1"},
       {"Y←M ⋄ ÷0", "T←U[2;3] ⋄ U[4;]", "X[2]←⊂M ⋄ ⍎'A←⍳200' ⋄ ÷0", "∇H", "Z←M[1;]", "∇", "⎕FX 'R←K2' 'R←1'",
        "Q 2", "W←⍳100 ⋄ W[5]", "[⎕]", "1"}},
      // ⎕ input opened by an index in immediate execution, as a bare line.
      {"quad_index",
       {"[2⎕]"},
       {"'A⍳' ⎕NWRITE 2147483648 ¯1E300 0", "R←⎕FNUMS", "A[2 3]←⊂M ⋄ ÷0", "⍳3"}},
      // ⍞ input: each answer is data for the function, or a line of
      // immediate execution once the function has stopped.
      {"quote_quad",
       {"⎕FX 'R←QQ N;T' 'T←⍞' 'R←T,⍞' 'R←R,⍎⍞' 'R←⍴R'", "QQ 1"},
       {"'abcdefghijklmnopqrstuvwxyz'", "1 2 3 4 5 6 7 8 9 10", "⍳40", "Y←M"},
       true},
      // The ∇ editor on a new function with locals and control structures.
      {"editor_new",
       {"∇R←NEW X;I;J"},
       {"R←⍬", ":For I :In ⍳3", ":For J :In ⍳4", "R←R,I×J", ":EndFor", ":EndFor", "[⎕]", "[2.5]Y←M[1;]",
        "[∆1]", "[⎕]"}},
      // The ∇ editor on an existing function, replacing and adding lines.
      {"editor_existing",
       {"⎕FX 'R←F N' 'R←N+1' 'L1:R←R×2'", "∇F"},
       {"[1]R←N+10", "[⎕]", "[3]R←R,⍳N", "[0]R←F N;A", "A←M", "[⎕2]", "[∆2]"}},
      // The ∇ editor on a name that a suspended function localises (G's
      // left argument, not given); the state indicator is cleared while the
      // editor is open, and the lines filed afterwards take the room the
      // frame had.
      {"editor_local",
       {"⎕FX 'R←L G N' 'R←L,N'", "R←G 1", "∇R←L;I;J"},
       {"R←⍬", ":For I :In ⍳3", ")SIC", ":For J :In ⍳4", "R←R,I×J", "R←R,I×J×2", "R←R,I×J×3", "R←R,I×J×4",
        ":EndFor", ":EndFor", "[⎕]"}},
      // ⎕ input answered by a ∇ header.
      {"quad_header",
       {"⎕FX 'R←Q N;T' 'T←N' 'R←⎕+T'", "Q 1"},
       {"∇Z←G2", "Z←⍳3", "[⎕]", "∇", "∇Z←G", "Z←1", "∇", "(3 3⍴'abcdefghi') ⋄ C[(,⊂⍳3);]"}},
      // A class definition with fields and methods.
      {"class",
       {"∇Pt {"},
       {"x←0", "y←⍳20", "∇Pt R", "x←R", "∇", "∇Z←Sum", "Z←x++/y", "∇", "name←'point'"}},
      // The first class of the workspace opened short of room: its object
      // is the pool's first, made while the pool is new and empty.
      {"first_class",
       {"∇Pt {"},
       {"x←0", "∇Z←Sum", "Z←x+1", "∇", "}", "P←⎕NEW 'Pt'", "P.x←⍳20", "P.Sum"},
       true},
  };
  return s;
}

// The ways out of the state, typed after its lines.
const std::vector<const char*>& endings() {
  // )CLEAR with a size moves the workspace to a new block.
  static const std::vector<const char*> e = {")SIC", ")RESET", ")SIC 1", ")CLEAR", ")CLEAR 300"};
  return e;
}

// Lines after the way out, still short of room: assignment, indexing and
// definitions, the open editor or class closed if a way out left it open.
const std::vector<const char*>& follow_ups() {
  static const std::vector<const char*> f = {"}", "∇", "Y←M", "X[2]←⊂M", "Y[2;3]", "X[2]", "⎕FX 'R←K3 N' 'R←N+3'",
                                             "∇Z←P", "Z←⍳4", "∇", "Z←P[2]", ")SIC"};
  return f;
}

const std::vector<const char*>& common_setup() {
  static const std::vector<const char*> c = {"A←⍳10", "C←'hello'", "X←1 (2 3) (4 (5 6))", "M←3 3⍴'abcdefghi'",
                                             "FILL←0"};
  return c;
}

// A session whose input lines come from a script; when a line marked
// kFill comes up, the workspace is first filled to leave `gap` bytes free.
// When the script is done the workspace is checked, and the session ends.
class ScriptTask : public test::CaptureTask {
 public:
  std::deque<std::string> script;
  std::uint32_t gap = 0;
  bool filled = false;
  int lines = 0;  // lines given to the session
  bool heap_whole = false;
  bool pool_whole = false;
  bool counts_whole = false;

  Input ReadInputLine(std::string& line) override {
    if (script.empty()) {
      const Ws ws = wsBase;
      heap_whole = heap_consistent(ws);
      pool_whole = object_pool_consistent(ws);
      counts_whole = object_reference_counts_consistent(true, ws);
      return Input::Ended;
    }
    std::string next = script.front();
    script.pop_front();
    ++lines;
    if (next.rfind(kFill, 0) == 0) {
      next.erase(0, std::strlen(kFill));
      filled = leave_gap(wsBase);
    }
    line = utf8_to_internal(next);
    // The line is shown as typed, so that a failure's report reads as a
    // session.
    output += "\r" + utf8_to_internal("→ ") + line + "\r";
    return Input::Line;
  }

 private:
  // FILL becomes a character vector that leaves about `gap` bytes between
  // the heap top and the stack; false when there is not that much room or
  // FILL has no value.
  bool leave_gap(Ws ws) {
    const std::uint32_t e = test::symbol_entry("FILL", ws);
    if (e == 0 || (rd8(ws, e + sym::Type) & kSymTypeMask) != SYM_VAR || rd32(ws, e + sym::Value) == 0) return false;
    mgarb(rd32(ws, e + sym::Value), ws);
    wr32(ws, e + sym::Value, 0);
    force_gcol(ws);
    const std::uint32_t free = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
    std::uint32_t n = 0;
    if (free >= gap + 40) n = free - gap - 20;
    const std::uint32_t filler = new_array(ET_CHAR, 1, &n, ws);
    std::memset(ws + array_data(filler, ws), ' ', n);
    wr32(ws, e + sym::Value, filler);
    set_owner(filler, e, OK_SYMBOL, ws);
    return n != 0;
  }
};

struct Outcome {
  std::string output;
  bool filled, heap_whole, pool_whole, counts_whole;
  int lines;
};

Outcome run_session(const State& s, const char* ending, std::uint32_t gap) {
  ScriptTask task;
  task.gap = gap;
  for (const char* l : common_setup()) task.script.emplace_back(l);
  for (std::size_t i = 0; i < s.opening.size(); ++i)
    task.script.push_back((s.fill_before_opening && i + 1 == s.opening.size() ? kFill : "") + std::string(s.opening[i]));
  for (std::size_t i = 0; i < s.in_state.size(); ++i)
    task.script.push_back((!s.fill_before_opening && i == 0 ? kFill : "") + std::string(s.in_state[i]));
  task.script.emplace_back(ending);
  for (const char* l : follow_ups()) task.script.emplace_back(l);
  // Once the filler goes, a function is defined and run.
  // (a class whose method editor stayed open takes "}" as a line of the
  // method, then "∇" and "}" close both).
  for (const char* l : {")SIC", ")ERASE FILL", "}", "∇", "}", ")SIC", "⎕FX 'R←K N' 'R←N+2'", "'OK',⍕K 1"})
    task.script.emplace_back(l);
  test::CurrentTask current(&task);
  std::vector<std::uint8_t> memory(256 * 1024);
  // The session installs the routes of every command; the tests after this
  // one in the same process find the routes they had.
  const LexRoutes saved_routes = lex_routes();
  try {
    apl(memory.data(), static_cast<std::uint32_t>(memory.size()), "", &task.wsBase, 1);
  } catch (const TaskEnded&) {
  }
  lex_routes() = saved_routes;
  forget_side_state(task.wsBase);
  Outcome o{"", task.filled, task.heap_whole, task.pool_whole, task.counts_whole, task.lines};
  for (char c : task.output) o.output += c == '\r' ? std::string("\n") : internal_to_utf8(std::string(1, c));
  return o;
}

constexpr std::uint32_t kFirstGap = 104;  // just above the margin an allocation keeps below the stack
constexpr std::uint32_t kGaps = 1000;

std::uint32_t gap_step() {
  if (const char* v = std::getenv("ZEMA_OPEN_STATE_SWEEP"); v != nullptr && std::atoi(v) > 0)
    return static_cast<std::uint32_t>(std::atoi(v));
  return test::fuzz_campaign() ? 1 : 100;
}

TEST(OpenStateSweep, EveryGapEveryWayOut) {
  const std::uint32_t step = gap_step();
  int sessions = 0, full = 0;
  long lines = 0;
  for (const State& s : states()) {
    for (const char* ending : endings()) {
      // The sample's gaps move with the state and the way out, so that
      // together they cover more of the range.
      const std::uint32_t offset = step > 1 ? static_cast<std::uint32_t>(sessions * 7) % step : 0;
      for (std::uint32_t gap = kFirstGap + offset; gap < kFirstGap + kGaps; gap += step) {
        const Outcome o = run_session(s, ending, gap);
        const std::string where = std::string(s.name) + " then " + ending + " with " + std::to_string(gap) + " bytes free";
        ++sessions;
        lines += o.lines;
        EXPECT_TRUE(o.filled) << where << ": the fill did not take:\n" << o.output;
        if (o.output.find("WS FULL") != std::string::npos) ++full;
        ASSERT_EQ(o.output.find("SYSTEM ERROR"), std::string::npos) << where << ":\n" << o.output;
        ASSERT_TRUE(o.heap_whole) << where << ":\n" << o.output;
        ASSERT_TRUE(o.pool_whole) << where << ":\n" << o.output;
        ASSERT_TRUE(o.counts_whole) << where << ":\n" << o.output;
        const std::size_t ok = o.output.rfind("OK3\n");
        ASSERT_TRUE(ok != std::string::npos && ok + 4 == o.output.size()) << where << ":\n" << o.output;
      }
    }
  }
  // The room ran out.
  EXPECT_GT(full, 0);
  std::printf("open-state sweep: %d sessions, %ld lines, gaps %u to %u every %u bytes, WS FULL met in %d\n",
              sessions, lines, kFirstGap, kFirstGap + kGaps - 1, step, full);
}

}  // namespace
}  // namespace open_state_sweep_test
}  // namespace zema
