/*
 * Implements the debugger window: an edit window whose text is read-only, with a command toolbar,
 * a Debug menu, a stop-reason area with an icon, and a call-stack list beside the line-number
 * gutter. Shell messages drive it. msg_apl_busy disables the controls and marks the window as
 * resuming; msg_apl_ready fetches the )SI stack and either shows the top function at its stop or a
 * finished, damaged or full state. The resume commands offer to save edits, set the task's step
 * mode and feed a branch line to the session window as input. stopped_line and resume_line are
 * shared by the spin box, the gutter mark and the resume line.
 */
#include "windows/debug_window.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <new>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "components/small_controls.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/busy_cover.h"
#include "platform/message_box.h"
#include "windows/breakpoints_dialog.h"
#include "windows/session_window.h"
#include "windows/watch_window.h"

namespace zema {

namespace {

// If any of these workspace-state bits is set, the task counts as busy: a ready message is
// ignored, and Watch and Breakpoints stay disabled.
constexpr int kBusyBits = 0x6004;
// The number of )SI levels requested from FetchSI.
constexpr int kStackLevels = 20;
constexpr std::int32_t kGreen = 0x8000;
// The gutter character that marks the stopped line; UpdateStoppedIndicator finds and removes it by
// this byte.
constexpr char kStopMark = static_cast<char>(173);

// Converts UTF-8 text to the internal character set; it is used for the )SICL line that Quit feeds
// to the session.
std::string internal(const char* utf8) { return utf8_to_internal(utf8); }

}  // namespace

// ---------------------------------------------------------------- icons

QPixmap standard_image(const std::string& name) {
  // Draws a 32 × 32 icon: "Halt" is an octagon, "Alert" is a triangle with "!", and any other name
  // is a blue circle with "i" for "Note" and "?" otherwise.
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f(QStringLiteral("Helvetica"));
  f.setBold(true);
  f.setPixelSize(22);
  p.setFont(f);
  if (name == "Halt") {
    // A red octagon with a white bar.
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
      // The vertices are 45° apart, starting at 22.5°, on a radius of 15 around the centre (16,
      // 16), so the octagon has flat top and bottom edges.
      const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
      octagon << QPointF(16 + 15 * std::cos(a), 16 + 15 * std::sin(a));
    }
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(220, 0, 0));
    p.drawPolygon(octagon);
    p.fillRect(QRectF(7, 13, 18, 6), Qt::white);
  } else if (name == "Alert") {
    QPolygonF triangle;
    triangle << QPointF(16, 2) << QPointF(30, 29) << QPointF(2, 29);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(255, 210, 0));
    p.drawPolygon(triangle);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 8, 32, 22), Qt::AlignCenter, QStringLiteral("!"));
  } else {
    p.setPen(QPen(QColor(0, 0, 120), 1));
    p.setBrush(QColor(30, 80, 220));
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, name == "Note" ? QStringLiteral("i") : QStringLiteral("?"));
  }
  return pm;
}

// ---------------------------------------------------------------- window

TAPLDebugWin::TAPLDebugWin(QWidget* owner) : TAPLEditWin(owner) {
  setObjectName("APLDebugWin");
  SetWindowTitle("Debug");
  setMinimumWidth(360);
  window_kind = kind_debugger;
  owns_title = false;
  Contents->SetReadOnly(true);

  // The command buttons.
  auto* bar = addToolBar(QStringLiteral("Debug"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Each toolbar button calls its handler through a pointer to member function, which the lambda
  // invokes on this window.
  auto button = [this, bar](const char* caption, const char* hint, void (TAPLDebugWin::*handler)()) {
    auto* b = new QToolButton(bar);
    b->setText(QString::fromUtf8(caption));
    b->setToolTip(QString::fromUtf8(hint));
    bar->addWidget(b);
    QObject::connect(b, &QToolButton::clicked, this, [this, handler] { (this->*handler)(); });
    return b;
  };
  BtnRun = button("Run", "Run to next breakpoint or error", &TAPLDebugWin::BtnRunClick);
  BtnStep = button("Step", "Step one line, stepping over APL functions called", &TAPLDebugWin::BtnStepClick);
  BtnStepIn = button("Step In", "Step one line, tracing into next APL function", &TAPLDebugWin::BtnStepInClick);
  BtnStepOut = button("Step Out", "Step out (run until this function has finished)", &TAPLDebugWin::BtnStepOutClick);
  BtnQuit = button("Quit", "Quit debug session and clear the exection stack", &TAPLDebugWin::BtnQuitClick);
  BtnStop = button("Stop", "Stop APL execution", &TAPLDebugWin::BtnStopClick);
  bar->addSeparator();
  ResumeLabel = new QLabel(QStringLiteral("Resume at line:"), bar);
  // The label has no click signal of its own, so eventFilter turns a mouse press on it into
  // ResumeLabelClick.
  ResumeLabel->installEventFilter(this);
  bar->addWidget(ResumeLabel);
  LineSpinEdit = new TCSpinEdit(bar);
  LineSpinEdit->setToolTip(
      QStringLiteral("The line number at which execution will resume in the function at the top of the stack"));
  // 0 until a stop with a call stack sets the range 1 to the line count.
  LineSpinEdit->setMinimum(0);
  LineSpinEdit->setMinimumWidth(60);
  bar->addWidget(LineSpinEdit);
  // The ready and busy handlers block this signal while they set the spin box, so only the user's
  // changes reach LineSpinEditChanged.
  QObject::connect(LineSpinEdit, &QSpinBox::valueChanged, this, [this] { LineSpinEditChanged(); });

  // The stop reason with its icon above the call stack, gutter and text.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  auto* top = new QWidget(centralWidget());
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(6, 4, 6, 4);
  DialogIcon = new QLabel(top);
  DialogIcon->setFixedSize(32, 32);
  DialogIcon->hide();
  ErrorMsg = new QPlainTextEdit(top);
  ErrorMsg->setReadOnly(true);
  ErrorMsg->setFrameShape(QFrame::NoFrame);
  ErrorMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
  ErrorMsg->setFont(apl_dialog_font());
  // Three text lines high, plus 8 pixels.
  ErrorMsg->setFixedHeight(QFontMetrics(ErrorMsg->font()).lineSpacing() * 3 + 8);
  {
    QPalette pal = ErrorMsg->palette();
    // Using the button colour as the background makes the message area look like part of a dialog
    // panel rather than an edit field.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    ErrorMsg->setPalette(pal);
  }
  top_row->addWidget(DialogIcon, 0, Qt::AlignTop);
  top_row->addWidget(ErrorMsg, 1);
  column->insertWidget(0, top);

  // The gutter and the text move into TextPanel, right of the call stack.
  CallStack = new QListWidget(centralWidget());
  CallStack->setFont(apl_dialog_font());
  CallStack->setSelectionMode(QAbstractItemView::SingleSelection);
  {
    QPalette pal = CallStack->palette();
    pal.setColor(QPalette::Base, QColor(0xF8, 0xFC, 0xC7));  // 13106424 (0x00BBGGRR)
    CallStack->setPalette(pal);
  }
  QObject::connect(CallStack, &QListWidget::itemClicked, this, [this] { CallStackClick(); });
  // SplitBesideText moves the gutter and text into TextPanel and returns a splitter with the call
  // stack first; the stretch factors share extra width 1 : 2.
  QSplitter* splitter = SplitBesideText(CallStack, &TextPanel);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({220, 400});

  DebugMenu = new QMenu(QStringLiteral("&Debug"), this);
  menuBar()->insertMenu(ToolsMenu->menuAction(), DebugMenu);
  // Each time the menu opens, DebugMenuClick copies the buttons' enabled states to the matching
  // items, so the menu and the toolbar always agree.
  QObject::connect(DebugMenu, &QMenu::aboutToShow, this, [this] { DebugMenuClick(); });
  auto item = [this](const char* caption, QKeySequence keys, void (TAPLDebugWin::*handler)()) {
    QAction* a = DebugMenu->addAction(QString::fromUtf8(caption));
    if (!keys.isEmpty()) a->setShortcut(keys);
    QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  // The menu items share their handlers with the toolbar buttons; Interrupt runs the same code as
  // Stop.
  DebugInterruptItem = item("&Interrupt", QKeySequence(), &TAPLDebugWin::BtnStopClick);
  DebugResumeItem = item("&Resume Execution", QKeySequence(Qt::CTRL | Qt::Key_R), &TAPLDebugWin::BtnRunClick);
  DebugSIClearItem = item("&Clear Execution Stack", QKeySequence(), &TAPLDebugWin::BtnQuitClick);
  DebugStepOverItem = item("&Step Over", QKeySequence(Qt::CTRL | Qt::Key_T), &TAPLDebugWin::BtnStepClick);
  DebugStepInItem = item("Step &In", QKeySequence(Qt::CTRL | Qt::Key_U), &TAPLDebugWin::BtnStepInClick);
  DebugRunEndItem = item("Run to &End", QKeySequence(), &TAPLDebugWin::BtnStepOutClick);
  DebugMenu->addSeparator();
  DebugBreakpoint = item("&Breakpoints...", QKeySequence(), &TAPLDebugWin::DebugBreakpointClick);
  DebugWatchItem = item("&Watch...", QKeySequence(), &TAPLDebugWin::DebugWatchItemClick);

  const QRect screen = screen_client_rect();
  // A positive saved width means saved geometry exists and is restored; otherwise the window is
  // centred on the screen's client area.
  if (pref_number("debug_win_default_w") > 0) {
    move(pref_number("debug_win_default_x"), pref_number("debug_win_default_y"));
    resize(pref_number("debug_win_default_w"), pref_number("debug_win_default_h"));
  } else {
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
  }
}

// Turns CR LF into a single LF and a lone CR into LF. For example, "\r\nBreakpoint hit" becomes
// "\nBreakpoint hit", which leaves the first line blank. Errors are shown in red and other
// messages in blue.
void TAPLDebugWin::SetErrorText(const std::string& display_text, bool red) {
  std::string text;
  for (std::size_t i = 0; i < display_text.size(); ++i) {
    if (display_text[i] == '\r' && i + 1 < display_text.size() && display_text[i + 1] == '\n') continue;
    text.push_back(display_text[i] == '\r' ? '\n' : display_text[i]);
  }
  QPalette pal = ErrorMsg->palette();
  pal.setColor(QPalette::Text, red ? QColor(255, 0, 0) : QColor(0, 0, 255));
  ErrorMsg->setPalette(pal);
  ErrorMsg->setPlainText(font_text_to_unicode(text));
}

void TAPLDebugWin::SetStoppedAt(int reason, const char* message) {
  stop_reason = reason;
  resuming = false;
  // Reason 1 means a step, 0 means a breakpoint, and any other value is an error whose message
  // comes from the caller.
  if (reason == 1) {
    SetErrorText("\r\n(Stepped)", false);
    DialogIcon->hide();
  } else if (reason == 0) {
    SetErrorText("\r\nBreakpoint hit", false);
    SetIcon("exclam");
  } else {
    // A null or empty message falls back to a fixed text.
    SetErrorText(message && *message ? message : "\r\n(Error message not available)", true);
    SetIcon("hand");
  }
}

void TAPLDebugWin::SetIcon(const char* name) {
  const std::string n = name ? name : "";
  // Maps a message-box icon name to a drawn image: hand gives Halt, exclam gives Alert, asterisk
  // gives Note, and any other name gives Question. The image's name is kept in the label's
  // "icon_name" property.
  const char* image = n == "hand" ? "Halt" : n == "exclam" ? "Alert" : n == "asterisk" ? "Note" : "Question";
  DialogIcon->setPixmap(standard_image(image));
  DialogIcon->setProperty("icon_name", QString::fromLatin1(image));
  DialogIcon->show();
}

// Makes one row per CR-separated line and strips the LF that a CR LF pair leaves at the start of
// the next line. For example, "A[3]\r\nB[1]" gives the rows "A[3]" and "B[1]"; empty text gives no
// rows.
void TAPLDebugWin::SetCallStack(const std::string& text) {
  CallStack->clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.front() == '\n') line.erase(0, 1);
    CallStack->addItem(font_text_to_unicode(line));
    start = end + 1;
  }
}

void TAPLDebugWin::AcceptMsg(int msg, int arg, void* ptr) {
  APLTask* task = Task();
  switch (msg) {
    case msg_apl_ready: {
      Contents->unsetCursor();
      set_busy_cover(Contents, false);
      // While the task reports busy bits, the controls stay as the busy message left them, but the
      // wait cursor and cover are already cleared.
      if (task && (task->GetWSState() & kBusyBits)) return;
      resuming = false;
      setEnabled(true);
      enum { kStack, kFull, kDamaged, kEmpty } state = kStack;
      if (task && task->IsSIDamaged()) {
        state = kDamaged;
      } else {
        std::string text;
        // A failed fetch means the workspace is full. Without a task the text stays empty, and the
        // resulting empty stack is treated as finished execution.
        if (task && !task->FetchSI(kStackLevels, false, false, &text)) {
          state = kFull;
          SetCallStack("Could not fetch\r)SI stack,\rworkspace full");
        } else {
          SetCallStack(text);
          if (CallStack->count() == 0) state = kEmpty;
        }
      }
      shown_function.clear();
      resume_line = -1;
      ErrorMsg->show();
      // With no stack to show, the window displays the reason and placeholder text, and disables
      // every control except the menus.
      if (state != kStack) {
        const char* message = state == kFull ? "\r\n(Cannot debug, workspace full)"
                              : state == kDamaged ? "\r\nCannot resume, )SI DAMAGE"
                                                  : "\r\nExecution finished";
        SetErrorText(message, false);
        if (state == kFull)
          DialogIcon->hide();
        else
          SetIcon(state == kDamaged ? "hand" : "asterisk");
        SetCallStack(state == kFull ? "WS FULL" : state == kDamaged ? ")SI DAMAGE" : "No )SI");
        selected_function.clear();
        Contents->Clear();
        // The read-only state is lifted only while SetTextBuf places the placeholder text.
        Contents->SetReadOnly(false);
        Contents->SetTextBuf("No function to display");
        Contents->SetReadOnly(true);
        Contents->SetModified(false);
        Contents->setEnabled(false);
        CallStack->setEnabled(false);
        LineNums->Clear();
        LineNums->hide();
        LineNums->setEnabled(false);
        for (QWidget* w : std::initializer_list<QWidget*>{BtnRun, BtnStep, BtnStepIn, BtnStepOut, BtnQuit, BtnStop,
                                                          ResumeLabel, LineSpinEdit})
          w->setEnabled(false);
        {
          // The blocker keeps this reset from reaching LineSpinEditChanged.
          const QSignalBlocker block(LineSpinEdit);
          LineSpinEdit->setValue(0);
        }
        StatusHdr->clear();
        SetWindowTitle("Debug " + (task ? task->GetWSName() : std::string()));
        stopped_line = -1;
        UpdateStoppedIndicator();
        SetModifiedState(false);
        return;
      }
      LineNums->show();
      LineNums->setEnabled(true);
      CallStack->setEnabled(true);
      Contents->setEnabled(true);
      // Row 0 is the function at the top of the stack; its text becomes selected_function.
      CallStack->setCurrentRow(0);
      selected_function = unicode_to_font_text(CallStack->item(0)->text());
      ShowSelectedFunction();
      shown_function = selected_function;
      {
        const QSignalBlocker block(LineSpinEdit);
        // ShowSelectedFunction has just set stopped_line to −1, so the spin box shows its minimum
        // of 1, while resume_line takes −1.
        LineSpinEdit->setMinimum(1);
        LineSpinEdit->setMaximum(std::max(1, Contents->GetLineCount()));
        LineSpinEdit->setValue(stopped_line);
      }
      resume_line = stopped_line;
      // Run and Quit come back; Stop stays off while APL waits for input.
      BtnQuit->setEnabled(true);
      BtnRun->setEnabled(true);
      BtnStop->setEnabled(false);
      // Re-dispatches to set the title, now that shown_function names the displayed function.
      AcceptMsg(msg_wsid_changed, 0, nullptr);
      return;
    }
    case msg_apl_busy:
      Contents->setCursor(Qt::WaitCursor);
      // Disabled below, it would show no hourglass of its own.
      set_busy_cover(Contents, true);
      // Setting resuming here rejects further resume requests until the next stop clears it.
      resuming = true;
      resume_line = stopped_line = -1;
      shown_function.clear();
      UpdateStoppedIndicator();
      for (QWidget* w : std::initializer_list<QWidget*>{Contents, CallStack, LineNums, BtnRun, BtnStep, BtnStepIn,
                                                        BtnStepOut, BtnQuit, LineSpinEdit, ResumeLabel})
        w->setEnabled(false);
      DialogIcon->hide();
      ErrorMsg->hide();
      BtnStop->setEnabled(true);
      return;
    case msg_prefs_changed:
      // The base window applies the preferences first; the selected function is then shown again.
      TAPLEditWin::AcceptMsg(msg, arg, ptr);
      ShowSelectedFunction();
      return;
    case msg_wsid_changed:
      SetWindowTitle("Debug " + (task ? task->GetWSName() : std::string()) + ":" + shown_function);
      return;
    // The step mode number passed to SetStepMode: 1 steps over, 2 steps into and 3 runs to the
    // end.
    case msg_step_over: ResumeExecution(1); return;
    case msg_step_into: ResumeExecution(2); return;
    case msg_run_to_end: ResumeExecution(3); return;
    default: TAPLEditWin::AcceptMsg(msg, arg, ptr);
  }
}

// Resets stopped_line to −1; this is all that showing the selected function does here.
void TAPLDebugWin::ShowSelectedFunction() { stopped_line = -1; }

void TAPLDebugWin::UpdateStoppedIndicator() {
  // The mark leaves wherever it is.
  const std::string gutter = LineNums->GetTextCopy();
  // The scan runs from the end so that deleting a mark does not shift positions not yet scanned.
  for (std::size_t at = gutter.size(); at-- > 0;)
    if (gutter[at] == kStopMark) LineNums->DeleteText(static_cast<int>(at), 1, true);
  if (stopped_line <= 0 || stopped_line >= LineNums->GetLineCount()) return;
  const int end = LineNums->CharToLineEnd(LineNums->LineToChar(stopped_line));
  const char mark[2] = {kStopMark, 0};
  // The mark goes at the end of the gutter's line and is coloured kGreen.
  LineNums->InsertAt(end, mark);
  LineNums->SetTextColour(end, 1, kGreen);
  int first = 0, last = 0;
  Contents->GetVisibleRange(first, last);
  // If the line is already in view (not counting the last, possibly partial, visible line), no
  // scrolling is done.
  if (stopped_line >= Contents->GetFirstVisibleLine() && stopped_line < Contents->GetLastVisibleLine() - 1) return;
  const int lines = std::max(1, Contents->GetLineCount());
  const int line_height = std::max(1, Contents->GetTextExtent().v / lines);
  const int in_view = Contents->height() / line_height;
  const int new_first = std::max(0, stopped_line - in_view / 2);
  Contents->ScrollImageTo(Contents->GetImageLocation().h, Contents->LinePosition(new_first), true);
  RethinkScrollPosition();
}

int TAPLDebugWin::sup_fix() {
  // The warning does not stop the save; the base sup_fix runs either way.
  if (owner_shell && owner_shell->FindNamedEditWindow(selected_function) >= 0)
    ShowMessageBox(
        "The stopped function is already open in an edit window.\r\nChanges made here will be lost if you later "
        "save the\r\nfunction from the edit window.",
        "ZEMA Warning", 48);
  return TAPLEditWin::sup_fix();
}

void TAPLDebugWin::FakeLine(const std::string& internal_line) {
  // The line is fed to the session window as if typed there; without a session window nothing is
  // sent.
  auto* session = owner_shell ? dynamic_cast<TAPLSessionWin*>(owner_shell->session_window) : nullptr;
  if (session) session->FakeInputLine(internal_line.c_str());
}

void TAPLDebugWin::ResumeExecution(int mode) {
  APLTask* task = Task();
  if (task && task->IsSIDamaged()) {
    ShowMessageBox("Cannot resume execution, )SI DAMAGE", "ZEMA Warning", 48);
    return;
  }
  // Unsaved edits are offered for saving; Cancel, or a failed save after Yes, abandons the resume.
  if (GetModifiedState() || attributes_changed) {
    const int answer = ShowMessageBox(
        font_text_to_utf8("You have edited " + object_name + "\r\n\r\nSave changes before resuming execution?"),
        "ZEMA Warning", 51);
    if (answer == MB_CANCEL) return;
    if (answer == MB_YES && sup_fix() != 0) return;
  }
  // Any edits are cleared from the modified state even after No, so they are abandoned.
  SetModifiedState(false);
  if (resuming) return;  // one resume per stop
  resuming = true;
  // The step mode is set before the branch line is fed, so the branch runs under the chosen mode.
  if (task) task->SetStepMode(mode);
  // The branch arrow (internal 0x5D) and the line in ASCII digits and minus:
  // with no chosen line (-1) the bytes 0x5D 0x2D 0x31, "→+1" in the internal
  // set, so execution goes on at line 1 like a chosen line 1 would.
  FakeLine("\x5D" + std::to_string(resume_line));
}

void TAPLDebugWin::BtnStopClick() {
  // The session's interrupt handler is preferred; without a session window, the task's attention
  // flag is set directly.
  auto* session = owner_shell ? dynamic_cast<TAPLSessionWin*>(owner_shell->session_window) : nullptr;
  if (session)
    session->DebugInterruptItemClick();
  else if (APLTask* task = Task())
    task->attnPending = true;
}

// Uses the same save offer as a resume, then clears the execution stack by feeding )SICL and
// closes the window.
void TAPLDebugWin::BtnQuitClick() {
  if (GetModifiedState() || attributes_changed) {
    const int answer = ShowMessageBox(
        font_text_to_utf8(object_name + " not saved\r\n\r\nSave changes to " + object_name + "?"),
        "ZEMA Warning", 51);
    if (answer == MB_CANCEL) return;
    if (answer == MB_YES && sup_fix() != 0) return;
  }
  SetModifiedState(false);
  attributes_changed = false;
  FakeLine(internal(")SICL"));
  close();
}

// A click on the "Resume at line:" label, while the label is enabled, acts like Quit.
void TAPLDebugWin::ResumeLabelClick() {
  if (ResumeLabel->isEnabled()) BtnQuitClick();
}

void TAPLDebugWin::DebugMenuClick() {
  DebugInterruptItem->setEnabled(BtnStop->isEnabled());
  DebugResumeItem->setEnabled(BtnRun->isEnabled());
  DebugSIClearItem->setEnabled(BtnQuit->isEnabled());
  DebugStepOverItem->setEnabled(BtnStep->isEnabled());
  DebugStepInItem->setEnabled(BtnStepIn->isEnabled());
  DebugRunEndItem->setEnabled(BtnStepOut->isEnabled());
  APLTask* task = Task();
  // The task counts as idle when it is waiting for input and none of the busy bits are set; Watch
  // and Breakpoints need it idle.
  const bool idle = task && task->IsAwaitingInput() && (task->GetWSState() & kBusyBits) == 0;
  DebugWatchItem->setEnabled(idle);
  DebugBreakpoint->setEnabled(idle);
}

void TAPLDebugWin::DebugBreakpointClick() {
  TAPLBreakpointsDlg* d = nullptr;
  try {
    d = new TAPLBreakpointsDlg(this);
  } catch (const std::exception&) {
    out_of_memory("Cannot create breakpoints dialog", 2);
    return;
  }
  RunModal(d);
  delete d;
}

void TAPLDebugWin::DebugWatchItemClick() {
  open_watch_window(owner_shell);
}

// When APL is idle, edits can be saved before another stack row is viewed. When it is executing,
// they can only be abandoned; Cancel then reselects row 0.
void TAPLDebugWin::CallStackClick() {
  if (GetModifiedState() || attributes_changed) {
    APLTask* task = Task();
    const std::string& n = selected_function;
    if (task && task->IsAwaitingInput() && (task->GetWSState() & kBusyBits) == 0) {
      const int answer = ShowMessageBox(font_text_to_utf8("Save changes to " + n + "?"), "ZEMA Warning", 51);
      if (answer == MB_CANCEL) return;
      if (answer == MB_YES && sup_fix() != 0) return;
    } else {
      const int answer = ShowMessageBox(
          font_text_to_utf8(n + " not saved\r\n\r\n" + n +
                            " cannot be saved while APL is executing\r\nAbandon changes?"),
          "ZEMA Warning", 49);
      if (answer == MB_CANCEL) {
        CallStack->setCurrentRow(0);
        return;
      }
    }
  }
  ShowSelectedFunction();
}

void TAPLDebugWin::LineSpinEditChanged() {
  // The user's choice becomes both the resume line and the marked line, and the gutter mark moves
  // to it.
  resume_line = stopped_line = LineSpinEdit->value();
  UpdateStoppedIndicator();
}

bool TAPLDebugWin::eventFilter(QObject* watched, QEvent* e) {
  // A press on the label is consumed here, so it does nothing else.
  if (watched == ResumeLabel && e->type() == QEvent::MouseButtonPress) {
    ResumeLabelClick();
    return true;
  }
  return TAPLEditWin::eventFilter(watched, e);
}

void TAPLDebugWin::closeEvent(QCloseEvent* e) {
  // The shell pointer is read before the base close runs. The shell's debug_window is cleared only
  // if the close was accepted, the shell still points at this window, and this window is not a
  // preview.
  APLShell* shell = owner_shell;
  TAPLEditWin::closeEvent(e);
  if (e->isAccepted() && shell && shell->debug_window == this && !IsPreview()) shell->debug_window = nullptr;
}

// The shell creates its debug window through make_single_window instantiated for this class.
void install_debug_window_maker(APLShell* shell) { shell->make_debug_window = make_single_window<TAPLDebugWin>; }

}  // namespace zema
