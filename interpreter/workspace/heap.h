// The workspace heap: allocation at the heap top (a large object also over
// released objects below it), release, and compaction by sliding live
// objects down under the single-owner rule.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// A count that changes whenever a token line (a function's, a method's or
// an input line's) may have been freed or moved, a class or the object in a
// pool slot replaced or changed (the members a class declares, their access,
// its parent, an instance's class), or the workspace replaced: what the engine
// keeps keyed by the offsets of lines and methods (the method a level runs,
// the statements found to name only locals) holds while it stays the same.
// One count for every task (a change in one only costs the others their
// kept answers); code_changed is what every such change calls.
inline std::atomic<std::uint64_t> code_generation{0};
inline void code_changed() { code_generation.fetch_add(1, std::memory_order_relaxed); }
inline std::uint64_t current_code_generation() { return code_generation.load(std::memory_order_relaxed); }

// Offset of a new object with n bytes after its 8-byte prefix (n counts from
// object offset 8). The object belongs to the token register (owner 0x156,
// kind 2) until its creator hands it on; its element type byte and flags
// byte are 0 until the creator writes them. Compacts once when the heap top
// would come within 100 bytes of the stack; raises WS FULL when it still
// does not fit.
std::uint32_t getspc(std::uint32_t n, Ws ws);
// The live object at `off`, when it ends at the heap top, made over into
// a new object of n bytes where it lies: what releasing it (mgarb) and then
// getspc(n) would answer and leave, the release's and the allocation's
// work left out. Answers 0, having changed nothing, when the release would
// not lower the heap top (the object not at the top, or ∇ definition mode
// open), would give anything up (token lines' uses, counted references,
// an instance), or when getspc would have to compact or fetch pages first.
std::uint32_t getspc_over_top(std::uint32_t off, std::uint32_t n, Ws ws);
// The room getspc keeps free below the stack; the object size from which
// it asks for a new stretch's pages at once; the object size it gives n
// bytes after the 8-byte prefix (never below 12).
inline constexpr std::uint32_t kHeapStackMargin = 100;
inline constexpr std::uint64_t kHeapPopulateFrom = 1u << 20;
inline std::uint64_t heap_object_size(std::uint32_t n) {
  const std::uint64_t size = (std::uint64_t(n) + 11) & ~std::uint64_t(3);
  return size < 12 ? 12 : size;
}
// getspc(n) for a small object (n below 4 KB), inline: the same object with
// the same header, made at the heap top without a call when it fits there
// with getspc's 100 bytes to spare below the stack; getspc's way (a
// compaction, WS FULL) when it does not. For the small objects that calls,
// lines and statements run in place make again and again: argument copies,
// label values, line copies, scalars.
inline std::uint32_t getspc_small(std::uint32_t n, Ws ws) {
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::uint32_t size = static_cast<std::uint32_t>(heap_object_size(n));
  if (n >= 4096 || std::uint64_t{top} + size + 4 + kHeapStackMargin > rd32(ws, hdr::StackPointer)) return getspc(n, ws);
  wr32(ws, top - 4, hdr::TokenRegister);
  wr32(ws, top, 0);
  wr8(ws, top + obj::Kind, OK_STACK);
  wr32(ws, top + obj::Size, size);
  wr8(ws, top + obj::Type, 0);
  wr8(ws, top + obj::Flags9, 0);
  wr32(ws, hdr::HeapTop, top + size + 4);
  return top;
}
// Whether releasing the live object at `off` (mgarb) gives nothing up:
// no token lines' uses, no counted references, no spare slots counted as
// garbage, no instance or class. Reads only.
[[gnu::always_inline]] inline bool release_gives_nothing_up(std::uint32_t off, Ws ws) {
  const std::uint8_t k = rd8(ws, off) & 0x0F;
  const std::uint8_t flags1 = rd8(ws, off + obj::Flags1);
  return !((flags1 & (kHoldsTokenLines | kRefsCounted | kSpareSlots)) || k == OK_INSTANCE || k == OK_CLASS);
}
// The spare bytes between the offset table of the nested vector at `off`
// and its lowest item (kSpareSlots), or 0 for an object without them.
// Reads only.
inline std::uint32_t spare_slot_bytes(std::uint32_t off, Ws ws) {
  if (!(rd8(ws, off + obj::Flags1) & kSpareSlots)) return 0;
  const std::uint32_t table_end = obj::Shape + 4 + 4 * rd32(ws, off + obj::Shape);
  return rd32(ws, off + table_end) - table_end;
}
// The invariants of a nested vector's spare slots (kSpareSlots), numbered
// as the checks report them:
//   S1 The holder is a nested vector of one item or more.
//   S2 The first spare word names where the items start: 16 bytes or more
//      past the offset table, a multiple of 4 from its end, with room for
//      an item's header before the object's end.
//   S3 The other spare words are 0.
//   S4 Every item's offset lies at or past that start, with room for an
//      item's header before the object's end.
// The first of them the object at `off`, of `size` bytes within the
// workspace, breaks as a holder of spare slots (0: none). Reads only.
int spare_slots_broken(std::uint32_t off, std::uint32_t size, Ws ws);
// The sentence of spare-slot invariant S`number`.
const char* spare_slots_invariant(int number);
// Whether the object at `off` is sound as a holder of spare slots (S1–S4
// hold). For an image read from outside, before a compaction trusts the
// mark. Reads only.
inline bool spare_slots_sound(std::uint32_t off, std::uint32_t size, Ws ws) {
  return spare_slots_broken(off, size, ws) == 0;
}
// The size of a copy of the value object at `off`: its own, less any
// spare slots. Reads only.
inline std::uint32_t value_size(std::uint32_t off, Ws ws) {
  return rd32(ws, off + obj::Size) - spare_slot_bytes(off, ws);
}
// Writes at `dst` the bytes from byte `from` on (0: the whole object; 8:
// after its prefix) of a copy of the value object at `src` without its
// spare slots, value_size(src) − from bytes: an object without them as it
// lies; one with them its offset table followed at once by its items, the
// offsets less by the spare bytes, the size word less by them and the mark
// cleared (when `from` reaches them). The object stays as it is: code
// that holds places within it while it allocates finds them unchanged.
// `dst` must not overlap the object.
// Inline: every argument of a defined function is copied so; the copy of
// an object with spare slots is made by copy_value_bytes_closed.
void copy_value_bytes_closed(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t from);
[[gnu::always_inline]] inline void copy_value_bytes(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t from) {
  if (src[obj::Flags1] & kSpareSlots) [[unlikely]] {
    copy_value_bytes_closed(dst, src, from);
    return;
  }
  std::uint32_t size;
  std::memcpy(&size, src + obj::Size, 4);
  std::memcpy(dst, src + from, size - from);
}
// Marks the nested vector at `off`, whose offset table ends `spare` bytes
// (16 or more, a multiple of 4) before its lowest item, as having spare
// slots: writes the lowest item's offset in the first, counts them as
// garbage and makes sure a compaction starts no higher than the object.
// The object must not have them already, and the spare bytes must be zero
// (checked only by spare_slots_sound: an append marks them each time).
void mark_spare_slots(std::uint32_t off, std::uint32_t spare, Ws ws);
// Closes the spare slots of the nested vector at `off` (kSpareSlots set)
// where it lies: its items move down over them (their offsets with them)
// and the bytes freed at its end become a released object after it, or go
// back to the free gap when it ends at the heap top. Writes the object,
// the heap top, the garbage count and the lowest released object.
void shut_spare_slots_in_place(std::uint32_t off, Ws ws);
// Closes the spare slots of the value object at `off`, if it has any
// (shut_spare_slots_in_place); anything else is left as it is. Done when
// anything but an append in place is about to read the value, before code
// takes places within it. Inline: calls and reads of arguments ask it.
[[gnu::always_inline]] inline void close_spare_slots(std::uint32_t off, Ws ws) {
  if (rd8(ws, off + obj::Flags1) & kSpareSlots) [[unlikely]]
    shut_spare_slots_in_place(off, ws);
}
// Whether getspc_over_top(off, n) would make the object over (it answers
// `off` exactly when this answers true), with `extra` bytes more free after
// it (0 for getspc_over_top's own answer); reads only. Inline: a function
// line run where it lies asks it instead of making its copy.
[[gnu::always_inline]] inline bool may_make_over_top(std::uint32_t off, std::uint32_t n, Ws ws, std::uint32_t extra = 0) {
  const std::uint8_t k = rd8(ws, off);
  if ((k & kReleased) || off + rd32(ws, off + obj::Size) + 4 != rd32(ws, hdr::HeapTop) || state_has(st::Defining, ws))
    return false;
  // Where releasing the object would leave the heap top: the new object
  // must fit there as getspc's would, without a compaction.
  const std::uint64_t size = heap_object_size(n);
  if (size >= kHeapPopulateFrom ||
      std::uint64_t(off) + size + 4 + extra + kHeapStackMargin > rd32(ws, hdr::StackPointer))
    return false;
  return release_gives_nothing_up(off, ws);
}
// Whether releasing the live object at `off` (mgarb; none for 0) would give
// nothing up (token lines' uses, counted references, an instance) and
// getspc(n) would then place its object without a compaction, `extra`
// bytes more free after it: where the release leaves the heap top (lower
// only for an object that ends there, ∇ definition mode closed). Reads
// only. Inline: a function line run where it lies, when no copy of the last
// line can be made over, asks it instead of releasing that copy and making
// its own.
[[gnu::always_inline]] inline bool may_release_then_place(std::uint32_t off, std::uint32_t n, Ws ws, std::uint32_t extra = 0) {
  std::uint64_t top = rd32(ws, hdr::HeapTop);
  if (off != 0) {
    if ((rd8(ws, off) & kReleased) || !release_gives_nothing_up(off, ws)) return false;
    if (off + rd32(ws, off + obj::Size) + 4 == top && !state_has(st::Defining, ws)) top = off;
  }
  const std::uint64_t size = heap_object_size(n);
  return size < kHeapPopulateFrom && top + size + 4 + extra + kHeapStackMargin <= rd32(ws, hdr::StackPointer);
}
// The same for an object whose size its maker will not change and which
// need not lie at the heap top: a large one (256 KB or more) is laid over
// the lowest run of released objects that holds it (exactly, or leaving a
// released remainder of 16 bytes or more), taking its bytes off the garbage;
// anything else, or when no run holds it, as getspc.
std::uint32_t getspc_placed(std::uint32_t n, Ws ws);

// Grows the live object at `off` to `size` bytes (its Size word; a multiple
// of 4, not below its present size) into the room just after it: the
// released objects that follow it (a run not taken whole keeps a released
// remainder of 16 bytes or more) and, when they reach the heap top or the
// object ends there, the free gap up to the margin below the stack. The
// bytes it gains are garbage or gap no more (the room a new object could
// take shrinks by exactly the growth) and are left unwritten. Moves
// nothing, compacts nothing and raises nothing: answers false, having
// changed nothing, when the room is not there or ∇ definition mode is
// open.
bool grow_in_place(std::uint32_t off, std::uint32_t size, Ws ws);
// How grow_in_place would grow the object at `off` to `size` bytes: whether
// it can (`possible`), the run of released objects that follows the object
// (from `end`, its first object, to `run_end`) and whether that run reaches
// the heap top. Read only.
struct Growth {
  bool possible = false;
  std::uint32_t end = 0, run_end = 0;
  bool at_top = false;
};
Growth plan_growth(std::uint32_t off, std::uint32_t size, Ws ws);
// grow_in_place by `plan`, which plan_growth made for the same object and
// size with the heap unchanged since, and found possible.
void grow_as_planned(std::uint32_t off, std::uint32_t size, const Growth& plan, Ws ws);
// Whether getspc would make an object of n bytes without compacting. Read
// only.
bool room_at_top(std::uint32_t n, Ws ws);
// When the object at `off` ends at the heap top and `room` bytes more (a
// multiple of 4, 16 or more) fit below the stack's margin, leaves them
// after it as a released object, garbage like any other, for the object to
// grow into with grow_in_place; a compaction gives them back. Answers
// whether it did; raises nothing.
bool leave_room_after(std::uint32_t off, std::uint32_t room, Ws ws);

// A temporary object carved from the low end of the nested-result area (no
// owner word, no compaction); out of room (`above_top_full`) when it would
// reach the high end.
std::uint32_t getspc_nest(std::uint32_t n, Ws ws);

// Work built above the heap top (a display's layout, a nested result's
// items) that runs out of room while released objects lie in the heap: a
// compaction would give it more, and gcol leaves garbage below its limit,
// so its builder compacts and builds it again rather than raise WS FULL.
// Thrown by `above_top_full` only while an `AboveTopRetry` stands in this
// thread; the builder's scopes put back what the work changed as it passes.
struct AboveTopShortOfRoom {};

// Made by a routine that can compact and build its work again (the second
// build runs without one, so that only it raises WS FULL).
class AboveTopRetry {
 public:
  AboveTopRetry();
  ~AboveTopRetry();
  AboveTopRetry(const AboveTopRetry&) = delete;
  AboveTopRetry& operator=(const AboveTopRetry&) = delete;

 private:
  bool saved_;
};

// Work above the heap top has no room left: AboveTopShortOfRoom under an
// AboveTopRetry with garbage in the heap, else WS FULL.
[[noreturn]] void above_top_full(Ws ws);


// Releases one object (offset 0 does nothing). An object that holds token
// lines gives up their symbol uses through the release routine installed
// below.
void mgarb(std::uint32_t off, Ws ws);

// The routine that gives up the symbol uses of an object's token lines
// (the reader's `clnlin`), installed at start-up.
using TokenLineRelease = void (*)(std::uint32_t object, Ws ws);
// Installs it; until then, releasing an object that holds token lines is
// SYSTEM ERROR.
void set_token_line_release(TokenLineRelease release);

// Compacts when garbage exceeds the garbage limit.
void gcol(Ws ws);
// The same, except that a large object (as getspc_placed places) stays where
// it is, the released space below it left as one released object, still
// garbage, for getspc_placed to fill: the tidying before each line, which
// then need not slide a large value that was just assigned.
void gcol_leaving_large(Ws ws);
// Compacts whatever the garbage.
void force_gcol(Ws ws);
// Moves every object of the heap by `delta` bytes, the heap top with them,
// and tells each object's owner slot where it now lies: the heap follows the
// end of a symbol table grown or shrunk by as much (the caller then sets the
// table's size, on which the heap start depends). The heap holds no garbage
// (a compaction came first), the bytes the move covers are free for it, and
// nothing refers to an object but its owner slot: nothing lies on the
// execution stack. SYSTEM ERROR, before anything moves, when a live object's
// owner slot does not hold it.
void move_heap(std::int64_t delta, Ws ws);
// Compacts the heap from hdr::LowestReleased with hdr::Garbage counting
// only the released objects from there, and nothing else: the object pool
// is neither swept nor cut, so that nothing below that object is released
// or moved. The tokeniser's fxnms sets both words so for the compaction's
// length and puts them back after it; only then does the heap keep H4 and
// H5, and only its caller's end settles H3 (fxnms is called while the
// caller may hold a new object of its own that has no owner yet).
void compact_marked_part(Ws ws);
// The bytes a new object could still take (what ⎕WA answers): the gap
// between the heap top and the stack, and the garbage a compaction gives
// back. Reads only.
inline std::uint32_t workspace_available(Ws ws) {
  return rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) + rd32(ws, hdr::Garbage);
}
// Garbage limit = 1% of the free gap.
void set_uncollected_garbage_limit(Ws ws);

// Counts the object references a value holds, once (object_pool.h says
// how); declared here for the owner routines below.
void count_value_references(std::uint32_t off, Ws ws);

// Whether the value object at `off` has an element type that can hold
// object references (reference arrays, nested arrays, derived functions):
// only such a value has anything for count_value_references to count.
// Reads only its type byte. Inline: asked before every count, so that a
// value of any other type costs no call.
inline bool may_hold_references(std::uint32_t off, Ws ws) {
  const std::uint8_t t = rd8(ws, off + obj::Type);
  return t == ET_OBJREF || t == ET_NESTED || t == ET_DERIVED;
}

// Hands an object to a new owner slot: writes the owner word and kind. A
// value handed to a name (OK_SYMBOL) has its object references counted
// (count_value_references, object_pool.h) when its type may hold any.
// Inline: every stack entry that takes an object comes here.
inline void set_owner(std::uint32_t off, std::uint32_t owner, std::uint8_t kind, Ws ws) {
  if (kind == OK_SYMBOL && may_hold_references(off, ws)) count_value_references(off, ws);
  wr32(ws, off - 4, owner);
  wr8(ws, off, static_cast<std::uint8_t>((rd8(ws, off) & 0xF0) | (kind & 0x0F)));
}

// Releases the object a stack entry owns (class bit 7 set, value not 0);
// an entry that owns none is left alone. Reads only `e`, not the slot it
// came from, so a popped entry may be given. Answers whether it released.
// Inline: most entries a statement pops own nothing.
inline bool release_entry(const StackEntry& e, Ws ws) {
  if (!(e.cls & kOwnsObject) || e.value == 0) return false;
  mgarb(e.value, ws);
  return true;
}

// Counts the object references of the value a stack entry owns (none for
// an entry that owns nothing, or a value of a type that holds none). A
// result counts its references so before the entries it replaces give up
// theirs: a temporary argument may hold the only reference to an object
// the result takes from it.
inline void count_entry_references(const StackEntry& e, Ws ws) {
  if ((e.cls & kOwnsObject) && e.value != 0 && may_hold_references(e.value, ws)) count_value_references(e.value, ws);
}

// The result `e` takes the stack slot at `slot`: its object references are
// counted (count_value_references), then the object the slot's entry owns is released, `e` is written there, and its object (if it owns
// one) is handed to the slot (owner kind 2). The slot must hold an entry:
// a freshly pushed slot is written by `stack` instead.
void settle_entry(std::uint32_t slot, const StackEntry& e, Ws ws);

// Offset of the slot that refers to an object, by its owner word and kind.
// Answers 0 for a kind that names no slot here.
std::uint32_t owner_slot(std::uint32_t off, Ws ws);

// The heap's invariants, numbered as the checks report them. They hold
// between the lines the interpreter runs and after each compaction, load,
// clear and copy (interpreter/workspace/invariants.h checks them there):
//   H1 The objects chain from the heap start to the heap top: each size 12
//      or more and a multiple of 4, each object ending within the heap,
//      the last exactly at the heap top.
//   H2 Every live object's owner kind names a slot: a word, a stack
//      entry, a symbol entry, a next-line word, or (an instance or a
//      class) its own slot of the object pool.
//   H3 Every live object's owner slot lies below the workspace top and
//      holds the object's offset.
//   H4 The garbage count is the bytes of the released objects (their
//      prefixes with them) plus the spare slots' bytes.
//   H5 No released object and no object with spare slots lies below the
//      lowest released object, which is not 0 while the garbage count is
//      not 0.
//   H6 Every object marked as keeping spare slots keeps them soundly
//      (S1–S4, spare_slots_broken).
// The first invariant the heap breaks (0: none); `at`, when given, is set
// to the offset of the object that breaks it (0 for the heap as a whole).
// Reads only, raises nothing.
int heap_broken(Ws ws, std::uint32_t* at = nullptr);
// The sentence of heap invariant H`number`.
const char* heap_invariant(int number);
// Whether the heap keeps H1–H6.
inline bool heap_consistent(Ws ws) { return heap_broken(ws) == 0; }

// Runs `build` (which opens its area above the heap top itself); when it
// runs short of room with garbage in the heap, `undo` takes back what it
// left below the heap top (nothing for a layout), the heap is compacted
// and `build` runs once more, raising WS FULL if it is still short.
template <typename Build, typename Undo>
void build_above_top(Build build, Undo undo, Ws ws) {
  try {
    AboveTopRetry retry;
    build();
    return;
  } catch (const AboveTopShortOfRoom&) {
  }
  undo();
  force_gcol(ws);
  build();
}

}  // namespace zema
