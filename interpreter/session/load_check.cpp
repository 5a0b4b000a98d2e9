// The load check: objects, links and state words of a loaded image.
#include "interpreter/session/load_check.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "interpreter/engine/call.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/method_calls.h"
#include "interpreter/output/display.h"
#include "interpreter/reader/token_format.h"
#include "interpreter/reader/tokeniser.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/life.h"
#include "interpreter/workspace/extended80.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"

namespace zema {

namespace {

// What failed (the answer of check_loaded_image).
enum Failure : int {
  kOk = 0,
  kStateWord = 20,      // engine state word, output bits or misc bits
  kRunningFunction = 21,
  kGarbageWords = 22,   // lowest released object and garbage count
  kHeaderObject = 23,   // an object word of the header
  kInstanceWord = 24,   // current or calling instance
  kPool = 25,
  kArray = 26,
  kTokenLine = 27,
  kFunction = 28,       // a function's header line or line chain
  kSymbol = 29,
  kPooledObject = 30,   // an instance or class
  kOwner = 31,          // an owner that cannot own the object
  kFrame = 32,          // a state-indicator frame or local record
  kDerived = 33,
  kClassWords = 34,
  kGroup = 35,          // a group's member list
  kUses = 36,           // an entry counting fewer uses than hold it
  kSystemVariable = 37, // a system variable's entry, or its value outside its range
  kFreeEntry = 38,      // an entry without a name that holds a name word, value or type
  kCallerEntries = 39,  // a function's caller keeps fewer entries than its return writes
  kDefinition = 40,     // the open ∇ definition: its slot, lexing state or line number
};

constexpr std::uint32_t kMaxRank = 63;
// A group's object: the length of its member text, and the text.
constexpr std::uint32_t kGroupLength = 8;
constexpr std::uint32_t kCheckGroupText = 12;
// The smallest derived function, and where its embedded operand lies.
constexpr std::uint32_t kDerivedMinSize = 53;
constexpr std::uint32_t kDerivedOperandClass = 18;
constexpr std::uint32_t kDerivedEmbedded = 42;
constexpr std::uint8_t kEmbeddedArray = 0x80;
// Engine state bits a saved workspace never holds: they belong to an
// operation that ends before a )SAVE can run (definition, copy, fix from
// text, capture, ⍞ input, listing).
constexpr std::uint16_t kTransientStateBits = st::ListDigits | st::Defining | st::OwnMessage | st::Copying |
                                              st::CaptureOverflow | st::FixingText | st::Capturing |
                                              st::QuoteQuadInput;
// A ∇ definition typed in immediate execution stays open across a )SAVE
// (the current level's state word only; a frame saved none). The lexing
// state it may hold: the marks of the function it edits, and the ⍫ lock.
constexpr std::uint16_t kDefinitionLexBits =
    defst::Executing | defst::OnSi | defst::HeaderReplaced | lexst::Locked | lexst::Opened;
// Output bits that only an output operation holds (log only, one line
// shown, capture, overflow, quotes doubled) and the multiple-display bit.
constexpr std::uint8_t kTransientOutputBits = 0x80 | 0x40 | 0x04 | 0x02 | 0x01;
// Misc bits held only inside an operation: a pick shortcut pending, a
// primitive's line set up, a pool sweep running.
constexpr std::uint8_t kTransientMiscBits = 0x01 | 0x40 | 0x80;
// The one-byte tokens a system-name entry (class TC_SPECIAL) may hold
// besides a system variable's or shared name's token: ⍞ and ⎕.
constexpr std::uint8_t kQuoteQuadTag = 0x3B;
constexpr std::uint8_t kQuadTag = 0x99;
// A defined function's return drops the two entries above the caller's
// stack pointer and writes its result into the third.
constexpr std::uint32_t kReturnEntries = 3 * kStackEntrySize;
// The ranges a system variable's assignment keeps its value in.
constexpr std::uint32_t kMaxPP = 15;
constexpr std::uint32_t kMinPW = 40;
constexpr std::uint32_t kMaxPW = 390;
constexpr std::uint32_t kMaxCS = 7;
constexpr std::uint32_t kMaxPR = 255;
constexpr std::uint32_t kNoPR = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxRL = 2147483646;
constexpr std::uint32_t kMaxFCLength = 6;
constexpr std::uint16_t kOneExponent = 0x3FFF;  // the biased exponent of 1

class Checker {
 public:
  explicit Checker(Ws ws)
      : ws_(ws),
        heap_top_(rd32(ws, hdr::HeapTop)),
        top_(rd32(ws, hdr::Top)),
        sp_(rd32(ws, hdr::StackPointer)),
        pool_(rd32(ws, hdr::ObjectPool)),
        entries_(symtab_entries(ws)),
        start_(heap_start(ws)),
        live_((heap_top_ / 4 + 63) / 64, 0) {}

  int run() {
    map_heap();
    // The words that hold a line being run: a function's line or a copy
    // of it (which need not carry the token-line mark), or a typed line.
    line_slots_ = {hdr::CurrentLine, hdr::KillSlot};
    for (std::uint32_t link = rd32(ws_, hdr::SiLink); rd32(ws_, link) != 0; link = rd32(ws_, link))
      if (link >= siframe::Link) line_slots_.push_back(link - siframe::Link + siframe::Line);
    if (pool_ != 0) {
      if (!is_object_owned_by(pool_, hdr::ObjectPool) || rd8(ws_, pool_ + obj::Type) != ET_POOL) return kPool;
      const std::uint32_t size = rd32(ws_, pool_ + obj::Size);
      const std::uint64_t capacity = rd32(ws_, pool_ + pool::Capacity);
      if (size < pool::Table || pool::Table + 4 * capacity > size) return kPool;
      if (!object_pool_consistent(ws_)) return kPool;
      capacity_ = static_cast<std::uint32_t>(capacity);
    }
    if (int r = check_header()) return r;
    // Objects first: a function's lines are then sound token lines.
    uses_.assign(entries_, 0);
    if (int r = check_objects()) return r;
    if (int r = check_symbols()) return r;
    if (int r = check_uses()) return r;
    if (int r = check_frames()) return r;
    if (int r = check_definition()) return r;
    return check_reference_counts();
  }

  // An open ∇ definition edits a defined function: the slot is the
  // symbol entry of its token, or a frame's record localising it; its
  // lexing state holds only what lasts between lines; the line number is
  // decimal digits.
  int check_definition() const {
    const std::uint16_t state = rd16(ws_, hdr::State);
    if (!(state & st::Defining)) return kOk;
    // Typed in immediate execution or at a ⎕ input: no executed text is
    // under way (an executed line closes the definition it opens), and a
    // level that awaits a value is a ⎕ input's, as its prompt reads it.
    if (state & st::ExecuteRunning) return kDefinition;
    if ((state & st::ValueAwaited) &&
        (rd32(ws_, rd32(ws_, hdr::SiLink)) == 0 || rd8(ws_, hdr::EvalKind) != evk::QuadInput))
      return kDefinition;
    const std::uint32_t slot = rd32(ws_, hdr::DefEntry);
    const std::uint16_t token = rd16(ws_, hdr::DefToken);
    if (!name_in_use(token)) return kDefinition;
    bool found = slot == entry_of_token(token);
    for (std::uint32_t link = rd32(ws_, hdr::SiLink); !found && rd32(ws_, link) != 0; link = rd32(ws_, link)) {
      const std::uint32_t frame = link - siframe::Link;
      const std::uint32_t records =
          static_cast<std::uint32_t>(static_cast<std::int16_t>(rd16(ws_, frame + siframe::Count)) + 1);
      for (std::uint32_t i = 0; i < records && !found; ++i) {
        const std::uint32_t r = frame - siframe::RecordSize * (i + 1);
        found = r == slot && rd8(ws_, r) == kRecName && rd16(ws_, r + 2) == token;
      }
    }
    if (!found) return kDefinition;
    if (!is_function_type(rd8(ws_, slot + sym::Type) & kSymTypeMask) || rd32(ws_, slot + sym::Value) == 0)
      return kDefinition;
    if (rd16(ws_, hdr::LexState) & ~kDefinitionLexBits) return kDefinition;
    if (!decimal(rd32(ws_, hdr::EditLine))) return kDefinition;
    // The line editor finds and inserts lines by their numbers (a closed
    // function is renumbered when it is opened; an open one keeps them):
    // decimal, rising along the chain.
    std::uint64_t last = 0;
    for (std::uint32_t l = rd32(ws_, rd32(ws_, slot + sym::Value) + fnl::Next); l != 0; l = rd32(ws_, l + fnl::Next)) {
      const std::uint32_t n = rd32(ws_, l + fnl::Number);
      if (!decimal(n) || n == 0 || n <= last) return kDefinition;
      last = n;
    }
    return kOk;
  }
  static bool decimal(std::uint32_t n) {
    for (; n != 0; n >>= 4)
      if ((n & 0xF) > 9) return false;
    return true;
  }

  // Each pooled object counts at least the references that will be given
  // up: one for each reference an array holds, one for each method level
  // running on it. Fewer would free it (or find its count 0) while
  // something still refers to it.
  int check_reference_counts() {
    if (pool_ == 0) return kOk;
    if (rd32(ws_, hdr::RunningSymbol) == kMethodLevel) count_level(rd32(ws_, hdr::CurrentInstance));
    for (std::uint32_t link = rd32(ws_, hdr::SiLink); rd32(ws_, link) != 0; link = rd32(ws_, link)) {
      const std::uint32_t frame = link - siframe::Link;
      if (rd32(ws_, frame + siframe::RunningSymbol) == kMethodLevel) count_level(rd32(ws_, frame + siframe::Instance));
    }
    for (const auto& [slot, count] : references_) {
      const std::uint32_t o = rd32(ws_, pool_ + pool::Table + 4 * slot);
      if (o == 0 || !is_live(o)) return kPooledObject;
      if (rd32(ws_, o + pobj::RefCount) < count) return kPooledObject;
    }
    return kOk;
  }
  void count_level(std::uint32_t slot) {
    if (slot != 0) ++references_[slot];
  }

 private:
  // ---- the map of live objects ----------------------------------------------------------

  void map_heap() {
    std::uint64_t off = start_;
    while (off < heap_top_) {
      const std::uint32_t o = static_cast<std::uint32_t>(off);
      if (!(rd8(ws_, o) & kReleased)) {
        live_[o / 4 / 64] |= std::uint64_t(1) << (o / 4 % 64);
        starts_.push_back(o);
      }
      off += rd32(ws_, o + obj::Size) + 4;  // sizes were checked by the integrity check
    }
  }
  // The live object whose bytes hold `place`, or 0.
  std::uint32_t object_holding(std::uint32_t place) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), place);
    if (it == starts_.begin()) return 0;
    const std::uint32_t o = *--it;
    return std::uint64_t(place) < std::uint64_t(o) + rd32(ws_, o + obj::Size) ? o : 0;
  }
  // Whether the word at `place` inside the instance or class `o` is one
  // that owns an object: its display text, or the value of one of its
  // member entries (an object of this interpreter's own; another
  // architecture's holds a handle where the entry count would be).
  bool pooled_owner_place(std::uint32_t o, std::uint32_t place) const {
    if (place == o + pobj::DisplayText) return true;
    if (rd8(ws_, o + pobj::Arch) != 0 || place < o + pobj::Entries) return false;
    const std::uint32_t at = place - o - pobj::Entries;
    return at % mentry::Size == mentry::Value && at / mentry::Size < rd32(ws_, o + pobj::Count);
  }
  bool is_live(std::uint32_t o) const {
    return o >= start_ && o < heap_top_ && (o & 3) == 0 && (live_[o / 4 / 64] >> (o / 4 % 64) & 1);
  }
  // The place an object's owner word and kind lead to.
  std::uint64_t owner_place(std::uint32_t o) const {
    const std::uint32_t owner = rd32(ws_, o - 4);
    switch (rd8(ws_, o + obj::Kind) & 0x0F) {
      case OK_WORD: return owner;
      case OK_STACK: return std::uint64_t(owner) + 2;
      case OK_SYMBOL: return std::uint64_t(owner) + 4;
      case OK_NEXTLINE: return std::uint64_t(owner) + 8;
      default: return ~std::uint64_t(0);  // pooled objects: their slot, checked with the pool
    }
  }
  // Whether `o` is a live object whose one slot is the word at `place`.
  bool is_object_owned_by(std::uint32_t o, std::uint32_t place) const {
    return is_live(o) && owner_place(o) == place;
  }
  // The same, or 0.
  bool holds_nothing_or_owned(std::uint32_t place) const {
    const std::uint32_t o = rd32(ws_, place);
    return o == 0 || is_object_owned_by(o, place);
  }
  bool valid_token(std::uint32_t token) const { return (token & 1) == 0 && token / 2 < entries_; }
  bool name_in_use(std::uint32_t token) const {
    return valid_token(token) && rd8(ws_, entry_of_token(token) + sym::Length) != 0;
  }
  bool valid_slot(std::uint32_t slot) const { return slot == 0 || (pool_ != 0 && slot < capacity_); }
  // A pool slot holding a live object of element type `type`.
  bool live_slot_of(std::uint32_t slot, std::uint8_t type) const {
    if (pool_ == 0 || slot == 0 || slot >= capacity_) return false;
    const std::uint32_t o = rd32(ws_, pool_ + pool::Table + 4 * slot);
    return is_live(o) && rd8(ws_, o + obj::Type) == type;
  }

  // ---- the header ----------------------------------------------------------------------------

  int check_header() {
    const bool si_empty = rd32(ws_, rd32(ws_, hdr::SiLink)) == 0;
    const std::uint16_t state = rd16(ws_, hdr::State);
    if (int r = check_state_word(state & ~st::Defining, si_empty)) return r;
    // Immediate execution traps nothing: a trap word belongs to a
    // function's line or an executed text (at a suspension, to the
    // suspended line, kept for its resumption).
    if (si_empty && (state & (st::NotFunctionLine | st::ExecuteRunning | st::ValueAwaited)) == st::NotFunctionLine &&
        rd32(ws_, hdr::TrapWord) != 0)
      return kStateWord;
    if (rd8(ws_, hdr::OutputBits) & kTransientOutputBits) return kStateWord;
    if (rd8(ws_, hdr::MultiDisplay) != 0) return kStateWord;
    if (rd8(ws_, hdr::MiscBits) & kTransientMiscBits) return kStateWord;
    if (!running_function_sound(rd32(ws_, hdr::RunningSymbol), rd16(ws_, hdr::RunningToken))) return kRunningFunction;

    // Garbage: no released object without a lowest one, none below it,
    // and (the integrity check) those above it adding up to the count.
    const std::uint32_t lowest = rd32(ws_, hdr::LowestReleased);
    if (lowest == 0 && rd32(ws_, hdr::Garbage) != 0) return kGarbageWords;
    if (lowest != 0 && (lowest < start_ || lowest >= heap_top_)) return kGarbageWords;
    bool boundary = lowest == 0;
    for (std::uint64_t off = start_; off < heap_top_;) {
      const std::uint32_t o = static_cast<std::uint32_t>(off);
      if (o == lowest) boundary = true;
      if ((rd8(ws_, o) & kReleased) && (lowest == 0 || o < lowest)) return kGarbageWords;
      off += rd32(ws_, o + obj::Size) + 4;
    }
    if (!boundary) return kGarbageWords;

    // Object words: a token line (current line, kill slot), a message.
    for (std::uint32_t place : {hdr::CurrentLine, hdr::KillSlot}) {
      const std::uint32_t o = rd32(ws_, place);
      if (o != 0 && !is_object_owned_by(o, place)) return kHeaderObject;
    }
    for (std::uint32_t place : {hdr::ErrorMessage, hdr::OwnMessageText}) {
      const std::uint32_t o = rd32(ws_, place);
      if (o != 0 && (!is_object_owned_by(o, place) || check_array(o, o + rd32(ws_, o + obj::Size)) != kOk))
        return kHeaderObject;
    }
    const std::uint32_t line = rd32(ws_, hdr::CurrentLine);
    if (line != 0 && rd32(ws_, hdr::LineCursor) > rd32(ws_, line + obj::Size)) return kHeaderObject;

    if (!register_sound(hdr::TokenRegister)) return kHeaderObject;
    for (std::uint32_t w : {hdr::CurrentInstance, hdr::CallingInstance}) {
      const std::uint32_t slot = rd32(ws_, w);
      if (slot != 0 && !live_slot_of(slot, ET_INSTANCE)) return kInstanceWord;
    }
    // No class is being defined in a saved workspace.
    if (rd32(ws_, hdr::ClassDefining) != 0 || rd16(ws_, hdr::ClassWord) != 0) return kClassWords;
    return kOk;
  }

  // A state word as a level of a saved workspace can hold: nothing of an
  // operation that cannot be under way at a save; the bare immediate
  // state when nothing is suspended.
  static int check_state_word(std::uint16_t state, bool si_empty) {
    if (state & kTransientStateBits) return kStateWord;
    if (si_empty && (state & ~(st::AttentionSeen | st::PassErrors)) != st::NotFunctionLine) return kStateWord;
    return kOk;
  }

  // The running function's symbol and token agree: none in immediate
  // execution; else the entry of the token, the record that saved it
  // when the function localises its own name, or a method's level.
  bool running_function_sound(std::uint32_t symbol, std::uint16_t token) const {
    if (token == 0 || token == 0xFFFF) return symbol == 0 || (symbol - kSymtabStart) % kSymtabEntrySize == 0;
    if (!valid_token(token)) return false;
    return symbol == entry_of_token(token) || symbol == kMethodLevel ||
           (symbol >= sp_ && std::uint64_t(symbol) + siframe::RecordSize <= top_);
  }

  // ---- the symbol table ---------------------------------------------------------------------

  int check_symbols() {
    // The system variables: each entry as a clear workspace makes it, each
    // value (in the entry or the header) within the range its assignment
    // keeps.
    for (int v = 0; v < sysvar::kCount; ++v) {
      const std::uint32_t e = sysvar_entry(v);
      if (rd32(ws_, e + sym::Name) != system_variable_name_word(v) || rd8(ws_, e + sym::Length) != 3 ||
          (rd8(ws_, e + sym::Type) & kSymTypeMask) != SYM_SYSVAR || !sysvar_value_sound(v, e + sym::Value))
        return kSystemVariable;
    }
    const std::uint32_t rl = rd32(ws_, hdr::QuadRL);
    if (rl == 0 || rl > kMaxRL) return kSystemVariable;
    if (!ct_sound(hdr::QuadCT)) return kSystemVariable;
    std::unordered_set<std::string> names;
    for (std::uint32_t i = sysvar::kCount; i < entries_; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      const std::uint32_t length = rd8(ws_, e + sym::Length);
      // A free entry is all zero (its use count aside, which the next
      // name entered there sets): whatever walks the table by its name
      // word or type meets nothing there. The fixed entries past the
      // system variables are never used.
      if (length == 0 || i < kSymtabFixed) {
        if (length != 0 || rd32(ws_, e + sym::Name) != 0 || rd32(ws_, e + sym::Value) != 0 ||
            rd8(ws_, e + sym::Type) != 0)
          return kFreeEntry;
        continue;
      }
      // A name is cut to 30 characters; a long one's object holds them all.
      if (length > kMaxNameLength) return kSymbol;
      if (length > 3) {  // a long name: three characters fit the name word
        const std::uint32_t name = rd32(ws_, e + sym::Name);
        if (!is_object_owned_by(name, e + sym::Name) || rd32(ws_, name + obj::Size) < 8 + length) return kSymbol;
      }
      if (!name_sound(e, length)) return kSymbol;
      // A name has one entry: a look-up finds only the first of two, and
      // what is entered, erased or copied by the name misses the other.
      if (!names.insert(name_text(e, length)).second) return kSymbol;
      if (int r = check_value(e + sym::Value, rd8(ws_, e + sym::Type) & kSymTypeMask)) return r;
    }
    return kOk;
  }

  // The characters of the name of the entry `e` of `length` characters.
  std::string name_text(std::uint32_t e, std::uint32_t length) const {
    const std::uint32_t name = rd32(ws_, e + sym::Name);
    if (length > 3) return std::string(reinterpret_cast<const char*>(ws_ + name + 8), length);
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i) text += static_cast<char>(name >> (16 - 8 * i));
    return text;
  }

  // The name of the entry `e` of `length` characters is one the tokeniser
  // makes and a look-up by name finds: a letter, ⎕ (a system function's)
  // or $ first, then letters, digits, _ and ¯, and $ with any one
  // character after it.
  bool name_sound(std::uint32_t e, std::uint32_t length) const {
    std::uint8_t text[kMaxNameLength];
    const std::uint32_t name = rd32(ws_, e + sym::Name);
    if (length <= 3) {
      for (std::uint32_t i = 0; i < length; ++i) text[i] = static_cast<std::uint8_t>(name >> (16 - 8 * i));
    } else {
      std::memcpy(text, ws_ + name + 8, length);
    }
    if (!cmpalp(text[0]) && text[0] != kQuadChar && text[0] != ich::Dollar) return false;
    for (std::uint32_t i = text[0] == ich::Dollar ? 2 : 1; i < length; ++i) {
      if (text[i] == ich::Dollar) ++i;
      else if (!name_char(text[i])) return false;
    }
    return true;
  }

  // The value word at `place` of system variable `v` (its entry's, or a
  // local record's that saved it).
  bool sysvar_value_sound(int v, std::uint32_t place) const {
    const std::uint32_t value = rd32(ws_, place);
    switch (v) {
      case sysvar::LX:
      case sysvar::FC: {
        if (value == 0) return true;
        if (!is_object_owned_by(value, place) || check_array(value, value + rd32(ws_, value + obj::Size)) != kOk)
          return false;
        const std::uint8_t type = rd8(ws_, value + obj::Type);
        if (v == sysvar::LX) return type != ET_OBJREF && type != ET_NESTED;
        return type == ET_CHAR && rd16(ws_, value + obj::Rank4) == 4 && rd32(ws_, value + obj::Shape) <= kMaxFCLength;
      }
      case sysvar::IO: return value <= 1;
      case sysvar::PP: return value >= 1 && value <= kMaxPP;
      case sysvar::PW: return value >= kMinPW && value <= kMaxPW;
      case sysvar::CS: return value <= kMaxCS;
      case sysvar::PR: return value <= kMaxPR || value == kNoPR;
      default: return true;  // ⎕RL ⎕CT ⎕HT keep their values elsewhere
    }
  }

  // ⎕CT as kept at `at` (80-bit): not negative and below 1.
  bool ct_sound(std::uint32_t at) const { return load_x80(ws_ + at).exp_word < kOneExponent; }

  // The value in the word at `place` (a symbol's or a saved local's) as
  // a name of `type` holds it.
  int check_value(std::uint32_t place, std::uint8_t type) const {
    const std::uint32_t value = rd32(ws_, place);
    switch (type) {
      case SYM_UNDEF:
      case SYM_SYSVAR:
      case SYM_SYSFN:
      case SYM_SYSFN0: return kOk;
      case SYM_VAR:
      case SYM_LABEL:
      case SYM_CLASS:
        if (!is_object_owned_by(value, place)) return kSymbol;
        return check_array(value, value + rd32(ws_, value + obj::Size));
      case SYM_GROUP:
        if (!is_object_owned_by(value, place)) return kSymbol;
        return group_sound(value) ? kOk : kGroup;
      case SYM_SHARED:
      case SYM_OPERAND: return is_object_owned_by(value, place) ? kOk : kSymbol;
      default: return is_function_type(type) ? check_function(value, place, type) : kSymbol;
    }
  }

  // A group's member list as )GROUP writes it and )GRP, )COPY and )ERASE
  // walk it: its length at +8 and the text from +12 inside the object,
  // each member a run of non-blanks followed by one blank, the last too.
  bool group_sound(std::uint32_t g) const {
    const std::uint32_t size = rd32(ws_, g + obj::Size);
    const std::uint32_t length = rd32(ws_, g + kGroupLength);
    if (size < kCheckGroupText || length == 0 || length > size - kCheckGroupText) return false;
    bool in_name = false;
    std::uint32_t name_length = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      const bool blank = rd8(ws_, g + kCheckGroupText + i) == kBlank;
      if (blank && !in_name) return false;
      if (!blank && ++name_length > kMaxNameLength) return false;
      if (blank) name_length = 0;
      in_name = !blank;
    }
    return !in_name;
  }

  // Every entry counts at least the uses that will be given up: one for
  // each symbol token of a token line (its label and its statements'
  // tokens, as releasing the line gives them up), one for the value of a
  // global variable or group. Fewer would free the entry while a line
  // still names it.
  int check_uses() const {
    for (std::uint32_t i = kSymtabFixed; i < entries_; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      const std::uint8_t type_byte = rd8(ws_, e + sym::Type);
      const std::uint8_t type = type_byte & kSymTypeMask;
      if (type == SYM_SYSVAR) continue;
      std::uint32_t needed = uses_[i];
      if ((type == SYM_VAR || type == SYM_GROUP) && !(type_byte & kSymLocalFlag) && rd32(ws_, e + sym::Value) != 0)
        ++needed;
      if (needed == 0) continue;
      if (rd8(ws_, e + sym::Length) == 0 || rd16(ws_, e + sym::Uses) < needed) return kUses;
    }
    return kOk;
  }

  // The two bytes at `at` of a header line: a name in use, no system name.
  bool header_name_sound(std::uint32_t at) const {
    const std::uint32_t token = (std::uint32_t(rd8(ws_, at)) << 8) | rd8(ws_, at + 1);
    if (!name_in_use(token)) return false;
    const std::uint8_t t = rd8(ws_, entry_of_token(token) + sym::Type) & kSymTypeMask;
    return t != SYM_SYSFN && t != SYM_SYSFN0;
  }

  // A function or operator whose header line is `header`, owned by the
  // word at `place`: a header line, then body lines each owned by the
  // line before it.
  int check_function(std::uint32_t header, std::uint32_t place, std::uint8_t type) const {
    if (!is_object_owned_by(header, place)) return kFunction;
    const std::uint8_t marks = rd8(ws_, header + fnl::Marks);
    if (!(marks & kHoldsTokenLines) || !(marks & fnmark::Header)) return kFunction;
    // The header word: the valence code (0 niladic, 1 monadic, 2 dyadic;
    // an operator's derived function takes a right argument) and the
    // result mark, nothing else.
    const std::uint16_t word = rd16(ws_, header + fnl::HeaderWord);
    const bool op = type >= SYM_OP_FIRST && type <= SYM_OP_LAST;
    if ((word & 0xFF) > 2 || (word & 0x7F00) != 0 || (op && (word & 0xFF) == 0)) return kFunction;
    // The names a call reads from the header, at the places it reads them
    // (result; left argument, own name, right argument; an operator's
    // [L] ( F OP [G] ) R; then the locals, each after its separator):
    // inside the header's statement, each a name in use and no system name.
    if (get_le16(ws_, header + tl::Body) == kLongLengthMark) return kFunction;
    const std::uint32_t statement_end = header + tl::Body + get_statement_length(ws_, header + tl::Body);
    const std::uint32_t locals = rd16(ws_, header + fnl::Locals);
    const HeaderNamePlaces names = header_name_places(header, word, static_cast<std::uint16_t>(locals), type);
    if (names.end > statement_end) return kFunction;
    for (std::uint32_t i = 0; i < names.count; ++i)
      if (!header_name_sound(names.at[i])) return kFunction;
    for (std::uint32_t i = 0, cursor = names.locals; i < locals; ++i, cursor += 3)
      if (!header_name_sound(cursor + 1)) return kFunction;
    std::uint32_t line = header;
    for (std::uint32_t next; (next = rd32(ws_, line + fnl::Next)) != 0; line = next) {
      if (!is_object_owned_by(next, line + fnl::Next)) return kFunction;
      const std::uint8_t m = rd8(ws_, next + fnl::Marks);
      if (!(m & kHoldsTokenLines) || (m & fnmark::Header)) return kFunction;
    }
    return kOk;
  }

  // ---- objects ------------------------------------------------------------------------------

  int check_objects() {
    for (std::uint64_t off = start_; off < heap_top_;) {
      const std::uint32_t o = static_cast<std::uint32_t>(off);
      off += rd32(ws_, o + obj::Size) + 4;
      if (!is_live(o)) continue;
      if (int r = check_object(o)) return r;
    }
    return kOk;
  }

  // Whether `at` is a name's record among the local records of a frame
  // of the state indicator (the chain walked while its links rise within
  // the stack; check_frames judges the frames themselves).
  bool is_local_record(std::uint32_t at) const {
    std::uint32_t previous = 0;
    for (std::uint32_t link = rd32(ws_, hdr::SiLink);
         link > previous && link >= sp_ + siframe::Link && std::uint64_t(link) + 4 <= top_ && rd32(ws_, link) != 0;
         link = rd32(ws_, link)) {
      previous = link;
      const std::uint32_t frame = link - siframe::Link;
      const std::uint32_t records =
          static_cast<std::uint32_t>(static_cast<std::int16_t>(rd16(ws_, frame + siframe::Count)) + 1);
      if (records > 0x8000 || std::uint64_t(siframe::RecordSize) * records > frame - sp_) return false;
      if (at < frame && at >= frame - siframe::RecordSize * records && (frame - at) % siframe::RecordSize == 0)
        return rd8(ws_, at) == kRecName;
    }
    return false;
  }

  int check_object(std::uint32_t o) {
    const std::uint8_t kind = rd8(ws_, o + obj::Kind) & 0x0F;
    const std::uint32_t owner = rd32(ws_, o - 4);
    const std::uint32_t end = o + rd32(ws_, o + obj::Size);
    // Spare slots are trusted by appends, releases and compaction: only on
    // a nested vector that holds them whole, where a compaction reaches.
    if (rd8(ws_, o + obj::Flags1) & kSpareSlots) {
      const std::uint32_t lowest = rd32(ws_, hdr::LowestReleased);
      if (lowest == 0 || o < lowest || kind == OK_INSTANCE || kind == OK_CLASS ||
          (rd8(ws_, o + obj::Flags1) & kHoldsTokenLines) || !spare_slots_sound(o, end - o, ws_))
        return kGarbageWords;
    }
    // An object owned by a stack entry has it in the stack or the token
    // register; a line's next line is owned by a token line.
    if (kind == OK_STACK && owner != hdr::TokenRegister && (owner < sp_ || std::uint64_t(owner) + 6 > top_))
      return kOwner;
    // The entry says that it owns the object, or popping it would leave
    // the object behind and writing the entry again lose it.
    if (kind == OK_STACK && !(rd8(ws_, owner + se::Class) & kOwnsObject)) return kOwner;
    if (kind == OK_NEXTLINE && (!is_live(owner) || !(rd8(ws_, owner + obj::Flags1) & kHoldsTokenLines)))
      return kOwner;
    // An object owned from inside an instance or class is owned through a
    // word that releasing it gives up.
    if (kind == OK_WORD && owner > start_ - 4) {
      const std::uint32_t holder = object_holding(owner);
      const std::uint8_t holder_kind = holder ? rd8(ws_, holder + obj::Kind) & 0x0F : 0;
      if ((holder_kind == OK_INSTANCE || holder_kind == OK_CLASS) && !pooled_owner_place(holder, owner)) return kOwner;
    }
    // Compaction moves every object and rewrites the one slot its owner
    // word and kind name: that slot holds the object (a pooled object's
    // slot is the pool's, checked with the pool).
    if (kind != OK_INSTANCE && kind != OK_CLASS) {
      const std::uint64_t slot = owner_place(o);
      if (slot + 4 > top_ || rd32(ws_, static_cast<std::uint32_t>(slot)) != o) return kOwner;
    }
    if (rd8(ws_, o + obj::Flags1) & kHoldsTokenLines) {
      // Compaction tells a line's next line where the line went: any line
      // (a typed one, a copy a level runs) has none or one it owns.
      const std::uint32_t next = rd32(ws_, o + fnl::Next);
      if (next != 0 && !is_object_owned_by(next, o + fnl::Next)) return kTokenLine;
      if (int r = check_token_line(o, end)) return r;
      count_uses(o);
      return kOk;
    }
    if (kind == OK_WORD && std::find(line_slots_.begin(), line_slots_.end(), owner) != line_slots_.end())
      return check_token_line(o, end);
    if (kind == OK_INSTANCE || kind == OK_CLASS) return check_pooled(o, kind == OK_CLASS ? ET_CLASS : ET_INSTANCE);
    // Objects whose contents are not an array: a long name's, a group's,
    // a shared variable's, an operand's.
    if (kind == OK_WORD && owner >= kSymtabStart && owner < start_ - 4) return kOk;
    // The owner is a symbol entry, or the record in which a suspended
    // function keeps the outer meaning of a name it localised.
    if (kind == OK_SYMBOL && ((owner >= kBucketArea && owner < start_ - 4) || is_local_record(owner))) {
      const std::uint8_t type = rd8(ws_, owner + sym::Type) & kSymTypeMask;
      if (type == SYM_SHARED || type == SYM_GROUP || type == SYM_OPERAND) return kOk;
    }
    switch (rd8(ws_, o + obj::Type)) {
      case ET_POOL: return o == pool_ ? kOk : kPool;
      case ET_CLASS:
      case ET_INSTANCE: return kPooledObject;  // not in the pool
      case ET_DERIVED: return check_derived(o, end);
      default: {
        // Each live array once, its nested items with it: the references
        // to pooled objects it holds are counted when it says they are.
        counting_ = (rd8(ws_, o + obj::Flags1) & kRefsCounted) != 0;
        const int r = check_array(o, end);
        counting_ = false;
        return r;
      }
    }
  }

  // An array at `a` that ends by `limit`: its type, rank and shape within
  // its size; references to slots of the pool; nested items inside it, at
  // any depth the interpreter builds (⊂ in a loop nests as deep as the
  // workspace holds). The items wait in a work list rather than on the C++
  // stack, and the visits are bounded by the array's size: items of a
  // sound array lie apart, each at least 12 bytes, so more visits than that
  // means items shared over and over, which could take for ever.
  int check_array(std::uint32_t a, std::uint64_t limit) const {
    const std::uint32_t whole = rd32(ws_, a + obj::Size);
    std::uint32_t visits_left = whole / 12 + 1;
    pending_.clear();
    pending_.push_back({a, limit});
    while (!pending_.empty()) {
      const ArrayPlace item = pending_.back();
      pending_.pop_back();
      if (visits_left-- == 0) return kArray;
      if (int r = check_one_array(item.at, item.limit)) return r;
    }
    return kOk;
  }

  // One array of check_array: its own words, its items queued.
  int check_one_array(std::uint32_t a, std::uint64_t limit) const {
    const std::uint32_t size = rd32(ws_, a + obj::Size);
    if (size < 12 || (size & 3) || a + std::uint64_t(size) > limit) return kArray;
    const std::uint32_t rank4 = rd16(ws_, a + obj::Rank4);
    if (rank4 & 3 || rank4 / 4 > kMaxRank || 12 + std::uint64_t(rank4) > size) return kArray;
    std::uint64_t n = 1;
    for (std::uint32_t i = 0; i < rank4 / 4; ++i) {
      n *= rd32(ws_, a + obj::Shape + 4 * i);
      if (n > 0xFFFFFFFFu) return kArray;
    }
    const std::uint32_t type = rd8(ws_, a + obj::Type);
    std::uint64_t bytes;
    switch (type) {
      case ET_BOOL: bytes = (n + 31) / 32 * 4; break;
      case ET_INT:
      case ET_OBJREF: bytes = 4 * n; break;
      case ET_FLOAT: bytes = 8 * n; break;
      case ET_CHAR: bytes = n; break;
      case ET_WIDE16: bytes = 16 * n; break;
      case ET_NESTED: bytes = 4 * n; break;
      case ET_INDEXVEC:
        if (rank4 != 4) return kArray;
        bytes = 4;
        break;
      default: return kArray;
    }
    const std::uint32_t data = a + obj::Shape + rank4;
    if (data + bytes > a + std::uint64_t(size)) return kArray;
    if (type == ET_OBJREF) {
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t slot = rd32(ws_, data + 4 * static_cast<std::uint32_t>(i));
        if (!valid_slot(slot)) return kArray;
        if (counting_ && slot != 0) ++references_[slot];
      }
    } else if (type == ET_NESTED && n == 0) {
      // An empty nested array carries its prototype item where the
      // offsets would begin.
      if (data < a + size) pending_.push_back({data, a + std::uint64_t(size)});
    } else if (type == ET_NESTED) {
      // Queued last first, so that the items are checked in order.
      for (std::uint64_t i = n; i-- > 0;) {
        const std::uint32_t rel = rd32(ws_, data + 4 * static_cast<std::uint32_t>(i));
        if (rel < data + bytes - a || (rel & 3) || std::uint64_t(rel) + 12 > size) return kArray;
        pending_.push_back({a + rel, a + std::uint64_t(size)});
      }
    }
    return kOk;
  }

  // A derived function: its size, and the array or derived function it
  // may embed, one inside the other as deep as they go (each lies inside
  // the one before, so the walk ends).
  int check_derived(std::uint32_t d, std::uint64_t limit) const {
    for (;;) {
      const std::uint32_t size = rd32(ws_, d + obj::Size);
      if (size < 12 || d + std::uint64_t(size) > limit) return kDerived;
      if (size <= kDerivedMinSize) return kOk;
      const std::uint32_t inner = d + kDerivedEmbedded;
      const std::uint8_t cls = rd8(ws_, d + kDerivedOperandClass);
      if (cls == kEmbeddedArray) return check_array(inner, d + std::uint64_t(size));
      if (rd8(ws_, inner + obj::Type) != ET_DERIVED || inner + 12 > d + std::uint64_t(size)) return kOk;
      limit = d + std::uint64_t(size);
      d = inner;
    }
  }

  // A token line ending by `end`: its label, its statements each with
  // its head, and each statement's tokens read from the right as the
  // engine reads them, ending exactly at the head (walk_token_line); each
  // symbol token a name in use.
  int check_token_line(std::uint32_t line, std::uint32_t end) const {
    // A header's names are localised by a call: none is a system function.
    const bool header = (rd8(ws_, line + fnl::Marks) & (kHoldsTokenLines | fnmark::Header)) ==
                        (kHoldsTokenLines | fnmark::Header);
    const bool ok = walk_token_line(ws_, line, end, [&](std::uint32_t at, bool label) {
      if (label) {
        // A label is localised by a call: a name of the workspace's own.
        const std::uint32_t token = rd16(ws_, at);
        if (!name_in_use(token) || token / 2 < kSymtabFixed) return false;
        const std::uint8_t type = rd8(ws_, entry_of_token(token) + sym::Type) & kSymTypeMask;
        return type != SYM_SYSVAR && type != SYM_SYSFN && type != SYM_SYSFN0;
      }
      const std::uint32_t token = (std::uint32_t(rd8(ws_, at)) << 8) | rd8(ws_, at + 1);
      if (!name_in_use(token)) return false;
      const std::uint8_t type = rd8(ws_, entry_of_token(token) + sym::Type) & kSymTypeMask;
      return !header || (type != SYM_SYSFN && type != SYM_SYSFN0);
    });
    return ok ? kOk : kTokenLine;
  }

  // Counts the symbol tokens of the sound token line `line` against their
  // entries, as releasing it gives them up.
  void count_uses(std::uint32_t line) {
    if (const std::uint32_t label = rd16(ws_, line + tl::Label)) ++uses_[label / 2];
    for (std::uint32_t s = line + tl::Body; get_le16(ws_, s) != 0; s += get_statement_length(ws_, s)) {
      const std::uint32_t first = s + statement_head(statement_is_long(ws_, s));
      for (std::uint32_t cursor = s + get_statement_length(ws_, s); cursor > first;) {
        const std::uint8_t b = rd8(ws_, cursor - 1);
        if (!(b & 1)) {
          ++uses_[((std::uint32_t(rd8(ws_, cursor - 2)) << 8) | b) / 2];
          cursor -= 2;
          continue;
        }
        --cursor;
        skip_token_back(ws_, first, cursor, b);
      }
    }
  }

  // An instance or class: its header within its size, its class or
  // parent, name, display text and member entries.
  int check_pooled(std::uint32_t o, std::uint8_t type) const {
    if (rd8(ws_, o + obj::Type) != type) return kPooledObject;
    const std::uint32_t size = rd32(ws_, o + obj::Size);
    if (size < pobj::HeaderSize) return kPooledObject;
    const bool apl = rd8(ws_, o + pobj::Arch) == 0;
    // Another architecture's object holds its handle in place of the count.
    const std::uint64_t count = apl ? rd32(ws_, o + pobj::Count) : 0;
    if (pobj::Entries + mentry::Size * count > size) return kPooledObject;
    if (type == ET_INSTANCE) {
      // Class slot 0: an instance detached from another architecture at a load.
      const std::uint32_t cls = rd32(ws_, o + pobj::ClassSlot);
      if (apl && cls != 0 && !live_slot_of(cls, ET_CLASS)) return kPooledObject;
    } else {
      const std::uint32_t parent = rd32(ws_, o + pobj::ParentSlot);
      if (parent != 0 && !live_slot_of(parent, ET_CLASS)) return kPooledObject;
    }
    // The class-name symbol a class has, and an APL instance keeps for its
    // display: an entry of the table.
    const std::uint32_t name = rd32(ws_, o + pobj::NameSymbol);
    if ((apl || type == ET_CLASS) && name != 0 &&
        (name % kSymtabEntrySize != 0 || name / kSymtabEntrySize >= entries_))
      return kPooledObject;
    const std::uint32_t text = rd32(ws_, o + pobj::DisplayText);
    if (text != 0 && (!is_object_owned_by(text, o + pobj::DisplayText) ||
                      check_array(text, text + rd32(ws_, text + obj::Size)) != kOk))
      return kPooledObject;
    if (!apl) return kOk;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t e = o + pobj::Entries + mentry::Size * i;
      if (!valid_token(rd16(ws_, e + mentry::Token))) return kPooledObject;
      if (rd8(ws_, e + mentry::Access) & ~(kPrivate | kClassWide | kReadOnly)) return kPooledObject;
      const std::uint8_t kind = rd8(ws_, e + mentry::Kind);
      // A method, a property or a member without a value.
      if (!is_function_type(kind) && kind != SYM_VAR && kind != SYM_UNDEF) return kPooledObject;
      const std::uint32_t place = e + mentry::Value;
      const std::uint32_t value = rd32(ws_, place);
      if (value == 0) continue;
      if (is_function_type(kind)) {
        if (check_function(value, place, kind)) return kPooledObject;
      } else if (!is_object_owned_by(value, place) ||
                 check_array(value, value + rd32(ws_, value + obj::Size)) != kOk) {
        return kPooledObject;
      }
    }
    return kOk;
  }

  // ---- the state indicator -----------------------------------------------------------------

  // Each frame (the chain itself was checked before the image was copied
  // in): its words as the header's are checked, and its local records.
  // The stack entries of one level, from `low` up to `high`: the primer
  // on top, and each that owns an object owns it through its value word.
  // An executed text's level (`text_level`) holds its text instead.
  bool entries_sound(std::uint32_t low, std::uint32_t high, bool text_level = false) const {
    // A command run from executed text was saved while the text lay in
    // place of the level's entries: there are none to check.
    if (text_level) return low <= high;
    if (low > high || (high - low) % kStackEntrySize != 0) return false;
    // A level's entries begin (at the top) with the primer, where the
    // release of a level's entries stops.
    if (high > low && !(rd8(ws_, high - kStackEntrySize + se::Class) == primer.cls &&
                        (rd32(ws_, high - kStackEntrySize + se::Value) & 0xFF) == 0))
      return false;
    for (std::uint32_t e = low; e + kStackEntrySize <= high; e += kStackEntrySize) {
      if ((rd8(ws_, e + se::Class) & kOwnsObject) && !is_object_owned_by(rd32(ws_, e + se::Value), e + se::Value))
        return false;
      if (!value_fits_class(e)) return false;
    }
    return true;
  }

  // The value word of the entry (or token register) at `at` as its class
  // has the engine read it: a system name's entry holds ⍞ or ⎕ (an odd
  // one-byte token) or the token of a system variable or shared name.
  bool value_fits_class(std::uint32_t at) const {
    if ((rd8(ws_, at + se::Class) & kClassMask) != TC_SPECIAL) return true;
    const std::uint32_t value = rd32(ws_, at + se::Value);
    const std::uint8_t tag = value & 0xFF;
    if (tag & 1) return tag == kQuoteQuadTag || tag == kQuadTag;
    const std::uint32_t token = value & 0xFFFF;
    if (!name_in_use(token)) return false;
    const std::uint8_t type = rd8(ws_, entry_of_token(token) + sym::Type) & kSymTypeMask;
    return (type == SYM_SYSVAR && is_sysvar_token(token)) || type == SYM_SHARED;
  }

  int check_frames() const {
    std::uint32_t low = sp_;
    // The entries the level below must hold above its stack pointer: a
    // defined function's return writes its result into the third.
    std::uint32_t needed = 0;
    // The kind of the level each frame ends (the newest is the header's,
    // each older one saved by the frame above it).
    std::uint8_t kind = rd8(ws_, hdr::RunningSymType) & kSymTypeMask;
    // The chain ends at the zero word under the top, where an emptied
    // state indicator's head points again.
    std::uint32_t last = rd32(ws_, hdr::SiLink);
    while (rd32(ws_, last) != 0) last = rd32(ws_, last);
    if (last != top_ - 4) return kFrame;
    bool first = true;
    std::uint32_t newer = 0;  // the frame above, whose saved words are the level's
    for (std::uint32_t link = rd32(ws_, hdr::SiLink); rd32(ws_, link) != 0; link = rd32(ws_, link)) {
      if (link < low + siframe::Link) return kFrame;
      const std::uint32_t frame = link - siframe::Link;
      const std::uint32_t records = static_cast<std::uint32_t>(static_cast<std::int16_t>(rd16(ws_, frame + siframe::Count)) + 1);
      if (records > 0x8000 || std::uint64_t(siframe::RecordSize) * records > frame - low) return kFrame;
      const bool text_level = low == sp_ && (rd16(ws_, hdr::State) & st::ExecuteRunning) &&
                              (rd32(ws_, hdr::TrapWord) & kTrapTokenising);
      // A level runs executed text or input (kind variable) or a defined
      // function: its return takes the way its kind says.
      const std::uint16_t running = first ? rd16(ws_, hdr::RunningToken) : rd16(ws_, newer + siframe::RunningToken);
      if (kind != SYM_VAR && (!is_function_type(kind) || running == 0)) return kFrame;
      first = false;
      newer = frame;
      const std::uint32_t high = frame - siframe::RecordSize * records;
      if (!entries_sound(low, high, text_level)) return kFrame;
      if (high - low < needed) return kCallerEntries;
      low = rd32(ws_, frame + siframe::StackPointer);
      if (low < link || low > top_ - 4) return kFrame;
      needed = kind == SYM_VAR ? 0 : kReturnEntries;
      kind = rd8(ws_, frame + siframe::SymType) & kSymTypeMask;
    }
    if (!entries_sound(low, top_ - 4)) return kFrame;
    if (top_ - 4 - low < needed) return kCallerEntries;
    std::vector<bool> localised(entries_, false);
    std::uint32_t link = rd32(ws_, hdr::SiLink);
    for (; rd32(ws_, link) != 0; link = rd32(ws_, link)) {
      if (link < sp_ + siframe::Link) return kFrame;
      const std::uint32_t frame = link - siframe::Link;
      const std::uint16_t saved_state = rd16(ws_, frame + siframe::State);
      if (check_state_word(saved_state, false)) return kFrame;
      // The oldest level was called from immediate execution.
      if (rd32(ws_, rd32(ws_, link)) == 0 &&
          (saved_state & (st::NotFunctionLine | st::ExecuteRunning | st::ValueAwaited)) != st::NotFunctionLine)
        return kFrame;
      if (!running_function_sound(rd32(ws_, frame + siframe::RunningSymbol), rd16(ws_, frame + siframe::RunningToken)))
        return kFrame;
      if (!holds_nothing_or_owned(frame + siframe::Pending)) return kFrame;
      // A level keeps an error message only with the ⎕ET it saved: without
      // one, its return would leave the message to no one.
      const std::uint32_t pending = rd32(ws_, frame + siframe::Pending);
      if (static_cast<std::int16_t>(rd16(ws_, frame + siframe::Et1)) < 0 && pending != 0 &&
          is_object_owned_by(pending, frame + siframe::Pending))
        return kFrame;
      const std::uint32_t line = rd32(ws_, frame + siframe::Line);
      if (line != 0) {
        if (!is_object_owned_by(line, frame + siframe::Line)) return kFrame;
        // The cursor's top bit says the line was being traced.
        if ((rd32(ws_, frame + siframe::Cursor) & ~siframe::CursorTraced) > rd32(ws_, line + obj::Size)) return kFrame;
      }
      if (!register_sound(frame + siframe::Register)) return kFrame;
      const std::uint32_t saved_sp = rd32(ws_, frame + siframe::StackPointer);
      if (saved_sp < sp_ || saved_sp > top_) return kFrame;
      const std::uint32_t instance = rd32(ws_, frame + siframe::Instance);
      if (instance != 0 && !live_slot_of(instance, ET_INSTANCE)) return kFrame;
      const std::uint32_t records = static_cast<std::uint32_t>(static_cast<std::int16_t>(rd16(ws_, frame + siframe::Count)) + 1);
      if (records > 0x8000 || std::uint64_t(siframe::RecordSize) * records > frame - sp_) return kFrame;
      for (std::uint32_t i = 0; i < records; ++i) {
        const std::uint32_t r = frame - siframe::RecordSize * (i + 1);
        if (!record_sound(r, frame)) return kFrame;
        if (rd8(ws_, r) == kRecName || rd8(ws_, r) == kRecLabel) localised[rd16(ws_, r + 2) / 2] = true;
      }
    }
    // A name marked local is one a frame's record gives back on return
    // (else nothing would ever unmark it); a label is always local.
    for (std::uint32_t i = kSymtabFixed; i < entries_; ++i) {
      const std::uint32_t e = kSymtabStart + kSymtabEntrySize * i;
      if (rd8(ws_, e + sym::Length) == 0) continue;
      const std::uint8_t type_byte = rd8(ws_, e + sym::Type);
      if ((type_byte & kSymLocalFlag) && !localised[i]) return kFrame;
      if ((type_byte & kSymTypeMask) == SYM_LABEL && !(type_byte & kSymLocalFlag)) return kFrame;
    }
    return kOk;
  }

  // A token register (the header's, or one a frame saved): an object it
  // owns is owned through its value word; its value fits its class.
  bool register_sound(std::uint32_t at) const {
    const std::uint32_t v = rd32(ws_, at + se::Value);
    if (!value_fits_class(at)) return false;
    return !(rd8(ws_, at + se::Class) & kOwnsObject) || v == 0 || is_object_owned_by(v, at + se::Value);
  }

  // A local record of the frame at `frame`: what its return puts back is
  // what the name (or system variable) can hold.
  bool record_sound(std::uint32_t r, std::uint32_t frame) const {
    const std::uint8_t kind = rd8(ws_, r);
    switch (kind) {
      case kRecEmpty: return true;
      case kRecControl: return holds_nothing_or_owned(r + 4);
      case kRecName:
      case kRecRL:
      case kRecCT:
      case kRecHT:
      case kRecLabel: break;
      default: return false;
    }
    const std::uint32_t token = rd16(ws_, r + 2);
    if (!name_in_use(token)) return false;
    // A system variable's return puts the saved type back in its entry.
    if (is_sysvar_token(token) && rd8(ws_, r + 8) != SYM_SYSVAR) return false;
    // ⎕RL ⎕CT ⎕HT are saved by records of their own: ⎕RL's value in the
    // record, ⎕CT's and ⎕HT's in the frame.
    if (kind == kRecRL) {
      const std::uint32_t rl = rd32(ws_, r + 4);
      return token == sysvar_token(sysvar::RL) && rl != 0 && rl <= kMaxRL;
    }
    if (kind == kRecCT) return token == sysvar_token(sysvar::CT) && ct_sound(frame + siframe::Ct);
    if (kind == kRecHT) return token == sysvar_token(sysvar::HT);
    if (is_sysvar_token(token)) {
      // A system variable localised by name: the value word it gets back.
      const int v = sysvar_index_of_token(token);
      return kind == kRecName && v != sysvar::RL && v != sysvar::CT && v != sysvar::HT &&
             sysvar_value_sound(v, r + 4);
    }
    // The saved value goes back to the name with the saved type.
    const std::uint8_t saved_type = rd8(ws_, r + 8) & kSymTypeMask;
    return check_value(r + 4, saved_type) == kOk;
  }

  Ws ws_;
  std::uint32_t heap_top_, top_, sp_, pool_, entries_, start_;
  std::uint32_t capacity_ = 0;
  std::vector<std::uint64_t> live_;
  std::vector<std::uint32_t> starts_;  // the live objects, in order
  std::vector<std::uint32_t> line_slots_;
  std::vector<std::uint32_t> uses_;  // symbol tokens of token lines, by entry
  // The items check_array has still to check, each with the end of the
  // array that holds it.
  struct ArrayPlace {
    std::uint32_t at;
    std::uint64_t limit;
  };
  mutable std::vector<ArrayPlace> pending_;
  // References to pooled objects by slot, counted while `counting_`.
  mutable std::map<std::uint32_t, std::uint32_t> references_;
  mutable bool counting_ = false;  // visits the array being checked may still take
};

}  // namespace

int check_loaded_image(Ws ws) { return Checker(ws).run(); }

}  // namespace zema
