// Packaged application files: a start-up stub, a packed workspace image and
// a 32-byte trailer, laid end to end. The environment variable ZEMA_PLAY
// names the running program's package. Words are in machine order.
//
// Trailer (the last 32 bytes): 16 reserved zero bytes; u32 workspace size
// asked for, in KB (in bytes for the earlier program ZEMASupport, as its
// build profile says; 0: the wssize setting applies); u32 file offset of the
// image (the stub's length); u32 image length; u32 magic kPackageMagic.
#pragma once

#include <cstdint>
#include <string>

#include "files/wsfiles.h"

namespace zema {

constexpr std::uint32_t kPackageMagic = 0xDEAD9598u;
constexpr std::uint32_t kPackageTrailerSize = 32;

// Reads ZEMA_PLAY's file: 0 when unset, unreadable, without the magic or
// with an image that does not lie between the stub and the trailer (an
// empty one too); else the trailer's size in KB as a signed number (a
// field from 2^31 up is negative), or −1 when that field is 0. With
// `problem`: "" when ZEMA_PLAY is unset or names a sound package, else a
// sentence naming the file and what is wrong with it.
// With `size_word`: ← the trailer's size word as it stands (0 when there
// is no package).
int check_packaged_ws(std::string* problem = nullptr, std::uint32_t* size_word = nullptr);
// Copies the first min(image length, `max`) bytes of the image of
// ZEMA_PLAY's package into `buffer` and records the full image length
// (packaged_ws_length). 0, or kFileIoError for any failure (unset, unreadable, no
// magic, an image outside the file, short read).
int read_packaged_ws(std::uint8_t* buffer, std::uint32_t max);
// The image length of the latest successful read_packaged_ws (0 before).
std::uint32_t packaged_ws_length();

// The trailer's size field for a workspace whose own configured size is
// `configured_bytes` (used when positive), else the wssize setting
// `wssize_kb`: in KB, rounded toward zero.
std::uint32_t package_size_kb(std::int64_t configured_bytes, std::uint32_t wssize_kb);
// Writes a package at `path`: the file `stub_path` copied unchanged, the
// `length` bytes of `image`, the trailer with the size word `size_kb` (KB
// for ZEMASupport4; the earlier program's packages hold bytes there). It is written to a
// temporary beside `path` and renamed over it (mode 0775), so a failure
// leaves any earlier file at `path` as it was and no partial file. 0 or kFileIoError.
int make_package(const char* path, const char* stub_path, const std::uint8_t* image, std::uint32_t length,
                 std::uint32_t size_kb);

// The start-up load of a packaged application: while pending, the
// workspace layer serves a read of the workspace "pack" (any directory)
// from ZEMA_PLAY's package. The first whole read (the load itself) ends it,
// so that later loads and copies read their own files. The flag is the
// calling thread's own: the thread that runs the load sets it, and loads
// on other threads read their own files meanwhile.
void set_startup_load_pending(bool pending);
bool startup_load_pending();
// True for a path whose file name is "pack.aws" or "pack" while the start-up
// load is pending.
bool serves_startup_image(const char* path);
// The start-up image, in the manners of read_ws and read_ws_whole (their
// result codes); read_startup_image_whole ends the pending load.
int read_startup_image(std::uint32_t count, std::uint8_t* destination);
int read_startup_image_whole(std::uint32_t limit, WsImage& image);
// The same as map_ws_whole maps a file: the image mapped where it lies in
// the package, its pages mapped at once (no copy; every read of it must be
// guarded, as map_ws_whole says). The header is not checked.
int map_startup_image_whole(std::uint32_t limit, WsImage& image);

}  // namespace zema
