// Workspace images of other machines and formats, made from images saved
// here, for the tests and benchmarks of the load's conversion:
//   flip_byte_order — the image as a machine of the other byte order
//     saves it (every multi-byte field reversed, a token line's
//     statement lengths included; its tokens as they are; an overlay
//     by its own layout);
//   build_24bit — the image in the earlier 24-bit format (big-endian,
//     10-byte symbol entries, objects without an owner word in front,
//     symbol tokens 10 × the entry number, big-endian statement lengths).
// Both read the native image as it stands and walk its heap object by
// object, so that they share nothing with the conversion they test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zema::forge {

using Bytes = std::vector<std::uint8_t>;

// The image `native` (a packed image saved here) as the other byte order
// saves it. Throws std::runtime_error when the image is not one it knows
// how to walk.
Bytes flip_byte_order(const Bytes& native);

// The stored image of one array (an array object from its byte 0, its
// size word equal to the image's length: a component's value) as the
// other byte order stores it, by the same walk as flip_byte_order's.
Bytes flip_array_image(const Bytes& image);

// Options of the 24-bit builder.
struct Options24 {
  bool without_later_sysvars = false;  // entries 7–9 (⎕FC ⎕PR ⎕CS) left empty, ⎕FC's value dropped
};

// The image `native` (saved here: no object pool, no stack beyond its
// sentinel) in the 24-bit format. Throws std::runtime_error when a value
// does not fit 24 bits or the image holds what the format cannot.
Bytes build_24bit(const Bytes& native, const Options24& options = {});

// Offsets of the 24-bit header used by the tests.
constexpr std::uint32_t kRunningToken24 = 0x22E;
constexpr std::uint32_t kHeapTop24 = 0x276;

}  // namespace zema::forge
