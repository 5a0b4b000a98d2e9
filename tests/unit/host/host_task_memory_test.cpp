// The workspace block of a task: sizes asked for, retries, refusals.
#include "host/task_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zema {
namespace host_task_memory_test {
namespace {

// An allocator that refuses every request above `limit` and records them.
struct Failing {
  std::uint64_t limit;
  std::vector<std::uint64_t> asked;
  BlockAllocator Get() {
    return [this](std::uint64_t n) -> void* {
      asked.push_back(n);
      return n <= limit ? std::calloc(1, n) : nullptr;
    };
  }
};

TEST(TaskMemory, FirstBlockRetriesAtThreeQuartersRoundedToKB) {
  Failing f{800000, {}};
  TaskBlock b = allocate_task_block(1000000, f.Get());
  ASSERT_NE(b.block, nullptr);
  ASSERT_EQ(f.asked.size(), 2u);
  EXPECT_EQ(f.asked[0], 1010000u);
  EXPECT_EQ(f.asked[1], 749568u + 10000);
  EXPECT_EQ(b.size, 749568u + 10000);
  std::free(b.block);
}

TEST(TaskMemory, FirstBlockLimitsAndFloor) {
  Failing none{0, {}};
  EXPECT_EQ(allocate_task_block(51200, none.Get()).block, nullptr);
  EXPECT_TRUE(none.asked.empty());
  Failing big{0, {}};
  EXPECT_EQ(allocate_task_block(3e9, big.Get()).block, nullptr);
  ASSERT_FALSE(big.asked.empty());
  EXPECT_EQ(big.asked[0], 2147473408u + 10000);
  EXPECT_GT(big.asked.back(), 51200u + 10000);
}

TEST(TaskMemory, NewBlockForResizeRetriesByKB) {
  Failing f{0, {}};
  EXPECT_EQ(reallocate_task_block(2147483647u, f.Get()).block, nullptr);
  ASSERT_FALSE(f.asked.empty());
  EXPECT_EQ(f.asked[0], 2097142ull * 1024 + 11024);
  EXPECT_GE((f.asked.back() - 11024) / 1024, 50u);
  Failing ok{1 << 30, {}};
  TaskBlock b = reallocate_task_block(204800, ok.Get());
  ASSERT_NE(b.block, nullptr);
  EXPECT_EQ(b.size, 204800u + 10000);
  std::free(b.block);
}

// Preparing a block's pages for a large copy keeps what they hold, over
// any range (whole pages, part of one, none), and leaves them writable.
TEST(TaskMemory, PreparedPagesKeepTheirBytes) {
  const TaskBlock b = allocate_task_block(8 << 20, default_block_allocator());
  ASSERT_NE(b.block, nullptr);
  for (std::uint32_t i = 0; i < b.size; i += 997) b.block[i] = static_cast<std::uint8_t>(i / 997 + 1);
  prepare_pages_for_writing(b.block + 3, b.size - 3);
  prepare_pages_for_writing(b.block + 100, 10);
  prepare_pages_for_writing(b.block, 0);
  for (std::uint32_t i = 0; i < b.size; i += 997) EXPECT_EQ(b.block[i], static_cast<std::uint8_t>(i / 997 + 1)) << i;
  b.block[b.size - 1] = 7;
  EXPECT_EQ(b.block[b.size - 1], 7);
  std::free(b.block);
}

// Pages asked for ahead of a write come for the whole pages of the range
// only: the pages on either side stay as they were (not yet had), and what
// the range held is kept.
TEST(TaskMemory, PopulatedPagesAreThoseOfTheRangeOnly) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 64;
  void* const mapped = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const at = static_cast<std::uint8_t*>(mapped);
  at[20 * page + 5] = 42;
  // From inside page 16 to inside page 40: whole pages 17 to 39.
  populate_pages_for_writing(at + 16 * page + 100, 24 * page);
  std::vector<unsigned char> resident(pages);
  ASSERT_EQ(::mincore(mapped, pages * page, resident.data()), 0);
  // The system may decline; it may not give pages outside the range.
  for (std::size_t k = 0; k < pages; ++k) {
    if (k < 17 || k > 39) {
      EXPECT_EQ(resident[k] & 1, 0) << "page " << k;
    }
  }
  EXPECT_EQ(at[20 * page + 5], 42);
  at[39 * page] = 7;
  EXPECT_EQ(at[39 * page], 7);
  ::munmap(mapped, pages * page);
}

}  // namespace
}  // namespace host_task_memory_test
}  // namespace zema
