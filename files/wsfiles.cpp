// Workspace files, the )LIB listing, library directories and the task's
// sequential file, over POSIX calls.
//
// Paths arrive as host strings (display-font bytes). Before any of them reaches
// the system, a leading remote marker (↑ or ↓) is dropped and a leading "~" is
// expanded from the calling task's file-selector record
// (expand_file_selector_path): the directory of the file or workspace last
// chosen in a file dialog of its session window, else no directory at all.
#include "files/wsfiles.h"
#include "files/packaged.h"
#include "files/read_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/charset.h"
#include "host/durable_file.h"
#include "host/file_selection.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "host/task.h"

namespace zema {

namespace {

constexpr int kWsNotFound = 1;
constexpr int kIoError = 3;
constexpr int kEndOfFile = 5;
constexpr int kNotAWorkspace = 7;
constexpr int kTooLarge = 9;
constexpr int kExists = 2;

constexpr std::uint8_t kWsUpArrow = 0x59;
constexpr std::uint8_t kWsDownArrow = 0x55;
constexpr std::uint8_t kWsBlank = 0x20;
constexpr std::uint8_t kInternalReturn = 0x0D;

// Room of the library-directory buffer that the interpreter passes.
constexpr std::size_t kWsLibraryBufferSize = 516;

// )LIB keeps at most this many names, in a name area of this many bytes, and
// stops taking names when less than kNameAreaReserve bytes of it are free.
// When it has to stop before the directory ends, the listing is printed
// unsorted, in directory order, straight from a second pass.
constexpr std::size_t kMaxListedNames = 300;
constexpr std::size_t kNameArea = 6000;
constexpr std::size_t kNameAreaReserve = 512;
constexpr int kLibFieldWidth = 12;

// Characters in a ⎕MOUNT row.
constexpr std::size_t kWsMountRowSize = 260;

void record_errno(int e) { get_server_side_task_vars()->last_errno = e; }

int begin_staged_at(const std::string& host, StagedFile& file);

// The path the system is given for an interpreter path (for_writing: it is
// about to be written), with the calling task's file-selector record.
std::string host_path(const char* path, bool for_writing = false) {
  return expand_file_selector_path(path, for_writing, find_my_task());
}

// Reads until `count` bytes have come or the file ends: the number read, or
// -1 with errno set.
std::int64_t read_fully(int fd, std::uint8_t* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

// Writes all `count` bytes: true, or false with errno set.
bool write_fully(int fd, const std::uint8_t* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

// The header check of a workspace read: byte 6 (the ⎕WSID length, signed)
// must be 1-11; the marker bytes 2-3 "22" or "33" accept the image, "dd"
// rejects it; any other marker is accepted only for an image whose first two
// bytes, read most significant first, are below 800. Fewer than 7 bytes
// cannot be checked and are refused.
bool looks_like_workspace(const std::uint8_t* h, std::uint32_t count) {
  if (count < 7) return false;
  const auto wsid_length = static_cast<std::int8_t>(h[6]);
  if (wsid_length < 1 || wsid_length > 11) return false;
  if (h[2] == h[3] && (h[2] == 0x32 || h[2] == 0x33)) return true;
  if (h[2] == 0x64 && h[3] == 0x64) return false;
  return h[0] * 256 + h[1] < 800;
}

std::string installed_ws_directory() { return installation_directory() + "ws/"; }

// The ".aws" entries of one directory, extension removed, optionally only
// those whose first character is `first`.
class WsDirectory {
 public:
  WsDirectory(const std::string& path, int first) : dir_(::opendir(path.c_str())), first_(first) {}
  ~WsDirectory() {
    if (dir_) ::closedir(dir_);
  }
  WsDirectory(const WsDirectory&) = delete;
  WsDirectory& operator=(const WsDirectory&) = delete;

  bool is_open() const { return dir_ != nullptr; }

  // The next name into `name`; false at the end of the directory.
  bool next(std::string& name) {
    while (dirent* entry = ::readdir(dir_)) {
      const std::size_t length = std::strlen(entry->d_name);
      if (length < 5 || std::strcmp(entry->d_name + length - 4, ".aws") != 0) continue;
      if (first_ != 0 && static_cast<std::uint8_t>(entry->d_name[0]) != first_) continue;
      name.assign(entry->d_name, length - 4);
      return true;
    }
    return false;
  }

 private:
  DIR* dir_;
  int first_;
};

// Lays out names in fields of 12 columns, starting a new line before a name
// once the column has passed ⎕PW − 12; a name of 12 or more characters takes
// its length + 1 columns.
class LibLayout {
 public:
  LibLayout(int pw, std::string& out) : pw_(pw), out_(out) {}

  void put(const std::string& name) {
    if (column_ > 0 && column_ > pw_ - kLibFieldWidth) {
      out_.push_back(static_cast<char>(kInternalReturn));
      column_ = 0;
    }
    for (char c : name) out_.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(c))));
    const std::size_t width = name.size() >= kLibFieldWidth ? name.size() + 1 : kLibFieldWidth;
    out_.append(width - name.size(), static_cast<char>(kWsBlank));
    column_ += static_cast<int>(width);
  }

  void end() { out_.push_back(static_cast<char>(kInternalReturn)); }

 private:
  int pw_;
  std::string& out_;
  int column_ = 0;
};

int open_failure_code(int e) { return e == ENOENT || e == 0 ? kWsNotFound : kIoError; }

}  // namespace

std::string expand_file_selector_path(const char* path, bool for_writing, const APLTask* task, bool* exact) {
  if (exact) *exact = false;
  if (!path) return {};
  const auto first = static_cast<std::uint8_t>(path[0]);
  if (first != 0 && (first == fontout(kWsUpArrow) || first == fontout(kWsDownArrow))) ++path;
  if (path[0] != '~') return path;
  const char* rest = path + 1;
  const FileSelection chosen = file_selection(task);
  const std::string& base = !for_writing && !chosen.name.empty() ? chosen.name : chosen.workspace_name;
  // Nothing chosen yet: "~" is no directory, so what follows it stands
  // alone ("~NAME" is NAME in the working directory, "~/NAME" is /NAME).
  if (base.empty()) return rest;
  const std::size_t slash = base.rfind('/');
  const std::string_view file = std::string_view(base).substr(slash == std::string::npos ? 0 : slash + 1);
  // The name written after "~", up to a ".aws" in it, names the chosen file
  // itself when it begins that file's name.
  std::string_view name(rest);
  const std::size_t aws = name.find(".aws");
  if (aws != std::string_view::npos) name = name.substr(0, aws);
  if (!name.empty() && file.substr(0, name.size()) == name) {
    if (exact) *exact = true;
    return base;
  }
  const std::string directory = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  if (!directory.empty() && *rest == '/') ++rest;
  return directory + rest;
}

std::string workspace_host_path(const char* path) { return host_path(path); }

// ---- workspace files ------------------------------------------------------------

std::int64_t size_ws(const char* path) {
  if (serves_startup_image(path)) {
    std::uint8_t probe[4];
    return read_packaged_ws(probe, 0) == 0 ? std::int64_t(packaged_ws_length()) : -1;
  }
  const std::string p = host_path(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    record_errno(errno);
    return -1;
  }
  struct stat info {};
  off_t end = -1;
  int e = 0;
  if (::fstat(fd, &info) != 0)
    e = errno;
  else if (S_ISDIR(info.st_mode))
    e = EISDIR;
  else if ((end = ::lseek(fd, 0, SEEK_END)) < 0)
    e = errno;
  ::close(fd);
  if (e != 0) {
    record_errno(e);
    return -1;
  }
  return end;
}

namespace {

// A Save As of the calling thread's task asked that its save may write over
// whatever file is there: taken once.
bool save_as_pending() {
  APLTask* t = find_my_task();
  return t && t->menuSave.exchange(false);
}

}  // namespace

int read_ws(const char* path, std::uint32_t count, std::uint8_t* destination) {
  if (serves_startup_image(path)) {
    const int rc = read_startup_image(count, destination);
    return rc != kOk ? rc : looks_like_workspace(destination, count) ? kOk : kNotAWorkspace;
  }
  if (save_as_pending()) return kWsNotFound;
  const std::string p = host_path(path);
  errno = 0;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    record_errno(e);
    return open_failure_code(e);
  }
  const std::int64_t got = read_fully(fd, destination, count);
  const int e = errno;
  ::close(fd);
  if (got < 0) {
    record_errno(e);
    return kIoError;
  }
  // A file that ends early is not a workspace of the expected size.
  if (got < count) return kNotAWorkspace;
  return looks_like_workspace(destination, count) ? kOk : kNotAWorkspace;
}

// The new image is staged: a temporary of its own in the file's directory,
// flushed to the disk, renamed over the old file, the directory flushed so
// that the rename itself survives a crash. Any failure before the rename
// leaves the old file untouched and removes the temporary.
int write_ws(const char* path, std::uint32_t length, const std::uint8_t* source) {
  StagedFile file;
  if (const int rc = begin_staged_at(host_path(path, true), file)) return rc;
  if (const int rc = write_staged(file, length, source)) return rc;
  return commit_staged(file);
}

StagedFile::~StagedFile() { abandon_staged(*this); }

namespace {
// The file a path names once its symbolic links are followed (at most 40,
// as the system follows them): the path itself when it is no link; the
// file a dangling link names, so that it is made there.
std::string through_links(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string to(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return path;
    to.resize(static_cast<std::size_t>(n));
    if (to.empty()) return path;
    if (to.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    }
    path = std::move(to);
  }
  return path;
}
}  // namespace

// A transfer file is written as a program writes a file it names: through
// its symbolic links, the link left as it is.
int begin_staged(const char* path, StagedFile& file) { return begin_staged_at(through_links(host_path(path)), file); }

namespace {
// begin_staged for a host path already expanded.
int begin_staged_at(const std::string& host, StagedFile& file) {
  abandon_staged(file);
  file.target = host;
  struct stat target {};
  if (::stat(file.target.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    record_errno(EISDIR);
    return kIoError;
  }
  // A file that is replaced keeps its permissions; a new one gets what any
  // new file of the user gets (0666 less the umask, applied by the system
  // as the temporary is made). Temporaries that a killed save of this file
  // left are removed first (host/paths.h: each carries its writer's process
  // id).
  const bool replaces = ::stat(file.target.c_str(), &target) == 0;
  const int fd = open_sibling_temporary(file.target, &file.temporary, replaces ? 0600 : 0666);
  if (fd < 0) {
    record_errno(errno);
    file.temporary.clear();
    return kIoError;
  }
  file.fd = fd;
  if (replaces && ::fchmod(fd, target.st_mode & 07777) != 0) {
    record_errno(errno);
    abandon_staged(file);
    return kIoError;
  }
  return kOk;
}
}  // namespace

int write_staged(StagedFile& file, std::uint32_t count, const std::uint8_t* buffer) {
  if (file.fd < 0) {
    record_errno(EBADF);
    return kIoError;
  }
  // Written in pieces, the disk is set to work on each piece at once, so
  // that the sync of the commit finds most of the file written already.
  constexpr std::uint32_t kPiece = 4u << 20;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(kPiece, count - done);
    if (!write_fully(file.fd, buffer + done, n)) {
      record_errno(errno);
      return kIoError;
    }
    const off_t at = ::lseek(file.fd, 0, SEEK_CUR) - n;
    ::sync_file_range(file.fd, at, n, SYNC_FILE_RANGE_WRITE);
    done += n;
  }
  return kOk;
}

int commit_staged(StagedFile& file) {
  if (file.fd < 0) {
    record_errno(EBADF);
    return kIoError;
  }
  const int fd = file.fd;
  file.fd = -1;
  const ReplaceOutcome outcome = replace_durably(fd, file.temporary, file.target);
  file.temporary.clear();
  if (!outcome.ok()) {
    record_errno(outcome.error);
    return kIoError;
  }
  return kOk;
}

void abandon_staged(StagedFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  file.temporary.clear();
}

WsImage::~WsImage() { reset(); }

void WsImage::reset() {
  if (mapping) ::munmap(mapping, mapped ? mapped : length);
  mapping = nullptr;
  mapped = 0;
  skip = 0;
  bytes.reset();
  length = 0;
}

namespace {

// Opens a workspace file to be read whole: 0 with the descriptor and size,
// or the result code of read_ws_whole (nothing left open).
int open_whole(const char* path, std::uint32_t limit, int* fd, std::uint32_t* size) {
  const std::string p = host_path(path);
  errno = 0;
  *fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (*fd < 0) {
    const int e = errno;
    record_errno(e);
    return open_failure_code(e);
  }
  struct stat info {};
  if (::fstat(*fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int e = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(*fd);
    record_errno(e);
    return kIoError;
  }
  if (info.st_size > static_cast<off_t>(limit)) {
    ::close(*fd);
    return kTooLarge;
  }
  *size = static_cast<std::uint32_t>(info.st_size);
  return kOk;
}

}  // namespace

int read_ws_whole(const char* path, std::uint32_t limit, WsImage& image) {
  image.reset();
  if (serves_startup_image(path)) {
    const int rc = read_startup_image_whole(limit, image);
    if (rc != kOk || looks_like_workspace(image.bytes.get(), image.length)) return rc;
    image.reset();
    return kNotAWorkspace;
  }
  if (save_as_pending()) return kWsNotFound;
  int fd = -1;
  std::uint32_t size = 0;
  if (const int rc = open_whole(path, limit, &fd, &size)) return rc;
  image.bytes.reset(new (std::nothrow) std::uint8_t[size ? size : 1]);
  if (!image.bytes) {
    ::close(fd);
    return kFileIoError;
  }
  // One byte more than the size is asked for, so that a file that grew since
  // fstat is noticed rather than cut.
  std::uint8_t extra = 0;
  std::int64_t got = read_fully(fd, image.bytes.get(), size);
  int e = errno;
  if (got == size && read_fully(fd, &extra, 1) != 0) got = -2;
  ::close(fd);
  if (got == -1) {
    record_errno(e);
    image.reset();
    return kIoError;
  }
  if (got != size || !looks_like_workspace(image.bytes.get(), size)) {
    image.reset();
    return kNotAWorkspace;
  }
  image.length = size;
  return kOk;
}

// The pages come straight from the file cache (MAP_POPULATE maps them all
// at once); the header is the first read, guarded like every later one.
int map_ws_whole(const char* path, std::uint32_t limit, WsImage& image) {
  if (serves_startup_image(path)) {
    const int rc = map_startup_image_whole(limit, image);
    if (rc != kOk) return rc;
    bool sound = false;
    auto check_header = [&] { sound = looks_like_workspace(image.data(), image.length); };
    if (guarded_read(image.data(), image.length, check_header) != kOk || !sound) {
      image.reset();
      return kNotAWorkspace;
    }
    return kOk;
  }
  image.reset();
  int fd = -1;
  std::uint32_t size = 0;
  if (const int rc = open_whole(path, limit, &fd, &size)) return rc;
  if (size == 0) {
    ::close(fd);
    return kNotAWorkspace;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int e = errno;
  ::close(fd);
  if (mapped == MAP_FAILED) {
    record_errno(e);
    return e == ENOMEM ? kFileIoError : kIoError;
  }
  image.mapping = mapped;
  image.length = size;
  bool sound = false;
  auto check_header = [&] { sound = looks_like_workspace(image.data(), size); };
  if (guarded_read(image.data(), size, check_header) != kOk || !sound) {
    image.reset();
    return kNotAWorkspace;
  }
  return kOk;
}

int create_ws_exclusive(const char* path, std::uint32_t length, const std::uint8_t* source) {
  const std::string p = host_path(path, true);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    record_errno(e);
    return e == EEXIST ? kExists : kIoError;
  }
  if (!write_fully(fd, source, length) || !sync_or_unsupported(fd)) {
    const int e = errno;
    ::close(fd);
    ::unlink(p.c_str());
    record_errno(e);
    return kIoError;
  }
  if (::close(fd) != 0) {
    record_errno(errno);
    return kIoError;
  }
  return kOk;
}

int delete_ws(const char* path) {
  const std::string p = host_path(path);
  errno = 0;
  if (::unlink(p.c_str()) == 0) return kOk;
  const int e = errno;
  record_errno(e);
  return open_failure_code(e);
}

// ---- libraries ------------------------------------------------------------------

int list_lib(const char* directory, int option, int pw, std::string& lines) {
  const int first = (option & 0xFF) != 0 ? fontout(option) : 0;
  std::string path = host_path(directory);
  if (path.empty()) path = ".";

  try {
    std::vector<std::string> names;
    bool complete = true;
    {
      WsDirectory listing(path, first);
      if (!listing.is_open()) {
        const int e = errno;
        if (e == ENOENT) return kOk;
        record_errno(e);
        return kIoError;
      }
      names.reserve(kMaxListedNames);
      std::size_t used = 0;
      std::string name;
      for (;;) {
        if (names.size() >= kMaxListedNames || kNameArea - used < kNameAreaReserve) {
          complete = !listing.next(name);
          break;
        }
        if (!listing.next(name)) break;
        used += name.size() + 1;
        names.push_back(name);
      }
    }

    LibLayout printer(pw, lines);
    if (complete) {
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) printer.put(name);
    } else {
      names.clear();
      WsDirectory listing(path, first);
      if (!listing.is_open()) {
        record_errno(errno);
        return kIoError;
      }
      std::string name;
      while (listing.next(name)) printer.put(name);
    }
    printer.end();
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  return kOk;
}

void library_to_path(std::uint32_t library, const std::uint8_t* mount_row, char* buffer) {
  std::string dir;
  if (library == 99) {
    // The directory of the file last chosen in the task's dialogs (for
    // reading), with its "/"; none before any choice.
    dir = expand_file_selector_path("~", false, find_my_task());
  } else if (library <= 9) {
    for (std::size_t i = 0; i < kWsMountRowSize; ++i) dir.push_back(static_cast<char>(fontout(mount_row[i])));
    const std::size_t start = dir.find_first_not_of(" \t");
    if (start == std::string::npos) {
      dir = get_names().ws_directory;
      if (dir.empty()) dir = installed_ws_directory();
    } else {
      dir = dir.substr(start, dir.find_last_not_of(" \t") + 1 - start);
    }
  } else {
    // 10 and above, and negative numbers: the library10 setting.
    dir = get_names().library10;
    if (dir.empty()) dir = installed_ws_directory();
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The buffer is fixed; a directory too long for it is cut, never overrun.
  const std::size_t n = std::min(dir.size(), kWsLibraryBufferSize - 1);
  std::memcpy(buffer, dir.data(), n);
  buffer[n] = 0;
}

// ---- the sequential file ----------------------------------------------------------

namespace {
// Opening a sequential file closes one left open before it.
void forget_seq(ServerSideTaskVars* vars) {
  if (vars->seq_fd >= 0) ::close(vars->seq_fd);
  vars->seq_fd = -1;
}
}  // namespace

int open_seq(const char* path) {
  ServerSideTaskVars* vars = get_server_side_task_vars();
  forget_seq(vars);
  const std::string p = host_path(path);
  errno = 0;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    record_errno(e);
    return open_failure_code(e);
  }
  vars->seq_fd = fd;
  return kOk;
}

int create_seq(const char* path) {
  ServerSideTaskVars* vars = get_server_side_task_vars();
  forget_seq(vars);
  const std::string p = host_path(path);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    record_errno(errno);
    return kIoError;
  }
  vars->seq_fd = fd;
  return kOk;
}

// Fewer bytes than asked for means the end of the file; the bytes that did
// come are in the buffer.
int read_seq(std::uint32_t count, std::uint8_t* buffer) {
  ServerSideTaskVars* vars = get_server_side_task_vars();
  if (vars->seq_fd < 0) {
    record_errno(EBADF);
    return kIoError;
  }
  const std::int64_t got = read_fully(vars->seq_fd, buffer, count);
  if (got < 0) {
    record_errno(errno);
    return kIoError;
  }
  return got < count ? kEndOfFile : kOk;
}

int write_seq(std::uint32_t count, const std::uint8_t* buffer) {
  ServerSideTaskVars* vars = get_server_side_task_vars();
  if (vars->seq_fd < 0) {
    record_errno(EBADF);
    return kIoError;
  }
  if (!write_fully(vars->seq_fd, buffer, count)) {
    record_errno(errno);
    return kIoError;
  }
  return kOk;
}

// The descriptor is given up whatever close answers.
int close_seq() {
  ServerSideTaskVars* vars = get_server_side_task_vars();
  if (vars->seq_fd < 0) return kOk;
  const int result = ::close(vars->seq_fd);
  vars->seq_fd = -1;
  if (result != 0) {
    record_errno(errno);
    return kIoError;
  }
  return kOk;
}


std::string latest_error_afl() { return error_text(get_server_side_task_vars()->last_afl_errno); }

}  // namespace zema
