// ⎕DR: the data-representation code of an array, and the bytes of a simple
// array read again as elements of another type.
//
// A conversion works along the last axis, one row at a time: the row's
// byte image (a character one byte, an integer four, a float eight, most
// significant first in order 0 and least significant first in order 1;
// booleans eight to a byte, the first in the byte's top bit) is read back
// as elements of the target type under the same order rule. A width reads
// or writes integers and floats of another size. The whole result is built
// in host memory, every check made, before it is allocated: a refused
// conversion leaves the workspace as it was.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "interpreter/primitives/structural.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/overlays.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"

namespace zema {

namespace {

// The four element kinds, as the target codes 1–4 name them (less one).
enum Kind : int { kBool = 0, kInt = 1, kFloat = 2, kChar = 3 };

constexpr std::uint32_t kBits[4] = {1, 32, 64, 8};
constexpr std::uint8_t kTypeOf[4] = {ET_BOOL, ET_INT, ET_FLOAT, ET_CHAR};

int kind_of(std::uint8_t type, Ws ws) {
  switch (type) {
    case ET_BOOL: return kBool;
    case ET_INT: return kInt;
    case ET_FLOAT: return kFloat;
    case ET_CHAR: return kChar;
    default: domner(ws);
  }
}

// What the left argument asks for.
struct Request {
  int target = kBool;
  std::uint32_t width = 0;  // 0: none
  bool reversed = false;    // order 1: least significant byte first
};

// Reads and checks the left argument against the right argument's kind.
Request read_request(int source, Ws ws) {
  const ArrayInfo l = array_info(left_arg(ws), ws);
  if (!is_numeric(l.type)) domner(ws);
  if (l.rank > 1) ranker(ws);
  if (l.count < 1 || l.count > 3) lener(ws);
  std::int32_t v[3] = {0, 0, 0};
  for (std::uint32_t i = 0; i < l.count; ++i) v[i] = int_at(l, i, ws);
  std::int32_t code = v[0];
  const std::int32_t width = v[1];
  std::int32_t order = v[2];
  if (width < 0 || order < 0 || order > 2) domner(ws);
  if (code < 0) {
    code = code == INT32_MIN ? 0 : -code;  // its magnitude; the most negative integer names no code
    order = 1;
  }
  if (code >= 5) {
    if (l.count != 1) lener(ws);
    order = 1;
  }
  Request r;
  std::uint32_t code_width = 0;
  switch (code) {
    case 1: case 11: r.target = kBool; break;
    case 2: case 323: r.target = kInt; break;
    case 3: case 645: r.target = kFloat; break;
    case 4: r.target = kChar; break;
    case 82:
      r.target = kChar;
      if (source == kBool) order = 0;
      break;
    case 7: case 643: r.target = kInt; code_width = 8; break;
    case 83: r.target = kInt; code_width = 1; break;
    case 163: r.target = kInt; code_width = 2; break;
    case 325: r.target = kFloat; code_width = 4; break;
    default: domner(ws);
  }
  r.reversed = order != 0;
  const std::uint32_t w = code_width ? code_width : static_cast<std::uint32_t>(width);
  if (w == 0) return r;
  if (w > 100) domner(ws);
  // The widths each pair of kinds allows; the plain width of a pair is no width at all.
  std::uint32_t plain = 0;
  bool allowed = false;
  if (r.target == kInt && source == kChar) allowed = true, plain = 4;
  else if (r.target == kFloat && source == kChar) allowed = w == 4 || w == 8, plain = 8;
  else if (r.target == kChar && source == kFloat) allowed = w == 4 || w == 8, plain = 8;
  else if (r.target == kChar && source == kInt) allowed = true, plain = 4;
  if (!allowed) domner(ws);
  r.width = w == plain ? 0 : w;
  return r;
}

// ---- byte images ------------------------------------------------------------------

// Appends the `n` bytes of `v` (its low bytes), most significant first, or
// least significant first when `reversed`.
void put_bytes(std::vector<std::uint8_t>& out, std::uint64_t v, std::uint32_t n, bool reversed) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t shift = 8 * (reversed ? i : n - 1 - i);
    out.push_back(shift < 64 ? static_cast<std::uint8_t>(v >> shift) : 0);
  }
}

// The `n` bytes at `p` as an unsigned value, in the order given.
std::uint64_t get_bytes(const std::uint8_t* p, std::uint32_t n, bool reversed) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < n; ++i) v = (v << 8) | p[reversed ? n - 1 - i : i];
  return v;
}

// A float result must be a number APL holds.
double checked_float(std::uint64_t bits, Ws ws) {
  double d;
  std::memcpy(&d, &bits, 8);
  if (!std::isfinite(d)) domner(ws);
  return d;
}

// The byte image of elements [first, first + n) of the right argument.
void row_image(const ArrayInfo& r, int source, std::uint64_t first, std::uint32_t n, bool reversed,
               std::vector<std::uint8_t>& out, Ws ws) {
  out.clear();
  switch (source) {
    case kBool:
      out.assign((n + 7) / 8, 0);
      for (std::uint32_t i = 0; i < n; ++i)
        if (bit_at(r.data, first + i, ws)) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
      break;
    case kChar:
      out.assign(ws + r.data + first, ws + r.data + first + n);
      break;
    case kInt:
      for (std::uint32_t i = 0; i < n; ++i) put_bytes(out, rd32(ws, r.data + 4 * (first + i)), 4, reversed);
      break;
    case kFloat:
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, ws + r.data + 8 * (first + i), 8);
        put_bytes(out, b, 8, reversed);
      }
      break;
  }
}

// ---- the result, in host memory ------------------------------------------------------

// The result's elements in the workspace's layout: booleans 32 to a word
// (first in bit 31), integers and floats in the machine's order, a byte per
// character.
class Result {
 public:
  Result(int kind, std::uint64_t count) {
    const std::uint64_t bytes = kind == kBool ? 4 * ((count + 31) / 32) : count * kBits[kind] / 8;
    data_.assign(bytes, 0);
  }
  void put_bit(bool v) {
    if (v) data_[4 * (n_ / 32) + 3 - (n_ % 32) / 8] |= static_cast<std::uint8_t>(0x80 >> (n_ % 8));
    ++n_;
  }
  void put_int(std::int32_t v) { put_raw(&v, 4); }
  void put_float(double v) { put_raw(&v, 8); }
  void put_char(std::uint8_t c) { put_raw(&c, 1); }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  void put_raw(const void* p, std::uint32_t size) {
    std::memcpy(data_.data() + n_ * size, p, size);
    ++n_;
  }
  std::uint64_t n_ = 0;
  std::vector<std::uint8_t> data_;
};

// Reads `m` target elements from the image (long enough for them) into the result.
void read_plain(const std::vector<std::uint8_t>& image, int target, std::uint64_t m, bool reversed, Result& z, Ws ws) {
  for (std::uint64_t i = 0; i < m; ++i) {
    switch (target) {
      case kBool: z.put_bit((image[i / 8] >> (7 - i % 8)) & 1); break;
      case kChar: z.put_char(image[i]); break;
      case kInt: z.put_int(static_cast<std::int32_t>(get_bytes(&image[4 * i], 4, reversed))); break;
      case kFloat: z.put_float(checked_float(get_bytes(&image[8 * i], 8, reversed), ws)); break;
    }
  }
}

// Converts one row of `n` elements starting at element `first`; `m` is the
// row's length in the result.
void convert_row(const ArrayInfo& r, int source, const Request& q, std::uint64_t first, std::uint32_t n,
                 std::uint64_t m, std::vector<std::uint8_t>& image, Result& z, Ws ws) {
  const std::uint32_t w = q.width;
  if (w != 0 && source == kChar) {
    const std::uint8_t* p = ws + r.data + first;
    for (std::uint64_t i = 0; i < m; ++i, p += w) {
      if (q.target == kFloat) {  // width 4: single precision
        const auto bits = static_cast<std::uint32_t>(get_bytes(p, 4, q.reversed));
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) domner(ws);
        z.put_float(f);
        continue;
      }
      // An integer of w bytes: sign-extended below 4, its extra leading bytes
      // the sign of the low 32 bits above 4.
      const std::uint32_t low_n = w < 4 ? w : 4;
      std::uint64_t v = get_bytes(q.reversed ? p : p + (w - low_n), low_n, q.reversed);
      if (w < 4) {
        const std::uint32_t bits = 8 * w;
        if (v >> (bits - 1)) v |= ~0ull << bits;
      } else {
        const std::uint8_t sign = (v >> 31) ? 0xFF : 0x00;
        const std::uint8_t* extra = q.reversed ? p + 4 : p;
        for (std::uint32_t k = 0; k < w - 4; ++k)
          if (extra[k] != sign) domner(ws);
      }
      z.put_int(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    }
    return;
  }
  if (w != 0) {  // a character result from integers or floats of a given width
    image.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      if (source == kFloat) {  // width 4
        double d;
        std::memcpy(&d, ws + r.data + 8 * (first + i), 8);
        if (!(std::fabs(d) <= 1e38)) domner(ws);
        const auto f = static_cast<float>(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put_bytes(image, bits, 4, q.reversed);
        continue;
      }
      const std::int32_t v = rdi32(ws, r.data + 4 * (first + i));
      if (w < 4) {
        const std::int64_t high = static_cast<std::int64_t>(v) >> (8 * w);
        if (high != 0 && high != -1) domner(ws);
      }
      put_bytes(image, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)), w, q.reversed);
    }
    for (std::uint8_t c : image) z.put_char(c);
    return;
  }
  row_image(r, source, first, n, q.reversed, image, ws);
  image.resize((m * kBits[q.target] + 7) / 8 + 8, 0);  // completed with zero bits
  if (source == kBool && q.target == kChar && q.reversed) {
    // Each group of four characters (32 booleans) comes as the word that
    // holds it, least significant byte first; a last group of fewer
    // characters is reversed among itself.
    for (std::uint64_t g = 0; g < m; g += 4) {
      const std::uint64_t k = m - g < 4 ? m - g : 4;
      for (std::uint64_t i = 0; i < k / 2; ++i) std::swap(image[g + i], image[g + k - 1 - i]);
    }
  }
  read_plain(image, q.target, m, q.reversed, z, ws);
}

}  // namespace

void sfdr_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  std::int32_t code = 0;
  switch (array_type(a, ws)) {
    case ET_BOOL: code = 1; break;
    case ET_INT: code = is_overlay(a, ws) ? 5 : 2; break;
    case ET_FLOAT: code = 3; break;
    case ET_CHAR: code = 4; break;
    case ET_NESTED: code = 6; break;
    case ET_OBJREF: code = 7; break;
    default: domner(ws);
  }
  push_result(new_int_scalar(code, ws), ws);
}

void sfdr_dyadic(SfArg left, SfArg right, Ws ws) {
  (void)left;
  const std::uint8_t rtype = array_type(right.array(ws), ws);
  if (rtype == ET_NESTED || rtype == ET_OBJREF) domner(ws);
  const int source = kind_of(rtype, ws);
  const Request q = read_request(source, ws);

  ArrayInfo r = array_info(right.array(ws), ws);
  std::vector<std::uint32_t> shape = r.rank == 0 ? std::vector<std::uint32_t>{1} : shape_of(r, ws);
  const std::uint32_t n = shape.back();
  const std::uint64_t rows = n == 0 ? 0 : r.count / n;

  // The result's row length.
  std::uint64_t m = 0;
  if (q.width != 0 && source == kChar) {
    if (n % q.width != 0) lener(ws);
    m = n / q.width;
  } else if (q.width != 0) {
    m = std::uint64_t(n) * q.width;
  } else {
    const std::uint64_t bits = std::uint64_t(n) * kBits[source];
    const std::uint32_t t = kBits[q.target];
    m = (bits + t - 1) / t;
  }
  if (n != 0) {
    if (m > 0xFFFFFFFFu) xwsfll(ws);
    shape.back() = static_cast<std::uint32_t>(m);
  }
  const std::uint64_t total = rows * m;
  need_room(q.target == kBool ? total / 8 : total * (kBits[q.target] / 8), ws);

  try {
    Result z(q.target, total);
    std::vector<std::uint8_t> image;
    for (std::uint64_t row = 0; row < rows; ++row) {
      convert_row(r, source, q, row * n, n, m, image, z, ws);
      if ((row & 0xFF) == 0xFF) check_attention(ws);
    }
    const ArrayInfo zi = new_simple(shape, kTypeOf[q.target], ws);
    if (!z.data().empty()) std::memcpy(ws + zi.data, z.data().data(), z.data().size());
  } catch (const std::bad_alloc&) {
    xwsfll(ws);
  }
}

}  // namespace zema
