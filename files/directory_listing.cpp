// The entries of a host directory: see directory_listing.h.
#include "files/directory_listing.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/wsfiles.h"
#include "host/charset.h"
#include "host/result_codes.h"

namespace zema {

int visit_directory(const char* directory, const std::function<bool(const char* name)>& each) {
  const std::string path = workspace_host_path(directory);
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return errno == ENOENT ? 1 : kFileIoError;
  while (const dirent* entry = ::readdir(d))
    if (!each(entry->d_name)) break;
  ::closedir(d);
  return 0;
}

int quadlib_local(const char* directory, bool aqf_only, void* area, int room) {
  // The names take the room's second half, each its length and one byte,
  // and must leave kNameRoomLeft bytes of it before every entry is read and
  // after the last; the matrix is built in the first half.
  constexpr std::int64_t kNameRoomLeft = 1024;
  const std::int64_t half = room < 0 ? 0 : room / 2;
  std::int64_t names_left = (room < 0 ? 0 : room) - half;
  bool full = false;
  std::vector<std::string> names;
  std::size_t columns = 0;
  int rc = 0;
  try {
    rc = visit_directory(directory && *directory ? directory : ".", [&](const char* name) {
      if (names_left < kNameRoomLeft) {
        full = true;
        return false;
      }
      std::string n = name;
      if (aqf_only) {
        if (n.size() < 5 || n.compare(n.size() - 4, 4, ".aqf") != 0) return true;
        n.resize(n.size() - 4);
      }
      names_left -= static_cast<std::int64_t>(n.size()) + 1;
      columns = std::max(columns, n.size());
      names.push_back(std::move(n));
      return true;
    });
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  if (rc == 1) {
    names.clear();
    columns = 0;
  } else if (rc != 0) {
    return kFileIoError;
  } else if (full || names_left < kNameRoomLeft) {
    return kWsFull;
  }
  const std::uint64_t cells = std::uint64_t{names.size()} * columns;
  const std::uint64_t size = 20 + ((cells + 3) & ~std::uint64_t{3});
  if (room < 0 || cells > static_cast<std::uint64_t>(half) || size > static_cast<std::uint64_t>(room)) return kWsFull;
  auto* out = static_cast<std::uint8_t*>(area);
  const auto word = [out](int at, std::uint32_t v) { std::memcpy(out + at, &v, 4); };
  word(0, 0);
  word(4, static_cast<std::uint32_t>(size));
  out[8] = 11;  // character
  out[9] = 0;
  const std::uint16_t rank_bytes = 2 * 4;  // the rank, as bytes of shape
  std::memcpy(out + 10, &rank_bytes, 2);
  word(12, static_cast<std::uint32_t>(names.size()));
  word(16, static_cast<std::uint32_t>(columns));
  std::uint8_t* data = out + 20;
  std::memset(data, fontin(' '), size - 20);
  for (std::size_t r = 0; r < names.size(); ++r)
    for (std::size_t k = 0; k < names[r].size(); ++k)
      data[r * columns + k] = fontin(static_cast<std::uint8_t>(names[r][k]));
  return 0;
}

}  // namespace zema
