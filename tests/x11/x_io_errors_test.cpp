// X I/O errors in the earlier program (earlier_build/x_io_errors.h), on a
// display of the test's own on a virtual X server: SUPPRESS_XIOERROR, even
// empty, installs the handler and unset installs none; with the handler
// an I/O error forced on the display (its socket shut down) returns to the
// caller and later Xlib calls return too; without it Xlib ends the process.
// Each case runs in a child process. Status 0 when all hold.
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "earlier_build/x_io_errors.h"

namespace {

constexpr int kWentOn = 7;  // a child that came back from the broken display

// In a child: opens a display, guards it when the handler is installed,
// breaks its connection and makes two calls that need the server.
int break_display_in_child(bool suppress) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (suppress) ::setenv("SUPPRESS_XIOERROR", "", 1);
    else ::unsetenv("SUPPRESS_XIOERROR");
    const bool installed = zema::suppress_x_io_errors_if_asked();
    if (installed != suppress || zema::x_io_error_handler_installed() != suppress) ::_exit(3);
    Display* d = XOpenDisplay(nullptr);
    if (!d) ::_exit(4);
    zema::guard_x_display(d);
    ::shutdown(ConnectionNumber(d), SHUT_RDWR);
    XSync(d, False);
    XNoOp(d);
    XSync(d, False);
    ::_exit(kWentOn);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main() {
  int fail = 0;
  const int with = break_display_in_child(true);
  if (with != kWentOn) {
    std::fprintf(stderr, "FAIL with SUPPRESS_XIOERROR the child ended with %d, not %d\n", with, kWentOn);
    fail = 1;
  }
  const int without = break_display_in_child(false);
  if (without == kWentOn || without == 3 || without == 4) {
    std::fprintf(stderr, "FAIL without SUPPRESS_XIOERROR the child ended with %d: Xlib should have ended it\n",
                 without);
    fail = 1;
  }
  return fail;
}
