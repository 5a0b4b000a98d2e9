// The expressions that statements run without the token loop evaluate:
// names and one-number literals, parentheses, and the scalar functions
// applied to numeric scalars (and one-element vectors), the arithmetic done
// by the primitives' own kernels; and the few structural forms a branch is
// written with, on a single element (compress, reshape, take, index
// generator). Nothing in the workspace changes while an expression is
// evaluated here.
#pragma once

#include <cstdint>
#include <cstring>

#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// A value met while evaluating: a numeric scalar, or a vector of one or no
// element. `bytes` holds the element as an array holds it (a boolean in bit
// 31 of a word, an integer in 4 bytes, a double in 8), in machine order.
struct ScalarValue {
  std::uint8_t type = 0;   // ET_BOOL, ET_INT or ET_FLOAT
  std::uint8_t rank = 0;   // 0 or 1
  std::uint8_t count = 1;  // elements: 1, or 0 for an empty vector
  alignas(8) std::uint8_t bytes[8] = {};
};

// The token walk over one statement, right to left, from the line cursor
// (`at`: the workspace offset just after the token to read next) down to
// its opening tag. `tokens` counts the tokens taken (a wider word than the
// cursor, so that the compiler does not join their updates into one vector
// operation whose reads then wait on the separate writes).
struct ScalarWalk {
  std::uint32_t at = 0;
  std::uint64_t tokens = 0;
};

// Evaluates the expression that ends just before w.at, leftwards to the
// first token that cannot continue it (an opening parenthesis, ←, →, a
// keyword, the statement's tag), leaving w.at just after that token.
// False when the expression is not of the forms above, a name in it is not
// a variable or label holding such a value, or its evaluation would raise
// an error: nothing is then changed, and the statement runs as written.
// Reads the line, the names' values, ⎕IO and ⎕CT; writes nothing.
bool eval_scalar_expression(ScalarWalk& w, ScalarValue& v, Ws ws);

// The same walk in registers, the common cases first: every form above
// whose functions need no kernel run, that is, the dyadic scalar functions
// on two boolean or integer elements the engine answers for
// (small_scalar_result), + − × ÷ ⌈ ⌊ giving a float element (an integer
// overflow of + − × among them), empty results, and the structural forms.
// Answers Taken with the value and the walk eval_scalar_expression gives;
// else, w unchanged, Kernels when the walk met a function it leaves to the
// kernels (eval_scalar_expression may take the expression), Refused when
// eval_scalar_expression refuses it too, or when a name or number alone
// stands before a function's name (worth nothing to take here).
// Reads the line, the names' values and ⎕IO; writes nothing.
enum class NumberLane : std::uint8_t { Taken, Kernels, Refused };
NumberLane eval_number_expression(ScalarWalk& w, ScalarValue& v, Ws ws);

// The expression by the register lane, else by the general evaluator
// when the lane leaves it to the kernels: what eval_scalar_expression
// answers, w and v as it leaves them.
inline bool evaluate_scalar_expression(ScalarWalk& w, ScalarValue& v, Ws ws) {
  const NumberLane answer = eval_number_expression(w, v, ws);
  if (answer == NumberLane::Kernels) return eval_scalar_expression(w, v, ws);
  return answer == NumberLane::Taken;
}

// The value of array `a` (0 for none) when it is of the kinds above: a
// numeric scalar or a vector of at most one element. Reads the array.
bool scalar_array_value(std::uint32_t a, ScalarValue& v, Ws ws);

// l f r for the dyadic scalar function `code` of PrimitiveFlags `flags`
// on two values of the kinds above, as the kernels give it (the engine's
// own answer for two small integers, an integer overflow made again in
// floating point): true, the value in r. False, r unchanged and nothing
// else changed, where the kernels raise an error or take no such pair.
// Reads ⎕CT.
bool scalar_dyadic_value(std::uint8_t code, std::uint32_t flags, const ScalarValue& l, ScalarValue& r, Ws ws);

// The integer of a boolean or integer element (false for a float).
inline bool scalar_integer(const ScalarValue& v, std::int32_t& n) {
  std::uint32_t word;
  std::memcpy(&word, v.bytes, 4);
  if (v.type == ET_INT) {
    n = static_cast<std::int32_t>(word);
    return true;
  }
  if (v.type == ET_BOOL) {
    n = static_cast<std::int32_t>(word >> 31);
    return true;
  }
  return false;
}

// The last byte of a token, as the evaluators read a line right to left:
// a name's is even; a number literal's is its tag.
inline bool is_name_token(std::uint8_t b) { return (b & 1) == 0; }
inline bool is_number_token(std::uint8_t b) { return b == TT_INT || b == TT_BOOL || b == TT_FLOAT; }
// The token of `)`.
extern const std::uint8_t kExpressionRightParen;
// Whether the token whose last byte is `b` may end a scalar expression (its
// rightmost token, where the walk starts): a name, a number or `)`.
inline bool may_end_scalar_expression(std::uint8_t b) {
  return is_name_token(b) || is_number_token(b) || b == kExpressionRightParen;
}
// Whether the token ending just before `at`, whose last byte is `b`, is
// the name of a function that takes arguments (a defined function's or a
// system function's), with no dot on its left: the name takes the whole
// expression on its right as its argument, and the evaluators stop there,
// the value that expression's, as they stop at an opening parenthesis. The
// name is read as the token loop reads a name outside a method; its callers
// see to the rest. Reads the line and the name's symbol type.
bool names_function_before(std::uint8_t b, std::uint32_t at, Ws ws);

}  // namespace zema
