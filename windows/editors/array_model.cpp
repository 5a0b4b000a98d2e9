// The array editor's value copy: storing, promoting, nesting, replacing
// items, rebuilding, and the undo records.
#include "windows/editors/array_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"

namespace zema {

namespace {

// Test hook: when set and it returns true, ConvertToNest fails with kFileIoError before allocating
// anything.
std::function<bool()> g_convert_hook;

// Reads a 32-bit word at any byte offset through memcpy, so no alignment is needed, in the host's
// byte order; wr below is its counterpart for writing.
std::uint32_t rd(const std::uint8_t* p, std::size_t off) {
  std::uint32_t w;
  std::memcpy(&w, p + off, 4);
  return w;
}
void wr(std::uint8_t* p, std::size_t off, std::uint32_t w) { std::memcpy(p + off, &w, 4); }
double rd_double(const std::uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}
void wr_double(std::uint8_t* p, double d) { std::memcpy(p, &d, 8); }

// Booleans are packed 32 to a word, most significant bit first: element k is bit 31 − k%32 of word
// k/32. For example, k = 33 lies in the word at bytes 4 to 7 and is taken by a shift of 30.
bool bit_at(const std::uint8_t* data, std::uint64_t k) {
  return (rd(data, std::size_t(k / 32) * 4) >> (31 - k % 32)) & 1u;
}
// Read-modify-write of the one word holding element k, so the other 31 bits in it stay as they
// were.
void set_bit(std::uint8_t* data, std::uint64_t k, bool on) {
  const std::size_t off = std::size_t(k / 32) * 4;
  const std::uint32_t mask = 1u << (31 - k % 32);
  const std::uint32_t w = rd(data, off);
  wr(data, off, on ? w | mask : w & ~mask);
}

// Bytes of data for n elements of a type. Booleans round up to whole words, so n = 33 needs 8
// bytes. An unknown type needs 0.
std::uint64_t data_bytes(int type, std::uint64_t n) {
  switch (type) {
    case kArrayBoolean: return (n + 31) / 32 * 4;
    case kArrayInteger:
    case kArrayObject:
    case kArrayNested: return 4 * n;
    case kArrayFloat: return 8 * n;
    case kArrayChar: return n;
    default: return 0;
  }
}

// The size, rounded up to whole words.
std::size_t whole_words(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Checks the record at `a` (`length` bytes available) and zeroes its flags
// word and those of its items. `visits`: records still allowed.
bool check_record(std::uint8_t* a, std::uint64_t length, int depth, std::uint64_t* visits, bool top) {
  // The record is refused once the visit budget is spent, when nesting is deeper than 100, or when
  // fewer than 12 bytes remain for the header words.
  if (*visits == 0 || depth > 100 || length < 12) return false;
  --*visits;
  // The size word at byte 4 must cover the header, fit in the bytes available and be a multiple of
  // 4, so items stay word aligned.
  const std::uint32_t size = rd(a, 4);
  if (size < 12 || size > length || (size & 3)) return false;
  const ArrayImage image(a);
  const int rank = image.rank();
  if (image.rank_word() % 4 || rank > 63) return false;
  const std::uint64_t head = array_data_offset(std::size_t(rank));
  if (head > size) return false;
  // The element count is bounded by eight times the record size, which is the densest packing
  // (booleans). This keeps the product from overflowing 64 bits. With size 16 the bound is 128:
  // axes 100 and 2 pass the first test (1 ≤ 128/100) but fail the second (100 > 64). A zero axis
  // makes the count 0.
  std::uint64_t count = 1;
  for (int i = 0; i < rank; ++i) {
    const std::uint32_t n = image.length(i);
    if (n != 0 && count > std::uint64_t(size) * 8 / n) return false;
    count *= n;
  }
  // The flags word is cleared only after the shape has been checked; the copy being checked is the
  // caller's private one.
  wr(a, 0, 0);
  const int type = image.type();
  // Only the outermost record must have one of the six known types and gets byte 9 cleared. A
  // nested item of another type passes whenever its header fits.
  if (top) {
    if (type != kArrayBoolean && type != kArrayInteger && type != kArrayFloat && type != kArrayChar &&
        type != kArrayObject && type != kArrayNested)
      return false;
    a[9] = 0;
  }
  // A simple record needs its whole data area inside its size. For an unknown type that area is
  // zero bytes.
  if (type != kArrayNested) {
    const std::uint64_t need = type == kArrayBoolean || type == kArrayInteger || type == kArrayFloat ||
                                       type == kArrayChar || type == kArrayObject
                                   ? data_bytes(type, count)
                                   : 0;
    return head + need <= size;
  }
  // A nested record holds a table of one offset per item right after its header. Each offset is
  // relative to this record and must point past the table, stay inside the record and be word
  // aligned; the item there is then checked within the bytes that remain.
  const std::uint64_t first = head + 4 * count;
  if (first > size) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t off = rd(a, std::size_t(head + 4 * i));
    if (off < first || off >= size || (off & 3)) return false;
    if (!check_record(a + off, size - off, depth + 1, visits, false)) return false;
  }
  return true;
}

}  // namespace

// Installs or clears the hook above; an empty function turns it off.
void set_convert_to_nest_hook(std::function<bool()> hook) { g_convert_hook = std::move(hook); }

// ---- ArrayValue ----

std::uint32_t ArrayValue::size_word() const { return rd(block.data(), 4); }
int ArrayValue::rank() const { return ArrayImage(block.data()).rank(); }
std::uint32_t ArrayValue::axis(int i) const { return ArrayImage(block.data()).length(i); }

// The product of the axes, so a scalar (rank 0) counts 1 and any zero axis gives 0.
std::uint64_t ArrayValue::count() const {
  std::uint64_t n = 1;
  for (int i = 0; i < rank(); ++i) n *= axis(i);
  return n;
}

bool ArrayValue::has_zero_axis() const {
  for (int i = 0; i < rank(); ++i)
    if (axis(i) == 0) return true;
  return false;
}

// A table entry at or past the block's end means the item is held in the apart map, as ReplaceItem
// marks it with kItemApart. Only meaningful for nested copies.
bool ArrayValue::item_is_apart(std::uint64_t i) const {
  return rd(data(), std::size_t(i) * 4) >= block_size();
}

// Null for an empty or non-nested copy, an index past the count, or an apart entry with no map
// item; otherwise a pointer into the block or into the apart map.
const std::uint8_t* ArrayValue::item(std::uint64_t i) const {
  if (empty() || type() != kArrayNested || i >= count()) return nullptr;
  const std::uint32_t off = rd(data(), std::size_t(i) * 4);
  if (off >= block_size()) {
    const auto it = apart.find(i);
    return it == apart.end() ? nullptr : it->second.data();
  }
  return block.data() + off;
}

std::uint32_t ArrayValue::item_size(std::uint64_t i) const {
  const std::uint8_t* p = item(i);
  return p ? rd(p, 4) : 0;
}

double ArrayValue::number(std::uint64_t i) const {
  const std::uint8_t* d = data();
  switch (type()) {
    case kArrayBoolean: return bit_at(d, i) ? 1.0 : 0.0;
    case kArrayInteger: return static_cast<std::int32_t>(rd(d, std::size_t(i) * 4));
    case kArrayFloat: return rd_double(d + std::size_t(i) * 8);
    default: return 0;
  }
}

// For a nested copy with moved or resized items, builds a fresh block. The header and table are
// copied, then each item is appended in index order and its table entry rewritten. The starting
// buffer is the size word's bytes, which ReplaceItem keeps equal to the total length; it is
// trimmed to what was written. Otherwise the block is returned as it stands.
ArrayBytes ArrayValue::laid_out() const {
  if (type() != kArrayNested || (!nest_dirty && apart.empty())) return block;
  const std::uint64_t n = count();
  const std::size_t first = data_offset() + std::size_t(n) * 4;
  ArrayBytes out(size_word());
  std::memcpy(out.data(), block.data(), first);
  std::size_t at = first;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* p = item(i);
    const std::uint32_t s = rd(p, 4);
    // Throwing bad_alloc routes an inconsistent size word to the callers' existing out-of-memory
    // handling instead of writing past the buffer.
    if (at + s > out.size()) throw std::bad_alloc();  // a size word out of step: never handed on
    std::memcpy(out.data() + at, p, s);
    wr(out.data(), data_offset() + std::size_t(i) * 4, static_cast<std::uint32_t>(at));
    at += s;
  }
  out.resize(at);
  wr(out.data(), 4, static_cast<std::uint32_t>(at));
  return out;
}

// ---- items ----

bool is_numeric_scalar(const std::uint8_t* item) {
  if (!item) return false;
  const ArrayImage a(item);
  return a.rank() == 0 && (a.type() == kArrayBoolean || a.type() == kArrayInteger || a.type() == kArrayFloat);
}
bool is_char_scalar(const std::uint8_t* item) {
  return item && ArrayImage(item).rank() == 0 && ArrayImage(item).type() == kArrayChar;
}
bool is_object_scalar(const std::uint8_t* item) {
  return item && ArrayImage(item).rank() == 0 && ArrayImage(item).type() == kArrayObject;
}

// Accepts only a rank-1 character vector of at most kMaxCellText characters with no line end, and
// reports its length when asked.
bool is_short_text(const std::uint8_t* item, std::uint32_t* length) {
  if (!item) return false;
  const ArrayImage text(item);
  if (text.rank() != 1 || text.type() != kArrayChar) return false;
  const std::uint32_t n = text.length(0);
  if (n > kMaxCellText) return false;
  // A line end, as the workspace holds it (⎕TCLF and ⎕TCNL are the internal
  // codes 10 and 13) or as the display font writes it, makes a multi-line text.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t internal = text.data()[i];
    const std::uint8_t c = fontout(internal);
    if (internal == 10 || internal == 13 || c == '\r' || c == '\n') return false;
  }
  if (length) *length = n;
  return true;
}

double scalar_number(const std::uint8_t* item) {
  switch (ArrayImage(item).type()) {
    // A boolean scalar's value is the top bit of its first data word, matching bit_at for element
    // 0.
    case kArrayBoolean: return (rd(ArrayImage(item).data(), 0) >> 31) ? 1.0 : 0.0;
    case kArrayInteger: return static_cast<std::int32_t>(rd(ArrayImage(item).data(), 0));
    case kArrayFloat: return rd_double(ArrayImage(item).data());
    default: return 0;
  }
}

// The block is zero-filled and rounded up to whole words. It holds the size at byte 4, the type
// byte at 8, rank × 4 as a 16-bit value at byte 10, and the axes from kArrayShapeOffset. A
// character scalar, 12 header bytes plus 1, comes out as 16 bytes.
ArrayBytes make_array_block(int type, int rank, const std::uint32_t* shape, std::size_t bytes) {
  const std::size_t size = whole_words(array_data_offset(std::size_t(rank)) + bytes);
  ArrayBytes b(size, 0);
  wr(b.data(), 4, static_cast<std::uint32_t>(size));
  b[8] = static_cast<std::uint8_t>(type);
  const std::uint16_t r4 = static_cast<std::uint16_t>(rank * 4);
  std::memcpy(b.data() + 10, &r4, 2);
  for (int i = 0; i < rank; ++i) wr(b.data(), kArrayShapeOffset + 4 * std::size_t(i), shape[i]);
  return b;
}

ArrayBytes make_integer_scalar(std::int32_t v) {
  ArrayBytes b = make_array_block(kArrayInteger, 0, nullptr, 4);
  wr(b.data(), 12, static_cast<std::uint32_t>(v));
  return b;
}

ArrayBytes make_float_scalar(double x) {
  ArrayBytes b = make_array_block(kArrayFloat, 0, nullptr, 8);
  wr_double(b.data() + 12, x);
  return b;
}

ArrayBytes make_char_scalar(std::uint8_t c) {
  ArrayBytes b = make_array_block(kArrayChar, 0, nullptr, 1);
  b[12] = c;
  return b;
}

ArrayBytes make_char_vector(std::string_view text) {
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  ArrayBytes b = make_array_block(kArrayChar, 1, &n, text.size());
  if (!text.empty()) std::memcpy(b.data() + 16, text.data(), text.size());
  return b;
}

// True only for a finite value inside the int32 range that survives the round trip: 3.0 gives 3,
// while 3.5 and 2147483648.0 are refused.
bool integral_int32(double x, std::int32_t* out) {
  if (!std::isfinite(x) || x < -2147483648.0 || x > 2147483647.0) return false;
  const auto v = static_cast<std::int32_t>(x);
  if (static_cast<double>(v) != x) return false;
  *out = v;
  return true;
}

// Whole numbers become integer scalars (16 bytes) and others become float scalars (20 bytes).
ArrayBytes make_number_item(double x) {
  std::int32_t v;
  return integral_int32(x, &v) ? make_integer_scalar(v) : make_float_scalar(x);
}

// Accepts optional spaces around the number, an optional leading minus (ASCII or the font's high
// minus), digits with an optional fraction and at least one digit in total, then an optional
// exponent that must have its own digits. The ASCII form is rebuilt in buf for from_chars, so "
// ¯1.5E3 " becomes "-1.5e3", which is −1500. Inputs such as ".", "1e" and "1.5x" are refused.
bool parse_cell_number(std::string_view text, double* out) {
  // Each input character adds at most one character to buf, so this limit keeps buf[52] from
  // overflowing.
  if (text.size() >= 49) return false;
  const char high_minus = static_cast<char>(fontout(0x40));
  char buf[52];
  std::size_t n = 0;
  std::size_t i = 0;
  const auto is_minus = [&](char c) { return c == '-' || c == high_minus; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && is_minus(text[i])) buf[n++] = '-', ++i;
  int digits = 0;
  while (i < end && digit(text[i])) buf[n++] = text[i++], ++digits;
  if (i < end && text[i] == '.') {
    buf[n++] = text[i++];
    while (i < end && digit(text[i])) buf[n++] = text[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    buf[n++] = 'e', ++i;
    if (i < end && is_minus(text[i])) buf[n++] = '-', ++i;
    int exponent_digits = 0;
    while (i < end && digit(text[i])) buf[n++] = text[i++], ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != end) return false;
  double x = 0;
  // A value out of double range (an error from from_chars) or an infinite one is refused, so a
  // cell never takes an infinity.
  const auto r = std::from_chars(buf, buf + n, x, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(x)) return false;
  *out = x;
  return true;
}

// Copies exactly the size word's bytes and validates them. kDomainError means malformed input and
// kFileIoError means no memory. `*out` is written only on success.
int take_array_copy(const std::uint8_t* value, std::size_t length, ArrayValue* out) {
  if (!value || length < 12) return kDomainError;
  const std::uint32_t size = rd(value, 4);
  if (size < 12 || size > length) return kDomainError;
  try {
    ArrayBytes raw(value, value + size);
    // Each record takes at least 12 bytes, so this budget allows every record once. Items that
    // share or loop back through offsets run it out and are refused.
    std::uint64_t visits = size / 12 + 1;
    if (!check_record(raw.data(), size, 0, &visits, true)) return kDomainError;
    ArrayValue v;
    v.block = std::move(raw);
    if (v.type() == kArrayNested) {
      // Items laid out afresh: each entry its own item, none shared.
      v.nest_dirty = true;
      ArrayBytes laid = v.laid_out();
      v.block = std::move(laid);
      v.nest_dirty = false;
    }
    *out = std::move(v);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- operations on the copy ----

void FreeArrayMaybeDirty(ArrayValue* v) {
  // The block and the apart items are released, leaving an empty copy that other methods refuse
  // with kDomainError.
  v->block.clear();
  v->block.shrink_to_fit();
  v->apart.clear();
  v->nest_dirty = false;
}

// Writes x at index. A boolean copy keeps a 0 or 1 as a bit. Any other value first promotes the
// copy: to integer for a whole number, else to float. Poking 2 into a boolean copy makes it
// integer; poking 2.5 into an integer copy makes it float. A float copy stores every value as a
// double.
int ArrayModel::PokeNumericValue(double x, std::uint64_t index, bool no_undo) {
  if (value.empty() || !std::isfinite(x)) return kDomainError;
  int type = value.type();
  if (type != kArrayBoolean && type != kArrayInteger && type != kArrayFloat) return kDomainError;
  if (index >= value.count()) return kDomainError;
  std::int32_t v = 0;
  const bool integral = type != kArrayFloat && integral_int32(x, &v);
  if (type == kArrayBoolean && integral && (v == 0 || v == 1)) {
    if (!no_undo) CreateGridUndo(1, index);
    set_bit(value.data(), index, v == 1);
    return 0;
  }
  // For an integer copy and a whole number this is a no-op, since PromoteArrayType returns at once
  // for the same type.
  if (type != kArrayFloat) {
    const int r = PromoteArrayType(integral ? kArrayInteger : kArrayFloat);
    if (r) return r;
    type = value.type();
  }
  // The undo record is taken after any promotion, so the old number it saves is read from the
  // promoted copy.
  if (!no_undo) CreateGridUndo(1, index);
  if (type == kArrayInteger)
    wr(value.data(), std::size_t(index) * 4, static_cast<std::uint32_t>(v));
  else
    wr_double(value.data() + std::size_t(index) * 8, x);
  return 0;
}

// Widens a boolean or integer copy to integer or float. The new block is built apart and installed
// last, so a failure leaves the copy unchanged.
int ArrayModel::PromoteArrayType(int type) {
  if (value.empty()) return kDomainError;
  const int from = value.type();
  if ((from != kArrayBoolean && from != kArrayInteger) || (type != kArrayInteger && type != kArrayFloat)) return kDomainError;
  if (from == type) return 0;
  const std::uint64_t n = value.count();
  try {
    std::vector<std::uint32_t> shape(std::size_t(value.rank()));
    for (int i = 0; i < value.rank(); ++i) shape[std::size_t(i)] = value.axis(i);
    ArrayBytes b = make_array_block(type, value.rank(), shape.data(), std::size_t(data_bytes(type, n)));
    std::uint8_t* d = b.data() + value.data_offset();
    for (std::uint64_t i = 0; i < n; ++i) {
      const double x = value.number(i);
      if (type == kArrayInteger)
        wr(d, std::size_t(i) * 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
      else
        wr_double(d + std::size_t(i) * 8, x);
    }
    value.block = std::move(b);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// Turns a numeric copy into a nested one in which each element is a scalar item right after the
// table. Booleans and integers become 16-byte integer items and floats become 20-byte float items.
// A 2 by 3 integer copy takes 6 × 4 table bytes plus 6 × 16 item bytes, 120 in all.
int ArrayModel::ConvertToNest() {
  if (value.empty()) return kDomainError;
  const int from = value.type();
  if (from != kArrayBoolean && from != kArrayInteger && from != kArrayFloat) return kDomainError;
  if (g_convert_hook && g_convert_hook()) return kFileIoError;
  const std::uint64_t n = value.count();
  const std::uint32_t item = from == kArrayFloat ? 20 : 16;
  try {
    std::vector<std::uint32_t> shape(std::size_t(value.rank()));
    for (int i = 0; i < value.rank(); ++i) shape[std::size_t(i)] = value.axis(i);
    const std::uint64_t bytes = 4 * n + item * n;
    // The limit keeps the total below what the 32-bit size word and offsets can express.
    if (array_data_offset(shape.size()) + bytes > 0x7FFFFFF0u) return kFileIoError;
    ArrayBytes b = make_array_block(kArrayNested, value.rank(), shape.data(), std::size_t(bytes));
    const std::size_t table = value.data_offset();
    std::size_t at = table + std::size_t(n) * 4;
    for (std::uint64_t i = 0; i < n; ++i) {
      wr(b.data(), table + std::size_t(i) * 4, static_cast<std::uint32_t>(at));
      std::uint8_t* p = b.data() + at;
      wr(p, 4, item);
      const double x = value.number(i);
      if (from == kArrayFloat) {
        p[8] = kArrayFloat;
        wr_double(p + 12, x);
      } else {
        p[8] = kArrayInteger;
        wr(p, 12, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
      }
      at += item;
    }
    ArrayValue v;
    v.block = std::move(b);
    // The fresh value also drops any apart items and the dirty flag of the old copy.
    value = std::move(v);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// Makes a nested copy simple again when every item is a scalar of one kind. Character scalars give
// a character copy. Numeric scalars give the largest of their type codes, with boolean raised to
// integer. An empty copy becomes integer. A copy that must stay nested is only laid out again when
// items were moved or resized.
int ArrayModel::RebuildNest() {
  if (value.empty() || value.type() != kArrayNested) return 0;
  const std::uint64_t n = value.count();
  // The result type: every item a scalar of one kind.
  int candidate = 0;  // 0 none yet, −1 stays nested
  for (std::uint64_t i = 0; i < n && candidate != -1; ++i) {
    const std::uint8_t* p = value.item(i);
    if (is_char_scalar(p)) {
      candidate = candidate == 0 || candidate == kArrayChar ? kArrayChar : -1;
    } else if (is_numeric_scalar(p)) {
      if (candidate == kArrayChar) candidate = -1;
      else candidate = std::max(candidate, int(ArrayImage(p).type()));
    } else {
      candidate = -1;
    }
  }
  // With no items the scan leaves the candidate at 0, so the copy is turned into an empty integer
  // array.
  if (n == 0) candidate = kArrayInteger;
  if (candidate == kArrayBoolean) candidate = kArrayInteger;
  // Nothing to do for a copy that stays nested and is already contiguous.
  if (candidate == -1 && !value.nest_dirty && value.apart.empty()) return 0;
  try {
    ArrayValue v;
    if (candidate == -1) {
      v.block = value.laid_out();
    } else {
      std::vector<std::uint32_t> shape(std::size_t(value.rank()));
      for (int i = 0; i < value.rank(); ++i) shape[std::size_t(i)] = value.axis(i);
      v.block = make_array_block(candidate, value.rank(), shape.data(), std::size_t(data_bytes(candidate, n)));
      std::uint8_t* d = v.data();
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = value.item(i);
        // A character scalar's byte is at offset 12, the first data byte of a rank-0 record.
        if (candidate == kArrayChar)
          d[i] = p[12];
        else if (candidate == kArrayInteger)
          wr(d, std::size_t(i) * 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(scalar_number(p))));
        else
          wr_double(d + std::size_t(i) * 8, scalar_number(p));
      }
    }
    value = std::move(v);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// Installs a strictly larger item in the apart map and marks its table entry. The size word grows
// by the difference, so laid_out later finds room for every item. An item that is not larger, or
// whose size word exceeds its buffer, goes to the overload that copies in place.
int ArrayModel::ReplaceItem(std::uint64_t index, ArrayBytes&& item) {
  if (item.size() < 12 || value.empty() || value.type() != kArrayNested || index >= value.count()) return kDomainError;
  const std::uint8_t* old = value.item(index);
  if (!old || rd(item.data(), 4) <= rd(old, 4) || rd(item.data(), 4) > item.size()) return ReplaceItem(index, item.data());
  const std::uint32_t old_size = rd(old, 4), new_size = rd(item.data(), 4), size = value.size_word();
  // Refuses growth past what the size word can hold, before the map is touched.
  if (std::uint64_t(size) + (new_size - old_size) > 0x7FFFFFF0u) return kFileIoError;
  try {
    value.apart[index] = std::move(item);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  wr(value.data(), std::size_t(index) * 4, kItemApart);
  wr(value.block.data(), 4, size + (new_size - old_size));
  value.nest_dirty = true;
  return 0;
}

// An item no larger than the old one is written over it, either in its apart buffer or at its
// offset in the block. memmove is used because the source may lie inside the block. A smaller item
// lowers the size word and marks the copy dirty, so laid_out compacts the gap. For example,
// replacing a 20-byte item by a 16-byte one leaves 4 unused bytes until the copy is relaid.
int ArrayModel::ReplaceItem(std::uint64_t index, const std::uint8_t* item) {
  if (value.empty() || value.type() != kArrayNested || index >= value.count() || !item) return kDomainError;
  const std::uint32_t new_size = rd(item, 4);
  const std::uint8_t* old = value.item(index);
  if (!old) return kDomainError;
  const std::uint32_t old_size = rd(old, 4);
  const std::uint32_t size = value.size_word();
  // Larger: apart (the overload taking the bytes).
  if (new_size <= old_size) {
    if (value.item_is_apart(index)) {
      try {
        value.apart[index].assign(item, item + new_size);
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
    } else {
      std::memmove(value.block.data() + rd(value.data(), std::size_t(index) * 4), item, new_size);
    }
    if (new_size < old_size) {
      wr(value.block.data(), 4, size - (old_size - new_size));
      value.nest_dirty = true;
    }
    return 0;
  }
  // A larger item is copied into its own buffer and handed to the moving overload.
  try {
    return ReplaceItem(index, ArrayBytes(item, item + new_size));
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// Pushes the newest undo record at the front. Kind 1 saves the old number, kind 2 a copy of the
// old item, and kind 3 moves the whole copy in, leaving the model empty until the caller installs
// a new value. Each record also keeps nest_dirty and array_modified.
GridUndo* ArrayModel::CreateGridUndo(int kind, std::uint64_t index) {
  // On bad_alloc the whole undo list is dropped to free memory and the record is tried once more.
  // If that also fails, record_failed is set and null returned.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      GridUndo r;
      r.kind = kind;
      r.index = index;
      r.nest_dirty = value.nest_dirty;
      r.modified = array_modified;
      // Kind 2 with no item returns null without setting record_failed.
      if (kind == 1) {
        r.old_number = value.number(index);
      } else if (kind == 2) {
        const std::uint8_t* p = value.item(index);
        if (!p) return nullptr;
        r.saved_item.assign(p, p + rd(p, 4));
      }
      undo.push_front(GridUndo());
      GridUndo& slot = undo.front();
      slot = std::move(r);
      if (kind == 3) {
        slot.saved_array = std::move(value);
        value = ArrayValue();
      }
      record_failed = false;
      return &slot;
    } catch (const std::bad_alloc&) {
      undo.clear();
    }
  }
  record_failed = true;
  return nullptr;
}

// Pops the newest record. It returns −1 when there is none, 1 or 2 when the copy no longer suits a
// kind 1 or kind 2 record, and kFileIoError when the write fails. Writes back use no_undo or the
// pointer overload, so undoing adds no new record.
int ArrayModel::UndoLast(std::uint64_t* index, int* kind) {
  if (undo.empty()) return -1;
  GridUndo r = std::move(undo.front());
  undo.pop_front();
  *index = r.index;
  *kind = r.kind;
  int result = 0;
  switch (r.kind) {
    case 1:
      if (value.empty() || value.type() == kArrayNested || value.type() == kArrayChar || value.type() == kArrayObject)
        result = 1;
      else if (PokeNumericValue(r.old_number, r.index, true) != 0)
        result = kFileIoError;
      break;
    case 2:
      if (value.empty() || value.type() != kArrayNested)
        result = 2;
      else if (ReplaceItem(r.index, r.saved_item.data()) != 0)
        result = kFileIoError;
      break;
    // The saved whole copy replaces the current one, which is discarded.
    case 3:
      value = std::move(r.saved_array);
      break;
    default: break;
  }
  // The modified flag is restored from the record whatever the result.
  array_modified = r.modified;
  return result;
}

// Copies one element using the source's type for its width. The destination must store elements of
// the same width: 8 bytes for float, 1 for char, one bit for boolean and 4 otherwise.
void CopyElement(const ArrayValue& src, std::uint64_t si, ArrayValue* dst, std::uint64_t di) {
  const std::uint8_t* s = src.data();
  std::uint8_t* d = dst->data();
  switch (src.type()) {
    case kArrayChar: d[di] = s[si]; break;
    case kArrayFloat: std::memcpy(d + di * 8, s + si * 8, 8); break;
    case kArrayBoolean: set_bit(d, di, bit_at(s, si)); break;
    default: std::memcpy(d + di * 4, s + si * 4, 4); break;
  }
}

// Maps a ravel index of the new shape to the old one, aligning the last axes and returning −1
// where the new element has no old counterpart. With old shape 2 by 3 and new shape 3 by 4, new
// index 5 is (1,1), which maps to old index 4; new index 3 is (0,3), which is −1.
std::int64_t old_offset_from_new_offset(std::uint64_t new_index, int new_rank, const std::uint32_t* new_shape,
                                        const ArrayValue& old) {
  const int old_rank = old.rank();
  // An old scalar supplies only the first new element.
  if (old_rank == 0) return new_index == 0 ? 0 : -1;
  // A new scalar takes the old first element unless the old copy has no elements.
  if (new_rank == 0) return old.has_zero_axis() ? -1 : 0;
  std::vector<std::uint64_t> coords(std::size_t(new_rank), 0);
  // Splits the index into coordinates with the last axis varying fastest.
  for (int j = new_rank - 1; j >= 0; --j) {
    const std::uint32_t len = new_shape[j];
    if (len == 0) return -1;
    coords[std::size_t(j)] = new_index % len;
    new_index /= len;
  }
  std::uint64_t at = 0;
  for (int j = 0; j < new_rank; ++j) {
    const int k = j + (old_rank - new_rank);
    const std::uint64_t c = coords[std::size_t(j)];
    // New leading axes with no old counterpart must be at coordinate 0.
    if (k < 0) {
      if (c != 0) return -1;
      continue;
    }
    if (c >= old.axis(k)) return -1;
  }
  // Row-major over the old shape; old axes without a new counterpart are 0.
  for (int k = 0; k < old_rank; ++k) {
    // With a new vector of 4 over an old 2 by 3, index 2 maps to row 0, column 2, which is old
    // index 2.
    const int j = k - (old_rank - new_rank);
    const std::uint64_t c = j >= 0 ? coords[std::size_t(j)] : 0;
    at = at * old.axis(k) + c;
  }
  return static_cast<std::int64_t>(at);
}

// ---------------------------------------------------------------- restructuring

int restructured_type(int choice, RestructureFill fill, int old_type) {
  // Choice 0 is character and 3 is object. Choice 1 is integer with the default fill, and
  // otherwise keeps a numeric old type or uses float. Every other choice gives nested.
  switch (choice) {
    case 0: return kArrayChar;
    case 1:
      if (fill == RestructureFill::Default) return kArrayInteger;
      return old_type == kArrayBoolean || old_type == kArrayInteger || old_type == kArrayFloat ? old_type
                                                                                               : kArrayFloat;
    case 3: return kArrayObject;
    default: return kArrayNested;
  }
}

namespace {

// An item of one element (rank 2 at most) of `type`: its data, else null.
const std::uint8_t* single_element(const std::uint8_t* item, bool (*accept)(int type)) {
  // A 1 by 1 matrix or a one-element vector qualifies, while a 1 by 1 by 1 array does not.
  if (!item || !accept(ArrayImage(item).type())) return nullptr;
  const ArrayImage image(item);
  const int r = image.rank();
  if (r > 2) return nullptr;
  for (int i = 0; i < r; ++i)
    if (image.length(i) != 1) return nullptr;
  return image.data();
}
bool numeric_type(int t) { return t == kArrayBoolean || t == kArrayInteger || t == kArrayFloat; }
bool char_type(int t) { return t == kArrayChar; }

// The size of the scalar that a simple element of `type` becomes.
std::uint64_t scalar_item_bytes(int type) {
  // A float item is 20 bytes, while a character item (13 rounded up) and any other item are 16.
  return whole_words(12 + (type == kArrayFloat ? 8 : type == kArrayChar ? 1 : 4));
}

}  // namespace

namespace {

// Test hook: when set and it returns true, insert, delete and move fail with kFileIoError before
// building.
std::function<bool()> g_rows_cols_hook;

// Builds in `*out` the array of `type`, `rank`, `shape` whose element k
// comes from old element source(k) (the default value where −1), with the
// conversions of build_restructured. 0 or 68 (too large, no memory).
int build_mapped(const ArrayValue& old, int type, int rank, const std::uint32_t* shape,
                 const std::function<std::int64_t(std::uint64_t)>& source, std::uint64_t max_bytes,
                 ArrayValue* out) {
  // The cap keeps the total within a 32-bit size word even when the caller allows more.
  const std::uint64_t limit = std::min<std::uint64_t>(max_bytes, 0xFFFFFFFCu);
  // The element count, refused as soon as it alone is too many.
  std::uint64_t n = 1;
  // At one byte per element, a count above the limit can never fit, so it is refused before any
  // multiplication overflows.
  for (int i = 0; i < rank; ++i) {
    if (shape[i] != 0 && n > limit / shape[i]) return kFileIoError;
    n *= shape[i];
  }
  // An empty old copy has type 0: every source index then stays unused, and nested results get
  // only default items.
  const int old_type = old.empty() ? 0 : old.type();
  // The size of the empty character vector that fills unmapped nested elements; it matches the
  // item that make_char_vector("") writes below.
  const std::uint64_t empty_item = make_array_block(kArrayChar, 1, std::array<std::uint32_t, 1>{0}.data(), 0).size();
  // Bytes that one element's item takes in a nested result: the old item's own size, a scalar's
  // size for a simple old element, or the empty vector.
  auto item_bytes = [&](std::int64_t j) -> std::uint64_t {
    if (j < 0) return empty_item;
    if (old_type == kArrayNested) return old.item_size(std::uint64_t(j));
    return scalar_item_bytes(old_type);
  };
  const std::uint64_t head = array_data_offset(std::size_t(rank));
  // The size is summed item by item, so an oversized result is refused before anything is
  // allocated.
  std::uint64_t size = whole_words(head + data_bytes(type, n));
  if (size > limit) return kFileIoError;
  if (type == kArrayNested) {
    for (std::uint64_t k = 0; k < n; ++k) {
      size += item_bytes(source(k));
      if (size > limit) return kFileIoError;
    }
  }
  ArrayValue v;
  try {
    // make_array_block adds the header back and rounds to whole words, while the size was already
    // whole words.
    v.block = make_array_block(type, rank, shape, std::size_t(size - head));
  } catch (const std::bad_alloc&) {
    *out = ArrayValue();
    return kFileIoError;
  }
  std::uint8_t* d = v.data();
  // A character result starts as blanks in the internal character set; other results start as
  // zeros from make_array_block.
  if (type == kArrayChar) std::memset(d, fontin(' '), std::size_t(n));
  if (type == kArrayNested) {
    std::uint64_t at = head + 4 * n;
    ArrayValue scalar;
    // A reusable rank-0 block of the old type, through which each simple element becomes a scalar
    // item.
    if (old_type != kArrayNested && old_type != 0)
      scalar.block = make_array_block(old_type, 0, nullptr, std::size_t(scalar_item_bytes(old_type) - 12));
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::int64_t j = source(k);
      std::uint8_t* item = v.block.data() + at;
      wr(d, std::size_t(k) * 4, std::uint32_t(at));
      if (j < 0) {
        const ArrayBytes e = make_char_vector("");
        std::memcpy(item, e.data(), e.size());
      } else if (old_type == kArrayNested) {
        std::memcpy(item, old.item(std::uint64_t(j)), old.item_size(std::uint64_t(j)));
        // Copied items start with a zero flags word, as check_record leaves them.
        wr(item, 0, 0);
      } else {
        // The data is cleared first because a boolean copy sets only one bit.
        std::memset(scalar.data(), 0, scalar.block.size() - 12);
        CopyElement(old, std::uint64_t(j), &scalar, 0);
        std::memcpy(item, scalar.block.data(), scalar.block.size());
      }
      // The advance uses the same item_bytes as the sizing loop, so the offsets match the
      // allocated size.
      at += item_bytes(j);
    }
  } else {
    // Unmapped elements keep the default fill.
    for (std::uint64_t k = 0; k < n; ++k) {
      const std::int64_t js = source(k);
      if (js < 0) continue;
      const std::uint64_t j = std::uint64_t(js);
      if (old_type == type) {
        CopyElement(old, j, &v, k);
      } else if (old_type == kArrayNested) {
        // A nested element converts only when its item holds a single element of a fitting type. A
        // float result takes boolean (top bit), integer or float values, a character result takes
        // one character, and an object result takes an object scalar. Anything else keeps the
        // default.
        const std::uint8_t* item = old.item(j);
        if (type == kArrayFloat) {
          if (const std::uint8_t* e = single_element(item, numeric_type)) {
            const double x = ArrayImage(item).type() == kArrayBoolean ? double(rd(e, 0) >> 31)
                             : ArrayImage(item).type() == kArrayInteger ? double(std::int32_t(rd(e, 0)))
                                                        : rd_double(e);
            wr_double(d + k * 8, x);
          }
        } else if (type == kArrayChar) {
          if (const std::uint8_t* e = single_element(item, char_type)) d[k] = e[0];
        } else if (type == kArrayObject) {
          if (is_object_scalar(item)) wr(d, std::size_t(k) * 4, rd(ArrayImage(item).data(), 0));
        }
      }
    }
  }
  *out = std::move(v);
  return 0;
}

}  // namespace

// Take aligns the old elements by axis through old_offset_from_new_offset. Reshape cycles through
// them in ravel order, so 3 old elements fill a 2 by 4 result as 0 1 2 0 1 2 0 1. Any other fill
// uses defaults only.
int build_restructured(const ArrayValue& old, int type, int rank, const std::uint32_t* shape,
                       RestructureFill fill, std::uint64_t max_bytes, ArrayValue* out) {
  const std::uint64_t old_n = old.empty() ? 0 : old.count();
  std::function<std::int64_t(std::uint64_t)> source;
  switch (fill) {
    case RestructureFill::Take:
      source = [&](std::uint64_t k) -> std::int64_t {
        return old.empty() ? -1 : old_offset_from_new_offset(k, rank, shape, old);
      };
      break;
    case RestructureFill::Reshape:
      source = [&](std::uint64_t k) -> std::int64_t { return old_n ? std::int64_t(k % old_n) : -1; };
      break;
    default: source = [](std::uint64_t) -> std::int64_t { return -1; };
  }
  return build_mapped(old, type, rank, shape, source, max_bytes, out);
}

namespace {

// The copy seen as a matrix: a scalar 1 by 1, a vector 1 by n.
void matrix_view(const ArrayValue& v, std::uint32_t* rows, std::uint32_t* cols) {
  // Higher ranks are also seen through their last two axes.
  const int r = v.rank();
  *rows = r >= 2 ? v.axis(r - 2) : 1;
  *cols = r >= 1 ? v.axis(r - 1) : 1;
}

}  // namespace

// Inserts `rows` default rows at row_pos and `cols` default columns at col_pos; the result is
// always a matrix. Counts of zero return 0 without writing `*out`. Positions past the end are
// clamped to the end, so the lines are appended.
int insert_rows_cols(const ArrayValue& old, std::uint32_t row_pos, std::int64_t rows, std::uint32_t col_pos,
                     std::int64_t cols, ArrayValue* out) {
  if (rows == 0 && cols == 0) return 0;
  if (rows < 0 || cols < 0) return kNonceError;
  if (old.empty() || old.rank() > 2) return kRankError;
  const int type = old.type();
  if (type == kArrayChar) return kNonceError;
  if (g_rows_cols_hook && g_rows_cols_hook()) return kFileIoError;
  std::uint32_t old_rows, old_cols;
  matrix_view(old, &old_rows, &old_cols);
  // Clamping here is what lets a position past the end append.
  row_pos = std::min(row_pos, old_rows);
  col_pos = std::min(col_pos, old_cols);
  if (std::uint64_t(old_rows) + std::uint64_t(rows) > 0x7FFFFFFFu ||
      std::uint64_t(old_cols) + std::uint64_t(cols) > 0x7FFFFFFFu)
    return kFileIoError;
  const std::uint32_t shape[2] = {old_rows + std::uint32_t(rows), old_cols + std::uint32_t(cols)};
  const auto source = [&](std::uint64_t k) -> std::int64_t {
    const std::uint64_t r = k / shape[1], c = k % shape[1];
    if (r >= row_pos && r < row_pos + std::uint64_t(rows)) return -1;
    if (c >= col_pos && c < col_pos + std::uint64_t(cols)) return -1;
    // Old lines after an insertion shift back by the inserted count. In a 2 by 3 copy with 1 row
    // inserted at 1, new element 7 (row 2, column 1) maps to old element 1 × 3 + 1 = 4.
    const std::uint64_t orow = r < row_pos ? r : r - std::uint64_t(rows);
    const std::uint64_t ocol = c < col_pos ? c : c - std::uint64_t(cols);
    return std::int64_t(orow * old_cols + ocol);
  };
  return build_mapped(old, type, 2, shape, source, 0xFFFFFFFCu, out);
}

// Removes up to `count` rows or columns from pos. A count of zero returns 0 without writing
// `*out`, and character and object copies are refused.
int delete_rows_cols(const ArrayValue& old, std::uint32_t pos, std::int64_t count, bool columns, ArrayValue* out) {
  if (count == 0) return 0;
  if (count < 0) return kNonceError;
  if (old.empty() || old.rank() > 2) return kRankError;
  const int type = old.type();
  if (type == kArrayChar || type == kArrayObject) return kNonceError;
  if (g_rows_cols_hook && g_rows_cols_hook()) return kFileIoError;
  std::uint32_t old_rows, old_cols;
  matrix_view(old, &old_rows, &old_cols);
  const std::uint32_t extent = columns ? old_cols : old_rows;
  pos = std::min(pos, extent);
  // The count is clamped to the lines remaining from pos, so deleting past the end removes only
  // what exists.
  const std::uint32_t gone = std::uint32_t(std::min<std::int64_t>(count, extent - pos));
  const std::uint32_t shape[2] = {columns ? old_rows : old_rows - gone, columns ? old_cols - gone : old_cols};
  const auto source = [&](std::uint64_t k) -> std::int64_t {
    // The max with 1 avoids dividing by zero when every column goes; the result then has no
    // elements.
    std::uint64_t r = k / std::max<std::uint32_t>(shape[1], 1), c = k % std::max<std::uint32_t>(shape[1], 1);
    if (columns) {
      if (c >= pos) c += gone;
    } else if (r >= pos) {
      r += gone;
    }
    // In a 3 by 4 copy with 2 columns deleted at 1, new element 3 (row 1, column 1) maps to old
    // column 3, that is element 7.
    return std::int64_t(r * old_cols + c);
  };
  return build_mapped(old, type, 2, shape, source, 0xFFFFFFFCu, out);
}

// Moves one row or column within the plane that starts at ravel index `plane`, shifting the lines
// in between. Elements outside the plane keep their place, and the type and shape are kept.
int move_row_col(const ArrayValue& old, std::uint64_t plane, std::uint32_t from, std::uint32_t to, bool columns,
                 ArrayValue* out) {
  if (old.empty()) return kNonceError;
  if (g_rows_cols_hook && g_rows_cols_hook()) return kFileIoError;
  std::uint32_t rows, cols;
  matrix_view(old, &rows, &cols);
  const std::uint32_t extent = columns ? cols : rows;
  if (from >= extent || to >= extent) return kNonceError;
  const std::uint64_t plane_size = std::uint64_t(rows) * cols;
  // Where the line at new place p comes from within the plane.
  const auto line_from = [&](std::uint32_t p) -> std::uint32_t {
    if (from < to) return p >= from && p < to ? p + 1 : p == to ? from : p;
    return p > to && p <= from ? p - 1 : p == to ? from : p;
  };
  const auto source = [&](std::uint64_t k) -> std::int64_t {
    if (k < plane || k >= plane + plane_size) return std::int64_t(k);
    const std::uint64_t in = k - plane;
    std::uint64_t r = in / cols, c = in % cols;
    if (columns)
      c = line_from(std::uint32_t(c));
    else
      r = line_from(std::uint32_t(r));
    return std::int64_t(plane + r * cols + c);
  };
  const int rank = old.rank();
  // One spare entry keeps data() usable for a rank-0 copy.
  std::vector<std::uint32_t> shape(std::size_t(rank) + 1);
  for (int i = 0; i < rank; ++i) shape[std::size_t(i)] = old.axis(i);
  return build_mapped(old, old.type(), rank, shape.data(), source, 0xFFFFFFFCu, out);
}

// Installs or clears the insert, delete and move hook; an empty function turns it off.
void set_rows_cols_hook(std::function<bool()> hook) { g_rows_cols_hook = std::move(hook); }

}  // namespace zema
