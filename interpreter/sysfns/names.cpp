// Names as text and the erasure of a name's object.
#include "interpreter/sysfns/names.h"

#include <cstring>

#include "interpreter/engine/assign.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/current_members.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// A ⎕ name of `k` characters (⎕ first) at `text`: a system variable among
// the fixed entries, or a system function (in the bucket area when some
// line has used it).
NameRef look_up_system_name(const std::uint8_t* text, std::uint32_t k, NameRef ref, Ws ws) {
  // Longer names match neither a fixed entry nor a system function: `ref` comes back as its caller
  // left it, Invalid. The zeroed buffer means that characters past the name read as zero, both in
  // the packed key and for system_function_number.
  if (k > 12) return ref;
  std::uint8_t buf[12] = {};
  std::memcpy(buf, text, k);
  if (k <= 3) {
    // The key holds the length in the top byte and up to three characters with bit 7 cleared; a
    // two-character name leaves the lowest byte zero. It is compared with the Name word of each
    // fixed entry that has a nonzero Length.
    const std::uint32_t packed = (k << 24) | (std::uint32_t(buf[0] & 0x7F) << 16) | (std::uint32_t(buf[1] & 0x7F) << 8) |
                                 std::uint32_t(buf[2] & 0x7F);
    for (std::uint32_t i = 0; i < kSymtabFixed; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      if (rd8(ws, e + sym::Length) != 0 && rd32(ws, e + sym::Name) == packed) {
        ref.kind = NameKind::Found;
        ref.entry = e;
        ref.type = rd8(ws, e + sym::Type) & kSymTypeMask;
        return ref;
      }
    }
  }
  // A negative number means no system function has this name, so the text stays Invalid.
  const int n = system_function_number(buf);
  if (n < 0) return ref;
  // symfnd finds its name in the name buffer. A system function some line has used already has an
  // entry there and is Found; otherwise it is System, its type chosen by whether the function
  // takes arguments.
  std::memcpy(ws + kNameBuffer, text, k);
  std::uint32_t first_free = 0, found = 0;
  if (symfnd(first_free, found, k, ws) == 0) {
    ref.kind = NameKind::Found;
    ref.entry = entry_of_table_offset(found);
    ref.type = rd8(ws, ref.entry + sym::Type) & kSymTypeMask;
    return ref;
  }
  ref.kind = NameKind::System;
  ref.type = system_function_takes_arguments(n) ? SYM_SYSFN : SYM_SYSFN0;
  return ref;
}

// The record of a state-indicator frame that localises `token`, 0 when none.
bool frame_records_name(std::uint32_t frame, std::uint16_t token, Ws ws) {
  // The Count field holds one less than the number of records. Record i lies RecordSize × (i + 1)
  // bytes below the frame; a record with bit 7 of its first byte set is skipped, otherwise its
  // token at +2 is compared.
  const std::int32_t count = rdi16(ws, frame + siframe::Count) + 1;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t r = frame - siframe::RecordSize * static_cast<std::uint32_t>(i + 1);
    if (!(rd8(ws, r) & 0x80) && rd16(ws, r + 2) == token) return true;
  }
  return false;
}

}  // namespace

bool name_char(std::uint8_t c) { return cmpalp(c) || cmpdig(c) || c == ich::Underbar || c == ich::HighMinus; }

// The empty result stands whenever there is no current instance, the symbol's type can never be a
// member, or a local of the running level hides the name.
CurrentMember current_member_of(std::uint32_t entry, Ws ws) {
  if (rd32(ws, hdr::CurrentInstance) == 0) return {};
  if (never_member(rd8(ws, entry + sym::Type) & kSymTypeMask)) return {};
  const auto token = static_cast<std::uint16_t>(token_of_entry(entry));
  if (local_of_running_level(token, ws)) return {};
  return find_current_class_member(token, 0, ws);
}

namespace {

// The pool slot of the object the name of symbol entry `entry` holds, for
// object.member: a class name's class; a variable (or, in a method, a
// property of the current object) holding one reference, as a scalar or a
// one-item vector; 0 otherwise.
std::uint32_t object_named(std::uint32_t entry, Ws ws) {
  std::uint32_t value = 0;
  // A name standing for a member of the current object is read through the member's word; a member
  // with no word gives 0.
  if (const CurrentMember m = current_member_of(entry, ws); m.kind != 0xFF) {
    if (m.word == 0) return 0;
    value = rd32(ws, m.word);
  } else {
    const std::uint8_t type = rd8(ws, entry + sym::Type) & kSymTypeMask;
    if (type != SYM_VAR && type != SYM_CLASS) return 0;
    value = rd32(ws, entry + sym::Value);
  }
  // A two-item reference vector, a rank-2 array or any other element type gives 0.
  if (value == 0 || array_type(value, ws) != ET_OBJREF || array_rank(value, ws) > 1 || array_count(value, ws) != 1)
    return 0;
  return rd32(ws, array_data(value, ws));
}

}  // namespace

DottedMember dotted_member(const std::uint8_t* text, std::uint32_t n, Ws ws) {
  // `dot` equal to `n` means no point seen yet; a second point makes the text no dotted member.
  std::uint32_t dot = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (text[i] != ich::Point) continue;
    if (dot != n) return {};
    dot = i;
  }
  if (dot == n) return {};
  const NameRef object = look_up_name(text, dot, ws);
  // The object name must end right at the point (no blank before it) and may not be a ⎕ name; the
  // member's text must start right after the point.
  if (object.kind != NameKind::Found || object.start + object.length != dot || text[object.start] == kQuadChar)
    return {};
  const NameRef member = look_up_name(text + dot + 1, n - dot - 1, ws);
  if (member.kind != NameKind::Found || member.start != 0 || text[dot + 1] == kQuadChar) return {};
  const std::uint32_t slot = object_named(object.entry, ws);
  if (slot == 0 || !object_slot_live(slot, ws)) return {};
  // A nonzero Arch byte in the object's instance rejects it like a dead slot.
  if (rd8(ws, find_object_instance(slot, ws) + pobj::Arch) != 0) return {};
  DottedMember d;
  d.token = static_cast<std::uint16_t>(token_of_entry(member.entry));
  d.member = internal_class_member(d.token, slot, ws);
  // As in A.A, both parts resolve to the same symbol entry.
  d.named_as_object = member.entry == object.entry;
  return d;
}

std::uint32_t FunctionPlace::header(Ws ws) const {
  if (entry != 0) return rd32(ws, entry + sym::Value);
  // A member's class is found again from its slot and the member's index looked up each time; no
  // class or a negative index gives 0.
  const std::uint32_t cls = class_in_slot(cls_slot, ws);
  const int i = cls == 0 ? -1 : own_member_index(cls, token, ws);
  if (i < 0) return 0;
  return rd32(ws, cls + pobj::Entries + mentry::Size * static_cast<std::uint32_t>(i) + mentry::Value);
}

FunctionPlace function_place(const std::uint8_t* text, std::uint32_t n, Ws ws) {
  FunctionPlace f;
  const NameRef ref = look_up_name(text, n, ws);
  if (ref.kind == NameKind::Found) {
    if (defined_function_type(ref.type)) f.entry = ref.entry;
  } else if (ref.kind == NameKind::Invalid) {
    // Only text that is not one valid name can be a dotted member; a Found name of another type is
    // simply not found.
    const DottedMember d = dotted_member(text, n, ws);
    // The member must also hold a value: a member without one gives no place.
    if (d.member.kind != 0xFF && defined_function_type(d.member.kind) && d.member.value != 0) {
      f.cls_slot = d.member.owner;
      f.token = d.token;
    }
  }
  return f;
}

NameRef look_up_name(const std::uint8_t* text, std::uint32_t n, Ws ws) {
  NameRef ref;
  std::uint32_t i = 0;
  while (i < n && is_blank(text[i])) ++i;
  std::uint32_t end = n;
  while (end > i && is_blank(text[end - 1])) --end;
  // Blanks only, or no characters, leave the kind Empty with start and length 0.
  if (i == end) return ref;
  ref.start = i;
  ref.length = end - i;
  // Every return from here without a lookup leaves the text Invalid.
  ref.kind = NameKind::Invalid;
  if (text[i] == kQuadChar) {
    for (std::uint32_t j = i + 1; j < end; ++j)
      if (!name_char(text[j])) return ref;
    // ⎕ alone is no name.
    if (end - i < 2) return ref;
    return look_up_system_name(text + i, end - i, ref, ws);
  }
  if (!cmpalp(text[i])) return ref;
  for (std::uint32_t j = i + 1; j < end; ++j)
    if (!name_char(text[j])) return ref;
  // The lookup uses at most kMaxNameLength characters, while `length` keeps the whole name's
  // length.
  const std::uint32_t k = ref.length < kMaxNameLength ? ref.length : kMaxNameLength;
  std::memcpy(ws + kNameBuffer, text + i, k);
  std::uint32_t first_free = 0, found = 0;
  if (symfnd(first_free, found, k, ws) != 0) {
    ref.kind = NameKind::Unknown;
    return ref;
  }
  ref.kind = NameKind::Found;
  ref.entry = entry_of_table_offset(found);
  ref.type = rd8(ws, ref.entry + sym::Type) & kSymTypeMask;
  return ref;
}

std::uint32_t enter_buffer_name(std::uint32_t length, Ws ws) {
  // A name already in the table gives its entry and nothing changes.
  if (length > kMaxNameLength) length = kMaxNameLength;
  std::uint32_t first_free = 0, found = 0;
  if (symfnd(first_free, found, length, ws) == 0) return entry_of_table_offset(found);
  // first_free 0 means that no free slot is left.
  if (first_free == 0) symtab_full(ws);
  // The limit is the stack pointer rounded down to a multiple of 4: 1007 becomes 1004.
  wr32(ws, hdr::TokenAreaLimit, rd32(ws, hdr::StackPointer) & ~3u);
  // Names over three characters need a name object on the heap, which must fit, with 100 bytes to
  // spare, below the stack pointer; shorter names skip this test.
  if (length > 3 && rd32(ws, hdr::HeapTop) + name_object_size(length) + 100 > rd32(ws, hdr::StackPointer)) ws_full(ws);
  const std::uint32_t entry = entry_of_table_offset(syment(first_free, length, ws));
  fxnms(ws);
  return entry;
}

NameRows name_rows(SfArg arg, Ws ws) {
  const std::uint32_t a = arg.array(ws);
  // The type is checked before the rank, so a numeric rank-3 argument gives DOMAIN ERROR.
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  const std::uint32_t rank = array_rank(a, ws);
  if (rank > 2) ranker(ws);
  NameRows r;
  r.matrix = rank == 2;
  // A 3 × 5 matrix gives 3 rows of 5 columns, a 7-character vector 1 row of 7.
  r.rows = rank == 2 ? array_axis(a, 0, ws) : 1;
  r.columns = rank == 0 ? 1 : array_axis(a, rank - 1, ws);
  return r;
}

const std::uint8_t* name_row(SfArg arg, const NameRows& rows, std::uint32_t i, Ws ws) {
  // Rows lie one after another, `columns` characters apart; the product is formed in 64 bits.
  return ws + array_data(arg.array(ws), ws) + std::uint64_t(i) * rows.columns;
}

bool function_erasable(std::uint32_t entry, Ws ws) {
  const auto token = static_cast<std::uint16_t>(token_of_entry(entry));
  // Starts from the running level's function and walks outwards: a frame localising the name
  // answers true, a level running it answers false, and otherwise the frame's own running token is
  // taken for the next level out. Past the last frame only the outermost running function is
  // checked.
  std::uint16_t running = rd16(ws, hdr::RunningToken);
  for (std::uint32_t link = rd32(ws, hdr::SiLink); rd32(ws, link) != 0; link = rd32(ws, link)) {
    const std::uint32_t frame = link - siframe::Link;
    if (frame_records_name(frame, token, ws)) return true;
    if (running == token) return false;
    running = rd16(ws, frame + siframe::RunningToken);
  }
  return running != token;
}

void erasfn(std::uint32_t header, Ws ws) {
  while (header) {
    // The link is read and cleared first, so freeing one line never follows the chain on its own.
    const std::uint32_t next = rd32(ws, header + fnl::Next);
    wr32(ws, header + fnl::Next, 0);
    mgarb(header, ws);
    header = next;
  }
}

bool erase_object(std::uint32_t entry, Ws ws) {
  if (rd8(ws, entry + sym::Length) == 0) return false;  // an entry already given up
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  const std::uint8_t type = type_byte & kSymTypeMask;
  // Only an entry without the localisation bit gives up a counted use.
  const bool counted = !(type_byte & kSymLocalFlag);
  if (type == SYM_VAR || type == SYM_SHARED) {
    // A shared variable's share ends with its record (processor at +8,
    // share id at +12). The room for readers' copies may compact: the
    // value is read after it.
    if (type == SYM_VAR) reserve_for_name_readers(entry, ws);
    const std::uint32_t value = rd32(ws, entry + sym::Value);
    // The share ends before the value word is cleared and the value released.
    if (type == SYM_SHARED && value) sup_svr(rdi32(ws, value + 8), rd32(ws, value + 12));
    wr32(ws, entry + sym::Value, 0);
    wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_UNDEF);
    // A value that settle_name_readers hands on to a pending reader is not freed.
    if (value && !settle_name_readers(entry, value, 0, ws)) mgarb(value, ws);
    if (counted) clnus2(entry, ws);
    return true;
  }
  // A localised class name falls through to false.
  if (type == SYM_CLASS && !(type_byte & kSymLocalFlag)) return erase_class_name(entry, ws);
  if (is_function_type(type)) {
    if (!function_erasable(entry, ws)) return false;
    // The lines' own symbol uses (the header's name among them) go with them.
    const std::uint32_t value = rd32(ws, entry + sym::Value);
    // The entry is emptied before its lines are freed.
    wr32(ws, entry + sym::Value, 0);
    wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_UNDEF);
    erasfn(value, ws);
    return true;
  }
  return false;
}

}  // namespace zema
