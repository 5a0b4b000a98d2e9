// The one conversion between display-font text (the 8-bit characters the
// text windows and the ⎕WI objects hand to and from the workspace, see
// host/charset.h) and the Unicode text of Qt widgets and other programs.
// Every text that crosses between them, both ways (captions, items, typed
// keys, pastes and the clipboard), goes through this pair.
//
// Pure functions of the charset tables: safe on any thread.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace zema {

// Display-font text as Unicode: each character through the internal set to
// its Unicode (a character without one gives a blank); a line end (CR 0x0D,
// or LF 0x0A, which the font pair reads as the internal CR) becomes a line
// feed, a tab stays a tab.
QString font_text_to_unicode(std::string_view bytes);

// Display-font text as UTF-8, for texts handed on as UTF-8 (a message box's
// text built from workspace names): the characters between line ends go
// through font_text_to_unicode, the line ends (CR, LF) are kept as they are.
std::string font_text_to_utf8(std::string_view bytes);

// Unicode text as display-font characters: each character to the internal
// set (a look-alike, else '?') and out to the font; a paragraph or line
// separator (U+2029, U+2028, as Qt's text selections hold line breaks)
// becomes LF; other control characters (line ends, tabs) are kept as they
// are.
std::string unicode_to_font_text(const QString& text);

// File names between a file dialog and the program, which names files by
// their bytes (a name's characters are the name's bytes, one each). A name
// a dialog gives becomes the file system's own bytes for it
// (QFile::encodeName), one character each, so that the file it shows is
// the one opened: through unicode_to_font_text a letter outside ASCII would
// be a single byte of the font, not the bytes of the name on disk. A name
// handed to a dialog (a folder or file to start at) is read back the same
// way (QFile::decodeName).
std::string file_name_from_dialog(const QString& name);
QString file_name_for_dialog(std::string_view bytes);

}  // namespace zema
