/*
 * Comparison and boolean kernels. Integer relations run over whole vectors and pack their truths
 * into 32-bit words, first element in bit 31. Boolean functions then work a word at a time on
 * those packed words. A double tolerant-equality test decides the exact bound case, and the
 * register routines of the general path compare Extended80 values under ⎕CT. A primitive code is
 * first mapped to a Rel or WordOp, then the dispatchers pick a template instance by which side is
 * single (a zero step), so the inner loops carry no per-element branch on that choice.
 */
#include "interpreter/primitives/kernels_compare.h"

#include <emmintrin.h>

#include <cstring>

#include "interpreter/workspace/errors.h"
#include "interpreter/primitives/scalar_codes.h"

namespace zema {

namespace {

// Loads and stores go through memcpy, so a 4-byte element may sit at any alignment in the buffer.
inline std::int32_t ld_i(const std::uint8_t* p, std::uint32_t i) {
  std::int32_t v;
  std::memcpy(&v, p + 4 * std::size_t(i), 4);
  return v;
}
inline std::uint32_t compare_word(const std::uint8_t* p, std::uint32_t i) {
  std::uint32_t v;
  std::memcpy(&v, p + 4 * std::size_t(i), 4);
  return v;
}
inline void st_w(std::uint8_t* p, std::uint32_t i, std::uint32_t v) { std::memcpy(p + 4 * std::size_t(i), &v, 4); }

// Any relation not tested above falls to the last line, which is Le.
template <Rel R>
inline bool rel_i(std::int32_t a, std::int32_t b) {
  if constexpr (R == Rel::Eq) return a == b;
  if constexpr (R == Rel::Ne) return a != b;
  if constexpr (R == Rel::Ge) return a >= b;
  if constexpr (R == Rel::Lt) return a < b;
  if constexpr (R == Rel::Gt) return a > b;
  return a <= b;
}

// One word of results from 32 comparisons starting at element i.
template <Rel R, bool LS, bool RS>
inline std::uint32_t cmp_word(const std::uint8_t* l, const std::uint8_t* r, std::uint32_t i, std::uint32_t n,
                              std::int32_t lv, std::int32_t rv) {
  // Each truth is shifted in at the bottom and the n bits are then moved to the top, so element i
  // lands in bit 31 and the unused low bits are 0. For example, n = 3 with truths 1, 0, 1 gives
  // 101 followed by 29 zeros.
  std::uint32_t bits = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    const std::int32_t a = LS ? lv : ld_i(l, i + j);
    const std::int32_t b = RS ? rv : ld_i(r, i + j);
    bits = (bits << 1) | static_cast<std::uint32_t>(rel_i<R>(a, b));
  }
  // Needs 1 ≤ n ≤ 32; cmp_loop passes only a non-zero remainder.
  return bits << (32 - n);
}

// The same word from 32 comparisons four at a time in vector registers:
// each group's four truths (first element in the mask's bit 0) reversed
// into the word's next four bits from the top. Ne, Ge and Le are the
// complements of Eq, Lt and Gt.
template <Rel R, bool LS, bool RS>
inline std::uint32_t cmp_word32(const std::uint8_t* l, const std::uint8_t* r, std::uint32_t i, __m128i lv,
                                __m128i rv) {
  static constexpr std::uint8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  std::uint32_t bits = 0;
  for (std::uint32_t g = 0; g < 8; ++g) {
    // Eight groups of four unaligned elements cover the 32 elements from i; a single side is the
    // broadcast vector instead of a load.
    const __m128i a = LS ? lv : _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 4 * (std::size_t(i) + 4 * g)));
    const __m128i b = RS ? rv : _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4 * (std::size_t(i) + 4 * g)));
    __m128i t;
    if constexpr (R == Rel::Eq || R == Rel::Ne) t = _mm_cmpeq_epi32(a, b);
    // These are signed 32-bit compares, matching the int32 elements that ld_i reads on the scalar
    // path.
    if constexpr (R == Rel::Lt || R == Rel::Ge) t = _mm_cmplt_epi32(a, b);
    if constexpr (R == Rel::Gt || R == Rel::Le) t = _mm_cmpgt_epi32(a, b);
    bits = bits << 4 | kReversed[_mm_movemask_ps(_mm_castsi128_ps(t))];
  }
  // All 32 bits belong to elements here, so complementing the whole word is exact.
  if constexpr (R == Rel::Ne || R == Rel::Ge || R == Rel::Le) bits = ~bits;
  return bits;
}

template <Rel R, bool LS, bool RS>
void cmp_loop(std::uint8_t* z, const std::uint8_t* l, const std::uint8_t* r, std::uint32_t count) {
  // The value of a single side is read once; for a side that is not single it stays 0 and is never
  // used.
  const std::int32_t lv = LS ? ld_i(l, 0) : 0;
  const std::int32_t rv = RS ? ld_i(r, 0) : 0;
  const __m128i lvv = _mm_set1_epi32(lv), rvv = _mm_set1_epi32(rv);
  // Whole words go through the vector path and the remainder through the scalar one. For example,
  // count 70 gives two full words, then word 2 holds 6 truths in its top bits with the rest 0.
  const std::uint32_t full = count / 32;
  for (std::uint32_t w = 0; w < full; ++w) st_w(z, w, cmp_word32<R, LS, RS>(l, r, 32 * w, lvv, rvv));
  if (const std::uint32_t rest = count % 32) st_w(z, full, cmp_word<R, LS, RS>(l, r, 32 * full, rest, lv, rv));
}

template <Rel R>
void cmp_paths(std::uint8_t* z, const std::uint8_t* l, const std::uint8_t* r, std::uint32_t lstep,
               std::uint32_t rstep, std::uint32_t count) {
  if (lstep == 0)
    cmp_loop<R, true, false>(z, l, r, count);  // also when both are single: the left is read once
  else if (rstep == 0)
    cmp_loop<R, false, true>(z, l, r, count);
  else
    cmp_loop<R, false, false>(z, l, r, count);
}

// Z ← 1 or 0.
Extended80 truth(bool b) { return b ? x80const::one : x80const::fpzero; }

bool is_float(std::uint8_t t) { return t == ET_FLOAT; }

// |D| ≤ ⎕CT × the larger magnitude, for the tolerant tests.
struct Tolerance {
  Extended80 d;  // L − R
  Extended80 t;  // ⎕CT × max(|L|, |R|)
};
// d is L − R and t is ⎕CT times the magnitude of gtlrg's larger operand.
Tolerance tolerance_of(const RegArgs& a, Ws ws) {
  const Extended80 d = xsub(a.l, a.r, ws);
  const Extended80 m = xabs(gtlrg(a.l, a.r).larger);
  return Tolerance{d, xmul(quad_ct(ws), m, ws)};
}

}  // namespace

// ⎕CT as a double; 0 when dblflt cannot convert it.
double comparison_tolerance(Ws ws) {
  double d = 0.0;
  if (!dblflt(quad_ct(ws), d)) d = 0.0;
  return d;
}

// Comparisons appear beside And and Or because on 0/1 bits each relation is a bitwise function.
// For example, l ≥ r on bits is l | ~r.
WordOp word_op(std::uint8_t code) {
  switch (code) {
    case pc::And: return WordOp::And;
    case pc::Or: return WordOp::Or;
    case pc::Nand: return WordOp::Nand;
    case pc::Nor: return WordOp::Nor;
    case pc::Eq: return WordOp::Eq;
    case pc::Ne: return WordOp::Ne;
    case pc::Ge: return WordOp::Ge;
    case pc::Lt: return WordOp::Lt;
    case pc::Gt: return WordOp::Gt;
    case pc::Le: return WordOp::Le;
    default: return WordOp::None;
  }
}

// Each bit is one element. Lt, ~l & r, is set only where l is 0 and r is 1. None gives 0.
std::uint32_t apply_word_op(WordOp op, std::uint32_t l, std::uint32_t r) {
  switch (op) {
    case WordOp::And: return l & r;
    case WordOp::Or: return l | r;
    case WordOp::Nand: return ~(l & r);
    case WordOp::Nor: return ~(l | r);
    case WordOp::Eq: return ~(l ^ r);
    case WordOp::Ne: return l ^ r;
    case WordOp::Ge: return l | ~r;
    case WordOp::Lt: return ~l & r;
    case WordOp::Gt: return l & ~r;
    case WordOp::Le: return ~l | r;
    case WordOp::None: break;
  }
  return 0;
}

namespace {

template <WordOp Op>
void word_loop_op(std::uint8_t* z, const std::uint8_t* l, const std::uint8_t* r, bool lsingle, bool rsingle,
                  std::uint32_t words) {
  // A single side's element sits in bit 31 of its word, as cmp_word stores it; it is spread to all
  // ones (for 1) or all zeros (for 0) so one word op treats every position alike.
  const std::uint32_t lv = lsingle ? ((compare_word(l, 0) >> 31) ? ~0u : 0u) : 0;
  const std::uint32_t rv = rsingle ? ((compare_word(r, 0) >> 31) ? ~0u : 0u) : 0;
  if (lsingle)
    for (std::uint32_t i = 0; i < words; ++i) st_w(z, i, apply_word_op(Op, lv, compare_word(r, i)));
  else if (rsingle)
    for (std::uint32_t i = 0; i < words; ++i) st_w(z, i, apply_word_op(Op, compare_word(l, i), rv));
  else
    for (std::uint32_t i = 0; i < words; ++i) st_w(z, i, apply_word_op(Op, compare_word(l, i), compare_word(r, i)));
}

}  // namespace

void word_loop(WordOp op, std::uint8_t* z, const std::uint8_t* l, const std::uint8_t* r, bool lsingle, bool rsingle,
               std::uint32_t words) {
  // Two single sides make a one-element result, so only one word is computed.
  if (lsingle && rsingle) words = 1;
  switch (op) {
    case WordOp::And: return word_loop_op<WordOp::And>(z, l, r, lsingle, rsingle, words);
    case WordOp::Or: return word_loop_op<WordOp::Or>(z, l, r, lsingle, rsingle, words);
    case WordOp::Nand: return word_loop_op<WordOp::Nand>(z, l, r, lsingle, rsingle, words);
    case WordOp::Nor: return word_loop_op<WordOp::Nor>(z, l, r, lsingle, rsingle, words);
    case WordOp::Eq: return word_loop_op<WordOp::Eq>(z, l, r, lsingle, rsingle, words);
    case WordOp::Ne: return word_loop_op<WordOp::Ne>(z, l, r, lsingle, rsingle, words);
    case WordOp::Ge: return word_loop_op<WordOp::Ge>(z, l, r, lsingle, rsingle, words);
    case WordOp::Lt: return word_loop_op<WordOp::Lt>(z, l, r, lsingle, rsingle, words);
    case WordOp::Gt: return word_loop_op<WordOp::Gt>(z, l, r, lsingle, rsingle, words);
    case WordOp::Le: return word_loop_op<WordOp::Le>(z, l, r, lsingle, rsingle, words);
    case WordOp::None: break;
  }
}

// Codes that are not relations give None, for which compare_b_ii writes nothing.
Rel relation_of(std::uint8_t code) {
  switch (code) {
    case pc::Eq: return Rel::Eq;
    case pc::Ne: return Rel::Ne;
    case pc::Ge: return Rel::Ge;
    case pc::Lt: return Rel::Lt;
    case pc::Gt: return Rel::Gt;
    case pc::Le: return Rel::Le;
    default: return Rel::None;
  }
}

// Writes ⌈count÷32 words to z, the last one padded with 0 bits below its truths.
void compare_b_ii(Rel rel, std::uint8_t* z, const std::uint8_t* l, const std::uint8_t* r, std::uint32_t lstep,
                  std::uint32_t rstep, std::uint32_t count) {
  switch (rel) {
    case Rel::Eq: return cmp_paths<Rel::Eq>(z, l, r, lstep, rstep, count);
    case Rel::Ne: return cmp_paths<Rel::Ne>(z, l, r, lstep, rstep, count);
    case Rel::Ge: return cmp_paths<Rel::Ge>(z, l, r, lstep, rstep, count);
    case Rel::Lt: return cmp_paths<Rel::Lt>(z, l, r, lstep, rstep, count);
    case Rel::Gt: return cmp_paths<Rel::Gt>(z, l, r, lstep, rstep, count);
    case Rel::Le: return cmp_paths<Rel::Le>(z, l, r, lstep, rstep, count);
    case Rel::None: break;
  }
}

// Decides |x − y| ≤ tol × max(|x|, |y|) exactly, where rounded arithmetic would settle the case of
// equality wrongly.
bool tolerant_equal_at_bound(double x, double y, double tol) {
  if (x == y) return true;
  double ax = std::fabs(x), ay = std::fabs(y);
  double m = ax > ay ? ax : ay;
  // Near the bottom of the range the flush mode makes a difference or a
  // product below 2*¯1022 zero, so two unequal operands (a subnormal read
  // from a file and 0) would meet at the bound 0 = 0. Scaled by 2*1000,
  // exactly, every step here is in the normal range again.
  if (m < 0x1p-900) {
    // Scaling both operands by the same power of two is exact and leaves the relation unchanged;
    // only a difference that lands exactly on the bound goes on to the exact test below.
    x = std::ldexp(x, 1000);
    y = std::ldexp(y, 1000);
    ax = std::fabs(x);
    ay = std::fabs(y);
    m = ax > ay ? ax : ay;
    const double d = std::fabs(x - y), t = tol * m;
    if (d != t) return d < t;
  }
  // s + e = x − y exactly (the rounding error of a sum is a double).
  const double s = x - y;
  // TwoSum: back and e recover exactly the part of x − y that the rounded s lost, whatever the
  // operands' order.
  const double back = s - x;
  const double e = (x - (s - back)) + (-y - back);
  // |x − y| = |s| + de; tol × m − |s| is the product's own rounding error
  // here (|s| is the rounded product), a double, so the fused multiply-add
  // gives it exactly.
  const double de = s > 0 ? e : -e;
  return de <= std::fma(tol, m, -std::fabs(s));
}

// Ge and Le include tolerant equality and Lt and Gt exclude it. So an l just below r but within
// tolerance is not Lt, yet it is Ge.
bool relate_ff(Rel rel, double l, double r, double tol) {
  switch (rel) {
    case Rel::Eq: return tolerant_equal(l, r, tol);
    case Rel::Ne: return !tolerant_equal(l, r, tol);
    case Rel::Ge: return l > r || tolerant_equal(l, r, tol);
    case Rel::Lt: return l < r && !tolerant_equal(l, r, tol);
    case Rel::Gt: return l > r && !tolerant_equal(l, r, tol);
    case Rel::Le: return l < r || tolerant_equal(l, r, tol);
    case Rel::None: break;
  }
  return false;
}

// ---- registers ---------------------------------------------------------------------------

bool ckeq(const RegArgs& a, Ws ws) {
  // A character equals only a character with the same first stored byte; a character beside a
  // number is unequal.
  if (a.ltype == ET_CHAR || a.rtype == ET_CHAR) {
    std::uint8_t lb[kExtended80Bytes], rb[kExtended80Bytes];
    store_x80(lb, a.l);
    store_x80(rb, a.r);
    return a.ltype == ET_CHAR && a.rtype == ET_CHAR && lb[0] == rb[0];
  }
  // Object references match on the first 4 stored bytes and never equal a value of another type.
  if (a.ltype == ET_OBJREF || a.rtype == ET_OBJREF) {
    std::uint8_t lb[kExtended80Bytes], rb[kExtended80Bytes];
    store_x80(lb, a.l);
    store_x80(rb, a.r);
    return a.ltype == ET_OBJREF && a.rtype == ET_OBJREF && std::memcmp(lb, rb, 4) == 0;
  }
  if (a.l == a.r) return true;
  // With neither side a float, there is no tolerance: unequal registers are unequal.
  if (!is_float(a.ltype) && !is_float(a.rtype)) return false;
  // Values of opposite sign are never tolerantly equal here, however small they are.
  if (a.l.negative() != a.r.negative()) return false;
  const Tolerance t = tolerance_of(a, ws);
  // Equal when |L − R| ≤ ⎕CT × the larger magnitude.
  return !xless(t.t, xabs(t.d));
}

// With a float on either side, L ≥ R holds when L − R ≥ −⎕CT × max(|L|, |R|), so an L tolerantly
// equal to R counts. Otherwise the comparison is exact.
bool ckgte(const RegArgs& a, Ws ws) {
  if (is_float(a.ltype) || is_float(a.rtype)) {
    const Tolerance t = tolerance_of(a, ws);
    return !xless(t.d, neg(t.t));
  }
  return !xless(a.l, a.r);
}

// Only exact 0 (false) and 1 (true) pass; any other value raises DOMAIN ERROR.
bool ckbin(const Extended80& x, Ws ws) {
  if (x.is_zero() && x.mant_hi == 0 && x.mant_lo == 0) return false;
  if (x == x80const::one) return true;
  domner(ws);
}

Extended80 equalo(const RegArgs& a, Ws ws) { return truth(ckeq(a, ws)); }
Extended80 nequalo(const RegArgs& a, Ws ws) { return truth(!ckeq(a, ws)); }
Extended80 gteo(const RegArgs& a, Ws ws) { return truth(ckgte(a, ws)); }
Extended80 lto(const RegArgs& a, Ws ws) { return truth(!ckgte(a, ws)); }
// L > R is computed as not R ≥ L, reusing ckgte with the registers and their types swapped; lteo
// does the same for L ≤ R.
Extended80 gto(const RegArgs& a, Ws ws) {
  const RegArgs s{a.r, a.l, a.rtype, a.ltype};
  return truth(!ckgte(s, ws));
}
Extended80 lteo(const RegArgs& a, Ws ws) {
  const RegArgs s{a.r, a.l, a.rtype, a.ltype};
  return truth(ckgte(s, ws));
}
Extended80 ando(const RegArgs& a, Ws ws) {
  // Both operands are checked before combining, so a non-boolean raises DOMAIN ERROR even where
  // the other side alone would decide.
  const bool l = ckbin(a.l, ws), r = ckbin(a.r, ws);
  return truth(l && r);
}
Extended80 oro(const RegArgs& a, Ws ws) {
  const bool l = ckbin(a.l, ws), r = ckbin(a.r, ws);
  return truth(l || r);
}
Extended80 nando(const RegArgs& a, Ws ws) {
  const bool l = ckbin(a.l, ws), r = ckbin(a.r, ws);
  return truth(!(l && r));
}
Extended80 noro(const RegArgs& a, Ws ws) {
  const bool l = ckbin(a.l, ws), r = ckbin(a.r, ws);
  return truth(!(l || r));
}
Extended80 noto(const RegArgs& a, Ws ws) {
  // A character in the register is neither 0 nor 1 unless its type says so.
  if (a.rtype == ET_CHAR || a.rtype == ET_OBJREF) domner(ws);
  return truth(!ckbin(a.r, ws));
}

}  // namespace zema
