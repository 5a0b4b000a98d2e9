// What the front end (the editors, the name popup, the workspace search,
// the explorer) reads and writes in a task's workspace. Every task kind
// takes these questions through the same doors; a task kind answers them by
// overriding the protected `Do…` operations, and the base answers as for a
// task without a workspace. A task with a workspace answers only while its
// interpreter waits for input (the local task runs each question on its own
// thread then); otherwise it answers as without one.
//
// Characters: names given are display-font characters unless stated
// (translated to the internal set, at most 100 characters); texts answered
// and taken are display-font characters with lines separated by carriage
// returns ('\r'). Answers that are ErrorCode values use the interpreter's
// numbers: kWsFull, 8 SYNTAX ERROR, kDomainError, kLengthError, kNonceError,
// kValueError, kFileNotInSystem (no such name), kFileIoError (no workspace or
// not waiting for input, or host memory), 84 FILE LOCKED, 104 SYSTEM LIMIT,
// 108 SYMBOL TABLE FULL, 112 DEFN ERROR.
//
// Symbol entries and value objects are handed out as offsets into the
// workspace (0: none). One is good only until the interpreter runs again or
// the workspace is compacted (GetSymbolDisplay, GetNameDisplay,
// GetArrayExport and GetClassMemberList compact it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/result_codes.h"
#include "host/symbol_types.h"

namespace zema {

struct ElementFormatter;

using SymbolEntry = std::uint32_t;  // offset of a symbol-table entry, 0 none
using WsObject = std::uint32_t;     // offset of a value object, 0 none

// When an object was last fixed; all zero when it carries no fix time.
struct FixTime {
  int year = 0, month = 0, day = 0;       // four-digit year
  int hour = 0, minute = 0, second = 0;
  bool operator==(const FixTime&) const = default;
};

// Name kinds for CountNames/ListNames and object kinds of GetObject and
// PutObject.
enum ObjectKind : int {
  kObjectFunction = 0,        // function or operator
  kObjectVariable = 1,        // a character-matrix variable
  kObjectClass = 2,
  kObjectMemberFunction = 3,  // function member of a class (Class.Name)
  kObjectMemberVariable = 4,  // variable member of a class (Class.Name)
};

// Everything GetFullNameInformation answers about a name.
struct FullNameInformation {
  int type = SYM_UNDEF;       // a SymbolType (host/symbol_types.h)
  int kind = -1;              // ObjectKind, −1 none
  int flags = 0;              // a function's header flags (0x80 locked, 0x20 external)
  int fix_date = 0;           // month × 10000 + day × 100 + two-digit year, 0 none
  int fix_time = 0;           // milliseconds since midnight, 0 none
  std::int32_t instance = -1; // the instance a member was found in, −1 none
  int access = 0;             // a member's access byte
  WsObject value = 0;         // a variable's value object
  bool editable = false;
  bool chartable = false;
  bool text_variable = false; // a variable whose value is a character matrix
  std::string display_name;   // display-font characters (Class.member for a method of an instance)
};

class WorkspaceQueries {
 public:
  virtual ~WorkspaceQueries() = default;

  // ---- doors with checks every task kind goes through ----
  // The text of `name` for an editor (a locked function's only with
  // `allow_locked`): answers the ObjectKind found and fills `text` (lines
  // separated by '\r'; a variable's starts with its name line) and
  // `fixTime` (zeroed first). An unknown name or one without a value answers 0 with no text
  // (a new function); −1 and no text for an invalid name, a function's
  // text (withheld: a packaged application shows no function text), a
  // value without text form, or no workspace.
  int GetObject(const std::string& name, bool allow_locked, std::string* text, FixTime* fixTime);
  // Stores an edited text as kind `kind` (ObjectKind). Kinds 0 and 3 fix a
  // function: refused with kNonceError (a packaged application fixes nothing),
  // nothing touched (not even `*result`). Kind 1 makes the lines of `text` (the
  // first line without trailing blanks, lines ended by '\r', '\n' or both) a
  // character matrix as wide as the longest, assigned to `name`; other kinds
  // are 12. Answers an ErrorCode (112 while a ∇ definition is open,
  // kLengthError for an empty text, kDomainError for an invalid name, 8 when
  // the name holds something else than a variable, kWsFull when it does not
  // fit); `*result` is left as the caller set it (no line applies).
  int PutObject(const std::string& name, int kind, int* result, const std::string& text);
  // Stops cannot be set in a packaged application: 84, nothing changed.
  int SetStop(const std::string& name, int line, bool on);
  // Lists the names of kind `kind` (0 functions, 1 variables, 2 classes;
  // those the editors can open) sorted, in rows of `width` characters
  // padded with blanks, display font, into `buffer` of `size` bytes.
  // Answers 0; kLengthError and the buffer untouched when count × width exceeds
  // `size`, a name is longer than `width`, or there are more than `count`
  // such names (the workspace changed since CountNames); a count of 0
  // leaves the buffer untouched; the task's ErrorCode (kFileIoError without a
  // workspace), the buffer untouched.
  int ListNames(int kind, char* buffer, int size, int count, int width);

  // ---- plain questions: the base answers as without a workspace ----
  // ⎕IO (0 without a workspace).
  virtual int GetQuadIO() { return 0; }
  // The three digits of the workspace's time format and a NUL; "000"
  // without a workspace.
  virtual std::string GetTimeFormat() { return "000"; }
  // The number of names of kind `kind` the editors can open; `*longest`
  // the length of the longest (0 when none).
  virtual int CountNames(int kind, int* longest) {
    (void)kind;
    *longest = 0;
    return 0;
  }
  // Assigns a copy of `value` (an array object laid out as in the
  // workspace: its byte size in the word at +4) to `name`, or to the
  // property `name` of the instance `instance` (−1: none; a name
  // Class.property sets a class property). ErrorCode.
  virtual int AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) {
    (void)value, (void)name, (void)instance;
    return kFileIoError;
  }
  // The symbol table: the number of hashed entries; a walk over the
  // entries that have names (Open, then Next until 0, Close); the look-up
  // of a name (internal characters); an entry's name (internal
  // characters), symbol type byte, and its value's header flags.
  virtual int CountSymbols() { return 0; }
  virtual void OpenSymbolTable() {}
  virtual void CloseSymbolTable() {}
  virtual SymbolEntry GetNextSymbol() { return 0; }
  virtual SymbolEntry FindSymbol(const std::string& internal_name) { (void)internal_name; return 0; }
  virtual std::string GetSymbolName(SymbolEntry entry) { (void)entry; return {}; }
  virtual int GetSymbolType(SymbolEntry entry) { (void)entry; return 0; }
  virtual int GetFunctionFlags(SymbolEntry entry) { (void)entry; return 0; }
  // Whether the entry is a variable a chart can show; whether an editor can
  // open it (not locked, not an overlay value, a function, a character
  // matrix variable, a class or a name without value).
  virtual bool CanChartSymbol(SymbolEntry entry) { (void)entry; return false; }
  virtual bool CanEditSymbol(SymbolEntry entry) { (void)entry; return false; }
  // The stop marks of the function `name` (a method as Class.name): `lines[i]`
  // for line i (1 the first after the header, lines[0] cleared). Answers 0;
  // kFileNotInSystem unknown name, kDomainError no defined function, 84 locked,
  // kLengthError when it has `n` or more lines, kFileIoError no workspace.
  virtual int GetStopLines(const std::string& name, bool* lines, int n) {
    (void)name, (void)lines, (void)n;
    return kFileIoError;
  }
  // The state indicator is damaged (a loaded workspace's SI no longer fits
  // its functions).
  virtual bool IsSIDamaged() { return false; }
  // ⎕MOUNT: the width of a row (260), its ten rows as one text of
  // 10 × width characters (display font); SetQuadMount takes such a text.
  virtual int GetQuadMountWidth() { return 260; }
  virtual std::string GetQuadMount() { return {}; }
  virtual void SetQuadMount(const std::string& text) { (void)text; }
  // The declaration text of a ⎕NA function (display font, at most
  // `size` − 1 characters); false for anything else.
  virtual bool GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) {
    (void)entry, (void)size;
    text->clear();
    return false;
  }
  // The boxed display of an entry's value or of a named variable (display
  // font, lines separated by '\r'); empty with `*error` set on failure
  // (kDomainError no value).
  virtual std::string GetSymbolDisplay(SymbolEntry entry, int* error) {
    (void)entry;
    *error = kDomainError;
    return {};
  }
  virtual std::string GetNameDisplay(const std::string& name, int* error) {
    (void)name;
    *error = kDomainError;
    return {};
  }
  // The bytes of a value object these questions answered (its byte size in
  // the word at +4), good as long as the object is; null when unknown.
  virtual const std::uint8_t* ValueData(WsObject value) { (void)value; return nullptr; }
  // The value object of a variable entry / named variable; 0 otherwise.
  virtual WsObject GetSymbolWSEntry(SymbolEntry entry) { (void)entry; return 0; }
  virtual WsObject GetNameWSEntry(const std::string& name) { (void)name; return 0; }
  // The value `value` exported as `type` (the formats of the array
  // export, elements formatted as WithElementFormatter formats them);
  // ErrorCode, `error` the export's message.
  virtual int GetArrayExport(WsObject value, int type, std::string* text, std::string* error) {
    (void)value, (void)type, (void)text, (void)error;
    return kFileIoError;
  }
  // The value object whose bytes are `value` (its byte size in the word at
  // +4; a copy of the caller's, not one the task handed out) exported as
  // `type` by the task's workspace when that lies in another process: true,
  // `*code` the ErrorCode, `text` the export and `error` its message (in
  // internal characters). False, nothing written, for a task whose values
  // are converted in this process (WithElementFormatter).
  virtual bool ExportElsewhere(const std::uint8_t* value, int type, std::string* text, std::string* error, int* code) {
    (void)value, (void)type, (void)text, (void)error, (void)code;
    return false;
  }
  // Runs `work` with the array converters' element formatter of this
  // task's workspace (the display form of an element as a character
  // matrix in the workspace's free space, good until the next call) and
  // answers what it answers; a task without a workspace here, or one not
  // waiting for input, runs it with none (a null formatter: only what needs
  // no formatting converts). A local task runs it on its own thread.
  virtual int WithElementFormatter(const std::function<int(const ElementFormatter*)>& work) { return work(nullptr); }
  // A variable's element type, flags and rank × 4 word; 0 otherwise.
  virtual std::uint32_t GetSymbolTypeRank(SymbolEntry entry) { (void)entry; return 0; }
  // No variable has a properties text.
  virtual bool GetVariablePropertiesText(const std::string& name) { (void)name; return false; }
  // Class queries of the class editor (names display font). Member list of
  // a class entry: the image of a nested matrix (host/array_image.h),
  // characters in the internal code, one row per member, its own and
  // inherited ones (private and class-wide ones too), the class's own first
  // in member-table order, then each ancestor's not yet listed; six
  // columns: name, defining class, kind (2 property, 3 function method, 4
  // operator method, 10 constructor), attributes (bit 0 private, bit 1
  // class-wide), access (1 read-only), description (a method's line-1
  // comment, else empty). A class without members gives a 0 × 6 matrix;
  // an entry that is no class, or a workspace without room for the list,
  // gives no image (empty).
  virtual std::vector<std::uint8_t> GetClassMemberList(SymbolEntry entry) { (void)entry; return {}; }
  virtual int CreateEmptyClass(const std::string& name, const std::string& base) { (void)name, (void)base; return kFileIoError; }
  // The value object of a property member (kind 3), 0 otherwise; `*kind`
  // the member's kind.
  virtual WsObject GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) {
    (void)cls, (void)member;
    *kind = 0;
    return 0;
  }
  virtual WsObject GetNamedInstanceProperty(const std::string& name, std::int32_t instance) {
    (void)name, (void)instance;
    return 0;
  }
  // Class.member's access flags, and setting them.
  virtual int GetMemberDetails(const std::string& name) { (void)name; return 0; }
  virtual int SetMemberDetails(const std::string& name, std::uint8_t flags) { (void)name, (void)flags; return kFileIoError; }
  virtual int ReparentClass(const std::string& cls, const std::string& base) { (void)cls, (void)base; return kFileIoError; }
  virtual int EraseNamedMember(const std::string& cls, const std::string& member) { (void)cls, (void)member; return kFileIoError; }
  // The class name of the instance `instance` (display font). ErrorCode.
  virtual int GetObjectClassName(std::int32_t instance, std::string* name) {
    (void)instance;
    name->clear();
    return kFileIoError;
  }
  // The fix date (month × 10000 + day × 100 + yy) and time (ms since
  // midnight) of `name`; ErrorCode.
  virtual int GetFixTime(const std::string& name, int* date, int* time) {
    (void)name;
    *date = *time = 0;
    return kFileIoError;
  }
  // All that is known of `name` (a dotted name walks members); ErrorCode:
  // kDomainError invalid, kValueError a part before the last unknown; an
  // unknown last part is 0 with type 15.
  virtual int GetFullNameInformation(const std::string& name, FullNameInformation* info) {
    (void)name;
    *info = FullNameInformation{};
    return kFileIoError;
  }

 protected:
  // What the doors above pass on. DoGetObject answers as GetObject
  // (before the function text is withheld); DoPutObject is asked only for
  // kinds that do not fix a function; DoListNames is given a buffer
  // checked to hold count × width bytes and answers the names (display
  // font, in the order of the name sort) or an ErrorCode.
  virtual int DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date, int* time) {
    (void)name, (void)allow_locked, (void)date, (void)time;
    text->clear();
    return -1;
  }
  virtual int DoPutObject(const std::string& name, int kind, int* result, const std::string& text) {
    (void)name, (void)kind, (void)result, (void)text;
    return kFileIoError;
  }
  virtual int DoListNames(int kind, std::vector<std::string>* names) {
    (void)kind, (void)names;
    return kFileIoError;
  }
};

// The fix date and time words of an object as a FixTime (all zero when the
// time is 0): a two-digit year above 70 is 19yy, else 20yy.
FixTime fix_time_from_words(int date, int time);

}  // namespace zema
