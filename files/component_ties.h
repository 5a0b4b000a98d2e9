// The task's table of ⎕F ties: one slot per tied component file with its
// open host descriptor and the two flags that say who holds the file's host
// lock (the tie itself for its life, or ⎕FHOLD), and the table's own
// working fields. The table belongs to one task; only that task's thread
// reads or writes it. The lock operations over it are in
// files/component_locks.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zema {

inline constexpr int kComponentTieSlots = 50;

// What the store operations keep of a tied file between operations (its
// attached ComponentFile and the tying user's access code): defined and
// used by files/component_store.cpp only; freed with the slot.
struct ComponentTieCache;
struct ComponentTieCacheDeleter {
  void operator()(ComponentTieCache* cache) const;
};

// One tied component file. A slot is free when `tie` is 0.
struct ComponentTie {
  std::string path;              // host path of the file
  std::string name;              // the name as the program gave it, internal characters
  std::int32_t tie = 0;          // tie number; 0: free slot
  std::int32_t passnumber = 0;   // given when tying (0 for a created file)
  int descriptor = -1;           // open host descriptor (read-write), opened through host_open_afl_write
  bool remote = false;           // always false: every file is local
  bool exclusive = false;        // the tie holds the host write lock for its life
  bool held = false;             // ⎕FHOLD holds the host write lock
  // Kept by the store operations over `descriptor`; null until the first
  // operation. Clearing the slot (untie, erase) frees it.
  std::unique_ptr<ComponentTieCache, ComponentTieCacheDeleter> cache;
};

// A task's ⎕F ties and the working fields of its component-file layer.
struct ComponentTieTable {
  ComponentTie slots[kComponentTieSlots];
  int afl_descriptor = -1;       // the library route's single open file, −1 when none
  int last_errno = 0;            // the OS error number of the layer's last host failure
  bool remote = false;           // always false
  // The last failure's text (⎕FERROR): its own message when `own_message`,
  // else the OS text of `last_errno`. Set by failures only: a success never
  // brings back an older failure's text.
  bool own_message = false;      // the last failure has its text in `message`, not an OS error
  bool some_held = false;        // some tie's `held` is set
  std::string message;           // the last own message (host characters)
};

// The index of the slot tied to `tie` in `table`, or −1 (always −1 for tie
// 0). Reads the slots only.
int find_comp_tie(const ComponentTieTable& table, std::int32_t tie);

// The host path of component file `name` (internal characters), or "" when
// none can be formed (empty, or longer than 1000 characters, or too long for
// the library rules). `mount` is the workspace's ⎕MOUNT table or null.
std::string get_pathname_compfile(std::string_view name, const std::uint8_t* mount = nullptr);

// ⎕FCREATE: makes a new store whose file 1 (of user 1000's table) is owned by
// `session_user` with lock 0, and ties it exclusively under `tie`. The store
// is built under a unique temporary name in the target's directory, locked,
// then moved to its name only if no file has that name, so an existing file,
// tied or not, is never touched and no half-made store ever carries the name.
// Writes the table (slot, last_errno, own_message, message). 0; kFileIoError
// with an own message (duplicate tie, no free slot, no path); FILE IN
// EXISTENCE; kFileIoError or 72 (DISK FULL) from the host.
int comp_create(ComponentTieTable& table, std::string_view name, std::int32_t tie, std::uint32_t session_user,
                const std::uint8_t* mount = nullptr);
// The target of ⎕FDUP: as comp_create, but the store stays under its
// unique temporary path in the directory of `name`'s path, which is the
// slot's path, and as a host path in internal characters its name. It is
// given its name by comp_rename (which refuses an existing file) or removed
// by comp_erase of the slot's name and tie; the temporary is never a fixed
// name that another duplication or an existing file could share.
int comp_create_beside(ComponentTieTable& table, std::string_view name, std::int32_t tie,
                       std::uint32_t session_user, const std::uint8_t* mount = nullptr);
// ⎕FTIE (shared false) and ⎕FSTIE (shared true): opens `name` read-write
// and, exclusive, takes its host write lock for the tie's life
// (kLockRetriesExclusiveTie retries) and checks that `session_user` with
// `passnumber` has the tie right (0x2) on file 1: else the tie is undone
// and the result is UNAUTHORIZED FILE ACCESS (DATA DAMAGED when file 1 or
// the store's records are missing). A shared tie only opens: each operation
// locks (comp_lock). Writes the table. 0, 40, 52, 68, 72, 36, 80.
int comp_tie(ComponentTieTable& table, std::string_view name, std::int32_t tie, bool shared,
             std::int32_t passnumber, std::uint32_t session_user, const std::uint8_t* mount = nullptr);
// ⎕FUNTIE of one tie: lets go of its locks, closes its descriptor and
// clears its slot (and the table's some_held when no tie is held any
// more). A tie number not tied is nothing to do. 0, or kFileIoError when the close
// fails (the slot is cleared all the same).
int comp_untie(ComponentTieTable& table, std::int32_t tie);
// Unties every tie of the table and closes the library route's file (the
// task's end).
void comp_untie_all(ComponentTieTable& table);
// The largest tie number in use + 1 (1 when none). Reads the table.
std::int32_t comp_get_next_tie(const ComponentTieTable& table);
// ⎕FNAMES and ⎕FNUMS: the names (internal characters) and tie numbers of
// the tied files, in slot order. Reads the table.
std::vector<std::string> comp_names(const ComponentTieTable& table);
std::vector<std::int32_t> comp_nums(const ComponentTieTable& table);
// ⎕FERASE: with a tie number (not 0) the tie must exist ("File tie number
// not found") and name the file of `name` ("File name does not match tie
// number"). Unties every tie of that file, then removes the file. 0 or
// kFileIoError (a missing file too).
int comp_erase(ComponentTieTable& table, std::string_view name, std::int32_t tie,
               const std::uint8_t* mount = nullptr);
// ⎕FRENAME: renames the file of tie `tie` (not 0), else of `old_name`, to
// `new_name`; never over an existing file (FILE IN EXISTENCE). A tied file
// stays tied through the same descriptor, keeping its locks; every slot tied
// to the old path gets the new path and name. 0, kFileInExistence or
// kFileIoError (a missing file too).
int comp_rename(ComponentTieTable& table, std::string_view old_name, std::string_view new_name, std::int32_t tie,
                const std::uint8_t* mount = nullptr);
// ⎕FLIB of a directory (a host path, with or without its trailing "/"):
// the names of its ".aqf" files (at least one character before the
// extension) without the extension, in internal characters, in the order
// the host lists the directory (as ⎕LIB shows it).
// 0 (also for a directory that does not exist), or kFileIoError with table.last_errno
// set.
int comp_lib(ComponentTieTable& table, const std::string& directory, std::vector<std::string>& names);
// The host file's length in bytes; 0 when not tied or on failure.
std::int64_t comp_physical_size(const ComponentTieTable& table, std::int32_t tie);
// Positioned read or write of exactly `bytes` bytes of tie `tie`'s file:
// 0; 1 when not tied; 3 with table.last_errno set (a short read is EIO).
int comp_read(ComponentTieTable& table, std::int32_t tie, std::size_t bytes, std::uint64_t offset, void* area);
int comp_write(ComponentTieTable& table, std::int32_t tie, std::size_t bytes, std::uint64_t offset,
               const void* area);
// ⎕FERROR: the text of the table's last failure in internal characters —
// its own message when own_message is set, else the OS text of last_errno
// ("No error message available" for 0) — without trailing line ends.
std::string comp_latest_error(const ComponentTieTable& table);

// ---- The library route's single open file (table.afl_descriptor) ----
// Host results as component_locks.h says: 0, 1 (not found), 3 (the OS
// error number in table.last_errno), 4 (still locked).

// Makes the empty host file `path` (mode 0666) and closes it; an existing
// file is left alone: 2 and nothing done. 0, 1, 2 or 3.
int create_afl(ComponentTieTable& table, const char* path);
// Opens `path` for the operation under way, read-only with the shared lock
// or read-write with the exclusive one (kLockRetriesOpen retries), closing
// any file the handle still had open first. 0, 1, 3 or 4.
int open_afl_read(ComponentTieTable& table, const char* path);
int open_afl_write(ComponentTieTable& table, const char* path);
// Positioned read or write of exactly `bytes` bytes of the open file: 0,
// 1 when none is open, 3.
int read_afl(ComponentTieTable& table, std::size_t bytes, std::uint64_t offset, void* area);
int write_afl(ComponentTieTable& table, std::size_t bytes, std::uint64_t offset, const void* area);
// Closes the open file with its lock (nothing when none is open): 0 or 3.
int close_afl(ComponentTieTable& table);

// The access code of user `session_user` with `passnumber` to file
// `file_number` of user 1000's table in the store open on `descriptor`, by
// access_code (component_format.h), the rule every operation applies: the
// directory's owner and everyone words, then its access matrix of rows
// (user, AccessCode[, passnumber]), read only when the owner's words do
// not decide. Reads the file. 0 with `*access` set; FILE NOT IN SYSTEM
// when the file is not in the table; UNAUTHORIZED FILE ACCESS for a store
// without user 1000; DATA DAMAGED, FILE I/O ERROR.
int comp_file_access(int descriptor, std::uint32_t session_user, std::int32_t passnumber, std::uint32_t* access,
                     std::uint32_t file_number = 1);

}  // namespace zema
