// Reading and writing mail messages (RFC 5322 headers, MIME multipart
// bodies, base64 and quoted-printable). Pure functions of their arguments;
// any thread. The reader never fails hard: what it cannot read it takes as
// plain text, and it bounds nesting and part counts, so that any input
// gives a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zema::net {

// One part of a message as the reader found it.
struct MimePart {
  std::string content_type;  // the Content-Type value as given ("" none)
  std::string filename;      // from Content-Disposition or the type's name ("" none)
  bool attachment = false;   // a disposition "attachment", or a file name
  std::string data;          // the decoded content; texts keep CR LF line ends
};

struct MimeMessage {
  std::vector<std::string> header_lines;  // as received, continuation lines kept
  std::string body;                       // the decoded body of a message without parts
  std::vector<MimePart> parts;            // the leaf parts, in order (nested multiparts flattened)
  bool multipart = false;
};

// Limits of the reader: deeper nesting or more parts are read as text.
constexpr int kMimeMaxDepth = 8;
constexpr std::size_t kMimeMaxParts = 1000;

// Reads a message (lines ended by CR LF or LF) into `out`, replacing what
// it held. Any text reads as something (no header division: all of it is
// header).
void read_message(std::string_view text, MimeMessage* out);

// The value of the first header line whose lower-cased text begins with
// `name` (lower case, with its colon), trimmed of blanks, with every
// following continuation line (one starting with a blank or tab) appended
// unchanged. "" when there is none.
std::string header_field(const std::vector<std::string>& lines, std::string_view name);

// The decoders, forgiving: characters outside the alphabet are skipped;
// a broken escape is kept as it stands.
std::string decode_base64(std::string_view text);
std::string decode_quoted_printable(std::string_view text);
std::string encode_base64(std::string_view bytes);  // lines of 76 characters, CR LF after each

// The last part of a file name from a mail, safe to create in a
// directory: directory parts (after "/" or "\") removed, control
// characters and "/" replaced by "_", leading dots removed; ".", "..",
// and empty names become "Unnamed".
std::string safe_file_name(std::string_view name);

// A message to send. Header texts must hold no CR or LF (the caller
// refuses them); blind copies are never written here.
struct MailDraft {
  std::string from, to, cc, reply_to, subject, date, message_id;
  std::string body;  // lines ended by CR LF
  struct Attachment {
    std::string name;  // the file's own name
    std::string data;
  };
  std::vector<Attachment> attachments;
};
// The message text, lines ended by CR LF, not dot-stuffed. With
// attachments: multipart/mixed, the body as its first part and each file
// in base64.
std::string write_message(const MailDraft& draft);

// The addresses of an address list ("Name <a@b>, c@d"): the a@b parts.
std::vector<std::string> address_list(std::string_view list);

}  // namespace zema::net
