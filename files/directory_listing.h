// The entries of a host directory, for the ⎕LIB listing.
#pragma once

#include <functional>

namespace zema {

// Calls `each` with the name of every entry of `directory` ("~" as for
// workspaces, an empty path is "."), "." and ".." included, in the order
// the host gives them, until `each` answers false. Answers 0, 1 when the
// directory does not exist, kFileIoError when it cannot be read (a path
// that names a file, or passes through one, included).
int visit_directory(const char* directory, const std::function<bool(const char* name)>& each);

// The ⎕LIB listing asked for by an interpreter server: `directory` (empty:
// ".") as a whole character-matrix array in `area` (owner word 0, size,
// type 11, rank 2, the two dimensions, then the rows): one row per entry,
// "." and ".." included, in the host's order, through fontin and padded
// with blanks to the longest name; with `aqf_only` only the names ending in
// ".aqf" (at least 5 characters), the extension removed. A directory that
// does not exist gives a 0-by-0 matrix. The names take the room's second
// half (each its length and one byte) and must leave 1024 bytes of it
// before every entry is read and after the last; rows × columns may not
// pass half the room. 0; 4 (WS FULL) when they do; 68 when the directory
// cannot be read.
int quadlib_local(const char* directory, bool aqf_only, void* area, int room);

}  // namespace zema
