// Whether a component store can be trusted when several writers share it
// and when a writer dies part-way: two processes and two threads appending
// under the exclusive host lock, and a writer killed with SIGKILL at random
// moments while it appends, replaces, inserts and removes components. After each
// run every component whose call returned must be there, equal to what
// was written, and the checker must find no broken invariant.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <random>
#include <vector>
#include <thread>

#include "component_fixture.h"
#include "files/component_locks.h"

namespace zema {
namespace component_trust_test {
namespace {

using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::image;

using StoreTrust = ComponentFileTest;

// `normal`, unless ZEMA_STORE_STRESS (a count) says otherwise. The full
// counts take about a second, under the sanitizers too.
int scaled(int normal) {
  if (const char* env = std::getenv("ZEMA_STORE_STRESS"); env && std::atoi(env) > 0) return std::atoi(env);
  return normal;
}

// The image that writer `writer` appends as its `i`th component: its size
// and bytes depend on both, so a component written twice, lost, torn or
// swapped with another shows.
std::vector<std::uint8_t> tagged(int writer, int i) {
  auto v = image(std::size_t(8 + (i * 37 + writer * 11) % 700), std::uint8_t(writer * 31 + i));
  v[12] = std::uint8_t(writer);
  v[13] = std::uint8_t(i >> 8);
  v[14] = std::uint8_t(i);
  return v;
}

// Appends `count` tagged components as `writer`, each under the exclusive
// host lock taken through its own descriptor; false on any failure.
bool append_locked(const std::string& path, int writer, int count) {
  int fd = -1, err = 0;
  if (host_open_afl_write(path.c_str(), false, &fd, &err) != 0) return false;
  ComponentFile f;
  // Attaching reads the store: under the lock too, since the other writer
  // may be half-way through a write (a read may see it torn).
  bool ok = host_lock_shared_afl(fd, &err, kLockRetriesExclusiveTie) == 0 && f.attach(fd, true) == kComponentOk;
  if (host_unlock_afl(fd, &err) != 0) ok = false;
  f.set_settings({.sync_at_commit = false});
  for (int i = 0; ok && i < count; ++i) {
    if (host_lock_afl(fd, &err, kLockRetriesExclusiveTie) != 0) {
      ok = false;
      break;
    }
    ok = f.append(tagged(writer, i)) == kComponentOk;
    if (host_unlock_afl(fd, &err) != 0) ok = false;
  }
  f.close();
  host_close_afl(&fd, &err);
  return ok;
}

// Every one of the file's components is one writer's next tagged image:
// each writer's `per_writer` components appear once each, in its order.
void expect_interleaved(const std::string& path, int writers, int per_writer) {
  ComponentFile f;
  ASSERT_EQ(f.open(path, false), kComponentOk);
  std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
  ASSERT_EQ(f.info(count, drop, used, limit), kComponentOk);
  ASSERT_EQ(count, std::uint32_t(writers * per_writer));
  std::vector<int> next(std::size_t(writers), 0);
  std::vector<std::uint8_t> got;
  int interleavings = 0, last_writer = -1;
  for (std::uint32_t k = 1; k <= count; ++k) {
    ASSERT_EQ(f.read(k, got), kComponentOk) << k;
    ASSERT_GE(got.size(), 15u) << k;
    const int w = got[12];
    ASSERT_LT(w, writers) << k;
    const int i = next[std::size_t(w)]++;
    ASSERT_EQ(got, tagged(w, i)) << "component " << k << " is not writer " << w << "'s " << i;
    if (last_writer >= 0 && w != last_writer) ++interleavings;
    last_writer = w;
  }
  for (int w = 0; w < writers; ++w) EXPECT_EQ(next[std::size_t(w)], per_writer) << w;
  // Not a requirement, only whether the writers really ran at once.
  ::testing::Test::RecordProperty("interleavings", interleavings);
  f.close();
  expect_sound(path);
}

TEST_F(StoreTrust, TwoProcessesAppendingUnderTheLockLoseNothing) {
  const int n = scaled(500);
  {
    ComponentFile f;
    make(f);
  }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    ::close(go[1]);
    (void)!read(go[0], &c, 1);
    _exit(append_locked(path_, 1, n) ? 0 : 1);
  }
  ::close(go[0]);
  (void)!write(go[1], "g", 1);   // both start together
  ::close(go[1]);
  const bool ours = append_locked(path_, 0, n);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(ours);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  expect_interleaved(path_, 2, n);
}

TEST_F(StoreTrust, TwoThreadsAppendingUnderTheLockLoseNothing) {
  const int n = scaled(500);
  {
    ComponentFile f;
    make(f);
  }
  bool ok[2] = {false, false};
  std::thread a([&] { ok[0] = append_locked(path_, 0, n); });
  std::thread b([&] { ok[1] = append_locked(path_, 1, n); });
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  expect_interleaved(path_, 2, n);
}

// A replacement reads only its entry's directory record; the entries of
// the records after it (components 22 on) must stay as they were.
TEST_F(StoreTrust, ReplaceKeepsTheEntriesOfLaterDirectoryRecords) {
  ComponentFile f;
  make(f);
  std::vector<std::vector<std::uint8_t>> want;
  for (int i = 0; i < 30; ++i) {
    want.push_back(tagged(0, i));
    ASSERT_EQ(f.append(want.back()), kComponentOk);
  }
  for (std::uint32_t k : {3u, 21u, 22u, 30u}) {
    want[k - 1] = tagged(1, int(k));
    ASSERT_EQ(f.replace(k, want[k - 1]), kComponentOk) << k;
  }
  std::vector<std::uint8_t> got;
  for (std::uint32_t k = 1; k <= 30; ++k) {
    ASSERT_EQ(f.read(k, got), kComponentOk) << k;
    EXPECT_EQ(got, want[k - 1]) << k;
  }
  f.close();
  expect_sound(path_);
}

// ---- a writer killed part-way ----

// One operation of the killed writer, as it reports it through the pipe:
// kind 'a' append, 'r' replace of k, 'i' insert before k, 'd' remove of
// k; `seed` makes the
// image. Sent once before the call ('?') and once after it returned 0
// ('!').
struct Op {
  char phase;
  char kind;
  std::uint16_t k;
  std::uint32_t seed;
};

std::vector<std::uint8_t> op_image(std::uint32_t seed) {
  auto v = image(std::size_t(4 + seed % 1500), std::uint8_t(seed));
  for (std::size_t i = 0; i < 4; ++i) v[12 + i] = std::uint8_t(seed >> (8 * i));
  return v;
}

using Model = std::vector<std::vector<std::uint8_t>>;

Model applied(Model m, const Op& op) {
  if (op.kind == 'a') m.push_back(op_image(op.seed));
  if (op.kind == 'r' && op.k >= 1 && op.k <= m.size()) m[op.k - 1] = op_image(op.seed);
  if (op.kind == 'i' && op.k >= 1 && op.k <= m.size() + 1) m.insert(m.begin() + (op.k - 1), op_image(op.seed));
  if (op.kind == 'd' && op.k >= 1 && op.k <= m.size()) m.erase(m.begin() + (op.k - 1));
  return m;
}

// Runs in the child: operations on the store until killed.
// Removes are favoured once the file has `most` components.
[[noreturn]] void writer_until_killed(const std::string& path, int out, std::uint32_t seed, std::uint32_t most) {
  ComponentFile f;
  if (f.open(path, true) != kComponentOk) _exit(2);
  f.set_settings({.sync_at_commit = false});
  std::mt19937 rng(seed);
  const Op ready{'+', 0, 0, 0};
  if (write(out, &ready, sizeof ready) != sizeof ready) _exit(3);
  for (;;) {
    std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
    if (f.info(count, drop, used, limit) != kComponentOk) _exit(4);
    Op op{'?', 'a', 0, std::uint32_t(rng())};
    const unsigned pick = rng() % 10;
    if (count > 0 && pick < 3) op.kind = 'r';
    if (count > 0 && pick == 3) op.kind = 'i';
    if (count > 0 && (pick >= 8 || count > most)) op.kind = 'd';
    if (op.kind != 'a') op.k = std::uint16_t(1 + rng() % count);
    if (write(out, &op, sizeof op) != sizeof op) _exit(5);
    int rc = 0;
    if (op.kind == 'a') rc = f.append(op_image(op.seed));
    if (op.kind == 'r') rc = f.replace(op.k, op_image(op.seed));
    if (op.kind == 'i') rc = f.insert(op.k, op_image(op.seed));
    if (op.kind == 'd') rc = f.remove(op.k);
    if (rc != kComponentOk) _exit(100 + rc);   // 100 + the failing call's code
    op.phase = '!';
    if (write(out, &op, sizeof op) != sizeof op) _exit(7);
  }
}

// The writers are forked by a helper process forked when the rounds
// begin, not by the test itself: a process's fork copies its page tables
// and leaves every page it writes afterwards to be faulted in again, and
// the test's process grows over the rounds (the sanitizer build keeps the
// memory it frees in quarantine) while the helper stays as it began.
// The helper answers each request (a seed) with the writer's pid and the
// read end of the writer's report pipe, and then, once the test has
// killed the writer, with the writer's wait status.
class WriterStarter {
 public:
  WriterStarter(const std::string& path, std::uint32_t most) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    helper_ = fork();
    if (helper_ == 0) {
      ::close(pair[0]);
      serve(pair[1], path, most);
    }
    ::close(pair[1]);
    if (helper_ > 0) socket_ = pair[0];
    else ::close(pair[0]);
  }
  ~WriterStarter() {
    if (socket_ >= 0) ::close(socket_);   // the helper ends at the end of its requests
    if (helper_ > 0) ::waitpid(helper_, nullptr, 0);
  }
  bool ready() const { return socket_ >= 0; }

  // A writer started with `seed`: its pid and the read end of its pipe,
  // or false.
  bool start(std::uint32_t seed, pid_t* pid, int* reports) {
    if (::write(socket_, &seed, sizeof seed) != ssize_t(sizeof seed)) return false;
    char fd_space[CMSG_SPACE(sizeof(int))] = {};
    iovec part{pid, sizeof *pid};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = fd_space;
    message.msg_controllen = sizeof fd_space;
    if (::recvmsg(socket_, &message, 0) != ssize_t(sizeof *pid) || *pid <= 0) return false;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS) return false;
    std::memcpy(reports, CMSG_DATA(header), sizeof(int));
    return true;
  }

  // The status of the writer last started, once it has ended; -1 if the
  // helper cannot say.
  int wait_status() {
    const std::uint32_t ask = 0;
    int status = -1;
    if (::write(socket_, &ask, sizeof ask) != ssize_t(sizeof ask) ||
        ::read(socket_, &status, sizeof status) != ssize_t(sizeof status))
      return -1;
    return status;
  }

 private:
  [[noreturn]] static void serve(int socket, const std::string& path, std::uint32_t most) {
    pid_t writer = 0;
    std::uint32_t seed = 0;
    while (::read(socket, &seed, sizeof seed) == ssize_t(sizeof seed)) {
      if (writer > 0) {   // the test has killed it: its status
        int status = -1;
        if (::waitpid(writer, &status, 0) != writer) status = -1;
        writer = 0;
        if (::write(socket, &status, sizeof status) != ssize_t(sizeof status)) _exit(1);
        continue;
      }
      int p[2];
      if (::pipe(p) != 0) _exit(1);
      writer = fork();
      if (writer == 0) {
        ::close(socket);
        ::close(p[0]);
        writer_until_killed(path, p[1], seed, most);
      }
      ::close(p[1]);
      char fd_space[CMSG_SPACE(sizeof(int))] = {};
      iovec part{&writer, sizeof writer};
      msghdr message{};
      message.msg_iov = &part;
      message.msg_iovlen = 1;
      message.msg_control = fd_space;
      message.msg_controllen = sizeof fd_space;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &p[0], sizeof(int));
      if (::sendmsg(socket, &message, 0) != ssize_t(sizeof writer)) _exit(1);
      ::close(p[0]);
    }
    _exit(0);
  }

  pid_t helper_ = -1;
  int socket_ = -1;
};

Model components_of(const std::string& path) {
  Model m;
  ComponentFile f;
  EXPECT_EQ(f.open(path, false), kComponentOk);
  std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
  EXPECT_EQ(f.info(count, drop, used, limit), kComponentOk);
  std::vector<std::uint8_t> got;
  for (std::uint32_t k = 1; k <= count; ++k) {
    const int rc = f.read(k, got);
    EXPECT_EQ(rc, kComponentOk) << "component " << k;
    m.push_back(rc == kComponentOk ? got : std::vector<std::uint8_t>{});
  }
  return m;
}

// Kills a writer `kills` times at random moments while it appends,
// replaces, inserts and removes components of a file of up to about `most`.
// With `strict`, the store is opened for writing after each kill (as the
// next writer would) before it is checked, and the user's used-bytes total
// must then agree with its files; without, that total may be off (a kill
// between the directory's and the file table's writes) and every other
// invariant must hold.
void killed_writer_rounds(const std::string& path_, int kills, std::uint32_t most, bool strict) {
  {
    ComponentFile f;
    ASSERT_EQ(f.create(path_), kComponentOk);
  }
  const char* env_seed = std::getenv("ZEMA_STORE_SEED");
  const std::uint32_t seed = env_seed ? std::uint32_t(std::strtoul(env_seed, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("ZEMA_STORE_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  Model model;   // the components as the last verified run left them
  int mid_call = 0, total_done = 0;
  std::uint64_t lost = 0;
  WriterStarter starter(path_, most);
  ASSERT_TRUE(starter.ready());
  for (int round = 0; round < kills; ++round) {
    int p[2] = {-1, -1};   // p[0]: the read end of the writer's reports
    // Seeds are never 0: 0 asks the helper for the last writer's status.
    const std::uint32_t child_seed = std::uint32_t(rng()) | 1;
    pid_t child = 0;
    ASSERT_TRUE(starter.start(child_seed, &child, &p[0])) << "round " << round;
    Op ready{};
    ASSERT_EQ(read(p[0], &ready, sizeof ready), ssize_t(sizeof ready)) << "round " << round;
    ASSERT_EQ(ready.phase, '+');
    // The kill comes at a random moment after the writer's first call has
    // returned, however slow the machine: the reports read meanwhile are
    // taken in order with the rest.
    std::vector<Op> early;
    Op op{};
    while (read(p[0], &op, sizeof op) == ssize_t(sizeof op)) {
      early.push_back(op);
      if (op.phase != '?') break;
    }
    usleep(useconds_t(rng() % 4000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    const int status = starter.wait_status();
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << " status " << status;
    // Every call that returned moves the model on; the call under way when
    // the kill came may or may not have taken effect.
    Op pending{};
    bool has_pending = false;
    std::size_t next_early = 0;
    while (next_early < early.size() ? (op = early[next_early++], true)
                                     : read(p[0], &op, sizeof op) == ssize_t(sizeof op)) {
      if (op.phase == '?') {
        pending = op;
        has_pending = true;
      } else {
        ASSERT_TRUE(has_pending);
        model = applied(model, op);
        has_pending = false;
        ++total_done;
      }
    }
    ::close(p[0]);
    if (strict) {
      // The next writer's open sets a user's total that the kill left
      // behind its directories.
      ComponentFile next;
      ASSERT_EQ(next.open(path_, true), kComponentOk) << "round " << round;
    }
    const ComponentCheckReport report = check_component_file(path_);
    for (const std::string& problem : report.problems)
      if (strict || problem.find(": file table says ") == std::string::npos)
        ADD_FAILURE() << "round " << round << ": " << problem;
    lost += report.lost_records;
    const Model found = components_of(path_);
    if (has_pending && found != model) {
      ASSERT_EQ(found, applied(model, pending)) << "round " << round << ": the store is neither before nor after "
                                              << pending.kind << " " << pending.k;
      model = found;
    } else {
      ASSERT_EQ(found.size(), model.size()) << "round " << round;
      ASSERT_TRUE(found == model) << "round " << round;
    }
    if (has_pending) ++mid_call;
  }
  ::testing::Test::RecordProperty("calls_returned", total_done);
  ::testing::Test::RecordProperty("kills_mid_call", mid_call);
  ::testing::Test::RecordProperty("lost_records", int(lost));
  // The kills must have landed inside calls, or nothing was shown.
  EXPECT_GT(mid_call, kills / 2);
  EXPECT_GE(total_done, kills);
}


// A directory of one record (up to 21 components): each call's directory
// change is one record write, which a kill cannot split.
TEST_F(StoreTrust, WriterKilledAtRandomMomentsLeavesEveryReturnedCallInPlace) {
  killed_writer_rounds(path_, scaled(200), 18, false);
}

// A call's used bytes go to the directory and then to the user's file
// table, two records; a kill between the two leaves the user's total off,
// and the next writable open must set it right again.
TEST_F(StoreTrust, WriterKilledLeavesTheUsersTotalExact) {
  killed_writer_rounds(path_, scaled(200), 18, true);
}

// A directory of several records: inserting and removing shift the later
// entries, so the directory is written to a new run and the file row
// switched to it in one write; a kill at any moment leaves the old
// directory or the new one, never a mixture (two entries naming one run,
// a component gone).
TEST_F(StoreTrust, WriterKilledWithADirectoryOfSeveralRecords) {
  killed_writer_rounds(path_, scaled(200), 60, true);
}

}  // namespace
}  // namespace component_trust_test
}  // namespace zema
