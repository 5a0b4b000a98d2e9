// Components and free space of a component file: see component_space.h.
#include "files/component_space.h"

#include "files/component_locks.h"
#include "host/invariant_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace zema {

namespace {

// Records 0–3 (master directory, free queue, user table) as one block.
constexpr std::size_t kSpaceFixedBytes = 4 * kRecordBytes;
constexpr std::size_t kSpaceQueueAt = kFreeQueueRecord * kRecordBytes;
constexpr std::size_t kQueueBytes = 2 * kRecordBytes;
constexpr std::size_t kSpaceUtabAt = kUserTableRecord * kRecordBytes;
// A read of a component whose length is not known takes this many records
// at once (one host read for most components), or the distance to the next
// component's run when that is shorter than kGuessLimit.
constexpr std::uint32_t kGuessRecords = 16;
constexpr std::uint32_t kGuessLimit = 256;
// Images above this size are read into a buffer of their own, not the
// kept one.
constexpr std::size_t kKeepScratch = std::size_t(1) << 20;

bool run_in_range(std::uint32_t first, std::uint32_t length) {
  return first >= kFirstFileTableRecord && length >= 1 && length < kRecordLimit &&
         std::uint64_t(first) + length <= kRecordLimit;
}

// The entry's record within a run (counted from 0).
std::uint32_t entry_record(std::uint32_t k) { return std::uint32_t(rdir::entry_offset(k) / kRecordBytes); }

std::uint8_t host_order_mark() { return host_is_little_endian() ? comp::kOrderLittle : comp::kOrderBig; }

// A host-order image the store will take: at least its three leading
// words, its total-size word equal to its length, and short enough for
// the record arithmetic.
bool acceptable_image(std::span<const std::uint8_t> image) {
  if (image.size() < 12 || image.size() > std::size_t(kRecordLimit - 8) * kRecordBytes) return false;
  const std::uint32_t size = host_is_little_endian() ? get_le32(image, 4) : get_be32(image, 4);
  return size == image.size();
}

// The writer's order byte of header `h` when it carries the mark, else 0.
std::uint8_t writer_mark(std::span<const std::uint8_t> h) {
  const bool marked = h[comp::kWriterOrder + 1] == 'O' && h[comp::kWriterOrder + 2] == 'R' &&
                      h[comp::kWriterOrder + 3] == 'D';
  return marked ? h[comp::kWriterOrder] : 0;
}

// Moves past the first `n` bytes of the `count` buffers at `iov` after a
// vectored read or write that moved only those: drops the buffers done and
// trims the one it stopped inside.
void advance(::iovec*& iov, int& count, std::size_t n) {
  while (count > 0 && n >= iov->iov_len) {
    n -= iov->iov_len;
    ++iov;
    --count;
  }
  if (count > 0) {
    iov->iov_base = static_cast<std::uint8_t*>(iov->iov_base) + n;
    iov->iov_len -= n;
  }
}

// Files whose lost records reclaim_lost_records could not all list: the
// host file (device and inode), its records 0–3, size and modification
// time when a walk of every structure last found that the queue held the
// 62 longest gaps. Every change of the runs in use or free changes the
// queue (records 1–2) or moves the change stamp (record 3) before its
// first structural write, and every write moves the modification time on;
// while all of them are as noted, a walk would find the same gaps, and is
// not made again. Kept per process (the file format has no room for it),
// for the exclusive ties of a session that tie and untie a file. A wrong
// match could only leave lost records lost, never name a record twice.
struct WalkNote {
  dev_t device = 0;
  ino_t inode = 0;
  std::array<std::uint8_t, kSpaceFixedBytes> fixed{};
  off_t size = 0;
  struct timespec modified {};
};
constexpr std::size_t kWalkNotes = 32;
std::mutex walk_notes_mutex;
std::vector<WalkNote> walk_notes;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file of `fd` is as a walk that gained nothing left it.
bool walk_noted(int fd, std::span<const std::uint8_t> fixed) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  std::lock_guard<std::mutex> lock(walk_notes_mutex);
  for (const WalkNote& n : walk_notes)
    if (n.device == st.st_dev && n.inode == st.st_ino)
      return n.size == st.st_size && same_time(n.modified, st.st_mtim) &&
             std::equal(fixed.begin(), fixed.end(), n.fixed.begin());
  return false;
}

// Notes the file of `fd` as it is now.
void note_walk(int fd, std::span<const std::uint8_t> fixed) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(walk_notes_mutex);
  auto it = std::find_if(walk_notes.begin(), walk_notes.end(),
                         [&](const WalkNote& n) { return n.device == st.st_dev && n.inode == st.st_ino; });
  if (it != walk_notes.end()) walk_notes.erase(it);
  try {
    if (walk_notes.size() >= kWalkNotes) walk_notes.erase(walk_notes.begin());
    WalkNote n;
    n.device = st.st_dev;
    n.inode = st.st_ino;
    std::copy(fixed.begin(), fixed.end(), n.fixed.begin());
    n.size = st.st_size;
    n.modified = st.st_mtim;
    walk_notes.push_back(n);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

// The structural records of the selected file (or, for the operations on
// another file, of that one).
struct ComponentFile::State {
  std::array<std::uint8_t, kSpaceFixedBytes> fixed{};   // records 0–3 as on disk
  FreeQueue queue;                                 // decoded from records 1–2, changed in memory
  std::size_t user_row = 0;
  std::uint32_t ftab_first = 0;
  std::vector<std::uint8_t> ftab;        // the whole file-table run
  bool have_file = false;
  std::uint32_t file_row = 0;            // index of the file's row
  std::uint32_t dir_first = 0;
  std::vector<std::uint8_t> dir;         // the directory run, the records in dir_have
  std::vector<std::uint8_t> dir_have;    // per record of the run: 1 once read or made
  std::vector<std::uint32_t> lengths;    // records of component k's run, 0 unknown (a hint only)
  bool stamped = false;                  // this operation moved the change stamp on

  std::span<std::uint8_t> utab() { return std::span<std::uint8_t>(fixed).subspan(kSpaceUtabAt, kRecordBytes); }
  std::uint32_t ft(std::size_t o) const { return get_be32(ftab, o); }
  void set_ft(std::size_t o, std::uint32_t v) { put_be32(ftab, o, v); }
  std::uint32_t dw(std::size_t o) const { return get_be32(dir, o); }
  void set_dw(std::size_t o, std::uint32_t v) { put_be32(dir, o, v); }
  std::uint32_t dir_length() const { return std::uint32_t(dir.size() / kRecordBytes); }
  std::uint32_t ftab_length() const { return std::uint32_t(ftab.size() / kRecordBytes); }
  std::uint8_t* dir_record(std::uint32_t rec) { return dir.data() + std::size_t(rec) * kRecordBytes; }
  Record dir_copy(std::uint32_t rec) const {
    Record r;
    std::memcpy(r.data(), dir.data() + std::size_t(rec) * kRecordBytes, kRecordBytes);
    return r;
  }
  // The run's length changed in memory; records added are blank and count
  // as read.
  void set_dir_length(std::uint32_t length) {
    dir.resize(std::size_t(length) * kRecordBytes, 0);
    dir_have.resize(length, 1);
    set_dw(rdir::kRunLength, length);
  }
  // Used bytes of the file and of the user, raised or lowered by `bytes`
  // (never below 0).
  void add_used(std::uint32_t bytes) {
    set_dw(rdir::kUsed, dw(rdir::kUsed) + bytes);
    set_ft(ftab::kUsed, ft(ftab::kUsed) + bytes);
  }
  void remove_used(std::uint32_t bytes) {
    set_dw(rdir::kUsed, dw(rdir::kUsed) - std::min(dw(rdir::kUsed), bytes));
    set_ft(ftab::kUsed, ft(ftab::kUsed) - std::min(ft(ftab::kUsed), bytes));
  }
  void set_length_hint(std::uint32_t k, std::uint32_t r) {
    if (lengths.size() <= k) lengths.resize(std::size_t(k) + 1, 0);
    lengths[k] = r;
  }
};

int component_lock_error(int host_result) {
  switch (host_result) {
    case 0: return kComponentOk;
    case 1: return kFileNotInSystem;
    case 3: return kFileIoError;
    case 4: return kFileOrComponentHeld;
    case 6: return kUnauthorizedFileAccess;
    default: return host_result;
  }
}

// The host lock of one operation on a store this object opened, when the
// settings ask for one and no lock is kept for the store's life.
class ComponentFile::OperationLock {
 public:
  OperationLock(ComponentFile& f, bool exclusive) : f_(f) {
    if (f.settings_.lock_retries < 0 || !f.owns_fd_ || f.fd_ < 0 || f.lock_depth_ > 0 || f.life_locked_) return;
    int err = 0;
    f.registered_ = true;   // a lock call registers the descriptor, even when refused
    const int r = exclusive ? host_lock_afl(f.fd_, &err, f.settings_.lock_retries)
                            : host_lock_shared_afl(f.fd_, &err, f.settings_.lock_retries);
    if (r != 0) {
      error_ = component_lock_error(r);
      if (r == 3) f.last_errno_ = err;
      return;
    }
    locked_ = true;
    ++f.lock_depth_;
  }
  ~OperationLock() {
    if (!locked_) return;
    --f_.lock_depth_;
    int err = 0;
    host_unlock_afl(f_.fd_, &err);
  }
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;
  int error() const { return error_; }

 private:
  ComponentFile& f_;
  bool locked_ = false;
  int error_ = kComponentOk;
};

// One operation: its lock, and the kept records made ready by begin().
// They stay kept only when end() is given success; any other way out
// drops them (before the lock is let go), so that after a failure the next
// operation reads the file as it is.
class ComponentFile::Operation {
 public:
  Operation(ComponentFile& f, bool change) : f_(f), lock_(f, change), change_(change) {}
  ~Operation() {
    if (!keep_) f_.drop_cache();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  // 0 with state() the selected file's (FILE NOT IN SYSTEM without it when
  // `need_file`); the lock's error; the reading's error.
  int begin(bool need_file = true) {
    if (lock_.error()) return lock_.error();
    if constexpr (kCheckInvariants)
      if (change_) f_.check_before_change();
    if (int e = f_.prepare()) return e;
    f_.cache_->stamped = false;
    if (need_file && !f_.cache_->have_file) return kFileNotInSystem;
    return kComponentOk;
  }
  int lock_error() const { return lock_.error(); }
  State& state() { return *f_.cache_; }
  int end(int e) {
    keep_ = e == kComponentOk;
    if constexpr (kCheckInvariants)
      if (change_ && keep_) f_.check_after_commit();
    return e;
  }

 private:
  ComponentFile& f_;
  OperationLock lock_;
  bool change_;
  bool keep_ = false;
};

// The runs one change takes from the free queue and gives back to it, and
// the syncs that order its writes against a host crash:
//   - the runs taken are written (data, a new directory or file table)
//     while no structure names them;
//   - reserve(): the queue without them, then a sync. Before anything
//     names a taken run its contents and its absence from the queue must
//     be on disk, or a crash leaves a structure pointing at unwritten
//     records, or at records that the queue still offers;
//   - the caller's writes that name the new runs (entry and count, file
//     row, table);
//   - finish(): a sync, so that a change reported done survives a crash;
//     when runs are given back, it also puts the structures that no
//     longer name them on disk before the queue offers them (else a crash
//     leaves a structure naming free records). Then the queue, unsynced:
//     lost on a host crash it leaves only lost records, which the next
//     exclusive tie reclaims.
// An append thus syncs twice: once so that its component and the queue
// that no longer offers its run are on disk before the entry names the
// run, once to make the entry durable; neither can go (the format has no
// checksum that would let a reader tell a half-written component). A
// change that gives runs back syncs twice as well.
// fail() gives the taken runs back while nothing names them.
class ComponentFile::Change {
 public:
  Change(ComponentFile& f, State& s) : f_(f), s_(s) {
    std::memcpy(saved_.data(), s.fixed.data() + kSpaceQueueAt, kQueueBytes);
  }
  // Takes a run of `length` records from the queue in memory (nothing:
  // DISK FULL).
  std::optional<std::uint32_t> take(std::uint32_t length) {
    took_ = true;
    return s_.queue.allocate(length);
  }
  // True once take() was asked for a run.
  bool took() const { return took_; }
  int reserve() {
    written_ = true;
    if (int e = f_.write_queue(s_)) return fail(e);
    if (int e = f_.sync()) return fail(e);
    return kComponentOk;
  }
  // Puts the queue back as it was (written again when it was written) and
  // answers `code`.
  int fail(int code) {
    if (written_) {
      std::memcpy(s_.fixed.data() + kSpaceQueueAt, saved_.data(), kQueueBytes);
      f_.write_records(kFreeQueueRecord, 3, s_.fixed.data() + kSpaceQueueAt);
    }
    return code;
  }
  // A run to give back once the structures no longer name it (a change
  // gives back two at most).
  void give_back(std::uint32_t first, std::uint32_t length) {
    if (length > 0 && freed_count_ < freed_.size()) freed_[freed_count_++] = {first, length};
  }
  int finish(std::span<const FreeExtent> more = {}) {
    if (int e = f_.sync()) return e;
    if (freed_count_ > 0 || !more.empty()) {
      for (std::size_t i = 0; i < freed_count_; ++i) s_.queue.release(freed_[i].first, freed_[i].length);
      for (const FreeExtent& x : more) s_.queue.release(x.first, x.length);
      // Not synced: the next change's sync takes it to the disk, and a host
      // crash before that only leaves the runs lost to the file, which the
      // next exclusive tie gives back (reclaim_lost_records).
      if (int e = f_.write_queue(s_)) return e;
    }
    return kComponentOk;
  }

 private:
  ComponentFile& f_;
  State& s_;
  std::array<std::uint8_t, kQueueBytes> saved_;
  bool written_ = false;
  bool took_ = false;
  std::array<FreeExtent, 2> freed_{};
  std::size_t freed_count_ = 0;
};

ComponentFile::ComponentFile() = default;
ComponentFile::~ComponentFile() { close(); }

void ComponentFile::close() {
  if (fd_ >= 0 && owns_fd_) {
    if (registered_) {
      int err = 0;
      host_close_afl(&fd_, &err);
    } else {
      ::close(fd_);
    }
  }
  fd_ = -1;
  owns_fd_ = false;
  registered_ = false;
  life_locked_ = false;
  lock_depth_ = 0;
  cache_valid_ = false;
  known_size_ = 0;
  checked_ = Checked::NotYet;
  commitsUnchecked_ = 0;
}

namespace {

// The whole store behind `fd`, when it is no larger than kCheckedFileBytes.
std::optional<std::vector<std::uint8_t>> checked_bytes(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || std::uint64_t(st.st_size) > kCheckedFileBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n <= 0) return std::nullopt;
    got += std::size_t(n);
  }
  return bytes;
}

}  // namespace

void ComponentFile::check_before_change() {
  if (checked_ != Checked::NotYet) return;
  auto bytes = checked_bytes(fd_);
  checked_ = bytes && check_component_bytes(std::move(*bytes)).sound() ? Checked::Sound : Checked::Unchecked;
}

void ComponentFile::check_after_commit() {
  if (checked_ != Checked::Sound) return;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return;
  if (++commitsUnchecked_ < 1 + std::uint64_t(st.st_size) / kCheckedBytesPerCommit) return;
  commitsUnchecked_ = 0;
  auto bytes = checked_bytes(fd_);
  if (!bytes) return;
  const ComponentCheckReport report = check_component_bytes(std::move(*bytes));
  if (report.sound()) return;
  const std::string& first = report.problems.front();
  const int number = component_problem_invariant(first);
  const std::string where = "a change committed to component file " + path_;
  invariant_broken("C", number, component_file_invariant(number), where.c_str(), first.c_str());
}

int ComponentFile::fckhlf(const State& s) const {
  const std::uint32_t user = s.dw(rdir::kHoldUser), state = s.dw(rdir::kHoldState);
  return state == 0 || user == 0 || user == session_user_ ? kNotHeldByOther : 0;
}

int ComponentFile::fckhlc(const State& s, std::span<const std::uint8_t> h, std::uint32_t& hold_state) const {
  hold_state = 0;
  if (s.dw(rdir::kHeldCount) == 0) return kNotHeldByOther;
  const std::uint32_t user = get_be32(h, comp::kHoldUser), state = get_be32(h, comp::kHoldState);
  if (state == 0 || user == 0 || user == session_user_) return kNotHeldByOther;
  hold_state = state;
  return 0;
}

int ComponentFile::change_allowed(const State& s) const {
  return fckhlf(s) == 0 ? kFileOrComponentHeld : kComponentOk;
}

bool ComponentFile::cache_trusted() const {
  return settings_.lock_held_for_life && (!owns_fd_ || life_locked_ || settings_.lock_retries < 0);
}

int ComponentFile::take_life_lock(bool exclusive) {
  if (!settings_.lock_held_for_life || settings_.lock_retries < 0) return kComponentOk;
  int err = 0;
  registered_ = true;
  const int r = exclusive ? host_lock_afl(fd_, &err, settings_.lock_retries)
                          : host_lock_shared_afl(fd_, &err, settings_.lock_retries);
  if (r != 0) {
    if (r == 3) last_errno_ = err;
    return component_lock_error(r);
  }
  life_locked_ = true;
  return kComponentOk;
}

// ---- Host I/O ----

int ComponentFile::read_bytes(std::uint64_t offset, std::size_t want, std::uint8_t* into, std::size_t& got) {
  ::iovec v{into, want};
  return read_vector(offset, &v, want > 0 ? 1 : 0, got);
}

int ComponentFile::read_vector(std::uint64_t offset, ::iovec* iov, int count, std::size_t& got) {
  got = 0;
  while (count > 0) {
    const ssize_t n = ::preadv(fd_, iov, count, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_errno_ = errno;
      return kFileIoError;
    }
    if (n == 0) break;
    got += std::size_t(n);
    advance(iov, count, std::size_t(n));
  }
  return kComponentOk;
}

int ComponentFile::read_records(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
  const std::size_t want = std::size_t(count) * kRecordBytes;
  std::size_t got = 0;
  if (int e = read_bytes(std::uint64_t(first) * kRecordBytes, want, into, got)) return e;
  return got == want ? kComponentOk : kDataDamaged;
}

int ComponentFile::run_present(std::uint32_t first, std::uint32_t count) {
  const std::uint64_t end = (std::uint64_t(first) + count) * kRecordBytes;
  if (end <= known_size_) return kComponentOk;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    last_errno_ = errno;
    return kFileIoError;
  }
  known_size_ = std::uint64_t(st.st_size);
  return end <= known_size_ ? kComponentOk : kDataDamaged;
}

int ComponentFile::write_vector(std::uint64_t offset, ::iovec* iov, int count) {
  std::uint64_t end = offset;
  for (int i = 0; i < count; ++i) end += iov[i].iov_len;
  while (count > 0) {
    const ssize_t n = ::pwritev(fd_, iov, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      last_errno_ = n < 0 ? errno : ENOSPC;
      return kFileIoError;
    }
    offset += std::uint64_t(n);
    advance(iov, count, std::size_t(n));
  }
  known_size_ = std::max(known_size_, end);
  return kComponentOk;
}

int ComponentFile::write_records(std::uint32_t first, std::uint32_t count, const std::uint8_t* from) {
  ::iovec v{const_cast<std::uint8_t*>(from), std::size_t(count) * kRecordBytes};
  return write_vector(std::uint64_t(first) * kRecordBytes, &v, 1);
}

int ComponentFile::sync() {
  if (!settings_.sync_at_commit) return kComponentOk;
  ++syncs_made_;
  if (::fdatasync(fd_) != 0) {
    last_errno_ = errno;
    return kFileIoError;
  }
  return kComponentOk;
}

int ComponentFile::stamp(State& s) {
  if (s.stamped) return kComponentOk;
  advance_change_stamp(s.utab());
  s.stamped = true;
  return write_records(kUserTableRecord, 1, s.fixed.data() + kSpaceUtabAt);
}

int ComponentFile::write_queue(State& s) {
  if (!s.stamped) {
    advance_change_stamp(s.utab());
    s.stamped = true;
  }
  encode_free_queue(s.queue, std::span<std::uint8_t>(s.fixed).subspan(kSpaceQueueAt, kQueueBytes));
  return write_records(kFreeQueueRecord, 3, s.fixed.data() + kSpaceQueueAt);
}

int ComponentFile::write_dir(State& s, std::uint32_t rec) {
  if (int e = stamp(s)) return e;
  return write_records(s.dir_first + rec, 1, s.dir_record(rec));
}

int ComponentFile::write_ftab(State& s, std::uint32_t rec) {
  if (int e = stamp(s)) return e;
  return write_records(s.ftab_first + rec, 1, s.ftab.data() + std::size_t(rec) * kRecordBytes);
}

// ---- The structural records ----

int ComponentFile::prepare() {
  if (fd_ < 0) return kFileNotInSystem;
  try {
    if (!cache_) cache_ = std::make_unique<State>();
    if (cache_valid_ && cache_trusted()) return kComponentOk;
    std::array<std::uint8_t, kSpaceFixedBytes + kRecordBytes> head;
    if (int e = read_records(kMasterDirectoryRecord, 5, head.data())) return e;
    if (cache_valid_ && std::memcmp(head.data(), cache_->fixed.data(), kSpaceFixedBytes) == 0) {
      bool same = false;
      if (int e = kept_tables_hold(*cache_, head, same)) return e;
      if (same) return kComponentOk;
    }
    cache_valid_ = false;
    ++generation_;
    if (int e = load(*cache_, file_, head)) return e;
    cache_valid_ = true;
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::kept_tables_hold(State& s, std::span<const std::uint8_t> head, bool& same) {
  same = false;
  std::vector<std::uint8_t> now(s.ftab.size());
  if (now.size() < kRecordBytes) return kComponentOk;
  if (s.ftab_first == kFirstFileTableRecord) {
    std::copy(head.begin() + kSpaceFixedBytes, head.begin() + kSpaceFixedBytes + kRecordBytes, now.begin());
    if (now.size() > kRecordBytes) {
      const std::uint32_t rest = std::uint32_t(now.size() / kRecordBytes) - 1;
      if (int e = read_records(s.ftab_first + 1, rest, now.data() + kRecordBytes)) return e;
    }
  } else if (int e = read_records(s.ftab_first, std::uint32_t(now.size() / kRecordBytes), now.data())) {
    return e;
  }
  if (now != s.ftab) return kComponentOk;
  if (s.have_file) {
    Record first;
    if (int e = read_records(s.dir_first, 1, first.data())) return e;
    if (std::memcmp(first.data(), s.dir_record(0), kRecordBytes) != 0) return kComponentOk;
    std::fill(s.dir_have.begin() + 1, s.dir_have.end(), std::uint8_t(0));
  }
  same = true;
  return kComponentOk;
}

int ComponentFile::fresh_state(State& s, std::uint32_t file) {
  if (fd_ < 0) return kFileNotInSystem;
  try {
    std::array<std::uint8_t, kSpaceFixedBytes + kRecordBytes> head;
    if (int e = read_records(kMasterDirectoryRecord, 5, head.data())) return e;
    return load(s, file, head);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::load(State& s, std::uint32_t file, std::span<const std::uint8_t> head) {
  std::copy(head.begin(), head.begin() + kSpaceFixedBytes, s.fixed.begin());
  s.have_file = false;
  s.dir.clear();
  s.dir_have.clear();
  s.lengths.clear();
  auto q = decode_free_queue(std::span<const std::uint8_t>(s.fixed).subspan(kSpaceQueueAt, kQueueBytes));
  if (!q) return kDataDamaged;
  for (const FreeExtent& x : q->extents)
    if (!run_in_range(x.first, x.length)) return kDataDamaged;
  s.queue = std::move(*q);
  const std::span<const std::uint8_t> ut = s.utab();
  const std::uint32_t users = get_be32(ut, utab::kCount);
  if (users > utab::kRowCapacity) return kDataDamaged;
  bool found = false;
  for (std::uint32_t i = 0; i < users && !found; ++i) {
    if (get_be32(ut, utab::kRows + utab::kRowBytes * i) == user_) {
      s.user_row = i;
      found = true;
    }
  }
  if (!found) return kUnauthorizedFileAccess;
  s.ftab_first = get_be32(ut, utab::kRows + utab::kRowBytes * s.user_row + 4);
  Record first{};
  if (!run_in_range(s.ftab_first, 1)) return kDataDamaged;
  if (s.ftab_first == kFirstFileTableRecord) {
    std::copy(head.begin() + kSpaceFixedBytes, head.begin() + kSpaceFixedBytes + kRecordBytes, first.begin());
  } else if (int e = read_records(s.ftab_first, 1, first.data())) {
    return e;
  }
  const std::uint32_t flen = get_be32(first, ftab::kRunLength);
  if (!run_in_range(s.ftab_first, flen)) return kDataDamaged;
  if (int e = run_present(s.ftab_first, flen)) return e;
  s.ftab.assign(std::size_t(flen) * kRecordBytes, 0);
  std::copy(first.begin(), first.end(), s.ftab.begin());
  if (flen > 1) {
    if (int e = read_records(s.ftab_first + 1, flen - 1, s.ftab.data() + kRecordBytes)) return e;
  }
  const std::uint32_t files = s.ft(ftab::kFileCount);
  if (files > (std::uint64_t(flen) * kRecordBytes - ftab::kRows) / ftab::kRowBytes) return kDataDamaged;
  for (std::uint32_t i = 0; i < files; ++i) {
    if (s.ft(ftab::row_offset(i)) == file) {
      s.file_row = i;
      s.have_file = true;
      break;
    }
  }
  if (!s.have_file) return kComponentOk;
  s.dir_first = s.ft(ftab::row_offset(s.file_row) + 4);
  if (!run_in_range(s.dir_first, 1)) return kDataDamaged;
  if (int e = read_records(s.dir_first, 1, first.data())) return e;
  const std::uint32_t dlen = get_be32(first, rdir::kRunLength);
  const std::uint32_t slots = get_be32(first, rdir::kSlots);
  if (!run_in_range(s.dir_first, dlen) || slots >= kRecordLimit || dlen < directory_records(slots))
    return kDataDamaged;
  if (int e = run_present(s.dir_first, dlen)) return e;
  s.dir.assign(std::size_t(dlen) * kRecordBytes, 0);
  s.dir_have.assign(dlen, 0);
  std::copy(first.begin(), first.end(), s.dir.begin());
  s.dir_have[0] = 1;
  return kComponentOk;
}

int ComponentFile::read_directory(State& s, std::uint32_t from, std::uint32_t to) {
  from = std::max<std::uint32_t>(from, 1);
  to = std::min(to, s.dir_length());
  while (from < to) {
    if (s.dir_have[from]) {
      ++from;
      continue;
    }
    std::uint32_t end = from + 1;
    while (end < to && !s.dir_have[end]) ++end;
    if (int e = read_records(s.dir_first + from, end - from, s.dir_record(from))) return e;
    std::fill(s.dir_have.begin() + from, s.dir_have.begin() + end, std::uint8_t(1));
    from = end;
  }
  return kComponentOk;
}

int ComponentFile::entry_header(State& s, std::uint32_t k, unsigned checks, std::uint32_t& run, Record& h,
                                std::uint32_t& r) {
  if (int e = read_directory(s, entry_record(k), entry_record(k) + 1)) return e;
  if ((checks & kCheckDamaged) && (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged)) return kDataDamaged;
  run = s.dw(rdir::entry_offset(k));
  if (!run_in_range(run, 2)) return kDataDamaged;
  if (int e = read_records(run, 1, h.data())) return e;
  r = get_be32(h, comp::kRecords);
  if (r < 2 || !run_in_range(run, r)) return kDataDamaged;
  if ((checks & kCheckBytes) && get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
  return kComponentOk;
}

int ComponentFile::header_of(State& s, std::uint32_t& k, Record& h) {
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  std::uint32_t run = 0, r = 0;
  return entry_header(s, k, kCheckDamaged | kCheckBytes, run, h, r);
}

int ComponentFile::commit_in_place(State& s, std::uint32_t rec, const Record& old_rec, const Record& old_first,
                                   bool& undone) {
  undone = false;
  int e = rec > 0 ? write_dir(s, rec) : kComponentOk;
  if (e == kComponentOk) e = write_dir(s, 0);
  if (e == kComponentOk) return kComponentOk;
  bool ok = rec == 0 || write_records(s.dir_first + rec, 1, old_rec.data()) == kComponentOk;
  ok = write_records(s.dir_first, 1, old_first.data()) == kComponentOk && ok;
  undone = ok;
  return e;
}

int ComponentFile::commit_directory(State& s, Change& c, std::optional<std::uint32_t> dir_run,
                                    std::uint32_t old_len, std::uint32_t rec, const Record& old_rec,
                                    const Record& old_first) {
  int e;
  if (dir_run) {
    const std::uint32_t old_first_record = s.dir_first;
    if ((e = write_records(*dir_run, s.dir_length(), s.dir.data()))) return c.fail(e);
    if ((e = c.reserve())) return e;
    bool switched = false;
    if ((e = switch_row(s, *dir_run, switched))) return switched ? e : c.fail(e);
    c.give_back(old_first_record, old_len);
    return kComponentOk;
  }
  if (c.took() && (e = c.reserve())) return e;
  bool undone = false;
  if ((e = commit_in_place(s, rec, old_rec, old_first, undone))) return undone ? c.fail(e) : e;
  return write_ftab(s, 0);
}

int ComponentFile::switch_row(State& s, std::uint32_t run, bool& switched) {
  switched = false;
  s.dir_first = run;
  const std::size_t row = ftab::row_offset(s.file_row);
  s.set_ft(row + 4, run);
  const std::uint32_t rec = std::uint32_t(row / kRecordBytes);
  // A row in the first record goes with the user's total in one write; a
  // later row is written first, and a total left behind by a kill is
  // mended at the next open.
  if (rec != 0) {
    if (int e = write_ftab(s, rec)) return e;
    switched = true;
  }
  if (int e = write_ftab(s, 0)) return e;
  switched = true;
  return kComponentOk;
}

int ComponentFile::space_check(const State& s, std::int64_t more) const {
  if (more <= 0) return kComponentOk;
  const std::int64_t file_used = s.dw(rdir::kUsed), file_limit = s.dw(rdir::kSizeLimit);
  const std::int64_t user_used = s.ft(ftab::kUsed), user_limit = s.ft(ftab::kAllocation);
  if (file_used + more > file_limit || user_used + more > user_limit) return kFileAllocationExceeded;
  return kComponentOk;
}

// ---- Opening ----

int ComponentFile::create(const std::string& path, std::uint32_t user) {
  close();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    last_errno_ = errno;
    return errno == EEXIST ? kFileInExistence : kFileIoError;
  }
  fd_ = fd;
  owns_fd_ = true;
  writable_ = true;
  path_ = path;
  user_ = kDefaultUser;
  file_ = 1;
  session_user_ = user;
  int e = take_life_lock(true);
  if (e == kComponentOk) {
    // The five records of the template, in order, in one write.
    const auto records = new_store_records();
    std::array<std::uint8_t, 5 * kRecordBytes> bytes;
    for (std::size_t i = 0; i < records.size(); ++i)
      std::copy(records[i].begin(), records[i].end(), bytes.begin() + std::ptrdiff_t(i * kRecordBytes));
    e = write_records(0, 5, bytes.data());
  }
  if (e == kComponentOk) e = sync();
  if (e == kComponentOk) e = create_file(1);
  if (e != kComponentOk) {
    close();
    ::unlink(path.c_str());
  }
  return e;
}

int ComponentFile::open(const std::string& path, bool writable, std::uint32_t file_number, std::uint32_t user) {
  close();
  const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    last_errno_ = errno;
    return errno == ENOENT ? kFileNotInSystem : kFileIoError;
  }
  fd_ = fd;
  owns_fd_ = true;
  writable_ = writable;
  path_ = path;
  user_ = user;
  file_ = file_number;
  int e = take_life_lock(writable);
  if (e == kComponentOk) {
    Operation op(*this, writable);
    e = op.begin();
    if (e == kComponentOk && writable) e = mend_user_total(op.state());
    e = op.end(e);
  }
  // Space lost to the file comes back (best effort: a failure here is met
  // again by the operations that follow).
  if (e == kComponentOk && writable) reclaim_lost_records();
  if (e != kComponentOk) close();
  return e;
}

int ComponentFile::attach(int fd, bool writable, std::uint32_t file_number, std::uint32_t user) {
  close();
  fd_ = fd;
  writable_ = writable;
  path_.clear();
  user_ = user;
  file_ = file_number;
  int e;
  {
    Operation op(*this, false);
    e = op.end(op.begin());
  }
  if (e != kComponentOk) close();
  return e;
}

int ComponentFile::mend_user_total(State& s) {
  const std::uint32_t files = s.ft(ftab::kFileCount);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < files; ++i) {
    const std::uint32_t first = s.ft(ftab::row_offset(i) + 4);
    Record d{};
    // A table that does not hold together is left as it is (the operations
    // report it); only a total that disagrees with sound directories is set.
    if (!run_in_range(first, 1) || read_records(first, 1, d.data()) != kComponentOk) return kComponentOk;
    sum += get_be32(d, rdir::kUsed);
  }
  if (sum > 0xFFFFFFFFu || sum == s.ft(ftab::kUsed)) return kComponentOk;
  s.set_ft(ftab::kUsed, std::uint32_t(sum));
  if (int e = write_ftab(s, 0)) return e;
  return sync();
}

int ComponentFile::reclaim_lost_records(std::uint64_t* reclaimed) {
  if (reclaimed) *reclaimed = 0;
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  State& s = op.state();
  try {
    // Walks every user's table and file: with `full`, each run in use goes
    // into `runs`; without, the components count by their directory's
    // used bytes. False for structures that do not hold together.
    std::vector<FreeExtent> runs;
    std::uint64_t records = 0;
    Record r{};
    std::vector<std::uint8_t> run_bytes;
    auto note = [&](std::uint32_t first, std::uint32_t length, bool full) {
      records += length;
      if (full) runs.push_back({first, length});
    };
    auto walk = [&](bool full, int& e) -> bool {
      runs.clear();
      records = kFirstFileTableRecord;
      const std::span<const std::uint8_t> ut = s.utab();
      const std::uint32_t users = get_be32(ut, utab::kCount);
      if (users > utab::kRowCapacity) return false;
      for (std::uint32_t u = 0; u < users; ++u) {
        const std::uint32_t ft = get_be32(ut, utab::kRows + utab::kRowBytes * u + 4);
        if (!run_in_range(ft, 1) || (e = read_records(ft, 1, r.data()))) return false;
        const std::uint32_t len = get_be32(r, ftab::kRunLength), files = get_be32(r, ftab::kFileCount);
        if (files >= kRecordLimit || len != file_table_records(files) || !run_in_range(ft, len)) return false;
        note(ft, len, full);
        run_bytes.resize(std::size_t(len) * kRecordBytes);
        if ((e = read_records(ft, len, run_bytes.data()))) return false;
        const std::vector<std::uint8_t> table = run_bytes;
        for (std::uint32_t i = 0; i < files; ++i) {
          const std::uint32_t dir = get_be32(table, ftab::row_offset(i) + 4);
          if (!run_in_range(dir, 1) || (e = read_records(dir, 1, r.data()))) return false;
          const std::uint32_t dlen = get_be32(r, rdir::kRunLength), slots = get_be32(r, rdir::kSlots);
          const std::uint32_t used = get_be32(r, rdir::kUsed), matrix = get_be32(r, rdir::kAccessMatrix);
          if (slots >= kRecordLimit || dlen != directory_records(slots) || !run_in_range(dir, dlen) ||
              used % kRecordBytes != 0)
            return false;
          note(dir, dlen, full);
          if (matrix != 0) {
            if (!run_in_range(matrix, 1)) return false;
            note(matrix, 1, full);
          }
          if (!full) {
            records += used / kRecordBytes;
            continue;
          }
          run_bytes.resize(std::size_t(dlen) * kRecordBytes);
          if ((e = read_records(dir, dlen, run_bytes.data()))) return false;
          for (std::uint32_t k = 1; k <= slots; ++k) {
            const std::uint32_t first = get_be32(run_bytes, rdir::entry_offset(k));
            if (!run_in_range(first, 2) || (e = read_records(first, 1, r.data()))) return false;
            const std::uint32_t length = get_be32(r, comp::kRecords);
            if (get_be32(r, comp::kTag) != kTagCOMP || length < 2 || !run_in_range(first, length) ||
                get_be32(r, comp::kBytes) != std::uint64_t(length) * kRecordBytes || run_present(first, length))
              return false;
            note(first, length, full);
          }
        }
      }
      return true;
    };
    // Structures that do not hold together are left to the operations
    // (and the checker) to report; only a host failure is answered.
    int e = kComponentOk;
    if (!walk(false, e) || records + s.queue.free_records() == kRecordLimit)
      return op.end(e == kFileIoError ? e : kComponentOk);
    // Lost records that a walk already found the queue cannot list.
    if (walk_noted(fd_, s.fixed)) return op.end(kComponentOk);
    ++full_walks_;
    if (!walk(true, e)) return op.end(e == kFileIoError ? e : kComponentOk);
    // The gaps between the runs in use, from record 4 to the limit.
    std::sort(runs.begin(), runs.end(), [](const FreeExtent& a, const FreeExtent& b) { return a.first < b.first; });
    std::vector<FreeExtent> gaps;
    std::uint64_t next = kFirstFileTableRecord;
    for (const FreeExtent& x : runs) {
      if (x.first < next) return op.end(kComponentOk);   // overlapping runs: damage, not lost space
      if (x.first > next) gaps.push_back({std::uint32_t(next), std::uint32_t(x.first - next)});
      next = std::uint64_t(x.first) + x.length;
    }
    if (next < kRecordLimit) gaps.push_back({std::uint32_t(next), std::uint32_t(kRecordLimit - next)});
    const bool unlisted = gaps.size() > kMaxFreeExtents;
    if (unlisted) {
      std::stable_sort(gaps.begin(), gaps.end(), [](const FreeExtent& a, const FreeExtent& b) { return a.length > b.length; });
      gaps.resize(kMaxFreeExtents);
      std::sort(gaps.begin(), gaps.end(), [](const FreeExtent& a, const FreeExtent& b) { return a.first < b.first; });
    }
    FreeQueue rebuilt;
    rebuilt.extents = gaps;
    const std::uint64_t before = s.queue.free_records(), after = rebuilt.free_records();
    std::vector<FreeExtent> old_sorted = s.queue.extents;
    std::sort(old_sorted.begin(), old_sorted.end(), [](const FreeExtent& a, const FreeExtent& b) { return a.first < b.first; });
    if (old_sorted != gaps) {
      s.queue = std::move(rebuilt);
      if ((e = write_queue(s)) || (e = sync())) return op.end(e);
      if (reclaimed) *reclaimed = after > before ? after - before : 0;
    }
    // Records still lost: the next exclusive tie need not walk again while
    // nothing changes the file.
    if (unlisted) note_walk(fd_, s.fixed);
    return op.end(kComponentOk);
  } catch (const std::bad_alloc&) {
    return op.end(kComponentWsFull);
  }
}

int ComponentFile::select_file(std::uint32_t file_number) {
  const std::uint32_t old = file_;
  drop_cache();
  file_ = file_number;
  Operation op(*this, false);
  const int e = op.begin();
  if (e != kComponentOk) file_ = old;
  return op.end(e);
}

int ComponentFile::info(std::uint32_t& count, std::uint32_t& drop, std::uint32_t& used, std::uint32_t& limit) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  const State& s = op.state();
  count = s.dw(rdir::kSlots);
  drop = s.dw(rdir::kDropOffset);
  used = s.dw(rdir::kUsed);
  limit = s.dw(rdir::kSizeLimit);
  return op.end(kComponentOk);
}

// ---- Files ----

// create_file and erase_file work on their own reading of the named file's
// state; the kept records are dropped when they end.
int ComponentFile::create_file(std::uint32_t number) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.lock_error()) return e;
  State s;
  int e = fresh_state(s, number);
  if (e) return e;
  if (s.have_file) return kFileInExistence;
  const std::uint32_t count = s.ft(ftab::kFileCount);
  if (std::uint64_t(count) + 1 > s.ft(ftab::kFileLimit)) return kUserAllocationExceeded;
  try {
    Change c(*this, s);
    const std::uint32_t old_ftab_len = s.ftab_length();
    const std::uint32_t new_ftab_len = std::max(old_ftab_len, file_table_records(count + 1));
    const auto dir_run = c.take(1);
    if (!dir_run) return kDiskFull;
    std::optional<std::uint32_t> ftab_run;
    if (new_ftab_len > old_ftab_len && !(ftab_run = c.take(new_ftab_len))) return kDiskFull;
    // The new directory, in records no structure names yet.
    Record d{};
    const std::time_t now = std::time(nullptr);
    put_be32(d, rdir::kTag, kTagRDIR);
    put_be32(d, rdir::kRunLength, 1);
    put_be32(d, rdir::kOwner, session_user_);
    put_be32(d, rdir::kFileNumber, number);
    put_be32(d, rdir::kSizeLimit, s.ft(ftab::kNewFileLimit));
    put_be32(d, rdir::kCreateDate, date_word(now));
    put_be32(d, rdir::kCreateTime, time_word(now));
    put_be32(d, rdir::kUpdateDate, date_word(now));
    put_be32(d, rdir::kUpdateTime, time_word(now));
    put_be32(d, rdir::kFixed56, 56);
    put_be32(d, rdir::kOwnerAccess, kNewOwnerAccess);
    if ((e = write_records(*dir_run, 1, d.data()))) return c.fail(e);
    s.ftab.resize(std::size_t(new_ftab_len) * kRecordBytes, 0);
    s.set_ft(ftab::kRunLength, new_ftab_len);
    s.set_ft(ftab::kFileCount, count + 1);
    const std::size_t row = ftab::row_offset(count);
    s.set_ft(row, number);
    s.set_ft(row + 4, *dir_run);
    s.set_ft(row + 8, 0);
    s.set_ft(row + 12, 0);
    // A grown table goes whole to its new records, unnamed as yet.
    if (ftab_run && (e = write_records(*ftab_run, new_ftab_len, s.ftab.data()))) return c.fail(e);
    if ((e = c.reserve())) return e;
    if (ftab_run) {
      // The user row switched to the grown table (record 3, one write).
      const std::size_t at = utab::kRows + utab::kRowBytes * s.user_row + 4;
      put_be32(s.utab(), at, *ftab_run);
      if ((e = write_records(kUserTableRecord, 1, s.fixed.data() + kSpaceUtabAt))) {
        put_be32(s.utab(), at, s.ftab_first);
        return c.fail(e);
      }
      c.give_back(s.ftab_first, old_ftab_len);
    } else {
      // The new row's record, then the count in the first (the commit).
      const std::uint32_t rec = std::uint32_t(row / kRecordBytes);
      if (rec != 0 && (e = write_ftab(s, rec))) return c.fail(e);
      if ((e = write_ftab(s, 0))) return c.fail(e);
    }
    if ((e = c.finish())) return e;
    file_ = number;
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::erase_file(std::uint32_t number) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.lock_error()) return e;
  State s;
  int e = fresh_state(s, number);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if ((e = change_allowed(s))) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  if ((e = read_directory(s, 1, s.dir_length()))) return e;
  try {
    // Every run of the file, checked before anything changes.
    std::vector<FreeExtent> runs;
    const std::uint32_t matrix = s.dw(rdir::kAccessMatrix);
    if (matrix != 0) {
      if (!run_in_range(matrix, 1)) return kDataDamaged;
      runs.push_back({matrix, 1});
    }
    const std::uint32_t slots = s.dw(rdir::kSlots);
    for (std::uint32_t k = 1; k <= slots; ++k) {
      std::uint32_t run = 0, r = 0;
      Record h{};
      if ((e = entry_header(s, k, 0, run, h, r))) return e;
      runs.push_back({run, r});
    }
    runs.push_back({s.dir_first, s.dir_length()});
    // The table without the file: its last row takes the erased row's place.
    const std::uint32_t count = s.ft(ftab::kFileCount);
    const std::size_t row = ftab::row_offset(s.file_row), last = ftab::row_offset(count - 1);
    std::memmove(s.ftab.data() + row, s.ftab.data() + last, ftab::kRowBytes);
    std::memset(s.ftab.data() + last, 0, ftab::kRowBytes);
    s.set_ft(ftab::kFileCount, count - 1);
    s.set_ft(ftab::kUsed, s.ft(ftab::kUsed) - std::min(s.ft(ftab::kUsed), s.dw(rdir::kUsed)));
    const std::uint32_t old_len = s.ftab_length(), new_len = std::max<std::uint32_t>(1, file_table_records(count - 1));
    if (new_len < old_len) {
      s.set_ft(ftab::kRunLength, new_len);
      runs.push_back({s.ftab_first + new_len, old_len - new_len});
    }
    const std::uint32_t row_rec = std::uint32_t(row / kRecordBytes);
    if (row_rec != 0 && row_rec < new_len && (e = write_ftab(s, row_rec))) return e;
    if ((e = write_ftab(s, 0))) return e;
    // Only now, with nothing naming them, the runs go back to the queue.
    Change c(*this, s);
    return c.finish(runs);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

// ---- Components ----

int ComponentFile::write_component(State& s, std::uint32_t run, std::uint32_t k, std::span<const std::uint8_t> image,
                                   std::uint32_t hold_user, std::uint32_t hold_state) {
  static constexpr std::array<std::uint8_t, kRecordBytes> kZeros{};
  const std::uint32_t r = component_records(std::uint32_t(image.size()));
  Record h{};
  const std::time_t now = std::time(nullptr);
  put_be32(h, comp::kTag, kTagCOMP);
  put_be32(h, comp::kRecords, r);
  put_be32(h, comp::kFileNumber, file_);
  put_be32(h, comp::kNumberAtWrite, k);
  put_be32(h, comp::kWriter, session_user_);
  put_be32(h, comp::kDate, date_word(now));
  put_be32(h, comp::kTime, time_word(now));
  put_be32(h, comp::kBytes, r * std::uint32_t(kRecordBytes));
  put_be32(h, comp::kNumber, k);
  put_be32(h, comp::kHoldUser, hold_user);
  put_be32(h, comp::kHoldState, hold_state);
  h[comp::kWriterOrder] = host_order_mark();
  h[comp::kWriterOrder + 1] = 'O';
  h[comp::kWriterOrder + 2] = 'R';
  h[comp::kWriterOrder + 3] = 'D';
  s.set_dw(rdir::kLastWriter, session_user_);
  s.set_dw(rdir::kUpdateDate, date_word(now));
  s.set_dw(rdir::kUpdateTime, time_word(now));
  s.add_used(r * std::uint32_t(kRecordBytes));
  // Header, image and the padding to whole records: one write.
  const std::size_t pad = std::size_t(r - 1) * kRecordBytes - image.size();
  ::iovec v[3] = {{h.data(), kRecordBytes},
                  {const_cast<std::uint8_t*>(image.data()), image.size()},
                  {const_cast<std::uint8_t*>(kZeros.data()), pad}};
  return write_vector(std::uint64_t(run) * kRecordBytes, v, pad > 0 ? 3 : 2);
}

int ComponentFile::append(std::span<const std::uint8_t> image, std::uint32_t* number) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  if (!acceptable_image(image)) return kComponentDomainError;
  State& s = op.state();
  const std::uint32_t k = s.dw(rdir::kSlots) + 1;
  const int e = insert_component(s, k, image, true);
  if (e == kComponentOk && number) *number = k;
  return op.end(e);
}

int ComponentFile::insert(std::uint32_t k, std::span<const std::uint8_t> image) {
  if (!writable_) return kFileIoError;
  if (!acceptable_image(image)) return kComponentDomainError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  return op.end(insert_component(op.state(), k, image, false));
}

int ComponentFile::insert_component(State& s, std::uint32_t k, std::span<const std::uint8_t> image, bool appending) {
  int e;
  if ((e = change_allowed(s))) return e;
  if (!appending && s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0 || k > slots + 1) return kComponentNotInFile;
  // A directory of several records whose entries shift, or one that
  // grows, is written whole to a new run and switched to through the file
  // row (one record write): writing it in place record by record, a kill
  // between two writes would leave two entries naming one run.
  const bool shifted = k <= slots;
  const std::uint32_t old_len = s.dir_length(), new_len = std::max(old_len, directory_records(slots + 1));
  const bool fresh = new_len > old_len || (shifted && new_len > 1);
  const std::uint32_t rec = entry_record(k);
  if ((e = fresh ? read_directory(s, 1, old_len) : read_directory(s, rec, rec + 1))) return e;
  try {
    const std::uint32_t r = component_records(std::uint32_t(image.size()));
    if ((e = space_check(s, std::int64_t(r) * kRecordBytes))) return e;
    Change c(*this, s);
    const auto run = c.take(r);
    if (!run) return kDiskFull;
    std::optional<std::uint32_t> dir_run;
    if (fresh && !(dir_run = c.take(new_len))) return kDiskFull;
    const Record old_rec = s.dir_copy(fresh ? 0 : rec), old_first = s.dir_copy(0);
    if ((e = write_component(s, *run, k, image, 0, 0))) return c.fail(e);
    // The directory with entries k … slots one place up, entry k the new run.
    s.set_dir_length(new_len);
    std::memmove(s.dir.data() + rdir::entry_offset(k + 1), s.dir.data() + rdir::entry_offset(k),
                 std::size_t(8) * (slots + 1 - k));
    s.set_dw(rdir::entry_offset(k), *run);
    s.set_dw(rdir::entry_offset(k) + 4, 0);
    s.set_dw(rdir::kSlots, slots + 1);
    // A fresh run, or in place: an append (its entry past the count, then
    // the count in the first record, the commit) or a shift within a
    // one-record directory (one write); no entry needs the damaged mark.
    if ((e = commit_directory(s, c, dir_run, old_len, shifted ? 0 : rec, old_rec, old_first))) return e;
    if ((e = c.finish())) return e;
    if (k < s.lengths.size()) s.lengths.insert(s.lengths.begin() + k, r);
    else s.set_length_hint(k, r);
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::run_to_read(State& s, std::uint32_t& k, std::uint32_t& run, std::uint32_t& want) {
  int e = 0;
  if (fckhlf(s) == 0 && s.dw(rdir::kHoldState) != 1) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  const std::uint32_t rec = entry_record(k);
  if ((e = read_directory(s, rec, rec + 1))) return e;
  if (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged) return kDataDamaged;
  run = s.dw(rdir::entry_offset(k));
  if (!run_in_range(run, 2)) return kDataDamaged;
  // The header and image in one host read: as many records as the run had
  // when last read or written here, else a guess (the distance to the next
  // component's run, which an append in order makes exact).
  want = k < s.lengths.size() ? s.lengths[k] : 0;
  if (want < 2) {
    want = kGuessRecords;
    if (k < slots && s.dir_have[entry_record(k + 1)]) {
      const std::uint32_t next = s.dw(rdir::entry_offset(k + 1));
      if (next > run && next - run < kGuessLimit) want = std::max<std::uint32_t>(next - run, 2);
    }
  }
  want = std::min(want, kRecordLimit - run);
  return kComponentOk;
}

int ComponentFile::read(std::uint32_t k, std::vector<std::uint8_t>& image, ImageOrder* order) {
  Operation op(*this, false);
  int e = op.begin();
  if (e) return e;
  State& s = op.state();
  std::uint32_t run = 0, want = 0;
  if ((e = run_to_read(s, k, run, want))) return e;
  try {
    // Small images pass through the kept buffer and are copied out (the
    // caller's vector keeps its storage); large ones are read into a vector
    // of their own that becomes the result.
    Record h;
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t>* data = std::size_t(want - 1) * kRecordBytes > kKeepScratch ? &own : &scratch_;
    data->resize(std::size_t(want - 1) * kRecordBytes);
    ::iovec v[2] = {{h.data(), kRecordBytes}, {data->data(), data->size()}};
    std::size_t got = 0;
    if ((e = read_vector(std::uint64_t(run) * kRecordBytes, v, 2, got))) return e;
    if (got < kRecordBytes) return kDataDamaged;
    const std::uint32_t r = get_be32(h, comp::kRecords);
    if (r < 2 || !run_in_range(run, r) || get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
    std::uint32_t held_as = 0;
    if (fckhlc(s, h, held_as) == 0 && held_as != 1) return kFileOrComponentHeld;
    const std::size_t need = std::size_t(r - 1) * kRecordBytes;
    got -= kRecordBytes;
    if (got < need) {
      if (got < data->size()) return kDataDamaged;   // the file ends inside the run
      if ((e = run_present(run, r))) return e;
      if (data == &scratch_ && need > kKeepScratch) {
        own.assign(scratch_.begin(), scratch_.end());
        data = &own;
      }
      data->resize(need);
      std::size_t more = 0;
      const std::uint64_t at = (std::uint64_t(run) + 1) * kRecordBytes + got;
      if ((e = read_bytes(at, need - got, data->data() + got, more))) return e;
      if (more < need - got) return kDataDamaged;
    }
    s.set_length_hint(k, r);
    const std::span<const std::uint8_t> im(data->data(), need);
    const auto o = image_order(im, r, writer_mark(h));
    if (!o) return kDataDamaged;
    const std::size_t size = image_size(im, *o);
    if (size > im.size()) return kDataDamaged;
    if (validator_ && !validator_(im.first(size), *o)) return kDataDamaged;
    if (data == &own) {
      own.resize(size);
      image = std::move(own);
    } else {
      image.assign(im.begin(), im.begin() + std::ptrdiff_t(size));
    }
    if (order) *order = *o;
    return op.end(kComponentOk);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::read_into(std::uint32_t k, std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) {
  Operation op(*this, false);
  int e = op.begin();
  if (e) return e;
  State& s = op.state();
  std::uint32_t run = 0, want = 0;
  if ((e = run_to_read(s, k, run, want))) return e;
  Record h;
  const std::size_t first_part = std::min(area.size(), std::size_t(want - 1) * kRecordBytes);
  ::iovec v[2] = {{h.data(), kRecordBytes}, {area.data(), first_part}};
  std::size_t got = 0;
  if ((e = read_vector(std::uint64_t(run) * kRecordBytes, v, first_part > 0 ? 2 : 1, got))) return e;
  if (got < kRecordBytes) return kDataDamaged;
  const std::uint32_t r = get_be32(h, comp::kRecords);
  if (r < 2 || !run_in_range(run, r) || get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0 && held_as != 1) return kFileOrComponentHeld;
  const std::size_t need = std::size_t(r - 1) * kRecordBytes;
  got -= kRecordBytes;
  // The file ends inside the run.
  if (got < need && got < first_part) return kDataDamaged;
  if (got < need && (e = run_present(run, r))) return e;
  // The image's order and size from its first bytes (read apart when the
  // area is too small to hold them).
  std::array<std::uint8_t, 12> head_bytes{};
  std::span<const std::uint8_t> head;
  if (got >= head_bytes.size()) {
    head = area.first(head_bytes.size());
  } else {
    std::size_t n = 0;
    if ((e = read_bytes((std::uint64_t(run) + 1) * kRecordBytes, head_bytes.size(), head_bytes.data(), n))) return e;
    if (n < head_bytes.size()) return kDataDamaged;
    head = head_bytes;
  }
  const auto o = image_order_of_head(head, r, writer_mark(h));
  if (!o) return kDataDamaged;
  const std::size_t total = image_size(head, *o);
  if (total > need) return kDataDamaged;
  try {
    s.set_length_hint(k, r);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  if (total > area.size()) {
    size = total;
    op.end(kComponentOk);
    return kComponentWsFull;
  }
  if (got < total) {
    std::size_t more = 0;
    const std::uint64_t at = (std::uint64_t(run) + 1) * kRecordBytes + got;
    if ((e = read_bytes(at, total - got, area.data() + got, more))) return e;
    if (more < total - got) return kDataDamaged;
  }
  if (validator_ && !validator_(area.first(total), *o)) return kDataDamaged;
  size = total;
  if (order) *order = *o;
  return op.end(kComponentOk);
}

int ComponentFile::directory_head(std::uint32_t& dir_first, Record& first, std::uint64_t& generation) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  const State& s = op.state();
  if (s.dir.size() < kRecordBytes) return kDataDamaged;
  dir_first = s.dir_first;
  std::memcpy(first.data(), s.dir.data(), kRecordBytes);
  generation = generation_;
  return op.end(kComponentOk);
}

int ComponentFile::replace(std::uint32_t k, std::span<const std::uint8_t> image) {
  if (!writable_) return kFileIoError;
  if (!acceptable_image(image)) return kComponentDomainError;
  Operation op(*this, true);
  int e = op.begin();
  if (e) return e;
  State& s = op.state();
  if ((e = change_allowed(s))) return e;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0 || k > slots) return kComponentNotInFile;
  std::uint32_t old_run = 0, old_r = 0;
  Record h{};
  // Another user's hold on the component is reported before its damaged
  // mark (the header the marked entry names tells who holds it).
  if ((e = read_directory(s, entry_record(k), entry_record(k) + 1))) return e;
  const bool damaged = (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged) != 0;
  if ((e = entry_header(s, k, 0, old_run, h, old_r))) return damaged ? kDataDamaged : e;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0) return kFileOrComponentHeld;
  if (damaged) return kDataDamaged;
  try {
    const std::uint32_t r = component_records(std::uint32_t(image.size()));
    if ((e = space_check(s, (std::int64_t(r) - old_r) * std::int64_t(kRecordBytes)))) return e;
    // An entry past the first record whose run changes length sits in
    // another record than the used bytes: the directory goes whole to a new
    // run, switched to in one write, so that a kill leaves the two agreeing.
    const std::uint32_t rec = entry_record(k), len = s.dir_length();
    const bool fresh = rec > 0 && r != old_r;
    if (fresh && (e = read_directory(s, 1, len))) return e;
    Change c(*this, s);
    const auto run = c.take(r);
    if (!run) return kDiskFull;
    std::optional<std::uint32_t> dir_run;
    if (fresh && !(dir_run = c.take(len))) return kDiskFull;
    const Record old_rec = s.dir_copy(rec), old_first = s.dir_copy(0);
    if ((e = write_component(s, *run, k, image, get_be32(h, comp::kHoldUser), get_be32(h, comp::kHoldState))))
      return c.fail(e);
    s.remove_used(old_r * std::uint32_t(kRecordBytes));
    s.set_dw(rdir::entry_offset(k), *run);
    // In place, with the run's length unchanged the used bytes are too: the
    // entry's record (or the first record that holds both) is the commit.
    if ((e = commit_directory(s, c, dir_run, len, rec, old_rec, old_first))) return e;
    c.give_back(old_run, old_r);
    if ((e = c.finish())) return e;
    s.set_length_hint(k, r);
    return op.end(kComponentOk);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::remove(std::uint32_t k, bool drop) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  int e = op.begin();
  if (e) return e;
  State& s = op.state();
  if ((e = change_allowed(s))) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  // A directory of several records is written whole to a new run and
  // switched to (see insert_component); a one-record one in place.
  const std::uint32_t old_len = s.dir_length();
  const bool fresh = old_len > 1;
  if (fresh && (e = read_directory(s, 1, old_len))) return e;
  std::uint32_t run = 0, r = 0;
  Record h{};
  if ((e = entry_header(s, k, 0, run, h, r))) return e;
  try {
    const Record old_first = s.dir_copy(0);
    std::memmove(s.dir.data() + rdir::entry_offset(k), s.dir.data() + rdir::entry_offset(k + 1),
                 std::size_t(8) * (slots - k));
    std::memset(s.dir.data() + rdir::entry_offset(slots), 0, 8);
    s.set_dw(rdir::kSlots, slots - 1);
    s.remove_used(r * std::uint32_t(kRecordBytes));
    if (get_be32(h, comp::kHoldState) != 0 && s.dw(rdir::kHeldCount) > 0)
      s.set_dw(rdir::kHeldCount, s.dw(rdir::kHeldCount) - 1);
    if (drop) s.set_dw(rdir::kDropOffset, s.dw(rdir::kDropOffset) + 1);
    const std::uint32_t new_len = std::min(old_len, directory_records(slots - 1));
    if (new_len < old_len) s.set_dir_length(new_len);
    Change c(*this, s);
    // Fresh: only once the row names the new directory do the component's
    // run and the old directory go back. In place: the directory no longer
    // names the run, then the user's figures.
    std::optional<std::uint32_t> dir_run;
    if (fresh && !(dir_run = c.take(new_len))) return kDiskFull;
    if ((e = commit_directory(s, c, dir_run, old_len, 0, old_first, old_first))) return e;
    c.give_back(run, r);
    if ((e = c.finish())) return e;
    if (k < s.lengths.size()) s.lengths.erase(s.lengths.begin() + k);
    return op.end(kComponentOk);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::component_info(std::uint32_t k, std::array<std::uint32_t, 9>& words) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  Record h{};
  if (int e = header_of(op.state(), k, h)) return e;
  const std::size_t at[] = {comp::kFileNumber, comp::kNumberAtWrite, comp::kWriter, comp::kDate, comp::kTime, comp::kBytes};
  for (std::size_t i = 0; i < 6; ++i) words[i] = get_be32(h, at[i]);
  words[6] = k;
  words[7] = get_be32(h, comp::kHoldUser);
  words[8] = get_be32(h, comp::kHoldState);
  return op.end(kComponentOk);
}

int ComponentFile::component_size(std::uint32_t k, std::uint32_t& array_bytes, std::uint32_t& record_bytes) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  State& s = op.state();
  Record h{};
  if (int e = header_of(s, k, h)) return e;
  const std::uint32_t run = s.dw(rdir::entry_offset(k)), r = get_be32(h, comp::kRecords);
  // The size and order come from the image's first record, checked against
  // the run's record count; nothing of the size of the image is read.
  if (int e = run_present(run, r)) return e;
  Record first{};
  if (int e = read_records(run + 1, 1, first.data())) return e;
  const auto o = image_order_of_head(first, r, writer_mark(h));
  if (!o) return kDataDamaged;
  array_bytes = image_size(first, *o);
  record_bytes = (r - 1) * std::uint32_t(kRecordBytes);
  return op.end(kComponentOk);
}

// ---- Limits, access matrix, holds ----

int ComponentFile::set_size_limit(std::uint32_t limit) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  State& s = op.state();
  if (int e = change_allowed(s)) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  s.set_dw(rdir::kSizeLimit, limit);
  if (int e = write_dir(s, 0)) return e;
  return op.end(sync());
}

int ComponentFile::set_user_limits(std::uint32_t allocation, std::uint32_t file_limit) {
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin(false)) return e;
  State& s = op.state();
  s.set_ft(ftab::kAllocation, allocation);
  s.set_ft(ftab::kFileLimit, file_limit);
  if (int e = write_ftab(s, 0)) return e;
  return op.end(sync());
}

int ComponentFile::set_access_matrix(std::span<const std::uint8_t> image) {
  if (!writable_) return kFileIoError;
  if (image.size() > kRecordBytes || (!image.empty() && image.size() < amat::kData)) return kComponentDomainError;
  Operation op(*this, true);
  int e = op.begin();
  if (e) return e;
  State& s = op.state();
  if ((e = change_allowed(s))) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t old = s.dw(rdir::kAccessMatrix);
  const Record old_first = s.dir_copy(0);
  Change c(*this, s);
  std::uint32_t rec = 0;
  if (!image.empty()) {
    const auto run = c.take(1);
    if (!run) return kDiskFull;
    rec = *run;
    Record m{};
    std::memcpy(m.data(), image.data(), image.size());
    put_be32(m, amat::kTag, kTagAMAT);
    if ((e = write_records(rec, 1, m.data()))) return c.fail(e);
    if ((e = c.reserve())) return e;
  }
  s.set_dw(rdir::kAccessMatrix, rec);
  bool undone = false;
  if ((e = commit_in_place(s, 0, old_first, old_first, undone))) return undone ? c.fail(e) : e;
  if (old != 0 && run_in_range(old, 1)) c.give_back(old, 1);
  return op.end(c.finish());
}

int ComponentFile::fhf(std::uint32_t hold_state, bool& done) {
  done = false;
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  State& s = op.state();
  if (fckhlf(s) == 0) return op.end(kComponentOk);
  // Held components refuse a new file hold, but never its holder's release.
  if (hold_state != 0 && s.dw(rdir::kHeldCount) != 0) return op.end(kComponentOk);
  s.set_dw(rdir::kHoldUser, hold_state != 0 ? session_user_ : 0);
  s.set_dw(rdir::kHoldState, hold_state);
  if (int e = write_dir(s, 0)) return e;
  if (int e = sync()) return e;
  done = true;
  return op.end(kComponentOk);
}

int ComponentFile::fhc(std::uint32_t k, std::uint32_t hold_state, bool& done) {
  done = false;
  if (!writable_) return kFileIoError;
  Operation op(*this, true);
  if (int e = op.begin()) return e;
  State& s = op.state();
  if (fckhlf(s) == 0) return op.end(kComponentOk);
  if (k == 0 || k > s.dw(rdir::kSlots)) return kComponentNotInFile;
  Record h{};
  if (int e = header_of(s, k, h)) return e;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0) return op.end(kComponentOk);
  // While the count is 0 no header counts as held: hold words left in one
  // (a change cut short) are overwritten, and counted when set again.
  const std::uint32_t count = s.dw(rdir::kHeldCount);
  const bool marked = get_be32(h, comp::kHoldState) != 0 || get_be32(h, comp::kHoldUser) != 0;
  const bool was_held = count != 0 && get_be32(h, comp::kHoldState) != 0;
  put_be32(h, comp::kHoldUser, hold_state != 0 ? session_user_ : 0);
  put_be32(h, comp::kHoldState, hold_state);
  const std::uint32_t run = s.dw(rdir::entry_offset(k));
  if (hold_state != 0 || marked) {
    if (int e = stamp(s)) return e;
    if (int e = write_records(run, 1, h.data())) return e;
  }
  const bool raise = hold_state != 0 && !was_held, lower = hold_state == 0 && was_held;
  if (raise || lower) {
    s.set_dw(rdir::kHeldCount, raise ? count + 1 : count - std::min<std::uint32_t>(count, 1));
    if (int e = write_dir(s, 0)) return e;
  }
  if (int e = sync()) return e;
  done = true;
  return op.end(kComponentOk);
}

int ComponentFile::file_hold(std::uint32_t& user, std::uint32_t& hold_state) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  const State& s = op.state();
  user = s.dw(rdir::kHoldUser);
  hold_state = s.dw(rdir::kHoldState);
  return op.end(kComponentOk);
}

int ComponentFile::held_components(std::uint32_t& count) {
  Operation op(*this, false);
  if (int e = op.begin()) return e;
  count = op.state().dw(rdir::kHeldCount);
  return op.end(kComponentOk);
}

}  // namespace zema
