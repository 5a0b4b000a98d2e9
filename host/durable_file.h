// Durable replacement of a file: a temporary written beside it is flushed
// to the disk and renamed over it, and the folder is flushed so that the
// rename itself survives a crash. Every writer that replaces a file whole
// (workspaces, packages, exported arrays, settings, INI files) ends
// through here, so that all of them follow one rule.
#pragma once

#include <string>

namespace zema {

// A flush of an open file or folder: fsync(2) in use; a test may put in
// its own to play a file system that refuses it.
using SyncFunction = int (*)(int fd);

// Flushes `fd` through `sync`. Answers true when it succeeded or the file
// system refused it as something it does not do (EINVAL, ENOTSUP: no
// flush exists there, so there is nothing to wait for); otherwise false
// with errno set by `sync`.
bool sync_or_unsupported(int fd, SyncFunction sync = nullptr);

// The step of a replacement that failed.
enum class ReplaceStep { kNone, kSync, kClose, kRename, kSyncFolder };

struct ReplaceOutcome {
  ReplaceStep failed = ReplaceStep::kNone;  // kNone: `target` is the new file
  int error = 0;                            // errno of the failed step
  bool ok() const { return failed == ReplaceStep::kNone; }
};

// Makes the file written on `fd` (open on `temporary`, which must lie in
// the folder of `target`) the file named `target`: flushes `fd`, closes
// it, renames `temporary` over `target`, then opens the folder of
// `target` and flushes it. Both flushes go through sync_or_unsupported
// with `sync` (fsync when null). Reads and writes the file system only;
// `fd` is closed in every case. Before the rename, a failure removes
// `temporary` and leaves `target` as it was. A folder that cannot be
// opened for reading is not flushed (the rename stands and is answered as
// done); a flush of the folder that fails is answered as kSyncFolder with
// `target` already replaced. Answers the step that failed, if any, and its
// errno.
ReplaceOutcome replace_durably(int fd, const std::string& temporary, const std::string& target,
                               SyncFunction sync = nullptr);

}  // namespace zema
