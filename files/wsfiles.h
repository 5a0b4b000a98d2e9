// The host's workspace, library and sequential-file layer.
// Results: 0 success; 1 no such file; 3 I/O error; 5 end of file; 7 not a
// workspace; 9 too large. The failing call's errno is kept for latest_error().
#pragma once

#include <cstdint>
#include <memory>
#include <string>


namespace zema {

class APLTask;

// Byte length of a workspace file, or -1 when it cannot be opened.
std::int64_t size_ws(const char* path);
// Reads `count` bytes from the start of the file into `destination`, then
// checks the header: 7 for a file that ends early or is no workspace image.
// While the calling task's Save As flag is set (APLTask::menuSave) answers
// 1 instead, clearing it; read_ws_whole does the same.
int read_ws(const char* path, std::uint32_t count, std::uint8_t* destination);
// Writes the image to a new temporary in the file's directory (unique per
// save), syncs it, renames it over the old file and syncs the directory; on
// any failure (3) the old file is left as it was and the temporary removed.
// Temporaries that a killed process left for the same file are removed.
// A "~" path is expanded for writing (expand_file_selector_path).
int write_ws(const char* path, std::uint32_t length, const std::uint8_t* source);

// A whole workspace file in host memory outside any workspace, so that a
// load can check it before it replaces anything: read into memory of its
// own (`bytes`), or mapped read-only (then unmapped by the destructor).
struct WsImage {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t length = 0;
  void* mapping = nullptr;
  std::size_t mapped = 0;  // bytes of the mapping (0: `length`)
  std::size_t skip = 0;    // from the mapping's start to the image
  WsImage() = default;
  WsImage(const WsImage&) = delete;
  WsImage& operator=(const WsImage&) = delete;
  ~WsImage();
  // The image's first byte.
  const std::uint8_t* data() const {
    return mapping ? static_cast<const std::uint8_t*>(mapping) + skip : bytes.get();
  }
  // Frees or unmaps the bytes; length 0.
  void reset();
};
// Reads the whole file into `image` (its memory sized by the file, which
// may be at most `limit` bytes) and checks the header as read_ws does:
// 0, 1 no such file, 3 I/O error, 7 not a workspace (also a file that
// changed size while read), 9 larger than `limit`, kFileIoError out of memory.
int read_ws_whole(const char* path, std::uint32_t limit, WsImage& image);
// The same, the file mapped instead of read (the packaged start-up image
// too, where it lies in the package): no copy is made, so every read of image.data() must be a
// guarded_read (files/read_guard.h) over image.length bytes, since another
// process may shrink the file while it is mapped. Also 7 for an empty file
// or one that shrank while its header was checked.
int map_ws_whole(const char* path, std::uint32_t limit, WsImage& image);
// Creates a new file and writes the bytes (a dump): 0; 2 when a file of
// that name exists already (nothing written); 3 on any other failure (no
// partial file left).
int create_ws_exclusive(const char* path, std::uint32_t length, const std::uint8_t* source);
// A file written in steps that replaces `path` only when finished: the
// bytes go to a new temporary in the file's directory; commit_staged syncs
// it, renames it over `path` and syncs the directory (replace_durably,
// host/durable_file.h); abandon_staged (also the destructor of an
// uncommitted one) removes it. Until the rename the old file, if any, is
// untouched. The new file keeps the old one's permissions, or, where there
// was none, has 0666 less the umask. Each call answers 0, or 3 with the host error kept for the
// message (3 after the rename too when the directory's sync fails).
struct StagedFile {
  int fd = -1;
  std::string target, temporary;
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
};
// begin_staged follows the path's symbolic links (a dangling one too): the
// file a link names is the one replaced, and the link stays.
int begin_staged(const char* path, StagedFile& file);
int write_staged(StagedFile& file, std::uint32_t count, const std::uint8_t* buffer);
int commit_staged(StagedFile& file);
void abandon_staged(StagedFile& file);
// Removes the file: 0, 1 when it does not exist, else 3.
int delete_ws(const char* path);
// The host path of an interpreter path (a leading ↑ or ↓ dropped) with "~"
// expanded from `task`'s file-selector record (host/file_selection.h: what
// its session window's file dialogs chose). The base is the file last
// chosen, else the workspace last chosen; for writing (`for_writing`) always
// the workspace. "~" stands for the base's directory ("~NAME" and "~/NAME"
// for NAME in it; library 99 is "~"), except that when the name after "~",
// up to a ".aws" in it, is not empty and begins the base's own file name,
// the path is the base itself and `*exact` (when given) is set. With nothing
// chosen (or no task), "~" is no directory: what follows it stands alone
// ("~NAME" is NAME in the working directory, "~/NAME" is /NAME, "~" is
// empty). Other paths are left as they are.
std::string expand_file_selector_path(const char* path, bool for_writing, const APLTask* task,
                                      bool* exact = nullptr);
// The same for the calling task, for reading.
std::string workspace_host_path(const char* path);
// Lists the ".aws" names of a directory in 12-column fields fitted to the
// width `pw` (⎕PW): lines of internal characters, each ended by a carriage
// return, appended to `lines` for the caller to print. A non-zero option
// lists only names beginning with that (internal) character.
// 0 (also for a directory that does not exist), 3, or kFileIoError out of memory.
int list_lib(const char* directory, int option, int pw, std::string& lines);
// The directory of a library number, with a trailing "/", into `buffer`
// (at least 516 bytes): 0-9 the library's ⎕MOUNT row `mount_row` (260
// internal characters; a blank row: the task's default directory, else the
// installed "ws" directory), 99 the directory of the file last chosen in
// the calling task's file dialogs ("~" expanded for reading; empty before
// any choice, so that a name joined to it stays in the working directory),
// any other number the library10 setting's directory of the task's names,
// else the installed "ws" directory (`mount_row` is then not read).
void library_to_path(std::uint32_t library, const std::uint8_t* mount_row, char* buffer);

// The task's one sequential file (its descriptor in the task's host
// variables; opening or creating closes the one before). open_seq opens
// for reading (1 when missing, else 3), create_seq creates or empties for
// writing, read_seq reads `count` bytes into `buffer` (5 when the file
// ends before), write_seq writes them, close_seq closes (0 when none is
// open). 0 or 3 otherwise, the host error kept for the message.
int open_seq(const char* path);
int create_seq(const char* path);
int read_seq(std::uint32_t count, std::uint8_t* buffer);
int write_seq(std::uint32_t count, const std::uint8_t* buffer);
int close_seq();

// Text of the latest component-file host error, in internal characters.
std::string latest_error_afl();

}  // namespace zema
