// The end of a statement and of a line, and the clearing of the stack and
// the state indicator.
#include "interpreter/engine/statement_end.h"

#include "host/charset.h"

#include "interpreter/engine/call.h"
#include "interpreter/engine/control.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/function_lines.h"
#include "interpreter/engine/trace.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/shortcuts.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/output/show.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/reader/tokeniser.h"

namespace zema {

namespace {

// The word that holds the array a value entry stands for: the entry's own
// value word, or its name's symbol value word.
std::uint32_t value_slot(std::uint32_t entry, Ws ws) {
  if (rd8(ws, entry + se::Class) & kOwnsObject) return entry + se::Value;
  return entry_of_token(rd16(ws, entry + se::Value)) + sym::Value;
}

}  // namespace

int crlm(int value, Ws ws) {
  if (rd16(ws, hdr::OutColumn) != 0) ptcr(ws);
  return value;
}

[[gnu::hot]] bool eolck(std::uint32_t* next_cursor, Ws ws) {
  const std::uint32_t line = current_line(ws);
  const bool lng = long_form(ws);
  // The line cursor is at the statement's opening tag; its length field
  // lies just before.
  const std::uint32_t start = rd32(ws, hdr::LineCursor) + 1 - statement_head(lng);
  const std::uint32_t next = start + get_statement_length(ws, line + start);
  const std::uint32_t n = get_statement_length(ws, line + next);
  if (n == 0) return false;
  *next_cursor = next + n;
  wr8(ws, hdr::FirstTag, rd8(ws, line + next + get_statement_head(ws, line + next)));
  return true;
}

[[gnu::hot]] int xrsltp(Ws ws) {
  const std::uint32_t top = stack_entry_at(0, ws);
  const std::uint8_t t = rd8(ws, top) & 0x7F;
  if (t == TC_BRANCH) return do_xbrnch(ws);  // → or a keyword alone
  if (t == TC_VALUE && is_primer(1, ws)) {
    // ⍎ ⎕EA ⎕EC ⎕ input: their levels await a value.
    if (state_has(st::ValueAwaited, ws))
      if (const int state = evaluation_value(ws); state >= 0) return state;
    // A traced statement shows its value even when it was assigned (below).
    if (!line_traced(ws)) {
      if (!(rd8(ws, top + se::Flags) & kSeNoDisplay)) {
        DisplayLine dl;
        display_array(dl, value_slot(top, ws), ws);
        clrstk(ws);
      } else {
        StackEntry value, marker;
        unstack(value, ws);
        unstack(marker, ws);
        release_entry(value, ws);
      }
      return ES_NEXT_STATEMENT;
    }
  } else if (state_has(st::ValueAwaited, ws) && statement_value_awaited(ws)) {
    // The value a level waits for is one value alone: not A;B, nor a
    // function left over.
    synter_badline(ws);
  }
  // Several values (A;B), and every traced statement: only values and
  // separators down to the primer.
  std::uint32_t k = 0;
  for (; !is_primer(k, ws); ++k) {
    const std::uint8_t c = entry_class(k, ws);
    if (c != TC_VALUE && c != TC_SEMICOLON) synter_badline(ws);
  }
  if (line_traced(ws)) trace_prefix(ws);
  wr8(ws, hdr::MultiDisplay, rd8(ws, hdr::MultiDisplay) | 0x80);
  DisplayLine dl;
  for (std::uint32_t i = 0; i < k; ++i) {
    const std::uint32_t e = stack_entry_at(i, ws);
    if ((rd8(ws, e) & 0x7F) != TC_VALUE) continue;
    // A function without a result left an entry that owns no object:
    // there is nothing to show for it.
    if ((rd8(ws, e) & kOwnsObject) && rd32(ws, e + se::Value) == 0) continue;
    display_array(dl, value_slot(e, ws), ws);
  }
  wr8(ws, hdr::MultiDisplay, rd8(ws, hdr::MultiDisplay) & ~0x80);
  ptcr(ws);
  clrstk(ws);
  return ES_NEXT_STATEMENT;
}

int eol_to(std::uint32_t found, Ws ws) {
  set_state(0, st::StatementStarted, ws);
  wr32(ws, hdr::FnLineNumber, rd32(ws, hdr::FnLineNumber) + 1);
  return enter_function_line(found, current_line(ws), ws);
}

[[gnu::hot]] int eol(Ws ws) {
  // A function's line hands its copy to the next line, which may take it
  // over and is started at once (the integrity check, when on, finds the
  // copy released first).
  set_state(0, st::StatementStarted, ws);
  if (shortcuts_on() && rd8(ws, hdr::IntegrityCheck) == 0 && !state_has(st::NotFunctionLine, ws))
    return enter_next_function_line(current_line(ws), ws);
  // An attention noted but deferred while the line ran (the first one
  // during a statement, which ended a ⎕DL or ⎕WE wait) interrupts now that
  // the line has ended; a function's next line polls for it itself.
  if (lowglobals(ws).attn_count != 0 && state_has(st::NotFunctionLine, ws)) poll_attention(ws);
  if (std::uint32_t line = current_line(ws)) {
    wr32(ws, hdr::CurrentLine, 0);
    mgarb(line, ws);
  }
  // While the integrity switch is on (item 9 of ⎕CONF) every line ends
  // with the workspace checked; a damaged workspace is a system error.
  if (rd8(ws, hdr::IntegrityCheck) != 0 && check_integrity(ws) != IF_OK) {
    print_message(utf8_to_internal("ws integrity check failed"), ws);
    ZEMA_SYSTEM_ERROR(ws);
  }
  const std::uint16_t state = engine_state(ws);
  if (!(state & st::NotFunctionLine)) return eolfnx(ws);
  if (!(state & st::ValueAwaited)) return ES_LEAVE;
  return evaluation_without_value(ws);  // ⍎ ⎕EA ⎕EC ⎕ input
}

void clrstk(Ws ws) {
  // The newest level's entries end at its lowest local record (an error
  // while a level is being opened, or before its first line's primer is
  // pushed, finds no primer of its own); with no level, at the sentinel.
  const std::uint32_t empty = level_end(si_frame(ws), ws);
  for (;;) {
    const std::uint32_t sp = rd32(ws, hdr::StackPointer);
    if (sp >= empty) break;  // no primer: nothing of a statement is left
    const StackEntry e = load_entry(sp, ws);
    wr32(ws, hdr::StackPointer, sp + kStackEntrySize);
    if (e.cls == primer.cls && (e.value & 0xFF) == 0) break;
    release_entry(e, ws);
    if (e.cls == 0x25) {
      // A name that may have no other use: count one and give it back.
      const std::uint32_t sym = entry_of_token(e.value & 0xFFFF);
      if ((rd8(ws, sym + sym::Type) & kSymTypeMask) != SYM_SYSVAR) {
        wr16(ws, sym + sym::Uses, rd16(ws, sym + sym::Uses) + 1);
        clnus2(sym, ws);
      }
    }
  }
  const StackEntry reg = load_entry(hdr::TokenRegister, ws);
  if (reg.cls & kOwnsObject) {
    release_entry(reg, ws);
    wr8(ws, hdr::TokenRegister + se::Class, 0);
    wr8(ws, hdr::TokenRegister + se::Flags, 0);
  }
}

void siclr_n(int n, Ws ws) {
  auto release_line = [ws] {
    if (std::uint32_t line = current_line(ws)) {
      wr32(ws, hdr::CurrentLine, 0);
      mgarb(line, ws);
    }
  };
  for (;;) {
    if (si_empty(ws)) {
      clear_immediate_record(ws);
      release_line();
      set_state(0, st::Executing | st::StatementStarted, ws);
      kill_dead_man(ws);
      wr16(ws, hdr::EtMajor, 0);
      wr16(ws, hdr::EtMinor, 0);
      wr32(ws, hdr::TrapWord, 0);
      wr16(ws, hdr::ErrTokenCount, 0);
      wr32(ws, hdr::ErrCursor, 0);
      return;
    }
    if (n == 0) {
      release_line();
      set_state(0, static_cast<std::uint16_t>(~0x0FDDu), ws);
      wr8(ws, hdr::ResultBits, rd8(ws, hdr::ResultBits) & ~0x0C);
      wr8(ws, hdr::StepRequest, 0);
      if (state_has(st::NotFunctionLine, ws)) return;
      set_state(st::NotFunctionLine, 0, ws);
      kill_dead_man(ws);
      wr16(ws, hdr::EtMajor, 1);
      wr16(ws, hdr::EtMinor, 1);
      wr32(ws, hdr::TrapWord, 0);
      wr16(ws, hdr::ErrTokenCount, 0);
      wr32(ws, hdr::ErrCursor, 0);
      return;
    }
    // Leave one level, and every text level (⍎, ⎕EA, ⎕EC) it leads back
    // to: a function suspended in text goes with the text that called it,
    // text within text goes whole, and the function whose line ran the
    // text stays, to be marked suspended when the count is used up.
    do {
      release_line();
      xfnclr(ws);
      clrstk(ws);
    } while (!si_empty(ws) && state_has(st::ExecuteRunning, ws));
    if (n > 0) --n;
  }
}

std::int32_t getin3(std::uint32_t element, Ws ws) {
  double d;
  std::memcpy(&d, ws + element, 8);
  std::int32_t out = 0;
  if (!fltint(fltdb(d), out)) domner(ws);
  return out;
}

std::int32_t getint(std::uint8_t type, std::uint32_t element, Ws ws) {
  switch (type) {
    case ET_BOOL: return (rd32(ws, element) & 0x80000000u) ? 1 : 0;
    case ET_INT: return rdi32(ws, element);
    case ET_FLOAT: return getin3(element, ws);
    default: domner(ws);
  }
}

}  // namespace zema
