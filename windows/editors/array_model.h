// The array editor's value copy and its operations, with no widgets: the
// editor never works on the workspace, it edits a private copy of a value
// laid out as a workspace array (flags word, size word, type byte, flags
// byte, rank × 4, the axis lengths, the data; nested items as byte offsets
// from the array's start) and fixes that copy back when the user asks.
//
// Items of a nested copy lie in the copy's block, or, once an edit made one
// larger than the place it had, apart in the side table `apart` (keyed by
// the item's index); the offset table entry of such an item is kItemApart,
// which is never less than the block size. The size word always counts the
// header, shape, offset table and every item wherever it lies. The
// nest-dirty flag marks a copy whose items moved apart or shrank in place;
// such a copy is rebuilt (RebuildNest) before it leaves the editor.
//
// Nothing here keeps state outside its objects; allocation failures answer
// kFileIoError and leave the copy as it was. GUI thread only (the editor's).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/array_image.h"

namespace zema {

// Element types of a value.
inline constexpr int kArrayBoolean = 5;
inline constexpr int kArrayInteger = 7;
inline constexpr int kArrayFloat = 9;
inline constexpr int kArrayChar = 11;
inline constexpr int kArrayObject = 14;
inline constexpr int kArrayNested = 15;
// The offset table entry of an item held apart.
inline constexpr std::uint32_t kItemApart = 0xFFFFFFFFu;
// The highest rank the editor shows.
inline constexpr int kMaxEditRank = 5;
// The longest text that a cell shows and takes as typed text.
inline constexpr std::size_t kMaxCellText = 255;

using ArrayBytes = std::vector<std::uint8_t>;

// One value copy. An empty block means no value.
struct ArrayValue {
  ArrayBytes block;
  std::unordered_map<std::uint64_t, ArrayBytes> apart;  // items held outside the block, by index
  bool nest_dirty = false;

  // Reads the block's header words.
  bool empty() const { return block.size() < 12; }
  std::uint32_t block_size() const { return static_cast<std::uint32_t>(block.size()); }
  std::uint32_t size_word() const;
  int type() const { return ArrayImage(block.data()).type(); }
  int rank() const;
  std::uint32_t axis(int i) const;
  // The element count (product of the axis lengths).
  std::uint64_t count() const;
  // True when some axis has length 0.
  bool has_zero_axis() const;
  std::size_t data_offset() const { return array_data_offset(std::size_t(rank())); }
  std::uint8_t* data() { return block.data() + data_offset(); }
  const std::uint8_t* data() const { return block.data() + data_offset(); }
  // Nested: the bytes of item `i` wherever it lies (null outside the
  // array or when the copy is not nested), and its size word (0 then).
  const std::uint8_t* item(std::uint64_t i) const;
  std::uint32_t item_size(std::uint64_t i) const;
  bool item_is_apart(std::uint64_t i) const;
  // Simple numeric (boolean, integer, float): element `i` as a double
  // (get_nth_float). Booleans from bit 31 − (i mod 32) of word i div 32.
  double number(std::uint64_t i) const;
  // The whole copy laid out in one block, items end to end in index order
  // (the copy itself when nothing lies apart and nothing shrank). Throws
  // std::bad_alloc.
  ArrayBytes laid_out() const;
};

// ---- items and their kinds ----

// What kind of element a cell shows (the table of element kinds).
enum class CellClass { Numeric, Character, Other };

// Reads the record `item`: whether it is a numeric scalar (type 5, 7, 9,
// rank 0), a character scalar, a character vector of at most kMaxCellText
// characters holding no line end (internal ⎕TCLF or ⎕TCNL, or a CR or LF in
// display-font code; `*length` its length), an object-reference scalar.
bool is_numeric_scalar(const std::uint8_t* item);
bool is_char_scalar(const std::uint8_t* item);
bool is_short_text(const std::uint8_t* item, std::uint32_t* length);
bool is_object_scalar(const std::uint8_t* item);
// A numeric scalar's value as a double.
double scalar_number(const std::uint8_t* item);

// Item builders (throw std::bad_alloc): integer scalar (16 bytes), float
// scalar (20), character scalar (16) of the internal code `c`, character
// vector of the internal codes of `text` ((n + 19) rounded down to 4, at
// least 16), and the number `x` as an integer scalar when it equals its
// 32-bit truncation (range-checked), else a float scalar.
ArrayBytes make_integer_scalar(std::int32_t v);
ArrayBytes make_float_scalar(double x);
ArrayBytes make_char_scalar(std::uint8_t c);
ArrayBytes make_char_vector(std::string_view internal_text);
ArrayBytes make_number_item(double x);

// True and `*out` the 32-bit integer when `x` is finite, within the
// 32-bit range, and equal to its truncation. Never casts out of range.
bool integral_int32(double x, std::int32_t* out);

// Reads `text` (display-font characters) as a typed number: optional
// blanks, an optional sign ("-" or the display font's high minus), digits
// with at most one decimal point (at least one digit), an optional
// exponent ("E" or "e", an optional sign as before, digits), optional
// blanks. Texts of 49 characters or more, any other form, and numbers that
// are not finite doubles ("inf", "nan", hexadecimal, 1e999) answer false.
bool parse_cell_number(std::string_view text, double* out);

// Checks `value` (`length` bytes at most; its size word gives its length) as
// a value the editor can copy: a size word of at least 12 within `length`,
// whole words, a rank of at most 63, data that fits, a known type (5, 7, 9,
// 11, 14, 15) and, nested, item offsets inside it naming items that are
// values of their own (any type), at most 100 levels down. Then copies it
// into `*out` (replaced): the flags word 0, nested items laid out end to end
// in index order, so that no two entries share an item. Answers 0;
// kDomainError for a value that fails the check; kFileIoError without memory.
int take_array_copy(const std::uint8_t* value, std::size_t length, ArrayValue* out);

// ---- the editor's undo records ----

struct GridUndo {
  int kind = 0;             // 1 one numeric element, 2 one nested item, 3 the whole array
  std::uint64_t index = 0;  // the element (kinds 1, 2); the element to select (3)
  ArrayBytes saved_item;    // kind 2: a copy of the replaced item
  ArrayValue saved_array;   // kind 3: the replaced copy, owned by the record
  bool nest_dirty = false;  // the copy's flag when the record was made
  bool modified = false;    // the array-modified flag when the record was made
  double old_number = 0;    // kind 1
};

// The model of one array editor: the copy, the array-modified flag and the
// undo list (newest first).
class ArrayModel {
 public:
  ArrayValue value;
  bool array_modified = false;
  std::deque<GridUndo> undo;
  // Set when the last CreateGridUndo could not make its record (the list
  // is then empty); cleared by the next that could.
  bool record_failed = false;

  // Writes the array-modified flag.
  void SetArrayModified(bool flag) { array_modified = flag; }

  // Stores `x` at element `index` of a simple numeric copy, promoting the type
  // as needed (boolean → integer for an integral value other than 0 and 1;
  // boolean or integer → float for a value that is not a 32-bit integer);
  // records a kind-1 undo unless `no_undo` (a record that cannot be made leaves
  // the store unrecorded: record_failed). Answers 0; kDomainError when the copy
  // is not simple numeric, the index is outside it, or `x` is not finite;
  // kFileIoError when a promotion finds no memory (nothing changed).
  int PokeNumericValue(double x, std::uint64_t index, bool no_undo);
  // Rebuilds a boolean or integer copy as `type` (7 or 9). 0, kDomainError or kFileIoError.
  int PromoteArrayType(int type);
  // Rebuilds a simple numeric copy as nested scalars (integer scalars for
  // booleans and integers, float scalars for floats). 0, kDomainError or kFileIoError.
  int ConvertToNest();
  // Compacts a nested copy and simplifies it where every item is a scalar
  // of one kind (characters → character, numbers → the highest numeric
  // type, booleans → integer); an empty nested copy becomes an empty
  // integer array of its shape. A nested copy that stays nested and is not
  // dirty is left as it is. 0 or kFileIoError.
  int RebuildNest();
  // Replaces nested item `index` by `item` (a record, its size word at +4):
  // over the old item when no larger (the size word shrinks and the copy turns
  // dirty when smaller), else apart. 0; kDomainError not nested or bad index;
  // kFileIoError without memory.
  int ReplaceItem(std::uint64_t index, const std::uint8_t* item);
  // The same, taking over `item` itself when it goes apart (no copy).
  int ReplaceItem(std::uint64_t index, ArrayBytes&& item);
  // Pushes an undo record of `kind` for `index`: kind 1 the element's
  // number, kind 2 a copy of the item, kind 3 takes the copy itself (the
  // caller installs a new one). On a failed allocation the list is emptied
  // and the allocation tried once more; null when that fails too.
  GridUndo* CreateGridUndo(int kind, std::uint64_t index);
  // Empties the undo list.
  void ClearGridUndo() { undo.clear(); }
  // Pops the newest record and undoes it: answers −1 when the list is empty,
  // else 0 and `*index` the record's element, or 1 (kind 1 on a copy that is
  // not simple), 2 (kind 2 on a copy that is not nested), kFileIoError (the
  // store failed); `*kind` the record's kind. The array-modified flag takes the
  // record's value whenever a record was popped.
  int UndoLast(std::uint64_t* index, int* kind);
  // Installs `v` as the copy (the old one is freed).
  void Install(ArrayValue&& v) { value = std::move(v); }
};

// Frees a copy and every item it holds apart (FreeArrayMaybeDirty).
void FreeArrayMaybeDirty(ArrayValue* v);

// Copies element `si` of `src` to element `di` of `dst` (the same type):
// a character byte, a double, a word (integer, object reference, nested
// offset: the reference only), or a boolean bit.
void CopyElement(const ArrayValue& src, std::uint64_t si, ArrayValue* dst, std::uint64_t di);

// The linear index in `old` of the element of a new array (rank
// `new_rank`, shape `new_shape`) at `new_index` that keeps its position
// (axes aligned on the right), or −1.
std::int64_t old_offset_from_new_offset(std::uint64_t new_index, int new_rank, const std::uint32_t* new_shape,
                                        const ArrayValue& old);

// A new empty-shaped block of `type`, `rank`, `shape` with `extra` data
// bytes zeroed (throws std::bad_alloc); the size word set to its length.
ArrayBytes make_array_block(int type, int rank, const std::uint32_t* shape, std::size_t data_bytes);

// ---- restructuring, inserting, deleting, moving (whole-array changes) ----

// The fill choices of a restructure: every element the default value,
// the old contents kept in place (Take), or repeated in ravel order
// (Reshape).
enum class RestructureFill { Default = 0, Take = 1, Reshape = 2 };

// The type a restructure makes from the dialog's type choice `choice`
// (0 Character, 1 Numeric, 2 Nested/Mixed, 3 Object Reference), the fill
// and the old copy's type: character 11; numeric: integer with the
// default fill, else the old type when it is boolean, integer or float,
// else float; nested 15; object reference 14.
int restructured_type(int choice, RestructureFill fill, int old_type);

// Builds in `*out` (replaced) the array of `type`, `rank` (0 to 5) and
// `shape` filled from `old` as `fill` says: the default value (blanks, zeros,
// null objects, empty character vectors for nested items), or old element
// old_offset_from_new_offset(k) (Take; the default where −1) or k mod the old
// count (Reshape; the default when `old` has no elements). Conversions: same
// simple type copied; numeric from nested only items of exactly one number;
// character from nested only items of exactly one character; object from
// nested only object-reference scalars; nested from anything a scalar per
// simple element or a copy of the item; other pairs keep the default. The
// size is worked out in 64 bits before anything is allocated. Reads `old`
// (items apart included). Answers 0; kFileIoError when the new array would be
// larger than `max_bytes` or than a 32-bit size word can count (nothing
// allocated), or when memory runs out (`*out` empty).
int build_restructured(const ArrayValue& old, int type, int rank, const std::uint32_t* shape,
                       RestructureFill fill, std::uint64_t max_bytes, ArrayValue* out);

// Rows and columns of the copy seen as a matrix (a scalar 1 by 1, a vector 1
// by n); each builds the changed array in `*out` (replaced) and leaves `old`
// as it was, so a failure changes nothing. Inserts `rows` new rows before old
// row `row_pos` and `cols` new columns before old column `col_pos` (a
// position at the old count appends; a larger one is cut to it); new cells
// are 0, false, the null object or, nested, an empty character vector. The
// result is always a matrix. Answers 0 (nothing to insert: `*out` untouched);
// kNonceError for a negative count or a character copy; kRankError for a rank
// above 2; kFileIoError without memory or while the test hook says so.
int insert_rows_cols(const ArrayValue& old, std::uint32_t row_pos, std::int64_t rows, std::uint32_t col_pos,
                     std::int64_t cols, ArrayValue* out);
// Drops `count` rows (or columns, with `columns`) from `pos` on, cut to
// those there are. 0 (count 0: `*out` untouched), kNonceError (negative count,
// character or object-reference copy), 16 (rank above 2) or kFileIoError.
int delete_rows_cols(const ArrayValue& old, std::uint32_t pos, std::int64_t count, bool columns, ArrayValue* out);
// Moves row (column) `from` of the plane starting at element `plane` to
// place `to`, the rows between shifting by one toward `from`'s place; other
// planes and the shape stay. Any type and rank. 0, kNonceError (a place outside the
// plane, no copy) or kFileIoError.
int move_row_col(const ArrayValue& old, std::uint64_t plane, std::uint32_t from, std::uint32_t to, bool columns,
                 ArrayValue* out);
// Test hook: while set and answering true, the three above answer kFileIoError.
void set_rows_cols_hook(std::function<bool()> hook);

// Test hook: while set and answering true, ConvertToNest fails as when
// memory runs out (answers kFileIoError, nothing changed).
void set_convert_to_nest_hook(std::function<bool()> hook);

}  // namespace zema
