// Classes by name for the host: see class_access.h.
#include "interpreter/sysfns/class_access.h"

#include <cstring>

#include "interpreter/engine/classes.h"
#include "interpreter/engine/properties.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/sysfns/class_text.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"

namespace zema::class_access {

namespace {

// A member name is accepted only when its size is below this, so 31 characters or more are
// refused.
constexpr std::uint32_t kMemberNameLimit = 31;  // member names must be shorter
// Extra free bytes set_named_class_property asks for beyond the class's and the value's sizes.
constexpr std::uint32_t kRoomBeyond = 1024;

using Guard = std::lock_guard<std::recursive_mutex>;

// The symbol entry of a name (at most 30 characters), 0 when it is not in
// the table.
std::uint32_t find_symbol(std::string_view name, Ws ws) {
  // An empty or overlong name answers 0 without touching the name buffer or the table.
  if (name.empty() || name.size() > kMaxNameLength) return 0;
  // symfnd reads the name from the workspace's name buffer, so this overwrites whatever the buffer
  // held.
  std::memcpy(ws + kNameBuffer, name.data(), name.size());
  std::uint32_t first_free = 0, found = 0;
  // A nonzero answer from symfnd means the name was not found; only a zero answer yields an entry.
  if (symfnd(first_free, found, static_cast<std::uint32_t>(name.size()), ws) != 0) return 0;
  return entry_of_table_offset(found);
}

std::uint16_t token_of(std::uint32_t entry) { return static_cast<std::uint16_t>(token_of_entry(entry)); }

// The class object named `cls`, 0 when it names no class.
std::uint32_t class_def_from_name(std::string_view cls, Ws ws) {
  const std::uint32_t e = find_symbol(cls, ws);
  return e != 0 ? class_def_from_symidx(token_of(e), ws) : 0;
}

std::uint32_t entry_at(std::uint32_t cls, std::uint32_t i) { return cls + pobj::Entries + mentry::Size * i; }

// "Class.member" split at its first dot; false without a dot.
bool split(std::string_view combined, std::string_view& cls, std::string_view& member) {
  // The split is at the first dot, so "A.b.c" gives class "A" and member "b.c".
  const std::size_t dot = combined.find('.');
  if (dot == std::string_view::npos) return false;
  cls = combined.substr(0, dot);
  member = combined.substr(dot + 1);
  return true;
}

// An error raised inside a routine becomes its answer; the error state
// seen by APL stays as it was.
class KeptErrorState {
 public:
  // The ⎕ET parts, the error code and the error number are snapshotted here. The destructor writes
  // them back on every exit, including a return from a catch block.
  explicit KeptErrorState(Ws ws)
      : ws_(ws),
        major_(rd16(ws, hdr::EtMajor)),
        minor_(rd16(ws, hdr::EtMinor)),
        code_(rd16(ws, hdr::ErrorCode)),
        number_(rd32(ws, hdr::ErrorNumber)) {}
  ~KeptErrorState() {
    wr16(ws_, hdr::EtMajor, major_);
    wr16(ws_, hdr::EtMinor, minor_);
    wr16(ws_, hdr::ErrorCode, code_);
    wr32(ws_, hdr::ErrorNumber, number_);
  }
  KeptErrorState(const KeptErrorState&) = delete;
  KeptErrorState& operator=(const KeptErrorState&) = delete;

 private:
  Ws ws_;
  std::uint16_t major_, minor_, code_;
  std::uint32_t number_;
};

// The symbol entry of a member name, entered when new (type 15, no uses:
// the member takes the first).
std::uint32_t enter_member_name(std::string_view name, Ws ws) {
  // No length check is done here; the only caller refuses empty or overlong names first.
  std::memcpy(ws + kNameBuffer, name.data(), name.size());
  return enter_buffer_name(static_cast<std::uint32_t>(name.size()), ws);
}

// Whether `off` is a live array object of the heap.
bool heap_array(std::uint32_t off, Ws ws) {
  // The offset must lie between the symbol table's start and the heap top, with room for a 12-byte
  // header.
  if (off < kSymtabStart || off + 12 > rd32(ws, hdr::HeapTop)) return false;
  // The released flag in the first byte marks a freed block, which is never taken as a value.
  if (rd8(ws, off) & kReleased) return false;
  const std::uint8_t t = rd8(ws, off + obj::Type);
  return t == ET_BOOL || t == ET_INT || t == ET_FLOAT || t == ET_CHAR || t == ET_OBJREF || t == ET_NESTED;
}

}  // namespace

std::recursive_mutex& class_access_mutex() {
  // A function-local static, so one mutex is built on first use and shared by every routine here.
  static std::recursive_mutex m;
  return m;
}

const std::uint8_t* get_named_class_member(std::string_view cls, std::string_view member, std::uint8_t* kind,
                                           bool ancestors, Ws ws) {
  Guard g(class_access_mutex());
  *kind = 0xFF;
  const std::uint32_t c = class_def_from_name(cls, ws);
  if (c == 0 || member.size() >= kMemberNameLimit) return nullptr;
  const std::uint32_t e = find_symbol(member, ws);
  if (e == 0) return nullptr;
  MemberRef m;
  if (ancestors) {
    // With ancestors, the lookup goes through the class's own pool slot, so internal_class_member
    // can climb the parent chain.
    m = internal_class_member(token_of(e), rd32(ws, c + pobj::OwnSlot), ws);
  } else if (const int i = own_member_index(c, token_of(e), ws); i >= 0) {
    const std::uint32_t me = entry_at(c, static_cast<std::uint32_t>(i));
    m.kind = rd8(ws, me + mentry::Kind);
    // A property without a value reads as address 0, whatever the value word holds.
    m.value = m.kind == SYM_UNDEF ? 0 : rd32(ws, me + mentry::Value);
  }
  if (m.kind == 0xFF) return nullptr;
  *kind = m.kind == SYM_UNDEF ? static_cast<std::uint8_t>(SYM_VAR) : m.kind;
  return m.value != 0 ? ws + m.value : nullptr;
}

const std::uint8_t* get_named_instance_property(std::uint32_t slot, std::string_view member, Ws ws) {
  Guard g(class_access_mutex());
  if (member.size() >= kMemberNameLimit) return nullptr;
  const std::uint32_t e = find_symbol(member, ws);
  const std::uint32_t p = object_pool(ws);
  // Slot 0, or a slot at or beyond the pool's capacity, is refused before the pool is searched.
  if (e == 0 || p == 0 || slot == 0 || slot >= rd32(ws, p + pool::Capacity)) return nullptr;
  const std::uint32_t off = find_object_instance(slot, ws);
  // A nonzero architecture byte means the slot holds no APL object.
  if (off == 0 || rd8(ws, off + pobj::Arch) != 0) return nullptr;
  if (rd8(ws, off + obj::Type) == ET_INSTANCE) {
    // The instance's own property entries first.
    const std::uint32_t n = rd32(ws, off + pobj::Count);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t me = entry_at(off, i);
      // The first entry with the token decides the answer. A valueless own entry answers null
      // without falling back to the class.
      if (rd16(ws, me + mentry::Token) != token_of(e)) continue;
      const std::uint32_t v = rd8(ws, me + mentry::Kind) == SYM_UNDEF ? 0 : rd32(ws, me + mentry::Value);
      return v != 0 ? ws + v : nullptr;
    }
  }
  const MemberRef m = internal_class_member(token_of(e), slot, ws);
  return m.value != 0 ? ws + m.value : nullptr;
}

int set_named_instance_property(std::uint32_t slot, std::string_view member, std::uint32_t value_word, Ws ws) {
  Guard g(class_access_mutex());
  // Unlike the readers, an empty name is refused here as DOMAIN ERROR.
  if (member.empty() || member.size() >= kMemberNameLimit) return E_DOMAIN;
  const std::uint32_t p = object_pool(ws);
  if (p == 0 || slot == 0 || slot >= rd32(ws, p + pool::Capacity)) return E_DOMAIN;
  const std::uint32_t off = find_object_instance(slot, ws);
  if (off == 0 || rd8(ws, off + pobj::Arch) != 0) return E_DOMAIN;
  const std::uint32_t e = find_symbol(member, ws);
  if (e == 0) return E_VALUE;
  const MemberRef m = internal_class_member(token_of(e), slot, ws);
  if (m.kind == 0xFF) return E_VALUE;
  // Only properties are writable: a variable, or an undefined entry (a property without value),
  // and not marked read-only.
  if ((m.kind != SYM_VAR && m.kind != SYM_UNDEF) || (m.access & kReadOnly)) return E_DOMAIN;
  // Declared before the try block, so its destructor runs after the catch block has returned the
  // code, restoring ⎕ET and the error number.
  KeptErrorState kept(ws);
  try {
    return internal_assign_property(slot, token_of(e), value_word, m.access, ws);
  } catch (const AplError& err) {
    return err.code;
  }
}

int set_named_class_property(std::string_view cls, std::string_view member, const std::uint8_t* value, Ws ws) {
  Guard g(class_access_mutex());
  const std::uint32_t c = class_def_from_name(cls, ws);
  if (c == 0) return E_DOMAIN;
  std::uint32_t v = 0;
  if (value != nullptr) {
    // A pointer below the workspace base cannot be an offset, so it is refused before the
    // subtraction.
    if (value < ws) return E_DOMAIN;
    v = static_cast<std::uint32_t>(value - ws);
    if (!heap_array(v, ws)) return E_DOMAIN;
  }
  // The sum is taken in 64 bits. For example, a 200-byte class and a 48-byte value need 1272
  // bytes.
  const std::uint64_t needed = std::uint64_t(rd32(ws, c + obj::Size)) + (v ? rd32(ws, v + obj::Size) : 0) + kRoomBeyond;
  // Garbage counts as room here, since it can be reclaimed by compaction.
  if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) + rd32(ws, hdr::Garbage) < needed) return E_WS_FULL;
  // This check comes after the room check, so an overlong name in a full workspace answers WS
  // FULL.
  if (member.empty() || member.size() >= kMemberNameLimit) return E_DOMAIN;
  KeptErrorState kept(ws);
  try {
    const std::uint32_t slot = rd32(ws, c + pobj::OwnSlot);
    // Entering a new name can raise SYMBOL TABLE FULL; the catch turns that into its code.
    const std::uint32_t e = enter_member_name(member, ws);
    // A name whose use count is already at the maximum could not gain the member's use.
    if (rd16(ws, e + sym::Uses) == kMaxUses) return E_SYSTEM_LIMIT;
    const int code = zema::set_named_class_property(slot, token_of(e), v, ws);
    // A name entered just now and refused keeps no entry.
    if (rd16(ws, e + sym::Uses) == 0 && (rd8(ws, e + sym::Type) & kSymTypeMask) == SYM_UNDEF) {
      wr16(ws, e + sym::Uses, 1);
      clnus2(e, ws);
    }
    return code;
  } catch (const AplError& err) {
    return err.code;
  }
}

std::uint8_t get_member_details(std::string_view combined, Ws ws) {
  Guard g(class_access_mutex());
  std::string_view cls, member;
  if (!split(combined, cls, member) || member.size() >= kMemberNameLimit) return 0;
  const std::uint32_t c = class_def_from_name(cls, ws);
  const std::uint32_t e = c != 0 ? find_symbol(member, ws) : 0;
  if (e == 0) return 0;
  const int i = own_member_index(c, token_of(e), ws);
  // Only the low three access bits are answered. A name that is not the class's own member also
  // gives 0, the same as no flags set.
  return i < 0 ? 0 : rd8(ws, entry_at(c, static_cast<std::uint32_t>(i)) + mentry::Access) & 7;
}

int set_member_details(std::string_view combined, std::uint8_t flags, Ws ws) {
  Guard g(class_access_mutex());
  std::string_view cls, member;
  if (!split(combined, cls, member)) return E_DOMAIN;
  const std::uint32_t c = class_def_from_name(cls, ws);
  if (c == 0) return E_DOMAIN;
  // An overlong member name is LENGTH ERROR here, where the other routines answer DOMAIN ERROR.
  if (member.size() >= kMemberNameLimit) return E_LENGTH;
  const std::uint32_t e = find_symbol(member, ws);
  if (e == 0) return E_VALUE;
  const int code = zema::set_member_details(rd32(ws, c + pobj::OwnSlot), token_of(e), flags & 7, ws);
  // The class is stamped only when the flags were actually set.
  if (code == 0) stamp_class(c, ws);
  return code;
}

int reparent_named_class(std::string_view cls, std::string_view parent, Ws ws) {
  Guard g(class_access_mutex());
  const std::uint32_t c = class_def_from_name(cls, ws);
  if (c == 0) return E_VALUE;
  std::uint32_t parent_slot = 0;
  if (!parent.empty()) {
    const std::uint32_t p = class_def_from_name(parent, ws);
    if (p == 0) return E_VALUE;
    parent_slot = rd32(ws, p + pobj::OwnSlot);
    // The new parent's line of ancestors must not pass through the class
    // (at most one step per pool slot).
    const std::uint32_t self = rd32(ws, c + pobj::OwnSlot);
    std::uint32_t s = parent_slot;
    // The walk is bounded by the pool's capacity, so a chain that loops cannot hang it.
    for (std::uint32_t steps = rd32(ws, object_pool(ws) + pool::Capacity); s != 0 && steps > 0; --steps) {
      // For example, when B's parent is A, reparenting A under B walks from B to A and refuses,
      // changing nothing.
      if (s == self) return E_DOMAIN;
      const std::uint32_t a = class_in_slot(s, ws);
      // A slot holding no class ends the walk.
      s = a != 0 ? rd32(ws, a + pobj::ParentSlot) : 0;
    }
  }
  // An empty parent leaves parent_slot at 0, so the class gets no parent.
  wr32(ws, c + pobj::ParentSlot, parent_slot);
  stamp_class(c, ws);
  return 0;
}

int erase_named_member(std::string_view cls, std::string_view member, Ws ws) {
  Guard g(class_access_mutex());
  // The class name gets the same length limit as the member name, before either is looked up.
  if (cls.size() >= kMemberNameLimit || member.size() >= kMemberNameLimit) return E_DOMAIN;
  const std::uint32_t ce = find_symbol(cls, ws);
  const std::uint32_t me = find_symbol(member, ws);
  if (ce == 0 || me == 0) return E_VALUE;
  const std::uint32_t c = class_def_from_symidx(token_of(ce), ws);
  // A known name that is not a class is DOMAIN ERROR, while an unknown name is VALUE ERROR.
  if (c == 0) return E_DOMAIN;
  const int i = own_member_index(c, token_of(me), ws);
  if (i < 0) return E_VALUE;
  // A method's lines go first: the member entry holds only the header.
  const std::uint32_t m = entry_at(c, static_cast<std::uint32_t>(i));
  if (defined_function_type(rd8(ws, m + mentry::Kind))) {
    const std::uint32_t fn = rd32(ws, m + mentry::Value);
    // The entry is emptied before erasfn frees the lines, so it never refers to the freed header.
    wr32(ws, m + mentry::Value, 0);
    wr8(ws, m + mentry::Kind, SYM_UNDEF);
    erasfn(fn, ws);
  }
  return delete_class_member(token_of(ce), token_of(me), ws);
}

std::string get_class_text(std::string_view cls, Ws ws) {
  Guard g(class_access_mutex());
  const std::uint32_t e = find_symbol(cls, ws);
  // An unknown name and a failure inside give the same empty string.
  if (e == 0) return {};
  KeptErrorState kept(ws);
  try {
    const std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    if (!get_class_text_form(token_of(e), &text, &length, ws)) return {};
    // The text is copied out while the lock is held, since its address is only good until the
    // interpreter runs or allocates.
    return std::string(reinterpret_cast<const char*>(text), length);
  } catch (const AplError&) {
    return {};
  }
}

char* output_sym_name(char* out, std::uint16_t token, Ws ws) {
  const std::string name = symbol_name(entry_of_token(token), ws);
  // Names are cut to kMaxNameLength, so out needs one byte more than that for the zero.
  const std::size_t n = name.size() < kMaxNameLength ? name.size() : kMaxNameLength;
  std::memcpy(out, name.data(), n);
  out[n] = 0;
  // Answering the terminator's address lets a caller append more text after the name.
  return out + n;
}

}  // namespace zema::class_access
