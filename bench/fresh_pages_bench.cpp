// zema-fresh-pages-bench: the first run of a 10⁷-element kernel in a fresh
// 2 GB workspace against its later runs. The workspace block is had as the
// program has its task's (allocate_task_block: memory whose pages the
// system gives as they are first written), so a first run's result lands
// on pages never written. Each kernel's first result is kept, so that the
// next kernel's first result lands higher, on fresh pages again; the later
// runs release the result and compact first, so that it lands where the
// first one did. Prints each kernel's first and best later time and their
// ratio, and the process's resident memory after the start, after the
// arguments are written and at the end.
//
//   zema-fresh-pages-bench [--quick]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/harness.h"
#include "host/task_memory.h"

using namespace zema;
using namespace zema::bench;

namespace {

// The process's resident memory in MB (from /proc/self/statm).
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096.0 / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const std::uint32_t n = size.n;
  const TaskBlock block = allocate_task_block(2e9, default_block_allocator());
  if (!block.block) {
    std::fprintf(stderr, "no 2 GB block\n");
    return 1;
  }
  Session s(block.block + 128, block.size - 128);
  std::printf("resident after start      %8.1f MB\n", resident_mb());

  s.define("I", ET_INT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, static_cast<std::int32_t>(i * 7919u % 2001u) - 1000);
  });
  s.define("J", ET_INT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<std::int32_t>(p, i, static_cast<std::int32_t>(i * 104729u % 2001u) - 1000);
  });
  s.define("F", ET_FLOAT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<double>(p, i, (i * 7919u % 2001u) * 0.5 - 500.25);
  });
  s.define("G", ET_FLOAT, n, [&](std::uint8_t* p) {
    for (std::uint32_t i = 0; i < n; ++i) store_el<double>(p, i, (i * 104729u % 2001u) * 0.5 - 500.25);
  });
  std::printf("resident with arguments   %8.1f MB\n", resident_mb());

  std::printf("%s %12s %12s %8s\n", padded("").c_str(), "first", "later", "ratio");
  const char* const kernels[][2] = {{"A", "I+J"}, {"B", "F+G"}, {"C", "F×G"}, {"D", "+\\I"}, {"E", "I×J"}, {"H", "+\\F"}};
  for (const auto& k : kernels) {
    const std::string line = std::string(k[0]) + "←" + k[1];
    const double first = best_of(1, [] {}, [&] { s.run(line); });
    const double later = best_of(size.reps, [&] {
      s.run(std::string(k[0]) + "←0");
      force_gcol(s.ws);
    }, [&] { s.run(line); });
    std::printf("%s %10.2fms %10.2fms %8.2f\n", padded(k[1]).c_str(), 1e3 * first, 1e3 * later, first / later);
  }
  std::printf("resident at the end       %8.1f MB\n", resident_mb());
  std::free(block.block);
  return 0;
}
