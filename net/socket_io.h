// Blocking socket routines for the ⎕WI network objects, run on a task
// thread. Every wait is a poll() in slices of at most kSliceMs, asking a
// stop check between slices, so that a quit or an attention ends it within
// one slice. Descriptors of any number work (poll, not select). Nothing
// here keeps state beyond its arguments; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>

namespace zema::net {

constexpr int kSliceMs = 900;

// Asked between wait slices: true ends the wait as interrupted.
using StopCheck = std::function<bool()>;

// How a wait ended.
enum class Wait { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` is readable (or writable when `for_write`) for at most
// `timeout_ms` (negative: no limit; 0: one look). Failed leaves errno's
// value in `*error` (EINTR included). Reads nothing.
Wait wait_for(int fd, bool for_write, int timeout_ms, const StopCheck& stop, int* error);

// Shuts `fd` down both ways and closes it when it is ≥ 0; leaves −1.
void close_socket(int& fd);

// A new socket of (family, type, protocol) bound to any address on
// `*port` (0: the system picks; the bound port is written back) and
// listening with a backlog of 128. Answers the descriptor, or −1 with the
// system error number in `*error` (nothing left open).
int listen_on(int family, int type, int protocol, int* port, int* error);

// The first IPv4 address of `host` (a name or a dotted address), looked up
// for IPv4 only, the addresses in the order the name service keeps them.
// False when nothing is found, with `*error` the system error number the
// look-up left (0 when it met none: a name that is not known is no system
// error).
bool first_ipv4_address(const std::string& host, in_addr* address, int* error);

// Connects the socket `fd` to `address` (`length` bytes), waiting at most
// `timeout_ms` (negative: no limit) with `stop` asked between slices; the
// descriptor's blocking mode is as it was afterwards. Answers 0, or the
// system error number: EINTR when stopped, ETIMEDOUT when the time ran out
// (both with `*waited_out` set, as is a failed wait).
int connect_socket(int fd, const sockaddr* address, socklen_t length, int timeout_ms, const StopCheck& stop,
                   bool* waited_out);

// Connects to `host` (a name or an address, looked up with getaddrinfo)
// on `port`, waiting at most `timeout_ms` (negative: no limit) with
// `stop` asked between slices. Answers the descriptor; −1 when the look-up
// failed (`*error` the getaddrinfo code, negative, `*lookup_failed` set);
// −1 when the socket could not be made or connected (`*error` the system
// error number; EINTR when stopped). Nothing is left open on failure.
int connect_to(const std::string& host, int port, int family, int type, int protocol, int timeout_ms,
               const StopCheck& stop, int* error, bool* lookup_failed);

// Sends all `n` bytes of `data`, waiting for room as needed (at most
// `timeout_ms` per wait; negative no limit). True when all went; false
// with `*error` set (EINTR when stopped, ETIMEDOUT when no room came).
bool send_all(int fd, const char* data, std::size_t n, int timeout_ms, const StopCheck& stop, int* error);

// Reads the lines of replies from a connected socket, each line ended by
// LF (a CR before it is dropped). A reply is the run of lines read from
// one BeginReply to the next: each wait for its bytes is bounded by the
// reply's time (a server that trickles may take longer in all, one that
// stops holds the caller no longer than that time), and it holds at most
// its limit of bytes, so that a server that never ends its reply fills no
// more memory than that limit. A line longer than the reader's line limit
// is refused, not kept.
class LineReader {
 public:
  enum class Result { Line, Closed, TimedOut, Stopped, Failed, TooLong };
  explicit LineReader(std::size_t max_line = 1 << 20) : max_line_(max_line) {}
  // Forgets buffered bytes (a new connection).
  void Reset() { buffer_.clear(); start_ = 0; }
  // Starts a reply: each wait for its bytes lasts at most `timeout_ms`
  // (negative: no limit; 0: one look), and its lines together, their ends
  // included, hold at most `limit` bytes.
  void BeginReply(int timeout_ms, std::size_t limit);
  // Reads the reply's next line into `line` (without its end). TimedOut
  // when no bytes came within the reply's time of waiting for them;
  // TooLong past the reply's limit or the line limit; Stopped when `stop`
  // says so, asked between wait slices and, while bytes keep coming, once
  // a slice too; Failed leaves errno in `*error`.
  Result ReadLine(int fd, std::string& line, const StopCheck& stop, int* error);

 private:
  using Clock = std::chrono::steady_clock;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t max_line_;
  int timeout_ms_ = -1;            // each wait's bound (negative: none)
  std::size_t limit_ = SIZE_MAX;   // the reply's bytes allowed
  std::size_t taken_ = 0;          //   and handed out so far
  Clock::time_point next_ask_{};   // when the stop check is asked next while bytes keep coming
};

}  // namespace zema::net
