/*
 * Keeps the services channel's host memory blocks in a map from private address to block, and
 * serves the channel's reads and writes on them. read dispatches to allocate, release and resize;
 * these check the limit with fits and place ranges with find_range. For the byte copies of read
 * and write, check_range and owner locate the block under an address. The shared state is the map,
 * the climbing next_ and the charged_ total, and a call that fails leaves all three as they were.
 */
#include "host/array_image.h"
#include "host/memory_blocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "host/result_codes.h"
#include "host/values.h"

namespace zema {

namespace {

constexpr std::int64_t kLargestScalar = 2147483647;

}  // namespace

// Rounds up to a multiple of 16, then adds 16 of gap: size 20 gives 32 + 16 = 48, size 0 gives 16
// and size 16 gives 32, so every span and block start is a multiple of 16.
std::int64_t MemoryBlocks::span_for(std::int64_t size) { return ((size + 15) & ~std::int64_t{15}) + 16; }

std::int64_t MemoryBlocks::find_range(std::int64_t span) const {
  // A block starting below `from` may still cover it, so the start is first pushed past that
  // block's span.
  auto search = [&](std::int64_t from) -> std::int64_t {
    std::int64_t at = from;
    auto it = blocks_.upper_bound(at);
    if (it != blocks_.begin()) {
      const auto prev = std::prev(it);
      at = std::max(at, prev->first + prev->second.span);
    }
    // Walks the blocks in address order; each gap runs from `at` to the next block's start, the
    // last gap to end_. The answer 0 means failure and cannot be mistaken for an address, since no
    // address is below kFirstAddress.
    for (;;) {
      const std::int64_t end = it == blocks_.end() ? end_ : it->first;
      if (at + span <= end) return at;
      if (it == blocks_.end()) return 0;
      at = std::max(at, it->first + it->second.span);
      ++it;
    }
  };
  // Searching from next_ first keeps addresses climbing; only when nothing fits above it does the
  // search wrap to the bottom and reuse freed ranges.
  if (const std::int64_t at = search(next_)) return at;
  return search(kFirstAddress);
}

// Unsigned arithmetic; `released` −1 gives nothing back. With charged_ 1000, a new 100-byte block
// needs 1000 + 228 ≤ limit, and resizing a 50-byte block to 100 needs 1000 − 178 + 228 = 1050.
bool MemoryBlocks::fits(std::int64_t size, std::int64_t released) const {
  const std::uint64_t after =
      charged_ - (released >= 0 ? static_cast<std::uint64_t>(released) + kBlockCharge : 0) +
      static_cast<std::uint64_t>(size) + kBlockCharge;
  return after <= limit_;
}

MemoryBlocks::Table::const_iterator MemoryBlocks::owner(std::int64_t address) const {
  // upper_bound gives the first block starting above `address`, so only the block before it can
  // hold it; its span includes the gap, so a gap address finds that block too.
  auto it = blocks_.upper_bound(address);
  if (it == blocks_.begin()) return blocks_.end();
  --it;
  return address < it->first + it->second.span ? it : blocks_.end();
}

int MemoryBlocks::check_range(std::int64_t address, std::int64_t length) const {
  if (length < 0) return kDomainError;
  const auto it = owner(address);
  if (it == blocks_.end()) return kDomainError;
  // For an address in a block's gap the right side is negative: a block of size 20 at A and the
  // address A + 24 give 20 − 24 = −4, so even length 0 is kIndexError.
  if (length > it->second.size - (address - it->first)) return kIndexError;
  return 0;
}

int MemoryBlocks::allocate(std::int64_t size, std::int64_t* address) {
  if (size < 0) return kDomainError;
  if (!fits(size, -1)) return kWsFull;
  const std::int64_t span = span_for(size);
  const std::int64_t at = find_range(span);
  if (at == 0) return kWsFull;
  Block block;
  // The trailing () zero-fills the bytes; nothrow new gives null instead of throwing, and null
  // becomes kWsFull.
  block.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
  if (!block.bytes) return kWsFull;
  block.size = size;
  block.span = span;
  try {
    blocks_.emplace(at, std::move(block));
  } catch (const std::bad_alloc&) {
    return kWsFull;
  }
  // The charge and next_ change only after the map holds the block, so each earlier return leaves
  // them as they were.
  charged_ += static_cast<std::uint64_t>(size) + kBlockCharge;
  next_ = at + span;
  *address = at;
  return 0;
}

int MemoryBlocks::resize(std::int64_t address, std::int64_t size, std::int64_t* moved_to) {
  const auto it = blocks_.find(address);
  if (it == blocks_.end() || size < 0) return kDomainError;
  Block& old = it->second;
  // Passing old.size makes one block charge cancel the other, so only the difference in bytes
  // counts.
  if (!fits(size, old.size)) return kWsFull;
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
  if (!bytes) return kWsFull;
  // Copies the kept prefix; when the block grows, the rest stays zero from the value-initialised
  // array.
  std::memcpy(bytes.get(), old.bytes.get(), static_cast<std::size_t>(std::min(size, old.size)));
  const std::int64_t span = span_for(size);
  std::int64_t at = address;
  if (span > old.span) {
    // The block moves to a range of its own; its old range is not reused
    // until the climb wraps.
    at = find_range(span);
    if (at == 0) return kWsFull;
    try {
      // Inserting into a std::map keeps `it` and `old` valid, so the old block is erased only once
      // the new one is in; a failure here leaves the old block untouched.
      blocks_.emplace(at, Block{std::move(bytes), size, span});
    } catch (const std::bad_alloc&) {
      return kWsFull;
    }
    next_ = at + span;
    charged_ = charged_ - static_cast<std::uint64_t>(old.size) + static_cast<std::uint64_t>(size);
    blocks_.erase(it);
  } else {
    charged_ = charged_ - static_cast<std::uint64_t>(old.size) + static_cast<std::uint64_t>(size);
    old.bytes = std::move(bytes);
    old.size = size;
  }
  *moved_to = at;
  return 0;
}

int MemoryBlocks::release(std::int64_t address) {
  const auto it = blocks_.find(address);
  if (it == blocks_.end()) return kDomainError;
  // next_ stays where it is, so the freed range is not handed out until the search wraps.
  charged_ -= static_cast<std::uint64_t>(it->second.size) + kBlockCharge;
  blocks_.erase(it);
  return 0;
}

int MemoryBlocks::read(int subcode, std::int64_t p1, std::int64_t p2, void* result, int room) {
  if (subcode >= 1 && subcode <= 8) {
    if (room < 16) return kWsFull;
    std::int64_t answer = 0;
    int code = 0;
    switch (subcode) {
      case 1:
      case 6: code = allocate(p1, &answer); break;
      case 2:
      case 7: code = release(p1); break;
      case 5: code = resize(p1, p2, &answer); break;
      case 8: answer = kLargestScalar; break;
      default: break;  // 3, 4: nothing to do
    }
    // A block that cannot be had (beyond the limit, no room among the
    // addresses, no memory) is the address 0; a block refused a new size
    // stays as it was.
    if (code == kWsFull && subcode != 2 && subcode != 7) {
      code = 0;
      answer = 0;
    }
    if (code) return code;
    return return_integer_scalar(result, static_cast<std::int32_t>(answer));
  }
  if (subcode == 9 || subcode == 10) {
    // The text's header comes first: one larger than the room is WS FULL
    // whatever the range; then the range is checked.
    const std::int64_t size = 16 + ((p2 + 3) & ~std::int64_t{3});
    // For example, p2 = 5 gives 16 + 8 = 24 bytes; the size test comes before the range test.
    if (size > room) return kWsFull;
    if (const int code = check_range(p1, p2)) return code;
    const auto it = owner(p1);
    auto* area = static_cast<std::uint8_t*>(result);
    // Header: word 0 is 0, word 4 the total size, then the type byte, a zero flags byte, the
    // 16-bit rank word 4 that write also demands, and at 12 the length.
    put_word(area, 0, 0);
    put_word(area, 4, static_cast<std::uint32_t>(size));
    area[8] = kImageChar;
    area[9] = 0;
    const std::uint16_t rank4 = 4;
    std::memcpy(area + 10, &rank4, 2);
    put_word(area, 12, static_cast<std::uint32_t>(p2));
    std::memcpy(area + 16, it->second.bytes.get() + (p1 - it->first), static_cast<std::size_t>(p2));
    return 0;
  }
  return kNonceError;
}

int MemoryBlocks::write(int subcode, std::int64_t p1, std::int64_t p2, const void* value) {
  const ArrayImage v(value);
  // The value is tested before the subcode, so a bad value with a bad subcode answers
  // kDomainError.
  if (v.type() != kImageChar || v.flags() != 0 || v.rank_word() != 4) return kDomainError;
  const std::uint32_t n = v.length(0);
  if (subcode != 9 && subcode != 10) return kNonceError;
  const std::int64_t address = subcode == 9 ? p1 : p1 + p2;
  if (const int code = check_range(address, n)) return code;
  const auto it = owner(address);
  std::memcpy(it->second.bytes.get() + (address - it->first), v.data(), n);
  return 0;
}

// next_ is not reset, so cleared addresses stay unused until the climb wraps.
void MemoryBlocks::clear() {
  blocks_.clear();
  charged_ = 0;
}

MemoryBlocks& thread_memory_blocks() {
  thread_local MemoryBlocks blocks(16u << 20);
  return blocks;
}

int r1000_dialog(int subcode, std::int64_t p1, std::int64_t p2, void* result, int room) {
  return thread_memory_blocks().read(subcode, p1, p2, result, room);
}

int w1000_dialog(int subcode, std::int64_t p1, std::int64_t p2, const void* value) {
  return thread_memory_blocks().write(subcode, p1, p2, value);
}

}  // namespace zema
