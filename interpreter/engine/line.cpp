#include "interpreter/engine/line.h"

#include <cstdint>

#include "interpreter/engine/engine.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/reader/tokeniser.h"

namespace zema {

int tokenise_input_line(const char* text, int length, Ws ws) {
  try {
    return lexcal(reinterpret_cast<const std::uint8_t*>(text), length < 0 ? 0u : static_cast<std::uint32_t>(length), ws);
  } catch (const EntryAbandoned&) {
    return lr::Refused;
  }
}

namespace {

// The execution restart point. The error path itself may meet an error (a
// ⎕EA alternate or a report with no room left): that error is taken in its
// turn, from where the first one left the levels, rather than escaping.
void run_engine_from(int state, bool pending, int code, Ws ws) {
  for (;;) {
    try {
      if (pending) {
        pending = false;
        state = errorl(code, ws);
      }
      syntax(state, ws);
      return;
    } catch (const ResumeEngine& r) {
      state = r.state;
    } catch (const AplError& e) {
      pending = true;
      code = e.code;
    }
  }
}

}  // namespace

void run_engine(int state, Ws ws) { run_engine_from(state, false, 0, ws); }

void run_engine_after_error(int code, Ws ws) { run_engine_from(0, true, code, ws); }

int run_input_line(const char* text, int length, Ws ws) {
  const int result = tokenise_input_line(text, length, ws);
  if (result == lr::Ready) run_engine(ES_LINE_START, ws);
  check_workspace_invariants("the end of an input line", ws);
  return result;
}

}  // namespace zema
