// Space lost to a component file and given back: records that neither a
// structure nor the free queue holds (a writer killed between taking them
// and naming them, a full queue) are no fault for the checker, and a
// writing open or an exclusive tie gives them back. Then the syncs each
// kind of change makes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "files/component_store.h"
#include "files/component_ties.h"
#include "host/charset.h"

namespace zema {
namespace component_lost_space_test {
namespace {

using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::file_bytes;
using component_test::image;
using component_test::ProgramResult;
using component_test::run_checker;
using component_test::take_as_killed;
using component_test::write_bytes;

using LostSpace = ComponentFileTest;

std::uint64_t free_records(const std::string& path) {
  const auto b = file_bytes(path);
  const auto q = decode_free_queue(std::span<const std::uint8_t>(b).subspan(256, 512));
  return q ? q->free_records() : 0;
}

TEST_F(LostSpace, KilledChangesLoseRecordsThatAWritingOpenGivesBack) {
  {
    ComponentFile f;
    make(f);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(f.append(image(10 + 300 * (i % 3), std::uint8_t(i))), kComponentOk);
    for (int k = 1; k <= 40; k += 7) ASSERT_EQ(f.replace(std::uint32_t(k), image(700, 9)), kComponentOk);
  }
  const std::uint64_t free_before = free_records(path_);
  // Two kills: one in the middle of the records in use, one at their end.
  take_as_killed(path_, 2);
  take_as_killed(path_, 307);
  const ComponentCheckReport lost = check_component_file(path_);
  EXPECT_TRUE(lost.sound());
  for (const std::string& p : lost.problems) ADD_FAILURE() << p;
  EXPECT_EQ(lost.lost_records, 309u);
  // A reading open changes nothing; a writing one gives the records back.
  {
    ComponentFile r;
    ASSERT_EQ(r.open(path_, false), kComponentOk);
  }
  EXPECT_EQ(check_component_file(path_).lost_records, 309u);
  {
    ComponentFile w;
    ASSERT_EQ(w.open(path_, true), kComponentOk);
    std::uint64_t again = 7;
    EXPECT_EQ(w.reclaim_lost_records(&again), kComponentOk);
    EXPECT_EQ(again, 0u);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(w.read(8, got), kComponentOk);
    EXPECT_EQ(got, image(700, 9));
  }
  EXPECT_EQ(free_records(path_), free_before);
  expect_sound(path_);
}

// A write that made the file longer, killed part-way, leaves its last
// record unfinished past every run in use: no fault, and the next append
// writes over it.
TEST_F(LostSpace, AnUnfinishedLastRecordIsNoFault) {
  {
    ComponentFile f;
    make(f);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(f.append(image(300)), kComponentOk);
  }
  auto b = file_bytes(path_);
  b.resize(b.size() + 100, 0x5A);
  write_bytes(path_, b);
  const ComponentCheckReport r = check_component_file(path_);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.partial_record_bytes, 100u);
  EXPECT_EQ(r.lost_records, 0u);
  ComponentFile w;
  ASSERT_EQ(w.open(path_, true), kComponentOk);
  ASSERT_EQ(w.append(image(20)), kComponentOk);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(w.read(4, got), kComponentOk);
  EXPECT_EQ(got, image(20));
  w.close();
  EXPECT_EQ(check_component_file(path_).partial_record_bytes, 0u);
  expect_sound(path_);
}

// Appends alone fill the queue with the ends of old directory runs that
// no component fits; once it holds 62 extents the shortest is dropped.
// That is lost space, not damage. A queue made again from the gaps can
// list no more than 62 of them (and the next writing open, finding the
// file as the last walk left it, does not walk it again); the checker's
// repair compacts the file and gives every record back: nothing lost,
// every component as it was, the file no longer than its runs.
TEST_F(LostSpace, TenThousandAppendsGiveEveryLostRecordBack) {
  constexpr std::uint32_t n = 10000;
  {
    ComponentFile f;
    make(f);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(f.append(image(1000, std::uint8_t(i))), kComponentOk);
  }
  const ComponentCheckReport r = check_component_file(path_);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.components, n);
  EXPECT_GT(r.lost_records, 0u);
  std::uint64_t listed = 0;
  {
    ComponentFile w;
    ASSERT_EQ(w.open(path_, true), kComponentOk);
    EXPECT_EQ(w.full_walks(), 1u);
    w.close();
    listed = check_component_file(path_).lost_records;
    EXPECT_LT(listed, r.lost_records);   // the longest gaps come back
    EXPECT_GT(listed, 0u);               // the rest do not fit the queue
    ASSERT_EQ(w.open(path_, true), kComponentOk);
    EXPECT_EQ(w.full_walks(), 1u);       // nothing changed since: no walk
    ASSERT_EQ(w.append(image(10)), kComponentOk);
    ASSERT_EQ(w.remove(0), kComponentOk);
    w.close();
    ASSERT_EQ(w.open(path_, true), kComponentOk);
    EXPECT_EQ(w.full_walks(), 2u);       // changed: walked again
  }
  const ProgramResult repaired = run_checker("--reclaim '" + path_ + "'");
  EXPECT_EQ(repaired.status, 0) << repaired.output;
  EXPECT_NE(repaired.output.find("compacted"), std::string::npos) << repaired.output;
  const ComponentCheckReport after = check_component_file(path_);
  for (const std::string& p : after.problems) ADD_FAILURE() << p;
  EXPECT_EQ(after.lost_records, 0u);
  EXPECT_EQ(after.partial_record_bytes, 0u);
  EXPECT_EQ(after.components, n);
  // The fixed records, the file table at record 4, the directory and the
  // components, and not a record more.
  EXPECT_EQ(file_bytes(path_).size(),
            std::size_t(5 + directory_records(n) + n * component_records(1012)) * kRecordBytes);
  ComponentFile rd;
  ASSERT_EQ(rd.open(path_, false), kComponentOk);
  std::vector<std::uint8_t> got;
  for (std::uint32_t k = 1; k <= n; ++k) {
    ASSERT_EQ(rd.read(k, got), kComponentOk) << k;
    ASSERT_EQ(got, image(1000, std::uint8_t(k - 1))) << k;
  }
}

// A file whose runs overlap is damaged: nothing is reclaimed from it.
TEST_F(LostSpace, ADamagedFileIsLeftAsItIs) {
  {
    ComponentFile f;
    make(f);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.append(image(10)), kComponentOk);
  }
  take_as_killed(path_, 12);
  // Component 2's entry names component 1's run.
  auto b = file_bytes(path_);
  put_be32(b, 5 * 256 + rdir::entry_offset(2), get_be32(b, 5 * 256 + rdir::entry_offset(1)));
  write_bytes(path_, b);
  ComponentFile w;
  ASSERT_EQ(w.open(path_, true), kComponentOk);
  w.close();
  EXPECT_EQ(file_bytes(path_), b);
  EXPECT_FALSE(check_component_file(path_).sound());
}

// An append syncs twice (its run and the queue before the entry names the
// run; then the entry); so does a change that gives runs back, whose
// queue waits for the next change's sync. A deletion from a one-record
// directory, which takes no run, syncs once.
TEST_F(LostSpace, SyncsEachChangeMakes) {
  ComponentFile f;
  ASSERT_EQ(f.create(path_), kComponentOk);
  f.set_settings({.sync_at_commit = true, .lock_held_for_life = true});
  auto syncs_of = [&](auto change) {
    const std::uint64_t before = f.syncs_made();
    EXPECT_EQ(change(), kComponentOk);
    return f.syncs_made() - before;
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(syncs_of([&] { return f.append(image(10)); }), 2u) << i;
  EXPECT_EQ(syncs_of([&] { return f.replace(3, image(900)); }), 2u);
  EXPECT_EQ(syncs_of([&] { return f.remove(0); }), 1u);
  EXPECT_EQ(syncs_of([&] { return f.remove(2); }), 1u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(syncs_of([&] { return f.append(image(10)); }), 2u) << i;
  // The 22nd component moves the directory to a two-record run.
  EXPECT_EQ(syncs_of([&] { return f.append(image(10)); }), 2u);
  EXPECT_EQ(syncs_of([&] { return f.insert(1, image(30)); }), 2u);
  EXPECT_EQ(syncs_of([&] { return f.remove(5); }), 2u);
  f.close();
  expect_sound(path_);
}

// The checker program: lost space is reported with status 0, and its
// repair option gives it back; damage is status 1 and is not touched.
TEST_F(LostSpace, TheCheckerProgramTellsLostSpaceFromDamage) {
  {
    ComponentFile f;
    make(f);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(f.append(image(100)), kComponentOk);
  }
  take_as_killed(path_, 307);
  const ProgramResult lost = run_checker("'" + path_ + "'");
  EXPECT_EQ(lost.status, 0) << lost.output;
  EXPECT_NE(lost.output.find("307 records lost"), std::string::npos) << lost.output;
  EXPECT_NE(lost.output.find("sound, 1 files, 8 components"), std::string::npos) << lost.output;
  const ProgramResult mended = run_checker("--reclaim '" + path_ + "'");
  EXPECT_EQ(mended.status, 0) << mended.output;
  expect_sound(path_);
  const ProgramResult clean = run_checker("'" + path_ + "'");
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(clean.output.find("lost"), std::string::npos) << clean.output;

  take_as_killed(path_, 5);
  auto b = file_bytes(path_);
  put_be32(b, 5 * 256 + rdir::kUsed, 12345);
  write_bytes(path_, b);
  const ProgramResult damaged = run_checker("--reclaim '" + path_ + "'");
  EXPECT_EQ(damaged.status, 1) << damaged.output;
  EXPECT_EQ(file_bytes(path_), b);
}

// The ⎕F route: an exclusive tie gives the lost records back, a shared tie
// leaves them.
TEST_F(LostSpace, AnExclusiveTieGivesLostRecordsBack) {
  ComponentTieTable table;
  ComponentSession session;
  session.ties = &table;
  session.store_settings.sync_at_commit = false;
  const std::string name = utf8_to_internal(path_);
  ASSERT_EQ(sup_fcreate(session, name, 1), kComponentOk);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(sup_fwrite(session, 1, 0, false, image(20 + i), 0), kComponentOk);
  comp_untie_all(table);
  take_as_killed(path_, 44);
  ASSERT_EQ(sup_ftie(session, name, 1, 0, true), kComponentOk);
  comp_untie_all(table);
  EXPECT_EQ(check_component_file(path_).lost_records, 44u);
  ASSERT_EQ(sup_ftie(session, name, 1, 0, false), kComponentOk);
  EXPECT_EQ(check_component_file(path_).lost_records, 0u);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(sup_fread(session, 1, 30, 0, got), kComponentOk);
  EXPECT_EQ(got, image(49));
  comp_untie_all(table);
  expect_sound(path_);
}

}  // namespace
}  // namespace component_lost_space_test
}  // namespace zema
