/*
 * Wraps a QTimer as a ⎕WI Timer object whose enabled and interval properties decide whether it
 * runs, turning each timeout into an onTimer event. Apply is the single place that starts or stops
 * the timer, and both property writes call it after changing their state. The timeout is connected
 * only when onTimer is first hooked.
 */
#include "wi/qwi_timer.h"

#include <QTimer>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"

namespace zema {

QwiTimer::QwiTimer(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Timer;
  // The timer is owned by the parent's control when there is one, and starts with a one-second
  // interval.
  auto* t = new QTimer(parent ? parent->control() : nullptr);
  t->setInterval(1000);
  SetControl(t);
  Apply();
}

QTimer* QwiTimer::timer() const { return qobject_cast<QTimer*>(control_); }

void QwiTimer::Apply() {
  QTimer* t = timer();
  if (!t) return;
  // An interval of 0 keeps the timer stopped even while enabled, so it never fires on every pass
  // of the event loop.
  if (enabled_ && t->interval() > 0) t->start();
  else t->stop();
}

void QwiTimer::ValidAtThisLevel(QwiValidFlags& flags) {
  flags.properties[wi_id::interval] = flags.properties[wi_id::enabled] = 1;
  flags.events[wi_event::onTimer] = 1;
}

void QwiTimer::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

void QwiTimer::HookCallback(int event) {
  // hooked_ makes the connection happen once however often onTimer is hooked.
  if (event != wi_event::onTimer || hooked_ || !timer()) return;
  hooked_ = true;
  QObject::connect(timer(), &QTimer::timeout, timer(), [this] { OnTimerHandler(); });
}

void QwiTimer::OnTimerHandler() {
  // Timeouts before the object is opened raise no event.
  if (opened_) CheckUserEvent(wi_event::onTimer);
}

int QwiTimer::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::enabled: return return_boolean_scalar(result, enabled_);
    case wi_id::interval: return return_integer_scalar(result, timer() ? timer()->interval() : 0);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiTimer::SetProperty(int id, const void* value) {
  std::int32_t v;
  switch (id) {
    case wi_id::enabled:
      if (!value || get_one_boolean(value, &v)) return kDomainError;
      enabled_ = v;
      Apply();
      return 0;
    case wi_id::interval:
      // A negative interval is refused before anything changes; 0 is accepted and stops the timer
      // through Apply.
      if (!value || get_one_integer(value, &v) || v < 0) return kDomainError;
      if (timer()) timer()->setInterval(v);
      Apply();
      return 0;
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
