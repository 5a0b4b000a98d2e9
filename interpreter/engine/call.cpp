// Defined-function call and return.
#include "interpreter/engine/call.h"
#include "interpreter/engine/function_lines.h"

#include <cstring>

#include "interpreter/engine/assign.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/derived_operand.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/method_calls.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/engine/sysvars.h"
#include "interpreter/output/display.h"
#include "interpreter/output/numfmt.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

// An offset held in 64 bits for the arithmetic of the call and return:
// base + field then folds into one address (the offsets themselves stay
// within the workspace's 32 bits).
using Wide = std::uint64_t;

namespace {

constexpr std::uint32_t kTokenLX = sysvar_token(sysvar::LX), kTokenRL = sysvar_token(sysvar::RL),
                        kTokenCT = sysvar_token(sysvar::CT), kTokenHT = sysvar_token(sysvar::HT),
                        kTokenFC = sysvar_token(sysvar::FC), kTokenPW = sysvar_token(sysvar::PW),
                        kTokenPR = sysvar_token(sysvar::PR);
constexpr std::uint32_t kTabBytes = 22;

bool is_operator_type(std::uint8_t type) { return type >= 11 && type <= 14; }

inline std::uint16_t be16(Ws ws, std::uint32_t at) { return __builtin_bswap16(rd16(ws, at)); }

// The function named by the function entry (entry 1 from the top).
std::uint32_t function_entry(Ws ws) { return stack_entry_at(1, ws); }

std::uint32_t function_symbol(Ws ws) { return entry_of_token(rd16(ws, function_entry(ws) + se::Value)); }

// The function named by the function entry: the method of that name of the
// selected object (hdr::CallingInstance) when it has one, else the name's value.
inline std::uint32_t function_object(Ws ws) {
  if (const std::uint32_t slot = rd32(ws, hdr::CallingInstance))
    if (const std::uint32_t fn = method_function(rd16(ws, function_entry(ws) + se::Value), slot, nullptr, ws)) return fn;
  return rd32(ws, function_symbol(ws) + sym::Value);
}

// Writes the local record at `r`, all twelve bytes: kind, pad, token,
// value, type and pad. The call sets the stack pointer to its lowest record
// once, before the records are filled in, and writes each where it lies.
[[gnu::always_inline]] inline void put_record(Wide r, std::uint8_t kind, std::uint16_t token, std::uint32_t value,
                                              std::uint8_t type, Ws ws) {
  wr32(ws, r, kind | (std::uint32_t{token} << 16));
  wr32(ws, r + 4, value);
  wr32(ws, r + 8, type);
}

// Copies the `n` bytes (a multiple of 4) of an object's body to a new
// object: a small one a word at a time, without a call.
[[gnu::always_inline]] inline void copy_body(Wide to, Wide from, std::uint32_t n, Ws ws) {
  if (n > 64) {
    std::memcpy(ws + to, ws + from, n);
    return;
  }
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, ws + from + i, 8);
    std::memcpy(ws + to + i, &w, 8);
  }
  if (i < n) wr32(ws, to + i, rd32(ws, from + i));
}

// mgarb inline for an object whose release gives nothing up (an argument's
// copy or a label's value at the return): the heap top lowered over it, or
// its bytes counted as garbage; anything else through mgarb.
[[gnu::always_inline]] inline void release_plain(std::uint32_t off, Ws ws) {
  const std::uint8_t k = rd8(ws, off);
  if ((k & kReleased) || !release_gives_nothing_up(off, ws)) {
    mgarb(off, ws);
    return;
  }
  wr8(ws, off, k | kReleased);
  const std::uint32_t size = rd32(ws, off + obj::Size);
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  if (off + size + 4 == top && !state_has(st::Defining, ws)) {
    wr32(ws, hdr::HeapTop, top - size - 4);
    return;
  }
  wr32(ws, hdr::Garbage, rd32(ws, hdr::Garbage) + size + 4);
  const std::uint32_t lowest = rd32(ws, hdr::LowestReleased);
  if (lowest == 0 || lowest >= off) wr32(ws, hdr::LowestReleased, off);
}

// Localises a system variable whose record `r` (at `e`'s token) was just
// pushed: what the record restores and the value the local starts with.
void local_system_variable(std::uint16_t token, std::uint32_t e, std::uint32_t r, Ws ws) {
  const std::uint32_t frame = si_frame(ws);
  switch (token) {
    case kTokenLX:
    case kTokenFC:
      wr32(ws, e + sym::Value, 0);
      if (rd32(ws, r + 4)) set_owner(rd32(ws, r + 4), r, OK_SYMBOL, ws);
      return;
    case kTokenRL: wr8(ws, r, kRecRL); wr32(ws, r + 4, rd32(ws, hdr::QuadRL)); return;
    case kTokenCT: std::memcpy(ws + frame + siframe::Ct, ws + hdr::QuadCT, 10); wr8(ws, r, kRecCT); return;
    case kTokenHT: std::memcpy(ws + frame + siframe::Tabs, sup_tabs(ws), kTabBytes); wr8(ws, r, kRecHT); return;
    default: return;  // the local starts with the outer value
  }
}

// The rarer ways of localising a name held outside any level (`type` its
// type byte, record `r` just pushed): a system variable, or a name whose
// count of uses is full (LIMIT ERROR, the record restoring nothing, nor
// any record of the new level not yet filled in).
[[gnu::noinline]] void local_outer_rare(std::uint16_t token, std::uint32_t e, std::uint32_t r, std::uint8_t type,
                                        Ws ws) {
  if ((type & kSymTypeMask) == SYM_SYSVAR) {
    local_system_variable(token, e, r, ws);
    return;
  }
  // The name keeps its outer value: the record restores nothing.
  wr8(ws, r, kRecEmpty);
  wr32(ws, r + 4, 0);
  wr8(ws, r + 8, 0);
  // The records below it are not filled in yet: clearing the level reads
  // only their kind bytes.
  const std::uint32_t frame = si_frame(ws);
  const std::uint32_t lowest = level_end(frame, ws);
  for (std::uint32_t below = lowest; below < r; below += siframe::RecordSize) wr8(ws, below, kRecEmpty);
  limit_error(ws);
}

// Localises one name into the record at `r`. Inline: the call localises
// its result, argument and local names here one after another; a system
// variable and a full count of uses go to local_outer_rare.
[[gnu::always_inline]] inline void local(std::uint16_t token, std::uint8_t kind, Wide r, Ws ws) {
  const Wide e = entry_of_token(token);
  const std::uint8_t type = rd8(ws, e + sym::Type);
  const std::uint32_t value = rd32(ws, e + sym::Value);
  put_record(r, kind, token, value, type, ws);
  if (!(type & kSymLocalFlag)) {
    const std::uint16_t uses = rd16(ws, e + sym::Uses);
    if ((type & kSymTypeMask) == SYM_SYSVAR || uses == 0xFFFF) [[unlikely]] {
      local_outer_rare(token, e, r, type, ws);
      return;  // a system variable (a full count has raised LIMIT ERROR)
    }
    wr16(ws, e + sym::Uses, uses + 1);
  }
  if (token == rd16(ws, callreg::OwnName)) [[unlikely]] {
    wr16(ws, callreg::OwnName, 0xFFFF);
    wr32(ws, hdr::RunningSymbol, r);
  }
  wr8(ws, e + sym::Type, kSymLocalFlag | SYM_UNDEF);
  wr32(ws, e + sym::Value, 0);
  if ((type & kSymTypeMask) != SYM_UNDEF && value) set_owner(value, r, OK_SYMBOL, ws);
}

// A header slot the call fills (result, argument or operand name): its
// record at `r` (written empty when the slot has no name).
[[gnu::always_inline]] inline void locala(std::uint16_t token, Wide r, Ws ws) {
  if (token == 0)
    put_record(r, kRecEmpty, 0, 0, 0, ws);
  else
    local(token, kRecName, r, ws);
}

// Binds an argument entry to a localised name.
[[gnu::always_inline]] inline void actarg(std::uint16_t token, Wide entry, Ws ws) {
  if (token == 0) return;
  const std::uint8_t cls = rd8(ws, entry + se::Class);
  const std::uint32_t v = rd32(ws, entry + se::Value);
  if (!(cls & kOwnsObject) || v == 0) return;  // a placeholder: the name stays without a value
  const Wide e = entry_of_token(token);
  wr8(ws, entry + se::Class, 0);
  if (may_hold_references(v, ws)) count_value_references(v, ws);
  wr32(ws, e + sym::Value, v);
  wr8(ws, e + sym::Type, kSymLocalFlag | SYM_VAR);
  wr32(ws, v - 4, e);
  wr8(ws, v, OK_SYMBOL);  // written whole: a strand mark goes
}

// Checks an argument entry before the call: a value-less heap entry is
// VALUE ERROR; an entry naming a variable gets a private copy, which goes
// straight into the entry (it owned nothing: what settle_entry would do).
// Answers whether the copy may have moved older objects (it was not made
// at the heap top as it stood: the heap may have been compacted).
[[gnu::always_inline]] inline bool xfarg(Wide entry, Ws ws) {
  const std::uint8_t cls = rd8(ws, entry + se::Class);
  if (cls & kOwnsObject) {
    if (rd32(ws, entry + se::Value) == 0) error(E_VALUE, 3, 1, ws);
    return false;
  }
  const std::uint8_t c = cls & 0x7F;
  if (c != TC_VALUE && c != TC_LEFTARG) return false;
  const std::uint32_t src_sym = entry_of_token(rd16(ws, entry + se::Value));
  // The copy is made whole: spare slots an append left in the value close
  // first.
  close_spare_slots(rd32(ws, src_sym + sym::Value), ws);
  const std::uint32_t size = rd32(ws, rd32(ws, src_sym + sym::Value) + obj::Size);
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::uint32_t copy = getspc_small(size - 8, ws);
  copy_body(copy + 8, rd32(ws, src_sym + sym::Value) + 8, size - 8, ws);
  if (may_hold_references(copy, ws)) count_value_references(copy, ws);
  store_entry(entry, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), rd8(ws, entry + se::Flags), copy}, ws);
  set_owner(copy, entry, OK_STACK, ws);
  return copy != top;
}

void check_arg_type(std::uint32_t entry, Ws ws) {
  const std::uint8_t c = rd8(ws, entry + se::Class) & 0x7F;
  if (c != TC_VALUE && c != TC_LEFTARG) synter_badline(ws);
}

// Restores a system variable's local record `r` (kind `kind`, for the
// symbol entry `e` of `token`) of the level whose frame is at `frame`.
[[gnu::noinline]] void unlcl_system_variable(std::uint32_t r, std::uint8_t kind, std::uint16_t token, std::uint32_t e,
                                             std::uint32_t frame, Ws ws) {
  const std::uint32_t saved = rd32(ws, r + 4);
  wr8(ws, e + sym::Type, rd8(ws, r + 8));
  if (kind == kRecName) {
    if (token == kTokenLX || token == kTokenFC) {
      if (std::uint32_t local_value = rd32(ws, e + sym::Value)) mgarb(local_value, ws);
      wr32(ws, e + sym::Value, saved);
      if (saved) set_owner(saved, e, OK_SYMBOL, ws);
    } else {
      wr32(ws, e + sym::Value, saved);
      if (token == kTokenPR) sup_qpr(static_cast<std::int16_t>(saved), ws);
      if (token == kTokenPW) sup_qpw(static_cast<std::uint16_t>(saved), ws);
    }
  } else if (kind == kRecRL) {
    wr32(ws, hdr::QuadRL, saved);
  } else if (kind == kRecCT) {
    std::memcpy(ws + hdr::QuadCT, ws + frame + siframe::Ct, 10);
  } else if (kind == kRecHT) {
    std::memcpy(sup_tabs(ws), ws + frame + siframe::Tabs, kTabBytes);
  }
}

// A share record (a shared variable's value): the processor number and
// the host's share handle in its third and fourth words.
constexpr std::uint32_t kLocalShareProcessor = 8;
constexpr std::uint32_t kLocalShareHandle = 12;

// Restores one local record (a system variable's through
// unlcl_system_variable). `def_entry` is hdr::DefEntry while a ∇
// definition is open, else 0 (no record lies there).
[[gnu::always_inline]] inline void unlcl(Wide r, std::uint32_t frame, std::uint32_t def_entry, Ws ws) {
  const std::uint8_t kind = rd8(ws, r);
  if (kind == kRecEmpty) return;
  if (kind == kRecControl) {
    if (std::uint32_t v = rd32(ws, r + 4)) mgarb(v, ws);
    return;
  }
  const std::uint16_t token = rd16(ws, r + 2);
  const Wide e = entry_of_token(token);
  const std::uint8_t t = rd8(ws, e + sym::Type) & kSymTypeMask;
  if (t == SYM_SYSVAR) [[unlikely]] {
    unlcl_system_variable(r, kind, token, e, frame, ws);
    return;
  }
  const std::uint32_t saved = rd32(ws, r + 4);
  const std::uint8_t saved_type = rd8(ws, r + 8);
  // A ∇ definition open on the name's global meaning while a level
  // localised it keeps its lines in this record; they go back to the
  // symbol entry below, and the definition goes with them.
  if (def_entry == r) [[unlikely]] wr32(ws, hdr::DefEntry, e);
  if (t != SYM_UNDEF) {
    const std::uint32_t v = rd32(ws, e + sym::Value);
    // A local share ends with its level (a local offer took no use of the
    // name). The state indicator of a workspace read by )COPY holds shares
    // of the session that saved it: none of them is retracted.
    if (t == SYM_SHARED && v && !state_has(st::Copying, ws))
      sup_svr(rdi32(ws, v + kLocalShareProcessor), rd32(ws, v + kLocalShareHandle));
    if (t >= 3 && t <= 16 && t != SYM_UNDEF) {
      if (v) release_plain(v, ws);
    } else if (v) {
      // A local function: its header line and every line chained from it.
      std::uint32_t line = v;
      while (line) {
        const std::uint32_t next = rd32(ws, line + fnl::Next);
        mgarb(line, ws);
        line = next;
      }
    }
  }
  wr32(ws, e + sym::Value, saved);
  wr8(ws, e + sym::Type, saved_type);
  if (!(saved_type & kSymLocalFlag)) {
    const std::uint16_t uses = rd16(ws, e + sym::Uses);
    if (uses <= 1) {
      wr16(ws, e + sym::Uses, 1);
      clnus2(e, ws);
      if (rd8(ws, e + sym::Length) == 0) return;  // the entry is gone
    } else {
      wr16(ws, e + sym::Uses, uses - 1);
    }
  }
  if ((saved_type & kSymTypeMask) != SYM_UNDEF && saved) set_owner(saved, e, OK_SYMBOL, ws);
}

}  // namespace

bool level_stack_empty(Ws ws) { return rd32(ws, hdr::StackPointer) >= level_end(si_frame(ws), ws); }

namespace {

// dfnsu's work, answering also the function object found (`*object`, for
// a defined function), so that the call reads the header where it is.
[[gnu::always_inline]] inline int fetch_header(int* valence_code, std::uint32_t* object, Ws ws) {
  wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) - 1);
  std::memset(ws + callreg::ResultName, 0, callreg::OperatorType - callreg::ResultName);
  wr32(ws, hdr::PrimFlags, 0x300000);
  const std::uint32_t e = function_symbol(ws);
  std::uint8_t type = rd8(ws, e + sym::Type) & kSymTypeMask;
  // A method of the selected object comes first; inside a method a plain
  // name is first a method of the current object, however the engine came
  // to call it (a reduction, an operator's operand, its binding step). The
  // selection stays only for a method.
  // (A name the running method localises is its own, not the member.)
  std::uint32_t fn = 0;
  const std::uint16_t token = rd16(ws, function_entry(ws) + se::Value);
  std::uint32_t slot = rd32(ws, hdr::CallingInstance);
  if (slot == 0 && rd32(ws, hdr::CurrentInstance) != 0 && !local_of_running_level(token, ws))
    slot = rd32(ws, hdr::CurrentInstance);
  if (slot != 0) [[unlikely]] {
    fn = kept_method_function(token, slot, &type, ws);
    wr32(ws, hdr::CallingInstance, fn != 0 ? slot : 0);
  }
  wr8(ws, hdr::HeaderSymType, type);
  if (fn == 0 && (type == SYM_SYSFN0 || type == SYM_SYSFN)) return 0;
  if (type > 2 && !is_operator_type(type)) synter(ws);
  wr32(ws, hdr::PrimCode, 0);
  if (fn == 0) fn = rd32(ws, e + sym::Value);
  const std::uint16_t word = rd16(ws, fn + fnl::HeaderWord);
  *valence_code = static_cast<int>(word & 0xFF) - 1;
  if (word & 0x8000) wr16(ws, callreg::ResultName, be16(ws, fn + fnl::Names));
  *object = fn;
  return 4;
}

}  // namespace

[[gnu::hot]] int dfnsu(int* valence_code, Ws ws) {
  std::uint32_t fn = 0;
  return fetch_header(valence_code, &fn, ws);
}

std::uint32_t header_names(Ws ws) {
  const std::uint32_t fn = function_object(ws);
  return fn + fnl::Names + ((rd16(ws, fn + fnl::HeaderWord) & 0x8000) ? 3 : 0);
}

std::uint32_t running_function(Ws ws) {
  const std::uint32_t at = rd32(ws, hdr::RunningSymbol);
  if (at == kMethodLevel)
    return kept_running_method(rd16(ws, hdr::RunningToken), rd32(ws, hdr::CurrentInstance), ws);
  return running_function_object(ws);
}

namespace {

// save_level_registers and quadus, inline for the call (xfnc) and its
// return (xfnclr).
[[gnu::always_inline]] inline void save_registers(Wide frame, std::uint32_t sp, std::uint32_t cursor, Ws ws) {
  wr32(ws, frame + siframe::Instance, rd32(ws, hdr::CurrentInstance));
  wr32(ws, frame + siframe::RunningSymbol, rd32(ws, hdr::RunningSymbol));
  wr16(ws, frame + siframe::RunningToken, rd16(ws, hdr::RunningToken));
  wr16(ws, frame + siframe::State, engine_state(ws));
  wr32(ws, frame + siframe::Line, rd32(ws, hdr::CurrentLine));
  wr32(ws, frame + siframe::StackPointer, sp);
  wr32(ws, frame + siframe::LineNumber, rd32(ws, hdr::FnLineNumber));
  wr16(ws, frame + siframe::ErrTokens, rd16(ws, hdr::ErrTokenCount));
  const std::uint32_t err_cursor = rd32(ws, hdr::ErrCursor);
  wr16(ws, frame + siframe::ErrCursor, err_cursor < siframe::kNoErrCursor ? err_cursor : siframe::kNoErrCursor);
  wr16(ws, frame + siframe::Tokens, rd32(ws, hdr::TokensTaken));
  wr32(ws, frame + siframe::Cursor, cursor);
  wr8(ws, frame + siframe::SymType, rd8(ws, hdr::RunningSymType));
  wr8(ws, frame + siframe::EvalKind, rd8(ws, hdr::EvalKind));
  wr32(ws, frame + siframe::Trap, rd32(ws, hdr::TrapWord));
  // Whether the levels below read variables is answered when first asked;
  // without the shortcuts, at once.
  wr8(ws, frame + siframe::BelowReads, kBelowReadsUnknown);
  if (!shortcuts_on()) level_reads_below(frame, ws);
}

[[gnu::always_inline]] inline Wide pop_frame(Ws ws) {
  const Wide link = rd32(ws, hdr::SiLink);
  const Wide frame = link - siframe::Link;
  wr32(ws, hdr::SiLink, rd32(ws, link));
  if (rdi16(ws, frame + siframe::Et1) >= 0) {
    wr16(ws, hdr::EtMajor, rd16(ws, frame + siframe::Et1));
    wr16(ws, hdr::EtMinor, rd16(ws, frame + siframe::Et2));
    kill_dead_man(ws);
    if (std::uint32_t msg = rd32(ws, frame + siframe::Pending)) {
      wr32(ws, hdr::ErrorMessage, msg);
      set_owner(msg, hdr::ErrorMessage, OK_WORD, ws);
    }
  }
  const std::uint16_t callee = engine_state(ws);
  wr32(ws, hdr::RunningSymbol, rd32(ws, frame + siframe::RunningSymbol));
  wr16(ws, hdr::RunningToken, rd16(ws, frame + siframe::RunningToken));
  // A copy's mark is the command's, not the level's: it stays while a
  // copy clears the state indicator of the workspace it reads.
  std::uint16_t state = rd16(ws, frame + siframe::State);
  state = static_cast<std::uint16_t>((state & ~(st::AttentionSeen | st::Copying)) |
                                     (callee & (st::AttentionSeen | st::Defining | st::Copying)));
  wr16(ws, hdr::State, state);
  wr32(ws, hdr::CurrentLine, rd32(ws, frame + siframe::Line));
  std::memcpy(ws + hdr::TokenRegister, ws + frame + siframe::Register, 6);
  wr32(ws, hdr::StackPointer, rd32(ws, frame + siframe::StackPointer));
  wr32(ws, hdr::FnLineNumber, rd32(ws, frame + siframe::LineNumber));
  wr32(ws, hdr::TokensTaken, rd16(ws, frame + siframe::Tokens));
  wr16(ws, hdr::ErrTokenCount, rd16(ws, frame + siframe::ErrTokens));
  const std::uint16_t err_cursor = rd16(ws, frame + siframe::ErrCursor);
  wr32(ws, hdr::ErrCursor, err_cursor == siframe::kNoErrCursor ? 0xFFFFFFFFu : err_cursor);
  std::uint32_t cursor = rd32(ws, frame + siframe::Cursor);
  wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~0x08);
  if (cursor & siframe::CursorTraced) {
    cursor &= ~siframe::CursorTraced;
    wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) | 0x08);
  }
  wr32(ws, hdr::LineCursor, cursor);
  wr8(ws, hdr::RunningSymType, rd8(ws, frame + siframe::SymType));
  wr32(ws, hdr::TrapWord, rd32(ws, frame + siframe::Trap));
  wr8(ws, hdr::EvalKind, rd8(ws, frame + siframe::EvalKind));
  wr32(ws, hdr::CurrentInstance, rd32(ws, frame + siframe::Instance));
  if ((rd8(ws, hdr::TokenRegister) & kOwnsObject) && rd32(ws, hdr::TokenRegister + se::Value))
    set_owner(rd32(ws, hdr::TokenRegister + se::Value), hdr::TokenRegister, OK_STACK, ws);
  if (std::uint32_t line = rd32(ws, hdr::CurrentLine)) set_owner(line, hdr::CurrentLine, OK_WORD, ws);
  return frame;
}

}  // namespace

void save_level_registers(std::uint32_t frame, std::uint32_t sp, std::uint32_t cursor, Ws ws) {
  save_registers(frame, sp, cursor, ws);
}

std::uint32_t quadus(Ws ws) { return pop_frame(ws); }

namespace {

// The call of the function object `fn` (the header line dfnsu found),
// found again only when an argument's copy may have moved it.
[[gnu::always_inline]] inline int call_found(Wide fn, Ws ws) {
  // A method: dfnsu left its object selected.
  const bool method = rd32(ws, hdr::CallingInstance) != 0;
  const std::uint32_t left = stack_entry_at(0, ws);
  const std::uint32_t right = stack_entry_at(2, ws);
  const bool moved = xfarg(left, ws);
  if (xfarg(right, ws) || moved) fn = function_object(ws);

  // Room for the frame, its records and the label values.
  // The labels are counted, and the first labelled line kept (its number
  // and place) for their binding below.
  std::uint32_t labels = 0, first_labelled = 0;
  for (std::uint32_t line = rd32(ws, fn + fnl::Next); line; line = rd32(ws, line + fnl::Next))
    if (rd16(ws, line + fnl::Label)) {
      if (labels == 0) first_labelled = line;
      ++labels;
    }
  const std::uint32_t locals = rd16(ws, fn + fnl::Locals);
  const std::uint32_t depth = static_cast<std::uint32_t>(std::max<std::int16_t>(0, rdi16(ws, fn + fnl::Depth)));
  const std::uint32_t count = locals + labels + depth + 5;
  // The stack takes the frame's fixed part (its link word included), the
  // result, argument and operand records, the locals, the labels and one
  // control record per level; each label value is a 16-byte object with its
  // owner word, and every allocation keeps the heap's margin below the stack.
  const std::uint32_t records = 5 + locals + labels + depth + 1;
  const std::uint32_t frame_size = siframe::Link + 4 + records * siframe::RecordSize;
  const std::uint32_t room = 20 * labels + 100;
  const Wide fsym = function_symbol(ws);
  if (rd16(ws, fsym + sym::Uses) == 0xFFFF) limit_error(ws);
  for (;;) {
    const std::uint32_t gap = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
    if (gap > room && gap - room > frame_size) break;
    if (rd32(ws, hdr::Garbage) == 0) xwsfll(ws);
    force_gcol(ws);
    fn = function_object(ws);  // the collection may have moved it
    if (labels) {
      first_labelled = rd32(ws, fn + fnl::Next);
      while (!rd16(ws, first_labelled + fnl::Label)) first_labelled = rd32(ws, first_labelled + fnl::Next);
    }
  }

  // A method's level holds a reference to its object, taken before the
  // frame is begun: nothing can fail from here until its records are
  // filled in but a name's full count of uses.
  if (method) inc_object_reference_count(rd32(ws, hdr::CallingInstance), ws);

  // The frame, directly below the call's entries.
  const Wide sp = rd32(ws, hdr::StackPointer);
  const Wide link = sp - 4;
  const Wide frame = link - siframe::Link;
  wr32(ws, link, rd32(ws, hdr::SiLink));
  wr32(ws, hdr::SiLink, link);
  if (rd8(ws, hdr::OutputBits) & 0x08) {
    wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~0x08);
    wr32(ws, hdr::LineCursor, rd32(ws, hdr::LineCursor) | siframe::CursorTraced);
  }
  if (std::uint32_t line = rd32(ws, hdr::CurrentLine)) set_owner(line, frame + siframe::Line, OK_WORD, ws);
  std::memcpy(ws + frame + siframe::Register, ws + hdr::TokenRegister, 6);
  if ((rd8(ws, hdr::TokenRegister) & kOwnsObject) && rd32(ws, hdr::TokenRegister + se::Value))
    set_owner(rd32(ws, hdr::TokenRegister + se::Value), frame + siframe::Register, OK_STACK, ws);
  wr16(ws, frame + siframe::Et1, 0xFFFF);
  wr16(ws, frame + siframe::Et2, 0xFFFF);
  wr32(ws, frame + siframe::Pending, 0);
  const std::uint8_t rb = rd8(ws, hdr::ResultBits);
  bool save_et = rb & 0x08;
  if (!save_et) {
    save_et = !(rb & 0x04) && state_has(st::NotFunctionLine, ws);
    wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x04);
  }
  if (save_et) {
    if (std::uint32_t msg = rd32(ws, hdr::ErrorMessage)) {
      wr32(ws, frame + siframe::Pending, msg);
      set_owner(msg, frame + siframe::Pending, OK_WORD, ws);
    }
    wr16(ws, frame + siframe::Et1, rd16(ws, hdr::EtMajor) & 0x7FFF);
    wr16(ws, frame + siframe::Et2, rd16(ws, hdr::EtMinor) & 0x7FFF);
    wr16(ws, hdr::EtMajor, 0);
    wr16(ws, hdr::EtMinor, 0);
    wr32(ws, hdr::ErrorMessage, 0);
  }
  save_registers(frame, sp, rd32(ws, hdr::LineCursor), ws);
  wr32(ws, hdr::CurrentInstance, rd32(ws, hdr::CallingInstance));
  wr32(ws, hdr::CallingInstance, 0);
  wr32(ws, hdr::CurrentLine, 0);
  std::memset(ws + hdr::TokenRegister, 0, 6);
  wr16(ws, hdr::ErrTokenCount, 0);
  wr32(ws, hdr::ErrCursor, 0);
  // A call from a trapped line or text passes its errors up to the trap.
  // At a suspension the trap word is the suspended line's (kept in the
  // frame for its resumption): a call typed there traps nothing.
  if (rd32(ws, hdr::TrapWord)) {
    const std::uint16_t caller = rd16(ws, frame + siframe::State);
    if (!(caller & st::NotFunctionLine) || (caller & st::ExecuteRunning)) set_state(st::PassErrors, 0, ws);
    wr32(ws, hdr::TrapWord, 0);
  }
  // The frame holds count + 1 records (siframe::Count is one less), each
  // written whole where it lies as it is filled in, from the frame down;
  // the stack pointer goes to the lowest at once. The one error that can
  // come while they are filled in, a name's full count of uses, marks
  // those not yet filled in empty (local_outer_rare), so that clearing
  // the level restores only what was localised (a method's object was
  // taken before the frame was begun).
  wr16(ws, frame + siframe::Count, count);
  Wide r = frame - siframe::RecordSize;
  wr32(ws, hdr::StackPointer, frame - siframe::RecordSize * (count + 1));

  // The function's own level.
  // A method's lines are found through the current object and the token
  // (running_function); the level holds a reference to that object.
  wr8(ws, hdr::RunningSymType, method ? rd8(ws, hdr::HeaderSymType) : rd8(ws, fsym + sym::Type) & kSymTypeMask);
  wr16(ws, fsym + sym::Uses, rd16(ws, fsym + sym::Uses) + 1);
  wr32(ws, hdr::RunningSymbol, method ? kMethodLevel : fsym);
  if (method) wr16(ws, callreg::OwnName, 0);  // a method's name is no symbol of its own to shadow
  wr16(ws, hdr::RunningToken, token_of_entry(fsym));
  if (rd8(ws, fn + fnl::Marks) & fnmark::Locked) set_state(st::PassErrors, 0, ws);

  // Records: result, left and right arguments, two operands (empty here).
  const std::uint16_t left_name = rd16(ws, callreg::LeftName), right_name = rd16(ws, callreg::RightName);
  locala(rd16(ws, callreg::ResultName), r, ws);
  locala(left_name, r - siframe::RecordSize, ws);
  actarg(left_name, left, ws);
  locala(right_name, r - 2 * siframe::RecordSize, ws);
  actarg(right_name, right, ws);
  locala(rd16(ws, callreg::LeftOperand), r - 3 * siframe::RecordSize, ws);
  locala(rd16(ws, callreg::RightOperand), r - 4 * siframe::RecordSize, ws);
  r -= 5 * siframe::RecordSize;
  const std::uint32_t fentry = sp + kStackEntrySize;
  if (release_entry(load_entry(fentry, ws), ws)) {
    wr8(ws, fentry + se::Class, 0);
    wr8(ws, fentry + se::Flags, 0);
  }
  // Localised names, in header order, after the argument and function names
  // (as many as the header's own form has, whatever the call). Nothing
  // since the room was made has moved the function's lines.
  if (locals != 0) {
    const int code = static_cast<int>(rd16(ws, fn + fnl::HeaderWord) & 0xFF) - 1;
    std::uint32_t cursor = fn + fnl::Names + ((rd16(ws, fn + fnl::HeaderWord) & 0x8000) ? 3 : 0) +
                           2 * (code < 0 ? 1 : code == 0 ? 2 : 3);
    // An operator's header also names its operands, in parentheses.
    const std::uint8_t ftype = rd8(ws, fsym + sym::Type) & kSymTypeMask;
    if (is_operator_type(ftype)) cursor += 2 * static_cast<std::uint32_t>((ftype - 9) / 2) + 2;
    // Localising moves nothing in the heap: fn stays where it is (when the
    // function localises its own name, the record holds the same value).
    for (std::uint32_t i = 0; i < locals; ++i, cursor += 3, r -= siframe::RecordSize)
      local(be16(ws, cursor + 1), kRecName, r, ws);
  }
  // Labels: integer scalars holding their line numbers (no walk when the
  // count above found none, none before the first label nor past the last).
  std::uint32_t n = 1, left_to_bind = labels;
  if (labels)
    for (std::uint32_t line = rd32(ws, fn + fnl::Next); line != first_labelled; line = rd32(ws, line + fnl::Next)) ++n;
  for (std::uint32_t line = first_labelled; line && left_to_bind; line = rd32(ws, line + fnl::Next), ++n) {
    const std::uint16_t label = rd16(ws, line + fnl::Label);
    if (!label) continue;
    --left_to_bind;
    local(label, kRecLabel, r, ws);
    r -= siframe::RecordSize;
    const std::uint32_t e = entry_of_token(label);
    const std::uint32_t top = rd32(ws, hdr::HeapTop);
    const std::uint32_t v = getspc_small(8, ws);
    if (v != top) line = function_line(n, ws);  // the allocation compacted the heap: the line moved
    wr8(ws, v + obj::Type, ET_INT);
    wr16(ws, v + obj::Rank4, 0);
    wr32(ws, v + 12, n);
    wr32(ws, e + sym::Value, v);
    wr8(ws, e + sym::Type, kSymLocalFlag | SYM_LABEL);
    // Its owner, the name (an integer: no references to count).
    wr32(ws, v - 4, e);
    wr8(ws, v + obj::Kind, OK_SYMBOL);
  }
  for (std::uint32_t level = 0; level <= depth; ++level, r -= siframe::RecordSize)
    put_record(r, kRecControl, 0, 0, 0, ws);

  wr32(ws, hdr::FnLineNumber, 0);
  set_state(0, st::ValueAwaited | st::ExecuteRunning | st::NotFunctionLine, ws);
  return ES_FUNCTION_LINE_END;
}

}  // namespace

[[gnu::hot]] int xfnc(Ws ws) { return call_found(function_object(ws), ws); }


[[gnu::hot]] int xfnclr(Ws ws) {
  const int kind = rd8(ws, hdr::RunningSymType) & kSymTypeMask;
  if (kind == SYM_VAR) {
    end_evaluation_level(ws);
    return kind;
  }
  // The function's own use of its symbol (a symbol, or a local record when
  // it localised its own name).
  const std::uint16_t token = rd16(ws, hdr::RunningToken);
  const Wide fsym = entry_of_token(token);
  const std::uint32_t object = rd32(ws, hdr::RunningSymbol) == kMethodLevel ? rd32(ws, hdr::CurrentInstance) : 0;
  const Wide frame = pop_frame(ws);
  wr32(ws, hdr::StackPointer, rd32(ws, hdr::StackPointer) + 12);
  // The result, from the result-name record.
  const Wide result_entry = rd32(ws, hdr::StackPointer);
  const Wide rrec = frame - siframe::RecordSize;
  StackEntry result{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeNoDisplay, 0};
  if (rd8(ws, rrec) != kRecEmpty) {
    const std::uint32_t e = entry_of_token(rd16(ws, rrec + 2));
    if ((rd8(ws, e + sym::Type) & kSymTypeMask) == SYM_VAR && rd32(ws, e + sym::Value)) {
      result.flags = 0;
      result.value = rd32(ws, e + sym::Value);
      wr32(ws, e + sym::Value, 0);
      wr8(ws, e + sym::Type, kSymLocalFlag | SYM_UNDEF);
    }
  }
  store_entry(result_entry, result, ws);
  if (result.value) {
    wr32(ws, result.value - 4, result_entry);
    wr8(ws, result.value, OK_STACK);  // the strand mark goes; the counted mark stays
  }
  // Restore the records, newest first.
  const std::uint32_t records = static_cast<std::uint32_t>(rdi16(ws, frame + siframe::Count)) + 1;
  const std::uint32_t def_entry = state_has(st::Defining, ws) ? rd32(ws, hdr::DefEntry) : 0;
  for (Wide r = frame - siframe::RecordSize * records; r < frame; r += siframe::RecordSize) unlcl(r, frame, def_entry, ws);

  // The use the call took on the function's symbol (given up at once
  // when others remain; the last goes through clnus2, which clears the
  // entry).
  if (rd8(ws, fsym + sym::Length) != 0) {
    const std::uint16_t uses = rd16(ws, fsym + sym::Uses);
    if (uses > 1 && (rd8(ws, fsym + sym::Type) & kSymTypeMask) != SYM_SYSVAR)
      wr16(ws, fsym + sym::Uses, uses - 1);
    else if (uses > 0)
      clnus2(fsym, ws);
  }
  if (object != 0) dec_object_reference_count(object, ws);  // the method level's reference
  return kind;
}

void fnsub(Ws ws) {
  const std::uint16_t token = rd16(ws, hdr::RunningToken);
  if (token == 0 || token == 0xFFFF) return;
  // A method is named through the class that declares it: Class.Method.
  if (const std::uint16_t cls = method_level_class_name(rd32(ws, hdr::RunningSymbol), rd32(ws, hdr::CurrentInstance),
                                                        token, ws)) {
    ldisn(cls, ws);
    cdisp(0x2E, ws);  // .
  }
  ldisn(token, ws);
  cdisp(0x3B, ws);  // [
  fmtint(rdi32(ws, hdr::FnLineNumber), ws);
  ldism(ws);
  cdisp(0x27, ws);  // ]
  pspace(ws);
}

// ---- calls from the dispatch -------------------------------------------------

namespace {

ExternalCallRoute external_route = nullptr;

[[gnu::always_inline]] inline int call_with(bool dyadic, bool niladic, Ws ws) {
  int valence = 0;
  std::uint32_t fn = 0;
  if (fetch_header(&valence, &fn, ws) != 4) ZEMA_SYSTEM_ERROR(ws);
  // The valence first, then a selective-assignment model, then an axis
  // (bytes 4 and 5 of the function entry): a defined function takes none.
  if (niladic ? valence != -1 : dyadic ? valence < 1 : valence < 0) valence_error(ws);
  if (rd8(ws, hdr::SelectBits) & 0x01) domner(ws);
  const std::uint32_t fentry = function_entry(ws);
  if (!niladic && (rd32(ws, fentry + se::Value) >> 16) != 0) axis_error(ws);
  // An external function runs without a level of its own.
  // Room for its result is made before the library is touched: at least
  // 256 bytes beyond the heap's margin below the stack.
  if (rd8(ws, fn + fnl::Marks) & fnmark::External) [[unlikely]] {
    if (!external_route) noncer_1(ws);
    constexpr std::uint32_t kLeastRoom = 256 + 100;
    if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) < kLeastRoom) {
      force_gcol(ws);
      if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) < kLeastRoom) ws_full(ws);
    }
    return external_route(function_object(ws), dyadic, niladic, ws);
  }
  const std::uint32_t cursor = fn + fnl::Names + ((rd16(ws, fn + fnl::HeaderWord) & 0x8000) ? 3 : 0);
  if (niladic) {
    wr32(ws, hdr::TokensTaken, rd32(ws, hdr::TokensTaken) + 1);
    wr16(ws, callreg::OwnName, be16(ws, cursor));
  } else if (dyadic) {
    wr16(ws, callreg::LeftName, be16(ws, cursor));
    wr16(ws, callreg::OwnName, be16(ws, cursor + 2));
    wr16(ws, callreg::RightName, be16(ws, cursor + 4));
  } else {
    if (valence < 1) {
      wr16(ws, callreg::OwnName, be16(ws, cursor));
      wr16(ws, callreg::RightName, be16(ws, cursor + 2));
    } else {
      wr16(ws, callreg::LeftName, be16(ws, cursor));
      wr16(ws, callreg::OwnName, be16(ws, cursor + 2));
      wr16(ws, callreg::RightName, be16(ws, cursor + 4));
    }
  }
  return call_found(fn, ws);
}

}  // namespace

void set_external_call_route(ExternalCallRoute route) { external_route = route; }

int call_operator(bool dyadic, const StackEntry& left_operand, const StackEntry& right_operand, Ws ws) {
  if (dyadic) check_arg_type(stack_entry_at(0, ws), ws);
  check_arg_type(stack_entry_at(2, ws), ws);
  int valence = 0;
  if (dfnsu(&valence, ws) != 4) ZEMA_SYSTEM_ERROR(ws);
  if (dyadic && valence < 1) valence_error(ws);
  if (rd8(ws, hdr::SelectBits) & 0x01) domner(ws);
  const bool two = (rd8(ws, function_symbol(ws) + sym::Type) & kSymTypeMask) >= 13;
  // [L] ( F OP [G] ) R: names are two bytes, parentheses one.
  std::uint32_t cursor = header_names(ws);
  if (valence >= 1) {
    wr16(ws, callreg::LeftName, be16(ws, cursor));
    cursor += 2;
  }
  wr16(ws, callreg::LeftOperand, be16(ws, cursor + 1));
  wr16(ws, callreg::OwnName, be16(ws, cursor + 3));
  cursor += 5;
  if (two) {
    wr16(ws, callreg::RightOperand, be16(ws, cursor));
    cursor += 2;
  }
  wr16(ws, callreg::RightName, be16(ws, cursor + 1));
  const std::uint16_t names[2] = {rd16(ws, callreg::LeftOperand), rd16(ws, callreg::RightOperand)};
  const int state = xfnc(ws);
  const StackEntry operands[2] = {left_operand, right_operand};
  for (int i = 0; i < (two ? 2 : 1); ++i) {
    const std::uint32_t obj = new_derived_object(operands[i], ws);
    const std::uint32_t e = entry_of_token(names[i]);
    if (const std::uint32_t old = rd32(ws, e + sym::Value)) mgarb(old, ws);
    wr32(ws, e + sym::Value, obj);
    wr8(ws, e + sym::Type, kSymLocalFlag | SYM_OPERAND);
    set_owner(obj, e, OK_SYMBOL, ws);
  }
  return state;
}

[[gnu::hot]] int call_defined(int valence, Ws ws) {
  if (valence == 2) check_arg_type(stack_entry_at(0, ws), ws);
  if (valence >= 1) check_arg_type(stack_entry_at(2, ws), ws);
  return call_with(valence == 2, valence == 0, ws);
}

}  // namespace zema
