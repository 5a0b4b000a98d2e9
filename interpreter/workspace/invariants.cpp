#include "interpreter/workspace/invariants.h"

#include <string>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"

namespace zema {

WorkspaceBreak workspace_broken(Ws ws) {
  WorkspaceBreak b;
  std::uint32_t at = 0;
  if (const int h = heap_broken(ws, &at)) {
    // A holder of spare slots that breaks H6 is named by the one of S1–S4 it breaks.
    if (h == 6) {
      b.prefix = 'S';
      b.number = spare_slots_broken(at, rd32(ws, at + obj::Size), ws);
      b.sentence = spare_slots_invariant(b.number);
    } else {
      b.prefix = 'H';
      b.number = h;
      b.sentence = heap_invariant(h);
    }
    b.at = at;
    return b;
  }
  if (const int p = object_pool_broken(ws, &at)) {
    b.prefix = 'P';
    b.number = p;
    b.sentence = object_pool_invariant(p);
    b.at = at;
    return b;
  }
  if (!object_reference_counts_consistent(false, ws)) {
    b.prefix = 'P';
    b.number = 7;
    b.sentence = object_pool_invariant(7);
  }
  return b;
}

void check_workspace(const char* where, Ws ws) {
  const WorkspaceBreak b = workspace_broken(ws);
  if (b.number == 0) return;
  const char prefix[2] = {b.prefix, 0};
  std::string detail = b.at ? (b.prefix == 'P' ? "slot " : "object at ") + std::to_string(b.at) + "; " : "";
  if (b.prefix != 'P' && b.at)
    detail += std::string(rd8(ws, b.at) & kReleased ? "released" : "live") + ", kind " +
              std::to_string(rd8(ws, b.at) & 0x0F) + ", size " + std::to_string(rd32(ws, b.at + obj::Size)) + "; ";
  detail += "heap top " + std::to_string(rd32(ws, hdr::HeapTop)) + ", lowest released " +
            std::to_string(rd32(ws, hdr::LowestReleased)) + ", garbage " + std::to_string(rd32(ws, hdr::Garbage));
  invariant_broken(prefix, b.number, b.sentence, where, detail.c_str());
}

void check_workspace_at_nth_line(Ws ws) {
  thread_local std::uint32_t lines = 0;
  if (++lines < kLinesPerCheck) return;
  lines = 0;
  check_workspace("the start of a function line", ws);
}

}  // namespace zema
