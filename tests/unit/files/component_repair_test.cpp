// The repair that gives every lost record back (repair_component_file):
// the queue made again when the gaps fit it, else the file compacted in
// place and cut to its last run; every file, component, access matrix,
// hold, figure and limit kept word for word; a damaged or locked file left
// as it is; and a repair stopped after any one of its writes, as a kill
// would stop it, loses and damages nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "component_fixture.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "files/component_store.h"
#include "files/component_ties.h"

namespace zema {
namespace component_repair_test {
namespace {

using component_test::ComponentFileTest;
using component_test::file_bytes;
using component_test::image;
using component_test::take_as_killed;
using component_test::word_at;
using component_test::write_bytes;

using ComponentRepair = ComponentFileTest;

// The store's contents without the places of its runs: record 0; the user
// table with its file-table words and change stamp cleared; each user's
// file table with its directory words cleared; each file's access matrix,
// its components' runs whole, and its directory with its matrix and entry
// words cleared. Empty when a run does not fit the file.
std::vector<std::vector<std::uint8_t>> contents(const std::string& path) {
  const auto b = file_bytes(path);
  std::vector<std::vector<std::uint8_t>> out;
  bool bad = false;
  auto run = [&](std::uint32_t first, std::uint32_t n) {
    const std::size_t from = std::size_t(first) * 256, to = std::size_t(first + n) * 256;
    if (to > b.size() || n == 0) {
      bad = true;
      return std::vector<std::uint8_t>{};
    }
    return std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
  };
  if (b.size() < 5 * 256) return {};
  out.push_back(run(0, 1));
  auto ut = run(3, 1);
  put_be32(ut, utab::kChangeStamp, 0);
  const std::uint32_t users = get_be32(ut, utab::kCount);
  std::vector<std::uint32_t> tables;
  for (std::uint32_t u = 0; u < users && u < utab::kRowCapacity; ++u) {
    tables.push_back(get_be32(ut, utab::kRows + utab::kRowBytes * u + 4));
    put_be32(ut, utab::kRows + utab::kRowBytes * u + 4, 0);
  }
  out.push_back(ut);
  for (std::uint32_t t : tables) {
    auto table = run(t, 1);
    if (bad) return {};
    table = run(t, get_be32(table, ftab::kRunLength));
    if (bad) return {};
    const std::uint32_t files = get_be32(table, ftab::kFileCount);
    for (std::uint32_t i = 0; i < files; ++i) {
      const std::uint32_t d = get_be32(table, ftab::row_offset(i) + 4);
      put_be32(table, ftab::row_offset(i) + 4, 0);
      auto dir = run(d, 1);
      if (bad) return {};
      dir = run(d, get_be32(dir, rdir::kRunLength));
      if (bad) return {};
      if (const std::uint32_t m = get_be32(dir, rdir::kAccessMatrix)) out.push_back(run(m, 1));
      put_be32(dir, rdir::kAccessMatrix, 0);
      for (std::uint32_t k = 1; k <= get_be32(dir, rdir::kSlots); ++k) {
        const std::uint32_t c = get_be32(dir, rdir::entry_offset(k));
        auto h = run(c, 1);
        if (bad) return {};
        out.push_back(run(c, get_be32(h, comp::kRecords)));
        put_be32(dir, rdir::entry_offset(k), 0);
      }
      out.push_back(dir);
    }
    out.push_back(table);
  }
  if (bad) return {};
  return out;
}

// The file is no longer than its runs: the free queue holds the records
// from the end of the file on and, at most, record 4.
void expect_packed(const std::string& path) {
  const auto b = file_bytes(path);
  const auto q = decode_free_queue(std::span<const std::uint8_t>(b).subspan(256, 512));
  ASSERT_TRUE(q);
  bool tail = false;
  for (const FreeExtent& x : q->extents) {
    if (x.first == b.size() / 256 && x.first + x.length == kRecordLimit) tail = true;
    else EXPECT_TRUE(x.first == 4 && x.length == 1) << x.first << "+" << x.length;
  }
  EXPECT_TRUE(tail);
  EXPECT_EQ(b.size() % 256, 0u);
}

void expect_no_fault(const std::string& path) {
  const ComponentCheckReport r = check_component_file(path);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
}

void expect_clean(const std::string& path) {
  const ComponentCheckReport r = check_component_file(path);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.lost_records, 0u);
  EXPECT_EQ(r.partial_record_bytes, 0u);
}

// Adds user `user` with an empty one-record file table, taken from the
// free queue (the program never adds users; a store made elsewhere may
// have them).
void add_user(const std::string& path, std::uint32_t user) {
  auto b = file_bytes(path);
  auto q = decode_free_queue(std::span<const std::uint8_t>(b).subspan(256, 512));
  ASSERT_TRUE(q);
  const auto at = q->allocate(1);
  ASSERT_TRUE(at);
  encode_free_queue(*q, std::span<std::uint8_t>(b).subspan(256, 512));
  b.resize(std::max<std::size_t>(b.size(), std::size_t(*at + 1) * 256), 0);
  std::span<std::uint8_t> t = std::span<std::uint8_t>(b).subspan(std::size_t(*at) * 256, 256);
  std::fill(t.begin(), t.end(), 0);
  const std::uint32_t words[] = {kTagFTAB, 1, user, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF};
  for (std::size_t i = 0; i < 8; ++i) put_be32(t, 4 * i, words[i]);
  const std::uint32_t users = get_be32(b, 768 + utab::kCount);
  put_be32(b, 768 + utab::kRows + utab::kRowBytes * users, user);
  put_be32(b, 768 + utab::kRows + utab::kRowBytes * users + 4, *at);
  put_be32(b, 768 + utab::kCount, users + 1);
  write_bytes(path, b);
}

// A store with much in it: three users' tables (user 1000's grown to two
// records and moved), files with components of many sizes replaced and
// removed, an access matrix, file and component holds, limits, a drop
// offset, and records lost by kills.
void fill(const std::string& path) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path), kComponentOk);
    f.set_settings({.sync_at_commit = false});
    for (int i = 0; i < 120; ++i) ASSERT_EQ(f.append(image(40 + 97 * (i % 11), std::uint8_t(i))), kComponentOk);
    for (std::uint32_t n = 2; n <= 15; ++n) {
      ASSERT_EQ(f.create_file(n), kComponentOk);
      for (int i = 0; i < int(n); ++i) ASSERT_EQ(f.append(image(300 * (i % 4), std::uint8_t(n * i))), kComponentOk);
    }
    // Holes all over the file.
    ASSERT_EQ(f.select_file(1), kComponentOk);
    for (std::uint32_t k = 3; k <= 120; k += 9) ASSERT_EQ(f.replace(k, image(900, std::uint8_t(k))), kComponentOk);
    for (int k = 100; k > 5; k -= 13) ASSERT_EQ(f.remove(std::uint32_t(k)), kComponentOk);
    ASSERT_EQ(f.remove(1, true), kComponentOk);
    ASSERT_EQ(f.set_size_limit(9000000), kComponentOk);
    bool done = false;
    ASSERT_EQ(f.fhc(4, 2, done), kComponentOk);
    ASSERT_TRUE(done);
    std::vector<std::uint8_t> m(20 + 3 * 8, 0);
    put_be32(m, amat::kTypeRank, amat::kIntegerMatrix);
    put_be32(m, amat::kData, 1234);
    ASSERT_EQ(f.select_file(7), kComponentOk);
    ASSERT_EQ(f.set_access_matrix(m), kComponentOk);
    ASSERT_EQ(f.select_file(12), kComponentOk);
    ASSERT_EQ(f.remove(5), kComponentOk);
    ASSERT_EQ(f.remove(2), kComponentOk);
    ASSERT_EQ(f.select_file(9), kComponentOk);
    ASSERT_EQ(f.fhf(1, done), kComponentOk);
    ASSERT_EQ(f.erase_file(3), kComponentOk);
    ASSERT_EQ(f.set_user_limits(50000000, 100), kComponentOk);
  }
  add_user(path, 2000);
  add_user(path, 3000);
  {
    // User 2000's files through the library route.
    ComponentTieTable ties;
    ComponentSession session;
    session.ties = &ties;
    session.user = 2000;
    session.store_settings.sync_at_commit = false;
    session.store_path = [&](std::int32_t) { return path; };
    for (std::int32_t file = 1; file <= 3; ++file)
      for (int i = 0; i < 15; ++i) {
        LibraryRequest r;
        r.unit = 1;
        r.file = file;
        ASSERT_EQ(sup_fwrite_prim(session, r, image(50 + 211 * std::size_t(i % 5), std::uint8_t(file + i))),
                  kComponentOk);
      }
    LibraryRequest r;
    r.unit = 1;
    r.file = 2;
    r.component = 4;
    bool done = false;
    ASSERT_EQ(sup_fcdel(session, r, done), kComponentOk);
    ASSERT_TRUE(done);
  }
  take_as_killed(path, 3);
  take_as_killed(path, 40);
}

ComponentRepairOptions quick() {
  ComponentRepairOptions o;
  o.sync = false;
  o.lock_retries = 0;
  return o;
}

TEST_F(ComponentRepair, CompactionKeepsEverythingButThePlacesOfRuns) {
  fill(path_);
  expect_no_fault(path_);
  const auto before = contents(path_);
  ASSERT_FALSE(before.empty());
  ASSERT_GT(check_component_file(path_).lost_records, 0u);
  ComponentRepairOptions o = quick();
  o.compact = true;
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, o, r), kComponentOk);
  EXPECT_TRUE(r.compacted);
  EXPECT_GT(r.runs_moved, 0u);
  EXPECT_EQ(r.lost_after, 0u);
  expect_clean(path_);
  EXPECT_EQ(contents(path_), before);
  expect_packed(path_);
  EXPECT_EQ(r.bytes_after, file_bytes(path_).size());
  EXPECT_LT(r.bytes_after, r.bytes_before);
  // The operations find everything where the repair put it.
  ComponentFile f;
  ASSERT_EQ(f.open(path_, true), kComponentOk);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(2, got), kComponentOk);
  ASSERT_EQ(f.select_file(15), kComponentOk);
  ASSERT_EQ(f.read(15, got), kComponentOk);
  EXPECT_EQ(got, image(300 * 2, std::uint8_t(15 * 14)));
  ASSERT_EQ(f.append(image(5000, 3)), kComponentOk);
  f.close();
  expect_clean(path_);
  // Compacted, it has nothing more to give.
  ASSERT_EQ(repair_component_file(path_, quick(), r), kComponentOk);
  EXPECT_FALSE(r.compacted || r.queue_rebuilt);
}

// Record 4 is the first file table's place: when a table left it, a
// one-record table comes back to it.
TEST_F(ComponentRepair, AOneRecordTableTakesRecordFour) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path_), kComponentOk);
    f.set_settings({.sync_at_commit = false});
    for (std::uint32_t n = 2; n <= 14; ++n) ASSERT_EQ(f.create_file(n), kComponentOk);
    ASSERT_EQ(f.erase_file(14), kComponentOk);   // the table back to one record, where it moved
    ASSERT_EQ(f.select_file(1), kComponentOk);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(f.append(image(700, std::uint8_t(i))), kComponentOk);
  }
  const std::uint32_t table = word_at(path_, 768 + utab::kRows + 4);
  ASSERT_NE(table, 4u);
  const auto before = contents(path_);
  ComponentRepairOptions o = quick();
  o.compact = true;
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, o, r), kComponentOk);
  EXPECT_EQ(word_at(path_, 768 + utab::kRows + 4), 4u);
  expect_clean(path_);
  EXPECT_EQ(contents(path_), before);
  expect_packed(path_);
}

TEST_F(ComponentRepair, GapsThatFitTheQueueAreListedAgain) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path_), kComponentOk);
    f.set_settings({.sync_at_commit = false});
    for (int i = 0; i < 30; ++i) ASSERT_EQ(f.append(image(10 + 50 * i, std::uint8_t(i))), kComponentOk);
  }
  take_as_killed(path_, 7);
  const auto before = contents(path_);
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, quick(), r), kComponentOk);
  EXPECT_TRUE(r.queue_rebuilt);
  EXPECT_FALSE(r.compacted);
  EXPECT_EQ(r.lost_before, 7u);
  EXPECT_EQ(r.runs_moved, 0u);
  expect_clean(path_);
  EXPECT_EQ(contents(path_), before);
}

TEST_F(ComponentRepair, NothingLostNothingDone) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path_), kComponentOk);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.append(image(100)), kComponentOk);
  }
  const auto b = file_bytes(path_);
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, quick(), r), kComponentOk);
  EXPECT_FALSE(r.compacted || r.queue_rebuilt);
  EXPECT_EQ(file_bytes(path_), b);
  EXPECT_EQ(repair_component_file(dir_ + "/none.aqf", quick(), r), kFileNotInSystem);
}

TEST_F(ComponentRepair, ADamagedFileIsLeftAsItIs) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path_), kComponentOk);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.append(image(10)), kComponentOk);
  }
  take_as_killed(path_, 12);
  auto b = file_bytes(path_);
  put_be32(b, 5 * 256 + rdir::entry_offset(2), get_be32(b, 5 * 256 + rdir::entry_offset(1)));
  write_bytes(path_, b);
  ComponentRepairOptions o = quick();
  o.compact = true;
  ComponentRepairReport r;
  EXPECT_EQ(repair_component_file(path_, o, r), kDataDamaged);
  EXPECT_EQ(file_bytes(path_), b);
}

// The repair waits for the exclusive lock that a tie or a writer holds,
// and gives up with FILE OR COMPONENT HELD.
TEST_F(ComponentRepair, AHeldLockIsWaitedFor) {
  ComponentFile f;
  ASSERT_EQ(f.create(path_), kComponentOk);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(f.append(image(10)), kComponentOk);
  f.close();
  take_as_killed(path_, 9);
  const auto b = file_bytes(path_);
  f.set_settings({.lock_retries = 0, .lock_held_for_life = true});
  ASSERT_EQ(f.open(path_, false), kComponentOk);   // the shared lock, kept
  int e = -1;
  std::thread([&] {
    ComponentRepairReport r;
    e = repair_component_file(path_, quick(), r);
  }).join();
  EXPECT_EQ(e, kFileOrComponentHeld);
  EXPECT_EQ(file_bytes(path_), b);
  f.close();
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, quick(), r), kComponentOk);
  expect_clean(path_);
}

// A store this thread keeps open under its lock trusts the records it keeps:
// the repair refuses rather than move the runs under it.
TEST_F(ComponentRepair, ALockOfThisThreadIsRefused) {
  fill(path_);
  ComponentFile f;
  f.set_settings({.lock_retries = 0, .lock_held_for_life = true});
  ASSERT_EQ(f.open(path_, true), kComponentOk);
  const auto opened = file_bytes(path_);  // the writing open reclaims what it can
  ComponentRepairOptions o = quick();
  o.compact = true;
  ComponentRepairReport r;
  EXPECT_EQ(repair_component_file(path_, o, r), kFileOrComponentHeld);
  EXPECT_EQ(file_bytes(path_), opened);
  ASSERT_EQ(f.append(image(10)), kComponentOk);
  f.close();
  expect_clean(path_);
}

// A reader that keeps the structural records between its operations sees
// by the change stamp that they moved.
TEST_F(ComponentRepair, AReaderKeepingRecordsFindsTheMovedRuns) {
  fill(path_);
  ComponentFile reader;
  ASSERT_EQ(reader.open(path_, false), kComponentOk);
  std::vector<std::vector<std::uint8_t>> seen;
  std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
  ASSERT_EQ(reader.info(count, drop, used, limit), kComponentOk);
  for (std::uint32_t k = 1; k <= count; ++k) {
    seen.emplace_back();
    ASSERT_EQ(reader.read(k, seen.back()), kComponentOk);
  }
  ComponentRepairOptions o = quick();
  o.compact = true;
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, o, r), kComponentOk);
  ASSERT_GT(r.runs_moved, 0u);
  for (std::uint32_t k = 1; k <= count; ++k) {
    std::vector<std::uint8_t> got;
    ASSERT_EQ(reader.read(k, got), kComponentOk) << k;
    EXPECT_EQ(got, seen[k - 1]) << k;
  }
}

// A store whose gaps outnumber the free queue: every other component
// removed, each run freed apart from the others, the queue full and the
// shortest dropped.
void holey(const std::string& path) {
  ComponentFile f;
  ASSERT_EQ(f.create(path), kComponentOk);
  f.set_settings({.sync_at_commit = false});
  for (int i = 0; i < 200; ++i) ASSERT_EQ(f.append(image(20 + 150 * std::size_t(i % 7), std::uint8_t(i))), kComponentOk);
  for (int k = 199; k >= 1; k -= 2) ASSERT_EQ(f.remove(std::uint32_t(k)), kComponentOk);
}

// Stops the repair `o` of the store at `path` after its write n, for every
// n that is a multiple of `stride` (what a kill leaves: the writes before
// it are all in the file), and checks that it leaves every structure and
// component as it was, at its old place or its new one: no fault, perhaps
// records lost. Run again after every `again`th stop, the repair gives
// every lost record back.
void stops_lose_nothing(const std::string& path, ComponentRepairOptions o, int stride, int again) {
  const auto original = file_bytes(path);
  const auto before = contents(path);
  ASSERT_FALSE(before.empty());
  int writes = 0;
  o.after_write = [&] { ++writes; };
  ComponentRepairReport full;
  ASSERT_EQ(repair_component_file(path, o, full), kComponentOk);
  ASSERT_TRUE(full.compacted);
  ASSERT_GT(writes, 10);
  const std::size_t compacted = file_bytes(path).size();
  int lost_stops = 0, stops = 0;
  for (int stop = 0; stop < writes; stop += stride) {
    SCOPED_TRACE("stopped after write " + std::to_string(stop + 1) + " of " + std::to_string(writes));
    write_bytes(path, original);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int n = 0;
      ComponentRepairOptions c = o;
      c.after_write = [&] {
        if (n++ == stop) _exit(0);
      };
      ComponentRepairReport r;
      repair_component_file(path, c, r);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const ComponentCheckReport report = check_component_file(path);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    if (report.lost_records > 0) ++lost_stops;
    ASSERT_EQ(contents(path), before);
    if (stops++ % again == 0 || stop + stride >= writes) {
      ComponentRepairOptions rerun = o;
      rerun.after_write = nullptr;
      ComponentRepairReport r;
      ASSERT_EQ(repair_component_file(path, rerun, r), kComponentOk);
      expect_clean(path);
      ASSERT_EQ(contents(path), before);
      // Compacted, as short as the unbroken repair left it; or, when the
      // stop left gaps that all fit the queue, listed there.
      if (r.compacted) ASSERT_EQ(file_bytes(path).size(), compacted);
      else ASSERT_TRUE(r.queue_rebuilt || r.lost_before == 0);
    }
  }
  EXPECT_GT(lost_stops, 0);
}

// Small staging rounds make the repair move runs both at once and staged,
// round after round; the whole campaign (ctest -L fuzz) stops it after
// every write, of rounds of several sizes, and of the compaction that the
// gaps call for.
TEST_F(ComponentRepair, StoppedAfterAnyWriteItLosesNothing) {
  const bool whole = test::fuzz_campaign();
  fill(path_);
  ComponentRepairOptions o = quick();
  o.compact = true;
  o.stage_records = 40;
  stops_lose_nothing(path_, o, whole ? 1 : 4, whole ? 1 : 8);
  if (!whole) return;
  for (std::uint32_t stage : {7u, 1u << 18}) {
    SCOPED_TRACE("staging " + std::to_string(stage));
    std::filesystem::remove(path_);
    fill(path_);
    o.stage_records = stage;
    stops_lose_nothing(path_, o, 1, 1);
  }
}

TEST_F(ComponentRepair, GapsBeyondTheQueueAreClosedUp) {
  holey(path_);
  const ComponentCheckReport lost = check_component_file(path_);
  EXPECT_TRUE(lost.sound());
  EXPECT_GT(lost.lost_records, 0u);
  const auto before = contents(path_);
  ComponentRepairReport r;
  ASSERT_EQ(repair_component_file(path_, quick(), r), kComponentOk);
  EXPECT_GT(r.gaps, 62u);
  EXPECT_TRUE(r.compacted);
  EXPECT_EQ(r.lost_before, lost.lost_records);
  expect_clean(path_);
  expect_packed(path_);
  EXPECT_EQ(contents(path_), before);
  std::filesystem::remove(path_);
  holey(path_);
  ComponentRepairOptions o = quick();
  o.stage_records = 64;
  stops_lose_nothing(path_, o, test::fuzz_campaign() ? 1 : 5, test::fuzz_campaign() ? 1 : 8);
}

}  // namespace
}  // namespace component_repair_test
}  // namespace zema
