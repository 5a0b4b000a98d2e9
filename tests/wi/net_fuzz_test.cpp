// Random and mutated input to the MIME reader and to the POP3 and SMTP
// reply readers, endless replies, and the POP3 test server's garbage mode:
// every outcome must be a result or an error code, never a crash nor a
// read without end (run under the sanitizers too). The default run takes a fixed sample;
// ZEMA_FUZZ_CAMPAIGN=1 (ctest -C fuzz -L fuzz) runs the whole campaign,
// ZEMA_NET_FUZZ_ROUNDS sets the rounds and ZEMA_NET_FUZZ_SEED the seed.
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/support/fuzz_campaign.h"
#include "net/mail_clients.h"
#include "net/mime.h"
#include "net_server.h"

namespace zema {
namespace net_fuzz_test {
namespace {

std::uint32_t seed() {
  const char* s = std::getenv("ZEMA_NET_FUZZ_SEED");
  return s ? std::uint32_t(std::strtoul(s, nullptr, 10)) : 20261212u;
}

int rounds(int sample, int whole) { return test::campaign_rounds("ZEMA_NET_FUZZ_ROUNDS", sample, whole); }

const std::vector<std::string>& seeds() {
  static const std::vector<std::string> s = {
      "From: a@b\r\nSubject: x\r\n\ty\r\n\r\nbody\r\n",
      "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\nContent-Type: text/plain\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc\r\n--B\r\nContent-Type: text/html\r\n\r\n<p>\r\n"
      "--B\r\nContent-Disposition: attachment; filename=\"../../x\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "aGVsbG8=\r\n--B--\r\n",
      "Content-Type: multipart/mixed; boundary=A\r\n\r\n--A\r\nContent-Type: multipart/alternative; boundary=C\r\n\r\n"
      "--C\r\nContent-Type: text/plain\r\n\r\nt\r\n--C--\r\n--A--\r\n",
      "+OK 2 300\r\n", "+OK\r\n1 100\r\n2 200\r\n.\r\n", "250-a\r\n250 b\r\n", "220 hi\r\n",
  };
  return s;
}

std::string mutate(std::mt19937& rng, const std::string& base) {
  std::string s = base;
  const int edits = 1 + int(rng() % 8);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 5) {
      case 0: if (!s.empty()) s[at] = char(rng()); break;
      case 1: s.insert(at, 1, char(rng())); break;
      case 2: if (!s.empty()) s.erase(at, 1 + rng() % 16); break;
      case 3: s.insert(at, s.substr(rng() % (s.size() + 1), rng() % 64)); break;
      case 4: s.insert(at, rng() % 2 ? "\r\n--B\r\n" : "multipart/mixed; boundary="); break;
    }
  }
  return s;
}

std::string random_bytes(std::mt19937& rng, std::size_t most) {
  std::string s(rng() % (most + 1), '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// A name saved from a mail is one plain name inside its directory.
bool is_safe(const std::string& n) {
  if (n.empty() || n == "." || n == ".." || n[0] == '.') return false;
  for (char c : n)
    if (c == '/' || static_cast<unsigned char>(c) < 32) return false;
  return true;
}

TEST(NetFuzz, MimeReaderTakesAnything) {
  std::mt19937 rng(seed());
  const int n = rounds(3000, 2000000);
  for (int i = 0; i < n; ++i) {
    const std::string text = i % 3 == 0 ? random_bytes(rng, 600) : mutate(rng, seeds()[rng() % 3]);
    net::MimeMessage m;
    net::read_message(text, &m);
    ASSERT_LE(m.parts.size(), net::kMimeMaxParts);
    for (const net::MimePart& p : m.parts) ASSERT_TRUE(is_safe(net::safe_file_name(p.filename))) << p.filename;
    (void)net::header_field(m.header_lines, "subject:");
    (void)net::address_list(text);
  }
}

// Runs `run` on a client (reply limit 64 KB) reading from a socket pair
// whose other end `write` fills, given its descriptor, on a thread of its
// own; the writing end is shut when `write` returns.
template <class Client, class Write, class Run>
void over_socket_pair(int read_timeout_ms, Write write, Run run) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::thread writer([&] {
    write(sv[1]);
    shutdown(sv[1], SHUT_WR);
  });
  Client c;
  c.read_timeout_ms = read_timeout_ms;
  c.reply_limit = 1 << 16;
  c.UseConnection(sv[0]);
  run(c);
  c.Drop();
  writer.join();
  close(sv[1]);
}

// Feeds `reply` to a client through a socket pair and runs its reads.
template <class Client, class Run>
void feed(const std::string& reply, Run run) {
  over_socket_pair<Client>(
      2000,
      [&](int fd) {
        std::size_t done = 0;
        while (done < reply.size()) {
          const ssize_t k = send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
          if (k <= 0) break;
          done += std::size_t(k);
        }
      },
      run);
}

TEST(NetFuzz, ReplyReadersTakeAnything) {
  std::mt19937 rng(seed() + 1);
  const int n = rounds(600, 200000);
  for (int i = 0; i < n; ++i) {
    const std::string reply = i % 2 ? random_bytes(rng, 400) : mutate(rng, seeds()[3 + rng() % 4]);
    feed<net::Pop3Client>(reply, [](net::Pop3Client& c) {
      std::string text;
      const int rc = c.MultiLine("LIST", &text);
      ASSERT_TRUE(rc == 0 || rc == 2 || rc == 3) << rc;
      (void)c.Count();
    });
    feed<net::SmtpClient>(reply, [](net::SmtpClient& c) {
      const int rc = c.Send("a@b", {"c@d"}, "x\r\n.\r\n");
      ASSERT_TRUE(rc == 0 || rc == 3) << rc;
    });
  }
}

// Feeds one random line over and over, without end, to a client whose
// reply limit is 64 KB and runs its reads: they must end with a code, and
// the writer must have stopped because the client went, not at its own
// cap of 64 MB.
template <class Client, class Run>
void feed_endless(const std::string& line, Run run) {
  constexpr std::size_t kCap = std::size_t(64) << 20;
  std::string block;
  while (block.size() < 65536) block += line;
  std::size_t written = 0;
  over_socket_pair<Client>(
      60000,
      [&](int fd) {
        while (written < kCap) {
          const ssize_t k = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
          if (k <= 0) break;
          written += std::size_t(k);
        }
      },
      run);
  EXPECT_LT(written, kCap) << "the client read on past its limit";
}

TEST(NetFuzz, EndlessRepliesEndAtTheLimit) {
  std::mt19937 rng(seed() + 2);
  const int n = rounds(40, 20000);
  for (int i = 0; i < n; ++i) {
    // A line of the shape a reply goes on with (a POP3 text line, an SMTP
    // continuation), or random bytes, ended by LF or CR LF.
    std::string line = random_bytes(rng, 120);
    std::erase(line, '\n');
    if (rng() % 2 || line.rfind('.', 0) == 0) line = (rng() % 2 ? "250-" : "1 ") + line;  // never the list's end
    line += rng() % 2 ? "\r\n" : "\n";
    SCOPED_TRACE(i);
    feed_endless<net::Pop3Client>("+OK\r\n" + line, [](net::Pop3Client& c) {
      std::string text;
      const int rc = c.MultiLine("LIST", &text);
      ASSERT_TRUE(rc == 2 || rc == 3) << rc;
      if (rc == 3) {
        EXPECT_EQ(c.latest_error, EMSGSIZE);
      }
    });
    feed_endless<net::SmtpClient>(line, [](net::SmtpClient& c) {
      const int rc = c.Send("a@b", {"c@d"}, "x\r\n");
      ASSERT_EQ(rc, 3);
    });
  }
}

TEST(NetFuzz, ALineWithoutEndIsRefusedNotKept) {
  const std::string line(10u << 20, 'x');
  feed<net::Pop3Client>("+OK " + line, [](net::Pop3Client& c) {
    std::string status;
    EXPECT_EQ(c.Command("STAT", &status), 3);
    EXPECT_EQ(c.latest_error, EMSGSIZE);
  });
}

TEST(NetFuzz, TheGarbageServerGivesCodesOnly) {
  net_server::NetServers servers;
  ASSERT_TRUE(servers.ok());
  const std::string host = "127.0.0.1:" + std::to_string(servers.port("pop3"));
  const int n = rounds(20, 5000);
  for (int i = 0; i < n; ++i) {
    net::Pop3Client c;
    c.read_timeout_ms = 2000;
    const int rc = c.Open(host, "garbage", "x");
    ASSERT_TRUE(rc == 0 || rc == 2 || rc == 3) << rc;
    std::string text;
    for (const char* cmd : {"STAT", "LIST", "RETR 1", "TOP 1 0", "UIDL"}) {
      const int r = c.MultiLine(cmd, &text);
      ASSERT_TRUE(r == 2 || r == 3) << cmd << " " << r;
    }
    c.Close();
  }
}

}  // namespace
}  // namespace net_fuzz_test
}  // namespace zema
