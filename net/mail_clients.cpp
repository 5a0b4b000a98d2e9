/*
 * Implements the shared mail connection and the POP3 and SMTP dialogues on top of it, all
 * answering 0, 2, 3 or kInterrupt. Fail records the error number and drops the connection, so a
 * socket failure, timeout or overlong reply always leaves the client unconnected. A refusal by the
 * server keeps the socket; each Open and Send drops it on a refusal itself. Every reply is started
 * with BeginReply before its first ReadLine, so the read timeout and reply_limit apply per reply.
 */
#include "net/mail_clients.h"

#include <unistd.h>

#include <cerrno>

#include "host/result_codes.h"

namespace zema::net {

namespace {

// The host is split only at a single colon followed by something, so a name with several colons
// stays whole; "mail:2525" gives "mail" and 2525, while "mail:" or "mail:x" keeps the whole text
// and default_port.
void split_host(const std::string& host, int default_port, std::string* name, int* port) {
  *name = host;
  *port = default_port;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(':') == colon && colon + 1 < host.size()) {
    int p = 0;
    for (std::size_t i = colon + 1; i < host.size(); ++i) {
      if (host[i] < '0' || host[i] > '9' || p > 65535) return;
      p = p * 10 + (host[i] - '0');
    }
    *name = host.substr(0, colon);
    *port = p;
  }
}

// Standard base64 without line breaks, used for the AUTH LOGIN exchanges; a short last group is
// padded with "=", as "a" becomes "YQ==".
std::string base64(const std::string& s) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    unsigned v = unsigned(static_cast<unsigned char>(s[i])) << 16;
    if (i + 1 < s.size()) v |= unsigned(static_cast<unsigned char>(s[i + 1])) << 8;
    if (i + 2 < s.size()) v |= static_cast<unsigned char>(s[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < s.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < s.size() ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace

// EINTR is what the stop check reports, so only it answers kInterrupt; every other error number
// answers 3.
int MailConnection::Fail(int error) {
  latest_error = error;
  Drop();
  return error == EINTR ? kInterrupt : 3;
}

int MailConnection::ConnectTo(const std::string& host, int default_port) {
  // Dropping first means a held connection is never left open when this one replaces it.
  Drop();
  std::string name;
  int port = 0;
  split_host(host, default_port, &name, &port);
  int error = 0;
  bool lookup_failed = false;
  fd_ = connect_to(name, port, 0, 1, 0, read_timeout_ms, stop, &error, &lookup_failed);
  // The resolver's failure is told apart so that latest_error stays −1 rather than a resolver
  // code.
  if (fd_ < 0) {
    // A name that cannot be looked up is no socket failure (its code is the
    // resolver's, not a system error number).
    latest_error = lookup_failed ? -1 : error;
    return !lookup_failed && error == EINTR ? kInterrupt : 3;
  }
  // Clears bytes buffered from an earlier connection so they cannot be read as this server's
  // reply.
  reader_.Reset();
  return 0;
}

void MailConnection::Drop() { close_socket(fd_); }

int MailConnection::SendRaw(const std::string& bytes) {
  if (fd_ < 0) return Fail(-1);  // no connection: no socket failed
  int error = 0;
  if (!send_all(fd_, bytes.data(), bytes.size(), read_timeout_ms, stop, &error)) return Fail(error);
  return 0;
}

int MailConnection::SendLine(const std::string& text) { return SendRaw(text + "\r\n"); }

int MailConnection::ReadLine(std::string& line) {
  if (fd_ < 0) return Fail(-1);
  int error = 0;
  switch (reader_.ReadLine(fd_, line, stop, &error)) {
    case LineReader::Result::Line: return 0;
    case LineReader::Result::Closed: return Fail(ECONNRESET);
    case LineReader::Result::TimedOut: return Fail(ETIMEDOUT);
    case LineReader::Result::Stopped: return Fail(EINTR);
    case LineReader::Result::TooLong: return Fail(EMSGSIZE);
    case LineReader::Result::Failed: return Fail(error);
  }
  // Reached only for a result outside the listed ones.
  return 3;
}

// ---- POP3 ----

int Pop3Client::Command(const std::string& command, std::string* status) {
  if (const int rc = SendLine(command)) return rc;
  // MultiLine relies on this one BeginReply, so its text lines count against the same reply_limit
  // as the status line.
  BeginReply();  // the status line and, for MultiLine, the text after it
  std::string line;
  if (const int rc = ReadLine(line)) return rc;
  last_reply.assign(1, line);
  // Only the first three characters decide; for "+OK 3 420" the status becomes "3 420", for a bare
  // "+OK" it is empty.
  if (line.compare(0, 3, "+OK") != 0) return 2;
  if (status) *status = line.size() > 4 ? line.substr(4) : std::string();
  return 0;
}

int Pop3Client::MultiLine(const std::string& command, std::string* text) {
  text->clear();
  if (const int rc = Command(command)) return rc;
  std::string line;
  for (;;) {
    if (const int rc = ReadLine(line)) return rc;
    if (line == ".") return 0;
    // A leading dot is the server's stuffing, so "..x" yields ".x"; the lone "." above ends the
    // text.
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    // Counts the CR LF each line gets, so the assembled text never exceeds reply_limit.
    if (text->size() + line.size() + 2 > reply_limit) return Fail(EMSGSIZE);
    *text += line;
    *text += "\r\n";
  }
}

int Pop3Client::Open(const std::string& host, const std::string& user, const std::string& password) {
  if (const int rc = ConnectTo(host, 110)) return rc;
  BeginReply();
  std::string line;
  if (const int rc = ReadLine(line)) return rc;
  last_reply.assign(1, line);
  if (line.compare(0, 3, "+OK") != 0) {
    Drop();
    return 2;
  }
  int rc = Command("USER " + user);
  if (rc == 0) rc = Command("PASS " + password);
  // Failures answering 3 or kInterrupt have already dropped the connection in Fail; only a refusal
  // needs it here.
  if (rc == 2) Drop();
  if (rc == 0) latest_error = 0;
  return rc;
}

int Pop3Client::Close() {
  if (!connected()) return 0;
  // The answer to QUIT is ignored, so Close answers 0 even when the server is gone.
  Command("QUIT");
  Drop();
  return 0;
}

int Pop3Client::Count() {
  std::string status;
  if (Command("STAT", &status)) return -1;
  long n = -1;
  std::size_t i = 0;
  // Reads only leading digits, capped at 100000000 so n cannot overflow; "3 420" gives 3, and a
  // status not starting with a digit gives −1.
  if (i < status.size() && status[i] >= '0' && status[i] <= '9') {
    n = 0;
    while (i < status.size() && status[i] >= '0' && status[i] <= '9' && n < 100000000) n = n * 10 + (status[i++] - '0');
  }
  return n >= 100000000 ? -1 : int(n);
}

// ---- SMTP ----

int SmtpClient::Reply(int* rc) {
  last_reply.clear();
  BeginReply();
  std::string line;
  for (;;) {
    if ((*rc = ReadLine(line))) return -1;
    // Keeps at most 1000 lines of a reply, while the reader still bounds its bytes.
    if (last_reply.size() < 1000) last_reply.push_back(line);
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || line[1] < '0' || line[1] > '9' || line[2] < '0' ||
        line[2] > '9') {
      *rc = 2;
      return -1;
    }
    // "250-SIZE" continues the reply; "250 OK" or a bare "250" ends it and gives 250.
    if (line.size() == 3 || line[3] != '-') return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  }
}

int SmtpClient::Expect(const std::string& command, int low, int high) {
  // An empty command only reads a reply, as for the greeting.
  if (!command.empty())
    if (const int rc = SendLine(command)) return rc;
  int rc = 0;
  const int code = Reply(&rc);
  if (code < 0) return rc;
  return code >= low && code <= high ? 0 : 2;
}

int SmtpClient::Open(const std::string& host, const std::string& user, const std::string& password) {
  if (const int rc = ConnectTo(host, 25)) return rc;
  char name[256] = "localhost";
  // One byte short of the buffer so the name stays NUL-terminated if gethostname truncates it.
  gethostname(name, sizeof name - 1);
  int rc = Expect("", 220, 220);
  if (rc == 0) {
    rc = Expect(std::string("EHLO ") + name, 250, 250);
    if (rc == 2) rc = Expect(std::string("HELO ") + name, 250, 250);
  }
  if (rc == 0 && !user.empty()) {
    // The server answers 334 to ask for the user and then the password, each sent base64-encoded,
    // and 235 when the login is accepted.
    rc = Expect("AUTH LOGIN", 334, 334);
    if (rc == 0) rc = Expect(base64(user), 334, 334);
    if (rc == 0) rc = Expect(base64(password), 235, 235);
  }
  if (rc == 2) Drop();
  if (rc == 0) latest_error = 0;
  return rc;
}

int SmtpClient::Close() {
  if (!connected()) return 0;
  Expect("QUIT", 221, 221);
  Drop();
  return 0;
}

int SmtpClient::Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message) {
  if (!connected()) {
    latest_error = -1;
    return 3;
  }
  // No recipients answers 3 before anything is sent, leaving the connection as it was.
  if (recipients.empty()) return 3;
  int rc = Expect("MAIL FROM:<" + from + ">", 250, 250);
  for (std::size_t i = 0; rc == 0 && i < recipients.size(); ++i) rc = Expect("RCPT TO:<" + recipients[i] + ">", 250, 251);
  if (rc == 0) rc = Expect("DATA", 354, 354);
  if (rc == 0) rc = SendRaw(dot_stuff(message));
  if (rc == 0) rc = Expect(".", 250, 250);
  // RSET after a refusal clears the half-made transaction so the connection can send the next
  // message.
  if (rc == 2 && connected()) Expect("RSET", 250, 250);
  // A refusal is reported as 3 here, like any failure other than a stop.
  return rc == 0 ? 0 : rc == kInterrupt ? kInterrupt : 3;
}

// For "a\r\n.b" the result is "a\r\n..b\r\n"; an empty text stays empty, with no line end added.
std::string dot_stuff(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 64 + 4);
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  if (!out.empty() && !line_start) out += "\r\n";
  return out;
}

}  // namespace zema::net
