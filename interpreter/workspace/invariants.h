// The workspace's invariants checked where its state changes: the heap's
// H1–H6 and its spare slots' S1–S4 (heap.h), the object pool's P1–P7
// (object_pool.h). With ZEMA_CHECK_INVARIANTS (the Debug and sanitizer
// builds, host/invariant_check.h) they are checked
//   - wholly after each line the immediate-execution loop runs
//     (run_input_line, and intent when the line ends in an error it did
//     not take), each clear (clear_workspace: )CLEAR, a resize, a load that
//     starts over), each load ()LOAD, )XLOAD, )PCOPY's and )COPY's image,
//     once installed and checked) and each copy into the workspace ()COPY,
//     )PCOPY, ⎕COPY);
//   - as a function line starts (copy_function_line, and each line run in
//     place by enter_function_line) and after each compaction (gcol,
//     force_gcol, gcol_leaving_large), on a cadence. The whole check walks
//     every object of the heap, the pool's table and every kept value's
//     references: its time grows with the heap in use, and a loop of small
//     lines over a large heap, or one that compacts often, would take as
//     long as the walks. So each thread counts these events, and the whole
//     check follows one when kEventsPerCheck of them have passed since the
//     last and one more for each kHeapBytesPerEvent bytes of the heap in
//     use (a heap of 4 MB: every 1,024th). After a compaction of a heap of
//     at most kSmallHeap bytes the whole check always follows; after every
//     other compaction the header check does (header_broken: the parts of
//     H1, H4, H5 and P2 that read only the workspace header and the pool's
//     own header), which costs the same whatever the heap.
// Not checked where an operation is still under way: the tokeniser's name
// fix-up (fxnms) compacts while its caller may hold an object it has just
// made and not yet given an owner (H3 holds again once it has); the
// compaction itself refuses an object it moves whose owner does not hold
// it. A broken invariant is reported with its number and where, and the
// process aborts. Every other build compiles the calls out.
#pragma once

#include <cstdint>

#include "host/invariant_check.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// The cadence of the whole check at function lines and compactions (above).
inline constexpr std::uint32_t kEventsPerCheck = 16;
inline constexpr std::uint32_t kHeapBytesPerEvent = 4096;
inline constexpr std::uint32_t kSmallHeap = 64 * 1024;

// The first invariant the workspace breaks (H3, S2, P5 …; number 0 when
// none), with the offset of the object that breaks it or the pool's slot
// in `at` (0 for the structure as a whole). Reads only.
struct WorkspaceBreak {
  char prefix = 0;  // 'H', 'S', 'P' or 0
  int number = 0;
  std::uint32_t at = 0;
  const char* sentence = "";
};
WorkspaceBreak workspace_broken(Ws ws);

// Checks H1–H6, S1–S4 and P1–P7; reports the first one broken with `where`
// and aborts. Built whatever the switch, for the tests.
void check_workspace(const char* where, Ws ws);

// check_workspace when the build checks invariants.
inline void check_workspace_invariants(const char* where, Ws ws) {
  if constexpr (kCheckInvariants) check_workspace(where, ws);
}

// The header check: the first of the invariants' parts that read only
// the workspace header and the pool's header that the workspace breaks
// (H1: the heap top a multiple of 4 between the heap start and the stack;
// H4: the garbage count within the heap in use; H5: a lowest released
// object within the heap while there is garbage; P2: the pool word 0 or
// an object of the heap of element type 4 owned by it). Reads only.
WorkspaceBreak header_broken(Ws ws);

// Whether the whole check is due at this event of the calling thread
// (a function line's start, or a compaction when `compaction`), by the
// cadence above; counts the event.
bool whole_check_due(bool compaction, Ws ws);

// As a function line starts: check_workspace when whole_check_due, in the
// builds that check invariants.
void check_workspace_at_line(Ws ws);
inline void check_workspace_invariants_at_line(Ws ws) {
  if constexpr (kCheckInvariants) check_workspace_at_line(ws);
}

// After a compaction: check_workspace when whole_check_due, else the
// header check, in the builds that check invariants.
void check_workspace_after_compaction(Ws ws);
inline void check_workspace_invariants_after_compaction(Ws ws) {
  if constexpr (kCheckInvariants) check_workspace_after_compaction(ws);
}

}  // namespace zema
