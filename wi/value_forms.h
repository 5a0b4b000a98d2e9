// ⎕WI value forms: reading and writing the APL values that ⎕WI properties
// take and give (nested lists of names, copies of whole values, colour
// values, scale codes, font styles). Values are array objects in the
// workspace layout of host/values.h; a nested array is one block whose
// items are whole objects placed behind its table of offsets. Nothing here
// keeps state or touches a widget; all of it may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zema {

// ---- whole values ----
// The size word of an array object (bytes from its start to its end).
std::uint32_t qwi_value_size(const void* value);
// A private copy of a value into `out`: 0, or kFileIoError when no memory can be had.
int qwi_copy_value(const void* value, std::vector<std::uint8_t>& out);
// Writes a kept copy into `area` (owner word cleared): 0; kWsFull when its size
// is not below `room`, `*needed` (when given) ← its size.
int qwi_return_copy(void* area, int room, const std::vector<std::uint8_t>& copy, std::uint32_t* needed);
// Whether a value refers to an object: it is, or holds among its items at
// any depth, an array of object references with an element other than 0
// (⎕NULL refers to none). Reads the value only. A copy kept outside the
// workspace holds no reference of the pool: the object may go and its slot
// be taken by another, which the copy would then name, and a child task's
// slots name other objects still; so what is kept refuses such a value.
bool qwi_refers_to_object(const void* value);

// ---- positions ----
// Reads an `order` value: one number, rounded up to a whole 1-based
// position, into `*position`; an empty value leaves `*given` false and
// changes nothing. kDomainError for no value, a value that is no number, or one
// beyond ±2e9; the list reader's codes for other shapes.
int qwi_read_order(const void* value, bool* given, int* position);

// ---- numbers ----
// Exactly `count` numbers of a list argument into `out`: 0; kDomainError
// for no value, the list reader's code (host/values.h) for a value it
// refuses (kLengthError for more than `count` numbers), kLengthError for
// fewer.
int qwi_exact_floats(const void* value, double* out, int count);
int qwi_exact_integers(const void* value, std::int32_t* out, int count);
// A range control's `range` into `*low` and `*high`: none (0 100), one
// number v (0 v when v > 0, else v 0) or two, the minimum first. 0;
// kDomainError for no value, the list reader's code for a value it refuses
// (kLengthError for more than two numbers).
int qwi_read_range(const void* value, std::int32_t* low, std::int32_t* high);

// ---- places and sizes in pixels ----
// The bounds every position and size a program writes is held to, after
// its scale: a place (of a control in its holder, of a window on the
// screen) lies within ±kQwiMaxPlace pixels, and a side of a window or a
// control within ±kQwiMaxSide (a negative side counts as 0). A window's
// backing store, or a drawing layer, of kQwiMaxSide × kQwiMaxSide pixels
// of 4 bytes takes 256 MB at most, and a place plus two sides, or a
// place times a side, still fits 32 bits (anchoring uses 64).
constexpr std::int32_t kQwiMaxPlace = 1 << 24;
constexpr std::int32_t kQwiMaxSide = 8192;
// `units` × `scale` truncated into `*out`: 0, or kDomainError when it is no number
// or lies beyond ±`limit` (`*out` then unchanged).
int qwi_pixels(double units, double scale, std::int32_t limit, std::int32_t* out);
// A whole number of pixels brought within ±`limit`.
std::int32_t qwi_bound_pixels(std::int64_t pixels, std::int32_t limit);
// A `where` value: two numbers (top, left) or four (top, left, height,
// width), each times its scale (`vertical` for the first and third,
// `horizontal` for the others) turned by qwi_pixels into `px`, the places
// within ±kQwiMaxPlace and the sides within ±kQwiMaxSide; `*count` ← 2 or
// 4. 0; kDomainError for no value or a number out of bounds, kLengthError
// for another count, the list reader's code for a value it refuses.
int qwi_read_where(const void* value, double vertical, double horizontal, std::int32_t px[4], int* count);
// A `size` or `extent` value: exactly two numbers (height, width), each
// times its scale a side within ±kQwiMaxSide. 0; qwi_exact_floats's codes,
// kDomainError for a side out of bounds.
int qwi_read_sides(const void* value, double vertical, double horizontal, std::int32_t* height, std::int32_t* width);

// ---- reading nested values ----
// True for a nested array (element type 15).
bool qwi_is_nested(const void* value);
// True for a character array (element type 11).
bool qwi_is_character(const void* value);
// Rank and item count (the product of the lengths) of any array.
int qwi_rank(const void* value);
std::uint32_t qwi_item_count(const void* value);
// Item `i` of a nested array, an array object inside `value`.
const void* qwi_nested_item(const void* value, std::uint32_t i);

// ---- building values ----
// One item image of a nested value under construction.
using QwiItemImage = std::vector<std::uint8_t>;
QwiItemImage qwi_text_image(const std::string& internal_text);  // a character vector, bytes as given
QwiItemImage qwi_copy_image(const void* value);                  // a copy of an existing value
QwiItemImage qwi_integer_image(std::int32_t n);                  // an integer scalar
QwiItemImage qwi_float_image(double x);                          // a float scalar
// A nested array of `shape` (rank 1 or 2) holding `items` in ravel order,
// written to `area`: 0; kWsFull when its size is not below `room` (nothing
// written). Without items: an empty character vector of that shape.
int qwi_return_nested(void* area, int room, const std::vector<std::uint32_t>& shape,
                      const std::vector<QwiItemImage>& items);
// A float matrix rows × cols: 0; kWsFull when it does not fit below `room`.
int qwi_return_float_matrix(void* area, int room, int rows, int cols, const double* items);
// An integer vector of `n` items: 0; kWsFull when it does not fit below `room`.
int qwi_return_integers(void* area, int room, const std::int32_t* items, int n);
// A boolean vector of `n` items: 0; kWsFull when it does not fit below `room`.
int qwi_return_booleans(void* area, int room, const bool* items, int n);
// An integer matrix rows × cols: 0; kWsFull when it does not fit below `room`.
int qwi_return_integer_matrix(void* area, int room, int rows, int cols, const std::int32_t* items);
// A character vector in the internal set: 0; kWsFull when it does not fit.
int qwi_return_text(void* area, int room, const std::string& internal_text);
// The names (internal characters) as a nested vector of character vectors
// sorted by their 7-bit codes; none: an empty character vector. kWsFull when it
// does not fit.
int qwi_return_name_list(void* area, int room, std::vector<std::string> names);

// ---- colours ----
// Colour numbers: RGB as red + green × 256 + blue × 65536; −1 the parent's,
// −2 the control's default, −3 (decoding only) keep the stored one.
constexpr std::int32_t kQwiColourParent = -1, kQwiColourDefault = -2, kQwiColourKeep = -3;
// Decodes a colour value (one, two, three or six numbers; booleans, integers
// or near-integer floats) into foreground and background: no value keeps
// both (−3 each, code 0), as when a window has its children take their
// colours again; character or nested → kDomainError; rank 0, length 1, 2, 3 or 6,
// or a 1×1 matrix are taken; other lengths kLengthError, other shapes
// kRankError; an RGB component outside 0–255 or a float not near an integer
// kDomainError.
int get_colour_values(const void* value, std::int32_t* foreground, std::int32_t* background);

// ---- scale codes ----
// Pixels per user unit (horizontal, vertical) of scale code `code` with
// the given dots per inch; `printer` uses the printer's rule for code 1 and
// 2. Codes outside 2–6 count as 1.
void qwi_scale_pixels(int code, double dpi_x, double dpi_y, bool printer, double* horizontal, double* vertical);

// ---- fonts ----
// Style bits: bold 1, italic 2, underline 4, strike-out 16.
int font_style_to_long(bool bold, bool italic, bool underline, bool strike_out);

}  // namespace zema
