// The editor window: opening an object's text, the gutter, fixing, closing.
#include "host/result_codes.h"
#include "platform/file_dialogs.h"
#include "platform/file_filters.h"
#include "host/build_profile.h"
#include "windows/edit_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <new>
#include <typeinfo>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "windows/printing.h"

namespace zema {

namespace {

// LoadObject refuses a text with any line, the skipped first line included, of this many
// characters or more, so a shown line holds at most 1999.
constexpr int kMaxLine = 2000;     // a line this long cannot be shown
// Names are cut to this many characters before the task is asked for the object (OpenEditWindow)
// and when the editor keeps the name and any class prefix (LoadObject).
constexpr int kEditMaxName = 100;
// The gutter colour MarkErrorLine gives the line a fix failed at; ClearErrorMark puts the whole
// gutter back to colour 0.
constexpr std::int32_t kRed = 255;
// TaskReadyForFix allows a fix only while none of these workspace-state bits is set.
constexpr int kEditBusyBits = 0x6004;  // input other than an immediate-execution line

// Shows `text` (display-font characters: it may hold workspace names).
void error_box(const std::string& text) { ShowMessageBox(font_text_to_utf8(text), "ZEMA Error", 16); }

// An editor's title: the build profile's form filled with the workspace
// and object names.
std::string edit_title(const std::string& workspace, const std::string& object) {
  // Each "%s" is replaced in turn, the workspace first and then the object, and each search
  // restarts at the front. A form of "%s - %s" with "WS" and "FOO" gives "WS - FOO"; a form with
  // one "%s" gets only the workspace name.
  std::string title = build_profile().edit_title_format;
  for (const std::string* part : {&workspace, &object})
    if (const std::size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, *part);
  return title;
}

// Same length as the display name, each byte mapped through fontin; LoadObject uses the result to
// split off and look up a class prefix.
std::string to_internal_name(const std::string& display) {
  std::string s(display.size(), '\0');
  for (std::size_t i = 0; i < display.size(); ++i) s[i] = static_cast<char>(fontin(static_cast<std::uint8_t>(display[i])));
  return s;
}

// The hourglass for the length of a scope.
struct BusyCursor {
  // Qt stacks override cursors; the destructor pops this one, so every return from the scope,
  // early error returns included, puts the cursor back.
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The title and size here are defaults; the settings read at the end of the constructor may move
// and resize the window.
TAPLEditWin::TAPLEditWin(QWidget* owner) : TAPLShellText(owner) {
  setWindowTitle(QStringLiteral("APL Edit"));
  resize(640, 412);
  StatusKB->setEnabled(true);

  // The gutter, left of the text.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  // The text's slot in the central column is remembered so that the new row, gutter plus text,
  // takes exactly the same place.
  const int at = column->indexOf(Contents);
  column->removeWidget(Contents);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The gutter shares the text's font and size so its numbered lines line up with the text's
  // lines; it is read-only, unselectable, unwrapped and without scroll bars, and is scrolled only
  // by RethinkScrollPosition.
  LineNums = new MRichEdit(centralWidget());
  LineNums->setCursor(Qt::ArrowCursor);
  LineNums->SetColor(13553358);
  LineNums->SetReadOnly(true);
  LineNums->SetAttribute(attr_selectable, false);
  LineNums->SetWordWrap(false);
  LineNums->SetScrollBars(0);
  LineNums->setFont(Contents->font());
  LineNums->SetFontSize(Contents->font().pointSize());
  // Top 2, bottom 0; the left and right margins stay the control's, which
  // keep the numbers clear of the window's edge.
  int margin_top = 0, margin_left = 0, margin_bottom = 0, margin_right = 0;
  // Only the top and bottom margins are set, 2 and 0; the left and right ones are read back and
  // passed through unchanged.
  LineNums->GetMargins(margin_top, margin_left, margin_bottom, margin_right);
  LineNums->SetMargins(2, margin_left, 0, margin_right);
  // Colour 0 over the whole gutter; MarkErrorLine recolours one line and ClearErrorMark returns
  // the whole gutter to this.
  LineNums->SetTextColour(0, -1, 0);
  LineNums->setFocusPolicy(Qt::NoFocus);
  // A start width only; RethinkLinenumWidth replaces it from the line count and the font's M width
  // once text is loaded.
  LineNums->setFixedWidth(49);
  // eventFilter takes the gutter's mouse presses and turns a left click into a breakpoint request.
  LineNums->installEventFilter(this);
  row->addWidget(LineNums);
  row->addWidget(Contents, 1);
  // Stretch 1 lets the gutter-and-text row take the spare height, as the text alone did before.
  column->insertLayout(at, row, 1);

  // The status text, right of the keyboard label.
  auto* strip = static_cast<QHBoxLayout*>(StatusKBFrame->parentWidget()->layout());
  // The header-status panel goes right after the keyboard panel in the same status strip.
  StatusHdrFrame = new QFrame(StatusKBFrame->parentWidget());
  StatusHdrFrame->setFrameShape(QFrame::Panel);
  StatusHdrFrame->setFrameShadow(QFrame::Sunken);
  auto* bevel_layout = new QHBoxLayout(StatusHdrFrame);
  bevel_layout->setContentsMargins(2, 0, 2, 0);
  StatusHdr = new QLabel(StatusHdrFrame);
  StatusHdr->setFont(apl_status_font());
  // Mouse moves over the status text reach eventFilter, which may show the popup copy of it.
  StatusHdr->installEventFilter(this);
  bevel_layout->addWidget(StatusHdr);
  strip->insertWidget(strip->indexOf(StatusKBFrame) + 1, StatusHdrFrame);
  // The popup starts hidden and disabled; eventFilter shows it only while it is enabled.
  StatusHdrPopup = new QLabel(this);
  StatusHdrPopup->setAutoFillBackground(true);
  StatusHdrPopup->hide();
  StatusHdrPopup->setEnabled(false);
  StatusHdrPopupTimer = new QTimer(this);
  StatusHdrPopupTimer->setInterval(2000);
  // Each mouse move restarts the 2000 ms timer, so the popup hides 2 seconds after the last move
  // over the status text.
  QObject::connect(StatusHdrPopupTimer, &QTimer::timeout, this, [this] {
    StatusHdrPopup->hide();
    StatusHdrPopupTimer->stop();
  });
  ScrollTimer = new QTimer(this);
  ScrollTimer->setInterval(10);
  // Gives the status panel its fixed width of 145 pixels.
  CalcStatusHdrSize();

  // File menu, first on the bar.
  FileMenu = new QMenu(QStringLiteral("&File"), this);
  // Inserted before the Edit menu so File is the first menu on the bar.
  menuBar()->insertMenu(EditMenu->menuAction(), FileMenu);
  // The enabling of Fix and Print is worked out each time the menu opens, since the task's state
  // and the printer change between openings.
  QObject::connect(FileMenu, &QMenu::aboutToShow, this, [this] { FileMenuClick(); });
  // Adds an action with an optional shortcut and connects it to a member handler of this window;
  // the attribute helper below builds on it.
  auto item = [this](QMenu* menu, const char* caption, QKeySequence keys, void (TAPLEditWin::*handler)()) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    if (!keys.isEmpty()) a->setShortcut(keys);
    QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  EditFixItem = item(FileMenu, "&Save (fix) in Workspace", QKeySequence(Qt::CTRL | Qt::Key_S),
                     &TAPLEditWin::EditFixItemClick);
  EditFixItem->setStatusTip(QStringLiteral("Copies the edited item back into the workspace (does not save to disk)"));
  InserttextfileItem = item(FileMenu, "&Insert Text File...", QKeySequence(), &TAPLEditWin::InserttextfileItemClick);
  SaveTextFileItem = item(FileMenu, "&Save as Text File...", QKeySequence(), &TAPLEditWin::SaveTextFileItemClick);
  PrintWindowItem = item(FileMenu, "&Print Window...", QKeySequence(Qt::CTRL | Qt::Key_P),
                         &TAPLEditWin::PrintWindowItemClick);
  Closewindow = item(FileMenu, "&Close", QKeySequence(Qt::CTRL | Qt::Key_W), &TAPLEditWin::ClosewindowClick);
  Closewindow->setStatusTip(QStringLiteral("Close window and end edit"));
  // Ctrl+W is the File menu's here: the Window menu's item of the same
  // effect gives it up, so that the key is not claimed twice (and then
  // taken by neither).
  WindowCloseItem->setShortcut(QKeySequence());

  // Added to the base's Edit menu; its enabling is set on each opening by the handler connected
  // below.
  EditIndentItem = item(EditMenu, "Clean up &indentation", QKeySequence(Qt::CTRL | Qt::Key_I),
                        &TAPLEditWin::EditIndentItemClick);
  // After the base's handler: value text has no indentation to clean up.
  QObject::connect(EditMenu, &QMenu::aboutToShow, this,
                   [this] { EditIndentItem->setEnabled(edit_kind == 0 && Contents->isVisible()); });

  // The Attributes menu (Scope, Access, Storage) of class members: none in
  // a program without classes.
  if (build_profile().has_classes) {
    // Only with classes: elsewhere AttributesMenu stays null, and LoadObject and
    // AttributesMenuClick test for that.
    AttributesMenu = new QMenu(QStringLiteral("&Attributes"), this);
    menuBar()->insertMenu(ToolsMenu->menuAction(), AttributesMenu);
    QObject::connect(AttributesMenu, &QMenu::aboutToShow, this, [this] { AttributesMenuClick(); });
    // Each attribute item is checkable and joins a group, so only one item of Scope, of Access and
    // of Storage is checked at a time.
    auto radio = [&item](QMenu* menu, const char* caption, void (TAPLEditWin::*handler)(), QActionGroup* g) {
      QAction* a = item(menu, caption, QKeySequence(), handler);
      a->setCheckable(true);
      g->addAction(a);
      return a;
    };
    ScopeItem = AttributesMenu->addMenu(QStringLiteral("&Scope"));
    auto* scope = new QActionGroup(this);
    PublicItem = radio(ScopeItem, "&Public", &TAPLEditWin::PublicItemClick, scope);
    PrivateItem = radio(ScopeItem, "P&rivate", &TAPLEditWin::PrivateItemClick, scope);
    AccessItem = AttributesMenu->addMenu(QStringLiteral("&Access"));
    auto* access = new QActionGroup(this);
    ReadWriteItem = radio(AccessItem, "Read/&Write", &TAPLEditWin::ReadWriteItemClick, access);
    ReadOnlyItem = radio(AccessItem, "&Constant (read-only)", &TAPLEditWin::ReadOnlyItemClick, access);
    StorageItem = AttributesMenu->addMenu(QStringLiteral("S&torage"));
    auto* storage = new QActionGroup(this);
    InstanceItem = radio(StorageItem, "&Instance (separate copies per instance)", &TAPLEditWin::InstanceItemClick, storage);
    ClassWideItem =
        radio(StorageItem, "&Class-wide (one copy for whole class)", &TAPLEditWin::ClassWideItemClick, storage);
    // Stays disabled until LoadObject finds that the name is a class member.
    AttributesMenu->setEnabled(false);
  }

  // The text: its changes keep the gutter's count; its scrolling the
  // gutter's image.
  Contents->OnChange = [this](MRichEdit*) { EditorContentsChange(); };
  // Every scroll of the text realigns the gutter so the numbers stay beside their lines.
  Contents->OnScroll = [this](MRichEdit*) { RethinkScrollPosition(); };
  Contents->SetColor(pref_number("syntax_background_color"));
  Contents->SetTextColour(0, -1, pref_number("syntax_unknown_color"));
  undo.undo_enabled = true;

  // Position and size from the settings, kept on the screen.
  const QRect screen = screen_client_rect();
  // A setting is kept only if it lies on the screen at least 50 pixels short of the far edge. With
  // a screen from 0 to 1920 wide, x 1900 fails 1900 < 1870 and becomes 0.
  int left = pref_number("edit_win_default_x"), top = pref_number("edit_win_default_y");
  if (!(screen.left() <= left && left < screen.left() + screen.width() - 50)) left = screen.left();
  if (!(screen.top() <= top && top < screen.top() + screen.height() - 50)) top = screen.top();
  move(left, top);
  // The size is taken only when the default width is positive; the height is used as stored.
  if (pref_number("edit_win_default_w") > 0) resize(pref_number("edit_win_default_w"), pref_number("edit_win_default_h"));
}

TAPLEditWin::~TAPLEditWin() {
  // Detached so that a scroll of the text during teardown no longer calls RethinkScrollPosition on
  // this half-destroyed window.
  if (Contents) Contents->OnScroll = nullptr;
}

int TAPLEditWin::LineNumWidth() const { return LineNums->width(); }

// The font change and the gutter's update would count as edits, so the window's modified state is
// taken first and put back at the end.
void TAPLEditWin::SpecialFontItemClick(int points) {
  const bool modified = GetModifiedState();
  TAPLShellText::SpecialFontItemClick(points);
  if (LineNums && LineNums->isVisible()) {
    // The gutter takes the point size of the text at the caret, then is realigned and resized for
    // the new font.
    LineNums->SetFontSize(Contents->GetTextFontPointSize(Contents->Caret()));
    RethinkScrollPosition();
    Contents->SetModified(false);
    RethinkLinenumWidth();
  }
  SetModifiedState(modified);
}

// Numbers for lines first to last − 1, joined by '\r' with none after the last. Function text
// (edit_kind 0) gets "[i]" from zero, other kinds "i+1:". For 0 to 3: "[0]\r[1]\r[2]" or
// "1:\r2:\r3:"; equal bounds give "".
std::string TAPLEditWin::GutterLines(int first, int last) const {
  std::string s;
  s.reserve(static_cast<std::size_t>(last - first) * 7);
  char buffer[24];
  for (int i = first; i < last; ++i) {
    if (i > first) s += '\r';
    if (edit_kind == 0)
      std::snprintf(buffer, sizeof buffer, "[%d]", i);
    else
      std::snprintf(buffer, sizeof buffer, "%d:", i + 1);
    s += buffer;
  }
  return s;
}

// The kind is not used here. Without a shell or task the result stays -1, which LoadObject reports
// as an invalid name; its code is what this returns.
int TAPLEditWin::OpenEditWindow(const std::string& name, int kind, APLShell* shell) {
  (void)kind;
  APLTask* task = shell ? shell->task() : nullptr;
  std::string text;
  FixTime time;
  int result = -1;
  if (task) {
    WorkspaceQueries* queries = task;
    result = queries->GetObject(name.substr(0, kEditMaxName), false, &text, &time);
  }
  return LoadObject(name, result, text, time, shell);
}

// `result` is -1 for failure, else the object's kind as the task answered. Returns 0, kDefnError
// for a failed lookup or kSystemLimit for a line too wide; each error is also shown in a box.
int TAPLEditWin::LoadObject(const std::string& name, int result, const std::string& text, const FixTime& time,
                            APLShell* shell) {
  APLTask* task = shell ? shell->task() : nullptr;
  // Set for the whole load and cleared on each of the three returns.
  opening = true;
  // Cut to the lesser of 100 and the build profile's limit.
  object_name = name.substr(0, static_cast<std::size_t>(std::min(kEditMaxName, build_profile().edit_name_limit)));
  const std::string internal = to_internal_name(object_name);
  if (owns_title) SetWindowTitle(edit_title(task ? task->GetWSName() : std::string(), object_name));
  member_attributes = 0;
  attributes_changed = false;
  class_name.clear();
  class_symbol = 0;
  // A name with a point: the part before the first point is the class name, looked up as a symbol
  // of the task.
  if (const auto dot = internal.find('.'); dot != std::string::npos) {
    class_name = internal.substr(0, std::min<std::size_t>(dot, kEditMaxName));
    if (task) class_symbol = task->FindSymbol(class_name);
  }

  // Kept even when the lookup failed and the load stops just below.
  fix_time = time;
  if (result == -1) {
    error_box("Could not open " + object_name + " - invalid name or locked function");
    opening = false;
    return kDefnError;
  }
  // Only the two member kinds make a class member; that enables the Attributes menu and reads the
  // member's attribute bits from the task.
  is_class_member = result == kObjectMemberFunction || result == kObjectMemberVariable;
  if (AttributesMenu) AttributesMenu->setEnabled(is_class_member);
  if (is_class_member) member_attributes = static_cast<std::uint8_t>(task->GetMemberDetails(object_name));

  // Whatever `result` said, the loaded text is treated with kObjectVariable's edit kind, which
  // GutterLines, EditIndentItemClick, ToggleBreakpoint and sup_fix read.
  edit_kind = kObjectVariable;
  BusyCursor busy;
  // Detached so that SetText below does not run EditorContentsChange, which would mark the text
  // modified and renumber the gutter; resume reattaches both.
  Contents->OnChange = nullptr;
  Contents->OnProtectChange = nullptr;
  // Redraw stays off for text and gutter until resume; the text's earlier state is kept so it is
  // restored as it was.
  const bool was_drawing = Contents->SetRedraw(false);
  LineNums->SetRedraw(false);
  // Run on the line-too-wide return and at the end of a good load, so both paths restore redraw
  // and callbacks.
  auto resume = [&] {
    Contents->SetRedraw(was_drawing);
    LineNums->SetRedraw(true);
    Contents->OnChange = [this](MRichEdit*) { EditorContentsChange(); };
    Contents->OnProtectChange = [this](MRichEdit*, int start, int end, bool& allow) {
      ContentsProtectChange(start, end, allow);
    };
  };

  // The lines after the first (the name line), each at most kMaxLine − 1
  // characters; an empty line is shown as one blank.
  std::string body;
  int lines = 0;
  if (!text.empty()) {
    body.reserve(text.size());
    std::size_t start = 0;
    bool first = true;
    // Splits on '\r' and drops the first segment. "X\rab\r\rc" gives the body "ab\r \rc" with 3
    // lines; a final '\r' adds no empty line.
    while (start < text.size()) {
      std::size_t end = text.find('\r', start);
      if (end == std::string::npos) end = text.size();
      // The check comes before the first segment is skipped, so a too-long first line fails the
      // load too.
      if (end - start >= static_cast<std::size_t>(kMaxLine)) {
        resume();
        error_box("Could not open " + object_name + " - line too wide");
        opening = false;
        return kSystemLimit;
      }
      if (!first) {
        if (lines > 0) body += '\r';
        if (end == start)
          body += ' ';
        else
          body.append(text, start, end - start);
        ++lines;
      }
      first = false;
      start = end + 1;
    }
  }
  // Recalculation is off while the whole text is replaced and back on before recolouring.
  Contents->SetRecalculate(false);
  Contents->SetText(body);
  Contents->SetRecalculate(true);
  Contents->SetTextColour(0, -1, pref_number("syntax_unknown_color"));

  LineNums->setFont(Contents->font());
  LineNums->SetFontSize(Contents->font().pointSize());
  // Numbered from the text's own line count, so the gutter matches what SetText produced.
  LineNums->SetText(GutterLines(0, Contents->GetLineCount()));
  LineNums->SetTextColour(0, -1, 0);

  Contents->SetInsertionPoint(0, false);
  // Shrinking needs the setting, a window that titles itself and some text.
  if (pref_flag("edit_win_default_shrink") && owns_title && !text.empty()) ShrinkToFit();
  // Scrolls back up by the image's current vertical offset so the text shows from its top.
  const SPoint32 at = Contents->GetImageLocation();
  Contents->ScrollImageBy(0, -at.v, false);
  RethinkScrollPosition();
  RethinkLinenumWidth();
  SetModifiedState(false);
  error_line_marked = false;
  // The debugger and search-results windows keep their kinds; every other window becomes a
  // variable editor, which UpdateStatusBar shows as "Variable".
  if (window_kind != kind_debugger && window_kind != kind_search_results) window_kind = kind_variable_editor;
  UpdateStatusBar();
  // Callbacks return only now, so none of the setup above counted as a user's change.
  resume();
  // Repainted only if it was drawing before; a caller that had stopped drawing keeps it stopped.
  if (was_drawing) Contents->update();
  // Undo starts after the load, so loading the text cannot itself be undone.
  ClearUndo();
  if (owns_title) RestoreDesktopPosition(object_name);
  if (shell) shell->AddWindowToShell(this);
  // Cleared last so the next change callback sees only the user's edits.
  Contents->SetModified(false);
  opening = false;
  return 0;
}

// A fix needs a task waiting for input with none of the busy bits set in its workspace state.
bool TAPLEditWin::TaskReadyForFix() const {
  APLTask* task = Task();
  return task && task->IsAwaitingInput() && (task->GetWSState() & kEditBusyBits) == 0;
}

// Returns -1 when fixing is not allowed now, kFileIoError for no memory or no task, the task's
// nonzero code on failure, 0 on success. fix_while_waiting, set by start_editor_request for a
// modal editor, skips the readiness test.
int TAPLEditWin::sup_fix() {
  APLTask* task = Task();
  if (!fix_while_waiting && !TaskReadyForFix()) {
    error_box("Error fixing object - function executing");
    return -1;
  }
  std::string text;
  try {
    text = Contents->GetTextCopy();
    std::string::size_type w = 0;
    // Each '\r' directly before '\n' is dropped in place, so "a\r\nb" becomes "a\nb"; a lone '\r'
    // stays.
    for (std::string::size_type r = 0; r < text.size(); ++r) {
      if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n') continue;
      text[w++] = text[r];
    }
    text.resize(w);
  } catch (const std::bad_alloc&) {
    error_box("Cannot complete operation - out of memory");
    return kFileIoError;
  }
  // One final line end is dropped before the text goes to the task.
  if (!text.empty() && text.back() == '\r') text.pop_back();

  int error_line = -1;
  // PutObject may set error_line to the line the fix failed at.
  const int result = task ? task->PutObject(object_name, edit_kind, &error_line, text) : kFileIoError;
  if (result != 0) {
    char message[128];
    switch (result) {
      // For WS FULL and the del-editor case no line is marked; for the others the reported line,
      // when 0 or more, is marked in the gutter and gets the caret.
      case 4:
        error_line = -1;
        std::snprintf(message, sizeof message, "Cannot fix object - WS FULL");
        break;
      case 12:
        std::snprintf(message, sizeof message, "Cannot fix object - Function is on )SI stack or invalid line %d",
                      error_line);
        break;
      case 112:
        error_line = -1;
        std::snprintf(message, sizeof message, "Cannot fix object - APL is in del editor");
        break;
      default:
        std::snprintf(message, sizeof message, "Cannot fix object - DOMAIN ERROR at line %d", error_line);
        break;
    }
    error_box(message);
    if (error_line >= 0) MarkErrorLine(error_line);
    return result;
  }
  // On success the window is clean, an old error mark goes, changed member attributes are written
  // only after the text itself was fixed, and the shell's windows hear msg_object_fixed.
  SetModifiedState(false);
  if (error_line_marked) ClearErrorMark();
  if (is_class_member && attributes_changed) {
    task->SetMemberDetails(object_name, member_attributes);
    attributes_changed = false;
  }
  if (owner_shell) owner_shell->BroadcastMsg(kind_any, msg_object_fixed, 0, this);
  return result;
}

// The line is clamped to the last line; it is scrolled into view if hidden, its gutter number
// coloured red, and the caret and focus put at its start.
void TAPLEditWin::MarkErrorLine(int line) {
  const int count = Contents->GetLineCount();
  // Empty text: nothing to mark.
  if (count == 0) return;
  line = std::min(line, count - 1);
  const int first = Contents->GetFirstVisibleLine(), last = Contents->GetLastVisibleLine();
  if (line < first)
    Contents->ScrollBy(line - first);
  else if (line > last)
    Contents->ScrollBy(line - last + 3);
  RethinkScrollPosition();
  // The gutter can have fewer lines than the text, and then no line is coloured.
  if (line < LineNums->GetLineCount()) {
    const int start = LineNums->LineToChar(line);
    LineNums->SetTextColour(start, LineNums->LineLength(line), kRed);
    error_line_marked = true;
  }
  Contents->SetInsertionPoint(Contents->LineToChar(line), false);
  Contents->setFocus();
}

void TAPLEditWin::ClearErrorMark() {
  LineNums->SetTextColour(0, -1, 0);
  error_line_marked = false;
}

// -1 for a line outside the gutter, else the colour of that gutter line's first character.
std::int32_t TAPLEditWin::GutterColour(int line) const {
  if (line < 0 || line >= LineNums->GetLineCount()) return -1;
  return LineNums->GetTextColour(LineNums->LineToChar(line));
}

// Modified is read before the base handler runs. Without a shell and task nothing more happens: no
// modified state and no renumbering.
void TAPLEditWin::EditorContentsChange() {
  const bool changed = Contents->Modified();
  TAPLShellText::ContentsChange();
  if (!owner_shell || !owner_shell->task()) return;
  if (changed) {
    SetModifiedState(true);
    if (error_line_marked) ClearErrorMark();
  }
  const int lines = Contents->GetLineCount(), numbered = LineNums->GetLineCount();
  // Lines added: numbers from `numbered` on are appended. With 5 numbered and 7 lines, "\r" plus
  // "6:\r7:" (or "[5]\r[6]") goes at the gutter's end.
  if (lines > numbered) {
    const std::string more = GutterLines(numbered, lines);
    LineNums->SetInsertionPoint(LineNums->length(), false);
    LineNums->SetSelTextBuf(((numbered > 0 ? "\r" : "") + more).c_str());
    // The whole gutter is set to colour 0, so the added numbers get the normal colour.
    LineNums->SetTextColour(0, -1, 0);
    RethinkLinenumWidth();
  } else if (lines < numbered) {
    if (lines == 0)
      LineNums->Clear();
    else {
      const int cut = LineNums->LineToChar(lines) - 1;  // the line end before the first line to go
      LineNums->DeleteText(cut, LineNums->length() - cut, true);
    }
    RethinkLinenumWidth();
  }
  RethinkScrollPosition();
  // Cleared so the next callback's Modified reports only what changed after this one.
  Contents->SetModified(false);
}

void TAPLEditWin::RethinkLinenumWidth() {
  const int lines = Contents->GetLineCount();
  int digits = lines < 101 ? 5 : lines < 1001 ? 6 : lines < 10001 ? 7 : lines < 100001 ? 8 : 9;
  if (window_kind == kind_debugger) ++digits;
  // At least 1, so a zero M width still gives a positive width.
  const int m = std::max(1, Contents->WidthOfM());
  // With 250 lines and an M 8 pixels wide: 6 × 8 + 4 + 2 = 54.
  const int width = digits * m + m / 2 + 2;
  if (width != LineNums->width()) LineNums->setFixedWidth(width);
}

void TAPLEditWin::RethinkScrollPosition() {
  if (!LineNums) return;
  const SPoint32 text = Contents->GetImageLocation();
  const SPoint32 gutter = LineNums->GetImageLocation();
  // Scrolls the gutter by the difference, so both show the same vertical offset; nothing is done
  // when they already agree.
  if (text.v != gutter.v) LineNums->ScrollImageBy(0, gutter.v - text.v, true);
}

// A variable editor shows "Variable" in the window's text colour, kind_any an empty status, any
// other kind the red invalid-header text.
void TAPLEditWin::UpdateStatusBar() {
  QPalette p = StatusHdr->palette();
  if (window_kind == kind_variable_editor) {
    StatusHdr->setText(QStringLiteral("Variable"));
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
  } else if (window_kind == kind_any) {
    StatusHdr->setText(QString());
  } else {
    StatusHdr->setText(QStringLiteral("Fn?? (Header invalid)"));
    p.setColor(QPalette::WindowText, Qt::red);
  }
  StatusHdr->setPalette(p);
}

void TAPLEditWin::CalcStatusHdrSize() { StatusHdrFrame->setFixedWidth(145); }

void TAPLEditWin::AcceptMsg(int msg, int arg, void* ptr) {
  // A preview window ignores every message.
  if (IsPreview()) return;
  const bool modified = GetModifiedState();
  switch (msg) {
    // Preference and font changes restyle the text without counting as an edit: the modified state
    // is taken first and put back, and the text's flag is cleared.
    case msg_prefs_changed:
      Contents->SetColor(pref_number("syntax_background_color"));
      Contents->SetTextColour(0, -1, pref_number("syntax_unknown_color"));
      Contents->SetModified(false);
      SetModifiedState(modified);
      return;
    case msg_font_changed:
      TAPLShellText::AcceptMsg(msg, arg, ptr);
      // The gutter follows the text's new font, then is realigned and resized.
      LineNums->setFont(Contents->font());
      LineNums->SetFontSize(Contents->font().pointSize());
      RethinkScrollPosition();
      Contents->SetModified(false);
      RethinkLinenumWidth();
      SetModifiedState(modified);
      return;
    case msg_wsid_changed:
      if (owns_title && Task()) SetWindowTitle(edit_title(Task()->GetWSName(), object_name));
      return;
    // Breakpoint changes do not reach this editor.
    case msg_breakpoints_changed:
      return;
    default:
      TAPLShellText::AcceptMsg(msg, arg, ptr);
  }
}

void TAPLEditWin::FileMenuClick() {
  // Fix is offered under the same test sup_fix applies; Print is off while the printer is busy.
  EditFixItem->setEnabled(fix_while_waiting || TaskReadyForFix());
  PrintWindowItem->setEnabled(!is_printer_busy());
}

// Only for function text (edit_kind 0).
void TAPLEditWin::EditIndentItemClick() {
  if (edit_kind != 0) return;
  // Function text: every line that is not blank loses its leading blanks
  // and tabs (no structured-control keyword gives an indentation step).
  const bool modified = GetModifiedState();
  const int caret = Contents->Caret();
  const int line = Contents->CharToLineNum(caret);
  const int from_end = Contents->CharToLineEnd(caret) - caret;
  std::string text = Contents->GetTextCopy(), out;
  std::size_t start = 0;
  // Runs while start <= size so a text ending in '\r' also handles the empty last segment; '\r' is
  // put back only between lines.
  while (start <= text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::size_t s = start;
    while (s < end && (text[s] == ' ' || text[s] == '\t')) ++s;
    // A line of only blanks and tabs is kept as it was; other lines lose their leading ones. "
    // x" becomes "x".
    out.append(text, s == end ? start : s, end - (s == end ? start : s));
    if (end < text.size()) out += '\r';
    start = end + 1;
  }
  Contents->SetText(out);
  const int line_end = Contents->CharToLineEnd(Contents->LineToChar(line));
  // The caret goes back to its line at the same distance from the line end, but not before the
  // line's start if the line got shorter than that.
  Contents->SetInsertionPoint(std::max(Contents->LineToChar(line), line_end - from_end), false);
  Contents->SetModified(false);
  // The cleanup is not counted as an edit: the window's modified state goes back to what it was.
  SetModifiedState(modified);
}

void TAPLEditWin::AttributesMenuClick() {
  if (!AttributesMenu) return;
  // Only a class member with a task ready to fix may change attributes; Access and Storage only in
  // a variable editor.
  if (is_class_member && TaskReadyForFix()) {
    ScopeItem->setEnabled(true);
    AccessItem->setEnabled(window_kind == kind_variable_editor);
    StorageItem->setEnabled(window_kind == kind_variable_editor);
    (member_attributes & 1 ? PrivateItem : PublicItem)->setChecked(true);
    (member_attributes & 4 ? ReadOnlyItem : ReadWriteItem)->setChecked(true);
    (member_attributes & 2 ? ClassWideItem : InstanceItem)->setChecked(true);
  } else {
    ScopeItem->setEnabled(false);
    AccessItem->setEnabled(false);
    StorageItem->setEnabled(false);
  }
}

// The item is checked either way; only a real change of the bit marks the attributes changed, for
// sup_fix to write. Bit 1 turned on with attributes 0 gives 1.
void TAPLEditWin::SetAttributeBit(std::uint8_t bit, bool on, QAction* item) {
  if (((member_attributes & bit) != 0) == on) {
    item->setChecked(true);
    return;
  }
  item->setChecked(true);
  attributes_changed = true;
  member_attributes = static_cast<std::uint8_t>(on ? member_attributes | bit : member_attributes & ~bit);
}

void TAPLEditWin::InserttextfileItemClick() {
  // A read-only text takes no file.
  if (Contents->ReadOnly()) return;
  QFileDialog d(this);
  list_files_by_name(&d);
  set_file_dialog_filters(&d, "Text files (*.txt)|*.txt|" + all_files_filter(true));
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setDefaultSuffix(QStringLiteral("txt"));
  // A cancelled dialog or no chosen file leaves the text as it was.
  if (RunModal(&d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
  Contents->InsertTextFromFile(file_name_from_dialog(d.selectedFiles().first()));
}

void TAPLEditWin::SaveTextFileItemClick() {
  // The full program proposes the object's name (after its first point)
  // and the extension "txt"; the earlier one neither.
  const bool propose = build_profile().save_text_proposes_name;
  // Only the part after the first point is proposed: "Shape.Area" proposes "Area".
  std::string file = propose ? object_name : std::string();
  if (const auto dot = file.find('.'); dot != std::string::npos) file = file.substr(dot + 1);
  QFileDialog d(this, QStringLiteral("Save"), font_text_to_unicode(file),
                QStringLiteral("Text files (*.txt);;Any file (*.*)"));
  list_files_by_name(&d);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix(propose ? QStringLiteral("txt") : QString());
  if (RunModal(&d) != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
  Contents->SaveTextToFile(file_name_from_dialog(d.selectedFiles().first()));
}

void TAPLEditWin::PrintWindowItemClick() {
  // The busy cursor lasts for the whole print.
  BusyCursor busy;
  TAPLPrinter::PrintEditWindow(this);
}

void TAPLEditWin::LineNumsOnClick(int y) {
  // The character under the click, 2 pixels in from the gutter's left; a miss is ignored, else its
  // line goes to ToggleBreakpoint.
  const int pos = LineNums->CharFromPoint(2, y);
  if (pos < 0 || pos > LineNums->length()) return;
  ToggleBreakpoint(LineNums->CharToLineNum(pos));
}

void TAPLEditWin::ToggleBreakpoint(int line) {
  // An editor holds value text: it has no stop lines.
  if (edit_kind != 0) return;
  if (line <= 0 || line >= Contents->GetLineCount()) return;
  APLTask* task = Task();
  // No breakpoint is changed here: the user is told APL is busy or that the function header is
  // invalid.
  if (!task || !task->IsAwaitingInput())
    error_box("Can not change breakpoint - APL is busy.");
  else
    error_box("Can not change breakpoint - function header invalid");
}

bool TAPLEditWin::eventFilter(QObject* watched, QEvent* e) {
  // Every press and double click on the gutter is consumed, so the read-only gutter gets no mouse
  // selection; only the left button asks for a breakpoint.
  if (watched == LineNums && (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) LineNumsOnClick(static_cast<int>(m->position().y()));
    return true;
  }
  // Only while the popup is enabled; the event still goes on to the base filter.
  if (watched == StatusHdr && e->type() == QEvent::MouseMove && StatusHdrPopup->isEnabled()) {
    StatusHdrPopup->setText(StatusHdr->text());
    StatusHdrPopup->show();
    StatusHdrPopupTimer->start();
  }
  return TAPLShellText::eventFilter(watched, e);
}

// Needs the row built by the constructor to still hold Contents. The gutter and text move into a
// new panel at the splitter's right with `left` at its left, and the splitter takes the row's
// space.
QSplitter* TAPLEditWin::SplitBesideText(QWidget* left, QWidget** panel) {
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  QLayoutItem* row_item = nullptr;
  for (int i = 0; i < column->count(); ++i)
    if (column->itemAt(i)->layout() && column->itemAt(i)->layout()->indexOf(Contents) >= 0)
      row_item = column->itemAt(i);
  auto* row = static_cast<QHBoxLayout*>(row_item->layout());
  row->removeWidget(LineNums);
  row->removeWidget(Contents);
  auto* splitter = new QSplitter(Qt::Horizontal, centralWidget());
  left->setParent(splitter);
  *panel = new QWidget(splitter);
  auto* panel_row = new QHBoxLayout(*panel);
  panel_row->setContentsMargins(0, 0, 0, 0);
  panel_row->setSpacing(0);
  LineNums->setParent(*panel);
  Contents->setParent(*panel);
  panel_row->addWidget(LineNums);
  panel_row->addWidget(Contents, 1);
  splitter->addWidget(left);
  splitter->addWidget(*panel);
  row->addWidget(splitter, 1);
  return splitter;
}

void TAPLEditWin::closeEvent(QCloseEvent* e) {
  APLTask* task = Task();
  // The question is asked only for a window that is not a preview, has a task that is not ending,
  // and has unsaved text or attributes.
  if (!IsPreview() && task && (GetModifiedState() || attributes_changed) && !task->ending) {
    // A refusal ignores the close event, so the window stays open.
    if (!MayCloseUnsaved(object_name, fix_while_waiting || TaskReadyForFix(), build_profile().edit_discard_text)) {
      e->ignore();
      return;
    }
  }
  // The place is stored under the object's name, where LoadObject's RestoreDesktopPosition reads
  // it.
  if (owns_title) SaveDesktopPosition(object_name);
  TAPLShellText::closeEvent(e);
}

bool TAPLEditWin::MayCloseUnsaved(const std::string& n, bool can_fix, const char* discarded) {
  // Restored, shown and activated first, so the box appears over the text it asks about.
  if (isMinimized()) showNormal();
  show();
  activate_widget(this);
  // The question belongs to this window, not to the window that was active
  // (another editor, whose Close all asks): the window manager brings the
  // owner forward with its box, so that the text in question is seen.
  if (can_fix) {
    const int answer = ShowMessageBox(
        font_text_to_utf8(n + " not saved\r\n\r\nChanges made to " + n + discarded + "Save changes to " + n +
                          " before closing?"),
        "ZEMA Warning", 51, this);
    // Cancel keeps the window; Yes keeps it only when the fix fails; No closes it and drops the
    // changes.
    return !(answer == MB_CANCEL || (answer == MB_YES && sup_fix() != 0));
  }
  const int answer = ShowMessageBox(font_text_to_utf8(n + " not saved\r\n\r\n" + n +
                                                      " cannot be saved while APL is executing.\r\n"
                                                      "Close window and abandon changes?"),
                                    "ZEMA Warning", 49, this);
  // Fixing is not possible now, so anything but Cancel closes and abandons the changes.
  return answer != MB_CANCEL;
}

namespace {
// Null means a plain TAPLEditWin.
TAPLEditWin* (*g_edit_window_maker)(QWidget*) = nullptr;
}  // namespace

TAPLEditWin* make_edit_window(QWidget* owner) {
  return g_edit_window_maker ? g_edit_window_maker(owner) : new TAPLEditWin(owner);
}

// Passing nullptr returns to plain TAPLEditWin windows.
void set_edit_window_maker(TAPLEditWin* (*maker)(QWidget* owner)) { g_edit_window_maker = maker; }

namespace {
TAPLEditWin* (*g_class_edit_window_maker)(QWidget*) = nullptr;
}  // namespace

void set_class_edit_window_maker(TAPLEditWin* (*maker)(QWidget* owner)) { g_class_edit_window_maker = maker; }

TAPLEditWin* make_edit_window_for(QWidget* owner, APLShell* shell, const std::string& name, int kind) {
  // A class editor when one is installed and the kind is a class, or when a name without a point
  // is a class symbol of the task; else make_edit_window.
  if (g_class_edit_window_maker && kind == kObjectClass) return g_class_edit_window_maker(owner);
  APLTask* task = shell ? shell->task() : nullptr;
  if (g_class_edit_window_maker && task && name.find('.') == std::string::npos) {
    std::string internal(name.size(), '\0');
    // The same fontin mapping as to_internal_name, so the lookup uses the task's form of the name.
    for (std::size_t i = 0; i < name.size(); ++i)
      internal[i] = static_cast<char>(fontin(static_cast<std::uint8_t>(name[i])));
    const SymbolEntry e = task->FindSymbol(internal);
    if (e && symbol_type_of(task->GetSymbolType(e)) == SYM_CLASS) return g_class_edit_window_maker(owner);
  }
  return make_edit_window(owner);
}

TAPLEditWin* open_editor(APLShell* shell, const std::string& name, int kind, int* code, const ObjectText* given,
                         bool hidden) {
  // The code stays 0 unless a new editor is loaded and reports one.
  if (code) *code = 0;
  if (!shell) return nullptr;
  // An empty name goes to the editor too, which refuses it as an invalid
  // name (FindNamedEditWindow matches no window on it).
  const int open = shell->FindNamedEditWindow(name);
  // An editor already open on the name is activated and returned; the shell's windows are walked
  // to its index, and a match that is no TAPLEditWin gives null.
  if (open >= 0) {
    shell->ActivateWindow(open, nullptr);
    TAPLShellWindow* w = shell->GetFirstShellWindow(kind_any);
    for (int i = 0; w && i < open; ++i) w = shell->GetNextShellWindow(kind_any);
    return dynamic_cast<TAPLEditWin*>(w);
  }
  TAPLEditWin* w = nullptr;
  try {
    // What the task has answered already says whether it is a class: the
    // task is not asked again (a server answering an edit request waits).
    w = given && given->kind != kObjectClass ? make_edit_window(shell->session_window)
                                             : make_edit_window_for(shell->session_window, shell, name, kind);
  } catch (const std::bad_alloc&) {
    // The interpreter's request (start_editor_request, the one caller
    // that hands over the task's text) has a text of its own.
    out_of_memory(given ? build_profile().edit_request_failure_text : build_profile().edit_failure_text, 2);
    return nullptr;
  }
  // With a session window as owner, the editor becomes a top-level window of its own.
  if (shell->session_window) w->setWindowFlag(Qt::Window, true);
  // Text the task has already answered is a character matrix's: the text
  // editor shows it as it came. An editor of its own kind (the array and
  // class editors) opens the name itself, as from any other opener, so
  // that a character array shows as one with its labels whatever its rank;
  // unless the task cannot be asked again now (a server's request).
  const bool text_editor = typeid(*w) == typeid(TAPLEditWin);
  // Given variable text is loaded as is for the text editor or when the answer is final; otherwise
  // the editor opens the name itself. A nonzero code deletes the window and returns null.
  const int r = given && given->kind == kObjectVariable && (text_editor || given->final)
                    ? w->LoadObject(name, given->kind, given->text, given->time, shell)
                    : w->OpenEditWindow(name, given ? (given->kind == kObjectVariable ? 1 : kind) : kind, shell);
  if (code) *code = r;
  if (r != 0) {
    delete w;
    return nullptr;
  }
  // A hidden editor is neither shown nor activated here; start_editor_request passes `modal` as
  // hidden and shows it through RunModalWindow.
  if (!hidden) {
    w->show();
    activate_widget(w);
  }
  return w;
}

int start_editor_request(APLShell* shell, const std::string& name, int option, bool modal, const ObjectText& given) {
  // Without a shell or its session window the request fails with kFileIoError.
  if (!shell || !shell->session_window) return kFileIoError;
  int code = 0;
  // The option means something only to the editors that have the class
  // and array editors; the text editor opens the name as what it is.
  ObjectText asked = given;
  int kind = given.kind;
  // Option 2 asks for the class editor, and option 1 for a non-class name opens it as a variable;
  // each only when its editor maker is installed, otherwise the given kind stands.
  if (option == 2 && g_class_edit_window_maker) {
    asked.kind = kind = kObjectClass;
  } else if (option == 1 && g_edit_window_maker && given.kind != kObjectClass) {
    // A function still opens as text: the editor reads what the name is.
    kind = kObjectVariable;
  }
  // An editor of the name already open is only activated, and the request
  // ends there: the interpreter goes on at once, modal request or not, and
  // the editor keeps fixing only while the interpreter waits for a line.
  const bool already_open = shell->FindNamedEditWindow(name) >= 0;
  TAPLEditWin* w = open_editor(shell, name, kind, &code, &asked, modal);
  // A null window with code 0, for example out of memory or a matching window that is no editor,
  // still reports kFileIoError.
  if (!w) return code != 0 ? code : kFileIoError;
  // Only a newly opened editor runs modally, and only it may fix while the interpreter waits on
  // the request.
  if (modal && !already_open) {
    w->fix_while_waiting = true;
    RunModalWindow(w);
  }
  return 0;
}

}  // namespace zema
