// Appends and reads of 10,000 components of 1 KB in a new component file,
// with the commit-point sync on (the default) and off; then what the lost
// records of that file cost: a writing open (an exclusive tie) that walks
// every header to list the 62 longest gaps, one that finds the file as the
// last walk left it, and the repair that gives every record back
// (repair_component_file, synced, as component_check --reclaim runs it).
// Built with the rest, never run by CTest:
//   build/bench/zema-component-bench [FOLDER]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/component_space.h"

namespace {

std::vector<std::uint8_t> kilobyte_image() {
  std::vector<std::uint8_t> v(1024, 0x5A);
  const std::uint32_t size = 1024;
  for (int i = 0; i < 4; ++i) v[4 + i] = zema::host_is_little_endian() ? std::uint8_t(size >> (8 * i)) : std::uint8_t(size >> (24 - 8 * i));
  v[8] = v[9] = v[10] = v[11] = 1;
  return v;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int run(const std::string& path, bool sync, int n) {
  std::filesystem::remove(path);
  zema::ComponentFile f;
  if (f.create(path) != 0) return 1;
  f.set_settings({.sync_at_commit = sync});
  const auto im = kilobyte_image();
  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i)
    if (f.append(im) != 0) return 1;
  const double append = seconds_since(t);
  std::vector<std::uint8_t> got;
  t = std::chrono::steady_clock::now();
  for (int i = 1; i <= n; ++i)
    if (f.read(std::uint32_t(i), got) != 0 || got.size() != 1024) return 1;
  const double read = seconds_since(t);
  const auto report = zema::check_component_file(path);
  // Records lost when a 63rd free extent drops the shortest are counted,
  // not faults: the directory's moves leave holes that fill the queue.
  std::printf("%d components of 1 KB, sync %s: %.0f appends/s, %.0f reads/s, %s, %llu records lost to the full queue\n",
              n, sync ? "on " : "off", n / append, n / read, report.problems.empty() ? "sound" : "FAULTS",
              static_cast<unsigned long long>(report.lost_records));
  if (!report.problems.empty()) return 1;   // kept for component_check
  if (!sync) {
    for (int i = 0; i < 2; ++i) {
      zema::ComponentFile w;
      t = std::chrono::steady_clock::now();
      if (w.open(path, true) != 0) return 1;
      std::printf("  writing open %d: %.1f ms (%s)\n", i + 1, 1000 * seconds_since(t),
                  w.full_walks() ? "every header walked" : "no walk: the file as the last walk left it");
    }
    zema::ComponentRepairReport done;
    t = std::chrono::steady_clock::now();
    if (zema::repair_component_file(path, {}, done) != 0) return 1;
    const double repair = seconds_since(t);
    const auto after = zema::check_component_file(path);
    std::printf("  repair: %.1f ms, %llu records lost in %llu gaps given back, %s, %llu runs moved (%llu records, %u "
                "rounds, %llu syncs), %llu -> %llu bytes, %s, %llu lost\n",
                1000 * repair, static_cast<unsigned long long>(done.lost_before),
                static_cast<unsigned long long>(done.gaps), done.compacted ? "compacted" : "queue rebuilt",
                static_cast<unsigned long long>(done.runs_moved), static_cast<unsigned long long>(done.records_copied),
                done.rounds, static_cast<unsigned long long>(done.syncs),
                static_cast<unsigned long long>(done.bytes_before), static_cast<unsigned long long>(done.bytes_after),
                after.problems.empty() ? "sound" : "FAULTS", static_cast<unsigned long long>(after.lost_records));
    if (!after.problems.empty()) return 1;
  }
  std::filesystem::remove(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string path = folder + "/zema_component_bench";
  int status = run(path + "_nosync.aqf", false, 10000);
  status |= run(path + "_sync.aqf", true, 2000);
  return status;
}
