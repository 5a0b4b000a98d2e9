/*
 * Reads a mail text into a MimeMessage and writes one from a MailDraft. Reading is recursive:
 * split_entity cuts an entity into header lines and body, read_entity chooses between a multipart
 * with a boundary and a leaf, and read_multipart cuts the body at delimiter lines and reads each
 * piece one level deeper. Leaf parts of every level are appended in order to one flat list, while
 * the top entity keeps its header lines and, when it has no parts, its decoded body. The depth and
 * part limits turn what lies beyond them into plain parts. The writing side builds headers, a
 * multipart/mixed body with base64 attachments, and splits address lists.
 */
#include "net/mime.h"

#include <algorithm>
#include <cctype>

namespace zema::net {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Trailing CR is stripped too, so a line that still holds its CR compares like one without.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A parameter of a header value ("; name=value" or name="value"), "" none.
std::string parameter(std::string_view value, std::string_view name) {
  // The name is searched in a lower-cased copy, but the value is taken from the original text at
  // the same offsets, since lowering keeps the length.
  const std::string low = lower(value);
  const std::string key = lower(name);
  std::size_t at = 0;
  while ((at = low.find(key, at)) != std::string::npos) {
    // The name must begin the value or follow ";" or a blank, so looking for "name" in
    // `attachment; filename="a"` skips the match inside "filename".
    const bool starts = at == 0 || low[at - 1] == ';' || low[at - 1] == ' ' || low[at - 1] == '\t';
    std::size_t p = at + key.size();
    while (p < low.size() && (low[p] == ' ' || low[p] == '\t')) ++p;
    if (!starts || p >= low.size() || low[p] != '=') {
      at += key.size();
      continue;
    }
    ++p;
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
    if (p < value.size() && value[p] == '"') {
      std::string out;
      for (++p; p < value.size() && value[p] != '"'; ++p) {
        // A backslash takes the next character literally; a quote left open runs to the end of the
        // value.
        if (value[p] == '\\' && p + 1 < value.size()) ++p;
        out += value[p];
      }
      return out;
    }
    std::size_t e = p;
    while (e < value.size() && value[e] != ';' && value[e] != ' ' && value[e] != '\t') ++e;
    return std::string(value.substr(p, e - p));
  }
  return {};
}

// Header lines and the body of an entity.
void split_entity(std::string_view text, std::vector<std::string>* headers, std::string_view* body, bool* divided) {
  std::size_t at = 0;
  *divided = false;
  while (at < text.size()) {
    std::size_t e = text.find('\n', at);
    if (e == std::string_view::npos) e = text.size();
    std::string_view l = text.substr(at, e - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // at may step one past the end when the last line has no LF; the body test below then gives an
    // empty body.
    at = e + 1;
    // The first empty line, CR removed, divides header from body; with none, divided stays false
    // and everything is header.
    if (l.empty()) {
      *divided = true;
      break;
    }
    headers->emplace_back(l);
  }
  *body = at < text.size() ? text.substr(at) : std::string_view();
}

std::string decode_body(std::string_view body, const std::vector<std::string>& headers) {
  const std::string enc = lower(trim(header_field(headers, "content-transfer-encoding:")));
  if (enc == "base64") return decode_base64(body);
  if (enc == "quoted-printable") return decode_quoted_printable(body);
  // Any other or missing transfer encoding, such as 7bit or 8bit, keeps the body as it is.
  return std::string(body);
}

void read_entity(std::string_view text, int depth, MimeMessage* msg, bool top);

void read_multipart(std::string_view body, const std::string& boundary, int depth, MimeMessage* msg) {
  const std::string dash = "--" + boundary;
  std::vector<std::string_view> bodies;
  std::size_t at = 0, start = std::string_view::npos;
  // The test includes the end so a last line without LF is still examined.
  while (at <= body.size()) {
    std::size_t e = body.find('\n', at);
    if (e == std::string_view::npos) e = body.size();
    std::string_view l = body.substr(at, e - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // A line counts as a delimiter when it begins with "--" and the boundary; trailing blanks are
    // trimmed from the rest.
    if (l.substr(0, dash.size()) == dash) {
      const std::string_view rest = trim(l.substr(dash.size()));
      // Text before the first delimiter has no start and is dropped, and a part is taken only when
      // a later delimiter line closes it.
      if (start != std::string_view::npos) {
        // The line end before the delimiter belongs to the delimiter.
        std::size_t end = at;
        // For a part "hi\r\n--b" the CR LF before the delimiter is cut, leaving "hi".
        if (end > start && body[end - 1] == '\n') --end;
        if (end > start && body[end - 1] == '\r') --end;
        bodies.push_back(body.substr(start, end - start));
      }
      // The closing delimiter "--b--" ends the scan, so text after it is dropped.
      if (rest == "--") break;
      if (rest.empty()) start = e + 1 > body.size() ? body.size() : e + 1;
    }
    if (e >= body.size()) break;
    at = e + 1;
  }
  for (std::string_view p : bodies) {
    // Checked before each piece, nested ones included, so the flat list stops at kMimeMaxParts.
    if (msg->parts.size() >= kMimeMaxParts) return;
    read_entity(p, depth + 1, msg, false);
  }
}

void read_entity(std::string_view text, int depth, MimeMessage* msg, bool top) {
  std::vector<std::string> headers;
  std::string_view body;
  bool divided = false;
  split_entity(text, &headers, &body, &divided);
  const std::string type = header_field(headers, "content-type:");
  const std::string low = lower(type);
  if (top) msg->header_lines = headers;
  // A multipart at kMimeMaxDepth, or one without a boundary, falls through and is read as a single
  // leaf.
  if (low.rfind("multipart/", 0) == 0 && depth < kMimeMaxDepth) {
    const std::string boundary = parameter(type, "boundary");
    if (!boundary.empty()) {
      if (top) msg->multipart = true;
      read_multipart(body, boundary, depth, msg);
      return;
    }
  }
  if (top) {
    // The top entity of a message without parts keeps its decoded body; its header lines were
    // stored above.
    msg->body = decode_body(body, headers);
    return;
  }
  MimePart part;
  part.content_type = type;
  const std::string disposition = header_field(headers, "content-disposition:");
  part.filename = parameter(disposition, "filename");
  // Without a filename in Content-Disposition, the type's name parameter serves.
  if (part.filename.empty()) part.filename = parameter(type, "name");
  // Any file name marks the part as an attachment, even when the disposition says inline or is
  // absent.
  part.attachment = lower(disposition).rfind("attachment", 0) == 0 || !part.filename.empty();
  part.data = decode_body(body, headers);
  msg->parts.push_back(std::move(part));
}

}  // namespace

void read_message(std::string_view text, MimeMessage* out) {
  *out = MimeMessage();
  read_entity(text, 0, out, true);
}

std::string header_field(const std::vector<std::string>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The lowered start of the line is compared with name as given, so name must already be lower
    // case.
    if (lines[i].size() < name.size() || lower(std::string_view(lines[i]).substr(0, name.size())) != name) continue;
    std::string value(trim(std::string_view(lines[i]).substr(name.size())));
    // Continuation lines are appended raw with their leading blank, and only up to the first line
    // that is not one.
    for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty() && (lines[j][0] == ' ' || lines[j][0] == '\t'); ++j)
      value += lines[j];
    return value;
  }
  return {};
}

std::string decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned bits = 0;
  int count = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=') break;
    else continue;
    // Each character adds six bits; four characters fill 24 bits, which become three bytes.
    bits = (bits << 6) | unsigned(v);
    if (++count == 4) {
      out += char((bits >> 16) & 255);
      out += char((bits >> 8) & 255);
      out += char(bits & 255);
      bits = 0;
      count = 0;
    }
  }
  // Two leftover characters hold 12 bits, whose top eight make one byte; three hold 18 bits, whose
  // top sixteen make two bytes.
  if (count == 2) out += char((bits >> 4) & 255);
  if (count == 3) {
    out += char((bits >> 10) & 255);
    out += char((bits >> 2) & 255);
  }
  return out;
}

std::string decode_quoted_printable(std::string_view text) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
      continue;
    }
    // "=" before LF or CR LF is a soft line break; both characters are removed.
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // a soft line break
    } else if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;
    } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      // A broken escape keeps its "=", and the characters after it are read as ordinary text.
      out += '=';
    }
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
  int col = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(bytes[i]);
    const unsigned b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const unsigned b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    // Four characters per three bytes, so a line break follows every 19 groups, i.e. 76
    // characters.
    if ((col += 4) >= 76) {
      out += "\r\n";
      col = 0;
    }
  }
  // A partial last line also gets CR LF; empty input gives an empty result.
  if (col) out += "\r\n";
  return out;
}

std::string safe_file_name(std::string_view name) {
  // Only the text after the last "/" or "\" is kept, so "../x/.bashrc" becomes ".bashrc" and then
  // "bashrc" once leading dots are removed.
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  for (char c : name) out += (static_cast<unsigned char>(c) < 32 || c == 127) ? '_' : c;
  std::size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  out.erase(0, dots);
  // A name made only of dots, or an empty name, is empty by now.
  if (out.empty()) return "Unnamed";
  return out;
}

std::string write_message(const MailDraft& d) {
  std::string m;
  auto field = [&](const char* name, const std::string& value) {
    // Empty fields are left out entirely rather than written blank.
    if (!value.empty()) m += std::string(name) + ": " + value + "\r\n";
  };
  field("From", d.from);
  field("To", d.to);
  field("Cc", d.cc);
  field("Reply-To", d.reply_to);
  field("Subject", d.subject);
  field("Date", d.date);
  field("Message-Id", d.message_id);
  m += "MIME-Version: 1.0\r\n";
  if (d.attachments.empty()) {
    m += "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    m += d.body;
    return m;
  }
  // The boundary is built from the sizes: a 10-byte body with 2 attachments gives
  // "=_zema_part_312".
  const std::string boundary = "=_zema_part_" + std::to_string(d.body.size() * 31 + d.attachments.size());
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n";
  m += "--" + boundary + "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n" + d.body;
  // Ends the body's last line so the next delimiter starts a line of its own.
  if (!d.body.empty() && d.body.back() != '\n') m += "\r\n";
  for (const auto& a : d.attachments) {
    std::string name;
    // Quotes and backslashes become "_" so a name cannot close or escape the quoted parameter.
    for (char c : a.name) name += (c == '"' || c == '\\') ? '_' : c;
    // encode_base64 ends each non-empty result with CR LF, so the following delimiter starts a new
    // line.
    m += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
         "\"\r\n\r\n" + encode_base64(a.data);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

std::vector<std::string> address_list(std::string_view list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  bool quoted = false;
  std::size_t start = 0;
  auto take = [&](std::string_view item) {
    item = trim(item);
    // The last "<" and ">" choose the address, so `"B, C" <a@b>` yields a@b.
    const std::size_t lt = item.rfind('<'), gt = item.rfind('>');
    if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) item = item.substr(lt + 1, gt - lt - 1);
    item = trim(item);
    if (!item.empty()) out.emplace_back(item);
  };
  for (; at < list.size(); ++at) {
    // Separators inside double quotes are ignored, so the comma in a quoted display name does not
    // split it.
    if (list[at] == '"') quoted = !quoted;
    else if ((list[at] == ',' || list[at] == ';') && !quoted) {
      take(list.substr(start, at - start));
      start = at + 1;
    }
  }
  // The text after the last separator is taken as well; empty items are dropped, so ", ," gives
  // nothing.
  take(list.substr(start));
  return out;
}

}  // namespace zema::net
