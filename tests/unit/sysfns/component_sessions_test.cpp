// Component files used by whole sessions: zema-console processes running
// an APL application (tests/fixtures/ledger.apl) on one shared-tie file at
// the same time, and an attention ending ⎕FHOLD's wait in a session just
// started.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/ws_file_fixture.h"
#include "tests/unit/support/child_lock.h"

namespace zema {
namespace component_sessions_test {
namespace {

namespace fs = std::filesystem;

// A zema-console process reading `script`, its output to `output`.
class Console {
 public:
  Console(const fs::path& script, const fs::path& output, const std::vector<std::string>& options = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) ::_exit(126);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<std::string> args = {ZEMA_CONSOLE};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(script.string());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Console() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or −1 when the process is still running after
  // `seconds` (it is killed then).
  int wait(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

class ComponentSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zema_cfsessions_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a script of the ledger's functions (with `application`) and
  // `lines`; answers its path.
  fs::path script(const std::string& leaf, const std::vector<std::string>& lines, bool application = true) const {
    const fs::path p = dir_ / leaf;
    std::ofstream out(p, std::ios::binary);
    if (application) out << test::read_text(ZEMA_LEDGER_APL);
    for (const std::string& l : lines) out << l << "\n";
    return p;
  }
  // Runs `lines` in one session to its end: its output.
  std::string run(const std::string& leaf, const std::vector<std::string>& lines,
                  const std::vector<std::string>& options = {}) {
    const fs::path out = dir_ / (leaf + ".out");
    Console c(script(leaf, lines), out, options);
    EXPECT_EQ(c.wait(120), 0) << leaf;
    return test::read_text(out);
  }
  std::string quoted(const std::string& leaf) const { return "'" + (dir_ / leaf).string() + "'"; }

  fs::path dir_;
};

// The output lines after the last line that holds `marker`.
std::string after(const std::string& output, const std::string& marker) {
  const std::size_t at = output.rfind(marker);
  if (at == std::string::npos) return "(no " + marker + ") " + output;
  return output.substr(output.find('\n', at) + 1);
}

TEST_F(ComponentSessions, TwoSessionsKeepALedgerInOneSharedFile) {
  const std::string file = quoted("ledger.aqf");
  EXPECT_EQ(after(run("setup", {file + " ⎕FCREATE 1", "'scratch' ⎕FAPPEND 1", "'scratch' ⎕FAPPEND 1",
                                "⎕FUNTIE 1", "'SETUP'"}),
                  "SETUP"),
            "");
  constexpr int kRecords = 100;
  auto worker = [&](int me) {
    const std::string n = std::to_string(kRecords);
    const std::string self = std::to_string(me), other = std::to_string(3 - me);
    // Each writes its first record and waits for the other's, so that the
    // two are at work at the same time.
    return script("worker" + self,
                  {"T←OPEN " + file, "CS←T WORK " + self + " 1 1", "Z←T AWAIT " + other + " 1", "'WORKING'",
                   "⍴CS←CS,T WORK " + self + " 2 " + n, "⍴T AWAIT " + other + " " + n, "T CHECK " + self + " " + n,
                   "T CHECK " + other + " " + n, "⎕FUNTIE T"});
  };
  {
    const fs::path one = worker(1), two = worker(2);
    Console a(one, dir_ / "worker1.out"), b(two, dir_ / "worker2.out");
    EXPECT_EQ(a.wait(180), 0);
    EXPECT_EQ(b.wait(180), 0);
  }
  const std::string expected = std::to_string(kRecords) + "\n" + std::to_string(kRecords) + "\n1\n1\n";
  EXPECT_EQ(after(test::read_text(dir_ / "worker1.out"), "WORKING"), expected) << test::read_text(dir_ / "worker1.out");
  EXPECT_EQ(after(test::read_text(dir_ / "worker2.out"), "WORKING"), expected) << test::read_text(dir_ / "worker2.out");

  // Every record is there once, the scratch components are gone, and the
  // file is sound.
  EXPECT_EQ(after(run("final", {"T←OPEN " + file, "'FINAL'", "T CHECK 1 " + std::to_string(kRecords),
                                "T CHECK 2 " + std::to_string(kRecords), "2↑⎕FSIZE T"}),
                  "FINAL"),
            "1\n1\n3 " + std::to_string(3 + 2 * kRecords) + "\n");
  const std::string command = std::string(ZEMA_COMPONENT_CHECK) + " '" + (dir_ / "ledger.aqf").string() + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string report;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) report += buf;
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  EXPECT_NE(report.find("sound, 1 files, " + std::to_string(2 * kRecords) + " components"), std::string::npos)
      << report;
}

// A session just started takes attentions: one ends a ⎕FHOLD that waits
// for another process's lock, and the session goes on.
TEST_F(ComponentSessions, AnAttentionEndsTheHoldWaitInAFreshSession) {
  const std::string file = quoted("held.aqf");
  run("setup", {file + " ⎕FCREATE 1", "⎕FUNTIE 1"});
  // The lock goes after 20 s: a session whose attentions are off would
  // then get its hold, and no INTERRUPT.
  test::ChildLockHolder other((dir_ / "held.aqf").string(), F_WRLCK, 20000);
  const std::string out =
      run("hold", {"T←" + file + " ⎕FSTIE 0", "'HOLDING'", "⎕FHOLD T", "'AFTER'", "⎕FNUMS"},
          {"--interrupt-polls", "30"});
  EXPECT_EQ(after(out, "HOLDING"), "INTERRUPT\n      ⎕FHOLD T\n      ^\nAFTER\n1\n") << out;
}

}  // namespace
}  // namespace component_sessions_test
}  // namespace zema
