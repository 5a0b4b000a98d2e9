// ⎕WI, ⎕WE, ⎕EV and the event functions ⎕WSELF, ⎕WARG (⎕EVA), ⎕EVN and
// ⎕EVT: requests about ⎕WI objects and their events, sent to the task's
// ⎕WI system over the services channel (host/services_channel.h). Replies
// are written by the host in the free space above the heap top and adopted
// as the result.
//
// ⎕WE waits on the execution stack: above its call's entries it keeps one
// value entry, its frame, holding the time-out word (−1 without limit,
// −2 waiting on a window, else milliseconds). A callback expression
// arrives as a character vector, pushed above the frame and run at an
// evaluation level of its own (start_window_callback); when it ends the
// engine comes back through sfwe_return, which drops the text and waits
// again. ⎕WE's result replaces the frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/services.h"
#include "host/services_channel.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/primitives/args.h"
#include "interpreter/primitives/nested_results.h"
#include "interpreter/sysfns/class_functions.h"
#include "interpreter/sysfns/external_architectures.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/support.h"
#include "interpreter/workspace/symtab.h"

namespace zema {

namespace {

// Free bytes a reply needs at least.
constexpr std::uint32_t kEventReplyRoom = 100;
// Free bytes a discard of the queued events (1 ⎕WE) needs at least.
constexpr std::int64_t kDiscardFree = 1700;
// Kept free above a value built in the free space (as host_result_area keeps).
constexpr std::int64_t kBuildMargin = 128;
// The callback flag's values.
constexpr int kWaiting = -1;
constexpr int kInCallback = 1;
// The event source of a ⎕WI event.
constexpr std::uint32_t kSourceWi = 1;
// The frame's time-out word: no limit, and waiting on a window.
constexpr std::int32_t kEventNoLimit = -1;
constexpr std::int32_t kWindowMode = -2;
// Codes of the properties component.
constexpr int kObjectName = 1;
constexpr int kPropertyName = 2;
constexpr int kValue = 3;
constexpr int kSelfName = 4;
constexpr int kWindowVisible = 5;

ServerSideTaskVars& host_vars() { return *get_server_side_task_vars(); }

// Whether an event of the ⎕WI system is being handled by a callback.
bool in_wi_callback() { return host_vars().qwi_callback_flag == kInCallback && host_vars().event_source == kSourceWi; }

std::int64_t free_bytes(Ws ws) {
  return std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop) - kBuildMargin;
}

// The reply area: compacts when no more than `compact_at` bytes are free,
// then wants `least` (WS FULL).
std::uint8_t* event_reply_area(std::uint32_t compact_at, std::uint32_t least, std::int32_t* room, Ws ws) {
  if (free_bytes(ws) <= compact_at) force_gcol(ws);
  return host_result_area(least, room, ws);
}

// The word that holds the array a value entry stands for.
std::uint32_t value_slot(std::uint32_t entry, Ws ws) {
  if (rd8(ws, entry + se::Class) & kOwnsObject) return entry + se::Value;
  return entry_of_token(rd16(ws, entry + se::Value)) + sym::Value;
}

// Item i of the nested array at `a`.
std::uint32_t item_at(std::uint32_t a, std::uint32_t i, Ws ws) { return a + rd32(ws, array_data(a, ws) + 4 * i); }

// The characters of a simple character array (internal codes), or empty.
std::string event_chars_of(std::uint32_t a, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) return {};
  return std::string(reinterpret_cast<const char*>(ws + array_data(a, ws)), array_count(a, ws));
}

// `text` equals `word` (small ASCII letters) with case ignored.
bool is_event_word(const std::string& text, const char* word) {
  if (text.size() != std::strlen(word)) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint16_t u = convert_to_unicode(static_cast<std::uint8_t>(text[i]));
    if (u >= 'A' && u <= 'Z') u = static_cast<std::uint16_t>(u - 'A' + 'a');
    if (u != static_cast<std::uint8_t>(word[i])) return false;
  }
  return true;
}

}  // namespace

// ---- results and failures ------------------------------------------------------------

[[noreturn]] void sfwi_error(int code, Ws ws) {
  switch (code) {
    case E_WS_FULL: ws_full(ws);
    case 12: domner(ws);
    case 16: ranker(ws);
    case 20: lener(ws);
    default: error(code, 0, 1, ws);
  }
}

// Adopts the reply written at the heap top as the result; a nested reply
// whose items are all simple scalars becomes a simple array of their kind.
void sfwi_fixup(std::int32_t room, Ws ws, bool quiet) {
  adopt_host_result(room, ws, quiet);
  const std::uint32_t z = rd32(ws, stack_entry_at(0, ws) + se::Value);
  if (array_type(z, ws) != ET_NESTED) return;
  const std::uint8_t type = check_simple(z, ws);
  if (type == ET_NESTED) return;
  const std::uint32_t shape_at = oprslt(array_count(z, ws), 4 * array_rank(z, ws), type, 0, ws);
  write_simple_image(rd32(ws, stack_entry_at(1, ws) + se::Value), type, shape_at - 4, ws);
  StackEntry simple;
  unstack(simple, ws);
  if (quiet) simple.flags |= kSeNoDisplay;
  settle_entry(stack_entry_at(0, ws), simple, ws);  // the nested one goes
}

namespace {

// Reads `code` of `component` into the free space and adopts the reply;
// a failure is raised as sfwi_error raises it.
void read_reply(int component, int code, int count, Ws ws) {
  std::int32_t room = 0;
  void* area = host_result_area(kEventReplyRoom, &room, ws);
  if (const int e = services_read(component, code, count, area, room)) sfwi_error(e, ws);
  sfwi_fixup(room, ws);
}

// ---- the value of a ⎕WI request with several items ----
//
// An item of the value: an item of the argument copied whole (`whole`, its
// offset from the argument's start in `at`), or a vector of such items
// (their offsets in `parts`). A vector whose items are all simple scalars
// of one kind is written as the simple vector 1↓ would give: numbers as
// the numeric vector of their widest type (`'W' ⎕WI 'where' 10 20 200 300`
// asks with 10 20 200 300), characters as a character vector (`'W' ⎕WI
// 'caption' 'a' 'b'` asks with 'ab'). So the form in which a program
// spells a value never decides whether a property takes it.
struct ValueItem {
  bool whole = true;
  std::uint32_t at = 0;
  std::vector<std::uint32_t> parts;
};

// The type of the simple vector the objects at `parts` (offsets from `a`)
// make: ET_CHAR when every one is a character scalar, the widest numeric
// type when every one is a numeric scalar; 0 otherwise (and for no parts).
std::uint8_t simple_scalars_type(const std::vector<std::uint32_t>& parts, std::uint32_t a, Ws ws) {
  std::uint8_t type = 0;
  for (std::uint32_t part : parts) {
    const std::uint8_t t = array_type(a + part, ws);
    if (array_rank(a + part, ws) != 0) return 0;
    if (t == ET_CHAR) {
      if (type != 0 && type != ET_CHAR) return 0;
      type = ET_CHAR;
      continue;
    }
    if (!is_numeric_type(t) || type == ET_CHAR) return 0;
    if (t > type) type = t;  // ET_BOOL < ET_INT < ET_FLOAT
  }
  return type;
}

std::uint64_t simple_vector_size(std::uint8_t type, std::uint64_t n) {
  const std::uint64_t data = type == ET_BOOL ? (n + 31) / 32 * 4
                             : type == ET_CHAR ? (n + 3) / 4 * 4
                             : type == ET_INT ? 4 * n
                                              : 8 * n;
  return 16 + data;
}

std::uint64_t item_size(const ValueItem& p, std::uint32_t a, Ws ws) {
  if (p.whole) return rd32(ws, a + p.at + obj::Size);
  if (const std::uint8_t t = simple_scalars_type(p.parts, a, ws)) return simple_vector_size(t, p.parts.size());
  std::uint64_t n = 16 + 4ull * p.parts.size();
  for (std::uint32_t part : p.parts) n += rd32(ws, a + part + obj::Size);
  return n;
}

// Writes at `dest` the simple vector of `type` holding the scalars at
// `parts`; answers its size.
std::uint32_t write_simple_vector(const std::vector<std::uint32_t>& parts, std::uint8_t type, std::uint32_t a,
                                  std::uint32_t dest, Ws ws) {
  const auto n = static_cast<std::uint32_t>(parts.size());
  const auto size = static_cast<std::uint32_t>(simple_vector_size(type, n));
  wr32(ws, dest, 0);
  wr32(ws, dest + obj::Size, size);
  wr8(ws, dest + obj::Type, type);
  wr8(ws, dest + obj::Flags9, 0);
  wr16(ws, dest + obj::Rank4, 4);
  wr32(ws, dest + obj::Shape, n);
  const std::uint32_t data = dest + 16;
  if (type == ET_BOOL || type == ET_CHAR) std::memset(ws + data, 0, size - 16);
  if (type == ET_CHAR) {
    for (std::uint32_t i = 0; i < n; ++i) wr8(ws, data + i, rd8(ws, array_data(a + parts[i], ws)));
    return size;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t x = a + parts[i];
    const std::uint32_t xd = array_data(x, ws);
    double v = 0;
    switch (array_type(x, ws)) {
      case ET_BOOL: v = rd32(ws, xd) >> 31; break;
      case ET_INT: v = rdi32(ws, xd); break;
      default: std::memcpy(&v, ws + xd, 8);
    }
    if (type == ET_BOOL) {
      if (v != 0) wr32(ws, data + 4 * (i / 32), rd32(ws, data + 4 * (i / 32)) | (0x80000000u >> (i % 32)));
    } else if (type == ET_INT) {
      wr32(ws, data + 4 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    } else {
      std::memcpy(ws + data + 8 * i, &v, 8);
    }
  }
  return size;
}

// Writes the nested vector of `items` at `dest` (each a copy with its owner
// word 0); answers its size.
std::uint32_t write_vector(const std::vector<ValueItem>& items, std::uint32_t a, std::uint32_t dest, Ws ws);

std::uint32_t write_item(const ValueItem& p, std::uint32_t a, std::uint32_t dest, Ws ws) {
  if (!p.whole) {
    if (const std::uint8_t t = simple_scalars_type(p.parts, a, ws)) return write_simple_vector(p.parts, t, a, dest, ws);
    std::vector<ValueItem> items;
    for (std::uint32_t part : p.parts) items.push_back(ValueItem{true, part, {}});
    return write_vector(items, a, dest, ws);
  }
  const std::uint32_t size = rd32(ws, a + p.at + obj::Size);
  std::memmove(ws + dest, ws + a + p.at, size);
  wr32(ws, dest, 0);
  return size;
}

std::uint32_t write_vector(const std::vector<ValueItem>& items, std::uint32_t a, std::uint32_t dest, Ws ws) {
  const std::uint32_t n = static_cast<std::uint32_t>(items.size());
  wr32(ws, dest, 0);
  wr8(ws, dest + obj::Type, ET_NESTED);
  wr8(ws, dest + obj::Flags9, 0);
  wr16(ws, dest + obj::Rank4, 4);
  wr32(ws, dest + obj::Shape, n);
  std::uint32_t at = dest + 16 + 4 * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    wr32(ws, dest + 16 + 4 * i, at - dest);
    at += write_item(items[i], a, at, ws);
  }
  wr32(ws, dest + obj::Size, at - dest);
  return at - dest;
}

// Item `i` of the argument as a property pair: its first item, then its
// value (its second item when it has two, else the vector of the rest).
// DOMAIN ERROR unless it is a nested vector of at least two items.
void add_pair(std::uint32_t a, std::uint32_t i, std::vector<ValueItem>& out, Ws ws) {
  const std::uint32_t at = rd32(ws, array_data(a, ws) + 4 * i);
  const std::uint32_t pair = a + at;
  if (array_type(pair, ws) != ET_NESTED || array_rank(pair, ws) != 1 || array_count(pair, ws) < 2) domner(ws);
  const std::uint32_t m = array_count(pair, ws);
  auto sub = [&](std::uint32_t k) { return at + rd32(ws, array_data(pair, ws) + 4 * k); };
  out.push_back(ValueItem{true, sub(0), {}});
  if (m == 2) {
    out.push_back(ValueItem{true, sub(1), {}});
    return;
  }
  ValueItem rest{false, 0, {}};
  for (std::uint32_t k = 1; k < m; ++k) rest.parts.push_back(sub(k));
  out.push_back(rest);
}

// The request of a nested right argument (n items): the name with code 2,
// the value with code 3, then the reply.
void nested_request(SfArg right, Ws ws) {
  std::uint32_t a = right.array(ws);
  if (array_rank(a, ws) > 1) ranker(ws);
  const std::uint32_t n = array_count(a, ws);
  if (n < 2) lener(ws);
  const std::uint32_t name = item_at(a, 0, ws);
  if (const int e = services_write(kServicesProperties, kPropertyName, static_cast<int>(n), ws + name))
    sfwi_error(e, ws);
  a = right.array(ws);
  const std::string word = event_chars_of(item_at(a, 0, ws), ws);
  const bool set = is_event_word(word, "set");
  const bool make = is_event_word(word, "create") || is_event_word(word, "new");
  if (n == 2 && !set) {
    if (const int e = services_write(kServicesProperties, kValue, 0, ws + item_at(a, 1, ws))) sfwi_error(e, ws);
  } else {
    // The value: the vector of items 2 to n, or of New's class name and
    // Set's pairs.
    ValueItem value{false, 0, {}};
    std::vector<ValueItem> items;
    std::uint32_t first_pair = 1;
    if (make) {
      items.push_back(ValueItem{true, rd32(ws, array_data(a, ws) + 4), {}});
      first_pair = 2;
    }
    if (make || set) {
      for (std::uint32_t i = first_pair; i < n; ++i) add_pair(a, i, items, ws);
    } else {
      for (std::uint32_t i = 1; i < n; ++i) value.parts.push_back(rd32(ws, array_data(a, ws) + 4 * i));
    }
    std::uint64_t size = 0;
    if (make || set) {
      size = 16 + 4ull * items.size();
      for (const ValueItem& p : items) size += item_size(p, a, ws);
    } else {
      size = item_size(value, a, ws);
    }
    if (free_bytes(ws) < std::int64_t(size)) {
      force_gcol(ws);
      if (free_bytes(ws) < std::int64_t(size)) ws_full(ws);
      a = right.array(ws);
    }
    const std::uint32_t dest = rd32(ws, hdr::HeapTop);
    if (make || set) write_vector(items, a, dest, ws);
    else write_item(value, a, dest, ws);
    if (const int e = services_write(kServicesProperties, kValue, 0, ws + dest)) sfwi_error(e, ws);
  }
  read_reply(kServicesProperties, kValue, 0, ws);
}

}  // namespace

// ---- ⎕WI ------------------------------------------------------------------------------

void sfwi_monadic(SfArg right, Ws ws) {
  const std::uint32_t a = right.array(ws);
  switch (array_type(a, ws)) {
    case ET_CHAR:
      if (const int e = services_write(kServicesProperties, kPropertyName, 1, ws + a)) sfwi_error(e, ws);
      read_reply(kServicesProperties, kPropertyName, 0, ws);
      return;
    case ET_NESTED: nested_request(right, ws); return;
    default: domner(ws);
  }
}

void sfwi_dyadic(SfArg left, SfArg right, Ws ws) {
  force_gcol(ws);
  if (const int e = services_write(kServicesProperties, kObjectName, 0, ws + left.array(ws))) sfwi_error(e, ws);
  sfwi_monadic(right, ws);
}

// ---- ⎕WE ------------------------------------------------------------------------------

std::uint32_t sfwe_get_ms(Ws ws) {
  std::int32_t ai[7] = {};
  sup_qai(ai, ws);
  return static_cast<std::uint32_t>(ai[2]);
}

namespace {

// The time-out word of ⎕WE's right argument at `a`.
std::int32_t time_out_of(std::uint32_t a, Ws ws) {
  const std::uint8_t type = array_type(a, ws);
  if (type == ET_CHAR) return kWindowMode;
  if (type == ET_OBJREF) {
    if (array_rank(a, ws) > 1 || array_count(a, ws) != 1) domner(ws);
    // Only an instance of the ⎕WI architecture names a window.
    const std::uint32_t off = find_object_instance(rd32(ws, array_data(a, ws)), ws);
    if (off == 0 || rd8(ws, off + obj::Type) != ET_INSTANCE || rd8(ws, off + pobj::Arch) != kWiArchitecture) domner(ws);
    return kWindowMode;
  }
  if (!is_numeric_type(type)) domner(ws);
  if (array_count(a, ws) != 1) ranker(ws);
  double seconds = 0;
  const std::uint32_t d = array_data(a, ws);
  if (type == ET_BOOL)
    seconds = (rd32(ws, d) >> 31);
  else if (type == ET_INT)
    seconds = rdi32(ws, d);
  else
    std::memcpy(&seconds, ws + d, 8);
  if (seconds < 0) return kEventNoLimit;
  const double ms = std::floor(seconds * 1000.0);
  if (!(ms <= 2147483647.0)) domner(ws);
  return static_cast<std::int32_t>(ms);
}

// Whether a callback expression that a ⎕WE started is running: its level,
// or a function it called, lies on the state indicator (each frame keeps
// the kind of the level it was opened from). A callback flag left at 1 by
// a callback that failed is not one.
bool callback_running(Ws ws) {
  if (rd8(ws, hdr::EvalKind) == evk::WindowCallback) return true;
  for (std::uint32_t link = rd32(ws, hdr::SiLink); link != 0; link = rd32(ws, link))
    if (rd8(ws, link - siframe::Link + siframe::EvalKind) == evk::WindowCallback) return true;
  return false;
}

// A wait started inside a running callback keeps the callback's state in
// its frame (words 2–4: callback flag, event source, depth of the event
// the host kept, −1 when not inside one) and gives it back when it ends,
// however it ends, so that the callback goes on answering for its own
// event.
void restore_callback_state(std::uint32_t frame_array, Ws ws) {
  if (array_type(frame_array, ws) != ET_INT || array_count(frame_array, ws) != 4) {
    host_vars().qwi_callback_flag = 0;
    host_vars().event_source = 0;
    return;
  }
  const std::uint32_t d = array_data(frame_array, ws);
  const std::int32_t depth = rdi32(ws, d + 12);
  if (depth < 0) return;
  host_vars().qwi_callback_flag = rdi32(ws, d + 4);
  host_vars().event_source = static_cast<std::uint32_t>(rdi32(ws, d + 8));
  std::uint8_t area[32];
  services_read(kServicesEvents, kRestoreCurrentEvent, depth, area, sizeof area);
}

// Drops ⎕WE's frame (on top) and pushes `result`.
void end_wait(std::uint32_t result, Ws ws) {
  restore_callback_state(rd32(ws, stack_entry_at(0, ws) + se::Value), ws);
  StackEntry frame;
  unstack(frame, ws);
  release_entry(frame, ws);
  push_result(result, ws);
}
void end_wait_empty(Ws ws) {
  const std::uint32_t z = new_int_vector(nullptr, 0, ws);
  end_wait(z, ws);
}

// The visibility of the window ⎕WE waits on (its call's right argument,
// under the frame: frame, left, ⎕WE, right).
bool window_visible(Ws ws) {
  const std::uint32_t a = rd32(ws, value_slot(stack_entry_at(3, ws), ws));
  int e;
  if (array_type(a, ws) == ET_OBJREF) {
    // The window of a reference goes by its ⎕WI name, "???" once the
    // instance is gone; the name is handed over as a character vector.
    const std::uint32_t off = find_object_instance(rd32(ws, array_data(a, ws)), ws);
    const bool live = off != 0 && rd8(ws, off + obj::Type) == ET_INSTANCE && rd8(ws, off + pobj::Arch) == kWiArchitecture;
    const std::string name = live ? wi_object_name(rd32(ws, off + pobj::Count)) : std::string("???");
    std::array<std::uint32_t, 4 + 16> value{};  // header, shape, up to 64 characters
    const std::size_t n = std::min<std::size_t>(name.size(), 64);
    auto* bytes = reinterpret_cast<std::uint8_t*>(value.data());
    value[1] = static_cast<std::uint32_t>((16 + n + 3) & ~std::size_t{3});
    bytes[8] = ET_CHAR;
    bytes[10] = 4;  // rank 1
    value[3] = static_cast<std::uint32_t>(n);
    std::memcpy(bytes + 16, name.data(), n);
    e = services_write(kServicesProperties, kObjectName, 0, value.data());
  } else {
    e = services_write(kServicesProperties, kObjectName, 0, ws + a);
  }
  if (e) sfwi_error(e, ws);
  std::int32_t room = 0;
  auto* area = event_reply_area(kEventReplyRoom, kEventReplyRoom, &room, ws);
  if (services_read(kServicesProperties, kWindowVisible, 0, area, room) != 0) domner(ws);
  const std::uint32_t z = rd32(ws, hdr::HeapTop);
  if (array_count(z, ws) != 1 || !is_numeric_type(array_type(z, ws))) return false;
  const std::uint32_t d = array_data(z, ws);
  if (array_type(z, ws) == ET_BOOL) return (rd32(ws, d) >> 31);
  if (array_type(z, ws) == ET_INT) return rdi32(ws, d) != 0;
  double x = 0;
  std::memcpy(&x, ws + d, 8);
  return x != 0;
}

}  // namespace

namespace {
int wait_for_events(Ws ws);
}

int sfwe_wait(Ws ws) {
  const std::uint32_t frame = rd32(ws, stack_entry_at(0, ws) + se::Value);
  const std::uint32_t frame_slot = stack_entry_at(0, ws);
  try {
    return wait_for_events(ws);
  } catch (const AplError&) {
    // The error ends this wait: the frame is still where it was when the
    // wait (re)started unless a callback level lies above it.
    if (rd32(ws, frame_slot + se::Value) == frame) restore_callback_state(frame, ws);
    throw;
  }
}

namespace {
int wait_for_events(Ws ws) {
  host_vars().qwi_callback_flag = kWaiting;
  force_gcol(ws);
  const std::int32_t time_out = rdi32(ws, array_data(rd32(ws, stack_entry_at(0, ws) + se::Value), ws));
  const std::uint32_t started = sfwe_get_ms(ws);
  for (;;) {
    poll_attention(ws);
    if (lowglobals(ws).attn_count != 0) {  // noted, to be taken at the statement's end
      end_wait_empty(ws);
      return ES_FINISH_APPLICATION;
    }
    std::int32_t room = 0;
    void* area = host_result_area(kEventReplyRoom, &room, ws);
    // A library of an external architecture may have an event pending: its
    // callback text comes first.
    std::uint32_t source = kSourceWi;
    const bool external = external_get_next_event(area, room, &source, ws);
    if (!external && services_read(kServicesEvents, kNextEvent, time_out, area, room) != 0) domner(ws);
    const std::uint32_t reply = rd32(ws, hdr::HeapTop);
    const std::uint8_t type = array_type(reply, ws);
    if (external && (type != ET_CHAR || array_rank(reply, ws) > 1 ||
                     rd32(ws, reply + obj::Size) > static_cast<std::uint32_t>(room) ||
                     std::uint64_t(array_data(reply, ws) - reply) + array_count(reply, ws) >
                         rd32(ws, reply + obj::Size)))
      domner(ws);
    if (type == ET_CHAR) {
      // A callback: it runs above the frame, and ⎕WE waits again after it.
      adopt_host_result(room, ws, true);
      host_vars().qwi_callback_flag = kInCallback;
      host_vars().event_source = source;
      if (start_window_callback(stack_entry_at(0, ws) + se::Value, ws)) return ES_FINISH_APPLICATION;
      StackEntry text;
      unstack(text, ws);
      release_entry(text, ws);
      host_vars().qwi_callback_flag = kWaiting;
      continue;
    }
    if (time_out == kWindowMode) {
      if (!window_visible(ws)) {
        end_wait_empty(ws);
        return ES_FINISH_APPLICATION;
      }
      continue;
    }
    if (type != ET_INT && type != ET_BOOL) noncer_1(ws);
    if (array_count(reply, ws) != 0) {
      adopt_host_result(room, ws);
      StackEntry event;
      unstack(event, ws);
      end_wait(event.value, ws);
      return ES_FINISH_APPLICATION;
    }
    if (time_out == 0 || (time_out > 0 && sfwe_get_ms(ws) - started >= static_cast<std::uint32_t>(time_out))) {
      end_wait_empty(ws);
      return ES_FINISH_APPLICATION;
    }
  }
}

}  // namespace

void sfwe_abandoned(Ws ws) {
  // The callback flag and the event stay as the failed callback set them
  // (the event functions answer for its event, as after a callback
  // function suspended by its error), unless the ⎕WE that ran it was
  // itself waiting inside a callback: that callback's state comes back.
  // The callback's level is the current one; below it lie the callback's
  // text and then the frame of the ⎕WE that ran it.
  const std::uint32_t link = rd32(ws, hdr::SiLink);
  if (link == 0) return;
  const std::uint32_t frame_entry = link + 4 + kStackEntrySize;
  if (!(rd8(ws, frame_entry + se::Class) & kOwnsObject)) return;
  const std::uint32_t frame = rd32(ws, frame_entry + se::Value);
  if (array_type(frame, ws) != ET_INT || array_count(frame, ws) != 4) return;
  restore_callback_state(frame, ws);
}

int sfwe_return(Ws ws) {
  StackEntry text;
  unstack(text, ws);
  release_entry(text, ws);
  return sfwe_wait(ws);
}

void sfwe_monadic(SfArg right, Ws ws) {
  const std::int32_t time_out = time_out_of(right.array(ws), ws);
  std::int32_t words[4] = {time_out, host_vars().qwi_callback_flag, static_cast<std::int32_t>(host_vars().event_source),
                           -1};
  if (words[1] == kInCallback && callback_running(ws)) {
    std::uint8_t area[32];
    if (services_read(kServicesEvents, kKeepCurrentEvent, 0, area, sizeof area) == 0)
      std::memcpy(&words[3], area + 12, 4);
  }
  push_result(new_int_vector(words, 4, ws), ws, true);  // the frame
  sfwe_wait(ws);
}

void sfwe_dyadic(SfArg left, SfArg right, Ws ws) {
  const std::uint32_t a = left.array(ws);
  if (!is_numeric_type(array_type(a, ws))) domner(ws);
  if (array_count(a, ws) != 1) lener(ws);
  const std::uint32_t d = array_data(a, ws);
  bool discard = false;
  if (array_type(a, ws) == ET_BOOL) {
    discard = (rd32(ws, d) >> 31);
  } else if (array_type(a, ws) == ET_INT) {
    discard = rdi32(ws, d) != 0;
  } else {
    double x = 0;
    std::memcpy(&x, ws + d, 8);
    discard = x != 0;
  }
  if (discard) {
    // At least kDiscardFree bytes between the heap top and the stack after
    // compacting (WS FULL); the events are read into the room there.
    force_gcol(ws);
    if (std::int64_t(rd32(ws, hdr::StackPointer)) - rd32(ws, hdr::HeapTop) < kDiscardFree) ws_full(ws);
    std::int32_t room = 0;
    void* area = host_result_area(0, &room, ws);
    // Read and dropped. Events that do not fit stay queued: WS FULL rather
    // than a wait that looks as if they were gone. (Without a ⎕WI system
    // there is nothing to discard.)
    if (services_read(kServicesEvents, kAllEvents, 0, area, room) == 4) sfwi_error(4, ws);
  }
  sfwe_monadic(right, ws);
}

// ---- ⎕EV and the event functions --------------------------------------------------------

void sfev(Ws ws) {
  std::int32_t room = 0;
  void* area = event_reply_area(1000, kEventReplyRoom, &room, ws);
  if (services_read(kServicesEvents, kCurrentEvent, 0, area, room) != 0) domner(ws);
  sfwi_fixup(room, ws);
}

void sfwself(Ws ws) {
  if (!in_wi_callback()) {
    push_result(new_char_vector({}, ws), ws);
    return;
  }
  std::int32_t room = 0;
  void* area = event_reply_area(1000, kEventReplyRoom, &room, ws);
  if (services_read(kServicesProperties, kSelfName, 0, area, room) != 0) domner(ws);
  sfwi_fixup(room, ws);
}

namespace {
// ⎕WARG, ⎕EVN and ⎕EVT make room for their result before anything else,
// whatever the event's source (none included): the heap compacted and at
// least 256 free bytes at its top, else WS FULL. Answers the room there.
std::int32_t event_result_room(Ws ws) {
  force_gcol(ws);
  std::int32_t room = 0;
  host_result_area(256, &room, ws);
  return room;
}

// ⎕WARG and ⎕EVN: the event's value `subcode` written in `room` bytes at
// the heap top, or `none` outside a callback.
void event_value(int subcode, std::uint8_t none_type, std::int32_t room, Ws ws) {
  if (!in_wi_callback()) {
    const std::uint32_t zero = 0;
    push_result(new_array(none_type, 1, &zero, ws), ws);
    return;
  }
  if (services_read(kServicesEvents, subcode, 0, ws + rd32(ws, hdr::HeapTop), room) != 0) domner(ws);
  sfwi_fixup(room, ws);
}
}  // namespace

namespace {
// The architecture (3–19) whose event a callback handles, or 0.
std::uint32_t external_event_source() {
  const std::uint32_t s = host_vars().event_source;
  return host_vars().qwi_callback_flag == kInCallback && s >= 3 && s < 20 ? s : 0;
}
}  // namespace

void sfwarg(Ws ws) {
  const std::int32_t room = event_result_room(ws);
  if (const std::uint32_t a = external_event_source()) return external_event_value(a, ExternalEventValue::Args, ws);
  event_value(kEventArgument, ET_INT, room, ws);
}

void sfevn(Ws ws) {
  const std::int32_t room = event_result_room(ws);
  if (const std::uint32_t a = external_event_source()) return external_event_value(a, ExternalEventValue::Name, ws);
  event_value(kEventName, ET_CHAR, room, ws);
}

void sfevt(Ws ws) {
  const std::int32_t room = event_result_room(ws);
  if (const std::uint32_t a = external_event_source()) return external_event_value(a, ExternalEventValue::Target, ws);
  if (in_wi_callback()) {
    if (services_read(kServicesProperties, kSelfName, 0, ws + rd32(ws, hdr::HeapTop), room) != 0) domner(ws);
    // The object is a reference only when it was made by ⎕NEW (its name
    // "sysobj_n", or ⎕ or # for the System object) and the pool holds it.
    const std::uint32_t reply = rd32(ws, hdr::HeapTop);
    const std::string name = event_chars_of(reply, ws);
    std::uint32_t number = 0;
    bool known = false;
    if (!name.empty() && (name[0] == '\x4C' || name[0] == '\xA1')) {
      number = kWiSystemObject;
      known = true;
    } else if (name.size() > 7 && name.compare(0, 7, "sysobj_") == 0 && name.size() <= 17) {
      known = true;
      std::uint64_t n = 0;
      for (std::size_t i = 7; i < name.size() && known; ++i) {
        known = name[i] >= '0' && name[i] <= '9';
        n = n * 10 + static_cast<std::uint64_t>(name[i] - '0');
      }
      known = known && n < kWiSystemObject;
      number = static_cast<std::uint32_t>(n);
    }
    const std::uint32_t p = object_pool(ws);
    if (known && p != 0) {
      const std::uint32_t cap = rd32(ws, p + pool::Capacity);
      for (std::uint32_t slot = 1; slot < cap; ++slot) {
        const std::uint32_t off = find_object_instance(slot, ws);
        if (off == 0 || rd8(ws, off + obj::Type) != ET_INSTANCE || rd8(ws, off + pobj::Arch) != kWiArchitecture ||
            rd32(ws, off + pobj::Count) != number)
          continue;
        // The reference pushed counts the object when it is kept.
        const std::uint32_t z = new_array(ET_OBJREF, 0, nullptr, ws);
        wr32(ws, z + obj::Shape, slot);
        push_result(z, ws);
        return;
      }
    }
  }
  sfnull(ws);
}

}  // namespace zema
