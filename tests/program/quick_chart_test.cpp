// ⎕CHART through the program's local task with a session window, as the
// program wires it: the interpreter's request reaches the task's GUI step,
// which opens a quick-chart window beside the session window. The layout
// guessed from the array, the keywords, and what a refused request leaves
// (no window, the error).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "charts/chart.h"
#include "charts/quick_chart.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema {
namespace quick_chart_test {
namespace {

// Each test builds fresh settings, two local tasks, a shell and a session window, and tears them
// down through )OFF. Only one QApplication is ever alive: app_ owns the instance only when this
// fixture made it.
class QuickChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      // QApplication keeps references to argc and argv for its whole life, so they are static
      // rather than locals of SetUp.
      static int argc = 1;
      static char name[] = "quick_chart_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    settings_ = std::make_unique<Settings>();
    set_live_settings(settings_.get());
    // Every message box is answered with 1 at once, so no box can block the offscreen run.
    set_message_box_hook([](const MessageBoxRequest&) { return 1; });
    first_ = std::make_unique<LocalTask>(Front());  // takes the start-up load
    LocalTask::Front front = Front();
    front.window = false;  // asked for lines, it goes on: no packaged application runs
    // The chart callback in Front reads shell_ when it is called, not when it is built, so shell_
    // may be made after this task.
    task_ = std::make_unique<LocalTask>(std::move(front));
    ASSERT_TRUE(task_->AllocateTaskMemory(4e6));
    shell_ = std::make_unique<APLShell>(task_.get());
    shell_->AppendToChain();
    session_ = new TAPLSessionWin("chart test", task_.get());
    shell_->session_window = session_;
    shell_->AddWindowToShell(session_);
    // The task is started only after the session window is in the shell, then the test waits for
    // its first input request so the first Run is not sent early.
    task_->Start();
    ASSERT_TRUE(Waiting());
  }
  void TearDown() override {
    // Windows are closed and their deferred deletes flushed while the task still waits, before
    // )OFF ends it.
    shell_->CloseAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(Waiting());
    ASSERT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(")OFF")));
    // ended_ is set by the ended callback in Front; the wait is 4000 polls of 5 ms, about 20 s.
    for (int i = 0; i < 4000 && !ended_; ++i) QTest::qWait(5);
    ASSERT_TRUE(ended_);
    // Join runs only after the task has reported its end; shell_ is reset afterwards because the
    // chart callback uses it.
    task_->Join();
    shell_.reset();
    // The hooks are cleared so no later test sees this fixture's settings or hook.
    set_message_box_hook(nullptr);
    set_live_settings(nullptr);
  }
  LocalTask::Front Front() {
    LocalTask::Front f;
    f.session_output = [this](const std::string& s) { text_ += s; };
    f.ended = [this](int) { ended_ = true; };
    f.quick_chart = [this](const void* array, const void* keywords, const std::string& caption) {
      return open_quick_chart(shell_.get(), array, keywords, caption);
    };
    return f;
  }
  // Polls for up to 20 s, then processes events once more so posted work, such as an opened chart
  // window, is done before the state is read.
  bool Waiting() {
    for (int i = 0; i < 4000 && !task_->IsAwaitingInput(); ++i) QTest::qWait(5);
    QCoreApplication::processEvents();
    return task_->IsAwaitingInput();
  }
  // Runs `line`; answers the session output it made.
  std::string Run(const char* line) {
    EXPECT_TRUE(Waiting());
    EXPECT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    // The short wait lets the task take the line before Waiting checks again, so Waiting does not
    // just see the state from before the line.
    QTest::qWait(10);
    EXPECT_TRUE(Waiting());
    std::string out;
    // Swapping empties text_, so each Run answers only the output of its own line.
    out.swap(text_);
    return out;
  }
  // Walks the shell's windows of kind_quick_chart; the static_cast expects every window of that
  // kind to be a TAPLChart.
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
    check(*charts[0], *charts[0]->chart());
    charts[0]->close();
    // Closing defers the window's deletion, so posted deletes are flushed before checking that the
    // shell no longer lists it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Charts().empty());
  }
  static std::vector<std::string> Names(const MChart& c) {
    std::vector<std::string> out;
    for (const auto& s : c.SeriesList) out.push_back(s->Name);
    return out;
  }

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<LocalTask> first_, task_;
  std::unique_ptr<APLShell> shell_;
  TAPLSessionWin* session_ = nullptr;
  std::string text_;
  bool ended_ = false;
};

TEST_F(QuickChartTest, AVectorIsOneSeriesTitledByItsName) {
  Run("V←3 1 4 1 5");
  OneChart("⎕CHART V", [](TAPLChart& w, MChart& c) {
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.SeriesList[0]->YValues, (std::vector<double>{3, 1, 4, 1, 5}));
    EXPECT_TRUE(c.SeriesList[0]->XValues.empty());  // implicit x
    EXPECT_EQ(c.Title, "V");
    EXPECT_EQ(c.ChartType, chart_type::Line);
    EXPECT_EQ(w.windowTitle(), "Chart CLEAR WS:V");
    EXPECT_EQ(w.window_kind, kind_quick_chart);
  });
  // A value that no variable holds has no caption.
  OneChart("⎕CHART 2×V", [](TAPLChart& w, MChart& c) {
    EXPECT_EQ(c.Title, "");
    EXPECT_EQ(w.windowTitle(), "Chart CLEAR WS:");
  });
}

// C has three rows: ⍳10, its squares, and ⍳10 reversed. The first row increases, so it becomes the
// x values and rows 2 and 3 become the series.
TEST_F(QuickChartTest, MatricesTakeTheirXValuesFromAnIncreasingRowOrColumn) {
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  OneChart("⎕CHART C", [](TAPLChart& w, MChart& c) {
    EXPECT_TRUE(w.series_in_rows());
    EXPECT_EQ(w.x_values_mode(), 1);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"C[2;]", "C[3;]"}));
    EXPECT_EQ(c.SeriesList[0]->XValues, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(c.SeriesList[1]->YValues[0], 10);
    EXPECT_EQ(c.Title, "");  // two series: no title
  });
  // Columns: the first increases unevenly, the last evenly.
  Run("M←⍉3 10⍴((⍳10)*2),(⌽⍳10),2×⍳10");
  // M's columns are the squares, ⍳10 reversed, and 2×⍳10. The x values come from the evenly
  // increasing last column, so the series are columns 1 and 2.
  OneChart("⎕CHART M", [](TAPLChart& w, MChart& c) {
    EXPECT_FALSE(w.series_in_rows());
    EXPECT_EQ(w.x_values_mode(), 2);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"M[;1]", "M[;2]"}));
    // Element 10 gives x 2×10=20 and y 10*2=100.
    EXPECT_EQ(c.SeriesList[0]->XValues[9], 20);
    EXPECT_EQ(c.SeriesList[0]->YValues[9], 100);
  });
  // ⎕IO 0 numbers the series from 0.
  Run("⎕IO←0");
  OneChart("⎕CHART C", [](TAPLChart&, MChart& c) {
    EXPECT_EQ(Names(c), (std::vector<std::string>{"C[1;]", "C[2;]"}));
  });
}

// N's first row holds texts and its second holds numbers, so the texts become x-axis labels with
// major ticks at 0 to 3.
TEST_F(QuickChartTest, TextsOverNumbersMakeABarChartWithLabels) {
  Run("N←2 4⍴'ab' 'cd' 'ef' 'gh' 1 2 3 4");
  OneChart("⎕CHART N", [](TAPLChart&, MChart& c) {
    EXPECT_EQ(c.ChartType, chart_type::Bar);
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.SeriesList[0]->YValues, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(c.XAxis.labels, (std::vector<std::string>{"ab", "cd", "ef", "gh"}));
    EXPECT_EQ(c.XAxis.major, (std::vector<double>{0, 1, 2, 3}));
  });
  // Numbers in a column beside their labels.
  Run("P←3 2⍴1 'x' 2 'y' 3 'z'");
  OneChart("⎕CHART P", [](TAPLChart&, MChart& c) {
    ASSERT_EQ(c.SeriesList.size(), 1u);
    EXPECT_EQ(c.XAxis.labels, (std::vector<std::string>{"x", "y", "z"}));
  });
}

// With type=pie, each element of V is its own series. The keyword lines show that case and
// trailing blanks are ignored, and the title keeps its trailing blank but not its leading one.
TEST_F(QuickChartTest, KeywordsChooseTypeLayoutTitleAndNames) {
  Run("V←3 1 4 1 5");
  OneChart("'type = pie' ⎕CHART V", [](TAPLChart& w, MChart& c) {
    EXPECT_TRUE(w.pie());
    EXPECT_EQ(c.ChartType, chart_type::Pie);
    EXPECT_EQ(Names(c), (std::vector<std::string>{"V[1]", "V[2]", "V[3]", "V[4]", "V[5]"}));
    EXPECT_EQ(c.SeriesList[2]->YValues, (std::vector<double>{4}));
    EXPECT_EQ(c.LegendPlace, chart_place::None);
  });
  Run("C←3 10⍴(⍳10),((⍳10)*2),⌽⍳10");
  // data=columns turns the 3×10 matrix into 10 series; seriesname renames only the first of them.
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

// Each line here must print DOMAIN ERROR and leave no chart window, either in the shell's list or
// as a child of the session window.
TEST_F(QuickChartTest, RefusedRequestsAreDomainErrorsAndLeaveNoWindow) {
  Run("V←3 1 4 1 5");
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
    EXPECT_TRUE(session_->findChildren<TAPLChart*>().isEmpty());
  }
}

}  // namespace
}  // namespace quick_chart_test
}  // namespace zema
