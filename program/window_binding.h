// The binding between a task and its session window, one for every kind of
// task that has one: the program's sessions (local and on a server) and the
// ⎕WI APL object's foreground children (local and on a server). The task's
// output, ⎕CC and cursor requests, error colour, single keys and the input
// it asks for and takes reach the window here; what differs between the
// kinds is a parameter (whether the session is printed under ⎕HC) or stays
// with the kind (test input, the packaged-application quit rule, ⎕WI
// notices). GUI thread unless said otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "program/local_task.h"

namespace zema {

class APLShell;
class APLTask;
class TAPLSessionWin;

class WindowBinding {
 public:
  // `window` answers the task's session window on the GUI thread (null:
  // none yet, or gone). `prints_hard_copy`: while the task's hard-copy
  // mode is 1 its session is printed as well as shown (its output, the
  // lines typed, ⎕CC 1's form feed); a session's is, a child's is not.
  WindowBinding(std::function<TAPLSessionWin*()> window, bool prints_hard_copy)
      : window_(std::move(window)), printsHardCopy_(prints_hard_copy) {}
  WindowBinding(const WindowBinding&) = delete;
  WindowBinding& operator=(const WindowBinding&) = delete;

  // The task, once made (read by the calls below; nothing is shown before).
  void SetTask(APLTask* task) { task_ = task; }
  APLTask* Task() const { return task_; }
  // The session window has been made: its keys go to the task from now on
  // and, when the session is printed, so do the lines typed in it.
  void Attach(TAPLSessionWin* window);
  // The task's thread has ended: no key is read from the window any more.
  void Detach() { keyWindow_ = nullptr; }

  // Output (display-font characters) at the end of the session, or with
  // `how.overwrite` over the caret's line; `error`: in the error colour.
  // Shown when `how.shown`; printed when the session is printed and
  // `how.printed` (the task's state when it wrote the output).
  void Output(const std::string& text, const OutputHandling& how, bool error);
  // A server's output (command 2005): as Output, in the error colour exactly
  // when `error`; an error colour that the server switched on before (2013)
  // does not colour it, and is off afterwards. The input state stays.
  void ServerOutput(const std::string& text, const OutputHandling& how, bool error);
  // Whether the window is there to show anything.
  bool Showing() const { return Window() != nullptr; }
  // The task waits for a line: a debugger a stop asked for comes up, the
  // window is told (a hidden one shows), then every window of the task's
  // shell hears that the interpreter is ready. False, nothing done, when
  // the window is not there.
  bool InputRequested();
  // The task took a line: the shell's windows hear that it is busy.
  void LineTaken();
  // ⎕CC `code` and a cursor move, in order with the output.
  void QuadCC(int code);
  void CursorAdd(int column, int line);
  // The interpreter's messages start (true) or end in the error colour.
  void ErrorColour(bool on);
  // Task thread: one typed key (internal code; 0 after an attention),
  // 3 when the window is not (or no longer) there.
  int Keystroke();
  // The line of the session text that holds the caret, up to its end and
  // at most `limit` characters, in internal characters: what a ⍞ read
  // finds already written (its prompt). Empty without the window.
  std::string CurrentLine(std::size_t limit) const;
  // The caret's column and line, the width of the text in characters (the
  // width of an "m", less one) and the lines visible; zeros without the
  // window.
  void CursorAddress(int out[4]) const;

 private:
  TAPLSessionWin* Window() const { return task_ ? window_() : nullptr; }
  APLShell* Shell() const;

  std::function<TAPLSessionWin*()> window_;
  const bool printsHardCopy_;
  APLTask* task_ = nullptr;
  std::atomic<TAPLSessionWin*> keyWindow_{nullptr};  // read on the task thread
};

// A session window for `task` titled `title`, made the session window of
// `shell` and listed there; null when there is no memory for it. Every
// kind of task makes its window here; its lines and attentions are hooked
// by the maker, as fits its kind of task. Closing it raises onQuitMenu
// (event 39) on the task's ⎕WI System object when the application has a
// handler for it (quit_menu_event).
TAPLSessionWin* make_session_window(APLShell& shell, APLTask* task, const std::string& title);
// The windows of `shell` (a new session window) take the keyboard, font,
// preferences, colours and window preferences in force.
void tell_windows_of_settings(APLShell& shell);

// Hooks a local task's front to `binding` (which outlives the task's
// thread): its output, ⎕CC and cursor requests, error colour, keys, and
// the lines it asks for and takes. `line_requested`, when given, runs
// after the binding's own step at each input request the window is there
// for.
void bind_local_front(LocalTask::Front& front, WindowBinding& binding, std::function<void()> line_requested = {});

// Hooks a local task's ⎕EDIT and )EDIT requests to editors opened in the
// shell `shell` answers at each request (start_editor_request): modal
// when a running function asks, the interpreter then waiting for it.
void bind_editor_requests(LocalTask::Front& front, std::function<APLShell*()> shell);

}  // namespace zema
