// The stored image of one array (a component of a component file, or any
// array kept outside the workspace): the array object from its byte 0 for
// as many bytes as its size word says, in the byte order of the machine
// that wrote it. These routines check such an image before anything trusts
// it, turn it into this machine's order in place and take out what cannot
// survive outside the workspace (object references).
//
// A sound image: its size word equals the image's length (at least 12);
// its element type is one an array value holds (boolean, integer, float,
// character, 16-byte, object reference, nested); its rank is at most
// kImageMaxRank; its shape's elements fit the bytes after the shape; a
// nested array's item offsets are 4-byte aligned, lie past its offset
// table and name items that lie wholly inside it, each sound, at any
// depth; an empty nested array carries a sound
// prototype item, or nothing, after its shape. The items are visited at
// most size/12 + 1 times in all (items of a sound array lie apart, each
// at least 12 bytes), so an image whose offsets share items over and over
// is refused rather than walked for ever.
//
// In the other byte order every multi-byte field is reversed: the size
// word, the 16-bit rank word, the shape words, item offsets, integer,
// object-reference and 16-byte elements word by word, boolean data word by
// word (so the element order stays), doubles as whole 8-byte values;
// bytes (type, flags, characters) stay.
//
// Pure functions over the bytes given: nothing of the workspace is read,
// and no input can make them read or write outside the span. The arrays
// still to visit wait in a list in host memory, never more of them than
// the visits allowed (size/12 + 1), not on the C++ stack: no depth of
// nesting can exhaust it.
#pragma once

#include <cstdint>
#include <span>

namespace zema {

inline constexpr std::uint32_t kImageMaxRank = 63;

// Whether `image` is a sound image whose fields read in this machine's
// order (other_order false) or in the other one (true). Reads the image.
bool array_image_sound(std::span<const std::uint8_t> image, bool other_order);

// Reverses the byte order of every field of `image`, whose fields are read
// in the order `image_in_other_order` says (true: the image is in the other
// order and becomes this machine's; false: the reverse). An item that
// several offsets name is converted once. Writes the image. False, part
// done, when the structure does not hold together as it is walked (an
// unsound image): the caller must then discard the bytes.
bool reverse_array_image(std::span<std::uint8_t> image, bool image_in_other_order);

// Sets every object reference of a sound host-order image, its items'
// included, to null (0), and clears the first four bytes (owner kind and
// flags, which belonged to the workspace that wrote it) of the array and
// of every item. Writes the image.
void clear_image_references(std::span<std::uint8_t> image);

// What a read of a stored image does before the image becomes a value: it
// is checked in its writer's order, converted to this machine's order when
// it was written in the other, checked again (an image whose items overlap
// could have been converted into something else), and its references are
// cleared. True when the image is now a sound host-order array; false
// (DATA DAMAGED) when it is not, the bytes then being of no use.
bool settle_array_image(std::span<std::uint8_t> image, bool other_order);

}  // namespace zema
