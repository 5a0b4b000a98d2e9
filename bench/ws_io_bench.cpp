// )SAVE and )LOAD of a workspace of about 20 MB (arrays, functions, a
// suspended function) against copying the same file with cp on the same disk.
//   build/bench/zema-ws-io-bench [--quick] [DIRECTORY]
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ws_bench.h"

using namespace zema;
using namespace zema::bench;

int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const std::string dir = scratch_directory(argc, argv, "ws-io-bench");
  if (dir.empty()) return 1;
  Session s(48u << 20);
  prepare_for_ws_commands(s, dir);

  const std::uint32_t n = size.quick ? 500000 : 2400000;  // 8 bytes each: 4 or 19 MB of floats
  s.run("F←" + std::to_string(n) + "⍴0.5");
  s.run("I←⍳100000");
  s.run("C←1000 100⍴'ABC'");
  s.run("N←(⍳1000)(2 3⍴'XY')");
  for (const char* line : {"∇Z←G X", "Z←X×2", "∇", "∇H", "1÷0", "∇"}) command(s, line);
  command(s, "H");
  command(s, ")WSID BENCH");

  const int reps = size.reps;
  const double save = best_of(reps, [] {}, [&] { command(s, ")SAVE"); });
  const std::string file = dir + "/BENCH.aws";
  const auto bytes = std::filesystem::file_size(file);
  const double load = best_of(reps, [] {}, [&] { command(s, ")LOAD BENCH"); });
  const std::string cp = "cp " + file + " " + dir + "/COPY.aws";
  const double copy = best_of(reps, [] {}, [&] {
    if (std::system(cp.c_str()) != 0) std::exit(1);
  });
  std::printf("workspace file %.1f MB\n", bytes / 1048576.0);
  std::printf(")SAVE  %.4f s   ratio to cp %.2f\n", save, save / copy);
  std::printf(")LOAD  %.4f s   ratio to cp %.2f\n", load, load / copy);
  std::printf("cp     %.4f s\n", copy);
  std::filesystem::remove_all(dir);
  return 0;
}
