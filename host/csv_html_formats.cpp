// The tabular formats: comma- and tab-separated values in both directions
// and the HTML document, written only.
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <locale.h>

#include "host/array_export.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/utilities.h"

namespace zema {

namespace {

constexpr char kQuote = '"';

// ---- CSV and tab-separated writer -----------------------------------------

// One character in host code: a quote doubled, the high minus as "-", CR
// as LF.
inline void csv_output_char(std::uint8_t c, std::uint8_t high_minus, ExportOutput& out) {
  if (c == kQuote) {
    out.put(kQuote);
    out.put(kQuote);
  } else if (c == high_minus) {
    out.put('-');
  } else if (c == 0x0D) {
    out.put('\n');
  } else {
    out.put(static_cast<char>(c));
  }
}

void csv_internal_chars(const std::uint8_t* chars, std::uint32_t n, std::uint8_t high_minus, ExportOutput& out) {
  for (std::uint32_t i = 0; i < n; ++i) csv_output_char(fontout(chars[i]), high_minus, out);
}

}  // namespace

int array_to_csv(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                 const ElementFormatter* formatter, char* message) {
  ExportTable table;
  int code = open_export_table(array, "CSV", formatter, &table, message);
  if (code != 0) return code;
  const char separator = type == conv::kTsv ? '\t' : ',';
  const std::uint8_t high_minus = fontout(0x40);
  char number[32];
  for (std::uint32_t r = 0; r < table.rows && out.status() == 0; ++r) {
    for (std::uint32_t c = 0; c < table.columns; ++c) {
      ExportCell cell;
      code = get_export_cell(table, r, c, &cell, message);
      if (code != 0) return code;
      if (c > 0 && table.type != kExportChar) out.put(separator);
      switch (cell.kind) {
        case CellKind::Number: {
          const int n = export_number_text(cell.number, number);
          out.put(number, static_cast<std::size_t>(n));
          break;
        }
        case CellKind::Text:
          out.put(kQuote);
          csv_internal_chars(cell.chars, cell.length, high_minus, out);
          out.put(kQuote);
          break;
        case CellKind::Formatted:
          out.put(kQuote);
          for (std::uint32_t k = 0; k < cell.rows; ++k) {
            if (k > 0) out.put('\n');
            csv_internal_chars(cell.chars + std::uint64_t(k) * cell.width, cell.width, high_minus, out);
          }
          out.put(kQuote);
          break;
      }
    }
    out.put('\n');
  }
  return out.status();
}

// ---- CSV and tab-separated reader -----------------------------------------

namespace {

// The C locale for strtod, made once.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

enum class CellType { Integer, Float, Text };

struct Scanner {
  const char* p;
  const char* end;    // the end of the text (its length, or its first zero byte)
  const char* tail;   // where nothing but blanks is left up to `end`
  char separator;

  bool skippable(char c) const { return c == ' ' || (c == '\t' && separator != '\t'); }
  void skip() {
    while (p < end && skippable(*p)) ++p;
  }
  bool boundary(const char* q) const { return q == end || *q == separator || *q == '\r' || *q == '\n'; }
};

// A number at s (within [s, end)) followed by nothing but skipped characters
// up to a separator, line end or the end: its value and the position after
// it, else false.
bool read_number(const Scanner& sc, const char* s, double* value, const char** after) {
  // Where a number read by `stop` leaves the cell: after the skipped
  // characters, at a separator, line end or the end; else null.
  auto settle = [&sc](const char* stop) -> const char* {
    while (stop < sc.end && sc.skippable(*stop)) ++stop;
    return sc.boundary(stop) ? stop : nullptr;
  };
  const char* q = nullptr;
  // Plain digits of at most 9: the common case, read directly.
  {
    const char* d = s;
    const bool negative = d < sc.end && *d == '-';
    if (negative) ++d;
    const char* first = d;
    std::int32_t v = 0;
    while (d < sc.end && d - first < 9 && *d >= '0' && *d <= '9') v = v * 10 + (*d++ - '0');
    if (d > first && (q = settle(d)) != nullptr) {
      *value = negative ? -static_cast<double>(v) : static_cast<double>(v);
      *after = q;
      return true;
    }
  }
  // Decimal forms; a hexadecimal form, a sign or a value out of range go
  // to the C library below.
  double x = 0;
  const auto r = std::from_chars(s, sc.end, x);
  if (r.ec == std::errc() && (r.ptr == sc.end || (*r.ptr != 'x' && *r.ptr != 'X')) && (q = settle(r.ptr))) {
    *value = x;
  } else {
    // strtod on a zero-ended copy of the whole cell (its spelling may be
    // of any length: leading zeros after a sign or "0x").
    std::size_t n = 0;
    while (s + n < sc.end && !sc.boundary(s + n)) ++n;
    std::string copy;
    try {
      copy.assign(s, n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    char* stop = nullptr;
    x = strtod_l(copy.c_str(), &stop, c_locale());
    if (stop == copy.c_str() || !(q = settle(s + (stop - copy.c_str())))) return false;
    *value = x;
  }
  // Only numbers the workspace can hold: no infinities or NaNs.
  if (!std::isfinite(*value)) return false;
  *after = q;
  return true;
}

bool is_integer(double x, std::int32_t* out) {
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  const auto i = static_cast<std::int32_t>(x);
  if (static_cast<double>(i) != x) return false;
  *out = i;
  return true;
}

// What one pass over the text found or wrote.
struct CsvShape {
  std::uint64_t rows = 1, columns = 1, cells = 0;
  bool any_float = false, any_text = false;
  std::uint64_t extra = 0;  // nested: text rounded to 4, and 4 per float cell
};

// The writer of pass 2: where the cells go.
struct CsvTarget {
  std::uint8_t* base = nullptr;
  int type = 0;
  std::uint64_t columns = 0;
  std::uint64_t next = 0;  // nested: offset of the next element record
};

// A quoted string from its opening quote at sc.p: its length in
// characters (two quotes one, CR LF one), and with `write` its characters
// through fontin. Leaves sc.p after the closing quote; false when none.
bool quoted_string(Scanner& sc, std::uint8_t* write, std::uint64_t* length) {
  const char* q = sc.p + 1;
  std::uint64_t n = 0;
  for (;;) {
    const char* hit = static_cast<const char*>(std::memchr(q, kQuote, static_cast<std::size_t>(sc.end - q)));
    if (!hit) return false;
    // Characters up to the quote, CR LF as CR.
    for (const char* c = q; c < hit; ++c) {
      if (*c == '\r' && c + 1 < hit && c[1] == '\n') {
        if (write) write[n] = fontin(0x0D);
        ++n;
        ++c;
        continue;
      }
      if (write) write[n] = fontin(static_cast<std::uint8_t>(*c));
      ++n;
    }
    if (hit + 1 < sc.end && hit[1] == kQuote) {
      if (write) write[n] = fontin(kQuote);
      ++n;
      q = hit + 2;
      continue;
    }
    sc.p = hit + 1;
    *length = n;
    return true;
  }
}

// One pass: counts (target null) or writes the cells.
int csv_pass(Scanner sc, CsvShape* shape, CsvTarget* target, char* message) {
  std::uint64_t row = 0, column = 0;
  for (;;) {
    sc.skip();
    if (sc.p >= sc.end) break;
    const char c = *sc.p;
    if (c == sc.separator) {
      ++column;
      if (column + 1 > shape->columns && !target) shape->columns = column + 1;
      ++sc.p;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && sc.p + 1 < sc.end && sc.p[1] == '\n') ++sc.p;
      ++sc.p;
      if (sc.p >= sc.tail) break;
      ++row;
      column = 0;
      if (!target) ++shape->rows;
      continue;
    }
    // A cell.
    const std::uint64_t index = row * shape->columns + column;
    double value = 0;
    const char* after = nullptr;
    if (read_number(sc, sc.p, &value, &after)) {
      std::int32_t i = 0;
      const bool whole = is_integer(value, &i);
      if (!target) {
        ++shape->cells;
        if (!whole) {
          shape->any_float = true;
          shape->extra += 4;
        }
      } else if (target->type == kExportInteger) {
        std::memcpy(target->base + 20 + 4 * index, &i, 4);
      } else if (target->type == kExportFloat) {
        std::memcpy(target->base + 20 + 8 * index, &value, 8);
      } else {
        std::uint8_t* record = target->base + target->next;
        std::uint32_t at = static_cast<std::uint32_t>(target->next);
        std::memcpy(target->base + 20 + 4 * index, &at, 4);
        if (whole) {
          put_array_header(record, 16, kExportInteger, 0, nullptr);
          std::memcpy(record + 12, &i, 4);
          target->next += 16;
        } else {
          put_array_header(record, 20, kExportFloat, 0, nullptr);
          std::memcpy(record + 12, &value, 8);
          target->next += 20;
        }
      }
      sc.p = after;
      continue;
    }
    std::uint64_t length = 0;
    std::uint8_t* record = target ? target->base + target->next : nullptr;
    if (c == kQuote) {
      if (!quoted_string(sc, record ? record + 16 : nullptr, &length)) {
        report_error("Invalid CSV file, quoted string not followed by comma or end-of-line", message);
        return kDataDamaged;
      }
      sc.skip();
      if (!sc.boundary(sc.p)) {
        report_error("Invalid CSV file, quoted string not followed by comma or end-of-line", message);
        return kDataDamaged;
      }
    } else {
      const char* s = sc.p;
      while (!sc.boundary(sc.p)) ++sc.p;
      length = static_cast<std::uint64_t>(sc.p - s);
      if (record) {
        for (std::uint64_t k = 0; k < length; ++k) record[16 + k] = fontin(static_cast<std::uint8_t>(s[k]));
      }
    }
    const std::uint64_t padded = (length + 3) & ~std::uint64_t{3};
    if (!target) {
      ++shape->cells;
      shape->any_text = true;
      shape->extra += padded;
    } else {
      const auto size = static_cast<std::uint32_t>(16 + padded);
      const auto n = static_cast<std::uint32_t>(length);
      put_array_header(record, size, kExportChar, 1, &n);
      std::memset(record + 16 + length, 0, static_cast<std::size_t>(padded - length));
      const auto at = static_cast<std::uint32_t>(target->next);
      std::memcpy(target->base + 20 + 4 * index, &at, 4);
      target->next += size;
    }
  }
  return 0;
}

}  // namespace

int csv_to_array(ConversionType type, const char* text, std::size_t length, ImportArea area, std::size_t* used,
                 char* message) {
  *used = 0;
  if (!text || length == 0) {
    text = "";
    length = 0;
  }
  Scanner sc;
  sc.p = text;
  const void* zero = length ? std::memchr(text, 0, length) : nullptr;
  sc.end = zero ? static_cast<const char*>(zero) : text + length;
  sc.tail = sc.end;
  while (sc.tail > text && sc.tail[-1] == ' ') --sc.tail;
  sc.separator = type == conv::kTsv ? '\t' : ',';

  CsvShape shape;
  int code = csv_pass(sc, &shape, nullptr, message);
  if (code != 0) return code;
  // Every cell takes at least 4 bytes: beyond 2^30 cells the array is
  // beyond 32 bits, and the products below could wrap in 64. A record
  // beyond its own 32-bit size word cannot be made in any memory.
  const auto no_memory = [message] {
    report_error("Could not allocate memory for array", message);
    return kFileIoError;
  };
  std::uint64_t all = 0;
  if (__builtin_mul_overflow(shape.rows, shape.columns, &all) || all > 0x3FFFFFFFu) return no_memory();
  int result_type = kExportInteger;
  std::uint64_t size;
  if (shape.any_text || shape.cells < all) {
    result_type = kExportNested;
    size = 20 + 20 * all + shape.extra;
  } else if (shape.any_float) {
    result_type = kExportFloat;
    size = 20 + 8 * all;
  } else {
    size = 20 + 4 * all;
  }
  if (size > 0xFFFFFFF0u) return no_memory();
  if (size > area.room) {
    *used = static_cast<std::size_t>(size);  // the room it would need
    return kWsFull;
  }

  const std::uint32_t dims[2] = {static_cast<std::uint32_t>(shape.rows), static_cast<std::uint32_t>(shape.columns)};
  put_array_header(area.base, static_cast<std::uint32_t>(size), result_type, 2, dims);
  CsvTarget target;
  target.base = area.base;
  target.type = result_type;
  target.columns = shape.columns;
  target.next = 20 + 4 * all;
  if (result_type == kExportNested) std::memset(area.base + 20, 0, 4 * all);
  code = csv_pass(sc, &shape, &target, message);
  if (code != 0) return code;
  if (result_type == kExportNested) {
    // Cells that received nothing are empty character vectors.
    for (std::uint64_t k = 0; k < all; ++k) {
      std::uint32_t at;
      std::memcpy(&at, area.base + 20 + 4 * k, 4);
      if (at != 0) continue;
      const std::uint32_t zero_length = 0;
      put_array_header(area.base + target.next, 16, kExportChar, 1, &zero_length);
      at = static_cast<std::uint32_t>(target.next);
      std::memcpy(area.base + 20 + 4 * k, &at, 4);
      target.next += 16;
    }
    if (target.next != size) return kFileIoError;  // the passes disagreed: never expected
  }
  *used = static_cast<std::size_t>(size);
  return 0;
}

// ---- HTML writer ----------------------------------------------------------

namespace {

// One internal character: the high minus as "-", <, > and & as entities,
// CR as a line break, other control characters dropped, beyond 0x7F a
// numeric entity.
void html_output_char(std::uint8_t c, ExportOutput& out) {
  const std::uint32_t u = c == 0x40 ? '-' : convert_to_unicode(c);
  switch (u) {
    case '<': out.put("&lt;", 4); return;
    case '>': out.put("&gt;", 4); return;
    case '&': out.put("&amp;", 5); return;
    case 0x0D: out.put("<BR>", 4); return;
    default: break;
  }
  if (u < 0x20) return;
  if (u <= 0x7F) {
    out.put(static_cast<char>(u));
    return;
  }
  char entity[16];
  const int n = std::snprintf(entity, sizeof entity, "&#%u;", static_cast<unsigned>(u));
  out.put(entity, static_cast<std::size_t>(n));
}

void html_chars(const std::uint8_t* chars, std::uint64_t n, ExportOutput& out) {
  for (std::uint64_t i = 0; i < n; ++i) html_output_char(chars[i], out);
}

}  // namespace

int array_to_html(const std::uint8_t* array, ConversionType, ExportOutput& out, const ElementFormatter* formatter,
                  char* message) {
  ExportTable table;
  int code = open_export_table(array, "HTML", formatter, &table, message);
  if (code != 0) return code;
  out.put(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">\n"
      "<HTML>\n"
      "<HEAD>\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\">\n"
      "<TITLE>Exported data</TITLE>\n"
      "<META NAME=\"GENERATOR\" CONTENT=\"ZEMA\">\n"
      "</HEAD>\n"
      "<BODY>\n");
  char number[32];
  if (table.type == kExportChar) {
    out.put("<P>");
    for (std::uint32_t r = 0; r < table.rows; ++r) {
      if (r > 0) out.put("<BR>\n");
      ExportCell cell;
      code = get_export_cell(table, r, 0, &cell, message);
      if (code != 0) return code;
      html_chars(cell.chars, cell.length, out);
    }
    out.put("</P>\n");
  } else {
    const bool numeric = table.type != kExportNested;
    out.put("<TABLE>\n");
    for (std::uint32_t r = 0; r < table.rows && out.status() == 0; ++r) {
      out.put(numeric ? "<TR align=\"right\">\n" : "<TR>\n");
      for (std::uint32_t c = 0; c < table.columns; ++c) {
        ExportCell cell;
        code = get_export_cell(table, r, c, &cell, message);
        if (code != 0) return code;
        const bool right = !numeric && (cell.element_type == kExportBoolean || cell.element_type == kExportInteger ||
                                        cell.element_type == kExportFloat);
        out.put(right ? "<TD align=\"right\">" : "<TD>");
        switch (cell.kind) {
          case CellKind::Number: {
            const int n = export_number_text(cell.number, number);
            out.put(number, static_cast<std::size_t>(n));
            break;
          }
          case CellKind::Text: html_chars(cell.chars, cell.length, out); break;
          case CellKind::Formatted:
            for (std::uint32_t k = 0; k < cell.rows; ++k) {
              if (k > 0) out.put("<BR>\n");
              html_chars(cell.chars + std::uint64_t(k) * cell.width, cell.width, out);
            }
            break;
        }
        out.put("</TD>\n");
      }
      out.put("</TR>\n");
    }
    out.put("</TABLE>\n");
  }
  out.put("</BODY>\n</HTML>\n");
  return out.status();
}

}  // namespace zema
