// Statements of scalar arithmetic, branches and conditions run without the
// token loop.
#include "interpreter/engine/fast_statement.h"

#include <cstdint>
#include <cstring>

#include "host/charset.h"
#include "interpreter/engine/assign.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/apply.h"
#include "interpreter/engine/control.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/scalar_expression.h"
#include "interpreter/primitives/scalar_codes.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {


const std::uint8_t kAssignToken = glyph_token("←");
const std::uint8_t kBranchToken = glyph_token("→");
const std::uint8_t kFastLeftBracket = glyph_token("[");
const std::uint8_t kFastSemicolon = glyph_token(";");
const std::uint8_t kLeftParenToken = glyph_token("(");

// The statement whose opening tag is at `tag` runs: the attention poll
// first, as the token loop's (poll_statement_start);
// then the registers are left as the token loop leaves them when it has
// taken the statement's `tokens` tokens and its edge: the cursor at the
// opening tag, the register at the edge.
[[gnu::always_inline]] inline void start_fast_statement(std::uint32_t tag, std::uint32_t tokens, Ws ws) {
  wr8(ws, hdr::FirstTag, 0);
  wr16(ws, hdr::AttnCountdown, 1024);
  wr16(ws, hdr::AttnReload, 1024);
  poll_statement_start(ws);
  wr32(ws, hdr::LineCursor, tag - current_line(ws));
  wr32(ws, hdr::TokensTaken, tokens + 1);
  store_entry(hdr::TokenRegister, StackEntry{TC_EDGE, 0, 0}, ws);
}

[[gnu::always_inline]] inline int run_statement(ScalarWalk w, ScalarValue v, Ws ws);

// Whether the expression ending at `at` begins (at its right) with a name
// that a name, a number or a `)` stands just left of: a function's
// argument of one token, or a strand, which both evaluators refuse after
// that first token (the token loop takes the one as cheaply). Asked before
// evaluating, so that a statement calling a function on a name costs no
// walk.
[[gnu::always_inline]] inline bool name_alone_before_another(std::uint32_t at, Ws ws) {
  return is_name_token(rd8(ws, at - 1)) && may_end_scalar_expression(rd8(ws, at - 3));
}

// Whether the walk `w`, begun at `at` (the line cursor's place) and leaving
// the value `v`, took an expression of two tokens or more whose value is one
// element: a value the token loop would reduce those tokens to, which is
// worth making at once (one token is taken as cheaply by the loop itself).
bool worth_making(const ScalarWalk& w, const ScalarValue& v) { return w.tokens >= 2 && v.count == 1; }

// The value `v` of the tokens the walk `w` took from the line cursor's place
// `at` put into the token register as an object of its own, the line cursor
// and the count of tokens taken moved past them: as the token loop leaves
// them once those tokens are reduced to their value and it is the next to
// shift. False, having changed nothing, when the heap cannot hold the value
// without a compaction (the token loop then meets WS FULL where it does).
[[gnu::hot]] bool value_into_register(std::uint32_t at, const ScalarWalk& w, const ScalarValue& v, Ws ws) {
  const std::uint32_t rank4 = v.rank ? 4 : 0;
  const std::uint32_t bytes = v.type == ET_FLOAT ? 8 : 4;
  if (!room_at_top(4 + rank4 + bytes, ws)) return false;
  const std::uint32_t off = getspc_small(4 + rank4 + bytes, ws);
  wr8(ws, off + obj::Type, v.type);
  wr16(ws, off + obj::Rank4, static_cast<std::uint16_t>(rank4));
  if (rank4) wr32(ws, off + obj::Shape, 1);
  std::memcpy(ws + off + obj::Shape + rank4, v.bytes, bytes);
  wr32(ws, hdr::LineCursor, rd32(ws, hdr::LineCursor) - (at - w.at));
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + static_cast<std::uint32_t>(w.tokens));
  set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, off}, ws);
  return true;
}

// A statement whose rightmost expression, walked from `at` to `w` with the
// value `v`, is the argument of the function named just left of it (the
// walk stopped at the name): the token loop starts with the value in its
// register, as it has it once it has reduced those tokens, after the
// statement's first poll. -1, having changed nothing, when a comment ends
// the statement, the value is not worth making, a selective assignment's
// target may be read, or the heap cannot hold the value.
[[gnu::hot]] int start_with_argument(std::uint32_t at, const ScalarWalk& w, const ScalarValue& v, Ws ws) {
  if (rd8(ws, at - 1) == TT_COMMENT) return -1;
  if (!worth_making(w, v) || rd8(ws, hdr::SelectBits) != 0) return -1;
  const std::uint32_t rank4 = v.rank ? 4 : 0;
  const std::uint32_t bytes = v.type == ET_FLOAT ? 8 : 4;
  if (!room_at_top(4 + rank4 + bytes, ws)) return -1;
  wr8(ws, hdr::FirstTag, 0);
  wr16(ws, hdr::AttnCountdown, 1024);
  wr16(ws, hdr::AttnReload, 1024);
  poll_statement_start(ws);
  wr32(ws, hdr::TokensTaken, 0);
  if (!value_into_register(at, w, v, ws)) ZEMA_SYSTEM_ERROR(ws);  // the room was made sure of above
  return ES_NEXT_TOKEN;
}

// Whether the name at `sym`, of kind `kind` (a variable or no value), can
// take a new scalar of `bytes` data bytes as an assignment gives it: the
// heap holds the scalar without a compaction (so that nothing moves and no
// WS FULL can arise), and the old value, when there is one, is read by
// name by no entry of a level below (which the assignment would hand it
// to). Changes nothing but the frames' answers level_reads_below writes.
bool fresh_scalar_fits(std::uint32_t sym, std::uint8_t kind, std::uint32_t bytes, Ws ws) {
  if (!room_at_top(4 + bytes, ws)) return false;
  return kind != SYM_VAR || rd32(ws, sym + sym::Value) == 0 || !levels_below_may_read(ws);
}

// Assigns `v`, a numeric scalar of `bytes` data bytes, to the name at
// `sym` (type byte `type_byte`) as a new object, as the general assignment
// leaves it: the old value released, the name a variable (keeping its
// local flag), a global name's use counted as a variable's.
[[gnu::hot]] void assign_fresh_scalar(std::uint32_t sym, std::uint8_t type_byte, const ScalarValue& v, std::uint32_t bytes, Ws ws) {
  const std::uint32_t value = getspc_small(4 + bytes, ws);
  wr8(ws, value + obj::Type, v.type);
  wr16(ws, value + obj::Rank4, 0);
  std::memcpy(ws + value + obj::Shape, v.bytes, bytes);
  if ((type_byte & kSymTypeMask) == SYM_VAR) {
    const std::uint32_t old = rd32(ws, sym + sym::Value);
    if (!(type_byte & kSymLocalFlag)) wr16(ws, sym + sym::Uses, rd16(ws, sym + sym::Uses) - 1);
    wr32(ws, sym + sym::Value, 0);
    if (old) mgarb(old, ws);
  }
  bind_value_to_name(sym, type_byte, value, ws);
}

// A line of one statement NAME←expr run in place, the name given a new
// scalar `v` (its symbol `sym`, type byte `type_byte`): made current
// (line_current_in_place, `cursor` and `tokens` as there) when the heap
// holds the line's copy and the scalar without a compaction, then the
// scalar assigned. False, having changed nothing, otherwise. Out of line,
// to keep the overwrite of a name's own scalar short, but with the hot
// code: a called function's result line takes this way at every call.
[[gnu::noinline, gnu::hot]] bool fresh_scalar_line_in_place(std::uint32_t found, std::uint32_t cursor, std::uint32_t tokens,
                                                  std::uint32_t sym, std::uint8_t type_byte, const ScalarValue& v,
                                                  Ws ws) {
  const std::uint32_t bytes = v.type == ET_FLOAT ? 8 : 4;
  const std::uint32_t extra = static_cast<std::uint32_t>(heap_object_size(4 + bytes)) + 4;
  if (!line_current_in_place(found, cursor, tokens, ws, extra)) return false;
  assign_fresh_scalar(sym, type_byte, v, bytes, ws);
  return true;
}

}  // namespace

// The poll itself, taken as the token loop's at the statement's first token.
[[gnu::noinline]] void poll_statement_start_now(Ws ws) {
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor), taken = rd32(ws, hdr::TokensTaken);
  wr32(ws, hdr::LineCursor, cursor - 1);
  wr32(ws, hdr::TokensTaken, 1);
  poll_attention(ws);
  wr32(ws, hdr::LineCursor, cursor);
  wr32(ws, hdr::TokensTaken, taken);
}

void poll_line_start_now(Ws ws) {
  // The statement is not started while a poll that is due runs.
  set_state(0, st::StatementStarted, ws);
  poll_statement_start_now(ws);
  set_state(st::StatementStarted, 0, ws);
}

[[gnu::hot]] int fast_scalar_statement(Ws ws) {
  if (!shortcuts_on()) return -1;
  if (state_has(st::NotFunctionLine | st::ValueAwaited, ws)) return -1;
  const std::uint32_t line = current_line(ws);
  if (line == 0 || (rd8(ws, line + tl::Marks) & fnmark::Trace)) return -1;
  if ((rd8(ws, hdr::TokenRegister) & kOwnsObject) || (rd8(ws, hdr::SelectBits) & 0x01)) return -1;
  std::uint32_t at = line + rd32(ws, hdr::LineCursor);
  // A method's names may be members of its object, which the token loop
  // finds: a shortcut reads or assigns only the method's own names (a
  // member named left of an expression evaluated here, a method called on
  // it, is the token loop's).
  const bool method = rd32(ws, hdr::CurrentInstance) != 0;
  const auto whole_plain = [&] { return !method || statement_names_plain(line + tl::Body, at, ws); };

  // A control keyword alone.
  if (rd8(ws, at - 2) == TT_STATEMENT && sc_keyword_alone(rd8(ws, at - 1))) {
    start_fast_statement(at - 2, 1, ws);
    return sc_keyword_statement(rd8(ws, at - 1), ws);
  }

  // A comment at the end, one token.
  std::uint64_t taken = 0;
  if (rd8(ws, at - 1) == TT_COMMENT) {
    std::uint32_t cursor = at - 1;
    if (!skip_token_back(ws, line, cursor, TT_COMMENT)) return -1;
    at = cursor;
    taken = 1;
  }
  // An expression begins (at its right) with a name, a number or a ")":
  // anything else runs as written, without trying the evaluators.
  if (!may_end_scalar_expression(rd8(ws, at - 1))) return -1;
  // A function called on names: the loop's steps up to the call.
  // (In a method it reads the arguments and finds the function as the
  // token loop does.)
  if (name_alone_before_another(at, ws)) return taken == 0 ? start_named_call(at, ws) : -1;
  // The expression, right to left, in registers when no kernel need run,
  // else by the general evaluator (not tried when it would refuse too).
  // Each walk is made from the two words, not copied whole: a copy would
  // read back as one wide load what was just written as two narrow
  // stores, and wait for them.
  ScalarValue v;
  ScalarWalk lane{at, taken};
  const NumberLane answer = eval_number_expression(lane, v, ws);
  if (answer == NumberLane::Taken) {
    // A function's argument: the token loop calls the function.
    if (is_name_token(rd8(ws, lane.at - 1))) [[unlikely]] {
      if (method && !span_names_plain(line + tl::Body, lane.at, at, ws)) return -1;
      return start_with_argument(line + rd32(ws, hdr::LineCursor), lane, v, ws);
    }
    return whole_plain() ? run_statement(lane, v, ws) : -1;
  }
  if (answer == NumberLane::Refused) return -1;
  ScalarWalk w{at, taken};
  if (!eval_scalar_expression(w, v, ws)) return -1;
  if (is_name_token(rd8(ws, w.at - 1))) {
    if (method && !span_names_plain(line + tl::Body, w.at, at, ws)) return -1;
    return start_with_argument(line + rd32(ws, hdr::LineCursor), w, v, ws);
  }
  return whole_plain() ? run_statement(w, v, ws) : -1;
}

[[gnu::hot]] bool scalar_line_in_place(std::uint32_t found, std::uint32_t& next, LineWalk& walk, Ws ws) {
  walk.found = 0;
  const std::uint32_t s = found + tl::Body;
  const std::uint32_t len = get_statement_length(ws, s);
  if (len == 0 || get_statement_length(ws, s + len) != 0) return false;
  std::uint32_t at = s + len;
  const std::uint32_t end = at;
  std::uint64_t taken = 0;
  if (rd8(ws, at - 1) == TT_COMMENT) {
    std::uint32_t cursor = at - 1;
    if (!skip_token_back(ws, found, cursor, TT_COMMENT)) return false;
    at = cursor;
    taken = 1;
  }
  if (!may_end_scalar_expression(rd8(ws, at - 1)) || name_alone_before_another(at, ws)) return false;
  // In a method, a statement of the method's own names only (asked once the
  // tokens alone have not refused it: a call on names never runs here).
  if (rd32(ws, hdr::CurrentInstance) != 0 && !statement_names_plain(s, end, ws)) return false;
  ScalarValue v;
  ScalarWalk w{at, taken};
  if (!evaluate_scalar_expression(w, v, ws)) return false;
  // A line refused from here on leaves its walk for its copy.
  const auto refuse = [&] {
    walk.found = found;
    walk.at = w.at - found;
    walk.tokens = w.tokens;
    walk.v = v;
    return false;
  };
  const std::uint8_t f = rd8(ws, w.at - 1);
  if (f == kAssignToken) {
    // NAME←expr as run_statement does it once no level below may read the
    // name's old value: the name's own numeric scalar overwritten, or a new
    // scalar made (with the line's copy, the heap must hold it without a
    // compaction).
    const std::uint8_t b = rd8(ws, w.at - 2);
    if ((b & 1) || rd8(ws, w.at - 4) != TT_STATEMENT || v.rank != 0) return refuse();
    const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, w.at - 3)) << 8) | b);
    const std::uint8_t type_byte = rd8(ws, sym + sym::Type);
    const std::uint8_t kind = type_byte & kSymTypeMask;
    if (kind != SYM_VAR && kind != SYM_UNDEF) return refuse();
    const std::uint32_t target = kind == SYM_VAR ? rd32(ws, sym + sym::Value) : 0;
    if (target != 0 && levels_below_may_read(ws)) return refuse();
    const std::uint32_t cursor = w.at - 4 - found, tokens = static_cast<std::uint32_t>(w.tokens) + 3;
    if (in_place_target(target, v.type == ET_FLOAT, ws)) [[likely]] {
      if (!line_current_in_place(found, cursor, tokens, ws)) return refuse();
      write_scalar_in_place(target, v.type, v.bytes, ws);
    } else if (!fresh_scalar_line_in_place(found, cursor, tokens, sym, type_byte, v, ws)) {
      return refuse();
    }
  } else if (f == kBranchToken) {
    // →expr as run_statement does it: an empty value goes on with the next
    // line, an integer goes to that line (none past the end, or at 0 or
    // below: the function ends).
    std::int32_t to = 0;
    const bool empty = v.count == 0;
    if (rd8(ws, w.at - 2) != TT_STATEMENT || (!empty && !scalar_integer(v, to)) || rdi32(ws, hdr::FnLineNumber) < 0)
      return refuse();
    if (!line_current_in_place(found, w.at - 2 - found, static_cast<std::uint32_t>(w.tokens) + 2, ws))
      return refuse();
    if (!empty) {
      wr32(ws, hdr::FnLineNumber, static_cast<std::uint32_t>(to));
      next = to > 0 ? function_line(static_cast<std::uint32_t>(to), ws) : 0;
      return true;
    }
  } else if (f == kw::Until) {
    // :Until: back to the loop's start, or past its end.
    std::int32_t cond = 0;
    if (rd8(ws, w.at - 2) != TT_STATEMENT || v.count != 1 || !scalar_integer(v, cond) || (cond != 0 && cond != 1))
      return refuse();
    const UntilStep step = sc_until_goes_on(cond == 1, found, ws);
    if (step.record == 0 ||
        !line_current_in_place(found, w.at - 2 - found, static_cast<std::uint32_t>(w.tokens) + 2, ws))
      return refuse();
    sc_until_went_on(step, next, ws);
    return true;
  } else {
    // :If or :While going on.
    std::int32_t cond = 0;
    if (rd8(ws, w.at - 2) != TT_STATEMENT || v.count != 1 || !scalar_integer(v, cond) || (cond != 0 && cond != 1))
      return refuse();
    const std::uint32_t r = sc_condition_goes_on(f, cond == 1, found, ws);
    if (r == 0 || !line_current_in_place(found, w.at - 2 - found, static_cast<std::uint32_t>(w.tokens) + 2, ws))
      return refuse();
    sc_condition_went_on(f, r, ws);
  }
  // The line's end: the next line.
  wr32(ws, hdr::FnLineNumber, rd32(ws, hdr::FnLineNumber) + 1);
  next = rd32(ws, found + fnl::Next);
  return true;
}

[[gnu::hot]] bool assignment_in_place(std::uint32_t at, Ws ws) {
  if (!may_end_scalar_expression(rd8(ws, at - 1)) || name_alone_before_another(at, ws)) return false;
  if (rd32(ws, hdr::CurrentInstance) != 0 && !statement_names_plain(current_line(ws) + tl::Body, at, ws)) return false;
  ScalarValue v;
  ScalarWalk w{at, 0};
  if (eval_number_expression(w, v, ws) != NumberLane::Taken || rd8(ws, w.at - 1) != kAssignToken) return false;
  const std::uint8_t b = rd8(ws, w.at - 2);
  if ((b & 1) || rd8(ws, w.at - 4) != TT_STATEMENT || v.rank != 0) return false;
  const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, w.at - 3)) << 8) | b);
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_VAR) return false;
  const std::uint32_t target = rd32(ws, sym + sym::Value);
  if (!in_place_target(target, v.type == ET_FLOAT, ws)) return false;
  // The statement's poll, counted as made.
  if (lowglobals(ws).attn_count != 0 || !attention_polls_quiet(1)) return false;
  take_quiet_attention_polls(1);
  write_scalar_in_place(target, v.type, v.bytes, ws);
  return true;
}

[[gnu::hot]] int statement_after_walk(const LineWalk& walk, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const ScalarWalk w{line + walk.at, walk.tokens};
  if (is_name_token(rd8(ws, w.at - 1))) return start_with_argument(line + rd32(ws, hdr::LineCursor), w, walk.v, ws);
  return run_statement(w, walk.v, ws);
}

[[gnu::hot]] bool take_enclosed_scalar_expression(bool parenthesis, Ws ws) {
  if (!shortcuts_on()) return false;
  if (rd8(ws, hdr::SelectBits) != 0) return false;
  const std::uint32_t line = current_line(ws);
  if (line == 0) return false;
  const std::uint32_t at = line + rd32(ws, hdr::LineCursor);
  // An expression begins (at its right) with a name, a number or a ")";
  // a name or a number alone is taken as cheaply by the token loop.
  const std::uint8_t first = rd8(ws, at - 1);
  if (!may_end_scalar_expression(first)) return false;
  const std::uint32_t before = !(first & 1) ? at - 2 : first == TT_INT || first == TT_BOOL ? at - 7 : 0;
  if (before != 0) {
    const std::uint8_t b = rd8(ws, before - 1);
    if (b == kFastLeftBracket || b == kFastSemicolon || b == kLeftParenToken) return false;
  }
  ScalarValue v;
  ScalarWalk w{at, 0};
  if (!evaluate_scalar_expression(w, v, ws)) return false;
  if (!worth_making(w, v)) return false;
  // In a method, only an expression of the method's own names (not
  // members of its object): what the walk read is thrown away otherwise.
  if (rd32(ws, hdr::CurrentInstance) != 0 && !span_names_plain(line + tl::Body, w.at, at, ws)) return false;
  // The expression must fill the brackets or parentheses: what stops the
  // walk is their opening, or the semicolon before an index; or else be
  // the argument of the function named just left of it.
  const std::uint8_t stop = rd8(ws, w.at - 1);
  if (!is_name_token(stop) &&
      (parenthesis ? stop != kLeftParenToken : stop != kFastLeftBracket && stop != kFastSemicolon))
    return false;
  // The token loop would shift the expression's first token and then its
  // value alike, so that an error the entries on the stack make is raised
  // at the same token.
  const std::uint8_t first_class = !(first & 1) ? TC_VALUE : first == kExpressionRightParen ? TC_RPAREN : TC_CONSTANT;
  if (!token_loop_shifts(first_class, ws) || !token_loop_shifts(TC_VALUE, ws)) return false;
  // Short of room the general path runs, meeting WS FULL where it does.
  return value_into_register(at, w, v, ws);
}

namespace {

// The statement whose expression's value is `v`, the walk just left of the
// expression: then ← and the target name, → or a condition's keyword; then
// the statement's opening tag. Answers -1, having changed nothing, for any
// other form.
[[gnu::always_inline]] inline int run_statement(ScalarWalk w, ScalarValue v, Ws ws) {
  const std::uint8_t f = rd8(ws, w.at - 1);
  if (f == TT_STATEMENT) return -1;  // a value to show
  w.at -= 1;
  w.tokens += 1;
  if (f == kAssignToken) {
    const std::uint8_t b = rd8(ws, w.at - 1);
    if (b & 1) return -1;
    const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, w.at - 2)) << 8) | b);
    const std::uint8_t type_byte = rd8(ws, sym + sym::Type);
    const std::uint8_t kind = type_byte & kSymTypeMask;
    if (v.rank != 0 || (kind != SYM_VAR && kind != SYM_UNDEF)) return -1;
    const std::uint32_t bytes = v.type == ET_FLOAT ? 8 : 4;
    // The target's own numeric scalar takes a scalar result of its size
    // (booleans and integers in one word, floats in two); any other target
    // gets a new scalar, when the heap holds it without a compaction and no
    // level below reads the variable's old value by name.
    const bool in_place = kind == SYM_VAR && in_place_target(rd32(ws, sym + sym::Value), v.type == ET_FLOAT, ws);
    if (!in_place && !fresh_scalar_fits(sym, kind, bytes, ws)) return -1;
    w.at -= 2;
    w.tokens += 1;
    if (rd8(ws, w.at - 1) != TT_STATEMENT) return -1;
    start_fast_statement(w.at - 1, static_cast<std::uint32_t>(w.tokens), ws);
    // The primer goes, as at the end of the statement's value.
    wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) + kStackEntrySize);
    if (!in_place) {
      assign_fresh_scalar(sym, type_byte, v, bytes, ws);
      return ES_NEXT_STATEMENT;
    }
    // The name's value is its own (an assignment copies): written in place,
    // once the entries that read it have their own.
    settle_readers_below(sym, ws);
    write_scalar_in_place(rd32(ws, sym + sym::Value), v.type, v.bytes, ws);
    return ES_NEXT_STATEMENT;
  }
  if (rd8(ws, w.at - 1) != TT_STATEMENT) return -1;
  if (f == kBranchToken) {
    std::int32_t target = 0;
    const bool empty = v.count == 0;
    if (!empty && !scalar_integer(v, target)) return -1;
    start_fast_statement(w.at - 1, static_cast<std::uint32_t>(w.tokens), ws);
    wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) + kStackEntrySize);
    // An empty branch goes on with the next statement.
    if (empty) return ES_NEXT_STATEMENT;
    // The line before the target in 32 bits, as the branch of the token loop.
    if (rdi32(ws, hdr::FnLineNumber) >= 0) wr32(ws, hdr::FnLineNumber, static_cast<std::uint32_t>(target) - 1u);
    return ES_STATEMENT_END;
  }
  // A condition: a single 0 or 1.
  std::int32_t cond = 0;
  if (v.count != 1 || !scalar_integer(v, cond) || (cond != 0 && cond != 1)) return -1;
  if (!sc_condition_fits(f, ws)) return -1;
  start_fast_statement(w.at - 1, static_cast<std::uint32_t>(w.tokens), ws);
  return sc_condition_clause(f, cond == 1, ws);
}

}  // namespace

}  // namespace zema
