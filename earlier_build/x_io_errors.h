// X I/O errors in the earlier program: with the handler installed, a fatal
// I/O error on an Xlib display connection no longer ends the process. The
// handler clears the display's I/O-error flag and lets the Xlib call that
// met the error return, so later Xlib calls are not refused on its account;
// whether the connection still works is up to Xlib and the server.
//
// Xlib's process-wide I/O-error handler is replaced once, after Qt's xcb
// platform has set its own (program/earlier_start.h): the last one set is
// the one in force. Returning to the caller needs, in libX11 1.8, an exit
// handler on each display as well (XSetIOErrorExitHandler, else Xlib
// exits after the handler returns), which guard_x_display sets: on the
// display Qt opened before the handler was installed, and on every display
// opened after it, by whatever code in the process, through the program's
// own XOpenDisplay (x_io_errors.cpp), which the program exports
// (earlier_build/CMakeLists.txt) so that every caller in the process
// reaches it before Xlib's. Connections Qt makes through xcb alone are not
// covered: Qt ends the program itself when its own connection breaks. GUI
// thread.
#pragma once

typedef struct _XDisplay Display;

namespace zema {

// Installs `my_io_error` as Xlib's I/O-error handler (XSetIOErrorHandler).
// Writes process-wide Xlib state; stays for the life of the process.
void install_x_io_error_handler();
// Start-up's step: installs the handler when SUPPRESS_XIOERROR is in the
// environment (any value, an empty one included), else leaves Xlib's own,
// which ends the process. Reads the environment; answers whether it
// installed it.
bool suppress_x_io_errors_if_asked();
// Whether install_x_io_error_handler has run.
bool x_io_error_handler_installed();
// Lets an I/O error on `display` return to the Xlib call that met it
// (writes the display's exit handler); nothing for null.
void guard_x_display(Display* display);
// The handler: clears `display`'s I/O-error flag; answers 0.
int my_io_error(Display* display);

}  // namespace zema
