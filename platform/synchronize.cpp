#include "platform/synchronize.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <mutex>
#include <semaphore>

namespace zema {

namespace {

// Work handed to the GUI thread waits in one queue of ours, under a lock of
// ours, and a posted event tells the GUI thread to take the next piece. The
// event itself is made by Qt (a copy of a prototype, made in Qt's own code)
// and carries nothing: Debian's Qt is not built with ThreadSanitizer, and the
// locks its event queue hands events over with are invisible to it, while
// ours is seen, so the ThreadSanitizer build sees every hand-over whole. A
// sender that waits for the work's end waits on `done`, which the GUI thread
// releases.
struct Work {
  QPointer<QObject> context;
  bool has_context = false;
  std::function<void()> run;
  std::binary_semaphore* done = nullptr;
};

QEvent::Type work_kind() {
  static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
  return kind;
}

std::mutex g_lock;
std::deque<Work> g_queue;

// The GUI thread's receiver of the work events: one piece of work per event.
class WorkReceiver final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != work_kind()) return QObject::event(e);
    Work work;
    {
      std::lock_guard<std::mutex> held(g_lock);
      if (g_queue.empty()) return true;
      work = std::move(g_queue.front());
      g_queue.pop_front();
    }
    if (!work.has_context || work.context) work.run();
    if (work.done) work.done->release();
    return true;
  }
};

void hand_over(Work work) {
  static WorkReceiver* receiver = [] {
    auto* made = new WorkReceiver;
    made->moveToThread(QCoreApplication::instance()->thread());
    return made;
  }();
  static const QEvent prototype(work_kind());
  {
    std::lock_guard<std::mutex> held(g_lock);
    g_queue.push_back(std::move(work));
  }
  QCoreApplication::postEvent(receiver, prototype.clone());
}

}  // namespace

bool on_gui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void synchronize(const std::function<void()>& work) {
  if (on_gui_thread()) {
    work();
    return;
  }
  std::binary_semaphore done{0};
  hand_over(Work{nullptr, false, [&work] { work(); }, &done});
  done.acquire();
}

void post_to(QObject* context, std::function<void()> work) {
  hand_over(Work{context, context != nullptr, std::move(work), nullptr});
}

}  // namespace zema
