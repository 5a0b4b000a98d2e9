// ⎕NRESIZE in the earlier program: the resize done on the descriptor
// itself, its failures recorded in the calling task's native-file error
// record (files/native_files.h). In a namespace of its own: the native-file
// layer's nresize keeps its name.
#pragma once

#include <cstdint>

namespace zema::earlier {

// Resizes the file tied to `tie` to `new_size` bytes. Reads and writes the
// calling task's native tie table and its last-error record; moves no file
// position. Answers 0, or kFileIoError for every failure (the cause left for
// ⎕NERROR), or the code nsize answered:
// - not tied: "Invalid tie number";
// - not open for writing: "Resize not allowed - file open for reading only";
// - the current size: nothing done, not even the last error changed;
// - smaller: truncated; the file position stays where it was, even beyond
//   the new end; failure: the host's error number;
// - larger: zero bytes written at the end in blocks of 1024 (the last one
//   shorter), then the position put back; a failed seek to the end records
//   the host's error number, or "Problem enlarging file" when it has none;
//   a short write records the host's error number and keeps what it wrote.
int nresize(std::int32_t tie, std::int64_t new_size);

// Tests: `hook` (null: none) is told the length of each block of zeros
// before it is written.
void set_resize_block_hook(void (*hook)(std::int64_t bytes));

}  // namespace zema::earlier
