// ⎕NRESIZE in the earlier program (earlier_build/native_resize.h), through
// the native-file layer's own entry as ⎕NRESIZE reaches it: the blocks of
// zeros it writes, the file position, and the failures it records.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "earlier_build/native_resize.h"
#include "files/native_files.h"
#include "host/charset.h"

namespace zema {
namespace {

std::vector<std::int64_t> blocks;
void count_block(std::int64_t bytes) { blocks.push_back(bytes); }

class EarlierResize : public ::testing::Test {
 protected:
  void SetUp() override {
    install_build_profile(earlier_build_profile());
    char pattern[] = "/tmp/earlier-resize-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    folder_ = pattern;
    name_ = utf8_to_internal(folder_ + "/f");
    blocks.clear();
    earlier::set_resize_block_hook(count_block);
  }
  void TearDown() override {
    earlier::set_resize_block_hook(nullptr);
    free_native_file();
    std::system(("rm -rf " + folder_).c_str());
    install_build_profile(full_build_profile());
  }
  int create() { return ncreate(name_.data(), static_cast<std::int32_t>(name_.size()), 1, 0644); }
  int write_at(std::int64_t offset, std::string bytes) { return nwrite(1, 82, offset, bytes.size(), bytes.data()); }
  std::string read_at(std::int64_t offset, std::int64_t count) {
    std::string buffer(static_cast<std::size_t>(count), '\0');
    std::int64_t got = 0;
    EXPECT_EQ(nread(&got, buffer.data(), count, 1, 0, count, 8, offset), 0);
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }
  std::int64_t size() {
    std::int64_t n = -1;
    EXPECT_EQ(nsize(&n, 1), 0);
    return n;
  }
  std::string last_error() {
    char text[300];
    std::int32_t n = 0;
    EXPECT_EQ(nerror(&n, text, sizeof text), 0);
    std::string internal(text, static_cast<std::size_t>(n));
    std::string host;
    for (const char c : internal) host.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(c))));
    return host;
  }
  std::string folder_, name_;
};

TEST_F(EarlierResize, GrowingWritesBlocksOf1024AndKeepsThePosition) {
  ASSERT_EQ(create(), 0);
  ASSERT_EQ(write_at(0, "ABCDEFGHIJ"), 0);  // the position is now 10
  ASSERT_EQ(nresize(1, 2510), 0);
  EXPECT_EQ(blocks, (std::vector<std::int64_t>{1024, 1024, 452}));
  EXPECT_EQ(size(), 2510);
  ASSERT_EQ(write_at(-1, "Z"), 0);  // at the position kept
  EXPECT_EQ(read_at(9, 3), std::string("J") + "Z" + std::string(1, '\0'));
  EXPECT_EQ(read_at(11, 2499), std::string(2499, '\0'));
}

TEST_F(EarlierResize, ShrinkingBelowThePositionLeavesItBeyondTheEnd) {
  ASSERT_EQ(create(), 0);
  ASSERT_EQ(write_at(0, "ABCDEFGHIJ"), 0);
  ASSERT_EQ(nresize(1, 4), 0);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(size(), 4);
  ASSERT_EQ(write_at(-1, "X"), 0);
  EXPECT_EQ(size(), 11);
  EXPECT_EQ(read_at(0, 11), std::string("ABCD") + std::string(6, '\0') + "X");
}

TEST_F(EarlierResize, TheCurrentSizeChangesNothingNotEvenTheLastError) {
  ASSERT_EQ(create(), 0);
  ASSERT_EQ(write_at(0, "ABC"), 0);
  std::int64_t ignored = 0;
  EXPECT_EQ(nsize(&ignored, 7), 68);  // records "Invalid tie number"
  const std::string before = last_error();
  ASSERT_EQ(nresize(1, 3), 0);
  EXPECT_EQ(last_error(), before);
  EXPECT_TRUE(blocks.empty());
}

TEST_F(EarlierResize, Failures) {
  EXPECT_EQ(last_error(), "No error - operation successful");
  EXPECT_EQ(nresize(5, 10), 68);
  EXPECT_EQ(last_error(), "Invalid tie number");
  ASSERT_EQ(create(), 0);
  ASSERT_EQ(nuntie(1), 0);
  ASSERT_EQ(ntie(name_.data(), static_cast<std::int32_t>(name_.size()), 1, 0, 0), 0);
  EXPECT_EQ(nresize(1, 10), 68);
  EXPECT_EQ(last_error(), "Resize not allowed - file open for reading only");
  EXPECT_EQ(size(), 0);
}

// A block written only in part records the system error number as the
// write left it: cleared before the enlargement and set by no short write,
// so the recorded text is that of no error; the resize still fails (68),
// and what was written stays. The next block, refused outright, records
// the system's reason.
TEST_F(EarlierResize, AShortBlockRecordsTheNumberTheWriteLeft) {
  ASSERT_EQ(create(), 0);
  ASSERT_EQ(write_at(0, "ABCDE"), 0);
  struct rlimit kept {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
  struct rlimit small = kept;
  small.rlim_cur = 2048;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int short_block = nresize(1, 3000);
  const std::string after_short = last_error();
  const int refused_block = nresize(1, 4000);
  const std::string after_refused = last_error();
  ::setrlimit(RLIMIT_FSIZE, &kept);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(short_block, 68);
  EXPECT_EQ(after_short, "No error - operation successful");
  EXPECT_EQ(size(), 2048);
  EXPECT_EQ(refused_block, 68);
  EXPECT_EQ(after_refused, "File too large");
}

}  // namespace
}  // namespace zema
