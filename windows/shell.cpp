/*
 * Keeps, for each task, a singly linked list of its session-manager windows, threaded through each
 * window's next_window field, and links every task's shell into one chain headed by g_first_shell.
 * Windows join and leave through AddWindowToShell and DeleteWindowFromShell; leaving also clears
 * the single-window fields and the iteration cursor that name the window. Both iterations keep
 * their place in a stored cursor (window_cursor_, app_cursor_), so a Get-First call must come
 * before its Get-Next calls. Activation can walk the whole chain across shells, BroadcastMsg moves
 * its walk onto the GUI thread, and the single windows are made on first use through the installed
 * maker functions.
 */
#include "windows/shell.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <new>

#include "host/result_codes.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "components/rich_edit.h"
#include "windows/debug_window.h"
#include "windows/explorer_window.h"
#include "windows/shell_text.h"
#include "windows/shell_window.h"
#include "windows/window_menus.h"

namespace zema {

namespace {

// Head of the shell chain; each shell links to the next through next_shell_. Within this file only
// AppendToChain and UnlinkFromChain change it.
APLShell* g_first_shell = nullptr;

}  // namespace

APLShell* first_apl_shell() { return g_first_shell; }

void out_of_memory(const std::string& text, int action) {
  ShowMessageBox("Out of memory - " + text, "ZEMA Error", 16);
  // Any other action returns to the caller. The box is shown before the throw, so the message
  // appears even when the caller unwinds.
  if (action == 4) throw std::bad_alloc();
}

// A null widget is ignored. The widget is shown first, so a hidden one becomes visible before it
// is restored, raised, activated and focused.
void activate_widget(QWidget* w) {
  if (!w) return;
  w->show();
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
  w->setFocus();
}

// The back pointer lets the task find its shell; a null task is skipped.
APLShell::APLShell(APLTask* task) : task_(task) {
  if (task_) task_->shell = this;
}

APLShell::~APLShell() {
  // The remaining windows are detached, not deleted: clearing owner_shell and next_window leaves
  // no window pointing at this shell or along its old list. The next link is read before it is
  // cleared.
  for (TAPLShellWindow* w = first_window_; w;) {
    TAPLShellWindow* next = w->next_window;
    w->owner_shell = nullptr;
    w->next_window = nullptr;
    w = next;
  }
  UnlinkFromChain();
  // The task's pointer is cleared only while it still names this shell, so another shell stored in
  // the task later is left alone.
  if (task_ && task_->shell == this) task_->shell = nullptr;
}

void APLShell::AppendToChain() {
  // The walk holds a pointer to the link itself, so the same store at the end serves both an empty
  // chain and a tail. Finding this shell already linked makes the call do nothing, so the chain
  // holds no duplicate.
  APLShell** at = &g_first_shell;
  while (*at) {
    if (*at == this) return;
    at = &(*at)->next_shell_;
  }
  *at = this;
  next_shell_ = nullptr;
}

void APLShell::UnlinkFromChain() {
  // The same pointer-to-link walk: storing next_shell_ through *at removes this shell whether it
  // is the head or further along.
  for (APLShell** at = &g_first_shell; *at; at = &(*at)->next_shell_) {
    if (*at == this) {
      *at = next_shell_;
      next_shell_ = nullptr;
      return;
    }
  }
}

// A window that is already listed only has its owner set again: it keeps its place and no menu
// update is sent. A new window goes at the tail, and window_menus_changed is then called.
void APLShell::AddWindowToShell(TAPLShellWindow* w) {
  if (!w) return;
  TAPLShellWindow** at = &first_window_;
  while (*at) {
    if (*at == w) {
      w->owner_shell = this;
      return;
    }
    at = &(*at)->next_window;
  }
  *at = w;
  w->next_window = nullptr;
  w->owner_shell = this;
  window_menus_changed();
}

void APLShell::DeleteWindowFromShell(TAPLShellWindow* w) {
  if (!w) return;
  // A watch window that captures output gives the session its ⎕PW back.
  if (w == watch_output) WatchOutput(nullptr);
  // The owner is cleared only when it names this shell, even if `w` turns out not to be in this
  // list.
  if (w->owner_shell == this) w->owner_shell = nullptr;
  for (TAPLShellWindow** at = &first_window_; *at; at = &(*at)->next_window) {
    if (*at == w) {
      *at = w->next_window;
      w->next_window = nullptr;
      // Every field still naming `w` is cleared, so neither the iteration cursor nor the
      // single-window pointers outlive its removal. A later BringUpDebug, BringUpExplorer or
      // ShowKeymapWindow then makes a new window.
      if (window_cursor_ == w) window_cursor_ = nullptr;
      if (session_window == w) session_window = nullptr;
      if (debug_window == w) debug_window = nullptr;
      if (explorer_window == w) explorer_window = nullptr;
      if (keymap_window == w) keymap_window = nullptr;
      window_menus_changed();
      return;
    }
  }
}

TAPLShellWindow* APLShell::GetFirstShellWindow(int kind) {
  // The cursor is reset first, so after a search that finds nothing GetNextShellWindow returns
  // null.
  window_cursor_ = nullptr;
  for (TAPLShellWindow* w = first_window_; w; w = w->next_window) {
    if (kind == kind_any || w->window_kind == kind) {
      window_cursor_ = w;
      return w;
    }
  }
  return nullptr;
}

TAPLShellWindow* APLShell::GetNextShellWindow(int kind) {
  // The walk continues from the cursor. If the cursor's window was removed in between, the cursor
  // is null and the walk ends. At the end of the list the cursor is cleared, so further calls keep
  // returning null.
  if (!window_cursor_) return nullptr;
  for (TAPLShellWindow* w = window_cursor_->next_window; w; w = w->next_window) {
    if (kind == kind_any || w->window_kind == kind) {
      window_cursor_ = w;
      return w;
    }
  }
  window_cursor_ = nullptr;
  return nullptr;
}

std::vector<QWidget*> APLShell::AppWindows() const {
  std::vector<QWidget*> out;
  // A fresh list is built on each call: shell windows in list order, then whatever qwi_windows
  // returns when it is installed.
  for (TAPLShellWindow* w = first_window_; w; w = w->next_window) out.push_back(w);
  if (qwi_windows)
    for (QWidget* w : qwi_windows()) out.push_back(w);
  return out;
}

QWidget* APLShell::GetFirstAppWindow() {
  app_cursor_ = -1;
  return GetNextAppWindow();
}

QWidget* APLShell::GetNextAppWindow() {
  // The list is rebuilt on each call and indexed by app_cursor_, so windows added or removed
  // between calls shift the positions. Example with three windows: the cursor goes from −1 to 0
  // and returns all[0]. With the cursor at 2, 2 + 1 ≥ 3, so the cursor is pinned at 3 and null
  // comes back, as it does on every later call while the size stays 3.
  const std::vector<QWidget*> all = AppWindows();
  if (app_cursor_ + 1 >= static_cast<int>(all.size())) {
    app_cursor_ = static_cast<int>(all.size());
    return nullptr;
  }
  return all[static_cast<std::size_t>(++app_cursor_)];
}

int APLShell::FindNamedEditWindow(const std::string& name) const {
  int i = 0;
  // Every window is counted, not only editors, so the result is a position in the whole list, the
  // form ActivateWindow's index takes. An empty name never matches, which gives −1.
  for (TAPLShellWindow* w = first_window_; w; w = w->next_window, ++i)
    if (!name.empty() && w->EditedName() == name) return i;
  return -1;
}

void APLShell::BroadcastMsg(window_kind kind, shell_message msg, int arg, void* ptr) {
  if (!on_gui_thread()) {
    // Widgets are touched on the GUI thread only; the list changes only
    // there too, so the walk is made there.
    synchronize([&] { BroadcastMsg(kind, msg, arg, ptr); });
    return;
  }
  for (TAPLShellWindow* w = first_window_; w;) {
    TAPLShellWindow* next = w->next_window;
    if (kind == kind_any || w->window_kind == kind) w->AcceptMsg(msg, arg, ptr);
    w = next;
  }
}

void APLShell::ActivateWindow(int index, TAPLShellWindow* w) {
  // A non-negative index looks only at this shell's own list; an index past its end does nothing.
  if (index >= 0) {
    int i = 0;
    for (TAPLShellWindow* x = first_window_; x; x = x->next_window, ++i)
      if (i == index) {
        activate_widget(x);
        return;
      }
    return;
  }
  // The application window after `w` over the whole walk (each shell's
  // own windows, then its task's ⎕WI windows). From the last window of the
  // last shell the walk comes round to the first window of the first shell;
  // from the last window of another shell it goes on to the next shell
  // that has a window, and when only empty shells follow, or `w` is in no
  // list, nothing happens.
  bool found = false;
  for (APLShell* s = g_first_shell; s; s = s->next_shell_) {
    const std::vector<QWidget*> windows = s->AppWindows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (found) {
        activate_widget(windows[i]);
        return;
      }
      if (windows[i] != w) continue;
      found = true;
      // Example: shell A holds [a1, a2] and shell B holds [b1]. For w = b1, the last window of the
      // last shell, a1 is activated. For w = a2, found is set, the walk goes on into B, and b1 is
      // activated.
      if (i + 1 == windows.size() && !s->next_shell_) {
        const std::vector<QWidget*> first = g_first_shell->AppWindows();
        if (!first.empty()) activate_widget(first.front());
        return;
      }
    }
  }
}

void APLShell::ActivateAppWindow(int index, QWidget* from) {
  (void)from;
  int i = 0;
  for (APLShell* s = g_first_shell; s; s = s->next_shell_)
    for (QWidget* w : s->AppWindows())
      if (i++ == index) {
        activate_widget(w);
        return;
      }
}

void APLShell::CloseAllWindows() {
  // The head is fetched again on each pass because DeleteWindowFromShell has just unlinked the
  // previous one, so the loop ends once the list is empty. Each window is unlinked before close,
  // so its close handling sees it already out of the list.
  while (TAPLShellWindow* w = GetFirstShellWindow(kind_any)) {
    DeleteWindowFromShell(w);
    w->close();
  }
}

void APLShell::WatchOutput(TAPLShellText* w) {
  // Equal pointers include null with null, so ending a capture that is not active changes nothing.
  if (!task_ || w == watch_output) return;
  if (!w) {
    // With no saved width (−1), ⎕PW is left as it is.
    if (saved_print_width != -1) task_->SetQuadPW(saved_print_width);
  } else {
    // The width is saved only when no window is capturing yet, so moving the capture from one
    // watch window to another keeps the session's first ⎕PW.
    if (!watch_output) saved_print_width = static_cast<std::int16_t>(task_->GetQuadPW());
    const QFontMetrics m(w->Contents->font());
    // Width is measured in advances of "m", at least 1 to keep the division defined. Example: a
    // 400-pixel text control with an 8-pixel "m" gives ⎕PW 400 / 8 − 1 = 49.
    const int em = std::max(1, m.horizontalAdvance(QLatin1Char('m')));
    task_->SetQuadPW(w->Contents->width() / em - 1);
  }
  watch_output = w;
}

void APLShell::BringUpExplorer() {
  if (!explorer_window) {
    if (!make_explorer_window) return;  // no explorer in this program yet
    TAPLShellWindow* w = make_explorer_window(this);
    if (!w) {
      out_of_memory("Can't create explorer window", 2);
      return;
    }
    // The window is recorded and listed before it is shown, so DeleteWindowFromShell can clear
    // explorer_window if the window goes away.
    explorer_window = w;
    AddWindowToShell(w);
    w->show();
    // The initial selection is set only after show, and only when the maker returned a
    // TAPLExplorer.
    if (auto* explorer = dynamic_cast<TAPLExplorer*>(w)) explorer->ShowInitialSelection();
  }
  activate_widget(explorer_window);
}

void APLShell::BringUpDebug(int mode, const char* text) {
  if (!debug_window) {
    if (!make_debug_window) return;  // no debugger in this program
    TAPLShellWindow* w = make_debug_window(this);
    if (!w) {
      out_of_memory("Can't create debug window", 2);
      return;
    }
    debug_window = w;
    AddWindowToShell(w);
  }
  // This runs on every call, not only the first, so a debugger that is already open moves to the
  // new stop. A window that is not a TAPLDebugWin is only activated.
  if (auto* debugger = dynamic_cast<TAPLDebugWin*>(debug_window)) debugger->SetStoppedAt(mode, text);
  activate_widget(debug_window);
}

void APLShell::BringUpRequestedDebug() {
  if (!task_) return;
  // Taking the request and storing −1 happen in one exchange, so a request is acted on once. A
  // negative value means nothing was asked.
  const int mode = task_->debugMode.exchange(-1);
  if (mode >= 0) BringUpDebug(mode, task_->debugText.c_str());
}

void APLShell::ShowKeymapWindow() {
  if (!keymap_window) {
    if (!make_keymap_window) return;  // no keyboard window in this program yet
    TAPLShellWindow* w = make_keymap_window(this);
    if (!w) {
      out_of_memory("Can't create keyboard layout window", 2);
      return;
    }
    keymap_window = w;
    AddWindowToShell(w);
  }
  activate_widget(keymap_window);
}

namespace {
// One question, shared by every shell; installed through set_create_class_question.
int (*g_create_class_question)(APLShell*, const char*) = nullptr;
}  // namespace

int APLShell::AskCreateClass(const char* name) {
  return g_create_class_question ? g_create_class_question(this, name) : kNonceError;
}

void APLShell::set_create_class_question(int (*ask)(APLShell*, const char*)) { g_create_class_question = ask; }

}  // namespace zema
