// A session whose interpreter is an interpreter server reached over a link
// (remote/): the server's output, input requests, ⎕WI, ⎕HC, ⎕LIB and
// editor commands reach the session window through the GUI thread. The
// session ends when the server ends it (status 0; 1 after the application
// stopped, 2021) or the link is lost (told in a message box; status 1).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "program/session.h"
#include "remote/remote_task.h"

namespace zema {

class APLShell;
class WindowBinding;

// Connects to `choice`'s host and port (ZEMA_TEST_CONNECT_TRIES="N,MS",
// for tests, replaces the connection's twelve tries one second apart) and
// makes the task's shell, System object and window (the program's title).
// Null with `*failure`: kNoTask when the connection failed, kNoShell or
// kNoWindow when memory ran out; nothing is left then. Save As executable
// is refused for a server whose host is not "localhost", and written by
// the server otherwise.
std::unique_ptr<Session> make_remote_session(Sessions* owner, int number, const TaskChoice& choice,
                                             SessionFailure* failure);

// Hooks a server task's front to `binding` (which outlives the task's
// thread): the server's output (also handed to `log` when given, as
// Unicode text with "\n" line ends), ⎕CC, cursor moves and error colour,
// each carried out on the GUI thread in order with the output, the keys,
// and the session line and cursor address the server reads (2003, 2008:
// the prompt of a ⍞ read); they do nothing once `*closing` is set. The input requested and
// taken are the maker's to hook, as fits its kind of task.
void bind_remote_front(APLTaskRemote::Front& front, std::shared_ptr<std::atomic<bool>> closing,
                       WindowBinding& binding, std::function<void(const std::string&)> log = {});

// Hooks a server task's ⎕EDIT (2010) and ⎕CHART (2011) to windows opened
// in the shell that `shell` answers on the GUI thread (beside its session
// window): the editor on the object's text, which the task `task` answers
// asks the server for on the task thread (start_editor_request; a modal one
// runs until it closes, its fixes going over the link meanwhile), and the
// quick chart (open_quick_chart). Each answers the window's result
// (kInterrupt for a cancelled question; an empty name, for which no text is
// asked, refused as an invalid name); FILE I/O ERROR without a shell or
// once `*closing` is set, and the edit 0 without a task.
void bind_remote_editor_requests(APLTaskRemote::Front& front, std::shared_ptr<std::atomic<bool>> closing,
                                 std::function<APLTaskRemote*()> task, std::function<APLShell*()> shell);

// Hooks `window`'s typed lines and attentions to a task on a server: a line
// the task takes tells `binding` (the windows learn the interpreter is
// busy); an attention goes over the link, and a link that has failed is
// left for the task thread to report.
void hook_remote_window_input(TAPLSessionWin& window, APLTaskRemote* task, WindowBinding& binding);

// GUI thread: ends a server task's thread and waits for it. A ⎕WI wait for
// an event (2018) ends as at an attention rather than keep the thread from
// ending; the GUI steps the thread hands over meanwhile are run (and do
// nothing) so that it is not left waiting for them.
void stop_remote_task(APLTaskRemote* task);

}  // namespace zema
