// Components and free space of a component file: see component_space.h.
#include "files/component_space.h"

#include "files/component_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace zema {

// The structural records of one operation, read afresh from the file.
struct ComponentFile::State {
  Record master{};
  FreeQueue queue;
  Record utab{};
  std::size_t user_row = 0;
  std::uint32_t ftab_first = 0;
  std::vector<std::uint8_t> ftab;   // the whole file-table run
  bool have_file = false;
  std::uint32_t file_row = 0;       // index of the selected file's row
  std::uint32_t dir_first = 0;
  std::vector<std::uint8_t> dir;    // the whole directory run

  std::uint32_t ft(std::size_t o) const { return get_be32(ftab, o); }
  void set_ft(std::size_t o, std::uint32_t v) { put_be32(ftab, o, v); }
  std::uint32_t dw(std::size_t o) const { return get_be32(dir, o); }
  void set_dw(std::size_t o, std::uint32_t v) { put_be32(dir, o, v); }
  std::uint32_t dir_length() const { return std::uint32_t(dir.size() / kRecordBytes); }
  std::uint32_t ftab_length() const { return std::uint32_t(ftab.size() / kRecordBytes); }
};

namespace {

bool run_in_range(std::uint32_t first, std::uint32_t length) {
  return first >= kFirstFileTableRecord && length >= 1 && length < kRecordLimit &&
         std::uint64_t(first) + length <= kRecordLimit;
}

// The entry's record within a run (counted from 0).
std::uint32_t entry_record(std::uint32_t k) { return std::uint32_t(rdir::entry_offset(k) / kRecordBytes); }

std::uint8_t host_order_mark() { return host_is_little_endian() ? comp::kOrderLittle : comp::kOrderBig; }

}  // namespace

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
// settings ask for one; nested operations (append through insert) share
// the outermost lock.
class ComponentFile::OperationLock {
 public:
  OperationLock(ComponentFile& f, bool exclusive) : f_(f) {
    if (f.settings_.lock_retries < 0 || !f.owns_fd_ || f.fd_ < 0 || f.lock_depth_ > 0) return;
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
  lock_depth_ = 0;
}

int ComponentFile::fckhlf(const State& s) const {
  const std::uint32_t user = s.dw(rdir::kHoldUser), state = s.dw(rdir::kHoldState);
  return state == 0 || user == 0 || user == session_user_ ? 4 : 0;
}

int ComponentFile::fckhlc(const State& s, const Record& h, std::uint32_t& hold_state) const {
  hold_state = 0;
  if (s.dw(rdir::kHeldCount) == 0) return 4;
  const std::uint32_t user = get_be32(h, comp::kHoldUser), state = get_be32(h, comp::kHoldState);
  if (state == 0 || user == 0 || user == session_user_) return 4;
  hold_state = state;
  return 0;
}

int ComponentFile::change_allowed(const State& s) const {
  return fckhlf(s) == 0 ? kFileOrComponentHeld : kComponentOk;
}

int ComponentFile::attach(int fd, bool writable, std::uint32_t file_number, std::uint32_t user) {
  close();
  fd_ = fd;
  writable_ = writable;
  path_.clear();
  user_ = user;
  file_ = file_number;
  State s;
  int e = load(s);
  if (e == kComponentOk && !s.have_file) e = kFileNotInSystem;
  if (e != kComponentOk) close();
  return e;
}

int ComponentFile::read_records(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    last_errno_ = errno;
    return kFileIoError;
  }
  const std::uint64_t end = (std::uint64_t(first) + count) * kRecordBytes;
  if (end > std::uint64_t(st.st_size)) return kDataDamaged;
  std::size_t done = 0, want = std::size_t(count) * kRecordBytes;
  while (done < want) {
    const ssize_t n = ::pread(fd_, into + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_errno_ = errno;
      return kFileIoError;
    }
    if (n == 0) return kDataDamaged;
    done += std::size_t(n);
  }
  return kComponentOk;
}

int ComponentFile::run_present(std::uint32_t first, std::uint32_t count) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    last_errno_ = errno;
    return kFileIoError;
  }
  return (std::uint64_t(first) + count) * kRecordBytes <= std::uint64_t(st.st_size) ? kComponentOk : kDataDamaged;
}

int ComponentFile::write_records(std::uint32_t first, std::uint32_t count, const std::uint8_t* from) {
  std::size_t done = 0, want = std::size_t(count) * kRecordBytes;
  while (done < want) {
    const ssize_t n = ::pwrite(fd_, from + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      last_errno_ = n < 0 ? errno : ENOSPC;
      return kFileIoError;
    }
    done += std::size_t(n);
  }
  return kComponentOk;
}

int ComponentFile::write_queue(const FreeQueue& q) {
  std::array<std::uint8_t, 2 * kRecordBytes> bytes{};
  encode_free_queue(q, bytes);
  return write_records(kFreeQueueRecord, 2, bytes.data());
}

int ComponentFile::sync() {
  if (!settings_.sync_at_commit) return kComponentOk;
  if (::fdatasync(fd_) != 0) {
    last_errno_ = errno;
    return kFileIoError;
  }
  return kComponentOk;
}

int ComponentFile::load(State& s) {
  if (fd_ < 0) return kFileNotInSystem;
  try {
    if (int e = read_records(kMasterDirectoryRecord, 1, s.master.data())) return e;
    std::array<std::uint8_t, 2 * kRecordBytes> qb{};
    if (int e = read_records(kFreeQueueRecord, 2, qb.data())) return e;
    auto q = decode_free_queue(qb);
    if (!q) return kDataDamaged;
    for (const FreeExtent& x : q->extents)
      if (!run_in_range(x.first, x.length)) return kDataDamaged;
    s.queue = *q;
    if (int e = read_records(kUserTableRecord, 1, s.utab.data())) return e;
    const std::uint32_t users = get_be32(s.utab, utab::kCount);
    if (users > utab::kRowCapacity) return kDataDamaged;
    bool found = false;
    for (std::uint32_t i = 0; i < users && !found; ++i) {
      if (get_be32(s.utab, utab::kRows + utab::kRowBytes * i) == user_) {
        s.user_row = i;
        found = true;
      }
    }
    if (!found) return kUnauthorizedFileAccess;
    s.ftab_first = get_be32(s.utab, utab::kRows + utab::kRowBytes * s.user_row + 4);
    Record first{};
    if (!run_in_range(s.ftab_first, 1)) return kDataDamaged;
    if (int e = read_records(s.ftab_first, 1, first.data())) return e;
    const std::uint32_t flen = get_be32(first, ftab::kRunLength);
    if (!run_in_range(s.ftab_first, flen)) return kDataDamaged;
    if (int e = run_present(s.ftab_first, flen)) return e;
    s.ftab.assign(std::size_t(flen) * kRecordBytes, 0);
    if (int e = read_records(s.ftab_first, flen, s.ftab.data())) return e;
    const std::uint32_t files = s.ft(ftab::kFileCount);
    if (files > (std::uint64_t(flen) * kRecordBytes - ftab::kRows) / ftab::kRowBytes) return kDataDamaged;
    s.have_file = false;
    for (std::uint32_t i = 0; i < files; ++i) {
      if (s.ft(ftab::row_offset(i)) == file_) {
        s.file_row = i;
        s.have_file = true;
        break;
      }
    }
    s.dir.clear();
    if (!s.have_file) return kComponentOk;
    s.dir_first = s.ft(ftab::row_offset(s.file_row) + 4);
    if (!run_in_range(s.dir_first, 1)) return kDataDamaged;
    if (int e = read_records(s.dir_first, 1, first.data())) return e;
    const std::uint32_t dlen = get_be32(first, rdir::kRunLength);
    const std::uint32_t slots = get_be32(first, rdir::kSlots);
    if (!run_in_range(s.dir_first, dlen) || slots >= kRecordLimit || dlen < directory_records(slots))
      return kDataDamaged;
    if (int e = run_present(s.dir_first, dlen)) return e;
    // Only the first record now; an operation reads the records it needs
    // (read_directory), so that a large directory is not read whole for
    // every component.
    s.dir.assign(std::size_t(dlen) * kRecordBytes, 0);
    std::copy(first.begin(), first.end(), s.dir.begin());
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::read_directory(State& s, std::uint32_t from, std::uint32_t to) {
  from = std::max<std::uint32_t>(from, 1);
  to = std::min(to, s.dir_length());
  if (from >= to) return kComponentOk;
  return read_records(s.dir_first + from, to - from, s.dir.data() + std::size_t(from) * kRecordBytes);
}

int ComponentFile::space_check(const State& s, std::int64_t more) const {
  if (more <= 0) return kComponentOk;
  const std::int64_t file_used = s.dw(rdir::kUsed), file_limit = s.dw(rdir::kSizeLimit);
  const std::int64_t user_used = s.ft(ftab::kUsed), user_limit = s.ft(ftab::kAllocation);
  if (file_used + more > file_limit || user_used + more > user_limit) return kFileAllocationExceeded;
  return kComponentOk;
}

int ComponentFile::give_back(State& s, std::uint32_t first, std::uint32_t length) {
  if (length == 0) return kComponentOk;
  s.queue.release(first, length);
  return write_queue(s.queue);
}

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
  const auto records = new_store_records();
  int e = kComponentOk;
  for (std::uint32_t i = 0; i < records.size() && e == kComponentOk; ++i) e = write_records(i, 1, records[i].data());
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
  int e;
  {
    OperationLock lock(*this, writable);
    State s;
    e = lock.error();
    if (e == kComponentOk) e = load(s);
    if (e == kComponentOk && !s.have_file) e = kFileNotInSystem;
    if (e == kComponentOk && writable) e = mend_user_total(s);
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
  if (int e = write_records(s.ftab_first, 1, s.ftab.data())) return e;
  return sync();
}

int ComponentFile::select_file(std::uint32_t file_number) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  const std::uint32_t old = file_;
  file_ = file_number;
  State s;
  int e = load(s);
  if (e == kComponentOk && !s.have_file) e = kFileNotInSystem;
  if (e != kComponentOk) file_ = old;
  return e;
}

int ComponentFile::info(std::uint32_t& count, std::uint32_t& drop, std::uint32_t& used, std::uint32_t& limit) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  count = s.dw(rdir::kSlots);
  drop = s.dw(rdir::kDropOffset);
  used = s.dw(rdir::kUsed);
  limit = s.dw(rdir::kSizeLimit);
  return kComponentOk;
}

int ComponentFile::create_file(std::uint32_t number) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  const std::uint32_t keep = file_;
  file_ = number;
  State s;
  int e = load(s);
  file_ = keep;
  if (e) return e;
  if (s.have_file) return kFileInExistence;
  const std::uint32_t count = s.ft(ftab::kFileCount);
  if (std::uint64_t(count) + 1 > s.ft(ftab::kFileLimit)) return kUserAllocationExceeded;
  try {
    const FreeQueue saved = s.queue;
    const std::uint32_t old_ftab_len = s.ftab_length();
    const std::uint32_t new_ftab_len = std::max(old_ftab_len, file_table_records(count + 1));
    const auto dir_run = s.queue.allocate(1);
    if (!dir_run) return kDiskFull;
    std::optional<std::uint32_t> ftab_run;
    if (new_ftab_len > old_ftab_len) {
      ftab_run = s.queue.allocate(new_ftab_len);
      if (!ftab_run) {
        s.queue = saved;
        return kDiskFull;
      }
    }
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
    auto fail = [&](int code) {
      s.queue = saved;
      write_queue(saved);
      return code;
    };
    if ((e = write_records(*dir_run, 1, d.data()))) return fail(e);
    if ((e = write_queue(s.queue))) return fail(e);
    if ((e = sync())) return fail(e);
    s.ftab.resize(std::size_t(new_ftab_len) * kRecordBytes, 0);
    s.set_ft(ftab::kRunLength, new_ftab_len);
    s.set_ft(ftab::kFileCount, count + 1);
    const std::size_t row = ftab::row_offset(count);
    s.set_ft(row, number);
    s.set_ft(row + 4, *dir_run);
    s.set_ft(row + 8, 0);
    s.set_ft(row + 12, 0);
    if (ftab_run) {
      // The grown table in new records, then the user row switched to it.
      if ((e = write_records(*ftab_run, new_ftab_len, s.ftab.data()))) return fail(e);
      put_be32(s.utab, utab::kRows + utab::kRowBytes * s.user_row + 4, *ftab_run);
      if ((e = write_records(kUserTableRecord, 1, s.utab.data()))) return fail(e);
      if ((e = give_back(s, s.ftab_first, old_ftab_len))) return e;
    } else {
      const std::uint32_t rec = std::uint32_t(row / kRecordBytes);
      if (rec != 0 && (e = write_records(s.ftab_first + rec, 1, s.ftab.data() + rec * kRecordBytes)))
        return fail(e);
      if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return fail(e);
    }
    if ((e = sync())) return e;
    file_ = number;
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::erase_file(std::uint32_t number) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  const std::uint32_t keep = file_;
  file_ = number;
  State s;
  int e = load(s);
  file_ = keep;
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
      const std::uint32_t run = s.dw(rdir::entry_offset(k));
      Record h{};
      if (!run_in_range(run, 1)) return kDataDamaged;
      if ((e = read_records(run, 1, h.data()))) return e;
      const std::uint32_t r = get_be32(h, comp::kRecords);
      if (r < 2 || !run_in_range(run, r)) return kDataDamaged;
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
    if (row_rec != 0 && row_rec < new_len &&
        (e = write_records(s.ftab_first + row_rec, 1, s.ftab.data() + row_rec * kRecordBytes)))
      return e;
    if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return e;
    if ((e = sync())) return e;
    // Only now, with nothing naming them, the runs go back to the queue,
    // and the queue is written.
    for (const FreeExtent& r : runs) s.queue.release(r.first, r.length);
    if ((e = write_queue(s.queue))) return e;
    return sync();
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::write_component(State& s, std::uint32_t run, std::uint32_t k, std::span<const std::uint8_t> image,
                                   std::uint32_t hold_user, std::uint32_t hold_state) {
  const std::uint32_t r = component_records(std::uint32_t(image.size()));
  std::vector<std::uint8_t> buf(std::size_t(r) * kRecordBytes, 0);
  const std::time_t now = std::time(nullptr);
  put_be32(buf, comp::kTag, kTagCOMP);
  put_be32(buf, comp::kRecords, r);
  put_be32(buf, comp::kFileNumber, file_);
  put_be32(buf, comp::kNumberAtWrite, k);
  put_be32(buf, comp::kWriter, session_user_);
  put_be32(buf, comp::kDate, date_word(now));
  put_be32(buf, comp::kTime, time_word(now));
  put_be32(buf, comp::kBytes, r * std::uint32_t(kRecordBytes));
  put_be32(buf, comp::kNumber, k);
  put_be32(buf, comp::kHoldUser, hold_user);
  put_be32(buf, comp::kHoldState, hold_state);
  buf[comp::kWriterOrder] = host_order_mark();
  buf[comp::kWriterOrder + 1] = 'O';
  buf[comp::kWriterOrder + 2] = 'R';
  buf[comp::kWriterOrder + 3] = 'D';
  std::memcpy(buf.data() + kRecordBytes, image.data(), image.size());
  s.set_dw(rdir::kLastWriter, session_user_);
  s.set_dw(rdir::kUpdateDate, date_word(now));
  s.set_dw(rdir::kUpdateTime, time_word(now));
  s.set_dw(rdir::kUsed, s.dw(rdir::kUsed) + r * std::uint32_t(kRecordBytes));
  s.set_ft(ftab::kUsed, s.ft(ftab::kUsed) + r * std::uint32_t(kRecordBytes));
  return write_records(run, r, buf.data());
}

namespace {

// A host-order image the store will take: at least its three leading
// words, its total-size word equal to its length, and short enough for
// the record arithmetic.
bool acceptable_image(std::span<const std::uint8_t> image) {
  if (image.size() < 12 || image.size() > std::size_t(kRecordLimit - 8) * kRecordBytes) return false;
  const std::uint32_t size = host_is_little_endian() ? get_le32(image, 4) : get_be32(image, 4);
  return size == image.size();
}

}  // namespace

// Writes the directory after an entry changed: when it moved to a new run,
// the whole new run, then the file row (and the table's first record),
// then the old run goes back; in place, the records from the first changed
// one to the end of the run and last the first record, which holds the
// count (the commit point). Then the file table's first record.
int ComponentFile::commit_directory(State& s, std::uint32_t from_record, std::uint32_t old_length) {
  int e;
  const std::uint32_t len = s.dir_length();
  if (old_length == 0) {
    if ((e = write_records(s.dir_first, len, s.dir.data()))) return e;
    return kComponentOk;
  }
  for (std::uint32_t rec = std::max<std::uint32_t>(from_record, 1); rec < len; ++rec)
    if ((e = write_records(s.dir_first + rec, 1, s.dir.data() + std::size_t(rec) * kRecordBytes))) return e;
  return write_records(s.dir_first, 1, s.dir.data());
}

bool ComponentFile::restore_directory(State& s, const std::vector<std::uint8_t>& old, std::uint32_t from) {
  const std::uint32_t len = std::uint32_t(old.size() / kRecordBytes);
  from = std::max<std::uint32_t>(from, 1);
  bool ok = true;
  for (std::uint32_t rec = from; rec < len; ++rec)
    ok = write_records(s.dir_first + rec, 1, old.data() + std::size_t(rec) * kRecordBytes) == kComponentOk && ok;
  ok = write_records(s.dir_first, 1, old.data()) == kComponentOk && ok;
  if (ok) s.dir = old;
  return ok;
}

int ComponentFile::switch_directory(State& s, std::uint32_t run, bool& switched) {
  int e;
  switched = false;
  s.dir_first = run;
  if ((e = commit_directory(s, 0, 0))) return e;
  if ((e = sync())) return e;
  const std::size_t row = ftab::row_offset(s.file_row);
  s.set_ft(row + 4, run);
  const std::uint32_t rec = std::uint32_t(row / kRecordBytes);
  // The record holding the row is the switch. A row in the first record
  // goes with the user's total in one write; a later row is written
  // first, and a total left behind by a kill is mended at the next open.
  if (rec != 0) {
    if ((e = write_records(s.ftab_first + rec, 1, s.ftab.data() + std::size_t(rec) * kRecordBytes))) return e;
    switched = true;
  }
  if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return e;
  switched = true;
  return kComponentOk;
}

int ComponentFile::append(std::span<const std::uint8_t> image, std::uint32_t* number) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  const std::uint32_t k = s.dw(rdir::kSlots) + 1;
  e = insert_component(k, image, true);
  if (e == kComponentOk && number) *number = k;
  return e;
}

int ComponentFile::insert(std::uint32_t k, std::span<const std::uint8_t> image) {
  return insert_component(k, image, false);
}

int ComponentFile::insert_component(std::uint32_t k, std::span<const std::uint8_t> image, bool appending) {
  if (!writable_) return kFileIoError;
  if (!acceptable_image(image)) return kComponentDomainError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if ((e = change_allowed(s))) return e;
  if (!appending && s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0 || k > slots + 1) return kComponentNotInFile;
  // A directory of several records whose entries shift, or one that
  // grows, is written whole to a new run and switched to through the file
  // row (one record write): writing it in place record by record, a kill
  // between two writes would leave two entries naming one run.
  const bool shifted = k <= slots;
  const std::uint32_t want_len = std::max(s.dir_length(), directory_records(slots + 1));
  const bool fresh = want_len > s.dir_length() || (shifted && want_len > 1);
  if ((e = read_directory(s, fresh ? 1 : entry_record(k), s.dir_length()))) return e;
  try {
    const std::uint32_t r = component_records(std::uint32_t(image.size()));
    if ((e = space_check(s, std::int64_t(r) * kRecordBytes))) return e;
    const FreeQueue saved = s.queue;
    const auto run = s.queue.allocate(r);
    if (!run) return kDiskFull;
    const std::uint32_t old_len = s.dir_length(), new_len = std::max(old_len, directory_records(slots + 1));
    const std::uint32_t old_first = s.dir_first;
    std::optional<std::uint32_t> dir_run;
    if (fresh) {
      dir_run = s.queue.allocate(new_len);
      if (!dir_run) return kDiskFull;
    }
    auto fail = [&](int code) {
      s.queue = saved;
      write_queue(saved);
      return code;
    };
    // Data, then the queue that no longer holds its records.
    if ((e = write_component(s, *run, k, image, 0, 0))) return fail(e);
    if ((e = write_queue(s.queue))) return fail(e);
    if ((e = sync())) return fail(e);
    const std::vector<std::uint8_t> old_dir = s.dir;
    // The directory with entries k … slots one place up, entry k the new run.
    s.dir.resize(std::size_t(new_len) * kRecordBytes, 0);
    s.set_dw(rdir::kRunLength, new_len);
    std::memmove(s.dir.data() + rdir::entry_offset(k + 1), s.dir.data() + rdir::entry_offset(k),
                 std::size_t(8) * (slots + 1 - k));
    s.set_dw(rdir::entry_offset(k), *run);
    s.set_dw(rdir::entry_offset(k) + 4, 0);
    s.set_dw(rdir::kSlots, slots + 1);
    if (dir_run) {
      bool switched = false;
      if ((e = switch_directory(s, *dir_run, switched))) return switched ? e : fail(e);
      if ((e = give_back(s, old_first, old_len))) return e;
    } else {
      // In place: an append (its entry past the count, then the count in
      // the first record, the commit) or a shift within a one-record
      // directory (one write); no entry needs the damaged mark.
      if ((e = commit_directory(s, entry_record(k), old_len))) {
        // The entry's record may be on disk: put the old one back; only
        // then may the new run be given back, else it stays taken (lost
        // records, never a run named twice).
        if (restore_directory(s, old_dir, entry_record(k))) return fail(e);
        return e;
      }
      if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return e;
    }
    return sync();
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::read(std::uint32_t k, std::vector<std::uint8_t>& image, ImageOrder* order) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if (fckhlf(s) == 0 && s.dw(rdir::kHoldState) != 1) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  if ((e = read_directory(s, entry_record(k), entry_record(k) + 1))) return e;
  if (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged) return kDataDamaged;
  const std::uint32_t run = s.dw(rdir::entry_offset(k));
  if (!run_in_range(run, 2)) return kDataDamaged;
  Record h{};
  if ((e = read_records(run, 1, h.data()))) return e;
  const std::uint32_t r = get_be32(h, comp::kRecords);
  if (r < 2 || !run_in_range(run, r) || get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0 && held_as != 1) return kFileOrComponentHeld;
  if ((e = run_present(run, r))) return e;
  try {
    std::vector<std::uint8_t> data(std::size_t(r - 1) * kRecordBytes);
    if ((e = read_records(run + 1, r - 1, data.data()))) return e;
    const bool marked = h[comp::kWriterOrder + 1] == 'O' && h[comp::kWriterOrder + 2] == 'R' &&
                        h[comp::kWriterOrder + 3] == 'D';
    const auto o = image_order(data, r, marked ? h[comp::kWriterOrder] : 0);
    if (!o) return kDataDamaged;
    data.resize(image_size(data, *o));
    if (validator_ && !validator_(data, *o)) return kDataDamaged;
    image = std::move(data);
    if (order) *order = *o;
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::replace(std::uint32_t k, std::span<const std::uint8_t> image) {
  if (!writable_) return kFileIoError;
  if (!acceptable_image(image)) return kComponentDomainError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if ((e = change_allowed(s))) return e;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0 || k > slots) return kComponentNotInFile;
  if ((e = read_directory(s, entry_record(k), entry_record(k) + 1))) return e;
  if (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged) return kDataDamaged;
  const std::uint32_t old_run = s.dw(rdir::entry_offset(k));
  Record h{};
  if (!run_in_range(old_run, 2)) return kDataDamaged;
  if ((e = read_records(old_run, 1, h.data()))) return e;
  const std::uint32_t old_r = get_be32(h, comp::kRecords);
  if (old_r < 2 || !run_in_range(old_run, old_r)) return kDataDamaged;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0) return kFileOrComponentHeld;
  try {
    const std::uint32_t r = component_records(std::uint32_t(image.size()));
    if ((e = space_check(s, (std::int64_t(r) - old_r) * std::int64_t(kRecordBytes)))) return e;
    // An entry past the first record whose run changes length sits in
    // another record than the used bytes: the directory goes whole to a new
    // run, switched to in one write, so that a kill leaves the two agreeing.
    const std::uint32_t rec = entry_record(k);
    const bool fresh = rec > 0 && r != old_r;
    if (fresh && (e = read_directory(s, 1, s.dir_length()))) return e;
    const FreeQueue saved = s.queue;
    const auto run = s.queue.allocate(r);
    if (!run) return kDiskFull;
    std::optional<std::uint32_t> dir_run;
    if (fresh) {
      dir_run = s.queue.allocate(s.dir_length());
      if (!dir_run) {
        s.queue = saved;
        return kDiskFull;
      }
    }
    auto fail = [&](int code) {
      s.queue = saved;
      write_queue(saved);
      return code;
    };
    const std::uint32_t old_bytes = old_r * std::uint32_t(kRecordBytes);
    if ((e = write_component(s, *run, k, image, get_be32(h, comp::kHoldUser), get_be32(h, comp::kHoldState))))
      return fail(e);
    s.set_dw(rdir::kUsed, s.dw(rdir::kUsed) - std::min(s.dw(rdir::kUsed), old_bytes));
    s.set_ft(ftab::kUsed, s.ft(ftab::kUsed) - std::min(s.ft(ftab::kUsed), old_bytes));
    if ((e = write_queue(s.queue))) return fail(e);
    if ((e = sync())) return fail(e);
    s.set_dw(rdir::entry_offset(k), *run);
    if (dir_run) {
      const std::uint32_t old_first = s.dir_first, old_len = s.dir_length();
      bool switched = false;
      if ((e = switch_directory(s, *dir_run, switched))) return switched ? e : fail(e);
      s.queue.release(old_run, old_r);
      if ((e = give_back(s, old_first, old_len))) return e;
      return sync();
    }
    // Only the entry's record (and the first) was read: writing from it to
    // the run's end would put blank entries over the later records. With
    // the run's length unchanged the used bytes are too: the entry's one
    // write is the commit.
    if (rec > 0 && (e = write_records(s.dir_first + rec, 1, s.dir.data() + std::size_t(rec) * kRecordBytes)))
      return fail(e);
    if ((e = write_records(s.dir_first, 1, s.dir.data()))) return fail(e);
    if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return e;
    if ((e = give_back(s, old_run, old_r))) return e;
    return sync();
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::remove(std::uint32_t k, bool drop) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if ((e = change_allowed(s))) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  // A directory of several records is written whole to a new run and
  // switched to (see insert_component); a one-record one in place.
  const bool fresh = s.dir_length() > 1;
  if ((e = read_directory(s, fresh ? 1 : entry_record(k), s.dir_length()))) return e;
  const std::uint32_t run = s.dw(rdir::entry_offset(k));
  Record h{};
  if (!run_in_range(run, 2)) return kDataDamaged;
  if ((e = read_records(run, 1, h.data()))) return e;
  const std::uint32_t r = get_be32(h, comp::kRecords);
  if (r < 2 || !run_in_range(run, r)) return kDataDamaged;
  std::vector<std::uint8_t> old_dir;
  try {
    old_dir = s.dir;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  std::memmove(s.dir.data() + rdir::entry_offset(k), s.dir.data() + rdir::entry_offset(k + 1),
               std::size_t(8) * (slots - k));
  std::memset(s.dir.data() + rdir::entry_offset(slots), 0, 8);
  s.set_dw(rdir::kSlots, slots - 1);
  const std::uint32_t bytes = r * std::uint32_t(kRecordBytes);
  s.set_dw(rdir::kUsed, s.dw(rdir::kUsed) - std::min(s.dw(rdir::kUsed), bytes));
  s.set_ft(ftab::kUsed, s.ft(ftab::kUsed) - std::min(s.ft(ftab::kUsed), bytes));
  if (get_be32(h, comp::kHoldState) != 0 && s.dw(rdir::kHeldCount) > 0)
    s.set_dw(rdir::kHeldCount, s.dw(rdir::kHeldCount) - 1);
  if (drop) s.set_dw(rdir::kDropOffset, s.dw(rdir::kDropOffset) + 1);
  const std::uint32_t old_len = s.dir_length(), new_len = directory_records(slots - 1);
  if (new_len < old_len) {
    s.set_dw(rdir::kRunLength, new_len);
    s.dir.resize(std::size_t(new_len) * kRecordBytes);
  }
  if (fresh) {
    // New run (queue written), the directory there, the row switched to
    // it; only then the component's run and the old directory go back.
    const FreeQueue saved = s.queue;
    const std::uint32_t old_first = s.dir_first;
    const auto dir_run = s.queue.allocate(new_len);
    if (!dir_run) return kDiskFull;
    if ((e = write_queue(s.queue))) {
      write_queue(saved);
      return e;
    }
    bool switched = false;
    if ((e = switch_directory(s, *dir_run, switched))) {
      if (!switched) write_queue(saved);
      return e;
    }
    if ((e = sync())) return e;
    s.queue.release(run, r);
    s.queue.release(old_first, old_len);
    if ((e = write_queue(s.queue))) return e;
    return sync();
  }
  // The directory no longer names the run, then the user's figures, then
  // the run (and a directory record no longer needed) back to the queue.
  if ((e = commit_directory(s, entry_record(k), old_len))) {
    restore_directory(s, old_dir, entry_record(k));   // no run was given back yet
    return e;
  }
  if ((e = write_records(s.ftab_first, 1, s.ftab.data()))) return e;
  if ((e = sync())) return e;
  s.queue.release(run, r);
  if (new_len < old_len) s.queue.release(s.dir_first + new_len, old_len - new_len);
  if ((e = write_queue(s.queue))) return e;
  return sync();
}

// Component k's header (k 0: the last, set to the last's number), checked
// against the file.
int ComponentFile::header_of(State& s, std::uint32_t& k, Record& h) {
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  const std::uint32_t slots = s.dw(rdir::kSlots);
  if (k == 0) k = slots;
  if (k == 0 || k > slots) return kComponentNotInFile;
  if (int e = read_directory(s, entry_record(k), entry_record(k) + 1)) return e;
  if (s.dw(rdir::entry_offset(k) + 4) & kComponentDamaged) return kDataDamaged;
  const std::uint32_t run = s.dw(rdir::entry_offset(k));
  if (!run_in_range(run, 2)) return kDataDamaged;
  if (int e = read_records(run, 1, h.data())) return e;
  const std::uint32_t r = get_be32(h, comp::kRecords);
  if (r < 2 || !run_in_range(run, r) || get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
  return kComponentOk;
}

int ComponentFile::component_info(std::uint32_t k, std::array<std::uint32_t, 9>& words) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  Record h{};
  if (int e = header_of(s, k, h)) return e;
  const std::size_t at[] = {comp::kFileNumber, comp::kNumberAtWrite, comp::kWriter, comp::kDate, comp::kTime, comp::kBytes};
  for (std::size_t i = 0; i < 6; ++i) words[i] = get_be32(h, at[i]);
  words[6] = k;
  words[7] = get_be32(h, comp::kHoldUser);
  words[8] = get_be32(h, comp::kHoldState);
  return kComponentOk;
}

int ComponentFile::component_size(std::uint32_t k, std::uint32_t& array_bytes, std::uint32_t& record_bytes) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  Record h{};
  if (int e = header_of(s, k, h)) return e;
  const std::uint32_t run = s.dw(rdir::entry_offset(k)), r = get_be32(h, comp::kRecords);
  // The size comes from the image's first record; the order test needs the
  // whole run's data length, which only the record count gives.
  if (int e = run_present(run, r)) return e;
  Record first{};
  if (int e = read_records(run + 1, 1, first.data())) return e;
  try {
    std::vector<std::uint8_t> probe(std::size_t(r - 1) * kRecordBytes, 0);
    std::copy(first.begin(), first.end(), probe.begin());
    const bool marked = h[comp::kWriterOrder + 1] == 'O' && h[comp::kWriterOrder + 2] == 'R' &&
                        h[comp::kWriterOrder + 3] == 'D';
    const auto o = image_order(probe, r, marked ? h[comp::kWriterOrder] : 0);
    if (!o) return kDataDamaged;
    array_bytes = image_size(probe, *o);
    record_bytes = (r - 1) * std::uint32_t(kRecordBytes);
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

int ComponentFile::set_size_limit(std::uint32_t limit) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  if (int e = change_allowed(s)) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  s.set_dw(rdir::kSizeLimit, limit);
  if (int e = write_records(s.dir_first, 1, s.dir.data())) return e;
  return sync();
}

int ComponentFile::set_user_limits(std::uint32_t allocation, std::uint32_t file_limit) {
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  s.set_ft(ftab::kAllocation, allocation);
  s.set_ft(ftab::kFileLimit, file_limit);
  if (int e = write_records(s.ftab_first, 1, s.ftab.data())) return e;
  return sync();
}

int ComponentFile::set_access_matrix(std::span<const std::uint8_t> image) {
  if (!writable_) return kFileIoError;
  if (image.size() > kRecordBytes || (!image.empty() && image.size() < amat::kData)) return kComponentDomainError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  int e = load(s);
  if (e) return e;
  if (!s.have_file) return kFileNotInSystem;
  if ((e = change_allowed(s))) return e;
  if (s.dw(rdir::kHeldCount) != 0) return kFileOrComponentHeld;
  const std::uint32_t old = s.dw(rdir::kAccessMatrix);
  const FreeQueue saved = s.queue;
  std::uint32_t rec = 0;
  if (!image.empty()) {
    const auto run = s.queue.allocate(1);
    if (!run) return kDiskFull;
    rec = *run;
    Record m{};
    std::memcpy(m.data(), image.data(), image.size());
    put_be32(m, amat::kTag, kTagAMAT);
    auto fail = [&](int code) {
      s.queue = saved;
      write_queue(saved);
      return code;
    };
    if ((e = write_records(rec, 1, m.data()))) return fail(e);
    if ((e = write_queue(s.queue))) return fail(e);
    if ((e = sync())) return fail(e);
  }
  s.set_dw(rdir::kAccessMatrix, rec);
  if ((e = write_records(s.dir_first, 1, s.dir.data()))) return e;
  if (old != 0 && run_in_range(old, 1) && (e = give_back(s, old, 1))) return e;
  return sync();
}

int ComponentFile::fhf(std::uint32_t hold_state, bool& done) {
  done = false;
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  if (fckhlf(s) == 0) return kComponentOk;
  // Held components refuse a new file hold, but never its holder's release.
  if (hold_state != 0 && s.dw(rdir::kHeldCount) != 0) return kComponentOk;
  s.set_dw(rdir::kHoldUser, hold_state != 0 ? session_user_ : 0);
  s.set_dw(rdir::kHoldState, hold_state);
  if (int e = write_records(s.dir_first, 1, s.dir.data())) return e;
  if (int e = sync()) return e;
  done = true;
  return kComponentOk;
}

int ComponentFile::fhc(std::uint32_t k, std::uint32_t hold_state, bool& done) {
  done = false;
  if (!writable_) return kFileIoError;
  OperationLock lock(*this, true);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  if (fckhlf(s) == 0) return kComponentOk;
  if (k == 0 || k > s.dw(rdir::kSlots)) return kComponentNotInFile;
  Record h{};
  if (int e = header_of(s, k, h)) return e;
  std::uint32_t held_as = 0;
  if (fckhlc(s, h, held_as) == 0) return kComponentOk;
  // While the count is 0 no header counts as held: hold words left in one
  // (a change cut short) are overwritten, and counted when set again.
  const std::uint32_t count = s.dw(rdir::kHeldCount);
  const bool marked = get_be32(h, comp::kHoldState) != 0 || get_be32(h, comp::kHoldUser) != 0;
  const bool was_held = count != 0 && get_be32(h, comp::kHoldState) != 0;
  put_be32(h, comp::kHoldUser, hold_state != 0 ? session_user_ : 0);
  put_be32(h, comp::kHoldState, hold_state);
  const std::uint32_t run = s.dw(rdir::entry_offset(k));
  if (hold_state != 0 || marked) {
    if (int e = write_records(run, 1, h.data())) return e;
  }
  const bool raise = hold_state != 0 && !was_held, lower = hold_state == 0 && was_held;
  if (raise || lower) {
    s.set_dw(rdir::kHeldCount, raise ? count + 1 : count - std::min<std::uint32_t>(count, 1));
    if (int e = write_records(s.dir_first, 1, s.dir.data())) return e;
  }
  if (int e = sync()) return e;
  done = true;
  return kComponentOk;
}

int ComponentFile::file_hold(std::uint32_t& user, std::uint32_t& hold_state) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  user = s.dw(rdir::kHoldUser);
  hold_state = s.dw(rdir::kHoldState);
  return kComponentOk;
}

int ComponentFile::held_components(std::uint32_t& count) {
  OperationLock lock(*this, false);
  if (lock.error()) return lock.error();
  State s;
  if (int e = load(s)) return e;
  if (!s.have_file) return kFileNotInSystem;
  count = s.dw(rdir::kHeldCount);
  return kComponentOk;
}

}  // namespace zema
