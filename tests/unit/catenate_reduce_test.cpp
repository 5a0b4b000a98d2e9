// , and ⍪ as the operand of / ⌿ \ ⍀ (and n-wise /) over random arrays whose
// items are scalars and vectors of every kind, empty ones among them, with
// now and then a matrix item: the operator's result, or its error, is the
// one the same reduction through a defined function gives (Z←A CAT B:
// Z←A,B), which catenates one step at a time. The generator is seeded, so
// a failing case is the same on every run; the message gives the line that
// makes X. The default run takes a sample; the campaign runs the whole
// under the fuzz label.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz_campaign.h"
#include "interpreter/workspace/heap.h"
#include "test_workspace.h"

namespace zema {
namespace catenate_reduce_test {
namespace {

// An integer as APL writes it.
std::string num(int v) { return v < 0 ? "¯" + std::to_string(-v) : std::to_string(v); }

// One item: a scalar, a vector or (rarely) a matrix of a random kind.
std::string item(std::mt19937& g) {
  auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
  auto ints = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? " " : "") + num(pick(200) - 100);
    return s;
  };
  switch (pick(13)) {
    case 0: return std::to_string(pick(2));
    case 1: return num(pick(2000) - 1000);
    case 2: return num(pick(100) - 50) + ".25";
    case 3: return std::string("'") + static_cast<char>('a' + pick(26)) + "'";
    case 4: return "''";
    case 5: return "⍬";
    case 6: return "(," + ints(1 + pick(4)) + ")";
    case 7: return "(" + std::to_string(1 + pick(5)) + "⍴'xyz')";
    case 8: return "(" + std::to_string(pick(40)) + "⍴1 0 1)";
    case 9: return "(1.5 " + ints(1 + pick(3)) + ")";
    case 10: return "((1 2)'ab' 3)";
    case 11: return "(0⍴⊂'ab')";
    default: return pick(3) == 0 ? "(2 2⍴1)" : "(⊂'cd')";
  }
}

// A line that makes X: a strand of items, sometimes made a matrix.
std::string make_x(std::mt19937& g) {
  const int n = 2 + static_cast<int>(g() % 9);
  std::string s;
  for (int k = 0; k < n; ++k) s += "(" + item(g) + ")";
  std::string line = "X←" + s;
  if (n >= 4 && g() % 3 == 0) line = "X←" + std::to_string(n / 2) + " 2⍴" + s;
  return line;
}

class CatenateReduce : public test::DefiningSessionOn<::testing::Test, 4u << 20> {
 protected:
  void SetUp() override {
    DefiningSessionOn::SetUp();
    ASSERT_EQ(type({"⎕FX 'Z←A CAT B' 'Z←A,B'", "⎕FX 'Z←A CATF B' 'Z←A⍪B'"}), "CAT\nCATF\n");
  }
};

// Each pair: the primitive form and the defined one, on X.
struct Form {
  const char* primitive;
  const char* defined;
};
const Form kForms[] = {
    {",/X", "CAT/X"},       {",⌿X", "CAT⌿X"},       {",\\X", "CAT\\X"},     {",⍀X", "CAT⍀X"},
    {"⍪/X", "CATF/X"},      {"⍪\\X", "CATF\\X"},    {"2,/X", "2 CAT/X"},    {"¯2,/X", "¯2 CAT/X"},
    {"3,⌿X", "3 CAT⌿X"},    {"¯3,/X", "¯3 CAT/X"},
};

TEST_F(CatenateReduce, AsCallsOfTheOperand) {
  const int rounds = test::campaign_rounds("ZEMA_CATENATE_REDUCE_ROUNDS", 40, 4000);
  std::mt19937 g(20261212);
  for (int round = 0; round < rounds; ++round) {
    const std::string x = make_x(g);
    ASSERT_EQ(type({x}), "") << x;
    for (const Form& f : kForms) {
      // The code of each, the kind of error (the first of ⎕ET: a call of a
      // defined function may name the case differently), the value.
      const std::string check = std::string("A←⎕EC '") + f.primitive + "' ⋄ B←⎕EC '" + f.defined +
                                "' ⋄ ((↑A)=↑B)∧((↑2⊃A)=↑2⊃B)∧(0=↑A)∨(3⊃A)≡3⊃B";
      ASSERT_EQ(type({check}), "1\n") << x << "\n" << f.primitive;
    }
    ASSERT_TRUE(heap_consistent(ws())) << x;
  }
}

}  // namespace
}  // namespace catenate_reduce_test
}  // namespace zema
