// The read-only view of an array image: type, rank, lengths, count and data
// of images laid out by hand, at an odd address as well as an aligned one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/array_image.h"

namespace zema {
namespace array_image_test {
namespace {

constexpr std::uint8_t kBool = 5, kInt = 7, kFloat = 9, kChar = 11, kNested = 15;

// An image written byte by byte: size word, type, flags, 4 × rank, the
// lengths and then `data`, placed `shift` bytes into the buffer.
std::vector<std::uint8_t> image(std::uint8_t type, const std::vector<std::uint32_t>& shape,
                                const std::vector<std::uint8_t>& data, std::size_t shift, std::uint8_t flags = 0) {
  const std::size_t head = 12 + 4 * shape.size();
  std::vector<std::uint8_t> b(shift + head + data.size() + 4, 0xEE);
  std::uint8_t* at = b.data() + shift;
  const std::uint32_t owner = 0, size = static_cast<std::uint32_t>(head + data.size());
  std::memcpy(at, &owner, 4);
  std::memcpy(at + 4, &size, 4);
  at[8] = type;
  at[9] = flags;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(at + 10, &r4, 2);
  for (std::size_t k = 0; k < shape.size(); ++k) std::memcpy(at + 12 + 4 * k, &shape[k], 4);
  if (!data.empty()) std::memcpy(at + head, data.data(), data.size());
  return b;
}

template <typename T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

struct Case {
  const char* name;
  std::uint8_t type;
  std::vector<std::uint32_t> shape;
  std::vector<std::uint8_t> data;
  std::uint64_t count;
};

std::vector<Case> cases() {
  const std::string text = "ABCDEF";
  return {
      {"integer scalar", kInt, {}, bytes_of(std::vector<std::int32_t>{-7}), 1},
      {"float scalar", kFloat, {}, bytes_of(std::vector<double>{2.5}), 1},
      {"boolean vector", kBool, {5}, bytes_of(std::vector<std::uint32_t>{0xA8000000u}), 5},
      {"character vector", kChar, {6}, std::vector<std::uint8_t>(text.begin(), text.end()), 6},
      {"integer matrix", kInt, {2, 3}, bytes_of(std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}), 6},
      {"float matrix", kFloat, {3, 1}, bytes_of(std::vector<double>{0.5, -1, 1e300}), 3},
      {"character matrix", kChar, {2, 3}, std::vector<std::uint8_t>(text.begin(), text.end()), 6},
      {"nested vector", kNested, {2}, bytes_of(std::vector<std::uint32_t>{40, 56}), 2},
      {"rank 3", kInt, {2, 1, 2}, bytes_of(std::vector<std::int32_t>{9, 8, 7, 6}), 4},
      {"empty vector", kChar, {0}, {}, 0},
      {"empty matrix", kFloat, {3, 0}, {}, 0},
      {"empty first axis", kInt, {0, 4}, {}, 0},
  };
}

TEST(ArrayImage, ReadsEveryPartOfHandMadeImages) {
  for (const Case& c : cases()) {
    for (std::size_t shift : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::string(c.name) + " at offset " + std::to_string(shift));
      const std::vector<std::uint8_t> b = image(c.type, c.shape, c.data, shift, 0x20);
      const std::uint8_t* start = b.data() + shift;
      const ArrayImage a(start);
      EXPECT_EQ(a.bytes(), start);
      EXPECT_EQ(a.type(), c.type);
      EXPECT_EQ(a.flags(), 0x20);
      EXPECT_EQ(a.rank(), static_cast<int>(c.shape.size()));
      EXPECT_EQ(a.rank_word(), 4 * c.shape.size());
      for (std::size_t k = 0; k < c.shape.size(); ++k) EXPECT_EQ(a.length(static_cast<int>(k)), c.shape[k]) << k;
      EXPECT_EQ(a.count(), c.count);
      EXPECT_EQ(a.data_offset(), 12 + 4 * c.shape.size());
      EXPECT_EQ(a.data(), start + 12 + 4 * c.shape.size());
      EXPECT_EQ(array_data_offset(c.shape.size()), a.data_offset());
      if (!c.data.empty()) {
        EXPECT_EQ(0, std::memcmp(a.data(), c.data.data(), c.data.size()));
      }
    }
  }
}

// The count of a large matrix is the whole product, not wrapped at 32 bits.
TEST(ArrayImage, CountsPastThirtyTwoBits) {
  const std::vector<std::uint8_t> b = image(kBool, {0x10000u, 0x10001u}, {}, 0);
  EXPECT_EQ(ArrayImage(b.data()).count(), std::uint64_t{0x10000u} * 0x10001u);
  const std::vector<std::uint8_t> c = image(kChar, {0xFFFFFFFFu, 0xFFFFFFFFu}, {}, 0);
  EXPECT_EQ(ArrayImage(c.data()).count(), std::uint64_t{0xFFFFFFFFu} * 0xFFFFFFFFu);
}

// A rank word that is not a multiple of 4 reads as it is; rank() drops the
// remainder, as the readers that check such words expect.
TEST(ArrayImage, RankWordKeptWhole) {
  std::vector<std::uint8_t> b = image(kInt, {3}, bytes_of(std::vector<std::int32_t>{1, 2, 3}), 0);
  const std::uint16_t odd = 6;
  std::memcpy(b.data() + 10, &odd, 2);
  EXPECT_EQ(ArrayImage(b.data()).rank_word(), 6);
  EXPECT_EQ(ArrayImage(b.data()).rank(), 1);
}

}  // namespace
}  // namespace array_image_test
}  // namespace zema
