// APL arrays on the clipboard. A copied array goes on the clipboard twice:
// as its tab-separated text (Unicode) for other programs, and whole, in the
// array layout of host/array_export.h, under the private MIME type
// kArrayMimeType for this program's own paste. Both live in the one
// clipboard entry, so any later copy, by this program or another, replaces
// them together: a paste never takes a stale array for new text.
//
// GUI thread only (Qt's clipboard). Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/array_export.h"

namespace zema {

class WorkspaceQueries;

// The MIME type of an array in the array layout.
inline constexpr const char* kArrayMimeType = "application/x-zema-array";

// Puts `array` (an array object; its size word gives its length) on the
// clipboard: the object itself, its owner word 0, under kArrayMimeType
// and, when the tab-separated writer takes it (convert_export, type 2,
// with `formatter` for elements that need laying out; may be null), that
// text as plain text. Answers 0, or the writer's code with its words in `message` (the
// array alone is then on the clipboard, for this program's paste). A null
// `array` clears the clipboard and answers 0. kFileIoError ("Could not allocate
// memory for clipboard copy") when memory runs out; the clipboard is then
// unchanged.
int write_array_to_clipboard(const std::uint8_t* array, const ElementFormatter* formatter, char* message);
// The same with the elements that need laying out formatted by `task` in
// its workspace (WorkspaceQueries::WithElementFormatter): a local task lays
// them out while it waits for input or in a ⎕WI set request's step; any
// other task, or a local one that runs, gives no formatter, and such an
// array has no text. `array` must stay as it is meanwhile (a host copy, or
// a value of the waiting task's workspace).
int write_array_to_clipboard(const std::uint8_t* array, WorkspaceQueries& task, char* message);
// The same for an array of the task's workspace that `find` finds (null:
// none; then nothing changes): it is found, laid out and copied out of the
// workspace in one hand-over (for a local task, on its thread while it
// waits for input), so that nothing reads the workspace after the task may
// have run on.
int write_array_to_clipboard(const std::function<const std::uint8_t*()>& find, WorkspaceQueries& task,
                             char* message);

// The array on the clipboard into `*out` (replaced): the private array
// when the clipboard holds a well-formed one, else the plain text read as
// tab-separated values (convert_import, type 2; each character through its
// internal code to the host code the reader takes). kValueError when
// there is no text or it is empty; the reader's code and words otherwise;
// kFileIoError when memory runs out.
int get_array_from_clipboard(std::vector<std::uint8_t>* out, char* message);

// True when a paste would give an array: a private array is on the
// clipboard, or its plain text is a table of numbers (numbers as the C
// library's strtod reads them in the C locale, separated by tabs or by
// commas, blanks and line ends between them, at least one).
bool clipboard_has_array();

// True when `data` of `length` bytes is one array object in the array
// layout: a size word equal to `length`, sizes and item offsets in whole
// words, a known type, a rank of at most 63 and, for a nested array, item
// offsets to well-formed items inside it, no more item records in all than
// one per 12 bytes (items shared over and over are refused rather than
// checked again and again).
bool is_array_object(const std::uint8_t* data, std::size_t length);

}  // namespace zema
