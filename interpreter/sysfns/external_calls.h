// External functions: calls of routines in shared libraries through the
// functions ⎕NA declares.
//
// A declaration's description is read once into a call plan (argument and
// result kinds, structure layouts, a prepared libffi call interface) kept
// in a process-wide table keyed by the description text; the library and
// the routine are bound at the first call and kept. Nothing that reaches
// the workspace holds a pointer: a function object only holds its
// description, so a saved and loaded workspace finds its plan again by the
// text (read afresh when the table has none).
//
// Description: [=|>]type[[n]|[*]] library[{a=N}]|routine arg arg …, an
// argument being [<|>|=]type[[n]|[*]] or a mark and {type[[n]] …}. Errors
// are raised as APL errors with the codes of the call's failure table:
// 4 WS FULL, 8 SYNTAX, 12 DOMAIN, 16 RANK, 20 LENGTH, 24 NONCE, 44
// COMPONENT NOT IN FILE (no such routine), 88 LOGICAL UNIT NOT FOUND (the
// library cannot be loaded), 104 SYSTEM LIMIT (more than 16 argument
// words, a double counting two), 112 DEFN ERROR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interpreter/workspace/workspace.h"

namespace zema {

// Reads the description `text` (internal characters, as the function's
// comment holds it) into its call plan unless the table has one; a
// description that cannot be read is kept with its error code, which its
// calls raise. Reads and writes the process-wide plan table. Answers that
// error code (0 for a good description).
int prepare_external(std::string_view text);

// The description held by the external function object `fn` (its line 1
// is a comment): its text in the workspace, or an empty view when line 1
// is missing or is not a single comment. Reads the workspace only.
std::string_view external_description(std::uint32_t fn, Ws ws);

// Performs the call of the external function object `fn` whose call
// entries are on the stack (left argument, function, right argument; a
// niladic call's placeholders). Reads the right argument, raises the
// description's or the arguments' error before the routine is called,
// calls it, and pushes the result (the routine's result, then one item
// per output argument; with none, the empty 0 0 integer matrix) as a
// system function does. The result, the output items, the structures and
// the input buffers must fit in the workspace's free space with 100 bytes
// to spare, else WS FULL before the routine is called. Answers engine state 2 (dyadic, monadic) or 9
// (niladic: the result goes to the token register and the three entries
// are released). Installed as the engine's external-call route.
int run_external(std::uint32_t fn, bool dyadic, bool niladic, Ws ws);

// The same call made for an interpreter server, outside any workspace:
// `descriptor` the description (internal characters, NUL-ended, a leading
// ↑ or ↓ skipped), `right` the right argument as one array value in this
// machine's order (its size word gives its length, which the caller has
// checked lies inside what it holds; null: no argument), `left` unused.
// The value is checked whole before it is read (12 when it does not hold
// together). Writes the result value (the array layout, its size word
// giving its length) at the start of `area`, which has `room` bytes; the
// result must leave 100 of them unused (4, nothing written, otherwise),
// and what the call needs before the routine runs (as run_external) must
// fit in them too (4, the routine not called).
// Answers 0 or the error code of the table above. Reads and writes the
// process-wide plan table; calls the routine on the calling thread.
int execute_external(const std::uint8_t* left, const std::uint8_t* right, const char* descriptor, void* area,
                     int room);
// For tests and benchmarks: the number of times a description has been
// read into a plan.
std::size_t external_plan_reads();

}  // namespace zema
