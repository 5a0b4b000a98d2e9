// A task whose interpreter runs in an interpreter server reached over a
// link (remote/link.h). Each question or change of the front end becomes
// one request (LinkRequest) made on the caller's thread; the task's own
// thread runs no interpreter but opens the session (kStartSession, the
// packaged workspace "pack") and then serves the server's commands
// (LinkCommand): session input and output, window steps, files, native files
// and shell commands.
//
// Window work is handed to the program through `Front` (each hook runs on
// the task thread; the program passes it to the GUI thread where needed).
// A lost link ends the thread with `Front::link_lost`, which the program
// uses to tell the user, close the task's windows and end the program when
// no task is left.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "host/task.h"
#include "remote/link.h"

namespace zema {

// The blocks of this process that a server may have results written into
// (kQwiGetPropertyInto, kExecuteExternalInto): a server names one by a
// 32-bit token that the front end handed out, never by an address. Any
// thread.
class ResultAreaRegistry {
 public:
  // Hands out a token (never 0) for `size` bytes at `area`.
  std::uint32_t Register(void* area, std::uint32_t size);
  // The area of `token` when it was issued and is at least `size` bytes
  // long; null otherwise.
  void* Find(std::uint32_t token, std::uint32_t size);

 private:
  std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::pair<void*, std::uint32_t>> areas_;
};

class APLTaskRemote : public APLTask {
 public:
  // What the server's commands need of the program (all called on the task
  // thread; a hook left null answers as for a task without windows).
  struct Front {
    // kSessionOutput: session output (font characters), in the error colour when
    // `error`. Null: the task has no session window.
    std::function<void(const std::string& text, bool error)> session_output;
    // kKeystroke: the next keystroke of the session window (3 when none).
    std::function<int()> keystroke;
    // kCurrentLine: the session line holding the caret (at most
    // kCurrentLineMax characters are sent).
    std::function<std::string()> current_line;
    // kCursorAddress: column, line, width and visible lines of the session.
    std::function<void(int out[4])> cursor_address;
    std::function<int(int code)> quad_cc;                 // kQuadCC
    std::function<int(int column, int line)> cursor_add;  // kCursorAdd
    std::function<void()> ws_name_changed;                // kWorkspaceName (message 201)
    std::function<int(const std::string& name, int kind, int modal)> start_editor;  // kStartEditor
    std::function<int(const std::uint8_t* array, const std::uint8_t* left, const std::string& caption)> quick_chart;  // kQuickChart
    std::function<void()> open_pending_window;            // kOpenPendingWindow
    std::function<void(bool on)> error_colour;            // kErrorColour
    // kFunctionStopped: execution stopped (kind 0 a breakpoint, 1 a step, 2 an
    // error) in the function `name` (internal characters; empty: in
    // execute) at `line`; `message` the characters of the error message
    // (internal; empty when the server sent none).
    std::function<int(std::uint32_t symbol, int line, int kind, const std::string& name, const std::string& message)>
        function_stopped;
    std::function<int(int request)> quad_hc;              // kQuadHC
    // kExecuteExternal, kExecuteExternalInto: an external call writing its
    // result into `area`.
    std::function<int(const std::uint8_t* a, const std::uint8_t* b, const char* descriptor, void* area, int room)> external;
    // kQuadLib: ⎕LIB of `library` into `area`.
    std::function<int(const char* library, bool flag, void* area, int room)> quad_lib;
    // ⎕WI for the server (kQwiSetProperty … kQwiSelf, kQwiGetPropertyInto):
    // property writes and reads through the task's request fields
    // (guiResult answers; null: 88), the event reads, ⎕WSELF and the
    // visibility question into an area (null: the base task's answers).
    std::function<void(APLTaskRemote*)> qwi_set, qwi_get;
    std::function<int(int a, int b, int c, void* area, int room)> qwi_events;
    std::function<int(const char* name, void* area, int room)> qwi_visible;
    std::function<int(void* area, int room)> qwi_self;
    // kReadInputLine, before the user is asked: the next watch expression to
    // evaluate (true, with the task's output directed to its window), or
    // false once every watch has been evaluated for this input (output
    // back to the session). Asked only while the workspace state has none
    // of the bits 0x6004. Null: no watch windows. A test seam over the
    // program's null: a packaged application refuses every watch
    // expression, so no watch window is ever evaluated; tests give the
    // task watches to check this step.
    std::function<bool(std::string* expression)> next_watch;
    // kReadInputLine: the session is ready for a line (the before-input
    // step). Not called for the first input of the first task in the task
    // list, which is the start-up load (")SLOAD pack", given here), nor
    // when a task with a session window finds the server's workspace state
    // (kGetWSState) reading neither a ⍞ nor a ⎕ input: the application is
    // back in immediate execution and the session ends (kQuitSession).
    std::function<void()> line_requested;
    // kEndSession: the server ended the session. The program closes the task's
    // windows and, when no task is left, ends with status 0.
    std::function<void()> session_ended;
    // The link failed (`why`): the program tells the user, closes the
    // task's windows and ends when no task is left.
    std::function<void(const std::string& why)> link_lost;
  };

  // The most characters of the session line that kCurrentLine answers.
  static constexpr std::size_t kCurrentLineMax = 76;

  // Connects to `host`:`port` (the link's exceptions escape: the task is
  // not made). `attempts`/`pause_ms` set the connection tries.
  APLTaskRemote(const char* host, int port, Front front = {}, int attempts = 12, int pause_ms = 1000);
  ~APLTaskRemote() override;

  // Starts the task thread (StartAPL); Join waits for it to end.
  void Start();
  void Join();
  // Any thread: ends the connection; the thread ends quietly (no
  // link_lost).
  void Stop();
  // Whether the task thread has ended; a task never started has nothing
  // to end and counts as ended, so that a maker that failed before Start
  // does not wait for it.
  bool HasEnded() const { return ended_ || !started_; }

  APLLink& link() { return *link_; }
  ResultAreaRegistry& areas() { return areas_; }
  // The library paths handed to the server (kPaths), from the settings.
  std::string libraries[10];
  std::atomic<bool> is64BitServer{false};
  std::atomic<bool> quitRequested{false};
  std::atomic<int> stepMode{0};

  // ---- the front end (GUI thread) ----
  // Hands `line` (at most 2047 characters) to the thread waiting in
  // kReadInputLine; false when it does not wait.
  bool ExecuteInputLine(const std::string& line);
  // An attention. While the server waits for input it is kept in
  // attnPending (a line handed over drops it); one that comes after the
  // line was handed over, before the line reached the server, is sent
  // right after the line. While the task waits for a ⎕WI event
  // (kQwiEvents) it sets attnEnabled and attnPending, which ends that wait
  // with code kInterrupt as the answer; otherwise it is sent to the server at
  // once.
  void SetAttnPending(bool on);
  // Asked by the ⎕WI event wait (kQwiEvents, task thread) at every poll:
  // watches the link meanwhile (APLLink::WatchPeer). A lost link ends the
  // wait as an attention does (attnEnabled, attnPending); sending the answer then
  // fails with the link's reason, and the thread ends through link_lost.
  // Outside that wait, or on another thread: nothing.
  void CheckFrontEndAttention() override;
  // A server lost while kKeystroke waits for a key ends the wait as an
  // attention would; the answer's send then reports the loss.
  void WatchWhileWaitingForKey() override;
  // Asks the session to end at its next input request (request kQuitSession). A
  // ⎕WI event wait (kQwiEvents), the one under way and each one after,
  // ends as at an attention, so that the server comes to that request.
  void RequestQuit();
  bool IsAwaitingInput() const override { return awaitingInput_; }
  // The host and port this task was made to connect to.
  bool ServerAddress(std::string* host, int* port) const override {
    *host = host_;
    *port = port_;
    return true;
  }
  void SetStepMode(int mode) override { stepMode = mode; }

  // ---- requests (each one exchange; link failures throw APLLink*) ----
  // The questions the windows ask (those of WorkspaceQueries and APLTask,
  // and MakePackagedWS) throw only on the task thread: elsewhere an exchange
  // that fails (an error answer without the parameters asked for, a packet
  // that breaks the protocol, a link that is gone) answers as a task
  // without a workspace does (MakePackagedWS kFileIoError), and a link that
  // is gone is left for the task thread to report.
  // Symbol entries are the server's handles as they come. Values the server
  // answers whole (a variable's value, a property's value) are copied out
  // of the answer and handed out as WsObject tokens of this task (see
  // ValueData); a display or member list answered as a character vector or
  // matrix becomes its rows, blanks trimmed, separated by '\r'.
  void AllocateTaskMemory(double bytes);                       // kAllocateTaskMemory
  double GetTaskSize();                                        // kGetTaskSize
  bool WSNotEmpty() override;                                  // kWSNotEmpty
  int GetWSState() override;                                   // kGetWSState
  int GetQuadPW() override;                                    // kGetQuadPW
  // kSetQuadPW while the server waits for input; else kept for the next
  // kSessionOutput.
  void SetQuadPW(int value) override;
  // The ⎕IO sent with a quick chart being served, else request kGetQuadIO.
  int GetQuadIO() override;
  // kGetTimeFormat: three digit characters.
  std::string GetTimeFormat() override;
  int CountNames(int kind, int* longest) override;             // kCountNames
  int CountSymbols() override;                                 // kCountSymbols
  void OpenSymbolTable() override;                             // kOpenSymbolTable
  void CloseSymbolTable() override;                            // kCloseSymbolTable
  SymbolEntry GetNextSymbol() override;                        // kGetNextSymbol
  SymbolEntry FindSymbol(const std::string& internal_name) override;  // kFindSymbol
  std::string GetSymbolName(SymbolEntry entry) override;       // kGetSymbolName
  int GetSymbolType(SymbolEntry entry) override;               // kGetSymbolType
  int GetFunctionFlags(SymbolEntry entry) override;            // kGetFunctionFlags
  bool CanChartSymbol(SymbolEntry entry) override;             // kCanChartSymbol (non-zero)
  bool CheckQuadLXDefined() override;                          // kCheckQuadLXDefined
  int GetQuadMountWidth() override;                            // kGetQuadMountWidth
  std::string GetQuadMount() override;                         // kGetQuadMount
  void SetQuadMount(const std::string& text) override;         // kSetQuadMount
  // kGetExternalFunctionDescriptor: false for a null answer; else the text cut
  // to `size` − 1.
  bool GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) override;
  // kGetStopLines: 0; kDomainError for a negative count; kLengthError for a
  // line outside 0 … n − 1.
  int GetStopLines(const std::string& name, bool* lines, int n) override;
  bool IsSIDamaged() override;                                 // kIsSIDamaged
  std::string GetSI(int n, bool lines, bool names) override;   // kGetSI
  std::string GetSI() override;                                // kGetSI (0, false, false)
  // kGetSymbolDisplay/kGetNameDisplay: the display's rows; empty with *error
  // (kFileIoError without memory).
  std::string GetSymbolDisplay(SymbolEntry entry, int* error) override;
  std::string GetNameDisplay(const std::string& name, int* error) override;
  WsObject GetSymbolWSEntry(SymbolEntry entry) override;       // kGetSymbolWSEntry
  std::uint32_t GetSymbolTypeRank(SymbolEntry entry) override;  // kGetSymbolTypeRank
  int MakePackagedWS(const char* path);                        // kMakePackagedWS
  // kAssignVariable: the value's length plus 4096 bytes of send buffer, else
  // kFileIoError unsent; `instance` travels as the flag.
  int AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) override;
  bool CanEditSymbol(SymbolEntry entry) override;              // kCanEditSymbol
  // kGetVariablePropertiesText: three heap copies (delete[]) when true.
  bool GetVariablePropertiesText(const char* name, char** a, char** b, char** c, bool flag);
  // kGetVariablePropertiesText, flag 0, texts dropped.
  bool GetVariablePropertiesText(const std::string& name) override;
  std::vector<std::uint8_t> GetClassMemberList(SymbolEntry entry) override;  // kGetClassMemberList
  int CreateEmptyClass(const std::string& name, const std::string& base) override;  // kCreateEmptyClass
  // kGetNamedClassProperty, kGetNamedInstanceProperty.
  WsObject GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) override;
  WsObject GetNamedInstanceProperty(const std::string& name, std::int32_t instance) override;
  int GetMemberDetails(const std::string& name) override;       // kGetMemberDetails
  int SetMemberDetails(const std::string& name, std::uint8_t flags) override;  // kSetMemberDetails
  int ReparentClass(const std::string& cls, const std::string& base) override;  // kReparentClass
  int EraseNamedMember(const std::string& cls, const std::string& member) override;  // kEraseNamedMember
  // kGetObjectClassName: the code; at most 99 characters of the name. −1 (name
  // empty) without the service.
  int GetObjectClassName(std::int32_t instance, std::string* name) override;
  int GetFixTime(const std::string& name, int* date, int* time) override;  // kGetFixTime
  // kGetNameInformation: the answers 1–9 into ints[0..8], the text and the
  // value (in place).
  int GetNameInformation(const char* name, int ints[9], std::string* text, const std::uint8_t** value);
  // kGetNameInformation without the value: the symbol type, the edit kind (0
  // when the server gives none) and the name the server answers (else `name`).
  int GetNameInformation(const std::string& name, NameInformation* info) override;
  // kGetNameInformation without the value: type, kind, flags, fix time and date,
  // instance, access, editable, chartable (answers 1–9) and the display
  // name (answer 10); kFileIoError without the service.
  int GetFullNameInformation(const std::string& name, FullNameInformation* info) override;
  WsObject GetNameWSEntry(const std::string& name) override;   // kGetNameWSEntry
  // kGetArrayExport: 84 while the "contents" property of a port is asked
  // (portSet); else the code, `*out` a heap copy (delete[]) of the exported
  // bytes.
  int GetArrayExport(const std::uint8_t* value, int type, char** out, unsigned* length, char* error);
  // kGetArrayExport for a value handed out by this task (kFileIoError for an
  // unknown token).
  int GetArrayExport(WsObject value, int type, std::string* text, std::string* error) override;
  // kGetArrayExport for the bytes of a value (the array editor's copy);
  // always true. A lost link answers kFileIoError (on the task's own thread
  // it is thrown on).
  bool ExportElsewhere(const std::uint8_t* value, int type, std::string* text, std::string* error, int* code) override;
  // The copy of a value handed out as `value`; null when unknown. Copies
  // are kept for the last kValuesKept values handed out.
  const std::uint8_t* ValueData(WsObject value) override;
  static constexpr std::size_t kValuesKept = 64;
  bool portSet = false;
  std::string GetWSName() override {
    std::lock_guard<std::mutex> lock(nameLock_);
    return wsName_;
  }

  // ---- the interpreter's side: a remote task runs none here ----
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }

  // Task thread: the session (request kStartSession) and the command loop.
  void StartAPL();
  // Serves one received command; the link semaphore is held and released.
  void DispatchAPL(CSCommand* command);
  // The pending ⎕PW and the kept system error number, for tests.
  int pendingPW() const { return pendingPW_; }
  int keptError() const { return keptErrno_; }

 private:
  // Serves the command `code` (kFirstLinkCommand … kLastLinkCommand; any
  // other answers error 24) with the function of Commands that has its
  // name (commands.cpp).
  struct Commands;
  void Serve(int code);
  void ReadInputLineCommand();
  // Sends request `code` with the step mode and `line` (kInputLine), or
  // kQuitSession.
  void SendLine(bool quit, const std::string& line);
  int Stream(std::uint32_t handle, std::FILE** f);
  // What the checked doors pass on: kGetObject (`allow_locked` travels as
  // the kind), kPutObject, and kCountNames then kListNames (the names in
  // rows of the longest name's width, cut apart and trimmed).
  int DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date, int* time) override;
  int DoPutObject(const std::string& name, int kind, int* result, const std::string& text) override;
  int DoListNames(int kind, std::vector<std::string>* names) override;
  std::uint32_t AddStream(std::FILE* f);

  APLLink* link_ = nullptr;
  std::string host_;
  int port_ = 0;
  Front front_;
  ResultAreaRegistry areas_;
  std::thread thread_;
  std::binary_semaphore input_{0};
  std::mutex inputLock_;
  std::string inputLine_;
  std::atomic<bool> awaitingInput_{false};
  // Set while kQwiEvents waits for an event; eventAttn_ records an attention
  // that was meant to end that wait; sendingLine_ is set from the end of
  // an input wait until its line has reached the server. All three, and
  // the changes of awaitingInput_ and attnPending that decide where an
  // attention goes, under attnLock_.
  std::mutex attnLock_;
  bool awaitingEvent_ = false;
  bool eventAttn_ = false;
  bool sendingLine_ = false;
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> sessionOver_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> pendingPW_{-1};
  std::atomic<int> cachedIO_{-1};
  int keptErrno_ = 0;
  std::mutex nameLock_;
  std::string wsName_;  // under nameLock_ (set by the task thread, read by the GUI)
  std::string workspaceToLoad_;
  bool firstInput_ = true;  // task thread: no input request has been served yet
  std::map<std::uint32_t, std::FILE*> streams_;
  std::uint32_t nextStream_ = 1;
  int dirHandle_ = 0;
  void* dir_ = nullptr;
  // Inside the handler of a failed exchange of a question: rethrows on
  // the task thread; elsewhere returns, and the question answers as a task
  // without a workspace.
  void Unanswered() const;
  // kGetArrayExport of the bytes of `value`: the code, `text` the export
  // and `error` the server's message; a lost link is thrown on.
  int ExportBytes(const std::uint8_t* value, int type, std::string* text, std::string* error);
  // Values copied out of answers, by token (oldest first dropped).
  WsObject KeepValue(const std::uint8_t* value);
  std::mutex valuesLock_;
  std::map<WsObject, std::vector<std::uint8_t>> values_;
  WsObject nextValue_ = 1;
};


}  // namespace zema
