// The checks of the structures' invariants where their state changes.
//
// Each structure numbers its invariants in the header that owns it (the
// workspace heap H1…, its spare slots S1…, the object pool P1…, a
// component file C1…, the local task's hand-over states T1…), and its
// checker answers the number of the first one broken (0: none). Product
// code checks them at each change of state: after the lines the
// interpreter runs, at each compaction, load, clear and copy
// (interpreter/workspace/invariants.h), at each change committed to a
// component file (files/component_space.cpp), at each hand-over of a
// local task between the GUI thread and the task's thread
// (program/local_task.cpp).
//
// The checks are built with ZEMA_CHECK_INVARIANTS (on in the Debug and the
// sanitizer builds); every other build compiles them out, and
// kCheckInvariants lets the callers' code fall away with them. A broken
// invariant is a fault of the program: it is reported on standard error
// with its number, its sentence and where it was found, and the process
// aborts there, before anything builds on the damage.
#pragma once

#include <string>

// Generated into the build folder (from host/invariant_switch.h.in), so
// included as a header from outside the tree.
#include <zema_invariant_switch.h>

namespace zema {

#if ZEMA_CHECK_INVARIANTS
inline constexpr bool kCheckInvariants = true;
#else
inline constexpr bool kCheckInvariants = false;
#endif

// Reports invariant `prefix``number` (e.g. "H", 3), described by
// `sentence`, broken at `where` (`detail`, when not null, says more: an
// offset, a record), on standard error, and aborts.
[[noreturn]] void invariant_broken(const char* prefix, int number, const char* sentence, const char* where,
                                   const char* detail = nullptr);

// The line invariant_broken writes (without its end of line):
// "invariant H3 broken at <where>: <sentence> (<detail>)".
std::string invariant_report(const char* prefix, int number, const char* sentence, const char* where,
                             const char* detail = nullptr);

}  // namespace zema
