// SYLK, the spreadsheet interchange text: the character table both
// directions use, and the field and character readers under slk_to_array
// (host/array_export.h has the converters themselves).
//
// Records are lines ended by CR, LF or CR LF; a record is its kind letter
// and fields, each ";" and a field letter and a value; ";;" inside a value
// stands for one ";". Characters outside printable ASCII travel as escape
// sequences (ESC and two or three bytes) from slk_table.
//
// Nothing here allocates or keeps state; every routine is safe on any
// thread and never reads at or beyond the `end` it is given.
#pragma once

#include <cstdint>

#include "host/array_export.h"

namespace zema {

// The SYLK text of each internal character code, or null for a code that
// is written as "?": the blank and printable ASCII as themselves (";" as
// ";;"), line ends, accented letters, ¨ ÷ × ¯ £ € as escape sequences.
extern const char* const slk_table[256];

// Puts the text of internal character `c` (slk_table, else "?") to `out`.
void slk_output_char(int c, ExportOutput& out);

// Puts the head of the cell at `row`, `column` (from 0) to `out`:
// "C;Y%d;X%d;K" (both from 1) for column 0, else "C;X%d;K".
void slk_output_cell_spec(std::uint32_t row, std::uint32_t column, ExportOutput& out);

// One internal character read from `*cursor` (below `end`), moving the
// cursor: an escape sequence as the first slk_table entry in code order
// that it matches in full before `end`, else "?" and up to three bytes
// (never past `end`); ";;" as ";"; any other byte through fontin.
// `*cursor` must lie below `end`.
std::uint8_t slk_read_char(const char** cursor, const char* end);

// One field of a record, from `*cursor` (a ";" there is stepped over) up to
// `line_end` (the record's CR, LF or the end of the text). Answers the
// field letter lower-cased (7 bits), or 0 when no field starts before
// `line_end` (the cursor is then left at `line_end`). A value that is a
// finite number (read in the C locale; an empty value is 0) followed by a
// single ";" or the line end: `*number` ← it, `*text_end` ← null, and the
// cursor moves past it. Otherwise the value is text up to the first single
// ";" or `line_end`: `*number` ← −1, `*text_end` ← its end, and the cursor
// stays at its start for the caller to consume.
char parse_slk_item(const char** cursor, const char* line_end, const char** text_end, double* number);

}  // namespace zema
