/*
 * Implements two mail objects over the network clients: QwiSendMail stores addresses, subject,
 * body lines and attachment paths and sends them through an SMTP client, while QwiGetMail reads
 * messages, headers and attachments through a POP3 client. Plain properties only store text.
 * Actions are triggered by reading a property (open, close, sendmessage, clear, messages, reset)
 * or by setting one to a message number (getmessage, getsummary, deletemessage). Each
 * Get/SetProperty first caps the size of one server reply at what the task's workspace can still
 * take. latest_error_ feeds the status pair: −1 when no socket error is known, 0 after success,
 * and otherwise the client's latest error when it returns 3.
 */
#include "wi/qwi_mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "host/array_image.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "net/mail_clients.h"
#include "net/mime.h"
#include "wi/net_texts.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// A 16-byte item image holding one boolean scalar, used for the attachment column of messages.
QwiItemImage boolean_image(bool b) {
  QwiItemImage a(16);
  return_boolean_scalar(a.data(), b ? 1 : 0);
  return a;
}

// fold is passed straight through to net_text_to_internal.
QwiItemImage host_text_image(const std::string& host, bool fold) {
  return qwi_text_image(net_text_to_internal(host, fold));
}

// A nested vector of the host texts.
int return_text_list(void* area, int room, const std::vector<std::string>& list) {
  std::vector<QwiItemImage> items;
  for (const std::string& s : list) items.push_back(host_text_image(s, false));
  // A vector of list.size() nested items, one text each; an empty list gives an empty nested
  // vector.
  return qwi_return_nested(area, room, {std::uint32_t(list.size())}, items);
}

// A text of any length, translated to host characters (the codes of
// keep_translated_text: only a character matrix of more rows is RANK ERROR).
int keep_text(const void* value, std::string* out) {
  // Unlike get_translated_text with its 999-character buffer, this keeps texts of any length.
  if (!value) return kDomainError;
  char* text = nullptr;
  if (const int rc = keep_translated_text(value, &text)) return rc;
  // The buffer from keep_translated_text is released with free when the function returns, after it
  // has been copied to *out.
  const std::unique_ptr<char, decltype(&std::free)> kept(text, &std::free);
  *out = text;
  return 0;
}

// True for any CR or LF anywhere in the text.
bool has_line_end(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The characters of a simple character array as host characters.
std::string host_chars(const void* value, std::size_t from, std::size_t n) {
  const auto* data = ArrayImage(value).data();
  std::string s(n, ' ');
  // Starts at element `from` and converts n internal characters through fontout; the caller keeps
  // from + n within the array.
  for (std::size_t i = 0; i < n; ++i) s[i] = char(fontout(data[from + i]));
  return s;
}

// Splits a text at every line end (⎕R, which reaches the host as LF; a
// CR too); a non-empty text gives the part after the last end too. Each
// path is kept to `longest` characters.
std::vector<std::string> split_paths(const std::string& text, std::size_t longest) {
  // An empty text gives no paths. Otherwise CR and LF each end a path, so "a", CR, LF, "b" gives
  // "a", an empty path, and "b", and a trailing end gives an empty last path.
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t cr = text.find_first_of("\r\n", at);
    out.push_back(text.substr(at, std::min(longest, (cr == std::string::npos ? text.size() : cr) - at)));
    if (cr == std::string::npos) break;
    at = cr + 1;
  }
  return out;
}

// How reading an attachment file went.
enum class FileRead { Ok, Missing, Failed };

// Reads a whole regular file: Missing when there is no such file, Failed
// when it cannot be read whole (not a regular file, larger than `limit`, a
// read error).
FileRead read_file(const std::string& path, std::size_t limit, std::string* out) {
  // O_CLOEXEC keeps the descriptor out of any child process.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // No such file, or a path component that is not a directory, counts as Missing; any other open
  // error counts as Failed.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
  struct stat st{};
  FileRead result = FileRead::Ok;
  // Directories, devices and files larger than the limit are refused before anything is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > limit) {
    result = FileRead::Failed;
  } else {
    out->resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < out->size()) {
      const ssize_t k = read(fd, out->data() + done, out->size() - done);
      // An interrupted read is retried; end of file or an error stops the loop.
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      done += std::size_t(k);
    }
    // A file that shrank while it was being read, or a read error, leaves done short of the size,
    // and the result is Failed.
    if (done != out->size()) result = FileRead::Failed;
  }
  close(fd);
  return result;
}

// The part after the last slash, used as the attachment's name; a path with no slash is returned
// unchanged.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest wait for a server's answer to QUIT when an object is deleted.
constexpr int kFarewellMs = 500;

// Says goodbye to the server when an object is deleted, on the GUI thread:
// each wait for the answer lasts at most kFarewellMs, and a server that
// keeps trickling its answer is left once kFarewellMs have gone (seen
// within one wait slice).
template <class Client>
void say_farewell(Client& client) {
  // A single deadline for the whole farewell, measured from now.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFarewellMs);
  client.read_timeout_ms = kFarewellMs;
  // The client polls stop, so a reply still trickling in is abandoned once the deadline passes.
  client.stop = [until] { return std::chrono::steady_clock::now() >= until; };
  client.Close();
}

// What a task that knows nothing of its workspace is taken to have.
constexpr std::size_t kUnknownWorkspace = std::size_t(256) << 20;

// captureLimit 0 and a null task both fall back to kUnknownWorkspace, 256 MiB.
std::size_t workspace_limit(APLTask* task) {
  const std::size_t ws = task ? task->captureLimit : 0;
  return ws ? ws : kUnknownWorkspace;
}

// The most bytes one server reply may bring: what the task's workspace
// could still take, so that a reply that could never become a value there
// is refused before it fills host memory. A task that cannot tell gives
// its workspace's size.
std::size_t reply_room(APLTask* task) {
  // A WorkspaceRoom of 0 means unknown, and then the workspace size is used.
  const std::size_t room = task ? task->WorkspaceRoom() : 0;
  return room ? room : workspace_limit(task);
}

}  // namespace

// ==== Sendmail ====

QwiSendMail::QwiSendMail(APLTask* task, std::string_view name, QwiObj* parent)
    : QwiObj(task, name, parent), client_(std::make_unique<net::SmtpClient>()) {
  class_id_ = qwi_class::Sendmail;
  // Long reads can be stopped when the task asks for it.
  client_->stop = [this] { return net_stop_requested(task_); };
  // Read timeout in milliseconds (two minutes); the timeout property reads and writes this field.
  client_->read_timeout_ms = 120000;
  // Seeds the message-id counter from the low 16 bits of this object's address; SendMessage
  // increments it for each new id.
  counter_ = std::int32_t(reinterpret_cast<std::uintptr_t>(this) & 0xFFFF);
}

// Deleting runs on the GUI thread: the farewell to the server waits briefly.
QwiSendMail::~QwiSendMail() { say_farewell(*client_); }

// The Sendmail's own properties; ValidForClass adds QwiObj's first.
void QwiSendMail::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::host, wi_id::user, wi_id::password, wi_id::status, wi_id::timeout, wi_id::attachments,
                 wi_id::body, wi_id::from, wi_id::to, wi_id::cc, wi_id::bcc, wi_id::replyto, wi_id::subject,
                 wi_id::serverreply, wi_id::sendmessage, wi_id::clear, wi_id::open, wi_id::close})
    flags.properties[std::size_t(id)] = 1;
}

void QwiSendMail::ValidForClass(QwiValidFlags& flags) {
  // Takes QwiObj's own flags and then these, not a full base ValidForClass.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiSendMail::GetProperty(int id, void* result, int size) {
  // Refreshed on every property, since the workspace room changes between calls.
  client_->reply_limit = reply_room(task_);
  switch (id) {
    // A pair: 1 when connected, 0 otherwise, then latest_error_.
    case wi_id::status: return return_integer_pair(result, client_->connected() ? 1 : 0, latest_error_);
    case wi_id::host: return net_return_text(result, size, host_, false);
    case wi_id::user: return net_return_text(result, size, user_, false);
    case wi_id::password: return net_return_text(result, size, password_, false);
    case wi_id::from: return net_return_text(result, size, from_, false);
    case wi_id::to: return net_return_text(result, size, to_, false);
    case wi_id::cc: return net_return_text(result, size, cc_, false);
    case wi_id::bcc: return net_return_text(result, size, bcc_, false);
    case wi_id::replyto: return net_return_text(result, size, reply_to_, false);
    case wi_id::subject: return net_return_text(result, size, subject_, false);
    case wi_id::timeout: return return_integer_scalar(result, client_->read_timeout_ms);
    case wi_id::attachments: return return_text_list(result, size, attachments_);
    case wi_id::body: {
      std::string body;
      // Each stored line is followed by LF, including the last, so two lines give "a" LF "b" LF.
      for (const std::string& l : body_lines_) body += l + "\n";
      return net_return_text(result, size, body, true);
    }
    case wi_id::serverreply: {
      std::string reply;
      // The server's last reply, each line ended with CR LF.
      for (const std::string& l : client_->last_reply) reply += l + "\r\n";
      return net_return_text(result, size, reply, true);
    }
    // Clears the message fields, attachments and message id, so the next send gets a new id; host,
    // user, password and timeout stay.
    case wi_id::clear:
      from_.clear(), to_.clear(), cc_.clear(), bcc_.clear(), reply_to_.clear(), subject_.clear();
      body_lines_.clear();
      attachments_.clear();
      parts_.clear();
      message_id_.clear();
      return return_empty_matrix(result);
    case wi_id::open: {
      // Starts at −1; a result other than 0 or 3 leaves it there.
      latest_error_ = -1;
      const int rc = client_->Open(host_, user_, password_);
      // An interrupt is passed on as an error code instead of becoming the property's value.
      if (rc == kInterrupt) return kInterrupt;
      // Only result 3 copies the client's error. For example, Open returning 3 sets the client's
      // latest error, 0 sets 0, and anything else keeps −1.
      latest_error_ = rc == 3 ? client_->latest_error : rc == 0 ? 0 : latest_error_;
      return return_integer_scalar(result, rc);
    }
    case wi_id::close:
      client_->Close();
      return return_empty_matrix(result);
    case wi_id::sendmessage: {
      const int rc = SendMessage();
      if (rc == kInterrupt) return kInterrupt;
      return return_integer_scalar(result, rc);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiSendMail::SetProperty(int id, const void* value) {
  client_->reply_limit = reply_room(task_);
  // At most 999 characters plus the terminator for the short texts below.
  char text[1000];
  std::int32_t v = 0;
  switch (id) {
    case wi_id::host:
    case wi_id::user:
    case wi_id::password:
    case wi_id::from:
    case wi_id::replyto:
    case wi_id::subject: {
      if (!value) return kDomainError;
      // Errors from get_translated_text, such as a text that is too long, are returned unchanged.
      if (const int rc = get_translated_text(value, text, 999)) return rc;
      const std::string s = text;
      // from, replyto and subject are refused when they hold CR or LF; host, user and password are
      // stored without this check.
      if (id != wi_id::host && id != wi_id::user && id != wi_id::password && has_line_end(s)) return kDomainError;
      (id == wi_id::host       ? host_
       : id == wi_id::user     ? user_
       : id == wi_id::password ? password_
       : id == wi_id::from     ? from_
       : id == wi_id::replyto  ? reply_to_
                               : subject_) = s;
      return 0;
    }
    case wi_id::to:
    case wi_id::cc:
    case wi_id::bcc: {
      std::string s;
      // Recipient lists may be of any length, but they must be one line.
      if (const int rc = keep_text(value, &s)) return rc;
      if (has_line_end(s)) return kDomainError;
      (id == wi_id::to ? to_ : id == wi_id::cc ? cc_ : bcc_) = s;
      return 0;
    }
    case wi_id::body: {
      std::string s;
      if (const int rc = keep_text(value, &s)) return rc;
      // Replaces the body. CR LF counts as one line end and a lone CR or LF as one each. For
      // example, "a" CR LF "b" LF gives "a" and "b", and the trailing end adds no empty line.
      body_lines_.clear();
      std::size_t at = 0;
      while (at < s.size()) {
        const std::size_t e = s.find_first_of("\r\n", at);
        body_lines_.push_back(s.substr(at, e == std::string::npos ? std::string::npos : e - at));
        if (e == std::string::npos) break;
        at = e + (s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n' ? 2 : 1);
      }
      return 0;
    }
    case wi_id::timeout:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // Taken as given, with no range check.
      client_->read_timeout_ms = v;
      return 0;
    case wi_id::attachments: return SetAttachments(value);
    case wi_id::status:
    case wi_id::serverreply:
    case wi_id::sendmessage:
    case wi_id::clear:
    case wi_id::open:
    // Read-only or action properties cannot be set.
    case wi_id::close: return kDomainError;
    default: return QwiObj::SetProperty(id, value);
  }
}

// Accepts a character vector split into paths at line ends, a character matrix with one path per
// row, or a nested vector with one text per path. A nested scalar is first opened to its character
// item. A value that fails leaves the stored list unchanged.
int QwiSendMail::SetAttachments(const void* value) {
  if (!value) return kDomainError;
  std::vector<std::string> list;
  const int rank = qwi_rank(value);
  // A scalar enclosing a character scalar or vector is treated as that item.
  if (qwi_is_nested(value) && rank == 0) {
    const void* item = qwi_nested_item(value, 0);
    if (!qwi_is_character(item) || qwi_rank(item) > 1) return kDomainError;
    value = item;
  }
  if (qwi_is_character(value) && qwi_rank(value) == 1) {
    // Each path is cut to 999 characters.
    list = split_paths(host_chars(value, 0, qwi_item_count(value)), 999);
  } else if (qwi_is_character(value) && rank == 2) {
    const std::uint32_t rows = ArrayImage(value).length(0), cols = ArrayImage(value).length(1);
    // Matrix rows keep their trailing blanks and are cut to 1023 characters.
    for (std::uint32_t r = 0; r < rows; ++r) list.push_back(host_chars(value, std::size_t(r) * cols, std::min<std::uint32_t>(cols, 1023)));
  } else if (qwi_is_nested(value) && rank == 1) {
    char text[1000];
    for (std::uint32_t i = 0; i < qwi_item_count(value); ++i) {
      // A nested item that cannot be read as text ends the set with its code, and nothing is
      // stored.
      if (const int rc = get_translated_text(qwi_nested_item(value, i), text, 999)) return rc;
      list.emplace_back(text);
    }
  } else {
    return kDomainError;
  }
  attachments_ = std::move(list);
  return 0;
}

// Returns 3 for a failure before anything is sent (no connection, or an attachment that cannot be
// read whole); otherwise it returns the client's Send result.
int QwiSendMail::SendMessage() {
  latest_error_ = -1;
  if (!client_->connected()) return 3;  // no socket failed: status keeps −1
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The id is made once and kept until clear, so sending again repeats it.
  if (message_id_.empty()) {
    char host[256] = "localhost";
    // The buffer was zero-filled past "localhost", and at most sizeof − 1 bytes are written, so
    // the last byte stays a terminator.
    gethostname(host, sizeof host - 1);
    std::string where = host;
    // A host name starting with a digit is put in brackets.
    if (!where.empty() && where[0] >= '0' && where[0] <= '9') where = "[" + where + "]";
    char id[512];
    // The local time as digits, the process id, the incremented counter and the host name make up
    // the id.
    std::snprintf(id, sizeof id, "<%04d%02d%02d%02d%02d%02d%d.%d.zema@%s>", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(getpid()), int(counter_++), where.c_str());
    message_id_ = id;
  }
  net::MailDraft d;
  d.from = from_, d.to = to_, d.cc = cc_, d.reply_to = reply_to_, d.subject = subject_, d.message_id = message_id_;
  char date[64];
  // An RFC 5322 style date in local time with its zone offset.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
  d.date = date;
  // Body lines are sent with CR LF ends.
  for (const std::string& l : body_lines_) d.body += l + "\r\n";
  // Attachment files larger than the workspace limit are refused, not read.
  const std::size_t limit = workspace_limit(task_);
  // An empty attachment list keeps the earlier parts_, so the files of the last non-empty list are
  // sent again until clear.
  if (!attachments_.empty()) parts_ = attachments_;
  for (const std::string& path : parts_) {
    net::MailDraft::Attachment a;
    const FileRead got = read_file(path, limit, &a.data);
    if (got == FileRead::Missing) continue;  // a file that is not there is skipped
    if (got == FileRead::Failed) {
      // One that is there but cannot be sent whole fails the send: nothing
      // the program asked for is dropped without a word. No socket failed,
      // so the latest error stays −1.
      return 3;
    }
    a.name = base_name(path);
    d.attachments.push_back(std::move(a));
  }
  std::vector<std::string> recipients;
  // All addresses from to, cc and bcc become envelope recipients; bcc is not put into the draft's
  // headers.
  for (const std::string* list : {&to_, &cc_, &bcc_})
    for (std::string& a : net::address_list(*list)) recipients.push_back(std::move(a));
  const std::vector<std::string> sender = net::address_list(from_);
  // The envelope sender is the first address in from, or empty if there is none.
  const int rc = client_->Send(sender.empty() ? std::string() : sender.front(), recipients, net::write_message(d));
  // The client's error is taken only when the connection was lost; a refusal with the socket still
  // open gives −1.
  latest_error_ = rc == 0 ? 0 : client_->connected() ? -1 : client_->latest_error;
  return rc;
}

// ==== Getmail ====

QwiGetMail::QwiGetMail(APLTask* task, std::string_view name, QwiObj* parent)
    : QwiObj(task, name, parent),
      client_(std::make_unique<net::Pop3Client>()),
      message_(std::make_unique<net::MimeMessage>()),
      path_(get_home_path(nullptr)) {
  class_id_ = qwi_class::Getmail;
  // Same stop check and two-minute timeout as the Sendmail.
  client_->stop = [this] { return net_stop_requested(task_); };
  client_->read_timeout_ms = 120000;
}

QwiGetMail::~QwiGetMail() { say_farewell(*client_); }

// The Getmail's own properties; ValidForClass adds QwiObj's first.
void QwiGetMail::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::status,       wi_id::host,        wi_id::user,        wi_id::password,   wi_id::timeout,
                 wi_id::deleteonread, wi_id::path,        wi_id::attachments, wi_id::body,       wi_id::html,
                 wi_id::from,         wi_id::to,          wi_id::cc,          wi_id::replyto,    wi_id::header,
                 wi_id::id,           wi_id::subject,     wi_id::count,       wi_id::date,       wi_id::size,
                 wi_id::messages,     wi_id::serverreply, wi_id::getmessage,  wi_id::getsummary, wi_id::deletemessage,
                 wi_id::open,         wi_id::close,       wi_id::reset})
    flags.properties[std::size_t(id)] = 1;
}

void QwiGetMail::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

// Looks up a header field of the current message by name, given with its colon, such as "from:".
std::string QwiGetMail::Field(const char* name) const { return net::header_field(message_->header_lines, name); }

// Case-insensitive: any content type containing multipart/mixed counts as having attachments.
bool QwiGetMail::HasAttachment() const {
  std::string type = Field("content-type:");
  for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
  return type.find("multipart/mixed") != std::string::npos;
}

// 0 when no message is current, when the LIST command fails, or when the reply has no blank.
// Otherwise it is the number after the first blank.
int QwiGetMail::Size() {
  if (current_ < 1) return 0;
  std::string status;
  if (client_->Command("LIST " + std::to_string(current_), &status)) return 0;
  const std::size_t blank = status.find(' ');
  return blank == std::string::npos ? 0 : std::atoi(status.c_str() + blank + 1);
}

// Everything after the first blank, with LF added; empty when no message is current or the command
// fails.
std::string QwiGetMail::Id() {
  if (current_ < 1) return {};
  std::string status;
  if (client_->Command("UIDL " + std::to_string(current_), &status)) return {};
  const std::size_t blank = status.find(' ');
  return blank == std::string::npos ? std::string() : status.substr(blank + 1) + "\n";
}

// Closes any earlier connection first and forgets the current message.
int QwiGetMail::Connect() {
  current_ = 0;
  latest_error_ = -1;
  client_->Close();
  const int rc = client_->Open(host_, user_, password_);
  // A result other than 0 or 3 leaves latest_error_ at −1.
  if (rc == 0) latest_error_ = 0;
  if (rc == 3) latest_error_ = client_->latest_error;
  return rc;
}

int QwiGetMail::SaveAttachment(const std::string& filename, const std::string& data) {
  // Fails when no directory is set.
  if (path_.empty()) return kFileIoError;
  const std::string dir = path_.back() == '/' ? path_ : path_ + "/";
  // The message's file name is passed through net::safe_file_name before use.
  const std::string name = net::safe_file_name(filename);
  // O_EXCL never overwrites an existing file: if report.pdf exists, the next tries are
  // report.pdf.1, report.pdf.2 and so on, up to .99999.
  for (int n = 0; n < 100000; ++n) {
    const std::string path = n == 0 ? dir + name : dir + name + "." + std::to_string(n);
    // O_NOFOLLOW refuses a symbolic link at the final path.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Any error other than an existing name stops the search at once.
      if (errno == EEXIST) continue;
      return kFileIoError;
    }
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t k = write(fd, data.data() + done, data.size() - done);
      if (k <= 0) break;
      done += std::size_t(k);
    }
    // A short write or a failed close removes the partial file.
    const bool ok = close(fd) == 0 && done == data.size();
    if (!ok) {
      unlink(path.c_str());
      return kFileIoError;
    }
    // The full saved path is recorded, not the name from the message.
    attachments_.push_back(path);
    return 0;
  }
  return kFileIoError;
}

// Text with its lines ended by CR LF, whatever ends they had.
static std::string crlf_lines(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

// Clears the header, body, html and attachments before reading, so a failed read leaves nothing
// from the previous message.
int QwiGetMail::GetMessage(int n) {
  if (n < 1) return kDomainError;
  current_ = 0;
  latest_error_ = -1;
  *message_ = net::MimeMessage();
  body_.clear();
  html_.clear();
  attachments_.clear();
  std::string text;
  if (const int rc = client_->MultiLine("RETR " + std::to_string(n), &text)) {
    if (rc == 3) latest_error_ = client_->latest_error;
    // Any failure other than an interrupt is reported as kFileIoError; latest_error_ changes only
    // when the client returns 3.
    return rc == kInterrupt ? kInterrupt : kFileIoError;
  }
  current_ = n;
  // Deletes on the server after a successful read when deleteonread is set; the DELE result is
  // ignored.
  if (delete_on_read_) client_->Command("DELE " + std::to_string(n));
  latest_error_ = 0;
  net::read_message(text, message_.get());
  // Frees the raw text once it has been parsed.
  text.clear();
  if (!message_->multipart) {
    body_ = crlf_lines(message_->body);
    return 0;
  }
  // Attachments are saved in order, and a save failure returns with the current message and
  // earlier parts kept. Plain-text or untyped parts become the body and html parts the html, with
  // a later part of either kind replacing an earlier one.
  for (const net::MimePart& p : message_->parts) {
    std::string type = p.content_type;
    for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (p.attachment) {
      if (const int rc = SaveAttachment(p.filename, p.data)) return rc;
    } else if (type.find("text/plain") != std::string::npos || type.empty()) {
      body_ = crlf_lines(p.data);
    } else if (type.find("text/html") != std::string::npos) {
      html_ = crlf_lines(p.data);
    }
  }
  return 0;
}

// Reads only the header (TOP with 0 lines). The body, html and files saved from a previous
// GetMessage stay as they were.
int QwiGetMail::GetSummary(int n) {
  if (n < 1) return kDomainError;
  current_ = 0;
  latest_error_ = -1;
  *message_ = net::MimeMessage();
  attachments_.clear();
  std::string text;
  if (const int rc = client_->MultiLine("TOP " + std::to_string(n) + " 0", &text)) {
    if (rc == 3) latest_error_ = client_->latest_error;
    return rc == kInterrupt ? kInterrupt : kFileIoError;
  }
  net::read_message(text, message_.get());
  current_ = n;
  latest_error_ = 0;
  return 0;
}

// Marks message n for deletion on the server; current_ and the stored message are unchanged.
int QwiGetMail::DeleteMessage(int n) {
  if (n < 1) return kDomainError;
  latest_error_ = -1;
  const int rc = client_->Command("DELE " + std::to_string(n));
  if (rc == 0) latest_error_ = 0;
  if (rc == 3) latest_error_ = client_->latest_error;
  return rc == 0 ? 0 : rc == kInterrupt ? kInterrupt : kFileIoError;
}

int QwiGetMail::Messages(void* result, int size) {
  const int n = client_->Count();
  if (n < 0) return kFileIoError;
  // Checked against the smallest result first: 20 bytes plus 28 per message.
  if (std::int64_t(size) < 20 + 28 * std::int64_t(n)) return kWsFull;
  // Sizes and ids of the whole box in one exchange each, then one header
  // exchange per message.
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(n), 0);
  std::vector<std::string> ids(static_cast<std::size_t>(n));
  std::string list;
  // Each line starts with a message number, and the text after its first blank is its size or id.
  // Lines with no blank or a number outside 1 to n are skipped. For example, "2 512" sets sizes[1]
  // to 512.
  auto fill = [&](const std::string& text, bool is_size) {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t e = text.find("\r\n", at);
      if (e == std::string::npos) e = text.size();
      const std::string line = text.substr(at, e - at);
      const std::size_t blank = line.find(' ');
      const long k = std::atol(line.c_str());
      if (blank != std::string::npos && k >= 1 && k <= n) {
        if (is_size) sizes[std::size_t(k - 1)] = std::atoi(line.c_str() + blank + 1);
        else ids[std::size_t(k - 1)] = line.substr(blank + 1);
      }
      // Skips the CR LF that ended the line.
      at = e + 2;
    }
  };
  // A list the server refuses leaves sizes of 0 or empty ids; one that
  // fails the connection (a timeout, a reply too long) ends the read.
  for (const bool is_size : {true, false}) {
    // An empty box sends neither LIST nor UIDL.
    if (n == 0) break;
    const int rc = client_->MultiLine(is_size ? "LIST" : "UIDL", &list);
    if (rc == kInterrupt) return kInterrupt;
    if (rc == 3) {
      latest_error_ = client_->latest_error;
      return kFileIoError;
    }
    fill(list, is_size);
  }
  std::vector<QwiItemImage> items;
  items.reserve(std::size_t(n) * 7);
  std::size_t bytes = 40;
  // One summary exchange per message. This leaves the last message's header loaded and current_
  // set to n.
  for (int i = 1; i <= n; ++i) {
    if (const int rc = GetSummary(i)) return rc;
    std::string id = ids[std::size_t(i - 1)];
    // Any CR or LF is removed from the id, since it is a single text column.
    std::erase_if(id, [](char c) { return c == '\r' || c == '\n'; });
    items.push_back(host_text_image(Field("from:"), false));
    items.push_back(host_text_image(Field("to:"), false));
    items.push_back(host_text_image(Field("date:"), false));
    items.push_back(host_text_image(Field("subject:"), false));
    items.push_back(qwi_integer_image(sizes[std::size_t(i - 1)]));
    items.push_back(boolean_image(HasAttachment()));
    items.push_back(host_text_image(id, false));
    // Adds the seven images just pushed, 4 bytes each plus their size, so an overflow is reported
    // before the whole box has been read.
    for (std::size_t k = items.size() - 7; k < items.size(); ++k) bytes += items[k].size() + 4;
    if (bytes >= std::size_t(size)) return kWsFull;
  }
  // An n × 7 nested matrix with the columns from, to, date, subject, size, attachment flag and id.
  return qwi_return_nested(result, size, {std::uint32_t(n), 7}, items);
}

int QwiGetMail::GetProperty(int id, void* result, int size) {
  client_->reply_limit = reply_room(task_);
  switch (id) {
    case wi_id::status: return return_integer_pair(result, client_->connected() ? 1 : 0, latest_error_);
    case wi_id::host: return net_return_text(result, size, host_, false);
    case wi_id::user: return net_return_text(result, size, user_, false);
    case wi_id::password: return net_return_text(result, size, password_, false);
    case wi_id::path: return net_return_text(result, size, path_, false);
    case wi_id::timeout: return return_integer_scalar(result, client_->read_timeout_ms);
    // 1 when messages are deleted as they are read.
    case wi_id::deleteonread: return return_boolean_scalar(result, delete_on_read_ ? 1 : 0);
    case wi_id::count: return return_integer_scalar(result, client_->Count());
    case wi_id::size: return return_integer_scalar(result, Size());
    case wi_id::attachments: return return_text_list(result, size, attachments_);
    case wi_id::body: return net_return_text(result, size, body_, true);
    case wi_id::html: return net_return_text(result, size, html_, true);
    // The header lines of the current message, each ended with LF.
    case wi_id::header: {
      std::string header;
      for (const std::string& l : message_->header_lines) header += l + "\n";
      return net_return_text(result, size, header, true);
    }
    case wi_id::serverreply: {
      std::string reply;
      for (const std::string& l : client_->last_reply) reply += l + "\r\n";
      return net_return_text(result, size, reply, true);
    }
    case wi_id::from: return net_return_text(result, size, Field("from:"), false);
    case wi_id::to: return net_return_text(result, size, Field("to:"), false);
    case wi_id::cc: return net_return_text(result, size, Field("cc:"), false);
    case wi_id::replyto: return net_return_text(result, size, Field("reply-to:"), false);
    case wi_id::date: return net_return_text(result, size, Field("date:"), false);
    case wi_id::subject: return net_return_text(result, size, Field("subject:"), false);
    case wi_id::id: return net_return_text(result, size, Id(), false);
    case wi_id::messages: return Messages(result, size);
    case wi_id::open: {
      const int rc = Connect();
      if (rc == kInterrupt) return kInterrupt;
      return return_integer_scalar(result, rc);
    }
    case wi_id::close:
      // Forgets the current message as well, so size and id give 0 and empty.
      current_ = 0;
      client_->Close();
      return return_empty_matrix(result);
    case wi_id::reset: {
      const int rc = client_->Command("RSET");
      if (rc == kInterrupt) return kInterrupt;
      // Any refusal of RSET is reported as kFileIoError.
      return rc ? kFileIoError : return_empty_matrix(result);
    }
    case wi_id::getmessage:
    case wi_id::getsummary:
    // These actions take a message number, so they can only be set.
    case wi_id::deletemessage: return kDomainError;
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiGetMail::SetProperty(int id, const void* value) {
  client_->reply_limit = reply_room(task_);
  char text[1000];
  std::int32_t v = 0;
  switch (id) {
    case wi_id::host:
    case wi_id::user:
    case wi_id::password:
    case wi_id::path:
      if (!value) return kDomainError;
      // Paths and credentials are limited to 999 characters.
      if (const int rc = get_translated_text(value, text, 999)) return rc;
      (id == wi_id::host ? host_ : id == wi_id::user ? user_ : id == wi_id::password ? password_ : path_) = text;
      return 0;
    case wi_id::timeout:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      client_->read_timeout_ms = v;
      return 0;
    case wi_id::deleteonread:
      if (!value || get_one_boolean(value, &v)) return kDomainError;
      delete_on_read_ = v;
      return 0;
    case wi_id::getmessage:
    case wi_id::getsummary:
    case wi_id::deletemessage:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // The message number is passed on unchecked; each action returns kDomainError for numbers
      // below 1.
      return id == wi_id::getmessage ? GetMessage(v) : id == wi_id::getsummary ? GetSummary(v) : DeleteMessage(v);
    case wi_id::status:
    case wi_id::attachments:
    case wi_id::body:
    case wi_id::html:
    case wi_id::from:
    case wi_id::to:
    case wi_id::cc:
    case wi_id::replyto:
    case wi_id::date:
    case wi_id::header:
    case wi_id::id:
    case wi_id::subject:
    case wi_id::count:
    case wi_id::size:
    case wi_id::messages:
    case wi_id::serverreply:
    case wi_id::open:
    case wi_id::close:
    // Everything read from the server, and the read-only actions, cannot be set.
    case wi_id::reset: return kDomainError;
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
