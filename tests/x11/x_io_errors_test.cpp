// X I/O errors in the earlier program, on a virtual X server: each case
// runs in a child process that makes its Qt application on the xcb
// platform and then takes the earlier program's own start-up step
// (program/earlier_start.h), as ZEMASupport does. With SUPPRESS_XIOERROR
// set, even empty, the program's handler is the one in force after Qt has
// installed its own: a second Xlib display of the process, guarded as the
// program guards its displays, is killed by the server (XKillClient from a
// third connection) and the Xlib calls on it return, the process goes on.
// Unset, no handler of the program's is installed and the killed display
// ends the process. Status 0 when all hold.
// Qt's headers before Xlib's, whose macros (Status) they refuse.
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "earlier_build/x_io_errors.h"
#include "program/earlier_start.h"

namespace {

constexpr int kWentOn = 7;  // a child that came back from the killed display

// In a child: the application, the program's step, then a second display
// killed by the server and two calls that need it.
int kill_display_in_child(bool suppress) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (suppress) ::setenv("SUPPRESS_XIOERROR", "", 1);
    else ::unsetenv("SUPPRESS_XIOERROR");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "ZEMASupport";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    zema::earlier_application_ready();
    if (zema::x_io_error_handler_installed() != suppress) ::_exit(3);
    // The handler in force: Xlib answers the previous one when another is set.
    const XIOErrorHandler in_force = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(in_force);
    if ((in_force == zema::my_io_error) != suppress) ::_exit(5);
    Display* second = XOpenDisplay(nullptr);
    Display* killer = XOpenDisplay(nullptr);
    if (!second || !killer) ::_exit(4);
    zema::guard_x_display(second);
    const Window w = XCreateSimpleWindow(second, DefaultRootWindow(second), 0, 0, 10, 10, 0, 0, 0);
    XSync(second, False);
    XKillClient(killer, w);
    XSync(killer, False);
    XSync(second, False);
    XNoOp(second);
    XSync(second, False);
    ::_exit(kWentOn);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main() {
  int fail = 0;
  const int with = kill_display_in_child(true);
  if (with != kWentOn) {
    std::fprintf(stderr, "FAIL with SUPPRESS_XIOERROR the child ended with %d, not %d\n", with, kWentOn);
    fail = 1;
  }
  const int without = kill_display_in_child(false);
  if (without == kWentOn || without == 3 || without == 4 || without == 5) {
    std::fprintf(stderr, "FAIL without SUPPRESS_XIOERROR the child ended with %d: Xlib should have ended it\n",
                 without);
    fail = 1;
  }
  return fail;
}
