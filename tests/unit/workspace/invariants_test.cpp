// The workspace's numbered invariants (heap H1–H6, spare slots S1–S4,
// object pool P1–P7): a workspace that keeps them all, then one damage
// each that breaks one of them, named by number by the check; and the
// check the builds with ZEMA_CHECK_INVARIANTS run where the state changes
// reports the number and the place, and stops the process.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "interpreter/session/class_definition.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace invariants_test {
namespace {

// A workspace holding what every structure has: a simple vector S, a
// nested vector V that keeps spare slots, released
// objects, a class P and an instance I of it in the object pool.
class WorkspaceInvariants : public test::DefiningSession {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    install_class_definition_routes();
    type({"∇P {}", "I←⎕NEW P", "S←1 2 3", "V←'ab' 'cd'", "X←⍳50", "X←0"});
    s_ = value_of("S");
    v_ = value_of("V");
    // V made over into the one item 'cd' with the bytes before it spare,
    // as an append in place leaves a vector (the next compaction closes them).
    const std::uint32_t second = rd32(ws(), v_ + obj::Shape + 8);
    wr32(ws(), v_ + obj::Shape, 1);
    wr32(ws(), v_ + obj::Shape + 4, second);
    std::memset(ws() + v_ + table_end(), 0, second - table_end());
    mark_spare_slots(v_, second - table_end(), ws());
    pool_ = object_pool(ws());
    ASSERT_NE(rd8(ws(), v_ + obj::Flags1) & kSpareSlots, 0) << "V keeps no spare slots";
    ASSERT_NE(pool_, 0u);
    for (std::uint32_t s = 1; s < rd32(ws(), pool_ + pool::Capacity); ++s) {
      const std::uint32_t off = rd32(ws(), pool_ + pool::Table + 4 * s);
      if (off != 0 && rd8(ws(), off + obj::Type) == ET_INSTANCE) instance_ = off;
    }
    ASSERT_NE(instance_, 0u);
    const WorkspaceBreak none = workspace_broken(ws());
    ASSERT_EQ(none.number, 0) << none.prefix << none.number << ": " << none.sentence;
    ASSERT_TRUE(heap_consistent(ws()));
    ASSERT_TRUE(object_pool_consistent(ws()));
  }
  std::uint32_t value_of(const char* name) {
    const std::uint32_t e = test::symbol_entry(name, ws());
    EXPECT_NE(e, 0u) << name;
    return rd32(ws(), e + sym::Value);
  }
  // V's offset table's end and its first spare word, from the object.
  std::uint32_t table_end() { return obj::Shape + 4 + 4 * rd32(ws(), v_ + obj::Shape); }

  // A damage and the invariant it breaks.
  struct Damage {
    const char* what;
    char prefix;
    int number;
    std::function<void(Ws)> damage;
  };
  // Makes each damage in turn on a copy of the sound workspace and expects
  // `check` to name its invariant; the workspace is put back after each.
  template <std::size_t N>
  void expect_each_named(const Damage (&damages)[N], WorkspaceBreak (*check)(Ws)) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.what);
      std::string saved(reinterpret_cast<const char*>(ws()), rd32(ws(), hdr::Top));
      d.damage(ws());
      const WorkspaceBreak b = check(ws());
      EXPECT_EQ(std::string(1, b.prefix) + std::to_string(b.number), std::string(1, d.prefix) + std::to_string(d.number))
          << b.sentence;
      std::memcpy(ws(), saved.data(), saved.size());
      ASSERT_EQ(check(ws()).number, 0);
    }
  }

  std::uint32_t s_ = 0, v_ = 0, pool_ = 0, instance_ = 0;
};

TEST_F(WorkspaceInvariants, EachDamageIsNamedByTheInvariantItBreaks) {
  const Damage cases[] = {
      {"a size that is not a multiple of 4", 'H', 1, [&](Ws ws) { wr32(ws, s_ + obj::Size, rd32(ws, s_ + obj::Size) + 2); }},
      {"an owner kind that names no slot", 'H', 2, [&](Ws ws) { wr8(ws, s_ + obj::Kind, (rd8(ws, s_) & 0xF0) | 0x0F); }},
      {"an owner slot that holds another object", 'H', 3, [&](Ws ws) { wr32(ws, s_ - 4, rd32(ws, s_ - 4) + 16); }},
      {"a garbage count 4 high", 'H', 4, [&](Ws ws) { wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + 4); }},
      {"the lowest released object above the garbage", 'H', 5,
       [&](Ws ws) { wr32(ws, hdr::LowestReleased, rd32(ws, hdr::HeapTop)); }},
      {"spare slots on a vector of characters", 'S', 1, [&](Ws ws) { wr8(ws, v_ + obj::Type, ET_CHAR); }},
      {"the first spare word short of the items", 'S', 2,
       [&](Ws ws) { wr32(ws, v_ + table_end(), table_end() + 4); }},
      {"a spare word not zero", 'S', 3, [&](Ws ws) { wr32(ws, v_ + table_end() + 8, 7); }},
      {"an item's offset inside the spare slots", 'S', 4,
       [&](Ws ws) { wr32(ws, v_ + obj::Shape + 4, table_end() + 4); }},
      {"the pool of another element type", 'P', 2, [&](Ws ws) { wr8(ws, pool_ + obj::Type, ET_INT); }},
      {"slot 0 used", 'P', 3, [&](Ws ws) { wr32(ws, pool_ + pool::Table, instance_); }},
      {"an instance's class slot past the pool", 'P', 4,
       [&](Ws ws) { wr32(ws, instance_ + pobj::ClassSlot, rd32(ws, pool_ + pool::Capacity)); }},
      {"a count in use one high", 'P', 5, [&](Ws ws) { wr32(ws, pool_ + pool::InUse, rd32(ws, pool_ + pool::InUse) + 1); }},
      {"the free-slot search starting at slot 0", 'P', 6, [&](Ws ws) { wr32(ws, pool_ + pool::LowestFree, 0); }},
      {"an instance counting none of the references I holds", 'P', 7,
       [&](Ws ws) { wr32(ws, instance_ + pobj::RefCount, 0); }},
  };
  expect_each_named(cases, workspace_broken);
}

// The header check after a compaction names the same invariants from the
// header words alone, and finds nothing in a sound workspace.
TEST_F(WorkspaceInvariants, TheHeaderCheckNamesTheHeaderDamages) {
  const Damage cases[] = {
      {"a heap top past the stack", 'H', 1, [&](Ws ws) { wr32(ws, hdr::HeapTop, rd32(ws, hdr::StackPointer) + 4); }},
      {"a heap top not a multiple of 4", 'H', 1, [&](Ws ws) { wr32(ws, hdr::HeapTop, rd32(ws, hdr::HeapTop) + 2); }},
      {"more garbage than heap", 'H', 4,
       [&](Ws ws) { wr32(ws, hdr::Garbage, rd32(ws, hdr::HeapTop) - kClearHeapStart + 4); }},
      {"garbage without a lowest released object", 'H', 5, [&](Ws ws) { wr32(ws, hdr::LowestReleased, 0); }},
      {"the pool word naming another object", 'P', 2, [&](Ws ws) { wr32(ws, hdr::ObjectPool, s_); }},
  };
  ASSERT_NE(rd32(ws(), hdr::Garbage), 0u);
  EXPECT_EQ(header_broken(ws()).number, 0);
  expect_each_named(cases, header_broken);
}

// The whole check's cadence: after every compaction of a small heap; over
// a large one, once in kEventsPerCheck events and one more per
// kHeapBytesPerEvent bytes in use, whether lines or compactions.
TEST_F(WorkspaceInvariants, TheWholeCheckComesOnItsCadence) {
  const std::uint32_t top = rd32(ws(), hdr::HeapTop);
  ASSERT_LE(top - kClearHeapStart, kSmallHeap);
  while (!whole_check_due(false, ws())) {
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(whole_check_due(true, ws()));
  // The heap top as a heap of 4 MB would have it (only the word is read).
  const std::uint32_t large = kClearHeapStart + (4u << 20);
  wr32(ws(), hdr::HeapTop, large);
  const std::uint32_t every = kEventsPerCheck + (4u << 20) / kHeapBytesPerEvent;
  for (int round = 0; round < 2; ++round) {
    std::uint32_t events = 1;
    while (!whole_check_due(events % 2 == 0, ws())) ++events;
    EXPECT_EQ(events, every);
  }
  wr32(ws(), hdr::HeapTop, top);
}

// With the pool word cleared the pool object's owner slot no longer holds
// it, which the heap's H3 names first; the pool's own check names P1.
TEST_F(WorkspaceInvariants, InstancesWithoutAPoolBreakP1) {
  wr32(ws(), hdr::ObjectPool, 0);
  EXPECT_EQ(object_pool_broken(ws()), 1);
  EXPECT_EQ(heap_broken(ws()), 3);
  wr32(ws(), hdr::ObjectPool, pool_);
}

// The check at a change of state names the invariant and where, and stops.
TEST_F(WorkspaceInvariants, TheCheckStopsTheProcessNamingTheInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        wr32(ws(), hdr::Garbage, rd32(ws(), hdr::Garbage) + 4);
        check_workspace("the test's damage", ws());
      },
      "invariant H4 broken at the test's damage: the garbage count");
  EXPECT_DEATH(
      {
        wr32(ws(), v_ + table_end() + 8, 7);
        check_workspace("the test's damage", ws());
      },
      "invariant S3 broken at the test's damage: the other spare words are 0 \\(object at " + std::to_string(v_));
}

// In the builds that check invariants, an APL line that leaves the
// workspace damaged stops the process at the line's end.
TEST_F(WorkspaceInvariants, ALineEndingOnADamagedWorkspaceStopsTheProcess) {
  if constexpr (!kCheckInvariants) GTEST_SKIP() << "this build does not check invariants";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        wr32(ws(), instance_ + pobj::RefCount, 0);
        type({"1+1"});
      },
      "invariant P7 broken at the end of an input line");
}

}  // namespace
}  // namespace invariants_test
}  // namespace zema
