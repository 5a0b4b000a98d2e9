// The program's start-up and life: refuses to run without a packaged
// application (ZEMA_PLAY), applies the command line, makes the start-up
// session (program/session.h: a local task, or a remote one when the
// settings choose it), runs the GUI event loop until the last session has
// ended (New Session opens more), writes the desktop and application-data
// files back once, and answers the exit status: 0 when the application
// ended, 1 when it could not start, failed to load or stopped with an
// error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/settings.h"

namespace zema {

// Applies the command line `args` (after the program's name) to
// `settings`, validates them and makes the font pair of the charset
// setting current. False, `*error` naming the option, as Settings::process
// answers.
bool apply_command_line(const std::vector<std::string>& args, Settings* settings, std::string* error);

// Makes the current keyboard maps (load_keymaps) from LANG and the
// std_keymap and unified_keymap settings (the -kbd and -ukbd options);
// answers the faults of keymap files that were refused, whose built-in
// maps stay (start-up shows none of them).
std::vector<std::string> load_keyboard_maps(const Settings& settings);

// The program's arguments (`before`: as it was started, its path first)
// once the toolkit has taken its own options out (`argc`/`argv`: what it
// left): the arguments it left, in their order, with every "-name NAME"
// it took put back in its place, since the program names itself by it.
// Reads only its arguments.
std::vector<std::string> arguments_after_toolkit(const std::vector<std::string>& before, int argc,
                                                 const char* const* argv);

// The workspace size in bytes that a package's trailer size word `word`
// asks for under the build profile in force (bytes, else KB); −1 for a
// word of 0 or one from 2^31 up, which the package check answers as a
// negative number (the wssize setting applies).
std::int64_t package_workspace_bytes(std::uint32_t word);

// Whether a workspace of `bytes` may be asked for: 100 KB or more. Below,
// start-up ends with "Invalid WS size (less than 100 KB). Program
// aborted", status 1. A larger size than the task's block can hold is cut
// down by the allocation itself (allocate_task_block).
bool workspace_size_allowed(std::int64_t bytes);

// Runs `start` (the start-up and the program's life) and answers its
// status. Anything it throws is shown as "An unknown application error has
// occurred - quitting APL" under "ZEMA Error" with the error icon (through
// ShowMessageBox: a box on a screen, else a line on standard error) and
// answers 1. run_program guards itself so while its Qt application exists;
// each program's main guards what runs before that.
int guard_start_up(const std::function<int()>& start);

// A ZEMA_PLAY that names no sound package (missing, unreadable, damaged) is
// refused with a message naming the file and what is wrong, status 1.
// The application is named after the build profile's program.
// `with_application` (null: none) runs once the Qt application exists.
// A failure thrown anywhere in start-up or later is told by
// guard_start_up (status 1).
int run_program(int argc, char** argv, void (*with_application)() = nullptr);

}  // namespace zema
