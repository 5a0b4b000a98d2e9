// The network test servers (tests/fixtures/net_servers.py) for the tests of
// the ⎕WI network objects: started once per test file, on ports of
// 127.0.0.1 that the system picks, and stopped when the file's tests end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace zema {
namespace net_server {

class NetServers {
 public:
  // Starts the servers and reads their ports; ok() is false when they
  // could not be started.
  NetServers() {
    int to_child[2], from_child[2];
    if (pipe(to_child) || pipe(from_child)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      // ZEMA_PYTHON: the interpreter by its own path (tests/CMakeLists.txt).
      execlp(ZEMA_PYTHON, "python3", ZEMA_NET_SERVERS, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    FILE* out = fdopen(from_child[0], "r");
    char name[32];
    int port = 0;
    while (out && std::fscanf(out, "%31s", name) == 1) {
      if (std::string(name) == "ready") break;
      if (std::fscanf(out, "%d", &port) == 1) ports_[name] = port;
    }
    if (out) std::fclose(out);
  }
  ~NetServers() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ports_.size() == 3; }
  int port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::map<std::string, int> ports_;
};

}  // namespace net_server
}  // namespace zema
