// L/R L⌿R (compress and replicate) and L\R L⍀R (expand). L is read as a
// list of runs along the axis: so many copies of one slice of R, or so many
// fill slices. The result's length along the axis is known from L before
// anything is built, so its size is checked first; the runs are then
// walked once for every combination of the axes before the axis, copying
// slices straight into the result. A boolean selection of a vector skips 32
// zero bits at a time.
#include <bit>
#include <cstring>
#include <emmintrin.h>

#include "interpreter/primitives/args.h"
#include "interpreter/primitives/attention_blocks.h"
#include "interpreter/primitives/reduce_scan.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/shortcuts.h"

namespace zema {

namespace {

constexpr std::int64_t kFill = -1;

// How L replicates R along the axis.
struct Replication {
  bool expand = false;
  std::uint32_t len = 0;  // R's length along the axis
  bool extend = false;    // R has one element, used for every position
  bool consume_all = false;  // compress: every element of L, negative ones too, takes a slice
  bool reuse = false;        // compress: R's one slice serves every non-negative element
};

// Element i of L as an integer (DOMAIN ERROR when it is not one).
inline std::int64_t l_value(const ArrayInfo& l, std::uint32_t i, Ws ws) {
  if (l.type == ET_INT) return rdi32(ws, l.data + 4 * i);
  if (l.type == ET_BOOL) return bit_at(l.data, i, ws);
  return int_at(l, i, ws);
}

// Calls run(slice, times, proto) for every run of one row, in order: `times`
// copies of R's slice `slice`, or, when slice is kFill, `times` fill slices
// made from the prototype of the first item of slice `proto`. Reads L afresh.
// Polls for attention between blocks of 4,096 elements of L (or of R's
// slices, for a single L).
template <class Run>
void for_each_run(const Replication& p, Ws ws, Run&& run) {
  constexpr std::uint32_t kBlock = 0x1000;
  const ArrayInfo l = array_info(left_arg(ws), ws);
  if (p.expand) {
    std::int64_t s = 0;
    poll_in_blocks(l.count, ws, [&](std::uint32_t lo, std::uint32_t hi) {
      for (std::uint32_t i = lo; i < hi; ++i) {
        const std::int64_t v = l_value(l, i, ws);
        if (v > 0) {
          run(p.extend ? 0 : s, static_cast<std::uint64_t>(v), 0);
          ++s;
        } else {
          run(kFill, static_cast<std::uint64_t>(v == 0 ? 1 : -v), 0);
        }
      }
    }, kBlock);
    return;
  }
  if (l.count == 1) {
    const std::int64_t v = l_value(l, 0, ws);
    const std::uint64_t m = static_cast<std::uint64_t>(v < 0 ? -v : v);
    if (p.len == 0 && v < 0) {
      run(kFill, m, 0);
    } else if (v != 0) {
      poll_in_blocks(p.len, ws, [&](std::uint32_t lo, std::uint32_t hi) {
        for (std::uint32_t s = lo; s < hi; ++s) run(v > 0 ? std::int64_t(s) : kFill, m, s);
      }, kBlock);
    }
    return;
  }
  std::int64_t s = 0;
  poll_in_blocks(l.count, ws, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t i = lo; i < hi; ++i) {
      const std::int64_t v = l_value(l, i, ws);
      const std::int64_t slice = p.extend ? 0 : s;
      if (v > 0) run(slice, static_cast<std::uint64_t>(v), slice);
      else if (v < 0) run(kFill, static_cast<std::uint64_t>(-v), p.consume_all ? slice : 0);
      if ((v >= 0 || p.consume_all) && !p.reuse && !p.extend) ++s;
    }
  }, kBlock);
}

// Writes each of the n elements of `from` `times` times over into `to`.
// Elements are read and written through memcpy: a workspace array's data
// is aligned to 4 bytes, not to a double's 8.
template <class T>
void repeat_elements(const std::uint8_t* from, std::uint8_t* to, std::uint32_t n, std::uint64_t times, Ws ws) {
  poll_in_blocks(n, ws, [&](std::uint32_t lo, std::uint32_t hi) {
    std::uint8_t* out = to + sizeof(T) * lo * times;
    if (times == 2) {
      for (std::uint32_t i = lo; i < hi; ++i, out += 2 * sizeof(T)) {
        T v;
        std::memcpy(&v, from + sizeof(T) * i, sizeof(T));
        std::memcpy(out, &v, sizeof(T));
        std::memcpy(out + sizeof(T), &v, sizeof(T));
      }
      return;
    }
    for (std::uint32_t i = lo; i < hi; ++i) {
      T v;
      std::memcpy(&v, from + sizeof(T) * i, sizeof(T));
      for (std::uint64_t t = 0; t < times; ++t, out += sizeof(T)) std::memcpy(out, &v, sizeof(T));
    }
  }, 0x1000u);
}

// Writes element i of the n elements of `from` L[i] times over into `to`,
// which ends at `end`, L's elements all non-negative. For integer counts of
// 0, 1 or 2 the element is written twice whatever the count and the place
// moved on by the count (no branch on the count), wherever two elements
// still fit: a place written beyond the count is written again by the
// elements that follow.
template <class T>
void repeat_elements_by(const std::uint8_t* from, std::uint8_t* to, const std::uint8_t* end, std::uint32_t n,
                        const ArrayInfo& l, Ws ws) {
  std::uint8_t* out = to;
  const bool ints = l.type == ET_INT;
  const std::uint8_t* counts = ws + l.data;
  poll_in_blocks(n, ws, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t i = lo; i < hi; ++i) {
      T v;
      std::memcpy(&v, from + sizeof(T) * i, sizeof(T));
      std::int64_t t;
      if (ints) {
        std::int32_t c;
        std::memcpy(&c, counts + 4 * i, 4);
        if (static_cast<std::uint32_t>(c) <= 2 && end - out >= static_cast<std::ptrdiff_t>(2 * sizeof(T))) {
          std::memcpy(out, &v, sizeof(T));
          std::memcpy(out + sizeof(T), &v, sizeof(T));
          out += sizeof(T) * static_cast<std::uint32_t>(c);
          continue;
        }
        t = c;
      } else {
        t = l_value(l, i, ws);
      }
      for (; t > 0; --t, out += sizeof(T)) std::memcpy(out, &v, sizeof(T));
    }
  }, 0x1000u);
}

// Replication along the last axis of a simple non-boolean R of more than
// one element by a single positive L (2/V, 3/[2]M), or of a vector R by an
// L of as many non-negative elements (0 1 2/V): each element of R, in
// order, repeated as L says, written straight into a result of the given
// shape that is not cleared first, since every element is written. False,
// having made nothing, when R or L is not of that form: the general walk
// then builds the result (always, with the shortcuts off).
bool replicate_each(const Replication& p, const ArrayInfo& r, const std::vector<std::uint32_t>& shape,
                    bool nonnegative, Ws ws) {
  if (p.expand || r.count <= 1 || !shortcuts_on()) return false;
  const std::uint32_t width = r.type == ET_NESTED ? 0 : elem_bytes(r.type);
  if (width != 1 && width != 4 && width != 8) return false;
  const ArrayInfo l = array_info(left_arg(ws), ws);
  std::int64_t v = 0;
  if (l.count == 1) {
    v = l_value(l, 0, ws);
    if (v <= 0) return false;
  } else if (l.count != r.count || r.rank != 1 || !nonnegative) {
    return false;
  }
  const std::uint32_t n = r.count;
  const ArrayInfo z = new_simple_unfilled(shape, r.type, ws);
  const ArrayInfo rr = array_info(right_arg(ws), ws);
  const ArrayInfo ll = array_info(left_arg(ws), ws);
  const std::uint8_t* from = ws + rr.data;
  std::uint8_t* to = ws + z.data;
  const auto times = static_cast<std::uint64_t>(v);
  if (v == 0) {
    const std::uint8_t* end = to + static_cast<std::uint64_t>(width) * z.count;
    if (width == 1) repeat_elements_by<std::uint8_t>(from, to, end, n, ll, ws);
    else if (width == 4) repeat_elements_by<std::uint32_t>(from, to, end, n, ll, ws);
    else repeat_elements_by<std::uint64_t>(from, to, end, n, ll, ws);
  } else {
    if (width == 1) repeat_elements<std::uint8_t>(from, to, n, times, ws);
    else if (width == 4) repeat_elements<std::uint32_t>(from, to, n, times, ws);
    else repeat_elements<std::uint64_t>(from, to, n, times, ws);
  }
  return true;
}

// Builds the result, whose length along axis k is n, from the runs.
void gather_along(std::uint32_t k, std::uint64_t n, const Replication& p, Ws ws, bool nonnegative = false) {
  if (n > 0x7FFFFFFFu) xwsfll(ws);
  ArrayInfo r = array_info(right_arg(ws), ws);
  std::vector<std::uint32_t> shape = shape_of(r, ws);
  if (shape.empty()) shape.push_back(1);
  const std::uint32_t axis_len = shape[k];
  std::uint64_t outer = 1, inner = 1;
  for (std::uint32_t i = 0; i < k; ++i) outer *= shape[i];
  for (std::uint32_t i = k + 1; i < shape.size(); ++i) inner *= shape[i];
  shape[k] = static_cast<std::uint32_t>(n);
  const std::uint32_t count = checked_count(shape, ws);
  if (r.type == ET_NESTED) {
    const bool single = r.count == 1;
    result_from_picks(
        shape,
        [&](const std::function<void(const Pick&)>& emit) {
          for (std::uint64_t o = 0; o < outer; ++o)
            for_each_run(p, ws, [&](std::int64_t slice, std::uint64_t times, std::int64_t proto) {
              const bool fill = slice == kFill;
              const std::uint64_t base = (o * axis_len + static_cast<std::uint64_t>(fill ? proto : slice)) * inner;
              // A fill slice is one item's prototype throughout: the first
              // item of the skipped slice, or of the row.
              for (std::uint64_t t = 0; t < times; ++t)
                for (std::uint64_t in = 0; in < inner; ++in)
                  emit(Pick{single ? 0 : static_cast<std::uint32_t>(base + (fill ? 0 : in)), false, fill});
            });
        },
        false, ws);
    return;
  }
  if (inner == 1 && count != 0 && replicate_each(p, r, shape, nonnegative, ws)) return;
  const ArrayInfo z = new_simple(shape, r.type, ws);
  if (count == 0) return;
  r = array_info(right_arg(ws), ws);
  const std::uint32_t width = elem_bytes(r.type);
  const bool single = r.count == 1;
  std::uint8_t* const zd = ws + z.data;
  const std::uint8_t* const rd = ws + r.data;
  std::uint64_t out = 0;
  for (std::uint64_t o = 0; o < outer; ++o) {
    for_each_run(p, ws, [&](std::int64_t slice, std::uint64_t times, std::int64_t) {
      const std::uint64_t n_out = times * inner;
      if (slice == kFill) {
        if (r.type == ET_CHAR) std::memset(zd + out, blank_char(), n_out);
        out += n_out;  // numbers: the zeroed result is the fill
        return;
      }
      const std::uint64_t src = single ? 0 : (o * axis_len + static_cast<std::uint64_t>(slice)) * inner;
      if (r.type == ET_BOOL) {
        for (std::uint64_t t = 0; t < times; ++t)
          for (std::uint64_t in = 0; in < inner; ++in)
            if (bit_at(r.data, single ? 0 : src + in, ws)) put_bit(z.data, out + t * inner + in, true, ws);
      } else if (single || inner == 1) {
        const std::uint8_t* from = rd + src * width;
        switch (width) {
          case 1: std::memset(zd + out, *from, n_out); break;
          case 4:
            for (std::uint64_t t = 0; t < n_out; ++t) std::memcpy(zd + 4 * (out + t), from, 4);
            break;
          default:
            for (std::uint64_t t = 0; t < n_out; ++t) std::memcpy(zd + width * (out + t), from, width);
            break;
        }
      } else {
        for (std::uint64_t t = 0; t < times; ++t)
          std::memcpy(zd + (out + t * inner) * width, rd + src * width, inner * width);
      }
      out += n_out;
    });
  }
}

// Σ|L|, the count of zeros and of positive elements.
struct Counts {
  std::uint64_t sum = 0, zeros = 0, positives = 0;
};
Counts count_left(const ArrayInfo& l, Ws ws) {
  Counts c;
  if (l.type == ET_INT) {
    // The common case read directly, four elements at a time: |v| as an
    // unsigned 32-bit number (exact for the most negative integer too),
    // widened into two 64-bit sums; the tests for zero and for positive
    // counted in 32-bit lanes, which a count of 2³¹ elements cannot fill.
    const std::uint8_t* d = ws + l.data;
    const std::uint32_t quads = l.count / 4;
    __m128i sum = _mm_setzero_si128(), zeros = _mm_setzero_si128(), positives = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (std::uint32_t q = 0; q < quads; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * q));
      const __m128i sign = _mm_srai_epi32(v, 31);
      const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
      sum = _mm_add_epi64(sum, _mm_unpacklo_epi32(magnitude, zero));
      sum = _mm_add_epi64(sum, _mm_unpackhi_epi32(magnitude, zero));
      zeros = _mm_sub_epi32(zeros, _mm_cmpeq_epi32(v, zero));
      positives = _mm_sub_epi32(positives, _mm_cmpgt_epi32(v, zero));
    }
    alignas(16) std::uint64_t sums[2];
    alignas(16) std::uint32_t z[4], p[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(z), zeros);
    _mm_store_si128(reinterpret_cast<__m128i*>(p), positives);
    c.sum = sums[0] + sums[1];
    for (int k = 0; k < 4; ++k) {
      c.zeros += z[k];
      c.positives += p[k];
    }
    for (std::uint32_t i = 4 * quads; i < l.count; ++i) {
      std::int32_t v;
      std::memcpy(&v, d + 4 * i, 4);
      const std::int64_t w = v;
      c.sum += static_cast<std::uint64_t>(w < 0 ? -w : w);
      c.zeros += v == 0;
      c.positives += v > 0;
    }
    return c;
  }
  if (l.type == ET_BOOL) {
    c.positives = ones_in(ws + l.data, 0, l.count);
    c.sum = c.positives;
    c.zeros = l.count - c.positives;
    return c;
  }
  for (std::uint32_t i = 0; i < l.count; ++i) {
    const std::int64_t v = int_at(l, i, ws);
    c.sum += static_cast<std::uint64_t>(v < 0 ? -v : v);
    c.zeros += v == 0;
    c.positives += v > 0;
  }
  return c;
}

// B/R for a boolean B and a simple vector R of the same length.
bool compress_vector_fast(const ArrayInfo& l, const ArrayInfo& r0, Ws ws) {
  if (l.type != ET_BOOL || l.rank != 1 || r0.rank != 1 || r0.type == ET_NESTED || l.count != r0.count) return false;
  const std::uint64_t p = ones_in(ws + l.data, 0, l.count);
  const std::uint32_t words = (l.count + 31) / 32;
  const ArrayInfo z = new_simple_unfilled({static_cast<std::uint32_t>(p)}, r0.type, ws);
  const ArrayInfo lb = array_info(left_arg(ws), ws);
  const ArrayInfo r = array_info(right_arg(ws), ws);
  const std::uint32_t width = elem_bytes(r.type);
  const std::uint8_t* bits = ws + lb.data;
  std::uint8_t* dst = ws + z.data;
  const std::uint8_t* src = ws + r.data;
  std::uint64_t out = 0;
  // Attention polled between blocks of 2,048 words (65,536 elements).
  poll_in_blocks(words, ws, [&](std::uint32_t lo, std::uint32_t hi) {
    for (std::uint32_t w = lo; w < hi; ++w) {
      if (w + 2 <= hi) {
        std::uint64_t two;
        std::memcpy(&two, bits + 4 * w, 8);
        if (two == 0) {  // 64 elements not selected
          ++w;
          continue;
        }
      }
      std::uint32_t word;
      std::memcpy(&word, bits + 4 * w, 4);
      if (word == 0) continue;  // 32 elements not selected
      const std::uint64_t base = 32ull * w;
      if (word == ~0u && width != 0 && base + 32 <= l.count) {
        std::memcpy(dst + out * width, src + base * width, 32 * width);
        out += 32;
        continue;
      }
      while (word) {
        const int b = std::countl_zero(word);
        word &= ~(0x80000000u >> b);
        const std::uint64_t i = base + static_cast<std::uint64_t>(b);
        switch (width) {
          case 0: put_bit(z.data, out, bit_at(r.data, i, ws), ws); break;
          case 1: dst[out] = src[i]; break;
          case 4: std::memcpy(dst + 4 * out, src + 4 * i, 4); break;
          case 8: std::memcpy(dst + 8 * out, src + 8 * i, 8); break;
          default: std::memcpy(dst + width * out, src + width * i, width); break;
        }
        ++out;
      }
    }
  }, 0x800u);
  return true;
}

}  // namespace

void compress_dyadic(const PrimitiveCall& c, Ws ws) {
  const ArrayInfo l = array_info(left_arg(ws), ws);
  if (l.type == ET_NESTED) domner(ws);
  const ArrayInfo r = array_info(right_arg(ws), ws);
  std::uint32_t len = 0;
  const std::uint32_t k = whole_axis(c, r, len, ws);
  if (!(c.flags & pf::FromDerived) && !axis_of(c.fn_entry, ws).given && compress_vector_fast(l, r, ws)) return;
  const Counts cnt = count_left(l, ws);
  Replication p;
  p.len = len;
  std::uint64_t n = 0;
  if (l.count == 1) {
    const std::int64_t v = int_at(l, 0, ws);
    const std::uint64_t m = static_cast<std::uint64_t>(v < 0 ? -v : v);
    n = len == 0 && v < 0 ? m : m * len;
  } else {
    if (l.rank != 1) ranker(ws);
    p.extend = r.count == 1;
    p.consume_all = p.extend || l.count == len;
    if (!p.consume_all && cnt.zeros + cnt.positives != len && len != 1) lener(ws);
    p.reuse = !p.consume_all && len == 1;
    n = cnt.sum;
  }
  gather_along(k, n, p, ws, cnt.zeros + cnt.positives == l.count);
}

void expand_dyadic(const PrimitiveCall& c, Ws ws) {
  const ArrayInfo l = array_info(left_arg(ws), ws);
  if (l.type == ET_NESTED) domner(ws);
  const ArrayInfo r = array_info(right_arg(ws), ws);
  std::uint32_t len = 0;
  const std::uint32_t k = whole_axis(c, r, len, ws);
  const Counts cnt = count_left(l, ws);  // L's values are read before its rank is checked
  if (l.count != 1 && l.rank != 1) ranker(ws);
  if (r.count != 1 && len != cnt.positives) lener(ws);
  Replication p;
  p.expand = true;
  p.len = len;
  p.extend = r.count == 1;
  gather_along(k, cnt.sum + cnt.zeros, p, ws);
}

}  // namespace zema
