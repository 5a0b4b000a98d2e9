// The ⎕WI chart classes: Chart (class 51), a focusable control whose
// control is an MChart of charts/chart.h, mapping about fifty properties
// onto the chart's fields, with methods that print, copy and save the chart
// and convert between chart units and positions; and Series (class 52), an
// invisible child owning one MChartSeries, added to its Chart's series list
// when created under a Chart.
//
// Texts cross between the workspace and the chart through the one conversion
// (components/display_text.h): the chart keeps them as UTF-8. Value arrays,
// ticks and labels are read whole before anything changes; at most
// kMaxChartValues numbers a list (kFileIoError beyond), so no line can make
// the chart allocate without bound. A number turned into a pixel count
// (`barwidth`, `margin`) must give a result within the 32-bit range, else
// kDomainError and nothing changes.
//
// Repaints: every successful change to a Chart repaints it, and a change
// to a Series that takes part in the drawing (enabled, visible, or any
// property of an enabled, visible series) repaints its Chart, unless the
// chart's painting is off (`update` 0).
//
// Drawing: `draw` on a Chart runs on the object's drawing engine made on
// the chart; the chart draws the recorded commands over itself at every
// paint, print and copy (ChartOverlay), and ('scale' 7) makes the engine
// convert through the chart's axes (ChartUnits).
//
// Ownership: a series added to a chart belongs to the chart, so deleting a
// Series leaves its series drawn until the Chart goes; a Series under
// another parent (a Frame, a Page) owns its series and draws nowhere.
//
// Threads: GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "charts/chart.h"
#include "wi/qwi_visctrl.h"

namespace zema {

// The most numbers one value list (values, ticks) or label list may hold.
constexpr std::uint32_t kMaxChartValues = 10000000;

class QwiChart : public QwiVisctrl, public ChartOverlay {
 public:
  // An MChart in the parent's holder, with the chart's defaults; its base
  // font is the object's font.
  QwiChart(APLTask* task, std::string_view name, QwiObj* parent);
  // Detaches the drawing from the chart before the base deletes the
  // engine; the chart (the control) goes with the object.
  ~QwiChart() override;

  // The chart's properties and the methods print (285, the chart's failure
  // code, else an empty matrix) and copy (268, an empty matrix); xscale,
  // yscale, yaltscale, xintercept, yintercept, xaltintercept and workarea
  // describe the chart as last drawn; bitmap (75) the chart rendered on an
  // image; picture (35) 24. Others: QwiVisctrl. Reads only (print and copy
  // write the printer file and the clipboard).
  int GetProperty(int id, void* result, int size) override;
  // The chart's properties; save (326), charttopoint (338), pointtochart
  // (339), chartalttopoint (340), pointtochartalt (341) answer through the
  // saved result; draw (320) on the chart's own engine; colour (14) and
  // font (21) through QwiVisctrl, then onto the chart's colours and base
  // font; picture (35) 24. A failing set changes nothing and does not repaint (the text
  // fonts excepted: their items apply one after another). Others:
  // QwiVisctrl. Writes the chart's fields, then repaints.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // The chart's properties and methods; no events of its own.
  static void ValidAtThisLevel(QwiValidFlags& flags);

  // ChartOverlay: replays the recorded drawing onto the chart's surface
  // (a fresh transparent image of the surface's size, drawn over it). On
  // the screen it then raises onPaint as a layer's paint would.
  void ReplayOverChart(QPainter& canvas, int width, int height) override;

  // The control as the chart (null once it is gone).
  MChart* chart() const;
  // Asks for a repaint of the chart unless its painting is off.
  void Repaint();

 private:
  // A text of at most 999 characters into `field` (UTF-8): 0, or the text
  // reader's code and the field unchanged.
  int SetText(const void* value, std::string* field);
  // `field` as a character vector in internal characters: 0, or 4.
  int GetText(const std::string& field, void* result, int size);
  // A text font: `*font` made from the base font when null, then the name,
  // size (points, or `*fraction` when not above 1) and style applied one
  // after another; an item that fails leaves the earlier ones. 0, kDomainError,
  // 16 or 20.
  int SetFontOf(const void* value, std::unique_ptr<QFont>* font, double* fraction);
  // (name, size, style, '') of `font`, or of the base font when null; the
  // size is `fraction` when not 0, else the point size. 0, or 4.
  int GetFontOf(const QFont* font, double fraction, void* result, int size);
  // `save`: a file name, or (name, bitmap flag); an empty name asks with the
  // save dialog. Writes the file, and 0 as the saved result (cancelled: 0,
  // nothing written); a failure to write answers its code.
  int Save(const void* value);
  // charttopoint (338), pointtochart (339), chartalttopoint (340),
  // pointtochartalt (341): two numbers (y, x), else kLengthError; the converted
  // pair as the saved result (kFileIoError when it cannot be made). Reads the
  // chart as last drawn.
  int Convert(int id, const void* value);
};

class QwiSeries : public QwiObj {
 public:
  // A new series; under a Chart, MChart::AddSeries takes it (and gives it
  // the automatic colour, marker, line type and fill pattern of its place).
  QwiSeries(APLTask* task, std::string_view name, QwiObj* parent);
  // Deletes the series only when no chart took it.
  ~QwiSeries() override;

  // The series' properties; show (280) and hide (272) set visible and
  // answer an empty matrix. Others: QwiObj. Reads the series.
  int GetProperty(int id, void* result, int size) override;
  // The series' properties (a failure changes nothing), then the repaint
  // rule above. Others: QwiObj. Writes the series.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // enabled, visible, caption, colour, type, linewidth, the value arrays,
  // marker, fillmarker, colormarker, usealtscale, linetype, fillpattern;
  // show, hide.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // A Series has no events of its own: nothing to connect.
  void HookCallback(int event) override { (void)event; }

  // The series this object made (the chart's once a chart took it).
  MChartSeries* series() const { return series_; }

 private:
  // The parent Chart, when the parent is one.
  QwiChart* chart_object() const;
  // After a successful set of `id`: repaints the parent chart by the rule.
  void RepaintAfter(int id);

  MChartSeries* series_ = nullptr;
  bool owned_ = true;  // no chart took the series
};

}  // namespace zema
