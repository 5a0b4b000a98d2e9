// Mutated copies of a real component store, opened, read, written and
// checked: every operation answers a result code, none may crash, read
// out of bounds or allocate without limit (run under the sanitizer build).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "component_fixture.h"

namespace zema {
namespace {

using component_test::ComponentFileTest;
using component_test::file_bytes;
using component_test::image;
using component_test::write_bytes;

using ComponentFuzz = ComponentFileTest;

// True only for the result codes in this set, so an operation that answers any other value fails
// the test at once.
bool known(int code) {
  static const std::set<int> codes = {kComponentOk,         kComponentWsFull,        kComponentDomainError,
                                      kUnauthorizedFileAccess, kFileNotInSystem,   kComponentNotInFile,
                                      kFileAllocationExceeded, kFileOrComponentHeld, kUserAllocationExceeded,
                                      kFileInExistence,     kFileIoError,            kDiskFull,
                                      kDataDamaged,         kFileLocked};
  return codes.count(code) != 0;
}

TEST_F(ComponentFuzz, MutatedStoresGiveErrorsOnly) {
  {
    ComponentFile f;
    make(f);
    // Components of 37 × i bytes for i from 1 to 24 give the store components of many sizes to
    // mutate.
    for (std::uint8_t i = 1; i <= 24; ++i) ASSERT_EQ(f.append(image(std::size_t(i) * 37, i)), kComponentOk);
    ASSERT_EQ(f.remove(5), kComponentOk);
    ASSERT_EQ(f.set_access_matrix(std::vector<std::uint8_t>(40, 3)), kComponentOk);
    ASSERT_EQ(f.create_file(2), kComponentOk);
    ASSERT_EQ(f.append(image(600, 9)), kComponentOk);
  }
  // The untouched store must pass the checker first, so any later failure comes from the mutation
  // alone.
  component_test::expect_sound(path_);
  const auto original = file_bytes(path_);
  const std::string copy = dir_ + "/mutated.aqf";
  // A fixed seed makes every round's mutations the same on each run, so a failing round can be
  // replayed by its number.
  std::mt19937 rng(20261211);
  // Whole-word values at the edges of the 23-, 31- and 32-bit ranges, with a few small counts.
  const std::uint32_t extremes[] = {0, 1, 2, 5, 0x7FFFFE, 0x7FFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF, 63, 256};
  for (int round = 0; round < 600; ++round) {
    auto b = original;
    const int changes = 1 + int(rng() % 6);
    for (int c = 0; c < changes; ++c) {
      // Mostly the structural records and headers at the front, where a
      // single word decides what is read next.
      const std::size_t limit = (rng() % 4 == 0) ? b.size() : std::min<std::size_t>(b.size(), 12 * 256);
      // Subtracting 4 keeps a four-byte write inside the buffer: with a limit of 3072, at is at
      // most 3067, and rounding down to a multiple of 4 only moves it lower.
      const std::size_t at = rng() % (limit - 4);
      if (rng() % 2 == 0) {
        b[at] = std::uint8_t(rng());
      } else {
        put_be32(b, at & ~std::size_t(3), extremes[rng() % std::size(extremes)]);
      }
    }
    // The new length runs from 0 to one byte short of the full store.
    if (rng() % 16 == 0) b.resize(rng() % b.size());   // cut short
    write_bytes(copy, b);
    // The checker runs on the damaged copy only so that it is shown not to crash; its report is
    // not examined.
    const ComponentCheckReport report = check_component_file(copy);
    (void)report;
    ComponentFile f;
    const int opened = f.open(copy, true);
    ASSERT_TRUE(known(opened)) << round << ": " << opened;
    if (opened != kComponentOk) continue;
    f.set_settings({.sync_at_commit = false});
    std::uint32_t count = 0, drop = 0, used = 0, size_limit = 0;
    ASSERT_TRUE(known(f.info(count, drop, used, size_limit)));
    std::vector<std::uint8_t> got;
    std::array<std::uint32_t, 9> words{};
    std::uint32_t array_bytes = 0, record_bytes = 0;
    // Indices from 0 to count + 1, capped at 30, reach past both ends of the valid range.
    for (std::uint32_t k = 0; k <= std::min<std::uint32_t>(count + 1, 30); ++k) {
      ASSERT_TRUE(known(f.read(k, got))) << round;
      ASSERT_TRUE(known(f.component_info(k, words))) << round;
      ASSERT_TRUE(known(f.component_size(k, array_bytes, record_bytes))) << round;
    }
    // Each kind of write on the damaged store must still answer a known code.
    ASSERT_TRUE(known(f.replace(1, image(50, 7)))) << round;
    ASSERT_TRUE(known(f.insert(2, image(5, 8)))) << round;
    ASSERT_TRUE(known(f.remove(3))) << round;
    ASSERT_TRUE(known(f.append(image(300, 6)))) << round;
    ASSERT_TRUE(known(f.set_access_matrix(std::vector<std::uint8_t>(24, 1)))) << round;
    ASSERT_TRUE(known(f.create_file(7))) << round;
    ASSERT_TRUE(known(f.erase_file(2))) << round;
    // These reads see whatever state the writes above left behind.
    for (std::uint32_t k = 0; k <= 3; ++k) ASSERT_TRUE(known(f.read(k, got))) << round;
  }
}

}  // namespace
}  // namespace zema
