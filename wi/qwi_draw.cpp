/*
 * Records, replays and paints the drawing commands of a ⎕WI object. Draw parses a command, which
 * is a bare name, a name with its arguments, or a list of commands. Run hands it to Execute and,
 * when recording with autodraw on, keeps a copy of it with its group and its image cache in
 * recorded_. The drawing state (pen, brush, font, colours, raster op, scale) lives in st_.
 * DrawDefault resets it, and ReplayCommands resets it and then runs the recorded commands again,
 * skipping hidden groups. Pictures land on layer_, an ARGB image that QwiDrawLayer copies onto the
 * surface, or for a page on the page's own painter. A resize or show sets replay_pending_, and the
 * next paintEvent replays before it copies the layer.
 */
#include "wi/qwi_draw.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLayout>
#include <QPainterPath>
#include <QRegion>
#include <QPaintEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "host/array_image.h"
#include "host/build_profile.h"
#include "components/display_text.h"
#include "charts/chart.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/qwi_obj.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "wi/widget_values.h"

namespace zema {

// The widget that shows the layer: a child of the surface, lowest of its
// children (unless raised, QwiDraw::RaiseLayer), as large as the surface,
// transparent for the mouse. It follows the surface's size and paints the
// layer.
class QwiDrawLayer : public QWidget {
 public:
  // The widget lets the mouse through to the surface and skips background clearing, because
  // paintEvent copies the layer over every exposed pixel. It also starts watching the surface so
  // that it can follow the surface's size.
  QwiDrawLayer(QwiDraw* engine, QWidget* surface, bool opaque) : QWidget(surface), engine_(engine) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // An opaque layer is filled with the surface's background, so each pixel gets painted and Qt
    // need not clear anything first.
    if (opaque) setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(surface->rect());
    // Lowered below the surface's other children, so that controls on the surface stay above the
    // drawing until RaiseLayer raises it.
    lower();
    show();
    surface->installEventFilter(this);
  }

 protected:
  // Always answers false, so the surface still receives each event it is sent, resizes included.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parent() && e->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      // Lets the engine recompute a user scale for the new size and schedule a replay onto the
      // reallocated layer.
      engine_->SurfaceResized();
    }
    return false;
  }
  bool event(QEvent* e) override {
    // Coming into view is a repaint.
    if (e->type() == QEvent::Show) engine_->RequestReplay();
    // A scrolling surface moves its children with its contents: the layer
    // stays where the surface is.
    if (e->type() == QEvent::Move && pos() != QPoint(0, 0)) move(0, 0);
    return QWidget::event(e);
  }
  // A pending replay runs before the copy, so the image copied is the one the recorded commands
  // give at the current size. Only the exposed rectangle is copied, and SourceOver lets a
  // transparent layer show the surface beneath it.
  void paintEvent(QPaintEvent* e) override {
    engine_->ReplayIfPending();
    {
      QPainter p(this);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.drawImage(e->rect(), engine_->layer(), e->rect());
    }
    // Called after the copy, so the owner's paint handler runs once the layer is on screen, and
    // only for a repaint that Refresh or RequestReplay marked as due.
    engine_->Painted();
  }

 private:
  QwiDraw* engine_;
};

namespace {

// Lists inside lists deeper than this are refused (DOMAIN ERROR) rather
// than followed down the stack.
constexpr int kMostNesting = 64;
// Used by every angle conversion here, with angles in degrees counted counter-clockwise from the
// positive x axis.
constexpr double kRadiansPerDegree = 3.141592654 / 180.0;
// Text goes out in runs of at most this many characters.
constexpr std::size_t kRunLength = 510;
// Internal codes that break a run of text.
constexpr unsigned char kCr = 13, kLf = 10, kLf2 = 138, kReturn = 141, kBs = 8, kBs2 = 136, kFf = 140;

const std::uint8_t* bytes_of(const void* v) { return static_cast<const std::uint8_t*>(v); }
// Characters and nested arrays are excluded, so they fail any numeric argument with kDomainError.
bool is_numeric(const void* v) {
  const std::uint8_t t = ArrayImage(v).type();
  return t == kImageBool || t == kImageInt || t == kImageFloat;
}
// An integer or boolean matrix: a picture's colours.
bool is_colour_matrix(const void* v) {
  const ArrayImage a(v);
  return a.rank() == 2 && (a.type() == kImageInt || a.type() == kImageBool);
}

// Element `i` (below the count) of a simple numeric array.
double number_at(const void* v, std::size_t i) {
  // The width of an element follows the type: booleans are packed 32 to a word with the first
  // element in the highest bit, integers take 4 bytes and floats 8. For example, boolean element
  // 33 is read from the word at byte 4, shifted right by 31 − 1 = 30.
  const std::uint8_t* d = ArrayImage(v).data();
  switch (ArrayImage(v).type()) {
    case kImageBool: return (word_at(d, 4 * (i / 32)) >> (31 - i % 32)) & 1u;
    case kImageInt: return static_cast<std::int32_t>(word_at(d, 4 * i));
    default: {
      double x;
      std::memcpy(&x, d + 8 * i, 8);
      return x;
    }
  }
}

// One number: a simple numeric array of exactly one element. 0, else 12.
int read_number(const void* item, double* out) {
  // The rank is not checked, so a one-element vector or matrix reads as a number just as a scalar
  // does.
  if (!is_numeric(item) || qwi_item_count(item) != 1) return kDomainError;
  *out = number_at(item, 0);
  return 0;
}
// One integer (the near-integer rule). 0, else 12.
int read_integer(const void* item, std::int32_t* out) {
  double d;
  if (read_number(item, &d)) return kDomainError;
  // near_integer answers nonzero when the value is not close enough to an integer, and that
  // becomes kDomainError here.
  return near_integer(d, out) ? kDomainError : 0;
}

// A double toward zero within the 32-bit range (a NaN gives 0): the pixel
// of a coordinate, whatever its size.
double draw_clamp_truncate(double v) {
  // v == v is false only for NaN. For example, 3.7 gives 3, −3.7 gives −3 and 1e12 gives
  // 2147483647.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647.0;
  if (v <= -2147483648.0) return -2147483648.0;
  return std::trunc(v);
}
// A pixel coordinate within what the painter takes.
double limited(double v) { return std::clamp(v, -kDrawLimit, kDrawLimit); }

QColor draw_colour_of(std::int64_t rgb) {
  // The low byte is red, the next green and the third blue, and higher bits are dropped. So 255 is
  // pure red, 65280 pure green and 16711680 pure blue.
  const auto c = static_cast<std::uint32_t>(rgb) & 0xFFFFFFu;
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
// Three components 0–255 as a colour: 0, else 12.
int rgb_colour(const std::int32_t* c, QColor* out) {
  // Each component is checked before any is used, so a refused colour leaves `out` as it was.
  for (int i = 0; i < 3; ++i)
    if (c[i] < 0 || c[i] > 255) return kDomainError;
  *out = QColor(c[0], c[1], c[2]);
  return 0;
}

// An item that may be left empty: none (an empty array of any type), or
// one number. 0; 20 for more than one number; 12 for anything else.
int optional_number(const void* item, bool* given, double* out) {
  *given = false;
  // An empty array of a simple type means "not given". An empty nested array goes on to fail the
  // numeric test below.
  if (qwi_item_count(item) == 0 && ArrayImage(item).type() != kImageNested) return 0;
  if (!is_numeric(item)) return kDomainError;
  if (qwi_item_count(item) != 1) return kLengthError;
  *given = true;
  *out = number_at(item, 0);
  return 0;
}
int optional_integer(const void* item, bool* given, std::int32_t* out) {
  double d = 0;
  if (const int rc = optional_number(item, given, &d)) return rc;
  // A given value must also be a near-integer. When none is given, `out` is left untouched for the
  // caller's default.
  if (*given && near_integer(d, out)) return kDomainError;
  return 0;
}

// The host text of a command name, lower case: 0, 20 beyond 29
// characters, else the text reader's code.
int command_name(const void* item, std::string* out) {
  // A name is text of rank 0 or 1, at most 29 characters. It is lower-cased so that FindOp matches
  // names whatever their case, e.g. "Rect" as "rect".
  if (ArrayImage(item).type() != kImageChar || qwi_rank(item) > 1) return kDomainError;
  char name[32];
  if (const int rc = get_translated_text(item, name, 29)) return rc;
  *out = name;
  for (char& c : *out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return 0;
}

// Text as a painter draws it: internal characters out to the font, then
// through the one conversion to Unicode.
QString unicode_of(const std::string& internal) {
  // Each internal character is mapped through fontout before the single conversion to Unicode, the
  // same path that get_translated_text texts take elsewhere.
  std::string font(internal);
  for (char& c : font) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  return font_text_to_unicode(font);
}

// The lines of a text argument: a character scalar or vector (one line) or
// a matrix (one line a row). 0, else 12.
int text_lines(const void* item, std::vector<std::string>* lines, bool* matrix) {
  // Rows of a matrix are cut from the row-major data at the column count, trailing blanks
  // included. A 2 × 5 matrix gives two 5-character lines.
  if (ArrayImage(item).type() != kImageChar || qwi_rank(item) > 2) return kDomainError;
  const auto* d = reinterpret_cast<const char*>(ArrayImage(item).data());
  lines->clear();
  *matrix = qwi_rank(item) == 2;
  if (!*matrix) {
    lines->emplace_back(d, qwi_item_count(item));
    return 0;
  }
  // Lengths are taken from the array's shape, so a matrix with zero rows yields no lines and so no
  // text.
  const std::uint32_t rows = ArrayImage(item).length(0), cols = ArrayImage(item).length(1);
  for (std::uint32_t r = 0; r < rows; ++r) lines->emplace_back(d + std::size_t(r) * cols, cols);
  return 0;
}

// Liang–Barsky: the part of the segment a–b inside the drawing square;
// false when none is.
bool clip_segment(QPointF* a, QPointF* b) {
  // t0 is where the segment enters the square and t1 where it leaves. For example, with a = (−2L,
  // 0) and b = (0, 0), where L is kDrawLimit: dx is 2L, edge 0 gives t = −L / −2L = 0.5, so a
  // moves to (−L, 0).
  double t0 = 0, t1 = 1;
  const double dx = b->x() - a->x(), dy = b->y() - a->y();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a->x() + kDrawLimit, kDrawLimit - a->x(), a->y() + kDrawLimit, kDrawLimit - a->y()};
  for (int i = 0; i < 4; ++i) {
    // A segment parallel to this edge lies wholly outside when it starts beyond the edge, and
    // otherwise the edge does not cut it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // The start is kept because *a is overwritten before *b is computed from it.
  const QPointF start = *a;
  *a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
  *b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
  return true;
}

bool inside_limit(const QPointF& p) { return std::abs(p.x()) <= kDrawLimit && std::abs(p.y()) <= kDrawLimit; }

// Sutherland–Hodgman: the polygon cut to a rectangle (by default the drawing
// square), which leaves its pixels inside the rectangle as they were.
std::vector<QPointF> clip_polygon(const std::vector<QPointF>& in,
                                  const QRectF& within = QRectF(QPointF(-kDrawLimit, -kDrawLimit),
                                                                QPointF(kDrawLimit, kDrawLimit))) {
  // The edges are taken in order left, right, top, bottom. Even edges keep points at or beyond
  // their bound, odd edges points at or before it.
  std::vector<QPointF> poly = in, next;
  // Each edge of the rectangle: a coordinate (0 x, 1 y), its bound and side.
  for (int edge = 0; edge < 4; ++edge) {
    const bool vertical = edge < 2;
    const double bound = vertical ? (edge == 0 ? within.left() : within.right())
                                  : (edge == 2 ? within.top() : within.bottom());
    auto coord = [vertical](const QPointF& p) { return vertical ? p.x() : p.y(); };
    auto inside = [&](const QPointF& p) { return edge % 2 == 0 ? coord(p) >= bound : coord(p) <= bound; };
    next.clear();
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const QPointF& cur = poly[i];
      // The previous vertex wraps to the last one, so the closing edge of the polygon is cut like
      // the others.
      const QPointF& prev = poly[(i + poly.size() - 1) % poly.size()];
      const bool in_cur = inside(cur), in_prev = inside(prev);
      if (in_cur != in_prev) {
        // The crossing is computed only when the two ends lie on different sides, so the
        // denominator is never zero.
        const double t = (bound - coord(prev)) / (coord(cur) - coord(prev));
        const QPointF hit(prev.x() + t * (cur.x() - prev.x()), prev.y() + t * (cur.y() - prev.y()));
        // The clipped coordinate is set to the bound exactly rather than to the interpolated
        // value, so rounding cannot leave the point outside.
        next.push_back(vertical ? QPointF(bound, hit.y()) : QPointF(hit.x(), bound));
      }
      if (in_cur) next.push_back(cur);
    }
    poly.swap(next);
    // Once no vertex is left, the remaining edges have nothing to cut.
    if (poly.empty()) break;
  }
  return poly;
}

// The box of a figure from (l, t) to (r, b), its right column and bottom
// row outside it, within the drawing square; false when it holds no pixel.
bool figure_box(double l, double t, double r, double b, QRectF* box) {
  // Ends given in either order give the same box, so negative widths and heights from the scale
  // still draw.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  l = limited(l), t = limited(t), r = limited(r), b = limited(b);
  // Both sides must span at least one pixel. With l = 10 and r = 20 the box starts at 10 and is 9
  // wide, and its outlined pixels fill columns 10 through 19.
  if (r - l < 1 || b - t < 1) return false;
  *box = QRectF(l, t, r - l - 1, b - t - 1);
  return true;
}

// A one-pixel pen painting with a brush: the outline of a figure drawn
// without a pen, so that it covers what the outlined figure covers.
QPen brush_pen(const QBrush& brush) { return QPen(brush, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin); }

// The part of the line a–b inside the drawing square, with the painter's pen.
void draw_line(QPainter& p, QPointF a, QPointF b) {
  // Ends that coincide draw nothing.
  if (a == b) return;
  if (clip_segment(&a, &b)) p.drawLine(a, b);
}

// A box of one pixel is an empty rectangle, which Qt paints nothing for; its
// outline is then that pixel in the pen's colour, or without a pen in the
// brush's. Answers whether the box was such a pixel.
bool painted_as_one_pixel(QPainter& p, const QRectF& box) {
  // A zero-sized box arises when the figure spans exactly one pixel each way, r − l = 1 and b − t
  // = 1.
  if (box.width() != 0 || box.height() != 0) return false;
  if (p.pen().style() == Qt::NoPen) {
    if (p.brush().style() == Qt::NoBrush) return true;
    p.setPen(brush_pen(p.brush()));
  }
  p.drawPoint(box.topLeft());
  return true;
}

// Whether painting a pixel a second time with the same source leaves what
// the first time left (copy, black, white, or, and …; not xor and the like).
bool paints_the_same_twice(int op) {
  // These are the modes whose result does not depend on the destination, or that are idempotent
  // (and, or). Painting outline and fill over each other then changes nothing.
  switch (op) {
    case kRopBlack: case kRopMaskNotPen: case kRopNotCopy: case kRopMask: case kRopNop:
    case kRopMergeNotPen: case kRopCopy: case kRopMerge: case kRopWhite: return true;
    default: return false;
  }
}

// The part of the plane a figure in `box` keeps of its ellipse from `start`
// through `sweep` degrees (counter-clockwise, measured on the ellipse as the
// ends of an arc are): for a pie the wedge from the centre, for a chord the
// side of the line between the ends that holds the arc. Its edges go half a
// pixel right and down of the figure's lines, as the ellipse's pixels lie,
// and it is cut to `within`. False when the sweep is a whole turn or more
// (the whole figure is kept).
bool sweep_region(const QRectF& box, double start, double sweep, bool chord, const QRectF& within,
                  QPainterPath* region) {
  // Whole turns have no region, and the callers then draw the whole ellipse.
  if (std::abs(sweep) >= 360) return false;
  // The half pixel lines the region up with the ellipse's pixels, which lie right and down of its
  // geometric lines.
  const double cx = box.center().x() + 0.5, cy = box.center().y() + 0.5;
  const double rx = box.width() / 2, ry = box.height() / 2;
  // A point at `degrees` on the ellipse grown by `grow` pixels and times `times`.
  auto at = [&](double degrees, double grow, double times) {
    const double a = degrees * kRadiansPerDegree;
    return QPointF(cx + times * (rx + grow) * std::cos(a), cy - times * (ry + grow) * std::sin(a));
  };
  std::vector<QPointF> poly;
  // A pie's region starts at the centre, while a chord's starts at the arc's first end on the
  // ellipse, so the closing edge is the chord itself.
  poly.push_back(chord ? at(start, 0, 1) : QPointF(cx, cy));
  // Far enough out that every pixel of the ellipse within the sweep is inside.
  const int steps = std::max(1, int(std::ceil(std::abs(sweep) / 30)));
  for (int i = 0; i <= steps; ++i) poly.push_back(at(start + sweep * i / steps, 2, 2));
  if (chord) poly.push_back(at(start + sweep, 0, 1));
  // Cutting to `within` keeps the region's far points out of the painter's coordinate limits.
  poly = clip_polygon(poly, within);
  *region = QPainterPath();
  // Fewer than three points leave an empty path, which the callers take as "nothing of the figure
  // shows".
  if (poly.size() >= 3) region->addPolygon(QPolygonF(QList<QPointF>(poly.begin(), poly.end())));
  return true;
}

// Maps each raster op to the Qt composition mode of the same logic. Nop keeps the destination, and
// unknown codes paint normally.
QPainter::CompositionMode raster_mode(int op) {
  switch (op) {
    case kRopBlack: return QPainter::RasterOp_ClearDestination;
    case kRopNotMerge: return QPainter::RasterOp_NotSourceAndNotDestination;
    case kRopMaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case kRopNotCopy: return QPainter::RasterOp_NotSource;
    case kRopMaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case kRopNot: return QPainter::RasterOp_NotDestination;
    case kRopXor: return QPainter::RasterOp_SourceXorDestination;
    case kRopNotMask: return QPainter::RasterOp_NotSourceOrNotDestination;
    case kRopMask: return QPainter::RasterOp_SourceAndDestination;
    case kRopNotXor: return QPainter::RasterOp_NotSourceXorDestination;
    case kRopNop: return QPainter::CompositionMode_Destination;
    case kRopMergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case kRopMergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case kRopMerge: return QPainter::RasterOp_SourceOrDestination;
    case kRopWhite: return QPainter::RasterOp_SetDestination;
    default: return QPainter::CompositionMode_SourceOver;  // kRopCopy
  }
}

// Without a screen, 96 dots per inch are assumed.
double screen_dpi_y() {
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInchY();
  return 96.0;
}

// An image file named by a text argument (at most 259 characters): 0 and
// the image, or the text reader's code; a file that cannot be read leaves
// `image` null.
int read_image_file(const void* item, QImage* image) {
  // The name goes through the display-text conversion to Unicode before the reader opens it.
  // QImageReader::read answers a null image on failure.
  char name[260];
  if (const int rc = get_translated_text(item, name, 259)) return rc;
  QImageReader reader(font_text_to_unicode(name));
  *image = reader.read();
  return 0;
}

// ---- building results ----

// An enclosed value: a nested scalar holding `item`.
QwiItemImage enclosed_image(const void* item) {
  // The 16-byte header carries the total size at offset 4 and the nested type at byte 8. The item
  // follows it whole, and its first word is then zeroed as Run zeroes that of recorded commands.
  const std::uint32_t n = qwi_value_size(item);
  QwiItemImage a(16 + std::size_t(n), 0);
  put_word(a.data(), 4, static_cast<std::uint32_t>(a.size()));
  a[8] = kImageNested;
  put_word(a.data(), 12, 16);
  std::memcpy(a.data() + 16, item, n);
  put_word(a.data(), 16, 0);
  return a;
}
QwiItemImage integer_scalar_image(std::int32_t v) {
  QwiItemImage a(16, 0);
  return_integer_scalar(a.data(), v);
  return a;
}
// An empty nested vector carrying `prototype` behind its shape.
QwiItemImage empty_nested_image(const QwiItemImage& prototype) {
  // The prototype follows the header, so an empty vector still tells what an item would look like.
  QwiItemImage a(16 + prototype.size(), 0);
  put_word(a.data(), 4, static_cast<std::uint32_t>(a.size()));
  a[8] = kImageNested;
  a[10] = 4;
  std::memcpy(a.data() + 16, prototype.data(), prototype.size());
  return a;
}
// Writes `image` as the owner's saved result: 0, or 68 without memory.
int save_result(QwiObj* owner, const QwiItemImage& image) {
  // The result area is asked for 8 bytes more than the image, and the image is copied to its
  // start.
  void* area = owner->system()->SetQwiResult(static_cast<int>(image.size()) + 8);
  if (!area) return kFileIoError;
  std::memcpy(area, image.data(), image.size());
  return 0;
}

}  // namespace

// ---- the command table ----

enum class QwiDraw::Op {
  // NotAvailable stands for names that are known but not implemented.
  State, Reset, Copy, GetBitmap, Clear, Default, Line, Poly, Seg, Rect, Ellipse, Circle, Chord, Text,
  TextSize, Bitmap, Pen, Brush, Colour, Font, Mode, Scale, Group, DeleteGroup, DisableGroup, EnableGroup,
  NotAvailable,
};

// The table is searched linearly with the lower-cased name. Several names share an op (textsize
// and ?text; bitmap, icon and picture; color and colour). point, clip and window are found, but
// Run answers them with kNonceError.
bool QwiDraw::FindOp(const std::string& name, Op* out) {
  static const struct {
    const char* name;
    Op op;
  } rows[] = {
      {"state", Op::State},       {"reset", Op::Reset},         {"copy", Op::Copy},
      {"getbitmap", Op::GetBitmap}, {"clear", Op::Clear},       {"default", Op::Default},
      {"line", Op::Line},         {"poly", Op::Poly},           {"seg", Op::Seg},
      {"rect", Op::Rect},         {"ellipse", Op::Ellipse},     {"circle", Op::Circle},
      {"chord", Op::Chord},       {"text", Op::Text},           {"textsize", Op::TextSize},
      {"?text", Op::TextSize},    {"bitmap", Op::Bitmap},       {"icon", Op::Bitmap},
      {"picture", Op::Bitmap},    {"pen", Op::Pen},             {"brush", Op::Brush},
      {"color", Op::Colour},      {"colour", Op::Colour},       {"font", Op::Font},
      {"mode", Op::Mode},         {"scale", Op::Scale},         {"group", Op::Group},
      {"deletegroup", Op::DeleteGroup}, {"disablegroup", Op::DisableGroup}, {"enablegroup", Op::EnableGroup},
      {"point", Op::NotAvailable}, {"clip", Op::NotAvailable},  {"window", Op::NotAvailable},
  };
  for (const auto& r : rows)
    if (name == r.name) {
      *out = r.op;
      return true;
    }
  return false;
}

struct QwiDraw::Command {
  const void* array;  // a nested vector, or a simple character vector (the name alone)
  std::uint32_t n;    // items, the name included
  // Item 0 is the name itself, so arguments are items 1 to n − 1. A bare name has n = 1, and no
  // argument is ever asked for.
  const void* item(std::uint32_t i) const { return qwi_nested_item(array, i); }
};

// ---- life ----

QwiDraw::QwiDraw(QwiObj* owner, QWidget* surface, bool opaque)
    : owner_(owner), surface_(surface), opaque_(opaque), canvas_(&layer_) {
  // The owner's scale is read before DrawDefault, which copies it into the state.
  owner_->GetObjectScale(&default_x_scale_, &default_y_scale_, false);
  DrawDefault(true);
  const QSize size = SurfaceSize();
  // SurfaceSize is at least 1 × 1, so the layer is never a null image.
  layer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  layer_.fill(opaque_ ? SurfaceBackground() : QColor(Qt::transparent));
  // A drawing engine without a surface has no widget, and its layer is painted only through
  // DrawToCanvas and queries.
  if (surface) layer_widget_ = new QwiDrawLayer(this, surface, opaque);
}

// A page draws through the page's painter while a job is open. Until then its commands fall on
// this 1 × 1 transparent layer.
QwiDraw::QwiDraw(QwiObj* owner, QwiDrawPage* page)
    : owner_(owner), page_(page), surface_(nullptr), opaque_(false), canvas_(&layer_) {
  owner_->GetObjectScale(&default_x_scale_, &default_y_scale_, false);
  DrawDefault(true);
  layer_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
  layer_.fill(Qt::transparent);
}

// The painter is ended before the layer it paints on goes away. The widget is deleted with the
// engine because its filter and paint callbacks call back through engine_.
QwiDraw::~QwiDraw() {
  EndPainting();
  delete layer_widget_.data();
}

// A page answers its page size, and an engine without a surface answers its layer's size.
QSize QwiDraw::SurfaceSizeNow() const {
  if (page_) return page_->PageSize();
  if (!surface_) return layer_.size();
  // A hidden window's layout has not placed its client area yet: it does
  // so now, as showing would.
  QWidget* top = surface_->window();
  // The layout is activated only for a hidden top-level window, so a visible one is never laid out
  // again here.
  if (!top->isVisible() && top->layout()) top->layout()->activate();
  return surface_->size();
}

// Each side is raised to at least 1, because an image with a zero side is null.
QSize QwiDraw::SurfaceSize() const {
  const QSize s = SurfaceSizeNow();
  return QSize(std::max(s.width(), 1), std::max(s.height(), 1));
}

// The surface's background role colour, so an opaque layer matches what the surface would show.
// Without a surface it is white.
QColor QwiDraw::SurfaceBackground() const {
  if (!surface_) return QColor(Qt::white);
  return surface_->palette().color(surface_->backgroundRole());
}

// ---- conversions ----

std::int32_t QwiDraw::UserXtoPixels(double x) const {
  // Chart units apply only when both the scale command chose them and a chart supplied them.
  // Otherwise pixels are value × scale + origin, truncated: x = 2.5 with scale 10 and origin 5
  // gives 30.
  if (st_.chart_units && chart_units_) return chart_units_->UserXtoPixels(x);
  return static_cast<std::int32_t>(draw_clamp_truncate(x * st_.x_scale + st_.x_origin));
}
std::int32_t QwiDraw::UserYtoPixels(double y) const {
  if (st_.chart_units && chart_units_) return chart_units_->UserYtoPixels(y);
  return static_cast<std::int32_t>(draw_clamp_truncate(y * st_.y_scale + st_.y_origin));
}
std::int32_t QwiDraw::UserWidthtoPixels(double w) const {
  if (st_.chart_units && chart_units_) return chart_units_->UserWidthtoPixels(w);
  return static_cast<std::int32_t>(draw_clamp_truncate(w * st_.x_scale));
}
std::int32_t QwiDraw::UserHeighttoPixels(double h) const {
  if (st_.chart_units && chart_units_) return chart_units_->UserHeighttoPixels(h);
  return static_cast<std::int32_t>(draw_clamp_truncate(h * st_.y_scale));
}

// A linear search, since few groups are ever hidden.
bool QwiDraw::IsHiddenGroup(std::int32_t group) const {
  return std::find(hidden_.begin(), hidden_.end(), group) != hidden_.end();
}

// ---- painting ----

QPaintDevice* QwiDraw::metrics_device() const {
  // While a page job is active, font metrics come from the page's device, so text sizes match the
  // page resolution rather than the screen's.
  if (page_ && canvas_ == &layer_)
    if (QPainter* p = page_->PagePainter(); p && p->isActive()) return p->device();
  return canvas_;
}

// The engine's painter is begun lazily on canvas_. It is restarted whenever canvas_ has changed
// since it was begun, since a QPainter paints on one device only.
QPainter& QwiDraw::painter() {
  // A page's drawing goes straight onto the page; with no job open it
  // falls on the engine's own 1 × 1 layer, which nobody sees.
  if (page_ && canvas_ == &layer_)
    if (QPainter* p = page_->PagePainter(); p && p->isActive()) return *p;
  if (painted_ != canvas_ || !painter_.isActive()) {
    EndPainting();
    painter_.begin(canvas_);
    // Antialiasing stays off so that figures cover whole pixels, which the raster ops and
    // FillFigure's pixel mask rely on.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painted_ = canvas_;
  }
  // layer_touched_ tells the outermost Draw to schedule one widget update when it ends.
  if (canvas_ == &layer_) layer_touched_ = true;
  return painter_;
}

void QwiDraw::EndPainting() {
  if (painter_.isActive()) painter_.end();
  painted_ = nullptr;
}

// Style −2 is a pattern image. Styles 0 to 7 index the table, and values outside are clamped, so 9
// draws as the last style.
QBrush QwiDraw::current_brush() const {
  if (st_.brush_style == -2) return QBrush(st_.brush_pattern);
  static constexpr Qt::BrushStyle kStyles[] = {Qt::NoBrush,      Qt::SolidPattern,  Qt::HorPattern,  Qt::VerPattern,
                                               Qt::FDiagPattern, Qt::BDiagPattern,  Qt::CrossPattern, Qt::DiagCrossPattern};
  return QBrush(st_.brush_colour, kStyles[std::clamp(st_.brush_style, 0, 7)]);
}

// Pen, brush and mode are set again on every use, because text output and bitmaps change them on
// the same shared painter.
QPainter& QwiDraw::shape_painter() {
  QPainter& p = painter();
  p.setPen(st_.pen);
  p.setBrush(current_brush());
  p.setBackgroundMode(Qt::TransparentMode);
  p.setCompositionMode(raster_mode(st_.raster_op));
  return p;
}

// Pages keep their own size. A new layer holds undefined pixels, so a replay is marked pending;
// the active painter is ended first, as it must not outlive its device.
void QwiDraw::SyncLayer() {
  if (page_) return;
  const QSize size = SurfaceSize();
  if (layer_widget_ && layer_widget_->size() != size) layer_widget_->setGeometry(QRect(QPoint(0, 0), size));
  if (layer_.size() == size) return;
  if (painted_ == &layer_) EndPainting();
  layer_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
  replay_pending_ = true;
}

// The replay always draws on the layer, whatever canvas_ was, and canvas_ is restored afterwards.
void QwiDraw::RepaintLayer() {
  SyncLayer();
  replay_pending_ = false;
  QImage* const saved = canvas_;
  canvas_ = &layer_;
  if (painted_ == &layer_) EndPainting();
  layer_.fill(opaque_ ? SurfaceBackground() : QColor(Qt::transparent));
  // Without autodraw nothing was recorded, so the layer is only cleared.
  const bool replay = owner_->autodraw();
  if (replay) {
    ReplayCommands();
    ++replays_;
  }
  EndPainting();
  canvas_ = saved;
  if (replay && replay_observer_) replay_observer_();
}

// Replays at once, then marks the repaint as due so that Painted calls the owner's paint handler
// after the next paint.
void QwiDraw::Refresh() {
  RepaintLayer();
  repaint_due_ = true;
  if (layer_widget_) layer_widget_->update();
}

// A chart draws these commands itself through its own units, so the layer widget is hidden.
void QwiDraw::DrawForChart(ChartUnits* units) {
  chart_units_ = units;
  if (layer_widget_) layer_widget_->hide();
}

// Unlike Refresh, the replay waits for the next paintEvent, so several requests in a row cost one
// replay.
void QwiDraw::RequestReplay() {
  replay_pending_ = repaint_due_ = true;
  if (layer_widget_) layer_widget_->update();
}

// Clearing replay_pending_ lets the given image show as it is until the next request. A null image
// leaves the layer null.
void QwiDraw::SetLayer(const QImage& image) {
  if (painted_ == &layer_) EndPainting();
  layer_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  replay_pending_ = false;
}

void QwiDraw::Painted() {
  if (!repaint_due_) return;
  repaint_due_ = false;
  owner_->OnPaintHandler();
}

// A replay is never started inside a Draw (depth_ above 0), so a running command is not wiped
// halfway through.
void QwiDraw::ReplayIfPending() {
  SyncLayer();
  if (replay_pending_ && depth_ == 0) RepaintLayer();
}

void QwiDraw::RaiseLayer() {
  if (layer_widget_) layer_widget_->raise();
}

// A user scale is recomputed first, so the replay maps the recorded coordinates to the new size.
void QwiDraw::SurfaceResized() {
  if (st_.user_scale_set) RethinkScale();
  SyncLayer();
  RequestReplay();
}

// DrawDefault(false) keeps the current group. Raising depth_ keeps nested Draw calls from acting
// as outermost calls, and in_replay_ keeps text runs from being recorded. Each command is drawn
// with its own cache, so images are not read again, and the codes of failing commands are ignored.
void QwiDraw::ReplayCommands() {
  DrawDefault(false);
  ++depth_;
  ++in_replay_;
  for (QwiRecordedCommand& r : recorded_) {
    if (IsHiddenGroup(r.group)) continue;
    Draw(r.command.data(), false, true, &r.cache);
  }
  --in_replay_;
  --depth_;
}

void QwiDraw::DrawToCanvas(QImage* canvas) {
  // The state and group are saved and restored, so drawing the recorded commands onto another
  // image leaves the live drawing state as it was.
  const State saved_state = st_;
  const std::int32_t saved_group = current_group_;
  QImage* const saved_canvas = canvas_;
  canvas_ = canvas;
  ReplayCommands();
  EndPainting();
  canvas_ = saved_canvas;
  st_ = saved_state;
  current_group_ = saved_group;
}

// ---- defaults, reset, scale ----

void QwiDraw::DrawDefault(bool reset_group) {
  // The default font is 10 points. At 96 dots per inch that is round(10 × 96 / 72) = 13 pixels.
  if (reset_group) current_group_ = 0;
  st_.pen = QPen(QColor(Qt::black), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  st_.brush_style = 1;
  st_.brush_colour = QColor(Qt::white);
  st_.brush_pattern = QImage();
  st_.text_background = QColor(Qt::white);
  QFont f(font_text_to_unicode("Arial"));
  f.setPixelSize(std::max(1, int(std::lround(10 * (page_ ? page_->PageDpiY() : screen_dpi_y()) / 72))));
  f.setBold(false), f.setItalic(false), f.setUnderline(false), f.setStrikeOut(false);
  st_.font = f;
  st_.text_colour = QColor(Qt::black);
  st_.text_angle = 0;
  st_.transparent_text = true;
  st_.raster_op = kRopCopy;
  st_.x_origin = st_.y_origin = 0;
  st_.x_scale = default_x_scale_;
  st_.y_scale = default_y_scale_;
  st_.user_scale_active = false;
  st_.chart_units = false;
  // On a page the origin moves back by the unprintable margin, so user (0, 0) is the paper's
  // corner rather than the printable area's.
  if (page_) {
    const QPoint off = page_->Unprintable();
    st_.x_origin -= off.x();
    st_.y_origin -= off.y();
  }
}

// Clears records and hidden groups, drops any user scale, restores the defaults with group 0 and
// repaints at once.
void QwiDraw::DrawReset() {
  recorded_.clear();
  hidden_.clear();
  hidden_.shrink_to_fit();
  st_.user_scale_set = false;
  DrawDefault(true);
  Refresh();
}

// Maps the user rectangle onto the surface. A surface 400 pixels wide with user width 100 and left
// 10 gives an x scale of 4 and an x origin of −40, so user x 10 lands on pixel 0.
void QwiDraw::RethinkScale() {
  if (!st_.user_scale_active) return;
  // Without a surface or page the size comes from the canvas, as during DrawToCanvas.
  const QSize s = surface_ || page_ ? SurfaceSizeNow() : canvas_->size();
  st_.x_scale = s.width() / st_.user_width;
  st_.y_scale = s.height() / st_.user_height;
  st_.y_origin = -st_.y_scale * st_.user_top;
  st_.x_origin = -st_.x_scale * st_.user_left;
  if (page_) {
    const QPoint off = page_->Unprintable();
    st_.x_origin -= off.x();
    st_.y_origin -= off.y();
  }
}

// ---- dispatch ----

int QwiDraw::Draw(const void* command, bool record, bool replaying, QwiDrawCache* cache) {
  if (!command) return kDomainError;
  // Each nesting level adds to depth_, so lists nested too deeply are refused here rather than
  // recursing further.
  if (depth_ >= kMostNesting) return kDomainError;
  // Only a top-level call from outside a replay does the per-call setup and cleanup.
  const bool outermost = depth_ == 0 && !replaying;
  if (outermost) {
    // A repaint still due comes first, so that it does not wipe what this
    // call draws.
    ReplayIfPending();
    // Each outermost call draws on the layer, and runs_cleared_ lets its first text run replace
    // the runs kept from earlier calls.
    canvas_ = &layer_;
    runs_cleared_ = false;
  }
  ++depth_;
  // The guard runs on every return path. At the end of the outermost call it ends painting, so the
  // layer is complete, and schedules a single widget update if the layer was painted.
  struct Leave {
    QwiDraw* d;
    bool outermost;
    ~Leave() {
      --d->depth_;
      if (outermost) {
        d->EndPainting();
        if (d->layer_touched_ && d->layer_widget_) d->layer_widget_->update();
        d->layer_touched_ = false;
      }
    }
  } leave{this, outermost};

  const std::uint8_t type = ArrayImage(command).type();
  const int rank = qwi_rank(command);
  // Only the six argument-less commands may come as a bare name. Others need a list.
  if (type == kImageChar) {
    // A command without arguments.
    if (rank > 1) return kDomainError;
    std::string name;
    if (const int rc = command_name(command, &name)) return rc;
    Op op;
    if (!FindOp(name, &op)) return kDomainError;
    if (op != Op::State && op != Op::Reset && op != Op::Copy && op != Op::GetBitmap && op != Op::Clear &&
        op != Op::Default)
      return kDomainError;
    return Run(op, Command{command, 1}, record, replaying, cache);
  }
  if (type != kImageNested) return kDomainError;
  // A nested scalar is unwrapped once, and only a text or a nested vector may be inside it.
  if (rank == 0) {
    // A nested scalar stands for its item, a command or a list.
    const void* item = qwi_nested_item(command, 0);
    const bool text = ArrayImage(item).type() == kImageChar && qwi_rank(item) <= 1;
    const bool list = ArrayImage(item).type() == kImageNested && qwi_rank(item) == 1;
    if (!text && !list) return kDomainError;
    return Draw(item, record, replaying, cache);
  }
  if (rank >= 2) return kRankError;
  const std::uint32_t n = qwi_item_count(command);
  // An empty list draws nothing and answers 0.
  if (n == 0) return 0;
  const void* first = qwi_nested_item(command, 0);
  // A nested first item makes this a list of commands. Each is drawn with its own new cache, and
  // the first failure stops the list, leaving the earlier ones drawn and recorded.
  if (ArrayImage(first).type() == kImageNested) {
    for (std::uint32_t i = 0; i < n; ++i)
      if (const int rc = Draw(qwi_nested_item(command, i), record, false, nullptr)) return rc;
    return 0;
  }
  std::string name;
  if (const int rc = command_name(first, &name)) return rc;
  Op op;
  if (!FindOp(name, &op)) return kDomainError;
  return Run(op, Command{command, n}, record, replaying, cache);
}

// The queries and group commands change nothing that a replay would redo, so only drawing and
// state commands and Group are recorded.
int QwiDraw::Run(Op op, const Command& c, bool record, bool replaying, QwiDrawCache* cache) {
  if (op == Op::NotAvailable) return kNonceError;
  const bool query = op == Op::State || op == Op::Reset || op == Op::Copy || op == Op::GetBitmap ||
                     op == Op::TextSize || op == Op::Group || op == Op::DeleteGroup || op == Op::DisableGroup ||
                     op == Op::EnableGroup;
  const bool recorded_kind = !query || op == Op::Group;
  QwiDrawCache fresh;
  // Without a record's cache, images go into a local cache that is discarded unless the command is
  // recorded.
  QwiDrawCache& images = cache ? *cache : fresh;
  int rc;
  if (record && !query && IsHiddenGroup(current_group_)) {
    // The group is hidden: the command is skipped and only recorded; its
    // arguments are looked at when the group shows (a replay passes over
    // the commands that fail).
    rc = 0;
  } else {
    rc = Execute(op, c, record, replaying, images);
  }
  if (rc) return rc;
  // Recording needs autodraw as well, so without it nothing is ever replayed.
  if (record && recorded_kind && owner_->autodraw()) {
    try {
      QwiRecordedCommand r;
      const auto* b = bytes_of(c.array);
      // The whole command array is copied, so a replay does not depend on the caller's value.
      r.command.assign(b, b + qwi_value_size(c.array));
      put_word(r.command.data(), 0, 0);
      r.group = current_group_;
      // The images read while executing move into the record, where replays reuse them.
      r.cache = std::move(images);
      recorded_.push_back(std::move(r));
    } catch (const std::bad_alloc&) {
      return kFileIoError;
    }
  }
  return 0;
}

int QwiDraw::Execute(Op op, const Command& c, bool record, bool replaying, QwiDrawCache& cache) {
  // The commands without arguments take none: a list led by such a name
  // (its items taken for arguments) is refused rather than run as the name.
  const bool bare = op == Op::State || op == Op::Reset || op == Op::Copy || op == Op::GetBitmap || op == Op::Clear ||
                    op == Op::Default;
  // A bare command given with arguments answers kLengthError.
  if (bare && c.n > 1) return kLengthError;
  switch (op) {
    case Op::State: return DrawState();
    case Op::Reset: DrawReset(); return 0;
    case Op::Copy: return DrawGetBitmap(true);
    case Op::GetBitmap: return DrawGetBitmap(false);
    case Op::Clear: Clear(); return 0;
    case Op::Default: DrawDefault(false); return 0;
    case Op::Line:
    case Op::Poly:
    case Op::Seg: return DrawLines(c, op);
    case Op::Rect:
    case Op::Ellipse:
    case Op::Circle:
    case Op::Chord: return DrawFigures(c, op);
    case Op::Text: return DrawText(c);
    case Op::TextSize: return DrawTextSize(c);
    case Op::Bitmap: return DrawBitmap(c, cache);
    case Op::Pen: return SetPen(c);
    case Op::Brush: return SetBrush(c, cache);
    case Op::Colour: return SetColour(c);
    case Op::Font: return SetFont(c);
    case Op::Mode: return SetMode(c);
    case Op::Scale: return SetScale(c);
    case Op::Group:
      if (c.n != 2) return kLengthError;
      {
        std::int32_t g;
        if (read_integer(c.item(1), &g) || g < 0) return kDomainError;
        // The current group changes only on a live, recorded call. Replays skip it, since each
        // record already carries its group.
        if (record && !replaying) current_group_ = g;
      }
      return 0;
    case Op::DeleteGroup:
    case Op::DisableGroup:
    case Op::EnableGroup: return GroupCommand(c, op);
    case Op::NotAvailable: return kNonceError;
  }
  // Reached only with an op value outside the enumeration.
  return kDomainError;
}

// ---- shapes ----

void QwiDraw::Clear() {
  // Clearing a page's drawing starts a new page rather than painting over it.
  if (page_ && canvas_ == &layer_) {
    page_->NewPage();
    return;
  }
  QPainter& p = painter();
  // The fill uses the current brush with normal composition, whatever the mode.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.fillRect(QRect(QPoint(0, 0), canvas_->size()), current_brush());
}

// Each argument is a numeric matrix, column 0 holding y and column 1 holding x. Line draws a
// polyline, Poly a filled odd-even polygon, and Seg one polyline per row through its pairs.
int QwiDraw::DrawLines(const Command& c, Op op) {
  for (std::uint32_t i = 1; i < c.n; ++i) {
    const void* m = c.item(i);
    if (qwi_rank(m) != 2) return kRankError;
    if (!is_numeric(m)) return kDomainError;
    const std::uint32_t rows = ArrayImage(m).length(0), cols = ArrayImage(m).length(1);
    if (op == Op::Seg) {
      if (cols % 2) return kLengthError;
      // A Seg matrix with fewer than two points per row ends the whole command, leaving later
      // items unread.
      if (cols < 4) return 0;  // ends the command
    } else if (cols != 2) {
      return kLengthError;
    }
    const std::uint32_t least = op == Op::Poly ? 3 : 2;
    // Line needs 2 rows and Poly 3. Shorter matrices are skipped, and the next item is still
    // drawn.
    if (op != Op::Seg && rows < least) continue;
    auto point = [&](std::size_t at) {
      // The element at `at` is y and the next one x, both converted to pixels.
      return QPointF(UserXtoPixels(number_at(m, at + 1)), UserYtoPixels(number_at(m, at)));
    };
    try {
      std::vector<QPointF> pts;
      auto polyline = [&] {
        QPainter& p = shape_painter();
        // When every point lies in the drawing square, the polyline is drawn whole. Otherwise each
        // segment is clipped on its own, which may draw a broken line.
        if (std::all_of(pts.begin(), pts.end(), inside_limit)) {
          p.drawPolyline(pts.data(), int(pts.size()));
          return;
        }
        for (std::size_t k = 1; k < pts.size(); ++k) {
          QPointF a = pts[k - 1], b = pts[k];
          if (clip_segment(&a, &b)) p.drawLine(a, b);
        }
      };
      if (op == Op::Seg) {
        for (std::uint32_t r = 0; r < rows; ++r) {
          pts.clear();
          for (std::uint32_t k = 0; k < cols; k += 2) pts.push_back(point(std::size_t(r) * cols + k));
          polyline();
        }
        continue;
      }
      pts.reserve(rows);
      for (std::uint32_t r = 0; r < rows; ++r) pts.push_back(point(std::size_t(r) * 2));
      if (op == Op::Line) {
        polyline();
      } else {
        // The polygon is cut to the drawing square only when a point lies outside it.
        if (!std::all_of(pts.begin(), pts.end(), inside_limit)) pts = clip_polygon(pts);
        if (pts.size() >= 3) shape_painter().drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill);
      }
    } catch (const std::bad_alloc&) {
      return kFileIoError;
    }
  }
  return 0;
}

int QwiDraw::DrawFigures(const Command& c, Op op) {
  const bool round_figure = op == Op::Circle || op == Op::Chord;
  // Rect takes y x height width [corner-height corner-width], and Ellipse y x height width. Circle
  // and Chord take y x radius with ratio, angles, style and rotation optional.
  auto allowed = [&](std::uint32_t k) {
    if (op == Op::Rect) return k == 4 || k == 6;
    if (op == Op::Ellipse) return k == 4;
    return k == 3 || k == 4 || k == 6 || k == 7 || k == 8;
  };
  // One figure from its numbers (style checked for circles and chords).
  auto figure = [&](double* v, std::uint32_t k) {
    if (round_figure && k >= 7) {
      std::int32_t style;
      // The style must be an integer from 0 to 7, and it is stored back as that integer.
      if (near_integer(v[6], &style) || style < 0 || style > 7) return kDomainError;
      v[6] = style;
    }
    if (op == Op::Rect || op == Op::Ellipse) {
      const double x = UserXtoPixels(v[1]), y = UserYtoPixels(v[0]);
      const double w = UserWidthtoPixels(v[3]), h = UserHeighttoPixels(v[2]);
      QRectF box;
      if (!figure_box(x, y, x + w, y + h, &box)) return 0;
      if (painted_as_one_pixel(shape_painter(), box)) return 0;
      // The rounded corner's radii are 3/2 of the given corner size in pixels. A corner width of 4
      // pixels gives a radius of 6.
      const double corner_w = k == 6 ? limited(3.0 * std::abs(double(UserWidthtoPixels(v[5]))) / 2) : 0;
      const double corner_h = k == 6 ? limited(3.0 * std::abs(double(UserHeighttoPixels(v[4]))) / 2) : 0;
      PaintFigure(box, [&](QPainter& p, const QRectF& b) {
        if (op == Op::Ellipse) p.drawEllipse(b);
        else if (k == 6) p.drawRoundedRect(b, corner_w, corner_h, Qt::AbsoluteSize);
        else p.drawRect(b);
      });
      return 0;
    }
    // Eight numbers with a nonzero rotation take the polygon path, which alone applies the
    // rotation.
    if (k == 8 && v[7] != 0) DisplaySegmentAsPoly(v, op == Op::Chord);
    else DisplaySegment(v, int(k), op == Op::Chord);
    return 0;
  };
  // With nothing after the name, nothing is drawn.
  if (c.n < 2) return 0;
  const void* first = c.item(1);
  double v[8];
  // The first argument's rank picks the form: scalars give one figure from all the items, vectors
  // one figure each, and a single matrix one figure per row.
  switch (qwi_rank(first)) {
    case 0: {
      const std::uint32_t k = c.n - 1;
      if (!allowed(k)) return kLengthError;
      for (std::uint32_t i = 0; i < k; ++i)
        if (read_number(c.item(i + 1), &v[i])) return kDomainError;
      return figure(v, k);
    }
    case 1:
      for (std::uint32_t i = 1; i < c.n; ++i) {
        const void* item = c.item(i);
        if (qwi_rank(item) != 1) return kRankError;
        if (!is_numeric(item)) return kDomainError;
        const std::uint32_t k = qwi_item_count(item);
        if (!allowed(k)) return kLengthError;
        for (std::uint32_t j = 0; j < k; ++j) v[j] = number_at(item, j);
        if (const int rc = figure(v, k)) return rc;
      }
      return 0;
    case 2: {
      if (c.n != 2) return kLengthError;
      if (!is_numeric(first)) return kDomainError;
      const std::uint32_t rows = ArrayImage(first).length(0), cols = ArrayImage(first).length(1);
      if (!allowed(cols)) return kLengthError;
      // A boolean matrix passes the checks but draws nothing.
      if (ArrayImage(first).type() == kImageBool) return 0;
      for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t j = 0; j < cols; ++j) v[j] = number_at(first, std::size_t(r) * cols + j);
        // Float styles are floored with a small tolerance before the check, so 3.5 becomes 3 and
        // 2.999995 becomes 3.
        if (round_figure && cols >= 7 && ArrayImage(first).type() == kImageFloat) v[6] = std::floor(v[6] + 0.00001);
        if (const int rc = figure(v, cols)) return rc;
      }
      return 0;
    }
    default: return kRankError;
  }
}

namespace {

// Angles of a figure: a number beyond what cos and sin take counts as 0.
double finite_or_zero(double a) { return std::isfinite(a) ? a : 0; }

// The sweep from `start` to `end` in degrees: the end less the start, one
// turn added when that is negative (what is still negative runs clockwise);
// 360 to 0 sweeps nothing. The painter draws one turn at most either way.
double sweep_of(double start, double end) {
  // For example, a start of 300 and an end of 30 give −270, and one turn added gives 90
  // counter-clockwise.
  double s = end - start;
  if (!std::isfinite(s)) s = 0;
  if (s < 0) s += 360;
  return std::clamp(s, -360.0, 360.0);
}

}  // namespace

void QwiDraw::DisplaySegment(const double* v, int n, bool chord) {
  const double cy = UserYtoPixels(v[0]), cx = UserXtoPixels(v[1]);
  const double r = std::abs(v[2]);
  // The ratio scales the radius along one axis. With radius 10 and ratio 2, the width radius is 10
  // and the height radius 20. A negative ratio applies |ratio| to the width instead.
  const double ratio = n >= 4 ? v[3] : 1;
  double rx, ry;
  if (ratio > 0) rx = UserWidthtoPixels(r), ry = UserHeighttoPixels(r * ratio);
  else ry = UserHeighttoPixels(r), rx = UserWidthtoPixels(std::abs(ratio) * r);
  rx = std::abs(rx), ry = std::abs(ry);
  QRectF box;
  // The bounding box goes through figure_box, so an ellipse too small for a pixel draws nothing.
  if (!figure_box(draw_clamp_truncate(cx - rx), draw_clamp_truncate(cy - ry), draw_clamp_truncate(cx + rx), draw_clamp_truncate(cy + ry),
                  &box))
    return;
  const auto ellipse = [](QPainter& p, const QRectF& b) { p.drawEllipse(b); };
  // Without angles the whole ellipse is drawn.
  if (n < 6) {
    PaintFigure(box, ellipse);
    return;
  }
  const double start = finite_or_zero(v[4]), end = finite_or_zero(v[5]);
  // Without a style, style 1 draws the arc only.
  const int style = n >= 7 ? int(v[6]) : 1;
  // Equal angles, or 0 and 360, mean a whole turn.
  const bool full = start == end || (start == 0 && end == 360);
  const double sweep = full ? 360 : sweep_of(start, end);
  const double a1 = start * kRadiansPerDegree, a2 = end * kRadiansPerDegree;
  // The ends of the separate radius and chord lines are taken from the centre and radii before any
  // box rounding.
  const QPointF p1(draw_clamp_truncate(cx + rx * std::cos(a1)), draw_clamp_truncate(cy - ry * std::sin(a1)));
  const QPointF p2(draw_clamp_truncate(cx + rx * std::cos(a2)), draw_clamp_truncate(cy - ry * std::sin(a2)));
  const QPointF centre(cx, cy);
  auto line = [this](QPointF a, QPointF b) { draw_line(shape_painter(), a, b); };
  // Arcs, pies and chords are their ellipse's pixels kept by the sweep: the
  // arc is the part of the ellipse's outline in the pie's wedge, the pie and
  // the chord the part of the outlined and filled ellipse in their region.
  // No region: the sweep goes round the whole ellipse.
  QPainter& p = painter();
  // The device's visible rectangle in painter coordinates, grown by 2 pixels, so that the edges of
  // the regions fall off-screen.
  const QRectF within = p.combinedTransform().inverted().mapRect(QRectF(0, 0, p.device()->width(), p.device()->height()));
  const QRectF around = within.adjusted(-2, -2, 2, 2);
  QPainterPath wedge, chord_part;
  // The wedge limits the arc's outline. For a chord the fill uses the chord region instead.
  const QPainterPath* arc_region = sweep_region(box, start, sweep, false, around, &wedge) ? &wedge : nullptr;
  const QPainterPath* figure_region = arc_region;
  if (chord) figure_region = sweep_region(box, start, sweep, true, around, &chord_part) ? &chord_part : nullptr;
  // The part of the ellipse, and for the figure of one operation (style 7 a
  // pie, style 3 a chord) its own lines: the radii from the box's centre and
  // the chord, between the ends of the arc on the ellipse.
  auto on_ellipse = [&](double degrees) {
    const double a = degrees * kRadiansPerDegree;
    // Ends computed on the drawn box, so that the pie's radii and the chord of styles 7 and 3 meet
    // the ellipse's pixels.
    return QPointF(box.center().x() + box.width() / 2 * std::cos(a), box.center().y() - box.height() / 2 * std::sin(a));
  };
  const QPointF e1 = on_ellipse(start), e2 = on_ellipse(start + sweep);
  // A null region means the whole ellipse, and an empty one means nothing of it shows.
  auto part = [](const QPainterPath* region) {
    return [region](QPainter& q, const QRectF& b) {
      if (!region) return q.drawEllipse(b);
      if (region->isEmpty()) return;
      q.save();
      q.setClipPath(*region, Qt::IntersectClip);
      q.drawEllipse(b);
      q.restore();
    };
  };
  if (chord) {
    // Style 3 paints the clipped ellipse and its chord in one operation, so pen and fill combine
    // as one figure.
    if (style == 3) {
      PaintFigure(box, [&](QPainter& q, const QRectF& b) {
        part(figure_region)(q, b);
        if (figure_region) draw_line(q, e1, e2);
      });
      return;
    }
    // Other chords fill first, then draw the arc for bit 1 and the chord for bit 2 on their own.
    FillFigure(box, part(figure_region));
    if (style & 1) DrawOutline(box, arc_region);
    if (style & 2) line(p1, p2);
    return;
  }
  // A whole turn draws the ellipse only when bit 1 is set, and it is never filled on its own.
  if (full) {
    if (style & 1) PaintFigure(box, ellipse);
    return;
  }
  // Style 7 paints a pie, fill, arc and both radii, as one figure.
  if (style == 7) {
    PaintFigure(box, [&](QPainter& q, const QRectF& b) {
      part(figure_region)(q, b);
      if (figure_region) draw_line(q, box.center(), e1), draw_line(q, e2, box.center());
    });
    return;
  }
  // The fill comes first. Bit 2 then draws the radius to the start, bit 1 the arc, and bit 4 the
  // radius from the end.
  FillFigure(box, part(figure_region));
  if (style & 2) line(centre, p1);
  if (style & 1) DrawOutline(box, arc_region);
  if (style & 4) line(p2, centre);
}

// Without a pen, the figure is painted by FillFigure, whose brush-coloured outline covers the
// pixels a pen would have.
void QwiDraw::PaintFigure(const QRectF& box, const Figure& figure) {
  if (st_.pen.style() == Qt::NoPen) return FillFigure(box, figure);
  figure(shape_painter(), box);
}

// An empty region means no part of the arc is visible, so nothing is drawn.
void QwiDraw::DrawOutline(const QRectF& box, const QPainterPath* region) {
  if (region && region->isEmpty()) return;
  QPainter& p = shape_painter();
  p.save();
  p.setBrush(Qt::NoBrush);
  if (region) p.setClipPath(*region, Qt::IntersectClip);
  p.drawEllipse(box);
  p.restore();
}

void QwiDraw::FillFigure(const QRectF& box, const Figure& figure) {
  QPainter& p = shape_painter();
  const QBrush brush = p.brush();
  if (brush.style() == Qt::NoBrush) return;
  // When a second coat changes nothing, or the device is not an image (pages), fill and outline
  // are drawn over each other in the brush.
  if (paints_the_same_twice(st_.raster_op) || p.device()->devType() != QInternal::Image) {
    // The outline in the brush over the fill gives the outlined figure's pixels.
    p.save();
    p.setPen(brush_pen(brush));
    figure(p, box);
    p.restore();
    return;
  }
  // The outline overlaps the fill, and a second coat would undo the first:
  // the pixels are found on a mask and filled once.
  const QRect area = QRectF(box.x(), box.y(), box.width() + 1, box.height() + 1).toAlignedRect().adjusted(-1, -1, 1, 1) &
                     QRect(0, 0, p.device()->width(), p.device()->height());
  if (area.isEmpty()) return;
  QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
  // A mask that cannot be allocated leaves the figure undrawn.
  if (mask.isNull()) return;
  mask.fill(Qt::transparent);
  {
    QPainter m(&mask);
    m.setRenderHint(QPainter::Antialiasing, false);
    m.translate(-area.x(), -area.y());
    m.setPen(brush_pen(QBrush(Qt::black)));
    m.setBrush(Qt::black);
    figure(m, box);
  }
  std::vector<QRect> runs;
  // Covered mask pixels are gathered row by row as runs, offset back to device coordinates, to
  // form the clip region.
  for (int y = 0; y < mask.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < mask.width();) {
      if (!qAlpha(row[x])) {
        ++x;
        continue;
      }
      int to = x;
      while (to < mask.width() && qAlpha(row[to])) ++to;
      runs.emplace_back(area.x() + x, area.y() + y, to - x, 1);
      x = to;
    }
  }
  if (runs.empty()) return;
  QRegion covered;
  covered.setRects(runs.data(), int(runs.size()));
  p.save();
  p.setClipRegion(covered, Qt::IntersectClip);
  // The area is filled once through the region, so each covered pixel receives the raster op once.
  p.fillRect(area, brush);
  p.restore();
}

// The ellipse is approximated by up to 50 points 7.2 degrees apart and rotated by v[7] degrees
// about the centre. The angles are put in increasing order, so the arc always runs
// counter-clockwise.
void QwiDraw::DisplaySegmentAsPoly(const double* v, bool chord) {
  const double cy = UserYtoPixels(v[0]), cx = UserXtoPixels(v[1]);
  const double r = std::abs(v[2]);
  const double ratio = v[3];
  double rx, ry;
  if (ratio > 0) rx = UserWidthtoPixels(r), ry = UserHeighttoPixels(r * ratio);
  else ry = UserHeighttoPixels(r), rx = UserWidthtoPixels(std::abs(ratio) * r);
  double start = finite_or_zero(std::min(v[4], v[5])), end = finite_or_zero(std::max(v[4], v[5]));
  const int style = int(v[6]);
  const bool full = start == end || (start == 0 && end == 360);
  if (full) start = 0, end = 360;
  // One turn at most: the point list holds 50 arc points, the end point and
  // the centre.
  double sweep = end - start;
  // More than one turn is cut back to one turn from the start.
  if (!(sweep <= 360)) sweep = 360, end = start + 360;
  double step = 7.2;
  // A 90-degree sweep gives 12 points, at 0, 7.2, up to 79.2 degrees, and then the end point at 90
  // is added. Sweeps under 7.2 degrees give one point at the start.
  int count = int(sweep * 50 / 360);
  if (sweep < 7.2) count = 1, step = sweep;
  count = std::clamp(count, 1, 50);
  const double rot = finite_or_zero(v[7]) * kRadiansPerDegree;
  const double cr = std::cos(rot), sr = std::sin(rot);
  auto at = [&](double degrees) {
    const double a = degrees * kRadiansPerDegree;
    const double ex = rx * std::cos(a), ey = -ry * std::sin(a);
    // Each ellipse point is rotated about the centre, and the rotated offset and the centre are
    // truncated to pixels separately.
    return QPointF(draw_clamp_truncate(draw_clamp_truncate(cr * ex + sr * ey) + draw_clamp_truncate(cx)),
                   draw_clamp_truncate(draw_clamp_truncate(-sr * ex + cr * ey) + draw_clamp_truncate(cy)));
  };
  // Room for 50 arc points, the end point and the centre.
  std::array<QPointF, 52> points;
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const double a = start + i * step;
    if (a > end) break;
    points[std::size_t(n++)] = at(a);
  }
  int arc_points = n;
  // A partial figure adds its end point, and a pie its centre as well.
  if (!full) {
    points[std::size_t(n++)] = at(end);
    arc_points = n;
    if (!chord) points[std::size_t(n++)] = QPointF(draw_clamp_truncate(cx), draw_clamp_truncate(cy));
  }
  const std::vector<QPointF> all(points.begin(), points.begin() + n);
  // When lines are drawn separately, the polygon is filled without a pen, so the lines are not
  // painted twice.
  auto polygon = [&](bool with_pen) {
    std::vector<QPointF> poly = all;
    if (!std::all_of(poly.begin(), poly.end(), inside_limit)) poly = clip_polygon(poly);
    if (poly.size() < 3) return;
    QPainter& p = shape_painter();
    if (!with_pen) p.setPen(Qt::NoPen);
    p.drawPolygon(poly.data(), int(poly.size()), Qt::OddEvenFill);
  };
  auto line = [this](QPointF a, QPointF b) {
    if (a == b) return;
    if (clip_segment(&a, &b)) shape_painter().drawLine(a, b);
  };
  auto polyline = [&](int upto, bool close) {
    for (int i = 1; i < upto; ++i) line(points[std::size_t(i - 1)], points[std::size_t(i)]);
    if (close && upto > 1) line(points[std::size_t(upto - 1)], points[0]);
  };
  if (chord) {
    if (style == 3) return polygon(true);
    polygon(false);
    if (style & 1) polyline(n, false);
    if ((style & 2) && n > 1) line(points[std::size_t(n - 1)], points[0]);
    return;
  }
  if (style == 7) return polygon(true);
  polygon(false);
  // Used only when the figure is partial, where the last point is the centre.
  const QPointF centre = points[std::size_t(n - 1)];
  if ((style & 2) && !full) line(centre, points[0]);
  if (style & 1) polyline(arc_points, full);
  if ((style & 4) && !full) line(points[std::size_t(arc_points - 1)], centre);
}

// ---- text ----

void QwiDraw::OutputText(const std::string& run, double x, double y, bool record_run) {
  // Runs are kept in text_runs_, which the first run of each outermost Draw empties.
  if (run.empty()) return;
  const QString s = unicode_of(run);
  if (record_run) {
    if (!runs_cleared_) text_runs_.clear(), runs_cleared_ = true;
    text_runs_.push_back({s, x, y});
  }
  QPainter& p = painter();
  p.setFont(st_.font);
  p.setPen(st_.text_colour);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (st_.transparent_text) {
    p.setBackgroundMode(Qt::TransparentMode);
  } else {
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(st_.text_background);
  }
  // The angle is in tenths of a degree, with 3600 taken as 0. So 900 rotates by −90 degrees in the
  // painter, and the text reads upward.
  const int angle = st_.text_angle == 3600 ? 0 : st_.text_angle;
  // The ascent is added so that y names the top of the text rather than its baseline.
  const double ascent = QFontMetricsF(st_.font, metrics_device()).ascent();
  if (angle == 0) {
    p.drawText(QPointF(limited(x), limited(y) + ascent), s);
  } else {
    p.save();
    p.translate(limited(x), limited(y));
    p.rotate(-angle / 10.0);
    p.drawText(QPointF(0, ascent), s);
    p.restore();
  }
}

int QwiDraw::DrawText(const Command& c) {
  // Four or six items: text, y, x and an optional pair of numbers that is checked but not used.
  // Five items are refused.
  if (c.n < 4 || c.n > 6) return kLengthError;
  std::vector<std::string> lines;
  bool matrix;
  if (text_lines(c.item(1), &lines, &matrix)) return kDomainError;
  double y, x, ignored;
  if (read_number(c.item(2), &y) || read_number(c.item(3), &x)) return kDomainError;
  if (c.n >= 5 && read_number(c.item(4), &ignored)) return kDomainError;
  if (c.n == 5) return kDomainError;
  if (c.n == 6 && read_number(c.item(5), &ignored)) return kDomainError;
  const QFontMetrics fm(st_.font, metrics_device());
  // The advance of "M" is what a backspace steps back.
  const double line_height = fm.height(), back = fm.horizontalAdvance(QStringLiteral("M"));
  const double x0 = UserXtoPixels(x);
  double px = x0, py = UserYtoPixels(y);
  std::string run;
  // Runs are kept for tests from the draw method's own calls only.
  const bool record_run = canvas_ == &layer_ && !in_replay_;
  // Draws the run so far and moves x past it, so the next run continues on the same line.
  auto flush = [&] {
    if (run.empty()) return;
    OutputText(run, px, py, record_run);
    px += fm.horizontalAdvance(unicode_of(run));
    run.clear();
  };
  for (std::size_t row = 0; row < lines.size(); ++row) {
    for (const char ch : lines[row]) {
      switch (static_cast<unsigned char>(ch)) {
        // kCr returns to the starting x on the next line, and the line feeds keep x. kReturn goes
        // to pixel 0, backspace steps back one "M" but not below 0, and kFf only breaks the run.
        case kCr: flush(); px = x0, py += line_height; break;
        case kLf:
        case kLf2: flush(); py += line_height; break;
        case kReturn: flush(); px = 0; break;
        case kBs:
        case kBs2: flush(); px = std::max(0.0, px - back); break;
        case kFf: flush(); break;
        default:
          run += ch;
          // Long runs are drawn in pieces of kRunLength characters, each continuing where the last
          // ended.
          if (run.size() == kRunLength) flush();
      }
    }
    flush();
    // Matrix rows start new lines at the starting x, with no control character needed.
    if (matrix && row + 1 < lines.size()) px = x0, py += line_height;
  }
  return 0;
}

// Answers height and width in user units for each text: the line height times the line count, and
// the widest line. With a line height of 16, a y scale of 2 and 3 lines, the height is 24. One
// text gives a simple pair, several a nested vector of pairs.
int QwiDraw::DrawTextSize(const Command& c) {
  // The texts must come as a list. A bare name has none to measure.
  if (c.array == nullptr || ArrayImage(c.array).type() != kImageNested) return kDomainError;
  const QFontMetrics fm(st_.font, metrics_device());
  const double line_height = fm.height(), back = fm.horizontalAdvance(QStringLiteral("M"));
  std::vector<QwiItemImage> pairs;
  // A zero scale answers 0 rather than dividing by it.
  auto in_units = [](double pixels, double scale) { return scale == 0 ? 0.0 : pixels / scale; };
  try {
    for (std::uint32_t i = 1; i < c.n; ++i) {
      std::vector<std::string> lines;
      bool matrix;
      if (text_lines(c.item(i), &lines, &matrix)) return kDomainError;
      double widest = 0, width = 0;
      int count = 1;
      std::string run;
      auto flush = [&] {
        if (run.empty()) return;
        width += fm.horizontalAdvance(unicode_of(run));
        run.clear();
      };
      for (std::size_t row = 0; row < lines.size(); ++row) {
        for (const char ch : lines[row]) {
          switch (static_cast<unsigned char>(ch)) {
            case kCr: flush(); widest = std::max(widest, width), width = 0, ++count; break;
            case kLf:
            case kLf2: flush(); ++count; break;
            case kReturn: flush(); widest = std::max(widest, width), width = 0; break;
            case kBs:
            // The widest line is noted before stepping back, so a backspace never shrinks the
            // answer.
            case kBs2: flush(); widest = std::max(widest, width), width = std::max(0.0, width - back); break;
            case kFf: flush(); break;
            default:
              run += ch;
              if (run.size() == kRunLength) flush();
          }
        }
        flush();
        if (matrix && row + 1 < lines.size()) widest = std::max(widest, width), width = 0, ++count;
      }
      widest = std::max(widest, width);
      double pair[2] = {in_units(line_height * count, st_.y_scale), in_units(widest, st_.x_scale)};
      if (st_.chart_units && chart_units_) {
        pair[0] = chart_units_->PixelsHeighttoUser(int(line_height * count));
        pair[1] = chart_units_->PixelsWidthtoUser(int(widest));
      }
      // 40 bytes hold the header and two floats. The image is then trimmed to the size the value
      // reports.
      QwiItemImage image(40, 0);
      return_n_floats(image.data(), pair, 2, int(image.size()));
      image.resize(qwi_value_size(image.data()));
      pairs.push_back(std::move(image));
    }
    if (pairs.size() == 1) return save_result(owner_, pairs[0]);
    // An empty call answers an empty vector whose prototype is the pair 0 0.
    if (pairs.empty()) {
      // The prototype (0 0): two boolean zeros.
      QwiItemImage zeros(20, 0);
      put_word(zeros.data(), 4, 20);
      zeros[8] = kImageBool;
      zeros[10] = 4;
      put_word(zeros.data(), 12, 2);
      return save_result(owner_, empty_nested_image(zeros));
    }
    std::size_t size = 16 + 4 * pairs.size();
    for (const QwiItemImage& p : pairs) size += p.size();
    // The request is capped to the int range, and a result that would not fit answers
    // kFileIoError.
    void* area = owner_->system()->SetQwiResult(int(std::min<std::size_t>(size + 8, 0x7FFFFFF0)));
    if (!area || size + 8 > 0x7FFFFFF0) return kFileIoError;
    return qwi_return_nested(area, int(size + 8), {std::uint32_t(pairs.size())}, pairs) ? kFileIoError : 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- images ----

int QwiDraw::DrawBitmap(const Command& c, QwiDrawCache& cache) {
  // When the first argument is a file name or a colour matrix, the whole command is one image.
  // Otherwise each argument is an image of its own: a bare source, or a vector of source and
  // numbers. The cache has one slot per image, so replays reuse what was read.
  if (c.n < 2) return 0;
  const void* first = c.item(1);
  const bool is_text = ArrayImage(first).type() == kImageChar && qwi_rank(first) == 1;
  const bool is_matrix = is_colour_matrix(first);
  std::vector<const void*> parts;
  if (is_text || is_matrix) {
    // The whole command is one image.
    for (std::uint32_t i = 1; i < c.n; ++i) parts.push_back(c.item(i));
    // The cache is reset only when its slot count differs, so a replay of the same command keeps
    // its images.
    if (cache.size() != 1) cache.assign(1, {});
    return DisplayBitmap(parts.data(), int(parts.size()), cache[0]);
  }
  if (ArrayImage(first).type() != kImageNested || qwi_rank(first) != 1) return kRankError;
  if (cache.size() != c.n - 1) cache.assign(c.n - 1, {});
  for (std::uint32_t i = 1; i < c.n; ++i) {
    const void* item = c.item(i);
    parts.clear();
    const bool bare_text = ArrayImage(item).type() == kImageChar && qwi_rank(item) == 1;
    const bool bare_matrix = is_colour_matrix(item);
    if (bare_text || bare_matrix) {
      parts.push_back(item);
    } else {
      if (qwi_rank(item) != 1) return kRankError;
      if (ArrayImage(item).type() != kImageNested) return kDomainError;
      for (std::uint32_t j = 0; j < qwi_item_count(item); ++j) parts.push_back(qwi_nested_item(item, j));
    }
    if (const int rc = DisplayBitmap(parts.data(), int(parts.size()), cache[i - 1])) return rc;
  }
  return 0;
}

int QwiDraw::DisplayBitmap(const void* const* parts, int count, QwiCachedImage& slot) {
  // An image takes its source, then y x, then height width, then a sixth number. The counts 2 and
  // 4 split a pair and are refused.
  if (count < 1 || count > 6) return kLengthError;
  if (count == 2 || count == 4) return kDomainError;
  const void* source = parts[0];
  const bool file = ArrayImage(source).type() == kImageChar && qwi_rank(source) <= 1;
  const bool matrix = is_colour_matrix(source);
  if (!file && !matrix) return kDomainError;
  // The sixth number defaults to 1, which scales the image.
  double v[5] = {0, 0, 0, 0, 1};
  for (int i = 1; i < count; ++i)
    if (read_number(parts[i], &v[i - 1])) return kDomainError;
  const QwiCacheKind kind = file ? QwiCacheKind::FilePicture : QwiCacheKind::MatrixBitmap;
  // A slot holding an image of the same kind is reused without reading the source again.
  if (slot.kind != kind) {
    slot = {};
    QImage image;
    if (file) {
      if (const int rc = read_image_file(source, &image)) return rc;
      // A file that gives no image answers kLogicalUnitNotFound.
      if (image.isNull()) return kLogicalUnitNotFound;
    } else if (get_bitmap_from_apl_data(&image, source)) {
      return kFileIoError;
    }
    slot = {kind, std::move(image)};
  }
  const double y = UserYtoPixels(v[0]), x = UserXtoPixels(v[1]);
  QPainter& p = painter();
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Without a size, the image is drawn at its natural size with its top-left corner at (x, y).
  if (count < 5) {
    p.drawImage(QPointF(limited(x), limited(y)), slot.image);
    return 0;
  }
  const double h = std::abs(double(UserHeighttoPixels(v[2]))), w = std::abs(double(UserWidthtoPixels(v[3])));
  // A destination narrower or lower than one pixel draws nothing.
  if (w < 1 || h < 1) return 0;
  const QRectF dest(limited(x), limited(y), std::min(w, kDrawLimit), std::min(h, kDrawLimit));
  // A sixth number of 0 draws the image unscaled, cut to the destination's size. Otherwise the
  // image is stretched to fill it.
  if (count == 6 && v[4] == 0) p.drawImage(dest.topLeft(), slot.image, QRectF(QPointF(0, 0), dest.size()));
  else p.drawImage(dest, slot.image);
  return 0;
}

// ---- pen, brush, colours, font, mode, scale ----

int QwiDraw::SetPen(const Command& c) {
  // The forms are: style; style colour; style colour width; style r g b; style r g b width.
  if (c.n < 2 || c.n > 6) return kLengthError;
  std::int32_t n[5];
  for (std::uint32_t i = 1; i < c.n; ++i)
    if (read_integer(c.item(i), &n[i - 1])) return kDomainError;
  QColor colour = st_.pen.color();
  bool has_width = false;
  std::int32_t width = 1;
  if (c.n == 3 || c.n == 4) colour = draw_colour_of(n[1]);
  if (c.n == 4) has_width = true, width = n[2];
  if (c.n >= 5)
    if (rgb_colour(n + 1, &colour)) return kDomainError;
  if (c.n == 6) has_width = true, width = n[4];
  static constexpr Qt::PenStyle kStyles[] = {Qt::NoPen,   Qt::SolidLine,   Qt::SolidLine,      Qt::DashLine,
                                             Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  // The style range is checked after the colour, so a bad colour answers kDomainError before a bad
  // style answers kNonceError.
  if (n[0] < 0 || n[0] > 6) return kNonceError;
  Qt::PenStyle style = kStyles[n[0]];
  // A width other than 1 makes the line solid, whatever style was asked for.
  if (has_width && width != 1) style = Qt::SolidLine;
  st_.pen.setStyle(style);
  st_.pen.setColor(colour);
  if (has_width) {
    // Pixels, within what the painter strokes.
    const int w = std::clamp(width, 1, 65535);
    st_.pen.setWidth(w);
    st_.pen.setCapStyle(w > 1 ? Qt::RoundCap : Qt::FlatCap);
    st_.pen.setJoinStyle(w > 1 ? Qt::RoundJoin : Qt::MiterJoin);
  }
  return 0;
}

// Style −2 takes an image file as its pattern. The other forms are style; style with one colour
// value or an r g b vector; and style r g b.
int QwiDraw::SetBrush(const Command& c, QwiDrawCache& cache) {
  if (c.n < 2) return kLengthError;
  std::int32_t style;
  if (read_integer(c.item(1), &style)) return kDomainError;
  if (style == -2) {
    if (c.n != 3) return kLengthError;
    // The pattern is read once into the command's cache and reused by replays.
    if (cache.size() != 1) cache.assign(1, {});
    QwiCachedImage& slot = cache[0];
    if (slot.kind != QwiCacheKind::BrushPattern) {
      slot = {};
      QImage image;
      if (const int rc = read_image_file(c.item(2), &image)) return rc;
      if (image.isNull()) return kDomainError;
      slot = {QwiCacheKind::BrushPattern, std::move(image)};
    }
    // The brush keeps its own copy: the pattern outlives the command that
    // read it (not recorded, deleted by deletegroup or reset).
    st_.brush_pattern = slot.image.copy();
    if (st_.brush_pattern.isNull()) return kFileIoError;
    st_.brush_style = -2;
    return 0;
  }
  if (c.n != 2 && c.n != 3 && c.n != 5) return kLengthError;
  QColor colour = st_.brush_colour;
  if (c.n == 3) {
    std::int32_t v[3];
    int count = 0;
    if (get_n_integers(c.item(2), v, 3, &count)) return kDomainError;
    if (count == 3) {
      if (rgb_colour(v, &colour)) return kDomainError;
    } else if (count == 1) {
      colour = draw_colour_of(v[0]);
    } else {
      return kDomainError;
    }
  } else if (c.n == 5) {
    std::int32_t v[3];
    for (int i = 0; i < 3; ++i)
      if (read_integer(c.item(std::uint32_t(i) + 2), &v[i])) return kDomainError;
    if (rgb_colour(v, &colour)) return kDomainError;
  }
  // As with the pen, the style range is checked only after the colour.
  if (style < 0 || style > 7) return kNonceError;
  // A plain style drops any pattern, so the brush returns to its colour.
  st_.brush_pattern = QImage();
  st_.brush_style = style;
  st_.brush_colour = colour;
  return 0;
}

int QwiDraw::SetColour(const Command& c) {
  // A colour given as r g b or as one integer colour value.
  auto one = [](const void* item, QColor* out) {
    std::int32_t v[3];
    int count = 0;
    if (get_n_integers(item, v, 3, &count)) return kDomainError;
    if (count == 3) return rgb_colour(v, out);
    if (count != 1) return kDomainError;
    *out = draw_colour_of(v[0]);
    return 0;
  };
  QColor text = st_.text_colour, background = st_.text_background;
  // Where the build profile has no vector items, each item after the name
  // is a single number: one or two colour values, r g b, or r g b R G B.
  if (!build_profile().wi_vector_colour_items && (c.n == 2 || c.n == 3)) {
    std::int32_t v[2];
    for (std::uint32_t i = 1; i < c.n; ++i)
      if (read_integer(c.item(i), &v[i - 1])) return kDomainError;
    text = draw_colour_of(v[0]);
    if (c.n == 3) background = draw_colour_of(v[1]);
    st_.text_colour = text;
    st_.text_background = background;
    return 0;
  }
  // With vector items: one vector of 1, 2, 3 or 6 integers; two colours each of one value or r g
  // b; r g b as three scalars; or r g b R G B as six. The second colour in each form is the
  // background.
  switch (c.n) {
    case 2: {
      std::int32_t v[6];
      int count = 0;
      if (get_n_integers(c.item(1), v, 6, &count)) return kDomainError;
      if (count == 1) text = draw_colour_of(v[0]);
      else if (count == 2) text = draw_colour_of(v[0]), background = draw_colour_of(v[1]);
      else if (count == 3) {
        if (rgb_colour(v, &text)) return kDomainError;
      } else if (count == 6) {
        if (rgb_colour(v, &text) || rgb_colour(v + 3, &background)) return kDomainError;
      } else {
        return kDomainError;
      }
      break;
    }
    case 3:
      if (one(c.item(1), &text) || one(c.item(2), &background)) return kDomainError;
      break;
    case 4:
    case 7: {
      std::int32_t v[6];
      for (std::uint32_t i = 1; i < c.n; ++i)
        if (read_integer(c.item(i), &v[i - 1])) return kDomainError;
      if (rgb_colour(v, &text)) return kDomainError;
      if (c.n == 7 && rgb_colour(v + 3, &background)) return kDomainError;
      break;
    }
    default: return kLengthError;
  }
  st_.text_colour = text;
  st_.text_background = background;
  return 0;
}

int QwiDraw::SetFont(const Command& c) {
  if (c.n < 2 || c.n > 6) return kLengthError;
  // The font is built on a copy and stored only after every item is read, so a refused item leaves
  // the current font.
  QFont f = st_.font;
  char face[256];
  if (const int rc = get_translated_text(c.item(1), face, 254)) return rc;
  std::string name(face), lower(face);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Face names are compared lower-cased. An empty face keeps the current families.
  if (lower == "zema mac" || lower == "zema upright" ||
      (lower == "zema mac unicode" && build_profile().wi_mac_unicode_font_alias)) {
    // The APL face; when not installed, the monospaced face the text
    // windows use for APL draws it.
    f.setFamilies({font_text_to_unicode("ZEMA Upright"), MRichEdit::AplFontFamily()});
  } else if (!name.empty()) {
    f.setFamilies({font_text_to_unicode(name)});
  }
  bool given;
  if (c.n >= 3) {
    double size;
    if (const int rc = optional_number(c.item(2), &given, &size)) return rc;
    if (given) {
      // Pixels, within what a font can have.
      const double px = std::abs(double(UserHeighttoPixels(size)));
      f.setPixelSize(int(std::clamp(px, 1.0, 32767.0)));
    }
  }
  if (c.n >= 4) {
    std::int32_t style;
    if (const int rc = optional_integer(c.item(3), &given, &style)) return rc;
    if (given) {
      // Style bit 1 is bold, 2 italic, 4 underline and 16 strike-out. A given style sets all four.
      f.setBold(style & 1);
      f.setItalic(style & 2);
      f.setUnderline(style & 4);
      f.setStrikeOut(style & 16);
    }
  }
  // The fifth item, the character set, may be any text: the font takes any.
  std::int32_t angle = st_.text_angle;
  if (c.n >= 6) {
    std::int32_t a;
    if (const int rc = optional_integer(c.item(5), &given, &a)) return rc;
    // The angle is kept in tenths of a degree for OutputText.
    if (given) angle = a;
  }
  st_.font = f;
  st_.text_angle = angle;
  return 0;
}

int QwiDraw::SetMode(const Command& c) {
  // Up to three numbers: background mode (−1 to 1), raster op (−1, or 1 to kRopWhite) and a third
  // (−1 to 1) that is checked but not kept.
  if (c.n > 4) return kLengthError;
  std::int32_t background = -1, op = -1, third = -1;
  if (c.n >= 2 && (read_integer(c.item(1), &background) || background < -1 || background > 1)) return kDomainError;
  if (c.n >= 3 && (read_integer(c.item(2), &op) || op < -1 || op == 0 || op > kRopWhite)) return kDomainError;
  if (c.n >= 4 && (read_integer(c.item(3), &third) || third < -1 || third > 1)) return kDomainError;
  // Text is transparent only when the first number is 0. A −1, a 1 or an absent number draws it
  // opaque.
  st_.transparent_text = background == 0;
  // A raster op of −1, or none given, keeps the current one.
  if (op != -1) st_.raster_op = op;
  return 0;
}

int QwiDraw::SetScale(const Command& c) {
  // A single code picks a unit scale. Code 7 uses the chart's units and needs a chart to have
  // supplied them.
  if (c.n == 2) {
    std::int32_t code;
    if (read_integer(c.item(1), &code) || code < 1 || code > 7) return kDomainError;
    if (code == 7) {
      if (!chart_units_) return kDomainError;
      st_.chart_units = true;
      st_.user_scale_active = false;
      return 0;
    }
    st_.chart_units = false;
    // The code counts as the owner's own scale property would: with the
    // owner's dots per inch (a Printer's are its own, not the screen's).
    double dx, dy;
    owner_->DeviceDpi(&dx, &dy);
    qwi_scale_pixels(code, dx, dy, owner_->class_id() == qwi_class::Printer, &st_.x_scale, &st_.y_scale);
    st_.user_scale_active = false;
    return 0;
  }
  // Otherwise the user rectangle comes as height width; as top left height width; or as 0 top left
  // height width.
  if (c.n != 3 && c.n != 5 && c.n != 6) return kLengthError;
  double v[5];
  for (std::uint32_t i = 1; i < c.n; ++i)
    if (read_number(c.item(i), &v[i - 1])) return kDomainError;
  double top = 0, left = 0, height, width;
  if (c.n == 3) height = v[0], width = v[1];
  else if (c.n == 5) top = v[0], left = v[1], height = v[2], width = v[3];
  else {
    if (v[0] != 0) return kDomainError;
    top = v[1], left = v[2], height = v[3], width = v[4];
  }
  // A zero side would divide by zero in RethinkScale.
  if (height == 0 || width == 0) return kDomainError;
  st_.user_top = top, st_.user_left = left, st_.user_height = height, st_.user_width = width;
  // user_scale_set keeps the scale following the surface's size on resizes, until a reset.
  st_.user_scale_active = st_.user_scale_set = true;
  st_.chart_units = false;
  RethinkScale();
  return 0;
}

// ---- groups ----

int QwiDraw::GroupCommand(const Command& c, Op op) {
  // Groups come as one vector, or as scalars each. Each must be a near-integer of at least 0.
  std::vector<std::int32_t> groups;
  auto take = [&groups](double d) {
    std::int32_t g;
    if (near_integer(d, &g) || g < 0) return kDomainError;
    groups.push_back(g);
    return 0;
  };
  try {
    if (c.n == 2 && qwi_rank(c.item(1)) == 1) {
      const void* list = c.item(1);
      // An empty vector of any type names no groups.
      if (!is_numeric(list) && qwi_item_count(list) != 0) return kDomainError;
      for (std::uint32_t i = 0; i < qwi_item_count(list); ++i)
        if (take(number_at(list, i))) return kDomainError;
    } else {
      for (std::uint32_t i = 1; i < c.n; ++i) {
        const void* item = c.item(i);
        if (qwi_rank(item) != 0) return kRankError;
        double d;
        if (read_number(item, &d) || take(d)) return kDomainError;
      }
    }
    if (op == Op::DeleteGroup) {
      if (recorded_.empty()) return 0;
      for (const std::int32_t g : groups) {
        // Every record of each named group is removed. A refresh then repaints what is left.
        std::erase_if(recorded_, [g](const QwiRecordedCommand& r) { return r.group == g; });
        if (recorded_.empty()) break;
      }
      Refresh();
      return 0;
    }
    if (op == Op::DisableGroup) {
      // Groups already hidden are not hidden again.
      const std::vector<std::int32_t> before = hidden_;
      for (const std::int32_t g : groups)
        if (std::find(before.begin(), before.end(), g) == before.end()) hidden_.push_back(g);
      Refresh();
      return 0;
    }
    // Enabling repaints only when some group was actually shown again.
    const std::size_t was = hidden_.size();
    std::erase_if(hidden_, [&groups](std::int32_t h) { return std::find(groups.begin(), groups.end(), h) != groups.end(); });
    if (hidden_.size() == was) return 0;
    if (hidden_.empty()) hidden_.shrink_to_fit();
    Refresh();
    return 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- queries ----

int QwiDraw::DrawState() {
  // Answers the recorded commands as a nested vector, bare names enclosed so each item stays one
  // command. When groups are hidden, a DisableGroup command listing them is appended, so the
  // answer replays to the same picture.
  try {
    std::vector<QwiItemImage> items;
    for (const QwiRecordedCommand& r : recorded_) {
      const void* v = r.command.data();
      items.push_back(ArrayImage(v).type() == kImageChar ? enclosed_image(v) : qwi_copy_image(v));
    }
    if (!hidden_.empty()) {
      std::vector<QwiItemImage> entry{qwi_text_image([] {
        std::string s = "DisableGroup";
        // The name is mapped into the internal character set, as texts in results are.
        for (char& ch : s) ch = static_cast<char>(fontin(static_cast<unsigned char>(ch)));
        return s;
      }())};
      for (const std::int32_t g : hidden_) entry.push_back(integer_scalar_image(g));
      std::size_t size = 16 + 4 * entry.size();
      for (const QwiItemImage& e : entry) size += e.size();
      QwiItemImage image(size + 8, 0);
      if (qwi_return_nested(image.data(), int(image.size()), {std::uint32_t(entry.size())}, entry)) return kFileIoError;
      image.resize(qwi_value_size(image.data()));
      items.push_back(std::move(image));
    }
    // With nothing to list, the answer is an empty vector whose prototype is an empty text.
    if (items.empty()) return save_result(owner_, empty_nested_image(qwi_text_image("")));
    std::size_t size = 16 + 4 * items.size();
    for (const QwiItemImage& i : items) size += i.size();
    if (size + 8 > 0x7FFFFFF0) return kFileIoError;
    void* area = owner_->system()->SetQwiResult(int(size + 8));
    if (!area) return kFileIoError;
    return qwi_return_nested(area, int(size + 8), {std::uint32_t(items.size())}, items) ? kFileIoError : 0;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int QwiDraw::DrawGetBitmap(bool to_clipboard) {
  // Only a surface or a page has a picture to copy.
  if (!surface_ && !page_) return kNonceError;
  const QSize size = SurfaceSizeNow();
  // A zero-sized surface answers an empty matrix, or kFileIoError for the clipboard copy.
  if (size.width() <= 0 || size.height() <= 0) {
    if (to_clipboard) return kFileIoError;
    void* area = owner_->system()->SetQwiResult(24);
    if (!area) return kFileIoError;
    return return_empty_matrix(area);
  }
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return kFileIoError;
  canvas.fill(SurfaceBackground());
  // The picture is the recorded commands replayed onto a new image over the background, hidden
  // groups left out, rather than the layer's pixels.
  DrawToCanvas(&canvas);
  if (to_clipboard) {
    if (QClipboard* clip = QGuiApplication::clipboard()) clip->setImage(canvas);
    return 0;
  }
  // Room for 4 bytes per pixel plus a header. A 100 × 50 surface needs 20032 bytes.
  const std::int64_t room = std::int64_t(size.width()) * size.height() * 4 + 32;
  if (room > 0x7FFFFFF0) return kFileIoError;
  void* area = owner_->system()->SetQwiResult(int(room));
  if (!area) return kFileIoError;
  return return_apl_data_from_bitmap(area, &canvas, int(room)) ? kFileIoError : 0;
}

}  // namespace zema
