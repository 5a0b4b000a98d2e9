// The 64-bit interpreter server started on this machine: the test for a
// 64-bit machine and the start of the server program `zema64_server`,
// which lies beside the executable. GUI thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace zema {

// True when uname names the machine "x86_64" (false when uname fails), or
// what the test installed by set_64bit_system_test answers.
bool is_64bit_system();
// Tests: replaces the machine test (null: uname again).
void set_64bit_system_test(std::function<bool()> test);

// kNonceError on a machine that is not 64-bit. Otherwise 0: a server started
// earlier that has not ended is used again; else `exe_directory` (with its
// final "/") + "zema64_server" is started with the arguments
// "zema64_server", "-port" and `port` in decimal, and not waited for (the
// connection's tries give it time to listen).
int start_program_zema64(const std::string& exe_directory, int port);
// The process id of the server started last, −1 when none is known.
pid_t zema64_server_pid();

}  // namespace zema
