// TAPLWatchWindow: the window that would show an expression's value each
// time the interpreter stops. A packaged application refuses every watch
// expression, so the commands that open one (the session window's and the
// debugger's Watch) make it, are refused, and free it again: it never joins
// a shell's list, captures output or is evaluated. GUI thread only.
#pragma once

#include <string>

#include "windows/shell_text.h"

class QLabel;
class QLineEdit;

namespace zema {

class TAPLSessionWin;

class TAPLWatchWindow : public TAPLShellText {
 public:
  // Caption "Watch Window", kind_watch, 388 × 291 (minimum height 150):
  // "Watching:" and the expression field (APL dialog font) above the
  // read-only text; the hidden "Modified" label; File ▸ Save as Text File,
  // Print Window (Ctrl+P), Close (Ctrl+W). Placed from
  // watch_win_default_x/y/w/h when the width is at least 1. No
  // expression, an empty collection.
  explicit TAPLWatchWindow(QWidget* owner = nullptr);

  // Always kDomainError (DOMAIN ERROR) and nothing else: no expression is
  // watched.
  int SetWatchExpression(const char* expression);
  // `*out` ← the expression, null when none.
  void GetWatchExpression(char** out);
  // Whether the window has an expression.
  bool WatchOn() const { return expression_ != nullptr; }
  // Empties the collection of captured output.
  void ClearText();
  // Appends `text` to the collection (room for it and 1000 bytes more
  // when it does not fit). Without room: "Cannot update watch window"
  // through out_of_memory and, when this window captures the shell's
  // output, the shell drops further output.
  void AddToText(const char* text);
  const std::string& collected() const { return collection_; }

  QLabel* WatchingLabel = nullptr;
  QLineEdit* Expression = nullptr;
  QLabel* ModifiedLabel = nullptr;
  QMenu* FileMenu = nullptr;

 private:
  char* expression_ = nullptr;  // never set: every expression is refused
  std::string last_value_;
  int last_length_ = -1;
  std::string collection_;
  bool closing_ = false;
  bool shown_once_ = false;
};

// The Watch command of `shell`: a watch window owned by its session
// window is made and offered no expression; refused, it is freed unseen.
// "Cannot create watch window" through out_of_memory when it cannot be
// made.
void open_watch_window(APLShell* shell);
// Installs the session window's Watch command (show_watch).
void install_watch_command(TAPLSessionWin* window);

}  // namespace zema
