// Components and free space of a store on disk: the fresh file, appends,
// reads, replacements, insertions and deletions with the directory run
// growing and shrinking, the size and count limits, files added and
// erased, the access-matrix record, and refusals of damaged records. Every
// test that writes a store ends by running the checker.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "component_fixture.h"

namespace zema {
namespace component_space_test {
namespace {

using component_test::ComponentFileTest;
using component_test::expect_sound;
using component_test::file_bytes;
using component_test::image;
using component_test::poke_word;
using component_test::word_at;

using Store = ComponentFileTest;

std::uint32_t count_of(ComponentFile& f) {
  std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
  EXPECT_EQ(f.info(count, drop, used, limit), kComponentOk);
  return count;
}

TEST_F(Store, FreshFileIsSixRecordsWithTheTemplateAndFileOne) {
  ComponentFile f;
  ASSERT_EQ(f.create(path_, 1234), kComponentOk);
  f.close();
  const auto b = file_bytes(path_);
  ASSERT_EQ(b.size(), 1536u);
  EXPECT_EQ(word_at(path_, 0), kTagMDIR);
  EXPECT_EQ(word_at(path_, 8), 3u);
  EXPECT_EQ(word_at(path_, 12), 1u);
  // Free queue: one extent from record 6.
  EXPECT_EQ(word_at(path_, 256 + 8), 1u);
  EXPECT_EQ(word_at(path_, 256 + 16), 6u);
  EXPECT_EQ(word_at(path_, 256 + 20), 0x7FFFF9u);
  // User table: user 1000, file table at record 4.
  EXPECT_EQ(word_at(path_, 768 + 28), 1000u);
  EXPECT_EQ(word_at(path_, 768 + 32), 4u);
  // File table: one file; its row at byte 1072 is (1, 5, 0, 0).
  EXPECT_EQ(word_at(path_, 1024), kTagFTAB);
  EXPECT_EQ(word_at(path_, 1024 + 24), 1u);
  const std::uint32_t row[] = {1, 5, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(word_at(path_, 1072 + 4 * i), row[i]) << i;
  // Directory of file 1 at byte 1280.
  EXPECT_EQ(word_at(path_, 1280), kTagRDIR);
  EXPECT_EQ(word_at(path_, 1280 + 4), 1u);
  EXPECT_EQ(word_at(path_, 1280 + 8), 1234u);   // owner: the creating session's user
  EXPECT_EQ(word_at(path_, 1280 + 12), 1u);
  EXPECT_EQ(word_at(path_, 1280 + 16), 0x7FFFFFFFu);
  EXPECT_EQ(word_at(path_, 1280 + 24), 0u);
  EXPECT_EQ(word_at(path_, 1280 + 44), 56u);
  EXPECT_EQ(word_at(path_, 1280 + 64), ~0x40u);
  EXPECT_EQ(word_at(path_, 1280 + 68), 0u);
  expect_sound(path_);
}

TEST_F(Store, CreateRefusesAnExistingFileAndLeavesIt) {
  ComponentFile f;
  make(f);
  f.close();
  ComponentFile g;
  EXPECT_EQ(g.create(path_), kFileInExistence);
  EXPECT_EQ(file_bytes(path_).size(), 1536u);
  EXPECT_EQ(g.open(dir_ + "/missing.aqf", false), kFileNotInSystem);
  EXPECT_EQ(g.open(path_, false, 2), kFileNotInSystem);
  EXPECT_EQ(g.open(path_, false, 1, 77), kUnauthorizedFileAccess);
  expect_sound(path_);
}

TEST_F(Store, AppendedComponentsReadBackAcrossRecordBoundaries) {
  ComponentFile f;
  make(f);
  const std::size_t sizes[] = {0, 1, 243, 244, 245, 1000, 5000};
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    ASSERT_EQ(f.append(image(sizes[i], std::uint8_t(i)), &n), kComponentOk);
    EXPECT_EQ(n, i + 1);
  }
  ComponentFile r;
  ASSERT_EQ(r.open(path_, false), kComponentOk);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<std::uint8_t> got;
    ImageOrder order{true};
    ASSERT_EQ(r.read(std::uint32_t(i + 1), got, &order), kComponentOk);
    EXPECT_EQ(got, image(sizes[i], std::uint8_t(i))) << i;
    EXPECT_FALSE(order.other_order);
  }
  std::vector<std::uint8_t> last;
  ASSERT_EQ(r.read(0, last), kComponentOk);   // 0: the last component
  EXPECT_EQ(last, image(5000, 6));
  EXPECT_EQ(r.read(8, last), kComponentNotInFile);
  // Header words of the first component (record 6): records, bytes, the
  // writer's order mark.
  EXPECT_EQ(word_at(path_, 6 * 256 + 4), 2u);
  EXPECT_EQ(word_at(path_, 6 * 256 + 28), 512u);
  const auto b = file_bytes(path_);
  EXPECT_EQ(b[6 * 256 + 44], host_is_little_endian() ? 'L' : 'B');   // the writer's order, then "ORD"
  EXPECT_EQ(std::string(b.begin() + 6 * 256 + 45, b.begin() + 6 * 256 + 48), "ORD");
  EXPECT_EQ(word_at(path_, 1280 + 20), (2u + 2 + 2 + 2 + 3 + 5 + 21) * 256);
  expect_sound(path_);
}

TEST_F(Store, TheTwentySecondAppendMovesTheDirectoryToATwoRecordRun) {
  ComponentFile f;
  make(f);
  for (std::uint8_t i = 1; i <= 21; ++i) ASSERT_EQ(f.append(image(20, i)), kComponentOk);
  EXPECT_EQ(word_at(path_, 1072 + 4), 5u);        // still in record 5
  EXPECT_EQ(word_at(path_, 1280 + 4), 1u);
  expect_sound(path_);
  ASSERT_EQ(f.append(image(20, 22)), kComponentOk);
  const std::uint32_t moved = word_at(path_, 1072 + 4);
  EXPECT_NE(moved, 5u);
  EXPECT_EQ(word_at(path_, moved * 256 + 4), 2u);
  EXPECT_EQ(word_at(path_, moved * 256 + 24), 22u);
  // Record 5 went back to the queue.
  const auto b = file_bytes(path_);
  const auto q = decode_free_queue(std::span<const std::uint8_t>(b).subspan(256, 512));
  ASSERT_TRUE(q.has_value());
  EXPECT_TRUE(std::any_of(q->extents.begin(), q->extents.end(), [](auto& e) { return e.first == 5; }));
  for (std::uint8_t i = 1; i <= 22; ++i) {
    std::vector<std::uint8_t> got;
    ASSERT_EQ(f.read(i, got), kComponentOk);
    EXPECT_EQ(got, image(20, i));
  }
  expect_sound(path_);
  // Deleting back to 21 shrinks the run to one record again (written to a
  // new run, as every change of a directory of several records).
  ASSERT_EQ(f.remove(22), kComponentOk);
  const std::uint32_t shrunk = word_at(path_, 1072 + 4);
  EXPECT_EQ(word_at(path_, shrunk * 256 + 4), 1u);
  EXPECT_EQ(word_at(path_, shrunk * 256 + 24), 21u);
  expect_sound(path_);
}

TEST_F(Store, ReplaceInsertAndRemoveRenumber) {
  ComponentFile f;
  make(f);
  for (std::uint8_t i = 1; i <= 5; ++i) ASSERT_EQ(f.append(image(10, i)), kComponentOk);
  ASSERT_EQ(f.replace(2, image(3000, 42)), kComponentOk);
  ASSERT_EQ(f.replace(3, image(0, 43)), kComponentOk);
  ASSERT_EQ(f.insert(1, image(7, 90)), kComponentOk);   // before the first
  ASSERT_EQ(f.insert(4, image(7, 91)), kComponentOk);   // in the middle
  ASSERT_EQ(f.insert(8, image(7, 92)), kComponentOk);   // count + 1: append
  EXPECT_EQ(f.insert(10, image(7, 93)), kComponentNotInFile);
  EXPECT_EQ(f.replace(9, image(7, 93)), kComponentNotInFile);
  const std::vector<std::vector<std::uint8_t>> want = {image(7, 90),  image(10, 1), image(3000, 42), image(7, 91),
                                                       image(0, 43), image(10, 4), image(10, 5),    image(7, 92)};
  ASSERT_EQ(count_of(f), want.size());
  for (std::uint32_t k = 1; k <= want.size(); ++k) {
    std::vector<std::uint8_t> got;
    ASSERT_EQ(f.read(k, got), kComponentOk);
    EXPECT_EQ(got, want[k - 1]) << k;
  }
  expect_sound(path_);
  ASSERT_EQ(f.remove(3), kComponentOk);
  ASSERT_EQ(f.remove(0), kComponentOk);   // the last
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(3, got), kComponentOk);
  EXPECT_EQ(got, image(7, 91));
  ASSERT_EQ(f.read(0, got), kComponentOk);
  EXPECT_EQ(got, image(10, 5));
  EXPECT_EQ(f.remove(7), kComponentNotInFile);
  expect_sound(path_);
}

TEST_F(Store, DroppingFromTheFrontRaisesTheDropOffset) {
  ComponentFile f;
  make(f);
  for (std::uint8_t i = 1; i <= 5; ++i) ASSERT_EQ(f.append(image(10, i)), kComponentOk);
  ASSERT_EQ(f.remove(1, true), kComponentOk);
  ASSERT_EQ(f.remove(1, true), kComponentOk);
  std::uint32_t count = 0, drop = 0, used = 0, limit = 0;
  ASSERT_EQ(f.info(count, drop, used, limit), kComponentOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(drop, 2u);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(1, got), kComponentOk);   // nominal 3
  EXPECT_EQ(got, image(10, 3));
  expect_sound(path_);
}

TEST_F(Store, SizeLimitRefusesGrowthButCountsTheReplacedRun) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.append(image(1000)), kComponentOk);   // 5 records
  ASSERT_EQ(f.set_size_limit(6 * 256), kComponentOk);
  const auto before = file_bytes(path_);
  EXPECT_EQ(f.append(image(300)), kFileAllocationExceeded);   // 3 more records: 8 > 6
  EXPECT_EQ(file_bytes(path_), before);
  EXPECT_EQ(count_of(f), 1u);
  // 6 records fit only because the old 5 come back.
  ASSERT_EQ(f.replace(1, image(1200)), kComponentOk);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(1, got), kComponentOk);
  EXPECT_EQ(got, image(1200));
  // A limit lowered below what is used refuses growth, allows shrinking.
  ASSERT_EQ(f.set_size_limit(256), kComponentOk);
  EXPECT_EQ(f.replace(1, image(1300)), kFileAllocationExceeded);
  EXPECT_EQ(f.append(image(1)), kFileAllocationExceeded);
  ASSERT_EQ(f.replace(1, image(100)), kComponentOk);
  expect_sound(path_);
}

TEST_F(Store, UserAllocationAndFileCountLimits) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.set_user_limits(4 * 256, 2), kComponentOk);
  ASSERT_EQ(f.append(image(300)), kComponentOk);   // 3 records
  EXPECT_EQ(f.append(image(300)), kFileAllocationExceeded);
  ASSERT_EQ(f.create_file(2), kComponentOk);        // the second of 2 files
  EXPECT_EQ(f.create_file(3), kUserAllocationExceeded);
  EXPECT_EQ(f.create_file(2), kFileInExistence);
  EXPECT_EQ(word_at(path_, 1024 + 24), 2u);
  expect_sound(path_);
}

TEST_F(Store, FileTableGrowsAndErasingGivesEveryRecordBack) {
  ComponentFile f;
  make(f);
  for (std::uint32_t n = 2; n <= 14; ++n) {
    ASSERT_EQ(f.create_file(n), kComponentOk);
    for (std::uint8_t i = 0; i < 3; ++i) ASSERT_EQ(f.append(image(100 * i, std::uint8_t(n + i))), kComponentOk);
  }
  const std::uint32_t table = word_at(path_, 768 + 32);
  EXPECT_NE(table, 4u);                           // 14 files: a two-record table elsewhere
  EXPECT_EQ(word_at(path_, table * 256 + 4), 2u);
  EXPECT_EQ(word_at(path_, table * 256 + 24), 14u);
  expect_sound(path_);
  ASSERT_EQ(f.select_file(9), kComponentOk);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(f.read(3, got), kComponentOk);
  EXPECT_EQ(got, image(200, 11));
  ASSERT_EQ(f.set_access_matrix(std::vector<std::uint8_t>(32, 1)), kComponentOk);
  ASSERT_EQ(f.erase_file(9), kComponentOk);   // components, matrix and directory freed and the queue written
  EXPECT_EQ(word_at(path_, table * 256 + 4), 1u);
  EXPECT_EQ(word_at(path_, table * 256 + 24), 13u);
  expect_sound(path_);
  EXPECT_EQ(f.select_file(9), kFileNotInSystem);
  ASSERT_EQ(f.select_file(14), kComponentOk);   // moved into the erased row
  ASSERT_EQ(f.read(1, got), kComponentOk);
  EXPECT_EQ(got, image(0, 14));
  for (std::uint32_t n = 1; n <= 14; ++n) {
    if (n != 9) {
      ASSERT_EQ(f.erase_file(n), kComponentOk) << n;
    }
  }
  expect_sound(path_);
  EXPECT_EQ(word_at(path_, table * 256 + 24), 0u);
}

TEST_F(Store, AccessMatrixRecordIsTakenFromAndGivenBackToTheQueue) {
  ComponentFile f;
  make(f);
  std::vector<std::uint8_t> m(20 + 3 * 8, 0);
  put_be32(m, amat::kTypeRank, amat::kIntegerMatrix);
  ASSERT_EQ(f.set_access_matrix(m), kComponentOk);
  const std::uint32_t rec = word_at(path_, 1280 + 72);
  EXPECT_EQ(rec, 6u);
  EXPECT_EQ(word_at(path_, rec * 256), kTagAMAT);
  expect_sound(path_);
  ASSERT_EQ(f.append(image(10)), kComponentOk);
  ASSERT_EQ(f.set_access_matrix(m), kComponentOk);   // a new record, the old one freed
  expect_sound(path_);
  ASSERT_EQ(f.set_access_matrix({}), kComponentOk);
  EXPECT_EQ(word_at(path_, 1280 + 72), 0u);
  EXPECT_EQ(f.set_access_matrix(std::vector<std::uint8_t>(257, 0)), kComponentDomainError);
  expect_sound(path_);
}

TEST_F(Store, DamagedRecordsReadAsDataDamaged) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.append(image(10, 1)), kComponentOk);   // records 6–7
  ASSERT_EQ(f.append(image(10, 2)), kComponentOk);   // records 8–9
  ASSERT_EQ(f.append(image(10, 3)), kComponentOk);   // records 10–11
  f.close();
  poke_word(path_, 1280 + rdir::entry_offset(1) + 4, kComponentDamaged);
  poke_word(path_, 8 * 256 + comp::kRecords, 0x7FFFF0);   // a run far beyond the file
  poke_word(path_, 11 * 256 + 4, 0xFFFFFFFF);             // image size word of component 3
  ComponentFile r;
  ASSERT_EQ(r.open(path_, false), kComponentOk);
  std::vector<std::uint8_t> got;
  EXPECT_EQ(r.read(1, got), kDataDamaged);
  EXPECT_EQ(r.read(2, got), kDataDamaged);
  EXPECT_EQ(r.read(3, got), kDataDamaged);
  // The checker sees all three.
  const ComponentCheckReport report = check_component_file(path_);
  EXPECT_FALSE(report.sound());
  EXPECT_GE(report.problems.size(), 3u);
}

TEST_F(Store, ImageValidatorAndForeignByteOrder) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.append(image(10, 1)), kComponentOk);   // records 6–7
  ASSERT_EQ(f.append(image(10, 2)), kComponentOk);
  // Component 1 as another machine would have written it, before the
  // order mark was kept: words swapped, spare header bytes zero.
  auto b = file_bytes(path_);
  for (std::size_t o = 7 * 256; o < 7 * 256 + 12; o += 4) std::reverse(b.begin() + std::ptrdiff_t(o), b.begin() + std::ptrdiff_t(o + 4));
  std::fill(b.begin() + 6 * 256 + 44, b.begin() + 6 * 256 + 52, 0);
  component_test::write_bytes(path_, b);
  std::vector<std::uint8_t> got;
  ImageOrder order{};
  ASSERT_EQ(f.read(1, got, &order), kComponentOk);
  EXPECT_TRUE(order.other_order);
  EXPECT_EQ(got.size(), image(10).size());
  // Read into an area: the same bytes and order; too small an area (even
  // for the size word) is WS FULL with the size, taken in the right order.
  const auto into = [&](std::size_t area_bytes, int code) {
    std::vector<std::uint8_t> area(area_bytes);
    std::size_t size = 0;
    ImageOrder o{};
    EXPECT_EQ(f.read_into(1, area, size, &o), code) << "area " << area_bytes;
    EXPECT_EQ(size, image(10).size()) << "area " << area_bytes;
    if (code == kComponentOk) {
      EXPECT_TRUE(o.other_order);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), area.begin()));
    }
  };
  into(22, kComponentOk);
  into(512, kComponentOk);
  into(21, kComponentWsFull);
  into(4, kComponentWsFull);
  // The same image marked as written in the other order reads the same.
  b[6 * 256 + 44] = host_is_little_endian() ? 'B' : 'L';
  b[6 * 256 + 45] = 'O';
  b[6 * 256 + 46] = 'R';
  b[6 * 256 + 47] = 'D';
  component_test::write_bytes(path_, b);
  ASSERT_EQ(f.read(1, got, &order), kComponentOk);
  EXPECT_TRUE(order.other_order);
  // Marked as this machine's order, its size cannot be taken: damaged.
  b[6 * 256 + 44] = host_is_little_endian() ? 'L' : 'B';
  component_test::write_bytes(path_, b);
  EXPECT_EQ(f.read(1, got, &order), kDataDamaged);
  {
    std::array<std::uint8_t, 4> small{};
    std::size_t size = 0;
    EXPECT_EQ(f.read_into(1, small, size, &order), kDataDamaged);
  }
  EXPECT_FALSE(check_component_file(path_).sound());
  b[6 * 256 + 44] = host_is_little_endian() ? 'B' : 'L';
  component_test::write_bytes(path_, b);
  f.set_image_validator([](std::span<const std::uint8_t> im, ImageOrder) { return im[12] != 2; });
  EXPECT_EQ(f.read(2, got), kDataDamaged);
  f.set_image_validator(nullptr);
  EXPECT_EQ(f.read(2, got), kComponentOk);
  expect_sound(path_);
}

TEST_F(Store, BadImagesAndReadOnlyStoresAreRefused) {
  ComponentFile f;
  make(f);
  auto im = image(10);
  im[4] ^= 1;   // size word not its length
  EXPECT_EQ(f.append(im), kComponentDomainError);
  EXPECT_EQ(f.append(std::vector<std::uint8_t>(8, 0)), kComponentDomainError);
  f.close();
  ComponentFile r;
  ASSERT_EQ(r.open(path_, false), kComponentOk);
  EXPECT_EQ(r.append(image(10)), kFileIoError);
  EXPECT_EQ(file_bytes(path_).size(), 1536u);
  expect_sound(path_);
}

// A host write that fails (the process may not grow the file) leaves the
// store as it was: the run taken for the component goes back to the queue.
TEST_F(Store, AFailedWriteGivesItsRunBack) {
  ComponentFile f;
  make(f);
  ASSERT_EQ(f.append(image(10, 1)), kComponentOk);
  const auto before = file_bytes(path_);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int e = f.append(image(2000, 2));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(e, kFileIoError);
  EXPECT_EQ(file_bytes(path_), before);
  EXPECT_EQ(count_of(f), 1u);
  expect_sound(path_);
  ASSERT_EQ(f.append(image(2000, 2)), kComponentOk);
  expect_sound(path_);
}

// The checker must see each broken invariant.
TEST_F(Store, CheckerFindsEachKindOfFault) {
  {
    ComponentFile f;
    make(f);
    for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(f.append(image(300, i)), kComponentOk);   // 6–8, 9–11, 12–14
    ASSERT_EQ(f.remove(2), kComponentOk);   // frees 9–11
  }
  expect_sound(path_);
  const auto sound = file_bytes(path_);
  struct Fault {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // The queue now holds (9,3) and (15,…) in some order: find their slots.
  const auto q = decode_free_queue(std::span<const std::uint8_t>(sound).subspan(256, 512));
  ASSERT_TRUE(q.has_value());
  ASSERT_EQ(q->extents.size(), 2u);
  const std::size_t small = q->extents[0].first == 9 ? 0 : 1;
  const std::size_t ext = 256 + 16 + 8 * small;
  const Fault faults[] = {
      {"extent overlapping a component", ext, 7},
      {"empty extent", ext + 4, 0},
      {"extent adjacent to another", ext + 4, 6},
      {"used bytes of the file", 1280 + 20, 5 * 256},
      {"used bytes of the user", 1024 + 16, 5 * 256},
      {"directory run length", 1280 + 4, 2},
      {"held count", 1280 + 48, 1},
      {"component run length", 6 * 256 + 4, 4},
      {"entry pointing into the queue", 1280 + 88, 9},
      {"file count", 1024 + 24, 2},
      {"extent count", 256 + 8, 63},
  };
  for (const Fault& fault : faults) {
    auto b = sound;
    put_be32(b, fault.offset, fault.value);
    component_test::write_bytes(path_, b);
    EXPECT_FALSE(check_component_file(path_).sound()) << fault.what;
  }
  // A shorter extent loses a record to the file: lost space, no fault.
  auto b = sound;
  put_be32(b, ext + 4, 2);
  component_test::write_bytes(path_, b);
  const ComponentCheckReport lost = check_component_file(path_);
  EXPECT_TRUE(lost.sound());
  EXPECT_EQ(lost.lost_records, 1u);
}

}  // namespace
}  // namespace component_space_test
}  // namespace zema

namespace zema {
namespace component_space_test {
namespace {

TEST_F(Store, ComponentInformationAndSize) {
  ComponentFile f;
  ASSERT_EQ(f.create(path_, 1234), kComponentOk);
  ASSERT_EQ(f.append(image(300, 1)), kComponentOk);
  ASSERT_EQ(f.append(image(20, 2)), kComponentOk);
  std::array<std::uint32_t, 9> w{};
  ASSERT_EQ(f.component_info(0, w), kComponentOk);   // the last
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[1], 2u);
  EXPECT_EQ(w[2], 1234u);
  EXPECT_EQ(w[5], 512u);
  EXPECT_EQ(w[6], 2u);
  EXPECT_EQ(w[7], 0u);
  EXPECT_EQ(w[8], 0u);
  EXPECT_EQ(f.component_info(3, w), kComponentNotInFile);
  std::uint32_t array_bytes = 0, record_bytes = 0;
  ASSERT_EQ(f.component_size(1, array_bytes, record_bytes), kComponentOk);
  EXPECT_EQ(array_bytes, 312u);
  EXPECT_EQ(record_bytes, 512u);
  expect_sound(path_);
}

TEST(ComponentNumbers, NominalToInternal) {
  struct Case {
    std::int64_t nominal;
    std::uint32_t drop;
    std::optional<std::int64_t> internal;
  };
  const Case cases[] = {{5, 2, 3}, {3, 2, 1}, {2, 2, std::nullopt}, {1, 2, std::nullopt}, {0, 2, 0},
                        {-3, 2, -1}, {-2, 2, std::nullopt}, {-1, 0, -1}, {7, 0, 7}};
  for (const Case& c : cases) EXPECT_EQ(internal_component_number(c.nominal, c.drop), c.internal) << c.nominal;
}

}  // namespace
}  // namespace component_space_test
}  // namespace zema

namespace zema {
namespace component_space_test {
namespace {

// Over a caller's descriptor the store works the same and leaves the
// descriptor, and with it the caller's lock on the file, in place.
TEST_F(Store, AttachedDescriptorStaysOpenWithItsLock) {
  {
    ComponentFile f;
    make(f);
  }
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  {
    ComponentFile f;
    ASSERT_EQ(f.attach(fd, true), kComponentOk);
    f.set_settings({.sync_at_commit = false});
    ASSERT_EQ(f.append(image(40, 3)), kComponentOk);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(f.read(1, got), kComponentOk);
    EXPECT_EQ(got, image(40, 3));
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  // A child process must still find the file locked.
  const pid_t child = fork();
  if (child == 0) {
    const int cfd = ::open(path_.c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    _exit(cfd >= 0 && fcntl(cfd, F_SETLK, &probe) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);
  expect_sound(path_);
}

// The user's total in the file table left behind its directory (a writer
// killed between the two writes): a reading open leaves it, a writing open
// sets it to what the files take.
TEST_F(Store, AWritingOpenSetsAUsersTotalLeftBehindItsFiles) {
  {
    ComponentFile f;
    make(f);
    for (std::uint8_t i = 1; i <= 3; ++i) ASSERT_EQ(f.append(image(300, i)), kComponentOk);
  }
  const std::size_t total = 4 * 256 + ftab::kUsed;
  const std::uint32_t right = word_at(path_, total);
  EXPECT_EQ(right, 3u * 3 * 256);
  for (std::uint32_t wrong : {right - 768, right + 512}) {
    poke_word(path_, total, wrong);
    {
      ComponentFile r;
      ASSERT_EQ(r.open(path_, false), kComponentOk);
    }
    EXPECT_EQ(word_at(path_, total), wrong);
    {
      ComponentFile w;
      ASSERT_EQ(w.open(path_, true), kComponentOk);
    }
    EXPECT_EQ(word_at(path_, total), right) << wrong;
    expect_sound(path_);
  }
}

}  // namespace
}  // namespace component_space_test
}  // namespace zema
