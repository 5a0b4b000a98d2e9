// The error routines and the common error path: display of the message,
// the line and its caret, and the return to immediate execution.
#include "interpreter/engine/error_path.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/services.h"
#include "interpreter/engine/call.h"
#include "interpreter/output/display.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/selective_assign.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/output/show.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/engine/trap.h"

namespace zema {

namespace {

constexpr std::uint8_t kCaretChar = 0x29;  // ^
constexpr std::uint32_t kStringHeader = 16;  // a character vector's data offset

// Releases the program's own message, if one is kept.
void drop_own_message(Ws ws) {
  if (const std::uint32_t m = rd32(ws, hdr::OwnMessageText)) {
    wr32(ws, hdr::OwnMessageText, 0);
    mgarb(m, ws);
  }
}

// The three lines of an error report, through the display buffer. With
// `own`, the program's own message (hdr::OwnMessageText, none: empty)
// instead of the table's.
void compose_em(int code, bool own, Ws ws) {
  const std::uint16_t state = engine_state(ws);
  const std::uint32_t line = current_line(ws);
  if ((state & st::ExecuteRunning) && !(state & (st::ListDigits | st::Executing))) {
    cdisp(0x18, ws);  // ⍎
    pspace(ws);
  }
  if (own) {
    if (const std::uint32_t m = rd32(ws, hdr::OwnMessageText))
      ldprt(ws + array_data(m, ws), static_cast<int>(array_count(m, ws)), ws);
  } else if (code > 0 && !(code == E_INTERRUPT && line == 0))
    ldprt(ertab(code), ws);
  cdisp(kCarriageReturn, ws);
  if (state & st::NotFunctionLine)
    sixsp(ws);
  else
    fnsub(ws);
  // Without a current line (a function stopped before its line was copied
  // to run) the name and line number stand alone; whoever shows the report
  // ends that line, as it ends the caret line.
  wr16(ws, hdr::CaretColumn, 0);
  if (line) {
    wr16(ws, hdr::CaretColumn, rd16(ws, hdr::OutColumn));
    ldis(line, ws);
  }
  const std::uint16_t caret = rd16(ws, hdr::CaretColumn);
  if (line && caret) {
    for (std::uint16_t i = 0; i < caret; ++i) cdisp(kBlank, ws);
    cdisp(kCaretChar, ws);
  }
}

}  // namespace

namespace {

// make_em, or with `print_when_no_room` false make_catch_em.
bool compose_message(int code, bool print_when_no_room, Ws ws) {
  // The program's own message serves this report only (released at its end).
  const bool own_text = rd8(ws, hdr::MiscBits) & kOwnMessageBit;
  wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) & ~kOwnMessageBit);
  sup_attn(0, ws);
  // The new report replaces the last one: the word owns one message at a
  // time. Most errors reach here with it released already (error() does),
  // but an entry error of evaluated text records its error without it.
  kill_dead_man(ws);
  force_gcol(ws);
  std::uint16_t column = rd16(ws, hdr::OutColumn);
  wr16(ws, hdr::OutColumn, 0);
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  wr32(ws, hdr::CaptureAddress, top + kStringHeader);
  wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) | outbits::Store | outbits::NoFold);
  compose_em(code, own_text, ws);
  wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~outbits::Store);
  const std::uint32_t n = rd32(ws, hdr::CaptureAddress) - (top + kStringHeader);
  const std::uint64_t need = std::uint64_t(top) + ((n + 19) & ~3u) + 4 + 100;
  bool made = true;
  if ((rd8(ws, hdr::OutputBits) & outbits::Overflowed) || need > rd32(ws, hdr::StackPointer)) {
    // No room for the message object: the lines go straight to the session,
    // or nowhere for a message that only a result would have held.
    made = false;
    wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~outbits::Overflowed);
    set_state(0, st::CaptureOverflow, ws);
    if (print_when_no_room) {
      // The report starts on a line of its own: the output line left open
      // is ended first, and the report's last line after it.
      wr16(ws, hdr::OutColumn, column);
      crlm(0, ws);
      compose_em(code, own_text, ws);
      crlm(0, ws);
      column = 0;
    }
    wr16(ws, hdr::OutColumn, 0);
  } else {
    const std::uint32_t off = getspc(8 + n, ws);  // lands at `top`, over the captured text's header
    wr8(ws, off + obj::Type, ET_CHAR);
    wr16(ws, off + obj::Rank4, 4);
    wr32(ws, off + obj::Shape, n);
    wr32(ws, hdr::ErrorMessage, off);
    set_owner(off, hdr::ErrorMessage, OK_WORD, ws);
  }
  wr8(ws, hdr::OutputBits, rd8(ws, hdr::OutputBits) & ~outbits::NoFold);
  wr16(ws, hdr::OutColumn, column);
  drop_own_message(ws);
  sup_attn(rd16(ws, hdr::AttnLevel), ws);
  return made;
}

}  // namespace

void make_em(int code, Ws ws) { compose_message(code, true, ws); }

bool make_catch_em(int code, Ws ws) { return compose_message(code, false, ws); }

std::uint32_t message_rows(Ws ws) {
  // Lines and the longest of them.
  std::uint32_t lines = 0, width = 0;
  if (const std::uint32_t m = rd32(ws, hdr::ErrorMessage)) {
    const std::uint8_t* text = ws + array_data(m, ws);
    const std::uint32_t n = array_count(m, ws);
    for (std::uint32_t from = 0; from < n; ++lines) {
      const void* cr = std::memchr(text + from, kCarriageReturn, n - from);
      const std::uint32_t end = cr ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(cr) - text) : n;
      width = std::max(width, end - from);
      from = end + 1;
    }
  }
  const std::uint32_t shape[2] = {3, width};
  const std::uint32_t z = new_array(ET_CHAR, 2, shape, ws);  // may move the report
  std::uint8_t* out = ws + array_data(z, ws);
  std::memset(out, kBlank, 3 * std::size_t(width));
  if (lines == 0) return z;
  const std::uint32_t m = rd32(ws, hdr::ErrorMessage);
  const std::uint8_t* text = ws + array_data(m, ws);
  const std::uint32_t n = array_count(m, ws);
  for (std::uint32_t row = lines >= 3 ? 0 : 1, from = 0; row < 3 && from < n; ++row) {
    const void* cr = std::memchr(text + from, kCarriageReturn, n - from);
    const std::uint32_t end = cr ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(cr) - text) : n;
    std::memcpy(out + std::size_t(row) * width, text + from, end - from);
    from = end + 1;
  }
  return z;
}

int errorl(int code, Ws ws) {
  // A result entry on top that owns an object no longer holds references:
  // one being built may hold anything. A result whose references were
  // already counted is whole, and its release gives them up. A level that
  // holds no entry yet has its frame (or the level below) above the stack
  // pointer: nothing there is this statement's.
  const std::uint32_t top = stack_entry_at(0, ws);
  if (!level_stack_empty(ws) && (rd8(ws, top + se::Flags) & kSeResult) && (rd8(ws, top) & kOwnsObject)) {
    const std::uint32_t value = rd32(ws, top + se::Value);
    if (value && !(rd8(ws, value + obj::Flags1) & kRefsCounted) &&
        (rd8(ws, value + obj::Type) == ET_OBJREF || rd8(ws, value + obj::Type) == ET_NESTED))
      wr8(ws, value + obj::Type, ET_INT);
    wr8(ws, top + se::Flags, rd8(ws, top + se::Flags) & ~kSeResult);
  }
  // Whether the error came out of ⍎ text (its levels closed): a trap armed
  // at the level reached takes it even in that level's immediate execution.
  bool out_of_execute = false;
  for (;;) {
    set_state(0, st::ListDigits | st::StatementStarted, ws);
    // Every selective-assignment bit: one left set would keep the
    // statement shortcuts, which wait for the byte to be 0, off.
    constexpr std::uint8_t kSelectBits =
        selbits::Active | selbits::PickFirst | selbits::Nested | selbits::PickPending;
    wr8(ws, hdr::SelectBits, rd8(ws, hdr::SelectBits) & ~kSelectBits);
    if (const int resume = take_error_in_evaluation(code, ws, out_of_execute); resume >= 0) return resume;  // ⎕EA ⎕EC
    // The level that the closed ⍎ levels return to takes the error in
    // its own statement, which ends here as well.
    set_state(0, st::ListDigits | st::StatementStarted, ws);
    const std::uint16_t state = engine_state(ws);
    // An armed trap word keeps the error at this level, where a trap may
    // take it.
    if (rd32(ws, hdr::TrapWord) != 0 &&
        (out_of_execute || (state & st::ExecuteRunning) || !(state & st::NotFunctionLine)))
      break;
    // Passed up only to a level that there is.
    if (!(state & st::PassErrors) || si_empty(ws)) break;
    // Pass the error up: the level (a locked function, or one it called)
    // ends as if it had never been suspended, and the error is raised again
    // at the line that called it. Only INTERRUPT and the ⎕ES errors without
    // a table message (codes below 4) keep their identity; anything else
    // becomes DOMAIN ERROR for the traps and the report, while the recorded
    // code and error number stay those of the error raised.
    const std::uint16_t et1 = rd16(ws, hdr::EtMajor), et2 = rd16(ws, hdr::EtMinor);
    if (std::uint32_t line = current_line(ws)) {
      wr32(ws, hdr::CurrentLine, 0);
      mgarb(line, ws);
    }
    if (!stack_is_empty(ws)) clrstk(ws);
    xfnclr(ws);
    kill_dead_man(ws);
    wr16(ws, hdr::ErrorLine, static_cast<std::uint16_t>(rd32(ws, hdr::FnLineNumber)));
    if (code < 4 || code == E_INTERRUPT) {
      wr16(ws, hdr::EtMajor, et1);
      wr16(ws, hdr::EtMinor, et2);
    } else {
      code = E_DOMAIN;
      wr16(ws, hdr::EtMajor, 5);
      wr16(ws, hdr::EtMinor, 4);
    }
  }

  // A :Try block or the ⎕ERX line takes the error.
  if (const int state = trap_error(code, out_of_execute, ws); state >= 0) return state;

  // Display.
  // Where a function stops: )SIS shows its caret there while other lines
  // run above it.
  if (!state_has(st::NotFunctionLine, ws)) {
    wr16(ws, hdr::ErrTokenCount, rd32(ws, hdr::TokensTaken));
    wr32(ws, hdr::ErrCursor, rd32(ws, hdr::LineCursor) & ~siframe::CursorTraced);
  }
  wr16(ws, hdr::OutputBits, 0);  // the word at 0x192: output and line-start bits
  if (!state_has(st::OwnMessage, ws)) {
    set_state(st::OwnMessage, 0, ws);
    make_em(code, ws);
    crlm(0, ws);
    // Execution has stopped: an attention that comes while the report is
    // made or shown is met by the stop and dropped, never allowed to cut
    // or replace the report.
    sup_attn(0, ws);
    if (rd32(ws, hdr::ErrorMessage)) {
      DisplayLine dl;
      display_array(dl, hdr::ErrorMessage, ws);
    }
    sup_attn(0, ws);
    sup_attn(rd16(ws, hdr::AttnLevel), ws);
    // The host hears of the stop (a child task's parent is told of it).
    const bool in_function = !state_has(st::NotFunctionLine, ws);
    sup_break(in_function ? rd32(ws, hdr::RunningSymbol) : 0,
              in_function ? static_cast<int>(rd32(ws, hdr::FnLineNumber)) : 0, kStopError,
              rd32(ws, hdr::ErrorMessage), ws);
  }
  // End the line; release the current line and the statement's stack.
  crlm(0, ws);
  if (std::uint32_t line = current_line(ws)) {
    wr32(ws, hdr::CurrentLine, 0);
    mgarb(line, ws);
    if (!stack_is_empty(ws)) clrstk(ws);
  }
  // error5 and sinten: back to immediate execution.
  set_state(st::NotFunctionLine, st::OwnMessage | st::Executing, ws);
  wr8(ws, hdr::StepRequest, 0);
  crlm(0, ws);
  return ES_LEAVE;
}

void clear_error_state(Ws ws) {
  wr16(ws, hdr::EtMajor, 0);
  wr16(ws, hdr::EtMinor, 0);
  wr32(ws, hdr::ErrorNumber, 0);
  wr16(ws, hdr::ErrorLine, 0);
  kill_dead_man(ws);
}

void keep_own_message(std::uint32_t slot, Ws ws) {
  drop_own_message(ws);
  std::uint32_t copy = 0;
  if (slot) {
    copy = copy_array(slot, ws);
  } else {
    copy = getspc(8, ws);  // an empty character vector
    wr8(ws, copy + obj::Type, ET_CHAR);
    wr16(ws, copy + obj::Rank4, 4);
    wr32(ws, copy + obj::Shape, 0);
  }
  wr32(ws, hdr::OwnMessageText, copy);
  set_owner(copy, hdr::OwnMessageText, OK_WORD, ws);
}

void signal_error(int number, bool own_message, Ws ws) {
  const std::uint16_t state = engine_state(ws);
  // The text of a ⎕EA or ⎕EC is not left: the error is raised in it, where
  // ⎕EA or ⎕EC takes it (leaving would give it to the caller's traps).
  if ((!(state & st::NotFunctionLine) || (state & st::ExecuteRunning)) && !at_trapping_text(ws)) {
    // Report the error at the caller: leave the function, keeping ⎕ET
    // (the frame may hold a ⎕ET to put back).
    const std::uint16_t et1 = rd16(ws, hdr::EtMajor), et2 = rd16(ws, hdr::EtMinor);
    if (std::uint32_t line = current_line(ws)) {
      wr32(ws, hdr::CurrentLine, 0);
      mgarb(line, ws);
    }
    clrstk(ws);
    xfnclr(ws);
    kill_dead_man(ws);
    wr16(ws, hdr::EtMajor, et1);
    wr16(ws, hdr::EtMinor, et2);
  }
  if (number == 0) domner(ws);
  const int code = error_code_of_number(number);
  wr32(ws, hdr::ErrorNumber, static_cast<std::uint32_t>(number));
  wr16(ws, hdr::ErrorCode, static_cast<std::uint16_t>(code));
  wr16(ws, hdr::ErrorLine, static_cast<std::uint16_t>(rd32(ws, hdr::FnLineNumber)));
  kill_dead_man(ws);
  if (own_message) {
    wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) | kOwnMessageBit);
  } else {
    drop_own_message(ws);
    wr8(ws, hdr::MiscBits, rd8(ws, hdr::MiscBits) & ~kOwnMessageBit);
  }
  throw AplError{code};
}

}  // namespace zema
