#include "interpreter/session/immediate.h"

#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/invariants.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/engine/line.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/line_editor.h"

namespace zema {

void intent(Ws ws) {
  int last = lr::Nothing;
  // Entered with a ∇ definition open (a workspace loaded with one): the
  // next line is the definition's, prompted with its line number.
  if (state_has(st::Defining, ws) && rd32(ws, hdr::PendingLength) == 0) {
    prompt_line(ws);
    last = lr::NoPrompt;
  }
  for (;;) {
    const char* text = nullptr;
    int length = 0;
    if (std::uint32_t pending = rd32(ws, hdr::PendingLength)) {
      text = reinterpret_cast<const char*>(ws + rdi32(ws, hdr::PendingAddress));
      length = static_cast<int>(pending);
      wr32(ws, hdr::PendingLength, 0);
    } else {
      if (last != lr::NoPrompt && !prompt_for_quad_answer(ws)) sup_promt(ws);
      wr8(ws, hdr::StepRequest, 0);
      if (sup_lnin(&text, &length, ws) == 0) {
        sup_snd1c(0x0D, ws);
        continue;
      }
    }
    wr16(ws, hdr::OutColumn, 0);
    try {
      last = run_input_line(text, length, ws);
    } catch (const ResumeEngine& r) {
      // An attention taken while no line runs leaves nothing to resume.
      if (r.state != ES_LEAVE) run_engine(r.state, ws);
      last = lr::Refused;
      check_workspace_invariants("the end of an input line resumed", ws);
    } catch (const AplError& e) {
      run_engine_after_error(e.code, ws);
      last = lr::Refused;
      check_workspace_invariants("the end of an input line's error", ws);
    }
  }
}

}  // namespace zema
