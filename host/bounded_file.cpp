#include "host/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zema {

FileRead read_bounded_file(const std::string& path, std::size_t limit, std::string* bytes) {
  bytes->clear();
  // O_NONBLOCK: opening a FIFO that has no writer returns at once instead
  // of waiting for one; a regular file reads the same with it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileRead::kMissing;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return FileRead::kFailed;
  if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return FileRead::kTooLong;
  // Read to the end, but never more than one byte past the limit: the file
  // may have grown since fstat.
  std::string read(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == read.size()) {
      if (got > limit) {
        return FileRead::kTooLong;
      }
      read.resize(std::min(limit + 1, read.size() * 2));
    }
    const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileRead::kFailed;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  read.resize(got);
  *bytes = std::move(read);
  return FileRead::kRead;
}

}  // namespace zema
