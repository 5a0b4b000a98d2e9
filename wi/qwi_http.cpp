/*
 * Runs the HTTPClient's properties over one net::HttpClient that the object owns: plain settings
 * are copied into the client, read-only answers are taken from its latest reply, and get, post and
 * head go through RunRequest. RunRequest sets the body limit, makes the request and builds the
 * (code, content type, body) result in place in the System object's saved result. The text buffers
 * used by the setters hold 2000 bytes and are read with a limit of 1999.
 */
#include "wi/qwi_http.h"

#include <climits>
#include <cstring>
#include <new>

#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "net/http_client.h"
#include "wi/net_texts.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

QwiHTTPClient::QwiHTTPClient(APLTask* task, std::string_view name, QwiObj* parent)
    : QwiObj(task, name, parent), client_(std::make_unique<net::HttpClient>()) {
  class_id_ = qwi_class::HTTPClient;
  // The client polls this hook; a request it stops comes back as End::Stopped, which RunRequest
  // answers with kInterrupt.
  client_->stop = [this] { return net_stop_requested(task_); };
}

QwiHTTPClient::~QwiHTTPClient() = default;

void QwiHTTPClient::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::style, wi_id::timeout, wi_id::status, wi_id::proxy, wi_id::user, wi_id::password, wi_id::referrer,
        wi_id::url, wi_id::cookie, wi_id::serverreply, wi_id::header, wi_id::get, wi_id::post, wi_id::head})
    flags.properties[std::size_t(id)] = 1;
}

void QwiHTTPClient::ValidForClass(QwiValidFlags& flags) {
  // The base flags go first so that this class's flags are added on top of them.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiHTTPClient::GetProperty(int id, void* result, int size) {
  net::HttpClient& c = *client_;
  switch (id) {
    // The two switches are packed into one number: cookies on and redirects on give 1 + 2 = 3.
    case wi_id::style: return return_integer_scalar(result, (c.allow_cookies ? 1 : 0) + (c.follow_redirects ? 2 : 0));
    case wi_id::timeout: return return_integer_scalar(result, c.read_timeout_ms);
    case wi_id::status: return return_integer_pair(result, c.connected() ? 1 : 0, c.latest_error());
    case wi_id::proxy:
      return qwi_return_nested(
          result, size, {2},
          {qwi_text_image(net_text_to_internal(c.proxy_host, false)), qwi_integer_image(c.proxy_port)});
    case wi_id::user: return net_return_text(result, size, c.user, false);
    case wi_id::password: return net_return_text(result, size, c.password, false);
    case wi_id::referrer: return net_return_text(result, size, c.referrer, false);
    case wi_id::url: return net_return_text(result, size, c.final_url(), false);
    case wi_id::cookie: return net_return_text(result, size, c.set_cookie(), true);
    case wi_id::header: return net_return_text(result, size, c.header_text(), true);
    case wi_id::serverreply: return net_return_text(result, size, c.status_line(), true);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiHTTPClient::SetProperty(int id, const void* value) {
  net::HttpClient& c = *client_;
  std::int32_t v = 0;
  char text[2000];
  switch (id) {
    case wi_id::style:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // Bits other than 1 and 2 are ignored, so 7 sets both switches, just as 3 does.
      c.allow_cookies = v & 1;
      c.follow_redirects = v & 2;
      return 0;
    case wi_id::timeout:
      if (!value || get_one_integer(value, &v)) return kDomainError;
      c.read_timeout_ms = v;
      return 0;
    case wi_id::user:
    case wi_id::password:
    case wi_id::referrer: {
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, text, 1999)) return rc;
      (id == wi_id::user ? c.user : id == wi_id::password ? c.password : c.referrer) = text;
      return 0;
    }
    case wi_id::proxy: {
      if (!value) return kDomainError;
      // An empty value clears the proxy: no host and port 0.
      if (qwi_item_count(value) == 0) {
        c.proxy_host.clear();
        c.proxy_port = 0;
        return 0;
      }
      if (!qwi_is_nested(value) || qwi_rank(value) != 1) return kDomainError;
      if (qwi_item_count(value) != 2) return kLengthError;
      // Both items are checked before anything is stored, so a failing write leaves the old proxy
      // in place.
      if (const int rc = get_translated_text(qwi_nested_item(value, 0), text, 1999)) return rc;
      if (get_one_integer(qwi_nested_item(value, 1), &v) || v < 0 || v > 65535) return kDomainError;
      c.proxy_host = text;
      c.proxy_port = v;
      return 0;
    }
    case wi_id::status:
    case wi_id::cookie:
    case wi_id::url:
    case wi_id::serverreply:
    // These only report the latest reply, so writing them is refused.
    case wi_id::header: return kDomainError;
    case wi_id::get:
    case wi_id::post:
    case wi_id::head: return RunRequest(id, value);
    default: return QwiObj::SetProperty(id, value);
  }
}

int QwiHTTPClient::RunRequest(int id, const void* value) {
  if (!value) return kDomainError;
  char url[2000];
  if (const int rc = get_translated_text(value, url, 1999)) return rc;
  net::HttpClient& c = *client_;
  // A body is taken while it could still fit the task's workspace.
  const std::size_t workspace = task_ ? task_->captureLimit : 0;
  // A workspace limit of 0, or no task at all, falls back to 256 MiB.
  c.body_limit = workspace ? workspace : std::size_t(256) << 20;
  const auto method = id == wi_id::get ? net::HttpClient::Method::Get
                      : id == wi_id::post ? net::HttpClient::Method::Post
                                  : net::HttpClient::Method::Head;
  net::HttpClient::Reply r = c.Request(method, url);
  if (r.end == net::HttpClient::End::Stopped) return kInterrupt;
  if (r.end == net::HttpClient::End::TooLarge) return kWsFull;
  // A head reply, a missing content type or any "text/" type is treated as text; every other type
  // is passed on as raw bytes.
  const bool as_text = method == net::HttpClient::Method::Head || r.content_type.empty() ||
                       r.content_type.compare(0, 5, "text/") == 0;
  // Text: translated, CR LF folded to CR; anything else: the bytes as
  // they came. Either way written straight into the saved result.
  std::size_t body_length = r.body.size();
  if (as_text) {
    std::size_t pairs = 0;
    // CR LF pairs cannot overlap, so each pair found here removes exactly one byte from the final
    // length: "a\r\nb" has 4 bytes, 1 pair and gives 3.
    for (std::size_t i = 0; i + 1 < r.body.size(); ++i) pairs += r.body[i] == '\r' && r.body[i + 1] == '\n';
    body_length -= pairs;
  }
  const QwiItemImage code = qwi_integer_image(r.code);
  const QwiItemImage type = qwi_text_image(net_text_to_internal(r.content_type, false));
  // The item takes a 16-byte header plus the data, rounded up to a multiple of 4: a 5-byte body
  // gives 21, rounded to 24.
  const std::size_t body_image = (16 + body_length + 3) & ~std::size_t(3);
  // The 28 bytes are the outer header plus three 4-byte item offsets, stored at 16, 20 and 24.
  const std::size_t total = 28 + code.size() + type.size() + body_image;
  const std::size_t room = total + 1024;
  // The room is asked for as an int, and the length is stored in a 32-bit word, so anything larger
  // is refused.
  if (room > std::size_t(INT32_MAX) || body_length > 0xFFFFFFFFu) return kWsFull;
  auto* out = static_cast<std::uint8_t*>(system_ ? system_->SetQwiResult(int(room)) : nullptr);
  if (!out) return kFileIoError;
  put_word(out, 0, 0);
  put_word(out, 4, std::uint32_t(total));
  out[8] = 15;
  out[9] = 0;
  const std::uint16_t r4 = 4;
  std::memcpy(out + 10, &r4, 2);
  // Three items follow; each offset slot records where its item starts.
  put_word(out, 12, 3);
  std::size_t at = 28;
  put_word(out, 16, std::uint32_t(at));
  std::memcpy(out + at, code.data(), code.size());
  at += code.size();
  put_word(out, 20, std::uint32_t(at));
  std::memcpy(out + at, type.data(), type.size());
  at += type.size();
  put_word(out, 24, std::uint32_t(at));
  std::uint8_t* item = out + at;
  // The item is zeroed first so that the padding after the data is zero.
  std::memset(item, 0, body_image);
  put_word(item, 4, std::uint32_t(body_image));
  item[8] = 11;
  std::memcpy(item + 10, &r4, 2);
  put_word(item, 12, std::uint32_t(body_length));
  std::uint8_t* data = item + 16;
  if (as_text) {
    const std::string& b = r.body;
    std::size_t k = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      // For a CR LF pair the CR is skipped and the byte after it is written, so exactly
      // body_length bytes are written.
      if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
      data[k++] = fontin(static_cast<unsigned char>(b[i]));
    }
  } else {
    std::memcpy(data, r.body.data(), r.body.size());
  }
  return 0;
}

}  // namespace zema
