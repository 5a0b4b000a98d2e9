/*
 * Implements the four ⎕WI shapes on one painted widget, TShapeChild, whose public fields hold the
 * pen, fill, corner, angle and line-end state that paintEvent reads. QwiShape builds that widget
 * with BuildControl and handles pensize, filled and color. RoundRect and Arc add rounding and
 * angle, converting between object units and pixels and storing only after every number has
 * passed. QwiLine keeps its start and extent in its own fields, and after each successful where,
 * size or extent write RethinkCoordinates recomputes the widget's geometry and line ends from
 * them.
 */
#include "wi/qwi_shapes.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_button.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

// The farthest a shape's pixel number may lie from 0: sums of two of them
// and a pen still fit 32 bits.
constexpr std::int32_t kMaxPixels = 1000000000;

// `units` × `scale` truncated into `*out`: 0, or kDomainError when it lies
// outside `low`…`high` (or is no number), `*out` unchanged.
int truncate_into(double units, double scale, double low, double high, std::int32_t* out) {
  const double v = std::trunc(units * scale);
  // Written as a negated range test so that a NaN product, which fails every comparison, is
  // refused too; e.g. 45.9 becomes 45 and −10.5 becomes −10, since trunc goes toward zero.
  if (!(v >= low && v <= high)) return kDomainError;
  *out = static_cast<std::int32_t>(v);
  return 0;
}
// Hands kMaxPixels to qwi_pixels as the bound, so rounding and Line numbers stay within the limit
// described above.
int truncate_pixels(double units, double scale, std::int32_t* out) { return qwi_pixels(units, scale, kMaxPixels, out); }

// A Qt angle in sixteenths of a degree, anticlockwise from three o'clock,
// of `degrees` clockwise from twelve o'clock: (90 − degrees) × 16, taken
// modulo one turn.
int qt_start_angle(std::int32_t degrees) {
  const std::int64_t turn = 360 * 16;
  // Worked in 64 bits so that negating INT32_MIN cannot overflow; e.g. 0 gives 1440 (twelve
  // o'clock), and 180 gives −1440, then 4320 (six o'clock) after the correction below.
  std::int64_t a = ((90 - std::int64_t{degrees}) % 360) * 16;
  if (a < 0) a += turn;
  return static_cast<int>(a);
}

// The Qt span of a clockwise sweep of `degrees`: −degrees × 16, at most one
// turn either way (a longer sweep draws nothing more, and would only cost
// the painter curve after curve).
int qt_span_angle(std::int32_t degrees) {
  const std::int64_t turn = 360 * 16;
  // E.g. 90 gives −1440, a clockwise quarter, and 1000 gives −16000, clamped to −5760.
  return static_cast<int>(std::clamp(-std::int64_t{degrees} * 16, -turn, turn));
}

}  // namespace

// ---- the shape control ----

TShapeChild::TShapeChild(QWidget* parent, int figure)
    : QWidget(parent), kind(figure), brush_colour(QPalette().color(QPalette::Base)) {
  resize(65, 65);
}

void TShapeChild::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A pen width of 0 is drawn as 1, so an outline is always visible.
  const int pen = std::max(pen_width, 1);
  p.setPen(QPen(pen_colour, pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(filled ? QBrush(pen_colour) : QBrush(Qt::NoBrush));
  // The outline's middle line, half a pen inside the control.
  const double inset = pen / 2.0;
  // E.g. a 65-pixel-wide control with pen 3 gets a box from 1.5 to 63.5, and the stroke then
  // covers pixels 0 to 65 exactly.
  const QRectF box(inset, inset, width() - pen, height() - pen);
  switch (kind) {
    case qwi_class::Rectangle:
      // A filled Rectangle paints the whole control and skips the outline, so the pen width does
      // not affect it.
      if (filled) p.fillRect(rect(), pen_colour);
      else p.drawRect(box);
      break;
    case qwi_class::RoundRect:
      p.drawRoundedRect(box, rounding_width / 2.0, rounding_height / 2.0, Qt::AbsoluteSize);
      break;
    case qwi_class::Line: {
      // Shifts both ends by half the margin so that the stroke sits inside the box that
      // RethinkCoordinates sized as extent + margin.
      const double m = line_margin / 2.0;
      p.drawLine(QPointF(line_start_x + m, line_start_y + m), QPointF(line_end_x + m, line_end_y + m));
      break;
    }
    case qwi_class::Arc:
      // Angles 0 0 are the default, so a new Arc shows a whole ellipse rather than an empty pie.
      if (start_angle == 0 && extent_angle == 0) p.drawEllipse(box);
      else p.drawPie(box, qt_start_angle(start_angle), qt_span_angle(extent_angle));
      break;
    default: break;
  }
}

// ---- the shapes' base ----

QwiShape::QwiShape(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {}

void QwiShape::BuildControl(QwiObj* parent, int class_id) {
  // Stored before the widget is built; the widget receives the same id as its figure.
  class_id_ = static_cast<std::uint8_t>(class_id);
  auto* s = new TShapeChild(HolderFor(parent), class_id);
  ShowBuilt(s);
  SetControl(s);
  WatchControl();
}

// Null when there is no control or the control is not a TShapeChild; the getters then answer the
// widget's defaults.
TShapeChild* QwiShape::shape() const { return dynamic_cast<TShapeChild*>(control_); }

void QwiShape::ValidAtThisLevel(QwiValidFlags& flags) {
  flags.properties[wi_id::pensize] = 1;
  flags.properties[wi_id::filled] = 1;
  flags.properties[wi_id::caption] = 0;
}

void QwiShape::ValidForClass(QwiValidFlags& flags) {
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiShape::GetProperty(int id, void* result, int size) {
  TShapeChild* s = shape();
  switch (id) {
    case wi_id::pensize: {
      const std::int32_t w = s ? s->pen_width : 1;
      return return_integer_pair(result, w, w);
    }
    case wi_id::filled: return return_boolean_scalar(result, s && s->filled);
    default: return QwiVisbase::GetProperty(id, result, size);
  }
}

int QwiShape::SetProperty(int id, const void* value) {
  TShapeChild* s = shape();
  switch (id) {
    case wi_id::pensize: {
      std::int32_t v[2];
      int n = 0;
      if (!value) return kDomainError;
      // Reads up to two integers, and only the first is used. Every check runs before anything is
      // stored, so a failure leaves the pen unchanged.
      if (const int rc = get_n_integers(value, v, 2, &n)) return rc;
      if (n == 0) return kLengthError;
      if (v[0] < 0) return kDomainError;
      if (s) {
        s->pen_width = v[0];
        s->update();
      }
      return 0;
    }
    case wi_id::filled: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      if (s) {
        s->filled = f != 0;
        s->update();
      }
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      if (s) {
        // Negative colour numbers select the defaults: a black pen, and the palette's base colour
        // for the brush.
        s->pen_colour = fg < 0 ? QColor(Qt::black) : qwi_colour(fg);
        s->brush_colour = bg < 0 ? QPalette().color(QPalette::Base) : qwi_colour(bg);
        s->update();
      }
      return 0;
    }
    default: return QwiVisbase::SetProperty(id, value);
  }
}

// ---- Rectangle ----

QwiRectangle::QwiRectangle(APLTask* task, std::string_view name, QwiObj* parent) : QwiShape(task, name, parent) {
  BuildControl(parent, qwi_class::Rectangle);
}

// ---- RoundRect ----

QwiRoundRect::QwiRoundRect(APLTask* task, std::string_view name, QwiObj* parent) : QwiShape(task, name, parent) {
  BuildControl(parent, qwi_class::RoundRect);
}

void QwiRoundRect::ValidAtThisLevel(QwiValidFlags& flags) { flags.properties[wi_id::rounding] = 1; }

void QwiRoundRect::ValidForClass(QwiValidFlags& flags) {
  QwiShape::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiRoundRect::GetProperty(int id, void* result, int size) {
  if (id != wi_id::rounding) return QwiShape::GetProperty(id, result, size);
  TShapeChild* s = shape();
  double h, v;
  GetObjectScale(&h, &v, false);
  // Converts pixels back into units by dividing by the scale, height first; with no control the
  // default 8 × 8 is reported.
  const double r[2] = {(s ? s->rounding_height : 8) / v, (s ? s->rounding_width : 8) / h};
  return return_n_floats(result, r, 2, size);
}

int QwiRoundRect::SetProperty(int id, const void* value) {
  if (id != wi_id::rounding) return QwiShape::SetProperty(id, value);
  double r[2];
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_floats(value, r, 2, &n)) return rc;
  if (n == 0) return kLengthError;
  // A single number sets both the height and the width of the corner ellipse.
  if (n == 1) r[1] = r[0];
  double h, v;
  GetObjectScale(&h, &v, false);
  std::int32_t height, width;
  if (const int rc = truncate_pixels(r[0], v, &height)) return rc;
  if (const int rc = truncate_pixels(r[1], h, &width)) return rc;
  // Both values are converted before either is stored, so a failure in the width leaves the height
  // as it was.
  if (TShapeChild* s = shape()) {
    s->rounding_height = height;
    s->rounding_width = width;
    s->update();
  }
  return 0;
}

// ---- Arc ----

QwiArc::QwiArc(APLTask* task, std::string_view name, QwiObj* parent) : QwiShape(task, name, parent) {
  BuildControl(parent, qwi_class::Arc);
}

void QwiArc::ValidAtThisLevel(QwiValidFlags& flags) { flags.properties[wi_id::angle] = 1; }

void QwiArc::ValidForClass(QwiValidFlags& flags) {
  QwiShape::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiArc::GetProperty(int id, void* result, int size) {
  if (id != wi_id::angle) return QwiShape::GetProperty(id, result, size);
  TShapeChild* s = shape();
  return return_integer_pair(result, s ? s->start_angle : 0, s ? s->extent_angle : 0);
}

int QwiArc::SetProperty(int id, const void* value) {
  if (id != wi_id::angle) return QwiShape::SetProperty(id, value);
  double a[2];
  int n = 0;
  if (!value) return kDomainError;
  if (const int rc = get_n_floats(value, a, 2, &n)) return rc;
  if (n != 2) return kLengthError;
  std::int32_t start, extent;
  // The limits of a 32-bit integer, with the scale 1, so the degrees are only truncated.
  constexpr double low = -2147483648.0, high = 2147483647.0;
  if (const int rc = truncate_into(a[0], 1.0, low, high, &start)) return rc;
  if (const int rc = truncate_into(a[1], 1.0, low, high, &extent)) return rc;
  if (TShapeChild* s = shape()) {
    s->start_angle = start;
    s->extent_angle = extent;
    s->update();
  }
  return 0;
}

// ---- Line ----

QwiLine::QwiLine(APLTask* task, std::string_view name, QwiObj* parent) : QwiShape(task, name, parent) {
  BuildControl(parent, qwi_class::Line);
  // The control as built is the Line: its place and size are the start
  // and extent, the line runs corner to corner, and it is placed only when
  // where, size or extent is written.
  if (TShapeChild* s = shape()) {
    // Taken from the control as built, so reading where before any write reports the control's own
    // place and size.
    start_y_ = s->y();
    start_x_ = s->x();
    extent_y_ = s->height();
    extent_x_ = s->width();
    // The line runs from 0 0 to the control's far corner; line_margin stays 1 until
    // RethinkCoordinates first runs.
    s->line_end_x = extent_x_;
    s->line_end_y = extent_y_;
  }
}

void QwiLine::RethinkCoordinates() {
  TShapeChild* s = shape();
  if (!s) return;
  // The pen is capped at 5 for the margin only; paintEvent still strokes with the full width.
  const int p = std::min(s->pen_width, 5);
  // One axis: the control's near edge and length, and the line's two ends.
  auto axis = [p](std::int32_t start, std::int32_t extent, int* edge, int* length, int* from, int* to) {
    // E.g. start 100, extent −40, p 3: the edge is 60, the length 43, and the line runs from 40 to
    // 0, so the line still ends at 60 and begins at 100.
    if (extent >= 0) {
      *edge = start, *length = extent + p, *from = 0, *to = extent;
    } else {
      *edge = start + extent, *length = p - extent, *from = -extent, *to = 0;
    }
  };
  int top, height, left, width;
  axis(start_y_, extent_y_, &top, &height, &s->line_start_y, &s->line_end_y);
  axis(start_x_, extent_x_, &left, &width, &s->line_start_x, &s->line_end_x);
  s->line_margin = p;
  s->setGeometry(left, top, width, height);
  s->update();
}

int QwiLine::GetProperty(int id, void* result, int size) {
  double h, v;
  switch (id) {
    case wi_id::where: {
      // where reports in the parent's units, following the true argument also used for extent.
      GetObjectScale(&h, &v, true);
      const double w[4] = {start_y_ / v, start_x_ / h, extent_y_ / v, extent_x_ / h};
      return return_n_floats(result, w, 4, size);
    }
    case wi_id::size:
    case wi_id::extent: {
      // size uses the object's own scale and extent the parent's, matching SetProperty's choice.
      GetObjectScale(&h, &v, id == wi_id::extent);
      const double e[2] = {extent_y_ / v, extent_x_ / h};
      return return_n_floats(result, e, 2, size);
    }
    default: return QwiShape::GetProperty(id, result, size);
  }
}

int QwiLine::SetProperty(int id, const void* value) {
  if (id != wi_id::where && id != wi_id::size && id != wi_id::extent) return QwiShape::SetProperty(id, value);
  double h, v;
  // where and extent are read in the parent's units, size in the object's own units.
  GetObjectScale(&h, &v, id != wi_id::size);
  // A start is a place, an extent a side.
  if (id == wi_id::where) {
    std::int32_t px[4] = {0, 0, 0, 0};
    int n = 0;
    if (const int rc = qwi_read_where(value, v, h, px, &n)) return rc;
    start_y_ = px[0], start_x_ = px[1];
    // Two numbers move only the start, and the extent is kept.
    if (n == 4) extent_y_ = px[2], extent_x_ = px[3];
  } else {
    std::int32_t height = 0, width = 0;
    if (const int rc = qwi_read_sides(value, v, h, &height, &width)) return rc;
    extent_y_ = height, extent_x_ = width;
  }
  // Runs only after a successful read, so a failed write neither moves the control nor changes its
  // line.
  RethinkCoordinates();
  return 0;
}

}  // namespace zema
