/*
 * Builds installation and home paths, makes temporary files, and converts between bytes and 16-bit
 * units. temporary_parts derives the directory and ".NAME." prefix of a file's temporaries from
 * sibling_temp_pattern; names add the process id and six random letters or digits.
 * open_sibling_temporary first has remove_stale_temporaries delete those whose writer process is
 * gone. It then creates a fresh name exclusively, retrying on collisions. The handle from
 * text_iconv_open picks text_iconv's direction, and the converter keeps no state between calls.
 */
#include "host/paths.h"

#include "host/build_profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace zema {

std::string apl_path_for(const std::string& exe_directory, const char* directory, const char* file) {
  std::string root = "/usr/local/zema/";
  const std::size_t n = exe_directory.size();
  // "/opt/z/bin/" has 11 characters; substr(0, 7) gives "/opt/z/", keeping the root's final slash.
  if (n >= 5 && exe_directory.compare(n - 5, 5, "/bin/") == 0) root = exe_directory.substr(0, n - 4);
  return root + (directory ? directory : "") + "/" + (file ? file : "");
}

std::string get_apl_path(const char* directory, const char* file) {
  char exe[4096];
  // readlink writes no terminating NUL, so exactly n bytes are taken; a failure (−1) leaves dir
  // empty and the default root applies.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir;
  if (n > 0) {
    dir.assign(exe, static_cast<std::size_t>(n));
    // Cuts after the last slash and keeps it; with no slash, npos + 1 is 0 and the whole string
    // goes.
    dir.erase(dir.find_last_of('/') + 1);
  }
  return apl_path_for(dir, directory, file);
}

std::string get_home_path(const char* file) {
  const char* home = std::getenv("HOME");
  if (!home || std::strlen(home) >= 260) return {};
  std::string path = home;
  if (path.empty() || path.back() != '/') path += '/';
  if (file) path += file;
  return path;
}

const std::int32_t* version() { return build_profile().version; }

std::string sibling_temp_pattern(const std::string& path, const std::string& prefix, const std::string& suffix) {
  constexpr std::size_t kNameMax = 255;
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t fixed = prefix.size() + suffix.size();
  // With prefix "." and the 15-character tail, fixed is 16, so the file's own name keeps at most
  // 239 bytes.
  const std::size_t room = fixed < kNameMax ? kNameMax - fixed : 0;
  if (base.size() > room) {
    std::size_t n = room;
    // Step back over continuation bytes to the start of a character.
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
    base.resize(n);
  }
  return directory + prefix + base + suffix;
}

namespace {

// Room kept in a temporary's name for the largest process id and the six
// letters: ".4194304.XXXXXX".
constexpr const char* kTemporaryTail = ".4194304.XXXXXX";
constexpr std::size_t kTemporaryLetters = 6;

// The directory of `path`'s temporaries (with its "/", or empty for the
// current one) and the prefix ".NAME." of their names.
void temporary_parts(const std::string& path, std::string* directory, std::string* prefix) {
  // For "/w/ws.dws" the pattern is "/w/.ws.dws.4194304.XXXXXX"; this gives directory "/w/" and
  // prefix ".ws.dws.", the +1 keeping the tail's leading dot.
  const std::string pattern = sibling_temp_pattern(path, ".", kTemporaryTail);
  const std::size_t name = pattern.rfind('/') + 1;  // npos + 1 == 0
  *directory = pattern.substr(0, name);
  *prefix = pattern.substr(name, pattern.size() - name - std::strlen(kTemporaryTail) + 1);
}

bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void remove_stale_temporaries(const std::string& path) {
  std::string directory, prefix;
  temporary_parts(path, &directory, &prefix);
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (!d) return;
  while (const dirent* entry = ::readdir(d)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* rest = name + prefix.size();
    // A first digit of 1–9 rules out the signs, spaces and leading zeros strtol would accept.
    if (*rest < '1' || *rest > '9') continue;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(rest, &end, 10);
    if (errno != 0 || *end != '.' || pid <= 0 || pid > 0x7FFFFFFF) continue;
    const char* letters = end + 1;
    if (std::strlen(letters) != kTemporaryLetters) continue;
    bool well_formed = true;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) well_formed = well_formed && is_letter_or_digit(letters[i]);
    if (!well_formed) continue;
    // Signal 0 only probes for the process; only ESRCH counts as gone, so a process that refuses
    // the probe counts as running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), name, 0);
  }
  ::closedir(d);
}

std::string sibling_temporary_name(const std::string& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded once, so threads draw from no shared state.
  thread_local std::mt19937 random{std::random_device{}()};
  // 0–61 indexes the 62 characters of kLetters, leaving out the terminating NUL.
  std::uniform_int_distribution<int> pick(0, 61);
  std::string directory, prefix;
  temporary_parts(path, &directory, &prefix);
  // The process id tells a forked child's names from its parent's.
  std::string name = directory + prefix + std::to_string(::getpid()) + ".";
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) name += kLetters[pick(random)];
  return name;
}

int open_sibling_temporary(const std::string& path, std::string* name, unsigned mode) {
  remove_stale_temporaries(path);
  // Only a taken name (EEXIST) is retried; any other failure returns at once with open's errno.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = sibling_temporary_name(path);
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int make_temp_file(const std::string& pattern, std::string* name) {
  std::string buffer = pattern;
  // mkstemp replaces the XXXXXX in place, so the buffer holds the real name; `*name` is set only
  // on success.
  const int fd = ::mkstemp(buffer.data());
  if (fd >= 0) *name = buffer;
  return fd;
}

int text_iconv_open(const char* to, const char* from) {
  // `from` is tested first, so "UN" on both sides gives 1.
  if (from && std::strncmp(from, "UN", 2) == 0) return 1;
  if (to && std::strncmp(to, "UN", 2) == 0) return 0;
  return -1;
}

int text_iconv(int handle, const char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
  if (handle == 0) {
    // Each byte becomes a unit whose low byte comes first: "A" gives 'A', 0.
    while (*in_left >= 1 && *out_left >= 2) {
      (*out)[0] = **in;
      (*out)[1] = 0;
      *in += 1;
      *in_left -= 1;
      *out += 2;
      *out_left -= 2;
    }
  } else {
    // Keeps the first byte of each pair; a lone trailing byte is left in the input.
    while (*in_left >= 2 && *out_left >= 1) {
      **out = (*in)[0];
      *in += 2;
      *in_left -= 2;
      *out += 1;
      *out_left -= 1;
    }
  }
  return 0;
}

}  // namespace zema
