// Overlays (⎕OV): the bytes a packed overlay holds, the refusal of damaged
// overlays before anything changes, and the symbol uses a round trip leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "interpreter/engine/function_object.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/sysfns/overlays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "tests/unit/support/test_workspace.h"

namespace zema::test {
namespace overlays_test {
namespace {

std::uint32_t internal(const char* utf8) { return static_cast<std::uint8_t>(utf8_to_internal(utf8)[0]); }

class Overlays : public DefiningSession {
 protected:
  // The object of the variable `name`.
  std::uint32_t value(const char* name) { return rd32(ws(), entry_of(name) + sym::Value); }
  std::uint32_t word(std::uint32_t ov, std::uint32_t at) { return rd32(ws(), ov + at); }
  // Directory entry k (0 the first made) of the overlay at `ov`: its two words.
  std::uint32_t dir0(std::uint32_t ov, std::uint32_t k) { return word(ov, word(ov, ovl::DirEnd) - 8 * (k + 1)); }
  std::uint32_t dir4(std::uint32_t ov, std::uint32_t k) { return word(ov, word(ov, ovl::DirEnd) - 8 * (k + 1) + 4); }
  // Whether the bytes [from, to) of the overlay hold the two bytes hi, lo in a row.
  bool holds_pair(std::uint32_t ov, std::uint32_t from, std::uint32_t to, std::uint8_t hi, std::uint8_t lo) {
    for (std::uint32_t i = from; i + 1 < to; ++i)
      if (rd8(ws(), ov + i) == hi && rd8(ws(), ov + i + 1) == lo) return true;
    return false;
  }
  void TearDown() override {
    EXPECT_TRUE(heap_consistent(ws()));
    EXPECT_EQ(check_integrity(ws()), 0);
    DefiningSession::TearDown();
  }
};

// A niladic F whose line calls G: one packed name (header and one line),
// two directory entries, G's token replaced by G's reference.
TEST_F(Overlays, PackedFunctionLayout) {
  type({"∇F", "G", "∇", "OV←0 ⎕OV 'F'"});
  const std::uint32_t ov = value("OV");
  ASSERT_NE(ov, 0u);
  const std::uint32_t size = word(ov, ovl::Size);
  EXPECT_EQ(size % 4, 0u);
  EXPECT_EQ(word(ov, ovl::TypeWord), 0x00040007u);
  EXPECT_EQ(word(ov, 12), 0u);
  EXPECT_EQ(word(ov, ovl::Packed), 1u);
  EXPECT_EQ(word(ov, ovl::Entries), 2u);
  EXPECT_EQ(word(ov, ovl::DirEnd), size);
  EXPECT_EQ(word(ov, 80), 0u);
  EXPECT_EQ(word(ov, 84), 0u);

  // The header object: F's reference, its flags (token lines, header) in
  // the top byte of its size word, a link to the line that follows.
  const std::uint32_t header = ovl::HeaderSize;
  EXPECT_EQ(word(ov, header), 0xFFFFFFF8u);
  const std::uint32_t h4 = word(ov, header + 4);
  EXPECT_EQ(h4 >> 24 & (kHoldsTokenLines | fnmark::Header), kHoldsTokenLines | fnmark::Header);
  EXPECT_NE(word(ov, header + fnl::Next), 0u);
  const std::uint32_t line = header + ((h4 & 0xFFFFFF) + 3) / 4 * 4;
  const std::uint32_t l4 = word(ov, line + 4);
  EXPECT_EQ(l4 >> 24 & (kHoldsTokenLines | fnmark::Header), kHoldsTokenLines);
  EXPECT_EQ(word(ov, line + fnl::Next), 0u);
  const std::uint32_t line_end = line + (l4 & 0xFFFFFF);

  // F's header names F by its reference (−8), G's line G by −16; no symbol
  // token of either is left.
  const std::uint32_t g_token = token_of_entry(entry_of("G"));
  const std::uint32_t f_token = token_of_entry(entry_of("F"));
  EXPECT_TRUE(holds_pair(ov, header + tl::Body, line, 0xFF, 0xF8));
  EXPECT_TRUE(holds_pair(ov, line + tl::Body, line_end, 0xFF, 0xF0));
  EXPECT_FALSE(holds_pair(ov, line + tl::Body, line_end, g_token >> 8, g_token & 0xFF));
  EXPECT_FALSE(holds_pair(ov, header + tl::Body, line, f_token >> 8, f_token & 0xFF));

  // The end record and the directory, latest entry first.
  EXPECT_EQ((line_end + 3) & ~3u, size - 8 - 16);
  EXPECT_EQ(word(ov, size - 24), 0xFFFFFFFFu);
  EXPECT_EQ(word(ov, size - 20), 24u);
  EXPECT_EQ(dir0(ov, 0), (1u << 24) | (internal("F") << 16));
  EXPECT_EQ(dir4(ov, 0), header | (std::uint32_t(SYM_FN0) << 24));
  EXPECT_EQ(dir0(ov, 1), (1u << 24) | (internal("G") << 16));
  EXPECT_EQ(dir4(ov, 1) >> 24, 15u);
}

// A long name has its record; a system variable its index × 10; a system
// function its kind and value word; a variable's object is its array.
TEST_F(Overlays, NamesAndVariables) {
  type({"∇Z←LONGNAME", "Z←⎕IO+⍴⎕AV", "∇", "AB←2 3⍴⍳6", "OV←0 ⎕OV 2 8⍴'LONGNAMEAB      '"});
  const std::uint32_t ov = value("OV");
  ASSERT_NE(ov, 0u);
  EXPECT_EQ(word(ov, ovl::Packed), 2u);
  const std::uint32_t count = word(ov, ovl::Entries);
  bool long_seen = false, io_seen = false, av_seen = false, ab_seen = false;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t w0 = dir0(ov, k), w4 = dir4(ov, k);
    if (w0 >> 24 == 8) {
      long_seen = true;
      const std::uint32_t r = w0 & 0xFFFFFF;
      EXPECT_EQ(word(ov, r), overlay_reference(k));
      EXPECT_EQ(word(ov, r + 4), 16u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ws() + ov + r + 8), 8), utf8_to_internal("LONGNAME"));
      EXPECT_EQ(w4 >> 24, std::uint32_t(SYM_FN0));
    } else if (w4 >> 24 == SYM_SYSVAR) {
      io_seen = true;
      EXPECT_EQ(w0, 10u);  // ⎕IO, the second system variable
    } else if (w4 >> 24 == SYM_SYSFN0) {
      av_seen = true;
      EXPECT_EQ(w0 >> 24, 3u);
      EXPECT_EQ(w4 & 0xFFFFFF, rd32(ws(), entry_of("⎕AV") + sym::Value) & 0xFFFFFF);
    } else if (w0 == ((2u << 24) | (internal("A") << 16) | (internal("B") << 8))) {
      ab_seen = true;
      EXPECT_EQ(w4 >> 24, std::uint32_t(SYM_VAR));
      const std::uint32_t at = w4 & 0xFFFFFF;
      EXPECT_EQ(word(ov, at), overlay_reference(k));
      const std::uint32_t ab = value("AB");
      const std::uint32_t n = rd32(ws(), ab + obj::Size);
      EXPECT_EQ(word(ov, at + 4), n);
      EXPECT_EQ(std::memcmp(ws() + ov + at + 8, ws() + ab + 8, n - 8), 0);
    }
  }
  EXPECT_TRUE(long_seen && io_seen && av_seen && ab_seen);
}

// Packing, erasing and unpacking leave every name with the uses it had;
// erasing again frees the entries.
TEST_F(Overlays, RoundTripKeepsSymbolUses) {
  type({"∇Z←FUNCTION X;LOC", "LOC←X", "Z←HELPER LOC+⎕IO", "∇", "VARIABLE←'v'"});
  const std::uint32_t f = entry_of("FUNCTION"), h = entry_of("HELPER"), l = entry_of("LOC"), v = entry_of("VARIABLE");
  const std::uint16_t uf = rd16(ws(), f + sym::Uses), uh = rd16(ws(), h + sym::Uses), ul = rd16(ws(), l + sym::Uses),
                      uv = rd16(ws(), v + sym::Uses);
  type({"OV←0 ⎕OV 2 8⍴'FUNCTIONVARIABLE'", "⎕EX 2 8⍴'FUNCTIONVARIABLE'"});
  EXPECT_EQ(entry_of("FUNCTION"), 0u);
  EXPECT_EQ(entry_of("HELPER"), 0u);
  EXPECT_EQ(entry_of("LOC"), 0u);
  EXPECT_EQ(entry_of("VARIABLE"), 0u);
  EXPECT_EQ(type({"⍴1 ⎕OV OV"}), "2 8\n");
  ASSERT_NE(entry_of("FUNCTION"), 0u);
  EXPECT_EQ(rd16(ws(), entry_of("FUNCTION") + sym::Uses), uf);
  EXPECT_EQ(rd16(ws(), entry_of("HELPER") + sym::Uses), uh);
  EXPECT_EQ(rd16(ws(), entry_of("LOC") + sym::Uses), ul);
  EXPECT_EQ(rd16(ws(), entry_of("VARIABLE") + sym::Uses), uv);
  type({"⎕EX 2 8⍴'FUNCTIONVARIABLE'"});
  EXPECT_EQ(entry_of("FUNCTION"), 0u);
  EXPECT_EQ(entry_of("HELPER"), 0u);
  EXPECT_EQ(entry_of("VARIABLE"), 0u);
}

// The symbol table fills while the names are entered: SYMBOL TABLE FULL,
// every use added given back (new entries freed again), nothing defined.
TEST_F(Overlays, SymbolTableFullGivesTheUsesBack) {
  type({"EX←1", "∇F", "Q1+Q2+Q3+Q4+Q5+Q6+EX", "∇", "OV←0 ⎕OV 'F'", "⎕EX 'F'"});
  ASSERT_EQ(entry_of("Q1"), 0u);
  const std::uint16_t ex_uses = rd16(ws(), entry_of("EX") + sym::Uses);
  auto free_entries = [&] {
    std::uint32_t n = 0;
    const std::uint32_t entries = rd16(ws(), hdr::BucketEntries);
    for (std::uint32_t i = 0; i < entries; ++i)
      if (rd8(ws(), kBucketArea + kSymtabEntrySize * i + sym::Length) == 0) ++n;
    return n;
  };
  for (int i = 0; free_entries() > 3; ++i) type({"Z" + std::to_string(i) + "←0"});
  EXPECT_EQ(first_line(type({"1 ⎕OV OV"})), "SYMBOL TABLE FULL");
  EXPECT_EQ(free_entries(), 3u);
  EXPECT_EQ(entry_of("F"), 0u);
  EXPECT_EQ(rd16(ws(), entry_of("EX") + sym::Uses), ex_uses);
  // With room for its names it unpacks.
  type({"⎕EX 10 4⍴'Z0  Z1  Z2  Z3  Z4  Z5  Z6  Z7  Z8  Z9  '"});
  EXPECT_EQ(type({"1 ⎕OV OV"}), "F\n");
  EXPECT_EQ(rd16(ws(), entry_of("EX") + sym::Uses), ex_uses + 1);
}

// A large overlay takes its own size in the workspace and little more:
// with the free space filled to leave just enough, packing and unpacking
// work; with a little less they are WS FULL and the workspace keeps what
// it had.
class OverlayRoom : public DefiningSessionOn<::testing::Test, 4 * 1024 * 1024> {
 protected:
  std::uint32_t free_space() {
    force_gcol(ws());
    return rd32(ws(), hdr::StackPointer) - rd32(ws(), hdr::HeapTop);
  }
  bool works(const std::string& out) { return out.empty(); }
  // Erases the names in `undo` (directly: a full workspace may not run a
  // line), then makes a fixed error, so that every try starts with the
  // same error message kept in the workspace.
  void reset(std::initializer_list<const char*> undo) {
    for (const char* name : undo)
      if (const std::uint32_t e = entry_of(name); e != 0) erase_object(e, ws());
    force_gcol(ws());
    type({"÷0"});
  }
  // The largest filler (FILL←n⍴' ') with which `line` works, `undo` run
  // after each try; `line` must fail with the whole free space filled.
  std::uint32_t largest_filler(const std::string& line, std::initializer_list<const char*> undo) {
    reset(undo);
    std::uint32_t lo = 0, hi = free_space();
    type({"FILL←0⍴' '"});
    EXPECT_TRUE(works(type({line}))) << "with no filler";
    reset(undo);
    while (hi - lo > 4) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      // A filler that does not fit itself counts as too large.
      if (works(type({"FILL←" + std::to_string(mid) + "⍴' '"})) && works(type({line}))) lo = mid;
      else hi = mid;
      reset(undo);
    }
    return lo;
  }
  void TearDown() override {
    EXPECT_TRUE(heap_consistent(ws()));
    EXPECT_EQ(check_integrity(ws()), 0);
    DefiningSessionOn::TearDown();
  }
};

TEST_F(OverlayRoom, PackNeedsTheOverlaysSize) {
  type({"V←125000⍴0.5", "OV←0 ⎕OV 'V'"});
  const std::uint32_t size = rd32(ws(), rd32(ws(), entry_of("OV") + sym::Value) + ovl::Size);
  ASSERT_GT(size, 1000000u);
  reset({"OV"});
  const std::uint32_t n = largest_filler("OV←0 ⎕OV 'V'", {"FILL", "OV"});

  ASSERT_EQ(type({"FILL←" + std::to_string(n) + "⍴' '"}), "");
  EXPECT_LT(free_space(), size + 1024);
  EXPECT_EQ(type({"OV←0 ⎕OV 'V'"}), "");
  EXPECT_EQ(rd32(ws(), rd32(ws(), entry_of("OV") + sym::Value) + ovl::Size), size);
  reset({"FILL", "OV"});

  ASSERT_EQ(type({"FILL←" + std::to_string(n + 4) + "⍴' '"}), "");
  reset({});
  const std::uint32_t before = free_space();
  const std::uint32_t v = rd32(ws(), entry_of("V") + sym::Value);
  EXPECT_EQ(first_line(type({"OV←0 ⎕OV 'V'"})), "WS FULL");
  reset({});
  EXPECT_EQ(free_space(), before);
  EXPECT_EQ(rd32(ws(), entry_of("V") + sym::Value), v);
  EXPECT_EQ(type({"⎕NC 'OV'"}), "0\n");
  EXPECT_EQ(type({"(⍴V),+/V"}), "125000 62500\n");
}

TEST_F(OverlayRoom, UnpackNeedsTheObjectsSize) {
  type({"V←125000⍴0.5", "OV←0 ⎕OV 'V'"});
  reset({"V"});
  const std::uint32_t size = rd32(ws(), rd32(ws(), entry_of("OV") + sym::Value) + ovl::Size);
  const std::uint32_t n = largest_filler("R←1 ⎕OV OV", {"FILL", "V", "R"});

  ASSERT_EQ(type({"FILL←" + std::to_string(n) + "⍴' '"}), "");
  EXPECT_LT(free_space(), size + 2048);
  EXPECT_EQ(type({"R←1 ⎕OV OV"}), "");
  // (Too full to run a line: the values are read directly.)
  EXPECT_EQ(rd32(ws(), rd32(ws(), entry_of("V") + sym::Value) + obj::Shape), 125000u);
  EXPECT_EQ(rd8(ws(), rd32(ws(), entry_of("R") + sym::Value) + obj::Shape + 8), internal("V"));
  reset({"FILL", "V", "R"});

  ASSERT_EQ(type({"FILL←" + std::to_string(n + 4) + "⍴' '"}), "");
  reset({});
  const std::uint32_t before = free_space();
  const std::uint32_t v = entry_of("V");
  const std::uint16_t uses = v ? rd16(ws(), v + sym::Uses) : 0;
  EXPECT_EQ(first_line(type({"R←1 ⎕OV OV"})), "WS FULL");
  reset({});
  EXPECT_EQ(free_space(), before);
  EXPECT_EQ(entry_of("V"), v);
  if (v != 0) {
    EXPECT_EQ(rd16(ws(), v + sym::Uses), uses);
  }
  EXPECT_EQ(type({"⎕NC 2 1⍴'VR'"}), "0 0\n");
}

// The references of every directory entry, 16-bit in token strings, name
// their entry again; anything else names none.
TEST(OverlayReferences, SixteenBitForms) {
  for (std::uint32_t k = 0; k < ovl::kMaxEntries; ++k)
    ASSERT_EQ(overlay_entry_of_reference(overlay_reference(k) & 0xFFFF, ovl::kMaxEntries), k);
  EXPECT_EQ(overlay_reference(ovl::kMaxEntries - 1) & 0xFFFF, 0x8000u);
  EXPECT_EQ(overlay_entry_of_reference(0, ovl::kMaxEntries), -1);
  EXPECT_EQ(overlay_entry_of_reference(0xFFF4, ovl::kMaxEntries), -1);  // not a multiple of 8
  EXPECT_EQ(overlay_entry_of_reference(0xFFE8, 2), -1);                 // the third entry of two
}

// A damaged overlay is DOMAIN ERROR, and nothing is defined: every
// corruption is made in a fresh copy of a sound overlay holding F (which
// refers to G and a long name) and the variable V.
struct Damage {
  const char* what;
  std::function<void(Ws ws, std::uint32_t ov)> apply;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

class DamagedOverlays : public Overlays, public ::testing::WithParamInterface<Damage> {};

// The first packed object and the line after it.
std::uint32_t line_after_header(Ws ws, std::uint32_t ov) {
  return ovl::HeaderSize + ((rd32(ws, ov + ovl::HeaderSize + 4) & 0xFFFFFF) + 3) / 4 * 4;
}
// The offset in the line of the first symbol reference (0xFF then a byte divisible by 8).
std::uint32_t first_reference(Ws ws, std::uint32_t ov, std::uint32_t line) {
  const std::uint32_t end = line + (rd32(ws, ov + line + 4) & 0xFFFFFF);
  for (std::uint32_t i = end - 2; i > line + tl::Body; --i)
    if (rd8(ws, ov + i) == 0xFF && rd8(ws, ov + i + 1) % 8 == 0 && rd8(ws, ov + i + 1) != 0) return i;
  return 0;
}

TEST_P(DamagedOverlays, RefusedBeforeAnythingChanges) {
  type({"∇F", "G+LONGER", "∇", "V←1 2 3", "OV←0 ⎕OV 2 1⍴'FV'", "D←OV", "⎕EX 2 1⍴'FV'"});
  const std::uint32_t d = value("D");
  ASSERT_NE(d, 0u);
  GetParam().apply(ws(), d);
  EXPECT_EQ(first_line(type({"1 ⎕OV D"})), "DOMAIN ERROR") << GetParam().what;
  EXPECT_EQ(type({"⎕NC 2 1⍴'FV'"}), "0 0\n") << GetParam().what;
  EXPECT_EQ(entry_of("LONGER"), 0u) << GetParam().what;
  // The sound overlay still unpacks.
  EXPECT_EQ(type({"⍴2 ⎕OV OV"}), "2 1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedOverlays,
    ::testing::Values(
        Damage{"reference past the directory",
               [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t at = first_reference(ws, ov, line_after_header(ws, ov));
                 ASSERT_NE(at, 0u);
                 wr8(ws, ov + at, 0xFE);  // −512: the 64th entry of three
                 wr8(ws, ov + at + 1, 0x00);
               }},
        Damage{"reference not a multiple of 8",
               [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t at = first_reference(ws, ov, line_after_header(ws, ov));
                 ASSERT_NE(at, 0u);
                 wr8(ws, ov + at + 1, rd8(ws, ov + at + 1) | 4);
               }},
        Damage{"end record mark",
               [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t n = rd32(ws, ov + ovl::Entries);
                 wr32(ws, ov + rd32(ws, ov + ovl::DirEnd) - 8 * n - 8, 0);
               }},
        Damage{"entry count", [](Ws ws, std::uint32_t ov) { wr32(ws, ov + ovl::Entries, rd32(ws, ov + ovl::Entries) + 1); }},
        Damage{"packed count", [](Ws ws, std::uint32_t ov) { wr32(ws, ov + ovl::Packed, 3); }},
        Damage{"directory end past the object",
               [](Ws ws, std::uint32_t ov) { wr32(ws, ov + ovl::DirEnd, rd32(ws, ov + ovl::Size) + 8); }},
        Damage{"object size past the end",
               [](Ws ws, std::uint32_t ov) {
                 wr32(ws, ov + ovl::HeaderSize + 4, rd32(ws, ov + ovl::HeaderSize + 4) | 0xFFFFF0);
               }},
        Damage{"statement longer than its line",
               [](Ws ws, std::uint32_t ov) { wr16(ws, ov + line_after_header(ws, ov) + tl::Body, 0x7FF0); }},
        Damage{"variable's shape past its data",
               [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t n = rd32(ws, ov + ovl::Entries);
                 for (std::uint32_t k = 0; k < n; ++k) {
                   const std::uint32_t w4 = rd32(ws, ov + rd32(ws, ov + ovl::DirEnd) - 8 * (k + 1) + 4);
                   if (w4 >> 24 == SYM_VAR) wr32(ws, ov + (w4 & 0xFFFFFF) + obj::Shape, 1000);
                 }
               }},
        Damage{"name record's reference",
               [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t n = rd32(ws, ov + ovl::Entries);
                 for (std::uint32_t k = 0; k < n; ++k) {
                   const std::uint32_t w0 = rd32(ws, ov + rd32(ws, ov + ovl::DirEnd) - 8 * (k + 1));
                   if (w0 >> 24 == 6) wr32(ws, ov + (w0 & 0xFFFFFF), 0xFFFFFFF8u - 0x1000);
                 }
               }},
        // A call reads the locals at fixed places after the header's names:
        // a count past the header statement would have it read beyond.
        Damage{"header's local count",
               [](Ws ws, std::uint32_t ov) { wr16(ws, ov + ovl::HeaderSize + fnl::Locals, 40); }},
        Damage{"header's valence not its type's",
               [](Ws ws, std::uint32_t ov) { wr16(ws, ov + ovl::HeaderSize + fnl::HeaderWord, 1); }},
        Damage{"two entries of one name",
               [](Ws ws, std::uint32_t ov) {
                 // The last entry made (V's) takes the first one's name (F).
                 const std::uint32_t end = rd32(ws, ov + ovl::DirEnd), n = rd32(ws, ov + ovl::Entries);
                 wr32(ws, ov + end - 8 * n, rd32(ws, ov + end - 8));
               }},
        // A call reads the function's own name at a fixed place of its
        // header: it must be a reference there, to the function's entry.
        Damage{"header's own name not a reference",
               [](Ws ws, std::uint32_t ov) { wr8(ws, ov + ovl::HeaderSize + fnl::Names + 1, 0xFF); }},
        Damage{"header's own name another entry's",
               [](Ws ws, std::uint32_t ov) { wr8(ws, ov + ovl::HeaderSize + fnl::Names + 1, 0xF0); }},
        Damage{"header word with more than a valence",
               [](Ws ws, std::uint32_t ov) {
                 wr16(ws, ov + ovl::HeaderSize + fnl::HeaderWord, rd16(ws, ov + ovl::HeaderSize + fnl::HeaderWord) | 0x0100);
               }},
        Damage{"statement without its opening tag",
               [](Ws ws, std::uint32_t ov) { wr8(ws, ov + line_after_header(ws, ov) + tl::Body + 2, TT_COMMENT); }},
        Damage{"an invalid name", [](Ws ws, std::uint32_t ov) {
                 const std::uint32_t at = rd32(ws, ov + ovl::DirEnd) - 8;
                 wr32(ws, ov + at, (rd32(ws, ov + at) & 0xFF00FFFFu) | (internal("1") << 16));
               }}),
    [](const ::testing::TestParamInfo<Damage>& p) {
      std::string name;
      for (const char* c = p.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
}  // namespace overlays_test
}  // namespace zema::test
