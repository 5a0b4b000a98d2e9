// A cleared workspace in memory of its own, for tests of the interpreter's
// layers below immediate execution.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/float_mode.h"
#include "host/task.h"
#include "interpreter/engine/line.h"
#include "interpreter/engine/sysvars.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/life.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/workspace.h"

namespace zema::test {

// Its memory comes zeroed from calloc, as a task's block does: a large
// block is then fresh pages from the system, each taken as the workspace
// first writes it, where a vector's zero fill wrote every page at once (a
// fault each; the sweeps that make a workspace per case spent most of
// their time there).
class TestWorkspace {
 public:
  explicit TestWorkspace(std::uint32_t bytes = 256 * 1024)
      : memory_(static_cast<std::uint8_t*>(std::calloc(1, bytes))) {
    if (!memory_) throw std::bad_alloc();
    ws_ = apl_setup(memory_.get(), bytes, "", 1);
    clear_workspace(ws_);
  }
  ~TestWorkspace() { forget_side_state(ws_); }
  TestWorkspace(const TestWorkspace&) = delete;
  TestWorkspace& operator=(const TestWorkspace&) = delete;

  Ws ws() const { return ws_; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  // The thread's floating-point mode while the workspace lives, as apl()
  // sets it for an interpreter thread.
  FlushSubnormals flush_;
  std::unique_ptr<std::uint8_t, Free> memory_;
  Ws ws_;
};

// A session that keeps what the interpreter prints (internal characters)
// and gives no input. Its workspace can be moved to a new block.
class CaptureTask : public APLTask {
 public:
  ~CaptureTask() override {
    for (auto* b : blocks_) std::free(b);
  }
  std::string output;
  void WriteOutput(const char* text, std::size_t n) override { output.append(text, n); }
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t bytes, std::uint8_t** new_ws) override {
    auto* p = static_cast<std::uint8_t*>(std::calloc(1, std::size_t(bytes) + 10000));
    if (!p) return 0;
    if (wsBase) std::memcpy(p, wsBase - kLowGlobalsSize, kLowGlobalsSize);
    blocks_.push_back(p);
    *new_ws = wsBase = p + kLowGlobalsSize;
    return bytes;
  }
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }

 private:
  std::vector<std::uint8_t*> blocks_;
};

// Makes a task current on this thread for the lifetime of the object.
class CurrentTask {
 public:
  explicit CurrentTask(APLTask* t) : saved_(find_my_task()) { set_current_apl_task(t); }
  ~CurrentTask() { set_current_apl_task(saved_); }

 private:
  APLTask* saved_;
};

// Runs one input line with the output column at 0; answers what the session
// printed during it, as UTF-8 (carriage returns kept).
inline std::string run_line(const std::string& utf8, CaptureTask& task, Ws ws) {
  task.output.clear();
  const std::string text = utf8_to_internal(utf8);
  wr16(ws, hdr::OutColumn, 0);
  run_input_line(text.data(), static_cast<int>(text.size()), ws);
  return internal_to_utf8(task.output);
}

// The symbol-table entry of a name given in UTF-8; 0 when it has none.
inline std::uint32_t symbol_entry(const std::string& utf8, Ws ws) {
  const std::string name = utf8_to_internal(utf8);
  std::memcpy(ws + kNameBuffer, name.data(), name.size());
  std::uint32_t free = 0, found = 0;
  if (symfnd(free, found, static_cast<std::uint32_t>(name.size()), ws) != 0) return 0;
  return entry_of_table_offset(found);
}

inline std::string first_line(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// The first line where two outputs differ, the line of each on a line of
// its own.
inline std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  auto line = [&](const std::string& s) { return s.substr(from, s.find('\n', from) - from); };
  return "\n  " + line(a) + "\n  " + line(b);
}

// Runs `lines` as typed, each from output column 0, with `task` current;
// answers what the task recorded (its output emptied first) in UTF-8, a new
// line for each carriage return.
template <typename Lines, typename Task>
std::string type_lines(const Lines& lines, Task& task, Ws ws) {
  task.output.clear();
  for (const std::string& l : lines) {
    const std::string text = utf8_to_internal(l);
    wr16(ws, hdr::OutColumn, 0);
    run_input_line(text.data(), static_cast<int>(text.size()), ws);
  }
  std::string out;
  for (char c : task.output) out += c == '\r' ? std::string("\n") : internal_to_utf8(std::string(1, c));
  return out;
}

// A cleared workspace whose session output is recorded, with the output
// column and line count at 0 and ⎕PW as given: the base of the display tests.
class SessionFixture {
 protected:
  explicit SessionFixture(int pw) {
    set_pw(pw);
    wr16(ws, hdr::OutColumn, 0);
    wr16(ws, hdr::OutLineCount, 0);
  }
  void set_pw(int pw) { wr32(ws, sysvar_value_word(sysvar::PW), static_cast<std::uint32_t>(pw)); }

  TestWorkspace tw;
  Ws ws = tw.ws();
  CaptureTask task;
  CurrentTask current{&task};
};

// A cleared workspace of `Bytes` bytes with the ∇ editor's routes installed
// and a recording task current: the base of the tests that define functions
// and run lines (`Base` is the GoogleTest base, a parameterised one too).
template <typename Base, std::uint32_t Bytes = 256 * 1024>
class DefiningSessionOn : public Base {
 protected:
  void SetUp() override {
    saved_ = lex_routes();
    install_definition_routes();
    set_current_apl_task(&task_);
    task_.wsBase = ws();
  }
  void TearDown() override {
    set_current_apl_task(nullptr);
    lex_routes() = saved_;
  }
  Ws ws() const { return t_.ws(); }

  // Runs the lines; answers what was printed (UTF-8, a new line for each
  // carriage return).
  std::string type(std::initializer_list<std::string> lines) {
    return type_lines(lines, task_, ws());
  }

  // ⎕ET of the last error.
  std::vector<int> et() const { return {rdi16(ws(), hdr::EtMajor), rdi16(ws(), hdr::EtMinor)}; }

  // The symbol-table entry of a name (SIZE_MAX-like 0 when it has none).
  std::uint32_t entry_of(const std::string& utf8) const { return symbol_entry(utf8, ws()); }

  // FILL, already a variable, becomes a vector meant to leave `gap` bytes
  // free (below 100 its allocation compacts first, and leaves more); false
  // when the workspace has not that much room.
  bool leave_gap(std::uint32_t gap) {
    const std::uint32_t free = rd32(ws(), hdr::StackPointer) - rd32(ws(), hdr::HeapTop);
    if (free < gap + 200) return false;
    const std::uint32_t n = (free - 20 - gap) / 4;
    const std::uint32_t filler = new_array(ET_INT, 1, &n, ws());
    const std::uint32_t e = entry_of("FILL");
    mgarb(rd32(ws(), e + sym::Value), ws());
    wr32(ws(), e + sym::Value, filler);
    set_owner(filler, e, OK_SYMBOL, ws());
    return true;
  }

  // The filler of leave_gap goes, its value an empty vector (a workspace
  // short of room could not run ⎕EX), so that what it held back is free.
  void drop_gap() {
    const std::uint32_t e = entry_of("FILL");
    mgarb(rd32(ws(), e + sym::Value), ws());
    const std::uint32_t none = 0;
    const std::uint32_t empty = new_array(ET_INT, 1, &none, ws());
    wr32(ws(), e + sym::Value, empty);
    set_owner(empty, e, OK_SYMBOL, ws());
  }

  TestWorkspace t_{Bytes};
  CaptureTask task_;
  LexRoutes saved_;
};

using DefiningSession = DefiningSessionOn<::testing::Test>;

// The same outside a fixture: a workspace of its own (1 MB unless given)
// with the ∇ editor's routes installed and a recording task current while
// it stands; the routes it found are given back when it goes.
class DefiningWorkspace {
 public:
  explicit DefiningWorkspace(std::uint32_t bytes = 1u << 20) : t_(bytes), saved_(lex_routes()) {
    install_definition_routes();
    set_current_apl_task(&task_);
    task_.wsBase = ws();
  }
  ~DefiningWorkspace() {
    set_current_apl_task(nullptr);
    lex_routes() = saved_;
  }
  DefiningWorkspace(const DefiningWorkspace&) = delete;
  DefiningWorkspace& operator=(const DefiningWorkspace&) = delete;
  Ws ws() const { return t_.ws(); }

  // Runs the lines; answers what was printed, a new line per return.
  std::string type(const std::vector<std::string>& lines) { return type_lines(lines, task_, ws()); }

 private:
  TestWorkspace t_;
  CaptureTask task_;
  LexRoutes saved_;
};

}  // namespace zema::test
