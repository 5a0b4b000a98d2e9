#include "files/directory_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/result_codes.h"
#include "tests/unit/support/ws_file_fixture.h"

namespace zema {
namespace directory_listing_test {
namespace {

namespace fs = std::filesystem;

std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t w = 0;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

class QuadLibLocalTest : public test::TemporaryDirectoryTest {
 protected:
  QuadLibLocalTest() : TemporaryDirectoryTest("quadlib") {}
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    fs::create_directory(dir_ / "empty");
    fs::create_directory(dir_ / "files");
    for (const char* n : {"a.aqf", "longname.aqf", "b.txt", "x.aqf.bak"}) test::write_file(dir_ / "files" / n, {});
    fs::create_directory(dir_ / "wide");
    for (char c = 'a'; c < 'k'; ++c) test::write_file(dir_ / "wide" / std::string(1, c), {});
    test::write_file(dir_ / "wide" / std::string(100, 'n'), {});
    test::write_file(dir_ / "plain", {});
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
};

// The listing a server asks for works in its room as ⎕LIB does: the names
// take the room's second half (each its length and one byte), of which
// 1024 bytes must be left before every entry is read and after the last;
// rows × columns may not pass half the room; the matrix is built in the
// first half. A directory that does not exist is a 0-by-0 matrix whatever
// the room; one that cannot be listed (a file) 68.
TEST_F(QuadLibLocalTest, RoomRulesAndResults) {
  struct Case {
    const char* name;
    bool aqf_only;
    int room;
    int code;
    std::uint32_t rows, columns;
  } const cases[] = {
      {"missing", false, 64, 0, 0, 0},
      {"missing", false, -1, kWsFull, 0, 0},
      {"missing", false, 4096, 0, 0, 0},
      {"empty", false, 2060, 0, 2, 2},   // names' half 1030: 1028 after ".", 1025 after ".."
      {"empty", false, 2052, kWsFull, 0, 0},  // 1026: 1021 left after ".." (the end is never read)
      {"empty", false, 2047, kWsFull, 0, 0},  // 1023 before the first entry
      {"empty", false, 600, kWsFull, 0, 0},
      {"files", true, 4096, 0, 2, 8},
      {"files", false, 4096, 0, 6, 12},
      {"wide", false, 2700, 0, 13, 100},      // 1300 cells within half of 2700
      {"wide", false, 2400, kWsFull, 0, 0},   // 1300 cells past half of 2400, though they would fit
      {"plain", false, 4096, kFileIoError, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.aqf_only ? " .aqf" : "") + " room " + std::to_string(c.room));
    const std::size_t usable = c.room < 0 ? 0 : static_cast<std::size_t>(c.room);
    std::vector<std::uint8_t> area(usable + 64, 0xEE);
    const int code = quadlib_local(path(c.name).c_str(), c.aqf_only, area.data(), c.room);
    ASSERT_EQ(code, c.code);
    // Nothing is written past the room.
    const auto past = area.begin() + static_cast<std::ptrdiff_t>(usable);
    EXPECT_TRUE(std::all_of(past, area.end(), [](std::uint8_t b) { return b == 0xEE; }));
    if (code != 0) continue;
    const std::uint32_t cells = c.rows * c.columns;
    EXPECT_EQ(word_at(area, 0), 0u);
    EXPECT_EQ(word_at(area, 4), 20 + ((cells + 3) & ~3u));
    EXPECT_EQ(area[8], 11);
    EXPECT_EQ(word_at(area, 12), c.rows);
    EXPECT_EQ(word_at(area, 16), c.columns);
  }
}

// The rows: every entry once, "." and ".." included, through fontin and
// padded with blanks; with `aqf_only` the ".aqf" names without their
// extension.
TEST_F(QuadLibLocalTest, RowsHoldTheNames) {
  const auto rows_of = [&](bool aqf_only) {
    std::vector<std::uint8_t> area(4096);
    EXPECT_EQ(quadlib_local(path("files").c_str(), aqf_only, area.data(), 4096), 0);
    const std::uint32_t rows = word_at(area, 12), columns = word_at(area, 16);
    std::multiset<std::string> got;
    for (std::uint32_t r = 0; r < rows; ++r) {
      std::string row;
      for (std::uint32_t k = 0; k < columns; ++k) row.push_back(static_cast<char>(area[20 + r * columns + k]));
      got.insert(row);
    }
    return std::make_pair(columns, got);
  };
  const auto internal_row = [](const std::string& name, std::uint32_t width) {
    std::string row(width, static_cast<char>(fontin(' ')));
    for (std::size_t k = 0; k < name.size(); ++k)
      row[k] = static_cast<char>(fontin(static_cast<std::uint8_t>(name[k])));
    return row;
  };
  const auto [w1, aqf] = rows_of(true);
  EXPECT_EQ(aqf, (std::multiset<std::string>{internal_row("a", w1), internal_row("longname", w1)}));
  const auto [w2, all] = rows_of(false);
  std::multiset<std::string> want;
  for (const char* n : {".", "..", "a.aqf", "longname.aqf", "b.txt", "x.aqf.bak"}) want.insert(internal_row(n, w2));
  EXPECT_EQ(all, want);
}

}  // namespace
}  // namespace directory_listing_test
}  // namespace zema
