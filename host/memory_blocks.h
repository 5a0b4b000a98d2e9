// Memory blocks of the services channel (component 19): host memory that
// an APL program asks for, reads and writes by number.
//
// A block is never named by a machine address. Each block gets a range of
// a private address space of positive 32-bit numbers (from 1,048,576 up),
// and an address names a byte of a block: the block's own address plus an
// offset. Between two blocks' ranges lies a gap that no block owns, so an
// address just past a block's end is not the start of the next block.
// Addresses are handed out upward from where the last one ended and are
// not given again until that climb reaches the top of the space (2 GiB of
// ranges later), so a freed address stays unknown for a long time.
//
// Every access is checked against the block its address falls in: an
// address in no block is DOMAIN ERROR (12), a range that runs past its
// block's end is INDEX ERROR (32), a negative length or size is DOMAIN
// ERROR. New bytes (a new block, the added part of a grown block) are
// zero. The blocks together are limited (`limit`): each counts its bytes
// plus kBlockCharge for its bookkeeping, and a block beyond the limit,
// like an allocation that fails, is the address 0 and changes nothing.
//
// Result areas hold one array object in the layout of host/values.h.
// Answers are 0 or an ErrorCode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

namespace zema {

class MemoryBlocks {
 public:
  // Lowest address a block can have; addresses stay below 2^31.
  static constexpr std::int64_t kFirstAddress = 0x00100000;
  static constexpr std::int64_t kAddressEnd = 0x80000000LL;
  // What each block counts against the limit besides its bytes.
  static constexpr std::uint64_t kBlockCharge = 128;

  // An empty table whose blocks may count at most `limit` bytes, their
  // addresses below `address_end` (at most kAddressEnd; a lower end lets
  // a test fill the space).
  explicit MemoryBlocks(std::uint64_t limit, std::int64_t address_end = kAddressEnd)
      : end_(std::min(address_end, kAddressEnd)), limit_(limit) {}
  MemoryBlocks(const MemoryBlocks&) = delete;
  MemoryBlocks& operator=(const MemoryBlocks&) = delete;

  // Sets the limit; blocks already held stay even when they count more,
  // but nothing new is had until they count less.
  void set_limit(std::uint64_t limit) { limit_ = limit; }
  std::uint64_t limit() const { return limit_; }
  // What the blocks held count against the limit, and how many there are.
  std::uint64_t charged() const { return charged_; }
  std::size_t count() const { return blocks_.size(); }

  // A read of the channel (`unix_r1000_memory`): writes the result into
  // `result` (`room` bytes) by `subcode`:
  //   1, 6   a new zeroed block of p1 bytes; its address
  //   2, 7   frees the block whose own address is p1 (an address inside a
  //          block, or one freed already, is 12); 0
  //   3, 4   0
  //   5      the block at p1 given p2 bytes, its first bytes kept (the
  //          address stays when its range has room, else the block moves
  //          and the old address is unknown); the block's address
  //   8      2147483647
  //   9, 10  the p2 bytes at address p1 as a character vector
  //   other  kNonceError
  // Subcodes 1–8 give an integer scalar and answer kWsFull when `room` is below
  // 16, before anything is allocated or freed (so no block is lost for want of
  // room for its address); a block that cannot be had (1, 6) or given its new
  // size (5) gives the address 0, the resized block as it was. 9 and 10 answer
  // kWsFull when the vector (16 + p2 rounded up to a multiple of 4 bytes) is
  // larger than `room`, then kDomainError or kIndexError for a range that
  // check_range refuses. Reads and writes the table and the blocks.
  int read(int subcode, std::int64_t p1, std::int64_t p2, void* result, int room);

  // A write of the channel (`unix_w1000_memory`): `value` must be a
  // character vector (element type 11, rank 1, no flags; else kDomainError, before
  // the subcode is looked at). Subcode 9 copies its bytes to address p1,
  // subcode 10 to address p1 + p2; a range check_range refuses answers
  // its code; any other subcode 24. Writes the block.
  int write(int subcode, std::int64_t p1, std::int64_t p2, const void* value);

  // Whether `length` bytes from `address` lie in one block: 0, kDomainError for a
  // negative length or an address in no block's range, kIndexError for a range
  // that runs past the end of its block. Reads the table.
  int check_range(std::int64_t address, std::int64_t length) const;

  // Frees every block; the addresses handed out stay unknown as above.
  void clear();

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::int64_t size = 0;
    std::int64_t span = 0;  // the range of addresses it owns, gap included
  };
  using Table = std::map<std::int64_t, Block>;

  // The span a block of `size` bytes takes: its size rounded up to 16
  // with at least 16 bytes of gap.
  static std::int64_t span_for(std::int64_t size);
  // A free range of `span` addresses, searched upward from `next_` and
  // then from the bottom; 0 when there is none.
  std::int64_t find_range(std::int64_t span) const;
  // Whether `size` more bytes and one more block fit under the limit,
  // after `released` bytes (and their block) are given back.
  bool fits(std::int64_t size, std::int64_t released) const;
  // The block whose range holds `address`, or end().
  Table::const_iterator owner(std::int64_t address) const;

  int allocate(std::int64_t size, std::int64_t* address);
  int resize(std::int64_t address, std::int64_t size, std::int64_t* moved_to);
  int release(std::int64_t address);

  Table blocks_;
  const std::int64_t end_;
  std::int64_t next_ = kFirstAddress;
  std::uint64_t charged_ = 0;
  std::uint64_t limit_;
};

// The calling thread's blocks (a task's, as each task runs on a thread of
// its own), freed when the thread ends. Its limit starts at 16 MiB; the
// interpreter sets it to its workspace size before each request.
MemoryBlocks& thread_memory_blocks();

// The channel's handlers for component 19: MemoryBlocks::read and
// MemoryBlocks::write on the calling thread's blocks, answered as those
// answer (`r1000_dialog`, `w1000_dialog`).
int r1000_dialog(int subcode, std::int64_t p1, std::int64_t p2, void* result, int room);
int w1000_dialog(int subcode, std::int64_t p1, std::int64_t p2, const void* value);

}  // namespace zema
