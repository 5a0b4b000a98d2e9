#include "program/child_task.h"

#include <unistd.h>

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

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/settings.h"
#include "host/temp_files.h"
#include "interpreter/workspace/workspace.h"
#include "platform/synchronize.h"
#include "program/local_task.h"
#include "program/session.h"
#include "remote/remote_task.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "wi/qwi_apl.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

class ChildBase;

// The live children, in the order made.
std::vector<ChildBase*>& children() {
  static std::vector<ChildBase*> list;
  return list;
}

Sessions* g_sessions = nullptr;
bool g_windows = false;

const Settings& settings_in_use() {
  static const Settings defaults;
  const Settings* s = live_settings();
  return s ? *s : defaults;
}

class ChildBase : public QwiChildTask {
 public:
  ChildBase() { children().push_back(this); }
  ~ChildBase() override {
    auto& list = children();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  // Asks the child to end; it frees itself once its thread has.
  virtual void Quit() = 0;
};

// ---------------------------------------------------------------- local

class LocalChild : public ChildBase {
 public:
  ~LocalChild() override;
  // Makes the parts and starts the thread; false with `*error` (and
  // `*size_failed`) when a part could not be had, nothing left running.
  bool Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed);

  QwiSystem* system() const override { return task_ ? task_->system : nullptr; }
  double size() const override { return task_->GetTaskSize(); }
  bool awaiting_input() const override { return task_->IsAwaitingInput(); }
  int ws_state() override { return task_->GetWSState(); }
  int Execute(const std::string& line) override { return task_->GiveInputLine(line); }
  void Interrupt() override { task_->InterruptExecution(); }
  void End() override { Quit(); }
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

  std::unique_ptr<LocalTask> task_;
  std::unique_ptr<APLShell> shell_;
  std::unique_ptr<TaskTempFiles> temps_;
  QPointer<TAPLSessionWin> window_;
  std::atomic<TAPLSessionWin*> keyWindow_{nullptr};
  QTimer tick_;
};

LocalChild::~LocalChild() {
  tick_.stop();
  if (task_) {
    task_->Join();
    if (task_->system) {
      // The thread never reached its closing step.
      task_->system->ClearEventQueue();
      task_->system->DeleteYourself();
      delete task_->system;
      task_->system = nullptr;
    }
  }
  if (shell_) shell_->CloseAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  shell_.reset();
  delete window_.data();
}

bool LocalChild::Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  *error = 68;
  const bool windowed = g_windows && !request.background;
  LocalTask::Front front;
  front.window = windowed;
  // The child starts in a clear workspace.
  front.load_package = false;
  front.ended = [this](int) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { Finish(); }, Qt::QueuedConnection);
  };
  if (windowed) {
    front.session_text = [this](const std::string& text, bool overwrite) {
      if (!window_ || !task_ || task_->noEcho) return;
      window_->overwrite = overwrite;
      window_->AppendSession(text.c_str());
      window_->overwrite = false;
    };
    front.line_requested = [this] {
      if (window_) window_->InputRequested();
      if (task_ && task_->shell) task_->shell->BroadcastMsg(0xffff, 203, 0, nullptr);
    };
    front.line_taken = [this] {
      if (task_ && task_->shell) task_->shell->BroadcastMsg(0xffff, 202, 0, nullptr);
    };
    front.quad_cc = [this](int code) {
      if (window_) window_->QuadCC(code, false);
    };
    front.cursor = [this](int column, int line) {
      if (window_) window_->CursorAdd(column, line);
    };
    front.error_colour = [this](bool on) {
      if (window_) window_->colour_state = on ? 2 : 1;
    };
    front.keystroke = [this]() -> int {
      TAPLSessionWin* w = keyWindow_;
      return w ? w->GetOneKeystroke() : 3;
    };
  }
  // 1. The task.
  try {
    task_ = std::make_unique<LocalTask>(std::move(front));
    temps_ = std::make_unique<TaskTempFiles>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  const Settings& settings = settings_in_use();
  char cwd[4096];
  task_->names = settings.names(temps_->first(), temps_->second());
  task_->names.ws_directory = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
  task_->prefs = settings.prefs();
  // 2, 3. The shell and the System object.
  try {
    shell_ = std::make_unique<APLShell>(task_.get());
    task_->system = new QwiSystem(task_.get());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // 4. The session window of a foreground child.
  if (windowed) {
    try {
      window_ = new TAPLSessionWin(g_sessions ? g_sessions->title() : std::string("ZEMA"), task_.get());
    } catch (const std::bad_alloc&) {
      return false;
    }
    shell_->session_window = window_;
    shell_->AddWindowToShell(window_);
    for (const int msg : {103, 104, 102, 105, 101}) shell_->BroadcastMsg(0xffff, msg, 0, nullptr);
    window_->setGeometry(request.left, request.top, request.width, request.height);
    LocalTask* t = task_.get();
    window_->submit_line = [t](const std::string& line) { return t->ExecuteInputLine(line); };
    window_->attention = [t] { t->Interrupt(); };
    keyWindow_ = window_.data();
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
  keyWindow_ = nullptr;
  delete this;
}

std::string LocalChild::session_text() const {
  if (!window_) return {};
  const MRichEdit* text = window_->Contents;
  std::string buffer(static_cast<std::size_t>(text->GetTextLen()) + 1, '\0');
  const int n = text->GetTextBuf(buffer.data(), static_cast<int>(buffer.size()));
  buffer.resize(static_cast<std::size_t>(std::max(n, 0)));
  for (char& c : buffer) c = static_cast<char>(fontin(static_cast<std::uint8_t>(c)));
  return buffer;
}

int LocalChild::set_session_text(const std::string& internal) {
  if (!window_) return 12;
  std::string shown(internal);
  for (char& c : shown) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
  window_->Contents->SetTextBuf(shown.c_str());
  return 0;
}

// ---------------------------------------------------------------- remote

// A child on an interpreter server: its session opens the server's clear
// workspace; it has no session window.
class RemoteChild : public ChildBase {
 public:
  ~RemoteChild() override;
  bool Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed);

  QwiSystem* system() const override { return task_ ? task_->system : nullptr; }
  double size() const override { return size_; }
  bool awaiting_input() const override { return task_->IsAwaitingInput(); }
  int ws_state() override;
  int Execute(const std::string& line) override;
  void Interrupt() override;
  void End() override { Quit(); }
  void Quit() override;

 private:
  // GUI thread: the task has ended (the server ended the session or the
  // link was lost): onClose, then the child is freed.
  void Closed();

  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<APLTaskRemote> task_;
  double size_ = 0;
  std::optional<std::string> queued_;  // a line given while the server ran
  bool closed_ = false;
};

RemoteChild::~RemoteChild() {
  *closing_ = true;
  if (!task_) return;
  task_->attnEnabled = true;
  task_->attnPending = true;
  task_->Stop();
  while (!task_->HasEnded()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  task_->Join();
  if (task_->system) {
    task_->system->ClearEventQueue();
    task_->system->DeleteYourself();
    delete task_->system;
    task_->system = nullptr;
  }
}

bool RemoteChild::Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  *error = 68;
  APLTaskRemote::Front front;
  const std::shared_ptr<std::atomic<bool>> closing = closing_;
  // 2004: the server waits for a line: onReady, or the line given
  // meanwhile.
  front.line_requested = [this, closing] {
    synchronize([&] {
      if (*closing || !task_) return;
      qwi_child_ready(task_->system);
      if (queued_) {
        const std::string line = std::move(*queued_);
        queued_.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, closing, line] {
              if (!*closing && task_ && task_->ExecuteInputLine(line)) qwi_child_executing(task_->system, line);
            },
            Qt::QueuedConnection);
      }
    });
  };
  front.function_stopped = [this, closing](std::uint32_t, int, int kind, const std::string&, const std::string& message) {
    if (kind != 2) return 0;
    synchronize([&] {
      if (*closing || !task_) return;
      // The message as a character vector value.
      std::vector<std::uint8_t> value = qwi_text_image(message);
      qwi_child_stopped(task_->system, value.data());
    });
    return 0;
  };
  const auto ended = [this, closing] {
    synchronize([&] {
      if (!*closing) Closed();
    });
  };
  front.session_ended = ended;
  front.link_lost = [ended](const std::string&) { ended(); };
  try {
    task_ = std::make_unique<APLTaskRemote>(request.host.c_str(), request.port, front, 1, 0);
  } catch (...) {
    return false;
  }
  try {
    task_->system = new QwiSystem(task_.get());
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    task_->AllocateTaskMemory(request.wssize > 0 ? request.wssize
                                                 : double(settings_in_use().number("wssize")) * 1024);
    size_ = task_->GetTaskSize();
  } catch (...) {
    return false;
  }
  if (size_ / 1024 < kMinWsKB) {
    *size_failed = true;
    return false;
  }
  task_->system->representing_object = object;
  task_->Start();
  *error = 0;
  return true;
}

int RemoteChild::ws_state() {
  try {
    return task_->GetWSState();
  } catch (...) {
    return 0;
  }
}

int RemoteChild::Execute(const std::string& line) {
  if (line.size() > LocalTask::kInputLineMax) return 20;
  if (queued_) return 12;
  if (task_->ExecuteInputLine(line)) {
    qwi_child_executing(task_->system, line);
    return 0;
  }
  queued_ = line;
  return 0;
}

void RemoteChild::Interrupt() {
  if (task_->IsAwaitingInput()) return;
  try {
    task_->SetAttnPending(true);
  } catch (...) {
    // The link has failed: the task thread reports it.
  }
}

void RemoteChild::Quit() {
  if (closed_) return;
  closed_ = true;
  // Freed from the event loop: the link is closed there.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
}

void RemoteChild::Closed() {
  if (task_ && task_->system) qwi_child_closed(task_->system);
  Quit();
}

// ---------------------------------------------------------------- maker

QwiChildTask* make_child(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  if (!request.host.empty()) {
    auto* child = new (std::nothrow) RemoteChild;
    if (!child) return nullptr;
    if (!child->Make(request, object, error, size_failed)) {
      delete child;
      return nullptr;
    }
    return child;
  }
  auto* child = new (std::nothrow) LocalChild;
  if (!child) return nullptr;
  if (!child->Make(request, object, error, size_failed)) {
    delete child;
    return nullptr;
  }
  return child;
}

}  // namespace

void install_child_tasks(Sessions* sessions, bool windows) {
  g_sessions = sessions;
  g_windows = windows;
  register_qwi_apl_class(make_child);
}

int live_child_tasks() { return static_cast<int>(children().size()); }

void quit_child_tasks() {
  for (ChildBase* c : std::vector<ChildBase*>(children())) c->Quit();
}

void finish_child_tasks() {
  quit_child_tasks();
  while (!children().empty()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace zema
