// A session whose interpreter is an interpreter server reached over a link
// (remote/): the server's output, input requests, ⎕WI, ⎕HC, ⎕LIB and
// editor commands reach the session window through the GUI thread. The
// session ends when the server ends it (status 0; 1 after the application
// stopped, 2021) or the link is lost (told in a message box; status 1).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "program/session.h"
#include "remote/remote_task.h"

namespace zema {

class TAPLSessionWin;

// Connects to `choice`'s host and port (ZEMA_TEST_CONNECT_TRIES="N,MS",
// for tests, replaces the connection's twelve tries one second apart) and
// makes the task's shell, System object and window (the program's title).
// Null with `*failure`: kNoTask when the connection failed, kNoShell or
// kNoWindow when memory ran out; nothing is left then. Save As executable
// is refused for a server whose host is not "localhost", and written by
// the server otherwise.
std::unique_ptr<Session> make_remote_session(Sessions* owner, int number, const TaskChoice& choice,
                                             SessionFailure* failure);

// Hooks a server task's ⎕CC, cursor moves and error colour to the session
// window `window` answers (read on the GUI thread, null for none), each
// carried out there in order with the output; they do nothing once
// `*closing` is set.
void hook_window_requests(APLTaskRemote::Front& front, std::shared_ptr<std::atomic<bool>> closing,
                          std::function<TAPLSessionWin*()> window);

}  // namespace zema
