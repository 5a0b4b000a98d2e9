// The earlier program ZEMASupport's own step of start-up, run once its Qt
// application exists (run_program's `with_application`), as the main
// form's creation does it.
#pragma once

namespace zema {

// With SUPPRESS_XIOERROR in the environment (any value, an empty one
// included), installs the X I/O-error handler (earlier_build/x_io_errors.h)
// and lets the Xlib display that Qt opened go on after an I/O error. Qt's
// xcb platform installs its own handler, which ends the process, when the
// application is made; installed after it, the program's handler is the
// one in force. Without the variable, Qt's stays. GUI thread.
void earlier_application_ready();

}  // namespace zema
