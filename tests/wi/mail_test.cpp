// Getmail without a home directory: the attachment directory starts empty,
// and a mail with an attachment is then FILE I/O ERROR, its text still
// read; nothing is written anywhere.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "net_server.h"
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

}  // namespace
}  // namespace mail_test
}  // namespace zema
