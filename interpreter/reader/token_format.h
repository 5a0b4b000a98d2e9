// The byte format of a token line: its layout, its tags, and one reader and
// one writer for each field whose encoding is the line's own (statement
// lengths, the count and tag that close a counted token, and the
// little-endian integers they are made of). Every routine that walks or
// writes token lines goes through these, so the format is defined once.
//
// TokenLine (offsets from the object; the owner word at -4 is the kill slot
// 0x174 while the line is built):
//   +0  b  owner kind 0          +1  b  0x42 (0x40 token line, 0x02 new line;
//   +2  h  control depth                  definition adds 0x04 header, 0x80 locked)
//   +4  w  size: 23 / 27 while being built, then header + statements + end
//          marker rounded up to 4
//   +8  w  next line of the same function, 0
//   +12 w  0 (function definition's)
//   +16 h  label: its symbol token, machine order; 0 when none
//   +18    statements, then a u16 zero
// Statement: u16 length in the machine's order, low byte first here
// (counting itself, the tag and the tokens), or 0xFFFF and a u32 length
// likewise (counting its 6 bytes, tag and tokens); the opening tag 0x01;
// the tokens left to right. An image saved in the other byte order has
// its statement lengths turned when it is loaded.
// Every token ends in its tag byte (TokenTag); an even last byte ends a
// 2-byte symbol token, high byte first. A counted token (literal, comment)
// ends in its count and tag: a u16 count low byte first when below 0xFFFF,
// else a u32 count low byte first and then 0xFFFF.
#pragma once

#include <cstdint>
#include <cstring>

#include "interpreter/workspace/workspace.h"

namespace zema {

// ---- token-line layout --------------------------------------------------------

// Offsets in a token line (a heap object) and its sizes.
namespace tl {
constexpr std::uint32_t Marks = 1;     // b: kTokenLineMarks; a function line's marks (fnmark::)
constexpr std::uint32_t CsDepth = 2;   // h: control-structure depth for listing
constexpr std::uint32_t Size = 4;      // w: object size (obj::Size)
constexpr std::uint32_t Next = 8;      // w: the function's next line, 0 for none
constexpr std::uint32_t DefWord = 12;  // w: 0 when made; a function line's own words (fnl::)
constexpr std::uint32_t Label = 16;    // h: the label's symbol token, 0 for none
constexpr std::uint32_t Body = 18;     // the first statement
constexpr std::uint32_t kInitialShort = 23;  // size of a fresh line, its first statement short form
constexpr std::uint32_t kInitialLong = 27;   // the same, long form
constexpr std::uint32_t kShortHead = 3;  // length and tag of a short-form statement
constexpr std::uint32_t kLongHead = 7;   // 0xFFFF, u32 length and tag
constexpr std::uint32_t kShortLengthMax = 0xFFFE;  // the longest short-form statement
}  // namespace tl

// The marks byte of a token line made by the tokeniser.
constexpr std::uint8_t kTokenLineMarks = 0x42;

// Tags of the tokens that are not names or one-byte tokens (odd, so that
// an even last byte is a symbol token's).
enum TokenTag : std::uint8_t {
  TT_STATEMENT = 0x01,
  TT_COMMENT = 0x03,  // 0x00, blanks before ⍝ (u16 high first), text, count, tag
  TT_BOOL = 0x05,
  TT_INT = 0x07,
  TT_FLOAT = 0x09,
  TT_CHARS = 0x0B,     // written in single quotes
  TT_DQ_CHARS = 0x11,  // written in double quotes
  TT_ZILDE = 0x15,
};

// ---- little-endian integers -----------------------------------------------------

// The u16 / u32 at `off`, low byte first whatever the machine's order.
inline std::uint32_t get_le16(Ws ws, std::uint32_t off) { return ws[off] | (std::uint32_t(ws[off + 1]) << 8); }
// The u32 at `off`, low byte first.
inline std::uint32_t get_le32(Ws ws, std::uint32_t off) { return get_le16(ws, off) | (get_le16(ws, off + 2) << 16); }
// Writes the low 16 / all 32 bits of v at `off`, low byte first.
inline void set_le16(Ws ws, std::uint32_t off, std::uint32_t v) {
  ws[off] = static_cast<std::uint8_t>(v);
  ws[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Writes the low 32 bits of v at `off`, low byte first.
inline void set_le32(Ws ws, std::uint32_t off, std::uint32_t v) {
  set_le16(ws, off, v);
  set_le16(ws, off + 2, v >> 16);
}

// ---- statements -------------------------------------------------------------------

// The first u16 of a long-form length field.
constexpr std::uint32_t kLongLengthMark = 0xFFFF;

// Bytes before a statement's first token (length field and opening tag).
constexpr std::uint32_t statement_head(bool long_form) { return long_form ? tl::kLongHead : tl::kShortHead; }

// Whether the statement at `s` has the long-form length field.
inline bool statement_is_long(Ws ws, std::uint32_t s) { return get_le16(ws, s) == kLongLengthMark; }

// The length of the statement at `s` (from its length field to its end);
// 0 at the line's end marker.
inline std::uint32_t get_statement_length(Ws ws, std::uint32_t s) {
  const std::uint32_t n = get_le16(ws, s);
  return n == kLongLengthMark ? get_le32(ws, s + 2) : n;
}
// Sets the length of the statement at `s`, in the form its field has
// (a short-form length must not exceed tl::kShortLengthMax).
inline void set_statement_length(Ws ws, std::uint32_t s, std::uint32_t length) {
  if (statement_is_long(ws, s)) set_le32(ws, s + 2, length);
  else set_le16(ws, s, length);
}

// Bytes before the first token of the statement at `s`.
inline std::uint32_t get_statement_head(Ws ws, std::uint32_t s) { return statement_head(statement_is_long(ws, s)); }

// Writes an empty statement at `s` in the form given: its length field
// (the head's own length) and the opening tag. Answers the head's length,
// the offset of the first token from `s`.
inline std::uint32_t set_statement_start(Ws ws, std::uint32_t s, bool long_form) {
  const std::uint32_t head = statement_head(long_form);
  if (long_form) {
    set_le16(ws, s, kLongLengthMark);
    set_le32(ws, s + 2, head);
  } else {
    set_le16(ws, s, head);
  }
  wr8(ws, s + head - 1, TT_STATEMENT);
  return head;
}

// Writes the line's end marker (a zero length) at `at`.
inline void set_line_end(Ws ws, std::uint32_t at) { set_le16(ws, at, 0); }

// Turns the statements of the finished token line at `line` that have the
// long length field into the short form, in place: each moves down by
// the bytes it no longer needs, and the bytes freed at the line's end up
// to its object size are zeroed. False, nothing changed, when a statement
// is too long for the short form; a line without one is left as it is.
inline bool shorten_statements(Ws ws, std::uint32_t line) {
  constexpr std::uint32_t saved = tl::kLongHead - tl::kShortHead;
  bool any = false;
  for (std::uint32_t s = line + tl::Body, n; (n = get_statement_length(ws, s)) != 0; s += n) {
    if (!statement_is_long(ws, s)) continue;
    if (n - saved > tl::kShortLengthMax) return false;
    any = true;
  }
  if (!any) return true;
  std::uint32_t from = line + tl::Body, to = from;
  for (std::uint32_t n; (n = get_statement_length(ws, from)) != 0; from += n) {
    if (!statement_is_long(ws, from)) {
      std::memmove(ws + to, ws + from, n);
      to += n;
      continue;
    }
    std::memmove(ws + to + tl::kShortHead - 1, ws + from + tl::kLongHead - 1, n - (tl::kLongHead - 1));
    set_le16(ws, to, n - saved);
    to += n - saved;
  }
  set_line_end(ws, to);
  std::memset(ws + to + 2, 0, line + rd32(ws, line + tl::Size) - (to + 2));
  return true;
}

// ---- counted tokens -----------------------------------------------------------------

// Bytes of the count and tag that close a counted token of count n.
constexpr std::uint32_t count_trailer_size(std::uint32_t n) { return n < kLongLengthMark ? 3 : 7; }

// Writes count n and `tag` from `at` (just after the token's contents);
// answers the offset after the tag.
inline std::uint32_t set_count_and_tag(Ws ws, std::uint32_t at, std::uint32_t n, std::uint8_t tag) {
  if (n < kLongLengthMark) {
    set_le16(ws, at, n);
    at += 2;
  } else {
    set_le32(ws, at, n);
    set_le16(ws, at + 4, kLongLengthMark);
    at += 6;
  }
  wr8(ws, at, tag);
  return at + 1;
}

// Reads the count that ends just before `cursor` (the offset of the tag)
// and moves the cursor back to the count's first byte.
inline std::uint32_t get_count(Ws ws, std::uint32_t& cursor) {
  std::uint32_t n = get_le16(ws, cursor - 2);
  cursor -= 2;
  if (n == kLongLengthMark) {
    n = get_le32(ws, cursor - 4);
    cursor -= 4;
  }
  return n;
}

// Steps back over the body of the token whose tag `tag` lies at `cursor`
// (the cursor already before the tag), checking every step against
// `first`, the statement's first token byte: a literal's count and data
// (bits packed 32 to 4 bytes), nothing for a one-byte token. False, the
// cursor somewhere inside, when the count or data would start before
// `first`. Reads `bytes` only (a workspace, or an image being converted).
inline bool skip_token_back(const std::uint8_t* bytes, std::uint32_t first, std::uint32_t& cursor, std::uint8_t tag) {
  std::uint32_t unit;
  switch (tag) {
    case TT_COMMENT:
    case TT_CHARS:
    case TT_DQ_CHARS: unit = 1; break;
    case TT_BOOL: unit = 0; break;
    case TT_INT: unit = 4; break;
    case TT_FLOAT: unit = 8; break;
    default: return true;  // a one-byte token
  }
  const auto le16 = [bytes](std::uint32_t at) { return bytes[at] | (std::uint32_t(bytes[at + 1]) << 8); };
  if (cursor - first < 2) return false;
  std::uint32_t count = le16(cursor - 2);
  cursor -= 2;
  if (count == kLongLengthMark) {
    if (cursor - first < 4) return false;
    count = le16(cursor - 4) | (le16(cursor - 2) << 16);
    cursor -= 4;
  }
  const std::uint64_t body =
      unit == 0 ? (count == 0 ? 0 : (std::uint64_t(count) - 1) / 32 * 4 + 4) : std::uint64_t(unit) * count;
  if (body > cursor - first) return false;
  cursor -= static_cast<std::uint32_t>(body);
  return true;
}

// Walks the token line at `line` of `bytes`, which must end by `end`, as
// the engine reads it: its label word (f(offset, true) when it is not 0,
// the word in the machine's order), then each statement (its length field
// inside the line with room for the line's end marker after it, its
// opening tag) and its tokens from the right, each counted token stepped
// over and each 2-byte symbol token given to f(offset, false) (high byte
// first), ending exactly at the statement's head. Answers false at the
// first thing that does not hold, or as soon as f answers false; true at
// the end marker. Reads `bytes` only (a workspace, an overlay, an image).
template <class F>
bool walk_token_line(const std::uint8_t* bytes, std::uint32_t line, std::uint64_t end, F&& f) {
  const auto le16 = [bytes](std::uint64_t at) { return bytes[at] | (std::uint32_t(bytes[at + 1]) << 8); };
  if (end < std::uint64_t(line) + tl::Body + 2) return false;
  if (le16(line + tl::Label) != 0 && !f(line + tl::Label, true)) return false;
  std::uint64_t s = std::uint64_t(line) + tl::Body;
  for (;;) {
    if (s + 2 > end) return false;
    std::uint32_t length = le16(s);
    if (length == 0) return true;
    const bool long_form = length == kLongLengthMark;
    if (long_form) {
      if (s + 6 > end) return false;
      length = le16(s + 2) | (le16(s + 4) << 16);
    }
    const std::uint32_t head = statement_head(long_form);
    if (length < head || s + length + 2 > end) return false;
    if (bytes[s + head - 1] != TT_STATEMENT) return false;
    const auto first = static_cast<std::uint32_t>(s + head);
    auto cursor = static_cast<std::uint32_t>(s + length);
    while (cursor > first) {
      const std::uint8_t b = bytes[cursor - 1];
      if ((b & 1) == 0) {
        if (cursor - first < 2 || !f(cursor - 2, false)) return false;
        cursor -= 2;
        continue;
      }
      --cursor;  // the tag
      if (!skip_token_back(bytes, first, cursor, b)) return false;
    }
    s += length;
  }
}

}  // namespace zema
