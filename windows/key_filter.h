// The APL key filter: turns the key presses of the APL windows (the
// session manager's windows and dialogs, ⎕WI windows) into APL characters
// through the current keyboard map (host/keymaps.h), from the X keysym and
// X modifier state that Qt's key events carry. The text of every other
// window (Qt's file, font, colour and print dialogs, message boxes, the
// session-kind dialog) is typed as the X server gives it: a file name
// typed in a file dialog is the name the user sees on the keys. GUI thread
// only.
#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace zema {

// Installed on the application, it sees every key press before its widget.
// A press on a widget of an APL window (apl_keyboard_applies) whose native
// keysym the map translates (translate_key_event, with
// the live settings apl_keyboard, unified_keyboard and alt_key_for_syms) is
// replaced: the widget receives a key press of the same key, no modifiers
// (the X state kept as its native modifiers) and the APL character as its text, and the shortcut override before it
// is accepted, so that no shortcut takes the key. Every other event passes
// untouched
// (key events without a native keysym too, such as the offscreen
// platform's own).
class AplKeyFilter : public QObject {
 public:
  // The unshifted keysym of a key event: the keysym at index 0 of its key
  // code in the X server's map (x_keyboard_lookup) when the application is
  // on X and the key has one; else the one last seen for its key code
  // without Shift, Caps Lock or AltGr when there was one, else `keysym` with
  // a capital letter folded to its small letter and, on a US or UK layout,
  // a shifted symbol of the top rows folded to its key's own character.
  int UnshiftedKeysym(int scan_code, int keysym, unsigned state);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool resending_ = false;
  int learned_[256] = {};
};

// Installs one filter on the application (again: nothing).
void install_apl_key_filter();

// While the filter sends a translated key press on to its widget: the byte
// the X key lookup gave for the press the user made (0 for none), which a
// ⎕WI key-down event reports rather than the APL character sent in its
// place; -1 at any other time.
int resent_key_raw_byte();

// The internal code the keyboard map gives for the key of release `k` on
// `widget` under the release's X state, as the filter would for a press of
// that key (a release types nothing, but a ⎕WI key-up event reports the
// code); 0 when the filter is not installed, the widget's window is no APL
// window, the event carries no keysym, or the map leaves the key alone.
int released_key_apl_code(const QKeyEvent* k, const QWidget* widget);

// Makes `window` (a top-level widget) an APL window: the key filter
// translates the key presses of its widgets. Each APL window's class does
// this when it is made.
void mark_apl_keyboard_window(QWidget* window);
// Whether the key filter translates key presses on `w`: its window is an
// APL window. A popup (a menu, a completer's list) is none.
bool apl_keyboard_applies(const QWidget* w);

// The application's own key hook, installed on the application after the
// APL key filter so that it sees each key press first. For a key press:
// - Control+N (any further modifier) toggles the APL keyboard (live
//   settings' set_keyboard_layout: 4 when apl_keyboard is on, else 3) and
//   sends message 103 to every window of the first shell (when there is
//   one); the press is consumed.
// - F1...F15: function key n = the F number, plus 15 with Shift, plus 30
//   with Control; for n up to 45 whose ⎕PFKEY text is set (pf_key_text,
//   display-font characters) each character is sent at once, in order, to
//   the widget the press was for as a key press with the press's
//   modifiers less Control (under which nothing is typed): a character whose low 7 bits are 8, 9, 10 or 13, or 27 is
//   Backspace, Tab, Return (CR as its text) or Escape; any other is a key
//   of that code with the character (through the display-text
//   conversion) as its text. The press is consumed. An unset key and
//   n above 45 pass.
// The shortcut override before a press that the hook takes is accepted,
// so that no menu shortcut takes it first. Every other event passes; so
// do the key presses the hook sends itself. GUI thread.
class AppKeyHook : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  bool sending_ = false;
};

// Installs one hook on the application (again: nothing); start-up calls
// it once the APL key filter is installed.
void install_app_key_hook();

}  // namespace zema
