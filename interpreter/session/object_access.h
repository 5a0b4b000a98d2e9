// The workspace as the front end's editors and name lists see it: the text
// of an object and its storing back, the assignment of a value, the names
// of a kind, and what a name is. Called on the task thread while the
// interpreter waits for input. Names and texts are internal characters;
// the lines of a text are separated by carriage returns (0x0D). Failures
// are answered as ErrorCode values: nothing here unwinds to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/workspace_queries.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// Whether an editor can open the symbol entry: a function or operator that
// is not locked, a variable other than an overlay value (an empty integer
// vector of more than 40 bytes), a name without value or a class.
bool can_edit_symbol(std::uint32_t entry, Ws ws);

// Whether a chart can show the value object: a simple numeric vector of
// two items or more, or matrix of 1 × 3, 3 × 1, 2 × 2 or more; or a nested
// two-row (or two-column) matrix of texts and numeric scalars.
bool can_chart_array(std::uint32_t value, Ws ws);

// The text of `name` (Class.member: a member of the class) for an editor,
// its fix-time words in `date` and `time` (0 none). Answers the
// ObjectKind: 0 a function or operator (3 a member), 1 a character-matrix
// variable (4 a member) whose text is the name line and the rows without
// their trailing blanks, 2 a class. 0 with no text for a valid name
// without value (a new function). −1 with no text for an invalid name, a
// locked function without `allow_locked`, any other value, or a text that
// does not fit in the workspace's free space (WS FULL): from the heap top
// plus 16, a matrix's text must end 8 bytes short of the stack, a
// function's must stay more than 100 bytes from it, and a class's needs
// 20,000 free bytes and must stay more than 100 bytes from the stack too.
int get_object(std::string_view name, bool allow_locked, std::string* text, int* date, int* time, Ws ws);

// Stores `text` (up to a NUL, if any) as the object `name` of ObjectKind
// `kind`. Kind 0 fixes the function whose lines the text holds (leading
// blanks skipped; the header without trailing blanks); the name given is
// not used (the header names the function). Kind 1 makes the lines a
// character matrix (the first line without its trailing blanks; as wide as
// the longest line, padded with blanks; lines end at '\r', '\n' or
// "\r\n"; no row after a final line end) assigned to `name`. Answers 0;
// 112 while a ∇ definition is open, 20 for an empty text, 12 for an invalid
// name, a ⎕ name, a line the fix refuses (`*result` its index, 0 the
// header) or another kind, 24 for a member of a class (kind 3), 8 when the
// name holds something else than a variable, 4 when the matrix does not fit
// in the free space, 108 SYMBOL TABLE FULL. `*result` is written only by a
// fix that refuses a line: a refusal that names no line leaves it as the
// caller set it.
int put_object(std::string_view name, int kind, int* result, std::string_view text, Ws ws);

// Assigns a copy of the array object image `value` (laid out as in the
// workspace, its size word at +4 counting from its start) to `name`, a
// class's property as Class.property, or with `instance` ≥ 0 to the
// property `name` of that instance (set_named_instance_property). The
// image is simple (object references included) or nested, a nested one's
// items carrying zero owner words. The copy's object references are
// counted before the name's old value is released; one whose slot holds no
// object any longer becomes the null object. ErrorCode: 12 for a bad name,
// an image whose size is below a header's or whose shape does not match its
// size, an item with an owner word, two dots, a dotted name with an
// instance; 4 when it does not fit; 8 for a name that holds no variable;
// the property assignment's codes for an instance.
int assign_named_variable(const std::uint8_t* value, std::string_view name, std::int32_t instance, Ws ws);

// The names of kind 0 (functions and operators), 1 (variables) or 2
// (classes) an editor can open: their number and the longest's length.
int count_names(int kind, int* longest, Ws ws);
// Those names, sorted by their internal codes.
std::vector<std::string> list_names(int kind, Ws ws);

// What `name` (internal characters; parts separated by dots walk into
// classes and objects) is, as FullNameInformation says (display_name in
// the display font). ErrorCode: 12 an empty or invalid part, a part after a
// value that is no object; 28 an unknown part before the last; an unknown
// last part answers 0 with type 15.
int get_name_information(std::string_view name, FullNameInformation* info, Ws ws);

// The boxed display of the value whose offset lies in the word at
// `value_slot` (the heap is compacted first), rows separated by carriage
// returns, internal characters. ErrorCode: 12 no value, 4 the picture does
// not fit, 104 nesting too deep.
int display_value(std::uint32_t value_slot, std::string* text, Ws ws);

}  // namespace zema
