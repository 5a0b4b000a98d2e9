#include "wi/qwi_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "host/array_image.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "net/socket_io.h"
#include "platform/synchronize.h"
#include "wi/display_pacing.h"
#include "wi/net_texts.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Set by the first Socket made; the event poll does nothing before.
std::atomic<bool> had_socket{false};

// The bytes of a character scalar or vector, untranslated; false for
// anything else.
bool character_bytes(const void* value, const char** data, std::size_t* n) {
  if (!value || !qwi_is_character(value) || qwi_rank(value) > 1) return false;
  *data = reinterpret_cast<const char*>(ArrayImage(value).data());
  *n = qwi_item_count(value);
  return true;
}

}  // namespace

QwiSocket::QwiSocket(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Socket;
  had_socket = true;
}

QwiSocket::~QwiSocket() { CloseDescriptor(); }

// Closes this Socket's own descriptor only: a connection it accepted lives
// on in whatever Socket adopts its number, whenever that is done.
void QwiSocket::CloseDescriptor() {
  net::close_socket(fd_);
  state_ = 0;
}

bool QwiSocket::StopRequested() const { return net_stop_requested(task_); }

void QwiSocket::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::status, wi_id::port, wi_id::timeout, wi_id::handle, wi_id::family, wi_id::type, wi_id::protocol,
                 wi_id::listen, wi_id::accept, wi_id::receive, wi_id::send, wi_id::open, wi_id::close})
    flags.properties[std::size_t(id)] = 1;
  for (int e : {wi_event::onConnectRequest, wi_event::onReceive, wi_event::onDisconnect})
    flags.events[std::size_t(e)] = 1;
}

void QwiSocket::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiSocket::SaveIntegerResult(std::int32_t n) {
  void* area = system_ ? system_->SetQwiResult(64) : nullptr;
  if (!area) return kFileIoError;
  return return_integer_scalar(area, n);
}

int QwiSocket::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::status: return return_integer_pair(result, state_, last_error_);
    case wi_id::handle: return return_integer_scalar(result, fd_);
    case wi_id::family: return return_integer_scalar(result, family_);
    case wi_id::type: return return_integer_scalar(result, type_);
    case wi_id::protocol: return return_integer_scalar(result, protocol_);
    case wi_id::port: return return_integer_scalar(result, port_);
    case wi_id::timeout: return return_integer_scalar(result, timeout_);
    case wi_id::listen: return Listen(result);
    case wi_id::accept: return Accept(result);
    case wi_id::receive: return Receive(result, size);
    case wi_id::close:
      CloseDescriptor();
      return return_empty_matrix(result);
    case wi_id::send:
    case wi_id::open: return kDomainError;
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiSocket::SetProperty(int id, const void* value) {
  std::int32_t v = 0;
  switch (id) {
    case wi_id::handle: return Adopt(value);
    case wi_id::family:
    case wi_id::type:
    case wi_id::protocol:
    case wi_id::port:
    case wi_id::timeout: {
      if (!value || get_one_integer(value, &v)) return kDomainError;
      std::int32_t* field = id == wi_id::family     ? &family_
                            : id == wi_id::type     ? &type_
                            : id == wi_id::protocol ? &protocol_
                            : id == wi_id::port     ? &port_
                                                    : &timeout_;
      *field = v;
      return 0;
    }
    case wi_id::send: return Send(value);
    case wi_id::open: return Open(value);
    case wi_id::status:
    case wi_id::listen:
    case wi_id::accept:
    case wi_id::receive:
    case wi_id::close: return kDomainError;
    default: return QwiObj::SetProperty(id, value);
  }
}

int QwiSocket::Adopt(const void* value) {
  std::int32_t v = 0;
  if (fd_ != -1 || !value || get_one_integer(value, &v) || v <= 0) return kDomainError;
  fd_ = v;
  state_ = 1;
  last_error_ = 0;
  receive_flag_ = false;
  return 0;
}

int QwiSocket::Listen(void* result) {
  if (fd_ != -1 || state_ != 0) return kDomainError;
  if (port_ < 0 || port_ > 65535) {
    last_error_ = EINVAL;
    return return_integer_scalar(result, 3);
  }
  int error = 0, port = port_;
  const int fd = net::listen_on(family_, type_, protocol_, &port, &error);
  if (fd < 0) {
    last_error_ = error;
    return return_integer_scalar(result, 3);
  }
  fd_ = fd;
  port_ = port;
  state_ = 2;
  connect_request_ = false;
  return return_integer_scalar(result, 0);
}

int QwiSocket::Accept(void* result) {
  if (fd_ < 0 || state_ != 2) return return_integer_scalar(result, -1);
  int error = 0;
  switch (net::wait_for(fd_, false, timeout_, [this] { return StopRequested(); }, &error)) {
    case net::Wait::Stopped: return kInterrupt;
    case net::Wait::Failed: last_error_ = error; return error == EINTR ? kInterrupt : kFileIoError;
    case net::Wait::TimedOut: return return_integer_scalar(result, 0);
    case net::Wait::Ready: break;
  }
  const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  connect_request_ = false;
  if (c < 0) {
    last_error_ = errno;
    return return_integer_scalar(result, -1);
  }
  return return_integer_scalar(result, c);
}

int QwiSocket::Receive(void* result, int size) {
  if (size < 512) return kWsFull;
  if (fd_ < 0 || state_ != 1) return kDomainError;
  return_raw_text(result, "", size);
  int error = 0;
  switch (net::wait_for(fd_, false, timeout_, [this] { return StopRequested(); }, &error)) {
    case net::Wait::Stopped: return kInterrupt;
    case net::Wait::Failed: last_error_ = error; return error == EINTR ? kInterrupt : kFileIoError;
    case net::Wait::TimedOut: last_error_ = 0; return 0;
    case net::Wait::Ready: break;
  }
  // Straight into the result's data; the header is written after.
  const std::size_t room = std::size_t(size) - 20;
  const ssize_t k = recv(fd_, static_cast<char*>(result) + 16, room, MSG_NOSIGNAL);
  receive_flag_ = false;
  if (k <= 0) {
    last_error_ = k < 0 ? errno : 0;
    return return_raw_text(result, "", size);
  }
  put_word(result, 0, 0);
  put_word(result, 4, std::uint32_t(16 + ((std::size_t(k) + 3) & ~std::size_t(3))));
  auto* b = static_cast<std::uint8_t*>(result);
  b[8] = 11;
  b[9] = 0;
  const std::uint16_t r4 = 4;
  std::memcpy(b + 10, &r4, 2);
  put_word(result, 12, std::uint32_t(k));
  return 0;
}

int QwiSocket::Open(const void* value) {
  if (!value || !qwi_is_nested(value) || qwi_rank(value) != 1) return kDomainError;
  if (qwi_item_count(value) != 2) return kLengthError;
  char host[1000];
  if (const int rc = get_translated_text(qwi_nested_item(value, 0), host, 999)) return rc;
  std::int32_t port = 0;
  if (get_one_integer(qwi_nested_item(value, 1), &port)) return kDomainError;
  // A new descriptor is made whatever the Socket holds: a descriptor held
  // already is left open and unnamed here, since its number may have been
  // read through handle and be adopted by another Socket, as an accepted
  // connection is (closing it would free the number for the next socket
  // made, and an adopter would talk on that one). A family, type or
  // protocol the system refuses answers 3 with its error number, whatever
  // the host, and leaves the Socket as it was.
  const int fd = socket(family_, type_ | SOCK_CLOEXEC, protocol_);
  if (fd < 0) {
    last_error_ = errno;
    return SaveIntegerResult(3);
  }
  // The host is looked up for IPv4 only. When nothing is found the new
  // descriptor stays the Socket's, unconnected, in the state it had (a
  // listening Socket still reads listening; listen is refused while it is
  // held; close and deletion release it); the last error is the system
  // error number the look-up left.
  in_addr address{};
  if (int error = 0; !net::first_ipv4_address(host, &address, &error)) {
    fd_ = fd;
    last_error_ = error;
    return SaveIntegerResult(1);
  }
  // The address carries the family field as its family: an IPv4 address
  // reaches only a socket of the Internet family. A port outside 0–65535
  // is refused as the system refuses a bad address.
  sockaddr_in a{};
  a.sin_family = sa_family_t(family_);
  a.sin_addr = address;
  a.sin_port = htons(std::uint16_t(port));
  bool waited_out = false;
  const int error =
      port < 0 || port > 65535
          ? EINVAL
          : net::connect_socket(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a, -1,
                                [this] { return StopRequested(); }, &waited_out);
  if (error) {
    int failed = fd;
    net::close_socket(failed);
    fd_ = -1;
    state_ = 0;
    last_error_ = error;
    if (waited_out && error == EINTR) return kInterrupt;
    return SaveIntegerResult(3);
  }
  fd_ = fd;
  state_ = 1;
  last_error_ = 0;
  receive_flag_ = false;
  return SaveIntegerResult(0);
}

int QwiSocket::Send(const void* value) {
  const char* data = nullptr;
  std::size_t n = 0;
  if (!character_bytes(value, &data, &n)) return kDomainError;
  last_error_ = 0;
  int error = 0;
  if (fd_ < 0) {
    last_error_ = EBADF;
    return SaveIntegerResult(3);
  }
  if (!net::send_all(fd_, data, n, -1, [this] { return StopRequested(); }, &error)) {
    last_error_ = error;
    if (error == EINTR) return kInterrupt;
    return SaveIntegerResult(3);
  }
  return SaveIntegerResult(0);
}

void QwiSocket::CheckEvents() {
  if (fd_ < 0) return;
  int error = 0;
  if (state_ == 2 && !connect_request_) {
    if (net::wait_for(fd_, false, 0, {}, &error) == net::Wait::Ready && CheckUserEvent(wi_event::onConnectRequest) == 3)
      connect_request_ = true;
  } else if (state_ == 1 && !receive_flag_) {
    if (net::wait_for(fd_, false, 0, {}, &error) != net::Wait::Ready) return;
    char c;
    const ssize_t k = recv(fd_, &c, 1, MSG_PEEK | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k == 0) {
      CheckUserEvent(wi_event::onDisconnect);
      CloseDescriptor();
    } else if (CheckUserEvent(wi_event::onReceive) == 3) {
      receive_flag_ = true;
    }
  }
}

bool QwiSocket::HasTraffic() const {
  if (fd_ < 0 || !((state_ == 2 && !connect_request_) || (state_ == 1 && !receive_flag_))) return false;
  int error = 0;
  return net::wait_for(fd_, false, 0, {}, &error) == net::Wait::Ready;
}

void check_socket_events(QwiSystem* system) {
  if (!had_socket || !system) return;
  auto sockets_with_traffic = [system] {
    for (QwiObj* o : system->children())
      if (o->class_id() == qwi_class::Socket && static_cast<QwiSocket*>(o)->HasTraffic()) return true;
    return false;
  };
  {
    std::lock_guard guard(system->lock());
    if (!sockets_with_traffic()) return;
  }
  // The events carry the pointer position: only the GUI thread may ask for
  // it, and not while this thread holds the lock the GUI thread may wait
  // for.
  QPoint pointer;
  synchronize([&pointer] { pointer = recent_pointer_position(); });
  system->set_task_pointer(pointer);
  std::lock_guard guard(system->lock());
  for (QwiObj* o : system->children())
    if (o->class_id() == qwi_class::Socket) static_cast<QwiSocket*>(o)->CheckEvents();
}

}  // namespace zema
