// Statements run without the token loop: the shapes that loops spend their
// time in, `Z←A+1`, `→(I<N)/L`, `:If 0=2|I` and `:EndFor`.
#pragma once

#include "host/services.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/scalar_expression.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// At the start of a statement of a function line (the stack: the
// statement's primer; the line cursor past its last token), runs without
// the token loop, as the loop would, and answers the next state:
// - an end keyword alone (:EndFor, :End …), handed to the control structures;
// - `NAME←expr`, `→expr` or `KEYWORD expr` (:If :ElseIf :OrIf :AndIf :While
//   :Until), where expr is a scalar expression eval_scalar_expression
//   evaluates (a comment may end the statement): ES_NEXT_STATEMENT after the assignment and after an empty
//   branch, ES_STATEMENT_END after a branch to a line, the keyword's own
//   next state for a condition of 0 or 1. The target's value, a numeric
//   scalar the name owns alone (an assignment copies) of the result's size
//   (a boolean or integer one for a boolean or integer result, a float one
//   for a float result), is overwritten in place; a name without a value,
//   or whose value is of another shape or size, gets a new scalar object
//   (its old value released) when the heap holds it without a compaction
//   and no level below reads the old value by name. No error can arise
//   once the statement is taken but the attention poll's INTERRUPT, taken
//   before anything is changed (a condition's clause may then raise what
//   the structure's keyword raises).
// - a statement whose rightmost tokens form such an expression of more than
//   one token and one element, the argument of the function named just
//   left of it (eval_scalar_expression stops at the name): after the
//   statement's first poll its value is made and set in the token register,
//   the cursor and the tokens taken moved past it (as the token loop leaves
//   them once it has reduced those tokens): ES_NEXT_TOKEN; not when a
//   comment ends the statement, a selective assignment's target may be
//   read or the heap cannot hold the value without a compaction.
// Answers -1, having changed nothing, for any other statement, a traced
// line, immediate execution, evaluated text, a method's statement that
// names anything but the method's own locals, labels and system names
// (statement_names_plain: a member of its object comes before any other
// name) and with the shortcuts turned off (shortcuts_on): the engine then
// runs the statement as written.
int fast_scalar_statement(Ws ws);

// Line hdr::FnLineNumber of the running function, found at `found` and let
// run where it is (no stop, trace or step on it; engine.cpp's
// line_may_run_in_place), when it is one statement that fast_scalar_statement
// would run to its end without a compaction, a search or an error:
// `NAME←expr` whose target is a numeric scalar of the result's size, no
// level below reading the name; `NAME←expr` whose target has no value, or
// one that no level below reads, given a new scalar (which, with the
// line's own copy, fits without a compaction); `→expr`, expr empty or an
// integer (the line to go to; the function ends at none past its end or
// at 0 or below); `:If expr` or `:While expr` true, its record there
// (sc_condition_goes_on); `:Until expr` of a :While or :Repeat written on
// other lines (sc_until_goes_on). Calls
// line_current_in_place (below; it answers false when the line cannot be
// made current), then does what the statement and the line's end would,
// and answers true with hdr::FnLineNumber the next line and `next` its
// object (0: the function ends). Answers false, having changed nothing,
// otherwise (line_current_in_place is called only when everything else
// holds). Reads the line where it lies: nothing done here moves the heap.
//
// A line refused once its expression was evaluated leaves that walk in
// `walk` (its `found` the line's; 0 when the line is run or refused before
// any walk), for the line's copy to take up (statement_after_walk).
struct LineWalk {
  std::uint32_t found = 0;  // the line walked, 0 for none
  std::uint32_t at = 0;     // where the walk stopped, from the line's start
  std::uint64_t tokens = 0;
  ScalarValue v;
};
bool scalar_line_in_place(std::uint32_t found, std::uint32_t& next, LineWalk& walk, Ws ws);

// A statement of the current line that ends at `at` (a workspace offset),
// when it is `NAME←expr` that eval_number_expression takes whole, NAME a
// variable whose numeric scalar takes the result in place: its poll counted
// as made (when none is due) and the value written, as fast_scalar_statement
// would run it, the registers left as they are. No level below may read a
// name (the caller has asked levels_below_may_read). Answers false, having
// changed nothing, otherwise. Allocates nothing.
bool assignment_in_place(std::uint32_t at, Ws ws);

// At the start of the first statement of line `walk.found`'s copy, just
// made current (hdr::CurrentLine; the copy keeps the line's offsets), with
// nothing run since scalar_line_in_place walked it: what
// fast_scalar_statement answers there, its expression's walk and value
// taken from `walk` instead of evaluated again.
int statement_after_walk(const LineWalk& walk, Ws ws);

// Makes line hdr::FnLineNumber, found at `found`, a line of one statement
// that runs where it is (an end or :Else alone, sc_keyword_line_in_place;
// a scalar statement, scalar_line_in_place), current without its copy, as
// copying it and running the statement would leave it: the line itself is
// read where it is, never kept; the last line's copy (hdr::CurrentLine's)
// stays current where it lies, at the heap top, given the line's depth and
// marks. That copy would be made over to the line's size there
// (getspc_over_top; here only asked, may_make_over_top), and nothing
// allocates while the line runs: the next line's copy made over it, or its
// release at the function's end, leaves the heap as after the line's own
// copy. When no copy can be made over (none is current, at a function's
// first line; or something lies above it, the heap top its own no more)
// but the line's copy would be placed without a compaction once the last
// one is released (may_release_then_place), the last copy is released now
// and none is current (hdr::CurrentLine 0): the line's own copy would lie
// at the heap top, where the next line's copy is then made (the caller
// passes no spare copy on), and the function's end releases nothing. A
// line that then makes an object of `extra` bytes (its owner word
// included) is let run only when that too fits after the line's copy, and
// above the heap top as it stands (a copy kept current keeps its own
// size): the copy made as written would need no compaction either, so that
// nothing
// but where the free room lies (never how much there is, nor where WS FULL
// comes) differs.
// Both attention polls are counted as made; the registers are left as
// the statement leaves them having taken `tokens` tokens, the cursor at
// `cursor` (its opening tag). False, having changed nothing, when either
// poll is due or the line's copy could not be made without a compaction.
// Inline: every line that runs in place passes here.
[[gnu::always_inline]] inline bool line_current_in_place(std::uint32_t found, std::uint32_t cursor, std::uint32_t tokens, Ws ws,
                                                         std::uint32_t extra = 0) {
  if (lowglobals(ws).attn_count != 0 || !attention_polls_quiet(2)) return false;
  const std::uint32_t copy = current_line(ws);
  const std::uint32_t n = rd32(ws, found + obj::Size) - 8;
  const bool made_over = copy != 0 && may_make_over_top(copy, n, ws, extra);
  if (!made_over && !may_release_then_place(copy, n, ws, extra)) return false;
  // The object is made above the heap top as it is, the copy's own size
  // left as it was: it must fit there too.
  if (extra != 0 && std::uint64_t(rd32(ws, hdr::HeapTop)) + extra + kHeapStackMargin > rd32(ws, hdr::StackPointer))
    return false;
  take_quiet_attention_polls(2);
  wr32(ws, hdr::KillSlot, 0);
  if (made_over) [[likely]] {
    wr16(ws, copy + tl::CsDepth, rd16(ws, found + tl::CsDepth));
    wr8(ws, copy + tl::Marks, rd8(ws, found + tl::Marks) & 0x1A);
  } else if (copy != 0) {
    wr32(ws, hdr::CurrentLine, 0);
    mgarb(copy, ws);
  }
  wr8(ws, hdr::FirstTag, 0);
  wr32(ws, hdr::LineCursor, cursor);
  wr32(ws, hdr::TokensTaken, tokens);
  store_entry(hdr::TokenRegister, StackEntry{TC_EDGE, 0, 0}, ws);
  wr16(ws, hdr::AttnCountdown, 1024);
  wr16(ws, hdr::AttnReload, 1024);
  set_state(st::Executing, st::StatementStarted, ws);
  return true;
}

// In the token loop, just after a `]` or `;` (`parenthesis` false) or a `)`
// (true) is pushed (the line cursor past the token to its left): when the
// tokens up to the matching `[` or `;` (for `)`: `(`), or up to the name of
// a function that takes them as its argument, form a scalar expression of
// more than one token that eval_scalar_expression evaluates to one element,
// its value is made
// (the object the token loop would give) and set in the token register as
// the token loop's next value, the cursor and the tokens taken moved past
// the expression; answers true. Answers false, having changed nothing,
// otherwise and with the shortcuts off, inside a method where the
// statement up to here names more than the method's own names, and while a
// selective assignment's target is read, and when the free space is short
// (the token loop then meets WS FULL where it does).
bool take_enclosed_scalar_expression(bool parenthesis, Ws ws);

// The attention poll at the start of a statement, before any of its tokens
// is taken (the line cursor past its last token, no token taken): an
// interrupt taken here is reported as at the token loop's first poll, the
// statement current and the caret under its last token. Reads and, while
// polling, changes hdr::LineCursor and hdr::TokensTaken, restored when no
// interrupt is taken; reloads the poll countdown. (Inline: it runs at
// every statement the fast path takes; the poll itself is
// poll_statement_start_now.)
void poll_statement_start_now(Ws ws);
[[gnu::always_inline]] inline void poll_statement_start(Ws ws) {
  if (attention_poll_due() || lowglobals(ws).attn_count != 0) [[unlikely]]
    poll_statement_start_now(ws);
  wr16(ws, hdr::AttnCountdown, rd16(ws, hdr::AttnReload));
}
// The poll between the lines of a function, at the start of the line just
// made current (linsu): as poll_statement_start, taken while the statement
// does not yet count as started, so that a first attention is acted on here.
// (Inline: it runs at every line; the poll itself is poll_line_start_now.)
void poll_line_start_now(Ws ws);
inline void poll_line_start(Ws ws) {
  if (attention_poll_due() || lowglobals(ws).attn_count != 0) [[unlikely]]
    poll_line_start_now(ws);
  wr16(ws, hdr::AttnCountdown, rd16(ws, hdr::AttnReload));
}

}  // namespace zema
