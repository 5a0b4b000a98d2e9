// SYLK export and import (array_to_slk, slk_to_array) and their table.
#include "host/sylk_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <system_error>

#include "host/charset.h"
#include "host/result_codes.h"
#include "host/utilities.h"
#include "host/values.h"

namespace zema {

// Row = high hex digit of the internal code, column = low digit.
const char* const slk_table[256] = {
    /* 0x */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\x1B :", nullptr, nullptr, "\x1B =\x1B :", nullptr, nullptr,
    /* 1x */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "!", nullptr,
    /* 2x */ " ", "\x1BNH ", ")", "<", nullptr, "=", ">", "]", nullptr, "^", nullptr, "\x1B/7", ",", "+", ".", "/",
    /* 3x */ "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "(", "[", ";;", "\x1B-7", ":", "\\",
    /* 4x */ "-", nullptr, nullptr, nullptr, nullptr, nullptr, "_", nullptr, "{", nullptr, nullptr, "'", nullptr, "|", nullptr, nullptr,
    /* 5x */ "*", "?", nullptr, nullptr, "~", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "-",
    /* 6x */ nullptr, "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    /* 7x */ "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", nullptr, nullptr, nullptr, "$", "}",
    /* 8x */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\x1B :", nullptr, nullptr, "\x1B =", nullptr, nullptr,
    /* 9x */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\x1BNBI", nullptr, nullptr,
    /* Ax */ "\"", "#", "%", "&", "@", "\x1BN#", "`", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* Bx */ "\x1BNHA", "\x1BNJA", "\x1BNKC", "\x1BNBE", "\x1BNDN", "\x1BNHO", "\x1BNHU", "\x1BNBa", "\x1BNAa", "\x1BNCa", "\x1BNHa", "\x1BNDa", "\x1BNJa", "\x1BNKc", "\x1BNBe", "\x1BNAe",
    /* Cx */ "\x1BNCe", "\x1BNHe", "\x1BNBi", "\x1BNAi", "\x1BNCi", "\x1BNHi", "\x1BNDn", "\x1BNBo", "\x1BNAo", "\x1BNCo", "\x1BNHo", "\x1BNDo", "\x1BNBu", "\x1BNAu", "\x1BNCu", "\x1BNHu",
    /* Dx */ "\x1BNAA", "\x1BNDA", "\x1BNDO", "\x1BNj", "\x1BNz", "\x1BNa", "\x1BNq", nullptr, "\x1BNi", "\x1BNy", "\x1BN?", "\x1BN!", "\x1BN{", "\x1BNHy", nullptr, nullptr,
    /* Ex */ nullptr, "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    /* Fx */ "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", nullptr, "\x1BNAE", "\x1B(0", nullptr, nullptr,
};

namespace {

// Multi-byte entries in slk_table start with this byte, and slk_read_char matches only those
// entries when the input byte is this one.
constexpr char kEsc = 0x1B;

// Drops the top bit, then lower-cases ASCII letters. For example, 0xCB becomes 'K' and then 'k'.
char lower7(char c) {
  const char b = static_cast<char>(c & 0x7F);
  return (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b;
}

// The C locale for strtod, made once.
locale_t slk_c_locale() {
  // A function-local static, so the locale is made on the first call only and shared by every
  // later call.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// A number at `p` (below `end`) read as strtod reads one in the C locale
// (leading white space, a sign, digits, a point, an exponent, or a
// hexadecimal form "0x…"); answers the end of the number, or `p` with
// `*out` ← 0 when there is none. A value that is not finite (an infinity,
// a NaN, an overflow) is no number.
const char* sylk_read_number(const char* p, const char* end, double* out) {
  *out = 0;
  // q moves past white space and a sign. p is kept so that any failure can answer it unchanged.
  const char* q = p;
  while (q < end && (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f')) ++q;
  // from_chars reads no leading '+', so it is skipped here. "+-5" is refused, because otherwise it
  // would read as -5.
  if (q < end && *q == '+') {
    ++q;
    if (q < end && *q == '-') return p;
  }
  double v = 0;
  // from_chars reads no "0x" prefix. For "0x1A" it reads the "0" and stops at the 'x', which the
  // next test catches.
  const auto [ptr, ec] = std::from_chars(q, end, v, std::chars_format::general);
  if (ec == std::errc() && ptr < end && (*ptr == 'x' || *ptr == 'X')) {
    // "0x": the hexadecimal form, which only the C library reads. It runs on
    // a bounded, zero-ended copy: a form cut off by the bound stops inside
    // its digits and so is no number to the caller.
    char copy[512];
    // Copies at most 511 bytes, so copy always has room for the terminating zero.
    std::size_t n = 0;
    while (q + n < end && n < sizeof copy - 1) {
      copy[n] = q[n];
      ++n;
    }
    copy[n] = 0;
    char* stop = nullptr;
    const double x = strtod_l(copy, &stop, slk_c_locale());
    // stop == copy means strtod_l read nothing.
    if (stop == copy || !std::isfinite(x)) return p;
    *out = x;
    // Maps the end inside the copy back to the same offset in the caller's text.
    return q + (stop - copy);
  }
  // An out-of-range value gives an error code here. An "inf" or "nan" that from_chars reads is
  // refused by isfinite.
  if (ec != std::errc() || !std::isfinite(v)) return p;
  *out = v;
  return ptr;
}

// 3.0 and -2147483648.0 pass. 3.5 and 2147483648.0 fail.
bool is_int32(double v) { return v >= -2147483648.0 && v <= 2147483647.0 && v == std::trunc(v); }

// A position or count from a number: truncated, held within 32 bits.
long long to_count(double v) {
  // Truncates toward zero, so 2.9 gives 2 and -1.5 gives -1. Values beyond the 32-bit range are
  // clamped to its ends.
  if (v <= -2147483648.0) return -2147483648LL;
  if (v >= 2147483647.0) return 2147483647LL;
  return static_cast<long long>(v);
}

// The text of a field without its quotes (when it begins with one and its
// last byte, another, is one).
void strip_quotes(const char** start, const char** end) {
  // "\"ab\"" gives ab. A lone '"' has a length of 1 and is left as it is.
  if (*end - *start >= 2 && **start == '"' && (*end)[-1] == '"') {
    ++*start;
    --*end;
  }
}

// A decimal integer (optional "-") at `*p` below `end`, moving `*p`.
bool read_int(const char** p, const char* end, long long* out) {
  // On failure *p does not move. A leading '+' is not read, so it fails.
  const auto [ptr, ec] = std::from_chars(*p, end, *out);
  if (ec != std::errc() || *out < -2147483648LL || *out > 2147483647LL) return false;
  *p = ptr;
  return true;
}

// The D field of a B record: top, left, bottom and right, one blank after
// each of the first three.
bool read_range(const char* p, const char* end, long long v[4]) {
  // "0 0 9 4" gives {0,0,9,4}. Bytes after the fourth number are ignored.
  for (int i = 0; i < 4; ++i) {
    if (!read_int(&p, end, &v[i])) return false;
    if (i < 3) {
      if (p >= end || *p != ' ') return false;
      ++p;
    }
  }
  return true;
}

// Saturates at UINT64_MAX, so an overflowing size goes on to fail the 32-bit size check instead of
// wrapping to a small value.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Uses memcpy, so the position need not be aligned. The word is in native byte order.
void put_u32(std::uint8_t* at, std::uint32_t w) { std::memcpy(at, &w, 4); }
std::uint32_t get_u32(const std::uint8_t* at) {
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}

// Calls `record(kind, fields, line_end)` for each record of the text:
// lines ended by CR, LF or CR LF whose second byte is ";". Stops at the
// first non-zero answer and answers it.
template <class F>
int each_record(const char* text, const char* end, F record) {
  // The kind letter is p[0], and the fields are passed from p+1, which is the ';' itself.
  // parse_slk_item skips that ';'.
  const char* p = text;
  while (p < end) {
    const char* le = p;
    while (le < end && *le != '\r' && *le != '\n') ++le;
    // Lines shorter than two bytes or without ';' in second place are skipped, including blank
    // lines.
    if (le - p >= 2 && p[1] == ';') {
      if (const int rc = record(p[0], p + 1, le)) return rc;
    }
    // CR LF counts as one line end. LF CR counts as two, and the empty line between them is
    // skipped.
    p = le;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
  return 0;
}

// The kind letter of a record, lower-cased; a byte beyond ASCII names no
// kind (in either pass, so that both see the same records).
char record_kind(char c) {
  // Without this test, lower7 would turn 0xE3 into 'c' and the line would be read as a cell
  // record.
  if (static_cast<unsigned char>(c) >= 0x80) return 0;
  return lower7(c);
}

// Writes the message and answers the code, so a lambda can fail in one return statement.
int fail(const char* words, int code, char* message) {
  report_error(words, message);
  return code;
}

}  // namespace

// ---- characters and fields -------------------------------------------------

void slk_output_char(int c, ExportOutput& out) {
  // Any code whose table entry is null is written as "?".
  const char* text = slk_table[c & 0xFF];
  out.put(text ? text : "?");
}

// SYLK rows and columns count from 1, hence the +1. Y is written only for column 0, and later
// cells of the row carry on that row. For example, (0,0) gives "C;Y1;X1;K" and (0,1) gives
// "C;X2;K".
void slk_output_cell_spec(std::uint32_t row, std::uint32_t column, ExportOutput& out) {
  char head[48];
  if (column == 0)
    std::snprintf(head, sizeof head, "C;Y%u;X%u;K", row + 1, column + 1);
  else
    std::snprintf(head, sizeof head, "C;X%u;K", column + 1);
  out.put(head);
}

// Needs *cursor below end. An escape answers the code of the first entry, in code order, whose
// whole escape text matches the input.
std::uint8_t slk_read_char(const char** cursor, const char* end) {
  const char* p = *cursor;
  if (*p == kEsc) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    for (int c = 0; c < 256; ++c) {
      const char* entry = slk_table[c];
      if (!entry || entry[0] != kEsc) continue;
      const std::size_t n = std::strlen(entry);
      if (n <= left && std::memcmp(entry, p, n) == 0) {
        *cursor = p + n;
        return static_cast<std::uint8_t>(c);
      }
    }
    *cursor = p + (left < 3 ? left : 3);
    return convert_from_unicode('?');
  }
  // Inside field text, ";;" stands for one ';'. A single ';' ends the field.
  if (*p == ';' && end - p >= 2 && p[1] == ';') {
    *cursor = p + 2;
    return convert_from_unicode(';');
  }
  *cursor = p + 1;
  return fontin(static_cast<unsigned char>(*p));
}

// Answers the field's letter, lower-cased, or 0 at the line end. A number field sets *number and a
// null *text_end. A text field sets *number to -1 and *text_end to the field's end, and leaves
// *cursor just after the letter. The caller must then move past it to text_end itself.
char parse_slk_item(const char** cursor, const char* line_end, const char** text_end, double* number) {
  const char* p = *cursor;
  if (p < line_end && *p == ';') ++p;
  if (p >= line_end) {
    *cursor = line_end;
    *text_end = nullptr;
    *number = -1;
    return 0;
  }
  const char letter = lower7(*p++);
  double v;
  const char* after = sylk_read_number(p, line_end, &v);
  // The field is a number only if the number reaches the line end or a single ';'. So "K12;" is a
  // number, and "K12abc" or "K1;;2" is text.
  if (after == line_end || (*after == ';' && !(after + 1 < line_end && after[1] == ';'))) {
    *number = v;
    *text_end = nullptr;
    *cursor = after;
    return letter;
  }
  // Scans to the first ';' that is not doubled. This is the end of the text field.
  const char* q = p;
  while (q < line_end) {
    if (*q == ';') {
      if (q + 1 < line_end && q[1] == ';') {
        q += 2;
        continue;
      }
      break;
    }
    ++q;
  }
  *number = -1;
  *text_end = q;
  *cursor = p;
  return letter;
}

// ---- export ------------------------------------------------------------------

int array_to_slk(const std::uint8_t* array, ConversionType, ExportOutput& out, const ElementFormatter* formatter,
                 char* message) {
  // Header, P and B records come first. The B record gives the table's size as Y rows and X
  // columns.
  ExportTable table;
  if (const int rc = open_export_table(array, "SLK", formatter, &table, message)) return rc;
  out.put("ID;PZEMA;N;E\r\n");
  out.put("P;PGeneral\r\n");
  char line[64];
  std::snprintf(line, sizeof line, "B;Y%u;X%u\r\n", table.rows, table.columns);
  out.put(line);
  // Both loops stop as soon as the output reports a non-zero status.
  for (std::uint32_t r = 0; r < table.rows && out.status() == 0; ++r) {
    for (std::uint32_t c = 0; c < table.columns && out.status() == 0; ++c) {
      ExportCell cell;
      if (const int rc = get_export_cell(table, r, c, &cell, message)) return rc;
      slk_output_cell_spec(r, c, out);
      switch (cell.kind) {
        case CellKind::Number: {
          char number[64];
          export_number_text(cell.number, number);
          // The number's characters are ASCII digits, ".", "E" and "-",
          // each its own SYLK text.
          out.put(number);
          break;
        }
        case CellKind::Text:
          out.put('"');
          // Each character goes through slk_table. Codes with no entry come out as "?".
          for (std::uint32_t i = 0; i < cell.length; ++i) slk_output_char(cell.chars[i], out);
          out.put('"');
          break;
        case CellKind::Formatted:
          out.put('"');
          for (std::uint32_t row = 0; row < cell.rows; ++row) {
            // The rows of a formatted cell are joined by the table text for code 0x0D, all in one
            // quoted field.
            if (row != 0) slk_output_char(0x0D, out);
            const std::uint8_t* chars = cell.chars + static_cast<std::size_t>(row) * cell.width;
            for (std::uint32_t i = 0; i < cell.width; ++i) slk_output_char(chars[i], out);
          }
          out.put('"');
          break;
      }
      out.put("\r\n");
    }
  }
  out.put("E\r\n");
  // Answering the output status reports a write failure that ended the loops early.
  return out.status();
}

// ---- import ------------------------------------------------------------------

int slk_to_array(const char* text, std::size_t length, ImportArea area, std::size_t* used, char* message) {
  // *used stays 0 on every error except kWsFull.
  if (used) *used = 0;
  const char* end = text + length;
  // The text is treated as ending at its first zero byte.
  if (const void* nul = length ? std::memchr(text, 0, length) : nullptr) end = static_cast<const char*>(nul);

  // Pass 1: bounds, the element type and the room for a nested result.
  long long rows = 0, columns = 0, top = 0, left = 0;
  long long row = 0, column = 0, max_row = 0, max_column = 0;
  bool any_k = false, nested = false;
  std::uint64_t floats = 0, text_room = 0;
  // Pass 1 reads only B and C records.
  const int rc1 = each_record(text, end, [&](char kind_byte, const char* p, const char* le) -> int {
    const char kind = record_kind(kind_byte);
    if (kind != 'b' && kind != 'c') return 0;
    for (;;) {
      const char* text_end;
      double number;
      const char letter = parse_slk_item(&p, le, &text_end, &number);
      if (letter == 0) return 0;
      if (kind == 'b') {
        // D is checked against the Y and X read before it in the same B record, so it must follow
        // them.
        if (!text_end && letter == 'y') rows = to_count(number);
        if (!text_end && letter == 'x') columns = to_count(number);
        if (letter == 'd') {
          long long v[4];
          if (!text_end || !read_range(p, text_end, v) || v[2] < v[0] || v[3] < v[1] || v[2] >= rows ||
              v[3] >= columns)
            return fail("Unexpected data range in Bounds record", kDataDamaged, message);
          // With Y10, X5 and D "2 1 4 3", the bounds become 3 rows by 3 columns, and top 2 and
          // left 1 are subtracted from later cell positions.
          rows = v[2] - v[0] + 1;
          columns = v[3] - v[1] + 1;
          top = v[0];
          left = v[1];
        }
      } else {
        if (!text_end && letter == 'y') {
          // With top at 0, row equals the 1-based Y, so max_row ends as the largest Y seen.
          row = to_count(number) - top;
          if (row > max_row) max_row = row;
        }
        if (!text_end && letter == 'x') {
          column = to_count(number) - left;
          if (column > max_column) max_column = column;
        }
        if (letter == 'k') {
          any_k = true;
          if (!text_end) {
            if (!is_int32(number)) ++floats;
          } else {
            const char* s = p;
            const char* e = text_end;
            strip_quotes(&s, &e);
            nested = true;
            // The field's byte count is an upper bound on the characters decoded, since each one
            // consumes at least one byte. It is rounded up to 4, so "abc" reserves 4 and "abcde"
            // reserves 8.
            text_room = add_sat(text_room, (static_cast<std::uint64_t>(e - s) + 3) & ~std::uint64_t{3});
          }
        }
      }
      if (text_end) p = text_end;
    }
  });
  if (rc1) return rc1;

  // Without a B record, the bounds are taken from the largest Y and X seen in C records.
  if (rows < 1 && columns < 1) {
    rows = max_row;
    columns = max_column;
  }
  if (rows < 1 || columns < 1) return fail("Could not determine bounds of array", kDataDamaged, message);
  if (!any_k) return fail("Unexpected cell data type", kDataDamaged, message);
  // Any text cell makes the result nested. Otherwise any non-integer number makes it float, and
  // all-integer data gives integer.
  const int type = nested ? kExportNested : floats ? kExportFloat : kExportInteger;
  // The nested size allows 20 bytes per cell, for its 4-byte slot and a 16-byte element. Each
  // float adds 4, since its element takes 20. For 2×2 with one "ab" and one 1.5, the size is
  // 20+80+4+4 = 108.
  const std::uint64_t cells = mul_sat(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(columns));
  std::uint64_t size;
  if (type == kExportInteger)
    size = add_sat(20, mul_sat(4, cells));
  else if (type == kExportFloat)
    size = add_sat(20, mul_sat(8, cells));
  else
    size = add_sat(add_sat(20, mul_sat(20, cells)), add_sat(text_room, mul_sat(4, floats)));
  // A record beyond its own 32-bit size word cannot be made in any memory.
  if (size > UINT32_MAX) return fail("Could not allocate memory for array", kFileIoError, message);
  // kWsFull reports the needed size in *used, so the caller can supply a larger area.
  if (size > area.room) {
    if (used) *used = static_cast<std::size_t>(size);
    return kWsFull;
  }

  // Pass 2: the cells, straight into the area.
  std::uint8_t* base = area.base;
  const std::uint32_t shape[2] = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns)};
  const std::size_t data = put_array_header(base, static_cast<std::uint32_t>(size), type, 2, shape);
  const std::size_t slot_bytes = (type == kExportFloat ? 8 : 4) * static_cast<std::size_t>(cells);
  // Zeroed slots let the nested result find cells that no K field filled. Offset 0 is the header,
  // so it cannot be an element's offset.
  std::memset(base + data, 0, slot_bytes);
  std::size_t cursor = data + slot_bytes;  // next element record (nested)
  const std::size_t limit = static_cast<std::size_t>(size);
  // Pass 2 also follows F records' Y and X, which set the position for later C records that lack
  // their own.
  row = column = 0;
  const int rc2 = each_record(text, end, [&](char kind_byte, const char* p, const char* le) -> int {
    const char kind = record_kind(kind_byte);
    if (kind != 'c' && kind != 'f') return 0;
    for (;;) {
      const char* text_end;
      double number;
      const char letter = parse_slk_item(&p, le, &text_end, &number);
      if (letter == 0) return 0;
      if (!text_end && letter == 'y') row = to_count(number) - top;
      if (!text_end && letter == 'x') column = to_count(number) - left;
      if (letter == 'k' && kind == 'c') {
        // Positions are 1-based after subtracting top and left, and must lie within the bounds
        // from pass 1.
        if (row < 1 || row > rows || column < 1 || column > columns)
          return fail("Cell row/column out of range", kDataDamaged, message);
        const std::size_t index =
            static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column - 1);
        if (type == kExportInteger || type == kExportFloat) {
          // Pass 1 read the same fields, so a simple result sees numbers only.
          if (text_end || (type == kExportInteger && !is_int32(number)))
            return fail("Unexpected cell data type", kDataDamaged, message);
          if (type == kExportInteger) {
            // Integer cells are stored as their 32-bit value.
            put_u32(base + data + 4 * index, static_cast<std::uint32_t>(static_cast<std::int32_t>(number)));
          } else {
            std::memcpy(base + data + 8 * index, &number, 8);
          }
        } else if (!text_end) {
          const bool integer = is_int32(number);
          // An integer element takes 16 bytes and a float element 20, which matches the budget
          // made in pass 1.
          const std::size_t bytes = integer ? 16 : 20;
          if (bytes > limit - cursor) return fail("Mismatch in array size", kDataDamaged, message);
          if (integer)
            return_integer_scalar(base + cursor, static_cast<std::int32_t>(number));
          else
            return_float_scalar(base + cursor, number);
          // The slot holds the element's offset from base.
          put_u32(base + data + 4 * index, static_cast<std::uint32_t>(cursor));
          cursor += bytes;
        } else {
          const char* s = p;
          const char* e = text_end;
          strip_quotes(&s, &e);
          if (16 > limit - cursor) return fail("Mismatch in array size", kDataDamaged, message);
          std::uint8_t* chars = base + cursor + 16;
          std::size_t n = 0;
          while (s < e) {
            // Checked for every character, so a decode can never write past the area.
            if (n >= limit - cursor - 16) return fail("Mismatch in array size", kDataDamaged, message);
            chars[n++] = slk_read_char(&s, e);
          }
          // A 16-byte header plus the characters padded to 4. "a;;b" decodes to 3 characters,
          // giving a 20-byte record.
          const std::size_t record = 16 + ((n + 3) & ~std::size_t{3});
          if (record > limit - cursor) return fail("Mismatch in array size", kDataDamaged, message);
          std::memset(chars + n, 0, record - 16 - n);
          const std::uint32_t len = static_cast<std::uint32_t>(n);
          put_array_header(base + cursor, static_cast<std::uint32_t>(record), kExportChar, 1, &len);
          put_u32(base + data + 4 * index, static_cast<std::uint32_t>(cursor));
          cursor += record;
        }
      }
      if (text_end) p = text_end;
    }
  });
  if (rc2) return rc2;

  if (type == kExportNested) {
    // Every cell still at 0 gets an empty character vector of 16 bytes, which the 20-byte per-cell
    // budget covers.
    for (std::size_t i = 0; i < cells; ++i) {
      if (get_u32(base + data + 4 * i) != 0) continue;
      if (16 > limit - cursor)
        return fail("Mismatch in array size (filling in sparse cells)", kDataDamaged, message);
      const std::uint32_t zero = 0;
      put_array_header(base + cursor, 16, kExportChar, 1, &zero);
      put_u32(base + data + 4 * i, static_cast<std::uint32_t>(cursor));
      cursor += 16;
    }
    // The nested size shrinks to the bytes actually used and is written back into the size word at
    // offset 4.
    size = cursor;
    put_u32(base + 4, static_cast<std::uint32_t>(size));
  }
  // For simple results, size equals the exact slot size computed in pass 1.
  if (used) *used = static_cast<std::size_t>(size);
  return 0;
}

}  // namespace zema
