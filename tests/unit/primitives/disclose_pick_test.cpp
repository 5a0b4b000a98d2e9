// Disclose, pick and first on arrays holding object references, which no
// APL line can build yet: they are placed on the stack as the engine leaves
// them and the primitive applied.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "host/charset.h"
#include "interpreter/engine/apply.h"
#include "interpreter/engine/engine.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "tests/unit/support/test_arrays.h"
#include "primitive_fixture.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace disclose_pick_test {
namespace {

using namespace test;


// The fixture adds nothing of its own; as the expected strings show, its monadic and dyadic calls
// render a result as a kind letter, the shape in brackets unless the result is a scalar, then the
// elements, or as "error " followed by the message.
class DisclosePick : public test::PrimitiveCalls {};

TEST_F(DisclosePick, DiscloseKeepsReferencesApartFromNumbers) {
  struct Case {
    const char* what;
    ArrayImage right;
    std::string expected;
  };
  // Each case discloses a two-item vector, so the shorter item is padded out to the longer. For
  // example, references 5 6 and 7 give the rows 5 6 and 7 0, and a reference scalar 9 becomes the
  // row 9 0. Mixing references with characters gives a nested result whose reference row is padded
  // with a boolean zero.
  const std::vector<Case> cases = {
      {"references only: a reference matrix padded with null references",
       nested_vector({objref_array({2}, {5, 6}), objref_array({1}, {7})}), "R[2 2] 5 6 7 0"},
      {"a reference scalar among reference vectors", nested_vector({objref_array({}, {9}), objref_array({2}, {5, 6})}),
       "R[2 2] 9 0 5 6"},
      {"references with integers: no number converts to a reference",
       nested_vector({objref_array({2}, {5, 6}), int_vector({1, 2})}), "error DOMAIN ERROR"},
      {"integers, then references", nested_vector({int_vector({1}), objref_array({2}, {5, 6})}), "error DOMAIN ERROR"},
      {"references with booleans", nested_vector({objref_array({1}, {5}), bool_vector({1})}), "error DOMAIN ERROR"},
      {"references with characters: nested, the reference padded with a zero",
       nested_vector({objref_array({1}, {5}), char_vector("ab")}), "N[2 2](R 5)(B 0)(C a)(C b)"},
  };
  // The case's description is printed with any failure, so the failing row can be told apart.
  for (const Case& c : cases) EXPECT_EQ(monadic("⊃", c.right), c.expected) << c.what;
}

TEST_F(DisclosePick, PickAndFirstCopyReferencesOut) {
  const ArrayImage refs = nested_vector({objref_array({2}, {5, 6}), int_vector({1, 2})});
  // 1⊃ selects the first item whole, so the result is the two-element reference vector, not its
  // first element.
  EXPECT_EQ(dyadic(int_scalar(1), "⊃", refs), "R[2] 5 6");
  // The path 1 2 picks item 1 and then its element 2, giving the reference 6 as a scalar.
  EXPECT_EQ(dyadic(int_vector({1, 2}), "⊃", refs), "R 6");
  EXPECT_EQ(monadic("↑", objref_array({3}, {4, 5, 6})), "R 4");
  // First of an empty reference vector gives its fill, reference 0, rather than an error.
  EXPECT_EQ(monadic("↑", objref_array({0}, {})), "R 0");
  // First of a nested vector is its first item, the whole reference vector.
  EXPECT_EQ(monadic("↑", refs), "R[2] 5 6");
}

}  // namespace
}  // namespace disclose_pick_test
}  // namespace zema
