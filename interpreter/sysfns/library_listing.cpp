// ⎕LIB: see library_listing.h.
#include "interpreter/sysfns/library_listing.h"

#include <algorithm>
#include <cstring>

#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

LibraryRoutes g_routes;

// A directory path given as text is taken up to this many characters.
constexpr std::uint32_t kPathLimit = 260;
// Kept free beside the listing's room.
constexpr std::int64_t kLibKeptFree = 100;
// The least room, and the least left of its names' half while entries are
// read.
constexpr std::int64_t kLibLeastRoom = 512;
constexpr std::int64_t kLibLeastNameRoom = 1024;

std::int64_t lib_free_gap(Ws ws) { return std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop); }

// The directory the argument names (a host path). A character argument is
// the path itself, read as any host text is (a scalar, vector or one-row
// matrix of at most kPathLimit characters, each through fontout); any other
// is a library number, one integer read by the near-integer rule, every
// failure of which is a DOMAIN ERROR.
std::string directory_of(std::uint32_t a, Ws ws) {
  if (array_type(a, ws) == ET_CHAR) {
    char path[kPathLimit + 1];
    if (const int code = get_translated_text(ws + a, path, static_cast<int>(kPathLimit))) {
      if (code == kRankError) ranker(ws);
      if (code == kLengthError) lener(ws);
      domner(ws);
    }
    return path;
  }
  std::int32_t library = 0;
  if (get_one_integer(ws + a, &library) != 0 || library < 0) domner(ws);
  return g_routes.directory(static_cast<std::uint32_t>(library), ws);
}

}  // namespace

void set_library_routes(const LibraryRoutes& routes) { g_routes = routes; }

void sflib_monadic(SfArg right, Ws ws) {
  if (!g_routes.directory || !g_routes.visit) noncer_1(ws);
  force_gcol(ws);
  if (lib_free_gap(ws) < kLibKeptFree) ws_full(ws);
  const std::string directory = directory_of(right.array(ws), ws);
  // The room: the free workspace less what is kept free. The names are
  // gathered in its second half and the matrix is built in its first.
  const std::int64_t room = lib_free_gap(ws) - kLibKeptFree;
  if (room < kLibLeastRoom) ws_full(ws);
  const std::int64_t half = room / 2;
  // First the shape: the entries are counted and measured, each taking its
  // length and a terminator of the names' half, which must keep
  // kLibLeastNameRoom bytes before every entry is read and after the last.
  std::uint64_t rows = 0, columns = 0;
  std::int64_t names_left = room - half;
  bool full = false;
  const int rc = g_routes.visit(directory.c_str(), [&](const char* name) {
    if (names_left < kLibLeastNameRoom) {
      full = true;
      return false;
    }
    const std::size_t n = std::strlen(name);
    names_left -= static_cast<std::int64_t>(n) + 1;
    ++rows;
    columns = std::max<std::uint64_t>(columns, n);
    return true;
  });
  if (rc == 1) {
    rows = columns = 0;
  } else if (rc != 0) {
    int major = 0, minor = 0;
    et_tab_pair(ertabn(E_FILE_IO), &major, &minor);
    error(E_FILE_IO, major, minor, ws);
  } else if (full || names_left < kLibLeastNameRoom || rows * columns > static_cast<std::uint64_t>(half)) {
    ws_full(ws);
  }
  const std::uint32_t shape[2] = {static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns)};
  const std::uint32_t result = new_array(ET_CHAR, 2, shape, ws);
  std::uint8_t* data = ws + array_data(result, ws);
  std::memset(data, ich::Blank, rows * columns);
  // Then the names, into the rows; a directory that changed in between
  // fills what rows it has, each name cut to the width.
  if (rows != 0) {
    std::uint64_t row = 0;
    g_routes.visit(directory.c_str(), [&](const char* name) {
      const std::uint64_t n = std::min<std::uint64_t>(std::strlen(name), columns);
      for (std::uint64_t k = 0; k < n; ++k) data[row * columns + k] = fontin(static_cast<std::uint8_t>(name[k]));
      return ++row < rows;
    });
  }
  push_result(result, ws);
}

void sflib_dyadic(SfArg, SfArg right, Ws ws) { sflib_monadic(right, ws); }

}  // namespace zema
