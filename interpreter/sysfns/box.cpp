// ⎕BOX: a scalar or vector cut at a delimiter into the rows of a matrix
// padded with a fill, and a matrix's rows, trimmed of their trailing fill,
// joined into one vector with the delimiter between them. The result is
// measured first and then written straight into its array in the
// workspace, once that is pushed (an attention may end the writing);
// nothing is kept in host memory.
#include <algorithm>
#include <cstdint>

#include "interpreter/primitives/structural.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"

namespace zema {

namespace {

// Elements between attention polls.
constexpr std::uint64_t kPollMask = 0xFFFF;

// The delimiter, the fill and the element type of the result.
struct BoxParts {
  Elem delimiter;
  Elem fill;
  std::uint8_t type = ET_CHAR;
};

// Numeric promotion order: boolean < integer < float.
int numeric_order(std::uint8_t t) { return t == ET_BOOL ? 0 : t == ET_INT ? 1 : 2; }

// The blank for characters, a boolean 0 for numbers.
Elem default_element(bool chars) {
  Elem e;
  e.type = chars ? ET_CHAR : ET_BOOL;
  e.i = chars ? blank_char() : 0;
  return e;
}

// The monadic form's parts for a right argument of `type` (DOMAIN ERROR for
// one that is neither characters nor numbers).
BoxParts monadic_parts(std::uint8_t type, Ws ws) {
  if (type != ET_CHAR && !is_numeric(type)) domner(ws);
  BoxParts p;
  p.type = type;
  p.delimiter = p.fill = default_element(type == ET_CHAR);
  return p;
}

// Polls for an attention every kPollMask + 1 elements visited. Taking
// one unwinds; otherwise nothing in the workspace moves.
struct Poll {
  std::uint64_t steps = 0;
  void step(Ws ws) {
    if ((++steps & kPollMask) == 0) check_attention(ws);
  }
};

// The length of row `row` of the matrix `m` (`cols` columns) without its
// trailing fill elements.
std::uint32_t trimmed_length(const ArrayInfo& m, std::uint64_t row, std::uint32_t cols, const BoxParts& p, double ct,
                             Poll& poll, Ws ws) {
  std::uint32_t n = cols;
  while (n > 0 && elem_equal(elem_at(m, row * cols + n - 1, ws), p.fill, ct)) {
    --n;
    poll.step(ws);
  }
  return n;
}

// Matrix to vector: the trimmed rows joined by the delimiter.
void rows_to_vector(SfArg right, const BoxParts& p, Ws ws) {
  const double ct = ct_value(ws);
  Poll poll;
  ArrayInfo m = array_info(right.array(ws), ws);
  const std::uint32_t rows = dim(m, 0, ws), cols = dim(m, 1, ws);
  std::uint64_t total = rows == 0 ? 0 : rows - 1;
  for (std::uint64_t r = 0; r < rows; ++r) {
    total += trimmed_length(m, r, cols, p, ct, poll, ws);
    poll.step(ws);
  }
  if (total > 0xFFFFFFFFu) ws_full(ws);
  const auto length = static_cast<std::uint32_t>(total);
  const ArrayInfo z = array_info(push_result_to_fill(new_array(p.type, 1, &length, ws), ws), ws);
  m = array_info(right.array(ws), ws);
  std::uint64_t at = 0;
  for (std::uint64_t r = 0; r < rows; ++r) {
    if (r != 0) put_elem(z, at++, p.delimiter, ws);
    const std::uint32_t n = trimmed_length(m, r, cols, p, ct, poll, ws);
    for (std::uint32_t c = 0; c < n; ++c) {
      put_elem(z, at++, elem_at(m, r * cols + c, ws), ws);
      poll.step(ws);
    }
  }
}

// Scalar or vector to matrix: a row per segment between delimiters, as wide
// as the longest, padded with the fill.
void vector_to_rows(SfArg right, const BoxParts& p, Ws ws) {
  const double ct = ct_value(ws);
  Poll poll;
  ArrayInfo v = array_info(right.array(ws), ws);
  std::uint64_t rows = 1, longest = 0, current = 0;
  for (std::uint64_t i = 0; i < v.count; ++i) {
    if (elem_equal(elem_at(v, i, ws), p.delimiter, ct)) {
      longest = std::max(longest, current);
      current = 0;
      ++rows;
    } else {
      ++current;
    }
    poll.step(ws);
  }
  longest = std::max(longest, current);
  if (rows * longest > 0xFFFFFFFFu) ws_full(ws);
  const std::uint32_t shape[2] = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(longest)};
  const ArrayInfo z = array_info(push_result_to_fill(new_array(p.type, 2, shape, ws), ws), ws);
  v = array_info(right.array(ws), ws);
  std::uint64_t row = 0, column = 0;
  auto pad_row = [&] {
    for (; column < longest; ++column) {
      put_elem(z, row * longest + column, p.fill, ws);
      poll.step(ws);
    }
  };
  for (std::uint64_t i = 0; i < v.count; ++i) {
    const Elem e = elem_at(v, i, ws);
    if (elem_equal(e, p.delimiter, ct)) {
      pad_row();
      ++row;
      column = 0;
    } else {
      put_elem(z, row * longest + column++, e, ws);
    }
    poll.step(ws);
  }
  pad_row();
}

void box_common(SfArg right, const BoxParts& p, Ws ws) {
  const std::uint32_t rank = array_rank(right.array(ws), ws);
  if (rank > 2) ranker(ws);
  if (rank == 2)
    rows_to_vector(right, p, ws);
  else
    vector_to_rows(right, p, ws);
}

}  // namespace

void sfbox_monadic(SfArg right, Ws ws) { box_common(right, monadic_parts(array_type(right.array(ws), ws), ws), ws); }

void sfbox_dyadic(SfArg left, SfArg right, Ws ws) {
  const ArrayInfo l = array_info(left.array(ws), ws);
  const std::uint8_t rtype = array_type(right.array(ws), ws);
  if (l.rank > 1) ranker(ws);
  if (l.count > 2) lener(ws);
  if (l.count == 0) return box_common(right, monadic_parts(rtype, ws), ws);
  BoxParts p;
  if (l.type == ET_CHAR) {
    if (rtype != ET_CHAR) domner(ws);
    p.type = ET_CHAR;
  } else {
    if (!is_numeric(l.type) || !is_numeric(rtype)) domner(ws);
    p.type = numeric_order(l.type) > numeric_order(rtype) ? l.type : rtype;
  }
  p.delimiter = elem_at(l, 0, ws);
  p.fill = l.count == 2 ? elem_at(l, 1, ws) : default_element(l.type == ET_CHAR);
  box_common(right, p, ws);
}

}  // namespace zema
