#include "wi/qwi_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/build_profile.h"
#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "platform/x_window_manager.h"
#include "windows/key_filter.h"
#include "windows/shell.h"
#include "windows/window_menus.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_menu.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

std::string to_host(std::string_view internal) {
  std::string s(internal);
  for (char& c : s) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  return s;
}

// Every ⎕WI window of the task, at any depth: a window made inside
// another window has a top-level form of its own as well.
std::vector<QwiWindow*> task_windows(QwiSystem* system) {
  std::vector<QwiWindow*> out;
  std::vector<QwiObj*> todo(system->children().rbegin(), system->children().rend());
  while (!todo.empty()) {
    QwiObj* o = todo.back();
    todo.pop_back();
    if (auto* w = dynamic_cast<QwiWindow*>(o)) out.push_back(w);
    todo.insert(todo.end(), o->children().rbegin(), o->children().rend());
  }
  return out;
}

// The shown, enabled default (or cancel) button below `o`, at any depth
// within its form; null for none.
QPushButton* dialog_button(QwiObj* o, bool want_default) {
  for (QwiObj* c : o->children()) {
    if (dynamic_cast<QwiWindow*>(c)) continue;  // another form's
    if (auto* b = dynamic_cast<QwiButton*>(c)) {
      auto* push = qobject_cast<QPushButton*>(b->control());
      if (push && push->isVisible() && push->isEnabled() && (want_default ? b->is_default() : b->is_cancel()))
        return push;
    }
    if (QPushButton* found = dialog_button(c, want_default)) return found;
  }
  return nullptr;
}

void broadcast(APLTask* task, shell_message msg) {
  if (task && task->shell) task->shell->BroadcastMsg(kind_any, msg, 0, nullptr);
}

// The form of a window. A window manager takes a state (normal,
// minimized, maximized) on its own time, after the request: a state asked
// for before it has taken the one before is undone by its late answer (a
// restore sent while a minimize is on its way maps a window still mapped,
// which is nothing, and the minimize then stands). So a shown form's state
// changes once the manager has taken the last (waited for at most
// kManagerWaitMs). The state the program gives a hidden form is kept here
// and taken when the form is shown: sent at once it would reach the
// display as requests on a window nobody manages (the toolkit maps a
// hidden window it restores from minimized).
class QwiForm : public QWidget {
 public:
  static constexpr int kManagerWaitMs = 2000;

  // The state the form is in, or is to be in once shown.
  Qt::WindowStates State() const { return pending_ ? *pending_ : windowState(); }
  // Shown: the state now, once the manager has taken the one asked for
  // last. Hidden: kept for the form's next showing.
  void SetState(Qt::WindowStates s) {
    if (!isVisible()) {
      pending_ = s;
      return;
    }
    pending_.reset();
    if (asked_ && *asked_ != s) {
      if (!wait_for_window_manager_state(this, *asked_ & Qt::WindowMinimized, kManagerWaitMs)) {
        asked_.reset();  // not taken: what the toolkit knows stands
      } else if (windowState() != *asked_) {
        // The toolkit heard the manager's word on an earlier state after
        // it was asked for this one: told again, so that it leaves it
        // (a restore maps the window only when it knows it minimized).
        setWindowState(*asked_);
      }
    }
    asked_ = s;
    setWindowState(s);
  }
  void setVisible(bool visible) override {
    // The state asked for last holds for one showing only.
    if (visible != isVisible()) asked_.reset();
    if (!visible || isVisible() || !pending_) {
      QWidget::setVisible(visible);
      return;
    }
    const Qt::WindowStates s = *pending_;
    pending_.reset();
    if (s & (Qt::WindowMinimized | Qt::WindowMaximized)) {
      // Before the map: the window starts minimized or maximized.
      setWindowState(s);
      QWidget::setVisible(true);
      return;
    }
    // Normal after minimized: restored once mapped, the toolkit mapping the
    // window again after its first map, which a manager takes as a restore
    // however late it reads the window's hints.
    QWidget::setVisible(true);
    setWindowState(s);
  }

 private:
  std::optional<Qt::WindowStates> pending_;  // hidden: the state to show in
  std::optional<Qt::WindowStates> asked_;    // shown: the state asked for last
};

}  // namespace

QwiWindow::QwiWindow(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Window;
  auto* form = new QwiForm;
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  mark_apl_keyboard_window(form);
  form->resize(320, 240);
  std::string caption = to_host(name);
  // A name the object system gave ("sysobj_" in plain ASCII bytes, as the
  // interpreter holds it) gets a numbered caption.
  if (build_profile().wi_sysobj_window_captions && name.substr(0, 7) == "sysobj_") {
    caption = "Window";
    for (int n = 1; n <= 99; ++n) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "Window %d", n);
      // Any top-level window of the program counts: the session window,
      // another task's windows and this task's own at any depth.
      bool used = false;
      for (const QWidget* top : QApplication::topLevelWidgets())
        if (top != form && top->windowTitle() == font_text_to_unicode(buffer)) used = true;
      if (!used) {
        caption = buffer;
        break;
      }
    }
  }
  // The form's layout keeps the menu bar, when there is one, above the
  // client area; it puts no bounds on the form's size.
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  client_ = new QWidget(form);
  layout->addWidget(client_);
  form->setWindowTitle(font_text_to_unicode(caption));
  form->setAutoFillBackground(true);
  QPalette pal = form->palette();
  pal.setColor(QPalette::Window, Qt::white);
  form->setPalette(pal);
  foreground_ = background_ = kQwiColourDefault;
  SetControl(form);
  WatchControl();
  form->hide();
  opened_ = false;
  // A top-level window is an application window of its task's shell
  // windows' Window menus, named there by its caption: they are rebuilt
  // when it is made (by then it is linked), captioned and gone.
  window_menus_changed();
  QObject::connect(form, &QWidget::windowTitleChanged, form, [] { window_menus_changed(); });
  QObject::connect(form, &QObject::destroyed, [] { window_menus_changed(); });
}

QwiWindow::~QwiWindow() = default;

void QwiWindow::DiscardImageListPointers(QwiImageList* list) {
  if (menu_image_list_.Discard(list)) QwiMenu::ShowImages(this);
}

void QwiWindow::ImageListChanged(QwiImageList* list) {
  if (menu_image_list_.get() == list) QwiMenu::ShowImages(this);
}

int QwiWindow::MenuBarHeight() const {
  QWidget* form = widget();
  if (!form) return 0;
  auto* bar = form->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar || bar->isHidden()) return 0;
  // As the layout places it: its height for the form's width, at least
  // its smallest height.
  int h = bar->heightForWidth(std::max(form->width(), bar->minimumWidth()));
  if (h < 0) h = bar->sizeHint().height();
  return std::max(h, bar->minimumSizeHint().height());
}

bool QwiWindow::PressDialogButton(const QKeyEvent* k) {
  if (k->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
  const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
  if (!enter && k->key() != Qt::Key_Escape) return false;
  QPushButton* b = dialog_button(this, enter);
  if (!b) return false;
  b->click();
  return true;
}

void QwiWindow::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::border, wi_id::winptr, wi_id::handle, wi_id::doublebuffered, wi_id::menuimagelist, wi_id::focus,
                 wi_id::wait, wi_id::draw})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onFocus, wi_event::onUnFocus, wi_event::onShow, wi_event::onPaint, wi_event::onResize,
                 wi_event::onMenu, wi_event::onMove})
    flags.events[std::size_t(ev)] = 1;
}

void QwiWindow::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiWindow::HookCallback(int event) {
  switch (event) {
    case wi_event::onKeyDown:
    case wi_event::onKeyUp:
    case wi_event::onKeyPress:
    case wi_event::onMouseDown:
    case wi_event::onMouseUp:
    case wi_event::onMouseMove:
    case wi_event::onFocus:
    case wi_event::onUnFocus:
    case wi_event::onPaint:
    case wi_event::onShow:
    case wi_event::onHide: Hook(event); return;
    case wi_event::onClose:
    case wi_event::onResize: return;
    default: QwiVisbase::HookCallback(event);
  }
}

void QwiWindow::CloseYourself(bool really) {
  if (really) StopModal();
  // Closing hides a shown form, which raises what the form's hide
  // notification raises (as a deletion's closing does, before onDestroy).
  QWidget* f = really ? widget() : nullptr;
  const bool shown = f && f->isVisible();
  QwiVisbase::CloseYourself(really);
  if (shown && !f->isVisible()) OnHideHandler();
}

void QwiWindow::GoModal() {
  if (system_->modal_window() != this) {
    previous_modal_ = dynamic_cast<QwiWindow*>(system_->modal_window());
    system_->set_modal_window(this);
  }
  broadcast(task_, msg_modal_begin);
  for (QwiWindow* w : task_windows(system_))
    if (w != this && w->widget()) w->widget()->setEnabled(false);
  if (QWidget* f = widget()) {
    f->setEnabled(true);
    f->activateWindow();
    f->setFocus();
  }
}

void QwiWindow::StopModal() {
  if (system_->modal_window() != this) return;
  // The previous modal window may have gone away since.
  const std::vector<QwiWindow*> windows = task_windows(system_);
  QwiWindow* previous = previous_modal_;
  previous_modal_ = nullptr;
  if (previous && std::find(windows.begin(), windows.end(), previous) == windows.end()) previous = nullptr;
  if (previous) {
    system_->set_modal_window(previous);
    if (QWidget* f = previous->widget()) {
      f->setEnabled(true);
      if (!f->isVisible()) {
        f->show();
        previous->FormShown();
      }
    }
    return;
  }
  system_->set_modal_window(nullptr);
  broadcast(task_, msg_modal_end);
  for (QwiWindow* w : windows)
    if (w->widget()) w->widget()->setEnabled(true);
}

void QwiWindow::ApplyVisible(bool show) { QwiVisbase::ApplyVisible(show); }

void QwiWindow::OnPaintHandler() {
  if (drawing_) drawing_->ReplayIfPending();  // onPaint follows the replay
  CheckUserEvent(wi_event::onPaint);
  std::vector<QwiObj*> todo(children_.rbegin(), children_.rend());
  while (!todo.empty()) {
    QwiObj* c = todo.back();
    todo.pop_back();
    c->OnPaintHandler();
    todo.insert(todo.end(), c->children().rbegin(), c->children().rend());
  }
}

void QwiWindow::OnShowHandler() {
  CheckUserEvent(wi_event::onShow);
  for (QwiObj* c : children_) c->CheckUserEvent(wi_event::onShow);
}

void QwiWindow::OnHideHandler() {
  CheckUserEvent(wi_event::onHide);
  for (QwiObj* c : children_) c->CheckUserEvent(wi_event::onHide);
}

void QwiWindow::OnResizeHandler() {
  if (QWidget* f = widget()) CheckUserEvent(wi_event::onResize, f->width(), f->height());
}

void QwiWindow::OnMoveHandler() {
  if (QWidget* f = widget()) CheckUserEvent(wi_event::onMove, f->y(), f->x());
}

bool QwiWindow::OnCloseQueryHandler() {
  if (!opened_) return true;
  if (CheckUserEvent(wi_event::onClose) & 2) return false;
  DeleteYourself();
  return true;
}

void QwiWindow::OnCloseHandler() {
  StopModal();
  opened_ = false;
  // The form hides once the close is taken: its hide notification.
  if (QWidget* f = widget(); f && f->isVisible()) OnHideHandler();
}

void QwiWindow::SetBorder(int code, bool system_menu, bool min_max) {
  border_ = code == 3 ? 4 : code;
  system_menu_ = system_menu;
  min_max_ = min_max;
  QWidget* f = widget();
  if (!f) return;
  Qt::WindowFlags flags = Qt::Window;
  if (code == 0) flags |= Qt::FramelessWindowHint;
  else if (code == 3 || code == 4) flags = Qt::Dialog;
  else if (code == 5 || code == 6) flags = Qt::Tool;
  if (code != 0) {
    // The frame's boxes belong to the system menu: without it the title bar
    // has neither the menu nor the close, minimize and maximize boxes.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (system_menu) {
      flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (min_max && code != 3 && code != 4) flags |= Qt::WindowMinMaxButtonsHint;
    }
  }
  const bool shown = f->isVisible();
  f->setWindowFlags(flags);
  if (shown) f->show();
}

int QwiWindow::GetProperty(int id, void* result, int size) {
  QWidget* f = widget();
  switch (id) {
    case wi_id::visible: {
      if (!f || !f->isVisible()) return return_integer_scalar(result, 0);
      return return_integer_scalar(result, f->isMinimized() ? 2 : f->isMaximized() ? 3 : 1);
    }
    case wi_id::caption: {
      const std::string t = f ? unicode_to_font_text(f->windowTitle()) : std::string();
      return return_translated_text(result, t.c_str(), size);
    }
    case wi_id::border: {
      int v = border_;
      if (border_ != 0 && system_menu_) v += 16;
      if (border_ != 0 && border_ != 4 && min_max_) v += 64;
      return return_integer_scalar(result, v);
    }
    case wi_id::handle: return return_integer_scalar(result, f ? static_cast<std::int32_t>(f->winId()) : 0);
    case wi_id::bitmap: return kNonceError;
    case wi_id::doublebuffered: return return_boolean_scalar(result, 0);
    case wi_id::menuimagelist: return qwi_return_text(result, size, menu_image_list_.Name());
    case wi_id::focus:
      if (f && f->isEnabled() && f->isVisible()) {
        f->activateWindow();
        f->setFocus();
      }
      return return_empty_matrix(result);
    case wi_id::wait:
      if (!opened_) {
        opened_ = true;
        CheckUserEvent(wi_event::onOpen);
      }
      visible_ = true;
      if (f && !f->isVisible()) {
        f->show();
        FormShown();
      }
      if (system_->pending_window() == this) system_->set_pending_window(nullptr);
      GoModal();
      return return_empty_matrix(result);
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiWindow::SetProperty(int id, const void* value) {
  QWidget* f = widget();
  switch (id) {
    case wi_id::visible: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || v < -3 || v > 3) return kDomainError;
      if (auto* form = dynamic_cast<QwiForm*>(f)) {
        const int a = v < 0 ? -v : v;
        Qt::WindowStates s = form->State() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
        if (a == 3) s |= Qt::WindowMaximized;
        if (a == 2) s |= Qt::WindowMinimized;
        form->SetState(s);
      }
      ApplyVisible(v > 0);
      return 0;
    }
    case wi_id::caption: {
      char t[1024];
      if (!value) return kDomainError;
      if (const int rc = get_translated_text(value, t, 1023)) return rc;
      if (f) f->setWindowTitle(font_text_to_unicode(t));
      return 0;
    }
    case wi_id::border: {
      std::int32_t v;
      if (!value || get_one_integer(value, &v) || (v & 7) == 7) return kDomainError;
      SetBorder(v & 7, v & 16, v & 64);
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (!value) return kDomainError;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      if (f) {
        QPalette pal = f->palette();
        if (bg == kQwiColourDefault) pal.setColor(QPalette::Window, QWidget().palette().color(QPalette::Button));
        else pal.setColor(QPalette::Window, QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
        f->setPalette(pal);
      }
      if (drawing_) drawing_->RequestReplay();  // the layer starts as the new colour
      for (QwiObj* c : children_) c->SetProperty(14, nullptr);
      return 0;
    }
    case wi_id::doublebuffered: {
      std::int32_t b;
      return !value || get_one_boolean(value, &b) ? kDomainError : 0;
    }
    case wi_id::draw: return DrawOn(client_, value, true);  // drawn on the client area, below the controls
    case wi_id::menuimagelist: {
      if (const int rc = menu_image_list_.Attach(value, 1023)) return rc;
      QwiMenu::ShowImages(this);
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

QwiDialog::QwiDialog(APLTask* task, std::string_view name, QwiObj* parent) : QwiWindow(task, name, parent) {
  SetBorder(4, true, false);
  if (QWidget* f = widget()) {
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, QWidget().palette().color(QPalette::Button));
    f->setPalette(pal);
  }
  background_ = kQwiColourDefault;
}

}  // namespace zema
