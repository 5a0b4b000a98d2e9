/*
 * Works out whether this machine can run the 64-bit server, and starts that server as a child
 * process. It keeps the child's pid so that a later call reuses a server that is still running; a
 * test hook can stand in for the uname check.
 */
#include "host/result_codes.h"
#include "remote/server_start.h"

#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace zema {

namespace {

// Guards only machine_test; server_pid is read and written without it.
std::mutex test_lock;
std::function<bool()> machine_test;
pid_t server_pid = -1;

}  // namespace

bool is_64bit_system() {
  {
    std::lock_guard<std::mutex> lock(test_lock);
    // The installed test is called while the lock is held.
    if (machine_test) return machine_test();
  }
  utsname name{};
  if (::uname(&name) != 0) return false;
  return std::strcmp(name.machine, "x86_64") == 0;
}

void set_64bit_system_test(std::function<bool()> test) {
  std::lock_guard<std::mutex> lock(test_lock);
  machine_test = std::move(test);
}

pid_t zema64_server_pid() { return server_pid; }

int start_program_zema64(const std::string& exe_directory, int port) {
  if (!is_64bit_system()) return kNonceError;
  if (server_pid != -1) {
    int status = 0;
    // With WNOHANG, waitpid answers the pid only once the child has ended and been reaped.
    const pid_t r = ::waitpid(server_pid, &status, WNOHANG);
    if (r != server_pid) return 0;  // still running (or the question failed): used again
    server_pid = -1;
  }
  const std::string path = exe_directory + "zema64_server";
  const std::string port_text = std::to_string(port);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(path.c_str(), "zema64_server", "-port", port_text.c_str(), static_cast<char*>(nullptr));
    ::_exit(0);
  }
  // A failed fork leaves no server: the connection that follows fails.
  server_pid = child > 0 ? child : -1;
  return 0;
}

}  // namespace zema
