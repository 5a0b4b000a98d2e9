// The component store's operations: the ⎕F route over ties (reading,
// writing, inserting, dropping, information, limits, access matrices,
// ⎕FDUP's compacted copy) and the library route over a LibraryStore
// (creation on write, renaming, erasing, holds, information), with the
// access bit each operation tests and the holds of another user. Every
// test that writes a store ends by running the checker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "files/component_store.h"
#include "host/charset.h"
#include "tests/unit/support/child_lock.h"

namespace zema {
namespace component_store_test {
namespace {

namespace fs = std::filesystem;
using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::file_bytes;
using component_test::image;
using component_test::poke_word;
using component_test::word_at;

constexpr std::uint32_t kOwner = 1000;
constexpr std::uint32_t kOther = 2000;
constexpr std::int32_t kUnit = 3;
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

class StoreOps : public ComponentFileTest {
 public:   // the operation tables' lambdas reach the session through the fixture
  void SetUp() override {
    ComponentFileTest::SetUp();
    session_.ties = &table_;
    session_.user = kOwner;
    session_.store_settings.sync_at_commit = false;
    lib_ = dir_ + "/library.afl";
    session_.store_path = [this](std::int32_t unit) { return unit == kUnit ? lib_ : std::string(); };
  }
  void TearDown() override {
    comp_untie_all(table_);
    ComponentFileTest::TearDown();
  }
  std::string path(const std::string& leaf) const { return dir_ + "/" + leaf + ".aqf"; }
  std::string name(const std::string& leaf) const { return utf8_to_internal(path(leaf)); }
  LibraryRequest req(std::int32_t file, std::int64_t component = 0, std::uint32_t user = 0,
                     std::int32_t pass = 0) const {
    LibraryRequest r;
    r.unit = kUnit;
    r.file = file;
    r.component = component;
    r.user = user;
    r.passnumber = pass;
    return r;
  }
  // Tie 1: a new file with `n` components image(20 + i, i).
  void make_tied(const std::string& leaf, int n) {
    ASSERT_EQ(sup_fcreate(session_, name(leaf), 1), kComponentOk);
    for (int i = 1; i <= n; ++i) ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(20 + i, i), 0), kComponentOk);
  }
  std::vector<std::uint8_t> fread(std::int32_t tie, std::int64_t c, int expect = kComponentOk) {
    std::vector<std::uint8_t> v;
    EXPECT_EQ(sup_fread(session_, tie, c, 0, v), expect) << "component " << c;
    return v;
  }
  std::vector<std::uint8_t> pread(std::int32_t file, std::int64_t c, int expect = kComponentOk) {
    std::vector<std::uint8_t> v;
    EXPECT_EQ(sup_fread_prim(session_, req(file, c, kOwner), v), expect) << "file " << file << " component " << c;
    return v;
  }
  // As the owner, gives user kOther the code `code` through a two-column
  // matrix on library file `file`, and itself every right (a new file's
  // owner may not erase it).
  void grant_library(std::int32_t file, std::uint32_t code) {
    const std::uint32_t keep = session_.user;
    session_.user = kOwner;
    AccessMatrix m{2, {std::int32_t(kOwner), std::int32_t(kAll), std::int32_t(kOther), std::int32_t(code)}};
    ASSERT_EQ(sup_fwtac(session_, req(file, 0, kOwner), m), kComponentOk);
    session_.user = keep;
  }
  void grant_tie(std::uint32_t code) {
    const std::uint32_t keep = session_.user;
    session_.user = kOwner;
    AccessMatrix m{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess), std::int32_t(kOther), std::int32_t(code)}};
    ASSERT_EQ(sup_fstac(session_, 1, 0, m), kComponentOk);
    session_.user = keep;
  }
  std::uint32_t slots(std::int32_t tie) {
    std::array<std::uint32_t, 16> w{};
    EXPECT_EQ(sup_frdfi(session_, tie, 0, w), kComponentOk);
    return w[3];
  }
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  ComponentTieTable table_;
  ComponentSession session_;
  std::string lib_;
};

// ======================= ⎕F route =======================

TEST_F(StoreOps, TieRouteWritesReadsReplacesAndInserts) {
  make_tied("f", 3);
  EXPECT_EQ(fread(1, 2), image(22, 2));
  EXPECT_EQ(fread(1, 0), image(23, 3));   // 0: the last
  fread(1, 4, kComponentNotInFile);
  std::int64_t written = 0;
  // Replace 2; the next number appends; beyond it nothing changes.
  ASSERT_EQ(sup_fwrite(session_, 1, 2, false, image(300, 9), 0, &written), kComponentOk);
  EXPECT_EQ(written, 2);
  ASSERT_EQ(sup_fwrite(session_, 1, 4, false, image(10, 4), 0, &written), kComponentOk);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(sup_fwrite(session_, 1, 6, false, image(10, 6), 0), kComponentNotInFile);
  EXPECT_EQ(sup_fwrite(session_, 1, 5, false, image(10, 5), 0, nullptr, true), kComponentNotInFile);
  EXPECT_EQ(slots(1), 4u);
  // 1.5: after component 1; the old 2, 3, 4 move up.
  ASSERT_EQ(sup_fwrite(session_, 1, 1, true, image(7, 77), 0, &written), kComponentOk);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(fread(1, 1), image(21, 1));
  EXPECT_EQ(fread(1, 2), image(7, 77));
  EXPECT_EQ(fread(1, 3), image(300, 9));
  EXPECT_EQ(fread(1, 5), image(10, 4));
  std::array<std::uint32_t, 2> size{};
  ASSERT_EQ(sup_fcsize(session_, 1, 3, 0, size), kComponentOk);
  EXPECT_EQ(size[0], 312u);
  EXPECT_EQ(size[1], 512u);
  std::array<std::uint32_t, 9> info{};
  ASSERT_EQ(sup_frdci(session_, 1, 3, 0, info), kComponentOk);
  EXPECT_EQ(info[2], kOwner);   // writer
  EXPECT_EQ(info[5], 768u);     // bytes occupied
  EXPECT_EQ(info[6], 3u);
  // A result area too small for the records.
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread(session_, 1, 3, 0, v, nullptr, 511), kComponentWsFull);
  EXPECT_EQ(sup_fread(session_, 1, 3, 0, v, nullptr, 512), kComponentOk);
  ASSERT_EQ(sup_fdelete(session_, 1, 2, 0), kComponentOk);
  EXPECT_EQ(fread(1, 2), image(300, 9));
  EXPECT_EQ(sup_fdelete(session_, 1, 9, 0), kComponentNotInFile);
  // A tie not tied, and a passnumber not the tie's.
  EXPECT_EQ(sup_fread(session_, 7, 1, 0, v), kFileNotInSystem);
  EXPECT_EQ(sup_fread(session_, 1, 1, 5, v), kUnauthorizedFileAccess);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, DropKeepsNominalNumbers) {
  make_tied("f", 5);
  ASSERT_EQ(sup_fdrop(session_, 1, 2, 0), kComponentOk);
  fread(1, 1, kComponentNotInFile);
  fread(1, 2, kComponentNotInFile);
  EXPECT_EQ(fread(1, 3), image(23, 3));
  EXPECT_EQ(fread(1, 5), image(25, 5));
  std::array<std::uint32_t, 16> w{};
  ASSERT_EQ(sup_frdfi(session_, 1, 0, w), kComponentOk);
  EXPECT_EQ(w[3], 3u);    // slots
  EXPECT_EQ(w[12], 2u);   // drop offset
  EXPECT_EQ(w[13], std::uint32_t(fs::file_size(path("f"))));
  std::int64_t written = 0;
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(5, 6), 0, &written), kComponentOk);
  EXPECT_EQ(written, 6);
  // Writing a dropped number is refused; 2.5 inserts before nominal 3.
  EXPECT_EQ(sup_fwrite(session_, 1, 2, false, image(5, 1), 0), kComponentNotInFile);
  EXPECT_EQ(sup_fwrite(session_, 1, 1, true, image(5, 1), 0), kComponentNotInFile);
  ASSERT_EQ(sup_fwrite(session_, 1, 2, true, image(9, 33), 0, &written), kComponentOk);
  EXPECT_EQ(written, 3);
  EXPECT_EQ(fread(1, 4), image(23, 3));
  // ¯1 drops the last; more than there are drops nothing.
  ASSERT_EQ(sup_fdrop(session_, 1, -1, 0), kComponentOk);
  EXPECT_EQ(fread(1, 0), image(25, 5));
  EXPECT_EQ(slots(1), 4u);
  EXPECT_EQ(sup_fdrop(session_, 1, 5, 0), kComponentNotInFile);
  EXPECT_EQ(sup_fdrop(session_, 1, -5, 0), kComponentNotInFile);
  EXPECT_EQ(slots(1), 4u);
  EXPECT_EQ(sup_fdrop(session_, 1, 0, 0), kComponentOk);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, ResizeLimitsAndZeroMeansNone) {
  make_tied("f", 1);
  ASSERT_EQ(sup_fresize(session_, 1, 600, 0), kComponentOk);
  std::array<std::uint32_t, 16> w{};
  ASSERT_EQ(sup_frdfi(session_, 1, 0, w), kComponentOk);
  EXPECT_EQ(w[1], 600u);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(600, 1), 0), kFileAllocationExceeded);
  EXPECT_EQ(slots(1), 1u);
  ASSERT_EQ(sup_fresize(session_, 1, 0, 0), kComponentOk);
  ASSERT_EQ(sup_frdfi(session_, 1, 0, w), kComponentOk);
  EXPECT_EQ(w[1], kNoLimit);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(600, 1), 0), kComponentOk);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, ExclusiveTieNeedsTheTieRight) {
  make_tied("f", 1);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  session_.user = kOther;
  EXPECT_EQ(sup_ftie(session_, name("f"), 2, 0, false), kUnauthorizedFileAccess);
  EXPECT_TRUE(comp_nums(table_).empty());
  EXPECT_EQ(sup_ftie(session_, name("f"), 2, 0, true), kComponentOk);   // shared: no test
  session_.user = kOwner;
  AccessMatrix m{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess), 0, 0x2}};
  ASSERT_EQ(sup_fstac(session_, 2, 0, m), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 2), kComponentOk);
  session_.user = kOther;
  EXPECT_EQ(sup_ftie(session_, name("f"), 3, 0, false), kComponentOk);
  EXPECT_EQ(sup_ftie(session_, name("missing"), 4, 0, false), kFileNotInSystem);
  EXPECT_EQ(sup_fcreate(session_, name("f"), 5), kFileInExistence);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

// Each ⎕F operation refuses a caller whose code lacks its bit, and does it
// once the bit is given.
TEST_F(StoreOps, TieRouteAccessBitPerOperation) {
  make_tied("f", 12);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
  const AccessMatrix full{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess), std::int32_t(kOther),
                              std::int32_t(kAll)}};
  struct Row {
    const char* what;
    std::uint32_t bit;
    std::function<int(StoreOps&)> op;
  };
  const std::vector<Row> rows = {
      {"read", 0x1, [](StoreOps& t) { std::vector<std::uint8_t> v; return sup_fread(t.session_, 1, 1, 0, v); }},
      {"append", 0x8, [](StoreOps& t) { return sup_fwrite(t.session_, 1, 0, false, image(4, 1), 0); }},
      {"replace", 0x10, [](StoreOps& t) { return sup_fwrite(t.session_, 1, 2, false, image(4, 2), 0); }},
      {"insert", 0x10, [](StoreOps& t) { return sup_fwrite(t.session_, 1, 2, true, image(4, 3), 0); }},
      {"insert", 0x4, [](StoreOps& t) { return sup_fwrite(t.session_, 1, 2, true, image(4, 3), 0); }},
      {"delete", 0x20, [](StoreOps& t) { return sup_fdelete(t.session_, 1, 1, 0); }},
      {"drop", 0x20, [](StoreOps& t) { return sup_fdrop(t.session_, 1, 1, 0); }},
      {"rdci", 0x200, [](StoreOps& t) { std::array<std::uint32_t, 9> w{}; return sup_frdci(t.session_, 1, 0, 0, w); }},
      {"csize", 0x200, [](StoreOps& t) { std::array<std::uint32_t, 2> w{}; return sup_fcsize(t.session_, 1, 0, 0, w); }},
      {"resize", 0x400, [](StoreOps& t) { return sup_fresize(t.session_, 1, 0, 0); }},
      {"rdac", 0x1000, [](StoreOps& t) { AccessMatrix m; return sup_frdac(t.session_, 1, 0, m); }},
      {"rdac by another", 0x80000, [](StoreOps& t) { AccessMatrix m; return sup_frdac(t.session_, 1, 0, m); }},
      {"stac", 0x2000, [full](StoreOps& t) { return sup_fstac(t.session_, 1, 0, full); }},
      {"stac by another", 0x100000, [full](StoreOps& t) { return sup_fstac(t.session_, 1, 0, full); }},
      {"dup", 0x4000, [](StoreOps& t) {
         static int n = 0;
         return sup_fdup(t.session_, 1, t.name("dup" + std::to_string(++n)), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    grant_tie(kAll & ~row.bit);
    session_.user = kOther;
    EXPECT_EQ(row.op(*this), kUnauthorizedFileAccess);
    session_.user = kOwner;
    grant_tie(kAll);
    session_.user = kOther;
    EXPECT_EQ(row.op(*this), kComponentOk);
    session_.user = kOwner;
  }
  comp_untie_all(table_);
  for (const std::string& f : files_in_dir()) expect_sound(dir_ + "/" + f);
}

TEST_F(StoreOps, TieRouteReadOfAComponentHeldByAnother) {
  make_tied("f", 2);
  // The holder stands for another process, which an exclusive tie would
  // keep out: the file is tied shared, and its changes between the
  // operations are seen.
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
  ComponentFile holder;
  ASSERT_EQ(holder.open(path("f"), true), kComponentOk);
  holder.set_settings({.sync_at_commit = false});
  holder.set_session_user(kOther);
  bool done = false;
  ASSERT_EQ(holder.fhc(2, 2, done), kComponentOk);
  ASSERT_TRUE(done);
  fread(1, 2, kFileOrComponentHeld);
  EXPECT_EQ(fread(1, 1), image(21, 1));
  EXPECT_EQ(sup_fwrite(session_, 1, 2, false, image(3, 3), 0), kFileOrComponentHeld);
  EXPECT_EQ(sup_fdelete(session_, 1, 1, 0), kFileOrComponentHeld);
  EXPECT_EQ(sup_fdrop(session_, 1, 1, 0), kFileOrComponentHeld);
  EXPECT_EQ(sup_fresize(session_, 1, 5000, 0), kFileOrComponentHeld);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(3, 3), 0), kComponentOk);   // appending is never blocked
  ASSERT_EQ(holder.fhc(2, 0, done), kComponentOk);
  EXPECT_EQ(sup_fdelete(session_, 1, 1, 0), kComponentOk);
  holder.close();
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, SharedTieWaitsForAnotherProcessThenRefuses) {
  make_tied("f", 1);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
  {
    // Let go after 300 ms: the operation waits and succeeds.
    test::ChildLockHolder child(path("f"), F_WRLCK, 300);
    EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(8, 8), 0), kComponentOk);
  }
  test::ChildLockHolder child(path("f"));
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread(session_, 1, 1, 0, v), kFileOrComponentHeld);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  child.release();
  EXPECT_EQ(fread(1, 2), image(8, 8));
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, AccessMatrixFoldsOrIsStored) {
  make_tied("f", 1);
  // One owner row and one everyone row fold into the directory's codes.
  const std::size_t dir = 5 * 256;
  AccessMatrix folded{2, {std::int32_t(kOwner), 0x3007, 0, 0x1}};
  ASSERT_EQ(sup_fstac(session_, 1, 0, folded), kComponentOk);
  EXPECT_EQ(word_at(path("f"), dir + rdir::kOwnerAccess), 0x3007u);
  EXPECT_EQ(word_at(path("f"), dir + rdir::kEveryoneAccess), 0x1u);
  EXPECT_EQ(word_at(path("f"), dir + rdir::kAccessMatrix), 0u);
  AccessMatrix got;
  ASSERT_EQ(sup_frdac(session_, 1, 0, got), kComponentOk);
  EXPECT_EQ(got.words, folded.words);
  // A second owner row needs the record; the codes still fold.
  AccessMatrix m{2, {std::int32_t(kOwner), 0x7, 0, 0x1, std::int32_t(kOwner), 0x10}};
  ASSERT_EQ(sup_fstac(session_, 1, 0, m), kComponentOk);
  EXPECT_EQ(word_at(path("f"), dir + rdir::kOwnerAccess), 0x17u);
  EXPECT_EQ(word_at(path("f"), dir + rdir::kEveryoneAccess), 0x1u);
  EXPECT_NE(word_at(path("f"), dir + rdir::kAccessMatrix), 0u);
  // The owner's code is now 0x17: no ⎕FRDAC (0x1000), no append (0x8),
  // no ⎕FSTAC (0x2000).
  EXPECT_EQ(sup_frdac(session_, 1, 0, got), kUnauthorizedFileAccess);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread(session_, 1, 1, 0, v), kComponentOk);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(1, 1), 0), kUnauthorizedFileAccess);
  EXPECT_EQ(sup_fstac(session_, 1, 0, folded), kUnauthorizedFileAccess);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, ThreeColumnMatrixLeavesTheOwnerEveryRightWithPassnumberZero) {
  make_tied("f", 1);
  AccessMatrix m{3, {std::int32_t(kOther), 0x1, 7, std::int32_t(kOwner), 0, 0}};
  ASSERT_EQ(sup_fstac(session_, 1, 0, m), kComponentOk);
  AccessMatrix got;
  ASSERT_EQ(sup_frdac(session_, 1, 0, got), kComponentOk);
  EXPECT_EQ(got.columns, 3u);
  EXPECT_EQ(got.words, m.words);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, image(2, 2), 0), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  // The other user: only with passnumber 7, and then only reading.
  session_.user = kOther;
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread(session_, 1, 1, 0, v), kUnauthorizedFileAccess);
  ASSERT_EQ(sup_ftie(session_, name("f"), 2, 7, true), kComponentOk);
  EXPECT_EQ(sup_fread(session_, 2, 1, 7, v), kComponentOk);
  EXPECT_EQ(sup_fwrite(session_, 2, 0, false, image(2, 2), 7), kUnauthorizedFileAccess);
  // Matrices that do not fit a record, or have no whole rows.
  session_.user = kOwner;
  AccessMatrix big{2, std::vector<std::int32_t>(60, 1)};
  EXPECT_EQ(sup_fstac(session_, 1, 0, big), kComponentDomainError);
  EXPECT_EQ(sup_fstac(session_, 1, 0, AccessMatrix{3, {1, 2}}), kComponentDomainError);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

// ======================= ⎕FDUP =======================

TEST_F(StoreOps, DuplicateCompactsAndKeepsEverything) {
  make_tied("src", 30);   // a two-record directory
  // Holes: larger replacements, deletions, a dropped front.
  for (int k = 3; k <= 30; k += 4) ASSERT_EQ(sup_fwrite(session_, 1, k, false, image(900, 50 + k), 0), kComponentOk);
  ASSERT_EQ(sup_fdelete(session_, 1, 10, 0), kComponentOk);
  ASSERT_EQ(sup_fdelete(session_, 1, 20, 0), kComponentOk);
  ASSERT_EQ(sup_fdrop(session_, 1, 2, 0), kComponentOk);
  AccessMatrix m{3, {std::int32_t(kOther), 0x1, 9}};
  ASSERT_EQ(sup_fstac(session_, 1, 0, m), kComponentOk);
  ASSERT_EQ(sup_fresize(session_, 1, 1000000, 0), kComponentOk);
  // A component held by the owner: the copy carries no hold.
  {
    ComponentFile f;
    ASSERT_EQ(f.attach(table_.slots[find_comp_tie(table_, 1)].descriptor, true), kComponentOk);
    f.set_settings({.sync_at_commit = false});
    bool done = false;
    ASSERT_EQ(f.fhc(5, 2, done), kComponentOk);
    ASSERT_TRUE(done);
  }
  // The hold was written around the exclusive tie, whose records are then
  // out of date: tied again, it reads the file as it is.
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("src"), 1, 0, false), kComponentOk);
  const std::uint32_t n = slots(1);
  ASSERT_EQ(sup_fdup(session_, 1, name("copy"), 0), kComponentOk);
  EXPECT_EQ(comp_nums(table_), std::vector<std::int32_t>{1});   // the target's tie is gone
  EXPECT_LT(fs::file_size(path("copy")), fs::file_size(path("src")));
  ASSERT_EQ(sup_ftie(session_, name("copy"), 2, 0, false), kComponentOk);
  std::array<std::uint32_t, 16> a{}, b{};
  ASSERT_EQ(sup_frdfi(session_, 1, 0, a), kComponentOk);
  ASSERT_EQ(sup_frdfi(session_, 2, 0, b), kComponentOk);
  EXPECT_EQ(b[3], n);
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 12, 14, 15}) EXPECT_EQ(b[i], a[i]) << "word " << i;   // limit, slots, dates, drop, owner
  EXPECT_EQ(a[9], 1u);   // held components: source 1, copy 0
  EXPECT_EQ(b[9], 0u);
  for (std::uint32_t k = 3; k < 3 + n; ++k) EXPECT_EQ(fread(2, k), fread(1, k)) << "component " << k;
  AccessMatrix got;
  ASSERT_EQ(sup_frdac(session_, 2, 0, got), kComponentOk);
  EXPECT_EQ(got.words, m.words);
  comp_untie_all(table_);
  // Compact: the directory at record 5, then the matrix, then the
  // components, and the one free extent right at the end.
  const std::string copy = path("copy");
  EXPECT_EQ(word_at(copy, 4 * 256 + ftab::row_offset(0) + 4), 5u);
  EXPECT_EQ(word_at(copy, 5 * 256 + rdir::kRunLength), 2u);
  EXPECT_EQ(word_at(copy, 5 * 256 + rdir::kAccessMatrix), 7u);
  EXPECT_EQ(word_at(copy, 256 + fque::kCount), 1u);
  EXPECT_EQ(std::uint64_t(word_at(copy, 256 + fque::kExtents)) * 256, fs::file_size(copy));
  expect_sound(copy);
  expect_sound(path("src"));
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"copy.aqf", "src.aqf"}));
}

// ⎕FDUP killed at random moments of the copy (a child process, SIGKILL):
// the store it was building stays under its temporary name, never the
// target's; the next duplication onto the name removes every such
// leftover, but not the temporary of a writer that still runs.
TEST_F(StoreOps, KilledDuplicatesLeaveTemporariesTheNextDuplicateRemoves) {
  make_tied("src", 160);
  for (int k = 1; k <= 160; ++k) ASSERT_EQ(sup_fwrite(session_, 1, k, false, image(64 << 10, k), 0), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  // How long one whole copy takes here, to spread the kills over it.
  const auto duplicate = [this] {
    if (int e = sup_ftie(session_, name("src"), 1, 0, false)) return e;
    const int e = sup_fdup(session_, 1, name("dup"), 0);
    comp_untie_all(table_);
    return e;
  };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(duplicate(), kComponentOk);
  const long span = std::max<long>(
      1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  fs::remove(path("dup"));
  const auto leftovers = [this] {
    std::vector<std::string> v;
    for (const auto& n : files_in_dir())
      if (n != "src.aqf" && n != "dup.aqf") v.push_back(n);
    return v;
  };
  std::mt19937 random(4417);
  int left = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(duplicate());
    // Killed once its temporary is there (the copy under way), a random
    // moment later within the time a copy takes.
    const std::string temporary_prefix = ".dup.aqf." + std::to_string(child) + ".";
    int status = 0;
    bool ended = false;
    for (bool seen = false; !seen && !ended;) {
      ended = ::waitpid(child, &status, WNOHANG) == child;
      for (const auto& n : files_in_dir()) seen = seen || n.rfind(temporary_prefix, 0) == 0;
    }
    if (!ended) {
      ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, span / 4)(random)));
      ::kill(child, SIGKILL);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    if (!leftovers().empty()) ++left;
    // A copy that finished is a whole store under the target's name.
    if (fs::exists(path("dup"))) {
      expect_sound(path("dup"));
      fs::remove(path("dup"));
    }
  }
  EXPECT_GT(left, 0) << "no kill landed inside a copy";
  // A temporary of this (running) process stays.
  const std::string running = ".dup.aqf." + std::to_string(::getpid()) + ".AbC123";
  std::ofstream(dir_ + "/" + running) << "x";
  ASSERT_EQ(duplicate(), kComponentOk);
  EXPECT_EQ(leftovers(), std::vector<std::string>{running});
  expect_sound(path("dup"));
}

TEST_F(StoreOps, DuplicateNeverOverwritesAndLeavesNoTemporary) {
  make_tied("src", 3);
  ASSERT_EQ(sup_fcreate(session_, name("there"), 2), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 2), kComponentOk);
  const auto before = file_bytes(path("there"));
  EXPECT_EQ(sup_fdup(session_, 1, name("there"), 0), kFileInExistence);
  EXPECT_EQ(file_bytes(path("there")), before);
  EXPECT_EQ(sup_fdup(session_, 1, name("src"), 0), kFileInExistence);
  EXPECT_EQ(sup_fdup(session_, 1, "", 0), kComponentDomainError);
  EXPECT_EQ(sup_fdup(session_, 1, std::string(511, 'a'), 0), kComponentDomainError);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"src.aqf", "there.aqf"}));
  // A damaged component breaks the copy off: nothing is left behind.
  comp_untie_all(table_);
  const std::uint32_t header = word_at(path("src"), 5 * 256 + rdir::entry_offset(2));
  poke_word(path("src"), std::size_t(header) * 256 + comp::kRecords, 4000000);
  ASSERT_EQ(sup_ftie(session_, name("src"), 1, 0, false), kComponentOk);
  EXPECT_EQ(sup_fdup(session_, 1, name("copy"), 0), kDataDamaged);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"src.aqf", "there.aqf"}));
  EXPECT_EQ(comp_nums(table_), std::vector<std::int32_t>{1});
  comp_untie_all(table_);
  expect_sound(path("there"));
}

TEST_F(StoreOps, LibListsComponentFiles) {
  make_tied("beta", 0);
  ASSERT_EQ(sup_fcreate(session_, name("alpha"), 2), kComponentOk);
  std::vector<std::string> names;
  // The names come in the directory's own order (ComponentTies.LibraryListing).
  const std::vector<std::string> both = {utf8_to_internal("alpha"), utf8_to_internal("beta")};
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  ASSERT_EQ(sup_flib(session_, -1, utf8_to_internal(dir_), names), kComponentOk);
  EXPECT_EQ(sorted(names), both);
  EXPECT_EQ(sup_flib(session_, -1, std::string(261, 'a'), names), kComponentLengthError);
  // Library 4 through the ⎕MOUNT table.
  std::vector<std::uint8_t> mount(10 * 260, 0x20);
  const std::string d = utf8_to_internal(dir_);
  std::copy(d.begin(), d.end(), mount.begin() + 4 * 260);
  session_.mount = mount.data();
  names.clear();
  ASSERT_EQ(sup_flib(session_, 4, "", names), kComponentOk);
  EXPECT_EQ(sorted(names), both);
  session_.store_path = nullptr;
  session_.apl_file = "store.afl";
  EXPECT_EQ(library_store_path(session_, 4), dir_ + "/store.afl");
  EXPECT_EQ(library_store_path(session_, kComponentFileUnit), "");
  comp_untie_all(table_);
  expect_sound(path("alpha"));
}

// ======================= library route =======================

TEST_F(StoreOps, LibraryStoreIsCreatedOnlyByWritingOperations) {
  pread(5, 1, kFileNotInSystem);
  bool done = true;
  EXPECT_EQ(sup_fcdel(session_, req(5, 1), done), kFileNotInSystem);
  EXPECT_FALSE(fs::exists(lib_));
  // Another session user than 1000 never makes the store.
  session_.user = kOther;
  EXPECT_EQ(sup_fwrite_prim(session_, req(5), image(10, 1)), kFileNotInSystem);
  EXPECT_FALSE(fs::exists(lib_));
  session_.user = kOwner;
  // The write makes store and file, the file locked with the passnumber.
  ASSERT_EQ(sup_fwrite_prim(session_, req(5, 0, 0, 42), image(10, 1)), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(5, 0, 0, 42), image(11, 2)), kComponentOk);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread_prim(session_, req(5, 1), v), kFileLocked);
  ASSERT_EQ(sup_fread_prim(session_, req(5, 2, 0, 42), v), kComponentOk);
  EXPECT_EQ(v, image(11, 2));
  EXPECT_EQ(sup_fread_prim(session_, req(6, 1), v), kFileNotInSystem);
  EXPECT_EQ(sup_fread_prim(session_, req(5, 1, kOther, 42), v), kUnauthorizedFileAccess);   // no row for 2000
  // The access matrix and the size limit make missing files too.
  ASSERT_EQ(sup_fwtac(session_, req(6), AccessMatrix{2, {std::int32_t(kOwner), std::int32_t(kAll)}}), kComponentOk);
  std::uint32_t old = 0;
  ASSERT_EQ(sup_fsqta(session_, req(7), 5000, old), kComponentOk);
  EXPECT_EQ(old, kNoLimit);
  ASSERT_EQ(sup_fsqta(session_, req(0), 3000, old), kComponentOk);   // the user's limit for new files
  EXPECT_EQ(old, kNoLimit);
  ASSERT_EQ(sup_fwrite_prim(session_, req(8), image(1, 1)), kComponentOk);
  std::array<std::uint32_t, 12> fi{};
  ASSERT_EQ(sup_frfi(session_, req(8), 0x10002, true, fi), kComponentOk);
  EXPECT_EQ(fi[0], 8u);
  EXPECT_EQ(fi[1], 3000u);
  EXPECT_EQ(fi[2], 512u);
  EXPECT_EQ(fi[3], 1u);
  ASSERT_EQ(sup_frfi(session_, req(7), 0, false, fi), kComponentOk);
  EXPECT_EQ(fi[1], 5000u);
  LibraryRequest small = req(8);
  small.room = 499;
  EXPECT_EQ(sup_frfi(session_, small, 0, false, fi), kComponentWsFull);
  std::vector<std::uint32_t> files;
  ASSERT_EQ(sup_flist(session_, req(0), files), kComponentOk);
  EXPECT_EQ(files, (std::vector<std::uint32_t>{5, 6, 7, 8}));
  EXPECT_EQ(sup_flist(session_, req(0, 0, kOther), files), kUnauthorizedFileAccess);
  std::array<std::uint32_t, 8> ui{};
  ASSERT_EQ(sup_frui(session_, req(0), ui), kComponentOk);
  EXPECT_EQ(ui[0], kOwner);
  EXPECT_EQ(ui[2], 3u * 512);   // three one-record components with their headers
  EXPECT_EQ(ui[4], 4u);
  EXPECT_EQ(ui[5], 3000u);
  EXPECT_EQ(ui[6], ui[7]);      // one free extent
  EXPECT_EQ(std::uint64_t(ui[6]) + fs::file_size(lib_), std::uint64_t(kRecordLimit) * 256);
  expect_sound(lib_);
}

TEST_F(StoreOps, LibraryWriteReplaceInsertDelete) {
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(30, i)), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(1, 2), image(400, 9)), kComponentOk);           // replace
  ASSERT_EQ(sup_fwrite_prim(session_, req(1, 1), image(5, 7), true), kComponentOk);       // after 1
  ASSERT_EQ(sup_fwrite_prim(session_, req(1, -1), image(6, 8)), kComponentOk);            // before 1
  ASSERT_EQ(sup_fwrite_prim(session_, req(1, 6), image(7, 6)), kComponentOk);             // count + 1
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 8), image(7, 6)), kComponentNotInFile);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, -8), image(7, 6)), kComponentNotInFile);
  const std::vector<std::vector<std::uint8_t>> want = {image(6, 8), image(30, 1), image(5, 7), image(400, 9),
                                                       image(30, 3), image(7, 6)};
  for (std::size_t k = 1; k <= want.size(); ++k) EXPECT_EQ(pread(1, std::int64_t(k)), want[k - 1]) << k;
  EXPECT_EQ(pread(1, 0), want.back());
  pread(1, 7, kComponentNotInFile);
  LibraryRequest small = req(1, 4);
  small.room = 511;
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread_prim(session_, small, v), kComponentWsFull);
  bool done = false;
  ASSERT_EQ(sup_fcdel(session_, req(1, 2), done), kComponentOk);
  EXPECT_TRUE(done);
  EXPECT_EQ(pread(1, 2), image(5, 7));
  ASSERT_EQ(sup_fcdel(session_, req(1, 0), done), kComponentOk);   // the last
  EXPECT_EQ(pread(1, 0), image(30, 3));
  EXPECT_EQ(sup_fcdel(session_, req(1, 9), done), kComponentNotInFile);
  std::array<std::uint32_t, 9> ci{};
  ASSERT_EQ(sup_frci(session_, req(1, 3), 0x20002, true, ci), kComponentOk);
  EXPECT_EQ(ci[5], 3u * 256);
  EXPECT_EQ(ci[6], 3u);
  expect_sound(lib_);
}

TEST_F(StoreOps, RenameRefusesAnExistingNumberAndReplaceErasesIt) {
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(2), image(10, 2)), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(2), image(10, 3)), kComponentOk);
  bool done = true;
  EXPECT_EQ(sup_fren(session_, req(1), 0, 2, 0, done), kFileInExistence);
  EXPECT_FALSE(done);
  EXPECT_EQ(pread(2, 2), image(10, 3));
  EXPECT_EQ(sup_fren(session_, req(1), kOther, 3, 0, done), kUnauthorizedFileAccess);   // users differ
  EXPECT_EQ(sup_fren(session_, req(9), 0, 3, 0, done), kFileNotInSystem);
  // Replace: file 2 is erased, file 1 takes its number; the caller needs
  // the erase right on file 2, which a new file's owner lacks.
  EXPECT_EQ(sup_frep(session_, req(1), 0, 2, 0, done), kUnauthorizedFileAccess);
  EXPECT_EQ(pread(1, 1), image(10, 1));
  EXPECT_EQ(pread(2, 2), image(10, 3));
  ASSERT_EQ(sup_fwtac(session_, req(2), AccessMatrix{2, {std::int32_t(kOwner), std::int32_t(kAll)}}), kComponentOk);
  ASSERT_EQ(sup_frep(session_, req(1), 0, 2, 0, done), kComponentOk);
  EXPECT_TRUE(done);
  EXPECT_EQ(pread(2, 0), image(10, 1));
  pread(1, 1, kFileNotInSystem);
  std::vector<std::uint32_t> files;
  ASSERT_EQ(sup_flist(session_, req(0), files), kComponentOk);
  EXPECT_EQ(files, std::vector<std::uint32_t>{2});
  // A new lock goes with the rename.
  ASSERT_EQ(sup_fren(session_, req(2), 0, 4, 77, done), kComponentOk);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(sup_fread_prim(session_, req(4, 1), v), kFileLocked);
  EXPECT_EQ(sup_fread_prim(session_, req(4, 1, 0, 77), v), kComponentOk);
  expect_sound(lib_);
}

TEST_F(StoreOps, ReplacingRenameRefusedLeavesBothFiles) {
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(2, 0, 0, 5), image(10, 2)), kComponentOk);   // file 2 locked 5
  bool done = true;
  EXPECT_EQ(sup_frep(session_, req(1), 0, 2, 0, done), kFileLocked);
  EXPECT_EQ(pread(1, 1), image(10, 1));
  // File 1 may not be renamed (its owner code lacks 0x400): file 2 must
  // not be erased for a rename that is then refused.
  ASSERT_EQ(sup_fwtac(session_, req(1), AccessMatrix{2, {std::int32_t(kOwner), 0x1}}), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(3), image(10, 3)), kComponentOk);
  EXPECT_EQ(sup_frep(session_, req(1), 0, 3, 0, done), kUnauthorizedFileAccess);
  EXPECT_EQ(pread(3, 1), image(10, 3));
  expect_sound(lib_);
}

// Each primitive's operation refuses another user whose code lacks its bit.
TEST_F(StoreOps, LibraryRouteAccessBitPerOperation) {
  struct Row {
    const char* what;
    std::uint32_t bit;
    std::function<int(StoreOps&)> op;
  };
  const auto r = [](std::int32_t f, std::int64_t c = 0) {
    LibraryRequest q;
    q.unit = kUnit;
    q.file = f;
    q.component = c;
    q.user = kOwner;
    return q;
  };
  const std::vector<Row> rows = {
      {"read", 0x1, [r](StoreOps& t) { std::vector<std::uint8_t> v; return sup_fread_prim(t.session_, r(1, 1), v); }},
      {"append", 0x8, [r](StoreOps& t) { return sup_fwrite_prim(t.session_, r(1), image(3, 3)); }},
      {"replace", 0x10, [r](StoreOps& t) { return sup_fwrite_prim(t.session_, r(1, 1), image(3, 3)); }},
      {"insert", 0x4, [r](StoreOps& t) { return sup_fwrite_prim(t.session_, r(1, 0), image(3, 3), true); }},
      {"insert at the end", 0x8, [r](StoreOps& t) { return sup_fwrite_prim(t.session_, r(1, 1), image(3, 3), true); }},
      {"delete", 0x80, [r](StoreOps& t) { bool d; return sup_fcdel(t.session_, r(1, 1), d); }},
      {"erase", 0x40, [r](StoreOps& t) { bool d; return sup_ffdel(t.session_, r(1), d); }},
      {"size limit", 0x200, [r](StoreOps& t) { std::uint32_t o; return sup_fsqta(t.session_, r(1), 9000, o); }},
      {"rename", 0x400, [r](StoreOps& t) { bool d; return sup_fren(t.session_, r(1), kOwner, 9, 0, d); }},
      {"hold file", 0x800, [r](StoreOps& t) { bool d; return sup_ffhld(t.session_, r(1), 0, d); }},
      {"hold component", 0x1000, [r](StoreOps& t) { bool d; return sup_fchld(t.session_, r(1, 1), 0, d); }},
      {"read matrix", 0x80000, [r](StoreOps& t) { AccessMatrix m; return sup_frdac_prim(t.session_, r(1), m); }},
      {"set matrix", 0x100000,
       [r](StoreOps& t) {
         return sup_fwtac(t.session_, r(1), AccessMatrix{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess),
                                                              std::int32_t(kOther), std::int32_t(kAll)}});
       }},
      {"file information", 0x8000,
       [r](StoreOps& t) { std::array<std::uint32_t, 12> w{}; return sup_frfi(t.session_, r(1), 0x8002, true, w); }},
      {"component information", 0x20000,
       [r](StoreOps& t) { std::array<std::uint32_t, 9> w{}; return sup_frci(t.session_, r(1, 1), 0x20002, true, w); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(lib_);
    ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
    grant_library(1, kAll & ~row.bit);
    session_.user = kOther;
    EXPECT_EQ(row.op(*this), kUnauthorizedFileAccess);
    session_.user = kOwner;
    grant_library(1, kAll);
    session_.user = kOther;
    EXPECT_EQ(row.op(*this), kComponentOk);
    session_.user = kOwner;
    expect_sound(lib_);
  }
}

TEST_F(StoreOps, LibraryHoldsOfAnotherUser) {
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, i)), kComponentOk);
  grant_library(1, kAll);
  const LibraryRequest mine = req(1, 0, kOwner);
  bool done = false;
  // The owner holds the file exclusively: the other user can do nothing.
  ASSERT_EQ(sup_ffhld(session_, mine, 2, done), kComponentOk);
  ASSERT_TRUE(done);
  session_.user = kOther;
  std::vector<std::uint8_t> v;
  std::uint32_t old = 0;
  std::array<std::uint32_t, 12> fi{};
  std::array<std::uint32_t, 9> ci{};
  AccessMatrix m;
  EXPECT_EQ(sup_fread_prim(session_, req(1, 1, kOwner), v), kFileOrComponentHeld);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 0, kOwner), image(1, 1)), kFileOrComponentHeld);
  EXPECT_EQ(sup_fcdel(session_, req(1, 1, kOwner), done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(sup_ffdel(session_, mine, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(sup_fren(session_, mine, kOwner, 5, 0, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(sup_fsqta(session_, mine, 100, old), kFileOrComponentHeld);
  EXPECT_EQ(sup_fwtac(session_, mine, AccessMatrix{2, {0, 1}}), kFileOrComponentHeld);
  EXPECT_EQ(sup_frfi(session_, mine, 0, true, fi), kFileOrComponentHeld);
  EXPECT_EQ(sup_frfi(session_, mine, 0, false, fi), kComponentOk);
  EXPECT_EQ(fi[10], kOwner);
  EXPECT_EQ(fi[11], 2u);
  EXPECT_EQ(sup_frci(session_, req(1, 1, kOwner), 0, true, ci), kFileOrComponentHeld);
  EXPECT_EQ(sup_frdac_prim(session_, mine, m), kFileOrComponentHeld);
  EXPECT_EQ(sup_ffhld(session_, mine, 0, done), kComponentOk);   // not the holder's to release
  EXPECT_FALSE(done);
  // HoldState 1: readable by others, still not changeable.
  session_.user = kOwner;
  ASSERT_EQ(sup_ffhld(session_, mine, 1, done), kComponentOk);
  session_.user = kOther;
  EXPECT_EQ(sup_fread_prim(session_, req(1, 1, kOwner), v), kComponentOk);
  EXPECT_EQ(sup_frdac_prim(session_, mine, m), kComponentOk);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 1, kOwner), image(1, 1)), kFileOrComponentHeld);
  session_.user = kOwner;
  ASSERT_EQ(sup_ffhld(session_, mine, 0, done), kComponentOk);
  ASSERT_TRUE(done);
  // A component held exclusively by the owner.
  ASSERT_EQ(sup_fchld(session_, req(1, 2, kOwner), 2, done), kComponentOk);
  ASSERT_TRUE(done);
  session_.user = kOther;
  EXPECT_EQ(sup_fread_prim(session_, req(1, 2, kOwner), v), kFileOrComponentHeld);
  LibraryRequest small = req(1, 2, kOwner);
  small.room = 10;   // the hold is reported before the size
  EXPECT_EQ(sup_fread_prim(session_, small, v), kFileOrComponentHeld);
  small.component = 1;
  EXPECT_EQ(sup_fread_prim(session_, small, v), kComponentWsFull);
  EXPECT_EQ(sup_fread_prim(session_, req(1, 1, kOwner), v), kComponentOk);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 2, kOwner), image(1, 1)), kFileOrComponentHeld);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 1, kOwner), image(1, 1), true), kFileOrComponentHeld);
  EXPECT_EQ(sup_frci(session_, req(1, 2, kOwner), 0, true, ci), kFileOrComponentHeld);
  EXPECT_EQ(sup_frci(session_, req(1, 2, kOwner), 0, false, ci), kComponentOk);
  EXPECT_EQ(ci[7], kOwner);
  EXPECT_EQ(sup_fwrite_prim(session_, req(1, 0, kOwner), image(1, 4)), kComponentOk);   // append
  EXPECT_EQ(sup_fchld(session_, req(1, 2, kOwner), 2, done), kComponentOk);
  EXPECT_FALSE(done);
  // Held components block erasing, also for the holder, until released.
  session_.user = kOwner;
  EXPECT_EQ(sup_ffdel(session_, mine, done), kComponentOk);
  EXPECT_FALSE(done);
  ASSERT_EQ(sup_fchld(session_, req(1, 2, kOwner), 0, done), kComponentOk);
  ASSERT_TRUE(done);
  expect_sound(lib_);
  EXPECT_EQ(sup_ffdel(session_, mine, done), kComponentOk);
  EXPECT_TRUE(done);
  pread(1, 1, kFileNotInSystem);
  expect_sound(lib_);
}

TEST_F(StoreOps, LibraryOpenWaitsForAnotherProcess) {
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
  {
    test::ChildLockHolder child(lib_, F_WRLCK, 300);
    EXPECT_EQ(sup_fwrite_prim(session_, req(1), image(10, 2)), kComponentOk);
  }
  {
    // A reader's shared lock lets another reader in at once.
    test::ChildLockHolder child(lib_, F_RDLCK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pread(1, 2), image(10, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  expect_sound(lib_);
}

TEST_F(StoreOps, LibraryMatrixReadAndSet) {
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
  AccessMatrix m;
  ASSERT_EQ(sup_frdac_prim(session_, req(1), m), kComponentOk);
  EXPECT_EQ(m.columns, 2u);
  EXPECT_EQ(m.words, (std::vector<std::int32_t>{std::int32_t(kOwner), std::int32_t(kNewOwnerAccess)}));
  LibraryRequest small = req(1);
  small.room = 511;
  EXPECT_EQ(sup_frdac_prim(session_, small, m), kComponentWsFull);
  ASSERT_EQ(sup_fwtac(session_, req(1), AccessMatrix{2, {std::int32_t(kOwner), 0x3, 0, 0x1}}), kComponentOk);
  ASSERT_EQ(sup_frdac_prim(session_, req(1), m), kComponentOk);
  EXPECT_EQ(m.words, (std::vector<std::int32_t>{std::int32_t(kOwner), 0x3, 0, 0x1}));
  EXPECT_EQ(sup_fwtac(session_, req(1), AccessMatrix{2, std::vector<std::int32_t>(60, 0)}), kComponentDomainError);
  EXPECT_EQ(sup_fwtac(session_, req(1), AccessMatrix{4, {1, 2, 3, 4}}), kComponentDomainError);
  // The other user without 0x80000 may not read it.
  session_.user = kOther;
  EXPECT_EQ(sup_frdac_prim(session_, req(1, 0, kOwner), m), kUnauthorizedFileAccess);
  expect_sound(lib_);
}

TEST_F(StoreOps, ErasingTheFourteenthFileShortensTheFileTable) {
  for (std::int32_t f = 1; f <= 14; ++f) ASSERT_EQ(sup_fwrite_prim(session_, req(f), image(8, std::uint8_t(f))), kComponentOk);
  const auto table_length = [&] {
    const std::uint32_t first = word_at(lib_, 3 * 256 + utab::kRows + 4);
    return word_at(lib_, std::size_t(first) * 256 + ftab::kRunLength);
  };
  EXPECT_EQ(table_length(), 2u);
  ASSERT_EQ(sup_fwtac(session_, req(3), AccessMatrix{2, {std::int32_t(kOwner), std::int32_t(kAll)}}), kComponentOk);
  bool done = false;
  ASSERT_EQ(sup_ffdel(session_, req(3), done), kComponentOk);
  EXPECT_TRUE(done);
  EXPECT_EQ(table_length(), 1u);
  std::vector<std::uint32_t> files;
  ASSERT_EQ(sup_flist(session_, req(0), files), kComponentOk);
  EXPECT_EQ(files, (std::vector<std::uint32_t>{1, 2, 14, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));   // the last row moved up
  EXPECT_EQ(pread(14, 1), image(8, 14));
  // Without the erase right (a new file's owner lacks it) nothing goes.
  EXPECT_EQ(sup_ffdel(session_, req(4), done), kUnauthorizedFileAccess);
  EXPECT_EQ(pread(4, 1), image(8, 4));
  expect_sound(lib_);
}

// Once user 1000's file table outgrows record 4 it moves and record 4 goes
// back to the free queue: a directory, an access matrix or a component may
// then lie there. Every operation of both routes, the checker and the
// repair must find it through the rows that name it.
TEST_F(StoreOps, RecordFourHoldsAnyRunOnceTheFileTableHasMoved) {
  const AccessMatrix stored{3, {std::int32_t(kOther), 0x1, 0, std::int32_t(kOwner), 0, 0}};
  const AccessMatrix everything{2, {std::int32_t(kOwner), std::int32_t(kAll)}};
  struct Case {
    const char* what;
    std::uint32_t tag;    // what record 4 holds once `place` has run
    std::int32_t file;    // the file it belongs to
    std::function<void()> place;
  };
  const auto write_files = [&](std::vector<std::int32_t> numbers) {
    for (std::int32_t f : numbers) ASSERT_EQ(sup_fwrite_prim(session_, req(f), image(8, std::uint8_t(f))), kComponentOk) << f;
  };
  std::vector<std::int32_t> fourteen;
  for (std::int32_t f = 1; f <= 14; ++f) fourteen.push_back(f);
  const Case cases[] = {
      {"a new file's directory", kTagRDIR, 15, [&] {
         write_files(fourteen);
         write_files({15});
       }},
      {"a stored access matrix", kTagAMAT, 2,
       [&] {
         write_files(fourteen);
         ASSERT_EQ(sup_fwtac(session_, req(2), stored), kComponentOk);
       }},
      {"a component", kTagCOMP, 1,
       [&] {
         // File 2 first, so that erasing it frees records 5-7 next to 4.
         std::vector<std::int32_t> order = fourteen;
         std::swap(order[0], order[1]);
         write_files(order);
         ASSERT_EQ(sup_fwtac(session_, req(2), everything), kComponentOk);
         bool done = false;
         ASSERT_EQ(sup_ffdel(session_, req(2), done), kComponentOk);
         ASSERT_TRUE(done);
         ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(600, 77)), kComponentOk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    comp_untie_all(table_);
    fs::remove(lib_);
    fs::remove(path("dup"));
    c.place();
    ASSERT_NE(word_at(lib_, 3 * 256 + utab::kRows + 4), kFirstFileTableRecord);
    ASSERT_EQ(word_at(lib_, 4 * 256), c.tag);
    const auto components = [&](std::int32_t file) {
      std::vector<std::vector<std::uint8_t>> all;
      for (std::int64_t k = 1;; ++k) {
        std::vector<std::uint8_t> v;
        const int e = sup_fread_prim(session_, req(file, k, kOwner), v);
        if (e == kComponentNotInFile) return all;
        EXPECT_EQ(e, kComponentOk) << "file " << file << " component " << k;
        if (e != kComponentOk) return all;
        all.push_back(v);
      }
    };
    // The library route: write, read, information, holds, the matrix.
    ASSERT_EQ(sup_fwrite_prim(session_, req(c.file), image(30, 40)), kComponentOk);
    const auto mine = components(c.file), first = components(1);
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.back(), image(30, 40));
    std::array<std::uint32_t, 12> fi{};
    EXPECT_EQ(sup_frfi(session_, req(c.file), 0, true, fi), kComponentOk);
    EXPECT_EQ(fi[3], mine.size());
    std::array<std::uint32_t, 9> ci{};
    EXPECT_EQ(sup_frci(session_, req(c.file, 1), 0, true, ci), kComponentOk);
    bool done = false;
    EXPECT_EQ(sup_ffhld(session_, req(c.file), 1, done), kComponentOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(sup_ffhld(session_, req(c.file), 0, done), kComponentOk);
    AccessMatrix m;
    EXPECT_EQ(sup_frdac_prim(session_, req(c.file), m), kComponentOk);
    expect_sound(lib_);
    // The ⎕F route on the store's file 1: a tie, its reads, a copy.
    ASSERT_EQ(sup_ftie(session_, utf8_to_internal(lib_), 1, 0, false), kComponentOk);
    EXPECT_EQ(fread(1, 0), first.back());
    ASSERT_EQ(sup_fdup(session_, 1, name("dup"), 0), kComponentOk);
    ASSERT_EQ(sup_ftie(session_, name("dup"), 2, 0, false), kComponentOk);
    for (std::size_t k = 1; k <= first.size(); ++k) EXPECT_EQ(fread(2, std::int64_t(k)), first[k - 1]) << k;
    comp_untie_all(table_);
    expect_sound(path("dup"));
    // The repair closes the store up; everything stays where its rows say.
    ComponentRepairOptions o;
    o.sync = false;
    o.lock_retries = 0;
    o.compact = true;
    ComponentRepairReport r;
    ASSERT_EQ(repair_component_file(lib_, o, r), kComponentOk);
    expect_sound(lib_);
    EXPECT_EQ(components(c.file), mine);
    EXPECT_EQ(components(1), first);
    // Renamed and erased, the file leaves nothing behind.
    ASSERT_EQ(sup_fren(session_, req(c.file), 0, 99, 0, done), kComponentOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(components(99), mine);
    ASSERT_EQ(sup_fwtac(session_, req(99), everything), kComponentOk);
    ASSERT_EQ(sup_ffdel(session_, req(99), done), kComponentOk);
    EXPECT_TRUE(done);
    pread(99, 1, kFileNotInSystem);
    expect_sound(lib_);
  }
}

TEST_F(StoreOps, AnImageWhoseSizeWordIsWrongIsNotWritten) {
  auto bad = image(20, 1);
  bad[4] ^= 0x40;   // the total-size word no longer says the image's length
  EXPECT_EQ(sup_fwrite_prim(session_, req(1), bad), kComponentDomainError);
  make_tied("f", 1);
  EXPECT_EQ(sup_fwrite(session_, 1, 0, false, bad, 0), kComponentDomainError);
  EXPECT_EQ(sup_fwrite(session_, 1, 1, false, bad, 0), kComponentDomainError);
  EXPECT_EQ(fread(1, 1), image(21, 1));
  EXPECT_EQ(slots(1), 1u);
  comp_untie_all(table_);
  expect_sound(path("f"));
  expect_sound(lib_);
}

// ---- the ties' kept ComponentFiles ----

// Runs `change` on the store `path` in a child process (its own
// ComponentFile; no lock, since the forked child shares the parent's lock
// registry and its descriptors, and the parent does nothing meanwhile) and
// waits for it: true when it answered 0.
bool change_in_child(const std::string& path, const std::function<int(ComponentFile&)>& change) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ComponentFile f;
    ComponentStoreSettings s;
    s.sync_at_commit = false;
    f.set_settings(s);
    f.set_session_user(kOwner);
    int e = f.open(path, true);
    if (e == kComponentOk) e = change(f);
    f.close();
    ::_exit(e == kComponentOk ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StoreOps, TiesOfOneFileInOneTaskSeeEachOthersChanges) {
  make_tied("f", 2);
  // A second exclusive tie and a shared one of the same file, each with
  // its records kept by a first read.
  ASSERT_EQ(sup_ftie(session_, name("f"), 2, 0, false), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("f"), 3, 0, true), kComponentOk);
  EXPECT_EQ(fread(2, 2), image(22, 2));
  EXPECT_EQ(fread(3, 2), image(22, 2));
  struct Step {
    const char* what;
    std::function<int()> change;
    std::int32_t seen_by;
    std::uint32_t slots;
    std::int64_t component;   // read through `seen_by` after the change: its image
    std::vector<std::uint8_t> expected;
  };
  const Step steps[] = {
      {"append through 1", [&] { return sup_fwrite(session_, 1, 0, false, image(40, 3), 0); }, 2, 3, 3,
       image(40, 3)},
      {"replace through 2", [&] { return sup_fwrite(session_, 2, 1, false, image(300, 4), 0); }, 1, 3, 1,
       image(300, 4)},
      {"insert through 3", [&] { return sup_fwrite(session_, 3, 1, true, image(9, 5), 0); }, 1, 4, 2, image(9, 5)},
      {"delete through 1", [&] { return sup_fdelete(session_, 1, 2, 0); }, 2, 3, 2, image(22, 2)},
      {"drop through 2", [&] { return sup_fdrop(session_, 2, 1, 0); }, 1, 2, 2, image(22, 2)},
      {"drop through 3", [&] { return sup_fdrop(session_, 3, -1, 0); }, 2, 1, 2, image(22, 2)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.change(), kComponentOk);
    EXPECT_EQ(slots(step.seen_by), step.slots);
    EXPECT_EQ(fread(step.seen_by, step.component), step.expected);
  }
  // The first component was dropped: every tie numbers from 2.
  for (std::int32_t tie : {1, 2, 3}) fread(tie, 1, kComponentNotInFile);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, AccessSetThroughOneTieHoldsForTheOthers) {
  make_tied("f", 1);
  ASSERT_EQ(sup_ftie(session_, name("f"), 2, 0, false), kComponentOk);
  EXPECT_EQ(fread(2, 1), image(21, 1));
  // The owner takes away its own read right through tie 1: tie 2 must not
  // go on with the code it derived before.
  AccessMatrix m{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess & ~0x1u)}};
  ASSERT_EQ(sup_fstac(session_, 1, 0, m), kComponentOk);
  fread(2, 1, kUnauthorizedFileAccess);
  fread(1, 1, kUnauthorizedFileAccess);
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, TieSeesAnotherProcessesChanges) {
  make_tied("f", 2);
  EXPECT_EQ(fread(1, 1), image(21, 1));
  // Untied, another process changes the file; tied again, the new tie
  // reads the file as it now is.
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_TRUE(change_in_child(path("f"), [](ComponentFile& f) {
    if (int e = f.append(image(50, 3))) return e;
    return f.replace(1, image(700, 6));
  }));
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, false), kComponentOk);
  EXPECT_EQ(slots(1), 3u);
  EXPECT_EQ(fread(1, 1), image(700, 6));
  EXPECT_EQ(fread(1, 3), image(50, 3));
  // A shared tie keeps no lock between operations: another process's
  // change in between is seen.
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
  EXPECT_EQ(fread(1, 2), image(22, 2));
  ASSERT_TRUE(change_in_child(path("f"), [](ComponentFile& f) { return f.remove(1, true); }));
  EXPECT_EQ(slots(1), 2u);
  fread(1, 1, kComponentNotInFile);
  EXPECT_EQ(fread(1, 2), image(22, 2));
  EXPECT_EQ(fread(1, 3), image(50, 3));
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, FailedOperationLeavesNoKeptRecords) {
  // Reads refuse an image whose first data byte is 0xEE.
  session_.validator = [](std::span<const std::uint8_t> im, ImageOrder) { return im.size() <= 12 || im[12] != 0xEE; };
  make_tied("f", 1);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(20, 0xEE), 0), kComponentOk);
  EXPECT_EQ(fread(1, 1), image(21, 1));
  // Written behind the exclusive tie's back (no lock is taken): its kept
  // records are not checked, but the failed read lets them go and the
  // next operation reads the file as it is.
  {
    ComponentFile f;
    ComponentStoreSettings st;
    st.sync_at_commit = false;
    f.set_settings(st);
    f.set_session_user(kOwner);
    ASSERT_EQ(f.open(path("f"), true), kComponentOk);
    ASSERT_EQ(f.append(image(30, 3)), kComponentOk);
  }
  fread(1, 2, kDataDamaged);
  EXPECT_EQ(slots(1), 3u);
  EXPECT_EQ(fread(1, 3), image(30, 3));
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, EraseRenameAndDuplicateOfAKeptTie) {
  make_tied("f", 3);
  EXPECT_EQ(fread(1, 3), image(23, 3));
  // Renamed, the tie keeps its descriptor and what it kept.
  ASSERT_EQ(comp_rename(table_, name("f"), name("g"), 1), kComponentOk);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(60, 4), 0), kComponentOk);
  EXPECT_EQ(fread(1, 4), image(60, 4));
  // The copy is of the file as it now is.
  ASSERT_EQ(sup_fdup(session_, 1, name("d"), 0), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, name("d"), 2, 0, false), kComponentOk);
  EXPECT_EQ(slots(2), 4u);
  EXPECT_EQ(fread(2, 4), image(60, 4));
  // Erased and made again under the same tie number: nothing of the old
  // file is kept.
  ASSERT_EQ(comp_erase(table_, name("g"), 1), kComponentOk);
  ASSERT_EQ(sup_fcreate(session_, name("g"), 1), kComponentOk);
  EXPECT_EQ(slots(1), 0u);
  fread(1, 1, kComponentNotInFile);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(5, 9), 0), kComponentOk);
  EXPECT_EQ(fread(1, 1), image(5, 9));
  comp_untie_all(table_);
  expect_sound(path("g"));
  expect_sound(path("d"));
}

TEST_F(StoreOps, LibraryRouteChangeOfATiedFileIsSeenByTheTie) {
  // The LibraryStore tied through its own path: a change by the library
  // route in the same task must not leave the tie's records stale.
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, 1)), kComponentOk);
  ASSERT_EQ(sup_ftie(session_, utf8_to_internal(lib_), 1, 0, false), kComponentOk);
  EXPECT_EQ(fread(1, 1), image(10, 1));
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(11, 2)), kComponentOk);
  EXPECT_EQ(slots(1), 2u);
  EXPECT_EQ(fread(1, 2), image(11, 2));
  comp_untie_all(table_);
  expect_sound(lib_);
}

// A shared tie of the LibraryStore in one tie table (another process, as
// far as the tie can tell: nothing in its table hears of the change) keeps
// its records between operations and must see, at its next operation,
// every change the library route or a tie of another table makes. Each
// case starts from a new store whose file 1 holds image(10, 1) and
// image(11, 2); the change moves the change stamp on.
TEST_F(StoreOps, SharedTieOfAnotherTableSeesEveryLibraryRouteChange) {
  ComponentTieTable other_table;
  ComponentSession other = session_;
  other.ties = &other_table;
  const AccessMatrix everything{2, {std::int32_t(kOwner), std::int32_t(kAll)}};
  const AccessMatrix shared_with_other{
      2, {std::int32_t(kOwner), std::int32_t(kAll), std::int32_t(kOther), std::int32_t(kAll)}};
  const AccessMatrix no_read{2, {std::int32_t(kOwner), std::int32_t(kNewOwnerAccess & ~0x1u)}};
  const auto as_other_user = [&](const std::function<int()>& f) {
    other.user = kOther;
    const int e = f();
    other.user = kOwner;
    return e;
  };
  bool done = false;
  std::uint32_t old_limit = 0;
  struct Case {
    const char* what;
    std::function<void()> setup;   // through `other`, before the tie keeps its records
    std::function<int()> change;   // through `other`
    std::function<void()> seen;    // through tie 1 of session_
    int answer = kComponentOk;     // of the change
  };
  auto bad = image(20, 1);
  bad[4] ^= 0x40;   // a size word that refuses the image after its file was made
  const Case cases[] = {
      {"rename file 1 to 7", nullptr, [&] { return sup_fren(other, req(1), 0, 7, 0, done); },
       [&] { fread(1, 1, kFileNotInSystem); }},
      {"rename file 1 to 7 with lock 5", nullptr, [&] { return sup_fren(other, req(1), 0, 7, 5, done); },
       [&] { fread(1, 2, kFileNotInSystem); }},
      {"replacing rename of file 2 onto 1",
       [&] {
         ASSERT_EQ(sup_fwtac(other, req(1), everything), kComponentOk);
         ASSERT_EQ(sup_fwrite_prim(other, req(2), image(50, 5)), kComponentOk);
       },
       [&] { return sup_frep(other, req(2), 0, 1, 0, done); },
       [&] {
         EXPECT_EQ(slots(1), 1u);
         EXPECT_EQ(fread(1, 1), image(50, 5));
       }},
      {"append", nullptr, [&] { return sup_fwrite_prim(other, req(1), image(12, 3)); },
       [&] {
         EXPECT_EQ(slots(1), 3u);
         EXPECT_EQ(fread(1, 3), image(12, 3));
       }},
      {"replace", nullptr, [&] { return sup_fwrite_prim(other, req(1, 1), image(99, 9)); },
       [&] { EXPECT_EQ(fread(1, 1), image(99, 9)); }},
      {"insert before 1", nullptr, [&] { return sup_fwrite_prim(other, req(1, -1), image(7, 7)); },
       [&] {
         EXPECT_EQ(fread(1, 1), image(7, 7));
         EXPECT_EQ(fread(1, 3), image(11, 2));
       }},
      {"delete component 1", nullptr, [&] { return sup_fcdel(other, req(1, 1), done); },
       [&] {
         EXPECT_EQ(slots(1), 1u);
         EXPECT_EQ(fread(1, 1), image(11, 2));
       }},
      {"erase file 1", [&] { ASSERT_EQ(sup_fwtac(other, req(1), everything), kComponentOk); },
       [&] { return sup_ffdel(other, req(1), done); }, [&] { fread(1, 1, kFileNotInSystem); }},
      {"access matrix without the read right", nullptr, [&] { return sup_fwtac(other, req(1), no_read); },
       [&] { fread(1, 1, kUnauthorizedFileAccess); }},
      {"file held by another user", [&] { ASSERT_EQ(sup_fwtac(other, req(1), shared_with_other), kComponentOk); },
       [&] { return as_other_user([&] { return sup_ffhld(other, req(1, 0, kOwner), 2, done); }); },
       [&] { fread(1, 1, kFileOrComponentHeld); }},
      {"component held by another user",
       [&] { ASSERT_EQ(sup_fwtac(other, req(1), shared_with_other), kComponentOk); },
       [&] { return as_other_user([&] { return sup_fchld(other, req(1, 2, kOwner), 2, done); }); },
       [&] {
         EXPECT_EQ(fread(1, 1), image(10, 1));
         fread(1, 2, kFileOrComponentHeld);
       }},
      {"size limit", nullptr, [&] { return sup_fsqta(other, req(1), 5000, old_limit); },
       [&] {
         std::array<std::uint32_t, 16> w{};
         ASSERT_EQ(sup_frdfi(session_, 1, 0, w), kComponentOk);
         EXPECT_EQ(w[1], 5000u);
       }},
      {"limit for new files", nullptr, [&] { return sup_fsqta(other, req(0), 3000, old_limit); },
       [&] { EXPECT_EQ(fread(1, 2), image(11, 2)); }},
      {"a new file", nullptr, [&] { return sup_fwrite_prim(other, req(2), image(5, 2)); },
       [&] { EXPECT_EQ(fread(1, 2), image(11, 2)); }},
      {"a new file whose row moves the file table",
       [&] {
         for (std::int32_t f = 2; f <= 13; ++f)
           ASSERT_EQ(sup_fwrite_prim(other, req(f), image(8, std::uint8_t(f))), kComponentOk);
       },
       [&] { return sup_fwtac(other, req(14), everything); },
       [&] { EXPECT_EQ(fread(1, 2), image(11, 2)); }},
      // Nothing after the move writes: the stamp the move left stays.
      {"a new file whose row moves the file table, its image refused",
       [&] {
         for (std::int32_t f = 2; f <= 13; ++f)
           ASSERT_EQ(sup_fwrite_prim(other, req(f), image(8, std::uint8_t(f))), kComponentOk);
       },
       [&] { return sup_fwrite_prim(other, req(14), bad); }, [&] { EXPECT_EQ(fread(1, 2), image(11, 2)); },
       kComponentDomainError},
      {"matrix set through a shared tie of the other table",
       [&] { ASSERT_EQ(sup_ftie(other, utf8_to_internal(lib_), 1, 0, true), kComponentOk); },
       [&] { return sup_fstac(other, 1, 0, no_read); }, [&] { fread(1, 1, kUnauthorizedFileAccess); }},
  };
  const std::size_t stamp_at = kUserTableRecord * kRecordBytes + utab::kChangeStamp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(lib_);
    ASSERT_EQ(sup_fwrite_prim(other, req(1), image(10, 1)), kComponentOk);
    ASSERT_EQ(sup_fwrite_prim(other, req(1), image(11, 2)), kComponentOk);
    if (c.setup) c.setup();
    ASSERT_EQ(sup_ftie(session_, utf8_to_internal(lib_), 1, 0, true), kComponentOk);
    EXPECT_EQ(fread(1, 1), image(10, 1));   // the tie keeps the records
    const std::uint32_t stamp = word_at(lib_, stamp_at);
    ASSERT_EQ(c.change(), c.answer);
    EXPECT_GT(word_at(lib_, stamp_at), stamp);
    c.seen();
    comp_untie_all(table_);
    comp_untie_all(other_table);
    expect_sound(lib_);
  }
}

// ---- reads into a given area ----

TEST_F(StoreOps, ReadIntoAnAreaAnswersSizeOrWsFull) {
  make_tied("f", 0);
  const auto big = image(3000, 7);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, big, 0), kComponentOk);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(0, 1), 0), kComponentOk);
  ASSERT_EQ(sup_fwrite_prim(session_, req(1), big), kComponentOk);
  struct Case {
    std::size_t area;
    std::int64_t component;
    int code;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {big.size(), 1, kComponentOk, big},       // exactly the image
      {big.size() + 5000, 1, kComponentOk, big},
      {big.size() - 1, 1, kComponentWsFull, {}},
      {100, 1, kComponentWsFull, {}},           // less than the first record
      {4, 1, kComponentWsFull, {}},             // less than the image's first words
      {0, 1, kComponentWsFull, {}},
      {12, 2, kComponentOk, image(0, 1)},       // a 12-byte image in a 12-byte area
      {12, 3, kComponentNotInFile, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "area " << c.area << " component " << c.component);
    for (bool library : {false, true}) {
      if (library && c.component != 1) continue;
      std::vector<std::uint8_t> area(c.area + 8, 0xA5);
      std::size_t size = 0;
      ImageOrder order{true};
      const std::span<std::uint8_t> given(area.data(), c.area);
      const int e = library ? sup_fread_prim(session_, req(1, 1, kOwner), given, size, &order)
                            : sup_fread(session_, 1, c.component, 0, given, size, &order);
      ASSERT_EQ(e, c.code) << (library ? "library" : "tie");
      if (e == kComponentWsFull) {
        EXPECT_EQ(size, big.size());
      }
      if (e != kComponentOk) continue;
      EXPECT_FALSE(order.other_order);
      ASSERT_EQ(size, c.expected.size());
      EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), area.begin()));
      // Nothing written past the area.
      EXPECT_TRUE(std::all_of(area.end() - 8, area.end(), [](std::uint8_t b) { return b == 0xA5; }));
    }
  }
  comp_untie_all(table_);
  expect_sound(path("f"));
}

TEST_F(StoreOps, ReadIntoAnAreaReportsAHoldBeforeTheSize) {
  make_tied("f", 1);
  ASSERT_EQ(sup_fwrite(session_, 1, 0, false, image(2000, 2), 0), kComponentOk);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  // Another user holds component 2 exclusively.
  ASSERT_TRUE(change_in_child(path("f"), [](ComponentFile& f) -> int {
    f.set_session_user(kOther);
    bool done = false;
    if (int e = f.fhc(2, 2, done)) return e;
    return done ? kComponentOk : kFileOrComponentHeld;
  }));
  ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, false), kComponentOk);
  std::vector<std::uint8_t> area(16);
  std::size_t size = 0;
  EXPECT_EQ(sup_fread(session_, 1, 2, 0, area, size), kFileOrComponentHeld);
  area.resize(4096);
  EXPECT_EQ(sup_fread(session_, 1, 2, 0, area, size), kFileOrComponentHeld);
  EXPECT_EQ(sup_fread(session_, 1, 1, 0, area, size), kComponentOk);
  EXPECT_EQ(size, image(21, 1).size());
  comp_untie_all(table_);
}

// A write refused for a hold is refused so whatever its component number:
// appending past the next number or inserting past it, to a file another
// user holds, or inserting while a component is held, is FILE OR
// COMPONENT HELD, not COMPONENT NOT IN FILE; replacing a component another
// user holds is FILE OR COMPONENT HELD even when its entry carries the
// damaged mark. On both routes.
TEST_F(StoreOps, AWriteRefusedForAHoldIsHeldWhateverItsNumber) {
  make_tied("f", 3);
  ASSERT_EQ(comp_untie(table_, 1), kComponentOk);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(sup_fwrite_prim(session_, req(1), image(10, i)), kComponentOk);
  grant_library(1, kAll);
  // File 1's directory in each (first row of the file table in record 4).
  auto directory_of = [](const std::string& file) {
    return std::size_t(word_at(file, 4 * kRecordBytes + ftab::row_offset(0) + 4)) * kRecordBytes;
  };
  const std::size_t lib_dir = directory_of(lib_), tie_dir = directory_of(path("f"));
  // The hold of another user: on the library route the owner holds and
  // kOther writes; on the ⎕F route a store opened as kOther holds and the
  // session (the owner) writes through tie 1, tied shared after the hold.
  auto hold = [&](bool library, std::uint32_t component, std::uint32_t state) {
    bool done = false;
    if (library) {
      session_.user = kOwner;
      const LibraryRequest r = req(1, component, kOwner);
      ASSERT_EQ(component == 0 ? sup_ffhld(session_, r, state, done) : sup_fchld(session_, r, state, done),
                kComponentOk);
      session_.user = kOther;
    } else {
      comp_untie_all(table_);
      ComponentFile holder;
      ASSERT_EQ(holder.open(path("f"), true), kComponentOk);
      holder.set_settings({.sync_at_commit = false});
      holder.set_session_user(kOther);
      ASSERT_EQ(component == 0 ? holder.fhf(state, done) : holder.fhc(component, state, done), kComponentOk);
      holder.close();
      session_.user = kOwner;
      ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
    }
    ASSERT_TRUE(done);
  };
  auto write = [&](bool library, std::int64_t component, bool insert_after) {
    return library ? sup_fwrite_prim(session_, req(1, component, kOwner), image(5, 9), insert_after)
                   : sup_fwrite(session_, 1, component, insert_after, image(5, 9), 0);
  };
  auto mark_damaged = [&](bool library, bool on) {
    if (!library) comp_untie_all(table_);
    const std::string& file = library ? lib_ : path("f");
    const std::size_t at = (library ? lib_dir : tie_dir) + rdir::entry_offset(2) + 4;
    poke_word(file, at, on ? 0x80000000u : 0);
    if (!library) {
      ASSERT_EQ(sup_ftie(session_, name("f"), 1, 0, true), kComponentOk);
    }
  };
  for (const bool library : {true, false}) {
    SCOPED_TRACE(library ? "library route" : "tie route");
    struct Case {
      const char* name;
      std::uint32_t held;          // 0: the file, else that component
      std::int64_t component;
      bool insert_after;
      bool damaged;                // component 2's entry marked damaged
      int after;                   // the answer once the hold is released (and the mark cleared)
    };
    const Case cases[] = {
        {"append past the next number, file held", 0, 9, false, false, kComponentNotInFile},
        {"insert past the next number, file held", 0, 8, true, false, kComponentNotInFile},
        {"insert past the next number, component 2 held", 2, 8, true, false, kComponentNotInFile},
        {"replace a held component marked damaged", 2, 2, false, true, kComponentOk},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      hold(library, c.held, 2);
      if (c.damaged) mark_damaged(library, true);
      EXPECT_EQ(write(library, c.component, c.insert_after), kFileOrComponentHeld);
      if (c.damaged) mark_damaged(library, false);
      hold(library, c.held, 0);
      EXPECT_EQ(write(library, c.component, c.insert_after), c.after);
    }
  }
  comp_untie_all(table_);
  expect_sound(lib_);
  expect_sound(path("f"));
}

}  // namespace
}  // namespace component_store_test
}  // namespace zema
