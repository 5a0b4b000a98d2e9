// Selective assignment: (expression)←V, where the parenthesised expression
// applies structural primitives to one variable. The engine evaluates the
// expression on a model of the variable (an integer array of the same
// structure whose elements are position numbers 0x80000000 + k) and the
// positions it gives back receive V's values. A dyadic ⊃ as the outermost
// function is done directly on the variable, by its path.
#pragma once

#include <cstdint>

#include "interpreter/workspace/workspace.h"

namespace zema {

// hdr::SelectBits while a target is evaluated.
namespace selbits {
constexpr std::uint8_t Active = 0x01;     // a target is being evaluated (an assignment inside is DOMAIN ERROR)
constexpr std::uint8_t PickFirst = 0x04;  // the last primitive applied to the model was ↑ or dyadic ⊃
constexpr std::uint8_t Nested = 0x08;     // the model numbers the leaves of a nested variable
// The target is I⊃A with ⊃ outermost and a left argument of literals and
// variables only: the entry in the model's place is a stand-in (an empty
// vector, marked), since pick_selasgn works on the variable itself.
constexpr std::uint8_t PickPending = 0x10;
}  // namespace selbits

// Starts a selective assignment whose one target name has the symbol token
// `name_token`, from do_xasgn: the stack holds V (at `value_entry`) and the
// arrow on top; the token register holds the function, `]` or operator
// just left of the name. Reads the variable (VALUE ERROR when it has none);
// pushes a `)` entry that carries the name and the model (marked), and sets
// hdr::SelectBits, and hdr::PickSelection to 0 (nothing selected yet); for
// I⊃A with ⊃ outermost (selbits::PickPending) a stand-in takes the model's
// place. Answers the engine state (bind).
int sel_asgn(std::uint32_t name_token, std::uint32_t value_entry, Ws ws);

// True when the stack entry at `entry` is the `)` a selective assignment
// pushed.
bool is_selective_paren(std::uint32_t entry, Ws ws);

// At the `(` that closes the target (the result on top, the `)` entry
// under it): checks that the result is made of model positions, checks V
// against it (RANK ERROR, LENGTH ERROR) and only then builds the new value
// and gives it to the variable; when the model met nothing but picks with
// an empty path (hdr::PickSelection 0, selbits::PickFirst), V replaces the
// variable whole. V stays as the statement's value, not displayed. Answers
// the engine state.
int sel_asgn_return(Ws ws);

// The model check of a primitive application while a target is evaluated:
// DOMAIN ERROR when the right argument (the entry at `right_entry`) is the
// model and the primitive `code` (with its `flags` row) may not take it;
// records whether the primitive was ↑ or dyadic ⊃ and sets
// hdr::PickSelection. A ⊃ whose left argument (the top entry) is empty
// changes neither, but for selbits::PickFirst, which it sets while
// hdr::PickSelection is 0. `dyadic` says which form.
void check_model_argument(std::uint8_t code, std::uint32_t flags, bool dyadic, std::uint32_t right_entry, Ws ws);

// Bracket indexing of the entry at `indexed_entry` while a target is
// evaluated: when that is the model (or drawn from it), the brackets select
// within what a pick or first gave, so that is no longer the selection
// (clears selbits::PickFirst), and the model has been selected in (sets
// hdr::PickSelection). Reads and writes those two only.
void note_model_indexed(std::uint32_t indexed_entry, Ws ws);

// DOMAIN ERROR when a target is being evaluated and the entry at
// `right_entry` is the model (operators, system functions).
void refuse_model_argument(std::uint32_t right_entry, Ws ws);

// The pick shortcut, from the dyadic application of ⊃: when ⊃'s right
// argument is the model next to the target's `)` and the `(` closes the
// target, the item L⊃A names is replaced by V in the variable itself and
// the assignment is finished; answers true (the engine state in `state`).
// L and an axis are refused as L⊃A refuses them, before anything changes;
// an empty L of any rank gives V to the variable whole.
// A scalar of the type of the array that holds the element (or a narrower
// number), and an item of the size of the one it replaces (neither holding
// object references), are written where the old one lies, after the
// variable's readers (entries that read it earlier in the statement) have
// their copies; anything else rebuilds the arrays on the path. Answers
// false otherwise, touching nothing but a stand-in for the model
// (selbits::PickPending), which becomes the model then.
bool pick_selasgn(int& state, Ws ws);

}  // namespace zema
