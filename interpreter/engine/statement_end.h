// The end of a statement (its value displayed, dropped or handed on) and of
// a token line.
#pragma once

#include <cstdint>

#include "interpreter/workspace/workspace.h"

namespace zema {

// State 17: a statement has been evaluated. Its one value goes to the level
// that waits for it (⍎, ⎕EA, ⎕EC, ⎕ input) at that level's last statement,
// where anything else (A;B, a function left over) is SYNTAX ERROR;
// otherwise its values are shown (all of them on a traced line, none for a
// function without a result) or dropped. Answers the next state.
int xrsltp(Ws ws);
// State 15: the end of the token line. Answers the next state.
int eol(Ws ws);
// The same for a function line whose next line (hdr::FnLineNumber + 1) is
// already found at `found` (0 when there is none; nothing moved since), when shortcuts are
// on, the integrity check off and a function line is running: the line's
// copy is handed to that line, which is started at once (enter_function_line).
int eol_to(std::uint32_t found, Ws ws);
// True when another statement follows the current one; `next_cursor`
// receives the line cursor at that statement's end, and its first token
// byte goes to header byte 0x12A.
bool eolck(std::uint32_t* next_cursor, Ws ws);
// Ends the output line when the column is not 0; answers `value`.
int crlm(int value, Ws ws);

// Clearing the stack and the state indicator.
// Pops the current statement's entries down to and including its primer,
// releasing what they own; it stops at the newest level's lowest local
// record (or the stack's sentinel) when that level has no primer yet.
void clrstk(Ws ws);
// Clears n suspended levels of the state indicator (-1: all); a text level
// (⍎, ⎕EA, ⎕EC) goes with the level cleared above it. When none is left,
// the immediate record's value and the last error's message are released
// and ⎕ET is 0 0; else a pendent level reached is marked suspended (⎕ET 1 1).
void siclr_n(int n, Ws ws);
// Clears every level of the state indicator.
inline void siclr(Ws ws) { siclr_n(-1, ws); }
// The element at workspace offset `element`, of element type `type`
// (boolean: its word's bit 31; integer; float), as a 32-bit integer;
// DOMAIN ERROR when it is not one (or for any other type).
std::int32_t getint(std::uint8_t type, std::uint32_t element, Ws ws);
// The same for the double at `element`, with the conversion fuzz (fltint).
std::int32_t getin3(std::uint32_t element, Ws ws);

}  // namespace zema
