// What the workspace-file benchmarks share: a scratch directory for the
// files, a session set up for the workspace commands, and a command whose
// output is dropped.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/harness.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/ws_commands.h"
#include "interpreter/sysfns/commands.h"

namespace zema::bench {

// Runs a line whose output is expected (a stamp, a SAVED line) or that
// re-enters immediate execution (a load); its output is dropped.
inline void command(Session& s, const std::string& line) {
  const std::string text = utf8_to_internal(line);
  try {
    run_input_line(text.data(), static_cast<int>(text.size()), s.ws);
  } catch (const EnterImmediate&) {
  }
  s.task.output.clear();
}

// Makes a new directory `prefix`-XXXXXX under the DIRECTORY argument of
// `[--quick] [DIRECTORY]` (or under the current one); answers its path, or
// "" after reporting the failure on standard error.
inline std::string scratch_directory(int argc, char** argv, const std::string& prefix) {
  const std::string parent = argc > 2 ? argv[2] : (argc > 1 && std::string(argv[1]) != "--quick" ? argv[1] : ".");
  std::string pattern = parent + "/" + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return "";
  }
  return pattern;
}

// Gives `s` a clear workspace whose files go to `dir`, with the definition,
// command and workspace-command routes installed.
inline void prepare_for_ws_commands(Session& s, const std::string& dir) {
  s.task.names.ws_directory = dir + "/";
  forget_side_state(s.ws);
  s.ws = apl_setup(s.memory.data(), static_cast<std::uint32_t>(s.memory.size()), "", 1);
  clear_workspace(s.ws);
  install_definition_routes();
  install_command_routes();
  install_workspace_commands();
}

}  // namespace zema::bench
