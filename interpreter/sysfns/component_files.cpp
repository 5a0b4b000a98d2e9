// The ⎕F functions: component files tied to numbers, through the task's
// component-file session and the store operations (files/component_store.h).
//
// Each handler checks and unpacks its arguments, calls one store or tie
// operation, raises a failure through flerr and builds the result.
// Components are read into host memory, checked and converted there, and
// copied to the heap top as the result; they are written from the
// argument's own storage.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "files/component_locks.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "interpreter/sysfns/component_files.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

// The task's ⎕F ties and session: one per task thread, untied when the
// thread ends.
struct SessionHolder {
  // Stays null until initialise_component_file first runs, so untie_component_files,
  // release_component_holds and the destructor do nothing for a task that never used ⎕F.
  std::unique_ptr<ComponentTieTable> table;
  ComponentSession session;
  // The workspace and apl_file setting (its count and internal
  // characters) the session's names were last taken from.
  Ws names_of = nullptr;
  // The apl_file setting last copied from lowglobals: its count byte and that many characters,
  // compared against the live setting to tell when the session's file names must be rebuilt.
  std::uint8_t dataspace[256] = {};
  ~SessionHolder() {
    if (table) comp_untie_all(*table);
  }
};
// One holder per thread, so each task thread has its own ties; its destructor unties whatever the
// thread still holds when the thread ends.
thread_local SessionHolder holder;

// The LibraryStore's name when the task was given none.
constexpr const char* kDefaultAplFile = "aplsfile.afl";
// Free space a read leaves, and the copy buffer ⎕FDUP needs.
constexpr std::uint64_t kReadMargin = 100;
// ⎕FDUP refuses with WS FULL unless this many bytes are free at the heap top before it copies.
constexpr std::uint32_t kDupBuffer = 2048;
// A file-size limit word equal to this means no limit; ⎕FSIZE reports it as 0.
constexpr std::uint32_t kNoLimitWord = 0x7FFFFFFF;
// The length of a new component file: records 0–4 (master directory,
// free queue, user table, file table) and file 1's first directory record.
constexpr std::int64_t kNewFileBytes = 6 * 256;
// The trap word's bits that hold the ⎕ERX line (0: no ⎕ERX trap). ⎕EA,
// ⎕EC and :Try keep their marks in the word's top byte: they take the
// error, but the host's text is still shown before it.
constexpr std::uint32_t kErxLineBits = 0x00FFFFFF;

}  // namespace

// ---- the session ------------------------------------------------------------------------

int initialise_component_file() {
  // Repeated calls do nothing once the table exists; only the first call builds it and wires it
  // into the session.
  if (holder.table) return 0;
  holder.table.reset(new (std::nothrow) ComponentTieTable);
  if (!holder.table) return kFileIoError;
  holder.session.ties = holder.table.get();
  // Every image the store reads or writes is checked by array_image_sound, told whether the image
  // is in the other byte order.
  holder.session.validator = [](std::span<const std::uint8_t> image, ImageOrder order) {
    return array_image_sound(image, order.other_order);
  };
  return 0;
}

ComponentSession& task_component_session(Ws ws) {
  // Allocation failure of the tie table surfaces as std::bad_alloc here, not as an error code.
  if (initialise_component_file() != 0) throw std::bad_alloc();
  LowGlobals& lg = lowglobals(ws);
  const std::uint32_t user = lg.user_number;
  // A user number of 0 in the low globals means the task was given none, so the session uses
  // kDefaultUser.
  holder.session.user = user == 0 ? kDefaultUser : user;
  holder.session.mount = &lg.mount[0][0];
  // The LibraryStore's name is the apl_file setting, the help file the
  // help_file setting, both as the task started with them.
  const std::size_t named = std::size_t(lg.dataspace[0]) + 1;
  // The names are rebuilt only when another workspace calls or the apl_file setting changed;
  // otherwise the cached apl_file and help_file stand.
  if (holder.names_of != ws || std::memcmp(holder.dataspace, lg.dataspace, named) != 0) {
    std::memcpy(holder.dataspace, lg.dataspace, named);
    std::string file;
    // Internal character codes are turned into host characters one by one through fontout.
    for (std::size_t i = 1; i < named; ++i) file.push_back(static_cast<char>(fontout(lg.dataspace[i])));
    // An empty apl_file setting (count byte 0) falls back to kDefaultAplFile.
    holder.session.apl_file = file.empty() ? std::string(kDefaultAplFile) : file;
    holder.session.help_file = side_state(ws).help_file;
    holder.names_of = ws;
  }
  return holder.session;
}

void untie_component_files() {
  if (holder.table) comp_untie_all(*holder.table);
}

void release_component_holds() {
  if (holder.table) comp_release_all(*holder.table);
}

// ---- failures -----------------------------------------------------------------------------

void flerr(int code, Ws ws) {
  switch (code) {
    // Each named code goes to its own routine; E_INTERRUPT polls attention before calling the
    // interrupt routine; any other code goes on to the file-error range and then the error table.
    case E_WS_FULL: ws_full(ws);
    case E_DOMAIN: domner(ws);
    case E_LENGTH: lener(ws);
    case E_RANK: ranker(ws);
    case E_NONCE: noncer_1(ws);
    case E_INTERRUPT:
      poll_attention(ws);
      intptr_attn(ws);
    default: break;
  }
  // File errors lie every fourth code from E_UNAUTHORIZED_FILE_ACCESS to E_LOGICAL_UNIT and take
  // major 6; the minor counts them from 1, so the code 8 past the first gives minor 3.
  if (code >= E_UNAUTHORIZED_FILE_ACCESS && code <= E_LOGICAL_UNIT && code % 4 == 0) {
    // The host's io error text is printed only when the trap word holds no ⎕ERX line; ⎕EA, ⎕EC and
    // :Try marks in the top byte do not stop it.
    if (code == E_FILE_IO && (rd32(ws, hdr::TrapWord) & kErxLineBits) == 0) {
      std::string line = utf8_to_internal("io error> ");
      // The store's latest error text follows the prefix, when a tie table exists.
      if (holder.table) line += comp_latest_error(*holder.table);
      sup_lnout(static_cast<int>(line.size()), line.data(), ws);
      // The printed line is ended with a carriage return (0x0D).
      sup_snd1c(0x0D, ws);
    }
    error(code, 6, (code - E_UNAUTHORIZED_FILE_ACCESS) / 4 + 1, ws);
  }
  // Codes outside the file-error range take their major and minor from the error table row ertabn
  // picks.
  int major = 0, minor = 0;
  et_tab_pair(ertabn(code), &major, &minor);
  error(code, major, minor, ws);
}

// ---- arrays in and out ----------------------------------------------------------------------

std::uint64_t component_read_room(Ws ws) {
  std::int32_t room = 0;
  // Only the room matters here; the area pointer is not used.
  host_result_area(static_cast<std::uint32_t>(kReadMargin), &room, ws);
  // Released objects below the heap's top are room too: the result's
  // area is compacted for it when the image needs them.
  const std::uint64_t free = std::uint64_t(room) + rd32(ws, hdr::Garbage);
  if (free < kReadMargin) ws_full(ws);
  return free - kReadMargin;
}

void push_stored_image(const StoredImageRead& read, Ws ws) {
  std::int32_t room = 0;
  std::uint8_t* at = host_result_area(static_cast<std::uint32_t>(kReadMargin), &room, ws);
  // The area is rebuilt from `at` and `room` each time, so after the retry it covers the larger
  // area.
  auto area = [&] { return std::span<std::uint8_t>(at, std::size_t(room) - kReadMargin); };
  std::size_t size = 0;
  ImageOrder order;
  // The first read goes into the room already free; on kComponentWsFull the store reports in
  // `size` how large the image is.
  int rc = read(area(), size, &order);
  // The read is retried only when WS FULL came from lack of room, the image stays within the
  // 32-bit limit with its margin, and free room plus garbage could hold it.
  if (rc == kComponentWsFull && size > area().size() && size <= 0xFFFFFF00u - kReadMargin &&
      size + kReadMargin <= std::uint64_t(room) + rd32(ws, hdr::Garbage)) {
    // Compacting the heap frees the released objects: the image fits then.
    at = host_result_area(static_cast<std::uint32_t>(size + kReadMargin), &room, ws);
    rc = read(area(), size, &order);
  }
  check_store(rc, ws);
  // An image still larger than the area after a successful store result is WS FULL too.
  if (size > area().size()) ws_full(ws);
  // The image is put into this interpreter's byte order in place; an image that does not settle is
  // reported as DATA DAMAGED.
  if (!settle_array_image(std::span<std::uint8_t>(at, size), order.other_order)) flerr(E_DATA_DAMAGED, ws);
  // The heap top takes the result only after it has been checked.
  adopt_host_result(room, ws);
}

std::span<const std::uint8_t> array_image_of(std::uint32_t a, Ws ws, std::vector<std::uint8_t>& apart) {
  // By default the image is the object's own Size bytes in the workspace, written without copying.
  std::span<const std::uint8_t> image(ws + a, rd32(ws, a + obj::Size));
  // When the array has spare slot bytes its value is copied into `apart`, value_size bytes long,
  // and that copy becomes the image; `apart` must outlive the returned span.
  if (spare_slot_bytes(a, ws) != 0) {
    try {
      apart.resize(value_size(a, ws));
    } catch (const std::bad_alloc&) {
      ws_full(ws);
    }
    copy_value_bytes(apart.data(), ws + a, 0);
    image = apart;
  }
  // Either image must pass array_image_sound in this interpreter's byte order, or the write is a
  // DOMAIN ERROR.
  if (!array_image_sound(image, false)) domner(ws);
  return image;
}

void push_integers(const std::int64_t* values, std::uint32_t rows, std::uint32_t columns, Ws ws) {
  // Columns of 0 asks for a vector of `rows` items; otherwise a rows×columns matrix in row order.
  const std::uint64_t n = columns == 0 ? rows : std::uint64_t(rows) * columns;
  bool wide = false;
  // One value outside the 32-bit range makes the whole result floating, so the items share one
  // element type.
  for (std::uint64_t i = 0; i < n; ++i) wide = wide || values[i] < INT32_MIN || values[i] > INT32_MAX;
  const std::uint32_t shape[2] = {rows, columns};
  const std::uint32_t a = new_array(wide ? ET_FLOAT : ET_INT, columns == 0 ? 1 : 2, shape, ws);
  const std::uint32_t data = array_data(a, ws);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (wide) {
      const double d = static_cast<double>(values[i]);
      // Floating items take 8 bytes each, integer items 4.
      std::memcpy(ws + data + 8 * i, &d, 8);
    } else {
      wr32(ws, static_cast<std::uint32_t>(data + 4 * i), static_cast<std::uint32_t>(values[i]));
    }
  }
  push_result(a, ws);
}

void push_empty_matrix(Ws ws) {
  const std::uint32_t shape[2] = {0, 0};
  // The 0×0 boolean matrix is the result of every ⎕F function here that has no value to give.
  push_result(new_array(ET_BOOL, 2, shape, ws), ws);
}

void push_boolean(bool value, Ws ws) {
  const std::uint32_t a = new_array(ET_BOOL, 0, nullptr, ws);
  // A boolean scalar keeps its value in the top bit of the first data word.
  wr32(ws, array_data(a, ws), value ? 0x80000000u : 0);
  push_result(a, ws);
}

// ---- arguments ------------------------------------------------------------------------------

double file_element_double(std::uint32_t a, std::uint32_t i, Ws ws) {
  const std::uint8_t* p = ws + array_data(a, ws);
  switch (array_type(a, ws)) {
    // Booleans are packed 32 to a 4-byte group, high bit first, with elements 0–7 in byte 3; item
    // 9 is byte 2, bit 6.
    case ET_BOOL: return (p[4 * (i / 32) + 3 - (i % 32) / 8] >> (7 - i % 8)) & 1;
    case ET_INT: {
      std::int32_t x;
      std::memcpy(&x, p + 4 * i, 4);
      return x;
    }
    default: {
      double d;
      std::memcpy(&d, p + 8 * i, 8);
      return d;
    }
  }
}

std::int32_t file_element_int(std::uint32_t a, std::uint32_t i, Ws ws) {
  const double d = file_element_double(a, i, ws);
  std::int32_t v;
  // Boolean and integer items convert exactly; only floating items must be whole numbers in range,
  // else DOMAIN ERROR.
  if (array_type(a, ws) != ET_FLOAT) return static_cast<std::int32_t>(d);
  if (!dblint(d, v)) domner(ws);
  return v;
}

void require_numeric(std::uint32_t a, Ws ws) {
  const std::uint8_t type = array_type(a, ws);
  // Nested, character and object arrays are DOMAIN ERROR, as is any type is_numeric_type rejects.
  if (type == ET_NESTED || type == ET_CHAR || type == ET_OBJREF || !is_numeric_type(type)) domner(ws);
}

FileItems file_items(std::uint32_t a, std::uint32_t most, bool component_item, Ws ws) {
  require_numeric(a, ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  // An empty argument or one with more than `most` items is a LENGTH ERROR.
  if (n == 0 || n > most) lener(ws);
  FileItems r;
  r.n = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    // With component_item set, item 1 alone may be fractional: a fraction marks an insert after
    // the whole part.
    if (component_item && i == 1) {
      const double c = file_element_double(a, i, ws);
      std::int32_t whole;
      // Infinite, NaN or negative component numbers are DOMAIN ERROR.
      if (!std::isfinite(c) || c < 0) domner(ws);
      // Integer items and whole floating values take the plain path and must not be negative.
      if (array_type(a, ws) != ET_FLOAT || dblint(c, whole)) {
        r.v[i] = file_element_int(a, i, ws);
        if (r.v[i] < 0) domner(ws);
      } else {
        // Without this bound the encoded insert position would pass the 32-bit component range.
        if (c >= 2147483647.0) domner(ws);
        // A fraction is stored negated past its floor: 5.5 becomes −6, which ⎕FWRITE reads back as
        // insert after component 5.
        r.v[i] = -(static_cast<std::int64_t>(std::floor(c)) + 1);
      }
      continue;
    }
    r.v[i] = file_element_int(a, i, ws);
  }
  return r;
}

namespace {

using Items = FileItems;

// ---- arguments ------------------------------------------------------------------------------

Items right_items(SfArg arg, std::uint32_t most, bool component_item, Ws ws) {
  return file_items(arg.array(ws), most, component_item, ws);
}

// A tie (item 0) at least `least`.
std::int32_t tie_item(const Items& r, std::int32_t least, Ws ws) {
  // ⎕FCREATE, ⎕FTIE, ⎕FSTIE, ⎕FWRITE, ⎕FAPPEND and ⎕FDUP pass 0 as the least tie; the others pass
  // 1.
  if (r.v[0] < least) domner(ws);
  return static_cast<std::int32_t>(r.v[0]);
}

// A file name: characters (DOMAIN ERROR otherwise), rank 0 or 1 (RANK
// ERROR), not empty (DOMAIN ERROR).
std::string file_name_of(SfArg arg, Ws ws) {
  const std::uint32_t a = arg.array(ws);
  // The name must be a character array of rank 0 or 1 with at least one item; its bytes are taken
  // as they stand.
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n == 0) domner(ws);
  return std::string(reinterpret_cast<const char*>(ws + array_data(a, ws)), n);
}

bool is_character(SfArg arg, Ws ws) { return array_type(arg.array(ws), ws) == ET_CHAR; }

// A character matrix of `names`, blank-padded, pushed.
void push_name_matrix(const std::vector<std::string>& names, Ws ws) {
  std::size_t width = 0;
  for (const std::string& s : names) width = std::max(width, s.size());
  // A width or row count over 0xFFFFFF is refused as WS FULL before any text is built.
  if (width > 0xFFFFFFu || names.size() > 0xFFFFFFu) ws_full(ws);
  std::string text;
  text.reserve(width * names.size());
  for (const std::string& s : names) {
    text += s;
    // Each name is padded with blanks to the longest name's width.
    text.append(width - s.size(), ' ');
  }
  push_result(new_char_matrix(static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(width), text, ws),
              ws);
}

// ⎕FCREATE, ⎕FTIE, ⎕FSTIE: the tie given, or one more than the largest in
// use for 0.
void tie_common(SfArg left, SfArg right, std::uint32_t most, int kind, Ws ws) {
  const Items r = right_items(right, most, false, ws);
  // A tie of 0 asks the tie table for the next free number.
  const std::int32_t asked = tie_item(r, 0, ws);
  const std::string name = file_name_of(left, ws);
  ComponentSession& s = task_component_session(ws);
  // Example: ties 1 and 4 in use and 0 asked gives tie 5, returned as the result; a tie given
  // explicitly gives the empty matrix.
  const std::int32_t tie = asked == 0 ? comp_get_next_tie(*s.ties) : asked;
  const auto pass = static_cast<std::int32_t>(r.at(1));
  // Kind 0 creates; kinds 1 and 2 tie an existing file, kind 2 as a shared tie.
  check_store(kind == 0 ? sup_fcreate(s, name, tie) : sup_ftie(s, name, tie, pass, kind == 2), ws);
  if (asked == 0) push_result(new_int_scalar(tie, ws), ws);
  else push_empty_matrix(ws);
}

// Reads the component into the workspace or raises.
void read_common(std::int32_t tie, std::int64_t component, std::int32_t pass, Ws ws) {
  ComponentSession& s = task_component_session(ws);
  // The read is wrapped so push_stored_image can call it again with a larger area.
  auto read = [&](std::span<std::uint8_t> area, std::size_t& size, ImageOrder* order) {
    return sup_fread(s, tie, component, pass, area, size, order);
  };
  push_stored_image(read, ws);
}

void write_common(SfArg data, std::int32_t tie, std::int64_t component, bool insert_after, std::int32_t pass,
                  bool must_exist, bool give_number, Ws ws) {
  ComponentSession& s = task_component_session(ws);
  std::vector<std::uint8_t> apart;
  // `apart` is declared first so the image span, which may point into it, stays valid through the
  // write.
  const std::span<const std::uint8_t> image = array_image_of(data.array(ws), ws, apart);
  std::int64_t written = 0;
  int rc;
  // Host memory exhaustion inside the store is reported as WS FULL.
  try {
    rc = sup_fwrite(s, tie, component, insert_after, image, pass, &written, must_exist);
  } catch (const std::bad_alloc&) {
    rc = E_WS_FULL;
  }
  check_store(rc, ws);
  // ⎕FWRITE and ⎕FREPLACE give the empty matrix; only ⎕FAPPEND asks for the component number.
  if (!give_number) return push_empty_matrix(ws);
  // Component numbers beyond the 32-bit range come back as a floating scalar.
  if (written >= INT32_MIN && written <= INT32_MAX) push_result(new_int_scalar(static_cast<std::int32_t>(written), ws), ws);
  else push_result(new_float_scalar(static_cast<double>(written), ws), ws);
}

std::int64_t seconds_of(std::uint32_t date, std::uint32_t time) { return seconds_since_2000(date, time); }

std::array<std::uint32_t, 16> file_information(std::int32_t tie, std::int32_t pass, Ws ws) {
  std::array<std::uint32_t, 16> w{};
  // The store is told how much heap room a read may use.
  check_store(sup_frdfi(task_component_session(ws), tie, pass, w, component_read_room(ws)), ws);
  return w;
}

}  // namespace

// ---- the handlers -------------------------------------------------------------------------

void sffcreate_dyadic(SfArg left, SfArg right, Ws ws) { tie_common(left, right, 1, 0, ws); }
void sfftie_dyadic(SfArg left, SfArg right, Ws ws) { tie_common(left, right, 2, 1, ws); }
void sffstie_dyadic(SfArg left, SfArg right, Ws ws) { tie_common(left, right, 2, 2, ws); }

void sffuntie_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  require_numeric(a, ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  std::vector<std::int32_t> ties;
  // All ties are read into host memory before any is untied.
  for (std::uint32_t i = 0; i < n; ++i) ties.push_back(file_element_int(right.array(ws), i, ws));
  ComponentSession& s = task_component_session(ws);
  int failure = 0;
  for (const std::int32_t t : ties)
    if (const int rc = comp_untie(*s.ties, t); rc != 0 && failure == 0) failure = rc;
  check_store(failure, ws);
  push_empty_matrix(ws);
}

void sffread_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  // ⎕FREAD needs a component number of at least 1.
  if (r.n < 2 || r.v[1] < 1) domner(ws);
  read_common(tie, r.v[1], static_cast<std::int32_t>(r.at(2)), ws);
}

void sffwrite_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 3, true, ws);
  const std::int32_t tie = tie_item(r, 0, ws);
  if (r.n < 2) domner(ws);
  // A negative item 1 is the encoded fractional component: −6 gives insert after component 5.
  const bool insert = r.v[1] < 0;
  const std::int64_t component = insert ? -r.v[1] - 1 : r.v[1];
  write_common(left, tie, component, insert, static_cast<std::int32_t>(r.at(2)), false, false, ws);
}

void sffappend_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 0, ws);
  // Component 0 lets the store choose the next component; its number is the result.
  write_common(left, tie, 0, false, static_cast<std::int32_t>(r.at(1)), false, true, ws);
}

void sffreplace_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  if (r.n < 2 || r.v[1] < 1) domner(ws);
  // must_exist makes ⎕FREPLACE fail on a component the file does not have, where ⎕FWRITE would
  // not.
  write_common(left, tie, r.v[1], false, static_cast<std::int32_t>(r.at(2)), true, false, ws);
}

void sffdelete_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  if (r.n < 2 || r.v[1] < 1) domner(ws);
  check_store(sup_fdelete(task_component_session(ws), tie, r.v[1], static_cast<std::int32_t>(r.at(2))), ws);
  push_empty_matrix(ws);
}

void sffdrop_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  // Item 1 is passed to the store unchanged as the drop's count.
  check_store(sup_fdrop(task_component_session(ws), tie, r.at(1), static_cast<std::int32_t>(r.at(2))), ws);
  push_empty_matrix(ws);
}

void sffsize_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  const std::array<std::uint32_t, 16> w = file_information(tie, static_cast<std::int32_t>(r.at(1)), ws);
  // The first component is one past w[12]; the next free one is first plus w[3], so w[12]=0 and
  // w[3]=4 give 1 and 5.
  const std::int64_t first = std::int64_t(w[12]) + 1;
  const std::int64_t physical = w[13];
  // The bytes the file's records do not account for: the host file less
  // the bytes used (the directory's records included) and less the length
  // of a new file, not below 0.
  const std::int64_t spare = std::max<std::int64_t>(0, physical - std::int64_t(w[2]) - kNewFileBytes);
  const std::int64_t v[5] = {first, first + std::int64_t(w[3]), physical, w[1] == kNoLimitWord ? 0 : std::int64_t(w[1]),
                             spare};
  push_integers(v, 5, 0, ws);
}

void sffrdfi_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  const std::array<std::uint32_t, 16> w = file_information(tie, static_cast<std::int32_t>(r.at(1)), ws);
  // Four rows of two: w[14] with its time, two rows of −1, then w[15] with its time, times as
  // seconds from the store's dates.
  const std::int64_t v[8] = {w[14], seconds_of(w[4], w[5]), -1, -1, -1, -1, w[15], seconds_of(w[6], w[7])};
  push_integers(v, 4, 2, ws);
}

void sffrdci_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  if (r.n < 2 || r.v[1] < 1) domner(ws);
  std::array<std::uint32_t, 9> w{};
  check_store(sup_frdci(task_component_session(ws), tie, r.v[1], static_cast<std::int32_t>(r.at(2)), w,
                        component_read_room(ws)),
              ws);
  // The result is w[5], w[2] and the component's time in seconds.
  const std::int64_t v[3] = {w[5], w[2], seconds_of(w[3], w[4])};
  push_integers(v, 3, 0, ws);
}

void sffcsize_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  if (r.n < 2 || r.v[1] < 1) domner(ws);
  std::array<std::uint32_t, 2> sizes{};
  check_store(sup_fcsize(task_component_session(ws), tie, r.v[1], static_cast<std::int32_t>(r.at(2)), sizes,
                         component_read_room(ws)),
              ws);
  const std::int64_t v[2] = {sizes[0], sizes[1]};
  push_integers(v, 2, 0, ws);
}

void sffresize_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  const std::uint32_t a = left.array(ws);
  require_numeric(a, ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  // The new size is a single number; a scalar or one-item vector passes.
  if (array_count(a, ws) != 1) lener(ws);
  const std::int32_t size = file_element_int(a, 0, ws);
  // A negative size is refused before it is cast to unsigned.
  if (size < 0) domner(ws);
  check_store(sup_fresize(task_component_session(ws), tie, static_cast<std::uint32_t>(size),
                          static_cast<std::int32_t>(r.at(1))),
              ws);
  push_empty_matrix(ws);
}

void sffrdac_monadic(SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  AccessMatrix m;
  check_store(sup_frdac(task_component_session(ws), tie, static_cast<std::int32_t>(r.at(1)), m,
                        component_read_room(ws)),
              ws);
  std::vector<std::int64_t> v(m.words.begin(), m.words.end());
  // The access matrix keeps its store shape, rows by m.columns, with any wide values made
  // floating.
  push_integers(v.data(), static_cast<std::uint32_t>(m.rows()), m.columns, ws);
}

void sffstac_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 2, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  const std::uint32_t a = left.array(ws);
  require_numeric(a, ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 2) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  // A matrix needs exactly 3 columns; a vector or scalar must have exactly 3 items, so a scalar is
  // LENGTH ERROR.
  if (rank == 2 ? array_axis(a, 1, ws) != 3 : n != 3) lener(ws);
  AccessMatrix m;
  m.columns = 3;
  for (std::uint32_t i = 0; i < n; ++i) m.words.push_back(file_element_int(left.array(ws), i, ws));
  check_store(sup_fstac(task_component_session(ws), tie, static_cast<std::int32_t>(r.at(1)), m), ws);
  push_empty_matrix(ws);
}

void sffdup_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 3, false, ws);
  const std::int32_t tie = tie_item(r, 0, ws);
  const std::string name = file_name_of(left, ws);
  std::int32_t room = 0;
  host_result_area(kDupBuffer, &room, ws);
  // The buffer check happens before the store copies anything.
  if (room < static_cast<std::int32_t>(kDupBuffer)) ws_full(ws);
  check_store(sup_fdup(task_component_session(ws), tie, name, static_cast<std::int32_t>(r.at(1))), ws);
  push_empty_matrix(ws);
}

void sfferase_monadic(SfArg right, Ws ws) {
  const std::string name = file_name_of(right, ws);
  ComponentSession& s = task_component_session(ws);
  // Monadic ⎕FERASE names the file only and passes tie 0; the dyadic form passes its tie as well.
  check_store(comp_erase(*s.ties, name, 0, s.mount), ws);
  push_empty_matrix(ws);
}

void sfferase_dyadic(SfArg left, SfArg right, Ws ws) {
  const Items r = right_items(right, 1, false, ws);
  const std::int32_t tie = tie_item(r, 1, ws);
  const std::string name = file_name_of(left, ws);
  ComponentSession& s = task_component_session(ws);
  check_store(comp_erase(*s.ties, name, tie, s.mount), ws);
  push_empty_matrix(ws);
}

void sffrename_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::string new_name = file_name_of(left, ws);
  ComponentSession& s = task_component_session(ws);
  // A character right argument renames by old name; a numeric one renames the tied file and must
  // not be tie 0.
  if (is_character(right, ws)) {
    const std::string old_name = file_name_of(right, ws);
    check_store(comp_rename(*s.ties, old_name, new_name, 0, s.mount), ws);
  } else {
    const Items r = right_items(right, 1, false, ws);
    if (r.v[0] == 0) domner(ws);
    check_store(comp_rename(*s.ties, "", new_name, static_cast<std::int32_t>(r.v[0]), s.mount), ws);
  }
  push_empty_matrix(ws);
}

void sffhold_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  // Characters are checked first so a character argument is DOMAIN ERROR before the numeric check.
  if (array_type(a, ws) == ET_CHAR) domner(ws);
  require_numeric(a, ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 2) ranker(ws);
  std::vector<std::int32_t> ties, passes;
  // A two-row matrix holds ties in row 0 and their pass numbers in row 1, so column j's pass is
  // item columns+j.
  if (rank == 2) {
    if (array_axis(a, 0, ws) != 2) lener(ws);
    const std::uint32_t columns = array_axis(a, 1, ws);
    for (std::uint32_t j = 0; j < columns; ++j) {
      ties.push_back(file_element_int(right.array(ws), j, ws));
      passes.push_back(file_element_int(right.array(ws), columns + j, ws));
    }
  } else {
    const std::uint32_t n = array_count(a, ws);
    for (std::uint32_t i = 0; i < n; ++i) ties.push_back(file_element_int(right.array(ws), i, ws));
  }
  ComponentSession& s = task_component_session(ws);
  // A vector of ties passes no pass numbers.
  check_store(comp_hold(*s.ties, ties.data(), rank == 2 ? passes.data() : nullptr, static_cast<int>(ties.size())),
              ws);
  push_empty_matrix(ws);
}

void sfflib_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  std::int32_t library = 0;
  std::string directory;
  if (array_type(a, ws) == ET_CHAR) {
    if (array_rank(a, ws) > 1) ranker(ws);
    const std::uint32_t n = array_count(a, ws);
    directory.assign(reinterpret_cast<const char*>(ws + array_data(a, ws)), n);
    // An empty character argument asks for library 0; a non-empty one is a directory, marked by
    // library −1.
    library = n == 0 ? 0 : -1;
  } else {
    const Items r = right_items(right, 1, false, ws);
    // A library number may be 0 or more.
    if (r.v[0] < 0) domner(ws);
    library = static_cast<std::int32_t>(r.v[0]);
  }
  std::vector<std::string> names;
  check_store(sup_flib(task_component_session(ws), library, directory, names), ws);
  push_name_matrix(names, ws);
}

void sffnums(Ws ws) {
  const std::vector<std::int32_t> ties = comp_nums(*task_component_session(ws).ties);
  std::vector<std::int64_t> v(ties.begin(), ties.end());
  // The ties come back as an integer vector, empty when none are tied.
  push_integers(v.data(), static_cast<std::uint32_t>(v.size()), 0, ws);
}

void sffnames(Ws ws) { push_name_matrix(comp_names(*task_component_session(ws).ties), ws); }

void sfferror(Ws ws) {
  // The store's latest error text is the character vector result, empty or not.
  push_result(new_char_vector(comp_latest_error(*task_component_session(ws).ties), ws), ws);
}

}  // namespace zema
