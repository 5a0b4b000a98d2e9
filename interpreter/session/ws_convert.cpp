// Images of the other byte order and of the 24-bit format, converted in
// place into images of this machine.
#include "interpreter/session/ws_convert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "interpreter/engine/function_object.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/sysfns/overlays.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

namespace {

constexpr std::uint32_t kMarkAt = kSymtabStart + kSymtabEntrySize;  // name word of ⎕IO
constexpr std::uint32_t kMarkNative = 0x034C696F;
constexpr std::uint32_t kMarkSwapped = 0x6F694C03;
constexpr std::uint16_t kCurrentVersion = 700;
constexpr std::uint32_t kLaterNameLength = kLaterSysvarsAt + sym::Length;  // entry 7's name length byte
// Header byte 1 of a function declared by ⎕NA (a call into a library of
// this machine: never carried over from another).
constexpr std::uint8_t kExternalMark = 0x20;

std::uint32_t ld32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint16_t ld16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void st32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void st16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
void ws_put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
void put_be16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Header words of this layout turned by the byte-order conversion, by
// width. Byte fields (WSID, lock, bit bytes, text) stay as they are; the
// restart words and the block size are set afresh by the loader.
constexpr std::uint32_t kHeaderWords32[] = {
    hdr::LibraryLoaded, hdr::ResultCount, hdr::ErrorNumber, hdr::PrimFlags, hdr::SelectTarget, hdr::PickSelection,
    hdr::PackagedWsSize, hdr::Top, hdr::SaveTime, hdr::SaveDate, hdr::WorkWord, hdr::SiLink, hdr::RunningSymbol,
    hdr::CurrentLine, hdr::StackPointer, hdr::FnLineNumber, hdr::TokensTaken, hdr::LineCursor, hdr::TrapWord,
    hdr::KillSlot, hdr::QuadCT + 2, hdr::QuadCT + 6, hdr::QuadRL, hdr::HeapTop, hdr::LowestReleased, hdr::Garbage,
    hdr::EditLine, hdr::EditIncrement, hdr::DefEntry, hdr::TokenAreaLimit, hdr::LineTextStart, hdr::ErrorMessage,
    hdr::NestLow, hdr::NestHigh, hdr::LeftItem, hdr::RightItem, hdr::OwnMessageText, hdr::ErrCursor,
    hdr::CaptureAddress, hdr::TokenRegister + 2, hdr::PrimCode, hdr::PendingLength, hdr::PendingAddress, hdr::GarbageLimit,
    hdr::ObjectPool, hdr::CurrentInstance, hdr::CallingInstance, hdr::SerialHigh, hdr::SerialLow,
    hdr::ClassDefining, hdr::HostBlock};
constexpr std::uint32_t kHeaderWords16[] = {
    hdr::Version,     hdr::Marker1,      hdr::Marker2,   hdr::EtMajor,     hdr::EtMinor,    hdr::DepthBudget,
    hdr::ErrTokenCount, hdr::RunningToken, hdr::State,   hdr::ClassWord,   hdr::QuadCT,     hdr::ErrorCode,
    hdr::ErrorLine,   hdr::OutColumn,    hdr::CaretColumn, hdr::OutLineCount, hdr::CaretLine, hdr::LexState,
    hdr::DefToken,    hdr::AttnLevel,    hdr::AttnCountdown, hdr::AttnReload, hdr::TermFormat, hdr::CallerCsWord,
    hdr::BucketEntries, hdr::BucketSize};

// Header places of the 24-bit format: where each field of this layout
// was (big-endian), by width in bytes.
struct Field24 {
  std::uint32_t now, then, width;
};
constexpr Field24 kFields24[] = {
    {hdr::Version, 0x000, 2},        {hdr::LibraryLoaded, 0x002, 4}, {hdr::EtMajor, 0x022, 2},
    {hdr::EtMinor, 0x024, 2},        {hdr::ErrorNumber, 0x02A, 4},   {hdr::PrimFlags, 0x02E, 4},
    {hdr::DepthBudget, 0x052, 2},    {hdr::ErrTokenCount, 0x054, 2}, {hdr::MiscBits, 0x05E, 1},
    {hdr::PackagedWsSize, 0x060, 4}, {hdr::SaveTime, 0x21A, 4},      {hdr::SaveDate, 0x21E, 4},
    {hdr::WorkWord, 0x222, 4},       {hdr::RunningSymbol, 0x22A, 4}, {hdr::RunningToken, 0x22E, 2},
    {hdr::State, 0x230, 2},          {hdr::FnLineNumber, 0x240, 4},  {hdr::TokensTaken, 0x244, 4},
    {hdr::LineCursor, 0x248, 4},     {hdr::TrapWord, 0x24E, 4},      {hdr::QuadCT, 0x26C, 2},
    {hdr::QuadCT + 2, 0x26E, 4},     {hdr::QuadCT + 6, 0x272, 4},    {hdr::ErrorCode, 0x256, 2},
    {hdr::ErrorLine, 0x258, 2},      {hdr::OutputBits, 0x266, 2},    {hdr::QuadRL, 0x268, 4},
    {hdr::LexState, 0x3BE, 2},       {hdr::EditLine, 0x3C0, 4},      {hdr::EditIncrement, 0x3C4, 4},
    {hdr::AttnLevel, 0x3D6, 2},      {hdr::TokenAreaLimit, 0x3CE, 4}, {hdr::LineTextStart, 0x3D2, 4},
    {hdr::NestLow, 0x3E0, 4},        {hdr::NestHigh, 0x3E4, 4},      {hdr::ResultBits, 0x3F0, 4},
    {hdr::CaptureAddress, 0x34C, 4}, {hdr::BucketEntries, 0x3F4, 2}, {hdr::BucketSize, 0x3F6, 2},
};
// Object words of the 24-bit header (translated, not copied): current
// line, kill slot, pending-release object; and the garbage words.
constexpr std::uint32_t kCurrentLine24 = 0x232, kKillSlot24 = 0x252, kPending24 = 0x3DC;
constexpr std::uint32_t kHeapTop24 = 0x276, kLowest24 = 0x27A;
// The WSID and lock bytes keep their places.
constexpr std::uint32_t kKeptFrom = hdr::Wsid, kKeptTo = 0x022;
constexpr std::uint32_t kSymtab24Entry = 10;

// Turns `count` 32-bit words / 64-bit elements from `p` (whole runs, so
// that the compiler can do them several at a time).
void swap_words(std::uint8_t* p, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    v = __builtin_bswap32(v);
    std::memcpy(p + 4 * i, &v, 4);
  }
}
void swap_doubles(std::uint8_t* p, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t v;
    std::memcpy(&v, p + 8 * i, 8);
    v = __builtin_bswap64(v);
    std::memcpy(p + 8 * i, &v, 8);
  }
}

// ---- the byte-order conversion ------------------------------------------------------------

class OrderConverter {
 public:
  OrderConverter(std::uint8_t* image, std::uint32_t length) : b_(image), len_(length) {}

  int run() {
    if (len_ < kLeastHeapStart) return CV_INVALID;
    for (std::uint32_t w : kHeaderWords32) swap_long(b_ + w);
    for (std::uint32_t w : kHeaderWords16) swap_word(b_ + w);
    const std::uint16_t version = ld16(b_ + hdr::Version);
    if (version != 0 && version < kCurrentVersion) {
      for (std::uint32_t w = hdr::ObjectPool; w <= hdr::HostBlock; w += 4) st32(b_ + w, 0);
      st16(b_ + hdr::ClassWord, 0);
    }
    if (ld16(b_ + hdr::RunningToken) != 0) return CV_OTHER_ORDER_SI;
    // The heap starts after the image's own symbol table.
    buckets_ = ld16(b_ + hdr::BucketEntries);
    if (buckets_ == 0 || buckets_ > kMaxBucketEntries || buckets_ % kSymtabBuckets != 0) return CV_INVALID;
    start_ = heap_start_for(buckets_);
    if (len_ < start_) return CV_INVALID;
    heap_top_ = ld32(b_ + hdr::HeapTop);
    if (heap_top_ < start_ || heap_top_ > len_ || (heap_top_ & 3)) return CV_INVALID;
    // Nothing on the stack but its sentinel: a stack segment would carry
    // a state indicator, whose frames are not converted.
    const std::uint32_t top = ld32(b_ + hdr::Top), sp = ld32(b_ + hdr::StackPointer);
    const std::uint32_t segment = len_ - heap_top_;
    if (top < sp || top - sp != segment || (segment != 0 && segment != 4)) return CV_OTHER_ORDER_SI;
    if (segment == 4 && ld32(b_ + heap_top_) != 0) return CV_OTHER_ORDER_SI;
    done_.assign(heap_top_ / 4 / 64 + 1, 0);

    const std::uint32_t entries = kSymtabFixed + buckets_;
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::uint8_t* e = b_ + kSymtabStart + kSymtabEntrySize * i;
      swap_word(swap_long(swap_long(e)) + 2);
    }
    for (std::uint32_t i = 0; i < entries && ok_; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      if (b_[e + sym::Length] > 3) name_object(ld32(b_ + e + sym::Name));
    }
    // Values held outside the typed walk: ⎕LX, ⎕FC and the messages.
    for (std::uint32_t place : {sysvar_value_word(sysvar::LX), sysvar_value_word(sysvar::FC), hdr::ErrorMessage,
                                hdr::OwnMessageText}) {
      const std::uint32_t o = ld32(b_ + place);
      if (o != 0 && ok_) variable_object(o);
    }
    for (std::uint32_t place : {hdr::CurrentLine, hdr::KillSlot}) {
      const std::uint32_t o = ld32(b_ + place);
      if (o != 0 && ok_) lone_line(o);
    }
    for (std::uint32_t i = 0; i < entries && ok_; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      if (b_[e + sym::Length] == 0) continue;
      const std::uint8_t type = b_[e + sym::Type] & kSymTypeMask;
      const std::uint32_t v = ld32(b_ + e + sym::Value);
      switch (type) {
        case SYM_UNDEF:
        case SYM_SYSVAR:
        case SYM_SYSFN0:
        case SYM_SYSFN: break;
        case SYM_VAR:
        case SYM_LABEL:
        case SYM_CLASS: variable_object(v); break;
        case SYM_SHARED: words_object(v, 3); break;
        case SYM_GROUP: words_object(v, 2); break;
        case SYM_OPERAND: return CV_INVALID;  // an external function
        default:
          if (!is_function_type(type)) return CV_INVALID;
          function_object(v);
      }
    }
    if (ok_ && ld32(b_ + hdr::ObjectPool) != 0) pool_object(ld32(b_ + hdr::ObjectPool));
    if (!ok_) return CV_INVALID;
    return rest_of_heap() ? CV_OK : CV_INVALID;
  }

 private:
  // ---- bounds and marks -------------------------------------------------------------------

  // Whether [at, at + n) lies inside the heap.
  bool in_heap(std::uint64_t at, std::uint64_t n) const { return at >= start_ && at + n <= heap_top_; }
  bool fail() {
    ok_ = false;
    return false;
  }
  // Marks the object at `o` converted; false when it was already (a
  // second slot leading to it) or is not a place an object can begin.
  bool claim(std::uint32_t o) {
    if (!in_heap(o, 12) || (o & 3)) return fail();
    std::uint64_t& word = done_[o / 4 / 64];
    const std::uint64_t bit = std::uint64_t(1) << (o / 4 % 64);
    if (word & bit) return fail();
    word |= bit;
    return true;
  }
  bool claimed(std::uint32_t o) const { return (done_[o / 4 / 64] >> (o / 4 % 64)) & 1; }
  // Turns the owner word and size of the heap object at `o` and answers
  // its size when the object lies inside the heap, else 0.
  std::uint32_t object_head(std::uint32_t o) {
    if (!claim(o)) return 0;
    swap_long(b_ + o - 4);
    swap_long(b_ + o + obj::Size);
    const std::uint32_t size = ld32(b_ + o + obj::Size);
    if (size < 12 || (size & 3) || !in_heap(o, size + std::uint64_t(4)) ) {
      fail();
      return 0;
    }
    return size;
  }

  // ---- objects -------------------------------------------------------------------------------

  void name_object(std::uint32_t o) { object_head(o); }

  // An object of `words` 32-bit words from +4 (size first): a shared
  // variable's or a group's.
  void words_object(std::uint32_t o, std::uint32_t words) {
    if (!claim(o)) return;
    swap_long(b_ + o - 4);
    if (!in_heap(o, 4 + 4 * std::uint64_t(words))) {
      fail();
      return;
    }
    for (std::uint32_t i = 0; i < words; ++i) swap_long(b_ + o + 4 + 4 * i);
    const std::uint32_t size = ld32(b_ + o + obj::Size);
    if (size < 12 || (size & 3) || !in_heap(o, size + std::uint64_t(4))) fail();
  }

  void variable_object(std::uint32_t o) {
    const std::uint32_t size = object_head(o);
    if (size == 0) return;
    swap_value(o, size);
  }

  // swap_variable32: the value at `o` of `size` bytes (its size already
  // turned) and its items at any depth. The items wait in a work list
  // rather than on the C++ stack, each turned once: the visits are bounded
  // by the value's size (items of a sound value lie apart, each at least
  // 12 bytes).
  // Overlays met on the way wait in a list of their own and are walked
  // when the arrays queued before them are done; their packed arrays join
  // the same work list and count against the same bound.
  void swap_value(std::uint32_t o, std::uint32_t size) {
    std::uint32_t visits_left = size / 12 + 1;
    pending_.clear();
    overlays_.clear();
    pending_.push_back({o, o + std::uint64_t(size)});
    bool top = true;
    while ((!pending_.empty() || !overlays_.empty()) && ok_) {
      if (pending_.empty()) {
        const Item overlay = overlays_.back();
        overlays_.pop_back();
        swap_overlay(overlay.at, static_cast<std::uint32_t>(overlay.limit - overlay.at));
        continue;
      }
      const Item item = pending_.back();
      pending_.pop_back();
      if (visits_left-- == 0) {
        fail();
        return;
      }
      swap_st_body(item.at, item.limit, top);
      top = false;
    }
  }

  // An overlay at `a` of `size` bytes (its size, rank and length already
  // turned): the header words after the length, the word in front of the
  // name directory and the directory's entries, the two words of each
  // name record, and each packed object by the symbol type of its entry:
  // an array as any value, a function as its header piece and the line
  // pieces that follow it while a piece's link word is non-zero. Every
  // offset must lie inside the overlay, else the image is refused.
  void swap_overlay(std::uint32_t a, std::uint32_t size) {
    if (size < ovl::HeaderSize) {
      fail();
      return;
    }
    for (std::uint32_t p = ovl::User; p <= ovl::Date; p += 4) swap_long(b_ + a + p);
    const std::uint32_t dir_end = ld32(b_ + a + ovl::DirEnd), entries = ld32(b_ + a + ovl::Entries);
    if (dir_end > size || (dir_end & 3) || ovl::HeaderSize + 4 + 8 * std::uint64_t(entries) > dir_end) {
      fail();
      return;
    }
    const std::uint32_t dir = dir_end - 8 * entries;
    swap_long(b_ + a + dir - 4);
    for (std::uint32_t i = 0; i < 2 * entries; ++i) swap_long(b_ + a + dir + 4 * i);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t name = ld32(b_ + a + dir + 8 * i);
      if ((name >> 24) <= 3) continue;
      const std::uint32_t record = name & 0xFFFFFF;
      if (record < ovl::HeaderSize || (record & 3) || record + std::uint64_t(8) > dir) {
        fail();
        return;
      }
      swap_long(b_ + a + record);
      swap_long(b_ + a + record + 4);
    }
    std::uint32_t p = ovl::HeaderSize;
    for (std::uint32_t k = ld32(b_ + a + ovl::Packed); k > 0 && ok_; --k) {
      if (p + std::uint64_t(12) > dir) {
        fail();
        return;
      }
      swap_long(b_ + a + p);
      const std::uint64_t entry = std::uint64_t(dir_end) + static_cast<std::int32_t>(ld32(b_ + a + p));
      if (entry < dir || entry + 8 > dir_end || (entry - dir) % 8 != 0) {
        fail();
        return;
      }
      const std::uint8_t type = b_[a + entry + 7] & kSymTypeMask;
      if (type >= SYM_VAR && type <= SYM_OPERAND) {
        // A packed array: its size word is still the writer's.
        const std::uint32_t n = __builtin_bswap32(ld32(b_ + a + p + obj::Size)) & 0xFFFFFF;
        if (n < 12 || p + std::uint64_t(n) > dir) {
          fail();
          return;
        }
        pending_.push_back({a + p, a + std::uint64_t(p) + n});
        p += n;
        continue;
      }
      p = packed_function(a, p, dir);
    }
  }

  // A packed function at `p` of the overlay at `a`, whose packed objects
  // end by `dir`: its header piece (size and link words, the header words,
  // the statement lengths and the fix time) and its line pieces (their
  // first four words, label word and statement lengths). Answers the
  // offset after its last piece.
  std::uint32_t packed_function(std::uint32_t a, std::uint32_t p, std::uint32_t dir) {
    swap_long(b_ + a + p + obj::Size);
    swap_long(b_ + a + p + fnl::Next);
    std::uint32_t n = ld32(b_ + a + p + obj::Size) & 0xFFFFFF;
    if (n < tl::Body + 2 || (n & 3) || p + std::uint64_t(n) > dir) return fail(), 0;
    swap_word(b_ + a + p + fnl::HeaderWord);
    swap_word(b_ + a + p + fnl::Locals);
    swap_word(b_ + a + p + fnl::Label);
    statements(a + p, a + p + n);
    if (!ok_) return 0;
    const std::uint32_t first = get_le16(b_, a + p + tl::Body);
    if (first != kLongLengthMark) {
      const std::uint32_t at = (first + 23) & ~3u;
      if (std::uint64_t(at) + 8 <= n) {
        swap_long(b_ + a + p + at);
        swap_long(b_ + a + p + at + 4);
      }
    }
    for (std::uint32_t piece = p; ld32(b_ + a + piece + fnl::Next) != 0 && ok_;) {
      piece += n;
      if (piece + std::uint64_t(tl::Body + 2) > dir) return fail(), 0;
      for (std::uint32_t w = 0; w <= 12; w += 4) swap_long(b_ + a + piece + w);
      swap_word(b_ + a + piece + fnl::Label);
      n = ld32(b_ + a + piece + obj::Size) & 0xFFFFFF;
      if (n < tl::Body + 2 || (n & 3) || piece + std::uint64_t(n) > dir) return fail(), 0;
      statements(a + piece, a + piece + n);
      p = piece;
    }
    return p + n;
  }

  // One array of swap_value at `a` (its size already turned when `top`),
  // which must end by `limit`: its words turned, its items queued.
  void swap_st_body(std::uint32_t a, std::uint64_t limit, bool top) {
    if (a + std::uint64_t(12) > limit) {
      fail();
      return;
    }
    if (!top) swap_long(b_ + a + obj::Size);
    const std::uint32_t size = ld32(b_ + a + obj::Size);
    if (size < 12 || a + std::uint64_t(size) > limit) {
      fail();
      return;
    }
    swap_word(b_ + a + obj::Rank4);
    const std::uint32_t rank4 = ld16(b_ + a + obj::Rank4);
    if ((rank4 & 3) || 12 + std::uint64_t(rank4) > size) {
      fail();
      return;
    }
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < rank4; i += 4) {
      swap_long(b_ + a + obj::Shape + i);
      n *= ld32(b_ + a + obj::Shape + i);
      if (n > 0xFFFFFFFFu) {
        fail();
        return;
      }
    }
    const std::uint32_t data = a + obj::Shape + rank4;
    const std::uint32_t end = a + (size & ~3u);
    const std::uint8_t type = b_[a + obj::Type];
    switch (type) {
      case ET_CHAR: return;
      case ET_NESTED: {
        if (n == 0) {
          if (data + std::uint64_t(12) <= a + std::uint64_t(size)) pending_.push_back({data, a + std::uint64_t(size)});
          return;
        }
        if (data + 4 * n > end) {
          fail();
          return;
        }
        // Queued last first, so that the items are turned in order.
        for (std::uint64_t i = n; i-- > 0;) {
          std::uint8_t* p = b_ + data + 4 * i;
          swap_long(p);
          const std::uint32_t rel = ld32(p);
          if (rel < data + 4 * n - a || (rel & 3)) {
            fail();
            return;
          }
          pending_.push_back({a + rel, a + std::uint64_t(size)});
        }
        // Spare slots an append left after a value's offset table (a dump
        // keeps them): their first word holds the lowest item's offset.
        if (top && (b_[a + obj::Flags1] & kSpareSlots) && data + 4 * n + 4 <= end)
          swap_long(b_ + data + 4 * n);
        return;
      }
      case ET_FLOAT: {
        if (data + 8 * n > a + std::uint64_t(size)) {
          fail();
          return;
        }
        swap_doubles(b_ + data, n);
        if (data + 8 * n < end) swap_words(b_ + data + 8 * n, (end - data - 8 * n) / 4);
        return;
      }
      case ET_INT:
        // An overlay (⎕OV): an empty integer vector whose object runs on
        // past its length word, laid out as ovl:: says.
        if (rank4 == 4 && n == 0 && b_[a + obj::Flags9] == 0 && size > 16) {
          overlays_.push_back({a, a + std::uint64_t(size & ~3u)});
          return;
        }
        [[fallthrough]];
      case ET_BOOL:
      case ET_WIDE16:
      case ET_OBJREF:
      case ET_INDEXVEC:
        if (data < end) swap_words(b_ + data, (end - data) / 4);
        return;
      default: fail();
    }
  }

  // A token line's statements: each statement's length turned (the 16-bit
  // length, and the 32-bit one that follows the long form's mark) and
  // checked to lie inside the line; the tokens stay as they are. Answers
  // the end of the first statement (the header's), or 0 when the line is
  // unsound.
  std::uint32_t statements(std::uint32_t line, std::uint32_t end) {
    std::uint64_t s = line + tl::Body;
    std::uint32_t first_end = 0;
    for (;;) {
      if (s + 2 > end) return fail(), 0;
      swap_word(b_ + s);
      const std::uint32_t n16 = get_le16(b_, static_cast<std::uint32_t>(s));
      if (n16 == 0) return first_end == 0 ? static_cast<std::uint32_t>(s) : first_end;
      std::uint32_t length = n16;
      if (n16 == kLongLengthMark) {
        if (s + 6 > end) return fail(), 0;
        swap_long(b_ + s + 2);
        length = get_le32(b_, static_cast<std::uint32_t>(s + 2));
      }
      if (length < statement_head(n16 == kLongLengthMark) || s + length + 2 > end) return fail(), 0;
      s += length;
      if (first_end == 0) first_end = static_cast<std::uint32_t>(s);
    }
  }

  // The words of a token line after its size: +2, +8 (next line), +12,
  // the label word +16, its statements checked.
  bool line_words(std::uint32_t line, std::uint32_t size, bool header) {
    if (size < tl::Body + 2) return fail();
    swap_word(b_ + line + fnl::Depth);
    swap_long(b_ + line + fnl::Next);
    if (header) {
      swap_word(b_ + line + fnl::HeaderWord);
      swap_word(b_ + line + fnl::Locals);
    } else {
      swap_long(b_ + line + fnl::Number);
    }
    swap_word(b_ + line + fnl::Label);
    statements(line, line + size);
    return ok_;
  }

  // A token line held alone by a header word.
  void lone_line(std::uint32_t o) {
    const std::uint32_t size = object_head(o);
    if (size == 0) return;
    line_words(o, size, false);
    if (ld32(b_ + o + fnl::Next) != 0) fail();
  }

  // swap_fn32: a function's header line and its chain of lines.
  void function_object(std::uint32_t header) {
    const std::uint32_t size = object_head(header);
    if (size == 0) return;
    if (b_[header + fnl::Marks] & kExternalMark) {
      fail();
      return;
    }
    if (!line_words(header, size, true)) return;
    // The fix time, two words after the header's statement.
    const std::uint32_t first = get_le16(b_, header + tl::Body);
    if (first != kLongLengthMark) {
      const std::uint32_t at = (first + 23) & ~3u;
      if (std::uint64_t(at) + 8 <= size) {
        swap_long(b_ + header + at);
        swap_long(b_ + header + at + 4);
      }
    }
    for (std::uint32_t line = header; ok_;) {
      const std::uint32_t next = ld32(b_ + line + fnl::Next);
      if (next == 0) break;
      const std::uint32_t n = object_head(next);
      if (n == 0) return;
      if (!line_words(next, n, false)) return;
      line = next;
    }
  }

  // swap_objects32 and swap_instance32: the pool, its slot table, and each
  // instance or class with its display text and member values.
  void pool_object(std::uint32_t pool) {
    const std::uint32_t size = object_head(pool);
    if (size == 0) return;
    if (b_[pool + obj::Type] != ET_POOL || size < pool::Table) {
      fail();
      return;
    }
    for (std::uint32_t p = pool::Capacity; p + 4 <= size; p += 4) swap_long(b_ + pool + p);
    const std::uint64_t capacity = ld32(b_ + pool + pool::Capacity);
    if (pool::Table + 4 * capacity > size) {
      fail();
      return;
    }
    for (std::uint32_t i = 0; i < capacity && ok_; ++i) {
      const std::uint32_t o = ld32(b_ + pool + pool::Table + 4 * i);
      if (o != 0) instance_object(o);
    }
  }

  void instance_object(std::uint32_t o) {
    if (!claim(o)) return;
    swap_long(b_ + o + obj::Size);
    const std::uint32_t size = ld32(b_ + o + obj::Size);
    if (size < pobj::HeaderSize || (size & 3) || !in_heap(o, size + std::uint64_t(4))) {
      fail();
      return;
    }
    for (std::uint32_t p = 12; p <= 68; p += 4) swap_long(b_ + o + p);
    const std::uint32_t text = ld32(b_ + o + pobj::DisplayText);
    if (text != 0) variable_object(text);
    if (b_[o + pobj::Arch] != 0 || !ok_) return;
    const std::uint64_t count = ld32(b_ + o + pobj::Count);
    if (pobj::Entries + mentry::Size * count > size) {
      fail();
      return;
    }
    for (std::uint32_t i = 0; i < count && ok_; ++i) {
      std::uint8_t* e = b_ + o + pobj::Entries + mentry::Size * i;
      swap_word(e + mentry::Token);
      swap_long(e + mentry::Value);
      const std::uint32_t v = ld32(e + mentry::Value);
      if (v == 0) continue;
      const std::uint8_t kind = e[mentry::Kind];
      if (kind == SYM_UNDEF) continue;
      if (kind == SYM_VAR) variable_object(v);
      else if (is_function_type(kind)) function_object(v);
      else fail();
    }
  }

  // Every object the walks did not reach: released ones (and anything an
  // unsound image holds) get their owner word and size turned, so that
  // the heap chains; the loader's checks judge the rest.
  bool rest_of_heap() {
    std::uint64_t o = start_;
    while (o < heap_top_) {
      if (o + 8 > heap_top_) return false;
      const auto at = static_cast<std::uint32_t>(o);
      if (!claimed(at)) {
        swap_long(b_ + at - 4);
        swap_long(b_ + at + obj::Size);
      }
      const std::uint32_t size = ld32(b_ + at + obj::Size);
      if (size < 12 || (size & 3)) return false;
      o += std::uint64_t(size) + 4;
    }
    return o == heap_top_;
  }

  std::uint8_t* b_;
  std::uint32_t len_;
  std::uint32_t heap_top_ = 0, buckets_ = 0, start_ = 0;
  std::vector<std::uint64_t> done_;
  // The items swap_value has still to turn, each with the end of the
  // array that holds it.
  struct Item {
    std::uint32_t at;
    std::uint64_t limit;
  };
  std::vector<Item> pending_;
  // The overlays swap_value has still to walk, each with its end.
  std::vector<Item> overlays_;
  bool ok_ = true;
};

// ---- the 24-bit conversion -------------------------------------------------------------------

class Converter24 {
 public:
  Converter24(std::uint8_t* image, std::uint32_t length, std::uint32_t capacity)
      : b_(image), len_(length), cap_(capacity) {}

  // convert_24: answers CV_OK with the image in this layout, still
  // big-endian, or a refusal.
  int run(std::uint32_t* converted) {
    if (len_ < 0x498) return CV_INVALID;
    n_ = be16(b_ + hdr::BucketEntries);
    if (n_ == 0 || n_ > kMaxBucketEntries || n_ % kSymtabBuckets != 0 || be16(b_ + hdr::BucketSize) != n_ / kSymtabBuckets)
      return CV_INVALID;
    // The heap of this layout starts after the same table of wider entries.
    const std::uint32_t start = heap_start_for(n_);
    if (cap_ < start + 16) return CV_INVALID;
    h0_ = 0x498 + kSymtab24Entry * n_;
    const std::uint32_t top0 = be32(b_ + kHeapTop24);
    if (top0 < h0_ || top0 > len_) return CV_INVALID;

    // The objects and their places in the new heap, each 4 bytes further
    // on than the one before (room for its owner word).
    std::uint64_t next = start;
    for (std::uint32_t o = h0_; o < top0;) {
      if (o + std::uint64_t(8) > top0) return CV_INVALID;
      const std::uint32_t size = be32(b_ + o + 4) & 0xFFFFFF;
      if (size < 12 || (size & 3) || o + std::uint64_t(size) > top0) return CV_INVALID;
      old_.push_back(o);
      new_.push_back(static_cast<std::uint32_t>(next));
      next += std::uint64_t(size) + 4;
      o += size;
    }
    const std::uint64_t heap_top = next;
    // Room for the heap, the stack's sentinel word and the cleared words.
    if (heap_top + 16 > (cap_ & ~3u)) return CV_INVALID;

    // The header words that hold offsets, read before anything moves.
    std::uint32_t lowest = 0, pending = 0, line = 0, kill = 0;
    if (!translate_word(be32(b_ + kLowest24), lowest) || !translate_word(be32(b_ + kPending24) & 0xFFFFFF, pending) ||
        !translate_word(be32(b_ + kCurrentLine24), line) || !translate_word(be32(b_ + kKillSlot24), kill))
      return CV_INVALID;

    // Move the objects, the last first: every one moves up, and the place
    // of each lies above every object before it.
    std::uint64_t garbage = 0;
    for (std::size_t i = old_.size(); i-- > 0;) {
      const std::uint32_t o = old_[i], d = new_[i];
      const std::uint32_t w0 = be32(b_ + o), w1 = be32(b_ + o + 4);
      const std::uint32_t size = w1 & 0xFFFFFF;
      std::memmove(b_ + d, b_ + o, size);
      std::uint32_t owner = 0;
      const std::uint8_t kind = static_cast<std::uint8_t>(w0 >> 24);
      if (!(kind & kReleased)) {
        if (!translate_owner(w0 & 0xFFFFFF, kind & 0x0F, owner)) return CV_INVALID;
      } else if (lowest != 0 && d >= lowest) {
        garbage += size + 4;
      }
      ws_put_be32(b_ + d - 4, owner);
      b_[d] = kind;
      // No image of this form has spare slots after a nested value's table.
      b_[d + 1] = static_cast<std::uint8_t>(w1 >> 24);
      if (!(kind & kReleased) && b_[d + obj::Type] == ET_NESTED) b_[d + 1] &= static_cast<std::uint8_t>(~kSpareSlots);
      b_[d + 2] = 0;
      b_[d + 3] = 0;
      ws_put_be32(b_ + d + obj::Size, size);
      // A released line's tokens are never read again.
      if (((w1 >> 24) & kHoldsTokenLines) && !(kind & kReleased)) {
        if (!token_line(d, size)) return CV_INVALID;
      }
    }

    // The symbol table, the last entry first: no 16-byte entry is written
    // over a 10-byte one not yet read.
    const std::uint32_t entries = kSymtabFixed + n_;
    for (std::uint32_t i = entries; i-- > 0;) {
      const std::uint8_t* old = b_ + kSymtabStart + kSymtab24Entry * i;
      std::uint32_t name = be32(old);
      const std::uint32_t value_word = be32(old + 4);
      const std::uint32_t uses = be16(old + 8);
      const std::uint32_t length = name >> 24;
      const std::uint8_t type = static_cast<std::uint8_t>(value_word >> 24);
      std::uint32_t value = value_word & 0xFFFFFF;
      if (length > 3 && !translate_object(name & 0xFFFFFF, name)) return CV_INVALID;
      const std::uint8_t t = type & kSymTypeMask;
      if (length != 0 && value != 0 && t != SYM_UNDEF && t != SYM_SYSFN0 && t != SYM_SYSFN &&
          (t != SYM_SYSVAR || i == sysvar::LX || i == sysvar::FC)) {
        if (!translate_object(value, value)) return CV_INVALID;
      }
      std::uint8_t* e = b_ + kSymtabStart + kSymtabEntrySize * i;
      ws_put_be32(e + sym::Name, name);
      ws_put_be32(e + sym::Value, value);
      e[sym::Type] = type;
      e[sym::Length] = static_cast<std::uint8_t>(length);
      put_be16(e + sym::Uses, uses);
      ws_put_be32(e + sym::Reserved, 0);
    }

    // The header: every old field read, then the new one built.
    std::uint8_t head[kHeaderSize] = {};
    std::memcpy(head + kKeptFrom, b_ + kKeptFrom, kKeptTo - kKeptFrom);
    for (const Field24& f : kFields24) std::memcpy(head + f.now, b_ + f.then, f.width);
    const std::uint32_t top = cap_ & ~3u;
    ws_put_be32(head + hdr::Top, top);
    ws_put_be32(head + hdr::StackPointer, top);
    ws_put_be32(head + hdr::SiLink, top);
    ws_put_be32(head + hdr::HeapTop, static_cast<std::uint32_t>(heap_top));
    ws_put_be32(head + hdr::LowestReleased, lowest);
    ws_put_be32(head + hdr::Garbage, lowest != 0 ? static_cast<std::uint32_t>(garbage) : 0);
    ws_put_be32(head + hdr::ErrorMessage, pending);
    ws_put_be32(head + hdr::CurrentLine, line);
    ws_put_be32(head + hdr::KillSlot, kill);
    std::memcpy(b_, head, kHeaderSize);
    // The owner word of the next object to come (below the heap top) lies
    // beyond every old object, in bytes the image never held: cleared with
    // the stack's words, so that the converted image carries no bytes that
    // the buffer happened to hold before.
    std::memset(b_ + heap_top - 4, 0, 20);
    *converted = static_cast<std::uint32_t>(heap_top);
    return CV_OK;
  }

 private:
  // The new offset of the object that began at old offset `o`.
  bool translate_object(std::uint32_t o, std::uint32_t& out) const {
    const auto it = std::lower_bound(old_.begin(), old_.end(), o);
    if (it == old_.end() || *it != o) return false;
    out = new_[static_cast<std::size_t>(it - old_.begin())];
    return true;
  }
  // The same for a header word: 0 stays 0.
  bool translate_word(std::uint32_t o, std::uint32_t& out) const {
    out = 0;
    return o == 0 || translate_object(o, out);
  }
  // The new owner of an object whose old owner offset is `owner` (kind
  // `kind`): a symbol entry, one of the header's object words, or (for a
  // function's next line) the line before.
  bool translate_owner(std::uint32_t owner, std::uint8_t kind, std::uint32_t& out) const {
    if (kind == OK_NEXTLINE) return owner >= h0_ && translate_object(owner, out);
    if (kind == OK_SYMBOL || kind == OK_WORD) {
      if (owner >= kSymtabStart && owner < h0_) {
        const std::uint32_t rel = owner - kSymtabStart;
        if (rel % kSymtab24Entry != 0) return false;
        out = kSymtabStart + kSymtabEntrySize * (rel / kSymtab24Entry);
        return true;
      }
      if (kind != OK_WORD) return false;
      switch (owner) {
        case kCurrentLine24: out = hdr::CurrentLine; return true;
        case kKillSlot24: out = hdr::KillSlot; return true;
        case kPending24: out = hdr::ErrorMessage; return true;
        default: return false;
      }
    }
    return false;
  }

  // A token line at its new place `d`: the next-line word translated, the
  // label and every symbol token divided by 5; the statement lengths stay
  // big-endian, as every other word, for the byte-order conversion.
  bool token_line(std::uint32_t d, std::uint32_t size) {
    if (size < tl::Body + 2) return false;
    const std::uint32_t next = be32(b_ + d + fnl::Next);
    std::uint32_t moved = 0;
    if (!translate_word(next, moved)) return false;
    ws_put_be32(b_ + d + fnl::Next, moved);
    if (!adjust_token(b_ + d + fnl::Label, true)) return false;
    const std::uint64_t end = std::uint64_t(d) + size;
    std::uint64_t s = d + tl::Body;
    for (;;) {
      if (s + 2 > end) return false;
      const std::uint32_t length = be16(b_ + s);
      if (length == 0) return true;
      // The 24-bit format has no long form.
      if (length == kLongLengthMark || length < tl::kShortHead || s + length + 2 > end) return false;
      if (b_[s + 2] != TT_STATEMENT) return false;
      const auto first = static_cast<std::uint32_t>(s + tl::kShortHead);
      auto cursor = static_cast<std::uint32_t>(s + length);
      while (cursor > first) {
        const std::uint8_t tag = b_[cursor - 1];
        if (!(tag & 1)) {
          if (cursor - first < 2 || !adjust_token(b_ + cursor - 2, false)) return false;
          cursor -= 2;
          continue;
        }
        --cursor;
        if (!skip_token_back(b_, first, cursor, tag)) return false;
      }
      s += length;
    }
  }

  // adjust_token: a symbol token 10·k becomes 2·k (big-endian); k must be
  // an entry of the table. A zero label stays.
  bool adjust_token(std::uint8_t* p, bool may_be_zero) const {
    const std::uint32_t t = be16(p);
    if (t == 0 && may_be_zero) return true;
    if (t % 10 != 0 || t / 10 >= kSymtabFixed + n_) return false;
    put_be16(p, t / 5);
    return true;
  }

  std::uint8_t* b_;
  std::uint32_t len_, cap_;
  std::uint32_t n_ = 0, h0_ = 0;
  std::vector<std::uint32_t> old_, new_;
};

}  // namespace

std::uint8_t* swap_long(std::uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
  return p + 4;
}

std::uint8_t* swap_word(std::uint8_t* p) {
  std::swap(p[0], p[1]);
  return p + 2;
}

ImageForm image_form(const std::uint8_t* image, std::uint32_t length) {
  if (length < kMarkAt + 4) return ImageForm::Unknown;
  // The 24-bit test comes first: entry 0 with a name of three characters
  // and a system variable's type, read big-endian. It decides before the
  // byte-order mark is looked at.
  if (image[kSymtabStart] == 3 && (image[kSymtabStart + 4] & 0x7F) == SYM_SYSVAR) return ImageForm::Format24;
  const std::uint32_t mark = ld32(image + kMarkAt);
  if (mark == kMarkNative) return ImageForm::Native;
  if (mark == kMarkSwapped) return ImageForm::Swapped;
  return ImageForm::Unknown;
}

const char* convert_message(int refusal) {
  switch (refusal) {
    case CV_SAVED_WITH_SI: return "WS WAS SAVED WITH )SI - CANNOT CONVERT TO NEW FORMAT";
    case CV_OTHER_ORDER_SI: return "CANNOT LOAD WS SAVED UNDER DIFFERENT BYTE ORDER WITH )SI";
    default: return "WS INVALID";
  }
}

void add_later_system_variables(std::uint8_t* image) {
  struct Later {
    std::uint32_t name, value;
  } const later[] = {{0x034C6663, 0}, {0x034C7072, 0x20}, {0x034C6373, 7}};  // ⎕FC ⎕PR ⎕CS
  std::uint8_t* e = image + kLaterSysvarsAt;
  for (const Later& l : later) {
    std::memset(e, 0, kSymtabEntrySize);
    st32(e + sym::Name, l.name);
    st32(e + sym::Value, l.value);
    e[sym::Type] = SYM_SYSVAR;
    e[sym::Length] = 3;
    e += kSymtabEntrySize;
  }
}

int convert_ws(std::uint8_t* image, std::uint32_t length, std::uint32_t capacity, std::uint32_t* converted) {
  *converted = length;
  switch (image_form(image, length)) {
    case ImageForm::Native: break;
    case ImageForm::Format24: {
      if (length < 0x230 || be16(image + 0x22E) != 0) return CV_SAVED_WITH_SI;
      const int r = Converter24(image, length, capacity).run(converted);
      if (r != CV_OK) return r;
      length = *converted;
      if (ld32(image + kMarkAt) != kMarkSwapped) return CV_INVALID;
      [[fallthrough]];
    }
    case ImageForm::Swapped: {
      const int r = OrderConverter(image, length).run();
      if (r != CV_OK) return r;
      if (ld32(image + kMarkAt) != kMarkNative) return CV_INVALID;
      break;
    }
    case ImageForm::Unknown: return CV_INVALID;
  }
  if (image[kLaterNameLength] == 0) {
    if (ld16(image + hdr::RunningToken) != 0) return CV_SAVED_WITH_SI;
    add_later_system_variables(image);
  }
  return CV_OK;
}

}  // namespace zema
