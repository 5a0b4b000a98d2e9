/*
 * Checks a loaded workspace's symbol table and heap in three passes, and turns error codes into
 * raised errors with an optional printed message. check_integrity runs the name pass, the value
 * pass and the heap walk in that order and returns the first nonzero IF_ code, so each later pass
 * relies on the earlier ones. The name pass also empties entries that have neither a kind nor a
 * name, so it writes as well as reads. raise_extended_error prints the message, then hands the
 * code to its own error routine or else to error with a ⎕ET pair from et_pair_of.
 */
#include "interpreter/workspace/integrity.h"

#include <cstring>
#include <string>

#include "host/charset.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Where an object pool keeps its slot table, from the pool's offset.
constexpr std::uint32_t kPoolSlots = 40;
// Longest message in bytes that is printed or copied; raise_extended_error_ascii's buffer holds
// this many bytes plus the terminating zero.
constexpr std::size_t kExtendedMessageLimit = 511;

// Kinds whose value word points at a heap object; check_names reads that object's flags for the
// token-line mark, and other kinds are not followed.
bool holds_value_object(std::uint8_t kind) {
  switch (kind) {
    case SYM_VAR:
    case SYM_LABEL:
    case SYM_SHARED:
    case SYM_GROUP:
    case SYM_OPERAND:
    case SYM_CLASS: return true;
    default: return false;
  }
}

// Step 1: names and kinds of the bucket area's entries.
int check_names(Ws ws) {
  const std::uint32_t heap_top = rd32(ws, hdr::HeapTop);
  const std::uint32_t entries = rd16(ws, hdr::BucketEntries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t e = kBucketArea + kSymtabEntrySize * i;
    const std::uint32_t length = rd8(ws, e + sym::Length);
    if (length == 0) continue;
    const std::uint8_t kind = rd8(ws, e + sym::Type) & kSymTypeMask;
    const std::uint32_t name = rd32(ws, e + sym::Name);
    if (kind == SYM_UNDEF && name == 0) {
      // A name without value and without a name: the entry is emptied.
      wr8(ws, e + sym::Length, 0);
      wr32(ws, e + sym::Value, 0);
      wr8(ws, e + sym::Type, 0);
      continue;
    }
    if (length > kMaxNameLength) return IF_NAME_TOO_LONG;
    // Names longer than three characters live in a heap object whose size must be
    // name_object_size(length) or two bytes less. Shorter names are packed into the name word
    // itself, with the length in its top byte.
    if (length > 3) {
      if (name >= heap_top) return IF_OFFSET_RANGE;
      const std::uint32_t size = rd32(ws, name + obj::Size);
      const std::uint32_t expected = name_object_size(length);
      if (size != expected && size != expected - 2) return IF_NAME_OBJECT_SIZE;
    } else {
      if (name >> 24 != length) return IF_SHORT_NAME_LENGTH;
      // The bytes below a short name's characters must be zero: length 1 leaves the low 16 bits as
      // padding, length 2 the low 8 bits, and length 3 none. For example, 0x02AABB00 passes and
      // 0x02AABB01 fails.
      const std::uint32_t padding = length == 1 ? 0xFFFFu : length == 2 ? 0xFFu : 0;
      if (name & padding) return IF_SHORT_NAME_PADDING;
    }
    if (kind > SYM_CLASS) return IF_SYMBOL_KIND;
    if (holds_value_object(kind)) {
      const std::uint32_t value = rd32(ws, e + sym::Value);
      if (value >= heap_top) return IF_OFFSET_RANGE;
      if (rd8(ws, value + obj::Flags1) & kHoldsTokenLines) return IF_TOKEN_LINE_MARK;
    }
  }
  return IF_OK;
}

// Step 2: every named entry with a value owns it.
int check_values(Ws ws) {
  const std::uint32_t heap_top = rd32(ws, hdr::HeapTop);
  const std::uint32_t entries = rd16(ws, hdr::BucketEntries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t e = kBucketArea + kSymtabEntrySize * i;
    if (rd8(ws, e + sym::Length) == 0) continue;
    const std::uint8_t kind = rd8(ws, e + sym::Type) & kSymTypeMask;
    // Undefined names and both system-function kinds have no heap value to own.
    if (kind == SYM_UNDEF || kind == SYM_SYSFN || kind == SYM_SYSFN0) continue;
    const std::uint32_t value = rd32(ws, e + sym::Value);
    if (value >= heap_top) return IF_OFFSET_RANGE;
    if ((rd8(ws, value + obj::Kind) & 0x0F) != OK_SYMBOL) return IF_VALUE_OWNER_KIND;
    // A heap object's owner word sits in the 4 bytes just before it. For a symbol value it must be
    // the entry's own offset, so the entry and its value point at each other.
    if (rd32(ws, value - 4) != e) return IF_VALUE_OWNER;
  }
  return IF_OK;
}

// Steps 3 and 4: the heap from the end of the symbol table to the heap top.
int check_heap(Ws ws) {
  const std::uint32_t heap_top = rd32(ws, hdr::HeapTop);
  const std::uint32_t ws_top = rd32(ws, hdr::Top);
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  const std::uint32_t pool = rd32(ws, hdr::ObjectPool);
  std::uint64_t garbage = 0;
  // A 64-bit offset keeps off + size + 4 from wrapping for a corrupt size near 2^32.
  std::uint64_t off = heap_start(ws);
  while (off < heap_top) {
    const std::uint32_t size = rd32(ws, off + obj::Size);
    // An object spans size bytes, and the next object's owner word follows it, so the next object
    // starts size + 4 bytes on. For example, an object at 1000 of size 20 is followed by one at
    // 1024. A size below 12, one that is not a multiple of 4, or one that runs past the heap top
    // breaks the chain.
    if (size < 12 || (size & 3) || off + size + 4 > heap_top) return IF_HEAP_CHAIN;
    const std::uint8_t kind_byte = rd8(ws, off + obj::Kind);
    if (kind_byte & kReleased) {
      // Released space counts as garbage only when a lowest released offset is recorded, and only
      // from that offset up.
      if (lowest != 0 && off >= lowest) garbage += size + 4;
    } else {
      const std::uint32_t owner = rd32(ws, off - 4);
      std::uint64_t place;
      // Each live kind locates the slot where its owner keeps a pointer back to it; that slot must
      // hold this object's offset.
      switch (kind_byte & 0x0F) {
        case OK_WORD: place = owner; break;
        case OK_INSTANCE:
        case OK_CLASS:
          if (pool == 0) return IF_OWNER_KIND;
          // A pooled object's owner word is 0: its slot number is its own.
          place = pool + std::uint64_t(rd32(ws, off + 16)) * 4 + kPoolSlots;
          break;
        // Stack, symbol and next-line owners keep that pointer 2, 4 and 8 bytes past the owner's
        // offset.
        case OK_STACK: place = std::uint64_t(owner) + 2; break;
        case OK_SYMBOL: place = std::uint64_t(owner) + 4; break;
        case OK_NEXTLINE: place = std::uint64_t(owner) + 8; break;
        default: return IF_OWNER_KIND;
      }
      // The whole 4-byte slot must lie below the workspace top before it is read.
      if (place + 4 > ws_top) return IF_OFFSET_RANGE;
      if (rd32(ws, place) != off) return IF_OWNER_SLOT;
      // Spare slots count as garbage.
      if (rd8(ws, off + obj::Flags1) & kSpareSlots) {
        // Spare slots are accepted only in an object at or above the lowest released one, and only
        // if spare_slots_sound passes them.
        if (lowest == 0 || off < lowest || !spare_slots_sound(static_cast<std::uint32_t>(off), size, ws))
          return IF_GARBAGE_COUNT;
        garbage += spare_slot_bytes(static_cast<std::uint32_t>(off), ws);
      }
    }
    off += size + 4;
  }
  if (off != heap_top) return IF_HEAP_CHAIN;
  // The header's garbage count is compared only when a lowest released object is recorded;
  // otherwise nothing was summed.
  if (lowest != 0 && garbage != rd32(ws, hdr::Garbage)) return IF_GARBAGE_COUNT;
  return IF_OK;
}

// The ⎕ET pair of an error code raised without a routine of its own.
void et_pair_of(int code, int& major, int& minor) {
  // Codes not matched below keep the pair 0 1.
  major = 0;
  minor = 1;
  if (code >= E_UNAUTHORIZED_FILE_ACCESS && code <= E_LOGICAL_UNIT) {
    major = 6;
    // File errors map to major 6, with one minor for every four consecutive codes. For example,
    // the range's first code plus 5 gives 5 / 4 + 1 = 2.
    minor = (code - E_UNAUTHORIZED_FILE_ACCESS) / 4 + 1;
  } else if (code == E_DOMAIN) {
    major = 5;
    minor = 4;
  } else if (code == E_SYSTEM_ERROR) {
    major = 1;
    minor = 2;
  } else if (code == E_DEFN) {
    minor = 2;
  } else if (code == E_INTERRUPT) {
    major = 1;
  }
}

}  // namespace

int check_integrity(Ws ws) {
  if (int r = check_names(ws)) return r;
  if (int r = check_values(ws)) return r;
  return check_heap(ws);
}

void change_qmount(Ws ws, int n, const std::uint8_t* bytes, std::uint8_t* destination) {
  sup_qmt(n, bytes, destination, ws);
}

void print_extended_error(const std::uint8_t* message, Ws ws) {
  // Nothing is printed for a null or empty message, or while the header's trap word is nonzero.
  if (message == nullptr || message[0] == 0 || rd32(ws, hdr::TrapWord) != 0) return;
  std::size_t n = 0;
  while (n < kExtendedMessageLimit && message[n] != 0) ++n;
  print_message(std::string_view(reinterpret_cast<const char*>(message), n), ws);
}

void raise_extended_error(int code, const std::uint8_t* message, Ws ws) {
  print_extended_error(message, ws);
  // A code with an error routine of its own goes to it; any other code reaches error with the pair
  // from et_pair_of.
  switch (code) {
    case E_WS_FULL: xwsfll(ws);
    case E_SYNTAX: synter(ws);
    case E_RANK: ranker(ws);
    case E_LENGTH: lener(ws);
    case E_NONCE: noncer_1(ws);
    case E_VALUE: valer(ws);
    case E_INDEX: indxer(ws);
    case E_VALENCE: valence_error(ws);
    case E_AXIS: axis_error(ws);
    case E_SYSTEM_LIMIT: limit_error(ws);
    case E_SYMBOL_TABLE_FULL: symtab_full(ws);
    case E_STRUCTURED_CONTROL: sc_error(ws);
    default: {
      int major, minor;
      et_pair_of(code, major, minor);
      error(code, major, minor, ws);
    }
  }
}

void raise_extended_error_ascii(int code, const char* message, Ws ws) {
  std::uint8_t text[kExtendedMessageLimit + 1];
  std::size_t n = 0;
  // A null message leaves the text empty, and print_extended_error then prints nothing. Each byte
  // passes through fontin, up to the 511-byte limit.
  if (message)
    for (; n < kExtendedMessageLimit && message[n] != 0; ++n) text[n] = fontin(static_cast<std::uint8_t>(message[n]));
  text[n] = 0;
  raise_extended_error(code, text, ws);
}

}  // namespace zema
