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
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/heap.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/unit/support/test_workspace.h"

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


// Results of , whose every element is written are not cleared first: the
// bytes past the last element (the padding up to the object's size, which
// a saved image carries) must still be zero, whatever lay in the free room
// the result took. Before each line the free room is spoilt; random simple
// vectors (characters of odd lengths, integers, floats, booleans, one
// element and empty), matrices and scalars are joined, one type to another
// too, or one reshaped; each result is checked against its arguments by
// indexing and for zero padding, and the heap checked.
class CatenatePadding : public test::DefiningSessionOn<::testing::Test, 4u << 20> {
 protected:
  void spoil_free_room() {
    const std::uint32_t top = rd32(ws(), hdr::HeapTop), sp = rd32(ws(), hdr::StackPointer);
    if (sp > top + 256) std::memset(ws() + top, 0xA5, sp - top - 256);
  }
};

std::string simple_operand(std::mt19937& g) {
  auto pick = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
  const int n = pick(4) == 0 ? pick(2) : 1 + pick(13);
  std::string v;
  switch (pick(6)) {
    case 0: {
      v = "'";
      for (int k = 0; k < n; ++k) v += static_cast<char>('a' + pick(26));
      return "(" + std::to_string(n) + "⍴" + (n ? v + "'" : "'x'") + ")";
    }
    case 1:
      for (int k = 0; k < n; ++k) v += " " + num(pick(200000) - 100000);
      return "(" + std::to_string(n) + "⍴0" + v + ")";
    case 2:
      for (int k = 0; k < n; ++k) v += " " + num(pick(200) - 100) + ".5";
      return "(" + std::to_string(n) + "⍴0.5" + v + ")";
    case 3:
      for (int k = 0; k < n; ++k) v += " " + std::to_string(pick(2));
      return "(" + std::to_string(n) + "⍴1" + v + ")";
    case 4: return pick(2) ? num(pick(100)) : "'q'";
    default: return "(" + std::to_string(pick(3)) + " " + std::to_string(1 + pick(5)) + "⍴'abc'," + num(pick(9)) + ")";
  }
}

TEST_F(CatenatePadding, ResultsAreWholeAndPaddedWithZero) {
  const int rounds = test::campaign_rounds("ZEMA_CATENATE_PADDING_ROUNDS", 150, 20000);
  std::mt19937 g(20261213);
  for (int round = 0; round < rounds; ++round) {
    const std::string a = simple_operand(g), b = simple_operand(g);
    ASSERT_EQ(type({"A←" + a + " ⋄ B←" + b}), "") << a << " " << b;
    const bool first = g() % 4 == 0, ravel = g() % 5 == 0, reshape = !ravel && g() % 5 == 0;
    const std::string k = std::to_string(g() % 40);
    const std::string line = ravel ? "Z←,A" : reshape ? "Z←" + k + "⍴,A" : first ? "Z←⎕EC 'A⍪B'" : "Z←⎕EC 'A,B'";
    spoil_free_room();
    ASSERT_EQ(type({line}), "") << a << " " << b << " " << line;
    if (!ravel && !reshape) {
      if (type({"↑Z"}) != "1\n") continue;  // a length or rank error
      ASSERT_EQ(type({"Z←3⊃Z"}), "");
    }
    const std::uint32_t z = rd32(ws(), entry_of("Z") + sym::Value);
    const ArrayInfo zi = array_info(z, ws());
    if (zi.type != ET_NESTED && zi.type != ET_BOOL) {
      const std::uint32_t end = z + rd32(ws(), z + obj::Size);
      for (std::uint32_t p = zi.data + zi.count * elem_bytes(zi.type); p < end; ++p)
        ASSERT_EQ(rd8(ws(), p), 0u) << a << " " << b << " " << line << " at byte " << (p - zi.data);
    }
    // Vectors and scalars: each side's elements where they belong.
    const bool matrix = a.rfind("(0 ", 0) == 0 || a.rfind("(1 ", 0) == 0 || a.rfind("(2 ", 0) == 0 ||
                        b.rfind("(0 ", 0) == 0 || b.rfind("(1 ", 0) == 0 || b.rfind("(2 ", 0) == 0;
    const std::string check = ravel     ? "Z≡(×/⍴A)⍴A"
                              : reshape ? "((,"+k+")≡⍴Z)∧" + (type({"0=×/⍴A"}) == "1\n" ? std::string("1") : "Z≡(,A)[1+(⍴,A)|¯1+⍳" + k + "]")
                              : matrix ? "1"
                                       : "((⍴Z)≡,(⍴,A)+⍴,B)∧((0=⍴,A)∨((⍴,A)↑Z)≡,A)∧(0=⍴,B)∨((-⍴,B)↑Z)≡,B";
    ASSERT_EQ(type({check}), "1\n") << a << " " << b << " " << line;
    ASSERT_TRUE(heap_consistent(ws())) << a << " " << b << " " << line;
  }
}

}  // namespace
}  // namespace catenate_reduce_test
}  // namespace zema
