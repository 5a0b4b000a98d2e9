// ⍳R (index generator) and L⍳R (index of). Simple arguments go to the
// searches of value_search.h; two nested arguments are hashed when the table
// pays (search_hash.h); anything else is compared item by item, under ⎕CT
// (nested items by match).
#include <algorithm>
#include <cstring>
#include <vector>

#include "interpreter/primitives/args.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/primitives/search_hash.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/primitives/value_search.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

// The argument must be a single non-character, non-nested item, at any rank, and its value must
// not be negative. The result counts up from ⎕IO: n = 3 with ⎕IO 1 gives 1 2 3, and n = 0 gives an
// empty vector.
void iota_monadic(const PrimitiveCall& c, Ws ws) {
  no_axis(c.fn_entry, ws);
  const ArrayInfo r = array_info(right_arg(ws), ws);
  if (r.type == ET_NESTED || r.type == ET_OBJREF || r.type == ET_CHAR) domner(ws);
  if (r.count != 1) ranker(ws);
  const std::int32_t n = int_at(r, 0, ws);
  if (n < 0) domner(ws);
  const std::int32_t io = quad_io(ws);
  const ArrayInfo z = new_simple_unfilled({static_cast<std::uint32_t>(n)}, ET_INT, ws);
  for (std::int32_t i = 0; i < n; ++i) wr32(ws, z.data + 4 * i, static_cast<std::uint32_t>(io + i));
}

namespace {

// Item i's pointer is an offset from a.off. It gives true, with the element in out, only for a
// rank-0 item that is not nested.
bool item_is_simple_scalar(const ArrayInfo& a, std::uint32_t i, Ws ws, Elem& out) {
  const ArrayInfo it = array_info(a.off + rd32(ws, a.data + 4 * i), ws);
  if (it.type == ET_NESTED || it.rank != 0) return false;
  out = elem_at(it, 0, ws);
  return true;
}

}  // namespace

void index_of_dyadic(const PrimitiveCall& c, Ws ws) {
  no_axis(c.fn_entry, ws);
  ArrayInfo l = array_info(left_arg(ws), ws);
  if (l.rank != 1) ranker(ws);
  ArrayInfo r = array_info(right_arg(ws), ws);
  const std::int32_t io = quad_io(ws);
  const ArrayInfo z = new_simple_unfilled(shape_of(r, ws), ET_INT, ws);
  // Re-read after the allocation, so the searches below use the arguments' info as it stands once
  // z exists.
  l = array_info(left_arg(ws), ws);
  r = array_info(right_arg(ws), ws);
  if (r.count == 0) return;
  // Nothing in an empty L can be found, so every index is ⎕IO + 0.
  if (l.count == 0) {
    for (std::uint32_t j = 0; j < r.count; ++j) wr32(ws, z.data + 4 * j, static_cast<std::uint32_t>(io));
    return;
  }
  if (l.type != ET_NESTED && r.type != ET_NESTED) {
    SearchSink sink{SearchUse::Index, z, io, 0};
    return search_simple(l, r, sink, ws);
  }
  // The hashed search may decline; a false answer falls through to the item-by-item loop below.
  if (l.type == ET_NESTED && r.type == ET_NESTED && index_nested_hashed(l, r, z, io, ws)) return;
  const double ct = ct_value(ws);
  for (std::uint32_t j = 0; j < r.count; ++j) {
    // Attention is polled once every 256 items of R.
    if ((j & 0xFF) == 0) check_attention(ws);
    // An item that is not found gets io + ≢L. For example, with ⎕IO 1 and 3 items in L, it gets 4.
    std::uint32_t found = l.count;
    if (l.type == ET_NESTED && r.type == ET_NESTED) {
      const std::uint32_t ri = r.off + rd32(ws, r.data + 4 * j);
      for (std::uint32_t i = 0; i < l.count && found == l.count; ++i)
        if (arrays_match(l.off + rd32(ws, l.data + 4 * i), ri, ws)) found = i;
    } else if (l.type == ET_NESTED) {
      // Only L's simple scalar items can equal a simple element of R; the test is under ⎕CT.
      const Elem v = elem_at(r, j, ws);
      Elem e;
      for (std::uint32_t i = 0; i < l.count && found == l.count; ++i)
        if (item_is_simple_scalar(l, i, ws, e) && elem_equal(e, v, ct)) found = i;
    } else {
      // An item of R that is not a simple scalar is never found in a simple L.
      Elem v;
      if (item_is_simple_scalar(r, j, ws, v))
        for (std::uint32_t i = 0; i < l.count && found == l.count; ++i)
          if (elem_equal(elem_at(l, i, ws), v, ct)) found = i;
    }
    wr32(ws, z.data + 4 * j, static_cast<std::uint32_t>(io) + found);
  }
}

}  // namespace zema
