// Checking, converting and cleaning stored array images.
#include "interpreter/workspace/array_byte_order.h"

#include <cstring>
#include <unordered_set>

namespace zema {

namespace {

// Byte offsets in an array object (as obj:: in workspace.h, which this
// layer-neutral file does not need to include).
constexpr std::uint32_t kSize = 4, kType = 8, kRank4 = 10, kShape = 12;
constexpr std::uint32_t kLeast = 12;

constexpr std::uint8_t kBool = 5, kInt = 7, kFloat = 9, kChar = 11, kWide16 = 13, kObjRef = 14, kNested = 15;

std::uint32_t swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

std::uint32_t load32_ordered(const std::uint8_t* p, bool other) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return other ? swap32(v) : v;
}
std::uint16_t load16(const std::uint8_t* p, bool other) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return other ? static_cast<std::uint16_t>((v >> 8) | (v << 8)) : v;
}
void reverse_bytes(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(p[i], p[j]);
}

// Bytes of `n` elements of `type`; 0 with ok false for a type no value has.
std::uint64_t data_bytes(std::uint8_t type, std::uint64_t n, bool& ok) {
  ok = true;
  switch (type) {
    case kBool: return (n + 31) / 32 * 4;
    case kInt:
    case kObjRef:
    case kNested: return 4 * n;
    case kFloat: return 8 * n;
    case kChar: return n;
    case kWide16: return 16 * n;
    default: ok = false; return 0;
  }
}

// The facts of the array at `at` of a span ending at `end`, read in the
// order `other` says: its size, rank, element count and data offset.
struct Header {
  std::uint32_t size = 0;
  std::uint32_t rank4 = 0;
  std::uint64_t count = 1;
  std::uint32_t data = 0;   // offset of the data from the array's start
  std::uint64_t bytes = 0;  // bytes of its elements
  std::uint8_t type = 0;
};

// Reads and checks the header of the array at `at`, which must end by
// `limit` (both offsets into the span). False when it does not hold.
bool read_header(const std::uint8_t* base, std::uint64_t at, std::uint64_t limit, bool other, Header& h) {
  if (at + kLeast > limit) return false;
  const std::uint8_t* a = base + at;
  h.size = load32_ordered(a + kSize, other);
  if (h.size < kLeast || at + h.size > limit) return false;
  h.rank4 = load16(a + kRank4, other);
  if ((h.rank4 & 3) || h.rank4 / 4 > kImageMaxRank || kShape + std::uint64_t(h.rank4) > h.size) return false;
  h.count = 1;
  for (std::uint32_t i = 0; i < h.rank4 / 4; ++i) {
    h.count *= load32_ordered(a + kShape + 4 * i, other);
    if (h.count > 0xFFFFFFFFu) return false;
  }
  h.type = a[kType];
  bool ok;
  h.bytes = data_bytes(h.type, h.count, ok);
  if (!ok) return false;
  h.data = kShape + h.rank4;
  return h.data + h.bytes <= h.size;
}

// The walk of a sound image: the items visited so far against the budget.
class Checker {
 public:
  Checker(std::span<const std::uint8_t> image, bool other)
      : base_(image.data()), other_(other), left_(image.size() / kLeast + 1) {}

  bool array(std::uint64_t at, std::uint64_t limit, int depth) {
    if (depth > kImageMaxDepth) return false;
    if (left_-- == 0) return false;
    Header h;
    if (!read_header(base_, at, limit, other_, h)) return false;
    if (h.type != kNested) return true;
    const std::uint64_t end = at + h.size;
    if (h.count == 0) {
      // An empty nested array carries its prototype where its offsets would
      // begin, or nothing.
      if (h.data == h.size) return true;
      return array(at + h.data, end, depth + 1);
    }
    const std::uint64_t table_end = h.data + h.bytes;
    for (std::uint64_t i = 0; i < h.count; ++i) {
      const std::uint32_t rel = load32_ordered(base_ + at + h.data + 4 * i, other_);
      if (rel < table_end || (rel & 3) || std::uint64_t(rel) + kLeast > h.size) return false;
      if (!array(at + rel, end, depth + 1)) return false;
    }
    return true;
  }

 private:
  const std::uint8_t* base_;
  bool other_;
  std::uint64_t left_;
};

// The conversion walk: each array's fields are read in the order they
// have before the conversion, then reversed; each item converted once.
class Reverser {
 public:
  Reverser(std::span<std::uint8_t> image, bool from_other)
      : base_(image.data()), from_other_(from_other), left_(image.size() / kLeast + 1) {}

  bool array(std::uint64_t at, std::uint64_t limit, int depth) {
    if (depth > kImageMaxDepth) return false;
    if (left_-- == 0) return false;
    Header h;
    if (!read_header(base_, at, limit, from_other_, h)) return false;
    std::uint8_t* a = base_ + at;
    reverse_bytes(a + kSize, 4);
    reverse_bytes(a + kRank4, 2);
    for (std::uint32_t i = 0; i < h.rank4 / 4; ++i) reverse_bytes(a + kShape + 4 * i, 4);
    std::uint8_t* d = a + h.data;
    switch (h.type) {
      case kChar: return true;
      case kFloat:
        for (std::uint64_t i = 0; i < h.count; ++i) reverse_bytes(d + 8 * i, 8);
        return true;
      case kNested: break;
      default:
        for (std::uint64_t i = 0; i < h.bytes / 4; ++i) reverse_bytes(d + 4 * i, 4);
        return true;
    }
    const std::uint64_t end = at + h.size;
    if (h.count == 0) return h.data == h.size || item(at + h.data, end, depth);
    const std::uint64_t table_end = h.data + h.bytes;
    for (std::uint64_t i = 0; i < h.count; ++i) {
      const std::uint32_t rel = load32_ordered(d + 4 * i, from_other_);
      reverse_bytes(d + 4 * i, 4);
      if (rel < table_end || (rel & 3) || std::uint64_t(rel) + kLeast > h.size) return false;
      if (!item(at + rel, end, depth)) return false;
    }
    return true;
  }

 private:
  bool item(std::uint64_t at, std::uint64_t limit, int depth) {
    if (!done_.insert(at).second) return true;
    return array(at, limit, depth + 1);
  }

  std::uint8_t* base_;
  bool from_other_;
  std::uint64_t left_;
  std::unordered_set<std::uint64_t> done_;
};

// Clears the references and the owner bytes of a sound host-order image.
// `left` bounds the visits as the check bounds them, should the clearing of
// one array's bytes change another's (items overlapping in a hostile image).
void clear_at(std::uint8_t* base, std::uint64_t at, std::uint64_t limit, int depth, std::uint64_t& left) {
  if (depth > kImageMaxDepth || left == 0) return;
  --left;
  Header h;
  if (!read_header(base, at, limit, false, h)) return;
  std::uint8_t* a = base + at;
  std::memset(a, 0, 4);
  std::uint8_t* d = a + h.data;
  if (h.type == kObjRef) {
    std::memset(d, 0, static_cast<std::size_t>(h.bytes));
  } else if (h.type == kNested) {
    if (h.count == 0) {
      if (h.data != h.size) clear_at(base, at + h.data, at + h.size, depth + 1, left);
      return;
    }
    for (std::uint64_t i = 0; i < h.count; ++i) clear_at(base, at + load32_ordered(d + 4 * i, false), at + h.size, depth + 1, left);
  }
}

}  // namespace

bool array_image_sound(std::span<const std::uint8_t> image, bool other_order) {
  if (image.size() < kLeast || image.size() > 0xFFFFFFFFu) return false;
  if (load32_ordered(image.data() + kSize, other_order) != image.size()) return false;
  Checker c(image, other_order);
  return c.array(0, image.size(), 0);
}

bool reverse_array_image(std::span<std::uint8_t> image, bool image_in_other_order) {
  if (image.size() < kLeast || image.size() > 0xFFFFFFFFu) return false;
  try {
    Reverser r(image, image_in_other_order);
    return r.array(0, image.size(), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void clear_image_references(std::span<std::uint8_t> image) {
  if (!array_image_sound(image, false)) return;
  std::uint64_t left = image.size() / kLeast + 1;
  clear_at(image.data(), 0, image.size(), 0, left);
}

bool settle_array_image(std::span<std::uint8_t> image, bool other_order) {
  if (!array_image_sound(image, other_order)) return false;
  if (other_order) {
    if (!reverse_array_image(image, true)) return false;
    if (!array_image_sound(image, false)) return false;
  }
  std::uint64_t left = image.size() / kLeast + 1;
  clear_at(image.data(), 0, image.size(), 0, left);
  // Clearing one array's bytes can only change another's in an image whose
  // items overlap: what is left must still be sound.
  return array_image_sound(image, false);
}

}  // namespace zema
