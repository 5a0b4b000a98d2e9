// Workspace images written elsewhere, turned into images of this machine
// before the loader checks and installs them: an image saved on a machine
// of the other byte order, and an image of the earlier format with 24-bit
// offsets (big-endian, 10-byte symbol entries, 8-byte object headers
// without an owner word in front, symbol tokens 10 × the entry number).
//
// The conversion works in place in the caller's buffer: the loader turns
// an image of the other order where it lies in the block (the bytes of the
// old workspace there kept aside, put back on a refusal) and converts a
// 24-bit image in a copy of its own. A converted image carries no stack
// beyond its sentinel and still goes through every check of the loader; what the conversion itself checks is only what it must
// read to do its work, every offset against the image's bounds, so that
// no image makes it read or write outside the buffer or run for ever.
//
// In a token line only the statement lengths are in the writer's order:
// each statement's 16-bit length is turned, and the 32-bit length that
// follows a long form's 0xFFFF; literal counts are stored low byte first
// and symbol tokens high byte first on every machine. A statement that
// runs past its line refuses the image.
//
// An overlay (⎕OV's value, at any depth of a value) is turned by its own
// layout (interpreter/sysfns/overlays.h): its header words, its directory
// and name records, each packed array as a value and each packed function
// as its header and line pieces; its notice and names stay as bytes.
#pragma once

#include <cstdint>

namespace zema {

// What the image at hand is, by the name word of ⎕IO (symbol entry 1) and
// the shape of entry 0.
enum class ImageForm {
  Native,    // this machine's byte order
  Swapped,   // the other byte order
  Format24,  // the earlier 24-bit format
  Unknown,   // none of these (or too short to tell)
};

// Reads the first 0x410 bytes of `image` (`length` bytes long); answers
// its form.
ImageForm image_form(const std::uint8_t* image, std::uint32_t length);

// Why a conversion refused an image (0: converted).
enum ConvertRefusal : int {
  CV_OK = 0,
  CV_INVALID = 7,           // "WS INVALID"
  CV_SAVED_WITH_SI = 8,     // "WS WAS SAVED WITH )SI - CANNOT CONVERT TO NEW FORMAT"
  CV_OTHER_ORDER_SI = 9,    // "CANNOT LOAD WS SAVED UNDER DIFFERENT BYTE ORDER WITH )SI"
};

// The session's text of a refusal (UTF-8).
const char* convert_message(int refusal);

// Converts the image of form Swapped or Format24 in the buffer `image`
// (`length` bytes of file, `capacity` bytes of room, at least `length`;
// a 24-bit image grows and uses the room above its heap as scratch) into
// an image of this machine's order and layout; writes its new length to
// `*converted`. Answers CV_OK or a refusal; after a refusal the buffer
// holds nothing usable. Reads and writes only the buffer's first
// `capacity` bytes.
int convert_ws(std::uint8_t* image, std::uint32_t length, std::uint32_t capacity, std::uint32_t* converted);

// Reverse the 4 / 2 bytes at `p` in place; answer p + 4 / p + 2, so that
// calls can be chained along a record.
std::uint8_t* swap_long(std::uint8_t* p);
std::uint8_t* swap_word(std::uint8_t* p);

// The fixed template of symbol entries 7–9 (⎕FC without a value, ⎕PR
// blank, ⎕CS 7) in this machine's order, for an image that predates them
// (entry 7's name length 0).
constexpr std::uint32_t kLaterSysvarsAt = 0x468;
constexpr std::uint32_t kLaterSysvarsBytes = 48;
// Writes the template at `image` + kLaterSysvarsAt.
void add_later_system_variables(std::uint8_t* image);

}  // namespace zema
