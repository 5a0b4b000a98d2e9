// ⎕DISPLAY (the boxed display as a character matrix), ⎕VI and ⎕FI (the
// numbers of a text checked and read field by field) and ⎕TR (characters
// translated between the display font's codes and the internal ones).
// Each result is built in the workspace: ⎕DISPLAY's picture in the free
// space above the heap top and adopted there, the others measured first
// and then written into their array; no host memory is sized by the data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/char_tables.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/output/boxed_display.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/numlit.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

// Elements between attention polls.
constexpr std::uint64_t kHostPollMask = 0xFFFF;

// ⎕DISPLAY wants this much free space at least.
constexpr std::uint32_t kDisplayLeastRoom = 100;
// ⎕VI and ⎕FI want this much free space at least.
constexpr std::int64_t kNumbersLeastRoom = 116;

// ---- ⎕VI and ⎕FI ----

// One field of the text: a maximal run of characters other than the blank
// and the tab.
struct Field {
  bool valid = false;        // the whole field is one number
  bool needs_float = false;  // its value is no 32-bit integer
  double value = 0;
};

// Calls `each(field)` for every field of the character vector or scalar
// in the word at `slot`, in order. The text is read afresh from the slot
// after each poll for an attention.
template <class Each>
void for_each_field(std::uint32_t slot, Each each, Ws ws) {
  std::uint32_t a = rd32(ws, slot);
  const std::uint64_t n = array_count(a, ws);
  std::uint64_t i = 0, since_poll = 0;
  while (i < n) {
    const std::uint8_t* text = ws + array_data(a, ws);
    if (is_blank(text[i])) {
      ++i;
    } else {
      const std::uint64_t start = i;
      while (i < n && !is_blank(text[i])) ++i;
      const std::size_t length = static_cast<std::size_t>(i - start);
      std::size_t end = 0;
      const ScannedNumber number = scan_one_number(text + start, length, end, 0);
      Field f;
      f.valid = end == length && (number.flags & nf::Digit) && !(number.flags & nf::Stray);
      f.value = number.value;
      f.needs_float = (number.flags & nf::Float) || !(number.value >= -2147483648.0 && number.value <= 2147483647.0);
      each(f);
      since_poll += length;
    }
    if (++since_poll > kHostPollMask) {
      since_poll = 0;
      check_attention(ws);
      a = rd32(ws, slot);
    }
  }
}

// ⎕VI (values false) and ⎕FI (values true).
void vi_common(bool values, SfArg right, Ws ws) {
  std::uint32_t a = right.array(ws);
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  gcol(ws);
  if (std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop) < kNumbersLeastRoom) force_gcol(ws);
  if (std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop) < kNumbersLeastRoom) ws_full(ws);

  // First the count of fields and whether a float is needed.
  std::uint32_t fields = 0;
  bool floats = false;
  for_each_field(
      right.slot,
      [&](const Field& f) {
        ++fields;
        floats = floats || (f.valid && f.needs_float);
      },
      ws);
  const std::uint8_t type = !values ? ET_BOOL : floats ? ET_FLOAT : ET_INT;
  // Then the elements, into the pushed result, the text read again where
  // the allocation left it.
  const ArrayInfo z = array_info(push_result_to_fill(new_array(type, 1, &fields, ws), ws), ws);
  std::uint64_t k = 0;
  for_each_field(
      right.slot,
      [&](const Field& f) {
        Elem e;
        if (!values) {
          e.type = ET_BOOL;
          e.i = f.valid;
        } else if (type == ET_FLOAT) {
          e.type = ET_FLOAT;
          e.d = f.valid ? f.value : 0;
        } else {
          e.type = ET_INT;
          e.i = f.valid ? static_cast<std::int32_t>(f.value) : 0;
        }
        put_elem(z, k++, e, ws);
      },
      ws);
}

}  // namespace

void sfdisplay_monadic(SfArg right, Ws ws) {
  force_gcol(ws);
  std::int32_t room = 0;
  host_result_area(kDisplayLeastRoom, &room, ws);
  const std::uint32_t picture = boxed_picture(right.slot, ws);
  // The picture's header is that of a character matrix: brought to the
  // heap top (where it is built), it is adopted as it stands.
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  if (picture != top) std::memmove(ws + top, ws + picture, rd32(ws, picture + obj::Size));
  adopt_host_result(room, ws);
}

void sfvi_monadic(SfArg right, Ws ws) { vi_common(false, right, ws); }

void sffi_monadic(SfArg right, Ws ws) { vi_common(true, right, ws); }

void sftr_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::uint32_t l = left.array(ws);
  if (!is_numeric_type(array_type(l, ws))) domner(ws);
  if (array_count(l, ws) != 1) lener(ws);
  const std::int32_t direction = getint(array_type(l, ws), array_data(l, ws), ws);
  if (direction != 1 && direction != -1) domner(ws);

  ArrayInfo r = array_info(right.array(ws), ws);
  const bool chars = r.type == ET_CHAR;
  if (!chars && !is_numeric(r.type)) domner(ws);
  // A numeric argument holds the codes to translate, one per element, each
  // a whole number 0–255, read element by element (booleans bit by bit).
  if (!chars)
    for (std::uint64_t i = 0; i < r.count; ++i) {
      const std::int32_t code = int_at(r, i, ws);
      if (code < 0 || code > 255) domner(ws);
      if ((i & kHostPollMask) == kHostPollMask) check_attention(ws);
    }
  const std::vector<std::uint32_t> shape = shape_of(r, ws);
  const std::uint32_t z = array_data(push_result_to_fill(new_array(ET_CHAR, r.rank, shape.data(), ws), ws), ws);
  r = array_info(right.array(ws), ws);
  if (!chars)
    for (std::uint64_t i = 0; i < r.count; ++i) wr8(ws, z + i, static_cast<std::uint32_t>(int_at(r, i, ws)));
  // Translated in pieces, with a poll for an attention after each; the
  // codes of a numeric argument in place.
  constexpr std::uint64_t kPiece = kHostPollMask + 1;
  const std::uint32_t source = chars ? r.data : z;
  for (std::uint64_t done = 0; done < r.count; done += kPiece) {
    const int n = static_cast<int>(std::min<std::uint64_t>(kPiece, r.count - done));
    quadtr(reinterpret_cast<const char*>(ws + source + done), reinterpret_cast<char*>(ws + z + done), n, direction);
    check_attention(ws);
  }
}

}  // namespace zema
