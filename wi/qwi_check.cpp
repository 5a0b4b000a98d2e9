/*
 * Implements the Check and Radio ⎕WI classes on Qt buttons, mapping value, caption, colour and
 * (for Radio) group onto the control and passing every other property to QwiVisctrl. Radio buttons
 * do not use Qt's own exclusivity: each TGroupedRadioButton carries a group number, and checking
 * one unchecks the siblings under the same parent widget that share that number. The Radio
 * constructor picks the group from the parent's children and checks the first button of a new
 * group. Both classes raise onClick only when that event is hooked.
 */
#include "wi/qwi_check.h"

#include <QCheckBox>
#include <QColor>
#include <QPalette>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

// ---- the grouped radio button ----

TGroupedRadioButton::TGroupedRadioButton(QWidget* parent) : QRadioButton(parent) {
  // Qt's auto-exclusivity would couple every radio button under one parent whatever its group, so
  // SetChecked does the grouping instead.
  setAutoExclusive(false);
  setFocusPolicy(Qt::ClickFocus);
}

// Returns early when nothing changes, so a checked button gets focus with Tab and an unchecked one
// only by click. Checking unchecks same-group siblings, then runs on_click.
void TGroupedRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
  setChecked(value);
  // Sibling SetChecked(false) calls stop here, so unchecking never cascades or fires on_click.
  if (!value) return;
  if (QWidget* p = parentWidget())
    for (QObject* sibling : p->children())
      if (auto* other = dynamic_cast<TGroupedRadioButton*>(sibling); other && other != this && other->group == group)
        other->SetChecked(false);
  // Runs whenever the button becomes checked, including through the value property, not only on a
  // mouse click.
  if (on_click) on_click();
}

void TGroupedRadioButton::Click() { SetChecked(true); }

// Replaces Qt's toggle, so a click can never uncheck: on a checked button SetChecked(true) returns
// at once.
void TGroupedRadioButton::nextCheckState() { Click(); }

// A negative foreground or background selects the default palette's ButtonText or Base colour
// instead of a workspace colour.
void qwi_apply_toggle_colours(QWidget* control, std::int32_t foreground, std::int32_t background) {
  if (!control) return;
  QPalette pal = control->palette();
  pal.setColor(QPalette::WindowText, foreground < 0 ? QPalette().color(QPalette::ButtonText) : qwi_colour(foreground));
  pal.setColor(QPalette::Window, background < 0 ? QPalette().color(QPalette::Base) : qwi_colour(background));
  control->setPalette(pal);
  // Buttons fill with the Button role by default; the control colour is the
  // Window role set above.
  control->setBackgroundRole(QPalette::Window);
  control->setAutoFillBackground(true);
}

// ---- Check ----

QwiCheckBox::QwiCheckBox(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Check;
  auto* c = new QCheckBox(HolderFor(parent));
  c->setText(qwi_initial_caption(name));
  ShowBuilt(c);
  font_ = c->font();
  SetControl(c);
  WatchControl();
}

void QwiCheckBox::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::value, wi_id::font, wi_id::aquaadjust}) flags.properties[std::size_t(id)] = 1;
}

void QwiCheckBox::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiCheckBox::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  if (auto* c = qobject_cast<QCheckBox*>(control_))
    QObject::connect(c, &QCheckBox::clicked, c, [this] {
      // Runs only on a user click; setChecked from the value property does not emit clicked.
      if (hooked(wi_event::onClick)) OnClickHandler();
    });
}

int QwiCheckBox::GetProperty(int id, void* result, int size) {
  auto* c = qobject_cast<QCheckBox*>(control_);
  switch (id) {
    // Reads 0 when the control is not a QCheckBox.
    case wi_id::value: return return_integer_scalar(result, c && c->isChecked() ? 1 : 0);
    case wi_id::caption: return qwi_return_button_caption(c, result, size);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiCheckBox::SetProperty(int id, const void* value) {
  auto* c = qobject_cast<QCheckBox*>(control_);
  switch (id) {
    case wi_id::value: {
      std::int32_t v;
      // Any value that is not a single boolean fails with kDomainError and leaves the box
      // unchanged.
      if (!value || get_one_boolean(value, &v)) return kDomainError;
      if (c) c->setChecked(v == 1);
      return 0;
    }
    case wi_id::caption: return qwi_set_button_caption(c, value);
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      qwi_apply_toggle_colours(c, fg, bg);
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

// ---- Radio ----

QwiRadioButton::QwiRadioButton(APLTask* task, std::string_view name, QwiObj* parent)
    : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Radio;
  auto* r = new TGroupedRadioButton(HolderFor(parent));
  r->setText(qwi_initial_caption(name));
  ShowBuilt(r);
  font_ = r->font();
  SetControl(r);
  WatchControl();
  // A run of radio buttons under one parent is one group; any other object
  // between two runs starts the next group number.
  std::int32_t group = 0, last_radio_group = -1;
  if (parent)
    for (QwiObj* sibling : parent->children()) {
      if (auto* radio = dynamic_cast<QwiRadioButton*>(sibling); radio && radio->button())
        group = last_radio_group = radio->button()->group;
      else
        group = last_radio_group + 1;
    }
  r->group = group;
  // A button starting a new group begins checked; one joining the previous radio's group begins
  // unchecked.
  if (group != last_radio_group) r->SetChecked(true);
}

TGroupedRadioButton* QwiRadioButton::button() const { return dynamic_cast<TGroupedRadioButton*>(control_); }

void QwiRadioButton::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::value, wi_id::font, wi_id::aquaadjust, wi_id::group}) flags.properties[std::size_t(id)] = 1;
}

void QwiRadioButton::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiRadioButton::HookStandardCallbacks() {
  QwiVisctrl::HookStandardCallbacks();
  if (TGroupedRadioButton* r = button())
    r->on_click = [this] {
      if (hooked(wi_event::onClick)) OnClickHandler();
    };
}

int QwiRadioButton::GetProperty(int id, void* result, int size) {
  TGroupedRadioButton* r = button();
  switch (id) {
    case wi_id::value: return return_integer_scalar(result, r && r->checked() ? 1 : 0);
    case wi_id::caption: return qwi_return_button_caption(r, result, size);
    case wi_id::group: return return_integer_scalar(result, r ? r->group : 0);
    default: return QwiVisctrl::GetProperty(id, result, size);
  }
}

int QwiRadioButton::SetProperty(int id, const void* value) {
  TGroupedRadioButton* r = button();
  switch (id) {
    case wi_id::value: {
      std::int32_t v;
      if (!value || get_one_boolean(value, &v)) return kDomainError;
      // Setting 1 unchecks the group's other buttons and fires on_click; setting 0 leaves the
      // group with nothing checked.
      if (r) r->SetChecked(v == 1);
      return 0;
    }
    case wi_id::caption: return qwi_set_button_caption(r, value);
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      qwi_apply_toggle_colours(r, fg, bg);
      return 0;
    }
    case wi_id::group: {
      std::int32_t g;
      // Groups run 0 to 255. Changing a group does not re-check or uncheck any button.
      if (!value || get_one_integer(value, &g) || g < 0 || g > 255) return kDomainError;
      if (r) r->group = g;
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
