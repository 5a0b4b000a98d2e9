// X I/O errors in the earlier program, on a virtual X server: each case
// runs in a child process that makes its Qt application on the xcb
// platform and then takes the earlier program's own start-up step
// (program/earlier_start.h), as ZEMASupport does. Then the child opens a
// second Xlib display, as any library in the process may (XOpenDisplay,
// nothing of the program's asked for), on a second X server of the test's
// own, which the test then kills. With SUPPRESS_XIOERROR set, even empty,
// the program's handler is the one in force after Qt has installed its
// own, and the Xlib calls on the dead display return: the process goes on.
// Unset, no handler of the program's is installed and the dead display
// ends the process. Status 0 when all hold.
// Qt's headers before Xlib's, whose macros (Status) they refuse.
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "earlier_build/x_io_errors.h"
#include "program/earlier_start.h"

namespace {

constexpr int kWentOn = 7;  // a child that came back from the dead display

// A second X server (Xvfb, choosing its own display number): its process
// and display name, or pid 0 when it did not start.
struct Server {
  pid_t pid = 0;
  std::string name;
};

Server start_server() {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Quiet: its messages are no part of the test's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The number comes once the server takes connections; end of file if
  // it failed.
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, ":" + number};
}

// In a child: the application, the program's step, then the second
// display, opened and used; the test kills its server and the child makes
// two calls that need it.
int kill_display_in_child(bool suppress) {
  const Server second = start_server();
  if (!second.pid) {
    std::fprintf(stderr, "FAIL the second X server did not start\n");
    return -1;
  }
  int opened[2], killed[2];
  if (::pipe(opened) != 0 || ::pipe(killed) != 0) return -1;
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
    Display* d = XOpenDisplay(second.name.c_str());
    if (!d) ::_exit(4);
    XSync(d, False);
    char c = 1;
    if (::write(opened[1], &c, 1) != 1 || ::read(killed[0], &c, 1) != 1) ::_exit(6);
    XSync(d, False);
    XNoOp(d);
    XSync(d, False);
    ::_exit(kWentOn);
  }
  char c = 0;
  const bool child_opened = ::read(opened[0], &c, 1) == 1;
  ::kill(second.pid, SIGKILL);
  ::waitpid(second.pid, nullptr, 0);
  if (child_opened) (void)!::write(killed[1], &c, 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {opened[0], opened[1], killed[0], killed[1]}) ::close(fd);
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
  if (without == kWentOn || without < 0 || (without >= 3 && without <= 6)) {
    std::fprintf(stderr, "FAIL without SUPPRESS_XIOERROR the child ended with %d: Xlib should have ended it\n",
                 without);
    fail = 1;
  }
  return fail;
}
