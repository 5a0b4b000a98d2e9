// The repair that gives a component file every lost record back: see
// repair_component_file in component_space.h.
//
// It walks every structure once (reading each directory and file table
// whole, and one header per component), under the exclusive host lock,
// and refuses a file whose runs do not hold together. When the gaps do
// not all fit the free queue it compacts the file in place, in batches of
// moves. A batch
//   1. sets the new places in the structures it keeps in memory;
//   2. writes each moving run at its new place, which nothing names and
//      the queue on disk does not offer: a component or an access matrix
//      copied record for record, a directory or a file table from memory,
//      with the new places of whatever of its own moves in the same batch;
//   3. syncs;
//   4. points at the new places the structures that stay where they are:
//      the records whose words changed (a file row, a directory entry or
//      its access-matrix word, a user row of record 3), each written
//      whole. Every such word names either copy, both whole, so a record
//      written or not, in any order, leaves every run named once;
//   5. syncs; only now may the next batch write over the old places.
// A kill or a host crash at any moment thus leaves every component whole
// and named exactly once, at its old place or its new one; the copies
// nothing names are lost records, which the next repair gives back. The
// queue is written before the first batch, offering only records past the
// staging area (so that no new place is offered while a structure comes
// to name it), and at the end from the gaps.
//
// Where the runs go: in their order, closed up from record 4 when a run
// lies there (the first file table, or since that table moved, any
// directory, access matrix or component), else from record 5, record 4
// taking a one-record file table when there is one and otherwise staying
// a free extent of one record. A run's new place never lies past its old
// one, and overlaps only old places of runs before it. A round takes the
// next runs to move in order: a run whose new place is free when the
// round begins goes there at once; any other is staged past the end of
// every run in use (at most stage_records, or the longest run, per round)
// and goes to its place in a second batch, once the first has moved every
// run that lay there. Two batches, four syncs, a round.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/component_locks.h"
#include "files/component_space.h"

namespace zema {

namespace {

constexpr std::size_t kFixedBytes = 4 * kRecordBytes;
constexpr std::size_t kQueueAt = kFreeQueueRecord * kRecordBytes;
constexpr std::size_t kUtabAt = kUserTableRecord * kRecordBytes;
constexpr std::size_t kCopyBytes = std::size_t(1) << 20;

enum class Kind : std::uint8_t { kTable, kDirectory, kMatrix, kComponent };

struct RepairRun {
  std::uint32_t pos = 0;      // first record, as the disk names it now
  std::uint32_t length = 0;
  Kind kind = Kind::kComponent;
  // The structure that names it: a table's user row; a directory's table
  // (index in tables) and file row; a matrix's or component's directory
  // (index in directories) and, for a component, its number.
  std::uint32_t parent = 0;
  std::uint32_t slot = 0;
  std::uint32_t own = 0;      // a table's or directory's index in tables / directories
  std::uint32_t target = 0;   // its place once compacted
  std::uint32_t next = 0;     // its place after the batch under way
};

// A file table or directory run, kept whole in memory.
struct Structure {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> dirty;   // per record: a word changed since it was last written
  std::uint32_t run = 0;
  bool listed = false;               // in Repair::dirty_
};

bool fits(std::uint64_t first, std::uint64_t length) {
  return first >= kFirstFileTableRecord && length >= 1 && first + length <= kRecordLimit;
}

class Repair {
 public:
  Repair(int fd, const ComponentRepairOptions& options, ComponentRepairReport& report)
      : fd_(fd), options_(options), report_(report) {}
  int run();

 private:
  // Host I/O: whole records; a short read is DATA DAMAGED.
  int read(std::uint32_t first, std::uint32_t count, std::uint8_t* into);
  int write(std::uint32_t first, std::uint32_t count, const std::uint8_t* from);
  int sync();
  int io_failure() {
    error_ = errno ? errno : EIO;
    return kFileIoError;
  }
  int walk();
  // The gaps between the runs at their `pos`, from record 4 to the limit.
  std::vector<FreeExtent> gaps() const;
  // Writes `queue` to records 1–2; the first time, record 3 too, with the
  // change stamp moved on (later, record 3's rows in memory may name
  // places not yet written: only a batch's step 4 writes them).
  int write_queue(const FreeQueue& queue);
  // Cuts the host file to the end of the last run when it is longer.
  int cut();
  int compact();
  // Sets run i's place to `at` in the structure that names it (memory).
  void name(std::uint32_t i, std::uint32_t at);
  // Notes that the record of `offset` in table or directory `index`
  // changed.
  void mark(bool directory, std::uint32_t index, std::size_t offset);
  int copy(std::uint32_t from, std::uint32_t to, std::uint64_t count);
  // Moves the runs `batch` (indices in runs_, each with its `next`).
  int move(std::vector<std::uint32_t>& batch);
  bool free_at(std::uint32_t first, std::uint32_t length) const;
  void set_used(std::uint32_t first, std::uint32_t length, bool used);

  int fd_;
  const ComponentRepairOptions& options_;
  ComponentRepairReport& report_;
  int error_ = 0;
  std::uint64_t size_ = 0;       // host file bytes
  std::array<std::uint8_t, kFixedBytes> fixed_{};
  bool stamped_ = false;
  bool utab_dirty_ = false;
  FreeQueue queue_;
  std::vector<RepairRun> runs_;
  std::vector<std::uint32_t> order_;     // runs_ by pos
  std::vector<Structure> tables_, directories_;
  std::vector<std::uint32_t> dirty_;     // structures with dirty records: tables i, directories 0x80000000 | i
  std::vector<bool> used_;               // records below end_ that runs use now
  std::uint32_t end_ = 0;                // past every run in use when the compaction began
  bool naming_ = false;                  // a batch has begun writing names: the queue on disk must stay
  std::vector<std::uint8_t> buffer_;
};

int Repair::read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
  const std::size_t want = std::size_t(count) * kRecordBytes;
  if ((std::uint64_t(first) + count) * kRecordBytes > size_) return kDataDamaged;
  for (std::size_t done = 0; done < want;) {
    const ssize_t n = ::pread(fd_, into + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_failure();
    if (n == 0) return kDataDamaged;
    done += std::size_t(n);
  }
  return kComponentOk;
}

int Repair::write(std::uint32_t first, std::uint32_t count, const std::uint8_t* from) {
  const std::size_t want = std::size_t(count) * kRecordBytes;
  for (std::size_t done = 0; done < want;) {
    const ssize_t n = ::pwrite(fd_, from + done, want - done, off_t(std::uint64_t(first) * kRecordBytes + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_failure();
    if (n == 0) {
      errno = ENOSPC;
      return io_failure();
    }
    done += std::size_t(n);
  }
  size_ = std::max(size_, (std::uint64_t(first) + count) * kRecordBytes);
  if (options_.after_write) options_.after_write();
  return kComponentOk;
}

int Repair::sync() {
  if (!options_.sync) return kComponentOk;
  ++report_.syncs;
  return ::fdatasync(fd_) == 0 ? kComponentOk : io_failure();
}

int Repair::walk() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return io_failure();
  size_ = std::uint64_t(st.st_size);
  report_.bytes_before = report_.bytes_after = size_;
  if (size_ < 5 * kRecordBytes) return kDataDamaged;
  if (int e = read(kMasterDirectoryRecord, 4, fixed_.data())) return e;
  const std::span<const std::uint8_t> fixed(fixed_);
  if (get_be32(fixed, mdir::kTag) != kTagMDIR || get_be32(fixed, mdir::kUserTable) != kUserTableRecord ||
      get_be32(fixed, mdir::kFreeQueue) != kFreeQueueRecord)
    return kDataDamaged;
  const auto q = decode_free_queue(fixed.subspan(kQueueAt, 2 * kRecordBytes));
  if (!q) return kDataDamaged;
  for (const FreeExtent& x : q->extents)
    if (!fits(x.first, x.length)) return kDataDamaged;
  queue_ = *q;
  const std::span<const std::uint8_t> ut = fixed.subspan(kUtabAt, kRecordBytes);
  const std::uint32_t users = get_be32(ut, utab::kCount);
  if (get_be32(ut, utab::kTag) != kTagUTAB || users > utab::kRowCapacity) return kDataDamaged;
  const std::uint64_t records_in_file = size_ / kRecordBytes;
  auto present = [&](std::uint32_t first, std::uint32_t length) {
    return fits(first, length) && std::uint64_t(first) + length <= records_in_file;
  };
  Record r{};
  for (std::uint32_t u = 0; u < users; ++u) {
    const std::uint32_t at = get_be32(ut, utab::kRows + utab::kRowBytes * u + 4);
    if (!present(at, 1)) return kDataDamaged;
    if (int e = read(at, 1, r.data())) return e;
    const std::uint32_t len = get_be32(r, ftab::kRunLength), files = get_be32(r, ftab::kFileCount);
    if (get_be32(r, ftab::kTag) != kTagFTAB || files >= kRecordLimit || len != file_table_records(files) ||
        !present(at, len))
      return kDataDamaged;
    const std::uint32_t t = std::uint32_t(tables_.size());
    tables_.push_back({});
    tables_[t].bytes.resize(std::size_t(len) * kRecordBytes);
    tables_[t].dirty.assign(len, 0);
    tables_[t].run = std::uint32_t(runs_.size());
    if (int e = read(at, len, tables_[t].bytes.data())) return e;
    runs_.push_back({.pos = at, .length = len, .kind = Kind::kTable, .parent = u, .own = t});
    for (std::uint32_t i = 0; i < files; ++i) {
      const std::uint32_t dir = get_be32(tables_[t].bytes, ftab::row_offset(i) + 4);
      if (!present(dir, 1)) return kDataDamaged;
      if (int e = read(dir, 1, r.data())) return e;
      const std::uint32_t dlen = get_be32(r, rdir::kRunLength), slots = get_be32(r, rdir::kSlots);
      if (get_be32(r, rdir::kTag) != kTagRDIR || slots >= kRecordLimit || dlen != directory_records(slots) ||
          !present(dir, dlen))
        return kDataDamaged;
      const std::uint32_t d = std::uint32_t(directories_.size());
      directories_.push_back({});
      Structure& s = directories_[d];
      s.bytes.resize(std::size_t(dlen) * kRecordBytes);
      s.dirty.assign(dlen, 0);
      s.run = std::uint32_t(runs_.size());
      if (int e = read(dir, dlen, s.bytes.data())) return e;
      runs_.push_back({.pos = dir, .length = dlen, .kind = Kind::kDirectory, .parent = t, .slot = i, .own = d});
      const std::uint32_t matrix = get_be32(s.bytes, rdir::kAccessMatrix);
      if (matrix != 0) {
        if (!present(matrix, 1)) return kDataDamaged;
        if (int e = read(matrix, 1, r.data())) return e;
        if (get_be32(r, amat::kTag) != kTagAMAT) return kDataDamaged;
        runs_.push_back({.pos = matrix, .length = 1, .kind = Kind::kMatrix, .parent = d});
      }
      for (std::uint32_t k = 1; k <= slots; ++k) {
        const std::uint32_t first = get_be32(directories_[d].bytes, rdir::entry_offset(k));
        if (!present(first, 2)) return kDataDamaged;
        if (int e = read(first, 1, r.data())) return e;
        const std::uint32_t length = get_be32(r, comp::kRecords);
        if (get_be32(r, comp::kTag) != kTagCOMP || length < 2 ||
            get_be32(r, comp::kBytes) != std::uint64_t(length) * kRecordBytes || !present(first, length))
          return kDataDamaged;
        runs_.push_back({.pos = first, .length = length, .kind = Kind::kComponent, .parent = d, .slot = k});
      }
    }
  }
  // No record in two runs, nor in a run and a free extent.
  order_.resize(runs_.size());
  for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return runs_[a].pos < runs_[b].pos; });
  std::vector<FreeExtent> all;
  all.reserve(runs_.size() + queue_.extents.size());
  for (const RepairRun& x : runs_) all.push_back({x.pos, x.length});
  all.insert(all.end(), queue_.extents.begin(), queue_.extents.end());
  std::sort(all.begin(), all.end(), [](const FreeExtent& a, const FreeExtent& b) { return a.first < b.first; });
  std::uint64_t next = kFirstFileTableRecord, in_use = 0;
  for (const FreeExtent& x : all) {
    if (x.first < next) return kDataDamaged;
    next = std::uint64_t(x.first) + x.length;
  }
  for (const RepairRun& x : runs_) in_use += x.length;
  report_.lost_before = kRecordLimit - kFirstFileTableRecord - in_use - queue_.free_records();
  report_.lost_after = report_.lost_before;
  report_.gaps = gaps().size();
  return kComponentOk;
}

std::vector<FreeExtent> Repair::gaps() const {
  std::vector<FreeExtent> out;
  std::uint64_t next = kFirstFileTableRecord;
  for (std::uint32_t i : order_) {
    const RepairRun& x = runs_[i];
    if (x.pos > next) out.push_back({std::uint32_t(next), std::uint32_t(x.pos - next)});
    next = std::max<std::uint64_t>(next, std::uint64_t(x.pos) + x.length);
  }
  if (next < kRecordLimit) out.push_back({std::uint32_t(next), std::uint32_t(kRecordLimit - next)});
  return out;
}

int Repair::write_queue(const FreeQueue& queue) {
  encode_free_queue(queue, std::span<std::uint8_t>(fixed_).subspan(kQueueAt, 2 * kRecordBytes));
  if (stamped_) return write(kFreeQueueRecord, 2, fixed_.data() + kQueueAt);
  // The first write, before any batch has set a new place in the user
  // table's rows: the stamp goes with the queue.
  advance_change_stamp(std::span<std::uint8_t>(fixed_).subspan(kUtabAt, kRecordBytes));
  stamped_ = true;
  return write(kFreeQueueRecord, 3, fixed_.data() + kQueueAt);
}

int Repair::cut() {
  std::uint64_t end = kFirstFileTableRecord + 1;
  for (const RepairRun& x : runs_) end = std::max<std::uint64_t>(end, std::uint64_t(x.pos) + x.length);
  end *= kRecordBytes;
  if (size_ > end) {
    if (::ftruncate(fd_, off_t(end)) != 0) return io_failure();
    size_ = end;
    if (options_.after_write) options_.after_write();
    if (int e = sync()) return e;
  }
  report_.bytes_after = size_;
  return kComponentOk;
}

void Repair::mark(bool directory, std::uint32_t index, std::size_t offset) {
  Structure& s = directory ? directories_[index] : tables_[index];
  s.dirty[offset / kRecordBytes] = 1;
  if (!s.listed) {
    s.listed = true;
    dirty_.push_back(directory ? 0x80000000u | index : index);
  }
}

void Repair::name(std::uint32_t i, std::uint32_t at) {
  const RepairRun& x = runs_[i];
  switch (x.kind) {
    case Kind::kTable:
      put_be32(fixed_, kUtabAt + utab::kRows + utab::kRowBytes * x.parent + 4, at);
      utab_dirty_ = true;
      break;
    case Kind::kDirectory:
      put_be32(tables_[x.parent].bytes, ftab::row_offset(x.slot) + 4, at);
      mark(false, x.parent, ftab::row_offset(x.slot) + 4);
      break;
    case Kind::kMatrix:
      put_be32(directories_[x.parent].bytes, rdir::kAccessMatrix, at);
      mark(true, x.parent, rdir::kAccessMatrix);
      break;
    case Kind::kComponent:
      put_be32(directories_[x.parent].bytes, rdir::entry_offset(x.slot), at);
      mark(true, x.parent, rdir::entry_offset(x.slot));
      break;
  }
}

int Repair::copy(std::uint32_t from, std::uint32_t to, std::uint64_t count) {
  const std::uint32_t chunk = std::uint32_t(buffer_.size() / kRecordBytes);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(chunk, count - done));
    if (int e = read(from + std::uint32_t(done), n, buffer_.data())) return e;
    if (int e = write(to + std::uint32_t(done), n, buffer_.data())) return e;
    done += n;
  }
  return kComponentOk;
}

bool Repair::free_at(std::uint32_t first, std::uint32_t length) const {
  if (std::uint64_t(first) + length > used_.size()) return false;
  for (std::uint32_t r = first; r < first + length; ++r)
    if (used_[r]) return false;
  return true;
}

void Repair::set_used(std::uint32_t first, std::uint32_t length, bool used) {
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(first) + length, used_.size());
  for (std::uint64_t r = first; r < end; ++r) used_[r] = used;
}

int Repair::move(std::vector<std::uint32_t>& batch) {
  if (batch.empty()) return kComponentOk;
  // 1. The new places, in the structures in memory.
  for (std::uint32_t i : batch) name(i, runs_[i].next);
  // 2. Each run at its new place: structures from memory, the rest copied
  // (neighbours that stay neighbours in one copy).
  std::sort(batch.begin(), batch.end(), [&](std::uint32_t a, std::uint32_t b) { return runs_[a].pos < runs_[b].pos; });
  for (std::size_t a = 0; a < batch.size();) {
    const RepairRun& x = runs_[batch[a]];
    if (x.kind == Kind::kTable || x.kind == Kind::kDirectory) {
      Structure& s = x.kind == Kind::kTable ? tables_[x.own] : directories_[x.own];
      if (int e = write(x.next, x.length, s.bytes.data())) return e;
      std::fill(s.dirty.begin(), s.dirty.end(), std::uint8_t(0));
      ++a;
      continue;
    }
    std::uint64_t count = x.length;
    std::size_t b = a + 1;
    for (; b < batch.size(); ++b) {
      const RepairRun& y = runs_[batch[b]];
      if (y.kind == Kind::kTable || y.kind == Kind::kDirectory || y.pos != x.pos + count || y.next != x.next + count)
        break;
      count += y.length;
    }
    if (int e = copy(x.pos, x.next, count)) return e;
    a = b;
  }
  // 3. Sync: every moved run is on disk before any structure names it.
  if (int e = sync()) return e;
  // 4. The structures that stay point at the new places.
  naming_ = true;
  for (std::uint32_t id : dirty_) {
    Structure& s = id & 0x80000000u ? directories_[id & 0x7FFFFFFFu] : tables_[id];
    s.listed = false;
    const RepairRun& x = runs_[s.run];
    for (std::uint32_t rec = 0; rec < x.length; ++rec) {
      if (!s.dirty[rec]) continue;
      std::uint32_t end = rec + 1;
      while (end < x.length && s.dirty[end]) ++end;
      if (int e = write(x.pos + rec, end - rec, s.bytes.data() + std::size_t(rec) * kRecordBytes)) return e;
      std::fill(s.dirty.begin() + rec, s.dirty.begin() + end, std::uint8_t(0));
      rec = end;
    }
  }
  dirty_.clear();
  if (utab_dirty_) {
    if (int e = write(kUserTableRecord, 1, fixed_.data() + kUtabAt)) return e;
    utab_dirty_ = false;
  }
  // 5. Sync: the new names are on disk; only now may the next batch write
  // over the old places; the map of used records follows the moves.
  if (int e = sync()) return e;
  naming_ = false;
  for (std::uint32_t i : batch) {
    RepairRun& x = runs_[i];
    set_used(x.pos, x.length, false);
    set_used(x.next, x.length, true);
    report_.records_copied += x.length;
    x.pos = x.next;
  }
  report_.runs_moved += batch.size();
  return kComponentOk;
}

int Repair::compact() {
  // The new places.
  std::vector<std::uint32_t> rest = order_;
  std::uint32_t at = kFirstFileTableRecord + 1;
  std::vector<std::uint32_t> movers;
  if (!rest.empty() && runs_[rest.front()].pos == kFirstFileTableRecord) {
    at = kFirstFileTableRecord;
  } else {
    const auto one = std::find_if(rest.begin(), rest.end(), [&](std::uint32_t i) {
      return runs_[i].kind == Kind::kTable && runs_[i].length == 1;
    });
    if (one != rest.end()) {
      runs_[*one].target = kFirstFileTableRecord;
      movers.push_back(*one);
      rest.erase(one);
    }
  }
  std::uint32_t longest = 0;
  for (std::uint32_t i : rest) {
    RepairRun& x = runs_[i];
    x.target = at;
    at += x.length;
    if (x.target != x.pos) {
      movers.push_back(i);
      longest = std::max(longest, x.length);
    }
  }
  end_ = kFirstFileTableRecord + 1;
  for (const RepairRun& x : runs_) end_ = std::max(end_, x.pos + x.length);
  used_.assign(end_, false);
  for (const RepairRun& x : runs_) set_used(x.pos, x.length, true);
  const std::uint64_t room = kRecordLimit - end_;
  const std::uint64_t window = std::min<std::uint64_t>(std::max(options_.stage_records, std::max(longest, 1u)), room);

  buffer_.resize(kCopyBytes);
  // The queue offers nothing below the staging area's end while runs move.
  FreeQueue moving;
  if (end_ + window < kRecordLimit)
    moving.extents.push_back({std::uint32_t(end_ + window), std::uint32_t(kRecordLimit - end_ - window)});
  if (!movers.empty())
    if (int e = write_queue(moving)) return e;

  for (std::size_t next = 0; next < movers.size();) {
    std::vector<std::uint32_t> first, staged;
    std::uint64_t staging = 0;
    std::size_t n = next;
    for (; n < movers.size(); ++n) {
      RepairRun& x = runs_[movers[n]];
      if (free_at(x.target, x.length)) {
        x.next = x.target;
        first.push_back(movers[n]);
        continue;
      }
      if (x.length > window) return kDiskFull;
      if (staging + x.length > window) break;
      x.next = std::uint32_t(end_ + staging);
      staging += x.length;
      staged.push_back(movers[n]);
    }
    first.insert(first.end(), staged.begin(), staged.end());
    if (int e = move(first)) return e;
    for (std::uint32_t i : staged) {
      RepairRun& x = runs_[i];
      if (!free_at(x.target, x.length)) return kDataDamaged;   // cannot be: the runs there have moved
      x.next = x.target;
    }
    if (int e = move(staged)) return e;
    ++report_.rounds;
    next = n;
  }
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return runs_[a].pos < runs_[b].pos; });
  FreeQueue packed;
  packed.extents = gaps();
  if (packed.extents.size() > kMaxFreeExtents) return kDataDamaged;
  if (int e = write_queue(packed)) return e;
  if (int e = sync()) return e;
  report_.compacted = true;
  report_.lost_after = 0;
  return cut();
}

int Repair::run() {
  try {
    if (int e = walk()) return e;
    if (!options_.compact) {
      if (report_.lost_before == 0) return kComponentOk;
      FreeQueue q;
      q.extents = gaps();
      if (q.extents.size() <= kMaxFreeExtents) {
        if (int e = write_queue(q)) return e;
        if (int e = sync()) return e;
        report_.queue_rebuilt = true;
        report_.lost_after = 0;
        return cut();
      }
    }
    const int e = compact();
    if (e == kComponentOk || naming_ || !stamped_) return e;
    // A batch failed before it named anything: the runs are where the
    // disk names them, and the queue can list the longest gaps again
    // (best effort; the copies made meanwhile are among them).
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) { return runs_[a].pos < runs_[b].pos; });
    FreeQueue q;
    q.extents = gaps();
    if (q.extents.size() > kMaxFreeExtents) {
      std::stable_sort(q.extents.begin(), q.extents.end(),
                       [](const FreeExtent& a, const FreeExtent& b) { return a.length > b.length; });
      q.extents.resize(kMaxFreeExtents);
    }
    if (write_queue(q) == kComponentOk) sync();
    return e;
  } catch (const std::bad_alloc&) {
    return kComponentWsFull;
  }
}

}  // namespace

int repair_component_file(const std::string& path, const ComponentRepairOptions& options,
                          ComponentRepairReport& report) {
  report = {};
  // A lock this thread already holds on the file (a tie or an open store
  // that keeps its records for as long as it holds the lock) would not
  // keep the repair out, and what it keeps would name the old places.
  if (afl_locks_of_this_thread(path.c_str()) > 0) return kFileOrComponentHeld;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kFileNotInSystem : kFileIoError;
  int err = 0;
  const int locked = host_lock_afl(fd, &err, std::max(options.lock_retries, 0));
  int e = component_lock_error(locked);
  if (e == kComponentOk) e = Repair(fd, options, report).run();
  host_close_afl(&fd, &err);
  return e;
}

}  // namespace zema
