#include "interpreter/workspace/stack.h"

#include <cstring>

#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Token classes of a name and of a name marked as a left argument.
constexpr std::uint8_t kClassName = 1;
constexpr std::uint8_t kClassLeftArgument = 22;

// True when the token just left of the line cursor is the dot.
bool dot_on_left(Ws ws) {
  const std::uint32_t line = rd32(ws, hdr::CurrentLine);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  if (line == 0 || cursor == 0) return false;
  return rd8(ws, std::int64_t(line) + cursor - 1) == kDotTag;
}

// Makes room for one more entry: compacts once when the new entry would not
// lie above heap top + 50, WS FULL when it still would not (or when there is
// no garbage to reclaim).
void make_room(Ws ws) {
  if (room_for_entry(rd32(ws, hdr::StackPointer), ws)) return;
  if (rd32(ws, hdr::Garbage) == 0) ws_full(ws);
  force_gcol(ws);
  if (!room_for_entry(rd32(ws, hdr::StackPointer), ws)) ws_full(ws);
}

std::uint32_t put_entry(const StackEntry& e, Ws ws) {
  const std::uint32_t off = rd32(ws, hdr::StackPointer) - kStackEntrySize;
  wr32(ws, hdr::StackPointer, off);
  store_entry(off, e, ws);
  if ((e.cls & kOwnsObject) && e.value != 0) set_owner(e.value, off, OK_STACK, ws);
  return off;
}

}  // namespace

std::uint32_t stack(std::uint32_t source, Ws ws) {
  make_room(ws);
  // Read after compacting: compaction may have moved the source's object
  // and rewritten its value word.
  return put_entry(load_entry(source, ws), ws);
}

std::uint32_t stack_making_room(const StackEntry& e, Ws ws) {
  if (!(e.cls & kOwnsObject) || e.value == 0) {
    make_room(ws);
    return put_entry(e, ws);
  }
  // The object goes to the slot the entry will take before room is made:
  // a compaction then moves it with its owner slot up to date, whoever
  // held it before (a fresh object's owner word names the token register,
  // which need not hold it). The slot lies in the free gap, which
  // compaction does not write.
  const std::uint32_t slot = rd32(ws, hdr::StackPointer) - kStackEntrySize;
  if (slot < rd32(ws, hdr::HeapTop)) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t old_owner = rd32(ws, e.value - 4);
  const std::uint8_t old_kind = rd8(ws, e.value) & 0x0F;
  const std::uint32_t old_slot = owner_slot(e.value, ws);
  const bool held = old_slot != 0 && rd32(ws, old_slot) == e.value;
  store_entry(slot, e, ws);
  set_owner(e.value, slot, OK_STACK, ws);
  try {
    make_room(ws);
  } catch (...) {
    // WS FULL: the entry is not pushed. The object goes back to the slot
    // that held it, at its new offset; one that no slot held is released.
    const std::uint32_t moved = rd32(ws, slot + se::Value);
    if (held) {
      set_owner(moved, old_owner, old_kind, ws);
      wr32(ws, old_slot, moved);
    } else {
      mgarb(moved, ws);
    }
    throw;
  }
  wr32(ws, hdr::StackPointer, slot);
  return slot;
}

std::uint32_t xpushx_rest(Ws ws) {
  StackEntry reg = load_entry(hdr::TokenRegister, ws);
  if ((reg.cls == kClassName || reg.cls == kClassLeftArgument) && !(reg.flags & kSeClassMember)) {
    const std::uint32_t entry = entry_of_token(reg.value & 0xFFFF);
    if ((rd8(ws, entry + sym::Type) & kSymTypeMask) == SYM_UNDEF && !dot_on_left(ws)) error(E_VALUE, 3, 1, ws);
  }
  // stack(hdr::TokenRegister) written out: the register is read again
  // only when making room compacted (its object may have moved).
  if (!room_for_entry(rd32(ws, hdr::StackPointer), ws)) {
    make_room(ws);
    reg = load_entry(hdr::TokenRegister, ws);
  }
  const std::uint32_t off = put_entry(reg, ws);
  wr8(ws, hdr::TokenRegister + se::Class, reg.cls & ~kOwnsObject);
  return off;
}

std::uint32_t push_fake(Ws ws) { return stack(null_entry, ws); }

// ---- descriptors ------------------------------------------------------------------

void push_nest(std::uint32_t n, std::uint32_t source, Ws ws) {
  const std::uint32_t high = rd32(ws, hdr::NestHigh);
  const std::uint32_t low = rd32(ws, hdr::NestLow);
  if (high < n || high - n <= low) above_top_full(ws);
  wr32(ws, hdr::NestHigh, high - n);
  std::memmove(ws + (high - n), ws + source, n);
}

std::uint32_t pop_nest(std::uint32_t n, std::uint32_t destination, Ws ws) {
  const std::uint32_t high = rd32(ws, hdr::NestHigh);
  std::memmove(ws + destination, ws + high, n);
  wr32(ws, hdr::NestHigh, high + n);
  return high + n;
}

void push_left(Ws ws) {
  push_nest(desc::Saved, hdr::LeftDesc, ws);
  push_nest(4, hdr::LeftItem, ws);
}

void push_right(Ws ws) {
  push_nest(desc::Saved, hdr::RightDesc, ws);
  push_nest(4, hdr::RightItem, ws);
}

void push_result(Ws ws) { push_nest(desc::Saved, hdr::ResultDesc, ws); }

std::uint32_t pop_left(Ws ws) {
  pop_nest(4, hdr::LeftItem, ws);
  pop_nest(desc::Saved, hdr::LeftDesc, ws);
  return desc::Saved;
}

std::uint32_t pop_right(Ws ws) {
  pop_nest(4, hdr::RightItem, ws);
  pop_nest(desc::Saved, hdr::RightDesc, ws);
  return desc::Saved;
}

std::uint32_t pop_result(Ws ws) {
  pop_nest(desc::Saved, hdr::ResultDesc, ws);
  return desc::Saved;
}

std::uint32_t find_ws_entry(std::uint32_t entry, Ws ws) {
  std::uint8_t cls = rd8(ws, entry + se::Class);
  std::uint32_t value = rd32(ws, entry + se::Value);
  if (!(cls & kOwnsObject)) {
    std::uint32_t sym = entry_of_token(value & 0xFFFF);
    if ((rd8(ws, sym + sym::Type) & kSymTypeMask) == SYM_UNDEF) error(E_VALUE, 3, 1, ws);
    value = rd32(ws, sym + sym::Value);
  } else if (value == 0) {
    error(E_VALUE, 3, 1, ws);
  }
  // The value is about to be read: spare slots an append left in it close
  // first, so that its items stay where the reader finds them.
  if (value != 0) close_spare_slots(value, ws);
  return value;
}

}  // namespace zema
