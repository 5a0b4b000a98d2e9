// Helpers the chart's drawing steps share: colours, pens and brushes of
// the class-library codes, rectangles by their edges, number texts in the
// C locale, and the bounded walks over an axis' automatic ticks.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>

#include <cstdint>
#include <vector>

#include "charts/chart.h"

class QPainter;

namespace zema {

// 0x00BBGGRR as a colour (special values read as their low 24 bits).
QColor chart_colour(std::int32_t bgr);
// Pen style code 0..5 (5: no line) and brush style code 0..7 as Qt's.
Qt::PenStyle chart_pen_style(int code);
Qt::BrushStyle chart_brush_style(int code);
// A pen of `width` pixels (at least 1, at most 2^16; a width of 1 is
// cosmetic).
QPen chart_pen(const QColor& colour, int width, Qt::PenStyle style);

// A rectangle given by its edges, as the class library draws one: the
// outline on left … right − 1 and top … bottom − 1, the inside filled with
// the brush; the edges may come in either order.
void draw_box(QPainter* p, int left, int top, int right, int bottom);
// A line from (x1, y1) to (x2, y2), the end point drawn too.
void draw_line(QPainter* p, int x1, int y1, int x2, int y2);
// Text with its top-left corner at (x, y).
void text_out(QPainter* p, int x, int y, const QString& text);

// printf formats in the C locale: "%G", "%g" and "%2.1f%%".
QString format_G(double v);
QString format_g(double v);
QString format_percent(double v);
// The label of automatic tick v: "%G", with v taken as 0 on a linear axis
// when it lies within a ten-thousandth of the major step of 0.
QString chart_tick_text(double v, double major, bool log);

// The automatic tick positions of one axis `pixels` long, up to `max`, or
// up to where a step no longer moves the position. Minor positions only
// when the minor step is not 0, major only when the major step is not 0;
// steps that are not finite give none. A walk of steps far below a pixel
// ends after a position a pixel (and never before 1024 positions).
std::vector<double> minor_tick_positions(const ChartCalibration& cal, double max, bool log, int pixels);
std::vector<double> major_tick_positions(const ChartCalibration& cal, double max, bool log, int pixels);

// A value rounded to a 32-bit pixel: NaN gives `nan_as`, anything else is
// clamped to ±2^24 before it is truncated.
int clamp_to_pixel(double v, int nan_as = 0);

}  // namespace zema
