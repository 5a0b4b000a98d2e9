#include "program/remote_session.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "charts/quick_chart.h"
#include "components/display_text.h"
#include "files/directory_listing.h"
#include "host/charset.h"
#include "host/paths.h"
#include "host/result_codes.h"
#include "interpreter/sysfns/external_calls.h"
#include "platform/executable_dates.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "interpreter/workspace/workspace.h"
#include "program/local_task.h"
#include "program/session.h"
#include "program/window_binding.h"
#include "remote/remote_task.h"
#include "windows/keymap_window.h"
#include "windows/edit_window.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace zema {

namespace {

constexpr unsigned kErrorIcon = 16;

struct Tries {
  int attempts = 12;
  int pause_ms = 1000;
};

Tries connect_tries() {
  Tries t;
  if (const char* s = std::getenv("ZEMA_TEST_CONNECT_TRIES"); s && *s) {
    int a = 0, p = 0;
    if (std::sscanf(s, "%d,%d", &a, &p) == 2 && a > 0 && p >= 0) t = {a, p};
  }
  return t;
}

// The program's remote task: text that host code running on the task
// thread writes to the session (the "Hard copy written to PATH" line of
// ⎕HC) reaches the session window as the server's output does.
class ProgramRemoteTask : public APLTaskRemote {
 public:
  using APLTaskRemote::APLTaskRemote;
  std::function<void(const std::string& text)> host_text;
  void WriteOutput(const char* text, std::size_t n) override {
    if (!host_text) return;
    std::string display;
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::uint8_t>(text[i]);
      display.push_back(c == 0x0D ? '\r' : static_cast<char>(fontout(c)));
    }
    host_text(display);
  }
};

class RemoteSession : public Session {
 public:
  RemoteSession(Sessions* owner, int number) : Session(owner) { number_ = number; }
  ~RemoteSession() override {
    *closing_ = true;
    FreeParts(task_.get());
  }

  APLTask* task() const override { return task_.get(); }
  bool Allocate(double bytes) override {
    try {
      task_->AllocateTaskMemory(bytes);
      return task_->GetTaskSize() / 1024 >= kMinWsKB;
    } catch (APLLink*) {
      linkFailed_ = true;
      return false;
    }
  }
  SessionFailure AllocationFailure() const override {
    return linkFailed_ ? SessionFailure::kNoTask : SessionFailure::kNoMemory;
  }
  void Start() override { task_->Start(); }
  void Quit() override {
    task_->RequestQuit();
    if (window_) window_->CloseKeystrokes();
  }
  void Finish() override;

  bool Make(const TaskChoice& choice, SessionFailure* failure);

 private:
  // The hooks run on the task thread and reach the window through the GUI
  // thread; once the session is closing they do nothing.
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  // The session window's side of the task; the session is printed under
  // ⎕HC. Outlives the task's thread.
  WindowBinding binding_{[this] { return window_.data(); }, true};
  std::unique_ptr<ProgramRemoteTask> task_;
  bool stopped_ = false;                 // GUI thread: the application stopped (2021); the session ends with 1
  bool linkFailed_ = false;              // GUI thread: the link failed while the workspace was asked for
  std::string host_;
};

bool RemoteSession::Make(const TaskChoice& choice, SessionFailure* failure) {
  APLTaskRemote::Front front;
  const std::shared_ptr<std::atomic<bool>> closing = closing_;
  const auto& log = owner_->log();
  // The output (logged too), ⎕CC, cursor moves, the error colour and keys.
  bind_remote_front(front, closing, binding_, log);
  front.line_requested = [this, closing] {
    synchronize([&] {
      if (*closing || !binding_.InputRequested()) return;
      // The test input, once this step is over: what it does may ask the
      // server questions, which the task thread answers only while it waits.
      post_to(nullptr, [this, closing] {
        if (!*closing) InputRequested();
      });
    });
  };
  front.ws_name_changed = [this, closing] {
    synchronize([&] {
      if (!*closing && shell_) shell_->BroadcastMsg(kind_any, msg_wsid_changed, 0, nullptr);
    });
  };
  front.session_ended = [this, closing] {
    synchronize([&] {
      if (!*closing) Ended(stopped_ ? 1 : 0);
    });
  };
  // 2021: the application stopped (an error, a breakpoint): told as a local
  // application's stop is, and every session ends.
  front.function_stopped = [this, closing](std::uint32_t symbol, int line, int, const std::string& name,
                                           const std::string& message) {
    if (*closing) return 0;
    open_pending_window(*task_);
    synchronize([&] {
      if (*closing) return;
      stopped_ = true;
      report_application_error(stop_message_text(message), stop_title(symbol != 0, name, line), window_.data());
    });
    return 0;
  };
  front.link_lost = [this, closing](const std::string& why) {
    synchronize([&] {
      if (*closing) return;
      ShowMessageBox("The connection to the interpreter server was lost: " + (why.empty() ? "the link failed" : why),
                     "ZEMA Error", kErrorIcon);
      // The session's windows close; the program ends when no task is left.
      Ended(1);
    });
  };

  // ⎕EDIT and ⎕CHART: their windows open beside the session window.
  bind_remote_editor_requests(front, closing, [this] { return task_.get(); }, [this] { return shell_.get(); });
  // ⎕WI: the task's System object, made on the GUI thread below; the
  // requests reach the GUI thread themselves.
  front.open_pending_window = [this, closing] {
    if (!*closing && task_) open_pending_window(*task_);
  };
  front.qwi_set = [](APLTaskRemote* t) { qwi_set_property_request(*t); };
  front.qwi_get = [](APLTaskRemote* t) { qwi_get_property_request(*t); };
  // Task thread, as for the local task (the System object answers for the
  // widgets itself); without one the task's own answers.
  front.qwi_events = [this](int, int subcode, int argument, void* area, int room) {
    APLTaskRemote* t = task_.get();
    return t->system ? t->system->r1000_events(subcode, argument, area, room)
                     : t->APLTask::QwiEvents(subcode, argument, area, room);
  };
  front.qwi_visible = [this](const char* name, void* area, int room) {
    APLTaskRemote* t = task_.get();
    return t->system ? t->system->check_visible_window(name, area, room)
                     : t->APLTask::QwiWindowVisible(name, area, room);
  };
  front.qwi_self = [this](void* area, int room) {
    APLTaskRemote* t = task_.get();
    return t->system ? t->system->qwself_read(area, room) : t->APLTask::QwiSelf(area, room);
  };
  // ⎕HC on this thread: the job's pages are drawn on the GUI thread.
  front.quad_hc = [](int request) { return qhc_request(request); };
  front.quad_lib = [](const char* library, bool flag, void* area, int room) {
    return quadlib_local(library, flag, area, room);
  };
  // 2023 and 2053: a routine of a shared library on this machine.
  front.external = execute_external;

  const Tries tries = connect_tries();
  try {
    task_ = std::make_unique<ProgramRemoteTask>(choice.host.c_str(), choice.port, front, tries.attempts, tries.pause_ms);
  } catch (APLLink*) {
    *failure = SessionFailure::kNoTask;
    return false;
  } catch (const std::exception&) {
    *failure = SessionFailure::kNoTask;
    return false;
  }
  host_ = choice.host;
  binding_.SetTask(task_.get());
  // Host text written on the task thread goes as the server's output does.
  task_->host_text = [output = front.session_output](const std::string& text) { output(text, false); };
  if (choice.set64) task_->is64BitServer = true;
  Settings& settings = owner_->settings();
  for (int i = 0; i < 10; ++i) task_->libraries[i] = settings.text(("library" + std::to_string(i)).c_str());

  // The home directory, and ⎕HC's in the program's directory, as for the
  // local task.
  task_->names.ws_directory = get_home_path(nullptr);
  task_->names.hard_copy_directory = program_directory();
  if ((*failure = MakeShellAndWindow(task_.get())) != SessionFailure::kNone) return false;
  binding_.Attach(window_);
  ProgramRemoteTask* t = task_.get();
  hook_remote_window_input(*window_, t, binding_);
  // Save As executable: the server writes the package of a task on this
  // machine; one elsewhere cannot write a file here.
  window_->on_remote_server = host_ != "localhost";
  window_->make_packaged = [t](const std::string& file) {
    try {
      return t->MakePackagedWS(file.c_str());
    } catch (APLLink*) {
      return kFileIoError;
    }
  };
  return true;
}

void RemoteSession::Finish() {
  *closing_ = true;
  if (window_) window_->CloseKeystrokes();
  stop_remote_task(task_.get());
  binding_.Detach();
  task_->ending = true;
  CloseTaskParts(task_.get());
  dump_session_window(window_, number_);
  close_shell_windows(shell_.get());
}

}  // namespace

void stop_remote_task(APLTaskRemote* task) {
  task->attnEnabled = true;
  task->attnPending = true;
  task->Stop();
  while (!task->HasEnded()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  task->Join();
}

void hook_remote_window_input(TAPLSessionWin& window, APLTaskRemote* task, WindowBinding& binding) {
  window.submit_line = [task, &binding](const std::string& line) {
    if (!task->ExecuteInputLine(line)) return false;
    binding.LineTaken();
    return true;
  };
  window.attention = [task] {
    try {
      task->SetAttnPending(true);
    } catch (APLLink*) {
      // The link has failed: the task thread reports it.
    }
  };
}

void bind_remote_front(APLTaskRemote::Front& front, std::shared_ptr<std::atomic<bool>> closing,
                       WindowBinding& binding, std::function<void(const std::string&)> log) {
  WindowBinding* b = &binding;
  front.session_output = [b, closing, log = std::move(log)](const std::string& text, bool error) {
    synchronize([&] {
      if (*closing || !b->Showing()) return;
      // The task thread waits meanwhile: its ⎕HC state is the output's.
      b->ServerOutput(text, OutputHandling::Of(*b->Task(), false), error);
      if (log) log(font_text_to_unicode(text).replace(QChar('\r'), QChar('\n')).toStdString());
    });
  };
  front.quad_cc = [b, closing](int code) {
    synchronize([&] {
      if (!*closing) b->QuadCC(code);
    });
    return 0;
  };
  front.cursor_add = [b, closing](int column, int line) {
    synchronize([&] {
      if (!*closing) b->CursorAdd(column, line);
    });
    return 0;
  };
  front.error_colour = [b, closing](bool on) {
    synchronize([&] {
      if (!*closing) b->ErrorColour(on);
    });
  };
  front.keystroke = [b] { return b->Keystroke(); };
  // 2003 and 2008 read the session text on the GUI thread.
  front.current_line = [b, closing]() -> std::string {
    std::string line;
    synchronize([&] {
      if (!*closing) line = b->CurrentLine(APLTaskRemote::kCurrentLineMax);
    });
    return line;
  };
  front.cursor_address = [b, closing](int out[4]) {
    synchronize([&] {
      if (!*closing) b->CursorAddress(out);
    });
  };
}

void bind_remote_editor_requests(APLTaskRemote::Front& front, std::shared_ptr<std::atomic<bool>> closing,
                                 std::function<APLTaskRemote*()> task, std::function<APLShell*()> shell) {
  // ⎕EDIT: the object's text is asked for here (the server waits for the
  // edit's answer, not for the link), the editor opens in the shell. A
  // modal one runs until it closes, its fixes going over the link
  // meanwhile; the edit's answer follows. An empty name has no text to
  // ask for: the editor refuses it as an invalid name.
  front.start_editor = [task, shell, closing](const std::string& name, int option, int modal) {
    APLTaskRemote* t = task();
    if (!t) return 0;
    ObjectText given;
    given.final = true;  // the server waits for the edit's answer
    try {
      if (!name.empty()) given.kind = t->GetObject(name, false, &given.text, &given.time);
    } catch (const std::bad_alloc&) {
      return kFileIoError;
    }
    int answer = kFileIoError;
    synchronize([&] {
      if (APLShell* s = *closing ? nullptr : shell())
        answer = start_editor_request(s, name, option, modal != 0, given);
    });
    return answer;
  };
  // ⎕CHART on the server: the quick-chart window opens in the shell (the
  // task answers the window's ⎕IO from the request meanwhile).
  front.quick_chart = [shell, closing](const std::uint8_t* array, const std::uint8_t* left,
                                       const std::string& caption) {
    int answer = kFileIoError;
    synchronize([&] {
      if (APLShell* s = *closing ? nullptr : shell()) answer = open_quick_chart(s, array, left, caption);
    });
    return answer;
  };
}

std::unique_ptr<Session> make_remote_session(Sessions* owner, int number, const TaskChoice& choice,
                                             SessionFailure* failure) {
  auto s = std::make_unique<RemoteSession>(owner, number);
  if (!s->Make(choice, failure)) return nullptr;
  return s;
}

}  // namespace zema
