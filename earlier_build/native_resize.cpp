#include "earlier_build/native_resize.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "files/native_files.h"
#include "host/result_codes.h"

namespace zema::earlier {

namespace {

constexpr std::int64_t kBlock = 1024;

std::atomic<void (*)(std::int64_t)> g_block_hook{nullptr};

int record_message(NativeTieTable* t, const char* text) {
  t->error_number = -1;
  std::snprintf(t->message, sizeof t->message, "%s", text);
  return kFileIoError;
}

int record_errno(NativeTieTable* t) {
  t->error_number = errno;
  return kFileIoError;
}

}  // namespace

void set_resize_block_hook(void (*hook)(std::int64_t bytes)) { g_block_hook = hook; }

int nresize(std::int32_t tie, std::int64_t new_size) {
  // The table is made here when the task has none yet: the tie is then
  // not found, and that is recorded.
  if (!get_task_native_errno()) return kFileIoError;
  NativeTieTable* t = get_task_native_files();
  const int i = find_tie(tie, t);
  if (i < 0) return kFileIoError;
  const NativeTie& slot = t->slots[i];
  if ((slot.mode & 3) == 0) return record_message(t, "Resize not allowed - file open for reading only");
  std::int64_t size = 0;
  if (const int rc = nsize(&size, tie)) return rc;
  errno = 0;
  if (new_size == size) return 0;
  if (new_size < 0) {
    errno = EINVAL;
    return record_errno(t);
  }
  if (new_size < size) return ::ftruncate(slot.descriptor, new_size) != 0 ? record_errno(t) : 0;
  const off_t position = ::lseek(slot.descriptor, 0, SEEK_CUR);
  if (position < 0 || ::lseek(slot.descriptor, 0, SEEK_END) < 0)
    return errno != 0 ? record_errno(t) : record_message(t, "Problem enlarging file");
  static const char zeros[kBlock] = {};
  for (std::int64_t left = new_size - size; left > 0;) {
    const std::int64_t block = std::min(left, kBlock);
    if (const auto hook = g_block_hook.load()) hook(block);
    const ssize_t put = ::write(slot.descriptor, zeros, static_cast<std::size_t>(block));
    // A block written only in part sets no system error number: the one
    // cleared above is recorded (the call still fails, 68).
    if (put != block) return record_errno(t);
    left -= block;
  }
  ::lseek(slot.descriptor, position, SEEK_SET);
  return 0;
}

}  // namespace zema::earlier
