/*
 * Converts between workspace arrays and native binary data according to a numeric conversion code.
 * find_conversion_code picks a row of the code table, checking first that the build profile allows
 * the code. On reading, the file's bytes lie in the result's data area, and convert_read_in_place
 * swaps, masks or widens them there into the workspace layout. On writing, check_convertible
 * validates the source from a start index, is_direct_write and direct_write_bytes cover sources
 * whose own bytes can be written unchanged, and convert_data fills a bounded buffer one call at a
 * time, resuming where the last call stopped. Negative codes are the byte-swapped forms of their
 * positive twins.
 */
#include "interpreter/sysfns/native_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "host/build_profile.h"
#include "host/charset.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// Each row holds a code, the element type it reads or writes, and the bits per item; the last row,
// with type 0, ends find_conversion_code's search.
const ConversionCode sfnread_codes[25] = {
    {0, ET_CHAR, 8},     {82, ET_CHAR, 8},    {4, ET_CHAR, 8},     {8, ET_CHAR, 8},
    {5, ET_CHAR, 16},    {162, ET_CHAR, 16},  {-5, ET_CHAR, 16},   {-162, ET_CHAR, 16},
    {1, ET_BOOL, 1},     {11, ET_BOOL, 1},    {2, ET_INT, 32},     {323, ET_INT, 32},
    {-2, ET_INT, 32},    {-323, ET_INT, 32},  {163, ET_INT, 16},   {-163, ET_INT, 16},
    {3, ET_FLOAT, 64},   {645, ET_FLOAT, 64}, {-3, ET_FLOAT, 64},  {-645, ET_FLOAT, 64},
    {6, ET_FLOAT, 32},   {325, ET_FLOAT, 32}, {-6, ET_FLOAT, 32},  {-325, ET_FLOAT, 32},
    {0, 0, 0},
};

const ConversionCode* find_conversion_code(std::int64_t code) {
  // A code the build profile leaves out is treated like an unknown one: nullptr.
  if (!profile_has_conversion_code(build_profile(), code)) return nullptr;
  for (const ConversionCode* row = sfnread_codes; row->type != 0; ++row)
    if (row->code == code) return row;
  return nullptr;
}

// Reverses the two bytes of each of `n` consecutive items in place, so 12 34 becomes 34 12; memcpy
// leaves `p` free of any alignment need, as in the 32- and 64-bit forms below.
void swap_int16(std::size_t n, std::uint8_t* p) {
  for (std::size_t i = 0; i < n; ++i, p += 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
  }
}

void swap_int32(std::size_t n, std::uint8_t* p) {
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
  }
}

void swap_int64(std::size_t n, std::uint8_t* p) {
  for (std::size_t i = 0; i < n; ++i, p += 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
  }
}

namespace {

std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
std::int32_t load_int32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
double load_double(const std::uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
// Element i of a boolean array (the first in bit 31 of the first word).
int bool_at(const std::uint8_t* p, std::uint64_t i) {
  // Element i lies in word i/32 at bit 31 − i%32: i = 33 reads bit 30 of the second word.
  const auto word = load32(p + 4 * (i / 32));
  return static_cast<int>((word >> (31 - i % 32)) & 1u);
}

// A float as a 32-bit integer: exact values at once, the rest with the
// integer fuzz.
bool float_to_int(double d, std::int32_t* out) {
  // The range test comes before the cast, since casting a double outside the int32 range is
  // undefined behaviour; values outside it or with a fraction go to dblint.
  if (d >= -2147483648.0 && d <= 2147483647.0) {
    const auto i = static_cast<std::int32_t>(d);
    if (static_cast<double>(i) == d) {
      *out = i;
      return true;
    }
  }
  return dblint(d, *out);
}

// The UTF-8 form of each internal character: its bytes and their count.
struct Utf8Form {
  // Up to three bytes of one UTF-8 sequence; `length` says how many of them are used.
  std::uint8_t bytes[3];
  std::uint8_t length;
};
const std::array<Utf8Form, 256>& utf8_forms() {
  // Built once, on the first call. For example, U+2374 takes the three-byte branch: E2 8D B4.
  static const std::array<Utf8Form, 256> forms = [] {
    std::array<Utf8Form, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const std::uint32_t u = convert_to_unicode(c);
      Utf8Form& f = t[static_cast<std::size_t>(c)];
      if (u < 0x80) {
        f = {{static_cast<std::uint8_t>(u), 0, 0}, 1};
      } else if (u < 0x800) {
        f = {{static_cast<std::uint8_t>(0xC0 | (u >> 6)), static_cast<std::uint8_t>(0x80 | (u & 0x3F)), 0}, 2};
      } else {
        f = {{static_cast<std::uint8_t>(0xE0 | (u >> 12)), static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F)),
              static_cast<std::uint8_t>(0x80 | (u & 0x3F))},
             3};
      }
    }
    return t;
  }();
  return forms;
}

// Element i of a numeric source as an integer for an integer or boolean
// code; false when it is not one.
bool native_int_at(const ConvertSource& s, std::uint64_t i, std::int32_t* out) {
  // A float passes only through float_to_int; any other element type has no integer reading here.
  switch (s.type) {
    case ET_BOOL: *out = bool_at(s.data, i); return true;
    case ET_INT: *out = load_int32(s.data + 4 * i); return true;
    case ET_FLOAT: return float_to_int(load_double(s.data + 8 * i), out);
    default: return false;
  }
}

// Element i of a numeric source as a double.
double double_at(const ConvertSource& s, std::uint64_t i) {
  switch (s.type) {
    case ET_BOOL: return bool_at(s.data, i);
    case ET_INT: return load_int32(s.data + 4 * i);
    // Any other type is read as a double, so callers check numeric_source first.
    default: return load_double(s.data + 8 * i);
  }
}

// Values outside ±1e38 are refused when a 32-bit float code is written.
bool fits_single(double d) { return d >= -1e38 && d <= 1e38; }

bool numeric_source(std::uint8_t t) { return t == ET_BOOL || t == ET_INT || t == ET_FLOAT; }

}  // namespace

void convert_read_in_place(const ConversionCode& code, std::uint8_t* data, std::size_t n) {
  switch (code.code) {
    case 1:
    case 11: {
      // The file's bits are packed eight per byte with the first element in bit 7. For n = 10:
      // bytes = 2 and words = 1, byte 1 keeps its top two bits (0xFF << 6), bytes 2–3 are zeroed,
      // and the swap turns the word so that bit 31 holds element 0, as bool_at expects.
      if (n == 0) return;
      const std::size_t bytes = (n + 7) / 8;
      const std::size_t words = (n + 31) / 32;
      // The bits after the last element, in its byte and in the rest of
      // its word, are the result's padding: zero, whatever the file or the
      // free space held there.
      if (n % 8) data[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - n % 8));
      // The area must hold whole words: 4 × words bytes, even when the file supplied fewer.
      std::memset(data + bytes, 0, 4 * words - bytes);
      swap_int32(words, data);
      return;
    }
    case -2:
    // Only the byte order differs; the positive codes 2 and 323 already match the workspace's
    // integers and are left alone.
    case -323: swap_int32(n, data); return;
    case -3:
    case -645: swap_int64(n, data); return;
    case -5:
    // Once swapped, each 16-bit unit becomes one internal character; writing byte i while reading
    // bytes 2i and 2i+1 is safe going forward, since i ≤ 2i.
    case -162: swap_int16(n, data); [[fallthrough]];
    case 5:
    case 162:
      for (std::size_t i = 0; i < n; ++i) data[i] = convert_from_unicode(load16(data + 2 * i));
      return;
    case -163: swap_int16(n, data); [[fallthrough]];
    case 163:
      // Each item widens from 2 to 4 bytes in place, so the loop runs from the last item to the
      // first and never overwrites one it has not read yet; the area needs 4n bytes.
      for (std::size_t i = n; i-- > 0;) {
        const std::int32_t v = load16(data + 2 * i);
        std::memcpy(data + 4 * i, &v, 4);
      }
      return;
    case -6:
    case -325: swap_int32(n, data); [[fallthrough]];
    case 6:
    case 325:
      // The same backward widening, from 4-byte floats to 8-byte doubles; the area needs 8n bytes.
      for (std::size_t i = n; i-- > 0;) {
        float f;
        std::memcpy(&f, data + 4 * i, 4);
        const double d = f;
        std::memcpy(data + 8 * i, &d, 8);
      }
      return;
    default: return;  // 0, 82, 2, 323, 3, 645; 4 and 8 translated by the read
  }
}

bool is_direct_write(const ConversionCode& code, std::uint8_t source_type) {
  // True when the source's bytes already are the file's form: any source for 8-bit character codes
  // 0 and 82, integers for the unswapped 32-bit codes, floats for the unswapped 64-bit codes.
  switch (code.code) {
    case 0:
    case 82: return true;
    case 2:
    case 323: return source_type == ET_INT;
    case 3:
    case 645: return source_type == ET_FLOAT;
    default: return false;
  }
}

// The size of the source's own data: 20 booleans take 3 bytes, 20 integers 80.
std::uint64_t direct_write_bytes(std::uint8_t source_type, std::uint64_t n) {
  switch (source_type) {
    case ET_BOOL: return (n + 7) / 8;
    case ET_CHAR: return n;
    case ET_FLOAT: return 8 * n;
    default: return 4 * n;
  }
}

ConvertResult check_convertible(const ConversionCode& code, const ConvertSource& s, std::uint64_t first) {
  // Character codes take only characters, and numeric codes only numeric sources.
  if (code.type == ET_CHAR) return s.type == ET_CHAR ? ConvertResult::Ok : ConvertResult::Domain;
  if (!numeric_source(s.type)) return ConvertResult::Domain;
  switch (code.type) {
    case ET_BOOL:
      // Shortcuts skip the scan where every value fits: booleans to a boolean code, booleans or
      // integers to a 32-bit integer code, any source to a 64-bit float code and any non-float
      // source to a 32-bit one.
      if (s.type == ET_BOOL) return ConvertResult::Ok;
      for (std::uint64_t i = first; i < s.count; ++i) {
        std::int32_t v;
        // Each element from `first` onward must be exactly 0 or 1.
        if (!native_int_at(s, i, &v) || (v != 0 && v != 1)) return ConvertResult::Domain;
      }
      return ConvertResult::Ok;
    case ET_INT:
      if (s.type == ET_BOOL || (s.type == ET_INT && code.bits == 32)) return ConvertResult::Ok;
      for (std::uint64_t i = first; i < s.count; ++i) {
        std::int32_t v;
        if (!native_int_at(s, i, &v)) return ConvertResult::Domain;
        // A 16-bit code also needs every value within −32768..32767.
        if (code.bits == 16 && (v < -32768 || v > 32767)) return ConvertResult::Domain;
      }
      return ConvertResult::Ok;
    default:  // float
      if (s.type != ET_FLOAT || code.bits == 64) return ConvertResult::Ok;
      for (std::uint64_t i = first; i < s.count; ++i)
        if (!fits_single(load_double(s.data + 8 * i))) return ConvertResult::Domain;
      return ConvertResult::Ok;
  }
}

ConvertResult convert_data(const ConversionCode& code, const ConvertSource& s, std::uint64_t* next,
                           std::uint8_t* buffer, std::size_t room, std::size_t* out_bytes) {
  // Starts at *next and fills at most `room` bytes; on Ok it sets *next past the last element
  // written and *out_bytes to the bytes used, so the caller calls again until *next reaches
  // s.count. A Domain answer leaves both unchanged.
  std::uint64_t i = *next;
  std::size_t out = 0;
  if (code.type == ET_CHAR) {
    if (s.type != ET_CHAR) return ConvertResult::Domain;
    if (code.bits == 16) {
      for (; i < s.count && out + 2 <= room; ++i, out += 2) {
        const std::uint16_t u = convert_to_unicode(s.data[i]);
        std::memcpy(buffer + out, &u, 2);
      }
      // The whole buffer is swapped once it is filled, for the negative code.
      if (code.code < 0) swap_int16(out / 2, buffer);
    } else if (code.code == 8) {
      const auto& forms = utf8_forms();
      for (; i < s.count; ++i) {
        const Utf8Form& f = forms[s.data[i]];
        // A character's UTF-8 form is never split across two calls: the loop stops when it no
        // longer fits.
        if (out + f.length > room) break;
        buffer[out] = f.bytes[0];
        if (f.length > 1) buffer[out + 1] = f.bytes[1];
        if (f.length > 2) buffer[out + 2] = f.bytes[2];
        out += f.length;
      }
    } else {
      // 8-bit character codes copy bytes unchanged, as many as room allows.
      const std::uint64_t take = std::min<std::uint64_t>(s.count - i, room);
      std::memcpy(buffer, s.data + i, take);
      i += take;
      out = take;
    }
    *next = i;
    *out_bytes = out;
    return ConvertResult::Ok;
  }
  if (!numeric_source(s.type)) return ConvertResult::Domain;

  if (code.type == ET_BOOL) {
    if (s.type == ET_BOOL) {
      // Whole words from a word boundary; the last contributes the bytes
      // its remaining bits need, the bits after the last element zero.
      for (; i < s.count; i += 32) {
        // Expects `i` on a word boundary. With 40 elements the first word gives 4 bytes; the
        // second holds 8 bits, is masked to its top 8 and gives one byte, whose bit 7 is element
        // 32 after the swap.
        const std::uint64_t bits = std::min<std::uint64_t>(32, s.count - i);
        const std::size_t bytes = (bits + 7) / 8;
        // A full word needs all 4 bytes of room; a partial last word only the bytes its bits take.
        if (out + (bits == 32 ? 4 : bytes) > room) break;
        std::uint32_t w = load32(s.data + 4 * (i / 32));
        if (bits < 32) w &= ~0u << (32 - bits);
        w = __builtin_bswap32(w);
        std::memcpy(buffer + out, &w, bytes);
        out += bytes;
      }
      // `i` may overshoot the count by up to 31 after a partial last word, hence the clamp.
      i = std::min(i, s.count);
    } else {
      // Eight elements pack into each output byte, the first in bit 7: 1 0 1 gives 0xA0. A value
      // other than 0 or 1 stops the call with Domain.
      for (; i < s.count && out < room; i += 8) {
        std::uint8_t byte = 0;
        const std::uint64_t end = std::min<std::uint64_t>(i + 8, s.count);
        for (std::uint64_t k = i; k < end; ++k) {
          std::int32_t v;
          if (!native_int_at(s, k, &v) || (v != 0 && v != 1)) return ConvertResult::Domain;
          byte = static_cast<std::uint8_t>(byte | (v << (7 - (k - i))));
        }
        buffer[out++] = byte;
      }
      i = std::min(i, s.count);
    }
    *next = i;
    *out_bytes = out;
    return ConvertResult::Ok;
  }

  if (code.type == ET_INT) {
    const std::size_t width = code.bits / 8;
    if (s.type == ET_BOOL) {
      // A word of 32 elements at a time, while room for all of it is left.
      for (; i < s.count; i += 32) {
        const std::uint64_t end = std::min<std::uint64_t>(i + 32, s.count);
        if (out + width * (end - i) > room) break;
        for (std::uint64_t k = i; k < end; ++k, out += width) {
          const std::int32_t v = bool_at(s.data, k);
          std::memcpy(buffer + out, &v, width);  // little-endian: the low bytes first
        }
      }
      i = std::min(i, s.count);
    } else if (s.type == ET_INT && width == 4) {
      // 32-bit integers to a 32-bit code copy as many whole items as fit: room / 4.
      const std::uint64_t take = std::min<std::uint64_t>(s.count - i, room / 4);
      std::memcpy(buffer, s.data + 4 * i, 4 * take);
      i += take;
      out = 4 * take;
    } else {
      // Other sources go item by item; a non-integral float or a value outside the 16-bit range
      // stops with Domain.
      for (; i < s.count && out + width <= room; ++i, out += width) {
        std::int32_t v;
        if (!native_int_at(s, i, &v)) return ConvertResult::Domain;
        if (width == 2) {
          if (v < -32768 || v > 32767) return ConvertResult::Domain;
          const auto u = static_cast<std::uint16_t>(v);
          std::memcpy(buffer + out, &u, 2);
        } else {
          std::memcpy(buffer + out, &v, 4);
        }
      }
    }
    // The items written in this call are swapped, in their own width, for a negative code.
    if (code.code < 0) {
      if (width == 2) swap_int16(out / 2, buffer);
      else swap_int32(out / 4, buffer);
    }
    *next = i;
    *out_bytes = out;
    return ConvertResult::Ok;
  }

  // Float codes.
  if (code.bits == 64) {
    // Doubles to a 64-bit code copy straight; booleans and integers are widened one by one through
    // double_at.
    if (s.type == ET_FLOAT) {
      const std::uint64_t take = std::min<std::uint64_t>(s.count - i, room / 8);
      std::memcpy(buffer, s.data + 8 * i, 8 * take);
      i += take;
      out = 8 * take;
    } else {
      for (; i < s.count && out + 8 <= room; ++i, out += 8) {
        const double d = double_at(s, i);
        std::memcpy(buffer + out, &d, 8);
      }
    }
    if (code.code < 0) swap_int64(out / 8, buffer);
  } else {
    // Each value is narrowed to a 32-bit float only after passing fits_single.
    for (; i < s.count && out + 4 <= room; ++i, out += 4) {
      const double d = double_at(s, i);
      if (!fits_single(d)) return ConvertResult::Domain;
      const auto f = static_cast<float>(d);
      std::memcpy(buffer + out, &f, 4);
    }
    if (code.code < 0) swap_int32(out / 4, buffer);
  }
  *next = i;
  *out_bytes = out;
  return ConvertResult::Ok;
}

}  // namespace zema
