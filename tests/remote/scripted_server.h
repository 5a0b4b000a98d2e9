// Runs tests/fixtures/link_server.py with a script and reads what it saw.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/link.h"

namespace zema::test {

// How the log shows a packet's code: "code": N.
inline std::string code_is(int code) { return "\"code\": " + std::to_string(code); }
inline std::string code_is(LinkRequest request) { return code_is(static_cast<int>(request)); }

// `bytes` as the log writes a string the server received (each byte a
// Latin-1 character, JSON-escaped with non-ASCII characters as \u00xx).
inline std::string json_text(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += ch;
    } else if (b >= 0x20 && b < 0x7F) {
      out += ch;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", b);
      out += code;
    }
  }
  return out;
}

// A string parameter of a script, ["str", "…"], carrying `bytes` whole:
// each byte written as \u00xx, so the server sends exactly these bytes.
inline std::string str_param(const std::string& bytes) {
  std::string j = R"(["str",")";
  char u[8];
  for (const unsigned char c : bytes) {
    std::snprintf(u, sizeof u, "\\u%04x", c);
    j += u;
  }
  return j + R"("])";
}

class ScriptedServer {
 public:
  explicit ScriptedServer(const std::string& script) {
    char dir[] = "/tmp/zema-link-XXXXXX";
    dir_ = ::mkdtemp(dir) ? dir : "/tmp";
    script_ = dir_ + "/script.json";
    log_ = dir_ + "/log.jsonl";
    std::ofstream(script_) << script;
    int out[2];
    if (::pipe(out) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // ZEMA_PYTHON: the interpreter by its own path (tests/CMakeLists.txt).
      ::execlp(ZEMA_PYTHON, "python3", ZEMA_LINK_SERVER, script_.c_str(), log_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port = std::atoi(line.c_str());
  }
  ~ScriptedServer() {
    Stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (dir_.rfind("/tmp/zema-link-", 0) == 0) (void)std::system(cmd.c_str());
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Waits up to `seconds` for the server to end by itself.
  bool WaitEnd(double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // The log's lines (JSON objects), in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream f(log_);
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  // The log's lines holding `what`.
  std::vector<std::string> Lines(const std::string& what) const {
    std::vector<std::string> found;
    for (const std::string& l : Log())
      if (l.find(what) != std::string::npos) found.push_back(l);
    return found;
  }
  // Waits until a line holding `what` is logged.
  bool WaitFor(const std::string& what, double seconds = 10) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (!Lines(what).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  const std::string& dir() const { return dir_; }
  int port = 0;

 private:
  std::string dir_, script_, log_;
  pid_t pid_ = -1;
};

}  // namespace zema::test
