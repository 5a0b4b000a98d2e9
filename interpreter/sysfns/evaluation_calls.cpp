// ⎕EA and ⎕EC: text run under error control, through the evaluation
// levels of the engine.
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/operator_frame.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/stack.h"

namespace zema {

// The call's entries from the top: the left argument (or the absent one's
// placeholder), the function, the right argument.
void quadea_dyadic(SfArg left, SfArg right, Ws ws) {
  (void)left;  // checked when it runs, after the right argument failed
  (void)right;
  // The left argument is read only when the right one fails: a variable's
  // value is copied now, once, so that no name stays under the text's
  // level for the assignments of the functions it calls to look for.
  own_argument(stack_entry_at(0, ws), ws);
  start_evaluation_of(stack_entry_at(2, ws), evk::ExecAlt, ws);
}

void quadec_monadic(SfArg right, Ws ws) {
  if (array_type(right.array(ws), ws) != ET_CHAR) domner(ws);
  start_evaluation_of(stack_entry_at(2, ws), evk::ExecCatch, ws);
}

}  // namespace zema
