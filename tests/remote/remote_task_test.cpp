// The remote task against a scripted server: the session's start, the
// server's commands and their answers, the front end's requests with their
// fall-backs for older servers, and the ways a session ends.
#include "remote/remote_task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/native_files.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/file_selection.h"
#include "interpreter/sysfns/external_calls.h"
#include "tests/remote/scripted_server.h"
#include "tests/unit/support/child_lock.h"

namespace zema {
namespace remote_task_test {
namespace {

using test::code_is;
using test::ScriptedServer;

// The server's opening: the session's start request answered.
const char* kStart = R"({"op":"request"})";
const char* kEnd = R"({"op":"command","code":2000})";

std::string script(const std::vector<std::string>& steps, const std::string& options = "") {
  std::string s = "{" + options + (options.empty() ? "" : ",") + "\"steps\":[";
  for (std::size_t i = 0; i < steps.size(); ++i) s += (i ? "," : "") + steps[i];
  return s + "]}";
}

std::string command(int code, const std::string& params = "", const std::string& more = "") {
  return R"({"op":"command","code":)" + std::to_string(code) + R"(,"params":[)" + params + "]" + more + "}";
}

// The response the server logged for the n-th command it sent (n from 0).
// The responses the server has logged, in order.
std::vector<std::string> responses(const ScriptedServer& s) {
  const std::string ok = code_is(kLinkOK), error = code_is(kLinkError);
  std::vector<std::string> r;
  for (const std::string& l : s.Log())
    if (l.find(ok) != std::string::npos || l.find(error) != std::string::npos) r.push_back(l);
  return r;
}

std::string response(const ScriptedServer& s, std::size_t n) {
  const std::vector<std::string> r = responses(s);
  return n < r.size() ? r[n] : std::string();
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// Runs the task until the server has ended; false on a hang.
bool run(APLTaskRemote& task, ScriptedServer& server, double seconds = 20) {
  task.Start();
  const bool ended = server.WaitEnd(seconds);
  if (!ended) task.Stop();
  task.Join();
  return ended;
}

// A task made before the remote one, so that the remote task is not the
// first in the task list (the first task's first input is the start-up
// load of the package).
class EarlierTask : public APLTask {
 public:
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }
};

// A text as the scripted server logs it (JSON, every byte a Latin-1
// character).
std::string logged(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct TempDir {
  std::string path;
  TempDir() {
    char d[] = "/tmp/zema-remote-XXXXXX";
    path = ::mkdtemp(d);
  }
  ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(RemoteTask, StartsTheSessionAndAnswersThePathsAndUnknownCommands) {
  ScriptedServer server(script({kStart, command(2054, R"(["int",5])"), command(2001, "", R"(,"word":8)"), kEnd}));
  bool ended = false;
  APLTaskRemote::Front front;
  front.session_ended = [&] { ended = true; };
  APLTaskRemote task("localhost", server.port, front);
  task.libraries[0] = "/lib/zero/";
  task.libraries[9] = "/lib/nine/";
  EXPECT_FALSE(task.is64BitServer);
  ASSERT_TRUE(run(task, server));
  const auto log = server.Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_TRUE(has(log[1], "greeting"));
  EXPECT_TRUE(has(log[2], R"("bytes": "LOG")"));
  EXPECT_TRUE(has(log[3], code_is(LinkRequest::kStartSession)));
  EXPECT_TRUE(has(log[3], R"("params": ["pack", 1])")) << log[3];
  // 2054: refused with 24, no parameters.
  EXPECT_TRUE(has(response(server, 0), code_is(kLinkError) + R"(, "error": 24)"));
  EXPECT_TRUE(has(response(server, 0), R"("params": [])"));
  // 2001 from a 64-bit server: the flag and the 13 strings.
  EXPECT_TRUE(task.is64BitServer);
  const std::string paths = response(server, 1);
  EXPECT_TRUE(has(paths, R"("params": ["/lib/zero/", "", "", "", "", "", "", "", "", "/lib/nine/", )")) << paths;
  EXPECT_TRUE(has(paths, R"(, "/", "LINUX"])")) << paths;
  EXPECT_TRUE(ended);
  EXPECT_TRUE(task.HasEnded());
}

// A task made but never started (its maker failed before Start) counts as
// ended, so that stopping it does not wait for a thread that never ran.
TEST(RemoteTask, ATaskNeverStartedCountsAsEnded) {
  ScriptedServer server(script({kStart, kEnd}));
  APLTaskRemote task("localhost", server.port);
  EXPECT_TRUE(task.HasEnded());
  task.Stop();
  EXPECT_TRUE(task.HasEnded());
  task.Join();
}

TEST(RemoteTask, FileCommands) {
  TempDir dir;
  const std::string file = dir.path + "/forty";
  std::ofstream(file, std::ios::binary) << std::string(40, 'q');
  ::mkdir((dir.path + "/dir").c_str(), 0700);
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::string f = std::to_string(fd);
  ScriptedServer server(script({
      kStart,
      command(2025, R"(["str",")" + file + R"("],["str","rb"])"),
      command(2026, R"(["handle",1],["int",100])"),
      command(2029, R"(["handle",1])"),
      command(2026, R"(["handle",1],["int",10])"),
      command(2034, R"(["str",")" + dir.path + R"(/dir/a.aws"])"),
      command(2048, R"(["int",)" + f + R"(],["int",0],["int",40],["int",1],["int",0])"),
      command(2048, R"(["int",)" + f + R"(],["int",0],["int",40],["int",0],["int",10])"),
      command(2030, R"(["str",")" + dir.path + R"(/none"])"),
      kEnd,
  }));
  APLTaskRemote task("localhost", server.port);
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("params": [0, 1])")) << response(server, 0);
  // 100 bytes asked of a 40-byte file: 5 and the 40 bytes.
  const std::string read = response(server, 1);
  std::string hex;
  for (int i = 0; i < 40; ++i) hex += "71";  // 'q'
  EXPECT_TRUE(has(read, R"("params": [5, {"blob": ")" + hex + R"(", "length": 40}])")) << read;
  EXPECT_TRUE(has(response(server, 2), R"("params": [0])"));
  // A closed stream is no stream: 3, nothing read.
  EXPECT_TRUE(has(response(server, 3), R"("params": [3])")) << response(server, 3);
  // The workspace is written under its name with "~" for its last character.
  const std::string ws = response(server, 4);
  EXPECT_TRUE(has(ws, R"("params": [0, 2, ")" + dir.path + R"(/dir/a.aws", ")" + dir.path + R"(/dir/a.aw~"])")) << ws;
  struct stat st {};
  EXPECT_EQ(::stat((dir.path + "/dir/a.aw~").c_str(), &st), 0);
  // A high word: 104 and the file left alone; then a resize that is done.
  EXPECT_TRUE(has(response(server, 5), R"("params": [104])"));
  EXPECT_TRUE(has(response(server, 6), R"("params": [0])"));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);
  EXPECT_TRUE(has(response(server, 7), R"("params": [1])"));
  ::close(fd);
}

// Only the failures that the commands name keep the system error number for
// 2038: a missing file (2025, 2030) answers 1 and keeps nothing, and a seek
// (2044) keeps its number only when both answers are -1, not when it hands
// back a high word of 1 with the position -1.
TEST(RemoteTask, OnlyTheNamedFailuresKeepTheirErrorNumber) {
  TempDir dir;
  const std::string file = dir.path + "/five";
  std::ofstream(file, std::ios::binary) << "12345";
  ::mkdir((dir.path + "/dir").c_str(), 0700);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string f = std::to_string(fd);
  const std::string errorText = command(2038);
  struct Case {
    std::string command;
    std::string answer;
  };
  const std::vector<Case> cases = {
      // A folder opened for writing: 3, "Is a directory" kept.
      {command(2025, R"(["str",")" + dir.path + R"(/dir"],["str","wb"])"), "[3, 0]"},
      {command(2025, R"(["str",")" + dir.path + R"(/none"],["str","rb"])"), "[1, 0]"},
      {command(2030, R"(["str",")" + dir.path + R"(/none"])"), "[1]"},
      {command(2044, R"(["int",)" + f + R"(],["int",1],["int",0],["int",0])"), "[1, -1]"},
      {command(2044, R"(["int",)" + f + R"(],["int",0],["int",-1],["int",0])"), "[0, -1]"},
  };
  std::vector<std::string> steps = {kStart};
  for (const Case& c : cases) {
    steps.push_back(c.command);
    steps.push_back(errorText);
  }
  steps.push_back(kEnd);
  ScriptedServer server(script(steps));
  APLTaskRemote task("localhost", server.port);
  ASSERT_TRUE(run(task, server));
  const std::string kept = R"("params": [)" + logged(utf8_to_internal("Is a directory")) + "]";
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].command);
    EXPECT_TRUE(has(response(server, 2 * n), R"("params": )" + cases[n].answer)) << response(server, 2 * n);
    EXPECT_TRUE(has(response(server, 2 * n + 1), kept)) << response(server, 2 * n + 1);
  }
  ::close(fd);
}

// Whether another process gets an exclusive record lock on byte `start` of
// the file at `path`: a forked child opens it itself and tries once.
bool other_process_locks(const std::string& path, off_t start) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 1;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server's native files are files of this machine, created, locked and
// closed as the native-file layer does it: 2040 empties an existing file and
// gives a new one the permission bits asked for, none included; a lock (2051: descriptor, type, start, length, time-out) belongs to
// this process and the file, so that a second descriptor of the file takes
// it too and closing that descriptor (2042) leaves it; another process
// waited for, with the time-out given, and refused with the lock's text.
TEST(RemoteTask, NativeFileCommandsCreateAndLockAsTheNativeLayer) {
  TempDir dir;
  const std::string file = dir.path + "/locked";
  std::ofstream(file, std::ios::binary) << std::string(40, 'q');
  const std::string busy = dir.path + "/busy";
  std::ofstream(busy, std::ios::binary) << "b";
  const int a = ::open(file.c_str(), O_RDWR | O_CLOEXEC), b = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  const int c = ::open(busy.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
  test::ChildLockHolder holder(busy);
  auto lock = [](int fd, int type, int start, int length, int timeout) {
    return command(2051, R"(["int",)" + std::to_string(fd) + R"(],["int",)" + std::to_string(type) + R"(],["int",)" +
                             std::to_string(start) + R"(],["int",)" + std::to_string(length) + R"(],["int",)" +
                             std::to_string(timeout) + "]");
  };
  ScriptedServer server(script({
      kStart,
      command(2040, R"(["str",")" + file + R"("],["int",384])"),
      command(2040, R"(["str",")" + dir.path + R"(/fresh"],["int",0])"),
      lock(a, 2, 0, 10, 0),
      lock(b, 2, 0, 10, 0),
      command(2042, R"(["int",)" + std::to_string(b) + "]"),
      lock(c, 2, 0, 0, 300),
      kEnd,
  }));
  APLTaskRemote task("localhost", server.port);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(task, server));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(::stat((dir.path + "/fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0u);
  EXPECT_TRUE(has(response(server, 2), R"("params": [0])")) << response(server, 2);
  EXPECT_TRUE(has(response(server, 3), R"("params": [0])")) << response(server, 3);
  EXPECT_TRUE(has(response(server, 4), R"("params": [0])")) << response(server, 4);
  EXPECT_TRUE(has(response(server, 5), R"("params": [68, "File segment locked by another user"])"))
      << response(server, 5);
  EXPECT_GT(waited, 0.25);
  EXPECT_FALSE(other_process_locks(file, 5));
  EXPECT_TRUE(other_process_locks(file, 10));
  // The descriptors 2040 answered, still open: closing them and the first
  // descriptor, the last of the file, lets the lock go.
  for (const std::size_t n : {0u, 1u}) {
    const std::string answer = response(server, n);
    const auto at = answer.find(R"("params": [)");
    ASSERT_NE(at, std::string::npos) << answer;
    const int created = std::atoi(answer.c_str() + at + 11);
    ASSERT_GE(created, 0) << answer;
    EXPECT_EQ(cs_close(created), 0);
  }
  EXPECT_EQ(cs_close(a), 0);
  EXPECT_TRUE(other_process_locks(file, 5));
  ::close(c);
}

// The server's workspace requests expand "~" on this machine from what this
// session window's file dialogs chose: reading (2031, 2032, 2035) from the
// file last chosen, writing (2034) from the workspace last chosen.
TEST(RemoteTask, WorkspaceRequestsExpandTildeFromTheChosenFiles) {
  TempDir dir;
  ::mkdir((dir.path + "/apps").c_str(), 0700);
  ::mkdir((dir.path + "/io").c_str(), 0700);
  std::ofstream(dir.path + "/io/other.aws", std::ios::binary) << std::string(64, 'w');
  std::ofstream(dir.path + "/io/report.atf", std::ios::binary) << "r";
  ScriptedServer server(script({
      kStart,
      command(2031, R"(["str","~other.aws"])"),
      command(2032, R"(["str","~other.aws"])"),
      command(2034, R"(["str","~new.aws"])"),
      command(2035, R"(["str","~/"])"),
      command(2036, R"(["str",""])"),
      command(2037),
      kEnd,
  }));
  APLTaskRemote task("localhost", server.port);
  record_file_selection(&task, dir.path + "/apps/pay.aws", true);
  record_file_selection(&task, dir.path + "/io/report.atf", false);
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("params": [0, 1])")) << response(server, 0);
  EXPECT_TRUE(has(response(server, 1), R"("params": [0, 64])")) << response(server, 1);
  const std::string write = response(server, 2);
  EXPECT_TRUE(has(write, R"(")" + dir.path + R"(/apps/new.aws", ")" + dir.path + R"(/apps/new.aw~"])")) << write;
  struct stat st {};
  EXPECT_EQ(::stat((dir.path + "/apps/new.aw~").c_str(), &st), 0);
  EXPECT_TRUE(has(response(server, 3), R"("params": [0])")) << response(server, 3);
  EXPECT_TRUE(has(response(server, 4), R"("other")")) << response(server, 4);
}

// A Save As on this side makes the server's next workspace read answer
// "not found" once, so its save may replace the file.
TEST(RemoteTask, SaveAsFlagAnswersTheNextWorkspaceReadNotFound) {
  TempDir dir;
  const std::string ws = dir.path + "/w.aws";
  std::ofstream(ws, std::ios::binary) << std::string(64, 'w');
  const std::string read = command(2031, R"(["str",")" + ws + R"("])");
  ScriptedServer server(script({kStart, read, read, kEnd}));
  APLTaskRemote task("localhost", server.port);
  task.menuSave = true;
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("params": [1, 0])")) << response(server, 0);
  EXPECT_TRUE(has(response(server, 1), R"("params": [0, 1])")) << response(server, 1);
  EXPECT_FALSE(task.menuSave);
}

TEST(RemoteTask, OutputCarriesThePendingWidthOnceAndLongTextsWhole) {
  const std::string long_text(600, 'x');
  ScriptedServer server(script({kStart, command(2005, R"(["str",")" + long_text + R"("],["int",0])"),
                                command(2005, R"(["str","err"],["int",1])"), kEnd}));
  std::vector<std::pair<std::string, bool>> pieces;
  APLTaskRemote::Front front;
  front.session_output = [&](const std::string& t, bool error) { pieces.emplace_back(t, error); };
  APLTaskRemote task("localhost", server.port, front);
  task.SetQuadPW(100);  // not waiting for input: kept for the next output
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("params": [100])"));
  EXPECT_TRUE(has(response(server, 1), R"("params": [-1])"));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_LE(pieces[0].first.size(), 513u);
  EXPECT_EQ(pieces[0].first + pieces[1].first, long_text);
  EXPECT_FALSE(pieces[0].second);
  EXPECT_EQ(pieces[2], std::make_pair(std::string("err"), true));
  // No kSetQuadPW went out.
  EXPECT_TRUE(server.Lines(code_is(LinkRequest::kSetQuadPW)).empty());
}

TEST(RemoteTask, InputLinesAndQuit) {
  ScriptedServer server(script({kStart, command(2004), kStart, command(2004), kStart, kEnd}));
  EarlierTask earlier;
  std::atomic<int> asked{0};
  APLTaskRemote::Front front;
  front.line_requested = [&] { ++asked; };
  APLTaskRemote task("localhost", server.port, front);
  task.Start();
  auto wait_asked = [&](int n) {
    for (int i = 0; i < 1000 && (asked < n || !task.IsAwaitingInput()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return asked == n && task.IsAwaitingInput();
  };
  ASSERT_TRUE(wait_asked(1));
  task.SetStepMode(2);
  EXPECT_TRUE(task.ExecuteInputLine("1+1"));
  ASSERT_TRUE(wait_asked(2));
  task.RequestQuit();
  ASSERT_TRUE(server.WaitEnd(10));
  task.Join();
  const auto lines = server.Lines(code_is(LinkRequest::kInputLine));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(has(lines[0], R"("params": [2, "1+1"])")) << lines[0];
  EXPECT_EQ(server.Lines(code_is(LinkRequest::kQuitSession)).size(), 1u);
  EXPECT_FALSE(task.ExecuteInputLine("late"));  // no longer waiting
}

// The steps before each input: the first input of the first task is the
// start-up load, ")SLOAD pack" given as if typed (nobody is asked); after
// it, a task with a session window asks the server's workspace state and,
// unless a ⍞ or ⎕ input is being read, ends the session (kQuitSession,
// nobody asked): the application is back in immediate execution. A task
// without a session window, or a later task, is asked for each line.
TEST(RemoteTask, StartUpLoadAndTheApplicationsEnd) {
  const auto state = [](int bits) { return R"({"op":"request","params":[["int",)" + std::to_string(bits) + "]]}"; };
  const std::string load = logged(utf8_to_internal(")SLOAD pack"));
  const auto line = [](const std::string& text) { return R"("params": [0, )" + text + "]}"; };
  const struct {
    const char* name;
    bool first, window;
    std::vector<std::string> steps;  // after the start
    std::vector<std::string> requests;
    int asked;
  } cases[] = {
      {"the first task with a window",
       true,
       true,
       {command(2004), kStart, command(2004), state(0x2000), kStart, command(2004), state(0x4000), kStart,
        command(2004), state(0x2), kStart},
       {line(load), "1006", line(R"("typed1")"), "1006", line(R"("typed2")"), "1006", "1003"},
       2},
      {"a later task with a window", false, true, {command(2004), state(0), kStart}, {"1006", "1003"}, 0},
      {"the first task without a window",
       true,
       false,
       {command(2004), kStart, command(2004), kStart},
       {line(load), line(R"("typed1")")},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps{kStart};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back(kEnd);
    ScriptedServer server(script(steps));
    std::optional<EarlierTask> earlier;
    if (!c.first) earlier.emplace();
    std::atomic<int> asked{0};
    APLTaskRemote::Front front;
    if (c.window) front.session_output = [](const std::string&, bool) {};
    front.line_requested = [&] { ++asked; };
    APLTaskRemote task("localhost", server.port, front);
    task.Start();
    for (int n = 1; n <= c.asked; ++n) {
      for (int i = 0; i < 2000 && (asked < n || !task.IsAwaitingInput()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(task.IsAwaitingInput()) << n;
      EXPECT_TRUE(task.ExecuteInputLine("typed" + std::to_string(n)));
    }
    const bool ended = server.WaitEnd(20);
    if (!ended) task.Stop();
    task.Join();
    ASSERT_TRUE(ended);
    std::vector<std::string> requests;
    for (const std::string& l : server.Log()) {
      if (has(l, code_is(LinkRequest::kInputLine))) requests.push_back(l.substr(l.find("\"params\"")));
      if (has(l, code_is(LinkRequest::kGetWSState))) requests.push_back("1006");
      if (has(l, code_is(LinkRequest::kQuitSession))) requests.push_back("1003");
    }
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(asked, c.asked);
  }
}

// Every bit of the workspace state, alone and with the ⍞ or ⎕ bit: a task
// with a session window waits for a line exactly when 0x2000 or 0x4000 is
// set, and otherwise ends the session without asking.
TEST(RemoteTask, EachWorkspaceStateBitAtAnInputRequest) {
  std::vector<std::string> steps{kStart};
  std::vector<std::string> expected;
  int waits = 0;
  for (const int with : {0, 0x2000, 0x4000})
    for (int bit = 0; bit < 16; ++bit) {
      const int bits = with | (1 << bit);
      steps.push_back(command(2004));
      steps.push_back(R"({"op":"request","params":[["int",)" + std::to_string(bits) + "]]}");
      steps.push_back(kStart);
      const bool waits_here = (bits & 0x6000) != 0;
      expected.push_back(waits_here ? "line" : "quit");
      waits += waits_here;
    }
  steps.push_back(kEnd);
  ScriptedServer server(script(steps));
  EarlierTask earlier;
  std::atomic<int> asked{0};
  APLTaskRemote::Front front;
  front.session_output = [](const std::string&, bool) {};
  front.line_requested = [&] { ++asked; };
  APLTaskRemote task("localhost", server.port, front);
  task.Start();
  for (int n = 1; n <= waits; ++n) {
    for (int i = 0; i < 2000 && (asked < n || !task.IsAwaitingInput()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(task.IsAwaitingInput()) << n;
    EXPECT_TRUE(task.ExecuteInputLine("x"));
  }
  const bool ended = server.WaitEnd(20);
  if (!ended) task.Stop();
  task.Join();
  ASSERT_TRUE(ended);
  std::vector<std::string> seen;
  for (const std::string& l : server.Log()) {
    if (has(l, code_is(LinkRequest::kInputLine))) seen.push_back("line");
    if (has(l, code_is(LinkRequest::kQuitSession))) seen.push_back("quit");
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(asked, waits);
}

TEST(RemoteTask, SessionCommands) {
  ScriptedServer server(script({kStart, command(2002), command(2002), command(2003),
                                command(2009, R"(["str","MYWS"])"),
                                command(2010, R"(["str","F"],["int",1],["int",0])"),
                                R"({"op":"request"})", kEnd}));
  int keys = 0, renamed = 0;
  std::string edited;
  APLTaskRemote* self = nullptr;
  APLTaskRemote::Front front;
  front.keystroke = [&] { return 60 + ++keys; };
  front.current_line = [] { return std::string(100, 'L'); };
  front.ws_name_changed = [&] {
    EXPECT_EQ(self->GetWSName(), "MYWS");
    ++renamed;
  };
  front.start_editor = [&](const std::string& name, int kind, int modal) {
    edited = name + "/" + std::to_string(kind) + "/" + std::to_string(modal);
    return 9;
  };
  APLTaskRemote task("localhost", server.port, front);
  self = &task;
  task.attnPending = true;  // the first keystroke is the interrupt
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("params": [3])"));
  EXPECT_TRUE(has(response(server, 1), R"("params": [61])"));
  EXPECT_FALSE(task.attnPending);
  EXPECT_TRUE(has(response(server, 2), R"("params": [")" + std::string(76, 'L') + R"("])"));
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(edited, "F/1/0");
  const auto result = server.Lines(code_is(LinkRequest::kEditorResult));
  ASSERT_EQ(result.size(), 1u);
  EXPECT_TRUE(has(result[0], R"("params": [9])"));
}

// An attention while 2018 waits for an event ends the wait: the server,
// which waits for the answer, gets code 120 and no value, and no attention
// packet. One that comes after the event was taken reaches the server as
// the attention flag on the answer.
TEST(RemoteTask, AttentionDuringAnEventWait) {
  struct Case {
    bool during_wait;  // else: within the reading, once it has its answer
    int answer;
    int flags;
  };
  for (const Case& c : {Case{true, 120, 0}, Case{false, 68, 1}}) {
    SCOPED_TRACE(c.during_wait ? "during the wait" : "after the event");
    ScriptedServer server(script({kStart, command(2018, R"(["int",1000],["int",5],["int",0])"), kEnd}));
    APLTaskRemote* self = nullptr;
    std::promise<void> waiting;
    APLTaskRemote::Front front;
    // Waits as the ⎕WI event queue does: until an event or an attention.
    front.qwi_events = [&](int, int, int, void*, int) {
      if (!c.during_wait) {
        self->SetAttnPending(true);
        return 68;
      }
      waiting.set_value();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!(self->attnEnabled && self->attnPending)) {
        if (std::chrono::steady_clock::now() > until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return 120;
    };
    APLTaskRemote task("localhost", server.port, front);
    self = &task;
    task.Start();
    if (c.during_wait) {
      ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      task.SetAttnPending(true);
    }
    const bool ended = server.WaitEnd(20);
    if (!ended) task.Stop();
    task.Join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(has(response(server, 0), R"("params": [)" + std::to_string(c.answer) + "]")) << response(server, 0);
    EXPECT_TRUE(has(response(server, 0), R"("flags": )" + std::to_string(c.flags) + ",")) << response(server, 0);
    EXPECT_TRUE(server.Lines(R"("event": "attention")").empty());
    EXPECT_FALSE(task.attnPending);
  }
}

// A quit asked for while 2018 waits for an event (or before the wait, as
// between two of a ⎕WE's waits) ends the wait as an attention does: the
// server gets code 120 and no attention packet, and at its next input
// request the session's end (kQuitSession).
TEST(RemoteTask, QuitDuringAnEventWait) {
  for (const bool during_wait : {true, false}) {
    SCOPED_TRACE(during_wait ? "during the wait" : "before it");
    ScriptedServer server(
        script({kStart, command(2018, R"(["int",1000],["int",5],["int",0])"), command(2004), kStart, kEnd}));
    APLTaskRemote* self = nullptr;
    std::promise<void> waiting;
    APLTaskRemote::Front front;
    // Waits as the ⎕WI event queue does: until an event or an attention.
    front.qwi_events = [&](int, int, int, void*, int) {
      waiting.set_value();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!(self->attnEnabled && self->attnPending)) {
        if (std::chrono::steady_clock::now() > until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return 120;
    };
    APLTaskRemote task("localhost", server.port, front);
    self = &task;
    if (!during_wait) task.RequestQuit();
    task.Start();
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    if (during_wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      task.RequestQuit();
    }
    const bool ended = server.WaitEnd(20);
    if (!ended) task.Stop();
    task.Join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(has(response(server, 0), R"("params": [120])")) << response(server, 0);
    EXPECT_TRUE(has(response(server, 0), R"("flags": 0,)")) << response(server, 0);
    EXPECT_TRUE(server.Lines(R"("event": "attention")").empty());
    EXPECT_EQ(server.Lines(code_is(LinkRequest::kQuitSession)).size(), 1u);
    EXPECT_FALSE(task.attnPending);
  }
}

// While 2018 waits for an event the link is watched: a server that closes
// the connection or sends anything but attention packets ends the wait,
// and the task ends through link_lost within moments, not at the next
// event. Attention packets are absorbed and the wait goes on; their bit
// rides on the next command.
TEST(RemoteTask, LinkLostDuringAnEventWait) {
  const struct {
    std::string steps;  // after the command
    const char* lost;   // null: not lost
  } cases[] = {
      {R"({"op":"sleep","seconds":0.3},{"op":"close"})", "the server closed the connection"},
      {R"({"op":"close"})", "the server closed the connection"},
      {R"({"op":"sleep","seconds":0.3},{"op":"garbage","bytes":100,"seed":2},{"op":"sleep","seconds":20})",
       "unexpected packet from the server while a command is served"},
      {R"({"op":"header","code":1036,"flags":1},{"op":"expect"},)" + std::string(kEnd), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    ScriptedServer server(
        script({kStart, command(2018, R"(["int",1000],["int",5],["int",0])", R"(,"no_response":true)"), c.steps}));
    APLTaskRemote* self = nullptr;
    std::atomic<int> lost_calls{0};
    std::atomic<bool> wait_ended_by_watch{false};
    std::string lost;
    APLTaskRemote::Front front;
    front.link_lost = [&](const std::string& why) {
      lost = why;
      ++lost_calls;
    };
    // Waits as the ⎕WI event queue does, asking for attentions every
    // 20 ms: until an attention, or (standing for an event) 15 s when the
    // link is to be lost, 1 s otherwise.
    front.qwi_events = [&](int, int, int, void*, int) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(c.lost ? 15 : 1);
      while (std::chrono::steady_clock::now() < until) {
        self->CheckFrontEndAttention();
        if (self->attnEnabled && self->attnPending) {
          wait_ended_by_watch = true;
          return 120;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return 12;
    };
    APLTaskRemote task("localhost", server.port, front);
    self = &task;
    task.Start();
    for (int i = 0; i < 3000 && !task.HasEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(task.HasEnded());
    task.Join();
    if (c.lost) {
      // The wait was ended by the watch, not by the event standing in.
      EXPECT_TRUE(wait_ended_by_watch);
      ASSERT_EQ(lost_calls, 1);
      EXPECT_EQ(lost, c.lost);
      continue;
    }
    EXPECT_EQ(lost_calls, 0) << lost;
    ASSERT_TRUE(server.WaitEnd(10));
    EXPECT_TRUE(has(response(server, 0), R"("params": [12])")) << response(server, 0);
    // The command after the attention packet (2000) carried its bit.
    EXPECT_EQ(task.link().ReceivedHeader()->code, 2000);
    EXPECT_EQ(task.link().ReceivedHeader()->flags & 1, 1);
  }
}

// An attention from the front end after an answer has gone out but before
// the command's serving is over reaches the server as a packet of its own.
TEST(RemoteTask, AttentionAfterTheAnswerWentOut) {
  ScriptedServer server(script({kStart, command(2006, R"(["int",1])"), kEnd}));
  APLTaskRemote task("localhost", server.port);
  std::atomic<int> answers{0};
  // The first answer (to 2006): the attention comes from another thread
  // in the window between the send and the close.
  task.link().responseSentHook = [&] {
    if (answers++ == 0) std::async(std::launch::async, [&] { task.SetAttnPending(true); }).get();
  };
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), R"("flags": 0,)")) << response(server, 0);
  EXPECT_EQ(server.Lines(R"("event": "attention", "flags": 1)").size(), 1u);
}

// An attention given just after a line was handed over is meant for that
// line: whether the task thread has woken yet or not, it reaches the
// server once, after the line.
TEST(RemoteTask, AttentionJustAfterALineFollowsTheLine) {
  constexpr int kLines = 20;
  std::vector<std::string> steps{kStart};
  for (int i = 0; i < kLines; ++i) {
    steps.push_back(command(2004));
    steps.push_back(kStart);  // the line's request answered
  }
  steps.push_back(kEnd);
  ScriptedServer server(script(steps));
  EarlierTask earlier;
  APLTaskRemote task("localhost", server.port);
  task.Start();
  for (int i = 0; i < kLines; ++i) {
    for (int k = 0; k < 2000 && !task.IsAwaitingInput(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(task.IsAwaitingInput()) << i;
    task.SetAttnPending(true);  // at the prompt: spent by the line
    ASSERT_TRUE(task.ExecuteInputLine("LINE" + std::to_string(i)));
    task.SetAttnPending(true);
    // The next prompt comes only once the attention was dealt with.
    for (int k = 0; k < 2000 && task.IsAwaitingInput(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(server.WaitEnd(20));
  task.Join();
  // Each line is followed by exactly one attention before the next line.
  std::string order;
  for (const std::string& l : server.Log()) {
    if (has(l, code_is(LinkRequest::kInputLine))) order += "L";
    if (has(l, R"("event": "attention")")) order += "a";
  }
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "La";
  EXPECT_EQ(order, expected);
}

// Attentions racing the answers of many commands: every answer arrives
// whole, nothing is cut into a packet, and attentions do arrive.
TEST(RemoteTask, AttentionsRacingAnswers) {
  constexpr int kCommands = 300;
  std::vector<std::string> steps{kStart};
  for (int i = 0; i < kCommands; ++i) steps.push_back(command(2006, "[\"int\"," + std::to_string(i) + "]"));
  steps.push_back(kEnd);
  ScriptedServer server(script(steps));
  APLTaskRemote::Front front;
  front.quad_cc = [](int code) { return code; };
  APLTaskRemote task("localhost", server.port, front);
  std::atomic<bool> done{false};
  std::atomic<int> given{0};
  task.Start();
  std::thread gui([&] {
    while (!done && !task.HasEnded()) {
      try {
        task.SetAttnPending(true);
        ++given;
      } catch (APLLink*) {
        break;  // the session has ended
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const bool ended = server.WaitEnd(60);
  done = true;
  gui.join();
  if (!ended) task.Stop();
  task.Join();
  ASSERT_TRUE(ended);
  const std::vector<std::string> answers = responses(server);
  ASSERT_GE(answers.size(), static_cast<std::size_t>(kCommands));
  for (int i = 0; i < kCommands; ++i)
    ASSERT_TRUE(has(answers[std::size_t(i)], "\"params\": [" + std::to_string(i) + "]")) << i << answers[std::size_t(i)];
  const std::size_t packets = server.Lines(R"("event": "attention", "flags": 1)").size();
  const std::size_t riding = server.Lines(code_is(kLinkOK) + R"(, "error": 0, "flags": 1)").size();
  EXPECT_GT(packets + riding, 0u);
  EXPECT_LE(packets + riding, static_cast<std::size_t>(given));
}

// A read larger than the default send buffer goes out whole in one
// response (sent in as many pieces as the socket takes).
TEST(RemoteTask, LargeRead) {
  TempDir dir;
  const std::string file = dir.path + "/big";
  std::string data(3000000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  std::ofstream(file, std::ios::binary) << data;
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ScriptedServer server(script({kStart, command(2045, R"(["int",)" + std::to_string(fd) + R"(],["int",3000000])"), kEnd}));
  APLTaskRemote task("localhost", server.port);
  ASSERT_TRUE(run(task, server));
  ::close(fd);
  const std::string r = response(server, 0);
  ASSERT_TRUE(has(r, R"("params": [3000000, {"blob": ")")) << r.substr(0, 200);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (const char c : data.substr(data.size() - 8)) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  EXPECT_TRUE(has(r, hex + R"(", "length": 3000000}])"));
}

// A shell command's output is collected straight into the answer's string
// record, whose room is what the default send buffer leaves after the header,
// the count's record and the string record's first 24 bytes: 1,056,688
// bytes, so the longest output is one less, its NUL in the last byte.
TEST(RemoteTask, ShellCommandOutputUsesTheWholeRoom) {
  const struct {
    int length;
    int answer;
  } cases[] = {{1056687, 1056687}, {1056688, -kWsFull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string host = "yes x | tr -d '\\n' | head -c " + std::to_string(c.length);
    std::string internal;
    for (const char ch : host) internal += static_cast<char>(fontin(static_cast<std::uint8_t>(ch)));
    ScriptedServer server(script({kStart, command(2024, R"(["str",)" + logged(internal) + R"(],["int",20])"), kEnd}));
    APLTaskRemote task("localhost", server.port);
    ASSERT_TRUE(run(task, server, 40));
    const std::string r = response(server, 0);
    const std::string answered = R"("params": [)" + std::to_string(c.answer) + (c.answer < 0 ? "]" : ", \"");
    EXPECT_TRUE(has(r, answered)) << r.substr(0, 200);
  }
}

// Two watch windows: the first two input requests evaluate their
// expressions, the third waits for the user's line; a busy workspace
// state (a ⍞ request) skips the watches.
TEST(RemoteTask, WatchExpressionsBeforeTheUsersLine) {
  const std::string state = R"({"op":"request","params":[["int",0]]})";
  ScriptedServer server(script({kStart, command(2004), state, kStart, command(2004), state, kStart,
                                command(2004), state, kStart, command(2004),
                                R"({"op":"request","params":[["int",4]]})", kStart, kEnd}));
  const std::vector<std::string> watches = {"A", "B+1"};
  EarlierTask earlier;
  std::size_t next = 0;
  std::atomic<int> asked{0};
  APLTaskRemote::Front front;
  front.next_watch = [&](std::string* e) {
    if (next == watches.size()) {
      next = 0;  // all evaluated for this input: the user's turn
      return false;
    }
    *e = watches[next++];
    return true;
  };
  front.line_requested = [&] { ++asked; };
  APLTaskRemote task("localhost", server.port, front);
  task.Start();
  for (int n = 1; n <= 2; ++n) {
    for (int i = 0; i < 1000 && (asked < n || !task.IsAwaitingInput()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(task.IsAwaitingInput());
    EXPECT_TRUE(task.ExecuteInputLine(n == 1 ? "user" : "typed"));
  }
  ASSERT_TRUE(server.WaitEnd(10));
  task.Join();
  std::vector<std::string> lines;
  for (const std::string& l : server.Lines(code_is(LinkRequest::kInputLine)))
    lines.push_back(l.substr(l.find("\"params\"")));
  EXPECT_EQ(lines, (std::vector<std::string>{R"("params": [0, "A"]})", R"("params": [0, "B+1"]})",
                                             R"("params": [0, "user"]})", R"("params": [0, "typed"]})"}));
  EXPECT_EQ(asked, 2);
}

// A ⎕WI property whose value does not fit the default response is read
// again into a response of the size it needs.
TEST(RemoteTask, LargePropertyIsReadAgainIntoRoomEnough) {
  ScriptedServer server(script({kStart, command(2017, R"(["str","F"],["str","F.L"],["str","list"])"), kEnd}));
  constexpr std::uint32_t kBytes = 1200000;
  std::vector<int> rooms;
  APLTaskRemote::Front front;
  front.qwi_get = [&](APLTaskRemote* t) {
    rooms.push_back(t->resultSize);
    if (static_cast<std::uint32_t>(t->resultSize) < kBytes) {
      t->guiResult = 4;
      t->resultTooBig = true;
      t->neededSize = kBytes;
      return;
    }
    // A character vector of kBytes − 16 characters.
    auto* v = static_cast<std::uint8_t*>(t->resultBuffer);
    std::memset(v, 'z', kBytes);
    const std::uint32_t head[4] = {0, kBytes, 11u | (4u << 16), kBytes - 16};
    std::memcpy(v, head, 16);
    t->guiResult = 0;
  };
  APLTaskRemote task("localhost", server.port, front);
  ASSERT_TRUE(run(task, server));
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_LT(rooms[0], static_cast<int>(kBytes));
  EXPECT_GE(rooms[1], static_cast<int>(kBytes));
  const std::string r = response(server, 0);
  EXPECT_TRUE(has(r, R"("params": [0, {"entry": "00000000)")) << r.substr(0, 120);
  EXPECT_EQ(r.size() > 2 * kBytes, true);
}

// A ⎕WI read whose property is a null record is the second read of a
// value that did not fit: the ⎕WI layer is asked with no property name (an
// empty name is a name, the empty one), into the response or into an area.
TEST(RemoteTask, NullPropertyReadsTheValueLeftPending) {
  char area[32] = {};
  ScriptedServer server(script({kStart, command(2017, R"(["str","F"],["str",""],["null",0])"),
                                command(2052, R"(["str","F"],["str",""],["null",0],["handle",1],["int",32])"),
                                command(2017, R"(["str","F"],["str",""],["str",""])"), kEnd}));
  std::vector<std::string> asked;
  APLTaskRemote::Front front;
  front.qwi_get = [&](APLTaskRemote* t) {
    asked.push_back(t->propertyName ? "'" + std::string(t->propertyName) + "'" : "none");
    const std::uint32_t empty[4] = {0, 16, 11u | (4u << 16), 0};  // an empty character vector
    std::memcpy(t->resultBuffer, empty, 16);
    t->guiResult = 0;
  };
  APLTaskRemote task("localhost", server.port, front);
  ASSERT_EQ(task.areas().Register(area, sizeof area), 1u);
  ASSERT_TRUE(run(task, server));
  EXPECT_EQ(asked, (std::vector<std::string>{"none", "none", "''"}));
  EXPECT_TRUE(has(response(server, 0), R"("params": [0, {"entry": "00000000)"));
  EXPECT_TRUE(has(response(server, 1), R"("params": [0])"));
}

TEST(RemoteTask, ResultAreasOnlyThoseHandedOut) {
  char area[16] = {};
  ScriptedServer server(script({kStart,
                                command(2052, R"(["str","T"],["str","P"],["str","caption"],["handle",77],["int",8])"),
                                command(2052, R"(["str","T"],["str","P"],["str","caption"],["handle",1],["int",32])"),
                                command(2052, R"(["str","T"],["str","P"],["str","caption"],["handle",1],["int",16])"),
                                command(2053, R"(["null",0],["null",0],["str","d"],["handle",5],["int",4])"), kEnd}));
  std::vector<std::string> asked;
  APLTaskRemote::Front front;
  front.qwi_get = [&](APLTaskRemote* t) {
    asked.push_back(t->propertyName);
    std::memcpy(t->resultBuffer, "written", 8);
    t->guiResult = 0;
  };
  APLTaskRemote task("localhost", server.port, front);
  ASSERT_EQ(task.areas().Register(area, sizeof area), 1u);
  ASSERT_TRUE(run(task, server));
  EXPECT_TRUE(has(response(server, 0), code_is(kLinkError) + R"(, "error": 24)"));
  EXPECT_TRUE(has(response(server, 1), code_is(kLinkError) + R"(, "error": 24)"));  // larger than the area
  EXPECT_TRUE(has(response(server, 2), code_is(kLinkOK)));
  EXPECT_TRUE(has(response(server, 2), R"("params": [0])"));
  EXPECT_TRUE(has(response(server, 3), code_is(kLinkError) + R"(, "error": 24)"));
  EXPECT_STREQ(area, "written");
  EXPECT_EQ(asked, std::vector<std::string>{"caption"});
}

// 2023: the server has a routine of a shared library on this machine
// called; the result travels back as a workspace entry. A description the
// call refuses answers its code and no entry.
TEST(RemoteTask, ExternalCallsRunHere) {
  const auto str = test::str_param;
  const std::string twice = str(utf8_to_internal("I4 " ZEMA_NA_FIXTURE "|twice I4"));
  const std::string nolib = str(utf8_to_internal("I4 /nonexistent/lib.so|twice I4"));
  ScriptedServer server(script({kStart, command(2023, R"(["null",0],["entry",[21]],)" + twice),
                                command(2023, R"(["null",0],["entry",[21]],)" + nolib), kEnd}));
  APLTaskRemote::Front front;
  front.external = execute_external;
  APLTaskRemote task("localhost", server.port, front);
  ASSERT_TRUE(run(task, server));
  // 21 doubled: an integer scalar, 16 bytes.
  EXPECT_TRUE(has(response(server, 0), R"("params": [0, {"entry": "000000001000000007000000)"
                                       R"(2a000000"}])"))
      << response(server, 0);
  EXPECT_TRUE(has(response(server, 1), R"("params": [88])")) << response(server, 1);
}

// 2021: the stop's function name (the text after its first byte), line
// and kind reach the front end with the characters of the message value;
// without a value (or with one of numbers) the message is empty.
TEST(RemoteTask, StopsReachTheFrontEndWithTheirMessage) {
  ScriptedServer server(script({kStart,
                                command(2021, R"(["handle",7],["int",3],["int",2],["chars","DOMAIN ERROR\rF[3] 1/0"],)"
                                              R"(["str","\u0001F"])"),
                                command(2021, R"(["handle",0],["int",0],["int",0],["null",0],["null",0])"),
                                command(2021, R"(["handle",0],["int",0],["int",1],["entry",[1,2]],["null",0])"), kEnd}));
  struct Stop {
    int line, kind;
    std::string name, message;
  };
  std::vector<Stop> stops;
  APLTaskRemote::Front front;
  front.function_stopped = [&](std::uint32_t, int line, int kind, const std::string& name, const std::string& message) {
    stops.push_back({line, kind, name, message});
    return 0;
  };
  APLTaskRemote task("localhost", server.port, front);
  ASSERT_TRUE(run(task, server));
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].line, 3);
  EXPECT_EQ(stops[0].kind, 2);
  EXPECT_EQ(stops[0].name, "F");
  EXPECT_EQ(stops[0].message, "DOMAIN ERROR\rF[3] 1/0");
  EXPECT_EQ(stops[1].name, "");
  EXPECT_EQ(stops[1].message, "");
  EXPECT_EQ(stops[2].message, "");
  EXPECT_TRUE(has(response(server, 0), R"("params": [0])"));
}

TEST(RemoteTask, QuickChartHandsItsIndexOriginToTheFrontEnd) {
  ScriptedServer server(script({kStart, command(2011, R"(["entry",[1,2,3]],["null",0],["str","Chart"],["int",0])"),
                                kEnd, R"({"op":"request","params":[["int",1]]})"}));
  int io_during = -2;
  APLTaskRemote::Front front;
  APLTaskRemote* self = nullptr;
  front.quick_chart = [&](const std::uint8_t* array, const std::uint8_t* left, const std::string& caption) {
    io_during = self->GetQuadIO();  // answered here, without a request
    EXPECT_NE(array, nullptr);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(caption, "Chart");
    return 7;
  };
  APLTaskRemote task("localhost", server.port, front);
  self = &task;
  task.Start();
  ASSERT_TRUE(server.WaitFor(R"("params": [7])"));
  task.Join();  // the session has ended
  EXPECT_EQ(io_during, 0);
  EXPECT_EQ(task.GetQuadIO(), 1);  // afterwards it is asked for
  ASSERT_TRUE(server.WaitEnd());
  EXPECT_EQ(server.Lines(code_is(LinkRequest::kGetQuadIO)).size(), 1u);
}

// A class's member list is the server's member matrix, a nested array
// whose items lie in its own entry, handed on whole.
TEST(RemoteTask, ClassMemberListIsTheServersMatrix) {
  // A 1 × 6 matrix: name "p", class "C", kind 2, attributes 0, access 1,
  // an empty description.
  std::vector<std::uint8_t> image(20 + 24);
  const auto item = [&image](int type, int rank, const std::vector<std::uint8_t>& data) {
    const std::uint32_t at = static_cast<std::uint32_t>(image.size());
    const std::uint32_t length = static_cast<std::uint32_t>(type == kImageInt ? data.size() / 4 : data.size());
    const std::size_t size = array_data_offset(static_cast<std::size_t>(rank)) + data.size();
    image.resize(at + (size + 3) / 4 * 4);
    put_array_header(image.data() + at, static_cast<std::uint32_t>(size), type, rank, &length);
    std::copy(data.begin(), data.end(), image.begin() + at + static_cast<std::ptrdiff_t>(array_data_offset(rank)));
    return at;
  };
  const std::uint32_t offsets[6] = {item(kImageChar, 1, {'p'}),         item(kImageChar, 1, {'C'}),
                                    item(kImageInt, 0, {2, 0, 0, 0}),   item(kImageInt, 0, {0, 0, 0, 0}),
                                    item(kImageInt, 0, {1, 0, 0, 0}),   item(kImageChar, 1, {})};
  const std::uint32_t shape[2] = {1, 6};
  put_array_header(image.data(), static_cast<std::uint32_t>(image.size()), kImageNested, 2, shape);
  std::memcpy(image.data() + 20, offsets, sizeof offsets);
  std::string hex;
  for (const std::uint8_t b : image) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  ScriptedServer server(script({R"({"op":"request","params":[["int",0]]})",
                                R"({"op":"request","params":[["image",")" + hex + R"("]]})"}));
  APLTaskRemote task("localhost", server.port);
  EXPECT_EQ(task.GetWSState(), 0);  // the server's version is now known
  EXPECT_EQ(task.GetClassMemberList(7), image);
  server.Stop();
  const auto asked = server.Lines(code_is(LinkRequest::kGetClassMemberList));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(has(asked[0], R"("params": [7])")) << asked[0];
}

// Requests whose answers are worked on at this side.
TEST(RemoteTask, RequestAnswers) {
  const std::string long_name(150, 'C');
  ScriptedServer server(script({
      R"({"op":"request","params":[["int",5],["str","A=1"],["int",3723000],["int",10203]]})",
      R"({"op":"request","params":[["int",0],["str","fn"],["int",0],["int",0]]})",
      R"({"op":"request","params":[["int",2],["int",10],["int",3]]})",
      R"({"op":"request","params":[["int",-1]]})",
      R"({"op":"request","params":[["int",0],["str",")" + long_name + R"("]]})",
      R"({"op":"request","params":[["int",386]]})",
      R"({"op":"request","params":[["int",0],["chars","(1 2) 3  "]]})",
      R"({"op":"request","params":[["int",0],["entry",[4,5]]]})",
      R"({"op":"request","params":[["int",2],["int",3]]})",
      R"({"op":"request","params":[["str","AB CD "]]})",
  }));
  APLTaskRemote task("localhost", server.port);
  std::string text;
  FixTime fixed;
  EXPECT_EQ(task.GetObject("A", true, &text, &fixed), 5);
  EXPECT_EQ(text, "A=1");
  EXPECT_EQ(fixed, (FixTime{2003, 1, 2, 1, 2, 3}));
  EXPECT_EQ(task.GetObject("fn", false, &text, &fixed), -1);  // a function's text is withheld
  EXPECT_EQ(text, "");
  bool lines[10];
  EXPECT_EQ(task.GetStopLines("f", lines, 10), 20);  // line 10 of 10
  EXPECT_TRUE(lines[3]);
  EXPECT_EQ(task.GetStopLines("f", lines, 10), 12);
  std::string name;
  EXPECT_EQ(task.GetObjectClassName(9, &name), 0);
  EXPECT_EQ(name, std::string(99, 'C'));
  // 386: bits 8–15 hold 1, bits 0–6 hold 2, bit 7 is set.
  EXPECT_EQ(task.GetTimeFormat(), "121");
  int error = -1;
  EXPECT_EQ(task.GetNameDisplay("X", &error), "(1 2) 3");
  EXPECT_EQ(error, 0);
  // A display that is no character array is refused.
  EXPECT_EQ(task.GetSymbolDisplay(7, &error), "");
  EXPECT_EQ(error, 12);
  // Names are counted first (kCountNames), then listed in rows of the longest.
  char buffer[6];
  EXPECT_EQ(task.ListNames(1, buffer, 6, 2, 3), 0);
  EXPECT_EQ(std::string(buffer, 6), "AB CD ");
  server.Stop();
  const auto kept = server.Lines(code_is(LinkRequest::kGetObject));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(has(kept[0], R"("params": ["A", 1])")) << kept[0];
  EXPECT_TRUE(has(kept[1], R"("params": ["fn", 0])")) << kept[1];
  const auto listed = server.Lines(code_is(LinkRequest::kListNames));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(has(listed[0], R"("params": [1, 2, 3])")) << listed[0];
}

// A value the server answers whole is handed out as a token of the task and
// goes back whole in an export.
TEST(RemoteTask, ValuesAreHandedOutAsTokens) {
  ScriptedServer server(script({
      R"({"op":"request","params":[["entry",[4,5]]]})",
      R"({"op":"request","params":[["null",0]]})",
      R"({"op":"request","params":[["int",0],["str",""],["blob","4 5"]]})",
  }));
  APLTaskRemote task("localhost", server.port);
  const WsObject v = task.GetNameWSEntry("V");
  ASSERT_NE(v, 0u);
  const std::uint8_t* data = task.ValueData(v);
  ASSERT_NE(data, nullptr);
  std::uint32_t size;
  std::memcpy(&size, data + 4, 4);
  EXPECT_EQ(size, 24u);
  EXPECT_EQ(task.GetNameWSEntry("W"), 0u);  // no value
  std::string text, message;
  EXPECT_EQ(task.GetArrayExport(v, 2, &text, &message), 0);
  EXPECT_EQ(text, "4 5");
  EXPECT_EQ(task.GetArrayExport(v + 100, 2, &text, &message), 68);  // never handed out: no request
  server.Stop();
  const auto exported = server.Lines(code_is(LinkRequest::kGetArrayExport));
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_TRUE(has(exported[0], R"("entry": "00000000180000000700040002000000040000000500000)")) << exported[0];
}

// The name questions of the windows (their popup, Ctrl+E) go to the server
// as kGetNameInformation, and every answer reaches its field.
TEST(RemoteTask, FullNameInformationIsAskedOfTheServer) {
  ScriptedServer server(script({
      R"({"op":"request","params":[["int",0]]})",
      R"({"op":"request","params":[["int",0],["int",3],["int",4],["int",0],["int",3723000],["int",10203],)"
      R"(["int",77],["int",1],["int",1],["int",0],["str","CLS.MEMBER"]]})",
      R"({"op":"request","params":[["int",12],["int",0],["int",0],["int",0],["int",0],["int",0],)"
      R"(["int",0],["int",0],["int",0],["int",0],["str",""]]})",
  }));
  APLTaskRemote task("localhost", server.port);
  EXPECT_EQ(task.GetWSState(), 0);  // the server's version is now known
  FullNameInformation info;
  ASSERT_EQ(task.GetFullNameInformation("CLS.MEMBER", &info), 0);
  EXPECT_EQ(info.type, 3);
  EXPECT_EQ(info.kind, 4);
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.fix_time, 3723000);
  EXPECT_EQ(info.fix_date, 10203);
  EXPECT_EQ(info.instance, 77);
  EXPECT_EQ(info.access, 1);
  EXPECT_TRUE(info.editable);
  EXPECT_FALSE(info.chartable);
  EXPECT_EQ(info.display_name, "CLS.MEMBER");
  EXPECT_EQ(task.GetFullNameInformation("1X", &info), 12);
  EXPECT_FALSE(info.editable);
  server.Stop();
  const auto asked = server.Lines(code_is(LinkRequest::kGetNameInformation));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(has(asked[0], R"("params": ["CLS.MEMBER", 0])")) << asked[0];
}

// Against a server of version 0, the later services answer here.
TEST(RemoteTask, OlderServersGetTheFallBacks) {
  ScriptedServer server(script({R"({"op":"request","params":[["int",0]]})",
                                R"({"op":"request","params":[["int",3]]})",
                                R"({"op":"request","params":[["int",80]]})"},
                               R"("version":0)"));
  APLTaskRemote task("localhost", server.port);
  EXPECT_EQ(task.GetWSState(), 0);  // the server's version is now known
  EXPECT_EQ(task.CreateEmptyClass("C", "P"), 68);
  EXPECT_EQ(task.SetMemberDetails("C.m", 1), 24);
  EXPECT_EQ(task.GetMemberDetails("C.m"), 0);
  std::string class_name = "x";
  EXPECT_EQ(task.GetObjectClassName(1, &class_name), -1);
  EXPECT_EQ(class_name, "");
  EXPECT_TRUE(task.GetClassMemberList(1).empty());
  EXPECT_EQ(task.ReparentClass("C", "P"), 68);
  EXPECT_EQ(task.EraseNamedMember("C", "m"), 68);
  int d = 1, t = 1;
  EXPECT_EQ(task.GetFixTime("f", &d, &t), 68);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d, 0);
  FullNameInformation info;
  info.editable = true;
  EXPECT_EQ(task.GetFullNameInformation("A.B", &info), 68);
  EXPECT_FALSE(info.editable);
  EXPECT_TRUE(task.CanEditSymbol(42));  // asked as a type: 3, a variable
  EXPECT_EQ(task.GetQuadPW(), 80);
  server.Stop();
  std::vector<std::string> codes;
  for (const std::string& l : server.Lines(R"("event": "packet")")) codes.push_back(l.substr(l.find("\"code\""), 12));
  EXPECT_EQ(codes, (std::vector<std::string>{code_is(LinkRequest::kGetWSState), code_is(LinkRequest::kGetSymbolType),
                                             code_is(LinkRequest::kGetQuadPW)}));
}

// The windows ask their questions on the GUI thread. A server may answer
// any request with an error packet and no parameters; the question then
// answers as a task without a workspace does, and the next exchange goes
// on as usual.
TEST(RemoteTask, ErrorAnswersLeaveTheWindowsQuestionsUnanswered) {
  bool lines[4] = {true, true, true, true};
  const struct {
    const char* question;
    std::function<bool(APLTaskRemote&)> answered_as_none;
  } cases[] = {
      {"FindSymbol", [&](APLTaskRemote& t) { return t.FindSymbol("X") == 0; }},
      {"GetSymbolType", [&](APLTaskRemote& t) { return t.GetSymbolType(7) == 0; }},
      {"GetFunctionFlags", [&](APLTaskRemote& t) { return t.GetFunctionFlags(7) == 0; }},
      {"CanChartSymbol", [&](APLTaskRemote& t) { return !t.CanChartSymbol(7); }},
      {"CanEditSymbol", [&](APLTaskRemote& t) { return !t.CanEditSymbol(7); }},
      {"GetSymbolTypeRank", [&](APLTaskRemote& t) { return t.GetSymbolTypeRank(7) == 0; }},
      {"GetSymbolName", [&](APLTaskRemote& t) { return t.GetSymbolName(7).empty(); }},
      {"GetWSState", [&](APLTaskRemote& t) { return t.GetWSState() == 0; }},
      {"WSNotEmpty", [&](APLTaskRemote& t) { return !t.WSNotEmpty(); }},
      {"GetQuadPW", [&](APLTaskRemote& t) { return t.GetQuadPW() == kDefaultPrintWidth; }},
      {"GetQuadIO", [&](APLTaskRemote& t) { return t.GetQuadIO() == 0; }},
      {"GetTimeFormat", [&](APLTaskRemote& t) { return t.GetTimeFormat() == "000"; }},
      {"GetSI", [&](APLTaskRemote& t) { return t.GetSI().empty(); }},
      {"IsSIDamaged", [&](APLTaskRemote& t) { return !t.IsSIDamaged(); }},
      {"CheckQuadLXDefined", [&](APLTaskRemote& t) { return !t.CheckQuadLXDefined(); }},
      {"CountSymbols", [&](APLTaskRemote& t) { return t.CountSymbols() == 0; }},
      {"OpenSymbolTable", [&](APLTaskRemote& t) { return t.OpenSymbolTable(), true; }},
      {"GetNextSymbol", [&](APLTaskRemote& t) { return t.GetNextSymbol() == 0; }},
      {"CloseSymbolTable", [&](APLTaskRemote& t) { return t.CloseSymbolTable(), true; }},
      {"GetQuadMountWidth", [&](APLTaskRemote& t) { return t.GetQuadMountWidth() == 260; }},
      {"GetQuadMount", [&](APLTaskRemote& t) { return t.GetQuadMount().empty(); }},
      {"SetQuadMount", [&](APLTaskRemote& t) { return t.SetQuadMount("/x/"), true; }},
      {"GetExternalFunctionDescriptor",
       [&](APLTaskRemote& t) {
         std::string text = "x";
         return !t.GetExternalFunctionDescriptor(7, &text, 10) && text.empty();
       }},
      {"GetStopLines",
       [&](APLTaskRemote& t) {
         return t.GetStopLines("F", lines, 4) == kFileIoError && !lines[0] && !lines[3];
       }},
      {"GetSymbolDisplay",
       [&](APLTaskRemote& t) {
         int error = 0;
         return t.GetSymbolDisplay(7, &error).empty() && error != 0;
       }},
      {"GetNameDisplay",
       [&](APLTaskRemote& t) {
         int error = 0;
         return t.GetNameDisplay("X", &error).empty() && error != 0;
       }},
      {"GetSymbolWSEntry", [&](APLTaskRemote& t) { return t.GetSymbolWSEntry(7) == 0; }},
      {"GetNameWSEntry", [&](APLTaskRemote& t) { return t.GetNameWSEntry("X") == 0; }},
      {"GetNameInformation",
       [&](APLTaskRemote& t) {
         NameInformation info;
         return t.GetNameInformation("X", &info) != 0;
       }},
      {"GetFullNameInformation",
       [&](APLTaskRemote& t) {
         FullNameInformation info;
         return t.GetFullNameInformation("X", &info) != 0 && !info.editable;
       }},
      {"GetVariablePropertiesText", [&](APLTaskRemote& t) { return !t.GetVariablePropertiesText("X"); }},
      {"GetClassMemberList", [&](APLTaskRemote& t) { return t.GetClassMemberList(7).empty(); }},
      {"CreateEmptyClass", [&](APLTaskRemote& t) { return t.CreateEmptyClass("C", "P") == kFileIoError; }},
      {"GetNamedClassProperty",
       [&](APLTaskRemote& t) {
         int kind = 5;
         return t.GetNamedClassProperty("C", "m", &kind) == 0 && kind == 0;
       }},
      {"GetNamedInstanceProperty", [&](APLTaskRemote& t) { return t.GetNamedInstanceProperty("m", 3) == 0; }},
      {"GetMemberDetails", [&](APLTaskRemote& t) { return t.GetMemberDetails("C.m") == 0; }},
      {"SetMemberDetails", [&](APLTaskRemote& t) { return t.SetMemberDetails("C.m", 1) == kFileIoError; }},
      {"ReparentClass", [&](APLTaskRemote& t) { return t.ReparentClass("C", "P") == kFileIoError; }},
      {"EraseNamedMember", [&](APLTaskRemote& t) { return t.EraseNamedMember("C", "m") == kFileIoError; }},
      {"GetObjectClassName",
       [&](APLTaskRemote& t) {
         std::string name = "x";
         return t.GetObjectClassName(3, &name) == kFileIoError && name.empty();
       }},
      {"GetFixTime",
       [&](APLTaskRemote& t) {
         int d = 1, tm = 1;
         return t.GetFixTime("F", &d, &tm) == kFileIoError && d == 0 && tm == 0;
       }},
      {"GetObject",
       [&](APLTaskRemote& t) {
         std::string text = "x";
         FixTime fixed;
         return t.GetObject("A", true, &text, &fixed) == -1 && text.empty();
       }},
      {"PutObject", [&](APLTaskRemote& t) { return t.PutObject("A", 1, nullptr, "1 2") == kFileIoError; }},
      {"CountNames",
       [&](APLTaskRemote& t) {
         int longest = 9;
         return t.CountNames(1, &longest) == 0 && longest == 0;
       }},
  };
  // The server's version becomes known with the first answer, so that the
  // later services are asked of it.
  std::vector<std::string> steps = {R"({"op":"request","params":[["int",0]]})"};
  for (std::size_t i = 0; i < std::size(cases); ++i) steps.push_back(R"({"op":"request","reply":3001,"error":2})");
  steps.push_back(R"({"op":"request","params":[["int",42]]})");
  ScriptedServer server(script(steps));
  APLTaskRemote task("localhost", server.port);
  EXPECT_EQ(task.GetWSState(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    bool as_none = false;
    EXPECT_NO_THROW(as_none = c.answered_as_none(task));
    EXPECT_TRUE(as_none);
  }
  EXPECT_EQ(task.GetWSState(), 42);  // the link goes on
  server.Stop();
  EXPECT_EQ(server.Lines(R"("event": "packet")").size(), std::size(cases) + 2);
}

// The server fails the link while the task serves it: reported once, the
// thread ends, nothing waits for ever.
TEST(RemoteTask, LostLinkIsReported) {
  const std::string cases[] = {
      script({kStart, command(2022, R"(["int",1])"), R"({"op":"close"})"}),
      script({kStart, command(2022, R"(["int",1])"), R"({"op":"garbage","bytes":3000,"seed":9})"}),
      script({kStart, command(2022, R"(["int",1])"), R"({"op":"header","length":64})"}),
      script({kStart, command(2022, R"(["int",1])", R"(,"no_response":true)"), R"({"op":"close"})"}),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    ScriptedServer server(c);
    std::vector<std::string> lost;
    APLTaskRemote::Front front;
    front.link_lost = [&](const std::string& why) { lost.push_back(why); };
    APLTaskRemote task("localhost", server.port, front);
    task.Start();
    for (int i = 0; i < 1000 && !task.HasEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(task.HasEnded());
    task.Join();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_FALSE(lost[0].empty());
  }
}

TEST(RemoteTask, SilentServerAndStop) {
  ScriptedServer server(script({kStart, R"({"op":"silent"})"}));
  bool lost = false;
  APLTaskRemote::Front front;
  front.link_lost = [&](const std::string&) { lost = true; };
  auto task = std::make_unique<APLTaskRemote>("localhost", server.port, front);
  task->Start();
  ASSERT_TRUE(server.WaitFor(code_is(LinkRequest::kStartSession)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(task->HasEnded());
  auto done = std::async(std::launch::async, [&] { task.reset(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(lost);  // ended by the front end: nothing to report
}

TEST(RemoteTask, NoServerMeansNoTask) {
  EXPECT_THROW(APLTaskRemote("127.0.0.1", 1, {}, 2, 50), APLLink*);
}

}  // namespace
}  // namespace remote_task_test
}  // namespace zema
