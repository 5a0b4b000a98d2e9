#include "program/child_task.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "charts/quick_chart.h"
#include "components/rich_edit.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/settings.h"
#include "host/temp_files.h"
#include "interpreter/workspace/workspace.h"
#include "platform/synchronize.h"
#include "program/local_task.h"
#include "program/session.h"
#include "program/window_binding.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "wi/qwi_apl.h"
#include "wi/qwi_system.h"

namespace zema {

namespace {

// The live children, in the order made.
std::vector<ChildTaskBase*>& children() {
  static std::vector<ChildTaskBase*> list;
  return list;
}

Sessions* g_sessions = nullptr;
bool g_windows = false;

const Settings& settings_in_use() {
  static const Settings defaults;
  const Settings* s = live_settings();
  return s ? *s : defaults;
}

// ---------------------------------------------------------------- local

class LocalChild : public ChildTaskBase {
 public:
  ~LocalChild() override;
  bool Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) override;

  QwiSystem* system() const override { return task_ ? task_->system : nullptr; }
  double size() const override { return task_->GetTaskSize(); }
  bool awaiting_input() const override { return task_->IsAwaitingInput(); }
  int ws_state() override { return task_->GetWSState(); }
  int Execute(const std::string& line) override { return task_->GiveInputLine(line); }
  void Interrupt() override { task_->InterruptExecution(); }
  void End() override { Quit(); }
  APLTask* task() const override { return task_.get(); }
  void Quit() override {
    task_->RequestQuit();
    if (window_) window_->CloseKeystrokes();
  }
  QWidget* session_window() const override { return window_.data(); }
  std::string session_text() const override;
  int set_session_text(const std::string& internal) override;

 private:
  // GUI thread, once the thread has said it ended: waits for it and frees
  // the child.
  void Finish();

  QPointer<TAPLSessionWin> window_;
  // A child's session is not printed. Outlives the task's thread.
  WindowBinding binding_{[this] { return window_.data(); }, false};
  std::unique_ptr<LocalTask> task_;
  std::unique_ptr<APLShell> shell_;
  std::unique_ptr<TaskTempFiles> temps_;
  QTimer tick_;
};

LocalChild::~LocalChild() {
  tick_.stop();
  if (task_) {
    task_->Join();
    free_task_system(task_.get());
  }
  close_shell_windows(shell_.get());
  shell_.reset();
  delete window_.data();
}

bool LocalChild::Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  *error = kFileIoError;
  const bool windowed = g_windows && !request.background;
  LocalTask::Front front;
  front.window = windowed;
  // The child starts in a clear workspace (in the earlier program it
  // loads the package, as every task does).
  front.load_package = build_profile().package_every_task;
  front.idle_ends = build_profile().idle_task_ends_without_window;
  front.ended = [this](int) {
    post_to(nullptr, [this] { Finish(); });
  };
  if (windowed) {
    bind_local_front(front, binding_);
    // ⎕EDIT and )EDIT open an editor beside the child's session window,
    // in its own shell, as a session's do; ⎕CHART opens its quick chart
    // there. (A background child has no window to own them: FILE I/O
    // ERROR.)
    bind_editor_requests(front, [this] { return shell_.get(); });
    front.quick_chart = [this](const void* array, const void* keywords, const std::string& caption) {
      return open_quick_chart(shell_.get(), array, keywords, caption);
    };
  }
  // 1. The task.
  const Settings& settings = settings_in_use();
  if (!make_local_task(std::move(front), settings, &task_, &temps_)) return false;
  // The child starts with its parent's ⎕MOUNT table as it stands now. The
  // parent's thread waits in the ⎕WI request that opens the child, so its
  // workspace holds still while the table is copied. A parent without a
  // workspace in this process (a task on a server) leaves the child to
  // build its table from the settings, as a first-level task does.
  if (request.parent && request.parent->wsBase) {
    const auto& mount = lowglobals(request.parent->wsBase).mount;
    task_->names.parent_mount.assign(reinterpret_cast<const char*>(mount), sizeof mount);
  }
  binding_.SetTask(task_.get());
  // 2, 3. The shell and the System object.
  if (!make_task_shell(task_.get(), &shell_)) return false;
  // 4. The session window of a foreground child.
  if (windowed) {
    window_ = make_child_session_window(*shell_, task_.get(), request);
    if (!window_) return false;
    LocalTask* t = task_.get();
    window_->submit_line = [t](const std::string& line) { return t->ExecuteInputLine(line); };
    window_->attention = [t] { t->Interrupt(); };
    binding_.Attach(window_);
  }
  // 5. The workspace.
  const double bytes = request.wssize > 0 ? request.wssize : double(settings.number("wssize")) * 1024;
  if (!task_->AllocateTaskMemory(bytes) || task_->GetTaskSize() / 1024 < kMinWsKB) {
    *size_failed = true;
    return false;
  }
  // 6, 7, 8, 9.
  shell_->AppendToChain();
  task_->system->representing_object = object;
  if (window_ && request.visible) window_->show();
  if (window_) {
    QObject::connect(&tick_, &QTimer::timeout, [t = task_.get()] { t->Tick(); });
    tick_.start(200);
  }
  task_->Start();
  *error = 0;
  return true;
}

void LocalChild::Finish() {
  binding_.Detach();
  delete this;
}

std::string LocalChild::session_text() const { return window_ ? session_window_text(*window_) : std::string(); }

int LocalChild::set_session_text(const std::string& internal) {
  if (!window_) return kDomainError;
  set_session_window_text(*window_, internal);
  return 0;
}

// ---------------------------------------------------------------- maker

QwiChildTask* make_child(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  if (!request.host.empty()) {
    // Children on a server come with the remote sessions (the full
    // program's alone).
    const RemoteSessions* remote = installed_remote_sessions();
    if (!remote || !remote->make_child) return nullptr;
    return remote->make_child(request, object, error, size_failed);
  }
  return start_child(new (std::nothrow) LocalChild, request, object, error, size_failed);
}

}  // namespace

QwiChildTask* start_child(ChildTaskBase* child, const QwiChildTaskRequest& request, QwiObj* object, int* error,
                          bool* size_failed) {
  if (!child) return nullptr;
  if (!child->Make(request, object, error, size_failed)) {
    delete child;
    return nullptr;
  }
  return child;
}

ChildTaskBase::ChildTaskBase() { children().push_back(this); }

ChildTaskBase::~ChildTaskBase() {
  auto& list = children();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool child_session_windows() { return g_windows; }

std::string child_window_title() { return g_sessions ? g_sessions->title() : std::string("ZEMA"); }

TAPLSessionWin* make_child_session_window(APLShell& shell, APLTask* task, const QwiChildTaskRequest& request) {
  TAPLSessionWin* window = make_session_window(shell, task, child_window_title());
  if (!window) return nullptr;
  tell_windows_of_settings(shell);
  window->setGeometry(request.left, request.top, request.width, request.height);
  window->quit_task = [](APLTask* t) {
    if (g_sessions)
      g_sessions->QuitTask(t);
    else
      quit_child_task(t);
  };
  return window;
}

std::string session_window_text(const TAPLSessionWin& window) {
  const MRichEdit* text = window.Contents;
  std::string buffer(static_cast<std::size_t>(text->GetTextLen()) + 1, '\0');
  const int n = text->GetTextBuf(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (char& c : buffer) c = static_cast<char>(fontin(static_cast<std::uint8_t>(c)));
  return buffer;
}

void set_session_window_text(TAPLSessionWin& window, const std::string& internal) {
  std::string shown(internal);
  for (char& c : shown) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
  window.Contents->SetTextBuf(shown.c_str());
}

void install_child_tasks(Sessions* sessions, bool windows) {
  g_sessions = sessions;
  g_windows = windows;
  register_qwi_apl_class(make_child);
}

int live_child_tasks() { return static_cast<int>(children().size()); }

void quit_child_task(APLTask* task) {
  for (ChildTaskBase* c : std::vector<ChildTaskBase*>(children()))
    if (c->task() == task) c->Quit();
}

void quit_child_tasks() {
  for (ChildTaskBase* c : std::vector<ChildTaskBase*>(children())) c->Quit();
}

void finish_child_tasks() {
  quit_child_tasks();
  while (!children().empty()) {
    // A child's last steps ask the GUI thread (a blocking queued call):
    // its posted call is delivered here directly, since this wait may
    // itself run inside the delivery of a posted event, where a nested
    // event loop does not dispatch the posted events again.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zema
