// )LOAD of a workspace of about 20 MB saved under the other byte order
// against )LOAD of the same workspace as saved here.
//   build/bench/zema-ws-convert-bench [--quick] [DIRECTORY]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/ws_bench.h"
#include "tests/tools/ws_forge.h"

using namespace zema;
using namespace zema::bench;

// Fills a 48 MB session in a fresh scratch directory with float, integer, boolean, character and
// nested arrays and the function G, then names the workspace BENCH and saves it; )WSID must come
// before )SAVE so the file read back is BENCH.aws. The saved bytes go through
// forge::flip_byte_order into FOREIGN.aws beside it. Three runs then time )LOAD of each file with
// best_of over size.reps repetitions, printing other / mine as the ratio. With --quick the arrays
// hold 250000 items instead of 1500000. The scratch directory is removed at the end.
int main(int argc, char** argv) {
  const RunSize size = run_size(argc, argv);
  const std::string dir = scratch_directory(argc, argv, "ws-convert-bench");
  if (dir.empty()) return 1;
  Session s(48u << 20);
  prepare_for_ws_commands(s, dir);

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
