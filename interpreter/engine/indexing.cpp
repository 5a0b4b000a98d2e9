// Bracket lists: the entries between [ and ] (or a semicolon list in
// parentheses) collected into an index list, a nested vector whose elided
// positions hold offset 0.
#include "interpreter/engine/indexing.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/charset.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/scalar_expression.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

int bndx(int terminator, Ws ws) {
  // First pass: the positions and the room their values need.
  std::uint64_t total = 0;
  std::uint32_t positions = 1;
  std::uint32_t k = 0;
  for (;; ++k) {
    if (is_primer(k, ws)) synter_badline(ws);
    const std::uint32_t e = stack_entry_at(k, ws);
    const std::uint8_t c = rd8(ws, e) & 0x7F;
    if (c == terminator) break;
    if (c == TC_SEMICOLON) {
      ++positions;
    } else if (c == TC_VALUE) {
      total += rd32(ws, find_ws_entry(e, ws) + obj::Size);
    } else {
      synter_badline(ws);
    }
  }
  const std::uint32_t terminator_at = k;
  const std::uint64_t bytes = 8 + 4ull * positions + total;
  if (bytes > 0xFFFFFF00u) xwsfll(ws);
  const std::uint32_t list = getspc(static_cast<std::uint32_t>(bytes), ws);
  wr8(ws, list + obj::Type, ET_NESTED);
  wr16(ws, list + obj::Rank4, 4);
  wr32(ws, list + obj::Shape, positions);
  // Second pass: positions from the left, that is from the top down.
  int elided = 0;
  std::uint32_t at = list + obj::Shape + 4 + 4 * positions;
  std::uint32_t pos = 0;
  bool filled = false;
  for (std::uint32_t i = 0; i <= terminator_at; ++i) {
    const std::uint32_t e = stack_entry_at(i, ws);
    const std::uint8_t c = rd8(ws, e) & 0x7F;
    if (c == TC_VALUE) {
      const std::uint32_t v = find_ws_entry(e, ws);
      const std::uint32_t size = rd32(ws, v + obj::Size);
      std::memmove(ws + at, ws + v, size);
      wr8(ws, at, 0);
      wr32(ws, list + obj::Shape + 4 + 4 * pos, at - list);
      at += size;
      filled = true;
    } else {  // ; or the terminator ends a position
      if (!filled) {
        wr32(ws, list + obj::Shape + 4 + 4 * pos, 0);
        elided = 1;
      }
      ++pos;
      filled = false;
    }
  }
  // Cut the stack back to the terminator, which becomes the list.
  for (std::uint32_t i = 0; i < terminator_at; ++i) {
    StackEntry popped;
    unstack(popped, ws);
    release_entry(popped, ws);
  }
  settle_entry(stack_entry_at(0, ws), StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_INDEXLIST), 0, list}, ws);
  return elided;
}

namespace {

// Whether the token to the left of the line cursor is a one-byte token of
// class 0 (primitive) or 7 (operator): the brackets are then an axis.
bool function_on_left(Ws ws) {
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  const std::uint8_t b = rd8(ws, current_line(ws) + cursor - 1);
  if (!(b & 1)) return false;
  const std::uint8_t c = optran(static_cast<std::uint8_t>(b >> 1));
  return c == TC_PRIMITIVE || c == TC_SLASH;
}

}  // namespace

namespace {

const std::uint8_t kLeftBracketToken = glyph_token("[");
const std::uint8_t kSemicolonToken = glyph_token(";");
const std::uint8_t kRightParenToken = glyph_token(")");

// The symbol-table entry of the variable whose name ends just before the
// "[" at line offset `bracket`, when the token loop would index it at once
// (no ")" left of the name, which would take it first, nor a dot, which
// makes it a member); 0 otherwise.
std::uint32_t indexed_variable(std::uint32_t line, std::uint32_t bracket, Ws ws) {
  if (bracket < 3) return 0;
  const std::uint8_t b = rd8(ws, line + bracket - 1);
  if (b & 1) return 0;
  const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, line + bracket - 2)) << 8) | b);
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_VAR || rd32(ws, sym + sym::Value) == 0) return 0;
  const std::uint8_t left = rd8(ws, line + bracket - 3);
  if ((left & 1) && (optran(static_cast<std::uint8_t>(left >> 1)) == TC_RPAREN || left == kDotTag)) return 0;
  return sym;
}

// The result `z` (no stack entry's yet) takes the place of the "]" on top;
// the name before the "[" at line offset `bracket` is taken (`tokens`
// counted with it), then the token left of it.
void finish_named_index(std::uint32_t z, std::uint32_t bracket, std::uint32_t tokens, Ws ws) {
  wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x80);
  settle_entry(stack_entry_at(0, ws), StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, z}, ws);
  wr32(ws, hdr::LineCursor, bracket - 2);
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + tokens);
  get_token(ws);
}

}  // namespace

bool index_by_scalar_expressions(Ws ws) {
  if (!shortcuts_on()) return false;
  if (rd8(ws, hdr::SelectBits) != 0) return false;
  const std::uint32_t line = current_line(ws);
  if (line == 0) return false;
  // In a method, only where the names still to be read are the method's
  // own (not members of its object).
  if (rd32(ws, hdr::CurrentInstance) != 0 && !statement_names_plain(line + tl::Body, line + rd32(ws, hdr::LineCursor), ws))
    return false;
  // An indexed assignment's brackets run as written.
  if (!is_primer(1, ws) && entry_class(1, ws) == TC_ASSIGN) return false;
  const std::uint32_t end = line + rd32(ws, hdr::LineCursor);
  // The loop would shift the first token inside the brackets at once.
  const std::uint8_t first = rd8(ws, end - 1);
  std::uint8_t first_class = TC_VALUE;
  if (first == kSemicolonToken)
    first_class = TC_SEMICOLON;
  else if (first == TT_INT || first == TT_BOOL || first == TT_FLOAT)
    first_class = TC_CONSTANT;
  else if (first == kRightParenToken)
    first_class = TC_RPAREN;
  else if (first & 1)
    return false;
  if (!token_loop_shifts(first_class, ws)) return false;
  // The positions, right to left, each elided or a scalar expression.
  ScalarIndex index[63];
  std::uint32_t n = 0;
  std::uint64_t tokens = 0;
  bool any = false;
  std::uint32_t at = end;
  for (;;) {
    if (n == 63) return false;
    std::uint8_t b = rd8(ws, at - 1);
    if (b != kSemicolonToken && b != kLeftBracketToken) {
      ScalarValue v;
      ScalarWalk w{at, 0};
      if (!evaluate_scalar_expression(w, v, ws)) return false;
      if (v.rank != 0 || v.count != 1) return false;
      ScalarIndex x{false, 0};
      if (v.type == ET_FLOAT) {
        double d;
        std::memcpy(&d, v.bytes, 8);
        if (!dblint(d, x.value)) return false;
      } else if (!scalar_integer(v, x.value)) {
        return false;
      }
      index[n] = x;
      any = true;
      at = w.at;
      tokens += w.tokens;
      b = rd8(ws, at - 1);
      if (b != kSemicolonToken && b != kLeftBracketToken) return false;
    } else {
      index[n] = ScalarIndex{true, 0};
    }
    ++n;
    at -= 1;  // the separator
    tokens += 1;
    if (b == kLeftBracketToken) break;
  }
  if (!any) return false;
  const std::uint32_t bracket = at - line;
  const std::uint32_t sym = indexed_variable(line, bracket, ws);
  if (sym == 0) return false;
  // Leftmost position first.
  for (std::uint32_t i = 0, j = n - 1; i < j; ++i, --j) std::swap(index[i], index[j]);
  // Room as for the values and the list the general path makes.
  const std::uint64_t spare = 512 + 8 + 4ull * n + 64 * tokens;
  const std::uint32_t z = gather_scalar_positions(sym + sym::Value, index, n, spare, ws);
  if (z == 0) return false;
  finish_named_index(z, bracket, static_cast<std::uint32_t>(tokens) + 1, ws);
  return true;
}

int do_xbuild_index(Ws ws) {
  bndx(TC_RBRACKET, ws);
  if (function_on_left(ws)) {
    popst(ws);
  } else {
    get_token(ws);
  }
  return ES_BIND;
}

int do_xempty_index(Ws ws) {
  StackEntry bracket;
  unstack(bracket, ws);
  bndx(TC_RBRACKET, ws);
  // f[] is not an empty axis.
  const std::uint8_t n = register_class(ws);
  if (n == TC_PRIMITIVE || n == TC_SLASH || n == TC_DERIVED) axis_error(ws);
  return ES_BIND;
}

namespace {

// Whether the token left of the "(" in the token register is a ";" (a list
// that is an item of the list around it) or the name ⎕SS, the one function
// that takes a semicolon list as its argument.
bool semicolon_list_taken(Ws ws) {
  static const int quad_ss = [] {
    std::uint8_t name[12]{};
    const std::string text = utf8_to_internal("⎕SS");
    std::memcpy(name, text.data(), text.size() < sizeof name ? text.size() : sizeof name);
    return system_function_number(name);
  }();
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  if (line == 0 || cursor < 2) return false;
  const std::uint8_t b = rd8(ws, line + cursor - 1);
  if (b & 1) return b == kSemicolonToken;
  const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, line + cursor - 2)) << 8) | b);
  return (rd8(ws, sym + sym::Type) & kSymTypeMask) == SYM_SYSFN && quad_ss >= 0 &&
         rd32(ws, sym + sym::Value) == 4u * static_cast<std::uint32_t>(quad_ss);
}

}  // namespace

int do_xbuild_nest(Ws ws) {
  // (e1;e2;…): every position given, the list is a nested vector of the
  // values, ⎕SS's argument (⎕SS (T;S;R) as ⎕SS T S R) or an item of the
  // list around it; anywhere else SYNTAX ERROR.
  if (bndx(TC_RPAREN, ws)) synter_badline(ws);
  if (!semicolon_list_taken(ws)) synter_badline(ws);
  wr8(ws, stack_entry_at(0, ws) + se::Class, kOwnsObject | TC_VALUE);
  get_token(ws);  // the "(" gives way to the token left of it
  return ES_BIND;
}

}  // namespace zema
