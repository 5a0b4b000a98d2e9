// Checking, converting and cleaning stored array images.
#include "interpreter/workspace/array_byte_order.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "host/symbol_types.h"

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

// An array waiting in a walk's work list: its offset and the end of the
// array that holds it (of the image, for the top one).
struct Place {
  std::uint64_t at;
  std::uint64_t limit;
};

// The work list of a walk over an image's arrays, at any depth the
// workspace builds (⊂ in a loop nests as deep as the workspace holds):
// the arrays wait here, in host memory, rather than on the C++ stack. The
// visits are bounded by the image's size (items of a sound image lie
// apart, each at least 12 bytes): more means items shared over and over,
// which could take for ever. An array is queued only while the visits
// left cover it and everything already waiting, so the list stays within
// that bound too.
class Walk {
 public:
  explicit Walk(std::size_t image_size) : left_(image_size / kLeast + 1) { pending_.push_back({0, image_size}); }
  // The next array to visit (false when none waits, or the budget is spent
  // with arrays still waiting).
  bool next(Place& p) {
    if (pending_.empty() || left_ == 0) return false;
    --left_;
    p = pending_.back();
    pending_.pop_back();
    return true;
  }
  bool done() const { return pending_.empty(); }
  // Whether n more arrays may wait: false when the visits left cannot
  // cover them.
  bool room_for(std::uint64_t n) const { return pending_.size() + n <= left_; }
  void push(std::uint64_t at, std::uint64_t limit) { pending_.push_back({at, limit}); }

 private:
  std::uint64_t left_;
  std::vector<Place> pending_;
};

// Whether the image at `base` of `size` bytes is sound, its fields read
// in the order `other` says.
bool check_image(const std::uint8_t* base, std::size_t size, bool other) {
  Walk walk(size);
  Place p;
  while (walk.next(p)) {
    Header h;
    if (!read_header(base, p.at, p.limit, other, h)) return false;
    if (h.type != kNested) continue;
    const std::uint64_t end = p.at + h.size;
    if (h.count == 0) {
      // An empty nested array carries its prototype where its offsets would
      // begin, or nothing.
      if (h.data == h.size) continue;
      if (!walk.room_for(1)) return false;
      walk.push(p.at + h.data, end);
      continue;
    }
    if (!walk.room_for(h.count)) return false;
    const std::uint64_t table_end = h.data + h.bytes;
    for (std::uint64_t i = 0; i < h.count; ++i) {
      const std::uint32_t rel = load32_ordered(base + p.at + h.data + 4 * i, other);
      if (rel < table_end || (rel & 3) || std::uint64_t(rel) + kLeast > h.size) return false;
      walk.push(p.at + rel, end);
    }
  }
  return walk.done();
}

// An overlay (⎕OV's value; its layout is the one of interpreter/sysfns/
// overlays.h): an empty integer vector of rank 1 whose object runs on past
// its 16 bytes. Offsets from the object: +16 … +36 six header words (+20
// the packed names, +24 the end of the directory, +28 its entries), +88
// the packed objects; a packed function's pieces are token lines (+4 size
// with flags in the top byte, +8 link, +12 … +16 header or line words,
// statements from +18: a 16-bit length, 0xFFFF announcing a 32-bit one,
// a zero length ending them).
constexpr std::uint32_t kOverlayHeader = 88, kOverlayPacked = 20, kOverlayDirEnd = 24, kOverlayEntries = 28;
constexpr std::uint32_t kPieceBody = 18, kLongLength = 0xFFFF;

bool is_overlay(const std::uint8_t* a, const Header& h) {
  return h.type == kInt && h.rank4 == 4 && h.count == 0 && a[kType + 1] == 0 && h.size > 16;
}

// The body of the overlay at `a` (`size` bytes, its size and shape already
// reversed): every field read in the order it has before the conversion,
// then reversed; its packed arrays join the walk. False when an offset
// leads outside the overlay or its parts.
class OverlayReversal {
 public:
  OverlayReversal(std::uint8_t* a, std::uint32_t size, bool from_other) : a_(a), size_(size), other_(from_other) {}

  bool run(std::uint64_t at, Walk& walk) {
    if (size_ < kOverlayHeader) return false;
    const std::uint32_t packed = load32_ordered(a_ + kOverlayPacked, other_);
    const std::uint32_t dir_end = load32_ordered(a_ + kOverlayDirEnd, other_);
    const std::uint32_t entries = load32_ordered(a_ + kOverlayEntries, other_);
    for (std::uint32_t p = 16; p <= 36; p += 4) reverse_bytes(a_ + p, 4);
    if (dir_end > size_ || (dir_end & 3) || kOverlayHeader + 4 + 8 * std::uint64_t(entries) > dir_end) return false;
    const std::uint32_t dir = dir_end - 8 * entries;
    word(dir - 4);
    types_.assign(entries, 0);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t name = word(dir + 8 * i);
      types_[i] = static_cast<std::uint8_t>(word(dir + 8 * i + 4) >> 24) & kSymTypeMask;
      if ((name >> 24) <= 3) continue;
      const std::uint32_t record = name & 0xFFFFFF;
      if (record < kOverlayHeader || (record & 3) || record + std::uint64_t(8) > dir) return false;
      word(record);
      word(record + 4);
    }
    std::uint32_t p = kOverlayHeader;
    for (std::uint32_t k = 0; k < packed; ++k) {
      if (p + std::uint64_t(kLeast) > dir) return false;
      const std::uint64_t entry = std::uint64_t(dir_end) + static_cast<std::int32_t>(word(p));
      if (entry < dir || entry + 8 > dir_end || (entry - dir) % 8 != 0) return false;
      const std::uint8_t type = types_[(entry - dir) / 8];
      if (type >= SYM_VAR && type <= SYM_OPERAND) {
        const std::uint32_t n = load32_ordered(a_ + p + kSize, other_) & 0xFFFFFF;
        if (n < kLeast || p + std::uint64_t(n) > dir || !walk.room_for(1)) return false;
        walk.push(at + p, at + p + std::uint64_t(n));
        p += n;
      } else if (!function(p, dir)) {
        return false;
      }
    }
    return true;
  }

 private:
  std::uint32_t word(std::uint32_t off) {
    const std::uint32_t v = load32_ordered(a_ + off, other_);
    reverse_bytes(a_ + off, 4);
    return v;
  }
  std::uint32_t half(std::uint32_t off) {
    const std::uint32_t v = load16(a_ + off, other_);
    reverse_bytes(a_ + off, 2);
    return v;
  }
  // The statement lengths of the piece at `piece` (`n` bytes); answers the
  // first one's, or -1 when a statement runs past the piece.
  std::int64_t statements(std::uint32_t piece, std::uint32_t n) {
    std::int64_t first = -1;
    for (std::uint64_t s = piece + kPieceBody, end = piece + std::uint64_t(n);;) {
      if (s + 2 > end) return -1;
      const std::uint32_t n16 = half(static_cast<std::uint32_t>(s));
      if (first < 0) first = n16;
      if (n16 == 0) return first;
      std::uint64_t length = n16;
      if (n16 == kLongLength) {
        if (s + 6 > end) return -1;
        length = word(static_cast<std::uint32_t>(s + 2));
      }
      if (length < 3 || s + length + 2 > end) return -1;
      s += length;
    }
  }
  // A packed function at `p`: its header piece and the line pieces that
  // follow while a piece links on; `p` moves past the last.
  bool function(std::uint32_t& p, std::uint32_t dir) {
    std::uint32_t n = word(p + kSize) & 0xFFFFFF;
    std::uint32_t next = word(p + 8);
    if (n < kPieceBody + 2 || (n & 3) || p + std::uint64_t(n) > dir) return false;
    half(p + 12);
    half(p + 14);
    half(p + 16);
    const std::int64_t first = statements(p, n);
    if (first < 0) return false;
    const std::uint64_t fix = (std::uint64_t(first) + 23) & ~std::uint64_t(3);
    if (first != kLongLength && fix + 8 <= n) {
      word(p + static_cast<std::uint32_t>(fix));
      word(p + static_cast<std::uint32_t>(fix) + 4);
    }
    while (next != 0) {
      p += n;
      if (p + std::uint64_t(kPieceBody + 2) > dir) return false;
      word(p);
      n = word(p + kSize) & 0xFFFFFF;
      next = word(p + 8);
      word(p + 12);
      half(p + 16);
      if (n < kPieceBody + 2 || (n & 3) || p + std::uint64_t(n) > dir || statements(p, n) < 0) return false;
    }
    p += n;
    return true;
  }

  std::uint8_t* a_;
  std::uint32_t size_;
  bool other_;
  std::vector<std::uint8_t> types_;
};

// The conversion walk: each array's fields are read in the order they
// have before the conversion, then reversed; each item converted once.
bool reverse_image(std::uint8_t* base, std::size_t size, bool from_other) {
  Walk walk(size);
  std::unordered_set<std::uint64_t> done;
  Place p;
  while (walk.next(p)) {
    Header h;
    if (!read_header(base, p.at, p.limit, from_other, h)) return false;
    std::uint8_t* a = base + p.at;
    reverse_bytes(a + kSize, 4);
    reverse_bytes(a + kRank4, 2);
    for (std::uint32_t i = 0; i < h.rank4 / 4; ++i) reverse_bytes(a + kShape + 4 * i, 4);
    std::uint8_t* d = a + h.data;
    switch (h.type) {
      case kChar: continue;
      case kFloat:
        for (std::uint64_t i = 0; i < h.count; ++i) reverse_bytes(d + 8 * i, 8);
        continue;
      case kNested: break;
      default:
        if (is_overlay(a, h)) {
          if (!OverlayReversal(a, h.size, from_other).run(p.at, walk)) return false;
          continue;
        }
        for (std::uint64_t i = 0; i < h.bytes / 4; ++i) reverse_bytes(d + 4 * i, 4);
        continue;
    }
    const std::uint64_t end = p.at + h.size;
    const auto item = [&](std::uint64_t at) {
      if (done.insert(at).second) walk.push(at, end);
    };
    if (h.count == 0) {
      if (h.data == h.size) continue;
      if (!walk.room_for(1)) return false;
      item(p.at + h.data);
      continue;
    }
    if (!walk.room_for(h.count)) return false;
    const std::uint64_t table_end = h.data + h.bytes;
    for (std::uint64_t i = 0; i < h.count; ++i) {
      const std::uint32_t rel = load32_ordered(d + 4 * i, from_other);
      reverse_bytes(d + 4 * i, 4);
      if (rel < table_end || (rel & 3) || std::uint64_t(rel) + kLeast > h.size) return false;
      item(p.at + rel);
    }
  }
  return walk.done();
}

// Clears the references and the owner bytes of a sound host-order image.
// The walk's budget bounds the visits as the check bounds them, should the
// clearing of one array's bytes change another's (items overlapping in a
// hostile image).
void clear_image(std::uint8_t* base, std::size_t size) {
  Walk walk(size);
  Place p;
  while (walk.next(p)) {
    Header h;
    if (!read_header(base, p.at, p.limit, false, h)) continue;
    std::uint8_t* a = base + p.at;
    std::memset(a, 0, 4);
    std::uint8_t* d = a + h.data;
    if (h.type == kObjRef) {
      std::memset(d, 0, static_cast<std::size_t>(h.bytes));
    } else if (h.type == kNested) {
      const std::uint64_t end = p.at + h.size;
      if (h.count == 0) {
        if (h.data != h.size && walk.room_for(1)) walk.push(p.at + h.data, end);
        continue;
      }
      if (!walk.room_for(h.count)) return;
      for (std::uint64_t i = 0; i < h.count; ++i) walk.push(p.at + load32_ordered(d + 4 * i, false), end);
    }
  }
}

}  // namespace

bool array_image_sound(std::span<const std::uint8_t> image, bool other_order) {
  if (image.size() < kLeast || image.size() > 0xFFFFFFFFu) return false;
  if (load32_ordered(image.data() + kSize, other_order) != image.size()) return false;
  try {
    return check_image(image.data(), image.size(), other_order);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool reverse_array_image(std::span<std::uint8_t> image, bool image_in_other_order) {
  if (image.size() < kLeast || image.size() > 0xFFFFFFFFu) return false;
  try {
    return reverse_image(image.data(), image.size(), image_in_other_order);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void clear_image_references(std::span<std::uint8_t> image) {
  if (!array_image_sound(image, false)) return;
  try {
    clear_image(image.data(), image.size());
  } catch (const std::bad_alloc&) {
  }
}

bool settle_array_image(std::span<std::uint8_t> image, bool other_order) {
  if (!array_image_sound(image, other_order)) return false;
  if (other_order) {
    if (!reverse_array_image(image, true)) return false;
    if (!array_image_sound(image, false)) return false;
  }
  try {
    clear_image(image.data(), image.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Clearing one array's bytes can only change another's in an image whose
  // items overlap: what is left must still be sound.
  return array_image_sound(image, false);
}

}  // namespace zema
