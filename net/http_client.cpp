#include "net/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace zema::net {

namespace {

constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; ZEMA)";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string encode_part(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') out += char(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

HttpClient::HttpClient() {
  global_init();
  easy_ = curl_easy_init();
  if (!easy_) throw std::bad_alloc();
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(easy_)); }

std::string HttpClient::EncodeForm(const std::string& line) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t amp = line.find('&', at);
    const std::string pair = line.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) out += encode_part(pair);
    else out += encode_part(pair.substr(0, eq)) + "=" + encode_part(pair.substr(eq + 1));
    if (amp == std::string::npos) break;
    out += '&';
    at = amp + 1;
  }
  return out;
}

std::size_t HttpClient::OnBody(char* data, std::size_t size, std::size_t n, void* self) {
  auto* c = static_cast<HttpClient*>(self);
  const std::size_t k = size * n;
  if (c->body_->empty()) {
    // Room for the whole body at once when its length is announced.
    curl_off_t length = -1;
    curl_easy_getinfo(static_cast<CURL*>(c->easy_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && std::size_t(length) <= c->body_limit) c->body_->reserve(std::size_t(length));
  }
  c->Moved();
  if (c->body_->size() + k > c->body_limit) {
    c->too_large_ = true;
    return 0;  // ends the transfer
  }
  c->body_->append(data, k);
  return k;
}

std::size_t HttpClient::OnHeader(char* data, std::size_t size, std::size_t n, void* self) {
  auto* c = static_cast<HttpClient*>(self);
  const std::size_t k = size * n;
  c->Moved();
  // A new status line starts a new response (after a redirect or a 100).
  if (k >= 5 && std::string_view(data, 5) == "HTTP/") c->headers_.clear();
  if (c->headers_.size() + k <= (1u << 20)) c->headers_.append(data, k);
  return k;
}

int HttpClient::OnProgress(void* self, std::int64_t, std::int64_t down, std::int64_t, std::int64_t up) {
  auto* c = static_cast<HttpClient*>(self);
  if (c->stop && c->stop()) return 1;
  if (down != c->down_seen_ || up != c->up_seen_) {
    c->down_seen_ = down;
    c->up_seen_ = up;
    c->Moved();
  }
  // libcurl calls here at least about once a second, also while nothing
  // comes, so a wait is ended within a second of its timeout.
  if (c->watching_ && c->read_timeout_ms > 0 &&
      std::chrono::steady_clock::now() - c->moved_at_ > std::chrono::milliseconds(c->read_timeout_ms)) {
    c->timed_out_ = true;
    return 1;
  }
  return 0;
}

int HttpClient::OnConnected(void* self, char*, char*, int, int) {
  // Connected (or a kept connection taken up), the request about to go:
  // from here on every wait is a read's (or a write's).
  auto* c = static_cast<HttpClient*>(self);
  c->watching_ = true;
  c->Moved();
  return CURL_PREREQFUNC_OK;
}

std::string HttpClient::status_line() const {
  const std::size_t e = headers_.find_first_of("\r\n");
  return headers_.substr(0, e);
}

std::string HttpClient::header_text() const {
  // headers_ holds the response's head as received: the status line, the
  // header lines and the empty line that ends them; the first and the last
  // are left out.
  const std::size_t eol = headers_.find('\n');
  std::string lines = eol == std::string::npos ? std::string() : headers_.substr(eol + 1);
  if (lines == "\r\n" || lines == "\n") return {};
  for (const std::string_view blank : {"\r\n\r\n", "\n\n"}) {
    if (lines.size() >= blank.size() && lines.compare(lines.size() - blank.size(), blank.size(), blank) == 0) {
      lines.resize(lines.size() - blank.size() / 2);
      break;
    }
  }
  return lines;
}

std::string HttpClient::set_cookie() const {
  std::size_t at = 0;
  while (at < headers_.size()) {
    std::size_t e = headers_.find('\n', at);
    if (e == std::string::npos) e = headers_.size();
    std::string line = headers_.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 11) {
      std::string name = line.substr(0, 11);
      for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (name == "set-cookie:") {
        std::size_t v = 11;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
        return line.substr(v);
      }
    }
    at = e + 1;
  }
  return {};
}

HttpClient::Reply HttpClient::Request(Method method, const std::string& url) {
  CURL* h = static_cast<CURL*>(easy_);
  Reply r;
  latest_error_ = 0;
  headers_.clear();
  too_large_ = false;
  watching_ = false;
  timed_out_ = false;
  down_seen_ = up_seen_ = 0;
  body_ = &r.body;
  // Every setting is made again for each request (no curl_easy_reset,
  // which would drop a pending cookie list without freeing it), so that
  // nothing of an earlier request's method or settings stays behind.
  std::string target = url, form;
  if (method == Method::Post) {
    const std::size_t q = url.find('?');
    if (q != std::string::npos) {
      target = url.substr(0, q);
      form = EncodeForm(url.substr(q + 1));
    }
  }
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy_host.c_str());
  curl_easy_setopt(h, CURLOPT_PROXYPORT, !proxy_host.empty() && proxy_port > 0 ? long(proxy_port) : 0L);
  if (allow_cookies && !cookie_engine_) {
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the engine on, for the life of the handle
    cookie_engine_ = true;
  }
  if (!allow_cookies && cookie_engine_) curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
  // The read timeout bounds each wait once connected (OnConnected,
  // OnProgress), the connect timeout the connecting.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, read_timeout_ms > 0 ? long(read_timeout_ms) : 0L);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &HttpClient::OnConnected);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  const bool credentials = !user.empty() || !password.empty();
  curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(credentials ? CURLAUTH_BASIC : CURLAUTH_NONE));
  curl_easy_setopt(h, CURLOPT_USERNAME, credentials ? user.c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_PASSWORD, credentials ? password.c_str() : nullptr);
  curl_easy_setopt(h, CURLOPT_REFERER, referrer.empty() ? nullptr : referrer.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpClient::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpClient::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  if (method == Method::Post) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);  // after a head
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(form.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, form.c_str());  // makes it a POST
  } else if (method == Method::Head) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);  // also ends NOBODY and POST
  }
  const CURLcode rc = curl_easy_perform(h);
  body_ = nullptr;
  if (!allow_cookies && cookie_engine_) curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");  // keep none from it
  connected_ = false;
  if (rc != CURLE_OK) {
    final_url_.clear();
    r.code = -1;
    r.body.clear();
    if (timed_out_) r.end = End::Failed;
    else if (rc == CURLE_ABORTED_BY_CALLBACK) r.end = End::Stopped;
    else if (too_large_) r.end = End::TooLarge;
    else r.end = End::Failed;
    // libcurl keeps the system error of the handle's last connect or
    // transfer until another one fails at the socket, so it is this
    // request's only when the request itself failed there.
    long os = 0;
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR)
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os);
    latest_error_ = os ? int(os) : -1;
    return r;
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  r.code = int(code);
  r.end = End::Done;
  const char* ct = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &ct);
  connected_ = true;
  if (method == Method::Head) r.body = header_text();
  if (code >= 400) {
    // An error status hands over its page as the error's text, without
    // the response's content type.
    final_url_.clear();
  } else {
    r.content_type = ct ? ct : "";
    if (method != Method::Head) {
      const char* eff = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &eff);
      final_url_ = eff ? eff : "";
    }
  }
  return r;
}

}  // namespace zema::net
