// One data series of a chart (MChartSeries): its value arrays and drawing
// attributes, the automatic attributes a chart gives it, its filling from an
// APL array and the value ranges the scale choice reads.
//
// A value array is a std::vector; an empty one means "no values" (a series
// without y values is drawn by no painter and measured by no scale). A
// series belongs to whoever made it until MChart::AddSeries takes it; the
// chart then destroys it. Plain data; any thread, but a series added to a
// chart is the GUI thread's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zema {

// Chart and series type codes (ChartType, SeriesType).
namespace chart_type {
constexpr int Line = 0, Scatter = 1, Bar = 2, Stair = 3, Area = 4, HiLo = 5, Candle = 6, StackedBar = 7,
              HorizBar = 8, HorizStackedBar = 9, Pie = 10, Mixed = 11;
}

// The keyword of type code `code` ("line" … "mixed"), "unknown" for any
// other code. Reads nothing else.
const char* chart_type_name(int code);

// Place codes of titles, note (0–5) and legend (0, 6, 7, 8).
namespace chart_place {
constexpr int Top = 0, TopLeft = 1, TopRight = 2, Bottom = 3, BottomLeft = 4, BottomRight = 5, Left = 6, Right = 7,
              None = 8;
}

// Marker codes (CH_MARKERTYPE).
enum CH_MARKERTYPE : std::uint8_t {
  marker_none = 0,
  marker_plus = 1,
  marker_cross = 2,
  marker_star = 3,
  marker_circle = 4,
  marker_circle_vbar = 5,
  marker_circle_hbar = 6,
  marker_triangle_up = 7,
  marker_triangle_down = 8,
  marker_diamond = 9,
  marker_square = 10,
  marker_arrow_up = 11,
  marker_arrow_down = 12,
  marker_arrow_left = 13,
  marker_arrow_right = 14,
};

// Colour values are 0x00BBGGRR; these two mean "automatic" and, in a
// chart's BackColour, "transparent".
constexpr std::int32_t kChartAutoColour = -2;
constexpr std::int32_t kChartTransparent = -3;

// The automatic attributes of the series at list position n (from 0): the
// 13 fixed colours (n < 13 only), the marker, the line type and the fill
// pattern. Pure.
std::int32_t chart_auto_colour(int n);
std::uint8_t chart_auto_marker(int n);
std::uint8_t chart_auto_line_type(int n);
std::uint8_t chart_auto_fill_pattern(int n);

class MChartSeries {
 public:
  MChartSeries() = default;

  std::vector<double> XValues;  // empty: the points stand at 0, 1, 2 …
  std::vector<double> YValues;  // also the close values of hilo and candle series
  std::vector<double> OpenValues;
  std::vector<double> HighValues;
  std::vector<double> LowValues;
  std::uint8_t SeriesType = 0;  // 0..6, used when the chart type is Mixed
  std::int32_t Colour = kChartAutoColour;
  std::uint8_t LineType = 0;  // pen style 0..4
  std::int32_t LineWidth = -1;  // −1: the chart's LineWidth
  std::uint8_t Marker = 0;
  std::int32_t MarkerColour = kChartAutoColour;      // −2: Colour
  std::int32_t MarkerFillColour = kChartAutoColour;  // −2: Colour
  std::uint8_t FillPattern = 0;  // brush style 0..7
  bool MarkerSet = false, LineTypeSet = false, FillPatternSet = false;
  bool FillMarker = false;
  bool UseAltScale = false;
  bool Visible = true;
  bool Enabled = true;
  std::string Name;  // empty: no legend entry
  std::int32_t UseCount = 0;

  // Fills the values from the APL array `value` (the workspace layout of
  // host/values.h): a boolean, integer or float scalar or vector gives y
  // values; a matrix of 1 row or 1 column gives y values, of 2 rows x (row
  // 1) and y (row 2), of 2 columns (x, y) pairs. Replaces YValues, and
  // XValues (emptied when there are no x values); leaves the open, high
  // and low values. Answers 0, kDomainError (another type or shape, flag bits set),
  // 16 (a matrix with no side 1 or 2) or kFileIoError (no memory, an unreadable
  // item); on failure the series keeps its values.
  int SetXYDataFromArray(const void* value);

  // The least and greatest x value: 0 and result kValueError without x values,
  // else result 0. Values that are not finite are passed over; with none left
  // the outputs are the largest double and its negative.
  int GetXRange(double* min, double* max) const;
  // The same over the y values and the open, high and low values: 0, 0
  // and kValueError without y values.
  int GetYRange(double* min, double* max) const;

  // The x position of point i: XValues[i] when i is below their count,
  // else i. Reads only.
  double XAt(std::size_t i) const { return i < XValues.size() ? XValues[i] : double(i); }
  // The number of points the point painters draw: the y count, or the
  // smaller of the x and y counts when there are x values.
  std::size_t PointCount() const;
};

}  // namespace zema
