// ⌹. Two solvers, both working in the free gap between heap top and stack
// with 10 bytes a value. Two square matrices of one size go first to
// `hardware_mat_div`: Gauss–Jordan elimination on [R | L] in the
// processor's 80-bit long doubles, rows exchanged only where a pivot is
// exactly zero, with no tolerance, so that a nearly singular matrix is
// answered however large its inverse; it runs only when the gap holds
// 20·a² + 256 bytes. Every other shape, a square R with a column that has
// no nonzero pivot, and two square matrices the gap is too short for, go to
// the general solver: R's rows scaled by their largest magnitude to find
// column scales, the columns divided by them, then a Householder QR
// factorisation with column pivoting (the column of largest remaining
// magnitude first) and row pivoting, applied to L's columns as it goes, and
// back substitution, every step in the truncating Extended80 arithmetic of
// the registers. Its work matrix is kept by columns, so that each
// reflection runs over contiguous memory. Attention is polled once per
// column: in Gauss–Jordan elimination a single attention stops it; in the
// general solver, as in the engine, a single one waits for the line's end.
#include "interpreter/primitives/domino.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/float_mode.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/register_ops.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

// Bytes of one work value, in either solver.
constexpr std::uint64_t kValueBytes = kExtended80Bytes;
// Room the square solver wants beyond its a × 2a values.
constexpr std::uint64_t kSquareSlack = 256;

// An argument seen as a matrix: a scalar is 1×1, a vector of length m m×1.
struct MatrixView {
  std::uint64_t rows = 1, cols = 1;
  bool matrix = false;
};

MatrixView view_of(const ArrayInfo& a, Ws ws) {
  MatrixView v;
  if (a.rank > 2) ranker(ws);
  if (a.rank >= 1) v.rows = dim(a, 0, ws);
  if (a.rank == 2) {
    v.cols = dim(a, 1, ws);
    v.matrix = true;
  }
  return v;
}

// The free gap's first byte past `skip`, when the gap holds `skip + bytes`,
// the heap compacted first where it is short; nullptr when it is short
// even then. Arrays read before the call must be read again after it.
std::uint8_t* work_room(std::uint64_t skip, std::uint64_t bytes, Ws ws) {
  for (bool compacted = false;; compacted = true) {
    const std::uint64_t top = rd32(ws, hdr::HeapTop), sp = rd32(ws, hdr::StackPointer);
    if (sp > top && sp - top >= skip + bytes) return ws + top + skip;
    if (compacted) return nullptr;
    force_gcol(ws);
  }
}

// A work value in its 10 bytes, as the x87 unit stores an extended real:
// the 64-bit mantissa with its leading 1 explicit, then the sign and
// biased exponent word (each in the machine's byte order). Any alignment.
inline Extended80 get(const std::uint8_t* v, std::uint64_t i) {
  std::uint64_t m;
  std::uint16_t e;
  std::memcpy(&m, v + kValueBytes * i, 8);
  std::memcpy(&e, v + kValueBytes * i + 8, 2);
  return Extended80::make(e, m);
}
inline void put(std::uint8_t* v, std::uint64_t i, const Extended80& x) {
  const std::uint64_t m = x.mantissa();
  std::memcpy(v + kValueBytes * i, &m, 8);
  std::memcpy(v + kValueBytes * i + 8, &x.exp_word, 2);
}

// ---- the square solver: long doubles stored in 10 bytes ------------------------

using Real = long double;

#if defined(__x86_64__) || defined(__i386__)
// The x87 unit's own 10-byte image, loaded and stored whole (any
// alignment): exact both ways.
inline Real load10(const std::uint8_t* p) {
  Real x;
  __asm__("fldt %1" : "=t"(x) : "m"(*reinterpret_cast<const std::uint8_t(*)[10]>(p)));
  return x;
}
inline void store10(std::uint8_t* p, Real x) {
  __asm__("fstpt %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[10]>(p)) : "t"(x) : "st");
}
#else
// Where long double is wider than 80 bits, a value is kept as the nearest
// one with a 64-bit mantissa and a 15-bit exponent, as the x87 unit keeps
// its own, in the same 10 bytes: the exponent word 0x7FFF for an infinity
// (mantissa 2^63) or a not-a-number (any other), zero for what lies below
// the exponent range.
inline Real load10(const std::uint8_t* p) {
  const Extended80 v = get(p, 0);
  if (v.is_zero()) return 0;
  Real x;
  if (v.exponent() == Extended80::kExponentMask)
    x = v.mantissa() == (std::uint64_t{1} << 63) ? HUGE_VALL : NAN;
  else
    x = std::ldexp(static_cast<Real>(v.mantissa()), v.exponent() - Extended80::kBias - 63);
  return v.negative() ? -x : x;
}
inline void store10(std::uint8_t* p, Real x) {
  const std::uint16_t sign = std::signbit(x) ? Extended80::kSignBit : 0;
  const std::uint16_t top = sign | Extended80::kExponentMask;
  if (std::isnan(x)) return put(p, 0, Extended80::make(top, std::uint64_t{3} << 62));
  if (std::isinf(x)) return put(p, 0, Extended80::make(top, std::uint64_t{1} << 63));
  if (x == 0) return put(p, 0, Extended80{});
  int e;
  Real f = std::nearbyint(std::ldexp(std::frexp(std::fabs(x), &e), 64));  // in [2^63, 2^64]
  if (f == std::ldexp(Real{1}, 64)) {
    f = std::ldexp(Real{1}, 63);
    ++e;
  }
  const int biased = e + Extended80::kBias - 1;
  if (biased < 1) return put(p, 0, Extended80{});
  if (biased >= Extended80::kExponentMask) return put(p, 0, Extended80::make(top, std::uint64_t{1} << 63));
  put(p, 0, Extended80::make(static_cast<std::uint16_t>(sign | biased), static_cast<std::uint64_t>(f)));
}
#endif

// Element i of a simple numeric array as a long double.
struct NumericReader {
  const std::uint8_t* d;
  std::uint8_t type;
  Real operator()(std::uint64_t i) const {
    switch (type) {
      case ET_BOOL: {
        std::uint32_t word;
        std::memcpy(&word, d + 4 * (i / 32), 4);
        return (word >> (31 - i % 32)) & 1;
      }
      case ET_INT: {
        std::int32_t v;
        std::memcpy(&v, d + 4 * i, 4);
        return v;
      }
      default: {
        double v;
        std::memcpy(&v, d + 8 * i, 8);
        return v;
      }
    }
  }
};

NumericReader reader_of(std::uint32_t off, Ws ws) {
  const ArrayInfo a = array_info(off, ws);
  return {ws + a.data, a.type};
}

// The square solver's answers.
enum class SquareAnswer {
  Solved,
  Singular,       // a column with no nonzero pivot: the general solver decides
  NotApplicable,  // not two square matrices of one size, or too little room
};

// Gauss–Jordan elimination on the a × 2a matrix at m (row-major, 10 bytes
// a value): the left half becomes the identity and the right half the
// solution. A pivot that is exactly zero is replaced by the first row below
// with a nonzero element in its column, exchanged over the whole row; no
// other pivoting and no tolerance. Attention is polled once per column.
SquareAnswer invert(std::uint8_t* m, std::uint64_t a, Ws ws) {
  const std::uint64_t stride = 2 * a * kValueBytes, width = 2 * a;
  for (std::uint64_t j = 0; j < a; ++j) {
    poll_attention_at_once(ws);
    std::uint8_t* pivot_row = m + j * stride;
    if (load10(pivot_row + kValueBytes * j) == 0) {
      std::uint64_t i = j + 1;
      while (i < a && load10(m + i * stride + kValueBytes * j) == 0) ++i;
      if (i == a) return SquareAnswer::Singular;
      std::swap_ranges(pivot_row, pivot_row + stride, m + i * stride);
    }
    const Real x = load10(pivot_row + kValueBytes * j);
    store10(pivot_row + kValueBytes * j, 1);
    for (std::uint64_t l = j + 1; l < width; ++l) {
      std::uint8_t* p = pivot_row + kValueBytes * l;
      store10(p, load10(p) / x);
    }
    for (std::uint64_t k = 0; k < a; ++k) {
      if (k == j) continue;
      std::uint8_t* row = m + k * stride;
      const Real f = load10(row + kValueBytes * j);
      store10(row + kValueBytes * j, 0);
      for (std::uint64_t l = j + 1; l < width; ++l) {
        std::uint8_t* p = row + kValueBytes * l;
        store10(p, load10(p) - f * load10(pivot_row + kValueBytes * l));
      }
    }
  }
  return SquareAnswer::Solved;
}

// L⌹R (`identity`: ⌹R) for L and R both a×a matrices, when the gap holds
// `skip` bytes and then 20·a² + 256: [R | L] there, `invert`, and the right
// half written to the result as doubles (DOMAIN ERROR for a value beyond
// the double range).
SquareAnswer hardware_mat_div(const MatrixView& l, const MatrixView& r, bool identity, std::uint64_t skip, Ws ws) {
  if (!l.matrix || !r.matrix || r.rows != r.cols || l.rows != r.rows || l.cols != r.cols)
    return SquareAnswer::NotApplicable;
  const std::uint64_t a = r.rows, width = 2 * a, stride = width * kValueBytes;
  std::uint8_t* m = work_room(skip, a * stride + kSquareSlack, ws);
  if (m == nullptr) return SquareAnswer::NotApplicable;
  const NumericReader rr = reader_of(right_arg(ws), ws);
  for (std::uint64_t i = 0; i < a; ++i) {
    std::uint8_t* row = m + i * stride;
    for (std::uint64_t j = 0; j < a; ++j) store10(row + kValueBytes * j, rr(i * a + j));
    if (identity) {
      for (std::uint64_t j = 0; j < a; ++j) store10(row + kValueBytes * (a + j), i == j ? 1 : 0);
    }
  }
  if (!identity) {
    const NumericReader lr = reader_of(left_arg(ws), ws);
    for (std::uint64_t i = 0; i < a; ++i) {
      for (std::uint64_t j = 0; j < a; ++j) store10(m + i * stride + kValueBytes * (a + j), lr(i * a + j));
    }
  }
  if (invert(m, a, ws) == SquareAnswer::Singular) return SquareAnswer::Singular;
  std::uint8_t* z = ws + array_info(desc_array(hdr::ResultDesc, ws), ws).data;
  for (std::uint64_t i = 0; i < a; ++i) {
    for (std::uint64_t j = 0; j < a; ++j) {
      // The x87 unit's conversion keeps a value below the normal range:
      // flushed here, as every other result is.
      const double x = flushed(static_cast<double>(load10(m + i * stride + kValueBytes * (a + j))));
      if (!std::isfinite(x)) domner(ws);
      std::memcpy(z + 8 * (i * a + j), &x, 8);
    }
  }
  return SquareAnswer::Solved;
}

// ---- the general solver: Extended80 arithmetic ---------------------------------

// The arithmetic, DOMAIN ERROR where it fails (an exponent out of range, a
// nonzero quotient of 0).
template <bool (*op)(const Extended80&, const Extended80&, Extended80&)>
inline Extended80 checked_register_op(const Extended80& a, const Extended80& b, Ws ws) {
  Extended80 z;
  if (!op(a, b, z)) domner(ws);
  return z;
}
inline Extended80 add(const Extended80& a, const Extended80& b, Ws ws) { return checked_register_op<plusd>(a, b, ws); }
inline Extended80 sub(const Extended80& a, const Extended80& b, Ws ws) { return checked_register_op<minusd>(a, b, ws); }
inline Extended80 mul(const Extended80& a, const Extended80& b, Ws ws) { return checked_register_op<fmult>(a, b, ws); }
inline Extended80 quot(const Extended80& a, const Extended80& b, Ws ws) { return checked_register_op<divdd>(a, b, ws); }
// Whether |a| < |b| (exactly; zero below everything else).
inline bool smaller(const Extended80& a, const Extended80& b) {
  return a.exponent() != b.exponent() ? a.exponent() < b.exponent() : a.mantissa() < b.mantissa();
}

// Element i of a simple numeric array, exactly.
struct ExtendedReader {
  const std::uint8_t* d;
  std::uint8_t type;
  Extended80 operator()(std::uint64_t i) const {
    switch (type) {
      case ET_BOOL: {
        std::uint32_t word;
        std::memcpy(&word, d + 4 * (i / 32), 4);
        return (word >> (31 - i % 32)) & 1 ? x80const::one : Extended80{};
      }
      case ET_INT: {
        std::int32_t v;
        std::memcpy(&v, d + 4 * i, 4);
        return intflt(v);
      }
      default: {
        double v;
        std::memcpy(&v, d + 8 * i, 8);
        return fltdb(v);
      }
    }
  }
};

ExtendedReader extended_reader_of(std::uint32_t off, Ws ws) {
  const ArrayInfo a = array_info(off, ws);
  return {ws + a.data, a.type};
}

// The general solver's work, in the gap in this order: the column
// permutation (n words), R's row maxima (m values), column scales (n),
// the largest remaining magnitude of each column (n), and M by columns (m
// rows, n columns of R then k of L).
struct Work {
  std::uint8_t* perm;
  std::uint8_t* row_max;
  std::uint8_t* col_scale;
  std::uint8_t* col_max;
  std::uint8_t* m_cols;
  std::uint64_t m, n, k;
  std::uint8_t* col(std::uint64_t j) const { return m_cols + j * m * kValueBytes; }
  std::uint32_t p(std::uint64_t j) const {
    std::uint32_t v;
    std::memcpy(&v, perm + 4 * j, 4);
    return v;
  }
  void set_p(std::uint64_t j, std::uint32_t v) const { std::memcpy(perm + 4 * j, &v, 4); }
  static std::uint64_t bytes(std::uint64_t m, std::uint64_t n, std::uint64_t k) {
    return 4 * n + kValueBytes * (m + 2 * n + m * (n + k));
  }
};

// Scales R into M's first n columns and copies L (or the identity) into the
// rest; answers the rank tolerance, 1E¯13 times R's largest magnitude. A
// zero row takes no part in the column scales; a zero column keeps the
// scale 1 (its rank test fails later).
Extended80 load(const Work& w, bool identity, Ws ws) {
  const ExtendedReader r = extended_reader_of(right_arg(ws), ws);
  const std::uint64_t m = w.m, n = w.n, k = w.k;
  // R's ravel is row-major: element (i, j) at i·n + j.
  Extended80 largest{};
  for (std::uint64_t i = 0; i < m; ++i) {
    Extended80 mx{};
    for (std::uint64_t j = 0; j < n; ++j) {
      const Extended80 v = xabs(r(i * n + j));
      put(w.col(j), i, v);
      if (smaller(mx, v)) mx = v;
    }
    put(w.row_max, i, mx);
    if (smaller(largest, mx)) largest = mx;
  }
  for (std::uint64_t j = 0; j < n; ++j) {
    const std::uint8_t* c = w.col(j);
    Extended80 s{};
    for (std::uint64_t i = 0; i < m; ++i) {
      const Extended80 ri = get(w.row_max, i);
      if (ri.is_zero()) continue;
      const Extended80 q = quot(get(c, i), ri, ws);
      if (smaller(s, q)) s = q;
    }
    put(w.col_scale, j, s.is_zero() ? x80const::one : s);
    w.set_p(j, static_cast<std::uint32_t>(j));
  }
  for (std::uint64_t j = 0; j < n; ++j) {
    std::uint8_t* c = w.col(j);
    const Extended80 s = get(w.col_scale, j);
    for (std::uint64_t i = 0; i < m; ++i) put(c, i, quot(r(i * n + j), s, ws));
  }
  if (identity) {
    for (std::uint64_t l = 0; l < k; ++l) {
      std::uint8_t* c = w.col(n + l);
      for (std::uint64_t i = 0; i < m; ++i) put(c, i, i == l ? x80const::one : Extended80{});
    }
  } else {
    const ExtendedReader a = extended_reader_of(left_arg(ws), ws);
    for (std::uint64_t i = 0; i < m; ++i) {
      for (std::uint64_t l = 0; l < k; ++l) put(w.col(n + l), i, a(i * k + l));
    }
  }
  return mul(x80const::ct, largest, ws);
}

// The largest magnitude of c[r] for r in [from, to).
Extended80 max_from(const std::uint8_t* c, std::uint64_t from, std::uint64_t to) {
  Extended80 g{};
  for (std::uint64_t r = from; r < to; ++r) {
    const Extended80 a = xabs(get(c, r));
    if (smaller(g, a)) g = a;
  }
  return g;
}

// acc + v[r]·c[r] + … for r in [from, to), added in that order.
Extended80 dot_onto(Extended80 acc, const std::uint8_t* v, const std::uint8_t* c, std::uint64_t from,
                    std::uint64_t to, Ws ws) {
  for (std::uint64_t r = from; r < to; ++r) acc = add(acc, mul(get(v, r), get(c, r), ws), ws);
  return acc;
}

// c[r] ← c[r] − s·v[r] for r in [from, to); with `kMost`, answers the
// largest magnitude of the new c[r] (zero otherwise).
template <bool kMost>
Extended80 take_multiple(std::uint8_t* c, const std::uint8_t* v, const Extended80& s, std::uint64_t from,
                         std::uint64_t to, Ws ws) {
  Extended80 most{};
  for (std::uint64_t r = from; r < to; ++r) {
    const Extended80 x = sub(get(c, r), mul(s, get(v, r), ws), ws);
    put(c, r, x);
    if (kMost && smaller(most, x)) most = xabs(x);
  }
  return most;
}

// Householder QR of M's first n columns with column and row pivoting, the
// reflections applied to every later column. DOMAIN ERROR when a column is
// dependent. `col_max` holds, for each of R's columns not yet chosen, the
// largest magnitude of its remaining rows, kept up by each reflection.
void factorise(const Work& w, const Extended80& tolerance, Ws ws) {
  const std::uint64_t m = w.m, n = w.n, width = w.n + w.k;
  for (std::uint64_t j = 0; j < n; ++j) put(w.col_max, j, max_from(w.col(j), 0, m));
  for (std::uint64_t i = 0; i < n; ++i) {
    check_attention(ws);
    // The remaining column of largest magnitude (the first on ties).
    std::uint64_t q = i;
    Extended80 g = get(w.col_max, i);
    for (std::uint64_t j = i + 1; j < n; ++j) {
      const Extended80 h = get(w.col_max, j);
      if (smaller(g, h)) {
        g = h;
        q = j;
      }
    }
    if (smaller(g, tolerance) || g.is_zero()) domner(ws);
    if (q != i) {
      std::swap_ranges(w.col(i), w.col(i) + m * kValueBytes, w.col(q));
      const std::uint32_t t = w.p(i);
      w.set_p(i, w.p(q));
      w.set_p(q, t);
      put(w.col_max, q, get(w.col_max, i));
      put(w.col_max, i, g);
    }
    std::uint8_t* v = w.col(i);
    // The row of largest magnitude in the pivot column leads (the first on
    // ties).
    std::uint64_t t = i;
    Extended80 big = xabs(get(v, i));
    for (std::uint64_t r = i + 1; r < m; ++r) {
      const Extended80 a = xabs(get(v, r));
      if (smaller(big, a)) {
        big = a;
        t = r;
      }
    }
    if (t != i) {
      for (std::uint64_t j = i; j < width; ++j) {
        std::uint8_t* c = w.col(j);
        std::swap_ranges(c + i * kValueBytes, c + (i + 1) * kValueBytes, c + t * kValueBytes);
      }
    }
    Extended80 sigma2{};
    for (std::uint64_t r = i; r < m; ++r) {
      const Extended80 x = get(v, r);
      sigma2 = add(sigma2, mul(x, x, ws), ws);
    }
    const Extended80 sigma = xsqrt(sigma2, ws);
    const Extended80 vi = get(v, i);
    const Extended80 alpha = vi.negative() ? sigma : neg(sigma);
    const Extended80 v1 = sub(vi, alpha, ws);
    const Extended80 beta = quot(x80const::one, sub(sigma2, mul(alpha, vi, ws), ws), ws);
    for (std::uint64_t j = i + 1; j < width; ++j) {
      std::uint8_t* c = w.col(j);
      const Extended80 s = mul(beta, dot_onto(mul(v1, get(c, i), ws), v, c, i + 1, m, ws), ws);
      put(c, i, sub(get(c, i), mul(s, v1, ws), ws));
      if (j < n)
        put(w.col_max, j, take_multiple<true>(c, v, s, i + 1, m, ws));
      else
        take_multiple<false>(c, v, s, i + 1, m, ws);
    }
    put(v, i, alpha);
  }
}

// Back substitution for each of L's columns: unknown r is R's row r of the
// upper triangle less the sum of its products with the unknowns found
// before it, divided by the diagonal, and is cut to a double at once, the
// double being what the later rows use; it goes to the result's row of R's
// column it stands for (n×k, row-major doubles). Then each result row is
// divided by that column's scale. An unknown below the double's normal
// range (whose double is 0) is divided as it was found, kept in M's L
// column: its column's scale may bring it back into range. DOMAIN ERROR
// for a value beyond the double range.
void solve(const Work& w, Ws ws) {
  const std::uint64_t n = w.n, k = w.k;
  std::uint8_t* z = ws + array_info(desc_array(hdr::ResultDesc, ws), ws).data;
  auto unknown = [&](std::uint64_t r, std::uint64_t l) { return z + 8 * (w.p(r) * k + l); };
  for (std::uint64_t l = 0; l < k; ++l) {
    check_attention(ws);
    std::uint8_t* b = w.col(n + l);
    for (std::uint64_t r = n; r-- > 0;) {
      Extended80 sum{};
      for (std::uint64_t c = r + 1; c < n; ++c) {
        double x;
        std::memcpy(&x, unknown(c, l), 8);
        // An unknown below the float range is stored as 0: the value kept in
        // M stands for it.
        sum = add(sum, mul(get(w.col(c), r), x == 0 ? get(b, c) : fltdb(x), ws), ws);
      }
      const Extended80 y = quot(sub(get(b, r), sum, ws), get(w.col(r), r), ws);
      double x;
      if (!dblflt(y, x)) domner(ws);
      std::memcpy(unknown(r, l), &x, 8);
      put(b, r, y);
    }
  }
  for (std::uint64_t r = 0; r < n; ++r) {
    const std::uint32_t j = w.p(r);
    const Extended80 s = get(w.col_scale, j);
    for (std::uint64_t l = 0; l < k; ++l) {
      std::uint8_t* at = z + 8 * (j * k + l);
      double x;
      std::memcpy(&x, at, 8);
      if (!dblflt(quot(x == 0 ? get(w.col(n + l), r) : fltdb(x), s, ws), x)) domner(ws);
      std::memcpy(at, &x, 8);
    }
  }
}

// A nested argument is refused whatever it holds, even empty; characters
// and object references only where there are some: an empty array of those
// kinds is an empty matrix like any other.
void refuse_non_numeric(const ArrayInfo& a, Ws ws) {
  if (a.type == ET_NESTED || (a.count != 0 && !is_numeric(a.type))) domner(ws);
}

void domino(const PrimitiveCall& c, bool dyadic, Ws ws) {
  no_axis(c.fn_entry, ws);
  ArrayInfo r = array_info(right_arg(ws), ws);
  if (dyadic) refuse_non_numeric(array_info(left_arg(ws), ws), ws);
  // A nested R of ⌹R is refused once the room for its identity is known.
  if (dyadic || r.type != ET_NESTED) refuse_non_numeric(r, ws);
  MatrixView a;
  // Room kept at the gap's start for ⌹'s identity.
  std::uint64_t identity_bytes = 0;
  if (dyadic) {
    a = view_of(array_info(left_arg(ws), ws), ws);
  } else {
    // The identity of R's row count: a scalar R gives the scalar 1. It is
    // written straight into the solver's work, but it stands for an
    // order×order integer array, whose room is kept while the solvers run:
    // without it, WS FULL, even when the result is empty and before R's
    // rank, or whether it is nested, is looked at.
    const std::uint64_t order = r.rank == 0 ? 1 : dim(r, 0, ws);
    if (order * order > 0xFFFFFFFFull) xwsfll(ws);
    identity_bytes = obj::Shape + 8 + 4 * order * order;
    if (work_room(0, identity_bytes, ws) == nullptr) xwsfll(ws);
    r = array_info(right_arg(ws), ws);
    refuse_non_numeric(r, ws);
    a = {order, order, r.rank > 0};
  }
  const MatrixView b = view_of(r, ws);
  if (a.rows != b.rows) lener(ws);
  if (b.rows < b.cols) domner(ws);

  std::vector<std::uint32_t> shape;
  if (b.matrix) shape.push_back(static_cast<std::uint32_t>(b.cols));
  if (a.matrix) shape.push_back(static_cast<std::uint32_t>(a.cols));
  const ArrayInfo z = new_simple(shape, ET_FLOAT, ws);
  if (z.count == 0) return;

  if (hardware_mat_div(a, b, !dyadic, identity_bytes, ws) == SquareAnswer::Solved) return;

  const std::uint64_t m = b.rows, n = b.cols, k = a.cols;
  if (m * (n + k) > 0x10000000ull) xwsfll(ws);
  std::uint8_t* s = work_room(identity_bytes, Work::bytes(m, n, k), ws);
  if (s == nullptr) xwsfll(ws);
  std::uint8_t* const row_max = s + 4 * n;
  std::uint8_t* const col_scale = row_max + kValueBytes * m;
  std::uint8_t* const col_max = col_scale + kValueBytes * n;
  const Work w{s, row_max, col_scale, col_max, col_max + kValueBytes * n, m, n, k};
  const Extended80 tolerance = load(w, !dyadic, ws);
  factorise(w, tolerance, ws);
  solve(w, ws);
}

}  // namespace

void domino_monadic(const PrimitiveCall& c, Ws ws) { domino(c, false, ws); }
void domino_dyadic(const PrimitiveCall& c, Ws ws) { domino(c, true, ws); }

}  // namespace zema
