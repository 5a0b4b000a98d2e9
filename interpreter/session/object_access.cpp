// Objects for the front end's editors, read and stored on the
// interpreter's own routines: name look-up, the line lister through a text
// capture, the fix of a definition from lines, the symbol table.
#include "interpreter/session/object_access.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/charset.h"
#include "host/values.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/output/boxed_display.h"
#include "interpreter/output/display.h"
#include "interpreter/output/show.h"
#include "interpreter/session/definition.h"
#include "interpreter/sysfns/capture.h"
#include "interpreter/sysfns/class_access.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

constexpr char kCr = 0x0D;
// The free bytes a class's text is laid out in at least.
constexpr std::uint32_t kClassTextRoom = 20000;

// The name in `internal` characters, looked up; blanks around it or more
// than one name make it no name here.
NameRef find_name(std::string_view internal, Ws ws) {
  if (internal.empty()) return NameRef{};
  NameRef ref = look_up_name(reinterpret_cast<const std::uint8_t*>(internal.data()),
                             static_cast<std::uint32_t>(internal.size()), ws);
  if (ref.start != 0 || ref.length != internal.size()) ref.kind = NameKind::Invalid;
  return ref;
}

bool is_overlay_value(std::uint32_t a, Ws ws) {
  return a && array_type(a, ws) == ET_INT && array_rank(a, ws) == 1 && array_axis(a, 0, ws) == 0 &&
         rd32(ws, a + obj::Size) > 40;
}

// A fetched text is built from the heap top plus 16 (the two fix-time
// words lie in front of it) and must end 8 bytes short of the stack.
bool text_fits(std::uint64_t length, Ws ws) {
  return std::uint64_t(rd32(ws, hdr::HeapTop)) + 16 + length + 8 <= rd32(ws, hdr::StackPointer);
}

// The text of a function from its header line: each line as the line
// lister shows it, carriage returns between, captured at the heap top
// plus 16. False when the capture comes within 100 bytes of the stack.
bool function_text(std::uint32_t header, std::string* out, Ws ws) {
  const std::uint32_t origin = rd32(ws, hdr::HeapTop) + 16;
  if (std::uint64_t(origin) + kCaptureReserve >= rd32(ws, hdr::StackPointer)) return false;
  TextCapture capture(origin, ws);
  // Stored quietly: running out of room marks the capture, it raises nothing.
  wr8(ws, hdr::OutputBits, (rd8(ws, hdr::OutputBits) | outbits::Store) & ~outbits::Overflowed);
  for (std::uint32_t l = header; l; l = rd32(ws, l + fnl::Next)) {
    if (l != header) capture.store_return();
    capture_function_line(l, ws);
    if (rd8(ws, hdr::OutputBits) & outbits::Overflowed) return false;
  }
  out->assign(reinterpret_cast<const char*>(ws + origin), capture.cursor() - origin);
  return true;
}

// A character matrix's text: the name, then each row without its
// trailing blanks, carriage returns between. False when it does not fit.
bool matrix_text(std::string_view name, std::uint32_t a, std::string* out, Ws ws) {
  const std::uint32_t rows = array_axis(a, 0, ws), columns = array_axis(a, 1, ws);
  const auto* data = ws + array_data(a, ws);
  auto kept = [&](std::uint32_t r) {
    const auto* row = data + std::size_t(r) * columns;
    std::uint32_t n = columns;
    while (n && row[n - 1] == ' ') --n;
    return n;
  };
  std::uint64_t length = name.size();
  for (std::uint32_t r = 0; r < rows; ++r) length += 1 + kept(r);
  if (!text_fits(length, ws)) return false;
  out->assign(name);
  out->reserve(length);
  for (std::uint32_t r = 0; r < rows; ++r) {
    out->push_back(kCr);
    out->append(reinterpret_cast<const char*>(data + std::size_t(r) * columns), kept(r));
  }
  return true;
}

bool char_matrix(std::uint32_t a, Ws ws) { return a && array_type(a, ws) == ET_CHAR && array_rank(a, ws) == 2; }

// Binds the array held by the newest stack entry to `name` (a valid name,
// not of the system, whose entry, if any, is free or a variable): the old
// value is erased only once the new one is whole. The entry is popped.
void bind_top_to_name(std::string_view name, Ws ws) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto n = static_cast<std::uint32_t>(name.size());
  NameRef ref = look_up_name(text, n, ws);
  if (ref.kind == NameKind::Found && ref.type != SYM_UNDEF) erase_object(ref.entry, ws);
  ref = look_up_name(text, n, ws);  // an erasure may have given the entry up
  std::uint32_t entry = ref.entry;
  if (ref.kind != NameKind::Found) entry = enter_buffer_name(ref.length, ws);
  const std::uint32_t top = stack_entry_at(0, ws);
  const StackEntry held = load_entry(top, ws);
  const std::uint8_t type_byte = rd8(ws, entry + sym::Type);
  wr32(ws, entry + sym::Value, held.value);
  wr8(ws, entry + sym::Type, (type_byte & kSymLocalFlag) | SYM_VAR);
  if (!(type_byte & kSymLocalFlag)) wr16(ws, entry + sym::Uses, rd16(ws, entry + sym::Uses) + 1);
  set_owner(held.value, entry, OK_SYMBOL, ws);
  StackEntry popped;
  unstack(popped, ws);
}

// Pops and releases what was pushed above `saved`.
void drop_to(std::uint32_t saved, Ws ws) {
  while (rd32(ws, hdr::StackPointer) < saved) {
    StackEntry e;
    unstack(e, ws);
    release_entry(e, ws);
  }
}

// Whether a name may take a variable's value: found or unknown, not ⎕.
// Answers 0, 12 or 8 (it holds something else).
int variable_target(std::string_view name, Ws ws) {
  const NameRef ref = find_name(name, ws);
  if ((ref.kind != NameKind::Found && ref.kind != NameKind::Unknown) ||
      static_cast<std::uint8_t>(name[0]) == kQuadChar)
    return 12;
  if (ref.kind == NameKind::Found && ref.type != SYM_UNDEF && ref.type != SYM_VAR) return 8;
  return 0;
}

// The lines of a text, split at '\r', '\n' or "\r\n"; no line after a
// final line end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = at;
    while (e < text.size() && text[e] != kCr && text[e] != '\n') ++e;
    lines.push_back(text.substr(at, e - at));
    if (e < text.size() && text[e] == kCr && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    at = e + 1;
  }
  return lines;
}

class TextLines : public FixSource {
 public:
  explicit TextLines(const std::vector<std::string_view>& lines) : lines_(lines) {}
  bool line(std::uint32_t i, const std::uint8_t** text, std::uint32_t* n, Ws) override {
    if (i >= lines_.size()) return false;
    *text = reinterpret_cast<const std::uint8_t*>(lines_[i].data());
    *n = static_cast<std::uint32_t>(lines_[i].size());
    return true;
  }

 private:
  const std::vector<std::string_view>& lines_;
};

// Fixes the function whose lines `text` holds.
int fix_function_text(std::string_view text, int* result, Ws ws) {
  std::size_t k = 0;
  while (k < text.size() && text[k] == ' ') ++k;
  text.remove_prefix(k);
  if (text.empty()) return 20;
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty()) return 20;
  while (!lines[0].empty() && lines[0].back() == ' ') lines[0].remove_suffix(1);
  if (lines.size() > 0xFFFFFFu) return 12;
  TextLines source(lines);
  std::uint32_t entry = 0;
  const int r = fix_definition(source, false, 0, &entry, ws);
  if (r == -1) return 0;
  *result = r;
  return 12;
}

int store_matrix(std::string_view name, std::string_view text, Ws ws) {
  if (text.empty()) return 20;
  if (const int bad = variable_target(name, ws)) return bad;
  std::vector<std::string_view> lines = split_lines(text);
  // The first line goes in without its trailing blanks.
  if (!lines.empty())
    while (!lines[0].empty() && lines[0].back() == ' ') lines[0].remove_suffix(1);
  std::uint64_t columns = 0;
  for (std::string_view l : lines) columns = std::max<std::uint64_t>(columns, l.size());
  const std::uint64_t rows = lines.size();
  // The matrix must fit in the free space: checked before any copy is made.
  const std::uint64_t room = rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) + std::uint64_t(rd32(ws, hdr::Garbage));
  if (rows * columns + 64 > room) return 4;
  std::string cells;
  cells.reserve(rows * columns);
  for (std::string_view l : lines) {
    cells.append(l);
    cells.append(columns - l.size(), ' ');
  }
  const std::uint32_t saved = rd32(ws, hdr::StackPointer);
  try {
    push_result(new_char_matrix(std::uint32_t(rows), std::uint32_t(columns), cells, ws), ws);
    bind_top_to_name(name, ws);
  } catch (const AplError& e) {
    drop_to(saved, ws);
    return e.code;
  }
  return 0;
}

// A symbol type as a name kind of the lists: 0 functions and operators,
// 1 variables, 2 classes, −1 not listed.
int list_kind(std::uint8_t type) {
  if (is_function_type(type)) return 0;
  if (type == SYM_VAR) return 1;
  if (type == SYM_CLASS) return 2;
  return -1;
}

template <typename F>
void for_each_named_entry(Ws ws, F f) {
  const std::uint32_t n = rd16(ws, hdr::BucketEntries);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t entry = kBucketArea + i * kSymtabEntrySize;
    if (rd8(ws, entry + sym::Length) != 0) f(entry);
  }
}

bool listed(std::uint32_t entry, int kind, Ws ws) {
  const int k = list_kind(rd8(ws, entry + sym::Type) & kSymTypeMask);
  if (k != kind) return false;
  return kind == 2 || can_edit_symbol(entry, ws);
}

std::string display_of(std::string_view internal) {
  std::string out;
  out.reserve(internal.size());
  for (char c : internal) out.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(c))));
  return out;
}

}  // namespace

bool can_edit_symbol(std::uint32_t entry, Ws ws) {
  if (!entry) return false;
  const std::uint8_t t = rd8(ws, entry + sym::Type) & kSymTypeMask;
  const std::uint32_t v = rd32(ws, entry + sym::Value);
  if (is_function_type(t)) return !(v && (rd8(ws, v + fnl::Marks) & fnmark::Locked));
  if (t == SYM_VAR) return !is_overlay_value(v, ws);
  return t == SYM_UNDEF || t == SYM_CLASS;
}

bool can_chart_array(std::uint32_t a, Ws ws) { return a && can_chart_array(static_cast<const void*>(ws + a)); }

int get_object(std::string_view name, bool allow_locked, std::string* text, int* date, int* time, Ws ws) {
  text->clear();
  *date = *time = 0;
  if (name.empty() || name.size() > 100) return -1;
  // A text that does not fit (WS FULL) is answered as any other failure.
  auto fetch_failed = [&] {
    text->clear();
    *date = *time = 0;
    return -1;
  };
  try {
    force_gcol(ws);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
      const std::string_view cls = name.substr(0, dot), member = name.substr(dot + 1);
      const NameRef c = find_name(cls, ws);
      if (c.kind != NameKind::Found || c.type != SYM_CLASS) return -1;
      const NameRef m = find_name(member, ws);
      if (m.kind != NameKind::Found && m.kind != NameKind::Unknown) return -1;
      std::uint8_t kind = 0xFF;
      const std::uint8_t* v = class_access::get_named_class_member(cls, member, &kind, false, ws);
      if (kind == 0xFF || !v) return 0;  // a new member
      const auto at = static_cast<std::uint32_t>(v - ws);
      if (is_function_type(kind)) {
        if ((rd8(ws, at + fnl::Marks) & fnmark::Locked) && !allow_locked) return -1;
        std::uint32_t t = 0, d = 0;
        if (!function_text(at, text, ws)) return fetch_failed();
        if (!get_timestamp(at, &t, &d, ws)) *time = int(t), *date = int(d);
        return kObjectMemberFunction;
      }
      if (kind == SYM_VAR && char_matrix(at, ws)) {
        if (!matrix_text(member, at, text, ws)) return fetch_failed();
        return kObjectMemberVariable;
      }
      return -1;
    }
    const NameRef ref = find_name(name, ws);
    if (ref.kind == NameKind::Unknown || (ref.kind == NameKind::Found && ref.type == SYM_UNDEF)) return 0;
    if (ref.kind != NameKind::Found) return -1;
    const std::uint32_t v = rd32(ws, ref.entry + sym::Value);
    if (ref.type == SYM_VAR) {
      if (!char_matrix(v, ws)) return -1;
      if (!matrix_text(name, v, text, ws)) return fetch_failed();
      return kObjectVariable;
    }
    if (ref.type == SYM_CLASS) {
      // The class text is laid out in the free space: it needs 20,000
      // bytes of it at least.
      if (rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop) < kClassTextRoom) return fetch_failed();
      *text = class_access::get_class_text(name, ws);
      if (text->empty()) return fetch_failed();
      const std::uint32_t def = class_def_from_symidx(static_cast<std::uint16_t>(token_of_entry(ref.entry)), ws);
      if (def) *time = int(rd32(ws, def + pobj::Stamp)), *date = int(rd32(ws, def + pobj::Stamp + 4));
      return kObjectClass;
    }
    if (is_function_type(ref.type) && v) {
      if ((rd8(ws, v + fnl::Marks) & fnmark::Locked) && !allow_locked) return -1;
      if (!function_text(v, text, ws)) return fetch_failed();
      std::uint32_t t = 0, d = 0;
      if (!get_timestamp(v, &t, &d, ws)) *time = int(t), *date = int(d);
      return kObjectFunction;
    }
    return -1;
  } catch (const AplError&) {
    text->clear();
    *date = *time = 0;
    return -1;
  }
}

int put_object(std::string_view name, int kind, int* result, std::string_view text, Ws ws) {
  if (rd16(ws, hdr::State) & st::Defining) return 112;
  // The text ends at a NUL, as a C string handed over would.
  text = text.substr(0, text.find('\0'));
  try {
    switch (kind) {
      case kObjectFunction:
        return fix_function_text(text, result, ws);
      case kObjectMemberFunction:
        return 24;
      case kObjectVariable:
        return store_matrix(name, text, ws);
      default:
        return 12;
    }
  } catch (const AplError& e) {
    return e.code;
  }
}

namespace {
// Whether the items of the sound image `a` of `size` bytes (and theirs, at
// any depth) carry zero owner words, as values the front end builds do.
// The nested arrays wait in a list, not on the C++ stack; the visits are
// bounded as the image check bounds them (size/12 + 1), so items shared
// over and over end the walk.
bool unowned_items(const std::uint8_t* a, std::uint32_t size) try {
  std::uint64_t left = size / 12 + 1;
  std::vector<const std::uint8_t*> pending{a};
  while (!pending.empty()) {
    if (left-- == 0) return false;
    const std::uint8_t* at = pending.back();
    pending.pop_back();
    std::uint16_t r4;
    std::memcpy(&r4, at + obj::Type + 2, 2);
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < r4 / 4u; ++i) {
      std::uint32_t len;
      std::memcpy(&len, at + 12 + 4 * i, 4);
      n *= len;
    }
    const std::uint8_t* table = at + 12 + r4;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t off, owner;
      std::memcpy(&off, table + 4 * i, 4);
      std::memcpy(&owner, at + off, 4);
      if (owner != 0) return false;
      if (at[off + obj::Type] == ET_NESTED) {
        if (pending.size() >= left) return false;
        pending.push_back(at + off);
      }
    }
  }
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

// Copies the image `value` of `size` bytes into a new temporary on the
// stack and counts the object references it holds, before anything else
// may give up its own (the name's old value can hold the only other
// reference to an instance). A slot that holds no object any longer (the
// instance went while the image was outside the workspace) becomes the
// null object. Answers the stack entry; WS FULL raised.
std::uint32_t push_image(const std::uint8_t* value, std::uint32_t size, Ws ws) {
  const std::uint32_t a = getspc(size - 8, ws);
  std::memcpy(ws + a + 8, value + 8, size - 8);
  push_result(a, ws);
  const std::uint32_t entry = stack_entry_at(0, ws);
  const std::uint32_t held = rd32(ws, entry + se::Value);
  if (may_hold_references(held, ws)) {
    each_reference_word(held, ws, [&](std::uint32_t word) {
      if (!object_slot_live(rd32(ws, word), ws)) wr32(ws, word, 0);
    });
    count_value_references(held, ws);
  }
  return entry;
}
}  // namespace

int assign_named_variable(const std::uint8_t* value, std::string_view name, std::int32_t instance, Ws ws) {
  if (!value || name.empty() || name.size() > 255) return 12;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) return 12;
  if (instance >= 0 && dot != std::string_view::npos) return 12;
  // The image must be a whole array, its size word its length, whose items
  // carry no owner words. Its object references are counted once it is in
  // the workspace.
  std::uint32_t size = 0;
  std::memcpy(&size, value + obj::Size, 4);
  if (size < 12 || !array_image_sound(std::span<const std::uint8_t>(value, size), false)) return 12;
  const std::uint8_t type = value[obj::Type];
  if (type != ET_BOOL && type != ET_INT && type != ET_FLOAT && type != ET_CHAR && type != ET_OBJREF &&
      type != ET_NESTED)
    return 12;
  if (type == ET_NESTED && !unowned_items(value, size)) return 12;
  try {
    force_gcol(ws);
    if (std::uint64_t(size) + 1024 > rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop)) return 4;
    // A property (of one instance, or of a class): the copy is held on the
    // stack (its owner) while the property takes a copy of its own.
    auto held_copy = [&](auto assign) {
      const std::uint32_t saved = rd32(ws, hdr::StackPointer);
      int r = 0;
      try {
        r = assign(push_image(value, size, ws));
      } catch (const AplError& e) {
        r = e.code;
      }
      drop_to(saved, ws);
      return r;
    };
    if (instance >= 0)
      return held_copy([&](std::uint32_t entry) {
        return class_access::set_named_instance_property(static_cast<std::uint32_t>(instance), name, entry + se::Value,
                                                         ws);
      });
    if (dot != std::string_view::npos)
      return held_copy([&](std::uint32_t entry) {
        const std::uint32_t held = load_entry(entry, ws).value;
        return class_access::set_named_class_property(name.substr(0, dot), name.substr(dot + 1), ws + held, ws);
      });
    if (const int bad = variable_target(name, ws)) return bad;
    const std::uint32_t saved = rd32(ws, hdr::StackPointer);
    try {
      push_image(value, size, ws);
      bind_top_to_name(name, ws);
    } catch (const AplError& e) {
      drop_to(saved, ws);
      return e.code;
    }
    return 0;
  } catch (const AplError& e) {
    return e.code;
  }
}

int count_names(int kind, int* longest, Ws ws) {
  int count = 0;
  *longest = 0;
  for_each_named_entry(ws, [&](std::uint32_t entry) {
    if (!listed(entry, kind, ws)) return;
    ++count;
    *longest = std::max<int>(*longest, rd8(ws, entry + sym::Length));
  });
  return count;
}

std::vector<std::string> list_names(int kind, Ws ws) {
  std::vector<std::string> names;
  for_each_named_entry(ws, [&](std::uint32_t entry) {
    if (listed(entry, kind, ws)) names.push_back(symbol_name(entry, ws));
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<std::uint8_t>(x) < static_cast<std::uint8_t>(y);
    });
  });
  return names;
}

int get_name_information(std::string_view name, FullNameInformation* info, Ws ws) {
  *info = FullNameInformation{};
  if (name.empty() || name.size() > 255) return 12;
  info->display_name = display_of(name);
  try {
    // The parts, each one valid name.
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
      const std::size_t dot = name.find('.', at);
      parts.push_back(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
      if (dot == std::string_view::npos) break;
      at = dot + 1;
    }
    NameRef ref = find_name(parts[0], ws);
    if (ref.kind == NameKind::Unknown) {
      if (parts.size() > 1) return 28;
      info->editable = true;
      return 0;
    }
    if (ref.kind != NameKind::Found) return 12;
    std::uint8_t type = ref.type;
    std::uint32_t value = rd32(ws, ref.entry + sym::Value);
    // The host reads and copies the value by its size: without spare slots.
    if (type == SYM_VAR && value != 0) close_spare_slots(value, ws);
    const bool localised = rd8(ws, ref.entry + sym::Type) & kSymLocalFlag;
    bool member = false;
    std::string_view owner = parts[0];
    for (std::size_t p = 1; p < parts.size(); ++p) {
      const NameRef m = find_name(parts[p], ws);
      if (m.kind != NameKind::Found && m.kind != NameKind::Unknown) return 12;
      std::uint8_t kind = 0xFF;
      const std::uint8_t* v = nullptr;
      if (type == SYM_CLASS) {
        v = class_access::get_named_class_member(owner, parts[p], &kind, true, ws);
      } else if (type == SYM_VAR && value && array_type(value, ws) == ET_OBJREF && array_count(value, ws) == 1) {
        const std::uint32_t slot = rd32(ws, array_data(value, ws));
        v = class_access::get_named_instance_property(slot, parts[p], ws);
        kind = v ? SYM_VAR : 0xFF;
        info->instance = static_cast<std::int32_t>(slot);
      } else {
        return 12;
      }
      member = true;
      if (kind == 0xFF) {
        if (p + 1 < parts.size()) return 28;
        info->type = SYM_UNDEF;
        info->editable = true;
        return 0;
      }
      type = kind;
      value = v ? static_cast<std::uint32_t>(v - ws) : 0;
      owner = parts[p];
    }
    info->type = type;
    if (type == SYM_CLASS) {
      info->kind = kObjectClass;
      info->editable = true;
      const std::uint32_t def = class_def_from_symidx(static_cast<std::uint16_t>(token_of_entry(ref.entry)), ws);
      if (def && !member) {
        info->fix_time = int(rd32(ws, def + pobj::Stamp));
        info->fix_date = int(rd32(ws, def + pobj::Stamp + 4));
      }
    } else if (type == SYM_VAR) {
      info->kind = member ? kObjectMemberVariable : kObjectVariable;
      info->value = value;
      info->editable = !is_overlay_value(value, ws);
      info->chartable = can_chart_array(value, ws);
      info->text_variable = value && array_type(value, ws) == ET_CHAR && array_rank(value, ws) == 2;
    } else if (is_function_type(type)) {
      info->kind = member ? kObjectMemberFunction : kObjectFunction;
      if (value) {
        info->flags = rd8(ws, value + fnl::Marks);
        info->editable = !(info->flags & fnmark::Locked);
        std::uint32_t t = 0, d = 0;
        if (!get_timestamp(value, &t, &d, ws)) info->fix_time = int(t), info->fix_date = int(d);
      }
    } else if (type == SYM_UNDEF) {
      info->editable = !localised || member;
    } else {
      *info = FullNameInformation{};
      info->display_name = display_of(name);
      info->type = type;
      return 12;
    }
    return 0;
  } catch (const AplError& e) {
    return e.code;
  }
}

int display_value(std::uint32_t value_slot, std::string* text, Ws ws) {
  text->clear();
  if (!rd32(ws, value_slot)) return 12;
  try {
    force_gcol(ws);
    const std::uint32_t node = boxed_picture(value_slot, ws);
    const std::uint32_t rows = rd32(ws, node + dnode::Rows), columns = rd32(ws, node + dnode::Columns);
    const auto* chars = reinterpret_cast<const char*>(ws + node + dnode::Chars);
    for (std::uint32_t r = 0; r < rows; ++r) {
      if (r) text->push_back(kCr);
      text->append(chars + std::size_t(r) * columns, columns);
    }
    return 0;
  } catch (const AplError& e) {
    text->clear();
    return e.code;
  }
}

}  // namespace zema
