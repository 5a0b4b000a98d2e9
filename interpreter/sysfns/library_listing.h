// ⎕LIB: the entries of a directory as a character matrix. The directory
// layer and the library table lie above the system functions, so the
// session hands them in as routes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interpreter/sysfns/dispatch.h"
#include "interpreter/workspace/workspace.h"

namespace zema {

struct LibraryRoutes {
  // The directory of library `library` (a host path ending in "/").
  std::string (*directory)(std::uint32_t library, Ws ws) = nullptr;
  // Calls `each` with every entry name of the directory until it answers
  // false: 0, 1 when the directory does not exist, 68 when it cannot be read.
  int (*visit)(const char* directory, const std::function<bool(const char*)>& each) = nullptr;
};

// Writes the routes ⎕LIB uses (null ones: NONCE ERROR).
void set_library_routes(const LibraryRoutes& routes);

// ⎕LIB of a directory path (a character scalar, vector or one-row matrix of
// at most 260 characters: RANK ERROR for another character matrix, LENGTH
// ERROR for a longer path) or of a library number (one non-negative integer
// read by the host's near-integer rule, as a scalar, one-item vector or
// one-row matrix; DOMAIN ERROR for anything else, an empty array or a
// negative number included): pushes one
// row per entry of the directory, "." and ".." included, in the host's
// order, padded with blanks to the longest name; a directory that does not
// exist gives a 0-by-0 matrix, one that cannot be read (a file) FILE I/O
// ERROR. The workspace is compacted first; its room is the free space less
// 100 bytes, the names take its second half (the length and one byte each)
// and the matrix its first: WS FULL when under 100 bytes are free, when the
// room is under 512 bytes, when under 1024 bytes of the names' half are
// left before an entry is read or after the last, and when rows × columns
// pass half the room.
void sflib_monadic(SfArg right, Ws ws);
// L ⎕LIB R: the same listing of R; the left argument (not nested, no
// references) is taken and not read.
void sflib_dyadic(SfArg left, SfArg right, Ws ws);

}  // namespace zema
