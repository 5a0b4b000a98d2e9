// Results whose every element is written are not cleared first (⍴R, the
// scans and reductions, compress, grade, indexing, dyadic ⍳, deal, enlist, an
// indexed assignment that widens the variable): each is right however the
// room it takes was left, and its bytes past the last element are zero.
// Before each line the free room is spoilt and a large run of released
// garbage full of ones lies below the heap top, where a large result is
// laid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace unfilled_results_test {
namespace {

class UnfilledResults : public test::DefiningSessionOn<::testing::Test, 4u << 20> {
 protected:
  // Spoils the free room, and leaves a released run of 1.2 MB of ones
  // (below the values made next) for a large result to be laid over.
  void spoil() {
    ASSERT_EQ(type({"G←300000⍴¯1 ⋄ H←1 ⋄ H←⎕EX 'G'"}), "");
    const std::uint32_t top = rd32(ws(), hdr::HeapTop), sp = rd32(ws(), hdr::StackPointer);
    if (sp > top + 256) std::memset(ws() + top, 0xA5, sp - top - 256);
  }
};

TEST_F(UnfilledResults, EveryElementWrittenAndThePaddingZero) {
  struct Case {
    const char* line;   // makes Z
    const char* check;  // 1 when Z is right
  };
  const Case cases[] = {
      {"Z←⍴3 4 5⍴0", "Z≡3 4 5"},
      {"Z←+\\⍳5", "Z≡1 3 6 10 15"},
      {"Z←+\\2147483647 1", "Z≡2147483647 2147483648"},
      {"Z←×\\1.5 2 3", "Z≡1.5 3 9"},
      {"Z←⌈\\3 1 4 1 5", "Z≡3 3 4 4 5"},
      {"Z←+\\2 3⍴⍳6", "Z≡2 3⍴1 3 6 4 9 15"},
      {"Z←+\\300000⍴1", "(Z[1 2 300000]≡1 2 300000)∧∧/Z=⍳300000"},
      {"Z←+/2 3⍴⍳6", "Z≡6 15"},
      {"Z←2+/⍳6", "Z≡3 5 7 9 11"},
      {"Z←×/3 0⍴0", "Z≡1 1 1"},
      {"Z←⌊/3 0⍴0", "(3=⍴Z)∧∧/Z=⌊/⍬"},
      {"Z←+/(2 0⍴0)", "Z≡0 0"},
      {"Z←(1 0 1 1)/'abcd'", "Z≡'acd'"},
      {"Z←(1 0 1 1 0 1 1)/1.5 2 3 4 5 6 7", "Z≡1.5 3 4 6 7"},
      {"Z←(300000⍴1 0)/⍳300000", "Z≡¯1+2×⍳150000"},
      {"Z←1 0 1\\5 6", "Z≡5 0 6"},
      {"Z←⍋3 1 2", "Z≡2 3 1"},
      {"Z←⍒'bca'", "Z≡2 1 3"},
      {"Z←⍋,5", "Z≡,1"},
      {"Z←(10×⍳10)[3 1 2]", "Z≡30 10 20"},
      {"Z←'abcdef'[2 2⍴1 2 3 4]", "Z≡2 2⍴'abcd'"},
      {"Z←(2 3⍴⍳6)[2;1 3]", "Z≡4 6"},
      {"Z←(⍳300000)[⌽⍳300000]", "Z≡⌽⍳300000"},
      {"Z←5?5", "(⍳5)≡Z[⍋Z]"},
      {"Z←1 2 3 ⋄ Z[2]←2.5", "Z≡1 2.5 3"},
      {"Z←'abc'⍳'cxa'", "Z≡3 4 1"},
      {"Z←1 2 3⍳'ab'", "Z≡4 4"},
      {"Z←2.5 1 3⍳3 2.5 7", "Z≡3 1 4"},
      {"Z←(⍳300000)⍳300000 5 0", "Z≡300000 5 300001"},
      {"Z←(1 2)(3 4)⍳(3 4)(5 6)", "Z≡2 3"},
      {"Z←⍬⍳1 2", "Z≡1 1"},
      {"Z←∊(1 2)(3 4)", "Z≡1 2 3 4"},
      {"Z←∊'ab' 'c'", "Z≡'abc'"},
  };
  for (const Case& c : cases) {
    clear_workspace(ws());
    spoil();
    ASSERT_EQ(type({c.line}), "") << c.line;
    const std::uint32_t z = rd32(ws(), entry_of("Z") + sym::Value);
    const ArrayInfo zi = array_info(z, ws());
    const std::uint32_t end = z + rd32(ws(), z + obj::Size);
    const std::uint64_t used = zi.type == ET_BOOL ? 4 * ((std::uint64_t(zi.count) + 31) / 32)
                                                  : std::uint64_t(zi.count) * elem_bytes(zi.type);
    for (std::uint64_t p = zi.data + used; p < end; ++p)
      ASSERT_EQ(rd8(ws(), p), 0u) << c.line << ": byte " << (p - zi.data) << " past the data";
    EXPECT_EQ(type({c.check}), "1\n") << c.line;
    EXPECT_TRUE(heap_consistent(ws())) << c.line;
  }
}

}  // namespace
}  // namespace unfilled_results_test
}  // namespace zema
