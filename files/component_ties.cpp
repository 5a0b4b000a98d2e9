// The task's ⎕F ties: creating, tying, untying, erasing and renaming
// component files, their positioned I/O, the layer's error text and the
// access code of a tying user.
#include "files/component_ties.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/component_format.h"
#include "files/component_locks.h"
#include "files/component_space.h"
#include "files/native_files.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/services.h"

namespace zema {

namespace {

// Names that are empty or longer than this many characters get no path from get_pathname_compfile,
// so creating, tying, erasing or renaming with them fails before the host is touched.
constexpr std::size_t kCompNameLimit = 1000;
// The access bit an exclusive tie must find in the tying user's code, or the tie is undone.
constexpr std::uint32_t kTieRight = 0x2;

// Marks the failure as one with the layer's own text, so comp_latest_error reports `message` and
// ignores the last errno.
void own_failure(ComponentTieTable& table, const char* text) {
  table.own_message = true;
  table.message = text;
}

// Keeps only the errno; its text is produced when comp_latest_error is asked, not now.
void os_failure(ComponentTieTable& table, int error) {
  table.own_message = false;
  table.last_errno = error;
}

// The store code of a host result of component_locks.h.
int host_code(int result, int error) {
  // Result 0 is success, 1 a missing file and 4 a lock refused as held; any other result is DISK
  // FULL when the errno is ENOSPC or EDQUOT, else FILE I/O ERROR (for example result 3 with EIO
  // gives kFileIoError).
  switch (result) {
    case 0: return kComponentOk;
    case 1: return kFileNotInSystem;
    case 4: return kFileOrComponentHeld;
    default: return error == ENOSPC || error == EDQUOT ? kDiskFull : kFileIoError;
  }
}

// The first free slot, or −1.
int free_slot(const ComponentTieTable& table) {
  // Tie number 0 marks a free slot, which is why no tie may be numbered 0.
  for (int i = 0; i < kComponentTieSlots; ++i)
    if (table.slots[i].tie == 0) return i;
  return -1;
}

// Checks the tie number and finds a slot for it: the slot index, or −1
// with the own message set.
int slot_for_new_tie(ComponentTieTable& table, std::int32_t tie) {
  // Tie 0 is refused together with a number already tied, because 0 would read as a free slot; the
  // caller turns the −1 into FILE I/O ERROR with this text.
  if (find_comp_tie(table, tie) >= 0 || tie == 0) {
    own_failure(table, "Duplicate tie number");
    return -1;
  }
  const int i = free_slot(table);
  if (i < 0) own_failure(table, "Too many tied files");
  return i;
}

// some_held is worked out again from every tied slot's held flag, so clearing any slot keeps it
// true only while another tie still holds.
void recompute_some_held(ComponentTieTable& table) {
  table.some_held = false;
  for (const ComponentTie& t : table.slots)
    if (t.tie != 0 && t.held) table.some_held = true;
}

// Closes slot i's descriptor and clears the slot: 0 or the close's errno.
int clear_slot(ComponentTieTable& table, int i) {
  ComponentTie& t = table.slots[i];
  int error = 0;
  const int r = host_close_afl(&t.descriptor, &error);
  // The slot is reset even when the close fails, so the tie is gone either way; a failed close
  // that gives no errno is reported as EIO.
  t = ComponentTie{};
  recompute_some_held(table);
  return r == 0 ? 0 : (error ? error : EIO);
}

// Flushes the directory that holds `path`, so that a new or changed name is on disk as well as the
// file; a bare name means ".", a name directly under the root means "/". A directory that cannot
// be opened is passed over without a report.
void sync_directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Moves `from` to `to` unless `to` exists: 0 or the errno (EEXIST when it
// exists). Uses the kernel's no-replace rename, or a hard link where the
// file system does not offer it.
int rename_no_replace(const std::string& from, const std::string& to) {
  // EINVAL, ENOSYS and ENOTSUP mean the no-replace flag is not available. The hard link that
  // follows fails with EEXIST when `to` exists, which gives the same refusal, and the old name is
  // then removed.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool read_record(int fd, std::uint32_t record, Record& into, std::uint64_t file_size, int& code) {
  // Record n needs (n + 1) × kRecordBytes bytes of file. For example, record 3 of a file 3 records
  // long is refused as DATA DAMAGED rather than read short; a short pread is FILE I/O ERROR.
  if ((std::uint64_t(record) + 1) * kRecordBytes > file_size) {
    code = kDataDamaged;
    return false;
  }
  const ssize_t n = ::pread(fd, into.data(), kRecordBytes, off_t(record) * off_t(kRecordBytes));
  if (n != static_cast<ssize_t>(kRecordBytes)) {
    code = kFileIoError;
    return false;
  }
  return true;
}

}  // namespace

// ".aqf" is added only when the name has no "/": for example "ACCT" is resolved as "ACCT.aqf"
// through get_pathname and the ⎕MOUNT table, while "dir/ACCT" is used unchanged. The answer is ""
// for an empty, too long or unresolvable name, or when memory runs out.
std::string get_pathname_compfile(std::string_view name, const std::uint8_t* mount) {
  if (name.empty() || name.size() > kCompNameLimit) return {};
  try {
    static const std::string slash = utf8_to_internal("/");
    static const std::string extension = utf8_to_internal(".aqf");
    std::string full(name);
    if (full.find(slash) == std::string::npos) full += extension;
    std::string path;
    if (!get_pathname(full.data(), static_cast<std::int32_t>(full.size()), mount, path)) return {};
    return path;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

namespace {

// comp_create and comp_create_beside: with `publish`, the store is moved to
// the name's path; without, it stays at its unique temporary path.
int create_store(ComponentTieTable& table, std::string_view name, std::int32_t tie, std::uint32_t session_user,
                 const std::uint8_t* mount, bool publish) {
  // The slot is checked before anything is created, so a bad tie number or a full table leaves no
  // file behind. The slot is claimed only when its tie is set at the end.
  const int i = slot_for_new_tie(table, tie);
  if (i < 0) return kFileIoError;
  try {
    const std::string path = get_pathname_compfile(name, mount);
    if (path.empty()) {
      own_failure(table, "Can't form pathname");
      return kFileIoError;
    }
    // Build the whole store under a name of its own, lock it, then give it
    // its name only if nothing has that name: an existing file is never
    // opened for writing, and a half-made store never carries the name.
    // Its name is a temporary of the target's (host/paths.h), so that the
    // next creation or duplication onto the name removes what a killed one
    // left behind.
    remove_stale_temporaries(path);
    std::string temporary;
    int e = kFileInExistence;
    // Up to 8 fresh temporary names are tried while each one collides. If all 8 collide, the
    // result is reported as FILE I/O ERROR, not FILE IN EXISTENCE, because the collisions are with
    // temporaries and not with the target name.
    for (int attempt = 0; attempt < 8 && e == kFileInExistence; ++attempt) {
      temporary = sibling_temporary_name(path);
      ComponentFile store;
      store.set_session_user(session_user);
      e = store.create(temporary, session_user);
      if (e == kFileIoError || e == kFileInExistence) os_failure(table, store.last_errno());
    }
    if (e != kComponentOk) return e == kFileInExistence ? kFileIoError : e;
    int descriptor = -1;
    int error = 0;
    // The temporary is opened with the exclusive lock before it gets its name, so no other tie can
    // reach the new store unlocked.
    const int r = host_open_afl_write(temporary.c_str(), true, &descriptor, &error);
    if (r != 0) {
      os_failure(table, error);
      ::unlink(temporary.c_str());
      return host_code(r, error);
    }
    if (publish) {
      // Renaming without replacement refuses an existing target with FILE IN EXISTENCE; ENOENT
      // (the directory gone, for example) gives FILE NOT IN SYSTEM. In every failure the temporary
      // is removed and its descriptor closed.
      if (const int moved = rename_no_replace(temporary, path)) {
        os_failure(table, moved);
        ::unlink(temporary.c_str());
        int ignored = 0;
        host_close_afl(&descriptor, &ignored);
        return moved == EEXIST ? kFileInExistence : moved == ENOENT ? kFileNotInSystem : kFileIoError;
      }
      sync_directory_of(path);
    }
    ComponentTie& t = table.slots[i];
    try {
      // Without publishing (comp_create_beside), the slot records the temporary's host path and,
      // as its name, that path in internal characters, so the store can later be reached and
      // renamed through the tie.
      t.path = publish ? path : temporary;
      t.name = publish ? std::string(name) : utf8_to_internal(temporary);
    } catch (const std::bad_alloc&) {
      // Only an unpublished temporary is removed here; a published store keeps its name.
      t = ComponentTie{};
      if (!publish) ::unlink(temporary.c_str());
      int ignored = 0;
      host_close_afl(&descriptor, &ignored);
      own_failure(table, "Out of memory");
      return kFileIoError;
    }
    // The tie number is written last, so any earlier failure leaves the slot free. A new store is
    // tied exclusively with passnumber 0.
    t.tie = tie;
    t.passnumber = 0;
    t.descriptor = descriptor;
    t.exclusive = true;
    t.held = false;
    t.remote = false;
    return kComponentOk;
  } catch (const std::bad_alloc&) {
    own_failure(table, "Out of memory");
    return kFileIoError;
  }
}

}  // namespace

// Creates the store and publishes it under the name's path; that path must not already exist.
int comp_create(ComponentTieTable& table, std::string_view name, std::int32_t tie, std::uint32_t session_user,
                const std::uint8_t* mount) {
  return create_store(table, name, tie, session_user, mount, true);
}

// Creates and ties the store but leaves it under its temporary path, for a caller that renames it
// later.
int comp_create_beside(ComponentTieTable& table, std::string_view name, std::int32_t tie,
                       std::uint32_t session_user, const std::uint8_t* mount) {
  return create_store(table, name, tie, session_user, mount, false);
}

int comp_tie(ComponentTieTable& table, std::string_view name, std::int32_t tie, bool shared,
             std::int32_t passnumber, std::uint32_t session_user, const std::uint8_t* mount) {
  const int i = slot_for_new_tie(table, tie);
  if (i < 0) return kFileIoError;
  std::string path;
  std::string copy;
  try {
    path = get_pathname_compfile(name, mount);
    copy = std::string(name);
  } catch (const std::bad_alloc&) {
    own_failure(table, "Out of memory");
    return kFileIoError;
  }
  if (path.empty()) {
    own_failure(table, "Can't form pathname");
    return kFileIoError;
  }
  int descriptor = -1;
  int error = 0;
  // The lock asked for is exclusive unless the tie is shared; a lock refusal comes back through
  // host_code as FILE OR COMPONENT HELD.
  const int r = host_open_afl_write(path.c_str(), !shared, &descriptor, &error);
  if (r != 0) {
    os_failure(table, error);
    return host_code(r, error);
  }
  ComponentTie& t = table.slots[i];
  t.path = std::move(path);
  t.name = std::move(copy);
  t.tie = tie;
  t.passnumber = passnumber;
  t.descriptor = descriptor;
  t.exclusive = !shared;
  t.held = false;
  t.remote = false;
  // A shared tie is not checked for access here.
  if (shared) return kComponentOk;
  std::uint32_t access = 0;
  // The user's access is read from the file's own records through the descriptor that holds the
  // exclusive lock.
  int e = comp_file_access(descriptor, session_user, passnumber, &access);
  if (e == kComponentOk && (access & kTieRight) == 0) e = kUnauthorizedFileAccess;
  if (e != kComponentOk) {
    // An I/O failure that left errno at 0 is recorded as EIO.
    if (e == kFileIoError) os_failure(table, errno ? errno : EIO);
    clear_slot(table, i);
    // The slot is cleared, which undoes the tie. A file missing from the store's table means the
    // store itself is wrong, so it is reported as DATA DAMAGED.
    return e == kFileNotInSystem ? kDataDamaged : e;
  }
  return kComponentOk;
}

// Untying a number that is not tied succeeds and changes nothing.
int comp_untie(ComponentTieTable& table, std::int32_t tie) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return kComponentOk;
  if (const int error = clear_slot(table, i)) {
    os_failure(table, error);
    return kFileIoError;
  }
  return kComponentOk;
}

void comp_untie_all(ComponentTieTable& table) {
  // The library route's open file is closed too, so afterwards no descriptor of the table stays
  // open.
  close_afl(table);
  for (int i = 0; i < kComponentTieSlots; ++i)
    if (table.slots[i].tie != 0) clear_slot(table, i);
  table.some_held = false;
}

// One above the highest tie in use: for example ties 3 and 7 give 8, and no ties give 1.
std::int32_t comp_get_next_tie(const ComponentTieTable& table) {
  std::int32_t top = 0;
  for (const ComponentTie& t : table.slots)
    if (t.tie != 0) top = std::max(top, t.tie);
  return top + 1;
}

// The list is in slot order and matches comp_nums position for position.
std::vector<std::string> comp_names(const ComponentTieTable& table) {
  std::vector<std::string> names;
  for (const ComponentTie& t : table.slots)
    if (t.tie != 0) names.push_back(t.name);
  return names;
}

std::vector<std::int32_t> comp_nums(const ComponentTieTable& table) {
  std::vector<std::int32_t> ties;
  for (const ComponentTie& t : table.slots)
    if (t.tie != 0) ties.push_back(t.tie);
  return ties;
}

// A path that cannot be formed is reported with this text, whatever the cause.
int comp_erase(ComponentTieTable& table, std::string_view name, std::int32_t tie, const std::uint8_t* mount) {
  std::string path;
  try {
    path = get_pathname_compfile(name, mount);
  } catch (const std::bad_alloc&) {
  }
  if (path.empty()) {
    own_failure(table, "Out of system memory");
    return kFileIoError;
  }
  // With a tie number, the tie must exist and name the same host path; tie 0 erases by name alone.
  if (tie != 0) {
    const int i = find_comp_tie(table, tie);
    if (i < 0) {
      own_failure(table, "File tie number not found");
      return kFileIoError;
    }
    if (table.slots[i].path != path) {
      own_failure(table, "File name does not match tie number");
      return kFileIoError;
    }
  }
  // Every slot tying this path is closed first, not only `tie`, so the same file tied twice loses
  // both ties before the unlink.
  for (int i = 0; i < kComponentTieSlots; ++i)
    if (table.slots[i].tie != 0 && table.slots[i].path == path) clear_slot(table, i);
  // Any failure of the host's unlink, a missing file included, is an I/O
  // failure with the host's text.
  if (::unlink(path.c_str()) != 0) {
    os_failure(table, errno);
    return kFileIoError;
  }
  return kComponentOk;
}

// With a tie number, the old path is the tied slot's; with 0 it is formed from `old_name`.
int comp_rename(ComponentTieTable& table, std::string_view old_name, std::string_view new_name, std::int32_t tie,
                const std::uint8_t* mount) {
  std::string new_path;
  std::string old_path;
  std::string new_copy;
  try {
    new_path = get_pathname_compfile(new_name, mount);
    new_copy = std::string(new_name);
    if (!new_path.empty()) {
      if (tie != 0) {
        const int i = find_comp_tie(table, tie);
        if (i < 0) {
          own_failure(table, "File tie number not found");
          return kFileIoError;
        }
        old_path = table.slots[i].path;
      } else {
        old_path = get_pathname_compfile(old_name, mount);
      }
    }
  } catch (const std::bad_alloc&) {
    new_path.clear();
  }
  // A failure to form either path, or running out of memory, ends here with this text.
  if (new_path.empty() || old_path.empty()) {
    own_failure(table, "Out of system memory");
    return kFileIoError;
  }
  // The descriptors stay open: a rename keeps the file, its descriptors and
  // their locks, so a tied file is never unlocked on the way.
  // An existing file of the new name is refused (FILE IN EXISTENCE), never
  // replaced; any other failure, a missing file included, is an I/O failure
  // with the host's text.
  if (const int e = rename_no_replace(old_path, new_path)) {
    os_failure(table, e);
    return e == EEXIST ? kFileInExistence : kFileIoError;
  }
  sync_directory_of(new_path);
  // Every tie of the old path follows the file to its new path and name.
  for (ComponentTie& t : table.slots) {
    if (t.tie != 0 && t.path == old_path) {
      t.path = new_path;
      t.name = new_copy;
    }
  }
  return kComponentOk;
}

// A directory that does not exist gives an empty list and success. Entries are kept in readdir's
// order, and a file named just ".aqf" is skipped.
int comp_lib(ComponentTieTable& table, const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(directory.empty() ? "." : directory.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return kComponentOk;
    os_failure(table, errno);
    return kFileIoError;
  }
  try {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n(e->d_name);
      if (n.size() > 4 && n.substr(n.size() - 4) == ".aqf")
        names.push_back(utf8_to_internal(n.substr(0, n.size() - 4)));
    }
  } catch (const std::bad_alloc&) {
    ::closedir(d);
    names.clear();
    own_failure(table, "Out of memory");
    return kFileIoError;
  }
  ::closedir(d);
  return kComponentOk;
}

// Answers 0 for an unknown tie or a failed fstat, the same value as an empty file.
std::int64_t comp_physical_size(const ComponentTieTable& table, std::int32_t tie) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return 0;
  struct stat st {};
  if (::fstat(table.slots[i].descriptor, &st) != 0) return 0;
  return st.st_size;
}

namespace {

// Reads or writes exactly `bytes` bytes at `offset` of `fd`: 0, or 3 with
// the error kept (a file that ends first is EIO).
int positioned(ComponentTieTable& table, int fd, bool write, std::size_t bytes, std::uint64_t offset,
               std::uint8_t* area) {
  // Partial transfers are continued from where they stopped, and EINTR is retried. A transfer of 0
  // bytes, such as a read past the end of the file, is recorded as EIO.
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write ? ::pwrite(fd, area + done, bytes - done, off_t(offset + done))
                            : ::pread(fd, area + done, bytes - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      os_failure(table, n < 0 ? errno : EIO);
      return 3;
    }
    done += std::size_t(n);
  }
  return 0;
}

}  // namespace

// Returns 1 for an unknown tie, or positioned's 0 or 3.
int comp_read(ComponentTieTable& table, std::int32_t tie, std::size_t bytes, std::uint64_t offset, void* area) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return 1;
  return positioned(table, table.slots[i].descriptor, false, bytes, offset, static_cast<std::uint8_t*>(area));
}

int comp_write(ComponentTieTable& table, std::int32_t tie, std::size_t bytes, std::uint64_t offset,
               const void* area) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return 1;
  // The const_cast only lets both directions share positioned; when writing, the area is only
  // read.
  return positioned(table, table.slots[i].descriptor, true, bytes, offset,
                    const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(area)));
}

// Returns 2 when the file exists, 1 when a directory on the way is missing, 3 otherwise. The file
// is closed at once and left empty.
int create_afl(ComponentTieTable& table, const char* path) {
  // O_EXCL: a file another process made meanwhile is never emptied.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    os_failure(table, errno);
    return errno == EEXIST ? 2 : errno == ENOENT ? 1 : 3;
  }
  ::close(fd);
  return 0;
}

// Any file already open on the library route is closed first, because the table keeps a single
// afl_descriptor.
int open_afl_read(ComponentTieTable& table, const char* path) {
  close_afl(table);
  int error = 0;
  const int r = host_open_afl_read(path, &table.afl_descriptor, &error);
  if (r != 0) os_failure(table, error);
  return r;
}

// Opened with the exclusive lock, as a change needs.
int open_afl_write(ComponentTieTable& table, const char* path) {
  close_afl(table);
  int error = 0;
  const int r = host_open_afl_write(path, true, &table.afl_descriptor, &error);
  if (r != 0) os_failure(table, error);
  return r;
}

// Returns 1 when no library-route file is open.
int read_afl(ComponentTieTable& table, std::size_t bytes, std::uint64_t offset, void* area) {
  if (table.afl_descriptor < 0) return 1;
  return positioned(table, table.afl_descriptor, false, bytes, offset, static_cast<std::uint8_t*>(area));
}

int write_afl(ComponentTieTable& table, std::size_t bytes, std::uint64_t offset, const void* area) {
  if (table.afl_descriptor < 0) return 1;
  return positioned(table, table.afl_descriptor, true, bytes, offset,
                    const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(area)));
}

// A failed close keeps its errno and returns 3.
int close_afl(ComponentTieTable& table) {
  int error = 0;
  if (host_close_afl(&table.afl_descriptor, &error) != 0) {
    os_failure(table, error);
    return 3;
  }
  return 0;
}

std::string comp_latest_error(const ComponentTieTable& table) {
  // Host error 0: the system's own text for it in a profile that says so.
  const auto zero_text = [] {
    return build_profile().component_error_zero_from_system ? utf8_to_internal(std::strerror(0))
                                                            : utf8_to_internal("No error message available");
  };
  // A message of the layer's own comes before any errno.
  std::string text = table.own_message ? utf8_to_internal(table.message)
                                       : table.last_errno == 0 ? zero_text() : error_text(table.last_errno);
  // Up to two trailing line ends are dropped: for example "text\r\n" becomes "text".
  for (int k = 0; k < 2 && !text.empty() && (text.back() == '\n' || text.back() == '\r'); ++k) text.pop_back();
  return text;
}

// Follows the chain of records: master directory, then user table, then the file table of the row
// for kDefaultUser, then the directory record of `file_number`, then the access matrix when the
// owner and everyone words do not decide. Each step checks bounds and tags before trusting a
// number read from the file.
int comp_file_access(int descriptor, std::uint32_t session_user, std::int32_t passnumber, std::uint32_t* access,
                     std::uint32_t file_number) {
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) return kFileIoError;
  const std::uint64_t size = std::uint64_t(st.st_size);
  int code = kComponentOk;
  Record r{};
  if (!read_record(descriptor, kMasterDirectoryRecord, r, size, code)) return code;
  if (get_be32(r, mdir::kTag) != kTagMDIR) return kDataDamaged;
  const std::uint32_t user_table = get_be32(r, mdir::kUserTable);
  if (!read_record(descriptor, user_table, r, size, code)) return code;
  const std::uint32_t users = get_be32(r, utab::kCount);
  // A count beyond the record's row capacity would read past the table, so the store is DATA
  // DAMAGED.
  if (users > utab::kRowCapacity) return kDataDamaged;
  std::uint32_t table_first = 0;
  bool found = false;
  for (std::uint32_t u = 0; u < users && !found; ++u) {
    if (get_be32(r, utab::kRows + utab::kRowBytes * u) == kDefaultUser) {
      table_first = get_be32(r, utab::kRows + utab::kRowBytes * u + 4);
      found = true;
    }
  }
  if (!found) return kUnauthorizedFileAccess;
  // The file table's rows, walked record by record through its run.
  if (!read_record(descriptor, table_first, r, size, code)) return code;
  const std::uint32_t run = get_be32(r, ftab::kRunLength);
  const std::uint32_t files = get_be32(r, ftab::kFileCount);
  // The run must hold every row: files × kRowBytes + kRows must fit in run × kRecordBytes; a zero
  // run is damaged too.
  if (run == 0 || std::uint64_t(files) * ftab::kRowBytes + ftab::kRows > std::uint64_t(run) * kRecordBytes)
    return kDataDamaged;
  std::uint32_t directory = 0;
  found = false;
  std::uint32_t loaded = 0;
  // Rows may cross into later records of the run. `loaded` starts at 0 because the run's first
  // record is already in `r`, so each record is read only once.
  for (std::uint32_t f = 0; f < files && !found; ++f) {
    const std::size_t at = ftab::row_offset(f);
    const std::uint32_t record = std::uint32_t(at / kRecordBytes);
    if (record != loaded) {
      if (!read_record(descriptor, table_first + record, r, size, code)) return code;
      loaded = record;
    }
    const std::size_t in = at % kRecordBytes;
    if (get_be32(r, in) == file_number) {
      directory = get_be32(r, in + 4);
      found = true;
    }
  }
  if (!found) return kFileNotInSystem;
  if (!read_record(descriptor, directory, r, size, code)) return code;
  if (get_be32(r, rdir::kTag) != kTagRDIR) return kDataDamaged;
  const std::uint32_t owner = get_be32(r, rdir::kOwner);
  const std::uint32_t owner_word = get_be32(r, rdir::kOwnerAccess);
  const std::uint32_t everyone = get_be32(r, rdir::kEveryoneAccess);
  const std::uint32_t matrix = get_be32(r, rdir::kAccessMatrix);
  std::uint32_t columns = 0;
  std::vector<std::int32_t> words;
  // The matrix is read only when it exists and the owner, owner-access and everyone words alone do
  // not settle the user's access.
  if (matrix != 0 && !owner_words_decide(session_user, owner, owner_word, everyone)) {
    if (!read_record(descriptor, matrix, r, size, code)) return code;
    if (get_be32(r, amat::kTag) != kTagAMAT) return kDataDamaged;
    // Its words are big-endian, as the store writes and reads them.
    const std::uint32_t rows = get_be32(r, amat::kRows);
    columns = get_be32(r, amat::kColumns);
    // Only 2 or 3 columns are accepted, and all rows × columns words must fit in one record after
    // the header.
    if ((columns != 2 && columns != 3) || std::uint64_t(rows) * columns * 4 + amat::kData > kRecordBytes)
      return kDataDamaged;
    try {
      words.resize(std::size_t(rows) * columns);
    } catch (const std::bad_alloc&) {
      // Running out of memory for the words is reported as FILE I/O ERROR.
      return kFileIoError;
    }
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = std::int32_t(get_be32(r, amat::kData + 4 * i));
  }
  *access = access_code(session_user, passnumber, owner, owner_word, everyone, columns, words);
  return kComponentOk;
}

}  // namespace zema
