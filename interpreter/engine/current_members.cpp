#include "interpreter/engine/current_members.h"

#include <cstring>
#include <string>

#include "host/charset.h"

#include "interpreter/engine/call.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/function_lines.h"
#include "interpreter/engine/properties.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

bool is_property(std::uint8_t kind) { return kind == SYM_VAR || kind == SYM_UNDEF; }

std::uint32_t member_entry_at(std::uint32_t off, std::uint32_t i) { return off + pobj::Entries + mentry::Size * i; }

// The engine's token class for a method member of symbol type `kind`.
std::uint8_t method_class(std::uint8_t kind) {
  switch (kind) {
    case 0: return TC_NILADIC;
    case 1:
    case 2: return TC_NAMEDFN;
    case 11:
    case 12: return TC_MONOP;
    case 13:
    case 14: return TC_DYOP;
    default: return 0;
  }
}

[[noreturn]] void raise_code(int code, Ws ws) {
  switch (code) {
    case E_SYNTAX: synter(ws);
    case E_VALUE: valer(ws);
    case E_DOMAIN: domner(ws);
    default: error(code, 0, 0, ws);
  }
}

// The object a variable named by `target` refers to (checked as
// assign_current_class_member says).
std::uint32_t target_object(std::uint16_t target, Ws ws) {
  const std::uint32_t e = entry_of_token(target);
  if ((rd8(ws, e + sym::Type) & kSymTypeMask) != SYM_VAR) domner(ws);
  const std::uint32_t v = rd32(ws, e + sym::Value);
  if (array_type(v, ws) != ET_OBJREF) domner(ws);
  if (array_rank(v, ws) > 1) ranker(ws);
  if (array_count(v, ws) != 1) lener(ws);
  return rd32(ws, array_data(v, ws));
}

// The member `token` names in the APL object in `slot`: the object's own
// property entry (`own`, its place among the object's entries at `off`),
// else the member of its class or an ancestor (`member`, kind 0xFF none).
struct ObjectMember {
  std::uint32_t off = 0;
  int own = -1;
  MemberRef member;
  bool instance = false;  // the object is an instance (not a class)
};

// A method object_member found (no entry of the object's own), kept by the
// object's slot and the token while the code generation stays: an object
// freed, its class changed or an entry added to it changes the generation
// (a method call inside a method asks for its member two or three times).
struct KeptObjectMethod {
  KeptMemberAnswer answer;
  bool instance = false;
};
constexpr unsigned kKeptObjectMethodBits = 4;
thread_local KeptObjectMethod kept_object_methods[1u << kKeptObjectMethodBits];

[[gnu::always_inline]] inline ObjectMember object_member(std::uint16_t token, std::uint32_t slot, Ws ws) {
  ObjectMember r;
  KeptObjectMethod& kept = kept_object_methods[kept_answer_place(token, slot, kKeptObjectMethodBits)];
  const std::uint64_t generation = current_code_generation();
  if (kept.answer.holds(token, slot, generation, ws) && slot != 0) {
    r.member = kept.answer.member;
    r.instance = kept.instance;
    return r;
  }
  if (slot == 0 || !object_slot_live(slot, ws)) return r;
  r.off = find_object_instance(slot, ws);
  r.instance = rd8(ws, r.off + obj::Type) == ET_INSTANCE;
  if (rd8(ws, r.off + pobj::Arch) != 0) return r;
  r.own = instance_property_index(r.off, token, ws);
  if (r.own >= 0) {
    r.member.kind = rd8(ws, member_entry_at(r.off, static_cast<std::uint32_t>(r.own)) + mentry::Kind);
    return r;
  }
  r.member = internal_class_member(token, slot, ws);
  if (r.member.kind <= SYM_FN2) kept = KeptObjectMethod{KeptMemberAnswer{ws, generation, slot, token, r.member}, r.instance};
  return r;
}

}  // namespace

CurrentMember find_current_class_member(std::uint16_t token, std::uint32_t slot, Ws ws) {
  CurrentMember r;
  if (slot == 0) slot = rd32(ws, hdr::CurrentInstance);
  const ObjectMember found = object_member(token, slot, ws);
  if (found.own >= 0) {
    r.kind = found.member.kind;
    const std::uint32_t word = member_entry_at(found.off, static_cast<std::uint32_t>(found.own)) + mentry::Value;
    r.word = rd32(ws, word) != 0 ? word : 0;
    return r;
  }
  const MemberRef& m = found.member;
  if (m.kind == 0xFF) return r;
  check_privacy_violation(slot, m.access, ws);
  r.kind = m.kind;
  r.access = m.access;
  if (is_property(m.kind)) r.word = property_value_word(slot, token, m, ws);
  return r;
}

bool local_of_running_level_walk(std::uint16_t token, Ws ws) {
  for (std::uint32_t link = rd32(ws, hdr::SiLink); link != 0 && rd32(ws, link) != 0; link = rd32(ws, link)) {
    const std::uint32_t frame = link - siframe::Link;
    const std::uint16_t count = rd16(ws, frame + siframe::Count);
    if (count == 0xFFFF) continue;  // an evaluation level: no records
    return frame_localises(frame, token, ws);
  }
  return false;
}

namespace {

// A statement of a function's line, named so that the name outlives the
// copy of the line that runs: the function (its header line; for a
// method, its name's token and its object's slot, which find it while the
// code generation stays) and the line's number, or (for a line run where
// it lies) 0 and the line itself; and the statement's end within the
// line. A statement of no function's line (immediate execution, an
// evaluated text) has none (line 0).
struct StatementName {
  std::uint64_t function = 0;
  std::uint32_t line = 0;
  std::uint32_t end = 0;
  std::uint32_t from = 0;  // a span's start within the line, 0 for the whole statement
  bool operator==(const StatementName&) const = default;
};

// The statements statement_names_plain found plain for good (every name
// a system name or one the header of the function whose line holds the
// statement localises, which stays so while that line does), or found to
// name something else (a name that header does not localise, which it
// does not while that line stays: "not plain" only ever sends the
// statement the whole way, so it is kept even where an operand's name
// might be plain at another call), each in the
// place a hash of its name gives, with the workspace and the code
// generation (heap.h) it was found in: a line freed or moved, a function
// replaced, changes the generation, and what was kept before goes.
struct KeptPlainStatement {
  Ws ws = nullptr;
  std::uint64_t generation = 0;
  StatementName name;
  bool plain = false;
};
constexpr std::uint32_t kKeptPlainBits = 8;
thread_local KeptPlainStatement kept_plain[1u << kKeptPlainBits];

std::uint32_t kept_plain_place(const StatementName& s) {
  // Multiplicative: the products' top bits mix every bit of the name.
  const std::uint64_t h = s.function * 0x9E3779B97F4A7C15ull +
                          ((std::uint64_t{s.line} << 32) | (s.end ^ (s.from << 16))) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::uint32_t>(h >> (64 - kKeptPlainBits));
}

// The name of the statement ending at `end` whose line's first statement
// byte is `first`: the running line's copy (hdr::CurrentLine) is named by
// the running function and line number when it is a function's line, any
// other line is one of a function's own lines, run where it lies.
StatementName statement_name(std::uint32_t first, std::uint32_t end, Ws ws) {
  const std::uint32_t line = first - tl::Body;
  if (line != rd32(ws, hdr::CurrentLine)) return {0, line, end - first};
  if (state_has(st::NotFunctionLine, ws)) return {};
  const std::uint32_t n = rd32(ws, hdr::FnLineNumber);
  if (rd32(ws, hdr::RunningSymbol) == kMethodLevel)
    return {(std::uint64_t{1} << 63) | (std::uint64_t{rd16(ws, hdr::RunningToken)} << 32) | rd32(ws, hdr::CurrentInstance),
            n, end - first};
  const std::uint32_t fn = running_function_object(ws);
  if (fn == 0) return {};
  return {fn, n, end - first};
}

}  // namespace

namespace {

// Keeps the statement ending at `end` found plain for the run in place
// `run` (none: nothing), the oldest going when all four are taken.
void keep_for_run(InPlaceRun* run, std::uint32_t end) {
  if (run == nullptr) return;
  if (run->plain_count == 4) {
    for (std::uint32_t i = 1; i < 4; ++i) run->plain[i - 1] = run->plain[i];
    run->plain_count = 3;
  }
  run->plain[run->plain_count++] = end;
}

bool scan_names_plain(std::uint32_t first, std::uint32_t from, std::uint32_t end, const StatementName& name,
                      std::uint64_t generation, KeptPlainStatement& kept, InPlaceRun* run, Ws ws);

// statement_names_plain and span_names_plain: the names from `end` back to
// `from` (0: to the statement's opening tag). The common way, a statement
// kept (or kept for the run), inline; the walk of its names out of line.
bool names_plain(std::uint32_t first, std::uint32_t from, std::uint32_t end, Ws ws) {
  if (rd32(ws, hdr::CurrentInstance) == 0) return true;
  // A run in place keeps the last few statements it found, by their ends
  // alone.
  InPlaceRun* const run = from == 0 ? in_place_run : nullptr;
  if (run != nullptr)
    for (std::uint32_t i = 0; i < run->plain_count; ++i)
      if (run->plain[i] == end) return true;
  const std::uint64_t generation = current_code_generation();
  StatementName name = statement_name(first, end, ws);
  if (from != 0) name.from = from - first + 1;
  KeptPlainStatement& kept = kept_plain[kept_plain_place(name)];
  if (name.line != 0 && kept.ws == ws && kept.generation == generation && kept.name == name) {
    if (!kept.plain) return false;
    keep_for_run(run, end);
    return true;
  }
  return scan_names_plain(first, from, end, name, generation, kept, run, ws);
}

// The walk of the statement's names, what it finds kept.
[[gnu::noinline]] bool scan_names_plain(std::uint32_t first, std::uint32_t from, std::uint32_t end,
                                        const StatementName& name, std::uint64_t generation, KeptPlainStatement& kept,
                                        InPlaceRun* run, Ws ws) {
  // A whole statement of a line run where it lies is kept by its place too.
  const auto keep_place = [&](bool plain) {
    if (name.function == 0 && name.line != 0 && from == 0)
      kept_plain_at(name.line, first + name.end) = KeptPlainPlace{ws, generation, name.line, first + name.end, plain};
  };
  const auto not_plain = [&] {
    if (name.line != 0) kept = KeptPlainStatement{ws, generation, name, false};
    keep_place(false);
    return false;
  };
  std::uint32_t c = end;
  std::uint16_t last = 0;  // the last name found plain
  bool for_good = true;    // no name found plain only for now (an operand's)
  const auto plain = [&] {
    if (for_good && name.line != 0) kept = KeptPlainStatement{ws, generation, name, true};
    if (for_good) keep_place(true);
    keep_for_run(run, end);
    return true;
  };
  const std::uint32_t lowest = from != 0 ? from : first;
  while (c > lowest) {
    const std::uint8_t tag = rd8(ws, --c);
    if (tag == TT_STATEMENT) return from == 0 ? plain() : not_plain();
    if (!(tag & 1)) {
      // A name: its high byte before it.
      if (c == lowest) return not_plain();
      const std::uint16_t token = static_cast<std::uint16_t>((rd8(ws, --c) << 8) | tag);
      if (token == last) continue;
      last = token;
      const std::uint8_t type = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
      if (type == SYM_SYSVAR || type == SYM_SYSFN0 || type == SYM_SYSFN) continue;
      if (type == SYM_OPERAND) {
        for_good = false;
        continue;
      }
      if (!local_of_running_level(token, ws)) return not_plain();
      continue;
    }
    if (!skip_token_back(ws, lowest, c, tag)) return not_plain();
  }
  return from != 0 && c == from ? plain() : not_plain();
}

}  // namespace

bool statement_names_plain_found(std::uint32_t first, std::uint32_t end, Ws ws) { return names_plain(first, 0, end, ws); }

bool span_names_plain(std::uint32_t first, std::uint32_t from, std::uint32_t end, Ws ws) {
  if (from >= end) return true;
  return names_plain(first, from, end, ws);
}

bool frame_localises(std::uint32_t frame, std::uint16_t token, Ws ws) {
  const std::uint32_t n = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
  const auto names = [&](std::uint32_t r) {
    const std::uint8_t kind = rd8(ws, r);
    return (kind == kRecName || kind == kRecLabel) && rd16(ws, r + 2) == token;
  };
  // The guess was found from a frame at this place, whose records lie at
  // whole records below it: it is one of this frame's when within its
  // count, and must still hold the name.
  LocalisedAt& guess = localised_at[token & 63];
  if (guess.frame == frame && frame - guess.record <= n * siframe::RecordSize && names(guess.record)) return true;
  for (std::uint32_t i = 1; i <= n; ++i) {
    const std::uint32_t r = frame - i * siframe::RecordSize;
    if (names(r)) {
      guess = LocalisedAt{frame, r};
      return true;
    }
  }
  return false;
}

int quad_this_number() {
  std::uint8_t name[12]{};
  const std::string text = utf8_to_internal("⎕THIS");
  std::memcpy(name, text.data(), text.size() < sizeof name ? text.size() : sizeof name);
  return system_function_number(name);
}

int this_method_kind(std::uint16_t token, Ws ws) {
  const std::uint32_t slot = rd32(ws, hdr::CurrentInstance);
  if (slot == 0 || local_of_running_level(token, ws)) return -1;
  const ObjectMember found = object_member(token, slot, ws);
  if (!found.instance || found.own >= 0 || (found.member.kind != SYM_FN1 && found.member.kind != SYM_FN2)) return -1;
  return found.member.kind;
}

int current_member_kind(std::uint16_t token, Ws ws) {
  const std::uint32_t slot = rd32(ws, hdr::CurrentInstance);
  if (slot == 0 || never_member(rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask) ||
      local_of_running_level(token, ws))
    return -1;
  const std::uint8_t kind = object_member(token, slot, ws).member.kind;
  return kind == 0xFF ? -1 : kind;
}

bool is_current_member_name(std::uint16_t token, Ws ws) {
  if (rd32(ws, hdr::CurrentInstance) == 0 || local_of_running_level(token, ws)) return false;
  return find_current_class_member(token, 0, ws).kind != 0xFF;
}

bool current_member_entry(std::uint16_t token, StackEntry& out, Ws ws) {
  if (rd32(ws, hdr::CurrentInstance) == 0) return false;
  const std::uint8_t type = rd8(ws, entry_of_token(token) + sym::Type) & kSymTypeMask;
  if (never_member(type)) return false;
  if (local_of_running_level(token, ws)) return false;
  // A method of the running object: no privacy to check, its class alone.
  if (const ObjectMember found = object_member(token, rd32(ws, hdr::CurrentInstance), ws);
      found.own < 0 && found.member.kind <= SYM_FN2) {
    out = StackEntry{method_class(found.member.kind), 0, token};
    return true;
  }
  const CurrentMember m = find_current_class_member(token, 0, ws);
  if (m.kind == 0xFF) return false;
  if (!is_property(m.kind)) {
    const std::uint8_t cls = method_class(m.kind);
    if (cls == 0) return false;
    out = StackEntry{cls, 0, token};
    return true;
  }
  // A target of ←: next to the arrow, or in a list of names, whose names
  // read so far stand as ")" entries above the arrow.
  std::uint32_t above = 0;
  while (entry_class(above, ws) == TC_RPAREN) ++above;
  if (entry_class(above, ws) == TC_ASSIGN) {
    out = StackEntry{TC_VALUE, 0, token};
    return true;
  }
  if (entry_class(0, ws) == TC_INDEXLIST && entry_class(1, ws) == TC_ASSIGN) noncer_1(ws);
  // A property without a value is read as a name without one: ⎕ET 3 1.
  if (m.word == 0) error(E_VALUE, 3, 1, ws);
  const std::uint32_t copy =
      copy_member_value([&] { return find_current_class_member(token, 0, ws).word; }, ws);
  set_owner(copy, hdr::TokenRegister, OK_STACK, ws);
  out = StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, copy};
  return true;
}

void assign_current_class_member(std::uint16_t token, std::uint16_t target, std::uint32_t value_word, Ws ws) {
  const std::uint32_t slot = target == 0 ? rd32(ws, hdr::CurrentInstance) : target_object(target, ws);
  if (slot == 0 || !object_slot_live(slot, ws)) noncer_1(ws);
  const CurrentMember m = find_current_class_member(token, slot, ws);
  if (m.kind == 0xFF) valer(ws);
  if (!is_property(m.kind))
    raise_extended_error_ascii(E_DOMAIN, "Cannot assign to class member - not a property", ws);
  if (m.access & kReadOnly) raise_extended_error_ascii(E_DOMAIN, "Cannot assign to read-only property", ws);
  if (const int code = internal_assign_property(slot, token, value_word, m.access, ws)) raise_code(code, ws);
}

int assign_current_member_name(std::uint16_t token, std::uint32_t value_entry, bool strand, Ws ws) {
  if (!is_current_member_name(token, ws)) return -1;
  find_ws_entry(value_entry, ws);  // VALUE ERROR for a name without a value
  const StackEntry v = load_entry(value_entry, ws);
  const std::uint32_t word = (v.cls & kOwnsObject)
                                 ? value_entry + se::Value
                                 : entry_of_token(static_cast<std::uint16_t>(v.value & 0xFFFF)) + sym::Value;
  assign_current_class_member(token, 0, word, ws);
  if (strand) {
    // The item made for this name is not kept by anything else.
    release_entry(load_entry(value_entry, ws), ws);
    store_entry(value_entry, StackEntry{TC_VALUE, 0, 0}, ws);
    return ES_NEXT_TOKEN;
  }
  // The value, not the member's name, is the assignment's result.
  StackEntry arrow, value;
  unstack(arrow, ws);
  unstack(value, ws);
  release_entry(arrow, ws);
  value.flags |= kSeNoDisplay;
  settle_entry(hdr::TokenRegister, value, ws);
  return ES_NEXT_TOKEN;
}

}  // namespace zema
