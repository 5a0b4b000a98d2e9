// Holds recorded in a component file (the file's and single components'),
// what they refuse to other users and to their holder, the held-component
// count kept by the store and verified by the checker, the host lock of
// another process seen by the store's operations, and the checker program
// run on good and damaged files. Every test that writes a store ends by
// running the checker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "files/component_locks.h"
#include "tests/unit/support/child_lock.h"

namespace zema {
namespace component_holds_test {
namespace {

using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::image;
using component_test::ProgramResult;
using component_test::run_checker;
using component_test::poke_word;
using component_test::word_at;

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOther = 2000;          // a second user of user 1000's file
constexpr std::size_t kDirectory = 5 * 256;     // file 1's directory in a fresh store

// The header record's byte offset of component k of file 1.
std::size_t header_at(const std::string& path, std::uint32_t k) {
  return std::size_t(word_at(path, kDirectory + rdir::entry_offset(k))) * kRecordBytes;
}

class Holds : public ComponentFileTest {
 protected:
  // The holder (session user 1000) makes the store with three components;
  // `other` opens the same file as session user 2000.
  void SetUp() override {
    ComponentFileTest::SetUp();
    make(holder_);
    for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(holder_.append(image(40, i)), kComponentOk);
    ASSERT_EQ(other_.open(path_, true), kComponentOk);
    other_.set_session_user(kOther);
    other_.set_settings({.sync_at_commit = false});
  }
  std::uint32_t held_count(ComponentFile& f) {
    std::uint32_t n = 99;
    EXPECT_EQ(f.held_components(n), kComponentOk);
    return n;
  }
  ComponentFile holder_, other_;
};

// What each operation answers to a user, as a table of named calls.
struct Operation {
  const char* name;
  int (*run)(ComponentFile&);
};

const Operation kOperations[] = {
    {"read 2", [](ComponentFile& f) { std::vector<std::uint8_t> v; return f.read(2, v); }},
    {"append", [](ComponentFile& f) { return f.append(image(20, 9)); }},
    {"replace 2", [](ComponentFile& f) { return f.replace(2, image(30, 8)); }},
    {"replace 1", [](ComponentFile& f) { return f.replace(1, image(30, 7)); }},
    {"insert 1", [](ComponentFile& f) { return f.insert(1, image(10, 6)); }},
    {"remove 3", [](ComponentFile& f) { return f.remove(3); }},
    {"drop 1", [](ComponentFile& f) { return f.remove(1, true); }},
    {"size limit", [](ComponentFile& f) { return f.set_size_limit(1'000'000); }},
    {"access matrix", [](ComponentFile& f) { return f.set_access_matrix({}); }},
};

int run(const char* name, ComponentFile& f) {
  for (const Operation& op : kOperations)
    if (std::string(op.name) == name) return op.run(f);
  ADD_FAILURE() << "no operation " << name;
  return -1;
}

TEST_F(Holds, AFileHeldByOneUserRefusesOthersEveryChangeAndReadsUnlessStateOne) {
  struct Case {
    std::uint32_t state;
    const char* op;
    int other_gets;
  };
  const Case cases[] = {
      {1, "read 2", kComponentOk},           {2, "read 2", kFileOrComponentHeld},
      {1, "append", kFileOrComponentHeld},   {1, "replace 1", kFileOrComponentHeld},
      {1, "insert 1", kFileOrComponentHeld}, {1, "remove 3", kFileOrComponentHeld},
      {1, "drop 1", kFileOrComponentHeld},   {1, "size limit", kFileOrComponentHeld},
      {2, "access matrix", kFileOrComponentHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " with HoldState " + std::to_string(c.state));
    bool done = false;
    ASSERT_EQ(holder_.fhf(c.state, done), kComponentOk);
    ASSERT_TRUE(done);
    std::uint32_t user = 0, state = 0;
    ASSERT_EQ(other_.file_hold(user, state), kComponentOk);
    EXPECT_EQ(user, kDefaultUser);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(run(c.op, other_), c.other_gets);
    // The holder itself is never refused.
    EXPECT_EQ(run(c.op, holder_), kComponentOk);
    ASSERT_EQ(holder_.fhf(0, done), kComponentOk);
    ASSERT_TRUE(done);
    expect_sound(path_);
  }
  // Released: the other user's changes go through again.
  EXPECT_EQ(other_.append(image(5)), kComponentOk);
  expect_sound(path_);
}

TEST_F(Holds, OnlyTheHolderChangesOrReleasesAFileHold) {
  bool done = true;
  ASSERT_EQ(holder_.fhf(2, done), kComponentOk);
  ASSERT_TRUE(done);
  EXPECT_EQ(other_.fhf(2, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(other_.fhf(0, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(other_.fhc(1, 2, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(other_.erase_file(1), kFileOrComponentHeld);
  std::uint32_t user = 0, state = 0;
  ASSERT_EQ(holder_.file_hold(user, state), kComponentOk);
  EXPECT_EQ(user, kDefaultUser);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(held_count(holder_), 0u);
  ASSERT_EQ(holder_.fhf(0, done), kComponentOk);
  EXPECT_TRUE(done);
  ASSERT_EQ(holder_.file_hold(user, state), kComponentOk);
  EXPECT_EQ(user, 0u);
  EXPECT_EQ(state, 0u);
  expect_sound(path_);
}

TEST_F(Holds, AComponentHeldWithStateOneIsReadableButNotReplaceableByOthers) {
  bool done = false;
  ASSERT_EQ(holder_.fhc(2, 1, done), kComponentOk);
  ASSERT_TRUE(done);
  EXPECT_EQ(held_count(other_), 1u);
  std::array<std::uint32_t, 9> words{};
  ASSERT_EQ(other_.component_info(2, words), kComponentOk);
  EXPECT_EQ(words[7], kDefaultUser);
  EXPECT_EQ(words[8], 1u);
  std::vector<std::uint8_t> v;
  ASSERT_EQ(other_.read(2, v), kComponentOk);
  EXPECT_EQ(v, image(40, 2));
  EXPECT_EQ(other_.replace(2, image(8)), kFileOrComponentHeld);
  // Other components and appending are not held.
  EXPECT_EQ(other_.replace(1, image(8)), kComponentOk);
  EXPECT_EQ(other_.append(image(8)), kComponentOk);
  // The holder replaces its component; the hold stays with the new run.
  ASSERT_EQ(holder_.replace(2, image(600, 4)), kComponentOk);
  ASSERT_EQ(other_.component_info(2, words), kComponentOk);
  EXPECT_EQ(words[7], kDefaultUser);
  EXPECT_EQ(words[8], 1u);
  EXPECT_EQ(other_.replace(2, image(8)), kFileOrComponentHeld);
  expect_sound(path_);
}

TEST_F(Holds, AnExclusivelyHeldComponentRefusesOthersReadsButNotItsHolders) {
  bool done = false;
  ASSERT_EQ(holder_.fhc(3, 7, done), kComponentOk);
  ASSERT_TRUE(done);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(other_.read(3, v), kFileOrComponentHeld);
  EXPECT_EQ(other_.read(0, v), kFileOrComponentHeld);   // the last is component 3
  EXPECT_EQ(other_.read(2, v), kComponentOk);
  ASSERT_EQ(holder_.read(3, v), kComponentOk);
  EXPECT_EQ(v, image(40, 3));
  // Another user can neither take nor release it.
  EXPECT_EQ(other_.fhc(3, 1, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(other_.fhc(3, 0, done), kComponentOk);
  EXPECT_FALSE(done);
  EXPECT_EQ(held_count(holder_), 1u);
  expect_sound(path_);
}

TEST_F(Holds, HeldComponentsBlockStructuralChangesForEveryoneUntilReleased) {
  bool done = false;
  ASSERT_EQ(holder_.fhc(1, 2, done), kComponentOk);
  ASSERT_TRUE(done);
  for (const char* op : {"insert 1", "remove 3", "drop 1", "size limit", "access matrix"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(run(op, holder_), kFileOrComponentHeld);
    EXPECT_EQ(run(op, other_), kFileOrComponentHeld);
  }
  EXPECT_EQ(holder_.erase_file(1), kFileOrComponentHeld);
  EXPECT_EQ(other_.erase_file(1), kFileOrComponentHeld);
  // Holding the whole file is refused too, even to the component's holder.
  EXPECT_EQ(holder_.fhf(1, done), kComponentOk);
  EXPECT_FALSE(done);
  expect_sound(path_);
  // Released: the count is 0 again and the file may be erased.
  ASSERT_EQ(holder_.fhc(1, 0, done), kComponentOk);
  ASSERT_TRUE(done);
  EXPECT_EQ(held_count(holder_), 0u);
  EXPECT_EQ(word_at(path_, header_at(path_, 1) + comp::kHoldUser), 0u);
  EXPECT_EQ(word_at(path_, header_at(path_, 1) + comp::kHoldState), 0u);
  expect_sound(path_);
  EXPECT_EQ(other_.erase_file(1), kComponentOk);
  expect_sound(path_);
}

TEST_F(Holds, TheHeldCountFollowsHoldsTakenChangedAndReleased) {
  bool done = false;
  struct Step {
    std::uint32_t k, state, count_after;
  };
  const Step steps[] = {
      {1, 1, 1}, {1, 2, 1},   // a hold changed is not counted twice
      {3, 1, 2}, {2, 0, 2},   // releasing a component not held changes nothing
      {1, 0, 1}, {3, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("component " + std::to_string(s.k) + " state " + std::to_string(s.state));
    ASSERT_EQ(holder_.fhc(s.k, s.state, done), kComponentOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(held_count(other_), s.count_after);
    expect_sound(path_);
  }
}

TEST_F(Holds, ComponentHoldsRespectTheFileHoldAndTheComponentsPresence) {
  bool done = true;
  EXPECT_EQ(holder_.fhc(4, 1, done), kComponentNotInFile);
  EXPECT_EQ(holder_.fhc(0, 1, done), kComponentNotInFile);
  EXPECT_FALSE(done);
  poke_word(path_, kDirectory + rdir::entry_offset(2) + 4, kComponentDamaged);
  EXPECT_EQ(holder_.fhc(2, 1, done), kDataDamaged);
  poke_word(path_, kDirectory + rdir::entry_offset(2) + 4, 0);
  // The file's holder may hold its components, and still release the file.
  ASSERT_EQ(holder_.fhf(2, done), kComponentOk);
  ASSERT_TRUE(done);
  EXPECT_EQ(other_.fhc(1, 1, done), kComponentOk);
  EXPECT_FALSE(done);
  ASSERT_EQ(holder_.fhc(1, 1, done), kComponentOk);
  ASSERT_TRUE(done);
  ASSERT_EQ(holder_.fhf(0, done), kComponentOk);
  EXPECT_TRUE(done);
  EXPECT_EQ(held_count(holder_), 1u);
  expect_sound(path_);
}

TEST_F(Holds, HoldWordsLeftInAHeaderWhileTheCountIsZeroHoldNothing) {
  // A hold whose directory write never happened: the header says held by
  // user 2000, the count says no component is held.
  poke_word(path_, header_at(path_, 2) + comp::kHoldUser, kOther);
  poke_word(path_, header_at(path_, 2) + comp::kHoldState, 2);
  // Met by a process that opens the file after the failed write, as the
  // writer's own would not live on past it.
  holder_.close();
  ASSERT_EQ(holder_.open(path_, true), kComponentOk);
  std::vector<std::uint8_t> v;
  EXPECT_EQ(holder_.read(2, v), kComponentOk);
  EXPECT_EQ(holder_.replace(2, image(12)), kComponentOk);
  bool done = false;
  struct Step {
    std::uint32_t state, count_after, user_after;
  };
  // Taking it counts it; releasing it clears the words and the count.
  for (const Step& s : {Step{1, 1, kDefaultUser}, Step{0, 0, 0}}) {
    ASSERT_EQ(holder_.fhc(2, s.state, done), kComponentOk);
    EXPECT_TRUE(done);
    EXPECT_EQ(held_count(holder_), s.count_after);
    EXPECT_EQ(word_at(path_, header_at(path_, 2) + comp::kHoldUser), s.user_after);
    EXPECT_EQ(word_at(path_, header_at(path_, 2) + comp::kHoldState), s.state);
    expect_sound(path_);
  }
}

TEST_F(Holds, HoldsLastInTheFileAcrossClosingAndReopening) {
  bool done = false;
  ASSERT_EQ(holder_.fhf(2, done), kComponentOk);
  ASSERT_EQ(holder_.fhc(2, 1, done), kComponentOk);
  holder_.close();
  other_.close();
  ComponentFile again;
  ASSERT_EQ(again.open(path_, true), kComponentOk);
  again.set_session_user(kOther);
  EXPECT_EQ(again.append(image(4)), kFileOrComponentHeld);
  again.set_session_user(kDefaultUser);
  EXPECT_EQ(again.append(image(4)), kComponentOk);
  EXPECT_EQ(held_count(again), 1u);
  expect_sound(path_);
}

TEST_F(Holds, TheCheckerReportsHoldWordsThatDisagree) {
  bool done = false;
  ASSERT_EQ(holder_.fhc(2, 1, done), kComponentOk);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    const char* expect;
  };
  const Case cases[] = {
      {"count too high", kDirectory + rdir::kHeldCount, 2, "held-component count 2, components held 1"},
      {"count too low", kDirectory + rdir::kHeldCount, 0, "held-component count 0, components held 1"},
      {"state without user", header_at(path_, 2) + comp::kHoldUser, 0, "component 2: holding user 0 with HoldState 1"},
      {"file user without state", kDirectory + rdir::kHoldUser, kOther, "file holding user 2000 with HoldState 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t saved = word_at(path_, c.offset);
    poke_word(path_, c.offset, c.value);
    const ComponentCheckReport r = check_component_file(path_);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find(c.expect), std::string::npos) << r.problems[0];
    poke_word(path_, c.offset, saved);
    expect_sound(path_);
  }
}

// ---- host locks of another process ----

// A child process that holds the exclusive lock of a file (as a tie or a
// writing operation of another session does), with the kernel's own call:
// the lock registry copied from the parent shares the parent's open file
// descriptions, and their locks.
struct OtherProcessLock : test::ChildLockHolder {
  explicit OtherProcessLock(const std::string& path) : ChildLockHolder(path, F_WRLCK, -1, F_OFD_SETLK) {}
};

TEST_F(Holds, AStoreThatLocksItsOperationsReportsAnotherProcessesLockAsHeld) {
  holder_.close();
  other_.close();
  ComponentFile f;
  f.set_settings({.sync_at_commit = false, .lock_retries = 2});
  ASSERT_EQ(f.open(path_, true), kComponentOk);
  {
    OtherProcessLock lock(path_);
    std::vector<std::uint8_t> v;
    std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
    const auto start = Clock::now();
    EXPECT_EQ(f.read(1, v), kFileOrComponentHeld);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));   // it retried
    EXPECT_EQ(f.append(image(10)), kFileOrComponentHeld);
    EXPECT_EQ(f.info(count, drop, used, limit), kFileOrComponentHeld);
    ComponentFile g;
    g.set_settings({.sync_at_commit = false, .lock_retries = 0});
    EXPECT_EQ(g.open(path_, false), kFileOrComponentHeld);
    EXPECT_FALSE(g.is_open());
  }
  std::vector<std::uint8_t> v;
  ASSERT_EQ(f.read(1, v), kComponentOk);
  EXPECT_EQ(v, image(40, 1));
  std::uint32_t k = 0;
  ASSERT_EQ(f.append(image(10), &k), kComponentOk);
  EXPECT_EQ(k, 4u);
  f.close();
  // Each operation let its lock go: another process can lock the file.
  { OtherProcessLock lock(path_); }
  expect_sound(path_);
}

TEST_F(Holds, ASharedTieReadWaitsForAnotherProcessThenFailsAsHeld) {
  holder_.close();
  other_.close();
  ComponentTieTable table;
  ComponentTie& t = table.slots[0];
  int error = 0;
  ASSERT_EQ(host_open_afl_write(path_.c_str(), false, &t.descriptor, &error), 0);
  t.tie = 1;
  t.path = path_;
  ComponentFile f;
  ASSERT_EQ(f.attach(t.descriptor, true), kComponentOk);
  // One operation of a shared tie: its lock, the store's call, the unlock.
  auto tied_read = [&](std::vector<std::uint8_t>& v) {
    if (const int e = component_lock_error(comp_lock(table, 1, 0))) return e;
    const int e = f.read(1, v);
    comp_unlock(table, 1);
    return e;
  };
  std::vector<std::uint8_t> v;
  {
    OtherProcessLock lock(path_);
    const auto start = Clock::now();
    EXPECT_EQ(tied_read(v), kFileOrComponentHeld);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(waited, 4.5);
    EXPECT_LT(waited, 8.0);
  }
  ASSERT_EQ(tied_read(v), kComponentOk);
  EXPECT_EQ(v, image(40, 1));
  EXPECT_EQ(component_lock_error(comp_lock(table, 2, 0)), kFileNotInSystem);
  EXPECT_EQ(component_lock_error(comp_lock(table, 1, 5)), kUnauthorizedFileAccess);
  f.close();
  ASSERT_EQ(host_close_afl(&t.descriptor, &error), 0);
  expect_sound(path_);
}

// ---- the checker program ----

TEST_F(Holds, TheCheckerProgramPassesASoundFileAndNamesTheFaultOfADamagedOne) {
  bool done = false;
  ASSERT_EQ(holder_.fhc(1, 1, done), kComponentOk);
  holder_.close();
  other_.close();
  const ProgramResult good = run_checker("'" + path_ + "'");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("sound, 1 files, 3 components"), std::string::npos) << good.output;

  poke_word(path_, kDirectory + rdir::kHeldCount, 0);
  const ProgramResult bad = run_checker("'" + path_ + "'");
  EXPECT_EQ(bad.status, 1) << bad.output;
  EXPECT_NE(bad.output.find("held-component count 0, components held 1"), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("sound"), std::string::npos) << bad.output;

  const ProgramResult missing = run_checker("'" + dir_ + "/none.aqf'");
  EXPECT_NE(missing.status, 0) << missing.output;
  EXPECT_FALSE(missing.output.empty());
}

}  // namespace
}  // namespace component_holds_test
}  // namespace zema
