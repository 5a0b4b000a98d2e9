// The name popup of the text windows and the Edit menu's name commands.
#include "host/build_profile.h"
#include "windows/name_popup.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include <cstdio>
#include <new>

#include "components/rich_edit.h"
#include "host/char_tables.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/array_clipboard.h"
#include "windows/edit_dialogs.h"
#include "windows/edit_window.h"
#include "windows/help_lookup.h"
#include "windows/shell_text.h"

namespace zema {

namespace {

// Workspace-state bits tested at the end of Classify: when any of them is set, the edit, watch,
// display, chart, copy and properties commands are all withdrawn.
constexpr int kPopupBusyBits = 0x6004;
// These constants are compared against the results of in(), never against the display-font
// characters themselves.
constexpr std::uint8_t kQuad = 0x4C;           // internal codes
constexpr std::uint8_t kDelta = 0x7B, kDeltaUnderbar = 0xFB;
constexpr std::uint8_t kHighMinus = 0x40, kUnderscore = 0x46;

// The cast to uint8_t keeps characters above 0x7F from reaching fontin as negative values where
// char is signed.
std::uint8_t in(char c) { return fontin(static_cast<std::uint8_t>(c)); }
bool letter(std::uint8_t i) { return (i >= 0x61 && i <= 0x7A) || (i >= 0xE1 && i <= 0xFA); }
// Only these may begin a name; digits, underscore, high minus and '.' are accepted after the first
// character (see SelectionIsEditableObject).
bool name_start(std::uint8_t i) { return letter(i) || i == kDelta || i == kDeltaUnderbar; }
bool digit(std::uint8_t i) { return i >= 0x30 && i <= 0x39; }

// One internal code per display character, so the result has the same length as the input.
std::string internal_of(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(in(c));
  return s;
}

// What the task knows of a name: true with the answer when the task
// describes it, a valid name without a value (type 15) included.
bool name_information(APLTask* task, const std::string& name, FullNameInformation* info) {
  // Success is a zero return from the task; any other value means the task does not describe the
  // name.
  return task->GetFullNameInformation(name, info) == 0;
}

// The windows of function text, where breakpoints and localising apply.
bool in_function_window(int kind) {
  return kind == kind_function_editor || kind == kind_search_results || kind == kind_debugger;
}

}  // namespace

// Every result field is reset first, so a click that finds no word leaves nothing enabled from the
// previous click.
void APLShellPopUp::ConsiderValidOptions(MRichEdit* control, int window_kind, int x, int y) {
  can_edit = can_watch = can_display = can_chart = can_copy = false;
  can_show_properties = can_break = has_help = can_localise = false;
  name_class = 15;
  symbol = 0;
  name.clear();
  line = -1;
  member_kind = -1;

  const int len = control->length();
  const SPoint32 image = control->GetImageLocation();
  // Nothing is found in an empty control or below the last line of text; the early return leaves
  // line at -1 and every flag false.
  const bool outside = len == 0 || y - image.v >= control->GetTextExtent().v;
  if (outside) return;
  int p = control->CharFromPoint(x, y);
  line = control->CharToLineNum(p);
  const char* text = control->GetPointerToText();
  auto brk = [&](int i) { return control->CheckWordBreak(text, i, len); };
  // A click on a break character just after a word is moved back one character onto it: for "abc "
  // a click at offset 3 searches from offset 2.
  if (p > 0 && brk(p)) --p;

  // Back to the word's start.
  bool dotted = false, quoted = false, paren = false;
  int start = p;
  while (start > 0) {
    const int c = start - 1;
    // A ⎕ preceded by '.' starts the word at the ⎕, so in "x.⎕nl" the word is "⎕nl" and the dot is
    // left out.
    if (in(text[c]) == kQuad && c > 0 && text[c - 1] == '.') {
      start = c;
      break;
    }
    if (text[c] == '.') {
      dotted = true;
      --start;
      continue;
    }
    // The break that ends the backward scan records whether it was a quote or a close parenthesis;
    // reaching offset 0 leaves both false.
    if (brk(c)) {
      quoted = text[c] == '\'';
      paren = text[c] == ')';
      break;
    }
    --start;
  }
  // Forward from the start.
  std::string word;
  // A dot at or after the click ends the word, so in "a.b.c" a click on b gives "a.b"; the word is
  // capped at 255 characters.
  for (int i = start; i < len && word.size() < 255; ++i) {
    if (text[i] == '.') {
      if (i >= p) {
        quoted = false;
        break;
      }
      dotted = true;
      word += '.';
      continue;
    }
    if (brk(i)) {
      // quoted survives only when the word also ends at a quote, so it means quotes on both sides.
      if (text[i] != '\'') quoted = false;
      break;
    }
    word += text[i];
  }
  if (word.empty()) {
    paren = false;
  } else if (quoted && letter(in(word[0]))) {
    // A ⎕WI property or method name: ⎕wi before it on the line.
    const int line_start = control->CharToLineStart(p);
    // Searches back from the click toward the line start for ⎕ followed by w/W and i/I; a match
    // marks the word with a leading "'".
    for (int i = p; i - 2 >= line_start; --i) {
      if (in(text[i - 2]) == kQuad && (text[i - 1] == 'w' || text[i - 1] == 'W') &&
          (text[i] == 'i' || text[i] == 'I')) {
        word = "'" + word;
        break;
      }
    }
  }
  // A word after ')' with only blanks and tabs before that parenthesis on its line gets a leading
  // ')'.
  if (paren && !word.empty()) {
    const int line_start = control->CharToLineStart(p);
    bool only_blanks = true;
    for (int i = line_start; i < start - 1; ++i)
      if (text[i] != ' ' && text[i] != '\t') only_blanks = false;
    if (only_blanks) word = ")" + word;
  }
  name = word;
  // With an empty word no classification runs and every command stays disabled.
  if (!name.empty()) Classify(window_kind, dotted);

  // Breakpoints depend only on the window and the line, not on the name: any line but the first of
  // a function window.
  if (in_function_window(window_kind) && line > 0) can_break = true;
  break_set = false;
}

void APLShellPopUp::Classify(int window_kind, bool dotted) {
  std::string page;
  // Help is looked up before the task checks, so it can be offered even when the task is busy or
  // the word is not a name.
  has_help = help_index_hook && help_index_hook(name, &page);
  APLTask* task = window->Task();
  // Without a task waiting for input the name stays class 15 and every task-based command stays
  // off.
  if (!task || !task->IsAwaitingInput()) return;
  const std::uint8_t first = in(name[0]);
  // Words marked with a leading "'" or ")" above, or starting with a digit, are not classified.
  if (!(name_start(first) || first == kQuad)) return;
  // Symbol lookup uses at most the first 100 internal characters.
  const std::string internal = internal_of(name).substr(0, 100);

  // Session windows and qualified names ask the task first; a dotted name it does not describe is
  // left unclassified, while an undotted session name falls through to the symbol table.
  if (window_kind == kind_session || dotted) {
    symbol = task->FindSymbol(internal);
    FullNameInformation info;
    if (name_information(task, name, &info)) {
      name = info.display_name.empty() ? name : info.display_name;
      can_edit = info.editable;
      can_chart = info.chartable;
      name_class = info.type;
      if (is_function_type(name_class) || name_class == SYM_CLASS) can_show_properties = true;
      if (name_class == SYM_VAR) can_show_properties = can_display = can_watch = can_copy = true;
      // The task's description decides here, at an input request of any
      // kind: only the text windows below are closed by the busy state.
      return;
    }
    if (dotted) return;
  }

  symbol = task->FindSymbol(internal);
  if (symbol) {
    const int type = task->GetSymbolType(symbol);
    // The local flag is kept apart before the mask leaves the bare type in name_class.
    const bool locked = (type & kSymLocalFlag) != 0;
    name_class = type & kSymTypeMask;
    if (is_function_type(name_class)) {
      can_show_properties = can_edit = true;
      // Bit 0x80 of the function flags withdraws editing while properties remain available.
      if (task->GetFunctionFlags(symbol) & 0x80) can_edit = false;
    } else if (name_class == SYM_VAR) {
      can_copy = can_display = can_show_properties = can_watch = true;
      can_chart = task->CanChartSymbol(symbol);
      can_edit = task->CanEditSymbol(symbol);
      // A variable whose type-rank has 14 in its low byte is not offered for display.
      if ((task->GetSymbolTypeRank(symbol) & 0xFF) == 14) can_display = false;
    } else if (name_class >= SYM_LABEL && name_class <= SYM_OPERAND) {
      can_show_properties = true;
    } else if (name_class == SYM_UNDEF) {
      can_show_properties = true;
      can_edit = !locked;
    } else if (name_class == SYM_CLASS) {
      can_show_properties = can_edit = true;
    }
  } else if (first == kQuad) {
    name_class = 9;
    can_show_properties = true;
  } else {
    name_class = 15;
    can_show_properties = can_edit = true;
  }
  // Localise is offered in function windows for variables, system variables and undefined names;
  // the busy check below does not clear it.
  if (in_function_window(window_kind) && (name_class == SYM_VAR || name_class == SYM_SYSVAR || name_class == SYM_UNDEF)) can_localise = true;
  // The early return in the task-description branch skips this check.
  if (task->GetWSState() & kPopupBusyBits)
    can_edit = can_watch = can_display = can_chart = can_copy = can_show_properties = false;
}

std::string APLShellPopUp::EditCaption() const {
  // The form is chosen by class only when properties apply; otherwise the name is treated as new.
  if (!can_edit) return "Can't edit";
  const std::string shown = font_text_to_unicode(munge_name_for_menu(name.c_str())).toStdString();
  const bool has_dot = name.find('.') != std::string::npos;
  const char* form = nullptr;
  if (can_show_properties) {
    if (name_class >= SYM_FN0 && name_class <= SYM_FN2)
      form = has_dot ? "Edit Method '%s'" : "Edit Function '%s'";
    else if (name_class == SYM_VAR)
      form = has_dot ? "Edit Property '%s'" : "Edit Variable '%s'";
    else if (name_class >= SYM_OP_FIRST && name_class <= SYM_OP_LAST)
      form = "Edit Operator '%s'";
    else if (name_class == SYM_UNDEF)
      form = "Edit '%s'";
    else if (name_class == SYM_CLASS)
      form = "Edit Class '%s'";
    else
      return "Can't edit";
  } else {
    form = has_dot ? "Edit new method '%s'" : "Edit new function '%s'";
  }
  // A name the symbol table does not hold yet is a new function.
  if (name_class == SYM_UNDEF && symbol == 0) form = has_dot ? "Edit new method '%s'" : "Edit new function '%s'";
  std::string out = form;
  // Every form holds exactly one "%s", so find always succeeds here.
  out.replace(out.find("%s"), 2, shown);
  return out;
}

void APLShellPopUp::DoEdit() {
  // Variables open in editor mode 1 and everything else in mode 0.
  if (name.empty() || !window->owner_shell) return;
  // A class would need the class editor, which this program does not have:
  // the general editor refuses what it cannot show.
  open_editor(window->owner_shell, name, name_class == SYM_VAR ? 1 : 0);
}

void APLShellPopUp::DoCopy() {
  APLTask* task = window->Task();
  // The value is found as an offset from wsBase, so a task without a workspace base copies
  // nothing.
  if (!task || !task->wsBase) return;
  char message[256] = {};
  // The value is found, laid out and copied in one hand-over of the
  // task's workspace: read after it, the task may have run on and moved it.
  const auto find = [task, this]() -> const std::uint8_t* {
    const WsObject value = task->GetNameWSEntry(name);
    // A zero entry means the name has no value, and the finder then answers null.
    return value ? task->wsBase + value : nullptr;
  };
  // Items that need laying out are laid out by the task in its workspace.
  write_array_to_clipboard(find, *task, message);
}

void APLShellPopUp::DoBreak() {
  // Only an edit window can toggle a stop line; in any other window this does nothing.
  if (auto* editor = dynamic_cast<TAPLEditWin*>(window)) editor->ToggleBreakpoint(line);
}

// ---------------------------------------------------------------- the window's side

void TAPLShellText::BuildPopupMenu() {
  // Adds a captioned action and routes its trigger to the given member function of this window.
  auto item = [this](const char* caption, void (TAPLShellText::*handler)()) {
    QAction* a = EditPopupMenu->addAction(QString::fromUtf8(caption));
    QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  EditPopEditItem = item("Open in Editor", &TAPLShellText::EditPopEditItemClick);
  EditPopDisplayItem = item("Open Display Window", &TAPLShellText::EditPopDisplayItemClick);
  EditPopWatchItem = item("Open Watch Window", &TAPLShellText::EditPopWatchItemClick);
  // Without clipboard arrays the copy item is never made, which is why ContentsMouseDown tests
  // EditPopCopyItem before using it.
  if (build_profile().has_clipboard_arrays)
    EditPopCopyItem = item("Copy Data to Clipboard", &TAPLShellText::EditPopCopyItemClick);
  EditPopChartItem = item("Display as Chart", &TAPLShellText::EditPopChartItemClick);
  EditPopPropertiesItem = item("Properties", &TAPLShellText::EditPopPropertiesItemClick);
  EditPopLocaliseItem = item("Localize", &TAPLShellText::EditPopLocaliseItemClick);
  EditPopHelpItem = item("Show Help", &TAPLShellText::EditPopHelpItemClick);
  EditPopupMenu->addSeparator();
  EditPopBreakpoint = item("Set Breakpoint", &TAPLShellText::EditPopBreakpointClick);
  QObject::connect(OpenEditItem, &QAction::triggered, this, [this] { OpenEditItemClick(); });
  QObject::connect(EditDisplayItem, &QAction::triggered, this, [this] { EditDisplayItemClick(); });
  QObject::connect(EditChartItem, &QAction::triggered, this, [this] { EditChartItemClick(); });
}

void TAPLShellText::ContentsMouseDown(int x, int y, const QPoint& global) {
  // The popup is made on the first right click and reused afterwards.
  if (!popup) popup = new APLShellPopUp(this);
  const int pos = Contents->CharFromPoint(x, y);
  // The caret moves to the click only when nothing is selected, so an existing selection survives
  // the right click.
  if (Contents->SelLength() == 0 && pos >= 0) Contents->SetInsertionPoint(pos, false);
  popup->ConsiderValidOptions(Contents, window_kind, x, y);
  const APLShellPopUp& p = *popup;
  EditPopEditItem->setEnabled(p.can_edit);
  EditPopWatchItem->setEnabled(p.can_watch);
  EditPopDisplayItem->setEnabled(p.can_display);
  EditPopChartItem->setEnabled(p.can_chart);
  if (EditPopCopyItem) EditPopCopyItem->setEnabled(p.can_copy);
  EditPopHelpItem->setEnabled(p.has_help);
  EditPopPropertiesItem->setEnabled(p.can_show_properties);
  EditPopBreakpoint->setEnabled(p.can_break);
  // Localise is never offered on the first line of the text.
  EditPopLocaliseItem->setEnabled(p.can_localise && p.line != 0);
  const std::string caption = p.EditCaption();
  // "Can't edit" also covers classes that have no edit form, even when can_edit was set.
  if (caption == "Can't edit") EditPopEditItem->setEnabled(false);
  // A single '&' would be taken as a menu mnemonic marker, so each one is doubled.
  EditPopEditItem->setText(QString::fromStdString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")));
  EditPopBreakpoint->setText(p.break_set ? QStringLiteral("Clear Breakpoint") : QStringLiteral("Set Breakpoint"));
  EditPopupMenu->popup(global);
}

void TAPLShellText::EditPopEditItemClick() {
  if (popup) popup->DoEdit();
}
void TAPLShellText::EditPopDisplayItemClick() {
  if (popup) popup->DoDisplay();
}
void TAPLShellText::EditPopWatchItemClick() {
  if (popup) popup->DoWatch();
}
void TAPLShellText::EditPopCopyItemClick() {
  if (popup) popup->DoCopy();
}
void TAPLShellText::EditPopChartItemClick() {
  if (popup) popup->DoChart();
}
void TAPLShellText::EditPopPropertiesItemClick() {
  int start = 0, end = 0;
  Contents->GetSelectionRange(start, end);
  // The selection is collapsed to its start before the properties command runs.
  Contents->SetSelectionRange(start, start);
  if (popup) popup->DoProperties();
}
void TAPLShellText::EditPopLocaliseItemClick() {
  if (popup) popup->DoLocalise();
}
void TAPLShellText::EditPopHelpItemClick() {
  if (popup) popup->DoHelp();
}
void TAPLShellText::EditPopBreakpointClick() {
  if (popup) popup->DoBreak();
}

bool TAPLShellText::SelectionIsEditableObject(std::string* name, bool for_display, bool* chartable, int* kind) {
  name->clear();
  *kind = 0;
  *chartable = false;
  APLTask* task = Task();
  const int length = Contents->SelLength();
  // Only a selection of 1 to 100 characters is considered, and only while the task waits for
  // input.
  if (length < 1 || length > 100 || !task || !task->IsAwaitingInput()) return false;
  std::string sel(static_cast<std::size_t>(length) + 1, '\0');
  // The buffer is trimmed to the character count GetSelTextBuf reports.
  sel.resize(static_cast<std::size_t>(Contents->GetSelTextBuf(sel.data(), length + 1)));
  std::size_t i = 0;
  while (i < sel.size() && (sel[i] == ' ' || sel[i] == '\t')) ++i;
  std::string word;
  for (; i < sel.size() && sel[i] != ' ' && sel[i] != '\t' && sel[i] != '\r' && sel[i] != '\n'; ++i) {
    const std::uint8_t c = in(sel[i]);
    const bool first = word.empty();
    if (!(name_start(c) || (!first && (digit(c) || c == kUnderscore || c == kHighMinus || sel[i] == '.'))))
      return false;
    word += sel[i];
  }
  // Only blanks may follow the word: " abc " passes, "a b" fails.
  for (; i < sel.size(); ++i)
    if (sel[i] != ' ' && sel[i] != '\t' && sel[i] != '\r' && sel[i] != '\n') return false;
  if (word.empty()) return false;
  FullNameInformation info;
  if (!name_information(task, word, &info)) return false;
  *name = info.display_name.empty() ? word : info.display_name;
  *chartable = info.chartable;
  const int t = info.type;
  // Functions give kind 3, variables 2, operators 4, classes 9 and undefined names 0; any other
  // type fails with kind -1.
  if (t >= SYM_FN0 && t <= SYM_FN2)
    *kind = 3;
  else if (t == SYM_VAR)
    *kind = 2;
  else if (t >= SYM_OP_FIRST && t <= SYM_OP_LAST)
    *kind = 4;
  else if (t == SYM_CLASS)
    *kind = 9;
  else if (t == SYM_UNDEF)
    *kind = 0;
  else {
    *kind = -1;
    return false;
  }
  // A build profile that edits variables only as text edits character matrices alone.
  if (*kind == 2) return info.editable && (for_display || build_profile().edits_any_variable || info.text_variable);
  // Non-variables are never offered for display; for editing they need only the task's editable
  // flag.
  return for_display ? false : info.editable;
}

void TAPLShellText::OpenEditItemClick() {
  if (!owner_shell) return;
  std::string name;
  bool chartable = false;
  int kind = 0;
  if (SelectionIsEditableObject(&name, false, &chartable, &kind)) {
    // When the selection is not an editable name, or the editor does not open, the Edit dialog is
    // shown instead.
    if (open_editor(owner_shell, name, kind == 2 ? 1 : 0)) return;
  }
  TAPLEditDialog* d = nullptr;
  try {
    d = new TAPLEditDialog(this);
  } catch (const std::bad_alloc&) {
    out_of_memory(build_profile().edit_failure_text, 2);
    return;
  }
  // The dialog is modal and is deleted as soon as it returns.
  RunModal(d);
  delete d;
}

void TAPLShellText::EditDisplayItemClick() {
  if (!owner_shell) return;
  std::string name;
  bool chartable = false;
  int kind = 0;
  // Only a variable goes straight to a display window; anything else opens the display dialog.
  if (SelectionIsEditableObject(&name, true, &chartable, &kind) && kind == 2) {
    // The display window refuses every variable here: made and gone unseen.
    TAPLDisplay* w = nullptr;
    try {
      w = new TAPLDisplay(owner_shell->session_window);
    } catch (const std::bad_alloc&) {
      out_of_memory("Cannot open display window", 2);
      return;
    }
    if (w->DisplaySymbol(name, 0) != 0) delete w;
    return;
  }
  TAPLDisplayDlg* d = nullptr;
  try {
    d = new TAPLDisplayDlg(this);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot open display window", 2);
    return;
  }
  RunModal(d);
  delete d;
}

void TAPLShellText::EditChartItemClick() {
  // The chart windows lie above this library: the program installs the hook.
  if (!owner_shell || !chart_command_hook) return;
  std::string name;
  bool chartable = false;
  int kind = 0;
  // The hook gets the name only for a chartable variable and an empty string otherwise.
  if (SelectionIsEditableObject(&name, true, &chartable, &kind) && kind == 2 && chartable)
    chart_command_hook(this, name);
  else
    chart_command_hook(this, std::string());
}

void TAPLShellText::SearchMenuItemClick() {
  // Search is available only in profiles with workspace search; the shared dialog is pointed at
  // this window before it is activated.
  if (!build_profile().has_workspace_search) return;
  TAPLSearchDialog* d = search_dialog();
  d->find_target = this;
  d->FormActivate();
  RunModal(d);
}

}  // namespace zema
