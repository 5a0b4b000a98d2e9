// The scale choice: axis ranges, crossings and calibrations from the series,
// and the conversions between chart units and pixels.
#include <cmath>
#include <limits>
#include <random>

#include "charts/chart.h"
#include "charts/chart_ticks.h"

namespace zema {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// The difference is also checked, so -kLargest to kLargest counts as not finite.
bool finite_range(double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo); }

// The category step of a category axis ending at `hi`.
double category_step(double hi) { return hi < 25 ? 1 : hi < 50 ? 5 : hi < 100 ? 10 : 100; }

// Is this series drawn as bars (by the chart type, or its own in a mixed chart)?
bool bar_like(int chart, const MChartSeries& s) {
  return chart == chart_type::Bar || chart == chart_type::HorizBar ||
         (chart == chart_type::Mixed && s.SeriesType == chart_type::Bar);
}

// f of a conversion: the share of the axis min … max that v lies at.
double axis_fraction(double v, double min, double max, bool log) {
  // On a log axis the fraction is taken between exponents: 10 on 1…100 lies at 0.5. Values that
  // are not positive sit at the min end.
  if (log) {
    if (!(v > 0)) return 0;
    return (SafeLog10(v) - SafeLog10(min)) / (SafeLog10(max) - SafeLog10(min));
  }
  return (v - min) / (max - min);
}

}  // namespace

// Non-positive input gives -kLargest, which the finite_range checks later reject.
double SafeLog10(double x) { return x > 0 ? std::log10(x) : -kLargest; }

// Chooses a rounded axis range and its tick steps for data from lo to hi on an axis length pixels
// long. A log axis works in exponents and converts back at the end. Any input or result that is
// not usable gives 0…1, or 1…10 on a log axis.
ChartAxisChoice ChooseCalibration(double lo, double hi, bool log, int length) {
  ChartAxisChoice c;
  auto fallback = [&] {
    c.lo = log ? 1 : 0;
    c.hi = log ? 10 : 1;
    c.cal = log ? ChartCalibration{1, 10, 1, 1} : ChartCalibration{1, 1, 0, 0};
    return c;
  };
  if (log) {
    lo = SafeLog10(lo);
    hi = SafeLog10(hi);
  }
  if (!finite_range(lo, hi) || hi < lo) return fallback();
  // Equal ends are widened: 0 becomes -1…1, a negative value v becomes 2v…0, and a positive one
  // becomes 0…v. Thus 5…5 becomes 0…5.
  if (hi == lo) {
    if (hi == 0) {
      lo = -1;
      hi = 1;
    } else if (hi < 0) {
      hi = 0;
      lo = 2 * lo;
    } else {
      lo = 0;
    }
    if (!finite_range(lo, hi)) return fallback();
  }
  // r is one tenth of the power of ten below the span, so the span is 10 to 100 r's. A span of 37
  // gives r = 1 and u = 37.
  const double r = std::pow(10.0, std::floor(std::log10(hi - lo)) - 1);
  if (!(r > 0) || !std::isfinite(r)) return fallback();
  const double ratio = std::ceil((hi - lo) / r);
  const int u = ratio < 10 ? 10 : ratio > 100 ? 100 : int(ratio);
  double major, minor;
  if (!log) {
    // Steps in units of r by u and by the axis length.
    static const int table[5][3][2] = {{{5, 5}, {2, 2}, {1, 1}},
                                       {{5, 5}, {5, 5}, {2, 1}},
                                       {{10, 5}, {5, 5}, {5, 5}},
                                       {{20, 10}, {10, 5}, {10, 5}},
                                       {{50, 10}, {20, 10}, {10, 5}}};
    // The row comes from u and the column from the length. For u = 37 and 300 pixels this is row
    // 2, column 1, so major and minor are both 5·r.
    const int row = u == 10 ? 0 : u < 20 ? 1 : u < 40 ? 2 : u < 60 ? 3 : 4;
    const int col = length < 200 ? 0 : length < 400 ? 1 : 2;
    major = table[row][col][0] * r;
    minor = table[row][col][1] * r;
  } else if (length < 200) {
    major = 10 * r;
    minor = 10;
  } else if (length < 400) {
    major = u == 10 ? r : 10 * r;
    minor = u == 10 ? 10 : 5;
  } else {
    major = 10 * r;
    minor = u < 40 ? 1 : 5;
  }
  // This snaps the range out to whole steps. For lo 3, hi 40, steps 5 and a long axis, the range
  // is 0…40. For 1…1000 on a log axis of 300 pixels, the exponents 0…3 give r = 0.1, major 1 and
  // the range 1…1000.
  double first_major = std::floor(lo / major) * major;
  double first_minor = log ? first_major : minor != 0 ? std::floor(lo / minor) * minor : first_major;
  // Short linear axes snap to the minor step instead, and the first major moves inside the range.
  // For lo 7 with steps 10 and 5, first_minor is 5, first_major becomes 10 and the range starts at
  // 5.
  if (!log && length < 200) {
    if (first_major < first_minor) first_major += major;
    c.lo = first_minor;
    c.hi = std::ceil(hi / minor) * minor;
  } else {
    c.lo = first_major;
    c.hi = std::ceil(hi / major) * major;
  }
  if (log) {
    c.lo = std::pow(10.0, c.lo);
    c.hi = std::pow(10.0, c.hi);
    first_major = std::pow(10.0, first_major);
    first_minor = std::pow(10.0, first_minor);
  }
  c.cal = ChartCalibration{major, minor, first_major, first_minor};
  if (!finite_range(c.lo, c.hi) || !(c.hi > c.lo) || !std::isfinite(first_major) || !std::isfinite(first_minor))
    return fallback();
  return c;
}

// Adds a series and increments its UseCount. It gives the series index-based colour, marker, line
// type and fill pattern.
void MChart::AddSeries(MChartSeries* series) {
  if (!series) return;
  const int n = int(SeriesList.size());
  SeriesList.emplace_back(series);
  ++series->UseCount;
  // The first 13 series take automatic colours by index. Later ones take a random 24-bit colour
  // from one generator, seeded once.
  if (n < 13) {
    series->Colour = chart_auto_colour(n);
  } else {
    static std::mt19937 bytes{std::random_device{}()};
    series->Colour = std::int32_t(bytes() & 0xFFFFFFu);
  }
  series->Marker = chart_auto_marker(n);
  // The Set flags are cleared so the painters know these values are automatic. For example,
  // SetSeriesPen ignores an automatic line type in colour mode.
  series->MarkerSet = false;
  series->LineType = chart_auto_line_type(n);
  series->LineTypeSet = false;
  series->FillPattern = chart_auto_fill_pattern(n);
  series->FillPatternSet = false;
}

void MChart::ChooseScale() {
  const int type = ChartType;
  const bool horizontal = type == chart_type::HorizBar || type == chart_type::HorizStackedBar;
  // 1. Every scale and axis back to its default: 0 (1 on a logarithmic axis) to 10,
  // no y axis shown, each axis crossing the other at its low end.
  XMin = XLogScale ? 1 : 0;
  XMax = 10;
  YMin = YLogScale ? 1 : 0;
  YMax = 10;
  YAltMin = YAltLogScale ? 1 : 0;
  YAltMax = 10;
  ShowYAxis = ShowYAltAxis = false;
  YAxisAtX = XMin;
  XAxisAtY = YMin;
  YAltAxisAtX = XMax;
  // 2. No series, or a pie, needs no scale: the defaults stand.
  if (SeriesList.empty() || type == chart_type::Pie) return;
  double xlo = kLargest, xhi = -kLargest, ylo = kLargest, yhi = -kLargest, yaltlo = kLargest, yalthi = -kLargest;
  bool x_seen = false, y_seen = false, alt_seen = false, categories = false;
  if (type == chart_type::StackedBar || type == chart_type::HorizStackedBar) {
    // 3. Stacks: the sums of the positive and of the negative values.
    std::size_t n = 0;
    for (const auto& s : SeriesList)
      if (s->Enabled) n = std::max(n, s->YValues.size());
    if (n > 0) {
      x_seen = y_seen = true;
      // The stacks are centred on categories 1…n, the same places DrawSeriesStackedBar uses.
      xlo = 0.5;
      xhi = double(n) + 0.5;
      for (std::size_t i = 0; i < n; ++i) {
        double pos = 0, neg = 0;
        for (const auto& s : SeriesList) {
          if (!s->Enabled || s->YValues.size() <= i || !std::isfinite(s->YValues[i])) continue;
          (s->YValues[i] < 0 ? neg : pos) += s->YValues[i];
        }
        // pos and neg start at 0 for each index, so the y extent always includes 0. Values 3, -2
        // and 4 give 7 and -2.
        yhi = std::max(yhi, pos);
        ylo = std::min(ylo, neg);
      }
    }
  } else {
    // 4. Extents of each enabled series: its x extent whatever its y values
    // (a series of none spans 0 to 1 without counting as x data), its y
    // extent when it has usable y values.
    for (const auto& sp : SeriesList) {
      const MChartSeries& s = *sp;
      if (!s.Enabled) continue;
      double xl, xh;
      bool x_data = true;
      if (!s.XValues.empty()) {
        s.GetXRange(&xl, &xh);
        if (!finite_range(xl, xh) || xh < xl) continue;
      } else if (bar_like(type, s)) {
        xl = 0.5;
        xh = double(s.YValues.size()) + 0.5;
        categories = true;
      } else if (!s.YValues.empty()) {
        xl = 0;
        xh = double(s.YValues.size()) - 1;
      } else {
        xl = 0;
        xh = 1;
        x_data = false;
      }
      x_seen = x_seen || x_data;
      xlo = std::min(xlo, xl);
      xhi = std::max(xhi, xh);
      double low, high;
      s.GetYRange(&low, &high);
      if (s.YValues.empty() || !finite_range(low, high) || high < low) continue;
      // Bars stand on the y-axis intercept, or on 0, so that base is kept in the y extent.
      if (bar_like(type, s)) low = std::min(low, YAxis.intercept == kChartAutomatic ? 0.0 : YAxis.intercept);
      if (s.UseAltScale) {
        alt_seen = true;
        yaltlo = std::min(yaltlo, low);
        yalthi = std::max(yalthi, high);
      } else {
        y_seen = true;
        ylo = std::min(ylo, low);
        yhi = std::max(yhi, high);
      }
    }
  }
  // Extents that are not finite are no data.
  if (!finite_range(xlo, xhi)) x_seen = false;
  if (!finite_range(ylo, yhi)) y_seen = false;
  if (!finite_range(yaltlo, yalthi)) alt_seen = false;
  // 5. Without data for both x and y (or for the alternate y axis) the
  // defaults stand; an x extent missing beside alternate data is 0 to 1.
  if (!((x_seen && y_seen) || alt_seen)) return;
  if (!x_seen) {
    xlo = 0;
    xhi = 1;
  }
  // 6. Zero included, never on a logarithmic axis (for types 8 and 9 the
  // value axis is the horizontal one, XLogScale).
  const bool value_log = horizontal ? XLogScale : YLogScale;
  switch (type) {
    case chart_type::Bar:
    case chart_type::StackedBar:
    case chart_type::HorizBar:
    case chart_type::HorizStackedBar:
      if (categories) xlo = 0.5;
      if (ylo > 0 && !value_log) ylo = 0;
      if (yaltlo > 0 && !YAltLogScale) yaltlo = 0;
      break;
    case chart_type::Area:
      if (xlo > 0 && xlo < 0.1 * xhi && !XLogScale) xlo = 0;
      if (ylo > 0 && !value_log) ylo = 0;
      if (yaltlo > 0 && !YAltLogScale) yaltlo = 0;
      break;
    default:
      if (xlo > 0 && xlo < 0.1 * xhi && !XLogScale) xlo = 0;
      // Line-type charts drop a positive low end to 0 only when it is under 40% of the top. Thus
      // 30…100 becomes 0…100, but 50…100 stays.
      if (ylo > 0 && ylo < 0.4 * yhi && !value_log) ylo = 0;
      if (yaltlo > 0 && yaltlo < 0.4 * yalthi && !YAltLogScale) yaltlo = 0;
      break;
  }
  // 7. Log flags that cannot apply are cleared.
  if (horizontal) {
    // The value axis can be logarithmic only if every value is positive.
    if (ylo <= 0) XLogScale = false;
    YLogScale = false;
  } else {
    if (ylo <= 0) YLogScale = false;
    if (xlo <= 0) XLogScale = false;
  }
  if (yaltlo <= 0) YAltLogScale = false;
  // 8. The x axis.
  if (type == chart_type::Bar || type == chart_type::StackedBar) {
    XMin = xlo;
    XMax = xhi;
    XCal.minor = 0;
    // Vertical bar charts use a category axis, whose step depends on the last category. For
    // example, hi 30.5 gives 5.
    XCal.major = category_step(xhi);
    XCal.first_major = XCal.first_minor = XCal.major;
    XLogScale = false;
  } else if (horizontal) {
    const ChartAxisChoice c = ChooseCalibration(ylo, yhi, XLogScale, CanvasWidth);
    XMin = c.lo;
    XMax = c.hi;
    XCal = c.cal;
  } else if (XAxis.HasUserTicks()) {
    // User ticks widen the extent to the first and last finite tick of each list. Only if that
    // range is still unusable is it calibrated.
    for (const auto* ticks : {&XAxis.major, &XAxis.minor})
      if (!ticks->empty()) {
        if (std::isfinite(ticks->front())) xlo = std::min(xlo, ticks->front());
        if (std::isfinite(ticks->back())) xhi = std::max(xhi, ticks->back());
      }
    XMin = xlo;
    XMax = xhi;
    if (!finite_range(XMin, XMax) || !(XMax > XMin)) {
      const ChartAxisChoice c = ChooseCalibration(XMin, XMax, false, CanvasWidth);
      XMin = c.lo;
      XMax = c.hi;
    }
  } else {
    const ChartAxisChoice c = ChooseCalibration(xlo, xhi, XLogScale, CanvasWidth);
    XMin = c.lo;
    XMax = c.hi;
    XCal = c.cal;
  }
  // 9. Where the y axis crosses.
  if (XAxis.intercept != kChartAutomatic)
    YAxisAtX = XAxis.intercept;
  else if (horizontal)
    YAxisAtX = ylo < 0 && 0 < yhi ? 0 : XMin;
  else
    YAxisAtX = xlo < 0 && 0 < xhi ? 0 : XMin;
  // 10. The y axis.
  auto user_extent = [](const ChartAxisSettings& axis, bool seen, double& lo, double& hi) {
    // Without data the extent starts empty, so the ticks alone set it. If it is still unusable, it
    // is calibrated from 0 (or from the usable range) as if on a 400-pixel axis.
    if (!seen) {
      lo = kLargest;
      hi = -kLargest;
    }
    for (const auto* ticks : {&axis.major, &axis.minor})
      if (!ticks->empty()) {
        if (std::isfinite(ticks->front())) lo = std::min(lo, ticks->front());
        if (std::isfinite(ticks->back())) hi = std::max(hi, ticks->back());
      }
    if (!finite_range(lo, hi) || !(hi > lo)) {
      const ChartAxisChoice c = ChooseCalibration(finite_range(lo, hi) ? lo : 0, finite_range(lo, hi) ? hi : 0, false, 400);
      lo = c.lo;
      hi = c.hi;
    }
  };
  if (horizontal) {
    ShowYAxis = true;
    // On horizontal charts the y axis carries the categories, using the x extent found above.
    YMin = xlo;
    YMax = xhi;
    YCal.minor = 0;
    YCal.major = category_step(xhi);
    YCal.first_major = YCal.first_minor = YCal.major;
    YLogScale = false;
  } else if (YAxis.HasUserTicks()) {
    ShowYAxis = true;
    user_extent(YAxis, y_seen, ylo, yhi);
    YMin = ylo;
    YMax = yhi;
  } else if (y_seen) {
    ShowYAxis = true;
    // A positive low end is dropped by 10% of the span before calibration. For 50…100 this gives
    // 45.
    if (ylo > 0 && !YLogScale) ylo = ylo - 0.1 * (yhi - ylo);
    const ChartAxisChoice c = ChooseCalibration(ylo, yhi, YLogScale, CanvasHeight);
    YMin = c.lo;
    YMax = c.hi;
    YCal = c.cal;
  }
  // 11. Where the x axis crosses.
  if (YAxis.intercept != kChartAutomatic)
    XAxisAtY = YAxis.intercept;
  else if (horizontal)
    XAxisAtY = xlo < 0 && 0 < xhi ? 0 : YMin;
  else
    XAxisAtY = ylo < 0 && 0 < yhi ? 0 : YMin;
  // 12. The alternate y axis.
  if (YAltAxis.HasUserTicks()) {
    ShowYAltAxis = true;
    user_extent(YAltAxis, alt_seen, yaltlo, yalthi);
    YAltMin = yaltlo;
    YAltMax = yalthi;
  } else if (horizontal) {
    ShowYAltAxis = false;
  } else if (alt_seen) {
    ShowYAltAxis = true;
    if (yaltlo > 0 && !YAltLogScale) yaltlo = yaltlo - 0.1 * (yalthi - yaltlo);
    const ChartAxisChoice c = ChooseCalibration(yaltlo, yalthi, YAltLogScale, CanvasHeight);
    YAltMin = c.lo;
    YAltMax = c.hi;
    YAltCal = c.cal;
  } else if (Style & 0x40) {
    ShowYAltAxis = true;
    YAltMin = YMin;
    YAltMax = YMax;
    YAltCal = YCal;
    YAltLogScale = YLogScale;
  }
  // 13. The alternate y axis stands at the right end of the x axis.
  YAltAxisAtX = XMax;
}

// ---- conversions ----

int MChart::UserXtoPixels(double x) const {
  const int w = PlotWidth();
  if (w <= 0) return PlotLeft;
  // The fraction is scaled across the plot width from PlotLeft. For XMin 0, XMax 10, PlotLeft 50
  // and a width of 400, x = 2.5 maps to 150.
  return PlotLeft + clamp_to_pixel(axis_fraction(x, XMin, XMax, XLogScale) * w);
}

int MChart::UserYtoPixels(double y) const {
  const int h = PlotHeight();
  // Pixel rows grow downward, so y is measured up from the plot's bottom edge.
  const int base = CanvasHeight - PlotBottom;
  if (h <= 0) return base;
  // The chart's UseAltScale flag picks which y scale converts.
  const double f = UseAltScale ? axis_fraction(y, YAltMin, YAltMax, YAltLogScale) : axis_fraction(y, YMin, YMax, YLogScale);
  return base - clamp_to_pixel(f * h);
}

namespace {
int length_to_pixels(double v, int extent, double min, double max, bool log) {
  if (extent <= 0) return 0;
  // A linear length is scaled by the span: 2 on 0…10 across 400 pixels is 80. On a log axis the
  // span is taken as the ratio max/min.
  const double span = log && min > 0 ? max / min : max - min;
  return clamp_to_pixel(extent * v / span);
}
double pixels_to_length(int p, int extent, double min, double max, bool log) {
  if (extent <= 0) return 0;
  return p * (log && min > 0 ? max / min : max - min) / extent;
}
double pixels_to_position(int offset, int extent, double min, double max, bool log) {
  if (extent <= 0) return min;
  // This is the inverse of UserXtoPixels. A log axis interpolates the exponent, so offset 200 of
  // 400 on 1…100 gives 10.
  if (log && min > 0) return std::pow(10.0, std::log10(min) + offset * (SafeLog10(max) - std::log10(min)) / extent);
  return min + offset * (max - min) / extent;
}
}  // namespace

int MChart::UserWidthtoPixels(double w) const { return length_to_pixels(w, PlotWidth(), XMin, XMax, XLogScale); }

int MChart::UserHeighttoPixels(double h) const {
  return UseAltScale ? length_to_pixels(h, PlotHeight(), YAltMin, YAltMax, YAltLogScale)
                     : length_to_pixels(h, PlotHeight(), YMin, YMax, YLogScale);
}

double MChart::PixelsXtoUser(int p) const {
  return pixels_to_position(p - PlotLeft, PlotWidth(), XMin, XMax, XLogScale);
}

double MChart::PixelsYtoUser(int p) const {
  // The offset is measured up from the plot's bottom edge, matching UserYtoPixels.
  const int offset = CanvasHeight - PlotBottom - p;
  return UseAltScale ? pixels_to_position(offset, PlotHeight(), YAltMin, YAltMax, YAltLogScale)
                     : pixels_to_position(offset, PlotHeight(), YMin, YMax, YLogScale);
}

double MChart::PixelsWidthtoUser(int p) const { return pixels_to_length(p, PlotWidth(), XMin, XMax, XLogScale); }

double MChart::PixelsHeighttoUser(int p) const {
  return UseAltScale ? pixels_to_length(p, PlotHeight(), YAltMin, YAltMax, YAltLogScale)
                     : pixels_to_length(p, PlotHeight(), YMin, YMax, YLogScale);
}

}  // namespace zema
