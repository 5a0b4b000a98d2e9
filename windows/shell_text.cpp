/*
 * Builds a session-manager text window: a rich-edit text pane above a 16-pixel strip that holds a
 * keyboard-state label, a horizontal scroll bar and a size grip, plus Edit and Tools menus and a
 * keyboard popup menu. One helper lambda binds each menu action to a member handler. The text
 * pane's change callbacks feed the window's undo chain, and event filters on the pane and the
 * label turn right-clicks and label clicks into popups. Window messages update the label, the font
 * size and the quick-symbol caret, and every other message goes to TAPLShellWindow. Both closing
 * and destruction detach the pane callbacks and the shared find dialogs from this window.
 */
#include "host/build_profile.h"
#include "windows/shell_text.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSizeGrip>
#include <QVBoxLayout>

#include <cstring>
#include <exception>

#include "components/rich_edit.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "windows/edit_dialogs.h"
#include "windows/find_dialog.h"
#include "windows/name_popup.h"
#include "windows/word_breaks.h"

namespace zema {

QString keyboard_state_text() {
  // Three states from two preferences: unified_keyboard is read only while apl_keyboard is set, so
  // without apl_keyboard the label reads non-APL whatever the other flag holds.
  if (pref_flag("apl_keyboard")) return pref_flag("unified_keyboard") ? QStringLiteral("KB: Uni APL") : QStringLiteral("KB: Std APL");
  return QStringLiteral("KB: Non-APL");
}

// Forwards to IsWordBreak; the constructor installs it as the text pane's word-break test.
bool TAPLShellText::CheckWordBreak(const char* text, int pos, int len) { return IsWordBreak(text, pos, len); }

TAPLShellText::TAPLShellText(QWidget* owner) : TAPLShellWindow(owner) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Contents = new MRichEdit(central);
  // The stretch factor 1 gives the text pane all the height the strip does not take.
  layout->addWidget(Contents, 1);
  auto* strip = new QWidget(central);
  strip->setFixedHeight(16);
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->setSpacing(0);
  StatusKBFrame = new QFrame(strip);
  StatusKBFrame->setFrameShape(QFrame::Panel);
  StatusKBFrame->setFrameShadow(QFrame::Sunken);
  auto* bevel_layout = new QHBoxLayout(StatusKBFrame);
  bevel_layout->setContentsMargins(2, 0, 2, 0);
  StatusKB = new QLabel(StatusKBFrame);
  QFont small(QStringLiteral("Helvetica"));
  small.setPixelSize(8);
  StatusKB->setFont(small);
  StatusKB->setEnabled(false);
  // eventFilter acts on clicks on the label only while the label is enabled, and it starts
  // disabled.
  StatusKB->installEventFilter(this);
  bevel_layout->addWidget(StatusKB);
  StatusKBFrame->setFixedWidth(70);
  strip_layout->addWidget(StatusKBFrame);
  HScrollBar = new QScrollBar(Qt::Horizontal, strip);
  strip_layout->addWidget(HScrollBar, 1);
  // Takes the strip's room while the text control hides the scroll bar, so
  // that the keyboard label stays at the left.
  strip_layout->addStretch(0);
  SizeGrip = new QSizeGrip(strip);
  strip_layout->addWidget(SizeGrip);
  layout->addWidget(strip);
  setCentralWidget(central);
  // The text takes the keys whenever the window is given the focus (a new
  // window shown, a window raised or activated by a command).
  setFocusProxy(Contents);

  EditPopupMenu = new QMenu(this);
  KBPopMenu = new QMenu(this);
  // The first two items run the same handlers as the Tools menu's layout items; the third runs
  // KeyboardNationalItemClick.
  QObject::connect(KBPopMenu->addAction(QStringLiteral("Standard (classic) &APL")), &QAction::triggered, this,
                   [this] { KeyboardAPLItemClick(); });
  QObject::connect(KBPopMenu->addAction(QStringLiteral("&Unified APL")), &QAction::triggered, this,
                   [this] { KeyboardUnifiedItemClick(); });
  QObject::connect(KBPopMenu->addAction(QStringLiteral("&Default non-APL")), &QAction::triggered, this,
                   [this] { KeyboardNationalItemClick(); });

  // BuildMenus inserts its menus before WindowMenu and hooks HelpMenu and HelpContextItem, so
  // those must already exist when it runs. The steps below need SpecialCtrlBrowserItem, which
  // BuildMenus makes.
  BuildMenus();
  BuildPopupMenu();

  Contents->SetWordWrap(false);
  Contents->SetScrollBars(3);
  // The strip's scroll bar is handed to the text pane to drive.
  Contents->SetHorizScrollbar(HScrollBar);
  Contents->IsWordBreak = &TAPLShellText::CheckWordBreak;
  const QFont font = apl_text_font();
  Contents->setFont(font);
  Contents->SetFontSize(font.pointSize());
  // The pane is cleared before OnProtectChange and OnChange are installed, so this first clear
  // does not reach the undo chain.
  Contents->Clear();
  // With the grip hidden, the stretch added to the strip takes up its place.
  SizeGrip->hide();
  // Hidden because BringUpCtrlBrowser does nothing.
  SpecialCtrlBrowserItem->setVisible(false);
  Contents->SetHideSelection(false);
  // The pane's own undo is off; undo goes through the window's undo object, which the callbacks
  // below feed.
  Contents->SetUndoSupport(false);
  Contents->SetSupportsStyledCopy(true);
  Contents->SetSupportsStyledPaste(false);
  // Every change of the text reaches the undo chain before and after it.
  Contents->OnProtectChange = [this](MRichEdit*, int start, int end, bool& allow) {
    ContentsProtectChange(start, end, allow);
  };
  Contents->OnChange = [this](MRichEdit*) { ContentsChange(); };
  Contents->installEventFilter(this);
  // Sending itself the keyboard message fills the label with the current state from the start.
  AcceptMsg(msg_keyboard_changed, 0, nullptr);
}

TAPLShellText::~TAPLShellText() {
  delete popup;
  // The callbacks are dropped first, so changes made while the pane is torn down do not reach this
  // window's undo chain.
  if (Contents) {
    Contents->OnProtectChange = nullptr;
    Contents->OnChange = nullptr;
  }
  // The find and search dialogs outlive the windows; clearing their target keeps them from
  // pointing at this window after it is gone.
  if (APLFindDialog && APLFindDialog->find_target == this) APLFindDialog->find_target = nullptr;
  if (APLSearchDialog && APLSearchDialog->find_target == this) APLSearchDialog->find_target = nullptr;
  // The find dialog lives for the whole run: it must not go with the window
  // it was last opened from.
  if (APLFindDialog && APLFindDialog->parentWidget() == this) {
    const bool shown = APLFindDialog->isVisible();
    // Taking away the parent keeps the dialog from being deleted with this window. Qt hides a
    // widget whose parent changes, so its visibility is saved before and restored after.
    APLFindDialog->setParent(nullptr, APLFindDialog->windowFlags());
    if (shown) APLFindDialog->show();
  }
}

void TAPLShellText::BuildMenus() {
  EditMenu = new QMenu(QStringLiteral("&Edit"), this);
  // Edit and Tools are inserted before the Window menu; each refreshes its items when it is about
  // to show.
  menuBar()->insertMenu(WindowMenu->menuAction(), EditMenu);
  QObject::connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });
  // Adds an action, gives it a shortcut only when `keys` is not empty, and connects it only when a
  // handler is given; a null handler leaves the action unconnected here.
  auto item = [this](QMenu* menu, const char* caption, QKeySequence keys, void (TAPLShellText::*handler)()) {
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    if (!keys.isEmpty()) a->setShortcut(keys);
    if (handler) QObject::connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  EditUndoItem = item(EditMenu, "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), &TAPLShellText::EditUndoItemClick);
  EditMenu->addSeparator();
  EditCutItem = item(EditMenu, "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X), &TAPLShellText::EditCutItemClick);
  EditCopyItem = item(EditMenu, "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C), &TAPLShellText::EditCopyItemClick);
  EditPasteItem = item(EditMenu, "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V), &TAPLShellText::EditPasteItemClick);
  EditDeleteItem = item(EditMenu, "&Delete", QKeySequence(), &TAPLShellText::EditDeleteItemClick);
  EditSelectAllItem =
      item(EditMenu, "Se&lect All", QKeySequence(Qt::CTRL | Qt::Key_A), &TAPLShellText::EditSelectAllItemClick);
  EditMenu->addSeparator();
  EditCopyUniItem = item(EditMenu, "C&opy as Unicode", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C),
                         &TAPLShellText::EditCopyUniItemClick);
  EditPasteUniItem = item(EditMenu, "Paste from U&nicode", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_V),
                          &TAPLShellText::EditPasteUniItemClick);
  EditMenu->addSeparator();
  EditFindItem = item(EditMenu, "&Find/Change...", QKeySequence(Qt::CTRL | Qt::Key_F), &TAPLShellText::EditFindItemClick);
  EditFindNextItem =
      item(EditMenu, "Find &Again", QKeySequence(Qt::CTRL | Qt::Key_G), &TAPLShellText::EditFindNextItemClick);
  EditFindSelectionItem = item(EditMenu, "Find &Selected Text", QKeySequence(Qt::CTRL | Qt::Key_J),
                               &TAPLShellText::EditFindSelectionItemClick);
  EditReplaceItem = item(EditMenu, "&Replace and Find Next", QKeySequence(Qt::CTRL | Qt::Key_K),
                         &TAPLShellText::EditReplaceItemClick);
  // Only builds whose profile has workspace search get this item; otherwise SearchMenuItem is not
  // set here.
  if (build_profile().has_workspace_search)
    SearchMenuItem = item(EditMenu, "Search &Workspace...", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F),
                          &TAPLShellText::SearchMenuItemClick);
  EditMenu->addSeparator();
  EditDisplayItem = item(EditMenu, "Display &Variable...", QKeySequence(), nullptr);
  EditChartItem = item(EditMenu, "C&hart Variable...", QKeySequence(), nullptr);
  EditEditRecentItem = EditMenu->addMenu(QStringLiteral("Ed&it Recent"));
  QObject::connect(EditEditRecentItem, &QMenu::aboutToShow, this, [this] { EditEditRecentItemClick(); });
  // Ten hidden, empty slots; EditEditRecentItemClick runs as the submenu opens, and each slot
  // passes its own index to EditRecentItemClick.
  for (int i = 0; i < 10; ++i) {
    EditRecent[i] = EditEditRecentItem->addAction(QString());
    EditRecent[i]->setVisible(false);
    QObject::connect(EditRecent[i], &QAction::triggered, this, [this, i] { EditRecentItemClick(i); });
  }
  OpenEditItem = item(EditMenu, build_profile().edit_item_caption, QKeySequence(Qt::CTRL | Qt::Key_E), nullptr);

  ToolsMenu = new QMenu(QStringLiteral("&Tools"), this);
  menuBar()->insertMenu(WindowMenu->menuAction(), ToolsMenu);
  QObject::connect(ToolsMenu, &QMenu::aboutToShow, this, [this] { OptionsMenuClick(); });
  SpecialWSExplorerItem =
      item(ToolsMenu, "&Workspace Explorer", QKeySequence(), &TAPLShellText::SpecialWSExplorerItemClick);
  SpecialCtrlBrowserItem =
      item(ToolsMenu, "&Control Browser", QKeySequence(), &TAPLShellText::SpecialCtrlBrowserItemClick);
  SpecialFontItem = ToolsMenu->addMenu(QStringLiteral("&Font Size"));
  auto* sizes = new QActionGroup(this);
  // Ten sizes come from kFontSizePoints, made mutually exclusive by the action group. Each action
  // stores its point size as data. The 9- and 11-point entries are made but hidden.
  for (int i = 0; i < 10; ++i) {
    const int points = kFontSizePoints[i];
    FontSizeItems[i] = SpecialFontItem->addAction(QStringLiteral("%1 point").arg(points));
    FontSizeItems[i]->setCheckable(true);
    FontSizeItems[i]->setData(points);
    sizes->addAction(FontSizeItems[i]);
    if (points == 9 || points == 11) FontSizeItems[i]->setVisible(false);
    QObject::connect(FontSizeItems[i], &QAction::triggered, this, [this, points] { SpecialFontItemClick(points); });
  }
  SpecialUseAPLKeyboard = item(ToolsMenu, "Switch to non-APL &Keyboard", QKeySequence(Qt::CTRL | Qt::Key_N),
                               &TAPLShellText::SpecialUseAPLKeyboardClick);
  SpecialKeyboard = ToolsMenu->addMenu(QStringLiteral("&APL Keyboard Layout"));
  auto* layouts = new QActionGroup(this);
  // Only the two layout items share an exclusive group; the non-APL switch above stays outside it.
  KeyboardStandardItem = item(SpecialKeyboard, "&Standard (classic) APL", QKeySequence(),
                              &TAPLShellText::KeyboardAPLItemClick);
  KeyboardUnifiedItem =
      item(SpecialKeyboard, "&Unified APL", QKeySequence(), &TAPLShellText::KeyboardUnifiedItemClick);
  for (QAction* a : {KeyboardStandardItem, KeyboardUnifiedItem}) {
    a->setCheckable(true);
    layouts->addAction(a);
  }
  ToolsMenu->addSeparator();
  PreferencesItem = item(ToolsMenu, "&Preferences...", QKeySequence(), &TAPLShellText::SpecialPreferencesClick);

  QObject::connect(HelpMenu, &QMenu::aboutToShow, this, [this] { HelpMenuClick(); });
  // The help menu and its context item come from TAPLShellWindow; here the item is shown, given
  // Ctrl+H and connected.
  HelpContextItem->setVisible(true);
  HelpContextItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  QObject::connect(HelpContextItem, &QAction::triggered, this, [this] { HelpContextItemClick(); });
  HelpKeyboardItem = HelpMenu->addAction(QStringLiteral("&Keyboard Layout"));
  QObject::connect(HelpKeyboardItem, &QAction::triggered, this, [this] { HelpKeyboardItemClick(); });
}

// Null when the window has no owner shell, as after DeleteWindowFromShell or after the shell's
// destruction.
APLTask* TAPLShellText::Task() const { return owner_shell ? owner_shell->task() : nullptr; }

void TAPLShellText::AcceptMsg(int msg, int arg, void* ptr) {
  // Four messages are handled here; every other message, with its arg and ptr, goes to
  // TAPLShellWindow.
  switch (msg) {
    case msg_keyboard_changed:
      StatusKB->setText(keyboard_state_text());
      break;
    case msg_font_changed:
      // Only the size follows the preference here; the constructor set the font itself.
      Contents->SetFontSize(apl_text_font().pointSize());
      break;
    case msg_quicksym_caret_off:
      DrawQuickSymCursor(false);
      break;
    case msg_quicksym_caret_on:
      DrawQuickSymCursor(true);
      break;
    default:
      TAPLShellWindow::AcceptMsg(msg, arg, ptr);
      break;
  }
}

void TAPLShellText::MakePreview() { TAPLShellWindow::MakePreview(); }

void TAPLShellText::AppendText(const char* text) {
  try {
    // The selection is collapsed at the end, so the text is appended wherever the caret was, and
    // the old selection is lost. A std::exception from the pane is reported and the text is
    // dropped.
    const int end = Contents->GetTextLen();
    Contents->SetSelectionRange(end, end);
    Contents->SetSelTextBuf(text);
  } catch (const std::exception&) {
    ShowMessageBox("Out of memory updating window", "ZEMA Error", 16);
  }
}

void TAPLShellText::OutputText(const char* text, std::int32_t colour) {
  try {
    const int end = Contents->GetTextLen();
    Contents->SetSelectionRange(end, end);
    // The colour is set after the selection moves to the end, so it applies to the text inserted
    // next.
    Contents->SetNewColour(colour);
    Contents->SetSelTextBuf(text);
  } catch (const std::exception&) {
    ShowMessageBox("Out of memory updating window", "ZEMA Error", 16);
  }
}

void TAPLShellText::ShrinkToFit() {
  // A window not shown yet has not laid out its children: the text pane's
  // size is the one it will have only once the layouts have run.
  if (!isVisible()) {
    if (layout()) layout()->activate();
    if (centralWidget() && centralWidget()->layout()) centralWidget()->layout()->activate();
  }
  // An empty text's image still has the layout's margins: there is no
  // text to fit, and the window stays as it is.
  if (Contents->GetTextLen() == 0) return;
  const SPoint32 extent = Contents->GetTextExtent();
  const int text_width = extent.h, text_height = extent.v;
  if (text_width == 0 || text_height == 0) return;
  int w = width(), h = height();
  const int client_width = Contents->width(), client_height = Contents->height();
  // Example: a 600-pixel-wide window whose pane is 560 wide and holds 300 pixels of text gives 600
  // − 560 + 300 + 10 = 350.
  if (client_width > text_width) w = w - client_width + text_width + 10;
  if (client_height > text_height) h = h - client_height + text_height + 10;
  // The window only shrinks: each side is capped at its current size, and nothing changes when
  // neither side got smaller.
  if (w < width() || h < height()) resize(std::min(w, width()), std::min(h, height()));
}

void TAPLShellText::FormActivate() {
  // Called from changeEvent when the window becomes active, so the find dialog always works on the
  // window most recently activated.
  if (!APLFindDialog) return;
  APLFindDialog->find_target = this;
  APLFindDialog->FormActivate();
}

// The keyboard menu pops up at the mouse position.
void TAPLShellText::StatusKBClick() { KBPopMenu->popup(QCursor::pos()); }

void TAPLShellText::ContentsProtectChange(int start, int end, bool& allow) {
  undo.ContentsProtectChange(Contents, start, end, allow);
}

// The second argument tells the undo chain whether the window has a task.
void TAPLShellText::ContentsChange() { undo.ContentsChange(Contents, Task() != nullptr); }

void TAPLShellText::EditUndoItemClick() {
  // Undo runs only when CanUndo allows it.
  if (CanUndo()) undo.Undo(Contents);
}

void TAPLShellText::closeEvent(QCloseEvent* e) {
  // The same detaching as the destructor, done at close as well. The undo chain is cleared and the
  // callbacks dropped before the base class closes, so nothing more is recorded.
  if (APLFindDialog && APLFindDialog->find_target == this) APLFindDialog->find_target = nullptr;
  if (APLSearchDialog && APLSearchDialog->find_target == this) APLSearchDialog->find_target = nullptr;
  ClearUndo();
  Contents->OnChange = nullptr;
  Contents->OnProtectChange = nullptr;
  TAPLShellWindow::closeEvent(e);
}

void TAPLShellText::changeEvent(QEvent* e) {
  TAPLShellWindow::changeEvent(e);
  // Only gaining activation, not losing it, retargets the find dialog.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

bool TAPLShellText::eventFilter(QObject* watched, QEvent* e) {
  // A press on the enabled label is consumed and opens the keyboard popup.
  if (watched == StatusKB && e->type() == QEvent::MouseButtonPress && StatusKB->isEnabled()) {
    StatusKBClick();
    return true;
  }
  if (watched == Contents && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    // A right-button press on the pane is consumed, so the pane never sees it. ContentsMouseDown
    // gets the local position truncated to whole pixels and the global point for placing a menu.
    if (m->button() == Qt::RightButton) {
      ContentsMouseDown(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()),
                        m->globalPosition().toPoint());
      return true;
    }
  }
  return TAPLShellWindow::eventFilter(watched, e);
}

}  // namespace zema
