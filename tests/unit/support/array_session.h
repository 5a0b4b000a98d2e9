// A workspace of the test's own whose arrays are written in directly: lines
// run as typed, a name given an array image built in host memory (no text
// to read back, so floats keep every bit), a name's value read as its
// array facts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "test_arrays.h"
#include "test_workspace.h"

namespace zema::test {

class ArraySession {
 public:
  explicit ArraySession(std::uint32_t bytes) : tw_(bytes) {}
  Ws ws() const { return tw_.ws(); }
  // Runs one line; answers what it printed (UTF-8, carriage returns kept).
  std::string run(const std::string& line) { return run_line(line, task_, ws()); }
  // `name` (made a variable first) holds a copy of the image; its old value
  // is released.
  void define(const std::string& name, const ArrayImage& a) {
    ASSERT_EQ(run(name + "←0"), "");
    const std::uint32_t off = getspc(a.size() - 8, ws());
    std::memcpy(ws() + off + 8, a.bytes.data() + 8, a.size() - 8);
    const std::uint32_t entry = symbol_entry(name, ws());
    const std::uint32_t old = rd32(ws(), entry + sym::Value);
    wr32(ws(), entry + sym::Value, off);
    set_owner(off, entry, OK_SYMBOL, ws());
    mgarb(old, ws());
  }
  // The facts of a variable's value (valid until the workspace moves).
  ArrayInfo value(const std::string& name) {
    return array_info(rd32(ws(), symbol_entry(name, ws()) + sym::Value), ws());
  }

 private:
  TestWorkspace tw_;
  CaptureTask task_;
  CurrentTask current_{&task_};
};

}  // namespace zema::test
