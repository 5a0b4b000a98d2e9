// Bracket lists: collecting [e1;e2;…] into an index list.
#pragma once

#include "interpreter/workspace/workspace.h"

namespace zema {

// Collects the entries down to the terminator class (4 for ], 5 for )) into
// an index list that replaces the terminator's entry. Answers 1 when some
// position is elided.
int bndx(int terminator, Ws ws);
// "[" reached: builds the index list.
int do_xbuild_index(Ws ws);
// In the token loop, just after a "]" is pushed (the line cursor at it),
// with the shortcuts on: when the brackets hold positions each elided or
// a scalar expression eval_scalar_expression evaluates to one number, at
// least one, and a variable's name stands left of the "[" (not an indexed
// assignment's brackets, nor a name a ")" or dot takes first), the
// variable is indexed at once as gather_scalar_positions does it: the
// result takes the "]"'s entry, the cursor and the tokens taken move past
// the name and the next token is taken; answers true. Else false, nothing
// changed: the token loop runs the brackets as written.
bool index_by_scalar_expressions(Ws ws);
// "[]".
int do_xempty_index(Ws ws);
// "(" reached over a semicolon list.
int do_xbuild_nest(Ws ws);

}  // namespace zema
