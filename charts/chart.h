// The chart control MChart: a QWidget that draws a whole chart (axes, grid,
// frame, series, legend, titles, pies) from its fields and series, in its
// paint event, on a printed page, on a bitmap (QImage), on a picture
// (QPicture) and into a file. One routine, DrawChart, draws on any
// QPainter; every drawing chooses the scale (chart_scale.cpp) and the
// layout (chart_layout.cpp) for the canvas in hand, so the unit conversions
// afterwards describe the canvas drawn last.
//
// What a program draws over a chart is reached through ChartOverlay, and a
// drawing engine that works in chart units asks through ChartUnits: neither
// needs the other's internals.
//
// Texts (titles, labels, series names) are UTF-8.
//
// Robustness: values that are not finite are passed over by the ranges; a
// series or axis whose extent is not finite counts as no data; a tick walk
// ends where its step no longer moves it, and a walk of steps far below a
// pixel after a position a pixel; conversions to pixels clamp before they
// truncate; a canvas smaller than its margins gets its legend and titles
// only, and margins beyond 2^24 pixels the background only.
//
// Threads: GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "charts/chart_series.h"

class QImage;
class QPainter;
class QPaintDevice;
class QPicture;
class QPrinter;

namespace zema {

// Drawing replayed over a chart after each paint, print and copy. The
// chart does not own it.
class ChartOverlay {
 public:
  virtual ~ChartOverlay() = default;
  // Draws the overlay with `canvas` on a surface `width` × `height`
  // pixels on which the chart has just been drawn. Writes the surface.
  virtual void ReplayOverChart(QPainter& canvas, int width, int height) = 0;
};

// Conversions between chart units and pixels of the canvas drawn last.
class ChartUnits {
 public:
  virtual ~ChartUnits() = default;
  virtual int UserXtoPixels(double x) const = 0;
  virtual int UserYtoPixels(double y) const = 0;
  virtual int UserWidthtoPixels(double w) const = 0;
  virtual int UserHeighttoPixels(double h) const = 0;
  virtual double PixelsXtoUser(int p) const = 0;
  virtual double PixelsYtoUser(int p) const = 0;
  virtual double PixelsWidthtoUser(int p) const = 0;
  virtual double PixelsHeighttoUser(int p) const = 0;
  // Whether the y conversions use the alternate y scale.
  virtual void SetUseAltScale(bool alt) = 0;
};

// The most negative double: "automatic" in an intercept.
constexpr double kChartAutomatic = -1.7976931348623157e308;

// User labels and ticks of one axis.
struct ChartAxisSettings {
  std::vector<std::string> labels;  // label i: major tick i, or category i
  std::vector<double> major;        // ascending user major ticks
  std::vector<double> minor;        // ascending user minor ticks
  double intercept = kChartAutomatic;
  bool HasUserTicks() const { return !major.empty() || !minor.empty(); }
};

// Tick steps of one axis. On a logarithmic axis `major` counts decades,
// `minor` is the subdivision code (10, 5 or 1) and the first ticks are
// values; on a category axis `minor` is 0.
struct ChartCalibration {
  double major = 2, minor = 1, first_major = 0, first_minor = 0;
};

// An axis range with its calibration: what ChooseCalibration answers.
struct ChartAxisChoice {
  double lo = 0, hi = 0;
  ChartCalibration cal;
};

// Rounded ends and round tick steps for data lo … hi on an axis `length`
// pixels long (linear, or logarithmic in decades when `log`). Ends or a
// width that are not finite give the range 0 … 1 (1 … 10 when `log`) with
// steps of the whole range. Pure.
ChartAxisChoice ChooseCalibration(double lo, double hi, bool log, int length);

// log10 of a positive value; the most negative double for a value not
// above 0 (NaN included).
double SafeLog10(double x);

// The font family that a chart font name stands for: "Arial" is always
// "DejaVu Sans", "ZEMA Upright" the APL face of the text control; other
// names stand for themselves. Pure.
QString chart_font_family(const QString& name);

// Draws `text` with its unrotated top-left corner at (x, y), rotated
// counter-clockwise by `angle` degrees about that corner (90 reads
// upwards, 270 downwards), with the painter's font and pen and no
// background. The painter's state is kept.
void draw_text_at_angle(QPainter* canvas, int x, int y, const QString& text, int angle);

// Where a chart goes on a printed page: margins in device pixels (the
// unprintable offsets already subtracted from left and top) and the
// chart's canvas (W + left + right) × (H + top + bottom).
struct ChartPageFit {
  int left = 0, right = 0, top = 0, bottom = 0;
  int plot_width = 0, plot_height = 0;  // W, H
  int canvas_width = 0, canvas_height = 0;
};
// Fits a control `client_width` × `client_height` into a printable page
// `page_width` × `page_height` at `dpi_x` × `dpi_y` with the margin
// settings given in thousandths of an inch and the printer's unprintable
// offsets. Pure.
ChartPageFit fit_chart_on_page(int client_width, int client_height, int page_width, int page_height, int dpi_x,
                               int dpi_y, int left_thou, int right_thou, int top_thou, int bottom_thou,
                               int offset_x, int offset_y);

class MChart : public QWidget, public ChartUnits {
 public:
  // A 100 × 100 control (the least size too) with the defaults and the
  // base font "Arial".
  explicit MChart(QWidget* parent = nullptr);
  ~MChart() override;

  // ---- settings ----
  std::uint8_t ChartType = 0;
  std::uint32_t Style = 0;
  std::int32_t BarWidth = 80;
  bool XLogScale = false, YLogScale = false, YAltLogScale = false;
  bool Monochrome = false;
  bool NoRedraw = false;
  bool UseAltScale = false;
  bool Border = false;
  std::string Title, Subtitle, NoteText;  // empty: none
  std::string XAxisLabel, YAxisLabel, YAltAxisLabel;
  std::vector<std::unique_ptr<MChartSeries>> SeriesList;  // drawing order
  ChartAxisSettings XAxis, YAxis, YAltAxis;  // YAltAxis' intercept unused
  double XMin = 0, XMax = 10, YMin = 0, YMax = 10, YAltMin = 0, YAltMax = 10;
  double YAxisAtX = 0, XAxisAtY = 0, YAltAxisAtX = 0;
  ChartCalibration XCal, YCal, YAltCal;
  std::int32_t MarginTop = 16, MarginBottom = 16, MarginLeft = 16, MarginRight = 16;
  std::int32_t LineWidth = 1;
  std::int32_t AxisWidth = -1, GridWidth = -1;  // −1: LineWidth
  std::int32_t ForeColour = 0;
  std::int32_t BackColour = 0xFFFFFF;  // −3: transparent
  std::int32_t TitleColour = kChartAutoColour, NoteColour = kChartAutoColour, AxisColour = kChartAutoColour,
               LegendColour = kChartAutoColour, GridColour = kChartAutoColour;
  QFont BaseFont;
  std::unique_ptr<QFont> TitleFont, NoteFont, AxisFont, LegendFont;  // null: from BaseFont
  double TitleSize = 1.0 / 18, NoteSize = 1.0 / 32, AxisSize = 1.0 / 32, LegendSize = 1.0 / 28;
  std::uint8_t TitlePlace = chart_place::Top, NotePlace = chart_place::BottomRight, LegendPlace = chart_place::Top;
  std::int32_t PlotLeft = 25, PlotRight = 25, PlotTop = 25, PlotBottom = 25;
  ChartOverlay* Drawing = nullptr;  // not owned
  QPainter* Canvas = nullptr;       // the painter drawing now, not owned
  std::int32_t CanvasHeight = 100, CanvasWidth = 100;
  bool ShowYAxis = false, ShowYAltAxis = false;
  std::int32_t TickLength = 6, SmallTickLength = 3;
  std::int32_t XLabelAngle = 0, XLabelHeight = 0;

  // ---- series ----
  // Appends `series` (taking it; null is ignored), counts its use and
  // gives it the automatic colour (a random one from the 14th on),
  // marker, line type and fill pattern of its position, clearing
  // MarkerSet, LineTypeSet and FillPatternSet.
  void AddSeries(MChartSeries* series);

  // ---- conversions (ChartUnits): the canvas drawn last ----
  // They read the ranges, log flags, plot margins, canvas size and
  // UseAltScale (the y scale in use). Chart units to pixels: a share of
  // the plot width or height, clamped and truncated toward zero; 0 and
  // below on a logarithmic axis give its low edge; a plot width or height
  // of 0 or less gives the low edge (PlotLeft, CanvasHeight − PlotBottom).
  // Pixels to chart units: linear, or in decades on a logarithmic axis
  // whose minimum is above 0; with no plot extent the axis minimum (0 for
  // lengths).
  int UserXtoPixels(double x) const override;
  int UserYtoPixels(double y) const override;
  int UserWidthtoPixels(double w) const override;
  int UserHeighttoPixels(double h) const override;
  double PixelsXtoUser(int p) const override;
  double PixelsYtoUser(int p) const override;
  double PixelsWidthtoUser(int p) const override;
  double PixelsHeighttoUser(int p) const override;
  void SetUseAltScale(bool alt) override { UseAltScale = alt; }
  // plotW and plotH of the canvas drawn last.
  int PlotWidth() const { return CanvasWidth - PlotLeft - PlotRight; }
  int PlotHeight() const { return CanvasHeight - PlotTop - PlotBottom; }

  // ---- fonts: select a text font into Canvas ----
  // The kind's explicit font, else BaseFont (bold for the title, italic
  // for the note); with a size fraction not 0 its height in pixels is that
  // share of the smaller canvas side within the outer margins, at least 12
  // (title) or 10; the text colour is the kind's (ForeColour when −2 or
  // monochrome). Reads the canvas size; writes the canvas' font.
  void SetTitleFont();
  void SetNoteFont();
  void SetLegendFont();
  void SetAxisFont();

  // ---- drawing steps (each draws on Canvas) ----
  // The axis ranges, crossings, calibrations and shown y axes from the
  // series and user settings; may clear a log flag that cannot apply.
  // Types 8 and 9 calibrate their horizontal value axis with XLogScale,
  // the flag the x conversions use.
  void ChooseScale();
  // Grows the plot margins for titles, note, legend, tick labels and axis
  // titles; chooses tick lengths and the x label angle.
  // Writes the plot margins, TickLength, SmallTickLength, XLabelAngle,
  // XLabelHeight and, with user x major ticks, the x major step.
  void ChooseMargins();
  // Grid lines at the ticks Style asks for (0x2, 0x4 vertical; 0x8, 0x10
  // horizontal), between the categories of a category axis. Not for pies.
  void DrawGrid();
  // The frame of the plot area (Style 0x1), leaving the sides where the
  // axes lie. Not for pies.
  void DrawBox();
  // The axis lines, ticks, tick labels and axis titles. Not for pies.
  // Clears UseAltScale.
  void DrawAxes();
  // The legend of the enabled, visible and named series, at LegendPlace
  // (8: none); with `measure` only grows the plot margin it needs.
  void DrawLegend(bool measure);
  // Title and subtitle at TitlePlace, the note at NotePlace.
  void DrawTitles();

  // ---- painters ----
  // Every painter reads each value array only within its own count; the
  // point painters (line, area, stair, markers) draw as many points as
  // there are y values, or x and y values both when there are x values;
  // a series without points draws nothing.
  // The series' pen (its colour and, when chosen or in monochrome, its
  // line type) and fill (its colour and pattern, likewise) on Canvas.
  void SetSeriesPen(const MChartSeries* s);
  void SetSeriesFill(const MChartSeries* s);
  void DrawSeriesLine(const MChartSeries* s);
  // A polygon from the x axis' level under XMin through the points and
  // down to that level under the last one.
  void DrawSeriesArea(const MChartSeries* s);
  void DrawSeriesStair(const MChartSeries* s);
  // Per point the high-low line and the open (left) and close (right)
  // ticks that exist; to the last x value when there are x values.
  void DrawSeriesHiLo(const MChartSeries* s);
  // The high-low line and a body from open to close: hollow when rising,
  // filled when falling, a flat line when level.
  void DrawSeriesCandle(const MChartSeries* s);
  // Bar number k of the m bar series, from the x axis' level (vertical)
  // or the y axis (horizontal, by index).
  void DrawSeriesBar(const MChartSeries* s, int k, int m);
  void DrawSeriesHorizBar(const MChartSeries* s, int k, int m);
  // Every enabled, visible series stacked at each index: positive values
  // upwards (rightwards) from the axis, negative ones downwards.
  void DrawSeriesStackedBar();
  void DrawSeriesHorizStackedBar();
  // A marker of `type` at every point.
  void DrawSeriesMarker(const MChartSeries* s, int type);
  // One marker centred on (x, y): outline `fg`, fill `bg` when `fill`.
  void DrawMarker(int x, int y, int type, std::int32_t fg, std::int32_t bg, bool fill);
  // One pie per index of the enabled, visible series, in a grid over the
  // plot area, with slice labels (Style 0x80, 0x100, 0x200) kept a line
  // apart and the x labels as captions.
  void DrawSeriesPie();
  // The marker size for the canvas height: 2, 3, 4 or 5.
  int MarkerSize() const;

  // ---- rendering and output ----
  // Draws the chart with `canvas` on a surface width × height pixels,
  // keeping the four margins free: nothing without series or when the
  // margins leave no plot area (the caller has drawn the background).
  // Writes Canvas, the canvas size and every computed field.
  void DrawChart(QPainter* canvas, int height, int width, int top, int bottom, int left, int right);
  // The background rectangle over (left, top) … (left + width, top +
  // height): outlined in the painter's pen colour when Border, filled with
  // BackColour unless it is −3.
  void DrawBackground(QPainter* canvas, int left, int top, int width, int height);
  // Prints one page through the printer of windows/printing.h (the PDF
  // file set there, in tests): 0, 84 when the printer lock is taken, 68
  // when the job fails.
  int Print();
  // A new image of the control's size (white before the chart) with the
  // chart and overlay drawn on it; null when it cannot be made. The caller
  // owns it. GetChartAsMetafile: the same as a picture.
  QImage* GetChartAsBitmap();
  QPicture* GetChartAsMetafile();
  // The chart on the clipboard as a bitmap.
  void Copy();
  // Type 2 (and 0) a bitmap file (BMP), 1 and any other a picture file;
  // 0, or kFileIoError when the image cannot be made or saved.
  int SaveToFile(const std::string& name, int type);

 protected:
  // Nothing with NoRedraw; else the background, the chart and the overlay.
  void paintEvent(QPaintEvent* event) override;

 private:
  // Selects the font of one kind into Canvas: the explicit font, else the
  // base font (bold for the title, italic for the note); the height from
  // `fraction` of the smaller canvas side within the margins (at least 12
  // pixels for the title, 10 for the others; 0 keeps the font's size);
  // the text colour ForeColour when monochrome or `colour` is −2.
  void SelectFont(const QFont* explicit_font, int kind, double fraction, std::int32_t colour);
  // The label of automatic tick v (snapped to 0 when linear).
  QString TickText(double v, double major, bool log) const;
  // The widest label of a vertical axis, as DrawYTicks draws it: of the
  // user major ticks, else of the automatic major ticks up to `hi` (the
  // user x labels by position when `categories`).
  int WidestYLabels(const ChartAxisSettings& axis, const ChartCalibration& cal, double hi, bool log, bool categories);
  // Draws the ticks and labels of a vertical axis at column `col`, ticks
  // pointing left (direction −1, labels right-aligned at `label_edge`) or
  // right (+1, labels starting there); user ticks when allowed and
  // present. Answers the widest label drawn.
  int DrawYTicks(const ChartAxisSettings& axis, const ChartCalibration& cal, double hi, bool log, int col,
                 int direction, int label_edge, bool categories, bool user_ticks_allowed);
  // The axis pen: AxisColour (ForeColour when monochrome or automatic),
  // solid, AxisWidth (LineWidth when −1).
  void AxisPen();
  // Draws `text` in the colour of the font selected last (pen restored).
  void Text(int x, int y, const QString& text, int angle = 0);
  // Width and height of `text` in the canvas' font.
  int TextWidth(const QString& text) const;
  int TextHeight(const QString& text) const;
  // The label of user major tick i of `axis`: user label i, else the value.
  QString UserTickText(const ChartAxisSettings& axis, std::size_t i) const;
  // The chart and overlay on a new surface (image or picture) of the
  // control's size.
  void DrawOnNewSurface(QPaintDevice* device);

  QColor text_colour_;
};

}  // namespace zema
