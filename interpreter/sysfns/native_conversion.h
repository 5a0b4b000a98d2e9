// The conversion codes of the native-file functions (⎕NREAD, ⎕NWRITE,
// ⎕NREPLACE, ⎕NAPPEND): which APL element type a code stands for, how many
// bits an element takes in the file, and the conversions between an
// array's storage and the file's bytes in both directions.
//
// Nothing here touches the workspace or the file: the routines work on the
// buffers they are given, so that the handlers (native_files.cpp) can point
// them at the result's storage or at the free workspace.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zema {

// One row of the code table.
struct ConversionCode {
  std::int16_t code;  // the number APL gives
  std::uint8_t type;  // ET_CHAR, ET_BOOL, ET_INT or ET_FLOAT of the array
  std::int16_t bits;  // bits per element in the file: 1, 8, 16, 32 or 64
};

// The 24 codes, ended by a row of zeros.
extern const ConversionCode sfnread_codes[25];

// The row of `code`; null when the table has no such code (a value outside
// the 16-bit range included) or the build profile lacks it.
const ConversionCode* find_conversion_code(std::int64_t code);

// Byte reversal in place: of each of n 16-bit units, 32-bit words or
// 64-bit values at p.
void swap_int16(std::size_t n, std::uint8_t* p);
void swap_int32(std::size_t n, std::uint8_t* p);
void swap_int64(std::size_t n, std::uint8_t* p);

// Reading. The n elements of `code` that the native-file layer read lie
// from `data` on as the file held them (codes 4 and 8 already translated
// to internal characters, one byte each). Converts them in place into the
// storage of an array of the code's type: byte order, 16-bit units to
// characters or integers, singles to doubles, bit strings to boolean
// words. Widening runs from the last element down; `data` must hold the
// widened result (4 bytes per element for 16-bit integers, 8 for singles,
// one byte per 16-bit character unit, whole 32-bit words for booleans).
// The unused bits of a boolean result's last word are set to zero.
void convert_read_in_place(const ConversionCode& code, std::uint8_t* data, std::size_t n);

// True when an array of element type `source_type` is written under `code`
// as its own storage, unconverted.
bool is_direct_write(const ConversionCode& code, std::uint8_t source_type);

// The bytes of the storage of n elements of `source_type` written
// directly: ⌈n ÷ 8⌉ for booleans, else n times the element size (4 for
// nested arrays and object references).
std::uint64_t direct_write_bytes(std::uint8_t source_type, std::uint64_t n);

// The elements of an array to be converted for writing.
struct ConvertSource {
  std::uint8_t type = 0;             // element type of the array
  const std::uint8_t* data = nullptr;  // its first element
  std::uint64_t count = 0;           // its element count
};

// What a conversion answers.
enum class ConvertResult { Ok, Domain };

// Checks every element of `source` from element `first` on against `code`
// without converting: Domain when one cannot be represented under the code
// (a character array under a numeric code or the reverse; a value other
// than 0 or 1 under a boolean code; a float that is not integral under an
// integer code; a value outside ¯32768…32767 under a 16-bit integer code;
// a float outside ¯1E38…1E38 under a single-float code).
ConvertResult check_convertible(const ConversionCode& code, const ConvertSource& source, std::uint64_t first);

// Converts elements of `source` from element `*next` on into `buffer`
// (room bytes), as many as fit, in the file's form for `code` (byte order
// swapped for the negative codes). Answers Domain, with `*next` and
// `*out_bytes` as they were, when an element converted cannot be
// represented; else Ok with `*out_bytes` the bytes written and `*next`
// moved past the elements taken. Booleans are taken in whole 32-element
// words, except for the last one; a room that holds no element leaves
// `*next` where it was.
ConvertResult convert_data(const ConversionCode& code, const ConvertSource& source, std::uint64_t* next,
                           std::uint8_t* buffer, std::size_t room, std::size_t* out_bytes);

}  // namespace zema
