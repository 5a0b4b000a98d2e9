// The program's local task run in this process without a GUI (the GUI
// steps then run on the task thread): the task list, output hand-over,
// input lines, workspace reallocation, a failed start and the status a
// package ends with.
#include "program/local_task.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/packaged.h"
#include "host/charset.h"
#include "platform/message_box.h"
#include "tests/program/session_recorder.h"

namespace zema {

// As files/native_files.h and interpreter/sysfns/component_files.h declare
// them (their tables have a field named as one of Qt's keywords, which the
// window tests built with these take).
struct NativeTieTable;
NativeTieTable* get_task_native_files();
void untie_component_files();

namespace local_task_test {

// Present when the address sanitizer's run-time is linked in; the thread
// sanitizer's.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));
namespace {

using namespace std::chrono_literals;

using task_test::Session;
using task_test::wait_awaiting;


TEST(TaskList, TasksJoinInOrderAndLeaveFromAnyPlace) {
  Session s;
  auto a = std::make_unique<LocalTask>(s.Front(true));
  auto b = std::make_unique<LocalTask>(s.Front(true));
  auto c = std::make_unique<LocalTask>(s.Front(true));
  EXPECT_EQ(first_apl_task(), a.get());
  EXPECT_EQ(a->nextTask, b.get());
  EXPECT_EQ(a->CountTasks(), 3);
  b.reset();  // from the middle
  EXPECT_EQ(a->nextTask, c.get());
  a.reset();  // the head
  EXPECT_EQ(first_apl_task(), c.get());
  EXPECT_EQ(count_apl_tasks(), 1);
  c.reset();
  EXPECT_EQ(first_apl_task(), nullptr);
}

TEST(LocalTaskOutput, HeldUntilTheTickOrAnInputRequest) {
  Session s;
  LocalTask task(s.Front(true));
  auto write = [&](const char* utf8) {
    const std::string internal = utf8_to_internal(utf8);
    task.WriteOutput(internal.data(), internal.size());
  };
  write("AB");
  task.CheckFrontEndAttention();  // no tick yet: the text stays buffered
  EXPECT_EQ(s.Text(), "");
  task.Tick();
  task.CheckFrontEndAttention();
  EXPECT_EQ(s.Text(), "AB");
  task.CheckFrontEndAttention();  // one flush per tick
  write("\rC");
  EXPECT_EQ(s.Text(), "AB");
  // The first task's first input request: the output goes first, then
  // the line that loads the package is handed back at once.
  std::string line;
  EXPECT_EQ(task.ReadInputLine(line), APLTask::Input::Line);
  set_startup_load_pending(false);
  EXPECT_EQ(s.Text(), "AB\nC");
  EXPECT_EQ(internal_to_utf8(line), ")SLOAD pack");
}

// The task runs on its own thread, as in the program, so that it ends
// having given up everything it held (the class-access lock with it).
TEST(LocalTaskInput, SecondTaskWaitsForAWholeLine) {
  Session s;
  LocalTask first(s.Front(true));
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  EXPECT_FALSE(task.ExecuteInputLine("early"));  // not waiting: dropped
  task.Start();
  ASSERT_TRUE(wait_awaiting(task));  // no )SLOAD for a second task
  // ⍴ and 5000 items " 1": a long line runs whole, never cut.
  std::string line = utf8_line_to_internal("⍴");
  for (int i = 0; i < 5000; ++i) line += utf8_line_to_internal(" 1");
  ASSERT_EQ(line.size(), 10001u);
  EXPECT_TRUE(task.ExecuteInputLine(line));
  ASSERT_TRUE(s.WaitFor("5000\n")) << s.Text();
  ASSERT_TRUE(wait_awaiting(task));
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(")OFF")));
  ASSERT_TRUE(s.WaitEnded());
  task.Join();
  EXPECT_EQ(s.status, 0);
}

// Whether a process other than this one finds a lock on the file at `path`
// (a forked child asks for the whole file with F_GETLK): this process's
// fcntl locks are its own and do not show to itself.
bool locked_for_others(const std::string& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(2);
    ::_exit(lock.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << path;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// ⎕FHOLD's locks end when the task asks for an immediate-execution line;
// a ⍞ or ⎕ read in the same line keeps them until the line is done.
TEST(LocalTaskInput, HoldsEndAtAnImmediateExecutionRequest) {
  char dir[] = "/tmp/zema-holds-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/held";
  Session s;
  LocalTask first(s.Front(true));
  LocalTask task(s.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  const auto run = [&](const std::string& line) {
    ASSERT_TRUE(wait_awaiting(task));
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(line)));
  };
  run("'" + file + ".sf' ⎕FCREATE 1 ⋄ ⎕FUNTIE 1 ⋄ '" + file + ".sf' ⎕FSTIE 1");
  ASSERT_TRUE(wait_awaiting(task));
  ASSERT_FALSE(locked_for_others(file + ".sf"));  // a shared tie alone locks nothing
  struct Case {
    std::string line;    // holds tie 1, then asks for input or not
    std::string answer;  // the line that answers its read ("" for none)
  } cases[] = {
      {"⎕FHOLD 1", ""},
      {"⎕FHOLD 1 ⋄ Z←⍞", "text"},
      {"⎕FHOLD 1 ⋄ Z←⎕", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    run(c.line);
    ASSERT_TRUE(wait_awaiting(task));
    if (!c.answer.empty()) {
      EXPECT_TRUE(locked_for_others(file + ".sf")) << s.Text();  // held while the line reads
      run(c.answer);
      ASSERT_TRUE(wait_awaiting(task));
    }
    EXPECT_FALSE(locked_for_others(file + ".sf")) << s.Text();  // back at immediate execution
  }
  run(")OFF");
  ASSERT_TRUE(s.WaitEnded());
  task.Join();
  std::filesystem::remove_all(dir);
}

// A line typed in the session and a line the task's APL object gives
// (GiveInputLine) meet at one wait: the typed line takes the wait, the
// given one is queued before the task wakes. The hand-over's steps in the
// order the two threads take them: the given line stays given until the
// task's next input request takes it, and a third given meanwhile is
// refused rather than put over it.
TEST(LocalTaskInput, ALineGivenBesideATypedOneIsKept) {
  LineHandOver lines;
  std::string line;
  ASSERT_FALSE(lines.Request(line));  // the task waits
  ASSERT_TRUE(lines.TakeWait());      // the typed line takes the wait
  EXPECT_EQ(lines.Give("given"), LineHandOver::Given::Queued);
  lines.EndOfWait();  // the task wakes with the typed line and runs it
  EXPECT_EQ(lines.Give("third"), LineHandOver::Given::Refused);
  ASSERT_TRUE(lines.Request(line));  // its next input request
  EXPECT_EQ(line, "given");
  // Taken: the next line given waits for the request after, or goes to
  // the task once it waits.
  EXPECT_EQ(lines.Give("fourth"), LineHandOver::Given::Queued);
  ASSERT_TRUE(lines.Request(line));
  EXPECT_EQ(line, "fourth");
  ASSERT_FALSE(lines.Request(line));
  EXPECT_EQ(lines.Give("fifth"), LineHandOver::Given::ToTask);
  EXPECT_FALSE(lines.Awaiting());
  lines.EndOfWait();
  EXPECT_EQ(lines.Give("sixth"), LineHandOver::Given::Queued);
}

// A task that ends gives up its files: its native tie's descriptor is
// closed, and its exclusive component tie no longer keeps another task of
// the process from tying the file.
TEST(LocalTaskEnd, TheTasksFilesGoWithIt) {
  char dir[] = "/tmp/zema-task-end-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string base = dir;
  auto open_descriptors = [] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
  };
  Session s;
  LocalTask first(s.Front(true));
  const int before = open_descriptors();
  {
    LocalTask task(s.Front(false));
    ASSERT_TRUE(task.AllocateTaskMemory(1e6));
    task.Start();
    for (const std::string& line : std::vector<std::string>{"'" + base + "/n' ⎕NCREATE ¯1", "'" + base + "/c' ⎕FCREATE 1", "'TIED'", ")OFF"}) {
      ASSERT_TRUE(wait_awaiting(task));
      ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(line)));
    }
    ASSERT_TRUE(s.WaitEnded());
    task.Join();
    EXPECT_NE(s.Text().find("TIED"), std::string::npos) << s.Text();
  }
  EXPECT_EQ(open_descriptors(), before);
  Session other;
  LocalTask first_other(other.Front(true));
  LocalTask task(other.Front(false));
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  for (const std::string& line : std::vector<std::string>{"'" + base + "/c' ⎕FTIE 1", "⎕FNUMS", ")OFF"}) {
    ASSERT_TRUE(wait_awaiting(task));
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(line)));
  }
  ASSERT_TRUE(other.WaitEnded());
  task.Join();
  EXPECT_EQ(other.Text(), "1\n");
  std::filesystem::remove_all(base);
}

// A folder with a stub, in which workspaces are saved by a task of this
// process (not the first: the first loads the package) and run as
// packages by a first task with a window.
class PackageFolder {
 public:
  PackageFolder() {
    char dir[] = "/tmp/zema-package-end-XXXXXX";
    if (::mkdtemp(dir)) base = dir;
    std::FILE* stub = std::fopen((base + "/stub").c_str(), "wb");
    if (stub) {
      std::fputs("#!stub\n", stub);
      std::fclose(stub);
    }
  }
  ~PackageFolder() { std::filesystem::remove_all(base); }
  void SaveWorkspace(const std::string& name, const std::vector<std::string>& lines) {
    Session s;
    LocalTask first(s.Front(true));
    LocalTask maker(s.Front(false));
    ASSERT_TRUE(maker.AllocateTaskMemory(1e6));
    maker.Start();
    std::vector<std::string> all = lines;
    all.insert(all.end(), {")SAVE " + base + "/" + name, ")OFF"});
    for (const std::string& line : all) {
      ASSERT_TRUE(wait_awaiting(maker));
      ASSERT_TRUE(maker.ExecuteInputLine(utf8_line_to_internal(line)));
    }
    ASSERT_TRUE(s.WaitEnded());
    maker.Join();
  }
  void RunPackage(const std::string& image_path, Session& s) {
    std::string image;
    {
      std::FILE* f = std::fopen(image_path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) image.append(buffer, n);
      std::fclose(f);
    }
    const std::string package = base + "/package";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    const auto length = static_cast<std::uint32_t>(image.size());
    ASSERT_EQ(make_package(package.c_str(), (base + "/stub").c_str(), bytes, length, 0), 0);
    ::setenv("ZEMA_PLAY", package.c_str(), 1);
    LocalTask task(s.Front(true));
    ASSERT_TRUE(task.AllocateTaskMemory(1e6));
    task.Start();
    ASSERT_TRUE(s.WaitEnded()) << s.Text();
    task.Join();
    ::unsetenv("ZEMA_PLAY");
  }
  std::string base;
};

// A packaged application ends with status 0 when its latent expression
// returns, whatever it named its workspace or loaded meanwhile; with 1 when
// it stops on an error or its image does not load.
TEST(LocalTaskEnd, ThePackageEndsByHowItRanNotByItsName) {
  PackageFolder folder;
  ASSERT_FALSE(folder.base.empty());
  const std::string& base = folder.base;
  const auto save_workspace = [&](const std::string& name, const std::vector<std::string>& lines) {
    folder.SaveWorkspace(name, lines);
  };
  const auto run_package = [&](const std::string& image_path, Session& s) { folder.RunPackage(image_path, s); };
  std::vector<std::string> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r.caption);
    return static_cast<int>(MB_OK);
  });
  // A workspace the application loads, saved with an error reported in it.
  save_workspace("other.aws", {"⎕FX 'GO' '''IN OTHER'''", "⎕LX←'GO'", "1÷0"});
  struct Case {
    std::string main_line;  // MAIN's first line, as an APL text of the ⎕FX
    int status;
    bool after;  // the line after it ran
  } cases[] = {
      {"'⍎'')LOAD " + base + "/other.aws'''", 0, false},
      {"'⍎'')WSID foo'''", 0, true},
      {"'⍎'')SWSID /tmp/elsewhere/bar.aws'''", 0, true},
      {"'⍎'')WSID pack2'''", 0, true},
      {"'0'", 0, true},
      {"'1÷0'", 1, false},
      {"'⍎'')WSID foo''' '1÷0'", 1, false},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_line);
    // A name of its own: a save refuses another workspace's file.
    const std::string name = "app" + std::to_string(made++) + ".aws";
    save_workspace(name, {"⎕FX 'MAIN' " + c.main_line + " '''AFTER'''", "⎕LX←'MAIN'"});
    Session s;
    run_package(base + "/" + name, s);
    EXPECT_EQ(s.status, c.status) << s.Text();
    EXPECT_EQ(s.Text().find("AFTER") != std::string::npos, c.after) << s.Text();
  }
  EXPECT_EQ(boxes, (std::vector<std::string>{"Application error", "Application error"}));
  // An image that is no workspace does not load.
  {
    std::FILE* f = std::fopen((base + "/junk.aws").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a workspace image at all", f);
    std::fclose(f);
    Session s;
    run_package(base + "/junk.aws", s);
    EXPECT_EQ(s.status, 1) << s.Text();
  }
  set_message_box_hook(nullptr);
}

// A breakpoint that ends a packaged application is reported with the
// function and line where it stopped: the newest function suspended, not
// its caller, and through a level of ⍎ text.
TEST(LocalTaskEnd, ABreakpointNamesTheFunctionThatStopped) {
  PackageFolder folder;
  ASSERT_FALSE(folder.base.empty());
  std::vector<MessageBoxRequest> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    return static_cast<int>(MB_OK);
  });
  struct Case {
    std::string main_line;  // MAIN's second line, as an APL text of the ⎕FX
    std::string stopped;    // the function with the stop on its line 2
    std::string title;
  } cases[] = {
      {"'''LINE2'''", "MAIN", "Stopped at MAIN line number 2"},
      {"'SUB'", "SUB", "Stopped at SUB line number 2"},
      {"'⍎''SUB'''", "SUB", "Stopped at SUB line number 2"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_line);
    boxes.clear();
    const std::string name = "stop" + std::to_string(made++) + ".aws";
    folder.SaveWorkspace(name, {"⎕FX 'MAIN' '''LINE1''' " + c.main_line, "⎕FX 'SUB' '''IN SUB''' '''SUB2'''",
                                "2 ⎕STOP '" + c.stopped + "'", "⎕LX←'MAIN'"});
    Session s;
    folder.RunPackage(folder.base + "/" + name, s);
    EXPECT_EQ(s.status, 1) << s.Text();
    ASSERT_EQ(boxes.size(), 1u) << s.Text();
    EXPECT_EQ(boxes[0].caption, "Application error (breakpoint hit)");
    EXPECT_EQ(boxes[0].text, c.title);
  }
  set_message_box_hook(nullptr);
}

// A task given lines (no window): )CLEAR n asks for a new block; the
// block is had at three quarters as often as refused, or, when none can be
// had, the workspace stays as it was with WS FULL.
TEST(LocalTaskMemory, ChangeOfSizeRetriesThenGivesWsFull) {
  Session s;
  LocalTask first(s.Front(true));
  std::atomic<bool> refuse_all{false};
  std::atomic<int> calls{0};
  LocalTask task(s.Front(false), [&](std::uint64_t bytes) -> void* {
    if (calls++ > 0 && (refuse_all || bytes > 400000)) return nullptr;
    return std::calloc(1, bytes);
  });
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  auto send = [&](const char* text) {
    ASSERT_TRUE(wait_awaiting(task));
    ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(text)));
  };
  send("KEEP←42");
  send(")CLEAR 900K");  // 900K, 675K, 506K refused; 379K had
  ASSERT_TRUE(s.WaitFor("CLEAR WS"));
  send("KEEP←42");
  refuse_all = true;
  send(")CLEAR 300K");
  ASSERT_TRUE(s.WaitFor("WS FULL"));
  send("KEEP");
  ASSERT_TRUE(s.WaitFor("42\n")) << s.Text();
  send(")OFF");
  ASSERT_TRUE(s.WaitEnded());
  task.Join();
  EXPECT_EQ(s.status, 0);
  const std::string out = s.Text();
  EXPECT_EQ(out.substr(0, 25), "WS Size = 379KB\nCLEAR WS\n");
  EXPECT_EQ(out.find("WS Size", 1), std::string::npos);
  EXPECT_NE(out.find("WS FULL"), std::string::npos);
}

TEST(LocalTaskStart, TablesThatCannotBeSetUpEndTheTaskWithStatus1) {
  Session s;
  std::string box;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    box = r.caption + "|" + r.text;
    return static_cast<int>(MB_OK);
  });
  LocalTask::Front front = s.Front(true);
  front.set_up_tables = [] { return "Could not get memory for native file structures"; };
  LocalTask task(front);
  ASSERT_TRUE(task.AllocateTaskMemory(1e6));
  task.Start();
  ASSERT_TRUE(s.WaitEnded());
  task.Join();
  set_message_box_hook(nullptr);
  EXPECT_EQ(s.status, 1);
  EXPECT_TRUE(task.HasEnded());
  EXPECT_EQ(count_apl_tasks(), 0);
  EXPECT_EQ(box, "ZEMA Error|Out of memory - Could not get memory for native file structures");
}


// The task's host tables at its start, where memory runs out: under an
// address-space limit with every byte of it taken, the first table that
// cannot be had is named; with the memory back they are all made. A task
// made with the program's front sets them up so.
TEST(TaskStart, TablesThatCannotBeHadAreNamed) {
  EXPECT_EQ(*LocalTask::Front().set_up_tables.target<const char* (*)()>(), &set_up_task_tables);
  // The sanitizers' allocators reserve their memory themselves and end the
  // process when a reservation fails.
  if (&__asan_init != nullptr) GTEST_SKIP() << "the address sanitizer's allocator";
  if (&__tsan_init != nullptr) GTEST_SKIP() << "the thread sanitizer's allocator";
  {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 0;
    // A thread of its own, as the task's: the tables are per thread.
    std::thread([&code] {
      // The thread's own records of the tables (glibc registers their
      // ends when they are first touched) before the memory goes.
      (void)get_task_native_files();
      untie_component_files();
      std::vector<void*> taken;
      taken.reserve(1 << 16);
      rlimit limit{};
      ::getrlimit(RLIMIT_AS, &limit);
      std::FILE* f = std::fopen("/proc/self/statm", "r");
      unsigned long pages = 0;
      if (!f || std::fscanf(f, "%lu", &pages) != 1) code = 10;
      if (f) std::fclose(f);
      limit.rlim_cur = pages * ::sysconf(_SC_PAGESIZE) + (32u << 20);
      if (::setrlimit(RLIMIT_AS, &limit) != 0) code = 11;
      for (std::size_t size = 1u << 20; size >= 16 && code == 0; size /= 4)
        while (taken.size() < taken.capacity())
          if (void* p = std::malloc(size)) taken.push_back(p);
          else break;
      const char* missing = code ? nullptr : set_up_task_tables();
      // (compared in place: no memory is left for a string)
      if (code == 0 && (!missing || std::strcmp(missing, "Could not get memory for native file structures") != 0))
        code = 12;
      for (void* p : taken) std::free(p);
      if (code == 0 && set_up_task_tables() != nullptr) code = 13;
    }).join();
    ::_exit(code);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace local_task_test
}  // namespace zema
