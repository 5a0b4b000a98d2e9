// ⎕DBR (blanks deleted from a text) and monadic ⎕1421 (the storage of a
// value as hexadecimal digits).
#include <array>
#include <cstdint>
#include <new>
#include <string>

#include "host/charset.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

// Only this code counts as a blank.
constexpr std::uint8_t kDumpBlank = 0x20;
constexpr std::uint8_t kDumpCarriageReturn = 0x0D;

// ⎕DBR needs this much free space to start, and its result must leave
// kDbrKeep bytes of it free.
constexpr std::uint32_t kDbrRoom = 300;
constexpr std::uint32_t kDbrKeep = 274;

// A character argument of rank 0 or 1 (DOMAIN ERROR, RANK ERROR) as its
// characters.
std::string text_argument(std::uint32_t a, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  return std::string(reinterpret_cast<const char*>(ws + array_data(a, ws)), array_count(a, ws));
}

// Index of the first character at or after `i` that is not a blank.
std::size_t skpsp(const std::string& s, std::size_t i) {
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) == kDumpBlank) ++i;
  return i;
}

// The text with its blanks deleted around the delimiters `set` (256 flags):
// leading and trailing blanks go, blanks after a delimiter go, a blank
// delimiter leaves one blank before the next character that is not a
// delimiter, and blanks before a delimiter that is not a blank go.
std::string delete_blanks(const std::string& text, const bool* set) {
  std::string out;
  out.reserve(text.size());
  std::size_t pending = 0;
  std::size_t i = skpsp(text, 0);
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i++]);
    if (set[c]) {
      if (c == kDumpBlank) {
        pending = 1;
      } else {
        pending = 0;
        out.push_back(static_cast<char>(c));
      }
      i = skpsp(text, i);
    } else if (c == kDumpBlank) {
      ++pending;
    } else {
      out.append(pending, static_cast<char>(kDumpBlank));
      pending = 0;
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Both forms: `delimiters` null for the monadic form. The workspace is
// compacted first, so that the free space measured is all there is.
void qdbr_common(const SfArg* delimiters, SfArg right, Ws ws) {
  force_gcol(ws);
  bool set[256] = {};
  if (delimiters) {
    const std::string d = text_argument(delimiters->array(ws), ws);
    for (char ch : d) {
      const auto c = static_cast<std::uint8_t>(ch);
      if (set[c]) domner(ws);
      set[c] = true;
    }
  }
  if (!delimiters || array_count(delimiters->array(ws), ws) == 0) set[kDumpBlank] = true;
  const std::int64_t free = std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop);
  std::string out;
  try {
    const std::string text = text_argument(right.array(ws), ws);
    if (free < kDbrRoom) ws_full(ws);
    out = delete_blanks(text, set);
  } catch (const std::bad_alloc&) {
    ws_full(ws);  // the host could not hold the text
  }
  if (std::int64_t(out.size()) > free - kDbrKeep) ws_full(ws);
  push_result(new_char_vector(out, ws), ws);
}

// The hexadecimal digits in internal characters.
const std::uint8_t* hextab() {
  static const auto table = [] {
    std::array<std::uint8_t, 16> t{};
    for (int i = 0; i < 16; ++i) t[i] = convert_from_unicode(static_cast<std::uint32_t>("0123456789ABCDEF"[i]));
    return t;
  }();
  return table.data();
}

// Writes byte `b` as two hexadecimal digits, the high one first.
void puthex_b(std::uint8_t b, std::uint8_t* to) {
  to[0] = hextab()[b >> 4];
  to[1] = hextab()[b & 0x0F];
}

}  // namespace

void qdbr_monadic(SfArg right, Ws ws) { qdbr_common(nullptr, right, ws); }

void qdbr_dyadic(SfArg left, SfArg right, Ws ws) { qdbr_common(&left, right, ws); }

void q1421_monadic(SfArg right, Ws ws) {
  const std::uint32_t size = rd32(ws, right.array(ws) + obj::Size) & ~3u;
  const std::uint64_t length = std::uint64_t(size / 4) * 9;
  if (length > 0x7FFFFF00u) ws_full(ws);
  const auto n = static_cast<std::uint32_t>(length);
  const std::uint32_t z = new_array(ET_CHAR, 1, &n, ws);
  // The allocation may have moved the argument.
  const std::uint8_t* from = ws + right.array(ws);
  std::uint8_t* to = ws + array_data(z, ws);
  for (std::uint32_t group = 0; group < size / 4; ++group) {
    for (int k = 0; k < 4; ++k) puthex_b(from[4 * group + k], to + 2 * k);
    to[8] = (group + 1) % 8 == 0 ? kDumpCarriageReturn : kDumpBlank;
    to += 9;
  }
  push_result(z, ws);
}

}  // namespace zema
