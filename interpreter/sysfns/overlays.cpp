// ⎕OV: packing named objects into an overlay, unpacking and listing one.
//
// Packing builds the overlay in host memory (the workspace untouched until
// the finished overlay is allocated as the result). Unpacking reads a host
// copy: the whole overlay is checked first (sizes, records, references,
// arrays and token strings within their objects), then the names are
// entered and the room counted, and only then is anything defined, so that
// every refusal leaves the workspace as it was.
#include "interpreter/sysfns/overlays.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "interpreter/engine/function_object.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

OverlayIndentLevels g_indent_levels = nullptr;

constexpr std::uint32_t round4(std::uint32_t n) { return (n + 3) & ~3u; }

// The notice every overlay carries (40 characters; readers ignore it).
constexpr char kNotice[41] = "ZEMA OBJECT OVERLAY                     ";
static_assert(sizeof(kNotice) == 41);

// Most levels of nesting a packed array may have.
constexpr int kMaxDepth = 100;

// ---- token strings -----------------------------------------------------------------

// Visits the symbol tokens of the token-line object at `o`, `size` bytes,
// in the buffer `b` (the workspace or a host copy): the label word first
// (f(offset, true), machine order, only when non-zero), then each symbol
// token of each statement right to left (f(offset, false), high byte
// first). Answers false when a statement or token does not lie inside the
// object; tokens before the fault may have been visited.
template <class F>
bool walk_symbols(std::uint8_t* b, std::uint32_t o, std::uint32_t size, F&& f) {
  if (size < tl::Body + 2) return false;
  const std::uint64_t end = std::uint64_t(o) + size;
  if (rd16(b, o + tl::Label) != 0 && !f(o + tl::Label, true)) return false;
  std::uint32_t s = o + tl::Body;
  for (;;) {
    if (s + 2 > end) return false;
    std::uint32_t length = get_le16(b, s);
    if (length == 0) return true;
    const bool long_form = length == kLongLengthMark;
    if (long_form) {
      if (s + 6 > end) return false;
      length = get_le32(b, s + 2);
    }
    const std::uint32_t head = statement_head(long_form);
    if (length < head || length > end - s) return false;
    const std::uint32_t first = s + head;
    std::uint32_t cursor = s + length;
    while (cursor > first) {
      const std::uint8_t last = b[cursor - 1];
      if ((last & 1) == 0) {
        if (cursor - first < 2 || !f(cursor - 2, false)) return false;
        cursor -= 2;
        continue;
      }
      if (last > TT_DQ_CHARS || last == TT_STATEMENT || last == 0x0D || last == 0x0F) {
        cursor -= 1;
        continue;
      }
      // A counted token: its count (u16, or u32 and 0xFFFF) before the tag.
      std::uint32_t at = cursor - 1;
      if (at - first < 2) return false;
      std::uint64_t n = get_le16(b, at - 2);
      at -= 2;
      if (n == kLongLengthMark) {
        if (at - first < 4) return false;
        n = get_le32(b, at - 4);
        at -= 4;
      }
      std::uint64_t bytes = n;
      if (last == TT_BOOL) bytes = n == 0 ? 0 : ((n - 1) / 32 + 1) * 4;
      else if (last == TT_INT) bytes = 4 * n;
      else if (last == TT_FLOAT) bytes = 8 * n;
      if (bytes > at - first) return false;
      cursor = static_cast<std::uint32_t>(at - bytes);
    }
    s += length;
  }
}

// Whether the array at `a` in `b`, within `limit`, holds an object reference.
bool holds_references(std::uint8_t* b, std::uint32_t a, int depth) {
  const std::uint8_t type = rd8(b, a + obj::Type);
  if (type == ET_OBJREF) return true;
  if (type != ET_NESTED || depth > kMaxDepth) return false;
  const std::uint32_t rank4 = rd16(b, a + obj::Rank4);
  std::uint64_t n = 1;
  for (std::uint32_t i = 0; i < rank4 / 4; ++i) n *= rd32(b, a + obj::Shape + 4 * i);
  const std::uint32_t data = a + obj::Shape + rank4;
  if (n == 0) return rd32(b, a + obj::Size) >= data - a + 12 && holds_references(b, data, depth + 1);
  for (std::uint64_t i = 0; i < n; ++i)
    if (holds_references(b, a + rd32(b, data + 4 * static_cast<std::uint32_t>(i)), depth + 1)) return true;
  return false;
}

// Whether the array at `a` in `b` is whole within `limit`: its type (no
// object references), rank and shape, its data, and its items at any depth
// inside it. `budget` bounds the arrays visited (items of a sound array lie
// apart, each at least 12 bytes).
bool sound_array(const std::uint8_t* b, std::uint32_t a, std::uint64_t limit, int depth, std::uint64_t& budget) {
  Ws q = const_cast<std::uint8_t*>(b);
  if (depth > kMaxDepth || budget == 0) return false;
  --budget;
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
  if (type != ET_NESTED) return true;
  if (n == 0) return data >= a + size || sound_array(b, data, a + std::uint64_t(size), depth + 1, budget);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t rel = rd32(q, data + 4 * static_cast<std::uint32_t>(i));
    if (rel < data + bytes - a || (rel & 3) || std::uint64_t(rel) + 12 > size) return false;
    if (!sound_array(b, a + rel, a + std::uint64_t(size), depth + 1, budget)) return false;
  }
  return true;
}

// ---- packing ---------------------------------------------------------------------------

class Packer {
 public:
  explicit Packer(Ws ws) : ws_(ws), out_(ovl::HeaderSize, 0) {}

  void pack_variable(std::uint32_t entry) {
    const std::uint32_t value = rd32(ws_, entry + sym::Value);
    if (holds_references(ws_, value, 0)) domner(ws_);
    const std::uint32_t at = copy_object(value);
    const std::uint32_t k = entry_index(entry);
    wr32(out_.data(), at, overlay_reference(k));
    word4_[k] = at | (std::uint32_t(SYM_VAR) << 24);
    ++packed_;
  }

  void pack_function(std::uint32_t entry, std::uint8_t type) {
    const std::uint32_t k = entry_index(entry);
    bool header = true;
    for (std::uint32_t o = rd32(ws_, entry + sym::Value); o != 0; o = rd32(ws_, o + fnl::Next)) {
      const std::uint32_t at = copy_object(o);
      std::uint8_t* b = out_.data();
      const std::uint8_t flags = rd8(ws_, o + obj::Flags1);
      wr32(b, at + obj::Size, (rd32(ws_, o + obj::Size) & 0xFFFFFF) | (std::uint32_t(flags) << 24));
      if (header) {
        wr32(b, at, overlay_reference(k));
        word4_[k] = at | (std::uint32_t(type) << 24);
        header = false;
      }
      if (!(flags & kHoldsTokenLines)) continue;
      // Symbol tokens become references (entries made as names are met:
      // the vector may grow, so positions are kept, not pointers).
      const std::uint32_t size = rd32(ws_, o + obj::Size);
      const bool ok = walk_symbols(out_.data(), at, size, [&](std::uint32_t t, bool label) {
        std::uint8_t* p = out_.data();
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

  // Finishes the overlay (names, end record, directory, header) and
  // answers its bytes.
  const std::vector<std::uint8_t>& finish() {
    const auto count = static_cast<std::uint32_t>(entries_.size());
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
      const auto at = static_cast<std::uint32_t>(out_.size());
      const std::uint32_t record = 8 + round4(length);
      grow(record);
      std::uint8_t* b = out_.data();
      wr32(b, at, overlay_reference(k));
      wr32(b, at + 4, record);
      std::memcpy(b + at + 8, name.data(), length);
      word0[k] = (length << 24) | at;
    }
    const auto end_record = static_cast<std::uint32_t>(out_.size());
    grow(8 + 8 * count);
    std::uint8_t* b = out_.data();
    wr32(b, end_record, ovl::kEndMark);
    wr32(b, end_record + 4, 8 + 8 * count);
    const std::uint32_t dir_end = end_record + 8 + 8 * count;
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t at = dir_end - 8 * (k + 1);
      wr32(b, at, word0[k]);
      wr32(b, at + 4, word4_[k]);
    }
    wr32(b, ovl::Size, dir_end);
    wr32(b, ovl::TypeWord, ovl::kTypeWord);
    wr32(b, ovl::User, sup_i29rd(ws_));
    wr32(b, ovl::Packed, packed_);
    wr32(b, ovl::DirEnd, dir_end);
    wr32(b, ovl::Entries, count);
    std::uint32_t date = 0;
    wr32(b, ovl::Time, sup_tds(&date, ws_));
    wr32(b, ovl::Date, date);
    std::memcpy(b + ovl::Notice, kNotice, 40);
    return out_;
  }

 private:
  // Adds n zero bytes; SYSTEM LIMIT past the largest overlay.
  void grow(std::uint64_t n) {
    if (out_.size() + n > ovl::kMaxSize) limit_error(ws_);
    out_.resize(out_.size() + n, 0);
  }

  // Appends a copy of the heap object at `o`; answers where it lies.
  std::uint32_t copy_object(std::uint32_t o) {
    const std::uint32_t size = rd32(ws_, o + obj::Size);
    const auto at = static_cast<std::uint32_t>(out_.size());
    grow(round4(size));
    std::memcpy(out_.data() + at, ws_ + o, size);
    wr32(out_.data(), at + obj::Size, size);
    return at;
  }

  // The directory entry of the symbol entry `e`, made when new: a packed
  // object's entry has its word 4 set by its packer; a name referred to
  // keeps its kind (a system name with its value word) or 15.
  std::uint32_t entry_index(std::uint32_t e) {
    const auto it = index_.find(e);
    if (it != index_.end()) return it->second;
    if (entries_.size() >= ovl::kMaxEntries) limit_error(ws_);
    const auto k = static_cast<std::uint32_t>(entries_.size());
    const std::uint8_t kind = rd8(ws_, e + sym::Type) & kSymTypeMask;
    const bool system = kind == SYM_SYSVAR || kind == SYM_SYSFN0 || kind == SYM_SYSFN;
    entries_.push_back(e);
    word4_.push_back(system ? (std::uint32_t(kind) << 24) | (rd32(ws_, e + sym::Value) & 0xFFFFFF)
                            : std::uint32_t(ovl::kReferred) << 24);
    index_.emplace(e, k);
    return k;
  }

  Ws ws_;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint32_t> entries_;  // symbol entries, in the order made
  std::vector<std::uint32_t> word4_;
  std::unordered_map<std::uint32_t, std::uint32_t> index_;
  std::uint32_t packed_ = 0;
};

// Whether the function at the symbol entry is an external one (⎕NA).
bool external(std::uint32_t entry, Ws ws) {
  return (rd8(ws, rd32(ws, entry + sym::Value) + fnl::Marks) & fnmark::External) != 0;
}

void pack(SfArg right, Ws ws) {
  const NameRows rows = name_rows(right, ws);
  Packer packer(ws);
  std::vector<std::uint32_t> done;
  for (std::uint32_t i = 0; i < rows.rows; ++i) {
    const NameRef ref = look_up_name(name_row(right, rows, i, ws), rows.columns, ws);
    if (ref.kind == NameKind::Empty) continue;
    if (ref.kind == NameKind::Invalid) domner(ws);
    if (ref.kind != NameKind::Found) continue;
    const std::uint8_t type = rd8(ws, ref.entry + sym::Type) & kSymTypeMask;
    if (type == SYM_CLASS) domner(ws);
    if (std::find(done.begin(), done.end(), ref.entry) != done.end()) continue;
    if (type == SYM_VAR) packer.pack_variable(ref.entry);
    else if (is_function_type(type) && !external(ref.entry, ws)) packer.pack_function(ref.entry, type);
    else continue;
    done.push_back(ref.entry);
  }
  const std::vector<std::uint8_t>& bytes = packer.finish();
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const std::uint32_t a = getspc(size - 8, ws);
  std::memcpy(ws + a + 8, bytes.data() + 8, size - 8);
  push_result(a, ws);
}

// ---- reading an overlay ------------------------------------------------------------------

struct DirEntry {
  bool system_variable = false;
  int index = 0;               // a system variable's
  std::string name;            // anyone else's
  std::uint32_t word4 = 0;
  std::uint32_t entry = 0;     // the symbol entry, once entered
};

struct PackedObject {
  std::uint32_t k = 0;                   // its directory entry
  std::uint8_t type = 0;                 // its symbol type
  std::vector<std::uint32_t> parts;      // offsets: the object, or a function's header and lines
};

struct Overlay {
  std::vector<std::uint8_t> bytes;
  std::vector<DirEntry> dir;
  std::vector<PackedObject> objects;
};

bool packable_type(std::uint8_t t) { return t == SYM_VAR || is_function_type(t); }

// Reads the overlay R into host memory and checks it whole; DOMAIN ERROR
// for anything that is not a sound overlay.
Overlay read_overlay(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  if (array_type(a, ws) != ET_INT || array_rank(a, ws) != 1 || array_axis(a, 0, ws) != 0) domner(ws);
  const std::uint32_t size = rd32(ws, a + obj::Size);
  if (size < ovl::HeaderSize || (size & 3)) domner(ws);
  Overlay ov;
  ov.bytes.assign(ws + a, ws + a + size);
  std::uint8_t* b = ov.bytes.data();
  const std::uint32_t packed = rd32(b, ovl::Packed);
  if (packed == 0) return ov;
  const std::uint32_t count = rd32(b, ovl::Entries);
  const std::uint32_t dir_end = rd32(b, ovl::DirEnd);
  if (count == 0 || count > ovl::kMaxEntries || dir_end > size || (dir_end & 3)) domner(ws);
  if (dir_end < ovl::HeaderSize + 8 + 8 * count) domner(ws);
  const std::uint32_t end_record = dir_end - 8 * count - 8;
  if (rd32(b, end_record) != ovl::kEndMark || rd32(b, end_record + 4) != 8 + 8 * count) domner(ws);

  // The directory.
  ov.dir.resize(count);
  std::vector<std::uint32_t> record_at(count, 0);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t at = dir_end - 8 * (k + 1);
    const std::uint32_t w0 = rd32(b, at);
    DirEntry& d = ov.dir[k];
    d.word4 = rd32(b, at + 4);
    const std::uint8_t kind = static_cast<std::uint8_t>(d.word4 >> 24);
    if (kind == SYM_SYSVAR) {
      if (w0 % 10 != 0 || w0 / 10 >= std::uint32_t(sysvar::kCount)) domner(ws);
      d.system_variable = true;
      d.index = static_cast<int>(w0 / 10);
      continue;
    }
    if (!packable_type(kind) && kind != SYM_SYSFN0 && kind != SYM_SYSFN && kind != ovl::kReferred) domner(ws);
    const std::uint32_t length = w0 >> 24;
    if (length == 0 || length > kMaxNameLength) domner(ws);
    if (length <= 3) {
      const char c[3] = {char(w0 >> 16), char(w0 >> 8), char(w0)};
      d.name.assign(c, length);
    } else {
      const std::uint32_t r = w0 & 0xFFFFFF;
      if (r < ovl::HeaderSize || (r & 3) || std::uint64_t(r) + 8 + length > end_record) domner(ws);
      if (rd32(b, r) != overlay_reference(k) || rd32(b, r + 4) != 8 + round4(length)) domner(ws);
      d.name.assign(reinterpret_cast<const char*>(b + r + 8), length);
      record_at[k] = r;
    }
    // One valid name, as it would be typed.
    const NameRef ref = look_up_name(reinterpret_cast<const std::uint8_t*>(d.name.data()), length, ws);
    if (ref.kind == NameKind::Invalid || ref.kind == NameKind::Empty || ref.length != length) domner(ws);
  }

  // The packed objects and name records, in order up to the end record.
  std::uint32_t at = ovl::HeaderSize;
  std::vector<bool> seen(count, false);
  while (at < end_record) {
    if (end_record - at < 8) domner(ws);
    const std::int64_t k = overlay_entry_of_reference(rd32(b, at), count);
    if (k < 0 || (rd32(b, at) >> 16) != 0xFFFF) domner(ws);
    DirEntry& d = ov.dir[static_cast<std::size_t>(k)];
    if (record_at[static_cast<std::size_t>(k)] == at) {
      at += rd32(b, at + 4);
      continue;
    }
    const std::uint8_t type = static_cast<std::uint8_t>(d.word4 >> 24);
    if (!packable_type(type) || (d.word4 & 0xFFFFFF) != at || seen[static_cast<std::size_t>(k)]) domner(ws);
    seen[static_cast<std::size_t>(k)] = true;
    PackedObject po;
    po.k = static_cast<std::uint32_t>(k);
    po.type = type;
    for (bool more = true; more;) {
      if (end_record - at < 16) domner(ws);
      const std::uint32_t w4 = rd32(b, at + obj::Size);
      const std::uint32_t osize = w4 & 0xFFFFFF;
      if (osize < 16 || (osize & 3) || osize > end_record - at) domner(ws);
      if (type == SYM_VAR) {
        std::uint64_t budget = osize / 12 + 1;
        if ((w4 >> 24) != 0 || !sound_array(b, at, at + std::uint64_t(osize), 0, budget)) domner(ws);
        more = false;
      } else {
        const std::uint8_t flags = static_cast<std::uint8_t>(w4 >> 24);
        const bool header = po.parts.empty();
        if (!(flags & kHoldsTokenLines) || bool(flags & fnmark::Header) != header || (flags & fnmark::External))
          domner(ws);
        const bool ok = walk_symbols(b, at, osize, [&](std::uint32_t t, bool label) {
          const std::uint32_t r = label ? rd16(b, t) : (std::uint32_t(b[t]) << 8) | b[t + 1];
          return overlay_entry_of_reference(r, count) >= 0;
        });
        if (!ok) domner(ws);
        more = rd32(b, at + fnl::Next) != 0;
      }
      po.parts.push_back(at);
      at += osize;
    }
    ov.objects.push_back(std::move(po));
  }
  if (at != end_record || ov.objects.size() != packed) domner(ws);
  for (std::uint32_t k = 0; k < count; ++k)
    if (packable_type(static_cast<std::uint8_t>(ov.dir[k].word4 >> 24)) && !seen[k]) domner(ws);
  return ov;
}

// The names of `objects` as a blank-padded matrix, pushed as the result.
void push_names(const Overlay& ov, const std::vector<std::uint32_t>& which, Ws ws) {
  std::size_t width = 0;
  for (std::uint32_t i : which) width = std::max(width, ov.dir[ov.objects[i].k].name.size());
  std::string chars;
  for (std::uint32_t i : which) {
    std::string name = ov.dir[ov.objects[i].k].name;
    name.resize(width, static_cast<char>(blank_char()));
    chars += name;
  }
  push_result(new_char_matrix(static_cast<std::uint32_t>(which.size()), static_cast<std::uint32_t>(width), chars, ws), ws);
}

// ---- unpacking -----------------------------------------------------------------------------

// The symbol entry of a directory name, entered when missing.
std::uint32_t enter_name(const DirEntry& d, Ws ws) {
  if (d.system_variable) return sysvar_entry(d.index);
  const auto length = static_cast<std::uint32_t>(d.name.size());
  const NameRef ref = look_up_name(reinterpret_cast<const std::uint8_t*>(d.name.data()), length, ws);
  if (ref.kind == NameKind::Found) return ref.entry;
  if (ref.kind == NameKind::System) {
    std::uint8_t buf[12] = {};
    std::memcpy(buf, d.name.data(), std::min<std::size_t>(length, 12));
    const int n = system_function_number(buf);
    wr32(ws, kSysFnNumber, 4 * static_cast<std::uint32_t>(n));
    wr8(ws, kSysFnType, ref.type);
  }
  return enter_buffer_name(length, ws);
}

// Gives up the uses the unpacking added to the directory's names.
void drop_uses(const Overlay& ov, std::size_t entered, Ws ws) {
  for (std::size_t k = 0; k < entered; ++k)
    if (!ov.dir[k].system_variable) clnus2(ov.dir[k].entry, ws);
}

// A new heap object holding the packed object at `at` of the overlay; its
// link word cleared. Answers its offset (owned by the token register).
std::uint32_t new_object(const Overlay& ov, std::uint32_t at, Ws ws) {
  const std::uint32_t size = rd32(const_cast<std::uint8_t*>(ov.bytes.data()), at + obj::Size) & 0xFFFFFF;
  const std::uint32_t o = getspc(size - 8, ws);
  std::memcpy(ws + o + 8, ov.bytes.data() + at + 8, size - 8);
  wr8(ws, o + obj::Flags1, 0);
  return o;
}

void count_use(std::uint32_t entry, Ws ws) {
  const std::uint16_t uses = rd16(ws, entry + sym::Uses);
  if (uses == kMaxUses) limit_error(ws);
  wr16(ws, entry + sym::Uses, uses + 1u);
}

void define_variable(const Overlay& ov, const PackedObject& po, std::uint32_t entry, Ws ws) {
  const std::uint32_t o = new_object(ov, po.parts[0], ws);
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  wr32(ws, entry + sym::Value, o);
  wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_VAR);
  if (!(type_byte & kSymLocalFlag)) count_use(entry, ws);
  set_owner(o, entry, OK_SYMBOL, ws);
}

void define_function(const Overlay& ov, const PackedObject& po, std::uint32_t entry, bool lock, Ws ws) {
  std::uint32_t last = 0;  // the previous object, found again after each allocation
  for (std::size_t i = 0; i < po.parts.size(); ++i) {
    const std::uint32_t o = new_object(ov, po.parts[i], ws);
    wr32(ws, o + fnl::Next, 0);
    std::uint8_t flags = static_cast<std::uint8_t>(rd32(const_cast<std::uint8_t*>(ov.bytes.data()), po.parts[i] + obj::Size) >> 24);
    if (lock) {
      flags &= static_cast<std::uint8_t>(~(fnmark::Stop | fnmark::Trace));
      if (i == 0) flags |= fnmark::Locked;
    }
    wr8(ws, o + obj::Flags1, flags);
    const std::uint32_t size = rd32(ws, o + obj::Size);
    walk_symbols(ws, o, size, [&](std::uint32_t t, bool label) {
      const std::uint32_t r = label ? rd16(ws, t) : (std::uint32_t(ws[t]) << 8) | ws[t + 1];
      const DirEntry& d = ov.dir[static_cast<std::size_t>(overlay_entry_of_reference(r, static_cast<std::uint32_t>(ov.dir.size())))];
      const std::uint32_t token = token_of_entry(d.entry);
      if (!d.system_variable) count_use(d.entry, ws);
      if (label) {
        wr16(ws, t, token);
      } else {
        ws[t] = static_cast<std::uint8_t>(token >> 8);
        ws[t + 1] = static_cast<std::uint8_t>(token);
      }
      return true;
    });
    if (i == 0) {
      const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
      wr32(ws, entry + sym::Value, o);
      wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | po.type);
      set_owner(o, entry, OK_SYMBOL, ws);
      last = o;
      continue;
    }
    last = rd32(ws, entry + sym::Value);
    while (rd32(ws, last + fnl::Next) != 0) last = rd32(ws, last + fnl::Next);
    wr32(ws, last + fnl::Next, o);
    set_owner(o, last, OK_NEXTLINE, ws);
  }
  // Depths are not carried (the header's word 0 holds the reference).
  g_indent_levels(rd32(ws, entry + sym::Value), ws);
}

void unpack(const Overlay& ov_in, bool lock, Ws ws) {
  Overlay ov = ov_in;
  // Room: the overlay's size again and some to spare.
  const std::uint32_t free_bytes = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop);
  if (free_bytes < ov.bytes.size() + 1024) xwsfll(ws);

  // Every name entered (missing ones made), each holding one more use
  // meanwhile; a failure gives the uses back.
  std::size_t entered = 0;
  try {
    for (; entered < ov.dir.size(); ++entered) {
      DirEntry& d = ov.dir[entered];
      d.entry = enter_name(d, ws);
      if (!d.system_variable) count_use(d.entry, ws);
    }
  } catch (const AplError&) {
    drop_uses(ov, entered, ws);
    throw;
  }
  // What the definitions need, checked before any is made: room for their
  // objects, and uses left on every name they refer to.
  try {
    std::uint64_t need = 1024;
    std::vector<std::uint32_t> refs(ov.dir.size(), 0);
    const auto count = static_cast<std::uint32_t>(ov.dir.size());
    for (const PackedObject& po : ov.objects) {
      if (!ov.dir[po.k].system_variable) ++refs[po.k];
      for (std::uint32_t at : po.parts) {
        std::uint8_t* b = ov.bytes.data();
        const std::uint32_t size = rd32(b, at + obj::Size) & 0xFFFFFF;
        need += size + 4;
        if (po.type == SYM_VAR) continue;
        walk_symbols(b, at, size, [&](std::uint32_t t, bool label) {
          const std::uint32_t r = label ? rd16(b, t) : (std::uint32_t(b[t]) << 8) | b[t + 1];
          ++refs[static_cast<std::size_t>(overlay_entry_of_reference(r, count))];
          return true;
        });
      }
    }
    for (std::uint32_t k = 0; k < count; ++k)
      if (!ov.dir[k].system_variable && rd16(ws, ov.dir[k].entry + sym::Uses) + std::uint64_t(refs[k]) > kMaxUses)
        limit_error(ws);
    force_gcol(ws);
    if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) < need) xwsfll(ws);
  } catch (const AplError&) {
    drop_uses(ov, entered, ws);
    throw;
  }

  std::vector<std::uint32_t> defined;
  for (std::uint32_t i = 0; i < ov.objects.size(); ++i) {
    const PackedObject& po = ov.objects[i];
    const std::uint32_t entry = ov.dir[po.k].entry;
    if (ov.dir[po.k].system_variable) continue;
    const std::uint8_t now = rd8(ws, entry + sym::Type) & kSymTypeMask;
    if (now != SYM_UNDEF) {
      if (now != SYM_VAR && !is_function_type(now)) continue;
      if (now != SYM_VAR && external(entry, ws)) continue;
      if (!erase_object(entry, ws)) continue;
    }
    if (po.type == SYM_VAR) define_variable(ov, po, entry, ws);
    else define_function(ov, po, entry, lock, ws);
    defined.push_back(i);
  }
  drop_uses(ov, entered, ws);
  push_names(ov, defined, ws);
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
    const Overlay ov = read_overlay(right, ws);
    if (op == 3 || ov.objects.empty()) {
      std::vector<std::uint32_t> all(ov.objects.size());
      for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
      return push_names(ov, all, ws);
    }
    if (!g_indent_levels) noncer_1(ws);
    unpack(ov, op == 1, ws);
  } catch (const std::bad_alloc&) {
    xwsfll(ws);
  }
}

}  // namespace zema
