// Reading a whole small file that the program is only pointed at: the
// desktop and application-data files, keymap files and the help index.
// Their names come from the command line, settings or the home folder, so
// any of them may name a folder, a FIFO, a device or a huge file. Only a
// regular file of at most a stated length is read; anything else is
// answered as a file that is not there, at once and without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zema {

// The longest of each kind of file read whole:
// - a desktop or application-data file (window places and recent
//   workspaces, a few kilobytes in use): 4 MiB;
inline constexpr std::size_t kIniFileMax = std::size_t{4} << 20;
// - the help index: seven sections, each a 4-byte length and at most
//   1 MiB of bytes;
inline constexpr std::size_t kHelpIndexFileMax = 7 * (4 + (std::size_t{1} << 20));
// - a keymap file: host/keymaps.h, kKeyMapFileMax (768 KiB).

enum class FileRead {
  kRead,         // `*bytes` holds the whole file
  kMissing,      // it cannot be opened (no such file, no permission, a link loop)
  kNotRegular,   // a folder, FIFO, socket or device: never read
  kTooLong,      // a regular file longer than the limit (now or while read)
  kFailed,       // a read failed part way
};

// Reads the file `path` whole into `*bytes` when it is a regular file of at
// most `limit` bytes. The file is opened without waiting (a FIFO without a
// writer, or a device, does not hold the caller), and the kind and length
// are those of the opened file, not of whatever the name pointed at before.
// A file that grows past `limit` while being read is kTooLong: no more than
// `limit` + 1 bytes are ever read. `*bytes` is emptied unless kRead.
// Throws nothing but std::bad_alloc.
FileRead read_bounded_file(const std::string& path, std::size_t limit, std::string* bytes);

}  // namespace zema
