/*
 * Connects a task's front-end callbacks to its session window. bind_local_front stores lambdas
 * that call WindowBinding's methods, and most of those methods look the window up afresh through
 * Window(), so a call made before SetTask, or once the window is gone, does nothing or answers a
 * default. Output is shown and, under hard copy, also printed. Input requests and taken lines also
 * reach every window of the shell as ready and busy messages. make_session_window creates the
 * window, lists it in the shell and ties its closing to the task's onQuitMenu handler.
 */
#include "program/window_binding.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/task.h"
#include "windows/edit_window.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "wi/event_ids.h"
#include "wi/qwi_system.h"

namespace zema {

void WindowBinding::Attach(TAPLSessionWin* window) {
  keyWindow_ = window;
  // Lines typed in the window are printed only for a binding made with prints_hard_copy; otherwise
  // print_hard_copy is left untouched.
  if (printsHardCopy_) window->print_hard_copy = [](const std::string& text) { write_printer(text.c_str(), 1); };
}

APLShell* WindowBinding::Shell() const { return task_ ? task_->shell : nullptr; }

void WindowBinding::Output(const std::string& text, const OutputHandling& how, bool error) {
  TAPLSessionWin* w = Window();
  if (!w) return;
  if (how.shown) {
    // The colour is saved and restored, so colour 2 covers only this append when `error` is set,
    // and a colour set earlier by ErrorColour stays in force afterwards.
    const int colour = w->colour_state;
    if (error) w->colour_state = 2;
    w->AppendSession(text.c_str(), how.overwrite);
    if (error) w->colour_state = colour;
  }
  if (printsHardCopy_ && how.printed) write_printer(text.c_str(), 1);
}

void WindowBinding::ServerOutput(const std::string& text, const OutputHandling& how, bool error) {
  TAPLSessionWin* w = Window();
  if (!w) return;
  // An error colour the server switched on earlier is dropped to 1 first, so only `error` colours
  // this text. Output then restores that 1, which leaves the colour off.
  if (w->colour_state == 2) w->colour_state = 1;
  Output(text, how, error);
}

bool WindowBinding::InputRequested() {
  TAPLSessionWin* w = Window();
  if (!w) return false;
  APLShell* shell = Shell();
  if (shell) shell->BringUpRequestedDebug();
  w->InputRequested();
  if (shell) shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  return true;
}

void WindowBinding::LineTaken() {
  if (APLShell* shell = Shell()) shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
}

void WindowBinding::QuadCC(int code) {
  // task_ is non-null here, because Window() answers null without it.
  if (TAPLSessionWin* w = Window()) w->QuadCC(code, printsHardCopy_ && task_->hardCopyMode == 1);
}

void WindowBinding::CursorAdd(int column, int line) {
  if (TAPLSessionWin* w = Window()) w->CursorAdd(column, line);
}

void WindowBinding::ErrorColour(bool on) {
  if (TAPLSessionWin* w = Window()) w->colour_state = on ? 2 : 1;
}

int WindowBinding::Keystroke() {
  // Runs on the task thread, so it reads the atomic keyWindow_ rather than calling window_. After
  // Detach it answers 3.
  TAPLSessionWin* w = keyWindow_;
  return w ? w->GetOneKeystroke() : 3;
}

std::string WindowBinding::CurrentLine(std::size_t limit) const {
  std::string line;
  TAPLSessionWin* w = Window();
  if (!w) return line;
  const MRichEdit* text = w->Contents;
  const int number = text->CharToLineNum(text->Caret());
  // One extra zero byte is reserved, and a negative line length still gives a one-byte buffer.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(0, text->LineLength(number))) + 1, '\0');
  const int n = text->GetLine(number, buffer.data(), static_cast<int>(buffer.size()));
  // Stops at the first CR or LF, or at `limit`. For example, the line "abc\r" with a limit of 2
  // gives "ab", each character passed through fontin.
  for (int i = 0; i < n && line.size() < limit; ++i) {
    if (buffer[i] == '\r' || buffer[i] == '\n') break;
    line.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(buffer[i]))));
  }
  return line;
}

void WindowBinding::CursorAddress(int out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = 0;
  TAPLSessionWin* w = Window();
  if (!w) return;
  const MRichEdit* text = w->Contents;
  const int caret = text->Caret();
  out[0] = caret - text->CharToLineStart(caret);
  out[1] = text->CharToLineNum(caret);
  // The width counts "m" characters less one: 800 pixels at 10 per "m" gives 79. The max(1, ...)
  // keeps a zero width from dividing.
  out[2] = text->width() / std::max(1, text->WidthOfM()) - 1;
  out[3] = text->GetLastVisibleLine() - text->GetFirstVisibleLine();
}

TAPLSessionWin* make_session_window(APLShell& shell, APLTask* task, const std::string& title) {
  TAPLSessionWin* window = nullptr;
  try {
    window = new TAPLSessionWin(title, task);
  } catch (const std::bad_alloc&) {
    // Without memory, the shell is left unchanged.
    return nullptr;
  }
  shell.session_window = window;
  shell.AddWindowToShell(window);
  // Closing the window raises the application's onQuitMenu event on its
  // System object when it has a handler: the application decides, in its
  // ⎕WE wait, whether to end.
  window->quit_menu_event = [task] {
    QwiSystem* system = task ? task->system : nullptr;
    // Closing counts as handled only when the System object's onQuitMenu check answers 3. With no
    // task or no System, it answers false.
    return system && system->CheckUserEvent(wi_event::onQuitMenu) == 3;
  };
  return window;
}

void tell_windows_of_settings(APLShell& shell) {
  for (const shell_message msg :
       {msg_keyboard_changed, msg_font_changed, msg_prefs_changed, msg_colours_changed, msg_prefs_windows})
    shell.BroadcastMsg(kind_any, msg, 0, nullptr);
}

void bind_editor_requests(LocalTask::Front& front, std::function<APLShell*()> shell) {
  front.full_screen_edit = [shell = std::move(shell)](const std::string& name, int option, int mode, int kind,
                                                      const std::string& text) {
    ObjectText given;
    given.kind = kind;
    given.text = text;
    // shell() is asked at each request, not once at binding, and any nonzero `mode` opens the
    // editor modally.
    return start_editor_request(shell(), name, option, mode != 0, given);
  };
}

void bind_local_front(LocalTask::Front& front, WindowBinding& binding, std::function<void()> line_requested) {
  // The lambdas hold a raw pointer, so `binding` must outlive every call made through `front`.
  WindowBinding* b = &binding;
  front.session_text = [b](const std::string& text, const OutputHandling& how) { b->Output(text, how, false); };
  front.line_requested = [b, then = std::move(line_requested)] {
    // `then` runs only when InputRequested found the window and did its step.
    if (b->InputRequested() && then) then();
  };
  front.line_taken = [b] { b->LineTaken(); };
  front.quad_cc = [b](int code) { b->QuadCC(code); };
  front.cursor = [b](int column, int line) { b->CursorAdd(column, line); };
  front.error_colour = [b](bool on) { b->ErrorColour(on); };
  front.keystroke = [b] { return b->Keystroke(); };
  front.current_line = [b](std::size_t limit) { return b->CurrentLine(limit); };
  front.cursor_address = [b](int out[4]) { b->CursorAddress(out); };
}

}  // namespace zema
