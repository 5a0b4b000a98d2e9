// The file primitives ⍇ ⍈ ⍐ ⍗ (file_primitives.cpp): their handlers,
// installed into the engine's tables at start. Each reads ⎕IO: the unit u
// is the axis as written under ⎕IO 1 and one less under ⎕IO 0 (unit 0
// without an axis).
#pragma once

#include "interpreter/primitives/primitive_call.h"

namespace zema {

// ⍇[u] R reads a component (file < 0: the access matrix); L ⍇[u] R asks
// information request L (a scalar 0–7) or renames the file (L a vector
// as long as R). Unit 1000 is the system services channel.
void file_read_monadic(const PrimitiveCall& c, Ws ws);
void file_read_dyadic(const PrimitiveCall& c, Ws ws);
// A ⍈[u] R writes A as a component (file < 0: A is the access matrix).
void file_write_dyadic(const PrimitiveCall& c, Ws ws);
// ⍐[u] R sets a size limit, answering the old one; L ⍐[u] R holds.
void file_limit_monadic(const PrimitiveCall& c, Ws ws);
void file_hold_dyadic(const PrimitiveCall& c, Ws ws);
// ⍗[u] R deletes a component; L ⍗[u] R erases the file.
void file_delete_monadic(const PrimitiveCall& c, Ws ws);
void file_erase_dyadic(const PrimitiveCall& c, Ws ws);

// Installs the handlers above (set_file_primitive_handlers). Writes the
// engine's table of them; called once at start.
void install_file_primitives();

}  // namespace zema
