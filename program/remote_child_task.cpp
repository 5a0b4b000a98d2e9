#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "interpreter/workspace/workspace.h"
#include "platform/synchronize.h"
#include "program/child_task.h"
#include "program/local_task.h"
#include "remote/remote_task.h"
#include "windows/shell_window.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// A child on an interpreter server: its session opens the server's clear
// workspace; it has no session window.
class RemoteChild : public ChildTaskBase {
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
                                                 : double(pref_number("wssize")) * 1024);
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

}  // namespace

QwiChildTask* make_remote_child(const QwiChildTaskRequest& request, QwiObj* object, int* error, bool* size_failed) {
  auto* child = new (std::nothrow) RemoteChild;
  if (!child) return nullptr;
  if (!child->Make(request, object, error, size_failed)) {
    delete child;
    return nullptr;
  }
  return child;
}

}  // namespace zema
