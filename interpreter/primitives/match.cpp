// ≡R (depth), L≡R (match) and ⊂R (enclose without axis).
#include <algorithm>
#include <cstring>

#include "interpreter/primitives/args.h"
#include "interpreter/primitives/attention_blocks.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/entry.h"

namespace zema {

namespace {

// Nesting levels take_level allows before depth_error; each entry point below resets it before
// recursing, so a count left low by an earlier error does not carry over.
constexpr std::int16_t kDepthBudget = 100;

// Spends one level from the budget kept in the workspace header, and raises depth_error when none
// is left; every caller pairs it with give_level before returning.
void take_level(Ws ws) {
  const std::int16_t budget = rdi16(ws, hdr::DepthBudget);
  if (budget < 1) depth_error(ws);
  wr16(ws, hdr::DepthBudget, static_cast<std::uint16_t>(budget - 1));
}
void give_level(Ws ws) { wr16(ws, hdr::DepthBudget, static_cast<std::uint16_t>(rdi16(ws, hdr::DepthBudget) + 1)); }

// The prototype an empty nested array carries, or 0.
std::uint32_t match_carried_prototype(const ArrayInfo& a, Ws ws) {
  // An empty nested array carries a prototype only when its Size leaves at least 12 bytes past the
  // data start; the prototype then sits at the data offset itself.
  return rd32(ws, a.off + obj::Size) >= a.data - a.off + 12 ? a.data : 0;
}

// Depth is 0 for a simple scalar, 1 for any other simple array, and 1 plus the greatest item depth
// for a nested one: a nested vector of two simple vectors gives 1 + 1 = 2.
std::int32_t depth_of(std::uint32_t off, Ws ws) {
  take_level(ws);
  const ArrayInfo a = array_info(off, ws);
  std::int32_t d = 0;
  if (a.type != ET_NESTED) {
    d = a.rank == 0 ? 0 : 1;
  } else if (a.count > 0) {
    // Attention is polled between blocks of 4,096 items, as match does.
    std::int32_t most = 0;
    poll_in_blocks(a.count, ws, [&](std::uint32_t lo, std::uint32_t hi) {
      for (std::uint32_t i = lo; i < hi; ++i) {
        // Item offsets are relative to the array's own start, hence off + the stored word.
        const std::int32_t k = depth_of(off + rd32(ws, a.data + 4 * i), ws);
        if (k > most) most = k;
      }
    }, 0x1000);
    d = 1 + most;
  } else if (const std::uint32_t p = match_carried_prototype(a, ws)) {
    d = 1 + depth_of(p, ws);
  }
  give_level(ws);
  return d;
}

// `poll`: attention is polled between blocks of 4,096 items and of 65,536
// elements (≡ as a primitive; not for the callers that compare as part of
// other work, whose loops run in one block).
bool match_rec(std::uint32_t x, std::uint32_t y, bool poll, Ws ws) {
  const auto in_blocks = [&](std::uint32_t n, std::uint32_t block, auto&& body) {
    // Without polling the block is the whole count, at least 1, so the loop runs as one block.
    return poll_in_blocks(n, ws, body, poll ? block : std::max(n, 1u));
  };
  const ArrayInfo a = array_info(x, ws), b = array_info(y, ws);
  // Rank and every dimension must agree before any element is looked at.
  if (a.rank != b.rank) return false;
  for (std::uint32_t k = 0; k < a.rank; ++k)
    if (dim(a, k, ws) != dim(b, k, ws)) return false;
  if ((a.type == ET_NESTED) != (b.type == ET_NESTED)) return false;
  if (a.type == ET_NESTED) {
    take_level(ws);
    bool same = true;
    if (a.count > 0) {
      same = in_blocks(a.count, 0x1000, [&](std::uint32_t lo, std::uint32_t hi) {
        for (std::uint32_t i = lo; i < hi; ++i)
          if (!match_rec(x + rd32(ws, a.data + 4 * i), y + rd32(ws, b.data + 4 * i), poll, ws)) return false;
        return true;
      });
    } else {
      const std::uint32_t pa = match_carried_prototype(a, ws), pb = match_carried_prototype(b, ws);
      // Two empty nested arrays match when neither has a prototype, or both do and those match;
      // one with and one without never match.
      same = (pa == 0 && pb == 0) || (pa && pb && match_rec(pa, pb, poll, ws));
    }
    give_level(ws);
    return same;
  }
  const bool ca = a.type == ET_CHAR, cb = b.type == ET_CHAR;
  if (ca != cb) return false;
  // Characters are compared one byte each over the element count.
  if (ca) return std::memcmp(ws + a.data, ws + b.data, a.count) == 0;
  // Empty arrays of any simple kinds but characters match, references included.
  if (a.count == 0) return true;
  if ((a.type == ET_OBJREF) != (b.type == ET_OBJREF)) return false;
  // Arrays of one type other than floats compare exactly; booleans go bit by bit, the rest
  // bytewise.
  if (a.type == b.type && a.type != ET_FLOAT) {
    if (a.type == ET_BOOL) {
      return in_blocks(a.count, 0x10000, [&](std::uint32_t lo, std::uint32_t hi) {
        for (std::uint32_t i = lo; i < hi; ++i)
          if (bit_at(a.data, i, ws) != bit_at(b.data, i, ws)) return false;
        return true;
      });
    }
    return std::memcmp(ws + a.data, ws + b.data, std::uint64_t(a.count) * elem_bytes(a.type)) == 0;
  }
  // Mixed types or floats compare element by element under ⎕CT, so an integer 1 matches a float
  // 1.0.
  const double ct = ct_value(ws);
  return in_blocks(a.count, 0x10000, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t i = lo; i < hi; ++i)
      if (!elem_equal(elem_at(a, i, ws), elem_at(b, i, ws), ct)) return false;
    return true;
  });
}

}  // namespace

// Matches without polling, for comparisons made as part of other work.
bool arrays_match(std::uint32_t a, std::uint32_t b, Ws ws) {
  wr16(ws, hdr::DepthBudget, kDepthBudget);
  return match_rec(a, b, false, ws);
}

void depth_monadic(const PrimitiveCall& c, Ws ws) {
  no_axis(c.fn_entry, ws);
  wr16(ws, hdr::DepthBudget, kDepthBudget);
  const std::int32_t d = depth_of(right_arg(ws), ws);
  const ArrayInfo z = new_simple({}, ET_INT, ws);
  wr32(ws, z.data, static_cast<std::uint32_t>(d));
}

void match_dyadic(const PrimitiveCall& c, Ws ws) {
  no_axis(c.fn_entry, ws);
  wr16(ws, hdr::DepthBudget, kDepthBudget);
  const bool same = match_rec(left_arg(ws), right_arg(ws), true, ws);
  const ArrayInfo z = new_simple({}, ET_BOOL, ws);
  // The boolean result's one element sits in bit 31.
  wr32(ws, z.data, same ? 0x80000000u : 0);
}

void enclose_monadic(const PrimitiveCall& c, Ws ws) {
  // A given axis, or a call from a derived function, goes to the axis form.
  if (axis_of(c.fn_entry, ws).given || (c.flags & pf::FromDerived)) {
    enclose_axis(c, ws);
    return;
  }
  const ArrayInfo r = array_info(right_arg(ws), ws);
  // A simple scalar encloses to itself.
  if (r.type != ET_NESTED && r.rank == 0) {
    const Elem e = elem_at(r, 0, ws);
    const ArrayInfo z = new_simple({}, r.type, ws);
    put_elem(z, 0, e, ws);
    return;
  }
  // A nested scalar whose one item is a copy of R, made in the result.
  const std::uint32_t bytes = (value_size(r.off, ws) + 3) & ~3u;
  need_room(4ull + bytes, ws);
  const std::uint32_t first = oprslt(1, 0, ET_NESTED, bytes, ws);
  const std::uint32_t item = first + 4, from = right_arg(ws);
  const std::uint32_t size = value_size(from, ws);
  // The stored offset is taken from first − obj::Shape, the base the item word is read against.
  wr32(ws, first, item - (first - obj::Shape));
  copy_value_bytes(ws + item, ws + from, 0);
  std::memset(ws + item, 0, 4);
  std::memset(ws + item + size, 0, bytes - size);
}

}  // namespace zema
