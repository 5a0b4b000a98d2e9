// External class architectures: class systems outside the interpreter
// reached through a shared library "zemaobj_<name>" (architectures 3–19),
// bound per task, and what reaches them directly: ⎕NEW of such a class and
// L ⎕SETUP R, L ⎕EVAL R, L ⎕CALL R, L ⎕GETCLASS R.
//
// A bound library is kept in a table of the task's interfaces in host
// memory, with the workspace's side state; the workspace holds only architecture
// numbers and the libraries' own handle words (+60 of an object), never an
// address. An object whose architecture has no bound interface (after a
// clear, say) is never passed to a library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/sysfns/dispatch.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// The architecture a left argument names: a character text (at most
// `longest` characters, DOMAIN, RANK or LENGTH ERROR as a text read
// refuses it) lower-cased and mapped ("apl" 0, "⎕" 1, ".net" and "net" 3,
// "java" 4, "ruby" 5, any other name −1: a slot chosen by name); a simple
// integer scalar or one-element array its value. `*name` ← the lower-cased
// text (empty for a number). Reads the workspace only.
int architecture_of(SfArg left, std::uint32_t longest, std::string* name, Ws ws);

// Whether the task's interface of architecture `*arch` is bound, binding
// it when not: with *arch −1 the slot (6–19) already bound to `name` or
// the first free one is chosen and written to *arch. Loads the library
// "zemaobj_<name>" (".net" without its dot), finds its entries and calls
// its Open; false when the library cannot be loaded, lacks a required
// entry, no slot is free or Open refuses; Open's 84 is FILE LOCKED with
// its text. Reads and writes the task's interface table.
bool find_external_interface(int* arch, const std::string& name, Ws ws);

// ⎕NEW of a class of external architecture `arch` (3–19) named by the
// right argument, as the library's New makes it: binds the interface
// (LOGICAL UNIT NOT FOUND "Could not load library for architecture '…'"),
// passes the argument with its references turned into handles, and pushes
// a scalar reference to a new object holding the library's handle. The
// library's refusal is its error with its message. The object is made
// only after New has answered, and nothing refuses it then: a ⎕NEW refused
// (the argument's objects, its room, New) leaves no object. May compact;
// WS FULL.
void new_external_object(int arch, const std::string& name, SfArg right, Ws ws);

// Deletes the external object `handle` of architecture `arch` in its
// library (Delete), when that architecture is bound; installed into the
// object pool, which calls it when such an object is freed.
void delete_external_object(std::uint32_t arch, std::uint32_t handle, Ws ws);

// The external objects in the workspace's pool, as (architecture, handle)
// pairs. Reads only.
std::vector<std::pair<std::uint32_t, std::uint32_t>> live_external_objects(Ws ws);
// Deletes `objects` (as live_external_objects listed them before the
// workspace changed) in their libraries, then unbinds every interface of
// the workspace's task (Close on each); the next use binds afresh. )CLEAR
// (with or without a size), )LOAD and the end of the task call it.
void close_external_interfaces(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& objects, Ws ws);

// A member of the external object in `slot` through dot notation (the
// engine's ExternalMemberRoutes): `path` its names in internal characters
// joined by dots, passed in host characters ("~" passes the character
// after it unconverted). An ordinary member is read (GetProperty, with
// `keep` asking for a reference) or, with the argument in the stack entry
// at `arg_entry`, called (RunMethod, its references as handles); ⎕DS
// ToString, ⎕CLASSNAME the architecture's name, a colon and GetClassName,
// ⎕CLASSREF the reference itself for a class object else ClassRef, ⎕VAL
// Unbox (ClassRef or Unbox missing: DOMAIN ERROR "Not implemented by
// library for architecture '…'"), ⎕NL and ⎕DESC with a name-class
// argument (each 0–10, else DOMAIN ERROR) QuadNL and QuadDESC, their rows
// sorted for architectures other than 3 and 4 (no object: a 0 by 0
// matrix). Pushes the value the library wrote, its handles made objects
// (classes for ⎕CLASSREF); a null scalar reference from RunMethod, or
// from GetProperty of architecture 3, is not displayed. VALUE ERROR for
// no object, FILE I/O ERROR for an unbound architecture, SYNTAX ERROR for
// another ⎕ name or an argument given or missing against the member's
// kind, the library's error with its text. May compact; WS FULL.
void external_member(std::uint32_t slot, const std::string& path, int quad, std::uint32_t arg_entry, bool keep,
                     Ws ws);
// Assigns the array in the word at `value_word` to member `path` of the
// external object in `slot` (SetProperty, its references as handles):
// errors as for external_member; WS FULL below 1024 bytes of room.
void external_assign(std::uint32_t slot, const std::string& path, std::uint32_t value_word, Ws ws);

// The class functions on the external object in `slot` (VALUE ERROR for
// no object, FILE I/O ERROR when its architecture has no bound interface;
// the library's error with its text). Each pushes its result, the
// library's handles made objects. May compact; WS FULL.
// ⎕CLASS: the object's class (ClassRef; a class object is its own) and
// then each parent (Parent with the class flag, asked of each class in
// turn) until a null reference answers, as a vector of class references
// (⎕NULL when even the first is null). DOMAIN ERROR "Architecture does
// not support call to get parent class" when ClassRef or Parent is
// missing; error 68 "Unexpected data type from external architecture"
// for an answer that is no reference; WS FULL when the line of classes
// outgrows the workspace.
void external_class_chain(std::uint32_t slot, Ws ws);
// ⎕BASE and ⎕PARENT: Parent of the object (its class flag as it is), the
// answer made class references; the same DOMAIN ERROR without Parent.
void external_parent(std::uint32_t slot, Ws ws);
// ⎕CLONE `count` (at least 1): Clone, the answer's handles made objects
// (classes when the object stands for a class); DOMAIN ERROR
// "Architecture does not support clone operation" without Clone.
void external_clone(std::uint32_t slot, std::uint32_t count, Ws ws);

// The display text (UTF-8) of an external object of architecture `arch`
// holding `handle`: "[???]" when the architecture is not bound; the short
// form "[name object]" ("{name class}" for a class); the long form
// "[name:Class]" with the library's class name after its last dot, or the
// short form when GetClassName gives no text. Calls the library only for
// the long form; writes nothing in the workspace.
std::string external_object_text(std::uint32_t arch, std::uint32_t handle, bool is_class, bool long_form, Ws ws);

// ⎕WE's question to the libraries: each bound interface from slot 3 up
// that has GetNextEvent (unbound slots 3–5 skipped, the first unbound one
// from 6 on ends the search) is asked to write a pending event's callback
// text into `buffer` (`room` bytes); true, with `*arch` its architecture,
// when one did. Writes only the buffer.
bool external_get_next_event(void* buffer, std::int32_t room, std::uint32_t* arch, Ws ws);

// ⎕WARG (Args), ⎕EVN (Name), ⎕EVT (Target) while a callback handles an
// event of architecture `arch`: GetEventArgs, GetEventName or
// GetEventTarget, the answer pushed with its handles made objects (not
// for the name). LOGICAL UNIT NOT FOUND when the architecture is no
// longer bound; DOMAIN ERROR "Not implemented for architecture '…'"
// for a missing entry; the library's error with its text. Compacts; WS FULL.
enum class ExternalEventValue { Args, Name, Target };
void external_event_value(std::uint32_t arch, ExternalEventValue which, Ws ws);

// The system functions (dyadic): each first makes room at the heap top
// for the library's answer (compacting; WS FULL without it, whatever L
// is), then maps L (apl and ⎕ DOMAIN ERROR,
// apart from 'apl' ⎕GETCLASS R, the APL class named R), binds the
// architecture (LOGICAL UNIT NOT FOUND with its message), refuses an
// entry the library lacks (DOMAIN ERROR with its message), calls it with R
// (⎕CALL: R with its references as handles) and pushes the value the
// library wrote, its handles made objects of that architecture (class
// objects for ⎕GETCLASS). May compact; WS FULL.
void sfsetup_dyadic(SfArg left, SfArg right, Ws ws);
void sfeval_dyadic(SfArg left, SfArg right, Ws ws);
void sfcall_dyadic(SfArg left, SfArg right, Ws ws);
void sfgetclass_dyadic(SfArg left, SfArg right, Ws ws);

}  // namespace zema
