// The child tasks of the ⎕WI APL object: a local task on a thread of this
// process (LocalTask), or a task on an interpreter server when the object
// names a host. A child starts in a clear workspace with its own shell
// and System object (a local child with a copy of its parent's ⎕MOUNT
// table as it stands when the child is made); a foreground local child also gets a session window,
// where the packaged-application rules end it at its first immediate-
// execution input request. A child frees itself once its thread has ended.
// GUI thread throughout.
#pragma once

#include <string>

#include "wi/qwi_apl.h"

namespace zema {

class APLShell;
class APLTask;
class Sessions;
class TAPLSessionWin;

// A child while it lives: kept in the list of live children (quit and
// waited for by finish_child_tasks) from its construction to its
// destruction.
class ChildTaskBase : public QwiChildTask {
 public:
  ChildTaskBase();
  ~ChildTaskBase() override;
  // Makes the parts and starts the thread; false with `*error` (and
  // `*size_failed`) when a part could not be had, nothing left running.
  virtual bool Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) = 0;
  // Asks the child to end; it frees itself once its thread has.
  virtual void Quit() = 0;
  // The child's task (null before it is made).
  virtual APLTask* task() const = 0;
};

// Asks the live child whose task is `task` to end (Quit); no child has it:
// nothing.
void quit_child_task(APLTask* task);

// `child` (null: there was no memory for it) made by its Make: the child,
// or null when Make failed (the child is freed then).
QwiChildTask* start_child(ChildTaskBase* child, const QwiChildTaskRequest& request, QwiObj* object, int* error,
                          bool* size_failed);

// Makes and starts a child on the interpreter server at the request's
// host and port, as QwiChildTaskMaker answers: kFileIoError when no link, shell,
// window or workspace could be had. A foreground child gets a session
// window showing the server's output, and ends at its first input request
// outside ⍞ and ⎕ input, as a local one does. Part of the remote sessions
// (program/remote_child_task.cpp), reached through RemoteSessions.
QwiChildTask* make_remote_child(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed);

// For the makers of children. Whether children get session windows (see
// install_child_tasks) and the title such a window takes.
bool child_session_windows();
std::string child_window_title();
// A foreground child's session window for `task`, made in `shell` (its
// session window from now on), placed at the request's geometry, the
// shell's windows told of it; null when there is no memory for it. Closing
// it or its Exit asks the task (every task, for Exit) to end, as a
// session's window does. Its lines and attentions are hooked by the
// maker, as fits its kind of task.
TAPLSessionWin* make_child_session_window(APLShell& shell, APLTask* task, const QwiChildTaskRequest& request);
// A child's session window's whole text, in internal characters.
std::string session_window_text(const TAPLSessionWin& window);
// Replaces a child's session window's text with `internal`.
void set_session_window_text(TAPLSessionWin& window, const std::string& internal);

// Registers the APL class with the maker of child tasks. `sessions` (may
// be null) gives a foreground child's session window the program's title;
// `windows`: a foreground child gets a session window (false: every child
// runs without one, as the console driver's do).
void install_child_tasks(Sessions* sessions, bool windows);

// The children made and not yet freed.
int live_child_tasks();

// Asks every live child to end (a stop in a packaged application ends
// every task).
void quit_child_tasks();

// Asks every live child to end and serves the GUI steps of their threads
// until each has ended and been freed. Called before the program's event
// loop ends, so that no child's thread outlives it.
void finish_child_tasks();

}  // namespace zema
