// Durable replacement of a file: see durable_file.h.
#include "host/durable_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zema {

// A null `sync` means ::fsync, so product callers pass nothing and a test can pass its own
// function.
bool sync_or_unsupported(int fd, SyncFunction sync) {
  if (!sync) sync = ::fsync;
  if (sync(fd) == 0) return true;
  // errno is read right after the failed call; only EINVAL and ENOTSUP count as done, and any
  // other error answers false.
  return errno == EINVAL || errno == ENOTSUP;
}

ReplaceOutcome replace_durably(int fd, const std::string& temporary, const std::string& target,
                               SyncFunction sync) {
  ReplaceOutcome outcome;
  auto fail = [&](ReplaceStep step, int error) {
    outcome.failed = step;
    outcome.error = error;
    return outcome;
  };
  if (!sync_or_unsupported(fd, sync)) {
    // errno is saved first because close and unlink can overwrite it.
    const int e = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(ReplaceStep::kSync, e);
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceStep::kClose, e);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporary.c_str());
    return fail(ReplaceStep::kRename, e);
  }
  const std::size_t slash = target.rfind('/');
  // The folder is everything before the last slash, e.g. "a/b.ws" gives "a", "b.ws" gives "." and
  // "/b.ws" gives "/".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The outcome is still kNone here, so an unopenable folder is answered as success.
  if (dir < 0) return outcome;
  const bool synced = sync_or_unsupported(dir, sync);
  // Taken before close(dir), which could change errno.
  const int e = errno;
  ::close(dir);
  if (!synced) return fail(ReplaceStep::kSyncFolder, e);
  return outcome;
}

}  // namespace zema
