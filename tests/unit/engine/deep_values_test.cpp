// Values nested from a few levels to ten thousand, some holding object
// references at the bottom, kept, moved, localised and released by APL
// lines while objects exist: each walk of a value for its references
// reaches every level, so that after every line each object's count is
// exactly the references kept to it, nothing is SYSTEM ERROR, and the
// instances the values held are freed with the last of them.
//
// The values are written into the workspace directly (a chain of nested
// scalars over a bottom array), so that any depth costs its size only.
// The default run takes a fixed sample of random cases; the whole
// campaign runs under the fuzz label.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/session/class_definition.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace deep_values_test {
namespace {

constexpr std::uint32_t kLevel = obj::Shape + 4;  // a nested scalar's header and its one offset

class DeepValues : public test::DefiningSessionOn<::testing::Test, 16u << 20> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    install_class_definition_routes();
  }

  // Runs a line; the pool, the heap and the exact counts are checked after
  // it, and no line may be SYSTEM ERROR.
  std::string line(const std::string& text) {
    const std::string out = type({text});
    EXPECT_EQ(out.find("SYSTEM ERROR"), std::string::npos) << text << "\n" << out;
    EXPECT_TRUE(object_pool_consistent(ws())) << text;
    EXPECT_TRUE(heap_consistent(ws())) << text;
    EXPECT_TRUE(object_reference_counts_consistent(true, ws())) << text;
    return out;
  }

  // The variable `name` (which must have a value) becomes `bottom`, a
  // simple or nested array's bytes from byte 8, enclosed `levels` times.
  void assign_deep(const char* name, const std::vector<std::uint8_t>& bottom, std::uint32_t levels) {
    const std::uint32_t bottom_size = static_cast<std::uint32_t>(bottom.size()) + 8;
    const std::uint32_t size = levels * kLevel + bottom_size;
    const std::uint32_t a = getspc(size - 8, ws());
    for (std::uint32_t k = 0; k < levels; ++k) {
      const std::uint32_t at = a + k * kLevel;
      if (k > 0) wr32(ws(), at, 0);  // an item's first word: no owner kind
      wr32(ws(), at + obj::Size, size - k * kLevel);
      wr8(ws(), at + obj::Type, ET_NESTED);
      wr8(ws(), at + obj::Flags9, 0);
      wr16(ws(), at + obj::Rank4, 0);
      wr32(ws(), at + obj::Shape, kLevel);
    }
    const std::uint32_t b = a + levels * kLevel;
    if (levels > 0) wr32(ws(), b, 0);
    wr32(ws(), b + obj::Size, bottom_size);
    std::memcpy(ws() + b + 8, bottom.data(), bottom.size());
    const std::uint32_t e = entry_of(name);
    mgarb(rd32(ws(), e + sym::Value), ws());
    wr32(ws(), e + sym::Value, a);
    set_owner(a, e, OK_SYMBOL, ws());
  }

  // The slot of the reference the variable `name` holds.
  std::uint32_t slot_of_variable(const char* name) {
    const std::uint32_t v = rd32(ws(), entry_of(name) + sym::Value);
    return rd32(ws(), array_data(v, ws()));
  }
};

// Bytes from byte 8 of a simple vector of `type` with `words` words of data.
std::vector<std::uint8_t> vector_bytes(std::uint8_t type, const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> b(obj::Shape + 4 + 4 * words.size() - 8, 0);
  b[obj::Type - 8] = type;
  const std::uint16_t rank4 = 4;
  std::memcpy(&b[obj::Rank4 - 8], &rank4, 2);
  const auto n = static_cast<std::uint32_t>(words.size());
  std::memcpy(&b[obj::Shape - 8], &n, 4);
  if (n != 0) std::memcpy(&b[obj::Shape + 4 - 8], words.data(), 4 * words.size());
  return b;
}

// The lines a case runs in random order on X, the deep value.
const std::vector<const char*>& moves() {
  static const std::vector<const char*> m = {
      "O.P←X",      "Y←O.P",         "F X",        "Y←X",         "Z←X X",    "Z←⊂X",  "Y←0",
      "Z←0",        "O.P←0",         "⎕EX 'Y'",    "G",           "W←F O.P",  "X←X",   "Q←⎕NEW 'CA'",
      "Q.P←Z",      "Q←0",           "Z←(⊂X),⊂Y",  "Y←⍬⍴⊂X",      "Z←⊃⊂X",    "O.P←O.P"};
  return m;
}

int rounds() { return test::campaign_rounds("ZEMA_DEEP_VALUES_ROUNDS", 24, 400); }

TEST_F(DeepValues, KeptMovedAndReleasedAtAnyDepth) {
  line("∇CA {");
  line("P");
  line("}");
  for (const char* l : {"⎕FX 'R←F N;X' 'X←N' 'R←⍴⍴X'", "⎕FX 'G;X' 'X←Y←0'", "O←⎕NEW 'CA'", "X←Y←Z←W←Q←0",
                        "R1←⎕NEW 'CA'", "R2←⎕NEW 'CA'"})
    line(l);
  const std::uint32_t r1 = slot_of_variable("R1"), r2 = slot_of_variable("R2");
  static const std::uint32_t kDepths[] = {1, 99, 100, 101, 199, 200, 201, 202, 255, 256, 1000, 4097, 10000};
  std::mt19937 rng(20240611);
  int cases = 0, lines = 0;
  for (int round = 0; round < rounds(); ++round) {
    const std::uint32_t depth = kDepths[rng() % std::size(kDepths)];
    std::vector<std::uint8_t> bottom;
    switch (rng() % 4) {
      case 0: bottom = vector_bytes(ET_INT, {1, 2, 3}); break;
      case 1: bottom = vector_bytes(ET_INT, {}); break;
      case 2: bottom = vector_bytes(ET_OBJREF, {r1, r2, r1}); break;
      default: bottom = vector_bytes(ET_OBJREF, {r2}); break;
    }
    assign_deep("X", bottom, depth);
    ASSERT_TRUE(object_reference_counts_consistent(true, ws())) << "depth " << depth;
    const std::string where = "depth " + std::to_string(depth) + ", round " + std::to_string(round);
    for (int k = 0, n = 3 + static_cast<int>(rng() % 6); k < n; ++k) {
      const char* m = moves()[rng() % moves().size()];
      line(m);
      ++lines;
      if (HasFailure()) FAIL() << where << ", after " << m;
    }
    ++cases;
  }
  // Everything that held the deep values let go: only O, R1 and R2 live.
  for (const char* l : {"X←Y←Z←W←Q←0", "O.P←0"}) line(l);
  EXPECT_EQ(line("⍴⎕INSTANCES 'CA'"), "3\n");
  for (const char* l : {"⎕EX 'R1'", "⎕EX 'R2'"}) line(l);
  EXPECT_EQ(line("⍴⎕INSTANCES 'CA'"), "1\n");
  std::printf("deep values: %d cases, %d lines, depths 1 to 10000\n", cases, lines);
}

}  // namespace
}  // namespace deep_values_test
}  // namespace zema
