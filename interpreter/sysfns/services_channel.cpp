// The system services channel: logical unit 1000 of ⍇ and ⍈, reached
// before the component store. R's first item names the service, its
// second the operation; its third and fourth are two parameters passed
// through. What each service does here:
//   1  read 24: the integer vector 1000 6000 0 6000; write 23: the
//      session's user number (a one-item integer vector)
//   3  write 5 and 7: text for a terminal, which this program cannot open
//      (FILE I/O ERROR; an empty text is nothing); write 6: the terminal's
//      six parameters (integers or booleans) or its name
//   6  write 1: the text buffer (at most 1,792 characters); read 1–5: the
//      buffer translated (1, 4 terminal input table; 2 font to internal;
//      3 internal to font; 5 and below 1 terminal output table)
//   7  read 25: the host's text of the error number in the fourth item
//   15 read: ⎕WI events (the task's event queue, the fourth item its
//      argument); the subcodes that keep and restore the current event
//      are ⎕WE's own and refused here (24)
//   21 write 1: "object.property" names; write 2: the object path; write 3:
//      sets the property; read 2: the property; read 3: the rest of a
//      reply; read 4: ⎕WSELF; read 5: whether the named window is visible
//   19 memory blocks (host/memory_blocks.h): read 1, 6 a new block of
//      the third item's bytes; 2, 7 frees one; 5 resizes one; 8 the
//      largest block to be had; 9, 10 the bytes at an address; write 9
//      the text at the third item's address, 10 at that plus the fourth.
//      The blocks together hold at most the workspace's size.
//   20 auxiliary processors tied to the numbers 1–99 (the third item;
//      host/aux_processors.h): write 1 ties a processor library, 2 unties,
//      3 specifies its value; read 1, 2 the last error's text, 3 the
//      tied processor's value (the fourth item its context), 4 the tied
//      numbers, 5 their libraries
// Every other service and operation is NONCE ERROR.
//
// The channel's state (text buffer, ⎕WI names, terminal parameters,
// memory blocks) is the task's, kept per task thread and cleared by )CLEAR.
#include <algorithm>
#include <cstring>
#include <string>

#include "host/aux_processors.h"
#include "host/char_tables.h"
#include "host/charset.h"
#include "host/memory_blocks.h"
#include "host/result_codes.h"
#include "host/services.h"
#include "host/services_channel.h"
#include "interpreter/sysfns/component_files.h"
#include "interpreter/sysfns/host_results.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"

namespace zema {

namespace {

constexpr std::size_t kTextBufferLimit = 1792;
constexpr std::size_t kObjectPathLimit = 105;
constexpr std::size_t kNameLimit = 315;
constexpr std::size_t kTerminalNameLimit = 99;
// Room a read asks for before its handler runs (compacting for it, WS FULL
// without it). Service 7's text must leave 256 bytes free; a ⎕WI property
// read and every auxiliary-processor read needs 256 bytes, ⎕WSELF 392, the
// current event's words 52, a record taken with its callback handle 56. A
// result the channel cannot foresee is for its handler to weigh: the ask is
// then what the handler writes without weighing it, an empty vector or a
// scalar (16 bytes), or nothing at all.
constexpr std::int32_t kErrorTextMargin = 256;
constexpr std::uint32_t kReplyRoom = 256;
constexpr std::uint32_t kSelfNameRoom = 392;
constexpr std::uint32_t kEventWordsRoom = 52;
constexpr std::uint32_t kEventRecordRoom = 56;
constexpr std::uint32_t kScalarReply = 16;  // header and one 32-bit item
// A subcode that component 15 does not have.
constexpr int kNoEventSubcode = 0;

struct ChannelState {
  std::string text;               // service 6's buffer, internal characters
  std::string object, property;   // service 21's names
  std::string path;               //   and object path (7-bit)
  std::int32_t terminal_parameters[6] = {};
  std::string terminal_name;
};
thread_local ChannelState state;

// `check_chrvec`: a character array whose axes other than the last are
// all 1 (DOMAIN ERROR otherwise); with `length` ≥ 0 its count must be that
// (LENGTH ERROR), and a scalar serves only for lengths up to 1. Its text.
std::string characters(std::uint32_t a, std::int64_t length, Ws ws) {
  if (array_type(a, ws) != ET_CHAR) domner(ws);
  const std::uint32_t rank = array_rank(a, ws);
  for (std::uint32_t k = 0; k + 1 < rank; ++k)
    if (array_axis(a, k, ws) != 1) domner(ws);
  const std::uint32_t n = array_count(a, ws);
  if (length >= 0 && (n != length || (rank == 0 && length > 1))) lener(ws);
  return std::string(reinterpret_cast<const char*>(ws + array_data(a, ws)), n);
}

// `check_intvec`: the same for integers; booleans (at most 120) count as
// integers, any other type is a DOMAIN ERROR.
std::vector<std::int32_t> integers(std::uint32_t a, std::int64_t length, Ws ws) {
  const std::uint8_t type = array_type(a, ws);
  if (type != ET_INT && type != ET_BOOL) domner(ws);
  const std::uint32_t rank = array_rank(a, ws);
  for (std::uint32_t k = 0; k + 1 < rank; ++k)
    if (array_axis(a, k, ws) != 1) domner(ws);
  const std::uint32_t n = array_count(a, ws);
  if (type == ET_BOOL && n > 120) domner(ws);
  if (length >= 0 && (n != length || (rank == 0 && length > 1))) lener(ws);
  std::vector<std::int32_t> v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back(file_element_int(a, i, ws));
  return v;
}

// Adopts what a host call wrote at the heap top, or raises its code.
void adopt_reply(int code, std::int32_t room, Ws ws) {
  check_store(code, ws);
  adopt_host_result(room, ws);
}

// Runs `read(area, room)`, a handler writing its reply at the heap top, with
// at least `least` bytes of room, and adopts the reply. The handler runs
// once only: it may take an event from the queue, call a processor or read
// a property with effects of its own. So where the reply's size is not
// known beforehand (`size_known` false), released objects below the heap
// top are given to the room first: the free space a read may fill counts
// them.
template <class Read>
void read_channel_reply(std::uint32_t least, bool size_known, Ws ws, Read read) {
  if (!size_known && rd32(ws, hdr::Garbage) != 0) force_gcol(ws);
  std::int32_t room = 0;
  void* area = host_result_area(least, &room, ws);
  adopt_reply(read(area, room), room, ws);
}

void push_nothing_written(Ws ws) {
  const std::uint32_t none = 0;
  push_result(new_array(ET_BOOL, 1, &none, ws), ws);
}

const char* path_or_null() { return state.path.empty() ? nullptr : state.path.c_str(); }

void read_text_buffer(std::int64_t op, Ws ws) {
  if (op > 5) noncer_1(ws);
  std::string out = state.text;
  for (char& ch : out) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (op) {
      case 1:
      case 4: ch = static_cast<char>(ttrin(c)); break;
      case 2: ch = static_cast<char>(fontin(c)); break;
      case 3: ch = static_cast<char>(fontout(c)); break;
      default: ch = static_cast<char>(ttrout(c)); break;
    }
  }
  push_result(new_char_vector(out, ws), ws);
}

void read_qwi(std::int64_t op, Ws ws) {
  const char* path = path_or_null();
  switch (op) {
    case 2:
      return read_channel_reply(kReplyRoom, false, ws, [&](void* area, std::int32_t room) {
        return qwi_get_property(state.property.c_str(), state.object.c_str(), path, area, room);
      });
    case 3:
      return read_channel_reply(kReplyRoom, false, ws, [&](void* area, std::int32_t room) {
        return qwi_get_property(nullptr, state.object.c_str(), path, area, room);
      });
    case 4:
    case 5:
      // ⎕WSELF's name, or the window's visibility as a boolean scalar.
      return read_channel_reply(op == 4 ? kSelfNameRoom : kScalarReply, true, ws, [&](void* area, std::int32_t room) {
        return services_read(kServicesProperties, static_cast<int>(op), 0, area, room);
      });
    default: noncer_1(ws);
  }
}

void write_qwi(std::int64_t op, std::uint32_t data, Ws ws) {
  switch (op) {
    case 1: {
      const std::string text = characters(data, -1, ws);
      const std::size_t dot = text.find('.');
      std::string object = text.substr(0, dot);
      std::string property = dot == std::string::npos ? std::string() : text.substr(dot + 1);
      if (object.size() > kNameLimit || property.size() > kNameLimit) lener(ws);
      state.object = std::move(object);
      state.property = std::move(property);
      // The task keeps the name too, for the visibility question (read 5).
      check_store(services_write(kServicesProperties, 1, 0, ws + data), ws);
      return;
    }
    case 2: {
      std::string path = characters(data, -1, ws);
      if (path.size() > kObjectPathLimit) lener(ws);
      for (char& c : path) c = static_cast<char>(c & 0x7F);
      state.path = std::move(path);
      return;
    }
    case 3:
      check_store(qwi_set_property(state.property.c_str(), state.object.c_str(), path_or_null(), ws + data), ws);
      return;
    default: noncer_1(ws);
  }
}

void write_terminal(std::int64_t op, std::uint32_t data, Ws ws) {
  switch (op) {
    case 5:
    case 7: {
      if (array_type(data, ws) != ET_CHAR) domner(ws);
      if (array_rank(data, ws) > 1) ranker(ws);
      if (array_count(data, ws) == 0) return;
      ComponentTieTable& t = *task_component_session(ws).ties;
      t.own_message = true;
      t.message = "No terminal can be opened";
      flerr(E_FILE_IO, ws);
    }
    case 6: {
      // Six numbers that happen to be 0 and 1 are stored as booleans: they
      // are the parameters as much as any other six integers.
      const std::uint8_t type = array_type(data, ws);
      if ((type == ET_INT || type == ET_BOOL) && array_rank(data, ws) == 1) {
        if (array_count(data, ws) != 6) lener(ws);
        for (std::uint32_t i = 0; i < 6; ++i) state.terminal_parameters[i] = file_element_int(data, i, ws);
        return;
      }
      // The name is a vector: a character scalar names no terminal.
      if (type == ET_CHAR && array_rank(data, ws) == 1 && array_count(data, ws) <= kTerminalNameLimit) {
        std::string name = characters(data, -1, ws);
        for (char& c : name) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
        state.terminal_name = std::move(name);
        return;
      }
      domner(ws);
    }
    default: noncer_1(ws);
  }
}

// Service 19's read. The room asked for is what the result takes: an
// integer scalar (16 bytes) for subcodes 1-8, a text of the bytes asked for
// for 9 and 10, made before their range is checked (one larger than the free
// space is WS FULL); the other subcodes write nothing.
void read_memory(std::int64_t op, const FileItems& items, Ws ws) {
  MemoryBlocks& blocks = thread_memory_blocks();
  blocks.set_limit(lowglobals(ws).ws_size);
  const std::int64_t p1 = items.at(2), p2 = items.at(3);
  const int subcode = op > 10 ? 0 : static_cast<int>(op);
  std::uint32_t least = subcode >= 1 && subcode <= 10 ? kScalarReply : 0;
  if ((subcode == 9 || subcode == 10) && p2 > 0) {
    const std::int64_t text = 16 + ((p2 + 3) & ~std::int64_t{3});
    if (text > 0x7FFFFFFF) ws_full(ws);  // beyond any workspace
    least = std::max<std::uint32_t>(least, static_cast<std::uint32_t>(text));
  }
  std::int32_t room = 0;
  void* area = host_result_area(least, &room, ws);
  adopt_reply(r1000_dialog(subcode, p1, p2, area, room), room, ws);
}

}  // namespace

void rd1000(const FileItems& items, Ws ws) {
  const std::int64_t service = items.v[0], op = items.v[1];
  switch (service) {
    case 1: {
      if (op != 24) noncer_1(ws);
      const std::int64_t facts[4] = {1000, 6000, 0, 6000};
      return push_integers(facts, 4, 0, ws);
    }
    case 6: return read_text_buffer(op, ws);
    case 7: {
      if (op != 25) noncer_1(ws);
      const std::string text = error_text(static_cast<int>(items.at(3)));
      // The text's vector and 256 bytes more.
      const std::uint64_t least = 16 + ((std::uint64_t{text.size()} + 3) & ~std::uint64_t{3}) + kErrorTextMargin;
      if (least > 0x7FFFFFFF) ws_full(ws);
      std::int32_t room = 0;
      host_result_area(static_cast<std::uint32_t>(least), &room, ws);
      return push_result(new_char_vector(text, ws), ws);
    }
    case 15: {
      // Keeping and restoring the current event belong to ⎕WE alone: a
      // program's read of them goes as a subcode the event channel does not
      // have, which it refuses (24) as any other once it has shown the
      // window waiting to be shown, as every read of the channel does.
      const bool wait_only = op == kKeepCurrentEvent || op == kRestoreCurrentEvent;
      const int subcode = wait_only ? kNoEventSubcode : static_cast<int>(op);
      std::uint32_t least = 0;
      switch (op) {
        case kNextRecordIfAny:
        case kNextEvent: least = kScalarReply; break;  // an empty vector when nothing is queued
        case kWaitForRecord: least = kEventRecordRoom; break;
        case kCurrentEvent: least = kEventWordsRoom; break;
        default: break;
      }
      const int argument = static_cast<int>(items.at(3));
      // An attention the interpreter holds to the line's end (the first
      // while a statement runs) refuses the read as a pending one does.
      return read_channel_reply(least, false, ws, [&](void* area, std::int32_t room) {
        const LowGlobals& lg = lowglobals(ws);
        hold_attention(lg.attn_enabled && lg.attn_count != 0);
        const int rc = services_read(kServicesEvents, subcode, argument, area, room);
        hold_attention(0);
        return rc;
      });
    }
    case 19: return read_memory(op, items, ws);
    case 20: {
      const int number = static_cast<int>(items.at(2)), context = static_cast<int>(items.at(3));
      return read_channel_reply(op >= 1 && op <= 5 ? kReplyRoom : 0, false, ws, [&](void* area, std::int32_t room) {
        return r1000_ap(static_cast<int>(op), number, area, room, context);
      });
    }
    case 21: return read_qwi(op, ws);
    default: noncer_1(ws);
  }
}

void wr1000(const FileItems& items, std::uint32_t data, Ws ws) {
  const std::int64_t service = items.v[0], op = items.v[1];
  switch (service) {
    case 1: {
      if (op != 23) noncer_1(ws);
      const std::vector<std::int32_t> user = integers(data, 1, ws);
      if (user[0] <= 0) domner(ws);
      lowglobals(ws).user_number = static_cast<std::uint32_t>(user[0]);
      break;
    }
    case 3: write_terminal(op, data, ws); break;
    case 6: {
      state.text.clear();
      if (op != 1 || array_type(data, ws) != ET_CHAR || array_rank(data, ws) > 1 ||
          array_count(data, ws) > kTextBufferLimit)
        noncer_1(ws);
      state.text = characters(data, -1, ws);
      break;
    }
    case 19: {
      const int subcode = op > 10 ? 0 : static_cast<int>(op);
      check_store(w1000_dialog(subcode, items.at(2), items.at(3), ws + data), ws);
      break;
    }
    case 20: check_store(w1000_ap(static_cast<int>(op), static_cast<int>(items.at(2)), ws + data), ws); break;
    case 21: write_qwi(op, data, ws); break;
    default: noncer_1(ws);
  }
  push_nothing_written(ws);
}

void clear_services_channel() {
  state = ChannelState{};
  thread_memory_blocks().clear();
}

}  // namespace zema
