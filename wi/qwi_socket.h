// The ⎕WI Socket: one TCP socket of the task. It listens and accepts,
// connects, sends and receives bytes untranslated, and raises
// onConnectRequest, onReceive and onDisconnect from the task's event poll
// (check_socket_events). A top-level object with no control.
//
// Threads: its properties and methods are called on the task thread (the
// requests of wi/requests.h route class 55 there), and so is
// check_socket_events; it is built and deleted on the GUI thread while the
// task thread waits. Waits poll the descriptor in slices of at most 900 ms
// and end with kInterrupt at an attention or a quit.
#pragma once

#include "wi/qwi_obj.h"

namespace zema {

class QwiSocket : public QwiObj {
 public:
  QwiSocket(APLTask* task, std::string_view name, QwiObj* parent);
  // Closes its own descriptor; connections it accepted stay open until a
  // Socket adopts them.
  ~QwiSocket() override;

  // status (169): state, last error. handle (29): the descriptor (write: adopt
  // one > 0 when none is held, else kDomainError). family (251), type (173),
  // protocol (252), port (249), timeout (232): integers. listen (346), accept
  // (347), receive (348), close (267): reads. send (279) and open (273): writes
  // whose 0/1/3 answer is the saved result (kFileIoError when it cannot be
  // had); open makes a new descriptor each time, leaving one held open (its
  // number is the program's to adopt), looks the host up for IPv4 and keeps
  // the new descriptor unconnected when nothing is found. Bad values
  // kDomainError; open of other than 2 items kLengthError.
  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // One look (no waiting) at the Socket's descriptor: a connection request
  // raises onConnectRequest, arriving data onReceive (each once until
  // accept or receive), a closed peer onDisconnect and closes the socket.
  // Caller holds the System object's lock (task thread).
  void CheckEvents();
  // Whether CheckEvents would find something to raise now (a look without
  // waiting). Caller holds the System object's lock (task thread).
  bool HasTraffic() const;

 private:
  // The stop check of this task's waits: a quit, or an enabled attention.
  bool StopRequested() const;
  int Listen(void* result);
  int Accept(void* result);
  int Receive(void* result, int size);
  int Open(const void* value);
  int Send(const void* value);
  int Adopt(const void* value);
  void CloseDescriptor();
  // The saved result of a write: an integer scalar (kFileIoError without room).
  int SaveIntegerResult(std::int32_t n);

  int fd_ = -1;
  int state_ = 0;  // 0 idle, 1 connected, 2 listening
  bool connect_request_ = false;
  bool receive_flag_ = false;
  std::int32_t family_ = 2, type_ = 1, protocol_ = 0, port_ = 0;
  std::int32_t last_error_ = 0;
  std::int32_t timeout_ = -1;
};

// The task's event poll for its Sockets (called at ⎕WE's event read, after
// the output flush; task thread): each Socket of `system`'s top level
// checks its descriptor, the walk made under the System object's lock.
// Nothing happens before the process's first Socket.
void check_socket_events(QwiSystem* system);

}  // namespace zema
