// ⎕OV: packing named objects into an overlay, unpacking and listing one.
//
// Both directions work in the workspace; host memory holds only tables
// bounded by the symbol table or the directory's limit. Packing writes the
// overlay in the free space above the heap top and adopts it as the result.
// Unpacking reads the overlay where it lies: the whole overlay is checked
// first (sizes, records, references, arrays and token strings within their
// objects), then the names are entered and the room counted, and only then
// is anything defined, so that every refusal leaves the workspace as it was.
#include "interpreter/sysfns/overlays.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/engine/function_object.h"
#include "interpreter/engine/operator_frame.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

OverlayIndentLevels g_indent_levels = nullptr;

constexpr std::uint32_t overlay_round4(std::uint32_t n) { return (n + 3) & ~3u; }

// The notice every overlay carries (40 characters; readers ignore it).
constexpr char kNotice[41] = "ZEMA OBJECT OVERLAY                     ";
static_assert(sizeof(kNotice) == 41);

// ---- token strings -----------------------------------------------------------------

// Visits the symbol tokens of the token-line object at `o`, `size` bytes,
// in the buffer `b` (the workspace or the overlay) as walk_token_line
// does. Answers false when a statement or token does not lie inside the
// object, or f answered false; tokens before the fault may have been
// visited.
template <class F>
bool walk_symbols(std::uint8_t* b, std::uint32_t o, std::uint32_t size, F&& f) {
  return walk_token_line(b, o, std::uint64_t(o) + size, std::forward<F>(f));
}

// The arrays of a walk over a value's items at any depth the workspace
// builds: they wait in this list in host memory, not on the C++ stack.
// Its visits are bounded as a sound array bounds them (items lie apart,
// each at least 12 bytes: size/12 + 1), and an array waits only while the
// visits left cover it and everything already waiting, so that items
// shared over and over end the walk and the list stays that small.
class ItemWalk {
 public:
  ItemWalk(std::uint32_t a, std::uint64_t limit, std::uint32_t size) : left_(size / 12 + 1) {
    pending_.push_back({a, limit});
  }
  // The next array and the end of the array that holds it; false when
  // none waits (done() then) or the visits are spent.
  bool next(std::uint32_t& a, std::uint64_t& limit) {
    if (pending_.empty() || left_ == 0) return false;
    --left_;
    a = pending_.back().first;
    limit = pending_.back().second;
    pending_.pop_back();
    return true;
  }
  bool done() const { return pending_.empty(); }
  // Queues an item; false when the visits left cannot cover it.
  bool push(std::uint32_t a, std::uint64_t limit) {
    if (pending_.size() >= left_) return false;
    pending_.push_back({a, limit});
    return true;
  }

 private:
  std::uint64_t left_;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> pending_;
};

// Whether the array at `a` may travel in an overlay: no object references
// (their slots mean nothing elsewhere) at any depth.
bool portable_array(std::uint8_t* b, std::uint32_t a) {
  ItemWalk walk(a, 0, rd32(b, a + obj::Size));
  std::uint64_t unused = 0;
  while (walk.next(a, unused)) {
    const std::uint8_t type = rd8(b, a + obj::Type);
    if (type == ET_OBJREF) return false;
    if (type != ET_NESTED) continue;
    const std::uint32_t rank4 = rd16(b, a + obj::Rank4);
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < rank4 / 4; ++i) n *= rd32(b, a + obj::Shape + 4 * i);
    const std::uint32_t data = a + obj::Shape + rank4;
    if (n == 0) {
      if (rd32(b, a + obj::Size) >= data - a + 12 && !walk.push(data, 0)) return false;
      continue;
    }
    for (std::uint64_t i = 0; i < n; ++i)
      if (!walk.push(a + rd32(b, data + 4 * static_cast<std::uint32_t>(i)), 0)) return false;
  }
  return walk.done();
}

// Whether the array at `a` in `b` is whole within `limit`: its type (no
// object references), rank and shape, its data, and its items at any
// depth inside it.
bool sound_array(const std::uint8_t* b, std::uint32_t a, std::uint64_t limit) {
  Ws q = const_cast<std::uint8_t*>(b);
  ItemWalk walk(a, limit, static_cast<std::uint32_t>(limit - a));
  while (walk.next(a, limit)) {
    if (std::uint64_t(a) + 12 > limit) return false;
    const std::uint32_t size = rd32(q, a + obj::Size);
    if (size < 12 || (size & 3) || a + std::uint64_t(size) > limit) return false;
    const std::uint32_t rank4 = rd16(q, a + obj::Rank4);
    if ((rank4 & 3) || rank4 / 4 > 63 || 12 + std::uint64_t(rank4) > size) return false;
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < rank4 / 4; ++i) {
      n *= rd32(q, a + obj::Shape + 4 * i);
      if (n > 0xFFFFFFFFu) return false;
    }
    std::uint64_t bytes = 0;
    const std::uint8_t type = rd8(q, a + obj::Type);
    switch (type) {
      case ET_BOOL: bytes = (n + 31) / 32 * 4; break;
      case ET_INT: bytes = 4 * n; break;
      case ET_FLOAT: bytes = 8 * n; break;
      case ET_CHAR: bytes = n; break;
      case ET_NESTED: bytes = 4 * n; break;
      default: return false;
    }
    const std::uint32_t data = a + obj::Shape + rank4;
    if (data + bytes > a + std::uint64_t(size)) return false;
    if (type != ET_NESTED) continue;
    if (n == 0) {
      if (data < a + size && !walk.push(data, a + std::uint64_t(size))) return false;
      continue;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint32_t rel = rd32(q, data + 4 * static_cast<std::uint32_t>(i));
      if (rel < data + bytes - a || (rel & 3) || std::uint64_t(rel) + 12 > size) return false;
      if (!walk.push(a + rel, a + std::uint64_t(size))) return false;
    }
  }
  return walk.done();
}

// ---- packing ---------------------------------------------------------------------------

// Writes the overlay straight into the free space above the heap top, where
// it is adopted as the result once finished; packing allocates nothing, so
// nothing moves under it meanwhile, and a refusal leaves the partial
// overlay beyond the heap top, outside the workspace. The directory is kept
// per symbol entry (a name takes one entry, so the symbol table bounds it)
// and written last. Once the room runs out the rest is only measured, so
// that an overlay too large for any workspace is SYSTEM LIMIT, not WS FULL.
class Packer {
 public:
  explicit Packer(Ws ws)
      : ws_(ws),
        index_(symtab_entries(ws), 0),
        entries_(std::min(symtab_entries(ws), ovl::kMaxEntries), 0),
        word4_(std::min(symtab_entries(ws), ovl::kMaxEntries), 0) {
    out_ = host_result_area(ovl::HeaderSize, &room_, ws);
    std::memset(out_, 0, ovl::HeaderSize);
  }

  void pack_variable(std::uint32_t entry) {
    const std::uint32_t value = rd32(ws_, entry + sym::Value);
    if (!portable_array(ws_, value)) domner(ws_);
    const std::uint32_t at = copy_object(value);
    const std::uint32_t k = entry_index(entry);
    if (!measuring_) wr32(out_, at, overlay_reference(k));
    word4_[k] = at | (std::uint32_t(SYM_VAR) << 24);
    ++packed_;
  }

  void pack_function(std::uint32_t entry, std::uint8_t type) {
    const std::uint32_t k = entry_index(entry);
    bool header = true;
    for (std::uint32_t o = rd32(ws_, entry + sym::Value); o != 0; o = rd32(ws_, o + fnl::Next)) {
      const std::uint32_t at = copy_object(o);
      const std::uint8_t flags = rd8(ws_, o + obj::Flags1);
      if (header) word4_[k] = at | (std::uint32_t(type) << 24);
      if (!measuring_) {
        wr32(out_, at + obj::Size, (rd32(ws_, o + obj::Size) & 0xFFFFFF) | (std::uint32_t(flags) << 24));
        if (header) wr32(out_, at, overlay_reference(k));
      }
      header = false;
      if (!(flags & kHoldsTokenLines)) continue;
      const std::uint32_t size = rd32(ws_, o + obj::Size);
      if (measuring_) {
        // Only the entries the names take.
        const bool ok = walk_symbols(ws_, o, size, [&](std::uint32_t t, bool label) {
          entry_index(entry_of_token(label ? rd16(ws_, t) : (std::uint32_t(ws_[t]) << 8) | ws_[t + 1]));
          return true;
        });
        if (!ok) ZEMA_SYSTEM_ERROR(ws_);
        continue;
      }
      // Symbol tokens become references (entries made as names are met).
      std::uint8_t* p = out_;
      const bool ok = walk_symbols(p, at, size, [&](std::uint32_t t, bool label) {
        if (label) {
          wr16(p, t, overlay_reference(entry_index(entry_of_token(rd16(p, t)))));
        } else {
          const std::uint32_t r = overlay_reference(entry_index(entry_of_token((std::uint32_t(p[t]) << 8) | p[t + 1])));
          p[t] = static_cast<std::uint8_t>(r >> 8);
          p[t + 1] = static_cast<std::uint8_t>(r);
        }
        return true;
      });
      if (!ok) ZEMA_SYSTEM_ERROR(ws_);
    }
    ++packed_;
  }

  // Finishes the overlay (names, end record, directory, header) and adopts
  // it as the result.
  void finish() {
    const std::uint32_t count = count_;
    // Each entry's word 0: long names get their records after the objects,
    // the directory follows them.
    std::vector<std::uint32_t> word0(count);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t e = entries_[k];
      if (e < sysvar_entry(sysvar::kCount) && (rd8(ws_, e + sym::Type) & kSymTypeMask) == SYM_SYSVAR) {
        word0[k] = (table_offset_of_entry(e) / kSymtabEntrySize) * 10;
        continue;
      }
      const std::string name = symbol_name(e, ws_);
      const auto length = static_cast<std::uint32_t>(name.size());
      if (length <= 3) {
        std::uint8_t c[3] = {0, 0, 0};
        std::memcpy(c, name.data(), length);
        word0[k] = (length << 24) | (std::uint32_t(c[0]) << 16) | (std::uint32_t(c[1]) << 8) | c[2];
        continue;
      }
      const std::uint32_t at = used_;
      const std::uint32_t record = 8 + overlay_round4(length);
      word0[k] = (length << 24) | at;
      if (!grow(record)) continue;
      wr32(out_, at, overlay_reference(k));
      wr32(out_, at + 4, record);
      std::memset(out_ + at + 8, 0, record - 8);
      std::memcpy(out_ + at + 8, name.data(), length);
    }
    const std::uint32_t end_record = used_;
    if (!grow(8 + 8 * std::uint64_t(count))) xwsfll(ws_);
    wr32(out_, end_record, ovl::kEndMark);
    wr32(out_, end_record + 4, 8 + 8 * count);
    const std::uint32_t dir_end = end_record + 8 + 8 * count;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t at = dir_end - 8 * (k + 1);
      wr32(out_, at, word0[k]);
      wr32(out_, at + 4, word4_[k]);
    }
    wr32(out_, ovl::Size, dir_end);
    wr32(out_, ovl::TypeWord, ovl::kTypeWord);
    wr32(out_, ovl::User, sup_i29rd(ws_));
    wr32(out_, ovl::Packed, packed_);
    wr32(out_, ovl::DirEnd, dir_end);
    wr32(out_, ovl::Entries, count);
    std::uint32_t date = 0;
    wr32(out_, ovl::Time, sup_tds(&date, ws_));
    wr32(out_, ovl::Date, date);
    std::memcpy(out_ + ovl::Notice, kNotice, 40);
    adopt_host_result(room_, ws_);
  }

 private:
  // Takes n more bytes: SYSTEM LIMIT past the largest overlay. Answers
  // whether they are to be written, false from the first byte past the
  // room on.
  bool grow(std::uint64_t n) {
    if (used_ + n > ovl::kMaxSize) limit_error(ws_);
    used_ += static_cast<std::uint32_t>(n);
    if (used_ > static_cast<std::uint32_t>(room_)) measuring_ = true;
    return !measuring_;
  }

  // Appends a copy of the heap object at `o`; answers where it lies.
  std::uint32_t copy_object(std::uint32_t o) {
    const std::uint32_t size = rd32(ws_, o + obj::Size);
    const std::uint32_t at = used_;
    if (!grow(overlay_round4(size))) return at;
    std::memcpy(out_ + at, ws_ + o, size);
    std::memset(out_ + at + size, 0, overlay_round4(size) - size);
    wr32(out_, at + obj::Size, size);
    return at;
  }

  // The directory entry of the symbol entry `e`, made when new: a packed
  // object's entry has its word 4 set by its packer; a name referred to
  // keeps its kind (a system name with its value word) or 15.
  std::uint32_t entry_index(std::uint32_t e) {
    const std::uint32_t symbol = table_offset_of_entry(e) / kSymtabEntrySize;
    if (symbol >= index_.size()) ZEMA_SYSTEM_ERROR(ws_);
    if (index_[symbol] != 0) return index_[symbol] - 1u;
    // References are 16 bits: no more entries than they reach.
    if (count_ >= ovl::kMaxEntries) limit_error(ws_);
    const std::uint32_t k = count_++;
    const std::uint8_t kind = rd8(ws_, e + sym::Type) & kSymTypeMask;
    const bool system = kind == SYM_SYSVAR || kind == SYM_SYSFN0 || kind == SYM_SYSFN;
    entries_[k] = e;
    word4_[k] = system ? (std::uint32_t(kind) << 24) | (rd32(ws_, e + sym::Value) & 0xFFFFFF)
                       : std::uint32_t(ovl::kReferred) << 24;
    index_[symbol] = static_cast<std::uint16_t>(k + 1);
    return k;
  }

  Ws ws_;
  std::uint8_t* out_ = nullptr;  // the heap top: the overlay being written
  std::int32_t room_ = 0;        // bytes it may take
  std::uint32_t used_ = ovl::HeaderSize;
  bool measuring_ = false;  // the room ran out: sizes counted, nothing written
  std::vector<std::uint16_t> index_;    // per symbol: its directory entry + 1, 0 for none
  std::vector<std::uint32_t> entries_;  // per directory entry, in the order made: its symbol entry
  std::vector<std::uint32_t> word4_;    // and its word 4
  std::uint32_t count_ = 0;
  std::uint32_t packed_ = 0;
};

// Whether the function at the symbol entry is an external one (⎕NA).
bool external(std::uint32_t entry, Ws ws) {
  return (rd8(ws, rd32(ws, entry + sym::Value) + fnl::Marks) & fnmark::External) != 0;
}

void pack(SfArg right, Ws ws) {
  const NameRows rows = name_rows(right, ws);
  Packer packer(ws);
  std::vector<bool> done(symtab_entries(ws), false);  // per symbol: packed already
  for (std::uint32_t i = 0; i < rows.rows; ++i) {
    const NameRef ref = look_up_name(name_row(right, rows, i, ws), rows.columns, ws);
    if (ref.kind == NameKind::Empty) continue;
    if (ref.kind == NameKind::Invalid) domner(ws);
    if (ref.kind != NameKind::Found) continue;
    const std::uint8_t type = rd8(ws, ref.entry + sym::Type) & kSymTypeMask;
    if (type == SYM_CLASS) domner(ws);
    const std::uint32_t symbol = table_offset_of_entry(ref.entry) / kSymtabEntrySize;
    if (symbol >= done.size()) ZEMA_SYSTEM_ERROR(ws);
    if (done[symbol]) continue;
    if (type == SYM_VAR) packer.pack_variable(ref.entry);
    else if (is_function_type(type) && !external(ref.entry, ws)) packer.pack_function(ref.entry, type);
    else continue;
    done[symbol] = true;
  }
  packer.finish();
}

// ---- reading an overlay ------------------------------------------------------------------
//
// The overlay is read where it lies in the workspace. It is checked whole
// first; afterwards its objects are walked again by offset from its start,
// the overlay found again through its slot after anything that allocates.

struct DirEntry {
  bool system_variable = false;
  bool defined = false;        // an object was defined under it
  bool system_function = false;  // a ⎕ name of a system function
  std::uint8_t index = 0;      // a system variable's
  std::uint8_t length = 0;     // anyone else's name: its length,
  std::uint8_t chars[3] = {};  // its characters when 3 or fewer,
  std::uint32_t record = 0;    // else the offset of its name record
  std::uint32_t word4 = 0;
  std::uint32_t entry = 0;     // the symbol entry, once entered
};

// The directory of a checked overlay (no more than ovl::kMaxEntries).
struct Directory {
  std::uint32_t packed = 0;
  std::uint32_t end_record = 0;
  std::vector<DirEntry> dir;
};

bool packable_type(std::uint8_t t) { return t == SYM_VAR || is_function_type(t); }
std::uint8_t packed_type(const DirEntry& d) { return static_cast<std::uint8_t>(d.word4 >> 24); }

// The characters of a directory name, in the overlay at `b`.
const std::uint8_t* entry_name_of(const DirEntry& d, const std::uint8_t* b) {
  return d.record != 0 ? b + d.record + 8 : d.chars;
}

std::uint8_t* overlay_bytes(SfArg overlay, Ws ws) { return ws + overlay.array(ws); }

// Calls f(k, at) for each packed object of the checked overlay, in packing
// order: k its directory entry, `at` its first object's offset in the
// overlay. f may allocate; the overlay is found again after each call.
template <class F>
void each_object(SfArg overlay, const Directory& d, Ws ws, F&& f) {
  const auto count = static_cast<std::uint32_t>(d.dir.size());
  std::uint32_t at = ovl::HeaderSize;
  while (at < d.end_record) {
    std::uint8_t* b = overlay_bytes(overlay, ws);
    const auto k = static_cast<std::uint32_t>(overlay_entry_of_reference(rd32(b, at), count));
    if (d.dir[k].record == at) {
      at += rd32(b, at + 4);
      continue;
    }
    std::uint32_t end = at;
    for (bool more = true; more;) {
      more = packed_type(d.dir[k]) != SYM_VAR && rd32(b, end + fnl::Next) != 0;
      end += rd32(b, end + obj::Size) & 0xFFFFFF;
    }
    f(k, at);
    at = end;
  }
}

bool operator_type(std::uint8_t t) { return t >= SYM_OP_FIRST && t <= SYM_OP_LAST; }

// The names a call reads from a packed function's header, at the places
// header_name_places gives: each must hold a symbol token (a reference).
struct HeaderSlots {
  HeaderNamePlaces places;
  std::uint32_t locals = 0;
  bool holds(std::uint32_t t) const {
    for (std::uint32_t i = 0; i < places.count; ++i)
      if (t == places.at[i]) return true;
    return t > places.locals && t < places.end && (t - places.locals - 1) % 3 == 0;
  }
  std::uint32_t count() const { return places.count + locals; }
};

// Reads the places of a packed header at `at` (`size` bytes) of symbol
// type `type`: false unless its header word holds only a valence and the
// result mark, the valence fits the type (a function's is its type, an
// operator's derived function takes a right argument and, for an even
// type, a left one), the header statement has the short form and every
// place a call reads lies inside it. (That a symbol token lies at each is
// for the walk over the tokens to confirm.)
bool header_slots(std::uint8_t* b, std::uint32_t at, std::uint32_t size, std::uint8_t type, HeaderSlots& slots) {
  if (size < tl::Body + 2) return false;
  const std::uint16_t word = rd16(b, at + fnl::HeaderWord);
  const std::uint32_t valence = word & 0xFF;
  if ((word & 0x7F00) != 0) return false;
  if (operator_type(type) ? valence != ((type & 1) ? 1u : 2u) : valence != type) return false;
  const std::uint32_t length = get_le16(b, at + tl::Body);
  if (length == kLongLengthMark || tl::Body + std::uint64_t(length) > size) return false;
  const std::uint64_t statement_end = std::uint64_t(at) + tl::Body + length;
  slots.locals = rd16(b, at + fnl::Locals);
  slots.places = header_name_places(at, word, static_cast<std::uint16_t>(slots.locals), type);
  return slots.places.end <= statement_end;
}

// Checks the overlay R where it lies and reads its directory; DOMAIN ERROR
// for anything that is not a sound overlay. Reads only.
Directory read_overlay(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (array_type(a, ws) != ET_INT || array_rank(a, ws) != 1 || array_axis(a, 0, ws) != 0) domner(ws);
  const std::uint32_t size = rd32(ws, a + obj::Size);
  if (size < ovl::HeaderSize || (size & 3)) domner(ws);
  Directory ov;
  std::uint8_t* b = ws + a;
  ov.packed = rd32(b, ovl::Packed);
  if (ov.packed == 0) return ov;
  const std::uint32_t count = rd32(b, ovl::Entries);
  const std::uint32_t dir_end = rd32(b, ovl::DirEnd);
  if (count == 0 || count > ovl::kMaxEntries || dir_end > size || (dir_end & 3)) domner(ws);
  if (dir_end < ovl::HeaderSize + 8 + 8 * count) domner(ws);
  const std::uint32_t end_record = dir_end - 8 * count - 8;
  if (rd32(b, end_record) != ovl::kEndMark || rd32(b, end_record + 4) != 8 + 8 * count) domner(ws);
  ov.end_record = end_record;

  // The directory.
  ov.dir.resize(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t at = dir_end - 8 * (k + 1);
    const std::uint32_t w0 = rd32(b, at);
    DirEntry& d = ov.dir[k];
    d.word4 = rd32(b, at + 4);
    const std::uint8_t kind = packed_type(d);
    if (kind == SYM_SYSVAR) {
      if (w0 % 10 != 0 || w0 / 10 >= std::uint32_t(sysvar::kCount)) domner(ws);
      d.system_variable = true;
      d.index = static_cast<std::uint8_t>(w0 / 10);
      continue;
    }
    if (!packable_type(kind) && kind != SYM_SYSFN0 && kind != SYM_SYSFN && kind != ovl::kReferred) domner(ws);
    const std::uint32_t length = w0 >> 24;
    if (length == 0 || length > kMaxNameLength) domner(ws);
    d.length = static_cast<std::uint8_t>(length);
    if (length <= 3) {
      d.chars[0] = static_cast<std::uint8_t>(w0 >> 16);
      d.chars[1] = static_cast<std::uint8_t>(w0 >> 8);
      d.chars[2] = static_cast<std::uint8_t>(w0);
    } else {
      const std::uint32_t r = w0 & 0xFFFFFF;
      if (r < ovl::HeaderSize || (r & 3) || std::uint64_t(r) + 8 + length > end_record) domner(ws);
      if (rd32(b, r) != overlay_reference(k) || rd32(b, r + 4) != 8 + overlay_round4(length)) domner(ws);
      d.record = r;
    }
    // One valid name, as it would be typed. A ⎕ name is a system
    // function's, under a system function's kind (a system variable has
    // an entry of its own kind), and only a ⎕ name has that kind.
    const NameRef ref = look_up_name(entry_name_of(d, b), length, ws);
    if (ref.kind == NameKind::Invalid || ref.kind == NameKind::Empty || ref.length != length) domner(ws);
    const bool quad = entry_name_of(d, b)[0] == ich::Quad;
    const std::uint8_t now = ref.kind == NameKind::Found ? rd8(ws, ref.entry + sym::Type) & kSymTypeMask : ref.type;
    d.system_function = quad && (ref.kind == NameKind::System || now == SYM_SYSFN || now == SYM_SYSFN0);
    if (quad != d.system_function || d.system_function != (kind == SYM_SYSFN0 || kind == SYM_SYSFN)) domner(ws);
  }

  // The packed objects and name records, in order up to the end record.
  std::uint32_t at = ovl::HeaderSize;
  std::uint32_t objects = 0;
  std::vector<bool> seen(count, false);
  while (at < end_record) {
    if (end_record - at < 8) domner(ws);
    const std::int64_t k = overlay_entry_of_reference(rd32(b, at), count);
    if (k < 0 || (rd32(b, at) >> 16) != 0xFFFF) domner(ws);
    const DirEntry& d = ov.dir[static_cast<std::size_t>(k)];
    if (d.record == at) {
      at += rd32(b, at + 4);
      continue;
    }
    const std::uint8_t type = packed_type(d);
    if (!packable_type(type) || (d.word4 & 0xFFFFFF) != at || seen[static_cast<std::size_t>(k)]) domner(ws);
    seen[static_cast<std::size_t>(k)] = true;
    ++objects;
    for (bool more = true, header = true; more; header = false) {
      if (end_record - at < 16) domner(ws);
      const std::uint32_t w4 = rd32(b, at + obj::Size);
      const std::uint32_t osize = w4 & 0xFFFFFF;
      if (osize < 16 || (osize & 3) || osize > end_record - at) domner(ws);
      if (type == SYM_VAR) {
        if ((w4 >> 24) != 0 || !sound_array(b, at, at + std::uint64_t(osize))) domner(ws);
        more = false;
      } else {
        const std::uint8_t flags = static_cast<std::uint8_t>(w4 >> 24);
        if (!(flags & kHoldsTokenLines) || bool(flags & fnmark::Header) != header || (flags & fnmark::External))
          domner(ws);
        HeaderSlots slots;
        if (header && !header_slots(b, at, osize, type, slots)) domner(ws);
        // Every token a reference to an entry; a label (localised by a
        // call) not a system name; a header's names no system function's,
        // a symbol token at each place a call reads, the function's own
        // name its own entry.
        std::uint32_t slots_met = 0;
        const bool ok = walk_symbols(b, at, osize, [&](std::uint32_t t, bool label) {
          const std::uint32_t r = label ? rd16(b, t) : (std::uint32_t(b[t]) << 8) | b[t + 1];
          const std::int64_t e = overlay_entry_of_reference(r, count);
          if (e < 0) return false;
          const DirEntry& n = ov.dir[static_cast<std::size_t>(e)];
          if (label) return !n.system_variable && !n.system_function;
          if (!header) return true;
          if (n.system_function) return false;
          if (t == slots.places.own && e != k) return false;
          if (slots.holds(t)) ++slots_met;
          return true;
        });
        if (!ok || (header && slots_met != slots.count())) domner(ws);
        more = rd32(b, at + fnl::Next) != 0;
      }
      at += osize;
    }
  }
  if (at != end_record || objects != ov.packed) domner(ws);
  for (std::uint32_t k = 0; k < count; ++k)
    if (packable_type(packed_type(ov.dir[k])) && !seen[k]) domner(ws);
  return ov;
}

// The names of the packed objects (all, or those defined) as a
// blank-padded matrix, pushed as the result.
void push_names(SfArg overlay, const Directory& d, bool only_defined, Ws ws) {
  std::uint32_t rows = 0, width = 0;
  each_object(overlay, d, ws, [&](std::uint32_t k, std::uint32_t) {
    if (only_defined && !d.dir[k].defined) return;
    ++rows;
    width = std::max<std::uint32_t>(width, d.dir[k].length);
  });
  const std::uint32_t z = push_result_to_fill(new_char_matrix(rows, width, {}, ws), ws);
  std::uint32_t at = z + obj::Shape + 8;
  each_object(overlay, d, ws, [&](std::uint32_t k, std::uint32_t) {
    const DirEntry& e = d.dir[k];
    if (only_defined && !e.defined) return;
    std::memcpy(ws + at, entry_name_of(e, overlay_bytes(overlay, ws)), e.length);
    std::memset(ws + at + e.length, blank_char(), width - e.length);
    at += width;
  });
}

// ---- unpacking -----------------------------------------------------------------------------

// The symbol entry of the directory name at `name`, entered when missing.
std::uint32_t enter_name(const DirEntry& d, const std::uint8_t* name, Ws ws) {
  if (d.system_variable) return sysvar_entry(d.index);
  const std::uint32_t length = d.length;
  const NameRef ref = look_up_name(name, length, ws);
  if (ref.kind == NameKind::Found) return ref.entry;
  if (ref.kind == NameKind::System) {
    std::uint8_t buf[12] = {};
    std::memcpy(buf, name, std::min<std::size_t>(length, 12));
    const int n = system_function_number(buf);
    wr32(ws, kSysFnNumber, 4 * static_cast<std::uint32_t>(n));
    wr8(ws, kSysFnType, ref.type);
  }
  return enter_buffer_name(length, ws);
}

// Gives up the uses the unpacking added to the directory's names.
void drop_uses(const Directory& d, std::size_t entered, Ws ws) {
  for (std::size_t k = 0; k < entered; ++k)
    if (!d.dir[k].system_variable) clnus2(d.dir[k].entry, ws);
}

// A new heap object holding the packed object at `at` of the overlay; its
// flag byte cleared. Answers its offset (owned by the token register).
std::uint32_t new_object(SfArg overlay, std::uint32_t at, Ws ws) {
  const std::uint32_t size = rd32(overlay_bytes(overlay, ws), at + obj::Size) & 0xFFFFFF;
  const std::uint32_t o = getspc(size - 8, ws);
  std::memcpy(ws + o + 8, overlay_bytes(overlay, ws) + at + 8, size - 8);
  wr8(ws, o + obj::Flags1, 0);
  return o;
}

void count_use(std::uint32_t entry, Ws ws) {
  const std::uint16_t uses = rd16(ws, entry + sym::Uses);
  if (uses == kMaxUses) limit_error(ws);
  wr16(ws, entry + sym::Uses, uses + 1u);
}

void define_variable(SfArg overlay, std::uint32_t at, std::uint32_t entry, Ws ws) {
  const std::uint32_t o = new_object(overlay, at, ws);
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  wr32(ws, entry + sym::Value, o);
  wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_VAR);
  if (!(type_byte & kSymLocalFlag)) count_use(entry, ws);
  set_owner(o, entry, OK_SYMBOL, ws);
}

void define_function(SfArg overlay, std::uint32_t at, const Directory& d, std::uint8_t type, std::uint32_t entry,
                     bool lock, Ws ws) {
  const auto count = static_cast<std::uint32_t>(d.dir.size());
  for (bool more = true, header = true; more; header = false) {
    const std::uint32_t o = new_object(overlay, at, ws);
    const std::uint32_t w4 = rd32(overlay_bytes(overlay, ws), at + obj::Size);
    more = rd32(overlay_bytes(overlay, ws), at + fnl::Next) != 0;
    at += w4 & 0xFFFFFF;
    wr32(ws, o + fnl::Next, 0);
    auto flags = static_cast<std::uint8_t>(w4 >> 24);
    if (lock) {
      flags &= static_cast<std::uint8_t>(~(fnmark::Stop | fnmark::Trace));
      if (header) flags |= fnmark::Locked;
    }
    // A line's marks only: never a value's spare-slot mark.
    wr8(ws, o + obj::Flags1, flags & ~kSpareSlots);
    const std::uint32_t size = rd32(ws, o + obj::Size);
    walk_symbols(ws, o, size, [&](std::uint32_t t, bool label) {
      const std::uint32_t r = label ? rd16(ws, t) : (std::uint32_t(ws[t]) << 8) | ws[t + 1];
      const DirEntry& e = d.dir[static_cast<std::size_t>(overlay_entry_of_reference(r, count))];
      const std::uint32_t token = token_of_entry(e.entry);
      if (!e.system_variable) count_use(e.entry, ws);
      if (label) {
        wr16(ws, t, token);
      } else {
        ws[t] = static_cast<std::uint8_t>(token >> 8);
        ws[t + 1] = static_cast<std::uint8_t>(token);
      }
      return true;
    });
    if (header) {
      const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
      wr32(ws, entry + sym::Value, o);
      wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | type);
      set_owner(o, entry, OK_SYMBOL, ws);
      continue;
    }
    // The previous object, found again (the allocation may have moved it).
    std::uint32_t last = rd32(ws, entry + sym::Value);
    while (rd32(ws, last + fnl::Next) != 0) last = rd32(ws, last + fnl::Next);
    wr32(ws, last + fnl::Next, o);
    set_owner(o, last, OK_NEXTLINE, ws);
  }
  // Depths are not carried (the header's word 0 holds the reference).
  g_indent_levels(rd32(ws, entry + sym::Value), ws);
}

void unpack(SfArg overlay, Directory& d, bool lock, Ws ws) {
  // Every name entered (missing ones made), each holding one more use
  // meanwhile; a failure gives the uses back.
  std::size_t entered = 0;
  try {
    for (; entered < d.dir.size(); ++entered) {
      DirEntry& e = d.dir[entered];
      e.entry = enter_name(e, entry_name_of(e, overlay_bytes(overlay, ws)), ws);
      if (!e.system_variable) count_use(e.entry, ws);
    }
  } catch (const AplError&) {
    drop_uses(d, entered, ws);
    throw;
  }
  // What the definitions need, checked before any is made: an overlay that
  // is the value of a variable it defines a private copy first (defining
  // the variable releases its value), room for the objects, and uses left
  // on every name they refer to.
  try {
    const auto count = static_cast<std::uint32_t>(d.dir.size());
    // One entry per name: two would take one name's uses past what is
    // counted below.
    std::vector<bool> named(symtab_entries(ws), false);
    for (const DirEntry& e : d.dir) {
      const std::uint32_t symbol = table_offset_of_entry(e.entry) / kSymtabEntrySize;
      if (symbol >= named.size()) ZEMA_SYSTEM_ERROR(ws);
      if (named[symbol]) domner(ws);
      named[symbol] = true;
    }
    if (overlay.slot >= kSymtabStart && overlay.slot < first_owner_word(ws)) {
      const std::uint32_t variable = overlay.slot - sym::Value;
      bool redefined = false;
      each_object(overlay, d, ws, [&](std::uint32_t k, std::uint32_t) { redefined |= d.dir[k].entry == variable; });
      if (redefined) {
        // The right argument's stack entry names the variable: it takes a
        // copy of its own.
        const std::uint32_t argument = stack_entry_at(2, ws);
        own_argument(argument, ws);
        overlay = SfArg{argument + se::Value};
        if (overlay.array(ws) == rd32(ws, variable + sym::Value)) ZEMA_SYSTEM_ERROR(ws);
      }
    }
    std::uint64_t need = 1024;
    std::vector<std::uint32_t> refs(count, 0);
    each_object(overlay, d, ws, [&](std::uint32_t k, std::uint32_t at) {
      if (!d.dir[k].system_variable) ++refs[k];
      std::uint8_t* b = overlay_bytes(overlay, ws);
      for (bool more = true; more;) {
        const std::uint32_t size = rd32(b, at + obj::Size) & 0xFFFFFF;
        need += size + 4;
        if (packed_type(d.dir[k]) == SYM_VAR) break;
        walk_symbols(b, at, size, [&](std::uint32_t t, bool label) {
          const std::uint32_t r = label ? rd16(b, t) : (std::uint32_t(b[t]) << 8) | b[t + 1];
          ++refs[static_cast<std::size_t>(overlay_entry_of_reference(r, count))];
          return true;
        });
        more = rd32(b, at + fnl::Next) != 0;
        at += size;
      }
    });
    for (std::uint32_t k = 0; k < count; ++k)
      if (!d.dir[k].system_variable && rd16(ws, d.dir[k].entry + sym::Uses) + std::uint64_t(refs[k]) > kMaxUses)
        limit_error(ws);
    force_gcol(ws);
    if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) < need) xwsfll(ws);
  } catch (const AplError&) {
    drop_uses(d, entered, ws);
    throw;
  }

  each_object(overlay, d, ws, [&](std::uint32_t k, std::uint32_t at) {
    DirEntry& e = d.dir[k];
    if (e.system_variable) return;
    const std::uint8_t now = rd8(ws, e.entry + sym::Type) & kSymTypeMask;
    if (now != SYM_UNDEF) {
      if (now != SYM_VAR && !is_function_type(now)) return;
      if (now != SYM_VAR && external(e.entry, ws)) return;
      if (!erase_object(e.entry, ws)) return;
    }
    const std::uint8_t type = packed_type(e);
    if (type == SYM_VAR) define_variable(overlay, at, e.entry, ws);
    else define_function(overlay, at, d, type, e.entry, lock, ws);
    e.defined = true;
  });
  drop_uses(d, entered, ws);
  push_names(overlay, d, true, ws);
}

}  // namespace

void set_overlay_indent_levels(OverlayIndentLevels routine) { g_indent_levels = routine; }

bool is_overlay(std::uint32_t a, Ws ws) {
  return array_type(a, ws) == ET_INT && array_rank(a, ws) == 1 && array_axis(a, 0, ws) == 0 &&
         rd32(ws, a + obj::Size) > 16;
}

void sfov_dyadic(SfArg left, SfArg right, Ws ws) {
  const ArrayInfo l = array_info(left.array(ws), ws);
  if (l.type == ET_CHAR) domner(ws);
  if (l.count != 1) lener(ws);
  if (!is_numeric(l.type)) domner(ws);
  const std::int32_t op = int_at(l, 0, ws);
  if (op < 0 || op > 3) domner(ws);
  force_gcol(ws);
  try {
    if (op == 0) return pack(right, ws);
    Directory ov = read_overlay(right, ws);
    if (op == 3 || ov.packed == 0) return push_names(right, ov, false, ws);
    if (!g_indent_levels) noncer_1(ws);
    unpack(right, ov, op == 1, ws);
  } catch (const std::bad_alloc&) {
    xwsfll(ws);
  }
}

}  // namespace zema
