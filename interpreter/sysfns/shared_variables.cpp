// ⎕SVO ⎕SVR ⎕SVC ⎕SVQ: offering names for sharing, retracting them, access
// control and the processors' offers.
//
// A shared variable is a symbol entry of type 7 whose value is a share
// record: a heap object of 8 data bytes owned by the entry, holding the
// processor number (+8) and the share id the host answered (+12). The
// entry counts one use for it, as for a variable's value. The shares
// themselves live in the host's table (host/aux_processors.h), reached
// through the support layer.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

constexpr std::uint32_t kShareProcessor = 8;
constexpr std::uint32_t kShareId = 12;
constexpr std::uint32_t kShareRecordBytes = 8;
constexpr std::uint32_t kSurrogateLength = 30;

// Processors served by the host: their shares are coupled (degree 2) and
// keep full access control.
bool served(std::int32_t processor) { return processor == 3 || processor >= 100; }

// The processor numbers of a left argument: rank above 1 RANK ERROR; a
// non-empty one must be numeric, each element a non-negative integer that
// fits 32 bits (DOMAIN ERROR).
std::vector<std::int32_t> processor_numbers(SfArg left, Ws ws) {
  const std::uint32_t a = left.array(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n != 0 && !is_numeric_type(array_type(a, ws))) domner(ws);
  std::vector<std::int32_t> out(n);
  const std::uint32_t data = array_data(a, ws);
  for (std::uint32_t i = 0; i < n; ++i) {
    switch (array_type(a, ws)) {
      case ET_BOOL: out[i] = static_cast<std::int32_t>((rd32(ws, data + 4 * (i / 32)) >> (31 - i % 32)) & 1); break;
      case ET_INT: out[i] = rdi32(ws, data + 4 * i); break;
      default: {
        double d;
        std::memcpy(&d, ws + data + 8 * i, 8);
        if (!(d >= 0 && d <= 2147483647.0) || d != std::floor(d)) domner(ws);
        out[i] = static_cast<std::int32_t>(d);
      }
    }
    if (out[i] < 0) domner(ws);
  }
  return out;
}

// The name list of all four functions: rank above 2 RANK ERROR, then a
// non-empty list that is not characters DOMAIN ERROR. An empty list of any
// type is a list of blank names: one for a vector, one per row of a matrix
// (no bytes of it are read, it has no columns or no rows).
NameRows share_names(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 2) ranker(ws);
  if (array_count(a, ws) != 0 && array_type(a, ws) != ET_CHAR) domner(ws);
  NameRows r;
  r.matrix = rank == 2;
  r.rows = rank == 2 ? array_axis(a, 0, ws) : 1;
  r.columns = rank == 0 ? 1 : array_axis(a, rank - 1, ws);
  return r;
}

// One row of the name list cut into the name and the surrogate (the name
// itself when the row has none), blanks around each dropped.
struct NameRow {
  std::string name;
  std::string surrogate;
};
NameRow cut_row(SfArg right, const NameRows& rows, std::uint32_t i, Ws ws) {
  const std::uint8_t* p = name_row(right, rows, i, ws);
  const std::string row(reinterpret_cast<const char*>(p), rows.columns);
  auto blank = [](char c) { return is_blank(static_cast<std::uint8_t>(c)); };
  std::size_t k = 0;
  while (k < row.size() && blank(row[k])) ++k;
  std::size_t e = k;
  while (e < row.size() && !blank(row[e])) ++e;
  NameRow r{row.substr(k, e - k), {}};
  while (e < row.size() && blank(row[e])) ++e;
  std::size_t end = row.size();
  while (end > e && blank(row[end - 1])) --end;
  r.surrogate = end > e ? row.substr(e, end - e) : r.name;
  if (r.surrogate.size() > kSurrogateLength) r.surrogate.resize(kSurrogateLength);
  return r;
}

NameRef look_up(const std::string& name, Ws ws) {
  return look_up_name(reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<std::uint32_t>(name.size()), ws);
}

// The share record of a symbol entry of a shared variable; 0 for any other.
std::uint32_t share_record(const NameRef& ref, Ws ws) {
  if (ref.kind != NameKind::Found) return 0;
  if ((rd8(ws, ref.entry + sym::Type) & kSymTypeMask) != SYM_SHARED) return 0;
  return rd32(ws, ref.entry + sym::Value);
}
std::int32_t processor_of(std::uint32_t record, Ws ws) { return rdi32(ws, record + kShareProcessor); }

// The degree of coupling of a shared variable's record.
std::int32_t degree(std::uint32_t record, Ws ws) { return served(processor_of(record, ws)) ? 2 : 1; }

// The integer result vector of `n` elements, pushed; element i is written
// through set_element (the heap may move between).
void push_int_result(std::uint32_t n, Ws ws) {
  push_result_to_fill(new_array(ET_INT, 1, &n, ws), ws);
}
void set_element(std::uint32_t i, std::int32_t v, Ws ws) {
  const std::uint32_t z = rd32(ws, stack_entry_at(0, ws) + se::Value);
  wr32(ws, array_data(z, ws) + 4 * i, static_cast<std::uint32_t>(v));
}

// Offers the name of `row` to `processor`; answers the degree.
std::int32_t offer(const NameRow& row, std::int32_t processor, Ws ws) {
  NameRef ref = look_up(row.name, ws);
  if (ref.kind == NameKind::Found) {
    const std::uint8_t type = rd8(ws, ref.entry + sym::Type) & kSymTypeMask;
    if (type == SYM_SHARED) {
      const std::uint32_t record = rd32(ws, ref.entry + sym::Value);
      return processor_of(record, ws) == processor ? degree(record, ws) : 0;
    }
    if (type == SYM_VAR) {
      // The variable's value goes; the entry may go with it.
      erase_object(ref.entry, ws);
      ref = look_up(row.name, ws);
    } else if (type != SYM_UNDEF) {
      return 0;
    }
  } else if (ref.kind != NameKind::Unknown) {
    return 0;
  }
  if (ref.kind == NameKind::Unknown) ref.entry = enter_buffer_name(static_cast<std::uint32_t>(row.name.size()), ws);
  const std::uint32_t entry = ref.entry;
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  const bool counted = !(type_byte & kSymLocalFlag);
  if (counted && rd16(ws, entry + sym::Uses) >= kMaxUses) limit_error(ws);
  // The record first, so that nothing is offered that could not be kept.
  const std::uint32_t record = getspc(kShareRecordBytes, ws);
  std::uint32_t id = 0;
  const int answer = sup_svo(processor, static_cast<int>(row.surrogate.size()),
                             reinterpret_cast<const std::uint8_t*>(row.surrogate.data()), 0, &id, ws);
  wr32(ws, record + kShareProcessor, static_cast<std::uint32_t>(processor));
  wr32(ws, record + kShareId, id);
  wr32(ws, entry + sym::Value, record);
  set_owner(record, entry, OK_SYMBOL, ws);
  wr8(ws, entry + sym::Type, static_cast<std::uint8_t>((type_byte & kSymLocalFlag) | SYM_SHARED));
  if (counted) wr16(ws, entry + sym::Uses, static_cast<std::uint16_t>(rd16(ws, entry + sym::Uses) + 1));
  if (!served(processor)) return 1;
  return answer == 2 ? 2 : 0;
}

// The access control of each name as a boolean result: four per name, a
// vector for a scalar or vector list, a matrix for a matrix.
void push_access(SfArg right, const NameRows& rows, Ws ws) {
  const std::uint32_t shape[2] = {rows.rows, 4};
  const std::uint32_t z = push_result_to_fill(
      rows.matrix ? new_array(ET_BOOL, 2, shape, ws) : new_array(ET_BOOL, 1, shape + 1, ws), ws);
  (void)z;
  const std::uint32_t n = rows.matrix ? rows.rows : 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    const NameRef ref = look_up(cut_row(right, rows, i, ws).name, ws);
    const std::uint32_t record = share_record(ref, ws);
    if (!record || !served(processor_of(record, ws))) continue;
    const std::uint32_t data = array_data(rd32(ws, stack_entry_at(0, ws) + se::Value), ws);
    for (std::uint32_t b = 4 * i; b < 4 * i + 4; ++b) {
      const std::uint32_t w = data + 4 * (b / 32);
      wr32(ws, w, rd32(ws, w) | (0x80000000u >> (b % 32)));
    }
  }
}

}  // namespace

void qsvo_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::vector<std::int32_t> processors = processor_numbers(left, ws);
  const NameRows rows = share_names(right, ws);
  if (processors.size() != 1 && processors.size() != rows.rows) lener(ws);
  gcol(ws);
  push_int_result(rows.rows, ws);
  for (std::uint32_t i = 0; i < rows.rows; ++i) {
    const NameRow row = cut_row(right, rows, i, ws);
    const std::int32_t d = row.name.empty() ? 0 : offer(row, processors[processors.size() == 1 ? 0 : i], ws);
    set_element(i, d, ws);
  }
}

void qsvo_monadic(SfArg right, Ws ws) {
  const NameRows rows = share_names(right, ws);
  push_int_result(rows.rows, ws);
  for (std::uint32_t i = 0; i < rows.rows; ++i) {
    const std::uint32_t record = share_record(look_up(cut_row(right, rows, i, ws).name, ws), ws);
    set_element(i, record ? degree(record, ws) : 0, ws);
  }
}

void qsvr_monadic(SfArg right, Ws ws) {
  const NameRows rows = share_names(right, ws);
  push_int_result(rows.rows, ws);
  for (std::uint32_t i = 0; i < rows.rows; ++i) {
    const NameRef ref = look_up(cut_row(right, rows, i, ws).name, ws);
    const std::uint32_t record = share_record(ref, ws);
    if (!record) {
      set_element(i, 0, ws);
      continue;
    }
    // erase_object retracts the share as it frees the record.
    const int answer = served(processor_of(record, ws)) ? 2 : 1;
    erase_object(ref.entry, ws);
    set_element(i, answer, ws);
  }
}

void qsvc_dyadic(SfArg left, SfArg right, Ws ws) {
  // The control asked for first (its kind, shape and elements), then the
  // names, then its rows against the names.
  const std::uint32_t a = left.array(ws);
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  const std::uint32_t n = array_count(a, ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (n != 1) {
    if (rank != 1 && rank != 2) ranker(ws);
    if (rank == 2 && array_axis(a, 0, ws) == 0) domner(ws);
    if (array_axis(a, rank - 1, ws) != 4) lener(ws);
  }
  const std::uint32_t data = array_data(a, ws);
  for (std::uint32_t i = 0; i < n; ++i) {
    double d = 0;
    switch (array_type(a, ws)) {
      case ET_BOOL: d = (rd32(ws, data + 4 * (i / 32)) >> (31 - i % 32)) & 1; break;
      case ET_INT: d = rdi32(ws, data + 4 * i); break;
      default: std::memcpy(&d, ws + data + 8 * i, 8);
    }
    if (d != 0 && d != 1) domner(ws);
  }
  const NameRows rows = share_names(right, ws);
  if (n != 1 && rank == 2 && array_axis(a, 0, ws) > 1 && array_axis(a, 0, ws) != rows.rows) lener(ws);
  // Every shared variable keeps full control: the request is not kept.
  push_access(right, rows, ws);
}

void qsvc_monadic(SfArg right, Ws ws) { push_access(right, share_names(right, ws), ws); }

void qsvq_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  const std::uint32_t n = array_count(a, ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (n == 1) {
    const std::uint8_t type = array_type(a, ws);
    if (!is_numeric_type(type)) domner(ws);
    double d = 0;
    const std::uint32_t data = array_data(a, ws);
    if (type == ET_BOOL) d = rd32(ws, data) >> 31;
    else if (type == ET_INT) d = rdi32(ws, data);
    else std::memcpy(&d, ws + data, 8);
    if (!(d >= 1) || d != std::floor(d)) domner(ws);
    // No processor offers names to this workspace.
    const std::uint32_t shape[2] = {0, 0};
    push_result(new_array(ET_CHAR, 2, shape, ws), ws);
    return;
  }
  if (rank != 1) ranker(ws);
  if (n != 0) lener(ws);
  const std::int32_t* list = nullptr;
  const int count = sup_svtf(&list, ws);
  push_result(new_int_vector(list, static_cast<std::uint32_t>(count), ws), ws);
}

}  // namespace zema
