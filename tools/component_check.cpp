// component_check [--reclaim] FILE...: verifies the structure of component
// files and prints what is wrong. Records in no structure and no free
// extent are space lost to the file (a writer killed between taking
// records and naming them, a full free queue), reported but no fault.
// With --reclaim a file without faults gets every lost record back, under
// the exclusive host lock that an exclusive tie takes (waiting about 5 s
// for it): when the gaps between the runs in use all fit the free queue
// (62 extents) the queue is made again from them, as the next exclusive
// tie would do; otherwise the file is compacted in place, crash-safe
// (repair_component_file), so that nothing stays lost; either way the
// host file is then cut to the end of its last run in use.
// Exit 0 when no file has a fault, 1 otherwise (or when a repair fails),
// 2 on wrong use.
#include <cstdio>
#include <cstring>

#include "files/component_space.h"

namespace {

void print(const char* path, const zema::ComponentCheckReport& r) {
  for (const std::string& p : r.problems) std::printf("%s: %s\n", path, p.c_str());
  if (r.lost_records != 0)
    std::printf("%s: %llu records lost (in no structure and no free extent)\n", path,
                static_cast<unsigned long long>(r.lost_records));
  if (r.partial_record_bytes != 0)
    std::printf("%s: the last record is unfinished (%u bytes)\n", path, r.partial_record_bytes);
  if (r.sound())
    std::printf("%s: sound, %u files, %llu components\n", path, r.files,
                static_cast<unsigned long long>(r.components));
}

unsigned long long u(std::uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool reclaim = argc > 1 && std::strcmp(argv[1], "--reclaim") == 0;
  if (reclaim) ++first;
  if (argc <= first || (argc > first && argv[first][0] == '-' && argv[first][1] == '-')) {
    std::fprintf(stderr,
                 "usage: component_check [--reclaim] FILE...\n"
                 "  verifies each component file: exit 0 when none has a fault (records lost\n"
                 "  to a file are reported, no fault), 1 otherwise\n"
                 "  --reclaim  gives every lost record of a sound file back: the free queue\n"
                 "             made again from the gaps when they fit it, else the file\n"
                 "             compacted in place; the file then cut to its last run\n");
    return 2;
  }
  int status = 0;
  for (int i = first; i < argc; ++i) {
    zema::ComponentCheckReport r = zema::check_component_file(argv[i]);
    print(argv[i], r);
    if (!r.sound()) {
      status = 1;
      continue;
    }
    if (!reclaim || r.lost_records == 0) continue;
    zema::ComponentRepairOptions options;
    options.lock_retries = 50;
    zema::ComponentRepairReport done;
    const int e = zema::repair_component_file(argv[i], options, done);
    if (e != zema::kComponentOk) {
      // A repair stopped part-way leaves every component whole and named
      // once; what it had not finished is lost space, which another run
      // gives back.
      const char* why = e == zema::kFileOrComponentHeld ? "the file is in use (locked); run again when it is free"
                        : e == zema::kDataDamaged      ? "its structures do not hold together; nothing changed"
                                                       : "stopped; every component is whole, run again to finish";
      std::printf("%s: not reclaimed (error %d: %s)\n", argv[i], e, why);
      status = 1;
      continue;
    }
    if (done.compacted)
      std::printf("%s: reclaimed %llu records, compacted: %llu gaps closed, %llu runs moved (%llu records) in %u "
                  "rounds, %llu bytes now (%llu before)\n",
                  argv[i], u(done.lost_before), u(done.gaps), u(done.runs_moved), u(done.records_copied), done.rounds,
                  u(done.bytes_after), u(done.bytes_before));
    else
      std::printf("%s: reclaimed %llu records into the free queue, %llu bytes now (%llu before)\n", argv[i],
                  u(done.lost_before), u(done.bytes_after), u(done.bytes_before));
    r = zema::check_component_file(argv[i]);
    print(argv[i], r);
    if (!r.sound()) status = 1;
  }
  return status;
}
