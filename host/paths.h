// Installation and home paths, the version record, temporary files and the
// minimal converter between 8-bit text and 16-bit code units.
//
// Everything here may run on any thread; results are returned by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zema {

// The path of `file` in `directory` of the installation whose executable
// lies in `exe_directory` (with its final "/"): when that ends in "/bin/",
// the root is it less "bin/"; otherwise the root is /usr/local/zema/.
std::string apl_path_for(const std::string& exe_directory, const char* directory, const char* file);
// The same for the running executable.
std::string get_apl_path(const char* directory, const char* file);
// `file` (null: nothing) in the home directory of HOME, with one "/"
// between; empty when HOME is unset or 260 characters or longer.
std::string get_home_path(const char* file);

// The pattern of a temporary beside `path` (for mkstemp): its directory,
// then `prefix`, the file's own name and `suffix` (which must end in
// XXXXXX). The name is shortened at its end, never inside a UTF-8
// sequence, so that the temporary's name fits the 255 bytes a file name
// may have even when the file's own name nearly fills them.
std::string sibling_temp_pattern(const std::string& path, const std::string& prefix, const std::string& suffix);

// Temporaries of a write that replaces a file by a rename lie beside it, in
// its directory (one file system, so the rename is atomic), named
// ".NAME.PID.XXXXXX": the file's own name (cut short as sibling_temp_pattern
// cuts it), the writer's process id and six letters or digits. The process
// id lets a later write of the same file tell the leftovers of a writer that
// died (killed mid-write) from a write still running, in this process or
// another. Every such writer makes its temporary through these routines.
//
// Removes the temporaries of `path` whose writer no longer exists (a process
// that cannot be asked, another user's, counts as running).
void remove_stale_temporaries(const std::string& path);
// A new name for a temporary of `path`, not yet made: the caller creates it
// exclusively (O_EXCL) and asks again when the name is taken.
std::string sibling_temporary_name(const std::string& path);
// Removes the stale temporaries of `path`, then makes a new one, exclusively,
// with `mode` (less the umask), open for writing and closed on exec: its
// descriptor with `*name` its path, or −1 with errno set.
int open_sibling_temporary(const std::string& path, std::string* name, unsigned mode = 0600);

// The version record of the build profile in force: major, minor, release,
// then 80386, 2, 2100, 1, 0, 0, 0.
const std::int32_t* version();

// Makes a new empty file from `pattern` (which must end in XXXXXX) with a
// name no other process can predict or take; `*name` ← its path. Answers
// the open descriptor, or −1 with errno set.
int make_temp_file(const std::string& pattern, std::string* name);

// The 8-bit ↔ 16-bit converter. open: 1 when `from` begins "UN" (16-bit
// units to bytes), 0 when `to` does (bytes to units), else −1.
int text_iconv_open(const char* to, const char* from);
// Converts while input and output room last (bytes to little-endian units:
// one byte for two; units to bytes: the low byte of each unit), advancing
// the pointers and counts; never refuses a character; answers 0.
int text_iconv(int handle, const char** in, std::size_t* in_left, char** out, std::size_t* out_left);

}  // namespace zema
