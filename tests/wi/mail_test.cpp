// Getmail without a home directory: the attachment directory starts empty,
// and a mail with an attachment is then FILE I/O ERROR, its text still
// read; nothing is written anywhere. Getmail and Sendmail against servers
// that trickle a reply, stop in one or never end one: each read must come
// within the object's timeout (the whole reply may take longer), and a
// whole reply must fit the task's workspace room.
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net_server.h"
#include "script_server.h"
#include "wi/classes.h"
#include "wi_fixture.h"

namespace zema {
namespace mail_test {
namespace {

using namespace wi_test;

class MailTest : public ClassesTest {};

TEST_F(MailTest, WithoutHomeAnAttachmentIsAFileError) {
  net_server::NetServers servers;
  ASSERT_TRUE(servers.ok());
  const char* home = std::getenv("HOME");
  const std::string kept = home ? home : "";
  unsetenv("HOME");
  const int made = make("G", "", "Getmail");
  if (home) setenv("HOME", kept.c_str(), 1);
  ASSERT_EQ(made, 0);
  ASSERT_EQ(get("G", "", "path"), 0);
  EXPECT_EQ(reply().text(), "");
  ASSERT_EQ(set("G", "", "host", text("127.0.0.1:" + std::to_string(servers.port("pop3")))), 0);
  ASSERT_EQ(set("G", "", "user", text("box")), 0);
  ASSERT_EQ(get("G", "", "open"), 0);
  EXPECT_EQ(reply().ints().at(0), 0);
  EXPECT_EQ(set("G", "", "getmessage", int_scalar(2)), 68);
  EXPECT_EQ(set("G", "", "getmessage", int_scalar(1)), 0) << "a mail without attachments is read";
  EXPECT_EQ(get("G", "", "close"), 0);
}

using script_server::ScriptServer;
using Peer = ScriptServer::Peer;

// The POP3 exchange up to a logged-in box.
void pop3_login(Peer& p) {
  p.Say("+OK ready\r\n");
  p.ReadLine();
  p.Say("+OK\r\n");
  p.ReadLine();
  p.Say("+OK logged in\r\n");
}

// Servers that send one reply a few bytes every 0.25 s, at least 2.5 s in
// all, and the rest of the exchange at once: each read comes well within
// the object's timeout of 2 s, the whole reply does not, and the call is
// done. Servers that stop in the middle of a reply and say nothing more:
// the call fails with a timeout, the connection dropped.
TEST_F(MailTest, TheTimeoutBoundsEachReadNotTheWholeReply) {
  struct Case {
    const char* what;
    const char* cls;
    std::function<void(Peer&)> script;
    bool method;  // getmessage 1 (after open), else open
    int answer;   // of the open or of getmessage
    int error;    // the latest error in status
  };
  constexpr int kGap = 250;  // an eighth of the timeout: far within it under load
  const std::string slow_mail = "Subject: slow\r\n\r\nline one\r\nline two\r\nline three\r\n.\r\n";
  // Stops after `part` until the client has gone.
  const auto stop_after = [](Peer& p, const std::string& part) {
    p.Say(part);
    p.ReadLine();
  };
  const std::vector<Case> cases = {
      {"POP3 greeting", "Getmail",
       [](Peer& p) {
         p.Trickle("+OK test server ready\r\n", kGap, 2);
         p.ReadLine();
         p.Say("+OK\r\n");
         p.ReadLine();
         p.Say("+OK logged in\r\n");
       },
       false, 0, 0},
      {"POP3 answer to USER", "Getmail",
       [](Peer& p) {
         p.Say("+OK ready\r\n");
         p.ReadLine();
         p.Trickle("+OK user taken\r\n", kGap, 1);
         p.ReadLine();
         p.Say("+OK logged in\r\n");
       },
       false, 0, 0},
      {"POP3 message", "Getmail",
       [&](Peer& p) {
         pop3_login(p);
         p.ReadLine();  // RETR 1
         p.Say("+OK\r\n");
         p.Trickle(slow_mail, kGap, 5);
       },
       true, 0, 0},
      {"SMTP greeting", "Sendmail",
       [](Peer& p) {
         p.Trickle("220 test server ready\r\n", kGap, 2);
         p.ReadLine();
         p.Say("250 hello\r\n");
       },
       false, 0, 0},
      {"SMTP answer to EHLO, a line at a time", "Sendmail",
       [](Peer& p) {
         p.Say("220 ready\r\n");
         p.ReadLine();
         p.Trickle("250-line\r\n250-line\r\n250-line\r\n250-line\r\n250-line\r\n250-line\r\n250-line\r\n250 last\r\n",
                   kGap, 7);
       },
       false, 0, 0},
      {"POP3 message stopped", "Getmail",
       [&](Peer& p) {
         pop3_login(p);
         p.ReadLine();  // RETR 1
         stop_after(p, "+OK\r\nSubject: slow\r\n\r\nline one\r\n");
       },
       true, 68, ETIMEDOUT},
      {"SMTP answer to EHLO stopped", "Sendmail",
       [&](Peer& p) {
         p.Say("220 ready\r\n");
         p.ReadLine();
         stop_after(p, "250-line\r\n250-li");
       },
       false, 3, ETIMEDOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer server(c.script);
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(make("M", "", c.cls), 0);
    ASSERT_EQ(set("M", "", "host", text(server.host())), 0);
    ASSERT_EQ(set("M", "", "timeout", int_scalar(2000)), 0);
    ASSERT_EQ(get("M", "", "open"), 0);
    if (c.method) {
      ASSERT_EQ(reply().ints().at(0), 0);
      EXPECT_EQ(set("M", "", "getmessage", int_scalar(1)), c.answer);
      if (c.answer == 0) {
        ASSERT_EQ(get("M", "", "body"), 0);
        EXPECT_NE(reply().text().find("line three"), std::string::npos) << reply().text();
      }
    } else {
      EXPECT_EQ(reply().ints().at(0), c.answer);
    }
    ASSERT_EQ(get("M", "", "status"), 0);
    EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{c.answer == 0, c.error}));
    ASSERT_EQ(get("M", "", "Delete"), 0);
  }
}

// Deleting a connected object says goodbye to its server on the GUI
// thread: a server that trickles its answer to QUIT without end, each byte
// well within the object's timeout, does not hold the deletion.
TEST_F(MailTest, DeletingLeavesAServerThatTricklesItsFarewell) {
  for (const char* cls : {"Getmail", "Sendmail"}) {
    SCOPED_TRACE(cls);
    const bool pop3 = std::string(cls) == "Getmail";
    ScriptServer server([&](Peer& p) {
      if (pop3) {
        pop3_login(p);
      } else {
        p.Say("220 ready\r\n");
        p.ReadLine();
        p.Say("250 hello\r\n");
      }
      p.ReadLine();  // QUIT
      p.Trickle(std::string(std::size_t(1) << 20, 'x'), 100);
    });
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(make("M", "", cls), 0);
    ASSERT_EQ(set("M", "", "host", text(server.host())), 0);
    ASSERT_EQ(set("M", "", "timeout", int_scalar(60000)), 0);
    ASSERT_EQ(get("M", "", "open"), 0);
    ASSERT_EQ(reply().ints().at(0), 0);
    EXPECT_EQ(get("M", "", "Delete"), 0);
  }
}

// Servers whose reply never ends, with a long timeout: the reply is
// refused once it holds more than the task's workspace could take, and
// the server has sent not much more than that room (the socket buffers
// aside) rather than what it was ready to send.
TEST_F(MailTest, AnEndlessReplyEndsAtTheWorkspaceRoom) {
  constexpr std::size_t kEndless = std::size_t(256) << 20;
  struct Case {
    const char* what;
    const char* cls;
    std::function<void(Peer&)> script;
    const char* read;  // what is read
  };
  const std::vector<Case> cases = {
      {"SMTP continuation lines", "Sendmail",
       [&](Peer& p) {
         p.Say("220 ready\r\n");
         p.ReadLine();
         if (p.Flood("250-and more of the same\r\n", kEndless)) p.Say("250 done\r\n");
       },
       "open"},
      {"POP3 list", "Getmail",
       [&](Peer& p) {
         pop3_login(p);
         p.ReadLine();  // STAT
         p.Say("+OK 1 100\r\n");
         p.ReadLine();  // LIST
         p.Say("+OK\r\n");
         if (!p.Flood("1 100\r\n", kEndless)) return;
         p.Say(".\r\n");
         p.ReadLine();  // UIDL
         p.Say("+OK\r\n1 u\r\n.\r\n");
         p.ReadLine();  // TOP 1 0
         p.Say("+OK\r\nSubject: s\r\n\r\n.\r\n");
       },
       "messages"},
  };
  task.room = std::size_t(1) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptServer server(c.script);
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(make("M", "", c.cls), 0);
    ASSERT_EQ(set("M", "", "host", text(server.host())), 0);
    ASSERT_EQ(set("M", "", "timeout", int_scalar(600000)), 0);
    if (std::string(c.read) == "open") {
      ASSERT_EQ(get("M", "", "open"), 0);
      EXPECT_EQ(reply().ints().at(0), 3);
    } else {
      ASSERT_EQ(get("M", "", "open"), 0);
      ASSERT_EQ(reply().ints().at(0), 0);
      EXPECT_EQ(get("M", "", c.read), 68);
    }
    ASSERT_EQ(get("M", "", "status"), 0);
    EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{0, EMSGSIZE}));
    ASSERT_EQ(get("M", "", "Delete"), 0);
    EXPECT_LT(server.sent(), std::size_t(32) << 20);
  }
}

// A server that never pauses in its reply still lets the task's quit end
// the read (as an attention would): the open is interrupted.
TEST_F(MailTest, AReplyThatNeverPausesStillEndsAtAQuit) {
  task.room = std::size_t(1) << 40;
  ScriptServer server([&](Peer& p) {
    p.Say("220 ready\r\n");
    p.ReadLine();
    // More than a stop check's slice takes to read (the check is asked
    // once a slice while bytes keep coming).
    if (p.Flood("250-and more of the same\r\n", std::size_t(8) << 30, [&](std::size_t sent) {
          if (sent >= (std::size_t(4) << 20)) task.quit = true;
        }))
      p.Say("250 done\r\n");
  });
  ASSERT_NE(server.port, 0);
  ASSERT_EQ(make("S", "", "Sendmail"), 0);
  ASSERT_EQ(set("S", "", "host", text(server.host())), 0);
  ASSERT_EQ(set("S", "", "timeout", int_scalar(600000)), 0);
  EXPECT_EQ(get("S", "", "open"), 120);
  task.quit = false;
  ASSERT_EQ(get("S", "", "Delete"), 0);
}

}  // namespace
}  // namespace mail_test
}  // namespace zema
