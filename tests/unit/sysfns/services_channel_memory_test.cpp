// Memory blocks through the services channel in a session: the blocks
// together are limited by the workspace's size (a block beyond it is the
// address 0), a read that does not fit the workspace is WS FULL and leaves
// the block alone, a read asks for no more room than its result takes,
// and )CLEAR gives the host memory back.
#include <gtest/gtest.h>

#include <string>

#include "host/memory_blocks.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace services_channel_memory_test {
namespace {

using Session = test::WsSession;

class ServicesChannelMemoryTest : public test::WsSessionTest {
 protected:
  ServicesChannelMemoryTest() : WsSessionTest("chanmem") {}
  void TearDown() override {
    thread_memory_blocks().clear();
    WsSessionTest::TearDown();
  }
};

TEST_F(ServicesChannelMemoryTest, TheWorkspaceSizeLimitsTheBlocks) {
  Session s(task_, 256 * 1024);
  MemoryBlocks& blocks = thread_memory_blocks();
  EXPECT_EQ(blocks.count(), 0u);
  // Subcode 8 promises the largest 32-bit number; a block beyond the
  // workspace's size is then the address 0, not an error.
  EXPECT_EQ(s.type({"⍇[1000] 19 8 1"}), "2147483647\n");
  EXPECT_EQ(blocks.limit(), lowglobals(s.ws()).ws_size);
  const std::string largest = std::to_string(blocks.limit() - MemoryBlocks::kBlockCharge);
  s.type({"L←" + largest});
  EXPECT_EQ(s.type({"⍇[1000] 19 1 (L+1)"}), "0\n");
  EXPECT_EQ(blocks.count(), 0u);

  s.type({"A←⍇[1000] 19 1 L"});
  EXPECT_EQ(blocks.count(), 1u);
  EXPECT_EQ(blocks.charged(), blocks.limit());
  EXPECT_EQ(s.type({"⍇[1000] 19 6 0"}), "0\n");
  // The whole block cannot be a value in a workspace of the same size:
  // WS FULL, the block as it was.
  s.type({"(1000⍴'abcd') ⍈[1000] 19 10 A (L-1000)"});
  EXPECT_EQ(s.type({"'⎕ET' ⎕EA '⍇[1000] 19 9 A L'"}), "1 3\n");
  EXPECT_EQ(s.type({"(1000⍴'abcd')≡⍇[1000] 19 9 (A+L-1000) 1000"}), "1\n");
  EXPECT_EQ(blocks.count(), 1u);

  s.type({")CLEAR"});
  EXPECT_EQ(blocks.count(), 0u);
  EXPECT_EQ(blocks.charged(), 0u);
}

// A memory read's result is an integer scalar (16 bytes) or a text of the
// bytes asked for: with the workspace filled up to where the 32-byte result
// of the facts read (service 1) still fits, a memory result of 16 or 32
// bytes fits too, and a text larger than what is left is WS FULL. Each read
// names its items, so that every line takes the same room besides.
TEST_F(ServicesChannelMemoryTest, AReadAsksForNoMoreRoomThanItsResult) {
  Session s(task_, 256 * 1024);
  s.type({"A←⍇[1000] 19 1 64", "'abcdefghijklmnop' ⍈[1000] 19 9 A", "F←1 24", "M←19 8", "Z←19 3",
          "T←19 9,A,16", "L←19 9,A,64"});
  const std::string facts = "1000 6000 0 6000\n";
  // The smallest fill left for which the facts read still works.
  int fill = -1;
  for (int k = 1200; k >= 0; k -= 4) {
    s.type({")ERASE W"});
    if (!s.type({"W←(⎕WA-" + std::to_string(k) + ")⍴'a'"}).empty() || s.type({"⍇[1000] F"}) != facts) break;
    fill = k;
  }
  ASSERT_GT(fill, 0);
  s.type({")ERASE W", "W←(⎕WA-" + std::to_string(fill) + ")⍴'a'"});
  ASSERT_EQ(s.type({"⍇[1000] F"}), facts);
  EXPECT_EQ(s.type({"⍇[1000] M"}), "2147483647\n");
  EXPECT_EQ(s.type({"⍇[1000] Z"}), "0\n");
  EXPECT_EQ(s.type({"⍇[1000] T"}), "abcdefghijklmnop\n");
  EXPECT_EQ(s.type({"⍇[1000] L"}).rfind("WS FULL", 0), 0u);
  s.type({")ERASE W"});
  EXPECT_EQ(s.type({"⍇[1000] T"}), "abcdefghijklmnop\n");
}

}  // namespace
}  // namespace services_channel_memory_test
}  // namespace zema
