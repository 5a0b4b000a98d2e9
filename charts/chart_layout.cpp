// The layout of a chart: fonts, plot margins, the legend and the titles.
#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "charts/chart.h"
#include "charts/chart_ticks.h"
#include "components/rich_edit.h"

namespace zema {

namespace {

// Reserves vertical room for slanted x labels: the widest label's width times this factor.
constexpr double kLabelDiagonal = 0.70721357850070721;  // 1/1.414

// Chooses the default styling in SelectFont: title fonts become bold and note fonts italic, but
// only when no explicit font is set.
enum FontKind { TitleKind, NoteKind, LegendKind, AxisKind };

const QString kReference = QStringLiteral("MyMy");

QString layout_text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

// Maps Arial and ZEMA Upright, ignoring case, to the families actually used. Any other name passes
// through unchanged.
QString chart_font_family(const QString& name) {
  if (name.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("DejaVu Sans");
  if (name.compare(QLatin1String("ZEMA Upright"), Qt::CaseInsensitive) == 0) return MRichEdit::AplFontFamily();
  return name;
}

// Draws text at (x, y), rotated counterclockwise by angle degrees about that point, with a
// transparent background. Save and restore hand the painter back with its transform unchanged.
void draw_text_at_angle(QPainter* canvas, int x, int y, const QString& text, int angle) {
  canvas->save();
  canvas->setBackgroundMode(Qt::TransparentMode);
  if (angle == 0) {
    text_out(canvas, x, y, text);
  } else {
    canvas->translate(x, y);
    canvas->rotate(-angle);
    text_out(canvas, 0, 0, text);
  }
  canvas->restore();
}

// ---- fonts ----

void MChart::SelectFont(const QFont* explicit_font, int kind, double fraction, std::int32_t colour) {
  // Takes the explicit font or BaseFont and sizes it to a fraction of the shorter side inside the
  // margins. It also stores the colour Text draws with. For example a 400 by 300 inner area at
  // fraction 0.05 gives 15 pixels; titles never go below 12 pixels and other kinds below 10.
  QFont f = explicit_font ? *explicit_font : BaseFont;
  if (!explicit_font) {
    if (kind == TitleKind) f.setBold(true);
    if (kind == NoteKind) f.setItalic(true);
  }
  f.setFamily(chart_font_family(f.family()));
  // A zero or non-finite fraction keeps the font's own size.
  if (fraction != 0 && std::isfinite(fraction)) {
    const int side = std::min(CanvasHeight - MarginTop - MarginBottom, CanvasWidth - MarginLeft - MarginRight);
    const double want = side * fraction;
    // Clamped before the int conversion so a huge or negative product cannot overflow.
    int height = want > 100000 ? 100000 : want < 0 ? 0 : int(want);
    height = std::max(height, kind == TitleKind ? 12 : 10);
    f.setPixelSize(height);
  }
  // Only Text uses this colour; the line pen is left as it was.
  text_colour_ = chart_colour(Monochrome || colour == kChartAutoColour ? ForeColour : colour);
  Canvas->setFont(f);
  Canvas->setBackgroundMode(Qt::TransparentMode);
}

void MChart::SetTitleFont() { SelectFont(TitleFont.get(), TitleKind, TitleSize, TitleColour); }
void MChart::SetNoteFont() { SelectFont(NoteFont.get(), NoteKind, NoteSize, NoteColour); }
void MChart::SetLegendFont() { SelectFont(LegendFont.get(), LegendKind, LegendSize, LegendColour); }
void MChart::SetAxisFont() { SelectFont(AxisFont.get(), AxisKind, AxisSize, AxisColour); }

// Swaps in the text colour just for the draw, then restores the pen so lines drawn afterwards keep
// theirs.
void MChart::Text(int x, int y, const QString& text, int angle) {
  const QPen pen = Canvas->pen();
  Canvas->setPen(text_colour_);
  draw_text_at_angle(Canvas, x, y, text, angle);
  Canvas->setPen(pen);
}

int MChart::TextWidth(const QString& text) const { return Canvas->fontMetrics().horizontalAdvance(text); }
// Depends only on the current font; the argument is ignored.
int MChart::TextHeight(const QString&) const { return Canvas->fontMetrics().height(); }

// Returns user label i cut to 99 characters, else major value i in format_G form, else empty text
// past both.
QString MChart::UserTickText(const ChartAxisSettings& axis, std::size_t i) const {
  if (i < axis.labels.size()) return layout_text(axis.labels[i]).left(99);
  return i < axis.major.size() ? format_G(axis.major[i]) : QString();
}

QString MChart::TickText(double v, double major, bool log) const { return chart_tick_text(v, major, log); }

// Returns the widest major label of a vertical axis in the current font, for ChooseMargins to size
// a side band. User majors are measured unless the axis shows categories. Otherwise automatic
// ticks are measured with category names or numeric text, as DrawYTicks draws them.
int MChart::WidestYLabels(const ChartAxisSettings& axis, const ChartCalibration& cal, double hi, bool log,
                          bool categories) {
  int widest = 0;
  if (!categories && !axis.major.empty()) {
    for (std::size_t i = 0; i < axis.major.size(); ++i) widest = std::max(widest, TextWidth(UserTickText(axis, i)));
    return widest;
  }
  const std::vector<double> ticks = major_tick_positions(cal, hi, log, CanvasHeight);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    QString t = categories && i < XAxis.labels.size() ? layout_text(XAxis.labels[i]).left(99) : TickText(ticks[i], cal.major, log);
    widest = std::max(widest, TextWidth(t));
  }
  return widest;
}

// ---- margins ----

void MChart::ChooseMargins() {
  // Grows the plot margins, which start as the caller's margins, by the room that titles, note,
  // legend, axis labels and axis titles need. It also sets TickLength, SmallTickLength,
  // XLabelAngle and XLabelHeight for DrawAxes. DrawChart runs it after ChooseScale and before any
  // drawing.
  const int type = ChartType;
  const bool horizontal = type == chart_type::HorizBar || type == chart_type::HorizStackedBar;
  const bool categories_x = type == chart_type::Bar || type == chart_type::StackedBar;
  // Places up to TopRight take room at the top and those up to BottomRight at the bottom; later
  // places take none. This relies on the order of the chart_place values.
  auto grow_by_place = [&](int place, int amount) {
    if (place <= chart_place::TopRight)
      PlotTop += amount;
    else if (place <= chart_place::BottomRight)
      PlotBottom += amount;
  };
  // 1, 2. Titles and note.
  if (!Title.empty()) {
    SetTitleFont();
    grow_by_place(TitlePlace, TextHeight(kReference) + 4);
  }
  if (!Subtitle.empty()) {
    SetTitleFont();
    grow_by_place(TitlePlace, TextHeight(kReference) + 4);
  }
  if (!NoteText.empty()) {
    SetNoteFont();
    grow_by_place(NotePlace, TextHeight(kReference) + 2);
  }
  // 3. Tick lengths.
  SetAxisFont();
  const int h = TextHeight(kReference);
  // Ticks scale with the axis font: a 16-pixel font gives 8-pixel major ticks and 4-pixel minor
  // ticks.
  TickLength = h / 2;
  SmallTickLength = h / 4;
  // 4. The legend's room is taken from its side of the plot (measured, not drawn).
  DrawLegend(true);
  // 5. A pie has no axes: the rest is for the other types.
  if (type == chart_type::Pie) return;
  SetAxisFont();
  // 6, 7. The side bands.
  int left = 0, right = 0;
  // Each band is the tick length, the widest label and 2 pixels, plus a font height and 2 pixels
  // when there is a title. Horizontal bar charts title the left band with XAxisLabel.
  if (ShowYAxis) left = TickLength + WidestYLabels(YAxis, YCal, YMax, YLogScale, horizontal) + 2;
  if (!(horizontal ? XAxisLabel : YAxisLabel).empty()) left += h + 2;
  if (ShowYAltAxis) right = TickLength + WidestYLabels(YAltAxis, YAltCal, YAltMax, YAltLogScale, false) + 2;
  if (!YAltAxisLabel.empty()) right += h + 2;
  // 8. Bands that nearly agree are made equal.
  if (std::abs(left - right) < CanvasWidth / 15) left = right = std::max(left, right);
  // 9. The bands, and the ticks under the x axis, narrow the plot.
  PlotLeft += left;
  // Bands differing by less than a fifteenth of the canvas width were made equal just above. On a
  // 600-pixel canvas, bands of 50 and 30 both become 50.
  PlotRight += right;
  // Room for the ticks hanging under the x axis.
  PlotBottom += TickLength;
  // 10. The widest x label.
  int maxw = 0;
  const bool user_x = XAxis.HasUserTicks() && !horizontal;
  if (user_x) {
    if (!XAxis.major.empty()) {
      // With user x ticks, XCal.major becomes the smallest gap between neighbouring majors,
      // starting from the whole range; majors 0, 2, 3, 7 give 1. This step decides below whether
      // labels fit level.
      XCal.major = XMax - XMin;
      for (std::size_t i = 1; i < XAxis.major.size(); ++i) {
        const double gap = XAxis.major[i] - XAxis.major[i - 1];
        if (gap < XCal.major) XCal.major = gap;
      }
      for (std::size_t i = 0; i < XAxis.major.size(); ++i) maxw = std::max(maxw, TextWidth(UserTickText(XAxis, i)));
    }
  } else if (XCal.major != 0) {
    const std::vector<double> ticks = major_tick_positions(XCal, XMax, XLogScale, CanvasWidth);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const QString t = categories_x && i < XAxis.labels.size() ? layout_text(XAxis.labels[i]).left(99)
                                                                  : TickText(ticks[i], XCal.major, XLogScale);
      maxw = std::max(maxw, TextWidth(t));
    }
  }
  // 11. Level or slanting labels.
  XLabelAngle = 0;
  XLabelHeight = 0;
  if (XCal.major != 0) {
    // Labels stay level when one step in pixels is wider than the widest label, taking a font
    // height plus 2. Otherwise they slant at 45 degrees and take the font height plus the widest
    // width times kLabelDiagonal: 12 + 60 × 0.7072 gives 54.
    if (UserWidthtoPixels(XCal.major) > maxw) {
      XLabelHeight = h + 2;
    } else {
      XLabelAngle = 45;
      XLabelHeight = int(h + maxw * kLabelDiagonal);
    }
  }
  PlotBottom += XLabelHeight;
  // 12. Room under the x labels for the horizontal axis's title.
  if (!(horizontal ? YAxisLabel : XAxisLabel).empty()) PlotBottom += h + 2;
}

// ---- legend ----

void MChart::DrawLegend(bool measure) {
  // Lists one entry per enabled, visible, named series. Each entry is W wide (six M widths plus
  // the widest name) and H tall (one and a half font heights). With measure it only takes room
  // from the plot; otherwise it draws into that room. Any place but Left or Right puts the entries
  // in rows above the plot.
  if (LegendPlace == chart_place::None) return;
  SetLegendFont();
  const int h = TextHeight(kReference);
  const int cw = TextWidth(QStringLiteral("M"));
  std::vector<const MChartSeries*> entries;
  int maxw = 0;
  for (const auto& s : SeriesList)
    if (s->Enabled && s->Visible && !s->Name.empty()) {
      entries.push_back(s.get());
      maxw = std::max(maxw, TextWidth(layout_text(s->Name)));
    }
  const int n = int(entries.size());
  if (n == 0) return;
  const int W = 6 * cw + maxw;
  const int H = 3 * h / 2;
  if (W <= 0 || H <= 0) return;
  const bool top = LegendPlace != chart_place::Left && LegendPlace != chart_place::Right;
  int cols = 1, rows = n;
  if (top) {
    // As many columns as fit inside the margins: 500 pixels at W 120 give 4 columns, so 10 entries
    // take 3 rows. A legend too wide for one column is neither measured nor drawn.
    cols = (CanvasWidth - MarginLeft - MarginRight) / W;
    if (cols <= 0) return;
    rows = (n + cols - 1) / cols;
    cols = std::min(cols, n);
  }
  if (measure) {
    if (LegendPlace == chart_place::Left)
      PlotLeft += W;
    else if (LegendPlace == chart_place::Right)
      PlotRight += W;
    else
      PlotTop += H / 2 + rows * H;
    return;
  }
  int x0, y0;
  if (top) {
    // Rows are centred on the plot's middle and end at its top, in the band that measuring
    // reserved.
    x0 = UserXtoPixels((XMin + XMax) / 2) - cols * W / 2;
    y0 = UserYtoPixels(YMax) - (H / 2 + rows * H);
  } else {
    x0 = LegendPlace == chart_place::Left ? MarginLeft : CanvasWidth - (W + MarginRight);
    // A side legend sits against its margin and is centred vertically on the plot.
    y0 = UserYtoPixels((YMin + YMax) / 2) - n * H / 2;
  }
  const int first_x = x0;
  int column = 0;
  for (const MChartSeries* s : entries) {
    // The symbol follows the series type: a filled box for bar, area and pie kinds, a marker for
    // scatter, otherwise a short line with a marker when one is set. Mixed charts use each series'
    // own type.
    const int type = ChartType == chart_type::Mixed ? s->SeriesType : ChartType;
    switch (type) {
      case chart_type::Bar:
      case chart_type::Area:
      case chart_type::StackedBar:
      case chart_type::HorizBar:
      case chart_type::HorizStackedBar:
      case chart_type::Pie:
        SetSeriesFill(s);
        draw_box(Canvas, x0 + cw, y0 + H / 5, x0 + 4 * cw, y0 + H / 5 + 4 * H / 5);
        break;
      case chart_type::Scatter: {
        SetSeriesPen(s);
        // Automatic marker colours fall back to the series colour.
        DrawMarker(x0 + 5 * cw / 2, y0 + 2 * H / 3, s->Marker, s->MarkerColour == kChartAutoColour ? s->Colour : s->MarkerColour,
                   s->MarkerFillColour == kChartAutoColour ? s->Colour : s->MarkerFillColour, s->FillMarker);
        break;
      }
      default:
        SetSeriesPen(s);
        draw_line(Canvas, x0 + cw / 2, y0 + 2 * H / 3, x0 + 9 * cw / 2, y0 + 2 * H / 3);
        if (s->MarkerSet)
          DrawMarker(x0 + 5 * cw / 2, y0 + 2 * H / 3, s->Marker,
                     s->MarkerColour == kChartAutoColour ? s->Colour : s->MarkerColour,
                     s->MarkerFillColour == kChartAutoColour ? s->Colour : s->MarkerFillColour, s->FillMarker);
        break;
    }
    // The legend font and text colour are selected again before each name, after the symbol is
    // drawn.
    SetLegendFont();
    Text(x0 + 5 * cw, y0 + H / 3, layout_text(s->Name));
    if (top) {
      x0 += W;
      // Wraps to the next row after cols entries.
      if (++column == cols) {
        column = 0;
        x0 = first_x;
        y0 += H;
      }
    } else {
      y0 += H;
    }
  }
}

// ---- titles ----

void MChart::DrawTitles() {
  // Places title, subtitle and note in the bands ChooseMargins reserved. Centred items use cx, the
  // middle between the margins. Left places align to PlotLeft; right places end at the canvas
  // width less PlotRight.
  const int cx = (CanvasWidth + MarginLeft - MarginRight) / 2;
  int u = 0, d = 0;
  auto x_for = [&](int place, int w) {
    switch (place) {
      case chart_place::TopLeft:
      case chart_place::BottomLeft: return PlotLeft;
      case chart_place::TopRight:
      case chart_place::BottomRight: return CanvasWidth - (PlotRight + w);
      default: return cx - w / 2;
    }
  };
  auto subtitle_font = [&] {
    SetTitleFont();
    QFont f = Canvas->font();
    // The height in pixels on this canvas, of a font sized in points too.
    const int size = f.pixelSize() > 0 ? f.pixelSize() : int(f.pointSizeF() * Canvas->device()->logicalDpiY() / 72);
    // The subtitle is slightly smaller than the title. Sizes of 10 to 12 pixels lose one pixel;
    // larger sizes are divided by 1.2, so 24 becomes 20. Below 10 it keeps the title size.
    if (size >= 10) {
      f.setPixelSize(size <= 12 ? size - 1 : size * 100 / 120);
      Canvas->setFont(f);
    }
  };
  const QString title = layout_text(Title), subtitle = layout_text(Subtitle);
  // At the top the title comes first with the subtitle under it. At the bottom the subtitle is
  // lowest with the title above it. u and d count the height used from each edge so the note can
  // follow.
  if (TitlePlace <= chart_place::TopRight) {
    if (!Title.empty()) {
      SetTitleFont();
      Text(x_for(TitlePlace, TextWidth(title)), MarginTop + 2, title);
      u += TextHeight(title) + 4;
    }
    if (!Subtitle.empty()) {
      subtitle_font();
      Text(x_for(TitlePlace, TextWidth(subtitle)), MarginTop + u, subtitle);
      u += TextHeight(subtitle) + 4;
    }
  } else if (TitlePlace <= chart_place::BottomRight) {
    if (!Subtitle.empty()) {
      subtitle_font();
      const int th = TextHeight(subtitle);
      Text(x_for(TitlePlace, TextWidth(subtitle)), CanvasHeight - (th + 4 + MarginBottom), subtitle);
      d += th + 4;
    }
    if (!Title.empty()) {
      SetTitleFont();
      const int th = TextHeight(title);
      Text(x_for(TitlePlace, TextWidth(title)), CanvasHeight - (d + th + 4 + MarginBottom), title);
      d += th + 4;
    }
  }
  if (!NoteText.empty()) {
    SetNoteFont();
    const QString note = layout_text(NoteText);
    const int nh = TextHeight(note) + 2;
    // The note goes below the titles at the top or above them at the bottom. Other places draw no
    // note.
    if (NotePlace <= chart_place::TopRight)
      Text(x_for(NotePlace, TextWidth(note)), MarginTop + u, note);
    else if (NotePlace <= chart_place::BottomRight)
      Text(x_for(NotePlace, TextWidth(note)), CanvasHeight - (d + nh + MarginBottom), note);
  }
}

}  // namespace zema
