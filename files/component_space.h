// Components and free space of a component file: one host file of 256-byte
// records (component_format.h) opened for one user's file, whose components
// are appended, read, replaced, inserted and deleted, with the directory run
// growing and shrinking and runs of records taken from and given back to
// the free queue; and the checker that verifies a whole file's structure.
//
// Every operation reads the structural records afresh from the host file
// (another process may have changed them), works on them in memory and
// writes them back in an order that a crash can only turn into lost
// records, never into a structure that points at unwritten data:
//   data → free queue → directory entry and count → file table → the old
//   run given back (free queue written again).
// A directory of several records whose entries shift (insert, remove) or
// whose used bytes change with an entry outside its first record
// (replace), or one that grows, is written whole to a new run and the file
// row switched to it in one record write; a one-record directory and an
// append's entry past the count are written in place. The user's used
// bytes in the file table are a second record: a writable open sets them
// again from the directories when a kill left them behind.
// A failure after records were taken gives them back. Results are
// ComponentError codes (0 success).
//
// Host locks: over a descriptor the caller attached, the caller holds the
// lock (a tie's, component_locks.h). A store this object opened itself
// takes, when its settings ask for it, the lock of each operation: shared
// for reading, exclusive for a change, FILE OR COMPONENT HELD when another
// process or thread keeps it past the retries.
//
// Holds recorded in the file: a user may hold the selected file (the
// directory's holding user and HoldState) or single components (the
// header's holding user and HoldState, counted in the directory's
// held-component count). HoldState 0 is not held, 1 held but readable by
// others, any other value held exclusively. "The caller" is the session
// user. A file held by another user refuses every change with FILE OR
// COMPONENT HELD, and reading a component unless its HoldState is 1. While
// any component is held, by anyone, erasing the file, inserting, deleting
// and dropping components, setting the size limit and the access matrix
// are refused the same way. A component held by another user refuses its
// replacement, and its reading unless its HoldState is 1. Appending is
// never blocked by component holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "files/component_format.h"

namespace zema {

struct ComponentStoreSettings {
  // fdatasync before a directory entry is made to point at new records, and
  // again when the operation ends. On by default: the file is a database
  // that applications trust, and a component reported written must survive
  // a host crash. Off trades that for speed (bulk loads, tests).
  bool sync_at_commit = true;
  // Host lock of each operation on a store opened by open() or create():
  // −1 none (the caller locks), else the retry count of the lock (a try
  // every 100 ms; kLockRetriesOpen, about 10 s, on the library route).
  int lock_retries = -1;
};

// The ComponentError of a host lock result (component_locks.h): 0 → 0,
// 1 → FILE NOT IN SYSTEM, 3 → FILE I/O ERROR, 4 → FILE OR COMPONENT HELD,
// 6 → UNAUTHORIZED FILE ACCESS; any other value is answered unchanged
// (120, INTERRUPT, is the interpreter's own).
int component_lock_error(int host_result);

// Deeper checks of a stored image (types, rank, shape and nested offsets)
// that only the array layer knows: called with the image's bytes (its total
// size) and its order; false makes the read DATA DAMAGED.
using ImageValidator = std::function<bool(std::span<const std::uint8_t> image, ImageOrder order)>;

class ComponentFile {
 public:
  ComponentFile() = default;
  ~ComponentFile();
  ComponentFile(const ComponentFile&) = delete;
  ComponentFile& operator=(const ComponentFile&) = delete;

  // Makes the host file `path` (which must not exist) as a new store that
  // holds file 1 of user `user` with an empty one-record directory at
  // record 5: 1,536 bytes. Leaves it open for writing on file 1. On failure
  // nothing is left at `path`.
  int create(const std::string& path, std::uint32_t user = kDefaultUser);
  // The session's user number: owner of files made, writer of components.
  void set_session_user(std::uint32_t user) { session_user_ = user; }
  // Opens the store `path` for reading (writable false) or writing and
  // selects file `file_number` of the table of user `user`: FILE NOT IN
  // SYSTEM for a missing host file or file, UNAUTHORIZED FILE ACCESS for a
  // user without a row, DATA DAMAGED for records that do not hold together.
  // A writable open takes the exclusive lock (when the settings ask for
  // one) and sets the user's used bytes in the file table right when a
  // writer killed part-way left it behind its directories.
  int open(const std::string& path, bool writable, std::uint32_t file_number = 1,
           std::uint32_t user = kDefaultUser);
  // The same over a descriptor that the caller opened and keeps (a tie's):
  // close() leaves it open, so that the process's fcntl locks on the file,
  // which closing any descriptor of it would drop, stay in force.
  int attach(int fd, bool writable, std::uint32_t file_number = 1, std::uint32_t user = kDefaultUser);
  // Closes the descriptor if this object opened it.
  void close();
  bool is_open() const { return fd_ >= 0; }

  void set_settings(const ComponentStoreSettings& s) { settings_ = s; }
  void set_image_validator(ImageValidator v) { validator_ = std::move(v); }
  // The host errno of the last FILE I/O ERROR.
  int last_errno() const { return last_errno_; }

  // Adds file `file_number` (not yet present: FILE IN EXISTENCE) to the
  // user's file table with an empty directory, growing the table's run when
  // it needs another record, and selects it. USER ALLOCATION EXCEEDED when
  // the new file count would pass the table's file-count limit.
  int create_file(std::uint32_t file_number);
  // Selects file `file_number` of the user's table (FILE NOT IN SYSTEM).
  int select_file(std::uint32_t file_number);
  // Erases file `file_number` of the user's table: its access matrix, its
  // components and its directory go back to the free queue (written), its
  // row is replaced by the table's last row and the table shrinks when it
  // needs a record fewer. The selected file must then be selected again.
  int erase_file(std::uint32_t file_number);

  // Figures of the selected file as last read: slot count, drop offset,
  // bytes used by its components, size limit.
  int info(std::uint32_t& count, std::uint32_t& drop_offset, std::uint32_t& used, std::uint32_t& limit);

  // Appends the host-order array image `image` (its total-size word at
  // byte 4 must equal its length, at least 12) as a new last component;
  // writes its internal number to `number`. FILE ALLOCATION EXCEEDED when
  // the file's or the user's used bytes would pass its limit (used bytes
  // already past a lowered limit refuse every growth), DISK FULL when no
  // extent is long enough.
  int append(std::span<const std::uint8_t> image, std::uint32_t* number = nullptr);
  // Reads internal component k (0: the last) into `image` (its total size
  // in bytes) and answers its byte order in `order`. COMPONENT NOT IN FILE,
  // DATA DAMAGED for a damaged entry or a header, run or image that does
  // not fit the file.
  int read(std::uint32_t k, std::vector<std::uint8_t>& image, ImageOrder* order = nullptr);
  // Replaces component k (1 … count) by `image`; the old run counts as
  // available for the size checks and is given back after the entry points
  // at the new one. Keeps the component's hold words.
  int replace(std::uint32_t k, std::span<const std::uint8_t> image);
  // Inserts `image` before component k (count + 1: append); later
  // components move up one number.
  int insert(std::uint32_t k, std::span<const std::uint8_t> image);
  // Deletes component k (0: the last); later components move down one
  // number. With `drop`, the drop offset rises by one. The directory run
  // shrinks by a record when it needs one fewer.
  int remove(std::uint32_t k, bool drop = false);

  // The nine words of component k's header (0: the last): file number,
  // component number at writing, writer, date, time, bytes occupied, k,
  // holding user, HoldState. COMPONENT NOT IN FILE, DATA DAMAGED.
  int component_info(std::uint32_t k, std::array<std::uint32_t, 9>& words);
  // The array's total size in bytes (in the order it was written) and the
  // bytes of its records less the header record.
  int component_size(std::uint32_t k, std::uint32_t& array_bytes, std::uint32_t& record_bytes);

  // Sets the selected file's size limit; the user's allocation and
  // file-count limit.
  int set_size_limit(std::uint32_t limit);
  int set_user_limits(std::uint32_t allocation, std::uint32_t file_limit);
  // Writes the access-matrix image `image` (at most 256 bytes, tagged
  // "AMAT" in place of its first word) into a newly taken record, points
  // the directory at it and gives back the old one; an empty image removes
  // the record.
  int set_access_matrix(std::span<const std::uint8_t> image);

  // ---- Holds recorded in the file ----
  // Sets (hold_state non-zero) or releases (0) the caller's hold of the
  // selected file. `done` ← false, nothing changed, when another user holds
  // the file or, for a new hold, any component is held; else the
  // directory's holding user ← the caller (0 on release) and its HoldState
  // ← hold_state, written, and `done` ← true. The holder may always release.
  int fhf(std::uint32_t hold_state, bool& done);
  // Sets or releases the caller's hold of component k (1 … count).
  // `done` ← false when another user holds the file or the component;
  // COMPONENT NOT IN FILE, DATA DAMAGED for a damaged entry. A new hold
  // raises the directory's held-component count, a release of a held
  // component lowers it (header written first, then the directory).
  int fhc(std::uint32_t k, std::uint32_t hold_state, bool& done);
  // The selected file's holding user and HoldState as the directory says.
  int file_hold(std::uint32_t& user, std::uint32_t& hold_state);
  // The held-component count of the selected file.
  int held_components(std::uint32_t& count);

 private:
  struct State;
  class OperationLock;
  // 4 when the file of `s` is not held or is held by the caller, 0 when
  // another user holds it.
  int fckhlf(const State& s) const;
  // 4 when no component of `s` is held, or the component of header `h` is
  // not held or held by the caller; 0 when another user holds it, with
  // that hold's HoldState in `hold_state`.
  int fckhlc(const State& s, const Record& h, std::uint32_t& hold_state) const;
  // FILE OR COMPONENT HELD when another user holds the file of `s`.
  int change_allowed(const State& s) const;
  int load(State& s);
  // Sets the user's used bytes in the file table (written, synced) to the
  // sum of the used bytes of the user's directories when they differ: the
  // two are separate records, and a writer killed between their writes
  // leaves the total behind. Called by a writable open, under its lock.
  int mend_user_total(State& s);
  int read_records(std::uint32_t first, std::uint32_t count, std::uint8_t* into);
  // 0 when records first … first+count−1 lie inside the host file, else
  // DATA DAMAGED (checked before a run's buffer is allocated).
  int run_present(std::uint32_t first, std::uint32_t count);
  // Reads records from … to−1 of the directory run into s.dir (load reads
  // only its first record).
  int read_directory(State& s, std::uint32_t from, std::uint32_t to);
  int write_records(std::uint32_t first, std::uint32_t count, const std::uint8_t* from);
  int write_queue(const FreeQueue& q);
  int sync();
  int write_component(State& s, std::uint32_t run, std::uint32_t k, std::span<const std::uint8_t> image,
                      std::uint32_t hold_user, std::uint32_t hold_state);
  int commit_directory(State& s, std::uint32_t from_record, std::uint32_t old_length);
  // Writes the directory s.dir whole to the new run `run` (taken from the
  // queue, which is already written), syncs, and points the file row at it
  // (the switch, one record write), then writes the table's first record
  // with the user's total. `switched` ← true once the row names the run.
  int switch_directory(State& s, std::uint32_t run, bool& switched);
  // Writes back the directory records `old` from record `from` on, and its
  // first record; true when every write succeeded.
  bool restore_directory(State& s, const std::vector<std::uint8_t>& old, std::uint32_t from);
  int give_back(State& s, std::uint32_t first, std::uint32_t length);
  int space_check(const State& s, std::int64_t more_bytes) const;
  int header_of(State& s, std::uint32_t& k, Record& header);
  // insert(), with `appending` for append(), which component holds do not
  // block.
  int insert_component(std::uint32_t k, std::span<const std::uint8_t> image, bool appending);

  int fd_ = -1;
  bool owns_fd_ = false;
  bool registered_ = false;   // fd_ is known to the lock registry (host_close_afl closes it)
  int lock_depth_ = 0;        // nesting of OperationLock on this object
  bool writable_ = false;
  std::string path_;
  std::uint32_t user_ = kDefaultUser;
  std::uint32_t file_ = 1;
  std::uint32_t session_user_ = kDefaultUser;
  int last_errno_ = 0;
  ComponentStoreSettings settings_;
  ImageValidator validator_;
};

// What the checker found in a component file.
struct ComponentCheckReport {
  std::vector<std::string> problems;   // broken invariants, one line each
  std::uint64_t lost_records = 0;      // records below the limit in no structure and no extent
  std::uint32_t files = 0;
  std::uint64_t components = 0;
  bool sound() const { return problems.empty() && lost_records == 0; }
};

// Reads the store `path` and verifies every invariant: the fixed records;
// free extents non-empty, within records 5 … 0x7FFFFE, disjoint and never
// adjacent, at most 62; every record from 5 below the limit in exactly one
// free extent, file-table run, directory run, component run or access
// matrix (records in none are counted as lost); run lengths equal to their
// formulas; used bytes adding up per file and per user; held-component
// counts equal to the held components; no entry marked damaged; every run
// in use inside the host file; every image fitting its run; a holding
// user exactly where a HoldState is set (file and components).
ComponentCheckReport check_component_file(const std::string& path);

}  // namespace zema
