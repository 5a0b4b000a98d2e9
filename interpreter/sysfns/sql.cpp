// ⎕SQL: database requests through the host's driver libraries
// (host/sql_bridge.h). The argument is checked here; the host writes its
// answer in the free space above the heap, and that answer is adopted.
#include "host/sql_bridge.h"
#include "host/values.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"

#include <strings.h>

namespace zema {

namespace {

// The free space a request needs at least, and the part of it the host
// may not write in.
constexpr std::uint32_t kSqlLeastRoom = 1000;
constexpr std::int32_t kKeptBack = 100;

// Whether the request's command word is "fetch" (in any case).
bool is_fetch(const std::uint8_t* command) {
  char word[8];
  if (get_translated_text(command, word, sizeof word - 1) != 0) return false;
  return strcasecmp(word, "fetch") == 0;
}

void sfsql_common(std::int32_t tie, SfArg right, Ws ws) {
  {
    const std::uint32_t r = right.array(ws);
    const std::uint8_t type = array_type(r, ws);
    if (type == ET_NESTED) {
      if (array_rank(r, ws) != 1) ranker(ws);
      if (array_count(r, ws) < 2) lener(ws);
    } else if (type != ET_CHAR) {
      domner(ws);
    }
  }
  // A fetch builds its rows in the free space above the heap as it stands.
  // When they do not fit there and released objects below would add to it,
  // the heap is compacted and the fetch is asked again: a fetch that failed
  // handed out no rows, and the driver gives the same rows again.
  for (bool compacted = false;; compacted = true) {
    std::int32_t room = 0;
    std::uint8_t* area = host_result_area(kSqlLeastRoom, &room, ws);
    // The argument is read only now: making room may have moved it.
    const std::uint32_t r = right.array(ws);
    const bool nested = array_type(r, ws) == ET_NESTED;
    const std::uint8_t* command = nested ? ws + r + rd32(ws, array_data(r, ws)) : ws + r;
    char message[512];
    const int code = quadsql(tie, command, nested ? ws + r : nullptr, area, room - kKeptBack, message);
    if (code == E_WS_FULL && !compacted && rd32(ws, hdr::Garbage) != 0 && is_fetch(command)) {
      force_gcol(ws);
      continue;
    }
    if (code != 0) raise_extended_error_ascii(code, message, ws);
    adopt_host_result(room, ws);
    return;
  }
}

}  // namespace

void sfsql_monadic(SfArg right, Ws ws) { sfsql_common(0, right, ws); }

void sfsql_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::uint32_t l = left.array(ws);
  if (!is_numeric_type(array_type(l, ws))) domner(ws);
  if (array_count(l, ws) != 1) lener(ws);
  char failed = 0;
  const double value = get_nth_float(0, ws + l, &failed);
  std::int32_t tie = 0;
  if (failed || near_integer(value, &tie) != 0) domner(ws);
  sfsql_common(tie, right, ws);
}

}  // namespace zema
