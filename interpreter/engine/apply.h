// Applying primitive functions: the table of PrimitiveFlags, the monadic
// and dyadic application the engine reduces to, the scalar path with its
// rerun on integer overflow, nested pervasion of the scalar functions, the
// handler tables of the mixed (non-scalar) primitives, and finishing an
// application (state 2). The flags, the function-entry flags, the
// derived-function layout and the handlers' call are in the primitives'
// primitive_call.h.
#pragma once

#include <cstdint>

#include "interpreter/primitives/primitive_call.h"
#include "interpreter/primitives/scalar_codes.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// The token tag of the primitive a function entry applies: its own, or
// that of the primitive a derived function derives from.
std::uint8_t function_tag(std::uint32_t fn_entry, Ws ws);

// The opflg row of a PrimitiveCode (0: the code is not a function).
std::uint32_t primitive_flags(std::uint8_t code);

// z ← a f b for the scalar primitive `code` (flags `flags`, its
// PrimitiveFlags) on two boolean or integer scalars, when the typed
// kernels would give it in one element: + − × with an integer result
// within 32 bits, ⌈ ⌊ and | (but where the kernels overflow into floating
// point; with the shortcuts on), ∧ ∨ ⍲ ⍱ on 0 and 1 (with the shortcuts
// on), the comparisons, and the result type the row asks for
// (`boolean` says which). False for anything else, an integer overflow
// included (the kernels rerun it in floating point). Reads nothing else.
// Inline: the statement lane runs it for every dyadic function it meets.
[[gnu::always_inline]] inline bool small_scalar_result(std::uint8_t code, std::uint32_t flags, std::int64_t a,
                                                     std::int64_t b, std::int64_t& z, bool& boolean) {
  if (flags & 0x10) return false;
  boolean = true;
  switch (code) {
    case pc::Plus: z = a + b; boolean = false; break;
    case pc::Minus: z = a - b; boolean = false; break;
    case pc::Times: z = a * b; boolean = false; break;
    // ⌈ ⌊ and | are shortcuts: with them off the kernels answer.
    case pc::Ceiling:
      if (!shortcuts_on()) return false;
      z = a > b ? a : b;
      boolean = false;
      break;
    case pc::Floor:
      if (!shortcuts_on()) return false;
      z = a < b ? a : b;
      boolean = false;
      break;
    case pc::Stile:
      // The residue of b by a, of a's sign; the kernels rerun the largest
      // negative integer as a modulus or as a nonzero b, and a floored
      // quotient whose product with a leaves 32 bits, in floating point.
      if (!shortcuts_on()) return false;
      boolean = false;
      if (a == 0) {
        z = b;
      } else if (a == INT32_MIN) {
        return false;
      } else if (b == 0) {
        z = 0;
      } else if (b == INT32_MIN) {
        return false;
      } else {
        const std::int64_t al = a < 0 ? -a : a, ar = b < 0 ? -b : b;
        std::int64_t q = ar / al;
        if ((a < 0) != (b < 0)) q = (ar % al) ? -q - 1 : -q;
        const std::int64_t p = q * a;
        if (p < INT32_MIN || p > INT32_MAX) return false;
        z = b - p;
      }
      break;
    // ∧ ∨ ⍲ ⍱ on 0 and 1 (shortcuts); the kernels answer for other values.
    case pc::And:
    case pc::Or:
    case pc::Nand:
    case pc::Nor: {
      if (!shortcuts_on() || ((a | b) & ~std::int64_t{1}) != 0) return false;
      const bool both = (a & b) != 0, either = (a | b) != 0;
      z = code == pc::And ? both : code == pc::Or ? either : code == pc::Nand ? !both : !either;
      break;
    }
    case pc::Lt: z = a < b; break;
    case pc::Le: z = a <= b; break;
    case pc::Eq: z = a == b; break;
    case pc::Ge: z = a >= b; break;
    case pc::Gt: z = a > b; break;
    case pc::Ne: z = a != b; break;
    default: return false;
  }
  // The result type the kernels' path takes (xoprfs: booleans and integers
  // give an integer result unless the row asks for a boolean one).
  if (((flags & 0x4) != 0) != boolean) return false;
  return boolean || (z >= INT32_MIN && z <= INT32_MAX);
}

// The handler of a code's monadic and dyadic form (nullptr: NONCE ERROR).
PrimitiveHandler monadic_handler(std::uint8_t code);
PrimitiveHandler dyadic_handler(std::uint8_t code);
// The handlers of the file primitives ⍐ ⍗ ⍇ ⍈ (codes 0x07, 0x09, 0x0B,
// 0x0C), which live above the engine: installed at start, read by
// monadic_handler and dyadic_handler. Until then (and for a null handler)
// their calls are NONCE ERROR. Other codes are ignored.
void set_file_primitive_handlers(std::uint8_t code, PrimitiveHandler monadic, PrimitiveHandler dyadic);

// The engine's reductions: a primitive on top with its argument below
// (monadic), a left argument on top of a primitive and its right argument
// (dyadic). Both answer the next state (2).
int do_xmnop(Ws ws);
int do_xdyop(Ws ws);
// `flags`: run-time call flags ORed into the primitive's row; the function
// is the stack entry at `fn_entry`. With `finish` (the engine's own
// applications), a scalar function of two small scalars also ends the
// application itself (as do_xmnopd) and answers the state after it; else
// the result is left on the stack for ES_FINISH_APPLICATION.
int xmnop_common(std::uint32_t flags, std::uint32_t fn_entry, Ws ws);
int xdyop_common(std::uint32_t flags, std::uint32_t fn_entry, Ws ws, bool finish = false);

// The engine's reductions of a derived function (class 21) with its right
// argument below it, or with a left argument on top of it.
int do_xmn_derfn(Ws ws);
int do_xdy_derfn(Ws ws);

// State 2: the result replaces the function and its arguments.
int do_xmnopd(Ws ws);

// The scalar path over descriptors already set: allocates the result with
// the type the call flags and argument types choose, runs the kernels and
// rebuilds as float after an integer overflow; arguments holding nested
// arrays are walked item by item. The result is pushed (outside the
// nested-result area).
void scalar_monadic(Ws ws);
void scalar_dyadic(Ws ws);

// A dyadic scalar function with an axis (written on the entry, or an axis
// list of a derived function, call flag pf::FromDerived). When the axes
// name, in order, the axes of the argument of higher rank that the other
// one's axes run along, that other argument is spread over the higher
// one's shape and the ordinary scalar path runs; otherwise the axis must
// leave the ordinary extension valid (else AXIS ERROR).
void scalar_dyadic_axis(std::uint32_t fn_entry, std::uint32_t flags, Ws ws);


}  // namespace zema
