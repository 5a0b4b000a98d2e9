// Stored array images: every element type, rank and depth survives a trip
// through the other byte order; an image built big-endian by hand reads
// back as the host-order one; references are cleared; damaged and hostile
// images are refused without reading outside them.
#include "interpreter/workspace/array_byte_order.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace zema {
namespace array_byte_order_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kBool = 5, kInt = 7, kFloat = 9, kChar = 11, kWide = 13, kRef = 14, kNested = 15;

// Field writers in either order: `big` writes big-endian, else host order
// (these tests run on a little-endian host, checked below).
void put32(Bytes& b, std::size_t at, std::uint32_t v, bool big) {
  if (big) v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  std::memcpy(b.data() + at, &v, 4);
}
void put16(Bytes& b, std::size_t at, std::uint16_t v, bool big) {
  if (big) v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
  std::memcpy(b.data() + at, &v, 2);
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::size_t element_bytes(std::uint8_t type, std::size_t n) {
  switch (type) {
    case kBool: return (n + 31) / 32 * 4;
    case kChar: return n;
    case kFloat: return 8 * n;
    case kWide: return 16 * n;
    default: return 4 * n;
  }
}

// A simple array image: header, shape, then the elements; element i's
// value is derived from i so that a swap shows. `big` lays it out
// big-endian (doubles as whole reversed 8-byte values).
Bytes simple(std::uint8_t type, const std::vector<std::uint32_t>& shape, bool big = false) {
  std::size_t n = 1;
  for (auto d : shape) n *= d;
  const std::size_t data = 12 + 4 * shape.size();
  Bytes b(data + element_bytes(type, n), 0);
  b[0] = 0x21;  // owner bytes the read must clear
  b[1] = 0x40;
  put32(b, 4, static_cast<std::uint32_t>(b.size()), big);
  b[8] = type;
  put16(b, 10, static_cast<std::uint16_t>(4 * shape.size()), big);
  for (std::size_t k = 0; k < shape.size(); ++k) put32(b, 12 + 4 * k, shape[k], big);
  for (std::size_t i = 0; i < n; ++i) {
    switch (type) {
      case kBool:
        if (i % 3 == 0) {
          // Bit i of the data, the first element in bit 31 of each word.
          std::uint32_t w = get32(b, data + 4 * (i / 32));
          if (big) w = __builtin_bswap32(w);
          w |= 0x80000000u >> (i % 32);
          put32(b, data + 4 * (i / 32), w, big);
        }
        break;
      case kChar: b[data + i] = static_cast<std::uint8_t>('a' + i % 26); break;
      case kFloat: {
        double d = 1.5 * double(i) - 1e10;
        std::uint64_t u;
        std::memcpy(&u, &d, 8);
        if (big) u = __builtin_bswap64(u);
        std::memcpy(b.data() + data + 8 * i, &u, 8);
        break;
      }
      case kWide:
        for (int w = 0; w < 4; ++w) put32(b, data + 16 * i + 4 * w, std::uint32_t(0x01020304u * (i + 1) + w), big);
        break;
      default: put32(b, data + 4 * i, std::uint32_t(0x10203040u + 7 * i), big); break;
    }
  }
  return b;
}

// A nested array of `items` (each an image in the same order) with shape
// `shape` (its product the item count; empty items with a prototype: the
// prototype laid after the shape).
Bytes nested(const std::vector<std::uint32_t>& shape, const std::vector<Bytes>& items, bool big = false) {
  std::size_t n = 1;
  for (auto d : shape) n *= d;
  const std::size_t data = 12 + 4 * shape.size();
  Bytes b(data + 4 * n, 0);
  b[8] = kNested;
  put16(b, 10, static_cast<std::uint16_t>(4 * shape.size()), big);
  for (std::size_t k = 0; k < shape.size(); ++k) put32(b, 12 + 4 * k, shape[k], big);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t at = b.size();
    if (n > 0) put32(b, data + 4 * i, static_cast<std::uint32_t>(at), big);
    b.insert(b.end(), items[i].begin(), items[i].end());
    b.resize((b.size() + 3) & ~std::size_t(3), 0);
  }
  put32(b, 4, static_cast<std::uint32_t>(b.size()), big);
  return b;
}

// The image a read should give: the host-order one with every array's
// owner bytes cleared and references null.
Bytes expected_read(Bytes b) {
  clear_image_references(b);
  return b;
}

// An integer scalar enclosed `levels` times: each level a nested scalar
// whose one item follows it 16 bytes on, laid out without copying.
Bytes deep(std::size_t levels, bool big) {
  const std::size_t total = 16 * levels + 16;
  Bytes b(total, 0);
  for (std::size_t i = 0; i < levels; ++i) {
    const std::size_t at = 16 * i;
    b[at] = 0x21;  // owner bytes the read must clear
    put32(b, at + 4, static_cast<std::uint32_t>(total - at), big);
    b[at + 8] = kNested;
    put32(b, at + 12, 16, big);
  }
  const std::size_t leaf = 16 * levels;
  put32(b, leaf + 4, 16, big);
  b[leaf + 8] = kInt;
  put32(b, leaf + 12, 0x01020304u, big);
  return b;
}

// Any depth the workspace builds is stored and read back, in either order,
// without recursion that could exhaust the stack (a depth of 100,000 would,
// a frame per level).
TEST(ArrayByteOrder, AnyDepthSurvivesTheOtherOrder) {
  for (std::size_t levels : {std::size_t{101}, std::size_t{1000}, std::size_t{100000}}) {
    SCOPED_TRACE(testing::Message() << levels << " levels");
    const Bytes host = deep(levels, false);
    ASSERT_TRUE(array_image_sound(host, false));
    Bytes read = host;
    ASSERT_TRUE(settle_array_image(read, false));
    EXPECT_EQ(read, expected_read(host));
    EXPECT_EQ(read[16 * (levels - 1)], 0);
    Bytes other = deep(levels, true);
    ASSERT_TRUE(array_image_sound(other, true));
    ASSERT_TRUE(settle_array_image(other, true));
    EXPECT_EQ(other, read);
    Bytes back = host;
    ASSERT_TRUE(reverse_array_image(back, false));
    EXPECT_EQ(back, deep(levels, true));
  }
}

TEST(ArrayByteOrder, HostIsLittleEndian) { ASSERT_EQ(std::endian::native, std::endian::little); }

TEST(ArrayByteOrder, EveryTypeAndRankSurvivesTheOtherOrder) {
  const std::vector<std::vector<std::uint32_t>> shapes = {{}, {0}, {1}, {37}, {3, 5}, {2, 0, 4}, {2, 3, 2, 2}};
  for (std::uint8_t type : {kBool, kInt, kFloat, kChar, kWide}) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " rank " << shape.size());
      const Bytes host = simple(type, shape);
      ASSERT_TRUE(array_image_sound(host, false));
      Bytes other = host;
      ASSERT_TRUE(reverse_array_image(other, false));
      EXPECT_NE(other, host);
      ASSERT_TRUE(array_image_sound(other, true));
      ASSERT_TRUE(settle_array_image(other, true));
      EXPECT_EQ(other, expected_read(host));
    }
  }
}

TEST(ArrayByteOrder, NestedItemsAtEveryDepthSurvive) {
  Bytes inner = nested({2}, {simple(kFloat, {3}), simple(kChar, {4})});
  Bytes deep = nested({}, {simple(kInt, {2, 2})});
  for (int d = 0; d < 20; ++d) deep = nested({}, {deep});
  const Bytes host = nested({2, 2}, {inner, simple(kBool, {40}), deep, nested({0}, {simple(kInt, {})})});
  ASSERT_TRUE(array_image_sound(host, false));
  Bytes other = host;
  ASSERT_TRUE(reverse_array_image(other, false));
  ASSERT_TRUE(settle_array_image(other, true));
  EXPECT_EQ(other, expected_read(host));
}

TEST(ArrayByteOrder, ABigEndianImageBuiltByHandReadsAsTheHostOne) {
  const Bytes host = nested({3}, {simple(kInt, {4}), simple(kFloat, {2, 2}), nested({1}, {simple(kBool, {33})})});
  Bytes big = nested({3}, {simple(kInt, {4}, true), simple(kFloat, {2, 2}, true),
                           nested({1}, {simple(kBool, {33}, true)}, true)},
                     true);
  EXPECT_FALSE(array_image_sound(big, false));  // its size word read as ours is wrong
  ASSERT_TRUE(settle_array_image(big, true));
  EXPECT_EQ(big, expected_read(host));
  // The values themselves, not just agreement with our own builder.
  double d;
  std::memcpy(&d, big.data() + get32(big, 20) + 20 + 8, 8);  // item 1, element 1
  EXPECT_EQ(d, 1.5 - 1e10);
}

TEST(ArrayByteOrder, ReferencesAndOwnerBytesAreCleared) {
  Bytes refs = simple(kRef, {3});
  Bytes host = nested({2}, {refs, simple(kInt, {1})});
  host[0] = 0x81;
  ASSERT_TRUE(settle_array_image(host, false));
  const std::size_t item = get32(host, 16);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get32(host, item + 16 + 4 * i), 0u);
  EXPECT_EQ(get32(host, 0), 0u);
  EXPECT_EQ(get32(host, item), 0u);
  EXPECT_EQ(get32(host, get32(host, 20) + 16), 0x10203040u);  // integers stay
}

TEST(ArrayByteOrder, ItemsSharedByOffsetsAreConvertedOnce) {
  Bytes host = nested({2}, {simple(kInt, {2})});
  // Both offsets name the one item.
  put32(host, 20, get32(host, 16), false);
  ASSERT_TRUE(array_image_sound(host, false));
  Bytes other = host;
  ASSERT_TRUE(reverse_array_image(other, false));
  ASSERT_TRUE(settle_array_image(other, true));
  EXPECT_EQ(other, expected_read(host));
}

// Damaged images: each refused in both orders, and by the read.
TEST(ArrayByteOrder, DamagedImagesAreRefused) {
  struct Case {
    const char* what;
    Bytes image;
  };
  std::vector<Case> cases;
  auto base = [] { return nested({2}, {simple(kInt, {3}), simple(kChar, {5})}); };
  {
    Bytes b = simple(kInt, {3});
    put32(b, 4, 12, false);
    cases.push_back({"size word shorter than the image", b});
  }
  {
    Bytes b = simple(kInt, {3});
    b.resize(8);
    cases.push_back({"shorter than a header", b});
  }
  {
    Bytes b = simple(kInt, {3});
    put32(b, 12, 4, false);
    cases.push_back({"shape beyond the data", b});
  }
  {
    Bytes b = simple(kInt, {3});
    b[8] = 2;
    cases.push_back({"a derived function's type", b});
  }
  {
    Bytes b = simple(kInt, {3});
    b[8] = 19;
    cases.push_back({"an index vector", b});
  }
  {
    Bytes b = simple(kInt, {3});
    put16(b, 10, 6, false);
    cases.push_back({"rank word not a multiple of 4", b});
  }
  {
    Bytes b(12 + 4 * 64, 0);
    put32(b, 4, static_cast<std::uint32_t>(b.size()), false);
    b[8] = kChar;
    put16(b, 10, 4 * 64, false);
    cases.push_back({"rank 64", b});
  }
  {
    Bytes b = simple(kInt, {0, 0});
    put32(b, 12, 0x10000, false);
    put32(b, 16, 0x10000, false);
    cases.push_back({"a count past 32 bits", b});
  }
  {
    Bytes b = base();
    put32(b, 16, 12, false);
    cases.push_back({"an offset into the offset table", b});
  }
  {
    Bytes b = base();
    put32(b, 16, 0, false);
    cases.push_back({"an offset naming the array itself", b});
  }
  {
    Bytes b = base();
    put32(b, 16, static_cast<std::uint32_t>(b.size()), false);
    cases.push_back({"an offset past the end", b});
  }
  {
    Bytes b = base();
    put32(b, 16, get32(b, 16) + 2, false);
    cases.push_back({"an unaligned offset", b});
  }
  {
    Bytes b = base();
    put32(b, get32(b, 20) + 4, 4096, false);
    cases.push_back({"an item larger than its container", b});
  }
  {
    Bytes b = nested({0}, {});
    b.resize(b.size() + 8, 0);
    put32(b, 4, static_cast<std::uint32_t>(b.size()), false);
    cases.push_back({"a prototype shorter than a header", b});
  }
  {
    // Every offset of every level names the next level's one array: a few
    // hundred bytes that would be walked 50^5 times.
    Bytes b = simple(kInt, {});
    for (int d = 0; d < 5; ++d) {
      Bytes n = nested({50}, {b});
      for (int i = 1; i < 50; ++i) put32(n, 16 + 4 * i, get32(n, 16), false);
      b = n;
    }
    cases.push_back({"items shared over and over", b});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(array_image_sound(c.image, false));
    Bytes read = c.image;
    EXPECT_FALSE(settle_array_image(read, false));
    Bytes other = c.image;
    // The same damage in the other order: reversing what can be reversed
    // either fails or yields something the check still refuses.
    if (reverse_array_image(other, false)) {
      EXPECT_FALSE(array_image_sound(other, true));
    }
  }
}

// Random damage to sound images: every result is refused or sound, and
// nothing reads or writes outside the image (the sanitizer build checks).
TEST(ArrayByteOrder, MutatedImagesAreRefusedOrSound) {
  const Bytes seed_host = nested({2, 2}, {nested({2}, {simple(kFloat, {3}), simple(kRef, {2})}), simple(kBool, {40}),
                                          nested({}, {nested({}, {simple(kInt, {2, 2})})}),
                                          nested({0}, {simple(kChar, {3})})});
  Bytes seed_other = seed_host;
  ASSERT_TRUE(reverse_array_image(seed_other, false));
  std::mt19937 rng(20261211);
  int sound = 0, refused = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    const bool other = trial % 2 == 1;
    Bytes b = other ? seed_other : seed_host;
    const int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 3) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: b[at] = static_cast<std::uint8_t>(rng()); break;
        default:
          if (at + 4 <= b.size()) put32(b, at & ~std::size_t(3), static_cast<std::uint32_t>(rng() % 512), false);
      }
    }
    if (rng() % 10 == 0) b.resize(rng() % b.size());
    if (settle_array_image(b, other)) {
      ++sound;
      EXPECT_TRUE(array_image_sound(b, false));
    } else {
      ++refused;
    }
  }
  // Both outcomes occur: the mutations are neither all harmless nor all fatal.
  EXPECT_GT(sound, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace array_byte_order_test
}  // namespace zema
