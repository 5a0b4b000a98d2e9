// Scalar expressions evaluated without the token loop.
#include "interpreter/engine/scalar_expression.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "host/charset.h"
#include "interpreter/engine/apply.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/engine.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/scalar_codes.h"
#include "interpreter/primitives/scalar_kernels.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

const std::uint8_t kExpressionRightParen = glyph_token(")");

namespace {

std::uint8_t expression_code_of(const char* glyph) {
  return primitive_code(static_cast<std::uint8_t>(utf8_to_internal(glyph)[0]));
}

const std::uint8_t kExpressionLeftParen = glyph_token("(");
const std::uint8_t kCompress = expression_code_of("/");
const std::uint8_t kReshape = expression_code_of("⍴");
const std::uint8_t kTake = expression_code_of("↑");
const std::uint8_t kIota = expression_code_of("⍳");

// What each token's last byte is to the evaluators, from the engine's class
// table and the primitives' rows, read once: whether it is a primitive
// function, and what the register lane does with it (a token that is no
// function and not compress stops an expression).
struct LaneToken {
  enum Kind : std::uint8_t { Stop, Scalar, Structural, Other };
  // For + − × ÷ ⌈ ⌊ (float_pair's functions): which results are floats
  // that float_pair gives.
  enum Floats : std::uint8_t {
    WithFloat = 1,  // a float argument gives a float result
    FromInts = 2,   // two boolean or integer arguments give one too
    Overflow = 4,   // an integer result past 32 bits is made again as one
  };
  Kind kind = Stop;
  bool function = false;
  std::uint8_t code = 0;
  std::uint8_t floats = 0;
  std::uint32_t flags = 0;
};
struct LaneTokens {
  LaneToken at[256];
  LaneTokens() {
    for (int b = 1; b < 256; b += 2) {
      LaneToken& t = at[b];
      t.code = static_cast<std::uint8_t>(b >> 1);
      t.function = optran(t.code) == TC_PRIMITIVE;
      if (!t.function && t.code != kCompress) continue;
      t.flags = primitive_flags(t.code);
      if (t.code == kCompress || t.code == kReshape || t.code == kTake)
        t.kind = LaneToken::Structural;
      else
        t.kind = (t.flags & pf::DyadicScalar) ? LaneToken::Scalar : LaneToken::Other;
      if (t.kind != LaneToken::Scalar) continue;
      const std::uint8_t c = t.code;
      if (c != pc::Plus && c != pc::Minus && c != pc::Times && c != pc::Divide && c != pc::Ceiling && c != pc::Floor)
        continue;
      // The result types as the general evaluator finds them.
      bool with_float = true, from_ints = true;
      for (const std::uint8_t l : {ET_BOOL, ET_INT, ET_FLOAT}) {
        for (const std::uint8_t r : {ET_BOOL, ET_INT, ET_FLOAT}) {
          const bool floating = scalar_result_type(t.flags, l, r) == ET_FLOAT;
          (l == ET_FLOAT || r == ET_FLOAT ? with_float : from_ints) &= floating;
        }
      }
      if (with_float) t.floats |= LaneToken::WithFloat;
      if (from_ints) t.floats |= LaneToken::FromInts;
      if (c == pc::Plus || c == pc::Minus || c == pc::Times) t.floats |= LaneToken::Overflow;
    }
  }
};
// Built on first use: the engine's table is made at start-up in another
// file. The table's address is kept where every use reads it with one load;
// the building, once, stays out of line.
std::atomic<const LaneToken*> lane_token_table{nullptr};
[[gnu::noinline]] const LaneToken* build_lane_tokens() {
  static const LaneTokens tokens;
  lane_token_table.store(tokens.at, std::memory_order_release);
  return tokens.at;
}
inline const LaneToken* lane_tokens() {
  const LaneToken* table = lane_token_table.load(std::memory_order_acquire);
  if (table == nullptr) [[unlikely]]
    table = build_lane_tokens();
  return table;
}
inline bool is_function_token(std::uint8_t b) { return lane_tokens()[b].function; }

// The deepest parentheses taken here: deeper ones run as written.
constexpr int kExpressionMaxDepth = 16;


// The value of array `a`: a numeric scalar or a vector of at most one element.
bool array_value(std::uint32_t a, ScalarValue& v, Ws ws) {
  if (a == 0) return false;
  const std::uint8_t type = rd8(ws, a + obj::Type);
  if (type != ET_BOOL && type != ET_INT && type != ET_FLOAT) return false;
  const std::uint32_t rank4 = rd16(ws, a + obj::Rank4);
  std::uint32_t data = a + obj::Shape;
  v.type = type;
  v.rank = 0;
  v.count = 1;
  if (rank4 == 4) {
    const std::uint32_t n = rd32(ws, data);
    if (n > 1) return false;
    v.rank = 1;
    v.count = static_cast<std::uint8_t>(n);
    data += 4;
  } else if (rank4 != 0) {
    return false;
  }
  std::memset(v.bytes, 0, sizeof v.bytes);
  if (v.count == 0) return true;
  std::memcpy(v.bytes, ws + data, type == ET_FLOAT ? 8 : 4);
  if (type == ET_BOOL) {
    std::uint32_t w;
    std::memcpy(&w, v.bytes, 4);
    w &= 0x80000000u;
    std::memcpy(v.bytes, &w, 4);
  }
  return true;
}

// The header fields the error path writes, kept while a kernel runs so that
// an error it raises leaves no trace: the statement then runs as written and
// raises it there. The last error's message is set aside meanwhile, so that
// the error path finds none to release.
struct ErrorFields {
  std::uint8_t bytes[4][8];
  explicit ErrorFields(Ws ws) : ws_(ws) {
    std::memcpy(bytes[0], ws + hdr::EtMajor, 4);
    std::memcpy(bytes[1], ws + hdr::ErrorNumber, 4);
    std::memcpy(bytes[2], ws + hdr::ErrorCode, 4);  // and ErrorLine
    bytes[3][0] = rd8(ws, hdr::MiscBits);
    bytes[3][1] = rd8(ws, hdr::MultiDisplay);
    bytes[3][2] = rd8(ws, hdr::ResultBits);
    state_ = engine_state(ws);
    instance_ = rd32(ws, hdr::CallingInstance);
    message_ = rd32(ws, hdr::ErrorMessage);
    wr32(ws, hdr::ErrorMessage, 0);
  }
  // Puts everything back; `raised`: the fields were written.
  void restore(bool raised) {
    Ws ws = ws_;
    if (raised) {
      std::memcpy(ws + hdr::EtMajor, bytes[0], 4);
      std::memcpy(ws + hdr::ErrorNumber, bytes[1], 4);
      std::memcpy(ws + hdr::ErrorCode, bytes[2], 4);
      wr8(ws, hdr::MiscBits, bytes[3][0]);
      wr8(ws, hdr::MultiDisplay, bytes[3][1]);
      wr8(ws, hdr::ResultBits, bytes[3][2]);
      wr16(ws, hdr::State, state_);
      wr32(ws, hdr::CallingInstance, instance_);
    }
    wr32(ws, hdr::ErrorMessage, message_);
  }

 private:
  Ws ws_;
  std::uint16_t state_;
  std::uint32_t instance_;
  std::uint32_t message_;
};

// The shape byte a descriptor gives a value of one element.
std::uint8_t shape_byte(const ScalarValue& v) {
  return v.rank == 0 ? kShapeSingle : static_cast<std::uint8_t>(kShapeSingle | kShapeOneElement | kShapeVector);
}

// A boolean result keeps its one bit, as the kernels' caller trims it.
void trim_boolean(ScalarValue& z) {
  if (z.type != ET_BOOL) return;
  std::uint32_t w;
  std::memcpy(&w, z.bytes, 4);
  w &= 0x80000000u;
  std::memcpy(z.bytes, &w, 4);
}

// A kernel's run, an error it raises answered as -2.
template <class Run>
int guarded(Run run, Ws ws) {
  ErrorFields saved(ws);
  try {
    const int answer = run();
    saved.restore(false);
    return answer;
  } catch (const AplError&) {
    saved.restore(true);
    return -2;
  } catch (...) {
    saved.restore(false);  // the last error's message goes back before anything else goes on
    throw;
  }
}

bool dyadic_scalar(std::uint8_t code, std::uint32_t flags, const ScalarValue& l, ScalarValue& r, Ws ws) {
  if (l.rank == 1 && r.rank == 1 && l.count != r.count) return false;
  std::int32_t a = 0, b = 0;
  std::int64_t z64 = 0;
  bool boolean = false;
  if (l.count == 1 && r.count == 1 && scalar_integer(l, a) && scalar_integer(r, b) &&
      small_scalar_result(code, flags, a, b, z64, boolean)) {
    // The engine's own answer for two small integers (the kernels' result).
    const std::uint32_t word = boolean ? static_cast<std::uint32_t>(z64) << 31 : static_cast<std::uint32_t>(z64);
    r.type = boolean ? ET_BOOL : ET_INT;
    r.rank = l.rank | r.rank;
    std::memset(r.bytes, 0, sizeof r.bytes);
    std::memcpy(r.bytes, &word, 4);
    return true;
  }
  ScalarValue z;
  z.rank = l.rank | r.rank;
  z.count = l.count & r.count;
  for (;;) {
    z.type = scalar_result_type(flags, l.type, r.type);
    std::memset(z.bytes, 0, sizeof z.bytes);
    if (z.count == 0) break;
    const DyKernel k = select_dyadic(r.type, l.type, z.type);
    if (k == DyKernel::None) return false;
    const DyadicCall c{((flags & 0xFFFF) << 16) | (std::uint32_t(shape_byte(l)) << 8) | shape_byte(r),
                       code, z.bytes, l.bytes, r.bytes, 0, 0, 1, l.type, r.type, ws};
    const int answer = guarded([&] { return run_dyadic(k, c); }, ws);
    if (answer == 0) break;
    // An integer overflow: the result is made again in floating point.
    if (answer != 8 || (flags & pf::FloatResult)) return false;
    flags |= pf::FloatResult;
  }
  trim_boolean(z);
  r = z;
  return true;
}

bool monadic_scalar(std::uint8_t code, std::uint32_t flags, ScalarValue& r, Ws ws) {
  ScalarValue z;
  z.rank = r.rank;
  z.count = r.count;
  for (;;) {
    z.type = scalar_result_type(flags, 0, r.type);
    std::memset(z.bytes, 0, sizeof z.bytes);
    if (z.count == 0) break;
    const MnKernel k = select_monadic(r.type, z.type);
    if (k == MnKernel::None) return false;
    const MonadicCall c{code, r.type, z.bytes, r.bytes, 0, 1, ws};
    const int answer = guarded([&] { return run_monadic(k, c); }, ws);
    if (answer == 0) break;
    if (answer != 4 || (flags & pf::FloatResult)) return false;
    flags |= pf::FloatResult;
  }
  trim_boolean(z);
  r = z;
  return true;
}

// The one element of a boolean or integer scalar or one-element vector.
bool single_scalar_integer(const ScalarValue& v, std::int32_t& n) { return v.count == 1 && scalar_integer(v, n); }

// The length of l f r for compress, reshape and take (code) of a single
// element by the integer `n`: 0 or 1, or -1 when the result would have more
// elements (or `n` is refused).
int structural_length(std::uint8_t code, std::int64_t n) {
  if (code == kTake) return n < -1 || n > 1 ? -1 : static_cast<int>(n < 0 ? -n : n);
  return n < 0 || n > 1 ? -1 : static_cast<int>(n);
}

// r ← l f r for compress, reshape and take of a single element, when the
// result has one element or none.
bool dyadic_structural(std::uint8_t code, const ScalarValue& l, ScalarValue& r) {
  std::int32_t v = 0;
  if (!single_scalar_integer(l, v) || r.count != 1) return false;
  const int n = structural_length(code, v);
  if (n < 0) return false;
  r.rank = 1;
  r.count = static_cast<std::uint8_t>(n);
  if (n == 0) std::memset(r.bytes, 0, sizeof r.bytes);
  return true;
}

bool apply_scalar_dyadic(std::uint8_t code, const ScalarValue& l, ScalarValue& r, Ws ws) {
  if (code == kCompress || code == kReshape || code == kTake) return dyadic_structural(code, l, r);
  const std::uint32_t flags = primitive_flags(code);
  if (!(flags & pf::DyadicScalar)) return false;
  return dyadic_scalar(code, flags, l, r, ws);
}

bool apply_scalar_monadic(std::uint8_t code, ScalarValue& r, Ws ws) {
  if (code == kIota) {
    // ⍳0 and ⍳1: no index or the first.
    std::int32_t n = 0;
    if (r.rank != 0 || !scalar_integer(r, n) || n < 0 || n > 1) return false;
    r.type = ET_INT;
    r.rank = 1;
    r.count = static_cast<std::uint8_t>(n);
    const std::int32_t io = n ? quad_io(ws) : 0;
    std::memset(r.bytes, 0, sizeof r.bytes);
    std::memcpy(r.bytes, &io, 4);
    return true;
  }
  const std::uint32_t flags = primitive_flags(code);
  // A roll draws from the generator: it runs as written.
  if (!(flags & pf::MonadicScalar) || code == pc::Query) return false;
  return monadic_scalar(code, flags, r, ws);
}

// A name, a one-number literal or a parenthesised expression, ending just
// before w.at.
bool operand(ScalarWalk& w, ScalarValue& v, int depth, Ws ws);

bool expression(ScalarWalk& w, ScalarValue& v, int depth, Ws ws) {
  if (!operand(w, v, depth, ws)) return false;
  for (;;) {
    const std::uint8_t b = rd8(ws, w.at - 1);
    if (may_end_scalar_expression(b)) return names_function_before(b, w.at, ws);  // else a strand
    if (b == TT_STATEMENT) return true;
    const std::uint8_t code = static_cast<std::uint8_t>(b >> 1);
    if (!is_function_token(b) && code != kCompress) return true;
    w.at -= 1;
    w.tokens += 1;
    const std::uint8_t left = rd8(ws, w.at - 1);
    if (may_end_scalar_expression(left)) {
      ScalarValue l;
      if (!operand(w, l, depth, ws) || !apply_scalar_dyadic(code, l, v, ws)) return false;
    } else if (code == kCompress || !apply_scalar_monadic(code, v, ws)) {
      return false;
    }
  }
}

bool operand(ScalarWalk& w, ScalarValue& v, int depth, Ws ws) {
  const std::uint32_t at = w.at;
  const std::uint8_t b = rd8(ws, at - 1);
  if (is_name_token(b)) {
    const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, at - 2)) << 8) | b);
    const std::uint8_t kind = rd8(ws, sym + sym::Type) & kSymTypeMask;
    if (kind != SYM_VAR && kind != SYM_LABEL) return false;
    if (!array_value(rd32(ws, sym + sym::Value), v, ws)) return false;
    w.at -= 2;
    w.tokens += 1;
    return true;
  }
  if (is_number_token(b)) {
    // Data (most significant byte first), a count of one, the tag.
    if (get_le16(ws, at - 3) != 1) return false;
    v.rank = 0;
    v.count = 1;
    v.type = b == TT_BOOL ? ET_BOOL : b == TT_INT ? ET_INT : ET_FLOAT;
    std::memset(v.bytes, 0, sizeof v.bytes);
    if (b == TT_FLOAT) {
      std::uint64_t bits;
      std::memcpy(&bits, ws + at - 11, 8);
      bits = __builtin_bswap64(bits);
      std::memcpy(v.bytes, &bits, 8);
      w.at -= 11;
    } else {
      std::uint32_t word = __builtin_bswap32(rd32(ws, at - 7));
      if (b == TT_BOOL) word &= 0x80000000u;
      std::memcpy(v.bytes, &word, 4);
      w.at -= 7;
    }
    w.tokens += 1;
    return true;
  }
  if (b == kExpressionRightParen && depth < kExpressionMaxDepth) {
    w.at -= 1;
    w.tokens += 1;
    if (!expression(w, v, depth + 1, ws) || rd8(ws, w.at - 1) != kExpressionLeftParen) return false;
    w.at -= 1;
    w.tokens += 1;
    return true;
  }
  return false;
}

}  // namespace


bool scalar_array_value(std::uint32_t a, ScalarValue& v, Ws ws) { return array_value(a, v, ws); }

bool scalar_dyadic_value(std::uint8_t code, std::uint32_t flags, const ScalarValue& l, ScalarValue& r, Ws ws) {
  return dyadic_scalar(code, flags, l, r, ws);
}

namespace {

bool function_type(std::uint8_t type) { return type == SYM_FN1 || type == SYM_FN2 || type == SYM_SYSFN; }

// names_function_before while a method runs: a member of its object comes
// first.
[[gnu::noinline]] bool names_function_in_method(std::uint16_t token, Ws ws) {
  if (const int member = current_member_kind(token, ws); member >= 0) return member == SYM_FN1 || member == SYM_FN2;
  return function_type(rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask);
}

}  // namespace

bool names_function_before(std::uint8_t b, std::uint32_t at, Ws ws) {
  if (!is_name_token(b)) return false;
  const std::uint16_t token = static_cast<std::uint16_t>((std::uint32_t(rd8(ws, at - 2)) << 8) | b);
  // A member after a dot is known only as ⎕THIS.NAME, NAME a method of
  // the running instance.
  if (rd8(ws, at - 3) == kDotTag) {
    return rd32(ws, hdr::CurrentInstance) != 0 && this_dot_before(at - 2, ws) && this_method_kind(token, ws) >= 0;
  }
  if (rd32(ws, hdr::CurrentInstance) != 0) [[unlikely]] return names_function_in_method(token, ws);
  return function_type(rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask);
}

bool eval_scalar_expression(ScalarWalk& w, ScalarValue& v, Ws ws) { return expression(w, v, 0, ws); }

namespace {

// A value of the register lane: a boolean's or integer's element as an
// integer, a float's as a double; an empty vector's element is 0.
struct Number {
  std::int64_t i = 0;
  double d = 0.0;
  std::uint8_t type = ET_INT;
  std::uint8_t rank = 0;
  std::uint8_t count = 1;
};

inline double as_double(const Number& n) { return n.type == ET_FLOAT ? n.d : static_cast<double>(n.i); }

// z ← a f b on doubles for + − × ÷ ⌈ ⌊, as the float kernels give it (the
// sum, difference, product or quotient, 0÷0 one, a zero made positive);
// false where they raise DOMAIN: a result that is not finite, a nonzero
// number divided by zero.
inline bool float_pair(std::uint8_t code, double a, double b, double& z) {
  switch (code) {
    case pc::Plus: z = a + b; break;
    case pc::Minus: z = a - b; break;
    case pc::Times: z = a * b; break;
    case pc::Divide:
      if (b == 0.0) {
        if (a != 0.0) return false;
        z = 1.0;
      } else {
        z = a / b;
      }
      break;
    case pc::Ceiling: z = a > b ? a : b; break;
    case pc::Floor: z = a < b ? a : b; break;
    default: return false;
  }
  if (!std::isfinite(z)) return false;
  z += 0.0;
  return true;
}

// The value of the name or one-number literal ending just before `at`
// (the token's last byte `b`), as array_value or operand reads it. Without
// `All`, only the commonest leaves, a name holding a numeric scalar and a
// boolean or integer literal: false for the rest (a vector of one or no
// element, a float literal) too.
template <bool All = true>
[[gnu::always_inline]] inline bool lane_leaf(std::uint8_t b, std::uint32_t& at, Number& v, Ws ws) {
  if (is_name_token(b)) {
    const std::uint32_t sym = entry_of_token((std::uint32_t(rd8(ws, at - 2)) << 8) | b);
    const std::uint8_t kind = rd8(ws, sym + sym::Type) & kSymTypeMask;
    if (kind != SYM_VAR && kind != SYM_LABEL) return false;
    const std::uint32_t a = rd32(ws, sym + sym::Value);
    if (a == 0) return false;
    std::uint32_t data = a + obj::Shape;
    v.rank = 0;
    v.count = 1;
    if (const std::uint32_t rank4 = rd16(ws, a + obj::Rank4); rank4 != 0) [[unlikely]] {
      if (!All) return false;
      const std::uint32_t n = rd32(ws, data);
      if (rank4 != 4 || n > 1) return false;
      v.rank = 1;
      v.count = static_cast<std::uint8_t>(n);
      data += 4;
    }
    const std::uint8_t type = rd8(ws, a + obj::Type);
    v.type = type;
    v.d = 0.0;
    // A boolean's or integer's element in one read (none of an empty vector).
    const std::uint32_t word = v.count ? rd32(ws, data) : 0;
    if (type == ET_INT) {
      v.i = static_cast<std::int32_t>(word);
    } else if (type == ET_BOOL) {
      v.i = word >> 31;
    } else if (type == ET_FLOAT) {
      v.i = 0;
      if (v.count) std::memcpy(&v.d, ws + data, 8);
    } else {
      return false;
    }
    at -= 2;
    return true;
  }
  // Data (most significant byte first), a count of one, the tag.
  if (b != TT_INT && b != TT_BOOL && (!All || b != TT_FLOAT)) return false;
  if (get_le16(ws, at - 3) != 1) return false;
  v.rank = 0;
  v.count = 1;
  v.i = 0;
  v.d = 0.0;
  if (!All || b != TT_FLOAT) [[likely]] {
    const std::uint32_t word = __builtin_bswap32(rd32(ws, at - 7));
    v.type = b == TT_BOOL ? ET_BOOL : ET_INT;
    v.i = b == TT_BOOL ? std::int64_t{word >> 31} : std::int64_t{static_cast<std::int32_t>(word)};
    at -= 7;
  } else {
    std::uint64_t bits;
    std::memcpy(&bits, ws + at - 11, 8);
    bits = __builtin_bswap64(bits);
    std::memcpy(&v.d, &bits, 8);
    v.type = ET_FLOAT;
    at -= 11;
  }
  return true;
}

// r ← l f r for a dyadic scalar function, as dyadic_scalar gives it, when
// no kernel need run: two boolean or integer elements the engine answers
// for (small_scalar_result), an empty result, or a float one (an integer
// overflow of + − × made again in floating point) by float_pair.
[[gnu::always_inline]] inline bool lane_dyadic_scalar(const LaneToken& t, const Number& l, Number& r) {
  if (l.rank == 1 && r.rank == 1 && l.count != r.count) return false;
  if (l.count == 1 && r.count == 1 && l.type != ET_FLOAT && r.type != ET_FLOAT) {
    std::int64_t z = 0;
    bool boolean = false;
    if (small_scalar_result(t.code, t.flags, l.i, r.i, z, boolean)) [[likely]] {
      r.i = z;
      r.type = boolean ? ET_BOOL : ET_INT;
      r.rank |= l.rank;
      return true;
    }
  }
  const std::uint8_t type = scalar_result_type(t.flags, l.type, r.type);
  r.rank |= l.rank;
  r.count &= l.count;
  if (r.count == 0) {
    r.type = type;
    r.i = 0;
    r.d = 0.0;
    return true;
  }
  // An integer result that small_scalar_result refused is an overflow of
  // + − ×, which the kernels make again in floating point.
  if (type != ET_FLOAT && !(type == ET_INT && (t.code == pc::Plus || t.code == pc::Minus || t.code == pc::Times)))
    return false;
  double z = 0.0;
  if (!float_pair(t.code, as_double(l), as_double(r), z)) return false;
  r.type = ET_FLOAT;
  r.d = z;
  r.i = 0;
  return true;
}

// r ← l f r for compress, reshape and take, as dyadic_structural.
bool lane_structural(std::uint8_t code, const Number& l, Number& r) {
  if (l.count != 1 || l.type == ET_FLOAT || r.count != 1) return false;
  const int n = structural_length(code, l.i);
  if (n < 0) return false;
  r.rank = 1;
  r.count = static_cast<std::uint8_t>(n);
  if (n == 0) {
    r.i = 0;
    r.d = 0.0;
  }
  return true;
}

// The expression ending just before `at`, as expression() walks it: on
// success (NumberLane::Taken) `at` is left just after the token that
// stopped it, `tokens` counts the tokens taken, `out` holds the value.
// The walk is expression()'s, step for step, and stops at the first
// function that needs a kernel (NumberLane::Kernels); any earlier refusal
// is one expression() makes at the same token (NumberLane::Refused).
NumberLane lane_expression(std::uint32_t& at, std::uint64_t& tokens, Number& out, int depth, Ws ws);

// An operand: a leaf or a parenthesised expression. The parentheses'
// walk runs on copies, so that the caller's registers stay registers.
[[gnu::always_inline]] inline NumberLane lane_operand(std::uint32_t& at, std::uint64_t& tokens, Number& v, int depth,
                                                      Ws ws) {
  const std::uint8_t b = rd8(ws, at - 1);
  tokens += 1;
  if (b != kExpressionRightParen) [[likely]]
    return lane_leaf(b, at, v, ws) ? NumberLane::Taken : NumberLane::Refused;
  if (depth >= kExpressionMaxDepth) return NumberLane::Refused;
  std::uint32_t inner_at = at - 1;
  std::uint64_t inner_tokens = 0;
  Number inner;
  const NumberLane answer = lane_expression(inner_at, inner_tokens, inner, depth + 1, ws);
  if (answer != NumberLane::Taken) return answer;
  if (rd8(ws, inner_at - 1) != kExpressionLeftParen) return NumberLane::Refused;
  at = inner_at - 1;
  tokens += inner_tokens + 1;
  v = inner;
  return NumberLane::Taken;
}

// lane_expression's walk once its rightmost operand `v` is taken, the
// walk at `at` having taken `tokens` tokens.
[[gnu::always_inline]] inline NumberLane lane_rest(std::uint32_t at, std::uint64_t tokens, Number v, std::uint32_t& at_out,
                                                   std::uint64_t& tokens_out, Number& out, int depth, Ws ws) {
  const LaneToken* table = lane_tokens();
  for (;;) {
    const std::uint8_t b = rd8(ws, at - 1);
    if (may_end_scalar_expression(b)) {
      if (!names_function_before(b, at, ws)) return NumberLane::Refused;  // a strand
      break;
    }
    if (b == TT_STATEMENT) break;
    const LaneToken t = table[b];
    if (t.kind == LaneToken::Stop) break;
    at -= 1;
    tokens += 1;
    const std::uint8_t left = rd8(ws, at - 1);
    if (may_end_scalar_expression(left)) {
      Number l;
      if (const NumberLane answer = lane_operand(at, tokens, l, depth, ws); answer != NumberLane::Taken) return answer;
      if (t.kind == LaneToken::Scalar) {
        if (!lane_dyadic_scalar(t, l, v)) return NumberLane::Kernels;
      } else if (t.kind != LaneToken::Structural || !lane_structural(t.code, l, v)) {
        // Refused as apply_scalar_dyadic refuses it.
        return NumberLane::Refused;
      }
    } else if (t.code == kIota) {
      // ⍳0 and ⍳1: no index or the first.
      if (v.rank != 0 || v.type == ET_FLOAT || v.i < 0 || v.i > 1) return NumberLane::Refused;
      v.type = ET_INT;
      v.rank = 1;
      v.count = static_cast<std::uint8_t>(v.i);
      v.i = v.i ? quad_io(ws) : 0;
    } else {
      // Other monadic uses are the kernels' (compress has none).
      return t.code == kCompress ? NumberLane::Refused : NumberLane::Kernels;
    }
  }
  at_out = at;
  tokens_out = tokens;
  out = v;
  return NumberLane::Taken;
}

[[gnu::hot]] NumberLane lane_expression(std::uint32_t& at_out, std::uint64_t& tokens_out, Number& out, int depth, Ws ws) {
  std::uint32_t at = at_out;
  std::uint64_t tokens = 0;
  Number v;
  if (const NumberLane answer = lane_operand(at, tokens, v, depth, ws); answer != NumberLane::Taken) return answer;
  return lane_rest(at, tokens, v, at_out, tokens_out, out, depth, ws);
}

// The value `n` and the walk's end `at` after `tokens` tokens handed back
// as eval_number_expression gives them.
inline void give_number(const Number& n, std::uint32_t at, std::uint64_t tokens, ScalarWalk& w, ScalarValue& v) {
  v.type = n.type;
  v.rank = n.rank;
  v.count = n.count;
  // The element as an array holds it, in one store.
  std::uint64_t bits = 0;
  if (n.type == ET_FLOAT)
    std::memcpy(&bits, &n.d, 8);
  else
    bits = n.type == ET_BOOL ? static_cast<std::uint32_t>(n.i) << 31 : static_cast<std::uint32_t>(n.i);
  std::memcpy(v.bytes, &bits, 8);
  w.at = at;
  w.tokens += tokens;
}

// The whole register lane from the start of the walk.
[[gnu::noinline, gnu::hot]] NumberLane number_lane(ScalarWalk& w, ScalarValue& v, Ws ws) {
  std::uint32_t at = w.at;
  std::uint64_t tokens = 0;
  Number n;
  if (const NumberLane answer = lane_expression(at, tokens, n, 0, ws); answer != NumberLane::Taken) return answer;
  give_number(n, at, tokens, w, v);
  return NumberLane::Taken;
}

// number_lane once the walk's rightmost operand, a leaf holding a scalar,
// is read: its element `i` or `d`, of type `type`, the walk at `at` just
// left of it.
[[gnu::noinline, gnu::hot]] NumberLane number_lane_after_leaf(ScalarWalk& w, ScalarValue& v, std::uint32_t at,
                                                              std::int64_t i, double d, std::uint8_t type, Ws ws) {
  Number x;
  x.i = i;
  x.d = d;
  x.type = type;
  std::uint64_t tokens = 0;
  Number n;
  if (const NumberLane answer = lane_rest(at, 1, x, at, tokens, n, 0, ws); answer != NumberLane::Taken) return answer;
  give_number(n, at, tokens, w, v);
  return NumberLane::Taken;
}

}  // namespace

// The bit of the type byte that tells a float from a boolean or integer.
constexpr std::uint8_t kFloatTypeBit = ET_FLOAT & ~ET_INT;
static_assert(((ET_BOOL | ET_INT) & kFloatTypeBit) == 0 && (ET_FLOAT & kFloatTypeBit) != 0);

// The commonest form first, in the fewest steps and calling nothing on
// the way: names and one-number literals holding numeric scalars joined by
// dyadic scalar functions, no parentheses, where the engine answers for two
// boolean or integer elements (small_scalar_result) or float_pair gives a
// float result (an integer overflow of + − × among them). A pair of
// scalars refused here is refused by lane_dyadic_scalar too, which the
// register lane reaches with the same values: the answer is then Kernels
// without the lane's walk. Anything else is the register lane's, from the
// start.
[[gnu::hot]] NumberLane eval_number_expression(ScalarWalk& w, ScalarValue& v, Ws ws) {
  const LaneToken* table = lane_tokens();
  std::uint32_t at = w.at;
  std::uint64_t tokens = 0;
  std::int64_t value = 0;  // the value so far, a scalar of type `type`
  double fvalue = 0.0;
  std::uint8_t type = ET_INT;
  LaneToken pending;  // the function waiting for its left operand
  for (bool first = true;; first = false) {
    Number x;
    if (!lane_leaf<false>(rd8(ws, at - 1), at, x, ws)) return number_lane(w, v, ws);
    tokens += 1;
    if (first) {
      value = x.i;
      fvalue = x.d;
      type = x.type;
    } else if (!((type | x.type) & kFloatTypeBit)) {
      bool boolean = false;
      std::int64_t z = 0;
      if (small_scalar_result(pending.code, pending.flags, x.i, value, z, boolean)) [[likely]] {
        value = z;
        type = boolean ? ET_BOOL : ET_INT;
      } else if (pending.floats & (LaneToken::FromInts | LaneToken::Overflow)) {
        // A float result of two integers: ÷, or + − × past 32 bits.
        if (!float_pair(pending.code, static_cast<double>(x.i), static_cast<double>(value), fvalue))
          return NumberLane::Kernels;
        type = ET_FLOAT;
      } else {
        return NumberLane::Kernels;
      }
    } else {
      if (!(pending.floats & LaneToken::WithFloat)) return NumberLane::Kernels;
      const double r = type == ET_FLOAT ? fvalue : static_cast<double>(value);
      if (!float_pair(pending.code, as_double(x), r, fvalue)) return NumberLane::Kernels;
      type = ET_FLOAT;
    }
    const std::uint8_t f = rd8(ws, at - 1);
    if (may_end_scalar_expression(f)) {
      // A strand, which both evaluators refuse; and a name or number alone
      // before a function's name, which the token loop takes as cheaply.
      if (first || !names_function_before(f, at, ws)) return NumberLane::Refused;
      break;
    }
    if (f == TT_STATEMENT) break;
    pending = table[f];
    if (pending.kind == LaneToken::Stop) break;
    // A monadic use, or a function that is no scalar one: the register
    // lane's, which goes on from the first operand when that is all taken
    // so far (`→(I<N)/L`, `⍳N`).
    const std::uint8_t left = rd8(ws, at - 2);
    if (pending.kind != LaneToken::Scalar || (!is_name_token(left) && left != TT_INT && left != TT_BOOL))
      return first ? number_lane_after_leaf(w, v, at, value, fvalue, type, ws) : number_lane(w, v, ws);
    at -= 1;
    tokens += 1;
  }
  Number n;
  n.i = value;
  n.d = fvalue;
  n.type = type;
  give_number(n, at, tokens, w, v);
  return NumberLane::Taken;
}

}  // namespace zema
