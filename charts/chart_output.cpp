// Rendering a chart: the one drawing routine, the control's paint, the
// printed page, the bitmap and picture copies, the clipboard and files.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPicture>
#include <QPrinter>

#include <cmath>
#include <exception>
#include <new>

#include "charts/chart.h"
#include "charts/chart_ticks.h"
#include "host/result_codes.h"
#include "windows/printing.h"
#include "windows/shell_window.h"

namespace zema {

namespace {

// a × b / c rounded half away from zero, as the class library's MulDiv.
int mul_div(int a, int b, int c) {
  if (c == 0) return 0;
  const long long p = static_cast<long long>(a) * b;
  const long long q = (2 * (p < 0 ? -p : p) + c) / (2LL * c);
  return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

ChartPageFit fit_chart_on_page(int client_width, int client_height, int page_width, int page_height, int dpi_x,
                               int dpi_y, int left_thou, int right_thou, int top_thou, int bottom_thou,
                               int offset_x, int offset_y) {
  ChartPageFit f;
  f.left = mul_div(left_thou, dpi_x, 1000) - offset_x;
  f.right = mul_div(right_thou, dpi_x, 1000);
  f.top = mul_div(top_thou, dpi_y, 1000) - offset_y;
  f.bottom = mul_div(bottom_thou, dpi_y, 1000);
  int w = page_width - f.left - f.right, h = page_height - f.top - f.bottom;
  if (client_width > 0 && client_height > 0 && w > 0 && h > 0) {
    const double a = double(client_width) / client_height;
    if (double(w) / h < a)
      h = int(w / a);
    else
      w = int(h * a);
  }
  f.plot_width = w;
  f.plot_height = h;
  f.canvas_width = w + f.left + f.right;
  f.canvas_height = h + f.top + f.bottom;
  return f;
}

MChart::MChart(QWidget* parent) : QWidget(parent), BaseFont(QStringLiteral("Arial"), 8) {
  resize(100, 100);
  setMinimumSize(100, 100);
}

MChart::~MChart() = default;

void MChart::DrawBackground(QPainter* canvas, int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return;
  if (BackColour != kChartTransparent) canvas->fillRect(QRect(left, top, width, height), chart_colour(BackColour));
  if (Border) {
    QPen pen = canvas->pen();
    pen.setStyle(Qt::SolidLine);
    pen.setWidth(1);
    canvas->setPen(pen);
    canvas->setBrush(Qt::NoBrush);
    canvas->drawRect(QRect(left, top, width - 1, height - 1));
  }
}

void MChart::DrawChart(QPainter* canvas, int height, int width, int top, int bottom, int left, int right) {
  // 1. The canvas and its margins for this drawing; no series on the
  // alternate scale yet, and no antialiasing.
  Canvas = canvas;
  CanvasHeight = height;
  CanvasWidth = width;
  PlotTop = top;
  PlotBottom = bottom;
  PlotLeft = left;
  PlotRight = right;
  UseAltScale = false;
  canvas->setRenderHint(QPainter::Antialiasing, false);
  // 2. Nothing but the caller's background without series. Nor with a
  // margin beyond 2^24 pixels (past the largest canvas and the reach of a
  // pixel position, see clamp_to_pixel), where the layout's sums of
  // margins, canvas and text sizes would overflow.
  constexpr int kFarthest = 1 << 24;
  auto beyond = [](int m) { return m > kFarthest || m < -kFarthest; };
  if (SeriesList.empty() || beyond(top) || beyond(bottom) || beyond(left) || beyond(right)) return;
  // 3. Scales and margins chosen, then the grid behind the series.
  ChooseScale();
  ChooseMargins();
  // Margins, titles and legend leave no room for a plot (or the canvas is
  // smaller than its margins): the legend and titles are drawn in the room
  // kept for them, without grid, series, box or axes.
  if (PlotWidth() <= 0 || PlotHeight() <= 0) {
    DrawLegend(false);
    DrawTitles();
    canvas->setPen(QPen(chart_colour(ForeColour), 1, Qt::SolidLine));
    return;
  }
  DrawGrid();
  // 4. The drawable series and the number of bar series.
  auto drawable = [](const MChartSeries& s) { return s.Enabled && s.Visible && !s.YValues.empty(); };
  int m = 0;
  for (const auto& s : SeriesList) {
    if (!drawable(*s)) continue;
    if (ChartType == chart_type::Bar || ChartType == chart_type::HorizBar ||
        (ChartType == chart_type::Mixed && s->SeriesType == chart_type::Bar))
      ++m;
  }
  // 5. The series: stacked and pie charts draw all at once, the other types
  // one series after another (bars side by side, k of m).
  if (ChartType == chart_type::StackedBar) {
    DrawSeriesStackedBar();
  } else if (ChartType == chart_type::HorizStackedBar) {
    DrawSeriesHorizStackedBar();
  } else if (ChartType == chart_type::Pie) {
    DrawSeriesPie();
  } else {
    int k = 0;
    for (const auto& sp : SeriesList) {
      const MChartSeries* s = sp.get();
      if (!drawable(*s)) continue;
      UseAltScale = s->UseAltScale;
      switch (ChartType == chart_type::Mixed ? s->SeriesType : ChartType) {
        case chart_type::Line:
          DrawSeriesLine(s);
          if (s->MarkerSet) DrawSeriesMarker(s, s->Marker);
          break;
        case chart_type::Scatter: DrawSeriesMarker(s, s->Marker); break;
        case chart_type::Bar: DrawSeriesBar(s, k++, m); break;
        case chart_type::Stair:
          DrawSeriesStair(s);
          if (s->MarkerSet) DrawSeriesMarker(s, s->Marker);
          break;
        case chart_type::Area: DrawSeriesArea(s); break;
        case chart_type::HiLo: DrawSeriesHiLo(s); break;
        case chart_type::Candle: DrawSeriesCandle(s); break;
        case chart_type::HorizBar: DrawSeriesHorizBar(s, k++, m); break;
        default: break;
      }
      UseAltScale = false;
    }
  }
  // 6. Over the series: the box, the axes, the legend and the titles.
  DrawBox();
  DrawAxes();
  DrawLegend(false);
  DrawTitles();
  // 7. The pen goes back to the chart's foreground colour.
  canvas->setPen(QPen(chart_colour(ForeColour), 1, Qt::SolidLine));
}

void MChart::paintEvent(QPaintEvent*) {
  if (NoRedraw) return;
  QPainter p(this);
  p.setPen(chart_colour(ForeColour));
  DrawBackground(&p, 0, 0, width(), height());
  DrawChart(&p, height(), width(), MarginTop, MarginBottom, MarginLeft, MarginRight);
  if (Drawing) Drawing->ReplayOverChart(p, width(), height());
  Canvas = nullptr;
}

void MChart::DrawOnNewSurface(QPaintDevice* device) {
  QPainter p(device);
  DrawBackground(&p, 0, 0, width(), height());
  DrawChart(&p, height(), width(), MarginTop, MarginBottom, MarginLeft, MarginRight);
  if (Drawing) Drawing->ReplayOverChart(p, width(), height());
  Canvas = nullptr;
}

QImage* MChart::GetChartAsBitmap() {
  QImage* image = new (std::nothrow) QImage(width(), height(), QImage::Format_RGB32);
  if (!image) return nullptr;
  if (image->isNull()) {
    delete image;
    return nullptr;
  }
  image->fill(Qt::white);
  DrawOnNewSurface(image);
  return image;
}

QPicture* MChart::GetChartAsMetafile() {
  QPicture* picture = new (std::nothrow) QPicture;
  if (!picture) return nullptr;
  picture->setBoundingRect(QRect(0, 0, width(), height()));
  DrawOnNewSurface(picture);
  return picture;
}

void MChart::Copy() {
  QImage* image = GetChartAsBitmap();
  if (!image) return;
  QApplication::clipboard()->setImage(*image);
  delete image;
}

int MChart::SaveToFile(const std::string& name, int type) {
  const QString file = QString::fromLocal8Bit(name.data(), qsizetype(name.size()));
  try {
    if (type == 0 || type == 2) {
      std::unique_ptr<QImage> image(GetChartAsBitmap());
      if (!image || !image->save(file, "BMP")) return kFileIoError;
    } else {
      std::unique_ptr<QPicture> picture(GetChartAsMetafile());
      if (!picture || !picture->save(file)) return kFileIoError;
    }
  } catch (const std::exception&) {
    return kFileIoError;
  }
  return 0;
}

int MChart::Print() {
  // 1. The printer, held by this chart alone, set up from the chosen one (or
  // writing a PDF file), at 600 dots an inch.
  if (!lock_printer()) return kFileLocked;
  constexpr int kDpi = 600;
  QPrinter printer(QPrinter::HighResolution);
  const QPrinter& setup = the_printer();
  const std::string file = print_output_file();
  if (!file.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
  } else {
    printer.setOutputFormat(setup.outputFormat());
    if (!setup.printerName().isEmpty()) printer.setPrinterName(setup.printerName());
    printer.setOutputFileName(setup.outputFileName());
  }
  printer.setPageLayout(setup.pageLayout());
  printer.setResolution(kDpi);
  printer.setDocName(QStringLiteral("Chart"));
  // 2. The page begun; a printer that refuses is a file error.
  QPainter painter;
  if (!painter.begin(&printer)) {
    unlock_printer();
    return kFileIoError;
  }
  const int enlarged[4] = {MarginLeft, MarginRight, MarginTop, MarginBottom};
  bool widened = false;
  try {
    // 3, 4. Margins and the chart's place on the page.
    const int res = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect page = layout.paintRectPixels(res), paper = layout.fullRectPixels(res);
    const ChartPageFit fit = fit_chart_on_page(
        width(), height(), page.width(), page.height(), res, res,
        print_margin_thousandths(pref_number("print_margin_left")), print_margin_thousandths(pref_number("print_margin_right")),
        print_margin_thousandths(pref_number("print_margin_top")), print_margin_thousandths(pref_number("print_margin_bottom")),
        page.left() - paper.left(), page.top() - paper.top());
    // 5. The background where the chart goes.
    painter.setPen(QPen(Qt::black));
    DrawBackground(&painter, fit.left, fit.top, fit.plot_width, fit.plot_height);
    // 6. The chart drawn within the page's margins, which are widened for the
    // drawing and given back after it.
    MarginLeft += fit.left;
    MarginRight += fit.right;
    MarginTop += fit.top;
    MarginBottom += fit.bottom;
    widened = true;
    DrawChart(&painter, fit.canvas_height, fit.canvas_width, MarginTop, MarginBottom, MarginLeft, MarginRight);
    if (Drawing) Drawing->ReplayOverChart(painter, fit.canvas_width, fit.canvas_height);
    MarginLeft = enlarged[0];
    MarginRight = enlarged[1];
    MarginTop = enlarged[2];
    MarginBottom = enlarged[3];
    widened = false;
    Canvas = nullptr;
  } catch (const std::exception&) {
    if (widened) {
      MarginLeft = enlarged[0];
      MarginRight = enlarged[1];
      MarginTop = enlarged[2];
      MarginBottom = enlarged[3];
    }
    Canvas = nullptr;
    printer.abort();
    painter.end();
    unlock_printer();
    return kFileIoError;
  }
  // 7. The page ends and the printer is released.
  const bool ok = painter.end();
  unlock_printer();
  return ok ? 0 : kFileIoError;
}

}  // namespace zema
