// The record layout of component files: formulas, the free-extent queue,
// the new-store template, date words and the byte-order test of images.
#include <gtest/gtest.h>

#include <algorithm>

#include "component_fixture.h"
#include "files/component_format.h"

namespace zema {
namespace component_format_test {
namespace {

using component_test::image;

TEST(ComponentFormat, RunFormulas) {
  struct Case {
    std::uint32_t n, directory, table, component;
  };
  // 21 slots fill the first directory record (the entry of 21 ends at byte
  // 255 and there is room for slot 22's entry only in a second record).
  const Case cases[] = {{0, 1, 1, 0}, {1, 1, 1, 2}, {13, 1, 1, 2}, {14, 1, 2, 2}, {21, 1, 2, 2},
                        {22, 2, 2, 2}, {256, 9, 17, 2}, {257, 9, 17, 3}, {1024, 33, 65, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(directory_records(c.n), c.directory) << c.n;
    EXPECT_EQ(file_table_records(c.n), c.table) << c.n;
    if (c.n != 0) {
      EXPECT_EQ(component_records(c.n), c.component) << c.n;
    }
  }
  EXPECT_EQ(rdir::entry_offset(21) + 8, 256u);
}

TEST(ComponentFormat, WordsAreBigEndianAtTheirOffsets) {
  std::vector<std::uint8_t> b(8, 0);
  put_be32(b, 2, 0x11223344);
  EXPECT_EQ(b[2], 0x11);
  EXPECT_EQ(b[5], 0x44);
  EXPECT_EQ(get_be32(b, 2), 0x11223344u);
  EXPECT_EQ(get_le32(b, 2), 0x44332211u);
  EXPECT_EQ(kTagCOMP, 0x434F4D50u);
}

TEST(FreeQueue, AllocationTakesTheShortestFittingExtentTheLaterAmongEquals) {
  FreeQueue q;
  q.extents = {{100, 10}, {200, 4}, {300, 6}, {400, 4}, {500, 50}};
  EXPECT_EQ(q.allocate(3), 400u);   // the later of the two 4s
  EXPECT_EQ(q.extents[3], (FreeExtent{403, 1}));
  EXPECT_EQ(q.allocate(5), 300u);
  EXPECT_EQ(q.allocate(1), 403u);   // two extents of 1 left: the later one
  ASSERT_EQ(q.extents.size(), 4u);  // the emptied extent left, later ones moved down
  EXPECT_EQ(q.extents[2], (FreeExtent{305, 1}));
  EXPECT_EQ(q.extents[3], (FreeExtent{500, 50}));
  EXPECT_FALSE(q.allocate(51).has_value());
  EXPECT_FALSE(FreeQueue{}.allocate(1).has_value());
}

TEST(FreeQueue, ReleaseBetweenTwoExtentsLeavesOne) {
  FreeQueue q;
  q.extents = {{10, 5}, {40, 3}, {20, 5}};
  EXPECT_EQ(q.release(15, 5), 0u);
  ASSERT_EQ(q.extents.size(), 2u);
  EXPECT_EQ(q.extents[1], (FreeExtent{10, 15}));
  EXPECT_EQ(q.release(25, 15), 0u);   // touches both 10+15 and 40+3
  ASSERT_EQ(q.extents.size(), 1u);
  EXPECT_EQ(q.extents[0], (FreeExtent{10, 33}));
  EXPECT_EQ(q.release(100, 1), 0u);   // no neighbour: appended
  EXPECT_EQ(q.extents.back(), (FreeExtent{100, 1}));
}

// A full table of 62 extents of lengths 2 … 63 spaced apart.
FreeQueue full_queue() {
  FreeQueue q;
  for (std::uint32_t i = 0; i < kMaxFreeExtents; ++i) q.extents.push_back({1000 * (i + 1), i + 2});
  return q;
}

TEST(FreeQueue, A63rdExtentKeeps62AndLosesTheShortest) {
  FreeQueue q = full_queue();
  EXPECT_EQ(q.release(500, 10), 2u);   // the extent of length 2 is lost
  EXPECT_EQ(q.extents.size(), kMaxFreeExtents);
  EXPECT_TRUE(std::none_of(q.extents.begin(), q.extents.end(), [](auto& e) { return e.length == 2; }));
  EXPECT_TRUE(std::any_of(q.extents.begin(), q.extents.end(), [](auto& e) { return e == FreeExtent{500, 10}; }));

  FreeQueue r = full_queue();
  EXPECT_EQ(r.release(500, 1), 1u);   // the new run is itself the shortest
  EXPECT_EQ(r.extents, full_queue().extents);

  FreeQueue t = full_queue();   // touching an extent merges even when full
  EXPECT_EQ(t.release(1002, 5), 0u);
  EXPECT_EQ(t.extents.size(), kMaxFreeExtents);
}

TEST(FreeQueue, EncodesIntoTwoRecordsAndRefusesMoreThan62) {
  FreeQueue q = full_queue();
  std::array<std::uint8_t, 512> b{};
  encode_free_queue(q, b);
  EXPECT_EQ(get_be32(b, 0), kTagFQUE);
  EXPECT_EQ(get_be32(b, 4), 2u);
  EXPECT_EQ(get_be32(b, 8), 62u);
  EXPECT_EQ(get_be32(b, 16 + 8 * 61 + 4), 63u);   // the last extent ends the second record
  const auto back = decode_free_queue(b);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->extents, q.extents);
  put_be32(b, 8, 63);
  EXPECT_FALSE(decode_free_queue(b).has_value());
}

TEST(ComponentFormat, NewStoreTemplate) {
  const auto r = new_store_records();
  const std::uint32_t mdir[] = {kTagMDIR, 1, 3, 1, 0, 0};
  const std::uint32_t fque[] = {kTagFQUE, 2, 1, 0, 5, 0x7FFFFA};
  const std::uint32_t utab[] = {kTagUTAB, 1, 1, 0, 0, 0, 0, 1000, 4, 0};
  const std::uint32_t ftab[] = {kTagFTAB, 1, 1000, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(get_be32(r[0], 4 * i), mdir[i]) << i;
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(get_be32(r[1], 4 * i), fque[i]) << i;
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(get_be32(r[3], 4 * i), utab[i]) << i;
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(get_be32(r[4], 4 * i), ftab[i]) << i;
  EXPECT_TRUE(std::all_of(r[2].begin(), r[2].end(), [](std::uint8_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(r[0].begin() + 24, r[0].end(), [](std::uint8_t c) { return c == 0; }));
}

TEST(ComponentFormat, DateAndTimeWords) {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 8;
  t.tm_mday = 12;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  EXPECT_EQ(date_word(when), 91225u);
  EXPECT_EQ(time_word(when), 70509u);
  EXPECT_EQ(seconds_since_2000(10100, 0), 0);          // 1 January 2000
  EXPECT_EQ(seconds_since_2000(30100, 0), 60 * 86400);  // 1 March 2000
  EXPECT_EQ(seconds_since_2000(10101, 10203), 366 * 86400 + 3600 + 2 * 60 + 3);
}

std::vector<std::uint8_t> swapped_words(std::vector<std::uint8_t> v) {
  for (std::size_t o = 0; o + 4 <= 12; o += 4) std::reverse(v.begin() + std::ptrdiff_t(o), v.begin() + std::ptrdiff_t(o + 4));
  return v;
}

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> v) {
  v.resize((component_records(std::uint32_t(v.size())) - 1) * kRecordBytes, 0xEE);
  return v;
}

TEST(ComponentFormat, ImageOrderFromTheMarkOrFromPlausibility) {
  const std::uint8_t host = host_is_little_endian() ? comp::kOrderLittle : comp::kOrderBig;
  const std::uint8_t other = host == comp::kOrderLittle ? comp::kOrderBig : comp::kOrderLittle;
  const auto mine = image(100);
  const std::uint32_t r = component_records(std::uint32_t(mine.size()));
  ASSERT_TRUE(image_order(padded(mine), r, host).has_value());
  EXPECT_FALSE(image_order(padded(mine), r, host)->other_order);
  EXPECT_FALSE(image_order(padded(mine), r, other).has_value());   // a mark that the size denies
  EXPECT_FALSE(image_order(padded(mine), r, 0)->other_order);
  const auto theirs = padded(swapped_words(mine));
  ASSERT_TRUE(image_order(theirs, r, 0).has_value());
  EXPECT_TRUE(image_order(theirs, r, 0)->other_order);
  EXPECT_EQ(image_size(theirs, *image_order(theirs, r, 0)), mine.size());
  // A 244-byte payload makes a 256-byte image: a size whose low byte is 0,
  // which the rank-half rule alone would misjudge for a scalar.
  auto scalar = image(244);
  scalar[10] = scalar[11] = 0;
  ASSERT_TRUE(image_order(padded(scalar), 2, 0).has_value());
  EXPECT_FALSE(image_order(padded(scalar), 2, 0)->other_order);
  // A size that fits the run in neither order.
  auto bad = padded(mine);
  put_be32(bad, 4, 0x00FF00FF);
  EXPECT_FALSE(image_order(bad, r, 0).has_value());
  EXPECT_FALSE(image_order(padded(mine), r + 1, 0).has_value());
}

}  // namespace
}  // namespace component_format_test
}  // namespace zema
