// component_check FILE...: verifies the structure of component files and
// prints what is wrong. Exit 0 when every file is sound, 1 otherwise, 2 on
// wrong use.
#include <cstdio>

#include "files/component_space.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: component_check FILE...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const zema::ComponentCheckReport r = zema::check_component_file(argv[i]);
    for (const std::string& p : r.problems) std::printf("%s: %s\n", argv[i], p.c_str());
    if (r.lost_records != 0)
      std::printf("%s: %llu records in no structure and no free extent\n", argv[i],
                  static_cast<unsigned long long>(r.lost_records));
    if (r.sound())
      std::printf("%s: sound, %u files, %llu components\n", argv[i], r.files,
                  static_cast<unsigned long long>(r.components));
    else
      status = 1;
  }
  return status;
}
