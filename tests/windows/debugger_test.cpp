// The debugger and its neighbours on real widgets with a task whose state
// the test sets: the debugger's stop displays and commands (the lines it
// fakes in the session window and the step modes it sets, in order), the
// shell's bring-up on the task's request, the watch window's refusal, the
// breakpoints dialog's empty list and the workspace explorer.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "components/small_controls.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "tests/windows/window_fixture.h"
#include "windows/breakpoints_dialog.h"
#include "windows/debug_window.h"
#include "windows/explorer_window.h"
#include "windows/session_window.h"
#include "windows/watch_window.h"

namespace zema {
namespace debugger_test {
namespace {

using testing_support::FakeTask;
using testing_support::WindowFixture;

std::string internal(const std::string& utf8) { return utf8_to_internal(utf8); }
std::string display_text(const char* utf8) { return unicode_to_font_text(QString::fromUtf8(utf8)); }

// A task with a state indicator; it records what the windows ask of it.
class DebugTask : public FakeTask {
 public:
  // FetchSI joins these lines with "\r". Index 0 is the top of the stack and appears first in
  // CallStack.
  std::vector<std::string> si_lines;  // display font, newest first
  // Returned by IsSIDamaged. When it is set, the debugger shows ")SI DAMAGE" and ResumeExecution
  // refuses to go on.
  bool damaged = false;
  // When set, FetchSI returns false and leaves the text empty; the debugger then lists "WS FULL".
  bool si_full = false;               // the state indicator cannot be fetched
  // Stays -1 until FetchSI is first called. The error test expects 20 even though 25 lines are
  // available.
  int si_asked = -1;                  // the levels asked for last
  // Points at the fixture's log, so step modes and submitted lines land in one vector in call
  // order. While it is null, step modes go unrecorded.
  std::vector<std::string>* log = nullptr;
  // Counts every call to CountNames, FindSymbol, GetSymbolType, GetFunctionFlags and GetStopLines.
  // The breakpoints test compares it before and after its clicks.
  int calls = 0;                      // questions about names and stops

  bool IsSIDamaged() override { return damaged; }
  // Records n, then builds the text from the first min(n, size) lines. For example, {"F[3] *",
  // "G[1]"} with n = 20 gives "F[3] *\rG[1]". When si_full is set it returns false with an empty
  // text.
  bool FetchSI(int n, bool, bool, std::string* text) override {
    si_asked = n;
    text->clear();
    if (si_full) return false;
    // The separator goes before every line but the first, so the text carries no trailing "\r".
    for (int i = 0; i < static_cast<int>(si_lines.size()) && i < n; ++i) *text += (i ? "\r" : "") + si_lines[i];
    return true;
  }
  // Logs "step <mode>", so a test can check that the mode is set before the branch line is
  // submitted.
  void SetStepMode(int mode) override {
    if (log) log->push_back("step " + std::to_string(mode));
  }
  // Reports one name, with a longest length of 4, for any first argument.
  int CountNames(int, int* longest) override {
    ++calls;
    *longest = 4;
    return 1;
  }
  // The comma expression counts the call, then returns entry 8 whatever name is asked for.
  SymbolEntry FindSymbol(const std::string&) override { return ++calls, 8; }
  int GetSymbolType(SymbolEntry) override { return ++calls, 0; }
  int GetFunctionFlags(SymbolEntry) override { return ++calls, 0; }
  // Marks only index 2 of the n entries as a stop line and returns 0.
  int GetStopLines(const std::string&, bool* lines, int n) override {
    ++calls;
    for (int i = 0; i < n; ++i) lines[i] = i == 2;
    return 0;
  }
};

// Builds one DebugTask with its shell and session window. It routes submitted lines into log and
// message boxes into boxes, so tests can check both without an interpreter.
class DebuggerTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    tasks_.push_back(std::make_unique<DebugTask>());
    // The cast matches the DebugTask pushed on the line above; tasks_ keeps ownership.
    task = static_cast<DebugTask*>(tasks_.back().get());
    task->ws_name = "WS";
    // Sharing one log lets tests assert the order between the task's step modes and the session's
    // submitted lines.
    task->log = &log;
    shells_.push_back(std::make_unique<APLShell>(task));
    shell = shells_.back().get();
    // The shell is appended to the chain before the session window is shown and the makers are
    // installed, so broadcasts reach it.
    shell->AppendToChain();
    // The development arrangement: its Debug menu reaches the debugger.
    session = new TAPLSessionWin("app", task, nullptr, false);
    // Stands in for sending a line to the interpreter: it records "line " plus the text and
    // reports success.
    session->submit_line = [this](const std::string& line) {
      log.push_back("line " + line);
      return true;
    };
    ShowAsSession(session, shell);
    install_debug_window_maker(shell);
    install_explorer_window_maker(shell);
    install_watch_command(session);
    install_breakpoints_command(session);
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes.push_back(r);
      return box_answer;
    });
  }
  void TearDown() override {
    // The hook captures this, so it is cleared before the base tear-down destroys the fixture's
    // state.
    set_message_box_hook(nullptr);
    WindowFixture::TearDown();
  }
  // The debugger after a stop: brought up, then told the interpreter waits.
  TAPLDebugWin* Stop(int mode, const char* text) {
    // BringUpDebug makes the shell's debug window, or reuses it. The window is found through
    // shell->debug_window and pushed to windows_ for tear-down.
    shell->BringUpDebug(mode, text);
    auto* d = dynamic_cast<TAPLDebugWin*>(shell->debug_window);
    // Returns null with a failed expectation when the shell holds no TAPLDebugWin, so callers must
    // check the result.
    EXPECT_NE(d, nullptr);
    if (d) windows_.push_back(d);
    // The ready message is sent only after the window exists, so it reaches the window. The button
    // states the tests check are the ones left after ready.
    shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
    return d;
  }
  // Every control that resumes, stops or picks a line. A stop with nothing to debug must leave all
  // of them disabled.
  static std::vector<QWidget*> Buttons(TAPLDebugWin* d) {
    return {d->BtnRun,  d->BtnStep, d->BtnStepIn,   d->BtnStepOut,
            d->BtnQuit, d->BtnStop, d->ResumeLabel, d->LineSpinEdit};
  }
  // Reads the message's text colour: blue for the stops where nothing can be debugged, red for an
  // error stop.
  static QColor TextColour(TAPLDebugWin* d) { return d->ErrorMsg->palette().color(QPalette::Text); }

  DebugTask* task = nullptr;
  APLShell* shell = nullptr;
  TAPLSessionWin* session = nullptr;
  std::vector<std::string> log;
  std::vector<MessageBoxRequest> boxes;
  // Defaults to MB_OK; tests change it to choose the reply to the next question.
  int box_answer = MB_OK;
};

// ---------------------------------------------------------------- stop displays

TEST_F(DebuggerTest, NothingToDebugDisplays) {
  struct Case {
    bool damaged, full;
    const char* message;
    const char* icon;  // null: hidden
    const char* stack;
  };
  // One case for each reason nothing can be debugged: execution finished, a damaged stack, or a
  // state indicator that cannot be fetched.
  const Case cases[] = {
      {false, false, "Execution finished", "Note", "No )SI"},
      {true, false, "Cannot resume, )SI DAMAGE", "Halt", ")SI DAMAGE"},
      {false, true, "(Cannot debug, workspace full)", nullptr, "WS FULL"},
  };
  for (const Case& c : cases) {
    task->damaged = c.damaged;
    task->si_full = c.full;
    TAPLDebugWin* d = Stop(1, "");
    ASSERT_NE(d, nullptr);
    // For these stops a leading newline comes before the message.
    EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("\n") + QString::fromUtf8(c.message));
    EXPECT_EQ(TextColour(d), QColor(0, 0, 255)) << c.message;
    // isVisibleTo(d) checks the icon's own visibility within the window, whether or not the window
    // is on screen.
    EXPECT_EQ(d->DialogIcon->isVisibleTo(d), c.icon != nullptr) << c.message;
    if (c.icon) {
      EXPECT_EQ(d->DialogIcon->property("icon_name").toString(), QString::fromUtf8(c.icon));
    }
    // The call stack holds a single line that names why it cannot be debugged.
    ASSERT_EQ(d->CallStack->count(), 1);
    EXPECT_EQ(d->CallStack->item(0)->text(), QString::fromUtf8(c.stack));
    for (QWidget* w : Buttons(d)) EXPECT_FALSE(w->isEnabled()) << c.message;
    EXPECT_EQ(d->LineSpinEdit->value(), 0) << c.message;
    EXPECT_EQ(d->GetWindowTitle(), "Debug WS");
    EXPECT_EQ(shell->debug_window, d);  // one per shell
  }
}

// Where the debugger comes up: the four debug_win_default settings when the
// width is positive, else the middle of the screen.
TEST_F(DebuggerTest, PlacedByTheDebugSettingsElseCentred) {
  struct Case {
    int x, y, w, h;
    bool from_settings;
  };
  // Only the first case has a positive width. Zero and a negative width both fall back to
  // centring.
  const Case cases[] = {
      {30, 40, 500, 300, true},
      {30, 40, 0, 300, false},   // no width: the other three are not used
      {30, 40, -5, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    std::string error;
    // Each setting is written as a resource line, for example "*debug_win_default_x: 30".
    // set_resource returns 0 on success and otherwise fills error.
    for (const auto& [key, value] : {std::pair{"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h}})
      ASSERT_EQ(settings_->set_resource(std::string("*debug_win_default_") + key + ": " + std::to_string(value),
                                        &error),
                0)
          << error;
    // One stack line, so the stop has something to debug.
    task->si_lines = {"F[1] *"};
    TAPLDebugWin* d = Stop(2, "X");
    ASSERT_NE(d, nullptr);
    // Waits for the window system to expose the window before its geometry is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    const QRect screen = screen_client_rect();
    // The window's frame at (x, y), its client area w × h.
    auto expected = [&] {
      if (c.from_settings) return QRect(c.x, c.y, c.w, c.h);
      // Centred means half the leftover screen width and height. For example, a screen 1920 wide
      // and a window 500 wide give x = (1920 − 500) / 2 = 710.
      return QRect(QPoint((screen.width() - d->width()) / 2, (screen.height() - d->height()) / 2), d->size());
    };
    // Polls for up to 10 seconds, because the window manager may still move the window after it is
    // shown.
    const bool placed = QTest::qWaitFor([&] { return QRect(d->pos(), d->size()) == expected(); }, 10000);
    EXPECT_TRUE(placed) << "at " << d->x() << "," << d->y() << " " << d->width() << "x" << d->height();
    d->close();
    // Flushing the deferred delete clears shell->debug_window, so the next case builds a new
    // window that reads the new settings.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(shell->debug_window, nullptr);
  }
}

TEST_F(DebuggerTest, AnErrorStopShowsItsMessageInRedWithTheHalt) {
  // 25 stack lines, more than the debugger asks for.
  for (int i = 0; i < 25; ++i) task->si_lines.push_back("F" + std::to_string(i) + "[2] *");
  // The "\r\n" in the display text becomes a single newline in ErrorMsg.
  TAPLDebugWin* d = Stop(2, display_text("DOMAIN ERROR\r\nF0[2] 1÷0").c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("DOMAIN ERROR\nF0[2] 1÷0"));
  EXPECT_EQ(TextColour(d), QColor(255, 0, 0));
  EXPECT_EQ(d->DialogIcon->property("icon_name").toString(), QStringLiteral("Halt"));
  // Samples one pixel of the Halt icon's pixmap and requires it to be strongly red.
  const QImage icon = d->DialogIcon->pixmap().toImage();
  const QColor middle = icon.pixelColor(16, 9);
  EXPECT_GT(middle.red(), 180);
  EXPECT_LT(middle.green(), 60);
  // The debugger asks for 20 levels, so only the newest 20 of the 25 lines are listed.
  EXPECT_EQ(task->si_asked, 20);
  EXPECT_EQ(d->CallStack->count(), 20);
  EXPECT_EQ(d->CallStack->item(0)->text(), QStringLiteral("F0[2] *"));
  EXPECT_TRUE(d->BtnRun->isEnabled());
  EXPECT_TRUE(d->BtnQuit->isEnabled());
  EXPECT_FALSE(d->BtnStop->isEnabled());
  // Once there is a stack, the title adds its top line after the workspace name.
  EXPECT_EQ(d->GetWindowTitle(), "Debug WS:F0[2] *");
  // Without a message, the text says so.
  d->SetStoppedAt(2, nullptr);
  EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("\n(Error message not available)"));
  d->SetStoppedAt(0, "");
  EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("\nBreakpoint hit"));
  EXPECT_EQ(d->DialogIcon->property("icon_name").toString(), QStringLiteral("Alert"));
}

TEST_F(DebuggerTest, TheTasksRequestBringsItUp) {
  task->si_lines = {"F[1] *"};
  task->debugText = display_text("VALUE ERROR");
  task->debugMode = 2;
  // BringUpRequestedDebug reads the task's debugText and debugMode itself.
  shell->BringUpRequestedDebug();
  auto* d = dynamic_cast<TAPLDebugWin*>(shell->debug_window);
  ASSERT_NE(d, nullptr);
  windows_.push_back(d);
  // Once met, the request is consumed: the mode is reset to -1.
  EXPECT_EQ(task->debugMode, -1);
  EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("VALUE ERROR"));
  EXPECT_TRUE(d->isVisible());
  // Asked once, shown once.
  d->hide();
  // With the mode now -1, the second call brings nothing up, so the hidden window stays hidden.
  shell->BringUpRequestedDebug();
  EXPECT_FALSE(d->isVisible());
}

// ---------------------------------------------------------------- commands

// The stopped line is never known (no function text is loaded), so every
// resume fakes the branch with line -1 written in ASCII: the bytes 0x5D
// 0x2D 0x31, which in the internal character set read "→+1".
TEST_F(DebuggerTest, RunWithNoChosenLineFakesTheBranchToMinusOneOncePerStop) {
  // The exact log entry that each resume must produce, compared byte for byte.
  const std::string no_line = "line \x5D\x2D\x31";
  task->si_lines = {"F[3] *", "G[1]"};
  TAPLDebugWin* d = Stop(2, "X");
  log.clear();
  QTest::mouseClick(d->BtnRun, Qt::LeftButton);
  // The second click adds nothing to the log, so Run resumes once per stop.
  QTest::mouseClick(d->BtnRun, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"step 0", no_line}));
  // Busy, then ready again: Run resumes anew. The step buttons keep the
  // state a busy period left them in (no function text enables them).
  shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  EXPECT_TRUE(d->BtnStop->isEnabled());
  EXPECT_FALSE(d->BtnRun->isEnabled());
  shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  EXPECT_FALSE(d->BtnStep->isEnabled());
  log.clear();
  QTest::mouseClick(d->BtnRun, Qt::LeftButton);
  EXPECT_EQ(log, (std::vector<std::string>{"step 0", no_line}));
  // Pairs each step button (a pointer to member) with the step mode its click must set.
  const struct {
    QToolButton* TAPLDebugWin::*button;
    int mode;
  } steps[] = {{&TAPLDebugWin::BtnStep, 1}, {&TAPLDebugWin::BtnStepIn, 2}, {&TAPLDebugWin::BtnStepOut, 3}};
  for (const auto& s : steps) {
    // Closing and flushing the delete makes Stop build a new window, whose buttons are enabled
    // again.
    d->close();  // a new debugger at each stop
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    d = Stop(2, "X");
    ASSERT_NE(d, nullptr);
    log.clear();
    QTest::mouseClick(d->*s.button, Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"step " + std::to_string(s.mode), no_line}));
  }
  // The line field runs from 1 to the line count of the empty text (1); a
  // line chosen there is branched to; the session's Debug menu steps too.
  shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  // Busy then ready makes the window set up its line field again.
  shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  EXPECT_EQ(d->LineSpinEdit->minimum(), 1);
  EXPECT_EQ(d->LineSpinEdit->maximum(), 1);
  EXPECT_EQ(d->LineSpinEdit->value(), 1);
  d->LineSpinEditChanged();  // the field's change report: line 1 chosen
  log.clear();
  // The session's Debug menu item steps in through the debugger with mode 2 and branches to the
  // chosen line, not to -1.
  session->DebugStepInItemClick();
  EXPECT_EQ(log, (std::vector<std::string>{"step 2", "line " + internal("→1")}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(DebuggerTest, ADamagedStackIsNotResumed) {
  task->si_lines = {"F[3] *"};
  TAPLDebugWin* d = Stop(2, "X");
  // Set after the window is open, so the damage is found at resume time rather than at the stop.
  task->damaged = true;
  log.clear();
  // The damage check comes before the step mode is set or a line is submitted: the log stays empty
  // and one box explains.
  d->ResumeExecution(0);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot resume execution, )SI DAMAGE");
}

TEST_F(DebuggerTest, StopInterruptsAndQuitClearsTheStack) {
  task->si_lines = {"F[3] *"};
  TAPLDebugWin* d = Stop(2, "X");
  // Busy, so the Stop button is enabled for the click.
  shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  QTest::mouseClick(d->BtnStop, Qt::LeftButton);
  // The Stop click marks an interrupt pending on the task.
  EXPECT_TRUE(task->attnPending);
  shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  log.clear();
  // The QPointer turns null once the window is deleted, which shows that Quit closes it.
  QPointer<TAPLDebugWin> alive(d);
  // Quit submits exactly one line, then schedules the window's deletion.
  QTest::mouseClick(d->BtnQuit, Qt::LeftButton);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "line \x22\x73\x69\x63\x6C");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(shell->debug_window, nullptr);
  // After a quit, a new stop builds a new, visible debugger.
  TAPLDebugWin* again = Stop(2, "Y");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isVisible());
}

TEST_F(DebuggerTest, ClickingTheResumeLabelQuits) {
  task->si_lines = {"F[3] *"};
  TAPLDebugWin* d = Stop(2, "X");
  ASSERT_TRUE(Activate(d));
  log.clear();
  QPointer<TAPLDebugWin> alive(d);
  // The resume label, though a label, reacts to a click like Quit: the same single line, then the
  // window closes.
  QTest::mouseClick(d->ResumeLabel, Qt::LeftButton);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "line \x22\x73\x69\x63\x6C");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(shell->debug_window, nullptr);
}

// ---------------------------------------------------------------- watch and breakpoints

TEST_F(DebuggerTest, WatchOpensNoWindow) {
  // Opening the menu updates its items' enabled states before they are read.
  session->DebugMenuClick();
  ASSERT_TRUE(session->DebugWatchItem->isEnabled());
  session->DebugWatchItem->trigger();
  // Flushing posted events shows that nothing, not even a deferred window, was made.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(session->findChildren<TAPLWatchWindow*>().isEmpty());
  EXPECT_EQ(shell->GetFirstShellWindow(kind_watch), nullptr);
  EXPECT_TRUE(boxes.empty());

  TAPLWatchWindow w;
  // A non-null marker, so the check shows that GetWatchExpression writes nullptr.
  char* expression = reinterpret_cast<char*>(1);
  w.GetWatchExpression(&expression);
  EXPECT_EQ(expression, nullptr);
  EXPECT_FALSE(w.WatchOn());
  // The return value is checked as it stands; watching stays off afterwards.
  EXPECT_EQ(w.SetWatchExpression("⍳10"), 12);
  EXPECT_FALSE(w.WatchOn());
  // AddToText appends in call order, and ClearText empties the collected text.
  w.AddToText("abc");
  w.AddToText("def");
  EXPECT_EQ(w.collected(), "abcdef");
  w.ClearText();
  EXPECT_EQ(w.collected(), "");
}

TEST_F(DebuggerTest, BreakpointsListNothingAndChangeNothing) {
  int opened = 0;
  // One pass answers with OK, the other with Cancel; neither pass may change anything.
  for (const bool ok : {true, false}) {
    // The hook runs in place of the dialog's modal loop, and its return value becomes the dialog's
    // result.
    set_run_modal_hook([&](QDialog* dialog) {
      ++opened;
      auto* d = dynamic_cast<TAPLBreakpointsDlg*>(dialog);
      EXPECT_NE(d, nullptr);
      // Any other dialog is returned from at once, without being driven.
      if (!d) return 2;
      EXPECT_EQ(d->windowTitle(), QStringLiteral("Breakpoints"));
      EXPECT_EQ(d->ListBoxBreaks->count(), 0);  // no function text, no entry
      EXPECT_FALSE(d->ClearBtn->isEnabled());
      EXPECT_FALSE(d->ClearAllBtn->isEnabled());
      const int before = task->calls;
      // ClearAll is disabled, so its click and the closing button must ask the task nothing more.
      QTest::mouseClick(d->ClearAllBtn, Qt::LeftButton);
      QTest::mouseClick(ok ? d->OKBtn : d->CancelBtn, Qt::LeftButton);
      EXPECT_EQ(task->calls, before);
      return d->result();
    });
    session->DebugMenuClick();
    ASSERT_TRUE(session->DebugBreakpoint->isEnabled());
    session->DebugBreakpoint->trigger();
  }
  EXPECT_EQ(opened, 2);
  // A positive count shows the dialog asked the task for its names and stop lines while filling
  // the list.
  EXPECT_GT(task->calls, 0);  // the list was asked for
  EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------- explorer

// While the interpreter runs, the debugger's text and the explorer's text
// and tree are disabled and the pointer over them shows the hourglass (a
// disabled control shows no cursor of its own); at ready the hourglass goes.
TEST_F(DebuggerTest, TheHourglassShowsOverDisabledControlsWhileBusy) {
  // The debugger is opened first, so both windows exist when busy is broadcast.
  TAPLDebugWin* d = Stop(2, "X");
  ASSERT_NE(d, nullptr);
  session->OptionsMenuClick();
  session->SpecialWSExplorerItem->trigger();
  auto* e = dynamic_cast<TAPLExplorer*>(shell->explorer_window);
  ASSERT_NE(e, nullptr);
  windows_.push_back(e);
  // Moves the pointer to the centre of target within its top-level window, processes events, and
  // reads that window's cursor. A disabled control contributes no cursor of its own.
  const auto shape_over = [](QWidget* target) {
    QWidget* window = target->window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseMove(window->windowHandle(), target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
    return window->windowHandle()->cursor().shape();
  };
  const struct {
    const char* name;
    QWidget* control;
  } covered[] = {{"the debugger's text", d->Contents},
                 {"the explorer's text", e->Contents},
                 {"the explorer's tree", e->TreeViewObjects->viewport()}};
  shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  for (const auto& c : covered) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.control->isVisible());
    EXPECT_FALSE(c.control->isEnabled());
    EXPECT_EQ(shape_over(c.control), Qt::WaitCursor);
  }
  shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  for (const auto& c : covered) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(shape_over(c.control), Qt::WaitCursor);
  }
}

TEST_F(DebuggerTest, TheExplorerShowsAnEmptyTreeAndRefusesFunctionText) {
  session->OptionsMenuClick();
  session->SpecialWSExplorerItem->trigger();
  auto* e = dynamic_cast<TAPLExplorer*>(shell->explorer_window);
  ASSERT_NE(e, nullptr);
  windows_.push_back(e);
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->TreeViewObjects->topLevelItemCount(), 0);
  EXPECT_EQ(e->Contents->GetTextLen(), 0);
  // The workspace-name message makes the explorer rebuild its title from the task's name "WS".
  shell->BroadcastMsg(kind_any, msg_wsid_changed, 0, nullptr);
  EXPECT_EQ(e->GetWindowTitle(), "WS Explorer WS");
  shell->BroadcastMsg(kind_any, msg_apl_busy, 0, nullptr);
  EXPECT_FALSE(e->TreeViewObjects->isEnabled());
  shell->BroadcastMsg(kind_any, msg_apl_ready, 0, nullptr);
  EXPECT_TRUE(e->TreeViewObjects->isEnabled());
  // The return value is checked as it stands; the tree gains no items here.
  EXPECT_EQ(e->PopulateTree(), 12);

  ASSERT_TRUE(Activate(e));
  e->Contents->setFocus();
  QTest::keyClicks(e->Contents, QStringLiteral("abc"));
  QTest::keyClick(e->Contents, Qt::Key_Return);
  QTest::keyClicks(e->Contents, QStringLiteral("def"));
  EXPECT_TRUE(e->GetModifiedState());
  // The typed text is refused with the same message as the editor's, naming line -1.
  e->EditFixItem->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot fix object - DOMAIN ERROR at line -1");
  // The first line's position in the gutter, nudged (2, 2) inside it. A click there tries to
  // change a breakpoint and is refused.
  const QPoint line1 = e->LineNums->PointFromChar(e->LineNums->LineToChar(1));
  QTest::mouseClick(e->LineNums, Qt::LeftButton, Qt::NoModifier, line1 + QPoint(2, 2));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Can not change breakpoint - function header invalid");

  QPointer<TAPLExplorer> alive(e);
  // The save question is answered with No, so the close goes ahead and the window is deleted.
  box_answer = MB_NO;  // do not save
  e->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(shell->explorer_window, nullptr);
  session->OptionsMenuClick();  // Tools ▸ Workspace Explorer
  ASSERT_TRUE(session->SpecialWSExplorerItem->isEnabled());
  // After a close, the Tools item opens a new explorer.
  session->SpecialWSExplorerItem->trigger();
  ASSERT_NE(shell->explorer_window, nullptr);
  windows_.push_back(shell->explorer_window);
  EXPECT_TRUE(shell->explorer_window->isVisible());
}

// ---------------------------------------------------------------- the task's prologue

// An interpreter task of the program: a stop's request for the debugger is
// met before the task's next input request.
TEST(DebuggerPrologue, TheTasksNextInputRequestBringsUpTheDebugger) {
  Settings settings;
  // The test has no fixture, so it installs its own Settings and removes them at the end.
  set_live_settings(&settings);
  std::vector<std::string> boxes;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return 1;
  });
  bool ended = false;
  // Builds a Front whose ended callback sets ended, so the end of the task after )OFF can be
  // awaited.
  auto front = [&](bool window) {
    LocalTask::Front f;
    f.window = window;
    f.ended = [&](int) { ended = true; };
    return f;
  };
  LocalTask first(front(true));  // takes the start-up load
  LocalTask task(front(false));
  // Must succeed before the task is started.
  ASSERT_TRUE(task.AllocateTaskMemory(2e6));
  auto shell = std::make_unique<APLShell>(&task);
  shell->AppendToChain();
  auto* session = new TAPLSessionWin("prologue test", &task);
  // The session is registered with the shell by hand, both as its session window and in its window
  // list.
  shell->session_window = session;
  shell->AddWindowToShell(session);
  install_debug_window_maker(shell.get());
  // Polls every 5 ms, up to 4000 times, until the task waits for input, then reports whether it
  // does.
  auto waiting = [&] {
    for (int i = 0; i < 4000 && !task.IsAwaitingInput(); ++i) QTest::qWait(5);
    return task.IsAwaitingInput();
  };
  task.Start();
  ASSERT_TRUE(waiting());
  // At the first input request no request is pending, so no debugger appears.
  EXPECT_EQ(shell->debug_window, nullptr);
  task.debugText = utf8_to_internal("DOMAIN ERROR");
  // debugText is built as display text: each internal byte is passed through fontout.
  for (char& c : task.debugText) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  // Set while the task waits, so the request is met at its next input request, not at once.
  task.debugMode = 2;
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal("1")));
  QTest::qWait(10);
  ASSERT_TRUE(waiting());
  // Lets the GUI thread handle what the task's thread posted before the window is looked for.
  QCoreApplication::processEvents();
  auto* d = dynamic_cast<TAPLDebugWin*>(shell->debug_window);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ErrorMsg->toPlainText(), QStringLiteral("DOMAIN ERROR"));
  EXPECT_EQ(task.debugMode, -1);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(boxes.empty());

  // Ending order: close the windows and flush their deletion, end the interpreter with )OFF, wait
  // for ended, and join the thread before the shell and hooks go.
  shell->CloseAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(task.ExecuteInputLine(utf8_line_to_internal(")OFF")));
  for (int i = 0; i < 4000 && !ended; ++i) QTest::qWait(5);
  ASSERT_TRUE(ended);
  task.Join();
  shell.reset();
  set_message_box_hook(nullptr);
  set_live_settings(nullptr);
}

}  // namespace
}  // namespace debugger_test
}  // namespace zema
