/*
 * Finds the first broken workspace invariant, reports it with the header's heap figures, and
 * decides when the costly whole check runs. workspace_broken tries the heap invariants, then the
 * object pool's, then the reference counts, and stops at the first failure. check_workspace passes
 * any break to report. The two event entry points share whole_check_due's per-thread counter to
 * choose between the whole check and the header-only check.
 */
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
  // Reference counts are checked last and yield no offset, so a P7 break keeps at equal to 0.
  if (!object_reference_counts_consistent(false, ws)) {
    b.prefix = 'P';
    b.number = 7;
    b.sentence = object_pool_invariant(7);
  }
  return b;
}

namespace {

void report(const WorkspaceBreak& b, const char* where, Ws ws) {
  const char prefix[2] = {b.prefix, 0};
  // Pool breaks name a slot and heap breaks name an object. With at equal to 0, the detail holds
  // only the header figures.
  std::string detail = b.at ? (b.prefix == 'P' ? "slot " : "object at ") + std::to_string(b.at) + "; " : "";
  if (b.prefix != 'P' && b.at)
    detail += std::string(rd8(ws, b.at) & kReleased ? "released" : "live") + ", kind " +
              std::to_string(rd8(ws, b.at) & 0x0F) + ", size " + std::to_string(rd32(ws, b.at + obj::Size)) + "; ";
  detail += "heap top " + std::to_string(rd32(ws, hdr::HeapTop)) + ", lowest released " +
            std::to_string(rd32(ws, hdr::LowestReleased)) + ", garbage " + std::to_string(rd32(ws, hdr::Garbage));
  invariant_broken(prefix, b.number, b.sentence, where, detail.c_str());
}

WorkspaceBreak heap_break(int number) { return {'H', number, 0, heap_invariant(number)}; }

}  // namespace

void check_workspace(const char* where, Ws ws) {
  const WorkspaceBreak b = workspace_broken(ws);
  if (b.number != 0) report(b, where, ws);
}

WorkspaceBreak header_broken(Ws ws) {
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::uint32_t buckets = rd16(ws, hdr::BucketEntries);
  // Bucket entries must be a nonzero multiple of kSymtabBuckets within the limit, and the
  // per-bucket size must equal their quotient. For example, 64 entries over 8 buckets need a
  // bucket size of 8.
  if (buckets == 0 || buckets > kMaxBucketEntries || buckets % kSymtabBuckets != 0 ||
      rd16(ws, hdr::BucketSize) != buckets / kSymtabBuckets)
    return heap_break(1);
  if ((top & 3) || top < heap_start(ws) || top > rd32(ws, hdr::StackPointer)) return heap_break(1);
  const std::uint32_t garbage = rd32(ws, hdr::Garbage);
  // top - heap_start cannot wrap here, because the previous check rejects a top below the heap
  // start.
  if (garbage > top - heap_start(ws)) return heap_break(4);
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  if (garbage != 0 && (lowest < heap_start(ws) || lowest >= top)) return heap_break(5);
  const std::uint32_t p = rd32(ws, hdr::ObjectPool);
  if (p != 0 && (p < heap_start(ws) || p >= top || rd32(ws, p - 4) != hdr::ObjectPool ||
                 (rd8(ws, p) & (kReleased | 0x0F)) != OK_WORD || rd8(ws, p + obj::Type) != ET_POOL))
    return {'P', 2, 0, object_pool_invariant(2)};
  return {};
}

bool whole_check_due(bool compaction, Ws ws) {
  // thread_local gives each thread its own event count, which resets whenever a whole check falls
  // due.
  thread_local std::uint32_t events = 0;
  const std::uint32_t in_use = rd32(ws, hdr::HeapTop) - heap_start(ws);
  ++events;
  // For example, with 40,960 bytes in use and no small-heap compaction, the whole check falls due
  // on event 16 + 10 = 26.
  if ((compaction && in_use <= kSmallHeap) || events >= kEventsPerCheck + in_use / kHeapBytesPerEvent) {
    events = 0;
    return true;
  }
  return false;
}

void check_workspace_at_line(Ws ws) {
  if (whole_check_due(false, ws)) check_workspace("the start of a function line", ws);
}

void check_workspace_after_compaction(Ws ws) {
  if (whole_check_due(true, ws)) {
    check_workspace("the end of a compaction", ws);
    return;
  }
  // When the whole check is not due, the header check still runs, so every compaction gets at
  // least that one.
  const WorkspaceBreak b = header_broken(ws);
  if (b.number != 0) report(b, "the end of a compaction", ws);
}

}  // namespace zema
