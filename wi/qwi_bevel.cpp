/*
 * Draws bevels and runs splitter drags, and binds both to ⎕WI objects. TBevel paints its shape
 * from its `shape` and `raised` fields alone. TSplitter works by a press, move and release
 * sequence. The press finds the neighbour (and, when not docked, the far sibling) and records
 * their starting geometry. Each move recomputes every rectangle from those starting values, and
 * the release raises `on_moved` only if something changed. QwiBevel and QwiSplitter create their
 * control on the parent's holder and map style, limit, align and color onto the control's fields;
 * QwiSplitter connects onChange to `on_moved`.
 */
#include "wi/qwi_bevel.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

// ---- the bevel control ----

TBevel::TBevel(QWidget* parent) : QWidget(parent) {}

// Fills nothing; it only shades edges. Shapes 2–5 draw one shaded line one pixel in from the named
// edge of the widget's own rectangle.
void TBevel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QRect r = rect();
  // A lowered edge is dark above and left; a raised one light there.
  const bool sunken = !raised;
  switch (shape) {
    case 0: qDrawShadeRect(&p, r, pal, sunken, 1); break;
    case 1: {
      // Two nested rectangles of opposite shading: an etched frame.
      qDrawShadeRect(&p, r.adjusted(0, 0, -1, -1), pal, sunken, 1);
      qDrawShadeRect(&p, r.adjusted(1, 1, 0, 0), pal, !sunken, 1);
      break;
    }
    case 2: qDrawShadeLine(&p, r.left(), r.top() + 1, r.right(), r.top() + 1, pal, sunken, 1); break;
    case 3: qDrawShadeLine(&p, r.left(), r.bottom() - 1, r.right(), r.bottom() - 1, pal, sunken, 1); break;
    case 4: qDrawShadeLine(&p, r.left() + 1, r.top(), r.left() + 1, r.bottom(), pal, sunken, 1); break;
    case 5: qDrawShadeLine(&p, r.right() - 1, r.top(), r.right() - 1, r.bottom(), pal, sunken, 1); break;
    default: break;  // the spacer draws nothing
  }
}

// ---- the splitter control ----

TSplitter::TSplitter(QWidget* parent) : QFrame(parent) {
  // Applies the frame style, which the field's initial value alone would not.
  SetBeveled(true);
  setCursor(Qt::SplitHCursor);
}

void TSplitter::SetBeveled(bool beveled) {
  beveled_ = beveled;
  setFrameStyle(beveled ? QFrame::Panel | QFrame::Raised : QFrame::NoFrame);
  setLineWidth(1);
}

// With `align` outside 1–4 the shape decides: a 4×100 bar gives 2 (left), a 100×4 bar gives 1
// (top), and a square bar gives 1.
int TSplitter::Side() const {
  if (align >= 1 && align <= 4) return align;
  return height() > width() ? 2 : 1;
}

// Returns the first qualifying sibling in the parent's child order, and only controls that belong
// to a ⎕WI object count. For side 2, a sibling whose right edge is at 49 and a bar whose left edge
// is at 50 give a gap of 0. Gaps of −1 to 1 match, so a one-pixel overlap or space still touches.
QWidget* TSplitter::Touching(int side) const {
  QWidget* p = parentWidget();
  if (!p) return nullptr;
  const QRect g = geometry();
  for (QObject* o : p->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == this || w->isWindow() || !w->isVisible() || QwiObj::from_control(w) == nullptr) continue;
    const QRect h = w->geometry();
    const bool across = side == 2 || side == 4;
    // The sibling must share some of the bar's length.
    const bool overlaps = across ? h.top() <= g.bottom() && h.bottom() >= g.top()
                                 : h.left() <= g.right() && h.right() >= g.left();
    if (!overlaps) continue;
    const int gap = side == 2   ? g.left() - (h.right() + 1)
                    : side == 4 ? h.left() - (g.right() + 1)
                    : side == 1 ? g.top() - (h.bottom() + 1)
                                : h.top() - (g.bottom() + 1);
    if (std::abs(gap) <= 1) return w;
  }
  return nullptr;
}

void TSplitter::mousePressEvent(QMouseEvent* e) {
  QFrame::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const int side = Side();
  // Maps 1↔3 and 2↔4.
  const int opposite = side == 1 ? 3 : side == 2 ? 4 : side == 3 ? 1 : 2;
  near_ = Touching(side);
  // A docked bar has no far sibling; the parent's docking moves the rest.
  far_ = Docked() ? nullptr : Touching(opposite);
  // Without a neighbour the press starts no drag.
  if (!near_) return;
  dragging_ = true;
  moved_ = false;
  // Every move measures from these press-time values, so clamping never accumulates across moves.
  start_ = e->globalPosition().toPoint();
  bar_start_ = geometry();
  near_start_ = near_->geometry();
  far_start_ = far_ ? far_->geometry() : QRect();
  if (Docked()) {
    // The docking area's length on the bar's axis, less min_size, less
    // every control docked on that axis but the neighbour.
    const bool across = Horizontal();
    auto* self = dynamic_cast<QwiVisbase*>(QwiObj::from_control(this));
    auto* parent = self ? dynamic_cast<QwiVisbase*>(self->parent()) : nullptr;
    const QRect area = parent ? parent->AlignArea() : QRect(QPoint(0, 0), parentWidget()->size());
    // Computed in 64 bits because many widths are subtracted. For example, an area 800 wide with
    // Least 30 and left/right-docked controls of 4 (bar), 200 (neighbour) and 100 gives 800−30−304
    // = 466. Adding the neighbour back gives 666.
    std::int64_t most = std::int64_t{across ? area.width() : area.height()} - Least();
    if (parent)
      for (QwiObj* c : parent->children()) {
        auto* v = dynamic_cast<QwiVisbase*>(c);
        QWidget* w = v ? v->widget() : nullptr;
        // Skips hidden objects, windows and controls of another parent widget.
        if (!w || !v->visible() || w->parentWidget() != parentWidget() || w->isWindow()) continue;
        const int a = v->align();
        // Across, only controls docked left or right (2, 4) take room on the bar's axis; otherwise
        // only top or bottom (1, 3).
        if (across ? a == 2 || a == 4 : a == 1 || a == 3) most -= across ? w->width() : w->height();
      }
    most += across ? near_start_.width() : near_start_.height();
    // Clamped into ±kQwiMaxSide before narrowing to int.
    most_ = static_cast<int>(std::clamp<std::int64_t>(most, -kQwiMaxSide, kQwiMaxSide));
  }
}

void TSplitter::mouseMoveEvent(QMouseEvent* e) {
  QFrame::mouseMoveEvent(e);
  if (!dragging_ || !near_) return;
  const bool across = Horizontal();
  const int side = Side();
  const QPoint now = e->globalPosition().toPoint();
  // The bar's shift, positive towards the right or bottom.
  int shift = across ? now.x() - start_.x() : now.y() - start_.y();
  if (Docked()) {
    // The neighbour's new size: at least Least(), else at most most_.
    const int was = across ? near_start_.width() : near_start_.height();
    // A neighbour before the bar grows with the shift and one after it shrinks. With `was` 200 and
    // shift +20, side 2 gives 220 and side 4 gives 180.
    int size = side == 1 || side == 2 ? was + shift : was - shift;
    size = size < Least() ? Least() : std::min(size, most_);
    QRect near = near_start_;
    switch (side) {
      case 1: near.setHeight(size); break;
      case 2: near.setWidth(size); break;
      // A neighbour below keeps its bottom edge and moves its top: with bottom 599 and size 150
      // the top becomes 450.
      case 3: near.setTop(near_start_.bottom() + 1 - size); break;
      default: near.setLeft(near_start_.right() + 1 - size); break;
    }
    // Only a real change re-docks the parent's children, and AlignChildren brings the bar along
    // with the neighbour.
    if (near != near_->geometry()) {
      moved_ = true;
      near_->setGeometry(near);
      auto* neighbour = dynamic_cast<QwiVisbase*>(QwiObj::from_control(near_));
      if (auto* parent = neighbour ? dynamic_cast<QwiVisbase*>(neighbour->parent()) : nullptr)
        parent->AlignChildren(neighbour);
    }
    return;
  }
  const int near_length = across ? near_start_.width() : near_start_.height();
  const bool near_before = side == 1 || side == 2;  // the neighbour lies left of or above the bar
  // The neighbour keeps at least Least().
  const int near_change_limit = near_length - Least();  // how far it may shrink
  if (near_before) shift = std::max(shift, -near_change_limit);
  else shift = std::min(shift, near_change_limit);
  // The far sibling keeps at least Least(); without one, the bar stays
  // inside its parent.
  if (far_) {
    const int far_length = across ? far_start_.width() : far_start_.height();
    // Floored at 0, so a far sibling already under Least only blocks moves towards it.
    const int far_limit = std::max(0, far_length - Least());
    if (near_before) shift = std::min(shift, far_limit);
    else shift = std::max(shift, -far_limit);
  } else if (QWidget* p = parentWidget()) {
    // With a parent 400 wide and the bar spanning 350–353, the shift stays within −350..46.
    // Including 0 in the range means a bar already outside its parent is not snapped back by the
    // first move.
    const int lo = across ? -bar_start_.left() : -bar_start_.top();
    const int hi = across ? p->width() - (bar_start_.right() + 1) : p->height() - (bar_start_.bottom() + 1);
    shift = std::clamp(shift, std::min(lo, 0), std::max(hi, 0));
  }
  // `far_start_` is an empty rectangle without a far sibling; it is edited below but never
  // applied.
  QRect bar = bar_start_, near = near_start_, far = far_start_;
  if (across) {
    bar.translate(shift, 0);
    if (near_before) near.setRight(near.right() + shift);
    else near.setLeft(near.left() + shift);
    if (near_before) far.setLeft(far.left() + shift);
    else far.setRight(far.right() + shift);
  } else {
    bar.translate(0, shift);
    if (near_before) near.setBottom(near.bottom() + shift);
    else near.setTop(near.top() + shift);
    if (near_before) far.setTop(far.top() + shift);
    else far.setBottom(far.bottom() + shift);
  }
  // The near and far rectangles follow the bar, so a change of the bar alone marks the drag as
  // moved.
  if (bar != geometry()) moved_ = true;
  near_->setGeometry(near);
  if (far_) far_->setGeometry(far);
  setGeometry(bar);
}

void TSplitter::mouseReleaseEvent(QMouseEvent* e) {
  QFrame::mouseReleaseEvent(e);
  // Only a left release ends a drag; other buttons leave it running.
  if (e->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  near_ = far_ = nullptr;
  // The drag state is already cleared when the callback runs.
  if (moved_ && on_moved) on_moved();
  moved_ = false;
}

void TSplitter::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  // The cursor is re-turned only while it is still a split cursor.
  const Qt::CursorShape shape = cursor().shape();
  if (shape == Qt::SplitHCursor || shape == Qt::SplitVCursor)
    setCursor(Horizontal() ? Qt::SplitHCursor : Qt::SplitVCursor);
}

// ---- Bevel ----

QwiBevel::QwiBevel(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Bevel;
  auto* b = new TBevel(HolderFor(parent));
  ShowBuilt(b);
  SetControl(b);
  WatchControl();
}

// Null when the control is not a TBevel; callers check for that.
TBevel* QwiBevel::bevel() const { return dynamic_cast<TBevel*>(control_); }

void QwiBevel::ValidAtThisLevel(QwiValidFlags& flags) { flags.properties[wi_id::style] = 1; }

void QwiBevel::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiBevel::GetProperty(int id, void* result, int size) {
  if (id == wi_id::style) {
    TBevel* b = bevel();
    // For example, shape 3 raised reads as 11; a missing control reads as 0.
    return return_integer_scalar(result, b ? b->shape + (b->raised ? 8 : 0) : 0);
  }
  return QwiVisbase::GetProperty(id, result, size);
}

int QwiBevel::SetProperty(int id, const void* value) {
  if (id != wi_id::style) return QwiVisbase::SetProperty(id, value);
  std::int32_t s;
  // A nonzero return from get_one_integer counts as failure. Shape 7 is rejected before anything
  // changes: 13 gives shape 5 raised, while 15 is refused.
  if (!value || get_one_integer(value, &s) || (s & 7) == 7) return kDomainError;
  if (TBevel* b = bevel()) {
    b->shape = s & 7;
    b->raised = (s & 8) != 0;
    // Schedules a repaint with the new shape.
    b->update();
  }
  return 0;
}

// ---- Splitter ----

QwiSplitter::QwiSplitter(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::Splitter;
  auto* s = new TSplitter(HolderFor(parent));
  ShowBuilt(s);
  SetControl(s);
  WatchControl();
}

TSplitter* QwiSplitter::splitter() const { return dynamic_cast<TSplitter*>(control_); }

void QwiSplitter::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::limit}) flags.properties[std::size_t(id)] = 1;
  flags.events[wi_event::onChange] = 1;
}

void QwiSplitter::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

// The lambda captures this object and checks the hook again on every call, so an unhooked onChange
// raises nothing.
void QwiSplitter::HookCallback(int event) {
  if (event != wi_event::onChange) return QwiVisbase::HookCallback(event);
  Hook(wi_event::onChange);
  if (TSplitter* s = splitter())
    s->on_moved = [this] {
      if (hooked(wi_event::onChange)) OnChangeHandler();
    };
}

int QwiSplitter::GetProperty(int id, void* result, int size) {
  TSplitter* s = splitter();
  switch (id) {
    // Reads 1 only for an existing flat bar.
    case wi_id::style: return return_integer_scalar(result, s && !s->beveled() ? 1 : 0);
    case wi_id::limit: {
      double h, v;
      GetObjectScale(&h, &v, false);
      const int pixels = s ? s->min_size : 0;
      // Converts pixels back into object units along the bar's axis: a `min_size` of 30 with a
      // scale of 2 reads as 15.
      return return_float_scalar(result, pixels / (align_ == 2 || align_ == 4 ? h : v));
    }
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiSplitter::SetProperty(int id, const void* value) {
  TSplitter* s = splitter();
  switch (id) {
    case wi_id::style: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      if (s) s->SetBeveled(f == 0);
      return 0;
    }
    case wi_id::limit: {
      double v[1];
      // Any nonzero result from qwi_exact_floats is passed through unchanged.
      if (const int rc = qwi_exact_floats(value, v, 1)) return rc;
      double h, vert;
      GetObjectScale(&h, &vert, false);
      // Across for a bar docked left or right, else down.
      const double pixels = std::trunc(v[0] * (align_ == 2 || align_ == 4 ? h : vert));
      // Kept as written, a negative minimum too (a drag takes it as 0); a
      // product beyond a 32-bit size is refused.
      if (!(pixels >= std::numeric_limits<std::int32_t>::min() && pixels <= std::numeric_limits<std::int32_t>::max()))
        return kDomainError;
      if (s) s->min_size = static_cast<int>(pixels);
      return 0;
    }
    case wi_id::align: {
      const int rc = QwiVisbase::SetProperty(id, value);
      if (rc == 0 && s) {
        // Copies the base's new alignment into the bar. The resize event carries an unchanged size
        // only so that resizeEvent turns the cursor.
        s->align = align_;
        QResizeEvent turn(s->size(), s->size());
        QCoreApplication::sendEvent(s, &turn);
      }
      return rc;
    }
    case wi_id::color: {
      // Shown, not kept: `color` reads the object's colours as they were.
      // The background alone colours the splitter.
      std::int32_t fg, bg;
      if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
      if (s && bg != kQwiColourKeep) {
        QPalette pal = s->palette();
        // A negative background takes the default palette's Base colour.
        pal.setColor(QPalette::Window, bg < 0 ? QPalette().color(QPalette::Base) : qwi_colour(bg));
        s->setPalette(pal);
        // Without auto-fill the Window colour would not be painted.
        s->setAutoFillBackground(true);
      }
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

}  // namespace zema
