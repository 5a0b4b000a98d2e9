// TAPLChart: the quick-chart window, a shell window that shows an APL array
// as a chart without any ⎕WI programming. ⎕CHART reaches it through the
// task's GUI step (open_quick_chart) with an array, its keywords and a
// caption; the text windows' Chart command and the chart chooser with a
// variable's name (ChartSymbol, refused in a packaged application). The
// window keeps a copy of the array, guesses how to lay it out (rows or
// columns as series, whether a row or column holds the x values), applies
// the keywords, fills its MChart with series, and lets the user change
// layout, type and scales from its Chart menu, save the chart as a bitmap,
// print and copy it. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/result_codes.h"
#include "host/workspace_queries.h"
#include "windows/shell_window.h"

class QAction;
class QMenu;

namespace zema {

class MChart;

class TAPLChart : public TAPLShellWindow {
 public:
  // Kind 0x40, caption "Chart", client area 640 × 324 (at least 200 ×
  // 100), at the watch-window default place and size when the default
  // width is above 0; the File, Edit and Chart menus before the base's
  // Window and Help menus. No chart until ChartArray. The creator sets
  // owner_shell before ChartArray or ChartSymbol.
  explicit TAPLChart(QWidget* owner = nullptr);
  ~TAPLChart() override;

  // Charts `array` (an array object in the workspace layout, read now and
  // copied) with the keyword argument `keywords` (null: none; one text or a
  // nested vector of texts "name = value") and the caption `caption`
  // (display-font characters, at most 119 kept). Answers 0 and shows the window
  // in its shell, titled by message 201; kDomainError when the array cannot be
  // charted or a keyword is wrong; kFileIoError when memory runs out. On
  // failure the window is not shown and the caller deletes it. Reads the task's
  // ⎕IO (GetQuadIO of the shell's task) once, for the series names.
  int ChartArray(const void* array, const void* keywords, const std::string& caption);
  // kNonceError for every name: a packaged application charts no
  // variable by name. Nothing is charted.
  int ChartSymbol(const std::string& name, SymbolEntry entry) {
    (void)name, (void)entry;
    return kNonceError;
  }
  // Nothing for a preview; 201 titles the window "Chart WS:NAME" with the
  // task's workspace name and the title text, else the caption; every
  // other message as the base window.
  void AcceptMsg(int msg, int arg, void* ptr) override;

  // ---- menu commands (each does nothing without a chart) ----
  // Save As: the save dialog (TAPLSessionWin::RunFileDialog: "Bitmap files
  // (*.bmp)|*.bmp|Any file (*)|*", extension "bmp"); on OK the chart as a
  // bitmap file.
  void ChartSaveClick();
  void ChartPageSetupClick();
  // The copies dialog; on OK the chart printed (a failure is swallowed).
  void ChartPrintClick();
  void ChartCloseClick();
  void ChartCopyClick();
  // Sets the Chart menu's items from the layout, type, scales and series
  // (run when the menu opens).
  void ChartChartMenuClick();
  // Rows / Columns: the series flag, the series rebuilt.
  void SetSeriesInRows(bool rows);
  // First, Last, Implicit: the x values mode 1, 2, 0, the series rebuilt.
  void SetXValuesMode(int mode);
  // A Type item: chart type code (0 line, 1 scatter, 4 area, 3 stair, 2
  // bar, 8 horizontal bar, 10 pie); entering or leaving the pie layout
  // rebuilds the series; grid lines only for the point types.
  void SetChartTypeItem(int type);
  void SetXLogScale(bool log);
  void SetYLogScale(bool log);

  // ---- state ----
  MChart* chart() const { return chart_; }
  const std::string& caption_text() const { return caption_; }  // display font
  const std::string& title_text() const { return title_; }      // display font
  int row_count() const { return rows_; }
  int column_count() const { return columns_; }
  bool series_in_rows() const { return in_rows_; }
  bool pie() const { return pie_; }
  int x_values_mode() const { return x_mode_; }

  // The menus and items.
  QMenu* FileMenu = nullptr;
  QAction* ChartSaveItem = nullptr;
  QAction* ChartPageSetupItem = nullptr;
  QAction* ChartPrintItem = nullptr;
  QAction* ChartCloseItem = nullptr;
  QMenu* EditMenu = nullptr;
  QAction* ChartCopyItem = nullptr;
  QMenu* ChartMenu = nullptr;
  QAction* RowsItem = nullptr;
  QAction* ColumnsItem = nullptr;
  QAction* FirstItem = nullptr;
  QAction* LastItem = nullptr;
  QAction* ImplicitItem = nullptr;
  QAction* LineItem = nullptr;
  QAction* ScatterItem = nullptr;
  QAction* AreaItem = nullptr;
  QAction* StairItem = nullptr;
  QAction* BarItem = nullptr;
  QAction* HorizBarItem = nullptr;
  QAction* PieItem = nullptr;
  QAction* XLinearItem = nullptr;
  QAction* XLogItem = nullptr;
  QAction* YLinearItem = nullptr;
  QAction* YLogItem = nullptr;

 protected:
  // Frees the data copy, then the base window's close.
  void closeEvent(QCloseEvent* e) override;

 private:
  // The layout guessed from the data copy (rows, columns, series flag,
  // x values mode; a nested array: a bar chart).
  void GuessWhatToChart();
  // Applies the keywords of `pass` (0 before the transfer, 1 after): 0 or kDomainError.
  int HandleChartKeywords(const void* keywords, int pass);
  int HandleChartKeyword(const std::string& text, int pass);
  // Rebuilds the chart's series, title and x labels from the data copy,
  // naming the series by the task's ⎕IO of the moment: read from the task
  // while ⎕CHART makes the window or while the task waits for input, else
  // the one read last.
  void TransferDataToChart();
  // The labels-and-numbers layout of a nested matrix.
  void SetupChartNest();
  // Item [i; j] of the numeric data copy (a vector is one row).
  double At(int i, int j) const;
  const void* data() const { return data_.empty() ? nullptr : data_.data(); }
  // A display-font text as the chart's UTF-8.
  static std::string Shown(const std::string& display);

  MChart* chart_ = nullptr;
  std::vector<std::uint8_t> data_;  // the array's whole stored form
  std::string caption_;             // display font, at most 119
  std::string title_;               // display font, at most 255
  int rows_ = 0, columns_ = 0;
  bool in_rows_ = true;
  bool pie_ = false;
  bool vector_ = false;
  bool nested_ = false;
  int x_mode_ = 0;  // 0 implicit, 1 first row (column), 2 last
  int io_ = 1;      // ⎕IO for the series names
  std::size_t named_series_ = 0;  // seriesname keywords applied
};

// The task's GUI step for ⎕CHART: a quick-chart window owned by the shell's
// session window, given the shell, charts `array` with `keywords` and
// `caption` (display font). Answers ChartArray's code (the window deleted
// unless it is 0); kFileIoError when the shell has no session window, or when
// the window cannot be made (after "Out of memory - Can't create chart
// window").
int open_quick_chart(APLShell* shell, const void* array, const void* keywords, const std::string& caption);

}  // namespace zema
