// Overlays (⎕OV, dyadic ⎕1421): named variables, defined functions and
// defined operators packed into one APL value, and unpacked from it into a
// workspace, this one or another.
//
// An overlay is an empty integer vector whose object runs on past the 16
// bytes of a plain one. Offsets count from the object's start; words are
// 32-bit in the machine's order.
//   +0   0                        +4   the object's size (a multiple of 4)
//   +8   0x00040007 (integer, rank 1) +12 0 (the vector's length)
//   +16  user number of the maker  +20  packed names (a function counts once)
//   +24  end of the name directory +28  entries in the directory
//   +32  ms since midnight         +36  date, MMDDYY
//   +40  a 40-character notice     +80, +84  0
//   +88  packed objects, name records, the end record, the directory.
// A packed object is a copy of a heap object: word 0 the reference to its
// name's directory entry (a function's lines keep their own word 0), word 4
// the size in the low 24 bits and, for a function's objects, the flag byte
// (token lines, locked, stop, trace) in the top byte. In a function's
// objects every symbol token, and a non-zero label word, holds the 16-bit
// reference of its name's entry instead. A function is its header followed
// by its lines; an object whose link word (+8) is non-zero is followed by
// the next line.
// A reference is the entry's offset back from the directory's end: −8 for
// the first entry made, −16 for the second…; 16-bit in token strings.
// A name record (names of 4 or more characters): the reference, the record
// size (8 + length rounded up to 4), the characters. The end record:
// 0xFFFFFFFF and 8 + 8 × entries; then the directory, latest entry first.
// Directory entry: word 0 the name (a system variable: its index × 10; a
// name of up to 3 characters: length in the top byte, characters below; a
// longer one: length in the top byte, its record's offset below); word 4
// for a packed object its offset with its symbol type in the top byte (3
// variable, 0–2 function, 11–14 operator), for a name only referred to its
// symbol kind (5 system variable, 6 and 9 system functions, with their
// value word below) or 15.
#pragma once

#include <cstdint>

#include "interpreter/sysfns/dispatch.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace ovl {
constexpr std::uint32_t Size = 4;        // w: the object's size
constexpr std::uint32_t TypeWord = 8;    // w: 0x00040007
constexpr std::uint32_t User = 16;       // w: the maker's user number
constexpr std::uint32_t Packed = 20;     // w: packed names
constexpr std::uint32_t DirEnd = 24;     // w: end of the directory
constexpr std::uint32_t Entries = 28;    // w: directory entries
constexpr std::uint32_t Time = 32;       // w: ms since midnight
constexpr std::uint32_t Date = 36;       // w: MMDDYY
constexpr std::uint32_t Notice = 40;     // 40 characters
constexpr std::uint32_t HeaderSize = 88;
constexpr std::uint32_t kTypeWord = 0x00040007;
constexpr std::uint32_t kEndMark = 0xFFFFFFFF;
constexpr std::uint32_t kMaxSize = 0xFFFFFC;
// References are 16-bit in token strings: −8 × 4096 is the last that fits.
constexpr std::uint32_t kMaxEntries = 4096;
// The top byte of a referred name's word 4 when it is not a system name.
constexpr std::uint8_t kReferred = 15;
}  // namespace ovl

// A grown symbol table holds more names than a directory can take: packing
// refuses an overlay that would need more entries (SYSTEM LIMIT).

// The reference of directory entry k (0 the first made), as a 32-bit word;
// its low 16 bits are the token-string form.
constexpr std::uint32_t overlay_reference(std::uint32_t k) { return 0u - 8u * (k + 1u); }
// The entry a 16-bit reference names, or -1 when it names none of `entries`.
constexpr std::int64_t overlay_entry_of_reference(std::uint32_t ref16, std::uint32_t entries) {
  const std::uint32_t back = 0x10000u - (ref16 & 0xFFFFu);
  if (ref16 == 0 || back % 8 != 0) return -1;
  const std::uint32_t k = back / 8 - 1;
  return k < entries ? std::int64_t(k) : -1;
}

// Whether the array at `a` is an overlay: an empty integer vector whose
// object is larger than a plain one's 16 bytes. Reads only the object.
bool is_overlay(std::uint32_t a, Ws ws);

// The routine that gives an unpacked function's lines their
// control-structure depths (the definition's `set_indent_levels`), which
// the session installs; until then unpacking a function is NONCE ERROR.
using OverlayIndentLevels = void (*)(std::uint32_t header, Ws ws);
void set_overlay_indent_levels(OverlayIndentLevels routine);

// L ⎕OV R. L (one element; characters DOMAIN ERROR, more or fewer elements
// LENGTH ERROR): 0 packs the names in the name list R (character scalar,
// vector or matrix) into an overlay; 1 unpacks the overlay R, defining its
// functions locked, 2 as they were stored; 3 lists its names. Every
// operation compacts the workspace first.
//   Packing: an invalid name or a class name is DOMAIN ERROR; names without
//   a symbol, without a value, labels, system and shared variables are
//   skipped, as is a name given twice; a variable holding object
//   references (its slots mean nothing elsewhere) is DOMAIN ERROR; any
//   depth of nesting travels. The overlay is
//   written in the free space: above 0xFFFFFC bytes SYSTEM LIMIT; WS FULL
//   when it does not fit. Nothing in the workspace changes but the result.
//   Unpacking: R must be a sound overlay (DOMAIN ERROR otherwise, before
//   anything changes). Every word read is checked against what the
//   overlay's own structure allows: the header's counts and offsets, each
//   directory entry's name (a valid name; a ⎕ name only under a system
//   function's kind) and kind, each name record, each packed object's
//   reference to its entry (a negative multiple of 8 inside the
//   directory, the entry's own object at the offset the entry gives), its
//   size and flag byte, a variable's array and items at any depth, and a
//   function's token lines as the engine reads them: every symbol token a
//   reference, no label a system name, a header whose valence fits its
//   type, whose names no system function's, with a symbol token at each
//   place a call reads a name and its own name at its own entry; a name
//   given two directory entries is refused too. It is read where it lies,
//   except that an R which is
//   the value of a variable it defines is copied first (defining the
//   variable releases that value). Each packed object is defined under its name when
//   the name has no value, is a variable, or is a function that may be
//   erased (not running); other names are left alone. Answers the names
//   defined, one per row of a blank-padded matrix (0 × 0 when the overlay
//   holds nothing). WS FULL, SYMBOL TABLE FULL and SYSTEM LIMIT are found
//   before anything is defined.
//   Listing: the packed names, one per row; nothing changes.
void sfov_dyadic(SfArg left, SfArg right, Ws ws);

}  // namespace zema
