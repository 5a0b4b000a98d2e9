// The X server's keyboard map as the keyboard window's non-APL picture
// and the APL key filter read it: the key code of a keysym, the character a
// press of that key gives under a modifier state and a key's unshifted
// keysym. GUI thread.
#pragma once

#include <functional>

namespace zema {

struct XKeyboardLookup {
  // The key code that types `keysym` (0: no key does).
  std::function<int(int keysym)> keycode;
  // The Latin-1 character (one byte, 0 for none) that a press of key code
  // `keycode` gives under the X modifier state `state` (1 Shift, 8 Mod1,
  // 0x10 Mod2).
  std::function<int(int keycode, unsigned state)> character;
  // The keysym at index 0 of key code `keycode` in the X server's current
  // map (the key's unshifted symbol; 0 for none), asked of the server at
  // each call so that a map changed since start-up counts.
  std::function<int(int keycode)> unshifted;
};

// The map of the X display the application is on; the functions empty
// when it is on none (the offscreen platform, say). Tests may replace it.
XKeyboardLookup x_keyboard_lookup();
// Tests: x_keyboard_lookup answers `lookup` from now on (all functions
// empty: the X display's map again).
void set_x_keyboard_lookup_for_test(XKeyboardLookup lookup);

}  // namespace zema
