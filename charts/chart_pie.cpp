// The pie chart: one pie per data index, one slice per series, laid out in
// a grid over the plot area, with optional slice labels kept apart.
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "charts/chart.h"
#include "charts/chart_ticks.h"

namespace zema {

namespace {

// This factor converts degrees to radians for the label positions.
constexpr double kRadians = 3.141592654 / 180;

// One label row of one side of a pie; rows are relative to the centre.
struct LabelSlot {
  const MChartSeries* series = nullptr;
  double value = 0;
  // This is the point on the circle at the middle of the slice, relative to the pie centre, where
  // the leader line starts.
  int edge_x = 0, edge_y = 0;
  // This is the top of the label in pixels from the centre; negative values are above it.
  int row = 0;
};

// Converts the UTF-8 bytes of a std::string into a QString.
QString pie_text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

void MChart::DrawSeriesPie() {
  // 1. The series that take part: the enabled, visible ones; as many pies as
  // the longest has values.
  std::vector<const MChartSeries*> parts;
  std::size_t n = 0;
  for (const auto& s : SeriesList)
    if (s->Enabled && s->Visible) {
      parts.push_back(s.get());
      n = std::max(n, s->YValues.size());
    }
  if (n == 0) return;
  // Any slice of the last series in SeriesList is forced to end at 360 degrees, so rounding in the
  // running sum leaves no gap.
  const MChartSeries* last_series = SeriesList.back().get();
  // The label bits: 0x80 adds the series name, 0x200 the value and 0x100 the percentage.
  const std::uint32_t label_bits = Style & 0x380;
  // 2. Room for the labels.
  int max_label = 0;
  if (label_bits) {
    SetLegendFont();
    for (const MChartSeries* s : parts) {
      int w = 0;
      if (Style & 0x200) {
        int widest = 0;
        for (double v : s->YValues) widest = std::max(widest, TextWidth(QLatin1Char(' ') + format_g(v)));
        w += widest;
      }
      if ((Style & 0x80) && !s->Name.empty()) w += TextWidth(pie_text(s->Name).left(99));
      if (Style & 0x100) w += TextWidth(QStringLiteral("100%"));
      // max_label is the widest label any series could need, plus two tick lengths for the leader
      // line.
      max_label = std::max(max_label, w + 2 * TickLength);
    }
  }
  // 3. The captions' height under each pie, when the x axis has labels.
  int cap_h = 0;
  if (!XAxis.labels.empty()) {
    SetAxisFont();
    cap_h = TextHeight(QStringLiteral("MyMy")) + 2;
  }
  // 4. The grid with the largest pies.
  const double area_w = CanvasWidth - PlotLeft - PlotRight, area_h = CanvasHeight - PlotTop - PlotBottom - 1;
  double radius = 0, best_w = 0, best_h = 0;
  std::size_t cols = 0;
  // Every row count r from 1 to n is tried with c = ceil(n / r) columns; n = 5 and r = 2 give 3
  // columns. For an area of 600×400 with 3 pies and no labels, r = 1 gives radius 90, r = 2 gives
  // 90 as well and is not taken, and r = 3 gives 60, so one row is kept.
  for (std::size_t r = 1; r <= n; ++r) {
    const std::size_t c = (n + r - 1) / r;
    const double cell_w = area_w / double(c), cell_h = area_h / double(r);
    // More rows only make cells shorter, so the search stops once a cell is 5 pixels tall or less.
    // A cell that is too narrow only skips this count.
    if (cell_h <= 5) break;
    if (cell_w <= 5) continue;
    double rad = 0.45 * std::min(cell_w, cell_h - cap_h);
    // If the labels would not fit beside the pie, the radius shrinks to the room left, but not
    // below 35% of its first value.
    if (max_label + rad > cell_w / 2) rad = std::max(0.35 * rad, cell_w / 2 - max_label);
    if (cols == 0 || rad > radius) {
      radius = rad;
      cols = c;
      best_w = cell_w;
      best_h = cell_h;
    }
  }
  // When no grid fits, or the radius is not positive, nothing is drawn.
  if (cols == 0 || !(radius > 0)) return;
  int cell_w = int(best_w);
  const int cell_h = int(best_h);
  // 5. Label slot_count.
  int lh = 0, slot_count = 0, top_limit = 0, bottom_limit = 0;
  std::vector<LabelSlot> left, right;
  if (label_bits) {
    SetLegendFont();
    lh = TextHeight(QStringLiteral("MyMy"));
    // slot_count is the number of label rows that fit in the pie part of the cell. For 200 pixels
    // and lh = 20 this gives 10, with row limits -99 and 79.
    slot_count = lh > 0 ? (cell_h - cap_h) / lh : 0;
    if (slot_count <= 0) return;
    top_limit = 1 - (cell_h - cap_h) / 2;
    bottom_limit = (cell_h - cap_h) / 2 - (lh + 1);
    left.resize(std::size_t(slot_count));
    right.resize(std::size_t(slot_count));
  }
  // 6. The pies.
  const int half = (cell_h - cap_h) / 2;
  // cx and cy are the centre of the first cell: half a cell in from the left and half of the pie
  // part down.
  int cx = PlotLeft + cell_w / 2, cy = PlotTop + half;
  std::size_t column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // c. The total of the values at i that are not negative.
    double total = 0;
    for (const MChartSeries* s : parts)
      if (i < s->YValues.size() && s->YValues[i] >= 0 && std::isfinite(s->YValues[i])) total += s->YValues[i];
    // A pie whose total is not positive is skipped, together with the move to the next cell, so
    // the next pie takes its place.
    if (!(total > 0) || !std::isfinite(total)) continue;
    // a. The cell's frame.
    if (Style & 0x1) {
      AxisPen();
      Canvas->setBrush(Qt::NoBrush);
      draw_box(Canvas, cx - cell_w / 2, cy - half, cx + cell_w / 2, cy + (cell_h + cap_h) / 2);
    }
    // b.
    int cap_y = int(std::min(double(half), cap_h + radius));
    // d–h. The slices and their label rows.
    int k_left = 0, k_right = 0;
    // All slices share the square that bounds the circle.
    const QRect box(int(cx - radius), int(cy - radius), int(2 * radius), int(2 * radius));
    double start = 0;
    for (const MChartSeries* s : parts) {
      if (i >= s->YValues.size()) continue;
      const double v = s->YValues[i];
      if (!(v > 0) || !std::isfinite(v)) continue;
      SetSeriesFill(s);
      // Angles are in degrees, running clockwise from the top of the pie.
      double end = start + 360 * v / total;
      if (end > 360 || s == last_series) end = 360;
      // A value too small to move the running angle adds no slice and no label.
      if (end == start) continue;
      if (start == 0 && end == 360) {
        Canvas->drawEllipse(box);
      } else {
        // Qt takes angles in sixteenths of a degree, counter-clockwise from three o'clock. A slice
        // from 0 to 90 (top to right, clockwise) becomes a start of 0 and a span of 90.
        double from = 90 - end;
        if (from < 0) from += 360;
        Canvas->drawPie(box, int(from * 16), int((end - start) * 16));
      }
      if (label_bits) {
        const double mid = (start + end) / 2;
        // With mid measured clockwise from the top, sin gives x and -cos gives y. For mid = 90,
        // the edge point is (radius, 0).
        const int ex = int(radius * std::sin(mid * kRadians)), ey = int(-radius * std::cos(mid * kRadians));
        // The label is aimed just past the circle at the slice's middle height, lifted by half a
        // line so that it is centred there, then held between the limits.
        double ly = -(TickLength + radius) * std::cos(mid * kRadians) - lh / 2;
        ly = std::max(double(top_limit), std::min(double(bottom_limit), ly));
        const int row = int(ly);
        // Slices past 180 degrees sit on the left half and arrive going up the left side, so each
        // new left row must lie at least lh above the one before. Right-side slices arrive going
        // down. Each side keeps at most slot_count labels; later slices on a full side get none.
        if (mid > 180) {
          if (k_left < slot_count) {
            int k = k_left++;
            left[std::size_t(k)] = {s, v, ex, ey, row};
            // prev refers to the previous slot's row; when k is 0 it is the slot itself, and the
            // overlap test then fails.
            int& prev = left[std::size_t(k) - (k > 0 ? 1 : 0)].row;
            if (k > 0 && prev - lh < row) {
              // If the previous label is above the centre, the new one goes lh higher (no higher
              // than top_limit), and earlier rows are pushed down while they overlap.
              if (prev < 0) {
                left[std::size_t(k)].row = std::max(top_limit, prev - lh);
                for (int j = k - 1; j >= 0 && left[std::size_t(j)].row - lh < left[std::size_t(j) + 1].row; --j)
                  left[std::size_t(j)].row = left[std::size_t(j) + 1].row + lh;
              } else {
                // Otherwise the previous row moves down to one line below the new row, if there is
                // room to keep k-1 earlier rows above bottom_limit. The earlier rows are pushed
                // down, and the new row sits lh above the previous one.
                if (bottom_limit - (k - 1) * lh > prev) {
                  prev = std::min(row + lh, bottom_limit - (k - 1) * lh);
                  for (int j = k - 2; j >= 0 && left[std::size_t(j)].row - lh < left[std::size_t(j) + 1].row; --j)
                    left[std::size_t(j)].row = left[std::size_t(j) + 1].row + lh;
                }
                left[std::size_t(k)].row = prev - lh;
              }
            }
          }
        } else if (k_right < slot_count) {
          int k = k_right++;
          right[std::size_t(k)] = {s, v, ex, ey, row};
          int& prev = right[std::size_t(k) - (k > 0 ? 1 : 0)].row;
          // The right side mirrors the left: rows must increase by lh, and pushing goes upward,
          // bounded by top_limit.
          if (k > 0 && prev + lh > row) {
            if (prev > 0) {
              right[std::size_t(k)].row = std::min(bottom_limit, prev + lh);
              for (int j = k - 1; j >= 0 && right[std::size_t(j)].row + lh > right[std::size_t(j) + 1].row; --j)
                right[std::size_t(j)].row = right[std::size_t(j) + 1].row - lh;
            } else {
              if (prev > (k - 1) * lh + top_limit) {
                prev = std::max(row - lh, (k - 1) * lh + top_limit);
                for (int j = k - 2; j >= 0 && right[std::size_t(j)].row + lh > right[std::size_t(j) + 1].row; --j)
                  right[std::size_t(j)].row = right[std::size_t(j) + 1].row - lh;
              }
              right[std::size_t(k)].row = prev + lh;
            }
          }
        }
      }
      start = end;
    }
    // i. The labels, left side first.
    if (label_bits) {
      for (int side = 0; side < 2; ++side) {
        const std::vector<LabelSlot>& side_slots = side == 0 ? left : right;
        const int used = side == 0 ? k_left : k_right;
        for (int k = 0; k < used; ++k) {
          const LabelSlot& sl = side_slots[std::size_t(k)];
          QString text;
          if (Style & 0x80) text = pie_text(sl.series->Name).left(99);
          // The parts are joined by spaces, and a part is added only while the text is under 90
          // characters. A value of 25 of a 200 total passes 12.5 to format_percent.
          if ((Style & 0x200) && text.size() < 90) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + format_g(sl.value);
          if ((Style & 0x100) && text.size() < 90)
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + format_percent(100 * sl.value / total);
          if (text.isEmpty()) continue;
          SetLegendFont();
          Canvas->setBrush(Qt::NoBrush);
          int w = TextWidth(text);
          const int th = TextHeight(text);
          const int ly = sl.row;
          const double reach = ly + th / 2;
          const bool inside = std::fabs(reach) < radius;
          // When the label's middle height cuts the circle, circle_x is the half-chord there, so
          // the leader ends clear of the circle. Radius 50 and height 30 give 40.
          const int circle_x = inside ? int(std::sqrt(radius * radius - reach * reach)) : 0;
          // This steps the font down by one pixel or point until the label fits in the cell,
          // stopping below 8. Each label starts again from SetLegendFont.
          auto shrink = [&] {
            QFont f = Canvas->font();
            if (f.pixelSize() > 0) {
              if (f.pixelSize() < 8) return false;
              f.setPixelSize(f.pixelSize() - 1);
            } else {
              if (f.pointSize() < 8) return false;
              f.setPointSize(f.pointSize() - 1);
            }
            Canvas->setFont(f);
            w = TextWidth(text);
            return true;
          };
          int lx;
          if (side == 0) {
            // Left labels end TickLength left of the slice edge or the circle, whichever is
            // further left, and their text runs leftward from there.
            lx = std::min(sl.edge_x, inside ? -circle_x : sl.edge_x) - TickLength;
            while (lx - (TickLength / 2 + w) < -cell_w / 2 && shrink()) {
            }
            Canvas->setPen(text_colour_);
            // The leader runs from the slice edge to the middle of the label's height.
            draw_line(Canvas, cx + sl.edge_x, cy + sl.edge_y, cx + lx, cy + ly + th / 2);
            Text(cx + lx - TickLength / 2 - w, cy + ly, text);
          } else {
            lx = std::max(sl.edge_x, inside ? circle_x : sl.edge_x) + TickLength;
            while (w + lx + TickLength / 2 > cell_w / 2 && shrink()) {
            }
            Canvas->setPen(text_colour_);
            draw_line(Canvas, cx + sl.edge_x, cy + sl.edge_y, cx + lx, cy + ly + th / 2);
            Text(cx + lx + TickLength / 2, cy + ly, text);
          }
          // cap_y grows so the caption falls below every label of this pie.
          cap_y = std::max(cap_y, ly + th);
        }
      }
    }
    // j. The caption.
    if (i < XAxis.labels.size()) {
      SetAxisFont();
      const QString caption = pie_text(XAxis.labels[i]).left(99);
      Text(cx - TextWidth(caption) / 2, cy + cap_y, caption);
    }
    // k. The next cell.
    if (++column == cols) {
      column = 0;
      // On the last row, when it is short, cell_w widens so the remaining pies share the full
      // width. For example, n = 4 with 3 columns puts the fourth pie alone in the middle.
      if (i + cols > n && i + 1 < n) cell_w = int(area_w) / int(n - i - 1);
      cx = PlotLeft + cell_w / 2;
      cy += cell_h;
    } else {
      cx += cell_w;
    }
  }
  // 7. The canvas brush goes back to the chart's background.
  Canvas->setBrush(QBrush(chart_colour(BackColour), Qt::SolidPattern));
}

}  // namespace zema
