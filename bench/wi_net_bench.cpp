// The ⎕WI network objects at volume, through the task's requests (the road
// an APL line takes, without the interpreter), each against a plain C++
// loop doing the same network work (best of 3 rounds, ms):
//  - 100 MB through a Socket: `receive` requests with a 1 MB result area
//    while a plain sender writes, and one `send` request of 100 MB while a
//    plain reader reads; against plain send()/recv() loops on the loopback;
//  - a 50 MB HTTP body through an HTTPClient `get` (and the result fetched
//    as the saved result), against a plain libcurl easy-handle fetch into a
//    string, both from the HTTP test server (tests/fixtures/net_servers.py);
//  - `messages` of a POP3 box of 1,000 mails (the test server's box
//    "many"), against a plain loop of the same exchanges over one socket.
//   build/bench/zema-wi-net-bench
#include <curl/curl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/wi_bench.h"
#include "host/charset.h"
#include "host/task.h"
#include "net/mail_clients.h"
#include "net/socket_io.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace {

using namespace zema::wi_bench;

constexpr std::size_t kSocketBytes = 100u << 20, kHttpBytes = 50u << 20;

Value address(int port) { return nested({text("127.0.0.1"), int_scalar(port)}); }

std::vector<std::uint8_t> area(1u << 20);

// Reads `property` (null: the saved result) into `area`.
int get(BenchTask& task, const std::string& name, const char* property) {
  return zema::wi_bench::get(task, names(name, "", property ? property : ""), property == nullptr, area);
}

std::int32_t first_int_scalar() {
  std::int32_t n;
  std::memcpy(&n, area.data() + 12 + 4 * (area[10] / 4), 4);
  return n;
}

int plain_connect(int port) {
  int error = 0;
  bool lookup = false;
  return zema::net::connect_to("127.0.0.1", port, AF_INET, SOCK_STREAM, 0, 5000, {}, &error, &lookup);
}

// Sends all of `data` as a plain loop of blocking sends.
void plain_send(int fd, const std::vector<char>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t k = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (k <= 0) return;
    done += std::size_t(k);
  }
}
std::size_t plain_drain(int fd) {
  std::vector<char> buf(1 << 20);
  std::size_t got = 0;
  for (;;) {
    const ssize_t k = recv(fd, buf.data(), buf.size(), 0);
    if (k <= 0) return got;
    got += std::size_t(k);
  }
}

// ---- the socket ----

double socket_receive(BenchTask& task) {
  set(task, "S", "New", text("Socket"));
  get(task, "S", "listen");
  get(task, "S", "port");
  const int port = first_int_scalar();
  const auto t0 = Clock::now();
  const std::vector<char> data(kSocketBytes, 'q');
  std::thread sender([&] {
    int fd = plain_connect(port);
    plain_send(fd, data);
    zema::net::close_socket(fd);
  });
  set(task, "S", "timeout", int_scalar(5000));
  get(task, "S", "accept");
  const int fd = first_int_scalar();
  set(task, "A", "New", text("Socket"));
  set(task, "A", "handle", int_scalar(fd));
  std::size_t got = 0;
  while (got < kSocketBytes) {
    if (get(task, "A", "receive") != 0) break;
    std::uint32_t n;
    std::memcpy(&n, area.data() + 12, 4);
    if (n == 0) break;
    got += n;
  }
  sender.join();
  const double ms = ms_since(t0);
  get(task, "A", "Delete");
  get(task, "S", "Delete");
  return got == kSocketBytes ? ms : -1;
}

double socket_send(BenchTask& task) {
  set(task, "S", "New", text("Socket"));
  get(task, "S", "listen");
  get(task, "S", "port");
  const int port = first_int_scalar();
  Value data = header(11, {std::uint32_t(kSocketBytes)}, kSocketBytes);
  std::fill(data.begin() + 16, data.end(), 'q');
  std::size_t got = 0;
  const auto t0 = Clock::now();
  set(task, "S", "timeout", int_scalar(5000));
  std::thread reader;
  set(task, "C", "New", text("Socket"));
  set(task, "C", "open", address(port));
  get(task, "S", "accept");
  const int fd = first_int_scalar();
  reader = std::thread([&] { got = plain_drain(fd); });
  const auto t1 = Clock::now();
  set(task, "C", "send", data);
  if (std::getenv("ZEMA_NET_BENCH_TRACE")) std::fprintf(stderr, "  the send request %.0f ms\n", ms_since(t1));
  get(task, "C", "close");
  reader.join();
  close(fd);
  const double ms = ms_since(t0);
  get(task, "C", "Delete");
  get(task, "S", "Delete");
  return got == kSocketBytes ? ms : -1;
}

// The same 100 MB, as held in memory like the APL value, sent by a plain
// loop and read by a plain loop.
double socket_plain() {
  int error = 0, port = 0;
  int listener = zema::net::listen_on(AF_INET, SOCK_STREAM, 0, &port, &error);
  const std::vector<char> data(kSocketBytes, 'q');
  const auto t0 = Clock::now();
  std::thread sender([&] {
    const int fd = plain_connect(port);
    plain_send(fd, data);
    close(fd);
  });
  const int fd = accept(listener, nullptr, nullptr);
  const std::size_t got = plain_drain(fd);
  sender.join();
  const double ms = ms_since(t0);
  close(fd);
  zema::net::close_socket(listener);
  return got == kSocketBytes ? ms : -1;
}

// ---- HTTP ----

double http_get(BenchTask& task, const std::string& url) {
  set(task, "H", "New", text("HTTPClient"));
  const auto t0 = Clock::now();
  if (set(task, "H", "get", text(url))) return -1;
  area.resize(kHttpBytes + (1u << 20));
  const int rc = get(task, "H", nullptr);
  const double ms = ms_since(t0);
  area.resize(1u << 20);
  get(task, "H", "Delete");
  return rc == 0 ? ms : -1;
}

std::size_t append(char* d, std::size_t s, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

double http_plain(const std::string& url) {
  const auto t0 = Clock::now();
  CURL* h = curl_easy_init();
  std::string body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  const double ms = ms_since(t0);
  return rc == CURLE_OK && body.size() == kHttpBytes ? ms : -1;
}

// ---- POP3 ----

double pop3_messages(BenchTask& task, int port) {
  set(task, "G", "New", text("Getmail"));
  set(task, "G", "host", text("127.0.0.1:" + std::to_string(port)));
  set(task, "G", "user", text("many"));
  get(task, "G", "open");
  const auto t0 = Clock::now();
  const int rc = get(task, "G", "messages");
  const double ms = ms_since(t0);
  get(task, "G", "Delete");
  return rc == 0 ? ms : -1;
}

double pop3_plain(int port) {
  zema::net::Pop3Client c;
  c.Open("127.0.0.1:" + std::to_string(port), "many", "x");
  const auto t0 = Clock::now();
  std::string text;
  const int n = c.Count();
  c.MultiLine("LIST", &text);
  c.MultiLine("UIDL", &text);
  for (int i = 1; i <= n; ++i) c.MultiLine("TOP " + std::to_string(i) + " 0", &text);
  const double ms = ms_since(t0);
  c.Close();
  return n == 1000 ? ms : -1;
}

// The test servers: their ports by name; `pid` to stop them.
std::map<std::string, int> start_servers(pid_t* pid, int* to_child) {
  int in[2], out[2];
  std::map<std::string, int> ports;
  if (pipe(in) || pipe(out)) return ports;
  *pid = fork();
  if (*pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execlp("python3", "python3", ZEMA_NET_SERVERS, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  *to_child = in[1];
  FILE* f = fdopen(out[0], "r");
  char name[32];
  int port;
  while (f && std::fscanf(f, "%31s", name) == 1 && std::string(name) != "ready")
    if (std::fscanf(f, "%d", &port) == 1) ports[name] = port;
  if (f) std::fclose(f);
  return ports;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zema::register_qwi_visual_classes();
  BenchTask task;
  task.captureLimit = 200u << 20;  // a 200 MB workspace
  pid_t pid = -1;
  int to_child = -1;
  const auto ports = start_servers(&pid, &to_child);
  const bool trace = std::getenv("ZEMA_NET_BENCH_TRACE") != nullptr;
  auto note = [&](const char* what, double ms) {
    if (trace) std::fprintf(stderr, "%s %.0f\n", what, ms);
    return ms;
  };
  const double recv_ms = note("receive", best_of(3, [&] { return socket_receive(task); }));
  const double send_ms = note("send", best_of(3, [&] { return socket_send(task); }));
  const double sock_ref = note("plain socket", best_of(3, socket_plain));
  const std::string url = "http://127.0.0.1:" + std::to_string(ports.at("http")) + "/size/" + std::to_string(kHttpBytes);
  const double http_ms = note("get", best_of(3, [&] { return http_get(task, url); }));
  const double http_ref = note("plain curl", best_of(3, [&] { return http_plain(url); }));
  const double pop_ms = note("messages", best_of(3, [&] { return pop3_messages(task, ports.at("pop3")); }));
  const double pop_ref = note("plain pop3", best_of(3, [&] { return pop3_plain(ports.at("pop3")); }));
  close(to_child);
  waitpid(pid, nullptr, 0);
  std::printf("100 MB through Socket receive: %.0f ms (%.2f× plain recv, %.0f ms)\n", recv_ms, recv_ms / sock_ref, sock_ref);
  std::printf("100 MB through one Socket send: %.0f ms (%.2f× plain send, %.0f ms)\n", send_ms, send_ms / sock_ref, sock_ref);
  std::printf("50 MB HTTP body through get: %.0f ms (%.2f× plain libcurl, %.0f ms)\n", http_ms, http_ms / http_ref, http_ref);
  std::printf("messages of 1,000 mails: %.0f ms (%.2f× the plain exchanges, %.0f ms)\n", pop_ms, pop_ms / pop_ref, pop_ref);
  return 0;
}
