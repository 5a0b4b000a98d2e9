// ⎕CHART, the quick-chart window's menus and the chart chooser, through a
// local task whose interpreter runs on its own thread, wired as the program
// wires it: the interpreter's request reaches the task's GUI step, which
// opens a quick-chart window beside the session window (the chooser asks
// that task for its variables while it waits for input). The layout guessed
// from the array, the keywords, what a refused request leaves (no window,
// the error). Menu items are triggered as a click on them would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "charts/chart.h"
#include "charts/chart_chooser.h"
#include "charts/quick_chart.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "windows/help_lookup.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "live_task_fixture.h"

namespace zema {
namespace quick_chart_window_test {
namespace {

// Fixture and tests that drive ⎕CHART through a live local task and inspect the windows it opens.
// SetUp installs the chart command before the base setup runs, and Connect routes the task's
// quick_chart callback to open_quick_chart in this fixture's shell. Charts walks the shell's
// windows of kind_quick_chart, so it sees only quick charts. OneChart runs a line that must open
// exactly one chart, hands the window and its chart model to a check, then closes it and flushes
// deferred deletes. Chart returns the newest chart window with its Chart menu refreshed. Click
// triggers a menu item and then refreshes the menu, so enabled and checked states reflect the
// rebuilt chart. TearDown clears the file dialog hook, the print output file and the chart command
// hook so that no test's hooks reach the next one.
class ChartWindows : public testing_support::LiveTaskTest {
 protected:
  ChartWindows() : LiveTaskTest("chart test") {}
  void SetUp() override {
    install_chart_command();
    LiveTaskTest::SetUp();
  }
  void TearDown() override {
    TAPLSessionWin::file_dialog_hook = nullptr;
    set_print_output_file("");
    chart_command_hook = nullptr;
    // The base teardown runs last, after this fixture's hooks are cleared.
    LiveTaskTest::TearDown();
  }
  // The interpreter's ⎕CHART requests open quick-chart windows in the shell.
  void Connect(LocalTask::Front& f, bool) override {
    // The lambda reads shell_ when a request arrives, not when Connect runs, and returns whatever
    // open_quick_chart returns; the bool argument is ignored.
    f.quick_chart = [this](const void* array, const void* keywords, const std::string& caption) {
      return open_quick_chart(shell_.get(), array, keywords, caption);
    };
  }
  std::vector<TAPLChart*> Charts() {
    std::vector<TAPLChart*> out;
    for (TAPLShellWindow* w = shell_->GetFirstShellWindow(kind_quick_chart); w;
         w = shell_->GetNextShellWindow(kind_quick_chart))
      out.push_back(static_cast<TAPLChart*>(w));
    return out;
  }
  // The one chart window the last line opened, closed after `check`.
  template <class F>
  void OneChart(const char* line, F check) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), "");  // the result is not displayed
    const std::vector<TAPLChart*> charts = Charts();
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_TRUE(charts[0]->isVisible());
    // The check receives both the window, for its menus and title, and the chart model it
    // displays.
    check(*charts[0], *charts[0]->chart());
    charts[0]->close();
    // Closing only schedules deletion; flushing deferred deletes destroys the window, so Charts()
    // no longer lists it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Charts().empty());
  }
  static std::vector<std::string> Names(const MChart& c) {
    std::vector<std::string> out;
    // Series names in the chart's own order, for comparing whole lists at once.
    for (const auto& s : c.SeriesList) out.push_back(s->Name);
    return out;
  }

  // The chart window `line` opens, its Chart menu opened.
  TAPLChart* Chart(const char* line) {
    EXPECT_EQ(Run(line), "") << line;
    TAPLShellWindow* w = nullptr;
    for (TAPLShellWindow* x = shell_->GetFirstShellWindow(kind_quick_chart); x;
         x = shell_->GetNextShellWindow(kind_quick_chart))
      w = x;  // the last one opened
    auto* chart = static_cast<TAPLChart*>(w);
    // Opening the menu updates which items are enabled and checked. A null result means the line
    // opened no window, and callers assert against that.
    if (chart) chart->ChartChartMenuClick();
    return chart;
  }
  static void Click(TAPLChart* w, QAction* item) {
    // The items' states are set when the menu opens, so the menu is reopened after the trigger
    // before any state is read.
    item->trigger();
    w->ChartChartMenuClick();
  }
};

TEST_F(ChartWindows, PieIsOfferedOnlyForOneRowOrOneColumn) {
  // A 3 by 3 matrix has several rows and columns, so Pie is disabled and the default Line type is
  // checked.
  TAPLChart* square = Chart("⎕CHART 3 3⍴9 2 7 4 5 6 1 8 3");
  ASSERT_NE(square, nullptr);
  EXPECT_FALSE(square->PieItem->isEnabled());
  EXPECT_TRUE(square->LineItem->isChecked());
  TAPLChart* row = Chart("⎕CHART 1 5⍴3 1 4 1 5");
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(row->PieItem->isEnabled());
  // With a single row there is nothing to read as columns.
  EXPECT_FALSE(row->ColumnsItem->isEnabled());  // one row
  Click(row, row->PieItem);
  EXPECT_EQ(row->chart()->ChartType, chart_type::Pie);
  // A pie turns each of the five values into its own series, one per slice.
  EXPECT_EQ(row->chart()->SeriesList.size(), 5u);  // five slices
  EXPECT_TRUE(row->PieItem->isChecked());
  EXPECT_FALSE(row->RowsItem->isEnabled());
  EXPECT_FALSE(row->YLogItem->isEnabled());
  // Back to lines: one series again, with its legend.
  Click(row, row->LineItem);
  EXPECT_EQ(row->chart()->SeriesList.size(), 1u);
  EXPECT_EQ(row->chart()->LegendPlace, chart_place::Top);
  // The line chart has both bits of 0xA set again, the bits that bar charts leave clear.
  EXPECT_EQ(row->chart()->Style & 0xA, 0xAu);
}

TEST_F(ChartWindows, LogarithmicScalesOnlyForValuesAboveZero) {
  // Each case gives whether the x-log and y-log items should be enabled: x needs explicit x values
  // that are all above zero, and y needs all plotted values above zero.
  struct Case {
    const char* line;
    bool x_log, y_log;
  } cases[] = {
      {"⎕CHART 2 5⍴1 2 3 4 5 3 1 4 1 5", true, true},     // x from the first row, 1 to 5
      {"⎕CHART 2 5⍴0 1 2 3 4 3 1 4 1 5", false, true},    // x from 0
      {"⎕CHART 3 1 4 1 5", false, true},                   // implicit x: no x values
      {"⎕CHART 3 ¯1 4 1 5", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TAPLChart* w = Chart(c.line);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->XLogItem->isEnabled(), c.x_log);
    EXPECT_EQ(w->YLogItem->isEnabled(), c.y_log);
    // This window is closed but not flushed, and Chart takes the last window listed, so the next
    // case still reads its own window.
    w->close();
  }
}

TEST_F(ChartWindows, BarSwitchesBothScalesBackToLinear) {
  TAPLChart* w = Chart("⎕CHART 2 5⍴1 2 3 4 5 3 1 4 1 5");
  ASSERT_NE(w, nullptr);
  // Both log scales are switched on first, so the Bar switch has something to undo.
  Click(w, w->XLogItem);
  Click(w, w->YLogItem);
  EXPECT_TRUE(w->chart()->XLogScale);
  EXPECT_TRUE(w->chart()->YLogScale);
  EXPECT_TRUE(w->XLogItem->isChecked());
  Click(w, w->BarItem);
  EXPECT_EQ(w->chart()->ChartType, chart_type::Bar);
  EXPECT_FALSE(w->chart()->XLogScale);
  EXPECT_FALSE(w->chart()->YLogScale);
  EXPECT_FALSE(w->XLogItem->isEnabled());
  EXPECT_FALSE(w->YLogItem->isEnabled());
  EXPECT_TRUE(w->XLinearItem->isChecked());
  EXPECT_TRUE(w->YLinearItem->isChecked());
  EXPECT_EQ(w->chart()->Style & 0xA, 0u);
}

TEST_F(ChartWindows, RowsAndColumnsRebuildTheSeries) {
  // C has rows 1 to 10, their squares, and 10 down to 1; only the first row increases.
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  TAPLChart* w = Chart("⎕CHART C");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->RowsItem->isChecked());
  EXPECT_EQ(w->FirstItem->text(), "&First Row");
  // The increasing first row becomes the x values, leaving two series, the squares and the
  // countdown.
  ASSERT_EQ(w->chart()->SeriesList.size(), 2u);
  Click(w, w->ColumnsItem);
  // The first column holds the x values: nine series of three points.
  ASSERT_EQ(w->chart()->SeriesList.size(), 9u);
  EXPECT_EQ(w->chart()->SeriesList[0]->Name, "C[;2]");
  // Column 2 of C reads 2, 4, 9 down its three rows, and the first column 1, 1, 10 is taken as its
  // x.
  EXPECT_EQ(w->chart()->SeriesList[0]->YValues, (std::vector<double>{2, 4, 9}));
  EXPECT_EQ(w->FirstItem->text(), "&First Column");
  Click(w, w->ImplicitItem);
  // With implicit x, all ten columns are series and none has x values.
  EXPECT_EQ(w->chart()->SeriesList.size(), 10u);
  EXPECT_TRUE(w->chart()->SeriesList[0]->XValues.empty());
  Click(w, w->RowsItem);
  // Rows with implicit x keep all three rows as series.
  EXPECT_EQ(w->chart()->SeriesList.size(), 3u);
}

// Each layout command names the series by ⎕IO as it is then, not as it
// was when the chart was made.
TEST_F(ChartWindows, ALayoutCommandNamesTheSeriesByTheIndexOriginOfTheMoment) {
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  TAPLChart* w = Chart("⎕CHART C");
  ASSERT_NE(w, nullptr);
  // Under the default ⎕IO of 1, row 1 holds the x values, so the series are rows 2 and 3.
  ASSERT_EQ(Names(*w->chart()), (std::vector<std::string>{"C[2;]", "C[3;]"}));
  Run("⎕IO←0");
  Click(w, w->ImplicitItem);
  // Now all three rows are series, numbered from 0.
  EXPECT_EQ(Names(*w->chart()), (std::vector<std::string>{"C[0;]", "C[1;]", "C[2;]"}));
  Run("⎕IO←1");
  Click(w, w->FirstItem);
  EXPECT_EQ(Names(*w->chart()), (std::vector<std::string>{"C[2;]", "C[3;]"}));
}

TEST_F(ChartWindows, SaveAsPrintAndClose) {
  TAPLChart* w = Chart("⎕CHART 3 10⍴⍳30");
  ASSERT_NE(w, nullptr);
  const std::string dir = ::testing::TempDir();
  const std::string bmp = dir + "quick_chart_save.bmp", pdf = dir + "quick_chart_print.pdf";
  std::remove(bmp.c_str());
  std::remove(pdf.c_str());
  std::vector<TAPLSessionWin::FileDialogRequest> asked;
  // The hook records each request and answers it with the bmp path, returning true as an accepted
  // dialog would.
  TAPLSessionWin::file_dialog_hook = [&](TAPLSessionWin::FileDialogRequest& r) {
    asked.push_back(r);
    r.path = bmp;
    return true;
  };
  w->ChartSaveItem->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(asked[0].filter, "Bitmap files (*.bmp)|*.bmp|Any file (*)|*");
  EXPECT_EQ(asked[0].default_extension, "bmp");
  QFile saved(QString::fromStdString(bmp));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // A bitmap file starts with the bytes "BM".
  EXPECT_EQ(saved.read(2), "BM");

  set_print_output_file(pdf);
  int copies_asked = 0;
  // The print dialog is accepted with 1, and any other dialog gets 2. The counter counts every
  // modal dialog, so the expected 1 means only the print dialog was shown.
  set_run_modal_hook([&](QDialog* d) {
    ++copies_asked;
    return dynamic_cast<TPrintDialog*>(d) ? 1 : 2;
  });
  w->ChartPrintItem->trigger();
  EXPECT_EQ(copies_asked, 1);
  QFile printed(QString::fromStdString(pdf));
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  // Printing to the output file writes a PDF, which starts with "%PDF".
  EXPECT_EQ(printed.read(4), "%PDF");

  QPointer<TAPLChart> alive(w);
  w->ChartCloseItem->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The guarded pointer is null only once the window has been deleted, not just hidden.
  EXPECT_FALSE(alive);
  EXPECT_TRUE(Charts().empty());
}

TEST_F(ChartWindows, ChooserListsChartableVariablesAndChartsNothing) {
  Run("T←'text'");
  int shown = 0;
  // Only the chooser is counted, and it is dismissed with 2, which is not an accept. The text
  // variable T is not offered, so the list is empty and OK stays disabled.
  set_run_modal_hook([&](QDialog* d) {
    auto* c = dynamic_cast<TAPLChartDlg*>(d);
    if (!c) return 2;
    ++shown;
    EXPECT_EQ(c->windowTitle(), "Chart Selector");
    EXPECT_EQ(c->VariableList->count(), 0);
    EXPECT_FALSE(c->OKBtn->isEnabled());
    return 2;
  });
  session_->EditChartItemClick();
  EXPECT_EQ(shown, 1);

  Run("ZV←1 2 3");
  Run("AV←2 2⍴⍳4");
  std::string error;
  // The watch-window resources are set here so the checks at the end can confirm that the chooser
  // leaves them unchanged.
  settings_->set_resource("*watch_win_default_x: 30", &error);
  settings_->set_resource("*watch_win_default_y: 40", &error);
  std::vector<std::string> listed;
  int closed_with = 0;
  set_run_modal_hook([&](QDialog* d) {
    auto* c = dynamic_cast<TAPLChartDlg*>(d);
    if (!c) return 2;
    for (int i = 0; i < c->VariableList->count(); ++i) listed.push_back(c->VariableList->item(i)->text().toStdString());
    // Selecting an item enables OK, and clearing the selection disables it again.
    c->VariableList->item(0)->setSelected(true);
    EXPECT_TRUE(c->OKBtn->isEnabled());
    c->VariableList->item(0)->setSelected(false);
    EXPECT_FALSE(c->OKBtn->isEnabled());
    // A double click acts as OK.
    QListWidget* list = c->VariableList;
    // The dialog must be exposed before visualItemRect gives usable coordinates for the mouse
    // events.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(c));
    const QPoint at = list->visualItemRect(list->item(1)).center();
    // A single click comes before the double click, as it does with a real mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The double click has already closed the dialog, so result() holds its exit code.
    closed_with = c->result();
    return closed_with;
  });
  session_->EditChartItemClick();
  EXPECT_EQ(closed_with, 1);
  // Both numeric variables are listed in alphabetical order.
  EXPECT_EQ(listed, (std::vector<std::string>{"AV", "ZV"}));
  EXPECT_TRUE(Charts().empty());  // a packaged application charts no name
  // No chart was added to the session as a child either.
  EXPECT_TRUE(session_->findChildren<TAPLChart*>().isEmpty());
  EXPECT_EQ(settings_->number("watch_win_default_x"), 30);
  EXPECT_EQ(settings_->number("watch_win_default_y"), 40);
}

TEST_F(ChartWindows, AVectorIsOneSeriesTitledByItsName) {
  Run("V←3 1 4 1 5");
  OneChart("⎕CHART V", [](TAPLChart& w, MChart& c) {
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.SeriesList[0]->YValues, (std::vector<double>{3, 1, 4, 1, 5}));
    EXPECT_TRUE(c.SeriesList[0]->XValues.empty());  // implicit x
    EXPECT_EQ(c.Title, "V");
    EXPECT_EQ(c.ChartType, chart_type::Line);
    // The window title is "Chart CLEAR WS:" followed by the chart's caption.
    EXPECT_EQ(w.windowTitle(), "Chart CLEAR WS:V");
    EXPECT_EQ(w.window_kind, kind_quick_chart);
  });
  // A value that no variable holds has no caption.
  OneChart("⎕CHART 2×V", [](TAPLChart& w, MChart& c) {
    EXPECT_EQ(c.Title, "");
    EXPECT_EQ(w.windowTitle(), "Chart CLEAR WS:");
  });
}

TEST_F(ChartWindows, MatricesTakeTheirXValuesFromAnIncreasingRowOrColumn) {
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  // C's first row runs 1 to 10 evenly, so it is taken as x (mode 1), and the series are rows 2 and
  // 3.
  OneChart("⎕CHART C", [](TAPLChart& w, MChart& c) {
    EXPECT_TRUE(w.series_in_rows());
    EXPECT_EQ(w.x_values_mode(), 1);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"C[2;]", "C[3;]"}));
    EXPECT_EQ(c.SeriesList[0]->XValues, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Series 1 is C[3;], which begins with 10.
    EXPECT_EQ(c.SeriesList[1]->YValues[0], 10);
    EXPECT_EQ(c.Title, "");  // two series: no title
  });
  // Columns: the first increases unevenly, the last evenly.
  Run("M←⍉3 10⍴((⍳10)*2),(⌽⍳10),2×⍳10");
  OneChart("⎕CHART M", [](TAPLChart& w, MChart& c) {
    EXPECT_FALSE(w.series_in_rows());
    EXPECT_EQ(w.x_values_mode(), 2);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"M[;1]", "M[;2]"}));
    EXPECT_EQ(c.SeriesList[0]->XValues[9], 20);
    // Point 9 of series M[;1] pairs x from M[10;3], which is 20, with y from M[10;1], which is
    // 100.
    EXPECT_EQ(c.SeriesList[0]->YValues[9], 100);
  });
  // ⎕IO 0 numbers the series from 0.
  Run("⎕IO←0");
  OneChart("⎕CHART C", [](TAPLChart&, MChart& c) {
    EXPECT_EQ(Names(c), (std::vector<std::string>{"C[1;]", "C[2;]"}));
  });
}

TEST_F(ChartWindows, TextsOverNumbersMakeABarChartWithLabels) {
  // A row of four texts over a row of four numbers gives one bar series, with one label per bar.
  Run("N←2 4⍴'ab' 'cd' 'ef' 'gh' 1 2 3 4");
  OneChart("⎕CHART N", [](TAPLChart&, MChart& c) {
    EXPECT_EQ(c.ChartType, chart_type::Bar);
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.SeriesList[0]->YValues, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(c.XAxis.labels, (std::vector<std::string>{"ab", "cd", "ef", "gh"}));
    // The major ticks sit at 0 to 3, one under each label.
    EXPECT_EQ(c.XAxis.major, (std::vector<double>{0, 1, 2, 3}));
  });
  // Numbers in a column beside their labels.
  Run("P←3 2⍴1 'x' 2 'y' 3 'z'");
  OneChart("⎕CHART P", [](TAPLChart&, MChart& c) {
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.XAxis.labels, (std::vector<std::string>{"x", "y", "z"}));
  });
}

TEST_F(ChartWindows, KeywordsChooseTypeLayoutTitleAndNames) {
  Run("V←3 1 4 1 5");
  // A pie on a vector makes each element a slice named by its index and shows no legend; slice 3
  // holds the single value 4.
  OneChart("'type = pie' ⎕CHART V", [](TAPLChart& w, MChart& c) {
    EXPECT_TRUE(w.pie());
    EXPECT_EQ(c.ChartType, chart_type::Pie);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"V[1]", "V[2]", "V[3]", "V[4]", "V[5]"}));
    EXPECT_EQ(c.SeriesList[2]->YValues, (std::vector<double>{4}));
    EXPECT_EQ(c.LegendPlace, chart_place::None);
  });
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  // Keys and values are matched without regard to case or spaces around them, seriesname names
  // only the first series, and the title keeps its trailing space but not its leading one.
  OneChart("'TYPE=Bar  ' 'data=columns' 'x=implicit' 'title= Squares ' 'seriesname=one' ⎕CHART C",
           [](TAPLChart& w, MChart& c) {
             EXPECT_EQ(c.ChartType, chart_type::Bar);
             EXPECT_EQ(c.Style & 0xA, 0u);  // no grid lines on bars
             EXPECT_FALSE(w.series_in_rows());
             ASSERT_EQ(c.SeriesList.size(), 10u);
             EXPECT_EQ(c.SeriesList[0]->Name, "one");
             EXPECT_EQ(c.SeriesList[1]->Name, "C[;2]");
             EXPECT_EQ(c.Title, "Squares ");
             EXPECT_EQ(w.windowTitle(), "Chart CLEAR WS:Squares ");
           });
}

TEST_F(ChartWindows, RefusedRequestsAreDomainErrorsAndLeaveNoWindow) {
  Run("V←3 1 4 1 5");
  // Each line must fail with a DOMAIN ERROR.
  const char* lines[] = {
      "'colour=red' ⎕CHART V",     "'title' ⎕CHART V",           "⎕CHART 'abc'",
      "'type=donut' ⎕CHART V",     "'data=diagonal' ⎕CHART V",   "'x=middle' ⎕CHART V",
      "(2000⍴'title=') ⎕CHART V",  "'type=bar' 'size=3' ⎕CHART V", "('type=bar' 5) ⎕CHART V",
      "5 ⎕CHART V",                "(2 2⍴'x=first') ⎕CHART V",  "⎕CHART 1 2⍴1 2",
      "⎕CHART 2 2⍴'ab' 'cd' 'ef' (1 2)",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(Run(line).find("DOMAIN ERROR"), std::string::npos);
    EXPECT_TRUE(Charts().empty());
    // The session is checked as well, so a refused request leaves no chart window anywhere, not
    // just none in the shell's list.
    EXPECT_TRUE(session_->findChildren<TAPLChart*>().isEmpty());
  }
}

}  // namespace
}  // namespace quick_chart_window_test
}  // namespace zema
