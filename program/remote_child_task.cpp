#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/result_codes.h"
#include "interpreter/workspace/workspace.h"
#include "platform/synchronize.h"
#include "program/child_task.h"
#include "program/local_task.h"
#include "program/remote_session.h"
#include "program/session.h"
#include "program/window_binding.h"
#include "remote/remote_task.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// A child on an interpreter server: its session opens the server's clear
// workspace. A foreground child's session window shows the server's output
// and takes the user's lines; at an input request outside ⍞ and ⎕ input
// the child asks its server to end the session (the packaged-application
// rule), and a stop there is reported as an application's stop is.
class RemoteChild : public ChildTaskBase {
 public:
  ~RemoteChild() override;
  bool Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) override;

  QwiSystem* system() const override { return task_ ? task_->system : nullptr; }
  double size() const override { return size_; }
  bool awaiting_input() const override { return task_->IsAwaitingInput(); }
  int ws_state() override;
  int Execute(const std::string& line) override;
  void Interrupt() override;
  void End() override { Quit(); }
  void Quit() override;
  APLTask* task() const override { return task_.get(); }
  QWidget* session_window() const override { return window_.data(); }
  std::string session_text() const override { return window_ ? session_window_text(*window_) : std::string(); }
  int set_session_text(const std::string& internal) override {
    if (!window_) return kDomainError;
    set_session_window_text(*window_, internal);
    return 0;
  }

 private:
  // Makes the session window (false when memory ran out).
  bool MakeWindow(const QwiChildTaskRequest& request);

  // GUI thread: the task has ended (the server ended the session or the
  // link was lost): as Quit (onClose, then the child is freed).
  void Closed();

  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  QPointer<TAPLSessionWin> window_;
  // The session window's side of the task: not printed. Outlives the
  // task's thread.
  WindowBinding binding_{[this] { return window_.data(); }, false};
  std::unique_ptr<APLTaskRemote> task_;
  std::unique_ptr<APLShell> shell_;
  bool windowed_ = false;
  double size_ = 0;
  std::optional<std::string> queued_;  // a line given while the server ran
  bool closed_ = false;
};

RemoteChild::~RemoteChild() {
  *closing_ = true;
  if (window_) window_->CloseKeystrokes();
  if (!task_) return;
  stop_remote_task(task_.get());
  binding_.Detach();
  free_task_system(task_.get());
  close_shell_windows(shell_.get());
  shell_.reset();
  delete window_.data();
}

bool RemoteChild::MakeWindow(const QwiChildTaskRequest& request) {
  window_ = make_child_session_window(*shell_, task_.get(), request);
  if (!window_) return false;
  hook_remote_window_input(*window_, task_.get(), binding_);
  binding_.Attach(window_);
  return true;
}

bool RemoteChild::Make(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  *error = kFileIoError;
  APLTaskRemote::Front front;
  const std::shared_ptr<std::atomic<bool>> closing = closing_;
  // 2004: the server waits for a line: onReady, or the line given
  // meanwhile. (With a session window only ⍞ and ⎕ input are asked for:
  // the task itself ends the session at any other input request.)
  front.line_requested = [this, closing] {
    synchronize([&] {
      if (*closing || !task_) return;
      binding_.InputRequested();
      qwi_child_ready(task_->system);
      if (queued_) {
        const std::string line = std::move(*queued_);
        queued_.reset();
        post_to(nullptr, [this, closing, line] {
          if (!*closing && task_ && task_->ExecuteInputLine(line)) qwi_child_executing(task_->system, line);
        });
      }
    });
  };
  front.function_stopped = [this, closing](std::uint32_t symbol, int line, int kind, const std::string& name,
                                           const std::string& message) {
    if (windowed_) {
      // A stop in an application with a window: told, and every task ends.
      synchronize([&] {
        if (!*closing) report_application_error(stop_message_text(message), stop_title(symbol != 0, name, line),
                                                   window_.data());
      });
      return 0;
    }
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
  windowed_ = child_session_windows() && !request.background;
  if (windowed_) {
    // A child's session is not printed.
    bind_remote_front(front, closing, binding_);
    // The server's ⎕EDIT and ⎕CHART open their windows beside the child's
    // session window, in its own shell, as a session's do. (A background
    // child has no window to own them.)
    bind_remote_editor_requests(front, closing, [this] { return task_.get(); }, [this] { return shell_.get(); });
  }
  front.link_lost = [ended](const std::string&) { ended(); };
  try {
    task_ = std::make_unique<APLTaskRemote>(request.host.c_str(), request.port, front, 1, 0);
  } catch (...) {
    return false;
  }
  binding_.SetTask(task_.get());
  if (!make_task_shell(task_.get(), &shell_)) return false;
  if (windowed_ && !MakeWindow(request)) return false;
  try {
    task_->AllocateTaskMemory(request.wssize > 0 ? request.wssize
                                                 : double(pref_number("wssize")) * 1024);
    size_ = task_->GetTaskSize();
  } catch (...) {
    return false;
  }
  if (size_ / 1024 < kMinWsKB) {
    *size_failed = true;
    return false;
  }
  shell_->AppendToChain();
  task_->system->representing_object = object;
  if (window_ && request.visible) window_->show();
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
  if (line.size() > LocalTask::kInputLineMax) return kLengthError;
  if (queued_) return kDomainError;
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
  // The object hears the end now (onClose) and forgets the child; after
  // End it has forgotten it already and hears nothing.
  if (task_ && task_->system) qwi_child_closed(task_->system);
  // Freed from the event loop: the link is closed there.
  post_to(nullptr, [this] { delete this; });
}

void RemoteChild::Closed() { Quit(); }

}  // namespace

QwiChildTask* make_remote_child(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  return start_child(new (std::nothrow) RemoteChild, request, object, error, size_failed);
}

}  // namespace zema
