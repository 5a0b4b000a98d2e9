// Components as ⎕FREAD sees them when another machine wrote them: an image
// stored in the other byte order reads back as the value written, and a
// damaged image is DATA DAMAGED, never a value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/component_format.h"
#include "host/charset.h"
#include "interpreter/sysfns/component_files.h"
#include "interpreter/workspace/array_byte_order.h"
#include "tests/tools/ws_forge.h"
#include "tests/unit/support/child_lock.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace quad_component_files_test {
namespace {

namespace fs = std::filesystem;
using Session = test::WsSession;
using test::Bytes;

class QuadComponentFilesTest : public test::WsSessionTest {
 protected:
  QuadComponentFilesTest() : WsSessionTest("quadcf") {}
  void TearDown() override {
    untie_component_files();
    WsSessionTest::TearDown();
  }
  std::string name() const { return "'" + (dir_ / "cf").string() + "'"; }
  fs::path file() const {
    for (const char* n : {"cf.aqf", "cf"})
      if (fs::exists(dir_ / n)) return dir_ / n;
    return dir_ / "cf.aqf";
  }
  Bytes bytes() const { return test::read_file(file()); }
  void put(const Bytes& b) const {
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // The record of component 1's header in a file whose one-record
  // directory lies at record 5.
  static std::uint32_t header_record(const Bytes& b) {
    return get_be32(std::span<const std::uint8_t>(b), 5 * kRecordBytes + rdir::entry_offset(1));
  }
  static std::uint32_t image_size_of(const Bytes& b, std::uint32_t record) {
    std::uint32_t size;
    std::memcpy(&size, b.data() + (record + 1) * kRecordBytes + 4, 4);
    return size;
  }
};

constexpr const char* kValue = "V←(1 2 3)(2 2⍴1.5 ¯2.25 1E100 0)'text'(1 0 1 1 0)(⊂⊂'deep')(0⍴⊂2 2⍴5)(¯7)";

TEST_F(QuadComponentFilesTest, AComponentInTheOtherByteOrderReadsAsWritten) {
  Session s(task_, 512 * 1024);
  s.type({kValue});
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "V ⎕FAPPEND 1", "⎕FUNTIE 1"}), "1\n");
  Bytes b = bytes();
  const std::uint32_t record = header_record(b);
  const std::uint32_t size = image_size_of(b, record);
  std::span<std::uint8_t> image(b.data() + (record + 1) * kRecordBytes, size);
  ASSERT_TRUE(reverse_array_image(image, false));
  // The writer's mark, when kept, says the other order too.
  if (b[record * kRecordBytes + comp::kWriterOrder] == comp::kOrderLittle)
    b[record * kRecordBytes + comp::kWriterOrder] = comp::kOrderBig;
  put(b);
  EXPECT_EQ(s.type({name() + " ⎕FTIE 1", "V≡⎕FREAD 1 1", "⎕FREAD 1 1"}),
            "1\n" + s.type({"V"}));
}

// An overlay stored by the other byte order: its packed variables and
// functions, directory and name records turned by the overlay's layout,
// so that it lists and unpacks as written.
TEST_F(QuadComponentFilesTest, AnOverlayInTheOtherByteOrderUnpacksAsWritten) {
  Session s(task_, 512 * 1024);
  s.type({"F←1.5 ¯2", "LONGNAME←2 2⍴'ABCD'", "∇Z←GROW X", "L1:Z←X←X×2 ⋄ →(Z>100)/0", "→L1×LONGNAME≡'ABCD'", "∇",
          "OV←0 ⎕OV 3 8⍴'F       LONGNAMEGROW    '"});
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "OV ⎕FAPPEND 1", "⎕FUNTIE 1"}), "1\n");
  Bytes b = bytes();
  const std::uint32_t record = header_record(b);
  const std::uint32_t size = image_size_of(b, record);
  const std::size_t at = (record + 1) * kRecordBytes;
  const Bytes flipped = forge::flip_array_image(Bytes(b.begin() + at, b.begin() + at + size));
  std::copy(flipped.begin(), flipped.end(), b.begin() + at);
  if (b[record * kRecordBytes + comp::kWriterOrder] == comp::kOrderLittle)
    b[record * kRecordBytes + comp::kWriterOrder] = comp::kOrderBig;
  put(b);
  const std::initializer_list<std::string> unpack = {")ERASE F LONGNAME GROW", "3 ⎕OV OV", "2 ⎕OV OV", "F",
                                                     "LONGNAME", "GROW 3", "⎕CR 'GROW'"};
  const std::string expected = s.type(unpack);
  EXPECT_NE(expected.find("1.5 ¯2\nAB\nCD\n6\n"), std::string::npos) << expected;
  EXPECT_EQ(s.type({name() + " ⎕FTIE 1", "OV←⎕FREAD 1 1"}), "");
  EXPECT_EQ(s.type(unpack), expected);
}

TEST_F(QuadComponentFilesTest, ADamagedImageIsDataDamaged) {
  Session s(task_, 512 * 1024);
  s.type({kValue});
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "V ⎕FAPPEND 1", "⎕FUNTIE 1"}), "1\n");
  Bytes b = bytes();
  const std::uint32_t record = header_record(b);
  // The second item's offset now points into the offset table.
  const std::size_t data = (record + 1) * kRecordBytes;
  const std::uint32_t bad = 12 + 4;
  std::memcpy(b.data() + data + 16 + 4, &bad, 4);
  put(b);
  const std::string out = s.type({name() + " ⎕FTIE 1", "⎕FREAD 1 1", "⎕ET"});
  EXPECT_NE(out.find("DATA DAMAGED"), std::string::npos) << out;
  EXPECT_NE(out.find("6 12"), std::string::npos) << out;
}

TEST_F(QuadComponentFilesTest, AReadLargerThanTheFreeSpaceIsWsFull) {
  Session s(task_, 256 * 1024);
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "(10000⍴1.5) ⎕FAPPEND 1", "X←⎕FREAD 1 1", "⍴X"}), "1\n10000\n");
  EXPECT_EQ(s.type({"Y←X+0"}), "");
  EXPECT_NE(s.type({"⍴⎕FREAD 1 1"}).find("WS FULL"), std::string::npos);
  // Nothing of the workspace was touched: once there is room the read works.
  EXPECT_EQ(s.type({"⎕EX 'Y'", "+/1.5=⎕FREAD 1 1", "+/X=1.5"}), "1\n10000\n10000\n");
}

// The room of a read is the free space the workspace has once compacted:
// released objects below the heap's top count, as they do for any other
// value made.
TEST_F(QuadComponentFilesTest, AReadThatFitsOnceCompactedIsNotWsFull) {
  Session s(task_, 1024 * 1024);
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "(300000⍴'a') ⎕FAPPEND 1", "A←400000⍴'x'", "B←2", "C←400000⍴'y'",
                    "⎕EX 'A'", "⍴W←⎕FREAD 1 1", "∧/W='a'"}),
            "1\n1\n300000\n1\n");
  // A read that would not fit even then is still WS FULL.
  EXPECT_NE(s.type({"D←200000⍴'d'", "⍴⎕FREAD 1 1"}).find("WS FULL"), std::string::npos);
}

TEST_F(QuadComponentFilesTest, AnAttentionEndsTheHoldWaitWithInterrupt) {
  Session s(task_, 256 * 1024);
  EXPECT_EQ(s.type({name() + " ⎕FCREATE 1", "⎕FUNTIE 1", name() + " ⎕FSTIE 1"}), "");
  {
    test::ChildLockHolder other(file().string());
    // The attention comes while the hold waits, as a person's would.
    std::thread attention([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      task_.attnEnabled = true;
      task_.attnPending = true;
    });
    const std::string out = s.type({"⎕FHOLD 1"});
    attention.join();
    EXPECT_NE(out.find("INTERRUPT"), std::string::npos) << out;
    task_.attnPending = false;
    EXPECT_EQ(s.type({"⎕FNUMS"}), "1\n");
  }
  // With the other process gone the hold is granted.
  EXPECT_EQ(s.type({"⎕FHOLD 1", "⎕FHOLD ⍬"}), "");
}

// The file primitives find their LibraryStore under the name the apl_file
// setting gives, and unit 999 is the file the help_file setting names.
TEST_F(QuadComponentFilesTest, TheLibraryStoreAndHelpFileAreTheSettingsFiles) {
  task_.names.dataspace.clear();
  for (const char c : std::string("ledger.afl")) task_.names.dataspace.push_back(static_cast<char>(fontin(c)));
  task_.names.libraries[0] = dir_.string();
  task_.names.help_file = (dir_ / "guide.afl").string();
  {
    Session s(task_, 256 * 1024);
    EXPECT_EQ(s.type({"Z←(2 3⍴⍳6) ⍈[0] 1 0", "⍴⍇[0] 1 1", "Z←'help' ⍈[999] 4 0", "⍇[999] 4 1"}), "2 3\nhelp\n");
  }
  EXPECT_TRUE(fs::exists(dir_ / "ledger.afl"));
  EXPECT_TRUE(fs::exists(dir_ / "guide.afl"));
  EXPECT_FALSE(fs::exists(dir_ / "aplsfile.afl"));
  // A task given none uses the default name.
  task_.names.dataspace.clear();
  {
    Session s(task_, 256 * 1024);
    EXPECT_EQ(s.type({"Z←7 ⍈[0] 2 0", "⍇[0] 2 1"}), "7\n");
  }
  EXPECT_TRUE(fs::exists(dir_ / "aplsfile.afl"));
}

}  // namespace
}  // namespace quad_component_files_test
}  // namespace zema
