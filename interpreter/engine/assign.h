// Assignment: the arrow with a name, a parenthesised list of names or ⎕
// and ⍞ to its left.
#pragma once

#include <cstdint>
#include <cstring>

#include "interpreter/engine/call.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// Whether array `a`, a name's value, is a numeric scalar that a result of
// the same size overwrites: a float one for a float result, a boolean or
// integer one for a boolean or integer result. Reads the array's header.
inline bool in_place_target(std::uint32_t a, bool floating, Ws ws) {
  if (a == 0 || rd16(ws, a + obj::Rank4) != 0) return false;
  const std::uint8_t type = rd8(ws, a + obj::Type);
  return floating ? type == ET_FLOAT : (type == ET_INT || type == ET_BOOL);
}

// Writes a numeric scalar of element type `type` (its data at `data`, two
// words for a float, one otherwise) over the scalar `target` that
// in_place_target allows: its type, its data, and no flags.
inline void write_scalar_in_place(std::uint32_t target, std::uint8_t type, const void* data, Ws ws) {
  wr8(ws, target + obj::Type, type);
  wr8(ws, target + obj::Flags9, 0);
  if (type == ET_FLOAT)
    std::memcpy(ws + target + obj::Shape, data, 8);
  else
    std::memcpy(ws + target + obj::Shape, data, 4);
}

// The engine's reduction of ← with a value on its right; the token left of
// the arrow is in the token register. Answers the next state.
int do_xasgn(Ws ws);

// Binds the value of the stack entry at `value_entry` to the name whose
// symbol token is `token`. `strand` is true for one name of a strand
// assignment (the entries are then left as they are). `opening` is true
// for a statement's opening name NAME←value whose statement holds no entry
// but the value, NAME one the running method's level localises (or no
// method runs): no member of the object is looked for, and a numeric
// scalar value is written into the variable's own numeric scalar of its
// size when no level below may read the old value. Answers the state.
int xasgn_common(std::uint32_t token, std::uint32_t value_entry, bool strand, Ws ws, bool opening = false);

// With the shortcuts on, the arrow in the token register of a statement
// that a variable's (or an unused) name opens, with one value of its own
// on the stack: the arrow and the name are taken and the value assigned as
// the token loop takes and assigns them, without its binding steps (the
// loop's answers to these classes are known), and the statement is ended
// as the loop ends it (the name shifted as its value, the edge taken, the
// statement's result: xrsltp); answers the next state (such a statement
// cannot fail at its left edge: the check for a doomed statement has
// nothing to find). Answers -1, having changed nothing, for anything else.
int assign_to_opening_name(Ws ws);

// Gives the name at `sym`, whose type byte is `type_byte` and which holds
// no value (a variable's old value released, its use uncounted), the
// object `value`, owned by no one: the name becomes a variable, keeping
// its local flag, a global name's use counted as a variable's, and the
// object is its value (owned by it, no strand mark). Writes the name's
// entry and the object's owner word and kind byte.
void bind_value_to_name(std::uint32_t sym, std::uint8_t type_byte, std::uint32_t value, Ws ws);

// The catenation R,X of a statement R←R,X (or R⍪X), from the dyadic
// application of `,` or `⍪` (the stack: R's name, the function and X from the top; the arrow in
// the token register, R's name just left of it): when the shortcuts are
// on (shortcuts_on), R is a variable (in a method, one the method
// localises) whose value, a vector, no other
// entry reads, X is a scalar or vector of R's type (or booleans or
// integers onto a nonempty vector of a wider numeric type, or empty), and
// the room just after R's value holds X's elements (or a new place at the
// heap top holds R with spare room after it), X's elements are written
// after R's where they lie; a nonempty nested vector R laid out as the
// general catenation lays it (items in order after the offset table), in
// a workspace without an object pool, takes X's items (a nonempty nested X's,
// or a simple vector's or scalar's elements as scalar items) the same
// way, its own items moving up past the longer table (the whole value
// rewritten in place: time in R's size, not a new object each time); the
// assignment is then finished as the engine
// finishes it (R←R: R stays), having refused a doomed statement first:
// answers true with the next state in `state`. The value and the
// workspace are as the general path leaves them; the spare room is
// garbage, given back by a compaction. Answers false, having changed
// nothing, for anything else: the general path then runs.
// `first_axis`: the function is ⍪, which also joins rows to an array of
// higher rank (X one row, of R's other lengths, or rows of them), whose
// rows lie one after another as a vector's elements do.
bool append_in_place(std::uint32_t fn_entry, std::uint32_t flags, bool first_axis, int& state, Ws ws);

// Readers of a variable: stack entries that name it (class 1 or 22, owning
// nothing), its value read where the name stands but used later. A value
// must not change once read, so before a variable's value changes, each
// reader gets the value it read. Readers are found among the current
// level's entries and, through levels whose frame says that the levels
// below hold readers (siframe::BelowReads), among the entries of the
// levels below, down to a level that localises the name. A level whose
// line has not started (a ⍎ whose text is being tokenised, a ⎕ waiting for
// its answer) holds no statement's entries and is not searched.

// Hands the readers of the variable at symbol entry `sym` the value they
// read, except the entry at `skip` (the target of an indexed assignment;
// 0 for none). `old` is the value the variable gives up (its symbol no
// longer holding it): the first reader takes it over, the others get
// copies; with `old` 0 the value is about to change in place and every
// reader gets a copy of it. Answers whether `old` was taken; when not, the
// caller releases it.
bool settle_name_readers(std::uint32_t sym, std::uint32_t old, std::uint32_t skip, Ws ws);
// Makes room (compacting) for the copies settle_name_readers will make
// when the variable at `sym` gives up its present value, or raises WS FULL
// having changed nothing. Called before the name's value is changed, so
// that the settling that follows cannot fail halfway. Answers how many
// entries read the variable (0 when it has no value): with none, the
// settling has nothing to do.
std::uint64_t reserve_for_name_readers(std::uint32_t sym, Ws ws);

// The same before a value changes in place in a statement that holds no
// readers of its own (the in-place scalar statement, a :For's next item):
// only the levels below are searched. settle_readers_below (below) asks
// first whether any level below holds readers: the common case, none,
// costs a few reads once the newest frame has answered.
void settle_lower_name_readers(std::uint32_t sym, Ws ws);

// Before an indexed assignment (the engine's reduction of A[I]←V, the
// stack holding A, the index list, ← and V from the top): the readers of
// the variable A get their own copies, its value being changed in place.
void settle_indexed_target_readers(Ws ws);

// Whether the levels below the level whose frame is at `frame` hold
// readers: the entries of the level below that lie above the frame (from
// the stack pointer the frame saved up to that level's end) name a
// variable, when that level's line had started as the frame was made, or
// the frame below answers so. A new frame's siframe::BelowReads holds
// kBelowReadsUnknown, and the first question answers it: its frame's part
// of the level below does not change while the frame stands, but for
// readers given their own values, which only makes the answer "no" where
// it was "yes" (a search that then finds nothing). Writes the answer into
// the frames it answers for (this one and those below it not yet
// answered); reads their entries.
constexpr std::uint8_t kBelowReadsUnknown = 2;
// level_reads_below for a frame not yet answered.
bool answer_level_reads_below(std::uint32_t frame, Ws ws);
inline bool level_reads_below(std::uint32_t frame, Ws ws) {
  const std::uint8_t known = rd8(ws, frame + siframe::BelowReads);
  return known == kBelowReadsUnknown ? answer_level_reads_below(frame, ws) : known != 0;
}

// Whether the levels below the newest level may hold entries naming
// variables: level_reads_below on the newest frame (answering it when not
// yet answered); false when no function runs.
inline bool levels_below_may_read(Ws ws) {
  const std::uint32_t link = rd32(ws, hdr::SiLink);
  return rd32(ws, link) != 0 && level_reads_below(link - siframe::Link, ws);
}

// settle_lower_name_readers when the levels below may hold readers.
inline void settle_readers_below(std::uint32_t sym, Ws ws) {
  if (levels_below_may_read(ws)) settle_lower_name_readers(sym, ws);
}

}  // namespace zema
