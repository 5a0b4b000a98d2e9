// Mutated copies of a real component store, opened, read, written and
// checked: every operation answers a result code, none may crash, read
// out of bounds or allocate without limit (run under the sanitizer build).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <set>

#include "component_fixture.h"
#include "tests/unit/support/fuzz_campaign.h"

namespace zema {
namespace component_fuzz_test {
namespace {

using component_test::ComponentFileTest;
using component_test::file_bytes;
using component_test::image;
using component_test::write_bytes;

using ComponentFuzz = ComponentFileTest;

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
    for (std::uint8_t i = 1; i <= 24; ++i) ASSERT_EQ(f.append(image(std::size_t(i) * 37, i)), kComponentOk);
    ASSERT_EQ(f.remove(5), kComponentOk);
    ASSERT_EQ(f.set_access_matrix(std::vector<std::uint8_t>(40, 3)), kComponentOk);
    ASSERT_EQ(f.create_file(2), kComponentOk);
    ASSERT_EQ(f.append(image(600, 9)), kComponentOk);
  }
  component_test::expect_sound(path_);
  const auto original = file_bytes(path_);
  const std::string copy = dir_ + "/mutated.aqf";
  std::mt19937 rng(20261211);
  const std::uint32_t extremes[] = {0, 1, 2, 5, 0x7FFFFE, 0x7FFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF, 63, 256};
  for (int round = 0; round < 600; ++round) {
    auto b = original;
    const int changes = 1 + int(rng() % 6);
    for (int c = 0; c < changes; ++c) {
      // Mostly the structural records and headers at the front, where a
      // single word decides what is read next.
      const std::size_t limit = (rng() % 4 == 0) ? b.size() : std::min<std::size_t>(b.size(), 12 * 256);
      const std::size_t at = rng() % (limit - 4);
      if (rng() % 2 == 0) {
        b[at] = std::uint8_t(rng());
      } else {
        put_be32(b, at & ~std::size_t(3), extremes[rng() % std::size(extremes)]);
      }
    }
    if (rng() % 16 == 0) b.resize(rng() % b.size());   // cut short
    write_bytes(copy, b);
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
    for (std::uint32_t k = 0; k <= std::min<std::uint32_t>(count + 1, 30); ++k) {
      ASSERT_TRUE(known(f.read(k, got))) << round;
      ASSERT_TRUE(known(f.component_info(k, words))) << round;
      ASSERT_TRUE(known(f.component_size(k, array_bytes, record_bytes))) << round;
    }
    ASSERT_TRUE(known(f.replace(1, image(50, 7)))) << round;
    ASSERT_TRUE(known(f.insert(2, image(5, 8)))) << round;
    ASSERT_TRUE(known(f.remove(3))) << round;
    ASSERT_TRUE(known(f.append(image(300, 6)))) << round;
    ASSERT_TRUE(known(f.set_access_matrix(std::vector<std::uint8_t>(24, 1)))) << round;
    ASSERT_TRUE(known(f.create_file(7))) << round;
    ASSERT_TRUE(known(f.erase_file(2))) << round;
    for (std::uint32_t k = 0; k <= 3; ++k) ASSERT_TRUE(known(f.read(k, got))) << round;
  }
}

// A fixed sample by default, the whole campaign under ctest -C fuzz -L fuzz, or
// ZEMA_FUZZ_ROUNDS.
int fuzz_rounds() {
#if defined(__SANITIZE_ADDRESS__)
  return test::campaign_rounds("ZEMA_FUZZ_ROUNDS", 300, 1000);
#else
  return test::campaign_rounds("ZEMA_FUZZ_ROUNDS", 1000, 5000);
#endif
}

std::uint64_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// Byte offsets of the words that decide what is read next: every word of
// the fixed records 0–4, of each file's directory run (found through the
// file table), and the header words of every component a directory names.
std::vector<std::size_t> structural_offsets(const std::vector<std::uint8_t>& b) {
  std::vector<std::size_t> at;
  auto word = [&](std::size_t o) { return o + 4 <= b.size() ? get_be32(b, o) : 0u; };
  for (std::size_t o = 0; o < 5 * kRecordBytes && o + 4 <= b.size(); o += 4) at.push_back(o);
  const std::size_t ftab = std::size_t(word(kUserTableRecord * kRecordBytes + 32)) * kRecordBytes;
  for (std::uint32_t row = 0; row < word(ftab + 24) && row < 19; ++row) {
    const std::size_t dir = std::size_t(word(ftab + 48 + 16 * row + 4)) * kRecordBytes;
    const std::uint32_t dir_len = std::min<std::uint32_t>(word(dir + rdir::kRunLength), 8);
    const std::uint32_t slots = std::min<std::uint32_t>(word(dir + rdir::kSlots), 100);
    for (std::size_t o = dir; o < dir + std::size_t(dir_len) * kRecordBytes && o + 4 <= b.size(); o += 4)
      at.push_back(o);
    for (std::uint32_t k = 1; k <= slots; ++k) {
      const std::size_t run = std::size_t(word(dir + rdir::entry_offset(k))) * kRecordBytes;
      for (std::size_t o = run; o < run + 48 && o + 4 <= b.size(); o += 4) at.push_back(o);
    }
  }
  return at;
}

// Thousands of mutated copies: byte flips anywhere, truncations (at record
// boundaries and inside records) and extreme words at structural offsets.
// Beyond giving known codes only: reading never changes the file, a
// refused open changes nothing, no write lands past the last record a
// store may have, and a copy the checker finds sound stays sound through
// the writes.
TEST_F(ComponentFuzz, ThousandsOfMutationsNeitherCrashNorWriteOutOfPlace) {
  {
    ComponentFile f;
    make(f);
    for (std::uint8_t i = 1; i <= 30; ++i) ASSERT_EQ(f.append(image(std::size_t(i) * 29, i)), kComponentOk);
    ASSERT_EQ(f.remove(7), kComponentOk);
    ASSERT_EQ(f.replace(3, image(900, 4)), kComponentOk);
    ASSERT_EQ(f.set_access_matrix(std::vector<std::uint8_t>(40, 3)), kComponentOk);
    ASSERT_EQ(f.create_file(2), kComponentOk);
    ASSERT_EQ(f.append(image(600, 9)), kComponentOk);
  }
  component_test::expect_sound(path_);
  const auto original = file_bytes(path_);
  const auto words = structural_offsets(original);
  ASSERT_GT(words.size(), 5 * kRecordBytes / 4 + 31 * 12) << "the layout walk missed the directories";
  const std::string copy = dir_ + "/mutated.aqf";
  std::mt19937 rng(20261212);
  const std::uint32_t extremes[] = {0,        1,         2,           5,           6,    0x7FFFFA, 0x7FFFFE,
                                    0x7FFFFF, 0x800000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF, 63, 256, 4096};
  const std::uint64_t ceiling = std::uint64_t(kRecordLimit) * kRecordBytes;
  const int rounds = fuzz_rounds();
  int opened_rounds = 0, sound_rounds = 0;
  for (int round = 0; round < rounds; ++round) {
    auto b = original;
    const int changes = 1 + int(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      switch (rng() % 3) {
        case 0: b[rng() % b.size()] ^= std::uint8_t(1u << (rng() % 8)); break;
        case 1: put_be32(b, words[rng() % words.size()], extremes[rng() % std::size(extremes)]); break;
        default: {
          const std::size_t o = words[rng() % words.size()];
          put_be32(b, o, get_be32(b, o) + std::uint32_t(int(rng() % 5) - 2));   // off by a little
        }
      }
    }
    if (rng() % 12 == 0) {
      const std::size_t cut = rng() % b.size();
      b.resize(rng() % 2 ? cut : cut / kRecordBytes * kRecordBytes);
    }
    write_bytes(copy, b);
    const bool sound = check_component_file(copy).sound();
    ASSERT_EQ(file_bytes(copy), b) << round << ": the checker wrote";
    // Reading only.
    {
      ComponentFile f;
      const int opened = f.open(copy, false);
      ASSERT_TRUE(known(opened)) << round << ": " << opened;
      if (opened == kComponentOk) {
        std::uint32_t count = 0, drop = 0, used = 0, size_limit = 0;
        ASSERT_TRUE(known(f.info(count, drop, used, size_limit)));
        std::vector<std::uint8_t> got;
        std::array<std::uint32_t, 9> header{};
        std::uint32_t array_bytes = 0, record_bytes = 0;
        for (std::uint32_t k = 0; k <= std::min<std::uint32_t>(count + 1, 40); ++k) {
          const int rc = f.read(k, got);
          ASSERT_TRUE(known(rc)) << round;
          if (sound && k >= 1 && k <= count) {
            EXPECT_EQ(rc, kComponentOk) << round << ": component " << k;
          }
          ASSERT_TRUE(known(f.component_info(k, header))) << round;
          ASSERT_TRUE(known(f.component_size(k, array_bytes, record_bytes))) << round;
        }
      }
    }
    ASSERT_EQ(file_bytes(copy), b) << round << ": reading changed the file";
    // Writing.
    ComponentFile f;
    const int opened = f.open(copy, true);
    ASSERT_TRUE(known(opened)) << round << ": " << opened;
    if (opened != kComponentOk) {
      ASSERT_EQ(file_bytes(copy), b) << round << ": a refused open changed the file";
      continue;
    }
    ++opened_rounds;
    f.set_settings({.sync_at_commit = false});
    const int codes[] = {f.replace(2, image(700, 7)), f.insert(4, image(5, 8)), f.remove(5),
                         f.append(image(300, 6)), f.set_access_matrix(std::vector<std::uint8_t>(24, 1)),
                         f.create_file(7), f.erase_file(2)};
    for (int code : codes) ASSERT_TRUE(known(code)) << round << ": " << code;
    f.close();
    ASSERT_LE(size_of(copy), ceiling) << round << ": a write past the last record";
    if (sound) {
      ++sound_rounds;
      const ComponentCheckReport after = check_component_file(copy);
      for (const std::string& p : after.problems) {
        ADD_FAILURE() << round << ": " << p;
      }
      EXPECT_EQ(after.lost_records, 0u) << round;
    }
  }
  // The mutations must leave many copies openable, or only the first
  // checks ran.
  EXPECT_GT(opened_rounds, rounds / 10);
  RecordProperty("sound_rounds", sound_rounds);
}

}  // namespace
}  // namespace component_fuzz_test
}  // namespace zema
