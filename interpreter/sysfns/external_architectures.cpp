// External class architectures: the task's interface table, ⎕NEW of an
// external class, and ⎕SETUP ⎕EVAL ⎕CALL ⎕GETCLASS.
#include "interpreter/sysfns/external_architectures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host/apl_exports.h"
#include "host/charset.h"
#include "host/services.h"
#include "host/values.h"
#include "interpreter/sysfns/class_functions.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/array_byte_order.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"

namespace zema {

namespace {

// Free room at the heap top made ready for a library's reply (at least 512
// bytes; may compact, so objects are found again after it): where the
// reply starts, how many bytes the library may write there, and the whole
// free room (an argument's copy is measured against it).
struct ReplyArea {
  std::uint32_t at;
  std::int32_t given;
  std::int32_t room;
};
ReplyArea reply_area(Ws ws) {
  std::int32_t room = 0;
  host_result_area(512, &room, ws);
  return {rd32(ws, hdr::HeapTop), room - 256, room};
}

// ---- the interface table ---------------------------------------------------------------

constexpr int kArchitectures = 20;
constexpr int kFirstNamedSlot = 6;

// The library's entries, by their position in kEntryNames.
enum EntryIndex {
  kOpen, kClose, kNew, kDelete, kGetProperty, kSetProperty, kRunMethod, kToString, kGetClassName, kQuadNL,
  kQuadDESC,  // the required ones
  kGetNextEvent, kGetEventArgs, kGetEventTarget, kGetEventName, kEval, kSetup, kCall, kEntryClone, kUnbox, kEntryClassRef,
  kEntryParent, kGetClass, kEntryMembers, kEntries
};
constexpr int kRequired = kQuadDESC + 1;
const char* const kEntryNames[kEntries] = {
    "ZEMAObj_Open", "ZEMAObj_Close", "ZEMAObj_New", "ZEMAObj_Delete", "ZEMAObj_GetProperty",
    "ZEMAObj_SetProperty", "ZEMAObj_RunMethod", "ZEMAObj_ToString", "ZEMAObj_GetClassName", "ZEMAObj_QuadNL",
    "ZEMAObj_QuadDESC", "ZEMAObj_GetNextEvent", "ZEMAObj_GetEventArgs", "ZEMAObj_GetEventTarget",
    "ZEMAObj_GetEventName", "ZEMAObj_Eval", "ZEMAObj_Setup", "ZEMAObj_Call", "ZEMAObj_Clone", "ZEMAObj_Unbox",
    "ZEMAObj_ClassRef", "ZEMAObj_Parent", "ZEMAObj_GetClass", "ZEMAObj_Members"};

// The entries' C forms. W is the interface's first word, H an object's
// handle; values are array objects in the workspace layout; E takes the
// library's error text (kErrorText bytes).
using OpenFn = int (*)(std::uint32_t* w1, std::uint32_t* w2);
using CloseFn = int (*)(std::uint32_t* w1);
using NewFn = int (*)(std::uint32_t w, std::uint32_t* h, const void* arg, const void* exports, char* err);
using DeleteFn = int (*)(std::uint32_t w, std::uint32_t h);
using DirectFn = int (*)(std::uint32_t w, const void* arg, void* result, int room, const void* exports, char* err);
using CallFn = int (*)(std::uint32_t w, const void* arg, void* result, int room, const void* exports, char* err,
                       int flags);
using MemberReadFn = int (*)(std::uint32_t w, std::uint32_t h, int c, const char* name, void* result, int room,
                            const void* exports, char* err, int flags);
using MemberSetFn = int (*)(std::uint32_t w, std::uint32_t h, int c, const char* name, const void* value,
                           const void* exports, char* err);
using MemberRunFn = int (*)(std::uint32_t w, std::uint32_t h, int c, const char* name, const void* arg, void* result,
                           int room, const void* exports, char* err, int flags);
using ObjectFn = int (*)(std::uint32_t w, std::uint32_t h, int c, void* result, int room, const void* exports,
                         char* err);
using ClassRefFn = int (*)(std::uint32_t w, std::uint32_t h, void* result, int room, const void* exports, char* err);
using NamesFn = int (*)(std::uint32_t w, std::uint32_t h, int c, std::uint32_t mask, void* result, int room,
                        const void* exports, char* err);
constexpr std::size_t kErrorText = 512;

// The services every entry gets as its X argument.
std::int32_t x_fontin(std::int32_t c) { return fontin(c); }
std::int32_t x_fontout(std::int32_t c) { return fontout(c); }
std::int32_t x_attention() { return check_event_attention(); }
std::int32_t x_from_unicode(std::uint32_t u) { return convert_from_unicode(u); }
std::int32_t x_to_unicode(std::int32_t c) { return convert_to_unicode(c); }
const AplArchitectureExports kExports = {APL_ARCHITECTURE_EXPORTS_COUNT, x_fontin, x_fontout, x_attention,
                                         x_from_unicode, x_to_unicode};

struct Interface {
  std::string name;
  void* library = nullptr;
  std::uint32_t words[2] = {0, 0};
  std::array<void*, kEntries> entries{};
};

using Slots = std::array<std::unique_ptr<Interface>, kArchitectures>;

// Closes every bound interface (the libraries stay loaded: code of theirs
// may still be referred to).
void close_all(Slots* slots) {
  for (auto& ifc : *slots)
    if (ifc) reinterpret_cast<CloseFn>(ifc->entries[kClose])(&ifc->words[0]);
  delete slots;
}

// The task's interfaces, kept with the workspace's side state (which moves
// with the workspace and closes them when dropped).
Slots& task_slots(Ws ws) {
  std::shared_ptr<void>& p = side_state(ws).external_interfaces;
  if (!p) p = std::shared_ptr<Slots>(new Slots{}, close_all);
  return *static_cast<Slots*>(p.get());
}

// The interface of `arch` for the workspace, or null.
Interface* bound(int arch, Ws ws) {
  if (arch < 0 || arch >= kArchitectures) return nullptr;
  return task_slots(ws)[static_cast<std::size_t>(arch)].get();
}

// "Could not load library for architecture '…'": LOGICAL UNIT NOT FOUND.
[[noreturn]] void not_loaded(const std::string& name, Ws ws) {
  const std::string text = "Could not load library for architecture '" + name + "'";
  raise_extended_error_ascii(E_LOGICAL_UNIT, text.c_str(), ws);
}

// The library's error text, bounded, as a C string.
const char* error_text(std::array<char, kErrorText>& e) {
  e.back() = 0;
  return e.data();
}

// ---- values crossing to a library -------------------------------------------------------

// Checks the array object a library wrote at `at`, `size` bytes at most:
// its size word within them and the whole value sound (a known type, its
// shape's data within its size, nested items inside it). Answers its size
// or 0 when it is not sound.
std::uint32_t sound_value(const std::uint8_t* at, std::uint32_t size) {
  if (size < 12) return 0;
  std::uint32_t own = 0;
  std::memcpy(&own, at + obj::Size, 4);
  if (own < 12 || own > size) return 0;
  return array_image_sound(std::span<const std::uint8_t>(at, own), false) ? own : 0;
}

// Turns, in the copy at `at` (the workspace offset of an array object
// copied from a value), every object reference into its handle for
// architecture `arch`: a free slot 0; an APL object or an object of
// another architecture DOMAIN ERROR with its message.
void references_to_handles(std::uint32_t at, int arch, Ws ws) {
  const std::uint8_t type = rd8(ws, at + obj::Type);
  const std::uint32_t n = array_count(at, ws);
  const std::uint32_t d = array_data(at, ws);
  if (type == ET_OBJREF) {
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t slot = rd32(ws, d + 4 * k);
      std::uint32_t handle = 0;
      if (slot != 0 && object_slot_live(slot, ws)) {
        const std::uint32_t o = find_object_instance(slot, ws);
        const std::uint8_t a = rd8(ws, o + pobj::Arch);
        if (a == 0) raise_extended_error_ascii(E_DOMAIN, "Attempt to pass internal object to external interface", ws);
        if (a != arch)
          raise_extended_error_ascii(E_DOMAIN, "Attempt to pass object of wrong architecture to external interface", ws);
        handle = rd32(ws, o + pobj::Count);
      }
      wr32(ws, d + 4 * k, handle);
    }
  } else if (type == ET_NESTED) {
    for (std::uint32_t k = 0; k < n; ++k)
      if (const std::uint32_t off = rd32(ws, d + 4 * k)) references_to_handles(at + off, arch, ws);
  }
}

// Copies the right argument into the result area (WS FULL unless 256
// bytes stay beyond it) with its references as handles; answers the
// copy's workspace offset.
std::uint32_t argument_copy(std::uint32_t r, int arch, std::int32_t room, Ws ws) {
  const std::uint32_t size = value_size(r, ws);
  if (std::int64_t(size) + 256 > room) ws_full(ws);
  const std::uint32_t at = rd32(ws, hdr::HeapTop);
  copy_value_bytes(ws + at, ws + r, 0);
  wr32(ws, at, 0);
  references_to_handles(at, arch, ws);
  return at;
}

// Bytes of an external object (no property entries).
constexpr std::uint32_t kExternalInstanceSize = pobj::HeaderSize + 12;

// A new pooled object of architecture `arch` holding `handle`; answers
// its slot. May compact, unless reserve_object_instances made room for it.
std::uint32_t new_external_instance(int arch, std::uint32_t handle, bool class_object, Ws ws) {
  const std::uint32_t off = create_object_instance(kExternalInstanceSize, ws);
  wr8(ws, off + pobj::Arch, static_cast<std::uint8_t>(arch));
  wr32(ws, off + pobj::Count, handle);
  if (class_object) wr8(ws, off + pobj::Flags, rd8(ws, off + pobj::Flags) | kStandsForExternal);
  return rd32(ws, off + pobj::OwnSlot);
}

// The value found by following `path` (item indices) from the top entry's value.
std::uint32_t value_at(const std::vector<std::uint32_t>& path, Ws ws) {
  std::uint32_t v = rd32(ws, stack_entry_at(0, ws) + se::Value);
  for (std::uint32_t k : path) v += rd32(ws, array_data(v, ws) + 4 * k);
  return v;
}

// Turns the handles in the value on top of the stack into objects of
// architecture `arch` (class objects with `class_object`, at the top level
// only) and cleans its floats: −0 to 0, infinities and NaNs to the largest
// finite double of their sign.
void handles_to_references(int arch, bool class_object, Ws ws) {
  struct Place {
    std::vector<std::uint32_t> path;
    std::uint32_t element;
    bool top;
  };
  std::vector<Place> places;
  std::vector<std::uint32_t> path;
  auto walk = [&](auto& self, std::uint32_t v) -> void {
    const std::uint8_t type = rd8(ws, v + obj::Type);
    const std::uint32_t n = array_count(v, ws);
    const std::uint32_t d = array_data(v, ws);
    if (type == ET_OBJREF) {
      for (std::uint32_t k = 0; k < n; ++k)
        if (rd32(ws, d + 4 * k) != 0) places.push_back({path, k, path.empty()});
    } else if (type == ET_FLOAT) {
      for (std::uint32_t k = 0; k < n; ++k) {
        double x = 0;
        std::memcpy(&x, ws + d + 8 * k, 8);
        if (x == 0) x = 0;
        else if (!(x <= std::numeric_limits<double>::max())) x = x < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
        else if (x < -std::numeric_limits<double>::max()) x = -std::numeric_limits<double>::max();
        std::memcpy(ws + d + 8 * k, &x, 8);
      }
    } else if (type == ET_NESTED) {
      for (std::uint32_t k = 0; k < n; ++k) {
        if (rd32(ws, d + 4 * k) == 0) continue;
        path.push_back(k);
        self(self, v + rd32(ws, d + 4 * k));
        path.pop_back();
      }
    }
  };
  walk(walk, rd32(ws, stack_entry_at(0, ws) + se::Value));
  // The handles leave the value, which holds null references meanwhile: a
  // compaction reads every reference array on the stack as slots. Room for
  // all the objects is made first, so that once the first is made the
  // others are too: a reply that does not fit leaves no object, rather
  // than objects no value refers to.
  std::vector<std::uint32_t> handles;
  handles.reserve(places.size());
  for (const Place& p : places) {
    const std::uint32_t word = array_data(value_at(p.path, ws), ws) + 4 * p.element;
    handles.push_back(rd32(ws, word));
    wr32(ws, word, 0);
  }
  reserve_object_instances(static_cast<std::uint32_t>(places.size()), kExternalInstanceSize, ws);
  for (std::size_t k = 0; k < places.size(); ++k) {
    const Place& p = places[k];
    const std::uint32_t slot = new_external_instance(arch, handles[k], class_object && p.top, ws);
    wr32(ws, array_data(value_at(p.path, ws), ws) + 4 * p.element, slot);
  }
  // The value takes the new objects' first references: dropped at once, it
  // frees them.
  count_value_references(rd32(ws, stack_entry_at(0, ws) + se::Value), ws);
}

// ---- the direct requests ------------------------------------------------------------------

enum class Direct { Setup, Eval, Call, GetClass };

void direct_request(Direct kind, SfArg left, SfArg right, Ws ws) {
  // The room for the answer comes first: without it the request is WS
  // FULL whatever its left argument names.
  reply_area(ws);
  if (array_type(left.array(ws), ws) != ET_CHAR) domner(ws);
  std::string name;
  int arch = architecture_of(left, kind == Direct::GetClass ? 255 : 31, &name, ws);
  if (arch == 0 && kind == Direct::GetClass) {
    sfgetclass_monadic(right, ws);
    return;
  }
  if (arch == 0 || arch == 1) domner(ws);
  if (arch == 2) noncer_1(ws);
  if (!find_external_interface(&arch, name, ws)) not_loaded(name, ws);
  Interface* ifc = bound(arch, ws);
  const int index = kind == Direct::Setup ? kSetup : kind == Direct::Eval ? kEval : kind == Direct::Call ? kCall : kGetClass;
  void* entry = ifc->entries[static_cast<std::size_t>(index)];
  if (!entry) {
    const char* what = kind == Direct::Setup ? "Not implemented for architecture '"
                       : kind == Direct::Eval ? "Library for architecture '"
                       : kind == Direct::Call ? "Library for architecture '"
                                              : "Library for architecture '";
    const char* tail = kind == Direct::Setup  ? "'"
                       : kind == Direct::Eval ? "' does not support direct evaluation"
                       : kind == Direct::Call ? "' does not support static calls"
                                              : "' does not support GETCLASS";
    raise_extended_error_ascii(E_DOMAIN, (what + name + tail).c_str(), ws);
  }
  const auto [at, given, room] = reply_area(ws);  // as made above: nothing has been allocated since
  std::array<char, kErrorText> err{};
  int code = 0;
  if (kind == Direct::Call) {
    const std::uint32_t copy = argument_copy(right.array(ws), arch, room, ws);
    code = reinterpret_cast<CallFn>(entry)(ifc->words[0], ws + copy, ws + at, given, &kExports, err.data(), 0);
  } else {
    code = reinterpret_cast<DirectFn>(entry)(ifc->words[0], ws + right.array(ws), ws + at, given, &kExports, err.data());
  }
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  // What the library wrote must be one sound value within its room.
  if (sound_value(ws + at, static_cast<std::uint32_t>(given)) == 0) domner(ws);
  adopt_host_result(given, ws);
  handles_to_references(arch, kind == Direct::GetClass, ws);
}

// ---- members of external objects ----------------------------------------------------------

// ⎕ names an external object answers as a member.
constexpr int kQuadNLName = 37, kQuadDESCName = 132, kQuadDS = 145, kQuadCLASSNAME = 149, kQuadCLASSREF = 150,
              kQuadVAL = 159;

// An external object: its offset and bound interface. VALUE ERROR for no
// object; FILE I/O ERROR when its architecture has no bound interface.
struct Target {
  std::uint32_t off;
  int arch;
  Interface* ifc;
  std::uint32_t handle;
  int is_class;
};
Target external_target(std::uint32_t slot, Ws ws) {
  const std::uint32_t off = find_object_instance(slot, ws);
  if (off == 0) valer(ws);
  const int arch = rd8(ws, off + pobj::Arch);
  if (arch == 2) noncer_1(ws);
  if (arch < 3 || arch >= kArchitectures) noncer_1(ws);
  Interface* ifc = bound(arch, ws);
  if (ifc == nullptr) error(E_FILE_IO, 0, 0, ws);
  return {off, arch, ifc, rd32(ws, off + pobj::Count), (rd8(ws, off + pobj::Flags) & kStandsForExternal) ? 1 : 0};
}

// A member path in host characters (at most 1023): "~" passes the
// character after it unconverted.
std::string host_path(const std::string& internal) {
  std::string out;
  for (std::size_t i = 0; i < internal.size() && out.size() < 1023; ++i) {
    const auto c = static_cast<std::uint8_t>(internal[i]);
    if (c == fontin('~') && i + 1 < internal.size()) {
      out.push_back(internal[++i]);
      continue;
    }
    out.push_back(static_cast<char>(fontout(c)));
  }
  return out;
}

// Whether the value at `at` is a null scalar reference.
bool null_scalar_reference(std::uint32_t at, Ws ws) {
  return rd8(ws, at + obj::Type) == ET_OBJREF && array_rank(at, ws) == 0 && rd32(ws, array_data(at, ws)) == 0;
}

// The value a library wrote at `at` within `given` bytes becomes the
// result: checked, adopted (quiet when `quiet`), its handles made objects
// of `arch` (classes when `classes`).
void take_reply(std::uint32_t at, std::int32_t given, int arch, bool classes, bool quiet, Ws ws) {
  if (sound_value(ws + at, static_cast<std::uint32_t>(given)) == 0) domner(ws);
  adopt_host_result(given, ws, quiet);
  handles_to_references(arch, classes, ws);
}

// The name-class mask of a ⎕NL or ⎕DESC argument: each element a whole
// number 0–10, else DOMAIN ERROR.
std::uint32_t name_class_mask(std::uint32_t arg, Ws ws) {
  const std::uint8_t t = array_type(arg, ws);
  if (t != ET_BOOL && t != ET_INT && t != ET_FLOAT) domner(ws);
  std::uint32_t mask = 0;
  const std::uint32_t d = array_data(arg, ws);
  for (std::uint32_t i = 0; i < array_count(arg, ws); ++i) {
    double x = 0;
    if (t == ET_BOOL) x = (rd32(ws, d + 4 * (i / 32)) >> (31 - i % 32)) & 1;
    else if (t == ET_INT) x = static_cast<std::int32_t>(rd32(ws, d + 4 * i));
    else std::memcpy(&x, ws + d + 8 * i, 8);
    if (!(x >= 0 && x <= 10) || x != static_cast<int>(x)) domner(ws);
    mask |= 1u << static_cast<int>(x);
  }
  return mask;
}

// Sorts the rows of the character matrix on top of the stack in place.
void sort_top_rows(Ws ws) {
  const std::uint32_t z = rd32(ws, stack_entry_at(0, ws) + se::Value);
  if (array_type(z, ws) != ET_CHAR || array_rank(z, ws) != 2) return;
  const std::uint32_t rows = array_axis(z, 0, ws), cols = array_axis(z, 1, ws);
  std::vector<std::string> r;
  const std::uint32_t d = array_data(z, ws);
  for (std::uint32_t i = 0; i < rows; ++i) r.emplace_back(reinterpret_cast<const char*>(ws + d + i * cols), cols);
  std::sort(r.begin(), r.end(), [](const std::string& a, const std::string& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto x = convert_to_unicode(static_cast<std::uint8_t>(a[i]));
      const auto y = convert_to_unicode(static_cast<std::uint8_t>(b[i]));
      if (x != y) return x < y;
    }
    return false;
  });
  for (std::uint32_t i = 0; i < rows; ++i) std::memcpy(ws + d + i * cols, r[i].data(), cols);
}

[[noreturn]] void not_implemented(const Interface& ifc, Ws ws) {
  const std::string text = "Not implemented by library for architecture '" + ifc.name + "'";
  raise_extended_error_ascii(E_DOMAIN, text.c_str(), ws);
}

}  // namespace

void external_member(std::uint32_t slot, const std::string& path, int quad, std::uint32_t arg_entry, bool keep,
                     Ws ws) {
  const bool names = quad == kQuadNLName || quad == kQuadDESCName;
  if (names && arg_entry != 0 && find_object_instance(slot, ws) == 0) {
    const std::uint32_t shape[2] = {0, 0};
    return push_result(new_array(ET_CHAR, 2, shape, ws), ws);
  }
  if (quad >= 0 && !names && quad != kQuadDS && quad != kQuadCLASSNAME && quad != kQuadCLASSREF && quad != kQuadVAL)
    synter(ws);
  if (quad >= 0 && names != (arg_entry != 0)) synter(ws);
  Target t = external_target(slot, ws);
  if (quad == kQuadCLASSREF && t.is_class) {
    const std::uint32_t z = new_array(ET_OBJREF, 0, nullptr, ws);
    wr32(ws, z + obj::Shape, slot);
    return push_result(z, ws);
  }
  if ((quad == kQuadCLASSREF && !t.ifc->entries[kEntryClassRef]) || (quad == kQuadVAL && !t.ifc->entries[kUnbox]))
    not_implemented(*t.ifc, ws);
  const auto [at, given, room] = reply_area(ws);
  t = external_target(slot, ws);  // after any compaction
  std::array<char, kErrorText> err{};
  const std::string name = host_path(path);
  const std::uint32_t w = t.ifc->words[0];
  void* result = ws + at;
  int code = 0;
  bool quiet = false;
  switch (quad) {
    case -1:
      if (arg_entry == 0) {
        code = reinterpret_cast<MemberReadFn>(t.ifc->entries[kGetProperty])(w, t.handle, t.is_class, name.c_str(),
                                                                            result, given, &kExports, err.data(),
                                                                            keep ? 1 : 0);
        quiet = code == 0 && t.arch == 3 && null_scalar_reference(at, ws);
      } else {
        const std::uint32_t copy = argument_copy(find_ws_entry(arg_entry, ws), t.arch, room, ws);
        code = reinterpret_cast<MemberRunFn>(t.ifc->entries[kRunMethod])(w, t.handle, t.is_class, name.c_str(),
                                                                         ws + copy, ws + copy, given, &kExports,
                                                                         err.data(), keep ? 1 : 0);
        quiet = code == 0 && null_scalar_reference(at, ws);
      }
      break;
    case kQuadNLName:
    case kQuadDESCName:
      code = reinterpret_cast<NamesFn>(t.ifc->entries[quad == kQuadNLName ? kQuadNL : kQuadDESC])(
          w, t.handle, t.is_class, name_class_mask(find_ws_entry(arg_entry, ws), ws), result, given, &kExports,
          err.data());
      break;
    case kQuadDS:
    case kQuadCLASSNAME:
      code = reinterpret_cast<ObjectFn>(t.ifc->entries[quad == kQuadDS ? kToString : kGetClassName])(
          w, t.handle, t.is_class, result, given, &kExports, err.data());
      break;
    case kQuadVAL:
      code = reinterpret_cast<ObjectFn>(t.ifc->entries[kUnbox])(w, t.handle, t.is_class, result, given, &kExports,
                                                                err.data());
      break;
    default:  // ⎕CLASSREF
      code = reinterpret_cast<ClassRefFn>(t.ifc->entries[kEntryClassRef])(w, t.handle, result, given, &kExports,
                                                                     err.data());
  }
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  const int arch = t.arch;
  const std::string arch_name = t.ifc->name;
  take_reply(at, given, arch, quad == kQuadCLASSREF, quiet, ws);
  if (names && arch != 3 && arch != 4) sort_top_rows(ws);
  if (quad == kQuadCLASSNAME) {
    std::string prefix;
    for (char c : arch_name + ":") prefix.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(c))));
    prefix_top(prefix, ws);
  }
}

namespace {

[[noreturn]] void no_parent_entry(Ws ws) {
  raise_extended_error_ascii(E_DOMAIN, "Architecture does not support call to get parent class", ws);
}

// Asks the library of the external object in `slot` for a class: its
// class (ClassRef of `handle`) or, with `parent`, the parent of class
// `handle` (Parent with the class flag set). The answer must be a sound
// object reference, else error 68 with its text. Answers its handle, 0
// for a null reference. May compact.
std::uint32_t lineage_handle(std::uint32_t slot, bool parent, std::uint32_t handle, Ws ws) {
  const auto [at, given, room] = reply_area(ws);
  const Target t = external_target(slot, ws);  // after any compaction
  std::array<char, kErrorText> err{};
  const std::uint32_t w = t.ifc->words[0];
  const int code =
      parent ? reinterpret_cast<ObjectFn>(t.ifc->entries[kEntryParent])(w, handle, 1, ws + at, given, &kExports, err.data())
             : reinterpret_cast<ClassRefFn>(t.ifc->entries[kEntryClassRef])(w, handle, ws + at, given, &kExports,
                                                                        err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  if (sound_value(ws + at, static_cast<std::uint32_t>(given)) == 0) domner(ws);
  if (rd8(ws, at + obj::Type) != ET_OBJREF)
    raise_extended_error_ascii(E_FILE_IO, "Unexpected data type from external architecture", ws);
  return array_count(at, ws) == 0 ? 0 : rd32(ws, array_data(at, ws));
}

}  // namespace

void external_class_chain(std::uint32_t slot, Ws ws) {
  {
    const Target t = external_target(slot, ws);
    if (!t.ifc->entries[kEntryClassRef] || !t.ifc->entries[kEntryParent]) no_parent_entry(ws);
  }
  const Target t = external_target(slot, ws);
  const int arch = t.arch;
  std::vector<std::uint32_t> handles;
  std::uint32_t h = t.is_class ? t.handle : lineage_handle(slot, false, t.handle, ws);
  while (h != 0) {
    // The references must fit in the workspace: a library that never ends
    // the line fills it, not host memory.
    const std::uint64_t need = 4 * (std::uint64_t(handles.size()) + 1) + 16 + 512;
    if (need > rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop)) {
      force_gcol(ws);
      if (need > rd32(ws, hdr::StackPointer) - rd32(ws, hdr::HeapTop)) ws_full(ws);
    }
    handles.push_back(h);
    h = lineage_handle(slot, true, h, ws);
    if ((handles.size() & 0x3FF) == 0) poll_attention(ws);
  }
  if (handles.empty()) return push_result(new_array(ET_OBJREF, 0, nullptr, ws), ws);
  const auto n = static_cast<std::uint32_t>(handles.size());
  const std::uint32_t z = new_array(ET_OBJREF, 1, &n, ws);
  std::memcpy(ws + array_data(z, ws), handles.data(), 4 * std::size_t{n});
  push_result(z, ws);
  handles_to_references(arch, true, ws);
}

void external_parent(std::uint32_t slot, Ws ws) {
  Target t = external_target(slot, ws);
  if (!t.ifc->entries[kEntryParent]) no_parent_entry(ws);
  const auto [at, given, room] = reply_area(ws);
  t = external_target(slot, ws);  // after any compaction
  std::array<char, kErrorText> err{};
  const int code = reinterpret_cast<ObjectFn>(t.ifc->entries[kEntryParent])(t.ifc->words[0], t.handle, t.is_class,
                                                                       ws + at, given, &kExports, err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  take_reply(at, given, t.arch, true, false, ws);
}

void external_clone(std::uint32_t slot, std::uint32_t count, Ws ws) {
  Target t = external_target(slot, ws);
  if (!t.ifc->entries[kEntryClone])
    raise_extended_error_ascii(E_DOMAIN, "Architecture does not support clone operation", ws);
  const auto [at, given, room] = reply_area(ws);
  t = external_target(slot, ws);  // after any compaction
  std::array<char, kErrorText> err{};
  const int code = reinterpret_cast<ObjectFn>(t.ifc->entries[kEntryClone])(
      t.ifc->words[0], t.handle, static_cast<int>(count), ws + at, given, &kExports, err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  take_reply(at, given, t.arch, t.is_class != 0, false, ws);
}

void external_assign(std::uint32_t slot, const std::string& path, std::uint32_t value_word, Ws ws) {
  Target t = external_target(slot, ws);
  std::int32_t room = 0;
  host_result_area(1024, &room, ws);
  if (room < 1024) ws_full(ws);
  t = external_target(slot, ws);
  const std::uint32_t copy = argument_copy(rd32(ws, value_word), t.arch, room, ws);
  std::array<char, kErrorText> err{};
  const std::string name = host_path(path);
  const int code = reinterpret_cast<MemberSetFn>(t.ifc->entries[kSetProperty])(
      t.ifc->words[0], t.handle, t.is_class, name.c_str(), ws + copy, &kExports, err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
}

std::string external_object_text(std::uint32_t arch, std::uint32_t handle, bool is_class, bool long_form, Ws ws) {
  Interface* ifc = bound(static_cast<int>(arch), ws);
  if (ifc == nullptr) return "[???]";
  const std::string open = is_class ? "{" : "[", close = is_class ? "}" : "]";
  if (long_form) {
    alignas(8) std::uint8_t reply[1024];
    std::array<char, kErrorText> err{};
    const int code = reinterpret_cast<ObjectFn>(ifc->entries[kGetClassName])(
        ifc->words[0], handle, is_class ? 1 : 0, reply, sizeof reply, &kExports, err.data());
    if (code == 0 && sound_value(reply, sizeof reply) != 0 && reply[obj::Type] == ET_CHAR) {
      std::uint16_t rank4 = 0;
      std::memcpy(&rank4, reply + obj::Rank4, 2);
      if (rank4 <= 4) {
        std::uint32_t n = 1;
        if (rank4 == 4) std::memcpy(&n, reply + obj::Shape, 4);
        std::string cls(reinterpret_cast<const char*>(reply + obj::Shape + rank4), n);
        std::string host;
        for (char c : cls) host.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(c))));
        if (const std::size_t dot = host.rfind('.'); dot != std::string::npos) host = host.substr(dot + 1);
        return open + ifc->name + ":" + host + close;
      }
    }
  }
  return open + ifc->name + (is_class ? " class" : " object") + close;
}

bool external_get_next_event(void* buffer, std::int32_t room, std::uint32_t* arch, Ws ws) {
  Slots& slots = task_slots(ws);
  for (int a = 3; a < kArchitectures; ++a) {
    Interface* ifc = slots[static_cast<std::size_t>(a)].get();
    if (ifc == nullptr) {
      if (a >= kFirstNamedSlot) break;
      continue;
    }
    void* entry = ifc->entries[kGetNextEvent];
    if (entry == nullptr) continue;
    std::array<char, kErrorText> err{};
    using NextEventFn = int (*)(std::uint32_t w, void* buffer, int room, const void* exports, char* err);
    if (reinterpret_cast<NextEventFn>(entry)(ifc->words[0], buffer, room, &kExports, err.data()) == 0) {
      *arch = static_cast<std::uint32_t>(a);
      return true;
    }
  }
  return false;
}

void external_event_value(std::uint32_t arch, ExternalEventValue which, Ws ws) {
  Interface* ifc = bound(static_cast<int>(arch), ws);
  if (ifc == nullptr) not_loaded({}, ws);
  const int index = which == ExternalEventValue::Args   ? kGetEventArgs
                    : which == ExternalEventValue::Name ? kGetEventName
                                                        : kGetEventTarget;
  void* entry = ifc->entries[static_cast<std::size_t>(index)];
  if (entry == nullptr) {
    const std::string text = "Not implemented for architecture '" + ifc->name + "'";
    raise_extended_error_ascii(E_DOMAIN, text.c_str(), ws);
  }
  force_gcol(ws);
  const auto [at, given, room] = reply_area(ws);
  std::array<char, kErrorText> err{};
  using EventFn = int (*)(std::uint32_t w, void* result, int room, const void* exports, char* err);
  ifc = bound(static_cast<int>(arch), ws);
  const int code = reinterpret_cast<EventFn>(entry)(ifc->words[0], ws + at, given, &kExports, err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  if (sound_value(ws + at, static_cast<std::uint32_t>(given)) == 0) domner(ws);
  adopt_host_result(given, ws);
  if (which != ExternalEventValue::Name) handles_to_references(static_cast<int>(arch), false, ws);
}

int architecture_of(SfArg left, std::uint32_t longest, std::string* name, Ws ws) {
  name->clear();
  const std::uint32_t l = left.array(ws);
  if (array_type(l, ws) != ET_CHAR) {
    if (array_count(l, ws) != 1) lener(ws);
    const std::uint8_t t = array_type(l, ws);
    if (t == ET_BOOL) return static_cast<int>(rd32(ws, array_data(l, ws)) >> 31);
    if (t != ET_INT) domner(ws);
    const std::int32_t v = static_cast<std::int32_t>(rd32(ws, array_data(l, ws)));
    if (v < 0 || v >= kArchitectures) domner(ws);
    return v;
  }
  if (array_count(l, ws) == 1 && rd8(ws, array_data(l, ws)) == 0x4C) return 1;  // ⎕
  std::vector<char> text(longest + 1);
  if (const int code = get_translated_text(ws + l, text.data(), static_cast<int>(longest))) {
    if (code == 16) ranker(ws);
    if (code == 20) lener(ws);
    domner(ws);
  }
  for (char* c = text.data(); *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  *name = text.data();
  if (*name == "apl") return 0;
  if (*name == ".net" || *name == "net") return 3;
  if (*name == "java") return 4;
  if (*name == "ruby") return 5;
  return -1;
}

bool find_external_interface(int* arch, const std::string& name, Ws ws) {
  Slots& slots = task_slots(ws);
  int a = *arch;
  if (a == -1) {
    for (int k = kFirstNamedSlot; k < kArchitectures && a == -1; ++k)
      if (slots[static_cast<std::size_t>(k)] && slots[static_cast<std::size_t>(k)]->name == name) a = k;
    for (int k = kFirstNamedSlot; k < kArchitectures && a == -1; ++k)
      if (!slots[static_cast<std::size_t>(k)]) a = k;
    if (a == -1) return false;
  }
  if (a < 3 || a >= kArchitectures) return false;
  *arch = a;
  if (slots[static_cast<std::size_t>(a)]) return true;
  // Bind: the library "zemaobj_<name>" (".net" loses its dot) with its
  // required entries.
  const std::string stem = a == 3 ? "net" : a == 4 ? "java" : a == 5 ? "ruby" : name;
  auto ifc = std::make_unique<Interface>();
  ifc->name = stem;
  ifc->library = host_load_library(("zemaobj_" + stem).c_str());
  if (!ifc->library) return false;
  for (int k = 0; k < kEntries; ++k) {
    ifc->entries[static_cast<std::size_t>(k)] = host_find_routine(ifc->library, kEntryNames[k]);
    if (k < kRequired && !ifc->entries[static_cast<std::size_t>(k)]) {
      host_unload_library(ifc->library);
      return false;
    }
  }
  const int code = reinterpret_cast<OpenFn>(ifc->entries[kOpen])(&ifc->words[0], &ifc->words[1]);
  if (code != 0) {
    host_unload_library(ifc->library);
    if (code == E_FILE_LOCKED)
      raise_extended_error_ascii(E_FILE_LOCKED, "This interface cannot be used by more than one APL task at a time",
                                 ws);
    return false;
  }
  slots[static_cast<std::size_t>(a)] = std::move(ifc);
  return true;
}

void new_external_object(int arch, const std::string& name, SfArg right, Ws ws) {
  if (arch == 2) noncer_1(ws);
  if (!find_external_interface(&arch, name, ws)) not_loaded(name, ws);
  // The instance is made only once New has made the library's object, and
  // then nothing may refuse it: the result (a null reference until then),
  // a pool slot and the instance's room come first. A refusal before New
  // (the argument's objects, its room) or by New leaves no object, so the
  // library is never asked to delete a handle it did not give.
  const std::uint32_t z = new_array(ET_OBJREF, 0, nullptr, ws);
  wr32(ws, z + obj::Shape, 0);
  push_result(z, ws);
  std::int32_t room = 0;
  host_result_area(512, &room, ws);
  reserve_object_instances(1, kExternalInstanceSize, ws);
  room = host_result_room(ws);
  const std::uint32_t copy = argument_copy(right.array(ws), arch, room, ws);
  Interface* ifc = bound(arch, ws);
  std::uint32_t handle = 0;
  std::array<char, kErrorText> err{};
  const int code = reinterpret_cast<NewFn>(ifc->entries[kNew])(ifc->words[0], &handle, ws + copy, &kExports, err.data());
  if (code != 0) raise_extended_error_ascii(code, error_text(err), ws);
  const std::uint32_t slot = new_external_instance(arch, handle, false, ws);
  const std::uint32_t result = rd32(ws, stack_entry_at(0, ws) + se::Value);
  wr32(ws, result + obj::Shape, slot);
  count_value_references(result, ws);  // its first reference
}

void delete_external_object(std::uint32_t arch, std::uint32_t handle, Ws ws) {
  if (Interface* ifc = bound(static_cast<int>(arch), ws))
    reinterpret_cast<DeleteFn>(ifc->entries[kDelete])(ifc->words[0], handle);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> live_external_objects(Ws ws) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const std::uint32_t p = rd32(ws, hdr::ObjectPool);
  if (p == 0) return out;
  const std::uint32_t capacity = rd32(ws, p + pool::Capacity);
  for (std::uint32_t slot = 1; slot < capacity; ++slot) {
    const std::uint32_t off = find_object_instance(slot, ws);
    if (off == 0 || rd8(ws, off + obj::Type) != ET_INSTANCE) continue;
    const std::uint8_t a = rd8(ws, off + pobj::Arch);
    if (a >= 3 && a < kArchitectures) out.emplace_back(a, rd32(ws, off + pobj::Count));
  }
  return out;
}

void close_external_interfaces(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& objects, Ws ws) {
  for (const auto& [arch, handle] : objects) delete_external_object(arch, handle, ws);
  side_state(ws).external_interfaces.reset();
}

void sfsetup_dyadic(SfArg left, SfArg right, Ws ws) { direct_request(Direct::Setup, left, right, ws); }
void sfeval_dyadic(SfArg left, SfArg right, Ws ws) { direct_request(Direct::Eval, left, right, ws); }
void sfcall_dyadic(SfArg left, SfArg right, Ws ws) { direct_request(Direct::Call, left, right, ws); }
void sfgetclass_dyadic(SfArg left, SfArg right, Ws ws) { direct_request(Direct::GetClass, left, right, ws); }

}  // namespace zema
