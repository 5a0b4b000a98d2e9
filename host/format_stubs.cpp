// The SYLK and text converters before they are built: every call answers
// NONCE ERROR.
#include "host/array_export.h"

namespace zema {

int array_to_slk(const std::uint8_t*, ConversionType, ExportOutput&, const ElementFormatter*, char*) { return 24; }
int slk_to_array(const char*, std::size_t, ImportArea, std::size_t*, char*) { return 24; }
int array_to_text(const std::uint8_t*, ConversionType, ExportOutput&, const ElementFormatter*, char*) { return 24; }
int text_to_array(ConversionType, const char*, std::size_t, ImportArea, std::size_t*, char*) { return 24; }

}  // namespace zema
