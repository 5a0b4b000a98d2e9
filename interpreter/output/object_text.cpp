/*
 * Builds the internal-character text shown for an object reference by trying cases in order. The
 * cases are a null slot, a free slot, the object's stored display text (skipped when forced), a
 * class asked of the ⎕WI system, an external architecture through the installed route, and any
 * other non-zero architecture as slot and reference count. Only a plain APL object reaches
 * class_name_of, which goes from an instance through its class slot to the class and reads a name
 * symbol.
 */
#include "interpreter/output/object_text.h"

#include "host/charset.h"
#include "host/services.h"
#include "host/values.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Stored display text longer than this is cut short.
constexpr std::uint32_t kDisplayTextMax = 40;

// The name of the class an APL object belongs to (a class its own), empty
// when the class is gone.
std::string class_name_of(std::uint32_t off, Ws ws) {
  std::uint32_t cls = off;
  if (rd8(ws, off + obj::Type) != ET_CLASS) {
    const std::uint32_t s = rd32(ws, off + pobj::ClassSlot);
    // A class slot that is no longer live gives no class, so the name comes out empty.
    cls = object_slot_live(s, ws) ? find_object_instance(s, ws) : 0;
  }
  if (cls == 0 || rd8(ws, cls + obj::Type) != ET_CLASS) return {};
  // An instance keeps the class-name symbol it was made with; a deleted
  // class has none.
  const std::uint32_t name = rd32(ws, off + pobj::NameSymbol);
  // Both the object's name symbol and its class's must be non-zero. For a class, off and cls are
  // the same, so one word is checked twice.
  if (name == 0 || rd32(ws, cls + pobj::NameSymbol) == 0) return {};
  return symbol_name(entry_of_table_offset(name), ws);
}

ExternalObjectText external_text = nullptr;

}  // namespace

void set_external_object_text_route(ExternalObjectText route) { external_text = route; }

std::string object_display_text(std::uint32_t slot, bool forced, Ws ws, bool long_form) {
  if (slot == 0) return utf8_to_internal("[NULL OBJECT]");
  if (!object_slot_live(slot, ws)) return utf8_to_internal("[OBJ " + std::to_string(slot) + " NO INST???]");
  const std::uint32_t off = find_object_instance(slot, ws);
  // The stored text is used only when it exists and the caller did not force the generated form.
  if (const std::uint32_t text = rd32(ws, off + pobj::DisplayText); text != 0 && !forced) {
    if (rd8(ws, text + obj::Type) != ET_CHAR || array_rank(text, ws) > 1)
      return utf8_to_internal("[INVALID DEFAULT FMT]");
    std::uint32_t n = array_count(text, ws);
    if (n > kDisplayTextMax) n = kDisplayTextMax;
    // The workspace bytes are copied as they are, since they already hold internal characters.
    return std::string(reinterpret_cast<const char*>(ws + array_data(text, ws)), n);
  }
  if (rd8(ws, off + pobj::Arch) == kWiArchitecture) {
    // The ⎕WI class, asked of the ⎕WI system.
    const std::uint32_t number = rd32(ws, off + pobj::Count);
    std::string cls = utf8_to_internal("System");
    if (number != kWiSystemObject) {
      alignas(4) std::uint8_t reply[512];
      const std::string name = wi_object_name(number);
      // Reply code 88 is shown as an unknown object. Any other failure clears cls, and the
      // reference then falls through to the "[OBJ n REFS:k]" form.
      const int code = qwi_get_property("class", name.c_str(), nullptr, reply, sizeof reply);
      char text[200] = {};
      if (code == 88)
        cls = utf8_to_internal("UNKNOWN OBJECT");
      else if (code == 0 && get_raw_text(reply, text, sizeof text - 1) == 0)
        cls = text;
      else
        cls.clear();
      // Only the part after the last dot is kept, so "a.b.Form" shows as "Form".
      if (const std::size_t dot = cls.rfind('.'); dot != std::string::npos) cls = cls.substr(dot + 1);
    }
    if (!cls.empty()) return utf8_to_internal("[⎕:") + cls + utf8_to_internal("]");
  }
  // Only architectures above the ⎕WI one, and only when a route is installed, get here. Otherwise
  // the next case shows slot and reference count.
  if (const std::uint8_t arch = rd8(ws, off + pobj::Arch); arch > kWiArchitecture && external_text != nullptr)
    return utf8_to_internal(external_text(arch, rd32(ws, off + pobj::Count),
                                          (rd8(ws, off + pobj::Flags) & kStandsForExternal) != 0, long_form, ws));
  if (rd8(ws, off + pobj::Arch) != 0)
    return utf8_to_internal("[OBJ " + std::to_string(slot) + " REFS:" + std::to_string(rd32(ws, off + pobj::RefCount)) +
                            "]");
  const bool is_class = rd8(ws, off + obj::Type) == ET_CLASS;
  std::string name = class_name_of(off, ws);
  if (name.empty()) name = utf8_to_internal("DELETED CLASS");
  // Braces mark a class and brackets an instance.
  return utf8_to_internal(is_class ? "{" : "[") + name + utf8_to_internal(is_class ? "}" : "]");
}

}  // namespace zema
