// Dot notation: an object reference, a dot and a member name (obj.Name,
// objs.Name, obj.A.B) reads a property or assigns one (obj.Name←V). The
// engine calls do_dot_notation when a value is followed by a bound dot.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/workspace/workspace.h"

namespace zema {

// Reduces the chain on top of the stack: the object entry, a bound dot and
// the member's name entry (entries 0, 1, 2), and what follows it (entry
// 3). Only the first name is taken (a further dot applies to its result).
// When entry 3 is an assignment arrow, the value below it (entry 4) is
// assigned to the member of each object, the chain and the arrow go and
// the value stays, marked as an assignment's (not displayed); else the
// chain is replaced by the member's value (an array of objects gives one
// item per object, in the objects' shape, made simple when every item is a
// simple scalar of one kind), or by a method reference (engine/
// method_calls.h). A method reference left over entries that a function
// would bind first (the expression right of a member name read as a
// value, member_name_class) is read again as the next token: the token
// register's token goes back to the line, to be read again after it.
// Answers the engine's next state (bind).
// SYNTAX ERROR when the object entry holds no references or the member is
// not a name; VALUE ERROR for a null or free reference, a name that is no
// member and a property without a value; DOMAIN ERROR (with its text) for
// a private member from outside, a member that is not a property or is
// read-only under assignment; SYNTAX ERROR (after its text) for an
// instance property assigned on a class; LENGTH or RANK ERROR when the
// value's items do not match the objects; NONCE ERROR for ⎕ variables
// as members of APL objects. An object of an external architecture (or an
// array whose first object is one) takes the whole chain as a ⎕WI object
// does, served through ExternalMemberRoutes below: a ⎕ name after the
// first name cuts the chain before it (⎕REF ends it), the part read then
// staying a reference; ⎕DS ⎕CLASSNAME ⎕CLASSREF ⎕VAL read, ⎕NL ⎕DESC take
// an argument, the names served on the object itself as for ⎕WI.
// A ⎕WI object takes the whole chain (obj.A.B) as the path of the ⎕WI
// object its member belongs to: read through qwi_get_property ("DELETED
// OBJECT" when the object is gone), assigned through qwi_set_property; a
// member after the chain followed by a value, a niladic name, a slash or
// an operator is a function (a method reference the engine applies: its
// argument written to the member and the result read back; a left
// argument DOMAIN ERROR), else a property read; an array of ⎕WI objects
// reads, calls and assigns once per object (its items to each object, as
// for APL objects). obj.⎕CLASSNAME and obj.⎕DS give ⎕: and its class;
// obj.⎕NL K the sorted names of classes 2 (properties), 3 (methods) and
// 8 (events), 10 none, any other class DOMAIN ERROR; ⎕REF ⎕BASE ⎕PARENT
// ⎕HANDLE ⎕OID ⎕CHILDREN ⎕MEMBERS ⎕STATE ⎕DF ⎕CLONE go to the route
// below on the object itself (DOMAIN ERROR after a path: a member object
// has no reference); ⎕CLASSREF and ⎕VAL VALUE ERROR; another ⎕ name
// SYNTAX ERROR. The ⎕WI system's codes are raised as their errors. A ⎕
// function as the member of an APL object (obj.⎕CLASSNAME, obj.⎕CLONE 2,
// the value after a monadic one its argument) goes to the route below,
// whose result replaces the chain. May compact; WS FULL.
int do_dot_notation(Ws ws);

// The class system functions as members of a reference, installed by the
// session: the word holding the reference array, the ⎕ name's number, and
// the word holding the argument of a monadic one (0 for a niladic one).
// It pushes the result or raises. Without it such a member is NONCE ERROR.
using DotSystemMember = void (*)(std::uint32_t refs_word, std::uint32_t number, std::uint32_t arg_word, Ws ws);
void set_dot_system_member_route(DotSystemMember route);

// Calls the ⎕ name numbered `quad` that takes an argument (⎕STATE, ⎕DF,
// ⎕CLONE, ⎕NL, ⎕DESC) on the one object in `slot` for a reference made
// by push_system_member_reference, through the route above, with the
// right argument in the stack entry at position 2 (the call's layout:
// left placeholder on top, the reference, the right argument). Pushes
// the result.
void run_system_member(std::uint32_t slot, int quad, Ws ws);

// Reads or calls one ⎕WI object's member for a method reference: the
// object in `slot` (VALUE ERROR when none, NONCE ERROR when not a ⎕WI
// object), the names `path` before the member (joined by dots), the
// member `member` or the ⎕ name numbered `quad` (-1 none), and the stack
// entry of the right argument (0 none: a read). Pushes the result: the
// value read, "DELETED OBJECT" for an object gone, the reply of a method
// called with an argument, ⎕: and the class for ⎕CLASSNAME and ⎕DS, the
// names for ⎕NL and ⎕DESC (none, a 0 by 0 matrix, for no object; an
// argument missing or unwanted: SYNTAX ERROR).
void run_wi_member(std::uint32_t slot, const std::string& path, const std::string& member, int quad,
                   std::uint32_t arg_entry, Ws ws);

// Members of objects of external architectures (3–19), served by the
// layer that binds their libraries and installed by the session. `path`
// is the chain right of the object in internal characters, its names
// joined by dots (empty for a ⎕ member); `quad` the ⎕ member's number (-1
// none); `keep` asks for a reference rather than a converted value.
// `member` reads (arg_entry 0) or calls with the right argument in the
// stack entry at `arg_entry`, and pushes the result; `assign` assigns the
// array in the word at `value_word`. Both raise the library's errors.
// Without them such a member is NONCE ERROR.
struct ExternalMemberRoutes {
  void (*member)(std::uint32_t slot, const std::string& path, int quad, std::uint32_t arg_entry, bool keep, Ws ws);
  void (*assign)(std::uint32_t slot, const std::string& path, std::uint32_t value_word, Ws ws);
};
void set_external_member_routes(const ExternalMemberRoutes& routes);

// Reads or calls one external object's member for a method reference
// through the routes above: the names `path` before the member and the
// member `member` (joined by a dot), or the ⎕ name numbered `quad`, and
// the stack entry of the right argument (0 none). Pushes the result.
void run_external_member(std::uint32_t slot, const std::string& path, const std::string& member, int quad,
                         std::uint32_t arg_entry, bool keep, Ws ws);

// The token class the engine gives the name `token` read just right of the
// dot at byte `dot` of the token line at `line`, whose own class is `cls`:
// a ⎕ name, and any name where the dot is an inner product's (a primitive,
// a function that takes arguments, an operator or an operand left of it,
// or parentheses whose contents end in one), keep `cls`. When a plain
// name (itself no member) left of the dot holds references (a variable or
// a class name), a method of the first object's class is a function
// (niladic: class 13, else 8), so that the name binds before the dot
// reduces it; for a ⎕WI object, a name with a value, a niladic name, a
// slash or an operator on top of the stack (right of it) makes it a
// function (class 8). Any other member name (a property's, or one whose
// object is not known until it is evaluated: ⎕THIS, an index, a value in
// parentheses, a function's result, a chain) is a value, which binds
// nothing right of it; do_dot_notation reads the method reference such a
// chain becomes again as the next token. Reads only.
std::uint8_t member_name_class(std::uint16_t token, std::uint8_t cls, std::uint32_t line, std::uint32_t dot, Ws ws);

}  // namespace zema
