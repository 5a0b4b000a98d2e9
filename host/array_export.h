// Export and import of arrays: an APL array to the text of a foreign file
// format (SYLK, CSV, tab-separated, HTML, plain text, UTF-8, UTF-16) and
// such a text back to an array.
//
// Memory: nothing here allocates host memory sized by the data. A writer
// puts its text through an ExportOutput, which holds a fixed buffer and
// hands full buffers to the caller's sink (a file, a growable clipboard
// buffer owned by a front-end caller). A reader builds its array straight
// into an area the caller gives (for ⎕IMPORT the workspace's free space):
// it measures first and answers kWsFull without writing when the array
// does not fit, so the caller may compact and retry.
//
// Arrays are objects in the workspace layout (host/values.h): owner word,
// 32-bit size, element type byte (kExportBoolean 5, kExportInteger 7,
// kExportFloat 9, kExportChar 11, kExportNested 15), flags byte, rank × 4
// (16 bits), one 32-bit length per axis, the data; nested items are 32-bit
// offsets from the object's start to records inside the same object.
//
// Text handed in and out of the tabular formats is in host (font) codes
// except where a format says otherwise; names and messages as below.
// Every entry point answers 0 or an error code: kWsFull, kDomainError,
// kRankError, kNonceError, kFileIoError, kDataDamaged. A failure that has words
// puts them in the caller's 256-byte message buffer through report_error
// (host/utilities.h); a null buffer sends them to standard error.
//
// Nothing keeps state between calls; every routine runs on its caller's
// thread (the task thread for ⎕EXPORT and ⎕IMPORT, the GUI thread for the
// clipboard and the editor).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/array_image.h"

namespace zema {

// A format: 0 SYLK, 1 CSV, 2 tab-separated, 3 XML, 4 HTML, 5 plain text
// in the host character set, 6 UTF-16, 7 UTF-8; −1 none.
using ConversionType = int;
namespace conv {
inline constexpr ConversionType kNone = -1;
inline constexpr ConversionType kSylk = 0;
inline constexpr ConversionType kCsv = 1;
inline constexpr ConversionType kTsv = 2;
inline constexpr ConversionType kXml = 3;
inline constexpr ConversionType kHtml = 4;
inline constexpr ConversionType kText = 5;
inline constexpr ConversionType kUtf16 = 6;
inline constexpr ConversionType kUtf8 = 7;
}  // namespace conv

// Element types of the array layout.
inline constexpr int kExportBoolean = 5;
inline constexpr int kExportInteger = 7;
inline constexpr int kExportFloat = 9;
inline constexpr int kExportChar = 11;
inline constexpr int kExportNested = 15;

// The size of a message buffer.
inline constexpr int kExportMessageSize = 256;

// ---- output of the writers ------------------------------------------------

// Receives each full buffer of text, in order: answers 0, or an error code
// after putting its words in `message` (may be null).
using ExportSinkFn = int (*)(void* context, const char* data, std::size_t length, char* message);

// A writer's output: a fixed buffer of kExportBufferSize bytes (allocated
// by the constructor; when that fails status() is kFileIoError with "Could not
// allocate memory for export buffer") flushed to the sink as it fills.
// Once the sink fails every later put is ignored and status() keeps the
// sink's code. A writer answers status() at its end; its caller calls
// finish(), which flushes what is left and answers the status. `written()`
// counts every byte put. Writers put text only (no terminating zero byte).
inline constexpr std::size_t kExportBufferSize = 65536;
class ExportOutput {
 public:
  ExportOutput(ExportSinkFn sink, void* context, char* message);
  ExportOutput(const ExportOutput&) = delete;
  ExportOutput& operator=(const ExportOutput&) = delete;
  ~ExportOutput();

  // Puts one byte / `n` bytes / a NUL-terminated string.
  void put(char c) {
    if (fill_ == kExportBufferSize) flush();
    if (status_ == 0) buffer_[fill_++] = c;
  }
  void put(const char* data, std::size_t n);
  void put(const char* text);
  // Hands the buffer to the sink now.
  void flush();
  // Flushes and answers the status (0 or the sink's code).
  int finish();
  int status() const { return status_; }
  std::uint64_t written() const { return written_ + fill_; }

 private:
  ExportSinkFn sink_;
  void* context_;
  char* message_;
  char* buffer_;
  std::size_t fill_ = 0;
  std::uint64_t written_ = 0;
  int status_ = 0;
};

// ---- formatting of elements that are not simple ---------------------------

// Lays out the default display of `element` (an array object) as a
// character matrix: `*matrix` ← the matrix object (type 11, rank 2, rows,
// columns, internal characters), valid until the next call. Answers 0, kWsFull
// when the formatter's space is too small, or another code. Numbers are laid
// out with 15 significant digits whatever ⎕PP says.
struct ElementFormatter {
  int (*format)(void* context, const std::uint8_t* element, const std::uint8_t** matrix);
  void* context;
};

// ---- the cells of a tabular export (CSV, tab-separated, SYLK, HTML) -------

// An array seen as rows of cells: a scalar is one row of one cell, a vector
// one row, a matrix one row per row. A simple numeric array gives one cell
// per element; a simple character array one cell per row holding the whole
// row; a nested array one cell per element.
struct ExportTable {
  const std::uint8_t* array = nullptr;
  int type = 0;              // the array's element type
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;  // cells per row (1 for a character array)
  std::uint32_t width = 0;    // characters per row of a character array
  const ElementFormatter* formatter = nullptr;  // null: no workspace
};

// Checks that `array` can be laid out as cells and sets `*table`: rank above
// 2 gives "<format> format cannot represent arrays of more than 2
// dimensions" with 16; a type other than 5, 7, 9, 11, 15 "<format> format
// cannot represent arrays of this type" with 12. `format` is "CSV", "SLK",
// "HTML". `formatter` may be null.
int open_export_table(const std::uint8_t* array, const char* format, const ElementFormatter* formatter,
                      ExportTable* table, char* message);

enum class CellKind { Number, Text, Formatted };
struct ExportCell {
  CellKind kind = CellKind::Text;
  int element_type = 0;           // of the cell's element (nested) or the array
  double number = 0;              // Number
  const std::uint8_t* chars = nullptr;  // Text: `length` internal characters;
  std::uint32_t length = 0;             // Formatted: `rows` × `width` of them
  std::uint32_t rows = 0;
  std::uint32_t width = 0;
};

// The cell at `row`, `column` of `table`. A nested element that is a numeric
// scalar is a Number, a character scalar or vector Text, anything else
// Formatted through the table's formatter (valid until the next call):
// without one "Could not create text form of array - valid only for local
// APL task", kFileIoError; its kWsFull "Not enough free workspace to format
// sub-elements", kFileIoError; a result that is no character matrix
// kNonceError; other codes as they are.
int get_export_cell(const ExportTable& table, std::uint32_t row, std::uint32_t column, ExportCell* cell,
                    char* message);

// The text of a number in `out` (at least 32 bytes, NUL-terminated, ASCII
// with "-" for minus): beyond 1E9 or below 1E¯6 (not 0) as "%.10E" with
// the mantissa's trailing zeros (and a bare ".") dropped and the exponent
// without "+" or leading zeros; otherwise "%.10f" trimmed the same way.
// Answers the length.
int export_number_text(double x, char* out);

// ---- building an imported array in the caller's area ----------------------

// The area an imported array is written to: `room` bytes from `base`.
// A reader writes nothing when the array does not fit (answer 4).
struct ImportArea {
  std::uint8_t* base = nullptr;
  std::size_t room = 0;
};

// ---- the entry points -----------------------------------------------------

// The format for a file `name` and an optional `type_name` (both internal
// characters, with their lengths; type_name null when not given): the type
// name, else the characters after the name's last "."; a key that is empty
// or longer than 8 characters, or that matches no format name ("slk",
// "csv", "tsv", "xml", "htm", "html", "txt", "utf16", "utf-16", "utf8",
// "utf-8", compared in lower case), gives conv::kNone.
ConversionType figure_conversion_type(const char* name, int name_length, const char* type_name,
                                      int type_name_length);

// Writes `array` in format `type` to `out` (the caller finishes it): 0 SYLK,
// 1 and 2 CSV and tab-separated, 4 HTML, 5–7 text; kNonceError (no message)
// for any other type. `formatter` may be null.
int convert_export(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                   const ElementFormatter* formatter, char* message);

// What convert_export refuses before it would write a byte, with the same
// code and words: kNonceError (no message) for a format with no writer;
// for SYLK, CSV, tab-separated and HTML the table's refusals of
// open_export_table (rank above 2, a type that is no cell); "Conversion
// not implemented" under a build profile without the converters. 0 for an
// array the format takes. Reads `array` only.
int export_refusal(const std::uint8_t* array, ConversionType type, char* message);

// Reads `length` bytes of `text` (a zero byte also ends it; a zero 16-bit
// unit for UTF-16) in format `type` into an array at area.base: `*used` ← its
// size. 0 SYLK, 1 and 2 CSV and tab-separated, 5–7 text; 3, 4 and others
// "Conversion not implemented", kNonceError. kWsFull (nothing written, no
// message) when the array needs more than area.room, with `*used` ← the room
// it needs, so that a caller with a growable area may grow it and call
// again; an array whose record would not fit its 32-bit size word is "Could
// not allocate memory for array", kFileIoError (nothing written, `*used`
// 0). `text` must not lie inside the area. Both converters answer
// "Conversion not implemented", kNonceError, under a build profile without
// them (has_import_export false).
int convert_import(const char* text, std::size_t length, ConversionType type, ImportArea area,
                   std::size_t* used, char* message);

// ⎕EXPORT: writes `array` to the host file `path` in the format chosen from
// `name` (the APL name, for its extension) and `type_name`. The text goes
// to a new temporary file beside the target, synced and renamed over it:
// on any failure the target is as it was and no temporary is left. A
// target written again keeps its owner, group and permissions. A target
// that exists and is neither a regular file nor a folder (a named pipe, a
// device) is written into as it stands; a pipe that nobody reads is
// "Problem creating file" at once. So is (emptied first) a regular file with
// another name linked to it, or one whose owner or group the temporary
// cannot be given: it stays the same file, and a failed write leaves it
// written in part.
// Messages: "Unknown file type" kDomainError and export_refusal's (both
// before any file is touched), "Problem creating file" kFileIoError,
// "Wrong number of bytes returned in write loop" kFileIoError, and the
// converters'.
int quad_export(const std::uint8_t* array, const char* name, int name_length, const char* type_name,
                int type_name_length, const char* path, char* message, const ElementFormatter* formatter);

// ⎕IMPORT: reads the host file `path` (format from `name` and `type_name`)
// and builds its array at area.base; `*used` ← its size. The file's bytes
// are read into the top of the area and the array is built below them, so
// the area must hold both (kWsFull, no message, otherwise). Only a regular file
// is read, and opening it never waits (a named pipe or a directory is "File
// not found or problem opening file"). A format with no reader is
// "Conversion not implemented", kNonceError, once the file is open and its
// size found. Messages: "Unknown file type"
// kDomainError, "File not found or problem opening file" kFileIoError,
// "Problem finding size of file" kFileIoError, "Wrong number of bytes
// returned in read loop" kFileIoError, and the converters'.
int quad_import(const char* name, int name_length, const char* type_name, int type_name_length,
                const char* path, ImportArea area, std::size_t* used, char* message);

// ---- the converters ------------------------------------------------------

// CSV (type 1) and tab-separated (type 2).
int array_to_csv(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                 const ElementFormatter* formatter, char* message);
int csv_to_array(ConversionType type, const char* text, std::size_t length, ImportArea area,
                 std::size_t* used, char* message);
// HTML (type 4), written only.
int array_to_html(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                  const ElementFormatter* formatter, char* message);
// SYLK (type 0).
int array_to_slk(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                 const ElementFormatter* formatter, char* message);
int slk_to_array(const char* text, std::size_t length, ImportArea area, std::size_t* used, char* message);
// Plain text (5), UTF-16 (6), UTF-8 (7).
int array_to_text(const std::uint8_t* array, ConversionType type, ExportOutput& out,
                  const ElementFormatter* formatter, char* message);
int text_to_array(ConversionType type, const char* text, std::size_t length, ImportArea area,
                  std::size_t* used, char* message);

}  // namespace zema
