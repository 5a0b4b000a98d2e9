// The local task's answers to the front end's workspace questions
// (host/workspace_queries.h). Each runs on the task thread through
// InWorkspace while the interpreter waits for input, on the interpreter's
// own routines; names and texts are turned between the display font and
// the internal set here. Offsets the front end hands back are checked
// before they are read.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/array_export.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/classes.h"
#include "interpreter/engine/function_object.h"
#include "interpreter/engine/instances.h"
#include "interpreter/output/show.h"
#include "interpreter/session/object_access.h"
#include "interpreter/sysfns/class_access.h"
#include "interpreter/sysfns/class_functions.h"
#include "interpreter/sysfns/commands.h"
#include "interpreter/sysfns/definitions.h"
#include "interpreter/sysfns/names.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/integrity.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/stack.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "interpreter/workspace/workspace.h"
#include "program/local_task.h"

namespace zema {

namespace {

// Answers the front end's workspace questions for the local task. Most methods turn their names
// and texts from the display font to the internal set, run a lambda on the task's workspace
// through InWorkspace, and turn what comes back into the display font. Offsets the front end
// passes in (symbol entries, value objects, instance slots) are checked with valid_entry,
// known_value or object_slot_live before anything at them is read. Interpreter errors become
// result codes, through code_in_workspace or a local try block; without a workspace the answers
// are kNoWorkspace, 0, false or empty. OpenSymbolTable and GetNextSymbol share symbolCursor_, so a
// walk starts with OpenSymbolTable.
constexpr int kNoWorkspace = kFileIoError;
// FindSymbol checks the same bound, while AssignVariable and GetFullNameInformation allow up to
// 255 characters instead.
constexpr std::size_t kMaxName = 100;
// 10 × 260 = 2600 bytes: GetQuadMount turns all of them, and SetQuadMount cuts its text to this
// length.
constexpr std::uint32_t kMountBytes = 10 * 260;
// The most an export text may take in host memory.
constexpr std::size_t kMaxExportText = 64u << 20;

// `text` with every character turned by `turn` (fontin: display font to
// internal; fontout: back); carriage returns and line feeds stay as they
// are.
std::string turned(std::string_view text, std::uint8_t (*turn)(int)) {
  std::string out;
  // One byte in gives one byte out, so the output is exactly as long as the input.
  out.reserve(text.size());
  for (char c : text) {
    // The cast to an unsigned byte makes characters at or above 0x80 reach `turn` as 128–255, not
    // as negative ints.
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(b == '\r' || b == '\n' ? c : static_cast<char>(turn(b)));
  }
  return out;
}
std::string to_internal(std::string_view display) { return turned(display, fontin); }
std::string to_display(std::string_view internal) { return turned(internal, fontout); }
// A name for the interpreter: at most 100 characters, else no name (an
// empty one, which every routine refuses).
std::string name_in(std::string_view display) { return display.size() > kMaxName ? std::string() : to_internal(display); }

// Whether `entry` is the offset of a symbol-table entry (fixed or hashed).
// Without a workspace, against the largest table any workspace has.
bool valid_entry(SymbolEntry entry, Ws ws = nullptr) {
  // Outside InWorkspace this rejects offsets that no workspace could hold; callers then check
  // again inside, against the real entry count. For example, kSymtabStart + 3 × kSymtabEntrySize
  // passes when the table has more than 3 entries, and kSymtabStart + 1 fails the modulo test.
  const std::uint32_t entries = ws ? symtab_entries(ws) : kMaxSymtabEntries;
  return entry >= kSymtabStart && entry < kSymtabStart + entries * kSymtabEntrySize &&
         (entry - kSymtabStart) % kSymtabEntrySize == 0;
}
std::uint8_t entry_type(SymbolEntry entry, Ws ws) { return rd8(ws, entry + sym::Type) & kSymTypeMask; }
// The value object of a variable entry, 0 otherwise; the front end reads
// it by its size, so spare slots an append left in it close first.
std::uint32_t variable_value(SymbolEntry entry, Ws ws) {
  // Invalid offsets and entries that are not variables give 0, which callers treat as no value.
  if (!valid_entry(entry, ws) || entry_type(entry, ws) != SYM_VAR) return 0;
  const std::uint32_t value = rd32(ws, entry + sym::Value);
  if (value != 0) close_spare_slots(value, ws);
  return value;
}
// Whether `value` is the value of a variable in the symbol table: the only
// value objects the front end is given.
bool known_value(WsObject value, Ws ws) {
  if (!value) return false;
  // A linear scan of every entry, so it costs time in proportion to the table's size; a value of 0
  // is refused before the scan.
  for (std::uint32_t e = kSymtabStart; e < kSymtabStart + symtab_entries(ws) * kSymtabEntrySize; e += kSymtabEntrySize)
    if (entry_type(e, ws) == SYM_VAR && rd32(ws, e + sym::Value) == value) return true;
  return false;
}

// Runs `step` on `task`'s workspace and answers its result code: the code
// of an interpreter error it signals instead, kNoWorkspace when the task
// has no workspace to hand over.
int code_in_workspace(LocalTask& task, const std::function<int(Ws)>& step) {
  // Stays kNoWorkspace when the lambda sees a null workspace. Only AplError is caught, so other
  // exceptions pass on to the caller.
  int code = kNoWorkspace;
  task.InWorkspace([&](Ws ws) {
    if (!ws) return;
    try {
      code = step(ws);
    } catch (const AplError& e) {
      code = e.code;
    }
  });
  return code;
}

}  // namespace

bool LocalTask::WSNotEmpty() {
  bool not_empty = false;
  const std::string name = GetWSName();
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    // A workspace with any name other than "CLEAR WS" counts as not empty, without its symbols
    // being looked at.
    if (name != "CLEAR WS") {
      not_empty = true;
      return;
    }
    // A clear workspace names nothing that holds a value.
    const std::uint32_t n = rd16(ws, hdr::BucketEntries);
    // Only the bucket area is scanned, and the scan stops at the first name of a function,
    // variable, class or group. Entries of zero length are unused and skipped.
    for (std::uint32_t i = 0; i < n && !not_empty; ++i) {
      const std::uint32_t e = kBucketArea + i * kSymtabEntrySize;
      if (rd8(ws, e + sym::Length) == 0) continue;
      const std::uint8_t t = entry_type(e, ws);
      not_empty = is_function_type(t) || t == SYM_VAR || t == SYM_CLASS || t == SYM_GROUP;
    }
  });
  return not_empty;
}

bool LocalTask::CheckQuadLXDefined() {
  bool defined = false;
  InWorkspace([&](Ws ws) {
    // ⎕LX counts as defined when the value word of its system-variable slot is nonzero.
    if (ws) defined = rd32(ws, sysvar_value_word(sysvar::LX)) != 0;
  });
  return defined;
}

std::string LocalTask::GetSI() { return GetSI(0, false, false); }

std::string LocalTask::GetSI(int n, bool lines, bool names) {
  std::string text;
  FetchSI(n, lines, names, &text);
  return text;
}

bool LocalTask::FetchSI(int n, bool lines, bool names, std::string* text) {
  text->clear();
  bool fetched = true;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    try {
      // `names` adds 1 and `lines` adds 6, so both together give mode 7 and neither gives 0.
      const int mode = (names ? 1 : 0) + (lines ? 6 : 0);
      // A count of 0 or less asks for every level, passed on as 0x7FFFFFFF.
      const std::uint8_t* si = get_state_indicator(ws, n > 0 ? n : 0x7FFFFFFF, mode);
      // No room for the listing in the workspace.
      if (si) *text = to_display(reinterpret_cast<const char*>(si));
      else fetched = false;
    } catch (const AplError&) {
      text->clear();
      fetched = false;
    }
  });
  return fetched;
}

// A fixed answer, whatever the workspace holds.
std::string LocalTask::GetTimeFormat() { return "000"; }

int LocalTask::CountNames(int kind, int* longest) {
  int count = 0;
  *longest = 0;
  InWorkspace([&](Ws ws) {
    // `*longest` was set to 0 first, so it stays 0 when there is no workspace.
    if (ws) count = count_names(kind, longest, ws);
  });
  return count;
}

int LocalTask::DoListNames(int kind, std::vector<std::string>* names) {
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    try {
      // Names are added to whatever `names` already holds. A failed allocation empties the list
      // and leaves the code at kNoWorkspace.
      for (const std::string& n : list_names(kind, ws)) names->push_back(to_display(n));
      code = 0;
    } catch (const std::bad_alloc&) {
      names->clear();
    }
  });
  return code;
}

int LocalTask::AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) {
  // A name over 255 characters becomes an empty one, which is still passed on to
  // assign_named_variable.
  const std::string internal = name.size() > 255 ? std::string() : to_internal(name);
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (ws) code = assign_named_variable(value, internal, instance, ws);
  });
  return code;
}

int LocalTask::CountSymbols() {
  int n = 0;
  InWorkspace([&](Ws ws) {
    // Counts every slot of the bucket area, the unused ones included; GetNextSymbol skips those,
    // so it can give fewer entries than this number.
    if (ws) n = rd16(ws, hdr::BucketEntries);
  });
  return n;
}

// Only resets the cursor; the walk holds nothing else that would need closing.
void LocalTask::OpenSymbolTable() { symbolCursor_ = 0; }
void LocalTask::CloseSymbolTable() {}

SymbolEntry LocalTask::GetNextSymbol() {
  SymbolEntry found = 0;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    const std::uint32_t n = rd16(ws, hdr::BucketEntries);
    // The cursor passes every slot it looks at, so the next call resumes after the entry just
    // found. Once the slots run out, every later call gives 0 until OpenSymbolTable resets the
    // cursor.
    while (symbolCursor_ < n && !found) {
      const std::uint32_t e = kBucketArea + symbolCursor_++ * kSymtabEntrySize;
      if (rd8(ws, e + sym::Length) != 0) found = e;
    }
  });
  return found;
}

SymbolEntry LocalTask::FindSymbol(const std::string& internal_name) {
  SymbolEntry found = 0;
  // Empty names and names over 100 characters are refused without entering the workspace.
  if (internal_name.empty() || internal_name.size() > kMaxName) return 0;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    const NameRef ref = look_up_name(reinterpret_cast<const std::uint8_t*>(internal_name.data()),
                                     static_cast<std::uint32_t>(internal_name.size()), ws);
    // A match counts only when the lookup took the whole name, from start 0 to its full length.
    if (ref.kind == NameKind::Found && ref.start == 0 && ref.length == internal_name.size()) found = ref.entry;
  });
  return found;
}

std::string LocalTask::GetSymbolName(SymbolEntry entry) {
  std::string name;
  // This check needs no workspace, so offsets outside any table are refused before the task thread
  // is entered.
  if (!valid_entry(entry)) return name;
  InWorkspace([&](Ws ws) {
    // A zero-length entry is unused and gives an empty name.
    if (ws && valid_entry(entry, ws) && rd8(ws, entry + sym::Length) != 0) name = symbol_name(entry, ws);
  });
  return name;
}

int LocalTask::GetSymbolType(SymbolEntry entry) {
  int type = 0;
  if (!valid_entry(entry)) return 0;
  InWorkspace([&](Ws ws) {
    // The whole type byte is returned, not the masked type that entry_type gives.
    if (ws && valid_entry(entry, ws)) type = rd8(ws, entry + sym::Type);
  });
  return type;
}

int LocalTask::GetFunctionFlags(SymbolEntry entry) {
  int flags = 0;
  if (!valid_entry(entry)) return 0;
  InWorkspace([&](Ws ws) {
    if (!ws || !valid_entry(entry, ws) || !is_function_type(entry_type(entry, ws))) return;
    const std::uint32_t v = rd32(ws, entry + sym::Value);
    // The flags are the Marks byte of the function object; a function entry with no value gives 0.
    if (v) flags = rd8(ws, v + fnl::Marks);
  });
  return flags;
}

bool LocalTask::CanChartSymbol(SymbolEntry entry) {
  bool can = false;
  InWorkspace([&](Ws ws) {
    // For an entry that is not a variable, variable_value gives 0, and that 0 is what
    // can_chart_array receives.
    if (ws) can = can_chart_array(variable_value(entry, ws), ws);
  });
  return can;
}

bool LocalTask::CanEditSymbol(SymbolEntry entry) {
  bool can = false;
  if (!valid_entry(entry)) return false;
  InWorkspace([&](Ws ws) {
    if (ws && valid_entry(entry, ws) && rd8(ws, entry + sym::Length) != 0) can = can_edit_symbol(entry, ws);
  });
  return can;
}

bool LocalTask::IsSIDamaged() {
  bool damaged = false;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    // A level whose function was changed under it keeps −1 as its line.
    for (std::uint32_t link = rd32(ws, hdr::SiLink); link && rd32(ws, link) && !damaged;) {
      // Each link points at its frame's Link field, so subtracting siframe::Link gives the frame's
      // base.
      const std::uint32_t f = link - siframe::Link;
      // As an unsigned word, −1 reads as 0xFFFFFFFF.
      damaged = rd32(ws, f + siframe::LineNumber) == 0xFFFFFFFFu;
      link = rd32(ws, f + siframe::Link);
    }
  });
  return damaged;
}

std::string LocalTask::GetQuadMount() {
  std::string text;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    std::uint8_t table[kMountBytes];
    // Called with no new text (length 0, null), it fills `table`; all 2600 bytes are turned,
    // unused ones included.
    change_qmount(ws, 0, nullptr, table);
    text = to_display(std::string_view(reinterpret_cast<const char*>(table), kMountBytes));
  });
  return text;
}

void LocalTask::SetQuadMount(const std::string& text) {
  std::string internal = to_internal(text.substr(0, std::min<std::size_t>(text.size(), kMountBytes)));
  InWorkspace([&](Ws ws) {
    // An empty text leaves ⎕MOUNT untouched; whatever the call writes into `scratch` is dropped.
    if (!ws || internal.empty()) return;
    std::uint8_t scratch[kMountBytes];
    change_qmount(ws, static_cast<int>(internal.size()), reinterpret_cast<const std::uint8_t*>(internal.data()), scratch);
  });
}

bool LocalTask::GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) {
  text->clear();
  // A size of 0 or less leaves no room for any character.
  if (!valid_entry(entry) || size <= 0) return false;
  bool found = false;
  InWorkspace([&](Ws ws) {
    if (!ws || !valid_entry(entry, ws) || !is_function_type(entry_type(entry, ws))) return;
    const std::uint32_t v = rd32(ws, entry + sym::Value);
    // Only functions whose marks carry fnmark::External have a descriptor.
    if (!v || !(rd8(ws, v + fnl::Marks) & fnmark::External)) return;
    // The declaration is the function's one line, a comment.
    std::string lines;
    int date = 0, time = 0;
    if (get_object(symbol_name(entry, ws), true, &lines, &date, &time, ws) != kObjectFunction) return;
    // The descriptor is the second line, from the first carriage return up to the next one or the
    // end.
    const std::size_t cr = lines.find('\r');
    if (cr == std::string::npos) return;
    std::string_view d(lines);
    d.remove_prefix(cr + 1);
    const std::size_t end = d.find('\r');
    if (end != std::string_view::npos) d = d.substr(0, end);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    // Blanks, then one ⍝ in the internal set, then blanks again are taken off the front.
    if (!d.empty() && static_cast<std::uint8_t>(d.front()) == convert_from_unicode(U'⍝')) d.remove_prefix(1);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    // At most size − 1 characters are kept; for example, a size of 10 keeps 9.
    if (d.size() > std::size_t(size - 1)) d = d.substr(0, std::size_t(size - 1));
    *text = to_display(d);
    found = true;
  });
  return found;
}

std::string LocalTask::GetSymbolDisplay(SymbolEntry entry, int* error) {
  std::string text;
  *error = kDomainError;
  InWorkspace([&](Ws ws) {
    if (!ws || !variable_value(entry, ws)) return;
    std::string internal;
    *error = display_value(entry + sym::Value, &internal, ws);
    if (*error == 0) text = to_display(internal);
  });
  return text;
}

std::string LocalTask::GetNameDisplay(const std::string& name, int* error) {
  std::string text;
  *error = kDomainError;
  const std::string internal = name_in(name);
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    // A dotted name leaves the domain error set above.
    if (internal.find('.') != std::string::npos) return;  // members are not shown
    FullNameInformation info;
    *error = get_name_information(internal, &info, ws);
    if (*error) return;
    *error = kDomainError;
    const SymbolEntry e = FindSymbol(internal);
    // Only variables and system variables that hold a value are shown.
    if ((info.type != SYM_VAR && info.type != SYM_SYSVAR) || !e || !rd32(ws, e + sym::Value)) return;
    std::string shown;
    *error = display_value(e + sym::Value, &shown, ws);
    if (*error == 0) text = to_display(shown);
  });
  return text;
}

WsObject LocalTask::GetSymbolWSEntry(SymbolEntry entry) {
  WsObject v = 0;
  InWorkspace([&](Ws ws) {
    if (ws) v = variable_value(entry, ws);
  });
  return v;
}

WsObject LocalTask::GetNameWSEntry(const std::string& name) {
  WsObject v = 0;
  const std::string internal = name_in(name);
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    FullNameInformation info;
    // Only variables give a value; any other type, or a failed lookup, gives 0.
    if (get_name_information(internal, &info, ws) == 0 && info.type == SYM_VAR) v = info.value;
  });
  return v;
}

namespace {
// The context that ExportOutput passes to append_export: the string being filled.
struct ExportText {
  std::string* text;
};
int append_export(void* context, const char* data, std::size_t length, char* message) {
  auto* t = static_cast<ExportText*>(context);
  // The whole text is capped at kMaxExportText (64 MiB); a piece that would pass the cap is
  // refused with kWsFull and leaves the text as it was.
  if (t->text->size() + length > kMaxExportText) {
    if (message) std::strcpy(message, "Export text too large");
    return kWsFull;
  }
  try {
    t->text->append(data, length);
  } catch (const std::bad_alloc&) {
    if (message) std::strcpy(message, "Could not allocate memory for export text");
    // A failed allocation is reported as kFileIoError, not as kWsFull.
    return kFileIoError;
  }
  return 0;
}

// The converters' element formatter on a workspace: the display form
// (format_APL_array), numbers with 15 significant digits whatever ⎕PP
// says, as ⎕EXPORT lays its elements out.
int format_for_export(void* context, const std::uint8_t* element, const std::uint8_t** matrix) {
  const Ws ws = static_cast<Ws>(context);
  // ListDigits is turned on for the call and turned off again only when it was off before, so a
  // state already set stays set.
  const bool listing = state_has(st::ListDigits, ws);
  if (!listing) set_state(st::ListDigits, 0, ws);
  const int code = format_APL_array(ws, element, matrix);
  if (!listing) set_state(0, st::ListDigits, ws);
  return code;
}
}  // namespace

int LocalTask::WithElementFormatter(const std::function<int(const ElementFormatter*)>& work) {
  // `had` records whether any workspace was reached; without one, `work` runs with a null
  // formatter.
  bool had = false;
  int code = 0;
  const std::function<void(std::uint8_t*)> job = [&](Ws ws) {
    if (!ws) return;
    had = true;
    const ElementFormatter formatter{format_for_export, ws};
    code = work(&formatter);
  };
  bool handed = false;
  // On the task's own thread, the job runs directly through InWorkspace. On another thread it is
  // handed over only while qwiStep_ is set, with jobLock_ held throughout.
  if (find_my_task() != this) {
    std::lock_guard<std::mutex> lock(jobLock_);
    if (qwiStep_) {
      // The line waits in a ⎕WI write whose step asks this (the request's
      // system function keeps nothing in the free space): the task thread,
      // waiting for the step, lays the items out.
      job_ = &job;
      // Wakes the task thread to run job_, then blocks until it signals jobDone_; `job` lives on
      // this stack all that time.
      input_.release();
      jobDone_.acquire();
      handed = true;
    }
  }
  if (!handed) InWorkspace(job);
  return had ? code : work(nullptr);
}

int LocalTask::GetArrayExport(WsObject value, int type, std::string* text, std::string* error) {
  text->clear();
  error->clear();
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    // Only the values of variables are converted, so an arbitrary offset is never read as an
    // array.
    if (!known_value(value, ws)) {
      code = kDomainError;
      return;
    }
    char message[512] = {0};
    ExportText context{text};
    // The sink and the converter write their messages into the same 512-byte buffer.
    ExportOutput out(append_export, &context, message);
    const ElementFormatter formatter{format_for_export, ws};
    code = convert_export(ws + value, type, out, &formatter, message);
    // finish runs in every case; its code counts only when the conversion itself succeeded.
    const int finished = out.finish();
    if (code == 0) code = finished;
    // On failure the text is emptied, but the message is still handed back.
    if (code != 0) text->clear();
    *error = message;
  });
  return code;
}

std::uint32_t LocalTask::GetSymbolTypeRank(SymbolEntry entry) {
  std::uint32_t word = 0;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    const std::uint32_t v = variable_value(entry, ws);
    // The whole type word of the value's header.
    if (v) word = rd32(ws, v + obj::Type);
  });
  return word;
}

std::vector<std::uint8_t> LocalTask::GetClassMemberList(SymbolEntry entry) {
  std::vector<std::uint8_t> image;
  if (!valid_entry(entry)) return image;
  InWorkspace([&](Ws ws) {
    if (!ws || !valid_entry(entry, ws) || entry_type(entry, ws) != SYM_CLASS) return;
    // The stack pointer is saved so that whatever the push leaves can be released afterwards.
    const std::uint32_t saved = rd32(ws, hdr::StackPointer);
    try {
      // The entry's token is cut to 16 bits for class_def_from_symidx.
      const std::uint32_t def = class_def_from_symidx(static_cast<std::uint16_t>(token_of_entry(entry)), ws);
      if (!def) return;
      push_class_member_matrix(rd32(ws, def + pobj::OwnSlot), ws);
      const std::uint32_t m = load_entry(stack_entry_at(0, ws), ws).value;
      // The matrix and its items lie in the one object.
      image.assign(ws + m, ws + m + rd32(ws, m + obj::Size));
    } catch (const AplError&) {
      image.clear();
    } catch (const std::bad_alloc&) {
      image.clear();
    }
    // Runs after success, after a caught error and after an early return alike. A pointer below
    // the saved one means entries remain, and each is unstacked and released.
    while (rd32(ws, hdr::StackPointer) < saved) {
      StackEntry e;
      unstack(e, ws);
      release_entry(e, ws);
    }
  });
  return image;
}

int LocalTask::CreateEmptyClass(const std::string& name, const std::string& base) {
  const std::string n = name_in(name), b = name_in(base);
  return code_in_workspace(*this, [&](Ws ws) {
    // A parent of 0 stands for no base.
    std::uint16_t parent = 0;
    if (!b.empty()) {
      const NameRef p = look_up_name(reinterpret_cast<const std::uint8_t*>(b.data()), std::uint32_t(b.size()), ws);
      // The base must be found as a whole name of a class.
      if (p.kind != NameKind::Found || p.type != SYM_CLASS || p.start || p.length != b.size()) return kDomainError;
      parent = static_cast<std::uint16_t>(token_of_entry(p.entry));
    }
    const NameRef r = look_up_name(reinterpret_cast<const std::uint8_t*>(n.data()), std::uint32_t(n.size()), ws);
    // The name must be a whole name, either known or not yet known, that does not start with the
    // quad character.
    if ((r.kind != NameKind::Found && r.kind != NameKind::Unknown) || r.start || r.length != n.size() ||
        static_cast<std::uint8_t>(n[0]) == kQuadChar)
      return kDomainError;
    // A name not yet known is entered into the table here, before the class is made.
    const std::uint32_t entry = r.kind == NameKind::Found ? r.entry : enter_buffer_name(r.length, ws);
    return create_empty_class(static_cast<std::uint16_t>(token_of_entry(entry)), parent, 8, false, ws);
  });
}

WsObject LocalTask::GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) {
  WsObject v = 0;
  *kind = 0;
  const std::string c = name_in(cls), m = name_in(member);
  InWorkspace([&](Ws ws) {
    if (!ws || c.empty() || m.empty()) return;
    // `*kind` gets whatever the lookup leaves in k, so 0xFF when it sets nothing.
    std::uint8_t k = 0xFF;
    const std::uint8_t* at = class_access::get_named_class_member(c, m, &k, true, ws);
    *kind = k;
    // The member's address is turned back into an offset from the workspace's start.
    if (k == SYM_VAR && at) v = static_cast<WsObject>(at - ws);
  });
  return v;
}

WsObject LocalTask::GetNamedInstanceProperty(const std::string& name, std::int32_t instance) {
  WsObject v = 0;
  const std::string m = name_in(name);
  InWorkspace([&](Ws ws) {
    // The instance must be positive and a live object slot before any lookup.
    if (!ws || m.empty() || instance <= 0 || !object_slot_live(std::uint32_t(instance), ws)) return;
    const std::uint8_t* at = class_access::get_named_instance_property(std::uint32_t(instance), m, ws);
    if (at) v = static_cast<WsObject>(at - ws);
  });
  return v;
}

int LocalTask::GetMemberDetails(const std::string& name) {
  int flags = 0;
  const std::string n = name_in(name);
  InWorkspace([&](Ws ws) {
    if (ws && !n.empty()) flags = class_access::get_member_details(n, ws);
  });
  return flags;
}

int LocalTask::SetMemberDetails(const std::string& name, std::uint8_t flags) {
  const std::string n = name_in(name);
  return code_in_workspace(*this,
                           [&](Ws ws) { return n.empty() ? kDomainError : class_access::set_member_details(n, flags, ws); });
}

int LocalTask::ReparentClass(const std::string& cls, const std::string& base) {
  const std::string c = name_in(cls), b = name_in(base);
  // An empty class name gives a value error; an empty base is passed on as it is.
  return code_in_workspace(*this, [&](Ws ws) { return c.empty() ? kValueError : class_access::reparent_named_class(c, b, ws); });
}

int LocalTask::EraseNamedMember(const std::string& cls, const std::string& member) {
  const std::string c = name_in(cls), m = name_in(member);
  return code_in_workspace(
      *this, [&](Ws ws) { return c.empty() || m.empty() ? kDomainError : class_access::erase_named_member(c, m, ws); });
}

int LocalTask::GetObjectClassName(std::int32_t instance, std::string* name) {
  name->clear();
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    code = kDomainError;
    if (instance <= 0 || !object_slot_live(std::uint32_t(instance), ws)) return;
    // An instance is followed to its class slot, which must be live too; any other object is
    // checked as it stands.
    std::uint32_t off = find_object_instance(std::uint32_t(instance), ws);
    if (rd8(ws, off + obj::Type) == ET_INSTANCE) {
      const std::uint32_t cls = rd32(ws, off + pobj::ClassSlot);
      if (!object_slot_live(cls, ws)) return;
      off = find_object_instance(cls, ws);
    }
    if (rd8(ws, off + obj::Type) != ET_CLASS) return;
    const std::uint32_t symbol = rd32(ws, off + pobj::NameSymbol);
    // NameSymbol is an offset from kSymtabStart; 0 means no name.
    if (!symbol || !valid_entry(kSymtabStart + symbol, ws)) return;
    *name = to_display(symbol_name(kSymtabStart + symbol, ws));
    code = 0;
  });
  return code;
}

int LocalTask::GetFixTime(const std::string& name, int* date, int* time) {
  FullNameInformation info;
  // The date and time are copied even on failure, when they hold the reset values
  // GetFullNameInformation starts from.
  const int code = GetFullNameInformation(name, &info);
  *date = info.fix_date;
  *time = info.fix_time;
  return code;
}

int LocalTask::GetFullNameInformation(const std::string& name, FullNameInformation* info) {
  *info = FullNameInformation{};
  const std::string internal = name.size() > 255 ? std::string() : to_internal(name);
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    try {
      code = get_name_information(internal, info, ws);
    } catch (const std::bad_alloc&) {
      // A failed allocation is reported as kNoWorkspace.
      code = kNoWorkspace;
    }
  });
  return code;
}

int LocalTask::GetNameInformation(const std::string& name, NameInformation* info) {
  FullNameInformation full;
  const int code = GetFullNameInformation(name, &full);
  // An undefined name becomes a domain error, and a negative kind is given as 0.
  if (code != 0 || full.type == SYM_UNDEF) return code ? code : kDomainError;
  info->symbol_type = full.type;
  info->edit_kind = full.kind < 0 ? 0 : full.kind;
  info->name = full.display_name;
  return 0;
}

int LocalTask::DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date, int* time) {
  text->clear();
  const std::string internal = name_in(name);
  // Stays −1 when there is no workspace; otherwise the text is turned whatever get_object
  // answered.
  int kind = -1;
  InWorkspace([&](Ws ws) {
    if (!ws) return;
    std::string got;
    kind = get_object(internal, allow_locked, &got, date, time, ws);
    *text = to_display(got);
  });
  return kind;
}

int LocalTask::DoPutObject(const std::string& name, int kind, int* result, const std::string& text) {
  const std::string n = name_in(name);
  const std::string t = to_internal(text);
  int code = kNoWorkspace;
  InWorkspace([&](Ws ws) {
    if (ws) code = put_object(n, kind, result, t, ws);
  });
  return code;
}

}  // namespace zema
