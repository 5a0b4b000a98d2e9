// Shared drawing helpers of the chart.
#include "charts/chart_ticks.h"

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zema {

QColor chart_colour(std::int32_t bgr) {
  const auto c = static_cast<std::uint32_t>(bgr) & 0xFFFFFFu;
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

Qt::PenStyle chart_pen_style(int code) {
  switch (code) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    case 5: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

Qt::BrushStyle chart_brush_style(int code) {
  switch (code) {
    case 1: return Qt::NoBrush;
    case 2: return Qt::HorPattern;
    case 3: return Qt::VerPattern;
    case 4: return Qt::FDiagPattern;
    case 5: return Qt::BDiagPattern;
    case 6: return Qt::CrossPattern;
    case 7: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
}

QPen chart_pen(const QColor& colour, int width, Qt::PenStyle style) {
  // Widths are set without a range check: beyond 2^16 pixels (wider than
  // any canvas) a pen is drawn as 2^16 wide.
  width = std::min(width, 8192);
  QPen pen(colour, width > 1 ? width : 1, style, Qt::SquareCap, Qt::MiterJoin);
  pen.setCosmetic(width <= 1);
  return pen;
}

void draw_box(QPainter* p, int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return;
  p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  if (right - left == 1 || bottom - top == 1) p->fillRect(QRect(left, top, right - left, bottom - top), p->pen().color());
}

void draw_line(QPainter* p, int x1, int y1, int x2, int y2) {
  if (x1 == x2 && y1 == y2)
    p->drawPoint(x1, y1);
  else
    p->drawLine(x1, y1, x2, y2);
}

void text_out(QPainter* p, int x, int y, const QString& text) {
  p->drawText(x, y + p->fontMetrics().ascent(), text);
}

// printf's %g (six significant digits) and %.1f in the C locale whatever
// locale the program runs in (Qt sets the user's at start-up, and a decimal
// comma would change the texts): std::to_chars formats as printf does in
// the "C" locale.
namespace {
QString chars(double v, std::chars_format format, int precision) {
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, format, precision);
  return QString::fromLatin1(buffer, r.ec == std::errc() ? int(r.ptr - buffer) : 0);
}
}  // namespace

QString format_G(double v) { return format_g(v).toUpper(); }
QString format_g(double v) {
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  return chars(v, std::chars_format::general, 6);
}
QString format_percent(double v) {
  QString t = std::isfinite(v) ? chars(v, std::chars_format::fixed, 1) : format_g(v);
  if (t.size() < 2) t.prepend(QLatin1Char(' '));
  return t + QLatin1Char('%');
}

QString chart_tick_text(double v, double major, bool log) {
  if (!log && std::fabs(v) < std::fabs(0.0001 * major)) v = 0;
  return format_G(v);
}

// A walk ends at the axis end, or where a step no longer moves it (values
// so large that the step is below the spacing of doubles there). A step far
// below a pixel would still take millions of positions to the end (a
// calibration left from an earlier drawing on an axis that user ticks
// stretched; a category axis of a hundred a step over x values in the
// millions), so a walk also ends after as many positions as the axis has
// pixels (plus 2), and never before 1024 positions. The scale choice's own
// steps give at most 24 positions an axis (twice that where rounding
// shortens the steps), 60 on a logarithmic axis, 24 on a category axis up
// to 100 and one for each hundred beyond, so none of their walks meets the
// bound short of 102,400 categories; a walk that meets it has more
// positions than its axis has pixels, and stops short of the axis end.
namespace {
std::size_t walk_bound(int pixels) { return std::size_t(std::max<long long>(pixels + 2LL, 1024)); }
}  // namespace

std::vector<double> minor_tick_positions(const ChartCalibration& cal, double max, bool log, int pixels) {
  std::vector<double> out;
  if (cal.minor == 0 || !std::isfinite(cal.minor) || !std::isfinite(cal.first_minor)) return out;
  const std::size_t bound = walk_bound(pixels);
  if (log) {
    if (!(cal.first_major > 0) || !std::isfinite(cal.first_major) || !(cal.major > 0) || !(cal.minor > 0)) return out;
    const double step = std::pow(10.0, cal.major);
    const double subdivisions = 10 / cal.minor;  // the code 10, 5 or 1: 1, 2 or 10 positions a decade
    const int per = subdivisions >= 1 && subdivisions <= 10 ? int(subdivisions) : 1;
    for (double t = cal.first_major; t < max && out.size() < bound;) {
      // The last subdivision of a decade is the first of the next: once.
      for (int j = 0; j < per && out.size() < bound; ++j) {
        const double v = t * (1 + j * cal.minor);
        if (out.empty() || v != out.back()) out.push_back(v);
      }
      const double next = t * step;
      if (!(next > t)) break;
      t = next;
    }
  } else {
    // Each position the one before plus the step, as the axis is walked:
    // a step that lands on the axis end exactly keeps its tick there.
    for (double v = cal.first_minor; v <= max && out.size() < bound;) {
      out.push_back(v);
      const double next = v + cal.minor;
      if (!(next > v)) break;
      v = next;
    }
  }
  return out;
}

std::vector<double> major_tick_positions(const ChartCalibration& cal, double max, bool log, int pixels) {
  std::vector<double> out;
  if (cal.major == 0 || !std::isfinite(cal.major) || !std::isfinite(cal.first_major)) return out;
  const std::size_t bound = walk_bound(pixels);
  const double step = log ? std::pow(10.0, cal.major) : cal.major;
  for (double v = cal.first_major; v <= max && out.size() < bound;) {
    out.push_back(v);
    const double next = log ? v * step : v + step;
    if (!(next > v)) break;
    v = next;
  }
  return out;
}

int clamp_to_pixel(double v, int nan_as) {
  if (std::isnan(v)) return nan_as;
  constexpr double kLimit = 16777216.0;
  if (v > kLimit) v = kLimit;
  if (v < -kLimit) v = -kLimit;
  return static_cast<int>(v);
}

}  // namespace zema
