// Reading a file that the program is only pointed at: the desktop and
// application-data files and the help index, read whole, and keymap files,
// read piece by piece. Their names come from the command line, settings or
// the home folder, so any of them may name a folder, a FIFO, a device or a
// huge file. Only a regular file is read (of at most a stated length when
// read whole); anything else is answered as a file that is not there, at
// once and without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zema {

// The longest of each kind of file read whole:
// - a desktop or application-data file (window places and recent
//   workspaces, a few kilobytes in use): 4 MiB;
inline constexpr std::size_t kIniFileMax = std::size_t{4} << 20;
// - the help index: seven sections, each a 4-byte length and at most
//   1 MiB of bytes;
inline constexpr std::size_t kHelpIndexFileMax = 7 * (4 + (std::size_t{1} << 20));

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

// Opens `path` as read_bounded_file does and, when it is a regular file,
// hands its bytes in order to `take`, in pieces of `piece` bytes (the last
// may be shorter), up to the length the file had when opened: a file that
// grows meanwhile is read no further, one that shrinks to its new end. Ends
// early when `take` answers false. Only one piece is held at a time.
// kRead (also when `take` ended it), kMissing, kNotRegular or kFailed.
FileRead read_file_in_pieces(const std::string& path, std::size_t piece,
                             const std::function<bool(const char* bytes, std::size_t count)>& take);

}  // namespace zema
