/*
 * Element-by-element kernels for the scalar primitives, dyadic and monadic, chosen by the element
 * types of the sides and of the result. select_dyadic and select_monadic map the types to a kernel
 * tag, and run_dyadic and run_monadic dispatch that tag to a loop. Each loop reads every side
 * through a step, where 0 repeats element 0 and any other step walks the elements, and stores into
 * z. Booleans are packed 32 to a word with element 0 in the top bit, and boolean results are built
 * and stored a whole word at a time. A kernel returns 0 when done and -1 when it has no loop for
 * the function code, which leaves the call to the caller. Failures inside a loop go to domner or
 * end the call with another nonzero code.
 */
#include "interpreter/primitives/scalar_kernels.h"

#include <cmath>
#include <cstring>

#include "host/float_mode.h"
#include "interpreter/primitives/element_access.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/primitives/circle.h"
#include "interpreter/primitives/kernels_arith.h"
#include "interpreter/primitives/kernels_compare.h"
#include "interpreter/primitives/kernels_transcendental.h"
#include "interpreter/primitives/scalar_codes.h"
#include "interpreter/workspace/shortcuts.h"

namespace zema {

namespace {

// ---- element access (the data has no alignment guarantee) ---------------------------

using namespace elem;
// Bit i sits in word i/32, counting from the top bit, so i = 0 is bit 31 of word 0 and i = 33 is
// bit 30 of word 1.
inline std::int32_t ld_bit(const std::uint8_t* p, std::size_t i) {
  return static_cast<std::int32_t>((ld_w(p, i >> 5) >> (31 - (i & 31))) & 1);
}

// Element i of a boolean, integer or float side (a single element is element 0).
template <std::uint8_t T>
inline double num_f(const std::uint8_t* p, std::size_t i) {
  if constexpr (T == ET_BOOL) return ld_bit(p, i);
  if constexpr (T == ET_INT) return ld_i(p, i);
  return ld_f(p, i);
}
template <std::uint8_t T>
inline std::int32_t num_i(const std::uint8_t* p, std::size_t i) {
  if constexpr (T == ET_BOOL) return ld_bit(p, i);
  return ld_i(p, i);
}

// Attention from the element loops: polled every 65,536 elements.
inline void tick(std::size_t i, Ws ws) {
  // (i + 1) is a multiple of 65,536 at i = 65535, 131071 and so on, so a loop shorter than that
  // never polls.
  if (((i + 1) & 0xFFFF) == 0) check_attention(ws);
}

// ---- the float rule ---------------------------------------------------------------------

using FloatOp = double (*)(double l, double r, Ws ws);

double f_fill(double, double, Ws) { return 0.0; }
double f_plus(double l, double r, Ws) { return l + r; }
double f_minus(double l, double r, Ws) { return l - r; }
double f_times(double l, double r, Ws) { return l * r; }
// Division by zero is defined only for 0÷0, which gives 1; any other zero divisor goes to domner.
double f_divide(double l, double r, Ws ws) {
  if (r != 0.0) return l / r;
  if (l == 0.0) return 1.0;
  domner(ws);
}
// On equal operands both max and min return l, so of +0 and -0 the left one is chosen; the Chosen
// store in float_elements then makes it +0.
double f_max(double l, double r, Ws) { return l >= r ? l : r; }
double f_min(double l, double r, Ws) { return l > r ? r : l; }
double f_log(double l, double r, Ws ws) { return logffd(l, r, ws); }
double f_star(double l, double r, Ws ws) { return starffd(l, r, ws); }
double f_stile(double l, double r, Ws ws) { return resffd(l, r, ws); }
double f_circle(double l, double r, Ws ws) { return circlffd(l, r, ws); }

// The float function for a primitive code; null tells float_kernel there is none, which it reports
// as -1.
FloatOp float_rule(std::uint8_t code) {
  switch (code) {
    case pc::Fill: return f_fill;
    case pc::Plus: return f_plus;
    case pc::Minus: return f_minus;
    case pc::Times: return f_times;
    case pc::Divide: return f_divide;
    case pc::Ceiling: return f_max;
    case pc::Floor: return f_min;
    case pc::Log: return f_log;
    case pc::Star: return f_star;
    case pc::Stile: return f_stile;
    case pc::Circle: return f_circle;
    default: return nullptr;
  }
}


// `op(l, r)` element by element; a result that is not finite is DOMAIN
// ERROR. With `Chosen` (⌈ and ⌊) the operand chosen is stored as it is
// (adding +0 would flush one below the normal range), a zero of either sign
// as +0.
template <std::uint8_t LT, std::uint8_t RT, bool Chosen, class Op>
void float_elements(const DyadicCall& c, const Op& op) {
  // A step of 0 gives a mask of 0, so every index reads element 0 of that side; any other step
  // keeps i as it is. With count 3, a single left 2 and a right of 1 2 3, the pairs read are
  // (2,1), (2,2) and (2,3).
  const std::size_t lm = c.lstep ? ~std::size_t{0} : 0, rm = c.rstep ? ~std::size_t{0} : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    const double v = op(num_f<LT>(c.l, i & lm), num_f<RT>(c.r, i & rm));
    // The check comes before the store, so an infinite or NaN result stops the call with z filled
    // only below i.
    if (!std::isfinite(v)) domner(c.ws);
    if constexpr (Chosen)
      st_f(c.z, i, zero_made_positive(v));
    else
      st_f(c.z, i, v + 0.0);
    tick(i, c.ws);
  }
}

template <bool Chosen = false, class Op>
void float_elements_by_type(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt, const Op& op) {
  // The pair is packed as lt·16 + rt, which needs element type codes below 16; any pair not
  // listed, float with float among them, takes the float reader on both sides.
  switch (lt * 16 + rt) {
    case ET_BOOL * 16 + ET_BOOL: float_elements<ET_BOOL, ET_BOOL, Chosen>(c, op); break;
    case ET_BOOL * 16 + ET_INT: float_elements<ET_BOOL, ET_INT, Chosen>(c, op); break;
    case ET_BOOL * 16 + ET_FLOAT: float_elements<ET_BOOL, ET_FLOAT, Chosen>(c, op); break;
    case ET_INT * 16 + ET_BOOL: float_elements<ET_INT, ET_BOOL, Chosen>(c, op); break;
    case ET_INT * 16 + ET_INT: float_elements<ET_INT, ET_INT, Chosen>(c, op); break;
    case ET_INT * 16 + ET_FLOAT: float_elements<ET_INT, ET_FLOAT, Chosen>(c, op); break;
    case ET_FLOAT * 16 + ET_BOOL: float_elements<ET_FLOAT, ET_BOOL, Chosen>(c, op); break;
    case ET_FLOAT * 16 + ET_INT: float_elements<ET_FLOAT, ET_INT, Chosen>(c, op); break;
    default: float_elements<ET_FLOAT, ET_FLOAT, Chosen>(c, op); break;
  }
}

// Element 0 of a side as a double, for the single non-float side of a fused loop.
double single_as_double(std::uint8_t type, const std::uint8_t* p) {
  switch (type) {
    case ET_BOOL: return ld_bit(p, 0);
    case ET_INT: return ld_i(p, 0);
    default: return ld_f(p, 0);
  }
}

// Float results: the whole-vector loop when the function has one and every
// side that is not float is a single element (converted once), else the
// float rule element by element.
int float_kernel(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt) {
  const FloatOp op = float_rule(c.code);
  if (!op) return -1;
  // The fused loops read doubles only, so they are taken just when each non-float side is a single
  // element; that element is converted into lv or rv and read there with its step of 0.
  if (shortcuts_on() && has_fused_f_ff(c.code) && (lt == ET_FLOAT || c.lstep == 0) && (rt == ET_FLOAT || c.rstep == 0)) {
    double lv, rv;
    const std::uint8_t* l = c.l;
    const std::uint8_t* r = c.r;
    if (lt != ET_FLOAT) {
      lv = single_as_double(lt, c.l);
      l = reinterpret_cast<const std::uint8_t*>(&lv);
    }
    if (rt != ET_FLOAT) {
      rv = single_as_double(rt, c.r);
      r = reinterpret_cast<const std::uint8_t*>(&rv);
    }
    return fused_f_ff(c.code, c.z, l, r, c.lstep, c.rstep, c.count, c.ws);
  }
  // Stile, Ceiling and Floor do not go through op: residue needs ⎕CT passed in, and max and min
  // store the chosen operand through the Chosen path instead of adding +0.
  if (c.code == pc::Stile) {
    // Residue reads ⎕CT once for the whole call.
    const double ct = comparison_tolerance(c.ws);
    float_elements_by_type(c, lt, rt, [&](double l, double r) { return resffd(l, r, ct, c.ws); });
  } else if (c.code == pc::Ceiling) {
    float_elements_by_type<true>(c, lt, rt, [&](double l, double r) { return f_max(l, r, c.ws); });
  } else if (c.code == pc::Floor) {
    float_elements_by_type<true>(c, lt, rt, [&](double l, double r) { return f_min(l, r, c.ws); });
  } else {
    float_elements_by_type(c, lt, rt, [&](double l, double r) { return op(l, r, c.ws); });
  }
  return 0;
}

// ---- integer results --------------------------------------------------------------------

template <std::uint8_t LT, std::uint8_t RT>
int int_elements(const DyadicCall& c, IntDyadic op) {
  // Same indexing masks as float_elements: a side of step 0 is read at element 0 for every i.
  const std::size_t lm = c.lstep ? ~std::size_t{0} : 0, rm = c.rstep ? ~std::size_t{0} : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    std::int32_t a = num_i<LT>(c.l, i & lm);
    // The value stored is a as op leaves it; the first element op refuses ends the call with 8,
    // the elements before it already written.
    if (op(a, num_i<RT>(c.r, i & rm), c.ws)) return 8;
    st_i(c.z, i, a);
    tick(i, c.ws);
  }
  return 0;
}

int int_kernel(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt) {
  // The fused integer loops read 32-bit integers, so a boolean side qualifies only when it is
  // single and can be copied into lv or rv.
  if (shortcuts_on() && has_fused_i_ii(c.code) && (lt == ET_INT || c.lstep == 0) && (rt == ET_INT || c.rstep == 0)) {
    // A single boolean becomes a local integer 0 or 1.
    std::int32_t lv, rv;
    const std::uint8_t* l = c.l;
    const std::uint8_t* r = c.r;
    if (lt == ET_BOOL) {
      lv = ld_bit(c.l, 0);
      l = reinterpret_cast<const std::uint8_t*>(&lv);
    }
    if (rt == ET_BOOL) {
      rv = ld_bit(c.r, 0);
      r = reinterpret_cast<const std::uint8_t*>(&rv);
    }
    return fused_i_ii(c.code, c.z, l, r, c.lstep, c.rstep, c.count, c.ws);
  }
  const IntDyadic op = int_rule(c.code);
  // Unlike float_kernel, a code without an integer rule is a system error rather than -1.
  if (!op) ZEMA_SYSTEM_ERROR(c.ws);
  switch (lt * 16 + rt) {
    case ET_BOOL * 16 + ET_BOOL: return int_elements<ET_BOOL, ET_BOOL>(c, op);
    case ET_BOOL * 16 + ET_INT: return int_elements<ET_BOOL, ET_INT>(c, op);
    case ET_INT * 16 + ET_BOOL: return int_elements<ET_INT, ET_BOOL>(c, op);
    default: return int_elements<ET_INT, ET_INT>(c, op);
  }
}

// ---- boolean results ----------------------------------------------------------------------

// The next 32 elements of a side as one boolean word (fewer when fewer are
// left, at the top of the word); DOMAIN ERROR for a value other than 0 or 1
// (a float within the conversion fuzz of an integer counts as that integer).
std::uint32_t fetchbc(std::uint8_t type, const std::uint8_t* p, bool single, std::size_t first, std::uint32_t n,
                      Ws ws) {
  // A boolean side needs no check: a single bit is spread over all 32 positions, otherwise the
  // stored word is taken whole, with first a multiple of 32 from the callers and any bits past the
  // count left as stored.
  if (type == ET_BOOL) {
    if (single) return (ld_w(p, 0) >> 31) ? ~0u : 0u;
    return ld_w(p, first / 32);
  }
  // Elements go in from the top down: for n = 3 and values 1 0 1, w is 101 in binary and the final
  // shift by 29 gives A0000000 in hex. The callers pass n of at least 1, so the shift stays below
  // 32.
  std::uint32_t w = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::size_t i = single ? 0 : first + j;
    std::int32_t v;
    if (type == ET_INT) {
      v = ld_i(p, i);
    } else if (type == ET_FLOAT) {
      // dblint gives the integer when the float is close enough to one, else false and DOMAIN
      // ERROR; 1.0 passes as 1, 0.5 fails.
      if (!dblint(ld_f(p, i), v)) domner(ws);
    } else {
      ZEMA_SYSTEM_ERROR(ws);
    }
    if (v != 0 && v != 1) domner(ws);
    w = (w << 1) | static_cast<std::uint32_t>(v);
  }
  return w << (32 - n);
}

int word_kernel(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt) {
  const WordOp op = word_op(c.code);
  if (op == WordOp::None) return -1;
  for (std::size_t i = 0; i < c.count; i += 32) {
    // i steps by 32, and the masked bits 5 to 20 are all set once every 2,097,152 elements, so
    // attention is polled once per 65,536 words.
    if ((i & 0x1FFFE0) == 0x1FFFE0) check_attention(c.ws);
    // n is 32 except for a last partial word; count 70 gives words of 32, 32 and 6 elements.
    const std::uint32_t n = c.count - i < 32 ? static_cast<std::uint32_t>(c.count - i) : 32;
    const std::uint32_t l = fetchbc(lt, c.l, c.lstep == 0, i, n, c.ws);
    const std::uint32_t r = fetchbc(rt, c.r, c.rstep == 0, i, n, c.ws);
    st_w(c.z, i / 32, apply_word_op(op, l, r));
  }
  return 0;
}

// Relations element by element: exact on integers and bits, tolerant when
// either side is a float; 32 results to a word.
template <std::uint8_t LT, std::uint8_t RT, bool Tolerant>
void relate_elements(const DyadicCall& c, Rel rel) {
  const std::size_t lm = c.lstep ? ~std::size_t{0} : 0, rm = c.rstep ? ~std::size_t{0} : 0;
  // ⎕CT is read once per call, and only when a float side makes the relation tolerant.
  const double tol = Tolerant ? comparison_tolerance(c.ws) : 0.0;
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    tick(i, c.ws);
    bool b;
    if constexpr (Tolerant) {
      b = relate_ff(rel, num_f<LT>(c.l, i & lm), num_f<RT>(c.r, i & rm), tol);
    } else {
      const std::int32_t x = num_i<LT>(c.l, i & lm), y = num_i<RT>(c.r, i & rm);
      switch (rel) {
        case Rel::Eq: b = x == y; break;
        case Rel::Ne: b = x != y; break;
        case Rel::Ge: b = x >= y; break;
        case Rel::Lt: b = x < y; break;
        case Rel::Gt: b = x > y; break;
        default: b = x <= y; break;
      }
    }
    // Each result shifts in at the bottom, so after 32 elements the first of them sits in the top
    // bit, matching ld_bit's order.
    w = (w << 1) | (b ? 1u : 0u);
    if ((i & 31) == 31) {
      st_w(c.z, i / 32, w);
      w = 0;
    }
  }
  // A partial last word is shifted up so its elements start at the top bit; its low bits are zero.
  if (c.count % 32) st_w(c.z, c.count / 32, w << (32 - c.count % 32));
}

// Both doubles, full vectors or single: the tolerant relation with the
// function and the shape of the call hoisted out of the loop.
template <Rel R, bool LS, bool RS>
void relate_ff_loop(const DyadicCall& c, double tol) {
  // A single side is read once before the loop; the other side is read at base + j.
  const double lv = LS ? ld_f(c.l, 0) : 0.0, rv = RS ? ld_f(c.r, 0) : 0.0;
  auto word = [&](std::size_t base, std::uint32_t n) {
    std::uint32_t w = 0;
    for (std::uint32_t j = 0; j < n; ++j)
      w = (w << 1) | (relate<R>(LS ? lv : ld_f(c.l, base + j), RS ? rv : ld_f(c.r, base + j), tol) ? 1u : 0u);
    return w << (32 - n);
  };
  const std::size_t full = c.count / 32;
  // Whole words first, then one partial word of count mod 32 results; count 40 gives one word of
  // 32 and one of 8.
  for (std::size_t k = 0; k < full; ++k) st_w(c.z, k, word(32 * k, 32));
  if (c.count % 32) st_w(c.z, full, word(32 * full, c.count % 32));
}

template <Rel R>
void relate_ff_vec(const DyadicCall& c, double tol) {
  // A left step of 0 is tested before a right one; with neither, both sides are walked.
  if (c.lstep == 0)
    relate_ff_loop<R, true, false>(c, tol);
  else if (c.rstep == 0)
    relate_ff_loop<R, false, true>(c, tol);
  else
    relate_ff_loop<R, false, false>(c, tol);
}

int mixed_kernel(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt) {
  // With BooleanArgs set the function works on 0s and 1s, so each side is packed into words by
  // fetchbc, which rejects other values with DOMAIN ERROR.
  if (c.flags & kf::BooleanArgs) return word_kernel(c, lt, rt);
  const Rel rel = relation_of(c.code);
  // A code that is neither a boolean function nor a relation has no kernel here, reported as -1.
  if (rel == Rel::None) return -1;
  // Float against float uses loops with the relation fixed at compile time; a pair with one float
  // side goes element by element through relate_elements.
  if (lt == ET_FLOAT && rt == ET_FLOAT) {
    const double tol = comparison_tolerance(c.ws);
    switch (rel) {
      case Rel::Eq: relate_ff_vec<Rel::Eq>(c, tol); break;
      case Rel::Ne: relate_ff_vec<Rel::Ne>(c, tol); break;
      case Rel::Ge: relate_ff_vec<Rel::Ge>(c, tol); break;
      case Rel::Lt: relate_ff_vec<Rel::Lt>(c, tol); break;
      case Rel::Gt: relate_ff_vec<Rel::Gt>(c, tol); break;
      default: relate_ff_vec<Rel::Le>(c, tol); break;
    }
    return 0;
  }
  switch (lt * 16 + rt) {
    case ET_BOOL * 16 + ET_FLOAT: relate_elements<ET_BOOL, ET_FLOAT, true>(c, rel); break;
    case ET_INT * 16 + ET_FLOAT: relate_elements<ET_INT, ET_FLOAT, true>(c, rel); break;
    case ET_FLOAT * 16 + ET_BOOL: relate_elements<ET_FLOAT, ET_BOOL, true>(c, rel); break;
    case ET_FLOAT * 16 + ET_INT: relate_elements<ET_FLOAT, ET_INT, true>(c, rel); break;
    // Integers against bits (the kernels bib and ibb hand ∧ ∨ ⍲ ⍱ over).
    case ET_BOOL * 16 + ET_INT: relate_elements<ET_BOOL, ET_INT, false>(c, rel); break;
    case ET_INT * 16 + ET_BOOL: relate_elements<ET_INT, ET_BOOL, false>(c, rel); break;
    default: ZEMA_SYSTEM_ERROR(c.ws);
  }
  return 0;
}

// An integer against a bit: exact relations; a single bit compares as a
// single integer.
int int_bit_kernel(const DyadicCall& c, std::uint8_t lt, std::uint8_t rt) {
  const Rel rel = relation_of(c.code);
  // A code that is not a relation goes on to mixed_kernel, which takes it as a boolean function
  // when BooleanArgs is set and otherwise answers -1.
  if (rel == Rel::None) return mixed_kernel(c, lt, rt);
  const bool lbit = lt == ET_BOOL;
  const std::uint32_t bitstep = lbit ? c.lstep : c.rstep;
  // A single bit is loaded as the integer 0 or 1 into v, so the pair runs through the integer
  // comparison with that side's step of 0 kept; a bit vector goes to relate_elements through
  // mixed_kernel.
  if (bitstep == 0) {
    const std::int32_t v = ld_bit(lbit ? c.l : c.r, 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    compare_b_ii(rel, c.z, lbit ? p : c.l, lbit ? c.r : p, c.lstep, c.rstep, c.count);
    return 0;
  }
  return mixed_kernel(c, lt, rt);
}

int char_kernel(const DyadicCall& c) {
  const std::size_t lm = c.lstep ? ~std::size_t{0} : 0, rm = c.rstep ? ~std::size_t{0} : 0;
  // Only equality is computed; for Ne each finished word is inverted, and any code other than Ne
  // gives equality.
  const std::uint32_t flip = c.code == pc::Ne ? ~0u : 0u;
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    tick(i, c.ws);
    // Characters are compared one byte each, at index i masked as in the numeric loops.
    w = (w << 1) | (c.l[i & lm] == c.r[i & rm] ? 1u : 0u);
    if ((i & 31) == 31) {
      st_w(c.z, i / 32, w ^ flip);
      w = 0;
    }
  }
  // The inversion also covers the zero padding of a partial last word, so for Ne those bits are
  // stored as 1.
  if (c.count % 32) st_w(c.z, c.count / 32, (w << (32 - c.count % 32)) ^ flip);
  return 0;
}

// A character never equals a number, so = gives all 0s and ≠ all 1s; a boolean function on such a
// pair is DOMAIN ERROR, since a character is not 0 or 1.
int false_kernel(const DyadicCall& c) {
  if (c.flags & kf::BooleanArgs) domner(c.ws);
  const std::uint32_t w = c.code == pc::Ne ? ~0u : 0u;
  // (count + 31) / 32 words are written, so count 33 writes two words.
  for (std::size_t k = 0; k < (std::size_t(c.count) + 31) / 32; ++k) st_w(c.z, k, w);
  return 0;
}

// ---- monadic ----------------------------------------------------------------------------

int mn_bool_to_int(const MonadicCall& c) {
  // A step of 0 makes every element read bit 0, the single argument repeated.
  const std::size_t m = c.rstep ? ~std::size_t{0} : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    tick(i, c.ws);
    std::int32_t b = ld_bit(c.r, i & m);
    switch (c.code) {
      case pc::Query: fast_roll(b, c.ws); break;
      case pc::Fill: b = 0; break;
      // On 0 and 1, signum, identity, ceiling, floor and magnitude change nothing.
      case pc::Times: case pc::Plus: case pc::Ceiling: case pc::Floor: case pc::Stile: break;
      case pc::Minus: b = -b; break;
      // 0! and 1! are both 1.
      case pc::Shriek: b = 1; break;
      case pc::Star:
        if (b) return 4;  // *1 is a fraction
        b = 1;
        break;
      // An unknown code returns -1 at the first element; with count 0 nothing is checked and the
      // result is 0.
      default: return -1;
    }
    st_i(c.z, i, b);
  }
  return 0;
}

int mn_int_to_int(const MonadicCall& c) {
  IntMonadic op;
  switch (c.code) {
    case pc::Query: op = fast_roll; break;
    case pc::Fill: op = sfillfim; break;
    case pc::Times: op = multfm; break;
    // On integers, conjugate, ceiling and floor are all the identity, so they share plusmf.
    case pc::Plus: case pc::Ceiling: case pc::Floor: op = plusmf; break;
    case pc::Minus: op = minusfm; break;
    case pc::Stile: op = resfm; break;
    case pc::Shriek: op = factfm; break;
    case pc::Star: op = starfm; break;
    default: return -1;
  }
  const std::size_t m = c.rstep ? ~std::size_t{0} : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    tick(i, c.ws);
    std::int32_t v = ld_i(c.r, i & m);
    // op leaves its result in v; the first element it refuses ends the call with 4, the earlier
    // elements already stored.
    if (op(v, c.ws)) return 4;
    st_i(c.z, i, v);
  }
  return 0;
}

// Zero of either sign and NaN come back unchanged; a negative zero is later stored as +0.
double signum(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : x; }

// Monadic functions with float results, on a value already converted to double.
template <std::uint8_t T>
int mn_to_float(const MonadicCall& c) {
  // ⎕CT is read once even for codes that do not use it; only Ceiling and Floor pass it on.
  const double ct = comparison_tolerance(c.ws);
  const std::size_t m = c.rstep ? ~std::size_t{0} : 0;
  // The code is checked before the loop, so an unsupported one returns -1 with nothing written,
  // even when count is 0.
  switch (c.code) {
    case pc::Fill: case pc::Plus: case pc::Times: case pc::Minus: case pc::Divide: case pc::Stile:
    case pc::Ceiling: case pc::Floor: case pc::Star: case pc::Circle: case pc::Log: break;
    default: return -1;
  }
  for (std::size_t i = 0; i < c.count; ++i) {
    tick(i, c.ws);
    const double x = num_f<T>(c.r, i & m);
    double v;
    switch (c.code) {
      case pc::Fill: v = 0.0; break;
      case pc::Plus: v = x; break;
      case pc::Times: v = signum(x); break;
      case pc::Minus: v = -x; break;
      case pc::Divide:
        // The reciprocal of a subnormal number is beyond the doubles.
        if (x == 0.0) domner(c.ws);
        v = checked(1.0 / x, c.ws);
        break;
      case pc::Stile: v = x < 0 ? -x : x; break;
      case pc::Ceiling: v = maxffm(x, ct); break;
      case pc::Floor: v = minffm(x, ct); break;
      case pc::Star: v = starffm(x, c.ws); break;
      case pc::Circle: v = circlffm(x, c.ws); break;
      // After the check above, only Log can reach the default.
      default: v = logffm(x, c.ws); break;
    }
    // Adding +0 stores a negative zero as +0, so negating 0 stores 0.
    st_f(c.z, i, v + 0.0);
  }
  return 0;
}

int mn_float_to_int(const MonadicCall& c) {
  if (c.code != pc::Times && c.code != pc::Ceiling && c.code != pc::Floor) return -1;
  const double ct = comparison_tolerance(c.ws);
  const std::size_t m = c.rstep ? ~std::size_t{0} : 0;
  for (std::size_t i = 0; i < c.count; ++i) {
    const double x = ld_f(c.r, i & m);
    double v = c.code == pc::Times ? signum(x) : c.code == pc::Ceiling ? maxffm(x, ct) : minffm(x, ct);
    // The test is written so that NaN fails it as well; a result of 3e9 also fails and ends the
    // call with 4.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return 4;
    st_i(c.z, i, static_cast<std::int32_t>(v));
    tick(i, c.ws);
  }
  return 0;
}

int mn_complement(const MonadicCall& c, std::uint8_t type) {
  if (c.code != pc::Tilde) return -1;
  for (std::size_t i = 0; i < c.count; i += 32) {
    // Same polling as word_kernel: once per 2,097,152 elements.
    if ((i & 0x1FFFE0) == 0x1FFFE0) check_attention(c.ws);
    const std::uint32_t n = c.count - i < 32 ? static_cast<std::uint32_t>(c.count - i) : 32;
    // fetchbc turns each element into a bit and rejects anything but 0 or 1, so ~2 is DOMAIN
    // ERROR; the complement also sets the padding bits of a partial last word.
    st_w(c.z, i / 32, ~fetchbc(type, c.r, c.rstep == 0, i, n, c.ws));
  }
  return 0;
}

}  // namespace

// Integer rules for the dyadic codes; int_kernel treats null as a system error.
IntDyadic int_rule(std::uint8_t code) {
  switch (code) {
    case pc::Fill: return sfillfi;
    case pc::Plus: return plusdf;
    case pc::Minus: return minusf;
    case pc::Times: return multfd;
    case pc::Ceiling: return maxfd;
    case pc::Floor: return minfd;
    case pc::Stile: return resfd;
    case pc::Star: return starfd;
    case pc::Shriek: return factfd;
    default: return nullptr;
  }
}

// Kernel names read right type, left type, result type, matching the table's index order
// [right][left][result] and the order of the parameters; BIF is a boolean right, an integer left
// and a float result.
DyKernel select_dyadic(std::uint8_t right, std::uint8_t left, std::uint8_t result) {
  const auto t = [](std::uint8_t type) { return type == ET_BOOL ? 0 : type == ET_INT ? 1 : type == ET_FLOAT ? 2 : type == ET_CHAR ? 3 : -1; };
  const int r = t(right), l = t(left), z = t(result);
  // A character result has no kernel, nor has any type outside these four.
  if (r < 0 || l < 0 || z < 0 || z == 3) return DyKernel::None;
  // A character side can only give booleans: two character sides compare, and one character side
  // against a number is answered by false_kernel alone.
  if (r == 3 || l == 3) {
    if (z != 0) return DyKernel::None;
    return r == 3 && l == 3 ? DyKernel::CCB : DyKernel::False;
  }
  // A float side never yields an integer result (None); with a boolean result and a float side the
  // call goes to XXB, which reads the types from the call.
  static constexpr DyKernel table[3][3][3] = {
      // right b: left b, i, f
      {{DyKernel::BBB, DyKernel::BBI, DyKernel::BBF},
       {DyKernel::BIB, DyKernel::BII, DyKernel::BIF},
       {DyKernel::XXB, DyKernel::None, DyKernel::BFF}},
      // right i
      {{DyKernel::IBB, DyKernel::IBI, DyKernel::IBF},
       {DyKernel::IIB, DyKernel::III, DyKernel::IIF},
       {DyKernel::XXB, DyKernel::None, DyKernel::IFF}},
      // right f
      {{DyKernel::XXB, DyKernel::None, DyKernel::FBF},
       {DyKernel::XXB, DyKernel::None, DyKernel::FIF},
       {DyKernel::XXB, DyKernel::None, DyKernel::FFF}},
  };
  return table[r][l][z];
}

// Rows are the argument type and columns the result type; a boolean result from an integer or
// float argument is XB, the complement through fetchbc. A character argument has no kernel.
MnKernel select_monadic(std::uint8_t arg, std::uint8_t result) {
  const auto t = [](std::uint8_t type) { return type == ET_BOOL ? 0 : type == ET_INT ? 1 : type == ET_FLOAT ? 2 : -1; };
  const int a = t(arg), z = t(result);
  if (a < 0 || z < 0) return MnKernel::None;
  static constexpr MnKernel table[3][3] = {
      {MnKernel::BB, MnKernel::BI, MnKernel::BF},
      {MnKernel::XB, MnKernel::II, MnKernel::IF},
      {MnKernel::XB, MnKernel::FI, MnKernel::FF},
  };
  return table[a][z];
}

int run_dyadic(DyKernel k, const DyadicCall& c) {
  switch (k) {
    case DyKernel::BBB: {
      const WordOp op = word_op(c.code);
      if (op == WordOp::None) ZEMA_SYSTEM_ERROR(c.ws);
      // A step of 0 marks a single side; word_loop works on (count + 31) / 32 whole words.
      word_loop(op, c.z, c.l, c.r, c.lstep == 0, c.rstep == 0, (c.count + 31) / 32);
      return 0;
    }
    case DyKernel::BBI: return int_kernel(c, ET_BOOL, ET_BOOL);
    // int_kernel takes the left type first while the tag names the right type first, so BII passes
    // integer, then boolean.
    case DyKernel::BII: return int_kernel(c, ET_INT, ET_BOOL);
    case DyKernel::IBI: return int_kernel(c, ET_BOOL, ET_INT);
    case DyKernel::III: return int_kernel(c, ET_INT, ET_INT);
    case DyKernel::IIB: {
      const Rel rel = relation_of(c.code);
      if (rel == Rel::None) return -1;
      compare_b_ii(rel, c.z, c.l, c.r, c.lstep, c.rstep, c.count);
      return 0;
    }
    case DyKernel::BIB: return int_bit_kernel(c, ET_INT, ET_BOOL);
    case DyKernel::IBB: return int_bit_kernel(c, ET_BOOL, ET_INT);
    // XXB carries no types in its name, so the call's own ltype and rtype are passed on.
    case DyKernel::XXB: return mixed_kernel(c, c.ltype, c.rtype);
    case DyKernel::CCB: return char_kernel(c);
    case DyKernel::False: return false_kernel(c);
    case DyKernel::BBF: return float_kernel(c, ET_BOOL, ET_BOOL);
    case DyKernel::BIF: return float_kernel(c, ET_INT, ET_BOOL);
    case DyKernel::BFF: return float_kernel(c, ET_FLOAT, ET_BOOL);
    case DyKernel::IBF: return float_kernel(c, ET_BOOL, ET_INT);
    case DyKernel::IIF: return float_kernel(c, ET_INT, ET_INT);
    case DyKernel::IFF: return float_kernel(c, ET_FLOAT, ET_INT);
    case DyKernel::FBF: return float_kernel(c, ET_BOOL, ET_FLOAT);
    case DyKernel::FIF: return float_kernel(c, ET_INT, ET_FLOAT);
    case DyKernel::FFF: return float_kernel(c, ET_FLOAT, ET_FLOAT);
    case DyKernel::None: break;
  }
  return -1;
}

int run_monadic(MnKernel k, const MonadicCall& c) {
  switch (k) {
    case MnKernel::BB: {
      const std::size_t words = (std::size_t(c.count) + 31) / 32;
      // A single argument's bit is spread over the whole word, so its complement fills every
      // position; each word is inverted whole, padding bits included.
      const std::uint32_t single = c.rstep == 0 ? ((ld_w(c.r, 0) >> 31) ? ~0u : 0u) : 0;
      for (std::size_t i = 0; i < words; ++i) st_w(c.z, i, ~(c.rstep == 0 ? single : ld_w(c.r, i)));
      return 0;
    }
    case MnKernel::XB: return mn_complement(c, c.rtype);
    case MnKernel::BI: return mn_bool_to_int(c);
    case MnKernel::II: return mn_int_to_int(c);
    case MnKernel::BF: return mn_to_float<ET_BOOL>(c);
    case MnKernel::IF: return mn_to_float<ET_INT>(c);
    case MnKernel::FF: return mn_to_float<ET_FLOAT>(c);
    case MnKernel::FI: return mn_float_to_int(c);
    case MnKernel::None: break;
  }
  return -1;
}

}  // namespace zema
