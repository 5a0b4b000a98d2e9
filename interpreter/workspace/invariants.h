// The workspace's invariants checked where its state changes: the heap's
// H1–H6 and its spare slots' S1–S4 (heap.h), the object pool's P1–P7
// (object_pool.h). With ZEMA_CHECK_INVARIANTS (the Debug and sanitizer
// builds, host/invariant_check.h) they are checked
//   - after each line the immediate-execution loop runs (run_input_line,
//     and intent when the line ends in an error it did not take);
//   - as a function line starts, every kLinesPerCheck-th line a thread
//     runs (copy_function_line, and each line run in place by
//     enter_function_line): a walk of the whole heap and pool at every
//     line would make a loop of small lines over a large workspace take
//     as long as the walks;
//   - after each compaction (gcol, force_gcol, gcol_leaving_large, and the
//     tokeniser's fxnms once it has put back the words it set aside for
//     its compaction, compact_marked_part), each clear (clear_workspace: )CLEAR,
//     a resize, a load that starts over), each load ()LOAD, )XLOAD,
//     )PCOPY's and )COPY's image, once installed and checked) and each copy
//     into the workspace ()COPY, )PCOPY, ⎕COPY).
// A broken invariant is reported with its number and where, and the
// process aborts. Every other build compiles the calls out.
#pragma once

#include <cstdint>

#include "host/invariant_check.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// A function line in every kLinesPerCheck is followed by the whole check.
inline constexpr std::uint32_t kLinesPerCheck = 16;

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

// As a function line starts: check_workspace every kLinesPerCheck-th time
// the calling thread comes here, when the build checks invariants.
void check_workspace_at_nth_line(Ws ws);
inline void check_workspace_invariants_at_line(Ws ws) {
  if constexpr (kCheckInvariants) check_workspace_at_nth_line(ws);
}

}  // namespace zema
