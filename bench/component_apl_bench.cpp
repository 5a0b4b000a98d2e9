// zema-component-apl-bench: ⎕FAPPEND and ⎕FREAD of 10⁴ components from APL
// against the store's own cost for the same data and settings, and the
// cost of a trivial line, so that what the APL layer adds per call shows:
//
//   APL layer per call = APL line − store call − trivial line
//
// The store is timed twice: sup_fwrite / sup_fread into an area (the
// operations the ⎕F functions call, with their per-call lock and tie
// lookup) and
// ComponentFile::append / read (the records alone). The commit-point sync
// is off for both sides (it is a disk's cost, the same for both); three
// runs, each on a new file.
//
//   zema-component-apl-bench [FOLDER]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "files/component_space.h"
#include "files/component_store.h"
#include "interpreter/sysfns/component_files.h"

using namespace zema;
using namespace zema::bench;

namespace {

constexpr int kCalls = 10000;

double per_call(const std::function<void()>& work) {
  const auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string path = folder + "/zema_component_apl_bench.aqf";
  Session s(256u << 20);
  ComponentSession& cs = task_component_session(s.ws);
  cs.store_settings.sync_at_commit = false;
  // The data: 256 integers, a 1,040-byte image.
  s.run("V←⍳256");
  const std::uint32_t v = rd32(s.ws, s.symbol("V") + sym::Value);
  const std::vector<std::uint8_t> image(s.ws + v, s.ws + v + rd32(s.ws, v + obj::Size));
  std::vector<std::string> reads;
  for (int c = 1; c <= kCalls; ++c) reads.push_back("Z←⎕FREAD 1 " + std::to_string(c));

  std::printf("%d components of %zu bytes, sync off              µs/call\n", kCalls, image.size());
  std::printf("run   APL append  sup_fwrite  append   APL read  sup_fread  read     line   layer+ layer←\n");
  for (int run = 1; run <= 3; ++run) {
    std::filesystem::remove(path);
    s.run("'" + path + "' ⎕FCREATE 1");
    const double apl_append = per_call([&] {
      for (int i = 0; i < kCalls; ++i) s.run("Z←V ⎕FAPPEND 1");
    });
    force_gcol(s.ws);
    const double apl_read = per_call([&] {
      for (int i = 0; i < kCalls; ++i) s.run(reads[std::size_t(i)]);
    });
    s.run("⎕FUNTIE 1");

    std::filesystem::remove(path);
    s.run("'" + path + "' ⎕FCREATE 1");
    std::int64_t written = 0;
    const double sup_append = per_call([&] {
      for (int i = 0; i < kCalls; ++i)
        if (sup_fwrite(task_component_session(s.ws), 1, 0, false, image, 0, &written) != 0) std::abort();
    });
    // Into a given area, as ⎕FREAD reads into the workspace.
    std::vector<std::uint8_t> got, area(64 * 1024);
    const double sup_read = per_call([&] {
      std::size_t size = 0;
      for (int c = 1; c <= kCalls; ++c)
        if (sup_fread(task_component_session(s.ws), 1, c, 0, area, size) != 0 || size != image.size()) std::abort();
    });
    s.run("⎕FUNTIE 1");

    std::filesystem::remove(path);
    ComponentFile f;
    if (f.create(path) != 0) std::abort();
    f.set_settings(cs.store_settings);
    const double cf_append = per_call([&] {
      for (int i = 0; i < kCalls; ++i)
        if (f.append(image) != 0) std::abort();
    });
    const double cf_read = per_call([&] {
      for (int c = 1; c <= kCalls; ++c)
        if (f.read(std::uint32_t(c), got) != 0) std::abort();
    });
    f.close();

    const double line = per_call([&] {
      for (int i = 0; i < kCalls; ++i) s.run("Z←1");
    });
    std::printf("%-5d %9.2f %11.2f %7.2f %10.2f %10.2f %5.2f %8.2f %8.2f %6.2f\n", run, 1e6 * apl_append,
                1e6 * sup_append, 1e6 * cf_append, 1e6 * apl_read, 1e6 * sup_read, 1e6 * cf_read, 1e6 * line,
                1e6 * (apl_append - sup_append - line), 1e6 * (apl_read - sup_read - line));
  }
  std::filesystem::remove(path);
  return 0;
}
