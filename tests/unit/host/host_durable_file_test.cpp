// Durable replacement of a file, with flushes refused the ways file
// systems refuse them: "not done here" is let pass, a real failure is
// answered at the step it hit and leaves no temporary behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/durable_file.h"

namespace zema {
namespace host_durable_file_test {
namespace {

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// A flush that fails with `E` on files (kFiles), on folders (kFolders) or
// on both; otherwise it is fsync.
enum Which { kFiles = 1, kFolders = 2, kBoth = 3 };
template <int E, int W>
int refuse(int fd) {
  const bool folder = is_folder(fd);
  if ((folder && (W & kFolders)) || (!folder && (W & kFiles))) {
    errno = E;
    return -1;
  }
  return ::fsync(fd);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int entries(const std::string& folder) {
  int n = 0;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

TEST(DurableFile, FlushesRefusedOrFailed) {
  struct Case {
    const char* what;
    SyncFunction sync;
    ReplaceStep failed;
    int error;
    bool replaced;
  } cases[] = {
      {"fsync", nullptr, ReplaceStep::kNone, 0, true},
      {"EINVAL everywhere", refuse<EINVAL, kBoth>, ReplaceStep::kNone, 0, true},
      {"ENOTSUP everywhere", refuse<ENOTSUP, kBoth>, ReplaceStep::kNone, 0, true},
      {"EINVAL on the folder", refuse<EINVAL, kFolders>, ReplaceStep::kNone, 0, true},
      {"ENOTSUP on the folder", refuse<ENOTSUP, kFolders>, ReplaceStep::kNone, 0, true},
      {"EIO on the file", refuse<EIO, kFiles>, ReplaceStep::kSync, EIO, false},
      {"ENOSPC on the file", refuse<ENOSPC, kFiles>, ReplaceStep::kSync, ENOSPC, false},
      {"EIO on the folder", refuse<EIO, kFolders>, ReplaceStep::kSyncFolder, EIO, true},
  };
  for (const Case& c : cases) {
    char folder_pattern[] = "/tmp/durable_XXXXXX";
    ASSERT_NE(::mkdtemp(folder_pattern), nullptr);
    const std::string folder = folder_pattern;
    const std::string target = folder + "/file";
    std::ofstream(target) << "old";
    std::string temporary = folder + "/.file.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    const ReplaceOutcome outcome = replace_durably(fd, temporary, target, c.sync);
    EXPECT_EQ(outcome.failed, c.failed) << c.what;
    EXPECT_EQ(outcome.error, c.error) << c.what;
    EXPECT_EQ(read_file(target), c.replaced ? "new" : "old") << c.what;
    EXPECT_EQ(entries(folder), 1) << c.what << ": the temporary is gone";
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << c.what << ": the file is closed";
    ::unlink(target.c_str());
    ::rmdir(folder.c_str());
  }
}

TEST(DurableFile, RenameFailureKeepsTheTarget) {
  char folder_pattern[] = "/tmp/durable_XXXXXX";
  ASSERT_NE(::mkdtemp(folder_pattern), nullptr);
  const std::string folder = folder_pattern;
  std::string temporary = folder + "/.file.XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  ASSERT_GE(fd, 0);
  // A folder cannot be replaced by a file.
  ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
  const ReplaceOutcome outcome = replace_durably(fd, temporary, folder + "/sub");
  EXPECT_EQ(outcome.failed, ReplaceStep::kRename);
  EXPECT_EQ(outcome.error, EISDIR);
  EXPECT_EQ(entries(folder), 1);
  ::rmdir((folder + "/sub").c_str());
  ::rmdir(folder.c_str());
}

}  // namespace
}  // namespace host_durable_file_test
}  // namespace zema
