// Branches and control structures: → and the control keywords, the
// control-structure records in which a running structure keeps its state,
// and the search for a structure's next clause.
//
// A record (12 bytes) is one per control-structure depth of the running
// function, below its frame (depth 0 lowest), or the header's one record
// (hdr::ImmediateCs) for immediate execution:
//   +0 b 0xFE   +1 b kind (csk::)   +2 h the opening line's number; a :Try's
//   state (cstry::) and, while an error is being caught, its code × 16
//   +4 w a value the structure keeps (:For's array, :Select's value), owner
//   kind 0, or 0   +8 w :If/:Select decision, :Repeat count, :For items
//   assigned, :Try the trap word saved at :Try.
#pragma once

#include <cstdint>

#include "interpreter/workspace/workspace.h"

namespace zema {

// Keyword tokens (2c + 1 of their character codes).
namespace kw {
constexpr std::uint8_t If = 0x61, For = 0x63, While = 0x65, Repeat = 0x67, Select = 0x69, Try = 0x6B,
                       CatchIf = 0x6D, CatchAll = 0x6F, EndTry = 0x71, Else = 0xC3, ElseIf = 0xC5, AndIf = 0xC7,
                       OrIf = 0xC9, Case = 0xCB, CaseList = 0xCD, End = 0xE1, EndIf = 0xE3, EndFor = 0xE5,
                       EndWhile = 0xE7, EndRepeat = 0xE9, EndSelect = 0xEB, Until = 0xED, Leave = 0xEF,
                       Continue = 0xF1, GoTo = 0xF3, Return = 0xF5, In = 0xF7;
}  // namespace kw

// Record kinds: the opening keyword's character code.
namespace csk {
constexpr std::uint8_t If = 0x30, For = 0x31, While = 0x32, Repeat = 0x33, Select = 0x34, Try = 0x35;
}
// States of a :Try record (low four bits of its word at +2).
namespace cstry {
constexpr std::uint16_t Block = 0, Catching = 1, CatchBlock = 2;
}
// Trap word bit: inside a :Try block.
constexpr std::uint32_t kTrapInTry = 0x10000000u;

// Reduce action for a statement that begins with → or a control keyword
// (the stack: the keyword, its value or the statement's primer, ...; the
// token register holds the statement edge, or the name left of :In).
// Carries the branch out or runs the keyword; answers the next state.
int do_xbrnch(Ws ws);

// Empties the immediate-execution record (hdr::ImmediateCs), giving up the
// value it keeps (a :For's array, a :Select's value). Writes the record and
// releases that value; reads nothing else.
void clear_immediate_record(Ws ws);

// A function has ended into a level whose line number is negative (a level
// the state indicator's damage has ended): the escape → is carried out from
// there, without its trace, so that the damaged level and every level down
// to immediate execution are left. Answers the next state.
int escape_from_damaged_level(Ws ws);

// Statement start: true when the statement's first byte may begin a clause
// whose condition is not to be evaluated (:ElseIf, :OrIf, :CatchIf).
inline bool sc_maybe_redundant(std::uint8_t first) { return first == kw::ElseIf || first == kw::OrIf || first == kw::CatchIf; }
// For such a statement: when its structure has already taken a block
// (:ElseIf, :OrIf) or its try or catch block ended normally (:CatchIf),
// passes over it without evaluating and answers the next state; else -1
// (the statement runs).
int sc_redundant_clause(Ws ws);

// A :For statement's :In before the engine would go on: for `:For … :In
// ⍳N` (the stack: ⍳ over a value over the primer, the token register :In)
// the loop runs over the compact sequence without making the vector; for
// `:For (A B) :In value` (the register the parenthesis) the names are not
// evaluated. A function alone right of :In (over the primer) is a SYNTAX
// ERROR here, before the name left of :In is read. Answers the next state,
// or -1 when the statement is not of either form (for ⍳, N not a single
// non-negative integer): the engine then goes on as written.
int sc_in_early(Ws ws);

// For a statement that is a condition's keyword and its value, run without
// the token loop: whether `token` is :If, :ElseIf, :OrIf, :AndIf, :While or
// :Until and the structure it belongs to is one such a clause may continue
// (no STRUCTURED CONTROL ERROR for want of it). Reads the records only.
bool sc_condition_fits(std::uint8_t token, Ws ws);
// Runs that clause on condition `cond` (the statement taken as the engine
// leaves it, the stack its primer) and answers the next state, as the
// keyword's reduction would.
int sc_condition_clause(std::uint8_t token, bool cond, Ws ws);

// Whether a statement that is `token` alone runs by sc_keyword_statement:
// an end keyword (:End, :EndIf … :EndSelect, :EndTry), :Else, :Repeat,
// :Try, :CatchAll, :Leave, :Continue or :Return. Inline: asked at every
// statement of a function line that begins with a one-byte token.
inline bool sc_keyword_alone(std::uint8_t token) {
  switch (token) {
    case kw::Else:
    case kw::Repeat:
    case kw::Try:
    case kw::CatchAll:
    case kw::Leave:
    case kw::Continue:
    case kw::Return:
    case kw::EndTry: return true;
    default: return token >= kw::End && token <= kw::EndSelect && (token & 1);  // an end
  }
}
// A function line's statement that is such a keyword alone, taken (the
// stack: the statement's primer; the cursor at its opening tag, the
// register its edge): runs it as the engine would and answers the next
// state.
int sc_keyword_statement(std::uint8_t token, Ws ws);
// Line hdr::FnLineNumber of the running function, found at `found`, when
// it is one statement that is an end keyword or :Else alone whose effect
// needs neither an allocation nor an error (an end of :If or :Select, of a
// :For whose next item is an integer written in place or that has none
// left, of :While or :Repeat; :Else of :If or :Select before an end line of
// one statement), the loop's or structure's lines all elsewhere: calls
// line_current_in_place (fast_statement.h; it answers false when the line
// cannot be made current), then does what the keyword's statement and the line's
// end would, with the line's own depth, and answers true with
// hdr::FnLineNumber the line to run next and `next` that line's object (0:
// the function ends). Answers false, having changed nothing
// (line_current_in_place is called only when everything else holds),
// otherwise.
bool sc_keyword_line_in_place(std::uint32_t found, std::uint32_t& next, Ws ws);

// For a function line of one statement `token` value (:If or :While) found
// at `found` and run in place: whether a condition `cond` just lets the
// structure go on with the next statement, a record at the line's depth
// there to take it (nothing else moves, no error can arise): that record's
// offset, else 0. Reads the records; writes nothing.
std::uint32_t sc_condition_goes_on(std::uint8_t token, bool cond, std::uint32_t found, Ws ws);
// Does what that clause does once the line is current: the record `r`
// sc_condition_goes_on answered (at the line's own depth, which the
// current line's copy need not hold: a line run in place may have released
// it) set up for the structure, the condition taken.
void sc_condition_went_on(std::uint8_t token, std::uint32_t r, Ws ws);

// For a function line of one statement `:Until value` found at `found` and
// run in place, the condition `cond` taken: where the loop goes on when
// that needs neither an allocation nor an error and the loop's lines are
// all elsewhere (a :While or :Repeat record at the line's depth; back to
// the :While line, on after a :Repeat line of one statement, or past the
// :Until line when the loop ends). Reads the records; writes nothing.
struct UntilStep {
  std::uint32_t record = 0;  // 0: the line runs as written
  std::uint32_t line = 0;    // the line to run next
  std::uint32_t after = 0;   // with `reopen` false, the line object whose next line runs
  bool reopen = false;       // the :While line itself runs again
  bool clear = false;        // the loop ends
  std::uint32_t count = 0;   // a counted :Repeat's count taken down, when not 0
};
UntilStep sc_until_goes_on(bool cond, std::uint32_t found, Ws ws);
// Does what the clause and the line's end do once the line is current:
// hdr::FnLineNumber the line to run next, `next` its object (0: none).
void sc_until_went_on(const UntilStep& step, std::uint32_t& next, Ws ws);

// The error path's step for :Try: when an armed :Try block encloses the
// failing line of the current function (with `suspended`, the line it
// stopped at, its immediate execution having failed), that record starts
// catching (the trap word put back from it, `code` kept in it) and the
// answer is the line of its first catch clause or :EndTry; else -1. The
// :Try bit of the trap word is cleared either way.
int sc_find_catch_line(int code, bool suspended, Ws ws);

}  // namespace zema
