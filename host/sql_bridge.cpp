#include "host/sql_bridge.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <vector>

#include "host/apl_exports.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "host/values.h"

namespace zema {

namespace {

constexpr int kAreaBytes = 256, kMessageBytes = 512;

// ---- array objects --------------------------------------------------------

std::uint32_t round4(std::uint64_t n) { return static_cast<std::uint32_t>((n + 3) & ~std::uint64_t{3}); }

const void* sql_nested_item(const void* value, std::uint64_t i) {
  const ArrayImage v(value);
  return v.bytes() + word_at(v.data(), 4 * i);
}

// ---- text between UTF-8 and internal characters ---------------------------

// The UTF-8 of internal code c in `out` (3 bytes); answers its length.
int utf8_of(std::uint8_t c, char* out) {
  const std::uint32_t u = convert_to_unicode(c);
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (u >> 12));
  out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (u & 0x3F));
  return 3;
}

// The internal code of each ASCII character, made once.
const std::array<std::uint8_t, 128>& ascii_codes() {
  static const std::array<std::uint8_t, 128> table = [] {
    std::array<std::uint8_t, 128> t{};
    for (std::uint32_t u = 0; u < 128; ++u) t[u] = convert_from_unicode(u);
    return t;
  }();
  return table;
}

// Decodes `n` bytes of UTF-8 into internal codes at `out` (at most n of
// them); a byte of a malformed sequence becomes invalid_utf8_code. Answers
// the count written.
std::size_t utf8_into_internal(const unsigned char* s, std::size_t n, std::uint8_t* out) {
  const auto& ascii = ascii_codes();
  std::size_t i = 0, k = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out[k++] = ascii[c];
      ++i;
      continue;
    }
    int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    std::uint32_t u = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
    // Every continuation byte must be there.
    bool good = extra > 0 && i + static_cast<std::size_t>(extra) < n;
    for (int j = 1; good && j <= extra; ++j) {
      if ((s[i + j] & 0xC0) != 0x80) good = false;
      else u = (u << 6) | (s[i + j] & 0x3Fu);
    }
    if (good && ((extra == 2 && (u < 0x800 || (u >= 0xD800 && u < 0xE000))) || (extra == 3 && (u < 0x10000 || u > 0x10FFFF))))
      good = false;
    if (!good) {
      out[k++] = invalid_utf8_code;
      ++i;
      continue;
    }
    out[k++] = convert_from_unicode(u);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return k;
}

// ---- the values of one driver call ------------------------------------------

// The driver's result: one array built at `base` within `room` bytes.
// Items go up from the base as whole objects; their offsets go down from
// the end of the room, so that nothing outside the area is sized by the
// result. result_end moves them into place.
struct ResultBuilder {
  std::uint8_t* base = nullptr;
  std::int64_t room = 0;
  int state = 0;  // 0 not begun, 1 taking elements, 2 closed
  int rank = 0;
  std::int64_t shape[8] = {};
  bool open_first = false;
  std::int64_t expected = 0;  // elements the shape holds (open: the others' product)
  std::int64_t count = 0;
  std::int64_t low = 0;  // bytes of items written
  bool all_numbers = true, any_float = false;

  // Room for an item of `bytes` and its offset word.
  std::uint8_t* item_space(std::int64_t bytes) {
    if (low + bytes + 4 * (count + 1) > room) return nullptr;
    put_word(base, static_cast<std::size_t>(room - 4 * (count + 1)), static_cast<std::uint32_t>(low));
    std::uint8_t* at = base + low;
    low += bytes;
    ++count;
    return at;
  }
  std::uint32_t offset_of(std::int64_t k) const { return word_at(base, static_cast<std::size_t>(room - 4 * (k + 1))); }
};

struct CallValues {
  std::vector<const void*> values;  // handle h ≥ 2 is values[h − 2]
  ResultBuilder result;             // handle 1
};

thread_local CallValues* current_call = nullptr;

constexpr AplValue kResultHandle = 1;

const void* value_of(AplValue v) {
  if (!current_call || v < 2 || static_cast<std::size_t>(v - 2) >= current_call->values.size()) return nullptr;
  return current_call->values[static_cast<std::size_t>(v - 2)];
}

// The most handles one call hands out: the table is bounded, not sized by
// how many items a driver walks through.
constexpr std::size_t kMostHandles = 65536;

// A new handle for `value`; 0 when the call has had kMostHandles or no
// memory is left for it (no exception may cross a driver's frames).
AplValue new_handle(const void* value) {
  if (current_call->values.size() >= kMostHandles) return 0;
  try {
    current_call->values.push_back(value);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return static_cast<AplValue>(current_call->values.size() + 1);
}

ResultBuilder* builder_of(AplValue r) { return current_call && r == kResultHandle ? &current_call->result : nullptr; }

// ---- the table's functions --------------------------------------------------

std::int32_t x_fontin(std::int32_t c) { return fontin(c); }
std::int32_t x_fontout(std::int32_t c) { return fontout(c); }
std::int32_t x_attention() { return check_event_attention(); }
std::int32_t x_from_unicode(std::uint32_t u) { return convert_from_unicode(u); }
std::int32_t x_to_unicode(std::int32_t c) { return convert_to_unicode(c); }

std::int32_t x_value_info(AplValue h, std::int32_t* type, std::int32_t* rank, std::int64_t* count) {
  const void* p = value_of(h);
  if (!p) return kDomainError;
  const ArrayImage v(p);
  if (type) *type = v.type();
  if (rank) *rank = v.rank();
  if (count) *count = static_cast<std::int64_t>(v.count());
  return 0;
}

std::int64_t x_value_axis(AplValue h, std::int32_t axis) {
  const void* p = value_of(h);
  if (!p) return -1;
  const ArrayImage v(p);
  return axis >= 0 && axis < v.rank() ? v.length(axis) : -1;
}

AplValue x_value_item(AplValue h, std::int64_t i) {
  const void* p = value_of(h);
  if (!p) return 0;
  const ArrayImage v(p);
  if (v.type() != kImageNested || i < 0 || static_cast<std::uint64_t>(i) >= v.count()) return 0;
  return new_handle(sql_nested_item(p, static_cast<std::uint64_t>(i)));
}

// Element i of a simple numeric value as a double.
bool number_at(AplValue h, std::int64_t i, double* out) {
  const void* p = value_of(h);
  if (!p) return false;
  const ArrayImage v(p);
  if (i < 0 || static_cast<std::uint64_t>(i) >= v.count()) return false;
  const auto k = static_cast<std::size_t>(i);
  switch (v.type()) {
    case kImageBool: *out = (word_at(v.data(), 4 * (k / 32)) >> (31 - k % 32)) & 1u; return true;
    case kImageInt: *out = static_cast<std::int32_t>(word_at(v.data(), 4 * k)); return true;
    case kImageFloat: std::memcpy(out, v.data() + 8 * k, 8); return true;
    default: return false;
  }
}

std::int32_t x_value_integer(AplValue h, std::int64_t i, std::int64_t* out) {
  double d;
  if (!number_at(h, i, &d)) return kDomainError;
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != static_cast<double>(static_cast<std::int64_t>(d)))
    return kDomainError;
  *out = static_cast<std::int64_t>(d);
  return 0;
}

std::int32_t x_value_float(AplValue h, std::int64_t i, double* out) { return number_at(h, i, out) ? 0 : kDomainError; }

// The text a value handle holds: a character scalar, vector or one-row
// matrix, or an empty vector of any type (no characters). Writes its
// characters' address and count; answers 0, or the refusal (kDomainError,
// or kRankError for a text of more than one row).
std::int32_t text_of(AplValue h, const std::uint8_t** chars, std::uint64_t* n) {
  const void* p = value_of(h);
  if (!p) return kDomainError;
  const ArrayImage v(p);
  *chars = v.data();
  *n = 0;
  if (v.type() == kImageChar) {
    if (v.rank() > 2 || (v.rank() == 2 && v.length(0) > 1)) return kRankError;
    *n = v.count();
  } else if (!(v.rank() == 1 && v.length(0) == 0)) {
    return kDomainError;
  }
  return 0;
}

std::int32_t x_value_utf8(AplValue h, char* out, std::int64_t room, std::int64_t* length) {
  if (!length) return kDomainError;
  const std::uint8_t* chars = nullptr;
  std::uint64_t n = 0;
  if (const std::int32_t refused = text_of(h, &chars, &n)) return refused;
  // Encoded straight into `out`, one character at a time: no copy of the
  // text is made, whatever its length.
  const std::uint64_t capacity = room > 0 && out ? static_cast<std::uint64_t>(room - 1) : 0;
  std::uint64_t bytes = 0, written = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    char utf8[3];
    const auto m = static_cast<std::uint64_t>(utf8_of(chars[k], utf8));
    // A text that does not fit ends after its last whole character.
    if (written == bytes && bytes + m <= capacity) {
      std::memcpy(out + bytes, utf8, static_cast<std::size_t>(m));
      written += m;
    }
    bytes += m;
  }
  *length = static_cast<std::int64_t>(bytes);
  if (room <= 0 || !out) return room == 0 && !out && bytes == 0 ? 0 : kWsFull;
  out[written] = 0;
  return written == bytes ? 0 : kWsFull;
}

std::int32_t x_value_chars(AplValue h, std::uint8_t* out, std::int64_t room, std::int64_t* length) {
  if (!length) return kDomainError;
  const std::uint8_t* chars = nullptr;
  std::uint64_t n = 0;
  if (const std::int32_t refused = text_of(h, &chars, &n)) return refused;
  *length = static_cast<std::int64_t>(n);
  if (n == 0) return 0;
  if (!out || room < 0 || static_cast<std::uint64_t>(room) < n) return kWsFull;
  std::memcpy(out, chars, static_cast<std::size_t>(n));
  return 0;
}

std::int32_t x_result_begin(AplValue r, std::int32_t rank, const std::int64_t* shape) {
  ResultBuilder* b = builder_of(r);
  if (!b || b->state == 1 || rank < 0 || rank > 8 || (rank > 0 && !shape)) return kDomainError;
  b->state = 1;
  b->rank = rank;
  b->open_first = false;
  b->expected = 1;
  b->count = 0;
  b->low = 0;
  b->all_numbers = true;
  b->any_float = false;
  for (int k = 0; k < rank; ++k) {
    const std::int64_t n = shape[k];
    if (k == 0 && n == -1) {
      b->open_first = true;
    } else {
      if (n < 0 || n > 0x7FFFFFFF) return b->state = 0, kDomainError;
      b->expected *= n;
      if (b->expected > 0x7FFFFFFF) return b->state = 0, kWsFull;
    }
    b->shape[k] = n;
  }
  return 0;
}

// An element may follow: the result is begun and not yet full.
bool takes_element(ResultBuilder* b) {
  if (!b || b->state != 1) return false;
  return b->open_first || b->count < b->expected;
}

std::int32_t x_result_integer(AplValue r, std::int64_t value) {
  ResultBuilder* b = builder_of(r);
  if (!takes_element(b)) return kDomainError;
  if (value < INT32_MIN || value > INT32_MAX) {
    std::uint8_t* at = b->item_space(20);
    if (!at) return kWsFull;
    const double d = static_cast<double>(value);
    std::memcpy(at + put_array_header(at, 20, kImageFloat, 0, nullptr), &d, 8);
    b->any_float = true;
    return 0;
  }
  std::uint8_t* at = b->item_space(16);
  if (!at) return kWsFull;
  put_word(at, put_array_header(at, 16, kImageInt, 0, nullptr), static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
  return 0;
}

std::int32_t x_result_float(AplValue r, double value) {
  ResultBuilder* b = builder_of(r);
  if (!takes_element(b)) return kDomainError;
  std::uint8_t* at = b->item_space(20);
  if (!at) return kWsFull;
  std::memcpy(at + put_array_header(at, 20, kImageFloat, 0, nullptr), &value, 8);
  b->any_float = true;
  return 0;
}

std::int32_t x_result_utf8(AplValue r, const char* text, std::int64_t length) {
  ResultBuilder* b = builder_of(r);
  if (!takes_element(b) || length < 0 || (length > 0 && !text)) return kDomainError;
  if (length > 0x7FFFFFF0) return kWsFull;
  // The internal text has at most as many characters as the UTF-8 bytes.
  const std::int64_t most = 16 + static_cast<std::int64_t>(round4(static_cast<std::uint64_t>(length)));
  std::uint8_t* at = b->item_space(most);
  if (!at) return kWsFull;
  const std::size_t n = utf8_into_internal(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(length), at + 16);
  const std::uint32_t size = round4(16 + n);
  const auto n32 = static_cast<std::uint32_t>(n);
  // Every array's size is a whole number of words, an item's too.
  put_array_header(at, size, kImageChar, 1, &n32);
  b->low -= most - size;
  b->all_numbers = false;
  return 0;
}

std::int32_t x_result_chars(AplValue r, const std::uint8_t* codes, std::int64_t length) {
  ResultBuilder* b = builder_of(r);
  if (!takes_element(b) || length < 0 || (length > 0 && !codes)) return kDomainError;
  if (length > 0x7FFFFFF0) return kWsFull;
  const std::int64_t size = 16 + static_cast<std::int64_t>(round4(static_cast<std::uint64_t>(length)));
  std::uint8_t* at = b->item_space(size);
  if (!at) return kWsFull;
  if (length > 0) std::memcpy(at + 16, codes, static_cast<std::size_t>(length));
  std::memset(at + 16 + length, 0, static_cast<std::size_t>(size - 16 - length));
  const auto n32 = static_cast<std::uint32_t>(length);
  put_array_header(at, static_cast<std::uint32_t>(size), kImageChar, 1, &n32);
  b->all_numbers = false;
  return 0;
}

std::int32_t x_result_null(AplValue r) {
  ResultBuilder* b = builder_of(r);
  if (!takes_element(b)) return kDomainError;
  std::uint8_t* at = b->item_space(16);
  if (!at) return kWsFull;
  const std::uint32_t zero = 0;
  put_array_header(at, 16, kImageInt, 1, &zero);
  b->all_numbers = false;
  return 0;
}

// A scalar item's number, as a double and whether it was an integer.
double item_number(const std::uint8_t* item, bool* integer) {
  const ArrayImage image(item);
  *integer = image.type() == kImageInt;
  if (*integer) return static_cast<std::int32_t>(word_at(image.data(), 0));
  double d;
  std::memcpy(&d, image.data(), 8);
  return d;
}

std::int32_t x_result_end(AplValue r) {
  ResultBuilder* b = builder_of(r);
  if (!b || b->state != 1) return kDomainError;
  b->state = 0;
  std::uint32_t shape[8];
  std::int64_t others = 1;
  for (int k = 1; k < b->rank; ++k) others *= b->shape[k];
  if (b->open_first) {
    if (others == 0 ? b->count != 0 : b->count % others != 0) return kDomainError;
    b->shape[0] = others == 0 ? 0 : b->count / others;
  } else if (b->count != b->expected) {
    return kDomainError;
  }
  for (int k = 0; k < b->rank; ++k) shape[k] = static_cast<std::uint32_t>(b->shape[k]);
  const std::int64_t n = b->count;
  const auto header = static_cast<std::int64_t>(array_data_offset(static_cast<std::size_t>(b->rank)));

  // A rank-0 result of a text or a null is that item itself.
  if (b->rank == 0 && n == 1 && !b->all_numbers) {
    const std::uint32_t size = word_at(b->base, 4);
    std::memmove(b->base, b->base + b->offset_of(0), size);
    b->state = 2;
    return 0;
  }

  if (b->all_numbers) {
    // Items were numeric scalars of 16 or 20 bytes, item k at or above
    // 16k: elements are read four items ahead of the one written, so no
    // element overwrites an item not yet read.
    const bool floats = b->any_float;
    const std::int64_t width = floats ? 8 : 4;
    const std::int64_t size = header + width * n;
    if (size > b->room) return kWsFull;
    double ahead[4];
    bool integer;
    const std::int64_t first = n < 4 ? n : 4;
    for (std::int64_t k = 0; k < first; ++k) ahead[k] = item_number(b->base + b->offset_of(k), &integer);
    for (std::int64_t k = 0; k < n; ++k) {
      const double d = ahead[k % 4];
      if (k + 4 < n) ahead[k % 4] = item_number(b->base + b->offset_of(k + 4), &integer);
      std::uint8_t* at = b->base + header + width * k;
      if (floats) std::memcpy(at, &d, 8);
      else put_word(at, 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(d)));
    }
    put_array_header(b->base, static_cast<std::uint32_t>(size), floats ? kImageFloat : kImageInt, b->rank, shape);
    b->state = 2;
    return 0;
  }

  // Nested: the items move up past the header and the offset table.
  const std::int64_t head = header + 4 * n;
  if (head + b->low > b->room - 4 * n) return kWsFull;
  std::memmove(b->base + head, b->base, static_cast<std::size_t>(b->low));
  for (std::int64_t k = 0; k < n; ++k)
    put_word(b->base, static_cast<std::size_t>(header + 4 * k), static_cast<std::uint32_t>(b->offset_of(k) + head));
  put_array_header(b->base, static_cast<std::uint32_t>(head + b->low), kImageNested, b->rank, shape);
  b->state = 2;
  return 0;
}

const AplExports kExports = {
    APL_EXPORTS_COUNT, x_fontin,        x_fontout,        x_attention,    x_from_unicode, x_to_unicode,
    x_value_info,      x_value_axis,    x_value_item,     x_value_integer, x_value_float, x_value_utf8,
    x_result_begin,    x_result_integer, x_result_float,  x_result_utf8,  x_result_null,  x_result_end,
    x_value_chars,     x_result_chars,
};

// ---- connections and statements ----------------------------------------------

}  // namespace

// A statement kept by its connection (SqlConnection::statements): of the
// library's namespace, as the connection that holds it is.
struct SqlStatement {
  SqlStatement* next = nullptr;
  alignas(16) unsigned char area[kAreaBytes] = {};
  char name[128] = {};
};

namespace {

enum Entry {
  kConnect, kDisconnect, kCommit, kRollback, kHandle, kDo, kPrepare, kExecute, kDescribe,
  kFetch, kClose, kIsolation, kAutocommit, kTables, kColumns, kDataSources, kVersion, kUnknown, kEntries
};

constexpr const char* kEntryNames[kEntries] = {
    "ZEMA_SQLConnect",  "ZEMA_SQLDisconnect", "ZEMA_SQLCommit",     "ZEMA_SQLRollback", "ZEMA_SQLHandle",
    "ZEMA_SQLDo",       "ZEMA_SQLPrepare",    "ZEMA_SQLExecute",    "ZEMA_SQLDescribe", "ZEMA_SQLFetch",
    "ZEMA_SQLClose",    "ZEMA_SQLIsolation",  "ZEMA_SQLAutocommit", "ZEMA_SQLTables",   "ZEMA_SQLColumns",
    "ZEMA_SQLDataSources", "ZEMA_SQLVersion", "ZEMA_SQLUnknown"};

}  // namespace

struct SqlConnection {
  void* library = nullptr;
  std::int32_t tie = 0;
  SqlConnection* next = nullptr;
  SqlStatement* statements = nullptr;
  void* entry[kEntries] = {};
  alignas(16) unsigned char area[kAreaBytes] = {};
};

namespace {

template <class F>
F entry_point(const SqlConnection& c, Entry e) {
  return reinterpret_cast<F>(c.entry[e]);
}

// The driver libraries loaded so far, one reference each, kept for the rest
// of the process: database client libraries often do not survive being
// unloaded (threads and exit handlers left behind) or loaded again. Shared by
// every task's thread.
std::mutex& loaded_drivers_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<void*>& loaded_drivers() {
  static auto* handles = new std::vector<void*>;
  return *handles;
}

// Keeps `library`, just loaded, for good: its first load is the reference
// kept; a later load of the same library gives its extra reference back.
void keep_driver(void* library) {
  std::lock_guard<std::mutex> hold(loaded_drivers_lock());
  std::vector<void*>& kept = loaded_drivers();
  if (std::find(kept.begin(), kept.end(), library) != kept.end())
    host_unload_library(library);
  else
    kept.push_back(library);
}

// Binds the library `name` to `c`: 0, 88 when it cannot be loaded, 80
// when an entry point other than ZEMA_SQLVersion is missing (the library
// is unloaded again at once). A library bound once stays loaded.
int load_driver(const char* name, SqlConnection* c, std::int32_t tie) {
  c->tie = tie;
  c->library = host_load_sql_driver(name);
  if (!c->library) return kLogicalUnitNotFound;
  for (int e = 0; e < kEntries; ++e) {
    c->entry[e] = host_find_routine(c->library, kEntryNames[e]);
    if (!c->entry[e] && e != kVersion) {
      host_unload_library(c->library);
      c->library = nullptr;
      return kDataDamaged;
    }
  }
  keep_driver(c->library);
  return 0;
}

SqlConnection* find_connection(std::int32_t tie) {
  for (SqlConnection* c = get_server_side_task_vars()->sql.first; c; c = c->next)
    if (c->tie == tie) return c;
  return nullptr;
}

SqlStatement* find_statement(SqlConnection* c, const char* name) {
  for (SqlStatement* s = c->statements; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

// Closes every statement (newest first) and disconnects; frees the record
// (the driver library stays loaded). Answers the driver's disconnect code.
int close_connection(SqlConnection* c, const AplExports* x, AplValue result, std::int32_t room, char* message, std::int32_t* error) {
  while (SqlStatement* s = c->statements) {
    entry_point<ZemaSqlOnStatement>(*c, kClose)(c->area, x, result, room, message, error, s->area);
    c->statements = s->next;
    delete s;
  }
  const int code = entry_point<ZemaSqlPlain>(*c, kDisconnect)(c->area, x, result, room, message, error);
  delete c;
  return code;
}

void unlink_connection(SqlConnection* c) {
  for (SqlConnection** link = &get_server_side_task_vars()->sql.first; *link; link = &(*link)->next)
    if (*link == c) {
      *link = c->next;
      return;
    }
}

// The request being answered: its result record's parts and the driver
// call's buffers.
struct Request {
  std::uint8_t* record = nullptr;  // the three-item result
  std::int32_t room = 0;           // bytes for the record, the kept 256 excluded
  std::int32_t error[4] = {};
  char* message = nullptr;         // 512 bytes
  CallValues values;
  AplValue whole = 0;

  static constexpr std::uint32_t kHead = 28, kItem1 = 28, kItem2 = 60, kItem3 = 76;
  std::uint8_t* item3() { return record + kItem3; }
  std::int32_t item3_room() const { return room - static_cast<std::int32_t>(kItem3); }

  // A bridge report: error record 1 code 0 0 and the message.
  int report(int code, const char* text) {
    error[0] = 1;
    error[1] = code;
    error[2] = error[3] = 0;
    std::snprintf(message, kMessageBytes, "%s", text);
    return 0;
  }
};

const std::uint32_t kOne = 1, kThree = 3, kFour = 4, kZero = 0;

// Lays out the record: head, the error record, two empty texts.
void lay_out(Request& q) {
  put_array_header(q.record, Request::kItem3 + 16, kImageNested, 1, &kThree);
  put_word(q.record, 16, Request::kItem1);
  put_word(q.record, 20, Request::kItem2);
  put_word(q.record, 24, Request::kItem3);
  put_array_header(q.record + Request::kItem1, 32, kImageInt, 1, &kFour);
  std::memset(q.record + Request::kItem1 + 16, 0, 16);
  put_array_header(q.record + Request::kItem2, 16, kImageChar, 1, &kZero);
  put_array_header(q.record + Request::kItem3, 16, kImageChar, 1, &kZero);
}

// Finishes the record after a call that answered 0.
int finish(Request& q) {
  for (int k = 0; k < 4; ++k) put_word(q.record + Request::kItem1 + 16, 4 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(q.error[k]));
  ResultBuilder& b = q.values.result;
  if (b.state == 1 && x_result_end(kResultHandle) != 0) b.state = 0;
  if (b.state != 2) put_array_header(q.item3(), 16, kImageChar, 1, &kZero);
  std::uint32_t item2 = 16, item3 = round4(word_at(q.item3(), 4));
  const std::size_t m = strnlen(q.message, kMessageBytes - 1);
  if (m > 0) {
    const std::size_t n = m > 511 ? 511 : m;
    item2 = round4(16 + n);
    item3 = 16;
    if (Request::kItem2 + item2 + item3 > static_cast<std::uint32_t>(q.room)) return kWsFull;
    const auto n32 = static_cast<std::uint32_t>(n);
    std::uint8_t* at = q.record + Request::kItem2;
    put_array_header(at, item2, kImageChar, 1, &n32);
    for (std::size_t k = 0; k < n; ++k) at[16 + k] = fontin(static_cast<unsigned char>(q.message[k]));
    put_array_header(at + item2, 16, kImageChar, 1, &kZero);
  }
  put_word(q.record, 24, Request::kItem2 + item2);
  put_word(q.record, 4, Request::kItem2 + item2 + item3);
  return 0;
}

// Item count of the request: 1 for a command alone.
std::uint64_t item_count(const void* whole) { return whole ? ArrayImage(whole).count() : 1; }

// A text argument item as a NUL-terminated string in host characters, laid
// at the top of the request's room, which shrinks by it: a statement's
// text takes free workspace, never host memory of its length. 4 when the
// room cannot spare it.
int read_long_text(const void* item, Request& q, const char** out) {
  const ArrayImage v(item);
  const std::uint64_t n = v.type() == kImageChar ? v.count() : 0;
  const std::uint64_t need = (n + 8) & ~std::uint64_t{7};
  if (n >= 0x7FFFFFF0 || need + Request::kItem3 + 16 > static_cast<std::uint64_t>(q.room)) return kWsFull;
  q.room -= static_cast<std::int32_t>(need);
  q.values.result.room = q.item3_room();
  char* text = reinterpret_cast<char*>(q.record + q.room);
  *out = text;
  return get_translated_text(item, text, static_cast<int>(n));
}

// The statement named by item 2; message 1005 (and null) when unknown.
int statement_from_apl(SqlConnection* c, const void* name_item, Request& q, SqlStatement** out) {
  char name[128];
  *out = nullptr;
  if (int code = get_raw_text(name_item, name, 127)) return code;
  *out = find_statement(c, name);
  if (!*out) q.report(1005, "Statement name not found");
  return 0;
}

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The statement and transaction commands.
int despatch_call(SqlConnection* c, const char* command, const void* whole, Request& q) {
  if (!c) return q.report(1001, "No database connection found for this tie number");
  if (!c->library) return q.report(1002, "Database interface library not loaded");
  const std::uint64_t n = item_count(whole);
  auto item = [whole](std::uint64_t k) { return sql_nested_item(whole, k); };
  const AplExports* x = &kExports;
  void* a = c->area;
  const AplValue r = kResultHandle;
  const std::int32_t room = q.item3_room();
  char* m = q.message;
  std::int32_t* e = q.error;

  if (same(command, "do")) {
    if (n != 2) return kLengthError;
    const char* sql = nullptr;
    if (int code = read_long_text(item(1), q, &sql)) return code;
    return entry_point<ZemaSqlDo>(*c, kDo)(a, x, r, q.item3_room(), m, e, sql);
  }
  if (same(command, "prepare")) {
    if (n != 3) return kLengthError;
    char name[128];
    if (int code = get_raw_text(item(1), name, 127)) return code;
    const char* sql = nullptr;
    if (int code = read_long_text(item(2), q, &sql)) return code;
    if (find_statement(c, name)) return q.report(1004, "Statement name already in use");
    auto* s = new (std::nothrow) SqlStatement;
    if (!s) return kFileIoError;
    std::memcpy(s->name, name, sizeof name);
    const int code = entry_point<ZemaSqlPrepare>(*c, kPrepare)(a, x, r, q.item3_room(), m, e, s->area, sql);
    if (code != 0 || e[0] != 0) {
      delete s;
    } else {
      s->next = c->statements;
      c->statements = s;
    }
    return code;
  }
  if (same(command, "execute")) {
    if (n < 2) return kLengthError;
    SqlStatement* s;
    if (int code = statement_from_apl(c, item(1), q, &s); code || !s) return code;
    return entry_point<ZemaSqlExecute>(*c, kExecute)(a, x, r, room, m, e, s->area, q.whole);
  }
  if (same(command, "describe") || same(command, "handle")) {
    if (n > 2) return kLengthError;
    SqlStatement* s = nullptr;
    if (n == 2)
      if (int code = statement_from_apl(c, item(1), q, &s); code || !s) return code;
    return entry_point<ZemaSqlOnStatement>(*c, same(command, "handle") ? kHandle : kDescribe)(a, x, r, room, m, e,
                                                                                                s ? s->area : nullptr);
  }
  if (same(command, "fetch")) {
    if (n != 2 && n != 3) return kLengthError;
    SqlStatement* s;
    std::int32_t rows = 0;
    if (n == 3)
      if (int code = get_one_integer(item(2), &rows)) return code;
    if (int code = statement_from_apl(c, item(1), q, &s); code || !s) return code;
    return entry_point<ZemaSqlFetch>(*c, kFetch)(a, x, r, room, m, e, s->area, rows);
  }
  if (same(command, "close")) {
    if (n != 2) return kLengthError;
    SqlStatement* s;
    if (int code = statement_from_apl(c, item(1), q, &s); code || !s) return code;
    const int code = entry_point<ZemaSqlOnStatement>(*c, kClose)(a, x, r, room, m, e, s->area);
    for (SqlStatement** link = &c->statements; *link; link = &(*link)->next)
      if (*link == s) {
        *link = s->next;
        break;
      }
    delete s;
    return code;
  }
  if (same(command, "commit") || same(command, "rollback")) {
    if (n != 1) return kLengthError;
    return entry_point<ZemaSqlPlain>(*c, same(command, "commit") ? kCommit : kRollback)(a, x, r, room, m, e);
  }
  if (same(command, "isolation")) {
    if (n > 2) return kLengthError;
    char level[512];
    if (n == 2)
      if (int code = get_translated_text(item(1), level, 511)) return code;
    return entry_point<ZemaSqlIsolation>(*c, kIsolation)(a, x, r, room, m, e, n == 2 ? level : nullptr);
  }
  if (same(command, "autocommit")) {
    if (n > 2) return kLengthError;
    std::int32_t on = -1;
    if (n == 2)
      if (int code = get_one_boolean(item(1), &on)) return code;
    return entry_point<ZemaSqlAutocommit>(*c, kAutocommit)(a, x, r, room, m, e, on);
  }
  if (same(command, "tables") || same(command, "columns"))
    return entry_point<ZemaSqlOnArgument>(*c, same(command, "tables") ? kTables : kColumns)(a, x, r, room, m, e, q.whole);
  return entry_point<ZemaSqlOnArgument>(*c, kUnknown)(a, x, r, room, m, e, q.whole);
}

// Makes the calling thread's handle table current for one request.
struct CurrentCall {
  CallValues* saved;
  explicit CurrentCall(CallValues* v) : saved(current_call) { current_call = v; }
  ~CurrentCall() { current_call = saved; }
};

}  // namespace

SqlConnectionList::~SqlConnectionList() {
  // Ending the task: each connection closed with a scratch result area.
  // A fixed area: a destructor has no way to report memory running out.
  alignas(8) std::array<std::uint8_t, 4096> scratch{};
  char message[kMessageBytes];
  while (SqlConnection* c = first) {
    first = c->next;
    CallValues values;
    CurrentCall current(&values);
    values.result.base = scratch.data();
    values.result.room = static_cast<std::int64_t>(scratch.size());
    std::int32_t error[4] = {};
    message[0] = 0;
    put_array_header(scratch.data(), 16, kImageChar, 1, &kZero);
    close_connection(c, &kExports, kResultHandle, static_cast<std::int32_t>(scratch.size()), message, error);
  }
}

namespace {

int run_request(std::int32_t tie, const void* command_array, const void* whole, void* result, std::int32_t room, char* message) {
  char command[1024];
  if (int code = get_translated_text(command_array, command, 1023)) return code;
  if (room - 256 < static_cast<std::int32_t>(Request::kItem3 + 16)) return kWsFull;

  Request q;
  q.record = static_cast<std::uint8_t*>(result);
  q.room = room - 256;
  q.message = message;
  lay_out(q);
  CurrentCall current(&q.values);
  q.values.result.base = q.item3();
  q.values.result.room = q.item3_room();
  if (whole && !(q.whole = new_handle(whole))) return kFileIoError;

  SqlConnection* c = find_connection(tie);
  const std::uint64_t n = item_count(whole);
  auto item = [whole](std::uint64_t k) { return sql_nested_item(whole, k); };
  const AplExports* x = &kExports;
  const AplValue r = kResultHandle;
  const std::int32_t item_room = q.item3_room();
  int code = 0;

  if (same(command, "connect")) {
    if (n < 2) return kLengthError;
    char library[1024], connect[1024], user[100], password[100];
    if ((code = get_translated_text(item(1), library, 1023))) return code;
    if (n > 2 && (code = get_translated_text(item(2), connect, 1023))) return code;
    if (n > 3 && (code = get_translated_text(item(3), user, 99))) return code;
    if (n > 4 && (code = get_translated_text(item(4), password, 99))) return code;
    if (c) {
      q.report(1003, "Already have a database connection for this tie number");
    } else {
      auto* made = new (std::nothrow) SqlConnection;
      if (!made) return kFileIoError;
      if ((code = load_driver(library, made, tie))) {
        delete made;
        return code;
      }
      code = entry_point<ZemaSqlConnect>(*made, kConnect)(made->area, x, r, item_room, message, q.error,
                                                         n > 2 ? connect : nullptr, n > 3 ? user : nullptr,
                                                         n > 4 ? password : nullptr);
      // A connect the driver refused by its error record leaves the tie
      // free. One whose entry point answered an error code is kept (the
      // code is raised): the driver may have opened the connection before
      // it failed, and only a disconnect lets it close what it holds.
      if (q.error[0] != 0) {
        delete made;
      } else {
        ServerSideTaskVars* vars = get_server_side_task_vars();
        made->next = vars->sql.first;
        vars->sql.first = made;
      }
    }
  } else if (same(command, "disconnect")) {
    if (whole) return kLengthError;
    if (c) {
      unlink_connection(c);
      code = close_connection(c, x, r, item_room, message, q.error);
    }
  } else if (same(command, "datasources") || same(command, "version")) {
    if (n != 2) return kLengthError;
    char library[1024];
    if ((code = get_translated_text(item(1), library, 1023))) return code;
    SqlConnection temporary;
    if ((code = load_driver(library, &temporary, tie))) return code;
    if (same(command, "datasources"))
      code = entry_point<ZemaSqlNoArea>(temporary, kDataSources)(x, r, item_room, message, q.error);
    else if (temporary.entry[kVersion])
      code = entry_point<ZemaSqlNoArea>(temporary, kVersion)(x, r, item_room, message, q.error);
    else
      return_integer_scalar(q.item3(), 0), q.values.result.state = 2;
  } else if (same(command, "connections")) {
    std::vector<std::int32_t> ties;
    for (SqlConnection* k = get_server_side_task_vars()->sql.first; k; k = k->next) ties.push_back(k->tie);
    const auto count = static_cast<std::uint32_t>(ties.size());
    if (16 + 4 * static_cast<std::int64_t>(count) > q.room) return kWsFull;
    put_array_header(result, 16 + 4 * count, kImageInt, 1, &count);
    for (std::uint32_t k = 0; k < count; ++k) put_word(result, 16 + 4 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(ties[k]));
    return 0;
  } else {
    code = despatch_call(c, command, whole, q);
  }
  if (code != 0) return code;
  message[kMessageBytes - 1] = 0;
  return finish(q);
}

}  // namespace

int quadsql(std::int32_t tie, const void* command, const void* whole, void* result, std::int32_t room, char* message) {
  message[0] = 0;
  try {
    return run_request(tie, command, whole, result, room, message);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int call_with_exports(const void* value, void* result, std::int32_t room, ExportsCallee call, void* context,
                      bool* written) {
  CallValues values;
  CurrentCall current(&values);
  values.result.base = static_cast<std::uint8_t*>(result);
  values.result.room = result ? room : 0;
  AplValue v = 0;
  if (value && !(v = new_handle(value))) return kFileIoError;
  const std::int32_t code = call(context, &kExports, v, kResultHandle);
  ResultBuilder& b = values.result;
  if (b.state == 1 && x_result_end(kResultHandle) != 0) b.state = 0;
  *written = b.state == 2;
  return code;
}

}  // namespace zema
