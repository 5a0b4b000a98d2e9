// Memory blocks of the services channel: addresses that name blocks in a
// table (never machine addresses), the range checks on every access,
// forged, stale and interior addresses, resizing, the limit and the room
// of the result area.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/memory_blocks.h"

namespace zema {
namespace host_memory_blocks_test {
namespace {

constexpr int kWsFull = 4, kDomain = 12, kNonce = 24, kIndex = 32;

// A result area and what the table wrote into it.
struct Area {
  std::vector<std::uint32_t> words = std::vector<std::uint32_t>(1024, 0xDEADBEEF);
  void* p() { return words.data(); }
  int room() const { return static_cast<int>(4 * words.size()); }
  const std::uint8_t* b() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
  std::uint32_t word(std::size_t off) const {
    std::uint32_t w;
    std::memcpy(&w, b() + off, 4);
    return w;
  }
  // The integer scalar written, checking its header.
  std::int32_t integer() const {
    EXPECT_EQ(word(4), 16u);
    EXPECT_EQ(b()[8], 7);
    EXPECT_EQ(word(8) >> 16, 0u);  // rank 0
    return static_cast<std::int32_t>(word(12));
  }
  // The character vector written, checking its header.
  std::string text() const {
    const std::uint32_t n = word(12);
    EXPECT_EQ(b()[8], 11);
    EXPECT_EQ(b()[9], 0);
    EXPECT_EQ(word(8) >> 16, 4u);  // rank 1
    EXPECT_EQ(word(4), 16 + ((n + 3) & ~3u));
    return std::string(reinterpret_cast<const char*>(b() + 16), n);
  }
};

// A character vector (or another array) as the channel is handed it.
std::vector<std::uint32_t> value(std::uint8_t type, std::uint16_t rank, const std::string& bytes) {
  std::vector<std::uint32_t> w(5 + (bytes.size() + 3) / 4, 0);
  auto* b = reinterpret_cast<std::uint8_t*>(w.data());
  const auto size = static_cast<std::uint32_t>(4 * w.size());
  std::memcpy(b + 4, &size, 4);
  b[8] = type;
  const std::uint16_t r4 = static_cast<std::uint16_t>(4 * rank);
  std::memcpy(b + 10, &r4, 2);
  const auto n = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(b + 12, &n, 4);
  std::memcpy(b + 12 + 4 * rank, bytes.data(), bytes.size());
  return w;
}
std::vector<std::uint32_t> text(const std::string& s) { return value(11, 1, s); }

std::int64_t allocate(MemoryBlocks& m, std::int64_t bytes) {
  Area a;
  EXPECT_EQ(m.read(1, bytes, 0, a.p(), a.room()), 0);
  return a.integer();
}

std::string read_bytes(MemoryBlocks& m, std::int64_t address, std::int64_t n, int* code) {
  Area a;
  *code = m.read(9, address, n, a.p(), a.room());
  return *code ? std::string() : a.text();
}

TEST(MemoryBlocks, NewBlockIsZeroAndKeepsWhatIsWritten) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 16);
  EXPECT_GE(a, MemoryBlocks::kFirstAddress);
  int code;
  EXPECT_EQ(read_bytes(m, a, 16, &code), std::string(16, '\0'));
  EXPECT_EQ(m.write(9, a, 0, text("hello").data()), 0);
  EXPECT_EQ(read_bytes(m, a, 5, &code), "hello");
  // Subcode 10 writes at the address plus the fourth item.
  EXPECT_EQ(m.write(10, a, 2, text("XY").data()), 0);
  EXPECT_EQ(read_bytes(m, a, 6, &code), std::string("heXYo\0", 6));
  // An address inside the block reads from there; subcode 10 reads as 9.
  Area r;
  EXPECT_EQ(m.read(10, a + 2, 3, r.p(), r.room()), 0);
  EXPECT_EQ(r.text(), "XYo");
  // Bytes are copied unchanged, every code included.
  std::string all;
  for (int c = 0; c < 16; ++c) all.push_back(static_cast<char>(c * 17));
  EXPECT_EQ(m.write(9, a, 0, text(all).data()), 0);
  EXPECT_EQ(read_bytes(m, a, 16, &code), all);
}

TEST(MemoryBlocks, EveryAccessIsCheckedAgainstItsBlock) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 10);
  const std::int64_t b = allocate(m, 10);
  ASSERT_EQ(m.write(9, b, 0, text("0123456789").data()), 0);
  struct Case {
    std::int64_t address, length;
    int code;
  } cases[] = {
      {a, 0, 0},
      {a, 10, 0},
      {a + 9, 1, 0},
      {a + 10, 0, 0},
      {a, 11, kIndex},       // one past the end
      {a + 9, 2, kIndex},    // starts inside, runs out
      {a + 12, 0, kIndex},   // the block's gap: still its range
      {a, 2147483647, kIndex},
      {a, -1, kDomain},      // a negative length
      {0, 0, kDomain},       // the null address
      {1, 1, kDomain},
      {MemoryBlocks::kFirstAddress - 1, 1, kDomain},
      {2147483647, 1, kDomain},
      {-a, 1, kDomain},
      {b + 20000, 1, kDomain},  // above every block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "address a+" << c.address - a << " length " << c.length);
    EXPECT_EQ(m.check_range(c.address, c.length), c.code);
    int code;
    read_bytes(m, c.address, c.length, &code);
    // A read's text that the area cannot hold is WS FULL before its range
    // is looked at.
    EXPECT_EQ(code, 16 + c.length > Area().room() ? kWsFull : c.code);
    if (c.length >= 0) {
      // The same range written: refused alike, and nothing else changed.
      EXPECT_EQ(m.write(9, c.address, 0, text(std::string(static_cast<std::size_t>(std::min<std::int64_t>(c.length, 64)), 'z')).data()),
                c.length <= 64 ? c.code : m.check_range(c.address, 64));
    }
  }
  // The writes that were refused did not reach the next block.
  int code;
  EXPECT_EQ(read_bytes(m, b, 10, &code), "0123456789");
  // Subcode 10's offset is checked the same way, negative ones included.
  EXPECT_EQ(m.write(10, a, 9, text("ab").data()), kIndex);
  EXPECT_EQ(m.write(10, a, -1, text("a").data()), kDomain);
  EXPECT_EQ(m.write(10, b, -1, text("a").data()), kIndex);  // a's range, past its end
  EXPECT_EQ(read_bytes(m, b, 10, &code), "0123456789");
}

TEST(MemoryBlocks, FreedForgedAndInteriorAddressesAreRefused) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 32);
  const std::int64_t b = allocate(m, 32);
  Area r;
  // Only a block's own address frees it.
  EXPECT_EQ(m.read(2, a + 1, 0, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.read(5, a + 1, 64, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.read(2, 123456789, 0, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.read(2, 0, 0, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.count(), 2u);
  // Free a (subcode 2) and b (subcode 7): 0, then every use is refused.
  EXPECT_EQ(m.read(2, a, 0, r.p(), r.room()), 0);
  EXPECT_EQ(r.integer(), 0);
  EXPECT_EQ(m.read(7, b, 0, r.p(), r.room()), 0);
  EXPECT_EQ(m.count(), 0u);
  EXPECT_EQ(m.charged(), 0u);
  for (const std::int64_t stale : {a, b}) {
    EXPECT_EQ(m.read(2, stale, 0, r.p(), r.room()), kDomain);  // freed twice
    EXPECT_EQ(m.read(7, stale, 0, r.p(), r.room()), kDomain);
    EXPECT_EQ(m.read(5, stale, 8, r.p(), r.room()), kDomain);
    EXPECT_EQ(m.read(9, stale, 1, r.p(), r.room()), kDomain);
    EXPECT_EQ(m.write(9, stale, 0, text("x").data()), kDomain);
  }
  // New blocks do not take the freed addresses.
  const std::int64_t c = allocate(m, 32);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(m.write(9, a, 0, text("x").data()), kDomain);
}

TEST(MemoryBlocks, ResizeKeepsTheBytesAndZeroesTheRest) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 8);
  const std::int64_t next = allocate(m, 8);
  ASSERT_EQ(m.write(9, a, 0, text("abcdefgh").data()), 0);
  Area r;
  int code;
  // Shrinking keeps the address; the cut bytes are gone.
  ASSERT_EQ(m.read(5, a, 3, r.p(), r.room()), 0);
  EXPECT_EQ(r.integer(), a);
  EXPECT_EQ(m.check_range(a, 4), kIndex);
  // Growing within its range keeps it too; the new bytes are zero, not
  // the old ones.
  ASSERT_EQ(m.read(5, a, 8, r.p(), r.room()), 0);
  EXPECT_EQ(r.integer(), a);
  EXPECT_EQ(read_bytes(m, a, 8, &code), std::string("abc\0\0\0\0\0", 8));
  // Growing beyond it moves the block; the old address is unknown.
  ASSERT_EQ(m.read(5, a, 100, r.p(), r.room()), 0);
  const std::int64_t moved = r.integer();
  EXPECT_NE(moved, a);
  EXPECT_EQ(read_bytes(m, moved, 100, &code), "abc" + std::string(97, '\0'));
  EXPECT_EQ(m.check_range(a, 1), kDomain);
  EXPECT_EQ(m.read(2, a, 0, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.check_range(next, 8), 0);
  EXPECT_EQ(m.count(), 2u);
  EXPECT_EQ(m.charged(), 108 + 2 * MemoryBlocks::kBlockCharge);
  // A negative size is refused and changes nothing.
  EXPECT_EQ(m.read(5, moved, -1, r.p(), r.room()), kDomain);
  EXPECT_EQ(m.check_range(moved, 100), 0);
}

// The address that a read of subcode 1, 5 or 6 answers, 0 included: the
// area is spoilt first, so that an answer left unwritten is not read as 0.
std::int32_t address_of(MemoryBlocks& m, int subcode, std::int64_t p1, std::int64_t p2) {
  Area r;
  EXPECT_EQ(m.read(subcode, p1, p2, r.p(), r.room()), 0);
  return r.integer();
}

TEST(MemoryBlocks, ABlockBeyondTheLimitIsAddressZeroAndChangesNothing) {
  const std::uint64_t limit = 4096;
  MemoryBlocks m(limit);
  Area r;
  // Subcode 8 answers the largest 32-bit number, whatever the limit.
  ASSERT_EQ(m.read(8, 0, 0, r.p(), r.room()), 0);
  EXPECT_EQ(r.integer(), 2147483647);
  const std::int32_t largest = static_cast<std::int32_t>(limit - MemoryBlocks::kBlockCharge);
  EXPECT_EQ(address_of(m, 1, largest + 1, 0), 0);
  EXPECT_EQ(m.count(), 0u);
  const std::int64_t a = allocate(m, largest);
  EXPECT_EQ(address_of(m, 6, 0, 0), 0);  // even an empty block
  // A resize beyond the limit answers 0 and leaves the block as it was.
  ASSERT_EQ(m.write(9, a, 0, text("kept").data()), 0);
  EXPECT_EQ(address_of(m, 5, a, largest + 1), 0);
  int code;
  EXPECT_EQ(read_bytes(m, a, 4, &code), "kept");
  EXPECT_EQ(m.check_range(a, largest), 0);
  // Sizes far beyond any memory are the address 0 too, and negative ones DOMAIN.
  ASSERT_EQ(m.read(2, a, 0, r.p(), r.room()), 0);
  EXPECT_EQ(address_of(m, 1, 2147483647, 0), 0);
  EXPECT_EQ(m.read(1, -1, 0, r.p(), r.room()), kDomain);
  m.set_limit(std::uint64_t{1} << 40);
  // Under a larger limit, a block wider than the address space is still
  // refused, before any memory is asked for.
  EXPECT_EQ(address_of(m, 1, 2147483647, 0), 0);
  EXPECT_EQ(m.count(), 0u);
}

TEST(MemoryBlocks, ALoweredLimitKeepsTheBlocksButGivesNoMore) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 300000);
  ASSERT_EQ(m.write(9, a, 0, text("kept").data()), 0);
  m.set_limit(1 << 18);
  Area r;
  EXPECT_EQ(address_of(m, 1, 0, 0), 0);
  EXPECT_EQ(address_of(m, 5, a, 300001), 0);
  int code;
  EXPECT_EQ(read_bytes(m, a, 4, &code), "kept");
  // Shrinking under the limit is allowed.
  ASSERT_EQ(m.read(5, a, 1000, r.p(), r.room()), 0);
  EXPECT_EQ(r.integer(), a);
  EXPECT_EQ(read_bytes(m, a, 4, &code), "kept");
  ASSERT_EQ(m.read(2, a, 0, r.p(), r.room()), 0);
  EXPECT_NE(address_of(m, 1, (1 << 18) - static_cast<int>(MemoryBlocks::kBlockCharge), 0), 0);
}

TEST(MemoryBlocks, SmallRoomLosesNoBlock) {
  MemoryBlocks m(1 << 20);
  Area r;
  // No room for the address: 4 before anything is had.
  EXPECT_EQ(m.read(1, 16, 0, r.p(), 15), kWsFull);
  EXPECT_EQ(m.count(), 0u);
  const std::int64_t a = allocate(m, 16);
  EXPECT_EQ(m.read(2, a, 0, r.p(), 15), kWsFull);
  EXPECT_EQ(m.count(), 1u);
  // A text needs 16 + its length rounded up to a multiple of 4.
  EXPECT_EQ(m.read(9, a, 5, r.p(), 23), kWsFull);
  EXPECT_EQ(m.read(9, a, 5, r.p(), 24), 0);
  EXPECT_EQ(r.text(), std::string(5, '\0'));
  // The text's room comes first: a read that does not fit is WS FULL
  // whatever its range, one that fits has its range checked.
  EXPECT_EQ(m.read(9, a, 17, r.p(), 4), kWsFull);
  EXPECT_EQ(m.read(9, 0, 5, r.p(), 4), kWsFull);
  EXPECT_EQ(m.read(9, a, 17, r.p(), r.room()), kIndex);
  EXPECT_EQ(m.read(9, 0, 5, r.p(), r.room()), kDomain);
}

TEST(MemoryBlocks, SubcodesAndValueChecks) {
  MemoryBlocks m(1 << 20);
  Area r;
  for (const int sub : {3, 4}) {
    ASSERT_EQ(m.read(sub, 5, 5, r.p(), r.room()), 0);
    EXPECT_EQ(r.integer(), 0);
  }
  for (const int sub : {0, 11, -1, 24}) EXPECT_EQ(m.read(sub, 0, 0, r.p(), r.room()), kNonce);
  const std::int64_t a = allocate(m, 8);
  // The value is checked before the subcode.
  std::int32_t five = 5;
  const std::vector<std::uint32_t> number = value(7, 0, std::string(reinterpret_cast<char*>(&five), 4));
  EXPECT_EQ(m.write(3, a, 0, number.data()), kDomain);
  EXPECT_EQ(m.write(9, a, 0, number.data()), kDomain);
  EXPECT_EQ(m.write(9, a, 0, value(11, 0, "x").data()), kDomain);  // a scalar
  std::vector<std::uint32_t> matrix = value(11, 2, "");
  EXPECT_EQ(m.write(9, a, 0, matrix.data()), kDomain);
  std::vector<std::uint32_t> flagged = text("x");
  reinterpret_cast<std::uint8_t*>(flagged.data())[9] = 1;
  EXPECT_EQ(m.write(9, a, 0, flagged.data()), kDomain);
  EXPECT_EQ(m.write(3, a, 0, text("x").data()), kNonce);
  EXPECT_EQ(m.write(11, a, 0, text("x").data()), kNonce);
  EXPECT_EQ(m.write(9, a, 0, text("").data()), 0);
}

TEST(MemoryBlocks, AddressesComeBackOnlyAfterTheSpaceIsUsedUp) {
  // Room for four 16-byte blocks (32 addresses each).
  MemoryBlocks m(1 << 20, MemoryBlocks::kFirstAddress + 128);
  std::int64_t blocks[4];
  for (std::int64_t& b : blocks) b = allocate(m, 16);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(blocks[k], MemoryBlocks::kFirstAddress + 32 * k);
  Area r;
  EXPECT_EQ(address_of(m, 1, 16, 0), 0);
  EXPECT_EQ(address_of(m, 1, 0, 0), 0);
  // Freeing the second makes its range the only one to be had, and only
  // for a block that fits it.
  ASSERT_EQ(m.read(2, blocks[1], 0, r.p(), r.room()), 0);
  EXPECT_EQ(address_of(m, 1, 17, 0), 0);
  EXPECT_EQ(allocate(m, 16), blocks[1]);
  // A block that grows must move, and there is nowhere to go.
  EXPECT_EQ(address_of(m, 5, blocks[2], 17), 0);
  EXPECT_EQ(m.check_range(blocks[2], 16), 0);
  // After the climb wrapped, freeing the first and last blocks makes a
  // later block go after the last one handed out, not below it.
  ASSERT_EQ(m.read(2, blocks[0], 0, r.p(), r.room()), 0);
  ASSERT_EQ(m.read(2, blocks[3], 0, r.p(), r.room()), 0);
  EXPECT_EQ(allocate(m, 16), blocks[2] + 32);
  EXPECT_EQ(allocate(m, 16), blocks[0]);
  EXPECT_EQ(m.count(), 4u);
}

TEST(MemoryBlocks, ClearFreesEverything) {
  MemoryBlocks m(1 << 20);
  const std::int64_t a = allocate(m, 100);
  allocate(m, 0);
  m.clear();
  EXPECT_EQ(m.count(), 0u);
  EXPECT_EQ(m.charged(), 0u);
  EXPECT_EQ(m.check_range(a, 1), kDomain);
  EXPECT_NE(allocate(m, 100), a);
}

}  // namespace
}  // namespace host_memory_blocks_test
}  // namespace zema
