// The frame of reference of a chart: grid lines, the frame of the plot area,
// the axes with their ticks, tick labels and titles.
#include <QPainter>

#include <cmath>

#include "charts/chart.h"
#include "charts/chart_ticks.h"

namespace zema {

namespace {

// Scales a label's width and font height into the left and downward offsets of a label slanted at
// 45 degrees in DrawAxes.
constexpr double kDiagonal = 0.70721357850070721;  // 1/1.414

// Converts UTF-8 text and keeps its first 99 characters, the length every category label and axis
// title drawn here is cut to.
QString text_of(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())).left(99); }

}  // namespace

// Sets the pen for axis lines. It uses the foreground colour when the chart is monochrome or the
// axis colour is automatic. It uses the chart's line width when AxisWidth is -1.
void MChart::AxisPen() {
  const std::int32_t c = Monochrome || AxisColour == kChartAutoColour ? ForeColour : AxisColour;
  Canvas->setPen(chart_pen(chart_colour(c), AxisWidth == -1 ? LineWidth : AxisWidth, Qt::SolidLine));
}

// Draws grid lines across the whole plot, each running from YMin to YMax or from XMin to XMax.
// Bits of Style select them: 0x4 and 0x2 give vertical lines at minor and major x ticks, 0x10 and
// 0x8 give horizontal lines at minor and major y ticks. Pie charts get none.
void MChart::DrawGrid() {
  if (ChartType == chart_type::Pie) return;
  const std::int32_t c = Monochrome || GridColour == kChartAutoColour ? ForeColour : GridColour;
  Canvas->setPen(chart_pen(chart_colour(c), GridWidth == -1 ? LineWidth : GridWidth, Qt::SolidLine));
  // The plot's pixel extent is passed to the tick generators along with each scale.
  const int w_limit = PlotWidth(), h_limit = PlotHeight();
  const bool x_categories = ChartType == chart_type::Bar || ChartType == chart_type::StackedBar;
  const bool y_categories = ChartType == chart_type::HorizBar || ChartType == chart_type::HorizStackedBar;
  auto vertical = [&](double x) { draw_line(Canvas, UserXtoPixels(x), UserYtoPixels(YMin), UserXtoPixels(x), UserYtoPixels(YMax)); };
  auto horizontal = [&](double y) { draw_line(Canvas, UserXtoPixels(XMin), UserYtoPixels(y), UserXtoPixels(XMax), UserYtoPixels(y)); };
  // User ticks place the grid lines on any axis, a category axis too; only
  // the automatic lines of a category axis fall between its categories.
  const bool user_x = XAxis.HasUserTicks(), user_y = YAxis.HasUserTicks();
  if (Style & 0x4) {
    for (double x : user_x ? XAxis.minor : minor_tick_positions(XCal, XMax, XLogScale, w_limit))
      vertical(x);
  }
  if (Style & 0x2) {
    // On a bar chart the automatic major lines shift by half a step so they fall between
    // categories: with XCal.major 1 and ticks at 1, 2, 3 the lines go at 1.5, 2.5 and 3.5. A log
    // scale or user ticks keep them on the ticks.
    const double shift = !user_x && x_categories && !XLogScale ? XCal.major / 2 : 0;
    for (double x : user_x ? XAxis.major : major_tick_positions(XCal, XMax, XLogScale, w_limit))
      vertical(x + shift);
  }
  if (Style & 0x10) {
    for (double y : user_y ? YAxis.minor : minor_tick_positions(YCal, YMax, YLogScale, h_limit))
      horizontal(y);
  }
  if (Style & 0x8) {
    // The same half-step shift applies to the category axis of horizontal bar charts.
    const double shift = !user_y && y_categories && !YLogScale ? YCal.major / 2 : 0;
    for (double y : user_y ? YAxis.major : major_tick_positions(YCal, YMax, YLogScale, h_limit))
      horizontal(y + shift);
  }
}

// Frames the plot when Style bit 0x1 is set, skipping sides an axis drawn by DrawAxes already
// covers. The left side is skipped when the y axis is shown at XMin, the bottom when the x axis
// sits at YMin, the right when the alternate axis is shown. The top is always drawn.
void MChart::DrawBox() {
  if (!(Style & 0x1) || ChartType == chart_type::Pie) return;
  AxisPen();
  const int l = UserXtoPixels(XMin), r = UserXtoPixels(XMax), b = UserYtoPixels(YMin), t = UserYtoPixels(YMax);
  if (!(ShowYAxis && YAxisAtX == XMin)) draw_line(Canvas, l, b, l, t);
  if (XAxisAtY != YMin) draw_line(Canvas, l, b, r, b);
  if (!ShowYAltAxis) draw_line(Canvas, r, b, r, t);
  draw_line(Canvas, l, t, r, t);
}

// Draws one vertical axis's ticks and labels at pixel column col and returns the widest label's
// width, which DrawAxes uses to place the title beyond the labels. A direction of -1 draws ticks
// leftward and right-aligns labels at label_edge; +1 draws rightward and left-aligns them. User
// ticks are used only when allowed and present. A category axis draws no major ticks and takes its
// labels from XAxis.labels, falling back to numeric text past the last label.
int MChart::DrawYTicks(const ChartAxisSettings& axis, const ChartCalibration& cal, double hi, bool log, int col,
                       int direction, int label_edge, bool categories, bool user_ticks_allowed) {
  // The font height centres each label on its tick row.
  const int h = TextHeight(QStringLiteral("MyMy"));
  const int limit = PlotHeight();
  int maxw = 0;
  auto label = [&](int row, const QString& t) {
    const int w = TextWidth(t);
    maxw = std::max(maxw, w);
    Text(direction < 0 ? label_edge - w : label_edge, row - h / 2, t);
  };
  if (user_ticks_allowed && axis.HasUserTicks()) {
    for (std::size_t i = 0; i < axis.minor.size(); ++i) {
      const int row = UserYtoPixels(axis.minor[i]);
      draw_line(Canvas, col, row, col + direction * SmallTickLength, row);
    }
    for (std::size_t i = 0; i < axis.major.size(); ++i) {
      const int row = UserYtoPixels(axis.major[i]);
      draw_line(Canvas, col, row, col + direction * TickLength, row);
      label(row, UserTickText(axis, i));
    }
  } else {
    for (double v : minor_tick_positions(cal, hi, log, limit)) {
      const int row = UserYtoPixels(v);
      draw_line(Canvas, col, row, col + direction * SmallTickLength, row);
    }
    const std::vector<double> ticks = major_tick_positions(cal, hi, log, limit);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const int row = UserYtoPixels(ticks[i]);
      if (!categories) draw_line(Canvas, col, row, col + direction * TickLength, row);
      label(row, categories && i < XAxis.labels.size() ? text_of(XAxis.labels[i]) : TickText(ticks[i], cal.major, log));
    }
  }
  return maxw;
}

// Draws the x axis line at XAxisAtY, the y and alternate axis lines where shown, then x ticks and
// labels, the titles, and the y and alternate ticks. It relies on ChooseMargins having set
// TickLength, SmallTickLength, XLabelAngle and XLabelHeight. On horizontal bar charts the titles
// swap: YAxisLabel goes under the plot and XAxisLabel beside it.
void MChart::DrawAxes() {
  if (ChartType == chart_type::Pie) return;
  const int type = ChartType;
  const bool horizontal = type == chart_type::HorizBar || type == chart_type::HorizStackedBar;
  const bool x_categories = type == chart_type::Bar || type == chart_type::StackedBar;
  // 1, 2.
  AxisPen();
  SetAxisFont();
  const int h = TextHeight(QStringLiteral("MyMy"));
  // UseAltScale is cleared for the main axes, set only while the alternate axis and its title are
  // placed, and cleared again at the end.
  UseAltScale = false;
  draw_line(Canvas, UserXtoPixels(XMin), UserYtoPixels(XAxisAtY), UserXtoPixels(XMax), UserYtoPixels(XAxisAtY));
  if (ShowYAxis)
    draw_line(Canvas, UserXtoPixels(YAxisAtX), UserYtoPixels(YMin), UserXtoPixels(YAxisAtX), UserYtoPixels(YMax));
  if (ShowYAltAxis)
    draw_line(Canvas, UserXtoPixels(YAltAxisAtX), UserYtoPixels(YMin), UserXtoPixels(YAltAxisAtX), UserYtoPixels(YMax));
  // 3–6. x ticks and labels.
  int label_top = (x_categories ? UserYtoPixels(YMin) : UserYtoPixels(XAxisAtY)) + TickLength;
  // Ticks hang down from the axis row. Labels start TickLength lower, measured from YMin on bar
  // charts so category names stay under the plot when the axis sits higher.
  const int axis_row = UserYtoPixels(XAxisAtY);
  const int w_limit = PlotWidth();
  auto x_label = [&](int px, const QString& t) {
    const int w = TextWidth(t);
    // A slanted label moves left by its width plus font height, and down by its width, each times
    // kDiagonal. For example w 40 and h 12 give about 36 pixels left and 28 down from label_top +
    // 2.
    if (XLabelAngle == 45)
      Text(int(px - (w + h) * kDiagonal), int(label_top + 2 + w * kDiagonal), t, 45);
    else
      Text(px - w / 2, label_top, t);
  };
  // User x ticks apply only to a numeric x axis; category and horizontal bar charts always use
  // automatic positions.
  if (XAxis.HasUserTicks() && !x_categories && !horizontal) {
    for (std::size_t i = 0; i < XAxis.minor.size(); ++i) {
      const int px = UserXtoPixels(XAxis.minor[i]);
      draw_line(Canvas, px, axis_row, px, axis_row + SmallTickLength);
    }
    for (std::size_t i = 0; i < XAxis.major.size(); ++i) {
      const int px = UserXtoPixels(XAxis.major[i]);
      draw_line(Canvas, px, axis_row, px, axis_row + TickLength);
      x_label(px, UserTickText(XAxis, i));
    }
  } else {
    for (double v : minor_tick_positions(XCal, XMax, XLogScale, w_limit)) {
      const int px = UserXtoPixels(v);
      draw_line(Canvas, px, axis_row, px, axis_row + SmallTickLength);
    }
    const std::vector<double> ticks = major_tick_positions(XCal, XMax, XLogScale, w_limit);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const int px = UserXtoPixels(ticks[i]);
      if (!x_categories) draw_line(Canvas, px, axis_row, px, axis_row + TickLength);
      x_label(px, x_categories && i < XAxis.labels.size() ? text_of(XAxis.labels[i])
                                                          : TickText(ticks[i], XCal.major, XLogScale));
    }
  }
  // 7. The horizontal axis title.
  const std::string& x_title = horizontal ? YAxisLabel : XAxisLabel;
  if (!x_title.empty()) {
    // The title drops one label band lower, XLabelHeight being the height reserved for level or
    // slanted labels.
    label_top += XLabelHeight;
    const QString t = text_of(x_title);
    Text((UserXtoPixels(XMin) + UserXtoPixels(XMax) - TextWidth(t)) / 2, label_top, t);
  }
  // 8, 9. The y axis and its title.
  int label_right = (horizontal ? UserXtoPixels(XMin) : UserXtoPixels(YAxisAtX)) - (TickLength + 1);
  // The y title is placed left of the widest label by one font height and 2 pixels. maxw stays 0
  // when the y axis is hidden.
  int maxw = 0;
  // On horizontal bar charts the y axis carries the categories and ignores user ticks.
  if (ShowYAxis)
    maxw = DrawYTicks(YAxis, YCal, YMax, YLogScale, UserXtoPixels(YAxisAtX), -1, label_right, horizontal,
                      !horizontal);
  const std::string& y_title = horizontal ? XAxisLabel : YAxisLabel;
  if (!y_title.empty()) {
    label_right -= maxw + h + 2;
    const QString t = text_of(y_title);
    // Rotated 90 degrees, the text runs upward from its start, so the start is half its width
    // below the plot's vertical middle.
    Text(label_right, (UserYtoPixels(YMin) + UserYtoPixels(YMax) + TextWidth(t)) / 2, t, 90);
  }
  // 10, 11. The alternate axis and its title.
  maxw = 0;
  // Alternate ticks are drawn at the plot's right edge and point outward to the right.
  int label_left = UserXtoPixels(XMax) + TickLength + 2;
  if (ShowYAltAxis) {
    UseAltScale = true;
    maxw = DrawYTicks(YAltAxis, YAltCal, YAltMax, YAltLogScale, UserXtoPixels(XMax), 1, label_left, false, true);
  }
  if (!YAltAxisLabel.empty()) {
    UseAltScale = true;
    label_left += maxw + h + 2;
    const QString t = text_of(YAltAxisLabel);
    // At 270 degrees the text runs downward, so it starts half its width above the middle of the
    // alternate scale's range.
    Text(label_left, (UserYtoPixels(YAltMin) + UserYtoPixels(YAltMax) - TextWidth(t)) / 2, t, 270);
  }
  UseAltScale = false;
}

}  // namespace zema
