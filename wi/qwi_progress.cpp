/*
 * Implements Progress and Scroll on top of a QProgressBar and a QScrollBar. Each constructor
 * builds the widget in its parent's holder, registers it as the control and watches it. bar()
 * recovers the widget by cast, and the property methods hand everything to the base class when
 * that cast gives null. Progress keeps its step and smooth flag here while the widget holds
 * position and range. Scroll keeps style_ so that its orientation follows its shape until `style`
 * is written. Colour writes change only the widget palette.
 */
#include "wi/qwi_progress.h"

#include <QProgressBar>
#include <QScrollBar>

#include <algorithm>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

// ---- Progress ----

QwiProgressBar::QwiProgressBar(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Progress;
  auto* b = new QProgressBar(HolderFor(parent));
  b->setOrientation(Qt::Horizontal);
  b->setRange(0, 100);
  b->setValue(0);
  // No percentage text is drawn over the bar.
  b->setTextVisible(false);
  ShowBuilt(b);
  SetControl(b);
  WatchControl();
}

// qobject_cast gives null when control_ is not a QProgressBar, which every property method checks
// before touching the bar.
QProgressBar* QwiProgressBar::bar() const { return qobject_cast<QProgressBar*>(control_); }

void QwiProgressBar::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::value, wi_id::range, wi_id::increment, wi_id::stepit})
    flags.properties[std::size_t(id)] = 1;
}

void QwiProgressBar::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiProgressBar::SetPosition(std::int64_t position) {
  // Clamped in 64 bits before narrowing, so a sum such as value plus step cannot overflow int. For
  // example, position 95 with step 10 in range 0 to 100 gives 105, held at 100.
  if (QProgressBar* b = bar())
    b->setValue(static_cast<int>(std::clamp<std::int64_t>(position, b->minimum(), b->maximum())));
}

int QwiProgressBar::GetProperty(int id, void* result, int size) {
  QProgressBar* b = bar();
  if (!b) return QwiVisbase::GetProperty(id, result, size);
  switch (id) {
    case wi_id::value: {
      // Same order that a `value` write reads: position, maximum, step, minimum.
      const std::int32_t v[4] = {b->value(), b->maximum(), step_, b->minimum()};
      return qwi_return_integers(result, size, v, 4);
    }
    case wi_id::range: return return_integer_pair(result, b->minimum(), b->maximum());
    case wi_id::increment: return return_integer_scalar(result, step_);
    case wi_id::style: return return_integer_scalar(result,
        (smooth_ ? 1 : 0) + (b->orientation() == Qt::Vertical ? 2 : 0));
    case wi_id::stepit:
      // A read of `stepit` moves the bar one step and answers an empty matrix.
      SetPosition(std::int64_t{b->value()} + step_);
      return return_empty_matrix(result);
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiProgressBar::SetProperty(int id, const void* value) {
  QProgressBar* b = bar();
  if (!b) return QwiVisbase::SetProperty(id, value);
  switch (id) {
    case wi_id::value: {
      std::int32_t v[4];
      int n = 0;
      if (!value) return kDomainError;
      // n counts the numbers given, and the fields past n keep their values. Writing 50 200 sets
      // maximum 200 and position 50, while the minimum and step stay.
      if (const int rc = get_n_integers(value, v, 4, &n)) return rc;
      // The range first, so that the position is held within the new one
      // (the bar itself would forget a position outside it).
      const int old = b->value();
      if (n >= 4) b->setMinimum(v[3]);
      if (n >= 2) b->setMaximum(v[1]);
      if (n >= 3) step_ = v[2];
      // With no numbers, the old position is only held within the range again.
      SetPosition(n >= 1 ? v[0] : old);
      return 0;
    }
    case wi_id::range: {
      std::int32_t low, high;
      if (const int rc = qwi_read_range(value, &low, &high)) return rc;
      // Taken before setRange changes the range. For example, position 80 under a new range of 0
      // to 50 ends at 50.
      const int old = b->value();
      b->setRange(low, high);
      SetPosition(old);
      return 0;
    }
    case wi_id::increment: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      step_ = s;
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      // Only the low two bits count; others are ignored.
      smooth_ = s & 1;
      b->setOrientation(s & 2 ? Qt::Vertical : Qt::Horizontal);
      return 0;
    }
    case wi_id::stepit: {
      std::int32_t n;
      if (!value || get_one_integer(value, &n)) return kDomainError;
      // A negative n steps back, stopped at the minimum.
      SetPosition(std::int64_t{b->value()} + n);
      return 0;
    }
    case wi_id::color: {
      // Applied to the bar only, not kept: `color` reads the object's
      // colours as they were. The parent's or the default colour gives the
      // bar's own default fill, so the fill never vanishes into the
      // background.
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      QPalette pal = b->palette();
      const QPalette standard;
      // kQwiColourKeep leaves that colour untouched, and a negative colour restores the standard
      // palette's.
      if (fg != kQwiColourKeep)
        pal.setColor(QPalette::Highlight, fg < 0 ? standard.color(QPalette::Highlight) : qwi_colour(fg));
      if (bg != kQwiColourKeep) {
        const QColor c = bg < 0 ? standard.color(QPalette::Window) : qwi_colour(bg);
        pal.setColor(QPalette::Window, c);
        // Base follows the background too, so both fill areas match.
        pal.setColor(QPalette::Base, bg < 0 ? standard.color(QPalette::Base) : c);
      }
      b->setPalette(pal);
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

// ---- Scroll ----

QwiScrollBar::QwiScrollBar(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Scroll;
  // Starts horizontal; while style_ is −1, a later resize can turn it vertical.
  auto* b = new QScrollBar(Qt::Horizontal, HolderFor(parent));
  b->setRange(0, 100);
  b->setValue(0);
  b->setSingleStep(1);
  b->setPageStep(1);
  ShowBuilt(b);
  // The font is taken from the widget before it becomes the control.
  font_ = b->font();
  SetControl(b);
  WatchControl();
}

QScrollBar* QwiScrollBar::bar() const { return qobject_cast<QScrollBar*>(control_); }

void QwiScrollBar::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::value}) flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiScrollBar::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiScrollBar::HookCallback(int event) {
  // Only onChange is hooked here; other events go to QwiVisctrl.
  if (event == wi_event::onChange) Hook(wi_event::onChange);
  else QwiVisctrl::HookCallback(event);
}

void QwiScrollBar::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  if (QScrollBar* b = bar())
    QObject::connect(b, &QScrollBar::valueChanged, b, [this] {
      if (hooked(wi_event::onChange)) OnChangeHandler();
    });
}

int QwiScrollBar::GetProperty(int id, void* result, int size) {
  QScrollBar* b = bar();
  if (!b) return QwiVisctrl::GetProperty(id, result, size);
  switch (id) {
    case wi_id::value: {
      // The fifth element always reads 0.
      const std::int32_t v[5] = {b->value(), b->maximum(), b->pageStep(), b->minimum(), 0};
      return qwi_return_integers(result, size, v, 5);
    }
    // A style never written reads 0.
    case wi_id::style: return return_integer_scalar(result, style_ == -1 ? 0 : style_);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiScrollBar::SetProperty(int id, const void* value) {
  QScrollBar* b = bar();
  if (!b) return QwiVisctrl::SetProperty(id, value);
  switch (id) {
    case wi_id::value: {
      std::int32_t v[5];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, v, 5, &n)) return rc;
      if (n >= 4) {
        // The range is set before the value, so the value is held within the new range.
        b->setRange(v[3], v[1]);
        b->setValue(v[0]);
      } else {
        if (n >= 2) b->setMaximum(v[1]);
        if (n >= 1) b->setValue(v[0]);
      }
      // The large change is a 16-bit number.
      if (n >= 3) b->setPageStep(static_cast<std::int16_t>(v[2]));
      return 0;
    }
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      style_ = s;
      // Here bit 1 set means horizontal, and clear means vertical.
      b->setOrientation(s & 1 ? Qt::Horizontal : Qt::Vertical);
      return 0;
    }
    case wi_id::where:
    case wi_id::size:
    case wi_id::extent: {
      const int rc = QwiVisctrl::SetProperty(id, value);
      // Only while style_ is −1: a bar 200 high and 16 wide turns vertical, and a square one
      // horizontal.
      if (rc == 0 && style_ == -1) b->setOrientation(b->height() > b->width() ? Qt::Vertical : Qt::Horizontal);
      return rc;
    }
    case wi_id::color: {
      // Shown, not kept; the foreground alone colours the bar.
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      if (fg != kQwiColourKeep) {
        QPalette pal = b->palette();
        const QPalette standard;
        // The background value is read but not applied.
        pal.setColor(QPalette::Button, fg < 0 ? standard.color(QPalette::Button) : qwi_colour(fg));
        b->setPalette(pal);
      }
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
