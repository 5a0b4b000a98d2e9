// One interpreter session as the host sees it. The front end (the console
// driver here, the session window in the program) supplies input lines and
// takes output; the interpreter's host calls find the task of the calling
// thread through `current_apl_task`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/aux_processors.h"
#include "host/result_codes.h"
#include "host/sql_bridge.h"
#include "host/symbol_types.h"
#include "host/workspace_queries.h"

namespace zema {

class APLShell;
class QwiSystem;

// What the front end's windows learn of a name (GetNameInformation).
struct NameInformation {
  int symbol_type = SYM_UNDEF;  // a SymbolType (host/symbol_types.h)
  int edit_kind = 0;      // 1 variable, 2 class, 0 function or operator
  std::string name;       // display-font characters
};

// The task's block of host-module state. Grows as the host modules arrive.
struct ServerSideTaskVars {
  int seq_fd = -1;             // the task's one sequential file
  int last_errno = 0;          // latest host file error
  int last_afl_errno = 0;      // latest component-file host error
  std::uint32_t event_source = 0;
  std::uint32_t sysobj_counter = 0;
  // ---- ⎕WI requests and event waits (host/services_channel.cpp and the
  // interpreter's ⎕WI, ⎕WE and event functions) ----
  // What the last component-21 writes of the services channel named: the
  // whole object name (internal characters), its part before the first "."
  // and the rest after it (empty: no "."), the property or method name
  // (capitals) and the item count that came with it.
  std::string qwi_name;
  std::string qwi_object;
  std::string qwi_path;
  std::string qwi_property;
  int qwi_item_count = 0;
  // −1 while ⎕WE waits for events, 1 while a callback expression it started
  // runs; 0 before the first ⎕WE. Kept as last set.
  int qwi_callback_flag = 0;
  // ⎕SQL: the task's database connections (host/sql_bridge.cpp).
  SqlConnectionList sql;
  // Shared variables and auxiliary processors: the task's table
  // (host/aux_processors.cpp).
  ApTableHolder aps;
};

// Names and paths handed to the interpreter at start.
struct NamesRecord {
  std::string temp_name1;
  std::string temp_name2;
  std::string help_file;
  std::string dataspace;        // internal characters, at most 120
  std::string libraries[10];    // host paths of ⎕MOUNT rows 0-9
  // The directory of every other library number (10 and above, negative
  // ones; not 99): the library10 setting. Empty: the installed "ws"
  // directory.
  std::string library10;
  // The task's home directory with "/" after it (HOME when the names were
  // set up; empty when HOME was unset or too long): the directory of a
  // blank ⎕MOUNT row.
  std::string ws_directory;
  // The parent task's ⎕MOUNT table (10 rows of 260 internal characters)
  // as it stood when this child task was made; empty for a first-level
  // task, which builds its table from `libraries`. A copy, not the
  // parent's workspace: the parent runs on and may end while the child
  // starts.
  std::string parent_mount;
  // Where ⎕HC writes its PDF files when there is no printer: the program's
  // working directory with "/" after it (empty: the working directory).
  std::string hard_copy_directory;
};

// ⎕PW where nothing sets it.
inline constexpr int kDefaultPrintWidth = 80;

// The preference words the interpreter reads at start.
struct PrefsRecord {
  std::uint16_t pw = kDefaultPrintWidth;
  std::uint16_t term_format = 0;
  std::uint32_t user_number = 0;
  std::uint32_t term_type = 0;
};

class APLTask : public WorkspaceQueries {
 public:
  // Appends the task to the end of the task list; the destructor takes it
  // out again (if CloseDownTask has not).
  APLTask();
  virtual ~APLTask();
  APLTask(const APLTask&) = delete;
  APLTask& operator=(const APLTask&) = delete;

  // Session output, internal characters; collected and flushed by the task.
  virtual void WriteOutput(const char* text, std::size_t n) = 0;
  virtual void FlushOutput() = 0;
  // Blocks until the next input line (internal characters). An attention
  // during the wait gives no line; the end of the session's input ends it.
  enum class Input { Line, Interrupted, Ended };
  virtual Input ReadInputLine(std::string& line) = 0;
  // One keystroke; 3 when there is none to be had.
  virtual int GetOneKeystroke() = 0;
  // Before a ⍞ read: currentLine ← the characters already on the session's
  // input line (internal characters), which the read tells from what the
  // user types after them. The base keeps currentLine as it stands (a task
  // that keeps it up to date as it writes, or one without a session line).
  virtual void ReadCurrentLine() {}
  // Before ⎕CC 20 reads cursorAddress: the record ← the session's caret
  // column and line, its width in characters and the lines it shows. The
  // base keeps the record as it stands.
  virtual void ReadCursorAddress() {}
  // Asked at every attention poll: a front end that learns of attentions
  // by itself (not through attnPending) sets attnPending here.
  virtual void CheckFrontEndAttention() {}
  // Asked by the task thread's waits that no input line ends (the ⎕WI
  // event wait): true once the task has been asked to quit, so that the
  // wait ends as an interrupted one does. The base: never.
  virtual bool QuitPending() const { return false; }
  // The interpreter server this task's interpreter runs in: true with its
  // host name (host characters, as the task was given it) and port for a
  // task on a server; false for a task whose interpreter runs in this
  // process (the base).
  virtual bool ServerAddress(std::string* host, int* port) const {
    (void)host, (void)port;
    return false;
  }
  // Asked about every 100 ms, on the waiting thread, while the task waits
  // for one keystroke: a front end whose peer can go away sets attnPending
  // (and attnEnabled) once it has, so that the wait ends.
  virtual void WatchWhileWaitingForKey() {}
  // The session shows the interpreter's own messages in its error colour.
  virtual void SetErrorColour(bool on) { (void)on; }
  // A line of host characters sent by ⎕CC: a carriage return without a
  // line feed is dropped, the rest goes out as session output (the base;
  // host/task_calls.cpp). A task with a session window writes it over the
  // current line from the caret, and never to the ⎕HC printer.
  virtual void ASCIILineSend(const char* text);
  // A workspace has been loaded (read, checked and named), before its
  // latent expression or program goes on; `error_message` is the
  // error-report word it was loaded with, so that a report made after the
  // load can be told from the loaded one.
  virtual void WorkspaceLoaded(std::uint32_t error_message) { (void)error_message; }
  // Session requests, each carried by the request fields below and
  // answered in guiResult (an ErrorCode, 0 done). QuadCC: the ⎕CC code in
  // requestCode. CursorAdd: the cursor to (cursorColumn, cursorLine; −1
  // the current line). A session without a movable cursor takes them
  // without effect (the base).
  virtual void QuadCC() { guiResult = 0; }
  virtual void CursorAdd() { guiResult = 0; }
  // The interpreter renamed the workspace (or cleared or loaded it): a
  // task with a session window tells every window of its shell (message
  // 201), so titles that show the name follow it. The base has no windows.
  virtual void NewWSID() {}
  // ⎕WI property read: the property, method or event propertyName (null:
  // the rest of a result that did not fit) of the object objectTop with
  // the dotted path objectPath; the reply is written to resultBuffer
  // (resultSize bytes, already an empty matrix). Write: the value
  // requestValue. The base has no ⎕WI objects and no way to make one:
  // kLogicalUnitNotFound.
  virtual void QwiGetProperty() { guiResult = kLogicalUnitNotFound; }
  virtual void QwiSetProperty() { guiResult = kLogicalUnitNotFound; }
  // The GUI-thread step of a ⎕WI write (task thread, inside the request):
  // a task that hands `step` over itself runs it on the GUI thread, lays
  // out meanwhile the items the step asks it to format
  // (WithElementFormatter, as the System object's contents needs), and
  // answers true once the step has run. The base answers false without
  // running it: the request hands it over plainly.
  virtual bool RunQwiSetStep(const std::function<void()>& step) {
    (void)step;
    return false;
  }
  // The ⎕WI reads of the services channel (task thread), each writing one
  // APL value into `result` (`room` bytes) and answering an ErrorCode.
  // QwiEvents: the event queue's read side for `subcode` (3–10) with its
  // integer `argument`. QwiSelf: the full name of the object whose event
  // is being handled (⎕WSELF), an empty text when none. QwiWindowVisible:
  // 1 when the top-level object `name` (internal characters) exists, is
  // opened and visible, else 0. The base has no ⎕WI system: kNonceError, an empty
  // text, and 0.
  virtual int QwiEvents(int subcode, int argument, void* result, int room);
  virtual int QwiSelf(void* result, int room);
  virtual int QwiWindowVisible(const char* name, void* result, int room);
  // ⎕EDIT and )EDIT (task thread): opens the front end's editor on `name`
  // (display-font characters, NUL-terminated) with edit option `option`
  // (0–2); `mode` −1 asks for a modal edit. Answers 0 or an ErrorCode; a
  // task without a window answers kNonceError (the base).
  virtual int FullScreenEdit(const char* name, int option, int mode) {
    (void)name, (void)option, (void)mode;
    return kNonceError;
  }
  // ⎕CHART (task thread): shows the array requestValue (can_chart_array has
  // accepted it) in a quick-chart window of the front end, with the keyword
  // argument chartLeft (null: none) and the caption chartCaption (display-font
  // characters; empty: none); answers in guiResult 0, kDomainError for a bad
  // keyword, kFileIoError when there is no session window to chart beside (the
  // base) or no memory.
  virtual void QuickChart() { guiResult = kFileIoError; }
  // Execution stopped (task thread): in the function `symbol` (0: in
  // immediate execution) at `line`, for `reason` 0 a breakpoint, 1 a step
  // or 2 an error report, with the error message (an array object in the
  // workspace; null: none). Answers how the stop was shown: 2 for a step
  // the front end took, 0 for a stop it did not show (the interpreter
  // reports it). The base has no debugger: a step is taken, nothing shown.
  virtual int FunctionStopped(std::uint32_t symbol, int line, int reason, const void* message) {
    (void)symbol, (void)line, (void)message;
    return reason == 1 ? 2 : 0;
  }
  // Moves the workspace into a block of at least the given size; answers
  // the new size and base, or 0 when no block could be had.
  virtual std::uint32_t ReAllocateTaskMemory(std::uint32_t bytes, std::uint8_t** new_ws) = 0;
  // The bytes a new value could still take in the task's workspace (what
  // ⎕WA answers), asked on the task thread while the interpreter waits in
  // a host call; what a network object may bring back for the program is
  // bounded by it. 0: the task cannot tell (the base: no workspace here).
  virtual std::size_t WorkspaceRoom() const { return 0; }
  // Ends the task: never returns to the interpreter.
  [[noreturn]] virtual void EndAPLTask() = 0;

  // ---- the front end's questions (GUI thread) ----
  // Each answers as for a task without a workspace unless the task
  // overrides it: not waiting for input, state 0, ⎕PW 80, the name
  // "CLEAR WS", and no name known (12).
  virtual bool IsAwaitingInput() const { return false; }
  // The workspace state word; the bits 0x6004 mark input other than an
  // immediate-execution line.
  virtual int GetWSState() { return 0; }
  virtual int GetQuadPW() { return kDefaultPrintWidth; }
  virtual void SetQuadPW(int pw) { (void)pw; }
  // The workspace name without directory and ".aws", display-font
  // characters.
  virtual std::string GetWSName() { return "CLEAR WS"; }
  // Whether the workspace holds anything (a confirmation guards its loss).
  virtual bool WSNotEmpty() { return false; }
  // The state indicator as )SI lists it; empty when it is clear.
  virtual std::string GetSI() { return {}; }
  // The state indicator for the front end: the `n` latest levels (0 all),
  // with the lines' numbers when `lines`, with the names' localised lists
  // when `names`; display font, lines separated by '\r'.
  virtual std::string GetSI(int n, bool lines, bool names) {
    (void)n, (void)lines, (void)names;
    return {};
  }
  // The same into `*text`; false when it could not be fetched (no room in
  // the workspace). The base: GetSI's answer, always fetched.
  virtual bool FetchSI(int n, bool lines, bool names, std::string* text) {
    *text = GetSI(n, lines, names);
    return true;
  }
  // How execution resumes after the next line (0 run, 1 step over, 2 step
  // in, 3 step out); the base has no interpreter to step.
  virtual void SetStepMode(int mode) { (void)mode; }
  // Whether ⎕LX has a value.
  virtual bool CheckQuadLXDefined() { return false; }
  // A value object of this task's workspace: its bytes at the offset from
  // the workspace base (null without a workspace or for offset 0). Read
  // only while the interpreter waits, as every question is.
  const std::uint8_t* ValueData(WsObject value) override { return wsBase && value ? wsBase + value : nullptr; }
  // 0 and `*info` for a known name (display-font characters); kDomainError for
  // a bad or unknown name.
  virtual int GetNameInformation(const std::string& name, NameInformation* info) {
    (void)name, (void)info;
    return kDomainError;
  }

  // The request fields: a request of the task thread travels in these to
  // the step that carries it out (on the GUI thread, which the task thread
  // waits for), and the answer comes back in guiResult. Only the task
  // thread and that step touch them, one request at a time.
  int requestCode = 0;                    // ⎕CC code
  int cursorColumn = 0, cursorLine = 0;   // cursor request
  int propertyId = -1;                    // ⎕WI: property id (−1 unknown)
  int callbackId = 999;                   // ⎕WI: event id of a callback assignment, 999 none
  const char* propertyName = nullptr;     // ⎕WI: property, method or event name
  const char* objectTop = nullptr;        // ⎕WI: top-level object name
  const char* objectPath = nullptr;       // ⎕WI: dotted object path
  void* resultBuffer = nullptr;           // ⎕WI read: the result area
  int resultSize = 0;                     //   and its size in bytes
  const void* requestValue = nullptr;     // ⎕WI write: the value
  const void* chartLeft = nullptr;        // ⎕CHART: the keyword argument, or null
  std::string chartCaption;               //   and the caption (display font)
  std::uint32_t neededSize = 0;           // ⎕WI read that did not fit: the size it needs
  bool resultTooBig = false;              //   and that it did not
  int guiResult = 0;                      // the answer of the last request

  std::atomic<bool> attnEnabled{true};
  std::atomic<bool> attnPending{false};
  // An attention the interpreter has taken but holds until the running
  // line ends (the first one while a statement runs): set by the
  // interpreter only while it reads the events channel, so that the read
  // refuses as it does for a pending attention and takes no record.
  std::atomic<bool> attnHeld{false};
  // Set by the session window's Save As just before it issues its save:
  // the task's next workspace read (its own, or its server's 2031) answers
  // "not found" and clears it, so that the save may write over a
  // workspace of another name. The window clears it at the task's next
  // input request, whether or not it was used.
  std::atomic<bool> menuSave{false};
  // While no attention is pending, the interpreter's polls ask
  // CheckFrontEndAttention only every frontEndCheckEvery polls (1: every
  // poll); frontEndCountdown counts the polls down to the next.
  std::uint32_t frontEndCheckEvery = 256;
  std::uint32_t frontEndCountdown = 1;
  bool noEcho = false;
  bool ending = false;
  int hardCopyMode = 0;
  // Capture of session output (system-command output recorded as a value):
  // while `capturing`, output goes to captureBuffer instead of the session.
  // The buffer never holds more than captureLimit characters, which the task
  // sets to its workspace size (a longer text could not become a value);
  // captureOverflow is set once more came, or the buffer could not grow.
  std::vector<char> captureBuffer;
  std::size_t captureLimit = 0;
  bool capturing = false;
  bool captureOverflow = false;
  std::int32_t cursorAddress[4] = {0, 0, 80, 25};
  std::string currentLine;  // characters already written on the session's input line (ReadCurrentLine)
  ServerSideTaskVars hostVars;
  NamesRecord names;
  PrefsRecord prefs;
  std::uint8_t* wsBase = nullptr;
  // The debugger asked for at a stop, shown before the next input request
  // (APLShell::BringUpRequestedDebug): 0 breakpoint, 1 stepped, 2 error
  // with the message debugText; −1 none. Set before the request.
  std::atomic<int> debugMode{-1};
  std::string debugText;
  APLShell* shell = nullptr;  // the task's windows (GUI thread), null without
  QwiSystem* system = nullptr;  // the task's ⎕WI object tree (GUI thread), null without
  APLTask* nextTask = nullptr;  // the next task in the task list
};

// The task list, in creation order (changed on the GUI thread, read from
// any thread under the list's lock). first_apl_task answers its head (null
// when empty), count_apl_tasks its length; unlink_apl_task takes `task` out
// (nothing when it is not in the list) and answers the tasks left.
APLTask* first_apl_task();
int count_apl_tasks();
int unlink_apl_task(APLTask* task);

// The calling thread's task, or null (the GUI thread); set_current_apl_task
// makes `task` the calling thread's. The thread-local pointer itself stays
// inside host/task_calls.cpp (the interpreter's calls into its task);
// these are its only doors.
APLTask* find_my_task();
void set_current_apl_task(APLTask* task);

// Thrown by a task's EndAPLTask to leave the interpreter for good.
struct TaskEnded {
  int status;
};

}  // namespace zema
