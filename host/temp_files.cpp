// A task's two temporary files: see temp_files.h.
#include "host/temp_files.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zema {

// The files lie in a folder of their own rather than in the shared directory
// itself: )COPY removes them at its end and makes them again at the next one,
// and a name in a directory everybody may write to could meanwhile be taken
// by another user's file or link. In a folder only the user may enter, the
// names stay the task's and what is written there stays private.
TaskTempFiles::TaskTempFiles() {
  const char* env = std::getenv("TMPDIR");
  std::string pattern = std::string(env && *env ? env : "/tmp") + "/zema_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return;
  folder_ = pattern;
  first_ = folder_ + "/image";
  second_ = folder_ + "/records";
}

TaskTempFiles::~TaskTempFiles() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace zema
