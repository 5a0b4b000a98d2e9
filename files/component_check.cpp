// The checker of a whole component file: see check_component_file in
// component_space.h. It reads the host file once into memory and walks
// every structure from the master directory down, noting each run of
// records it finds; the runs and the free extents must then tile records
// 4 … 0x7FFFFE without overlap.
#include <algorithm>
#include <fstream>
#include <new>
#include <string>

#include "files/component_space.h"

namespace zema {

namespace {

// One stretch of records noted during the walk: a structure in use, pushed by use() with in_file
// true, or a free extent, pushed by run() with in_file false; `what` names it in the overlap
// texts.
struct Run {
  std::uint32_t first;
  std::uint32_t length;
  std::string what;
  bool in_file;   // must lie inside the host file
};

// Holds the whole host file in memory and is used for one run(): check_file feeds runs_ through
// use(), and run() sorts runs_ at the end to test that the records tile.
class Checker {
 public:
  explicit Checker(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  ComponentCheckReport run();

 private:
  // Notes a broken invariant: "C<n>: " and the text.
  void problem(int invariant, const std::string& text) {
    // The "C<n>: " prefix is what component_problem_invariant reads back, so the invariant number
    // must stay one digit.
    report_.problems.push_back("C" + std::to_string(invariant) + ": " + text);
  }
  // Whole records only: a 1300-byte file gives 5 records, and run() reports the 20 trailing bytes
  // as partial_record_bytes.
  std::uint64_t records() const { return bytes_.size() / kRecordBytes; }
  bool has(std::uint32_t first, std::uint32_t length) const {
    // Summed in 64 bits so that a first near 2³² plus a length cannot wrap and pass.
    return std::uint64_t(first) + length <= records();
  }
  std::span<const std::uint8_t> at(std::uint32_t first, std::uint32_t length) const {
    return std::span<const std::uint8_t>(bytes_).subspan(std::size_t(first) * kRecordBytes,
                                                         std::size_t(length) * kRecordBytes);
  }
  // Notes a run in use; false when it cannot be read.
  bool use(std::uint32_t first, std::uint32_t length, const std::string& what) {
    // A run that starts in the fixed records 0–3, is empty, or reaches the record limit is not
    // noted, so it takes no part in the overlap and lost-record counts.
    if (length == 0 || first < kFirstFileTableRecord || std::uint64_t(first) + length > kRecordLimit) {
      problem(4, what + ": run " + std::to_string(first) + "+" + std::to_string(length) + " out of range");
      return false;
    }
    // Noted before the host-size test: a run past the end of the file still claims its records, so
    // they count neither as lost nor as free.
    runs_.push_back({first, length, what, true});
    if (!has(first, length)) {
      problem(4, what + ": run " + std::to_string(first) + "+" + std::to_string(length) + " beyond the end of the file");
      return false;
    }
    return true;
  }
  void check_file(std::uint32_t user, std::uint32_t number, std::uint32_t dir_first, std::uint64_t& user_used);

  std::vector<std::uint8_t> bytes_;
  std::vector<Run> runs_;
  ComponentCheckReport report_;
};

// Checks one file's directory and each component entry in it, then adds the directory's own used
// word, not the computed sum, to `user_used`. A per-file mismatch is therefore reported once here
// (C6) and not again at user level.
void Checker::check_file(std::uint32_t user, std::uint32_t number, std::uint32_t dir_first, std::uint64_t& user_used) {
  const std::string name = "user " + std::to_string(user) + " file " + std::to_string(number);
  if (dir_first < kFirstFileTableRecord || !has(dir_first, 1)) {
    problem(4, name + ": directory record " + std::to_string(dir_first) + " outside the file");
    return;
  }
  auto first = at(dir_first, 1);
  if (get_be32(first, rdir::kTag) != kTagRDIR) problem(1, name + ": directory tag is not RDIR");
  const std::uint32_t len = get_be32(first, rdir::kRunLength), slots = get_be32(first, rdir::kSlots);
  // Bounds the slot count before it feeds directory_records and the entry loop.
  if (slots >= kRecordLimit) {
    problem(8, name + ": slot count " + std::to_string(slots) + " impossible");
    return;
  }
  // An entry k ends at byte 88 + 8k, so 21 slots fit one record (168 + 87 = 255) and 22 slots need
  // 2.
  if (len != directory_records(slots))
    problem(3, name + ": directory run of " + std::to_string(len) + " records for " + std::to_string(slots) +
            " slots (needs " + std::to_string(directory_records(slots)) + ")");
  if (get_be32(first, rdir::kFileNumber) != number) problem(8, name + ": directory names another file number");
  if (!use(dir_first, len, name + " directory")) return;
  // Stops when the run read is too short to hold all the entries. For example, 22 slots in a
  // 1-record run need bytes up to 80 + 176 + 8 = 264 > 256.
  if (std::size_t(len) * kRecordBytes < rdir::entry_offset(slots) + 8) return;
  auto dir = at(dir_first, len);
  const std::uint32_t matrix = get_be32(dir, rdir::kAccessMatrix);
  // Matrix word 0 means the file has no access matrix; otherwise its single record is claimed.
  if (matrix != 0 && use(matrix, 1, name + " access matrix")) {
    auto m = at(matrix, 1);
    if (get_be32(m, amat::kTag) != kTagAMAT) problem(1, name + ": access-matrix tag is not AMAT");
  }
  // A hold state and a holding user must be both zero or both non-zero.
  if ((get_be32(dir, rdir::kHoldState) != 0) != (get_be32(dir, rdir::kHoldUser) != 0))
    problem(7, name + ": file holding user " + std::to_string(get_be32(dir, rdir::kHoldUser)) + " with HoldState " +
            std::to_string(get_be32(dir, rdir::kHoldState)));
  std::uint64_t used = 0, held = 0;
  for (std::uint32_t k = 1; k <= slots; ++k) {
    const std::string cname = name + " component " + std::to_string(k);
    // Entry k has two words: the component's header record, then a flag word that must be 0.
    const std::uint32_t run = get_be32(dir, rdir::entry_offset(k)), flags = get_be32(dir, rdir::entry_offset(k) + 4);
    if (flags != 0) problem(8, cname + ": entry flag word " + std::to_string(flags) + (flags & kComponentDamaged ? " (damaged)" : ""));
    if (run < kFirstFileTableRecord || !has(run, 1)) {
      problem(4, cname + ": header record " + std::to_string(run) + " outside the file");
      continue;
    }
    auto h = at(run, 1);
    const std::uint32_t r = get_be32(h, comp::kRecords);
    if (get_be32(h, comp::kTag) != kTagCOMP) problem(1, cname + ": header tag is not COMP");
    // Fewer than 2 records cannot hold a header and an image; such a run is not claimed and adds
    // nothing to the used bytes.
    if (r < 2) {
      problem(3, cname + ": run of " + std::to_string(r) + " records");
      continue;
    }
    // The header's byte count must be the whole run, header included: 3 records give 768.
    if (get_be32(h, comp::kBytes) != std::uint64_t(r) * kRecordBytes)
      problem(3, cname + ": bytes occupied " + std::to_string(get_be32(h, comp::kBytes)) + " for " + std::to_string(r) +
              " records");
    if (get_be32(h, comp::kHoldState) != 0) ++held;
    if ((get_be32(h, comp::kHoldState) != 0) != (get_be32(h, comp::kHoldUser) != 0))
      problem(7, cname + ": holding user " + std::to_string(get_be32(h, comp::kHoldUser)) + " with HoldState " +
              std::to_string(get_be32(h, comp::kHoldState)));
    // The bytes and the component count are added before use(), so a run beyond the end of the
    // file still counts toward the used total.
    used += std::uint64_t(r) * kRecordBytes;
    ++report_.components;
    if (!use(run, r, cname)) continue;
    // The image starts in the record after the header.
    auto data = at(run + 1, r - 1);
    // The order byte counts only when "ORD" follows it; otherwise 0 is passed and image_order
    // infers the order from the size word.
    const bool marked = h[comp::kWriterOrder + 1] == 'O' && h[comp::kWriterOrder + 2] == 'R' &&
                        h[comp::kWriterOrder + 3] == 'D';
    if (!image_order(data, r, marked ? h[comp::kWriterOrder] : 0))
      problem(3, cname + ": the image's size does not match its run of " + std::to_string(r) + " records");
  }
  if (used != get_be32(dir, rdir::kUsed))
    problem(6, name + ": directory says " + std::to_string(get_be32(dir, rdir::kUsed)) + " bytes used, components take " +
            std::to_string(used));
  if (held != get_be32(dir, rdir::kHeldCount))
    problem(7, name + ": held-component count " + std::to_string(get_be32(dir, rdir::kHeldCount)) + ", components held " +
            std::to_string(held));
  user_used += get_be32(dir, rdir::kUsed);
}

// The fixed records are checked first, then the free queue, then each user's file table and files.
// The tiling test runs last, over every run noted on the way.
ComponentCheckReport Checker::run() {
  // A write that extended the file and was killed part-way leaves the
  // last record unfinished: no fault while no run in use reaches it (the
  // runs are checked against the whole records only).
  report_.partial_record_bytes = std::uint32_t(bytes_.size() % kRecordBytes);
  // The at() calls below read records 0–4, so a shorter file must stop here.
  if (records() < 5) {
    problem(1, "file shorter than its five fixed records");
    return report_;
  }
  auto m = at(kMasterDirectoryRecord, 1);
  if (get_be32(m, mdir::kTag) != kTagMDIR) problem(1, "master directory tag is not MDIR");
  if (get_be32(m, mdir::kUserTable) != kUserTableRecord) problem(1, "master directory names another user table");
  if (get_be32(m, mdir::kFreeQueue) != kFreeQueueRecord) problem(1, "master directory names another free queue");

  // Free extents.
  auto qb = at(kFreeQueueRecord, 2);
  if (get_be32(qb, fque::kTag) != kTagFQUE) problem(1, "free queue tag is not FQUE");
  const auto q = decode_free_queue(qb);
  // Above 62 extents no free extent is noted, so every free record is then counted as lost.
  if (!q) {
    problem(2, "free queue holds more than 62 extents");
  } else {
    // Empty or out-of-range extents are reported and left out of the tiling.
    for (const FreeExtent& x : q->extents) {
      if (x.length == 0) problem(2, "free extent at " + std::to_string(x.first) + " is empty");
      else if (x.first < kFirstFileTableRecord || std::uint64_t(x.first) + x.length > kRecordLimit)
        problem(2, "free extent " + std::to_string(x.first) + "+" + std::to_string(x.length) + " out of range");
      else runs_.push_back({x.first, x.length, "free extent", false});
    }
    std::vector<FreeExtent> sorted = q->extents;
    // The sort is done on a copy so the adjacency test sees neighbours in record order. For
    // example, 10+5 and 15+3 touch; release would have merged them.
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      const std::uint64_t end = std::uint64_t(sorted[i - 1].first) + sorted[i - 1].length;
      if (end == sorted[i].first)
        problem(2, "free extents at " + std::to_string(sorted[i - 1].first) + " and " + std::to_string(sorted[i].first) +
                " are adjacent");
    }
  }

  // Users and their files.
  auto ut = at(kUserTableRecord, 1);
  if (get_be32(ut, utab::kTag) != kTagUTAB) problem(1, "user table tag is not UTAB");
  const std::uint32_t users = get_be32(ut, utab::kCount);
  // 19 rows is all that fits in record 3 after byte 28. A larger count ends the whole check,
  // skipping the tiling, so lost_records stays 0.
  if (users > utab::kRowCapacity) {
    problem(8, "user table counts " + std::to_string(users) + " users");
    return report_;
  }
  for (std::uint32_t u = 0; u < users; ++u) {
    // Each 12-byte row holds the user number and then the record of that user's file table.
    const std::uint32_t user = get_be32(ut, utab::kRows + utab::kRowBytes * u);
    const std::uint32_t ft = get_be32(ut, utab::kRows + utab::kRowBytes * u + 4);
    const std::string name = "user " + std::to_string(user);
    if (ft < kFirstFileTableRecord || !has(ft, 1)) {
      problem(4, name + ": file table " + std::to_string(ft) + " outside the file");
      continue;
    }
    auto first = at(ft, 1);
    if (get_be32(first, ftab::kTag) != kTagFTAB) problem(1, name + ": file table tag is not FTAB");
    const std::uint32_t len = get_be32(first, ftab::kRunLength), files = get_be32(first, ftab::kFileCount);
    if (files >= kRecordLimit) {
      problem(8, name + ": file count impossible");
      continue;
    }
    // Rows end at byte 48 + 16f, so 13 files fit one record (208 + 47 = 255) and 14 files need 2.
    if (len != file_table_records(files))
      problem(3, name + ": file table run of " + std::to_string(len) + " records for " + std::to_string(files) + " files");
    if (!use(ft, len, name + " file table")) continue;
    // Stops when the run cannot hold all `files` rows; the file count already covers the rows read
    // so far.
    if (std::uint64_t(len) * kRecordBytes < ftab::row_offset(files)) continue;
    auto table = at(ft, len);
    std::vector<std::uint32_t> numbers;
    std::uint64_t used = 0;
    for (std::uint32_t i = 0; i < files; ++i) {
      const std::uint32_t number = get_be32(table, ftab::row_offset(i));
      // A linear search over the numbers seen so far; the file is still checked after it is
      // reported as a duplicate.
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end())
        problem(8, name + ": file " + std::to_string(number) + " listed twice");
      numbers.push_back(number);
      ++report_.files;
      check_file(user, number, get_be32(table, ftab::row_offset(i) + 4), used);
    }
    // The table's used word is compared with the sum of its files' directory used words.
    if (used != get_be32(table, ftab::kUsed))
      problem(6, name + ": file table says " + std::to_string(get_be32(table, ftab::kUsed)) + " bytes used, files take " +
              std::to_string(used));
  }

  // Every record from 4 on in exactly one run or extent.
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  // `next` is the first record not yet claimed. Take sorted runs 4+1, 5+10, 12+2 and 20+5: 12 < 15
  // overlaps the 5+10 run, and the gap 15–19 adds 5 lost records.
  std::uint64_t next = kFirstFileTableRecord;
  const Run* last = nullptr;
  for (const Run& r : runs_) {
    if (r.first < next) {
      problem(5, r.what + " (" + std::to_string(r.first) + "+" + std::to_string(r.length) + ") overlaps " +
              (last ? last->what : std::string("the fixed records")));
    } else {
      report_.lost_records += r.first - next;
    }
    // `next` moves only forward, so a run nested inside an earlier one does not pull it back.
    // `last` names the run that reaches furthest.
    if (std::uint64_t(r.first) + r.length > next) {
      next = std::uint64_t(r.first) + r.length;
      last = &r;
    }
  }
  // Records from the furthest end up to the limit are lost. A new store's extent 5+0x7FFFFA ends
  // exactly at the limit and adds 0.
  report_.lost_records += kRecordLimit - std::min<std::uint64_t>(next, kRecordLimit);
  return report_;
}

}  // namespace

// Failures to open or to allocate memory come back as problems without a "C<n>:" prefix, so
// component_problem_invariant gives them 0.
ComponentCheckReport check_component_file(const std::string& path) {
  ComponentCheckReport report;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      report.problems.push_back("cannot open " + path);
      return report;
    }
    // Read in blocks, into room for the whole file: read a byte at a time
    // (a call and a bounds test each, and a vector that grows by copies),
    // a store of megabytes took the checker longer than its checks.
    std::vector<std::uint8_t> bytes;
    in.seekg(0, std::ios::end);
    // tellg answers −1 when the stream cannot seek, and 0 for an empty file; either way nothing is
    // reserved.
    if (const std::streamoff size = in.tellg(); size > 0) {
      bytes.reserve(static_cast<std::size_t>(size));
      in.seekg(0);
    } else {
      // clear() resets the flags a failed seek set, so the read loop below can still run.
      in.clear();  // empty, or a stream that cannot seek: read it from here
    }
    // A 64 KiB buffer is read repeatedly; the last call gives a short gcount, and after that 0.
    char block[1 << 16];
    while (in.read(block, sizeof block), in.gcount() > 0) bytes.insert(bytes.end(), block, block + in.gcount());
    return Checker(std::move(bytes)).run();
  } catch (const std::bad_alloc&) {
    report.problems.push_back("out of memory reading " + path);
    return report;
  }
}

// The same checks on bytes already in memory, without the file read.
ComponentCheckReport check_component_bytes(std::vector<std::uint8_t> bytes) {
  return Checker(std::move(bytes)).run();
}

const char* component_file_invariant(int number) {
  switch (number) {
    case 1: return "the fixed records are there, the master directory names the user table and the free queue, "
                   "every structure carries its tag";
    case 2: return "the free queue holds at most 62 extents, each non-empty, within the records, no two adjacent";
    case 3: return "every run is as long as its formula (file table, directory, component and its image)";
    case 4: return "every run in use lies within the records and inside the host file";
    case 5: return "no record lies in two runs or free extents";
    case 6: return "the used bytes add up, per file and per user";
    case 7: return "holds agree: a holding user exactly where a hold state is set, the held count the components held";
    case 8: return "counts and names are sound, no file listed twice, a directory naming its own file, "
                   "no component entry flagged";
    default: return "(no such invariant)";
  }
}

int component_problem_invariant(const std::string& problem) {
  // Only a single digit 1–9 followed by ':' is accepted: "C4: …" gives 4, and "cannot open x"
  // gives 0.
  if (problem.size() < 3 || problem[0] != 'C' || problem[1] < '1' || problem[1] > '9' || problem[2] != ':') return 0;
  return problem[1] - '0';
}

}  // namespace zema
