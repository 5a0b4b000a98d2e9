// An HTTP client over one libcurl easy handle, which keeps its cookies and
// connections from request to request. Runs on the calling thread (a task
// thread); one request at a time per client.
//
// Settings: a read timeout (once connected, a wait that long without a
// header line, a byte of the body or of the request sent ends the request;
// a reply that keeps coming may take longer in all) and a connect timeout
// of the same length; cookies and redirects on or off; a proxy, always set
// (empty: no proxy, whatever the environment says); basic credentials; a
// referrer; the user agent "Mozilla/3.0 (compatible; ZEMA)". A stop check,
// asked in libcurl's progress callback, ends a request at once; a body
// longer than the client's body limit ends it as too large.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zema::net {

class HttpClient {
 public:
  enum class Method { Get, Post, Head };
  // How a request ended, beside its code.
  enum class End { Done, Stopped, TooLarge, Failed };
  struct Reply {
    int code = -1;             // the HTTP status, or −1 for a failure
    std::string content_type;  // as the server sent it ("" none)
    std::string body;          // the content; for Head the header lines (CR LF ends)
    End end = End::Failed;
  };

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Runs one request of `url`. Post splits the URL at its first "?": the
  // rest is one line of form data (name=value pairs joined by "&", each
  // name and value form-encoded here). Success and HTTP error statuses
  // answer the code (an error status keeps the error page as body, gives
  // no content type and empties the final URL); a transport failure answers −1 with the socket
  // error number, when there is one, as latest_error (else −1).
  Reply Request(Method method, const std::string& url);

  // Settings (kept until changed).
  int read_timeout_ms = 10000;
  bool allow_cookies = true;
  bool follow_redirects = true;
  std::string proxy_host;
  int proxy_port = 0;
  std::string user, password, referrer;
  std::size_t body_limit = std::size_t(1) << 30;  // largest body taken
  std::function<bool()> stop;                    // asked while a request runs

  // What the last requests left.
  const std::string& final_url() const { return final_url_; }
  int latest_error() const { return latest_error_; }
  bool connected() const { return connected_; }
  // The last response's header lines (CR LF after each; neither its status
  // line nor the empty line after them), status line, and the value of its
  // Set-Cookie field ("" none).
  std::string header_text() const;
  std::string status_line() const;
  std::string set_cookie() const;

  // Form-encodes a form line: each name and value between "&" and "="
  // percent-encoded, a blank as "+". Pure.
  static std::string EncodeForm(const std::string& line);

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* self);
  static int OnProgress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
  static int OnConnected(void* self, char*, char*, int, int);
  // Notes that the connection moved: a read or a write.
  void Moved() { moved_at_ = std::chrono::steady_clock::now(); }

  void* easy_;
  std::string final_url_;
  std::string headers_;
  std::string* body_ = nullptr;
  bool too_large_ = false;
  // The read timeout's watch over a request: whether it is connected, when
  // the connection last moved, the counts seen last, and whether the
  // timeout ended it.
  bool watching_ = false;
  std::chrono::steady_clock::time_point moved_at_{};
  std::int64_t down_seen_ = 0, up_seen_ = 0;
  bool timed_out_ = false;
  int latest_error_ = 0;
  bool connected_ = false;
  bool cookie_engine_ = false;  // libcurl's cookie store made (it lives with the handle)
};

}  // namespace zema::net
