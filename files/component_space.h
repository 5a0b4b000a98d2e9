// Components and free space of a component file: one host file of 256-byte
// records (component_format.h) opened for one user's file, whose components
// are appended, read, replaced, inserted and deleted, with the directory run
// growing and shrinking and runs of records taken from and given back to
// the free queue; and the checker that verifies a whole file's structure.
//
// The structural records (records 0–3, the user's file table, the selected
// file's directory) are kept in memory from one operation to the next.
// While the host lock is held for the object's whole use (the setting
// lock_held_for_life) nobody else can change them and they are used as
// they are; otherwise each operation first reads records 0–4 in one host
// read and compares them, the rest of the file table and the directory's
// first record with its copy, else everything is read again; the
// directory's other records are read again as the operation needs them.
// The change stamp in record 3 (component_format.h), which every change
// of this program moves on before its first structural write, shows the
// changes that touch records elsewhere; the comparison, those of a writer
// that keeps to the record format but leaves the stamp alone. A failed
// operation drops the copy, so that the next one reads the file as it is. A component's header and image come back in
// one host read (the run's length is known from an earlier read or write,
// or guessed from the next component's run) and go out in one host write.
//
// Changes write in an order that a crash can only turn into lost records,
// never into a structure that points at unwritten or free records:
//   new records (data, a new directory or file table) → free queue
//   (records 1–3 in one write, with the stamp) → sync → directory entry
//   and count → file table → sync → the old runs given back (queue
//   written again, not synced).
// The first sync puts the new records and the queue that no longer offers
// them on disk before anything names them; the second makes the change
// durable once reported done, and puts the structures that no longer name
// the old runs on disk before the queue offers them again. The queue
// written after it reaches the disk with the next change's sync; a host
// crash before that leaves the old runs lost to the file, never named
// twice, and the next exclusive tie gives them back
// (reclaim_lost_records; as many gaps as the free queue can list, all of
// them through repair_component_file, which compacts the file when they
// are more). With sync_at_commit off there are none.
// A directory of several records whose entries shift (insert, remove) or
// whose used bytes change with an entry outside its first record
// (replace), or one that grows, is written whole to a new run and the file
// row switched to it in one record write; a one-record directory and an
// append's entry past the count are written in place. The user's used
// bytes in the file table are a second record: a writable open sets them
// again from the directories when a kill left them behind.
// A failure after records were taken gives them back. Results are
// result codes (host/result_codes.h; 0 success).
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

#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  // The host lock is held continuously while the store is open, so that
  // nothing but this object changes the file: the structural records are
  // then kept in memory and never read again to check them. Over an
  // attached descriptor, and over a store this object opens itself with
  // lock_retries −1, the caller promises it (an exclusive tie holds the
  // lock for its life; a second tie of the same file by the same task is
  // not kept out by it, so the caller must call forget_records() on the
  // store of every other tie of the file after a change through one).
  // With lock_retries ≥ 0, open() and create() take the lock themselves
  // (exclusive when writing, shared when reading) and keep it until
  // close(); set later, over a store already open with its per-operation
  // lock, it is not in force. Wrongly set, another writer's changes go
  // unseen and the file is damaged.
  bool lock_held_for_life = false;
};

// The result code of a host lock result (component_locks.h): 0 → 0,
// 1 → FILE NOT IN SYSTEM, 3 → FILE I/O ERROR, 4 → FILE OR COMPONENT HELD,
// 6 → UNAUTHORIZED FILE ACCESS; any other value is answered unchanged
// (kInterrupt is the interpreter's own).
int component_lock_error(int host_result);

// Deeper checks of a stored image (types, rank, shape and nested offsets)
// that only the array layer knows: called with the image's bytes (its total
// size) and its order; false makes the read DATA DAMAGED.
using ImageValidator = std::function<bool(std::span<const std::uint8_t> image, ImageOrder order)>;

class ComponentFile {
 public:
  ComponentFile();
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
  // one), sets the user's used bytes in the file table right when a
  // writer killed part-way left it behind its directories, and gives
  // records lost to the file back to its free queue (reclaim_lost_records).
  int open(const std::string& path, bool writable, std::uint32_t file_number = 1,
           std::uint32_t user = kDefaultUser);
  // The same over a descriptor that the caller opened and keeps (a tie's):
  // close() leaves it open, so that the process's fcntl locks on the file,
  // which closing any descriptor of it would drop, stay in force.
  int attach(int fd, bool writable, std::uint32_t file_number = 1, std::uint32_t user = kDefaultUser);
  // Closes the descriptor if this object opened it.
  void close();
  bool is_open() const { return fd_ >= 0; }

  // Settings take effect at once, except the lock of lock_held_for_life,
  // which open() and create() take.
  void set_settings(const ComponentStoreSettings& s) {
    settings_ = s;
    drop_cache();
  }
  void set_image_validator(ImageValidator v) { validator_ = std::move(v); }
  // The host errno of the last FILE I/O ERROR.
  int last_errno() const { return last_errno_; }
  // The syncs this object has made (fdatasync calls): what the write
  // order costs, change by change.
  std::uint64_t syncs_made() const { return syncs_made_; }
  // The walks of every component header that reclaim_lost_records has made.
  std::uint64_t full_walks() const { return full_walks_; }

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
  // The same into the caller's `area`, allocating nothing sized by the
  // component: `size` ← the image's total size and `order` ← its byte
  // order; the image fills area[0, size). The header and as much of the
  // run as the area takes come in one host read; the holds are checked
  // first, then the size: an image larger than the area is WS FULL with
  // `size` set to its size and no more of it read (the area's bytes are
  // then undefined). The validator, when set, sees area[0, size).
  int read_into(std::uint32_t k, std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order = nullptr);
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
  // set_user_limits is a test seam: the program never changes the user's
  // allocation or file-count limit (a new file holds 0x7FFFFFFF for both)
  // but honours what a file holds; tests set them to meet USER ALLOCATION
  // EXCEEDED and FILE ALLOCATION EXCEEDED.
  int set_user_limits(std::uint32_t allocation, std::uint32_t file_limit);
  // Writes the access-matrix image `image` (at most 256 bytes, tagged
  // "AMAT" in place of its first word) into a newly taken record, points
  // the directory at it and gives back the old one; an empty image removes
  // the record.
  int set_access_matrix(std::span<const std::uint8_t> image);

  // Gives the free queue back the records that neither a structure nor a
  // free extent holds: runs taken by a change that a kill stopped before
  // anything named them, or a run a full queue dropped. When the records
  // in use (by the file tables, directories, access matrices and the
  // directories' used bytes) and the free ones do not add up to the whole
  // file, every structure of every user is walked (one read per component
  // header) and the queue is made again from the gaps between the runs in
  // use: all of them, or the 62 longest when there are more (written,
  // synced). A file whose runs overlap, do not fit it or have headers that
  // do not hold together is left as it is. When some gaps stay unlisted,
  // the process notes the file as it then is (its identity, records 0–3,
  // size and modification time): a later call finding it so skips the
  // walk, which would find the same gaps (repair_component_file gives
  // those records back).
  // `reclaimed` ← the records the queue gained. Changes the file: the
  // caller holds the exclusive lock (a writable open() takes it when the
  // settings ask for one).
  int reclaim_lost_records(std::uint64_t* reclaimed = nullptr);

  // The selected file's directory as the kept records hold it (checked or
  // read again as every operation does): `dir_first` ← the number of its
  // first record, `first` ← that record's bytes, `generation` ← a number
  // that moves on every time the kept records are read afresh, so that a
  // caller keeping figures derived from the file (an access code) knows
  // when to derive them again. FILE NOT IN SYSTEM, DATA DAMAGED.
  int directory_head(std::uint32_t& dir_first, Record& first, std::uint64_t& generation);
  // Forgets the kept records: the next operation reads them from the file.
  // For a caller that changed the file by other means than this object.
  void forget_records() { drop_cache(); }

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
  class Operation;
  class Change;
  // What the hold checks below answer when no other user's hold stands in
  // the way (0 when one does).
  static constexpr int kNotHeldByOther = 4;
  // kNotHeldByOther when the file of `s` is not held or is held by the
  // caller, 0 when another user holds it.
  int fckhlf(const State& s) const;
  // kNotHeldByOther when no component of `s` is held, or the component of
  // header `h` (its first record) is not held or held by the caller; 0 when
  // another user holds it, with that hold's HoldState in `hold_state`.
  int fckhlc(const State& s, std::span<const std::uint8_t> h, std::uint32_t& hold_state) const;
  // FILE OR COMPONENT HELD when another user holds the file of `s`.
  int change_allowed(const State& s) const;

  // True when the kept records need no check (lock_held_for_life in force).
  bool cache_trusted() const;
  void drop_cache() { cache_valid_ = false; }
  // The commit points' check of C1–C8 (check_component_bytes), under the
  // operation's lock: before the object's first change (a file found
  // broken then is not checked again) and after the changes committed, on
  // the cadence of kCheckedBytesPerCommit. Aborts, naming the invariant,
  // when a change broke one. Only in the builds that check invariants; a
  // file over kCheckedFileBytes is left.
  void check_before_change();
  void check_after_commit();
  enum class Checked : std::uint8_t { NotYet, Sound, Unchecked };
  Checked checked_ = Checked::NotYet;
  std::uint64_t commitsUnchecked_ = 0;  // changes committed since the last check
  // Makes cache_ the state of the selected file: as kept, after checking
  // records 0–3, the file table and the directory's first record against
  // it, or read afresh.
  int prepare();
  // With records 0–3 as kept: `same` ← whether the file table and the
  // selected file's first directory record on disk (record 4 from `head`,
  // the bytes of records 0–4) are as kept too. A writer that keeps to the
  // record format without moving the change stamp changes these in place;
  // when they hold, the directory's other records are marked unread, so
  // that an operation reads again those it needs. 0, or the reading's error.
  int kept_tables_hold(State& s, std::span<const std::uint8_t> head, bool& same);
  // Reads the state of file `file` into `s`: records 0–4 once more, then
  // the file table and the directory's first record.
  int fresh_state(State& s, std::uint32_t file);
  // Fills `s` for file `file` from `head`, the bytes of records 0–4.
  int load(State& s, std::uint32_t file, std::span<const std::uint8_t> head);
  // Takes the lock kept until close() when the settings ask for it.
  int take_life_lock(bool exclusive);
  // Sets the user's used bytes in the file table (written, synced) to the
  // sum of the used bytes of the user's directories when they differ: the
  // two are separate records, and a writer killed between their writes
  // leaves the total behind. Called by a writable open, under its lock.
  int mend_user_total(State& s);

  // Host I/O. read_bytes stops early only at the end of the file (`got`).
  int read_bytes(std::uint64_t offset, std::size_t want, std::uint8_t* into, std::size_t& got);
  int read_vector(std::uint64_t offset, ::iovec* iov, int count, std::size_t& got);
  // DATA DAMAGED when the records are not all in the file.
  int read_records(std::uint32_t first, std::uint32_t count, std::uint8_t* into);
  // 0 when records first … first+count−1 lie inside the host file, else
  // DATA DAMAGED (checked before a run's buffer is allocated).
  int run_present(std::uint32_t first, std::uint32_t count);
  int write_records(std::uint32_t first, std::uint32_t count, const std::uint8_t* from);
  int write_vector(std::uint64_t offset, ::iovec* iov, int count);
  int sync();
  // Structural writes; each first moves the change stamp on (once per
  // operation, record 3).
  int stamp(State& s);
  int write_queue(State& s);          // records 1–3: the queue of `s`, the user table
  int write_dir(State& s, std::uint32_t rec);
  int write_ftab(State& s, std::uint32_t rec);

  // Reads records from … to−1 of the directory run into s.dir, those not
  // yet in memory (a directory is read record by record as entries are
  // needed, never whole for one component).
  int read_directory(State& s, std::uint32_t from, std::uint32_t to);
  // For a read of component k (0: the last): checks the holds, reads its
  // entry and answers its run and how many records to read at once (the
  // run's length as last seen, else a guess); writes k, run and want.
  // FILE OR COMPONENT HELD, COMPONENT NOT IN FILE or DATA DAMAGED.
  int run_to_read(State& s, std::uint32_t& k, std::uint32_t& run, std::uint32_t& want);
  // Component k's entry (its record read) and header: the run and its
  // record count, checked against the file; DATA DAMAGED for a run or
  // count that does not fit, with kCheckDamaged for an entry marked
  // damaged, with kCheckBytes for bytes occupied other than the count says.
  enum : unsigned { kCheckDamaged = 1, kCheckBytes = 2 };
  int entry_header(State& s, std::uint32_t k, unsigned checks, std::uint32_t& run, Record& h, std::uint32_t& r);
  // Component k's header (k 0: the last, set to the last's number), fully
  // checked.
  int header_of(State& s, std::uint32_t& k, Record& h);
  // Writes directory record `rec` (when not the first) and then the first
  // record, which holds the count (the commit point). When a write fails
  // the old bytes `old_rec` and `old_first` are written back; `undone`
  // tells whether that succeeded, so that a run taken for the change goes
  // back to the queue only when nothing on disk names it.
  int commit_in_place(State& s, std::uint32_t rec, const Record& old_rec, const Record& old_first, bool& undone);
  // The commit of a changed directory (s.dir, s.dir_length() records) in
  // the change `c`. With `dir_run`, written whole to that run, the queue
  // written and synced, then switched to through the file row, the old
  // directory (`old_len` records) given back at c.finish(). Without, the
  // queue written and synced when `c` took runs, then commit_in_place with
  // `rec`, `old_rec` and `old_first`, then the file table's first record.
  // A failure that leaves nothing on disk naming a taken run gives the
  // runs back (c.fail). Answers 0 or the failed write's code.
  int commit_directory(State& s, Change& c, std::optional<std::uint32_t> dir_run, std::uint32_t old_len,
                       std::uint32_t rec, const Record& old_rec, const Record& old_first);
  // Points the file row at the directory run `run` (already written and
  // synced): the record holding the row is the switch. `switched` ← true
  // once the row names the run.
  int switch_row(State& s, std::uint32_t run, bool& switched);
  int space_check(const State& s, std::int64_t more_bytes) const;
  // Writes component k's header and image to the run `run` in one host
  // write and counts its records in the directory's and user's used bytes.
  int write_component(State& s, std::uint32_t run, std::uint32_t k, std::span<const std::uint8_t> image,
                      std::uint32_t hold_user, std::uint32_t hold_state);
  // insert(), with `appending` for append(), which component holds do not
  // block.
  int insert_component(State& s, std::uint32_t k, std::span<const std::uint8_t> image, bool appending);

  int fd_ = -1;
  bool owns_fd_ = false;
  bool registered_ = false;   // fd_ is known to the lock registry (host_close_afl closes it)
  bool life_locked_ = false;  // this object took the lock kept until close()
  int lock_depth_ = 0;        // nesting of OperationLock on this object
  bool writable_ = false;
  std::string path_;
  std::uint32_t user_ = kDefaultUser;
  std::uint32_t file_ = 1;
  std::uint32_t session_user_ = kDefaultUser;
  int last_errno_ = 0;
  std::uint64_t syncs_made_ = 0;
  std::uint64_t full_walks_ = 0;
  ComponentStoreSettings settings_;
  ImageValidator validator_;
  std::unique_ptr<State> cache_;          // the structural records kept between operations
  bool cache_valid_ = false;
  std::uint64_t generation_ = 0;          // moved on by each fresh read of the kept records
  std::uint64_t known_size_ = 0;          // the host file is at least this long
  std::vector<std::uint8_t> scratch_;     // a read's image, up to kKeepScratch bytes
};

// What the checker found in a component file.
struct ComponentCheckReport {
  std::vector<std::string> problems;   // broken invariants, one line each
  // Records below the limit in no structure and no extent: space lost to
  // the file (a kill between taking records and naming them, a full free
  // queue), not damage; reclaim_lost_records gives back as much as the
  // free queue can list, repair_component_file all of it.
  std::uint64_t lost_records = 0;
  // Bytes of an unfinished last record (a write that made the file longer
  // killed part-way), past every run in use: no fault either.
  std::uint32_t partial_record_bytes = 0;
  std::uint32_t files = 0;
  std::uint64_t components = 0;
  bool sound() const { return problems.empty(); }
};

// How repair_component_file gives lost records back.
struct ComponentRepairOptions {
  // Retries of the exclusive host lock (a try every 100 ms; 100 is about
  // 10 s): FILE OR COMPONENT HELD after them.
  int lock_retries = 100;
  // fdatasync at each commit point (off only for tests).
  bool sync = true;
  // Compacts even when every gap fits the free queue (and when nothing is
  // lost): the file closed up and cut to the end of its last run.
  bool compact = false;
  // Records a round of the compaction may stage past the end of the runs
  // in use (the host file grows by at most this, or the longest run moved,
  // while the repair runs): 262,144 records, 64 MB.
  std::uint32_t stage_records = 1u << 18;
  // Called after each host write (and the final cut). A test seam: the
  // program leaves it empty; tests stop the repair there as a kill would.
  std::function<void()> after_write;
};

// What repair_component_file found and did.
struct ComponentRepairReport {
  std::uint64_t lost_before = 0;     // records in no structure and no free extent
  std::uint64_t lost_after = 0;
  std::uint64_t gaps = 0;            // runs of free or lost records between the runs in use (before)
  bool queue_rebuilt = false;        // the free queue made again from the gaps, which all fit it
  bool compacted = false;            // the runs closed up and the file cut
  std::uint64_t runs_moved = 0;      // moves made (a staged run counts twice)
  std::uint64_t records_copied = 0;  // records written at new places
  std::uint32_t rounds = 0;
  std::uint64_t syncs = 0;
  std::uint64_t bytes_before = 0;    // host file size
  std::uint64_t bytes_after = 0;
};

// Gives back every record lost to the component file `path` (a store of
// any users and files), under its exclusive host lock. Nothing lost (and
// no `compact`): nothing done. When the gaps between the runs in use all
// fit the free queue (62 extents), the queue is made again from them, as
// an exclusive tie does, and the free records past the last run are cut
// from the host file. Otherwise (or with `compact`) the file is compacted
// in place: every run in use (file tables, directories, access matrices,
// components) closes up in its order from record 5 (record 4 keeps its
// run, else takes a one-record file table, else stays free), the queue
// then holds the rest, and the host file is cut to the end of the last
// run. Each batch of moves writes the runs at places nothing names, syncs,
// then points the structures at them and syncs again before the old
// places are used, so that a kill or a host crash at any moment leaves
// every component whole and named once, at worst with records lost again
// (the repair run again gives them back). Every word of every structure
// other than the record numbers of runs stays as it was: components with
// their headers, holds, access words and matrices, limits, used bytes,
// dates, drop offsets, the user table's rows; the change stamp moves on,
// so that a process keeping the structural records reads them again.
// The caller (and its process) must have no tie of the file open; a lock
// that the calling thread holds on the file already is refused with FILE
// OR COMPONENT HELD, nothing done.
// FILE NOT IN SYSTEM, FILE OR COMPONENT HELD (the lock), DATA DAMAGED
// (structures that do not hold together: nothing changed), FILE I/O
// ERROR, DISK FULL (no room to stage a run below the record limit),
// WS FULL (memory). `report` is filled as far as the repair went.
int repair_component_file(const std::string& path, const ComponentRepairOptions& options,
                          ComponentRepairReport& report);

// The invariants of a component file, numbered as the checker reports
// them (each problem line begins "C<n>: "). They hold between changes:
// each change that commits keeps them (checked there in the builds that
// check invariants, host/invariant_check.h: after the write, replace,
// drop, erase, hold and access changes a ComponentFile commits, while it
// holds its lock, on a file of kCheckedFileBytes or less; a larger file,
// and one found broken before the object's first change, goes
// unchecked). The check reads the whole file, so it follows one commit in
// 1 + the file's size / kCheckedBytesPerCommit: every commit to a file of
// less than 16 KB, one in 65 to a file of 1 MB.
//   C1 The five fixed records are there, the master directory naming the
//      user table and the free queue at their places, and every structure
//      carries its tag (MDIR, FQUE, UTAB, FTAB, RDIR, AMAT, COMP).
//   C2 The free queue holds at most 62 extents, each of one record or
//      more, within records 4 … 0x7FFFFE, no two adjacent.
//   C3 Every run is as long as its formula: a file table's for its file
//      count, a directory's for its slots, a component's 2 records or more
//      with its bytes occupied those records' and its image fitting them.
//   C4 Every run in use lies within records 4 … 0x7FFFFE and inside the
//      host file.
//   C5 No record lies in two runs or free extents (records in none are
//      space lost to the file, no fault: lost_records).
//   C6 The used bytes add up: a directory's to its components' runs, a
//      file table's to its files' directories.
//   C7 Holds agree: a holding user exactly where a hold state is set, on
//      a file and on a component, and a directory's held count equal to
//      its components held.
//   C8 Counts and names are sound: user, file and slot counts within their
//      limits, no file listed twice in a user's table, a directory naming
//      its own file, no component's entry flagged (damaged or otherwise).
// Reads the store `path` and checks C1–C8.
ComponentCheckReport check_component_file(const std::string& path);
// The same for a store's bytes read already.
ComponentCheckReport check_component_bytes(std::vector<std::uint8_t> bytes);
// The sentence of component-file invariant C`number`.
const char* component_file_invariant(int number);
// The number of the invariant a problem line of the checker names (0 for
// a line that names none: the file could not be read).
int component_problem_invariant(const std::string& problem);
// The largest file the commit points check whole, and the file bytes for
// each commit between two checks (above).
inline constexpr std::uint64_t kCheckedFileBytes = std::uint64_t(4) << 20;
inline constexpr std::uint64_t kCheckedBytesPerCommit = std::uint64_t(16) << 10;

}  // namespace zema
