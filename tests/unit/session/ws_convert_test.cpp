// Workspaces saved under the other byte order and in the 24-bit format:
// made here from saved images (tests/tools/ws_forge.h), loaded, and
// compared with the same workspace loaded as saved; refusals that leave
// the workspace as it was; a fuzzer over both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "interpreter/session/load_check.h"
#include "interpreter/session/ws_convert.h"
#include "interpreter/session/ws_image.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/tools/ws_forge.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace ws_convert_test {
namespace {

using test::Bytes;
using test::read_file;
using test::write_file;
using Session = test::WsSession;

constexpr std::uint32_t kSize = 512 * 1024;

class WsConvertTest : public test::WsSessionTest {
 protected:
  WsConvertTest() : WsSessionTest("wsconvert") {}

  // Values of every kind the conversion turns differently, a function with
  // a label and a long name, and (unless `plain`) a class, an instance and
  // an overlay.
  static void fill(Session& s, bool plain = false) {
    s.type({"F←1.5", "B←1 0 1", "M←2 2⍴'ABCD'", "N←(1 2)(3 4)", "E←0⍴⊂1 2", "I←¯7 100000", "LONGNAME←'LONG'",
            "∇Z←GROW X", "L1:Z←X←X×2 ⋄ →(Z>100)/0", "→L1×LONGNAME≡'LONG'", "∇", "⎕LX←'LONGNAME'", "⎕FC←',.*0_¯'", ")GROUP GRP F LONGNAME",
            "1÷0"});
    if (!plain)
      s.type({"∇Point {", "∇Z←Move R", "Z←R+x", "∇", "x←5", "}", "P←⎕NEW Point",
              "OV←0 ⎕OV 3 8⍴'F       LONGNAMEGROW    '"});
  }
  static std::string look(Session& s, bool plain = false) {
    std::string out = s.type({"F", "F=1.5", "B", "M", "N", "⍴E", "⍴↑E", "≡E", "I", "LONGNAME", "GROW 3", "⎕CR 'GROW'",
                              "⎕LX", "⎕IO", "⎕PP", "⎕PR≡' '", "⎕FC", ")GRPS", ")GRP GRP", "⎕EM"});
    if (!plain) out += s.type({"P.Move 1", "⎕CR 'Point'"});
    return out;
  }
  // The workspace of fill() with the lines `more` run, saved; `more`'s
  // output goes to `*output` when given.
  Bytes saved(bool plain, const std::string& name, std::initializer_list<std::string> more = {},
              std::string* output = nullptr) {
    Session s(task_, kSize);
    fill(s, plain);
    const std::string out = s.type(more);
    if (output) *output = out;
    s.type({")SAVE " + name});
    return read_file(dir_ / (name + ".aws"));
  }
  // The symbol table and heap of a session.
  static Bytes table_and_heap(Session& s) {
    const std::uint32_t top = rd32(s.ws(), hdr::HeapTop);
    return Bytes(s.ws() + kSymtabStart, s.ws() + top);
  }
};

TEST_F(WsConvertTest, OtherByteOrderLoadsAsTheSameWorkspace) {
  const Bytes native = saved(false, "NATIVE");
  const Bytes foreign = forge::flip_byte_order(native);
  ASSERT_NE(foreign, native);
  EXPECT_EQ(image_form(foreign.data(), static_cast<std::uint32_t>(foreign.size())), ImageForm::Swapped);
  write_file(dir_ / "FOREIGN.aws", foreign);

  Session a(task_, kSize);
  a.type({")LOAD NATIVE"});
  const std::string expected = look(a);
  EXPECT_NE(expected.find("1.5\n1\n1 0 1\nAB\nCD\n"), std::string::npos) << expected;

  Session b(task_, kSize);
  b.type({"OLD←1"});
  const std::string out = b.type({")LOAD FOREIGN"});
  EXPECT_EQ(out.rfind("SAVED  ", 0), 0u) << out;
  EXPECT_EQ(look(b), expected);
  // Nothing was left unturned or turned twice: the same bytes as the
  // workspace loaded as saved.
  a.type({")LOAD NATIVE"});
  b.type({")LOAD FOREIGN"});
  EXPECT_EQ(table_and_heap(b), table_and_heap(a));
  EXPECT_EQ(b.type({"⎕CT", "⎕RL"}), a.type({"⎕CT", "⎕RL"}));
}

// An overlay saved under the other byte order: its header words, its
// directory and name records and each packed array and function turned by
// the overlay's own layout, so that it lists and unpacks as saved.
TEST_F(WsConvertTest, OverlayOfTheOtherOrderUnpacksAsSaved) {
  const Bytes native = saved(true, "OVN", {"OV←0 ⎕OV 4 8⍴'F       M       LONGNAMEGROW    '", "NOV←OV OV"});
  write_file(dir_ / "OVF.aws", forge::flip_byte_order(native));
  const std::initializer_list<std::string> unpack = {")ERASE F M LONGNAME GROW", "3 ⎕OV OV", "2 ⎕OV OV", "F", "M",
                                                     "LONGNAME", "GROW 3", "⎕CR 'GROW'", "⎕DR OV", "OV≡↑NOV"};
  Session a(task_, kSize);
  a.type({")LOAD OVN"});
  const std::string expected = a.type(unpack);
  EXPECT_NE(expected.find("F       \nM       \nLONGNAME\nGROW    \n"), std::string::npos) << expected;
  EXPECT_NE(expected.find("1.5\nAB\nCD\nLONG\n"), std::string::npos) << expected;
  Session b(task_, kSize);
  const std::string out = b.type({")LOAD OVF"});
  EXPECT_EQ(out.rfind("SAVED  ", 0), 0u) << out;
  EXPECT_EQ(b.type(unpack), expected);
  a.type({")LOAD OVN"});
  b.type({")LOAD OVF"});
  EXPECT_EQ(table_and_heap(b), table_and_heap(a));
}

// Version 0 keeps the object pool; an image of an earlier version loses it
// (and, holding a class, is then refused).
TEST_F(WsConvertTest, EarlierVersionsOfTheOtherOrderAndTheirObjectPool) {
  Bytes foreign = forge::flip_byte_order(saved(false, "NATIVE"));
  Session s(task_, kSize);
  s.type({"KEEP←'MINE'"});
  for (std::uint16_t version : {0, 600}) {
    SCOPED_TRACE(version);
    foreign[0] = static_cast<std::uint8_t>(version >> 8);
    foreign[1] = static_cast<std::uint8_t>(version);
    write_file(dir_ / "OLD.aws", foreign);
    const Bytes before = s.body();
    const std::string out = s.type({")LOAD OLD"});
    if (version == 0) {
      EXPECT_EQ(out.rfind("SAVED  ", 0), 0u) << out;
      EXPECT_EQ(s.type({"P.Move 2"}), "7\n");
      s.type({")CLEAR", "KEEP←'MINE'"});
    } else {
      EXPECT_EQ(out, "WS INVALID\n");
      EXPECT_EQ(s.body(), before);
    }
  }
}

TEST_F(WsConvertTest, RefusalsOfTheOtherOrderKeepTheWorkspace) {
  const Bytes with_si = forge::flip_byte_order(saved(true, "SUSP", {"∇H", "1÷0", "∇", "H"}));
  std::string declared;
  const Bytes with_na =
      forge::flip_byte_order(saved(true, "EXT", {"'ABS' ⎕NA 'I4 libc.so.6|abs I4'", "⎕NC 'ABS'"}, &declared));
  EXPECT_EQ(declared, "3\n");
  // The mark turned, the rest as saved.
  Bytes half = saved(true, "HALF");
  std::reverse(half.begin() + kSymtabStart + kSymtabEntrySize, half.begin() + kSymtabStart + kSymtabEntrySize + 4);
  struct Case {
    const char* what;
    const Bytes& file;
    const char* message;
  } cases[] = {
      {"state indicator", with_si, "CANNOT LOAD WS SAVED UNDER DIFFERENT BYTE ORDER WITH )SI"},
      {"external function", with_na, "WS INVALID"},
      {"only the mark turned", half, "WS INVALID"},
  };
  Session s(task_, kSize);
  s.type({"KEEP←'MINE'", ")WSID MINE"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_load_refused(s, c.file, c.message);
  }
  EXPECT_EQ(s.type({"KEEP", ")WSID"}), "MINE\nMINE\n");
}

// A statement whose length reads 0xFFFF is in the long form: its 32-bit
// length follows, in the writer's order as the 16-bit one. One that runs
// past its line refuses the image, without a read beyond the line; the
// same line as saved loads.
TEST_F(WsConvertTest, StatementRunningPastItsLineIsRefused) {
  Bytes native;
  {
    Session s(task_, kSize);
    s.type({"∇Z←T", "Z←⍴'QQQQQQQQ'", "∇", ")SAVE LONGST"});
    native = read_file(dir_ / "LONGST.aws");
  }
  const Bytes foreign = forge::flip_byte_order(native);
  write_file(dir_ / "LONGF.aws", foreign);
  Session s(task_, kSize);
  EXPECT_EQ(s.type({")LOAD LONGF"}).rfind("SAVED  ", 0), 0u);
  EXPECT_EQ(s.type({"T"}), "8\n");
  // The statement: length, opening tag, Z ← ⍴, the text, its count and tag.
  const std::string q = utf8_to_internal("QQQQQQQQ");
  const auto at = std::search(foreign.begin(), foreign.end(), q.begin(), q.end());
  ASSERT_NE(at, foreign.end());
  const std::size_t statement = static_cast<std::size_t>(at - foreign.begin()) - 7;
  ASSERT_EQ(foreign[statement + 2], 0x01);
  // The writer of the other order turned the statement's 16-bit length.
  EXPECT_EQ(foreign[statement], native[statement + 1]);
  EXPECT_EQ(foreign[statement + 1], native[statement]);
  EXPECT_EQ(native[statement + 1], 0);
  s.type({"KEEP←1"});
  for (std::uint32_t length : {0x7FFFFFF0u, 0x00001000u}) {
    SCOPED_TRACE(length);
    Bytes bad = foreign;
    bad[statement] = bad[statement + 1] = 0xFF;
    for (int k = 0; k < 4; ++k) bad[statement + 2 + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
    write_file(dir_ / "LONGBAD.aws", bad);
    const Bytes before = s.body();
    EXPECT_EQ(s.type({")LOAD LONGBAD"}), "WS INVALID\n");
    EXPECT_EQ(s.body(), before);
  }
}

TEST_F(WsConvertTest, Format24LoadsAsTheSameWorkspace) {
  const Bytes native = saved(true, "NATIVE");
  const Bytes old = forge::build_24bit(native);
  EXPECT_EQ(image_form(old.data(), static_cast<std::uint32_t>(old.size())), ImageForm::Format24);
  write_file(dir_ / "OLD.aws", old);
  Session a(task_, kSize);
  a.type({")LOAD NATIVE"});
  Session b(task_, kSize);
  const std::string out = b.type({")LOAD OLD"});
  EXPECT_EQ(out.rfind("SAVED  ", 0), 0u) << out;
  EXPECT_EQ(look(b, true), look(a, true));
  a.type({")LOAD NATIVE"});
  b.type({")LOAD OLD"});
  EXPECT_EQ(table_and_heap(b), table_and_heap(a));
  // The label's token in the line is 2 × its entry's number again.
  const std::uint32_t header = [&] {
    for (std::uint32_t i = kSymtabFixed; i < symtab_entries(b.ws()); ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      if (rd8(b.ws(), e + sym::Length) == 4 && (rd8(b.ws(), e + sym::Type) & kSymTypeMask) == SYM_FN1) return rd32(b.ws(), e + sym::Value);
    }
    return 0u;
  }();
  ASSERT_NE(header, 0u);
  const std::uint32_t line1 = rd32(b.ws(), header + 8);
  const std::uint32_t label = rd16(b.ws(), line1 + 16);
  ASSERT_NE(label, 0u);
  EXPECT_EQ(rd8(b.ws(), entry_of_token(label) + sym::Length), 2);  // L1
  EXPECT_EQ(b.type({"⎕NC 'L1'"}), "0\n");
}

// The converted image grows past the 24-bit file into room the loader
// does not clear: every byte up to the heap top is the converter's, not
// what that room held before.
TEST_F(WsConvertTest, Format24ConversionOwesNothingToTheRoomBeyondTheFile) {
  const Bytes native = saved(true, "NATIVE");
  const Bytes old = forge::build_24bit(native);
  for (const std::uint8_t fill : {0x00, 0x50, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(fill));
    Bytes room(kSize, fill);
    std::copy(old.begin(), old.end(), room.begin());
    std::uint32_t converted = 0;
    ASSERT_EQ(convert_ws(room.data(), static_cast<std::uint32_t>(old.size()), kSize, &converted), CV_OK);
    Bytes copy = native;
    const std::uint32_t top = rd32(copy.data(), hdr::HeapTop);
    ASSERT_EQ(converted, top);
    ASSERT_EQ(rd32(room.data(), hdr::HeapTop), top);
    EXPECT_EQ(Bytes(room.begin() + kSymtabStart, room.begin() + top),
              Bytes(native.begin() + kSymtabStart, native.begin() + top));
  }
}

TEST_F(WsConvertTest, Format24WithoutHeapObjectsOrLaterSystemVariables) {
  Bytes native;
  {
    Session s(task_, kSize);
    s.type({"⎕PR←'*'", ")SAVE EMPTY"});
    native = read_file(dir_ / "EMPTY.aws");
  }
  // No ⎕FC value, and ⎕LX without one: nothing in the heap.
  Bytes n = native;
  const std::uint32_t lx = rd32(n.data(), sysvar_value_word(sysvar::LX));
  forge::Options24 o;
  o.without_later_sysvars = true;
  Bytes old = forge::build_24bit(n, o);
  if (lx != 0) {
    // ⎕LX's empty value dropped by hand: entry 0's value word cleared and
    // the heap cut to the objects before it.
    ASSERT_EQ(old[kSymtabStart + 4] & 0x7F, SYM_SYSVAR);
    const std::uint32_t at = (old[kSymtabStart + 5] << 16) | (old[kSymtabStart + 6] << 8) | old[kSymtabStart + 7];
    ASSERT_EQ(at, 0x498u + 10 * rd16(n.data(), hdr::BucketEntries));
    old.resize(at);
    old[kSymtabStart + 5] = old[kSymtabStart + 6] = old[kSymtabStart + 7] = 0;
    old[forge::kHeapTop24] = static_cast<std::uint8_t>(at >> 24);
    old[forge::kHeapTop24 + 1] = static_cast<std::uint8_t>(at >> 16);
    old[forge::kHeapTop24 + 2] = static_cast<std::uint8_t>(at >> 8);
    old[forge::kHeapTop24 + 3] = static_cast<std::uint8_t>(at);
  }
  std::uint32_t length = static_cast<std::uint32_t>(old.size());
  Bytes room = old;
  room.resize(kSize);
  std::uint32_t converted = 0;
  ASSERT_EQ(convert_ws(room.data(), length, kSize, &converted), CV_OK);
  EXPECT_EQ(converted, kClearHeapStart);
  EXPECT_EQ(rd32(room.data(), hdr::HeapTop), kClearHeapStart);

  write_file(dir_ / "OLD.aws", old);
  Session s(task_, kSize);
  const std::string out = s.type({")LOAD OLD"});
  EXPECT_EQ(out.rfind("SAVED  ", 0), 0u) << out;
  // ⎕PR as a clear workspace has it (blank), ⎕CS 7.
  Session clear(task_, kSize);
  EXPECT_EQ(s.type({"⎕PR", "⍴⎕PR", "⎕CS", "⍴⎕LX"}), clear.type({"⎕PR", "⍴⎕PR"}) + "7\n0\n");
  EXPECT_EQ(check_integrity(s.ws()), IF_OK);
}

TEST_F(WsConvertTest, Format24RefusalsKeepTheWorkspace) {
  const Bytes native = saved(true, "NATIVE");
  Bytes with_si = forge::build_24bit(native);
  with_si[forge::kRunningToken24 + 1] = 2;
  Bytes cut = forge::build_24bit(native);
  cut.resize(cut.size() - 8);
  // An image of this order whose entry 0 reads as a 24-bit one: that test
  // decides before the byte-order mark, so its running-function word is
  // the refusal's.
  Bytes looks_24 = native;
  looks_24[0x3F8] = 3;
  looks_24[0x3FC] = SYM_SYSVAR;
  looks_24[0x22E] = 0;
  looks_24[0x22F] = 1;
  struct Case {
    const char* what;
    const Bytes& file;
    const char* message;
  } cases[] = {
      {"state indicator", with_si, "WS WAS SAVED WITH )SI - CANNOT CONVERT TO NEW FORMAT"},
      {"heap top past the file", cut, "WS INVALID"},
      {"24-bit entry 0 over this order's mark", looks_24, "WS WAS SAVED WITH )SI - CANNOT CONVERT TO NEW FORMAT"},
  };
  Session s(task_, kSize);
  s.type({"KEEP←'MINE'"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_load_refused(s, c.file, c.message);
  }
}

// An image of this order that predates ⎕FC ⎕PR ⎕CS (entry 7 without a
// name) gains them; with a state indicator it is refused.
TEST_F(WsConvertTest, ImageWithoutLaterSystemVariables) {
  auto without = [&](std::initializer_list<std::string> lines, const std::string& name) {
    Session s(task_, kSize);
    s.type(lines);
    s.type({")SAVE " + name});
    Bytes b = read_file(dir_ / (name + ".aws"));
    EXPECT_EQ(rd32(b.data(), sysvar_value_word(sysvar::FC)), 0u);
    std::memset(b.data() + kLaterSysvarsAt, 0, kLaterSysvarsBytes);
    write_file(dir_ / (name + ".aws"), b);
  };
  without({"V←1 2"}, "EARLY");
  without({"∇H", "1÷0", "∇", "H"}, "EARLYSI");
  Session s(task_, kSize);
  EXPECT_EQ(s.type({")LOAD EARLY"}).rfind("SAVED  ", 0), 0u);
  Session clear(task_, kSize);
  EXPECT_EQ(s.type({"V", "⎕PR", "⍴⎕PR", "⎕CS"}), "1 2\n" + clear.type({"⎕PR", "⍴⎕PR"}) + "7\n");
  const Bytes before = s.body();
  EXPECT_EQ(s.type({")LOAD EARLYSI"}), "WS WAS SAVED WITH )SI - CANNOT CONVERT TO NEW FORMAT\n");
  EXPECT_EQ(s.body(), before);
}

// Any bytes of either form: refused with the workspace as it was, or
// loaded into a workspace that passes the integrity and load checks.
// Run it under the sanitizers; a fixed sample by default, the whole
// campaign under ctest -C fuzz -L fuzz, or ZEMA_FUZZ_ROUNDS rounds.
TEST_F(WsConvertTest, FuzzedForeignImagesNeverHarmTheWorkspace) {
  const Bytes foreign = forge::flip_byte_order(saved(false, "NATIVE"));
  const Bytes old = forge::build_24bit(saved(true, "PLAIN"));
  Session s(task_, kSize);
  s.type({"KEEP←⍳10"});
  Bytes clean = s.contents();
  const int rounds = test::campaign_rounds("ZEMA_FUZZ_ROUNDS", 1000, 5000);
  std::mt19937 rng(20261212);
  int accepted = 0;
  for (int round = 0; round < rounds; ++round) {
    const Bytes& good = (round & 1) ? old : foreign;
    Bytes b = good;
    const int kind = (round / 2) % 4;
    if (kind == 0) {
      b.resize(rng() % b.size());
    } else {
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int f = 0; f < flips; ++f) {
        const std::size_t at = (rng() & 1) ? rng() % std::min<std::size_t>(kClearHeapStart, b.size()) : rng() % b.size();
        if (kind == 1) b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        else if (kind == 2) b[at] = static_cast<std::uint8_t>(rng());
        else if (at + 4 <= b.size()) {
          const auto v = static_cast<std::uint32_t>(rng() % (b.size() + 64));
          for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));  // big-endian
        }
      }
    }
    const int r = install_image(b.data(), static_cast<std::uint32_t>(b.size()), 0, false, s.ws());
    if (r == IR_OK) {
      ++accepted;
      ASSERT_EQ(check_integrity(s.ws()), IF_OK) << "round " << round;
      ASSERT_EQ(check_loaded_image(s.ws()), 0) << "round " << round;
      clear_workspace(s.ws());
      s.type({"KEEP←⍳10"});
      clean = s.contents();
    } else {
      ASSERT_EQ(s.contents(), clean) << "round " << round;
    }
  }
  RecordProperty("accepted", accepted);
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, rounds);
}

}  // namespace
}  // namespace ws_convert_test
}  // namespace zema
