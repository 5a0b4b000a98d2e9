#include "files/packaged.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/durable_file.h"
#include "host/paths.h"
#include "host/result_codes.h"

namespace zema {

namespace {

std::atomic<std::uint32_t> g_packaged_length{0};
// Each thread's own: tasks load their packages on their own threads, and
// may do so at once.
thread_local bool g_startup_pending = false;

struct Trailer {
  std::uint32_t size_kb = 0, offset = 0, length = 0, magic = 0;
};

// Opens ZEMA_PLAY's file and reads its trailer; −1 when there is none to be
// had, else the open descriptor (the caller closes it). With `problem`,
// says why a file that ZEMA_PLAY names gives none ("" when unset).
int open_package(Trailer* t, std::string* problem = nullptr) {
  const char* play = std::getenv("ZEMA_PLAY");
  if (!play || !*play) return -1;
  auto refuse = [&](int fd, const std::string& why) {
    if (fd >= 0) ::close(fd);
    if (problem) *problem = why;
    return -1;
  };
  const std::string name = play;
  // Opened without waiting, so that a FIFO without a writer does not hold
  // start-up; only a regular file is a package.
  int fd = ::open(play, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(-1, "Cannot open the packaged application " + name + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(fd, "Cannot read the packaged application " + name + ": it is not a regular file");
  std::uint8_t raw[kPackageTrailerSize];
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return refuse(fd, "Cannot read the packaged application " + name + ": " + std::strerror(errno));
  if (end < static_cast<off_t>(kPackageTrailerSize) ||
      ::pread(fd, raw, sizeof raw, end - kPackageTrailerSize) != static_cast<ssize_t>(sizeof raw))
    return refuse(fd, "The packaged application " + name + " is damaged: it is too short to end in a trailer");
  std::memcpy(&t->size_kb, raw + 16, 4);
  std::memcpy(&t->offset, raw + 20, 4);
  std::memcpy(&t->length, raw + 24, 4);
  std::memcpy(&t->magic, raw + 28, 4);
  if (t->magic != kPackageMagic)
    return refuse(fd, "The packaged application " + name + " is damaged: its trailer is missing or broken");
  // The image lies between the stub and the trailer.
  const std::uint64_t image_end = std::uint64_t(t->offset) + t->length;
  if (t->length == 0)
    return refuse(fd, "The packaged application " + name + " is damaged: its trailer gives the image no bytes");
  if (image_end > static_cast<std::uint64_t>(end) - kPackageTrailerSize)
    return refuse(fd, "The packaged application " + name + " is damaged: its trailer places the image (" +
                          std::to_string(t->length) + " bytes at offset " + std::to_string(t->offset) +
                          ") outside the " + std::to_string(end - kPackageTrailerSize) +
                          " bytes before the trailer");
  return fd;
}

bool read_at(int fd, std::uint8_t* buffer, std::uint32_t count, off_t at) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, buffer, count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    count -= static_cast<std::uint32_t>(got);
    at += got;
  }
  return true;
}

bool write_all(int fd, const std::uint8_t* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, buffer, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    buffer += put;
    count -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int check_packaged_ws(std::string* problem, std::uint32_t* size_word) {
  Trailer t;
  if (problem) problem->clear();
  if (size_word) *size_word = 0;
  const int fd = open_package(&t, problem);
  if (fd < 0) return 0;
  ::close(fd);
  if (size_word) *size_word = t.size_kb;
  if (t.size_kb == 0) return -1;
  return static_cast<int>(static_cast<std::int32_t>(t.size_kb));
}

int read_packaged_ws(std::uint8_t* buffer, std::uint32_t max) {
  Trailer t;
  const int fd = open_package(&t);
  if (fd < 0) return kFileIoError;
  g_packaged_length = t.length;
  const std::uint32_t count = t.length < max ? t.length : max;
  const bool ok = read_at(fd, buffer, count, static_cast<off_t>(t.offset));
  ::close(fd);
  return ok ? 0 : kFileIoError;
}

std::uint32_t packaged_ws_length() { return g_packaged_length; }

std::uint32_t package_size_kb(std::int64_t configured_bytes, std::uint32_t wssize_kb) {
  const std::uint64_t bytes =
      configured_bytes > 0 ? static_cast<std::uint64_t>(configured_bytes) : std::uint64_t(wssize_kb) * 1024;
  return static_cast<std::uint32_t>(bytes / 1024);
}

int make_package(const char* path, const char* stub_path, const std::uint8_t* image, std::uint32_t length,
                 std::uint32_t size_kb) {
  // The temporary lies beside the file, so that the rename is atomic; one
  // that a killed packing of this file left is removed first.
  std::string temp;
  int out = open_sibling_temporary(path, &temp);
  if (out < 0) return kFileIoError;
  auto fail = [&](int in) {
    if (in >= 0) ::close(in);
    ::close(out);
    ::unlink(temp.c_str());
    return kFileIoError;
  };
  const int in = ::open(stub_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(-1);
  std::uint8_t block[4096];
  std::uint64_t stub_length = 0;
  for (;;) {
    const ssize_t got = ::read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(in);
    if (got == 0) break;
    if (!write_all(out, block, static_cast<std::size_t>(got))) return fail(in);
    stub_length += static_cast<std::uint64_t>(got);
  }
  ::close(in);
  // Offsets are 32-bit words: a stub and image beyond 4 GB cannot be described.
  if (stub_length + length + kPackageTrailerSize > 0xFFFFFFFFu) return fail(-1);
  std::uint8_t trailer[kPackageTrailerSize] = {};
  const std::uint32_t offset = static_cast<std::uint32_t>(stub_length);
  std::memcpy(trailer + 16, &size_kb, 4);
  std::memcpy(trailer + 20, &offset, 4);
  std::memcpy(trailer + 24, &length, 4);
  std::memcpy(trailer + 28, &kPackageMagic, 4);
  if (!write_all(out, image, length) || !write_all(out, trailer, sizeof trailer)) return fail(-1);
  if (::fchmod(out, 0775) != 0) return fail(-1);
  if (!replace_durably(out, temp, path).ok()) return kFileIoError;
  return 0;
}

void set_startup_load_pending(bool pending) { g_startup_pending = pending; }
bool startup_load_pending() { return g_startup_pending; }

bool serves_startup_image(const char* path) {
  if (!g_startup_pending || !path) return false;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  return std::strcmp(base, "pack.aws") == 0 || std::strcmp(base, "pack") == 0;
}

int read_startup_image(std::uint32_t count, std::uint8_t* destination) {
  if (read_packaged_ws(destination, count) != 0) return 3;
  // A package whose image is shorter than asked for is no workspace.
  return packaged_ws_length() < count ? 7 : 0;
}

int read_startup_image_whole(std::uint32_t limit, WsImage& image) {
  g_startup_pending = false;
  image.reset();
  std::uint8_t probe[4];
  if (read_packaged_ws(probe, 0) != 0) return 3;
  const std::uint32_t length = packaged_ws_length();
  if (length > limit) return 9;
  image.bytes.reset(new (std::nothrow) std::uint8_t[length ? length : 1]);
  if (!image.bytes) return kFileIoError;
  if (read_packaged_ws(image.bytes.get(), length) != 0) {
    image.bytes.reset();
    return 3;
  }
  image.length = length;
  return 0;
}

int map_startup_image_whole(std::uint32_t limit, WsImage& image) {
  g_startup_pending = false;
  image.reset();
  Trailer t;
  const int fd = open_package(&t);
  if (fd < 0) return 3;
  g_packaged_length = t.length;
  if (t.length > limit) {
    ::close(fd);
    return 9;
  }
  // A mapping starts at a page: the one that holds the image's first byte.
  // Its pages are mapped at once, from the file cache, without a copy.
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = t.offset / page * page, skip = t.offset - from;
  const auto bytes = static_cast<std::size_t>(skip + t.length);
  void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, static_cast<off_t>(from));
  ::close(fd);
  if (mapped == MAP_FAILED) return errno == ENOMEM ? kFileIoError : 3;
  image.mapping = mapped;
  image.mapped = bytes;
  image.skip = static_cast<std::size_t>(skip);
  image.length = t.length;
  return 0;
}

}  // namespace zema
