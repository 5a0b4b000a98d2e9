/*
 * Once the Qt application exists, guards its X display against I/O errors when the environment
 * asks for it.
 */
#include "program/earlier_start.h"

#include <QGuiApplication>

#include "earlier_build/x_io_errors.h"

namespace zema {

void earlier_application_ready() {
  if (!suppress_x_io_errors_if_asked()) return;
  // Without an application or an X11 platform there is no display to guard.
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
    guard_x_display(x11->display());
}

}  // namespace zema
