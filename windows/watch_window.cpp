/*
 * Builds the watch window: a "Watching:" expression row above read-only text, a File menu, and a
 * place taken from the watch_win_default settings. SetWatchExpression refuses every expression, so
 * open_watch_window deletes each window right after making it. AddToText appends captured output
 * to a string buffer that grows with spare room. When memory runs out it can tell the owning shell
 * to drop further output.
 */
#include "windows/watch_window.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <cstring>
#include <new>

#include "components/rich_edit.h"
#include "host/result_codes.h"
#include "windows/session_window.h"

namespace zema {

TAPLWatchWindow::TAPLWatchWindow(QWidget* owner) : TAPLShellText(owner) {
  setObjectName("APLWatchWindow");
  window_kind = kind_watch;
  SetWindowTitle("Watch Window");
  resize(388, 291);
  setMinimumHeight(150);
  // Relies on the inherited central widget's layout being a QVBoxLayout; the cast is unchecked.
  auto* column = static_cast<QVBoxLayout*>(centralWidget()->layout());
  auto* top = new QWidget(centralWidget());
  auto* row = new QHBoxLayout(top);
  row->setContentsMargins(4, 2, 4, 2);
  WatchingLabel = new QLabel(QStringLiteral("Watching:"), top);
  Expression = new QLineEdit(top);
  Expression->setFont(apl_dialog_font());
  ModifiedLabel = new QLabel(QStringLiteral("Modified"), top);
  QFont bold = ModifiedLabel->font();
  bold.setBold(true);
  ModifiedLabel->setFont(bold);
  ModifiedLabel->setStyleSheet(QStringLiteral("color: blue"));
  ModifiedLabel->hide();
  row->addWidget(WatchingLabel);
  row->addWidget(Expression, 1);
  row->addWidget(ModifiedLabel);
  // Inserted at index 0, so the expression row sits above the text.
  column->insertWidget(0, top);
  Contents->SetReadOnly(true);
  Contents->SetColor(0xE1FFFF);  // the info background
  Contents->setCursor(Qt::ArrowCursor);

  FileMenu = new QMenu(QStringLiteral("&File"), this);
  menuBar()->insertMenu(EditMenu->menuAction(), FileMenu);
  QAction* save = FileMenu->addAction(QStringLiteral("&Save as Text File..."));
  (void)save;
  QAction* print = FileMenu->addAction(QStringLiteral("&Print Window..."));
  print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  QObject::connect(print, &QAction::triggered, this, [this] { PrintWindowItemClick(); });
  QAction* close_item = FileMenu->addAction(QStringLiteral("&Close"));
  close_item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  // The inherited Close item loses its Ctrl+W, so the shortcut belongs only to File ▸ Close.
  WindowCloseItem->setShortcut(QKeySequence());
  QObject::connect(close_item, &QAction::triggered, this, [this] { close(); });

  // A saved width below 1 means there is no saved placement, so the 388 × 291 default stays.
  if (pref_number("watch_win_default_w") >= 1) {
    move(pref_number("watch_win_default_x"), pref_number("watch_win_default_y"));
    resize(pref_number("watch_win_default_w"), pref_number("watch_win_default_h"));
  }
  Expression->setFocus();
  Contents->Clear();
  Contents->SetSelectionRange(0, 0);
}

int TAPLWatchWindow::SetWatchExpression(const char* expression) {
  (void)expression;
  return kDomainError;
}

// Hands out the stored pointer itself, not a copy.
void TAPLWatchWindow::GetWatchExpression(char** out) { *out = expression_; }

void TAPLWatchWindow::ClearText() {
  collection_.clear();
  // Also asks the string to give back its reserved memory.
  collection_.shrink_to_fit();
}

void TAPLWatchWindow::AddToText(const char* text) {
  if (!text) return;
  const std::size_t n = std::strlen(text);
  try {
    // The buffer grows only when the text does not fit, and then gets 1000 spare bytes. With size
    // 500, capacity 600 and n 200, it reserves 1700.
    if (collection_.size() + n > collection_.capacity()) collection_.reserve(collection_.size() + n + 1000);
    collection_.append(text, n);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot update watch window", 2);
    // Output is dropped only when this window is the shell's current watch output.
    if (owner_shell && owner_shell->watch_output == this) owner_shell->drop_output = true;
  }
}

void open_watch_window(APLShell* shell) {
  if (!shell) return;
  TAPLWatchWindow* w = nullptr;
  try {
    w = new TAPLWatchWindow(shell->session_window);
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot create watch window", 2);
    return;
  }
  w->owner_shell = shell;
  // Any nonzero result counts as a refusal. The window is detached and deleted without ever being
  // shown.
  if (w->SetWatchExpression(nullptr) != 0) {
    w->owner_shell = nullptr;
    delete w;
  }
}

void install_watch_command(TAPLSessionWin* window) {
  // The shell is looked up from the calling window at the time of the call, not when the command
  // is installed.
  window->show_watch = [](TAPLSessionWin* from) { open_watch_window(from->owner_shell); };
}

}  // namespace zema
