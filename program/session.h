// The program's sessions. A session is one task (its interpreter on a
// thread of this process, or a server reached over a link) with the task's
// shell, ⎕WI System object and session window. The start-up session and
// each one the session window's New Session command opens are made by the
// same function; the program ends when the last session's task has ended.
// Everything here runs on the GUI thread unless a comment says otherwise.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/settings.h"
#include "program/local_task.h"

class QWidget;

namespace zema {

class APLShell;
class APLTask;
class TAPLSessionWin;
class TaskTempFiles;
class Sessions;

// Why a session could not be made.
enum class SessionFailure { kNone, kNoTask, kNoShell, kNoWindow, kNoMemory };

// The kind of task a session is to have.
struct TaskChoice {
  bool remote = false;
  std::string host;           // remote: the server's host
  int port = 0;               // remote: its TCP port
  bool start_server = false;  // remote: the 64-bit server is started (or the running one reused) first
  bool set64 = false;         // remote: the task's is64BitServer is set at once
};

// Chooses the task by the default_apl setting: 0 local; 1 the 64-bit
// server on this machine at the port setting (local on a machine that is
// not 64-bit, as the dialog counts it); 2 the server at the host and
// port settings; any other value the session-kind dialog (child of
// `owner`, may be null), whose local 64-bit choice sets is64BitServer at
// once only when `at_startup`. False when the dialog was not answered OK.
// Part of the remote sessions (program/remote_sessions.cpp).
bool choose_task(const Settings& settings, QWidget* owner, bool at_startup, TaskChoice* choice);

class Session;
class QwiChildTask;
class QwiObj;
struct QwiChildTaskRequest;

// What a program with sessions on interpreter servers adds (library
// zema_program_remote, which the earlier program does not link): the
// choice of the task, the start of the 64-bit server and the remote
// session. Without it every session is local.
struct RemoteSessions {
  bool (*choose)(const Settings& settings, QWidget* owner, bool at_startup, TaskChoice* choice);
  // The 64-bit server on this machine at `port` (one still running is used
  // again): 0, else its failure.
  int (*start_server)(int port);
  std::unique_ptr<Session> (*make)(Sessions* owner, int number, const TaskChoice& choice, SessionFailure* failure);
  // A ⎕WI APL object's child on a server (program/child_task.h).
  QwiChildTask* (*make_child)(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed);
};
// Puts `remote` (null: none) in force for the sessions made from now on;
// called from main before the sessions are made.
void install_remote_sessions(const RemoteSessions* remote);
// The remote sessions of zema_program_remote (what its main installs).
const RemoteSessions& remote_sessions();
// The remote sessions in force, or null.
const RemoteSessions* installed_remote_sessions();

// One session. Made by Sessions::Make, deleted by Sessions once its task
// has ended and Finish has run.
class Session {
 public:
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  virtual APLTask* task() const = 0;
  // The workspace for the task, `bytes` long; false when the task could
  // not get at least the smallest workspace (100 KB). A remote task asks
  // its server (LinkRequest::kAllocateTaskMemory and kGetTaskSize).
  virtual bool Allocate(double bytes) = 0;
  // Why the last Allocate failed: kNoMemory (too small a workspace), or
  // kNoTask when the task itself is gone (a server's link failed).
  virtual SessionFailure AllocationFailure() const { return SessionFailure::kNoMemory; }
  // Starts the task's thread.
  virtual void Start() = 0;
  // Whether Sessions::Make starts the task before it makes the session
  // window, so that the interpreter loads the package and runs its first
  // lines while the window is built (its GUI steps wait for the event
  // loop, which runs once the window is there). A local task does.
  virtual bool StartsBeforeWindow() const { return false; }
  // Makes the session window when the session's own making left it out:
  // kNone, else kNoWindow. A started task of a session whose window could
  // not be made is asked to quit and waited for, the GUI steps it hands
  // over served meanwhile.
  virtual SessionFailure MakeWindow() { return SessionFailure::kNone; }
  // GUI thread, once the window is made: tells the shell's windows the
  // settings (tell_windows_of_settings).
  virtual void TellWindowsOfSettings();
  // GUI thread: asks the task to quit (Exit, closing the window, a stop in
  // any session, the test input run out); a task waiting for input or a
  // key is woken.
  virtual void Quit() = 0;
  // After the task said it ended: waits for its thread, frees its ⎕WI
  // System object and closes its windows. Runs once.
  virtual void Finish() = 0;

  APLShell* shell() const { return shell_.get(); }
  TAPLSessionWin* window() const { return window_; }
  // 1 for the start-up session, then 2, 3, ... in the order made.
  int number() const { return number_; }

 protected:
  explicit Session(Sessions* owner) : owner_(owner) {}
  // Task thread or GUI thread: the task has ended with `status`; the
  // session is finished and dropped from the GUI thread's queue.
  void Ended(int status);
  // GUI thread: an input request of the session's task (the test input).
  void InputRequested();
  // Makes `task`'s shell and ⎕WI System object, then the session window
  // (the program's title) added to the shell: kNone, else kNoShell or
  // kNoWindow, what was made left for FreeParts.
  SessionFailure MakeShellAndWindow(APLTask* task);
  // The two halves of MakeShellAndWindow: the shell and System object
  // (kNone or kNoShell), then the window added to the shell (kNone or
  // kNoWindow).
  SessionFailure MakeShell(APLTask* task);
  SessionFailure MakeSessionWindow(APLTask* task);
  // Once `task`'s thread has ended: a System object it left (it never
  // reached its closing step) cleared and freed, its hard copy finished.
  void CloseTaskParts(APLTask* task);
  // Frees what is left of the parts: `task`'s System object, the shell
  // (before the task it names) and the window.
  void FreeParts(APLTask* task);

  Sessions* owner_;
  std::unique_ptr<APLShell> shell_;
  QPointer<TAPLSessionWin> window_;
  int number_ = 1;

  friend class Sessions;
};

// The program's sessions: the desktop and application-data files, the
// settings and the title they share, the list of sessions, New Session and
// the end of the program.
class Sessions {
 public:
  // `package_bytes`: the workspace size (bytes) the package asks for, −1
  // for none (the wssize setting × 1024 then applies). `log` (null: none) receives
  // every session's output as UTF-8.
  Sessions(Settings& settings, std::string title, std::int64_t package_bytes,
           std::function<void(const std::string&)> log);
  ~Sessions();

  // Makes the start-up session by default_apl and starts it. 0; else the
  // program's exit status: 0 when the dialog was cancelled, 1 when no
  // task could be made ("Cannot create initial APL task") or the task got
  // less than 100 KB of workspace ("Invalid WS size (less than 100 KB).
  // Program aborted"; a server is asked, 1000 and 1001), −1 when the
  // System object or window could not be made (out of memory).
  // `*made` tells whether a session now runs.
  int StartFirst(bool* made);
  // New Session from `from`: the task chosen by default_apl (the dialog a
  // child of `from`), its shell, System object and window placed 16 pixels
  // right of and below `from`, shown, the task started. False, with the
  // reason shown in a message box ("Cannot create new APL task", "Cannot
  // create new APL task - out of memory", "Cannot create new session
  // window - out of memory", "Could not get enough memory for new APL
  // task"), or silently when the dialog was cancelled; nothing of the
  // new session is left then.
  bool NewSession(TAPLSessionWin* from);
  // Runs the event loop until the last session has ended; answers the exit
  // status: the first non-zero status a session ended with, else 0.
  int Run();
  // Asks the session or ⎕WI child of `task` to quit (nothing for an unknown
  // task).
  void QuitTask(APLTask* task);
  // The number of sessions not yet finished.
  int Count() const { return static_cast<int>(sessions_.size()); }

  Settings& settings() { return settings_; }
  const std::string& title() const { return title_; }
  const std::function<void(const std::string&)>& log() const { return log_; }

 private:
  friend class Session;
  friend void quit_every_session();
  // Makes, wires, places and starts a session: kNoTask when no task could
  // be made (or a server's link failed while its workspace was asked
  // for), kNoShell without its shell or System object, kNoWindow without
  // its window, kNoMemory without its workspace.
  SessionFailure Make(const TaskChoice& choice, bool at_startup, TAPLSessionWin* from);
  // Finishes `s` from the event loop, once CommandUnderWay(s) is false;
  // the status becomes the program's when it is the first non-zero one.
  void SessionEnded(Session* s, int status);
  // Whether a command of the window of `s` may still be under way, so that
  // the window must not go yet: a New Session made from it, a modal dialog
  // of one of the session's windows (cancelled now, so that its command
  // returns), or any other event loop running inside the program's own.
  bool CommandUnderWay(Session* s);
  // The test input (ZEMA_TEST_INPUT) at an input request of `s`.
  void TestInputAt(Session* s);

  Settings& settings_;
  std::string title_;
  std::int64_t packageBytes_;
  std::function<void(const std::string&)> log_;
  std::vector<std::unique_ptr<Session>> sessions_;
  int made_ = 0;
  QPointer<TAPLSessionWin> makingFrom_;  // the window whose New Session runs
  bool running_ = false;                 // Run's event loop runs
  int status_ = 0;
  struct TestInput;
  std::vector<std::unique_ptr<TestInput>> inputs_;  // by session number − 1
};

// GUI thread, once `task`'s thread has ended: a ⎕HC job the task left open
// is finished (its file complete) and the printer freed for other tasks.
void close_task_hard_copy(APLTask* task);

// The steps every kind of task shares (a session's or a ⎕WI APL object's
// child, local or on a server). GUI thread.
// Once `task`'s thread has ended: a ⎕WI System object it left (it never
// reached its closing step) is cleared and freed.
void free_task_system(APLTask* task);
// Closes the windows of `shell` (null: none) and deletes them now, before
// the objects they use go.
void close_shell_windows(APLShell* shell);
// Makes `task`'s shell into `*shell` and the task's ⎕WI System object; the
// shell makes the task's debugger, explorer and keyboard window on demand
// and lists the task's ⎕WI Windows and Forms after its own windows; false
// when there is no memory for them (what was made is the caller's
// to free).
bool make_task_shell(APLTask* task, std::unique_ptr<APLShell>* shell);
// The program's working directory with "/" after it (empty when it cannot
// be had): where a task's ⎕HC files go.
std::string program_directory();
// Makes a local task with `front` and its two temporary files into `*task`
// and `*temps`, the task's file names (its home directory among them) and
// preferences from `settings`, its ⎕HC directory the program's; false when there is no memory
// for them (what was made is the caller's to free).
bool make_local_task(LocalTask::Front front, const Settings& settings, std::unique_ptr<LocalTask>* task,
                     std::unique_ptr<TaskTempFiles>* temps);

// GUI thread: asks the task of every session of the running program to
// quit (a stop in a packaged application ends the program); nothing when
// no Sessions object lives.
void quit_every_session();

// Makes a local session's task (LocalTask, which loads the package at
// its first input request), shell, System object and window: null with
// `*failure` (kNoTask, kNoShell, kNoWindow) when a part could not be made;
// the parts made are freed.
std::unique_ptr<Session> make_local_session(Sessions* owner, int number, SessionFailure* failure);

// Tests: writes the text of session `number`'s window (UTF-8) to the file
// ZEMA_TEST_SESSION_DUMP names (".N" added for session N above 1); nothing
// when it is unset.
void dump_session_window(TAPLSessionWin* w, int number);

}  // namespace zema
