// The file primitives ⍇ ⍈ ⍐ ⍗: numbered files in the LibraryStore of a
// logical unit, through the library route of the component store
// (files/component_store.h); unit 1000 of ⍇ and ⍈ is the system services
// channel (services_channel.cpp).
//
// R is (file, component, user, passnumber): a user of 0, or none, is the
// session's. The unit is the axis, one integer 1 … 32767 (the axis
// decoding refuses the others; [0] is no axis), as written under ⎕IO 1 and
// one less under ⎕IO 0 (DOMAIN ERROR for a list); without an axis it is
// unit 0, library 0's store.
#include <algorithm>
#include <cstring>
#include <limits>

#include "interpreter/engine/apply.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/primitive_call.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/sysfns/component_files.h"
#include "interpreter/sysfns/file_primitives.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

constexpr std::int32_t kServicesUnit = 1000;
constexpr std::int32_t kDefaultUnit = 0;

// Information masks of ⍇'s requests.
constexpr std::uint32_t kMaskCount = 0x8002;
constexpr std::uint32_t kMaskFile = 0x10002;
constexpr std::uint32_t kMaskComponent = 0x20002;
constexpr std::uint32_t kMaskHolds = 0x4000;

// `getlu`: the unit of a call.
std::int32_t unit_of(const PrimitiveCall& c, Ws ws) {
  if (!(c.flags & pf::FromDerived)) return kDefaultUnit;
  const std::uint32_t obj = derived_object(c.fn_entry, ws);
  const std::uint32_t list = rd32(ws, obj + dfn::ListWord);
  if (list == 0 || rd32(ws, obj + list) != 1) domner(ws);
  const std::int32_t axis = static_cast<std::int32_t>(rd32(ws, obj + list + 4));
  if (quad_io(ws) != 0) return axis;
  // Under ⎕IO 0 the unit is one less than the axis: ⍇[1001] is unit 1000.
  if (axis == std::numeric_limits<std::int32_t>::min()) domner(ws);
  return axis - 1;
}

std::uint32_t right_array(Ws ws) { return desc_array(hdr::RightDesc, ws); }
std::uint32_t left_array(Ws ws) { return desc_array(hdr::LeftDesc, ws); }

// `getr`: R's items; the session's user for a user of 0 or none.
FileItems request_items(Ws ws) {
  const std::uint32_t a = right_array(ws);
  if (array_type(a, ws) == ET_CHAR) domner(ws);
  FileItems r = file_items(a, 4, true, ws);
  const ComponentSession& s = task_component_session(ws);
  if (r.n < 3 || r.v[2] == 0) r.v[2] = s.user;
  r.n = std::max<std::uint32_t>(r.n, 3);
  return r;
}

LibraryRequest request_of(std::int32_t unit, const FileItems& r) {
  LibraryRequest q;
  q.unit = unit;
  q.file = static_cast<std::int32_t>(r.v[0]);
  q.component = r.v[1];
  q.user = static_cast<std::uint32_t>(r.v[2]);
  q.passnumber = static_cast<std::int32_t>(r.at(3));
  return q;
}

// `getl`: the left argument's integers (rank 0 or 1).
std::vector<std::int32_t> left_integers(Ws ws) {
  const std::uint32_t a = left_array(ws);
  require_numeric(a, ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  std::vector<std::int32_t> v;
  const std::uint32_t n = array_count(a, ws);
  for (std::uint32_t i = 0; i < n; ++i) v.push_back(file_element_int(left_array(ws), i, ws));
  return v;
}
bool left_is_scalar(Ws ws) { return array_rank(left_array(ws), ws) == 0; }

void push_words(std::initializer_list<std::int64_t> words, Ws ws) {
  const std::vector<std::int64_t> v(words);
  push_integers(v.data(), static_cast<std::uint32_t>(v.size()), 0, ws);
}

void push_access_matrix(const AccessMatrix& m, Ws ws) {
  const std::vector<std::int64_t> v(m.words.begin(), m.words.end());
  push_integers(v.data(), static_cast<std::uint32_t>(m.rows()), m.columns, ws);
}

void push_scalar(std::int64_t v, Ws ws) {
  if (v >= INT32_MIN && v <= INT32_MAX) push_result(new_int_scalar(static_cast<std::int32_t>(v), ws), ws);
  else push_result(new_float_scalar(static_cast<double>(v), ws), ws);
}

// ⍇ L: the information request L.
void information(std::int32_t code, std::int32_t unit, const FileItems& r, Ws ws) {
  ComponentSession& s = task_component_session(ws);
  LibraryRequest q = request_of(unit, r);
  if (q.component < 0) domner(ws);
  q.room = component_read_room(ws);
  switch (code) {
    case 1: {
      std::array<std::uint32_t, 12> w{};
      check_store(sup_frfi(s, q, kMaskCount, true, w), ws);
      return push_scalar(w[3], ws);
    }
    case 2: {
      if (q.file == 0) {
        std::array<std::uint32_t, 8> w{};
        check_store(sup_frui(s, q, w), ws);
        return push_words({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]}, ws);
      }
      std::array<std::uint32_t, 12> w{};
      check_store(sup_frfi(s, q, kMaskFile, true, w), ws);
      return push_words({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]}, ws);
    }
    case 3: {
      std::array<std::uint32_t, 9> w{};
      check_store(sup_frci(s, q, kMaskComponent, true, w), ws);
      // The header's first six words: the number is the one the component
      // was written under, which later insertions and deletions leave as is.
      return push_words({w[0], w[1], w[2], w[3], w[4], w[5]}, ws);
    }
    case 5: {
      std::vector<std::uint32_t> files;
      check_store(sup_flist(s, q, files), ws);
      // Ascending, whatever order the table keeps them in.
      std::sort(files.begin(), files.end());
      const std::vector<std::int64_t> v(files.begin(), files.end());
      return push_integers(v.data(), static_cast<std::uint32_t>(v.size()), 0, ws);
    }
    case 6: {
      std::array<std::uint32_t, 12> w{};
      check_store(sup_frfi(s, q, kMaskHolds, false, w), ws);
      return push_words({w[9], w[10], w[11]}, ws);
    }
    case 7: {
      std::array<std::uint32_t, 9> w{};
      check_store(sup_frci(s, q, kMaskHolds, false, w), ws);
      return push_words({w[6], w[7], w[8]}, ws);
    }
    case 0:
    case 4: noncer_1(ws);
    default: domner(ws);
  }
}

}  // namespace

// ⍇[u] R
void file_read_monadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  if (unit == kServicesUnit) return rd1000(r, ws);
  ComponentSession& s = task_component_session(ws);
  LibraryRequest q = request_of(unit, r);
  if (q.file == 0 || q.component < 0) domner(ws);
  if (q.file < 0) {
    if (q.component != 0) domner(ws);
    q.file = -q.file;
    q.room = component_read_room(ws);
    AccessMatrix m;
    check_store(sup_frdac_prim(s, q, m), ws);
    return push_access_matrix(m, ws);
  }
  auto read = [&](std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) {
    return sup_fread_prim(s, q, area, size, order);
  };
  push_stored_image(read, ws);
}

// L ⍇[u] R
void file_read_dyadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  const std::vector<std::int32_t> l = left_integers(ws);
  if (left_is_scalar(ws)) return information(l[0], unit, r, ws);
  // Rename: (new file, 0 or 64, user, new lock), as long as R.
  const std::uint32_t given = array_count(right_array(ws), ws);
  if (l.size() != given) lener(ws);
  const std::int64_t new_file = l[0];
  const std::int64_t how = l.size() > 1 ? l[1] : 0;
  const std::uint32_t new_user = l.size() > 2 ? static_cast<std::uint32_t>(l[2]) : 0;
  const std::int32_t new_lock = l.size() > 3 ? l[3] : 0;
  if ((how != 0 && how != 64) || new_file <= 0 || r.v[0] <= 0 || r.v[1] != 0) domner(ws);
  ComponentSession& s = task_component_session(ws);
  bool done = false;
  const LibraryRequest q = request_of(unit, r);
  check_store(how == 0 ? sup_fren(s, q, new_user, static_cast<std::int32_t>(new_file), new_lock, done)
                       : sup_frep(s, q, new_user, static_cast<std::int32_t>(new_file), new_lock, done),
              ws);
  push_boolean(done, ws);
}

// A ⍈[u] R
void file_write_dyadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  if (unit == kServicesUnit) return wr1000(r, left_array(ws), ws);
  ComponentSession& s = task_component_session(ws);
  LibraryRequest q = request_of(unit, r);
  if (q.file == 0) domner(ws);
  int rc = 0;
  if (q.file < 0) {
    // An access matrix: a 2-item vector or a 2-column matrix of integers.
    const std::uint32_t a = left_array(ws);
    require_numeric(a, ws);
    const std::uint32_t rank = array_rank(a, ws);
    if (rank > 2) ranker(ws);
    if (rank == 2 ? array_axis(a, 1, ws) != 2 : array_count(a, ws) != 2) lener(ws);
    AccessMatrix m;
    m.columns = 2;
    const std::uint32_t n = array_count(a, ws);
    for (std::uint32_t i = 0; i < n; ++i) m.words.push_back(file_element_int(left_array(ws), i, ws));
    q.file = -q.file;
    rc = sup_fwtac(s, q, m);
  } else {
    const bool insert = q.component < 0;
    if (insert) q.component = -q.component - 1;
    std::vector<std::uint8_t> apart;
    const std::span<const std::uint8_t> image = array_image_of(left_array(ws), ws, apart);
    try {
      rc = sup_fwrite_prim(s, q, image, insert);
    } catch (const std::bad_alloc&) {
      rc = E_WS_FULL;
    }
  }
  check_store(rc, ws);
  const std::uint32_t none = 0;
  push_result(new_array(ET_BOOL, 1, &none, ws), ws);
}

// ⍐[u] R: the size limit R[2], the old one answered.
void file_limit_monadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  LibraryRequest q = request_of(unit, r);
  if (q.file < 0 || q.component < 0) domner(ws);
  std::uint32_t old_limit = 0;
  check_store(sup_fsqta(task_component_session(ws), q, static_cast<std::uint32_t>(q.component), old_limit), ws);
  push_scalar(old_limit, ws);
}

// L ⍐[u] R: a hold of value L (or L[1], answering the hold before).
void file_hold_dyadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  const std::vector<std::int32_t> l = left_integers(ws);
  const bool scalar = left_is_scalar(ws);
  if (l.empty()) lener(ws);
  const std::int32_t value = l[0];
  if (value < 0 || value > 2) domner(ws);
  LibraryRequest q = request_of(unit, r);
  if (q.file <= 0 || q.component < 0) domner(ws);
  ComponentSession& s = task_component_session(ws);
  const bool component = q.component != 0;
  std::array<std::uint32_t, 3> before{};
  if (!scalar) {
    if (component) {
      std::array<std::uint32_t, 9> w{};
      check_store(sup_frci(s, q, kMaskHolds, false, w), ws);
      before = {w[6], w[7], w[8]};
    } else {
      std::array<std::uint32_t, 12> w{};
      check_store(sup_frfi(s, q, kMaskHolds, false, w), ws);
      before = {w[9], w[10], w[11]};
    }
  }
  bool done = false;
  check_store(component ? sup_fchld(s, q, static_cast<std::uint32_t>(value), done)
                        : sup_ffhld(s, q, static_cast<std::uint32_t>(value), done),
              ws);
  if (scalar) return push_boolean(done, ws);
  push_words({before[0], before[1], before[2]}, ws);
}

// ⍗[u] R: deletes a component.
void file_delete_monadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  const LibraryRequest q = request_of(unit, r);
  if (q.file <= 0 || q.component < 0) domner(ws);
  bool done = false;
  check_store(sup_fcdel(task_component_session(ws), q, done), ws);
  push_boolean(done, ws);
}

// L ⍗[u] R: erases the file; L is R's user.
void file_erase_dyadic(const PrimitiveCall& c, Ws ws) {
  const std::int32_t unit = unit_of(c, ws);
  const FileItems r = request_items(ws);
  if (!left_is_scalar(ws)) lener(ws);
  const std::vector<std::int32_t> l = left_integers(ws);
  const LibraryRequest q = request_of(unit, r);
  if (std::uint32_t(l[0]) != q.user) domner(ws);
  if (q.file <= 0 || q.component != 0) domner(ws);
  bool done = false;
  check_store(sup_ffdel(task_component_session(ws), q, done), ws);
  push_boolean(done, ws);
}

void install_file_primitives() {
  set_file_primitive_handlers(0x0B, file_read_monadic, file_read_dyadic);   // ⍇
  set_file_primitive_handlers(0x0C, nullptr, file_write_dyadic);            // ⍈
  set_file_primitive_handlers(0x07, file_limit_monadic, file_hold_dyadic);  // ⍐
  set_file_primitive_handlers(0x09, file_delete_monadic, file_erase_dyadic);  // ⍗
}

}  // namespace zema
