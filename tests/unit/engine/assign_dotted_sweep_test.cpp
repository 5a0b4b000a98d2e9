// A sweep of parenthesised assignment targets mixing plain names and
// members written with a dot: each list assignment must leave the names
// and members as the same assignments made one at a time do (the value's
// item k, or its one element, to target k), refuse a value of the wrong
// shape before assigning anything, and leave the heap, the object pool
// and the reference counts whole. The default run takes a fixed sample;
// the campaign (label fuzz) runs many more.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace assign_dotted_sweep_test {
namespace {

class DottedTargetSweep : public test::WsSessionTest {
 protected:
  DottedTargetSweep() : WsSessionTest("dottedsweep") {}
};

const char* const kTargets[] = {"A", "B", "O.P", "O.Q", "O2.P", "OO.Q"};
const char* const kState = "A B O.P O.Q O2.P O2.Q";

// A value for `n` targets: its text, whether its shape is refused (with
// the error's name), and whether it has one element (given to every name).
struct Value {
  std::string text;
  const char* error;
  bool single = false;
};

Value make_value(std::mt19937& rng, int n) {
  const std::string count = std::to_string(n);
  switch (rng() % 8) {
    case 0: return {std::to_string(rng() % 100), nullptr, true};
    case 1: return {"⍳" + count, nullptr};
    case 2: return {"(⍳" + count + ")×1.5", nullptr};
    case 3: return {count + "⍴'xyz'", nullptr};
    case 4: return {"⍳¨⍳" + count, nullptr};
    case 5: return {"⊂'abc'", nullptr, true};
    case 6: return {"⍳" + std::to_string(n + 1), n + 1 == 1 ? nullptr : "LENGTH ERROR"};
    default: return {"2 " + count + "⍴⍳9", "RANK ERROR"};
  }
}

TEST_F(DottedTargetSweep, ListsAssignAsOneAtATime) {
  const int rounds = test::campaign_rounds("ZEMA_DOTTED_SWEEP_ROUNDS", 1000, 100000);
  test::WsSession s(task_, 1024 * 1024);
  ASSERT_EQ(s.type({"∇C {", "P", "Q←0", "}", "O←⎕NEW 'C'", "O2←⎕NEW 'C'", "OO←O O2"}), "");
  const std::string reset = "A←B←O.P←O.Q←O2.P←O2.Q←'-'";
  std::mt19937 rng(1309);
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    const int n = 1 + static_cast<int>(rng() % 4);
    std::vector<std::string> targets;
    std::string names;
    for (int k = 0; k < n; ++k) {
      targets.emplace_back(kTargets[rng() % 6]);
      names += (k ? " " : "") + targets.back();
    }
    Value v = make_value(rng, n);
    if (n == 1) v.error = nullptr;  // one name takes the whole value
    const std::string line = "(" + names + ")←V";
    const std::string where = "round " + std::to_string(round) + ": V←" + v.text + " ⋄ " + line;
    ASSERT_EQ(s.type({reset, "V←" + v.text}), "") << where;
    const std::string out = s.type({line});
    const std::string list_error = out.substr(0, out.find('\n'));
    if (v.error != nullptr) {
      ++refused;
      ASSERT_EQ(list_error, v.error) << where << ":\n" << out;
    }
    const std::string by_list = s.type({kState});
    ASSERT_TRUE(heap_consistent(s.ws())) << where;
    ASSERT_TRUE(object_pool_consistent(s.ws())) << where;
    ASSERT_TRUE(object_reference_counts_consistent(true, s.ws())) << where;
    // The same assignments one at a time (item k, or the one element) up
    // to the first that fails, which fails the list the same way; none
    // for a value of the wrong shape.
    ASSERT_EQ(s.type({reset}), "") << where;
    std::string single_error;
    for (int k = 0; k < n && v.error == nullptr && single_error.empty(); ++k) {
      const std::string item = n == 1 ? "V" : "⊃(,V)[" + std::to_string(v.single ? 1 : k + 1) + "]";
      const std::string o = s.type({targets[static_cast<std::size_t>(k)] + "←" + item});
      single_error = o.substr(0, o.find('\n'));
    }
    if (v.error == nullptr) {
      ASSERT_EQ(list_error, single_error) << where << ":\n" << out;
    }
    ASSERT_EQ(by_list, s.type({kState})) << where;
  }
  std::printf("dotted-target sweep: %d lists, %d refused for their value's shape\n", rounds, refused);
}

}  // namespace
}  // namespace assign_dotted_sweep_test
}  // namespace zema
