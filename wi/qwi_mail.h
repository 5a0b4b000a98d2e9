// The ⎕WI mail objects: Sendmail (compose and send over SMTP) and Getmail
// (read a POP3 mailbox, save attachments as files). Top-level objects with
// no control; their properties run on the task thread (class ids 56 and
// 57 are routed there by wi/requests.h) and block it while the server
// answers, each wait bounded by `timeout` and ended by an attention (120).
// The servers are named by `host` as "name" or "name:port" (110 and 25
// when no port is given). Deleting one (GUI thread) says QUIT to a server
// still connected, waiting at most half a second for its answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wi/qwi_obj.h"

namespace zema {

namespace net {
class Pop3Client;
class SmtpClient;
struct MimeMessage;
}  // namespace net

class QwiSendMail : public QwiObj {
 public:
  QwiSendMail(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiSendMail() override;

  // Texts: host (229), user (230), password (231), from (238), replyto
  // (242), subject (246) at most 999 characters; to (239), cc (240), bcc
  // (241), body (236) any length. A CR or LF in an address or the subject
  // is kDomainError (it would write header lines). body reads with LF line ends.
  // attachments (235): paths as a text split at CR, a nested vector, a
  // character matrix (rows with their blanks) or an enclosed text.
  // status (169), timeout (232), serverreply (248). Methods: open (273)
  // 0/2/3, close (267), clear (265), sendmessage (344) 0/3 (files missing
  // are skipped, one there but not readable whole is 3; blind copies go to
  // the server as recipients only).
  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  int SendMessage();
  int SetAttachments(const void* value);
  std::unique_ptr<net::SmtpClient> client_;
  std::string host_, user_, password_, from_, to_, cc_, bcc_, reply_to_, subject_;
  std::vector<std::string> body_lines_;
  std::vector<std::string> attachments_;
  // The files the message carries: the attachment list of the last send
  // that had one, kept while the list is empty, emptied by clear.
  std::vector<std::string> parts_;
  std::string message_id_;  // made at the first send after creation or clear
  std::int32_t counter_;
  std::int32_t latest_error_ = 0;
};

class QwiGetMail : public QwiObj {
 public:
  QwiGetMail(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiGetMail() override;

  // status (169), host (229), user (230), password (231), timeout (232),
  // deleteonread (233), path (234): the attachment directory (HOME/ at
  // creation). Read only: attachments (235), body (236), html (237), from
  // (238), to (239), cc (240), replyto (242), date (243), header (244), id
  // (245), subject (246), count (42), size (3), messages (247: n × 7;
  // kFileIoError when the count cannot be read), serverreply (248). Methods:
  // open (273) 0/2/3, close (267), reset (297; kFileIoError when it fails), and
  // as writes of a number getmessage (342), getsummary (343), deletemessage
  // (345): kDomainError below 1, kFileIoError on failure. Attachments are saved
  // under safe names created exclusively (name, name.1, …); no directory is 68.
  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  int Connect();
  int GetMessage(int n);
  int GetSummary(int n);
  int DeleteMessage(int n);
  int SaveAttachment(const std::string& filename, const std::string& data);
  int Messages(void* result, int size);
  std::string Field(const char* name) const;
  int Size();
  std::string Id();
  bool HasAttachment() const;

  std::unique_ptr<net::Pop3Client> client_;
  std::unique_ptr<net::MimeMessage> message_;
  std::string host_, user_, password_, path_;
  std::string body_, html_;
  std::vector<std::string> attachments_;
  bool delete_on_read_ = false;
  int current_ = 0;
  std::int32_t latest_error_ = 0;
};

}  // namespace zema
