// Foreign workspace images made from native ones (see ws_forge.h).
#include "tests/tools/ws_forge.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "interpreter/engine/function_object.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/workspace.h"

namespace zema::forge {

namespace {

// Every failure of a walk or a build throws one std::runtime_error whose text starts with
// "ws_forge: ", so a caller can catch one type for all of them.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("ws_forge: " + why); }

// Reads four bytes at `at` in the machine's own order. `at` is 64-bit, so `at + 4` cannot wrap,
// and any read whose end passes the image is refused instead of running off the buffer.
std::uint32_t r32(const Bytes& b, std::uint64_t at) {
  if (at + 4 > b.size()) refuse("read past the image");
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Reads two bytes, as r32 does, and widens them to 32 bits so callers can compare with 0xFFFF and
// add offsets without casts.
std::uint32_t r16(const Bytes& b, std::uint64_t at) {
  if (at + 2 > b.size()) refuse("read past the image");
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
// Writes the low `width` bytes of `v`, the most significant first. For example, v = 0x01020304
// with width 2 writes 03 then 04, because i = 0 shifts by 8 and i = 1 shifts by 0.
void put_be(Bytes& b, std::uint64_t at, std::uint32_t v, int width) {
  if (at + width > b.size()) refuse("write past the image");
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// Places of multi-byte fields: offset and width.
using Fields = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The header's words, by width, of this layout.
const Fields& header_fields() {
  // Built once, on the first call, as a function-local static. Four-byte words are pushed first
  // and two-byte halves after them. The order does not matter, because reverse_fields sorts before
  // it swaps.
  static const Fields f = [] {
    Fields r;
    for (std::uint32_t w : {0x100u, 0x110u, 0x114u, 0x118u, 0x120u, 0x124u, 0x12Cu, 0x134u, 0x138u, 0x13Cu, 0x140u,
                            0x144u, 0x148u, 0x150u, 0x15Cu, 0x160u, 0x164u, 0x168u, 0x170u, 0x174u, 0x17Cu, 0x180u,
                            0x194u, 0x198u, 0x19Cu, 0x1A0u, 0x1A8u, 0x1ACu, 0x1B0u, 0x1B8u, 0x1BCu, 0x1C4u, 0x1C8u,
                            0x1CCu, 0x1D0u, 0x1D4u, 0x1E0u, 0x1FCu, 0x158u, 0x3A8u, 0x3ACu, 0x3B0u, 0x3D4u, 0x3D8u,
                            0x3DCu, 0x3E0u, 0x3E4u, 0x3E8u, 0x3ECu, 0x3F0u})
      r.push_back({w, 4});
    for (std::uint32_t h : {0x000u, 0x002u, 0x004u, 0x10Cu, 0x10Eu, 0x11Cu, 0x11Eu, 0x14Cu, 0x14Eu, 0x178u, 0x17Au,
                            0x184u, 0x186u, 0x188u, 0x18Au, 0x18Cu, 0x190u, 0x1A6u, 0x1B4u, 0x1B6u, 0x1C0u, 0x1C2u,
                            0x1DAu, 0x284u, 0x3F4u, 0x3F6u})
      r.push_back({h, 2});
    return r;
  }();
  return f;
}

// Declared ahead because overlay_fields and array_fields call each other.
void array_fields(const Bytes& b, std::uint32_t a, std::uint64_t limit, Fields& out, int depth = 0);

// The statement lengths of the token string at `s`, which must end by
// `end`; answers the end of the first statement.
std::uint32_t statement_fields(const Bytes& b, std::uint32_t s, std::uint32_t end, Fields& out) {
  // Stays 0 until one statement has been passed, so a string that opens with the zero terminator
  // answers 0.
  std::uint32_t first_end = 0;
  for (;;) {
    // Each statement opens with a 2-byte length counted from its own start. 0 ends the string, and
    // 0xFFFF means the real length is in the 32-bit word that follows.
    if (s + 2 > end) refuse("a statement past its line");
    const std::uint32_t n16 = r16(b, s);
    out.push_back({s, 2});
    if (n16 == 0) return first_end;
    std::uint32_t length = n16;
    if (n16 == 0xFFFF) {
      out.push_back({s + 2, 4});
      length = r32(b, s + 2);
    }
    // The extra 2 keeps room for the terminator after the statement. For example, s = 100, length
    // = 10 and end = 112 pass, and the zero is then read at 110.
    if (length < 3 || std::uint64_t(s) + length + 2 > end) refuse("a statement past its line");
    s += length;
    if (first_end == 0) first_end = s;
  }
}

// The fields of an overlay at `a` (⎕OV's value, `size` bytes) after its
// shape: the header words, the directory with the word in front of it and
// its name records, and each packed object as what its directory entry
// names: an array by its layout, a function as its header piece and its
// line pieces.
void overlay_fields(const Bytes& b, std::uint32_t a, std::uint32_t size, Fields& out, int depth) {
  // Packed objects start at offset 88, so a smaller overlay cannot hold its header. The loop takes
  // the six words at 16 through 36.
  if (size < 88) refuse("overlay header");
  for (std::uint32_t p = 16; p <= 36; p += 4) out.push_back({a + p, 4});
  // The word at 24 is where the directory ends, and the word at 28 is its entry count. Each entry
  // is 8 bytes, and the entries end exactly at dir_end.
  const std::uint32_t dir_end = r32(b, a + 24), entries = r32(b, a + 28);
  // The count × 8 + 92 check puts the directory at offset 92 or later, so the word in front of it
  // (dir − 4) lies past the 88-byte header. For example, 2 entries with dir_end 200 give dir 184
  // and that word at 180. The product is taken in 64 bits.
  if (dir_end > size || std::uint64_t(entries) * 8 + 92 > dir_end) refuse("overlay directory");
  const std::uint32_t dir = dir_end - 8 * entries;
  out.push_back({a + dir - 4, 4});
  for (std::uint32_t i = 0; i < 2 * entries; ++i) out.push_back({a + dir + 4 * i, 4});
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t name = r32(b, a + dir + 8 * i);
    // As in the symbol table written by build_24bit, a top byte above 3 makes the low 24 bits an
    // offset inside the overlay. Two words are swapped at that offset.
    if ((name >> 24) > 3) {
      out.push_back({a + (name & 0xFFFFFF), 4});
      out.push_back({a + (name & 0xFFFFFF) + 4, 4});
    }
  }
  // The word at 20 counts the packed objects. They follow one another from 88, each starting where
  // the one before it ended.
  std::uint32_t p = 88;
  for (std::uint32_t k = r32(b, a + 20); k > 0; --k) {
    // The first word of a packed object is an offset from dir_end. It must land on a whole
    // directory entry, and the last byte of that entry gives the object's type.
    const std::uint32_t entry = dir_end + r32(b, a + p);
    if (entry < dir || entry + 8 > dir_end) refuse("packed object's reference");
    out.push_back({a + p, 4});
    const std::uint8_t type = b[a + entry + 7] & kSymTypeMask;
    // The size is in the low 24 bits of the second word. The object must end before the directory
    // starts.
    const std::uint32_t piece_size = r32(b, a + p + 4) & 0xFFFFFF;
    if (piece_size < 12 || p + std::uint64_t(piece_size) > dir) refuse("packed object's size");
    // Entries typed SYM_VAR through SYM_OPERAND hold arrays. depth + 1 keeps nesting through
    // overlays counted against array_fields' bound.
    if (type >= SYM_VAR && type <= SYM_OPERAND) {
      array_fields(b, a + p, a + std::uint64_t(p) + piece_size, out, depth + 1);
      p += piece_size;
      continue;
    }
    // The header piece.
    std::uint32_t piece = p, n = piece_size;
    // The header piece has words at 4 and 8, halves at 12, 14 and 16, and its statements from 18.
    out.push_back({a + piece + 4, 4});
    out.push_back({a + piece + 8, 4});
    for (std::uint32_t h : {12u, 14u, 16u}) out.push_back({a + piece + h, 2});
    const std::uint32_t first = r16(b, a + piece + 18);
    statement_fields(b, a + piece + 18, a + piece + n, out);
    // This rounds first + 20 up to a multiple of 4. For example, first = 10 gives (33) & ~3 = 32.
    // The two words there are taken only when they fit inside the piece and the first statement is
    // not in the 0xFFFF long form.
    const std::uint32_t at = (first + 23) & ~3u;
    if (first != 0xFFFF && std::uint64_t(at) + 8 <= n) {
      out.push_back({a + piece + at, 4});
      out.push_back({a + piece + at + 4, 4});
    }
    // The line pieces, while a piece links to a next one.
    while (r32(b, a + piece + 8) != 0) {
      piece += n;
      if (piece + std::uint64_t(20) > dir) refuse("packed line");
      n = r32(b, a + piece + 4) & 0xFFFFFF;
      if (n < 20 || piece + std::uint64_t(n) > dir) refuse("packed line's size");
      for (std::uint32_t w : {0u, 4u, 8u, 12u}) out.push_back({a + piece + w, 4});
      out.push_back({a + piece + 16, 2});
      statement_fields(b, a + piece + 18, a + piece + n, out);
    }
    // The next packed object starts after the last piece of this function.
    p = piece + n;
  }
}

// The fields of the array at `a` (ending by `limit`) and of its items, as
// deep as the interpreter nests them (the bound only keeps this walk's
// recursion within its stack).
void array_fields(const Bytes& b, std::uint32_t a, std::uint64_t limit, Fields& out, int depth) {
  // Nesting deeper than 2000 levels is refused instead of recursing further.
  if (depth > 2000) refuse("arrays nested too deep");
  // The layout is: size word at 4, element type byte at 8, byte 9, a half at 10 holding 4 × rank,
  // the dimension words from 12, then the data.
  const std::uint32_t size = r32(b, a + 4);
  if (size < 12 || a + std::uint64_t(size) > limit) refuse("array size");
  out.push_back({a + 4, 4});
  const std::uint32_t rank4 = r16(b, a + 10);
  out.push_back({a + 10, 2});
  std::uint64_t n = 1;
  // The loop steps 4 bytes per dimension, and n becomes the item count. For example, rank4 = 8
  // with dimensions 3 and 5 gives n = 15, with the data at a + 20.
  for (std::uint32_t i = 0; i < rank4; i += 4) {
    out.push_back({a + 12 + i, 4});
    n *= r32(b, a + 12 + i);
  }
  const std::uint32_t data = a + 12 + rank4;
  // Rounding the size down to a multiple of 4 keeps the word runs below from touching a trailing
  // partial word.
  const std::uint32_t end = a + (size & ~3u);
  switch (b[a + 8]) {
    // Character data is single bytes, so it has no order to swap.
    case ET_CHAR: return;
    case ET_NESTED:
      // An empty nested array may carry one item right at `data`. It is walked only if its 12-byte
      // minimum fits inside the array.
      if (n == 0) {
        if (data + 12 <= a + std::uint64_t(size)) array_fields(b, data, a + std::uint64_t(size), out, depth + 1);
        return;
      }
      // Each item is a 4-byte offset from the array's own start. The item is walked within this
      // array's size.
      for (std::uint64_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::uint32_t>(data + 4 * i);
        out.push_back({at, 4});
        array_fields(b, a + r32(b, at), a + std::uint64_t(size), out, depth + 1);
      }
      // Spare slots an append left after a value's offset table: their
      // first word holds the lowest item's offset.
      if (depth == 0 && (b[a + 1] & kSpareSlots) && data + 4 * n + 4 <= end)
        out.push_back({static_cast<std::uint32_t>(data + 4 * n), 4});
      return;
    case ET_FLOAT: {
      // Each float is reversed as one 8-byte field. Any 4-byte words left before `end` are
      // reversed one by one.
      for (std::uint64_t i = 0; i < n; ++i) out.push_back({static_cast<std::uint32_t>(data + 8 * i), 8});
      for (std::uint64_t p = data + 8 * n; p + 4 <= end; p += 4) out.push_back({static_cast<std::uint32_t>(p), 4});
      return;
    }
    case ET_INT:
      // An overlay: an empty integer vector whose object runs on past it.
      if (rank4 == 4 && n == 0 && b[a + 9] == 0 && size > 16) return overlay_fields(b, a, size, out, depth);
      [[fallthrough]];
    case ET_BOOL:
    case ET_WIDE16:
    case ET_OBJREF:
    case ET_INDEXVEC:
      // For these element types, every 4-byte word from `data` to `end` is reversed as one field.
      for (std::uint64_t p = data; p + 4 <= end; p += 4) out.push_back({static_cast<std::uint32_t>(p), 4});
      return;
    // An unknown type byte stops the walk and reports its number.
    default: refuse("array type " + std::to_string(b[a + 8]));
  }
}

// The words of a token line: its header words and each statement's length
// (the 16-bit one, and the 32-bit one after a long form's 0xFFFF); the
// tokens read the same on every machine.
void line_fields(const Bytes& b, std::uint32_t line, Fields& out) {
  // The walk follows the same rules as statement_fields. It starts at line + 18 and is bounded by
  // the size word at line + 4.
  for (std::uint32_t s = line + 18, end = line + r32(b, line + 4);;) {
    if (s + 2 > end) refuse("a statement past its line");
    const std::uint32_t n16 = r16(b, s);
    out.push_back({s, 2});
    if (n16 == 0) break;
    std::uint32_t length = n16;
    if (n16 == 0xFFFF) {
      out.push_back({s + 2, 4});
      length = r32(b, s + 2);
    }
    if (length < 3 || std::uint64_t(s) + length + 2 > end) refuse("a statement past its line");
    s += length;
  }
  // The header bit in byte 1 decides what bytes 12 to 15 hold. With it set, they are two halves,
  // plus two words placed as in overlay_fields; without it, they are one word.
  const bool header = b[line + 1] & fnmark::Header;
  out.push_back({line + 2, 2});
  out.push_back({line + 4, 4});
  out.push_back({line + 8, 4});
  if (header) {
    out.push_back({line + 12, 2});
    out.push_back({line + 14, 2});
    const std::uint32_t size = r32(b, line + 4);
    const std::uint32_t at = (r16(b, line + 18) + 23) & ~3u;
    if (std::uint64_t(at) + 8 <= size) {
      out.push_back({line + at, 4});
      out.push_back({line + at + 4, 4});
    }
  } else {
    out.push_back({line + 12, 4});
  }
  out.push_back({line + 16, 2});
}

// The heap start of a native image: after its own symbol table.
std::uint32_t image_heap_start(const Bytes& b) { return heap_start_for(r16(b, hdr::BucketEntries)); }

// True when `owner` is the start of a symbol-table entry. It must lie below the heap start less 4,
// since those last 4 bytes are the first object's owner word.
bool is_entry(std::uint32_t owner, const Bytes& b) {
  return owner >= kSymtabStart && owner < image_heap_start(b) - 4 && (owner - kSymtabStart) % kSymtabEntrySize == 0;
}

// One heap object of the native image.
struct Object {
  // `at` is the object's first byte, its owner word sits at at − 4, and `size` is the word at at +
  // 4.
  std::uint32_t at, size;
};

// The chain starts at the heap start, and each next object lies at o + size + 4, where the 4 is
// its owner word. For example, 0x1000 with size 0x20 leads to 0x1024. Every size must be at least
// 12 and a multiple of 4, and the chain must land exactly on HeapTop.
std::vector<Object> heap_objects(const Bytes& b) {
  std::vector<Object> r;
  const std::uint32_t top = r32(b, hdr::HeapTop);
  std::uint64_t o = image_heap_start(b);
  while (o < top) {
    const std::uint32_t size = r32(b, o + 4);
    if (size < 12 || (size & 3)) refuse("heap chain");
    r.push_back({static_cast<std::uint32_t>(o), size});
    o += size + 4;
  }
  if (o != top) refuse("heap top");
  return r;
}

// The fields of the body of the object at `o` by what it is; `with_owner`
// adds its owner word.
void object_fields(const Bytes& b, const Object& ob, Fields& out, bool with_owner) {
  const std::uint32_t o = ob.at;
  const std::uint8_t kind = b[o];
  const std::uint32_t owner = r32(b, o - 4);
  const std::uint32_t pool = r32(b, hdr::ObjectPool);
  // A released object gets only its owner word (when asked) and its size word swapped.
  if (kind & kReleased) {
    if (with_owner) out.push_back({o - 4, 4});
    out.push_back({o + 4, 4});
    return;
  }
  const std::uint8_t k = kind & 0x0F;
  // Instances and classes never get their owner word swapped.
  if (k != OK_INSTANCE && k != OK_CLASS && with_owner) out.push_back({o - 4, 4});
  if (b[o + 1] & kHoldsTokenLines) return line_fields(b, o, out);
  // The object named by the header's ObjectPool word has its size word and every word from 12 to
  // its end swapped.
  if (o == pool) {
    out.push_back({o + 4, 4});
    for (std::uint32_t p = 12; p + 4 <= ob.size; p += 4) out.push_back({o + p, 4});
    return;
  }
  // Words 12 through 68 are always swapped. The member entries are swapped only when the byte at
  // pobj::Arch is 0.
  if (k == OK_INSTANCE || k == OK_CLASS) {
    out.push_back({o + 4, 4});
    for (std::uint32_t p = 12; p <= 68; p += 4) out.push_back({o + p, 4});
    if (b[o + pobj::Arch] != 0) return;
    const std::uint32_t count = r32(b, o + pobj::Count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t e = o + pobj::Entries + mentry::Size * i;
      out.push_back({e + mentry::Token, 2});
      out.push_back({e + mentry::Value, 4});
    }
    return;
  }
  // A word object that its owner entry points back to is a name. Only its size word is swapped,
  // and the rest is left as text.
  if (k == OK_WORD && is_entry(owner, b) && r32(b, owner) == o) {  // a long name
    out.push_back({o + 4, 4});
    return;
  }
  // Symbol objects of shared or group entries have two words swapped, plus a third for shared
  // ones.
  if (k == OK_SYMBOL && is_entry(owner, b)) {
    const std::uint8_t type = b[owner + sym::Type] & kSymTypeMask;
    if (type == SYM_SHARED || type == SYM_GROUP) {
      out.push_back({o + 4, 4});
      out.push_back({o + 8, 4});
      if (type == SYM_SHARED) out.push_back({o + 12, 4});
      return;
    }
  }
  // Anything not matched above is walked as an array bounded by its own size.
  array_fields(b, o, o + std::uint64_t(ob.size), out);
}

// Reverses every field, refusing fields that overlap (a walk that went
// wrong).
void reverse_fields(Bytes& b, Fields& f, std::int64_t shift = 0) {
  // Fields are sorted by offset, so comparing each one with the one before finds overlaps and
  // duplicates. `shift` moves every swap, so fields found in one buffer can be applied at another
  // place in `b`.
  std::sort(f.begin(), f.end());
  for (std::size_t i = 1; i < f.size(); ++i)
    if (f[i - 1].first + f[i - 1].second > f[i].first) refuse("fields overlap at " + std::to_string(f[i].first));
  for (const auto& [at, width] : f) {
    const std::int64_t p = at + shift;
    if (p < 0 || std::uint64_t(p) + width > b.size()) refuse("field outside the image");
    std::reverse(b.begin() + p, b.begin() + p + width);
  }
}

// Steps back over the token that ends at `cursor` with odd tag `tag`.
void skip_back(const Bytes& b, std::uint32_t first, std::uint32_t& cursor, std::uint8_t tag) {
  // Bytes per element of a payload. Bools take 0 here because they are packed 32 to a 4-byte word.
  // Other odd tags carry no payload and are left as they stand.
  std::uint32_t unit;
  switch (tag) {
    case TT_COMMENT:
    case TT_CHARS:
    case TT_DQ_CHARS: unit = 1; break;
    case TT_BOOL: unit = 0; break;
    case TT_INT: unit = 4; break;
    case TT_FLOAT: unit = 8; break;
    default: return;
  }
  // The count sits just below the tag, least significant byte first. 0xFFFF means a 4-byte count
  // lies below it.
  std::uint32_t count = b[cursor - 2] | (std::uint32_t(b[cursor - 1]) << 8);
  cursor -= 2;
  if (count == 0xFFFF) {
    count = b[cursor - 4] | (b[cursor - 3] << 8) | (b[cursor - 2] << 16) | (std::uint32_t(b[cursor - 1]) << 24);
    cursor -= 4;
  }
  // For example, 33 bools need (33 − 1) / 32 × 4 + 4 = 8 bytes, and 3 ints need 12.
  const std::uint32_t bytes = unit == 0 ? (count == 0 ? 0 : (count - 1) / 32 * 4 + 4) : unit * count;
  // The payload may not reach below the statement's first token byte.
  if (bytes > cursor - first) refuse("token runs before its statement");
  cursor -= bytes;
}

}  // namespace

// The input must be a lone array whose size word equals the image length. The answer is a copy
// with every field reversed.
Bytes flip_array_image(const Bytes& image) {
  if (image.size() < 12 || r32(image, 4) != image.size()) refuse("not an array image");
  Fields f;
  array_fields(image, 0, image.size(), f);
  Bytes out = image;
  reverse_fields(out, f);
  return out;
}

// The second symbol-table entry's first word must hold a fixed mark. Then the header words, every
// entry's name, value and uses, and each heap object with its owner word are all reversed in a
// copy.
Bytes flip_byte_order(const Bytes& native) {
  if (native.size() < kLeastHeapStart || native.size() < image_heap_start(native)) refuse("image too short");
  if (r32(native, kSymtabStart + kSymtabEntrySize) != 0x034C696F) refuse("not a native image");
  Fields f = header_fields();
  const std::uint32_t entries = kSymtabFixed + r16(native, hdr::BucketEntries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
    f.push_back({e + sym::Name, 4});
    f.push_back({e + sym::Value, 4});
    f.push_back({e + sym::Uses, 2});
  }
  for (const Object& ob : heap_objects(native)) object_fields(native, ob, f, true);
  Bytes out = native;
  reverse_fields(out, f);
  return out;
}

Bytes build_24bit(const Bytes& native, const Options24& options) {
  const Bytes& n = native;
  if (r32(n, kSymtabStart + kSymtabEntrySize) != 0x034C696F) refuse("not a native image");
  // An image with an object pool is refused.
  if (r32(n, hdr::ObjectPool) != 0) refuse("an object pool");
  const std::uint32_t buckets = r16(n, hdr::BucketEntries);
  // The heap starts after the fixed header and 10 bytes per bucket entry.
  const std::uint32_t h0 = 0x498 + 10 * buckets;
  // Entry 7's value names an object. With without_later_sysvars, that object is dropped and
  // entries 7 to 9 are left zero.
  const std::uint32_t fc_value = r32(n, kSymtabStart + kSymtabEntrySize * 7 + sym::Value);

  // Where each object goes: one after the other from h0, without owner words.
  std::vector<Object> objects;
  for (const Object& ob : heap_objects(n)) {
    if (n[ob.at] & kReleased) refuse("released object");
    if (options.without_later_sysvars && ob.at == fc_value) continue;
    objects.push_back(ob);
  }
  // Objects are packed with no gaps, each taking ob.size bytes, because here the owner lives
  // inside the object's first word. For example, h0 = 0x500 with sizes 0x20 and 0x30 gives places
  // 0x500 and 0x520, and top is 0x550.
  std::map<std::uint32_t, std::uint32_t> place;
  std::uint32_t at = h0;
  for (const Object& ob : objects) {
    if (ob.size > 0xFFFFFF) refuse("object too large");
    place[ob.at] = at;
    at += ob.size;
  }
  // Every address must fit 24 bits, because it shares a word with a type, kind or length byte.
  if (at > 0xFFFFFF) refuse("heap too large");
  const std::uint32_t top = at;
  // Zero passes through as no object. Any other value must be the start of a kept object.
  auto moved = [&](std::uint32_t o) {
    if (o == 0) return 0u;
    const auto it = place.find(o);
    if (it == place.end()) refuse("not an object: " + std::to_string(o));
    return it->second;
  };
  // Maps a native entry's address to the address of the same-numbered 10-byte entry.
  auto old_entry = [](std::uint32_t e) { return kSymtabStart + 10 * ((e - kSymtabStart) / kSymtabEntrySize); };

  // The buffer starts zero-filled, so header bytes with no source and skipped entries stay zero.
  Bytes out(top, 0);
  // The header at its earlier places.
  std::memcpy(out.data() + hdr::Wsid, n.data() + hdr::Wsid, 0x22 - hdr::Wsid);
  struct F {
    std::uint32_t then, now, width;
  };
  const F fields[] = {{0x000, 0x000, 2}, {0x002, 0x100, 4}, {0x022, 0x10C, 2}, {0x024, 0x10E, 2}, {0x02A, 0x114, 4},
                      {0x02E, 0x118, 4}, {0x052, 0x11C, 2}, {0x054, 0x11E, 2}, {0x060, 0x12C, 4}, {0x216, 0x134, 4},
                      {0x21A, 0x138, 4}, {0x21E, 0x13C, 4}, {0x222, 0x140, 4}, {0x22A, 0x148, 4}, {0x22E, 0x14C, 2},
                      {0x230, 0x14E, 2}, {0x23C, 0x15C, 4}, {0x240, 0x160, 4}, {0x244, 0x164, 4}, {0x248, 0x168, 4},
                      {0x24E, 0x170, 4}, {0x26C, 0x17A, 2}, {0x26E, 0x17C, 4}, {0x272, 0x180, 4}, {0x256, 0x184, 2},
                      {0x258, 0x186, 2}, {0x268, 0x194, 4}, {0x3BE, 0x1A6, 2}, {0x3C0, 0x1A8, 4}, {0x3C4, 0x1AC, 4},
                      {0x3D6, 0x1B6, 2}, {0x3CE, 0x1B8, 4}, {0x3D2, 0x1BC, 4}, {0x3E0, 0x1C8, 4}, {0x3E4, 0x1CC, 4},
                      {0x34C, 0x1FC, 4}, {0x3F4, 0x3F4, 2}, {0x3F6, 0x3F6, 2}};
  // Each field is read from its native place `now` in machine order and written big-endian at
  // `then`.
  for (const F& f : fields) put_be(out, f.then, f.width == 2 ? r16(n, f.now) : r32(n, f.now), f.width);
  out[0x05E] = n[hdr::MiscBits];
  out[0x266] = n[hdr::OutputBits];
  out[0x267] = n[hdr::MultiDisplay];
  std::memcpy(out.data() + 0x3F0, n.data() + hdr::ResultBits, 4);
  // Header words that point at objects get those objects' new places.
  put_be(out, 0x232, moved(r32(n, hdr::CurrentLine)), 4);
  put_be(out, 0x252, moved(r32(n, hdr::KillSlot)), 4);
  put_be(out, 0x3DC, moved(r32(n, hdr::ErrorMessage)), 4);
  put_be(out, kHeapTop24, top, 4);

  // The symbol table in 10-byte entries.
  for (std::uint32_t i = 0; i < kSymtabFixed + buckets; ++i) {
    const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
    const std::uint32_t o = kSymtabStart + 10 * i;
    if (options.without_later_sysvars && i >= 7 && i <= 9) continue;
    const std::uint32_t length = n[e + sym::Length];
    std::uint32_t name = r32(n, e + sym::Name);
    // Names longer than 3 bytes are pointers, packed with their length in the top byte. Shorter
    // names are copied as they are.
    if (length > 3) name = (length << 24) | moved(name);
    const std::uint8_t type = n[e + sym::Type];
    const std::uint8_t t = type & kSymTypeMask;
    std::uint32_t value = r32(n, e + sym::Value);
    // Only entries that hold object addresses are relocated. Undefined entries and system
    // functions are not, and among system variables only entries 0 and 7 are.
    if (length != 0 && value != 0 && t != SYM_UNDEF && t != SYM_SYSFN0 && t != SYM_SYSFN &&
        (t != SYM_SYSVAR || i == 0 || i == 7))
      value = moved(value);
    if (value > 0xFFFFFF) refuse("a value of entry " + std::to_string(i) + " does not fit 24 bits");
    put_be(out, o, name, 4);
    put_be(out, o + 4, (std::uint32_t(type) << 24) | value, 4);
    put_be(out, o + 8, r16(n, e + sym::Uses), 2);
  }

  // The objects.
  for (const Object& ob : objects) {
    const std::uint32_t a = place[ob.at];
    const std::uint8_t kind = n[ob.at];
    const std::uint32_t k = kind & 0x0F;
    const std::uint32_t owner = r32(n, ob.at - 4);
    std::uint32_t old_owner;
    // A next-line object is owned by another object, and symbols and names by an entry. Three word
    // objects are owned by header slots, which map to their earlier places. Any other owner is
    // refused.
    if (k == OK_NEXTLINE) old_owner = moved(owner);
    else if ((k == OK_SYMBOL || k == OK_WORD) && is_entry(owner, n)) old_owner = old_entry(owner);
    else if (k == OK_WORD && owner == hdr::CurrentLine) old_owner = 0x232;
    else if (k == OK_WORD && owner == hdr::KillSlot) old_owner = 0x252;
    else if (k == OK_WORD && owner == hdr::ErrorMessage) old_owner = 0x3DC;
    else refuse("an owner the format cannot hold");
    // Bytes from 8 on are copied raw. The first two words are rebuilt: the kind byte over the
    // owner, and byte 1 over the size.
    std::memcpy(out.data() + a + 8, n.data() + ob.at + 8, ob.size - 8);
    put_be(out, a, (std::uint32_t(kind) << 24) | old_owner, 4);
    put_be(out, a + 4, (std::uint32_t(n[ob.at + 1]) << 24) | ob.size, 4);
    if (n[ob.at + 1] & kHoldsTokenLines) {
      const std::uint32_t l = ob.at;
      const bool header = n[l + 1] & fnmark::Header;
      put_be(out, a + 8, moved(r32(n, l + 8)), 4);
      if (header) {
        put_be(out, a + 12, r16(n, l + 12), 2);
        put_be(out, a + 14, r16(n, l + 14), 2);
        const std::uint32_t at2 = (r16(n, l + 18) + 23) & ~3u;
        if (std::uint64_t(at2) + 8 <= ob.size) {
          put_be(out, a + at2, r32(n, l + at2), 4);
          put_be(out, a + at2 + 4, r32(n, l + at2 + 4), 4);
        }
      } else {
        put_be(out, a + 12, r32(n, l + 12), 4);
      }
      // The half at 16 is scaled by 5, the same as the symbol tokens.
      put_be(out, a + 16, r16(n, l + 16) * 5, 2);
      // Statements: big-endian lengths, symbol tokens 10 × the entry.
      std::uint32_t s = l + 18;
      for (;;) {
        const std::uint32_t length = r16(n, s);
        if (length == 0) break;
        // The long 0xFFFF form is refused.
        if (length == 0xFFFF) refuse("a long statement");
        put_be(out, a + (s - l), length, 2);
        const std::uint32_t first = s + 3;
        std::uint32_t cursor = s + length;
        // Tokens are read backward from the statement's end down to its first token at s + 3. An
        // even last byte marks a 2-byte symbol token, read with the earlier byte high. For
        // example, 01 04 is 260, which is written as 1300.
        while (cursor > first) {
          const std::uint8_t tag = n[cursor - 1];
          if (!(tag & 1)) {
            const std::uint32_t token = (std::uint32_t(n[cursor - 2]) << 8) | tag;
            put_be(out, a + (cursor - 2 - l), token * 5, 2);
            cursor -= 2;
            continue;
          }
          --cursor;
          skip_back(n, first, cursor, tag);
        }
        s += length;
      }
      continue;
    }
    // Name words are kept as copied text, with no swaps.
    if (k == OK_WORD && is_entry(owner, n) && r32(n, owner) == ob.at) continue;  // a name: its text
    Fields f;
    object_fields(n, ob, f, false);
    // The size word is the format's own, written above.
    std::erase_if(f, [&](const auto& field) { return field.first == ob.at + 4; });
    // The owner word was left out and the size word erased because both were rewritten above. The
    // shift applies the fields found at native offsets to the object's new place.
    reverse_fields(out, f, std::int64_t(a) - ob.at);
  }
  return out;
}

}  // namespace zema::forge
