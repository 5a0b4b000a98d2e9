// POP3 and SMTP clients over the socket routines: plain text, line based,
// one connection kept from open to close. Every wait asks the client's stop
// check between slices. Each read from the server must come within the
// read timeout; each reply of the server (the greeting, the answer to a
// command with all its lines, a message) may hold at most reply_limit
// bytes, and a reply line longer than kMaxReplyLine is refused too.
// Nothing is buffered without end.
// Runs on the calling thread.
//
// Answers of the operations: 0 done; 2 the server refused (a -ERR or a
// 4xx/5xx reply, or a reply that is neither); 3 a socket failure, a
// timeout or a reply too long (latest_error the system error number:
// ETIMEDOUT, EMSGSIZE …), or no connection or a host name that cannot be
// looked up (latest_error −1); kInterrupt stopped by the stop check.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/socket_io.h"

namespace zema::net {

constexpr std::size_t kMaxReplyLine = 1 << 20;

// What the POP3 and SMTP clients share: the connection and its settings.
class MailConnection {
 public:
  MailConnection() : reader_(kMaxReplyLine) {}
  ~MailConnection() { Drop(); }
  MailConnection(const MailConnection&) = delete;
  MailConnection& operator=(const MailConnection&) = delete;

  // "host" or "host:port" (default_port when none).
  int ConnectTo(const std::string& host, int default_port);
  // Closes the connection without a word to the server.
  void Drop();
  // Takes `fd`, an already connected descriptor (a test's socket pair), as
  // the connection, closing the one held.
  void UseConnection(int fd) {
    Drop();
    fd_ = fd;
    reader_.Reset();
  }
  bool connected() const { return fd_ >= 0; }
  // Sends `text` and CR LF.
  int SendLine(const std::string& text);
  // Sends raw bytes.
  int SendRaw(const std::string& bytes);
  // Starts the next reply: each wait for its bytes lasts at most
  // read_timeout_ms, and its lines count against reply_limit from here.
  void BeginReply() { reader_.BeginReply(read_timeout_ms, reply_limit); }
  // Reads the current reply's next line into `line`.
  int ReadLine(std::string& line);

  // The time one wait for the server's bytes may take (negative: no
  // limit); a reply that keeps coming may take longer in all.
  int read_timeout_ms = 120000;
  // The most bytes one reply may bring, its line ends included (for POP3
  // also the most a multi-line text may hold); the caller sets it from the
  // room the reply may take where it goes.
  std::size_t reply_limit = kMaxReplyLine;
  StopCheck stop;
  int latest_error = 0;
  // The lines of the last reply (status line first).
  std::vector<std::string> last_reply;

 protected:
  int Fail(int error);
  int fd_ = -1;
  LineReader reader_;
};

class Pop3Client : public MailConnection {
 public:
  // Connects to `host` (port 110 unless given) and logs in.
  int Open(const std::string& host, const std::string& user, const std::string& password);
  // QUIT and close; 0 also when the server did not answer.
  int Close();
  // One command with a one-line reply; `status` ← the text after +OK.
  int Command(const std::string& command, std::string* status = nullptr);
  // One command with a multi-line reply; `text` ← its lines, dots
  // unstuffed, each ended by CR LF.
  int MultiLine(const std::string& command, std::string* text);
  // The message count, or −1 when STAT fails.
  int Count();
};

class SmtpClient : public MailConnection {
 public:
  // Connects to `host` (port 25 unless given), greets with EHLO (HELO when
  // refused) and, when `user` is given, logs in with AUTH LOGIN.
  int Open(const std::string& host, const std::string& user, const std::string& password);
  int Close();
  // Sends one message: MAIL FROM, RCPT TO for each of `recipients`, DATA
  // with `message` (lines ended by CR LF) dot-stuffed.
  int Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message);

 private:
  // Reads a reply (continuation lines "nnn-"): its code, or −1 with the
  // failure's answer in `*rc`.
  int Reply(int* rc);
  int Expect(const std::string& command, int low, int high);
};

// Dot-stuffs a text of CR LF lines: a "." before every line that begins
// with one; a last line without its end gets CR LF.
std::string dot_stuff(const std::string& text);

}  // namespace zema::net
