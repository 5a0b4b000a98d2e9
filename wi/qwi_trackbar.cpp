/*
 * Implements the Trackbar and Spinner objects over a QSlider and a QSpinBox. Each maps value,
 * range, increment and style onto its widget, and raises onChange from the widget's valueChanged
 * signal once that event is hooked. The trackbar keeps its tick state (shown or not, side,
 * interval) in its own fields, and ApplyTicks copies it onto the slider after every change.
 */
#include "wi/qwi_trackbar.h"

#include <QLineEdit>
#include <QPalette>
#include <QSlider>
#include <QSpinBox>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

// ---- Trackbar ----

QwiTrackBar::QwiTrackBar(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Trackbar;
  // A vertical slider from 0 to 100, stepping by 1 and paging by 2; only its width is set here, to
  // 30, with its height kept.
  auto* s = new QSlider(Qt::Vertical, HolderFor(parent));
  s->setRange(0, 100);
  s->setValue(0);
  s->setSingleStep(1);
  s->setPageStep(2);
  s->resize(30, s->height());
  ShowBuilt(s);
  font_ = s->font();
  SetControl(s);
  WatchControl();
  // The slider's tick marks are made to match the fields' starting state.
  ApplyTicks();
}

QSlider* QwiTrackBar::slider() const { return qobject_cast<QSlider*>(control_); }

void QwiTrackBar::ApplyTicks() {
  QSlider* s = slider();
  if (!s) return;
  if (!ticks_on_) {
    s->setTickPosition(QSlider::NoTicks);
    return;
  }
  // A slider draws no ticks at an interval of 0 or less: its own default then.
  s->setTickInterval(tick_interval_ > 0 ? tick_interval_ : 0);
  // Side 2 puts ticks above, 4 on both sides, and any other value below.
  s->setTickPosition(tick_side_ == 2 ? QSlider::TicksAbove : tick_side_ == 4 ? QSlider::TicksBothSides : QSlider::TicksBelow);
}

void QwiTrackBar::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::value, wi_id::range, wi_id::tickinterval, wi_id::increment})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiTrackBar::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiTrackBar::HookCallback(int event) {
  if (event != wi_event::onChange) return QwiVisctrl::HookCallback(event);
  // The event is marked hooked before the signal is connected, and change_connected_ keeps the
  // connection to one; the lambda's hooked() test means a later unhook silences it.
  Hook(wi_event::onChange);
  QSlider* s = slider();
  if (!s || change_connected_) return;
  change_connected_ = true;
  // valueChanged is also emitted by setValue, so a value write that changes the value raises
  // onChange while it is hooked.
  QObject::connect(s, &QSlider::valueChanged, s, [this] {
    if (hooked(wi_event::onChange)) OnChangeHandler();
  });
}

int QwiTrackBar::GetProperty(int id, void* result, int size) {
  QSlider* s = slider();
  if (!s) return QwiVisctrl::GetProperty(id, result, size);
  switch (id) {
    case wi_id::value: return return_integer_scalar(result, s->value());
    case wi_id::style:
      return return_integer_scalar(result,
                                   (s->orientation() == Qt::Horizontal ? 1 : 0) + tick_side_ + (ticks_on_ ? 0 : 8));
    case wi_id::range: return return_integer_pair(result, s->minimum(), s->maximum());
    // While ticks are hidden the interval reads as 0, although the stored interval is kept.
    case wi_id::tickinterval: return return_integer_scalar(result, ticks_on_ ? tick_interval_ : 0);
    // The pair is answered as page step, then single step, the same order a write takes.
    case wi_id::increment: return return_integer_pair(result, s->pageStep(), s->singleStep());
    case wi_id::sliderwhere:
    // Both sliderwhere and tickpos are refused for reading, and for writing below.
    case wi_id::tickpos: return kDomainError;
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiTrackBar::SetProperty(int id, const void* value) {
  QSlider* s = slider();
  if (!s) return QwiVisctrl::SetProperty(id, value);
  switch (id) {
    case wi_id::value: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      s->setValue(v);
      return 0;
    }
    case wi_id::style: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      s->setOrientation(v & 1 ? Qt::Horizontal : Qt::Vertical);
      // When bits 2 and 4 are both set, bit 2 wins and ticks go above.
      tick_side_ = v & 2 ? 2 : v & 4 ? 4 : 0;
      // A style write can hide ticks but never shows them again; only a nonzero tickinterval write
      // does that.
      if (v & 8) ticks_on_ = false;
      ApplyTicks();
      return 0;
    }
    case wi_id::range: {
      std::int32_t low, high;
      if (const int rc = qwi_read_range(value, &low, &high)) return rc;
      // The minimum first: a maximum below it then raises it to the minimum.
      s->setMinimum(low);
      s->setMaximum(high);
      return 0;
    }
    case wi_id::tickinterval: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      // An interval of 0 is accepted and changes nothing.
      if (v == 0) return 0;
      tick_interval_ = v;
      ticks_on_ = true;
      ApplyTicks();
      return 0;
    }
    case wi_id::increment: {
      std::int32_t v[2];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
      // A value of ¯1 keeps that step, and a missing second number leaves the single step
      // unchanged.
      if (n >= 1 && v[0] != -1) s->setPageStep(v[0]);
      if (n >= 2 && v[1] != -1) s->setSingleStep(v[1]);
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      if (fg != kQwiColourKeep) {
        // ¯1 and ¯2 give the base colour (an edit field's), painted over
        // whatever lies behind the slider.
        QPalette pal = s->palette();
        // Only the first colour is used, for the slider's window colour.
        pal.setColor(QPalette::Window, fg < 0 ? QPalette().color(QPalette::Base) : qwi_colour(fg));
        s->setPalette(pal);
        // Without auto-fill the widget would not paint its window colour at all.
        s->setAutoFillBackground(true);
      }
      return 0;
    }
    case wi_id::sliderwhere:
    case wi_id::tickpos: return kDomainError;
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

// ---- Spinner ----

QwiSpinner::QwiSpinner(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Spinner;
  // A spin box from 0 to 100 that stops at its ends instead of wrapping, and takes focus only by a
  // click.
  auto* b = new QSpinBox(HolderFor(parent));
  b->setRange(0, 100);
  b->setSingleStep(1);
  b->setValue(0);
  b->setWrapping(false);
  b->setFocusPolicy(Qt::ClickFocus);
  // The field takes the button colour, as a Dialog's form does; the digits
  // the button's text colour, so that they stay readable on it.
  QPalette pal = b->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  pal.setColor(QPalette::Text, pal.color(QPalette::ButtonText));
  b->setPalette(pal);
  b->resize(20, 24);
  ShowBuilt(b);
  font_ = b->font();
  SetControl(b);
  WatchControl();
  WatchPart(b->findChild<QLineEdit*>());  // the number's edit field takes the mouse
}

QSpinBox* QwiSpinner::spin_box() const { return qobject_cast<QSpinBox*>(control_); }

void QwiSpinner::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::value, wi_id::range, wi_id::wrap, wi_id::increment})
    flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiSpinner::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiSpinner::HookCallback(int event) {
  if (event != wi_event::onChange) return QwiVisctrl::HookCallback(event);
  Hook(wi_event::onChange);
  QSpinBox* b = spin_box();
  if (!b || change_connected_) return;
  change_connected_ = true;
  // As for the trackbar, one connection is made, and setValue raises the event too.
  QObject::connect(b, &QSpinBox::valueChanged, b, [this] { UpDownClick(); });
}

void QwiSpinner::UpDownClick() {
  // The onChange event carries four zero arguments.
  if (hooked(wi_event::onChange)) CheckUserEvent(wi_event::onChange, 0, 0, 0, 0);
}

int QwiSpinner::GetProperty(int id, void* result, int size) {
  QSpinBox* b = spin_box();
  if (!b) return QwiVisctrl::GetProperty(id, result, size);
  switch (id) {
    case wi_id::value: return return_integer_scalar(result, b->value());
    // Style always reads as 0, and a write is accepted and ignored.
    case wi_id::style: return return_integer_scalar(result, 0);
    case wi_id::range: return return_integer_pair(result, b->minimum(), b->maximum());
    // Only the single step is answered; a spin box has no page step.
    case wi_id::increment: return return_integer_scalar(result, b->singleStep());
    case wi_id::wrap: return return_integer_scalar(result, b->wrapping() ? 1 : 0);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiSpinner::SetProperty(int id, const void* value) {
  QSpinBox* b = spin_box();
  if (!b) return QwiVisctrl::SetProperty(id, value);
  switch (id) {
    case wi_id::value: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      b->setValue(v);
      return 0;
    }
    case wi_id::style: return 0;
    case wi_id::range: {
      std::int32_t v[2];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
      // A single number is refused, while no numbers reset the range to 0 to 100.
      if (n == 1) return kDomainError;
      // The minimum first: a maximum below it then becomes the minimum.
      b->setMinimum(n == 2 ? v[0] : 0);
      b->setMaximum(n == 2 ? v[1] : 100);
      return 0;
    }
    case wi_id::increment: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v)) return kDomainError;
      b->setSingleStep(v);
      return 0;
    }
    case wi_id::wrap: {
      std::int32_t v;
      if (!value || get_one_boolean(value, &v)) return kDomainError;
      // Only a boolean 1 turns wrapping on; 0 turns it off.
      b->setWrapping(v == 1);
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
