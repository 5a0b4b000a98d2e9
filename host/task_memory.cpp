/*
 * Finds memory for a task's workspace block and asks the system to back pages before they are
 * written. Both block functions call the allocator and, when it refuses, shrink the request by a
 * quarter and try again down to a floor. The size they answer counts 10,000 bytes beyond the
 * workspace, and a null block means every try was refused. The page helpers round the range inward
 * to whole pages before advising the system.
 */
#include "host/task_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace zema {

BlockAllocator default_block_allocator() {
  return [](std::uint64_t bytes) -> void* { return std::calloc(1, bytes); };
}

TaskBlock allocate_task_block(double bytes, const BlockAllocator& allocate) {
  if (bytes + 10000 > 2147483647.0) bytes = 2147473408.0;
  std::uint64_t n = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
  while (n > 51200) {
    if (void* p = allocate(n + 10000)) return {static_cast<std::uint8_t*>(p), static_cast<std::uint32_t>(n + 10000)};
    // E.g. 100,000 becomes 75,000, rounded down to 74,752; the loop gives up once n is 51,200 or
    // less.
    n = (n * 3 / 4) & ~std::uint64_t(1023);
  }
  return {};
}

TaskBlock reallocate_task_block(std::uint32_t bytes, const BlockAllocator& allocate) {
  if (bytes > 2147473647u) bytes = 2147473408u;
  std::uint64_t k = bytes / 1024;
  while (k >= 50) {
    if (void* p = allocate(k * 1024 + 11024))
      return {static_cast<std::uint8_t*>(p), static_cast<std::uint32_t>(k * 1024 + 10000)};
    k = 3 * k / 4;
  }
  return {};
}

namespace {

// The whole pages inside [at, at + n), asked for at once; `huge` first asks
// for huge pages there.
void populate_whole_pages(void* at, std::size_t n, bool huge) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  // The start is rounded up and the end rounded down: with 4,096-byte pages, start 100 and n
  // 10,000 give the one page from 4,096 to 8,192.
  const std::uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + n) & ~(page - 1);
  if (end <= first) return;
#ifdef MADV_HUGEPAGE
  if (huge) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)n;
#endif
  (void)huge;
}

}  // namespace

void prepare_pages_for_writing(void* at, std::size_t n) { populate_whole_pages(at, n, true); }

void populate_pages_for_writing(void* at, std::size_t n) { populate_whole_pages(at, n, false); }

}  // namespace zema
