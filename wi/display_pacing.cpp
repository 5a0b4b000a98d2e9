#include "wi/display_pacing.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zema {

namespace {

using Clock = std::chrono::steady_clock;

bool within(Clock::time_point a, Clock::time_point b, int ms) { return b - a < std::chrono::milliseconds(ms); }

QPoint pointer;
Clock::time_point pointer_time;
bool pointer_known = false;

void remember_pointer(const QPoint& p) {
  pointer = p;
  pointer_time = Clock::now();
  pointer_known = true;
}

// Holds the paint requests of windows while requests stream, and lets them
// through once a frame has passed; keeps the pointer position of mouse
// events.
class Pacer : public QObject {
 public:
  Pacer() : QObject(QCoreApplication::instance()) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    QCoreApplication::instance()->installEventFilter(this);
  }

  void NoteRequest() {
    const Clock::time_point now = Clock::now();
    streaming_ = seen_ && within(last_, now, kRequestGapMs);
    last_ = now;
    seen_ = true;
  }

  // The repaint's update request passes the filter: Qt sends it at once.
  void PaintNow(QWidget* w) {
    releasing_ = true;
    w->repaint();
    releasing_ = false;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::UpdateRequest:
        if (releasing_ || !watched->isWidgetType()) return false;
        if (!streaming_ || !within(last_, Clock::now(), kRequestGapMs)) {
          streaming_ = false;
          return false;
        }
        Hold(static_cast<QWidget*>(watched));
        return true;
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (e->spontaneous()) remember_pointer(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return false;
      default: return false;
    }
  }

 private:
  void Hold(QWidget* w) {
    if (std::find(held_.begin(), held_.end(), w) == held_.end()) held_.emplace_back(w);
    if (!timer_.isActive()) {
      held_since_ = Clock::now();
      timer_.start(kRequestGapMs);
    }
  }

  // Every kRequestGapMs while paints are held: they are let through when
  // the requests have stopped or the frame is over.
  void Tick() {
    const Clock::time_point now = Clock::now();
    if (within(last_, now, kRequestGapMs) && within(held_since_, now, frame_ms_)) {
      timer_.start(kRequestGapMs);
      return;
    }
    Release();
  }

  // The held windows are painted now (Qt takes a window's update request
  // once only until it has been painted: it is sent again here). A frame
  // lasts four times as long as its paints took, so that painting a large
  // window with many controls takes at most a fifth of the time.
  void Release() {
    std::vector<QPointer<QWidget>> held;
    held.swap(held_);
    const Clock::time_point start = Clock::now();
    releasing_ = true;
    for (const QPointer<QWidget>& w : held) {
      if (!w) continue;
      QEvent paint(QEvent::UpdateRequest);
      QCoreApplication::sendEvent(w, &paint);
    }
    releasing_ = false;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    frame_ms_ = static_cast<int>(std::clamp<long long>(4 * took, kPaintFrameMs, kLongestFrameMs));
  }

  QTimer timer_;
  std::vector<QPointer<QWidget>> held_;
  Clock::time_point last_{};
  Clock::time_point held_since_{};
  int frame_ms_ = kPaintFrameMs;
  bool seen_ = false;
  bool streaming_ = false;
  bool releasing_ = false;
};

Pacer* pacer() {
  static QPointer<Pacer> instance;
  if (!instance && QCoreApplication::instance()) instance = new Pacer;
  return instance;
}

}  // namespace

void note_qwi_request() {
  if (Pacer* p = pacer()) p->NoteRequest();
}

void paint_now(QWidget* w) {
  if (Pacer* p = pacer()) p->PaintNow(w);
  else w->repaint();
}

QPoint recent_pointer_position() {
  pacer();  // mouse events keep the position from now on
  if (!pointer_known || !within(pointer_time, Clock::now(), kPointerAgeMs)) remember_pointer(QCursor::pos());
  return pointer;
}

}  // namespace zema
