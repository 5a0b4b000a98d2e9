// The task whose thread runs the interpreter inside this process. Output
// is buffered on the task thread and handed to the GUI thread; input lines
// come from the GUI thread through a semaphore. The first input request of
// the first task, and of every task whose front asks for it, loads the
// package ()SLOAD pack, which runs its latent expression); after that, a task with a session window that asks for an
// immediate-execution line ends (the application has finished), and one
// that asks for ⍞ or ⎕ input shows its window and waits for the line.
// Around each wait for a line, a ⎕WI window waiting to be shown is shown
// (before) and a modal ⎕WI window is brought back (after).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "host/output_buffer.h"
#include "interpreter/session/life.h"
#include "host/task.h"
#include "host/task_memory.h"

class QWidget;

namespace zema {

// The hand-over of input lines between the GUI thread and a local task's
// own thread. awaiting: the task waits for a line or for work (set by the
// task at an input request, and by the end of a piece of work; cleared by
// whoever takes the wait: a line typed in the session, a line given, an
// attention, a quit, a piece of work). pending and queued: a line given
// (LocalTask::GiveInputLine) that the task has not taken yet, and that
// line while it waits for the task's next input request. The
// combinations that may hold, numbered as the checks report them:
//   T1 A queued line is a given one not yet taken: queued only with
//      pending.
//   T2 No line is queued while the task waits: one given then goes to it
//      at once, and a queued line is taken before the task waits.
//   T3 A given line not yet taken is not waited for: pending never with
//      awaiting.
// In the builds that check invariants (host/invariant_check.h) T1–T3 are
// checked after each change made under the lock (Give, Request,
// EndOfWait, AfterWork); TakeWait, without it, only takes the wait, which
// breaks none of them. Every member may be called from any thread.
class LineHandOver {
 public:
  enum class Given { Refused, ToTask, Queued };
  // Takes the wait (true once per wait): the taker hands the task its line
  // or its work.
  bool TakeWait() {
    bool waiting = true;
    return awaiting_.compare_exchange_strong(waiting, false);
  }
  // A line given: refused while a given line is not yet taken; else it goes
  // to the waiting task (ToTask: the caller took the wait and hands it
  // over) or waits in the queue for the task's next input request.
  Given Give(const std::string& line);
  // The task's input request: the line queued while it ran, taken now
  // without a wait (true, in `line`), or the task waits from now (false).
  bool Request(std::string& line);
  // The end of the task's wait, whoever took it. A line given beside it
  // (queued after the wait was taken) stays given until the task takes it
  // at its next input request, and no other may be given over it.
  void EndOfWait();
  // The end of a piece of work that took the wait: the line queued while
  // it ran goes to the task now (true, in `line`), or the task waits again.
  bool AfterWork(std::string& line);
  bool Awaiting() const { return awaiting_; }

 private:
  void Check(const char* where) const;  // lock_ held
  std::mutex lock_;
  bool pending_ = false;
  std::optional<std::string> queued_;
  std::atomic<bool> awaiting_{false};
};

// How a piece of a task's session output is handled, fixed on the task
// thread when the piece is flushed: the ⎕HC state of that moment, not of
// the later moment the GUI thread takes the piece.
struct OutputHandling {
  bool overwrite = false;  // written over the current line from the caret (a ⎕CC line)
  bool shown = true;       // appended to the session window (the task's noEcho clear)
  bool printed = false;    // printed on the ⎕HC job (the task's hardCopyMode 1)
  // As `task`'s noEcho and hardCopyMode stand now.
  static OutputHandling Of(const APLTask& task, bool overwrite) {
    return {overwrite, !task.noEcho, task.hardCopyMode == 1};
  }
};

class LocalTask : public APLTask {
 public:
  // The GUI side: where flushed output goes (UTF-8, lines ended by "\n";
  // null: discarded, as for a task without a session window) and what is
  // done when the task has ended (on the GUI thread, with the exit status).
  struct Front {
    std::function<void(const std::string&)> session_output;
    // The same output as display-font characters, lines ended by "\r" (the
    // session window's text), on the GUI thread, with how it is handled
    // (written over the current line, shown, printed) as the task stood
    // when it flushed it. Either sink keeps output flowing; with neither
    // it is discarded. While the task's ⎕HC job echoes, a backspace it
    // writes also comes here alone ("\b"), and a cursor down as a line
    // feed ("\n", its new line and blanks in the session not printed),
    // to be printed only (shown false); neither goes to session_output.
    std::function<void(const std::string& text, const OutputHandling& how)> session_text;
    // GUI thread: a ⍞ or ⎕ input request, once the task waits for the
    // line (queued: the task may have been given its line, or ended, by
    // then, and the call is left out); and every line taken, before the
    // interpreter runs it.
    std::function<void()> line_requested;
    std::function<void()> line_taken;
    // GUI thread: the task ends, just before its windows close.
    std::function<void()> closing;
    // The task's end only hides its shell's windows: their owner closes
    // them once no command of theirs is under way. False: the end closes
    // them.
    bool owner_closes_windows = false;
    // GUI thread, in order with the output: the interpreter's messages
    // start (true) and end (false) in the error colour. Null: no colours.
    std::function<void(bool on)> error_colour;
    // Task thread: waits for one typed key (internal code; 0 when an
    // attention came first). Null: no keys (3).
    std::function<int()> keystroke;
    // GUI thread, after the output written before: the session line that
    // holds the caret (internal characters, at most `limit`), the prompt a
    // ⍞ read finds there. Null: no session line (an empty one).
    std::function<std::string(std::size_t limit)> current_line;
    // GUI thread, after the output written before: the caret's column
    // and line in the session, its width in characters ("m"s, less one)
    // and the lines it shows. Null: no session (all four 0).
    std::function<void(int out[4])> cursor_address;
    std::function<void(int status)> ended;
    // ⎕CC requests (code: 6 cursor left, 35 beep, ...) and cursor moves
    // (line −1: the current line; column at most 254), handed over as data
    // on the GUI thread after the output written before them. Null: none
    // taken. Only a task with a window makes them.
    std::function<void(int code)> quad_cc;
    std::function<void(int column, int line)> cursor;
    // ⎕EDIT and )EDIT, on the GUI thread after the output written before
    // them: opens an editor on the name (display-font characters) with the
    // edit option and the modal flag (non-zero modal: the call returns
    // once the editor has closed), given the object's kind and text as
    // GetObject answered them on the task thread; answers an ErrorCode.
    // The task's workspace questions are answered meanwhile. Null: no
    // session window to own an editor (68).
    std::function<int(const std::string& name, int option, int mode, int kind, const std::string& text)>
        full_screen_edit;
    // ⎕CHART, on the GUI thread after the output written before it, while
    // the task thread waits: shows the array (a value the task has checked
    // with can_chart_array) with the keyword argument (null: none) and the
    // caption (display-font characters); answers an ErrorCode. Null: no
    // session window to chart beside (68).
    std::function<int(const void* array, const void* keywords, const std::string& caption)> quick_chart;
    // The task has a session window (hidden until the application asks
    // for input): the packaged-mode quit rule applies to it.
    bool window = true;
    // The task runs the packaged application: its first input request
    // loads the package, as the first task's always does.
    bool load_package = false;
    // The start-up load is told to the window as a line taken (line_taken,
    // before it runs), as every later line is, so that a session window
    // whose width sets ⎕PW gives the application that width from its first
    // line on; the load then waits for the window to be made. False: the
    // load is given at once and runs while the window is made.
    bool load_is_taken_line = false;
    // A task without a window ends at an immediate-execution input
    // request, as one with a window does (the earlier program's ⎕WI APL
    // children). False: it waits for the line it is given.
    bool idle_ends = false;
    // Sets up the task's host tables before the interpreter starts;
    // answers null, or what could not be had ("Could not get memory for
    // ..."), which is shown as "Out of memory - ..." and ends the task
    // with status 1. The program's: set_up_task_tables
    // (interpreter/session/life.h).
    std::function<const char*()> set_up_tables = set_up_task_tables;
  };

  explicit LocalTask(Front front, BlockAllocator allocate = default_block_allocator());
  ~LocalTask() override;

  // The workspace block (GUI thread, before Start): false when no block
  // above 51,200 bytes could be had.
  bool AllocateTaskMemory(double bytes);
  double GetTaskSize() const { return block_.size ? double(block_.size) - 10000 : -10000; }
  // Starts the thread, which runs the interpreter until the task ends.
  void Start();
  // Waits for the thread to end (after `ended` ran).
  void Join();
  // Any thread: whether the thread has left the interpreter and has had
  // `ended` run, so that Join no longer waits for a GUI step.
  bool BodyEnded() const { return bodyEnded_; }
  // GUI thread: hands an input line (internal characters, whole) to a
  // task that waits for one; false, the line dropped, when it does not
  // wait (yet).
  bool ExecuteInputLine(const std::string& line);
  // GUI thread, for the APL object: hands `line` (internal characters) to
  // the task as its next input line, at once when it waits for one, else
  // at its next input request. 0; kLengthError for more than kInputLineMax
  // characters; kDomainError while a line given so has not been taken yet.
  int GiveInputLine(const std::string& line);
  static constexpr std::size_t kInputLineMax = 2047;
  // Any thread: an attention for a task that runs (INTERRUPT at its next
  // poll); nothing while it waits for input.
  void InterruptExecution();
  // An error report raises onError on the task's APL object, when it has
  // one (a GUI step); the answer is the base's.
  int FunctionStopped(std::uint32_t symbol, int line, int reason, const void* message) override;
  // Any thread: asks the task to quit; a task waiting for input, for its
  // workspace lock or for ⎕WI events (QuitPending) is woken and ends, one
  // that runs ends at its next input request.
  void RequestQuit();
  // Any thread: an attention (Ctrl+. in the session window); a task
  // waiting for input is woken and its wait answers no line.
  void Interrupt();
  // Stepping asked for by the front end (0 run, 1 step, 2 step in, 3 step
  // out); every input request sets it back to 0.
  void SetStepMode(int mode) override { stepMode = mode; }
  // The number of tasks in the task list.
  int CountTasks() const { return count_apl_tasks(); }
  // The task's ended (EndAPLTask has run its GUI step and left the list).
  bool HasEnded() const { return closedDown_; }
  bool IsAwaitingInput() const override { return lines_.Awaiting(); }
  bool QuitPending() const override { return quitRequested; }
  // Set by the attention tick (any thread): the next poll flushes output.
  void Tick() { tick_ = true; }

  // ---- the workspace for the front end (program/workspace_access.cpp) ----
  // Any thread but the task's: runs `work` on the task thread while the
  // task waits for an input line, or in a modal editor's request
  // (FullScreenEdit), and returns when it has run. The caller is held
  // until then, so the workspace is only ever touched by the task thread.
  // Session output made by `work` is delivered after it. False, `work` not
  // run, when the task waits for neither (it runs, or has ended). On the
  // task thread itself `work` runs at once.
  bool InWorkspace(const std::function<void(std::uint8_t* ws)>& work);
  // The answers below come through InWorkspace; a task that is not
  // waiting for input answers as with no workspace (state 0, ⎕PW 80, ⎕IO
  // 0) or, where an ErrorCode is answered, 68; SetQuadPW keeps its width
  // for later (see there).
  // Names and texts are UTF-8; the lines of a text are separated by "\n".
  int GetWSState() override;
  int GetQuadPW() override;
  // The workspace's name without directory and ".aws", display-font
  // characters ("CLEAR WS" when the task does not wait for input).
  std::string GetWSName() override;
  // Only a width ⎕PW takes (40..390). While the task runs it is kept
  // pending and set on the task thread at the next line's start, input
  // request or attention poll (the last value asked for).
  void SetQuadPW(int pw) override;
  // GUI thread: while on, SetQuadPW asks for nothing (the window's
  // start-up messages to a task that started before its window).
  void IgnoreWidthRequests(bool on) { ignoreWidth_ = on; }
  int GetQuadIO() override;
  // The text of the object `name` for an editor: kind 1 (a character
  // matrix variable) with the name and its rows (trailing blanks removed)
  // in `text`; kind 0 and an empty text for a name with no value (a new
  // function); −1 and no text for an invalid name, a function (its text is
  // withheld in a packaged application), any other value, or a task not
  // waiting for input.
  int GetObject(const std::string& name, std::string* text);
  // Stores an edited text: kind 1 makes the lines of `text` a character matrix
  // (as wide as the longest line, padded with blanks) assigned to `name`.
  // Answers an ErrorCode: kNonceError for kind 0 (a packaged application fixes
  // no functions; nothing changed), 112 while a ∇ definition is open,
  // kDomainError for another kind or an invalid name, kLengthError for an empty
  // text, 8 when the name has a value other than a variable, kWsFull when the
  // matrix does not fit, 108 when the symbol table is full, kFileIoError when
  // the task does not wait for input.
  int PutObject(const std::string& name, int kind, const std::string& text);
  // The stop marks of the function `name`: `lines[i]` for line i (1 the first
  // line after the header; `lines[0]` is cleared). Answers 0; kFileNotInSystem
  // for a name not in the symbol table, kDomainError for one that names no
  // defined function, 84 for a locked function, kLengthError when the function
  // has `n` or more lines (the flags below n are set), kFileIoError when the
  // task does not wait for input.
  int GetStopLines(const std::string& name, bool* lines, int n) override;

  // ---- the front end's workspace questions (host/workspace_queries.h;
  // program/workspace_queries.cpp) ----
  // Each runs through InWorkspace and answers as the declarations there
  // say; a task not waiting for input answers as without a workspace.
  using WorkspaceQueries::GetObject;
  using WorkspaceQueries::PutObject;
  bool WSNotEmpty() override;
  bool CheckQuadLXDefined() override;
  std::string GetSI() override;
  std::string GetSI(int n, bool lines, bool names) override;
  // False when the listing could not be made (no room in the workspace).
  bool FetchSI(int n, bool lines, bool names, std::string* text) override;
  std::string GetTimeFormat() override;
  int CountNames(int kind, int* longest) override;
  int AssignVariable(const std::uint8_t* value, const std::string& name, std::int32_t instance) override;
  int CountSymbols() override;
  void OpenSymbolTable() override;
  void CloseSymbolTable() override;
  SymbolEntry GetNextSymbol() override;
  SymbolEntry FindSymbol(const std::string& internal_name) override;
  std::string GetSymbolName(SymbolEntry entry) override;
  int GetSymbolType(SymbolEntry entry) override;
  int GetFunctionFlags(SymbolEntry entry) override;
  bool CanChartSymbol(SymbolEntry entry) override;
  bool CanEditSymbol(SymbolEntry entry) override;
  bool IsSIDamaged() override;
  std::string GetQuadMount() override;
  void SetQuadMount(const std::string& text) override;
  bool GetExternalFunctionDescriptor(SymbolEntry entry, std::string* text, int size) override;
  std::string GetSymbolDisplay(SymbolEntry entry, int* error) override;
  std::string GetNameDisplay(const std::string& name, int* error) override;
  WsObject GetSymbolWSEntry(SymbolEntry entry) override;
  WsObject GetNameWSEntry(const std::string& name) override;
  int GetArrayExport(WsObject value, int type, std::string* text, std::string* error) override;
  // Also while the task waits in a ⎕WI write's GUI step (RunQwiSetStep):
  // the waiting task thread runs `work`.
  int WithElementFormatter(const std::function<int(const ElementFormatter*)>& work) override;
  std::uint32_t GetSymbolTypeRank(SymbolEntry entry) override;
  std::vector<std::uint8_t> GetClassMemberList(SymbolEntry entry) override;
  int CreateEmptyClass(const std::string& name, const std::string& base) override;
  WsObject GetNamedClassProperty(const std::string& cls, const std::string& member, int* kind) override;
  WsObject GetNamedInstanceProperty(const std::string& name, std::int32_t instance) override;
  int GetMemberDetails(const std::string& name) override;
  int SetMemberDetails(const std::string& name, std::uint8_t flags) override;
  int ReparentClass(const std::string& cls, const std::string& base) override;
  int EraseNamedMember(const std::string& cls, const std::string& member) override;
  int GetObjectClassName(std::int32_t instance, std::string* name) override;
  int GetFixTime(const std::string& name, int* date, int* time) override;
  int GetFullNameInformation(const std::string& name, FullNameInformation* info) override;
  int GetNameInformation(const std::string& name, NameInformation* info) override;

  // ---- the class routines (interpreter/sysfns/class_access.h) ----
  // Each task has a workspace lock of its own: the task thread holds it
  // while its interpreter runs and gives it up only while it waits for an
  // input line, so that whoever holds it sees that task's workspace at
  // rest. Other tasks' interpreters run meanwhile; the class routines'
  // own lock only keeps their calls from overlapping. GUI thread (or any
  // thread but the task's): runs `work` with the task's lock held and the
  // task's workspace base once the task waits for input; meanwhile the
  // task's GUI steps go on (queued calls are run here, user input is not),
  // so a task that hands output to the GUI thread is not left waiting. On
  // the task thread `work` runs at once. False, `work` not run, when the
  // task has ended, or when called inside one of the task's own GUI steps
  // (the task holds the lock and waits for that step). Class routines
  // called from the GUI thread go through here: called bare while the
  // task runs, they would touch a workspace in use. `work` may take the
  // class routines' lock; a caller must not hold that lock around this
  // call (the task may be waiting for it).
  bool WithClassAccess(const std::function<void(std::uint8_t* ws)>& work);

  void WriteOutput(const char* text, std::size_t n) override;
  void FlushOutput() override;
  // ⎕CC and cursor requests, from the request fields; the GUI step hands
  // them to the front as data and answers 0.
  void QuadCC() override;
  // Reads the object's text (this thread holds the workspace) and hands
  // the request to front.full_screen_edit; kFileIoError without it (no
  // session window to own an editor). Returns once
  // the front's step has returned (for a modal request, mode non-zero,
  // once its editor has closed); meanwhile this thread does the work that
  // InWorkspace hands over.
  int FullScreenEdit(const char* name, int option, int mode) override;
  void CursorAdd() override;
  // Message 201 to every window of the shell, on the GUI thread, while
  // GetWSName answers the name this thread read first (the workspace is
  // busy meanwhile).
  void NewWSID() override;
  // ⎕CHART: the GUI step GUIQuickChart hands the request fields to
  // front.quick_chart (kFileIoError without it); meanwhile GetQuadIO and
  // GetWSName answer what this thread read of the workspace before.
  void QuickChart() override;
  // ⎕WI: the requests of wi/requests.h on the task's System object
  // (`system`, made by start-up on the GUI thread; a task without one
  // answers as for a missing object). The event reads, ⎕WSELF and the
  // visibility question go to the System object's readers; without one
  // they answer as the base does.
  void QwiGetProperty() override;
  void QwiSetProperty() override;
  // Posts `step` to the GUI thread and, until it has run, runs the
  // formatting work it hands over (WithElementFormatter); false (the
  // request hands the step over) on the GUI thread or from another thread.
  bool RunQwiSetStep(const std::function<void()>& step) override;
  int QwiEvents(int subcode, int argument, void* result, int room) override;
  int QwiSelf(void* result, int room) override;
  int QwiWindowVisible(const char* name, void* result, int room) override;
  Input ReadInputLine(std::string& line) override;
  int GetOneKeystroke() override;
  // The output so far is flushed and front.current_line read on the GUI
  // thread: at most kCurrentLineMax characters, as the session's line
  // buffer holds.
  void ReadCurrentLine() override;
  void ReadCursorAddress() override;
  static constexpr std::size_t kCurrentLineMax = 77;
  void SetErrorColour(bool on) override;
  void ASCIILineSend(const char* text) override;
  void CheckFrontEndAttention() override;
  std::uint32_t ReAllocateTaskMemory(std::uint32_t bytes, std::uint8_t** new_ws) override;
  std::size_t WorkspaceRoom() const override;
  void WorkspaceLoaded(std::uint32_t error_message) override {
    if (loadSent_) packageLoaded_ = true;
    errorAtLoad_ = error_message;
  }
  // Ends the task once: its GUI step (CloseDownTaskGUI: empties the ⎕WI
  // event queue, deletes the ⎕WI tree and the System object, closes the
  // windows) takes it out of the task list; throws TaskEnded with
  // exitStatus.
  [[noreturn]] void EndAPLTask() override;

  // Set when a stop or error report ended the application: every task
  // quits at its next input request, with status 1.
  std::atomic<bool> quitRequested{false};
  std::atomic<int> stepMode{0};
  int exitStatus = 0;

 protected:
  int DoGetObject(const std::string& name, bool allow_locked, std::string* text, int* date, int* time) override;
  int DoPutObject(const std::string& name, int kind, int* result, const std::string& text) override;
  int DoListNames(int kind, std::vector<std::string>* names) override;

 private:
  void Body();
  // Runs `step` on the GUI thread (synchronize), marking the thread that
  // runs it as inside a step of this task.
  void Gui(const std::function<void()>& step);
  // Runs `step` on the GUI thread without waiting for it, after every step
  // handed over before it; at most kPostedMax posted steps are outstanding
  // (the task waits for room), so output cannot run ahead of its window
  // without bound. On the GUI thread, or without an application, it runs
  // at once.
  void Post(std::function<void()> step);
  static constexpr int kPostedMax = 64;
  // Task thread: takes and gives up the task's workspace lock (once).
  // Waiting for it, the task still ends when asked to quit.
  void HoldWorkspace();
  void ReleaseWorkspace();
  void Prologue(std::string* line, bool* give_line);
  // Task thread: gives up the workspace, waits for a line (doing the work
  // InWorkspace hands over meanwhile) and takes the workspace again.
  void WaitForLine();
  // Either thread, at the task's first input request: `line` ← ")SLOAD
  // pack" (the start-up load), `give_line` ← true; the request is no
  // longer the first and the load is marked sent.
  void GiveStartupLoad(std::string* line, bool* give_line);
  // Task thread: runs the work InWorkspace handed over (job_) and tells
  // the caller it has run.
  void ServeJob();
  void CloseDownTaskGUI();
  void GUIQuickChart();
  bool ApplicationFailed(std::string* message) const;

  Front front_;
  BlockAllocator allocate_;
  TaskBlock block_;
  std::uint8_t* oldBlock_ = nullptr;
  OutputBuffer out_;
  std::thread thread_;
  std::binary_semaphore input_{0};
  std::counting_semaphore<kPostedMax> postRoom_{kPostedMax};
  std::string inputLine_;
  // The hand-over of lines (LineHandOver: T1–T3). modalEdit_ (under
  // jobLock_): the task waits in a modal editor's request, doing the
  // editor's work; qwiStep_ (under jobLock_): it waits in a ⎕WI write's
  // GUI step, doing the step's formatting:
  //   T4 The task waits for a line or in a modal editor's request or a
  //      ⎕WI write's step, never two of them: modalEdit_ and qwiStep_
  //      never with the line wait nor with each other.
  // In the builds that check invariants T4 is checked after each change
  // made under jobLock_ (FullScreenEdit's and RunQwiSetStep's start and
  // end, InWorkspace).
  LineHandOver lines_;
  void CheckEditHandOver(const char* where) const;  // jobLock_ held
  // The workspace reached from outside the running interpreter: by
  // WithClassAccess from another thread, or by the work InWorkspace hands
  // to the task thread. handedOver_: the task waits for a line, its
  // workspace lock given up (WaitForLine); inModalEdit_ (task thread): it
  // waits in a modal editor's request; inQwiStep_ (task thread): in a ⎕WI
  // write's step (RunQwiSetStep), whose system function keeps nothing in
  // the free space.
  //   T5 The workspace is reached from outside the running interpreter
  //      only while the task hands it over: while it waits for a line, in
  //      a modal editor's request or in a ⎕WI write's step, never while a
  //      line runs otherwise.
  // In the builds that check invariants T5 is checked as each such piece
  // of work starts.
  void CheckWorkspaceHandOver(const char* where, bool in_modal_edit) const;
  std::atomic<bool> handedOver_{false};
  bool inModalEdit_ = false;
  bool inQwiStep_ = false;
  std::atomic<bool> tick_{false};
  bool firstInput_ = true;          // the next input request is the first
  std::atomic<bool> bodyEnded_{false};  // Body has run its last GUI step
  bool guiReached_ = false;         // a GUI step has been served (task thread)
  bool loadSent_ = false;           // the last input line was )SLOAD pack
  // The workspace that line asked for was loaded (the load said so; its
  // name may since have changed). Task thread, read by the next prologue.
  bool packageLoaded_ = false;
  bool overwrite_ = false;          // output flushed now is a ⎕CC line (task thread)
  bool unprinted_ = false;          // output flushed now is a cursor move, not printed (task thread)
  // The colour state last told to the session (2 error, 1 output); 0 once
  // the session has been told the task waits (typing then is in the input
  // colour), so that the next output tells it again. Task thread.
  int colourState_ = 1;
  bool asking_ = false;             // the request is ⍞ or ⎕ input (task thread)
  bool readyPending_ = false;       // the wait is told to the task's APL object (task thread)
  // InWorkspace's hand-over: the work for the waiting task thread (one at
  // a time, under jobLock_), its end posted on jobDone_; while it runs the
  // output is kept in deferred_ instead of going to the blocked caller.
  std::mutex jobLock_;
  const std::function<void(std::uint8_t*)>* job_ = nullptr;
  std::binary_semaphore jobDone_{0};
  bool serving_ = false;
  bool modalEdit_ = false;  // under jobLock_: the task waits in a modal editor's request
  bool qwiStep_ = false;    // under jobLock_: the task waits in a ⎕WI write's GUI step
  std::atomic<int> chartIO_{-1};    // ⎕IO while a quick chart is made, else −1
  std::atomic<int> pendingPW_{-1};  // a ⎕PW SetQuadPW asked for, not yet set; −1 none
  bool ignoreWidth_ = false;        // GUI thread: SetQuadPW asks for nothing
  // Task thread (or in its wait): sets the pending ⎕PW, if any.
  void ApplyPendingPW();
  std::string chartWSName_;         //   and the workspace name (also while 201 is told)
  std::atomic<bool> nameHeld_{false};  // chartWSName_ answers GetWSName
  std::uint32_t symbolCursor_ = 0;  // GetNextSymbol's place among the hashed entries
  // A piece of output on its way to the front; `logged`: it goes to
  // session_output too (a backspace or line feed only printed does not).
  struct OutputPiece {
    std::string text;
    OutputHandling how;
    bool logged;
  };
  // Output flushed while serving_: it goes with the next output.
  std::vector<OutputPiece> deferred_;
  // Task thread: hands `text` to the front's sinks on the GUI thread, in
  // order with the task's other steps, after any deferred output.
  void HandOver(std::string text, const OutputHandling& how, bool logged = true);
  std::atomic<bool> closedDown_{false};
  // Held by the task thread while its interpreter runs, by WithClassAccess
  // while its work runs (see there).
  std::recursive_mutex workspaceLock_;
  bool holdsWorkspace_ = false;                    // task thread only
  std::atomic<std::thread::id> stepThread_{};      // the thread inside a GUI step of this task
  std::atomic<std::uint32_t> errorAtLoad_{0};  // the error-report word the last workspace was loaded with
};

// The GUI step of a stop or error in a packaged application, local or on
// a server: shows `message` under "Application error", or without a
// message the stop's `title` under "Application error (breakpoint hit)"
// (error icon), and asks every session's task to quit (quit_every_session);
// the caller gives its own task the exit status 1. The box is owned by
// `owner`, the stopping task's own session window (null: the active window),
// so that it does not close with another task's window that happens to be
// active, such as a child's session window. GUI thread.
void report_application_error(const std::string& message, const std::string& title, QWidget* owner);
// The text such a box shows of an error message (internal characters): at
// most 299 characters, each carriage return a line end, in UTF-8, without
// the line ends and blanks that end it.
std::string stop_message_text(const std::string& internal);
// "Stopped at NAME line number LINE" for the function `name` (internal
// characters), or "Stopped in Execute" when `name` is empty.
std::string stop_title(const std::string& name, int line);
// The same where the caller knows whether a function stopped: "Stopped in
// Execute" without one, else "Stopped at NAME line number LINE" even when
// `name` is empty (a server's stop, whose symbol and name come apart).
std::string stop_title(bool in_function, const std::string& name, int line);

}  // namespace zema
