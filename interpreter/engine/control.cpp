// Branches and control structures.
#include "interpreter/engine/trace.h"
#include "interpreter/engine/control.h"

#include <initializer_list>
#include <cstring>
#include <string>

#include "host/charset.h"
#include "interpreter/engine/assign.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/fast_statement.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/function_lines.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

bool is_opener(std::uint8_t t) { return t >= kw::If && t <= kw::Try && (t & 1); }
bool is_closer(std::uint8_t t) { return t == kw::EndTry || (t >= kw::End && t <= kw::Until && (t & 1)); }
bool is_middle(std::uint8_t t) {
  return t == kw::CatchIf || t == kw::CatchAll || (t >= kw::Else && t <= kw::CaseList && (t & 1));
}
bool is_end(std::uint8_t t) { return t >= kw::End && t <= kw::EndSelect && (t & 1); }
bool is_loop(std::uint8_t kind) { return kind == csk::For || kind == csk::While || kind == csk::Repeat; }

// Sets of clauses a search may stop at or pass over: a bit per keyword.
using ClauseSet = std::uint64_t;
constexpr ClauseSet bit(std::uint8_t t) {
  // The keyword tokens are odd, from 0x61 to 0xF7: 0x61–0x71 and 0xC3–0xF7.
  return ClauseSet{1} << (t < 0xC0 ? (t - 0x61) / 2 : 9 + (t - 0xC3) / 2);
}
constexpr ClauseSet clauses(std::initializer_list<std::uint8_t> ts) {
  ClauseSet set = 0;
  for (const std::uint8_t t : ts) set |= bit(t);
  return set;
}
bool in_set(std::uint8_t t, ClauseSet set) {
  return (t & 1) && ((t >= kw::If && t <= kw::EndTry) || (t >= kw::Else && t <= kw::In)) && (set & bit(t));
}
// The end clauses each skipping search accepts.
constexpr ClauseSet kWhileEnds = clauses({kw::EndWhile, kw::End, kw::Until});
constexpr ClauseSet kRepeatEnds = clauses({kw::EndRepeat, kw::Until, kw::End});
constexpr ClauseSet kForEnds = clauses({kw::EndFor, kw::End});
constexpr ClauseSet kLoopEnds = clauses({kw::EndFor, kw::EndWhile, kw::EndRepeat, kw::End, kw::Until});
constexpr ClauseSet kIfEnds = clauses({kw::EndIf, kw::End});
constexpr ClauseSet kSelectEnds = clauses({kw::EndSelect, kw::End});
constexpr ClauseSet kElseEnds = clauses({kw::EndIf, kw::EndSelect, kw::End});
// What the searches from a clause whose block has ended pass over.
constexpr ClauseSet kIfMiddles = clauses({kw::Else, kw::ElseIf, kw::AndIf, kw::OrIf});
constexpr ClauseSet kCaseMiddles = clauses({kw::Else, kw::Case, kw::CaseList});

std::uint8_t arrow_token() {
  static const std::uint8_t t = glyph_token("→");
  return t;
}
std::uint8_t paren_token(bool left) {
  static const std::uint8_t l = glyph_token("("), r = glyph_token(")");
  return left ? l : r;
}
std::uint8_t iota_code() {
  static const std::uint8_t c = primitive_code(static_cast<std::uint8_t>(utf8_to_internal("⍳")[0]));
  return c;
}

// The statement's entries are released down to its primer, which stays:
// an error raised afterwards unwinds as from any statement.
void clear_statement(Ws ws) {
  clrstk(ws);
  stack(primer, ws);
}

// A handler's answer: the states that end the statement drop its primer.
int finish(int state, Ws ws) {
  if (state == ES_NEXT_STATEMENT || state == ES_STATEMENT_END) {
    if (!is_primer(0, ws)) ZEMA_SYSTEM_ERROR(ws);
    wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) + kStackEntrySize);
  }
  return state;
}

bool in_function(Ws ws) { return !state_has(st::NotFunctionLine, ws); }
std::uint32_t line_number(Ws ws) { return rd32(ws, hdr::FnLineNumber); }

// ---- statements of a token line (offsets relative to the line) ----------------------

std::uint32_t stmt_length(std::uint32_t line, std::uint32_t s, Ws ws) { return get_statement_length(ws, line + s); }

// The statement of `line` that holds offset `at`.
std::uint32_t stmt_holding(std::uint32_t line, std::uint32_t at, Ws ws) {
  std::uint32_t s = tl::Body;
  for (;;) {
    const std::uint32_t n = stmt_length(line, s, ws);
    if (n == 0 || at < s + n) return s;
    s += n;
  }
}

// The one-byte token that begins statement `s` of `line`, 0 when it begins
// with anything else.
std::uint8_t first_keyword(std::uint32_t line, std::uint32_t s, Ws ws) {
  const std::uint32_t first = line + s + get_statement_head(ws, line + s);
  std::uint32_t c = line + s + stmt_length(line, s, ws);
  // A one-byte token first has its (odd) byte there; an even byte there
  // begins anything else (a name's high byte, a literal's data) or is no
  // keyword: no walk is needed to say so.
  if (c <= first || !(rd8(ws, first) & 1)) return 0;
  std::uint32_t after = c;
  while (c > first) {
    after = c;
    c = skipsl(c, ws);
  }
  if (c != first || after - c != 1) return 0;
  const std::uint8_t b = rd8(ws, c);
  return (b & 1) ? b : 0;
}

// An error raised by the arrow or keyword that begins the statement shows
// its caret under that token, the statement's first: the count of tokens
// taken must then be the statement's own. The token loop and the shortcuts
// hand the statement over with its edge taken into the register and
// counted; it is not counted here.
void uncount_edge(Ws ws) { wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) - 1); }

// A statement not yet begun, `s` of `line`, taken as the token loop would
// leave it at its edge (the cursor at its opening tag, its tokens all
// counted, the edge not), so that an error raised for it has its caret
// under its first token.
void take_statement_whole(std::uint32_t line, std::uint32_t s, Ws ws) {
  const std::uint32_t first = line + s + get_statement_head(ws, line + s);
  std::uint32_t n = 0;
  for (std::uint32_t c = line + s + stmt_length(line, s, ws); c > first; c = skipsl(c, ws)) ++n;
  wr32(ws, hdr::LineCursor, first - line - 1);
  wr32(ws, hdr::TokensTaken, n);
}

// ---- records -------------------------------------------------------------------------

// The record of control-structure depth `depth`; when there is none,
// STRUCTURED CONTROL ERROR, or 0 with `quiet`. Inline where a line runs in
// place (record_at calls it elsewhere).
[[gnu::always_inline]] inline std::uint32_t find_record(std::uint32_t depth, Ws ws, bool quiet) {
  std::uint16_t state = engine_state(ws);
  // The newest frame, or while a value is awaited the first below whose
  // state awaits none: each frame's link word holds the previous head, the
  // chain ending at the zero word at the top of the stack.
  std::uint32_t link = rd32(ws, hdr::SiLink);
  std::uint32_t frame = 0;
  for (;;) {
    frame = rd32(ws, link) ? link - siframe::Link : 0;
    if (!(state & st::ValueAwaited) || frame == 0) break;
    state = rd16(ws, frame + siframe::State);
    link = rd32(ws, frame + siframe::Link);
  }
  if ((state & st::NotFunctionLine) || frame == 0) {
    if (depth != 0) {
      if (quiet) return 0;
      sc_error(ws);
    }
    wr8(ws, hdr::ImmediateCs, kRecControl);
    return hdr::ImmediateCs;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
  const std::uint32_t r = depth < n ? frame - siframe::RecordSize * (n - depth) : 0;
  if (r == 0 || rd8(ws, r) != kRecControl) {
    if (quiet) return 0;
    sc_error(ws);
  }
  return r;
}

[[gnu::hot]] std::uint32_t record_at(std::uint32_t depth, Ws ws, bool quiet = false) { return find_record(depth, ws, quiet); }

// find_record(depth, ws, true) for a function line that runs in place,
// as line_may_run_in_place lets it: a function line, no value awaited, so
// the newest frame holds the record (when the state says otherwise,
// find_record answers).
[[gnu::always_inline]] inline std::uint32_t record_in_place(std::uint32_t depth, Ws ws) {
  const std::uint32_t link = rd32(ws, hdr::SiLink);
  if ((engine_state(ws) & (st::ValueAwaited | st::NotFunctionLine)) || rd32(ws, link) == 0)
    return find_record(depth, ws, true);
  const std::uint32_t frame = link - siframe::Link;
  const std::uint32_t n = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
  if (depth >= n) return 0;
  const std::uint32_t r = frame - siframe::RecordSize * (n - depth);
  return r != 0 && rd8(ws, r) == kRecControl ? r : 0;
}

std::uint32_t line_depth(Ws ws) {
  const std::uint32_t line = current_line(ws);
  return line ? rd16(ws, line + tl::CsDepth) : 0;
}

std::uint32_t current_record(Ws ws) { return record_at(line_depth(ws), ws); }

std::uint8_t record_kind(std::uint32_t r, Ws ws) { return rd8(ws, r + 1); }

void clear_record(std::uint32_t r, Ws ws) {
  if (std::uint32_t v = rd32(ws, r + 4)) {
    wr32(ws, r + 4, 0);
    mgarb(v, ws);
  }
  wr8(ws, r + 1, 0);
  wr32(ws, r + 8, 0);
}

std::uint32_t setup_record(std::uint8_t kind, Ws ws) {
  const std::uint32_t r = current_record(ws);
  clear_record(r, ws);
  wr8(ws, r + 1, kind);
  wr16(ws, r + 2, line_number(ws));
  return r;
}

// The record of the current depth, which must be of `kind`.
std::uint32_t record_of_kind(std::uint8_t kind, Ws ws) {
  const std::uint32_t r = current_record(ws);
  if (record_kind(r, ws) != kind) sc_error(ws);
  return r;
}

// Clears the records deeper than `depth` (the structures nested inside
// it); a :Try among them gives back the trap word it saved, the outermost
// last.
void clear_records_inside(std::uint32_t depth, Ws ws) {
  if (!in_function(ws)) return;
  const std::uint32_t frame = si_frame(ws);
  const std::uint32_t n = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
  for (std::uint32_t k = n - 1; k > depth; --k) {
    const std::uint32_t r = frame - siframe::RecordSize * (n - k);
    if (rd8(ws, r) != kRecControl) continue;
    if (record_kind(r, ws) == csk::Try && (rd16(ws, r + 2) & 0xF) != cstry::Catching)
      wr32(ws, hdr::TrapWord, rd32(ws, r + 8));
    clear_record(r, ws);
  }
}

// ---- where execution goes on -----------------------------------------------------------

// A clause found by a search: on line `line` of the function (its first
// statement), or, with `same` set, the statement at `stmt` of the current line.
struct Clause {
  std::uint8_t token = 0;
  bool same = false;
  std::uint32_t line = 0;
  std::uint32_t stmt = 0;
  std::uint32_t found = 0;  // line `line`'s object, when it was found on the way
};

// Starts statement `s` of the current line (the stack already cleared).
// Inline, with after_statement: an end of a loop written on one line
// starts the statement after the opening one at every pass.
[[gnu::always_inline]] inline int start_statement(std::uint32_t s, Ws ws) {
  const std::uint32_t line = current_line(ws);
  wr32(ws, hdr::LineCursor, s + stmt_length(line, s, ws));
  wr32(ws, hdr::TokensTaken, 0);
  wr8(ws, hdr::FirstTag, rd8(ws, line + s + get_statement_head(ws, line + s)));
  set_state(st::StatementStarted, 0, ws);
  return ES_STATEMENT_START;
}

// Goes on after statement `s` of the current line.
[[gnu::always_inline]] inline int after_statement(std::uint32_t s, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t next = s + stmt_length(line, s, ws);
  if (stmt_length(line, next, ws) == 0) return ES_STATEMENT_END;
  return start_statement(next, ws);
}

// Runs line `n` of the function from its start.
int run_line(std::uint32_t n, Ws ws) {
  wr32(ws, hdr::FnLineNumber, n - 1);
  return ES_STATEMENT_END;
}

// Goes on after the first statement of line `n`; `found`, when not 0, is
// its line object, found since anything last moved.
int after_first_statement(std::uint32_t n, Ws ws, std::uint32_t found = 0) {
  const std::uint32_t fl = found && shortcuts_on() ? found : function_line(n, ws);
  if (fl == 0) return run_line(n, ws);
  if (stmt_length(fl, tl::Body + stmt_length(fl, tl::Body, ws), ws) == 0) {
    wr32(ws, hdr::FnLineNumber, n);
    const std::uint32_t next = rd32(ws, fl + fnl::Next);
    if (!shortcuts_on() || next == 0 || rd8(ws, hdr::IntegrityCheck) != 0 || !in_function(ws)) return ES_STATEMENT_END;
    // The line has no more statements: its end starts line n + 1, found
    // from line n, at once. The statement's primer is dropped first, and
    // pushed again after a stop for the caller's finish to drop.
    finish(ES_STATEMENT_END, ws);
    const int state = eol_to(next, ws);
    if (state == ES_STATEMENT_END) stack(primer, ws);
    return state;
  }
  // Start the line as the engine does, then move past its first statement.
  clrstk(ws);
  set_state(0, st::StatementStarted, ws);
  // The line's copy is released, or taken over by line n (shortcuts).
  std::uint32_t spare = current_line(ws);
  if (spare && !shortcuts_on()) {
    wr32(ws, hdr::CurrentLine, 0);
    mgarb(spare, ws);
    spare = 0;
  }
  wr32(ws, hdr::FnLineNumber, n);
  int state = 0;
  if (shortcuts_on()) {
    state = enter_function_line(fl, spare, ws);
  } else {
    state = function_line_found(fl, spare, ws);
    if (state == ES_LINE_START) state = start_line(ws);
  }
  if (state != ES_STATEMENT_START) {
    stack(primer, ws);
    return state;
  }
  return after_statement(tl::Body, ws);
}

int go_to(const Clause& c, Ws ws) { return c.same ? start_statement(c.stmt, ws) : run_line(c.line, ws); }
int go_after(const Clause& c, Ws ws) {
  return c.same ? after_statement(c.stmt, ws) : after_first_statement(c.line, ws, c.found);
}

// The next line at `depth` after line `from` of the function, and the
// keyword that begins it; token 0 when the structure does not go on.
Clause next_line_at(std::uint32_t from, std::uint32_t depth, Ws ws) {
  Clause c;
  if (!in_function(ws)) return c;
  std::uint32_t n = from + 1;
  for (std::uint32_t fl = function_line(n, ws); fl; fl = rd32(ws, fl + fnl::Next), ++n) {
    const std::uint32_t d = rd16(ws, fl + fnl::Depth);
    if (d > depth) continue;
    if (d < depth) return c;
    c.line = n;
    c.found = fl;
    c.token = first_keyword(fl, tl::Body, ws);
    return c;
  }
  return c;
}

// The statement being run: its offset in the current line.
std::uint32_t current_statement(Ws ws) { return stmt_holding(current_line(ws), rd32(ws, hdr::LineCursor), ws); }

// The next clause of the structure the current statement belongs to: first
// among the following statements of the same line (a nested structure
// opening there is a STRUCTURED CONTROL ERROR), then among the following
// lines at the current depth. Token 0 when there is none.
Clause skip_block(std::uint32_t from_stmt, Ws ws) {
  const std::uint32_t line = current_line(ws);
  Clause c;
  std::uint32_t s = from_stmt + stmt_length(line, from_stmt, ws);
  while (stmt_length(line, s, ws) != 0) {
    const std::uint8_t t = first_keyword(line, s, ws);
    if (is_opener(t)) sc_error(ws);
    if (is_middle(t) || is_closer(t)) {
      c.token = t;
      c.same = true;
      c.stmt = s;
      return c;
    }
    s += stmt_length(line, s, ws);
  }
  return next_line_at(line_number(ws), line_depth(ws), ws);
}

// The clause after the current statement.
Clause skip_from_here(Ws ws) { return skip_block(current_statement(ws), ws); }

// From a clause found, the next one of the same structure.
Clause skip_from(const Clause& c, std::uint32_t depth, Ws ws) {
  if (c.same) return skip_block(c.stmt, ws);
  return next_line_at(c.line, depth, ws);
}

// ---- values ------------------------------------------------------------------------------

// The array of the value entry 1 from the top.
std::uint32_t value_array(Ws ws) { return find_ws_entry(stack_entry_at(1, ws), ws); }

// A scalar or one-element vector holding an integer.
std::int32_t control_single_integer(std::uint32_t a, Ws ws) {
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 1) ranker(ws);
  if (rank == 1 && array_axis(a, 0, ws) != 1) lener(ws);
  return getint(array_type(a, ws), array_data(a, ws), ws);
}

bool condition(std::uint32_t a, Ws ws) {
  const std::int32_t v = control_single_integer(a, ws);
  if (v != 0 && v != 1) domner(ws);
  return v == 1;
}

// ---- :If and its clauses ---------------------------------------------------------------

// After a false condition: the next clause that may run.
int if_search(std::uint32_t r, Ws ws) {
  const std::uint32_t depth = line_depth(ws);
  Clause c = skip_from_here(ws);
  for (;;) {
    switch (c.token) {
      case kw::AndIf: c = skip_from(c, depth, ws); continue;
      case kw::ElseIf:
      case kw::OrIf: return go_to(c, ws);
      case kw::Else: return go_after(c, ws);
      case kw::EndIf:
      case kw::End: clear_record(r, ws); return go_after(c, ws);
      default: sc_error(ws);
    }
  }
}

// After a block that ran: on to the structure's end, one of `ends`,
// passing over the clauses of `middles`; any other clause is a STRUCTURED
// CONTROL ERROR.
int to_end(std::uint32_t r, std::uint32_t from_stmt, ClauseSet middles, ClauseSet ends, Ws ws) {
  const std::uint32_t depth = line_depth(ws);
  Clause c = skip_block(from_stmt, ws);
  for (;;) {
    if (in_set(c.token, ends)) {
      clear_record(r, ws);
      return go_after(c, ws);
    }
    if (!in_set(c.token, middles)) sc_error(ws);
    c = skip_from(c, depth, ws);
  }
}

int sc_if(bool cond, Ws ws) {
  const std::uint32_t r = setup_record(csk::If, ws);
  if (cond) {
    wr32(ws, r + 8, 1);
    return ES_NEXT_STATEMENT;
  }
  return if_search(r, ws);
}

int sc_elseif(bool cond, Ws ws) {
  const std::uint32_t r = record_of_kind(csk::If, ws);
  if (cond) {
    wr32(ws, r + 8, 1);
    return ES_NEXT_STATEMENT;
  }
  return if_search(r, ws);
}

int sc_andif(bool cond, Ws ws) {
  const std::uint32_t r = record_of_kind(csk::If, ws);
  wr32(ws, r + 8, 0);
  if (cond) {
    wr32(ws, r + 8, 1);
    return ES_NEXT_STATEMENT;
  }
  return if_search(r, ws);
}

int sc_else(Ws ws) {
  const std::uint32_t r = current_record(ws);
  if (record_kind(r, ws) != csk::If && record_kind(r, ws) != csk::Select) sc_error(ws);
  return to_end(r, current_statement(ws), 0, kElseEnds, ws);
}

// ---- loops ------------------------------------------------------------------------------

// Statement offset of the loop's opening statement in the current line
// (a loop written on one line), searching back from the current statement.
//
// The answer depends on the token, the cursor and the line's bytes before
// the cursor (and the few after it that hold the cursor's statement's
// length field) alone: the last answer is kept with those bytes, and a
// line whose bytes are the same finds it again without the walk (each
// end of a loop written on one line asks again of the same line). Nothing
// saved holds it: a line that moves or changes no longer matches.
struct OpeningAnswer {
  std::uint32_t cursor = 0;
  std::uint32_t length = 0;  // of `bytes`, 0 for none kept
  std::uint32_t found = 0;
  std::uint8_t token = 0;
  std::uint8_t bytes[120] = {};
};
thread_local OpeningAnswer last_opening;

// Whether the `n` bytes at `a` and `b` are the same: a word at a time,
// inline (the kept answer below is checked at every end of a loop written
// on one line, against a few dozen bytes).
[[gnu::always_inline]] inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  if (n < 8) return std::memcmp(a, b, n) == 0;
  std::uint64_t x = 0, y = 0, diff = 0;
  std::uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    diff |= x ^ y;
  }
  // The last word, overlapping the one before.
  std::memcpy(&x, a + n - 8, 8);
  std::memcpy(&y, b + n - 8, 8);
  return (diff | (x ^ y)) == 0;
}

// The loop's opening statement as opening_statement finds it by its walk,
// or 0 when the line holds none before the current statement; the answer
// kept when the shortcuts are on.
[[gnu::noinline]] std::uint32_t walk_to_opening_statement(std::uint8_t token, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  // From the first statement's length field to 6 bytes past the cursor:
  // every length field and token the walk reads.
  const std::uint32_t length = cursor + 6 - tl::Body;
  const bool keep = shortcuts_on() && cursor >= tl::Body && length <= sizeof last_opening.bytes;
  std::uint32_t found = 0;
  // The statements before the current one (the one that holds the cursor),
  // in one walk. A statement that begins with the keyword has its byte
  // first: only those are walked (each loop's end passes here, on a loop
  // written on one line).
  for (std::uint32_t s = tl::Body;;) {
    const std::uint32_t n = stmt_length(line, s, ws);
    if (n == 0 || cursor < s + n) break;
    if (rd8(ws, line + s + get_statement_head(ws, line + s)) == token && first_keyword(line, s, ws) == token) found = s;
    s += n;
  }
  if (found != 0 && keep) {
    OpeningAnswer& last = last_opening;
    last.cursor = cursor;
    last.length = length;
    last.found = found;
    last.token = token;
    std::memcpy(last.bytes, ws + line + tl::Body, length);
  }
  return found;
}

// The same, the kept answer given again (inline) while the line's bytes it
// depends on match.
[[gnu::always_inline]] inline std::uint32_t find_opening_statement(std::uint8_t token, Ws ws) {
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  const OpeningAnswer& last = last_opening;
  // A kept answer's length is cursor + 6 - tl::Body, within the bytes kept.
  if (last.length == cursor + 6 - tl::Body && last.cursor == cursor && last.token == token && shortcuts_on() &&
      cursor >= tl::Body && same_bytes(last.bytes, ws + current_line(ws) + tl::Body, last.length))
    return last.found;
  return walk_to_opening_statement(token, ws);
}

std::uint32_t opening_statement(std::uint8_t token, Ws ws) {
  const std::uint32_t found = find_opening_statement(token, ws);
  if (found == 0) sc_error(ws);
  return found;
}

bool same_line(std::uint32_t r, Ws ws) { return !in_function(ws) || rd16(ws, r + 2) == line_number(ws); }

// Back to the loop's opening statement (:While evaluates its condition again).
int loop_reopen(std::uint32_t r, std::uint8_t token, Ws ws) {
  if (same_line(r, ws)) return start_statement(opening_statement(token, ws), ws);
  return run_line(rd16(ws, r + 2), ws);
}

// On with the statement after the loop's opening statement.
int loop_body(std::uint32_t r, std::uint8_t token, Ws ws) {
  if (same_line(r, ws)) return after_statement(opening_statement(token, ws), ws);
  return after_first_statement(rd16(ws, r + 2), ws);
}

// Passes over to the loop's end clause and goes on after it: :EndWhile,
// :End or :Until for :While, :EndRepeat, :Until or :End for :Repeat,
// :EndFor or :End for :For.
int leave_loop(std::uint32_t r, Ws ws) {
  Clause c = skip_from_here(ws);
  const std::uint8_t kind = record_kind(r, ws);
  const ClauseSet ends = kind == csk::While ? kWhileEnds : kind == csk::Repeat ? kRepeatEnds : kForEnds;
  if (!in_set(c.token, ends)) sc_error(ws);
  clear_record(r, ws);
  return go_after(c, ws);
}

int sc_while(bool cond, Ws ws) {
  const std::uint32_t r = setup_record(csk::While, ws);
  if (cond) return ES_NEXT_STATEMENT;
  return leave_loop(r, ws);
}

int sc_repeat(bool counted, std::int32_t count, Ws ws) {
  if (counted && count < 0) domner(ws);
  const std::uint32_t r = setup_record(csk::Repeat, ws);
  wr32(ws, r + 8, counted ? static_cast<std::uint32_t>(count) : 0xFFFFFFFFu);
  if (counted && count == 0) return leave_loop(r, ws);
  return ES_NEXT_STATEMENT;
}

std::int32_t kept_count(std::uint32_t a, Ws ws) {
  if (array_rank(a, ws) > 1) ranker(ws);
  return static_cast<std::int32_t>(array_rank(a, ws) == 0 ? 1 : array_axis(a, 0, ws));
}

// The names of a :For statement written as (A B …): the tokens between the
// parentheses that lie left of `in_at` (the :In token), and the cursor left
// of them. Answers the number of names.
int names_before(std::uint32_t line_abs_in, std::uint16_t* names, int max, std::uint32_t& left, Ws ws) {
  std::uint32_t c = line_abs_in;
  std::uint32_t before = skipsl(c, ws);
  if (c - before == 2) {  // a name
    names[0] = static_cast<std::uint16_t>((rd8(ws, before) << 8) | rd8(ws, before + 1));
    left = before;
    return 1;
  }
  if (c - before != 1 || rd8(ws, before) != paren_token(false)) synter_badline(ws);
  int n = 0;
  c = before;
  for (;;) {
    before = skipsl(c, ws);
    if (c - before == 1 && rd8(ws, before) == paren_token(true)) break;
    if (c - before != 2 || n == max) synter_badline(ws);
    ++n;
    c = before;
  }
  if (n == 0) synter_badline(ws);
  // Left to right.
  std::uint32_t at = before + 1;
  for (int i = 0; i < n; ++i, at += 2) names[i] = static_cast<std::uint16_t>((rd8(ws, at) << 8) | rd8(ws, at + 1));
  left = before;
  return n;
}

constexpr int kMaxForNames = 32;

// The :For statement's names, read from its line (the current line when
// the loop is written on one line).
int for_names(std::uint32_t r, std::uint16_t* names, Ws ws) {
  std::uint32_t line = 0;
  if (same_line(r, ws))
    line = current_line(ws);
  else
    line = function_line(rd16(ws, r + 2), ws);
  if (line == 0) sc_error(ws);
  for (std::uint32_t s = tl::Body; stmt_length(line, s, ws); s += stmt_length(line, s, ws)) {
    if (first_keyword(line, s, ws) != kw::For) continue;
    // The :In token: walk back from the statement's end.
    const std::uint32_t first = line + s + get_statement_head(ws, line + s);
    std::uint32_t c = line + s + stmt_length(line, s, ws);
    while (c > first) {
      const std::uint32_t b = skipsl(c, ws);
      if (c - b == 1 && rd8(ws, b) == kw::In) {
        std::uint32_t left = 0;
        return names_before(b, names, kMaxForNames, left, ws);
      }
      c = b;
    }
  }
  sc_error(ws);
}

// Gives the name `token` the scalar or item `i` of the array at `a` (a
// compact sequence, a simple array or a nested one): a scalar of the same
// type that the name holds is overwritten in place.
void assign_item(std::uint16_t token, std::uint32_t slot, std::uint32_t rel, std::uint32_t i, Ws ws) {
  const std::uint32_t e = entry_of_token(token);
  const std::uint8_t type_byte = rd8(ws, e + sym::Type);
  const std::uint8_t kind = type_byte & kSymTypeMask;
  if (kind != SYM_VAR && kind != SYM_UNDEF) synter_class(ws);
  // The loop's statement holds no entries but its primer, so only levels
  // below can read the name: when none may, there is no room to make.
  if (kind == SYM_VAR) {
    if (!shortcuts_on() || levels_below_may_read(ws)) reserve_for_name_readers(e, ws);
  }
  std::uint32_t a = rd32(ws, slot) + rel;
  const std::uint8_t t = array_type(a, ws);
  const std::uint32_t old = kind == SYM_VAR ? rd32(ws, e + sym::Value) : 0;
  std::uint32_t fresh = 0;
  if (t == ET_NESTED) {
    const std::uint32_t item = a + rd32(ws, array_data(a, ws) + 4 * i);
    const std::uint32_t size = rd32(ws, item + obj::Size);
    fresh = getspc(size - 8, ws);
    a = rd32(ws, slot) + rel;
    const std::uint32_t src = a + rd32(ws, array_data(a, ws) + 4 * i);
    std::memmove(ws + fresh + 8, ws + src + 8, size - 8);
  } else {
    std::uint8_t et = t;
    std::uint32_t bytes = 4;
    std::uint8_t word[8] = {};
    const std::uint32_t d = array_data(a, ws);
    switch (t) {
      case ET_INDEXVEC: {
        et = ET_INT;
        const std::int32_t v = rdi32(ws, d) + static_cast<std::int32_t>(i);
        std::memcpy(word, &v, 4);
        break;
      }
      case ET_BOOL: {
        const std::uint32_t v = bit_at(d, i, ws) ? 0x80000000u : 0;
        std::memcpy(word, &v, 4);
        break;
      }
      case ET_INT: std::memcpy(word, ws + d + 4 * i, 4); break;
      case ET_FLOAT: std::memcpy(word, ws + d + 8 * i, 8); bytes = 8; break;
      case ET_CHAR: word[0] = rd8(ws, d + i); break;
      default: domner(ws);
    }
    if (old && array_type(old, ws) == et && array_rank(old, ws) == 0) {
      // Overwritten in place, once the entries that read it have their own.
      settle_readers_below(e, ws);
      std::memcpy(ws + rd32(ws, e + sym::Value) + obj::Shape, word, bytes);
      return;
    }
    fresh = getspc(4 + bytes, ws);
    wr8(ws, fresh + obj::Type, et);
    wr16(ws, fresh + obj::Rank4, 0);
    std::memcpy(ws + fresh + obj::Shape, word, bytes);
  }
  const std::uint32_t prev = (rd8(ws, e + sym::Type) & kSymTypeMask) == SYM_VAR ? rd32(ws, e + sym::Value) : 0;
  count_value_references(fresh, ws);
  wr32(ws, e + sym::Value, fresh);
  wr8(ws, e + sym::Type, (rd8(ws, e + sym::Type) & ~kSymTypeMask) | SYM_VAR);
  // A global name's value holds one use of it, as an assignment's does: a
  // name the loop gives its first value keeps its entry when the line that
  // named it goes.
  if (!prev && !(type_byte & kSymLocalFlag)) wr16(ws, e + sym::Uses, rd16(ws, e + sym::Uses) + 1);
  set_owner(fresh, e, OK_SYMBOL, ws);
  if (prev && !settle_name_readers(e, prev, 0, ws)) mgarb(prev, ws);
}

// The common next item at once: item `i` of a vector of integers (or a
// compact sequence) kept for a single name whose value is an integer
// scalar, written over it, with no level below able to read the name.
// Answers false, having changed nothing but the frames' answers
// level_reads_below writes, for anything else, which
// assign_item does (as it does this, in place, once it has checked the same).
// integer_item_target is its test: the scalar to write over (0 for none)
// and the item `v` to write.
[[gnu::always_inline]] inline std::uint32_t integer_item_target(std::uint32_t kept, std::uint32_t i, std::int32_t& v, Ws ws) {
  if (rd16(ws, kept + obj::Rank4) != 4 || i >= rd32(ws, kept + obj::Shape)) return 0;
  const std::uint16_t token = rd16(ws, kept + obj::Arch);
  if (token == 0) return 0;
  const std::uint32_t e = entry_of_token(token);
  if ((rd8(ws, e + sym::Type) & kSymTypeMask) != SYM_VAR) return 0;
  if (levels_below_may_read(ws)) return 0;
  const std::uint32_t old = rd32(ws, e + sym::Value);
  if (old == 0 || rd16(ws, old + obj::Rank4) != 0 || rd8(ws, old + obj::Type) != ET_INT) return 0;
  const std::uint32_t d = kept + obj::Shape + 4;
  switch (rd8(ws, kept + obj::Type)) {
    case ET_INDEXVEC: v = rdi32(ws, d) + static_cast<std::int32_t>(i); return old;
    case ET_INT: v = rdi32(ws, d + 4 * i); return old;
    default: return 0;
  }
}

bool next_integer_in_place(std::uint32_t kept, std::uint32_t i, Ws ws) {
  std::int32_t v = 0;
  const std::uint32_t old = integer_item_target(kept, i, v, ws);
  if (old == 0) return false;
  wr32(ws, old + obj::Shape, static_cast<std::uint32_t>(v));
  return true;
}

// Assigns the loop's next item; false when none is left.
bool sc_in_assign(std::uint32_t r, Ws ws) {
  const std::uint32_t kept = rd32(ws, r + 4);
  const std::uint32_t i = rd32(ws, r + 8);
  if (shortcuts_on() && next_integer_in_place(kept, i, ws)) {
    wr32(ws, r + 8, i + 1);
    return true;
  }
  if (i >= static_cast<std::uint32_t>(kept_count(kept, ws))) return false;
  const std::uint16_t token = rd16(ws, kept + obj::Arch);
  if (token) {
    assign_item(token, r + 4, 0, i, ws);
  } else {
    std::uint16_t names[kMaxForNames];
    const int n = for_names(r, names, ws);
    std::uint32_t item = rd32(ws, r + 4);
    std::uint32_t rel = 0;
    if (array_type(item, ws) == ET_NESTED) {
      rel = rd32(ws, array_data(item, ws) + 4 * i);
      item += rel;
    }
    if (array_rank(item, ws) != 1 || array_axis(item, 0, ws) != static_cast<std::uint32_t>(n) || rel == 0) lener(ws);
    for (int k = 0; k < n; ++k) assign_item(names[k], r + 4, rel, static_cast<std::uint32_t>(k), ws);
  }
  wr32(ws, r + 8, i + 1);
  return true;
}

// The value of entry 1 for the record `r` to keep: a temporary taken
// over, a name's value copied; the record's value word owns it.
void keep_value(std::uint32_t r, Ws ws) {
  const std::uint32_t ve = stack_entry_at(1, ws);
  find_ws_entry(ve, ws);
  std::uint32_t kept = 0;
  if (rd8(ws, ve) & kOwnsObject) {
    kept = rd32(ws, ve + se::Value);
    wr8(ws, ve + se::Class, TC_VALUE);
    wr32(ws, ve + se::Value, 0);
  } else {
    kept = copy_array(entry_of_token(rd16(ws, ve + se::Value)) + sym::Value, ws);
  }
  wr32(ws, r + 4, kept);
  wr8(ws, kept + obj::Kind, OK_WORD);
  set_owner(kept, r + 4, OK_WORD, ws);
}

// :For names :In value, the loop's array kept in the record `r`; `in_at`
// is the :In token's offset in the workspace.
int sc_for_in(std::uint32_t r, std::uint32_t in_at, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t s = stmt_holding(line, in_at - line, ws);
  std::uint16_t names[kMaxForNames];
  std::uint32_t left = 0;
  const int n = names_before(in_at, names, kMaxForNames, left, ws);
  const std::uint32_t first = line + s + get_statement_head(ws, line + s);
  if (left != first + 1 || rd8(ws, first) != kw::For) synter_badline(ws);
  const std::uint32_t kept = rd32(ws, r + 4);
  wr16(ws, kept + obj::Arch, n == 1 ? names[0] : 0);
  kept_count(kept, ws);
  clear_statement(ws);
  // The statement is taken to its opening tag, as the engine leaves one.
  wr32(ws, hdr::LineCursor, s + get_statement_head(ws, line + s) - 1);
  set_token_register(StackEntry{TC_EDGE, 0, 0}, ws);
  if (sc_in_assign(r, ws)) return ES_NEXT_STATEMENT;
  return leave_loop(r, ws);
}

int sc_in(Ws ws) {
  const std::uint32_t r = setup_record(csk::For, ws);
  keep_value(r, ws);
  // The :In token: walk back from the statement's end.
  const std::uint32_t line = current_line(ws);
  const std::uint32_t s = current_statement(ws);
  const std::uint32_t first = line + s + get_statement_head(ws, line + s);
  std::uint32_t c = line + s + stmt_length(line, s, ws);
  while (c > first) {
    const std::uint32_t b = skipsl(c, ws);
    if (c - b == 1 && rd8(ws, b) == kw::In) return sc_for_in(r, b, ws);
    c = b;
  }
  ZEMA_SYSTEM_ERROR(ws);
}

// :End and its forms, :EndTry, and :Until's condition.
int sc_end(Ws ws) {
  const std::uint32_t r = current_record(ws);
  switch (record_kind(r, ws)) {
    case csk::If:
    case csk::Select: clear_record(r, ws); return ES_NEXT_STATEMENT;
    case csk::Try:
      // Reached while catching, no clause took the error: it is dropped and
      // execution goes on after the :EndTry, as after a catch block.
      wr32(ws, hdr::TrapWord, rd32(ws, r + 8));
      clear_record(r, ws);
      return ES_NEXT_STATEMENT;
    case csk::For:
      if (sc_in_assign(r, ws)) return loop_body(r, kw::For, ws);
      clear_record(r, ws);
      return ES_NEXT_STATEMENT;
    case csk::While: return loop_reopen(r, kw::While, ws);
    case csk::Repeat: {
      const std::uint32_t count = rd32(ws, r + 8);
      if (count == 0xFFFFFFFFu) return loop_body(r, kw::Repeat, ws);
      if (count <= 1) {
        clear_record(r, ws);
        return ES_NEXT_STATEMENT;
      }
      wr32(ws, r + 8, count - 1);
      return loop_body(r, kw::Repeat, ws);
    }
    default: sc_error(ws);
  }
}

int sc_until(bool cond, Ws ws) {
  const std::uint32_t r = current_record(ws);
  const std::uint8_t kind = record_kind(r, ws);
  if (kind != csk::While && kind != csk::Repeat) sc_error(ws);
  if (cond) {
    clear_record(r, ws);
    return ES_NEXT_STATEMENT;
  }
  if (kind == csk::While) return loop_reopen(r, kw::While, ws);
  return sc_end(ws);
}

// :Leave and :Continue, alone or naming the loop's line.
int sc_leave(bool leave, bool named, std::int32_t target, Ws ws) {
  if (named && target < 1) domner(ws);
  std::uint32_t depth = line_depth(ws);
  std::uint32_t r = 0;
  for (;;) {
    r = record_at(depth, ws);
    if (is_loop(record_kind(r, ws)) && (!named || rd16(ws, r + 2) == static_cast<std::uint32_t>(target))) break;
    if (depth == 0) sc_error(ws);
    --depth;
  }
  clear_records_inside(depth, ws);
  Clause c;
  if (same_line(r, ws) && depth == line_depth(ws)) {
    c = skip_from_here(ws);
  } else {
    c = next_line_at(line_number(ws), depth, ws);
  }
  if (!in_set(c.token, kLoopEnds)) sc_error(ws);
  if (!leave) return go_to(c, ws);
  clear_record(r, ws);
  return go_after(c, ws);
}

// ---- :Select -------------------------------------------------------------------------------

bool simple_item_matches(std::uint32_t list, std::uint32_t i, std::uint32_t kept, Ws ws) {
  if (array_rank(kept, ws) != 0 || array_type(kept, ws) == ET_NESTED) return false;
  const ArrayInfo l = array_info(list, ws), k = array_info(kept, ws);
  const Elem a = elem_at(l, i, ws), b = elem_at(k, 0, ws);
  if ((a.type == ET_CHAR) != (b.type == ET_CHAR)) return false;
  if (a.type == ET_CHAR) return a.i == b.i;
  if (!is_numeric(a.type) || !is_numeric(b.type)) return false;
  return elem_equal(a, b, ct_value(ws));
}

int case_miss(std::uint32_t r, Ws ws) {
  const Clause c = skip_from_here(ws);
  switch (c.token) {
    case kw::Else: return go_after(c, ws);
    case kw::Case:
    case kw::CaseList: return go_to(c, ws);
    case kw::EndSelect:
    case kw::End: clear_record(r, ws); return go_after(c, ws);
    default: sc_error(ws);
  }
}

int sc_case(bool list, Ws ws) {
  const std::uint32_t r = record_of_kind(csk::Select, ws);
  if (rd32(ws, r + 8)) {
    clear_statement(ws);
    return to_end(r, current_statement(ws), kCaseMiddles, kSelectEnds, ws);
  }
  const std::uint32_t v = value_array(ws);
  const std::uint32_t kept = rd32(ws, r + 4);
  bool hit = false;
  if (!list || array_rank(v, ws) == 0) {
    hit = arrays_match(v, kept, ws);
  } else {
    if (array_rank(v, ws) > 1) ranker(ws);
    const std::uint32_t n = array_axis(v, 0, ws);
    for (std::uint32_t i = 0; i < n && !hit; ++i) {
      if (array_type(v, ws) == ET_NESTED)
        hit = arrays_match(v + rd32(ws, array_data(v, ws) + 4 * i), rd32(ws, r + 4), ws);
      else
        hit = simple_item_matches(v, i, rd32(ws, r + 4), ws);
    }
  }
  clear_statement(ws);
  if (hit) {
    wr32(ws, r + 8, 1);
    return ES_NEXT_STATEMENT;
  }
  return case_miss(r, ws);
}

int sc_select(Ws ws) {
  keep_value(setup_record(csk::Select, ws), ws);
  clear_statement(ws);
  return ES_NEXT_STATEMENT;
}

// ---- :Try --------------------------------------------------------------------------------

int sc_try(Ws ws) {
  const std::uint32_t r = setup_record(csk::Try, ws);
  wr16(ws, r + 2, cstry::Block);
  wr32(ws, r + 8, rd32(ws, hdr::TrapWord));
  wr32(ws, hdr::TrapWord, rd32(ws, hdr::TrapWord) | kTrapInTry);
  return ES_NEXT_STATEMENT;
}

// A try or catch block has ended normally: the trap word saved at :Try
// comes back, and execution goes on after :EndTry.
int try_done(std::uint32_t r, Ws ws) {
  wr32(ws, hdr::TrapWord, rd32(ws, r + 8));
  wr16(ws, r + 2, cstry::CatchBlock);
  const std::uint32_t depth = line_depth(ws);
  Clause c = next_line_at(line_number(ws), depth, ws);
  while (c.token == kw::CatchIf || c.token == kw::CatchAll) c = next_line_at(c.line, depth, ws);
  if (c.token != kw::EndTry && c.token != kw::End) sc_error(ws);
  clear_record(r, ws);
  return go_after(c, ws);
}

// Whether the :Try of a catch clause stands on the clause's own line (a
// :Try record keeps its state where other records keep their line, so the
// line's statements before the clause are searched).
bool try_on_this_line(Ws ws) {
  if (!in_function(ws)) return true;
  const std::uint32_t line = current_line(ws);
  const std::uint32_t here = current_statement(ws);
  for (std::uint32_t s = tl::Body; s < here; s += stmt_length(line, s, ws))
    if (first_keyword(line, s, ws) == kw::Try) return true;
  return false;
}

// A catch clause of the :Try record `r` reached on the :Try's own line:
// the structure is refused, its trap given up first so that the refusal
// is not taken by the :Try itself and its note shows. Returns otherwise.
void refuse_try_on_one_line(std::uint32_t r, Ws ws) {
  if (!try_on_this_line(ws)) return;
  wr32(ws, hdr::TrapWord, rd32(ws, r + 8));
  clear_record(r, ws);
  raise_extended_error_ascii(E_STRUCTURED_CONTROL, "Single-line :Try block is not legal", ws);
}

int sc_catch(bool all, bool cond, Ws ws) {
  const std::uint32_t r = record_of_kind(csk::Try, ws);
  refuse_try_on_one_line(r, ws);
  if ((rd16(ws, r + 2) & 0xF) != cstry::Catching) return try_done(r, ws);
  if (all || cond) {
    wr16(ws, r + 2, cstry::CatchBlock);
    return ES_NEXT_STATEMENT;
  }
  const Clause c = next_line_at(line_number(ws), line_depth(ws), ws);
  if (c.token == kw::CatchIf || c.token == kw::CatchAll || c.token == kw::EndTry || c.token == kw::End)
    return go_to(c, ws);
  sc_error(ws);
}

// ---- the branch ----------------------------------------------------------------------------

// The escape without its trace: out of ⎕EC's text, or every level left down
// to immediate execution.
int leave_levels(Ws ws) {
  clear_statement(ws);
  // Out of ⎕EC's text (or a ⍎ in it): ⎕EC answers return code 5.
  if ((rd32(ws, hdr::TrapWord) & kTrapExecCatch) && state_has(st::ValueAwaited, ws))
    if (const int state = branch_out_of_evaluation(false, 0, ws); state >= 0) return state;
  if (si_empty(ws)) {
    wr16(ws, hdr::EtMajor, 0);
    wr16(ws, hdr::EtMinor, 0);
    clear_immediate_record(ws);
    return ES_STATEMENT_END;
  }
  clrstk(ws);
  do {
    if (std::uint32_t line = current_line(ws)) {
      wr32(ws, hdr::CurrentLine, 0);
      mgarb(line, ws);
    }
    xfnclr(ws);
    clrstk(ws);
  } while (!si_empty(ws) && !(state_has(st::NotFunctionLine, ws) && !state_has(st::ValueAwaited, ws)));
  stack(primer, ws);  // what the statement's end takes away
  return ES_STATEMENT_END;
}

int branch_escape(Ws ws) {
  if (line_traced(ws)) trace_branch(BranchTarget::Escape, 0, ws);
  return leave_levels(ws);
}

int branch(Ws ws) {
  const std::uint32_t a = value_array(ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 1) ranker(ws);
  if (rank == 1 && array_axis(a, 0, ws) == 0) {
    if (line_traced(ws)) trace_branch(BranchTarget::Empty, 0, ws);
    clear_statement(ws);
    return ES_NEXT_STATEMENT;
  }
  const std::int32_t target = getint(array_type(a, ws), array_data(a, ws), ws);
  clear_statement(ws);
  if (si_empty(ws)) return ES_STATEMENT_END;
  if (state_has(st::ValueAwaited, ws)) {
    // Out of evaluated text: ⎕EC takes the branch; under ⍎ and ⎕EA the
    // text's levels close and the branch abandons the statement that ran it.
    if (const int state = branch_out_of_evaluation(true, target, ws); state >= 0) return state;
    clear_statement(ws);
    if (si_empty(ws)) return ES_STATEMENT_END;
  }
  // In an answer to ⎕: the ⎕ read ends without a value; back in a function
  // erased while the answer was read (its line number negative), the escape
  // leaves it, as a return into it does.
  if (const int state = branch_out_of_quad_input(ws); state >= 0)
    return in_function(ws) && static_cast<std::int32_t>(line_number(ws)) < 0 ? leave_levels(ws) : state;
  if (state_has(st::NotFunctionLine, ws)) {
    // Typed in immediate execution: the suspended function resumes, its
    // stop on that line not taken at once.
    set_state(0, st::NotFunctionLine, ws);
    wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) | linebits::PassStop);
  } else if (line_traced(ws)) {
    trace_branch(BranchTarget::Number, target, ws);
  }
  if (rdi32(ws, hdr::FnLineNumber) < 0) return ES_STATEMENT_END;
  // The line before the target, in the line number's 32 bits: a target of
  // ¯2147483648 wraps to the last positive number, which the line's end
  // steps back to the target itself (no line: the function ends).
  wr32(ws, hdr::FnLineNumber, static_cast<std::uint32_t>(target) - 1u);
  return ES_STATEMENT_END;
}

}  // namespace

namespace {

// Runs `token`, one of the keywords sc_keyword_alone names, written
// without a value, its statement already cleared; answers the next state.
int keyword_without_value(std::uint8_t token, Ws ws) {
  switch (token) {
    case kw::Else: return sc_else(ws);
    case kw::Repeat: return sc_repeat(false, 0, ws);
    case kw::Try: return sc_try(ws);
    case kw::CatchAll: return sc_catch(true, false, ws);
    case kw::Leave:
    case kw::Continue: return sc_leave(token == kw::Leave, false, 0, ws);
    case kw::Return:
      if (!in_function(ws)) return ES_STATEMENT_END;
      wr32(ws, hdr::FnLineNumber, 0xFFFFFFFFu);
      return ES_STATEMENT_END;
    default:
      if (!is_end(token) && token != kw::EndTry) ZEMA_SYSTEM_ERROR(ws);
      return sc_end(ws);
  }
}

int xbrnch(Ws ws) {
  if (register_class(ws) == TC_EDGE)
    uncount_edge(ws);
  else if ((rd32(ws, stack_entry_at(0, ws) + se::Value) & 0xFF) != kw::In)
    synter_badline(ws);
  const std::uint8_t token = rd32(ws, stack_entry_at(0, ws) + se::Value) & 0xFF;
  const bool has_value = !is_primer(1, ws);
  if (has_value && !is_primer(2, ws)) synter_badline(ws);
  // A function or an operator where the value belongs is no array to read.
  if (has_value && entry_class(1, ws) != TC_VALUE) synter_badline(ws);
  auto cond = [&] {
    if (!has_value) synter_badline(ws);
    const bool c = condition(value_array(ws), ws);
    clear_statement(ws);
    return c;
  };
  auto integer = [&] {
    const std::int32_t v = control_single_integer(value_array(ws), ws);
    clear_statement(ws);
    return v;
  };
  if (token == arrow_token()) return has_value ? branch(ws) : branch_escape(ws);
  if (!has_value && sc_keyword_alone(token)) {
    clear_statement(ws);
    return keyword_without_value(token, ws);
  }
  switch (token) {
    case kw::If: return sc_if(cond(), ws);
    case kw::ElseIf:
    case kw::OrIf: return sc_elseif(cond(), ws);
    case kw::AndIf: return sc_andif(cond(), ws);
    case kw::While: return sc_while(cond(), ws);
    case kw::Until: return sc_until(cond(), ws);
    case kw::Repeat: return sc_repeat(true, integer(), ws);
    case kw::For: sc_error(ws);
    case kw::In:
      if (!has_value) synter_badline(ws);
      return sc_in(ws);
    case kw::Select:
      if (!has_value) synter_badline(ws);
      return sc_select(ws);
    case kw::Case:
    case kw::CaseList:
      if (!has_value) synter_badline(ws);
      return sc_case(token == kw::CaseList, ws);
    case kw::CatchIf: return sc_catch(false, cond(), ws);
    case kw::Leave:
    case kw::Continue: return sc_leave(token == kw::Leave, true, integer(), ws);
    case kw::GoTo: {
      if (!has_value) synter_badline(ws);
      const std::int32_t line = integer();
      if (line < 0) domner(ws);
      if (!in_function(ws)) return ES_STATEMENT_END;
      return run_line(static_cast<std::uint32_t>(line), ws);
    }
    default:
      // The keywords that take no value, given one.
      if (sc_keyword_alone(token)) synter_badline(ws);
      ZEMA_SYSTEM_ERROR(ws);
  }
}

}  // namespace

int do_xbrnch(Ws ws) { return finish(xbrnch(ws), ws); }

void clear_immediate_record(Ws ws) {
  // The kept value is given up before the record is emptied.
  clear_record(hdr::ImmediateCs, ws);
  std::memset(ws + hdr::ImmediateCs, 0, siframe::RecordSize);
}

int escape_from_damaged_level(Ws ws) { return finish(leave_levels(ws), ws); }

int sc_redundant_clause(Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t cursor = rd32(ws, hdr::LineCursor), taken = rd32(ws, hdr::TokensTaken);
  const std::uint32_t s = stmt_holding(line, cursor - 1, ws);
  const std::uint8_t t = first_keyword(line, s, ws);
  if (t != kw::ElseIf && t != kw::OrIf && t != kw::CatchIf) return -1;
  // Taken whole for the errors below; given back when the statement runs.
  take_statement_whole(line, s, ws);
  const auto runs = [&] {
    wr32(ws, hdr::LineCursor, cursor);
    wr32(ws, hdr::TokensTaken, taken);
    return -1;
  };
  const std::uint32_t r = current_record(ws);
  const std::uint8_t kind = record_kind(r, ws);
  if (t == kw::CatchIf) {
    if (kind != csk::Try || (rd16(ws, r + 2) & 0xF) == cstry::Catching) return runs();
    refuse_try_on_one_line(r, ws);
    return finish(try_done(r, ws), ws);
  }
  if (kind != csk::If || rd32(ws, r + 8) != 1) return runs();
  if (t == kw::OrIf) return finish(after_statement(s, ws), ws);
  return finish(to_end(r, s, kIfMiddles, kIfEnds, ws), ws);
}

bool sc_condition_fits(std::uint8_t token, Ws ws) {
  switch (token) {
    case kw::If:
    case kw::While: return true;
    case kw::ElseIf:
    case kw::OrIf:
    case kw::AndIf: {
      const std::uint32_t r = record_at(line_depth(ws), ws, true);
      return r != 0 && record_kind(r, ws) == csk::If;
    }
    case kw::Until: {
      const std::uint32_t r = record_at(line_depth(ws), ws, true);
      return r != 0 && (record_kind(r, ws) == csk::While || record_kind(r, ws) == csk::Repeat);
    }
    default: return false;
  }
}

int sc_condition_clause(std::uint8_t token, bool cond, Ws ws) {
  uncount_edge(ws);
  switch (token) {
    case kw::If: return finish(sc_if(cond, ws), ws);
    case kw::ElseIf:
    case kw::OrIf: return finish(sc_elseif(cond, ws), ws);
    case kw::AndIf: return finish(sc_andif(cond, ws), ws);
    case kw::While: return finish(sc_while(cond, ws), ws);
    case kw::Until: return finish(sc_until(cond, ws), ws);
    default: ZEMA_SYSTEM_ERROR(ws);
  }
}

namespace {

// after_statement(s) and finish, inline: the next pass of a loop written
// on one line starts after its opening statement `s`.
[[gnu::always_inline]] inline int next_pass_after(std::uint32_t s, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t first = get_le16(ws, line + s);
  const std::uint32_t next = line + s + (first == kLongLengthMark ? get_le32(ws, line + s + 2) : first);
  const bool long_head = get_le16(ws, next) == kLongLengthMark;
  const std::uint32_t n = long_head ? get_le32(ws, next + 2) : get_le16(ws, next);
  if (n == 0) return finish(ES_STATEMENT_END, ws);
  wr32(ws, hdr::LineCursor, next - line + n);
  wr32(ws, hdr::TokensTaken, 0);
  wr8(ws, hdr::FirstTag, rd8(ws, next + statement_head(long_head)));
  set_state(st::StatementStarted, 0, ws);
  return ES_STATEMENT_START;
}

// Whether a loop's next pass needs neither an allocation nor an error, and
// what its end then writes: a :For's next item, an integer written in place
// (integer_item_target), and its count of items assigned; a :Repeat's count
// of passes left (unchanged when endless).
struct NextPass {
  bool goes_on = false;
  std::uint32_t target = 0;
  std::int32_t item = 0;
  std::uint32_t count = 0;
};
[[gnu::always_inline]] inline NextPass next_pass(std::uint32_t r, std::uint8_t kind, Ws ws) {
  NextPass p;
  const std::uint32_t i = rd32(ws, r + 8);
  if (kind == csk::For) {
    p.target = integer_item_target(rd32(ws, r + 4), i, p.item, ws);
    p.goes_on = p.target != 0;
    p.count = i + 1;
  } else {
    p.goes_on = i == 0xFFFFFFFFu || i > 1;
    p.count = i == 0xFFFFFFFFu ? i : i - 1;
  }
  return p;
}
[[gnu::always_inline]] inline void take_pass(std::uint32_t r, const NextPass& p, Ws ws) {
  if (p.target != 0) wr32(ws, p.target + obj::Shape, static_cast<std::uint32_t>(p.item));
  wr32(ws, r + 8, p.count);
}

// The statement of a pass last found not to run in place (its line object
// and its end's offset there), not tried again while it is the one met: a
// guess that spares a pass whose statements the token loop runs a second
// evaluation, never an answer (a statement tried runs only when it fits).
struct RefusedStatement {
  std::uint32_t line = 0;
  std::uint32_t cursor = 0;
};
thread_local RefusedStatement last_refused;

// An end of a loop written on one line whose next pass needs neither an
// allocation nor an error: a :For whose next item is an integer written in
// place (next_integer_in_place), a :Repeat with passes left, a :While (its
// condition evaluated again). Does what sc_end does for it, the statement
// after the loop's opening one (or the :While statement) started, straight
// from the record at the line's depth; answers the next state, or -1,
// having changed nothing, for anything else (sc_end then runs it). The
// statement has been taken as fast_scalar_statement takes it: a function
// line, no value awaited, not traced, no selective assignment pending.
//
// Then, while no level below may read a name, the passes of a :For or
// :Repeat go on here while each of their statements is an assignment that
// runs in place (assignment_in_place; nothing is made or moved, so the
// line stays as it is) and the end's next pass is as above, each
// statement's poll counted as made: the registers are left at the start of
// the statement that does not, as the statements before it leave them.
int loop_end_on_its_line(Ws ws) {
  const std::uint32_t r = record_in_place(line_depth(ws), ws);
  if (r == 0 || rd16(ws, r + 2) != line_number(ws)) return -1;
  const std::uint8_t kind = record_kind(r, ws);
  if (kind == csk::While) {
    const std::uint32_t s = find_opening_statement(kw::While, ws);
    if (s == 0) return -1;
    return start_statement(s, ws);
  }
  if (kind != csk::For && kind != csk::Repeat) return -1;
  NextPass p = next_pass(r, kind, ws);
  if (!p.goes_on) return -1;
  const std::uint32_t s = find_opening_statement(kind == csk::For ? kw::For : kw::Repeat, ws);
  if (s == 0) return -1;
  take_pass(r, p, ws);
  // The end statement's end: its opening tag (the cursor) and its keyword.
  const std::uint32_t end = rd32(ws, hdr::LineCursor) + 2;
  const int state = next_pass_after(s, ws);
  if (state != ES_STATEMENT_START || levels_below_may_read(ws)) return state;
  const std::uint32_t line = current_line(ws);
  // The passes make and move nothing: in a method, what they learn of the
  // line's statements holds for them all.
  InPlaceRun run;
  const InPlaceRunScope scope(run, ws);
  for (;;) {
    const std::uint32_t cursor = rd32(ws, hdr::LineCursor);
    if (lowglobals(ws).attn_count != 0 || !attention_polls_quiet(1)) return state;
    if (cursor == end) {
      p = next_pass(r, kind, ws);
      if (!p.goes_on) return state;
      take_quiet_attention_polls(1);
      take_pass(r, p, ws);
      next_pass_after(s, ws);
      continue;
    }
    RefusedStatement& refused = last_refused;
    if (cursor > end || (refused.line == line && refused.cursor == cursor)) return state;
    if (!assignment_in_place(line + cursor, ws)) {
      refused.line = line;
      refused.cursor = cursor;
      return state;
    }
    // The next statement starts, as eolck starts it.
    const std::uint32_t next = line + cursor;
    const bool long_head = get_le16(ws, next) == kLongLengthMark;
    wr32(ws, hdr::LineCursor, cursor + (long_head ? get_le32(ws, next + 2) : get_le16(ws, next)));
    wr8(ws, hdr::FirstTag, rd8(ws, next + statement_head(long_head)));
  }
}

}  // namespace

int sc_keyword_statement(std::uint8_t token, Ws ws) {
  // An end of a loop written on one line goes back at once.
  if (is_end(token) && shortcuts_on())
    if (const int state = loop_end_on_its_line(ws); state >= 0) return state;
  uncount_edge(ws);
  // As xbrnch takes it without a value, its statement already cleared.
  return finish(keyword_without_value(token, ws), ws);
}

namespace {

// Whether function line `fl` holds one statement.
// Inline: asked at every in-place end of a loop.
[[gnu::always_inline]] inline bool single_statement(std::uint32_t fl, Ws ws) {
  return stmt_length(fl, tl::Body + stmt_length(fl, tl::Body, ws), ws) == 0;
}

}  // namespace

[[gnu::hot]] bool sc_keyword_line_in_place(std::uint32_t found, std::uint32_t& next, Ws ws) {
  const std::uint32_t s = found + tl::Body;
  const std::uint32_t len = get_statement_length(ws, s);
  if (len < 2 || rd8(ws, s + len - 2) != TT_STATEMENT || get_statement_length(ws, s + len) != 0) return false;
  const std::uint8_t token = rd8(ws, s + len - 1);
  if (token != kw::Else && !is_end(token)) return false;
  const std::uint32_t n = line_number(ws);
  const std::uint32_t depth = rd16(ws, found + tl::CsDepth);
  const std::uint32_t r = record_in_place(depth, ws);
  if (r == 0) return false;
  const std::uint8_t kind = record_kind(r, ws);
  // Where each case goes on: after line `to` (its object `to_line`, of one
  // statement), or at line `to` itself with `reopen`; the record cleared
  // first with `clear`.
  std::uint32_t to = n, to_line = found;
  bool clear = false, reopen = false;
  // The loop's next item written in place (`target`, `item`) or its count
  // taken down (`count`).
  std::uint32_t target = 0, count = 0;
  std::int32_t item = 0;
  if (token == kw::Else) {
    // to_end from a line of one statement: the following lines at its depth.
    if (kind != csk::If && kind != csk::Select) return false;
    const Clause c = next_line_at(n, depth, ws);
    if (!in_set(c.token, kElseEnds)) return false;
    if (!single_statement(c.found, ws)) return false;
    to = c.line;
    to_line = c.found;
    clear = true;
  } else {
    switch (kind) {
      case csk::If:
      case csk::Select: clear = true; break;
      case csk::While: {
        // Back to the :While line, its condition evaluated again.
        const std::uint32_t opening = rd16(ws, r + 2);
        if (opening == n || static_cast<std::int32_t>(opening) <= 0) return false;
        to = opening;
        reopen = true;
        break;
      }
      case csk::For:
      case csk::Repeat: {
        // On after the loop's opening line, or past the end when the loop
        // is done.
        const std::uint32_t opening = rd16(ws, r + 2);
        if (opening == n) return false;
        const std::uint32_t i = rd32(ws, r + 8);
        bool again = false;
        if (kind == csk::Repeat) {
          again = i == 0xFFFFFFFFu || i > 1;
          if (again && i != 0xFFFFFFFFu) count = i - 1;
        } else {
          const std::uint32_t kept = rd32(ws, r + 4);
          target = integer_item_target(kept, i, item, ws);
          again = target != 0;
          // No next item without the general assignment: only a loop that
          // has none left goes on here.
          if (!again && (array_rank(kept, ws) > 1 || i < static_cast<std::uint32_t>(kept_count(kept, ws))))
            return false;
        }
        if (!again) {
          clear = true;
          break;
        }
        const std::uint32_t fl = static_cast<std::int32_t>(opening) > 0 ? function_line(opening, ws) : 0;
        if (fl == 0 || !single_statement(fl, ws)) return false;
        to = opening;
        to_line = fl;
        break;
      }
      default: return false;
    }
  }
  if (!line_current_in_place(found, s + len - 2 - found, 2, ws)) return false;
  if (target != 0) {
    wr32(ws, target + obj::Shape, static_cast<std::uint32_t>(item));
    wr32(ws, r + 8, rd32(ws, r + 8) + 1);
  } else if (count != 0) {
    wr32(ws, r + 8, count);
  }
  if (clear) clear_record(r, ws);
  if (reopen) {
    wr32(ws, hdr::FnLineNumber, to);
    next = function_line(to, ws);
  } else {
    wr32(ws, hdr::FnLineNumber, to + 1);
    next = rd32(ws, to_line + fnl::Next);
  }
  return true;
}

[[gnu::hot]] std::uint32_t sc_condition_goes_on(std::uint8_t token, bool cond, std::uint32_t found, Ws ws) {
  if (!cond || (token != kw::If && token != kw::While)) return 0;
  return record_in_place(rd16(ws, found + tl::CsDepth), ws);
}

[[gnu::hot]] void sc_condition_went_on(std::uint8_t token, std::uint32_t r, Ws ws) {
  // sc_if and sc_while on a true condition: setup_record's work on the
  // record at the line's own depth.
  clear_record(r, ws);
  wr8(ws, r + 1, token == kw::If ? csk::If : csk::While);
  wr16(ws, r + 2, line_number(ws));
  if (token == kw::If) wr32(ws, r + 8, 1);
}

[[gnu::hot]] UntilStep sc_until_goes_on(bool cond, std::uint32_t found, Ws ws) {
  UntilStep step;
  const std::uint32_t r = record_in_place(rd16(ws, found + tl::CsDepth), ws);
  if (r == 0) return step;
  const std::uint8_t kind = record_kind(r, ws);
  if (kind != csk::While && kind != csk::Repeat) return step;
  const std::uint32_t n = line_number(ws);
  const std::uint32_t opening = rd16(ws, r + 2);
  // A loop written on one line, or opened in immediate execution: as written.
  if (opening == n || static_cast<std::int32_t>(opening) <= 0) return step;
  if (cond) {
    // sc_until: the record cleared, on with the next line.
    step.line = n + 1;
    step.after = found;
    step.clear = true;
  } else if (kind == csk::While) {
    // loop_reopen: the :While line again, its condition evaluated anew.
    step.line = opening;
    step.reopen = true;
  } else {
    // sc_end of :Repeat: on after its opening line, or past this line when
    // its count is spent.
    const std::uint32_t i = rd32(ws, r + 8);
    const bool again = i == 0xFFFFFFFFu || i > 1;
    if (!again) {
      step.line = n + 1;
      step.after = found;
      step.clear = true;
    } else {
      const std::uint32_t fl = function_line(opening, ws);
      if (fl == 0 || !single_statement(fl, ws)) return step;
      if (i != 0xFFFFFFFFu) step.count = i - 1;
      step.line = opening + 1;
      step.after = fl;
    }
  }
  step.record = r;
  return step;
}

[[gnu::hot]] void sc_until_went_on(const UntilStep& step, std::uint32_t& next, Ws ws) {
  if (step.count != 0) wr32(ws, step.record + 8, step.count);
  if (step.clear) clear_record(step.record, ws);
  wr32(ws, hdr::FnLineNumber, step.line);
  next = step.reopen ? function_line(step.line, ws) : rd32(ws, step.after + fnl::Next);
}

int sc_in_early(Ws ws) {
  // :For (A B) :In value: the names in parentheses are not evaluated.
  if (register_class(ws) == TC_RPAREN) {
    if (entry_class(0, ws) != TC_BRANCH || (rd32(ws, stack_entry_at(0, ws) + se::Value) & 0xFF) != kw::In) return -1;
    if (entry_class(1, ws) != TC_VALUE || !is_primer(2, ws)) return -1;
    return do_xbrnch(ws);
  }
  if (register_class(ws) != TC_BRANCH || (rd32(ws, hdr::TokenRegister + se::Value) & 0xFF) != kw::In) return -1;
  // A function alone right of :In is no array: refused before the control
  // variable left of :In is read.
  if (entry_class(0, ws) != TC_VALUE && is_primer(1, ws)) synter_badline(ws);
  const StackEntry f = load_entry(stack_entry_at(0, ws), ws);
  if ((f.cls & kClassMask) != TC_PRIMITIVE || ((f.value & 0xFF) >> 1) != iota_code() || (f.value >> 16) != 0)
    return -1;
  if (entry_class(1, ws) != TC_VALUE || !is_primer(2, ws)) return -1;
  const std::uint32_t a = find_ws_entry(stack_entry_at(1, ws), ws);
  if (array_rank(a, ws) > 1 || (array_rank(a, ws) == 1 && array_axis(a, 0, ws) != 1)) return -1;
  const std::uint8_t t = array_type(a, ws);
  if (t != ET_INT && t != ET_BOOL) return -1;
  const std::int32_t n = t == ET_INT ? rdi32(ws, array_data(a, ws)) : (rd32(ws, array_data(a, ws)) >> 31);
  if (n < 0) return -1;
  // The compact sequence: rank 1, its length, the first value.
  const std::uint32_t r = setup_record(csk::For, ws);
  const std::uint32_t seq = getspc(12, ws);
  wr8(ws, seq + obj::Type, ET_INDEXVEC);
  wr16(ws, seq + obj::Rank4, 4);
  wr32(ws, seq + obj::Shape, static_cast<std::uint32_t>(n));
  wr32(ws, seq + obj::Shape + 4, static_cast<std::uint32_t>(quad_io(ws)));
  wr32(ws, r + 4, seq);
  set_owner(seq, r + 4, OK_WORD, ws);
  return finish(sc_for_in(r, current_line(ws) + rd32(ws, hdr::LineCursor), ws), ws);
}

int sc_find_catch_line(int code, bool suspended, Ws ws) {
  wr32(ws, hdr::TrapWord, rd32(ws, hdr::TrapWord) & ~kTrapInTry);
  if (!in_function(ws)) return -1;
  std::uint32_t line = suspended ? 0 : current_line(ws);
  if (line == 0) line = function_line(line_number(ws), ws);
  std::uint32_t depth = line ? rd16(ws, line + tl::CsDepth) : 0;
  for (;;) {
    const std::uint32_t r = record_at(depth, ws, true);
    if (r && record_kind(r, ws) == csk::Try && (rd16(ws, r + 2) & 0xF) == cstry::Block) {
      clear_records_inside(depth, ws);
      wr16(ws, r + 2, static_cast<std::uint32_t>(cstry::Catching | (code << 4)));
      wr32(ws, hdr::TrapWord, rd32(ws, r + 8));
      const Clause c = next_line_at(line_number(ws), depth, ws);
      // A :Try without any catch clause ignores the error: execution goes
      // on after its :EndTry, which finds the error already dealt with.
      if (c.token == kw::EndTry || c.token == kw::End) wr16(ws, r + 2, cstry::CatchBlock);
      if (c.token == kw::CatchIf || c.token == kw::CatchAll || c.token == kw::EndTry || c.token == kw::End)
        return static_cast<int>(c.line);
      return -1;
    }
    if (depth == 0) return -1;
    --depth;
  }
}

}  // namespace zema
