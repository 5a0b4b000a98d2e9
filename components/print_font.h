// Translation of display-font characters to the print font: the print font
// lacks some APL symbols, which are printed as a base character with a second
// character struck over it. Pure table look-up; safe on any thread.
#pragma once

#include <cstdint>

namespace zema {

// Reads character c (low 8 bits). Writes base and overstrike: c and 0 for
// codes below 0x80 and codes without a table row, else the row's base and
// overstrike (0 = none). Answers whether there is an overstrike.
bool translate_to_print_font(int c, std::uint8_t& base, std::uint8_t& overstrike);

// The display-font characters that print character c (low 8 bits): its base
// and overstrike (0 = none) as translate_to_print_font gives them, each
// written back as the display-font character whose glyph the print font has
// at that code. The print font keeps the display font's codes except where
// a table row moves a display character to another code (⎕ 0x8C prints at
// 0xB5, ∆ 0x91 at 0xCA…), so a base or overstrike code that such a row
// names stands for that row's character; a character without a row prints
// as itself. So ⍞ 0x8D gives ⎕ 0x8C with ' 0x27, ⍈ 0xD5 gives ⎕ with → 0x85.
void print_font_glyphs(int c, std::uint8_t& base, std::uint8_t& overstrike);

}  // namespace zema
