/*
 * Blocking network routines that share one waiting step: wait_for polls a descriptor in slices of
 * at most kSliceMs and asks the stop check between slices, and connect_socket, send_all and
 * LineReader::ReadLine do all their waiting through it. connect_to resolves a host with
 * getaddrinfo and hands each address to connect_socket, ending at the first success or at a stop
 * or time-out. connect_socket and send_all change the socket's blocking mode or send time-out for
 * the call and put it back before they return. LineReader keeps its buffer and read position
 * across calls; BeginReply sets a reply's time and byte budget before that reply's ReadLine calls.
 */
#include "net/socket_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace zema::net {

// The deadline is fixed once, so each slice is the smaller of kSliceMs and the time left:
// timeout_ms 2000 gives slices of 900, 900 and 200, then a final 0 ms look that answers TimedOut.
// With a negative timeout every slice is kSliceMs, and only readiness, a failure or a stop ends
// the loop.
Wait wait_for(int fd, bool for_write, int timeout_ms, const StopCheck& stop, int* error) {
  using clock = std::chrono::steady_clock;
  const bool endless = timeout_ms < 0;
  const auto deadline = clock::now() + std::chrono::milliseconds(endless ? 0 : timeout_ms);
  for (;;) {
    int slice = kSliceMs;
    if (!endless) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      // Clamping at 0 turns a passed deadline into one look without waiting, because poll would
      // take a negative timeout as waiting for ever.
      slice = int(std::clamp<long long>(left, 0, kSliceMs));
    }
    pollfd p{fd, short(for_write ? POLLOUT : POLLIN), 0};
    const int n = poll(&p, 1, slice);
    if (n < 0) {
      // An interrupted poll is retried only when a stop check exists and says go on; with no
      // check, or a check that says stop, EINTR is answered as Failed.
      if (errno == EINTR && stop && !stop()) continue;  // a stray signal: look again
      *error = errno;
      return Wait::Failed;
    }
    if (n > 0) return Wait::Ready;  // readable, or an error or hang-up the next call reports
    if (stop && stop()) return Wait::Stopped;
    // Only a slice that was already 0 ms ends the wait, so the last look comes at or after the
    // deadline, not one slice early.
    if (!endless && slice == 0) return Wait::TimedOut;
  }
}

void close_socket(int& fd) {
  if (fd < 0) return;
  // Setting fd to -1 afterwards makes a repeated call do nothing.
  shutdown(fd, SHUT_RDWR);
  close(fd);
  fd = -1;
}

int listen_on(int family, int type, int protocol, int* port, int* error) {
  int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  const int one = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system pick a free port; getsockname reads back the port actually bound.
  a.sin_port = htons(std::uint16_t(*port));
  socklen_t len = sizeof a;
  // SO_REUSEADDR lets the port be bound again while old connections on it linger. The first
  // failing step leaves its errno, and the socket is closed.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0 || listen(fd, 128) < 0) {
    *error = errno;
    close_socket(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int connect_to(const std::string& host, int port, int family, int type, int protocol, int timeout_ms,
               const StopCheck& stop, int* error, bool* lookup_failed) {
  *lookup_failed = false;
  // An out-of-range port fails with EINVAL before any lookup, and lookup_failed stays false.
  if (port < 0 || port > 65535) {
    *error = EINVAL;
    return -1;
  }
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // A zero result with no entries is answered as EAI_NONAME, so *error holds a getaddrinfo code
  // whenever lookup_failed is set.
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
    *error = rc ? rc : EAI_NONAME;
    *lookup_failed = true;
    return -1;
  }
  int fd = -1;
  int last = ECONNREFUSED;
  // Addresses are tried in getaddrinfo's order. close_socket resets fd to -1 after each failed
  // try, so fd ends open only after a successful connect.
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = errno;
      continue;
    }
    bool waited_out = false;
    last = connect_socket(fd, ai->ai_addr, ai->ai_addrlen, timeout_ms, stop, &waited_out);
    if (last == 0) break;
    close_socket(fd);
    if (waited_out) break;  // a stop or the time limit ends every try
  }
  // The list is freed on every path after a successful lookup, including success.
  freeaddrinfo(found);
  if (fd < 0) {
    *error = last;
    return -1;
  }
  return fd;
}

// The buffer starts at 1024 bytes and doubles each time gethostbyname_r answers ERANGE. errno is
// cleared first, so a name that is not found leaves 0 in *error.
bool first_ipv4_address(const std::string& host, in_addr* address, int* error) {
  hostent entry{};
  hostent* found = nullptr;
  int h_error = 0;
  std::vector<char> buffer(1024);
  errno = 0;
  int rc;
  while ((rc = gethostbyname_r(host.c_str(), &entry, buffer.data(), buffer.size(), &found, &h_error)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (rc != 0 || !found || found->h_addrtype != AF_INET || !found->h_addr_list[0]) {
    *error = rc != 0 ? rc : errno;
    return false;
  }
  std::memcpy(address, found->h_addr_list[0], sizeof *address);
  return true;
}

// The socket is made non-blocking only if it was blocking, and the same test restores it, so a
// caller's non-blocking socket is left as it was. An immediate connect answers 0, EINPROGRESS
// waits for writability and then reads the outcome from SO_ERROR, and any other connect error is
// answered as it is.
int connect_socket(int fd, const sockaddr* address, socklen_t length, int timeout_ms, const StopCheck& stop,
                   bool* waited_out) {
  *waited_out = false;
  // Connected without blocking, so that the wait asks the stop check.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int error = 0;
  if (connect(fd, address, length) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      int werr = 0;
      const Wait w = wait_for(fd, true, timeout_ms, stop, &werr);
      if (w == Wait::Ready) {
        int so = 0;
        socklen_t sl = sizeof so;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &sl);
        error = so;
      } else {
        *waited_out = true;
        error = w == Wait::Stopped ? EINTR : w == Wait::TimedOut ? ETIMEDOUT : werr;
      }
    }
  }
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
  return error;
}

bool send_all(int fd, const char* data, std::size_t n, int timeout_ms, const StopCheck& stop, int* error) {
  // Blocking sends that give up after one slice, so that a stop is seen
  // within a slice: the kernel then sizes its buffers as for any blocking
  // writer, which non-blocking sends would keep small.
  timeval old{};
  socklen_t old_len = sizeof old;
  const bool have_old = getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &old, &old_len) == 0;
  // 900 ms becomes 0 s and 900000 µs, so a blocking send returns EAGAIN at most one slice later.
  // The old value is restored at the end if it could be read.
  timeval slice{kSliceMs / 1000, (kSliceMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  std::size_t done = 0;
  bool ok = true;
  while (done < n) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the failure comes back as EPIPE
    // instead. A partial send advances done and is repeated at once.
    const ssize_t k = send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (k > 0) {
      done += std::size_t(k);
      continue;
    }
    if (k < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      ok = false;
      break;
    }
    // No room within a slice (or a signal): a stop or the time limit ends
    // it; a descriptor that does not block waits here for room.
    if (stop && stop()) {
      *error = EINTR;
      ok = false;
      break;
    }
    int werr = 0;
    // With a limit, the wait is the smaller of that limit and one slice, and a time-out ends the
    // send with ETIMEDOUT. With no limit, a slice that times out only loops back to send again.
    const Wait w = wait_for(fd, true, timeout_ms < 0 ? kSliceMs : std::min(timeout_ms, kSliceMs), stop, &werr);
    if (w == Wait::Ready) continue;
    if (w == Wait::TimedOut && timeout_ms < 0) continue;
    *error = w == Wait::Stopped ? EINTR : w == Wait::TimedOut ? ETIMEDOUT : werr;
    ok = false;
    break;
  }
  if (have_old) setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &old, sizeof old);
  return ok;
}

// Resetting next_ask_ to now makes the next ReadLine ask the stop check before its first wait.
// Bytes already buffered stay and count against the new limit as their lines are taken.
void LineReader::BeginReply(int timeout_ms, std::size_t limit) {
  timeout_ms_ = timeout_ms;
  limit_ = limit;
  taken_ = 0;
  next_ask_ = Clock::now();
}

// scanned marks how far the search for LF has reached, so bytes that were already searched are not
// searched again after new bytes arrive.
LineReader::Result LineReader::ReadLine(int fd, std::string& line, const StopCheck& stop, int* error) {
  std::size_t scanned = start_;
  for (;;) {
    const std::size_t lf = buffer_.find('\n', scanned);
    if (lf != std::string::npos) {
      std::size_t end = lf;
      if (end > start_ && buffer_[end - 1] == '\r') --end;
      const std::size_t bytes = lf + 1 - start_;
      // The count includes the LF and any CR: with limit 100 and 90 taken, a 12-byte line ends the
      // reply. Setting taken_ to limit_ refuses the reply's later lines as TooLong.
      if (bytes > limit_ - taken_) {
        // The reply outgrew its room: nothing more of it is read.
        buffer_.clear();
        start_ = 0;
        taken_ = limit_;
        return Result::TooLong;
      }
      taken_ += bytes;
      // An overlong line is passed over with its bytes still counted, and the next call goes on
      // with the following line.
      if (end - start_ > max_line_) {
        start_ = lf + 1;
        return Result::TooLong;
      }
      line.assign(buffer_, start_, end - start_);
      start_ = lf + 1;
      // Consumed bytes are erased only past 64 KiB and more than half the buffer, so the cost of
      // moving the rest is spread over many lines.
      if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      return Result::Line;
    }
    const std::size_t pending = buffer_.size() - start_;
    // The extra byte in max_line_ + 1 leaves room for a CR that will be dropped once the LF
    // arrives.
    if (pending > max_line_ + 1 || pending > limit_ - taken_) {
      // Too long a line, or more than the reply may hold: drop what came,
      // so that nothing grows without end.
      buffer_.clear();
      start_ = 0;
      return Result::TooLong;
    }
    scanned = buffer_.size();
    // Each wait for bytes has the reply's whole time; a server that keeps
    // sending meets the stop check here, and the reply's limit above.
    const auto now = Clock::now();
    // next_ask_ limits stop checks to one a slice while bytes keep arriving and no wait gets to
    // ask.
    if (stop && now >= next_ask_) {
      if (stop()) return Result::Stopped;
      next_ask_ = now + std::chrono::milliseconds(kSliceMs);
    }
    int werr = 0;
    const Wait w = wait_for(fd, false, timeout_ms_, stop, &werr);
    if (w == Wait::Stopped) return Result::Stopped;
    if (w == Wait::TimedOut) return Result::TimedOut;
    if (w == Wait::Failed) {
      *error = werr;
      return Result::Failed;
    }
    char chunk[65536];
    const ssize_t k = recv(fd, chunk, sizeof chunk, MSG_NOSIGNAL);
    if (k == 0) return Result::Closed;
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      *error = errno;
      return Result::Failed;
    }
    // Once every buffered byte has been consumed, the buffer is emptied before the append, so it
    // does not grow past start_.
    if (start_ > 0 && start_ == buffer_.size()) {
      buffer_.clear();
      scanned = start_ = 0;
    }
    buffer_.append(chunk, std::size_t(k));
  }
}

}  // namespace zema::net
