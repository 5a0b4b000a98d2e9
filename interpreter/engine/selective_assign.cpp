// Selective assignment: the model of the variable, the model check of the
// primitives, and the store at the positions the target selected.
#include "interpreter/engine/selective_assign.h"

#include <cstring>
#include <functional>
#include <vector>

#include "interpreter/engine/assign.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/engine.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

// Primitive codes met here.
constexpr std::uint8_t kCodeMember = 0x45;     // ∊
constexpr std::uint8_t kCodePick = 0x58;       // ⊃
constexpr std::uint8_t kCodeFirst = 0x59;      // ↑
constexpr std::uint8_t kCodeCatenate = 0x2C;   // ,
constexpr std::uint8_t kCodeCatenate1 = 0x7D;  // ⍪
constexpr std::uint8_t kParenTag = 0x45;       // the one-byte token of )
constexpr std::uint32_t kModelBit = 0x80000000u;
constexpr int kSelectionMaxDepth = 100;
constexpr std::uint32_t kSelectionMaxRank = 63;  // the largest rank of an array

constexpr std::uint32_t round4(std::uint32_t n) { return (n + 3) & ~3u; }

// The word that holds the value of the variable of name token `token`.
// The places of the value's items are kept while the target is modelled
// and stored into, so spare slots an append left in it close first.
std::uint32_t var_slot(std::uint32_t token, Ws ws) {
  const std::uint32_t slot = entry_of_token(token) + sym::Value;
  if (const std::uint32_t value = rd32(ws, slot); value != 0) close_spare_slots(value, ws);
  return slot;
}

// Pushes a stack entry owning the fresh object `obj` (owned by the token
// register since getspc): it goes through the register, so that a
// compaction while pushing finds it.
void push_owned(std::uint32_t obj, Ws ws) {
  const StackEntry saved = load_entry(hdr::TokenRegister, ws);
  store_entry(hdr::TokenRegister, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, obj}, ws);
  stack(hdr::TokenRegister, ws);
  store_entry(hdr::TokenRegister, saved, ws);
}

// Pushes a copy of the object at `rel` bytes into the array that the word
// at `slot` holds (an item at any depth, or the array itself with rel 0).
void push_selected_copy(std::uint32_t slot, std::uint32_t rel, Ws ws) {
  const std::uint32_t size = rd32(ws, rd32(ws, slot) + rel + obj::Size);
  const std::uint32_t copy = getspc(size - 8, ws);
  std::memcpy(ws + copy + 8, ws + rd32(ws, slot) + rel + 8, size - 8);
  push_owned(copy, ws);
}

// The top entry takes the slot of the entry at `below` (whose object is
// released); the stack is cut back to it.
void settle_top_into(std::uint32_t below, Ws ws) {
  StackEntry top;
  unstack(top, ws);
  while (stack_entry_at(0, ws) != below) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
  settle_entry(below, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, top.value}, ws);
}

void drop_top(int n, Ws ws) {
  for (int i = 0; i < n; ++i) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
}

bool simple_scalar(std::uint32_t a, Ws ws) { return array_type(a, ws) != ET_NESTED && array_rank(a, ws) == 0; }

// ---- models --------------------------------------------------------------------

// Bytes of the nested model of the object at `a`.
std::uint64_t model_bytes(std::uint32_t a, int depth, Ws ws) {
  if (depth > kSelectionMaxDepth) limit_error(ws);
  const ArrayInfo x = array_info(a, ws);
  const std::uint64_t head = 12 + 4ull * x.rank;
  if (x.type != ET_NESTED) return head + 4ull * x.count;
  if (x.count == 0) return head + 16;  // an empty integer vector as its prototype
  std::uint64_t s = head + 4ull * x.count;
  for (std::uint32_t i = 0; i < x.count; ++i) s += model_bytes(a + rd32(ws, x.data + 4 * i), depth + 1, ws);
  return s;
}

// Writes at `d` the model of the object at `a`, numbering its simple
// elements from `k` depth first; answers the bytes written.
std::uint32_t write_model(std::uint32_t a, std::uint32_t d, std::uint32_t& k, Ws ws) {
  const ArrayInfo x = array_info(a, ws);
  wr32(ws, d, 0);
  wr8(ws, d + obj::Type, x.type == ET_NESTED ? ET_NESTED : ET_INT);
  wr8(ws, d + obj::Flags9, 0);
  wr16(ws, d + obj::Rank4, static_cast<std::uint16_t>(4 * x.rank));
  for (std::uint32_t i = 0; i < x.rank; ++i) wr32(ws, d + obj::Shape + 4 * i, rd32(ws, a + obj::Shape + 4 * i));
  std::uint32_t off = obj::Shape + 4 * x.rank;
  if (x.type != ET_NESTED) {
    for (std::uint32_t i = 0; i < x.count; ++i) wr32(ws, d + off + 4 * i, kModelBit + k++);
    off += 4 * x.count;
  } else if (x.count == 0) {
    const std::uint32_t p = d + off;
    wr32(ws, p, 0);
    wr32(ws, p + obj::Size, 16);
    wr8(ws, p + obj::Type, ET_INT);
    wr8(ws, p + obj::Flags9, 0);
    wr16(ws, p + obj::Rank4, 4);
    wr32(ws, p + obj::Shape, 0);
    off += 16;
  } else {
    std::uint32_t pos = off + 4 * x.count;
    for (std::uint32_t i = 0; i < x.count; ++i) {
      wr32(ws, d + off + 4 * i, pos);
      pos += write_model(a + rd32(ws, x.data + 4 * i), d + pos, k, ws);
    }
    off = pos;
  }
  wr32(ws, d + obj::Size, off);
  return off;
}

// The number of simple elements (leaves) of the object at `a`.
std::uint64_t leaf_count(std::uint32_t a, int depth, Ws ws) {
  if (depth > kSelectionMaxDepth) limit_error(ws);
  const ArrayInfo x = array_info(a, ws);
  if (x.type != ET_NESTED) return x.count;
  std::uint64_t n = 0;
  for (std::uint32_t i = 0; i < x.count; ++i) n += leaf_count(a + rd32(ws, x.data + 4 * i), depth + 1, ws);
  return n;
}

// The model of the variable whose value the word `slot` holds: a fresh
// object, owned by the token register.
std::uint32_t make_model(std::uint32_t slot, bool nested, Ws ws) {
  const std::uint32_t a = rd32(ws, slot);
  if (!nested) {
    const ArrayInfo x = array_info(a, ws);
    const std::vector<std::uint32_t> shape = shape_of(x, ws);
    const std::uint32_t m = new_array(ET_INT, x.rank, shape.data(), ws);
    const std::uint32_t data = array_data(m, ws);
    for (std::uint32_t i = 0; i < x.count; ++i) wr32(ws, data + 4 * i, kModelBit + i);
    return m;
  }
  const std::uint64_t bytes = model_bytes(a, 0, ws);
  if (bytes > 0x7FFFFFF0u) xwsfll(ws);
  const std::uint32_t m = getspc(static_cast<std::uint32_t>(bytes) - 8, ws);
  const std::uint32_t head = rd32(ws, m);
  const std::uint32_t size = rd32(ws, m + obj::Size);
  std::uint32_t k = 0;
  write_model(rd32(ws, slot), m, k, ws);
  wr32(ws, m, head);
  wr32(ws, m + obj::Size, size);
  return m;
}

// Whether the ↑ just left of the name (its token at line offset
// `first_at`) is first with a function to its left (then its result is
// worked on further and the leaves are modelled): the tokens left of it are
// read back over closing parentheses, literals and bracketed indices.
bool function_left_of_first(std::uint32_t first_at, Ws ws) {
  const std::uint32_t line = current_line(ws);
  std::uint32_t c = line + first_at;
  int brackets = 0;
  for (int guard = 0; guard < 100000 && c > line + 8; ++guard) {
    const std::uint8_t tag = rd8(ws, c - 1);
    if (tag == TT_STATEMENT) return false;
    if (!(tag & 1)) {
      if (brackets == 0) return false;
      c -= 2;
      continue;
    }
    const std::uint8_t cls = optran(static_cast<std::uint8_t>(tag >> 1));
    if (cls == TC_RBRACKET) ++brackets;
    else if (cls == TC_LBRACKET && brackets > 0) --brackets;
    else if (brackets == 0 && cls != TC_RPAREN && cls != TC_CONSTANT)
      return cls == TC_PRIMITIVE || cls == TC_SLASH || cls == TC_EACH || cls == TC_MONOP || cls == TC_DYOP;
    c = skipsl(c, ws);
  }
  return false;
}

// Whether the model of the variable of symbol entry `sym` numbers its
// leaves: a nested variable whose target reaches inside its items (∊, ⊃,
// or first worked on further), the primitive of one-byte token `tag` just
// left of the name; `tag_at` is that token's line offset.
bool leaves_modelled(std::uint32_t sym, std::uint8_t tag, std::uint32_t tag_at, Ws ws) {
  if (array_type(rd32(ws, sym + sym::Value), ws) != ET_NESTED) return false;
  if (!(tag & 1) || optran(static_cast<std::uint8_t>(tag >> 1)) != TC_PRIMITIVE) return false;
  const std::uint8_t code = static_cast<std::uint8_t>(tag >> 1);
  return code == kCodeMember || code == kCodePick || (code == kCodeFirst && function_left_of_first(tag_at, ws));
}

// Whether the ⊃ just left of the name (its token at line offset `pick_at`)
// is the outermost function of the target, applied dyadically to a left
// argument of literals and variables only (in parentheses or not): the
// tokens left of it are read back to the "(" that opens the target, which
// closes the ")" just right of the name. No function runs in such a left
// argument, so the ⊃ is the one function applied to the variable.
bool pick_outermost(std::uint32_t pick_at, Ws ws) {
  const std::uint32_t line = current_line(ws);
  std::uint32_t c = line + pick_at;
  int level = 0;
  bool left = false;
  for (int guard = 0; guard < 100000 && c > line + 8; ++guard) {
    const std::uint8_t tag = rd8(ws, c - 1);
    if (tag == TT_STATEMENT) return false;
    if (!(tag & 1)) {
      const std::uint32_t token = (std::uint32_t{rd8(ws, c - 2)} << 8) | tag;
      if ((rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask) != SYM_VAR) return false;
      left = true;
      c -= 2;
      continue;
    }
    const std::uint8_t cls = optran(static_cast<std::uint8_t>(tag >> 1));
    if (cls == TC_CONSTANT) {
      left = true;
    } else if (cls == TC_RPAREN) {
      ++level;
    } else if (cls == TC_LPAREN) {
      if (level == 0) return left;
      --level;
    } else {
      return false;
    }
    c = skipsl(c, ws);
  }
  return false;
}

// The variable of symbol entry `sym` must have a value (VALUE ERROR); V
// (the entry at `value_entry`) becomes a copy of its own, so that storing
// into the variable cannot change it.
void check_target_and_value(std::uint32_t sym, std::uint32_t value_entry, Ws ws) {
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_VAR || rd32(ws, sym + sym::Value) == 0) valer(ws);
  const StackEntry v = load_entry(value_entry, ws);
  find_ws_entry(value_entry, ws);  // VALUE ERROR for a value that is not there
  if (!(v.cls & kOwnsObject)) {
    const std::uint32_t c = copy_array(var_slot(v.value & 0xFFFF, ws), ws);
    settle_entry(value_entry, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), v.flags, c}, ws);
  }
}

// ---- building new values ---------------------------------------------------------

// The narrowest numeric type at least `t` that holds `e`, as indexed
// assignment widens its variable: a boolean takes exactly 0 and 1, an
// integer a float within the near-integer fuzz.
std::uint8_t numeric_fit(std::uint8_t t, const Elem& e) {
  if (t == ET_FLOAT) return t;
  if (e.type == ET_FLOAT) {
    if (t == ET_BOOL && (e.d == 0 || e.d == 1)) return t;
    std::int32_t v = 0;
    if (!dblint(e.d, v)) return ET_FLOAT;
    return ET_INT;
  }
  if (t == ET_BOOL && e.i != 0 && e.i != 1) return ET_INT;
  return t;
}

// build_group for a numeric array and a numeric V: pushes the array in the
// narrowest type at least its own that holds the values V gives it (every
// value of V with `whole_v`, as indexed assignment counts them, else those
// the map places in it), or in `type` when that is given (not 0). False,
// with nothing pushed, for other kinds.
bool build_numeric_group(std::uint32_t word, std::uint32_t base, std::uint32_t map_entry, std::uint32_t v_entry,
                         bool whole_v, std::uint8_t type, Ws ws) {
  ArrayInfo g = array_info(rd32(ws, word), ws);
  ArrayInfo v = array_info(find_ws_entry(v_entry, ws), ws);
  if (!is_numeric(g.type) || !is_numeric(v.type)) return false;
  const std::uint32_t count = g.count;
  std::uint8_t t = g.type;
  std::uint32_t map = array_data(find_ws_entry(map_entry, ws), ws);
  if (type != 0) {
    t = type;
  } else if (whole_v) {
    for (std::uint32_t j = 0; j < v.count && t != ET_FLOAT; ++j) t = numeric_fit(t, elem_at(v, j, ws));
  } else {
    for (std::uint32_t i = 0; i < count && t != ET_FLOAT; ++i)
      if (const std::int32_t k = rdi32(ws, map + 4 * (base + i)); k >= 0) t = numeric_fit(t, elem_at(v, k, ws));
  }
  const ArrayInfo z = new_simple_unfilled(shape_of(g, ws), t, ws);
  // The allocation may have moved the variable, V and the map.
  g = array_info(rd32(ws, word), ws);
  v = array_info(find_ws_entry(v_entry, ws), ws);
  map = array_data(find_ws_entry(map_entry, ws), ws);
  if (t == g.type) {
    const std::uint64_t bytes =
        t == ET_BOOL ? (std::uint64_t{count} + 31) / 32 * 4 : std::uint64_t{count} * elem_bytes(t);
    std::memcpy(ws + z.data, ws + g.data, bytes);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) put_elem(z, i, elem_at(g, i, ws), ws);
  }
  for (std::uint32_t i = 0; i < count; ++i)
    if (const std::int32_t k = rdi32(ws, map + 4 * (base + i)); k >= 0) put_elem(z, i, elem_at(v, k, ws), ws);
  return true;
}

// Pushes the array that the word `word` holds with its element (item) i
// replaced by item map[base + i] of V (the entry at `v_entry`) wherever
// that is not −1; the map is the integer vector of the entry at `map_entry`.
// Numbers are stored as indexed assignment stores them (build_numeric_group),
// in `type` when that is given.
void build_group(std::uint32_t word, std::uint32_t base, std::uint32_t map_entry, std::uint32_t v_entry, Ws ws,
                 bool whole_v = false, std::uint8_t type = 0) {
  if (build_numeric_group(word, base, map_entry, v_entry, whole_v, type, ws)) return;
  xopafx(0, hdr::LeftDesc, v_entry, ws);
  xopafx_nest(0, hdr::RightDesc, word, ws);
  const ArrayInfo g = array_info(rd32(ws, word), ws);
  const std::vector<std::uint32_t> shape = shape_of(g, ws);
  const std::uint32_t count = g.count;
  result_from_picks(
      shape,
      [&](const std::function<void(const Pick&)>& emit) {
        const std::uint32_t data = array_data(find_ws_entry(map_entry, ws), ws);
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::int32_t k = rdi32(ws, data + 4 * (base + i));
          emit(k >= 0 ? Pick{static_cast<std::uint32_t>(k), true, false} : Pick{i, false, false});
        }
      },
      false, ws);
}

// Pushes ⊂X, X the array of the entry at `x_entry`: a nested scalar
// holding a copy of it.
void push_enclosed(std::uint32_t x_entry, Ws ws) {
  const std::uint32_t size = round4(rd32(ws, find_ws_entry(x_entry, ws) + obj::Size));
  const std::uint32_t e = getspc(4 + 4 + size, ws);
  const std::uint32_t src = find_ws_entry(x_entry, ws);
  wr8(ws, e + obj::Type, ET_NESTED);
  wr8(ws, e + obj::Flags9, 0);
  wr16(ws, e + obj::Rank4, 0);
  wr32(ws, e + obj::Shape, 16);
  std::memcpy(ws + e + 16, ws + src, rd32(ws, src + obj::Size));
  wr32(ws, e + 16, 0);
  push_owned(e, ws);
}

// Replaces item p of the array of the entry at `node_entry` (on top of the
// stack) by the array of the entry at `x_entry` whole (a simple scalar as
// an element); the node's entry takes the new array.
void replace_item(std::uint32_t node_entry, std::uint32_t p, std::uint32_t x_entry, Ws ws) {
  std::uint32_t l_entry = x_entry;
  if (!simple_scalar(find_ws_entry(x_entry, ws), ws)) {
    push_enclosed(x_entry, ws);
    l_entry = stack_entry_at(0, ws);
  }
  xopafx(0, hdr::LeftDesc, l_entry, ws);
  xopafx(0, hdr::RightDesc, node_entry, ws);
  const ArrayInfo n = array_info(find_ws_entry(node_entry, ws), ws);
  const std::vector<std::uint32_t> shape = shape_of(n, ws);
  const std::uint32_t count = n.count;
  result_from_picks(
      shape,
      [&](const std::function<void(const Pick&)>& emit) {
        for (std::uint32_t i = 0; i < count; ++i) emit(i == p ? Pick{0, true, false} : Pick{i, false, false});
      },
      false, ws);
  settle_top_into(node_entry, ws);
}

// Replaces the top n entries (arrays, in item order) by one nested array of
// the shape of the object at `rel` in the array the word `slot` holds.
void assemble(std::uint32_t n, std::uint32_t slot, std::uint32_t rel, Ws ws) {
  const std::uint32_t rank = array_rank(rd32(ws, slot) + rel, ws);
  std::uint64_t bytes = 4 + 4ull * rank + 4ull * n;
  for (std::uint32_t i = 0; i < n; ++i) bytes += round4(rd32(ws, find_ws_entry(stack_entry_at(i, ws), ws) + obj::Size));
  if (bytes > 0x7FFFFFF0u) xwsfll(ws);
  const std::uint32_t z = getspc(static_cast<std::uint32_t>(bytes), ws);
  const std::uint32_t a = rd32(ws, slot) + rel;
  wr8(ws, z + obj::Type, ET_NESTED);
  wr8(ws, z + obj::Flags9, 0);
  wr16(ws, z + obj::Rank4, static_cast<std::uint16_t>(4 * rank));
  for (std::uint32_t i = 0; i < rank; ++i) wr32(ws, z + obj::Shape + 4 * i, rd32(ws, a + obj::Shape + 4 * i));
  const std::uint32_t table = z + obj::Shape + 4 * rank;
  std::uint32_t pos = obj::Shape + 4 * rank + 4 * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t src = find_ws_entry(stack_entry_at(n - 1 - i, ws), ws);
    const std::uint32_t size = rd32(ws, src + obj::Size);
    wr32(ws, table + 4 * i, pos);
    std::memcpy(ws + z + pos, ws + src, size);
    wr32(ws, z + pos, 0);
    pos += round4(size);
  }
  drop_top(static_cast<int>(n), ws);
  push_owned(z, ws);
}

// The type of the enlist of the object at `rel` in the variable (value word
// `slot`) when every element of it is a number (the widest of its leaves:
// boolean < integer < float), widened to hold every value of V (the entry
// at `v_entry`) as indexed assignment widens; 0 when the enlist or V holds
// anything else.
std::uint8_t enlisted_numeric_type(std::uint32_t slot, std::uint32_t v_entry, Ws ws) {
  std::uint8_t t = ET_BOOL;
  bool numeric = true;
  const std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t rel, int depth) {
    if (depth > kSelectionMaxDepth) limit_error(ws);
    const ArrayInfo x = array_info(rd32(ws, slot) + rel, ws);
    if (x.type != ET_NESTED) {
      if (x.count == 0) return;
      if (!is_numeric(x.type)) numeric = false;
      else if (x.type == ET_FLOAT || (x.type == ET_INT && t == ET_BOOL)) t = x.type;
      return;
    }
    for (std::uint32_t i = 0; i < x.count && numeric; ++i)
      walk(rel + rd32(ws, array_data(rd32(ws, slot) + rel, ws) + 4 * i), depth + 1);
  };
  walk(0, 0);
  const ArrayInfo v = array_info(find_ws_entry(v_entry, ws), ws);
  if (!numeric || !is_numeric(v.type)) return 0;
  for (std::uint32_t k = 0; k < v.count && t != ET_FLOAT; ++k) t = numeric_fit(t, elem_at(v, k, ws));
  return t;
}

// Pushes the rebuilt copy of the object at `rel` in the variable (value
// word `slot`): its leaves refilled in order from position `j` on (groups
// of simple elements, or of simple scalar items, keep their shape), its
// nesting kept. Numeric leaves take `type` when that is given (not 0).
void rebuild(std::uint32_t slot, std::uint32_t rel, std::uint32_t& j, int depth, std::uint32_t map_entry,
             std::uint32_t v_entry, Ws ws, std::uint8_t type = 0) {
  if (depth > kSelectionMaxDepth) limit_error(ws);
  const ArrayInfo x = array_info(rd32(ws, slot) + rel, ws);
  bool group = x.type != ET_NESTED;
  if (!group && x.count > 0) {
    group = true;
    for (std::uint32_t i = 0; i < x.count && group; ++i)
      group = simple_scalar(x.off + rd32(ws, x.data + 4 * i), ws);
  }
  if (x.count == 0) {
    push_selected_copy(slot, rel, ws);
    return;
  }
  if (group) {
    push_selected_copy(slot, rel, ws);
    const std::uint32_t e = stack_entry_at(0, ws);
    build_group(e + se::Value, j, map_entry, v_entry, ws, false, type);
    settle_top_into(e, ws);
    j += x.count;
    return;
  }
  for (std::uint32_t i = 0; i < x.count; ++i) {
    const std::uint32_t a = rd32(ws, slot) + rel;
    rebuild(slot, rel + rd32(ws, array_data(a, ws) + 4 * i), j, depth + 1, map_entry, v_entry, ws, type);
  }
  assemble(x.count, slot, rel, ws);
}

// The variable of symbol token `token` takes the array of the top entry,
// which is popped; its old value is released.
void give_to_variable(std::uint32_t token, Ws ws) {
  reserve_for_name_readers(entry_of_token(token), ws);
  StackEntry z;
  unstack(z, ws);
  const std::uint32_t slot = var_slot(token, ws);
  const std::uint32_t old = rd32(ws, slot);
  count_value_references(z.value, ws);
  wr32(ws, slot, z.value);
  wr32(ws, z.value - 4, entry_of_token(token));
  wr8(ws, z.value, OK_SYMBOL);
  if (old && !settle_name_readers(entry_of_token(token), old, 0, ws)) mgarb(old, ws);
}

// Ends the assignment: the entries above V go, V stands in the token
// register (in the place of the "(") as the value, not displayed.
int finish_selection(int above_v, Ws ws) {
  wr8(ws, hdr::SelectBits,
      rd8(ws, hdr::SelectBits) &
          ~(selbits::Active | selbits::PickFirst | selbits::Nested | selbits::PickPending));
  drop_top(above_v, ws);
  const std::uint32_t v = stack_entry_at(0, ws);
  wr8(ws, v + se::Flags, rd8(ws, v + se::Flags) | kSeNoDisplay);
  popst(ws);
  return ES_BIND;
}

// V against the selection of `r`: one element is spread; otherwise equal
// shapes once axes of length 1 are left out (RANK ERROR, LENGTH ERROR).
void check_shape(std::uint32_t v, std::uint32_t r, Ws ws) {
  if (array_count(v, ws) == 1) return;
  std::uint32_t sv[64], sr[64];
  std::uint32_t nv = 0, nr = 0;
  for (std::uint32_t i = 0; i < array_rank(v, ws); ++i)
    if (array_axis(v, i, ws) != 1) sv[nv++] = array_axis(v, i, ws);
  for (std::uint32_t i = 0; i < array_rank(r, ws); ++i)
    if (array_axis(r, i, ws) != 1) sr[nr++] = array_axis(r, i, ws);
  if (nv != nr) ranker(ws);
  for (std::uint32_t i = 0; i < nv; ++i)
    if (sv[i] != sr[i]) lener(ws);
}

// ---- a whole item chosen by pick or first ------------------------------------------

// Whether the object at `a` is a simple array or a nested one of simple
// scalars only (the model of either may come back as the other).
bool flat(std::uint32_t a, Ws ws) {
  const ArrayInfo x = array_info(a, ws);
  if (x.type != ET_NESTED) return true;
  for (std::uint32_t i = 0; i < x.count; ++i)
    if (!simple_scalar(x.off + rd32(ws, x.data + 4 * i), ws)) return false;
  return x.count > 0;
}

// Whether the model numbers of the object at `m` (a model or a part of
// one), read depth first, run on by one from the first; `*first` (−1
// before any) and `*count` follow them. False when it holds anything else.
bool consecutive_leaves(std::uint32_t m, int depth, std::int64_t* first, std::uint64_t* count, Ws ws) {
  if (depth > kSelectionMaxDepth) limit_error(ws);
  const ArrayInfo x = array_info(m, ws);
  if (x.type == ET_NESTED) {
    for (std::uint32_t i = 0; i < x.count; ++i)
      if (!consecutive_leaves(x.off + rd32(ws, x.data + 4 * i), depth + 1, first, count, ws)) return false;
    return true;
  }
  if (x.type != ET_INT) return x.count == 0;
  for (std::uint32_t i = 0; i < x.count; ++i) {
    const std::uint32_t u = rd32(ws, x.data + 4 * i);
    if (!(u & kModelBit)) return false;
    if (*first < 0) *first = u & ~kModelBit;
    if (std::int64_t{u & ~kModelBit} != *first + static_cast<std::int64_t>(*count)) return false;
    ++*count;
  }
  return true;
}

// Whether the model part at `m` has the structure of the object at `a`:
// the same shapes at every depth, a simple array and a nested one of
// simple scalars taken alike.
bool same_structure(std::uint32_t a, std::uint32_t m, int depth, Ws ws) {
  if (depth > kSelectionMaxDepth) limit_error(ws);
  const ArrayInfo x = array_info(a, ws), y = array_info(m, ws);
  if (x.rank != y.rank) return false;
  for (std::uint32_t i = 0; i < x.rank; ++i)
    if (rd32(ws, a + obj::Shape + 4 * i) != rd32(ws, m + obj::Shape + 4 * i)) return false;
  if (flat(a, ws) && flat(m, ws)) return true;
  if (x.type != ET_NESTED || y.type != ET_NESTED) return false;
  for (std::uint32_t i = 0; i < x.count; ++i)
    if (!same_structure(x.off + rd32(ws, x.data + 4 * i), y.off + rd32(ws, y.data + 4 * i), depth + 1, ws))
      return false;
  return true;
}

// The item of the variable (value word `slot`) that the model part at `m`
// stands for, when pick or first chose an array of a nested model: its
// leaves the run of one item's leaves, in order, with that item's
// structure. `*rels` and `*positions` ← the path to it (each level's
// offset in the variable and the item's position there; empty for the
// variable itself). False when `m` is no such part.
bool modelled_item(std::uint32_t slot, std::uint32_t m, std::vector<std::uint32_t>* rels,
                   std::vector<std::uint32_t>* positions, Ws ws) {
  std::int64_t leaf = -1;
  std::uint64_t count = 0;
  if (!consecutive_leaves(m, 0, &leaf, &count, ws) || count == 0) return false;
  const auto first = static_cast<std::uint64_t>(leaf);
  std::uint32_t rel = 0;
  std::uint64_t start = 0;  // the leaf number of the node's first leaf
  for (int depth = 0; depth <= kSelectionMaxDepth; ++depth) {
    const std::uint32_t a = rd32(ws, slot) + rel;
    if (start == first && leaf_count(a, 0, ws) == count && same_structure(a, m, 0, ws)) return true;
    const ArrayInfo x = array_info(a, ws);
    if (x.type != ET_NESTED) return false;
    bool inside = false;
    for (std::uint32_t i = 0; i < x.count && !inside; ++i) {
      const std::uint32_t item_rel = rel + rd32(ws, x.data + 4 * i);
      const std::uint64_t n = leaf_count(rd32(ws, slot) + item_rel, 0, ws);
      if (first >= start && first + count <= start + n) {
        rels->push_back(rel);
        positions->push_back(i);
        rel = item_rel;
        inside = true;
      } else {
        start += n;
      }
    }
    if (!inside) return false;
  }
  return false;
}

// Pushes a copy of the variable (value word `slot`) with the item at the
// end of the path (`rels`, `positions`, as pick walks it) replaced by V
// (the entry at `v_entry`) whole; an empty path gives V itself.
void push_replaced_item(std::uint32_t slot, const std::uint32_t* rels, const std::uint32_t* positions,
                        std::uint32_t levels, std::uint32_t v_entry, Ws ws) {
  if (levels == 0) {
    push_selected_copy(v_entry + se::Value, 0, ws);
    return;
  }
  // Innermost first: each level's copy with one item replaced.
  std::uint32_t child = v_entry;
  for (std::uint32_t d = levels; d-- > 0;) {
    push_selected_copy(slot, rels[d], ws);
    const std::uint32_t node = stack_entry_at(0, ws);
    replace_item(node, positions[d], child, ws);
    if (child != v_entry) settle_top_into(child, ws);
    child = stack_entry_at(0, ws);
  }
}

// Whether the entry at `entry`, an argument, holds an empty array (VALUE
// ERROR for a name without a value, as the argument check gives).
bool empty_value_entry(std::uint32_t entry, Ws ws) {
  const std::uint8_t cls = rd8(ws, entry + se::Class) & kClassMask;
  if (cls != TC_VALUE && cls != TC_SPECIAL && cls != TC_LEFTARG) return false;
  return array_count(find_ws_entry(entry, ws), ws) == 0;
}

// The model in the place of the stand-in that a pending pick left (the
// entry at `r_entry`, the target's ")" just under it), when the ⊃ does not
// take the assignment after all.
void make_pending_model(std::uint32_t r_entry, Ws ws) {
  const std::uint32_t paren = r_entry + kStackEntrySize;
  if (!is_selective_paren(paren, ws)) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t slot = var_slot(rd32(ws, paren + se::Value) >> 8, ws);
  const bool nested = array_type(rd32(ws, slot), ws) == ET_NESTED;
  const std::uint32_t m = make_model(slot, nested, ws);
  settle_entry(r_entry, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeSelectiveModel | kSeResult, m},
               ws);
  const std::uint8_t bits = rd8(ws, hdr::SelectBits) & ~selbits::PickPending;
  wr8(ws, hdr::SelectBits, static_cast<std::uint8_t>(bits | (nested ? selbits::Nested : 0)));
}

// Writes V (the entry at `v_entry`) as element or item `p` of the array at
// `rel` in the variable of symbol entry `sym` (value word `slot`), where
// the old one lies, when no new object is needed: into a simple array a
// simple scalar of its type, or a narrower number (boolean < integer <
// float) converted; into a nested one an array, not a simple scalar (so
// that the array stays nested), of the same size as the item it replaces,
// neither holding object references. The variable's readers get their
// copies first. Answers false, having changed nothing, otherwise.
bool store_picked_in_place(std::uint32_t sym, std::uint32_t slot, std::uint32_t rel, std::uint32_t p,
                           std::uint32_t v_entry, Ws ws) {
  const ArrayInfo v = array_info(find_ws_entry(v_entry, ws), ws);
  const ArrayInfo c = array_info(rd32(ws, slot) + rel, ws);
  if (c.type != ET_NESTED) {
    if (v.rank != 0 || v.type == ET_NESTED) return false;
    const bool fits = (v.type == c.type && (c.type == ET_BOOL || c.type == ET_INT || c.type == ET_FLOAT ||
                                            c.type == ET_CHAR)) ||
                      (c.type == ET_INT && v.type == ET_BOOL) ||
                      (c.type == ET_FLOAT && (v.type == ET_BOOL || v.type == ET_INT));
    if (!fits) return false;
  } else {
    if (simple_scalar(v.off, ws)) return false;
    const std::uint32_t item = c.off + rd32(ws, c.data + 4 * p);
    if (round4(rd32(ws, item + obj::Size)) != round4(rd32(ws, v.off + obj::Size))) return false;
    if ((rd8(ws, v.off + obj::Flags1) & kSpareSlots) || contains_object_reference(v.off, ws) ||
        contains_object_reference(item, ws))
      return false;
  }
  // Copies for the readers may move every object.
  if (reserve_for_name_readers(sym, ws) != 0) settle_name_readers(sym, 0, 0, ws);
  const std::uint32_t vo = find_ws_entry(v_entry, ws);
  const std::uint32_t co = rd32(ws, slot) + rel;
  const std::uint32_t data = array_data(co, ws);
  if (c.type == ET_NESTED) {
    const std::uint32_t item = co + rd32(ws, data + 4 * p);
    std::memcpy(ws + item + 4, ws + vo + 4, rd32(ws, vo + obj::Size) - 4);
    return true;
  }
  const std::uint32_t vd = array_data(vo, ws);
  std::int32_t n = 0;
  if (v.type == ET_BOOL) n = static_cast<std::int32_t>(rd32(ws, vd) >> 31);
  else if (v.type == ET_INT) n = rdi32(ws, vd);
  switch (c.type) {
    case ET_BOOL: {
      const std::uint32_t word = data + 4 * (p / 32);
      const std::uint32_t bit = 0x80000000u >> (p % 32);
      wr32(ws, word, n ? (rd32(ws, word) | bit) : (rd32(ws, word) & ~bit));
      break;
    }
    case ET_INT: wr32(ws, data + 4 * p, static_cast<std::uint32_t>(n)); break;
    case ET_FLOAT: {
      double d = n;
      if (v.type == ET_FLOAT) std::memcpy(&d, ws + vd, 8);
      std::memcpy(ws + data + 8 * std::size_t{p}, &d, 8);
      break;
    }
    default: wr8(ws, data + p, rd8(ws, vd)); break;  // characters
  }
  return true;
}

}  // namespace

int sel_asgn(std::uint32_t name_token, std::uint32_t value_entry, Ws ws) {
  const std::uint32_t sym = entry_of_token(name_token);
  check_target_and_value(sym, value_entry, ws);
  bool nested = false;
  bool pick = false;
  if (register_class(ws) == TC_PRIMITIVE) {
    const auto tag = static_cast<std::uint8_t>(rd32(ws, hdr::TokenRegister + se::Value) & 0xFF);
    const std::uint32_t tag_at = rd32(ws, hdr::LineCursor);
    pick = tag == ((kCodePick << 1) | 1) && pick_outermost(tag_at, ws);
    if (!pick) nested = leaves_modelled(sym, tag, tag_at, ws);
  }
  stack(StackEntry{TC_RPAREN, kSeSelectiveModel, (name_token << 8) | kParenTag}, ws);
  if (pick) {
    const std::uint32_t none = 0;
    push_owned(new_array(ET_INT, 1, &none, ws), ws);
  } else {
    push_owned(make_model(var_slot(name_token, ws), nested, ws), ws);
  }
  // The model, untouched yet, is marked as a fresh result as well.
  wr8(ws, stack_entry_at(0, ws) + se::Flags, kSeSelectiveModel | kSeResult);
  std::uint8_t bits = rd8(ws, hdr::SelectBits) &
                      ~(selbits::PickFirst | selbits::Nested | selbits::PickPending);
  bits |= selbits::Active | (nested ? selbits::Nested : 0) | (pick ? selbits::PickPending : 0);
  wr8(ws, hdr::SelectBits, bits);
  wr32(ws, hdr::PickSelection, 0);  // nothing selected yet: the target is the whole variable
  return ES_BIND;
}

bool is_selective_paren(std::uint32_t entry, Ws ws) {
  return (rd8(ws, entry + se::Class) & kClassMask) == TC_RPAREN && (rd8(ws, entry + se::Flags) & kSeSelectiveModel) &&
         (rd32(ws, entry + se::Value) & 0xFF) == kParenTag;
}

int sel_asgn_return(Ws ws) {
  const std::uint8_t bits = rd8(ws, hdr::SelectBits);
  wr8(ws, hdr::SelectBits, bits & ~selbits::Active);
  const std::uint32_t r_entry = stack_entry_at(0, ws);
  const StackEntry r = load_entry(r_entry, ws);
  if ((r.cls & kClassMask) != TC_VALUE || !(r.cls & kOwnsObject) || !(r.flags & kSeSelectiveModel) || r.value == 0)
    domner(ws);
  const std::uint32_t token = rd32(ws, stack_entry_at(1, ws) + se::Value) >> 8;
  const std::uint32_t v_entry = stack_entry_at(3, ws);
  const std::uint32_t slot = var_slot(token, ws);
  const bool nested = bits & selbits::Nested;
  // Pick outermost with an empty path, and nothing but empty paths applied
  // to the model before it: the target is the whole variable, which V
  // replaces, as in (⍬⊃A)←V.
  if ((bits & selbits::PickFirst) && rd32(ws, hdr::PickSelection) == 0) {
    push_replaced_item(slot, nullptr, nullptr, 0, v_entry, ws);
    give_to_variable(token, ws);
    return finish_selection(3, ws);  // R, ")" and ←
  }
  // Pick or first outermost, an item of a nested model chosen: V replaces
  // that item of the variable whole, as (I⊃X)←V does.
  if (nested && (bits & selbits::PickFirst) && !simple_scalar(r.value, ws)) {
    std::vector<std::uint32_t> rels, positions;
    if (modelled_item(slot, r.value, &rels, &positions, ws)) {
      push_replaced_item(slot, rels.data(), positions.data(), static_cast<std::uint32_t>(rels.size()), v_entry, ws);
      give_to_variable(token, ws);
      return finish_selection(3, ws);  // R, ")" and ←
    }
  }
  const std::uint64_t total64 = nested ? leaf_count(rd32(ws, slot), 0, ws) : array_count(rd32(ws, slot), ws);
  const auto total = static_cast<std::uint32_t>(total64);
  // Every element a model position: a computed value or a fill cannot be assigned.
  std::uint32_t ra = r.value;
  const std::uint32_t n = array_count(ra, ws);
  if (n == 0) return finish_selection(3, ws);
  if (array_type(ra, ws) != ET_INT) domner(ws);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t u = rd32(ws, array_data(ra, ws) + 4 * i);
    if (!(u & kModelBit) || (u & ~kModelBit) >= total) domner(ws);
  }
  // First or pick outermost, a simple element chosen: V replaces it whole.
  // ⊂V takes the arrow's place, so that V itself stays the value.
  std::uint32_t stored_entry = v_entry;
  if ((bits & selbits::PickFirst) && array_rank(find_ws_entry(v_entry, ws), ws) != 0) {
    push_enclosed(v_entry, ws);
    StackEntry ev;
    unstack(ev, ws);
    stored_entry = stack_entry_at(2, ws);
    settle_entry(stored_entry, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, ev.value}, ws);
    ra = find_ws_entry(r_entry, ws);
  }
  check_shape(find_ws_entry(stored_entry, ws), ra, ws);
  // The map: for each position, the item of V stored there (the last one
  // when R repeats a position), or −1.
  const std::uint32_t map = new_array(ET_INT, 1, &total, ws);
  push_owned(map, ws);
  const std::uint32_t map_entry = stack_entry_at(0, ws);
  {
    const std::uint32_t md = array_data(find_ws_entry(map_entry, ws), ws);
    for (std::uint32_t i = 0; i < total; ++i) wr32(ws, md + 4 * i, 0xFFFFFFFFu);
    const std::uint32_t rr = find_ws_entry(r_entry, ws);
    const bool one = array_count(find_ws_entry(stored_entry, ws), ws) == 1;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t pos = rd32(ws, array_data(rr, ws) + 4 * i) & ~kModelBit;
      wr32(ws, md + 4 * pos, one ? 0 : i);
    }
  }
  if (nested) {
    // The leaves are stored into as one enlisted copy: when that is all
    // numbers, every leaf takes the copy's type, widened as V needs.
    std::uint32_t j = 0;
    rebuild(slot, 0, j, 0, map_entry, stored_entry, ws, enlisted_numeric_type(slot, stored_entry, ws));
  } else {
    build_group(slot, 0, map_entry, stored_entry, ws, true);
  }
  give_to_variable(token, ws);
  return finish_selection(4, ws);  // the map, R, ")" and ←
}

void check_model_argument(std::uint8_t code, std::uint32_t flags, bool dyadic, std::uint32_t right_entry, Ws ws) {
  const std::uint8_t bits = rd8(ws, hdr::SelectBits);
  if (!(bits & selbits::Active) || !(rd8(ws, right_entry + se::Flags) & kSeSelectiveModel)) return;
  if (!(flags & pf::AcceptsModel)) domner(ws);
  if (dyadic && (code == kCodeCatenate || code == kCodeCatenate1)) domner(ws);
  // A pick with an empty path (the left argument, on top) gives back what it
  // is given: after other functions it leaves their selection, and the
  // record of a pick or first among them, as they are; applied to the model
  // with nothing else before it, the target is the whole variable.
  if (dyadic && code == kCodePick && empty_value_entry(stack_entry_at(0, ws), ws)) {
    if (rd32(ws, hdr::PickSelection) == 0) wr8(ws, hdr::SelectBits, bits | selbits::PickFirst);
    return;
  }
  const bool pick_first = dyadic ? code == kCodePick : code == kCodeFirst;
  wr8(ws, hdr::SelectBits,
      static_cast<std::uint8_t>(pick_first ? (bits | selbits::PickFirst) : (bits & ~selbits::PickFirst)));
  wr32(ws, hdr::PickSelection, 1);  // the model has been selected in
}

void note_model_indexed(std::uint32_t indexed_entry, Ws ws) {
  const std::uint8_t bits = rd8(ws, hdr::SelectBits);
  if ((bits & selbits::Active) && (rd8(ws, indexed_entry + se::Flags) & kSeSelectiveModel)) {
    wr8(ws, hdr::SelectBits, bits & ~selbits::PickFirst);
    wr32(ws, hdr::PickSelection, 1);  // the model has been selected in
  }
}

void refuse_model_argument(std::uint32_t right_entry, Ws ws) {
  if ((rd8(ws, hdr::SelectBits) & selbits::Active) && (rd8(ws, right_entry + se::Flags) & kSeSelectiveModel))
    domner(ws);
}

bool pick_selasgn(int& state, Ws ws) {
  // The stack: L, ⊃, R, ")", ←, V from the top.
  const std::uint8_t bits = rd8(ws, hdr::SelectBits);
  if (!(bits & selbits::Active)) return false;
  // Only a ⊃ that the target's scan found outermost stores in place; one
  // reached after a computed path (((1+1)⊃A)←V) picks from the model made
  // for it, and V is stored as indexed assignment stores it.
  if (!(bits & selbits::PickPending)) return false;
  const std::uint8_t rflags = rd8(ws, stack_entry_at(2, ws) + se::Flags);
  if (register_class(ws) != TC_LPAREN || !is_selective_paren(stack_entry_at(3, ws), ws) ||
      (rflags & (kSeSelectiveModel | kSeResult)) != (kSeSelectiveModel | kSeResult)) {
    if (rflags & kSeSelectiveModel) make_pending_model(stack_entry_at(2, ws), ws);
    return false;
  }
  wr8(ws, hdr::SelectBits, rd8(ws, hdr::SelectBits) & ~selbits::Active);
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);  // as the application's end would
  const std::uint32_t token = rd32(ws, stack_entry_at(3, ws) + se::Value) >> 8;
  const std::uint32_t slot = var_slot(token, ws);
  const std::uint32_t l_entry = stack_entry_at(0, ws);
  const std::uint32_t v_entry = stack_entry_at(5, ws);
  // Walk the path first: every level checked before anything is built, and
  // refused as L⊃A itself refuses it (its characters or object references
  // first, as the application's argument check refuses them). An empty path
  // of any rank names the whole variable.
  xopafx(kLeftMask, hdr::LeftDesc, l_entry, ws);
  no_axis(stack_entry_at(1, ws), ws);
  const ArrayInfo path = array_info(find_ws_entry(l_entry, ws), ws);
  if (path.count != 0 && path.rank > 1) ranker(ws);
  std::uint32_t rels[kSelectionMaxDepth + 2], positions[kSelectionMaxDepth + 2];
  const std::int32_t io = quad_io(ws);
  std::uint32_t rel = 0;
  for (std::uint32_t d = 0; d < path.count; ++d) {
    // A variable holds at most kSelectionMaxDepth + 1 levels, so a longer path
    // has met a simple array (LENGTH ERROR) before it gets here.
    if (d >= static_cast<std::uint32_t>(kSelectionMaxDepth) + 2) limit_error(ws);
    const std::uint32_t c = rd32(ws, slot) + rel;
    const ArrayInfo cx = array_info(c, ws);
    // The index of this level: an item of a nested L, whose length must be
    // the rank of the array it selects in, else an element, which selects in
    // a vector.
    ArrayInfo ix;
    if (path.type == ET_NESTED) {
      ix = array_info(path.off + rd32(ws, path.data + 4 * d), ws);
      if (!is_numeric(ix.type)) domner(ws);
      if (ix.rank > 1) ranker(ws);
      if (ix.count != cx.rank) domner(ws);
    } else {
      ix = path;
      if (cx.rank != 1) ranker(ws);
    }
    // The index is read whole (a fraction is DOMAIN ERROR) before any of it
    // is bound-tested.
    std::int32_t indices[kSelectionMaxRank];
    for (std::uint32_t k = 0; k < cx.rank; ++k) indices[k] = int_at(ix, path.type == ET_NESTED ? k : d, ws);
    std::uint32_t p = 0;
    for (std::uint32_t k = 0; k < cx.rank; ++k) {
      const std::int64_t i = std::int64_t{indices[k]} - io;
      const std::uint32_t len = rd32(ws, c + obj::Shape + 4 * k);
      if (i < 0 || i >= std::int64_t{len}) indxer(ws);
      p = p * len + static_cast<std::uint32_t>(i);
    }
    rels[d] = rel;
    positions[d] = p;
    if (d + 1 < path.count) {
      if (cx.type != ET_NESTED) lener(ws);  // the path is longer than the nesting
      rel += rd32(ws, cx.data + 4 * p);
    }
  }
  if (path.count == 0 ||
      !store_picked_in_place(entry_of_token(token), slot, rels[path.count - 1], positions[path.count - 1], v_entry,
                             ws)) {
    push_replaced_item(slot, rels, positions, path.count, v_entry, ws);
    give_to_variable(token, ws);
  }
  state = finish_selection(5, ws);  // L, ⊃, R, ")" and ←
  return true;
}

}  // namespace zema
