// The lines of the running function, found from its name: inline, as the
// engine looks a line up at every line it starts and at every control
// clause it passes.
#pragma once

#include <cstdint>

#include "interpreter/engine/call.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/method_calls.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

// What a run of a method's lines in place (enter_function_line) learns
// once and keeps for the run: nothing in it calls, opens or closes a
// level, moves the heap or changes a class, so the method's object stays
// where its lookup found it, and a statement whose names were found the
// method's own (statement_names_plain) stays so. Outside such a run there
// is none (in_place_run is null).
struct InPlaceRun {
  std::uint32_t function = 0;  // the running method's object
  std::uint32_t plain[4] = {};  // statements (their ends) found plain, newest last
  std::uint32_t plain_count = 0;
};
inline thread_local InPlaceRun* in_place_run = nullptr;

// Makes `run` the current run while it lives (the one before it back
// after), its function the running method's (0 outside a method, when
// the run keeps nothing).
class InPlaceRunScope {
 public:
  InPlaceRunScope(InPlaceRun& run, Ws ws) : saved_(in_place_run) {
    if (rd32(ws, hdr::RunningSymbol) != kMethodLevel) return;
    run.function = kept_running_method(rd16(ws, hdr::RunningToken), rd32(ws, hdr::CurrentInstance), ws);
    in_place_run = &run;
  }
  ~InPlaceRunScope() { in_place_run = saved_; }
  InPlaceRunScope(const InPlaceRunScope&) = delete;
  InPlaceRunScope& operator=(const InPlaceRunScope&) = delete;

 private:
  InPlaceRun* saved_;
};

// The running function's object (its header line) as running_function
// (call.h) answers it: 0 in immediate execution and when the level's name
// no longer holds a function. A method's is found by running_function.
// Reads hdr::RunningSymbol and the symbol entry or local record it names.
inline std::uint32_t running_function_object(Ws ws) {
  const std::uint32_t at = rd32(ws, hdr::RunningSymbol);
  if (at == 0) return 0;
  if (at == kMethodLevel)
    return in_place_run != nullptr ? in_place_run->function
                                   : kept_running_method(rd16(ws, hdr::RunningToken), rd32(ws, hdr::CurrentInstance), ws);
  // The symbol entry, or the local record that holds the function when it
  // localised its own name: both keep the value word at +4 and the type
  // byte at +8. A name that no longer holds a function (erased or replaced
  // while the level was suspended, the level then damaged) has no lines.
  if (!is_function_type(rd8(ws, at + 8) & kSymTypeMask)) return 0;
  return rd32(ws, at + 4);
}

// The line object of line n (n >= 1) of the running function, or 0: walked
// from the function's header through the next-line words.
inline std::uint32_t function_line(std::uint32_t n, Ws ws) {
  std::uint32_t line = running_function_object(ws);
  for (; n != 0 && line != 0; --n) line = rd32(ws, line + fnl::Next);
  return line;
}

}  // namespace zema
