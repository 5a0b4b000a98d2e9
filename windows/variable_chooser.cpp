/*
 * Lets the user pick variables from a list and opens a window for each one picked. The constructor
 * walks the owner's task symbol table and lists the names that `listed` accepts. Each selection
 * change enables or disables OK. OK, or a double-click, runs OKBtnClick. For each selected name it
 * writes a staggered place into the watch_win_default_x/y settings and then calls the subclass's
 * OpenVariable. Afterwards it puts the settings back.
 */
#include "windows/variable_chooser.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdint>
#include <new>
#include <string>

#include "components/display_text.h"
#include "host/charset.h"
#include "windows/shell.h"

namespace zema {

TAPLVariableChooser::TAPLVariableChooser(TAPLShellWindow* owner, const QString& title, const QString& prompt,
                                         const char* failure, const Listed& listed)
    : TAPLStdDialog(owner), failure_(failure) {
  setWindowTitle(title);
  auto* column = new QVBoxLayout(body());
  PromptLabel = new QLabel(prompt, body());
  column->addWidget(PromptLabel);
  VariableList = new QListWidget(body());
  VariableList->setSelectionMode(QAbstractItemView::MultiSelection);
  VariableList->setSortingEnabled(true);
  VariableList->setFont(apl_dialog_font());
  column->addWidget(VariableList, 1);
  QObject::connect(VariableList, &QListWidget::itemSelectionChanged, this, [this] { VariableListClick(); });
  QObject::connect(VariableList, &QListWidget::itemDoubleClicked, this, [this] { VariableListDblClick(); });
  // Removes every connection from OK to this dialog, so that a click runs only OKBtnClick.
  OKBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  OKBtn->setEnabled(false);

  shell = owner ? owner->owner_shell : nullptr;
  APLTask* task = shell ? shell->task() : nullptr;
  if (!task) return;
  task->OpenSymbolTable();
  // The walk ends when GetNextSymbol returns an entry that tests false.
  while (const SymbolEntry entry = task->GetNextSymbol()) {
    if (!listed(task, entry)) continue;
    std::string name = task->GetSymbolName(entry);
    // Each byte of the name goes through fontout before font_text_to_unicode turns the whole name
    // into a QString.
    for (char& c : name) c = static_cast<char>(fontout(static_cast<std::uint8_t>(c)));
    VariableList->addItem(font_text_to_unicode(name));
  }
  task->CloseSymbolTable();
}

void TAPLVariableChooser::VariableListClick() { OKBtn->setEnabled(!VariableList->selectedItems().isEmpty()); }

void TAPLVariableChooser::OKBtnClick() {
  const int saved_x = pref_number("watch_win_default_x"), saved_y = pref_number("watch_win_default_y");
  const QRect screen = screen_client_rect();
  int x = saved_x, y = saved_y;
  for (int i = 0; i < VariableList->count(); ++i) {
    if (!VariableList->item(i)->isSelected()) continue;
    // The place wraps to the top edge once it is above the screen or within 16 pixels of the
    // bottom. With top 0 and bottom 767, any y above 752 becomes 0.
    if (y < screen.top() || y > screen.bottom() + 1 - 16) y = screen.top();
    if (x < screen.left() || x > screen.right() + 1 - 16) x = screen.left();
    set_pref_number("watch_win_default_x", x);
    set_pref_number("watch_win_default_y", y);
    try {
      // A refused name does not advance x and y, so the next name gets the same place.
      if (!OpenVariable(VariableList->item(i)->text())) continue;
    } catch (const std::bad_alloc&) {
      out_of_memory(failure_, 2);
      // No more windows are made, but the loop still falls through to restore the settings.
      break;
    }
    x += 16;
    y += 16;
  }
  set_pref_number("watch_win_default_x", saved_x);
  set_pref_number("watch_win_default_y", saved_y);
  done(1);
}

}  // namespace zema
