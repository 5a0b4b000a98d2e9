// component_check [--reclaim] FILE...: verifies the structure of component
// files and prints what is wrong. Records in no structure and no free
// extent are space lost to the file (a writer killed between taking
// records and naming them, a full free queue), reported but no fault; with
// --reclaim a file without faults gets them back in its free queue, under
// the exclusive lock that an exclusive tie takes (as the next exclusive
// tie would do). Exit 0 when no file has a fault, 1 otherwise (or when a
// reclaim fails), 2 on wrong use.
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

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool reclaim = argc > 1 && std::strcmp(argv[1], "--reclaim") == 0;
  if (reclaim) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: component_check [--reclaim] FILE...\n");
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
    zema::ComponentFile f;
    f.set_settings({.lock_retries = 50, .lock_held_for_life = true});
    // A writing open gives the lost records back.
    const int e = f.open(argv[i], true);
    f.close();
    if (e != zema::kComponentOk) {
      std::printf("%s: not reclaimed (error %d)\n", argv[i], e);
      status = 1;
      continue;
    }
    r = zema::check_component_file(argv[i]);
    std::printf("%s: reclaimed\n", argv[i]);
    print(argv[i], r);
    if (!r.sound()) status = 1;
  }
  return status;
}
