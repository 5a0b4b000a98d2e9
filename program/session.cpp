#include "program/session.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>

#include "charts/quick_chart.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/temp_files.h"
#include "interpreter/workspace/workspace.h"
#include "platform/executable_dates.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "program/child_task.h"
#include "program/local_task.h"
#include "program/window_binding.h"
#include "windows/breakpoints_dialog.h"
#include "windows/debug_window.h"
#include "windows/edit_window.h"
#include "windows/explorer_window.h"
#include "windows/keymap_window.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "windows/watch_window.h"
#include "wi/qwi_system.h"
#include "wi/app_windows.h"

namespace zema {

namespace {

constexpr unsigned kSessionErrorIcon = 16;

// Types `line` into the window's text control as key events, then Enter.
void type_line(TAPLSessionWin* w, const std::string& line) {
  QWidget* target = w->Contents;
  for (const QChar c : QString::fromStdString(line)) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(target, &press);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(target, &enter);
}

// A test file named by the environment variable `name`: as it stands for
// session 1, with ".N" added for session N.
std::string numbered_file(const char* name, int number) {
  const char* path = std::getenv(name);
  if (!path || !*path) return {};
  return number == 1 ? std::string(path) : std::string(path) + "." + std::to_string(number);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void dump_session_window(TAPLSessionWin* w, int number) {
  const std::string path = numbered_file("ZEMA_TEST_SESSION_DUMP", number);
  if (path.empty() || !w) return;
  std::string text(static_cast<std::size_t>(w->Contents->GetTextLen()) + 1, '\0');
  const int n = w->Contents->GetTextBuf(text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  std::ofstream(path, std::ios::binary) << font_text_to_unicode(text).replace(QChar('\r'), QChar('\n')).toStdString();
}

namespace {
const RemoteSessions* g_remote = nullptr;  // the remote sessions in force, if any
}  // namespace

void install_remote_sessions(const RemoteSessions* remote) { g_remote = remote; }

const RemoteSessions* installed_remote_sessions() { return g_remote; }

// ---------------------------------------------------------------- Session

Session::~Session() = default;

void Session::Ended(int status) { owner_->SessionEnded(this, status); }

void Session::InputRequested() { owner_->TestInputAt(this); }

SessionFailure Session::MakeShellAndWindow(APLTask* task) {
  const SessionFailure failure = MakeShell(task);
  return failure != SessionFailure::kNone ? failure : MakeSessionWindow(task);
}

SessionFailure Session::MakeShell(APLTask* task) {
  return make_task_shell(task, &shell_) ? SessionFailure::kNone : SessionFailure::kNoShell;
}

SessionFailure Session::MakeSessionWindow(APLTask* task) {
  window_ = make_session_window(*shell_, task, owner_->title());
  return window_ ? SessionFailure::kNone : SessionFailure::kNoWindow;
}

void Session::TellWindowsOfSettings() { tell_windows_of_settings(*shell_); }

void Session::CloseTaskParts(APLTask* task) {
  free_task_system(task);
  close_task_hard_copy(task);
}

void Session::FreeParts(APLTask* task) {
  if (task && task->system) {
    delete task->system;
    task->system = nullptr;
  }
  shell_.reset();
  delete window_.data();
}

// ---------------------------------------------------------------- the local session

namespace {

class LocalSession : public Session {
 public:
  LocalSession(Sessions* owner, int number) : Session(owner) { number_ = number; }
  ~LocalSession() override { FreeParts(task_.get()); }

  APLTask* task() const override { return task_.get(); }
  bool Allocate(double bytes) override {
    return bytes / 1024 >= kMinWsKB && task_->AllocateTaskMemory(bytes);
  }
  bool StartsBeforeWindow() const override { return true; }
  SessionFailure MakeWindow() override;
  void TellWindowsOfSettings() override {
    // The task started before its window and may already run the
    // application its start-up load began. The print width these messages
    // set belongs to the clear workspace the load replaces (the load gives
    // the session's width, which the interpreter took from the same
    // settings): it is not set under the application, which may have set
    // its own ⎕PW meanwhile.
    task_->IgnoreWidthRequests(true);
    Session::TellWindowsOfSettings();
    task_->IgnoreWidthRequests(false);
  }
  void Start() override {
    // The attention tick: pending output reaches the session at least
    // every 200 ms while the interpreter runs.
    QObject::connect(&tick_, &QTimer::timeout, [t = task_.get()] { t->Tick(); });
    tick_.start(200);
    task_->Start();
  }
  void Quit() override {
    task_->RequestQuit();
    // A task waiting for a single key is not left waiting.
    if (window_) window_->CloseKeystrokes();
  }
  void Finish() override {
    tick_.stop();
    task_->Join();
    binding_.Detach();
    CloseTaskParts(task_.get());
    close_shell_windows(shell_.get());
  }

  bool Make(SessionFailure* failure);

 private:
  // The session window's side of the task; the session is printed under
  // ⎕HC. Outlives the task's thread (which starts before the window is
  // made).
  WindowBinding binding_{[this] { return window_.data(); }, true};
  std::unique_ptr<LocalTask> task_;
  std::unique_ptr<TaskTempFiles> temps_;  // the task's )COPY files, removed with the session
  QTimer tick_;
};

bool LocalSession::Make(SessionFailure* failure) {
  LocalTask::Front front;
  front.session_output = owner_->log();
  front.ended = [this](int status) { Ended(status); };
  // The session window takes the output, the input requests and the ⎕CC
  // and cursor requests through the binding, which outlives the task's
  // thread; the test input answers each request the window is there for.
  bind_local_front(front, binding_, [this] { InputRequested(); });
  // ⎕EDIT and )EDIT open an editor beside the session. Asked for by a
  // running function (a modal request), the editor is modal and the
  // interpreter waits for it, fixing meanwhile; otherwise the interpreter
  // goes on, and the edit is fixed once it waits for input.
  bind_editor_requests(front, [this] { return shell_.get(); });
  // ⎕CHART opens a quick-chart window beside the session window.
  front.quick_chart = [this](const void* array, const void* keywords, const std::string& caption) {
    return open_quick_chart(shell_.get(), array, keywords, caption);
  };
  front.closing = [this] { dump_session_window(window_, number_); };
  // Closed by Finish, once no command of theirs is under way.
  front.owner_closes_windows = true;
  // Every session runs the packaged application: its first input request
  // loads the package.
  front.load_package = true;
  // A session window whose width sets ⎕PW is told of the load as busy,
  // which sets the width before the application runs.
  front.load_is_taken_line = !owner_->settings().flag("fixed_print_width");
  if (!make_local_task(std::move(front), owner_->settings(), &task_, &temps_)) {
    *failure = SessionFailure::kNoTask;
    return false;
  }
  binding_.SetTask(task_.get());

  // The task's shell and ⎕WI System object, made and used on this thread
  // (the task deletes the System object with its tree when it ends); the
  // window comes after the task has started (MakeWindow).
  return (*failure = MakeShell(task_.get())) == SessionFailure::kNone;
}

SessionFailure LocalSession::MakeWindow() {
  // The session window, titled with the package's file name.
  if (const SessionFailure failure = MakeSessionWindow(task_.get()); failure != SessionFailure::kNone) {
    // The task has started: it is asked to quit, and its steps are served
    // until its thread has ended.
    task_->RequestQuit();
    while (!task_->BodyEnded()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Finish();
    return failure;
  }
  binding_.Attach(window_);
  LocalTask* t = task_.get();
  window_->submit_line = [t](const std::string& line) { return t->ExecuteInputLine(line); };
  window_->attention = [t] { t->Interrupt(); };
  return SessionFailure::kNone;
}

}  // namespace

std::unique_ptr<Session> make_local_session(Sessions* owner, int number, SessionFailure* failure) {
  auto s = std::make_unique<LocalSession>(owner, number);
  if (!s->Make(failure)) return nullptr;
  return s;
}

// ---------------------------------------------------------------- Sessions

// The lines of a session's test input, typed one per input request.
struct Sessions::TestInput {
  std::vector<std::string> lines;
  std::size_t next = 0;
  bool active = false;
  bool waiting = false;  // a "<<wait>>" holds the request until the session is the only one
};

namespace {
Sessions* live_sessions = nullptr;  // the program's one Sessions object, while it lives
}  // namespace

Sessions::Sessions(Settings& settings, std::string title, std::int64_t package_bytes,
                   std::function<void(const std::string&)> log)
    : settings_(settings), title_(std::move(title)), packageBytes_(package_bytes), log_(std::move(log)) {
  live_sessions = this;
}

Sessions::~Sessions() {
  while (!sessions_.empty()) sessions_.pop_back();
  if (live_sessions == this) live_sessions = nullptr;
}

void close_task_hard_copy(APLTask* task) {
  // The job belongs to the task: closed as the task's own thread would.
  set_current_apl_task(task);
  close_qhc();
  set_current_apl_task(nullptr);
}

void free_task_system(APLTask* task) {
  if (!task->system) return;
  task->system->ClearEventQueue();
  task->system->DeleteYourself();
  delete task->system;
  task->system = nullptr;
}

void close_shell_windows(APLShell* shell) {
  if (shell) shell->CloseAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string program_directory() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
}

bool make_task_shell(APLTask* task, std::unique_ptr<APLShell>* shell) {
  try {
    *shell = std::make_unique<APLShell>(task);
    task->system = new QwiSystem(task);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Every task's shell, a child task's too, makes its single windows on
  // demand, and lists the task's ⎕WI Windows and Forms after its own
  // windows.
  install_keymap_window_maker(shell->get());
  install_debug_window_maker(shell->get());
  install_explorer_window_maker(shell->get());
  install_qwi_application_windows(shell->get());
  return true;
}

bool make_local_task(LocalTask::Front front, const Settings& settings, std::unique_ptr<LocalTask>* task,
                     std::unique_ptr<TaskTempFiles>* temps) {
  try {
    *task = std::make_unique<LocalTask>(std::move(front));
    *temps = std::make_unique<TaskTempFiles>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  (*task)->names = settings.names((*temps)->first(), (*temps)->second());
  (*task)->names.hard_copy_directory = program_directory();
  (*task)->prefs = settings.prefs();
  return true;
}

void quit_every_session() {
  // The APL objects' child tasks end with the rest.
  quit_child_tasks();
  if (!live_sessions) return;
  for (const auto& s : live_sessions->sessions_) s->Quit();
}

SessionFailure Sessions::Make(const TaskChoice& choice, bool at_startup, TAPLSessionWin* from) {
  const int number = made_ + 1;
  // The 64-bit server: one started earlier and still running is used again.
  if (choice.remote && !g_remote) return SessionFailure::kNoTask;
  if (choice.start_server && g_remote->start_server(settings_.number("port")) != 0) return SessionFailure::kNoTask;
  SessionFailure failure = SessionFailure::kNone;
  std::unique_ptr<Session> s = choice.remote ? g_remote->make(this, number, choice, &failure)
                                             : make_local_session(this, number, &failure);
  if (!s) return failure;
  // The workspace: the size the package asks for, else the wssize
  // setting. A remote task asks its server, and reads back what it got.
  const auto allocate = [&] {
    return s->Allocate(packageBytes_ > 0 ? double(packageBytes_) : double(settings_.number("wssize")) * 1024);
  };
  auto input = std::make_unique<TestInput>();
  if (const std::string path = numbered_file("ZEMA_TEST_INPUT", number); !path.empty()) {
    input->active = true;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);) input->lines.push_back(line);
  }
  const auto keep_input = [&] {
    if (inputs_.size() < static_cast<std::size_t>(number)) inputs_.resize(number);
    inputs_[number - 1] = std::move(input);
    made_ = number;
  };
  // A local task starts now, so that it loads the package while the
  // window is made; it waits for the window at its first GUI step.
  const bool early = s->StartsBeforeWindow();
  if (early) {
    if (!allocate()) return s->AllocationFailure();
    keep_input();
    s->Start();
  }
  if (const SessionFailure f = s->MakeWindow(); f != SessionFailure::kNone) return f;
  TAPLSessionWin* w = s->window();
  w->quit_task = [this](APLTask* t) { QuitTask(t); };
  w->new_session = [this](TAPLSessionWin* window) { return NewSession(window); };
  install_breakpoints_command(w);
  install_watch_command(w);
  s->TellWindowsOfSettings();
  if (from) w->move(TAPLSessionWin::NewSessionPosition(from->pos(), screen_client_rect()));
  if (!early) {
    if (!allocate()) return s->AllocationFailure();
    keep_input();
  }
  s->shell()->AppendToChain();
  // A further session shows at once; the start-up one when the
  // application writes something or asks for input.
  if (!at_startup) w->show();
  sessions_.push_back(std::move(s));
  if (!early) sessions_.back()->Start();
  return SessionFailure::kNone;
}

int Sessions::StartFirst(bool* made) {
  *made = false;
  TaskChoice choice;
  if (g_remote && !g_remote->choose(settings_, nullptr, true, &choice)) return 0;
  switch (Make(choice, true, nullptr)) {
    case SessionFailure::kNone:
      *made = true;
      return 0;
    case SessionFailure::kNoShell:
      ShowMessageBox("Out of memory - Cannot create system object", "ZEMA Error", kSessionErrorIcon);
      return -1;
    case SessionFailure::kNoWindow:
      ShowMessageBox("Out of memory - Cannot create session window", "ZEMA Error", kSessionErrorIcon);
      return -1;
    case SessionFailure::kNoMemory:
      // The task (a server's, too) got less than the smallest workspace.
      // Without the 256-character set the terminal is first shifted back in.
      if (!settings_.flag("c256")) {
        std::fputc(15, stdout);
        std::fflush(stdout);
      }
      ShowMessageBox("Invalid WS size (less than 100 KB). Program aborted", "ZEMA Error", kSessionErrorIcon);
      return 1;
    default:
      ShowMessageBox("Cannot create initial APL task", "ZEMA Error", kSessionErrorIcon);
      return 1;
  }
}

bool Sessions::NewSession(TAPLSessionWin* from) {
  // The session of `from` is not finished while this command runs (its
  // dialog and the new task's start let other events through).
  const QPointer<TAPLSessionWin> was_making = makingFrom_;
  makingFrom_ = from;
  struct Restore {
    QPointer<TAPLSessionWin>& slot;
    QPointer<TAPLSessionWin> value;
    ~Restore() { slot = value; }
  } restore{makingFrom_, was_making};
  TaskChoice choice;
  if (g_remote && !g_remote->choose(settings_, from, false, &choice)) return false;
  const char* text = nullptr;
  switch (Make(choice, false, from)) {
    case SessionFailure::kNone:
      return true;
    case SessionFailure::kNoShell:
      text = "Cannot create new APL task - out of memory";
      break;
    case SessionFailure::kNoWindow:
      text = "Cannot create new session window - out of memory";
      break;
    case SessionFailure::kNoMemory:
      text = "Could not get enough memory for new APL task";
      break;
    default:
      text = "Cannot create new APL task";
      break;
  }
  ShowMessageBox(text, "ZEMA Error", kSessionErrorIcon);
  return false;
}

int Sessions::Run() {
  if (sessions_.empty()) return status_;
  running_ = true;
  QApplication::exec();
  running_ = false;
  return status_;
}

void Sessions::QuitTask(APLTask* task) {
  for (const auto& s : sessions_)
    if (s->task() == task) s->Quit();
  quit_child_task(task);
}

bool Sessions::CommandUnderWay(Session* s) {
  TAPLSessionWin* w = s->window();
  if (!w) return false;
  if (makingFrom_ == w) return true;
  // A modal dialog of one of the session's windows (a file or session-kind
  // dialog, a message box) is cancelled; its command then returns. Any one
  // of them may lie under a dialog of some other window.
  std::vector<QWidget*> windows{w};
  if (APLShell* shell = s->shell()) {
    const std::vector<QWidget*> more = shell->AppWindows();
    windows.insert(windows.end(), more.begin(), more.end());
  }
  bool open = false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(top);
    if (!d || !d->isVisible() || !d->isModal()) continue;
    for (QWidget* p = d->parentWidget(); p; p = p->parentWidget())
      if (std::find(windows.begin(), windows.end(), p) != windows.end()) {
        d->reject();
        open = true;
        break;
      }
  }
  if (open) return true;
  // Any other event loop running inside the program's own (a message box,
  // which has no owner, a dialog of another window) may have a command of
  // this window under it: the session waits until it has returned.
  return QThread::currentThread()->loopLevel() > (running_ ? 1 : 0);
}

void Sessions::SessionEnded(Session* s, int status) {
  // Finished from the event loop: the task's thread may still be on its
  // way out of the step that reported the end.
  post_to(nullptr, [this, s, status] {
    const auto at = [&] {
      return std::find_if(sessions_.begin(), sessions_.end(), [s](const auto& p) { return p.get() == s; });
    };
    if (at() == sessions_.end()) return;
    if (CommandUnderWay(s)) {
      // Tried again once the window's command has come back.
      QTimer::singleShot(50, QCoreApplication::instance(), [this, s, status] { SessionEnded(s, status); });
      return;
    }
    s->Finish();
    if (status != 0 && status_ == 0) status_ = status;
    if (const auto it = at(); it != sessions_.end()) sessions_.erase(it);
    if (sessions_.empty()) {
      // No child task's thread outlives the program's loop.
      finish_child_tasks();
      QApplication::exit(status_);
      return;
    }
    // A session whose test input waits to be the only one goes on.
    if (sessions_.size() == 1) {
      Session* last = sessions_.front().get();
      const std::size_t n = static_cast<std::size_t>(last->number());
      if (n <= inputs_.size() && inputs_[n - 1] && inputs_[n - 1]->waiting) TestInputAt(last);
    }
  });
}

// Test hook, off in normal use: ZEMA_TEST_INPUT names a file whose lines
// are typed, as key events, into the start-up session's window at its
// input requests (ZEMA_TEST_INPUT.N for the Nth session made); when they
// run out the session is asked to quit. A few lines stand for what a user
// does at the window instead of being typed:
//   <<new session>>           the window's New Session command
//   <<option NAME VALUE>>     a command-line option applied to the live settings
//   <<save executable PATH>>  Save As, the executable filter, file PATH
//   <<save workspace PATH>>   Save As, the workspace filter (its )SAVE line answers the request)
//   <<close>>                 the window is closed (the request stays unanswered)
//   <<wait>>                  the request waits until no other session is left
void Sessions::TestInputAt(Session* s) {
  const std::size_t n = static_cast<std::size_t>(s->number());
  if (n > inputs_.size() || !inputs_[n - 1] || !inputs_[n - 1]->active) return;
  TestInput& in = *inputs_[n - 1];
  in.waiting = false;
  const QPointer<TAPLSessionWin> w = s->window();
  for (;;) {
    if (!w) return;  // the session has gone with its window
    if (in.next >= in.lines.size()) {
      s->Quit();
      return;
    }
    const std::string line = in.lines[in.next++];
    if (line == "<<new session>>") {
      w->FileNewTaskItemClick();
    } else if (line == "<<wait>>") {
      if (sessions_.size() > 1) {
        in.waiting = true;
        return;
      }
    } else if (line == "<<close>>") {
      w->close();
      return;
    } else if (starts_with(line, "<<option ") && line.size() > 11) {
      const std::string body = line.substr(9, line.size() - 11);
      const std::size_t space = body.find(' ');
      std::vector<std::string> args{body.substr(0, space)};
      if (space != std::string::npos) args.push_back(body.substr(space + 1));
      std::string error;
      if (settings_.process(args, &error)) settings_.validate();
    } else if ((starts_with(line, "<<save executable ") || starts_with(line, "<<save workspace ")) &&
               line.back() == '>') {
      // Save As, the file dialog answered with the path and the filter.
      const bool executable = starts_with(line, "<<save executable ");
      const std::size_t from = executable ? 18 : 17;
      const std::string path = line.substr(from, line.size() - from - 2);
      TAPLSessionWin::file_dialog_hook = [path, executable](TAPLSessionWin::FileDialogRequest& r) {
        r.path = path;
        r.filter_index = executable ? 2 : 1;
        return true;
      };
      w->FileSaveAsItemClick();
      TAPLSessionWin::file_dialog_hook = nullptr;
      // A workspace saved so answers the request with its )SAVE line.
      if (!executable) return;
    } else {
      type_line(w, line);
      return;
    }
  }
}

}  // namespace zema
