// The ⎕WI HTTPClient: get, post and head requests over one HTTP client
// (net/http_client.h) that keeps cookies and connections. A top-level
// object with no control; its properties run on the task thread (class 58
// is routed there by wi/requests.h) and block it while a request runs.
// An attention ends a request at once with kInterrupt; a body larger
// than the task's workspace ends it with kWsFull.
#pragma once

#include <memory>

#include "wi/qwi_obj.h"

namespace zema {

namespace net {
class HttpClient;
}

class QwiHTTPClient : public QwiObj {
 public:
  QwiHTTPClient(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiHTTPClient() override;

  // style (13): 1 cookies + 2 redirects. timeout (232): ms. status (169):
  // connected, latest error. proxy (253): server text and port ('' 0
  // none). user (230), password (231), referrer (254): texts. url (256),
  // cookie (255), serverreply (248), header (244): read only. get (349),
  // post (350), head (351): writes of a URL whose (code, content type,
  // body) is the saved result; text bodies translated with CR LF folded to
  // CR, others as bytes. Texts written are at most 1999 characters.
  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  int RunRequest(int id, const void* value);
  std::unique_ptr<net::HttpClient> client_;
};

}  // namespace zema
