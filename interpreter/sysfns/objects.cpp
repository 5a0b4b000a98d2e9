// ⎕NEW: a new instance of an APL class, a new ⎕WI object (left argument
// ⎕ or 1), or an object of an external architecture, as a scalar object
// reference.
#include <string>

#include "host/services.h"
#include "host/task.h"

#include "host/charset.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/constructors.h"
#include "interpreter/engine/instances.h"
#include "interpreter/sysfns/external_architectures.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"

namespace zema {

namespace {

// The class a ⎕NEW right argument names (a name, a reference, or either as
// the first item of a nested vector whose other items are the
// constructor's argument); `more` says whether such items follow.
std::uint32_t named_class(std::uint32_t r, bool& more, Ws ws) {
  more = false;
  const std::uint8_t t = rd8(ws, r + obj::Type);
  if (t == ET_NESTED) {
    if (array_rank(r, ws) > 1 || array_count(r, ws) == 0) domner(ws);
    more = array_count(r, ws) > 1;
    r = r + rd32(ws, array_data(r, ws));
  }
  switch (rd8(ws, r + obj::Type)) {
    case ET_CHAR:
      if (array_rank(r, ws) > 1) return 0;
      return class_def_from_name(ws + array_data(r, ws), array_count(r, ws), ws);
    case ET_OBJREF: return class_def_from_obj_ref_array(r, true, ws);
    default: return 0;
  }
}

// The result of ⎕NEW, pushed before the object is made: a null scalar
// reference until then, so that no room is wanted once the object exists
// (an object nothing refers to would be left for the sweep).
void push_null_result(Ws ws) {
  const std::uint32_t z = new_array(ET_OBJREF, 0, nullptr, ws);
  wr32(ws, z + obj::Shape, 0);
  push_result(z, ws);
}

// The result pushed by push_null_result refers to the new object in
// `slot`, whose first reference it takes.
void hold_new_object(std::uint32_t slot, Ws ws) {
  const std::uint32_t z = rd32(ws, stack_entry_at(0, ws) + se::Value);
  wr32(ws, z + obj::Shape, slot);
  count_value_references(z, ws);
}

// `named`: the architecture was given by name.
void new_common(SfArg right, Ws ws, bool named = false) {
  bool more = false;
  const std::uint32_t cls = named_class(right.array(ws), more, ws);
  if (cls == 0) domner(ws);
  // A class standing for one of an external architecture: ⎕NEW of that
  // architecture.
  if (rd8(ws, cls + pobj::Flags) & kStandsForExternal) {
    if (named)
      raise_extended_error_ascii(E_DOMAIN, "Mismatch between left argument and architecture of class definition", ws);
    new_external_object(rd8(ws, cls + pobj::Arch), "", right, ws);
    return;
  }
  if (rd8(ws, right.array(ws) + obj::Type) == ET_OBJREF && array_count(right.array(ws), ws) > 1) more = true;
  const std::uint32_t cls_slot = rd32(ws, cls + pobj::OwnSlot);
  std::uint8_t kind = 0;
  const std::uint16_t ctor = internal_find_constructor(cls_slot, kind, ws);
  if (ctor != 0 && kind == 0 && more)
    raise_extended_error_ascii(E_VALENCE, "Unexpected argument supplied to niladic constructor", ws);
  push_null_result(ws);
  const std::uint32_t slot = create_apl_instance(cls_slot, ws);
  hold_new_object(slot, ws);
  if (ctor != 0) internal_run_constructor(slot, ctor, kind, right.slot, ws);
}

// Longest ⎕WI class name ⎕NEW reads.
constexpr std::uint32_t kLongestWiClass = 1023;
// Bytes of a ⎕WI object (no property entries).
constexpr std::uint32_t kWiInstanceSize = pobj::HeaderSize + 12;

// `text` (internal characters) equals the ASCII `word` with case ignored.
bool is_word(const std::string& text, const char* word) {
  const std::size_t n = std::char_traits<char>::length(word);
  if (text.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t u = convert_to_unicode(static_cast<std::uint8_t>(text[i]));
    if (u >= 'A' && u <= 'Z') u = static_cast<std::uint16_t>(u - 'A' + 'a');
    if (u != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

// A ⎕WI object of the class the right argument names (a text): "System"
// is the task's System object; any other class makes a new object named
// by the task's next object number through the ⎕WI system, whose refusal
// is the error.
void new_wi_object(SfArg right, Ws ws) {
  std::uint32_t r = right.array(ws);
  if (rd8(ws, r + obj::Type) != ET_CHAR || array_rank(r, ws) > 1) domner(ws);
  if (array_count(r, ws) > kLongestWiClass) lener(ws);
  const std::string cls(reinterpret_cast<const char*>(ws + array_data(r, ws)), array_count(r, ws));
  // The instance is made once the ⎕WI object exists, and then nothing may
  // refuse it: the result and the instance's room come first.
  push_null_result(ws);
  reserve_object_instances(1, kWiInstanceSize, ws);
  std::uint32_t number = kWiSystemObject;
  if (!is_word(cls, "system")) {
    ServerSideTaskVars& vars = *get_server_side_task_vars();
    number = vars.sysobj_counter;
    const std::string name = wi_object_name(number);
    if (const int code = qwi_set_property("new", name.c_str(), nullptr, ws + right.array(ws))) sfwi_error(code, ws);
    ++vars.sysobj_counter;
  }
  const std::uint32_t off = create_object_instance(kWiInstanceSize, ws);
  wr8(ws, off + pobj::Arch, kWiArchitecture);
  wr32(ws, off + pobj::Count, number);
  hold_new_object(rd32(ws, off + pobj::OwnSlot), ws);
}

}  // namespace

void sfnew_monadic(SfArg right, Ws ws) { new_common(right, ws); }

void sfnew_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::uint32_t l = left.array(ws);
  if (rd8(ws, l + obj::Type) == ET_CHAR) {
    std::string name;
    for (std::uint32_t i = 0; i < array_count(l, ws); ++i) name += static_cast<char>(rd8(ws, array_data(l, ws) + i));
    if (name == "\x4C") {  // ⎕
      new_wi_object(right, ws);
      return;
    }
  }
  std::string arch_name;
  const int arch = architecture_of(left, 255, &arch_name, ws);
  if (arch == kWiArchitecture) {
    new_wi_object(right, ws);
    return;
  }
  if (arch != 0) {
    new_external_object(arch, arch_name, right, ws);
    return;
  }
  new_common(right, ws, rd8(ws, l + obj::Type) == ET_CHAR);
}

}  // namespace zema
