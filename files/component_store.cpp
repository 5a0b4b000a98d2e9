// The component store's operations over ComponentFile and the tie layer.
//
// ComponentFile carries out the changes of components, holds, limits and
// whole files. What it has no call for — finding a file of any user,
// computing the caller's AccessCode, making a file with a given owner and
// lock, renaming, the owner and everyone codes, the user's limit for new
// files, the raw copy of ⎕FDUP — is done here on the records directly,
// through the same descriptor and under the same host lock, and moves the
// change stamp on first (Raw::write) as ComponentFile does. A tie keeps
// its ComponentFile from one operation to the next (TieOperation): an
// operation that writes around it makes it forget its kept records, and a
// change through one tie makes the task's other ties of the same file
// forget theirs.
#include "files/component_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "files/component_locks.h"
#include "files/wsfiles.h"
#include "host/charset.h"

namespace zema {

// A tie's kept state (component_ties.h): its ComponentFile, attached to the
// tie's descriptor, and the access code last derived, with what it was
// derived from.
struct ComponentTieCache {
  ComponentFile cf;
  dev_t device = 0;                 // the tied file
  ino_t inode = 0;
  bool exclusive = false;           // cf trusts its kept records (lock_held_for_life)
  bool sync_at_commit = true;       // the setting cf was given
  std::uint32_t user = 0;           // the session user cf was given
  bool access_known = false;
  std::uint64_t generation = 0;     // cf's generation when `access` was derived
  std::array<std::uint32_t, 4> access_words{};   // owner, owner's and everyone's codes, matrix record
  std::uint32_t access = 0;
};

void ComponentTieCacheDeleter::operator()(ComponentTieCache* cache) const { delete cache; }

namespace {

constexpr std::uint32_t kBitRead = 0x1;
constexpr std::uint32_t kBitInsert = 0x4;
constexpr std::uint32_t kBitAppend = 0x8;
constexpr std::uint32_t kBitReplace = 0x10;
constexpr std::uint32_t kBitDelete = 0x20;
constexpr std::uint32_t kBitErase = 0x40;
constexpr std::uint32_t kBitDropComponent = 0x80;
constexpr std::uint32_t kBitInformation = 0x200;
constexpr std::uint32_t kBitRename = 0x400;
constexpr std::uint32_t kBitHoldFile = 0x800;
constexpr std::uint32_t kBitHoldComponent = 0x1000;
constexpr std::uint32_t kBitSetMatrix = 0x2000;
constexpr std::uint32_t kBitDuplicate = 0x4000;
constexpr std::uint32_t kBitReadMatrixAny = 0x80000;
constexpr std::uint32_t kBitSetMatrixAny = 0x100000;

constexpr std::size_t kMountRows = 10;
constexpr std::size_t kMountRowSize = 260;
constexpr std::size_t kLibraryBufferSize = 516;
constexpr std::size_t kDupNameLimit = 510;
constexpr std::size_t kFlibNameLimit = 260;
constexpr std::size_t kCopyChunk = 64 * 1024;

bool has(std::uint32_t access, std::uint32_t bits) { return (access & bits) == bits; }

// ---- raw records over a descriptor ----

// Every write() is a change of the store: the first moves the change
// stamp on (record 3 read, advance_change_stamp, written) before anything
// else is written, as ComponentFile does, so that a process keeping the
// structural records learns of it; a write that covers record 3 carries
// the stamp the file holds at that moment, never the one of a copy taken
// before the change. put() writes bytes as they are, for a store being
// made from nothing (no one keeps records of it).
struct Raw {
  int fd = -1;
  int error = 0;         // errno of the last FILE I/O ERROR
  bool stamped = false;  // this object moved the change stamp on

  int read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail();
    const std::uint64_t end = (std::uint64_t(first) + count) * kRecordBytes;
    if (end > std::uint64_t(st.st_size)) return kDataDamaged;
    std::size_t done = 0;
    const std::size_t want = std::size_t(count) * kRecordBytes;
    while (done < want) {
      const ssize_t n = ::pread(fd, into + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail();
      if (n == 0) return kDataDamaged;
      done += std::size_t(n);
    }
    return kComponentOk;
  }
  int read(std::uint32_t record, Record& into) { return read(record, 1, into.data()); }
  // Moves the change stamp on, once: 0, or the error of reading or
  // writing record 3 (nothing else written).
  int stamp() {
    if (stamped) return kComponentOk;
    Record u{};
    if (int e = read(kUserTableRecord, u)) return e;
    advance_change_stamp(u);
    if (int e = put(kUserTableRecord, 1, u.data())) return e;
    stamped = true;
    return kComponentOk;
  }
  int write(std::uint32_t first, std::uint32_t count, const std::uint8_t* from) {
    if (int e = stamp()) return e;
    if (first > kUserTableRecord || std::uint64_t(first) + count <= kUserTableRecord)
      return put(first, count, from);
    // Record 3 in the run: its stamp word as the file has it now (moved
    // on by stamp(), perhaps again by a ComponentFile on the same
    // descriptor since).
    Record now{};
    if (int e = read(kUserTableRecord, now)) return e;
    const std::uint32_t before = kUserTableRecord - first, after = count - before - 1;
    const std::uint8_t* own = from + std::size_t(before) * kRecordBytes;
    Record u{};
    std::memcpy(u.data(), own, kRecordBytes);
    put_be32(u, utab::kChangeStamp, get_be32(now, utab::kChangeStamp));
    if (before > 0)
      if (int e = put(first, before, from)) return e;
    if (int e = put(kUserTableRecord, 1, u.data())) return e;
    return after > 0 ? put(kUserTableRecord + 1, after, own + kRecordBytes) : kComponentOk;
  }
  int write(std::uint32_t record, const Record& from) { return write(record, 1, from.data()); }
  int put(std::uint32_t first, std::uint32_t count, const std::uint8_t* from) {
    std::size_t done = 0;
    const std::size_t want = std::size_t(count) * kRecordBytes;
    while (done < want) {
      const ssize_t n = ::pwrite(fd, from + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail();
      done += std::size_t(n);
    }
    return kComponentOk;
  }
  int sync(bool wanted) {
    if (wanted && ::fdatasync(fd) != 0) return fail();
    return kComponentOk;
  }
  int read_queue(FreeQueue& q) {
    std::array<std::uint8_t, 2 * kRecordBytes> b{};
    if (int e = read(kFreeQueueRecord, 2, b.data())) return e;
    auto decoded = decode_free_queue(b);
    if (!decoded) return kDataDamaged;
    q = *decoded;
    return kComponentOk;
  }
  int write_queue(const FreeQueue& q) {
    std::array<std::uint8_t, 2 * kRecordBytes> b{};
    encode_free_queue(q, b);
    return write(kFreeQueueRecord, 2, b.data());
  }
  int fail() {
    error = errno ? errno : EIO;
    return kFileIoError;
  }
};

// Any run of records past the fixed ones, record 4 included: a file table
// that outgrows record 4 moves and gives it back to the free queue, and a
// directory, an access matrix or a component may be put there later.
bool store_run_in_range(std::uint32_t first, std::uint32_t length) {
  return first >= kFirstFileTableRecord && length >= 1 && std::uint64_t(first) + length <= kRecordLimit;
}

// Where a user's file table and one of its files lie.
struct Place {
  Record utab{};
  std::uint32_t user_row = 0;
  std::uint32_t ftab_first = 0;
  std::vector<std::uint8_t> ftab;   // the table's whole run
  bool have_file = false;
  std::uint32_t file_row = 0;
  std::uint32_t dir_first = 0;
  Record dir{};                     // the directory's first record

  std::uint32_t ft(std::size_t offset) const { return get_be32(ftab, offset); }
  void set_ft(std::size_t offset, std::uint32_t v) { put_be32(ftab, offset, v); }
  std::uint32_t ftab_length() const { return std::uint32_t(ftab.size() / kRecordBytes); }
  std::uint32_t files() const { return ft(ftab::kFileCount); }
  std::uint32_t dw(std::size_t offset) const { return get_be32(dir, offset); }
  void set_dw(std::size_t offset, std::uint32_t v) { put_be32(dir, offset, v); }
};

// Reads the user table, the file table of `user` and, when it is there,
// the first directory record of file `file`. UNAUTHORIZED FILE ACCESS for
// a user without a row; have_file tells whether the file was found.
int locate(Raw& io, std::uint32_t user, std::uint32_t file, Place& p) {
  try {
    Record m{};
    if (int e = io.read(kMasterDirectoryRecord, m)) return e;
    if (int e = io.read(kUserTableRecord, p.utab)) return e;
    const std::uint32_t users = get_be32(p.utab, utab::kCount);
    if (users > utab::kRowCapacity) return kDataDamaged;
    bool found = false;
    for (std::uint32_t i = 0; i < users && !found; ++i) {
      if (get_be32(p.utab, utab::kRows + utab::kRowBytes * i) == user) {
        p.user_row = i;
        found = true;
      }
    }
    if (!found) return kUnauthorizedFileAccess;
    p.ftab_first = get_be32(p.utab, utab::kRows + utab::kRowBytes * p.user_row + 4);
    if (!store_run_in_range(p.ftab_first, 1)) return kDataDamaged;
    Record first{};
    if (int e = io.read(p.ftab_first, first)) return e;
    const std::uint32_t len = get_be32(first, ftab::kRunLength);
    if (!store_run_in_range(p.ftab_first, len)) return kDataDamaged;
    p.ftab.assign(std::size_t(len) * kRecordBytes, 0);
    if (int e = io.read(p.ftab_first, len, p.ftab.data())) return e;
    const std::uint32_t files = p.files();
    if (ftab::row_offset(files) > p.ftab.size()) return kDataDamaged;
    p.have_file = false;
    for (std::uint32_t i = 0; i < files; ++i) {
      if (p.ft(ftab::row_offset(i)) == file) {
        p.file_row = i;
        p.have_file = true;
        break;
      }
    }
    if (!p.have_file) return kComponentOk;
    p.dir_first = p.ft(ftab::row_offset(p.file_row) + 4);
    if (!store_run_in_range(p.dir_first, 1)) return kDataDamaged;
    return io.read(p.dir_first, p.dir);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

// Reads the access-matrix record of a directory into `m`: DATA DAMAGED
// when its shape does not fit the record.
int read_matrix(Raw& io, std::uint32_t record, AccessMatrix& m) {
  if (!store_run_in_range(record, 1)) return kDataDamaged;
  Record r{};
  if (int e = io.read(record, r)) return e;
  const std::uint32_t rows = get_be32(r, amat::kRows), columns = get_be32(r, amat::kColumns);
  if ((columns != 2 && columns != 3) || rows > (kRecordBytes - amat::kData) / 4 / columns) return kDataDamaged;
  try {
    m.columns = columns;
    m.words.resize(std::size_t(rows) * columns);
    for (std::size_t i = 0; i < m.words.size(); ++i)
      m.words[i] = std::int32_t(get_be32(r, amat::kData + 4 * i));
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  return kComponentOk;
}

// The AccessCode of user `u` with passnumber `p` to the file whose first
// directory record is `dir`.
int compute_access(Raw& io, const Record& dir, std::uint32_t u, std::int32_t p, std::uint32_t& access) {
  const std::uint32_t owner = get_be32(dir, rdir::kOwner);
  const std::uint32_t owner_word = get_be32(dir, rdir::kOwnerAccess);
  const std::uint32_t everyone = get_be32(dir, rdir::kEveryoneAccess);
  const std::uint32_t record = get_be32(dir, rdir::kAccessMatrix);
  AccessMatrix m;
  m.columns = 0;
  if (record != 0 && !owner_words_decide(u, owner, owner_word, everyone))
    if (int e = read_matrix(io, record, m)) return e;
  access = access_code(u, p, owner, owner_word, everyone, m.columns, m.words);
  return kComponentOk;
}

// Another user than `u` holds the file.
bool held_by_other(const Record& dir, std::uint32_t u) {
  const std::uint32_t user = get_be32(dir, rdir::kHoldUser), state = get_be32(dir, rdir::kHoldState);
  return state != 0 && user != 0 && user != u;
}
// The file is held by another user, or any of its components by anyone.
bool changes_blocked(const Record& dir, std::uint32_t u) {
  return held_by_other(dir, u) || get_be32(dir, rdir::kHeldCount) != 0;
}

// Whether user `u` may append as component `k` of a file of `count`
// components, in the order of the checks: the access (`access`, the
// answer of the test of bit 0x8), the file's hold by another user, then
// the number (at most count + 1). 0 or the error.
int append_allowed(const Record& dir, std::uint32_t u, int access, std::int64_t k, std::uint32_t count) {
  if (access) return access;
  if (held_by_other(dir, u)) return kFileOrComponentHeld;
  return k > std::int64_t(count) + 1 ? kComponentNotInFile : kComponentOk;
}

// The same for inserting before component `k`: the access (`insert`, the
// test of bit 0x4), the holds (the file's by another user, any
// component's), the append right (`append`, bit 0x8) when k is count + 1,
// then the number.
int insert_allowed(const Record& dir, std::uint32_t u, int insert, std::int64_t k, std::uint32_t count,
                   int append) {
  if (insert) return insert;
  if (changes_blocked(dir, u)) return kFileOrComponentHeld;
  if (k == std::int64_t(count) + 1 && append) return append;
  return k > std::int64_t(count) + 1 ? kComponentNotInFile : kComponentOk;
}

// Adds file `file` to user `user`'s table with an empty directory of
// `dir_length` records, owned by `owner`, with lock `lock`.
int raw_create_file(Raw& io, bool sync, std::uint32_t user, std::uint32_t file, std::uint32_t owner,
                    std::int32_t lock) {
  try {
    Place p;
    if (int e = locate(io, user, file, p)) return e;
    if (p.have_file) return kFileInExistence;
    FreeQueue q;
    if (int e = io.read_queue(q)) return e;
    const std::uint32_t count = p.files();
    if (std::uint64_t(count) + 1 > p.ft(ftab::kFileLimit)) return kUserAllocationExceeded;
    const FreeQueue saved = q;
    const std::uint32_t old_len = p.ftab_length();
    const std::uint32_t new_len = std::max(old_len, file_table_records(count + 1));
    const auto dir_run = q.allocate(1);
    if (!dir_run) return kDiskFull;
    std::optional<std::uint32_t> ftab_run;
    if (new_len > old_len) {
      ftab_run = q.allocate(new_len);
      if (!ftab_run) return kDiskFull;
    }
    Record d{};
    const std::time_t now = std::time(nullptr);
    put_be32(d, rdir::kTag, kTagRDIR);
    put_be32(d, rdir::kRunLength, 1);
    put_be32(d, rdir::kOwner, owner);
    put_be32(d, rdir::kFileNumber, file);
    put_be32(d, rdir::kSizeLimit, p.ft(ftab::kNewFileLimit));
    put_be32(d, rdir::kCreateDate, date_word(now));
    put_be32(d, rdir::kCreateTime, time_word(now));
    put_be32(d, rdir::kUpdateDate, date_word(now));
    put_be32(d, rdir::kUpdateTime, time_word(now));
    put_be32(d, rdir::kFixed56, 56);
    put_be32(d, rdir::kLock, std::uint32_t(lock));
    put_be32(d, rdir::kOwnerAccess, kNewOwnerAccess);
    auto undo = [&](int code) {
      io.write_queue(saved);
      return code;
    };
    // The directory and the queue first: until the table names the new
    // run, a failure loses nothing.
    if (int e = io.write(*dir_run, d)) return undo(e);
    if (int e = io.write_queue(q)) return undo(e);
    if (int e = io.sync(sync)) return undo(e);
    p.ftab.resize(std::size_t(new_len) * kRecordBytes, 0);
    p.set_ft(ftab::kRunLength, new_len);
    p.set_ft(ftab::kFileCount, count + 1);
    const std::size_t row = ftab::row_offset(count);
    p.set_ft(row, file);
    p.set_ft(row + 4, *dir_run);
    p.set_ft(row + 8, 0);
    p.set_ft(row + 12, 0);
    if (ftab_run) {
      if (int e = io.write(*ftab_run, new_len, p.ftab.data())) return undo(e);
      if (int e = io.sync(sync)) return undo(e);
      put_be32(p.utab, utab::kRows + utab::kRowBytes * p.user_row + 4, *ftab_run);
      if (int e = io.write(kUserTableRecord, p.utab)) return undo(e);
      q.release(p.ftab_first, old_len);
      if (int e = io.write_queue(q)) return e;
    } else {
      const std::uint32_t rec = std::uint32_t(row / kRecordBytes);
      if (rec != 0 && io.write(p.ftab_first + rec, 1, p.ftab.data() + std::size_t(rec) * kRecordBytes))
        return undo(kFileIoError);
      if (int e = io.write(p.ftab_first, 1, p.ftab.data())) return undo(e);
    }
    return io.sync(sync);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

// The big-endian image of an access matrix, as its record holds it.
std::vector<std::uint8_t> matrix_image(const AccessMatrix& m) {
  std::vector<std::uint8_t> image(amat::kData + 4 * m.words.size(), 0);
  put_be32(image, amat::kTag, kTagAMAT);
  put_be32(image, amat::kSize, std::uint32_t(image.size()));
  put_be32(image, amat::kTypeRank, amat::kIntegerMatrix);
  put_be32(image, amat::kRows, std::uint32_t(m.rows()));
  put_be32(image, amat::kColumns, m.columns);
  for (std::size_t i = 0; i < m.words.size(); ++i) put_be32(image, amat::kData + 4 * i, std::uint32_t(m.words[i]));
  return image;
}

// ---- common parts of the operations ----

// The access matrix of the located file (frda), for `u`, into a result
// area of `room` bytes (at least two records, else WS FULL).
int read_access_matrix(Raw& io, const Record& dir, std::uint32_t u, std::uint32_t access, AccessMatrix& m,
                       std::uint64_t room) {
  const std::uint32_t owner = get_be32(dir, rdir::kOwner);
  if (u != owner && !has(access, kBitReadMatrixAny)) return kUnauthorizedFileAccess;
  if (room < 2 * kRecordBytes) return kComponentWsFull;
  if (held_by_other(dir, u) && get_be32(dir, rdir::kHoldState) != 1) return kFileOrComponentHeld;
  const std::uint32_t record = get_be32(dir, rdir::kAccessMatrix);
  if (record != 0) return read_matrix(io, record, m);
  try {
    m.columns = 2;
    m.words = {std::int32_t(owner), std::int32_t(get_be32(dir, rdir::kOwnerAccess))};
    const std::uint32_t everyone = get_be32(dir, rdir::kEveryoneAccess);
    if (everyone != 0) {
      m.words.push_back(0);
      m.words.push_back(std::int32_t(everyone));
    }
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  return kComponentOk;
}

// Sets the access matrix of the file (fwra) whose first directory record
// is at `dir_first`; `cf` is attached to it.
int write_access_matrix(Raw& io, ComponentFile& cf, std::uint32_t dir_first, const Record& dir, std::uint32_t u,
                        std::uint32_t access, const AccessMatrix& m, bool sync) {
  if ((m.columns != 2 && m.columns != 3) || m.words.size() % m.columns != 0) return kComponentDomainError;
  if (amat::kData + 4 * m.words.size() > kRecordBytes) return kComponentDomainError;
  const std::uint32_t owner = get_be32(dir, rdir::kOwner);
  if (u != owner && !has(access, kBitSetMatrixAny)) return kUnauthorizedFileAccess;
  if (changes_blocked(dir, u)) return kFileOrComponentHeld;
  std::uint32_t owner_word = 0, everyone = 0;
  bool need_record = m.columns == 3, seen_owner = false, seen_all = false;
  if (m.columns == 2) {
    for (std::size_t i = 0; i < m.rows(); ++i) {
      const std::uint32_t ru = std::uint32_t(m.words[2 * i]), code = std::uint32_t(m.words[2 * i + 1]);
      if (ru == owner) {
        if (seen_owner) need_record = true;
        seen_owner = true;
        owner_word |= code;
      } else if (ru == 0) {
        if (seen_all) need_record = true;
        seen_all = true;
        everyone |= code;
      } else {
        need_record = true;
      }
    }
  }
  try {
    const std::vector<std::uint8_t> image = need_record ? matrix_image(m) : std::vector<std::uint8_t>{};
    if (int e = cf.set_access_matrix(image)) return e;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  Record d{};
  if (int e = io.read(dir_first, d)) return e;
  put_be32(d, rdir::kOwnerAccess, owner_word);
  put_be32(d, rdir::kEveryoneAccess, everyone);
  if (int e = io.write(dir_first, d)) return e;
  return io.sync(sync);
}

// Keeps the host text of a FILE I/O ERROR for ⎕FERROR.
int note(ComponentSession& session, int code, int error) {
  if (code == kFileIoError && session.ties && error != 0) {
    session.ties->own_message = false;
    session.ties->last_errno = error;
  }
  return code;
}

void prepare(ComponentSession& session, ComponentFile& cf) {
  ComponentStoreSettings s = session.store_settings;
  s.lock_retries = -1;
  // The operation's raw writes go around it: its kept records are checked.
  s.lock_held_for_life = false;
  cf.set_settings(s);
  cf.set_session_user(session.user);
  if (session.validator) cf.set_image_validator(session.validator);
}

// Whether every component of the host file open on `fd` fits `room`
// bytes because the file itself is no larger: one fstat, where the size
// check reads the component's header and first record.
bool file_within(int fd, std::uint64_t room) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && std::uint64_t(st.st_size) <= room;
}

// Reads component k (0: the last) of the store open on `fd` into `image`
// when its data records fit `room` bytes (else WS FULL, reported after the
// holds that refuse the read); the image is only then read into memory.
// The size is not asked for when the whole file fits the room.
int read_component(ComponentFile& cf, int fd, const Record& dir, std::uint32_t u, std::uint32_t k,
                   std::uint64_t room, std::vector<std::uint8_t>& image, ImageOrder* order) {
  if (room != kUnlimitedRoom && !file_within(fd, room)) {
    std::uint32_t array_bytes = 0, record_bytes = 0;
    if (cf.component_size(k, array_bytes, record_bytes) == kComponentOk && record_bytes > room) {
      if (held_by_other(dir, u) && get_be32(dir, rdir::kHoldState) != 1) return kFileOrComponentHeld;
      std::array<std::uint32_t, 9> w{};
      if (get_be32(dir, rdir::kHeldCount) != 0 && cf.component_info(k, w) == kComponentOk && w[8] != 0 &&
          w[7] != 0 && w[7] != u && w[8] != 1)
        return kFileOrComponentHeld;
      return kComponentWsFull;
    }
  }
  try {
    std::vector<std::uint8_t> got;
    ImageOrder o;
    if (int e = cf.read(k, got, &o)) return e;
    image = std::move(got);
    if (order) *order = o;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  return kComponentOk;
}

// ---- the ⎕F route's frame ----

// The same file (device and inode) as the tie's cache, for every other tie
// of the table that keeps one.
void forget_other_ties(ComponentTieTable& table, int slot) {
  const ComponentTieCache* mine = table.slots[slot].cache.get();
  if (!mine) return;
  for (int j = 0; j < kComponentTieSlots; ++j) {
    ComponentTieCache* other = table.slots[j].cache.get();
    if (j == slot || !other || other->device != mine->device || other->inode != mine->inode) continue;
    other->cf.forget_records();
    other->access_known = false;
  }
}

// Every tie of the table that keeps records of the file open on `fd`
// forgets them: the library route changed it (one task's locks do not keep
// its own descriptors of a file apart).
void forget_ties_of(ComponentTieTable& table, int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  for (ComponentTie& t : table.slots) {
    ComponentTieCache* c = t.cache.get();
    if (!c || c->device != st.st_dev || c->inode != st.st_ino) continue;
    c->cf.forget_records();
    c->access_known = false;
  }
}

// One operation on a tie: the per-operation lock (nothing for an exclusive
// or held tie), the tie's kept ComponentFile (attached to the tie's
// descriptor at its first operation; for an exclusive tie with
// lock_held_for_life, since the tie holds the lock for its life), file 1's
// directory head and the caller's access (derived again whenever the kept
// records were read afresh or the directory's access words moved). The
// destructor lets the tie's kept records go after a failure or a write
// that went around the ComponentFile, and those of the task's other ties
// of the same file after a change (the lock does not keep one task's ties
// apart, and an exclusive tie's ComponentFile never checks the file), then
// unlocks.
class TieOperation {
 public:
  // `changes`: the operation may change the file.
  TieOperation(ComponentSession& session, std::int32_t tie, std::int32_t passnumber, bool changes = true)
      : session_(session), tie_(tie), passnumber_(passnumber), changes_(changes) {}
  ~TieOperation() {
    if (cache_ && slot_ >= 0 && session_.ties->slots[slot_].cache.get() == cache_) {
      if (failed_ || raw_written_) {
        cache_->cf.forget_records();
        cache_->access_known = false;
      }
      if (changes_) forget_other_ties(*session_.ties, slot_);
    }
    if (locked_) comp_unlock(*session_.ties, tie_);
  }
  TieOperation(const TieOperation&) = delete;
  TieOperation& operator=(const TieOperation&) = delete;

  int begin() {
    if (!session_.ties) return kFileIoError;
    const int r = comp_lock(*session_.ties, tie_, passnumber_);
    if (r != 0) return component_lock_error(r);
    locked_ = true;
    const int i = find_comp_tie(*session_.ties, tie_);
    if (i < 0) return kFileNotInSystem;
    slot_ = i;
    ComponentTie& t = session_.ties->slots[i];
    io.fd = t.descriptor;
    if (int e = keep(t)) return e;
    return refresh();
  }
  // Reads file 1's directory head again and, when it may have moved,
  // recomputes the access.
  int refresh() {
    std::uint64_t generation = 0;
    if (int e = cf->directory_head(place.dir_first, place.dir, generation)) return finish(e);
    place.have_file = true;
    const std::array<std::uint32_t, 4> words = {place.dw(rdir::kOwner), place.dw(rdir::kOwnerAccess),
                                                place.dw(rdir::kEveryoneAccess), place.dw(rdir::kAccessMatrix)};
    if (cache_->access_known && cache_->generation == generation && cache_->access_words == words) {
      access = cache_->access;
      return kComponentOk;
    }
    cache_->access_known = false;
    if (int e = compute_access(io, place.dir, session_.user, passnumber_, access)) return finish(e);
    cache_->access = access;
    cache_->access_words = words;
    cache_->generation = generation;
    cache_->access_known = true;
    return kComponentOk;
  }
  int need(std::uint32_t bits) const { return has(access, bits) ? kComponentOk : kUnauthorizedFileAccess; }
  // The code of a failure, with the host text of a FILE I/O ERROR kept.
  // Any failure lets the kept records go.
  int finish(int code) {
    if (code != kComponentOk) failed_ = true;
    if (code == kFileIoError) note(session_, code, io.error ? io.error : cf ? cf->last_errno() : 0);
    return code;
  }
  // The operation wrote the file through `io`: the kept records go.
  void wrote_around() { raw_written_ = true; }
  bool sync() const { return session_.store_settings.sync_at_commit; }

  Raw io;
  Place place;
  ComponentFile* cf = nullptr;
  std::uint32_t access = 0;

 private:
  // Makes the tie's cache (once, or again when the settings it was made
  // with no longer hold) and points `cf` at its ComponentFile.
  int keep(ComponentTie& t) {
    ComponentTieCache* c = t.cache.get();
    if (c && (c->exclusive != t.exclusive || c->sync_at_commit != session_.store_settings.sync_at_commit ||
              c->user != session_.user)) {
      t.cache.reset();
      c = nullptr;
    }
    if (!c) {
      std::unique_ptr<ComponentTieCache, ComponentTieCacheDeleter> made;
      try {
        made.reset(new ComponentTieCache);
      } catch (const std::bad_alloc&) {
        return kComponentWsFull;
      }
      struct stat st {};
      if (::fstat(io.fd, &st) != 0) return finish(io.fail());
      made->device = st.st_dev;
      made->inode = st.st_ino;
      made->exclusive = t.exclusive;
      made->sync_at_commit = session_.store_settings.sync_at_commit;
      made->user = session_.user;
      ComponentStoreSettings s = session_.store_settings;
      s.lock_retries = -1;
      s.lock_held_for_life = t.exclusive;
      made->cf.set_settings(s);
      made->cf.set_session_user(session_.user);
      if (session_.validator) made->cf.set_image_validator(session_.validator);
      if (int e = made->cf.attach(io.fd, true, 1, kDefaultUser)) {
        cf = &made->cf;
        return finish(e);
      }
      t.cache = std::move(made);
      c = t.cache.get();
    }
    cache_ = c;
    cf = &c->cf;
    return kComponentOk;
  }

  ComponentSession& session_;
  std::int32_t tie_;
  std::int32_t passnumber_;
  bool changes_;
  bool locked_ = false;
  bool failed_ = false;
  bool raw_written_ = false;
  int slot_ = -1;
  ComponentTieCache* cache_ = nullptr;
};

// The internal number of a nominal one, or COMPONENT NOT IN FILE.
int internal_number(std::int64_t nominal, std::uint32_t drop, std::uint32_t& k) {
  const auto n = internal_component_number(nominal, drop);
  if (!n || *n < 0 || *n >= kRecordLimit) return kComponentNotInFile;
  k = std::uint32_t(*n);
  return kComponentOk;
}

// ---- the library route's frame ----

class LibraryOperation {
 public:
  LibraryOperation(ComponentSession& session, const LibraryRequest& request)
      : session_(session), request_(request), user(request.user != 0 ? request.user : session.user) {}
  ~LibraryOperation() {
    cf.close();
    if (opened_ && write_) forget_ties_of(*session_.ties, io.fd);
    if (opened_) close_afl(*session_.ties);
  }
  LibraryOperation(const LibraryOperation&) = delete;
  LibraryOperation& operator=(const LibraryOperation&) = delete;

  // Opens the unit's store (made when `create` allows it and it is
  // missing), locates the request's file (made when `create` allows it),
  // computes the access and checks the lock. With `need_file` false only
  // the user's table is located.
  int begin(bool write, bool create, bool need_file = true) {
    if (!session_.ties) return kFileIoError;
    write_ = write;
    if (request_.unit == kComponentFileUnit) return kLogicalUnitNotFound;
    std::string path;
    try {
      path = library_store_path(session_, request_.unit);
    } catch (const std::bad_alloc&) {
      return kComponentWsFull;
    }
    if (path.empty()) return kLogicalUnitNotFound;
    ComponentTieTable& t = *session_.ties;
    int r = write ? open_afl_write(t, path.c_str()) : open_afl_read(t, path.c_str());
    if (r == 1 && create && session_.user == kDefaultUser) {
      // A store that cannot be made (its folder missing, say) is a host
      // failure, whatever the host's reason: FILE I/O ERROR with its text.
      const int c = create_afl(t, path.c_str());
      if (c != 0 && c != 2) return kFileIoError;
      r = open_afl_write(t, path.c_str());
    }
    if (r != 0) return r == 1 ? kFileNotInSystem : r == 4 ? kFileOrComponentHeld : kFileIoError;
    opened_ = true;
    io.fd = t.afl_descriptor;
    if (write) {
      // A store made empty (here or by another process that has not yet
      // written it) receives the template under the exclusive lock.
      struct stat st {};
      if (::fstat(io.fd, &st) != 0) return finish(io.fail());
      if (st.st_size == 0) {
        if (!create) return kDataDamaged;
        const auto records = new_store_records();
        for (std::uint32_t i = 0; i < records.size(); ++i)
          if (int e = io.put(i, 1, records[i].data())) return finish(e);
        if (int e = io.sync(sync())) return finish(e);
      }
    }
    if (int e = locate(io, user, std::uint32_t(request_.file), place)) return finish(e);
    if (!need_file) return kComponentOk;
    if (!place.have_file) {
      if (!create) return kFileNotInSystem;
      if (user != session_.user) return kUnauthorizedFileAccess;
      if (int e = raw_create_file(io, sync(), user, std::uint32_t(request_.file), session_.user,
                                  request_.passnumber))
        return finish(e);
      if (int e = locate(io, user, std::uint32_t(request_.file), place)) return finish(e);
      if (!place.have_file) return kDataDamaged;
    }
    if (int e = compute_access(io, place.dir, session_.user, request_.passnumber, access)) return finish(e);
    if (std::int32_t(place.dw(rdir::kLock)) != request_.passnumber) return kFileLocked;
    prepare(session_, cf);
    if (int e = cf.attach(io.fd, write, std::uint32_t(request_.file), user)) return finish(e);
    return kComponentOk;
  }
  int need(std::uint32_t bits) const { return has(access, bits) ? kComponentOk : kUnauthorizedFileAccess; }
  int finish(int code) {
    if (code == kFileIoError) note(session_, code, io.error ? io.error : cf.last_errno());
    return code;
  }
  bool sync() const { return session_.store_settings.sync_at_commit; }

  Raw io;
  Place place;
  ComponentFile cf;
  std::uint32_t access = 0;

 private:
  ComponentSession& session_;
  const LibraryRequest& request_;

 public:
  const std::uint32_t user;   // the file table's user

 private:
  bool opened_ = false;
  bool write_ = false;
};

// The file numbers of the library route are positive 32-bit numbers.
bool valid_file(std::int32_t file) { return file > 0; }

// Erases file `file` of the table the operation located (fdelf): `done`
// false when it is held by another user or has held components.
int erase_located(LibraryOperation& op, std::uint32_t session_user, std::uint32_t file, bool& done) {
  done = false;
  if (changes_blocked(op.place.dir, session_user)) return kComponentOk;
  if (int e = op.cf.erase_file(file)) return op.finish(e);
  done = true;
  return kComponentOk;
}

// Renames the located file of row `row` (first directory record
// `dir_first`) to `new_file` with lock `new_lock`: the directory first,
// then the file row.
int rename_row(Raw& io, bool sync, std::uint32_t ftab_first, std::uint32_t row, std::uint32_t dir_first,
               std::uint32_t new_file, std::int32_t new_lock) {
  Record d{};
  if (int e = io.read(dir_first, d)) return e;
  put_be32(d, rdir::kFileNumber, new_file);
  put_be32(d, rdir::kLock, std::uint32_t(new_lock));
  if (int e = io.write(dir_first, d)) return e;
  const std::size_t offset = ftab::row_offset(row);
  const std::uint32_t rec = std::uint32_t(offset / kRecordBytes);
  Record t{};
  if (int e = io.read(ftab_first + rec, t)) return e;
  put_be32(t, offset % kRecordBytes, new_file);
  if (int e = io.write(ftab_first + rec, t)) return e;
  return io.sync(sync);
}

int rename_file(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_user,
                std::int32_t new_file, std::int32_t new_lock, bool replace, bool& done) {
  done = false;
  if (!valid_file(request.file) || !valid_file(new_file)) return kComponentDomainError;
  const std::uint32_t user = request.user != 0 ? request.user : session.user;
  if ((new_user != 0 ? new_user : session.user) != user) return kUnauthorizedFileAccess;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, false)) return e;
  if (int e = op.need(kBitRename)) return e;
  if (changes_blocked(op.place.dir, session.user)) return kComponentOk;
  if (new_file != request.file) {
    Place other;
    if (int e = locate(op.io, op.user, std::uint32_t(new_file), other)) return op.finish(e);
    if (other.have_file) {
      if (!replace) return kFileInExistence;
      // The file in the way is checked as an erase would be, and only
      // after the file to rename passed its own checks: a refused rename
      // never costs the other file.
      if (std::int32_t(other.dw(rdir::kLock)) != request.passnumber) return kFileLocked;
      std::uint32_t other_access = 0;
      if (int e = compute_access(op.io, other.dir, session.user, request.passnumber, other_access))
        return op.finish(e);
      if (!has(other_access, kBitErase)) return kUnauthorizedFileAccess;
      bool erased = false;
      op.place = other;
      if (int e = erase_located(op, session.user, std::uint32_t(new_file), erased)) return e;
      if (!erased) return kComponentOk;
      // The erase moved the table's last row into the erased one's place.
      if (int e = locate(op.io, op.user, std::uint32_t(request.file), op.place)) return op.finish(e);
      if (!op.place.have_file) return kDataDamaged;
    }
  }
  if (int e = rename_row(op.io, op.sync(), op.place.ftab_first, op.place.file_row, op.place.dir_first,
                         std::uint32_t(new_file), new_lock))
    return op.finish(e);
  done = true;
  return kComponentOk;
}

// ---- ⎕FDUP's copy ----

// Copies `count` records from `from` of `src` to `to` of `dst`.
int copy_records(Raw& src, Raw& dst, std::uint32_t from, std::uint32_t to, std::uint32_t count,
                 std::vector<std::uint8_t>& buffer) {
  const std::uint32_t chunk = std::uint32_t(buffer.size() / kRecordBytes);
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(chunk, count - done);
    if (int e = src.read(from + done, n, buffer.data())) return e;
    if (int e = dst.write(to + done, n, buffer.data())) return e;
    done += n;
  }
  return kComponentOk;
}

// Fills the store on `dst` (a new store whose file 1 has its one-record
// directory at record 5 and whose free queue begins at record 6) with a
// compacted copy of the file whose directory run begins at `dir_first` of
// `src` with the record `first`. The directory passes one record at a
// time and the components through a fixed buffer, so nothing held in
// memory grows with the file; the new directory's first record, which
// holds the count and the used bytes, is written last.
int copy_file(Raw& src, Raw& dst, std::uint32_t dir_first, const Record& first, bool sync) {
  try {
    Place p;
    if (int e = locate(dst, kDefaultUser, 1, p)) return e;
    if (!p.have_file || p.files() != 1) return kDataDamaged;
    FreeQueue q;
    if (int e = dst.read_queue(q)) return e;
    const std::uint32_t slots = get_be32(first, rdir::kSlots);
    const std::uint32_t length = directory_records(slots);
    // The directory run right after the one-record directory the store
    // was made with, so that it begins at record 5.
    if (length > 1) {
      const auto more = q.allocate(length - 1);
      if (!more || *more != p.dir_first + 1) return kDataDamaged;
    }
    Record head = first;
    put_be32(head, rdir::kRunLength, length);
    put_be32(head, rdir::kFileNumber, 1);
    put_be32(head, rdir::kHeldCount, 0);
    put_be32(head, rdir::kHoldUser, 0);
    put_be32(head, rdir::kHoldState, 0);
    put_be32(head, rdir::kLock, 0);
    put_be32(head, rdir::kAccessMatrix, 0);
    std::vector<std::uint8_t> buffer(kCopyChunk);
    const std::uint32_t matrix = get_be32(first, rdir::kAccessMatrix);
    if (matrix != 0) {
      if (!store_run_in_range(matrix, 1)) return kDataDamaged;
      const auto at = q.allocate(1);
      if (!at) return kDiskFull;
      if (int e = copy_records(src, dst, matrix, *at, 1, buffer)) return e;
      put_be32(head, rdir::kAccessMatrix, *at);
    }
    std::uint64_t used = 0;
    Record rec_bytes{};
    std::uint32_t k = 1;
    for (std::uint32_t rec = 0; rec < length; ++rec) {
      Record& out = rec == 0 ? head : rec_bytes;
      if (rec > 0)
        if (int e = src.read(dir_first + rec, rec_bytes)) return e;
      for (; k <= slots && rdir::entry_offset(k) / kRecordBytes == rec; ++k) {
        const std::size_t at_entry = rdir::entry_offset(k) % kRecordBytes;
        const std::uint32_t run = get_be32(out, at_entry);
        const std::uint32_t flags = get_be32(out, at_entry + 4);
        Record h{};
        if (!store_run_in_range(run, 2)) return kDataDamaged;
        if (int e = src.read(run, h)) return e;
        const std::uint32_t r = get_be32(h, comp::kRecords);
        if (r < 2 || !store_run_in_range(run, r) || get_be32(h, comp::kBytes) != r * kRecordBytes) return kDataDamaged;
        const auto at = q.allocate(r);
        if (!at) return kDiskFull;
        if (int e = copy_records(src, dst, run, *at, r, buffer)) return e;
        // Holds stay with the source.
        put_be32(h, comp::kHoldUser, 0);
        put_be32(h, comp::kHoldState, 0);
        if (int e = dst.write(*at, h)) return e;
        put_be32(out, at_entry, *at);
        // A half-done insertion's mark stays: the copy is no sounder than its source.
        put_be32(out, at_entry + 4, flags & kComponentDamaged);
        used += std::uint64_t(r) * kRecordBytes;
      }
      if (rec > 0)
        if (int e = dst.write(p.dir_first + rec, rec_bytes)) return e;
    }
    if (used > 0xFFFFFFFFu) return kFileAllocationExceeded;
    put_be32(head, rdir::kUsed, std::uint32_t(used));
    if (int e = dst.write(p.dir_first, head)) return e;
    if (int e = dst.write_queue(q)) return e;
    p.set_ft(ftab::kUsed, std::uint32_t(used));
    if (int e = dst.write(p.ftab_first, 1, p.ftab.data())) return e;
    return dst.sync(sync);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

}  // namespace

std::string library_store_path(const ComponentSession& session, std::int32_t unit) {
  if (session.store_path) return session.store_path(unit);
  if (unit == kComponentFileUnit) return {};
  if (unit == kHelpFileUnit) return session.help_file;
  std::array<std::uint8_t, kMountRowSize> blank{};
  blank.fill(0x20);
  const std::uint8_t* row =
      session.mount && std::size_t(unit) < kMountRows ? session.mount + std::size_t(unit) * kMountRowSize : blank.data();
  char directory[kLibraryBufferSize];
  library_to_path(std::uint32_t(unit), row, directory);
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + session.apl_file;
}

// ======================= ⎕F route =======================

int sup_fcreate(ComponentSession& session, std::string_view name, std::int32_t tie) {
  if (!session.ties) return kFileIoError;
  return comp_create(*session.ties, name, tie, session.user, session.mount);
}

int sup_ftie(ComponentSession& session, std::string_view name, std::int32_t tie, std::int32_t passnumber,
             bool shared) {
  if (!session.ties) return kFileIoError;
  const int e = comp_tie(*session.ties, name, tie, shared, passnumber, session.user, session.mount);
  if (e != kComponentOk || shared) return e;
  // An exclusive tie gives back the space that kills or a full free queue
  // lost to the file (best effort: the tie stands whatever this answers).
  TieOperation op(session, tie, passnumber);
  if (op.begin() == kComponentOk) op.finish(op.cf->reclaim_lost_records());
  return kComponentOk;
}

int sup_fread(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::vector<std::uint8_t>& image, ImageOrder* order, std::uint64_t room) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitRead)) return e;
  std::uint32_t k = 0;
  if (int e = internal_number(component, op.place.dw(rdir::kDropOffset), k)) return e;
  const int slot = find_comp_tie(*session.ties, tie);
  const int fd = slot < 0 ? -1 : session.ties->slots[slot].descriptor;
  return op.finish(read_component(*op.cf, fd, op.place.dir, session.user, k, room, image, order));
}

int sup_fread(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitRead)) return e;
  std::uint32_t k = 0;
  if (int e = internal_number(component, op.place.dw(rdir::kDropOffset), k)) return e;
  const int e = op.cf->read_into(k, area, size, order);
  return e == kComponentWsFull ? e : op.finish(e);
}

int sup_fwrite(ComponentSession& session, std::int32_t tie, std::int64_t component, bool insert_after,
               std::span<const std::uint8_t> image, std::int32_t passnumber, std::int64_t* written,
               bool must_exist) {
  TieOperation op(session, tie, passnumber);
  if (int e = op.begin()) return e;
  if (component < 0) return kComponentNotInFile;
  if (int e = op.need(component == 0 && !insert_after ? kBitAppend : kBitReplace)) return e;
  const std::uint32_t drop = op.place.dw(rdir::kDropOffset);
  const std::uint32_t count = op.place.dw(rdir::kSlots);
  std::uint32_t k = 0;
  int e = kComponentOk;
  if (insert_after) {
    // After nominal c: before nominal c + 1.
    if ((e = internal_number(component + 1, drop, k))) return e;
    if ((e = insert_allowed(op.place.dir, session.user, op.need(kBitInsert), k, count, op.need(kBitAppend))))
      return e;
    e = op.cf->insert(k, image);
  } else if (component == 0) {
    e = op.cf->append(image, &k);
  } else {
    if ((e = internal_number(component, drop, k))) return e;
    if (must_exist && k > count) return kComponentNotInFile;
    if (k > count) {
      if ((e = append_allowed(op.place.dir, session.user, op.need(kBitAppend), k, count))) return e;
      e = op.cf->append(image, &k);
    } else {
      e = op.cf->replace(k, image);
    }
  }
  if (e) return op.finish(e);
  if (written) *written = std::int64_t(k) + drop;
  return kComponentOk;
}

int sup_frdci(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
              std::array<std::uint32_t, 9>& words, std::uint64_t room) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitInformation)) return e;
  if (room < kRecordBytes) return kComponentWsFull;
  std::uint32_t k = 0;
  if (int e = internal_number(component, op.place.dw(rdir::kDropOffset), k)) return e;
  std::array<std::uint32_t, 9> got{};
  if (int e = op.cf->component_info(k, got)) return op.finish(e);
  words = got;
  return kComponentOk;
}

int sup_fcsize(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber,
               std::array<std::uint32_t, 2>& sizes, std::uint64_t room) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitInformation)) return e;
  if (room < kRecordBytes) return kComponentWsFull;
  std::uint32_t k = 0;
  if (int e = internal_number(component, op.place.dw(rdir::kDropOffset), k)) return e;
  std::uint32_t a = 0, r = 0;
  if (int e = op.cf->component_size(k, a, r)) return op.finish(e);
  sizes = {a, r};
  return kComponentOk;
}

int sup_fdelete(ComponentSession& session, std::int32_t tie, std::int64_t component, std::int32_t passnumber) {
  TieOperation op(session, tie, passnumber);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitDelete)) return e;
  std::uint32_t k = 0;
  if (int e = internal_number(component, op.place.dw(rdir::kDropOffset), k)) return e;
  if (changes_blocked(op.place.dir, session.user)) return kFileOrComponentHeld;
  return op.finish(op.cf->remove(k, false));
}

int sup_fdrop(ComponentSession& session, std::int32_t tie, std::int64_t count, std::int32_t passnumber) {
  if (count == 0) return kComponentOk;
  TieOperation op(session, tie, passnumber);
  if (int e = op.begin()) return e;
  const bool front = count > 0;
  for (std::uint64_t left = front ? std::uint64_t(count) : std::uint64_t(-(count + 1)) + 1; left > 0; --left) {
    if (int e = op.refresh()) return e;
    if (int e = op.need(kBitDelete)) return e;
    if (changes_blocked(op.place.dir, session.user)) return kFileOrComponentHeld;
    if (left > op.place.dw(rdir::kSlots)) return kComponentNotInFile;
    if (int e = op.cf->remove(front ? 1 : 0, front)) return op.finish(e);
  }
  return kComponentOk;
}

int sup_frdfi(ComponentSession& session, std::int32_t tie, std::int32_t passnumber,
              std::array<std::uint32_t, 16>& words, std::uint64_t room) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (room < 500) return kComponentWsFull;
  const Place& p = op.place;
  struct stat st {};
  if (::fstat(op.io.fd, &st) != 0) return op.finish(op.io.fail());
  const std::uint64_t used = std::uint64_t(p.dw(rdir::kUsed)) + std::uint64_t(p.dw(rdir::kRunLength)) * kRecordBytes;
  words = {p.dw(rdir::kFileNumber), p.dw(rdir::kSizeLimit), std::uint32_t(std::min<std::uint64_t>(used, 0xFFFFFFFFu)),
           p.dw(rdir::kSlots), p.dw(rdir::kCreateDate), p.dw(rdir::kCreateTime), p.dw(rdir::kUpdateDate),
           p.dw(rdir::kUpdateTime), p.dw(rdir::kFixed56), p.dw(rdir::kHeldCount), p.dw(rdir::kHoldUser),
           p.dw(rdir::kHoldState), p.dw(rdir::kDropOffset),
           std::uint32_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), 0xFFFFFFFFu)), p.dw(rdir::kOwner),
           p.dw(rdir::kLastWriter)};
  return kComponentOk;
}

int sup_fresize(ComponentSession& session, std::int32_t tie, std::uint32_t limit, std::int32_t passnumber) {
  TieOperation op(session, tie, passnumber);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitRename)) return e;
  if (changes_blocked(op.place.dir, session.user)) return kFileOrComponentHeld;
  return op.finish(op.cf->set_size_limit(limit == 0 ? kNoLimit : limit));
}

int sup_frdac(ComponentSession& session, std::int32_t tie, std::int32_t passnumber, AccessMatrix& matrix,
              std::uint64_t room) {
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitHoldComponent)) return e;
  AccessMatrix m;
  if (int e = read_access_matrix(op.io, op.place.dir, session.user, op.access, m, room)) return op.finish(e);
  matrix = std::move(m);
  return kComponentOk;
}

int sup_fstac(ComponentSession& session, std::int32_t tie, std::int32_t passnumber, const AccessMatrix& matrix) {
  TieOperation op(session, tie, passnumber);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitSetMatrix)) return e;
  op.wrote_around();
  return op.finish(write_access_matrix(op.io, *op.cf, op.place.dir_first, op.place.dir, session.user, op.access,
                                       matrix, op.sync()));
}

int sup_fdup(ComponentSession& session, std::int32_t tie, std::string_view new_name, std::int32_t passnumber) {
  if (new_name.empty() || new_name.size() > kDupNameLimit) return kComponentDomainError;
  if (!session.ties) return kFileIoError;
  ComponentTieTable& table = *session.ties;
  TieOperation op(session, tie, passnumber, false);
  if (int e = op.begin()) return e;
  if (int e = op.need(kBitDuplicate)) return e;
  {
    const std::uint32_t length = op.place.dw(rdir::kRunLength);
    if (!store_run_in_range(op.place.dir_first, length) || length < directory_records(op.place.dw(rdir::kSlots)))
      return kDataDamaged;
    // The run in the file, as the copy will read it record by record.
    struct stat st {};
    if (::fstat(op.io.fd, &st) != 0) return op.finish(op.io.fail());
    if ((std::uint64_t(op.place.dir_first) + length) * kRecordBytes > std::uint64_t(st.st_size)) return kDataDamaged;
  }
  // An existing target is refused before any work; the final rename
  // refuses one that appears meanwhile.
  const std::string target_path = get_pathname_compfile(new_name, session.mount);
  if (target_path.empty()) return kComponentDomainError;
  if (::access(target_path.c_str(), F_OK) == 0) return kFileInExistence;
  const std::int32_t target = comp_get_next_tie(table);
  if (int e = comp_create_beside(table, new_name, target, session.user, session.mount)) return e;
  const int slot = find_comp_tie(table, target);
  if (slot < 0) return kFileIoError;
  const std::string temporary = table.slots[slot].name;
  Raw out;
  out.fd = table.slots[slot].descriptor;
  int e = copy_file(op.io, out, op.place.dir_first, op.place.dir, op.sync());
  if (e == kFileIoError) note(session, e, op.io.error ? op.io.error : out.error);
  if (e == kComponentOk) e = comp_rename(table, temporary, new_name, target, session.mount);
  if (e != kComponentOk) {
    const int saved_errno = table.last_errno;
    const bool saved_own = table.own_message;
    const std::string saved_message = table.message;
    comp_erase(table, temporary, target, session.mount);
    table.last_errno = saved_errno;
    table.own_message = saved_own;
    table.message = saved_message;
    return e;
  }
  return comp_untie(table, target);
}

int sup_flib(ComponentSession& session, std::int32_t library, std::string_view directory,
             std::vector<std::string>& names) {
  if (!session.ties) return kFileIoError;
  std::string path;
  try {
    if (library < 0) {
      if (directory.empty()) {
        path = "./";
      } else {
        if (directory.size() > kFlibNameLimit) return kComponentLengthError;
        path = internal_to_utf8(directory);
        if (path.back() != '/') path += '/';
      }
    } else {
      std::array<std::uint8_t, kMountRowSize> blank{};
      blank.fill(0x20);
      const std::uint8_t* row = session.mount && std::size_t(library) < kMountRows
                                    ? session.mount + std::size_t(library) * kMountRowSize
                                    : blank.data();
      char buffer[kLibraryBufferSize];
      library_to_path(std::uint32_t(library), row, buffer);
      path = buffer;
    }
    std::vector<std::string> got;
    if (int e = comp_lib(*session.ties, path, got)) return e;
    names = std::move(got);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  return kComponentOk;
}

// ======================= library route =======================

int sup_fread_prim(ComponentSession& session, const LibraryRequest& request, std::vector<std::uint8_t>& image,
                   ImageOrder* order) {
  if (!valid_file(request.file) || request.component < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false)) return e;
  if (int e = op.need(kBitRead)) return e;
  if (request.component >= kRecordLimit) return kComponentNotInFile;
  const std::uint32_t k = std::uint32_t(request.component);
  return op.finish(
      read_component(op.cf, session.ties->afl_descriptor, op.place.dir, session.user, k, request.room, image, order));
}

int sup_fread_prim(ComponentSession& session, const LibraryRequest& request, std::span<std::uint8_t> area,
                   std::size_t& size, ImageOrder* order) {
  if (!valid_file(request.file) || request.component < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false)) return e;
  if (int e = op.need(kBitRead)) return e;
  if (request.component >= kRecordLimit) return kComponentNotInFile;
  const int e = op.cf.read_into(std::uint32_t(request.component), area, size, order);
  return e == kComponentWsFull ? e : op.finish(e);
}

int sup_fwrite_prim(ComponentSession& session, const LibraryRequest& request, std::span<const std::uint8_t> image,
                    bool insert_after) {
  if (!valid_file(request.file)) return kComponentDomainError;
  if (insert_after && request.component < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, true)) return e;
  const std::uint32_t count = op.place.dw(rdir::kSlots);
  int e = kComponentOk;
  if (insert_after || request.component < 0) {
    const std::int64_t k = insert_after ? request.component + 1 : -request.component;
    if ((e = insert_allowed(op.place.dir, session.user, op.need(kBitInsert), k, count, op.need(kBitAppend))))
      return e;
    e = op.cf.insert(std::uint32_t(k), image);
  } else if (request.component == 0 || request.component > std::int64_t(count)) {
    const std::int64_t k = request.component == 0 ? std::int64_t(count) + 1 : request.component;
    if ((e = append_allowed(op.place.dir, session.user, op.need(kBitAppend), k, count))) return e;
    e = op.cf.append(image);
  } else {
    if ((e = op.need(kBitReplace))) return e;
    e = op.cf.replace(std::uint32_t(request.component), image);
  }
  return op.finish(e);
}

int sup_fcdel(ComponentSession& session, const LibraryRequest& request, bool& done) {
  done = false;
  if (!valid_file(request.file) || request.component < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, false)) return e;
  if (int e = op.need(kBitDropComponent)) return e;
  if (changes_blocked(op.place.dir, session.user)) return kComponentOk;
  if (request.component > std::int64_t(op.place.dw(rdir::kSlots))) return kComponentNotInFile;
  if (int e = op.cf.remove(std::uint32_t(request.component), false)) return op.finish(e);
  done = true;
  return kComponentOk;
}

int sup_frci(ComponentSession& session, const LibraryRequest& request, std::uint32_t mask, bool honour_holds,
             std::array<std::uint32_t, 9>& words) {
  if (!valid_file(request.file) || request.component < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false)) return e;
  if (int e = op.need(mask)) return e;
  if (honour_holds && held_by_other(op.place.dir, session.user) && op.place.dw(rdir::kHoldState) != 1)
    return kFileOrComponentHeld;
  if (request.room < kRecordBytes) return kComponentWsFull;
  if (request.component >= kRecordLimit) return kComponentNotInFile;
  std::array<std::uint32_t, 9> got{};
  if (int e = op.cf.component_info(std::uint32_t(request.component), got)) return op.finish(e);
  if (honour_holds && op.place.dw(rdir::kHeldCount) != 0 && got[8] != 0 && got[7] != 0 && got[7] != session.user &&
      got[8] != 1)
    return kFileOrComponentHeld;
  words = got;
  return kComponentOk;
}

int sup_ffdel(ComponentSession& session, const LibraryRequest& request, bool& done) {
  done = false;
  if (!valid_file(request.file)) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, false)) return e;
  if (int e = op.need(kBitErase)) return e;
  return erase_located(op, session.user, std::uint32_t(request.file), done);
}

int sup_fren(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_user,
             std::int32_t new_file, std::int32_t new_lock, bool& done) {
  return rename_file(session, request, new_user, new_file, new_lock, false, done);
}

int sup_frep(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_user,
             std::int32_t new_file, std::int32_t new_lock, bool& done) {
  return rename_file(session, request, new_user, new_file, new_lock, true, done);
}

int sup_fsqta(ComponentSession& session, const LibraryRequest& request, std::uint32_t new_limit,
              std::uint32_t& old_limit) {
  if (request.file < 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (request.file == 0) {
    if (int e = op.begin(true, true, false)) return e;
    Place& p = op.place;
    const std::uint32_t old = p.ft(ftab::kNewFileLimit);
    p.set_ft(ftab::kNewFileLimit, new_limit);
    if (int e = op.io.write(p.ftab_first, 1, p.ftab.data())) return op.finish(e);
    if (int e = op.io.sync(op.sync())) return op.finish(e);
    old_limit = old;
    return kComponentOk;
  }
  if (int e = op.begin(true, true)) return e;
  if (int e = op.need(kBitInformation)) return e;
  if (changes_blocked(op.place.dir, session.user)) return kFileOrComponentHeld;
  const std::uint32_t old = op.place.dw(rdir::kSizeLimit);
  if (int e = op.cf.set_size_limit(new_limit)) return op.finish(e);
  old_limit = old;
  return kComponentOk;
}

int sup_frfi(ComponentSession& session, const LibraryRequest& request, std::uint32_t mask, bool honour_holds,
             std::array<std::uint32_t, 12>& words) {
  if (!valid_file(request.file)) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false)) return e;
  if (int e = op.need(mask)) return e;
  const Place& p = op.place;
  if (honour_holds && held_by_other(p.dir, session.user) && p.dw(rdir::kHoldState) != 1)
    return kFileOrComponentHeld;
  if (request.room < 500) return kComponentWsFull;
  words = {p.dw(rdir::kFileNumber), p.dw(rdir::kSizeLimit), p.dw(rdir::kUsed),       p.dw(rdir::kSlots),
           p.dw(rdir::kCreateDate), p.dw(rdir::kCreateTime), p.dw(rdir::kUpdateDate), p.dw(rdir::kUpdateTime),
           p.dw(rdir::kFixed56),    p.dw(rdir::kHeldCount),  p.dw(rdir::kHoldUser),   p.dw(rdir::kHoldState)};
  return kComponentOk;
}

int sup_frui(ComponentSession& session, const LibraryRequest& request, std::array<std::uint32_t, 8>& words) {
  if (request.room < kRecordBytes) return kComponentWsFull;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false, false)) return e;
  FreeQueue q;
  if (int e = op.io.read_queue(q)) return op.finish(e);
  const Place& p = op.place;
  const std::uint64_t free_bytes = q.free_records() * kRecordBytes;
  const std::uint64_t longest = std::uint64_t(q.longest()) * kRecordBytes;
  words = {p.ft(ftab::kOwner),     p.ft(ftab::kAllocation),   p.ft(ftab::kUsed),
           p.ft(ftab::kFileLimit), p.ft(ftab::kFileCount),    p.ft(ftab::kNewFileLimit),
           std::uint32_t(std::min<std::uint64_t>(free_bytes, 0xFFFFFFFFu)),
           std::uint32_t(std::min<std::uint64_t>(longest, 0xFFFFFFFFu))};
  return kComponentOk;
}

int sup_flist(ComponentSession& session, const LibraryRequest& request, std::vector<std::uint32_t>& files) {
  if (request.user != 0 && request.user != session.user) return kUnauthorizedFileAccess;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false, false)) return e;
  const std::uint32_t n = op.place.files();
  if (request.room < std::uint64_t(n) * 4) return kComponentWsFull;
  try {
    std::vector<std::uint32_t> got(n);
    for (std::uint32_t i = 0; i < n; ++i) got[i] = op.place.ft(ftab::row_offset(i));
    files = std::move(got);
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
  return kComponentOk;
}

int sup_frdac_prim(ComponentSession& session, const LibraryRequest& request, AccessMatrix& matrix) {
  if (!valid_file(request.file)) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(false, false)) return e;
  AccessMatrix m;
  if (int e = read_access_matrix(op.io, op.place.dir, session.user, op.access, m, request.room))
    return op.finish(e);
  matrix = std::move(m);
  return kComponentOk;
}

int sup_fwtac(ComponentSession& session, const LibraryRequest& request, const AccessMatrix& matrix) {
  if (!valid_file(request.file)) return kComponentDomainError;
  if ((matrix.columns != 2 && matrix.columns != 3) || matrix.words.size() % matrix.columns != 0 ||
      amat::kData + 4 * matrix.words.size() > kRecordBytes)
    return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, true)) return e;
  return op.finish(write_access_matrix(op.io, op.cf, op.place.dir_first, op.place.dir, session.user, op.access,
                                       matrix, op.sync()));
}

int sup_ffhld(ComponentSession& session, const LibraryRequest& request, std::uint32_t hold_state, bool& done) {
  done = false;
  if (!valid_file(request.file)) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, false)) return e;
  if (int e = op.need(kBitHoldFile)) return e;
  bool d = false;
  if (int e = op.cf.fhf(hold_state, d)) return op.finish(e);
  done = d;
  return kComponentOk;
}

int sup_fchld(ComponentSession& session, const LibraryRequest& request, std::uint32_t hold_state, bool& done) {
  done = false;
  if (!valid_file(request.file) || request.component <= 0) return kComponentDomainError;
  LibraryOperation op(session, request);
  if (int e = op.begin(true, false)) return e;
  if (int e = op.need(kBitHoldComponent)) return e;
  if (request.component >= kRecordLimit) return kComponentNotInFile;
  bool d = false;
  if (int e = op.cf.fhc(std::uint32_t(request.component), hold_state, d)) return op.finish(e);
  done = d;
  return kComponentOk;
}

}  // namespace zema
