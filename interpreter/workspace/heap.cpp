#include "interpreter/workspace/heap.h"

#include <algorithm>
#include <cstring>

#include "host/task_memory.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"

namespace zema {

namespace {

TokenLineRelease token_line_release = nullptr;

constexpr std::uint32_t kStackMargin = kHeapStackMargin;

// Objects of this size or more are placed in released runs (getspc_placed)
// and stay where they are when gcol compacts: below it, finding a run costs
// little next to filling the object, and sliding it costs as much again.
constexpr std::uint32_t kLargeObject = 256u << 10;

std::uint32_t size_of(std::uint32_t off, Ws ws) { return rd32(ws, off + obj::Size); }
std::uint8_t kind_of(std::uint32_t off, Ws ws) { return rd8(ws, off) & 0x0F; }

// Whether `total` bytes (object and owner word) fit at the heap top and still
// leave the margin below the stack.
bool fits(std::uint64_t total, Ws ws) {
  std::uint64_t top = rd32(ws, hdr::HeapTop);
  std::uint64_t sp = rd32(ws, hdr::StackPointer);
  return top + total + kStackMargin <= sp;
}

// Object size for n bytes after the 8-byte prefix; never below 12 bytes.
std::uint64_t alloc_size(std::uint32_t n) { return heap_object_size(n); }

// Objects from this size up that take the heap top past the highest it has
// reached have the new stretch's pages asked for in one request: a
// workspace's pages come as first written, and a 10⁷-element result met
// them one fault at a time (its first run took 3 to 7 times as long as its
// later ones). Only the stretch the object covers, which its maker is about
// to write: the memory the process holds grows no sooner than it would.
constexpr std::uint64_t kPopulateFrom = kHeapPopulateFrom;

// The highest end of such an object so far, for the workspace last
// allocated from on this thread (another workspace starts again from its
// heap top; smaller objects are not followed): at worst, pages already had
// are asked for again, which costs a walk over them.
struct HeapReach {
  Ws ws = nullptr;
  std::uint64_t end = 0;
};
thread_local HeapReach heap_reach;

// The object from `off` to `end` is at least kPopulateFrom bytes.
void populate_new_stretch(std::uint64_t off, std::uint64_t end, Ws ws) {
  HeapReach& r = heap_reach;
  if (r.ws != ws) r = HeapReach{ws, off};
  if (end <= r.end) return;
  const std::uint64_t from = std::max(off, r.end);
  populate_pages_for_writing(ws + from, end - from);
  r.end = end;
}

// Writes the header of a new object of `size` bytes at `off`: owned by
// the token register, a stack object, its first word clear.
void start_object(std::uint32_t off, std::uint64_t size, Ws ws) {
  wr32(ws, off - 4, hdr::TokenRegister);
  wr32(ws, off, 0);
  wr8(ws, off + obj::Kind, OK_STACK);
  wr32(ws, off + obj::Size, static_cast<std::uint32_t>(size));
  // No element type yet: releasing the object before its maker writes one
  // must not take old bytes for references. The flags byte starts clear:
  // a maker that writes none leaves none, not old bytes.
  wr8(ws, off + obj::Type, 0);
  wr8(ws, off + obj::Flags9, 0);
}

}  // namespace

[[gnu::hot]] std::uint32_t getspc(std::uint32_t n, Ws ws) {
  std::uint64_t size = alloc_size(n);
  if (!fits(size + 4, ws)) {
    force_gcol(ws);
    if (!fits(size + 4, ws)) ws_full(ws);
  }
  std::uint32_t off = rd32(ws, hdr::HeapTop);
  if (size >= kPopulateFrom) populate_new_stretch(off, off + size + 4, ws);
  start_object(off, size, ws);
  wr32(ws, hdr::HeapTop, off + static_cast<std::uint32_t>(size) + 4);
  return off;
}

std::uint32_t getspc_over_top(std::uint32_t off, std::uint32_t n, Ws ws) {
  if (!may_make_over_top(off, n, ws)) return 0;
  const std::uint64_t size = alloc_size(n);
  start_object(off, size, ws);
  wr32(ws, hdr::HeapTop, off + static_cast<std::uint32_t>(size) + 4);
  return off;
}

namespace {

// Writes a released object over `bytes` bytes from `owner_word` (the owner
// word and the object after it); bytes is at least 16.
void write_released(std::uint32_t owner_word, std::uint32_t bytes, Ws ws) {
  wr32(ws, owner_word, 0);
  wr32(ws, owner_word + 4, kReleased);
  wr32(ws, owner_word + 4 + obj::Size, bytes - 4);
  wr8(ws, owner_word + 4 + obj::Type, 0);
}

// The offset of an object of `size` bytes laid over the lowest run of
// released objects that holds it with nothing left over or with a remainder
// of at least 16 bytes (made a released object), or 0 when no run does.
std::uint32_t place_in_released(std::uint64_t size, Ws ws) {
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  std::uint32_t off = rd32(ws, hdr::LowestReleased);
  if (off == 0) return 0;
  auto next = [&](std::uint32_t at) {
    const std::uint32_t sz = size_of(at, ws);
    if (sz < 12 || (sz & 3) || std::uint64_t(at) + sz + 4 > top) ZEMA_SYSTEM_ERROR(ws);
    return at + sz + 4;
  };
  while (off < top) {
    if (!(rd8(ws, off) & kReleased)) {
      off = next(off);
      continue;
    }
    std::uint32_t end = off;
    while (end < top && (rd8(ws, end) & kReleased)) end = next(end);
    const std::uint64_t bytes = end - off;  // from off's owner word to end's
    if (bytes == size + 4 || bytes >= size + 4 + 16) {
      const std::uint32_t rest = static_cast<std::uint32_t>(bytes - size - 4);
      if (rest != 0) write_released(off + static_cast<std::uint32_t>(size), rest, ws);
      const std::uint32_t garbage = rd32(ws, hdr::Garbage) - static_cast<std::uint32_t>(size) - 4;
      wr32(ws, hdr::Garbage, garbage);
      // The lowest released object is now the remainder, or the first
      // released one after the run.
      std::uint32_t lowest = rest != 0 ? off + static_cast<std::uint32_t>(size) + 4 : end;
      if (garbage == 0) {
        lowest = 0;
      } else if (rd32(ws, hdr::LowestReleased) != off) {
        lowest = rd32(ws, hdr::LowestReleased);
      } else {
        // A compaction must still reach an object with spare slots.
        while (lowest < top && !(rd8(ws, lowest) & kReleased) && !(rd8(ws, lowest + obj::Flags1) & kSpareSlots))
          lowest = next(lowest);
        if (lowest >= top) ZEMA_SYSTEM_ERROR(ws);
      }
      wr32(ws, hdr::LowestReleased, lowest);
      return off;
    }
    off = end;
  }
  return 0;
}

}  // namespace

std::uint32_t getspc_placed(std::uint32_t n, Ws ws) {
  const std::uint64_t size = alloc_size(n);
  std::uint32_t off = 0;
  if (size >= kLargeObject && rd32(ws, hdr::Garbage) >= size + 4) off = place_in_released(size, ws);
  if (off == 0) return getspc(n, ws);
  start_object(off, size, ws);
  return off;
}

Growth plan_growth(std::uint32_t off, std::uint32_t size, Ws ws) {
  Growth g;
  const std::uint32_t old = size_of(off, ws);
  if (size < old || (size & 3) || state_has(st::Defining, ws)) return g;
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  g.end = off + old + 4;  // the next object, its owner word at off + old
  g.run_end = g.end;
  while (g.run_end < top && (rd8(ws, g.run_end) & kReleased)) {
    const std::uint32_t sz = size_of(g.run_end, ws);
    if (sz < 12 || (sz & 3) || std::uint64_t(g.run_end) + sz + 4 > top) ZEMA_SYSTEM_ERROR(ws);
    g.run_end += sz + 4;
  }
  const std::uint32_t run = g.run_end - g.end;  // released bytes, owner words included
  const std::uint64_t need = size - old;
  g.at_top = g.run_end >= top;
  if (g.at_top) {
    // The run and the gap above it are one room.
    const std::uint64_t new_top = std::uint64_t(off) + size + 4;
    g.possible = new_top <= top || fits(new_top - top, ws);
  } else {
    g.possible = run == need || run >= need + 16;
  }
  return g;
}

bool room_at_top(std::uint32_t n, Ws ws) { return fits(alloc_size(n) + 4, ws); }

bool grow_in_place(std::uint32_t off, std::uint32_t size, Ws ws) {
  const Growth g = plan_growth(off, size, ws);
  if (!g.possible) return false;
  grow_as_planned(off, size, g, ws);
  return true;
}

void grow_as_planned(std::uint32_t off, std::uint32_t size, const Growth& g, Ws ws) {
  const std::uint32_t old = size_of(off, ws);
  if (size == old) return;
  const std::uint32_t run = g.run_end - g.end;
  const std::uint32_t garbage = rd32(ws, hdr::Garbage);
  std::uint32_t taken;  // garbage bytes the growth takes
  if (g.at_top) {
    // The heap top comes down to the object's new end, or goes up to it.
    taken = run;
    wr32(ws, hdr::HeapTop, off + size + 4);
  } else if (run == size - old) {
    taken = run;
  } else {
    taken = size - old;
    write_released(off + size, run - taken, ws);
  }
  if (taken > garbage) ZEMA_SYSTEM_ERROR(ws);
  wr32(ws, hdr::Garbage, garbage - taken);
  // The lowest released object, when it was the run's first: the
  // remainder, or a bound no released object lies below (the end of the
  // run), or none at all.
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  if (lowest >= g.end && taken != 0) {
    if (garbage == taken)
      wr32(ws, hdr::LowestReleased, 0);
    else if (g.at_top)
      ZEMA_SYSTEM_ERROR(ws);  // garbage counted that no object holds
    else
      wr32(ws, hdr::LowestReleased, taken == run ? g.run_end : off + size + 4);
  }
  wr32(ws, off + obj::Size, size);
}

bool leave_room_after(std::uint32_t off, std::uint32_t room, Ws ws) {
  const std::uint32_t end = off + size_of(off, ws) + 4;
  if (end != rd32(ws, hdr::HeapTop) || room < 16 || (room & 3) || !fits(room, ws) || state_has(st::Defining, ws))
    return false;
  write_released(end - 4, room, ws);
  wr32(ws, hdr::HeapTop, end + room);
  wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + room);
  if (rd32(ws, hdr::LowestReleased) == 0) wr32(ws, hdr::LowestReleased, end);
  return true;
}

namespace {

// Moves the items of the nested vector at `off`, which has `spare` spare
// bytes after its offset table, down over them (their offsets with them)
// and clears its mark; answers its new size. The bytes freed at its end
// are left as they were.
std::uint32_t shut_spare_slots(std::uint32_t off, std::uint32_t spare, Ws ws) {
  const std::uint32_t size = size_of(off, ws);
  const std::uint32_t n = rd32(ws, off + obj::Shape);
  if (obj::Shape + 4 + 4 * std::uint64_t(n) + spare > size) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t table = off + obj::Shape + 4;
  const std::uint32_t table_end = table + 4 * n;
  std::memmove(ws + table_end, ws + table_end + spare, off + size - table_end - spare);
  std::uint8_t* const offsets = ws + table;
  for (std::uint32_t i = 0; i < n; ++i) wr32(offsets, 4 * i, rd32(offsets, 4 * i) - spare);
  wr32(ws, off + obj::Size, size - spare);
  wr8(ws, off + obj::Flags1, rd8(ws, off + obj::Flags1) & ~kSpareSlots);
  return size - spare;
}

}  // namespace

int spare_slots_broken(std::uint32_t off, std::uint32_t size, Ws ws) {
  if (size < obj::Shape + 4 || rd8(ws, off + obj::Type) != ET_NESTED || rd16(ws, off + obj::Rank4) != 4) return 1;
  const std::uint64_t n = rd32(ws, off + obj::Shape);
  const std::uint64_t table_end = obj::Shape + 4 + 4 * n;
  if (n == 0) return 1;
  if (table_end + 16 + 12 > size) return 2;
  const std::uint64_t lowest = rd32(ws, off + static_cast<std::uint32_t>(table_end));
  if (lowest < table_end + 16 || ((lowest - table_end) & 3) || lowest + 12 > size) return 2;
  for (std::uint64_t at = table_end + 4; at < lowest; at += 4)
    if (rd32(ws, off + static_cast<std::uint32_t>(at)) != 0) return 3;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t item = rd32(ws, off + obj::Shape + 4 + static_cast<std::uint32_t>(4 * i));
    if (item < lowest || item + 12 > size) return 4;
  }
  return 0;
}

const char* spare_slots_invariant(int number) {
  switch (number) {
    case 1: return "the holder of spare slots is a nested vector of one item or more";
    case 2: return "the first spare word names where the items start, 16 bytes or more past the offset table, "
                   "a multiple of 4 from it, with room for an item's header before the object's end";
    case 3: return "the other spare words are 0";
    case 4: return "every item's offset lies at or past the items' start, with room for an item's header";
    default: return "(no such invariant)";
  }
}

void copy_value_bytes_closed(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t from) {
  auto load = [&](std::uint32_t at) {
    std::uint32_t v;
    std::memcpy(&v, src + at, 4);
    return v;
  };
  const std::uint32_t size = load(obj::Size);
  const std::uint32_t n = load(obj::Shape);
  const std::uint32_t table_end = obj::Shape + 4 + 4 * n;
  const std::uint32_t lowest = load(table_end);
  const std::uint32_t spare = lowest - table_end;
  std::memcpy(dst, src + from, table_end - from);
  std::memcpy(dst + table_end - from, src + lowest, size - lowest);
  std::uint8_t* const table = dst + obj::Shape + 4 - from;
  for (std::uint32_t i = 0; i < n; ++i) wr32(table, 4 * i, rd32(table, 4 * i) - spare);
  if (from <= obj::Size) wr32(dst, obj::Size - from, size - spare);
  if (from <= obj::Flags1) dst[obj::Flags1 - from] &= static_cast<std::uint8_t>(~kSpareSlots);
}

void mark_spare_slots(std::uint32_t off, std::uint32_t spare, Ws ws) {
  if (spare < 16 || (spare & 3) || (rd8(ws, off + obj::Flags1) & kSpareSlots)) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t table_end = off + obj::Shape + 4 + 4 * rd32(ws, off + obj::Shape);
  wr32(ws, table_end, table_end + spare - off);
  wr8(ws, off + obj::Flags1, rd8(ws, off + obj::Flags1) | kSpareSlots);
  wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + spare);
  // A compaction starts at the lowest released object: no higher than
  // this object, so that it closes the slots.
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  if (lowest == 0 || lowest > off) wr32(ws, hdr::LowestReleased, off);
}

void shut_spare_slots_in_place(std::uint32_t off, Ws ws) {
  const std::uint32_t spare = spare_slot_bytes(off, ws);
  if (spare < 16 || (spare & 3) || rd8(ws, off + obj::Type) != ET_NESTED) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t end = off + size_of(off, ws) + 4;  // the next object
  const std::uint32_t size = shut_spare_slots(off, spare, ws);
  const std::uint32_t garbage = rd32(ws, hdr::Garbage);
  if (spare > garbage) ZEMA_SYSTEM_ERROR(ws);
  if (end == rd32(ws, hdr::HeapTop) && !state_has(st::Defining, ws)) {
    // The bytes go back to the free gap.
    wr32(ws, hdr::HeapTop, off + size + 4);
    wr32(ws, hdr::Garbage, garbage - spare);
    if (garbage == spare) wr32(ws, hdr::LowestReleased, 0);
    return;
  }
  // A released object after it holds them, garbage as they were.
  write_released(off + size, spare, ws);
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  if (lowest == 0 || lowest > off + size + 4) wr32(ws, hdr::LowestReleased, off + size + 4);
}

namespace {
// Whether work above the heap top that runs out of room may be built again.
thread_local bool above_top_may_retry = false;
}  // namespace

AboveTopRetry::AboveTopRetry() : saved_(above_top_may_retry) { above_top_may_retry = true; }
AboveTopRetry::~AboveTopRetry() { above_top_may_retry = saved_; }

void above_top_full(Ws ws) {
  if (above_top_may_retry && rd32(ws, hdr::Garbage) != 0) throw AboveTopShortOfRoom{};
  ws_full(ws);
}

std::uint32_t getspc_nest(std::uint32_t n, Ws ws) {
  std::uint64_t size = alloc_size(n);
  std::uint64_t low = rd32(ws, hdr::NestLow);
  std::uint64_t high = rd32(ws, hdr::NestHigh);
  if (low + size + kStackMargin >= high) above_top_full(ws);
  auto off = static_cast<std::uint32_t>(low);
  wr32(ws, off, 0);
  wr32(ws, off + obj::Size, static_cast<std::uint32_t>(size));
  wr32(ws, hdr::NestLow, static_cast<std::uint32_t>(low + size));
  return off;
}

[[gnu::hot]] void settle_entry(std::uint32_t slot, const StackEntry& e, Ws ws) {
  const bool owns = (e.cls & kOwnsObject) && e.value != 0;
  // The result's references are counted before the slot's old value gives
  // up its own: a result may refer to what only the old value held. Only
  // these element types hold any.
  if (owns && may_hold_references(e.value, ws)) count_value_references(e.value, ws);
  const std::uint32_t old = rd32(ws, slot + se::Value);
  if ((rd8(ws, slot + se::Class) & kOwnsObject) && old != 0) mgarb(old, ws);
  store_entry(slot, e, ws);
  if (owns) set_owner(e.value, slot, OK_STACK, ws);
}

std::uint32_t owner_slot(std::uint32_t off, Ws ws) {
  std::uint32_t owner = rd32(ws, off - 4);
  switch (kind_of(off, ws)) {
    case OK_WORD: return owner;
    case OK_STACK: return owner + 2;
    case OK_SYMBOL: return owner + 4;
    case OK_NEXTLINE: return owner + 8;
    case OK_INSTANCE:
    case OK_CLASS: {
      const std::uint32_t p = object_pool(ws);
      return p == 0 ? 0 : p + pool::Table + 4 * rd32(ws, off + pobj::OwnSlot);
    }
    default: return 0;
  }
}

namespace {

// Before a nested vector with spare slots is released as any object is:
// its slots, counted as garbage already, stop being counted (and marked),
// so that the release counts the whole object once.
[[gnu::noinline]] void uncount_spare_slots(std::uint32_t off, Ws ws) {
  const std::uint32_t garbage = rd32(ws, hdr::Garbage) - spare_slot_bytes(off, ws);
  wr32(ws, hdr::Garbage, garbage);
  if (garbage == 0) wr32(ws, hdr::LowestReleased, 0);
  wr8(ws, off + obj::Flags1, rd8(ws, off + obj::Flags1) & ~kSpareSlots);
}

}  // namespace

[[gnu::hot]] void mgarb(std::uint32_t off, Ws ws) {
  if (off == 0) return;
  std::uint8_t k = rd8(ws, off);
  if (k & kReleased) ZEMA_SYSTEM_ERROR(ws);
  if (rd8(ws, off + obj::Flags1) & kSpareSlots) [[unlikely]] uncount_spare_slots(off, ws);
  const std::uint8_t flags1 = rd8(ws, off + obj::Flags1);
  wr8(ws, off, k | kReleased);
  std::uint32_t size = size_of(off, ws);
  std::uint32_t top = rd32(ws, hdr::HeapTop);
  if (off + size + 4 == top && !state_has(st::Defining, ws)) {
    wr32(ws, hdr::HeapTop, top - size - 4);
  } else {
    wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + size + 4);
    std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
    if (lowest == 0 || lowest >= off) wr32(ws, hdr::LowestReleased, off);
  }
  // What the object owns goes with it. Its storage stays in place until
  // compaction (or is already gone at the top), so it can still be read.
  if (flags1 & kHoldsTokenLines) {
    code_changed();
    if (!token_line_release) ZEMA_SYSTEM_ERROR(ws);
    token_line_release(off, ws);
  } else if ((k & 0x0F) == OK_INSTANCE || (k & 0x0F) == OK_CLASS || (flags1 & kRefsCounted)) {
    // Anything else holds nothing to give up: an array or derived function
    // gives up references only once they were counted.
    release_object_contents(off, ws);
  }
}

void set_token_line_release(TokenLineRelease release) { token_line_release = release; }

void set_uncollected_garbage_limit(Ws ws) {
  std::uint32_t gap = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
  wr32(ws, hdr::GarbageLimit, gap / 100);
}

namespace {

// Slides the live objects above the lowest released one down over the
// released ones. Unless `full`, a large object stays where it is: the space
// below it is left as one released object (the lowest of them recorded, their
// bytes counted as garbage), for getspc_placed to fill.
void compact(bool full, Ws ws) {
  code_changed();
  std::uint32_t start = rd32(ws, hdr::LowestReleased);
  std::uint32_t kept = rd32(ws, hdr::Garbage);
  wr32(ws, hdr::LowestReleased, 0);
  wr32(ws, hdr::Garbage, 0);
  std::uint32_t top = rd32(ws, hdr::HeapTop);
  if (start == 0) {
    if (kept != 0) ZEMA_SYSTEM_ERROR(ws);
    return;
  }
  std::uint32_t dst = start;
  std::uint32_t src = start;
  std::uint32_t left = 0, lowest_left = 0, spare_kept = 0, lowest_spare = 0;
  while (src < top) {
    std::uint32_t size = size_of(src, ws);
    if (size < 12 || (size & 3) || src + size + 4 > top) ZEMA_SYSTEM_ERROR(ws);
    if (rd8(ws, src) & kReleased) {
      kept -= size + 4;
      src += size + 4;
      continue;
    }
    if (!full && size >= kLargeObject && dst != src) {
      write_released(dst - 4, src - dst, ws);
      left += src - dst;
      if (lowest_left == 0) lowest_left = dst;
      dst = src;
    }
    // Spare slots close as the object moves, the bytes they held sliding
    // away with the garbage: nothing holds places within a value that has
    // them, since reading it closes them first (find_ws_entry). A large
    // object that the tidying leaves where it lies keeps them, garbage
    // still, for a full compaction to close (a compaction to start no
    // higher), so that appends to it go on without moving its items.
    const std::uint32_t end = src + size + 4;
    if (rd8(ws, src + obj::Flags1) & kSpareSlots) {
      const std::uint32_t spare = spare_slot_bytes(src, ws);
      if (spare > kept || spare >= size) ZEMA_SYSTEM_ERROR(ws);
      kept -= spare;
      if (!full && size >= kLargeObject) {
        spare_kept += spare;
        if (lowest_spare == 0) lowest_spare = dst;
      } else {
        size = shut_spare_slots(src, spare, ws);
      }
    }
    std::uint32_t owner = rd32(ws, src - 4);
    std::uint8_t kind = kind_of(src, ws);
    const bool pooled = kind == OK_INSTANCE || kind == OK_CLASS;
    // Instances and classes live only in an object pool.
    if (pooled && object_pool(ws) == 0) ZEMA_SYSTEM_ERROR(ws);
    std::uint32_t slot = owner_slot(src, ws);
    if (!pooled && kind != OK_WORD && kind != OK_STACK && kind != OK_SYMBOL && kind != OK_NEXTLINE)
      ZEMA_SYSTEM_ERROR(ws);
    if (rd32(ws, slot) != src) ZEMA_SYSTEM_ERROR(ws);
    wr32(ws, dst - 4, owner);
    if (dst != src) std::memmove(ws + dst, ws + src, size);
    wr32(ws, slot, dst);
    if (pooled && dst != src) move_pooled_owner_words(dst, std::int64_t(dst) - std::int64_t(src), ws);
    if (rd8(ws, dst + obj::Flags1) & kHoldsTokenLines) {
      std::uint32_t next = rd32(ws, dst + 8);
      if (next != 0) wr32(ws, next - 4, dst);
    }
    if (dst != end - size - 4) wr32(ws, dst + size, 0);
    dst += size + 4;
    src = end;
  }
  if (src != top || kept != 0) ZEMA_SYSTEM_ERROR(ws);
  wr32(ws, hdr::HeapTop, dst);
  wr32(ws, hdr::Garbage, left + spare_kept);
  wr32(ws, hdr::LowestReleased,
       lowest_spare != 0 && (lowest_left == 0 || lowest_spare < lowest_left) ? lowest_spare : lowest_left);
}

}  // namespace

void gcol(Ws ws) {
  compact_object_pool(ws);
  auto garbage = rdi32(ws, hdr::Garbage);
  if (garbage == 0 || garbage <= rdi32(ws, hdr::GarbageLimit)) return;
  compact(true, ws);
  check_workspace_invariants_after_compaction(ws);
}

void gcol_leaving_large(Ws ws) {
  compact_object_pool(ws);
  auto garbage = rdi32(ws, hdr::Garbage);
  if (garbage == 0 || garbage <= rdi32(ws, hdr::GarbageLimit)) return;
  // All the garbage one run that the last tidying left under a large
  // object, and the spare slots that object keeps: tidying again would
  // move nothing.
  const std::uint32_t low = rd32(ws, hdr::LowestReleased);
  if (low != 0) {
    const std::uint32_t top = rd32(ws, hdr::HeapTop);
    const bool released = rd8(ws, low) & kReleased;
    const std::uint64_t run = released ? std::uint64_t(size_of(low, ws)) + 4 : 0;
    const std::uint32_t large = released ? low + size_of(low, ws) + 4 : low;
    if (large < top && !(rd8(ws, large) & kReleased) && size_of(large, ws) >= kLargeObject &&
        run + spare_slot_bytes(large, ws) == std::uint32_t(garbage))
      return;
  }
  compact(false, ws);
  check_workspace_invariants_after_compaction(ws);
}

void force_gcol(Ws ws) {
  compact_object_pool(ws);
  if (rd32(ws, hdr::Garbage) == 0) return;
  compact(true, ws);
  check_workspace_invariants_after_compaction(ws);
}

void move_heap(std::int64_t delta, Ws ws) {
  const std::uint32_t start = heap_start(ws);
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  if (rd32(ws, hdr::Garbage) != 0 || heap_broken(ws, nullptr) != 0) ZEMA_SYSTEM_ERROR(ws);
  if (delta == 0) return;
  code_changed();
  // The objects with their owner words: from the first owner word to the
  // last object's end, just below the heap top.
  const std::uint32_t from = start - 4;
  std::memmove(ws + from + delta, ws + from, top - start);
  const auto moved = [&](std::uint32_t at) { return static_cast<std::uint32_t>(at + delta); };
  const std::uint32_t new_top = moved(top);
  // Owner words that name a slot inside a moved object (a line's next-line
  // word, a word of an instance or of a nested holder) move with it.
  for (std::uint32_t off = moved(start); off < new_top; off += size_of(off, ws) + 4) {
    const std::uint8_t kind = kind_of(off, ws);
    if (kind == OK_INSTANCE || kind == OK_CLASS) continue;
    const std::uint32_t owner = rd32(ws, off - 4);
    if (owner >= from && owner < top) wr32(ws, off - 4, moved(owner));
  }
  // Then each slot is told: the pool's own slot (a header word) before the
  // pooled objects, whose slots lie in the pool.
  wr32(ws, hdr::HeapTop, new_top);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t off = moved(start); off < new_top; off += size_of(off, ws) + 4) {
      const std::uint8_t kind = kind_of(off, ws);
      if ((kind == OK_INSTANCE || kind == OK_CLASS) != (pass == 1)) continue;
      const std::uint32_t slot = owner_slot(off, ws);
      if (slot == 0 || rd32(ws, slot) != static_cast<std::uint32_t>(off - delta)) ZEMA_SYSTEM_ERROR(ws);
      wr32(ws, slot, off);
    }
  }
}

void compact_marked_part(Ws ws) {
  if (rd32(ws, hdr::Garbage) == 0) return;
  compact(true, ws);
}

int heap_broken(Ws ws, std::uint32_t* at) {
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  std::uint32_t off = heap_start(ws);
  std::uint64_t garbage = 0;
  auto broken = [&](int number, std::uint32_t where) {
    if (at) *at = where;
    return number;
  };
  while (off < top) {
    const std::uint32_t size = size_of(off, ws);
    if (size < 12 || (size & 3) || std::uint64_t(off) + size + 4 > top) return broken(1, off);
    if (rd8(ws, off) & kReleased) {
      if (lowest == 0 || off < lowest) return broken(5, off);
      garbage += size + 4;
    } else {
      const std::uint32_t slot = owner_slot(off, ws);
      const std::uint8_t kind = kind_of(off, ws);
      if (kind != OK_WORD && kind != OK_STACK && kind != OK_SYMBOL && kind != OK_NEXTLINE &&
          !((kind == OK_INSTANCE || kind == OK_CLASS) && slot != 0))
        return broken(2, off);
      if (std::uint64_t(slot) + 4 > rd32(ws, hdr::Top) || rd32(ws, slot) != off) return broken(3, off);
      if (rd8(ws, off + obj::Flags1) & kSpareSlots) {
        if (lowest == 0 || off < lowest) return broken(5, off);
        if (spare_slots_broken(off, size, ws)) return broken(6, off);
        garbage += spare_slot_bytes(off, ws);
      }
    }
    off += size + 4;
  }
  if (off != top) return broken(1, off);
  if (garbage != rd32(ws, hdr::Garbage)) return broken(4, 0);
  if (garbage != 0 && lowest == 0) return broken(5, 0);
  return 0;
}

const char* heap_invariant(int number) {
  switch (number) {
    case 1: return "the objects chain from the heap start to the heap top, each size 12 or more and a multiple of 4";
    case 2: return "every live object's owner kind names a slot";
    case 3: return "every live object's owner slot lies in the workspace and holds the object's offset";
    case 4: return "the garbage count is the released objects' bytes plus the spare slots' bytes";
    case 5: return "no released object and no spare slots lie below the lowest released object, "
                   "which is not 0 while there is garbage";
    case 6: return "every object marked as keeping spare slots keeps them soundly (S1-S4)";
    default: return "(no such invariant)";
  }
}

}  // namespace zema
