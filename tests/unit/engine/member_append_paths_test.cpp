// Members of instances read and changed by appends: a method that joins
// items to its instance's property in a loop reads the property each time
// (its value word lies inside the instance, which a compaction may move
// while the copy is made), dotted reads and writes from outside, ⎕THIS,
// fields of instances in arrays, ⎕CLONE and values built by appends in
// place (with spare slots) handed to properties. Every length must come
// out right at every gap before WS FULL, with the heap whole; random
// sessions of such statements print the same with the shortcuts off and
// on, ⎕WA included. A fixed sample runs by default, the whole campaign
// under the label fuzz.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/shortcut_sessions.h"
#include "interpreter/workspace/arrays.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace member_append_paths_test {
namespace {

// A class whose methods append to its property P in loops, reading it
// between appends, and a variable R built by appends in place before any
// class exists (so that it keeps spare slots) that methods and dotted
// assignments hand to P.
const std::vector<std::string> kDefinitions = {
    "∇R←BUILD N;I", "R←,⊂'x'", ":For I :In ⍳N", "R←R,⊂I⍴'ab'", ":EndFor", "∇",
    "∇MAKE N;I", "R←,⊂'x'", ":For I :In ⍳N", "R←R,⊂I⍴'ab'", ":EndFor", "∇",
    "MAKE 60",
    "∇K {", "P", "Q←0",
    "∇Enc N;I", "P←⍬", ":For I :In ⍳N", "P←P,⊂'ab'", ":EndFor", "∇",
    "∇Flat N;I", "P←⍬", ":For I :In ⍳N", "P←P,I", ":EndFor", "∇",
    "∇Big N;I", "P←⍬", ":For I :In ⍳N", "P←P,⊂⍳200", ":EndFor", "∇",
    "∇Paren N;I", "P←⍬", ":For I :In ⍳N", "P←(P),⊂I", ":EndFor", "∇",
    "∇Read N;I;T", "P←⍬", ":For I :In ⍳N", "T←P", "P←T,⊂⍴P", ":EndFor", "∇",
    "∇This N;I", "P←⍬", ":For I :In ⍳N", "⎕THIS.P←⎕THIS.P,⊂I", ":EndFor", "∇",
    "∇Held N;I", "P←R", ":For I :In ⍳N", "P←P,⊂I⍴'cd'", ":EndFor", "∇",
    "∇Z←Get", "Z←P", "∇",
    "}",
    "O←⎕NEW 'K'", "O2←⎕NEW 'K'", "FILL←0"};

class MemberAppendPaths : public test::WsSessionTest {
 protected:
  MemberAppendPaths() : WsSessionTest("memberappends") {}
  void TearDown() override {
    s_.reset();
    shortcuts_on() = true;
    WsSessionTest::TearDown();
  }
  Ws ws() const { return s_->ws(); }
  std::string type(std::initializer_list<std::string> lines) { return s_->type(lines); }
  std::uint32_t entry_of(const std::string& name) const { return test::symbol_entry(name, ws()); }
  // A new session with the definitions in place.
  void define() {
    s_.reset();
    s_ = std::make_unique<test::WsSession>(task_, 2 * 1024 * 1024);
    std::string printed;
    for (const std::string& l : kDefinitions) printed += type({l});
    // Only the ∇ editor's line prompts.
    ASSERT_EQ(printed.find_first_not_of("[]0123456789 "), std::string::npos) << printed;
  }
  // FILL becomes a vector meant to leave `gap` bytes free; false when the
  // workspace has not that much room.
  bool leave_gap(std::uint32_t gap) {
    const std::uint32_t free = rd32(ws(), hdr::StackPointer) - rd32(ws(), hdr::HeapTop);
    if (free < gap + 200) return false;
    set_fill((free - 20 - gap) / 4);
    return true;
  }
  // FILL an empty vector again, so that what it held back is free.
  void drop_gap() { set_fill(0); }

 private:
  void set_fill(std::uint32_t n) {
    const std::uint32_t filler = new_array(ET_INT, 1, &n, ws());
    const std::uint32_t e = entry_of("FILL");
    mgarb(rd32(ws(), e + sym::Value), ws());
    wr32(ws(), e + sym::Value, filler);
    set_owner(filler, e, OK_SYMBOL, ws());
  }
  std::unique_ptr<test::WsSession> s_;
};

// Each statement runs with gaps from less than an item to more than the
// property's value left free, so that an allocation inside the loop or the
// read compacts and moves the instance: the check holds after it, or the
// statement is WS FULL; the heap stays whole either way. Before the read of
// a member found its value word again after the allocation, `O.Enc 761` at
// some gaps copied from a stale word (a copy of about 4 GB).
TEST_F(MemberAppendPaths, EveryGapGivesTheRightValueOrWsFull) {
  struct Case {
    const char* statement;
    const char* check;  // 1 after it
  };
  const Case cases[] = {
      {"O.Enc 761", "(761=⍴O.P)∧∧/O.P≡¨⊂'ab'"},
      {"O.Flat 900", "O.P≡⍳900"},
      {"O.Big 40", "(40=⍴O.P)∧∧/O.P≡¨⊂⍳200"},
      {"O.Paren 300", "O.P≡⍳300"},
      {"O.Read 120", "O.P≡,¨¯1+⍳120"},
      {"O.This 200", "O.P≡⍳200"},
      {"O.Held 30", "O.P≡R,(⍳30)⍴¨⊂'cd'"},
      {"O.P←R ⋄ O.Q←O.P", "(O.Q≡R)∧O.P≡BUILD 60"},
      {"O.Enc 50 ⋄ O2.Flat 50 ⋄ A←(O O2).P", "A≡(50⍴⊂'ab')(⍳50)"},
      {"O.Held 10 ⋄ C←O.⎕CLONE 2", "(2=⍴C)∧∧/(⊂R,(⍳10)⍴¨⊂'cd')≡¨C.P"},
      {"O.P←R ⋄ A←O.Get", "A≡R"},
  };
  const int limit = test::campaign_rounds("ZEMA_MEMBER_APPEND_GAPS", 16, 600);
  for (const Case& c : cases) {
    int full = 0, done = 0;
    for (int k = 0; k < limit; ++k) {
      const std::uint32_t gap = 200 + 160000 * static_cast<std::uint32_t>(k) / static_cast<std::uint32_t>(limit);
      ASSERT_NO_FATAL_FAILURE(define());
      ASSERT_NE(spare_slot_bytes(rd32(ws(), entry_of("R") + sym::Value), ws()), 0u);
      if (!leave_gap(gap)) break;
      const std::string out = type({c.statement});
      ASSERT_TRUE(heap_consistent(ws())) << c.statement << " with " << gap;
      ASSERT_EQ(check_integrity(ws()), IF_OK) << c.statement << " with " << gap;
      drop_gap();
      if (out.find("WS FULL") != std::string::npos) {
        ++full;
        continue;
      }
      ++done;
      EXPECT_EQ(out, "") << c.statement << " with " << gap;
      EXPECT_EQ(type({c.check}), "1\n") << c.statement << " with " << gap;
      ASSERT_TRUE(heap_consistent(ws())) << c.check << " after " << c.statement << " with " << gap;
    }
    EXPECT_GT(done, 0) << c.statement << ", " << full << " times WS FULL";
  }
}

// ---- the random sessions ----------------------------------------------------------

const char* pick(std::mt19937& gen, const std::vector<const char*>& v) { return v[gen() % v.size()]; }

const std::vector<const char*> kMethods = {"Enc", "Flat", "Big", "Paren", "Read", "This", "Held"};
const std::vector<const char*> kValues = {"R", "⊂R", "⍳5", "'abc'", "(⍳3) 'xy'", "⍬", "O.P", "2⊃R", "R,⊂'q'"};

// A statement that appends to a member, reads one, or copies an instance.
std::string statement(std::mt19937& gen) {
  const std::string o = pick(gen, {"O", "O2"});
  switch (gen() % 12) {
    case 0: return o + "." + pick(gen, kMethods) + " " + std::to_string(gen() % 60);
    case 1: return o + ".P←" + pick(gen, kValues);
    case 2: return o + ".P←" + o + ".P,⊂" + pick(gen, kValues);
    case 3: return "T←(O O2).P";
    case 4: return "T←" + o + ".Get";
    case 5: return "(O O2).Q←⊂" + std::string(pick(gen, kValues));
    case 6: return "C←" + o + ".⎕CLONE " + std::to_string(gen() % 3);
    case 7: return "R←R,⊂" + std::string(pick(gen, kValues));
    case 8: return "MAKE " + std::to_string(gen() % 80);
    case 9: return o + "." + pick(gen, kMethods) + " " + std::to_string(gen() % 30) + " ⋄ T←" + o + ".P";
    case 10: return "⍴¨(O O2).P";
    default: return "≡" + o + ".P";
  }
}

TEST_F(MemberAppendPaths, RandomSessionsPrintTheSameWithTheShortcutsOffAndOn) {
  const int rounds = test::campaign_rounds("ZEMA_MEMBER_APPEND_ROUNDS", 12, 3000);
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 gen(static_cast<std::uint32_t>(round) * 2654435761u + 23);
    std::vector<std::string> lines;
    for (int k = 6 + static_cast<int>(gen() % 14); k > 0; --k) {
      lines.push_back(statement(gen));
      lines.push_back("⎕WA ⋄ (O O2).P");
    }
    std::vector<std::string> printed[2];
    for (const bool on : {false, true}) {
      shortcuts_on() = on;
      ASSERT_NO_FATAL_FAILURE(define());
      const std::string what = "round " + std::to_string(round) + (on ? " on" : " off");
      for (const std::string& l : lines) {
        printed[on].push_back(type({l}));
        ASSERT_TRUE(heap_consistent(ws())) << what << " after " << l;
        ASSERT_EQ(check_integrity(ws()), IF_OK) << what << " after " << l;
      }
    }
    shortcuts_on() = true;
    test::expect_same_until_ws_full(round, lines, printed);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace member_append_paths_test
}  // namespace zema
