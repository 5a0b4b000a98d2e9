// zema-pack: makes a packaged application from a saved workspace without
// the session window. Test tooling, like the console driver.
//
//   zema-pack STUB WORKSPACE.aws OUTPUT [SIZE_KB]
//   zema-pack --earlier STUB WORKSPACE.aws OUTPUT [SIZE_BYTES]
//
// OUTPUT is the stub, the workspace image and the trailer; SIZE_KB is the
// workspace size the package asks for: a whole number of KB from 100 (the
// smallest workspace the program starts) to 2,097,142 (the largest it
// makes), or 0 for "the wssize setting applies". Without it, the
// workspace's own configured size, else 0. Status 0, or 1 with a message
// naming what is wrong (2 for a wrong number of arguments).
//
// --earlier writes the package for the earlier program ZEMASupport, whose
// trailer holds the size in bytes: SIZE_BYTES from 102,400 to
// 2,147,473,408 (the same limits), or 0; without it the workspace's own
// configured size in bytes, else 0. Its STUB is zema_pack_earlier.stb,
// which starts ZEMASupport. The unit is the program's: a package made for
// one program and started by the other asks for 1024 times too much or
// too little.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/packaged.h"
#include "files/wsfiles.h"
#include "interpreter/workspace/workspace.h"

namespace {

// The largest workspace the program makes, in KB (its block and offsets
// stay within 31 bits).
constexpr unsigned long kLargestWsKB = 2097142;

// The size as given, in KB (`unit` 1024) or bytes (`unit` 1): false, with
// `*why`, for anything but a whole decimal number that is 0 or lies within
// 100 KB .. kLargestWsKB KB.
bool read_size(const char* text, std::uint64_t unit, std::uint32_t* size, std::string* why) {
  const char* unit_name = unit == 1 ? "bytes" : "KB";
  const std::string given = text;
  if (given.empty() || given.find_first_not_of("0123456789") != std::string::npos) {
    *why = given.rfind('-', 0) == 0 ? "is negative" : std::string("is not a whole number of ") + unit_name;
    return false;
  }
  errno = 0;
  const unsigned long long n = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE || n > kLargestWsKB * 1024 / unit) {
    *why = "is more than the largest workspace, " + std::to_string(kLargestWsKB * 1024 / unit) + " " + unit_name;
    return false;
  }
  if (n != 0 && n < zema::kMinWsKB * 1024 / unit) {
    *why = "is less than the smallest workspace, " + std::to_string(zema::kMinWsKB * 1024 / unit) + " " + unit_name +
           ": the package could never start";
    return false;
  }
  *size = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --earlier: the earlier program's trailer, its size in bytes.
  const bool earlier = argc > 1 && std::strcmp(argv[1], "--earlier") == 0;
  if (earlier) {
    --argc;
    ++argv;
  }
  const std::uint64_t unit = earlier ? 1 : 1024;
  if (argc < 4 || argc > 5) {
    std::fputs("usage: zema-pack [--earlier] STUB WORKSPACE.aws OUTPUT [SIZE_KB, or SIZE_BYTES with --earlier]\n",
               stderr);
    return 2;
  }
  std::uint32_t size_word = 0;  // the trailer's size word, in the program's unit
  std::string why;
  if (argc == 5 && !read_size(argv[4], unit, &size_word, &why)) {
    std::fprintf(stderr, "zema-pack: size %s %s\n", argv[4], why.c_str());
    return 1;
  }
  if (const int stub = ::open(argv[1], O_RDONLY | O_CLOEXEC); stub < 0) {
    std::fprintf(stderr, "zema-pack: cannot read the stub %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  } else {
    ::close(stub);
  }
  zema::WsImage image;
  if (zema::read_ws_whole(argv[2], 0x7FFFFFFF, image) != 0) {
    std::fprintf(stderr, "zema-pack: %s is not a readable workspace\n", argv[2]);
    return 1;
  }
  if (argc < 5 && image.length >= zema::hdr::PackagedWsSize + 4) {
    std::int32_t configured = 0;
    std::memcpy(&configured, image.bytes.get() + zema::hdr::PackagedWsSize, 4);
    size_word = zema::package_size_kb(configured, 0);
    if (size_word != 0 && (size_word < zema::kMinWsKB || size_word > kLargestWsKB)) {
      std::fprintf(stderr, "zema-pack: %s asks for a workspace of %u KB, outside %u .. %lu KB: give SIZE_KB\n",
                   argv[2], size_word, zema::kMinWsKB, kLargestWsKB);
      return 1;
    }
    if (earlier && size_word != 0) size_word = static_cast<std::uint32_t>(configured);
  }
  if (zema::make_package(argv[3], argv[1], image.bytes.get(), image.length, size_word) != 0) {
    std::fprintf(stderr, "zema-pack: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
