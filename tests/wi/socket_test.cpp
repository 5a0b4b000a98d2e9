// The Socket's mends on real loopback connections: whole sends, accepted
// connections closed with their listener, no descriptor left by a second
// open, waits on descriptors above 1023, and an attention ending a wait.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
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

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A plain client connected to 127.0.0.1:port.
int plain_client(int port) {
  int error = 0;
  bool lookup = false;
  return net::connect_to("127.0.0.1", port, AF_INET, SOCK_STREAM, 0, 2000, {}, &error, &lookup);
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

TEST_F(SocketTest, OpenOnAnOpenSocketLeavesNoDescriptorBehind) {
  const int port = Listener("S");
  ASSERT_EQ(make("C", "", "Socket"), 0);
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  const int fd1 = Accept("S");
  const int before = open_descriptors();
  ASSERT_EQ(set("C", "", "open", Address(port)), 0);
  EXPECT_EQ(Saved(), 0);
  const int fd2 = Accept("S");
  close(fd1);
  close(fd2);
  EXPECT_EQ(open_descriptors(), before - 1) << "only the first accepted connection went";
  // A failed look-up leaves nothing open either.
  const int now = open_descriptors();
  ASSERT_EQ(set("C", "", "open", nested({text("no-such-host.invalid"), int_scalar(80)})), 0);
  EXPECT_EQ(Saved(), 1);
  EXPECT_EQ(open_descriptors(), now - 1) << "the open connection was closed, no new one kept";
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
