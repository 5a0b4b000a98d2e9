// The edit dialog, the display chooser and display window, the workspace
// search dialog and its results window.
#include "host/build_profile.h"
#include "windows/edit_dialogs.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>

#include <algorithm>
#include <new>
#include <vector>

#include "components/rich_edit.h"
#include "host/charset.h"
#include "host/task.h"
#include "platform/busy_cover.h"

namespace zema {

namespace {

// Turns display-font characters into the Unicode text the widgets show.
QString shown(const std::string& display) { return font_text_to_unicode(display); }

// The reverse of shown: each Unicode character is mapped to its internal code, then to its
// display-font character. There is exactly one output byte per QChar, so the length is kept.
std::string display_of(const QString& text) {
  std::string out;
  for (QChar c : text) {
    const std::uint8_t i = convert_from_unicode(c.unicode());
    out += static_cast<char>(fontout(i));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- edit dialog

TAPLEditDialog::TAPLEditDialog(TAPLShellText* owner) : TAPLStdDialog(owner) {
  setWindowTitle(QStringLiteral("Edit Select"));
  resize(386, 291);
  setMinimumSize(300, 220);
  // The list spans rows 1 to 3 of column 0, with the three kind buttons beside it in column 1. The
  // name label and name field span both columns below.
  auto* grid = new QGridLayout(body());
  ListLabel = new QLabel(QStringLiteral("Select  one or more existing objects:"), body());
  ListLabel->setWordWrap(true);
  grid->addWidget(ListLabel, 0, 0, 1, 2);
  lb_names = new QListWidget(body());
  lb_names->setSelectionMode(QAbstractItemView::MultiSelection);
  lb_names->setFont(apl_dialog_font());
  grid->addWidget(lb_names, 1, 0, 3, 1);
  rb_function = new QRadioButton(QStringLiteral("&Function/Operator"), body());
  rb_variable = new QRadioButton(QString::fromUtf8(build_profile().edit_dialog_variable), body());
  rb_class = new QRadioButton(QStringLiteral("Class"), body());
  // The Class button is shown only when the build profile has classes, so in other builds only two
  // kinds can be picked.
  rb_class->setVisible(build_profile().has_classes);
  rb_function->setChecked(true);
  grid->addWidget(rb_function, 1, 1);
  grid->addWidget(rb_variable, 2, 1);
  grid->addWidget(rb_class, 3, 1);
  NameLabel = new QLabel(QStringLiteral("Or type in a name:"), body());
  grid->addWidget(NameLabel, 4, 0, 1, 2);
  ed_name = new QLineEdit(body());
  ed_name->setFont(apl_dialog_font());
  grid->addWidget(ed_name, 5, 0, 1, 2);
  QObject::connect(rb_function, &QRadioButton::clicked, this, [this] { rb_functionClick(); });
  QObject::connect(rb_variable, &QRadioButton::clicked, this, [this] { rb_variableClick(); });
  QObject::connect(rb_class, &QRadioButton::clicked, this, [this] { rb_classClick(); });
  QObject::connect(lb_names, &QListWidget::itemSelectionChanged, this, [this] { lb_namesClick(); });
  QObject::connect(lb_names, &QListWidget::itemDoubleClicked, this, [this] { lb_namesDblClick(); });
  QObject::connect(ed_name, &QLineEdit::textChanged, this, [this] { ed_nameChange(); });
  // Drops the standard dialog's own OK connections to this dialog, so that OK runs OKBtnClick,
  // which opens the editors before closing.
  OKBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });

  // The shell must be set before populate_list_box, which reaches the task through it. With no
  // owner the list stays empty.
  shell = owner ? owner->owner_shell : nullptr;
  populate_list_box();
  ed_name->setFocus();
  // OK stays disabled until a name is typed or selected.
  OKBtn->setEnabled(false);
  filling_name = false;
}

void TAPLEditDialog::populate_list_box() {
  // Refilling is no choice of the user's: the selection it drops leaves the
  // name field as it is.
  const QSignalBlocker block(lb_names);
  lb_names->clear();
  // With no shell or no task, the list is left empty.
  APLTask* task = shell ? shell->task() : nullptr;
  if (!task) return;
  int width = 0;
  // CountNames gives the number of names and the fixed width of each entry. The buffer holds count
  // × width bytes plus one; for example, 3 names of width 10 need 31 bytes.
  const int count = task->CountNames(list_kind, &width);
  if (count <= 0 || width <= 0) return;
  std::vector<char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(width) + 1);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot fetch list of functions", 2);
    return;
  }
  // A nonzero result from ListNames leaves the list empty.
  if (task->ListNames(list_kind, buffer.data(), static_cast<int>(buffer.size()), count, width) != 0) return;
  for (int i = 0; i < count; ++i) {
    // Each entry is `width` characters padded with blanks. At most 100 are taken and then cut at
    // the first blank, so "FOO" followed by seven blanks becomes "FOO". An entry that is all
    // blanks adds no item.
    std::string name(buffer.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width),
                     static_cast<std::size_t>(std::min(width, 100)));
    if (const auto blank = name.find(' '); blank != std::string::npos) name.resize(blank);
    if (!name.empty()) lb_names->addItem(shown(name));
  }
}

void TAPLEditDialog::SetKind(int kind) {
  // Choosing the kind already shown neither refills the list nor drops its selection.
  if (kind == list_kind) return;
  list_kind = kind;
  populate_list_box();
}

void TAPLEditDialog::lb_namesClick() {
  // Set while the field is written, so that ed_nameChange, triggered by setText, keeps the list
  // selection.
  filling_name = true;
  QString text;
  // Selected names are joined in list order with single blanks; e.g. selecting A and C of A, B, C
  // gives "A C".
  for (int i = 0; i < lb_names->count(); ++i) {
    if (!lb_names->item(i)->isSelected()) continue;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += lb_names->item(i)->text();
  }
  ed_name->setText(text);
  OKBtn->setEnabled(!text.isEmpty());
  filling_name = false;
}

void TAPLEditDialog::ed_nameChange() {
  // Only a change typed by the user clears the list selection. Signals are blocked so that
  // lb_namesClick does not rewrite the field it came from.
  if (filling_name) return;
  {
    const QSignalBlocker block(lb_names);
    lb_names->clearSelection();
  }
  OKBtn->setEnabled(!ed_name->text().isEmpty());
}

void TAPLEditDialog::OKBtnClick() {
  const QString text = ed_name->text();
  if (text.isEmpty()) return;
  // The default position is restored at the end, so the cascade offsets used for this batch do not
  // persist.
  const int saved_x = pref_number("edit_win_default_x"), saved_y = pref_number("edit_win_default_y");
  const QRect screen = screen_client_rect();
  const QStringList names = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& n : names) {
    // Each blank-separated name is converted to display-font characters and cut to the build's
    // name limit.
    const std::string name = display_of(n).substr(0, static_cast<std::size_t>(build_profile().edit_name_limit));
    if (!shell) break;
    const int open = shell->FindNamedEditWindow(name);
    // A name already open in an editor brings that editor forward instead of opening a second one.
    if (open >= 0) {
      shell->ActivateWindow(open, nullptr);
      continue;
    }
    int x = pref_number("edit_win_default_x"), y = pref_number("edit_win_default_y");
    // A default position off the screen, or within 16 pixels of its bottom or right edge, is reset
    // to the top or left edge. With a screen top of 0 and bottom of 767, y = 760 exceeds 752 and
    // becomes 0.
    if (y < screen.top() || y > screen.bottom() + 1 - 16) set_pref_number("edit_win_default_y", y = screen.top());
    if (x < screen.left() || x > screen.right() + 1 - 16) set_pref_number("edit_win_default_x", x = screen.left());
    TAPLEditWin* w = nullptr;
    try {
      w = make_edit_window_for(shell->session_window, shell, name, list_kind);
    } catch (const std::bad_alloc&) {
      out_of_memory(build_profile().edit_failure_text, 2);
      break;
    }
    // When OpenEditWindow returns nonzero, the window is deleted and the next name is tried.
    if (w->OpenEditWindow(name, list_kind, shell) != 0) {
      delete w;
      continue;
    }
    w->show();
    // Each opened editor moves the next one 16 pixels right and down, so a batch of editors
    // cascades.
    set_pref_number("edit_win_default_x", x + 16);
    set_pref_number("edit_win_default_y", y + 16);
  }
  set_pref_number("edit_win_default_x", saved_x);
  set_pref_number("edit_win_default_y", saved_y);
  // Closes with 1 even when no editor was opened.
  done(1);
}

// ---------------------------------------------------------------- display

TAPLDisplay::TAPLDisplay(QWidget* owner) : TAPLShellText(owner) {
  setWindowTitle(QStringLiteral("Display"));
  window_kind = kind_display;
  StatusKB->setEnabled(true);
  // The contents are read-only. The window is placed from the watch window's defaults only when
  // their width is positive.
  Contents->SetReadOnly(true);
  if (pref_number("watch_win_default_w") > 0) {
    move(pref_number("watch_win_default_x"), pref_number("watch_win_default_y"));
    resize(pref_number("watch_win_default_w"), pref_number("watch_win_default_h"));
  }
  Contents->SetText(std::string());
  Contents->setCursor(Qt::ArrowCursor);
}

TAPLDisplayDlg::TAPLDisplayDlg(TAPLShellText* owner)
    : TAPLVariableChooser(owner, QStringLiteral("Display Selector"),
                          QStringLiteral("Select one or more variables to display:"), "Cannot display variable",
                          [](APLTask* task, SymbolEntry entry) {
                            // The chooser offers only the symbols whose type is SYM_VAR.
                            return symbol_type_of(task->GetSymbolType(entry)) == SYM_VAR;
                          }) {
  setFixedSize(321, 242);
}

bool TAPLDisplayDlg::OpenVariable(const QString& name) {
  auto* w = new TAPLDisplay(shell ? shell->session_window : nullptr);
  w->owner_shell = shell;
  // True when DisplaySymbol returns 0. Otherwise the window is detached from the shell, deleted,
  // and false is returned.
  if (w->DisplaySymbol(display_of(name), 0) == 0) return true;
  w->owner_shell = nullptr;
  delete w;
  return false;
}

// ---------------------------------------------------------------- workspace search

TAPLSearchDialog* APLSearchDialog = nullptr;

// The dialog is made on first use and the same one is returned afterwards.
TAPLSearchDialog* search_dialog() {
  if (!APLSearchDialog) APLSearchDialog = new TAPLSearchDialog();
  return APLSearchDialog;
}

TAPLSearchDialog::TAPLSearchDialog(QWidget* owner) : TAPLFindDialog(owner) {
  setWindowTitle(QStringLiteral("Search in Workspace"));
  EditReplace->hide();
  LabelReplace->hide();
  StaticStatus->hide();
  GroupBoxDirection->hide();
  GroupBoxWrap->hide();
  ReplaceBtn->hide();
  ReplaceAllBtn->hide();
  HelpBtn->show();
  LabelFind->setText(QStringLiteral("Find in all unlocked functions/operators/methods:"));
  OKBtn->setText(QStringLiteral("&Find All"));
  // As in the edit dialog, the inherited connections are dropped: Find All runs FindAllClick and
  // Cancel closes with 2.
  OKBtn->disconnect(this);
  CancelBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { FindAllClick(); });
  QObject::connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
  // 492 wide, 130 high whatever the width.
  setMinimumHeight(130);
  // Equal minimum and maximum heights fix the height at 130 while the width stays free.
  setMaximumHeight(130);
  resize(492, 130);
  PlaceControls();
  EditFind->setFocus();
}

void TAPLSearchDialog::PlaceControls() {
  const int margin = 8, gap = 6;
  // Find All and Cancel from the top of a column at the right, Help at
  // its bottom.
  int bw = 80, bh = 0;
  // All three buttons share the widest and tallest size hint, at least 80 wide. With 80-wide
  // buttons in a 492-wide dialog, the column starts at x = 404, and the text column is 404 − 16 =
  // 388 wide.
  for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) {
    bw = std::max(bw, b->sizeHint().width());
    bh = std::max(bh, b->sizeHint().height());
  }
  const int bx = width() - margin - bw;
  OKBtn->setGeometry(bx, margin, bw, bh);
  CancelBtn->setGeometry(bx, margin + bh + gap, bw, bh);
  HelpBtn->setGeometry(bx, height() - margin - bh, bw, bh);
  // The label over the find text, the check boxes under it.
  const int fw = bx - 2 * margin;
  const int lh = LabelFind->sizeHint().height();
  LabelFind->setGeometry(margin, margin, fw, lh);
  int y = margin + lh + 4;
  const int eh = EditFind->sizeHint().height();
  EditFind->setGeometry(margin, y, fw, eh);
  y += eh + gap;
  for (QCheckBox* c : {CheckBoxWholeWord, CheckBoxCaseSensitive, CheckBoxRegex}) {
    // Missing check boxes are skipped; the others are stacked 2 pixels apart.
    if (!c) continue;
    const int ch = c->sizeHint().height();
    c->setGeometry(margin, y, fw, ch);
    y += ch + 2;
  }
}

void TAPLSearchDialog::FindAllClick() {
  // The results window belongs to the shell of the window being searched; with none it has no
  // owner and joins no shell.
  APLShell* shell = find_target ? find_target->owner_shell : nullptr;
  TAPLSearchResults* w = nullptr;
  try {
    w = new TAPLSearchResults(shell ? shell->session_window : nullptr);
    if (shell) shell->AddWindowToShell(w);
    w->show();
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot complete search", 2);
    done(1);
    return;
  }
  // Remembers the most recent results window.
  last_ = w;
  w->DoSearch(FindText(), Regex(), WholeWord(), CaseSensitive());
  done(1);
}

TAPLSearchResults::TAPLSearchResults(QWidget* owner) : TAPLEditWin(owner) {
  owns_title = false;
  window_kind = kind_search_results;
  setWindowTitle(QStringLiteral("Search results"));
  SetWindowTitle("Search results");

  // The editor's body moves onto the left panel; the results go right.
  QWidget* old = takeCentralWidget();
  Splitter = new QSplitter(Qt::Horizontal, this);
  EditorPanel = old;
  EditorPanel->setParent(Splitter);
  Splitter->addWidget(EditorPanel);
  ResultsPanel = new QWidget(Splitter);
  auto* right = new QVBoxLayout(ResultsPanel);
  SummaryLabel = new QLabel(QStringLiteral("No matches"), ResultsPanel);
  right->addWidget(SummaryLabel);
  ListBoxResults = new QListWidget(ResultsPanel);
  ListBoxResults->setFont(apl_dialog_font());
  ListBoxResults->setUniformItemSizes(true);
  right->addWidget(ListBoxResults, 1);
  auto* arrows = new QHBoxLayout();
  ButtonUp = new QPushButton(QStringLiteral("Up"), ResultsPanel);
  ButtonDown = new QPushButton(QStringLiteral("Down"), ResultsPanel);
  arrows->addWidget(ButtonUp);
  arrows->addWidget(ButtonDown);
  right->addLayout(arrows);
  LabelReplace = new QLabel(QStringLiteral("Replace with:"), ResultsPanel);
  right->addWidget(LabelReplace);
  EdReplace = new QLineEdit(ResultsPanel);
  EdReplace->setFont(apl_dialog_font());
  right->addWidget(EdReplace);
  ButtonReplace = new QPushButton(QStringLiteral("&Replace"), ResultsPanel);
  right->addWidget(ButtonReplace);
  Splitter->addWidget(ResultsPanel);
  setCentralWidget(Splitter);
  QObject::connect(ButtonUp, &QPushButton::clicked, this, [this] { ButtonUpClick(); });
  QObject::connect(ButtonDown, &QPushButton::clicked, this, [this] { ButtonDownClick(); });
  QObject::connect(ButtonReplace, &QPushButton::clicked, this, [this] { ButtonReplaceClick(); });
  QObject::connect(ListBoxResults, &QListWidget::itemClicked, this, [this] { ListBoxResultsClick(); });
  // Watched so that focus entering the text pane disables Replace (see eventFilter).
  Contents->installEventFilter(this);
  StatusHdr->clear();
}

void TAPLSearchResults::DoSearch(const std::string& text, bool regex, bool whole_word, bool case_sensitive) {
  (void)text, (void)regex, (void)whole_word, (void)case_sensitive;
  // A new search starts with no hits and none selected, so at the next ready both Up and Down stay
  // disabled.
  hit_count = 0;
  selected_hit = -1;
}

void TAPLSearchResults::AcceptMsg(int msg, int arg, void* ptr) {
  // While busy, the text and the list show a wait cursor under a busy cover. The list, text,
  // gutter, Up and Down are disabled; the replace field and button are left as they are.
  if (msg == msg_apl_busy) {
    for (QWidget* w : {static_cast<QWidget*>(Contents), static_cast<QWidget*>(ListBoxResults)}) {
      w->setCursor(Qt::WaitCursor);
      // Disabled below, it would show no hourglass of its own.
      set_busy_cover(w, true);
    }
    for (QWidget* w : {static_cast<QWidget*>(ListBoxResults), static_cast<QWidget*>(Contents),
                       static_cast<QWidget*>(LineNums), static_cast<QWidget*>(ButtonUp),
                       static_cast<QWidget*>(ButtonDown)})
      w->setEnabled(false);
    return;
  }
  if (msg == msg_apl_ready) {
    Contents->unsetCursor();
    ListBoxResults->unsetCursor();
    set_busy_cover(Contents, false);
    set_busy_cover(ListBoxResults, false);
    ListBoxResults->setEnabled(true);
    Contents->setEnabled(true);
    LineNums->setEnabled(true);
    // Down needs a later hit and Up an earlier one. With 5 hits and hit 4 selected, 4 < 4 fails,
    // so Down is disabled and Up enabled.
    ButtonDown->setEnabled(selected_hit < hit_count - 1);
    ButtonUp->setEnabled(selected_hit > 0);
    return;
  }
  TAPLEditWin::AcceptMsg(msg, arg, ptr);
}

bool TAPLSearchResults::eventFilter(QObject* watched, QEvent* e) {
  // The event is still passed on to the editor's filter after Replace is disabled.
  if (watched == Contents && e->type() == QEvent::FocusIn) ButtonReplace->setEnabled(false);
  return TAPLEditWin::eventFilter(watched, e);
}

}  // namespace zema

