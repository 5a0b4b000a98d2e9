// Export and import of arrays: the buffered output, the cells of a tabular
// export, the choice of format, the dispatch to the converters and the two
// file entry points (a new file written beside the target and renamed over
// it, unless that would make the target another file or no new file can be
// made beside it; a file read into the top of the caller's area).
#include "host/array_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/array_image.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/durable_file.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/utilities.h"

namespace zema {

namespace {


std::uint32_t export_word_at(const std::uint8_t* p, std::size_t off) {
  std::uint32_t w;
  std::memcpy(&w, p + off, 4);
  return w;
}
bool numeric_type(int t) { return t == kExportBoolean || t == kExportInteger || t == kExportFloat; }

double simple_number(const std::uint8_t* a, int type, std::uint64_t i) {
  const std::uint8_t* d = ArrayImage(a).data();
  switch (type) {
    case kExportBoolean: return (export_word_at(d, 4 * (i / 32)) >> (31 - i % 32)) & 1u;
    case kExportInteger: return static_cast<std::int32_t>(export_word_at(d, 4 * i));
    default: {
      double x;
      std::memcpy(&x, d + 8 * i, 8);
      return x;
    }
  }
}

void say(const char* text, char* message) { report_error(text, message); }

// A program whose build profile has no import and export converters.
int not_in_profile(char* message) {
  say("Conversion not implemented", message);
  return kNonceError;
}

}  // namespace

// ---- ExportOutput ---------------------------------------------------------

ExportOutput::ExportOutput(ExportSinkFn sink, void* context, char* message)
    : sink_(sink), context_(context), message_(message), buffer_(new (std::nothrow) char[kExportBufferSize]) {
  if (!buffer_) {
    status_ = kFileIoError;
    say("Could not allocate memory for export buffer", message_);
  }
}

ExportOutput::~ExportOutput() { delete[] buffer_; }

void ExportOutput::put(const char* data, std::size_t n) {
  while (n > 0 && status_ == 0) {
    if (fill_ == kExportBufferSize) flush();
    if (status_ != 0) return;
    const std::size_t k = n < kExportBufferSize - fill_ ? n : kExportBufferSize - fill_;
    std::memcpy(buffer_ + fill_, data, k);
    fill_ += k;
    data += k;
    n -= k;
  }
}

void ExportOutput::put(const char* text) { put(text, std::strlen(text)); }

void ExportOutput::flush() {
  if (status_ != 0 || fill_ == 0) return;
  const int code = sink_(context_, buffer_, fill_, message_);
  written_ += fill_;
  fill_ = 0;
  if (code != 0) status_ = code;
}

int ExportOutput::finish() {
  flush();
  return status_;
}

// ---- cells ---------------------------------------------------------------

int export_number_text(double x, char* out) {
  // Whole numbers within the fixed range print as their digits.
  if (x == std::trunc(x) && std::fabs(x) <= 1e9) {
    const auto r = std::to_chars(out, out + 31, static_cast<long long>(x));
    *r.ptr = 0;
    return static_cast<int>(r.ptr - out);
  }
  if (!std::isfinite(x)) {
    std::snprintf(out, 32, "%s", std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF");
    return static_cast<int>(std::strlen(out));
  }
  const double a = std::fabs(x);
  const bool e_form = a > 1e9 || (x != 0 && a < 1e-6);
  // At most 11 digits before the point in the fixed form (magnitude up to
  // 1E9, rounding may reach 1E9), 10 after it.
  char buf[64];
  const auto r = e_form ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 10)
                        : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 10);
  char* end = r.ptr;
  char* e = e_form ? std::find(buf, end, 'e') : end;
  // Trailing zeros of the fraction, then a bare point.
  char* m = e;
  while (m > buf && m[-1] == '0') --m;
  if (m > buf && m[-1] == '.') --m;
  int k = static_cast<int>(m - buf);
  std::memcpy(out, buf, static_cast<std::size_t>(k));
  if (e_form) {
    out[k++] = 'E';
    const char* p = e + 1;
    if (*p == '-') out[k++] = '-';
    if (*p == '+' || *p == '-') ++p;
    while (p + 1 < end && *p == '0') ++p;
    while (p < end) out[k++] = *p++;
  }
  out[k] = 0;
  return k;
}

int open_export_table(const std::uint8_t* array, const char* format, const ElementFormatter* formatter,
                      ExportTable* table, char* message) {
  const ArrayImage image(array);
  const int rank = image.rank();
  char text[96];
  if (rank > 2) {
    std::snprintf(text, sizeof text, "%s format cannot represent arrays of more than 2 dimensions", format);
    say(text, message);
    return kRankError;
  }
  const int type = image.type();
  if (!numeric_type(type) && type != kExportChar && type != kExportNested) {
    std::snprintf(text, sizeof text, "%s format cannot represent arrays of this type", format);
    say(text, message);
    return kDomainError;
  }
  ExportTable t;
  t.array = array;
  t.type = type;
  t.formatter = formatter;
  const std::uint32_t last = rank == 0 ? 1 : image.length(rank - 1);
  t.rows = rank == 2 ? image.length(0) : 1;
  if (type == kExportChar) {
    t.columns = 1;
    t.width = last;
  } else {
    t.columns = last;
  }
  *table = t;
  return 0;
}

int get_export_cell(const ExportTable& table, std::uint32_t row, std::uint32_t column, ExportCell* cell,
                    char* message) {
  ExportCell c;
  c.element_type = table.type;
  if (numeric_type(table.type)) {
    c.kind = CellKind::Number;
    c.number = simple_number(table.array, table.type, std::uint64_t(row) * table.columns + column);
    *cell = c;
    return 0;
  }
  if (table.type == kExportChar) {
    c.kind = CellKind::Text;
    c.chars = ArrayImage(table.array).data() + std::uint64_t(row) * table.width;
    c.length = table.width;
    *cell = c;
    return 0;
  }
  const std::uint64_t i = std::uint64_t(row) * table.columns + column;
  const std::uint8_t* e = table.array + export_word_at(ArrayImage(table.array).data(), 4 * i);
  const ArrayImage item(e);
  const int type = item.type();
  const int rank = item.rank();
  c.element_type = type;
  if (rank == 0 && numeric_type(type)) {
    c.kind = CellKind::Number;
    c.number = simple_number(e, type, 0);
  } else if (type == kExportChar && rank <= 1) {
    c.kind = CellKind::Text;
    c.chars = item.data();
    c.length = rank == 0 ? 1 : item.length(0);
  } else {
    if (!table.formatter || !table.formatter->format) {
      say("Could not create text form of array - valid only for local APL task", message);
      return kFileIoError;
    }
    const std::uint8_t* m = nullptr;
    const int code = table.formatter->format(table.formatter->context, e, &m);
    if (code == kWsFull) {
      say("Not enough free workspace to format sub-elements", message);
      return kFileIoError;
    }
    if (code != 0) return code;
    if (!m || ArrayImage(m).type() != kExportChar || ArrayImage(m).rank() != 2) return kNonceError;
    const ArrayImage formatted(m);
    c.kind = CellKind::Formatted;
    c.rows = formatted.length(0);
    c.width = formatted.length(1);
    c.chars = formatted.data();
    c.length = c.rows * c.width;
  }
  *cell = c;
  return 0;
}

// ---- choice of format and dispatch ----------------------------------------

ConversionType figure_conversion_type(const char* name, int name_length, const char* type_name,
                                      int type_name_length) {
  const char* key = nullptr;
  int n = 0;
  if (type_name) {
    key = type_name;
    n = type_name_length;
  } else {
    for (int i = name_length - 1; i >= 0; --i) {
      if (static_cast<std::uint8_t>(fontout(static_cast<std::uint8_t>(name[i]))) == '.') {
        key = name + i + 1;
        n = name_length - i - 1;
        break;
      }
    }
  }
  if (!key || n <= 0 || n > 8) return conv::kNone;
  char low[9];
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(fontout(static_cast<std::uint8_t>(key[i])) & 0x7F);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    low[i] = c;
  }
  low[n] = 0;
  static const struct {
    const char* name;
    ConversionType type;
  } kNames[] = {{"slk", conv::kSylk},   {"csv", conv::kCsv},     {"tsv", conv::kTsv},    {"xml", conv::kXml},
                {"htm", conv::kHtml},   {"html", conv::kHtml},   {"txt", conv::kText},   {"utf16", conv::kUtf16},
                {"utf-16", conv::kUtf16}, {"utf8", conv::kUtf8}, {"utf-8", conv::kUtf8}};
  for (const auto& row : kNames) {
    if (std::strcmp(row.name, low) == 0) return row.type;
  }
  return conv::kNone;
}

int convert_export(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                   const ElementFormatter* formatter, char* message) {
  if (!build_profile().has_import_export) return not_in_profile(message);
  switch (type) {
    case conv::kSylk: return array_to_slk(array, type, out, formatter, message);
    case conv::kCsv:
    case conv::kTsv: return array_to_csv(array, type, out, formatter, message);
    case conv::kHtml: return array_to_html(array, type, out, formatter, message);
    case conv::kText:
    case conv::kUtf16:
    case conv::kUtf8: return array_to_text(array, type, out, formatter, message);
    default: return kNonceError;
  }
}

int export_refusal(const std::uint8_t* array, ConversionType type, char* message) {
  if (!build_profile().has_import_export) return not_in_profile(message);
  ExportTable table;
  switch (type) {
    case conv::kSylk: return open_export_table(array, "SLK", nullptr, &table, message);
    case conv::kCsv:
    case conv::kTsv: return open_export_table(array, "CSV", nullptr, &table, message);
    case conv::kHtml: return open_export_table(array, "HTML", nullptr, &table, message);
    case conv::kText:
    case conv::kUtf16:
    case conv::kUtf8: return 0;
    default: return kNonceError;
  }
}

int convert_import(const char* text, std::size_t length, ConversionType type, ImportArea area, std::size_t* used,
                   char* message) {
  *used = 0;
  if (!build_profile().has_import_export) return not_in_profile(message);
  switch (type) {
    case conv::kSylk: return slk_to_array(text, length, area, used, message);
    case conv::kCsv:
    case conv::kTsv: return csv_to_array(type, text, length, area, used, message);
    case conv::kText:
    case conv::kUtf16:
    case conv::kUtf8: return text_to_array(type, text, length, area, used, message);
    default: say("Conversion not implemented", message); return kNonceError;
  }
}

// ---- the file entry points --------------------------------------------------

namespace {

// The sink of a file export: every byte written, or "Wrong number of bytes
// returned in write loop".
int file_sink(void* context, const char* data, std::size_t length, char* message) {
  const int fd = *static_cast<int*>(context);
  while (length > 0) {
    const std::size_t ask = length < 0x7FFFFFFF ? length : 0x7FFFFFFF;
    const ssize_t n = ::write(fd, data, ask);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      say("Wrong number of bytes returned in write loop", message);
      return kFileIoError;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The sink of an export made in memory first: the text grows in a string.
int memory_sink(void* context, const char* data, std::size_t length, char* message) {
  try {
    static_cast<std::string*>(context)->append(data, length);
  } catch (const std::bad_alloc&) {
    say("Could not allocate memory for export buffer", message);
    return kFileIoError;
  }
  return 0;
}

// Writes the export into the existing target itself: one that is no regular
// file, or (`truncate`: emptied first) a regular file that a renamed
// temporary could not stand in for. The whole text is made first, so that
// an array whose conversion fails part way leaves the target untouched.
// Opened without waiting (a pipe that nobody reads is "Problem creating
// file" at once), then written with waits as any file is.
int export_in_place(const std::uint8_t* array, ConversionType type, const char* path, char* message,
                    const ElementFormatter* formatter, bool truncate) {
  std::string text;
  {
    ExportOutput out(memory_sink, &text, message);
    int code = out.status();
    if (code == 0) code = convert_export(array, type, out, formatter, message);
    if (code == 0) code = out.finish();
    if (code != 0) return code;
  }
  int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : 0));
  if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (fd >= 0) ::close(fd);
    say("Problem creating file", message);
    return kFileIoError;
  }
  const int code = file_sink(&fd, text.data(), text.size(), message);
  ::close(fd);
  return code;
}

}  // namespace

int quad_export(const std::uint8_t* array, const char* name, int name_length, const char* type_name,
                int type_name_length, const char* path, char* message, const ElementFormatter* formatter) {
  const ConversionType type = figure_conversion_type(name, name_length, type_name, type_name_length);
  if (type == conv::kNone) {
    say("Unknown file type", message);
    return kDomainError;
  }
  // The array is refused, if at all, before any file is touched.
  if (const int refused = export_refusal(array, type, message)) return refused;
  // A symbolic link is written through: the file it names is replaced.
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(path, resolved)) path = resolved;
  // A named pipe or a device is written into as it stands: putting a new
  // file in its place would take the pipe or the device away.
  struct stat target {};
  if (::stat(path, &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
    return export_in_place(array, type, path, message, formatter, false);
  // A file written again stays the same file: one with another name linked
  // to it is written into itself, since a temporary renamed over it would
  // part the names.
  struct stat old {};
  const bool again = ::stat(path, &old) == 0 && S_ISREG(old.st_mode);
  if (again && old.st_nlink > 1) return export_in_place(array, type, path, message, formatter, true);
  // A temporary beside the file; what a killed export of it left is
  // removed first.
  std::string temporary;
  int fd = -1;
  try {
    fd = open_sibling_temporary(path, &temporary);
  } catch (const std::bad_alloc&) {
    say("Problem creating file", message);
    return kFileIoError;
  }
  // A file in a folder where no new file may be made is written into
  // itself, as long as the file itself may be written.
  if (fd < 0 && again) return export_in_place(array, type, path, message, formatter, true);
  if (fd < 0) {
    say("Problem creating file", message);
    return kFileIoError;
  }
  // A file written again keeps its owner, group and permissions (the owner
  // first: changing it may clear the set-id bits); one whose owner or group
  // the temporary cannot be given is written into itself. A new file is the
  // writer's.
  if (again) {
    struct stat made {};
    const bool same_owner = ::fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    if (!same_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      return export_in_place(array, type, path, message, formatter, true);
    }
    ::fchmod(fd, old.st_mode & 07777);
  }
  int code = 0;
  {
    ExportOutput out(file_sink, &fd, message);
    code = out.status();
    if (code == 0) code = convert_export(array, type, out, formatter, message);
    if (code == 0) code = out.finish();
  }
  if (code != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return code;
  }
  const ReplaceOutcome outcome = replace_durably(fd, temporary, path);
  if (outcome.failed == ReplaceStep::kSync || outcome.failed == ReplaceStep::kClose) {
    say("Wrong number of bytes returned in write loop", message);
    return kFileIoError;
  }
  if (!outcome.ok()) {
    say("Problem creating file", message);
    return kFileIoError;
  }
  return 0;
}

int quad_import(const char* name, int name_length, const char* type_name, int type_name_length, const char* path,
                ImportArea area, std::size_t* used, char* message) {
  *used = 0;
  const ConversionType type = figure_conversion_type(name, name_length, type_name, type_name_length);
  if (type == conv::kNone) {
    say("Unknown file type", message);
    return kDomainError;
  }
  // Opened without waiting: a named pipe with no writer would hold the
  // line for ever. Only a regular file is read (its size is its length).
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    // A named pipe opens but has no size to seek to: refused as a file
    // whose size cannot be found, the same answer a pipe with a writer
    // would get once open, without waiting for one.
    say(fd >= 0 && S_ISFIFO(st.st_mode) ? "Problem finding size of file" : "File not found or problem opening file",
        message);
    return kFileIoError;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    say("Problem finding size of file", message);
    return kFileIoError;
  }
  // A format with no reader is answered once the file is known to be there
  // and readable; its bytes need not be read.
  if (type != conv::kSylk && type != conv::kCsv && type != conv::kTsv && type != conv::kText &&
      type != conv::kUtf16 && type != conv::kUtf8) {
    ::close(fd);
    say("Conversion not implemented", message);
    return kNonceError;
  }
  const auto size = static_cast<std::uint64_t>(end);
  if (size + 2 > area.room) {
    ::close(fd);
    return kWsFull;
  }
  // The text lies at the top of the area, ended by two zero bytes; the
  // array is built below it.
  char* text = reinterpret_cast<char*>(area.base + area.room - (size + 2));
  std::uint64_t got = 0;
  while (got < size) {
    const std::uint64_t left = size - got;
    const ssize_t n = ::read(fd, text + got, left < 0x7FFFFFFF ? left : 0x7FFFFFFF);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      say("Wrong number of bytes returned in read loop", message);
      return kFileIoError;
    }
    got += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  text[size] = 0;
  text[size + 1] = 0;
  ImportArea below{area.base, area.room - (size + 2)};
  const int code = convert_import(text, size, type, below, used, message);
  if (code == 0 && *used == 0) {
    say("Conversion reported OK, but no data returned", message);
    return kFileIoError;
  }
  return code;
}

}  // namespace zema
