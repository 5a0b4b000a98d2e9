#include "program/local_task.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "files/packaged.h"
#include "host/charset.h"
#include "host/invariant_check.h"
#include "host/result_codes.h"
#include "interpreter/engine/call.h"
#include "interpreter/session/life.h"
#include "interpreter/workspace/arrays.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/symtab.h"
#include "interpreter/workspace/sysvar_slots.h"
#include "interpreter/workspace/workspace.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "program/session.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "wi/qwi_apl.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace zema {

namespace {

constexpr std::size_t kStopMessageMax = 299;

// Display-code output to UTF-8 lines.
std::string display_to_utf8(std::string_view chunk) {
  std::string internal, text;
  for (char c : chunk) {
    if (c == 13 || c == 10) {
      text += internal_to_utf8(internal) + "\n";
      internal.clear();
    } else {
      internal.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(c))));
    }
  }
  return text + internal_to_utf8(internal);
}

// The characters of a simple character vector object, or "".
std::string char_vector(std::uint32_t a, Ws ws) {
  if (!a || array_type(a, ws) != ET_CHAR) return {};
  return std::string(reinterpret_cast<const char*>(ws + array_data(a, ws)), array_count(a, ws));
}

// The title of the stop report made when the application is back in
// immediate execution: about the newest suspended function, "Stopped at
// NAME line number N", passing over ⎕-input levels and levels of ⍎ text;
// "Stopped in Execute" when there is no function.
std::string stop_title_of(Ws ws) {
  std::uint16_t token = rd16(ws, hdr::RunningToken);
  std::int32_t line = rdi32(ws, hdr::FnLineNumber);
  // The newest level is the header's own: the frames hold the levels
  // below it (each the state saved when the level above began).
  bool skip = state_has(st::ValueAwaited, ws) || token == 0;
  for (std::uint32_t link = rd32(ws, hdr::SiLink); skip && link && rd32(ws, link) != 0; link = rd32(ws, link)) {
    const std::uint32_t frame = link - siframe::Link;
    token = rd16(ws, frame + siframe::RunningToken);
    line = rdi32(ws, frame + siframe::LineNumber);
    skip = (rd16(ws, frame + siframe::State) & st::ValueAwaited) || token == 0;
  }
  return zema::stop_title(token == 0 ? std::string() : symbol_name(entry_of_token(token), ws), line);
}

}  // namespace

LocalTask::LocalTask(Front front, BlockAllocator allocate)
    : front_(std::move(front)), allocate_(std::move(allocate)), out_([this](std::string_view chunk) {
        // Handled as the task stands now: a ⎕HC switch or a ⎕CC line's end
        // made before the window takes the chunk does not change it.
        OutputHandling how = OutputHandling::Of(*this, overwrite_);
        if (unprinted_) how.printed = false;
        HandOver(std::string(chunk), how);
      }) {}

void LocalTask::HandOver(std::string text, const OutputHandling& how, bool logged) {
  if (serving_) {
    // The GUI thread waits for the work that made this output: it goes
    // with the next output.
    deferred_.push_back({std::move(text), how, logged});
    return;
  }
  std::vector<OutputPiece> pieces;
  pieces.swap(deferred_);
  pieces.push_back({std::move(text), how, logged});
  // Handed over without waiting: the window takes it in order with the
  // task's other GUI steps.
  Post([this, pieces = std::move(pieces)] {
    for (const OutputPiece& piece : pieces) {
      if (front_.session_text) front_.session_text(piece.text, piece.how);
      if (front_.session_output && piece.logged) front_.session_output(display_to_utf8(piece.text));
    }
  });
}

LocalTask::~LocalTask() {
  if (thread_.joinable()) thread_.join();
  std::free(block_.block);
  std::free(oldBlock_);
}

bool LocalTask::AllocateTaskMemory(double bytes) {
  if (block_.block) return true;
  block_ = allocate_task_block(bytes, allocate_);
  if (block_.block) captureLimit = block_.size - 10000;
  return block_.block != nullptr;
}

void LocalTask::Start() { thread_ = std::thread([this] { Body(); }); }

void LocalTask::Join() {
  if (thread_.joinable()) thread_.join();
}

void LocalTask::Body() {
  set_current_apl_task(this);
  int status = 1;
  try {
    if (front_.set_up_tables) {
      if (const char* missing = front_.set_up_tables()) {
        ShowMessageBox(std::string("Out of memory - ") + missing, "ZEMA Error", 16);
        exitStatus = 1;
        EndAPLTask();
      }
    }
    // Started as the package's task: no CLEAR WS before the load.
    HoldWorkspace();
    apl_task(block_.block + 128, block_.size - 128, "pack", &wsBase, 0);
  } catch (const TaskEnded& e) {
    status = e.status;
  } catch (...) {
    // Whatever else escapes ends the task, and with it the program,
    // rather than leave the program running without it.
    status = 1;
  }
  if (!closedDown_) {
    close_qhc();
    Gui([this] { CloseDownTaskGUI(); });
  }
  ReleaseWorkspace();
  set_current_apl_task(nullptr);
  Gui([&] {
    if (front_.ended) front_.ended(status);
  });
  bodyEnded_ = true;
}

void LocalTask::Gui(const std::function<void()>& step) {
  synchronize([&] {
    const std::thread::id outer = stepThread_.exchange(std::this_thread::get_id());
    struct Restore {
      std::atomic<std::thread::id>& at;
      std::thread::id id;
      ~Restore() { at = id; }
    } restore{stepThread_, outer};
    step();
  });
}

void LocalTask::Post(std::function<void()> step) {
  if (on_gui_thread()) {
    step();
    return;
  }
  postRoom_.acquire();
  post_to(nullptr, [this, step = std::move(step)] {
    // A step of this task, as for Gui: class routines called from it
    // are refused rather than wait for the running task.
    const std::thread::id outer = stepThread_.exchange(std::this_thread::get_id());
    step();
    stepThread_ = outer;
    postRoom_.release();
  });
}

void LocalTask::HoldWorkspace() {
  if (holdsWorkspace_) return;
  // Only a caller of WithClassAccess holds the lock meanwhile, for a
  // moment; a quit asked for meanwhile ends the task without it. (Tried
  // and slept rather than waited for with a time-out: a timed wait on the
  // lock is a call the thread checker of the ThreadSanitizer build does
  // not see, which would hide every hand-over of the workspace from it.)
  while (!workspaceLock_.try_lock()) {
    if (quitRequested) EndAPLTask();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  holdsWorkspace_ = true;
}

void LocalTask::ReleaseWorkspace() {
  if (!holdsWorkspace_) return;
  holdsWorkspace_ = false;
  workspaceLock_.unlock();
}

bool LocalTask::WithClassAccess(const std::function<void(std::uint8_t*)>& work) {
  if (find_my_task() == this) {
    work(wsBase);
    return true;
  }
  if (stepThread_.load() == std::this_thread::get_id()) return false;
  while (!workspaceLock_.try_lock()) {
    if (closedDown_) return false;
    // The task runs: its GUI steps are run here while it does, and the
    // lock is tried again shortly.
    if (QCoreApplication::instance() && on_gui_thread())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::recursive_mutex> held(workspaceLock_, std::adopt_lock);
  if (closedDown_ || !wsBase) return false;
  CheckWorkspaceHandOver("WithClassAccess", false);
  work(wsBase);
  return true;
}

void LocalTask::CloseDownTaskGUI() {
  // The task's windows close with it (their close asks nothing now).
  ending = true;
  if (system) {
    // A child task's APL object hears of the end and forgets the task.
    qwi_child_closed(system);
    // The queue first, so that no record holds a callback of an object
    // being deleted; then the tree, then the System object itself.
    system->ClearEventQueue();
    system->DeleteYourself();
    delete system;
    system = nullptr;
  }
  if (front_.closing) front_.closing();
  if (shell) {
    if (!front_.owner_closes_windows) {
      shell->CloseAllWindows();
    } else {
      for (QWidget* w : shell->AppWindows()) w->hide();
    }
  }
  unlink_apl_task(this);
  closedDown_ = true;
}

bool LocalTask::ExecuteInputLine(const std::string& line) {
  // Only a waiting task takes a line: one line per wait, so that a line is
  // never overwritten before it is read.
  if (!lines_.TakeWait()) return false;
  inputLine_ = line;
  input_.release();
  return true;
}

void LocalTask::Interrupt() {
  attnPending = true;
  if (attnEnabled && lines_.TakeWait()) {
    inputLine_.clear();
    input_.release();
  }
}

void LocalTask::RequestQuit() {
  quitRequested = true;
  if (lines_.TakeWait()) input_.release();
}

bool LocalTask::InWorkspace(const std::function<void(std::uint8_t*)>& work) {
  if (find_my_task() == this) {
    work(wsBase);
    return true;
  }
  std::lock_guard<std::mutex> lock(jobLock_);
  CheckEditHandOver("InWorkspace");
  if (modalEdit_) {
    // The task waits in a modal editor's request: it does the work.
    job_ = &work;
    input_.release();
    jobDone_.acquire();
    return true;
  }
  // Taking the wait as ExecuteInputLine does: no line can be handed over
  // while the work runs.
  if (!lines_.TakeWait()) return false;
  job_ = &work;
  input_.release();
  jobDone_.acquire();
  // A line given while the work ran goes to the task now.
  if (lines_.AfterWork(inputLine_)) input_.release();
  CheckEditHandOver("InWorkspace's end");
  return true;
}

int LocalTask::GiveInputLine(const std::string& line) {
  if (line.size() > kInputLineMax) return kLengthError;
  switch (lines_.Give(line)) {
    case LineHandOver::Given::Refused:
      return kDomainError;
    case LineHandOver::Given::ToTask:
      inputLine_ = line;
      input_.release();
      break;
    case LineHandOver::Given::Queued:
      break;
  }
  return 0;
}

LineHandOver::Given LineHandOver::Give(const std::string& line) {
  std::lock_guard<std::mutex> lock(lock_);
  if (pending_) return Given::Refused;
  pending_ = true;
  Given given = Given::ToTask;
  if (!TakeWait()) {
    queued_ = line;
    given = Given::Queued;
  }
  Check("GiveInputLine");
  return given;
}

bool LineHandOver::Request(std::string& line) {
  std::lock_guard<std::mutex> lock(lock_);
  const bool queued = queued_.has_value();
  if (queued) {
    line = std::move(*queued_);
    queued_.reset();
    pending_ = false;
  } else {
    awaiting_ = true;
  }
  Check("an input request");
  return queued;
}

void LineHandOver::EndOfWait() {
  std::lock_guard<std::mutex> lock(lock_);
  pending_ = queued_.has_value();
  Check("the end of a wait for a line");
}

bool LineHandOver::AfterWork(std::string& line) {
  std::lock_guard<std::mutex> lock(lock_);
  const bool queued = queued_.has_value();
  if (queued) {
    line = std::move(*queued_);
    queued_.reset();
  } else {
    awaiting_ = true;
  }
  Check("InWorkspace's end");
  return queued;
}

void LineHandOver::Check(const char* where) const {
  if constexpr (kCheckInvariants) {
    if (queued_ && !pending_) invariant_broken("T", 1, "a queued line is a given one not yet taken", where);
    if (queued_ && awaiting_) invariant_broken("T", 2, "no line is queued while the task waits", where);
    if (pending_ && awaiting_) invariant_broken("T", 3, "a given line not yet taken is not waited for", where);
  }
}

void LocalTask::CheckWorkspaceHandOver(const char* where, bool in_modal_edit) const {
  if constexpr (kCheckInvariants) {
    if (!handedOver_ && !in_modal_edit)
      invariant_broken("T", 5,
                       "the workspace is reached from outside the running interpreter only while the task hands it "
                       "over (waiting for a line, in a modal editor's request or in a ⎕WI write's step)",
                       where);
  }
}

void LocalTask::CheckEditHandOver(const char* where) const {
  if constexpr (kCheckInvariants) {
    if (((modalEdit_ || qwiStep_) && lines_.Awaiting()) || (modalEdit_ && qwiStep_))
      invariant_broken("T", 4, "the task waits for a line, in a modal editor's request or in a ⎕WI step, never two",
                       where);
  }
}

void LocalTask::InterruptExecution() {
  if (!lines_.Awaiting()) attnPending = true;
}

int LocalTask::FunctionStopped(std::uint32_t symbol, int line, int reason, const void* message) {
  if (reason == kStopError) {
    // The parent's APL object hears of the error, the message with it.
    FlushOutput();
    Gui([&] { qwi_child_stopped(system, message); });
  }
  return APLTask::FunctionStopped(symbol, line, reason, message);
}

void LocalTask::WriteOutput(const char* text, std::size_t n) {
  const int pw = wsBase ? static_cast<int>(rdi32(wsBase, sysvar_value_word(sysvar::PW))) : prefs.pw;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // The interpreter's own messages (an error report, its lines too) are
    // written while its state says so: each character takes the colour its
    // state gives.
    SetErrorColour(wsBase && (rd16(wsBase, hdr::State) & st::OwnMessage));
    if ((c & 0x7F) == 0x0A) {
      // Cursor down: a new line, on which the output goes on in the same
      // column (the caret under an error's line). That move is the
      // session's alone: the paper of a ⎕HC job that echoes goes down a
      // line to its left edge.
      out_.Flush();
      const int column = out_.Column();
      unprinted_ = true;
      out_.Put(13, pw);
      for (int k = 0; k < column; ++k) out_.Put(' ', pw);
      out_.Flush();
      unprinted_ = false;
      if (hardCopyMode == 1 && (front_.session_output || front_.session_text))
        HandOver("\n", OutputHandling{false, false, true}, false);
      continue;
    }
    if (c == 0x0D) {
      out_.Put(13, pw);
      continue;
    }
    const int f = fontout(c);
    if (f == 8) {
      // Backspace: the cursor one column left, a request of its own; on
      // the paper of a ⎕HC job that echoes, one character back, so that
      // the next overprints the last.
      FlushOutput();
      if (!noEcho) {
        requestCode = 6;
        QuadCC();
      }
      if (hardCopyMode == 1 && (front_.session_output || front_.session_text))
        HandOver("\b", OutputHandling{false, false, true}, false);
      continue;
    }
    if (c == 0x87) {
      FlushOutput();
      requestCode = 35;  // the bell
      QuadCC();
      continue;
    }
    // Any other control code is shown as a blank, the display code of a
    // carriage return (internal 0x8D) too: only code 0x0D ends a line.
    out_.Put(f == 13 ? ' ' : f, pw);
  }
}

void LocalTask::QuadCC() {
  guiResult = 0;
  if (!front_.window) return;
  FlushOutput();
  Gui([&] {
    if (front_.quad_cc) front_.quad_cc(requestCode);
    guiResult = 0;
  });
}

int LocalTask::FullScreenEdit(const char* name, int option, int mode) {
  // No editor bound: no session window to own one (a background child).
  if (!front_.full_screen_edit) return kFileIoError;
  FlushOutput();
  int answer = kNonceError;
  const std::string edited = name ? name : "";
  std::string text;
  FixTime time;
  const int kind = edited.empty() ? -1 : WorkspaceQueries::GetObject(edited, false, &text, &time);
  if (on_gui_thread()) {
    answer = front_.full_screen_edit(edited, option, mode, kind, text);
    return answer;
  }
  // The GUI thread opens the editor (and runs a modal one until it
  // closes), while this thread stays in the request and does the editor's
  // work on the workspace (its questions, its fixes) as it does while it
  // waits for a line.
  {
    std::lock_guard<std::mutex> lock(jobLock_);
    modalEdit_ = true;
    CheckEditHandOver("a modal editor's start");
  }
  Post([&] {
    // The last hand-over, however the step ends: no work comes after it.
    struct Done {
      LocalTask* t;
      ~Done() {
        std::lock_guard<std::mutex> lock(t->jobLock_);
        t->modalEdit_ = false;
        t->CheckEditHandOver("a modal editor's end");
        t->input_.release();
      }
    } done{this};
    answer = front_.full_screen_edit(edited, option, mode, kind, text);
  });
  inModalEdit_ = true;
  for (;;) {
    input_.acquire();
    if (!job_) break;
    ServeJob();
  }
  inModalEdit_ = false;
  return answer;
}

void LocalTask::QuickChart() {
  guiResult = kFileIoError;
  if (!front_.quick_chart) return;
  FlushOutput();
  // This thread holds the workspace while the window is made: the ⎕IO and
  // the workspace name the window asks for are read here.
  chartWSName_ = GetWSName();
  chartIO_ = GetQuadIO();
  Gui([this] { GUIQuickChart(); });
  chartIO_ = -1;
}

void LocalTask::GUIQuickChart() { guiResult = front_.quick_chart(requestValue, chartLeft, chartCaption); }

void LocalTask::CursorAdd() {
  guiResult = 0;
  if (!front_.window) return;
  FlushOutput();
  Gui([&] {
    if (front_.cursor) front_.cursor(std::min(cursorColumn, 254), cursorLine);
    guiResult = 0;
  });
}

void LocalTask::NewWSID() {
  if (!shell || !shell->session_window) return;
  FlushOutput();
  chartWSName_ = GetWSName();
  nameHeld_ = true;
  Gui([this] { shell->BroadcastMsg(kind_any, msg_wsid_changed, 0, nullptr); });
  nameHeld_ = false;
}

void LocalTask::FlushOutput() {
  if (front_.session_output || front_.session_text)
    out_.Flush();
  else
    out_.Discard();
}

void LocalTask::CheckFrontEndAttention() {
  // Asked to quit while it runs or waits (⎕DL, a hold, a long line; a stop
  // in another session asks every task): the task ends now.
  if (quitRequested && !ending) EndAPLTask();
  if (tick_.exchange(false)) FlushOutput();
  if (pendingPW_.load() >= 0) ApplyPendingPW();
}

void LocalTask::ReadCurrentLine() {
  currentLine.clear();
  if (!front_.current_line) return;
  FlushOutput();
  std::string line;
  Gui([&] { line = front_.current_line(kCurrentLineMax); });
  currentLine = std::move(line);
}

void LocalTask::ReadCursorAddress() {
  int a[4] = {0, 0, 0, 0};
  if (front_.window && front_.cursor_address) {
    FlushOutput();
    Gui([&] { front_.cursor_address(a); });
  }
  for (int i = 0; i < 4; ++i) cursorAddress[i] = a[i];
}

int LocalTask::GetOneKeystroke() {
  if (!front_.window || !front_.keystroke) return 3;
  FlushOutput();
  // The task starts before its session window is made: the first key is
  // waited for once the GUI thread has served a step, by which time the
  // window is there.
  if (!guiReached_) {
    Gui([] {});
    guiReached_ = true;
  }
  const int key = front_.keystroke();
  // Asked to quit while it waited for the key: the task ends now.
  if (quitRequested) EndAPLTask();
  return key;
}

void LocalTask::ASCIILineSend(const char* text) {
  if (!front_.window) return;
  FlushOutput();
  const int hard_copy = hardCopyMode;
  hardCopyMode = 0;
  overwrite_ = true;
  APLTask::ASCIILineSend(text);
  FlushOutput();
  overwrite_ = false;
  hardCopyMode = hard_copy;
}

void LocalTask::SetErrorColour(bool on) {
  if (!front_.error_colour) return;
  const int wanted = on ? 2 : 1;
  if (wanted == colourState_) return;
  colourState_ = wanted;
  // The output before the change keeps the old colour.
  FlushOutput();
  Post([this, on] { front_.error_colour(on); });
}

bool LocalTask::ApplicationFailed(std::string* message) const {
  Ws ws = wsBase;
  if (!ws) return false;
  const std::uint32_t si = rd32(ws, hdr::SiLink);
  const bool suspended = si && rd32(ws, si) != 0;
  const std::uint32_t m = rd32(ws, hdr::ErrorMessage);
  if (!suspended && (m == 0 || m == errorAtLoad_)) return false;
  *message = stop_message_text(char_vector(m, ws));
  return true;
}

void LocalTask::GiveStartupLoad(std::string* line, bool* give_line) {
  // The package's image, served as workspace "pack"; its latent expression
  // runs inside the load.
  firstInput_ = false;
  loadSent_ = true;
  packageLoaded_ = false;
  *line = utf8_to_internal(")SLOAD pack");
  *give_line = true;
}

void LocalTask::Prologue(std::string* line, bool* give_line) {
  Ws ws = wsBase;
  // The debugger a stop asked for comes up before anything else.
  if (shell) shell->BringUpRequestedDebug();
  // A ⎕WI window the interpreter asked to open shows before the wait.
  if (system) system->OpenPendingWindow();
  if (firstInput_ && (front_.load_package || first_apl_task() == this)) {
    GiveStartupLoad(line, give_line);
    return;
  }
  firstInput_ = false;
  if (loadSent_) {
    // Whether the package loaded is what its load said, not the name the
    // workspace has now: its latent expression may have renamed it.
    loadSent_ = false;
    if (!packageLoaded_) {
      // The package could not be loaded (the interpreter said why).
      exitStatus = 1;
      quitRequested = true;
      return;
    }
  }
  // A task without a window is given lines: its APL object hears that it
  // waits for one. (One whose front says so ends, as a task with a window
  // does, unless it asks for ⍞ or ⎕ input.)
  if (!front_.window && !front_.idle_ends) {
    readyPending_ = true;
    return;
  }
  // ⍞ and ⎕ input: the session window shows (if it has not yet) and the
  // user's line answers it.
  if (ws && state_has(st::QuoteQuadInput | st::ValueAwaited, ws)) {
    asking_ = true;
    readyPending_ = true;
    return;
  }
  // A task without a window reports no stop: it ends.
  if (!front_.window) {
    quitRequested = true;
    return;
  }
  // An immediate-execution line: the application has finished (or
  // stopped).
  std::string message;
  if (ApplicationFailed(&message)) {
    exitStatus = 1;
    report_application_error(message, stop_title_of(ws), shell ? shell->session_window : nullptr);
  }
  quitRequested = true;
}

APLTask::Input LocalTask::ReadInputLine(std::string& line) {
  stepMode = 0;
  // Asked for an immediate-execution line, the task gives up its ⎕FHOLD
  // locks; a ⍞ or ⎕ read inside a line keeps them.
  if (wsBase && !state_has(st::QuoteQuadInput | st::ValueAwaited, wsBase)) release_task_holds();
  FlushOutput();
  std::string given;
  bool give = false;
  // The start-up load runs on this thread: its flag is this thread's.
  if (loadSent_) set_startup_load_pending(false);
  // The start-up load needs nothing of the GUI thread (no line has run,
  // so no ⎕WI window waits to open): it is given here, and the package
  // loads while the session window is still being made, unless the
  // window's width is to set ⎕PW: then the load is a line taken as any
  // other, once the window is there.
  if (firstInput_ && front_.load_package) {
    GiveStartupLoad(&given, &give);
    if (front_.load_is_taken_line) {
      Gui([this] {
        if (front_.line_taken) front_.line_taken();
      });
      // The busy message's width is the load's, and so the application's.
      ApplyPendingPW();
    }
  } else {
    Gui([&] { Prologue(&given, &give); });
  }
  if (give) {
    if (loadSent_) set_startup_load_pending(true);
    line = given;
    return Input::Line;
  }
  if (quitRequested) EndAPLTask();
  // A line given while the task ran is taken now, without a wait. Else
  // only now does the thread wait: a line or a piece of work handed over
  // from here on is taken, and the class routines may read the workspace.
  const bool queued = lines_.Request(inputLine_);
  // A width asked for before the wait began (its hand-over was refused
  // then) is set now; one asked for from here on is set in the wait.
  ApplyPendingPW();
  if (readyPending_) {
    // The APL object hears of the wait once the task waits (its status
    // then reads as waiting), after the steps handed over before.
    readyPending_ = false;
    Post([this] { qwi_child_ready(system); });
  }
  if (queued) {
    asking_ = false;
  } else {
    WaitForLine();
  }
  // The session may have turned to the input colour meanwhile: the next
  // output says which colour it is in.
  colourState_ = 0;
  if (quitRequested) EndAPLTask();
  Gui([this] {
    if (front_.line_taken) front_.line_taken();
    if (!(attnEnabled && attnPending)) qwi_child_executing(system, inputLine_);
    // A modal ⎕WI window is brought back after each line.
    if (system && system->modal_window()) {
      if (shell) shell->BroadcastMsg(kind_any, msg_modal_begin, 0, nullptr);
      bring_back_modal_window(*this);
    }
  });
  // The busy message's width is the line's.
  ApplyPendingPW();
  if (attnEnabled && attnPending) return Input::Interrupted;
  line = inputLine_;
  return Input::Line;
}

void LocalTask::WaitForLine() {
  handedOver_ = true;
  ReleaseWorkspace();
  if (asking_) {
    // The window hears of the request once the line can be taken, so that
    // keys typed ahead and replayed by it reach this wait.
    asking_ = false;
    post_to(nullptr, [this] {
      if (lines_.Awaiting() && front_.line_requested) front_.line_requested();
    });
  }
  for (;;) {
    input_.acquire();
    if (!job_) break;
    ServeJob();
  }
  lines_.EndOfWait();
  HoldWorkspace();
  handedOver_ = false;
}

void LocalTask::ServeJob() {
  // Work on the workspace for the front end, while the interpreter waits.
  // It runs under the task's workspace lock: taken here, or already held
  // by the caller (inside WithClassAccess), who waits for the work.
  serving_ = true;
  CheckWorkspaceHandOver("work handed to the task", inModalEdit_ || inQwiStep_);
  const bool locked = workspaceLock_.try_lock();
  try {
    (*job_)(wsBase);
  } catch (...) {
    // The work answers its own failures; nothing may unwind the wait.
  }
  if (locked) workspaceLock_.unlock();
  out_.Flush();
  serving_ = false;
  job_ = nullptr;
  jobDone_.release();
}

std::uint32_t LocalTask::ReAllocateTaskMemory(std::uint32_t bytes, std::uint8_t** new_ws) {
  // The new block is had before the old one is given up: a refusal leaves
  // the task as it was (WS FULL).
  TaskBlock fresh = reallocate_task_block(bytes, allocate_);
  if (!fresh.block) return 0;
  std::memcpy(fresh.block + 128, block_.block + 128, kLowGlobalsSize);
  // The interpreter still runs on the old block while it switches over.
  std::free(oldBlock_);
  oldBlock_ = block_.block;
  block_ = fresh;
  *new_ws = fresh.block + 128 + kLowGlobalsSize;
  wsBase = *new_ws;
  captureLimit = fresh.size - 10000;
  return fresh.size - 10000;
}

std::size_t LocalTask::WorkspaceRoom() const { return wsBase ? workspace_available(wsBase) : 0; }

void LocalTask::EndAPLTask() {
  if (!ending) {
    ending = true;
    FlushOutput();
    // A ⎕HC job still open ends with its task (its last output printed
    // first), so that the printer is free for the next user.
    close_qhc();
    Gui([this] { CloseDownTaskGUI(); });
  }
  throw TaskEnded{exitStatus};
}

void LocalTask::QwiGetProperty() { qwi_get_property_request(*this); }

void LocalTask::QwiSetProperty() { qwi_set_property_request(*this); }

bool LocalTask::RunQwiSetStep(const std::function<void()>& step) {
  if (on_gui_thread() || find_my_task() != this) return false;
  {
    std::lock_guard<std::mutex> lock(jobLock_);
    qwiStep_ = true;
    CheckEditHandOver("a ⎕WI step's start");
  }
  Post([this, &step] {
    // The last hand-over, however the step ends: no work comes after it.
    struct Done {
      LocalTask* t;
      ~Done() {
        std::lock_guard<std::mutex> lock(t->jobLock_);
        t->qwiStep_ = false;
        t->CheckEditHandOver("a ⎕WI step's end");
        t->input_.release();
      }
    } done{this};
    step();
  });
  inQwiStep_ = true;
  for (;;) {
    input_.acquire();
    if (!job_) break;
    ServeJob();
  }
  inQwiStep_ = false;
  return true;
}

int LocalTask::QwiEvents(int subcode, int argument, void* result, int room) {
  const int rc = system ? system->r1000_events(subcode, argument, result, room)
                        : APLTask::QwiEvents(subcode, argument, result, room);
  // Asked to quit (Exit, the session window closed) while the application
  // waits for events: the task ends rather than wait on.
  if (quitRequested) EndAPLTask();
  return rc;
}

int LocalTask::QwiSelf(void* result, int room) {
  return system ? system->qwself_read(result, room) : APLTask::QwiSelf(result, room);
}

int LocalTask::QwiWindowVisible(const char* name, void* result, int room) {
  return system ? system->check_visible_window(name, result, room) : APLTask::QwiWindowVisible(name, result, room);
}

std::string stop_message_text(const std::string& internal) {
  // The box shows at most 299 characters of the message.
  std::string text = internal.substr(0, kStopMessageMax);
  for (char& c : text)
    if (c == 0x0D) c = '\n';
  std::string message = internal_to_utf8(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

std::string stop_title(const std::string& name, int line) { return stop_title(!name.empty(), name, line); }

std::string stop_title(bool in_function, const std::string& name, int line) {
  if (!in_function) return "Stopped in Execute";
  return "Stopped at " + internal_to_utf8(name) + " line number " + std::to_string(line);
}

void report_application_error(const std::string& message, const std::string& title, QWidget* owner) {
  if (message.empty())
    ShowMessageBox(title, "Application error (breakpoint hit)", 16, owner);
  else
    ShowMessageBox(message, "Application error", 16, owner);
  quit_every_session();
}

}  // namespace zema
