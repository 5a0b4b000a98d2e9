// Object records of )COPY: see copy_objects.h.
#include "interpreter/session/copy_objects.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/wsfiles.h"
#include "host/charset.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/instances.h"
#include "interpreter/engine/properties.h"
#include "interpreter/output/display.h"
#include "interpreter/sysfns/capture.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Set on an instance in the source before its properties are followed, so a cycle that leads back
// to it finds the mark and writes nothing more for it; reading then finds no instance made for
// that back reference and nulls it.
constexpr std::uint8_t kWrittenMark = 0x02;  // pobj::Flags in the source: the instance's record is written
// Room after the 40-byte header for the 32-byte field, so a 72-byte buffer reaches exactly
// crec::Members.
constexpr std::uint32_t kFieldRoom = 32;
constexpr int kMaxDepth = 64;                // instances written through properties, at most this deep
constexpr std::uint32_t kFixReserve = 1024;  // kept free between heap and stack by a value copied in

// Offset of the i-th member entry of the pooled object at `off`; entries are mentry::Size bytes
// each and start at pobj::Entries.
std::uint32_t member_at(std::uint32_t off, std::uint32_t i) { return off + pobj::Entries + mentry::Size * i; }
// Any kind other than undefined or variable takes the method path, both when writing and when
// reading back.
bool is_method_kind(std::uint8_t kind) { return kind != SYM_UNDEF && kind != SYM_VAR; }

// Fills a record header; the memset leaves unused name bytes zero. The count keeps only its low 16
// bits, and the name is cut to kMaxNameLength. Fields are stored in native byte order, as h16 and
// h32 read them back.
void header(std::uint8_t* h, std::uint8_t kind, std::uint8_t flags, std::uint32_t count, std::uint32_t length,
            const std::string& name) {
  std::memset(h, 0, crec::Header);
  h[crec::Kind] = kind;
  h[crec::Flags] = flags;
  const auto c = static_cast<std::uint16_t>(count);
  std::memcpy(h + crec::Count, &c, 2);
  std::memcpy(h + crec::Length, &length, 4);
  const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), kMaxNameLength));
  std::memcpy(h + crec::NameLength, &n, 2);
  std::memcpy(h + crec::Name, name.data(), n);
}

std::string token_name(std::uint32_t token, Ws ws) { return symbol_name(entry_of_token(token), ws); }

// The name of a pooled class (its symbol word holds token × 8), empty when deleted.
std::string class_name(std::uint32_t cls, Ws ws) {
  // For example, a symbol word of 80 names token 10; a word of 0 gives the empty name that callers
  // take as a deleted class.
  const std::uint32_t sym_word = rd32(ws, cls + pobj::NameSymbol);
  return sym_word == 0 ? std::string() : token_name(sym_word / 8, ws);
}

// Declared ahead because write_instance and write_instances_in call each other.
WriteResult write_instance(std::uint32_t slot, std::uint32_t& records, std::uint32_t& instances, int depth, Ws ws);

// After the first failure, the remaining reference words are still visited but nothing more is
// written, so the first failure is the answer.
WriteResult write_instances_in(std::uint32_t value, std::uint32_t& records, std::uint32_t& instances, int depth,
                               Ws ws) {
  WriteResult r = WriteResult::Ok;
  each_reference_word(value, ws, [&](std::uint32_t word) {
    if (r == WriteResult::Ok) r = write_instance(rd32(ws, word), records, instances, depth, ws);
  });
  return r;
}

// Several cases answer Ok and write nothing: beyond kMaxDepth, a dead slot, a non-instance,
// nonzero Arch, an instance already marked, or a deleted class. A reference to such an instance
// becomes null when read, since translate finds no instance made for it.
WriteResult write_instance(std::uint32_t slot, std::uint32_t& records, std::uint32_t& instances, int depth, Ws ws) {
  if (depth > kMaxDepth || !object_slot_live(slot, ws)) return WriteResult::Ok;
  std::uint32_t off = find_object_instance(slot, ws);
  if (rd8(ws, off + obj::Type) != ET_INSTANCE || rd8(ws, off + pobj::Arch) != 0) return WriteResult::Ok;
  if (rd8(ws, off + pobj::Flags) & kWrittenMark) return WriteResult::Ok;
  const std::uint32_t cls = class_in_slot(rd32(ws, off + pobj::ClassSlot), ws);
  const std::string cname = cls ? class_name(cls, ws) : std::string();
  if (cname.empty()) return WriteResult::Ok;  // a deleted class: references to it become null
  // The mark goes on only once a record will follow, and before the recursion below, so the
  // instance is never written twice.
  wr8(ws, off + pobj::Flags, rd8(ws, off + pobj::Flags) | kWrittenMark);
  const std::uint32_t n = rd32(ws, off + pobj::Count);
  // What its properties refer to comes first. A value is written as it
  // lies, so any spare slots are closed first (where it lies).
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = rd32(ws, member_at(off, i) + mentry::Value);
    if (v == 0) continue;
    if (rd8(ws, member_at(off, i) + mentry::Kind) == SYM_VAR) close_spare_slots(v, ws);
    const WriteResult r = write_instances_in(v, records, instances, depth + 1, ws);
    if (r != WriteResult::Ok) return r;
  }
  // Starts at 72 and adds 40 plus the value size per property with a value. For example, two
  // fields of 16 and 24 bytes give 72 + 56 + 64 = 192.
  std::uint32_t length = crec::Members, fields = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = rd32(ws, member_at(off, i) + mentry::Value);
    if (v == 0 || rd8(ws, member_at(off, i) + mentry::Kind) != SYM_VAR) continue;
    // This loop and the writing loop below skip the same members (null value or not a variable),
    // so the count and length in the header match the bytes written.
    length += crec::Header + rd32(ws, v + obj::Size);
    ++fields;
  }
  // The field holds the instance's source pool slot, which reading hands to CopiedInstances::add
  // so that references to this slot can be translated.
  std::uint8_t h[crec::Header + kFieldRoom] = {};
  header(h, crec::KindInstance, 0, fields, length, cname);
  std::memcpy(h + crec::Field, &slot, 4);
  if (write_seq(sizeof h, h) != 0) return WriteResult::Failed;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t me = member_at(off, i);
    const std::uint32_t v = rd32(ws, me + mentry::Value);
    if (v == 0 || rd8(ws, me + mentry::Kind) != SYM_VAR) continue;
    const std::uint32_t size = rd32(ws, v + obj::Size);
    std::uint8_t m[crec::Header];
    // Only the low three access bits are kept; a property record has count 0 and its length covers
    // its header and value.
    header(m, SYM_VAR, rd8(ws, me + mentry::Access) & 7, 0, crec::Header + size,
           token_name(rd16(ws, me + mentry::Token), ws));
    if (write_seq(crec::Header, m) != 0 || write_seq(size, ws + v) != 0) return WriteResult::Failed;
  }
  // An instance record counts both as a record and as an instance.
  ++records;
  ++instances;
  return WriteResult::Ok;
}

// ---- reading ----

std::uint32_t record_at(std::uint32_t slot, Ws ws) { return array_data(rd32(ws, slot + se::Value), ws); }
// The record's length is the element count of the character vector that holds it.
std::uint32_t record_length(std::uint32_t slot, Ws ws) { return array_count(rd32(ws, slot + se::Value), ws); }

// h16 and h32 read through memcpy, so the offset need not be aligned.
std::uint16_t h16(Ws ws, std::uint32_t at) {
  std::uint16_t v;
  std::memcpy(&v, ws + at, 2);
  return v;
}
std::uint32_t h32(Ws ws, std::uint32_t at) {
  std::uint32_t v;
  std::memcpy(&v, ws + at, 4);
  return v;
}

// A value object as a record carries it: sizes and shape inside its bytes.
bool value_sound(const std::uint8_t* v, std::uint32_t room) {
  // Rejects values under 12 bytes before any field is read.
  if (room < 12) return false;
  std::uint32_t size;
  std::memcpy(&size, v + obj::Size, 4);
  std::int16_t rank4;
  std::memcpy(&rank4, v + obj::Rank4, 2);
  // The value must fill exactly the rest of its member record, be whole 4-byte words, and have a
  // nonnegative Rank4 that is a multiple of 4.
  if (size != room || size % 4 != 0 || rank4 < 0 || rank4 % 4 != 0) return false;
  // The shape must end within the value. For example, with Rank4 8, obj::Shape + 8 must not exceed
  // size.
  if (obj::Shape + static_cast<std::uint32_t>(rank4) > size) return false;
  // Only these element types are accepted; any other type byte makes the record unsound.
  switch (v[obj::Type]) {
    case ET_BOOL: case ET_INT: case ET_FLOAT: case ET_CHAR: case ET_WIDE16: case ET_OBJREF: case ET_NESTED:
      return true;
    default:
      return false;
  }
}

// A value object of the record at `at` (its `size` bytes) copied to a new
// heap object held by a new stack entry; answers the stack slot. The copy
// must leave kFixReserve bytes between heap and stack: WS FULL otherwise.
std::uint32_t stack_value_copy(std::uint32_t slot, std::uint32_t at_rel, std::uint32_t size, Ws ws) {
  // The sum is taken in 64 bits so it cannot wrap. For example, with heap top 1000 and size 40,
  // the stack pointer must be at least 1000 + 4 + 40 + 1024 = 2068. One forced collection is tried
  // before WS FULL.
  if (std::uint64_t(rd32(ws, hdr::HeapTop)) + 4 + size + kFixReserve > rd32(ws, hdr::StackPointer)) {
    force_gcol(ws);
    if (std::uint64_t(rd32(ws, hdr::HeapTop)) + 4 + size + kFixReserve > rd32(ws, hdr::StackPointer)) ws_full(ws);
  }
  // Bytes from offset 8 onward come from the record; the first 8 are those getspc gave the new
  // object. The record's address is read only after allocation and collection, from its stack
  // slot.
  const std::uint32_t v = getspc(size - 8, ws);
  std::memcpy(ws + v + 8, ws + record_at(slot, ws) + at_rel + 8, size - 8);
  wr8(ws, v + obj::Flags1, 0);
  // The new entry owns the copy; callers pop it with drop_stacked once it has been used.
  return stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | 1), 0, v}, ws);
}

// Pops and releases the top stack entry, so it is only right when the entry meant is on top.
void drop_stacked(Ws ws) {
  StackEntry e;
  unstack(e, ws);
  release_entry(e, ws);
}

// Answers the token of a name, entering it when it is not yet in the table; answers 0 when there
// is no free entry, which callers report as SymbolsFull.
std::uint32_t enter_member_name(const std::uint8_t* name, std::uint32_t n, Ws ws) {
  std::memcpy(ws + kNameBuffer, name, n);
  std::uint32_t first_free = 0, found = 0;
  if (symfnd(first_free, found, n, ws) == 0) return token_of_table_offset(found);
  if (first_free == 0) return 0;
  // Before a new entry is made, the token area limit is set to the stack pointer rounded down to a
  // multiple of 4.
  wr32(ws, hdr::TokenAreaLimit, rd32(ws, hdr::StackPointer) & ~3u);
  const std::uint32_t rel = syment(first_free, n, ws);
  fxnms(ws);
  return token_of_table_offset(rel);
}

std::string internal_text(const char* utf8) { return utf8_to_internal(utf8); }

// The lines of a class record as class-definition text: its header line
// "Name : Parent {", each method between its ∇ lines (⍫ lines for a locked
// one, which it then stays), the closing brace. Properties are set
// afterwards with their exact values.
class ClassRecordLines : public FixSource {
 public:
  ClassRecordLines(std::uint32_t slot, const std::string& head) : slot_(slot), head_(head) {}
  // Gives, one per call, the head line, each method's lines, its closing ∇ or ⍫ line, then the
  // closing brace, and answers false after that.
  bool line(std::uint32_t, const std::uint8_t** text, std::uint32_t* n, Ws ws) override {
    // Static, like head_, so the text pointers handed out stay valid after the call returns.
    static const std::string nabla = internal_text("∇"), lock = internal_text("⍫"), close = internal_text("}");
    if (state_ == 0) {
      state_ = 1;
      return give(head_, text, n);
    }
    // Taken afresh from the stack slot on each call rather than kept between calls.
    const std::uint32_t rec = record_at(slot_, ws);
    if (lines_left_ > 0) {
      // A body line runs to its carriage return, which is left out of the text; at_ moves past it.
      std::uint32_t end = at_;
      while (ws[rec + end] != kCarriageReturn) ++end;
      *text = ws + rec + at_;
      *n = end - at_;
      at_ = end + 1;
      // After the last body line, the next call gives the closing ∇ or ⍫.
      if (--lines_left_ == 0) closing_ = true;
      return true;
    }
    if (closing_) {
      closing_ = false;
      return give(locked_ ? lock : nabla, text, n);
    }
    // The next method.
    const std::uint32_t count = h16(ws, rec + crec::Count);
    // Member records are stepped through by their lengths from next_. Properties, undefined
    // members and methods with no lines are passed over.
    while (member_ < count) {
      const std::uint32_t m = next_;
      ++member_;
      next_ += h32(ws, rec + m + crec::Length);
      const std::uint32_t lines = h16(ws, rec + m + crec::Count);
      if (!is_method_kind(ws[rec + m]) || lines == 0) continue;
      // The header line with ∇ (or ⍫) before it, in the last byte of the member's header.
      std::uint32_t end = m + crec::Header;
      while (ws[rec + end] != kCarriageReturn) ++end;
      locked_ = (ws[rec + m + crec::Flags] & fnmark::Locked) != 0;
      // The ∇ or ⍫ is written over the last header byte, just before the header line, so the line
      // is given in place. For example, header text at m+40..m+42 with its carriage return at m+43
      // gives text from m+39 and n = 4.
      ws[rec + m + crec::Header - 1] = static_cast<std::uint8_t>((locked_ ? lock : nabla)[0]);
      *text = ws + rec + m + crec::Header - 1;
      *n = end - (m + crec::Header - 1);
      at_ = end + 1;
      // The count includes the header line, so a one-line method goes straight to its closing
      // line.
      lines_left_ = lines - 1;
      closing_ = lines_left_ == 0;
      return true;
    }
    // The brace is given once; state_ 2 then answers false.
    if (state_ == 1) {
      state_ = 2;
      return give(close, text, n);
    }
    return false;
  }

 private:
  static bool give(const std::string& s, const std::uint8_t** text, std::uint32_t* n) {
    *text = reinterpret_cast<const std::uint8_t*>(s.data());
    *n = static_cast<std::uint32_t>(s.size());
    return true;
  }
  std::uint32_t slot_;
  std::string head_;
  int state_ = 0;
  // member_ is the index of the next member record and next_ its offset; at_ is the offset of the
  // next body line, and lines_left_ counts the body lines still to give.
  std::uint32_t member_ = 0, next_ = crec::Members, at_ = 0, lines_left_ = 0;
  bool closing_ = false;
  bool locked_ = false;  // the method being given is locked
};

}  // namespace

// For example, end 45 gives 48 and end 44 gives 48, so one to four zero bytes follow the text.
std::uint32_t text_record_length(std::uint32_t end) { return (end + 4) & ~3u; }

// For example, marks 0xA1 with symbol type 0x06 give 0xA0 | 0x02 = 0xA2.
std::uint8_t function_record_flags(std::uint8_t marks, std::uint8_t symbol_type) {
  return static_cast<std::uint8_t>((marks & crec::FunctionMarks) | (symbol_type & crec::Valence));
}

// Counts parent links up to a class with no parent. The walk takes at most the pool capacity's
// number of steps.
int class_generation(std::uint32_t entry, Ws ws) {
  std::uint32_t cls = class_def_from_symidx(static_cast<std::uint16_t>(token_of_entry(entry)), ws);
  if (cls == 0) return -1;
  int g = 0;
  const std::uint32_t steps = rd32(ws, object_pool(ws) + pool::Capacity);
  for (std::uint32_t s = 0; s < steps; ++s) {
    cls = class_in_slot(rd32(ws, cls + pobj::ParentSlot), ws);
    if (cls == 0) break;
    ++g;
  }
  return g;
}

// Goes through every bucket entry, skipping empty names and non-class symbols; stays -1 when none
// is a class.
int greatest_class_generation(Ws ws) {
  int g = -1;
  const std::uint32_t end = kBucketArea + rd16(ws, hdr::BucketEntries) * kSymtabEntrySize;
  for (std::uint32_t e = kBucketArea; e < end; e += kSymtabEntrySize) {
    if (rd32(ws, e + sym::Name) == 0 || (rd8(ws, e + sym::Type) & kSymTypeMask) != SYM_CLASS) continue;
    g = std::max(g, class_generation(e, ws));
  }
  return g;
}

WriteResult write_class_record(std::uint32_t entry, std::uint32_t& records, Ws ws) {
  const auto token = static_cast<std::uint16_t>(token_of_entry(entry));
  if (class_def_from_symidx(token, ws) == 0) return WriteResult::NullClass;
  // After the collection, the class is looked up again, since its offset may have changed.
  force_gcol(ws);
  const std::uint32_t cls = class_def_from_symidx(token, ws);
  const std::uint32_t n = rd32(ws, cls + pobj::Count);
  // Every method's lines, one after another, in the free gap.
  const std::uint32_t origin = rd32(ws, hdr::HeapTop);
  // The capture writes every method's listing, lines ended by carriage returns, from the heap top;
  // the passes below take it back method by method in the same member order and with the same
  // method test.
  std::uint32_t text_end = origin;
  {
    TextCapture capture(origin, ws);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t me = member_at(cls, i);
      if (!is_method_kind(rd8(ws, me + mentry::Kind))) continue;
      for (std::uint32_t l = rd32(ws, me + mentry::Value); l; l = rd32(ws, l + fnl::Next)) {
        capture_function_line(l, ws);
        capture.store_return();
      }
    }
    text_end = capture.cursor();
  }
  // Each method's text: as many carriage returns as it has lines.
  auto method_text = [&](std::uint32_t me, std::uint32_t& at, std::uint32_t& lines) {
    // Consumes as many carriage returns as the method has lines, stopping at text_end, and answers
    // the bytes consumed while moving `at` past them.
    const std::uint32_t start = at;
    lines = function_line_count(rd32(ws, me + mentry::Value), ws);
    for (std::uint32_t k = 0; k < lines && at < text_end; ++at)
      if (ws[at] == kCarriageReturn) ++k;
    return at - start;
  };
  // The first pass only sums lengths, so the header can be written before any member.
  std::uint32_t length = crec::Members;
  for (std::uint32_t i = 0, at = origin; i < n; ++i) {
    const std::uint32_t me = member_at(cls, i);
    const std::uint8_t kind = rd8(ws, me + mentry::Kind);
    const std::uint32_t v = rd32(ws, me + mentry::Value);
    std::uint32_t lines = 0;
    length += crec::Header;
    // A method adds its padded length beyond the 40 already counted. For example, 45 bytes of text
    // give text_record_length(85) = 88, adding 48.
    if (is_method_kind(kind)) length += text_record_length(crec::Header + method_text(me, at, lines)) - crec::Header;
    else if (kind == SYM_VAR && v != 0) length += rd32(ws, v + obj::Size);
  }
  std::uint8_t h[crec::Header + kFieldRoom] = {};
  // The count is every member, undefined ones included, matching the records written below.
  header(h, crec::KindClass, 0, n, length, symbol_name(entry, ws));
  const std::uint32_t parent = class_in_slot(rd32(ws, cls + pobj::ParentSlot), ws);
  const std::string pname = parent ? class_name(parent, ws) : std::string();
  const auto pn = static_cast<std::uint16_t>(std::min<std::size_t>(pname.size(), kMaxNameLength));
  // The buffer starts zeroed, so with no parent the length stays 0.
  std::memcpy(h + crec::Field, &pn, 2);
  std::memcpy(h + crec::Field + 2, pname.data(), pn);
  if (write_seq(sizeof h, h) != 0) return WriteResult::Failed;
  // The same walk of the captured text as the length pass, so each method takes the same bytes.
  for (std::uint32_t i = 0, at = origin; i < n; ++i) {
    const std::uint32_t me = member_at(cls, i);
    const std::uint8_t kind = rd8(ws, me + mentry::Kind);
    const std::uint32_t v = rd32(ws, me + mentry::Value);
    const std::string mname = token_name(rd16(ws, me + mentry::Token), ws);
    std::uint8_t m[crec::Header];
    std::uint8_t flags = rd8(ws, me + mentry::Access) & 7;
    if (is_method_kind(kind)) {
      std::uint32_t lines = 0;
      const std::uint32_t start = at;
      const std::uint32_t t = method_text(me, at, lines);
      const std::uint32_t own = text_record_length(crec::Header + t);
      // A method's flag byte adds to its access bits the function marks of its first line.
      flags |= rd8(ws, rd32(ws, me + mentry::Value) + fnl::Marks) & crec::FunctionMarks;
      header(m, kind, flags, lines, own, mname);
      // The padding own - 40 - t is always 1 to 4 bytes, so four zeros suffice.
      const std::uint8_t zeros[4] = {};
      if (write_seq(crec::Header, m) != 0 || write_seq(t, ws + start) != 0 ||
          write_seq(own - crec::Header - t, zeros) != 0)
        return WriteResult::Failed;
      continue;
    }
    // A property with a null value is written as undefined with no value bytes, matching the
    // soundness check's rule that such a member is exactly 40 bytes.
    const bool with_value = kind == SYM_VAR && v != 0;
    const std::uint32_t size = with_value ? rd32(ws, v + obj::Size) : 0;
    header(m, with_value ? SYM_VAR : SYM_UNDEF, flags, 0, crec::Header + size, mname);
    if (write_seq(crec::Header, m) != 0 || (with_value && write_seq(size, ws + v) != 0)) return WriteResult::Failed;
  }
  ++records;
  return WriteResult::Ok;
}

WriteResult write_referenced_instances(std::uint32_t value, std::uint32_t& records, std::uint32_t& instances,
                                       Ws ws) {
  // Nothing to follow without a value or without an object pool.
  if (value == 0 || object_pool(ws) == 0) return WriteResult::Ok;
  return write_instances_in(value, records, instances, 0, ws);
}

// ---- CopiedInstances ----

void CopiedInstances::begin(std::uint32_t n, Ws ws) {
  // With n of 0 no vectors are made, and find then answers 0 for all sources.
  room_ = n;
  used_ = 0;
  if (n == 0) return;
  const std::uint32_t shape[1] = {n};
  // Both vectors are zeroed, so unused entries read as no source and no instance.
  std::uint32_t a = new_array(ET_OBJREF, 1, shape, ws);
  std::memset(ws + array_data(a, ws), 0, 4 * std::size_t{n});
  wr8(ws, a + obj::Flags1, rd8(ws, a + obj::Flags1) | kRefsCounted);
  // The reference vector is stacked first and the source vector second; end pops them in the
  // reverse order.
  refs_ = stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | 1), 0, a}, ws);
  a = new_array(ET_INT, 1, shape, ws);
  std::memset(ws + array_data(a, ws), 0, 4 * std::size_t{n});
  sources_ = stack(StackEntry{static_cast<std::uint8_t>(kOwnsObject | 1), 0, a}, ws);
}

void CopiedInstances::end(Ws ws) {
  // Nothing was stacked when refs_ is 0.
  if (refs_ == 0) return;
  drop_stacked(ws);
  drop_stacked(ws);
  refs_ = sources_ = 0;
}

std::uint32_t CopiedInstances::find(std::uint32_t source, Ws ws) const {
  // A linear search over the pairs added so far; source 0 never matches.
  if (refs_ == 0 || source == 0) return 0;
  const std::uint32_t s = array_data(rd32(ws, sources_ + se::Value), ws);
  const std::uint32_t r = array_data(rd32(ws, refs_ + se::Value), ws);
  for (std::uint32_t i = 0; i < used_; ++i)
    if (rd32(ws, s + 4 * i) == source) return rd32(ws, r + 4 * i);
  return 0;
}

void CopiedInstances::add(std::uint32_t source, std::uint32_t made, Ws ws) {
  // More instances than begin allowed for is a system error.
  if (used_ >= room_) ZEMA_SYSTEM_ERROR(ws);
  // Source and made instance share an index in the two vectors.
  inc_object_reference_count(made, ws);
  wr32(ws, array_data(rd32(ws, sources_ + se::Value), ws) + 4 * used_, source);
  wr32(ws, array_data(rd32(ws, refs_ + se::Value), ws) + 4 * used_, made);
  ++used_;
}

void CopiedInstances::translate(std::uint32_t value, bool& nulled, Ws ws) const {
  // Every reference word is rewritten, to the made instance or to 0.
  each_reference_word(value, ws, [&](std::uint32_t word) {
    const std::uint32_t source = rd32(ws, word);
    const std::uint32_t made = find(source, ws);
    // A reference that was already null stays null without a warning.
    if (source != 0 && made == 0) nulled = true;
    wr32(ws, word, made);
  });
}

// ---- fixing ----

bool object_record_sound(std::uint32_t slot, Ws ws) {
  // Checks run from the outside in, so every later read falls within the record.
  const std::uint32_t total = record_length(slot, ws);
  const std::uint32_t rec = record_at(slot, ws);
  // The header's length must equal the vector's length, and at least the 72 bytes before the
  // members must be present.
  if (total < crec::Members || h32(ws, rec + crec::Length) != total) return false;
  const std::uint8_t kind = ws[rec + crec::Kind];
  if (kind != crec::KindClass && kind != crec::KindInstance) return false;
  auto name_ok = [&](std::uint32_t at, std::uint32_t n) {
    if (n == 0 || n > kMaxNameLength) return false;
    for (std::uint32_t i = 0; i < n; ++i)
      if (ws[at + i] == kBlank || ws[at + i] == kCarriageReturn) return false;
    return true;
  };
  // A name must be 1 to kMaxNameLength bytes long, with no blank or carriage return in it.
  if (!name_ok(rec + crec::Name, h16(ws, rec + crec::NameLength))) return false;
  if (kind == crec::KindClass) {
    const std::uint16_t pn = h16(ws, rec + crec::Field);
    if (pn != 0 && !name_ok(rec + crec::Field + 2, pn)) return false;
  } else if (h32(ws, rec + crec::Field) == 0) {
    return false;
  }
  // Each step keeps at ≤ total, since a member's length is at most total - at, so the subtractions
  // below cannot wrap.
  std::uint32_t at = crec::Members;
  const std::uint32_t count = h16(ws, rec + crec::Count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (total - at < crec::Header) return false;
    const std::uint32_t m = rec + at;
    const std::uint32_t length = h32(ws, m + crec::Length);
    // Each member needs at least a header, must fit in what remains, and must keep the next member
    // 4-byte aligned.
    if (length < crec::Header || length > total - at || length % 4 != 0) return false;
    if (!name_ok(m + crec::Name, h16(ws, m + crec::NameLength))) return false;
    const std::uint8_t mk = ws[m + crec::Kind];
    // Only access bits and function marks may be set, and properties and undefined members may not
    // carry function marks.
    if (ws[m + crec::Flags] & ~(crec::Access | crec::FunctionMarks)) return false;
    if ((mk == SYM_VAR || mk == SYM_UNDEF) && (ws[m + crec::Flags] & crec::FunctionMarks)) return false;
    // An instance record may hold only properties with values.
    if (kind == crec::KindInstance && mk != SYM_VAR) return false;
    if (mk == SYM_VAR) {
      if (!value_sound(ws + m + crec::Header, length - crec::Header)) return false;
    } else if (mk == SYM_UNDEF) {
      if (length != crec::Header) return false;
    } else {
      if (!defined_function_type(mk)) return false;
      // As many lines as counted, each ended, within the member.
      const std::uint32_t lines = h16(ws, m + crec::Count);
      // For example, a count of 3 with only two carriage returns before the member's end is
      // rejected.
      std::uint32_t k = 0, p = crec::Header;
      for (; p < length && k < lines; ++p)
        if (ws[m + p] == kCarriageReturn) ++k;
      if (lines == 0 || k != lines) return false;
    }
    at += length;
  }
  // The members must end exactly at the record's end.
  return at == total;
}

FixObject fix_class_record(std::uint32_t slot, CopiedInstances& made, ObjectWarnings& w, Ws ws) {
  std::uint32_t rec = record_at(slot, ws);
  const std::string name(reinterpret_cast<const char*>(ws + rec + crec::Name), h16(ws, rec + crec::NameLength));
  const std::string parent(reinterpret_cast<const char*>(ws + rec + crec::Field + 2), h16(ws, rec + crec::Field));
  // The parent must already be a class here; otherwise the class is reported and left out, and Ok
  // lets the copy go on.
  if (!parent.empty() &&
      class_def_from_name(reinterpret_cast<const std::uint8_t*>(parent.data()), static_cast<std::uint32_t>(parent.size()),
                          ws) == 0) {
    // Each name is cut to at most 38 bytes of UTF-8.
    const std::string text = "Class " + internal_to_utf8(name).substr(0, 38) + " not copied, missing parent class " +
                             internal_to_utf8(parent).substr(0, 38);
    ldprt(utf8_to_internal(text), ws);
    cdisp(kCarriageReturn, ws);
    return FixObject::Ok;
  }
  // The class and its methods through its text; it replaces a class of the name in its own slot.
  const std::string head = name + (parent.empty() ? "" : internal_text(" : ") + parent) + internal_text(" {");
  // For example, the head is "Shape : Base {" with a parent, or "Shape {" without one.
  ClassRecordLines lines(slot, head);
  std::uint32_t entry = 0;
  // Only a negative answer from fix_definition is taken as the class made; the class is then found
  // by its name.
  const std::uint32_t cls = fix_definition(lines, false, 0, &entry, ws) < 0
                                ? class_def_from_name(reinterpret_cast<const std::uint8_t*>(name.data()),
                                                      static_cast<std::uint32_t>(name.size()), ws)
                                : 0;
  if (cls == 0) {
    ldprt(utf8_to_internal("Error creating class " + internal_to_utf8(name)), ws);
    cdisp(kCarriageReturn, ws);
    return FixObject::Refused;
  }
  // The class is named by its pool slot in the calls below.
  const std::uint32_t cls_slot = rd32(ws, cls + pobj::OwnSlot);
  // Properties with their values, then every member's access flags.
  rec = record_at(slot, ws);
  // From here on the record is read again each time, and members are tracked by relative offset,
  // since copying values and entering names allocate.
  const std::uint32_t count = h16(ws, rec + crec::Count);
  for (std::uint32_t i = 0, at = crec::Members; i < count; ++i) {
    rec = record_at(slot, ws);
    const std::uint32_t m = rec + at;
    const std::uint32_t length = h32(ws, m + crec::Length);
    const std::uint8_t kind = ws[m + crec::Kind];
    const std::uint8_t access = ws[m + crec::Flags] & 7;
    // The soundness check keeps mn within kMaxNameLength.
    std::uint8_t mname[kMaxNameLength];
    const std::uint32_t mn = h16(ws, m + crec::NameLength);
    // The name is copied out before enter_member_name, which uses the name buffer and may move the
    // record.
    std::memcpy(mname, ws + m + crec::Name, mn);
    const std::uint32_t member_at_rel = at;
    at += length;
    const std::uint32_t token = enter_member_name(mname, mn, ws);
    // The copy stops at the first name that finds no room.
    if (token == 0) return FixObject::SymbolsFull;
    if (kind == SYM_VAR) {
      const std::uint32_t v = stack_value_copy(slot, member_at_rel + crec::Header, length - crec::Header, ws);
      // References are translated before the value is set, so it refers to instances made here.
      made.translate(rd32(ws, v + se::Value), w.reference_nulled, ws);
      // The copy itself becomes the member's value (the stack entry left holding nothing).
      const int rc =
          set_named_class_property(cls_slot, static_cast<std::uint16_t>(token), rd32(ws, v + se::Value), ws, true);
      drop_stacked(ws);
      if (rc != 0) return FixObject::Refused;
    } else if (kind == SYM_UNDEF) {
      if (set_named_class_property(cls_slot, static_cast<std::uint16_t>(token), 0, ws) != 0) return FixObject::Refused;
    }
    // Access bits are set for every member, methods included.
    set_member_details(cls_slot, static_cast<std::uint16_t>(token), access, ws);
  }
  return FixObject::Ok;
}

FixObject fix_instance_record(std::uint32_t slot, CopiedInstances& made, ObjectWarnings& w, Ws ws) {
  std::uint32_t rec = record_at(slot, ws);
  const std::uint32_t cls = class_def_from_name(ws + rec + crec::Name, h16(ws, rec + crec::NameLength), ws);
  // No instance is made, and references to its source slot become null.
  if (cls == 0 || rd32(ws, cls + pobj::NameSymbol) == 0) return FixObject::Ok;  // references to it become null
  const std::uint32_t inst = create_apl_instance(rd32(ws, cls + pobj::OwnSlot), ws);
  rec = record_at(slot, ws);
  // Added before its fields are filled, so a field referring to this very instance translates to
  // it.
  made.add(h32(ws, rec + crec::Field), inst, ws);
  const std::uint32_t count = h16(ws, rec + crec::Count);
  for (std::uint32_t i = 0, at = crec::Members; i < count; ++i) {
    rec = record_at(slot, ws);
    const std::uint32_t m = rec + at;
    const std::uint32_t length = h32(ws, m + crec::Length);
    const std::uint32_t member_at_rel = at;
    at += length;
    // Field names are only looked up, never entered; an unknown name cannot be a member of the
    // class.
    std::uint32_t first_free = 0, found = 0;
    const std::uint32_t mn = h16(ws, m + crec::NameLength);
    std::memcpy(ws + kNameBuffer, ws + m + crec::Name, mn);
    const bool known = symfnd(first_free, found, mn, ws) == 0;
    const MemberRef mr = known ? internal_class_member(static_cast<std::uint16_t>(token_of_table_offset(found)), inst, ws)
                               : MemberRef{};
    // A field that is not a per-instance property of the class here is left out, with a warning.
    if (!known || (mr.kind != SYM_VAR && mr.kind != SYM_UNDEF) || (mr.access & kClassWide)) {
      w.property_dropped = true;
      continue;
    }
    const auto token = static_cast<std::uint16_t>(token_of_table_offset(found));
    const std::uint32_t v = stack_value_copy(slot, member_at_rel + crec::Header, length - crec::Header, ws);
    made.translate(rd32(ws, v + se::Value), w.reference_nulled, ws);
    // The member's own access is passed, and the stack entry's value word is given as the value's
    // place.
    const int rc = internal_assign_property(inst, token, v + se::Value, mr.access, ws, true);
    drop_stacked(ws);
    if (rc != 0) return FixObject::Refused;
  }
  return FixObject::Ok;
}

}  // namespace zema
