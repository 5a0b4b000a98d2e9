// External functions: the description read into a call plan, the
// arguments marshalled into C values, the call through libffi, and the
// result built as an APL value.
#include "interpreter/sysfns/external_calls.h"

#include <ffi.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/charset.h"
#include "host/float_mode.h"
#include "host/services.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/primitives/args.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/sysfns/dispatch.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"

namespace zema {

namespace {

// ---- types ---------------------------------------------------------------------------

enum Ty : std::uint8_t { U1, I1, U2, I2, U4, I4, U8, I8, C, CU, W, F4, F8, P, PU, kBadType = 18 };

int size_of(Ty t) {
  switch (t) {
    case U1: case I1: case C: case CU: case P: case PU: return 1;
    case U2: case I2: case W: return 2;
    case U4: case I4: case F4: return 4;
    case U8: case I8: case F8: return 8;
    default: return 0;
  }
}
bool is_char_type(Ty t) { return t == C || t == CU || t == W; }
bool is_string_type(Ty t) { return t == P || t == PU; }
bool is_float_type(Ty t) { return t == F4 || t == F8; }
bool is_wide_int(Ty t) { return t == U8 || t == I8; }

// Reads a type at `s[*i]` (blanks before it skipped): one or two capital
// letters and digits followed by a blank, "[", "}" or the end. Answers the
// type and moves *i past its letters, or kBadType leaving *i alone.
Ty parse_type(const std::string& s, std::size_t* i) {
  std::size_t k = *i;
  while (k < s.size() && s[k] == ' ') ++k;
  static const struct { const char* name; Ty t; } kNames[] = {
      {"U1", U1}, {"I1", I1}, {"U2", U2}, {"I2", I2}, {"U4", U4}, {"U", U4}, {"I4", I4}, {"I", I4},
      {"U8", U8}, {"I8", I8}, {"CT", C}, {"CU", CU}, {"C", C}, {"W", W}, {"F4", F4}, {"F8", F8},
      {"F", F4}, {"D4", F4}, {"D8", F8}, {"D", F8}, {"PT", P}, {"PU", PU}, {"P", P}};
  for (const auto& n : kNames) {
    const std::size_t len = std::strlen(n.name);
    if (s.compare(k, len, n.name) != 0) continue;
    const std::size_t e = k + len;
    if (e == s.size() || s[e] == ' ' || s[e] == '[' || s[e] == '}') {
      *i = e;
      return n.t;
    }
  }
  return kBadType;
}

// Padding before a member of type t at `offset` under alignment `mode`.
std::int64_t align_as_required(std::int64_t offset, Ty t, int mode) {
  const int size = size_of(t);
  if (size <= 1 || mode == 1) return 0;
  const int unit = mode == 2 ? 2 : mode == 4 ? (size == 2 ? 2 : 4) : size;
  return (unit - offset % unit) % unit;
}

// ---- the plan ----------------------------------------------------------------------

constexpr int kNoCount = -1;
constexpr int kStarCount = -2;
constexpr int kMaxWords = 16;
// The largest count kept: a larger one is read as this, which no workspace
// holds, so that the room refuses it.
constexpr std::int64_t kMaxCount = std::numeric_limits<int>::max();

// Reads the count between "[" and "]" (`inner`, not "*") into *out: digits
// only, else false.
bool read_bracket_count(const std::string& inner, int* out) {
  if (inner.empty() || inner.find_first_not_of("0123456789") != std::string::npos) return false;
  std::int64_t n = 0;
  for (const char c : inner) n = std::min<std::int64_t>(n * 10 + (c - '0'), kMaxCount);
  *out = static_cast<int>(n);
  return true;
}

struct Member {
  Ty type = kBadType;
  int count = kNoCount;
  std::int64_t offset = 0;
  int elements() const { return count == kNoCount ? 1 : count; }
  std::int64_t bytes() const {
    return std::int64_t{elements()} * size_of(type) + (is_string_type(type) ? 1 : 0);
  }
};

enum class Mode : std::uint8_t { Value, In, Out, InOut };

struct Arg {
  Mode mode = Mode::Value;
  Ty type = kBadType;
  int count = kNoCount;
  bool structure = false;
  std::vector<Member> members;
  std::int64_t struct_size = 0;
  bool output() const { return mode == Mode::Out || mode == Mode::InOut; }
  bool array() const { return mode != Mode::Value && count != kNoCount; }
};

struct Plan {
  int error = 0;  // the description's error, raised by every call
  bool has_result = false;
  bool result_array = false;
  Ty result_type = kBadType;
  int result_count = kNoCount;  // kNoCount: found after the call
  std::string library;
  std::string routine;
  int align = 8;
  std::vector<Arg> args;
  int outputs = 0;
  // The call interface, prepared once.
  ffi_cif cif{};
  std::vector<ffi_type*> ffi_args;
  // Bound at the first call that finds them.
  void (*entry)() = nullptr;
};

// Reads `host` (host characters) into `plan`; answers 0 or the error code.
int read_plan(const std::string& s, Plan& plan) {
  std::size_t i = 0;
  // The result part.
  std::size_t k = i;
  while (k < s.size() && s[k] == ' ') ++k;
  bool mark = false;
  if (k < s.size() && (s[k] == '=' || s[k] == '>')) {
    mark = true;
    ++k;
  }
  std::size_t t = k;
  const Ty rt = parse_type(s, &t);
  if (rt != kBadType) {
    plan.has_result = true;
    plan.result_type = rt;
    plan.result_array = mark;
    i = t;
    if (mark) {
      if (i < s.size() && s[i] == '[') {
        const std::size_t close = s.find(']', i);
        if (close == std::string::npos) return 8;
        const std::string inner = s.substr(i + 1, close - i - 1);
        if (inner == "*") {
          if (!is_char_type(rt)) return 112;
          plan.result_count = kNoCount;
        } else {
          if (!read_bracket_count(inner, &plan.result_count)) return 112;
        }
        i = close + 1;
      } else {
        plan.result_count = is_string_type(rt) ? 256 : kNoCount;
      }
      if (is_wide_int(rt)) return 24;
    } else if (is_string_type(rt)) {
      return 112;
    }
  } else {
    i = k;
  }
  // The library, its alignment and the routine.
  while (i < s.size() && s[i] == ' ') ++i;
  const std::size_t lib_end = s.find_first_of("|{", i);
  if (lib_end == std::string::npos) return 112;
  plan.library = s.substr(i, lib_end - i);
  i = lib_end;
  if (s[i] == '{') {
    const std::size_t close = s.find('}', i);
    if (close == std::string::npos) return 112;
    const std::string inner = s.substr(i + 1, close - i - 1);
    if (inner.size() != 3 || (inner[0] != 'a' && inner[0] != 'A') || inner[1] != '=' ||
        (inner[2] != '1' && inner[2] != '2' && inner[2] != '4' && inner[2] != '8'))
      return 112;
    plan.align = inner[2] - '0';
    i = close + 1;
    if (i >= s.size() || s[i] != '|') return 112;
  }
  ++i;  // the "|"
  const std::size_t name_end = std::min(s.find(' ', i), s.size());
  plan.routine = s.substr(i, name_end - i);
  i = name_end;
  if (plan.library.empty() || plan.routine.empty()) return 112;

  // The arguments.
  int words = 0;
  for (;;) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    Arg a;
    if (s[i] == '<' || s[i] == '>' || s[i] == '=') {
      a.mode = s[i] == '<' ? Mode::In : s[i] == '>' ? Mode::Out : Mode::InOut;
      ++i;
    }
    if (i < s.size() && s[i] == '}') return 112;
    if (i < s.size() && s[i] == '{') {
      if (a.mode == Mode::Value) return 24;
      a.structure = true;
      ++i;
      std::int64_t offset = 0;
      for (;;) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) return 112;  // "{" not closed
        if (s[i] == '}') {
          ++i;
          break;
        }
        if (s[i] == '<' || s[i] == '>' || s[i] == '=') return 112;
        if (s[i] == '{') return 24;
        Member m;
        m.type = parse_type(s, &i);
        if (m.type == kBadType) return 112;
        if (i < s.size() && s[i] == '[') {
          // A member's count without its "]" leaves the structure's size
          // unknown: a bad description, not the syntax error of an
          // argument's count.
          const std::size_t close = s.find(']', i);
          if (close == std::string::npos) return 112;
          const std::string inner = s.substr(i + 1, close - i - 1);
          if (inner == "*") return 112;
          if (!read_bracket_count(inner, &m.count)) return 112;
          i = close + 1;
        }
        if (is_wide_int(m.type)) return 24;
        // A single float is not taken by pointer, also as a member of a
        // structure whose values go in ("<" or "=").
        if (a.mode != Mode::Out && m.count == kNoCount && is_float_type(m.type)) return 24;
        offset += align_as_required(offset, m.type, plan.align);
        m.offset = offset;
        offset += m.bytes();
        a.members.push_back(m);
      }
      if (a.members.empty()) return 112;
      a.struct_size = (offset + 3) & ~3;
      words += 1;
    } else {
      if (i < s.size() && s[i] == '[') return 24;
      a.type = parse_type(s, &i);
      if (a.type == kBadType) return 112;
      if (i < s.size() && s[i] == '[') {
        const std::size_t close = s.find(']', i);
        if (close == std::string::npos) return 8;
        const std::string inner = s.substr(i + 1, close - i - 1);
        if (inner == "*") {
          if (a.mode != Mode::In && a.mode != Mode::Value) return 112;
          a.count = kStarCount;
        } else {
          if (!read_bracket_count(inner, &a.count)) return 112;
        }
        i = close + 1;
      }
      if (a.mode == Mode::Value) a.count = kNoCount;  // one value whatever the count
      if (is_wide_int(a.type)) return 24;
      if (a.mode == Mode::Value && is_string_type(a.type)) return 24;
      if (a.mode != Mode::Value && a.count == kNoCount && is_float_type(a.type)) return 24;
      words += a.mode == Mode::Value && a.type == F8 ? 2 : 1;
    }
    if (i < s.size() && s[i] != ' ') return 112;
    if (words > kMaxWords) return 104;
    if (a.output()) ++plan.outputs;
    plan.args.push_back(std::move(a));
  }

  // The call interface.
  plan.ffi_args.reserve(plan.args.size());
  for (const Arg& a : plan.args) {
    if (a.mode != Mode::Value || a.structure)
      plan.ffi_args.push_back(&ffi_type_pointer);
    else if (a.type == F4)
      plan.ffi_args.push_back(&ffi_type_float);
    else if (a.type == F8)
      plan.ffi_args.push_back(&ffi_type_double);
    else
      plan.ffi_args.push_back(&ffi_type_sint32);
  }
  ffi_type* rtype = &ffi_type_void;
  if (plan.has_result) {
    if (plan.result_array) rtype = &ffi_type_pointer;
    else if (plan.result_type == F4) rtype = &ffi_type_float;
    else if (plan.result_type == F8) rtype = &ffi_type_double;
    else if (plan.result_type == I8) rtype = &ffi_type_sint64;
    else if (plan.result_type == U8) rtype = &ffi_type_uint64;
    else if (plan.result_type == U4) rtype = &ffi_type_uint32;
    else rtype = &ffi_type_sint32;
  }
  if (ffi_prep_cif(&plan.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(plan.args.size()), rtype,
                   plan.ffi_args.data()) != FFI_OK)
    return 112;
  return 0;
}

// ---- the tables ----------------------------------------------------------------------

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Loaded libraries by name: handles live here only, never in the workspace,
// and stay loaded for the life of the process.
struct Tables {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<Plan>, TextHash, std::equal_to<>> plans;
  std::unordered_map<std::string, void*> libraries;
  std::size_t reads = 0;
};
Tables& tables() {
  static Tables* t = new Tables;  // never destroyed: plans may be used until the process ends
  return *t;
}

// The plan of `text` (internal characters), read into the table when it
// has none. Called with the table locked.
Plan& plan_of(std::string_view text, Tables& tb) {
  if (auto it = tb.plans.find(text); it != tb.plans.end()) return *it->second;
  auto plan = std::make_unique<Plan>();
  std::size_t n = 0;
  // A leading ↑ or ↓ is skipped; the rest is read in host characters.
  if (!text.empty() && (static_cast<std::uint8_t>(text[0]) == 0x59 || static_cast<std::uint8_t>(text[0]) == 0x55)) n = 1;
  if (text.size() - n > 999) {
    plan->error = 112;
  } else {
    std::string host;
    host.reserve(text.size() - n);
    for (std::size_t k = n; k < text.size(); ++k) host.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(text[k]))));
    plan->error = read_plan(host, *plan);
  }
  ++tb.reads;
  Plan& p = *plan;
  tb.plans.emplace(std::string(text), std::move(plan));
  return p;
}

// Binds the plan's routine; answers 0, 88 or 44. Called with the table locked.
int bind(Plan& plan, Tables& tb) {
  if (plan.entry) return 0;
  void* handle = nullptr;
  bool fresh = false;
  if (auto it = tb.libraries.find(plan.library); it != tb.libraries.end()) {
    handle = it->second;
  } else {
    handle = host_load_library(plan.library.c_str());
    if (!handle) return 88;
    fresh = true;
  }
  void* routine = host_find_routine(handle, plan.routine.c_str());
  if (!routine) {
    if (fresh) host_unload_library(handle);
    return 44;
  }
  if (fresh) tb.libraries.emplace(plan.library, handle);
  plan.entry = reinterpret_cast<void (*)()>(routine);
  return 0;
}

// ---- errors --------------------------------------------------------------------------

[[noreturn]] void raise(int code, Ws ws) {
  switch (code) {
    case 4: ws_full(ws);
    case 8: synter(ws);
    case 12: domner(ws);
    case 16: ranker(ws);
    case 20: lener(ws);
    case 24: noncer_1(ws);
    default: error(code, 0, 1, ws);
  }
}

// ---- reading argument values -----------------------------------------------------------

// One element of a simple array as a number or character.
struct Scalar {
  bool ok = false;
  bool is_char = false;
  bool is_float = false;
  bool of_boolean_matrix = false;  // a boolean of an array of rank 2 or more: no integer
  std::int64_t i = 0;
  double f = 0;
  std::uint8_t c = 0;
};

Scalar element(std::uint32_t a, std::uint32_t k, Ws ws) {
  Scalar v;
  if (k >= array_count(a, ws)) return v;
  const std::uint32_t d = array_data(a, ws);
  switch (array_type(a, ws)) {
    case ET_BOOL:
      v.i = (rd32(ws, d + 4 * (k / 32)) >> (31 - k % 32)) & 1;
      v.f = double(v.i);
      v.of_boolean_matrix = array_rank(a, ws) > 1;
      break;
    case ET_INT: v.i = static_cast<std::int32_t>(rd32(ws, d + 4 * k)); v.f = double(v.i); break;
    case ET_FLOAT: std::memcpy(&v.f, ws + d + 8 * k, 8); v.is_float = true; break;
    case ET_CHAR: v.c = rd8(ws, d + k); v.is_char = true; break;
    default: return v;
  }
  v.ok = true;
  return v;
}

// The array of item k of the nested array `a` (0 for none).
std::uint32_t nested_item(std::uint32_t a, std::uint32_t k, Ws ws) {
  if (k >= array_count(a, ws)) return 0;
  const std::uint32_t off = rd32(ws, array_data(a, ws) + 4 * k);
  return off == 0 ? 0 : a + off;
}

// Value k of `a` as one scalar: element k of a simple array (of any rank),
// or item k of a nested one when that item is a scalar, a one-item vector or
// a 1-by-1 matrix.
Scalar nth_value(std::uint32_t a, std::uint32_t k, Ws ws) {
  if (a == 0) return {};
  if (array_type(a, ws) != ET_NESTED) return element(a, k, ws);
  const std::uint32_t item = nested_item(a, k, ws);
  if (item == 0 || array_type(item, ws) == ET_NESTED || array_count(item, ws) != 1 || array_rank(item, ws) > 2)
    return {};
  Scalar v = element(item, 0, ws);
  v.of_boolean_matrix = false;
  return v;
}

// An integer of C type t from v, within the range of that type (a signed
// type's from −2^(bits−1) to 2^(bits−1)−1, an unsigned type's from 0 to
// 2^bits−1); false when v is no such number. A float counts when its
// fraction is at most 1e-6 (a fraction beyond ±0.999999 rounds away from
// zero), whatever its size; a boolean of a matrix is refused.
bool integer_of(const Scalar& v, Ty t, std::int64_t* out) {
  if (!v.ok || v.is_char || v.of_boolean_matrix) return false;
  std::int64_t n = v.i;
  if (v.is_float) {
    if (!(std::fabs(v.f) <= 9.0e15)) return false;
    const double whole = std::trunc(v.f), fraction = v.f - whole;
    n = static_cast<std::int64_t>(whole);
    if (fraction > 0.999999) ++n;
    else if (fraction < -0.999999) --n;
    else if (std::fabs(fraction) > 0.000001) return false;
  }
  const int bits = std::min(8 * size_of(t), 63);
  const bool is_signed = t == I1 || t == I2 || t == I4 || t == I8;
  const std::int64_t lo = is_signed ? -(std::int64_t{1} << (bits - 1)) : 0;
  const std::int64_t hi = is_signed ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
  if (n < lo || n > hi) return false;
  *out = n;
  return true;
}

bool float_of(const Scalar& v, double* out) {
  if (!v.ok || v.is_char) return false;
  *out = v.is_float ? v.f : double(v.i);
  return true;
}

// A character of C type t (C, CU, W, P, PU) as the code the routine sees.
bool char_code_of(const Scalar& v, Ty t, std::uint32_t* out) {
  if (!v.ok || !v.is_char) return false;
  if (t == C || t == P) *out = fontout(v.c);
  else if (t == W) *out = convert_to_unicode(v.c);
  else *out = v.c;
  return true;
}

// Stores one value of type t at `p`; false for a value that does not fit.
bool store(unsigned char* p, Ty t, const Scalar& v) {
  if (is_char_type(t) || is_string_type(t)) {
    std::uint32_t code = 0;
    if (!char_code_of(v, t, &code)) return false;
    if (t == W) {
      const std::uint16_t u = static_cast<std::uint16_t>(code);
      std::memcpy(p, &u, 2);
    } else {
      *p = static_cast<unsigned char>(code);
    }
    return true;
  }
  if (is_float_type(t)) {
    double d = 0;
    if (!float_of(v, &d)) return false;
    if (t == F4) {
      const float f = static_cast<float>(d);
      std::memcpy(p, &f, 4);
    } else {
      std::memcpy(p, &d, 8);
    }
    return true;
  }
  std::int64_t n = 0;
  if (!integer_of(v, t, &n)) return false;
  const std::uint64_t u = static_cast<std::uint64_t>(n);
  switch (size_of(t)) {
    case 1: *p = static_cast<unsigned char>(u); break;
    case 2: { const std::uint16_t x = static_cast<std::uint16_t>(u); std::memcpy(p, &x, 2); break; }
    default: { const std::uint32_t x = static_cast<std::uint32_t>(u); std::memcpy(p, &x, 4); break; }
  }
  return true;
}

// Stores the array value `a` (a simple vector) as `count` elements of type
// t at `p` (kStarCount: all of them), the way a pointer argument or a
// structure member holds it; `in_struct` changes how characters end.
// Answers 0, or 12 for an element that does not fit.
int store_array(unsigned char* p, Ty t, int count, std::uint32_t a, bool in_struct, Ws ws) {
  const std::uint32_t len = array_count(a, ws);
  const int n = count == kStarCount ? static_cast<int>(len) : count;
  const std::size_t size = static_cast<std::size_t>(size_of(t));
  if (is_string_type(t)) {
    const int k = std::min<int>(std::max(n - 1, 0), static_cast<int>(len));
    p[0] = static_cast<unsigned char>(k);
    for (int j = 0; j < k; ++j)
      if (!store(p + 1 + j, t, element(a, static_cast<std::uint32_t>(j), ws))) return 12;
    return 0;
  }
  if (is_char_type(t)) {
    // [*]: every character and a zero; [n]: at most n − 1 and a zero (in a
    // structure at most n, a zero after fewer).
    const int room = count == kStarCount || in_struct ? n : std::max(n - 1, 0);
    const int k = std::min<int>(room, static_cast<int>(len));
    for (int j = 0; j < k; ++j)
      if (!store(p + size * j, t, element(a, static_cast<std::uint32_t>(j), ws))) return 12;
    if (k < n || !in_struct) std::memset(p + size * k, 0, size);
    return 0;
  }
  const int k = std::min<int>(n, static_cast<int>(len));
  if (array_type(a, ws) == ET_INT && (t == I4 || t == U4)) {
    if (t == I4 || k == 0) {
      std::memcpy(p, ws + array_data(a, ws), 4 * static_cast<std::size_t>(k));
      return 0;
    }
  }
  for (int j = 0; j < k; ++j)
    if (!store(p + size * j, t, element(a, static_cast<std::uint32_t>(j), ws))) return 12;
  return 0;
}

// ---- building the result -----------------------------------------------------------------

// A result item as bytes in the workspace object layout, from offset 0 (the
// kind word) to the end of its data.
using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

Bytes header(std::uint8_t type, std::uint32_t rank, const std::uint32_t* shape, std::size_t data_bytes) {
  const std::size_t size = (12 + 4 * rank + data_bytes + 3) & ~std::size_t{3};
  Bytes b(size, 0);
  put32(b, obj::Size, static_cast<std::uint32_t>(size));
  b[obj::Type] = type;
  const std::uint16_t r4 = static_cast<std::uint16_t>(4 * rank);
  std::memcpy(b.data() + obj::Rank4, &r4, 2);
  for (std::uint32_t k = 0; k < rank; ++k) put32(b, obj::Shape + 4 * k, shape[k]);
  return b;
}
std::size_t data_at(std::uint32_t rank) { return 12 + 4 * rank; }

Bytes int_item_bytes(const std::vector<std::int32_t>& v, std::uint32_t rank) {
  const std::uint32_t n = static_cast<std::uint32_t>(v.size());
  Bytes b = header(ET_INT, rank, &n, 4 * v.size());
  if (!v.empty()) std::memcpy(b.data() + data_at(rank), v.data(), 4 * v.size());
  return b;
}
Bytes float_item(const std::vector<double>& v, std::uint32_t rank) {
  const std::uint32_t n = static_cast<std::uint32_t>(v.size());
  Bytes b = header(ET_FLOAT, rank, &n, 8 * v.size());
  if (!v.empty()) std::memcpy(b.data() + data_at(rank), v.data(), 8 * v.size());
  return b;
}
Bytes char_item(const std::string& v, std::uint32_t rank) {
  const std::uint32_t n = static_cast<std::uint32_t>(v.size());
  Bytes b = header(ET_CHAR, rank, &n, v.size());
  if (!v.empty()) std::memcpy(b.data() + data_at(rank), v.data(), v.size());
  return b;
}
Bytes nested_vector(const std::vector<Bytes>& items) {
  const std::uint32_t n = static_cast<std::uint32_t>(items.size());
  std::size_t total = data_at(1) + 4 * items.size();
  for (const Bytes& i : items) total += i.size();
  Bytes b = header(ET_NESTED, 1, &n, total - data_at(1));
  std::size_t at = data_at(1) + 4 * items.size();
  for (std::size_t k = 0; k < items.size(); ++k) {
    put32(b, data_at(1) + 4 * k, static_cast<std::uint32_t>(at));
    std::memcpy(b.data() + at, items[k].data(), items[k].size());
    at += items[k].size();
  }
  return b;
}

// Reads n elements of type t at `p` into an APL vector (or a scalar for
// rank 0), converting as the C layout requires: characters end at a zero
// (C, CU, W), a string's first byte is its length, capped at n.
Bytes convert(const unsigned char* p, Ty t, int n, std::uint32_t rank) {
  if (is_string_type(t)) {
    const int len = std::min<int>(p[0], n);
    std::string s(static_cast<std::size_t>(len), '\0');
    for (int j = 0; j < len; ++j) s[j] = static_cast<char>(t == P ? fontin(p[1 + j]) : p[1 + j]);
    return char_item(s, rank);
  }
  if (is_char_type(t)) {
    std::string s;
    for (int j = 0; j < n; ++j) {
      if (t == W) {
        std::uint16_t u = 0;
        std::memcpy(&u, p + 2 * static_cast<std::size_t>(j), 2);
        if (u == 0 && rank != 0) break;
        s.push_back(static_cast<char>(convert_from_unicode(u)));
      } else {
        if (p[j] == 0 && rank != 0) break;
        s.push_back(static_cast<char>(t == C ? fontin(p[j]) : p[j]));
      }
    }
    return char_item(s, rank);
  }
  if (is_float_type(t)) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      if (t == F4) {
        float f = 0;
        std::memcpy(&f, p + 4 * static_cast<std::size_t>(j), 4);
        v[j] = f;
      } else {
        std::memcpy(&v[j], p + 8 * static_cast<std::size_t>(j), 8);
      }
    }
    return float_item(v, rank);
  }
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  bool wide = false;
  std::vector<double> dv(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    std::int64_t x = 0;
    switch (t) {
      case U1: x = p[j]; break;
      case I1: x = static_cast<std::int8_t>(p[j]); break;
      case U2: { std::uint16_t u; std::memcpy(&u, p + 2 * static_cast<std::size_t>(j), 2); x = u; break; }
      case I2: { std::int16_t u; std::memcpy(&u, p + 2 * static_cast<std::size_t>(j), 2); x = u; break; }
      case U4: { std::uint32_t u; std::memcpy(&u, p + 4 * static_cast<std::size_t>(j), 4); x = u; break; }
      default: { std::int32_t u; std::memcpy(&u, p + 4 * static_cast<std::size_t>(j), 4); x = u; break; }
    }
    // An unsigned word beyond the integers becomes a float, exactly.
    if (x > std::numeric_limits<std::int32_t>::max()) wide = true;
    v[j] = static_cast<std::int32_t>(x);
    dv[j] = double(x);
  }
  return wide ? float_item(dv, rank) : int_item_bytes(v, rank);
}

// The routine's own result (a scalar) from its raw return value.
Bytes scalar_result(Ty t, const ffi_arg& raw, const unsigned char* mem) {
  switch (t) {
    case F4: { float f; std::memcpy(&f, mem, 4); return float_item({double(f)}, 0); }
    case F8: { double d; std::memcpy(&d, mem, 8); return float_item({d}, 0); }
    case I8: case U8: {
      // 64-bit results are kept whole: an integer when they fit, else a float.
      std::uint64_t u;
      std::memcpy(&u, mem, 8);
      if (t == I8) {
        const std::int64_t s = static_cast<std::int64_t>(u);
        if (s >= std::numeric_limits<std::int32_t>::min() && s <= std::numeric_limits<std::int32_t>::max())
          return int_item_bytes({static_cast<std::int32_t>(s)}, 0);
        return float_item({double(s)}, 0);
      }
      if (u <= 0x7FFFFFFFu) return int_item_bytes({static_cast<std::int32_t>(u)}, 0);
      return float_item({double(u)}, 0);
    }
    default: break;
  }
  const std::uint32_t w = static_cast<std::uint32_t>(raw);
  unsigned char b[4];
  std::memcpy(b, &w, 4);
  return convert(b, t, 1, 0);
}

// ---- the room -----------------------------------------------------------------------------

// The bytes of a vector item of n elements of type t in the workspace
// layout; characters and strings keep room for one more.
std::uint64_t item_room(Ty t, std::int64_t n) {
  const std::uint64_t k = static_cast<std::uint64_t>(n);
  const std::uint64_t data = is_float_type(t) ? 8 * k : is_char_type(t) || is_string_type(t) ? k + 1 : 4 * k;
  return (16 + data + 3) & ~std::uint64_t{3};
}

// The bytes of a scalar of type t.
std::uint64_t scalar_room(Ty t) { return is_float_type(t) ? 20 : 16; }

// The bytes of an output structure's item: one vector per member.
std::uint64_t struct_item_room(const Arg& a) {
  std::uint64_t n = 16 + 4 * a.members.size();
  for (const Member& m : a.members) n += item_room(m.type, m.elements());
  return n;
}

// The bytes the result takes before the call: the routine's result (a
// result of unknown length as an empty vector) and every output item, in a
// nested vector when there are several.
std::uint64_t result_room(const Plan& plan) {
  std::uint64_t n = 0;
  std::size_t items = 0;
  if (plan.has_result) {
    const Ty t = plan.result_type;
    n += plan.result_array ? item_room(t, std::max(plan.result_count, 0)) : scalar_room(t);
    ++items;
  }
  for (const Arg& a : plan.args) {
    if (!a.output()) continue;
    n += a.structure ? struct_item_room(a) : item_room(a.type, a.count == kNoCount ? 1 : a.count);
    ++items;
  }
  if (items > 1) n += 16 + 4 * items;
  return n;
}

// The room a call leaves unused: the result, buffers and structures must
// stay this far from the end of the room.
constexpr std::uint64_t kSpareRoom = 100;

// ---- the call ----------------------------------------------------------------------------

// Host memory for one call's buffers, each of exactly the bytes asked for
// (at least one), zeroed and aligned for any C type: a routine that reads
// or writes beyond its declared count leaves them.
class Buffers {
 public:
  unsigned char* take(std::size_t n) {
    blocks_.emplace_back(new (std::nothrow) unsigned char[n == 0 ? 1 : n]());
    return blocks_.back().get();
  }

 private:
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

// Arguments of the routine: one slot per argument, which libffi reads.
union Slot {
  std::int32_t i;
  float f;
  double d;
  void* p;
};

// What an output argument gives after the call.
struct Output {
  const Arg* arg;
  unsigned char* buffer;
  int elements;
};

// The value given for array argument k: item k of a nested right argument,
// or the whole of a simple one; 20 for too few items, 16 for a value that
// is no vector.
int array_value(std::uint32_t right, std::uint32_t k, std::uint32_t* out, Ws ws) {
  if (right == 0) return 20;
  std::uint32_t v = right;
  if (array_type(right, ws) == ET_NESTED) {
    if (array_rank(right, ws) == 0) {
      if (k != 0) return 20;
    } else if (array_count(right, ws) < k + 1) {
      return 20;
    }
    v = nested_item(right, array_rank(right, ws) == 0 ? 0 : k, ws);
    if (v == 0) return 12;
  }
  if (array_rank(v, ws) != 1) return 16;
  if (array_type(v, ws) == ET_NESTED || array_type(v, ws) == ET_OBJREF) return 12;
  *out = v;
  return 0;
}

// The value given for a structure argument k (a nested right argument's
// item); 12 when the right argument is not nested, 20 for too few items,
// 16 for a bad rank.
int struct_value(std::uint32_t right, std::uint32_t k, std::uint32_t* out, Ws ws) {
  if (right == 0 || array_type(right, ws) != ET_NESTED) return 12;
  const std::uint32_t rank = array_rank(right, ws);
  if (rank == 0) {
    if (k != 0) return 16;
  } else if (rank != 1) {
    return 16;
  } else if (array_count(right, ws) < k + 1) {
    return 20;
  }
  const std::uint32_t v = nested_item(right, rank == 0 ? 0 : k, ws);
  if (v == 0) return 12;
  *out = v;
  return 0;
}

// Reads the values of `right` into the routine's arguments. The result
// takes `room` bytes' start, input buffers and structures its end (each
// rounded to 4): one that would come within kSpareRoom of the other is 4,
// before its buffer is taken.
int marshal(const Plan& plan, std::uint32_t right, std::vector<Slot>& slots, std::vector<void*>& values,
            std::vector<Output>& outputs, Buffers& buffers, std::uint64_t room, Ws ws) {
  std::uint64_t used = result_room(plan);
  if (used + kSpareRoom > room) return 4;
  auto take_room = [&](std::uint64_t bytes) {
    used += (bytes + 3) & ~std::uint64_t{3};
    return used + kSpareRoom <= room;
  };
  bool bad = false;
  const std::size_t n = plan.args.size();
  slots.resize(n);
  values.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Arg& a = plan.args[k];
    const std::uint32_t index = static_cast<std::uint32_t>(k);
    Slot& slot = slots[k];
    values[k] = &slot;
    if (a.structure) {
      if (!take_room(static_cast<std::uint64_t>(a.struct_size))) return 4;
      unsigned char* mem = buffers.take(static_cast<std::size_t>(a.struct_size));
      if (!mem) return 4;
      slot.p = mem;
      if (a.mode != Mode::Out) {
        std::uint32_t v = 0;
        if (const int e = struct_value(right, index, &v, ws)) return e;
        std::uint32_t j = 0;
        for (const Member& m : a.members) {
          if (m.count == kNoCount) {
            if (!store(mem + m.offset, m.type, nth_value(v, j, ws))) bad = true;
          } else {
            std::uint32_t mv = 0;
            if (const int e = array_value(v, j, &mv, ws)) {
              if (e != 12) return e;
              bad = true;
            } else if (store_array(mem + m.offset, m.type, m.count, mv, true, ws)) {
              bad = true;
            }
          }
          ++j;
        }
      }
      if (a.output()) outputs.push_back({&a, mem, 0});
      continue;
    }
    if (a.mode == Mode::Value) {
      const Scalar v = nth_value(right, index, ws);
      if (a.type == F4 || a.type == F8) {
        double d = 0;
        if (!float_of(v, &d)) bad = true;
        if (a.type == F4) slot.f = static_cast<float>(d);
        else slot.d = d;
      } else if (is_char_type(a.type)) {
        std::uint32_t code = 0;
        if (!char_code_of(v, a.type, &code)) bad = true;
        slot.i = a.type == C ? static_cast<std::int8_t>(code) : static_cast<std::int32_t>(code);
      } else {
        std::int64_t x = 0;
        if (!integer_of(v, a.type, &x)) bad = true;
        switch (a.type) {
          case I1: slot.i = static_cast<std::int8_t>(x); break;
          case U1: slot.i = static_cast<std::uint8_t>(x); break;
          case I2: slot.i = static_cast<std::int16_t>(x); break;
          case U2: slot.i = static_cast<std::uint16_t>(x); break;
          default: slot.i = static_cast<std::int32_t>(static_cast<std::uint32_t>(x)); break;
        }
      }
      continue;
    }
    // By pointer: a buffer of the declared (or given) count.
    const int size = size_of(a.type);
    std::uint32_t v = 0;
    int elements = 1;
    if (a.count != kNoCount) {
      if (a.mode != Mode::Out) {
        if (const int e = array_value(right, index, &v, ws)) {
          if (e != 12) return e;
          bad = true;
          v = 0;
        }
      }
      elements = a.count == kStarCount ? (v ? static_cast<int>(array_count(v, ws)) : 0) : a.count;
    }
    // Characters end in a zero element; a string begins with its length.
    const std::size_t bytes = static_cast<std::size_t>(elements) * size + (is_char_type(a.type) ? size : 0) +
                              (is_string_type(a.type) ? 1 : 0);
    // An output's buffer is its result item, counted above.
    if (!a.output() && !take_room(bytes)) return 4;
    unsigned char* mem = buffers.take(bytes);
    if (!mem) return 4;
    slot.p = mem;
    if (a.mode != Mode::Out) {
      if (a.count == kNoCount) {
        const Scalar s = nth_value(right, index, ws);
        if (is_string_type(a.type)) {
          mem[0] = 1;
          if (!store(mem + 1, a.type, s)) bad = true;
        } else if (!store(mem, a.type, s)) {
          bad = true;
        }
      } else if (v && store_array(mem, a.type, a.count, v, false, ws)) {
        bad = true;
      }
    }
    if (a.output()) outputs.push_back({&a, mem, elements});
  }
  return bad ? 12 : 0;
}

// The output structure's item: one vector per member.
Bytes struct_item(const Arg& a, const unsigned char* mem) {
  std::vector<Bytes> items;
  items.reserve(a.members.size());
  for (const Member& m : a.members) items.push_back(convert(mem + m.offset, m.type, m.elements(), 1));
  return nested_vector(items);
}

// Copies `b` into a new workspace object and pushes it as the result.
void push_bytes(const Bytes& b, Ws ws) {
  if (b.size() > 0x7FFFFF00u) ws_full(ws);
  const std::uint32_t a = getspc(static_cast<std::uint32_t>(b.size() - 8), ws);
  if (rd32(ws, a + obj::Size) != b.size()) ZEMA_SYSTEM_ERROR(ws);
  std::memcpy(ws + a + 8, b.data() + 8, b.size() - 8);
  push_result(a, ws);
}

}  // namespace

int prepare_external(std::string_view text) {
  Tables& tb = tables();
  std::lock_guard<std::mutex> g(tb.lock);
  try {
    return plan_of(text, tb).error;
  } catch (const std::bad_alloc&) {
    return 4;
  }
}

std::string_view external_description(std::uint32_t fn, Ws ws) {
  const std::uint32_t line = rd32(ws, fn + fnl::Next);
  if (line == 0) return {};
  const std::uint32_t st = line + tl::Body;
  const std::uint32_t n = get_le16(ws, st);
  if (n < 6 || n == 0xFFFF) return {};
  const std::uint32_t end = st + n - 1;  // the last token's tag
  if (rd8(ws, end) != TT_COMMENT) return {};
  const std::uint32_t count = get_le16(ws, end - 2);
  if (count == 0 || count > n) return {};
  std::uint32_t text = end - 2 - count;
  std::uint32_t len = count;
  if (rd8(ws, text) == 0 && len >= 3) {
    text += 3;
    len -= 3;
  }
  return std::string_view(reinterpret_cast<const char*>(ws + text), len);
}

namespace {

// The plan of the description `text`: 0 and `*plan`, or the code of a
// description that cannot be read (4 when memory fails).
int find_plan(std::string_view text, Plan** plan) {
  Tables& tb = tables();
  std::lock_guard<std::mutex> g(tb.lock);
  try {
    *plan = &plan_of(text, tb);
  } catch (const std::bad_alloc&) {
    return 4;
  }
  // The plan is never changed after it is read (only bound), and plans are
  // never removed: the lock guards the table, not the plan.
  return (*plan)->error;
}

// Calls the routine of `plan` with the values of `right` (0: none) read in
// `ws`, and builds the result value into `*result`: the routine's result,
// then one item per output argument (with none, the empty 0 0 integer
// matrix), in `room` bytes. Answers 0, or the error code (nothing called
// when the arguments are refused or do not fit).
int call_external(Plan& plan, std::uint32_t right, std::uint64_t room, Ws ws, Bytes* result) {
  thread_local std::vector<Slot> slots;
  thread_local std::vector<void*> values;
  std::vector<Output> outputs;
  Buffers buffers;
  int code = 0;
  try {
    outputs.reserve(static_cast<std::size_t>(plan.outputs));
    code = marshal(plan, right, slots, values, outputs, buffers, room, ws);
  } catch (const std::bad_alloc&) {
    code = 4;
  }
  if (code) return code;
  {
    Tables& tb = tables();
    std::lock_guard<std::mutex> bg(tb.lock);
    code = bind(plan, tb);
  }
  if (code) return code;

  alignas(16) unsigned char ret[16] = {};
  {
    // The external code runs in the process's own floating-point mode.
    const DefaultFloatMode outside;
    ffi_call(&plan.cif, plan.entry, ret, values.data());
  }

  try {
    std::vector<Bytes> items;
    items.reserve(1 + outputs.size());
    if (plan.has_result) {
      if (plan.result_array) {
        const unsigned char* p = nullptr;
        std::memcpy(&p, ret, sizeof p);
        const Ty t = plan.result_type;
        int n = plan.result_count;
        if (p == nullptr) {
          if (n != 0) return 12;  // nothing may be read through a null pointer
        } else if (n == kNoCount) {
          n = 0;
          if (t == W) {
            for (std::uint16_t u = 1; std::memcpy(&u, p + 2 * n, 2), u != 0;) ++n;
          } else if (t == C || t == CU) {
            n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(p)));
          }
        }
        static const unsigned char kNone[1] = {0};
        items.push_back(convert(p ? p : kNone, t, n, 1));
      } else {
        ffi_arg raw = 0;
        std::memcpy(&raw, ret, sizeof raw);
        items.push_back(scalar_result(plan.result_type, raw, ret));
      }
    }
    for (const Output& o : outputs)
      items.push_back(o.arg->structure ? struct_item(*o.arg, o.buffer) : convert(o.buffer, o.arg->type, o.elements, 1));
    if (items.empty()) {
      const std::uint32_t shape[2] = {0, 0};
      *result = header(ET_INT, 2, shape, 0);
    } else if (items.size() == 1) {
      *result = std::move(items[0]);
    } else {
      *result = nested_vector(items);
    }
  } catch (const std::bad_alloc&) {
    return 4;
  }
  return 0;
}

}  // namespace

int run_external(std::uint32_t fn, bool dyadic, bool niladic, Ws ws) {
  const std::string_view text = external_description(fn, ws);
  if (text.empty()) domner(ws);
  std::uint32_t right = 0;
  if (!niladic) {
    xopafx(kRightMask, hdr::RightDesc, stack_entry_at(2, ws), ws);
    right = desc_array(hdr::RightDesc, ws);
  }
  (void)dyadic;  // the left argument is not used
  Plan* plan = nullptr;
  if (const int e = find_plan(text, &plan)) raise(e, ws);
  // The room: the workspace's free space less getspc's margin below the stack.
  const std::uint32_t available = workspace_available(ws);
  const std::uint64_t room = available > kHeapStackMargin ? available - kHeapStackMargin : 0;
  Bytes result;
  if (const int e = call_external(*plan, right, room, ws, &result)) raise(e, ws);
  push_bytes(result, ws);
  if (!niladic) return ES_FINISH_APPLICATION;
  return end_niladic_call(ws);
}

int execute_external(const std::uint8_t* left, const std::uint8_t* right, const char* descriptor, void* area,
                     int room) {
  (void)left;  // the left argument is not used
  // The result must leave this much of the area unused.
  constexpr std::size_t kSpare = 100;
  if (room < static_cast<int>(kSpare) || area == nullptr) return 4;
  if (descriptor == nullptr || *descriptor == 0) return 12;
  const std::string_view text(descriptor);
  // The right argument is read where it lies, as a value at offset 8 of a
  // block of its own (offset 0 means "no value" to the readers); it comes
  // from the network, so it is checked whole first.
  std::vector<std::uint8_t> block;
  std::uint32_t at = 0;
  if (right) {
    std::uint32_t size = 0;
    std::memcpy(&size, right + 4, 4);
    if (size < 12 || !array_image_sound(std::span<const std::uint8_t>(right, size), false)) return 12;
    try {
      block.resize(8 + std::size_t{size});
    } catch (const std::bad_alloc&) {
      return 4;
    }
    std::memcpy(block.data() + 8, right, size);
    at = 8;
  }
  Plan* plan = nullptr;
  if (const int e = find_plan(text, &plan)) return e;
  Bytes result;
  if (const int e = call_external(*plan, at, static_cast<std::uint64_t>(room), block.data(), &result)) return e;
  if (result.size() + kSpare > static_cast<std::size_t>(room)) return 4;
  std::memcpy(area, result.data(), result.size());
  return 0;
}

std::size_t external_plan_reads() {
  Tables& tb = tables();
  std::lock_guard<std::mutex> g(tb.lock);
  return tb.reads;
}

}  // namespace zema
