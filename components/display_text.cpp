/*
 * Converts text between the 8-bit display font and Qt's Unicode, one character at a time through
 * the charset tables, and passes file names between dialogs and the program's byte names unchanged
 * on disk.
 */
#include "components/display_text.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>

#include "host/charset.h"

namespace zema {

QString font_text_to_unicode(std::string_view bytes) {
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // CR and LF each give a line feed, so a CR LF pair gives two.
    if (c == 0x0D || c == 0x0A) s.append(QChar('\n'));
    else if (c == '\t') s.append(QChar('\t'));
    else s.append(QChar(convert_to_unicode(fontin(c))));
  }
  return s;
}

std::string font_text_to_utf8(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  std::size_t from = 0;
  while (from < bytes.size()) {
    // npos (no line end left) is clamped to the size, so the last piece runs to the end; "a\r\nb"
    // converts "a", "" and "b", keeping the CR and LF bytes.
    const std::size_t end = std::min(bytes.find_first_of("\r\n", from), bytes.size());
    utf8 += font_text_to_unicode(bytes.substr(from, end - from)).toStdString();
    if (end < bytes.size()) utf8 += bytes[end];
    from = end + 1;
  }
  return utf8;
}

std::string unicode_to_font_text(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const char32_t u : text.toUcs4()) {
    // Separators become LF; other controls below 0x20 pass as their own byte; every other
    // character goes through the internal set to the font.
    if (u == 0x2028 || u == 0x2029) bytes.push_back('\n');
    else if (u < 0x20) bytes.push_back(static_cast<char>(u));
    else bytes.push_back(static_cast<char>(fontout(convert_from_unicode(u))));
  }
  return bytes;
}

std::string file_name_from_dialog(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString file_name_for_dialog(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace zema
