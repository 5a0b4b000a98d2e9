// The series: automatic attributes, filling from an APL array, ranges.
#include "charts/chart_series.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "host/array_image.h"
#include "host/result_codes.h"
#include "host/values.h"

namespace zema {

namespace {

// Colour values in the 0x00BBGGRR form; chart_auto_colour hands them out by series position and
// gives 0 from position 13 on.
constexpr std::int32_t kAutoColours[13] = {0xFF0000, 0x0000FF, 0x008000, 0x000080, 0x800080, 0x00FFFF, 0xFFFF00,
                                           0x800000, 0x808000, 0x00FF00, 0xFF00FF, 0xC0C0C0, 0x008080};
// Marker, line type and fill pattern codes in the order series positions take them; the getters
// wrap the position, so with 14 markers position 14 reuses entry 0 and position −1 gets entry 13.
constexpr std::uint8_t kAutoMarkers[14] = {4, 7, 8, 9, 10, 1, 2, 3, 5, 6, 11, 12, 13, 14};
constexpr std::uint8_t kAutoLineTypes[5] = {0, 2, 1, 3, 4};
constexpr std::uint8_t kAutoFillPatterns[8] = {4, 5, 6, 7, 2, 3, 1, 0};

// Start value of a range search: the minimum starts at the largest double and the maximum at its
// negative, so the first finite value replaces both.
constexpr double kLargestValue = std::numeric_limits<double>::max();

// Widens [lo, hi] by the finite values of `v`.
void widen(const std::vector<double>& v, double* lo, double* hi) {
  // NaN and both infinities are skipped, so they never become a range end.
  for (double d : v)
    if (std::isfinite(d)) {
      if (d < *lo) *lo = d;
      if (d > *hi) *hi = d;
    }
}

}  // namespace

const char* chart_type_name(int code) {
  static const char* const names[] = {"line", "scatter", "bar",     "stair",           "area", "hilo",
                                      "candle", "stackedbar", "horizbar", "horizstackedbar", "pie", "mixed"};
  // Codes 0–11 index the 12 names, in the order of the chart_type constants; negative and larger
  // codes give "unknown".
  return code >= 0 && code < 12 ? names[code] : "unknown";
}

std::int32_t chart_auto_colour(int n) { return n >= 0 && n < 13 ? kAutoColours[n] : 0; }
std::uint8_t chart_auto_marker(int n) { return kAutoMarkers[(n % 14 + 14) % 14]; }
std::uint8_t chart_auto_line_type(int n) { return kAutoLineTypes[(n % 5 + 5) % 5]; }
std::uint8_t chart_auto_fill_pattern(int n) { return kAutoFillPatterns[(n % 8 + 8) % 8]; }

int MChartSeries::SetXYDataFromArray(const void* value) {
  const ArrayImage image(value);
  const std::uint8_t type = image.type(), flags = image.flags();
  const std::uint16_t r4 = image.rank_word();
  const int rank = image.rank();
  // Only item types 5, 7 and 9 with no flag bits, a rank word divisible by 4 and rank at most 2
  // pass; anything else is a domain error before any value is read.
  if ((type != 5 && type != 7 && type != 9) || flags != 0 || r4 % 4 != 0 || rank > 2) return kDomainError;
  std::uint64_t rows = 1, cols = 1;
  if (rank == 1) cols = image.length(0);
  if (rank == 2) {
    rows = image.length(0);
    cols = image.length(1);
  }
  // Where x and y item k are, as item numbers of the array (−1: no x).
  std::uint64_t points = 0;
  // Rows are tested before columns, so a 2×2 matrix is read as an x row and a y row, not as two
  // (x, y) pairs; a matrix with neither side 1 nor 2, such as 3×3, is a rank error.
  enum { YOnly, XRowYRow, Pairs } layout = YOnly;
  if (rank < 2) {
    points = rank == 0 ? 1 : cols;
  } else if (rows == 1) {
    points = cols;
  } else if (rows == 2) {
    points = cols;
    layout = XRowYRow;
  } else if (cols == 1) {
    points = rows;
  } else if (cols == 2) {
    points = rows;
    layout = Pairs;
  } else {
    return kRankError;
  }
  // Capping points at half the int32 maximum keeps every item number passed below, up to 2·k + 1,
  // within int.
  if (points > std::uint64_t(std::numeric_limits<std::int32_t>::max() / 2)) return kFileIoError;
  std::vector<double> x, y;
  try {
    y.resize(points);
    if (layout != YOnly) x.resize(points);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  char error = 0;
  for (std::uint64_t k = 0; k < points; ++k) {
    switch (layout) {
      case YOnly: y[k] = get_nth_float(int(k), value, &error); break;
      case XRowYRow:
        x[k] = get_nth_float(int(k), value, &error);
        y[k] = get_nth_float(int(points + k), value, &error);
        break;
      case Pairs:
        x[k] = get_nth_float(int(2 * k), value, &error);
        y[k] = get_nth_float(int(2 * k + 1), value, &error);
        break;
    }
    if (error) return kFileIoError;
  }
  // The vectors are built in locals and moved in only here, so any earlier return leaves both
  // value arrays as they were.
  YValues = std::move(y);
  XValues = std::move(x);
  return 0;
}

int MChartSeries::GetXRange(double* min, double* max) const {
  if (XValues.empty()) {
    *min = *max = 0;
    return kValueError;
  }
  *min = kLargestValue;
  *max = -kLargestValue;
  widen(XValues, min, max);
  return 0;
}

int MChartSeries::GetYRange(double* min, double* max) const {
  if (YValues.empty()) {
    *min = *max = 0;
    return kValueError;
  }
  *min = kLargestValue;
  *max = -kLargestValue;
  widen(YValues, min, max);
  widen(OpenValues, min, max);
  widen(HighValues, min, max);
  widen(LowValues, min, max);
  return 0;
}

std::size_t MChartSeries::PointCount() const {
  if (XValues.empty()) return YValues.size();
  return std::min(XValues.size(), YValues.size());
}

}  // namespace zema
