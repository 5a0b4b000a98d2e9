// The display text of an object reference.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/workspace/workspace.h"

namespace zema {

// The text an object reference to `slot` displays as, in internal
// characters: "[NULL OBJECT]" for slot 0, "[OBJ n NO INST???]" for a free
// slot; an object with a ⎕DF text shows that text (a character scalar or
// vector, at most 40 characters; anything else "[INVALID DEFAULT FMT]")
// unless `forced`; an APL instance shows its class name in brackets, a
// class its name in braces ("DELETED CLASS" when the class is gone); any
// ⎕WI object "[⎕:Class]" (its class read through the ⎕WI system, "System"
// for the System object, "UNKNOWN OBJECT" for one the ⎕WI system no longer
// has); an object of an external architecture the route's text below
// ("[OBJ n REFS:k]" without a route). `long_form` asks an external object
// for its class name. Reads the pool, the object and the symbol table;
// writes nothing.
std::string object_display_text(std::uint32_t slot, bool forced, Ws ws, bool long_form = false);

// The text of an external object (architecture, handle, whether it stands
// for a class, long form) in UTF-8, from the layer that binds their
// libraries; installed by the session.
using ExternalObjectText = std::string (*)(std::uint32_t arch, std::uint32_t handle, bool is_class, bool long_form,
                                           Ws ws);
void set_external_object_text_route(ExternalObjectText route);

}  // namespace zema
