#include "interpreter/engine/dot_notation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/services.h"

#include "host/charset.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/method_calls.h"
#include "interpreter/engine/properties.h"
#include "interpreter/engine/reduce_operator.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/nested_results.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Stack positions of the chain, from the top.
constexpr std::uint32_t kObjectAt = 0;
constexpr std::uint32_t kNameAt = 2;
constexpr std::uint32_t kAfterAt = 3;
constexpr std::uint32_t kValueAt = 4;

[[noreturn]] void raise_dot_code(int code, Ws ws) {
  switch (code) {
    case E_SYNTAX: synter(ws);
    case E_VALUE: valer(ws);
    case E_DOMAIN: domner(ws);
    default: error(code, 0, 0, ws);
  }
}

// The APL object in `slot`: VALUE ERROR when there is none, NONCE ERROR
// for objects of another architecture.
std::uint32_t apl_object(std::uint32_t slot, Ws ws) {
  const std::uint32_t off = find_object_instance(slot, ws);
  if (off == 0) valer(ws);
  if (rd8(ws, off + pobj::Arch) != 0) noncer_1(ws);
  return off;
}

// The member token of the name entry, checked: a name (no object of its
// own) of a class a member may have; ⎕ names are not members yet.
std::uint16_t member_token(Ws ws) {
  const StackEntry e = load_entry(stack_entry_at(kNameAt, ws), ws);
  switch (e.cls) {
    case TC_VALUE:
    case TC_NAMEDFN:
    case TC_NILADIC:
    case TC_MONOP:
    case TC_DYOP:
    case TC_DERIVED:
    case TC_RESERVED: break;
    default: synter(ws);
  }
  const std::uint16_t token = static_cast<std::uint16_t>(e.value & 0xFFFF);
  const std::uint8_t type = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
  if (type == SYM_SYSVAR || type == SYM_SYSFN0 || type == SYM_SYSFN) noncer_1(ws);
  return token;
}

// The references the object entry holds: SYNTAX ERROR for anything else.
std::uint32_t object_refs(std::uint32_t entry, Ws ws) {
  const std::uint32_t refs = find_ws_entry(entry, ws);
  if (array_type(refs, ws) != ET_OBJREF) synter(ws);
  return refs;
}

std::uint32_t ref_at(std::uint32_t refs, std::uint32_t i, Ws ws) { return rd32(ws, array_data(refs, ws) + 4 * i); }

// The word holding the value of member `token` of the object in `slot`,
// for reading: VALUE ERROR when the property has none.
std::uint32_t readable_value_word(std::uint32_t slot, std::uint16_t token, Ws ws) {
  apl_object(slot, ws);
  const MemberRef m = accessible_member(token, slot, ws);
  if (m.kind != SYM_VAR && m.kind != SYM_UNDEF) noncer_1(ws);  // methods: not built yet
  const std::uint32_t word = property_value_word(slot, token, m, ws);
  if (word == 0) valer(ws);
  return word;
}

// Assigns the array in the word at `value_word` to member `token` of the
// object in `slot`. A member that is no property, or a read-only one, is
// refused for that before its privacy is checked.
void assign_property(std::uint32_t slot, std::uint16_t token, std::uint32_t value_word, Ws ws) {
  apl_object(slot, ws);
  const MemberRef m = internal_class_member(token, slot, ws);
  if (m.kind == 0xFF) valer(ws);
  if (m.kind != SYM_VAR && m.kind != SYM_UNDEF)
    raise_extended_error_ascii(E_DOMAIN, "Cannot assign to class member - not a property", ws);
  if (m.access & kReadOnly) raise_extended_error_ascii(E_DOMAIN, "Cannot assign to read-only property", ws);
  check_member_privacy(m, slot, ws);
  if (const int code = internal_assign_property(slot, token, value_word, m.access, ws)) raise_dot_code(code, ws);
}

// The word holding the array a value entry stands for (its own, or its
// name's value word).
std::uint32_t value_word_of(std::uint32_t entry, Ws ws) {
  find_ws_entry(entry, ws);  // VALUE ERROR for a name without a value
  if (rd8(ws, entry + se::Class) & kOwnsObject) return entry + se::Value;
  return entry_of_token(static_cast<std::uint16_t>(rd32(ws, entry + se::Value) & 0xFFFF)) + sym::Value;
}

// The value on top takes the place of the `depth` entries below it (an
// object they own released).
void replace_below(std::uint32_t depth, Ws ws) {
  StackEntry result;
  unstack(result, ws);
  // Counted before the object entry gives up its reference: a temporary
  // object may hold the only reference to what its member's value holds.
  count_entry_references(result, ws);
  for (std::uint32_t k = 0; k < depth; ++k) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
  const std::uint32_t slot = stack(result, ws);
  if ((result.cls & kOwnsObject) && result.value != 0) set_owner(rd32(ws, slot + se::Value), slot, OK_STACK, ws);
}

// Pushes one array of the objects' shape holding the member's value of
// each object as an item, made simple when every item is a simple scalar of
// one kind; its references are counted when it is kept.
void push_values_of_each(std::uint32_t obj_entry, std::uint16_t token, Ws ws) {
  std::uint32_t refs = object_refs(obj_entry, ws);
  const std::uint32_t rank = array_rank(refs, ws);
  const std::uint32_t n = array_count(refs, ws);
  if (n == 0) {
    const std::uint32_t at = oprslt(0, 4 * rank, ET_INT, 0, ws);
    refs = object_refs(obj_entry, ws);
    for (std::uint32_t k = 0; k < rank; ++k) wr32(ws, at + 4 * k, array_axis(refs, k, ws));
    return;
  }
  // Every value is found (and checked) before anything is allocated, its
  // spare slots closed where it lies, so that its size holds for the copy.
  std::uint64_t extra = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = rd32(ws, readable_value_word(ref_at(refs, i, ws), token, ws));
    close_spare_slots(v, ws);
    extra += rd32(ws, v + obj::Size);
  }
  const std::uint64_t total = extra + 4ull * n + 4ull * rank + 16;
  if (total > 0x7FFFFFF0u) xwsfll(ws);
  need_room(total, ws);
  const std::uint32_t first = oprslt(n, 4 * rank, ET_NESTED, static_cast<std::uint32_t>(extra), ws);
  refs = object_refs(obj_entry, ws);
  for (std::uint32_t k = 0; k < rank; ++k) wr32(ws, first + 4 * k, array_axis(refs, k, ws));
  const std::uint32_t z = first - obj::Shape;
  const std::uint32_t table = first + 4 * rank;
  std::uint32_t at = table + 4 * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = rd32(ws, readable_value_word(ref_at(refs, i, ws), token, ws));
    const std::uint32_t size = rd32(ws, v + obj::Size);
    wr32(ws, table + 4 * i, at - z);
    std::memcpy(ws + at, ws + v, size);
    wr32(ws, at, 0);
    at += size;
  }
  const std::uint8_t type = check_simple(z, ws);
  if (type == ET_NESTED) return;
  const std::uint32_t shape_at = oprslt(n, 4 * rank, type, 0, ws);
  write_simple_image(rd32(ws, stack_entry_at(1, ws) + se::Value), type, shape_at - 4, ws);
  StackEntry simple;
  unstack(simple, ws);
  settle_entry(stack_entry_at(0, ws), simple, ws);  // the nested one goes
}

int read_chain(std::uint16_t token, Ws ws) {
  const std::uint32_t obj_entry = stack_entry_at(kObjectAt, ws);
  const std::uint32_t refs = object_refs(obj_entry, ws);
  if (array_rank(refs, ws) == 0) {
    const std::uint32_t copy = copy_member_value(
        [&] { return readable_value_word(ref_at(object_refs(obj_entry, ws), 0, ws), token, ws); }, ws);
    push_result(copy, ws);
  } else {
    push_values_of_each(obj_entry, token, ws);
  }
  replace_below(kNameAt + 1, ws);
  return ES_BIND;
}

// Assigns the value at stack position `value_at` (below the chain and its
// arrow) through `assign_one(slot, value word)`: to the one object, or
// over an array of objects the value to each (an enclosed scalar's item)
// or its item i to object i; LENGTH or RANK ERROR when its items do not
// match the objects. The value stays, marked as an assignment's result.
template <class AssignOne>
int assign_chain(std::uint32_t value_at, AssignOne assign_one, Ws ws) {
  const std::uint32_t obj_entry = stack_entry_at(kObjectAt, ws);
  const std::uint32_t value_entry = stack_entry_at(value_at, ws);
  std::uint32_t refs = object_refs(obj_entry, ws);
  const std::uint32_t value = find_ws_entry(value_entry, ws);
  if (array_rank(refs, ws) == 0) {
    assign_one(ref_at(refs, 0, ws), value_word_of(value_entry, ws));
  } else {
    const std::uint32_t n = array_count(refs, ws);
    const std::uint32_t items = array_count(value, ws);
    const bool each_item = items == n && n >= 2;
    if (!each_item && items >= 2) {
      if (array_rank(value, ws) == array_rank(refs, ws)) lener(ws);
      ranker(ws);
    }
    // One value for every object: an enclosed scalar gives its item.
    const bool disclose = !each_item && array_type(value, ws) == ET_NESTED && array_rank(value, ws) == 0;
    if (disclose && n != 0) push_item(value_entry, 0, ws);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (each_item) push_item(value_entry, i, ws);
      const std::uint32_t word = each_item || disclose ? stack_entry_at(0, ws) + se::Value : value_word_of(value_entry, ws);
      refs = object_refs(obj_entry, ws);
      assign_one(ref_at(refs, i, ws), word);
      if (each_item) {
        StackEntry e;
        unstack(e, ws);
        release_entry(e, ws);
      }
      if ((i & 0x3FF) == 0x3FF) poll_attention(ws);
    }
    if (disclose && n != 0) {
      StackEntry e;
      unstack(e, ws);
      release_entry(e, ws);
    }
  }
  // The value stays, marked as an assignment's result.
  for (std::uint32_t k = 0; k < value_at; ++k) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
  const std::uint32_t top = stack_entry_at(0, ws);
  wr8(ws, top + se::Flags, rd8(ws, top + se::Flags) | kSeNoDisplay);
  return ES_BIND;
}

DotSystemMember system_member_route = nullptr;

// The ⎕ name the name entry holds, as its number; -1 for another name.
int system_member_number(Ws ws) {
  const StackEntry e = load_entry(stack_entry_at(kNameAt, ws), ws);
  if (e.cls != TC_NAMEDFN && e.cls != TC_NILADIC) return -1;
  const std::uint32_t sym = entry_of_token(static_cast<std::uint16_t>(e.value & 0xFFFF));
  const std::uint8_t type = rd8(ws, sym + sym::Type) & kSymTypeMask;
  if (type != SYM_SYSFN0 && type != SYM_SYSFN) return -1;
  return static_cast<int>(rd32(ws, sym + sym::Value) / 4);
}

// obj.⎕NAME (niladic) or obj.⎕NAME R (monadic, R the value after it),
// the ⎕ name ending a chain whose next entry is at stack position
// `after_at`: the route's result replaces the chain (and R).
int system_member_chain(int number, std::uint32_t after_at, Ws ws) {
  if (system_member_route == nullptr) noncer_1(ws);
  const bool monadic = (rd8(ws, stack_entry_at(after_at - 1, ws) + se::Class) & kClassMask) == TC_NAMEDFN;
  std::uint32_t arg_word = 0;
  if (monadic) {
    const std::uint32_t after = stack_entry_at(after_at, ws);
    if ((rd8(ws, after + se::Class) & kClassMask) != TC_VALUE) synter(ws);
    arg_word = value_word_of(after, ws);
  }
  system_member_route(value_word_of(stack_entry_at(kObjectAt, ws), ws), static_cast<std::uint32_t>(number), arg_word,
                      ws);
  replace_below(monadic ? after_at + 1 : after_at, ws);
  return ES_BIND;
}


// ---- ⎕WI objects ----------------------------------------------------------------------

// Numbers of the ⎕ names a ⎕WI object answers as members.
constexpr int kQuadNL = 37;
constexpr int kQuadDESC = 132;
constexpr int kQuadDS = 145;
constexpr int kQuadCLASSNAME = 149;
// Kept free above a reply written at the heap top, for its adoption.
constexpr std::int64_t kReplyMargin = 256;

[[noreturn]] void wi_error(int code, Ws ws) {
  switch (code) {
    case 4: ws_full(ws);
    case 12: domner(ws);
    case 16: ranker(ws);
    case 20: lener(ws);
    default: error(code, 0, 1, ws);
  }
}

// The free gap at the heap top where a reply is written (compacted once
// when short; WS FULL when still below 256 bytes).
std::int32_t reply_room(Ws ws) {
  auto room = [ws] { return std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop) - kReplyMargin; };
  if (room() < 1024) force_gcol(ws);
  const std::int64_t r = room();
  if (r < 256) ws_full(ws);
  return static_cast<std::int32_t>(std::min<std::int64_t>(r, 0x7FFFFFFF));
}

// The value the ⎕WI system wrote at the heap top becomes a heap object of
// its own, pushed.
void adopt_reply(std::int32_t room, Ws ws) {
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::uint32_t size = rd32(ws, top + obj::Size);
  if (size < obj::Shape || size > static_cast<std::uint32_t>(room)) ws_full(ws);
  std::uint8_t described[4];
  std::memcpy(described, ws + top + obj::Type, 4);
  const std::uint32_t z = getspc(size - 8, ws);
  if (z != top) std::memmove(ws + z + 8, ws + top + 8, size - 8);
  std::memcpy(ws + z + obj::Type, described, 4);
  push_result(z, ws);
}

// A ⎕WI object's dotted chain: the object's name, the names between it and
// the last one, the last one (a property, method or event), and, when the
// last one is a ⎕ name, its number.
struct WiChain {
  std::string top, path, member;
  int quad = -1;
  std::uint32_t after = kAfterAt;  // stack position of the entry after the chain
};

// The member path a chain makes: each name of the chain with a dot after
// it must fit in 1,024 bytes (the last dot becomes the path's end), else
// SYSTEM LIMIT before anything is asked of the object.
constexpr std::size_t kPathRoom = 1024;
void add_to_path(std::size_t& used, std::size_t length, Ws ws) {
  used += length + 1;
  if (used > kPathRoom) error(E_SYSTEM_LIMIT, 0, 0, ws);
}

bool is_member_name_class(std::uint8_t cls) {
  switch (cls) {
    case TC_VALUE:
    case TC_NAMEDFN:
    case TC_NILADIC:
    case TC_MONOP:
    case TC_DYOP:
    case TC_DERIVED:
    case TC_RESERVED: return true;
    default: return false;
  }
}

// The whole chain right of a ⎕WI object: names joined by dots while a
// bound dot and a name follow; a ⎕ name ends it.
WiChain wi_chain(std::uint32_t number, Ws ws) {
  WiChain c;
  c.top = wi_object_name(number);
  std::vector<std::string> names;
  std::size_t used = 0;
  std::uint32_t k = kNameAt;
  for (;;) {
    const StackEntry e = load_entry(stack_entry_at(k, ws), ws);
    if ((e.cls & kOwnsObject) || !is_member_name_class(e.cls)) synter(ws);
    const std::uint32_t sym = entry_of_token(static_cast<std::uint16_t>(e.value & 0xFFFF));
    const std::uint8_t type = rd8(ws, sym + sym::Type) & kSymTypeMask;
    if (type == SYM_SYSFN0 || type == SYM_SYSFN) {
      add_to_path(used, rd8(ws, sym + sym::Length), ws);
      c.quad = static_cast<int>(rd32(ws, sym + sym::Value) / 4);
      names.push_back({});
      break;
    }
    if (type == SYM_SYSVAR) synter(ws);
    names.push_back(symbol_name(sym, ws));
    add_to_path(used, names.back().size(), ws);
    const std::uint32_t next = stack_entry_at(k + 1, ws);
    if ((rd8(ws, next + se::Class) & kClassMask) != TC_BOUNDDOT) break;
    k += 2;
  }
  c.after = k + 1;
  c.member = names.back();
  for (char& ch : c.member) ch = static_cast<char>(ch & 0x7F);  // case-blind
  for (std::size_t i = 0; i + 1 < names.size(); ++i) c.path += (i ? "." : "") + names[i];
  return c;
}

const char* path_or_null(const WiChain& c) { return c.path.empty() ? nullptr : c.path.c_str(); }

// Reads the chain's member into the heap top and pushes it; "DELETED
// OBJECT" for an object that no longer exists when `deleted_text`.
void wi_read(const WiChain& c, const char* property, bool deleted_text, const char* prefix, Ws ws) {
  const std::int32_t room = reply_room(ws);
  const int code = qwi_get_property(property, c.top.c_str(), path_or_null(c), ws + rd32(ws, hdr::HeapTop), room);
  if (code == 88 && deleted_text) {
    push_result(new_char_vector(utf8_to_internal("DELETED OBJECT"), ws), ws);
    return;
  }
  if (code != 0) wi_error(code, ws);
  adopt_reply(room, ws);
  if (prefix == nullptr) return;
  prefix_top(utf8_to_internal(prefix), ws);
}

// obj.⎕NL classes of a ⎕WI object: the names of its properties (2),
// methods (3) and events (8) as a sorted matrix; 10 adds nothing; another
// class is DOMAIN ERROR; an object that no longer exists has none. The
// heap is compacted first; the largest list the object answers, 1,000
// bytes beyond it and the matrix must then fit in the room, else WS FULL:
// one bound for a given set of names, whatever else the heap holds.
void wi_quad_nl(const WiChain& c, std::uint32_t arg, Ws ws) {
  if (!is_numeric_type(array_type(arg, ws)) || array_rank(arg, ws) > 1) domner(ws);
  std::uint32_t mask = 0;
  for (std::uint32_t i = 0; i < array_count(arg, ws); ++i) {
    double x = 0;
    const std::uint32_t d = array_data(arg, ws);
    switch (array_type(arg, ws)) {
      case ET_BOOL: x = (rd32(ws, d + 4 * (i / 32)) >> (31 - i % 32)) & 1; break;
      case ET_INT: x = rdi32(ws, d + 4 * i); break;
      default: std::memcpy(&x, ws + d + 8 * i, 8);
    }
    if (x != std::floor(x) || x < 0 || x > 10) domner(ws);
    mask |= 1u << static_cast<int>(x);
  }
  std::vector<std::string> names;
  const struct { int cls; const char* property; } kinds[] = {{2, "properties"}, {3, "methods"}, {8, "events"}};
  for (std::uint32_t n = 0; n <= 10; ++n) {
    if (!(mask & (1u << n)) || n == 10) continue;
    const char* property = nullptr;
    for (const auto& k : kinds)
      if (k.cls == static_cast<int>(n)) property = k.property;
    if (property == nullptr) domner(ws);
  }
  force_gcol(ws);
  // Every answer is written at the heap top and read there, so the room
  // stays that of the compacted heap.
  const std::int32_t room = reply_room(ws);
  std::uint64_t largest = 0;  // bytes of the largest answer
  bool gone = false;
  for (const auto& k : kinds) {
    if (!(mask & (1u << k.cls))) continue;
    const std::uint32_t at = rd32(ws, hdr::HeapTop);
    const int code = qwi_get_property(k.property, c.top.c_str(), path_or_null(c), ws + at, room);
    if (code == 88) {
      names.clear();
      gone = true;
      break;
    }
    if (code != 0) wi_error(code, ws);
    largest = std::max<std::uint64_t>(largest, rd32(ws, at + obj::Size));
    if (array_type(at, ws) != ET_NESTED || array_rank(at, ws) > 1) noncer_1(ws);
    for (std::uint32_t i = 0; i < array_count(at, ws); ++i) {
      const std::uint32_t item = at + rd32(ws, array_data(at, ws) + 4 * i);
      if (array_type(item, ws) != ET_CHAR || array_rank(item, ws) > 1) noncer_1(ws);
      names.emplace_back(reinterpret_cast<const char*>(ws + array_data(item, ws)), array_count(item, ws));
    }
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t x = i < a.size() ? convert_to_unicode(static_cast<std::uint8_t>(a[i])) : ' ';
      const std::uint16_t y = i < b.size() ? convert_to_unicode(static_cast<std::uint8_t>(b[i])) : ' ';
      if (x != y) return x < y;
    }
    return false;
  });
  std::size_t width = 0;
  for (const std::string& n : names) width = std::max(width, n.size());
  if (names.empty()) width = 0;
  const std::uint32_t shape[2] = {static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(width)};
  const std::uint64_t bytes = std::uint64_t(shape[0]) * shape[1];
  if (bytes > 0x7FFFFF00u) ws_full(ws);
  constexpr std::uint64_t kBeyondLargest = 1000;
  const std::uint64_t matrix = obj::Shape + 4 * 2 + bytes;
  if (!gone && largest + kBeyondLargest + matrix > static_cast<std::uint64_t>(room)) ws_full(ws);
  const std::uint32_t z = new_array(ET_CHAR, 2, shape, ws);
  const std::uint32_t d = array_data(z, ws);
  const std::uint8_t blank = convert_from_unicode(' ');
  for (std::size_t r = 0; r < names.size(); ++r)
    for (std::size_t j = 0; j < width; ++j)
      wr8(ws, d + r * width + j, j < names[r].size() ? static_cast<std::uint8_t>(names[r][j]) : blank);
  push_result(z, ws);
}

// The ⎕ names a ⎕WI member may be: served by the class system functions
// on the object itself (niladic or monadic), by the ⎕WI system, or known
// but not a ⎕WI object's (VALUE ERROR).
constexpr int kQuadBASE = 137, kQuadDF = 140, kQuadSTATE = 141, kQuadHANDLE = 143, kQuadOID = 144,
              kQuadPARENT = 146, kQuadCHILDREN = 147, kQuadCLASSREF = 150, kQuadMEMBERS = 153, kQuadCLONE = 156,
              kQuadREF = 158, kQuadVAL = 159;

bool routed_niladic(int quad) {
  switch (quad) {
    case kQuadREF:
    case kQuadBASE:
    case kQuadPARENT:
    case kQuadHANDLE:
    case kQuadOID:
    case kQuadCHILDREN:
    case kQuadMEMBERS: return true;
    default: return false;
  }
}
bool routed_monadic(int quad) { return quad == kQuadSTATE || quad == kQuadDF || quad == kQuadCLONE; }
bool wi_monadic(int quad) { return quad == kQuadNL || quad == kQuadDESC; }

// A token class right of a ⎕WI member that makes the member a function:
// a value or niladic name (its argument), a slash or an operator.
bool makes_function(std::uint8_t cls) {
  switch (cls) {
    case TC_VALUE:
    case TC_SLASH:
    case TC_NILADIC:
    case TC_EACH:
    case TC_MONOP:
    case TC_DYOP: return true;
    default: return false;
  }
}

// obj.⎕NAME served by the class system functions on the object itself
// (the chain is the object, the dot and the name, or a ⎕WI object's path
// ending in the name; the entry after it is at stack position
// `after_at`). With a value (or what makes a function) right of it the ⎕
// name is a function: one that takes an argument becomes a reference the
// engine applies like a method (a left argument then is DOMAIN ERROR),
// any other is SYNTAX ERROR. Otherwise it is read at once.
int system_member_as_written(int number, std::uint32_t after_at, Ws ws) {
  const std::uint8_t after_cls = rd8(ws, stack_entry_at(after_at, ws) + se::Class) & kClassMask;
  if (!makes_function(after_cls)) return system_member_chain(number, after_at, ws);
  if (!routed_monadic(number) && !wi_monadic(number)) synter(ws);
  return push_system_member_reference(number, after_at, ws);
}

// The ⎕WI object in `slot`: its object number. VALUE ERROR when there is
// none; NONCE ERROR for an object of another kind among ⎕WI ones.
std::uint32_t wi_number(std::uint32_t slot, Ws ws) {
  const std::uint32_t off = find_object_instance(slot, ws);
  if (off == 0) valer(ws);
  if (rd8(ws, off + pobj::Arch) != kWiArchitecture) noncer_1(ws);
  return rd32(ws, off + pobj::Count);
}

// Assigns the array in the word at `value_word` to the chain's member of
// the ⎕WI object in `slot`.
void wi_assign(const WiChain& c, std::uint32_t slot, std::uint32_t value_word, Ws ws) {
  const std::string top = wi_object_name(wi_number(slot, ws));
  if (const int code = qwi_set_property(c.member.c_str(), top.c_str(), path_or_null(c), ws + rd32(ws, value_word)))
    wi_error(code, ws);
}

// Dot notation on a ⎕WI object or an array of them (the first one's
// object number `number`): the whole chain names a member through the
// ⎕WI system.
int wi_dot_notation(std::uint32_t number, Ws ws) {
  const WiChain c = wi_chain(number, ws);
  const std::uint32_t after = stack_entry_at(c.after, ws);
  const std::uint8_t after_cls = rd8(ws, after + se::Class) & kClassMask;
  const bool scalar = array_rank(object_refs(stack_entry_at(kObjectAt, ws), ws), ws) == 0;
  if (after_cls == TC_ASSIGN) {
    if (c.quad >= 0) synter(ws);
    return assign_chain(c.after + 1, [&](std::uint32_t slot, std::uint32_t word) { wi_assign(c, slot, word, ws); },
                        ws);
  }
  if (c.quad >= 0) {
    // Served on the object the reference holds, also at the end of a path:
    // a member object the path reaches inside it has no reference of its
    // own (its class is read along the path, below).
    if (routed_niladic(c.quad) || routed_monadic(c.quad)) return system_member_as_written(c.quad, c.after, ws);
    // Only ⎕NL and ⎕DESC of the rest take an argument.
    if (makes_function(after_cls) && !wi_monadic(c.quad)) synter(ws);
    if (c.quad == kQuadCLASSREF || c.quad == kQuadVAL) valer(ws);
    if (wi_monadic(c.quad)) {
      if (!makes_function(after_cls)) synter(ws);
      return push_wi_method_reference(c.path, c.member, c.quad, c.after, true, ws);
    }
    if (c.quad != kQuadDS && c.quad != kQuadCLASSNAME) synter(ws);
    if (!scalar) return push_wi_method_reference(c.path, c.member, c.quad, c.after, false, ws);
    if (number == kWiSystemObject && c.path.empty())
      push_result(new_char_vector(utf8_to_internal("⎕:System"), ws), ws);
    else
      wi_read(c, "class", true, "⎕:", ws);
    replace_below(c.after, ws);
    return ES_BIND;
  }
  if (makes_function(after_cls)) return push_wi_method_reference(c.path, c.member, -1, c.after, true, ws);
  if (!scalar) return push_wi_method_reference(c.path, c.member, -1, c.after, false, ws);
  wi_read(c, c.member.c_str(), true, nullptr, ws);
  replace_below(c.after, ws);
  return ES_BIND;
}

// ---- objects of external architectures ---------------------------------------------

ExternalMemberRoutes external_routes{};

// The chain right of an external object: its names joined by dots while a
// bound dot and a name follow. A ⎕ name first is the member itself; after
// the first name ⎕REF ends the chain and asks for a reference, and any
// other ⎕ name cuts the chain before its dot (the reference read then
// takes it).
struct ExternalChain {
  std::string path, member;
  int quad = -1;
  bool keep = false;
  std::uint32_t after = kAfterAt;  // stack position of the entry after the chain
};

ExternalChain external_chain(Ws ws) {
  ExternalChain c;
  std::vector<std::string> names;
  std::size_t used = 0;
  std::uint32_t k = kNameAt;
  for (;;) {
    const StackEntry e = load_entry(stack_entry_at(k, ws), ws);
    if ((e.cls & kOwnsObject) || !is_member_name_class(e.cls)) synter(ws);
    const std::uint32_t sym = entry_of_token(static_cast<std::uint16_t>(e.value & 0xFFFF));
    const std::uint8_t type = rd8(ws, sym + sym::Type) & kSymTypeMask;
    if (type == SYM_SYSVAR) synter(ws);
    if (type == SYM_SYSFN0 || type == SYM_SYSFN) {
      const int quad = static_cast<int>(rd32(ws, sym + sym::Value) / 4);
      // ⎕REF, or a ⎕ name first, belongs to the chain; another is cut off.
      if (names.empty() || quad == kQuadREF) add_to_path(used, rd8(ws, sym + sym::Length), ws);
      if (names.empty()) {
        c.quad = quad;
        c.after = k + 1;
      } else {
        c.keep = true;
        c.after = quad == kQuadREF ? k + 1 : k - 1;
      }
      break;
    }
    names.push_back(symbol_name(sym, ws));
    add_to_path(used, names.back().size(), ws);
    c.after = k + 1;
    if ((rd8(ws, stack_entry_at(k + 1, ws) + se::Class) & kClassMask) != TC_BOUNDDOT) break;
    k += 2;
  }
  if (!names.empty()) {
    c.member = names.back();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) c.path += (i ? "." : "") + names[i];
  }
  return c;
}

// Dot notation on an external object or an array of objects whose first
// one is external: the whole chain goes to the library at once.
int external_dot_notation(Ws ws) {
  const ExternalChain c = external_chain(ws);
  const std::uint8_t after_cls = rd8(ws, stack_entry_at(c.after, ws) + se::Class) & kClassMask;
  if (after_cls == TC_ASSIGN) {
    if (c.quad >= 0 || c.keep) synter(ws);
    if (external_routes.assign == nullptr) noncer_1(ws);
    const std::string path = c.path.empty() ? c.member : c.path + "." + c.member;
    return assign_chain(
        c.after + 1,
        [&](std::uint32_t slot, std::uint32_t word) {
          const std::uint32_t off = find_object_instance(slot, ws);
          if (off == 0) valer(ws);
          if (rd8(ws, off + pobj::Arch) <= kWiArchitecture) noncer_1(ws);
          external_routes.assign(slot, path, word, ws);
        },
        ws);
  }
  if (c.quad >= 0) {
    if (routed_niladic(c.quad) || routed_monadic(c.quad)) return system_member_as_written(c.quad, c.after, ws);
    // Only ⎕NL and ⎕DESC of the rest take an argument.
    if (makes_function(after_cls) && !wi_monadic(c.quad)) synter(ws);
    if (wi_monadic(c.quad)) {
      if (!makes_function(after_cls)) synter(ws);
      return push_wi_method_reference({}, {}, c.quad, c.after, true, ws);
    }
    if (c.quad != kQuadDS && c.quad != kQuadCLASSNAME && c.quad != kQuadCLASSREF && c.quad != kQuadVAL) synter(ws);
    return push_wi_method_reference({}, {}, c.quad, c.after, false, ws);
  }
  return push_wi_method_reference(c.path, c.member, -1, c.after, makes_function(after_cls), ws, c.keep);
}

}  // namespace

void set_external_member_routes(const ExternalMemberRoutes& routes) { external_routes = routes; }

void run_external_member(std::uint32_t slot, const std::string& path, const std::string& member, int quad,
                         std::uint32_t arg_entry, bool keep, Ws ws) {
  if (external_routes.member == nullptr) noncer_1(ws);
  external_routes.member(slot, path.empty() ? member : path + "." + member, quad, arg_entry, keep, ws);
}

void set_dot_system_member_route(DotSystemMember route) { system_member_route = route; }

void run_system_member(std::uint32_t slot, int quad, Ws ws) {
  if (system_member_route == nullptr) noncer_1(ws);
  // The one object as a reference of its own, uncounted: the method
  // reference holds it through the call.
  const std::uint32_t z = new_array(ET_OBJREF, 0, nullptr, ws);
  wr32(ws, array_data(z, ws), slot);
  push_result(z, ws);
  system_member_route(stack_entry_at(0, ws) + se::Value, static_cast<std::uint32_t>(quad),
                      value_word_of(stack_entry_at(3, ws), ws), ws);
  StackEntry result, object;
  unstack(result, ws);
  unstack(object, ws);
  release_entry(object, ws);
  set_owner(result.value, stack(result, ws), OK_STACK, ws);
}

void run_wi_member(std::uint32_t slot, const std::string& path, const std::string& member, int quad,
                   std::uint32_t arg_entry, Ws ws) {
  if (wi_monadic(quad) && arg_entry != 0 && find_object_instance(slot, ws) == 0) {
    // No object has no names.
    const std::uint32_t shape[2] = {0, 0};
    return push_result(new_array(ET_CHAR, 2, shape, ws), ws);
  }
  const std::uint32_t number = wi_number(slot, ws);
  WiChain c;
  c.top = wi_object_name(number);
  c.path = path;
  c.member = member;
  c.quad = quad;
  if (quad < 0) {
    if (arg_entry == 0) return wi_read(c, c.member.c_str(), true, nullptr, ws);
    // A method with an argument: the argument written to it, the result read back.
    const std::uint32_t arg = find_ws_entry(arg_entry, ws);
    if (const int code = qwi_set_property(c.member.c_str(), c.top.c_str(), path_or_null(c), ws + arg))
      wi_error(code, ws);
    return wi_read(c, nullptr, false, nullptr, ws);
  }
  if (wi_monadic(quad)) {
    if (arg_entry == 0) synter(ws);
    return wi_quad_nl(c, find_ws_entry(arg_entry, ws), ws);
  }
  if (arg_entry != 0) synter(ws);
  if (number == kWiSystemObject && c.path.empty())
    return push_result(new_char_vector(utf8_to_internal("⎕:System"), ws), ws);
  wi_read(c, "class", true, "⎕:", ws);
}

namespace {

// Whether a name of symbol type `type` stands for a value (or may, a
// member's name in a method): anything but a function that takes
// arguments, an operator or an operand.
bool names_value(std::uint8_t type) {
  switch (type) {
    case SYM_VAR:
    case SYM_CLASS:
    case SYM_SYSFN0:
    case SYM_FN0:
    case SYM_UNDEF:
    case SYM_LABEL:
    case SYM_SYSVAR: return true;
    default: return false;
  }
}

// Whether what the parentheses closed by the ")" at line offset `paren`
// hold ends, at its right, in a value's token (a literal, a name of a
// value, a closing parenthesis or bracket), so that it is a value; not a
// function's or an operator's.
bool ends_in_value(std::uint32_t line, std::uint32_t paren, Ws ws) {
  if (paren < 1) return false;
  const std::uint8_t b = rd8(ws, line + paren - 1);
  if (!(b & 1)) {
    if (paren < 2) return false;
    const auto name = static_cast<std::uint16_t>((std::uint32_t{rd8(ws, line + paren - 2)} << 8) | b);
    return names_value(rd8(ws, entry_of_token(name) + sym::Type) & kSymTypeMask);
  }
  switch (optran(static_cast<std::uint8_t>(b >> 1))) {
    case TC_CONSTANT:
    case TC_RPAREN:
    case TC_RBRACKET:
    case TC_SPECIAL: return true;
    default: return false;
  }
}

}  // namespace

std::uint8_t member_name_class(std::uint16_t token, std::uint8_t cls, std::uint32_t line, std::uint32_t dot, Ws ws) {
  // A ⎕ name binds as the system name it is.
  const std::uint8_t own = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
  if (own == SYM_SYSVAR || own == SYM_SYSFN0 || own == SYM_SYSFN) return cls;
  // A member name whose object is not known yet is a value, not what the
  // name is in the workspace: a value binds nothing right of it, so that
  // the chain, once its object is known, decides (a method reference is
  // read again as the next token and takes the whole expression right of
  // it, rebind_method_reference). Where a function stands left of the dot
  // it is an inner product's, and the name keeps its class.
  constexpr std::uint8_t kUndecided = TC_VALUE;
  if (dot < 2) return cls;
  const std::uint8_t low = rd8(ws, line + dot - 1);
  if (low & 1) {
    // A one-byte token: an index, or parentheses round a value (what they
    // hold ends in a value's token), close an object.
    const std::uint8_t left = optran(static_cast<std::uint8_t>(low >> 1));
    if (left == TC_RBRACKET) return kUndecided;
    if (left != TC_RPAREN) return cls;
    return ends_in_value(line, dot - 1, ws) ? kUndecided : cls;
  }
  // The object's name: two bytes, the right one even. After another dot
  // it is itself a member.
  if (dot >= 3 && rd8(ws, line + dot - 3) == kDotTag) return kUndecided;
  const auto object = static_cast<std::uint16_t>((std::uint32_t{rd8(ws, line + dot - 2)} << 8) | low);
  const std::uint32_t sym_entry = entry_of_token(object);
  const std::uint8_t type = rd8(ws, sym_entry + sym::Type) & kSymTypeMask;
  if (!names_value(type)) return cls;
  if (type != SYM_VAR && type != SYM_CLASS) return kUndecided;
  const std::uint32_t refs = rd32(ws, sym_entry + sym::Value);
  if (refs == 0 || array_type(refs, ws) != ET_OBJREF || array_count(refs, ws) == 0) return kUndecided;
  const std::uint32_t slot = ref_at(refs, 0, ws);
  const std::uint32_t off = find_object_instance(slot, ws);
  if (off != 0 && rd8(ws, off + pobj::Arch) >= kWiArchitecture) {
    // No class declares a ⎕WI or external member: the token right of it (on top of the
    // stack) makes it a function or leaves it a property.
    return makes_function(rd8(ws, stack_entry_at(0, ws) + se::Class) & kClassMask) ? std::uint8_t{TC_NAMEDFN}
                                                                                     : kUndecided;
  }
  if (off == 0 || rd8(ws, off + pobj::Arch) != 0) return kUndecided;
  const MemberRef m = internal_class_member(token, slot, ws);
  if (m.kind == SYM_FN0) return TC_NILADIC;
  if (m.kind == SYM_FN1 || m.kind == SYM_FN2) return TC_NAMEDFN;
  return kUndecided;
}

namespace {

// The end (a workspace offset just past it) of the token of the current
// line whose bytes include line offset `at`; 0 when no statement of the
// line holds it. The statement's opening tag is a token of one byte. A
// token line is walked right to left only: from the end of the statement,
// polling for an attention every 4,096 tokens of a long one.
std::uint32_t token_end_at(std::uint32_t line, std::uint32_t at, Ws ws) {
  const std::uint32_t pos = line + at;
  for (std::uint32_t off = line + tl::Body;;) {
    const std::uint32_t length = get_statement_length(ws, off);
    if (length == 0) return 0;
    const std::uint32_t end = off + length;
    if (pos >= end) {
      off = end;
      continue;
    }
    const std::uint32_t first = off + get_statement_head(ws, off);
    if (pos + 1 < first) return 0;
    if (pos < first) return pos + 1;
    std::uint32_t c = end;
    std::uint32_t steps = 0;
    for (std::uint32_t s = skipsl(c, ws); s > pos; s = skipsl(c, ws)) {
      c = s;
      if ((++steps & 0xFFF) == 0) poll_attention(ws);
    }
    return c;
  }
}

// Gives the token in the token register back to the line, so that the
// next get_token reads it again: the line cursor to its end, its count
// taken back. A copy the register owns of a name's value (a member's, an
// operand's) is released, to be made again; any other value it owns (none
// reaches here: a parenthesised value left of a chain is made only after
// the chain is reduced) cannot be given back. Answers whether it was.
bool give_back_token(Ws ws) {
  const std::uint32_t line = current_line(ws);
  if (line == 0) return false;
  const std::uint32_t end = token_end_at(line, rd32(ws, hdr::LineCursor), ws);
  if (end == 0) return false;
  const StackEntry reg = token_register(ws);
  if (reg.cls & kOwnsObject) {
    const bool name = end - line == rd32(ws, hdr::LineCursor) + 2 && !(rd8(ws, end - 1) & 1);
    if (!name || (reg.flags & kSeSelectiveModel)) return false;
    release_entry(reg, ws);
  }
  set_token_register(null_entry, ws);
  wr32(ws, hdr::LineCursor, end - line);
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) - 1);
  return true;
}

// Whether the token [start, end) of a line is of one byte.
bool token_of_one_byte(std::uint32_t start, std::uint32_t end) { return end - start == 1; }

// The class of the one-byte token at `at`.
std::uint8_t byte_token_class(std::uint32_t at, Ws ws) { return optran(static_cast<std::uint8_t>(rd8(ws, at) >> 1)); }

// The change a one-byte token makes to the depth of parentheses and
// brackets, walking right to left: a closing one enters, an opening one
// leaves.
int depth_step(std::uint32_t at, Ws ws) {
  switch (byte_token_class(at, ws)) {
    case TC_RPAREN:
    case TC_RBRACKET: return 1;
    case TC_LPAREN:
    case TC_LBRACKET: return -1;
    default: return 0;
  }
}

// The number of tokens right of the chain that begins at line offset
// `start` (its leftmost token's first byte) and ends in its member's name:
// the leftmost name written after a dot, and not before one, at the
// chain's own depth of parentheses and brackets (its object holds none
// there: names before a dot, or names inside parentheses or brackets).
// Walked right to left from the statement's end once, keeping for each
// depth the last such name seen (the chain's depth is known only at its
// start); twice when the chain stands deeper than that keeps. Polls as
// token_end_at does. False when no statement holds `start` or no such name
// is there.
bool tokens_right_of_chain(std::uint32_t line, std::uint32_t start, std::uint32_t& right, Ws ws) {
  const std::uint32_t pos = line + start;
  std::uint32_t end = 0;
  for (std::uint32_t off = line + tl::Body;;) {
    const std::uint32_t length = get_statement_length(ws, off);
    if (length == 0) return false;
    if (pos < off + length) {
      if (pos < off + get_statement_head(ws, off)) return false;
      end = off + length;
      break;
    }
    off += length;
  }
  // Walks the tokens from the statement's end to the chain's start, giving
  // `member` each name written after a dot and not before one, with how
  // many tokens lie right of it and its depth; answers the chain's depth.
  std::uint32_t steps = 0;
  const auto walk = [&](auto member) {
    int depth = 0;
    bool dot_right = false;  // the token just walked (right of this one) is a dot
    std::uint32_t walked = 0;
    for (std::uint32_t c = end; c > pos; ++walked) {
      const std::uint32_t s = skipsl(c, ws);
      const bool one_byte = token_of_one_byte(s, c);
      const bool name = c - s == 2 && !(rd8(ws, c - 1) & 1);
      if (name && !dot_right && s > line && rd8(ws, s - 1) == kDotTag) member(walked, depth);
      if (one_byte) depth += depth_step(s, ws);
      dot_right = one_byte && rd8(ws, s) == kDotTag;
      c = s;
      if ((++steps & 0xFFF) == 0) poll_attention(ws);
    }
    return depth;
  };
  // Once, the last (leftmost) name at each depth kept.
  constexpr int kKept = 32;
  std::uint32_t at_depth[kKept];
  bool seen[kKept] = {};
  bool deep = false;
  const int chain_depth = walk([&](std::uint32_t walked, int depth) {
    if (depth < 0 || depth >= kKept) {
      deep = true;
    } else {
      at_depth[depth] = walked;
      seen[depth] = true;
    }
  });
  if (chain_depth >= 0 && chain_depth < kKept) {
    if (!seen[chain_depth]) return false;
    right = at_depth[chain_depth];
    return true;
  }
  // A chain deeper than kept: again, its depth known.
  if (!deep) return false;
  bool found = false;
  walk([&](std::uint32_t walked, int depth) {
    if (depth != chain_depth) return;
    right = walked;
    found = true;
  });
  return found;
}

// The method reference on top of the stack, its chain's tokens taken from
// the line, is to be read again as the next token: it stands for its
// member's name, the token a method's name read as a function would be, so
// that an error in the expression right of it, reduced before it is
// shifted, is shown under its own token. The count goes back to where the
// member's name was taken; the reference keeps the rest of the chain's
// tokens, counted again when it is shifted.
void count_reference_as_member(Ws ws) {
  const std::uint32_t line = current_line(ws);
  std::uint32_t right = 0;
  if (line == 0 || !tokens_right_of_chain(line, rd32(ws, hdr::LineCursor), right, ws)) return;
  const std::uint32_t taken = rd32(ws, hdr::TokensTaken);
  if (right + 1 >= taken) return;
  hold_chain_tokens(stack_entry_at(0, ws), taken - right - 1, ws);
  wr32(ws, hdr::TokensTaken, right + 1);
}

// The method reference a chain became, on top of the stack, over the
// entries right of the chain. A member name whose object was not known
// when it was read was read as a value, which binds nothing right of it
// (5-1 in (⎕THIS).E 5-1 is still three entries); a function's right
// argument is the whole expression right of it. When those entries would
// be reduced first under a function, the reference is read again as the
// next token (the token taken left of the chain given back to the line),
// so that the loop reduces them and then shifts it as it shifts any
// function. Answers the engine's next state.
int rebind_method_reference(Ws ws) {
  if (token_loop_shifts_under_top(TC_DERIVED, ws)) return ES_BIND;
  if (!give_back_token(ws)) return ES_BIND;
  count_reference_as_member(ws);
  popst(ws);
  return ES_BIND;
}

int reduce_chain(Ws ws) {
  {
    const std::uint32_t refs = object_refs(stack_entry_at(kObjectAt, ws), ws);
    if (array_count(refs, ws) != 0) {
      const std::uint32_t off = find_object_instance(ref_at(refs, 0, ws), ws);
      if (off != 0 && rd8(ws, off + pobj::Arch) == kWiArchitecture) {
        return wi_dot_notation(rd32(ws, off + pobj::Count), ws);
      }
      if (off != 0 && rd8(ws, off + pobj::Arch) > kWiArchitecture) return external_dot_notation(ws);
    }
  }
  if (const int number = system_member_number(ws); number >= 0) return system_member_as_written(number, kAfterAt, ws);
  const std::uint16_t token = member_token(ws);
  if ((rd8(ws, stack_entry_at(kAfterAt, ws) + se::Class) & kClassMask) == TC_ASSIGN) {
    return assign_chain(
        kValueAt, [&](std::uint32_t slot, std::uint32_t word) { assign_property(slot, token, word, ws); }, ws);
  }
  // A method of the first object makes the chain a method reference.
  const std::uint32_t refs = object_refs(stack_entry_at(kObjectAt, ws), ws);
  if (array_count(refs, ws) != 0) {
    std::uint8_t kind = 0;
    if (method_function(token, ref_at(refs, 0, ws), &kind, ws) != 0) return push_method_reference(token, kind, ws);
  } else {
    // No object to ask: what follows the chain makes it a function.
    switch (rd8(ws, stack_entry_at(kAfterAt, ws) + se::Class) & kClassMask) {
      case TC_VALUE:
      case TC_SLASH:
      case TC_NILADIC:
      case TC_EACH:
      case TC_MONOP:
      case TC_DYOP: return push_method_reference(token, SYM_FN1, ws);
      default: break;
    }
  }
  return read_chain(token, ws);
}

}  // namespace

int do_dot_notation(Ws ws) {
  const int state = reduce_chain(ws);
  if (state == ES_BIND && is_method_reference(stack_entry_at(0, ws), ws)) return rebind_method_reference(ws);
  return state;
}

}  // namespace zema
