// Plain names inside a method: while a method of an APL object runs (the
// current object, hdr::CurrentInstance), a name that is a member of that
// object stands for the member (its own property value, else the class's;
// a method of the class), before any workspace name of the same spelling.
// The method's own local names (result, arguments, localised names and
// labels of its level) hide members of the same name.
#pragma once

#include <cstdint>

#include "interpreter/engine/call.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// A member of an object as a plain name finds it.
struct CurrentMember {
  std::uint32_t word = 0;    // the word holding the property's value offset, 0 none (or a method)
  std::uint8_t kind = 0xFF;  // symbol type of the member (3 an own property value), 0xFF not a member
  std::uint8_t access = 0;   // kPrivate, kClassWide, kReadOnly (0 for an own property value)
};

// Member `token` of the object in `slot` (0: the current object): the
// object's own property entry first (kind 3, access 0), else the member of
// its class or an ancestor, with the privacy check (DOMAIN ERROR from
// outside); a property of a class reached while an instance of exactly
// that class is current gives that instance's value. Kind 0xFF when there
// is no object or no such member. Reads the pool and the header only.
CurrentMember find_current_class_member(std::uint16_t token, std::uint32_t slot, Ws ws);

// Whether the level of the state-indicator frame `frame` has a local
// record (a name or a label) for `token`. Reads the frame's records.
bool frame_localises(std::uint32_t frame, std::uint16_t token, Ws ws);

// Where frame_localises last found a record for each token (by the
// token's low bits), with the frame it was found in: a guess, checked
// before it is believed (the same frame's place, the record among the
// frame's records and holding the name), so that a stale one (another
// level at that place, another workspace) costs only the search it would
// have made anyway.
struct LocalisedAt {
  std::uint32_t frame = 0;
  std::uint32_t record = 0;
};
inline thread_local LocalisedAt localised_at[64];

// frame_localises, a right guess taken inline.
[[gnu::always_inline]] inline bool frame_localises_kept(std::uint32_t frame, std::uint16_t token, Ws ws) {
  const LocalisedAt& guess = localised_at[token & 63];
  if (guess.frame == frame) {
    const std::uint32_t n = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
    if (frame - guess.record <= n * siframe::RecordSize) {
      const std::uint8_t kind = rd8(ws, guess.record);
      if ((kind == kRecName || kind == kRecLabel) && rd16(ws, guess.record + 2) == token) return true;
    }
  }
  return frame_localises(frame, token, ws);
}

// Whether `token` is a local name of the running method's level (the
// newest function level of the state indicator; evaluation levels above
// it skipped). Reads the symbol and the frame's records.
bool local_of_running_level_walk(std::uint16_t token, Ws ws);
// The same for a name whose symbol bears the local flag: its record in the
// running level's frame (mostly the newest frame is the level's own).
[[gnu::always_inline]] inline bool running_frame_localises(std::uint16_t token, Ws ws) {
  const std::uint32_t link = rd32(ws, hdr::SiLink);
  if (link != 0 && rd32(ws, link) != 0 && rd16(ws, link - siframe::Link + siframe::Count) != 0xFFFF)
    return frame_localises_kept(link - siframe::Link, token, ws);
  return local_of_running_level_walk(token, ws);
}
inline bool local_of_running_level(std::uint16_t token, Ws ws) {
  return (rd8(ws, entry_of_token(token) + sym::Type) & kSymLocalFlag) && running_frame_localises(token, ws);
}

// Whether a name of symbol type `type` never stands for a member: a system
// name or an operand's.
inline bool never_member(std::uint8_t type) {
  return type == SYM_SYSVAR || type == SYM_SYSFN0 || type == SYM_SYSFN || type == SYM_OPERAND;
}

// Whether the name `token` reads as the plain name it is outside a method
// (as a statement of that one name would, statement_names_plain): a system
// or operand name, or a local name of the running method's level. Reads
// the symbol and the running frame's records.
[[gnu::always_inline]] inline bool running_level_own_name(std::uint16_t token, Ws ws) {
  const std::uint8_t type_byte = rd8(ws, entry_of_token(token) + sym::Type);
  if (never_member(type_byte & kSymTypeMask)) return true;
  return (type_byte & kSymLocalFlag) && running_frame_localises(token, ws);
}

// The number of ⎕THIS among the system functions (-1 in a program without
// it), looked up in the system-function table.
int quad_this_number();

// Whether the name whose high byte is at `name` in a statement's tokens is
// written after ⎕THIS and a dot, with neither a dot nor a chain's member
// (a name after a dot) just left of ⎕THIS: ⎕THIS.NAME alone, where NAME is
// a member of the running instance (⎕THIS is that instance while one
// runs). Reads the token bytes back to the statement's opening tag at the
// furthest, and the symbol of ⎕THIS.
[[gnu::always_inline]] inline bool this_dot_before(std::uint32_t name, Ws ws) {
  // Read back token by token from the name: each byte read is a token's
  // last byte (its tag, or a name's low byte), the statement's opening tag
  // at the furthest.
  if (rd8(ws, name - 1) != kDotTag) return false;
  const std::uint8_t low = rd8(ws, name - 2);
  if (low & 1) return false;
  const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, name - 3)) << 8) | low);
  if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_SYSFN0) return false;
  static const int number = quad_this_number();
  if (static_cast<int>(rd32(ws, sym + sym::Value) / 4) != number) return false;
  const std::uint8_t before = rd8(ws, name - 4);
  return before != kDotTag && ((before & 1) || rd8(ws, name - 6) != kDotTag);
}

// The symbol type of method `token` (1 monadic, 2 dyadic) of the running
// instance as ⎕THIS.NAME calls it where NAME alone would call it too: -1
// when no instance runs (none, or a class's method), the running level
// localises the name, or the name is no such method of the instance.
// Reads the symbol, the running frame's records and the object pool.
int this_method_kind(std::uint16_t token, Ws ws);

// Whether every name of the statement that ends just before `end` (its
// tokens back to its opening tag, none before `first`, the line's first
// statement byte) reads as the plain name it is outside a method: a name
// the running method's level localises (its result, arguments, locals and
// labels hide the object's members) or a system or operand name (never a
// member). True outside a method. The shortcuts, which read and assign
// names without the token loop's member lookup, run a method's statement
// only when this holds. Reads the token bytes, the symbols and the running
// frame's records.
bool statement_names_plain_found(std::uint32_t first, std::uint32_t end, Ws ws);
// What statement_names_plain found for a statement of a line run where it
// lies (not the running line's copy), by the line's place and the
// statement's end, with the workspace and the code generation (heap.h) it
// was found in (a line freed or moved, a function replaced, change the
// generation): so that a method's lines run in place at each call find it
// at once.
struct KeptPlainPlace {
  Ws ws = nullptr;
  std::uint64_t generation = 0;
  std::uint32_t line = 0;
  std::uint32_t end = 0;
  bool plain = false;
};
inline thread_local KeptPlainPlace kept_plain_places[256];
inline KeptPlainPlace& kept_plain_at(std::uint32_t line, std::uint32_t end) {
  return kept_plain_places[((line * 0x9E3779B1u) ^ (end * 0x85EBCA6Bu)) >> 24];
}
inline bool statement_names_plain(std::uint32_t first, std::uint32_t end, Ws ws) {
  if (rd32(ws, hdr::CurrentInstance) == 0) return true;
  const std::uint32_t line = first - tl::Body;
  if (line != rd32(ws, hdr::CurrentLine)) {
    const KeptPlainPlace& kept = kept_plain_at(line, end);
    if (kept.ws == ws && kept.line == line && kept.end == end && kept.generation == current_code_generation())
      return kept.plain;
  }
  return statement_names_plain_found(first, end, ws);
}

// The same for the tokens from `from` (a token's start, after `first`) to
// just before `end` alone: an expression a shortcut evaluated, what lies
// left of it being left to the token loop. True when the span is empty.
bool span_names_plain(std::uint32_t first, std::uint32_t from, std::uint32_t end, Ws ws);

// The symbol type of the member of the current object that the name
// `token` stands for while a method runs (its instance's own property, else
// its class's or an ancestor's member), -1 when it stands for none (no
// method running, a system or operand name, a local of the running level,
// no such member). Raises nothing (a private member is answered too: the
// token loop raises what it must when it fetches the name). Reads the
// symbol, the running frame's records and the object pool.
int current_member_kind(std::uint16_t token, Ws ws);

// For the engine's token fetch: the stack entry the name `token` stands
// for while a method runs and the name is a member of the current object
// (and no local of the method): a property gives a fresh copy of its value
// (kOwnsObject | TC_VALUE; VALUE ERROR, ⎕ET 3 1, when it has none), or the name
// itself as a value when it is the target of an assignment (the arrow on
// top of the stack); a method gives the name with the class of its valence.
// Answers false, writing nothing, for every other name. Indexed assignment
// to a member (NAME[I]←V) is NONCE ERROR. May compact; WS FULL.
bool current_member_entry(std::uint16_t token, StackEntry& out, Ws ws);

// Whether the plain name `token` is a member of the current object now
// (not hidden by a local).
bool is_current_member_name(std::uint16_t token, Ws ws);

// Gives property `token` of an object the array whose offset lies in the
// word at `value_word`: with `target` 0 the current object (none: NONCE
// ERROR), else the object the variable named by symbol token `target`
// refers to (a scalar or one-element reference vector; DOMAIN ERROR for a
// name that is no variable or holds no references, LENGTH ERROR for a
// longer vector, RANK ERROR above rank 1, NONCE ERROR for no object).
// DOMAIN ERROR "Cannot assign to class member - not a property" for a
// method, "Cannot assign to read-only property" for a read-only one, the
// privacy DOMAIN ERROR from outside; VALUE ERROR for no such member; then
// internal_assign_property, whose code is raised. May compact; WS FULL.
void assign_current_class_member(std::uint16_t token, std::uint16_t target, std::uint32_t value_word, Ws ws);

// For assignment to a plain name: when the name is a member of the current
// object (and no local of the method), assigns the value of the stack
// entry at `value_entry` to it and answers the engine state; the entries
// are dropped as a named assignment drops them, the value (not the name)
// left in the token register marked as an assignment's result; with
// `strand` (one name of a strand assignment) only the value entry's object
// goes. Answers -1, changing nothing, for any other name.
int assign_current_member_name(std::uint16_t token, std::uint32_t value_entry, bool strand, Ws ws);

}  // namespace zema
