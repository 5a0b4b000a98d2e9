// Auxiliary processors and shared variables on the host side.
//
// Each task keeps a table of 200 slots (`ApTable`), one per share or
// services-channel tie that has a processor library or may get one: the
// share id (100 and up, never reused within the task) or the tie number
// (1–99), the library, its entry point "processor" (host/apl_exports.h) and
// the processor's 256-byte work area. The table also holds the last error
// of channel 20 and of library loading, and the common shared variables the
// task has offered.
//
// Processors of an offer: 800 the common shared variables, which every task
// of the process shares by name; 3 a local share, whose first value names
// the processor library to load; n of 100 and up the library "apn" (the
// installation's "bin", else its "processors"); no other number is served.
//
// What reaches the workspace is a 32-bit share id, never an address: the
// slots are found by id in the calling task's table, common variables by
// their number in the process's list, and an id the table does not hold is
// an unknown share. Values pass to processors as handles (host/sql_bridge.h
// call_with_exports), so that a processor cannot write outside the result
// area it was given.
//
// A task's table is used on its own thread only; the common variables are
// guarded by one process-wide lock.
#pragma once

#include <cstdint>

namespace zema {

struct ApTable;

// Owns a task's table (kept in the task's ServerSideTaskVars): ending the
// task frees it as free_aps does.
struct ApTableHolder {
  ApTable* table = nullptr;
  ApTableHolder() = default;
  ApTableHolder(const ApTableHolder&) = delete;
  ApTableHolder& operator=(const ApTableHolder&) = delete;
  ~ApTableHolder();
};

// Retracts everything the calling task holds (each processor called with
// op 2, its library unloaded; each common offer retracted) and frees its
// table.
void free_aps();
// The calling task's table, made when missing; null when no memory is left.
ApTable* get_task_aps();
// A clear: the error word reset; every slot's processor called with op 2
// and released; the task's offers of common variables retracted (their
// share records go with the workspace).
void unload_all_aps();
// The workspace that offered them is replaced (a load): every share the
// calling task holds is retracted, its processor called with op 2 and its
// slot released, and its offers of common variables withdrawn. The
// processors tied to services channel 20 stay.
void retract_all_shares();

// ---- shares (called through the interpreter's support layer) ----
// Offers the share of the variable `name` (internal characters, NUL-ended,
// at most 30) to `processor`; `*share` ← the share id. Answers 2 when
// shared, 0 when not (an unserved processor, no free slot, no library, or a
// processor that refused the offer).
int svar_offer(int processor, std::uint32_t* share, const char* name);
// Ends the share: its processor called with op 2 and its slot released, or
// one offer of a common variable withdrawn (the variable goes with its
// last offer). Answers 2.
int svar_retract(int processor, std::uint32_t share);
// Writes the share's value into `area` (`room` bytes): 0; kValueError for an
// unknown share or a common variable without value; kNonceError for a local
// share without a processor; kWsFull when room is below 256 or the value does
// not fit; the processor's code otherwise.
int svar_referenced(int processor, std::uint32_t share, void* area, int room);
// Specifies the share's value from the array object `value`: 0, kValueError
// for an unknown share, the processor's code; a local share without processor
// takes the value as its library's path (kDomainError when it is no character
// vector, kLengthError unless it has 1 to 511 characters; the library's
// loading code, kLogicalUnitNotFound or kComponentNotInFile, ending the
// share) and then answers what the loaded processor answers to its offer
// (it stays the share's processor whatever it answers, and no message is
// stored); a common variable takes a copy (kDomainError for a value holding
// object references, kFileIoError when no memory is left).
int svar_specified(int processor, std::uint32_t share, const void* value);

// ---- services channel 20: processors tied to numbers 1–99 ----
// Writes: op 1 ties `number` to the processor library the character vector
// `value` names; 2 unties it; 3 specifies its value from `value`. Answers 0,
// kFileIoError with a stored message ("invalid tie number", "duplicate tie
// number", "number of processors limit exceeded"), kDomainError or
// kLengthError for a bad library name, the loading code
// (kLogicalUnitNotFound, kComponentNotInFile), the processor's code (a failed
// offer stores "processor initialisation error"); kNonceError for another op.
int w1000_ap(int op, int number, const void* value);
// Reads into `area` (`room` bytes, at least 256): op 1 or 2 the last error as
// a character vector; 3 the value of the processor tied to `number` (its op 4
// with `context`); 4 the tied numbers, an integer vector; 5 their library
// names, a character matrix. Answers 0, kWsFull when it does not fit,
// kFileIoError for an untied number (op 3), the processor's code, kNonceError
// for another op.
int r1000_ap(int op, int number, void* area, int room, int context);

// The library `name` opened for a processor into slot `slot` of the calling
// task's table (used by the operations above; exposed for tests): 0,
// kFileIoError without memory, kLogicalUnitNotFound when the library cannot
// be opened, kComponentNotInFile when it has no entry point "processor". On
// failure the slot is free again and the error record holds the loader's
// message.
int load_ap(const char* name, int slot, ApTable* table);
// The slot index holding share id or tie number `id`; −1 for none or 0.
int find_ap(std::uint32_t id, const ApTable* table);

// The number of common shared variables alive in the process (for tests).
int common_variable_count();

}  // namespace zema
