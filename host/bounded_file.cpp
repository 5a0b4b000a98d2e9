#include "host/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zema {

namespace {

// An open descriptor, closed when it goes.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `path` for reading without waiting; `*size` ← its length when it
// is a regular file. kRead when it is one.
FileRead open_regular(const std::string& path, Closer* file, off_t* size) {
  // O_NONBLOCK: opening a FIFO that has no writer returns at once instead
  // of waiting for one; a regular file reads the same with it.
  file->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file->fd < 0) return FileRead::kMissing;
  struct stat st {};
  if (::fstat(file->fd, &st) != 0) return FileRead::kFailed;
  if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
  *size = st.st_size;
  return FileRead::kRead;
}

}  // namespace

FileRead read_bounded_file(const std::string& path, std::size_t limit, std::string* bytes) {
  bytes->clear();
  Closer closer{-1};
  off_t size = 0;
  if (const FileRead r = open_regular(path, &closer, &size); r != FileRead::kRead) return r;
  const int fd = closer.fd;
  if (size < 0 || static_cast<std::uint64_t>(size) > limit) return FileRead::kTooLong;
  // Read to the end, but never more than one byte past the limit: the file
  // may have grown since fstat.
  std::string read(static_cast<std::size_t>(size) + 1, '\0');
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

FileRead read_file_in_pieces(const std::string& path, std::size_t piece,
                             const std::function<bool(const char* bytes, std::size_t count)>& take) {
  Closer closer{-1};
  off_t size = 0;
  if (const FileRead r = open_regular(path, &closer, &size); r != FileRead::kRead) return r;
  if (piece == 0) piece = 1;
  std::string buffer(piece, '\0');
  std::uint64_t left = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::read(closer.fd, buffer.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FileRead::kFailed;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > 0 && !take(buffer.data(), got)) return FileRead::kRead;
    if (got < want) break;  // the file is shorter now
    left -= got;
  }
  return FileRead::kRead;
}

}  // namespace zema
