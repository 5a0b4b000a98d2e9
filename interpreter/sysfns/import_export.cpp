// ⎕IMPORT and ⎕EXPORT: arrays read from and written to foreign file
// formats by the host's converters (host/array_export.h).
//
// ⎕IMPORT reads the file into the top of the free space and builds the
// array below it, where it is adopted as the result; ⎕EXPORT streams the
// text to the file through the converters' fixed buffer. Elements that need
// the display's layout are laid out one at a time in the free space. No host
// memory is taken in proportion to the data.
#include <cstring>
#include <string>

#include "files/native_files.h"
#include "host/array_export.h"
#include "interpreter/output/show.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"

namespace zema {

namespace {

// Free space ⎕IMPORT needs before it reads its argument.
constexpr std::uint32_t kImportLeast = 1000;

// The file name and the optional type name of the right argument, as
// offsets of their characters in the workspace.
struct FileArgument {
  std::uint32_t name = 0, name_length = 0;
  bool has_type = false;
  std::uint32_t type = 0, type_length = 0;
};

// One text of the argument: character (DOMAIN ERROR), a scalar or vector
// (RANK ERROR), not empty (DOMAIN ERROR).
void text_part(std::uint32_t a, std::uint32_t* at, std::uint32_t* length, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n == 0) domner(ws);
  *at = array_data(a, ws);
  *length = n;
}

// A character array (the file name) or a nested vector of two texts (the
// file name and the format).
FileArgument file_argument(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  FileArgument f;
  const std::uint8_t type = array_type(a, ws);
  if (type == ET_CHAR) {
    text_part(a, &f.name, &f.name_length, ws);
    return f;
  }
  if (type != ET_NESTED) domner(ws);
  if (array_rank(a, ws) != 1) ranker(ws);
  if (array_count(a, ws) != 2) lener(ws);
  const std::uint32_t data = array_data(a, ws);
  text_part(a + rd32(ws, data), &f.name, &f.name_length, ws);
  text_part(a + rd32(ws, data + 4), &f.type, &f.type_length, ws);
  f.has_type = true;
  return f;
}

const char* chars_at(std::uint32_t at, Ws ws) { return reinterpret_cast<const char*>(ws + at); }

// The host path of the argument's file name; "Can't form pathname".
std::string import_host_path(const FileArgument& f, Ws ws) {
  std::string path;
  if (!get_pathname(chars_at(f.name, ws), static_cast<std::int32_t>(f.name_length), &lowglobals(ws).mount[0][0],
                    path))
    raise_extended_error_ascii(E_FILE_IO, "Can't form pathname", ws);
  return path;
}

// The layout of one element for the converters: the display's default
// form in the free space, numbers with 15 significant digits.
std::uint32_t lay_out_element(void* context, Ws ws) {
  return lay_out_char_node(*static_cast<const std::uint32_t*>(context), false, ws);
}

int format_element(void* context, const std::uint8_t* element, const std::uint8_t** matrix) {
  const Ws ws = static_cast<Ws>(context);
  std::uint32_t value = static_cast<std::uint32_t>(element - ws);
  const bool listing = state_has(st::ListDigits, ws);
  if (!listing) set_state(st::ListDigits, 0, ws);
  int code = 0;
  try {
    *matrix = ws + run_host_layout(lay_out_element, &value, ws);
  } catch (const AplError& e) {
    code = e.code;
  }
  if (!listing) set_state(0, st::ListDigits, ws);
  return code;
}

// The format of the file argument `f`: DOMAIN ERROR "Unknown file type"
// when there is none.
ConversionType file_type(const FileArgument& f, Ws ws) {
  const char* type_name = f.has_type ? chars_at(f.type, ws) : nullptr;
  const ConversionType type = figure_conversion_type(chars_at(f.name, ws), static_cast<int>(f.name_length), type_name,
                                                     static_cast<int>(f.type_length));
  if (type == conv::kNone) raise_extended_error_ascii(E_DOMAIN, "Unknown file type", ws);
  return type;
}

// The file argument of `right`, naming a file of a type there is a
// conversion for (DOMAIN ERROR "Unknown file type" otherwise); writes its
// host path to `path`.
FileArgument convertible_file(SfArg right, std::string& path, Ws ws) {
  const FileArgument f = file_argument(right, ws);
  file_type(f, ws);
  path = import_host_path(f, ws);
  return f;
}

void raise_host_code(int code, const char* message, Ws ws) {
  if (code == E_WS_FULL && message[0] == 0) ws_full(ws);
  raise_extended_error(code, reinterpret_cast<const std::uint8_t*>(message), ws);
}

}  // namespace

void sfimport_monadic(SfArg right, Ws ws) {
  force_gcol(ws);
  std::int32_t room = 0;
  std::uint8_t* area = host_result_area(kImportLeast, &room, ws);
  std::string path;
  const FileArgument f = convertible_file(right, path, ws);
  const char* type_name = f.has_type ? chars_at(f.type, ws) : nullptr;
  char message[kExportMessageSize] = {};
  std::size_t used = 0;
  const int code = quad_import(chars_at(f.name, ws), static_cast<int>(f.name_length), type_name,
                               static_cast<int>(f.type_length), path.c_str(),
                               ImportArea{area, static_cast<std::size_t>(room)}, &used, message);
  if (code != 0) raise_host_code(code, message, ws);
  adopt_host_result(room, ws);
}

void sfexport_dyadic(SfArg left, SfArg right, Ws ws) {
  force_gcol(ws);
  const FileArgument f = file_argument(right, ws);
  char message[kExportMessageSize] = {};
  // An array the format cannot hold is refused before the path is formed.
  if (const int refused = export_refusal(ws + left.array(ws), file_type(f, ws), message))
    raise_host_code(refused, message, ws);
  const std::string path = import_host_path(f, ws);
  const char* type_name = f.has_type ? chars_at(f.type, ws) : nullptr;
  const ElementFormatter formatter{format_element, ws};
  const int code = quad_export(ws + left.array(ws), chars_at(f.name, ws), static_cast<int>(f.name_length), type_name,
                               static_cast<int>(f.type_length), path.c_str(), message, &formatter);
  if (code != 0) raise_host_code(code, message, ws);
  push_result(new_char_matrix(0, 0, "", ws), ws);
}

}  // namespace zema
