// The operators / ⌿ \ ⍀ with a function operand.
#include "interpreter/engine/derived_operand.h"
#include "interpreter/engine/reduce_operator.h"

#include <cstring>

#include "interpreter/engine/apply.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/reduce_array_operand.h"
#include "interpreter/engine/reduce_defined.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/nested_results.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/primitives/reduce_scan.h"
#include "interpreter/primitives/scalar_codes.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

// Pushes item i of the array in the stack slot `r_slot` as a value of its
// own: a copy of a nested array's item, a scalar of a simple one's element.
void push_item(std::uint32_t r_slot, std::uint64_t i, Ws ws) {
  ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  if (r.type == ET_NESTED) {
    const std::uint32_t size = rd32(ws, r.off + rd32(ws, r.data + 4 * i) + obj::Size);
    const std::uint32_t copy = getspc(size - 8, ws);
    r = array_info(find_ws_entry(r_slot, ws), ws);
    const std::uint32_t item = r.off + rd32(ws, r.data + 4 * i);
    std::memmove(ws + copy + 8, ws + item + 8, size - 8);
    stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, copy}, ws);
    return;
  }
  const Elem e = elem_at(r, i, ws);
  const std::uint32_t data = oprslt(1, 0, r.type, 0, ws);
  put_elem(array_info(data - obj::Shape, ws), 0, e, ws);
  wr8(ws, stack_entry_at(0, ws) + se::Flags, 0);
}

namespace {

// Room the heap keeps below the stack (heap.cpp's margin), with a little over.
constexpr std::uint64_t kHeapMargin = 128;

// Makes the `count` results on the stack one nested array of `shape` where
// they lie, when each is a simple array (no references) that its entry
// owns and they follow one another, the first result lowest, up to the
// heap top (as a compaction leaves what was made last): the items slide up
// over the owner words between them to make room for the header and the
// offset table, and the array takes the first result's place. The entries
// are replaced by the array's own, pushed. Answers false, nothing changed,
// when they do not lie so or the few bytes more do not fit.
bool collect_in_place(const std::vector<std::uint32_t>& shape, std::uint32_t count, Ws ws) {
  if (count == 0) return false;
  std::uint64_t items = 0;
  std::uint32_t expected = rd32(ws, stack_entry_at(count - 1, ws) + se::Value);
  const std::uint32_t z = expected;
  for (std::uint32_t k = 0; k < count; ++k) {
    const StackEntry e = load_entry(stack_entry_at(count - 1 - k, ws), ws);
    if (!(e.cls & kOwnsObject) || e.value == 0 || e.value != expected) return false;
    const std::uint8_t type = array_type(e.value, ws);
    if (type == ET_NESTED || type == ET_OBJREF) return false;
    const std::uint32_t size = rd32(ws, e.value + obj::Size);
    items += size;
    expected = e.value + size + 4;
  }
  if (expected != rd32(ws, hdr::HeapTop)) return false;
  const std::uint64_t head = obj::Shape + 4ull * shape.size() + 4ull * count;
  const std::uint64_t total = head + items;
  if (total > 0x7FFFFFF0u || z + total + 4 + kHeapMargin > rd32(ws, hdr::StackPointer)) return false;
  // The last item first: each moves up, never over one not yet moved;
  // the offset table, which lies over the first items' old places, is
  // written once they have all moved.
  std::uint32_t end = z + static_cast<std::uint32_t>(total);
  for (std::uint32_t k = count; k-- > 0;) {
    const std::uint32_t v = rd32(ws, stack_entry_at(count - 1 - k, ws) + se::Value);
    const std::uint32_t size = rd32(ws, v + obj::Size);
    end -= size;
    std::memmove(ws + end, ws + v, size);
    wr32(ws, end, 0);
  }
  const std::uint32_t table = z + obj::Shape + 4 * static_cast<std::uint32_t>(shape.size());
  for (std::uint32_t k = 0, at = static_cast<std::uint32_t>(z + head); k < count; ++k) {
    wr32(ws, table + 4 * k, at - z);
    at += rd32(ws, at + obj::Size);
  }
  wr32(ws, z, 0);
  wr8(ws, z + obj::Kind, OK_STACK);
  wr32(ws, z + obj::Size, static_cast<std::uint32_t>(total));
  wr8(ws, z + obj::Type, ET_NESTED);
  wr8(ws, z + obj::Flags9, 0);
  wr16(ws, z + obj::Rank4, static_cast<std::uint16_t>(4 * shape.size()));
  for (std::size_t k = 0; k < shape.size(); ++k) wr32(ws, z + obj::Shape + 4 * static_cast<std::uint32_t>(k), shape[k]);
  wr32(ws, hdr::HeapTop, z + static_cast<std::uint32_t>(total) + 4);
  // The entries owned the items; the array is the one object left.
  for (std::uint32_t k = 0; k < count; ++k) {
    StackEntry e;
    unstack(e, ws);
  }
  const std::uint32_t slot = stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeResult, z}, ws);
  set_owner(z, slot, OK_STACK, ws);
  count_value_references(z, ws);
  return true;
}

// The nested array on top of the stack (`count` items, rank `rank`) made
// simple in its entry when its items are simple scalars of one kind.
void make_simple_when_scalars(std::uint32_t count, std::uint32_t rank, Ws ws) {
  const std::uint8_t type = check_simple(rd32(ws, stack_entry_at(0, ws) + se::Value), ws);
  if (type == ET_NESTED) return;
  const std::uint32_t shape_at = oprslt(count, 4 * rank, type, 0, ws);
  write_simple_image(rd32(ws, stack_entry_at(1, ws) + se::Value), type, shape_at - 4, ws);
  StackEntry simple;
  unstack(simple, ws);
  settle_entry(stack_entry_at(0, ws), simple, ws);
}

}  // namespace

// The results left on the stack (`count` entries, the last on top) made
// one array of `shape`, which replaces them; a nested array of simple
// scalars of one kind is made simple. When the copy does not fit beside
// the results, even after a compaction, the array is made where the
// results lie (collect_in_place), so that a result as large as the room
// left still fits.
void collect(const std::vector<std::uint32_t>& shape, std::uint32_t count, Ws ws) {
  std::uint64_t extra = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t v = rd32(ws, stack_entry_at(k, ws) + se::Value);
    close_spare_slots(v, ws);  // each result is copied whole, by its size
    extra += rd32(ws, v + obj::Size);
  }
  const std::uint64_t total = extra + 4ull * count + 4ull * shape.size() + 16;
  if (total > 0x7FFFFFF0u) xwsfll(ws);
  need_room(total, ws);
  auto short_of_room = [&] {
    return std::uint64_t{rd32(ws, hdr::HeapTop)} + total + 4 + kHeapMargin > rd32(ws, hdr::StackPointer);
  };
  bool in_place = false;
  if (!(rd8(ws, hdr::ResultBits) & rbits::NestArea) && short_of_room()) {
    force_gcol(ws);
    in_place = short_of_room() && collect_in_place(shape, count, ws);
  }
  if (!in_place) {
    const std::uint32_t first =
        oprslt(count, static_cast<std::uint32_t>(4 * shape.size()), ET_NESTED, static_cast<std::uint32_t>(extra), ws);
    for (std::size_t k = 0; k < shape.size(); ++k) wr32(ws, first + 4 * k, shape[k]);
    const std::uint32_t z = first - obj::Shape;
    const std::uint32_t table = first + 4 * static_cast<std::uint32_t>(shape.size());
    std::uint32_t at = table + 4 * count;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t v = rd32(ws, stack_entry_at(count - k, ws) + se::Value);
      const std::uint32_t size = rd32(ws, v + obj::Size);
      wr32(ws, table + 4 * k, at - z);
      std::memmove(ws + at, ws + v, size);
      wr32(ws, at, 0);
      at += size;
    }
    // The copies count their references before the items give up theirs.
    count_value_references(z, ws);
    StackEntry result;
    unstack(result, ws);
    for (std::uint32_t k = 0; k < count; ++k) {
      StackEntry e;
      unstack(e, ws);
      release_entry(e, ws);
    }
    const std::uint32_t slot = stack(result, ws);
    set_owner(result.value, slot, OK_STACK, ws);
  }
  make_simple_when_scalars(count, static_cast<std::uint32_t>(shape.size()), ws);
}

namespace {

// Where a reduce-family derived object keeps the operator's axis.
constexpr std::uint32_t kOperatorAxisWord = kReduceAxisWord;

// The glyph codes of the operator tokens.
constexpr std::uint8_t kScanFirst = 0x1A;   // ⍀
constexpr std::uint8_t kReduceFirst = 0x1B; // ⌿
constexpr std::uint8_t kScanLast = 0x3F;    // \ (backslash)

struct Applied {
  std::uint8_t code;
  std::uint32_t row;
  FoldCall fold;
  bool scan;
  std::uint32_t operand;  // the operand's entry value (its token tag)
  bool general;           // applied item by item through the engine
};

// Reads the derived function at `fn` and sets the call up: the operand's
// code and row, the axis resolved against R (the right descriptor's array).
Applied set_up(std::uint32_t fn, Ws ws) {
  const std::uint32_t obj = derived_object(fn, ws);
  const StackEntry operand = load_entry(obj + dfn::Entry, ws);
  const std::uint8_t flags = rd8(ws, fn + se::Flags);
  Applied a{};
  a.code = static_cast<std::uint8_t>(((operand.value & 0xFF) >> 1) & 0x7F);
  a.row = primitive_flags(a.code);
  a.scan = flags & fe::Scan;
  a.fold.code = a.code;
  a.fold.flags = a.row;
  wr32(ws, hdr::PrimCode, 4u * a.code);
  set_call_flags(a.row | pf::FromDerived, ws);
  const ArrayInfo r = array_info(right_arg(ws), ws);
  const std::uint32_t given = rd32(ws, obj + kOperatorAxisWord);
  // A scalar R takes any axis, with length 1 along it (as for compress).
  if (given != 0 && r.rank != 0) {
    if (given > r.rank) axis_error(ws);
    a.fold.axis = given - 1;
  } else {
    a.fold.axis = (flags & fe::FirstAxis) || r.rank == 0 ? 0 : r.rank - 1;
  }
  a.operand = operand.value;
  a.general = !(a.row & pf::DyadicScalar) || r.type == ET_NESTED || r.type == ET_OBJREF;
  return a;
}

// ---- the operand applied item by item ------------------------------------------------------

// One application of the operand: the left item on top of the operand's
// entry, the accumulator below; the result takes the accumulator's slot.
void apply_operand(std::uint32_t operand, std::uint32_t r_slot, std::uint64_t i, Ws ws) {
  stack(StackEntry{TC_PRIMITIVE, 0, operand}, ws);
  push_item(r_slot, i, ws);
  xdyop_common(0, stack_entry_at(1, ws), ws);
  do_xmnopd(ws);
}

// The object whose prototype is R's (the array in the stack slot
// `r_slot`) for an identity: the prototype an empty nested R carries, else
// the first item of a nonempty nested R (a window of 0 reduces such an R to
// identities); 0 when R's prototype is a simple scalar (a simple or
// reference R, or an empty nested R that carries none).
std::uint32_t prototype_source(std::uint32_t r_slot, Ws ws) {
  const ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  if (r.type != ET_NESTED) return 0;
  if (r.count != 0) return r.off + rd32(ws, r.data);
  return rd32(ws, r.off + obj::Size) >= r.data - r.off + 12 ? r.data : 0;
}

// The identity of a structural operand for an empty axis, an integer array
// made from the shape S of R's prototype, pushed as a value. DOMAIN ERROR
// for an operand that has none.
void structural_identity(std::uint8_t code, std::uint32_t r_slot, Ws ws) {
  std::vector<std::uint32_t> s;
  if (const std::uint32_t source = prototype_source(r_slot, ws)) s = shape_of(array_info(source, ws), ws);
  const auto rank = static_cast<std::uint32_t>(s.size());
  std::vector<std::uint32_t> shape;
  enum { Zeros, Iota, Unit, Shape } fill = Zeros;
  switch (code) {
    case 0x12:  // ⌽
      shape.assign(s.begin(), s.end() - (rank ? 1 : 0));
      break;
    case 0x14:  // ⊖
      shape.assign(s.begin() + (rank ? 1 : 0), s.end());
      break;
    case 0x13:  // ⍉
      shape = {rank};
      fill = Iota;
      break;
    case 0x1F: {  // ⌹
      const std::uint32_t h = rank ? s[0] : 0;
      shape = {h, h};
      fill = Unit;
      break;
    }
    case 0x2C:  // ,
      shape = rank ? s : std::vector<std::uint32_t>{0};
      shape.back() = 0;
      break;
    case 0x54:  // ~
    case 0x58:  // ⊃
      shape = {0};
      break;
    case 0x52:  // ⍴
    case 0x59:  // ↑
      shape = {rank};
      fill = Shape;
      break;
    case 0x55:  // ↓
      shape = {rank};
      break;
    default: domner(ws);
  }
  const ArrayInfo z = new_simple_unfilled(shape, ET_INT, ws);
  wr8(ws, stack_entry_at(0, ws) + se::Flags, 0);
  const std::int32_t io = quad_io(ws);
  for (std::uint32_t i = 0; i < z.count; ++i) {
    std::int32_t v = 0;
    if (fill == Iota) v = io + static_cast<std::int32_t>(i);
    if (fill == Shape) v = static_cast<std::int32_t>(s[i]);
    if (fill == Unit) v = i % (shape[0] + 1) == 0;
    wr32(ws, z.data + 4 * i, static_cast<std::uint32_t>(v));
  }
}

// The identity of a scalar operand for an empty axis of a nested R, taking
// the structure of R's prototype (identity + prototype), pushed `count`
// times. DOMAIN ERROR for any other operand.
void identity_items(const Applied& a, std::uint32_t r_slot, std::uint64_t count, Ws ws) {
  if (!(a.row & pf::DyadicScalar)) {
    for (std::uint64_t k = 0; k < count; ++k) structural_identity(a.code, r_slot, ws);
    return;
  }
  const double id = reduce_identity(a.code, ws);
  // The prototype (prototype_source's), else a boolean zero.
  if (std::uint32_t source = prototype_source(r_slot, ws)) {
    bool deep = false;
    const std::uint32_t bytes = prototype_bytes(ws + source, 0, deep);
    if (deep) depth_error(ws);
    const std::uint32_t proto = getspc(bytes - 8, ws);
    source = prototype_source(r_slot, ws);  // the allocation may have moved R
    write_prototype(ws + source, ws + proto, 0);
    stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, proto}, ws);
  } else {
    // The space comes uncleared: its one bit is written as 0.
    wr32(ws, oprslt(1, 0, ET_BOOL, 0, ws), 0);
    wr8(ws, stack_entry_at(0, ws) + se::Flags, 0);
  }
  stack(StackEntry{TC_PRIMITIVE, 0, 2u * pc::Plus + 1}, ws);
  const std::uint32_t data = oprslt(1, 0, ET_FLOAT, 0, ws);
  std::memcpy(ws + data, &id, 8);
  wr8(ws, stack_entry_at(0, ws) + se::Flags, 0);
  xdyop_common(0, stack_entry_at(1, ws), ws);
  do_xmnopd(ws);
  // Copies of it for the other result elements.
  for (std::uint64_t k = 1; k < count; ++k) {
    const std::uint32_t size = rd32(ws, rd32(ws, stack_entry_at(0, ws) + se::Value) + obj::Size);
    const std::uint32_t copy = getspc(size - 8, ws);
    const std::uint32_t v = rd32(ws, stack_entry_at(0, ws) + se::Value);
    std::memmove(ws + copy + 8, ws + v + 8, size - 8);
    stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, copy}, ws);
  }
}

// ---- catenation of vectors and scalars ---------------------------------------------------

// Catenating items of rank 0 or 1 in turn joins their elements into one
// vector whichever way the calls group, so , and ⍪ as the operand over
// such items build each window's result at once, in time linear in it,
// rather than through one call per step copying the accumulator.

// Elements of work between two polls for attention.
constexpr std::uint64_t kPollElements = 0x10000;

// The glyph codes of , and ⍪.
constexpr std::uint8_t kCatenate = 0x2C;
constexpr std::uint8_t kCatenateFirst = 0x7D;

// One argument of the join: element `index` of a simple R (a scalar), or
// the array at `off`.
struct Part {
  bool element = false;
  ArrayInfo a;
  std::uint64_t index = 0;
  std::uint64_t count() const { return element ? 1 : a.count; }
  std::uint8_t type() const { return a.type; }
};

// The type , gives its two nonempty arguments of types `a` and `b`.
std::uint8_t joined_type(std::uint8_t a, std::uint8_t b) {
  if (a == b) return a;
  if (a == ET_CHAR || b == ET_CHAR || a == ET_OBJREF || b == ET_OBJREF) return ET_NESTED;
  return a > b ? a : b;
}

// Whether the operand is , or ⍪ and every item of R along any axis has
// rank 0 or 1 (and no 16-byte elements).
bool joins_vectors(const Applied& a, std::uint32_t r_slot, Ws ws) {
  if (a.code != kCatenate && a.code != kCatenateFirst) return false;
  const ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  if (r.type == ET_WIDE16) return false;
  if (r.type != ET_NESTED) return true;
  for (std::uint64_t i = 0; i < r.count; ++i) {
    const ArrayInfo item = array_info(r.off + rd32(ws, r.data + 4 * i), ws);
    if (item.rank > 1 || item.type == ET_WIDE16) return false;
    if ((i & (kPollElements - 1)) == kPollElements - 1) check_attention(ws);
  }
  return true;
}

// Bits an element of an item of type `type` takes at least in a join's
// result: its own width in a simple result (a wider numeric type only
// widens it), a word of the offset table in a nested one.
std::uint64_t least_element_bits(std::uint8_t type) {
  switch (type) {
    case ET_BOOL: return 1;
    case ET_CHAR: return 8;
    case ET_FLOAT: return 64;
    default: return 32;
  }
}

// A scan that joins (, or ⍪ over items of rank 0 or 1) makes, along each
// line of R's axis, results of 1, 2, … n items, each the join of those
// before it and one more: their size is quadratic in n and known before
// any is made. WS FULL at once when not even the elements of the results
// fit in the room the workspace has, rather than after making as many as
// fit (which took most of a minute on a large workspace, the line deaf to
// a single attention all that time). The bound counts each element at its
// least width and each result's header; the results' own sizes decide
// when they fit.
void check_joined_scan_room(std::uint32_t r_slot, std::uint64_t outer, std::uint64_t n, std::uint64_t s, Ws ws) {
  const ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;  // far past any workspace
  std::uint64_t bits = 0;
  for (std::uint64_t o = 0; o < outer && bits < kCap; ++o) {
    for (std::uint64_t b = 0; b < s && bits < kCap; ++b) {
      for (std::uint64_t i = 0; i < n && bits < kCap; ++i) {
        const std::uint64_t at = o * n * s + i * s + b;
        std::uint64_t item_bits = least_element_bits(r.type);
        if (r.type == ET_NESTED) {
          const ArrayInfo item = array_info(r.off + rd32(ws, r.data + 4 * static_cast<std::uint32_t>(at)), ws);
          item_bits = item.count * least_element_bits(item.type);
        }
        // Item i is in the results of windows i … n−1.
        bits = item_bits != 0 && n - i > kCap / item_bits ? kCap : bits + item_bits * (n - i);
        if ((i & (kPollElements - 1)) == kPollElements - 1) check_attention(ws);
      }
    }
  }
  const std::uint64_t least = bits / 8 + outer * n * s * obj::Shape;
  auto gap = [&] { return std::uint64_t{rd32(ws, hdr::StackPointer)} - rd32(ws, hdr::HeapTop); };
  if (least <= gap()) return;
  force_gcol(ws);
  if (least > gap()) xwsfll(ws);
}

// Pushes the vector `part(0) , part(1) , … , part(m−1)` as catenate gives
// it: the elements in order, of the type the nonempty parts join to (a
// nested vector made simple when its items are simple scalars of one
// kind); when every part is empty, a copy of the last. `part(j)` reads the
// part afresh, as allocation may move arrays.
template <class PartOf>
void push_join(std::uint64_t m, const PartOf& part, Ws ws) {
  std::uint64_t total = 0, nested_bytes = 0, polled = 0;
  std::uint8_t type = 0;
  bool scalar_items = false;
  for (std::uint64_t j = 0; j < m; ++j) {
    const Part p = part(j);
    const std::uint64_t n = p.count();
    if (n == 0) continue;
    total += n;
    type = type == 0 ? p.type() : joined_type(type, p.type());
    if (p.element || p.type() != ET_NESTED) {
      nested_bytes += n * scalar_item_bytes(p.type());
      scalar_items = true;
    } else {
      for (std::uint64_t k = 0; k < n; ++k) {
        nested_bytes += rd32(ws, p.a.off + rd32(ws, p.a.data + 4 * k) + obj::Size);
        if ((k & (kPollElements - 1)) == kPollElements - 1) check_attention(ws);
      }
    }
    if ((polled += n + 1) >= kPollElements) {
      polled = 0;
      check_attention(ws);
    }
  }
  if (total == 0) {
    // Each empty left argument gives the right one: the last part, whole.
    const std::uint32_t size = rd32(ws, part(m - 1).a.off + obj::Size);
    const std::uint32_t copy = getspc(size - 8, ws);
    std::memmove(ws + copy + 8, ws + part(m - 1).a.off + 8, size - 8);
    stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, copy}, ws);
    return;
  }
  if (total > 0x7FFFFFFFu || (type == ET_NESTED && nested_bytes + 4 * total > 0x7FFFFFF0u)) xwsfll(ws);
  const auto count = static_cast<std::uint32_t>(total);
  auto tick = [&](std::uint64_t n) {
    if ((polled += n) >= kPollElements) {
      polled = 0;
      check_attention(ws);
    }
  };
  if (type != ET_NESTED) {
    // Every element is written below, so the result is not cleared first.
    const ArrayInfo z = new_simple_unfilled({count}, type, ws);
    std::uint64_t out = 0;
    for (std::uint64_t j = 0; j < m; ++j) {
      const Part p = part(j);
      const std::uint64_t n = p.count();
      if (p.element) {
        put_elem(z, out++, elem_at(p.a, p.index, ws), ws);
        tick(1);
        continue;
      }
      std::uint64_t i = 0;
      if (p.type() == type && type == ET_BOOL && out % 32 == 0 && n != 0) {
        // Whole words, the bits past the part's end cleared.
        const std::uint64_t words = (n + 31) / 32;
        std::memcpy(ws + z.data + out / 8, ws + p.a.data, words * 4);
        if (n % 32 != 0) {
          const std::uint32_t last = z.data + static_cast<std::uint32_t>((out + n) / 32) * 4;
          wr32(ws, last, rd32(ws, last) & ~(0xFFFFFFFFu >> (n % 32)));
        }
        i = n;
      } else if (p.type() == type && type != ET_BOOL) {
        const std::uint32_t width = elem_bytes(type);
        std::memcpy(ws + z.data + out * width, ws + p.a.data, n * width);
        i = n;
      }
      for (; i < n; ++i) {
        put_elem(z, out + i, elem_at(p.a, i, ws), ws);
        if ((i & (kPollElements - 1)) == kPollElements - 1) check_attention(ws);
      }
      out += n;
      tick(n);
    }
  } else {
    if (scalar_items) need_room_for_items(4 * std::uint64_t(count) + nested_bytes, 1, ws);
    const std::uint32_t first = oprslt(count, 4, ET_NESTED, static_cast<std::uint32_t>(nested_bytes), ws);
    wr32(ws, first, count);
    const std::uint32_t z = first - obj::Shape;
    const std::uint32_t table = first + 4;
    std::uint32_t at = table + 4 * count;
    std::uint32_t k = 0;
    for (std::uint64_t j = 0; j < m; ++j) {
      const Part p = part(j);
      const std::uint64_t n = p.count();
      for (std::uint64_t i = 0; i < n; ++i, ++k) {
        wr32(ws, table + 4 * k, at - z);
        if (p.element || p.type() != ET_NESTED) {
          at += put_scalar_item(at, elem_at(p.a, p.element ? p.index : i, ws), ws);
        } else {
          const std::uint32_t item = p.a.off + rd32(ws, p.a.data + 4 * static_cast<std::uint32_t>(i));
          const std::uint32_t size = rd32(ws, item + obj::Size);
          std::memmove(ws + at, ws + item, size);
          wr32(ws, at, 0);
          at += size;
        }
        if ((k & (kPollElements - 1)) == kPollElements - 1) check_attention(ws);
      }
    }
    make_simple_when_scalars(count, 1, ws);
  }
  wr8(ws, stack_entry_at(0, ws) + se::Flags, 0);
}

// Item i of R as a part of a join.
Part item_part(std::uint32_t r_slot, std::uint64_t i, Ws ws) {
  Part p;
  const ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  if (r.type != ET_NESTED) {
    p.element = true;
    p.a = r;
    p.index = i;
  } else {
    p.a = array_info(r.off + rd32(ws, r.data + 4 * static_cast<std::uint32_t>(i)), ws);
  }
  return p;
}

// The window of `w` items ending (right to left) at `start`, one `step`
// apart, joined.
void push_joined_window(std::uint32_t r_slot, std::uint64_t start, std::int64_t step, std::uint64_t w, Ws ws) {
  push_join(w, [&](std::uint64_t j) {
    const std::int64_t back = static_cast<std::int64_t>(w - 1 - j) * step;
    return item_part(r_slot, static_cast<std::uint64_t>(static_cast<std::int64_t>(start) - back), ws);
  }, ws);
}

// The scan's next result: the previous one (in the stack slot `previous`)
// joined with item i.
void push_joined_prefix(std::uint32_t previous, std::uint32_t r_slot, std::uint64_t i, Ws ws) {
  push_join(2, [&](std::uint64_t j) {
    if (j == 1) return item_part(r_slot, i, ws);
    Part p;
    p.a = array_info(rd32(ws, previous + se::Value), ws);
    return p;
  }, ws);
}

// The reduction or scan through applications of the operand, for a nested
// R or an operand that is not a scalar function.
void run_general(const Applied& a, std::uint32_t r_slot, Ws ws) {
  ArrayInfo r = array_info(find_ws_entry(r_slot, ws), ws);
  std::vector<std::uint32_t> shape = a.scan ? shape_of(r, ws) : reduce_shape(a.fold, ws);
  std::uint64_t outer = 1, n = 1, s = 1;
  for (std::uint32_t k = 0; k < r.rank; ++k) {
    const std::uint64_t d = dim(r, k, ws);
    if (k < a.fold.axis) outer *= d;
    else if (k == a.fold.axis) n = d;
    else s *= d;
  }
  std::uint64_t count = 1;
  for (std::uint32_t d : shape) count *= d;
  if (count == 0) {
    result_from_picks(shape, [](const std::function<void(const Pick&)>&) {}, false, ws);
    return;
  }
  const bool window_one = a.fold.mode != 0 && a.fold.window == 1;
  if ((!a.scan && a.fold.mode == 0 && n == 0) || (a.fold.mode != 0 && a.fold.window == 0)) {
    identity_items(a, r_slot, count, ws);
    collect(shape, static_cast<std::uint32_t>(count), ws);
    return;
  }
  // Along an axis of length 1 the result is R's items as they stand.
  if (n == 1 && (a.scan || a.fold.mode == 0))
    need_room_for_all_items(find_ws_entry(r_slot, ws), static_cast<std::uint32_t>(shape.size()), ws);
  const std::uint64_t m = a.scan ? n : a.fold.mode == 0 ? 1 : n + 1 - a.fold.window;
  const bool joined = joins_vectors(a, r_slot, ws);
  if (joined && a.scan) check_joined_scan_room(r_slot, outer, n, s, ws);
  for (std::uint64_t o = 0; o < outer; ++o) {
    for (std::uint64_t j = 0; j < m; ++j) {
      for (std::uint64_t b = 0; b < s; ++b) {
        const std::uint64_t base = o * n * s + b;
        std::uint64_t start, w;
        std::int64_t step = static_cast<std::int64_t>(s);
        if (a.scan) {
          start = base + j * s;
          w = j + 1;
        } else if (a.fold.mode == 0) {
          start = base + (n - 1) * s;
          w = n;
        } else if (a.fold.mode > 0) {
          start = base + (j + a.fold.window - 1) * s;
          w = a.fold.window;
        } else {
          start = base + j * s;
          w = a.fold.window;
          step = -step;
        }
        if (window_one) w = 1;
        if (w == 1 || !joined) {
          push_item(r_slot, start, ws);
        } else if (a.scan) {
          // The result s places back holds the items up to the one before.
          push_joined_prefix(stack_entry_at(static_cast<std::uint32_t>(s - 1), ws), r_slot, start, ws);
        } else {
          push_joined_window(r_slot, start, step, w, ws);
        }
        std::uint64_t i = start;
        for (std::uint64_t k = 1; k < w && !joined; ++k) {
          i -= step;
          apply_operand(a.operand, r_slot, i, ws);
          check_attention(ws);
        }
        check_attention(ws);
      }
    }
  }
  collect(shape, static_cast<std::uint32_t>(count), ws);
}

void run(const Applied& a, std::uint32_t r_slot, Ws ws) {
  if (a.general)
    run_general(a, r_slot, ws);
  else if (a.scan)
    scan_simple(a.fold, ws);
  else
    reduce_simple(a.fold, ws);
}

// Whether the reduce-family derived function at `fn` calls its operand as
// a function of its own, one call per step: a defined or derived operand,
// or a primitive with an axis (the axis goes with every call).
bool by_calls(std::uint32_t fn, Ws ws) {
  const StackEntry e = load_entry(derived_object(fn, ws) + dfn::Entry, ws);
  return e.cls == TC_NAMEDFN || e.cls == kClassLink || (e.cls == TC_PRIMITIVE && e.flags != 0);
}

}  // namespace

int do_xrdce(Ws ws) {
  // A value left of / or \ with a value on its right makes it compress or
  // expand; a value alone (A/¨R, (A/)R) is the derived function's operand.
  if (entry_class(0, ws) == TC_VALUE && entry_class(2, ws) == TC_VALUE) return do_xdyop(ws);
  const std::uint32_t op = stack_entry_at(1, ws);
  if (rd8(ws, op + 5) != 0) axis_error(ws);  // a fractional axis
  const std::uint32_t fn = stack_entry_at(0, ws);
  const StackEntry operand = load_entry(fn, ws);
  // A primitive (with or without an axis), a defined or a derived function
  // or a value is an operand here; the grammar reaches here only with these.
  if (operand.cls != TC_PRIMITIVE && operand.cls != TC_NAMEDFN && (operand.cls & kClassMask) != TC_DERIVED &&
      (operand.cls & kClassMask) != TC_VALUE)
    ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t obj = derived_with_operand(0, dfn::Entry, fn, ws);
  const std::uint32_t slot = stack_entry_at(1, ws);
  const std::uint8_t glyph = static_cast<std::uint8_t>((rd8(ws, slot + se::Value) >> 1) & 0x7F);
  wr32(ws, obj + kOperatorAxisWord, rd8(ws, slot + 4));
  std::uint8_t flags = fe::ReduceScan;
  if (glyph == kScanFirst || glyph == kReduceFirst) flags |= fe::FirstAxis;
  if (glyph == kScanFirst || glyph == kScanLast) flags |= fe::Scan;
  replace_operand_with_derived(obj, flags, ws);
  return ES_BIND;
}

int reduce_monadic(Ws ws) {
  if (holds_array_operand(stack_entry_at(0, ws), ws)) return reduce_array_monadic(ws);
  begin_derived_monadic(ws);
  if (by_calls(stack_entry_at(1, ws), ws)) return reduce_defined_monadic(ws);
  const Applied a = set_up(stack_entry_at(1, ws), ws);
  run(a, stack_entry_at(2, ws), ws);
  return ES_FINISH_APPLICATION;
}

int reduce_dyadic(Ws ws) {
  const std::uint32_t fn = stack_entry_at(1, ws);
  const std::uint32_t taken = rd32(ws, hdr::TokensTaken);
  wr32(ws, hdr::TokensTaken, taken - 1);
  set_call_flags(pf::RightReferences | pf::LeftReferences, ws);
  xopafx(0, hdr::LeftDesc, stack_entry_at(0, ws), ws);
  xopafx(0, hdr::RightDesc, stack_entry_at(2, ws), ws);
  // The window: one element, not nested nor characters.
  const ArrayInfo l = array_info(left_arg(ws), ws);
  if (l.type == ET_NESTED || l.type == ET_OBJREF || l.type == ET_CHAR) domner(ws);
  if (l.count != 1) {
    if (l.rank == 1) lener(ws);
    ranker(ws);
  }
  const std::int32_t w = int_at(l, 0, ws);
  // A scan takes no window, nor do compress and expand as a derived function
  // take a left argument; but the arguments and the window are examined first.
  if (holds_array_operand(fn, ws)) {
    wr32(ws, hdr::TokensTaken, taken);  // the refusal's caret as before the arguments were taken
    valence_error(ws);
  }
  if (rd8(ws, fn + se::Flags) & fe::Scan) synter(ws);
  if (by_calls(fn, ws)) return reduce_defined_dyadic(w, ws);
  Applied a = set_up(fn, ws);
  a.fold.mode = w < 0 ? -1 : 1;
  a.fold.window = w < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(w)) : static_cast<std::uint32_t>(w);
  run(a, stack_entry_at(2, ws), ws);
  return ES_FINISH_APPLICATION;
}

}  // namespace zema
