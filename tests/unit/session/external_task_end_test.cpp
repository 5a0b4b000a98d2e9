// The end of a task deletes the workspace's objects of external class
// architectures in their libraries before it closes the libraries, as a
// clear does: a zema-console session makes objects with the test library
// (tests/fixtures/zemaobj_fixture.c, found through the library search path
// by the architecture name fixture.so), ends, and the library's log of its
// Delete and Close calls is read afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/ws_file_fixture.h"

namespace zema {
namespace external_task_end_test {
namespace {

namespace fs = std::filesystem;

class ExternalTaskEnd : public test::TemporaryDirectoryTest {
 protected:
  ExternalTaskEnd() : TemporaryDirectoryTest("exttaskend") {}

  // Runs the console in dir_ (its HOME too) on `lines`, input ending after
  // them, with the test library logging to `log`: the exit status, −1 when it had not ended
  // after 60 seconds (it is killed then).
  int run(const std::vector<std::string>& lines, const fs::path& log) {
    const fs::path script = dir_ / "session.apl";
    {
      std::ofstream out(script, std::ios::binary);
      for (const std::string& l : lines) out << l << "\n";
    }
    const std::string library_dir = fs::path(ZEMA_ZEMAOBJ_FIXTURE).parent_path().string();
    const fs::path output = dir_ / "session.out";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setenv("LD_LIBRARY_PATH", library_dir.c_str(), 1);
      ::setenv("ZEMAOBJ_LOG", log.c_str(), 1);
      ::setenv("HOME", dir_.c_str(), 1);  // )CONTINUE saves in the session's own folder
      std::vector<std::string> args = {ZEMA_CONSOLE, script.string()};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
};

// Each way a session ends: )OFF, )CONTINUE (saved first) and the end of
// its input. The two live objects (handles 101 and 102; a third, 103, was
// dropped on the way) are deleted, each once, before the library is closed.
TEST_F(ExternalTaskEnd, LiveObjectsAreDeletedBeforeTheLibraryCloses) {
  const struct Case {
    const char* name;
    const char* last_line;  // null: the input just ends
  } cases[] = {{"off", ")OFF"}, {"continue", ")CONTINUE"}, {"end of input", nullptr}};
  for (const Case& c : cases) {
    const fs::path log = dir_ / (std::string(c.name) + ".log");
    std::vector<std::string> lines = {"O←'fixture.so' ⎕NEW 'x'", "P←'fixture.so' ⎕NEW 'x'",
                                      "'fixture.so' ⎕NEW 'x'"};
    if (c.last_line) lines.push_back(c.last_line);
    ASSERT_EQ(run(lines, log), 0) << c.name << ": " << test::read_text(dir_ / "session.out");
    EXPECT_EQ(test::read_text(log), "delete 103\ndelete 101\ndelete 102\nclose\n") << c.name;
  }
}

}  // namespace
}  // namespace external_task_end_test
}  // namespace zema
