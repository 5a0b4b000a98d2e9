// The text formats of export and import: plain text in the host character
// set (type 5), UTF-16 (6) and UTF-8 (7). A character vector is written as
// it stands, any other array as its display, one line per row; a file is
// read back as one character vector, line ends included, each CR LF pair
// reduced to a CR.
#include <cstring>

#include "host/array_export.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/utilities.h"

namespace zema {

namespace {

constexpr std::uint8_t kCr = 0x0D, kLf = 0x0A, kHighMinus = 0x40, kMinus = 0x5F;

// Writes internal characters in one of the three encodings.
class TextWriter {
 public:
  TextWriter(ConversionType type, ExportOutput& out) : type_(type), out_(out) {
    if (type_ == conv::kUtf16) unit(0xFEFF);
  }
  // One character; with `line_breaks` a CR becomes the line end (LF).
  void put(std::uint8_t c, bool line_breaks) {
    if (line_breaks && c == kCr) return line_end();
    if (c == kHighMinus) c = kMinus;
    switch (type_) {
      case conv::kUtf16: unit(convert_to_unicode(c)); break;
      case conv::kUtf8: utf8(convert_to_unicode(c)); break;
      default:
        // The font code of internal LF is a glyph; a text file holds the
        // character itself.
        out_.put(static_cast<char>(c == kLf ? 0x0A : fontout(c)));
        break;
    }
  }
  void line_end() {
    if (type_ == conv::kUtf16)
      unit(0x000A);
    else
      out_.put('\n');
  }

 private:
  void unit(std::uint16_t u) {
    char b[2];
    std::memcpy(b, &u, 2);
    out_.put(b, 2);
  }
  void utf8(std::uint16_t u) {
    if (u < 0x80) {
      out_.put(static_cast<char>(u));
    } else if (u < 0x800) {
      out_.put(static_cast<char>(0xC0 | (u >> 6)));
      out_.put(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out_.put(static_cast<char>(0xE0 | (u >> 12)));
      out_.put(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out_.put(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  ConversionType type_;
  ExportOutput& out_;
};

// Calls `emit(internal character)` for each character of the text in its
// encoding, CR LF pairs already reduced to CR. Never reads at or past `end`.
template <class Emit>
void decode_text(ConversionType type, const char* text, const char* end, Emit emit) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const auto* e = reinterpret_cast<const std::uint8_t*>(end);
  int previous = -1;
  auto put = [&](std::uint8_t c) {
    if (!(previous == kCr && c == kLf)) emit(c);
    previous = c;
  };
  if (type == conv::kUtf16) {
    const std::size_t units = static_cast<std::size_t>(e - p) / 2;
    bool swap = false;
    std::size_t i = 0;
    auto unit_at = [&](std::size_t k) {
      std::uint16_t u;
      std::memcpy(&u, p + 2 * k, 2);
      return swap ? static_cast<std::uint16_t>((u >> 8) | (u << 8)) : u;
    };
    if (units > 0 && unit_at(0) == 0xFEFF) {
      i = 1;
    } else if (units > 0 && unit_at(0) == 0xFFFE) {
      swap = true;
      i = 1;
    }
    for (; i < units; ++i) {
      const std::uint16_t u = unit_at(i);
      if (u == 0) break;
      put(convert_from_unicode(u));
    }
    return;
  }
  if (type == conv::kUtf8) {
    auto continuation = [&](const std::uint8_t* q) { return q < e && (*q & 0xC0) == 0x80; };
    while (p < e && *p != 0) {
      std::uint32_t u;
      if (*p < 0x80) {
        u = *p++;
      } else if ((*p & 0xE0) == 0xC0 && continuation(p + 1)) {
        u = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        p += 2;
      } else if ((*p & 0xF0) == 0xE0 && continuation(p + 1) && continuation(p + 2)) {
        u = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        p += 3;
      } else {
        // A byte out of place, a four-byte lead or a cut-off sequence: only
        // that byte is taken.
        u = '?';
        ++p;
      }
      put(convert_from_unicode(u));
    }
    return;
  }
  // Plain text: the host's line end CR LF is one CR (both bytes read as CR).
  int previous_byte = -1;
  while (p < e && *p != 0) {
    const std::uint8_t b = *p++;
    if (!(previous_byte == 0x0D && b == 0x0A)) put(fontin(b));
    previous_byte = b;
  }
}

}  // namespace

int array_to_text(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                  const ElementFormatter* formatter, char* message) {
  const ArrayImage image(array);
  if (image.type() == kExportChar && image.rank() == 1) {
    TextWriter writer(type, out);
    const std::uint32_t n = image.length(0);
    const std::uint8_t* chars = image.data();
    for (std::uint32_t i = 0; i < n && out.status() == 0; ++i) writer.put(chars[i], true);
    return out.status();
  }
  if (!formatter) {
    report_error("Could not create text form of array - valid only for local APL task", message);
    return kFileIoError;
  }
  const std::uint8_t* matrix = nullptr;
  if (const int rc = formatter->format(formatter->context, array, &matrix)) return rc;
  if (!matrix || ArrayImage(matrix).type() != kExportChar || ArrayImage(matrix).rank() != 2) return kNonceError;
  const ArrayImage m(matrix);
  const std::uint32_t rows = m.length(0), columns = m.length(1);
  const std::uint8_t* chars = m.data();
  TextWriter writer(type, out);
  for (std::uint32_t r = 0; r < rows && out.status() == 0; ++r) {
    const std::uint8_t* row = chars + static_cast<std::size_t>(r) * columns;
    for (std::uint32_t i = 0; i < columns; ++i) writer.put(row[i], false);
    writer.line_end();
  }
  return out.status();
}

int text_to_array(ConversionType type, const char* text, std::size_t length, ImportArea area, std::size_t* used,
                  char* message) {
  if (used) *used = 0;
  const char* end = text + length;
  std::size_t n = 0;
  decode_text(type, text, end, [&](std::uint8_t) { ++n; });
  const std::size_t size = 16 + ((n + 3) & ~std::size_t{3});
  // A record beyond its own 32-bit size word cannot be made in any memory.
  if (size > UINT32_MAX) {
    report_error("Could not allocate memory for array", message);
    return kFileIoError;
  }
  if (size > area.room) {
    if (used) *used = size;
    return kWsFull;
  }
  const std::uint32_t shape = static_cast<std::uint32_t>(n);
  std::uint8_t* chars = area.base + put_array_header(area.base, static_cast<std::uint32_t>(size), kExportChar, 1, &shape);
  std::size_t i = 0;
  decode_text(type, text, end, [&](std::uint8_t c) { chars[i++] = c; });
  std::memset(chars + n, 0, size - 16 - n);
  if (used) *used = size;
  return 0;
}

}  // namespace zema
