// )LOAD of a workspace of about 20 MB saved under the other byte order
// against )LOAD of the same workspace as saved here.
//   build/bench/zema-ws-convert-bench [--quick] [DIRECTORY]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/harness.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/ws_commands.h"
#include "interpreter/sysfns/commands.h"
#include "tests/tools/ws_forge.h"

using namespace zema;
using namespace zema::bench;

namespace {

void command(Session& s, const std::string& line) {
  const std::string text = utf8_to_internal(line);
  try {
    run_input_line(text.data(), static_cast<int>(text.size()), s.ws);
  } catch (const EnterImmediate&) {
  }
  s.task.output.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  std::string dir = argc > 2 ? argv[2] : (argc > 1 && std::string(argv[1]) != "--quick" ? argv[1] : ".");
  std::string pattern = dir + "/ws-convert-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  dir = pattern;
  Session s(48u << 20);
  s.task.names.ws_directory = dir + "/";
  forget_side_state(s.ws);
  s.ws = apl_setup(s.memory.data(), static_cast<std::uint32_t>(s.memory.size()), "", 1);
  clear_workspace(s.ws);
  install_definition_routes();
  install_command_routes();
  install_workspace_commands();

  // Floats, integers, booleans, characters, nested values and functions.
  const std::uint32_t n = size.quick ? 250000 : 1500000;
  s.run("F←" + std::to_string(n) + "⍴0.5 1.25");
  s.run("I←⍳" + std::to_string(n));
  s.run("B←" + std::to_string(8 * n) + "⍴1 0 0 1");
  s.run("C←1000 100⍴'ABC'");
  s.run("N←(⍳10000),¨⊂'XY'");
  for (const char* line : {"∇Z←G X", "Z←X×2", "∇"}) command(s, line);
  command(s, ")WSID BENCH");
  command(s, ")SAVE");
  const std::string file = dir + "/BENCH.aws";
  std::ifstream in(file, std::ios::binary);
  const forge::Bytes native((std::istreambuf_iterator<char>(in)), {});
  const forge::Bytes foreign = forge::flip_byte_order(native);
  std::ofstream(dir + "/FOREIGN.aws", std::ios::binary)
      .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));

  std::printf("workspace file %.1f MB\n", native.size() / 1048576.0);
  for (int run = 1; run <= 3; ++run) {
    const double mine = best_of(size.reps, [] {}, [&] { command(s, ")LOAD BENCH"); });
    const double other = best_of(size.reps, [] {}, [&] { command(s, ")LOAD FOREIGN"); });
    std::printf("run %d: )LOAD this order %.4f s, other order %.4f s, ratio %.2f\n", run, mine, other, other / mine);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
