// ⎕CONF (configuration items: each call gives the item's previous setting
// and sets the new one) and ⎕CC (the session's cursor, keystrokes and
// lines sent to the session as they stand).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/charset.h"
#include "interpreter/engine/statement_end.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/support.h"

namespace zema {

namespace {

constexpr std::uint32_t kTableLength = 128;    // items 0-2: a translation table
constexpr std::uint32_t kDataspaceLimit = 255; // item 8: the data-space name
constexpr std::uint8_t kTimeFlag = 0x80;       // item 6: the flag's bit in the time byte
constexpr std::uint32_t kMostRequests = 50;    // ⎕CC: requests in one call

// Element i of the simple numeric array `a` as an integer (DOMAIN ERROR for
// a non-integral number).
std::int32_t config_integer_at(std::uint32_t a, std::uint32_t i, Ws ws) {
  const std::uint8_t type = array_type(a, ws);
  const std::uint32_t data = array_data(a, ws);
  if (type == ET_BOOL) return (rd32(ws, data + 4 * (i / 32)) >> (31 - i % 32)) & 1;
  return getint(type, data + (type == ET_FLOAT ? 8 : 4) * i, ws);
}

// A single 0 or 1: a character is DOMAIN ERROR, more or fewer elements than
// one `count_error`, any other value DOMAIN ERROR.
int qconfbc(std::uint32_t a, void (*count_error)(Ws), Ws ws) {
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_count(a, ws) != 1) count_error(ws);
  const std::int32_t v = config_integer_at(a, 0, ws);
  if (v != 0 && v != 1) domner(ws);
  return v;
}

[[noreturn]] void length_error(Ws ws) { lener(ws); }
[[noreturn]] void rank_error(Ws ws) { ranker(ws); }

// Items 0, 1 and 2: a table of exactly 128 characters, kept nowhere; the
// result is the same characters.
void conf_table(std::uint32_t a, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) != 1) ranker(ws);
  if (array_count(a, ws) != kTableLength) lener(ws);
  std::uint8_t table[kTableLength];
  sup_ltrn(0, ws + array_data(a, ws), table, ws);
  push_result(new_char_vector(std::string_view(reinterpret_cast<const char*>(table), kTableLength), ws), ws);
}

// Item 6: date format 0-4, time format 0-3 and the flag 0-1, in that order
// (fewer than three numbers: LENGTH ERROR; more: the rest ignored).
void conf_date_time(std::uint32_t a, Ws ws) {
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_count(a, ws) < 3) lener(ws);
  const std::int32_t date = config_integer_at(a, 0, ws);
  const std::int32_t time = config_integer_at(a, 1, ws);
  const std::int32_t flag = config_integer_at(a, 2, ws);
  if (date < 0 || date > 4 || time < 0 || time > 3 || flag < 0 || flag > 1) domner(ws);
  const std::uint8_t old_time = rd8(ws, hdr::TermFormat);
  const std::int32_t previous[3] = {rd8(ws, hdr::TermFormat + 1), old_time & 0x7F, (old_time & kTimeFlag) ? 1 : 0};
  const auto time_byte = static_cast<std::uint8_t>(time | (flag ? kTimeFlag : 0));
  wr8(ws, hdr::TermFormat, time_byte);
  wr8(ws, hdr::TermFormat + 1, static_cast<std::uint32_t>(date));
  sup_settfmt(static_cast<std::uint16_t>(date * 256 + time_byte), ws);
  push_result(new_int_vector(previous, 3, ws), ws);
}

// Item 8: the data-space name, a character vector of at most 255.
void conf_dataspace(std::uint32_t a, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) != 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n > kDataspaceLimit) lener(ws);
  std::uint8_t* name = sup_getdspacename(ws);
  const std::string previous(reinterpret_cast<const char*>(name + 1), name[0]);
  std::memcpy(name + 1, ws + array_data(a, ws), n);
  name[0] = static_cast<std::uint8_t>(n);
  push_result(new_char_vector(previous, ws), ws);
}

// ⎕CC of a text: its characters go to the session as one line, in the host
// characters the line service takes. The new-line and line-feed controls
// keep their own codes there (13 and 10), so that the service can drop a
// lone carriage return and end the line at a line feed.
void qcc_text(std::uint32_t a, Ws ws) {
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n != 0) {
    std::string line;
    try {
      line.resize(std::size_t(n) + 1);
    } catch (const std::bad_alloc&) {
      ws_full(ws);
    }
    const std::uint8_t* from = ws + array_data(a, ws);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t c = from[i];
      line[i] = c == 0x0D || c == 0x0A ? static_cast<char>(c) : static_cast<char>(fontout(c));
    }
    sup_lsend(line.data(), line.data() + n - 1, ws);
  }
  push_result(new_int_vector(nullptr, 0, ws), ws, true);
}

// The body of ⎕CC: a text is sent to the session; numbers are requests
// carried out in order until one gives a result.
void qcc_super_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (array_type(a, ws) == ET_CHAR) return qcc_text(a, ws);
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n > kMostRequests) lener(ws);
  std::int32_t requests[kMostRequests];
  for (std::uint32_t i = 0; i < n; ++i) requests[i] = config_integer_at(a, i, ws);
  for (std::uint32_t i = 0; i < n; ++i) {
    int code = requests[i];
    std::int32_t* record = nullptr;
    std::int32_t line = 0, column = 0, width = 0;
    const std::int32_t* rest = requests + i + 1;
    const int count = static_cast<int>(n - i - 1);
    if (sup_qccadr(&code, &record, rest, count, &line, &column, &width, ws) == 4) {
      const int key = sup_cget(ws);
      push_result(new_char_scalar(static_cast<std::uint8_t>(key), ws), ws);
      return;
    }
    if (code != 0) raise_extended_error(code, nullptr, ws);
    if (requests[i] == 20) {
      // No session task keeps a cursor record.
      if (!record) raise_extended_error(E_LOGICAL_UNIT, nullptr, ws);
      const std::int32_t place[3] = {line, column, width};
      push_result(new_int_vector(place, 3, ws), ws);
      return;
    }
    // A cursor move took its line and column: `column` holds how many.
    if (requests[i] == 0) i += static_cast<std::uint32_t>(column);
  }
  push_result(new_int_vector(nullptr, 0, ws), ws, true);
}

}  // namespace

void qconf_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::uint32_t l = left.array(ws);
  if (!is_numeric_type(array_type(l, ws))) domner(ws);
  if (array_count(l, ws) != 1) lener(ws);
  const std::int32_t item = config_integer_at(l, 0, ws);
  if (item < 0 || item > 9) domner(ws);
  const std::uint32_t a = right.array(ws);
  switch (item) {
    case 0:
    case 1:
    case 2:
      return conf_table(a, ws);
    case 3: {
      const int v = qconfbc(a, length_error, ws);
      return push_result(new_int_scalar(v, ws), ws);
    }
    case 4: {
      if (array_type(a, ws) != ET_CHAR) domner(ws);
      if (array_count(a, ws) != 1) lener(ws);
      return push_result(new_char_scalar(rd8(ws, array_data(a, ws)), ws), ws);
    }
    case 5: {
      const int v = qconfbc(a, length_error, ws);
      const std::int32_t previous = rd16(ws, hdr::AttnLevel) != 0 ? 1 : 0;
      wr16(ws, hdr::AttnLevel, static_cast<std::uint32_t>(v));
      sup_attn(v, ws);
      return push_result(new_int_scalar(previous, ws), ws);
    }
    case 6:
      return conf_date_time(a, ws);
    case 7: {
      if (!is_numeric_type(array_type(a, ws))) domner(ws);
      if (array_count(a, ws) != 1) ranker(ws);
      const std::int32_t v = config_integer_at(a, 0, ws);
      const std::int32_t previous = rdi32(ws, hdr::PackagedWsSize);
      wr32(ws, hdr::PackagedWsSize, static_cast<std::uint32_t>(v));
      return push_result(new_int_scalar(previous, ws), ws);
    }
    case 8:
      return conf_dataspace(a, ws);
    default: {  // 9
      const int v = qconfbc(a, rank_error, ws);
      const std::int32_t previous = rd8(ws, hdr::IntegrityCheck) != 0 ? 1 : 0;
      wr8(ws, hdr::IntegrityCheck, static_cast<std::uint32_t>(v));
      return push_result(new_int_scalar(previous, ws), ws);
    }
  }
}

void qcc_monadic(SfArg right, Ws ws) { qcc_super_monadic(right, ws); }

}  // namespace zema
