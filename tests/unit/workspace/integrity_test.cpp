// The workspace integrity check, the host's ⎕MOUNT access and extended
// errors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/charset.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/engine/line.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/engine/sysvars.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace integrity_test {
namespace {

using test::CaptureTask;
using test::CurrentTask;
using test::TestWorkspace;

// Fixture whose CurrentTask makes `task` current for the test's lifetime, so text the interpreter
// writes lands in task.output; each test makes its own TestWorkspace, so no state passes between
// tests.
class Integrity : public ::testing::Test {
 protected:
  CaptureTask task;
  // Declared after `task`, so it is built once `task` exists and, since members are destroyed in
  // reverse order, destroyed before `task` is.
  CurrentTask current{&task};

  static void run(const char* utf8, Ws ws) {
    // The line is converted to the interpreter's internal character set first, and that string's
    // byte count, not the UTF-8 count, is the length passed.
    const std::string t = utf8_to_internal(utf8);
    run_input_line(t.data(), static_cast<int>(t.size()), ws);
  }
  // Entry offset of a variable.
  static std::uint32_t entry_of(const char* utf8, Ws ws) {
    // A 0 answer, for a name with no entry, is reported as a test failure but is still returned to
    // the caller.
    const std::uint32_t e = test::symbol_entry(utf8, ws);
    EXPECT_NE(e, 0u) << utf8;
    return e;
  }
  // A workspace after a run of assignments, some of them failing.
  static void populate(Ws ws) {
    // Reassignments such as A←A, A←B and B←⍬, and the failing D←UNSET, leave released values in
    // the heap, which the first test's garbage assertion depends on; ⎕LX set here gives the damage
    // cases an object to corrupt.
    for (const char* line : {"A←1 2 3", "B←'ABC'", "LONGERNAME←5.5", "A←A", "C←(1 2)('X' 3)", "A←B", "⎕LX←'GO'",
                             "⎕FC←'.,'", "⎕PP←20", "⎕IO←2", "D←UNSET", "(E F)←1 2", "B←⍬", "LONGERNAME←'Z'"})
      run(line, ws);
  }
};

TEST_F(Integrity, ClearAndBusyWorkspacesPass) {
  TestWorkspace tw;
  // A fresh workspace passes before any line has run.
  EXPECT_EQ(check_integrity(tw.ws()), IF_OK);
  populate(tw.ws());
  EXPECT_GT(rd32(tw.ws(), hdr::Garbage), 0u);  // released values lie below live ones
  EXPECT_EQ(check_integrity(tw.ws()), IF_OK);
  // The check must hold both with garbage present and after force_gcol has collected it.
  force_gcol(tw.ws());
  EXPECT_EQ(check_integrity(tw.ws()), IF_OK);
}

TEST_F(Integrity, DamageIsFound) {
  // The word holding ⎕LX's value offset, taken once; the lambdas below copy it and read the offset
  // through it in each case's own workspace.
  const std::uint32_t lx = sysvar_value_word(sysvar::LX);
  struct Case {
    const char* what;
    std::function<void(Ws)> damage;
    int expected;
  } cases[] = {
      {"name length", [](Ws ws) { wr8(ws, entry_of("A", ws) + sym::Length, 31); }, IF_NAME_TOO_LONG},
      {"packed length", [](Ws ws) { wr8(ws, entry_of("A", ws) + 3, 2); }, IF_SHORT_NAME_LENGTH},
      {"packed padding", [](Ws ws) { wr8(ws, entry_of("A", ws) + 1, 0x61); }, IF_SHORT_NAME_PADDING},
      {"name object size",
       [](Ws ws) {
         // LONGERNAME's entry holds the offset of a separate name object, whose size word is then
         // grown by 4.
         const std::uint32_t name = rd32(ws, entry_of("LONGERNAME", ws) + sym::Name);
         wr32(ws, name + obj::Size, rd32(ws, name + obj::Size) + 4);
       },
       IF_NAME_OBJECT_SIZE},
      {"symbol kind", [](Ws ws) { wr8(ws, entry_of("A", ws) + sym::Type, 17); }, IF_SYMBOL_KIND},
      {"token-line mark",
       [](Ws ws) {
         const std::uint32_t v = rd32(ws, entry_of("C", ws) + sym::Value);
         // Overwrites the whole first flag byte of C's nested value.
         wr8(ws, v + obj::Flags1, 0x40);
       },
       IF_TOKEN_LINE_MARK},
      {"value beyond the heap top",
       [](Ws ws) { wr32(ws, entry_of("A", ws) + sym::Value, rd32(ws, hdr::HeapTop) + 16); }, IF_OFFSET_RANGE},
      {"value owner kind",
       [](Ws ws) {
         const std::uint32_t v = rd32(ws, entry_of("B", ws) + sym::Value);
         // The byte at a value's own offset holds its owner kind, so this makes B's value claim a
         // stack owner while a symbol entry still holds it.
         wr8(ws, v, OK_STACK);
       },
       IF_VALUE_OWNER_KIND},
      {"value owner word",
       [](Ws ws) {
         const std::uint32_t v = rd32(ws, entry_of("B", ws) + sym::Value);
         // The word just below a value names the word that owns it; pointing it at A's entry makes
         // B's value claim the wrong owner.
         wr32(ws, v - 4, entry_of("A", ws));
       },
       IF_VALUE_OWNER},
      {"object size", [=](Ws ws) { wr32(ws, rd32(ws, lx) + obj::Size, 0x100000); }, IF_HEAP_CHAIN},
      {"owner kind", [=](Ws ws) { wr8(ws, rd32(ws, lx), 6); }, IF_OWNER_KIND},
      {"pool kind without a pool", [=](Ws ws) { wr8(ws, rd32(ws, lx), OK_INSTANCE); }, IF_OWNER_KIND},
      {"owner slot", [=](Ws ws) { wr32(ws, rd32(ws, lx) - 4, sysvar_entry(sysvar::IO)); }, IF_OWNER_SLOT},
      {"owner beyond the top", [=](Ws ws) { wr32(ws, rd32(ws, lx) - 4, rd32(ws, hdr::Top)); }, IF_OFFSET_RANGE},
      {"garbage count", [](Ws ws) { wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + 4); }, IF_GARBAGE_COUNT},
  };
  // Each case gets its own populated workspace, asserted sound before the damage, so no damage
  // carries into the next case.
  for (const Case& c : cases) {
    TestWorkspace tw;
    populate(tw.ws());
    ASSERT_EQ(check_integrity(tw.ws()), IF_OK) << c.what;
    c.damage(tw.ws());
    EXPECT_EQ(check_integrity(tw.ws()), c.expected) << c.what;
  }
}

TEST_F(Integrity, AValuelessNamelessEntryIsEmptied) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  // An entry slot five entry sizes past the start of the bucket area, given a name length and a
  // stray value while typed undefined.
  const std::uint32_t e = kBucketArea + 5 * kSymtabEntrySize;
  wr8(ws, e + sym::Length, 2);
  wr8(ws, e + sym::Type, SYM_UNDEF);
  wr32(ws, e + sym::Value, 1234);
  // The check tidies such an entry instead of failing: it still answers IF_OK, but leaves the
  // length and the value at zero.
  EXPECT_EQ(check_integrity(ws), IF_OK);
  EXPECT_EQ(rd8(ws, e + sym::Length), 0);
  EXPECT_EQ(rd32(ws, e + sym::Value), 0u);
}

TEST_F(Integrity, MountTableThroughTheHost) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  // The mount table is filled with one byte value first, so bytes the row did not write can be
  // told apart from those it did.
  std::memset(lowglobals(ws).mount, 0x20, sizeof lowglobals(ws).mount);
  std::uint8_t row[260];
  std::memset(row, 0x61, sizeof row);
  std::uint8_t table[2600];
  // The 260-byte row lands at the start of the table and the whole 2600-byte table is copied out;
  // the loop checks that the other 2340 bytes keep the filler.
  change_qmount(ws, 260, row, table);
  EXPECT_EQ(std::memcmp(table, row, 260), 0);
  for (int i = 260; i < 2600; ++i) ASSERT_EQ(table[i], 0x20) << i;
  // A query changes nothing.
  std::uint8_t again[2600];
  // A length of 0 with no row leaves the table unchanged but still copies it out.
  change_qmount(ws, 0, nullptr, again);
  EXPECT_EQ(std::memcmp(table, again, sizeof table), 0);
}

TEST_F(Integrity, ExtendedErrors) {
  TestWorkspace tw;
  Ws ws = tw.ws();
  struct Case {
    int code;
    int major, minor;
  } cases[] = {{E_DOMAIN, 5, 4},    {E_WS_FULL, 1, 3},  {E_LENGTH, 5, 3},    {E_NONCE, 2, 4},
               {E_VALUE, 3, 2},     {E_INDEX, 5, 5},    {E_VALENCE, 5, 1},   {E_AXIS, 5, 6},
               {E_SYSTEM_LIMIT, 1, 8}, {E_STRUCTURED_CONTROL, 2, 10}, {E_FILE_IO, 6, 9},
               {E_LOGICAL_UNIT, 6, 14}, {E_INTERRUPT, 1, 1}, {E_DEFN, 0, 2}};
  // Each code must set both header words and print the message followed by a carriage return.
  for (const Case& c : cases) {
    task.output.clear();
    try {
      raise_extended_error_ascii(c.code, "Cannot assign", ws);
      // raise_extended_error_ascii is expected to throw every time, so reaching this line fails
      // the test.
      FAIL() << "returned";
    } catch (const AplError& e) {
      EXPECT_EQ(e.code, c.code);
    }
    EXPECT_EQ(rd16(ws, hdr::EtMajor), c.major) << c.code;
    EXPECT_EQ(rd16(ws, hdr::EtMinor), c.minor) << c.code;
    EXPECT_EQ(internal_to_utf8(task.output), "Cannot assign\r") << c.code;
  }
  // Under a trap, and without a message, no line is written.
  wr32(ws, hdr::TrapWord, 0x02000000);
  task.output.clear();
  EXPECT_THROW(raise_extended_error_ascii(E_DOMAIN, "hidden", ws), AplError);
  EXPECT_EQ(task.output, "");
  // The trap word is cleared so that the next case tests only a null message, which also writes
  // nothing.
  wr32(ws, hdr::TrapWord, 0);
  EXPECT_THROW(raise_extended_error(E_DOMAIN, nullptr, ws), AplError);
  EXPECT_EQ(task.output, "");
}

}  // namespace
}  // namespace integrity_test
}  // namespace zema
