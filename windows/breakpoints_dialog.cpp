/*
 * Builds the modal Breakpoints dialog. At construction, FillList walks the task's function names,
 * reads each function's stop-line flags and text, and adds one entry for every stopped line. Clear
 * and Clear All only move entries' text into a hidden list; the task's stops change only when
 * OKBtnClick parses each hidden entry back into a name and a line, calls SetStop, and broadcasts
 * the change. SetEnabledState follows every change to the visible list.
 * install_breakpoints_command makes a session window open this dialog modally and delete it
 * afterwards.
 */
#include "windows/breakpoints_dialog.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "windows/session_window.h"

namespace zema {

namespace {

constexpr int kMaxName = 100;
constexpr int kMaxLines = 1000;
constexpr std::size_t kMaxEntry = 200;

// Only symbols whose type is a function type can carry stop lines, so no other symbol gets
// entries.
bool takes_stops(int type_byte) { return is_function_type(symbol_type_of(type_byte)); }

}  // namespace

TAPLBreakpointsDlg::TAPLBreakpointsDlg(TAPLShellWindow* owner) : TAPLStdDialog(owner) {
  setObjectName("APLBreakpointsDlg");
  setWindowTitle(QStringLiteral("Breakpoints"));
  resize(324, 240);
  setMinimumSize(320, 240);
  auto* row = new QHBoxLayout(body());
  ListBoxBreaks = new QListWidget(body());
  ListBoxBreaks->setSelectionMode(QAbstractItemView::MultiSelection);
  ListBoxBreaks->setFont(apl_dialog_font());
  row->addWidget(ListBoxBreaks, 1);
  auto* buttons = new QVBoxLayout;
  ClearBtn = new QPushButton(QStringLiteral("&Clear"), body());
  ClearAllBtn = new QPushButton(QStringLiteral("C&lear All"), body());
  buttons->addWidget(ClearBtn);
  buttons->addWidget(ClearAllBtn);
  buttons->addStretch(1);
  row->addLayout(buttons);
  // This list is parented to the dialog and never shown; it holds the text of cleared entries
  // until OK.
  ListBoxHiddenDelete = new QListWidget(this);
  ListBoxHiddenDelete->hide();
  QObject::connect(ListBoxBreaks, &QListWidget::itemSelectionChanged, this, [this] { ListBoxBreaksClick(); });
  QObject::connect(ClearBtn, &QPushButton::clicked, this, [this] { ClearBtnClick(); });
  QObject::connect(ClearAllBtn, &QPushButton::clicked, this, [this] { ClearAllBtnClick(); });
  // Removes the base dialog's connections from OK to this dialog, so that OK runs OKBtnClick,
  // which closes the dialog itself with done(1).
  OKBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  // Without an owner there is no shell, and FillList then adds nothing.
  shell = owner ? owner->owner_shell : nullptr;
  FillList();
  SetEnabledState();
}

void TAPLBreakpointsDlg::FillList() {
  APLTask* task = shell ? shell->task() : nullptr;
  if (!task) return;
  int width = 0;
  // CountNames reports how many functions there are and a fixed name width; ListNames then fills
  // count × width blank-padded names into a buffer one byte longer.
  const int count = task->CountNames(kObjectFunction, &width);
  if (count <= 0 || width <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(count) * static_cast<std::size_t>(width) + 1, ' ');
  if (task->ListNames(kObjectFunction, names.data(), static_cast<int>(names.size()), count, width) != 0) return;
  for (int i = 0; i < count; ++i) {
    std::string name(names.data() + static_cast<std::size_t>(i) * width, static_cast<std::size_t>(width));
    // A name ends at its first blank; for example, "FOO     " at width 8 becomes "FOO".
    if (const auto blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    if (name.size() > kMaxName) name.resize(kMaxName);
    std::string internal_name(name.size(), '\0');
    // FindSymbol is given internal characters, while GetStopLines and GetObject below receive the
    // font-coded name.
    for (std::size_t k = 0; k < name.size(); ++k) internal_name[k] = static_cast<char>(fontin(static_cast<unsigned char>(name[k])));
    const SymbolEntry entry = task->FindSymbol(internal_name);
    // A function is skipped if the name is not found, is not a function type, or reports negative
    // function flags.
    if (!entry || !takes_stops(task->GetSymbolType(entry)) || task->GetFunctionFlags(entry) < 0) continue;
    std::vector<char> flags(kMaxLines, 0);
    bool* lines = reinterpret_cast<bool*>(flags.data());
    if (task->GetStopLines(name, lines, kMaxLines) != 0) continue;
    std::string text;
    bool fetched = false, have_text = false;
    for (int j = 0; j < kMaxLines; ++j) {
      if (!lines[j]) continue;
      // The function's text is fetched once, and only when the function has at least one stop; if
      // the fetch fails or the text is empty, every stop line of that function is skipped.
      if (!fetched) {
        fetched = true;
        FixTime time;
        WorkspaceQueries* queries = task;
        have_text = queries->GetObject(name, false, &text, &time) != -1 && !text.empty();
      }
      if (!have_text) continue;
      // Line j of the text, counted by carriage returns.
      std::size_t start = 0;
      // Skips j carriage returns. For example, with j = 2 in "F\rA←1\rB←2", start lands after the
      // second CR and the line is "B←2".
      for (int k = 0; k < j && start != std::string::npos; ++k) {
        start = text.find('\r', start);
        if (start != std::string::npos) ++start;
      }
      // A stop line beyond the end of the text gets no entry.
      if (start == std::string::npos) continue;
      const std::size_t end = text.find('\r', start);
      std::string entry_text = name + "[" + std::to_string(j) + "] ";
      // For example, "FOO[3] " is 7 characters, so 7 blanks bring it to 14 before the line's text
      // is appended.
      if (entry_text.size() < 14) entry_text.resize(14, ' ');
      entry_text += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (entry_text.size() > kMaxEntry) entry_text.resize(kMaxEntry);
      ListBoxBreaks->addItem(font_text_to_unicode(entry_text));
    }
  }
}

void TAPLBreakpointsDlg::SetEnabledState() {
  ClearAllBtn->setEnabled(ListBoxBreaks->count() > 0);
  ClearBtn->setEnabled(!ListBoxBreaks->selectedItems().isEmpty());
}

void TAPLBreakpointsDlg::ClearBtnClick() {
  // The loop walks backwards so that removing a row does not shift the indices of rows not yet
  // visited.
  for (int i = ListBoxBreaks->count() - 1; i >= 0; --i) {
    if (!ListBoxBreaks->item(i)->isSelected()) continue;
    ListBoxHiddenDelete->addItem(ListBoxBreaks->item(i)->text());
    delete ListBoxBreaks->takeItem(i);
  }
  SetEnabledState();
}

void TAPLBreakpointsDlg::ClearAllBtnClick() {
  for (int i = 0; i < ListBoxBreaks->count(); ++i) ListBoxHiddenDelete->addItem(ListBoxBreaks->item(i)->text());
  ListBoxBreaks->clear();
  SetEnabledState();
}

void TAPLBreakpointsDlg::OKBtnClick() {
  APLTask* task = shell ? shell->task() : nullptr;
  for (int i = 0; i < ListBoxHiddenDelete->count(); ++i) {
    // Converts the entry back into the font-coded text that FillList built it from.
    const std::string entry = unicode_to_font_text(ListBoxHiddenDelete->item(i)->text());
    const auto bracket = entry.find('[');
    if (bracket == std::string::npos) {
      // Returning here keeps the dialog open; stops for entries processed before this one have
      // already been cleared.
      ShowMessageBox("Could not clear breakpoints - function not found", "ZEMA Error", 16);
      return;
    }
    // The name is everything before "[", at most 100 characters. atoi reads the digits after "["
    // and stops at "]", so "FOO[3] …" gives FOO and 3.
    std::string name = entry.substr(0, std::min<std::size_t>(bracket, kMaxName));
    const int line = std::atoi(entry.c_str() + bracket + 1);
    if (task) {
      WorkspaceQueries* queries = task;
      queries->SetStop(name, line, false);
    }
    if (shell) shell->BroadcastMsg(kind_any, msg_breakpoints_changed, line, name.data());
  }
  // done(1) closes the dialog as accepted once every cleared entry has been processed.
  done(1);
}

void install_breakpoints_command(TAPLSessionWin* window) {
  // If construction fails for lack of memory, the failure is reported and nothing is shown;
  // otherwise the dialog is run modally and then deleted.
  window->show_breakpoints = [](TAPLSessionWin* from) {
    TAPLBreakpointsDlg* d = nullptr;
    try {
      d = new TAPLBreakpointsDlg(from);
    } catch (const std::bad_alloc&) {
      out_of_memory("Cannot create breakpoints dialog", 2);
      return;
    }
    RunModal(d);
    delete d;
  };
}

}  // namespace zema
