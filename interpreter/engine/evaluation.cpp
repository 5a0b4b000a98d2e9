// ⍎, ⎕EA, ⎕EC and ⎕ input: evaluation levels of the state indicator.
#include "interpreter/engine/evaluation.h"

#include <cstring>

#include "interpreter/engine/call.h"
#include "interpreter/engine/control.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/selective_assign.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/line.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/output/display.h"
#include "interpreter/output/show.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Header byte hdr::MiscBits bit: a handler has set up a line to run, which
// the end of the application (do_xmnopd) starts.
constexpr std::uint8_t kEvaluationLineToRun = 0x40;
// Free bytes an evaluation level needs besides its frame.
constexpr std::uint32_t kLevelRoom = 100;
constexpr std::uint8_t kQuadColonPrompt[] = {0x4C, 0x3E};  // ⎕:

// The word that holds the array a value entry stands for: the entry's own
// value word, or its name's symbol value word.
std::uint32_t evaluation_value_slot(std::uint32_t entry, Ws ws) {
  if (rd8(ws, entry + se::Class) & kOwnsObject) return entry + se::Value;
  return entry_of_token(rd16(ws, entry + se::Value)) + sym::Value;
}

// Makes room for `bytes` in the free gap (compacting), or WS FULL.
void evaluation_need_room(std::uint32_t bytes, Ws ws) {
  for (;;) {
    const std::uint32_t gap = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
    if (gap > bytes) return;
    if (rd32(ws, hdr::Garbage) == 0) xwsfll(ws);
    force_gcol(ws);
  }
}

// ⎕WE's continuation after a callback (set_window_callback_return).
WindowCallbackReturn window_callback_return = nullptr;
WindowCallbackAbandoned window_callback_abandoned = nullptr;

// Ends a callback's level (its value, if any, already off the stack) and
// goes back to ⎕WE.
int end_window_callback(Ws ws);

bool at_text_level(Ws ws) {
  const std::uint16_t s = engine_state(ws);
  return (s & st::ExecuteRunning) && (s & st::NotFunctionLine) && (s & st::ValueAwaited) && !si_empty(ws);
}
bool at_quad_level(Ws ws) {
  const std::uint16_t s = engine_state(ws);
  return !(s & st::ExecuteRunning) && (s & st::ValueAwaited) && !si_empty(ws) &&
         rd8(ws, hdr::EvalKind) == evk::QuadInput;
}

// Opens an evaluation level: a frame that saves the engine's words as a
// call does (quadus puts them back), without local records.
void open_level(std::uint8_t kind, Ws ws) {
  evaluation_need_room(siframe::Size + kLevelRoom, ws);
  const std::uint32_t sp = rd32(ws, hdr::StackPointer);
  const std::uint32_t link = sp - 4;
  const std::uint32_t frame = link - siframe::Link;
  std::memset(ws + frame, 0, siframe::Link);
  wr32(ws, link, rd32(ws, hdr::SiLink));
  wr32(ws, hdr::SiLink, link);
  std::uint32_t cursor = rd32(ws, hdr::LineCursor);
  if (rd8(ws, hdr::OutputBits) & 0x08) {
    wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~0x08);
    cursor |= siframe::CursorTraced;
  }
  if (std::uint32_t line = rd32(ws, hdr::CurrentLine)) set_owner(line, frame + siframe::Line, OK_WORD, ws);
  std::memcpy(ws + frame + siframe::Register, ws + hdr::TokenRegister, 6);
  if ((rd8(ws, hdr::TokenRegister) & kOwnsObject) && rd32(ws, hdr::TokenRegister + se::Value))
    set_owner(rd32(ws, hdr::TokenRegister + se::Value), frame + siframe::Register, OK_STACK, ws);
  wr16(ws, frame + siframe::Count, 0xFFFF);  // no records
  wr16(ws, frame + siframe::Et1, 0xFFFF);
  wr16(ws, frame + siframe::Et2, 0xFFFF);
  if (kind == evk::ExecCatch) {
    // ⎕EC leaves the error state it found: ⎕ET and the last report wait in
    // the frame while the text runs, and the level's end puts them back
    // (quadus), however the text ends.
    if (const std::uint32_t report = rd32(ws, hdr::ErrorMessage)) {
      wr32(ws, frame + siframe::Pending, report);
      set_owner(report, frame + siframe::Pending, OK_WORD, ws);
      wr32(ws, hdr::ErrorMessage, 0);
    }
    wr16(ws, frame + siframe::Et1, rd16(ws, hdr::EtMajor) & 0x7FFF);
    wr16(ws, frame + siframe::Et2, rd16(ws, hdr::EtMinor) & 0x7FFF);
    wr16(ws, hdr::EtMajor, 0);
    wr16(ws, hdr::EtMinor, 0);
  }
  save_level_registers(frame, sp, cursor, ws);
  // The new level.
  wr32(ws, hdr::CurrentLine, 0);
  std::memset(ws + hdr::TokenRegister, 0, 6);
  wr16(ws, hdr::ErrTokenCount, 0);
  wr32(ws, hdr::ErrCursor, 0);
  wr32(ws, hdr::StackPointer, frame);
  wr8(ws, hdr::RunningSymType, SYM_VAR);
  wr8(ws, hdr::EvalKind, kind);
  if (kind == evk::QuadInput) {
    // The answer is the user's: no trap or passing of the program's takes its errors.
    wr32(ws, hdr::TrapWord, 0);
    set_state(st::ValueAwaited | st::NotFunctionLine,
              st::ExecuteRunning | st::StatementStarted | st::Executing | st::PassErrors, ws);
  } else {
    set_state(st::ValueAwaited | st::NotFunctionLine | st::ExecuteRunning, st::StatementStarted | st::Executing, ws);
  }
}

// Whether a level of `kind` takes its text's errors and branches as ⎕EC
// does.
bool catching(std::uint8_t kind) { return kind == evk::ExecCatch || kind == evk::TransferForm; }

// The two stack entries under a ⎕TF level's frame that hold a function
// set aside from its name (start_transfer_form): first the name's, which
// owns nothing (its value the symbol token, and the type byte the name had
// in bits 16-23), then the function's, which owns its header line. The
// class is one no statement's entry has.
constexpr std::uint8_t kAsideClass = TC_RESERVED;

// Takes the defined function or operator of the symbol entry `entry` from
// its name into two entries pushed on the stack (above), the name left
// without value and one more use of it counted; room is made first for
// the entries and the level's frame. Nothing is moved on an error.
void set_aside(std::uint32_t entry, Ws ws) {
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  const std::uint32_t header = rd32(ws, entry + sym::Value);
  if (!is_function_type(type_byte & kSymTypeMask) || header == 0) ZEMA_SYSTEM_ERROR(ws);
  if (rd16(ws, entry + sym::Uses) == kMaxUses) limit_error(ws);
  evaluation_need_room(2 * kStackEntrySize + siframe::Size + kLevelRoom, ws);
  stack(StackEntry{kAsideClass, 0, token_of_entry(entry) | std::uint32_t{type_byte} << 16}, ws);
  const std::uint32_t slot = stack(StackEntry{kAsideClass, 0, 0}, ws);
  store_entry(slot, StackEntry{static_cast<std::uint8_t>(kOwnsObject | kAsideClass), 0, header}, ws);
  set_owner(header, slot, OK_STACK, ws);
  wr32(ws, entry + sym::Value, 0);
  wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_UNDEF);
  wr16(ws, entry + sym::Uses, rd16(ws, entry + sym::Uses) + 1);
}

// Pops the two entries set_aside pushed (on top of the stack). Unless
// `succeeded`, the function goes back to its name when the name still has
// no value (in the same scope: local or not as it was); otherwise its
// lines are released as an erasure releases them. The use of the name the
// entries counted is given up.
void settle_aside(bool succeeded, Ws ws) {
  StackEntry held, name;
  unstack(held, ws);
  unstack(name, ws);
  if (held.cls != (kOwnsObject | kAsideClass) || name.cls != kAsideClass || held.value == 0) ZEMA_SYSTEM_ERROR(ws);
  const std::uint32_t entry = entry_of_token(name.value & 0xFFFF);
  const auto type_byte = static_cast<std::uint8_t>(name.value >> 16);
  if (!succeeded && rd8(ws, entry + sym::Type) == ((type_byte & kSymLocalFlag) | SYM_UNDEF)) {
    wr32(ws, entry + sym::Value, held.value);
    wr8(ws, entry + sym::Type, type_byte);
    set_owner(held.value, entry, OK_SYMBOL, ws);
  } else {
    for (std::uint32_t line = held.value; line != 0;) {
      const std::uint32_t next = rd32(ws, line + fnl::Next);
      wr32(ws, line + fnl::Next, 0);
      mgarb(line, ws);
      line = next;
    }
  }
  clnus2(entry, ws);
}

// end_evaluation_level; `succeeded`: a ⎕TF expression gave ⎕TF's result
// (its value or its name), and a function it set aside is released.
void leave_level(bool succeeded, Ws ws) {
  const bool attention_back = at_text_level(ws) && catching(rd8(ws, hdr::EvalKind)) &&
                              (rd32(ws, hdr::TrapWord) & kTrapAttnOff);
  // The bit is set only by start_transfer_form, in the trap word of the
  // level it opens (never inherited by a level or call above it).
  const bool aside = rd8(ws, hdr::EvalKind) == evk::TransferForm && (rd32(ws, hdr::TrapWord) & kTrapSetAside);
  quadus(ws);
  if (attention_back) {
    wr16(ws, hdr::AttnLevel, 1);
    sup_attn(1, ws);
  }
  if (aside) settle_aside(succeeded, ws);
}

// Closes the current evaluation level: its line and whatever its stack
// still holds are released, and the caller's words come back.
// `succeeded` as for leave_level.
void close_level(bool succeeded, Ws ws) {
  if (std::uint32_t line = current_line(ws)) {
    wr32(ws, hdr::CurrentLine, 0);
    mgarb(line, ws);
  }
  if (rd32(ws, hdr::StackPointer) < si_frame(ws)) clrstk(ws);
  const StackEntry reg = load_entry(hdr::TokenRegister, ws);
  if ((reg.cls & kOwnsObject) && reg.value) release_entry(reg, ws);
  std::memset(ws + hdr::TokenRegister, 0, 6);
  leave_level(succeeded, ws);
}
void close_level(Ws ws) { close_level(false, ws); }

// Pushes a result on the caller's stack: an owned array, as a fresh result.
void push_value(std::uint32_t a, bool quiet, Ws ws) { push_result(a, ws, quiet); }

// An empty integer vector that is not displayed: the value of text that
// gave none.
void push_no_value(Ws ws) {
  const std::uint32_t zero = 0;
  push_value(new_array(ET_INT, 1, &zero, ws), true, ws);
}

// Builds ⎕EC's result from the top three entries of the stack (each owning
// its array), which it replaces: item i is entry `at[i]` from the top (by
// default code, ⎕ET and third item as pushed). The result keeps the
// objects its items refer to.
void push_nested_of_three(Ws ws, const std::uint32_t (&at_entry)[3] = {2, 1, 0}) {
  // Header and shape (16 bytes, 8 of them counted by getspc), three item
  // offsets, the items.
  std::uint64_t bytes = 8 + 3 * 4;
  for (std::uint32_t k = 0; k < 3; ++k) bytes += value_size(rd32(ws, stack_entry_at(k, ws) + se::Value), ws);
  if (bytes > 0xFFFFFF00u) xwsfll(ws);
  const std::uint32_t z = getspc(static_cast<std::uint32_t>(bytes), ws);
  wr8(ws, z + obj::Type, ET_NESTED);
  wr8(ws, z + obj::Flags9, 0);
  wr16(ws, z + obj::Rank4, 4);
  wr32(ws, z + obj::Shape, 3);
  const std::uint32_t data = z + obj::Shape + 4;
  std::uint32_t at = data + 12;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t src = rd32(ws, stack_entry_at(at_entry[i], ws) + se::Value);
    const std::uint32_t size = value_size(src, ws);
    wr32(ws, data + 4 * i, at - z);
    copy_value_bytes(ws + at, ws + src, 0);  // a value of its own: apart from the result
    wr8(ws, at, 0);  // an item has no owner of its own
    at += size;
  }
  // The result's references are counted before the items' originals give
  // up theirs: an object only the value held (⎕EC '⎕NEW C') would
  // otherwise be freed with it, and the result left naming a free slot.
  count_value_references(z, ws);
  for (int i = 0; i < 3; ++i) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
  push_value(z, false, ws);
}

// ⎕EC's return code and ⎕ET as the first two items on the stack.
void push_code_and_et(int code, std::int32_t et1, std::int32_t et2, Ws ws) {
  push_value(new_int_scalar(code, ws), false, ws);
  const std::int32_t et[2] = {et1, et2};
  push_value(new_int_vector(et, 2, ws), false, ws);
}

// ⎕EC's result with an empty 0-by-0 matrix as its third item.
void push_catch_empty(int code, Ws ws) {
  push_code_and_et(code, 0, 0, ws);
  const std::uint32_t shape[2] = {0, 0};
  push_value(new_array(ET_INT, 2, shape, ws), false, ws);
  push_nested_of_three(ws);
}

// The error state a failing ⎕EC found (open_level kept it in the level's
// frame): ⎕ET and the report, 0 when there was none.
struct OuterState {
  std::uint16_t et1 = 0, et2 = 0;
  std::uint32_t report = 0;
};

// At a ⎕EC level that failed, before it closes: takes the state the ⎕EC
// found out of the level's frame, so that the level's end leaves the
// failure's report in place for the result. The report is held by no slot
// until park_outer pushes it (closing the level compacts nothing).
OuterState take_outer(Ws ws) {
  const std::uint32_t frame = si_frame(ws);
  OuterState o;
  o.et1 = rd16(ws, frame + siframe::Et1);
  o.et2 = rd16(ws, frame + siframe::Et2);
  o.report = rd32(ws, frame + siframe::Pending);
  wr16(ws, frame + siframe::Et1, 0xFFFF);
  wr16(ws, frame + siframe::Et2, 0xFFFF);
  wr32(ws, frame + siframe::Pending, 0);
  return o;
}

// Once the level has closed: the report taken waits on the stack.
void park_outer(const OuterState& o, Ws ws) {
  if (o.report) stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeNoDisplay, o.report}, ws);
}

// The failure's report (header word 0x1C4) is released and the parked
// state comes back.
void restore_outer(const OuterState& o, Ws ws) {
  kill_dead_man(ws);
  if (o.report) {
    StackEntry held;
    unstack(held, ws);
    wr32(ws, hdr::ErrorMessage, held.value);
    set_owner(held.value, hdr::ErrorMessage, OK_WORD, ws);
  }
  wr16(ws, hdr::EtMajor, o.et1);
  wr16(ws, hdr::EtMinor, o.et2);
}

// ⎕EC's result for a failure with ⎕ET `et1` `et2`, its level closed and the
// state it found parked: the code, ⎕ET and the three rows of the failure's
// report; then the state found comes back. Rows that do not fit are WS FULL
// in the caller's line.
void push_catch_failure(const OuterState& o, std::int32_t et1, std::int32_t et2, Ws ws) {
  const std::uint32_t rows = message_rows(ws);
  restore_outer(o, ws);  // releases and moves nothing the new rows need
  push_value(rows, false, ws);
  push_code_and_et(0, et1, et2, ws);
  push_nested_of_three(ws, {1, 0, 2});  // the rows lie under the code and ⎕ET
}

// Whether ⎕TF was called by )IN (outside the engine, which runs its
// expression through run_pending_evaluation).
bool from_transfer(Ws ws) { return rd8(ws, hdr::ResultBits) & kTransferFile; }

// hdr::MiscBits bit: ⎕TF's expression run for )IN failed.
constexpr std::uint8_t kTransferFormFailed = 0x20;

// ⎕TF's result when its expression gave no value, failed or branched: an
// empty character vector; for )IN also the failure mark, which abandons
// the transfer, with the failure's code in hdr::ErrorCode (`code`: the
// error's, DATA DAMAGED for no value or a branch), which the transfer's
// message is chosen by.
void push_transfer_form_empty(int code, Ws ws) {
  if (from_transfer(ws)) {
    wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) | kTransferFormFailed);
    wr16(ws, hdr::ErrorCode, static_cast<std::uint16_t>(code));
  }
  const std::uint32_t zero = 0;
  push_value(new_array(ET_CHAR, 1, &zero, ws), false, ws);
}

// The engine state after ⎕TF's result is pushed: the end of the call, or
// for )IN the end of the engine's run.
int transfer_form_end(Ws ws) { return from_transfer(ws) ? ES_LEAVE : ES_FINISH_APPLICATION; }

// ⎕TF's result after an assignment: the first word of its right argument
// (the call's entries on top: left, ⎕TF, right), after leading blanks, up
// to a blank or ←.
void push_transfer_form_name(Ws ws) {
  constexpr std::uint8_t kArrowChar = 0x5B;  // ←
  const std::uint32_t text = rd32(ws, evaluation_value_slot(stack_entry_at(2, ws), ws));
  const std::uint32_t n = array_count(text, ws);
  std::uint32_t from = 0;
  while (from < n && rd8(ws, array_data(text, ws) + from) == kBlank) ++from;
  std::uint32_t to = from;
  while (to < n && rd8(ws, array_data(text, ws) + to) != kBlank && rd8(ws, array_data(text, ws) + to) != kArrowChar)
    ++to;
  std::uint32_t length = to - from;
  const std::uint32_t z = new_array(ET_CHAR, 1, &length, ws);
  const std::uint32_t again = rd32(ws, evaluation_value_slot(stack_entry_at(2, ws), ws));
  std::memcpy(ws + array_data(z, ws), ws + array_data(again, ws) + from, length);
  push_value(z, false, ws);
}

// Takes the value entry on top of the stack as an array of its own (a
// variable's value copied), owned by that entry.
void own_top_value(Ws ws) {
  const std::uint32_t top = stack_entry_at(0, ws);
  if (rd8(ws, top + se::Class) & kOwnsObject) {
    if (rd32(ws, top + se::Value) == 0) valer(ws);
    return;
  }
  const std::uint32_t copy = copy_array(evaluation_value_slot(top, ws), ws);
  settle_entry(top, StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), rd8(ws, top + se::Flags), copy}, ws);
}

// Whether the statement under the line cursor is its line's last.
bool last_statement(Ws ws) {
  const std::uint32_t line = current_line(ws);
  const std::uint32_t start = rd32(ws, hdr::LineCursor) + 1 - statement_head(long_form(ws));
  const std::uint32_t next = start + get_statement_length(ws, line + start);
  return get_statement_length(ws, line + next) == 0;
}

// The output a system command run by ⍎ wrote while it was recorded, pushed
// as a character vector less a final carriage return; the recording ends.
// Answers false (nothing pushed) when nothing was being recorded.
bool push_recorded_output(Ws ws) {
  const int n = sup_recorded_output(nullptr, ws);
  if (n < 0) return false;
  std::uint32_t len = static_cast<std::uint32_t>(n);
  const std::uint32_t z = new_array(ET_CHAR, 1, &len, ws);
  if (n > 0 && sup_recorded_output(reinterpret_cast<char*>(ws + array_data(z, ws)), ws) != n) len = 0;
  sup_stop_recording(ws);
  if (len > 0 && rd8(ws, array_data(z, ws) + len - 1) == kCarriageReturn) --len;
  // Through the token register, which owns the fresh array: a compaction
  // while pushing finds it there.
  const StackEntry saved = token_register(ws);
  set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeResult, z}, ws);
  stack(hdr::TokenRegister, ws);
  set_token_register(saved, ws);
  if (len != static_cast<std::uint32_t>(n)) {
    const std::uint32_t y = new_array(ET_CHAR, 1, &len, ws);
    std::memcpy(ws + array_data(y, ws), ws + array_data(find_ws_entry(stack_entry_at(0, ws), ws), ws), len);
    settle_entry(stack_entry_at(0, ws), StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeResult, y}, ws);
  }
  return true;
}

// Text of a ⍎, ⎕EA or ⎕EC whose argument is empty: no value (the output of
// a system command ⍎ ran, when it was recorded).
void no_text_value(std::uint8_t mode, Ws ws) {
  if (mode == evk::WindowCallback) return;  // ⎕WE goes on waiting
  if (mode == evk::TransferForm)
    push_transfer_form_empty(E_DATA_DAMAGED, ws);
  else if (mode == evk::ExecCatch)
    push_catch_empty(3, ws);
  else if (!push_recorded_output(ws))
    push_no_value(ws);
}

// Whether the text (n characters at `text`) is a system command: its first
// character after blanks is ")".
bool system_command_text(const std::uint8_t* text, std::uint32_t n) {
  std::uint32_t i = 0;
  while (i < n && text[i] == kBlank) ++i;
  return i < n && text[i] == ich::RightParen;
}

int end_window_callback(Ws ws) {
  close_level(ws);
  if (!window_callback_return) ZEMA_SYSTEM_ERROR(ws);
  return window_callback_return(ws);
}

}  // namespace

void set_window_callback_return(WindowCallbackReturn route) { window_callback_return = route; }
void set_window_callback_abandoned(WindowCallbackAbandoned route) { window_callback_abandoned = route; }

bool start_window_callback(std::uint32_t text_slot, Ws ws) {
  const std::uint32_t a = rd32(ws, text_slot);
  if (array_type(a, ws) != ET_CHAR || array_count(a, ws) == 0) return false;
  wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) & ~kEvaluationLineToRun);
  start_evaluation(text_slot, evk::WindowCallback, ws);
  return rd8(ws, hdr::MiscBits) & kEvaluationLineToRun;
}

namespace {

// The argument entry at `entry`, whose text start_text has just copied:
// when it names a variable (its value to be read where the name stands,
// later), it becomes the placeholder of an absent argument, its flags
// kept. Nothing reads it again: the application's end puts the text's
// value in its place (do_xmnopd), and an error or a branch leaves it to
// be released with its statement. Named, it would stand under the text's
// level as a reader of the variable (assign.h), and every assignment of
// every function the text calls would look for it, and take none of the
// shortcuts that no level below may read the name it assigns.
void let_go_of_name(std::uint32_t entry, Ws ws) {
  const StackEntry e = load_entry(entry, ws);
  if (e.cls != TC_VALUE && e.cls != TC_LEFTARG) return;  // kOwnsObject: a value of its own
  store_entry(entry, StackEntry{null_entry.cls, e.flags, null_entry.value}, ws);
}

// start_evaluation; `aside` as for start_transfer_form (evk::TransferForm
// only); `entry` the stack entry of the argument whose text it is (0 when
// there is none: the slot is not an entry's), let go of once the text is
// copied.
void start_text(std::uint32_t text_slot, std::uint8_t mode, std::uint32_t aside, std::uint32_t entry, Ws ws) {
  sup_stop_recording(ws);
  if (rd8(ws, hdr::SelectBits) & selbits::Active) domner(ws);
  std::uint32_t a = rd32(ws, text_slot);
  const std::uint8_t type = array_type(a, ws);
  if (type != ET_CHAR) {
    if (type == ET_NESTED || type == ET_OBJREF || mode == evk::ExecCatch) domner(ws);
    push_value(copy_array(text_slot, ws), false, ws);  // ⍎5 is 5
    return;
  }
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n == 0) {
    no_text_value(mode, ws);
    return;
  }
  // Whether the value of ⍎ is used: the token left of it, in the token
  // register until the level opens, is not the statement's edge.
  const bool value_used = register_class(ws) != TC_EDGE;
  // The calling line's control-structure word goes to the text's line.
  const std::uint32_t caller = current_line(ws);
  const std::uint16_t caller_cs = caller ? rd16(ws, caller + tl::CsDepth) : 0;
  if (aside) set_aside(aside, ws);
  try {
    open_level(mode, ws);
  } catch (...) {
    if (aside) settle_aside(false, ws);
    throw;
  }
  // From here the level's end settles what was set aside.
  std::uint32_t trap = rd32(ws, hdr::TrapWord) & ~kTrapSetAside;
  if (aside) trap |= kTrapSetAside;
  if (mode == evk::ExecAlt) trap = (trap | kTrapExecAlt) & ~kTrapExecCatch;
  if (catching(mode)) {
    trap = (trap | kTrapExecCatch) & ~(kTrapExecAlt | kTrapAttnOff);
    // ⎕EC text runs without attention (the setting routines restore
    // attention to is 0 meanwhile); the outermost ⎕EC switches it back on.
    // A class property's expression (the class word set aside while the
    // definition is open) keeps it: the expression may call a function
    // that runs for as long as it likes.
    const bool property_expression = rd32(ws, hdr::ClassDefining) != 0 && rd16(ws, hdr::ClassWord) == 0;
    if (rd16(ws, hdr::AttnLevel) != 0 && !property_expression) {
      wr16(ws, hdr::AttnLevel, 0);
      sup_attn(0, ws);
      trap |= kTrapAttnOff;
    }
  }
  wr32(ws, hdr::TrapWord, trap);
  // The text is copied below the stack pointer, out of the heap the
  // tokeniser compacts; the token line grows up to it.
  const std::uint32_t reserve = (n + 3) & ~3u;
  evaluation_need_room(reserve + kLevelRoom, ws);
  const std::uint32_t frame_sp = rd32(ws, hdr::StackPointer);
  const std::uint32_t text_at = frame_sp - reserve;
  a = rd32(ws, text_slot);
  std::memcpy(ws + text_at, ws + array_data(a, ws), n);
  if (entry != 0) let_go_of_name(entry, ws);
  // A system command whose output is used (⍎ not first in its statement):
  // its output is recorded to become the value.
  const bool command = system_command_text(ws + text_at, n);
  if (mode == evk::Execute && value_used && command) sup_record_output(ws);
  wr32(ws, hdr::StackPointer, text_at);
  wr32(ws, hdr::TrapWord, trap | kTrapTokenising);
  // The line-entry restart point, armed again for this line.
  const bool defining_before = state_has(st::Defining, ws);
  const bool class_before = rd32(ws, hdr::ClassDefining) != 0;
  int result;
  try {
    result = lexcal(ws + text_at, n, ws);
  } catch (const EntryAbandoned&) {
    result = lr::Refused;
  }
  wr32(ws, hdr::StackPointer, frame_sp);
  wr32(ws, hdr::TrapWord, trap);
  // Evaluated text leaves no ∇ definition open: each of its lines closes
  // the one it opens, and one that an editor request refused after the
  // header had opened it (∇F[ of an existing F) is closed here.
  if (!defining_before && state_has(st::Defining, ws)) {
    if (lex_routes().dfnend) {
      lex_routes().dfnend(ws);
    } else {
      set_state(0, st::Defining, ws);
      wr16(ws, hdr::LexState, 0);
    }
  }
  // Nor a class definition: one its header opened ends with the text, as
  // a ∇ definition does, with the members the text gave it.
  if (!class_before && rd32(ws, hdr::ClassDefining) != 0 && lex_routes().class_close) lex_routes().class_close(ws);
  if (result == lr::Ready) {
    if (const std::uint32_t line = rd32(ws, hdr::KillSlot)) wr16(ws, line + tl::CsDepth, caller_cs);
    wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) | kEvaluationLineToRun);
    return;
  }
  // A system command has run, or refused its line with its own message:
  // either way nothing is left to execute. Under ⎕EA a refused command is
  // the right argument's failure: its left argument runs (below).
  if (result != lr::Refused || (command && mode != evk::ExecAlt)) {
    // Nothing to execute (a comment, a system command).
    clrkil(ws);
    close_level(ws);
    no_text_value(mode, ws);
    return;
  }
  sup_stop_recording(ws);
  // An entry error: ⎕ET says which.
  const int code = rdi16(ws, hdr::ErrorCode);
  const std::int32_t et1 = rd16(ws, hdr::EtMajor), et2 = rd16(ws, hdr::EtMinor);
  clrkil(ws);
  // The level goes first: the message is the one the error makes at the
  // level of the ⎕EC, reported in the calling line as ⍎ reports it.
  if (mode == evk::ExecCatch) {
    const OuterState outer = take_outer(ws);
    close_level(ws);
    park_outer(outer, ws);
    const bool made = make_catch_em(code, ws);
    if (!made) {
      // ⎕EC without room for the message: the call itself is WS FULL.
      restore_outer(outer, ws);
      xwsfll(ws);
    }
    push_catch_failure(outer, et1, et2, ws);
    return;
  }
  close_level(ws);
  if (mode == evk::TransferForm) {
    push_transfer_form_empty(code, ws);
    wr16(ws, hdr::EtMajor, 0);
    wr16(ws, hdr::EtMinor, 0);
    return;
  }
  if (mode == evk::ExecAlt) {
    // The left argument runs as ⍎ (the call's entries: left, ⎕EA, right).
    const std::uint32_t left = rd32(ws, evaluation_value_slot(stack_entry_at(0, ws), ws));
    if (array_type(left, ws) != ET_CHAR) domner(ws);
    if (array_rank(left, ws) > 1) ranker(ws);
    start_evaluation_of(stack_entry_at(0, ws), evk::Execute, ws);
    return;
  }
  error(code, et1, et2, ws);
}

}  // namespace

void start_evaluation(std::uint32_t text_slot, std::uint8_t mode, Ws ws) { start_text(text_slot, mode, 0, 0, ws); }

void start_evaluation_of(std::uint32_t entry, std::uint8_t mode, Ws ws) {
  start_text(evaluation_value_slot(entry, ws), mode, 0, entry, ws);
}

void start_transfer_form(std::uint32_t text_slot, std::uint32_t aside, Ws ws) {
  start_text(text_slot, evk::TransferForm, aside, 0, ws);
}

void execute_monadic(const PrimitiveCall& call, Ws ws) {
  if (rd8(ws, call.fn_entry + se::Flags) & fe::Axis) axis_error(ws);
  start_evaluation_of(call.right_entry, evk::Execute, ws);
}

namespace {

// After an evaluation level has closed: whether the level gone back to is
// a function line whose line number is negative, a function erased (SI
// DAMAGE) while the level ran, its lines and their names given up. The
// rest of its line is not run then: the escape leaves it and every level
// down to immediate execution, as when a function returns into it.
bool back_in_damaged_function(Ws ws) {
  return !state_has(st::NotFunctionLine, ws) && static_cast<std::int32_t>(rd32(ws, hdr::FnLineNumber)) < 0;
}

// The state the caller's line goes on with after a level closed (its value,
// if any, pushed): `state`, or the escape out of a damaged function.
int resume_caller(int state, Ws ws) {
  if (state == ES_LEAVE || !back_in_damaged_function(ws)) return state;
  return escape_from_damaged_level(ws);
}

}  // namespace

bool statement_value_awaited(Ws ws) {
  if (!at_text_level(ws) && !at_quad_level(ws)) return false;
  return rd8(ws, hdr::EvalKind) != evk::WindowCallback && last_statement(ws);
}

int evaluation_value(Ws ws) {
  if (!at_text_level(ws) && !at_quad_level(ws)) return -1;
  if (!last_statement(ws)) return -1;
  const std::uint8_t kind = rd8(ws, hdr::EvalKind);
  if (kind == evk::WindowCallback) {
    StackEntry value;
    unstack(value, ws);
    release_entry(value, ws);
    return end_window_callback(ws);
  }
  const std::uint32_t top = stack_entry_at(0, ws);
  if (kind != evk::QuadInput && (rd8(ws, top + se::Class) & kOwnsObject) && rd32(ws, top + se::Value) == 0) {
    // A function without a result ended the text: it gave no value.
    StackEntry none;
    unstack(none, ws);
    close_level(ws);
    no_text_value(kind, ws);
    return resume_caller(kind == evk::TransferForm ? transfer_form_end(ws) : ES_FINISH_APPLICATION, ws);
  }
  own_top_value(ws);
  if (kind == evk::TransferForm) {
    StackEntry value;
    unstack(value, ws);
    close_level(true, ws);
    if (!(value.flags & kSeNoDisplay)) {
      push_value(value.value, false, ws);
    } else {
      release_entry(value, ws);
      push_transfer_form_name(ws);
    }
    return resume_caller(transfer_form_end(ws), ws);
  }
  if (kind == evk::ExecCatch) {
    // 1 a value that would be displayed, 2 one that would not.
    const bool shy = rd8(ws, stack_entry_at(0, ws) + se::Flags) & kSeNoDisplay;
    push_code_and_et(shy ? 2 : 1, 0, 0, ws);
    push_nested_of_three(ws, {1, 0, 2});  // the value lies under the code and ⎕ET
  }
  StackEntry value;
  unstack(value, ws);
  close_level(ws);
  const bool quiet = value.flags & kSeNoDisplay;
  if (kind == evk::QuadInput) {
    if (back_in_damaged_function(ws)) {
      release_entry(value, ws);
      return escape_from_damaged_level(ws);
    }
    set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), 0, value.value}, ws);
    set_owner(value.value, hdr::TokenRegister, OK_STACK, ws);
    return ES_NEXT_TOKEN;
  }
  push_value(value.value, quiet, ws);
  return resume_caller(ES_FINISH_APPLICATION, ws);
}

namespace {

// The ⎕ prompt: ⎕: on a line of its own, then the input prompt.
void write_quad_prompt(Ws ws) {
  if (rd16(ws, hdr::OutColumn) != 0) ptcr(ws);
  ldprt(kQuadColonPrompt, 2, ws);
  ptcr(ws);
  sup_promt(ws);
  // The answer is typed after six blanks, as at the immediate prompt.
  sixsp(ws);
}

// The prompt at the ⎕-input level: ⎕: while no ∇ definition is open; while
// one is, the ∇ editor has written its line prompt, and only the input mode
// is set, as at immediate execution.
void prompt_at_quad_level(Ws ws) {
  if (state_has(st::Defining, ws))
    sup_promt(ws);
  else
    write_quad_prompt(ws);
}

// Asks for a line at the ⎕-input level until one is to be executed.
int quad_input_read(Ws ws) {
  bool prompt = true;
  for (;;) {
    if (prompt) prompt_at_quad_level(ws);
    const char* text = nullptr;
    int length = 0;
    if (sup_lnin(&text, &length, ws) == 0) {
      close_level(ws);
      error(E_INTERRUPT, 1, 1, ws);
    }
    wr16(ws, hdr::OutColumn, 0);
    const int result = tokenise_input_line(text, length, ws);
    if (result == lr::Ready) return ES_LINE_START;
    // A command at the prompt ()SICLEAR) may have taken the level away, or
    // left it no longer awaiting a value: the engine leaves, and immediate
    // execution reads the next line.
    if (!at_quad_level(ws)) return ES_LEAVE;
    prompt = result != lr::NoPrompt;
  }
}

}  // namespace

bool prompt_for_quad_answer(Ws ws) {
  if (!at_quad_level(ws)) return false;
  prompt_at_quad_level(ws);
  return true;
}

int evaluation_without_value(Ws ws) {
  if (at_quad_level(ws)) return quad_input_read(ws);
  if (!at_text_level(ws)) ZEMA_SYSTEM_ERROR(ws);
  const std::uint8_t kind = rd8(ws, hdr::EvalKind);
  if (kind == evk::WindowCallback) return end_window_callback(ws);
  close_level(ws);
  no_text_value(kind, ws);
  return resume_caller(kind == evk::TransferForm ? transfer_form_end(ws) : ES_FINISH_APPLICATION, ws);
}

int take_error_in_evaluation(int code, Ws ws, bool& out_of_execute) {
  out_of_execute = false;
  if (!at_text_level(ws)) return -1;
  // The level that takes the error: the nearest ⎕EA or ⎕EC among the text
  // levels from the current one down.
  std::uint8_t kind = rd8(ws, hdr::EvalKind);
  std::uint16_t state = engine_state(ws);
  bool caught = false;
  for (std::uint32_t link = rd32(ws, hdr::SiLink); rd32(ws, link) != 0;) {
    if (!((state & st::ExecuteRunning) && (state & st::NotFunctionLine) && (state & st::ValueAwaited))) break;
    if (kind == evk::ExecAlt || catching(kind)) {
      caught = true;
      break;
    }
    const std::uint32_t frame = link - siframe::Link;
    state = rd16(ws, frame + siframe::State);
    kind = rd8(ws, frame + siframe::EvalKind);
    link = rd32(ws, link);
  }
  const std::int32_t et1 = rd16(ws, hdr::EtMajor), et2 = rd16(ws, hdr::EtMinor);
  // The report is made where the error happened, before any level closes:
  // ⎕EC's third item, and for ⎕EA the ⎕EM that its left argument and what
  // follows see. A ⎕EA whose report does not fit goes on without one (⎕EM
  // empty): the error was taken, so nothing is shown.
  const bool message_made = !(caught && kind == evk::ExecCatch) || make_catch_em(code, ws);
  if (caught && kind == evk::ExecAlt) make_catch_em(code, ws);
  // Close the levels of plain ⍎ text and of callbacks, then the taking level.
  bool execute_only = true, closed = false;
  while (at_text_level(ws) && (rd8(ws, hdr::EvalKind) == evk::Execute || rd8(ws, hdr::EvalKind) == evk::WindowCallback)) {
    if (rd8(ws, hdr::EvalKind) == evk::WindowCallback) {
      execute_only = false;
      if (window_callback_abandoned) window_callback_abandoned(ws);
    }
    close_level(ws);
    closed = true;
  }
  if (!caught) {
    out_of_execute = closed && execute_only;
    return -1;
  }
  OuterState outer;
  if (kind == evk::ExecCatch) outer = take_outer(ws);
  close_level(ws);
  park_outer(outer, ws);
  // ⎕EC without room for the message: the call itself is WS FULL, raised in
  // the caller's line, where a trap of the caller may take it.
  if (!message_made) {
    restore_outer(outer, ws);
    xwsfll(ws);
  }
  if (kind == evk::TransferForm) {
    wr16(ws, hdr::EtMajor, 0);
    wr16(ws, hdr::EtMinor, 0);
    // The error as it was raised: one that passed up out of a function the
    // text called goes on as DOMAIN ERROR, but keeps its recorded code.
    push_transfer_form_empty(rdi16(ws, hdr::ErrorCode), ws);
    return resume_caller(transfer_form_end(ws), ws);
  }
  if (kind == evk::ExecCatch) {
    push_catch_failure(outer, et1, et2, ws);
    return resume_caller(ES_FINISH_APPLICATION, ws);
  }
  wr16(ws, hdr::EtMajor, static_cast<std::uint16_t>(et1));
  wr16(ws, hdr::EtMinor, static_cast<std::uint16_t>(et2));
  // ⎕EA: the left argument (the call's entries: left, ⎕EA, right).
  const std::uint32_t left = rd32(ws, evaluation_value_slot(stack_entry_at(0, ws), ws));
  if (array_type(left, ws) != ET_CHAR) domner(ws);
  if (array_rank(left, ws) > 1) ranker(ws);
  start_evaluation_of(stack_entry_at(0, ws), evk::Execute, ws);
  return ES_FINISH_APPLICATION;
}

int branch_out_of_evaluation(bool has_target, std::int32_t target, Ws ws) {
  while (at_text_level(ws)) {
    const std::uint8_t kind = rd8(ws, hdr::EvalKind);
    close_level(ws);
    if (kind == evk::TransferForm) {
      push_transfer_form_empty(E_DATA_DAMAGED, ws);
      return transfer_form_end(ws);
    }
    if (kind == evk::ExecCatch) {
      if (!has_target) {
        push_catch_empty(5, ws);
      } else {
        push_code_and_et(4, 0, 0, ws);
        push_value(new_int_scalar(target, ws), false, ws);
        push_nested_of_three(ws);
      }
      return ES_FINISH_APPLICATION;
    }
  }
  return -1;
}

int branch_out_of_quad_input(Ws ws) {
  if (!at_quad_level(ws)) return -1;
  close_level(ws);
  set_token_register(StackEntry{static_cast<std::uint8_t>(kOwnsObject | TC_VALUE), kSeNoDisplay, 0}, ws);
  return ES_NEXT_TOKEN;
}

void run_line_apart(Ws ws) {
  // Only at the immediate level with no line running does the line's end
  // leave the engine. A level of ⍎, ⎕EC or ⎕TF text (or ⎕ input) whose
  // line is still being read, as when its text is a system command that
  // fixes a class, has no line running either, yet the end of a line run
  // there would be taken as its text's end.
  const std::uint16_t s = engine_state(ws);
  if ((s & st::NotFunctionLine) && !(s & (st::Executing | st::ExecuteRunning | st::ValueAwaited))) {
    run_engine(ES_LINE_START, ws);
    return;
  }
  // Its words are kept in the frame of a level of their own, on which the
  // new line runs as an immediate one, so that its end leaves the engine
  // here rather than going on with the running line or ending the text.
  open_level(evk::Execute, ws);
  const std::uint32_t frame = si_frame(ws);
  set_state(st::NotFunctionLine, st::ValueAwaited | st::ExecuteRunning, ws);
  run_engine(ES_LINE_START, ws);
  if (si_frame(ws) != frame) return;  // the error path has closed the level already
  // Whatever the line left above the frame goes with it.
  for (std::uint32_t sp = rd32(ws, hdr::StackPointer); sp < frame; sp = rd32(ws, hdr::StackPointer)) {
    const StackEntry e = load_entry(sp, ws);
    wr32(ws, hdr::StackPointer, sp + kStackEntrySize);
    release_entry(e, ws);
  }
  wr32(ws, hdr::StackPointer, frame);
  close_level(ws);
}

void end_evaluation_level(Ws ws) { leave_level(false, ws); }

int take_transfer_form_failure(Ws ws) {
  const bool failed = rd8(ws, hdr::MiscBits) & kTransferFormFailed;
  wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) & ~kTransferFormFailed);
  if (!failed) return 0;
  // An error without a code of its own (⎕ES with a message alone) is damage.
  const int code = rdi16(ws, hdr::ErrorCode);
  return code > 0 ? code : E_DATA_DAMAGED;
}

bool run_pending_evaluation(Ws ws) {
  if (!(rd8(ws, hdr::MiscBits) & kEvaluationLineToRun)) return false;
  wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) & ~kEvaluationLineToRun);
  const bool executing = state_has(st::Executing, ws);
  run_engine(ES_LINE_START, ws);
  if (executing) set_state(st::Executing, 0, ws);
  return true;
}

bool at_trapping_text(Ws ws) {
  if (!at_text_level(ws)) return false;
  const std::uint8_t kind = rd8(ws, hdr::EvalKind);
  return kind == evk::ExecAlt || catching(kind);
}

int quad_input(Ws ws) {
  // An answer's line inside a selective assignment's target could hold a
  // name where the target's variable stands in the line being assigned.
  if (rd8(ws, hdr::SelectBits) & selbits::Active) domner(ws);
  if (rd32(ws, hdr::TrapWord) & kTrapExecCatch) valer(ws);
  if (state_has(st::ExecuteRunning, ws)) domner(ws);
  open_level(evk::QuadInput, ws);
  return quad_input_read(ws);
}

}  // namespace zema
