// The conversion codes of the native-file functions at the level of
// buffers: the bytes each code gives, the values it refuses, and the read
// side giving back what the write side wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/charset.h"
#include "interpreter/sysfns/native_conversion.h"
#include "interpreter/workspace/workspace.h"

namespace zema {
namespace native_conversion_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Array storage of each kind, as the workspace holds it.
Bytes ints(std::initializer_list<std::int32_t> v) {
  Bytes b(4 * v.size());
  std::size_t i = 0;
  for (std::int32_t x : v) std::memcpy(b.data() + 4 * i++, &x, 4);
  return b;
}
Bytes floats(std::initializer_list<double> v) {
  Bytes b(8 * v.size());
  std::size_t i = 0;
  for (double x : v) std::memcpy(b.data() + 8 * i++, &x, 8);
  return b;
}
// Booleans, 32 to a word, the first in bit 31; pad bits zero.
Bytes bools(const std::vector<int>& v) {
  Bytes b(4 * ((v.size() + 31) / 32));
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t w;
    std::memcpy(&w, b.data() + 4 * (i / 32), 4);
    if (v[i]) w |= 1u << (31 - i % 32);
    std::memcpy(b.data() + 4 * (i / 32), &w, 4);
  }
  return b;
}

struct Written {
  ConvertResult result;
  Bytes bytes;
};

// Converts the whole source through chunks of `room` bytes, as a write
// does, checking the rest after the first chunk.
Written write_bytes(std::int16_t code_number, std::uint8_t type, const Bytes& data, std::uint64_t n,
                    std::size_t room = 4096) {
  const ConversionCode* code = find_conversion_code(code_number);
  EXPECT_NE(code, nullptr);
  const ConvertSource source{type, data.data(), n};
  Written w{ConvertResult::Ok, {}};
  std::uint64_t next = 0;
  Bytes buffer(room);
  for (bool first = true; next < n; first = false) {
    std::size_t out = 0;
    const std::uint64_t before = next;
    w.result = convert_data(*code, source, &next, buffer.data(), room, &out);
    if (w.result != ConvertResult::Ok) return w;
    if (first && next < n && (w.result = check_convertible(*code, source, next)) != ConvertResult::Ok) return w;
    EXPECT_GT(next, before);
    if (next == before) return w;
    w.bytes.insert(w.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(out));
  }
  return w;
}

// The storage of the n elements read back from `file` under the code,
// with `garbage` filling the storage beyond the bytes read.
Bytes read_back(std::int16_t code_number, const Bytes& file, std::size_t n, std::uint8_t garbage = 0) {
  const ConversionCode* code = find_conversion_code(code_number);
  Bytes storage(8 * n + 8, garbage);
  std::memcpy(storage.data(), file.data(), file.size());
  convert_read_in_place(*code, storage.data(), n);
  std::size_t bytes = 0;
  switch (code->type) {
    case ET_BOOL: bytes = 4 * ((n + 31) / 32); break;
    case ET_CHAR: bytes = n; break;
    case ET_FLOAT: bytes = 8 * n; break;
    default: bytes = 4 * n;
  }
  storage.resize(bytes);
  return storage;
}

TEST(NativeConversion, TableHasTheTwentyFourCodesAndNothingElse) {
  int rows = 0;
  for (const ConversionCode* r = sfnread_codes; r->type != 0; ++r) ++rows;
  EXPECT_EQ(rows, 24);
  for (std::int64_t c : {7, -1, -4, -8, -11, 12, 164, 65536 + 2, -65536 - 2}) EXPECT_EQ(find_conversion_code(c), nullptr) << c;
  EXPECT_EQ(find_conversion_code(-163)->bits, 16);
  EXPECT_EQ(find_conversion_code(11)->type, ET_BOOL);
}

TEST(NativeConversion, BytesOfTheExamples) {
  // Integers, both byte orders; the float 2.0 as the integer 2.
  EXPECT_EQ(write_bytes(2, ET_BOOL, bools({1, 0, 1}), 3).bytes, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(write_bytes(-2, ET_INT, ints({258}), 1).bytes, (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(write_bytes(2, ET_FLOAT, floats({2.0}), 1).bytes, (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(write_bytes(163, ET_INT, ints({-1}), 1).bytes, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(write_bytes(-163, ET_INT, ints({258}), 1).bytes, (Bytes{1, 2}));
  // A bit string, first element in the high bit, the rest of the byte zero.
  EXPECT_EQ(write_bytes(1, ET_BOOL, bools({1, 0, 1, 1, 0, 0, 0, 1, 1}), 9).bytes, (Bytes{0xB1, 0x80}));
  EXPECT_EQ(write_bytes(11, ET_INT, ints({1, 0, 1, 1, 0, 0, 0, 1, 1}), 9).bytes, (Bytes{0xB1, 0x80}));
  // UTF-8: A and ⍳.
  const Bytes text{static_cast<std::uint8_t>(convert_from_unicode('A')), convert_from_unicode(0x2373)};
  EXPECT_EQ(write_bytes(8, ET_CHAR, text, 2).bytes, (Bytes{0x41, 0xE2, 0x8D, 0xB3}));
  EXPECT_EQ(write_bytes(-5, ET_CHAR, text, 2).bytes, (Bytes{0x00, 0x41, 0x23, 0x73}));
  EXPECT_EQ(write_bytes(5, ET_CHAR, text, 2).bytes, (Bytes{0x41, 0x00, 0x73, 0x23}));
  // Big-endian double 1.0.
  EXPECT_EQ(write_bytes(-3, ET_INT, ints({1}), 1).bytes, (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
}

TEST(NativeConversion, ValuesOutsideACodesRangeAreRefused) {
  struct Case {
    std::int16_t code;
    std::uint8_t type;
    Bytes data;
  };
  const Case cases[] = {
      {163, ET_INT, ints({40000})},      {163, ET_INT, ints({-32769})},  {-163, ET_FLOAT, floats({32768})},
      {2, ET_FLOAT, floats({1.5})},      {-2, ET_FLOAT, floats({3e9})},  {1, ET_INT, ints({2})},
      {11, ET_FLOAT, floats({0.5})},     {6, ET_FLOAT, floats({1e39})},  {-325, ET_FLOAT, floats({-1.0001e38})},
      {8, ET_INT, ints({65})},           {4, ET_FLOAT, floats({1})}, {2, ET_CHAR, Bytes{'a'}},
      {3, ET_CHAR, Bytes{'a'}},          {1, ET_CHAR, Bytes{'a'}},       {2, ET_NESTED, ints({16})},
  };
  for (const Case& c : cases) {
    const std::uint64_t n = c.type == ET_FLOAT ? c.data.size() / 8 : c.type == ET_CHAR ? c.data.size() : c.data.size() / 4;
    EXPECT_EQ(write_bytes(c.code, c.type, c.data, n).result, ConvertResult::Domain) << c.code;
  }
  // The range limits themselves are taken.
  EXPECT_EQ(write_bytes(163, ET_INT, ints({-32768, 32767}), 2).result, ConvertResult::Ok);
  EXPECT_EQ(write_bytes(6, ET_FLOAT, floats({1e38, -1e38}), 2).result, ConvertResult::Ok);
}

TEST(NativeConversion, ABadValueBeyondTheFirstChunkIsFoundBeforeTheFirstChunkIsGiven) {
  // 100 good values and a bad one at the end, through a room of 16 bytes:
  // the first conversion succeeds, the check of the rest refuses.
  std::vector<std::int32_t> v(100, 7);
  v.push_back(70000);
  Bytes data(4 * v.size());
  std::memcpy(data.data(), v.data(), data.size());
  const ConversionCode* code = find_conversion_code(163);
  const ConvertSource source{ET_INT, data.data(), v.size()};
  std::uint64_t next = 0;
  std::size_t out = 0;
  std::uint8_t buffer[16];
  ASSERT_EQ(convert_data(*code, source, &next, buffer, sizeof buffer, &out), ConvertResult::Ok);
  EXPECT_EQ(next, 8u);
  EXPECT_EQ(check_convertible(*code, source, next), ConvertResult::Domain);
}

TEST(NativeConversion, EveryCodeReadsBackWhatItWroteIncludingTheLimits) {
  const Bytes all_chars = [] {
    Bytes b(256);
    for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return b;
  }();
  // Characters whose Unicode maps back to them (codes 0, 4 and 82 copy
  // every byte; 5 and 162 go through Unicode and back).
  Bytes unicode_chars;
  for (int c = 0; c < 256; ++c)
    if (convert_from_unicode(convert_to_unicode(c)) == c) unicode_chars.push_back(static_cast<std::uint8_t>(c));
  ASSERT_GT(unicode_chars.size(), 150u);
  for (std::int16_t code : {0, 82})
    EXPECT_EQ(read_back(code, write_bytes(code, ET_CHAR, all_chars, 256).bytes, 256), all_chars) << code;
  for (std::int16_t code : {5, -5, 162, -162}) {
    const Written w = write_bytes(code, ET_CHAR, unicode_chars, unicode_chars.size(), 64);
    EXPECT_EQ(w.bytes.size(), 2 * unicode_chars.size());
    EXPECT_EQ(read_back(code, w.bytes, unicode_chars.size()), unicode_chars) << code;
  }
  const Bytes int_values = ints({0, 1, -1, 2147483647, -2147483647 - 1, 258, -258});
  for (std::int16_t code : {2, -2, 323, -323})
    EXPECT_EQ(read_back(code, write_bytes(code, ET_INT, int_values, 7, 12).bytes, 7), int_values) << code;
  // 16-bit integers read back as units 0…65535: the non-negative half of
  // the range comes back as written, ¯1 and ¯32768 as 65535 and 32768.
  for (std::int16_t code : {163, -163}) {
    const Written w = write_bytes(code, ET_INT, ints({0, 1, 32767, -1, -32768}), 5, 4);
    EXPECT_EQ(read_back(code, w.bytes, 5), ints({0, 1, 32767, 65535, 32768})) << code;
  }
  const Bytes doubles = floats({0.0, -0.0, 1.5, -2.25e300, 1.7976931348623157e308, 4.9e-324, 0.1});
  for (std::int16_t code : {3, -3, 645, -645})
    EXPECT_EQ(read_back(code, write_bytes(code, ET_FLOAT, doubles, 7, 16).bytes, 7), doubles) << code;
  // Singles: values a single holds exactly, the limits rounded as a single
  // rounds them.
  const Bytes singles = floats({0.0, 1.5, -3.25, 1e38, -1e38, 0.1});
  const Bytes as_singles = floats({0.0, 1.5, -3.25, double(1e38f), double(-1e38f), double(0.1f)});
  for (std::int16_t code : {6, -6, 325, -325})
    EXPECT_EQ(read_back(code, write_bytes(code, ET_FLOAT, singles, 6, 8).bytes, 6), as_singles) << code;
  // Bits, from booleans of 70 elements (three words, the last partial).
  std::vector<int> bits(70);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (i * 7 + i / 3) % 2;
  for (std::int16_t code : {1, 11}) {
    const Written w = write_bytes(code, ET_BOOL, bools(bits), 70, 4);
    EXPECT_EQ(w.bytes.size(), 9u);
    EXPECT_EQ(read_back(code, w.bytes, 70), bools(bits)) << code;
  }
}

TEST(NativeConversion, BooleansReadHaveTheirPadBitsZero) {
  // A file byte with bits after the last element set, and the storage
  // beyond the bytes read full of ones: only the elements read survive.
  const Bytes file{0xFF, 0xFF};
  for (std::int16_t code : {1, 11}) {
    std::vector<int> nine(9, 1);
    EXPECT_EQ(read_back(code, file, 9, 0xFF), bools(nine)) << code;
  }
  EXPECT_EQ(read_back(1, Bytes{0xB1, 0x80}, 9, 0xAA), bools({1, 0, 1, 1, 0, 0, 0, 1, 1}));
}

TEST(NativeConversion, BooleansWrittenIgnoreTheirPadBits) {
  // Storage whose pad bits are set gives the same bytes as clean storage.
  Bytes dirty = bools({1, 0, 1});
  dirty[0] = 0xFF;  // bits 0-7 of the word: elements 25-32, past the third
  EXPECT_EQ(write_bytes(1, ET_BOOL, dirty, 3).bytes, (Bytes{0xA0}));
}

TEST(NativeConversion, WideningReadsRunInPlace) {
  // Sixteen-bit units swapped and widened to integers, singles to doubles.
  EXPECT_EQ(read_back(-163, Bytes{0x01, 0x02, 0xFF, 0xFE}, 2), ints({258, 65534}));
  float f[2] = {1.5f, -2.0f};
  Bytes file(8);
  std::memcpy(file.data(), f, 8);
  EXPECT_EQ(read_back(6, file, 2), floats({1.5, -2.0}));
  swap_int32(2, file.data());
  EXPECT_EQ(read_back(-6, file, 2), floats({1.5, -2.0}));
}

TEST(NativeConversion, ChunksOfAnyRoomGiveTheSameBytes) {
  std::vector<int> bits(100);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (i % 3) == 0;
  const Bytes whole = write_bytes(1, ET_BOOL, bools(bits), 100).bytes;
  for (std::size_t room : {4u, 5u, 8u, 13u}) EXPECT_EQ(write_bytes(1, ET_BOOL, bools(bits), 100, room).bytes, whole);
  Bytes text;
  for (int c = 0; c < 256; ++c) text.push_back(static_cast<std::uint8_t>(c));
  const Bytes utf8 = write_bytes(8, ET_CHAR, text, 256).bytes;
  for (std::size_t room : {3u, 4u, 7u}) EXPECT_EQ(write_bytes(8, ET_CHAR, text, 256, room).bytes, utf8);
  const Bytes v = ints({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(write_bytes(-2, ET_INT, v, 7, 4).bytes, write_bytes(-2, ET_INT, v, 7, 1000).bytes);
}

}  // namespace
}  // namespace native_conversion_test
}  // namespace zema
