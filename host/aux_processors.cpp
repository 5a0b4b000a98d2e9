#include "host/aux_processors.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/apl_exports.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/error_codes.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "host/sql_bridge.h"
#include "host/task.h"
#include "host/values.h"

namespace zema {

namespace {

constexpr int kSlots = 200;
constexpr int kWorkBytes = 256;
constexpr int kKeptRoom = 256;
constexpr std::uint32_t kFirstShareId = 100;

// An answer of a processor as an APL error code: one the interpreter knows
// (a multiple of 4 up to 128, SYSTEM ERROR excepted), else UNKNOWN ERROR
// TYPE, so that no library can make the session fail.
int apl_code(int code) {
  if (code == 0) return 0;
  if (code > 0 && code <= E_STRUCTURED_CONTROL && code % 4 == 0 && code != E_SYSTEM_ERROR) return code;
  return kUnknownErrorType;
}

}  // namespace

struct ApSlot {
  std::uint32_t id = 0;           // share id (100 and up) or tie number (1–99); 0 free
  std::string name;               // the library as named (font codes); empty without one
  ZemaProcessor processor = nullptr;
  void* library = nullptr;
  unsigned char* work = nullptr;  // kWorkBytes, the processor's own
};

struct ApTable {
  ApSlot slots[kSlots];
  int error_word = 0;     // −1 a message is stored; otherwise an errno value, 0 none
  std::string message;    // host characters
  std::uint32_t next_id = kFirstShareId;
  std::vector<std::uint32_t> common_offers;  // one entry per open offer of a common variable
};

namespace {

// ---- common shared variables ----------------------------------------------

struct CommonVariable {
  std::uint32_t number = 0;  // the share id the tasks hold
  std::string name;
  int offers = 0;
  std::vector<std::uint8_t> value;  // a whole array object; empty until specified
};

// Never destroyed: a task record that ends at the process's exit may
// still withdraw its offers.
std::mutex& common_semaphore() {
  static auto* m = new std::mutex;
  return *m;
}
std::list<CommonVariable>& common_variables() {
  static auto* list = new std::list<CommonVariable>;  // newest first
  return *list;
}
std::uint32_t common_next_number = 1;

CommonVariable* find_common(std::uint32_t number) {
  for (CommonVariable& v : common_variables())
    if (v.number == number) return &v;
  return nullptr;
}

// Whether the calling task holds an offer of the common variable `number`.
bool offered_here(const ApTable* t, std::uint32_t number) {
  return t && std::find(t->common_offers.begin(), t->common_offers.end(), number) != t->common_offers.end();
}

int common_offer(std::uint32_t* share, const char* name, ApTable* t) {
  std::lock_guard<std::mutex> lock(common_semaphore());
  try {
    t->common_offers.reserve(t->common_offers.size() + 1);  // nothing fails after the entry is made
    CommonVariable* v = nullptr;
    for (CommonVariable& c : common_variables())
      if (c.name == name) v = &c;
    if (!v) {
      common_variables().push_front(CommonVariable{common_next_number++, name, 0, {}});
      v = &common_variables().front();
    }
    t->common_offers.push_back(v->number);
    ++v->offers;
    *share = v->number;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 2;
}

// Withdraws one offer of the calling task; the variable goes with the last.
void common_retract_locked(std::uint32_t number, ApTable* t) {
  auto mine = std::find(t->common_offers.begin(), t->common_offers.end(), number);
  if (mine == t->common_offers.end()) return;
  t->common_offers.erase(mine);
  for (auto it = common_variables().begin(); it != common_variables().end(); ++it)
    if (it->number == number) {
      if (--it->offers <= 0) common_variables().erase(it);
      return;
    }
}

int common_reference(std::uint32_t number, void* area, int room, const ApTable* t) {
  std::lock_guard<std::mutex> lock(common_semaphore());
  const CommonVariable* v = offered_here(t, number) ? find_common(number) : nullptr;
  if (!v || v->value.empty()) return kValueError;
  if (room < 0 || v->value.size() >= static_cast<std::size_t>(room)) return kWsFull;
  std::memcpy(area, v->value.data(), v->value.size());
  return 0;
}

// Whether an array object may be kept outside the workspace: simple
// numbers and characters, and nested arrays of them. Object references
// name slots of one task's pool and mean nothing to another task.
bool portable(const std::uint8_t* value) {
  const ArrayImage image(value);
  switch (image.type()) {
    case kImageBool:
    case kImageInt:
    case kImageFloat:
    case kImageChar: return true;
    case kImageNested: {
      const std::uint64_t n = image.count();
      const std::uint8_t* data = image.data();
      // An empty nested array keeps its prototype as its one item.
      const std::uint64_t items = n == 0 ? 1 : n;
      for (std::uint64_t k = 0; k < items; ++k)
        if (!portable(value + word_at(data, 4 * k))) return false;
      return true;
    }
    default: return false;
  }
}

int common_specify(std::uint32_t number, const void* value, const ApTable* t) {
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  if (!portable(bytes)) return kDomainError;
  std::vector<std::uint8_t> copy;
  try {
    copy.assign(bytes, bytes + word_at(value, 4));
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  put_word(copy.data(), 0, 0);
  std::lock_guard<std::mutex> lock(common_semaphore());
  CommonVariable* v = offered_here(t, number) ? find_common(number) : nullptr;
  if (!v) return kValueError;
  v->value.swap(copy);
  return 0;
}

// ---- slots and processors -----------------------------------------------------

void store_message(ApTable* t, const std::string& text) {
  t->error_word = -1;
  t->message = text;
}

// Releases everything the slot holds and marks it free.
void free_ap(ApSlot& s) {
  if (s.library) host_unload_library(s.library);
  delete[] s.work;
  s = ApSlot{};
}

int first_free_slot(const ApTable* t) {
  for (int k = 0; k < kSlots; ++k)
    if (t->slots[k].id == 0) return k;
  return -1;
}

struct ProcessorCall {
  ApSlot* slot;
  int op;
  int room;
  int context;
};

std::int32_t run_processor(void* context, const AplExports* exports, AplValue value, AplValue result) {
  const auto* c = static_cast<const ProcessorCall*>(context);
  const AplValue handed = c->op == APL_AP_REFERENCE ? result : value;
  return c->slot->processor(c->op, handed, c->room, c->slot->work, c->context, static_cast<std::int32_t>(c->slot->id),
                            exports);
}

// Calls the slot's processor with `op`: `value` handed over (or null), or
// for a reference the result area `area` of `room` bytes (the processor
// may use room − 256 of them). Answers an APL code; a reference that
// answers 0 without leaving a whole value is a VALUE ERROR.
int call_processor(ApSlot& s, int op, const void* value, void* area = nullptr, int room = 0, int context = 0) {
  ProcessorCall call{&s, op, op == APL_AP_REFERENCE ? room - kKeptRoom : 0, context};
  bool written = false;
  const int code = apl_code(call_with_exports(value, op == APL_AP_REFERENCE ? area : nullptr, call.room, run_processor,
                                              &call, &written));
  if (op != APL_AP_REFERENCE || code != 0) return code;
  if (!written) return kValueError;
  const std::uint32_t size = (word_at(area, 4) + 3) & ~3u;
  put_word(area, 4, size);
  return 0;
}

// A character vector object of `text` (internal characters) in `out`.
void name_object(const std::string& text, std::vector<std::uint8_t>& out) {
  const auto n = static_cast<std::uint32_t>(text.size());
  out.assign(array_data_offset(1) + ((n + 3) & ~3u), 0);
  const std::uint32_t data = put_array_header(out.data(), static_cast<std::uint32_t>(out.size()), kImageChar, 1, &n);
  std::memcpy(out.data() + data, text.data(), n);
}

// A library path from a character vector of `least` to `most` characters,
// in the screen font's codes (as the host's other file names): 0,
// kDomainError for no character vector (a scalar included), kLengthError
// for a wrong length.
int library_path(const void* value, int least, int most, std::string* path) {
  const ArrayImage image(value);
  if (image.type() != kImageChar || image.rank() != 1) return kDomainError;
  const std::uint64_t n = image.count();
  if (n < static_cast<std::uint64_t>(least) || n > static_cast<std::uint64_t>(most)) return kLengthError;
  const auto* chars = image.data();
  try {
    path->assign(n, ' ');
    for (std::uint64_t k = 0; k < n; ++k) (*path)[k] = static_cast<char>(fontout(chars[k]));
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  return 0;
}

// Host text (a library name, a stored message, font codes) in internal
// characters.
std::string host_text_to_internal(const std::string& text) {
  std::string out(text.size(), ' ');
  for (std::size_t k = 0; k < text.size(); ++k) out[k] = static_cast<char>(fontin(static_cast<std::uint8_t>(text[k])));
  return out;
}

// Loads library `name` and, when that fails, `fallback` (empty: none).
int load_either(const std::string& name, const std::string& fallback, int slot, ApTable* t) {
  const int code = load_ap(name.c_str(), slot, t);
  if (code == 0 || fallback.empty()) return code;
  return load_ap(fallback.c_str(), slot, t);
}

}  // namespace

// ---- the task's table -----------------------------------------------------------

ApTableHolder::~ApTableHolder() {
  if (!table) return;
  ApTable* t = table;
  for (ApSlot& s : t->slots) {
    if (s.id != 0 && s.processor) call_processor(s, APL_AP_RETRACT, nullptr);
    free_ap(s);
  }
  {
    std::lock_guard<std::mutex> lock(common_semaphore());
    while (!t->common_offers.empty()) common_retract_locked(t->common_offers.back(), t);
  }
  delete t;
  table = nullptr;
}

ApTable* get_task_aps() {
  ApTableHolder& h = get_server_side_task_vars()->aps;
  if (!h.table) h.table = new (std::nothrow) ApTable;
  return h.table;
}

void free_aps() {
  ApTableHolder& h = get_server_side_task_vars()->aps;
  h.~ApTableHolder();
  new (&h) ApTableHolder;
}

void unload_all_aps() {
  ApTable* t = get_server_side_task_vars()->aps.table;
  if (!t) return;
  t->error_word = 0;
  for (ApSlot& s : t->slots) {
    if (s.id == 0) continue;
    if (s.processor) call_processor(s, APL_AP_RETRACT, nullptr);
    free_ap(s);
  }
  std::lock_guard<std::mutex> lock(common_semaphore());
  while (!t->common_offers.empty()) common_retract_locked(t->common_offers.back(), t);
}

void retract_all_shares() {
  ApTable* t = get_server_side_task_vars()->aps.table;
  if (!t) return;
  for (ApSlot& s : t->slots) {
    if (s.id < kFirstShareId) continue;  // free, or a channel-20 tie
    if (s.processor) call_processor(s, APL_AP_RETRACT, nullptr);
    free_ap(s);
  }
  std::lock_guard<std::mutex> lock(common_semaphore());
  while (!t->common_offers.empty()) common_retract_locked(t->common_offers.back(), t);
}

int find_ap(std::uint32_t id, const ApTable* t) {
  if (id == 0 || !t) return -1;
  for (int k = 0; k < kSlots; ++k)
    if (t->slots[k].id == id) return k;
  return -1;
}

int load_ap(const char* name, int slot, ApTable* t) {
  ApSlot& s = t->slots[slot];
  const std::uint32_t id = s.id;
  if (s.library) host_unload_library(s.library);
  delete[] s.work;
  s = ApSlot{};
  s.id = id;
  try {
    s.name = name;
  } catch (const std::bad_alloc&) {
    free_ap(s);
    store_message(t, "out of system memory");
    return kFileIoError;
  }
  s.work = new (std::nothrow) unsigned char[kWorkBytes]();
  if (!s.work) {
    free_ap(s);
    store_message(t, "out of system memory");
    return kFileIoError;
  }
  // The path goes to the loader whole, however long: a path the system
  // cannot open is refused with the loader's own reason.
  s.library = host_load_library(name);
  if (!s.library) {
    const char* why = ::dlerror();
    store_message(t, why ? why : "processor library not found");
    free_ap(s);
    return kLogicalUnitNotFound;
  }
  s.processor = reinterpret_cast<ZemaProcessor>(host_find_routine(s.library, ZEMA_PROCESSOR_ENTRY));
  if (!s.processor) {
    store_message(t, "processor entry point not found");
    free_ap(s);
    return kComponentNotInFile;
  }
  return 0;
}

int common_variable_count() {
  std::lock_guard<std::mutex> lock(common_semaphore());
  return static_cast<int>(common_variables().size());
}

// ---- shares ------------------------------------------------------------------------

int svar_offer(int processor, std::uint32_t* share, const char* name) {
  *share = 0;
  ApTable* t = get_task_aps();
  if (!t) return 0;
  if (processor == 800) return common_offer(share, name, t);
  *share = t->next_id++;
  if (processor != 3 && processor < 100) return 0;
  const int k = first_free_slot(t);
  if (k < 0) return 0;
  ApSlot& s = t->slots[k];
  if (processor == 3) {
    s.id = *share;
    return 2;
  }
  std::string own, fallback;
  std::vector<std::uint8_t> name_value;
  try {
    own = "ap" + std::to_string(processor);
    fallback = installation_directory() + "processors/" + own + ".so";
    name_object(name, name_value);
  } catch (const std::bad_alloc&) {
    store_message(t, "out of system memory");
    return 0;
  }
  if (load_either(own, fallback, k, t) != 0) return 0;
  s.id = *share;
  if (call_processor(s, APL_AP_OFFER, name_value.data()) != 0) {
    store_message(t, "processor initialisation error");
    free_ap(s);
    return 0;
  }
  return 2;
}

int svar_retract(int processor, std::uint32_t share) {
  ApTable* t = get_server_side_task_vars()->aps.table;
  if (!t) return 2;
  if (processor == 800) {
    std::lock_guard<std::mutex> lock(common_semaphore());
    common_retract_locked(share, t);
    return 2;
  }
  const int k = find_ap(share, t);
  if (k < 0) return 2;
  if (t->slots[k].processor) call_processor(t->slots[k], APL_AP_RETRACT, nullptr);
  free_ap(t->slots[k]);
  return 2;
}

int svar_referenced(int processor, std::uint32_t share, void* area, int room) {
  ApTable* t = get_server_side_task_vars()->aps.table;
  if (processor == 800) return common_reference(share, area, room, t);
  const int k = find_ap(share, t);
  if (k < 0) return kValueError;
  ApSlot& s = t->slots[k];
  if (!s.processor) return kNonceError;
  if (room < kKeptRoom) return kWsFull;
  return call_processor(s, APL_AP_REFERENCE, nullptr, area, room);
}

int svar_specified(int processor, std::uint32_t share, const void* value) {
  ApTable* t = get_server_side_task_vars()->aps.table;
  if (processor == 800) return common_specify(share, value, t);
  const int k = find_ap(share, t);
  if (k < 0) return kValueError;
  ApSlot& s = t->slots[k];
  if (s.processor) return call_processor(s, APL_AP_SPECIFY, value);
  // A local share's first value names its processor.
  std::string path;
  if (const int code = library_path(value, 1, 511, &path)) return code;
  if (const int code = load_ap(path.c_str(), k, t)) {
    free_ap(s);  // the share ends with its library
    return code;
  }
  // The processor's answer to the offer is the assignment's; a refusing
  // processor stays the share's and answers its later calls (the share ends
  // only by a retract).
  return call_processor(s, APL_AP_OFFER, nullptr);
}

// ---- services channel 20 -------------------------------------------------------------

int w1000_ap(int op, int number, const void* value) {
  ApTable* t = get_task_aps();
  if (!t) return kFileIoError;
  const int k = number >= 1 && number <= 99 ? find_ap(static_cast<std::uint32_t>(number), t) : -1;
  auto invalid = [t] {
    store_message(t, "invalid tie number");
    return kFileIoError;
  };
  switch (op) {
    case 1: {
      if (number < 1 || number > 99) return invalid();
      if (k >= 0) {
        store_message(t, "duplicate tie number");
        return kFileIoError;
      }
      const int free = first_free_slot(t);
      if (free < 0) {
        store_message(t, "number of processors limit exceeded");
        return kFileIoError;
      }
      std::string path;
      // A tie's name may be empty: it is looked for like any other.
      if (const int code = library_path(value, 0, 512, &path)) return code;
      ApSlot& s = t->slots[free];
      s.id = static_cast<std::uint32_t>(number);
      if (const int code = load_ap(path.c_str(), free, t)) {
        free_ap(s);
        return code;
      }
      const int code = call_processor(s, APL_AP_OFFER, value);
      if (code != 0) {
        store_message(t, "processor initialisation error");
        free_ap(s);
        return code;
      }
      t->error_word = 0;
      return 0;
    }
    case 2:
      if (k < 0) return invalid();
      call_processor(t->slots[k], APL_AP_RETRACT, nullptr);
      free_ap(t->slots[k]);
      t->error_word = 0;
      return 0;
    case 3:
      if (k < 0) return invalid();
      t->error_word = 0;
      return call_processor(t->slots[k], APL_AP_SPECIFY, value);
    default: return kNonceError;
  }
}

int r1000_ap(int op, int number, void* area, int room, int context) {
  ApTable* t = get_task_aps();
  if (!t) return kFileIoError;
  switch (op) {
    case 1:
    case 2: {
      std::string text;
      try {
        text = t->error_word == -1 ? host_text_to_internal(t->message) : error_text(t->error_word);
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      if (room < kKeptRoom || static_cast<std::int64_t>(text.size()) + 16 >= room - kKeptRoom) return kWsFull;
      return return_raw_text(area, text.c_str(), room - kKeptRoom);
    }
    case 3: {
      const int k = number >= 1 && number <= 99 ? find_ap(static_cast<std::uint32_t>(number), t) : -1;
      if (k < 0) {
        store_message(t, "invalid tie number");
        return kFileIoError;
      }
      if (room < kKeptRoom) return kWsFull;
      return call_processor(t->slots[k], APL_AP_REFERENCE, nullptr, area, room, context);
    }
    case 4: {
      if (room < kKeptRoom) return kWsFull;
      std::uint32_t n = 0;
      std::int64_t left = room - kKeptRoom - 16;
      auto* data = static_cast<std::uint8_t*>(area) + 16;
      for (const ApSlot& s : t->slots) {
        if (s.id < 1 || s.id > 99) continue;
        if (left < 5) return kWsFull;
        put_word(data, 4 * n++, s.id);
        left -= 4;
      }
      put_word(area, 0, 0);
      put_word(area, 4, 16 + 4 * n);
      static_cast<std::uint8_t*>(area)[8] = kImageInt;
      static_cast<std::uint8_t*>(area)[9] = 0;
      static_cast<std::uint8_t*>(area)[10] = 4;
      static_cast<std::uint8_t*>(area)[11] = 0;
      put_word(area, 12, n);
      return 0;
    }
    case 5: {
      std::vector<std::string> names;
      std::size_t width = 0;
      try {
        for (const ApSlot& s : t->slots)
          if (s.id >= 1 && s.id <= 99) {
            names.push_back(host_text_to_internal(s.name));
            width = std::max(width, names.back().size());
          }
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      const std::uint64_t bytes = static_cast<std::uint64_t>(names.size()) * width + 20;
      if (room < kKeptRoom || bytes >= static_cast<std::uint64_t>(room - kKeptRoom)) return kWsFull;
      auto* b = static_cast<std::uint8_t*>(area);
      const int blank = convert_from_unicode(0x20);
      put_word(area, 0, 0);
      put_word(area, 4, static_cast<std::uint32_t>((bytes + 3) & ~std::uint64_t{3}));
      b[8] = kImageChar;
      b[9] = 0;
      b[10] = 8;
      b[11] = 0;
      put_word(area, 12, static_cast<std::uint32_t>(names.size()));
      put_word(area, 16, static_cast<std::uint32_t>(width));
      std::uint8_t* at = b + 20;
      for (const std::string& n : names) {
        std::memcpy(at, n.data(), n.size());
        std::memset(at + n.size(), blank, width - n.size());
        at += width;
      }
      return 0;
    }
    default: return kNonceError;
  }
}

}  // namespace zema
