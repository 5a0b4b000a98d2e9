#include "host/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/char_tables.h"
#include "host/charset.h"
#include "host/result_codes.h"

namespace zema {

namespace {

// At most this many substrings per match, the whole match included.
constexpr int kMaxSubstrings = 30;

// The engine's character tables: lower-case map, case-flip map, ten class
// bitmaps of 32 bytes, character-type map.
constexpr std::size_t kLowerMap = 0, kFlipMap = 256, kClassBits = 512, kTypes = 832, kTablesSize = 1088;
// The class bitmaps within kClassBits.
constexpr std::size_t kBitsSpace = 0, kBitsXdigit = 32, kBitsDigit = 64, kBitsUpper = 96, kBitsLower = 128,
                      kBitsWord = 160, kBitsGraph = 192, kBitsPrint = 224, kBitsPunct = 256, kBitsCntrl = 288;

unsigned char apl_tables[kTablesSize];
std::once_flag apl_tables_once;

// The C locale's classification, whatever locale the process has chosen:
// only ASCII characters have a class.
bool c_space(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool c_digit(int c) { return c >= '0' && c <= '9'; }
bool c_xdigit(int c) { return c_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool c_graph(int c) { return c > 0x20 && c < 0x7F; }
bool c_alnum(int c) { return c_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool c_punct(int c) { return c_graph(c) && !c_alnum(c); }
bool c_cntrl(int c) { return c < 0x20 || c == 0x7F; }

// Host character c through APL case map `map`: the host character of the
// mapped internal code, or c itself when the map leaves the code alone or its
// partner has no host character that reads back as it.
unsigned char mapped_case(const std::array<std::uint8_t, 256>& map, int c) {
  const std::uint8_t internal = fontin(c), other = map[internal];
  if (other == internal) return static_cast<unsigned char>(c);
  const std::uint8_t host = fontout(other);
  return fontin(host) == other ? host : static_cast<unsigned char>(c);
}

// Rewrites the engine's tables for the APL character set, each host
// character looked at through its internal code. The bits of the type map
// are read from the engine's own tables (space, letter, small letter, digit,
// word), so that a library that numbers them differently still works.
void build_apl_tables() {
  unsigned char type_space = 0x01, type_letter = 0x02, type_small = 0x04, type_digit = 0x08, type_word = 0x10;
  if (const std::uint8_t* stock = pcre2_maketables(nullptr)) {
    const std::uint8_t* types = stock + kTypes;
    type_word = types[std::uint8_t{'_'}];
    type_space = types[std::uint8_t{' '}];
    type_letter = static_cast<unsigned char>(types[std::uint8_t{'A'}] & ~type_word);
    type_small = static_cast<unsigned char>(types[std::uint8_t{'a'}] & ~types[std::uint8_t{'A'}]);
    type_digit = static_cast<unsigned char>(types[std::uint8_t{'5'}] & ~type_word);
    pcre2_maketables_free(nullptr, stock);
  }
  unsigned char* t = apl_tables;
  std::memset(t, 0, kTablesSize);
  auto set_bit = [&](std::size_t bitmap, int c) {
    t[kClassBits + bitmap + static_cast<std::size_t>(c / 8)] |= static_cast<unsigned char>(1u << (c % 8));
  };
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t internal = fontin(c);
    const bool upper = apl_is_uppercase_table[internal] != 0, lower = apl_is_lowercase_table[internal] != 0;
    // ∆ and ⍙ count as letters to the type map, as in names; a word
    // character (\w, \b, and so [[:alpha:]] and [[:alnum:]]) is a letter
    // of either case, a digit or the underscore.
    const bool letter = (internal >= 0x61 && internal <= 0x7B) || (internal >= 0xE1 && internal <= 0xFB);
    const bool word = upper || lower || c_digit(c) || c == 0x5F;
    // The class [[:space:]] is the C library's; \s (the type map) leaves
    // out the vertical tab 0x0B.
    const bool space = c_space(c);

    t[kLowerMap + c] = mapped_case(apl_lowercase_table, c);
    t[kFlipMap + c] = lower ? mapped_case(apl_uppercase_table, c) : mapped_case(apl_lowercase_table, c);

    if (space) set_bit(kBitsSpace, c);
    if (c_xdigit(c)) set_bit(kBitsXdigit, c);
    if (c_digit(c)) set_bit(kBitsDigit, c);
    if (upper) set_bit(kBitsUpper, c);
    if (lower) set_bit(kBitsLower, c);
    if (word) set_bit(kBitsWord, c);
    if (c_graph(c)) set_bit(kBitsGraph, c);
    if (!non_printing_quad_av[internal]) set_bit(kBitsPrint, c);
    if (c_punct(c)) set_bit(kBitsPunct, c);
    if (c_cntrl(c)) set_bit(kBitsCntrl, c);

    unsigned char type = 0;
    if (space && c != 0x0B) type |= type_space;
    if (letter || upper || lower) type |= type_letter;
    if (lower) type |= type_small;
    if (c_digit(c)) type |= type_digit;
    if (word) type |= type_word;
    t[kTypes + c] = type;
  }
}

void set(std::string* message, const std::string& text) {
  if (message) *message = text;
}

std::string format_int(const char* format, int n) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, n);
  return buffer;
}

// The message for a pattern that did not compile: engine error `error` at
// pattern offset `offset`.
void report_compile_error(int error, PCRE2_SIZE offset, std::string* message) {
  if (error == PCRE2_ERROR_HEAP_FAILED) {
    set(message, "Out of memory");
  } else if (message) {
    PCRE2_UCHAR text[256];
    if (pcre2_get_error_message(error, text, sizeof text) < 0) text[0] = 0;
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "Error in regular expression at position %d: %s", static_cast<int>(offset) + 1,
                  reinterpret_cast<const char*>(text));
    *message = buffer;
  }
}

}  // namespace

struct RegexSearch {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  // Substring pairs of the last search's match (0 when it found nothing).
  int substrings = 0;
  // Start and end of each substring of the last match found (−1 −1 for a
  // group that took no part); pair 0 is the whole match.
  int offsets[2 * kMaxSubstrings] = {};
  bool found = false;  // some search has found a match
  bool jit = false;    // the pattern has machine code
  // A search opened on internal codes: `code` reads them while `internal`;
  // `host_code` is the pattern as written in host characters, kept while
  // some text may call for it (`conditions`).
  bool internal = false;
  pcre2_code* host_code = nullptr;
  unsigned conditions = 0;
  // The match context that hands the machine code a stack in the caller's
  // room; made on the first match that needs one.
  pcre2_match_context* stack_context = nullptr;
};

namespace {

// What a search found (`rc`, the engine's answer, its offsets in
// `search->match`): the offsets kept and the match reported, or the error
// answered.
int take_match(RegexSearch* search, int rc, int* position, int* match_length, int* substrings,
               std::string* message) {
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc == 0) {
    set(message, format_int("Too many substrings in regular expression, maximum is %d", kMaxSubstrings));
    return kSystemLimit;
  }
  if (rc < 0) {
    set(message, regex_get_error_string(rc));
    return kFileIoError;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(search->match);
  // Only the pairs the match set are read back (regex_extract_substring).
  for (int i = 0; i < 2 * rc; ++i) search->offsets[i] = ovector[i] != PCRE2_UNSET ? static_cast<int>(ovector[i]) : -1;
  search->found = true;
  search->substrings = rc;
  *substrings = rc;
  *position = search->offsets[0];
  *match_length = search->offsets[1] - search->offsets[0];
  return 0;
}

// The interpreter's backtracking memory while a match runs again without
// the machine code: blocks of the caller's area when it gives one. The
// engine holds at most two at once (it grows its frame vector by taking
// one twice as large, copying, then freeing the old), so each new block
// goes to the end of the area away from the other, and a vector of n
// bytes needs no more than 1.5 n of it. Outside such a match (`base`
// null) the host's heap serves, for the match data's own small block.
struct MatchArena {
  unsigned char* base = nullptr;  // 16-byte aligned
  std::size_t size = 0;
  void* block[2] = {};
  std::size_t from[2] = {}, length[2] = {};
};

void* arena_malloc(PCRE2_SIZE n, void* data) {
  auto* a = static_cast<MatchArena*>(data);
  if (!a->base) return std::malloc(n);
  const int slot = !a->block[0] ? 0 : !a->block[1] ? 1 : -1;
  if (slot < 0 || n > a->size) return nullptr;
  const int other = 1 - slot;
  const std::size_t top = (a->size - n) & ~std::size_t{15};
  std::size_t from;
  if (!a->block[other] || a->from[other] + a->length[other] <= top)
    from = top;
  else if (n <= a->from[other])
    from = 0;
  else
    return nullptr;
  a->block[slot] = a->base + from;
  a->from[slot] = from;
  a->length[slot] = n;
  return a->block[slot];
}

void arena_free(void* p, void* data) {
  auto* a = static_cast<MatchArena*>(data);
  if (!p) return;
  for (void*& b : a->block)
    if (b == p) {
      b = nullptr;
      return;
    }
  std::free(p);
}

// ---- the machine code's stack in the caller's room
//
// Without a stack of its own the machine code runs on 32 KB of the C stack.
// A stack from pcre2_jit_stack_create cannot lie in the caller's room: the
// library maps its memory itself (only the two small records that describe
// it come from a general context's malloc). What the machine code reads is
// those two records: the library's jit stack (its memory control, then a
// pointer to the stack record) and the stack record (top, end, start and
// least start; the code pushes down from `end`, and asks for more below
// `start`, down to `least`, when it reaches it). They are made here, on the
// C stack, over the room: `start` is `least` from the outset, so nothing is
// ever asked of the library for the stack, and a match that reaches the
// room's start answers PCRE2_ERROR_JIT_STACKLIMIT. That the library's
// records look so is checked once per process against a stack the library
// makes; when they do not, no such stack is given (the interpreter runs, as
// for a pattern without machine code).
struct JitStackRecord {
  unsigned char* top;
  unsigned char* end;
  unsigned char* start;
  unsigned char* least;
};
struct JitStackHead {
  void* (*malloc)(PCRE2_SIZE, void*);
  void (*free)(void*, void*);
  void* memory_data;
  JitStackRecord* stack;
};

// The default stack's size: a room no larger gives the machine code nothing
// more.
constexpr std::size_t kDefaultJitStack = 32 * 1024;

// The check's memory: a few records, from a fixed area.
struct ProbeHeap {
  alignas(16) unsigned char bytes[512];
  std::size_t used = 0;
  void* blocks[4] = {};
  int count = 0;
};

void* probe_malloc(PCRE2_SIZE n, void* data) {
  // A stack over the caller's room has no heap: nothing is given there.
  if (!data) return nullptr;
  auto* h = static_cast<ProbeHeap*>(data);
  const std::size_t rounded = (n + 15) & ~std::size_t{15};
  if (h->count == 4 || rounded > sizeof h->bytes - h->used) return nullptr;
  void* p = h->bytes + h->used;
  h->used += rounded;
  h->blocks[h->count++] = p;
  return p;
}

void probe_free(void*, void*) {}

// A stack over the `bytes` at `at` (more than 32), its ends on 16-byte
// boundaries, all of it there from the outset.
JitStackRecord room_stack(unsigned char* at, std::size_t bytes) {
  const auto from = reinterpret_cast<std::uintptr_t>(at);
  unsigned char* least = at + (((from + 15) & ~std::uintptr_t{15}) - from);
  unsigned char* end = at + (((from + bytes) & ~std::uintptr_t{15}) - from);
  return JitStackRecord{end, end, least, least};
}

// Whether the library's jit stack records look as JitStackHead and
// JitStackRecord say, and its machine code runs on such records made here,
// in a fixed area whose bytes outside the stack must stay untouched: a
// match that needs more than the default stack is found, and one that
// needs more than the whole stack stops at its end with
// PCRE2_ERROR_JIT_STACKLIMIT, never asking for more below it.
// A check that could not get the memory it needs says nothing of the
// records: kNoMemory, and it is made again at the next long match.
enum class StackCheck { kKnown, kUnknown, kNoMemory };

StackCheck check_jit_stack_records() {
  std::uint32_t jit = 0;
  if (pcre2_config(PCRE2_CONFIG_JIT, &jit) < 0 || jit != 1) return StackCheck::kUnknown;
  static ProbeHeap heap;
  heap = ProbeHeap{};
  pcre2_general_context* general = pcre2_general_context_create(probe_malloc, probe_free, &heap);
  if (!general) return StackCheck::kNoMemory;
  constexpr std::size_t kStart = 8192, kMost = 65536;
  pcre2_jit_stack* made = pcre2_jit_stack_create(kStart, kMost, general);
  if (!made) {
    pcre2_general_context_free(general);
    return StackCheck::kNoMemory;
  }
  bool known = false;
  if (made && heap.count == 3 && static_cast<void*>(made) == heap.blocks[1]) {
    const auto* head = reinterpret_cast<const JitStackHead*>(made);
    const JitStackRecord* r = head->stack;
    known = head->malloc == probe_malloc && head->free == probe_free && head->memory_data == &heap &&
            static_cast<void*>(head->stack) == heap.blocks[2] && r->top == r->end && r->least < r->start &&
            r->start < r->end && static_cast<std::size_t>(r->end - r->start) == kStart &&
            static_cast<std::size_t>(r->end - r->least) >= kMost;
  }
  pcre2_jit_stack_free(made);
  pcre2_general_context_free(general);
  if (!known) return StackCheck::kUnknown;

  // "(ab)+" over 4,000 characters: about 48 KB of stack; over 16,000,
  // about 190 KB.
  static unsigned char area[3 * kMost / 2];
  static char text[16000];
  constexpr std::size_t kFits = 4000;
  for (std::size_t i = 0; i < sizeof text; ++i) text[i] = i % 2 ? 'b' : 'a';
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("(ab)+"), 5, 0, &error, &offset, nullptr);
  pcre2_match_data* match = pcre2_match_data_create(2, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  known = false;
  StackCheck verdict = StackCheck::kNoMemory;
  if (code && match && context && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0) {
    constexpr std::size_t kGuard = kMost / 4;
    std::memset(area, 0x5A, sizeof area);
    JitStackRecord record = room_stack(area + kGuard, kMost);
    JitStackHead head{probe_malloc, probe_free, nullptr, &record};
    pcre2_jit_stack_assign(context, nullptr, &head);
    const auto run = [&](std::size_t length) {
      record.top = record.end;
      return pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(text), length, 0, 0, match, context);
    };
    auto untouched = [](const unsigned char* p, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0x5A) return false;
      return true;
    };
    const auto guards_whole = [&] {
      return untouched(area, kGuard) && untouched(record.end, static_cast<std::size_t>(area + sizeof area - record.end));
    };
    const int rc = run(kFits);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    known = rc == 2 && ovector[0] == 0 && ovector[1] == kFits && guards_whole() && !untouched(record.end - 64, 64);
    known = known && run(sizeof text) == PCRE2_ERROR_JIT_STACKLIMIT && guards_whole();
    verdict = known ? StackCheck::kKnown : StackCheck::kUnknown;
  }
  pcre2_match_context_free(context);
  pcre2_match_data_free(match);
  pcre2_code_free(code);
  return verdict;
}

// Any thread: the check's verdict, made once (under a lock: it works in
// fixed areas), or again after it lacked memory.
bool jit_stack_records_known() {
  static std::mutex lock;
  static StackCheck verdict = StackCheck::kNoMemory;
  std::lock_guard<std::mutex> hold(lock);
  if (verdict == StackCheck::kNoMemory) verdict = check_jit_stack_records();
  return verdict == StackCheck::kKnown;
}

// Runs the machine code again on a stack that is the caller's room (more
// than the default stack): PCRE2_ERROR_JIT_STACKLIMIT when there is no such
// room, no match context for it, or the records are not known.
int run_on_room_stack(RegexSearch* search, PCRE2_SPTR subject, PCRE2_SIZE size, PCRE2_SIZE start, std::uint32_t options,
                      bool jit_call, const RegexRoom& room) {
  if (!room.at || room.size <= kDefaultJitStack + 32 || !jit_stack_records_known()) return PCRE2_ERROR_JIT_STACKLIMIT;
  if (!search->stack_context) search->stack_context = pcre2_match_context_create(nullptr);
  if (!search->stack_context) return PCRE2_ERROR_JIT_STACKLIMIT;
  JitStackRecord record = room_stack(room.at, room.size);
  JitStackHead head{probe_malloc, probe_free, nullptr, &record};
  pcre2_jit_stack_assign(search->stack_context, nullptr, &head);
  const int rc =
      jit_call ? pcre2_jit_match(search->code, subject, size, start, options, search->match, search->stack_context)
               : pcre2_match(search->code, subject, size, start, options, search->match, search->stack_context);
  pcre2_jit_stack_assign(search->stack_context, nullptr, nullptr);
  return rc;
}

// ---- the machine code's stack from the host
//
// A match that outgrows the default stack and the caller's room (or that
// has no room) runs on a stack the engine maps from the host. Its size is
// bounded twice: at most kHostStackPerChar bytes a character of the
// subject from the match's start, plus kLeastHostStack, and never more
// than kMostHostStack (1 GiB, the most grep -P gives the engine). The
// stack is only mapped: what the match touches is what it costs. It
// doubles, from the smallest power of two above the stack already tried,
// while the match asks for more and the bound allows. Each thread keeps
// one such stack for its later matches when it is no larger than
// kKeptHostStack; a larger one is unmapped as soon as its match is done.
constexpr std::size_t kLeastHostStack = std::size_t{1} << 20;
constexpr std::size_t kKeptHostStack = std::size_t{8} << 20;
constexpr std::size_t kMostHostStack = std::size_t{1} << 30;
// More than the deepest patterns take (a group nested eight deep, 144
// bytes a character; a plain repeated group, 12 to 48).
constexpr std::size_t kHostStackPerChar = 1024;

struct ThreadJitStack {
  pcre2_jit_stack* stack = nullptr;
  std::size_t size = 0;
  pcre2_match_context* context = nullptr;
  void release_stack() {
    pcre2_jit_stack_free(stack);
    stack = nullptr;
    size = 0;
  }
  ~ThreadJitStack() {
    release_stack();
    pcre2_match_context_free(context);
  }
};
thread_local ThreadJitStack thread_jit_stack;

// The largest host stack a match from `start` in a subject of `size`
// characters may have.
std::size_t host_stack_bound(PCRE2_SIZE size, PCRE2_SIZE start) {
  const std::size_t chars = size - start;
  if (chars >= (kMostHostStack - kLeastHostStack) / kHostStackPerChar) return kMostHostStack;
  return kLeastHostStack + chars * kHostStackPerChar;
}

// Runs the machine code on the thread's host stack, grown as above from
// the stack size `tried` already found too small: the engine's answer, or
// PCRE2_ERROR_JIT_STACKLIMIT when the bound was reached or no stack could
// be mapped.
int run_on_host_stack(RegexSearch* search, PCRE2_SPTR subject, PCRE2_SIZE size, PCRE2_SIZE start,
                      std::uint32_t options, bool jit_call, std::size_t tried) {
  ThreadJitStack& t = thread_jit_stack;
  if (!t.context) t.context = pcre2_match_context_create(nullptr);
  if (!t.context) return PCRE2_ERROR_JIT_STACKLIMIT;
  const std::size_t bound = host_stack_bound(size, start);
  std::size_t want = kLeastHostStack;
  while (want <= tried && want < bound) want *= 2;
  int rc = PCRE2_ERROR_JIT_STACKLIMIT;
  for (;;) {
    want = std::min(want, bound);
    if (want <= tried) break;
    if (t.size < want) {
      t.release_stack();
      t.stack = pcre2_jit_stack_create(std::min(kDefaultJitStack, want), want, nullptr);
      if (!t.stack) break;
      t.size = want;
    }
    pcre2_jit_stack_assign(t.context, nullptr, t.stack);
    rc = jit_call ? pcre2_jit_match(search->code, subject, size, start, options, search->match, t.context)
                  : pcre2_match(search->code, subject, size, start, options, search->match, t.context);
    tried = t.size;
    if (rc != PCRE2_ERROR_JIT_STACKLIMIT) break;
    want = tried * 2;
  }
  if (t.size > kKeptHostStack) t.release_stack();
  return rc;
}

// Runs the compiled pattern (its machine code when `jit_call`, else as
// pcre2_match chooses) on the subject. When the machine code runs out of
// its default stack it runs again on a stack that is `room` (when given),
// then, when that is too small too, on a host stack (above). What the
// machine code finds, that there is no match, or that it stopped at the
// match limit, stands: so a runaway pattern stops there as grep -P's does.
// Only when it runs out of the largest stack allowed, or the pattern has
// no machine code, does the pattern run in the interpreter, its memory
// from `room` (null: the host's heap), under the engine's usual match,
// depth and heap limits. Answers the engine's code, with the offsets in
// search->match.
int run_match(RegexSearch* search, PCRE2_SPTR subject, PCRE2_SIZE size, PCRE2_SIZE start, std::uint32_t options,
              bool jit_call, const RegexRoom& room) {
  int rc = PCRE2_ERROR_JIT_STACKLIMIT;
  if (search->jit || !room.at)
    rc = jit_call ? pcre2_jit_match(search->code, subject, size, start, options, search->match, nullptr)
                  : pcre2_match(search->code, subject, size, start, options, search->match, nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT && search->jit) {
    std::size_t tried = kDefaultJitStack;
    if (room.at && room.size > kDefaultJitStack + 32 && jit_stack_records_known()) {
      rc = run_on_room_stack(search, subject, size, start, options, jit_call, room);
      tried = room.size;
    }
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run_on_host_stack(search, subject, size, start, options, jit_call, tried);
  }
  if (rc != PCRE2_ERROR_JIT_STACKLIMIT) return rc;
  MatchArena arena;
  pcre2_general_context* general = pcre2_general_context_create(arena_malloc, arena_free, &arena);
  pcre2_match_context* context = general ? pcre2_match_context_create(general) : nullptr;
  pcre2_match_data* match = general ? pcre2_match_data_create(kMaxSubstrings, general) : nullptr;
  rc = PCRE2_ERROR_NOMEMORY;
  if (context && match) {
    if (room.at) {
      const std::size_t skip = (16 - reinterpret_cast<std::uintptr_t>(room.at) % 16) % 16;
      arena.base = room.at + skip;
      arena.size = room.size > skip ? room.size - skip : 0;
      pcre2_set_heap_limit(context, static_cast<std::uint32_t>(std::min<std::size_t>(arena.size / 1024, 0xFFFFFFFFu)));
    }
    rc = pcre2_match(search->code, subject, size, start, options | PCRE2_NO_JIT, match, context);
    arena.base = nullptr;
    if (rc > 0)
      std::memcpy(pcre2_get_ovector_pointer(search->match), pcre2_get_ovector_pointer(match),
                  2 * static_cast<std::size_t>(rc) * sizeof(PCRE2_SIZE));
  }
  pcre2_match_data_free(match);
  pcre2_match_context_free(context);
  pcre2_general_context_free(general);
  return rc;
}

// Clears the answers and checks the search and the subject: 0, or the
// code regex_search_next answers.
int begin_search(RegexSearch* search, const char* text, int length, int offset, int* position, int* match_length,
                 int* substrings, std::string* message) {
  *position = -1;
  *match_length = 0;
  *substrings = 0;
  if (!search) {
    set(message, "Regular expression has not been compiled");
    return kNonceError;
  }
  search->substrings = 0;
  // A size of −1 would read as "zero-terminated": refuse bad sizes here.
  if (length < 0 || offset < 0 || offset > length || (!text && length > 0)) {
    set(message, regex_get_error_string(PCRE2_ERROR_BADOFFSET));
    return kFileIoError;
  }
  return 0;
}

// The first match of at least one character that starts at `offset`, else
// at offset + 1, and so on, each tried anchored there: none from the end of
// the text.
int anchored_nonempty(RegexSearch* search, PCRE2_SPTR subject, PCRE2_SIZE size, int offset, const RegexRoom& room) {
  int rc = PCRE2_ERROR_NOMATCH;
  for (auto p = static_cast<PCRE2_SIZE>(offset); p < size && rc == PCRE2_ERROR_NOMATCH; ++p)
    rc = run_match(search, subject, size, p, PCRE2_NOTEMPTY | PCRE2_ANCHORED, false, room);
  return rc;
}

}  // namespace

const unsigned char* regex_character_tables() {
  std::call_once(apl_tables_once, build_apl_tables);
  return apl_tables;
}

RegexSearch* regex_open_search(const char* pattern, unsigned flags, std::string* message) {
  if (!pattern) pattern = "";
  return regex_open_search(pattern, static_cast<int>(std::strlen(pattern)), flags, message);
}

RegexSearch* regex_open_search(const char* pattern, int length, unsigned flags, std::string* message) {
  const unsigned char* tables = regex_character_tables();
  if (!pattern || length < 0) {
    pattern = "";
    length = 0;
  }
  std::uint32_t options = 0;
  if (flags & regex_caseless) options |= PCRE2_CASELESS;
  if (flags & regex_multiline) options |= PCRE2_MULTILINE;
  if (flags & regex_dotall) options |= PCRE2_DOTALL;
  std::uint32_t newline = PCRE2_NEWLINE_ANYCRLF;
  if (flags & regex_newline_cr) newline = PCRE2_NEWLINE_CR;
  if (flags & regex_newline_lf) newline = PCRE2_NEWLINE_LF;
  if (flags & regex_newline_crlf) newline = PCRE2_NEWLINE_CRLF;

  RegexSearch* search = new (std::nothrow) RegexSearch;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!search || !context) {
    pcre2_compile_context_free(context);
    delete search;
    set(message, "Out of memory");
    return nullptr;
  }
  pcre2_set_character_tables(context, tables);
  pcre2_set_newline(context, newline);
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  search->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), static_cast<PCRE2_SIZE>(length), options, &error,
                               &error_offset, context);
  pcre2_compile_context_free(context);
  if (!search->code) {
    delete search;
    report_compile_error(error, error_offset, message);
    return nullptr;
  }
  // Without JIT support (or memory for it) the interpreter matches instead.
  search->jit = pcre2_jit_compile(search->code, PCRE2_JIT_COMPLETE) == 0;
  search->match = pcre2_match_data_create(kMaxSubstrings, nullptr);
  if (!search->match) {
    regex_close_search(search);
    set(message, "Out of memory");
    return nullptr;
  }
  return search;
}

int regex_search_next(RegexSearch* search, const char* text, int length, int offset, int* position,
                      int* match_length, int* substrings, std::string* message, RegexRoom room) {
  if (int code = begin_search(search, text, length, offset, position, match_length, substrings, message))
    return code;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text ? text : "");
  const auto size = static_cast<PCRE2_SIZE>(length);
  int rc;
  if (offset > 0 && search->found && search->offsets[0] == search->offsets[1] && offset == search->offsets[1]) {
    // Again from where an empty match ended: the first non-empty match that
    // starts there or after it (the empty one would be found again). From
    // any other offset the search is an ordinary one, so that a caller
    // stepping past an empty match finds the next empty match too.
    rc = anchored_nonempty(search, subject, size, offset, room);
  } else {
    rc = run_match(search, subject, size, static_cast<PCRE2_SIZE>(offset), 0, false, room);
  }
  return take_match(search, rc, position, match_length, substrings, message);
}

int regex_search_past_empty(RegexSearch* search, const char* text, int length, int offset, int* position,
                            int* match_length, int* substrings, std::string* message, RegexRoom room) {
  if (int code = begin_search(search, text, length, offset, position, match_length, substrings, message))
    return code;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text ? text : "");
  const int rc = anchored_nonempty(search, subject, static_cast<PCRE2_SIZE>(length), offset, room);
  return take_match(search, rc, position, match_length, substrings, message);
}

int regex_search_nonempty(RegexSearch* search, const char* text, int length, int offset, int* position,
                          int* match_length, int* substrings, std::string* message, RegexRoom room) {
  if (int code = begin_search(search, text, length, offset, position, match_length, substrings, message))
    return code;
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text ? text : "");
  const auto size = static_cast<PCRE2_SIZE>(length);
  const auto start = static_cast<PCRE2_SIZE>(offset);
  // The machine code takes the not-empty option; the subject was checked above.
  const int rc = run_match(search, subject, size, start, PCRE2_NOTEMPTY, search->jit, room);
  return take_match(search, rc, position, match_length, substrings, message);
}

bool regex_extract_substring(const RegexSearch* search, int index, RegexSpan* span) {
  if (!search || index < 0 || index >= search->substrings) return false;
  span->start = search->offsets[2 * index];
  span->end = search->offsets[2 * index + 1];
  return true;
}

int regex_get_replacement_string(const RegexSearch* search, const char* subject, const char* templ, char* out,
                                 int room) {
  if (!search || !templ || !out) return kFileIoError;
  if (room < 1) return kWsFull;
  int used = 0;
  for (const char* p = templ; *p; ++p) {
    if (*p == '\\' && p[1] >= '0' && p[1] <= '9') {
      ++p;
      RegexSpan span;
      if (!subject || !regex_extract_substring(search, *p - '0', &span) || span.start < 0) continue;
      const int n = span.end - span.start;
      if (room - used - n <= 1) {
        out[used] = 0;
        return kWsFull;
      }
      std::memcpy(out + used, subject + span.start, static_cast<std::size_t>(n));
      used += n;
      continue;
    }
    // "\c" stands for c; a backslash that ends the template for itself.
    if (*p == '\\' && p[1]) ++p;
    if (room - used - 1 <= 0) {
      out[used] = 0;
      return kWsFull;
    }
    out[used++] = *p;
  }
  out[used] = 0;
  return 0;
}

// ---- searching text in internal codes ----------------------------------------------------------

namespace {

using CodeSet = std::bitset<256>;

// The escapes that stand for one character of a class.
constexpr char kClassEscapes[] = "dDsSwWhHvV";
constexpr int kClassEscapeCount = 10;

// The internal code the engine takes for a line end when it reads internal
// codes (its "CR" convention): the APL line end, whose host character is LF.
constexpr std::uint8_t kInternalLineEnd = 0x0D;

// How the engine reads internal codes: each code's host character (the
// font table as it stood when this was built), the codes of each host
// character, the engine's tables for internal codes (each code classed and
// cased as its host character is in the APL host tables) and the host
// characters of the class escapes. Built once, after the host tables.
struct InternalSet {
  std::uint8_t to_host[256] = {};
  CodeSet codes_of[256];
  unsigned char tables[kTablesSize] = {};
  CodeSet escapes[kClassEscapeCount];
  bool escapes_ready = false;
  // The internal line end is the host's LF, so that a search that depends
  // on line ends can read internal codes at all.
  bool line_end_ok = false;
};

bool ascii_digit(unsigned c) { return c >= '0' && c <= '9'; }
bool ascii_letter(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_word(unsigned c) { return ascii_digit(c) || ascii_letter(c) || c == '_'; }
int hex_value(unsigned c) {
  if (ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Finds the host characters that one item of a pattern (a class, an escape)
// matches on its own, compiled with the host tables: the engine's answer,
// whatever the item's syntax.
class Prober {
 public:
  Prober() : context_(pcre2_compile_context_create(nullptr)), match_(pcre2_match_data_create(1, nullptr)) {
    if (context_) pcre2_set_character_tables(context_, apl_tables);
  }
  ~Prober() {
    pcre2_match_data_free(match_);
    pcre2_compile_context_free(context_);
  }
  Prober(const Prober&) = delete;
  Prober& operator=(const Prober&) = delete;

  // `*out` ← the characters the `n` bytes at `item` match under `options`;
  // false when the item does not compile or memory runs out. Each character
  // is tried; when the engine's start analysis of the item alone makes a map
  // of the characters a match may start with, only those (the map may hold
  // more: \s's map is the class [[:space:]], the vertical tab included).
  bool characters(const unsigned char* item, std::size_t n, std::uint32_t options, CodeSet* out) {
    if (!context_ || !match_) return false;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(item, n, options, &error, &offset, context_);
    if (!code) return false;
    out->reset();
    const std::uint8_t* map = nullptr;
    if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &map) != 0) map = nullptr;
    bool ok = true;
    for (int c = 0; c < 256 && ok; ++c) {
      if (map && !((map[c / 8] >> (c % 8)) & 1u)) continue;
      const auto subject = static_cast<unsigned char>(c);
      const int rc = pcre2_match(code, &subject, 1, 0, PCRE2_ANCHORED, match_, nullptr);
      if (rc > 0)
        out->set(static_cast<std::size_t>(c), pcre2_get_ovector_pointer(match_)[1] == 1);
      else if (rc != PCRE2_ERROR_NOMATCH)
        ok = false;
    }
    pcre2_code_free(code);
    return ok;
  }

 private:
  pcre2_compile_context* context_;
  pcre2_match_data* match_;
};

// Builds the set, on the heap: kept off the program's static data, whose
// layout the plain search's speed turned out to be sensitive to.
const InternalSet* build_internal_set() {
  const unsigned char* host = regex_character_tables();
  InternalSet* built = new (std::nothrow) InternalSet;
  if (!built) return nullptr;
  InternalSet& s = *built;
  for (int c = 0; c < 256; ++c) {
    s.to_host[c] = internal_to_font[c];
    s.codes_of[s.to_host[c]].set(static_cast<std::size_t>(c));
  }
  // The code that stands for a host character in the case maps: the one
  // that reads back as it, or else its first.
  std::uint8_t code_of[256] = {};
  for (int h = 0; h < 256; ++h) {
    const std::uint8_t back = font_to_internal[h];
    if (s.codes_of[h].test(back)) {
      code_of[h] = back;
      continue;
    }
    for (int c = 0; c < 256; ++c)
      if (s.codes_of[h].test(static_cast<std::size_t>(c))) {
        code_of[h] = static_cast<std::uint8_t>(c);
        break;
      }
  }
  unsigned char* t = s.tables;
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t h = s.to_host[c];
    t[kLowerMap + c] = code_of[host[kLowerMap + h]];
    t[kFlipMap + c] = code_of[host[kFlipMap + h]];
    t[kTypes + c] = host[kTypes + h];
    for (std::size_t map = 0; map < 10; ++map)
      if (host[kClassBits + 32 * map + h / 8] & (1u << (h % 8)))
        t[kClassBits + 32 * map + static_cast<std::size_t>(c / 8)] |= static_cast<unsigned char>(1u << (c % 8));
  }
  s.line_end_ok = s.to_host[kInternalLineEnd] == '\n';
  Prober prober;
  s.escapes_ready = true;
  for (int k = 0; k < kClassEscapeCount; ++k) {
    const unsigned char item[2] = {'\\', static_cast<unsigned char>(kClassEscapes[k])};
    s.escapes_ready = s.escapes_ready && prober.characters(item, 2, 0, &s.escapes[k]);
  }
  return built;
}

// The set, built on first use (thread-safe) and kept for the process; null
// when there was no memory for it.
const InternalSet* internal_set() {
  static const InternalSet* const set = build_internal_set();
  return set;
}

// Rewrites a pattern in host characters into one the engine runs on
// internal codes, with the internal tables, to the same matches: every
// character it matches (literal, class, class escape) becomes the set of
// internal codes whose host characters it matches, written out code by
// code; the syntax stays as it is. run() refuses (false) a pattern holding
// anything that does not carry over exactly or that this reading does not
// know: back references and \1 to \9, recursion, conditions, inline
// options, verbs, callouts, \R \X \p \c \g \k \o{}, characters above 0xFF,
// \Q and \E in a class, and a brace that some versions of the engine read
// as a quantifier and others not.
class Rewriter {
 public:
  Rewriter(const InternalSet& set, const unsigned char* pattern, std::size_t n, unsigned flags, unsigned char* out,
           std::size_t room, Prober& prober)
      : set_(set),
        p_(pattern),
        n_(n),
        caseless_(flags & regex_caseless),
        multiline_(flags & regex_multiline),
        dotall_(flags & regex_dotall),
        out_(out),
        room_(room),
        prober_(prober) {}

  bool run() {
    for (std::size_t i = 0; i < n_;) {
      bool ok = true;
      switch (p_[i]) {
        case '\\': ok = escape(i); break;
        case '[': ok = char_class(i); break;
        case '(': ok = group(i); break;
        case '{': ok = brace(i); break;
        case '.':
          line_ends_ = line_ends_ || !dotall_;
          ok = copy(i, 1);
          break;
        case '^':
          line_ends_ = line_ends_ || multiline_;
          ok = copy(i, 1);
          break;
        case '$':
          line_ends_ = true;  // also before a line end that ends the text
          ok = copy(i, 1);
          break;
        case ')':
        case '|':
        case '?':
        case '*':
        case '+': ok = copy(i, 1); break;
        default: ok = literal(p_[i++]); break;
      }
      if (!ok) return false;
    }
    return true;
  }

  std::size_t size() const { return used_; }
  // Whether a match depends on where lines end (., ^ and $ as the flags
  // have them, \Z, \N).
  bool line_ends_matter() const { return line_ends_; }

 private:
  bool emit(const char* s, std::size_t k) {
    if (k > room_ - used_) return false;
    std::memcpy(out_ + used_, s, k);
    used_ += k;
    return true;
  }
  bool emit(const char* s) { return emit(s, std::strlen(s)); }
  bool emit_code(std::size_t c) {
    static const char digits[] = "0123456789abcdef";
    const char code[4] = {'\\', 'x', digits[c >> 4], digits[c & 15]};
    return emit(code, 4);
  }
  // The pattern's `k` bytes from `i` as they stand.
  bool copy(std::size_t& i, std::size_t k) {
    if (k > n_ - i || !emit(reinterpret_cast<const char*>(p_ + i), k)) return false;
    i += k;
    return true;
  }

  // The internal codes of the host characters in `host`.
  CodeSet codes(const CodeSet& host) const {
    CodeSet set;
    for (std::size_t c = 0; c < 256; ++c)
      if (host.test(set_.to_host[c])) set.set(c);
    return set;
  }

  // One character of the subject out of `set` (internal codes): a code of
  // its own when the set is that code (and its case partner, case-blind),
  // else a class. Case-blind, the engine adds each member's partner to a
  // class: a set without all of them (\W holds a few characters whose
  // partner is a letter) is written as a class matched with regard to case.
  bool emit_set(const CodeSet& set) {
    const unsigned char* flip = set_.tables + kFlipMap;
    if (caseless_)
      for (std::size_t c = 0; c < 256; ++c)
        if (set.test(c) && !set.test(flip[c])) return emit("(?-i:") && emit_class(set) && emit(")");
    if (set.none()) return emit("[^\\x00-\\xff]");
    std::size_t first = 0;
    while (!set.test(first)) ++first;
    CodeSet alone;
    alone.set(first);
    if (caseless_) alone.set(flip[first]);
    if (set == alone) return emit_code(first);
    return emit_class(set);
  }
  bool emit_class(const CodeSet& set) {
    if (set.none()) return emit("[^\\x00-\\xff]");
    if (!emit("[")) return false;
    for (std::size_t c = 0; c < 256;) {
      if (!set.test(c)) {
        ++c;
        continue;
      }
      std::size_t last = c;
      while (last + 1 < 256 && set.test(last + 1)) ++last;
      if (!emit_code(c)) return false;
      if (last > c && ((last > c + 1 && !emit("-")) || !emit_code(last))) return false;
      c = last + 1;
    }
    return emit("]");
  }

  // Host character h written as a literal.
  bool literal(unsigned h) {
    CodeSet host;
    host.set(h & 0xFF);
    if (caseless_) host.set(apl_tables[kFlipMap + (h & 0xFF)]);
    return emit_set(codes(host));
  }

  bool escape(std::size_t& i) {
    if (i + 1 >= n_) return false;
    const unsigned char e = p_[i + 1];
    if (e != 0)
      if (const char* k = std::strchr(kClassEscapes, e)) {
        if (!set_.escapes_ready) return false;
        i += 2;
        return emit_set(codes(set_.escapes[k - kClassEscapes]));
      }
    unsigned value = 0;
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'G':
      case 'K': return copy(i, 2);
      case 'Z': line_ends_ = true; return copy(i, 2);
      case 'N':
        if (i + 2 < n_ && p_[i + 2] == '{') return false;
        line_ends_ = true;
        return copy(i, 2);
      case 'a': value = 0x07; break;
      case 'e': value = 0x1B; break;
      case 'f': value = 0x0C; break;
      case 'n': value = 0x0A; break;
      case 'r': value = 0x0D; break;
      case 't': value = 0x09; break;
      case '0': {
        std::size_t j = i + 2;
        for (int k = 0; k < 2 && j < n_ && p_[j] >= '0' && p_[j] <= '7'; ++k, ++j) value = 8 * value + (p_[j] - '0');
        i = j;
        return literal(value);
      }
      case 'x': return hex(i);
      case 'Q': {
        // Literal characters up to \E or the end.
        std::size_t j = i + 2;
        for (; j < n_ && !(p_[j] == '\\' && j + 1 < n_ && p_[j + 1] == 'E'); ++j)
          if (!literal(p_[j])) return false;
        i = j < n_ ? j + 2 : n_;
        return true;
      }
      case 'E':  // an \E without \Q counts for nothing
        i += 2;
        return true;
      default:
        // Any other letter or digit is no literal (or no character at all).
        if (ascii_digit(e) || ascii_letter(e)) return false;
        i += 2;
        return literal(e);
    }
    i += 2;
    return literal(value);
  }

  // \x with up to two hex digits, or \x{...} up to 0xFF.
  bool hex(std::size_t& i) {
    std::size_t j = i + 2;
    unsigned value = 0;
    if (j < n_ && p_[j] == '{') {
      std::size_t k = j + 1;
      for (; k < n_ && hex_value(p_[k]) >= 0; ++k) {
        value = 16 * value + static_cast<unsigned>(hex_value(p_[k]));
        if (value > 0xFF) return false;
      }
      if (k == j + 1 || k >= n_ || p_[k] != '}') return false;
      i = k + 1;
    } else {
      for (int d = 0; d < 2 && j < n_ && hex_value(p_[j]) >= 0; ++d, ++j)
        value = 16 * value + static_cast<unsigned>(hex_value(p_[j]));
      i = j;
    }
    return literal(value);
  }

  // A class from its [ to its ], as the engine delimits it; its characters
  // are asked of the engine itself.
  bool char_class(std::size_t& i) {
    std::size_t j = i + 1;
    if (j < n_ && p_[j] == '^') ++j;
    if (j < n_ && p_[j] == ']') ++j;  // a ] first is a member
    for (;;) {
      if (j >= n_) return false;
      const unsigned char c = p_[j];
      if (c == '\\') {
        if (j + 1 >= n_) return false;
        const unsigned char e = p_[j + 1];
        if (e == 'Q' || e == 'E' || e == 'c') return false;
        j += 2;
        continue;
      }
      if (c == '[' && j + 1 < n_ && (p_[j + 1] == ':' || p_[j + 1] == '.' || p_[j + 1] == '=')) {
        // [:name:] or [:^name:]; anything else that opens so is refused.
        const unsigned char end = p_[j + 1];
        std::size_t k = j + 2;
        if (k < n_ && p_[k] == '^') ++k;
        while (k < n_ && ascii_letter(p_[k])) ++k;
        if (k + 1 >= n_ || p_[k] != end || p_[k + 1] != ']') return false;
        j = k + 2;
        continue;
      }
      if (c == ']') break;
      ++j;
    }
    CodeSet host;
    if (!prober_.characters(p_ + i, j + 1 - i, caseless_ ? PCRE2_CASELESS : 0u, &host)) return false;
    i = j + 1;
    return emit_set(codes(host));
  }

  bool group(std::size_t& i) {
    if (i + 1 < n_ && p_[i + 1] == '*') return false;  // a verb
    if (i + 1 >= n_ || p_[i + 1] != '?') return copy(i, 1);
    if (i + 2 >= n_) return false;
    switch (p_[i + 2]) {
      case ':':
      case '=':
      case '!':
      case '>':
      case '|': return copy(i, 3);
      case '#': {
        std::size_t k = i + 3;
        while (k < n_ && p_[k] != ')') ++k;
        return k < n_ && copy(i, k + 1 - i);
      }
      case '<':
        if (i + 3 < n_ && (p_[i + 3] == '=' || p_[i + 3] == '!')) return copy(i, 4);
        return named(i, i + 3, '>');
      case '\'': return named(i, i + 3, '\'');
      case 'P': return i + 3 < n_ && p_[i + 3] == '<' && named(i, i + 4, '>');
      default: return false;
    }
  }

  // A named group's opening, its name from `k` up to `end`.
  bool named(std::size_t& i, std::size_t k, unsigned char end) {
    while (k < n_ && ascii_word(p_[k])) ++k;
    return k < n_ && p_[k] == end && copy(i, k + 1 - i);
  }

  // {n}, {n,} or {n,m} is a quantifier; another brace a literal, except one
  // holding only digits, commas and blanks (a quantifier to later versions).
  bool brace(std::size_t& i) {
    auto digits = [&](std::size_t& k) {
      const std::size_t from = k;
      while (k < n_ && ascii_digit(p_[k])) ++k;
      return k > from;
    };
    std::size_t k = i + 1;
    if (digits(k) && k < n_) {
      if (p_[k] == '}') return copy(i, k + 1 - i);
      if (p_[k] == ',') {
        ++k;
        digits(k);
        if (k < n_ && p_[k] == '}') return copy(i, k + 1 - i);
      }
    }
    for (k = i + 1; k < n_ && p_[k] != '}'; ++k)
      if (!ascii_digit(p_[k]) && p_[k] != ',' && p_[k] != ' ') break;
    if (k < n_ && p_[k] == '}') return false;
    return literal(p_[i++]);
  }

  const InternalSet& set_;
  const unsigned char* p_;
  std::size_t n_;
  bool caseless_, multiline_, dotall_;
  unsigned char* out_;
  std::size_t room_, used_ = 0;
  Prober& prober_;
  bool line_ends_ = false;
};

// The engine's options and line-end convention for `flags`.
std::uint32_t compile_options(unsigned flags) {
  std::uint32_t options = 0;
  if (flags & regex_caseless) options |= PCRE2_CASELESS;
  if (flags & regex_multiline) options |= PCRE2_MULTILINE;
  if (flags & regex_dotall) options |= PCRE2_DOTALL;
  return options;
}
std::uint32_t newline_convention(unsigned flags) {
  if (flags & regex_newline_crlf) return PCRE2_NEWLINE_CRLF;
  if (flags & regex_newline_lf) return PCRE2_NEWLINE_LF;
  if (flags & regex_newline_cr) return PCRE2_NEWLINE_CR;
  return PCRE2_NEWLINE_ANYCRLF;
}

pcre2_code* compile_with(const unsigned char* pattern, std::size_t n, unsigned flags, const unsigned char* tables,
                         std::uint32_t newline, int* error, PCRE2_SIZE* error_offset) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) {
    *error = PCRE2_ERROR_HEAP_FAILED;
    return nullptr;
  }
  pcre2_set_character_tables(context, tables);
  pcre2_set_newline(context, newline);
  pcre2_code* code = pcre2_compile(pattern, n, compile_options(flags), error, error_offset, context);
  pcre2_compile_context_free(context);
  return code;
}

// Whether a match of `code` may start with character c, as far as the
// engine's own start analysis tells (true when it does not tell).
bool may_start_with(const pcre2_code* code, unsigned c) {
  std::uint32_t type = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) != 0) return true;
  if (type == 1) {
    std::uint32_t unit = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &unit) != 0 || unit > 0xFF) return true;
    return unit == c || apl_tables[kFlipMap + unit] == c;
  }
  const std::uint8_t* bitmap = nullptr;
  if (type != 0 || pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap) != 0 || !bitmap) return true;
  return (bitmap[c / 8] >> (c % 8)) & 1u;
}

// From now on the search reads host characters.
void use_host_characters(RegexSearch* search) {
  pcre2_code_free(search->code);
  search->code = search->host_code;
  search->host_code = nullptr;
  search->internal = false;
  search->conditions = 0;
  search->jit = pcre2_jit_compile(search->code, PCRE2_JIT_COMPLETE) == 0;
}

// Whether the text holds a code of `codes`.
bool holds_any(const RegexTextScan& scan, const CodeSet& codes) {
  if (scan.length == 0) return false;
  for (std::size_t c = 0; c < 256; ++c)
    if (codes.test(c) && std::memchr(scan.text, static_cast<int>(c), scan.length)) return true;
  return false;
}

}  // namespace

RegexSearch* regex_open_internal_search(const std::uint8_t* pattern, int length, unsigned flags, std::uint8_t* scratch,
                                        std::int64_t room, std::string* message) {
  const InternalSet* is = internal_set();
  if (!pattern || length < 0) length = 0;
  if (room < length || (length > 0 && !scratch)) {
    set(message, "Out of memory");
    return nullptr;
  }
  const auto n = static_cast<std::size_t>(length);
  unsigned char* host = scratch;
  for (std::size_t i = 0; i < n; ++i) host[i] = is ? is->to_host[pattern[i]] : internal_to_font[pattern[i]];

  // The pattern as written in host characters: what the search answers,
  // its errors included.
  RegexSearch* search = new (std::nothrow) RegexSearch;
  if (!search) {
    set(message, "Out of memory");
    return nullptr;
  }
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  const std::uint32_t newline = newline_convention(flags);
  search->host_code = compile_with(n ? host : reinterpret_cast<const unsigned char*>(""), n, flags,
                                   regex_character_tables(), newline, &error, &error_offset);
  if (!search->host_code) {
    delete search;
    report_compile_error(error, error_offset, message);
    return nullptr;
  }
  search->match = pcre2_match_data_create(kMaxSubstrings, nullptr);
  if (!search->match) {
    regex_close_search(search);
    set(message, "Out of memory");
    return nullptr;
  }

  bool internal = false, line_ends = false;
  std::size_t size = 0;
  if (is) {
    Prober prober;
    Rewriter rewriter(*is, host, n, flags, scratch + n, static_cast<std::size_t>(room) - n, prober);
    internal = rewriter.run();
    line_ends = rewriter.line_ends_matter();
    size = rewriter.size();
    if (line_ends && !is->line_end_ok) internal = false;
  }
  // Line ends: the internal search knows one, the APL line end (the host's
  // LF). A text holding a host CR (the start of a CR LF pair, where no
  // match starts after a failed try at the CR) or another code that is a
  // host LF then calls for the host search.
  unsigned conditions = 0;
  switch (newline) {
    case PCRE2_NEWLINE_CR:
      if (line_ends) internal = false;
      break;
    case PCRE2_NEWLINE_CRLF:
      if (line_ends) internal = false;
      conditions = regex_text_holds_cr;
      break;
    case PCRE2_NEWLINE_LF:
      if (line_ends) conditions = regex_text_holds_lf;
      break;
    default: conditions = regex_text_holds_cr | (line_ends ? regex_text_holds_lf : 0u); break;
  }
  // The CR LF pair only matters where a match may start at the LF.
  if (!line_ends && !may_start_with(search->host_code, '\n')) conditions &= ~regex_text_holds_cr;
  if (internal) {
    const unsigned char* rewritten = size ? scratch + n : reinterpret_cast<const unsigned char*>("");
    search->code = compile_with(rewritten, size, flags, is->tables, PCRE2_NEWLINE_CR, &error, &error_offset);
    internal = search->code != nullptr;
  }
  if (!internal) {
    use_host_characters(search);
    return search;
  }
  search->internal = true;
  search->conditions = conditions;
  if (!conditions) {
    pcre2_code_free(search->host_code);
    search->host_code = nullptr;
  }
  search->jit = pcre2_jit_compile(search->code, PCRE2_JIT_COMPLETE) == 0;
  return search;
}

bool regex_reads_internal_codes(RegexSearch* search, RegexTextScan* scan) {
  if (!search || !search->internal) return false;
  const InternalSet& is = *internal_set();  // there, or the search would not read internal codes
  if (unsigned wanted = search->conditions & ~scan->looked) {
    if (wanted & regex_text_holds_cr) {
      if (holds_any(*scan, is.codes_of[std::uint8_t{'\r'}])) scan->found |= regex_text_holds_cr;
    }
    if (wanted & regex_text_holds_lf) {
      CodeSet others = is.codes_of[std::uint8_t{'\n'}];
      others.reset(kInternalLineEnd);
      if (holds_any(*scan, others)) scan->found |= regex_text_holds_lf;
    }
    scan->looked |= wanted;
  }
  if (search->conditions & scan->found) use_host_characters(search);
  return search->internal;
}

const unsigned char* regex_internal_character_tables() {
  const InternalSet* is = internal_set();
  return is ? is->tables : nullptr;
}

void regex_close_search(RegexSearch* search) {
  if (!search) return;
  pcre2_match_context_free(search->stack_context);
  pcre2_match_data_free(search->match);
  pcre2_code_free(search->code);
  pcre2_code_free(search->host_code);
  delete search;
}

namespace {

// The number of an engine error in the classic engine's numbering, which
// the reasons of regex_get_error_string follow; an error that numbering
// lacks keeps its own number.
int classic_error_number(int code) {
  if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21) return -10;
  switch (code) {
    case PCRE2_ERROR_NOMATCH: return -1;
    case PCRE2_ERROR_NULL: return -2;
    case PCRE2_ERROR_BADOPTION: return -3;
    case PCRE2_ERROR_BADMAGIC: return -4;
    case PCRE2_ERROR_NOMEMORY:
    case PCRE2_ERROR_HEAPLIMIT: return -6;
    case PCRE2_ERROR_NOSUBSTRING: return -7;
    case PCRE2_ERROR_MATCHLIMIT: return -8;
    case PCRE2_ERROR_CALLOUT: return -9;
    case PCRE2_ERROR_BADUTFOFFSET: return -11;
    case PCRE2_ERROR_PARTIAL: return -12;
    case PCRE2_ERROR_INTERNAL: return -14;
    case PCRE2_ERROR_DFA_UITEM: return -16;
    case PCRE2_ERROR_DFA_UCOND: return -17;
    case PCRE2_ERROR_DFA_WSSIZE: return -19;
    case PCRE2_ERROR_DFA_RECURSE: return -20;
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT: return -21;  // both are the recursion limit
    case PCRE2_ERROR_BADOFFSET: return -24;
    case PCRE2_ERROR_RECURSELOOP: return -26;
    case PCRE2_ERROR_BADMODE: return -28;
    case PCRE2_ERROR_DFA_BADRESTART: return -30;
    case PCRE2_ERROR_JIT_BADOPTION: return -31;
    case PCRE2_ERROR_UNSET: return -33;
    default: return code;
  }
}

}  // namespace

std::string regex_get_error_string(int code) {
  std::string text = format_int("Regular expression engine error %d", classic_error_number(code));
  switch (code) {
    case PCRE2_ERROR_NOMEMORY:
    case PCRE2_ERROR_HEAPLIMIT:
      text += ": Out of memory";
      break;
    case PCRE2_ERROR_NOSUBSTRING:
      text += ": Invalid substring number";
      break;
    case PCRE2_ERROR_MATCHLIMIT:
      text += ": Exceeded backtracking limit";
      break;
    case PCRE2_ERROR_BADUTFOFFSET:
      text += ": Invalid offset into UTF-8 string";
      break;
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      text += ": Recursion limit exceeed";
      break;
    default:
      if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21) text += ": Invalid UTF-8 string";
      break;
  }
  return text;
}

}  // namespace zema
