// The structural records a component store keeps in memory between
// operations: another process's changes seen through a store whose lock
// is taken per operation (the change stamp), the lock a store keeps for its
// life, and the file as it is after a failed write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "files/component_locks.h"

namespace zema {
namespace component_cache_test {
namespace {

using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::image;
using component_test::file_bytes;
using component_test::word_at;
using component_test::write_bytes;

constexpr std::uint32_t kOther = 2000;                                   // another session's user
constexpr std::size_t kStamp = kUserTableRecord * kRecordBytes + utab::kChangeStamp;

class StoreCache : public ComponentFileTest {
 protected:
  // Runs `change` on the store in a child process, opened for writing as
  // session user `user`, and answers its result.
  int in_child(const std::function<int(ComponentFile&)>& change, std::uint32_t user = kDefaultUser) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ComponentFile g;
      g.set_settings({.sync_at_commit = false, .lock_retries = 20});
      int e = g.open(path_, true);
      g.set_session_user(user);
      if (e == kComponentOk) e = change(g);
      g.close();
      _exit(e);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static std::uint32_t count_of(ComponentFile& f) {
    std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
    EXPECT_EQ(f.info(count, drop, used, limit), kComponentOk);
    return count;
  }
  static std::uint32_t limit_of(ComponentFile& f) {
    std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
    EXPECT_EQ(f.info(count, drop, used, limit), kComponentOk);
    return limit;
  }
};

// A reader that has every record in memory must see each change another
// process makes between two of its operations, those that touch only the
// directory (limit, hold) as well as those that move runs, whether the
// store takes its lock per operation or the caller does.
TEST_F(StoreCache, AnotherProcessesChangesAreSeenAtTheNextOperation) {
  for (const bool store_locks : {true, false}) {
    SCOPED_TRACE(store_locks ? "the store locks each operation" : "the caller locks each operation");
    std::filesystem::remove(path_);
    {
      ComponentFile f;
      make(f);
      for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(f.append(image(40, i)), kComponentOk);
    }
    ComponentFile r;
    int fd = -1, err = 0;
    if (store_locks) {
      r.set_settings({.sync_at_commit = false, .lock_retries = 20});
      ASSERT_EQ(r.open(path_, false), kComponentOk);
    } else {
      ASSERT_EQ(host_open_afl_write(path_.c_str(), false, &fd, &err), 0);
      ASSERT_EQ(r.attach(fd, true), kComponentOk);
    }
    // One operation of the reader, under the caller's lock when the store
    // takes none.
    auto op = [&](const std::function<int()>& call) {
      if (!store_locks && host_lock_shared_afl(fd, &err, 20) != 0) return -1;
      const int e = call();
      if (!store_locks) host_unlock_afl(fd, &err);
      return e;
    };
    auto read = [&](std::uint32_t k, std::vector<std::uint8_t>& got) { return op([&] { return r.read(k, got); }); };
    auto count = [&] {
      std::uint32_t n = 0;
      op([&] { n = count_of(r); return 0; });
      return n;
    };
    std::vector<std::uint8_t> got;
    for (std::uint32_t k = 1; k <= 3; ++k) ASSERT_EQ(read(k, got), kComponentOk);   // all kept, lengths known

    ASSERT_EQ(in_child([](ComponentFile& g) { return g.append(image(700, 4)); }), kComponentOk);
    EXPECT_EQ(count(), 4u);
    ASSERT_EQ(read(4, got), kComponentOk);
    EXPECT_EQ(got, image(700, 4));

    // Component 1 grows from 2 records to 5 in a run of its own.
    ASSERT_EQ(in_child([](ComponentFile& g) { return g.replace(1, image(1000, 5)); }), kComponentOk);
    ASSERT_EQ(read(1, got), kComponentOk);
    EXPECT_EQ(got, image(1000, 5));

    // Changes of the directory's first record only: the queue stays as it is.
    ASSERT_EQ(in_child([](ComponentFile& g) { return g.set_size_limit(123456); }), kComponentOk);
    op([&] { EXPECT_EQ(limit_of(r), 123456u); return 0; });
    ASSERT_EQ(in_child([](ComponentFile& g) {
                bool done = false;
                const int e = g.fhf(2, done);
                return e != kComponentOk ? e : done ? 0 : 99;
              }, kOther),
              kComponentOk);
    EXPECT_EQ(read(2, got), kFileOrComponentHeld);
    ASSERT_EQ(in_child([](ComponentFile& g) {
                bool done = false;
                const int e = g.fhf(0, done);
                return e != kComponentOk ? e : done ? 0 : 99;
              }, kOther),
              kComponentOk);
    ASSERT_EQ(read(2, got), kComponentOk);
    EXPECT_EQ(got, image(40, 2));

    ASSERT_EQ(in_child([](ComponentFile& g) { return g.remove(1); }), kComponentOk);
    EXPECT_EQ(count(), 3u);
    ASSERT_EQ(read(1, got), kComponentOk);
    EXPECT_EQ(got, image(40, 2));
    ASSERT_EQ(read(3, got), kComponentOk);
    EXPECT_EQ(got, image(700, 4));
    r.close();
    if (!store_locks) host_close_afl(&fd, &err);
    expect_sound(path_);
  }
}

// A writer of another program keeps to the record format but knows nothing
// of the change stamp (a word whose content the format leaves open): its
// changes of the file table and the directory, in place, with records 0–3
// as they were, are still seen by a reader whose lock is taken per
// operation, at its next operation.
TEST_F(StoreCache, ChangesThatLeaveTheStampAloneAreSeenAtTheNextOperation) {
  {
    ComponentFile f;
    make(f);
    // 30 components: the directory has two records, entries 25 and 26 in
    // the second.
    for (std::uint8_t i = 1; i <= 30; ++i) ASSERT_EQ(f.append(image(40, i)), kComponentOk);
  }
  const std::vector<std::uint8_t> base = file_bytes(path_);
  const std::size_t ftab = std::size_t(kFirstFileTableRecord) * kRecordBytes;
  const std::size_t dir = std::size_t(get_be32(base, ftab + ftab::row_offset(0) + 4)) * kRecordBytes;
  ASSERT_EQ(get_be32(base, dir + rdir::kRunLength), 2u);
  auto exchange = [&](std::vector<std::uint8_t>& b, std::uint32_t j, std::uint32_t k) {
    for (std::size_t o = 0; o < 8; ++o)
      std::swap(b[dir + rdir::entry_offset(j) + o], b[dir + rdir::entry_offset(k) + o]);
  };
  auto read = [](std::uint32_t k) {
    return [k](ComponentFile& r, std::vector<std::uint8_t>& got) { return r.read(k, got); };
  };
  struct Change {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> make;
    std::function<int(ComponentFile&, std::vector<std::uint8_t>&)> then;   // the reader's next operation
    int result;                                                             // its answer
    std::vector<std::uint8_t> expect;                                       // the image it reads, if any
  };
  const Change changes[] = {
      {"entries 1 and 2 exchanged (directory's first record)",
       [&](std::vector<std::uint8_t>& b) { exchange(b, 1, 2); }, read(1), kComponentOk, image(40, 2)},
      {"entries 25 and 26 exchanged (directory's second record)",
       [&](std::vector<std::uint8_t>& b) { exchange(b, 25, 26); }, read(25), kComponentOk, image(40, 26)},
      {"the file held by another user (directory)",
       [&](std::vector<std::uint8_t>& b) {
         put_be32(b, dir + rdir::kHoldUser, kOther);
         put_be32(b, dir + rdir::kHoldState, 2);
       }, read(3), kFileOrComponentHeld, {}},
      {"the user's allocation used up (file table)",
       [&](std::vector<std::uint8_t>& b) { put_be32(b, ftab + ftab::kAllocation, get_be32(b, ftab + ftab::kUsed)); },
       [](ComponentFile& r, std::vector<std::uint8_t>&) { return r.append(image(40, 31)); },
       kFileAllocationExceeded, {}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    write_bytes(path_, base);
    ComponentFile r;
    r.set_settings({.sync_at_commit = false, .lock_retries = 20});
    ASSERT_EQ(r.open(path_, true), kComponentOk);
    std::vector<std::uint8_t> got;
    for (std::uint32_t k = 1; k <= 30; ++k) ASSERT_EQ(r.read(k, got), kComponentOk);   // every record kept
    std::vector<std::uint8_t> changed = base;
    c.make(changed);
    ASSERT_EQ(get_be32(changed, kStamp), get_be32(base, kStamp));
    write_bytes(path_, changed);
    got.clear();
    EXPECT_EQ(c.then(r, got), c.result);
    if (!c.expect.empty()) {
      EXPECT_EQ(got, c.expect);
    }
    r.close();
  }
}

// Every change moves the stamp on (the reader above relies on it); reading
// leaves it.
TEST_F(StoreCache, EveryChangeMovesTheChangeStampOn) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.append(image(40, 1)), kComponentOk);
  ASSERT_EQ(f.append(image(40, 2)), kComponentOk);
  struct Change {
    const char* name;
    std::function<int(ComponentFile&)> run;
  };
  const Change changes[] = {
      {"append", [](ComponentFile& g) { return g.append(image(30, 3)); }},
      {"replace", [](ComponentFile& g) { return g.replace(1, image(600, 4)); }},
      {"insert", [](ComponentFile& g) { return g.insert(1, image(10, 5)); }},
      {"remove", [](ComponentFile& g) { return g.remove(2); }},
      {"size limit", [](ComponentFile& g) { return g.set_size_limit(99999); }},
      {"user limits", [](ComponentFile& g) { return g.set_user_limits(0x7FFFFFFF, 50); }},
      {"access matrix", [](ComponentFile& g) {
         std::vector<std::uint8_t> m(amat::kData + 8, 0);
         put_be32(m, amat::kSize, std::uint32_t(m.size()));
         put_be32(m, amat::kTypeRank, amat::kIntegerMatrix);
         put_be32(m, amat::kRows, 1);
         put_be32(m, amat::kColumns, 2);
         put_be32(m, amat::kData, 7);
         put_be32(m, amat::kData + 4, 1);
         return g.set_access_matrix(m);
       }},
      {"file hold", [](ComponentFile& g) {
         bool done = false;
         const int e = g.fhf(1, done);
         return e != kComponentOk ? e : done ? g.fhf(0, done) : 99;
       }},
      {"component hold", [](ComponentFile& g) {
         bool done = false;
         const int e = g.fhc(1, 2, done);
         return e != kComponentOk ? e : done ? 0 : 99;
       }},
      {"component release", [](ComponentFile& g) {
         bool done = false;
         const int e = g.fhc(1, 0, done);
         return e != kComponentOk ? e : done ? 0 : 99;
       }},
      {"create file", [](ComponentFile& g) {
         const int e = g.create_file(2);
         return e != kComponentOk ? e : g.select_file(1);
       }},
      {"erase file", [](ComponentFile& g) { return g.erase_file(2); }},
  };
  for (const Change& c : changes) {
    const std::uint32_t before = word_at(path_, kStamp);
    ASSERT_EQ(c.run(f), kComponentOk) << c.name;
    EXPECT_GT(word_at(path_, kStamp), before) << c.name;
    const std::uint32_t after = word_at(path_, kStamp);
    std::vector<std::uint8_t> got;
    std::array<std::uint32_t, 9> words{};
    ASSERT_EQ(f.read(1, got), kComponentOk) << c.name;
    ASSERT_EQ(f.component_info(1, words), kComponentOk) << c.name;
    EXPECT_EQ(word_at(path_, kStamp), after) << c.name << ": reading moved the stamp";
  }
  f.close();
  expect_sound(path_);
}

// A store that keeps its lock for its life keeps other processes out from
// open to close, and only then lets them in.
TEST_F(StoreCache, ALockHeldForLifeKeepsOthersOutUntilClose) {
  {
    ComponentFile f;
    make(f);
  }
  ComponentFile f;
  f.set_settings({.sync_at_commit = false, .lock_retries = 0, .lock_held_for_life = true});
  ASSERT_EQ(f.open(path_, true), kComponentOk);
  ASSERT_EQ(f.append(image(50, 1)), kComponentOk);
  // Whether another process gets the lock of a writer (F_WRLCK) or of a
  // reader (F_RDLCK), through an open file of its own.
  auto other_gets = [&](short type) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path_.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      _exit(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(other_gets(F_WRLCK));
  EXPECT_FALSE(other_gets(F_RDLCK));
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(1, got), kComponentOk);   // between operations too
  EXPECT_FALSE(other_gets(F_RDLCK));
  EXPECT_EQ(got, image(50, 1));
  f.close();
  EXPECT_TRUE(other_gets(F_WRLCK));
  // A reading store keeps the shared lock: other readers come in, writers not.
  ComponentFile r;
  r.set_settings({.sync_at_commit = false, .lock_retries = 0, .lock_held_for_life = true});
  ASSERT_EQ(r.open(path_, false), kComponentOk);
  EXPECT_TRUE(other_gets(F_RDLCK));
  EXPECT_FALSE(other_gets(F_WRLCK));
  r.close();
  expect_sound(path_);
}

// A write that fails part-way leaves nothing of itself in the records the
// store keeps, even where it never reads them again (lock held for life):
// the failed append's count, used bytes and taken runs are not seen after,
// and the next append leaves the file sound, with no record lost.
TEST_F(StoreCache, AReadAfterAFailedWriteSeesTheFileAsItIs) {
  ComponentFile f;
  make(f);
  f.set_settings({.sync_at_commit = false, .lock_held_for_life = true});
  for (std::uint8_t i = 1; i <= 21; ++i) ASSERT_EQ(f.append(image(40, i)), kComponentOk);
  // The 22nd append grows the directory: its data goes at the end of the
  // file, then the directory's new run after it. The host lets the file
  // grow by the data only, so the second write fails.
  const auto size = component_test::file_bytes(path_).size();
  struct Case {
    const char* what;
    std::size_t limit;
  };
  const Case cases[] = {{"the data write fails", size}, {"the directory write fails", size + 2 * kRecordBytes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int e = f.append(image(40, 22));   // 2 records
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(e, kFileIoError);
    std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
    ASSERT_EQ(f.info(count, drop, used, limit), kComponentOk);
    EXPECT_EQ(count, 21u);
    EXPECT_EQ(used, 21u * 2 * kRecordBytes);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(f.read(22, got), kComponentNotInFile);
    ASSERT_EQ(f.read(21, got), kComponentOk);
    EXPECT_EQ(got, image(40, 21));
    expect_sound(path_);
  }
  ASSERT_EQ(f.append(image(40, 22)), kComponentOk);
  ASSERT_EQ(f.append(image(40, 23)), kComponentOk);
  for (std::uint8_t i = 1; i <= 23; ++i) {
    std::vector<std::uint8_t> got;
    ASSERT_EQ(f.read(i, got), kComponentOk);
    EXPECT_EQ(got, image(40, i));
  }
  f.close();
  expect_sound(path_);
}

// A read takes the header and as many records as the run had when last
// seen (or a guess) at once: small and large images, known and unknown
// lengths, a run whose length changed since, all come back whole.
TEST_F(StoreCache, ImagesOfEverySizeReadBackWholeWithLengthsKnownOrNot) {
  const std::size_t sizes[] = {0, 244, 245, 3000, 2'000'000, 40, 1'100'000};
  {
    ComponentFile f;
    make(f);
    for (std::size_t i = 0; i < std::size(sizes); ++i) ASSERT_EQ(f.append(image(sizes[i], std::uint8_t(i))), kComponentOk);
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {   // lengths known from the appends
      ASSERT_EQ(f.read(std::uint32_t(i + 1), got), kComponentOk) << i;
      EXPECT_EQ(got, image(sizes[i], std::uint8_t(i))) << i;
    }
    ASSERT_EQ(f.replace(2, image(5000, 9)), kComponentOk);
    ASSERT_EQ(f.replace(5, image(10, 8)), kComponentOk);
  }
  ComponentFile r;
  r.set_settings({.lock_held_for_life = true});
  ASSERT_EQ(r.open(path_, false), kComponentOk);
  for (int pass = 0; pass < 2; ++pass) {   // guessed, then known
    for (std::uint32_t k : {7u, 5u, 4u, 2u, 1u, 3u, 6u}) {
      const std::size_t size = k == 2 ? 5000 : k == 5 ? 10 : sizes[k - 1];
      const std::uint8_t seed = k == 2 ? 9 : k == 5 ? 8 : std::uint8_t(k - 1);
      std::vector<std::uint8_t> got(7, 7);
      ASSERT_EQ(r.read(k, got), kComponentOk) << pass << " " << k;
      EXPECT_EQ(got, image(size, seed)) << pass << " " << k;
    }
  }
  r.close();
  expect_sound(path_);
}

}  // namespace
}  // namespace component_cache_test
}  // namespace zema
