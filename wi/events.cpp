// Forwarding of widget events to ⎕WI events: one event filter watches the
// control of every visible object and, for the events the object has
// connected, records what the event says and calls the object's handler.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/keymaps.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_visbase.h"
#include "wi/value_forms.h"
#include "wi/qwi_window.h"
#include "windows/key_filter.h"

namespace zema {

int shift_state_to_long(bool shift, bool alt, bool control) {
  return (shift ? 1 : 0) | (alt ? 2 : 0) | (control ? 4 : 0);
}

namespace {

int shift_of(Qt::KeyboardModifiers m) {
  return shift_state_to_long(m & Qt::ShiftModifier, m & Qt::AltModifier, m & Qt::ControlModifier);
}

int button_of(Qt::MouseButton b) {
  if (b == Qt::RightButton) return 1;
  if (b == Qt::MiddleButton) return 2;
  return 0;
}

// The modifier bits of a key event from X: its state, as it was before the
// key (a Shift press has no Shift, its release has it): 1 Shift, 2 Mod1 or
// Mod2, 4 Control. An event with no X key code (another platform's) gives
// the toolkit's modifiers.
int key_modifier_bits(const QKeyEvent* k) {
  if (k->nativeScanCode() == 0) return shift_of(k->modifiers());
  const quint32 state = k->nativeModifiers();
  return shift_state_to_long(state & kXShift, state & (kXMod1 | kXMod2), state & kXControl);
}

// The four words of a key event: the character byte, its APL code, the X
// key code and the modifier bits (what the keyboard filter of the task
// records for the session's own windows).
void key_words(const QKeyEvent* k, std::int32_t out[4]) {
  // An ASCII character is the byte the X key lookup gave (Delete's 0x7F
  // included, which the font conversion would make a blank); any other goes
  // through the display font.
  const QString typed = k->text();
  const std::string text = unicode_to_font_text(typed);
  const bool ascii = !typed.isEmpty() && typed[0].unicode() < 0x80;
  const int byte = ascii ? typed[0].unicode() : text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  out[0] = byte;
  out[1] = byte ? fontin(static_cast<unsigned char>(byte)) : 0;
  out[2] = static_cast<std::int32_t>(k->nativeScanCode());
  out[3] = key_modifier_bits(k);
}

// The one drag of the program (the mouse has one button held at a time).
// Controls are held weakly: an object deleted during the drag is dropped
// from it, never reached through a stale pointer.
struct DragState {
  QPointer<QWidget> source;  // armed by a press, null when no drag
  QPoint pressed;            // screen position of the press
  bool started = false;
  QPointer<QWidget> target;  // the control under the mouse, when an object's
  bool accepted = false;     // whether `target` accepted the drag
};

DragState& drag() {
  static DragState state;
  return state;
}

QwiVisbase* visible_object(QWidget* w) { return w ? dynamic_cast<QwiVisbase*>(QwiObj::from_control(w)) : nullptr; }

// The control of a visible object under a screen point: the innermost
// widget there, or the nearest of its ancestors that is an object's
// control; windows other than `first` are searched after it.
QWidget* object_control_at(const QPoint& global, QWidget* first) {
  std::vector<QWidget*> tops;
  if (first) tops.push_back(first->window());
  for (QWidget* top : QApplication::topLevelWidgets())
    if (!first || top != first->window()) tops.push_back(top);
  for (QWidget* top : tops) {
    if (!top->isVisible()) continue;
    const QPoint local = top->mapFromGlobal(global);
    if (!top->rect().contains(local)) continue;
    QWidget* w = top->childAt(local);
    if (!w) w = top;
    while (w && !visible_object(w)) w = w->parentWidget();
    if (w) return w;
  }
  return nullptr;
}

void end_drag_cursor(DragState& d) {
  if (d.started) QApplication::restoreOverrideCursor();
}

// The mouse is at `global` during a started drag: leave the old target,
// enter or move over the new one.
void drag_move(DragState& d, const QPoint& global) {
  QwiVisbase* source = visible_object(d.source);
  if (!source) return;
  QWidget* now = object_control_at(global, d.source);
  if (now != d.target) {
    if (QwiVisbase* old = visible_object(d.target); old && d.accepted) old->OnDragOverHandler(*source, 1);
    d.target = now;
    QwiVisbase* t = visible_object(now);
    d.accepted = t && t->OnDragOverHandler(*source, 0);
  } else if (QwiVisbase* t = visible_object(now); t && d.accepted) {
    t->OnDragOverHandler(*source, 2);
  }
  QApplication::changeOverrideCursor(QCursor(d.accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor));
}

// The drag ends: dropped on the accepting target (`drop`), or cancelled.
void drag_finish(bool drop) {
  DragState d = drag();
  drag() = DragState{};
  if (!d.started) return;
  end_drag_cursor(d);
  QwiVisbase* source = visible_object(d.source);
  QwiVisbase* target = drop && d.accepted ? visible_object(d.target) : nullptr;
  if (target && source) target->OnDragDropHandler(*source);
  // The drop's events may not have deleted anything yet (callbacks run
  // later, on the task thread), but look again all the same.
  if ((source = visible_object(d.source))) source->OnEndDragHandler(target ? visible_object(d.target) : nullptr);
}

// A mouse event that a widget leaves unaccepted climbs to its parents (the
// toolkit's propagation), each of which the filter watches too. It was
// raised where it first arrived, on that control and its window; it is
// not raised again on the way up, by an enclosing control or by the window
// as its own. One event is told by its type, time and screen position, on
// `watched` or a widget inside it.
bool passed_up(QWidget* watched, const QMouseEvent* m) {
  struct Seen {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF global;
    QPointer<QWidget> receiver;
  };
  static Seen last;
  if (!watched) return false;
  const bool again = last.receiver && m->type() == last.type && m->timestamp() == last.timestamp &&
                     m->globalPosition() == last.global &&
                     (watched == last.receiver || watched->isAncestorOf(last.receiver));
  if (!again) last = Seen{m->type(), m->timestamp(), m->globalPosition(), watched};
  return again;
}

class QwiEventFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* o = dynamic_cast<QwiVisbase*>(QwiObj::from_control(watched));
    if (!o) return false;
    auto* window = dynamic_cast<QwiWindow*>(o);
    QwiInputEvent& in = o->input();
    // Enter and Escape that no control took press the form's default and
    // cancel buttons.
    if (window && e->type() == QEvent::KeyPress && !drag().started &&
        window->PressDialogButton(static_cast<QKeyEvent*>(e)))
      return true;
    // A key that a ⎕WI control left unhandled travels on to its window's
    // form: the control has raised it for the window already. Keys go to
    // the form's own focus widget, also while the toolkit counts no window
    // active (no application focus widget).
    if (window && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
      QWidget* focus = static_cast<QWidget*>(watched)->focusWidget();
      if (focus && focus != watched && QwiObj::from_control(focus)) return false;
    }
    // A disabled control (or one in a disabled window) takes no mouse: the
    // toolkit still shows its filters the events it then passes to the
    // parent, which has them as its own. A drag under way keeps its source.
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::MouseButtonDblClick:
        if (auto* w = qobject_cast<QWidget*>(watched); w && !w->isEnabled() && drag().source != watched) return false;
        break;
      default: break;
    }
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove: {
        const auto* m = static_cast<QMouseEvent*>(e);
        const QPoint p = m->position().toPoint();
        const QPoint g = m->globalPosition().toPoint();
        in.x = p.x(), in.y = p.y();
        in.global_x = g.x(), in.global_y = g.y();
        // A drag whose source went away ends unseen at the next mouse event.
        if (drag().started && !drag().source) drag_finish(false);
        // A drag armed on this control: it starts once the mouse has gone
        // far enough with the left button held, follows the mouse, and
        // ends where the button is let go.
        // Once started, the drag owns the mouse: the control does not see
        // the moves (a text control would extend its selection or start a
        // drag of its own text, which takes the mouse away), and a text
        // control does not see the release either, which would turn the
        // selection being dragged into a caret. A text control armed for a
        // drag by the press sees neither that press nor the moves before
        // the drag starts: they would move its selection.
        DragState& d = drag();
        bool taken = false;
        if (d.source == watched) {
          if (e->type() == QEvent::MouseMove && (m->buttons() & Qt::LeftButton)) {
            if (!d.started && (g - d.pressed).manhattanLength() >= QApplication::startDragDistance()) {
              d.started = true;
              QApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
              o->OnStartDragHandler();
            }
            if (d.started) drag_move(d, g);
            taken = d.started || o->IsTextControl();
          } else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
            taken = d.started && o->IsTextControl();
            drag_finish(true);
          }
        }
        if (passed_up(qobject_cast<QWidget*>(watched), m)) return taken;
        in.button = button_of(m->button());
        in.shift = shift_of(m->modifiers());
        if (e->type() == QEvent::MouseButtonPress) {
          if (o->hooked(wi_event::onMouseDown)) o->OnMouseDownOrDragHandler();
          taken = drag().source == watched && o->IsTextControl();
        } else if (e->type() == QEvent::MouseButtonRelease) {
          if (o->hooked(wi_event::onMouseUp)) o->OnMouseUpHandler();
          // A click on a widget that has no click of its own: a release
          // inside it (buttons report theirs through `clicked`).
          auto* w = static_cast<QWidget*>(watched);
          if (o->hooked(wi_event::onClick) && o->ClickOnRelease() && !qobject_cast<QAbstractButton*>(watched) &&
              w->rect().contains(p))
            o->OnClickHandler();
        } else if (o->hooked(wi_event::onMouseMove)) {
          o->OnMouseMoveHandler();
        }
        return taken;
      }
      case QEvent::MouseButtonDblClick:
        if (passed_up(qobject_cast<QWidget*>(watched), static_cast<QMouseEvent*>(e))) return false;
        if (o->hooked(wi_event::onDblClick)) o->OnDblClickHandler();
        return false;
      case QEvent::KeyPress: {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && drag().started) {
          drag_finish(false);
          return true;
        }
        key_words(k, in.key);
        in.pressed_byte = in.key[0];
        // A press that the APL keyboard turned into its character reports
        // the byte of the key the user pressed; the character itself is
        // the key press's.
        if (const int raw = resent_key_raw_byte(); raw >= 0) in.key[0] = raw;
        if (o->hooked(wi_event::onKeyDown)) o->OnKeyDownHandler();
        if (o->hooked(wi_event::onKeyPress) && in.pressed_byte) o->OnKeyPressHandler();
        return false;
      }
      case QEvent::KeyRelease: {
        const auto* k = static_cast<QKeyEvent*>(e);
        key_words(k, in.key);
        // The release of a key the APL keyboard translates reports the
        // map's code, as its press does.
        if (const int code = released_key_apl_code(k, qobject_cast<QWidget*>(watched))) in.key[1] = code;
        if (o->hooked(wi_event::onKeyUp)) o->OnKeyUpHandler();
        return false;
      }
      case QEvent::FocusIn:
      case QEvent::WindowActivate:
        if ((e->type() == QEvent::FocusIn) != (window != nullptr) && o->hooked(wi_event::onFocus))
          o->OnActivateHandler();
        return false;
      case QEvent::FocusOut:
      case QEvent::WindowDeactivate:
        if ((e->type() == QEvent::FocusOut) != (window != nullptr) && o->hooked(wi_event::onUnFocus))
          o->OnDeactivateHandler();
        return false;
      case QEvent::Paint:
        // An object that is drawn on gets onPaint from its drawing's layer,
        // after the replay (wi/qwi_draw.h).
        if (o->hooked(wi_event::onPaint) && !o->drawing()) o->OnPaintHandler();
        return false;
      case QEvent::Resize: {
        const auto* r = static_cast<QResizeEvent*>(e);
        if (r->oldSize().isValid())
          o->AnchorChildren(r->oldSize().width(), r->oldSize().height(), r->size().width(), r->size().height());
        if (watched == o->control()) {
          o->AlignChildren();
          o->RequestAlign();  // a docked control sized by other means than docking
        }
        if (window) window->OnResizeHandler();
        return false;
      }
      case QEvent::Move:
        if (watched == o->control()) o->RequestAlign();
        return false;
      case QEvent::Show:
        if (window && e->spontaneous() && o->hooked(wi_event::onShow)) window->OnShowHandler();
        return false;
      case QEvent::Hide:
        if (window && e->spontaneous() && o->hooked(wi_event::onHide)) window->OnHideHandler();
        return false;
      case QEvent::Close:
        if (window) {
          if (!window->OnCloseQueryHandler()) {
            e->ignore();
            return true;
          }
          // The object may be gone now (deleted by the close query).
          if (auto* still = dynamic_cast<QwiWindow*>(QwiObj::from_control(watched))) still->OnCloseHandler();
        }
        return false;
      default: return false;
    }
  }
};

// Hands the mouse events of a part of a control to the event filter as
// the control's (QwiVisbase::WatchPart).
class PartForwarder : public QObject {
 public:
  PartForwarder(QWidget* part, QWidget* control) : QObject(part), control_(control) {}
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QPointer<QWidget> control_;
};

}  // namespace

QObject* qwi_event_filter() {
  // Lives as long as the program: every watched control uses it.
  static QwiEventFilter* filter = new QwiEventFilter;
  return filter;
}

bool PartForwarder::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      if (!control_) return false;
      const auto* m = static_cast<QMouseEvent*>(e);
      const QPointF p = static_cast<QWidget*>(watched)->mapTo(control_, m->position().toPoint());
      QMouseEvent copy(m->type(), p, m->scenePosition(), m->globalPosition(), m->button(), m->buttons(),
                       m->modifiers());
      copy.setTimestamp(m->timestamp());  // the same event, should it climb to the control itself
      qwi_event_filter()->eventFilter(control_, &copy);
      return false;
    }
    default: return false;
  }
}

void QwiVisbase::WatchPart(QWidget* part) {
  QWidget* w = widget();
  if (!part || !w || part == w) return;
  part->installEventFilter(new PartForwarder(part, w));
  part->setProperty(kWatchedPartProperty, true);
  if (hooked(wi_event::onMouseMove)) part->setMouseTracking(true);
}

// ---- the handlers ----

void QwiVisbase::ConvertToWindowCoordinates(int* x, int* y) const {
  QWidget* w = widget();
  if (!w) return;
  // A window's coordinates are its client area's, below the menu bar: its
  // own events arrive in its form's. A window inside another window goes
  // on to the outer window's client area, as its controls do.
  if (QWidget* own = ClientArea()) {
    *x -= own->x(), *y -= own->y();
    w = own;
  }
  auto* win = containing_window_ && containing_window_ != this
                  ? qobject_cast<QWidget*>(containing_window_->control())
                  : nullptr;
  if (!win || w == win) return;
  if (QWidget* area = containing_window_->ClientArea()) win = area;
  const QPoint p = win->isAncestorOf(w) ? w->mapTo(win, QPoint(*x, *y)) : win->mapFromGlobal(w->mapToGlobal(QPoint(*x, *y)));
  *x = p.x(), *y = p.y();
}

void QwiVisbase::RaiseWindowFirst(int event, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) {
  if (containing_window_ && containing_window_ != this) containing_window_->CheckUserEvent(event, a1, a2, a3, a4);
  CheckUserEvent(event, a1, a2, a3, a4);
}

void QwiVisbase::OnActivateHandler() { CheckUserEvent(wi_event::onFocus); }
void QwiVisbase::OnChangeHandler() { CheckUserEvent(wi_event::onChange); }
void QwiVisbase::OnClickHandler() { RaiseWindowFirst(24, 0, 0, 0, 0); }
void QwiVisbase::OnDblClickHandler() { CheckUserEvent(wi_event::onDblClick); }
void QwiVisbase::OnDeactivateHandler() { CheckUserEvent(wi_event::onUnFocus); }
void QwiVisbase::OnKeyDownHandler() { RaiseWindowFirst(1, input_.key[0], input_.key[1], input_.key[2], input_.key[3]); }
void QwiVisbase::OnKeyUpHandler() { RaiseWindowFirst(2, input_.key[0], input_.key[1], input_.key[2], input_.key[3]); }
void QwiVisbase::OnKeyPressHandler() {
  const int byte = input_.pressed_byte;
  RaiseWindowFirst(30, byte, fontin(static_cast<unsigned char>(byte)), 0, 0);
}
void QwiVisbase::OnLimitHandler() { CheckUserEvent(wi_event::onLimit); }
void QwiVisbase::OnMenuHandler() { CheckUserEvent(wi_event::onMenu); }
void QwiVisbase::OnMouseDownHandler() {
  int x = input_.x, y = input_.y;
  ConvertToWindowCoordinates(&x, &y);
  RaiseWindowFirst(3, y, x, input_.button, input_.shift);
}
void QwiVisbase::OnMouseUpHandler() {
  int x = input_.x, y = input_.y;
  ConvertToWindowCoordinates(&x, &y);
  RaiseWindowFirst(4, y, x, input_.button, input_.shift);
}
void QwiVisbase::OnMouseMoveHandler() {
  int x = input_.x, y = input_.y;
  ConvertToWindowCoordinates(&x, &y);
  RaiseWindowFirst(15, y, x, 0, input_.shift);
}
void QwiVisbase::OnPaintHandler() {
  if (drawing_) drawing_->ReplayIfPending();  // onPaint follows the replay
  CheckUserEvent(wi_event::onPaint);
}
void QwiVisbase::OnScrollHandler() { CheckUserEvent(wi_event::onScroll); }
void QwiVisbase::OnSelChangeHandler() { CheckUserEvent(wi_event::onSelChange); }
void QwiVisbase::OnMouseDownOrDragHandler() {
  OnMouseDownHandler();
  // The mouse-down callback is only queued, so the object is still here.
  if (input_.button != 0 || !CanStartDrag()) return;
  drag_finish(false);  // a drag left over (its release never came) ends unseen
  DragState& d = drag();
  d.source = widget();
  d.pressed = QPoint(input_.global_x, input_.global_y);
}

// ---- drag and drop ----

namespace {

// The format names of a stored format value: a character vector, or a
// vector of them; each compared over at most 255 characters.
std::vector<std::string> format_names(const std::vector<std::uint8_t>& value) {
  std::vector<std::string> out;
  auto one = [&out](const void* v) {
    const auto* d = reinterpret_cast<const char*>(ArrayImage(v).data());
    out.emplace_back(d, std::min<std::uint32_t>(qwi_item_count(v), 255));
  };
  const void* v = value.data();
  if (qwi_is_character(v)) one(v);
  else
    for (std::uint32_t i = 0; i < qwi_item_count(v); ++i) one(qwi_nested_item(v, i));
  return out;
}

}  // namespace

bool QwiVisbase::IsTextControl() const {
  return class_id_ == qwi_class::Edit || class_id_ == qwi_class::RichEdit;
}

bool QwiVisbase::CanStartDrag() const {
  if (!source_formats_ || !control_) return false;
  if (IsTextControl()) {
    if (const auto* e = qobject_cast<const QLineEdit*>(control_)) return e->hasSelectedText();
    if (const auto* e = qobject_cast<const QTextEdit*>(control_)) return e->textCursor().hasSelection();
    if (const auto* e = qobject_cast<const QPlainTextEdit*>(control_)) return e->textCursor().hasSelection();
    if (const auto* e = dynamic_cast<const MRichEdit*>(control_)) return e->SelLength() != 0;
    return false;
  }
  return true;
}

bool QwiVisbase::AcceptsDragFrom(const QwiVisbase& source) const {
  if (!source.source_formats_ || !target_formats_) return false;
  const std::vector<std::string> offered = format_names(*source.source_formats_);
  for (const std::string& wanted : format_names(*target_formats_))
    for (const std::string& f : offered)
      if (f == wanted) return true;
  return false;
}

void QwiVisbase::OnStartDragHandler() { CheckUserEvent(wi_event::onDragStart); }

bool QwiVisbase::OnDragOverHandler(QwiVisbase& source, int state) {
  if (!AcceptsDragFrom(source)) return false;
  drag_source_ = source.FullName();
  CheckUserEvent(state == 0   ? wi_event::onDragEnter
                 : state == 1 ? wi_event::onDragLeave
                              : wi_event::onDragOver,
                 source.tie());
  return true;
}

void QwiVisbase::OnDragDropHandler(QwiVisbase& source) {
  drag_source_ = source.FullName();
  CheckUserEvent(wi_event::onDragDrop, source.tie());
}

void QwiVisbase::OnEndDragHandler(QwiVisbase* target) {
  if (target) drop_target_ = target->FullName();
  else drop_target_.reset();
  CheckUserEvent(wi_event::onDragEnd, target ? target->tie() : 0);
}

}  // namespace zema
