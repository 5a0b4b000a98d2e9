// The APL key filter: turns the key presses of every window of the
// application into APL characters through the current keyboard map
// (host/keymaps.h), from the X keysym and X modifier state that Qt's key
// events carry. GUI thread only.
#pragma once

#include <QObject>

namespace zema {

// Installed on the application, it sees every key press before its widget.
// A press whose native keysym the map translates (translate_key_event, with
// the live settings apl_keyboard, unified_keyboard and alt_key_for_syms) is
// replaced: the widget receives a key press of the same key, no modifiers
// and the APL character as its text, and the shortcut override before it
// is accepted, so that no shortcut takes the key. Every other event passes
// untouched
// (key events without a native keysym too, such as the offscreen
// platform's own).
class AplKeyFilter : public QObject {
 public:
  // The unshifted keysym of a key event: the one last seen for its key code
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

}  // namespace zema
