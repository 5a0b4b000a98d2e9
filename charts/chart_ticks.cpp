// Shared drawing helpers of the chart.
#include "charts/chart_ticks.h"

#include <QPainter>

#include <cmath>
#include <cstdio>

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

namespace {
QString format_c(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return QString::fromLatin1(buffer);
}
}  // namespace

// snprintf formats numbers in the C locale unless the program changed it
// with setlocale; the program never does (Qt leaves LC_NUMERIC alone).
QString format_G(double v) { return format_c("%G", v); }
QString format_g(double v) { return format_c("%g", v); }
QString format_percent(double v) { return format_c("%2.1f%%", v); }

QString chart_tick_text(double v, double major, bool log) {
  if (!log && std::fabs(v) < std::fabs(0.0001 * major)) v = 0;
  return format_G(v);
}

std::vector<double> minor_tick_positions(const ChartCalibration& cal, double max, bool log, int limit) {
  std::vector<double> out;
  if (cal.minor == 0 || !std::isfinite(cal.minor) || !std::isfinite(cal.first_minor) || limit <= 0) return out;
  if (log) {
    if (!(cal.first_major > 0) || !std::isfinite(cal.first_major) || !(cal.major > 0) || !(cal.minor > 0)) return out;
    const double step = std::pow(10.0, cal.major);
    const int per = std::max(1, int(10 / cal.minor));
    for (double t = cal.first_major; t < max && int(out.size()) < limit; t *= step) {
      // The last subdivision of a decade is the first of the next: once.
      for (int j = 0; j < per && int(out.size()) < limit; ++j) {
        const double v = t * (1 + j * cal.minor);
        if (out.empty() || v != out.back()) out.push_back(v);
      }
      if (!(step > 1)) break;
    }
  } else {
    for (int k = 0; int(out.size()) < limit; ++k) {
      const double v = cal.first_minor + k * cal.minor;
      if (!(v <= max)) break;
      out.push_back(v);
    }
  }
  return out;
}

std::vector<double> major_tick_positions(const ChartCalibration& cal, double max, bool log, int limit) {
  std::vector<double> out;
  if (cal.major == 0 || !std::isfinite(cal.major) || !std::isfinite(cal.first_major) || limit <= 0) return out;
  if (log) {
    const double step = std::pow(10.0, cal.major);
    for (double v = cal.first_major; v <= max && int(out.size()) < limit; v *= step) {
      out.push_back(v);
      if (!(step > 1) || !(v > 0)) break;
    }
  } else {
    for (int k = 0; int(out.size()) < limit; ++k) {
      const double v = cal.first_major + k * cal.major;
      if (!(v <= max)) break;
      out.push_back(v);
    }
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
