// The host side of the ⎕N functions: each task's table of tied host files
// and every operation on them (create, tie, untie, erase, rename, read,
// write, size, resize, byte-range locks, type and creator, the lists of
// tied names and numbers, the text of the last failure).
//
// Results are ErrorCodes: 0 success, kWsFull the result does not fit in the
// room the caller gave, kFileIoError a native-file failure whose text nerror
// then gives, and from nlock kInterrupt when an attention
// ended a lock wait.
//
// The table belongs to the calling thread, that is to the task whose
// interpreter runs on it; it is made on first use (or by
// initialise_native_file) and freed, its descriptors closed, when the thread
// ends or free_native_file is called. No lock is taken.
//
// File names come from APL in the internal character set with their length
// (no NUL). A leading library number followed by blanks or tabs selects that
// library's directory (⎕MOUNT rows 0-9 from `mount`, 99 the file selector's
// directory, any other the installed library); a name with "/" is taken as
// it stands; any other name lies in library 0's directory. `mount` is the
// workspace's ⎕MOUNT table (10 rows of 260 internal characters, one after
// the other); null stands for blank rows. A leading ↑ or ↓ of the path is
// dropped (so of a name with "/"; in a library's directory it stays in the
// file's name) and a leading "~" names the file selector's (else the home)
// directory.
//
// Sizes, offsets, counts and rooms are 64-bit: files of 2 GiB and more work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zema {

inline constexpr int kNativeTieSlots = 50;
// Room of the table's message, with its NUL.
inline constexpr std::size_t kNativeMessageRoom = 80;
// Longest name (in characters, library prefix included) that forms a path.
inline constexpr std::int32_t kNativeNameLimit = 260;
// Bytes beyond the bytes wanted that a UTF-8 read (code 8) needs in the
// buffer to complete a sequence cut by the read; they count in the room.
inline constexpr std::int64_t kUtf8Reserve = 2;

// One tied file. A slot is free when `tie` is 0.
struct NativeTie {
  std::string path;        // the full host path (host characters)
  std::int32_t tie = 0;    // the tie number; 0: free slot
  int descriptor = -1;     // the open descriptor
  std::int32_t mode = 0;   // open mode 0-6 (2 for a created file)
  std::int32_t flag = 0;   // ⎕NTIE's third item, passed again on a re-open
};

// A task's ties and its last failure.
struct NativeTieTable {
  NativeTie slots[kNativeTieSlots];
  // Last failure: a host errno, or −1 when `message` holds the text; 0 when
  // nothing has failed since the table was made or nuntie_all ran. A
  // success does not clear it.
  std::int32_t error_number = 0;
  char message[kNativeMessageRoom] = {};  // own text, host characters
};

// ---- table and helpers ----

// Makes the calling task's table if it has none: 0, or kFileIoError when it cannot
// be allocated.
int initialise_native_file();
// Unties everything (nuntie_all) and frees the calling task's table.
void free_native_file();
// Closes every tied descriptor, frees every slot and sets the error number
// to 0; nothing when the task has no table. For )CLEAR and the task's end.
void nuntie_all();
// The calling task's table, or null when it has none.
NativeTieTable* get_task_native_files();
// The address of the calling task's error number (the table is made when
// missing); null only when it cannot be allocated.
std::int32_t* get_task_native_errno();
// The index of the slot tied to `tie` in `table`, or −1 after recording
// "Invalid tie number" (tie 0 is never found).
int find_tie(std::int32_t tie, NativeTieTable* table);
// The largest tie number in the table plus 1; 1 when nothing is tied (gaps
// below the largest are not reused).
std::int32_t nget_next_tie();
// Sets the host errno to 0 before a host call whose errno is recorded.
void reset_errno();

// ---- operations (0, kWsFull or kFileIoError unless stated; the failure recorded) ----

// Creates (or truncates) the file for reading and writing with the
// permission bits `permission` and ties it to `tie` in mode 2.
// "Duplicate tie number", "Too many tied files", "Can't form pathname",
// host error ("Problem creating file").
int ncreate(const char* name, std::int32_t length, std::int32_t tie, std::int32_t permission,
            const std::uint8_t* mount = nullptr);
// Opens an existing file and ties it: mode & 3 = 0 read-only, 1 write-only,
// 2 and 3 read-write; `flag` is kept. Failures as ncreate, the host error
// falling back to "File not found or problem opening file".
int ntie(const char* name, std::int32_t length, std::int32_t tie, std::int32_t mode, std::int32_t flag,
         const std::uint8_t* mount = nullptr);
// Closes and forgets the tie. A tie that is not tied answers 0 with
// "Invalid tie number" recorded; a failed close answers kFileIoError ("Problem
// closing file"), the slot freed all the same.
int nuntie(std::int32_t tie);
// Unties every tie of the file (whatever their numbers) and removes it.
// With `tie` non-zero the name must be that tie's file ("File name does not
// match tie number"). "Out of system memory" when no path can be formed;
// host error ("File not found, or problem erasing file").
int nerase(const char* name, std::int32_t length, std::int32_t tie, const std::uint8_t* mount = nullptr);
// Renames the file named `old_name`, or tied to `tie` when it is non-zero
// (old_name is then not read), to `new_name`, and repoints every tie of it
// to the new path; a tie keeps its file position. "Invalid tie number",
// "Out of system memory", host error ("Problem renaming file").
int nrename(const char* old_name, std::int32_t old_length, const char* new_name, std::int32_t new_length,
            std::int32_t tie, const std::uint8_t* mount = nullptr);
// Reads from `tie` into `buffer` (`room` bytes): `count` elements of `bits`
// bits each (−1: everything to the end of the file), at byte `offset` (−1:
// the current position; another negative one fails the seek, the host's
// error recorded); `*out_count` ← the elements read. Code 4
// translates each byte from host to internal characters in place; code 8
// decodes UTF-8 in place into one internal character per code point,
// `count` and `*out_count` counting characters, each byte of a malformed
// sequence (4-byte sequences too) becoming "?". Code 8 keeps the last
// kUtf8Reserve bytes of the room for the completion of a cut sequence.
// kWsFull when `count` elements (plus the reserve) exceed the room, or with
// count −1 when the rest of the file fills it (position unchanged).
// "File open for writing only", "Insufficient data available" (position
// unchanged), "Wrong number of bytes remain for data type requested",
// host error ("Problem reading from file"). After a success the position
// is after the data read.
int nread(std::int64_t* out_count, void* buffer, std::int64_t room, std::int32_t tie, std::int32_t code,
          std::int64_t count, std::int32_t bits, std::int64_t offset);
// Writes `count` bytes of `buffer` to `tie` at `offset` (−1: the current
// position, −2: the end of the file; beyond the end the gap reads as
// zeros). Code 4 first translates the buffer in place to host characters.
// "File open for reading only", host error ("Problem writing to file"),
// also when the host takes the bytes only in part (nothing more is tried).
int nwrite(std::int32_t tie, std::int32_t code, std::int64_t offset, std::int64_t count, void* buffer);
// `*out_size` ← the file's size in bytes, where a seek to its end lands (a
// device's too); the position stays where it was. Host error ("Problem
// finding size of file"), as for a pipe.
int nsize(std::int64_t* out_size, std::int32_t tie);
// Truncates or extends (with zeros) the file to `new_size` bytes; the
// position stays unless it lay beyond a new, smaller end. A build profile
// with a resize of its own (BuildProfile::native_resize) does it instead.
// "Resize not allowed - file open for reading only", host error ("Problem
// resizing file").
int nresize(std::int32_t tie, std::int64_t new_size);
// Byte-range lock on `tie`: `type` 0 unlocks, 1 shared, any other
// exclusive; `length` bytes from `start` (−1: to the end of the file and
// beyond). `timeout_ms` 0: one try; −1: waits until granted; t > 0: tries
// until t ms have passed. The lock belongs to the process and the file, as
// a record lock does: it replaces what the process held on those bytes
// through any tie of the file (of any task), an unlock through any of them
// frees them, and only other processes are kept out. Closing a tie leaves
// the locks while another tie of the file stays open in the process; they go
// with the last one (files/component_locks.h). A shared lock needs a tie that
// reads, an exclusive one a tie that writes ("Lock not granted"). A wait ends
// early at an attention (kInterrupt, nothing recorded). A lock refused
// records the text that lock_message (in native_files.cpp) gives for the
// host's answer: held by another process, a range the host rejects, a
// deadlock, anything else; a tie number not in use records "Invalid tie
// number".
int nlock(std::int32_t tie, std::int32_t type, std::int64_t length, std::int64_t start, std::int32_t timeout_ms);
// The tied paths as a blank-padded character matrix in internal characters,
// one row per tie in slot order: `*out_rows`, `*out_columns` (the longest
// path) and rows × columns bytes in `buffer`; kWsFull when they exceed `room`.
int nnames(std::int32_t* out_rows, std::int32_t* out_columns, char* buffer, std::int64_t room);
// The tie numbers in slot order into `buffer`, `*out_count` of them;
// kWsFull unless `room` (bytes) exceeds four bytes per tie.
int nnums(std::int32_t* out_count, std::int32_t* buffer, std::int64_t room);
// The text of the last failure in internal characters (no NUL) and its
// length: the own message, or the host's text for the errno; the build
// profile's native_no_error_text when nothing has failed. kWsFull when longer
// than `room`.
int nerror(std::int32_t* out_length, char* buffer, std::int64_t room);
// Sets a file's type and creator: nothing to set on this host; answers 0.
int ntype(const char* name, std::int32_t length, std::int32_t tie, const char* type, std::int32_t type_length,
          const char* creator, std::int32_t creator_length, const std::uint8_t* mount = nullptr);
// A file's type and creator: both empty (two NUL bytes in `buffer`, both
// lengths 0); kWsFull unless `room` exceeds 2 bytes; "Out of system memory"
// when no path can be formed (a name), "Invalid tie number" (a tie).
int nreadtype(const char* name, std::int32_t length, std::int32_t tie, char* buffer, std::int32_t* out_type_length,
              std::int32_t* out_creator_length, std::int64_t room, const std::uint8_t* mount = nullptr);

// ---- paths ----

// The host path of an APL file name (internal characters, `length` of
// them) by the library rules above; false when the name is longer than
// kNativeNameLimit or empty.
bool get_pathname(const char* name, std::int32_t length, const std::uint8_t* mount, std::string& path);

// ---- primitives (host calls; the host errno is left for the caller) ----

// The descriptors of cs_create and cs_open are registered with the
// process's lock registry (files/component_locks.h) and closed by cs_close.
// Opens read-write, creating or truncating: descriptor or −1.
int cs_create(const char* path, std::int32_t permission);
// Opens an existing file (−1 when it does not exist) by mode & 3 as ntie
// does: descriptor or −1.
int cs_open(const char* path, std::int32_t mode, std::int32_t flag);
// close (through the process's lock registry, which lets go of the
// process's locks on the file when it is the file's last native
// descriptor), remove, rename: 0 or −1.
int cs_close(int descriptor);
int cs_remove(const char* path);
int cs_rename(const char* old_path, const char* new_path);
// read, write: the host's result (both retry EINTR).
std::int64_t cs_read(int descriptor, void* buffer, std::int64_t count);
std::int64_t cs_write(int descriptor, const void* buffer, std::int64_t count);
// Truncates or extends (zeros written) from `current_size` to `new_size`,
// keeping the position as nresize says: 0 or kFileIoError (errno kept).
int cs_resize(int descriptor, std::int64_t current_size, std::int64_t new_size);
// The lock of nlock on a descriptor: 0; kFileIoError with the failure's text in
// `message` (kNativeMessageRoom bytes); kInterrupt at an attention.
int cs_lock(int descriptor, std::int32_t type, std::int64_t length, std::int64_t start, std::int32_t timeout_ms,
            char* message);
// Type and creator of a path: cs_ntype answers 0; cs_nreadtype as nreadtype.
int cs_ntype(const char* path, const char* type, std::int32_t type_length, const char* creator,
             std::int32_t creator_length);
int cs_nreadtype(const char* path, char* buffer, std::int32_t* out_type_length, std::int32_t* out_creator_length,
                 std::int64_t room);
// Seek with the offset in two words: `*high` and `low` form the 64-bit
// offset; answers the low word of the new position and sets `*high` to its
// high word, or −1.
std::int64_t our_lseek64(int descriptor, std::int32_t* high, std::uint32_t low, int whence);

}  // namespace zema
