#include "earlier_build/x_io_errors.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace zema {

namespace {

std::atomic<bool> g_installed{false};

// Xlib's exit step after the handler: returning lets the failed call return.
void go_on(Display*, void*) {}

}  // namespace

int my_io_error(Display* display) {
  if (display) display->flags = display->flags & ~XlibDisplayIOError;
  return 0;
}

void install_x_io_error_handler() {
  XSetIOErrorHandler(my_io_error);
  g_installed = true;
}

bool suppress_x_io_errors_if_asked() {
  if (!std::getenv("SUPPRESS_XIOERROR")) return false;
  install_x_io_error_handler();
  return true;
}

bool x_io_error_handler_installed() { return g_installed; }

void guard_x_display(Display* display) {
  if (display) XSetIOErrorExitHandler(display, go_on, nullptr);
}

}  // namespace zema

// Every Xlib display the process opens after the handler is installed, by
// the toolkit or by a library the application loaded, passes here first
// (the program exports this definition, so that it stands before Xlib's
// for every caller) and is guarded like the toolkit's own.
Display* XOpenDisplay(const char* name) {
  using Open = Display* (*)(const char*);
  static const auto xlib_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
  Display* display = xlib_open ? xlib_open(name) : nullptr;
  if (display && zema::x_io_error_handler_installed()) zema::guard_x_display(display);
  return display;
}

namespace zema {

}  // namespace zema
