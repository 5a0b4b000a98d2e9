// Typing as the X platform delivers keys: each character of a text becomes
// a press and release carrying the X key code of its key on a US keyboard,
// its X keysym and the X modifier state (Shift for the shifted symbols and
// capitals), so that the APL key filter (windows/key_filter.h) sees it as
// it sees a person's typing.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <cstring>
#include <string_view>

#include "host/keymaps.h"

namespace zema::testing_support {

// The X key code of `c`'s key on a US keyboard and whether Shift is held
// for it; 0 for a character no key of the table types.
inline int us_key_code(char c, bool* shift) {
  static constexpr char kRows[] = "1234567890-=qwertyuiop[]asdfghjkl;'zxcvbnm,./`\\";
  static constexpr char kShifted[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?~|";
  static constexpr int kCodes[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27,
                                   28, 29, 30, 31, 32, 33, 34, 35, 38, 39, 40, 41, 42, 43, 44, 45,
                                   46, 47, 48, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 49, 51};
  *shift = false;
  if (c == ' ') return 65;
  if (const char* p = std::strchr(kRows, c); p && c) return kCodes[p - kRows];
  if (const char* p = std::strchr(kShifted, c); p && c) {
    *shift = true;
    return kCodes[p - kShifted];
  }
  return 0;
}

// Presses and releases the key of each character of `ascii` on `to`.
inline void type_x_keys(QWidget* to, std::string_view ascii) {
  for (const char c : ascii) {
    bool shift = false;
    const int code = us_key_code(c, &shift);
    const unsigned state = shift ? unsigned{kXShift} : 0u;
    const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
    const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : static_cast<unsigned char>(c);
    const QString text(QChar(static_cast<unsigned char>(c)));
    QKeyEvent press(QEvent::KeyPress, key, mods, static_cast<quint32>(code), static_cast<quint32>(c), state, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, static_cast<quint32>(code), static_cast<quint32>(c), state, text);
    QApplication::sendEvent(to, &release);
  }
}

}  // namespace zema::testing_support
