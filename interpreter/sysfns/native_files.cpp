// The ⎕N functions: host files tied to numbers, read and written under the
// conversion codes of native_conversion.h through the task's native-file
// layer (files/native_files.h).
//
// Names are handed to the layer straight from the argument's storage, and
// data is read into and written from the workspace: the result's own
// storage, the argument's storage, or the free space above the heap top as
// the scratch area of a converted write. Nothing is allocated outside the
// workspace for an APL line. Numbers may be floats where an offset, size or
// count passes the integer range: files of 2 GiB and more work.
#include <cmath>
#include <cstring>

#include "files/native_files.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/sysfns/native_conversion.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

// Free space kept above a result or scratch area written at the heap top.
constexpr std::int64_t kKeepFree = 256;
// The least free space for a converted write and for ⎕NTYPE.
constexpr std::uint32_t kLeastScratch = 1000;
// A vector's header: prefix, type and rank, one axis.
constexpr std::uint32_t kVectorHeader = obj::Shape + 4;
// The largest integer every double below it holds exactly.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// ---- arguments ----

// Up to five numbers of a numeric argument.
struct Numbers {
  std::int64_t v[5] = {};
  std::uint32_t n = 0;
  std::int64_t at(std::uint32_t i, std::int64_t absent) const { return i < n ? v[i] : absent; }
};

// A float as a whole number: exact values, values within the integer fuzz
// of a 32-bit integer, and beyond that range whole values up to 2^53 (a
// double holds no larger offset exactly).
bool native_whole_number(double d, std::int64_t* out) {
  std::int32_t i;
  if (dblint(d, i)) {
    *out = i;
    return true;
  }
  if (std::isfinite(d) && std::fabs(d) <= kExactLimit && d == std::floor(d)) {
    *out = static_cast<std::int64_t>(d);
    return true;
  }
  return false;
}

// The elements of a numeric argument: DOMAIN ERROR for another type, RANK
// ERROR beyond a vector, LENGTH ERROR for fewer than `least` or more than
// `most` elements, DOMAIN ERROR for an element that is not whole.
Numbers numeric_argument(SfArg arg, std::uint32_t least, std::uint32_t most, Ws ws) {
  const std::uint32_t a = arg.array(ws);
  const std::uint8_t type = array_type(a, ws);
  if (!is_numeric_type(type)) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n < least || n > most) lener(ws);
  Numbers r;
  r.n = n;
  const std::uint8_t* p = ws + array_data(a, ws);
  for (std::uint32_t i = 0; i < n; ++i) {
    switch (type) {
      case ET_BOOL: r.v[i] = (p[4 * (i / 32) + 3 - (i % 32) / 8] >> (7 - i % 8)) & 1; break;
      case ET_INT: {
        std::int32_t x;
        std::memcpy(&x, p + 4 * i, 4);
        r.v[i] = x;
        break;
      }
      default: {
        double d;
        std::memcpy(&d, p + 8 * i, 8);
        if (!native_whole_number(d, &r.v[i])) domner(ws);
      }
    }
  }
  return r;
}

// A number that must lie in [low, high]: DOMAIN ERROR outside.
std::int64_t in_range(std::int64_t v, std::int64_t low, std::int64_t high, Ws ws) {
  if (v < low || v > high) domner(ws);
  return v;
}
std::int32_t as_int32(std::int64_t v, Ws ws) {
  return static_cast<std::int32_t>(in_range(v, INT32_MIN, INT32_MAX, ws));
}

// The tie of a numeric argument: its first element, not 0 (DOMAIN ERROR).
std::int32_t tie_of(const Numbers& r, Ws ws) {
  const std::int32_t tie = as_int32(r.v[0], ws);
  if (tie == 0) domner(ws);
  return tie;
}

// A name: a character scalar or a non-empty character vector. Its
// characters stay in the workspace; nothing the handlers do between taking
// them and the layer's call moves them.
struct Name {
  const char* text = nullptr;
  std::int32_t length = 0;
};
Name name_argument(SfArg arg, Ws ws) {
  const std::uint32_t a = arg.array(ws);
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n == 0) domner(ws);
  if (n > INT32_MAX) domner(ws);
  return Name{reinterpret_cast<const char*>(ws + array_data(a, ws)), static_cast<std::int32_t>(n)};
}

bool is_native_character(SfArg arg, Ws ws) { return array_type(arg.array(ws), ws) == ET_CHAR; }

const std::uint8_t* mount_table(Ws ws) { return &lowglobals(ws).mount[0][0]; }

// ---- results ----

// The empty result of the functions that give nothing: a 0 by 0 matrix.
void push_nothing(Ws ws) {
  const std::uint32_t shape[2] = {0, 0};
  push_result(new_array(ET_CHAR, 2, shape, ws), ws);
}

// An integer, or a float beyond the integer range.
void push_number(std::int64_t v, Ws ws) {
  if (v >= INT32_MIN && v <= INT32_MAX) push_result(new_int_scalar(static_cast<std::int32_t>(v), ws), ws);
  else push_result(new_float_scalar(static_cast<double>(v), ws), ws);
}

// The free space above the heap top: where the layer writes a result,
// `room` bytes of it (what is kept free taken off), and the room to hand to
// adopt_host_result. The heap is compacted first when fewer than `least`
// bytes would be left, so that released objects count; WS FULL when there
// are still fewer.
struct FreeArea {
  std::uint8_t* at = nullptr;
  std::int64_t room = 0;
  std::int32_t adopt_room = 0;
};
FreeArea free_area(std::uint32_t least, Ws ws) {
  FreeArea f;
  f.at = host_result_area(static_cast<std::uint32_t>(least + kKeepFree), &f.adopt_room, ws);
  f.room = std::int64_t(f.adopt_room) - kKeepFree;
  if (f.room < std::int64_t(least)) ws_full(ws);
  return f;
}

// A result that did not fit the free area (the layer answered WS FULL, or
// no room was left for it) fits the space released objects hold once the
// heap is compacted: true when there were any and the heap was compacted,
// for the caller to take a new area and try once more; false when WS FULL
// stands.
bool compacted_for_room(int rc, bool first_try, Ws ws) {
  if (rc != E_WS_FULL || !first_try || rd32(ws, hdr::Garbage) == 0) return false;
  force_gcol(ws);
  return true;
}

// Writes a vector header at `at` for n elements of `type`; answers the
// object's size.
std::uint32_t write_vector_header(std::uint8_t* at, std::uint8_t type, std::uint64_t n) {
  std::uint64_t data = 0;
  switch (type) {
    case ET_BOOL: data = ((n + 31) / 32) * 4; break;
    case ET_CHAR: data = n; break;
    case ET_FLOAT: data = 8 * n; break;
    default: data = 4 * n;
  }
  const auto size = static_cast<std::uint32_t>(kVectorHeader + data);
  std::memset(at, 0, 8);
  std::memcpy(at + obj::Size, &size, 4);
  at[obj::Type] = type;
  at[obj::Flags9] = 0;
  const std::uint16_t rank4 = 4;
  std::memcpy(at + obj::Rank4, &rank4, 2);
  const auto length = static_cast<std::uint32_t>(n);
  std::memcpy(at + obj::Shape, &length, 4);
  return size;
}

// ---- failures ----

// Raises what a layer call answered: 4 WS FULL; 120 the attention that
// ended a wait; 68 FILE I/O ERROR, its text shown in the session first
// unless an error trap will take it.
void check(int rc, Ws ws) {
  if (rc == 0) return;
  if (rc == E_WS_FULL) ws_full(ws);
  if (rc == E_INTERRUPT) {
    poll_attention(ws);
    intptr_attn(ws);
  }
  if (rd32(ws, hdr::TrapWord) == 0) {
    force_gcol(ws);
    const std::uint32_t top = rd32(ws, hdr::HeapTop);
    const std::int64_t room = std::int64_t(rd32(ws, hdr::StackPointer)) - top - kKeepFree;
    std::int32_t length = 0;
    if (room > 0 && nerror(&length, reinterpret_cast<char*>(ws + top), room) == 0) {
      sup_lnout(length, reinterpret_cast<const char*>(ws + top), ws);
      sup_snd1c(0x0D, ws);
    }
  }
  int major = 0, minor = 0;
  et_tab_pair(ertabn(E_FILE_IO), &major, &minor);
  error(E_FILE_IO, major, minor, ws);
}

// ---- writing ----

// Writes the array of `data` to `tie` at `offset` (−1 the position, −2 the
// end) under `code`, then pushes the empty result.
void sfnwrite_common(std::int32_t tie, std::int64_t offset, std::int64_t code_number, SfArg data, Ws ws) {
  const ConversionCode* code = find_conversion_code(code_number);
  if (!code) domner(ws);
  std::uint32_t a = data.array(ws);
  const std::uint64_t n = array_count(a, ws);
  if (n == 0) return push_nothing(ws);
  const std::uint8_t type = array_type(a, ws);
  if (is_direct_write(*code, type)) {
    check(nwrite(tie, code->code, offset, static_cast<std::int64_t>(direct_write_bytes(type, n)),
                 ws + array_data(a, ws)),
          ws);
    return push_nothing(ws);
  }
  const FreeArea area = free_area(kLeastScratch, ws);
  std::uint8_t* scratch = area.at;
  const std::int64_t room = area.room;
  a = data.array(ws);  // compaction may have moved it
  const ConvertSource source{type, ws + array_data(a, ws), n};
  std::uint64_t next = 0;
  for (bool first = true; next < n; first = false) {
    const std::uint64_t before = next;
    std::size_t bytes = 0;
    if (convert_data(*code, source, &next, scratch, static_cast<std::size_t>(room), &bytes) != ConvertResult::Ok)
      domner(ws);
    // Whatever does not fit in the first chunk is checked now, so that a
    // value the code cannot hold is refused before anything is written.
    if (first && next < n && check_convertible(*code, source, next) != ConvertResult::Ok) domner(ws);
    if (next == before) ws_full(ws);
    check(nwrite(tie, code->code, first ? offset : -1, static_cast<std::int64_t>(bytes), scratch), ws);
  }
  push_nothing(ws);
}

// ⎕NTIE and ⎕NCREATE: the tie given, or the next free one for 0.
void tie_result(std::int32_t asked, std::int32_t tie, Ws ws) {
  if (asked == 0) push_result(new_int_scalar(tie, ws), ws);
  else push_nothing(ws);
}

}  // namespace

void sfnappend_dyadic(SfArg left, SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 2, ws);
  const std::int32_t tie = tie_of(r, ws);
  sfnwrite_common(tie, -2, r.at(1, 0), left, ws);
}

void sfnwrite_dyadic(SfArg left, SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 3, ws);
  const std::int32_t tie = tie_of(r, ws);
  sfnwrite_common(tie, r.at(2, -1), r.at(1, 0), left, ws);
}

void sfnreplace_dyadic(SfArg left, SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 3, ws);
  const std::int32_t tie = tie_of(r, ws);
  sfnwrite_common(tie, r.at(1, -1), r.at(2, 0), left, ws);
}

void sfncreate_dyadic(SfArg left, SfArg right, Ws ws) {
  const Name name = name_argument(left, ws);
  const Numbers r = numeric_argument(right, 1, 2, ws);
  const std::int32_t asked = as_int32(r.v[0], ws);
  const std::int32_t permission = as_int32(in_range(r.at(1, 438), 0, 07777, ws), ws);
  const std::int32_t tie = asked == 0 ? nget_next_tie() : asked;
  check(ncreate(name.text, name.length, tie, permission, mount_table(ws)), ws);
  tie_result(asked, tie, ws);
}

void sfntie_dyadic(SfArg left, SfArg right, Ws ws) {
  const Name name = name_argument(left, ws);
  const Numbers r = numeric_argument(right, 1, 3, ws);
  const std::int32_t asked = as_int32(r.v[0], ws);
  const auto mode = static_cast<std::int32_t>(in_range(r.at(1, 2), 0, 6, ws));
  const auto flag = static_cast<std::int32_t>(in_range(r.at(2, 0), 0, 1, ws));
  const std::int32_t tie = asked == 0 ? nget_next_tie() : asked;
  check(ntie(name.text, name.length, tie, mode, flag, mount_table(ws)), ws);
  tie_result(asked, tie, ws);
}

void sfnuntie_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  // Every element is checked before the first is untied.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t type = array_type(a, ws);
    const std::uint8_t* p = ws + array_data(a, ws);
    if (type == ET_FLOAT) {
      double d;
      std::memcpy(&d, p + 8 * i, 8);
      std::int64_t v;
      if (!native_whole_number(d, &v)) domner(ws);
      as_int32(v, ws);
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t type = array_type(a, ws);
    const std::uint8_t* p = ws + array_data(a, ws);
    std::int64_t v = 0;
    if (type == ET_BOOL) {
      v = (p[4 * (i / 32) + 3 - (i % 32) / 8] >> (7 - i % 8)) & 1;
    } else if (type == ET_INT) {
      std::int32_t x;
      std::memcpy(&x, p + 4 * i, 4);
      v = x;
    } else {
      double d;
      std::memcpy(&d, p + 8 * i, 8);
      (void)native_whole_number(d, &v);
    }
    check(nuntie(static_cast<std::int32_t>(v)), ws);
  }
  push_nothing(ws);
}

void sfnerase_monadic(SfArg right, Ws ws) {
  const Name name = name_argument(right, ws);
  check(nerase(name.text, name.length, 0, mount_table(ws)), ws);
  push_nothing(ws);
}

void sfnerase_dyadic(SfArg left, SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 1, ws);
  const std::int32_t tie = tie_of(r, ws);
  const Name name = name_argument(left, ws);
  check(nerase(name.text, name.length, tie, mount_table(ws)), ws);
  push_nothing(ws);
}

void sfnrename_dyadic(SfArg left, SfArg right, Ws ws) {
  const Name new_name = name_argument(left, ws);
  if (is_native_character(right, ws)) {
    const Name old_name = name_argument(right, ws);
    check(nrename(old_name.text, old_name.length, new_name.text, new_name.length, 0, mount_table(ws)), ws);
  } else {
    const Numbers r = numeric_argument(right, 1, 1, ws);
    const std::int32_t tie = tie_of(r, ws);
    check(nrename("", 0, new_name.text, new_name.length, tie, mount_table(ws)), ws);
  }
  push_nothing(ws);
}

void sfnresize_dyadic(SfArg left, SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 1, ws);
  const std::int32_t tie = tie_of(r, ws);
  const Numbers size = numeric_argument(left, 1, 1, ws);
  // A size the host cannot take (a negative one) is its to refuse.
  check(nresize(tie, size.v[0]), ws);
  push_nothing(ws);
}

void sfnsize_monadic(SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 1, ws);
  const std::int32_t tie = tie_of(r, ws);
  std::int64_t size = 0;
  check(nsize(&size, tie), ws);
  push_number(size, ws);
}

void sfnread_monadic(SfArg right, Ws ws) {
  const Numbers r = numeric_argument(right, 1, 4, ws);
  const std::int32_t tie = tie_of(r, ws);
  const ConversionCode* code = find_conversion_code(r.at(1, 0));
  if (!code) domner(ws);
  std::int64_t count = in_range(r.at(2, -1), -1, INT64_MAX / 64, ws);
  // An offset the host cannot seek to is its to refuse.
  const std::int64_t offset = in_range(r.at(3, -1), INT64_MIN / 2, INT64_MAX / 2, ws);
  if (code->code == 11 && count != -1) count *= 8;
  if (count == 0) {
    const std::uint32_t none = 0;
    return push_result(new_array(code->type, 1, &none, ws), ws);
  }
  FreeArea area;
  std::int64_t n = 0;
  for (bool first = true;; first = false) {
    area = free_area(kVectorHeader, ws);
    std::int64_t room = area.room - kVectorHeader;
    // Room for the result's storage: a boolean result fills whole words; a
    // widened one (16-bit integers, singles) takes twice the bytes read.
    if (code->type == ET_BOOL) room = std::min<std::int64_t>(room - 4, 0x1FFFFFFF);
    if (code->code == 163 || code->code == -163 || (code->type == ET_FLOAT && code->bits == 32)) room /= 2;
    // A read refused for room leaves the file position where it was.
    const int rc =
        room <= 0 ? E_WS_FULL : nread(&n, area.at + kVectorHeader, room, tie, code->code, count, code->bits, offset);
    if (compacted_for_room(rc, first, ws)) continue;
    check(rc, ws);
    break;
  }
  std::uint8_t* at = area.at;
  if (n < 0 || n > 0x7FFFFFFF) ws_full(ws);
  convert_read_in_place(*code, at + kVectorHeader, static_cast<std::size_t>(n));
  write_vector_header(at, code->type, static_cast<std::uint64_t>(n));
  adopt_host_result(area.adopt_room, ws);
}

void sfnlock_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (is_numeric_type(array_type(a, ws)) && array_rank(a, ws) == 0) ranker(ws);
  const Numbers r = numeric_argument(right, 2, 5, ws);
  const std::int32_t tie = tie_of(r, ws);
  const auto type = static_cast<std::int32_t>(in_range(r.v[1], 0, 2, ws));
  // ¯1 is the rest of the file; any other length, and the start, go to the
  // host as they are (a negative length counts back from the start; a
  // range before the file's start is refused there).
  const std::int64_t length = r.at(2, -1);
  if (length == 0) domner(ws);
  const std::int64_t start = r.at(3, 0);
  const auto timeout = static_cast<std::int32_t>(in_range(r.at(4, 10000), -1, INT32_MAX, ws));
  check(nlock(tie, type, length, start, timeout), ws);
  push_nothing(ws);
}

namespace {

// The file of ⎕NTYPE's right argument: a name, or a tie.
struct FileRef {
  Name name;
  std::int32_t tie = 0;
};
FileRef native_file_argument(SfArg right, Ws ws) {
  FileRef f;
  if (is_native_character(right, ws)) f.name = name_argument(right, ws);
  else f.tie = tie_of(numeric_argument(right, 1, 1, ws), ws);
  return f;
}

// Item k of a nested vector (its offset), or of a simple one the whole.
struct Text {
  const char* text = "";
  std::int32_t length = 0;
};
Text text_item(std::uint32_t item, Ws ws) {
  if (array_type(item, ws) != ET_CHAR) domner(ws);
  if (array_rank(item, ws) > 1) ranker(ws);
  return Text{reinterpret_cast<const char*>(ws + array_data(item, ws)), static_cast<std::int32_t>(array_count(item, ws))};
}

}  // namespace

void sfntype_monadic(SfArg right, Ws ws) {
  const FileRef f = native_file_argument(right, ws);
  const FreeArea area = free_area(kLeastScratch, ws);
  std::uint8_t* at = area.at;
  const std::int64_t room = area.room;
  // The type and creator are read above where the result goes.
  char* texts = reinterpret_cast<char*>(at + room / 2);
  std::int32_t type_length = 0, creator_length = 0;
  check(nreadtype(f.name.text, f.name.length, f.tie, texts, &type_length, &creator_length, room / 2, mount_table(ws)),
        ws);
  if (type_length < 0 || creator_length < 0 || type_length + creator_length > 500) ws_full(ws);
  // A nested vector of two character vectors; the texts (the type, a NUL,
  // the creator) lie far enough above to be copied down.
  const std::int32_t lengths[2] = {type_length, creator_length};
  const char* sources[2] = {texts, texts + type_length + 1};
  std::uint32_t offset = kVectorHeader + 8;
  std::uint8_t* nested = at;
  write_vector_header(nested, ET_NESTED, 2);
  for (int k = 0; k < 2; ++k) {
    std::memcpy(nested + kVectorHeader + 4 * k, &offset, 4);
    const std::uint32_t size = write_vector_header(nested + offset, ET_CHAR, static_cast<std::uint64_t>(lengths[k]));
    std::memmove(nested + offset + kVectorHeader, sources[k], static_cast<std::size_t>(lengths[k]));
    offset += (size + 3) & ~3u;
  }
  std::memcpy(nested + obj::Size, &offset, 4);
  adopt_host_result(area.adopt_room, ws);
}

void sfntype_dyadic(SfArg left, SfArg right, Ws ws) {
  const FileRef f = native_file_argument(right, ws);
  const std::uint32_t a = left.array(ws);
  Text type, creator;
  if (array_type(a, ws) == ET_NESTED) {
    if (array_rank(a, ws) != 1) ranker(ws);
    if (array_count(a, ws) != 2) lener(ws);
    const std::uint32_t data = array_data(a, ws);
    type = text_item(a + rd32(ws, data), ws);
    creator = text_item(a + rd32(ws, data + 4), ws);
  } else {
    type = text_item(a, ws);
  }
  check(ntype(f.name.text, f.name.length, f.tie, type.text, type.length, creator.text, creator.length,
              mount_table(ws)),
        ws);
  push_nothing(ws);
}

void sfnnames(Ws ws) {
  FreeArea area;
  std::int32_t rows = 0, columns = 0;
  for (bool first = true;; first = false) {
    area = free_area(obj::Shape + 8, ws);
    const int rc =
        nnames(&rows, &columns, reinterpret_cast<char*>(area.at + obj::Shape + 8), area.room - (obj::Shape + 8));
    if (compacted_for_room(rc, first, ws)) continue;
    check(rc, ws);
    break;
  }
  std::uint8_t* at = area.at;
  const std::uint32_t size = obj::Shape + 8 + static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(columns);
  std::memset(at, 0, 8);
  std::memcpy(at + obj::Size, &size, 4);
  at[obj::Type] = ET_CHAR;
  at[obj::Flags9] = 0;
  const std::uint16_t rank4 = 8;
  std::memcpy(at + obj::Rank4, &rank4, 2);
  std::memcpy(at + obj::Shape, &rows, 4);
  std::memcpy(at + obj::Shape + 4, &columns, 4);
  adopt_host_result(area.adopt_room, ws);
}

void sfnnums(Ws ws) {
  FreeArea area;
  std::int32_t n = 0;
  for (bool first = true;; first = false) {
    area = free_area(kVectorHeader, ws);
    const int rc = nnums(&n, reinterpret_cast<std::int32_t*>(area.at + kVectorHeader), area.room - kVectorHeader);
    if (compacted_for_room(rc, first, ws)) continue;
    check(rc, ws);
    break;
  }
  std::uint8_t* at = area.at;
  write_vector_header(at, ET_INT, static_cast<std::uint64_t>(n));
  adopt_host_result(area.adopt_room, ws);
}

void sfnerror(Ws ws) {
  FreeArea area;
  std::int32_t n = 0;
  for (bool first = true;; first = false) {
    area = free_area(kVectorHeader, ws);
    const int rc = nerror(&n, reinterpret_cast<char*>(area.at + kVectorHeader), area.room - kVectorHeader);
    if (compacted_for_room(rc, first, ws)) continue;
    check(rc, ws);
    break;
  }
  std::uint8_t* at = area.at;
  write_vector_header(at, ET_CHAR, static_cast<std::uint64_t>(n));
  adopt_host_result(area.adopt_room, ws);
}

}  // namespace zema
