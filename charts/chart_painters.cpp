// The series painters, the markers, and the series' pen and fill.
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "charts/chart.h"
#include "charts/chart_ticks.h"

namespace zema {

// Picks the line pen for a series from the chart's Monochrome flag and the series' own width and
// line-type settings; the line, stair, high-low, candle and marker painters all call it before
// drawing.
void MChart::SetSeriesPen(const MChartSeries* s) {
  // A series width of -1 means the series has no width of its own, so the chart-wide LineWidth is
  // used.
  const int width = s->LineWidth == -1 ? LineWidth : s->LineWidth;
  // In monochrome every series is drawn in ForeColour and always keeps its line type. In colour
  // the series' line type is used only when LineTypeSet is true, which AddSeries clears; otherwise
  // the line is solid.
  if (Monochrome)
    Canvas->setPen(chart_pen(chart_colour(ForeColour), width, chart_pen_style(s->LineType)));
  else
    Canvas->setPen(chart_pen(chart_colour(s->Colour), width, s->LineTypeSet ? chart_pen_style(s->LineType) : Qt::SolidLine));
}

// Sets a one-pixel outline and a brush, both in the series colour (ForeColour in monochrome), for
// the bar, area and pie painters.
void MChart::SetSeriesFill(const MChartSeries* s) {
  const QColor c = chart_colour(Monochrome ? ForeColour : s->Colour);
  Canvas->setPen(chart_pen(c, 1, Qt::SolidLine));
  // The series' fill pattern applies in monochrome always, and in colour only once FillPatternSet
  // is true; otherwise pattern 0 is passed to chart_brush_style.
  const int pattern = Monochrome || s->FillPatternSet ? s->FillPattern : 0;
  Canvas->setBrush(QBrush(c, chart_brush_style(pattern)));
}

void MChart::DrawSeriesLine(const MChartSeries* s) {
  const std::size_t n = s->PointCount();
  if (n == 0) return;
  SetSeriesPen(s);
  QPolygon points(static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i) points[int(i)] = QPoint(UserXtoPixels(s->XAt(i)), UserYtoPixels(s->YValues[i]));
  // A single point forms no segment, so the polyline is drawn only for two or more points.
  if (n > 1) Canvas->drawPolyline(points);
}

void MChart::DrawSeriesArea(const MChartSeries* s) {
  const std::size_t n = s->PointCount();
  if (n == 0) return;
  SetSeriesFill(s);
  // The polygon has n + 2 corners. It starts on the x-axis line at XMin, runs through every data
  // point, and drops back to the axis line under the last point; drawPolygon then closes it. Three
  // points, for example, give five corners.
  QPolygon corners(static_cast<int>(n) + 2);
  const int base = UserYtoPixels(XAxisAtY);
  corners[0] = QPoint(UserXtoPixels(XMin), base);
  for (std::size_t i = 0; i < n; ++i) corners[int(i) + 1] = QPoint(UserXtoPixels(s->XAt(i)), UserYtoPixels(s->YValues[i]));
  corners[int(n) + 1] = QPoint(UserXtoPixels(s->XAt(n - 1)), base);
  Canvas->drawPolygon(corners);
}

void MChart::DrawSeriesStair(const MChartSeries* s) {
  const std::size_t n = s->PointCount();
  // Each step needs a previous point, so fewer than two points draw nothing.
  if (n < 2) return;
  SetSeriesPen(s);
  QPolygon points;
  // Each later point adds two corners: one at its x and the previous y, one at its x and its own
  // y. That gives 2n - 1 corners, so 3 points make 5, and reserving 2n is enough.
  points.reserve(int(2 * n));
  points << QPoint(UserXtoPixels(s->XAt(0)), UserYtoPixels(s->YValues[0]));
  for (std::size_t i = 1; i < n; ++i) {
    const int px = UserXtoPixels(s->XAt(i));
    points << QPoint(px, UserYtoPixels(s->YValues[i - 1])) << QPoint(px, UserYtoPixels(s->YValues[i]));
  }
  Canvas->drawPolyline(points);
}

namespace {
// The loop bound of the high-low and candle painters: the longest of the
// close, high, low and open arrays, and no further than the x values.
std::size_t hilo_count(const MChartSeries* s) {
  std::size_t n = std::max({s->YValues.size(), s->HighValues.size(), s->LowValues.size(), s->OpenValues.size()});
  if (!s->XValues.empty()) n = std::min(n, s->XValues.size());
  return n;
}
}  // namespace

// For each index this draws a vertical line from high to low. An open tick runs SmallTickLength to
// the left and a close tick (YValues) runs to the right. Each part is drawn only when its own
// array reaches that index.
void MChart::DrawSeriesHiLo(const MChartSeries* s) {
  SetSeriesPen(s);
  const std::size_t n = hilo_count(s);
  for (std::size_t i = 0; i < n; ++i) {
    const int px = UserXtoPixels(s->XAt(i));
    if (i < s->HighValues.size() && i < s->LowValues.size())
      draw_line(Canvas, px, UserYtoPixels(s->HighValues[i]), px, UserYtoPixels(s->LowValues[i]));
    if (i < s->OpenValues.size()) {
      const int row = UserYtoPixels(s->OpenValues[i]);
      draw_line(Canvas, px, row, px - SmallTickLength, row);
    }
    if (i < s->YValues.size()) {
      const int row = UserYtoPixels(s->YValues[i]);
      draw_line(Canvas, px, row, px + SmallTickLength, row);
    }
  }
}

void MChart::DrawSeriesCandle(const MChartSeries* s) {
  SetSeriesPen(s);
  // The pen colour is kept, because the brushes set below replace only the fill and each falling
  // body is filled with this colour.
  const QPen pen = Canvas->pen();
  const std::size_t n = hilo_count(s);
  const int t = SmallTickLength;
  for (std::size_t i = 0; i < n; ++i) {
    const int px = UserXtoPixels(s->XAt(i));
    if (i < s->HighValues.size() && i < s->LowValues.size())
      draw_line(Canvas, px, UserYtoPixels(s->HighValues[i]), px, UserYtoPixels(s->LowValues[i]));
    // A body needs both an open and a close value. Without them only the high-low line is drawn.
    if (i >= s->OpenValues.size() || i >= s->YValues.size()) continue;
    const double open = s->OpenValues[i], close = s->YValues[i];
    // Open above close gives a body filled in the pen colour. The box is passed open-first because
    // the higher value has the smaller pixel row.
    if (open > close) {
      Canvas->setBrush(QBrush(pen.color(), Qt::SolidPattern));
      draw_box(Canvas, px - t, UserYtoPixels(open), px + t, UserYtoPixels(close));
    } else if (open < close) {
      if (BackColour == kChartTransparent)
        Canvas->setBrush(Qt::NoBrush);
      else
        Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
      draw_box(Canvas, px - t, UserYtoPixels(close), px + t, UserYtoPixels(open));
    } else {
      draw_line(Canvas, px - t, UserYtoPixels(open), px + t, UserYtoPixels(close));
    }
  }
  // The brush is left as the chart background, as the bar painters also do when they finish.
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

void MChart::DrawSeriesBar(const MChartSeries* s, int k, int m) {
  if (m <= 0 || s->YValues.empty()) return;
  SetSeriesFill(s);
  // w is the category width in user units. It is 1 without x values; otherwise it is the x span
  // shared by at least 10 slots. For example, XMin 0, XMax 10 and 4 x values give w = 1.
  const double w = s->XValues.empty() ? 1 : (XMax - XMin) / double(std::max<std::size_t>(s->XValues.size(), 10));
  // Series k of m takes sb of the category, where BarWidth is a percentage shared by the m series.
  // BarWidth 80 with m = 2 gives sb = 0.4.
  const double sb = BarWidth / (100.0 * m);
  // offset centres the group in its category. With BarWidth 80, offset is 0.6, so without x values
  // bar 0 spans i+0.6 to i+1.0 and bar 1 spans i+1.0 to i+1.4, around i+1.
  const double offset = (2 - 0.01 * BarWidth) * 0.5;
  const int axis = UserYtoPixels(XAxisAtY);
  for (std::size_t i = 0; i < s->YValues.size(); ++i) {
    const int row = UserYtoPixels(s->YValues[i]);
    // With x values the group is centred on the x value: x - w + 0.6w to x - w + 1.4w for the
    // example above. Past the end of XValues, the index is used as the base.
    const double base = i < s->XValues.size() ? s->XValues[i] - w : double(i);
    const int left = UserXtoPixels(base + (offset + k * sb) * w);
    const int right = UserXtoPixels(base + (offset + (k + 1) * sb) * w);
    // The box runs between the value's row and the axis row, with the upper (smaller pixel) row
    // passed first.
    if (s->YValues[i] >= XAxisAtY)
      draw_box(Canvas, left, row, right, axis);
    else
      draw_box(Canvas, left, axis, right, row);
  }
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

void MChart::DrawSeriesHorizBar(const MChartSeries* s, int k, int m) {
  if (m <= 0 || s->YValues.empty()) return;
  SetSeriesFill(s);
  const double sb = BarWidth / (100.0 * m);
  const double offset = (2 - 0.01 * BarWidth) * 0.5;
  const int axis = UserXtoPixels(YAxisAtX);
  for (std::size_t i = 0; i < s->YValues.size(); ++i) {
    // This uses the same category layout as DrawSeriesBar, along y. Slot k+1 is the larger user
    // value, so it is the top edge.
    const int top = UserYtoPixels(double(i) + offset + (k + 1) * sb);
    const int bottom = UserYtoPixels(double(i) + offset + k * sb);
    const int end = UserXtoPixels(s->YValues[i]);
    if (s->YValues[i] >= YAxisAtX)
      draw_box(Canvas, axis, top, end, bottom);
    else
      draw_box(Canvas, end, top, axis, bottom);
  }
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

void MChart::DrawSeriesStackedBar() {
  std::size_t n = 0;
  for (const auto& s : SeriesList)
    if (s->Enabled && s->Visible) n = std::max(n, s->YValues.size());
  const double offset = (2 - 0.01 * BarWidth) * 0.5;
  for (std::size_t i = 0; i < n; ++i) {
    // pos and neg are the running ends of the stack above and below the axis, restarted for each
    // index. Series are stacked in SeriesList order.
    double pos = XAxisAtY, neg = XAxisAtY;
    // The stack fills BarWidth percent of the category, centred on i+1. For example, BarWidth 80
    // spans i+0.6 to i+1.4.
    const int left = UserXtoPixels(double(i) + offset), right = UserXtoPixels(double(i) + offset + 0.01 * BarWidth);
    for (const auto& s : SeriesList) {
      if (!s->Enabled || !s->Visible || s->YValues.size() <= i) continue;
      const double v = s->YValues[i];
      // A value equal to the axis adds no height, and a value that is not finite would break the
      // running sums, so both are skipped.
      if (v == XAxisAtY || !std::isfinite(v)) continue;
      SetSeriesFill(s.get());
      // Negative values grow downward from neg and positive ones grow upward from pos. For values
      // 3, -2, 4 the boxes are 0–3, 0 to -2 and 3–7.
      if (v < XAxisAtY) {
        draw_box(Canvas, left, UserYtoPixels(neg), right, UserYtoPixels(neg + v));
        neg += v;
      } else {
        draw_box(Canvas, left, UserYtoPixels(pos + v), right, UserYtoPixels(pos));
        pos += v;
      }
    }
  }
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

void MChart::DrawSeriesHorizStackedBar() {
  std::size_t n = 0;
  for (const auto& s : SeriesList)
    if (s->Enabled && s->Visible) n = std::max(n, s->YValues.size());
  const double offset = (2 - 0.01 * BarWidth) * 0.5;
  for (std::size_t i = 0; i < n; ++i) {
    double pos = YAxisAtX, neg = YAxisAtX;
    const int top = UserYtoPixels(double(i) + offset + 0.01 * BarWidth), bottom = UserYtoPixels(double(i) + offset);
    for (const auto& s : SeriesList) {
      if (!s->Enabled || !s->Visible || s->YValues.size() <= i) continue;
      const double v = s->YValues[i];
      if (v == YAxisAtX || !std::isfinite(v)) continue;
      SetSeriesFill(s.get());
      if (v < YAxisAtX) {
        draw_box(Canvas, UserXtoPixels(neg + v), top, UserXtoPixels(neg), bottom);
        neg += v;
      } else {
        draw_box(Canvas, UserXtoPixels(pos), top, UserXtoPixels(pos + v), bottom);
        pos += v;
      }
    }
  }
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

void MChart::DrawSeriesMarker(const MChartSeries* s, int type) {
  SetSeriesPen(s);
  // kChartAutoColour makes the marker outline and fill follow the series colour.
  const std::int32_t fg = s->MarkerColour == kChartAutoColour ? s->Colour : s->MarkerColour;
  const std::int32_t bg = s->MarkerFillColour == kChartAutoColour ? s->Colour : s->MarkerFillColour;
  const std::size_t n = s->PointCount();
  for (std::size_t i = 0; i < n; ++i)
    DrawMarker(UserXtoPixels(s->XAt(i)), UserYtoPixels(s->YValues[i]), type, fg, bg, s->FillMarker);
}

// The marker half-size grows with canvas height. A 300-pixel canvas, for example, gives 3.
int MChart::MarkerSize() const { return CanvasHeight < 200 ? 2 : CanvasHeight < 400 ? 3 : CanvasHeight < 600 ? 4 : 5; }

void MChart::DrawMarker(int x, int y, int type, std::int32_t fg, std::int32_t bg, bool fill) {
  const int s = MarkerSize();
  QPen pen = Canvas->pen();
  // Only the colour and style of the current pen change, so the width set by SetSeriesPen is kept.
  // Monochrome forces ForeColour.
  pen.setColor(chart_colour(Monochrome ? ForeColour : fg));
  pen.setStyle(Qt::SolidLine);
  Canvas->setPen(pen);
  // The shapes are filled in bg only when fill is set; otherwise they are drawn as outlines.
  Canvas->setBrush(fill ? QBrush(chart_colour(bg), Qt::SolidPattern) : QBrush(Qt::NoBrush));
  // Line ends are exclusive in these shapes: the last pixel is not drawn.
  auto line = [&](int x1, int y1, int x2, int y2) {
    // dx and dy are the signs of travel, so the end is pulled back one pixel toward the start.
    const int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
    draw_line(Canvas, x1, y1, x2 - dx, y2 - dy);
  };
  auto polygon = [&](std::initializer_list<QPoint> corners) { Canvas->drawPolygon(QPolygon(QList<QPoint>(corners))); };
  // d is the diagonal half-length, about 0.71·s with integer division. For example, s = 5 gives d
  // = 3.
  const int d = 10 * s / 14;
  switch (type) {
    case 1:
      // Because of the exclusive end, y - s - 1 stops at y - s, so both arms reach s pixels each
      // way from the centre.
      line(x, y + s, x, y - s - 1);
      line(x + s, y, x - s - 1, y);
      break;
    case 2:
      line(x - d, y + d, x + d + 1, y - d - 1);
      line(x + d, y + d, x - d - 1, y - d - 1);
      break;
    case 3:
      // Type 3 overlays the upright cross of type 1 and the diagonal cross of type 2, each of
      // which sets the pen and brush again.
      DrawMarker(x, y, 1, fg, bg, fill);
      DrawMarker(x, y, 2, fg, bg, fill);
      break;
    case 4: Canvas->drawEllipse(QRect(x - s, y - s, 2 * s, 2 * s)); break;
    case 5:
      DrawMarker(x, y, 4, fg, bg, fill);
      line(x, y + s, x, y - s - 1);
      break;
    case 6:
      DrawMarker(x, y, 4, fg, bg, fill);
      line(x - s, y, x + s + 1, y);
      break;
    // Pixel rows grow downward, so y - 3s/2 puts the apex above the centre. Type 8 mirrors this
    // with the apex below.
    case 7: polygon({QPoint(x - s, y + s), QPoint(x, y - 3 * s / 2), QPoint(x + s, y + s)}); break;
    case 8: polygon({QPoint(x - s, y - s), QPoint(x, y + 3 * s / 2), QPoint(x + s, y - s)}); break;
    case 9: polygon({QPoint(x, y - s), QPoint(x - s, y), QPoint(x, y + s), QPoint(x + s, y)}); break;
    case 10: polygon({QPoint(x - s, y - s), QPoint(x - s, y + s), QPoint(x + s, y + s), QPoint(x + s, y - s)}); break;
    // Types 11 to 14 are a stem with a two-stroke head at its top, bottom, left and right end, in
    // that order.
    case 11:
      line(x, y - s, x, y + s);
      line(x - s, y, x, y - s);
      line(x, y - s, x + s, y);
      break;
    case 12:
      line(x, y - s, x, y + s);
      line(x - s, y, x, y + s);
      line(x, y + s, x + s, y);
      break;
    case 13:
      line(x - s, y, x + s, y);
      line(x, y - s, x - s, y);
      line(x - s, y, x, y + s);
      break;
    case 14:
      line(x - s, y, x + s, y);
      line(x, y - s, x + s, y);
      line(x + s, y, x, y + s);
      break;
    // Any other type draws nothing.
    default: break;
  }
}

}  // namespace zema
