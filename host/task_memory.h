// A task's workspace block: 128 reserved bytes, the interpreter's private
// state and the workspace proper. Blocks are asked for large and, when the
// system refuses, three quarters as large again, down to a floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zema {

// Allocates `bytes` zeroed bytes, or answers null. Replaceable for tests.
using BlockAllocator = std::function<void*(std::uint64_t bytes)>;
BlockAllocator default_block_allocator();

struct TaskBlock {
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;  // bytes of the block: workspace bytes + 10,000
};

// The first block of a task: `bytes` (at most 2,147,473,408) + 10,000, then
// while refused, n := n × 3 / 4 rounded down to 1 KB, while n > 51,200.
// A null block when none could be had.
TaskBlock allocate_task_block(double bytes, const BlockAllocator& allocate);
// A new block for a change of workspace size: k := bytes / 1024 (bytes at
// most 2,147,473,408), k × 1024 + 11,024 bytes, then k := 3k / 4 while
// refused and k ≥ 50. The old block is not touched: the caller copies what
// it keeps and frees the old block only when a new one exists.
TaskBlock reallocate_task_block(std::uint32_t bytes, const BlockAllocator& allocate);

// Asks the system to give the whole pages of the `n` bytes at `at` their
// memory now, in one call, ready to be written, and in large pages where it
// has them: a block's fresh pages then take no fault each (nor, under a
// hypervisor, one mapping each) when a large image is copied in. Only a
// request: a system that does not offer it leaves the pages to come as
// they are first written.
void prepare_pages_for_writing(void* at, std::size_t n);

// Asks the system to give the whole pages of the `n` bytes at `at` their
// memory now, in one call, in pages of the usual size: memory about to be
// written whole then takes no fault per page. Not in large pages: where the
// system's memory is fragmented, a large page's first fault waits for it to
// be compacted, longer than the faults saved. Only a request, as above.
void populate_pages_for_writing(void* at, std::size_t n);

}  // namespace zema
