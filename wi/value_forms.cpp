/*
 * Builds and reads ⎕WI values as array objects held in one byte block: a size word at byte 4, the
 * element type at byte 8, the lengths from kArrayShapeOffset, then the data; a nested array keeps
 * a table of offsets, counted from its own start, to items stored behind the table. Builders make
 * an image with header and then either copy it whole into the caller's area through write_image
 * or, for a nested result, lay out the table and the item images in place. Every writer answers
 * kWsFull and writes nothing unless the whole image is strictly smaller than `room`. Readers
 * decode colours, scale codes, places, sizes, ranges and orders into numbers and pixels, holding
 * them to the kQwiMax bounds and answering the interpreter's error codes.
 */
#include "wi/value_forms.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/vocabulary.h"

namespace zema {

namespace {

// A header of `type` and `shape` with `data_bytes` of data, size rounded up
// to a whole word; answers the image.
QwiItemImage header(std::uint8_t type, const std::vector<std::uint32_t>& shape, std::size_t data_bytes) {
  // The size is the shape's data offset plus the data, rounded up to a multiple of 4: a
  // 5-character vector has its data at 16, giving 21, which rounds to 24. The block starts
  // zero-filled, so the padding bytes are 0.
  const std::size_t raw = array_data_offset(shape.size()) + data_bytes;
  QwiItemImage a((raw + 3) & ~std::size_t{3}, 0);
  // The size word records the rounded size, so qwi_value_size and every copy taken from it include
  // the padding.
  put_word(a.data(), 4, static_cast<std::uint32_t>(a.size()));
  a[8] = type;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(&a[10], &r4, 2);
  for (std::size_t i = 0; i < shape.size(); ++i) put_word(a.data(), kArrayShapeOffset + 4 * i, shape[i]);
  return a;
}

// A room equal to the image size is refused too, so an image always lands strictly below `room`; a
// negative room counts as no room at all.
int write_image(void* area, int room, const QwiItemImage& image) {
  if (room < 0 || image.size() >= static_cast<std::size_t>(room)) return kWsFull;
  std::memcpy(area, image.data(), image.size());
  return 0;
}

}  // namespace

std::uint32_t qwi_value_size(const void* value) { return word_at(value, 4); }

int qwi_copy_value(const void* value, std::vector<std::uint8_t>& out) {
  try {
    const auto* b = static_cast<const std::uint8_t*>(value);
    // Exactly the bytes named by the size word are copied; word 0 is then cleared, the owner word
    // the header mentions, so the kept copy carries none.
    out.assign(b, b + qwi_value_size(value));
    put_word(out.data(), 0, 0);
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int qwi_return_copy(void* area, int room, const std::vector<std::uint8_t>& copy, std::uint32_t* needed) {
  // Nothing is written on kWsFull, but `needed` tells the caller the exact size, so it can ask
  // again with enough room.
  if (room < 0 || copy.size() >= static_cast<std::size_t>(room)) {
    if (needed) *needed = static_cast<std::uint32_t>(copy.size());
    return kWsFull;
  }
  std::memcpy(area, copy.data(), copy.size());
  return 0;
}

bool qwi_refers_to_object(const void* value) {
  // The element type of an array of object references (pool slot numbers).
  constexpr std::uint8_t kImageObjectRefs = 14;
  if (!value) return false;
  // `refers` reads the reference slots, 4 bytes each, and stops at the item count or at the
  // block's size word, whichever comes first, so a count larger than the block cannot read past
  // it. Any nonzero slot counts as a reference.
  const auto refers = [](const std::uint8_t* a) {
    const ArrayImage v(a);
    const std::uint64_t end = word_at(a, 4);
    const std::uint64_t n = v.count();
    for (std::uint64_t i = 0; i < n && v.data_offset() + 4 * i + 4 <= end; ++i)
      if (word_at(a, v.data_offset() + 4 * i) != 0) return true;
    return false;
  };
  const auto* top = static_cast<const std::uint8_t*>(value);
  if (top[8] == kImageObjectRefs) return refers(top);
  // Any other element type, numeric or character, cannot hold a reference.
  if (top[8] != kImageNested) return false;
  // The nested arrays entered, each with its next item (an empty one has
  // its prototype); items lie inside their array, so the walk ends within
  // the value, without recursion at any depth.
  struct Level {
    const std::uint8_t* array;
    std::uint64_t items, next;
  };
  // An empty nested array still has one slot, for its prototype, so it is entered with one item
  // when its count is 0.
  const auto enter = [](const std::uint8_t* a) {
    const std::uint64_t n = ArrayImage(a).count();
    return Level{a, n == 0 ? 1 : n, 0};
  };
  // A stack of levels replaces recursion. Each pass takes the next offset of the innermost level
  // and drops the level once its items are done or the slot would pass its size. A nested item is
  // pushed, so depth is limited only by the value.
  std::vector<Level> levels{enter(top)};
  while (!levels.empty()) {
    Level& l = levels.back();
    const ArrayImage v(l.array);
    const std::uint32_t size = word_at(l.array, 4);
    const std::uint64_t at = v.data_offset() + 4 * l.next;
    if (l.next >= l.items || at + 4 > size) {
      levels.pop_back();
      continue;
    }
    ++l.next;
    const std::uint32_t rel = word_at(l.array, at);
    // An offset of 0, or one at or past the array's own size, cannot point to an item inside it
    // and is skipped.
    if (rel == 0 || rel >= size) continue;
    const std::uint8_t* item = l.array + rel;
    if (item[8] == kImageObjectRefs && refers(item)) return true;
    if (item[8] == kImageNested) levels.push_back(enter(item));
  }
  return false;
}

bool qwi_is_nested(const void* value) { return ArrayImage(value).type() == kImageNested; }
bool qwi_is_character(const void* value) { return ArrayImage(value).type() == kImageChar; }

int qwi_rank(const void* value) { return ArrayImage(value).rank(); }

std::uint32_t qwi_item_count(const void* value) {
  // When the product of the lengths exceeds 32 bits, the count is capped at 0xFFFFFFFF instead of
  // wrapping.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ArrayImage(value).count(), 0xFFFFFFFFu));
}

const void* qwi_nested_item(const void* value, std::uint32_t i) {
  // The table's offsets count from the start of `value`, as qwi_return_nested writes them. `i` is
  // not checked against the count.
  return static_cast<const std::uint8_t*>(value) + word_at(ArrayImage(value).data(), 4 * static_cast<std::size_t>(i));
}

QwiItemImage qwi_text_image(const std::string& internal_text) {
  QwiItemImage a = header(kImageChar, {static_cast<std::uint32_t>(internal_text.size())}, internal_text.size());
  // The characters go at byte 16, the data offset of a rank-1 array, as bytes exactly as given.
  std::memcpy(a.data() + 16, internal_text.data(), internal_text.size());
  return a;
}

QwiItemImage qwi_integer_image(std::int32_t n) {
  // Scalars have no shape words: 16 bytes for an integer and 20 for a float, filled by the host's
  // scalar writers.
  QwiItemImage a(16);
  return_integer_scalar(a.data(), n);
  return a;
}

QwiItemImage qwi_float_image(double x) {
  QwiItemImage a(20);
  return_float_scalar(a.data(), x);
  return a;
}

QwiItemImage qwi_copy_image(const void* value) {
  const auto* b = static_cast<const std::uint8_t*>(value);
  QwiItemImage a(b, b + qwi_value_size(value));
  put_word(a.data(), 0, 0);
  return a;
}

int qwi_return_nested(void* area, int room, const std::vector<std::uint32_t>& shape,
                      const std::vector<QwiItemImage>& items) {
  // With no items the answer is an empty character array; a rank-0 shape becomes the vector shape
  // 0, so the result is never a scalar.
  if (items.empty()) {
    std::vector<std::uint32_t> empty_shape = shape;
    if (empty_shape.empty()) empty_shape = {0};
    return write_image(area, room, header(kImageChar, empty_shape, 0));
  }
  // The full size is known before anything is written, so the room check can come first. Shape {2}
  // with items of 20 and 24 bytes gives 16 + 8 + 44 = 68.
  std::size_t size = array_data_offset(shape.size()) + 4 * items.size();
  for (const QwiItemImage& it : items) size += it.size();
  if (room < 0 || size >= static_cast<std::size_t>(room)) return kWsFull;
  QwiItemImage head = header(kImageNested, shape, 4 * items.size());
  auto* out = static_cast<std::uint8_t*>(area);
  std::memcpy(out, head.data(), head.size());
  // header sized the block for the offset table only, so the size word is rewritten to cover the
  // items as well.
  put_word(out, 4, static_cast<std::uint32_t>(size));
  // The items follow the table back to back; in the example they land at offsets 24 and 44, and
  // those numbers go into the table.
  std::size_t at = array_data_offset(shape.size()) + 4 * items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    put_word(out, array_data_offset(shape.size()) + 4 * i, static_cast<std::uint32_t>(at));
    std::memcpy(out + at, items[i].data(), items[i].size());
    at += items[i].size();
  }
  return 0;
}

int qwi_return_float_matrix(void* area, int room, int rows, int cols, const double* items) {
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  // A rank-2 array has two shape words, so its data starts at byte 20.
  QwiItemImage a = header(kImageFloat, {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols)}, 8 * n);
  if (n) std::memcpy(a.data() + 20, items, 8 * n);
  return write_image(area, room, a);
}

int qwi_return_integers(void* area, int room, const std::int32_t* items, int n) {
  QwiItemImage a = header(kImageInt, {static_cast<std::uint32_t>(n)}, 4 * static_cast<std::size_t>(n));
  if (n) std::memcpy(a.data() + 16, items, 4 * static_cast<std::size_t>(n));
  return write_image(area, room, a);
}

int qwi_return_booleans(void* area, int room, const bool* items, int n) {
  // Booleans are packed 32 to a word with the first item in the top bit: 35 items take 2 words,
  // and item 33 sets 0x40000000 in the second word.
  const std::size_t count = static_cast<std::size_t>(n), words = (count + 31) / 32;
  QwiItemImage a = header(kImageBool, {static_cast<std::uint32_t>(n)}, 4 * words);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint32_t bits = 0;
    for (std::size_t i = 32 * w; i < count && i < 32 * w + 32; ++i)
      if (items[i]) bits |= 0x80000000u >> (i % 32);
    put_word(a.data(), 16 + 4 * w, bits);
  }
  return write_image(area, room, a);
}

int qwi_return_integer_matrix(void* area, int room, int rows, int cols, const std::int32_t* items) {
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  // Room is checked from the element count before the image is allocated; write_image then checks
  // again against the rounded size.
  if (room < 0 || 20 + 4 * n >= static_cast<std::size_t>(room)) return kWsFull;
  QwiItemImage a = header(kImageInt, {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols)}, 4 * n);
  if (n) std::memcpy(a.data() + 20, items, 4 * n);
  return write_image(area, room, a);
}

int qwi_return_text(void* area, int room, const std::string& internal_text) {
  // Same early check for text: 16 header bytes plus the characters.
  if (room < 0 || 16 + internal_text.size() >= static_cast<std::size_t>(room)) return kWsFull;
  return write_image(area, room, qwi_text_image(internal_text));
}

int qwi_return_name_list(void* area, int room, std::vector<std::string> names) {
  // Sorting comes first, so the result follows 7-bit code order whatever order the caller gave;
  // the parameter is taken by value, so the caller's vector is left as it was.
  qwi_sort_names(names);
  std::vector<QwiItemImage> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(qwi_text_image(n));
  return qwi_return_nested(area, room, {static_cast<std::uint32_t>(items.size())}, items);
}

int get_colour_values(const void* value, std::int32_t* foreground, std::int32_t* background) {
  if (!value) {
    *foreground = *background = kQwiColourKeep;
    return 0;
  }
  const std::uint8_t type = ArrayImage(value).type();
  // Only boolean, integer and float values are accepted; any other element type gets kDomainError
  // before its shape is looked at.
  if (type != kImageBool && type != kImageInt && type != kImageFloat) return kDomainError;
  const int rank = qwi_rank(value);
  std::uint32_t n;
  if (rank == 0) {
    n = 1;
  } else if (rank == 1) {
    n = ArrayImage(value).length(0);
    if (n != 1 && n != 2 && n != 3 && n != 6) return kLengthError;
  } else if (rank == 2 && ArrayImage(value).length(0) == 1 && ArrayImage(value).length(1) == 1) {
    n = 1;
  } else {
    return kRankError;
  }
  // Six slots hold the longest accepted form.
  std::int32_t v[6];
  const std::uint8_t* d = ArrayImage(value).data();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (type == kImageBool) {
      // Booleans are read with the same top-bit-first packing that qwi_return_booleans writes.
      v[i] = static_cast<std::int32_t>((word_at(d, 4 * (i / 32)) >> (31 - i % 32)) & 1u);
    } else if (type == kImageInt) {
      v[i] = static_cast<std::int32_t>(word_at(d, 4 * i));
    } else {
      double x;
      std::memcpy(&x, d + 8 * i, 8);
      // A float that is not near a whole number, such as 12.5, ends decoding with kDomainError.
      if (near_integer(x, &v[i]) != 0) return kDomainError;
    }
  }
  // Three components within 0–255 become one RGB number: 255 0 0 gives 255, and 0 0 255 gives
  // 16711680.
  auto rgb = [](const std::int32_t* c, std::int32_t* out) {
    for (int k = 0; k < 3; ++k)
      if (c[k] < 0 || c[k] > 255) return false;
    *out = c[0] + c[1] * 256 + c[2] * 65536;
    return true;
  };
  switch (n) {
    // One or two numbers are taken as colour numbers with no range check, so −1 and −2 pass
    // through; a single number keeps the stored background.
    case 1: *foreground = v[0], *background = kQwiColourKeep; return 0;
    case 2: *foreground = v[0], *background = v[1]; return 0;
    case 3:
      if (!rgb(v, foreground)) return kDomainError;
      *background = kQwiColourKeep;
      return 0;
    default:
      if (!rgb(v, foreground) || !rgb(v + 3, background)) return kDomainError;
      return 0;
  }
}

void qwi_scale_pixels(int code, double dpi_x, double dpi_y, bool printer, double* horizontal, double* vertical) {
  switch (code) {
    // On screen code 2 is 2 pixels per unit; on a printer it grows with resolution, so 600 dpi
    // gives 600 × 2 / 72 ≈ 16.7.
    case 2:
      *horizontal = printer ? dpi_x * 2 / 72 : 2.0;
      *vertical = printer ? dpi_y * 2 / 72 : 2.0;
      return;
    // Codes 3, 4 and 6 divide the resolution by 72, 1440 and 25.4: at 144 dpi, code 3 gives 2
    // pixels per unit and code 6 about 5.67.
    case 3: *horizontal = dpi_x / 72, *vertical = dpi_y / 72; return;
    case 4: *horizontal = dpi_x / 1440, *vertical = dpi_y / 1440; return;
    case 5: *horizontal = 1.0, *vertical = 1.0; return;
    case 6: *horizontal = dpi_x / 25.4, *vertical = dpi_y / 25.4; return;
    // Any other code, 0 and 1 included, gives 8 across and 16 down; on a printer those numbers are
    // multiplied by dpi over 72.
    default:
      *horizontal = printer ? dpi_x * 8 / 72 : 8.0;
      *vertical = printer ? dpi_y * 16 / 72 : 16.0;
      return;
  }
}

int qwi_pixels(double units, double scale, std::int32_t limit, std::int32_t* out) {
  // Truncation goes toward zero: 2.7 units at scale 2 gives 5, and −2.7 gives −5. NaN fails both
  // comparisons, so the negated test rejects it, and infinities too.
  const double v = std::trunc(units * scale);
  if (!(v >= -double(limit) && v <= double(limit))) return kDomainError;
  *out = static_cast<std::int32_t>(v);
  return 0;
}

std::int32_t qwi_bound_pixels(std::int64_t pixels, std::int32_t limit) {
  // The clamp works on 64 bits before narrowing, so a count beyond 32 bits is bounded before the
  // cast.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, -limit, limit));
}

int qwi_read_where(const void* value, double vertical, double horizontal, std::int32_t px[4], int* count) {
  double v[4];
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_floats(value, v, 4, &n)) return rc;
  if (n != 2 && n != 4) return kLengthError;
  // Even indices (top, height) use the vertical scale and odd ones the horizontal. The first two
  // are places held to kQwiMaxPlace and the last two sides held to kQwiMaxSide. On failure earlier
  // entries of px may already be set, and *count is left untouched.
  for (int i = 0; i < n; ++i)
    if (qwi_pixels(v[i], i % 2 == 0 ? vertical : horizontal, i < 2 ? kQwiMaxPlace : kQwiMaxSide, &px[i]))
      return kDomainError;
  *count = n;
  return 0;
}

int qwi_read_sides(const void* value, double vertical, double horizontal, std::int32_t* height, std::int32_t* width) {
  double v[2];
  // The exact count is checked first, so one or three numbers give kLengthError before any
  // scaling.
  if (const int rc = qwi_exact_floats(value, v, 2)) return rc;
  if (qwi_pixels(v[0], vertical, kQwiMaxSide, height) || qwi_pixels(v[1], horizontal, kQwiMaxSide, width))
    return kDomainError;
  return 0;
}

int font_style_to_long(bool bold, bool italic, bool underline, bool strike_out) {
  // Bold plus underline gives 5.
  return (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0) | (strike_out ? 16 : 0);
}

int qwi_exact_floats(const void* value, double* out, int count) {
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_floats(value, out, count, &n)) return rc;
  return n == count ? 0 : kLengthError;
}

int qwi_exact_integers(const void* value, std::int32_t* out, int count) {
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_integers(value, out, count, &n)) return rc;
  return n == count ? 0 : kLengthError;
}

int qwi_read_range(const void* value, std::int32_t* low, std::int32_t* high) {
  std::int32_t v[2];
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
  *low = 0, *high = 100;
  // One number is paired with 0 on its proper side: 50 gives 0 50 and −5 gives −5 0. Two numbers
  // are kept as given, not reordered.
  if (n == 1) {
    *low = v[0] > 0 ? 0 : v[0];
    *high = v[0] > 0 ? v[0] : 0;
  } else if (n == 2) {
    *low = v[0];
    *high = v[1];
  }
  return 0;
}

int qwi_read_order(const void* value, bool* given, int* position) {
  double v[1];
  int n = 0;
  *given = false;
  if (!value) return kDomainError;
  if (const int rc = get_n_floats(value, v, 1, &n)) return rc;
  // An empty value is no error; *position keeps whatever it held.
  if (n == 0) return 0;
  // The bound keeps the rounded value within int and also rejects NaN. Rounding is upward: 2.3
  // gives 3 and −1.5 gives −1.
  if (!(std::fabs(v[0]) < 2e9)) return kDomainError;
  *given = true;
  *position = static_cast<int>(std::ceil(v[0]));
  return 0;
}

}  // namespace zema
