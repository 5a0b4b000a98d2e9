// The execution engine: a loop over a state number that reads each
// statement of a token line from right to left and reduces pairs of stack
// entries by a table of binding strengths. Handlers return the next state,
// so work that waits (a defined function, an operand, the next line) is
// resumed from the execution stack alone.
#pragma once

#include <array>
#include <cstdint>

#include "interpreter/engine/function_lines.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// Token classes (TokenClass) are in stack.h, engine states (EngineState)
// in errors.h.

// LabelCodes of the reduce actions (module x 256 + entry).
using LabelCode = std::uint32_t;
namespace lc {
constexpr LabelCode NoRoutine = 0x0300;
constexpr LabelCode Nonce = 0x1200;
constexpr LabelCode Synter = 0x1202;
constexpr LabelCode SynterBadline = 0x1203;
constexpr LabelCode Valence = 0x1204;
constexpr LabelCode SynterNoarray = 0x1206;
constexpr LabelCode SynterClass = 0x1207;
constexpr LabelCode Xmnfn = 0x0D06;
constexpr LabelCode Xdyfn = 0x0D07;
constexpr LabelCode XemptyIndex = 0x0E01;
constexpr LabelCode Xaxis = 0x0E02;
constexpr LabelCode Xindex = 0x0E03;
constexpr LabelCode Xumnop = 0x0F0D;
constexpr LabelCode Xudyop = 0x0F0E;
constexpr LabelCode Xeach = 0x0F0F;
constexpr LabelCode Xprod = 0x0F10;
constexpr LabelCode XprodRes = 0x0F11;
constexpr LabelCode Xrdce = 0x0F12;
constexpr LabelCode Xlarg = 0x1229;
constexpr LabelCode Xnest = 0x122A;
constexpr LabelCode XmnDerfn = 0x122B;
constexpr LabelCode XdyDerfn = 0x122C;
constexpr LabelCode Xasgn = 0x122D;
constexpr LabelCode Syntlp = 0x122E;
constexpr LabelCode Xmnop = 0x122F;
constexpr LabelCode Xdyop = 0x1230;
constexpr LabelCode Xbrnch = 0x123B;
constexpr LabelCode DotNotation = 0x123C;
}  // namespace lc

// The grammar's tables. stran: the class of a name by its symbol type.
// binding[L][R]: how strongly class L binds to class R on its right (0:
// not at all); syntab[L][R]: the reduce action for L above R on the stack.
extern const std::uint8_t stran[20];
extern const std::array<std::array<std::int8_t, 32>, 24> binding;
extern const std::array<std::array<LabelCode, 24>, 24> syntab;
// Class of the one-byte token for internal character code c (0-127).
std::uint8_t optran(std::uint8_t code);
// Whether the state loop, with the stack as it stands, shifts a next token
// of class `n` at once (no reduction of the top two entries first; the
// step that leaves a closing parenthesis or bracket waiting for its
// contents is a shift). Reads the top two entries' classes.
// A ")" over the object of a dot chain (a value over a bound dot, or over
// index lists over one) is not shifted: the chain, and the indexing of its
// object, are reduced first.
bool token_loop_shifts(std::uint8_t n, Ws ws);
// The same for the stack under its top entry (entries 1 and 2 as the top
// pair): whether a token of class `n` in the top entry's place would be
// shifted over them at once, with no reduction among them first.
bool token_loop_shifts_under_top(std::uint8_t n, Ws ws);

// Runs the engine from `state` until it leaves (state 18); answers what the
// statement-end routine answers on leaving.
int syntax(int state, Ws ws);

// Takes the token to the left of the line cursor into the token register.
void get_token(Ws ws);
// get_token for a token the caller found to be a name the running method's
// level localises (or taken while no method runs): the name is not looked
// up among the object's members again.
void get_own_name_token(Ws ws);
// Builds the literal whose tag the line cursor points at in the token
// register (a comment is skipped and the next token taken); answers the tag.
int xconfx(Ws ws);
// Makes the token line at `line` current (hdr::CurrentLine owns it) and
// starts its first statement.
void linsu(std::uint32_t line, Ws ws);
// Starts the token line at `line` without taking ownership: the line
// cursor at its end, the first tag noted, st::StatementStarted set and the
// primer pushed.
void linsusm(std::uint32_t line, Ws ws);
// State 12: the end of a line of a defined function: the next line, or the
// function's end.
int eolfnx(Ws ws);
// The same at the end of a function line whose copy `spare` hdr::CurrentLine
// still holds (0 for none): the copy is released, or taken over by the next
// line (heap.h, getspc_over_top); the results are eolfnx's after releasing it.
int next_function_line(std::uint32_t spare, Ws ws);
// The same with line hdr::FnLineNumber already found at `found` (its line
// object, function_line's answer, 0 when the function has no such line;
// nothing has moved since it was found).
int function_line_found(std::uint32_t found, std::uint32_t spare, Ws ws);
// The same, the line then started as start_line starts it: its answers are
// function_line_found's with ES_LINE_START taken through start_line (the
// line made current at once when no stop or step can halt it). With
// `statement_too` (a caller that hands the answer straight to the state
// loop), a line whose first statement was walked while asking whether it
// could run in place has that statement run from its copy at once, as the
// loop's statement start would run it: the answer is then the statement's
// own.
int enter_function_line(std::uint32_t found, std::uint32_t spare, Ws ws, bool statement_too = false);
// Line hdr::FnLineNumber + 1 becomes the line number (written); answers
// its line object, 0 when the running function has no such line.
inline std::uint32_t take_next_function_line(Ws ws) {
  const std::uint32_t n = rd32(ws, hdr::FnLineNumber) + 1;
  wr32(ws, hdr::FnLineNumber, n);
  return static_cast<std::int32_t>(n) > 0 ? function_line(n, ws) : 0;
}
// next_function_line with the line then started as enter_function_line
// starts it, its first statement too; answers enter_function_line's. Only
// for the state loop and what answers it at once.
inline int enter_next_function_line(std::uint32_t spare, Ws ws) {
  return enter_function_line(take_next_function_line(ws), spare, ws, true);
}
// State 13: the line next_function_line made ready (hdr::KillSlot's) is made
// current and its first statement started, the attention poll taken in a
// function; answers ES_STATEMENT_START.
int start_line(Ws ws);

// Calling a name in function position (a defined or a system function):
// niladic, monadic and dyadic, each answering the next state. The
// system-function layer installs them at start-up; until then each is
// NONCE ERROR.
struct NamedCallRoutes {
  int (*niladic)(Ws ws);
  int (*monadic)(Ws ws);
  int (*dyadic)(Ws ws);
};
void set_named_call_routes(const NamedCallRoutes& routes);

// At the start of a statement of a function line, with the token loop's
// shortcuts allowed there (fast_scalar_statement's conditions: the register
// holding no object; in a method the arguments must be the method's own
// names and the function is first a method of its object) and the line
// cursor at `at`, just past
// the statement's last token: a statement whose tokens, right to left,
// begin with a variable's name, a function's name and either a variable's
// name (the dyadic call `A F B`) or not (the monadic call `F B`), the next
// token one of a single byte that lets the loop make the call before it
// shifts that token (←, the statement's start, a primitive function, an
// opening parenthesis …: the grammar's bindings decide), goes to the call
// as the token loop goes there: each token taken, each name pushed after
// the loop's attention poll, A marked as the left argument, the register
// holding the token left of the call; answers the call's next state.
// Answers -1, having changed nothing, for any other statement and while a
// selective assignment is under way.
int start_named_call(std::uint32_t at, Ws ws);

// Reduce actions; each answers the next state.
int do_syntlp(Ws ws);  // shift: the next token (state 10)
int do_xlarg(Ws ws);   // the top value becomes a left argument (class 22); state 9
int do_xnest(Ws ws);   // the top two values joined as a strand; state 9
// Pops the top entry into the token register.
void popst(Ws ws);

// The token register as a stack entry (set_token_register writes it), and
// its class.
StackEntry token_register(Ws ws);
void set_token_register(const StackEntry& e, Ws ws);
inline std::uint8_t register_class(Ws ws) { return rd8(ws, hdr::TokenRegister) & 0x7F; }
// Class of entry k from the top, without the ownership bit.
inline std::uint8_t entry_class(std::uint32_t k, Ws ws) { return rd8(ws, stack_entry_at(k, ws)) & 0x7F; }


// The current token line (0 when none) and the byte at a line offset.
inline std::uint32_t current_line(Ws ws) { return rd32(ws, hdr::CurrentLine); }

}  // namespace zema
