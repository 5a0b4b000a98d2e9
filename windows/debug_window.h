// TAPLDebugWin: the debugger of one task, brought up when execution stops
// in a defined function (APLShell::BringUpDebug). It shows why execution
// stopped and the state indicator, and turns its commands into what a user
// would type in the session window (a branch, )SICL) or into calls on the
// task (step mode, attention). A packaged application shows no function
// text: the text pane stays empty and the resume line is chosen with the
// spin edit. Also the four standard icons it shows. GUI thread only.
#pragma once

#include <string>

#include <QPixmap>

#include "windows/edit_window.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

namespace zema {

class TCSpinEdit;

// The standard icons, 32 × 32, drawn by the program: "Halt" (a red stop
// sign), "Alert" (a yellow warning triangle), "Note" (a blue "i"), and
// anything else "Question" (a blue "?").
QPixmap standard_image(const std::string& name);

class TAPLDebugWin : public TAPLEditWin {
 public:
  // Caption "Debug", kind_debugger, in no shell; the call stack, the stop
  // reason and the gutter and text pane side by side; every field as at
  // rest (no resume line, no stopped line, not resuming). Placed from
  // debug_win_default_x/y/w/h when the width is positive, else centred.
  explicit TAPLDebugWin(QWidget* owner = nullptr);

  // The stop to show: reason 1 "(Stepped)" in blue without an icon; 0
  // "Breakpoint hit" in blue with Alert; 2 `message` (display-font
  // characters, null: "(Error message not available)") in red with Halt.
  // Clears `resuming`.
  void SetStoppedAt(int reason, const char* message);
  // 203 ready (the state indicator fetched anew: at most 20 levels;
  // commands enabled when there is one to resume), 202 busy (everything
  // but Stop disabled), 201 retitles, 102 preferences, 402–404 step
  // over, into, to the end; the rest go to TAPLEditWin.
  void AcceptMsg(int msg, int arg, void* ptr) override;
  // Warns when the stopped function is open in an editor, then fixes as
  // the editor does.
  int sup_fix() override;
  // Resumes once per stop: mode 0 run, 1 step over, 2 step in, 3 step
  // out, set on the task (SetStepMode) before the line. The line faked in
  // the session window is →⎕LC (where execution stopped) when no resume
  // line was chosen, else →N; internal characters. Refused with "Cannot
  // resume execution, )SI DAMAGE" while the state indicator is damaged.
  void ResumeExecution(int mode);
  // No function text is shown: the stopped line is cleared.
  void ShowSelectedFunction();
  // The stop mark (character 173, green) after the stopped line's number
  // in the gutter, none when there is no stopped line.
  void UpdateStoppedIndicator();
  // "hand" Halt, "exclam" Alert, "asterisk" Note, else Question; shown.
  void SetIcon(const char* name);
  // The lines of `text` (display-font characters, '\r' between lines).
  void SetCallStack(const std::string& text);

  void BtnRunClick() { ResumeExecution(0); }
  void BtnStepClick() { ResumeExecution(1); }
  void BtnStepInClick() { ResumeExecution(2); }
  void BtnStepOutClick() { ResumeExecution(3); }
  // The session's attention (the interrupt of its Debug menu).
  void BtnStopClick();
  // Fakes )SICL in the session window and closes the debugger (a
  // modified window asks first).
  void BtnQuitClick();
  // A click on the "Resume at line:" label quits, as the Quit button.
  void ResumeLabelClick();
  // Menu opening: the items follow their buttons; Watch and Breakpoints
  // only while the task waits for an immediate-execution line.
  void DebugMenuClick();
  // The breakpoints dialog, modally; a watch window (refused and freed).
  void DebugBreakpointClick();
  void DebugWatchItemClick();
  void CallStackClick();
  // The chosen line becomes the resume and stopped line.
  void LineSpinEditChanged();

  QToolButton* BtnRun = nullptr;
  QToolButton* BtnStep = nullptr;
  QToolButton* BtnStepIn = nullptr;
  QToolButton* BtnStepOut = nullptr;
  QToolButton* BtnQuit = nullptr;
  QToolButton* BtnStop = nullptr;
  QPlainTextEdit* ErrorMsg = nullptr;
  QLabel* DialogIcon = nullptr;
  TCSpinEdit* LineSpinEdit = nullptr;
  QLabel* ResumeLabel = nullptr;
  QWidget* TextPanel = nullptr;
  QListWidget* CallStack = nullptr;
  QMenu* DebugMenu = nullptr;
  QAction* DebugInterruptItem = nullptr;
  QAction* DebugResumeItem = nullptr;
  QAction* DebugSIClearItem = nullptr;
  QAction* DebugStepOverItem = nullptr;
  QAction* DebugStepInItem = nullptr;
  QAction* DebugRunEndItem = nullptr;
  QAction* DebugBreakpoint = nullptr;
  QAction* DebugWatchItem = nullptr;

  std::string shown_function;     // display-font characters, at most 100
  std::string selected_function;
  int resume_line = -1;            // −1: where execution stopped
  int stopped_line = -1;
  int stop_reason = 0;             // 0 stop line, 1 step, 2 error
  bool resuming = false;           // a resume was sent; cleared at ready

 protected:
  // FormClose: the shell forgets its debugger, then the editor's close.
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void SetErrorText(const std::string& display_text, bool red);
  void FakeLine(const std::string& internal_line);
};

// Installs the debugger's maker on `shell` (make_debug_window): a new
// TAPLDebugWin owned by the session window, null when it cannot be made.
void install_debug_window_maker(APLShell* shell);

}  // namespace zema
