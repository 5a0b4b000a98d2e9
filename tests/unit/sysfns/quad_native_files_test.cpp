// The ⎕N functions as APL lines see them, the files checked byte by byte
// with this test's own reads and writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "files/native_files.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace quad_native_files_test {
namespace {

namespace fs = std::filesystem;
using Session = test::WsSession;
using test::Bytes;

class QuadNativeFilesTest : public test::WsSessionTest {
 protected:
  QuadNativeFilesTest() : WsSessionTest("quadnf") {}
  void TearDown() override {
    nuntie_all();
    WsSessionTest::TearDown();
  }
  // The APL text of the full path of `name` in the test's directory.
  std::string path(const char* name) const { return "'" + (dir_ / name).string() + "'"; }
  Bytes file(const char* name) const { return test::read_file(dir_ / name); }
  void put(const char* name, const Bytes& b) const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

TEST_F(QuadNativeFilesTest, WritesTheBytesOfEachCode) {
  Session s(task_, 512 * 1024);
  EXPECT_EQ(s.type({path("f") + " ⎕NCREATE 0"}), "1\n");
  struct Case {
    const char* line;
    Bytes bytes;
  };
  const Case cases[] = {
      {"1 2 3 ⎕NWRITE 1 2 0", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}},
      {"258 ⎕NWRITE 1 ¯2 0", {0, 0, 1, 2}},
      {"'A⍳' ⎕NWRITE 1 8 0", {0x41, 0xE2, 0x8D, 0xB3}},
      {"1 0 1 1 0 0 0 1 1 ⎕NWRITE 1 1 0", {0xB1, 0x80}},
      {"((32⍴1 0),1) ⎕NWRITE 1 11 0", {0xAA, 0xAA, 0xAA, 0xAA, 0x80}},
      {"¯1 258 ⎕NWRITE 1 163 0", {0xFF, 0xFF, 2, 1}},
      {"1 ⎕NWRITE 1 ¯3 0", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"1.5 ⎕NWRITE 1 ¯6 0", {0x3F, 0xC0, 0, 0}},
      {"'AB' ⎕NWRITE 1 ¯5 0", {0, 0x41, 0, 0x42}},
  };
  for (const Case& c : cases) {
    s.type({"0 ⎕NRESIZE 1"});
    EXPECT_EQ(s.type({c.line}), "") << c.line;
    EXPECT_EQ(file("f"), c.bytes) << c.line;
  }
}

TEST_F(QuadNativeFilesTest, ReadsWhatThisTestWrote) {
  Session s(task_, 512 * 1024);
  put("g", {0, 0, 1, 2, 0xB1, 0x80, 0x41, 0xE2, 0x8D, 0xB3, 0xFF, 0xFF});
  EXPECT_EQ(s.type({path("g") + " ⎕NTIE 7 0"}), "");
  EXPECT_EQ(s.type({"⎕NREAD 7 ¯2 1 0", "⎕NREAD 7 1 9 4", "⎕NREAD 7 8 2 6", "⎕NREAD 7 163 1 10",
                    "⎕NREAD 7 ¯163 1 0", "⍴⎕NREAD 7 11 2 4"}),
            "258\n1 0 1 1 0 0 0 1 1\nA⍳\n65535\n0\n16\n");
  // The position moves past what was read.
  EXPECT_EQ(s.type({"⎕NREAD 7 ¯2 1 0", "⎕NREAD 7 1 8"}), "258\n1 0 1 1 0 0 0 1\n");
}

TEST_F(QuadNativeFilesTest, BitsReadLeaveNoStrayBitsForWordWisePrimitives) {
  // The bits after the ninth are set in the file; the result's padding
  // must not carry them, or a primitive working a word at a time counts
  // them.
  Session s(task_, 512 * 1024);
  put("ones", Bytes(8, 0xFF));
  s.type({path("ones") + " ⎕NTIE 1"});
  // The free space the results are read into is first filled with ones.
  s.type({"Y←100000⍴¯1", "⎕EX 'Y'"});
  EXPECT_EQ(s.type({"+/⎕NREAD 1 1 9 0", "+/~⎕NREAD 1 1 9 0", "∧/⎕NREAD 1 1 9 0", "(⎕NREAD 1 1 9 0)≡9⍴1",
                    "+/⎕NREAD 1 1 37 0", "+/⎕NREAD 1 11 1 0", "(⎕NREAD 1 1 9 0),0 0 0",
                    "X←⎕NREAD 1 1 9 0", "X[12]←0", "X", "2⊥⎕NREAD 1 1 5 0", "⌽⎕NREAD 1 1 9 0"}),
            "9\n0\n1\n1\n37\n8\n1 1 1 1 1 1 1 1 1 0 0 0\nINDEX ERROR\n      X[12]←0\n      ^\n1 1 1 1 1 1 1 1 1\n31\n1 1 1 1 1 1 1 1 1\n");
}

TEST_F(QuadNativeFilesTest, RefusedValuesLeaveTheFileAsItWas) {
  Session s(task_, 512 * 1024);
  put("h", {9, 9, 9, 9});
  s.type({path("h") + " ⎕NTIE 1"});
  for (const char* line : {"40000 ⎕NWRITE 1 163 0", "1.5 ⎕NWRITE 1 2 0", "1E39 ⎕NWRITE 1 6 0", "2 ⎕NWRITE 1 1 0",
                           "(⍳5000),¯40000 ⎕NAPPEND 1 ¯163", "1 ⎕NWRITE 1 8", "'a' ⎕NWRITE 1 ¯2"}) {
    EXPECT_EQ(s.type({line}).rfind("DOMAIN ERROR", 0), 0u) << line;
    EXPECT_EQ(file("h"), (Bytes{9, 9, 9, 9})) << line;
  }
}

TEST_F(QuadNativeFilesTest, AConvertedWriteLargerThanTheFreeSpaceGoesInOrderInChunks) {
  // 30,000 integers as big-endian words need 120,000 bytes of scratch; the
  // workspace has far less free beside them, so the write takes several
  // chunks.
  Session s(task_, 200 * 1024);
  s.type({path("big") + " ⎕NCREATE 1"});
  EXPECT_EQ(s.type({"(⍳30000) ⎕NWRITE 1 ¯2 0"}), "");
  const Bytes b = file("big");
  ASSERT_EQ(b.size(), 120000u);
  for (std::uint32_t i = 0; i < 30000; ++i) {
    const std::uint32_t v = (std::uint32_t(b[4 * i]) << 24) | (b[4 * i + 1] << 16) | (b[4 * i + 2] << 8) | b[4 * i + 3];
    ASSERT_EQ(v, i + 1) << i;
  }
  // A value the code cannot hold at the very end of a write that needs
  // several chunks: refused before the first chunk is written.
  s.type({"⎕EX 'V'", "V←40000⍴7", "V[40000]←40000"});
  EXPECT_EQ(s.type({"V ⎕NWRITE 1 163 0"}).rfind("DOMAIN ERROR", 0), 0u);
  EXPECT_EQ(file("big"), b);
  s.type({"⎕EX 'V'"});
  // UTF-8 of 40,000 characters of three bytes each.
  s.type({"0 ⎕NRESIZE 1"});
  EXPECT_EQ(s.type({"(40000⍴'⍳') ⎕NWRITE 1 8 0"}), "");
  const Bytes u = file("big");
  ASSERT_EQ(u.size(), 120000u);
  for (std::size_t i = 0; i < u.size(); i += 3) ASSERT_EQ((Bytes{u[i], u[i + 1], u[i + 2]}), (Bytes{0xE2, 0x8D, 0xB3}));
}

TEST_F(QuadNativeFilesTest, AReadLargerThanTheWorkspaceIsWsFullAndTheFileStaysWhereItWas) {
  Session s(task_, 200 * 1024);
  put("large", Bytes(400000, 7));
  s.type({path("large") + " ⎕NTIE 1", "⎕NREAD 1 0 4"});
  EXPECT_EQ(s.type({"⎕NREAD 1 0 ¯1"}).rfind("WS FULL", 0), 0u);
  EXPECT_EQ(s.type({"⎕NREAD 1 2 300000"}).rfind("WS FULL", 0), 0u);
  EXPECT_EQ(s.type({"⎕NREAD 1 163 ¯1"}).rfind("WS FULL", 0), 0u);
  EXPECT_EQ(s.type({"⍴⎕NREAD 1 0 1000"}), "1000\n");
  EXPECT_EQ(s.type({"⎕NREAD 1 2 1 1004"}), "117901063\n");
}

TEST_F(QuadNativeFilesTest, FailuresAreFileIoErrorsWithTheirText) {
  Session s(task_, 512 * 1024);
  put("four", {1, 2, 3, 4});
  s.type({path("four") + " ⎕NTIE 1"});
  EXPECT_EQ(s.type({"⎕NREAD 1 0 10 0"}), "Insufficient data available\nFILE I/O ERROR\n      ⎕NREAD 1 0 10 0\n      ^\n");
  EXPECT_EQ(s.type({"⎕ET", "⎕NERROR"}), "6 9\nInsufficient data available\n");
  EXPECT_EQ(s.type({"⎕NREAD 1 2 1"}), "67305985\n");  // the failure left the position at 0
  const std::string long_name = "(5000⍴'a') ⎕NTIE 0";
  EXPECT_EQ(s.type({long_name}).rfind("Can't form pathname\nFILE I/O ERROR", 0), 0u);
  EXPECT_EQ(s.type({"⎕NSIZE 3"}).rfind("Invalid tie number\nFILE I/O ERROR", 0), 0u);
  for (const char* line : {"⎕NREAD 1 0 ¯2", "⎕NREAD 1 9", "⎕NREAD 0", "⎕NREAD 1 0 1 1.5", "⎕NREAD 1E10"})
    EXPECT_EQ(s.type({line}).rfind("DOMAIN ERROR", 0), 0u) << line;
  // An offset, size or lock range the host cannot take is refused by the host.
  for (const auto& [line, text] : {std::pair<const char*, const char*>{"'x' ⎕NWRITE 1 0 ¯3", "Invalid argument"},
                                   {"¯1 ⎕NRESIZE 1", "Invalid argument"},
                                   {"⎕NLOCK 1 2 ¯2", "Invalid lock range"}})
    EXPECT_EQ(s.type({line}).rfind(std::string(text) + "\nFILE I/O ERROR", 0), 0u) << line;
}

TEST_F(QuadNativeFilesTest, SizesAndOffsetsBeyondTwoGibibytes) {
  Session s(task_, 512 * 1024);
  s.type({path("huge") + " ⎕NCREATE 1"});
  EXPECT_EQ(s.type({"5000000000 ⎕NRESIZE 1", "⎕NSIZE 1"}), "5000000000\n");
  EXPECT_EQ(fs::file_size(dir_ / "huge"), 5000000000u);
  EXPECT_EQ(s.type({"258 ⎕NWRITE 1 ¯2 4294967296", "⎕NREAD 1 ¯2 1 4294967296"}), "258\n");
  std::ifstream in(dir_ / "huge", std::ios::binary);
  in.seekg(4294967296LL);
  char got[4] = {};
  in.read(got, 4);
  EXPECT_EQ(Bytes(got, got + 4), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(s.type({"0 ⎕NRESIZE 1"}), "");
}

}  // namespace
}  // namespace quad_native_files_test
}  // namespace zema
