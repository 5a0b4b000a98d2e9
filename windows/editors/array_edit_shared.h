// What the array editor's source files (array_edit_*.cpp and
// array_element_editor.cpp) share: the longest name it makes, the blue of
// its labels and selection, its error box, the reading of words out of a
// value's bytes, and the object-instance hook. Private to those
// files; GUI thread only.
#pragma once

#include <QColor>

#include <cstdint>
#include <cstring>
#include <string>

#include "components/display_text.h"
#include "host/array_image.h"
#include "platform/message_box.h"
#include "windows/editors/array_edit_window.h"

namespace zema::array_edit {

// The longest name the editor makes up or opens.
constexpr int kMaxName = 100;
// The blue of the type label and of painted selected cells.
inline const QColor kBlue(0x00, 0x00, 0xFF);

// Shows `text` (display-font characters) in the editor's error box.
inline void error_box(const std::string& text) { ShowMessageBox(font_text_to_utf8(text), "ZEMA Error", 16); }

// The 32-bit word at byte `off` of `p`.
inline std::uint32_t word(const std::uint8_t* p, std::size_t off) {
  std::uint32_t w;
  std::memcpy(&w, p + off, 4);
  return w;
}

// A converter's message (internal code) in the display font.
std::string display_message(const char* message);
// Why a conversion failed, for the box that says so: the converter's words
// (display font), or the name of its code (as the interpreter reports it)
// when it gave none.
std::string failure_reason(int code, const std::string& words);

// Opens the instance editor on an object reference (set_instance_editor);
// null until a program installs one.
extern void (*g_instance_editor)(TAPLGeneralEditWin* from, std::int32_t object);

}  // namespace zema::array_edit
