/*
 * Keeps a focusable control's widget in its parent's Tab round and answers the control properties
 * (handle, order, tabstop, doublebuffered, focus, draw) and key and focus events. The parent's
 * tab_children list is the one record of the order: the constructor appends the control, the
 * destructor erases it, tab_order reads its index, and MoveInTabOrder reorders the list before
 * ApplyTabOrder relinks every widget with QWidget::setTabOrder. JoinTabOrder runs from
 * HookStandardCallbacks, once the control has a widget to link. The order property is counted from
 * 1 outside and from 0 in the list.
 */
#include "wi/qwi_visctrl.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Whether a control's widget takes part in Tab's round among its siblings
// (a control shown as a window of its own does not).
QWidget* chained(QwiObj* o) {
  // Each entry of tab_children is taken to be a QwiVisctrl, which is what the constructor adds; a
  // control without a widget is left out of the chain as well.
  QWidget* w = static_cast<QwiVisctrl*>(o)->widget();
  return w && !w->isWindow() ? w : nullptr;
}

}  // namespace

QwiVisctrl::QwiVisctrl(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  // The focusable siblings already there come first.
  if (parent) parent->tab_children().push_back(this);
}

// Only the list entry goes; the Qt focus chain is not relinked here.
QwiVisctrl::~QwiVisctrl() {
  if (!parent_) return;
  std::vector<QwiObj*>& t = parent_->tab_children();
  const auto it = std::find(t.begin(), t.end(), this);
  if (it != t.end()) t.erase(it);
}

int QwiVisctrl::tab_order() const {
  if (!parent_) return -1;
  const std::vector<QwiObj*>& t = parent_->tab_children();
  const auto it = std::find(t.begin(), t.end(), this);
  return it == t.end() ? -1 : static_cast<int>(it - t.begin());
}

// Erase-then-insert shifts the siblings in between: in [a,b,c,d], moving c (at 2) to 0 gives
// [a,b,d] and then [c,a,b,d].
void QwiVisctrl::MoveInTabOrder(int place) {
  const int from = tab_order();
  if (from < 0) return;
  std::vector<QwiObj*>& t = parent_->tab_children();
  // The bound is taken before the erase, so with four entries a place of 9 becomes 3, which is the
  // end of the three-entry list and puts the control last.
  place = std::clamp(place, 0, static_cast<int>(t.size()) - 1);
  if (place == from) return;
  t.erase(t.begin() + from);
  t.insert(t.begin() + place, this);
  ApplyTabOrder(parent_);
}

void QwiVisctrl::JoinTabOrder() {
  if (!parent_) return;
  QWidget* w = chained(this);
  if (!w) return;
  const std::vector<QwiObj*>& t = parent_->tab_children();
  // A control that is not last, for example after a MoveInTabOrder before its widget existed,
  // needs the whole chain rebuilt.
  if (t.empty() || t.back() != this) {
    ApplyTabOrder(parent_);
    return;
  }
  // Links after the nearest earlier sibling that has a chained widget, skipping those with none or
  // shown as windows.
  for (auto it = std::next(t.rbegin()); it != t.rend(); ++it)
    if (QWidget* before = chained(*it)) {
      QWidget::setTabOrder(before, w);
      return;
    }
}

void QwiVisctrl::ApplyTabOrder(QwiObj* parent) {
  if (!parent) return;
  QWidget* before = nullptr;
  for (QwiObj* c : parent->tab_children())
    if (QWidget* w = chained(c)) {
      // setTabOrder(before, w) puts w straight after before, so walking the list links the widgets
      // in list order.
      if (before) QWidget::setTabOrder(before, w);
      before = w;
    }
}

void QwiVisctrl::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::handle, wi_id::order, wi_id::tabstop, wi_id::doublebuffered, wi_id::focus, wi_id::draw})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onFocus, wi_event::onUnFocus, wi_event::onKeyDown, wi_event::onKeyUp, wi_event::onKeyPress})
    flags.events[std::size_t(ev)] = 1;
}

void QwiVisctrl::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiVisctrl::HookCallback(int event) {
  if (event == wi_event::onFocus || event == wi_event::onUnFocus) Hook(event);
  else QwiVisbase::HookCallback(event);
}

void QwiVisctrl::HookStandardCallbacks() {
  if (containing_window_ && control_)
    for (int ev : {wi_event::onKeyDown, wi_event::onKeyUp, wi_event::onKeyPress}) Hook(ev);
  QwiVisbase::HookStandardCallbacks();
  JoinTabOrder();
}

int QwiVisctrl::GetProperty(int id, void* result, int size) {
  QWidget* w = widget();
  switch (id) {
    case wi_id::handle: return return_integer_scalar(result, w ? static_cast<std::int32_t>(w->winId()) : 0);
    // Reported from 1; a control outside any list reads 0.
    case wi_id::order: return return_integer_scalar(result, tab_order() + 1);
    // True only when the focus policy includes Tab focus; no widget reads false.
    case wi_id::tabstop: return return_boolean_scalar(result, w && (w->focusPolicy() & Qt::TabFocus));
    case wi_id::doublebuffered: return return_boolean_scalar(result, 0);
    case wi_id::focus:
      // Reading focus moves the focus to a shown, enabled widget and answers an empty matrix
      // either way.
      if (w && w->isEnabled() && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
      return return_empty_matrix(result);
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiVisctrl::SetProperty(int id, const void* value) {
  QWidget* w = widget();
  switch (id) {
    case wi_id::order: {
      bool given;
      int position;
      if (const int rc = qwi_read_order(value, &given, &position)) return rc;
      // The value is from 1, so position 1 is place 0; a value that gives nothing leaves the order
      // alone.
      if (given) MoveInTabOrder(position - 1);
      return 0;
    }
    case wi_id::tabstop: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      // Off keeps click focus, so the control still takes focus from the mouse.
      if (w) w->setFocusPolicy(f ? Qt::StrongFocus : Qt::ClickFocus);
      return 0;
    }
    case wi_id::doublebuffered: {
      std::int32_t f;
      // The value is checked for being one boolean and then ignored; reading it always gives 0.
      return !value || get_one_boolean(value, &f) ? kDomainError : 0;
    }
    case wi_id::draw: return DrawOn(DrawSurfaceFor(w), value);
    default: return QwiVisbase::SetProperty(id, value);
  }
}

int QwiVisctrl::SetTextColours(QWidget* w, const void* value) {
  std::int32_t fg, bg;
  if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
  QPalette pal = w->palette();
  // A default-constructed QPalette supplies the standard colours used for negative values.
  const QPalette standard;
  pal.setColor(QPalette::Text, fg < 0 ? standard.color(QPalette::ButtonText) : qwi_colour(fg));
  pal.setColor(QPalette::Base, bg < 0 ? standard.color(QPalette::Base) : qwi_colour(bg));
  w->setPalette(pal);
  return 0;
}

}  // namespace zema
