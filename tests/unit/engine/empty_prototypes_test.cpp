// The prototype of an empty result that an operator makes by applying its
// operand once to prototypes (or to the first item of a nonempty argument):
// every scalar primitive as the operand, in an outer product (directly and
// as a derived operand) and under each, over every pair of arguments drawn
// from a set holding references, nested and simple items, empty and not,
// whenever the result is empty. A scalar function's call is its fill
// function, so every number of the prototype is 0, in the structure of the
// items it was given: never a reference taken from R. The heap and the
// object counts stay sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "tests/unit/support/test_workspace.h"

namespace zema {
namespace empty_prototypes_test {
namespace {

const char* const kScalars[] = {"=", "≠", "+", "-", "×", "÷", "⌈", "⌊", "|", "<", "≥", "∧", "∨", "*", "○", "!"};

// Arguments, one of each pair empty. Characters stand only inside nested
// items: a simple character argument of an arithmetic function is a DOMAIN
// ERROR before anything is applied.
const char* const kEmpty[] = {"(0⍴5)", "(0⍴⎕NULL)", "(0⍴⊂1 2)", "(0⍴⊂⎕NULL)", "⍬", "(0 2⍴⎕NULL)"};
const char* const kAny[] = {"(⎕NULL 1)", "(⊂⎕NULL)", "⎕NULL", "(1 2)", "((1 2)'ab')", "(0⍴⎕NULL)",
                            "(2 1⍴⎕NULL)", "(0⍴5)"};

TEST(EmptyPrototypes, ScalarOperandsGiveZero) {
  test::DefiningWorkspace w(4u << 20);
  std::vector<std::string> forms;
  for (const char* f : kScalars) {
    forms.push_back(std::string("∘.") + f);
    forms.push_back(std::string("∘.(") + f + "¨)");
  }
  for (const std::string& form : forms) {
    for (const char* e : kEmpty) {
      for (const char* a : kAny) {
        for (const bool empty_left : {true, false}) {
          const std::string l = empty_left ? e : a, r = empty_left ? a : e;
          const std::string out = w.type({"Y←" + l + form + r, "(0=×/⍴Y)∧∧/0=∊↑Y"});
          EXPECT_EQ(out, "1\n") << l << form << r;
        }
      }
    }
  }
  // Each: the shorter argument empty, the other a single item.
  for (const char* f : kScalars) {
    for (const char* e : kEmpty) {
      for (const char* a : {"(⊂⎕NULL)", "⎕NULL", "5", "(⊂1 2)", "(⊂(1 2)'ab')"}) {
        const std::string out = w.type({std::string("Y←") + e + f + "¨" + a, "(0=×/⍴Y)∧∧/0=∊↑Y"});
        EXPECT_EQ(out, "1\n") << e << f << "¨" << a;
      }
    }
  }
  EXPECT_TRUE(heap_consistent(w.ws()));
  EXPECT_TRUE(object_reference_counts_consistent(true, w.ws()));
}

}  // namespace
}  // namespace empty_prototypes_test
}  // namespace zema
