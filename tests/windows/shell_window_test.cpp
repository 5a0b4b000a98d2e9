// The shell and the shell window base on real windows: titles, tiling,
// cascading, Close All, the window list, Next Window, geometry in the
// desktop file, the window list dialog, the about box and broadcasts from
// another thread.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <atomic>
#include <thread>

#include "components/rich_edit.h"
#include "windows/shell_text.h"
#include "windows/window_list.h"
#include "window_fixture.h"

namespace zema {
namespace shell_window_test {
namespace {

using testing_support::WindowFixture;

// Adds helpers over WindowFixture. Windows are made through Add, which takes the shell and kind.
// Listed walks a shell's window list. FlushDeletes makes closed windows actually go away before
// the checks run.
class ShellWindows : public WindowFixture {
 protected:
  // The shell may be null, as in the title test, where the window belongs to no shell.
  TAPLShellWindow* NewWindow(APLShell* shell, int kind) { return Add(new TAPLShellWindow, shell, kind); }
  // Walks the shell's first/next cursor for one kind, every kind by default. GetNextShellWindow
  // goes on from where GetFirstShellWindow left the cursor, so First must come first. The walk
  // stops at the first null.
  static std::vector<TAPLShellWindow*> Listed(APLShell* s, int kind = kind_any) {
    std::vector<TAPLShellWindow*> out;
    for (TAPLShellWindow* w = s->GetFirstShellWindow(kind); w; w = s->GetNextShellWindow(kind)) out.push_back(w);
    return out;
  }
  // Windows that are closed are only freed once DeferredDelete events are delivered. Without this,
  // the QPointer checks would still see them alive.
  static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Titles of up to 49 characters are kept whole; from 50 on they are cut to 48 characters plus
// "..", so a 60-character title becomes 48 'z' and two dots, 50 in all. Title draw mode empties
// the Qt window title, and turning it off brings back the stored, already shortened title.
TEST_F(ShellWindows, TitlesAreBoundedToFiftyCharacters) {
  TAPLShellWindow* w = NewWindow(nullptr, kind_session);
  EXPECT_EQ(w->GetWindowTitle(), "ZEMA");
  const std::string s49(49, 'x'), s50(50, 'y'), s60(60, 'z');
  w->SetWindowTitle(s49);
  EXPECT_EQ(w->GetWindowTitle(), s49);
  EXPECT_EQ(w->windowTitle(), QString::fromStdString(s49));
  w->SetWindowTitle(s50);
  EXPECT_EQ(w->GetWindowTitle(), std::string(48, 'y') + "..");
  w->SetWindowTitle(s60);
  EXPECT_EQ(w->GetWindowTitle(), std::string(48, 'z') + "..");
  EXPECT_EQ(w->windowTitle(), QString::fromStdString(std::string(48, 'z') + ".."));
  w->SetTitleDrawMode(true);
  EXPECT_EQ(w->windowTitle(), QString());
  w->SetTitleDrawMode(false);
  EXPECT_EQ(w->windowTitle(), QString::fromStdString(std::string(48, 'z') + ".."));
}

// Headless, with no hook standing in for a person, a modal dialog is
// cancelled at once instead of waiting for ever.
TEST(RunModalHeadless, CancelledWithoutWaiting) {
  // With the hook cleared, RunModal must return Rejected and leave the dialog hidden.
  set_run_modal_hook(nullptr);
  QDialog d;
  d.setWindowTitle(QStringLiteral("Load APL workspace"));
  EXPECT_EQ(RunModal(&d), QDialog::Rejected);
  EXPECT_FALSE(d.isVisible());
}

// Worked cases: 5 windows give 2 rows by 3 columns, 10 give 3 by 4, 50 give 8 rows by only 7
// columns, and 64 give 8 by 9. A count of 0 gives an empty grid. In every listed case, rows times
// columns is at least n.
TEST(TileGrid, RowsAndColumnsForEachCount) {
  struct Case {
    int n, rows, columns;
  };
  const Case cases[] = {{0, 0, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 3},  {4, 2, 2},  {5, 2, 3},  {6, 2, 3},
                        {7, 3, 3},  {9, 3, 3},  {10, 3, 4}, {12, 3, 4}, {13, 4, 4}, {16, 4, 4}, {17, 5, 5},
                        {25, 5, 5}, {26, 6, 6}, {36, 6, 6}, {37, 7, 7}, {49, 7, 7}, {50, 8, 7}, {63, 8, 8},
                        {64, 8, 9}};
  for (const Case& c : cases) {
    const TileGrid g = tile_grid(c.n);
    EXPECT_EQ(g.rows, c.rows) << c.n;
    EXPECT_EQ(g.columns, c.columns) << c.n;
  }
}

// One click tiles the windows of both shells. The five checked windows fill a grid of 3 columns
// and 2 rows in row-major order: window i goes to column i%3 and row i/3. Offsets start at 0, not
// at the client rect's left or top. The kind_any window is expected to keep its own place and
// size.
TEST_F(ShellWindows, TileGivesFiveWindowsTwoRowsOfThreeCells) {
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  std::vector<TAPLShellWindow*> tiled = {NewWindow(one, kind_session), NewWindow(one, kind_function_editor),
                                         NewWindow(one, kind_watch)};
  TAPLShellWindow* minimised = NewWindow(one, kind_display);
  minimised->showMinimized();
  TAPLShellWindow* any = NewWindow(one, kind_any);
  any->move(7, 9);
  any->resize(123, 45);
  tiled.push_back(NewWindow(two, kind_session));
  tiled.push_back(NewWindow(two, kind_variable_editor));
  // Makes sure tiling runs while one window is really minimised.
  ASSERT_TRUE(minimised->isMinimized());

  tiled[0]->WindowTileItemClick();
  const QRect screen = screen_client_rect();
  // Integer division, so a 1920 by 1080 client rect gives 640 by 540 cells, and window 4 is
  // expected at (640, 540).
  const int cw = screen.width() / 3, ch = screen.height() / 2;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tiled[i]->x(), (i % 3) * cw);
    EXPECT_EQ(tiled[i]->y(), (i / 3) * ch);
    EXPECT_EQ(tiled[i]->width(), cw);
    EXPECT_EQ(tiled[i]->height(), ch);
  }
  EXPECT_EQ(any->pos(), QPoint(7, 9));
  EXPECT_EQ(any->size(), QSize(123, 45));
}

// Each window steps 16 pixels right and down from the client rect's top left corner. x and y each
// go back to their edge on their own once they would pass it.
TEST_F(ShellWindows, CascadeWrapsEachCoordinateOnItsOwn) {
  const QRect screen = screen_client_rect();
  // For example, a width of 1000 gives (1000-16)/16 = 61 after truncation, plus 1, so 62 x
  // positions. Window 62 is then back at the left edge.
  const int columns = (screen.width() - 16) / 16 + 1;  // x positions before x wraps
  const int rows = (screen.height() - 16) / 16 + 1;    // y positions before y wraps
  // On a square screen both wrap at the same window; each is checked
  // against its own edge either way.
  const int n = std::max(columns, rows) + 3;
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  std::vector<TAPLShellWindow*> windows;
  for (int i = 0; i < n; ++i) {
    // The windows are split between the two shells, and every fifth one is kind_any. The
    // expectations give kind_any windows a cascade step like any other, unlike tiling, which
    // leaves them alone.
    windows.push_back(NewWindow(i < n / 2 ? one : two, i % 5 == 0 ? kind_any : kind_function_editor));
    windows.back()->resize(100, 60);
  }
  TAPLShellWindow* minimised = NewWindow(two, kind_watch);
  minimised->showMinimized();
  // This window sits at index n and is expected at step n, so the minimised window before it uses
  // no step.
  windows.push_back(NewWindow(two, kind_watch));  // after the minimised one, which takes no step

  windows[0]->WindowCascadeItemClick();
  for (int i = 0; i <= n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(windows[i]->x(), screen.left() + 16 * (i % columns));
    EXPECT_EQ(windows[i]->y(), screen.top() + 16 * (i % rows));
  }
  // Window number `columns` is the first with x back at the left edge, and window number `rows`
  // the first with y back at the top.
  EXPECT_EQ(windows[columns]->x(), screen.left());
  EXPECT_EQ(windows[rows]->y(), screen.top());
  // When the two counts differ, the other coordinate has not wrapped at that window, which shows
  // the wraps are independent.
  if (columns != rows) {
    EXPECT_NE(windows[columns]->y(), screen.top());
    EXPECT_NE(windows[rows]->x(), screen.left());
  }
}

// Close All, triggered from one window, closes the seven editing kinds in both shells, including
// each shell's second function editor. Session, kind_any, quick chart and keyboard windows stay,
// so each shell lists 5 windows afterwards.
TEST_F(ShellWindows, CloseAllClosesTheEditingKindsOfEveryShell) {
  const int closing[] = {kind_function_editor, kind_variable_editor, kind_search_results, kind_watch,
                         kind_debugger,        kind_display,         kind_class_summary};
  const int staying[] = {kind_session, kind_any, kind_quick_chart, kind_keyboard};
  APLShell* shells[] = {NewShell(), NewShell()};
  // A QPointer turns null when its window is deleted, so closing can be checked without dangling
  // pointers.
  std::vector<QPointer<TAPLShellWindow>> closed, kept;
  for (APLShell* s : shells) {
    kept.push_back(NewWindow(s, kind_session));
    for (int k : closing) closed.push_back(NewWindow(s, k));
    for (int k : staying) kept.push_back(NewWindow(s, k));
    closed.push_back(NewWindow(s, kind_function_editor));
  }
  // Opening the Window menu sets whether Close All is enabled. It is enabled while there are
  // closable windows and disabled when the menu is opened again after they are gone.
  kept[0]->WindowMenuClick();
  EXPECT_TRUE(kept[0]->WindowCloseAllItem->isEnabled());
  kept[0]->WindowCloseAllItem->trigger();
  // Closing is deferred, so deletions are flushed before checking.
  FlushDeletes();
  for (auto& w : closed) EXPECT_TRUE(w.isNull());
  for (auto& w : kept) EXPECT_FALSE(w.isNull());
  EXPECT_EQ(Listed(shells[0]).size(), 5u);
  EXPECT_EQ(Listed(shells[1]).size(), 5u);
  kept[0]->WindowMenuClick();
  EXPECT_FALSE(kept[0]->WindowCloseAllItem->isEnabled());
}

// The broadcast must reach all five function editors, including neighbours in the list, even
// though each one leaves the list while the broadcast is still walking it. The session and
// variable editor stay, so 2 remain listed.
TEST_F(ShellWindows, BroadcastCloseReachesEveryWindowOfTheKindAsEachLeaves) {
  APLShell* s = NewShell();
  const int kinds[] = {kind_function_editor, kind_function_editor, kind_variable_editor, kind_function_editor,
                       kind_function_editor, kind_session,         kind_function_editor};
  std::vector<QPointer<TAPLShellWindow>> windows;
  for (int k : kinds) windows.push_back(NewWindow(s, k));
  s->BroadcastMsg(kind_function_editor, msg_close, 0, nullptr);
  FlushDeletes();
  for (std::size_t i = 0; i < windows.size(); ++i)
    EXPECT_EQ(windows[i].isNull(), kinds[i] == kind_function_editor) << i;
  EXPECT_EQ(Listed(s).size(), 2u);
}

// On an empty shell both calls give null. Listing follows the order of adding. Once a filtered
// walk is used up, further Next calls keep returning null, even for another kind. A First for a
// kind with no windows also gives null.
TEST_F(ShellWindows, TheWindowListOfAShell) {
  APLShell* s = NewShell();
  EXPECT_EQ(s->GetFirstShellWindow(kind_any), nullptr);
  EXPECT_EQ(s->GetNextShellWindow(kind_any), nullptr);
  TAPLShellWindow* a = NewWindow(s, kind_session);
  TAPLShellWindow* b = NewWindow(s, kind_function_editor);
  // The windows are added again after NewWindow; listing must still show a, then b, once each.
  s->AddWindowToShell(a);
  s->AddWindowToShell(b);
  EXPECT_EQ(Listed(s), (std::vector<TAPLShellWindow*>{a, b}));
  EXPECT_EQ(Listed(s, kind_function_editor), std::vector<TAPLShellWindow*>{b});
  EXPECT_EQ(s->GetFirstShellWindow(kind_function_editor), b);
  EXPECT_EQ(s->GetNextShellWindow(kind_function_editor), nullptr);
  EXPECT_EQ(s->GetNextShellWindow(kind_function_editor), nullptr);
  EXPECT_EQ(s->GetNextShellWindow(kind_any), nullptr);
  EXPECT_EQ(s->GetFirstShellWindow(kind_watch), nullptr);
  EXPECT_EQ(s->GetNextShellWindow(kind_any), nullptr);
}

// With no edit windows, lookup by name gives -1, also for an empty name.
TEST_F(ShellWindows, FindNamedEditWindowWithOnlyASessionWindow) {
  APLShell* s = NewShell();
  NewWindow(s, kind_session);
  EXPECT_EQ(s->FindNamedEditWindow("x"), -1);
  EXPECT_EQ(s->FindNamedEditWindow(""), -1);
}

// Next Window activates the next window in creation order across shells, and from the last shell's
// last window it goes back to the first shell's first window. With a single window, that window
// stays active.
TEST_F(ShellWindows, NextWindowGoesRoundTheChain) {
  APLShell* one = NewShell();
  TAPLShellWindow* only = NewWindow(one, kind_session);
  ASSERT_TRUE(Activate(only));
  only->WindowNextWindow->trigger();
  EXPECT_TRUE(only->isActiveWindow());

  TAPLShellWindow* second = NewWindow(one, kind_function_editor);
  APLShell* two = NewShell();
  TAPLShellWindow* third = NewWindow(two, kind_session);
  TAPLShellWindow* last = NewWindow(two, kind_watch);
  ASSERT_TRUE(Activate(second));
  second->WindowNextWindow->trigger();
  // Activation passes through the window system, so the check waits up to 2000 ms for it.
  EXPECT_TRUE(QTest::qWaitForWindowActive(third, 2000));
  ASSERT_TRUE(Activate(last));
  last->WindowNextWindow->trigger();
  EXPECT_TRUE(QTest::qWaitForWindowActive(only, 2000));

  // When only a shell without windows follows, nothing happens.
  NewShell();
  ASSERT_TRUE(Activate(last));
  last->WindowNextWindow->trigger();
  // Lets any activation queued by Next Window take effect before checking that none happened.
  QCoreApplication::processEvents();
  EXPECT_TRUE(last->isActiveWindow());
}

// msg_modal_begin disables the window; msg_modal_end and msg_apl_ready each enable it again.
TEST_F(ShellWindows, ModalBeginAndEndLeaveTheWindowEnabled) {
  TAPLShellWindow* w = NewWindow(NewShell(), kind_session);
  w->AcceptMsg(msg_modal_begin, 0, nullptr);
  EXPECT_FALSE(w->isEnabled());
  w->AcceptMsg(msg_modal_end, 0, nullptr);
  EXPECT_TRUE(w->isEnabled());
  w->AcceptMsg(msg_modal_begin, 0, nullptr);
  w->AcceptMsg(msg_apl_ready, 0, nullptr);
  EXPECT_TRUE(w->isEnabled());
}

// The four values read as left, top, right, bottom: {30, 40, 330, 240} gives position (30, 40) and
// a size of 330-30 by 240-40, that is 300 by 200.
TEST_F(ShellWindows, SetBoundsMessage) {
  TAPLShellWindow* w = NewWindow(NewShell(), kind_session);
  BoundsRect r{30, 40, 330, 240};
  w->AcceptMsg(msg_set_bounds, 0, &r);
  EXPECT_EQ(w->pos(), QPoint(30, 40));
  EXPECT_EQ(w->size(), QSize(300, 200));
}

// ---------------------------------------------------------------- desktop file

class DesktopPositions : public ShellWindows {
 protected:
  // Each test gets a fresh in-memory desktop file in the global gDesktopFile and a function editor
  // to save and restore.
  void SetUp() override {
    ShellWindows::SetUp();
    gDesktopFile = new MemIniFile;
    w = NewWindow(NewShell(), kind_function_editor);
  }
  TAPLShellWindow* w = nullptr;
};

// Saving under "f" writes section "MYWS:f" with keys top, left, width and height in that order. A
// second save overwrites that section rather than adding one. Restoring then brings back position
// (25, 35) and size 300 by 200 over a 100 by 100 window at the origin.
TEST_F(DesktopPositions, SavingTwiceKeepsOneSectionOfFourKeys) {
  w->move(20, 30);
  w->resize(300, 200);
  w->SaveDesktopPosition("f");
  w->move(25, 35);
  w->SaveDesktopPosition("f");
  EXPECT_EQ(gDesktopFile->ReadSections(), std::vector<std::string>{"MYWS:f"});
  EXPECT_EQ(gDesktopFile->ReadSection("MYWS:f"), (std::vector<std::string>{"top", "left", "width", "height"}));
  EXPECT_EQ(gDesktopFile->ReadInteger("MYWS:f", "top", -1), 35);
  EXPECT_EQ(gDesktopFile->ReadInteger("MYWS:f", "left", -1), 25);
  EXPECT_EQ(gDesktopFile->ReadInteger("MYWS:f", "width", -1), 300);
  EXPECT_EQ(gDesktopFile->ReadInteger("MYWS:f", "height", -1), 200);

  w->move(0, 0);
  w->resize(100, 100);
  w->RestoreDesktopPosition("f");
  EXPECT_EQ(w->pos(), QPoint(25, 35));
  EXPECT_EQ(w->size(), QSize(300, 200));
}

// An empty name writes no section at all.
TEST_F(DesktopPositions, NothingIsSavedWithoutAName) {
  w->SaveDesktopPosition("");
  EXPECT_TRUE(gDesktopFile->ReadSections().empty());
}

// With save_window_positions False, the stored top and left are ignored and the window stays at
// (5, 6).
TEST_F(DesktopPositions, RestoringIsOffWhenPositionsAreNotSaved) {
  Set("save_window_positions: False");
  gDesktopFile->WriteInteger("MYWS:f", "top", 100);
  gDesktopFile->WriteInteger("MYWS:f", "left", 110);
  w->move(5, 6);
  w->RestoreDesktopPosition("f");
  EXPECT_EQ(w->pos(), QPoint(5, 6));
}

// Restoring keeps windows on the screen. A top at 50 pixels or less above the screen's bottom is
// reset to 0, while 51 pixels above is kept; a negative top becomes 0. The same applies to left
// against the right edge. For example, with a height of 1080, top 1030 becomes 0 and top 1029
// stays.
TEST_F(DesktopPositions, RestoredWindowsStayOnTheScreen) {
  const QRect screen = screen_client_rect();
  struct Case {
    int top, left, want_top, want_left;
  };
  const int bottom = screen.height(), right = screen.width();
  const Case cases[] = {
      {bottom - 50, 10, 0, 10},          {bottom - 51, 10, bottom - 51, 10}, {-5, 10, 0, 10},
      {20, right - 50, 20, 0},           {20, right - 51, 20, right - 51},   {20, -1, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left);
    // Only top and left are written per case; width and height are not part of the check.
    gDesktopFile->WriteInteger("MYWS:f", "top", c.top);
    gDesktopFile->WriteInteger("MYWS:f", "left", c.left);
    w->RestoreDesktopPosition("f");
    EXPECT_EQ(w->y(), c.want_top);
    EXPECT_EQ(w->x(), c.want_left);
  }
}

// ---------------------------------------------------------------- dialogs

TEST_F(ShellWindows, WindowListChoosesTheEleventhWindow) {
  // Eleven windows over two shells, titled w0 to w10. At this count the Window menu shows the
  // more-windows item. The dialog lists all 11 windows with row 0 selected, and a click then a
  // double-click on row 10 must activate the eleventh window.
  APLShell* one = NewShell();
  APLShell* two = NewShell();
  std::vector<TAPLShellWindow*> windows;
  for (int i = 0; i < 11; ++i) {
    windows.push_back(NewWindow(i < 6 ? one : two, i == 0 || i == 6 ? kind_session : kind_function_editor));
    windows.back()->SetWindowTitle("w" + std::to_string(i));
  }
  ASSERT_TRUE(Activate(windows[0]));
  windows[0]->WindowMenuClick();
  EXPECT_TRUE(windows[0]->WindowsMoreWindows->isVisible());
  int rows = 0, first_selected = -1;
  // The hook takes the place of the modal loop. It drives the dialog with real mouse events on the
  // list's viewport and returns the dialog's result.
  set_run_modal_hook([&](QDialog* d) {
    auto* list = static_cast<TAPLWindowListDialog*>(d)->WindowListBox;
    rows = list->count();
    first_selected = list->currentRow();
    QListWidgetItem* item = list->item(10);
    // Row 10 may lie below the visible part of the list, so the test scrolls to it before taking
    // its rect for the click.
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    return d->result();
  });
  windows[0]->WindowsMoreWindows->trigger();
  EXPECT_EQ(rows, 11);
  EXPECT_EQ(first_selected, 0);
  EXPECT_TRUE(QTest::qWaitForWindowActive(windows[10], 2000));

  // Cancelled: nothing is activated.
  ASSERT_TRUE(Activate(windows[3]));
  // Second run: row 7 is selected and then Cancel is clicked. No window other than window 3 may
  // become active.
  set_run_modal_hook([&](QDialog* d) {
    auto* dialog = static_cast<TAPLWindowListDialog*>(d);
    dialog->WindowListBox->setCurrentRow(7);
    QTest::mouseClick(dialog->CancelBtn, Qt::LeftButton);
    return d->result();
  });
  windows[3]->WindowsMoreWindowsClick();
  // Gives any queued activation 50 ms to happen before checking that none did.
  QTest::qWait(50);
  for (int i = 0; i < 11; ++i)
    if (i != 3) {
      EXPECT_FALSE(windows[i]->isActiveWindow()) << i;
    }
}

// The window list dialog opens at 217 × 289, may be made as small as
// 200 × 150 and no smaller, its list lines stand 15 pixels apart, the list
// follows every side and OK and Cancel keep to the bottom right corner.
TEST_F(ShellWindows, WindowListDialogSizeBoundsAndLines) {
  APLShell* shell = NewShell();
  for (int i = 0; i < 11; ++i)
    NewWindow(shell, i == 0 ? kind_session : kind_function_editor)->SetWindowTitle("w" + std::to_string(i));
  // Built directly; Populate fills the list from the shells' windows, here 11 rows.
  TAPLWindowListDialog dialog;
  dialog.Populate();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.size(), QSize(217, 289));
  // The bound the window system is given, and the one resizing keeps to.
  ASSERT_NE(dialog.windowHandle(), nullptr);
  // The minimum is checked on the native window and by resizing below it: 120 by 80 is raised to
  // 200 by 150.
  EXPECT_EQ(dialog.windowHandle()->minimumSize(), QSize(200, 150));
  dialog.resize(120, 80);
  EXPECT_EQ(dialog.size(), QSize(200, 150));
  QListWidget* list = dialog.WindowListBox;
  ASSERT_EQ(list->count(), 11);
  // i runs from 0 to 2, so the loop covers the first four rows.
  for (int i = 0; i + 1 < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list->visualItemRect(list->item(i)).height(), 15);
    EXPECT_EQ(list->visualItemRect(list->item(i + 1)).top() - list->visualItemRect(list->item(i)).top(), 15);
  }
  // Made larger and smaller, the list takes the change of every side; the
  // buttons keep their distance from the right and bottom edges, side by
  // side, inside the dialog and below the list.
  const auto in_dialog = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint()), w->size()); };
  const auto places = [&] {
    return std::vector<QRect>{in_dialog(list), in_dialog(dialog.OKBtn), in_dialog(dialog.CancelBtn)};
  };
  // Returns to the opening size to take the reference places.
  dialog.resize(217, 289);
  const std::vector<QRect> at = places();
  for (const QSize size : {QSize(300, 400), QSize(200, 150)}) {
    SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
    dialog.resize(size);
    // Lets the layout act on the resize before reading places.
    QApplication::processEvents();
    const std::vector<QRect> now = places();
    // For example, 300 by 400 gives +83, +111 and 200 by 150 gives -17, -139. The list keeps its
    // top left corner and grows by this amount; the buttons move by it and keep their size.
    const QSize grown = size - QSize(217, 289);
    EXPECT_EQ(now[0].topLeft(), at[0].topLeft());
    EXPECT_EQ(now[0].size(), at[0].size() + grown);
    for (int b = 1; b < 3; ++b) {
      EXPECT_EQ(now[b].topLeft(), at[b].topLeft() + QPoint(grown.width(), grown.height())) << b;
      EXPECT_EQ(now[b].size(), at[b].size()) << b;
      EXPECT_TRUE(dialog.rect().contains(now[b])) << b;
      EXPECT_GT(now[b].top(), now[0].bottom()) << b;
    }
    EXPECT_LT(now[1].right(), now[2].left());
  }
  dialog.hide();
}

// Help/About runs the about box through the modal hook. The version label must match exactly, and
// a click on the notice label closes the box. Then the box itself, clicked near its corner, and
// each of its four child widgets, clicked at their centres, must close it with result 1.
TEST_F(ShellWindows, AboutBoxShowsTheVersionAndClosesOnAnyClick) {
  TAPLShellWindow* w = NewWindow(NewShell(), kind_session);
  QString version;
  bool closed = false;
  set_run_modal_hook([&](QDialog* d) {
    auto* box = static_cast<TAboutBox*>(d);
    version = box->LabelVersion->text();
    QTest::mouseClick(box->LabelNotice, Qt::LeftButton);
    closed = !box->isVisible();
    return d->result();
  });
  w->HelpAboutItem->trigger();
  EXPECT_EQ(version, QStringLiteral("Version 4.1.12 / 7. 0 "));
  EXPECT_TRUE(closed);

  for (int target = 0; target < 5; ++target) {
    SCOPED_TRACE(target);
    TAboutBox box(w);
    box.show();
    QWidget* widgets[] = {&box, box.LabelProduct, box.LabelVersion, box.LabelNotice, box.ProgramIcon};
    QWidget* hit = widgets[target];
    QTest::mouseClick(hit, Qt::LeftButton, {}, target == 0 ? QPoint(2, 2) : hit->rect().center());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), 1);
  }
}

// ---------------------------------------------------------------- threads

class RecordingWindow : public TAPLShellWindow {
 public:
  // Records the thread and a count only for msg_prefs_changed, then hands every message to the
  // base handler so normal handling still takes place.
  void AcceptMsg(int msg, int arg, void* ptr) override {
    if (msg == msg_prefs_changed) {
      thread = QThread::currentThread();
      ++calls;
    }
    TAPLShellWindow::AcceptMsg(msg, arg, ptr);
  }
  QThread* thread = nullptr;
  int calls = 0;
};

// A broadcast sent from a std::thread must reach each window exactly once, and on the GUI thread.
// qWaitFor keeps processing events while waiting up to 5 seconds for the sender, so work passed to
// the GUI thread can run before join.
TEST_F(ShellWindows, BroadcastFromAnotherThreadRunsOnTheGuiThread) {
  APLShell* s = NewShell();
  auto* a = Add(new RecordingWindow, s, kind_session);
  auto* b = Add(new RecordingWindow, s, kind_function_editor);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    s->BroadcastMsg(kind_any, msg_prefs_changed, 0, nullptr);
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  sender.join();
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(a->thread, QThread::currentThread());
  EXPECT_EQ(b->thread, QThread::currentThread());
}

}  // namespace
}  // namespace shell_window_test
}  // namespace zema

namespace zema::testing_support {
namespace shell_window_test {
namespace {

using WatchOutputTest = WindowFixture;

// Output captured by a watch window narrows ⎕PW to the window; a second
// capture keeps the first saved width, and ending it (or closing the
// capturing window) gives the session its width back.
TEST_F(WatchOutputTest, SavesAndRestoresThePrintWidth) {
  // The print width starts at 72. Capturing output in a watch window sets it to that window's
  // Contents width in 'm' widths minus one: a width of 380 with an 8-pixel 'm' gives 380/8-1 = 46.
  // Switching the capture to b keeps 72 as the saved width. Ending the capture, or closing the
  // capturing window, clears watch_output and gives back 72.
  APLShell* shell = NewShell();
  FakeTask* task = TaskOf(shell);
  task->pw = 72;
  auto* a = Add(new TAPLShellText, shell, kind_watch);
  auto* b = Add(new TAPLShellText, shell, kind_watch);
  a->resize(400, 200);
  b->resize(300, 200);
  // Applies the resizes before Contents widths are read.
  QApplication::processEvents();
  // Measured in the Contents' own font, the same one the expected widths divide by.
  const int em = QFontMetrics(a->Contents->font()).horizontalAdvance(QLatin1Char('m'));
  shell->WatchOutput(a);
  EXPECT_EQ(task->pw, a->Contents->width() / em - 1);
  EXPECT_EQ(shell->saved_print_width, 72);
  shell->WatchOutput(b);
  EXPECT_EQ(task->pw, b->Contents->width() / em - 1);
  EXPECT_EQ(shell->saved_print_width, 72);
  shell->WatchOutput(nullptr);
  EXPECT_EQ(task->pw, 72);
  shell->WatchOutput(a);
  EXPECT_NE(task->pw, 72);
  a->close();
  // Closing is deferred; flushing it lets the shell react to the window going away before the
  // checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(shell->watch_output, nullptr);
  EXPECT_EQ(task->pw, 72);
}

// Escape answers as Cancel does.
TEST(DialogBase, EscapeAnswersCancel) {
  // Escape must hide the dialog and leave result code 2.
  TAPLStdDialog d;
  d.show();
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_EQ(d.result(), 2);
  EXPECT_FALSE(d.isVisible());
}

}  // namespace
}  // namespace shell_window_test
}  // namespace zema::testing_support
