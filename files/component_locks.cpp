// Component-file locks: the process's lock registry over OFD locks, the
// host lock primitives, the ⎕FHOLD wait and the locks of the ⎕F ties; and
// the byte-range locks of the native files' ties in the same registry.
//
// The registry is one mutex-guarded map from file (device, inode) to an
// entry holding the entry's own open file description of the file (opened
// afresh through /proc/self/fd, so that no tie's descriptor shares it) and
// the lock of each registered descriptor with its owning thread. The kernel
// lock on the entry's description is always the strongest lock any
// descriptor holds (exclusive, shared or none), so other processes see the
// whole process as one owner, while threads of the process are kept apart
// by the registry alone. Threads that wait for a file sleep on one
// condition variable that every release wakes.
//
// The byte ranges of the native files have a second description of the
// entry, opened at the first range lock: the kernel keeps their ranges on
// it exactly as it keeps a process's record locks (a new lock replaces what
// the owner held on its bytes, an unlock frees part of a range), and all
// the process's native descriptors of the file act through it. It is
// closed, and the ranges with it, when the last of them is closed.
#include "files/component_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "host/result_codes.h"
#include "host/services.h"
#include "host/task.h"

namespace zema {

namespace {

constexpr int kNotFound = 1;
constexpr int kFailed = 3;
constexpr int kStillLocked = 4;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// The longest stretch of a hold's sleep between two looks for an attention.
constexpr auto kAttentionSlice = std::chrono::milliseconds(10);

using Clock = std::chrono::steady_clock;

struct FileKey {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileKey&) const = default;
};

struct Holder {
  std::thread::id owner;
  short type;  // F_RDLCK or F_WRLCK
};

struct Entry {
  int lock_descriptor = -1;      // the entry's own open file description (−1 until a component descriptor comes)
  bool lock_writable = false;    // opened for writing (an exclusive kernel lock needs it)
  short kernel_type = F_UNLCK;   // the kernel lock now held on lock_descriptor
  std::set<int> descriptors;     // registered descriptors of the file
  std::map<int, Holder> holders; // descriptor → the lock it holds
  int range_descriptor = -1;     // the description of the native byte-range locks (−1: none taken yet)
  std::set<int> range_users;     // registered native descriptors of the file
};

struct Registry {
  std::mutex mutex;
  std::condition_variable released;
  std::map<FileKey, Entry> entries;
  std::map<int, FileKey> files;  // registered descriptor → its file
};

// Never destroyed: task threads may still close files while statics go.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

bool writable(int descriptor) { return (::fcntl(descriptor, F_GETFL) & O_ACCMODE) != O_RDONLY; }

// A new open file description of the file of `descriptor`, read-write when
// the file allows it; −1 with errno set when none can be had.
int open_lock_description(int descriptor) {
  char proc[48];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", descriptor);
  int d = ::open(proc, O_RDWR | O_CLOEXEC);
  if (d < 0 && errno != ENOENT) d = ::open(proc, O_RDONLY | O_CLOEXEC);
  // Without /proc, a duplicate shares the descriptor's description, which
  // still outlives the descriptor itself.
  if (d < 0) d = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  return d;
}

// Sets the kernel lock of `entry` to `type`: 0, or errno.
int set_kernel_lock(Entry& entry, short type) {
  if (entry.kernel_type == type) return 0;
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  if (::fcntl(entry.lock_descriptor, F_OFD_SETLK, &lock) != 0) return errno;
  entry.kernel_type = type;
  return 0;
}

// F_UNLCK < F_RDLCK < F_WRLCK.
int rank(short type) { return type == F_WRLCK ? 2 : type == F_RDLCK ? 1 : 0; }

// The strongest lock of the entry's holders, leaving out `except`.
short strongest(const Entry& entry, int except) {
  short type = F_UNLCK;
  for (const auto& [d, h] : entry.holders) {
    if (d == except) continue;
    if (h.type == F_WRLCK) return F_WRLCK;
    type = F_RDLCK;
  }
  return type;
}

// Drops the lock of `descriptor` in `entry` and lowers the kernel lock to
// what the others still hold. 0, or errno.
int drop_holder(Registry& r, Entry& entry, int descriptor) {
  if (entry.holders.erase(descriptor) == 0) return 0;
  const int e = set_kernel_lock(entry, strongest(entry, -1));
  r.released.notify_all();
  return e;
}

// Forgets `descriptor` (its lock, its place in its entry; the entry goes
// with its last descriptor). Under the registry's mutex. 0, or errno.
int forget(Registry& r, int descriptor) {
  const auto f = r.files.find(descriptor);
  if (f == r.files.end()) return 0;
  const auto it = r.entries.find(f->second);
  r.files.erase(f);
  if (it == r.entries.end()) return 0;
  Entry& entry = it->second;
  const int e = drop_holder(r, entry, descriptor);
  entry.descriptors.erase(descriptor);
  entry.range_users.erase(descriptor);
  if (entry.range_users.empty() && entry.range_descriptor >= 0) {
    ::close(entry.range_descriptor);  // the process's byte ranges go with it
    entry.range_descriptor = -1;
  }
  if (entry.descriptors.empty() && entry.range_users.empty()) {
    if (entry.lock_descriptor >= 0) ::close(entry.lock_descriptor);
    r.entries.erase(it);
    r.released.notify_all();
  }
  return e;
}

// The entry of the file of `descriptor`, made when there is none (without
// descriptions of its own), the descriptor's registration for another file
// forgotten first (that descriptor number was closed behind the registry's
// back). Under the registry's mutex. Null with errno set when the
// descriptor cannot be examined.
Entry* file_entry(Registry& r, int descriptor, FileKey* key) {
  struct stat st{};
  if (::fstat(descriptor, &st) != 0) return nullptr;
  *key = FileKey{st.st_dev, st.st_ino};
  const auto f = r.files.find(descriptor);
  if (f != r.files.end() && !(f->second == *key)) forget(r, descriptor);
  return &r.entries[*key];
}

// The entry of `descriptor`, registering it when needed (a descriptor
// number registered for another file was closed behind the registry's back
// and is forgotten first). Under the registry's mutex. Null with errno set
// when the descriptor cannot be examined or the entry cannot open its
// description.
Entry* entry_of(Registry& r, int descriptor) {
  FileKey key{};
  Entry* found = file_entry(r, descriptor, &key);
  if (!found) return nullptr;
  Entry& entry = *found;
  if (entry.lock_descriptor < 0) {
    const int d = open_lock_description(descriptor);
    if (d < 0) {
      const int e = errno;
      if (entry.descriptors.empty() && entry.range_users.empty()) r.entries.erase(key);
      errno = e;
      return nullptr;
    }
    entry.lock_descriptor = d;
    entry.lock_writable = writable(d);
  }
  // A file first registered read-only gets a writable description as soon
  // as a writable descriptor comes while nothing is locked.
  if (!entry.lock_writable && entry.kernel_type == F_UNLCK && writable(descriptor)) {
    const int d = open_lock_description(descriptor);
    if (d >= 0) {
      ::close(entry.lock_descriptor);
      entry.lock_descriptor = d;
      entry.lock_writable = writable(d);
    }
  }
  entry.descriptors.insert(descriptor);
  r.files[descriptor] = key;
  return &entry;
}

// One try for lock `type` on the file of `descriptor` for the calling
// thread. Under the registry's mutex. 0, 3 (`*error` set) or 4.
int try_lock(Registry& r, int descriptor, short type, int* error) {
  Entry* entry = entry_of(r, descriptor);
  if (!entry) {
    *error = errno;
    return kFailed;
  }
  const std::thread::id me = std::this_thread::get_id();
  for (const auto& [d, h] : entry->holders)
    if (h.owner != me && (type == F_WRLCK || h.type == F_WRLCK)) return kStillLocked;
  const short others = strongest(*entry, descriptor);
  const short want = rank(type) >= rank(others) ? type : others;
  if (const int e = set_kernel_lock(*entry, want); e != 0) {
    if (e == EAGAIN || e == EACCES) return kStillLocked;
    *error = e;
    return kFailed;
  }
  const auto mine = entry->holders.find(descriptor);
  const bool lowered = mine != entry->holders.end() && rank(mine->second.type) > rank(type);
  entry->holders[descriptor] = Holder{me, type};
  if (lowered) r.released.notify_all();
  return kOk;
}

// Tries for the lock until granted or until `retries` × 100 ms have passed,
// trying again at least every 100 ms and whenever this process releases a
// lock.
int lock_with_retries(int descriptor, short type, int* error, int retries) {
  Registry& r = registry();
  const auto deadline = Clock::now() + kRetryPause * std::max(retries, 0);
  std::unique_lock<std::mutex> hold(r.mutex);
  for (;;) {
    const int rc = try_lock(r, descriptor, type, error);
    if (rc != kStillLocked) return rc;
    const auto now = Clock::now();
    if (now >= deadline) return rc;
    r.released.wait_until(hold, std::min(now + kRetryPause, deadline));
  }
}

// True when an attention is pending and attentions are enabled (it is
// taken then).
bool attention_interrupts() {
  if (!check_event_attention()) return false;
  const APLTask* t = find_my_task();
  return !t || t->attnEnabled;
}

// The pause before the next hold round, in milliseconds less one.
int hold_pause(int round) {
  thread_local std::minstd_rand random{std::random_device{}()};
  if (round < 5) return 0;
  const unsigned mask = round < 10 ? 0xF : round < 15 ? 0x7F : 0x3FF;
  return static_cast<int>(random() & mask);
}

int open_result(int e) { return e == ENOENT || e == 0 ? kNotFound : kFailed; }

}  // namespace

// ---- host primitives ----------------------------------------------------------

int host_lock_afl(int descriptor, int* error, int retries) {
  return lock_with_retries(descriptor, F_WRLCK, error, retries);
}

int host_lock_shared_afl(int descriptor, int* error, int retries) {
  return lock_with_retries(descriptor, F_RDLCK, error, retries);
}

int host_unlock_afl(int descriptor, int* error) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  const auto f = r.files.find(descriptor);
  if (f == r.files.end()) return kOk;
  const auto it = r.entries.find(f->second);
  if (it == r.entries.end()) return kOk;
  if (const int e = drop_holder(r, it->second, descriptor); e != 0) {
    *error = e;
    return kFailed;
  }
  return kOk;
}

int host_close_afl(int* descriptor, int* error) {
  if (*descriptor < 0) return kOk;
  Registry& r = registry();
  int e = 0;
  {
    std::lock_guard<std::mutex> hold(r.mutex);
    e = forget(r, *descriptor);
  }
  if (::close(*descriptor) != 0 && e == 0) e = errno;
  *descriptor = -1;
  if (e != 0) {
    *error = e;
    return kFailed;
  }
  return kOk;
}

int host_register_range_user(int descriptor) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  FileKey key{};
  Entry* entry = file_entry(r, descriptor, &key);
  if (!entry) return errno;
  entry->range_users.insert(descriptor);
  r.files[descriptor] = key;
  return 0;
}

int host_lock_range(int descriptor, short type, off_t start, off_t length) {
  // The tie's own access decides the kinds it may take, as it would for a
  // record lock on its descriptor: shared needs reading, exclusive writing.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0) return errno;
  const int access = flags & O_ACCMODE;
  if ((type == F_RDLCK && access == O_WRONLY) || (type == F_WRLCK && access == O_RDONLY)) return EBADF;
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  FileKey key{};
  Entry* entry = file_entry(r, descriptor, &key);
  if (!entry) return errno;
  entry->range_users.insert(descriptor);
  r.files[descriptor] = key;
  if (entry->range_descriptor < 0) {
    const int d = open_lock_description(descriptor);
    if (d < 0) return errno;
    entry->range_descriptor = d;
  }
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;
  return ::fcntl(entry->range_descriptor, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

int host_open_afl_read(const char* path, int* descriptor, int* error) {
  *descriptor = -1;
  errno = 0;
  int d = ::open(path, O_RDONLY | O_CLOEXEC);
  if (d < 0) {
    *error = errno;
    return open_result(errno);
  }
  const int rc = host_lock_shared_afl(d, error, kLockRetriesOpen);
  if (rc != kOk) {
    int ignored = 0;
    host_close_afl(&d, &ignored);
    return rc;
  }
  *descriptor = d;
  return kOk;
}

int host_open_afl_write(const char* path, bool lock, int* descriptor, int* error) {
  *descriptor = -1;
  errno = 0;
  int d = ::open(path, O_RDWR | O_CLOEXEC);
  if (d < 0) {
    *error = errno;
    return open_result(errno);
  }
  // Registered even without a lock, so that the file's entry counts it.
  int rc = kOk;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    if (!entry_of(r, d)) {
      *error = errno;
      rc = kFailed;
    }
  }
  if (rc == kOk && lock) rc = host_lock_afl(d, error, kLockRetriesOpen);
  if (rc != kOk) {
    int ignored = 0;
    host_close_afl(&d, &ignored);
    return rc;
  }
  *descriptor = d;
  return kOk;
}

int host_hold_afl(const int* descriptors, int count, int* error) {
  std::vector<int> taken;
  for (int round = 0;; round = round == 19 ? 0 : round + 1) {
    taken.clear();
    int rc = kOk;
    for (int i = 0; i < count && rc == kOk; ++i) {
      rc = host_lock_afl(descriptors[i], error, 0);
      if (rc == kOk) taken.push_back(descriptors[i]);
    }
    if (rc == kOk) return kOk;
    int ignored = 0;
    for (const int d : taken) host_unlock_afl(d, &ignored);
    if (rc != kStillLocked) return kFailed;
    if (attention_interrupts()) return kInterrupt;
    const auto wake = Clock::now() + std::chrono::milliseconds(hold_pause(round) + 1);
    for (auto now = Clock::now(); now < wake; now = Clock::now()) {
      std::this_thread::sleep_for(std::min<Clock::duration>(wake - now, kAttentionSlice));
      if (attention_interrupts()) return kInterrupt;
    }
  }
}

// `count` of the registry entry of the file of `path`, under the
// registry's mutex; 0 without an entry or when `path` cannot be found.
template <typename Count>
static int count_in_entry(const char* path, Count count) {
  struct stat st{};
  if (::stat(path, &st) != 0) return 0;
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.mutex);
  const auto it = r.entries.find(FileKey{st.st_dev, st.st_ino});
  return it == r.entries.end() ? 0 : count(it->second);
}

int afl_registered_descriptors(const char* path) {
  return count_in_entry(path, [](const Entry& e) { return static_cast<int>(e.descriptors.size()); });
}

int afl_locks_of_this_thread(const char* path) {
  const std::thread::id me = std::this_thread::get_id();
  return count_in_entry(path, [me](const Entry& e) {
    int n = 0;
    for (const auto& [d, h] : e.holders) n += h.owner == me;
    return n;
  });
}

// ---- ⎕F ties -----------------------------------------------------------------

// The last failure is the OS error `error`: ⎕FERROR's text from now on.
static void note_os_failure(ComponentTieTable& table, int error) {
  table.own_message = false;
  table.last_errno = error;
}

int find_comp_tie(const ComponentTieTable& table, std::int32_t tie) {
  if (tie == 0) return -1;
  for (int i = 0; i < kComponentTieSlots; ++i)
    if (table.slots[i].tie == tie) return i;
  return -1;
}

int comp_lock(ComponentTieTable& table, std::int32_t tie, std::int32_t passnumber) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return 1;
  ComponentTie& t = table.slots[i];
  if (t.passnumber != passnumber) return 6;
  if (t.exclusive || t.held) return kOk;
  int error = 0;
  const int rc = host_lock_afl(t.descriptor, &error, kLockRetriesPerOperation);
  if (rc == kFailed) note_os_failure(table, error);
  return rc;
}

int comp_unlock(ComponentTieTable& table, std::int32_t tie) {
  const int i = find_comp_tie(table, tie);
  if (i < 0) return kOk;
  const ComponentTie& t = table.slots[i];
  if (t.exclusive || t.held) return kOk;
  int error = 0;
  const int rc = host_unlock_afl(t.descriptor, &error);
  if (rc != kOk) note_os_failure(table, error);
  return rc;
}

void comp_release_all(ComponentTieTable& table) {
  if (table.some_held) {
    for (ComponentTie& t : table.slots) {
      if (t.tie == 0 || !t.held) continue;
      int ignored = 0;
      if (!t.exclusive) host_unlock_afl(t.descriptor, &ignored);
      t.held = false;
    }
  }
  table.some_held = false;
}

int comp_hold(ComponentTieTable& table, const std::int32_t* ties, const std::int32_t* passnumbers, int count) {
  comp_release_all(table);
  if (count <= 0) return kOk;
  std::vector<int> slots;
  std::vector<int> descriptors;
  for (int k = 0; k < count; ++k) {
    const int i = find_comp_tie(table, ties[k]);
    if (i < 0) return kFileNotInSystem;
    const ComponentTie& t = table.slots[i];
    if (t.passnumber != (passnumbers ? passnumbers[k] : 0)) return kFileLocked;
    if (t.exclusive) continue;  // its lock is held for the tie's life
    slots.push_back(i);
    descriptors.push_back(t.descriptor);
  }
  int error = 0;
  const int rc = host_hold_afl(descriptors.data(), static_cast<int>(descriptors.size()), &error);
  if (rc == kInterrupt) return kInterrupt;
  if (rc != kOk) {
    note_os_failure(table, error);
    return kFileIoError;
  }
  for (const int i : slots) table.slots[i].held = true;
  table.some_held = !slots.empty();
  return kOk;
}

}  // namespace zema
