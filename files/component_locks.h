// Host locks of component files and the ⎕FHOLD and per-operation locks of
// the ⎕F ties.
//
// Every lock is a lock on the whole file. Two owners are kept apart:
// processes, by open-file-description (OFD) record locks, and the tasks
// (threads) of this process, by the process's lock registry. The registry
// has one entry per file (device and inode) while any descriptor of the
// file is open through this module; the entry keeps its own open file
// description of the file, on which the kernel lock of the whole process
// is taken, and records which descriptor holds which lock for which
// thread. So:
//   - a lock is not dropped when another descriptor of the file is closed,
//     as a per-process fcntl lock would be;
//   - two threads of this process exclude each other like two processes;
//   - the locks a thread holds through several descriptors of one file do
//     not exclude each other (one task may tie a file twice, and hold both
//     ties);
//   - the entry and its descriptor go when the last descriptor of the file
//     registered with it is closed through host_close_afl.
// A lock belongs to the thread that took it (a task's locks to its task
// thread), though any thread may let it go by its descriptor; a thread lets
// go of its locks before it ends, since a later thread may get its id.
// A descriptor becomes registered when it is opened by host_open_afl_read
// or host_open_afl_write, or locked by host_lock_afl; it must then be
// closed by host_close_afl, never by close(2).
//
// Host results: 0 success, 1 not found (ENOENT), 3 other failure (the OS
// error number is stored through `error`), 4 still locked after the
// retries; the hold wait also answers kInterrupt. A retry count t
// means one try and, while the lock is refused, further tries at most
// 100 ms apart (sooner when a thread of this process lets the file go)
// until t × 100 ms have passed: t = 50 is about 5 s, 100 about 10 s.
//
// Waits poll; no signal is used.
//
// The same registry keeps the byte-range locks of the native files' ties
// (host_register_range_user, host_lock_range). Those belong to the process
// and the file, as record locks do: every native descriptor of the file in
// the process, of any task, acts on one set of ranges, which excludes other
// processes only. Unlike a record lock, closing a descriptor does not drop
// them; they go when the last registered native descriptor of the file is
// closed through host_close_afl.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "files/component_ties.h"

namespace zema {

inline constexpr int kLockRetriesExclusiveTie = 100;  // ⎕FTIE, ⎕FCREATE
inline constexpr int kLockRetriesPerOperation = 50;   // each operation of a shared tie
inline constexpr int kLockRetriesOpen = 100;          // the library route's opens

// ---- host primitives ----

// Opens `path` read-only and takes a shared lock on the whole file with
// kLockRetriesOpen retries: `*descriptor` ← the descriptor (−1 on
// failure, the file closed again). 0, 1, 3 or 4.
int host_open_afl_read(const char* path, int* descriptor, int* error);
// Opens `path` read-write; when `lock` is set, takes the exclusive lock
// (host_lock_afl with kLockRetriesOpen retries), closing the file again
// when that fails. `*descriptor` ← the descriptor or −1. 0, 1, 3 or 4.
int host_open_afl_write(const char* path, bool lock, int* descriptor, int* error);
// Takes the exclusive lock on the whole file of `descriptor` for the
// calling thread with `retries` retries (registering the descriptor when it
// is not yet). Granted when no other thread of this process and no other
// process holds any lock of the file; locks of the calling thread through
// other descriptors of the file do not stand in the way. A descriptor that
// holds the shared lock is raised to the exclusive one. 0, 3 or 4.
int host_lock_afl(int descriptor, int* error, int retries);
// As host_lock_afl for the shared lock, granted while no other thread and
// no other process holds the exclusive one; a descriptor that holds the
// exclusive lock is lowered to the shared one.
int host_lock_shared_afl(int descriptor, int* error, int retries);
// Lets go of the lock that `descriptor` holds (nothing when it holds none)
// and wakes the threads that wait for the file. 0 or 3.
int host_unlock_afl(int descriptor, int* error);
// Lets go of the descriptor's lock, closes it and forgets it; the file's
// registry entry goes with its last descriptor, and the process's byte-range
// locks on the file with its last native descriptor. `*descriptor` ← −1; a
// descriptor already −1 is nothing to do. 0 or 3.
int host_close_afl(int* descriptor, int* error);

// The ⎕FHOLD wait: takes the exclusive lock of every one of `count`
// descriptors (all of them or, on return, none). Rounds of one try per
// descriptor, in order; a refused try ends the round, releases what the
// round took and, unless an attention is pending and enabled (then 120),
// sleeps r + 1 ms before the next round, r being 0 in rounds 0–4, a random
// 0–15 in 5–9, 0–127 in 10–14, 0–1023 in 15–19, the count starting again
// after round 19. An attention pending during the sleep ends it at once.
// No overall time-out. 0 (every lock held), 3 (none held, the OS error
// stored) or 120.
int host_hold_afl(const int* descriptors, int count, int* error);

// The number of descriptors registered for the file of `path` (0 when the
// process's registry has no entry for it, or `path` cannot be found). Reads
// the registry only.
int afl_registered_descriptors(const char* path);
// The number of descriptors of the file of `path` through which the
// calling thread holds a lock now (0 when the registry has no entry for
// it, or `path` cannot be found). Reads the registry only.
int afl_locks_of_this_thread(const char* path);

// ---- byte-range locks of native files ----

// Registers `descriptor` as a native descriptor of its file, so that the
// process's byte-range locks on the file last until it (or the last other
// one) is closed through host_close_afl. 0, or the host's error number.
int host_register_range_user(int descriptor);
// One try for the process's lock `type` (F_UNLCK, F_RDLCK or F_WRLCK) on
// `length` bytes from byte `start` of the file of `descriptor` (a length of
// 0: to the end of the file and beyond), registering the descriptor when it
// is not yet. As a record lock of the process: it replaces what the process
// held on those bytes, whichever of its descriptors took it, and F_UNLCK
// frees them. A shared lock needs a descriptor open for reading, an
// exclusive one a descriptor open for writing (else EBADF). 0, or the host's
// error number: EAGAIN or EACCES while another process holds a lock in the
// way, EINVAL for a range the host refuses.
int host_lock_range(int descriptor, short type, off_t start, off_t length);

// ---- ⎕F ties ----

// The per-operation lock of tie `tie` of `table`: 1 when not tied, 6 when
// `passnumber` is not the tie's, 0 for an exclusive or held tie (its lock
// is already held), else host_lock_afl with kLockRetriesPerOperation
// retries (0, 3 with table.last_errno set, or 4).
int comp_lock(ComponentTieTable& table, std::int32_t tie, std::int32_t passnumber);
// Ends the per-operation lock: unlocks unless the tie is exclusive or held
// (or not tied). 0, or 3 with table.last_errno set.
int comp_unlock(ComponentTieTable& table, std::int32_t tie);
// ⎕FHOLD of `count` ties with their passnumbers (null: every passnumber must
// be 0). First releases every ⎕FHOLD lock of the table (comp_release_all); a
// count of 0 ends there. A tie not tied gives kFileNotInSystem (FILE NOT IN
// SYSTEM), a passnumber that is not the tie's 84 (FILE LOCKED). Then waits
// (host_hold_afl) for the locks of the ties that are not exclusive and marks
// them held and, when there are any, the table's some_held: 0; kFileIoError
// (table.last_errno set) or kInterrupt with nothing held.
int comp_hold(ComponentTieTable& table, const std::int32_t* ties, const std::int32_t* passnumbers, int count);
// Unlocks every held tie of `table` and clears its `held` and the table's
// some_held.
void comp_release_all(ComponentTieTable& table);

}  // namespace zema
