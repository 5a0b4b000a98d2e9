// A read-only view of an array image: an APL array as the layers above the
// interpreter see it, a block of bytes laid out as the workspace's export
// makes it:
//
//   bytes 0-3   owner word        bytes 4-7   size of the block in bytes
//   byte  8     element type      byte  9     flags
//   bytes 10-11 4 × rank (16-bit) bytes 12 …  one 32-bit length per axis
//   then the data, at 12 + 4 × rank
//
// All words are in the machine's byte order and read with memcpy, so the
// image need not be aligned. The view trusts the image: it checks neither
// the size word nor that the shape and data lie within the block, as an
// image made by the workspace's export always does. Callers that read
// images from elsewhere check them before viewing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zema {

// The element types of an image (byte 8): boolean, integer, floating,
// character and nested.
inline constexpr std::uint8_t kImageBool = 5, kImageInt = 7, kImageFloat = 9, kImageChar = 11, kImageNested = 15;

// The offset of the first length word of an image.
inline constexpr std::size_t kArrayShapeOffset = 12;

// The offset of the data of an image of rank `rank`; writers that build
// images place the data there.
constexpr std::size_t array_data_offset(std::size_t rank) { return kArrayShapeOffset + 4 * rank; }

class ArrayImage {
 public:
  // Views the image at `image` (not copied; it must outlive the view).
  explicit ArrayImage(const void* image) : base_(static_cast<const std::uint8_t*>(image)) {}

  // The image's first byte.
  const std::uint8_t* bytes() const { return base_; }
  // The element type, byte 8.
  std::uint8_t type() const { return base_[8]; }
  // The flags, byte 9.
  std::uint8_t flags() const { return base_[9]; }
  // The 16-bit word at 10, 4 × rank in a sound image; readers that check
  // an image from elsewhere test it whole.
  std::uint16_t rank_word() const {
    std::uint16_t r4;
    std::memcpy(&r4, base_ + 10, 2);
    return r4;
  }
  // The rank: the word at 10 over 4.
  int rank() const { return rank_word() / 4; }
  // The length of axis `axis` (0 ≤ axis < rank(), not checked).
  std::uint32_t length(int axis) const {
    std::uint32_t n;
    std::memcpy(&n, base_ + kArrayShapeOffset + 4 * static_cast<std::size_t>(axis), 4);
    return n;
  }
  // The count of elements: the product of the lengths (1 for a scalar),
  // in 64 bits so that no product of 32-bit lengths up to rank 2 wraps.
  std::uint64_t count() const {
    std::uint64_t n = 1;
    for (int k = 0, r = rank(); k < r; ++k) n *= length(k);
    return n;
  }
  // The offset of the data from the image's first byte.
  std::size_t data_offset() const { return array_data_offset(static_cast<std::size_t>(rank())); }
  // The first byte of the data.
  const std::uint8_t* data() const { return base_ + data_offset(); }

 private:
  const std::uint8_t* base_;
};

// Writes the header of an image of `type`, `rank` and `shape` (rank
// lengths; none needed for a scalar) at `at`: owner word 0, size `size`,
// flags 0. Answers the data's offset, array_data_offset(rank).
inline std::uint32_t put_array_header(void* at, std::uint32_t size, int type, int rank, const std::uint32_t* shape) {
  auto* b = static_cast<std::uint8_t*>(at);
  std::memset(b, 0, 4);
  std::memcpy(b + 4, &size, 4);
  b[8] = static_cast<std::uint8_t>(type);
  b[9] = 0;
  const auto r4 = static_cast<std::uint16_t>(rank * 4);
  std::memcpy(b + 10, &r4, 2);
  for (int i = 0; i < rank; ++i) std::memcpy(b + kArrayShapeOffset + 4 * static_cast<std::size_t>(i), &shape[i], 4);
  return static_cast<std::uint32_t>(array_data_offset(static_cast<std::size_t>(rank)));
}

}  // namespace zema
