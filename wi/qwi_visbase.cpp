/*
 * The shared base of the visible ⎕WI objects. It turns pointer numbers into cursor shapes, makes a
 * drawing engine on first need, hooks events, moves anchored children when their holder is
 * resized, and docks aligned children against the edges of the holder. It also reads and writes
 * the properties every visible object shares. Lengths pass through the object's scales, and a
 * window's height leaves out its menu bar. Each child with a nonzero `align` is counted in its
 * parent's docked_children_, and AlignChildren does nothing while that count is zero.
 */
#include "wi/qwi_visbase.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/display_pacing.h"
#include "wi/property_ids.h"
#include "wi/qwi_draw.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

// The event filter that WatchControl installs on each control.
QObject* qwi_event_filter();

namespace {

// Pointer numbers, the cursor shapes they are written as and the numbers
// they then read as (14 and 31 are written as the shapes of 35 and 12); a
// number not listed is the default pointer, number 0.
constexpr int kDefaultPointer = 0;
// One row: the number a program writes, the shape set for it, and the number `pointer` then reads
// as.
struct VisbasePointerRow {
  int number;
  Qt::CursorShape shape;
  int reads;
};
// WrittenPointer takes the first row whose number matches. PointerNumber takes the first row of a
// shape that reads as its own number, so ForbiddenCursor answers 12, never 31, and
// PointingHandCursor answers 35.
constexpr VisbasePointerRow kVisbasePointers[] = {
    {1, Qt::ArrowCursor, 1},         {2, Qt::CrossCursor, 2},         {3, Qt::IBeamCursor, 3},
    {5, Qt::SizeAllCursor, 5},       {6, Qt::SizeBDiagCursor, 6},     {7, Qt::SizeVerCursor, 7},
    {8, Qt::SizeFDiagCursor, 8},     {9, Qt::SizeHorCursor, 9},       {10, Qt::UpArrowCursor, 10},
    {11, Qt::WaitCursor, 11},        {12, Qt::ForbiddenCursor, 12},   {13, Qt::BusyCursor, 13},
    {14, Qt::PointingHandCursor, 35}, {30, Qt::DragMoveCursor, 30},   {31, Qt::ForbiddenCursor, 12},
    {32, Qt::SplitHCursor, 32},      {33, Qt::SplitVCursor, 33},      {34, Qt::WaitCursor, 34},
    {35, Qt::PointingHandCursor, 35}};

// A format list value: a character vector, or a vector of them.
bool is_format_list(const void* value) {
  // A character scalar or vector passes and a character matrix fails.
  if (qwi_is_character(value)) return qwi_rank(value) <= 1;
  // Only a nested vector is taken. An empty one passes because the loop never runs.
  if (!qwi_is_nested(value) || qwi_rank(value) != 1) return false;
  for (std::uint32_t i = 0; i < qwi_item_count(value); ++i) {
    const void* item = qwi_nested_item(value, i);
    if (!qwi_is_character(item) || qwi_rank(item) > 1) return false;
  }
  return true;
}

// Docks a window's controls again when its client area changes size
// apart from the form (a menu bar come or gone, the form's layout first
// run when it is shown).
class ClientAreaWatcher : public QObject {
 public:
  using QObject::QObject;
  // A resize of the watched client area docks again the object whose control is the area's parent
  // widget. Answering false lets the event go on to the area.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize)
      if (auto* area = qobject_cast<QWidget*>(watched))
        if (auto* v = dynamic_cast<QwiVisbase*>(QwiObj::from_control(area->parentWidget()))) v->AlignChildren();
    return false;
  }
};
// A property that marks a holder as already watched, so each client area gets one watcher only.
constexpr char kClientAreaWatched[] = "zemaDockingWatched";

}  // namespace

// For example, 31 sets ForbiddenCursor and answers 12. A number not in the table, such as 4,
// leaves *shape as it was and answers 0.
int QwiVisbase::WrittenPointer(std::int32_t number, Qt::CursorShape* shape) {
  for (const VisbasePointerRow& row : kVisbasePointers)
    if (row.number == number) {
      *shape = row.shape;
      return row.reads;
    }
  return kDefaultPointer;
}

int QwiVisbase::PointerNumber(Qt::CursorShape shape) {
  // The first row of the shape that reads as its own number.
  for (const VisbasePointerRow& row : kVisbasePointers)
    if (row.shape == shape && row.reads == row.number) return row.number;
  return kDefaultPointer;
}

// Every visible object starts visible, shown when opened, and drawing automatically.
QwiVisbase::QwiVisbase(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  visible_ = true;
  show_when_opened_ = true;
  autodraw_ = true;
}

QwiVisbase::~QwiVisbase() {
  delete drawing_;
  drawing_ = nullptr;
  // A docked child being destroyed takes itself out of its parent's docked count, keeping that
  // count equal to the children with nonzero `align`.
  if (align_)
    if (auto* p = dynamic_cast<QwiVisbase*>(parent_)) --p->docked_children_;
}

QwiDraw* QwiVisbase::EnsureDrawEngine(QWidget* surface, bool opaque) {
  // The engine is made once, for the first surface given. Later calls answer that engine whatever
  // surface they pass, and a null surface before then answers null.
  if (!drawing_ && surface) drawing_ = new QwiDraw(this, surface, opaque);
  return drawing_;
}

int QwiVisbase::DrawOn(QWidget* surface, const void* value, bool opaque) {
  QwiDraw* engine = EnsureDrawEngine(surface, opaque);
  // The engine is checked before the value, so a null value with no engine gives kNonceError.
  if (!engine) return kNonceError;
  if (!value) return kDomainError;
  return engine->Draw(value, true);
}

QWidget* QwiVisbase::DrawSurfaceFor(QWidget* control) {
  // A scroll area is drawn on its viewport, not on its frame.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) return area->viewport();
  return control;
}

QWidget* QwiVisbase::widget() const { return qobject_cast<QWidget*>(control_); }

// The parent's client area when it has one, else its control as a widget. Null for no parent or a
// control that is no widget.
QWidget* QwiVisbase::HolderFor(const QwiObj* parent) {
  if (!parent) return nullptr;
  if (QWidget* area = parent->ClientArea()) return area;
  return qobject_cast<QWidget*>(parent->control());
}

void QwiVisbase::ShowBuilt(QWidget* control) {
  QWidget* holder = control->parentWidget();
  // With no holder, or a hidden one, show() only marks the control to appear with its holder.
  if (!holder || !holder->isVisible()) {
    control->show();
    return;
  }
  // What show() does first, without showing: the style's polish, and a
  // control not sized yet outside a layout takes its size hint.
  control->ensurePolished();
  if (!control->testAttribute(Qt::WA_Resized) && !holder->layout()) {
    control->adjustSize();
    // adjustSize() sets WA_Resized. Clearing it again keeps the size counted as unset, as show()
    // would have left it.
    control->setAttribute(Qt::WA_Resized, false);
  }
}

void QwiVisbase::WatchControl() {
  if (control_) control_->installEventFilter(qwi_event_filter());
}

// Event numbers outside 1 … kQwiEventLimit−1 are ignored.
void QwiVisbase::Hook(int event) {
  if (event <= 0 || event >= kQwiEventLimit) return;
  hooked_.set(std::size_t(event));
  if (event == wi_event::onMouseMove)
    if (QWidget* w = widget()) {
      // A move without a button reaches no further than the innermost
      // widget under the mouse when that one does not track it: every
      // widget of the control tracks, so that a move over any of them
      // comes to the control (the widgets of other objects inside it are
      // theirs to track).
      w->setMouseTracking(true);
      // A part is tracked when it is marked as a watched part, belongs to no object, or belongs to
      // this one.
      for (QWidget* part : w->findChildren<QWidget*>())
        if (part->property(kWatchedPartProperty).toBool() || !from_control(part) || from_control(part) == this)
          part->setMouseTracking(true);
    }
}

void QwiVisbase::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::anchors,       wi_id::align,          wi_id::caption,       wi_id::visible,    wi_id::enabled,
        wi_id::size,          wi_id::extent,         wi_id::where,         wi_id::pointer,    wi_id::scale,
        wi_id::units,         wi_id::color,          wi_id::aquaadjust,    wi_id::dragsource, wi_id::droptarget,
        wi_id::sourceformats, wi_id::targetformats,  wi_id::autodraw,      wi_id::maxsize,    wi_id::minsize,
        wi_id::tooltip,       wi_id::show,           wi_id::hide,          wi_id::paint,      wi_id::click,
        wi_id::resize,        wi_id::screentoclient, wi_id::clienttoscreen})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onClick, wi_event::onDblClick, wi_event::onMouseUp, wi_event::onMouseDown,
                 wi_event::onMouseMove, wi_event::onShow, wi_event::onHide, wi_event::onDragStart, wi_event::onDragEnd,
                 wi_event::onDragOver, wi_event::onDragEnter, wi_event::onDragLeave, wi_event::onDragDrop})
    flags.events[std::size_t(ev)] = 1;
}

void QwiVisbase::ValidForClass(QwiValidFlags& flags) {
  // The base level's properties and events first, then this level's.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

// Here only onDblClick, the three drag events and onPaint are hooked. onPaint is hooked on the
// containing window as well.
void QwiVisbase::HookCallback(int event) {
  if (!control_) return;
  if (event == wi_event::onDblClick || event == wi_event::onDragStart || event == wi_event::onDragEnd ||
      event == wi_event::onDragDrop) {
    Hook(event);
  } else if (event == wi_event::onPaint) {
    Hook(wi_event::onPaint);
    if (auto* win = dynamic_cast<QwiVisbase*>(containing_window_)) win->Hook(wi_event::onPaint);
  }
}

void QwiVisbase::HookStandardCallbacks() {
  // The standard mouse callbacks need both a containing window and a control.
  if (!containing_window_ || !control_) return;
  for (int ev : {wi_event::onClick, wi_event::onMouseUp, wi_event::onMouseMove, wi_event::onMouseDown}) Hook(ev);
}

void QwiVisbase::ApplyVisible(bool show) {
  visible_ = show;
  // visible_ is set first, so the docking pass leaves a hidden control out and places a shown one.
  RequestAlign();  // docked, it takes its room or gives it back
  if (show) {
    // Shown before it was opened, the object only records that it is visible.
    if (opened_) {
      RaiseShowOrHide(true);
      ShowControl(true);
    }
    return;
  }
  // Hiding raises onHide even before the object was opened.
  EndModalState();
  RaiseShowOrHide(false);
  ShowControl(false);
}

void QwiVisbase::AnchorChildren(int old_width, int old_height, int new_width, int new_height) {
  // Sizes are subtracted in 64 bits and bounded. With no change on either axis, nothing moves.
  const int dw = qwi_bound_pixels(std::int64_t{new_width} - old_width, kQwiMaxPlace);
  const int dh = qwi_bound_pixels(std::int64_t{new_height} - old_height, kQwiMaxPlace);
  if (dw == 0 && dh == 0) return;
  for (QwiObj* c : children_) {
    auto* v = dynamic_cast<QwiVisbase*>(c);
    QWidget* w = v ? v->widget() : nullptr;
    // Windows and controls that are not visible objects are passed over too.
    if (!w || w->isWindow() || v->align_) continue;  // docked ones are docked again
    // One axis: position and length from the near and far anchors.
    // Worked in 64 bits and brought back within the bounds of a place and
    // a side, however far the control and the resize take it.
    auto axis = [](bool near_edge, bool far_edge, std::int64_t pos, std::int64_t len, std::int64_t old_total,
                   std::int64_t delta, int* out_pos, int* out_len) {
      std::int64_t p = pos, l = len;
      // Anchored at both edges, the control stretches by delta, never below 0. Anchored at the far
      // edge only, it moves by delta. Anchored at neither, its centre keeps its share of the
      // total: pos 10, len 20, old total 100, delta 100 gives 40 × 200 / 200 − 10 = 30, moving the
      // centre from 20 to 40. Anchored at the near edge only, it stays.
      if (near_edge && far_edge) l = std::max<std::int64_t>(0, len + delta);
      else if (far_edge) p = pos + delta;
      else if (!near_edge && old_total > 0) p = (2 * pos + len) * (old_total + delta) / (2 * old_total) - len / 2;
      *out_pos = qwi_bound_pixels(p, kQwiMaxPlace), *out_len = qwi_bound_pixels(l, kQwiMaxSide);
    };
    const QRect g = w->geometry();
    int x, y, width, height;
    // Bits 4 and 1 of anchors_ are the left and right edges, and bits 8 and 2 the top and bottom.
    axis(v->anchors_ & 4, v->anchors_ & 1, g.x(), g.width(), old_width, dw, &x, &width);
    axis(v->anchors_ & 8, v->anchors_ & 2, g.y(), g.height(), old_height, dh, &y, &height);
    w->setGeometry(x, y, width, height);
  }
}

QRect QwiVisbase::AlignArea() const {
  QWidget* holder = HolderFor(this);
  // With no holder, the area is empty.
  if (!holder) return {};
  if (QWidget* form = widget(); form && holder == ClientArea())
    return QRect(0, 0, form->width(), std::max(0, form->height() - MenuBarHeight()));
  if (auto* box = qobject_cast<QGroupBox*>(holder)) {
    // Inside the frame's border and below its title, as the style draws them.
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = box->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame;
    if (!box->title().isEmpty()) opt.subControls |= QStyle::SC_GroupBoxLabel;
    if (box->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, box);
  }
  return holder->contentsRect();
}

// aligning_ keeps a pass from starting inside another, for example from a child resized by this
// pass.
void QwiVisbase::AlignChildren(QwiVisbase* first) {
  if (aligning_ || deleting_ || docked_children_ == 0) return;
  QWidget* holder = HolderFor(this);
  if (!holder) return;
  struct Docked {
    QwiVisbase* v;
    QWidget* w;
  };
  std::vector<Docked> docked;
  for (QwiObj* c : children_) {
    auto* v = dynamic_cast<QwiVisbase*>(c);
    // A docked child takes part only when it is visible and its widget sits directly in the
    // holder, not as a window of its own.
    if (!v || !v->align_ || !v->visible_) continue;
    QWidget* w = v->widget();
    if (w && !w->isWindow() && w->parentWidget() == holder) docked.push_back({v, w});
  }
  if (docked.empty()) return;
  // The watcher is installed only on a client area, and only once, using the property as its mark.
  if (holder == ClientArea() && !holder->property(kClientAreaWatched).toBool()) {
    holder->installEventFilter(new ClientAreaWatcher(holder));
    holder->setProperty(kClientAreaWatched, true);
  }
  aligning_ = true;
  const QRect area = AlignArea();
  // What is left, its right and bottom edges exclusive.
  int top = area.top(), left = area.left(), bottom = area.top() + area.height(), right = area.left() + area.width();
  // Sides are taken in turn: top (1), bottom (3), left (2), right (4), then −1, which fills what
  // is left. Top and bottom controls therefore span the full width, and left and right ones take
  // only the height between them.
  for (const int side : {1, 3, 2, 4, -1}) {
    // Nearest the edge first: each control goes before the first one it
    // lies nearer the edge than.
    std::vector<Docked> order;
    for (const Docked& d : docked)
      if (d.v == first && d.v->align_ == side) order.push_back(d);
    for (const Docked& d : docked) {
      if (d.v->align_ != side || d.v == first) continue;
      const QRect g = d.w->geometry();
      // Sorted by insertion. At the bottom and right edges, a control goes before another that
      // shares its far edge.
      const auto nearer = [&g, side](const Docked& o) {
        const QRect h = o.w->geometry();
        switch (side) {
          case 1: return g.top() < h.top();
          case 3: return g.top() + g.height() >= h.top() + h.height();
          case 2: return g.left() < h.left();
          case 4: return g.left() + g.width() >= h.left() + h.width();
          default: return false;
        }
      };
      order.insert(std::find_if(order.begin(), order.end(), nearer), d);
    }
    for (const Docked& d : order) {
      QWidget* w = d.w;
      const QSize before = w->size();
      // What is left of the area. When that goes negative, the control keeps its own length, and
      // along its edge it always keeps its own depth.
      int width = right - left, height = bottom - top;
      if (width < 0 || side == 2 || side == 4) width = w->width();
      if (height < 0 || side == 1 || side == 3) height = w->height();
      int x = left, y = top;
      switch (side) {
        case 1: top += height; break;
        // Docked at the bottom, the remaining bottom moves up by the height, and the control is
        // placed there.
        case 3: y = bottom -= height; break;
        case 2: left += width; break;
        case 4: x = right -= width; break;
        default: break;
      }
      w->setGeometry(x, y, width, height);
      // Held to another size by its limits, it takes the room it has.
      const int dw = width - w->width(), dh = height - w->height();
      switch (side) {
        case 1: top -= dh; break;
        case 3: bottom += dh; break;
        case 2: left -= dw; break;
        case 4: right += dw; break;
        default: break;
      }
      // A docked control whose size changed docks its own children again.
      if (w->size() != before) d.v->AlignChildren();
    }
  }
  aligning_ = false;
}

void QwiVisbase::RequestAlign() {
  if (!align_) return;
  // The parent docks again with this object first on its side.
  if (auto* p = dynamic_cast<QwiVisbase*>(parent_)) p->AlignChildren(this);
}

int QwiVisbase::GetProperty(int id, void* result, int size) {
  QWidget* w = widget();
  double ph, pv, oh, ov;
  GetObjectScale(&ph, &pv, true);
  GetObjectScale(&oh, &ov, false);
  switch (id) {
    case wi_id::where: {
      if (!w) return kDomainError;
      const QRect g = w->geometry();
      // Top, left, height less the menu bar, and width, each divided by its scale.
      const double v[4] = {g.y() / pv, g.x() / ph, (g.height() - MenuBarHeight()) / pv, g.width() / ph};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::size:
    case wi_id::extent: {
      if (!w) return kDomainError;
      const double sv = id == wi_id::size ? ov : pv, sh = id == wi_id::size ? oh : ph;
      const double v[2] = {(w->height() - MenuBarHeight()) / sv, w->width() / sh};
      return return_n_floats(result, v, 2, size);
    }
    // With no widget, `enabled` reads 1.
    case wi_id::enabled: return return_boolean_scalar(result, w ? w->isEnabled() : 1);
    case wi_id::visible: return return_boolean_scalar(result, visible_);
    // At this level the caption always reads empty.
    case wi_id::caption: return qwi_return_text(result, size, "");
    case wi_id::dragsource:
    case wi_id::droptarget: {
      const auto& s = id == wi_id::dragsource ? drag_source_ : drop_target_;
      return qwi_return_text(result, size, s ? *s : "");
    }
    case wi_id::sourceformats:
    case wi_id::targetformats: {
      const auto& f = id == wi_id::sourceformats ? source_formats_ : target_formats_;
      if (!f) return qwi_return_text(result, size, "");
      return qwi_return_copy(result, size, *f, nullptr);
    }
    case wi_id::anchors: {
      // The four anchors in the order top, left, bottom, right, as 0 or 1, from bits 8, 4, 2 and
      // 1.
      const std::int32_t v[4] = {(anchors_ >> 3) & 1, (anchors_ >> 2) & 1, (anchors_ >> 1) & 1, anchors_ & 1};
      return qwi_return_integers(result, size, v, 4);
    }
    case wi_id::align: return return_integer_scalar(result, align_);
    case wi_id::pointer: return return_integer_scalar(result, pointer_);
    case wi_id::maxsize:
    case wi_id::minsize: {
      // A window's limits are kept for its form: its client area's are
      // those less the menu bar; a zero limit stays none.
      const int* s = id == wi_id::maxsize ? max_size_ : min_size_;
      // A zero limit reads as 0 and is not reduced by the menu bar.
      const double v[2] = {(s[0] ? s[0] - MenuBarHeight() : 0) / ov, s[1] / oh};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::autodraw: return return_boolean_scalar(result, autodraw_);
    case wi_id::tooltip: {
      const std::string tip = w ? unicode_to_font_text(w->toolTip()) : std::string();
      return return_translated_text(result, tip.c_str(), size);
    }
    // Reading `hide` hides the object. onHide is raised only when the object is opened, unlike
    // ApplyVisible.
    case wi_id::hide:
      EndModalState();
      visible_ = false;
      RequestAlign();
      if (opened_) {
        RaiseShowOrHide(false);
        ShowControl(false);
      }
      mark_set(6);
      return return_empty_matrix(result);
    case wi_id::paint:
      if (drawing_) drawing_->Refresh();
      if (w) paint_now(w);
      return return_empty_matrix(result);
    case wi_id::show:
      // A pending window is opened first. A Window that is enabled is also activated and given the
      // focus.
      system_->OpenPendingWindow();
      visible_ = true;
      RequestAlign();
      if (opened_) {
        RaiseShowOrHide(true);
        ShowControl(true);
        if (class_id_ == qwi_class::Window && w && w->isEnabled()) {
          w->activateWindow();
          w->setFocus();
        }
      }
      return return_empty_matrix(result);
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiVisbase::SetProperty(int id, const void* value) {
  QWidget* w = widget();
  double ph, pv, oh, ov;
  GetObjectScale(&ph, &pv, true);
  GetObjectScale(&oh, &ov, false);
  switch (id) {
    case wi_id::where: {
      std::int32_t px[4] = {0, 0, 0, 0};  // top, left, height, width
      int n = 0;
      // The value is checked even when there is no widget, and then nothing else is done.
      if (const int rc = qwi_read_where(value, pv, ph, px, &n)) return rc;
      if (!w) return 0;
      // Two numbers only move the control. Four also size it, with the menu bar added to the
      // height.
      if (n == 2) w->move(px[1], px[0]);
      else w->setGeometry(px[1], px[0], px[3], px[2] + MenuBarHeight());
      RequestAlign();
      return 0;
    }
    case wi_id::size:
    case wi_id::extent: {
      const double sv = id == wi_id::size ? ov : pv, sh = id == wi_id::size ? oh : ph;
      std::int32_t height = 0, width = 0;
      if (const int rc = qwi_read_sides(value, sv, sh, &height, &width)) return rc;
      // The menu bar is added to the height, as in `where`.
      if (w) w->resize(width, height + MenuBarHeight());
      RequestAlign();
      return 0;
    }
    case wi_id::enabled: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      if (w) w->setEnabled(f);
      return 0;
    }
    case wi_id::visible: {
      std::int32_t f;
      // −1, 0 and 1 are taken, and only 1 shows the object.
      if (!value || get_one_integer(value, &f) || f < -1 || f > 1) return kDomainError;
      ApplyVisible(f == 1);
      return 0;
    }
    // Any non-null caption is taken and not kept at this level.
    case wi_id::caption: return value ? 0 : kDomainError;
    case wi_id::sourceformats:
    case wi_id::targetformats: {
      if (!value) return kDomainError;
      auto& f = id == wi_id::sourceformats ? source_formats_ : target_formats_;
      // An empty value of any type (⍬, '', 0⍴⊂'') removes the formats.
      if (qwi_item_count(value) == 0) {
        f.reset();
        return 0;
      }
      if (!is_format_list(value)) return kDomainError;
      std::vector<std::uint8_t> copy;
      // A failed copy answers kFileIoError and keeps the old formats.
      if (qwi_copy_value(value, copy)) return kFileIoError;
      f = std::move(copy);
      return 0;
    }
    case wi_id::anchors: {
      std::int32_t v[4];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, v, 4, &n)) return rc;
      // Values are checked before their count, so (0 2) gives kDomainError and (1 0) gives
      // kLengthError.
      for (int i = 0; i < n; ++i)
        if (v[i] != 0 && v[i] != 1) return kDomainError;
      if (n != 4) return kLengthError;
      anchors_ = v[0] << 3 | v[1] << 2 | v[2] << 1 | v[3];
      return 0;
    }
    case wi_id::align: {
      std::int32_t a;
      if (!value || get_one_integer(value, &a) || a < -1 || a > 4) return kDomainError;
      const int was = align_;
      align_ = a;
      auto* p = dynamic_cast<QwiVisbase*>(parent_);
      // The parent's count changes only when the value crosses zero: 1 to 3 leaves it as it was.
      if (p && (was != 0) != (a != 0)) p->docked_children_ += a ? 1 : -1;
      // Turned from a top or bottom edge to a left or right one, or back:
      // its height becomes its width and its width its height.
      if (w && was > 0 && a > 0 && (was == 1 || was == 3) == (a == 2 || a == 4)) w->resize(w->height(), w->width());
      // Docked, or no longer: the parent docks its children again.
      if (p) p->AlignChildren(this);
      return 0;
    }
    case wi_id::pointer: {
      std::int32_t p;
      if (!value || get_one_integer(value, &p)) return kDomainError;
      Qt::CursorShape shape = Qt::ArrowCursor;
      const int reads = WrittenPointer(p, &shape);
      // The number is kept as it reads back. A number the table does not list unsets the cursor.
      pointer_ = reads;
      if (w) {
        if (reads) w->setCursor(QCursor(shape));
        else w->unsetCursor();
      }
      return 0;
    }
    case wi_id::maxsize:
    case wi_id::minsize: {
      double v[2];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_floats(value, v, 2, &n)) return rc;
      // Negative values are checked before the count, as with `anchors`.
      if ((n >= 1 && v[0] < 0) || (n == 2 && v[1] < 0)) return kDomainError;
      if (n != 2) return kLengthError;
      std::int32_t height = 0, width = 0;
      if (qwi_pixels(v[0], ov, kQwiMaxSide, &height) || qwi_pixels(v[1], oh, kQwiMaxSide, &width)) return kDomainError;
      // A window's limits are given for its client area: its form's take
      // the menu bar besides.
      int* s = id == wi_id::maxsize ? max_size_ : min_size_;
      // A zero height stays zero, meaning no limit, which sets QWIDGETSIZE_MAX for a maximum and 0
      // for a minimum.
      s[0] = height ? height + MenuBarHeight() : 0, s[1] = width;
      if (w) {
        if (id == wi_id::maxsize) w->setMaximumSize(s[1] ? s[1] : QWIDGETSIZE_MAX, s[0] ? s[0] : QWIDGETSIZE_MAX);
        else w->setMinimumSize(s[1], s[0]);
      }
      RequestAlign();
      return 0;
    }
    case wi_id::autodraw: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      autodraw_ = f;
      // Turning autodraw on replays the kept drawing and repaints the control.
      if (f && drawing_) drawing_->RequestReplay();
      if (f && w) w->update();
      return 0;
    }
    case wi_id::tooltip: {
      char tip[1024];
      if (!value) return kDomainError;
      // At most 1023 characters are read into the buffer.
      if (const int rc = get_translated_text(value, tip, 1023)) return rc;
      if (w) w->setToolTip(font_text_to_unicode(tip));
      return 0;
    }
    // Drawing passes no surface, so it works only through an engine already made.
    case wi_id::draw: return drawing_ ? DrawOn(nullptr, value) : kNonceError;  // an object that keeps no drawing
    case wi_id::screentoclient:
    case wi_id::clienttoscreen: {
      std::int32_t v[2];
      // The point is given and answered as (y x) in pixels. With no widget, it is answered
      // unchanged.
      if (const int rc = qwi_exact_integers(value, v, 2)) return rc;
      QPoint p(v[1], v[0]);
      if (w) p = id == wi_id::screentoclient ? w->mapFromGlobal(p) : w->mapToGlobal(p);
      // The answer goes to the System object's saved result. kFileIoError when no room can be had.
      void* area = system_->SetQwiResult(24);
      if (!area) return kFileIoError;
      return return_integer_pair(area, p.y(), p.x());
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
