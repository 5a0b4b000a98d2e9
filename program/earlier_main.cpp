// ZEMASupport, the earlier program: runs the packaged application named by
// ZEMA_PLAY under the earlier build profile (earlier_build/), with local
// sessions only. With SUPPRESS_XIOERROR in the environment (any value) an
// Xlib I/O error does not end the program; Qt still ends it (status 1)
// when its own xcb connection to the X server breaks.
#include <QGuiApplication>

#include "earlier_build/earlier_profile.h"
#include "earlier_build/x_io_errors.h"
#include "program/startup.h"

namespace {

// The Xlib display Qt opened (null on other platforms) goes on after an
// I/O error too, when the handler is installed.
void guard_qt_display() {
  if (!zema::x_io_error_handler_installed()) return;
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    zema::guard_x_display(x11->display());
}

}  // namespace

int main(int argc, char** argv) {
  // As in ZEMASupport4: a failure thrown before the application exists is
  // told here, one thrown later by run_program; either ends with status 1.
  return zema::guard_start_up([&] {
    zema::install_build_profile(zema::earlier_build_profile());
    zema::suppress_x_io_errors_if_asked();
    return zema::run_program(argc, argv, guard_qt_display);
  });
}
