// Component-file locks: between processes (forked children that lock with
// the kernel's own calls), between threads of this process, the ⎕FHOLD
// wait and its interruption, and the process's lock registry.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/component_locks.h"
#include "host/task.h"
#include "tests/unit/support/child_lock.h"

namespace zema {
namespace component_locks_test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Kernel { Ofd, Classic };

// Whether a new process could take lock `type` (F_RDLCK or F_WRLCK) on the
// whole of `path` at once, with OFD or with classic per-process locks.
bool other_process_gets(const std::string& path, short type, Kernel kind = Kernel::Ofd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    const int cmd = kind == Kernel::Ofd ? F_OFD_SETLK : F_SETLK;
    ::_exit(fd >= 0 && ::fcntl(fd, cmd, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child process holding a classic per-process lock on a file.
using LockHolder = test::ChildLockHolder;

// A task whose attention the test raises.
using HoldAttentionTask = test::AttentionTask;

int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

class ComponentLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zema_cflocks_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (ComponentTie& t : table_.slots)
      if (t.tie != 0) host_close_afl(&t.descriptor, &error_);
    std::filesystem::remove_all(dir_);
  }
  // A new file of the test's folder, with some bytes in it.
  std::string make(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0666);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    return path;
  }
  // Ties `path` in the table under `tie` as the tie layer does: opened
  // read-write, exclusive ties locked for their life.
  void tie(const std::string& path, std::int32_t tie, bool exclusive, std::int32_t passnumber = 0) {
    for (ComponentTie& t : table_.slots) {
      if (t.tie != 0) continue;
      ASSERT_EQ(host_open_afl_write(path.c_str(), exclusive, &t.descriptor, &error_), 0);
      t.path = path;
      t.tie = tie;
      t.exclusive = exclusive;
      t.passnumber = passnumber;
      return;
    }
    FAIL() << "no free slot";
  }
  ComponentTie& slot(std::int32_t tie) { return table_.slots[find_comp_tie(table_, tie)]; }

  std::string dir_;
  ComponentTieTable table_;
  int error_ = 0;
};

// ---- between processes ----

TEST_F(ComponentLocks, ExclusiveAndSharedLocksAgainstAnotherProcess) {
  const std::string path = make("a");
  int fd = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), false, &fd, &error_), 0);
  struct Case {
    const char* held;  // what this process holds
    bool other_reads;
    bool other_writes;
  };
  for (const Case& c : {Case{"none", true, true}, Case{"exclusive", false, false}, Case{"shared", true, false},
                        Case{"none", true, true}}) {
    SCOPED_TRACE(c.held);
    const std::string held = c.held;
    if (held == "exclusive") {
      ASSERT_EQ(host_lock_afl(fd, &error_, 0), 0);
    } else if (held == "shared") {
      ASSERT_EQ(host_lock_shared_afl(fd, &error_, 0), 0);  // lowers the exclusive one
    } else {
      ASSERT_EQ(host_unlock_afl(fd, &error_), 0);
    }
    for (const Kernel k : {Kernel::Ofd, Kernel::Classic}) {
      EXPECT_EQ(other_process_gets(path, F_RDLCK, k), c.other_reads);
      EXPECT_EQ(other_process_gets(path, F_WRLCK, k), c.other_writes);
    }
  }
  EXPECT_EQ(host_close_afl(&fd, &error_), 0);
  EXPECT_EQ(fd, -1);
}

TEST_F(ComponentLocks, OpeningReportsMissingFilesAndLocksHeldElsewhere) {
  int fd = 7;
  EXPECT_EQ(host_open_afl_read((dir_ + "/missing").c_str(), &fd, &error_), 1);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(host_open_afl_write((dir_ + "/missing").c_str(), true, &fd, &error_), 1);
  const std::string path = make("b");
  {
    // Another process's shared lock lets a read open at once and keeps a
    // locking write open out; a lock that goes while we retry is taken.
    LockHolder reader(path, F_RDLCK, 300);
    ASSERT_EQ(host_open_afl_read(path.c_str(), &fd, &error_), 0);
    EXPECT_FALSE(other_process_gets(path, F_WRLCK));
    EXPECT_EQ(host_close_afl(&fd, &error_), 0);
    const auto start = Clock::now();
    ASSERT_EQ(host_open_afl_write(path.c_str(), true, &fd, &error_), 0);
    EXPECT_GT(seconds_since(start), 0.1);
    EXPECT_FALSE(other_process_gets(path, F_RDLCK));
    EXPECT_EQ(host_close_afl(&fd, &error_), 0);
    EXPECT_TRUE(other_process_gets(path, F_WRLCK));
  }
  {
    LockHolder writer(path, F_WRLCK);
    // Without the lock the open is granted; a single try is refused.
    ASSERT_EQ(host_open_afl_write(path.c_str(), false, &fd, &error_), 0);
    EXPECT_EQ(host_lock_afl(fd, &error_, 0), 4);
    EXPECT_EQ(host_lock_shared_afl(fd, &error_, 0), 4);
    EXPECT_EQ(host_close_afl(&fd, &error_), 0);
  }
}

TEST_F(ComponentLocks, SharedTieOperationFailsAsHeldAfterItsRetries) {
  const std::string path = make("shared");
  tie(path, 1, false);
  LockHolder holder(path, F_WRLCK);
  const auto start = Clock::now();
  EXPECT_EQ(comp_lock(table_, 1, 0), 4);
  const double waited = seconds_since(start);
  EXPECT_GT(waited, 4.5);
  EXPECT_LT(waited, 8.0);
  holder.release();
  ASSERT_EQ(comp_lock(table_, 1, 0), 0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK));
  ASSERT_EQ(comp_unlock(table_, 1), 0);
  EXPECT_TRUE(other_process_gets(path, F_WRLCK));
}

TEST_F(ComponentLocks, TieLocksCheckTheTieAndSkipLocksAlreadyHeld) {
  const std::string shared = make("s"), exclusive = make("x");
  tie(shared, 1, false, 5);
  tie(exclusive, 2, true);
  EXPECT_EQ(comp_lock(table_, 9, 0), 1);
  EXPECT_EQ(comp_lock(table_, 1, 0), 6);
  EXPECT_TRUE(other_process_gets(shared, F_WRLCK));  // the refused request took nothing
  // An exclusive tie's operation neither takes nor ends a lock: its
  // lock stays after comp_unlock.
  EXPECT_EQ(comp_lock(table_, 2, 0), 0);
  EXPECT_EQ(comp_unlock(table_, 2), 0);
  EXPECT_FALSE(other_process_gets(exclusive, F_RDLCK));
  EXPECT_EQ(comp_unlock(table_, 9), 0);
}

// ---- ⎕FHOLD ----

TEST_F(ComponentLocks, HoldWaitsForAnotherProcessThenHoldsUntilReleased) {
  const std::string a = make("a"), b = make("b");
  tie(a, 1, false);
  tie(b, 2, false, 3);
  const std::int32_t ties[] = {1, 2};
  const std::int32_t passnumbers[] = {0, 3};
  {
    LockHolder holder(b, F_WRLCK, 300);
    const auto start = Clock::now();
    ASSERT_EQ(comp_hold(table_, ties, passnumbers, 2), 0);
    EXPECT_GT(seconds_since(start), 0.2);
  }
  EXPECT_TRUE(slot(1).held && slot(2).held && table_.some_held);
  EXPECT_FALSE(other_process_gets(a, F_RDLCK));
  EXPECT_FALSE(other_process_gets(b, F_RDLCK));
  // A held tie's operations take no lock of their own and leave the hold.
  EXPECT_EQ(comp_lock(table_, 1, 0), 0);
  EXPECT_EQ(comp_unlock(table_, 1), 0);
  EXPECT_FALSE(other_process_gets(a, F_RDLCK));
  // The next hold lets the previous ones go first.
  ASSERT_EQ(comp_hold(table_, ties + 1, passnumbers + 1, 1), 0);
  EXPECT_FALSE(slot(1).held);
  EXPECT_TRUE(other_process_gets(a, F_WRLCK));
  EXPECT_FALSE(other_process_gets(b, F_WRLCK));
  // An empty hold releases everything.
  ASSERT_EQ(comp_hold(table_, nullptr, nullptr, 0), 0);
  EXPECT_FALSE(slot(2).held || table_.some_held);
  EXPECT_TRUE(other_process_gets(b, F_WRLCK));
}

TEST_F(ComponentLocks, HoldRefusesUnknownTiesAndWrongPassnumbersHoldingNothing) {
  const std::string a = make("a"), x = make("x");
  tie(a, 1, false, 7);
  tie(x, 2, true);
  const std::int32_t first[] = {1};
  const std::int32_t seven[] = {7};
  ASSERT_EQ(comp_hold(table_, first, seven, 1), 0);
  struct Case {
    std::vector<std::int32_t> ties;
    std::vector<std::int32_t> passnumbers;  // empty: none given
    int result;
  };
  for (const Case& c : {Case{{1, 4}, {7, 0}, 40}, Case{{1}, {}, 84}, Case{{2, 1}, {0, 8}, 84}}) {
    SCOPED_TRACE(c.result);
    ASSERT_EQ(comp_hold(table_, first, seven, 1), 0);
    EXPECT_EQ(comp_hold(table_, c.ties.data(), c.passnumbers.empty() ? nullptr : c.passnumbers.data(),
                        static_cast<int>(c.ties.size())),
              c.result);
    EXPECT_FALSE(slot(1).held || table_.some_held);
    EXPECT_TRUE(other_process_gets(a, F_WRLCK));
  }
  // An exclusive tie is held already: it is not marked, and keeps its lock
  // when the hold is released.
  const std::int32_t both[] = {2, 1};
  const std::int32_t pass[] = {0, 7};
  ASSERT_EQ(comp_hold(table_, both, pass, 2), 0);
  EXPECT_FALSE(slot(2).held);
  EXPECT_TRUE(slot(1).held);
  comp_release_all(table_);
  EXPECT_FALSE(slot(1).held || table_.some_held);
  EXPECT_FALSE(other_process_gets(x, F_RDLCK));
  EXPECT_TRUE(other_process_gets(a, F_WRLCK));
  // Holding only exclusive ties marks nothing.
  ASSERT_EQ(comp_hold(table_, both, pass, 1), 0);
  EXPECT_FALSE(slot(2).held || table_.some_held);
}

TEST_F(ComponentLocks, AnAttentionEndsAHoldWaitWithNothingHeld) {
  const std::string a = make("a"), b = make("b");
  tie(a, 1, false);
  tie(b, 2, false);
  LockHolder holder(b, F_WRLCK);
  HoldAttentionTask task;
  APLTask* saved = find_my_task();
  set_current_apl_task(&task);
  // Long enough for the rounds with the longest random pauses.
  std::thread attention([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    task.attnPending = true;
  });
  const std::int32_t ties[] = {1, 2};
  const auto start = Clock::now();
  EXPECT_EQ(comp_hold(table_, ties, nullptr, 2), 120);
  const double waited = seconds_since(start);
  attention.join();
  set_current_apl_task(saved);
  EXPECT_GT(waited, 1.4);
  EXPECT_LT(waited, 2.0);  // the pause in progress does not run to its end
  EXPECT_FALSE(task.attnPending);  // taken
  EXPECT_FALSE(slot(1).held || slot(2).held || table_.some_held);
  EXPECT_TRUE(other_process_gets(a, F_WRLCK));  // the first file was let go
}

TEST_F(ComponentLocks, ADisabledAttentionDoesNotEndAHoldWait) {
  const std::string a = make("a");
  tie(a, 1, false);
  HoldAttentionTask task;
  task.attnEnabled = false;
  APLTask* saved = find_my_task();
  set_current_apl_task(&task);
  task.attnPending = true;
  LockHolder holder(a, F_WRLCK, 400);
  const std::int32_t ties[] = {1};
  EXPECT_EQ(comp_hold(table_, ties, nullptr, 1), 0);
  set_current_apl_task(saved);
  EXPECT_TRUE(slot(1).held);
}

// ---- one process ----

TEST_F(ComponentLocks, ClosingAnotherDescriptorOfTheFileKeepsTheLock) {
  const std::string path = make("kept");
  int locked = -1, other = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), true, &locked, &error_), 0);
  // A plain descriptor and one of this module, both closed.
  const int plain = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(plain, 0);
  ::close(plain);
  ASSERT_EQ(host_open_afl_read(path.c_str(), &other, &error_), 0);  // this thread's own lock: granted
  ASSERT_EQ(host_close_afl(&other, &error_), 0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK, Kernel::Classic));
  EXPECT_FALSE(other_process_gets(path, F_RDLCK, Kernel::Ofd));
  // The same through ties: untying a shared tie of the file leaves an
  // exclusive tie's lock.
  tie(path, 1, true);
  tie(path, 2, false);
  ASSERT_EQ(host_close_afl(&locked, &error_), 0);
  ASSERT_EQ(host_close_afl(&slot(2).descriptor, &error_), 0);
  EXPECT_FALSE(other_process_gets(path, F_WRLCK));
  ASSERT_EQ(host_close_afl(&slot(1).descriptor, &error_), 0);
  slot(1).tie = slot(2).tie = 0;
  EXPECT_TRUE(other_process_gets(path, F_WRLCK));
}

TEST_F(ComponentLocks, ThreadsOfOneProcessExcludeEachOther) {
  const std::string path = make("threads");
  int mine = -1, theirs = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), true, &mine, &error_), 0);
  ASSERT_EQ(host_open_afl_write(path.c_str(), false, &theirs, &error_), 0);
  int exclusive = -1, shared = -1, error = 0;
  std::thread([&] {
    exclusive = host_lock_afl(theirs, &error, 0);
    shared = host_lock_shared_afl(theirs, &error, 0);
  }).join();
  EXPECT_EQ(exclusive, 4);
  EXPECT_EQ(shared, 4);
  // Shared locks of two threads go together; an exclusive one waits for
  // both, and is woken when the last goes.
  ASSERT_EQ(host_lock_shared_afl(mine, &error_, 0), 0);
  std::thread([&] { shared = host_lock_shared_afl(theirs, &error, 0); }).join();
  EXPECT_EQ(shared, 0);
  int third = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), false, &third, &error_), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    int e = 0;
    host_unlock_afl(theirs, &e);  // a lock of another thread's descriptor may be let go from here
    host_unlock_afl(mine, &e);
  });
  const auto start = Clock::now();
  std::thread([&] { exclusive = host_lock_afl(third, &error, 50); }).join();
  releaser.join();
  EXPECT_EQ(exclusive, 0);
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK));
  for (int* fd : {&mine, &theirs, &third}) EXPECT_EQ(host_close_afl(fd, &error_), 0);
}

TEST_F(ComponentLocks, ThreadsLockingInTurnNeverOverlap) {
  const std::string path = make("turns");
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      int fd = -1, e = 0;
      if (host_open_afl_write(path.c_str(), false, &fd, &e) != 0) {
        ++failures;
        return;
      }
      for (int i = 0; i < 100; ++i) {
        if (host_lock_afl(fd, &e, 100) != 0) {
          ++failures;
          continue;
        }
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        inside.fetch_sub(1);
        host_unlock_afl(fd, &e);
      }
      host_close_afl(&fd, &e);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(afl_registered_descriptors(path.c_str()), 0);
}

TEST_F(ComponentLocks, OneThreadsDescriptorsOfAFileDoNotExcludeEachOther) {
  // A task may tie one file twice (once exclusively) and hold both.
  const std::string path = make("twice");
  tie(path, 1, true);
  tie(path, 2, false);
  EXPECT_EQ(comp_lock(table_, 2, 0), 0);
  EXPECT_EQ(comp_unlock(table_, 2), 0);
  EXPECT_FALSE(other_process_gets(path, F_RDLCK));  // the exclusive tie's lock stays
  const std::int32_t ties[] = {2, 1};
  EXPECT_EQ(comp_hold(table_, ties, nullptr, 2), 0);
  EXPECT_TRUE(slot(2).held);
}

TEST_F(ComponentLocks, TheRegistryEntryGoesWithTheLastDescriptor) {
  const std::string path = make("entry");
  const int before = open_descriptors();
  int a = -1, b = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), false, &a, &error_), 0);
  ASSERT_EQ(host_open_afl_read(path.c_str(), &b, &error_), 0);
  EXPECT_EQ(afl_registered_descriptors(path.c_str()), 2);
  ASSERT_EQ(host_lock_afl(a, &error_, 0), 0);  // this thread's shared lock of b does not stand in the way
  ASSERT_EQ(host_close_afl(&a, &error_), 0);
  EXPECT_EQ(afl_registered_descriptors(path.c_str()), 1);
  EXPECT_FALSE(other_process_gets(path, F_WRLCK));  // b's shared lock remains
  EXPECT_TRUE(other_process_gets(path, F_RDLCK));
  ASSERT_EQ(host_close_afl(&b, &error_), 0);
  EXPECT_EQ(afl_registered_descriptors(path.c_str()), 0);
  EXPECT_EQ(open_descriptors(), before);  // the entry's own descriptor is closed too
  EXPECT_TRUE(other_process_gets(path, F_WRLCK));
  // A refused lock leaves nothing behind once its descriptor is closed.
  LockHolder holder(path, F_WRLCK, 250);
  const int with_holder = open_descriptors();  // the holder's pipe
  int c = -1;
  ASSERT_EQ(host_open_afl_write(path.c_str(), false, &c, &error_), 0);
  EXPECT_EQ(host_lock_afl(c, &error_, 1), 4);
  EXPECT_EQ(host_close_afl(&c, &error_), 0);
  EXPECT_EQ(afl_registered_descriptors(path.c_str()), 0);
  EXPECT_EQ(open_descriptors(), with_holder);
}

TEST_F(ComponentLocks, ADescriptorClosedBehindTheRegistrysBackIsForgotten) {
  // The number of a descriptor closed with close(2) may come back for
  // another file; locking it then concerns the new file only.
  const std::string first = make("first"), second = make("second");
  int fd = -1;
  ASSERT_EQ(host_open_afl_write(first.c_str(), true, &fd, &error_), 0);
  const int number = fd;
  ::close(fd);
  const int again = ::open(second.c_str(), O_RDWR);
  ASSERT_EQ(again, number);
  fd = again;
  ASSERT_EQ(host_lock_afl(fd, &error_, 0), 0);
  EXPECT_EQ(afl_registered_descriptors(first.c_str()), 0);
  EXPECT_EQ(afl_registered_descriptors(second.c_str()), 1);
  EXPECT_FALSE(other_process_gets(second, F_RDLCK));
  EXPECT_TRUE(other_process_gets(first, F_WRLCK));
  EXPECT_EQ(host_close_afl(&fd, &error_), 0);
}

}  // namespace
}  // namespace component_locks_test
}  // namespace zema
