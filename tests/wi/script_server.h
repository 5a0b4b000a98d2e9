// A one-connection server on 127.0.0.1 of a test's own, for clients that
// must survive a server that misbehaves: it accepts one connection and
// plays the test's script on it in a thread of its own (reading lines,
// saying texts at once, trickling them, or sending one line over and
// over). Every send stops once the client has gone, so the script ends
// when the client gives up; the destructor waits for it.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace zema::script_server {

class ScriptServer {
 public:
  // The script's side of the connection.
  class Peer {
   public:
    explicit Peer(int fd, ScriptServer& server) : fd_(fd), server_(server) {}
    // Sends `text` at once; false once the client has gone.
    bool Say(const std::string& text) { return Send(text.data(), text.size()); }
    // Sends `text` `unit` bytes at a time, `every_ms` apart.
    bool Trickle(const std::string& text, int every_ms, std::size_t unit = 1) {
      for (std::size_t at = 0; at < text.size(); at += unit) {
        if (at) std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
        if (!Send(text.data() + at, std::min(unit, text.size() - at))) return false;
      }
      return true;
    }
    // Sends `line` over and over until `most` bytes went or the client
    // has gone; `sent` (when given) is called with the bytes sent so far
    // after each send. True when all `most` went.
    bool Flood(const std::string& line, std::size_t most, const std::function<void(std::size_t)>& sent = {}) {
      std::string block;
      while (block.size() < 65536) block += line;
      std::size_t done = 0;
      while (done < most) {
        const std::size_t n = std::min(block.size(), most - done);
        if (!Send(block.data(), n)) return false;
        done += n;
        if (sent) sent(done);
      }
      return true;
    }
    // Reads one line from the client (without its end); "" when it has
    // gone or sent nothing for ten seconds.
    std::string ReadLine() {
      std::string line;
      char c;
      while (true) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0 || recv(fd_, &c, 1, 0) != 1) return line;
        if (c == '\n') break;
        if (c != '\r') line += c;
      }
      return line;
    }

   private:
    bool Send(const char* data, std::size_t n) {
      while (n > 0) {
        const ssize_t k = send(fd_, data, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        server_.sent_ += std::size_t(k);
        data += k;
        n -= std::size_t(k);
      }
      return true;
    }
    int fd_;
    ScriptServer& server_;
  };

  explicit ScriptServer(std::function<void(Peer&)> script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(listener_, 1) != 0)
      return;
    port = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      // Waits for the client, asking between slices whether the test ended.
      while (!ending_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Peer peer(fd, *this);
        script(peer);
        close(fd);
        return;
      }
    });
  }
  ~ScriptServer() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // "127.0.0.1:PORT".
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  // The bytes sent to the client so far.
  std::size_t sent() const { return sent_; }

  int port = 0;

 private:
  int listener_ = -1;
  std::atomic<bool> ending_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

}  // namespace zema::script_server
