// Assignment to names and to ⎕ and ⍞.
#include "interpreter/engine/assign.h"

#include <cstring>

#include "interpreter/engine/assignment_check.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/dot_notation.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/operator_frame.h"
#include "interpreter/engine/selective_assign.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/output/show.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/engine/sysvars.h"

namespace zema {

namespace {

constexpr std::uint8_t kTokenQuad = 0x99;
constexpr std::uint8_t kTokenQuoteQuad = 0x3B;

[[noreturn]] void syntax_error_for(std::uint8_t cls, Ws ws) {
  switch (cls) {
    case TC_PRIMITIVE:
    case TC_SLASH:
    case TC_NAMEDFN:
    case TC_EACH:
    case TC_MONOP:
    case TC_DYOP:
    case TC_DERIVED: synter_noarray(ws);
    default: synter_badline(ws);
  }
}

void drop_entries(int n, Ws ws) {
  for (int i = 0; i < n; ++i) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
}

}  // namespace

namespace {

// Whether the entry names a variable by token `token` (0: any variable).
bool reads_name(const StackEntry& e, std::uint32_t token) {
  if (e.cls != TC_VALUE && e.cls != TC_LEFTARG) return false;  // kOwnsObject: a value of its own
  return token == 0 ? (e.value & 0xFFFF) != 0 : (e.value & 0xFFFF) == token;
}

// The frame below `frame` (0 when it is the bottom one).
std::uint32_t frame_below(std::uint32_t frame, Ws ws) {
  const std::uint32_t link = rd32(ws, frame + siframe::Link);
  return rd32(ws, link) == 0 ? 0 : link - siframe::Link;
}

// Calls `f` with each entry from `from` up to `to` that names `token`.
// Entries are 6 bytes from the stack pointer up; a stretch that is not
// made of whole entries (text being tokenised lies there) is passed over.
// So are an operator's frame and the results its calls have given so far,
// which lie between its link entry and the frame: values of their own,
// never readers, and as many as the calls made (each¨ on n items would
// otherwise cost n steps at every call).
template <typename F>
void each_reader(std::uint32_t from, std::uint32_t to, std::uint32_t token, Ws ws, F f) {
  if (to < from || (to - from) % kStackEntrySize != 0) return;
  for (std::uint32_t e = from; e < to; e += kStackEntrySize) {
    const StackEntry s = load_entry(e, ws);
    if (reads_name(s, token)) {
      f(e);
    } else if (s.cls == kClassOperatorFrame) {
      // A link: its value the frame's lowest entry, further up the level.
      const std::uint32_t p = s.value;
      if (p > e && (p - e) % kStackEntrySize == 0 && p + opf::Entries * kStackEntrySize <= to &&
          rd8(ws, p + se::Class) == kClassOperatorFrame)
        e = p + (opf::Entries - 1) * kStackEntrySize;
    }
  }
}

// Calls `f` with each entry that reads the variable `sym` by name: the
// current level's (unless not `this_level`) and those of the levels below
// that hold such entries, down to one that localises the name.
template <typename F>
void each_name_reader(std::uint32_t sym, bool this_level, Ws ws, F f) {
  const std::uint32_t token = token_of_entry(sym);
  std::uint32_t frame = si_frame(ws);
  std::uint32_t from = rd32(ws, hdr::StackPointer);
  bool running = this_level && state_has(st::Executing, ws);
  // Only a name some level localises can stop the search early.
  const bool local = rd8(ws, sym + sym::Type) & kSymLocalFlag;
  for (;;) {
    if (running) each_reader(from, level_end(frame, ws), token, ws, f);
    if (frame == 0 || !level_reads_below(frame, ws) ||
        (local && frame_localises(frame, static_cast<std::uint16_t>(token), ws)))
      break;
    from = rd32(ws, frame + siframe::StackPointer);
    running = rd16(ws, frame + siframe::State) & st::Executing;
    frame = frame_below(frame, ws);
  }
}

// settle_name_readers; without `this_level` the current level's entries
// are not searched.
bool settle_readers(std::uint32_t sym, std::uint32_t old, std::uint32_t skip, bool this_level, Ws ws) {
  // The word that holds what a reader copies: the variable's, or the
  // first reader's once it has taken `old`.
  std::uint32_t source = sym + sym::Value;
  bool taken = false;
  each_name_reader(sym, this_level, ws, [&](std::uint32_t e) {
    if (e == skip) return;
    const StackEntry was = load_entry(e, ws);
    std::uint32_t value;
    if (old != 0 && !taken) {
      close_spare_slots(old, ws);
      value = old;
      taken = true;
      source = e + se::Value;
    } else {
      value = copy_array(source, ws);
    }
    settle_entry(e, StackEntry{static_cast<std::uint8_t>(was.cls | kOwnsObject), was.flags, value}, ws);
  });
  return taken;
}

}  // namespace

bool settle_name_readers(std::uint32_t sym, std::uint32_t old, std::uint32_t skip, Ws ws) {
  return settle_readers(sym, old, skip, true, ws);
}

namespace {

// Whether no entry can read the variable at `sym`: no level below the
// running one holds readers (levels_below_may_read) and the running
// level's entries, a statement's, hold no name of it (nor an operator's
// frame, whose entries each_reader passes over). Inline and without the
// frame walk of each_name_reader: an assignment asks it every time.
bool surely_unread(std::uint32_t sym, Ws ws) {
  if (!state_has(st::Executing, ws)) return false;
  const std::uint32_t frame = si_frame(ws);
  if (frame != 0 && level_reads_below(frame, ws)) return false;
  const std::uint32_t end = level_end(frame, ws);
  const std::uint32_t token = token_of_entry(sym);
  for (std::uint32_t e = rd32(ws, hdr::StackPointer); e < end; e += kStackEntrySize) {
    const std::uint8_t cls = rd8(ws, e + se::Class);
    if (cls == kClassOperatorFrame) return false;
    if ((cls == TC_VALUE || cls == TC_LEFTARG) && (rd32(ws, e + se::Value) & 0xFFFF) == token) return false;
  }
  return true;
}

}  // namespace

[[gnu::hot]] std::uint64_t reserve_for_name_readers(std::uint32_t sym, Ws ws) {
  const std::uint32_t value = rd32(ws, sym + sym::Value);
  if (value == 0) return 0;
  if (shortcuts_on() && surely_unread(sym, ws)) return 0;
  std::uint64_t readers = 0;
  each_name_reader(sym, true, ws, [&](std::uint32_t) { ++readers; });
  if (readers < 2) return readers;
  // Each copy takes the object and its owner word; getspc keeps 100 bytes
  // between the heap top and the stack.
  const std::uint64_t bytes = (readers - 1) * (std::uint64_t{value_size(value, ws)} + 8) + 128;
  for (;;) {
    const std::uint32_t gap = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
    if (gap > bytes) return readers;
    if (rd32(ws, hdr::Garbage) == 0) xwsfll(ws);
    force_gcol(ws);
  }
}

void settle_lower_name_readers(std::uint32_t sym, Ws ws) { settle_readers(sym, 0, 0, false, ws); }

void settle_indexed_target_readers(Ws ws) {
  if ((rd8(ws, stack_entry_at(2, ws)) & kClassMask) != TC_ASSIGN || is_primer(2, ws)) return;
  const std::uint32_t target = stack_entry_at(0, ws);
  const StackEntry a = load_entry(target, ws);
  if (a.cls != TC_VALUE) return;
  const std::uint32_t sym = entry_of_token(a.value & 0xFFFF);
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_VAR || rd32(ws, sym + sym::Value) == 0) return;
  settle_name_readers(sym, 0, target, ws);
}

namespace {

// Whether the entries of the level below `frame` that lie above the frame
// (from the stack pointer it saved up to that level's end) name a
// variable; a level whose line had not started when the frame was made
// holds none.
bool own_part_reads(std::uint32_t frame, std::uint32_t below, Ws ws) {
  if (!(rd16(ws, frame + siframe::State) & st::Executing)) return false;
  bool any = false;
  each_reader(rd32(ws, frame + siframe::StackPointer), level_end(below, ws), 0, ws, [&](std::uint32_t) { any = true; });
  return any;
}

}  // namespace

bool answer_level_reads_below(std::uint32_t frame, Ws ws) {
  // Down the frames not yet answered: n of them, the deepest whose own
  // part reads (at index `deepest`), and the answer of the first frame
  // below them that has one. A frame reads below when its own part or a
  // frame under it does: those down to `deepest` do, the others answer as
  // that first answered frame. No recursion: the levels may be many.
  std::uint32_t n = 0;
  std::uint32_t deepest = 0;
  bool any = false;
  std::uint32_t f = frame;
  while (f != 0 && rd8(ws, f + siframe::BelowReads) == kBelowReadsUnknown) {
    const std::uint32_t below = frame_below(f, ws);
    if (own_part_reads(f, below, ws)) {
      deepest = n;
      any = true;
    }
    ++n;
    f = below;
  }
  const bool base = f != 0 && rd8(ws, f + siframe::BelowReads) != 0;
  f = frame;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t below = frame_below(f, ws);
    wr8(ws, f + siframe::BelowReads, ((any && i <= deepest) || base) ? 1 : 0);
    f = below;
  }
  return rd8(ws, frame + siframe::BelowReads) != 0;
}

namespace {

// The object size of a vector of `count` elements of a simple type as a
// result is made (8-byte prefix, type word, one shape word, the data
// rounded up to a word); 0 for a type appended elsewhere.
std::uint64_t vector_object_size(std::uint8_t type, std::uint64_t count) {
  std::uint64_t bytes;
  switch (type) {
    case ET_BOOL: bytes = (count + 31) / 32 * 4; break;
    case ET_INT: bytes = 4 * count; break;
    case ET_FLOAT: bytes = 8 * count; break;
    case ET_CHAR: bytes = count; break;
    default: return 0;
  }
  return (bytes + 19) & ~std::uint64_t(3);
}

// Whether a value of type `x` joins a nonempty vector of type `r` without
// changing its type.
bool joins_as(std::uint8_t r, std::uint8_t x) {
  if (r == x) return vector_object_size(r, 0) != 0;
  return (r == ET_FLOAT && (x == ET_INT || x == ET_BOOL)) || (r == ET_INT && x == ET_BOOL);
}

// Writes X's elements (array `a`) after the first `at` elements of the
// vector whose data starts at `data`, of type `type`; `n` elements in all,
// the bytes after them up to `end` cleared.
void write_appended(std::uint32_t data, std::uint8_t type, std::uint32_t at, std::uint32_t n, const ArrayInfo& a,
                    std::uint32_t end, Ws ws) {
  const std::uint32_t k = a.count;
  auto bit_of = [&](std::uint32_t i) { return (rd32(ws, a.data + 4 * (i / 32)) >> (31 - i % 32)) & 1; };
  std::uint64_t used;
  if (type == ET_BOOL) {
    for (std::uint32_t i = 0; i < k; ++i) {
      const std::uint32_t j = at + i, word = data + 4 * (j / 32), mask = 1u << (31 - j % 32);
      wr32(ws, word, bit_of(i) ? rd32(ws, word) | mask : rd32(ws, word) & ~mask);
    }
    if (n % 32 != 0) {
      const std::uint32_t word = data + 4 * (n / 32);
      wr32(ws, word, rd32(ws, word) & ~((1u << (32 - n % 32)) - 1));
    }
    used = (std::uint64_t(n) + 31) / 32 * 4;
  } else if (type == a.type) {
    const std::uint32_t w = elem_bytes(type);
    std::memmove(ws + data + std::uint64_t(at) * w, ws + a.data, std::uint64_t(k) * w);
    used = std::uint64_t(n) * w;
  } else if (type == ET_INT) {  // booleans
    for (std::uint32_t i = 0; i < k; ++i) wr32(ws, data + 4 * (at + i), bit_of(i));
    used = 4 * std::uint64_t(n);
  } else {  // integers or booleans as doubles
    for (std::uint32_t i = 0; i < k; ++i) {
      const double d = a.type == ET_INT ? double(rdi32(ws, a.data + 4 * i)) : double(bit_of(i));
      std::memcpy(ws + data + 8 * (std::uint64_t(at) + i), &d, 8);
    }
    used = 8 * std::uint64_t(n);
  }
  if (data + used < end) std::memset(ws + data + used, 0, end - data - used);
}

// A nested vector R as the general catenation makes one: its items one
// after another in order from the end of its offset table, each taking
// its size rounded up to a word, the last ending where the object ends,
// and one of them at least not a simple scalar (so that R joined with
// more items stays nested). Answers R's object size, or 0 for anything
// else. Reads only.
std::uint64_t nested_object_size(const ArrayInfo& r, Ws ws) {
  const std::uint32_t size = rd32(ws, r.off + obj::Size);
  const std::uint64_t first = std::uint64_t(r.data - r.off) + 4 * std::uint64_t(r.count);
  if (r.count == 0 || rd32(ws, r.data) != first) return 0;
  // Each item ends where the next begins (the last where the object
  // ends): checked item by item from the table, not by walking from one
  // item to the next, so that the items' words are read side by side.
  bool simple_scalars = true;
  for (std::size_t i = 0; i < r.count; ++i) {
    const std::uint64_t at = rd32(ws, r.data + 4 * i);
    const std::uint64_t next = i + 1 < r.count ? rd32(ws, r.data + 4 * (i + 1)) : size;
    if (next > size || at + 12 > next) return 0;
    const std::uint32_t item = r.off + static_cast<std::uint32_t>(at);
    const std::uint64_t bytes = rd32(ws, item + obj::Size);
    if (bytes < 12 || ((bytes + 3) & ~std::uint64_t(3)) != next - at) return 0;
    if (simple_scalars && (rd16(ws, item + obj::Rank4) != 0 || rd8(ws, item + obj::Type) == ET_NESTED))
      simple_scalars = false;
  }
  return simple_scalars ? 0 : size;
}

// The bytes X's items take joined to a nested vector, as the general
// catenation copies them: a nested X's items whole, each rounded up to a
// word; a simple X's elements as scalar items. 0 for an X joined
// elsewhere (empty, of rank 2 or more, or of another simple type).
std::uint64_t joined_item_bytes(const ArrayInfo& a, Ws ws) {
  if (a.rank > 1 || a.count == 0) return 0;
  if (a.type == ET_NESTED) {
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < a.count; ++i)
      bytes += (std::uint64_t(rd32(ws, a.off + rd32(ws, a.data + 4 * i) + obj::Size)) + 3) & ~std::uint64_t(3);
    return bytes;
  }
  if (a.type != ET_BOOL && a.type != ET_INT && a.type != ET_FLOAT && a.type != ET_CHAR) return 0;
  return std::uint64_t(a.count) * scalar_item_bytes(a.type);
}

// Where R's items lie in a nested vector that appends in place: after
// `spare` unused bytes that follow its offset table, from `lowest` (from
// the object) to the object's end, `size`.
struct ItemArea {
  std::uint32_t lowest = 0, spare = 0;
  std::uint64_t size = 0;
};

// The spare bytes a nested vector of `n` items keeps after its offset table
// when it must make room there: half as many slots again (16 bytes at
// least), so that the items move once for every so many appends.
std::uint32_t spare_for(std::uint64_t n) { return static_cast<std::uint32_t>(4 * std::max<std::uint64_t>(4, n / 2)); }

// Joins X's `k` items (array `a`) to the nested vector at `z`, which holds
// R's `n` items in `old` and has room for X's after them: its table grows
// into the spare bytes, or R's items move up to leave `spare` of them after
// the longer table (their offsets with them); X's items follow R's, copied
// as the general catenation copies them (an item's first word cleared, its
// last word's padding zero; an element a scalar item). The spare bytes are
// marked and counted as garbage.
void join_items(std::uint32_t z, std::uint32_t n, const ItemArea& old, std::uint32_t spare, const ArrayInfo& a,
                Ws ws) {
  const std::uint32_t k = a.count;
  const std::uint32_t table = z + obj::Shape + 4;
  const std::uint32_t lowest = obj::Shape + 4 + 4 * (n + k) + spare;
  const auto items = static_cast<std::uint32_t>(old.size) - old.lowest;
  // R grown where it lay keeps its mark until the slots are marked again
  // (a copy of R starts without one; R's release gives its slots up).
  if (rd8(ws, z + obj::Flags1) & kSpareSlots) {
    wr8(ws, z + obj::Flags1, rd8(ws, z + obj::Flags1) & ~kSpareSlots);
    wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) - old.spare);
  }
  if (lowest != old.lowest) {
    // R's items move up, leaving the spare bytes zero.
    std::memmove(ws + z + lowest, ws + z + old.lowest, items);
    std::uint8_t* const offsets = ws + table;
    const std::uint32_t shift = lowest - old.lowest;
    for (std::size_t i = 0; i < n; ++i) wr32(offsets, 4 * i, rd32(offsets, 4 * i) + shift);
    std::memset(ws + table + 4 * (n + k), 0, spare);
  }
  // Otherwise the table grows over the spare bytes' first words (the first
  // held the lowest item's offset), the rest are zero.
  wr32(ws, z + obj::Shape, n + k);
  std::uint32_t at = z + lowest + items;
  for (std::uint32_t i = 0; i < k; ++i) {
    wr32(ws, table + 4 * (n + i), at - z);
    at += a.type == ET_NESTED ? put_object_item(at, a.off + rd32(ws, a.data + 4 * i), ws)
                              : put_scalar_item(at, elem_at(a, i, ws), ws);
  }
  mark_spare_slots(z, spare, ws);
}

}  // namespace

bool append_in_place(std::uint32_t fn_entry, std::uint32_t flags, bool first_axis, int& state, Ws ws) {
  if (!shortcuts_on()) return false;
  if ((flags & pf::FromDerived) || rd8(ws, fn_entry + se::Flags) != 0) return false;
  if (register_class(ws) != TC_ASSIGN || (rd8(ws, hdr::TokenRegister) & kOwnsObject)) return false;
  // Not inside a selective target, ∇ definition mode or a nested result
  // being built above the heap top.
  if (rd8(ws, hdr::SelectBits) != 0 || state_has(st::Defining, ws) || (rd8(ws, hdr::ResultBits) & rbits::NestArea))
    return false;
  const std::uint32_t left_at = stack_entry_at(0, ws);
  const StackEntry left = load_entry(left_at, ws);
  if ((left.cls != TC_VALUE && left.cls != TC_LEFTARG) || left.value == 0 || left.value > 0xFFFF) return false;
  const std::uint32_t token = left.value;
  // In a method, R must be the method's own name: a member of its object
  // is assigned as a property. (X, read by name, was found no member.)
  if (rd32(ws, hdr::CurrentInstance) != 0 && !local_of_running_level(static_cast<std::uint16_t>(token), ws))
    return false;
  // R's name just left of the arrow, a plain target (no dot before it).
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  if (cursor < 3) return false;
  const std::uint8_t b = rd8(ws, line + cursor - 1);
  if ((b & 1) || ((std::uint32_t(rd8(ws, line + cursor - 2)) << 8 | b) != token) ||
      rd8(ws, line + cursor - 3) == kDotTag)
    return false;
  // What lies right of X takes the result as it is and leaves the arrow to
  // bind it: the statement's start, a `)`, `]` or `;`.
  const std::uint8_t under = rd8(ws, stack_entry_at(3, ws) + se::Class) & kClassMask;
  if (!is_primer(3, ws) && under != TC_RPAREN && under != TC_RBRACKET && under != TC_SEMICOLON) return false;
  const std::uint32_t sym = entry_of_token(token);
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_VAR) return false;
  const std::uint32_t value = rd32(ws, sym + sym::Value);
  if (value == 0 || rd32(ws, value - 4) != sym || rd8(ws, value) != OK_SYMBOL) return false;
  // X: a value of its own, or another variable's.
  const StackEntry right = load_entry(stack_entry_at(2, ws), ws);
  const std::uint8_t right_class = right.cls & kClassMask;
  if (right_class != TC_VALUE && right_class != TC_LEFTARG && right_class != TC_SPECIAL) return false;
  std::uint32_t x = (right.cls & kOwnsObject) ? right.value : 0;
  if (!(right.cls & kOwnsObject) && (right.cls == TC_VALUE || right.cls == TC_LEFTARG) && right.value != token &&
      right.value <= 0xFFFF) {
    const std::uint32_t xsym = entry_of_token(right.value);
    if ((rd8(ws, xsym + sym::Type) & kSymTypeMask) == SYM_VAR) x = rd32(ws, xsym + sym::Value);
  }
  if (x == 0 || x == value) return false;
  const ArrayInfo r = array_info(value, ws);
  const ArrayInfo a = array_info(x, ws);
  // Rows joined along the first axis: X one row or rows of R's other
  // lengths, R's first length counting them.
  std::uint32_t rows = 0;
  const bool nested = r.type == ET_NESTED;
  if (r.rank == 0) return false;
  if (nested) {
    // Items joined to a nested vector; object references are counted when
    // a value is handed to a name, so a workspace with an object pool
    // keeps the general path.
    if (r.rank != 1 || r.count == 0 || object_pool(ws) != 0) return false;
  } else if (r.rank == 1) {
    if (a.rank > 1) return false;
  } else {
    if (!first_axis || r.rank > 63 || (a.rank != r.rank && a.rank + 1 != r.rank)) return false;
    const std::uint32_t lead = r.rank - a.rank;  // 1 for a row, 0 for rows
    for (std::uint32_t k = 1; k < r.rank; ++k)
      if (dim(r, k, ws) != dim(a, k - lead, ws)) return false;
    const std::uint64_t total = std::uint64_t(dim(r, 0, ws)) + (lead ? 1 : dim(a, 0, ws));
    if (total > 0x7FFFFFFFu) return false;
    rows = static_cast<std::uint32_t>(total);
  }
  const std::uint32_t shape_bytes = 4 * (r.rank - 1);  // the lengths after the first
  // R as a result is made: its size, clear flag bytes (a nested vector may
  // have spare slots an earlier append left).
  const std::uint8_t flags1 = rd8(ws, value + obj::Flags1);
  if ((nested ? flags1 & ~kSpareSlots : flags1) != 0 || rd16(ws, value + obj::Arch) != 0 ||
      rd8(ws, value + obj::Flags9) != 0)
    return false;
  std::uint64_t old_size, new_size;
  const std::uint64_t n = std::uint64_t(r.count) + a.count;
  ItemArea items;
  std::uint32_t spare = 0;  // the spare bytes the nested vector keeps after its table
  if (nested) {
    const std::uint64_t joined = joined_item_bytes(a, ws);
    if (joined == 0) return false;
    const std::uint32_t table_end = obj::Shape + 4 + 4 * r.count;
    items.spare = spare_slot_bytes(value, ws);
    if (items.spare != 0) {
      // The slots an earlier append left: trusted as it left them.
      old_size = rd32(ws, value + obj::Size);
    } else {
      old_size = nested_object_size(r, ws);
      if (old_size == 0) return false;
    }
    items.lowest = table_end + items.spare;
    items.size = old_size;
    // The table grows into the spare bytes while 16 are left after it;
    // else R's items move up to leave spare_for(n) of them.
    const std::uint64_t needed = 4 * std::uint64_t(a.count);
    if (items.spare >= needed + 16) {
      spare = static_cast<std::uint32_t>(items.spare - needed);
      new_size = old_size + joined;
    } else {
      spare = spare_for(n);
      new_size = std::uint64_t(table_end) + needed + spare + (old_size - items.lowest) + joined;
    }
  } else {
    old_size = vector_object_size(r.type, r.count);
    if (old_size != 0) old_size += shape_bytes;
    if (old_size == 0 || rd32(ws, value + obj::Size) != old_size) return false;
    // An empty side adds nothing but its type: the other side's makes the
    // result.
    if (a.count == 0 ? (r.count == 0 && a.type != r.type)
                     : r.count == 0 ? a.type != r.type : !joins_as(r.type, a.type))
      return false;
    new_size = vector_object_size(r.type, n) + shape_bytes;
  }
  if (n > 0x7FFFFFFFu || new_size > 0xFFFFFF00u) return false;
  // Readers other than this entry would see the value change.
  bool read = false;
  each_name_reader(sym, true, ws, [&](std::uint32_t e) { read = read || e != left_at; });
  if (read) return false;
  // Room for the elements: after the value, or at the heap top for the
  // value moved there. A value that ends at the heap top keeps half as much
  // again after it (and 64 bytes more, for a short one), so that what is
  // made next does not stand in its way.
  const auto size = static_cast<std::uint32_t>(new_size);
  const std::uint32_t room_after = (size / 2 + 64) & ~3u;
  // The growth is planned once; a statement sure to fail is then refused
  // before anything changes, as at the arrow, with the tokens counted as
  // the application's end counts them (the check reads only, so the plan
  // holds).
  const Growth growth = plan_growth(value, size, ws);
  if (!growth.possible && !room_at_top(size - 8, ws)) return false;
  // Simple elements joined to a nested vector become scalar items: as when
  // the catenation is made anew, once they are made kItemReserve bytes must
  // be left below the stack, else the general path decides.
  if (nested && a.type != ET_NESTED) {
    const std::uint64_t end =
        growth.possible ? std::uint64_t(value) + size : std::uint64_t(rd32(ws, hdr::HeapTop)) + size + 4;
    if (end + kItemReserve > rd32(ws, hdr::StackPointer)) return false;
  }
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);
  wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~rbits::NestArea);
  refuse_doomed_assignment(ws);
  std::uint32_t z = value;
  if (growth.possible) {
    grow_as_planned(value, size, growth, ws);
  } else {
    z = getspc(size - 8, ws);
    std::memcpy(ws + z + 8, ws + value + 8, static_cast<std::size_t>(old_size) - 8);
  }
  leave_room_after(z, room_after, ws);
  if (nested) {
    join_items(z, r.count, items, spare, a, ws);
  } else {
    wr32(ws, z + obj::Shape, r.rank == 1 ? static_cast<std::uint32_t>(n) : rows);
    write_appended(z + obj::Shape + 4 * r.rank, r.type, r.count, static_cast<std::uint32_t>(n), a, z + size, ws);
  }
  if (z != value) {
    set_owner(z, sym, OK_SYMBOL, ws);
    wr32(ws, sym + sym::Value, z);
    mgarb(value, ws);
  }
  // The application's entries go as its result would take them; the arrow
  // then takes R's name and leaves R as it is, not displayed.
  StackEntry e;
  unstack(e, ws);
  StackEntry fn;
  unstack(fn, ws);
  release_entry(fn, ws);
  release_entry(e, ws);
  unstack(e, ws);
  release_entry(e, ws);
  get_token(ws);
  wr8(ws, hdr::TokenRegister + se::Flags, rd8(ws, hdr::TokenRegister + se::Flags) | kSeNoDisplay);
  state = ES_NEXT_TOKEN;
  return true;
}

namespace {

// xsvspc: ⎕ and ⍞ show the value; a system or shared variable stores it.
// Either way the value stays the statement's, not displayed again.
int assign_special(std::uint32_t value_entry, Ws ws) {
  const std::uint8_t tok = rd8(ws, hdr::TokenRegister + se::Value);
  if (tok != kTokenQuad && tok != kTokenQuoteQuad) {
    // A system or shared variable takes the value.
    xsvspc_named(rd16(ws, hdr::TokenRegister + se::Value), value_entry, ws);
  } else {
    find_ws_entry(value_entry, ws);  // VALUE ERROR for a value that is not there
    if (tok == kTokenQuoteQuad) wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) | 0x20);
    DisplayLine dl;
    const std::uint32_t slot = (rd8(ws, value_entry) & kOwnsObject)
                                   ? value_entry + se::Value
                                   : entry_of_token(rd16(ws, value_entry + se::Value)) + sym::Value;
    display_array(dl, slot, ws);
  }
  // The arrow goes; the value, already shown, is not shown again.
  StackEntry arrow, value;
  unstack(arrow, ws);
  unstack(value, ws);
  value.flags |= kSeNoDisplay;
  stack(value, ws);
  get_token(ws);
  return ES_BIND;
}

// A name of a parenthesised target written with a dot (O.P) is held in
// its list entry as the object's token in the high half and the member's
// in the low half, marked by this flag.
constexpr std::uint8_t kDottedName = 0x01;

// Assigns the value of the entry on top of the stack to member `member` of
// the objects `object` names, as O.P←V would: the chain O . P ← goes on
// the stack above the value and dot notation reduces it (whatever the
// objects are: APL, ⎕WI or external, one or an array), leaving the value
// on top, marked as an assignment's result.
void assign_dotted(std::uint16_t object, std::uint16_t member, Ws ws) {
  stack(StackEntry{TC_ASSIGN, 0, 0}, ws);
  stack(StackEntry{TC_VALUE, 0, member}, ws);
  stack(StackEntry{TC_BOUNDDOT, 0, 0}, ws);
  // Inside a method the object may be a property of the running object:
  // its value, read as the engine reads such a name.
  StackEntry property;
  if (current_member_entry(object, property, ws) && (property.cls & kOwnsObject))
    stack(property, ws);
  else
    stack(StackEntry{TC_VALUE, 0, object}, ws);
  do_dot_notation(ws);
}

}  // namespace

[[gnu::hot]] void bind_value_to_name(std::uint32_t sym, std::uint8_t type_byte, std::uint32_t value, Ws ws) {
  wr32(ws, sym + sym::Value, value);
  wr8(ws, sym + sym::Type, static_cast<std::uint8_t>((type_byte & ~kSymTypeMask) | SYM_VAR));
  if (!(type_byte & kSymLocalFlag)) wr16(ws, sym + sym::Uses, rd16(ws, sym + sym::Uses) + 1);
  wr32(ws, value - 4, sym);
  wr8(ws, value + obj::Kind, OK_SYMBOL);  // written whole: a strand mark goes
}

namespace {

// Whether the array `value` is a numeric scalar that may be written over
// the variable's value `target` (in_place_target).
bool scalar_overwrites(std::uint32_t target, std::uint32_t value, Ws ws) {
  const std::uint8_t type = rd8(ws, value + obj::Type);
  return rd16(ws, value + obj::Rank4) == 0 && (type == ET_FLOAT || type == ET_INT || type == ET_BOOL) &&
         in_place_target(target, type == ET_FLOAT, ws);
}

}  // namespace

[[gnu::hot]] int xasgn_common(std::uint32_t token, std::uint32_t value_entry, bool strand, Ws ws, bool opening) {
  const StackEntry v = load_entry(value_entry, ws);
  const std::uint32_t sym = entry_of_token(token);
  // A←A leaves A as it is.
  if ((v.cls & kOwnsObject) || (v.value & 0xFFFF) != token) {
    if ((v.cls & kOwnsObject) && v.value == 0) error(E_VALUE, 3, 1, ws);
    if (register_class(ws) == TC_SPECIAL && !strand) return assign_special(value_entry, ws);
    // Inside a method a name may be a member of the current object.
    if (rd32(ws, hdr::CurrentInstance) != 0 && !opening)
      if (const int state = assign_current_member_name(static_cast<std::uint16_t>(token), value_entry, strand, ws);
          state >= 0)
        return state;
    const std::uint8_t type_byte = rd8(ws, sym + sym::Type);
    const std::uint8_t kind = type_byte & kSymTypeMask;
    if (kind == SYM_SYSFN0) {
      wr8(ws, value_entry + se::Flags, 1);
      get_token(ws);
      return ES_BIND;
    }
    if (kind != SYM_UNDEF && kind != SYM_VAR) syntax_error_for(register_class(ws), ws);
    // A statement's opening name whose variable holds a numeric scalar the
    // new one overwrites, and whose old value no level below may read:
    // the variable's own scalar takes the new one's type and data, and the
    // new one goes (nothing but the statement's entry held it).
    if (opening && (v.cls & kOwnsObject) && kind == SYM_VAR &&
        scalar_overwrites(rd32(ws, sym + sym::Value), v.value, ws) && !levels_below_may_read(ws)) {
      write_scalar_in_place(rd32(ws, sym + sym::Value), rd8(ws, v.value + obj::Type), ws + v.value + obj::Shape, ws);
      store_entry(value_entry, StackEntry{TC_VALUE, v.flags, 0}, ws);
      mgarb(v.value, ws);
    } else {
      const bool counted = !(type_byte & kSymLocalFlag);
      // Everything that needs room comes before the name gives up its old
      // value: a WS FULL leaves the variable as it was.
      if (!(v.cls & kOwnsObject)) {
        // A value owned by another name is copied, into the value's entry.
        const std::uint32_t src_sym = entry_of_token(v.value & 0xFFFF);
        const std::uint32_t size = value_size(rd32(ws, src_sym + sym::Value), ws);
        const std::uint32_t copy = getspc(size - 8, ws);
        const std::uint32_t src = rd32(ws, src_sym + sym::Value);  // compaction may have moved it
        copy_value_bytes(ws + copy + 8, ws + src, 8);
        store_entry(value_entry, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), v.flags, copy}, ws);
        set_owner(copy, value_entry, OK_STACK, ws);
      }
      if (kind == SYM_VAR) {
        // Without readers there is nothing to settle: the stack is walked once.
        const bool read = reserve_for_name_readers(sym, ws) != 0;
        const std::uint32_t old = rd32(ws, sym + sym::Value);
        if (counted) wr16(ws, sym + sym::Uses, rd16(ws, sym + sym::Uses) - 1);
        wr32(ws, sym + sym::Value, 0);
        if (old && !(read && settle_name_readers(sym, old, 0, ws))) mgarb(old, ws);
      }
      // The compaction may have moved the value.
      const std::uint32_t value = rd32(ws, value_entry + se::Value);
      store_entry(value_entry, StackEntry{TC_VALUE, v.flags, 0}, ws);
      if (may_hold_references(value, ws)) count_value_references(value, ws);
      bind_value_to_name(sym, type_byte, value, ws);
    }
  }
  if (!strand) {
    wr8(ws, hdr::TokenRegister + se::Flags, rd8(ws, hdr::TokenRegister + se::Flags) | kSeNoDisplay);
    drop_entries(2, ws);
  }
  return ES_NEXT_TOKEN;
}

[[gnu::hot]] int assign_to_opening_name(Ws ws) {
  if (!shortcuts_on()) return -1;
  if (rd8(ws, hdr::TokenRegister + se::Class) != TC_ASSIGN || rd8(ws, hdr::SelectBits) != 0) return -1;
  // The value: an object of its own, the statement's only entry.
  if (rd8(ws, stack_entry_at(0, ws) + se::Class) != (kOwnsObject | TC_VALUE) || !is_primer(1, ws)) return -1;
  // The name just left of the arrow opens the statement: a variable's, or
  // one that names nothing, which the loop takes as a value's.
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  if (line == 0 || !name_opens_statement(line, cursor, ws)) return -1;
  const std::uint32_t token = (std::uint32_t(rd8(ws, line + cursor - 2)) << 8) | rd8(ws, line + cursor - 1);
  // In a method, a name its level localises (a member of its object is
  // assigned as a property).
  if (rd32(ws, hdr::CurrentInstance) != 0 && !local_of_running_level(static_cast<std::uint16_t>(token), ws)) return -1;
  const std::uint8_t kind = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
  if (kind != SYM_VAR && kind != SYM_UNDEF) return -1;
  // As the loop: the arrow shifted, the name taken; the arrow then binds
  // the value below it (do_xasgn's reduction, the name a value's token).
  xpushx(ws);
  get_own_name_token(ws);
  const int state = xasgn_common(token, stack_entry_at(1, ws), false, ws, true);
  if (state != ES_NEXT_TOKEN) return state;
  // As the loop goes on: the name shifted over the primer as the
  // statement's value (after the loop's poll) and the statement's edge
  // taken, which ends the statement.
  check_attention(ws);
  wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x01);
  xpushx(ws);
  get_token(ws);
  return register_class(ws) == TC_EDGE ? xrsltp(ws) : ES_BIND;
}

int do_xasgn(Ws ws) {
  if (rd8(ws, hdr::SelectBits) & 0x01) domner(ws);
  const std::uint32_t line = current_line(ws);
  if (rd8(ws, line + rd32(ws, hdr::LineCursor) - 1) == kDotTag) return ES_NEXT_TOKEN;
  const std::uint8_t cls = register_class(ws);
  const std::uint32_t value_entry = stack_entry_at(1, ws);
  switch (cls) {
    case TC_VALUE:
    case TC_NILADIC:
    case TC_SPECIAL: return xasgn_common(rd16(ws, hdr::TokenRegister + se::Value), value_entry, false, ws);
    case TC_RPAREN: break;
    default: syntax_error_for(cls, ws);
  }
  // A parenthesised list of names, read right to left: each goes on the
  // stack, so the leftmost ends on top and the list takes workspace room,
  // not host memory. The entries are of the ")" class, which owns nothing
  // and is no reference to a variable (an assignment gives a variable's
  // old value to the value entries that name it).
  std::uint32_t n = 0;
  bool dotted = false;
  auto name_at = [&](std::uint32_t at) { return load_entry(at, ws).value; };
  auto drop_names = [&] { wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) + n * kStackEntrySize); };
  for (;;) {
    get_token(ws);
    const std::uint8_t c = register_class(ws);
    if (c == TC_LPAREN) break;
    // A member written after a dot takes the class the member has (a
    // method's is a function's): it is a name of the list all the same,
    // and assigning it says what the member is.
    const bool member_name = (c == TC_NAMEDFN || c == TC_NILADIC) && !(rd8(ws, hdr::TokenRegister) & kOwnsObject) &&
                             rd32(ws, hdr::LineCursor) > 0 &&
                             rd8(ws, line + rd32(ws, hdr::LineCursor) - 1) == kDotTag;
    if (c == TC_VALUE || member_name) {
      stack(StackEntry{TC_RPAREN, 0, rd16(ws, hdr::TokenRegister + se::Value)}, ws);
      ++n;
    } else if (c == TC_DOT) {
      // O.P: the name just taken is a member; the object's name must come
      // next (one level: O.A.P names no target).
      if (n == 0) domner(ws);
      const std::uint32_t last = rd32(ws, hdr::StackPointer);
      if (load_entry(last, ws).flags & kDottedName) domner(ws);
      get_token(ws);
      if (register_class(ws) != TC_VALUE || (rd8(ws, hdr::TokenRegister) & kOwnsObject)) domner(ws);
      const std::uint32_t object = rd16(ws, hdr::TokenRegister + se::Value);
      store_entry(last, StackEntry{TC_RPAREN, kDottedName, (object << 16) | (name_at(last) & 0xFFFF)}, ws);
      dotted = true;
    } else if (c == TC_PRIMITIVE || c == TC_RBRACKET || c == TC_SLASH) {
      // Selective assignment: one name, next to the ")".
      if (n != 1) domner(ws);
      if (dotted) raise_extended_error_ascii(E_DOMAIN, "Selective assignment with dot notation not yet supported", ws);
      const std::uint32_t name = name_at(rd32(ws, hdr::StackPointer));
      drop_names();
      if (is_current_member_name(static_cast<std::uint16_t>(name), ws))
        raise_extended_error_ascii(E_DOMAIN, "Selective assignment on properties not yet supported", ws);
      return sel_asgn(name, value_entry, ws);
    } else if (c == TC_EACH) {
      noncer_1(ws);
    } else {
      syntax_error_for(c, ws);
    }
  }
  if (n == 0) synter_badline(ws);
  // Name i from the left.
  const std::uint32_t names = rd32(ws, hdr::StackPointer);
  auto name_of = [&](std::uint32_t i) { return name_at(names + i * kStackEntrySize); };
  auto dotted_at = [&](std::uint32_t i) {
    return (load_entry(names + i * kStackEntrySize, ws).flags & kDottedName) != 0;
  };
  if (n == 1) {
    const std::uint32_t name = name_of(0);
    const bool member = dotted_at(0);
    drop_names();
    if (member) {
      // The value entry (below the arrow) is assigned through the chain,
      // which leaves it on top in place of the arrow; it becomes the
      // statement's value, not displayed.
      StackEntry arrow, value;
      unstack(arrow, ws);
      assign_dotted(static_cast<std::uint16_t>(name >> 16), static_cast<std::uint16_t>(name & 0xFFFF), ws);
      unstack(value, ws);
      value.flags |= kSeNoDisplay;
      settle_entry(hdr::TokenRegister, value, ws);
      return ES_NEXT_TOKEN;
    }
    set_token_register(StackEntry{TC_VALUE, 0, name}, ws);
    return xasgn_common(name, value_entry, false, ws);
  }
  // Strand assignment: one item (or the one element) for each name.
  std::uint32_t v = find_ws_entry(value_entry, ws);
  const std::uint8_t type = rd8(ws, v + obj::Type);
  const std::uint32_t rank = rd16(ws, v + obj::Rank4) / 4;
  std::uint64_t count = 1;
  for (std::uint32_t i = 0; i < rank; ++i) count *= rd32(ws, v + obj::Shape + 4 * i);
  if (count != 1) {
    if (rank != 1) ranker(ws);
    if (count != n) lener(ws);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t k = count == 1 ? 0 : i;
    std::uint32_t item;
    if (type == ET_NESTED) {
      const std::uint32_t src_size = rd32(ws, v + rd32(ws, v + obj::Shape + 4 * rank + 4 * k) + obj::Size);
      item = getspc(src_size - 8, ws);
      v = find_ws_entry(value_entry, ws);
      const std::uint32_t src = v + rd32(ws, v + obj::Shape + 4 * rank + 4 * k);
      std::memcpy(ws + item + 8, ws + src + 8, src_size - 8);
    } else {
      const std::uint32_t width = type == ET_FLOAT ? 8 : 4;
      item = getspc(4 + width, ws);
      v = find_ws_entry(value_entry, ws);
      const std::uint32_t data = v + obj::Shape + 4 * rank;
      wr8(ws, item + obj::Type, type);
      wr16(ws, item + obj::Rank4, 0);
      wr32(ws, item + 12, 0);
      if (type == ET_BOOL)
        wr32(ws, item + 12, (rd32(ws, data + 4 * (k / 32)) >> (31 - k % 32) & 1) ? 0x80000000u : 0);
      else if (type == ET_CHAR)
        wr8(ws, item + 12, rd8(ws, data + k));
      else
        std::memcpy(ws + item + 12, ws + data + width * k, width);
    }
    const std::uint32_t temp = stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, item}, ws);
    StackEntry done;
    if (dotted_at(i)) {
      const std::uint32_t name = name_of(i);
      assign_dotted(static_cast<std::uint16_t>(name >> 16), static_cast<std::uint16_t>(name & 0xFFFF), ws);
      unstack(done, ws);
      release_entry(done, ws);
      v = find_ws_entry(value_entry, ws);  // the member's library or ⎕WI may have compacted
      continue;
    }
    xasgn_common(name_of(i), temp, true, ws);
    unstack(done, ws);
  }
  drop_names();
  // The statement's value is the whole value, not displayed.
  StackEntry arrow, value;
  unstack(arrow, ws);
  unstack(value, ws);
  value.flags |= kSeNoDisplay;
  settle_entry(hdr::TokenRegister, value, ws);
  return ES_NEXT_TOKEN;
}

}  // namespace zema
