// A component file's numbered invariants (C1–C8, component_space.h): one
// damage each to a sound store, named by the number of the invariant it
// breaks; and the check at a change's commit point, in the builds that
// check invariants, stops the process naming the invariant.
#include <gtest/gtest.h>

#include <string>

#include "files/component_space.h"
#include "host/invariant_check.h"
#include "tests/unit/files/component_fixture.h"

namespace zema::component_test {
namespace {

constexpr std::size_t kDirectory = 5 * 256;  // file 1's directory in a fresh store

class ComponentInvariants : public ComponentFileTest {
 protected:
  void SetUp() override {
    ComponentFileTest::SetUp();
    ComponentFile f;
    make(f);
    for (std::uint8_t seed = 1; seed <= 3; ++seed) ASSERT_EQ(f.append(image(10, seed)), kComponentOk);
    f.close();
    good_ = file_bytes(path_);
    expect_sound(path_);
  }
  std::size_t header_at(std::uint32_t k) const {
    return std::size_t(get_be32(good_, kDirectory + rdir::entry_offset(k))) * kRecordBytes;
  }
  std::vector<std::uint8_t> good_;
};

TEST_F(ComponentInvariants, EachDamageIsNamedByTheInvariantItBreaks) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int number;
  };
  const std::size_t entry1 = kDirectory + rdir::entry_offset(1);
  const Case cases[] = {
      {"the master directory's tag", mdir::kTag, 0, 1},
      {"a component's bytes occupied", header_at(1) + comp::kBytes, 3 * kRecordBytes, 3},
      {"a component's run outside the file", entry1, 0x100000, 4},
      {"two components on one run", kDirectory + rdir::entry_offset(2), get_be32(good_, entry1), 5},
      {"the directory's used bytes", kDirectory + rdir::kUsed, get_be32(good_, kDirectory + rdir::kUsed) + 256, 6},
      {"a held count with nothing held", kDirectory + rdir::kHeldCount, 1, 7},
      {"a component's entry marked damaged", entry1 + 4, kComponentDamaged, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = good_;
    put_be32(bad, c.offset, c.value);
    const ComponentCheckReport r = check_component_bytes(bad);
    ASSERT_FALSE(r.sound());
    EXPECT_EQ(component_problem_invariant(r.problems.front()), c.number) << r.problems.front();
  }
  // Two free extents side by side (past the runs in use: the records
  // between are only lost).
  std::vector<std::uint8_t> bad = good_;
  auto q = decode_free_queue(std::span<const std::uint8_t>(bad).subspan(256, 512));
  ASSERT_TRUE(q);
  q->extents = {{100, 2}, {102, 3}};
  encode_free_queue(*q, std::span<std::uint8_t>(bad).subspan(256, 512));
  const ComponentCheckReport r = check_component_bytes(bad);
  ASSERT_FALSE(r.sound());
  EXPECT_EQ(component_problem_invariant(r.problems.front()), 2) << r.problems.front();
}

// A change committed on a file that no longer keeps its invariants (here
// damaged behind the tie's back, where a fault of the store would) stops
// the process at the commit point, naming the invariant.
TEST_F(ComponentInvariants, TheCommitPointStopsTheProcessNamingTheInvariant) {
  if constexpr (!kCheckInvariants) GTEST_SKIP() << "this build does not check invariants";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ComponentFile f;
        if (f.open(path_, true) != kComponentOk) std::abort();
        f.set_settings({.sync_at_commit = false});
        if (f.append(image(10, 4)) != kComponentOk) std::abort();
        // Component 1's header: a holding user without a hold.
        poke_word(path_, header_at(1) + comp::kHoldUser, 2000);
        (void)f.append(image(10, 5));
      },
      "invariant C7 broken at a change committed to component file .*store.aqf: holds agree");
}

}  // namespace
}  // namespace zema::component_test
