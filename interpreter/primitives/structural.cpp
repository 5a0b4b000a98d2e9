// Shared ground of the structural primitives: element access, item images,
// prototypes and result allocation.
#include "interpreter/primitives/structural.h"

#include <cmath>
#include <cstring>

#include "host/charset.h"
#include "interpreter/primitives/args.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/primitives/kernels_compare.h"
#include "interpreter/workspace/stack.h"

namespace zema {

// Rank4 holds the rank times four, the byte length of the shape, so it is divided back here. The
// element count is the product of the shape words, taken in 64 bits and then cut to 32; elements
// or the item offset table start right after the shape. Example: shape 3 4 gives rank 2, count 12,
// data at off+Shape+8.
ArrayInfo array_info(std::uint32_t off, Ws ws) {
  ArrayInfo a;
  a.off = off;
  a.type = rd8(ws, off + obj::Type);
  a.rank = rd16(ws, off + obj::Rank4) / 4;
  std::uint64_t n = 1;
  for (std::uint32_t k = 0; k < a.rank; ++k) n *= rd32(ws, off + obj::Shape + 4 * k);
  a.count = static_cast<std::uint32_t>(n);
  a.data = off + obj::Shape + 4 * a.rank;
  return a;
}

std::vector<std::uint32_t> shape_of(const ArrayInfo& a, Ws ws) {
  std::vector<std::uint32_t> s(a.rank);
  for (std::uint32_t k = 0; k < a.rank; ++k) s[k] = dim(a, k, ws);
  return s;
}

// Element i in ravel order, at the type's width: booleans are bits, characters one byte, floats 8,
// type 13 16 bytes, and every other type a signed 32-bit word. i is not checked against a.count;
// callers keep it below.
Elem elem_at(const ArrayInfo& a, std::uint64_t i, Ws ws) {
  Elem e;
  e.type = a.type;
  switch (a.type) {
    case ET_BOOL: e.i = bit_at(a.data, i, ws); break;
    case ET_CHAR: e.i = rd8(ws, a.data + i); break;
    case ET_FLOAT: std::memcpy(&e.d, ws + a.data + 8 * i, 8); break;
    case ET_WIDE16: std::memcpy(e.wide, ws + a.data + 16 * i, 16); break;
    default: e.i = rdi32(ws, a.data + 4 * i); break;
  }
  return e;
}

// Every non-float type answers its integer field, so a character answers its byte code.
double num_of(const Elem& e) { return e.type == ET_FLOAT ? e.d : static_cast<double>(e.i); }

// Converts to a's type as it stores. A boolean target takes any nonzero value as 1. A float target
// widens integers through num_of. An integer target takes a float only when dblint finds it near
// an integer (3.0 gives 3, 2.5 is DOMAIN ERROR). Other types store the 32-bit field as it is.
void put_elem(const ArrayInfo& a, std::uint64_t i, const Elem& e, Ws ws) {
  switch (a.type) {
    case ET_BOOL: put_bit(a.data, i, e.type == ET_FLOAT ? e.d != 0 : e.i != 0, ws); break;
    case ET_CHAR: wr8(ws, a.data + i, static_cast<std::uint32_t>(e.i)); break;
    case ET_FLOAT: {
      const double d = num_of(e);
      std::memcpy(ws + a.data + 8 * i, &d, 8);
      break;
    }
    case ET_WIDE16: std::memcpy(ws + a.data + 16 * i, e.wide, 16); break;
    case ET_INT:
      if (e.type == ET_FLOAT) {
        std::int32_t v = 0;
        if (!dblint(e.d, v)) domner(ws);
        wr32(ws, a.data + 4 * i, static_cast<std::uint32_t>(v));
        break;
      }
      [[fallthrough]];
    default: wr32(ws, a.data + 4 * i, static_cast<std::uint32_t>(e.i)); break;
  }
}

// Booleans and integers come back as stored, and floats only through the near-integer rule.
// Characters, references and wide elements all go to domner.
std::int32_t int_at(const ArrayInfo& a, std::uint64_t i, Ws ws) {
  const Elem e = elem_at(a, i, ws);
  switch (e.type) {
    case ET_BOOL:
    case ET_INT: return e.i;
    case ET_FLOAT: {
      std::int32_t v = 0;
      if (!dblint(e.d, v)) domner(ws);
      return v;
    }
    default: domner(ws);
  }
}

// The order of tests matters. A character equals only a character with the same byte, a reference
// only an identical reference, and type 13 only a bytewise-equal type 13. Two non-floats compare
// exactly, and only when a float is involved does ⎕CT tolerance apply. Example: integer 65 never
// equals a character; 1 and 1.0 compare tolerantly.
bool elem_equal(const Elem& a, const Elem& b, double ct) {
  const bool ca = a.type == ET_CHAR, cb = b.type == ET_CHAR;
  if (ca || cb) return ca && cb && a.i == b.i;
  if (a.type == ET_OBJREF || b.type == ET_OBJREF) return a.type == b.type && a.i == b.i;
  if (a.type == ET_WIDE16 || b.type == ET_WIDE16)
    return a.type == b.type && std::memcmp(a.wide, b.wide, 16) == 0;
  if (a.type != ET_FLOAT && b.type != ET_FLOAT) return a.i == b.i;
  return tolerant_equal(num_of(a), num_of(b), ct);
}

// ⎕CT is held as an 80-bit extended value in the header; when it cannot be made a double, 0 is
// used, which means exact comparison.
double ct_value(Ws ws) {
  double ct = 0;
  if (!dblflt(load_x80(ws + hdr::QuadCT), ct)) ct = 0;
  return ct;
}

// Converted once, on the first call, and kept in a function-local static.
std::uint8_t blank_char() {
  static const std::uint8_t b = convert_from_unicode(U' ');
  return b;
}

// Example: 70000 70000 0 overflows at the second length, but the later 0 makes the answer 0 rather
// than WS FULL; 70000 70000 alone is WS FULL.
std::uint32_t checked_count(const std::vector<std::uint32_t>& shape, Ws ws) {
  std::uint64_t n = 1;
  bool overflow = false;
  for (std::uint32_t s : shape) {
    if (s > 0x7FFFFFFFu) xwsfll(ws);  // fits no axis, whatever the other lengths
    n *= s;
    if (n > 0x7FFFFFFFu) {
      overflow = true;
      // Restarting at 1 once overflow is recorded keeps each product below 2^62, so the 64-bit
      // multiply cannot wrap.
      n = 1;
    }
  }
  // The zero test runs after the loop because a zero length anywhere empties the array, even after
  // an overflow.
  for (std::uint32_t s : shape)
    if (s == 0) return 0;
  if (overflow) xwsfll(ws);
  return static_cast<std::uint32_t>(n);
}

// ---- prototypes ------------------------------------------------------------------
//
// The prototype of an array has its rank and shape; characters become
// blanks, every other simple type boolean zeros; a nested array has its
// items' prototypes (an empty one, the prototype it carries). These work on
// object bytes at `p` in the workspace. `depth` counts levels: beyond 100,
// `deep` is set and the walk stops.

namespace {

// The element count read from raw object bytes, the same product that array_info computes, cut to
// 32 bits.
std::uint32_t obj_count(const std::uint8_t* p, std::uint32_t rank4) {
  std::uint64_t n = 1;
  for (std::uint32_t k = 0; k < rank4 / 4; ++k) n *= rd32(const_cast<std::uint8_t*>(p), obj::Shape + 4 * k);
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// Past depth 100 it answers 16, the size of the boolean scalar that write_prototype writes at that
// depth. Offsets in a nested object's table are relative to the object's start.
std::uint32_t prototype_bytes(const std::uint8_t* p, int depth, bool& deep) {
  if (depth > 100) {
    deep = true;
    return 16;
  }
  Ws q = const_cast<std::uint8_t*>(p);
  const std::uint8_t type = rd8(q, obj::Type);
  const std::uint32_t rank4 = rd16(q, obj::Rank4);
  const std::uint32_t n = obj_count(p, rank4);
  const std::uint32_t head = obj::Shape + rank4;
  if (type == ET_NESTED) {
    // An empty nested array carries a prototype only when its size leaves at least 12 bytes after
    // the header and shape. That prototype's own prototype is counted, which is what
    // write_prototype writes there.
    if (n == 0) return rd32(q, obj::Size) >= head + 12 ? head + prototype_bytes(p + head, depth + 1, deep) : head;
    std::uint64_t bytes = head + 4ull * n;
    // The offset table plus each item's prototype. The loop stops once deep is set, since the
    // count is then discarded.
    for (std::uint32_t i = 0; i < n && !deep; ++i) bytes += prototype_bytes(p + rd32(q, head + 4 * i), depth + 1, deep);
    // Capped so the sum stays within 32 bits; alloc_nested answers WS FULL for extra above this
    // cap.
    return bytes > 0xF0000000u ? 0xF0000000u : static_cast<std::uint32_t>(bytes);
  }
  // Characters take one byte each, rounded up to a word: 5 characters take head+8.
  if (type == ET_CHAR) return (head + n + 3) & ~3u;
  // Every other simple type becomes booleans, packed 32 to a word: 40 elements take head+8.
  return head + 4 * ((n + 31) / 32);
}

std::uint32_t write_prototype(const std::uint8_t* p, std::uint8_t* d, int depth) {
  // Clears the whole header, the first word included, before any field is written.
  std::memset(d, 0, obj::Shape);
  if (depth > 100) {  // too deep (prototype_bytes has said so): a boolean zero scalar
    wr8(d, obj::Type, ET_BOOL);
    wr32(d, obj::Shape, 0);
    wr32(d, obj::Size, 16);
    return 16;
  }
  Ws q = const_cast<std::uint8_t*>(p);
  const std::uint8_t type = rd8(q, obj::Type);
  const std::uint32_t rank4 = rd16(q, obj::Rank4);
  const std::uint32_t n = obj_count(p, rank4);
  const std::uint32_t head = obj::Shape + rank4;
  // The prototype keeps the source's rank and shape unchanged.
  std::memcpy(d + obj::Shape, p + obj::Shape, rank4);
  wr16(d, obj::Rank4, static_cast<std::uint16_t>(rank4));
  std::uint32_t size;
  if (type == ET_NESTED) {
    wr8(d, obj::Type, ET_NESTED);
    size = head;
    if (n == 0) {
      if (rd32(q, obj::Size) >= head + 12) size += write_prototype(p + head, d + head, depth + 1);
    } else {
      size += 4 * n;
      for (std::uint32_t i = 0; i < n; ++i) {
        // Each table entry is written as an offset from d before its item is written there; size
        // advances by the bytes each child took.
        wr32(d, head + 4 * i, size);
        size += write_prototype(p + rd32(q, head + 4 * i), d + size, depth + 1);
      }
    }
  } else if (type == ET_CHAR) {
    wr8(d, obj::Type, ET_CHAR);
    size = (head + n + 3) & ~3u;
    // Blanks fill the elements, and the bytes after them up to the word boundary are zeroed.
    std::memset(d + head, blank_char(), n);
    std::memset(d + head + n, 0, size - head - n);
  } else {
    // Integers, floats, type 13 and references all become boolean zeros.
    wr8(d, obj::Type, ET_BOOL);
    size = head + 4 * ((n + 31) / 32);
    std::memset(d + head, 0, size - head);
  }
  wr32(d, obj::Size, size);
  return size;
}

// ---- results -----------------------------------------------------------------

void need_room(std::uint64_t bytes, Ws ws) {
  // The stack pointer offset is taken as all the space there is below the stack, so a request that
  // large can never be met.
  if (bytes >= rd32(ws, hdr::StackPointer)) xwsfll(ws);
}

// Example: rank 1 and 100 bytes need Shape+4+100+4+1000 bytes between the heap top and the stack.
void need_room_for_items(std::uint64_t bytes, std::uint32_t rank, Ws ws) {
  // The object's header, shape and owner word come with its data.
  const std::uint64_t need = obj::Shape + 4 * std::uint64_t(rank) + bytes + 4 + kItemReserve;
  const auto gap = [ws] { return std::uint64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop); };
  if (gap() >= need) return;
  // Compacts only when the Garbage word is positive, then measures the gap again.
  if (rdi32(ws, hdr::Garbage) > 0) force_gcol(ws);
  if (gap() < need) xwsfll(ws);
}

void need_room_for_all_items(std::uint32_t array, std::uint32_t rank, Ws ws) {
  const ArrayInfo a = array_info(array, ws);
  if (a.type != ET_NESTED) return;
  // The object's size less its header and shape: the offset table and the item block.
  const std::uint64_t table_and_items = rd32(ws, a.off + obj::Size) - (a.data - a.off);
  need_room_for_items(table_and_items, rank, ws);
}

std::uint32_t left_arg(Ws ws) { return desc_array(hdr::LeftDesc, ws); }
std::uint32_t right_arg(Ws ws) { return desc_array(hdr::RightDesc, ws); }

namespace {

// A new simple array of `shape` and `type`. With `fill` its data is all
// zero; without, only the bytes past the last element (the padding up to
// the object's size) are, the caller writing every element. A boolean
// array is always cleared whole: its elements are written bit by bit.
ArrayInfo new_simple_result(const std::vector<std::uint32_t>& shape, std::uint8_t type, bool at_top, bool fill,
                            Ws ws) {
  // Ranks above 63 are a limit error before anything is allocated.
  if (shape.size() > 63) limit_error(ws);
  const std::uint32_t count = checked_count(shape, ws);
  const auto rank4 = static_cast<std::uint32_t>(4 * shape.size());
  // oprslt answers the offset of the first shape word, so the object starts obj::Shape bytes
  // earlier.
  const std::uint32_t first = oprslt(count, rank4, type, 0, ws, at_top);
  for (std::size_t k = 0; k < shape.size(); ++k) wr32(ws, first + 4 * k, shape[k]);
  ArrayInfo r = array_info(first - obj::Shape, ws);
  const std::uint32_t end = r.off + rd32(ws, r.off + obj::Size);
  std::uint32_t from = r.data;
  // Without fill, zeroing starts at the end of the element data, clamped to the object's end.
  // Booleans are always cleared whole because put_bit changes one bit of a word and keeps the
  // rest.
  if (!fill && type != ET_BOOL) {
    const std::uint64_t used = std::uint64_t(r.data) + std::uint64_t(count) * elem_bytes(type);
    from = used < end ? static_cast<std::uint32_t>(used) : end;
  }
  if (end > from) std::memset(ws + from, 0, end - from);
  return r;
}

}  // namespace

ArrayInfo new_simple(const std::vector<std::uint32_t>& shape, std::uint8_t type, Ws ws) {
  return new_simple_result(shape, type, false, true, ws);
}

ArrayInfo new_simple_unfilled(const std::vector<std::uint32_t>& shape, std::uint8_t type, Ws ws) {
  return new_simple_result(shape, type, false, false, ws);
}

ArrayInfo new_simple_at_top(const std::vector<std::uint32_t>& shape, std::uint8_t type, Ws ws) {
  return new_simple_result(shape, type, true, true, ws);
}

// ---- results picked from the arguments ------------------------------------------

namespace {

constexpr std::uint32_t structural_round4(std::uint32_t n) { return (n + 3) & ~3u; }

// The prototype an empty nested array carries (its object offset), or 0.
std::uint32_t structural_carried_prototype(const ArrayInfo& a, Ws ws) {
  // With no items the offset table is empty, so a carried prototype object starts right at data.
  // It is present only if at least 12 bytes follow there.
  return rd32(ws, a.off + obj::Size) >= a.data - a.off + 12 ? a.data : 0;
}

// A pick resolved against the arguments: an item object, or a simple scalar value.
struct Resolved {
  std::uint32_t object = 0;  // the item object, 0 when the item is `elem`
  Elem elem;
};

// An empty nested array gives its carried prototype, or 0, which leaves the default boolean zero
// elem. An empty character array gives a blank, and any other empty simple array a boolean zero.
// The index is used only when the array has elements.
Resolved resolve(const ArrayInfo& l, const ArrayInfo& r, const Pick& p, Ws ws) {
  const ArrayInfo& a = p.left ? l : r;
  Resolved z;
  if (a.type == ET_NESTED) {
    if (a.count > 0) {
      z.object = a.off + rd32(ws, a.data + 4 * p.index);
    } else {
      z.object = structural_carried_prototype(a, ws);  // none: a boolean zero
    }
  } else if (a.count > 0) {
    z.elem = elem_at(a, p.index, ws);
  } else if (a.type == ET_CHAR) {
    z.elem.type = ET_CHAR;
    z.elem.i = blank_char();
  }
  return z;
}

// The simple scalar type of an item, or ET_NESTED when it is not a simple scalar.
std::uint8_t scalar_kind(const Resolved& it, Ws ws) {
  // A rank-0 item object counts as its own type, and any item with axes counts as nested.
  if (it.object == 0) return it.elem.type;
  const std::uint8_t t = rd8(ws, it.object + obj::Type);
  return rd16(ws, it.object + obj::Rank4) != 0 ? std::uint8_t{ET_NESTED} : t;
}

// The header plus one value slot: booleans and characters still take a whole word, a float takes
// Shape+8.
std::uint32_t scalar_bytes(std::uint8_t type) {
  return obj::Shape + (type == ET_FLOAT ? 8 : type == ET_WIDE16 ? 16 : 4);
}

// The bytes item `it` (or, with `fill`, its prototype) takes in a result.
std::uint32_t item_bytes(const Resolved& it, bool fill, Ws ws) {
  // A fill of a simple scalar is a boolean scalar, except that a character keeps its type and so
  // its size. An object copied as it is takes its size rounded to a word, matching
  // put_object_item.
  if (!it.object) return scalar_bytes(fill && it.elem.type != ET_CHAR ? std::uint8_t{ET_BOOL} : it.elem.type);
  if (!fill) return structural_round4(rd32(ws, it.object + obj::Size));
  bool deep = false;
  const std::uint32_t n = prototype_bytes(ws + it.object, 0, deep);
  if (deep) depth_error(ws);
  return n;
}

// A rank-0 item has no shape words, so its single element sits right after the header.
Elem object_scalar(std::uint32_t item, Ws ws) {
  ArrayInfo a;
  a.off = item;
  a.type = rd8(ws, item + obj::Type);
  a.count = 1;
  a.data = item + obj::Shape;
  return elem_at(a, 0, ws);
}

}  // namespace

// memmove because the copy may overlap its source. The source is read before its first word is
// cleared in the copy.
std::uint32_t put_object_item(std::uint32_t at, std::uint32_t item, Ws ws) {
  const std::uint32_t size = rd32(ws, item + obj::Size);
  std::memmove(ws + at, ws + item, size);
  std::memset(ws + at, 0, 4);
  std::memset(ws + at + size, 0, structural_round4(size) - size);
  return structural_round4(size);
}

namespace {

// Writes item `it` (or its prototype) at `at`; answers the bytes taken.
std::uint32_t put_item(std::uint32_t at, const Resolved& it, bool fill, Ws ws) {
  if (it.object) return fill ? write_prototype(ws + it.object, ws + at, 0) : put_object_item(at, it.object, ws);
  Elem e = it.elem;
  if (fill) {
    // A fill becomes a blank for a character and a boolean zero for every other type.
    const std::uint8_t t = e.type == ET_CHAR ? std::uint8_t{ET_CHAR} : std::uint8_t{ET_BOOL};
    e = Elem{};
    e.type = t;
    e.i = t == ET_CHAR ? blank_char() : 0;
  }
  return put_scalar_item(at, e, ws);
}

// The request is checked for the offset table plus extra before oprslt places extra bytes after
// the table; the answer is the new object's facts.
ArrayInfo alloc_nested(const std::vector<std::uint32_t>& shape, std::uint32_t count, std::uint64_t extra, Ws ws) {
  if (shape.size() > 63) limit_error(ws);
  if (extra > 0xF0000000u) xwsfll(ws);
  need_room(4 * std::uint64_t(count) + extra, ws);
  const auto rank4 = static_cast<std::uint32_t>(4 * shape.size());
  const std::uint32_t first = oprslt(count, rank4, ET_NESTED, static_cast<std::uint32_t>(extra), ws);
  for (std::size_t k = 0; k < shape.size(); ++k) wr32(ws, first + 4 * k, shape[k]);
  return array_info(first - obj::Shape, ws);
}

// The empty result of `shape` with its prototype from `a`'s. With `reserve`
// a nested `a` needs kItemReserve bytes to spare beyond the result.
ArrayInfo empty_result(const std::vector<std::uint32_t>& shape, bool proto_left, bool reserve, Ws ws) {
  // A simple argument gives an empty simple result of its own type. A nested one gives its carried
  // prototype, copied as it is. If it has items, its first item is used instead: a simple scalar
  // gives a simple empty result of that type, and otherwise the item is reduced to its prototype
  // (blank).
  ArrayInfo a = array_info(proto_left ? left_arg(ws) : right_arg(ws), ws);
  if (a.type != ET_NESTED) return new_simple(shape, a.type, ws);
  const auto rank = static_cast<std::uint32_t>(shape.size());
  std::uint32_t proto = structural_carried_prototype(a, ws);
  bool blank = false;
  if (a.count > 0) {
    proto = a.off + rd32(ws, a.data + 4 * 0);
    const std::uint8_t t = rd8(ws, proto + obj::Type);
    if (rd16(ws, proto + obj::Rank4) == 0 && t != ET_NESTED) {
      if (reserve) need_room_for_items(0, rank, ws);
      return new_simple(shape, t, ws);
    }
    blank = true;
  }
  // The prototype's offset inside the argument is kept, because allocation may move the arguments;
  // it is resolved again after alloc_nested.
  const std::uint32_t rel = proto ? proto - a.off : 0;
  Resolved first;
  first.object = proto;
  const std::uint32_t extra = proto ? item_bytes(first, blank, ws) : 0;
  if (reserve) need_room_for_items(extra, rank, ws);
  const ArrayInfo z = alloc_nested(shape, 0, extra, ws);
  if (proto) {
    a = array_info(proto_left ? left_arg(ws) : right_arg(ws), ws);
    Resolved it;
    it.object = a.off + rel;
    put_item(z.data, it, blank, ws);
  }
  return z;
}

}  // namespace

std::uint32_t scalar_item_bytes(std::uint8_t type) { return scalar_bytes(type); }

std::uint32_t put_scalar_item(std::uint32_t at, const Elem& e, Ws ws) {
  const std::uint32_t size = scalar_bytes(e.type);
  std::memset(ws + at, 0, size);
  wr32(ws, at + obj::Size, size);
  wr8(ws, at + obj::Type, e.type);
  ArrayInfo one;
  one.off = at;
  one.type = e.type;
  one.count = 1;
  one.data = at + obj::Shape;
  put_elem(one, 0, e, ws);
  return size;
}

namespace {

// The left argument's facts; none (no elements) in a call without one.
ArrayInfo left_info(Ws ws) { return has_left_argument(ws) ? array_info(left_arg(ws), ws) : ArrayInfo{}; }

}  // namespace

namespace {

ArrayInfo picked_result(const std::vector<std::uint32_t>& shape, const PickWalk& walk, bool proto_left, bool reserve,
                        Ws ws) {
  const std::uint32_t count = checked_count(shape, ws);
  if (count == 0) return empty_result(shape, proto_left, reserve, ws);
  // Every item takes at least 16 bytes after its table word.
  need_room(20 * std::uint64_t(count), ws);
  const auto rank = static_cast<std::uint32_t>(shape.size());
  ArrayInfo l = left_info(ws), r = array_info(right_arg(ws), ws);
  std::uint8_t common = 0;
  // The first walk finds one kind for all items. Booleans with integers take the larger type code,
  // taken as the wider. Characters with numbers, or any item with axes, force a nested result, and
  // the walk stops looking then.
  walk([&](const Pick& p) {
    if (common == ET_NESTED) return;
    const std::uint8_t t = scalar_kind(resolve(l, r, p, ws), ws);
    if (t == ET_NESTED) common = ET_NESTED;
    else if (common == 0) common = t;
    else if (is_numeric(common) && is_numeric(t)) common = common > t ? common : t;
    else if (common != t) common = ET_NESTED;
  });
  if (common != ET_NESTED) {
    // The room of the item table, and the reserve, as if the items were copied.
    if (reserve) need_room_for_items(4 * std::uint64_t(count), rank, ws);
    const ArrayInfo z = new_simple(shape, common, ws);
    // new_simple may have moved the arguments, so their facts are read again.
    l = left_info(ws);
    r = array_info(right_arg(ws), ws);
    std::uint32_t k = 0;
    walk([&](const Pick& p) {
      const Resolved it = resolve(l, r, p, ws);
      // A numeric fill is left as the zero new_simple wrote; only a character result needs a blank
      // written.
      if (p.fill) {
        if (common == ET_CHAR) wr8(ws, z.data + k, blank_char());
      } else {
        put_elem(z, k, it.object ? object_scalar(it.object, ws) : it.elem, ws);
      }
      ++k;
    });
    return z;
  }
  // The second walk sums the bytes of every item or prototype so the nested result is sized in one
  // allocation.
  std::uint64_t extra = 0;
  bool scalar_items = false;
  walk([&](const Pick& p) {
    const Resolved it = resolve(l, r, p, ws);
    scalar_items = scalar_items || !it.object;
    extra += item_bytes(it, p.fill, ws);
  });
  // Elements made into items need the reserve even for an unreserved result, as
  // need_room_for_items requires.
  if (reserve || scalar_items) need_room_for_items(4 * std::uint64_t(count) + extra, rank, ws);
  const ArrayInfo z = alloc_nested(shape, count, extra, ws);
  l = left_info(ws);
  r = array_info(right_arg(ws), ws);
  // Items are laid out after the offset table; each table word is the item's offset from the
  // result object.
  std::uint32_t at = z.data + 4 * count, k = 0;
  walk([&](const Pick& p) {
    wr32(ws, z.data + 4 * k++, at - z.off);
    at += put_item(at, resolve(l, r, p, ws), p.fill, ws);
  });
  return z;
}

}  // namespace

ArrayInfo result_from_picks(const std::vector<std::uint32_t>& shape, const PickWalk& walk, bool proto_left, Ws ws) {
  return picked_result(shape, walk, proto_left, true, ws);
}

// Always takes an empty result's prototype from R.
ArrayInfo result_from_picks_unreserved(const std::vector<std::uint32_t>& shape, const PickWalk& walk, Ws ws) {
  return picked_result(shape, walk, false, false, ws);
}

// ---- axes ----------------------------------------------------------------------

Axis axis_of(std::uint32_t fn_entry, Ws ws) {
  // Byte 4 holds the axis plus one, with 0 meaning none, and a nonzero byte 5 marks a fraction.
  // Example: b4 2 gives k 1; b4 0 with b5 set gives a fraction with k -1.
  Axis a;
  const std::uint8_t b4 = rd8(ws, fn_entry + 4), b5 = rd8(ws, fn_entry + 5);
  const std::uint8_t cls = rd8(ws, fn_entry) & kClassMask;
  if ((cls != 0 && cls != 7) || (b4 == 0 && b5 == 0)) return a;  // primitives and / \ carry axes
  a.given = true;
  a.fraction = b5 != 0;
  a.k = static_cast<std::int32_t>(b4) - 1;
  return a;
}

void no_axis(std::uint32_t fn_entry, Ws ws) {
  // A call from a derived function counts as an axis too.
  if (axis_of(fn_entry, ws).given || (call_flags(ws) & pf::FromDerived)) axis_error(ws);
}

std::uint32_t whole_axis(const PrimitiveCall& c, const ArrayInfo& r, std::uint32_t& length, Ws ws) {
  if (c.flags & pf::FromDerived) axis_error(ws);
  const Axis a = axis_of(c.fn_entry, ws);
  if (a.given && a.fraction) axis_error(ws);
  // A scalar R answers axis 0 of length 1 without checking a written whole-number axis.
  if (r.rank == 0) {
    length = 1;
    return 0;
  }
  // Example: rank 3, no axis and no FirstAxis flag gives k 2.
  std::uint32_t k = (c.flags & pf::FirstAxis) ? 0 : r.rank - 1;
  if (a.given) {
    if (a.k < 0 || static_cast<std::uint32_t>(a.k) >= r.rank) axis_error(ws);
    k = static_cast<std::uint32_t>(a.k);
  }
  length = dim(r, k, ws);
  return k;
}

AxisList multiple_axis(std::uint32_t fn_entry, std::uint32_t flags, std::uint32_t rank, Ws ws) {
  AxisList a;
  if (flags & pf::FromDerived) {
    const std::uint32_t obj = derived_object(fn_entry, ws);
    // The list word is an offset inside the derived object: a count, then one-based axes. A list
    // word of 0 falls back to the object's own entry.
    const std::uint32_t list = rd32(ws, obj + dfn::ListWord);
    if (list != 0) {
      a.given = a.list = true;
      const std::uint32_t count = rd32(ws, obj + list);
      if (count > 63) ranker(ws);
      for (std::uint32_t j = 0; j < count; ++j) {
        // Unsigned: an entry of 0 wraps to a huge k and fails the rank test. Duplicates are found
        // by scanning the axes kept so far.
        const std::uint32_t k = rd32(ws, obj + list + 4 + 4 * j) - 1;
        if (k >= rank) axis_error(ws);
        for (std::uint32_t seen : a.k)
          if (seen == k) axis_error(ws);
        a.k.push_back(k);
      }
      return a;
    }
    fn_entry = obj + dfn::Entry;
  }
  const std::uint8_t b4 = rd8(ws, fn_entry + 4), b5 = rd8(ws, fn_entry + 5);
  const std::uint8_t cls = rd8(ws, fn_entry) & kClassMask;
  if ((cls != TC_PRIMITIVE && cls != TC_SLASH) || (b4 == 0 && b5 == 0)) return a;
  if (b5 != 0) axis_error(ws);
  if (static_cast<std::uint32_t>(b4 - 1) >= rank) axis_error(ws);
  a.given = true;
  a.k.push_back(b4 - 1u);
  return a;
}

std::uint32_t derived_object(std::uint32_t fn_entry, Ws ws) {
  const std::uint8_t cls = rd8(ws, fn_entry + se::Class);
  // An entry flagged kOwnsObject holds the object's offset in its value word; other entries are
  // looked up with find_ws_entry.
  const std::uint32_t obj = (cls & kOwnsObject) ? rd32(ws, fn_entry + se::Value) : find_ws_entry(fn_entry, ws);
  if (obj == 0 || rd8(ws, obj + obj::Type) != ET_DERIVED) synter_class(ws);
  return obj;
}

}  // namespace zema
