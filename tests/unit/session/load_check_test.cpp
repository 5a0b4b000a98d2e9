// The load check against damages the commands after a load would meet:
// a saved workspace is changed at one place found through the session
// that saved it (the heap and symbol table lie at the same offsets in
// its file), and )LOAD must refuse it as WS INVALID and leave the
// session's work as it was; the undamaged file loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "interpreter/engine/call.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace load_check_test {
namespace {

using test::Bytes;
using test::read_file;
using test::write_file;
using Session = test::WsSession;

class LoadCheckTest : public test::WsSessionTest {
 protected:
  LoadCheckTest() : WsSessionTest("loadcheck") {}

  // The entry of `name` in the session's symbol table.
  static std::uint32_t entry_of(Session& s, const std::string& name) {
    const std::string text = utf8_to_internal(name);
    const NameRef r =
        look_up_name(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), s.ws());
    EXPECT_EQ(r.kind, NameKind::Found) << name;
    return r.entry;
  }
  static void put32(Bytes& b, std::uint32_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
  static void put16(Bytes& b, std::uint32_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
};

// Each case: what is damaged, and the change made to the file through the
// session that saved it.
struct Case {
  const char* what;
  std::function<void(Session&, Bytes&)> damage;
};

TEST_F(LoadCheckTest, DamagesTheCommandsWouldMeetAreRefused) {
  const Case cases[] = {
      // Displaying the instance reads its class name through this word.
      {"an instance's class-name symbol outside the table",
       [](Session& s, Bytes& b) {
         const std::uint32_t p = rd32(s.ws(), entry_of(s, "P") + sym::Value);
         const std::uint32_t o = find_object_instance(rd32(s.ws(), array_data(p, s.ws())), s.ws());
         put32(b, o + pobj::NameSymbol, 0x7FFFFFF0u);
       }},
      // )GRP and )COPY step from blank to blank through the members.
      {"a group's members not ended by a blank",
       [](Session& s, Bytes& b) {
         const std::uint32_t g = rd32(s.ws(), entry_of(s, "GR") + sym::Value);
         b[g + 12 + rd32(s.ws(), g + 8) - 1] = 'Z';
       }},
      {"a group's member text longer than its object",
       [](Session& s, Bytes& b) {
         const std::uint32_t g = rd32(s.ws(), entry_of(s, "GR") + sym::Value);
         put32(b, g + 8, rd32(s.ws(), g + obj::Size) + 4);
       }},
      {"a group's members with an empty one",
       [](Session& s, Bytes& b) {
         const std::uint32_t g = rd32(s.ws(), entry_of(s, "GR") + sym::Value);
         b[g + 12] = ' ';
       }},
      // A call reads the operator's names at places the header word gives.
      {"an operator's header word without its result mark",
       [](Session& s, Bytes& b) {
         const std::uint32_t h = rd32(s.ws(), entry_of(s, "OP") + sym::Value);
         put16(b, h + 12, rd16(s.ws(), h + 12) & 0x7FFF);
       }},
      {"an operator's header word with an unknown bit",
       [](Session& s, Bytes& b) {
         const std::uint32_t h = rd32(s.ws(), entry_of(s, "OP") + sym::Value);
         put16(b, h + 12, rd16(s.ws(), h + 12) | 0x2000);
       }},
      // Erasing F gives up two uses of V: its entry would be emptied while
      // V still holds its value.
      {"an entry counting fewer uses than the tokens naming it",
       [](Session& s, Bytes& b) { put16(b, entry_of(s, "V") + sym::Uses, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file;
    {
      Session s(task_, 512 * 1024);
      s.type({"V←⍳3", "W←'text'", ")GROUP GR V W", "∇Z←F", "Z←V+V", "∇", "∇Z←(G OP) R", "Z←G R", "∇", "∇Point {", "x←1", "}",
              "P←⎕NEW 'Point'", ")WSID GOOD", ")SAVE"});
      file = read_file(dir_ / "GOOD.aws");
      c.damage(s, file);
    }
    Session s(task_, 512 * 1024);
    s.type({"KEEP←'MINE'", ")WSID MINE"});
    expect_load_refused(s, file, "WS INVALID");
    EXPECT_EQ(s.type({"KEEP", ")WSID"}), "MINE\nMINE\n");
    // The undamaged workspace loads and is used.
    EXPECT_EQ(s.type({")LOAD GOOD"}).rfind("SAVED ", 0), 0u);
    EXPECT_EQ(s.type({")GRP GR", "F", "-OP 3", "P.x", ")ERASE F GR", "⎕NL 2 3"}), "V       W       \n2 4 6\n¯3\n1\nP\n");
  }
}

// A workspace saved by ⍎ from inside a function: the executed text's
// object is owned by a stack entry of the saved state indicator. With the
// entry's mark of ownership gone, popping the entry would leave the text
// behind and writing the entry again lose it (the next compaction found
// its owner holding another object: SYSTEM ERROR).
TEST_F(LoadCheckTest, StackEntryThatNoLongerOwnsItsObjectIsRefused) {
  {
    Session s(task_, 512 * 1024);
    s.type({"W←'work'", "∇G;L", "L←'local'", "⍎')SAVE EXEC'", "'two',L", "∇", ")WSID EXEC", "G"});
  }
  const Bytes good = read_file(dir_ / "EXEC.aws");
  const std::string text = utf8_to_internal(")SAVE EXEC");
  const std::uint32_t heap_top = rd32(const_cast<std::uint8_t*>(good.data()), hdr::HeapTop);
  // The text lies in G's line and in the executed text's object, a
  // character vector whose data follows its header and one shape word.
  Bytes bad = good;
  std::uint32_t entries = 0;
  for (auto at = good.begin(); (at = std::search(at, good.begin() + heap_top, text.begin(), text.end())) !=
                               good.begin() + heap_top;
       ++at) {
    const auto object = static_cast<std::uint32_t>(at - good.begin()) - 16;
    for (std::uint32_t e = heap_top; e + 6 <= bad.size(); e += 2) {
      if ((bad[e] & kOwnsObject) && rd32(bad.data(), e + 2) == object) {
        bad[e] &= static_cast<std::uint8_t>(~kOwnsObject);
        ++entries;
      }
    }
  }
  ASSERT_EQ(entries, 1u);
  Session s(task_, 512 * 1024);
  s.type({"KEEP←'MINE'", ")WSID MINE"});
  expect_load_refused(s, bad, "WS INVALID");
  // The undamaged workspace loads and ends the line that saved it.
  EXPECT_EQ(s.type({")LOAD EXEC"}).rfind("SAVED ", 0), 0u);
  EXPECT_EQ(s.type({"W", ")SIC", "⎕CR 'G'"}),
            "work\ntwolocal\nG;L          \nL←'local'    \n⍎')SAVE EXEC'\n'two',L      \n");
}


// A level's saved token register (or a stack entry) whose class says a
// system name (⎕ or ⍞, or a system variable's token) while its value holds
// another token: resuming the level read the value as the class says and
// ended in SYSTEM ERROR. Here the register the ⍎ level saved holds the
// statement's edge; its class is changed to a system name's.
TEST_F(LoadCheckTest, SystemNameEntryHoldingAnotherTokenIsRefused) {
  {
    Session s(task_, 512 * 1024);
    s.type({"W←'work'", "∇G;L", "L←'local'", "⍎')SAVE EXEC'", "'two',L", "∇", ")WSID EXEC", "G"});
  }
  const Bytes good = read_file(dir_ / "EXEC.aws");
  const std::uint32_t heap_top = rd32(const_cast<std::uint8_t*>(good.data()), hdr::HeapTop);
  Bytes bad = good;
  std::uint32_t entries = 0;
  for (std::uint32_t e = heap_top; e + 6 <= bad.size(); e += 2) {
    if (bad[e] == TC_EDGE && rd32(bad.data(), e + 2) == 1) {
      bad[e] = TC_SPECIAL;
      ++entries;
    }
  }
  ASSERT_GE(entries, 1u);
  Session s(task_, 512 * 1024);
  s.type({"KEEP←'MINE'", ")WSID MINE"});
  expect_load_refused(s, bad, "WS INVALID");
  EXPECT_EQ(s.type({")LOAD EXEC"}).rfind("SAVED ", 0), 0u);
  EXPECT_EQ(s.type({"W", ")SIC"}), "work\ntwolocal\n");
}

// Symbol entries, system variables and state-indicator frames as later
// commands meet them: )COPY wrote every entry with a name word as a record
// (a free entry holding a function's lines was listed from whatever its
// value word named), a system variable's entry or value out of its range
// was taken as it stood (⎕IO 2147483647 overflowed ⍳, a damaged ⎕LX entry
// sent )SAVE moving gigabytes), and a frame whose caller kept fewer
// entries than a return writes had )RESET write past the workspace. Each
// damaged image is refused by )LOAD and by )COPY, the session's work kept.
// So is a frame that keeps an error message without the ⎕ET it saved.
TEST_F(LoadCheckTest, DamagedEntriesSystemVariablesAndFramesAreRefused) {
  task_.names.temp_name1 = (dir_ / "copy1").string();
  task_.names.temp_name2 = (dir_ / "copy2").string();
  install_copy_commands();
  // Where the stack word at `addr` lies in the file: the stack segment
  // follows the heap.
  const auto in_file = [](const Bytes& b, std::uint32_t addr) {
    return addr - rd32(const_cast<std::uint8_t*>(b.data()), hdr::StackPointer) +
           rd32(const_cast<std::uint8_t*>(b.data()), hdr::HeapTop);
  };
  const auto free_entry = [](Session& s) {
    std::uint32_t e = kBucketArea;
    while (rd8(s.ws(), e + sym::Length) != 0) e += kSymtabEntrySize;
    return e;
  };
  // The oldest frame (H's, called from immediate execution), from its
  // link word.
  const auto oldest_frame = [](Session& s) {
    std::uint32_t link = rd32(s.ws(), hdr::SiLink);
    while (rd32(s.ws(), rd32(s.ws(), link)) != 0) link = rd32(s.ws(), link);
    return link - siframe::Link;
  };
  const Case cases[] = {
      {"a free entry with a name word and a function's lines",
       [&](Session& s, Bytes& b) {
         const std::uint32_t e = free_entry(s);
         put32(b, e + sym::Name, 0x01700000u);
         put32(b, e + sym::Value, rd32(s.ws(), entry_of(s, "F") + sym::Value));
       }},
      {"a name in one of the fixed entries past the system variables",
       [&](Session&, Bytes& b) { put32(b, kSymtabStart + 12 * kSymtabEntrySize + sym::Name, 0x01700000u); }},
      // )COPY of the workspace into itself fixed the record under a name
      // that no look-up found, entered again over the entry holding it:
      // the old value stayed, its owner's slot holding the new one.
      {"a name with a character no name holds",
       [&](Session& s, Bytes& b) {
         const std::uint32_t name = rd32(s.ws(), entry_of(s, "LONGER") + sym::Name);
         b[name + 8 + 5] = 0x82;
       }},
      // Two entries of one name: a look-up finds only the first, so a
      // )COPY fixed what it brought in the one and left the other's.
      {"two entries of one name",
       [&](Session& s, Bytes& b) { put32(b, entry_of(s, "K") + sym::Name, rd32(s.ws(), entry_of(s, "H") + sym::Name)); }},
      {"⎕LX's type, length and use count", [&](Session&, Bytes& b) { put32(b, sysvar_entry(sysvar::LX) + 8, ~0u); }},
      {"⎕PP's name word", [&](Session&, Bytes& b) { put32(b, sysvar_entry(sysvar::PP) + sym::Name, 0xC8u); }},
      {"⎕IO 2147483647", [&](Session&, Bytes& b) { put32(b, sysvar_value_word(sysvar::IO), 0x7FFFFFFFu); }},
      {"⎕PP 0", [&](Session&, Bytes& b) { put32(b, sysvar_value_word(sysvar::PP), 0); }},
      {"⎕CS 8", [&](Session&, Bytes& b) { put32(b, sysvar_value_word(sysvar::CS), 8); }},
      {"⎕PR 256", [&](Session&, Bytes& b) { put32(b, sysvar_value_word(sysvar::PR), 256); }},
      {"⎕RL 0", [&](Session&, Bytes& b) { put32(b, hdr::QuadRL, 0); }},
      {"⎕CT negative", [&](Session&, Bytes& b) { put16(b, hdr::QuadCT, 0xBFD3); }},
      {"⎕FC a number", [&](Session& s, Bytes& b) {
         // ⎕FC's entry takes V's array, V's entry nothing.
         const std::uint32_t v = entry_of(s, "V");
         const std::uint32_t a = rd32(s.ws(), v + sym::Value);
         put32(b, sysvar_value_word(sysvar::FC), a);
         put32(b, a - 4, sysvar_entry(sysvar::FC));
         put32(b, v + sym::Value, 0);
         b[v + sym::Type] = SYM_UNDEF;
       }},
      // H localised ⎕IO: its return puts the saved value back.
      {"a local record saving ⎕IO 7",
       [&](Session& s, Bytes& b) {
         const std::uint32_t frame = oldest_frame(s);
         std::uint32_t r = frame - siframe::RecordSize;
         while (rd16(s.ws(), r + 2) != sysvar_token(sysvar::IO)) r -= siframe::RecordSize;
         put32(b, in_file(b, r + 4), 7);
       }},
      {"a local record of ⎕IO saving another type",
       [&](Session& s, Bytes& b) {
         const std::uint32_t frame = oldest_frame(s);
         std::uint32_t r = frame - siframe::RecordSize;
         while (rd16(s.ws(), r + 2) != sysvar_token(sysvar::IO)) r -= siframe::RecordSize;
         b[in_file(b, r + 8)] = SYM_VAR;
       }},
      // H's return drops two entries above the stack pointer it saved and
      // writes its result into the third: here only the primer is left.
      // K, called while H's error was pending, keeps H's message and ⎕ET
      // for its return: without the ⎕ET the return left the message owned
      // by the frame's dead word (a )COPY then found it owned by nothing).
      {"a frame keeping an error message without its ⎕ET",
       [&](Session& s, Bytes& b) {
         const std::uint32_t frame = rd32(s.ws(), hdr::SiLink) - siframe::Link;
         ASSERT_NE(rd32(s.ws(), frame + siframe::Pending), 0u);
         put16(b, in_file(b, frame + siframe::Et1), 0xFFFF);
       }},
      {"a frame whose caller keeps one stack entry",
       [&](Session& s, Bytes& b) {
         const std::uint32_t frame = oldest_frame(s);
         put32(b, in_file(b, frame + siframe::StackPointer), rd32(s.ws(), hdr::Top) - 4 - kStackEntrySize);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file;
    {
      Session s(task_, 512 * 1024);
      s.type({"V←⍳3", "LONGER←'x'", "∇Z←F", "Z←V+V", "∇", "∇H;⎕IO", "⎕IO←0", "÷0", "∇", "H", "∇K", "÷0", "∇", "K", ")WSID GOOD",
              ")SAVE"});
      file = read_file(dir_ / "GOOD.aws");
      c.damage(s, file);
    }
    Session s(task_, 512 * 1024);
    s.type({"KEEP←'MINE'", ")WSID MINE"});
    expect_load_refused(s, file, "WS INVALID");
    // The copy compacts the heap before it reads the source: the work is
    // kept, not its bytes.
    EXPECT_EQ(s.type({")COPY BAD"}), "WS INVALID\n");
    EXPECT_EQ(s.type({"KEEP", ")WSID"}), "MINE\nMINE\n");
    // The undamaged workspace loads, returns from H and is used.
    EXPECT_EQ(s.type({")LOAD GOOD"}).rfind("SAVED ", 0), 0u);
    EXPECT_EQ(s.type({"⎕IO", ")RESET", "⎕IO", "F", "⍳3"}), "0\n1\n2 4 6\n1 2 3\n");
    EXPECT_EQ(s.type({")COPY GOOD F"}).rfind("SAVED ", 0), 0u);
  }
}

// A nested vector that appends left with spare slots, as a dump made
// without a compaction keeps it: made here in the saved file from R, its
// first four items cleared into spare slots before the fifth, which stays
// its one item (the garbage count and the lowest released object as the
// appends would leave them). Sound, it loads, takes more items and
// compacts; with a field of it damaged, or the mark on another object,
// )LOAD refuses it and keeps the session's work.
TEST_F(LoadCheckTest, SpareSlotsLoadWhenSoundAndAreRefusedWhenDamaged) {
  Bytes good;
  std::uint32_t r = 0, w = 0;
  {
    Session s(task_, 512 * 1024);
    s.type({"R←'ab' 'cd' 'ef' 'gh' 'ij'", "W←'text'", ")WSID SPARE", ")SAVE"});
    good = read_file(dir_ / "SPARE.aws");
    r = rd32(s.ws(), entry_of(s, "R") + sym::Value);
    w = rd32(s.ws(), entry_of(s, "W") + sym::Value);
  }
  const auto word = [](const Bytes& b, std::uint32_t at) { return rd32(const_cast<std::uint8_t*>(b.data()), at); };
  const std::uint32_t table_end = obj::Shape + 8;  // one item's table
  const std::uint32_t lowest = word(good, r + obj::Shape + 4 + 4 * 4);
  Bytes spare = good;
  put32(spare, r + obj::Shape, 1);
  put32(spare, r + obj::Shape + 4, lowest);
  std::memset(spare.data() + r + table_end, 0, lowest - table_end);
  put32(spare, r + table_end, lowest);
  spare[r + obj::Flags1] |= kSpareSlots;
  put32(spare, hdr::Garbage, word(good, hdr::Garbage) + lowest - table_end);
  const std::uint32_t released = word(good, hdr::LowestReleased);
  if (released == 0 || released > r) put32(spare, hdr::LowestReleased, r);

  const Case damages[] = {
      {"the lowest item's offset past an item", [&](Session&, Bytes& b) { put32(b, r + table_end, lowest + 4); }},
      {"the lowest item's offset short of it", [&](Session&, Bytes& b) { put32(b, r + table_end, lowest - 4); }},
      {"a spare word not zero", [&](Session&, Bytes& b) { put32(b, r + table_end + 8, 7); }},
      {"a compaction starting above it",
       [&](Session&, Bytes& b) { put32(b, hdr::LowestReleased, r + word(good, r + obj::Size) + 4); }},
      {"the mark on a simple vector", [&](Session&, Bytes& b) { b[w + obj::Flags1] |= kSpareSlots; }},
  };
  for (const Case& c : damages) {
    SCOPED_TRACE(c.what);
    Session s(task_, 512 * 1024);
    Bytes bad = spare;
    c.damage(s, bad);
    s.type({"KEEP←'MINE'", ")WSID MINE"});
    expect_load_refused(s, bad, "WS INVALID");
    EXPECT_EQ(s.type({"KEEP"}), "MINE\n");
  }
  Session s(task_, 512 * 1024);
  write_file(dir_ / "SPARE.aws", spare);
  EXPECT_EQ(s.type({")LOAD SPARE"}).rfind("SAVED ", 0), 0u);
  EXPECT_EQ(s.type({"R", "⍴R", "W"}), " ij \n1\ntext\n");
  // Joined where it lies (the slots are still there, their mark with
  // them), and closed by the save's compaction.
  EXPECT_EQ(s.type({"R←R,⊂'kl'", "R", "4 ⎕AT 'R'"}), " ij kl \n64 48\n");
  EXPECT_NE(rd8(s.ws(), rd32(s.ws(), entry_of(s, "R") + sym::Value) + obj::Flags1) & kSpareSlots, 0);
  EXPECT_NE(s.type({")SAVE"}).find(" SPARE"), std::string::npos);
  EXPECT_EQ(rd8(s.ws(), rd32(s.ws(), entry_of(s, "R") + sym::Value) + obj::Flags1) & kSpareSlots, 0);
  EXPECT_EQ(s.type({")LOAD SPARE"}).rfind("SAVED ", 0), 0u);
  EXPECT_EQ(s.type({"R", "4 ⎕AT 'R'"}), " ij kl \n64 48\n");
}

}  // namespace
}  // namespace load_check_test
}  // namespace zema
