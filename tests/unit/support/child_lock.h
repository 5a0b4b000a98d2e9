// A lock held by another process, for tests of waits and refusals: a child
// process locks the whole of a file and keeps the lock until told to let go,
// and a silent task whose attention the test raises to end a wait.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/task.h"

namespace zema::test {

class ChildLockHolder {
 public:
  // Forks a child that opens `path` and takes lock `type` (F_RDLCK or
  // F_WRLCK) on the whole file with `command` (F_SETLK, a lock of the
  // process, or F_OFD_SETLK, one of the open file: a forked child shares the
  // parent's open files, so a lock through those would not be its own); it
  // keeps it until release() or, with `release_after_ms` ≥ 0, until that
  // many milliseconds have passed. Returns once the child holds the lock
  // (a failure to lock fails the test).
  explicit ChildLockHolder(const std::string& path, short type = F_WRLCK, int release_after_ms = -1,
                           int command = F_SETLK) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock{};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const char status = fd >= 0 && ::fcntl(fd, command, &lock) == 0 ? 'L' : 'E';
      if (::write(ready[1], &status, 1) != 1) ::_exit(1);
      struct pollfd p{go[0], POLLIN, 0};
      while (::poll(&p, 1, release_after_ms) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char status = 0;
    EXPECT_EQ(::read(ready[0], &status, 1), 1);
    EXPECT_EQ(status, 'L');
    ::close(ready[0]);
  }
  ChildLockHolder(const ChildLockHolder&) = delete;
  ChildLockHolder& operator=(const ChildLockHolder&) = delete;
  // Lets go of the lock: the child sees its pipe end and exits; waits for it.
  void release() {
    if (go_ < 0) return;
    ::close(go_);
    go_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ~ChildLockHolder() { release(); }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// A task that prints nowhere and gives no input; the test sets its
// attnPending to end a lock wait.
class AttentionTask : public APLTask {
 public:
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { std::abort(); }
};

}  // namespace zema::test
