// The Socket's mends on real loopback connections: whole sends, accepted
// connections outliving their listener, a second open leaving the first
// connection to its number, the descriptor a failed look-up leaves, the
// IPv4 look-up and the family field, waits on descriptors above 1023, and
// an attention ending a wait.
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QCursor>

#include <gtest/gtest.h>

#include "net/socket_io.h"
#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema {
namespace socket_test {
namespace {

using namespace wi_test;

// A plain client connected to 127.0.0.1:port.
int plain_client(int port) {
  int error = 0;
  bool lookup = false;
  return net::connect_to("127.0.0.1", port, AF_INET, SOCK_STREAM, 0, 2000, {}, &error, &lookup);
}

// Whether `fd` is an open descriptor of this process.
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// What arrived on `fd` within 5 s (empty: nothing, or the peer closed).
std::string received(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return {};
  char buffer[64];
  const ssize_t k = recv(fd, buffer, sizeof buffer, 0);
  return k > 0 ? std::string(buffer, std::size_t(k)) : std::string();
}

class SocketTest : public ClassesTest {
 protected:
  // Makes a listening Socket named `name` and answers its port.
  int Listener(const std::string& name) {
    EXPECT_EQ(make(name, "", "Socket"), 0);
    EXPECT_EQ(get(name, "", "listen"), 0);
    EXPECT_EQ(reply().ints().at(0), 0);
    EXPECT_EQ(get(name, "", "port"), 0);
    return reply().ints().at(0);
  }
  int Accept(const std::string& name) {
    EXPECT_EQ(set(name, "", "timeout", int_scalar(2000)), 0);
    EXPECT_EQ(get(name, "", "accept"), 0);
    return reply().ints().at(0);
  }
  // The saved result of the last write, an integer.
  int Saved() {
    EXPECT_EQ(get("S", "", nullptr), 0);
    return reply().ints().at(0);
  }
  Value Address(int port) { return nested({text("127.0.0.1"), int_scalar(port)}); }
};

TEST_F(SocketTest, ALargeSendArrivesWhole) {
  const int port = Listener("S");
  ASSERT_EQ(make("C", "", "Socket"), 0);
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  const int fd = Accept("S");
  ASSERT_GT(fd, 0);
  const std::size_t n = 10u << 20;
  std::size_t got = 0;
  bool right = true;
  std::thread reader([&] {
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t k = recv(fd, buf.data(), buf.size(), 0);
      if (k <= 0) break;
      for (ssize_t i = 0; i < k; ++i) right = right && buf[std::size_t(i)] == char('a' + (got + std::size_t(i)) % 26);
      got += std::size_t(k);
    }
  });
  std::string data(n, 0);
  for (std::size_t i = 0; i < n; ++i) data[i] = char('a' + i % 26);
  Value v = header(11, {std::uint32_t(n)}, n);
  std::memcpy(v.data() + 16, data.data(), n);
  EXPECT_EQ(set("C", "", "send", v), 0);
  EXPECT_EQ(Saved(), 0);
  EXPECT_EQ(get("C", "", "close"), 0);
  reader.join();
  close(fd);
  EXPECT_EQ(got, n);
  EXPECT_TRUE(right);
}

// A Socket's events are raised on the task thread, in its read of the event
// channel; the record still carries the pointer's position at queueing,
// vertical first, as every event does.
TEST_F(SocketTest, ASocketEventCarriesThePointerPosition) {
  const int port = Listener("S");
  ASSERT_EQ(set("S", "", "onConnectRequest", text("asked")), 0);
  QCursor::setPos(300, 200);
  const int peer = plain_client(port);
  ASSERT_GE(peer, 0);
  std::atomic<int> rc{-1};
  std::vector<std::uint8_t> out(256);
  std::thread task_thread([&] { rc = task.system->r1000_events(kNextEvent, 0, out.data(), 256); });
  // This thread is the GUI thread: it serves the task thread's hand-offs.
  while (rc.load() == -1) QCoreApplication::processEvents();
  task_thread.join();
  ASSERT_EQ(rc.load(), 0);
  EXPECT_EQ(Reply{out.data()}.text(), "asked");
  ASSERT_EQ(events(kCurrentEvent), 0);
  const std::vector<std::int32_t> words = reply().ints();
  EXPECT_EQ(words[1], wi_event::onConnectRequest);
  EXPECT_EQ(std::vector<std::int32_t>(words.begin() + 3, words.begin() + 5), (std::vector<std::int32_t>{200, 300}));
  close(peer);
}

// Connections a listener accepted live on after it is closed or deleted:
// each reaches its own peer through the Socket that adopts its number,
// adopted before or after the listener went.
TEST_F(SocketTest, WhatAListenerAcceptedOutlivesItAndIsAdoptedLater) {
  for (const char* end : {"delete", "close"}) {
    SCOPED_TRACE(end);
    const int port = Listener("S");
    const int a = plain_client(port), c = plain_client(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(c, 0);
    const int fa = Accept("S"), fc = Accept("S");
    ASSERT_GT(fa, 0);
    ASSERT_GT(fc, 0);
    ASSERT_EQ(make("C", "", "Socket"), 0);
    ASSERT_EQ(set("C", "", "handle", int_scalar(fc)), 0);
    ASSERT_EQ(get("S", "", end), 0);
    ASSERT_EQ(make("A", "", "Socket"), 0);
    ASSERT_EQ(set("A", "", "handle", int_scalar(fa)), 0);
    for (const auto& [peer, name, byte] : {std::tuple{a, "A", "a"}, std::tuple{c, "C", "c"}}) {
      EXPECT_EQ(send(peer, byte, 1, MSG_NOSIGNAL), 1);
      ASSERT_EQ(set(name, "", "timeout", int_scalar(2000)), 0);
      ASSERT_EQ(get(name, "", "receive"), 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data() + 16), reply().length(0)), byte) << name;
    }
    for (const char* s : {"A", "C"}) ASSERT_EQ(get(s, "", "delete"), 0);
    if (std::string(end) == "close") {
      ASSERT_EQ(get("S", "", "delete"), 0);
    }
    for (int fd : {a, c}) close(fd);
  }
}

// A second open makes a new descriptor and leaves the one held open: the
// number read through handle still names the first connection, and a
// Socket that adopts it serves that connection.
TEST_F(SocketTest, ASecondOpenLeavesTheFirstConnectionToItsNumber) {
  const int port = Listener("S");
  ASSERT_EQ(make("C", "", "Socket"), 0);
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  const int first_peer = Accept("S");
  ASSERT_EQ(get("C", "", "handle"), 0);
  const int first = reply().ints().at(0);
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  EXPECT_EQ(Saved(), 0);
  const int second_peer = Accept("S");
  ASSERT_EQ(get("C", "", "handle"), 0);
  EXPECT_NE(reply().ints().at(0), first);
  ASSERT_EQ(make("D", "", "Socket"), 0);
  ASSERT_EQ(set("D", "", "handle", int_scalar(first)), 0);
  ASSERT_EQ(set("D", "", "send", text("one")), 0);
  EXPECT_EQ(Saved(), 0);
  ASSERT_EQ(set("C", "", "send", text("two")), 0);
  // The bytes go as they stand: the characters' internal codes.
  EXPECT_EQ(received(first_peer), internal("one"));
  EXPECT_EQ(received(second_peer), internal("two"));
  for (const char* s : {"C", "D"}) ASSERT_EQ(get(s, "", "delete"), 0);
  for (int fd : {first_peer, second_peer}) close(fd);
}

// When the host is not found the new descriptor stays the Socket's and the
// state is what it was: handle reads it, listen is refused while it is
// held, and close or deletion releases it. The last error is a system error
// number, never the resolver's own negative code.
TEST_F(SocketTest, AFailedLookUpKeepsTheNewDescriptorAndTheState) {
  for (const bool listening : {false, true}) {
    for (const char* end : {"close", "delete"}) {
      SCOPED_TRACE(std::string(listening ? "listening, " : "idle, ") + end);
      int held = -1;
      if (listening) {
        Listener("S");
        ASSERT_EQ(get("S", "", "handle"), 0);
        held = reply().ints().at(0);
      } else {
        ASSERT_EQ(make("S", "", "Socket"), 0);
      }
      ASSERT_EQ(set("S", "", "open", nested({text("no-such-host.invalid"), int_scalar(80)})), 0);
      EXPECT_EQ(Saved(), 1);
      ASSERT_EQ(get("S", "", "status"), 0);
      const std::vector<std::int32_t> status = reply().ints();
      EXPECT_EQ(status.at(0), listening ? 2 : 0);
      EXPECT_GE(status.at(1), 0);
      ASSERT_EQ(get("S", "", "handle"), 0);
      const int fd = reply().ints().at(0);
      EXPECT_GT(fd, 0);
      EXPECT_NE(fd, held);
      EXPECT_TRUE(is_open(fd));
      EXPECT_EQ(get("S", "", "listen"), kDomainError);
      ASSERT_EQ(get("S", "", end), 0);
      EXPECT_FALSE(is_open(fd));
      if (std::string(end) == "close") {
        ASSERT_EQ(get("S", "", "delete"), 0);
      }
      if (held > 0) {
        EXPECT_TRUE(is_open(held)) << "the listening descriptor is not the Socket's to close";
        close(held);
      }
    }
  }
}

// open looks the host up for IPv4 only and connects to its first address
// with the family field as the address's family: an IPv6 Socket reaches no
// IPv4 address (3, EINVAL, no descriptor), and a name with no IPv4 address
// is not found (1, a system error number).
TEST_F(SocketTest, OpenLooksTheHostUpForIPv4AndConnectsWithTheFamilyField) {
  const int port = Listener("S");
  struct Case {
    int family;
    const char* host;
    int result;
    int state;
  };
  const Case cases[] = {
      {AF_INET6, "127.0.0.1", 3, 0}, {AF_INET6, "localhost", 3, 0}, {AF_INET6, "::1", 1, 0},
      {AF_INET, "::1", 1, 0},        {AF_INET, "localhost", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.family) + " " + c.host);
    ASSERT_EQ(make("K", "", "Socket", {text("family"), int_scalar(c.family)}), 0);
    ASSERT_EQ(set("K", "", "open", nested({text(c.host), int_scalar(port)})), 0);
    EXPECT_EQ(Saved(), c.result);
    ASSERT_EQ(get("K", "", "status"), 0);
    const std::vector<std::int32_t> status = reply().ints();
    EXPECT_EQ(status.at(0), c.state);
    if (c.result == 3) {
      EXPECT_EQ(status.at(1), EINVAL);
    } else if (c.result == 1) {
      EXPECT_GE(status.at(1), 0);
    }
    ASSERT_EQ(get("K", "", "handle"), 0);
    if (c.result == 3) {
      EXPECT_EQ(reply().ints().at(0), -1);
    } else {
      EXPECT_GT(reply().ints().at(0), 0);
    }
    ASSERT_EQ(get("K", "", "delete"), 0);
    if (c.result == 0) close(Accept("S"));
  }
}

TEST_F(SocketTest, WaitsWorkOnDescriptorsAbove1023) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  if (old.rlim_max < 2048) GTEST_SKIP() << "the hard descriptor limit is below 2048";
  rlimit raised = old;
  raised.rlim_cur = std::max<rlim_t>(old.rlim_cur, 2048);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 1100; ++i) fillers.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int port = Listener("S");
  ASSERT_EQ(make("C", "", "Socket"), 0);
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  const int fd = Accept("S");
  EXPECT_GT(fd, 1023);
  ASSERT_EQ(make("A", "", "Socket"), 0);
  ASSERT_EQ(set("A", "", "handle", int_scalar(fd)), 0);
  ASSERT_EQ(set("C", "", "send", text("high")), 0);
  ASSERT_EQ(set("A", "", "timeout", int_scalar(2000)), 0);
  ASSERT_EQ(get("A", "", "receive"), 0);
  EXPECT_EQ(reply().text(), "high");
  ASSERT_EQ(get("A", "", "delete"), 0);
  ASSERT_EQ(get("C", "", "delete"), 0);
  ASSERT_EQ(get("S", "", "delete"), 0);
  for (int f : fillers) close(f);
  setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(SocketTest, AnAttentionEndsAnEndlessAccept) {
  Listener("S");
  std::thread attention([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the accept is waiting by then
    task.attnPending = true;
  });
  EXPECT_EQ(get("S", "", "accept"), 120);
  attention.join();
  task.attnPending = false;
}

}  // namespace
}  // namespace socket_test
}  // namespace zema
