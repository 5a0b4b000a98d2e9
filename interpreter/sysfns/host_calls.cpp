// System functions that hand their argument to the support layer: ⎕HC
// (hard copy), ⎕DL (delay), ⎕MOUNT (the library table), ⎕HOST (a shell
// command), ⎕EDIT (the front end's editor) and ⎕CHART (its quick chart).
#include <cmath>
#include <cstring>
#include <vector>

#include "host/services.h"
#include "interpreter/engine/error_path.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/sysfns/handlers.h"

namespace zema {

namespace {

// A numeric argument of one element (DOMAIN ERROR, RANK ERROR) as an integer.
std::int32_t host_single_integer(std::uint32_t a, Ws ws) {
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_count(a, ws) != 1) ranker(ws);
  return getint(array_type(a, ws), array_data(a, ws), ws);
}

// The ⎕MOUNT table: 10 rows of 260 characters.
constexpr std::uint32_t kMountRows = 10;
constexpr std::uint32_t kMountWidth = 260;
constexpr std::uint32_t kMountBytes = kMountRows * kMountWidth;

// ⎕HOST leaves this much of the free space alone, and the monadic form
// allows a command this many seconds without output.
constexpr std::int64_t kHostReserve = 256;
constexpr int kHostTimeLimit = 20;

void host_common(int time_limit, SfArg right, Ws ws) {
  force_gcol(ws);
  const std::uint32_t a = right.array(ws);
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t top = rd32(ws, hdr::HeapTop);
  const std::int64_t room = std::int64_t(rd32(ws, hdr::StackPointer)) - top - kHostReserve;
  if (room < 0) ws_full(ws);
  // The output is collected where a vector allocated at the heap top keeps
  // its characters.
  char* buffer = reinterpret_cast<char*>(ws + top + 16);
  int length = static_cast<int>(room);
  const int code = sup_qhost(ws + array_data(a, ws), static_cast<int>(array_count(a, ws)), buffer, &length,
                             time_limit, ws);
  // The shell layer has dropped the output's final carriage return.
  if (code != 0) raise_extended_error(code, nullptr, ws);
  // The result is made around the collected characters, which never leave
  // the workspace: the room kept free lets the allocation land at the heap
  // top without a compaction, so the characters are already its data; the
  // move only runs should the object have landed lower.
  const auto n = static_cast<std::uint32_t>(length);
  const std::uint32_t result = getspc(4 + 4 + n, ws);
  std::memmove(ws + result + obj::Shape + 4, buffer, n);
  wr8(ws, result + obj::Type, ET_CHAR);
  wr8(ws, result + obj::Flags9, 0);
  wr16(ws, result + obj::Rank4, 4);
  wr32(ws, result + obj::Shape, n);
  const std::uint32_t end = result + rd32(ws, result + obj::Size);
  const std::uint32_t data_end = result + obj::Shape + 4 + n;
  std::memset(ws + data_end, 0, end - data_end);
  push_result(result, ws);
}

}  // namespace

void sfhc_monadic(SfArg right, Ws ws) {
  const std::int32_t code = host_single_integer(right.array(ws), ws);
  push_result(new_int_scalar(sup_hc(code), ws), ws);
}

void sfdl_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_count(a, ws) != 1) ranker(ws);
  double seconds;
  if (array_type(a, ws) == ET_FLOAT)
    std::memcpy(&seconds, ws + array_data(a, ws), 8);
  else
    seconds = getint(array_type(a, ws), array_data(a, ws), ws);
  if (seconds < 0) domner(ws);
  const double ms = std::floor(seconds * 1000);
  if (!(ms < 2147483648.0)) domner(ws);
  const std::uint32_t elapsed = sup_dl(static_cast<std::uint32_t>(ms), ws);
  push_result(new_float_scalar(elapsed / 1000.0, ws), ws);
}

void qmt_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  const std::uint8_t type = array_type(a, ws);
  const std::uint32_t rank = array_rank(a, ws);
  std::vector<std::uint8_t> table(kMountBytes);
  if (type == ET_CHAR) {
    if (rank > 2) ranker(ws);
    const std::uint32_t rows = rank < 2 ? 1 : array_axis(a, 0, ws);
    const std::uint32_t columns = rank == 0 ? 1 : array_axis(a, rank - 1, ws);
    if (rows > kMountRows) lener(ws);
    if (columns > kMountWidth) lener(ws);
    std::vector<std::uint8_t> given;
    if (rows != 0 && columns != 0) {
      given.assign(std::size_t(rows) * kMountWidth, 0x20);
      const std::uint32_t data = array_data(a, ws);
      for (std::uint32_t r = 0; r < rows; ++r)
        std::memcpy(&given[std::size_t(r) * kMountWidth], ws + data + std::size_t(r) * columns, columns);
    }
    sup_qmt(static_cast<int>(given.size()), given.data(), table.data(), ws);
    push_result(new_char_matrix(kMountRows, kMountWidth,
                                std::string_view(reinterpret_cast<const char*>(table.data()), kMountBytes), ws),
                ws);
    return;
  }
  if (!is_numeric_type(type)) domner(ws);
  if (rank > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n > kMountBytes / 4) lener(ws);
  std::vector<std::int32_t> words(n);
  const std::uint32_t data = array_data(a, ws);
  const std::uint32_t step = type == ET_FLOAT ? 8 : 4;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (type == ET_BOOL)
      words[i] = (rd32(ws, data + 4 * (i / 32)) >> (31 - i % 32)) & 1;
    else
      words[i] = getint(type, data + step * i, ws);
  }
  sup_qmt(static_cast<int>(4 * n), reinterpret_cast<const std::uint8_t*>(words.data()), table.data(), ws);
  push_result(new_int_vector(reinterpret_cast<const std::int32_t*>(table.data()), kMountBytes / 4, ws), ws);
}

void sfhost_monadic(SfArg right, Ws ws) { host_common(kHostTimeLimit, right, ws); }

namespace {

// ⎕EDIT: the name (a character scalar or vector) and the edit option go to
// the host's editor; its refusal is raised as the error it answers.
void edit_common(std::int32_t option, SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const int code = sup_fse(ws + array_data(a, ws), static_cast<int>(array_count(a, ws)), option, ws);
  if (code != 0) raise_extended_error(code, nullptr, ws);
  push_result(new_char_matrix(0, 0, std::string_view(), ws), ws);
}

}  // namespace

void sfedit_monadic(SfArg right, Ws ws) { edit_common(0, right, ws); }

void sfedit_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::int32_t option = host_single_integer(left.array(ws), ws);
  if (option < 0 || option > 2) domner(ws);
  edit_common(option, right, ws);
}

namespace {

// ⎕CHART: the data goes to the host as it stands, captioned with the name
// of the variable whose value it is (a value a symbol-table entry owns).
void chart_common(std::uint32_t left, SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  std::string caption;
  const std::uint32_t owner = rd32(ws, a - 4);
  if ((rd8(ws, a + obj::Kind) & 0x0F) == OK_SYMBOL && owner >= kSymtabStart && owner < first_owner_word(ws) &&
      (owner - kSymtabStart) % kSymtabEntrySize == 0 && rd32(ws, owner + sym::Value) == a)
    caption = symbol_name(owner, ws);
  const int code = quadchart(ws + a, left ? ws + left : nullptr, caption.c_str());
  if (code != 0) raise_extended_error(code, nullptr, ws);
  push_result(new_int_vector(nullptr, 0, ws), ws, true);
}

}  // namespace

void sfchart_monadic(SfArg right, Ws ws) { chart_common(0, right, ws); }

void sfchart_dyadic(SfArg left, SfArg right, Ws ws) { chart_common(left.array(ws), right, ws); }

void sfhost_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::int32_t limit = host_single_integer(left.array(ws), ws);
  if (limit < 0) domner(ws);
  host_common(limit, right, ws);
}

}  // namespace zema
