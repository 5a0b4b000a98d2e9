// The native-file layer: each task's tie table and the operations of the ⎕N
// functions over POSIX descriptors.
//
// Data move between the file and the caller's buffer in one host call per
// transfer (a read goes on after a short one, as a pipe gives; a write above
// the kernel's 2 GiB a call goes in pieces, and one taken in part fails);
// the character translations of codes 4 and 8 work in place, so no
// intermediate buffer is used.
//
// Byte-range locks belong to the process and the file, as record locks do:
// every tie of the file, of any task of the process, acts on the same ranges,
// which exclude other processes only. They are kept in the process's lock
// registry (files/component_locks.h), so that closing one tie, or any other
// descriptor of the file, never drops them: they go with the process's last
// tie of the file. Every tie's descriptor is therefore registered when it is
// opened and closed through the registry. A wait for a lock polls
// non-blocking tries until its deadline, looking for an attention between
// them; no signal is involved.
#include "files/native_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "files/component_locks.h"
#include "files/wsfiles.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/services.h"

namespace zema {

namespace {


constexpr std::uint8_t kInternalBlank = 0x20;
constexpr std::uint8_t kInternalUpArrow = 0x59;
constexpr std::uint8_t kInternalDownArrow = 0x55;
constexpr std::size_t kNativeMountRowSize = 260;
constexpr std::size_t kNativeMountRows = 10;
constexpr std::size_t kNativeLibraryBufferSize = 516;
// The most bytes one read or write call moves on Linux.
constexpr std::int64_t kMaxTransfer = 0x7ffff000;

// The calling thread's table; a task's interpreter runs on one thread for
// its whole life, so this is the task's table. Its descriptors are closed
// when the thread ends.
struct TableHolder {
  NativeTieTable* table = nullptr;
  ~TableHolder() {
    if (!table) return;
    for (NativeTie& slot : table->slots)
      if (slot.tie != 0) cs_close(slot.descriptor);
    delete table;
  }
};
thread_local TableHolder holder;

NativeTieTable* table_or_make() {
  if (!holder.table) holder.table = new (std::nothrow) NativeTieTable;
  return holder.table;
}

// Records an own message: error number −1.
int fail_message(NativeTieTable* t, const char* text) {
  t->error_number = -1;
  std::snprintf(t->message, sizeof t->message, "%s", text);
  return kFileIoError;
}

// Records the host errno, or `fallback` when errno is 0.
int fail_host(NativeTieTable* t, const char* fallback) {
  const int e = errno;
  if (e == 0) return fail_message(t, fallback);
  t->error_number = e;
  return kFileIoError;
}

void clear_native_slot(NativeTie& slot) {
  slot.path.clear();
  slot.path.shrink_to_fit();
  slot.tie = 0;
  slot.descriptor = -1;
  slot.mode = 0;
  slot.flag = 0;
}

// Seeks back to a noted position (nothing when it could not be noted, as on
// a pipe). errno is kept for the failure that follows.
void seek_back(int fd, std::int64_t position) {
  if (position < 0) return;
  const int e = errno;
  ::lseek(fd, position, SEEK_SET);
  errno = e;
}

// ---- UTF-8 ----

int utf8_length(std::uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 0;  // ASCII, a continuation byte, a 4-byte lead or worse
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// How many bytes the last sequence of [begin, end) lacks: 1 or 2 when it is
// the lead of a 2- or 3-byte sequence followed only by continuation bytes
// that do not yet complete it; else 0.
int utf8_missing(const std::uint8_t* begin, const std::uint8_t* end) {
  if (end == begin || (end[-1] & 0x80) == 0) return 0;
  const std::uint8_t* p = end - 1;
  while (p > begin && is_continuation(*p) && end - p < 3) --p;
  const int need = utf8_length(*p);
  const int have = static_cast<int>(end - p);
  return need > have ? need - have : 0;
}

// Decodes [bytes, bytes + n) in place into at most `max_chars` internal
// characters at `bytes`: a well-formed 1-, 2- or 3-byte sequence gives its
// code point through convert_from_unicode, every other byte (4-byte leads,
// stray or missing continuations, overlong forms, surrogates) "?".
// `*consumed` ← the bytes decoded; answers the characters made.
std::int64_t utf8_decode_in_place(std::uint8_t* bytes, std::int64_t n, std::int64_t max_chars,
                                  std::int64_t* consumed) {
  const std::uint8_t question = convert_from_unicode(U'?');
  std::int64_t in = 0, out = 0;
  while (in < n && out < max_chars) {
    const std::uint8_t b = bytes[in];
    std::uint32_t cp = 0;
    int len = 1;
    bool ok = false;
    if (b < 0x80) {
      cp = b;
      ok = true;
    } else if (utf8_length(b) == 2 && in + 1 < n && is_continuation(bytes[in + 1])) {
      cp = (std::uint32_t(b & 0x1F) << 6) | (bytes[in + 1] & 0x3F);
      len = 2;
      ok = cp >= 0x80;
    } else if (utf8_length(b) == 3 && in + 2 < n && is_continuation(bytes[in + 1]) &&
               is_continuation(bytes[in + 2])) {
      cp = (std::uint32_t(b & 0x0F) << 12) | (std::uint32_t(bytes[in + 1] & 0x3F) << 6) | (bytes[in + 2] & 0x3F);
      len = 3;
      ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      bytes[out++] = convert_from_unicode(cp);
      in += len;
    } else {
      bytes[out++] = question;
      in += 1;
    }
  }
  *consumed = in;
  return out;
}

// Reads until `count` bytes have come or the file ends: the bytes read, or
// −1 with errno set.
std::int64_t read_until(int fd, std::uint8_t* buffer, std::int64_t count) {
  std::int64_t got = 0;
  while (got < count) {
    const std::int64_t r = cs_read(fd, buffer + got, count - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

// 1 when an attention is to end a lock wait now.
bool attention_ends_wait() { return check_event_attention() != 0; }

const char* lock_message(int e) {
  switch (e) {
    case EACCES:
    case EAGAIN:
    case EINTR:
      return "File segment locked by another user";
    case EINVAL:
      return "Invalid lock range";
    case EDEADLK:
      return "Requested lock would cause deadlock";
    default:
      return "Lock not granted";
  }
}

// The slot of `tie` in the calling task's table: `*t` ← the table; −1 with
// the failure recorded (or no table at all).
int slot_of(std::int32_t tie, NativeTieTable** t) {
  *t = table_or_make();
  if (!*t) return -1;
  return find_tie(tie, *t);
}

}  // namespace

// ---- table and helpers -----------------------------------------------------------

int initialise_native_file() { return table_or_make() ? kOk : kFileIoError; }

void free_native_file() {
  nuntie_all();
  delete holder.table;
  holder.table = nullptr;
}

void nuntie_all() {
  NativeTieTable* t = holder.table;
  if (!t) return;
  for (NativeTie& slot : t->slots) {
    if (slot.tie == 0) continue;
    cs_close(slot.descriptor);
    clear_native_slot(slot);
  }
  t->error_number = 0;
  t->message[0] = 0;
}

NativeTieTable* get_task_native_files() { return holder.table; }

std::int32_t* get_task_native_errno() {
  NativeTieTable* t = table_or_make();
  return t ? &t->error_number : nullptr;
}

int find_tie(std::int32_t tie, NativeTieTable* table) {
  if (tie != 0)
    for (int i = 0; i < kNativeTieSlots; ++i)
      if (table->slots[i].tie == tie) return i;
  fail_message(table, "Invalid tie number");
  return -1;
}

std::int32_t nget_next_tie() {
  const NativeTieTable* t = holder.table;
  std::int32_t largest = 0;
  if (t)
    for (const NativeTie& slot : t->slots) largest = std::max(largest, slot.tie);
  if (largest < std::numeric_limits<std::int32_t>::max()) return largest + 1;
  // The largest number is taken: the lowest positive number not in use.
  for (std::int32_t n = 1;; ++n) {
    bool used = false;
    for (const NativeTie& slot : t->slots) used = used || slot.tie == n;
    if (!used) return n;
  }
}

void reset_errno() { errno = 0; }

// ---- paths --------------------------------------------------------------------------

bool get_pathname(const char* name, std::int32_t length, const std::uint8_t* mount, std::string& path) {
  if (!name || length <= 0 || length > kNativeNameLimit) return false;
  try {
    std::string text;
    for (std::int32_t i = 0; i < length; ++i)
      text.push_back(static_cast<char>(fontout(static_cast<std::uint8_t>(name[i]))));
    // A leading ↑ or ↓ of the host path is stepped over: it leads the path
    // only where the name is the path itself (a name with "/", or library
    // 0 with no directory); in a directory it is part of the file's name.
    const auto first = static_cast<std::uint8_t>(name[0]);
    const bool arrow = first == kInternalUpArrow || first == kInternalDownArrow;
    const auto as_path = [arrow](std::string whole) {
      if (arrow) whole.erase(0, 1);
      return whole;
    };
    // A leading library number: digits, then blanks or tabs, then the name.
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::size_t rest = digits;
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t')) ++rest;
    const bool library = digits > 0 && rest > digits && rest < text.size();
    std::uint32_t number = 0;
    if (library) {
      for (std::size_t k = 0; k < digits; ++k) number = std::min<std::uint32_t>(number * 10 + (text[k] - '0'), 100000);
      text.erase(0, rest);
    } else if (text.find('/') != std::string::npos) {
      path = workspace_host_path(as_path(text).c_str());
      return !path.empty();
    }
    static const std::array<std::uint8_t, kNativeMountRowSize> blank_row = [] {
      std::array<std::uint8_t, kNativeMountRowSize> r{};
      r.fill(kInternalBlank);
      return r;
    }();
    const std::uint8_t* row = mount && number < kNativeMountRows ? mount + number * kNativeMountRowSize : blank_row.data();
    char directory[kNativeLibraryBufferSize];
    library_to_path(number, row, directory);
    std::string joined = directory;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += text;
    path = workspace_host_path((directory[0] == 0 ? as_path(joined) : joined).c_str());
    return !path.empty();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- tying ------------------------------------------------------------------------

namespace {

// Steps shared by ncreate and ntie; `create` chooses the open.
int tie_file(const char* name, std::int32_t length, std::int32_t tie, std::int32_t mode, std::int32_t flag,
             std::int32_t permission, bool create, const std::uint8_t* mount) {
  NativeTieTable* t = table_or_make();
  if (!t) return kFileIoError;
  int free_index = -1;
  for (int i = 0; i < kNativeTieSlots; ++i) {
    if (tie != 0 && t->slots[i].tie == tie) return fail_message(t, "Duplicate tie number");
    if (free_index < 0 && t->slots[i].tie == 0) free_index = i;
  }
  if (free_index < 0) return fail_message(t, "Too many tied files");
  std::string path;
  if (!get_pathname(name, length, mount, path)) return fail_message(t, "Can't form pathname");
  reset_errno();
  const int fd = create ? cs_create(path.c_str(), permission) : cs_open(path.c_str(), mode, flag);
  if (fd < 0) return fail_host(t, create ? "Problem creating file" : "File not found or problem opening file");
  NativeTie& slot = t->slots[free_index];
  slot.path = std::move(path);
  slot.tie = tie;
  slot.descriptor = fd;
  slot.mode = create ? 2 : mode;
  slot.flag = create ? 0 : flag;
  return kOk;
}

}  // namespace

int ncreate(const char* name, std::int32_t length, std::int32_t tie, std::int32_t permission,
            const std::uint8_t* mount) {
  return tie_file(name, length, tie, 2, 0, permission, true, mount);
}

int ntie(const char* name, std::int32_t length, std::int32_t tie, std::int32_t mode, std::int32_t flag,
         const std::uint8_t* mount) {
  return tie_file(name, length, tie, mode, flag, 0, false, mount);
}

int nuntie(std::int32_t tie) {
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return t ? kOk : kFileIoError;
  const int fd = t->slots[i].descriptor;
  clear_native_slot(t->slots[i]);
  reset_errno();
  if (cs_close(fd) != 0) return fail_host(t, "Problem closing file");
  return kOk;
}

int nerase(const char* name, std::int32_t length, std::int32_t tie, const std::uint8_t* mount) {
  NativeTieTable* t = table_or_make();
  if (!t) return kFileIoError;
  std::string path;
  if (!get_pathname(name, length, mount, path)) return fail_message(t, "Out of system memory");
  if (tie != 0) {
    int i = -1;
    for (int k = 0; k < kNativeTieSlots; ++k)
      if (t->slots[k].tie == tie) i = k;
    if (i < 0 || t->slots[i].path != path) return fail_message(t, "File name does not match tie number");
  }
  for (NativeTie& slot : t->slots) {
    if (slot.tie == 0 || slot.path != path) continue;
    cs_close(slot.descriptor);
    clear_native_slot(slot);
  }
  reset_errno();
  if (cs_remove(path.c_str()) != 0) return fail_host(t, "File not found, or problem erasing file");
  return kOk;
}

int nrename(const char* old_name, std::int32_t old_length, const char* new_name, std::int32_t new_length,
            std::int32_t tie, const std::uint8_t* mount) {
  NativeTieTable* t = table_or_make();
  if (!t) return kFileIoError;
  try {
    std::string new_path, old_path;
    if (!get_pathname(new_name, new_length, mount, new_path)) return fail_message(t, "Out of system memory");
    if (tie != 0) {
      const int i = find_tie(tie, t);
      if (i < 0) return kFileIoError;
      old_path = t->slots[i].path;
    } else if (!get_pathname(old_name, old_length, mount, old_path)) {
      return fail_message(t, "Out of system memory");
    }
    // Open descriptors stay valid across a rename, so the ties keep their
    // descriptors, positions and locks; only their paths change.
    reset_errno();
    if (cs_rename(old_path.c_str(), new_path.c_str()) != 0) return fail_host(t, "Problem renaming file");
    for (NativeTie& slot : t->slots)
      if (slot.tie != 0 && slot.path == old_path) slot.path = new_path;
    return kOk;
  } catch (const std::bad_alloc&) {
    return fail_message(t, "Out of system memory");
  }
}

// ---- reading and writing ------------------------------------------------------------

int nread(std::int64_t* out_count, void* buffer, std::int64_t room, std::int32_t tie, std::int32_t code,
          std::int64_t count, std::int32_t bits, std::int64_t offset) {
  *out_count = 0;
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return kFileIoError;
  const NativeTie& slot = t->slots[i];
  if (slot.mode == 1) return fail_message(t, "File open for writing only");
  const int fd = slot.descriptor;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const bool utf8 = code == 8;
  if (bits <= 0) bits = 8;
  if (room < 0) room = 0;
  const std::int64_t usable = std::max<std::int64_t>(0, room - (utf8 ? kUtf8Reserve : 0));
  const bool all = count < 0;
  std::int64_t wanted = usable;  // bytes; for code 8 also characters
  if (!all) {
    if (count > (std::numeric_limits<std::int64_t>::max() - 7) / bits) return kWsFull;
    wanted = (count * bits + 7) / 8;
    if (wanted > usable) return kWsFull;
  }

  const std::int64_t noted = ::lseek(fd, 0, SEEK_CUR);
  reset_errno();
  if (offset != -1) {
    // The end is where a seek lands (a device's inode records no size).
    const std::int64_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return fail_host(t, "Problem reading from file");
    // A negative offset passes these tests and fails the seek below.
    if ((!all && offset > size - wanted) || (all && offset >= size)) {
      seek_back(fd, noted);
      return fail_message(t, "Insufficient data available");
    }
    if (::lseek(fd, offset, SEEK_SET) < 0) {
      seek_back(fd, noted);
      return fail_host(t, "Problem reading from file");
    }
  }

  std::int64_t got = 0;  // bytes read; for code 8 characters decoded
  if (!utf8) {
    got = read_until(fd, bytes, wanted);
    if (got < 0) return fail_host(t, "Problem reading from file");
  } else {
    while (got < wanted) {
      std::int64_t n = cs_read(fd, bytes + got, wanted - got);
      if (n < 0) return fail_host(t, "Problem reading from file");
      if (n == 0) break;
      // A sequence cut by the read is completed into the reserved bytes; a
      // file that ends before its missing bytes fails the read.
      if (const int missing = utf8_missing(bytes + got, bytes + got + n)) {
        const std::int64_t more = read_until(fd, bytes + got + n, missing);
        if (more < missing) return fail_host(t, "Problem reading from file");
        n += more;
      }
      std::int64_t consumed = 0;
      got += utf8_decode_in_place(bytes + got, n, wanted - got, &consumed);
      // Completion bytes that began a new character beyond the count go back.
      if (consumed < n) ::lseek(fd, consumed - n, SEEK_CUR);
    }
  }

  if (!all) {
    if (got < wanted) {
      seek_back(fd, noted);
      return fail_message(t, "Insufficient data available");
    }
    *out_count = count;
  } else {
    if (got == usable) {
      // The room filled: the file may hold more. One byte more tells.
      std::uint8_t probe;
      const std::int64_t r = cs_read(fd, &probe, 1);
      if (r != 0) {
        seek_back(fd, noted);
        return kWsFull;
      }
    }
    if (!utf8 && (got * 8) % bits != 0) {
      seek_back(fd, noted);
      return fail_message(t, "Wrong number of bytes remain for data type requested");
    }
    *out_count = utf8 ? got : got * 8 / bits;
  }
  if (code == 4)
    for (std::int64_t k = 0; k < *out_count; ++k) bytes[k] = fontin(bytes[k]);
  return kOk;
}

int nwrite(std::int32_t tie, std::int32_t code, std::int64_t offset, std::int64_t count, void* buffer) {
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return kFileIoError;
  const NativeTie& slot = t->slots[i];
  if (slot.mode == 0) return fail_message(t, "File open for reading only");
  const int fd = slot.descriptor;
  reset_errno();
  if (offset != -1) {
    const std::int64_t noted = ::lseek(fd, 0, SEEK_CUR);
    if (noted < 0) return fail_host(t, "Problem writing to file");
    const std::int64_t at = offset == -2 ? ::lseek(fd, 0, SEEK_END) : ::lseek(fd, offset, SEEK_SET);
    if (at < 0) {
      seek_back(fd, noted);
      return fail_host(t, "Problem writing to file");
    }
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (code == 4)
    for (std::int64_t k = 0; k < count; ++k) bytes[k] = fontout(bytes[k]);
  // The kernel takes at most kMaxTransfer bytes a call, so a larger write
  // goes in pieces of that size. A piece the host takes only in part ends
  // the write (no reason from the host: the fallback text): another try past
  // the process's file-size limit would draw SIGXFSZ, which ends the process.
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t piece = std::min(count - done, kMaxTransfer);
    const std::int64_t w = cs_write(fd, bytes + done, piece);
    if (w != piece) return fail_host(t, "Problem writing to file");
    done += w;
  }
  return kOk;
}

int nsize(std::int64_t* out_size, std::int32_t tie) {
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return kFileIoError;
  reset_errno();
  // The size is where a seek to the end lands, which is right for a device
  // too (its inode records no size); the position goes back where it was.
  const int fd = t->slots[i].descriptor;
  const std::int64_t noted = ::lseek(fd, 0, SEEK_CUR);
  if (noted < 0) return fail_host(t, "Problem finding size of file");
  const std::int64_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, noted, SEEK_SET) < 0) return fail_host(t, "Problem finding size of file");
  *out_size = end;
  return kOk;
}

int nresize(std::int32_t tie, std::int64_t new_size) {
  if (const auto own = build_profile().native_resize) return own(tie, new_size);
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return kFileIoError;
  if (t->slots[i].mode == 0) return fail_message(t, "Resize not allowed - file open for reading only");
  std::int64_t size = 0;
  if (const int rc = nsize(&size, tie)) return rc;
  if (cs_resize(t->slots[i].descriptor, size, new_size) != 0) return fail_host(t, "Problem resizing file");
  return kOk;
}

// ---- locks ------------------------------------------------------------------------

int nlock(std::int32_t tie, std::int32_t type, std::int64_t length, std::int64_t start, std::int32_t timeout_ms) {
  NativeTieTable* t = nullptr;
  const int i = slot_of(tie, &t);
  if (i < 0) return kFileIoError;
  char message[kNativeMessageRoom];
  const int rc = cs_lock(t->slots[i].descriptor, type, length, start, timeout_ms, message);
  if (rc == kFileIoError) return fail_message(t, message);
  return rc;
}

// ---- lists and texts ----------------------------------------------------------------

int nnames(std::int32_t* out_rows, std::int32_t* out_columns, char* buffer, std::int64_t room) {
  *out_rows = *out_columns = 0;
  const NativeTieTable* t = holder.table;
  if (!t) return kOk;
  std::int64_t rows = 0, columns = 0;
  for (const NativeTie& slot : t->slots)
    if (slot.tie != 0) ++rows, columns = std::max<std::int64_t>(columns, static_cast<std::int64_t>(slot.path.size()));
  if (rows * columns > room) return kWsFull;
  char* row = buffer;
  for (const NativeTie& slot : t->slots) {
    if (slot.tie == 0) continue;
    std::size_t k = 0;
    for (; k < slot.path.size(); ++k) row[k] = static_cast<char>(fontin(static_cast<std::uint8_t>(slot.path[k])));
    for (; k < static_cast<std::size_t>(columns); ++k) row[k] = static_cast<char>(kInternalBlank);
    row += columns;
  }
  *out_rows = static_cast<std::int32_t>(rows);
  *out_columns = static_cast<std::int32_t>(columns);
  return kOk;
}

int nnums(std::int32_t* out_count, std::int32_t* buffer, std::int64_t room) {
  *out_count = 0;
  const NativeTieTable* t = holder.table;
  std::int64_t n = 0;
  if (t)
    for (const NativeTie& slot : t->slots) n += slot.tie != 0;
  if (room <= 4 * n) return kWsFull;
  if (t)
    for (const NativeTie& slot : t->slots)
      if (slot.tie != 0) buffer[(*out_count)++] = slot.tie;
  return kOk;
}

int nerror(std::int32_t* out_length, char* buffer, std::int64_t room) {
  *out_length = 0;
  const NativeTieTable* t = holder.table;
  std::string text;
  try {
    if (!t || t->error_number == 0) {
      for (const char c : std::string_view(build_profile().native_no_error_text))
        text.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(c))));
    } else if (t->error_number == -1) {
      for (const char* p = t->message; *p; ++p) text.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(*p))));
    } else {
      text = error_text(t->error_number);
    }
  } catch (const std::bad_alloc&) {
    return kWsFull;
  }
  if (static_cast<std::int64_t>(text.size()) > room) return kWsFull;
  std::memcpy(buffer, text.data(), text.size());
  *out_length = static_cast<std::int32_t>(text.size());
  return kOk;
}

namespace {

// `path` ← the path of tie `tie`, or of the name when `tie` is 0: 0, or
// the failure code (recorded in `t`).
int tied_or_named_path(NativeTieTable* t, std::int32_t tie, const char* name, std::int32_t length,
                       const std::uint8_t* mount, std::string& path) {
  if (tie != 0) {
    const int i = find_tie(tie, t);
    if (i < 0) return kFileIoError;
    path = t->slots[i].path;
    return kOk;
  }
  if (!get_pathname(name, length, mount, path)) return fail_message(t, "Out of system memory");
  return kOk;
}

}  // namespace

int ntype(const char* name, std::int32_t length, std::int32_t tie, const char* type, std::int32_t type_length,
          const char* creator, std::int32_t creator_length, const std::uint8_t* mount) {
  NativeTieTable* t = table_or_make();
  if (!t) return kFileIoError;
  std::string path;
  if (const int rc = tied_or_named_path(t, tie, name, length, mount, path)) return rc;
  return cs_ntype(path.c_str(), type, type_length, creator, creator_length);
}

int nreadtype(const char* name, std::int32_t length, std::int32_t tie, char* buffer, std::int32_t* out_type_length,
              std::int32_t* out_creator_length, std::int64_t room, const std::uint8_t* mount) {
  NativeTieTable* t = table_or_make();
  if (!t) return kFileIoError;
  std::string path;
  if (const int rc = tied_or_named_path(t, tie, name, length, mount, path)) return rc;
  return cs_nreadtype(path.c_str(), buffer, out_type_length, out_creator_length, room);
}

// ---- primitives -------------------------------------------------------------------

namespace {

// Registers a descriptor just opened with the process's lock registry, so
// that the process's locks on the file last while it is open, whichever
// descriptor took them: the descriptor, or −1 (closed again) with errno set.
int registered(int fd) {
  if (fd < 0) return fd;
  if (const int e = host_register_range_user(fd); e != 0) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

int cs_create(const char* path, std::int32_t permission) {
  return registered(::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(permission) & 07777));
}

int cs_open(const char* path, std::int32_t mode, std::int32_t flag) {
  (void)flag;
  errno = 0;
  struct stat st{};
  if (::stat(path, &st) != 0) return -1;
  const int access = (mode & 3) == 0 ? O_RDONLY : (mode & 3) == 1 ? O_WRONLY : O_RDWR;
  return registered(::open(path, access | O_CLOEXEC));
}

int cs_close(int descriptor) {
  int error = 0;
  if (host_close_afl(&descriptor, &error) == 0) return 0;
  errno = error;
  return -1;
}
int cs_remove(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }
int cs_rename(const char* old_path, const char* new_path) { return ::rename(old_path, new_path) == 0 ? 0 : -1; }

std::int64_t cs_read(int descriptor, void* buffer, std::int64_t count) {
  for (;;) {
    const ssize_t r = ::read(descriptor, buffer, static_cast<std::size_t>(count));
    if (r >= 0 || errno != EINTR) return r;
  }
}

std::int64_t cs_write(int descriptor, const void* buffer, std::int64_t count) {
  for (;;) {
    const ssize_t r = ::write(descriptor, buffer, static_cast<std::size_t>(count));
    if (r >= 0 || errno != EINTR) return r;
  }
}

int cs_resize(int descriptor, std::int64_t current_size, std::int64_t new_size) {
  reset_errno();
  if (new_size == current_size) return kOk;
  if (new_size < 0) {
    errno = EINVAL;
    return kFileIoError;
  }
  if (new_size < current_size) {
    const std::int64_t position = ::lseek(descriptor, 0, SEEK_CUR);
    if (position > new_size && ::lseek(descriptor, new_size, SEEK_SET) < 0) return kFileIoError;
    return ::ftruncate(descriptor, new_size) == 0 ? kOk : kFileIoError;
  }
  // Growing: the blocks are reserved, so that a full disk shows now; where
  // the file system cannot reserve, the file is extended sparse. Either way
  // the new bytes read as zeros and the position stays.
  const int e = ::posix_fallocate(descriptor, current_size, new_size - current_size);
  if (e == 0) return kOk;
  if (e != EOPNOTSUPP && e != EINVAL) {
    errno = e;
    return kFileIoError;
  }
  return ::ftruncate(descriptor, new_size) == 0 ? kOk : kFileIoError;
}

int cs_lock(int descriptor, std::int32_t type, std::int64_t length, std::int64_t start, std::int32_t timeout_ms,
            char* message) {
  const short kind = type == 0 ? F_UNLCK : type == 1 ? F_RDLCK : F_WRLCK;
  const off_t from = static_cast<off_t>(start);
  const off_t bytes = length == -1 ? 0 : static_cast<off_t>(length);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const int e = host_lock_range(descriptor, kind, from, bytes);
    if (e == 0) return kOk;
    const bool busy = e == EAGAIN || e == EACCES;
    if (!busy || timeout_ms == 0 || type == 0) {
      std::snprintf(message, kNativeMessageRoom, "%s", lock_message(e));
      return kFileIoError;
    }
    if (attention_ends_wait()) return kInterrupt;
    const auto now = Clock::now();
    if (timeout_ms > 0 && now >= deadline) {
      std::snprintf(message, kNativeMessageRoom, "%s", lock_message(e));
      return kFileIoError;
    }
    auto wait = pause;
    if (timeout_ms > 0) wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                                  std::chrono::milliseconds(1));
    std::this_thread::sleep_for(wait);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

int cs_ntype(const char* path, const char* type, std::int32_t type_length, const char* creator,
             std::int32_t creator_length) {
  (void)path, (void)type, (void)type_length, (void)creator, (void)creator_length;
  return kOk;
}

int cs_nreadtype(const char* path, char* buffer, std::int32_t* out_type_length, std::int32_t* out_creator_length,
                 std::int64_t room) {
  (void)path;
  *out_type_length = *out_creator_length = 0;
  if (room <= 2) return kWsFull;
  buffer[0] = buffer[1] = 0;
  return kOk;
}

std::int64_t our_lseek64(int descriptor, std::int32_t* high, std::uint32_t low, int whence) {
  const std::int64_t offset =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*high)) << 32) | low);
  const std::int64_t at = ::lseek(descriptor, offset, whence);
  if (at < 0) return -1;
  *high = static_cast<std::int32_t>(static_cast<std::uint64_t>(at) >> 32);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
}

}  // namespace zema
