#include "wi/qwi_visctrl.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// Stamps of `order` writes: a later write wins a tie.
std::uint64_t next_order_stamp() {
  static std::uint64_t stamp = 0;
  return ++stamp;
}

}  // namespace

QwiVisctrl::QwiVisctrl(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  // Not linked yet: the focusable siblings already there come first.
  if (parent) order_ = parent->tab_children().count++;
}

QwiVisctrl::~QwiVisctrl() {
  if (!parent_) return;
  QwiObj::TabChildren& t = parent_->tab_children();
  --t.count;
  if (t.last == this) t.last = nullptr;
}

void QwiVisctrl::JoinTabOrder() {
  if (!parent_) return;
  QwiObj::TabChildren& t = parent_->tab_children();
  QWidget* w = widget();
  if (!w || w->isWindow()) {
    // Not in the chain; its number still bounds the others'.
    t.order_bound = std::max(t.order_bound, order_);
    return;
  }
  auto* last = static_cast<QwiVisctrl*>(t.last);
  QWidget* last_widget = last ? last->widget() : nullptr;
  if (last_widget && t.order_bound <= order_) {
    QWidget::setTabOrder(last_widget, w);
    t.last = this;
    t.order_bound = order_;
    return;
  }
  ApplyTabOrder(parent_);
}

void QwiVisctrl::ApplyTabOrder(QwiObj* parent) {
  if (!parent) return;
  struct Entry {
    QwiVisctrl* object;
    QWidget* widget;
    std::size_t made;
  };
  std::vector<Entry> chain;
  const auto& children = parent->children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto* c = dynamic_cast<QwiVisctrl*>(children[i]);
    QWidget* w = c ? c->widget() : nullptr;
    if (w && !w->isWindow()) chain.push_back({c, w, i});
  }
  std::sort(chain.begin(), chain.end(), [](const Entry& a, const Entry& b) {
    if (a.object->order_ != b.object->order_) return a.object->order_ < b.object->order_;
    if (a.object->order_stamp_ != b.object->order_stamp_) return a.object->order_stamp_ > b.object->order_stamp_;
    return a.made < b.made;
  });
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1].widget, chain[i].widget);
  QwiObj::TabChildren& t = parent->tab_children();
  t.last = chain.empty() ? nullptr : chain.back().object;
  t.order_bound = -1;
  for (QwiObj* c : children)
    if (auto* v = dynamic_cast<QwiVisctrl*>(c)) t.order_bound = std::max(t.order_bound, v->order_);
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
    case wi_id::order: return return_integer_scalar(result, order_ + 1);
    case wi_id::tabstop: return return_boolean_scalar(result, w && (w->focusPolicy() & Qt::TabFocus));
    case wi_id::doublebuffered: return return_boolean_scalar(result, 0);
    case wi_id::focus:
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
      if (!given) return 0;
      order_ = position - 1;
      order_stamp_ = next_order_stamp();
      ApplyTabOrder(parent_);
      return 0;
    }
    case wi_id::tabstop: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      if (w) w->setFocusPolicy(f ? Qt::StrongFocus : Qt::ClickFocus);
      return 0;
    }
    case wi_id::doublebuffered: {
      std::int32_t f;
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
  const QPalette standard;
  pal.setColor(QPalette::Text, fg < 0 ? standard.color(QPalette::ButtonText) : qwi_colour(fg));
  pal.setColor(QPalette::Base, bg < 0 ? standard.color(QPalette::Base) : qwi_colour(bg));
  w->setPalette(pal);
  return 0;
}

}  // namespace zema
