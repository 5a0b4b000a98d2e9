// Xlib's names clash with Qt's (KeyPress, None, Bool): this file holds the
// only calls into Xlib and shows none of its types.
#include "windows/x_keyboard.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zema {

namespace {

XKeyboardLookup test_lookup;

Display* x_display() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace

XKeyboardLookup x_keyboard_lookup() {
  if (test_lookup.keycode || test_lookup.character || test_lookup.unshifted) return test_lookup;
  Display* display = x_display();
  if (!display) return {};
  XKeyboardLookup x;
  x.keycode = [display](int keysym) { return static_cast<int>(XKeysymToKeycode(display, static_cast<KeySym>(keysym))); };
  x.character = [display](int keycode, unsigned state) {
    XKeyEvent press{};
    press.type = KeyPress;
    press.display = display;
    press.root = press.window = DefaultRootWindow(display);
    press.state = state;
    press.keycode = static_cast<unsigned>(keycode);
    press.same_screen = True;
    char text[8] = {};
    KeySym keysym = 0;
    const int n = XLookupString(&press, text, sizeof text, &keysym, nullptr);
    return n > 0 ? static_cast<int>(static_cast<unsigned char>(text[0])) : 0;
  };
  x.unshifted = [display](int keycode) {
    int first = 0, last = 0;
    XDisplayKeycodes(display, &first, &last);
    if (keycode < first || keycode > last) return 0;
    // A request of its own: Xlib's cached map is not told of later changes,
    // whose notices reach Qt's connection, not Xlib.
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &per);
    if (!syms) return 0;
    const int keysym = per > 0 ? static_cast<int>(syms[0]) : 0;
    XFree(syms);
    return keysym;
  };
  return x;
}

void set_x_keyboard_lookup_for_test(XKeyboardLookup lookup) { test_lookup = std::move(lookup); }

}  // namespace zema
