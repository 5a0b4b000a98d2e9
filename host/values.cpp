/*
 * Moves values between the interpreter's array images and plain C data. An image is a header,
 * whose data offset put_array_header answers, then items packed by type: bits 32 to a word from
 * the top bit, 32-bit integers, 8-byte doubles, one byte per character, or 32-bit offsets from the
 * array's start to nested items. The get_ and keep_ functions check rank, type and length and
 * answer error codes; the return_ functions build a result in a caller's area, some checking its
 * room first.
 */
#include "host/values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"

namespace zema {

namespace {

// The count of a list argument, or −1 when the shape is not one.
long long list_count(const ArrayImage& v) {
  // A scalar is one item and a one-row matrix is its columns; a matrix of no rows is empty
  // whatever its columns, while any other matrix, e.g. 2×3, or a higher rank is not a list.
  if (v.rank() == 0) return 1;
  if (v.rank() == 1) return v.length(0);
  if (v.rank() == 2 && v.length(0) == 1) return v.length(1);
  if (v.rank() == 2 && v.length(0) == 0) return 0;
  return -1;
}

// Item i of a simple numeric array as a double; false for another type.
bool numeric_item(const ArrayImage& v, std::uint32_t i, double* out) {
  switch (v.type()) {
    // Bits sit 32 to a word, the first item in the top bit: item 33 is bit 30 of the second word.
    // i must be below the item count.
    case kImageBool: *out = (word_at(v.data(), 4 * (i / 32)) >> (31 - i % 32)) & 1u; return true;
    case kImageInt: *out = static_cast<std::int32_t>(word_at(v.data(), 4 * static_cast<std::size_t>(i))); return true;
    case kImageFloat: std::memcpy(out, v.data() + 8 * static_cast<std::size_t>(i), 8); return true;
    default: return false;
  }
}

// How get_text hands each character on: as it is, through fontout, or
// through fontout_text_line.
enum class TextForm { raw, font, control };

// The text is written as a C string: out needs max characters plus the closing zero, since a text
// of exactly max characters is taken.
int get_text(const void* value, char* out, int max, TextForm form) {
  const bool translate = form != TextForm::raw;
  const ArrayImage v(value);
  long long n;
  // Only a character image with no flags set is text.
  if (v.type() == kImageChar && v.flags() == 0) {
    // More than one row, or a higher rank, is RANK ERROR; a matrix of no
    // rows is no text.
    if (v.rank() > 2 || (v.rank() == 2 && v.length(0) > 1)) return kRankError;
    if (v.rank() == 2 && v.length(0) == 0) return kDomainError;
    n = list_count(v);
  } else if (translate && v.rank() == 1 && v.length(0) == 0) {
    // Only when translating does an empty list of another type count as empty text; in raw form it
    // is DOMAIN ERROR.
    n = 0;
  } else {
    return kDomainError;
  }
  if (n > max) return kLengthError;
  for (long long i = 0; i < n; ++i) {
    const std::uint8_t c = v.data()[i];
    out[i] = static_cast<char>(form == TextForm::raw ? c : form == TextForm::font ? fontout(c) : fontout_text_line(c));
  }
  out[n] = 0;
  return 0;
}

}  // namespace

namespace {

// A label must be text of at most 99 characters; it is read raw into a local buffer only to test
// it.
bool chart_text(const void* value) {
  char text[100];
  return get_text(value, text, 99, TextForm::raw) == 0;
}

bool chart_number(const void* value) {
  const ArrayImage v(value);
  if (v.flags() || (v.type() != kImageBool && v.type() != kImageInt && v.type() != kImageFloat)) return false;
  return v.rank() == 0 || (v.rank() == 1 && v.length(0) == 1);
}

}  // namespace

bool can_chart_array(const void* value) {
  if (!value) return false;
  const ArrayImage v(value);
  // A simple numeric array charts as a list of at least two, a single row or column of at least
  // three, or a matrix of at least 2×2; e.g. 1×2 and 2×1 are refused.
  if (v.type() == kImageBool || v.type() == kImageInt || v.type() == kImageFloat) {
    if (v.flags()) return false;
    if (v.rank() == 1) return v.length(0) >= 2;
    if (v.rank() != 2) return false;
    const std::uint32_t r = v.length(0), c = v.length(1);
    return (r == 1 && c >= 3) || (c == 1 && r >= 3) || (r >= 2 && c >= 2);
  }
  // Otherwise it must be a nested matrix that pairs texts with single numbers, either as two rows
  // or as two columns.
  if (v.type() != kImageNested || v.flags() != 0 || v.rank() != 2) return false;
  const std::uint32_t r = v.length(0), c = v.length(1);
  // Nested items are byte offsets from the array's start.
  auto item = [&](std::uint32_t i, std::uint32_t j) {
    return v.bytes() + word_at(v.data(), 4 * (std::size_t(i) * c + j));
  };
  // Which row or column holds the texts is judged from item (0,0) alone.
  const auto texts_first = [&] { return ArrayImage(item(0, 0)).type() == kImageChar; };
  // A 2-row array that fails here still gets the column test, so a 2×2 array is tried both ways.
  if (r == 2 && c > 0) {
    const std::uint32_t t = texts_first() ? 0 : 1;
    bool ok = true;
    for (std::uint32_t j = 0; j < c && ok; ++j) ok = chart_text(item(t, j)) && chart_number(item(1 - t, j));
    if (ok) return true;
  }
  if (c == 2 && r > 0) {
    const std::uint32_t t = texts_first() ? 0 : 1;
    for (std::uint32_t i = 0; i < r; ++i)
      if (!chart_text(item(i, t)) || !chart_number(item(i, 1 - t))) return false;
    return true;
  }
  return false;
}

// Takes x only within 0.000001 of a whole number in the 32-bit range: 2.9999995 gives 3, 2.5 is
// DOMAIN ERROR, and a NaN fails the negated range test.
int near_integer(double x, std::int32_t* out) {
  if (!(x <= 2147483647.0 && x >= -2147483648.0)) return kDomainError;
  const double whole = std::trunc(x);
  const double f = x - whole;
  auto w = static_cast<std::int64_t>(whole);
  if (f > 0.999999) ++w;
  else if (f < -0.999999) --w;
  else if (std::fabs(f) > 0.000001) return kDomainError;
  if (w > 2147483647 || w < -2147483647 - 1) return kDomainError;
  *out = static_cast<std::int32_t>(w);
  return 0;
}

int return_empty_matrix(void* area) {
  const std::uint32_t shape[2] = {0, 0};
  put_array_header(area, 20, kImageInt, 2, shape);
  return 0;
}

int return_empty_vector(void* area) {
  const std::uint32_t none = 0;
  put_array_header(area, 16, kImageInt, 1, &none);
  return 0;
}

int return_boolean_scalar(void* area, std::uint8_t flag) {
  put_word(area, put_array_header(area, 16, kImageBool, 0, nullptr), flag ? 0x80000000u : 0);
  return 0;
}

int return_integer_scalar(void* area, std::int32_t value) {
  put_word(area, put_array_header(area, 16, kImageInt, 0, nullptr), static_cast<std::uint32_t>(value));
  return 0;
}

int return_integer_pair(void* area, std::int32_t a, std::int32_t b) {
  const std::uint32_t two = 2;
  put_array_header(area, 24, kImageInt, 1, &two);
  put_word(area, 16, static_cast<std::uint32_t>(a));
  put_word(area, 20, static_cast<std::uint32_t>(b));
  return 0;
}

int return_float_scalar(void* area, double value) {
  std::memcpy(static_cast<std::uint8_t*>(area) + put_array_header(area, 20, kImageFloat, 0, nullptr), &value, 8);
  return 0;
}

// A null list or a negative n makes an empty list. The size must be below room, not equal to it:
// with room 32, one float (24 bytes) fits and two (32) do not.
int return_n_floats(void* area, const double* items, int n, int room) {
  if (!items || n < 0) n = 0;
  const long long size = 16 + 8LL * n;
  if (size >= room) return kWsFull;
  const auto count = static_cast<std::uint32_t>(n);
  put_array_header(area, static_cast<std::uint32_t>(size), kImageFloat, 1, &count);
  if (n) std::memcpy(static_cast<std::uint8_t*>(area) + 16, items, 8 * static_cast<std::size_t>(n));
  return 0;
}

int return_translated_text(void* area, const char* text, int room) {
  const std::size_t n = text ? std::strlen(text) : 0;
  if (room < 16) return kWsFull;
  // Characters are padded to a whole word: 5 of them take 16 + 8 = 24 bytes.
  const std::size_t size = 16 + ((n + 3) & ~std::size_t{3});
  const auto count = static_cast<std::uint32_t>(n);
  put_array_header(area, static_cast<std::uint32_t>(size), kImageChar, 1, &count);
  // The header is already written at this point, so on WS FULL the area's first 16 bytes have
  // still changed.
  if (size > static_cast<std::size_t>(room)) return kWsFull;
  auto* data = static_cast<std::uint8_t*>(area) + 16;
  for (std::size_t i = 0; i < n; ++i) data[i] = fontin(static_cast<std::uint8_t>(text[i]));
  return 0;
}

// Copies bytes untranslated while they fit, then answers WS FULL if the text goes on: with room 20
// a 4-character text fits and a 5-character one does not. The header is written last, once the
// length is known.
int return_raw_text(void* area, const char* text, int room) {
  auto* data = static_cast<std::uint8_t*>(area) + 16;
  const long long fits = room > 16 ? room - 16 : 0;
  long long n = 0;
  while (n < fits && text[n]) {
    data[n] = static_cast<std::uint8_t>(text[n]);
    ++n;
  }
  if (text[n]) return kWsFull;
  const auto count = static_cast<std::uint32_t>(n);
  put_array_header(area, static_cast<std::uint32_t>(16 + ((n + 3) & ~3LL)), kImageChar, 1, &count);
  return 0;
}

int get_translated_text(const void* value, char* out, int max) { return get_text(value, out, max, TextForm::font); }
int get_raw_text(const void* value, char* out, int max) { return get_text(value, out, max, TextForm::raw); }

// An empty list succeeds with count 0 before any type or flag test; otherwise each item must be
// simple, numeric and near a whole number, and out must hold max items.
int get_n_integers(const void* value, std::int32_t* out, int max, int* count) {
  const ArrayImage v(value);
  const long long n = list_count(v);
  if (n < 0) return kRankError;
  if (n == 0) {
    *count = 0;
    return 0;
  }
  if (n > max) return kLengthError;
  for (long long i = 0; i < n; ++i) {
    double x;
    if (v.flags() || !numeric_item(v, static_cast<std::uint32_t>(i), &x)) return kDomainError;
    if (near_integer(x, &out[i])) return kDomainError;
  }
  *count = static_cast<int>(n);
  return 0;
}

int get_n_floats(const void* value, double* out, int max, int* count) {
  const ArrayImage v(value);
  const long long n = list_count(v);
  if (n < 0) return kRankError;
  if (n == 0) {
    *count = 0;
    return 0;
  }
  if (n > max) return kLengthError;
  for (long long i = 0; i < n; ++i)
    if (v.flags() || !numeric_item(v, static_cast<std::uint32_t>(i), &out[i])) return kDomainError;
  *count = static_cast<int>(n);
  return 0;
}

int get_one_integer(const void* value, std::int32_t* out) {
  int count = 0;
  // Every failure answers DOMAIN ERROR, including an empty list and a two-item list that
  // get_n_integers calls LENGTH ERROR.
  if (get_n_integers(value, out, 1, &count) != 0 || count != 1) return kDomainError;
  return 0;
}

int get_one_boolean(const void* value, std::int32_t* out) {
  std::int32_t x = 0;
  if (get_one_integer(value, &x) != 0 || (x != 0 && x != 1)) return kDomainError;
  *out = x;
  return 0;
}

}  // namespace zema

// ---- items by position ----

namespace zema {

namespace {

std::uint32_t bit_of(const std::uint8_t* data, std::uint64_t i) {
  return (word_at(data, 4 * (i / 32)) >> (31 - i % 32)) & 1u;
}

// The object of item i of a nested array.
ArrayImage nested_item(const ArrayImage& v, std::uint64_t i) { return ArrayImage(v.bytes() + word_at(v.data(), 4 * i)); }

// Item i of a simple numeric list argument as a double: 0, or the code.
int indexed_number(const void* value, int i, double* out) {
  const ArrayImage v(value);
  // The type is tested before the index, so a character list is DOMAIN ERROR even when i is out of
  // range, which would otherwise give LENGTH ERROR.
  if (v.flags() || (v.type() != kImageBool && v.type() != kImageInt && v.type() != kImageFloat)) return kDomainError;
  const long long n = list_count(v);
  if (n < 0) return kRankError;
  if (i < 0 || i >= n) return kLengthError;
  numeric_item(v, static_cast<std::uint32_t>(i), out);
  return 0;
}

// Heap sort of the item words of a nested vector: it stays within the
// array whatever the comparison answers, and takes no memory.
template <typename Less>
void heap_sort_words(std::uint8_t* words, std::uint32_t n, Less less) {
  auto get = [&](std::uint32_t k) { return word_at(words, 4 * std::size_t{k}); };
  auto swap = [&](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = get(a);
    put_word(words, 4 * std::size_t{a}, get(b));
    put_word(words, 4 * std::size_t{b}, t);
  };
  auto sift = [&](std::uint32_t root, std::uint32_t end) {
    for (;;) {
      std::uint64_t child = 2 * std::uint64_t{root} + 1;
      if (child >= end) return;
      if (child + 1 < end && less(get(static_cast<std::uint32_t>(child)), get(static_cast<std::uint32_t>(child + 1))))
        ++child;
      if (!less(get(root), get(static_cast<std::uint32_t>(child)))) return;
      swap(root, static_cast<std::uint32_t>(child));
      root = static_cast<std::uint32_t>(child);
    }
  };
  // Builds a heap from the last parent down, then each pass swaps the greatest word to the end of
  // the shrinking range, leaving ascending order under less.
  for (std::uint32_t k = n / 2; k-- > 0;) sift(k, n);
  for (std::uint32_t end = n; end > 1; --end) {
    swap(0, end - 1);
    sift(0, end - 1);
  }
}

}  // namespace

namespace {

int keep_text(const void* value, char** out, TextForm form) {
  *out = nullptr;
  const ArrayImage v(value);
  long long n;
  // The same shape rules as get_text, so n is known before copying, except that a character array
  // of rank three or more is DOMAIN ERROR here, not RANK ERROR.
  if (v.type() == kImageChar && v.flags() == 0 && v.rank() <= 2) {
    // Only a matrix of more than one row is RANK ERROR; one of no rows is
    // no text.
    if (v.rank() == 2 && v.length(0) > 1) return kRankError;
    if (v.rank() == 2 && v.length(0) == 0) return kDomainError;
    n = list_count(v);
  } else if (v.rank() == 1 && v.length(0) == 0) {
    n = 0;
  } else {
    return kDomainError;
  }
  // Takes n + 1 bytes: get_text is then called with max n and adds the closing zero. The caller
  // frees the copy.
  auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  if (!copy) return kFileIoError;
  const int code = get_text(value, copy, static_cast<int>(n), form);
  if (code) {
    std::free(copy);
    return code;
  }
  *out = copy;
  return 0;
}

}  // namespace

int keep_translated_text(const void* value, char** out) { return keep_text(value, out, TextForm::font); }
int keep_control_text(const void* value, char** out) { return keep_text(value, out, TextForm::control); }

int get_indexed_integer(const void* value, std::int32_t* out, int i) {
  double x;
  if (const int code = indexed_number(value, i, &x)) return code;
  return near_integer(x, out);
}

int get_indexed_float(const void* value, double* out, int i) { return indexed_number(value, i, out); }

int get_matrix_integer(const void* value, std::int32_t* out, int row, int col) {
  const ArrayImage v(value);
  if (v.rank() != 2) return kDomainError;
  if (row < 0 || col < 0 || static_cast<std::uint32_t>(row) >= v.length(0) ||
      static_cast<std::uint32_t>(col) >= v.length(1))
    return kLengthError;
  // Row-major order: row 1, column 2 of a 3-column matrix is item 5. An item of a nested matrix
  // must itself be a numeric scalar.
  const std::uint64_t i = std::uint64_t(row) * v.length(1) + static_cast<std::uint32_t>(col);
  double x;
  if (v.type() == kImageNested) {
    const ArrayImage item = nested_item(v, i);
    if (item.rank() != 0) return kRankError;
    if (!numeric_item(item, 0, &x)) return kDomainError;
  } else if (!numeric_item(v, static_cast<std::uint32_t>(i), &x)) {
    return kDomainError;
  }
  return near_integer(x, out);
}

// Answers the item's type with a pointer to its data, or −1. Booleans fall to the default and
// answer −1, so callers test for them first; a nested item counts only if it holds exactly one
// element at rank 2 or below.
int get_nth_ptr(int i, const void* value, const void** p) {
  const ArrayImage v(value);
  if (i < 0 || static_cast<std::uint64_t>(i) >= v.count()) return -1;
  switch (v.type()) {
    case kImageInt: *p = v.data() + 4 * std::size_t(i); return kImageInt;
    case kImageFloat: *p = v.data() + 8 * std::size_t(i); return kImageFloat;
    case kImageChar: *p = v.data() + i; return kImageChar;
    case kImageNested: {
      const ArrayImage item = nested_item(v, static_cast<std::uint64_t>(i));
      if (item.count() != 1 || item.rank() > 2) return -1;
      *p = item.data();
      return item.type();
    }
    default: return -1;
  }
}

// error is only ever set, never cleared, so the caller zeroes it first.
double get_nth_float(int i, const void* value, char* error) {
  const ArrayImage v(value);
  if (v.type() == kImageBool) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= v.count()) {
      *error = 1;
      return 0.0;
    }
    return bit_of(v.data(), static_cast<std::uint64_t>(i));
  }
  const void* p = nullptr;
  switch (get_nth_ptr(i, value, &p)) {
    case kImageBool: return word_at(p, 0) >> 31;
    case kImageInt: return static_cast<std::int32_t>(word_at(p, 0));
    case kImageFloat: {
      double x;
      std::memcpy(&x, p, 8);
      return x;
    }
    default: *error = 1; return 0.0;
  }
}

int get_nth_arg(int i, const void* value, int wanted, char* error) {
  *error = 0;
  auto fail = [&](int sentinel) {
    *error = 1;
    return sentinel;
  };
  // Fetch.
  const ArrayImage v(value);
  std::uint8_t type;
  std::int32_t whole = 0;
  double x = 0;
  if (v.type() == kImageBool) {
    // A boolean array has items here only as a scalar or a list; a boolean matrix fails.
    const std::uint64_t n = v.rank() == 0 ? 1 : v.rank() == 1 ? v.length(0) : 0;
    if (i < 0 || static_cast<std::uint64_t>(i) >= n) return fail(0xDEAF);
    type = kImageBool;
    whole = static_cast<std::int32_t>(bit_of(v.data(), static_cast<std::uint64_t>(i)));
  } else {
    const void* p = nullptr;
    const int t = get_nth_ptr(i, value, &p);
    if (t < 0) return fail(0xDEAD);
    type = static_cast<std::uint8_t>(t);
    switch (type) {
      case kImageBool: whole = static_cast<std::int32_t>(word_at(p, 0) >> 31); break;
      case kImageInt: whole = static_cast<std::int32_t>(word_at(p, 0)); break;
      case kImageFloat: std::memcpy(&x, p, 8); break;
      case kImageChar: whole = *static_cast<const std::uint8_t*>(p); break;
      default: return fail(0xBEDE);
    }
  }
  // Convert.
  if (wanted == kImageChar) return type == kImageChar ? whole : fail(0xFEED);
  // Apart from a character, only boolean or integer may be wanted, and a character item cannot
  // give either.
  if (wanted != kImageBool && wanted != kImageInt) return fail(0xBEEF);
  if (type == kImageChar) return fail(0xCEDE);
  if (type == kImageFloat) {
    if (!(x <= 2147483647.0 && x >= -2147483648.0)) return fail(0xBADBAD);
    if (near_integer(x, &whole)) return fail(0xFACE);
  }
  // When a boolean is wanted but the value is not 0 or 1, it still comes back, with error set.
  if (wanted == kImageBool && whole != 0 && whole != 1) *error = 1;
  return whole;
}

void* strip_crlf_from_charvec(void* value, bool all) {
  const ArrayImage v(value);
  if (v.type() != kImageChar || v.flags() || v.rank() != 1) return value;
  auto* data = static_cast<std::uint8_t*>(value) + array_data_offset(1);
  const std::uint32_t n = v.length(0);
  std::uint32_t kept = 0;
  std::uint8_t previous = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t c = data[k];
    // With all, every CR and LF goes; otherwise only an LF right after a CR goes, judged on the
    // characters as read, so CR LF becomes CR.
    const bool drop = all ? c == 13 || c == 10 : c == 10 && previous == 13;
    previous = c;
    if (!drop) data[kept++] = c;
  }
  // The length word at offset 12 and the size word at offset 4 are rewritten in place: A, CR, LF,
  // B becomes 3 characters and size 20.
  put_word(value, 12, kept);
  put_word(value, 4, 16 + ((kept + 3) & ~3u));
  return value;
}

// Reorders a nested list's item offsets, so the items are sorted without being moved.
void sort_nested_strings(void* value) {
  const ArrayImage v(value);
  if (v.type() != kImageNested || v.flags() || v.rank() != 1) return;
  const auto* base = v.bytes();
  auto less = [base](std::uint32_t a, std::uint32_t b) {
    const ArrayImage x(base + a), y(base + b);
    const bool texts = x.type() == kImageChar && !x.flags() && x.rank() == 1 && y.type() == kImageChar && !y.flags() && y.rank() == 1;
    // A pair where either side is not simple text counts as equal, and heap sort keeps no order
    // among equal items.
    if (!texts) return false;
    const std::uint32_t nx = x.length(0), ny = y.length(0);
    for (std::uint32_t k = 0; k < nx && k < ny; ++k) {
      // Only the low seven bits are compared, and a proper prefix sorts first.
      const int cx = x.data()[k] & 0x7F, cy = y.data()[k] & 0x7F;
      if (cx != cy) return cx < cy;
    }
    return nx < ny;
  };
  heap_sort_words(static_cast<std::uint8_t*>(value) + array_data_offset(1), v.length(0), less);
}

}  // namespace zema
