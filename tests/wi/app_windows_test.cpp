// A task's ⎕WI Windows and Forms as application windows of its shell,
// through the installer the program gives every task's shell: a sweep of
// random makes, captions and deletions of top-level and nested objects of
// every window class, after each of which the shell lists exactly the
// top-level Windows and Forms, in child order, and the Window menu of a
// session-manager window of the shell, rebuilt by the event loop alone,
// names them by their captions. 400 rounds; fuzz.WiAppWindows runs 40,000
// (ZEMA_APP_WINDOW_ROUNDS).
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>

#include <random>
#include <string>
#include <vector>

#include "../unit/support/fuzz_campaign.h"
#include "tests/wi/wi_fixture.h"
#include "wi/app_windows.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema {
namespace app_windows_test {
namespace {

using namespace wi_test;

class AppWindowsTest : public ClassesTest {
 protected:
  AppWindowsTest() : shell(&task) {
    shell.AppendToChain();
    install_qwi_application_windows(&shell);
  }
  ~AppWindowsTest() override { shell.UnlinkFromChain(); }

  std::vector<QString> listed() {
    std::vector<QString> out;
    for (QWidget* w : shell.AppWindows())
      if (w != window) out.push_back(w->windowTitle());
    return out;
  }
  // The numbered items of the window's Window menu as they stand.
  std::vector<QString> menu_items() {
    std::vector<QString> out;
    for (QAction* a : window->WindowItems)
      if (a->isVisible()) out.push_back(a->text());
    return out;
  }

  APLShell shell;
  TAPLShellWindow* window = nullptr;
};

// One top-level object of the model: its name, class and caption.
struct Top {
  std::string name, cls, caption;
};

TEST_F(AppWindowsTest, TheShellListsTheTopLevelWindowsAndFormsAndItsMenusFollow) {
  window = new TAPLShellWindow(nullptr);
  window->SetWindowTitle("session");
  window->window_kind = kind_session;
  shell.AddWindowToShell(window);
  const int rounds = test::campaign_rounds("ZEMA_APP_WINDOW_ROUNDS", 400, 40000);
  std::mt19937 random(20261214);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* classes[] = {"Window", "Form", "Dialog", "Document"};
  const char* captions[] = {"Ledger & Notes", "Accounts", "&&", "A", "x & y & z", "Window"};
  std::vector<Top> tops;  // in child order
  int made = 0;
  for (int round = 0; round < rounds; ++round) {
    int op = pick(10);
    if (op < 4 && tops.size() >= 24) op = 9;  // enough windows: one goes instead
    std::string what;
    if (op < 4 || tops.empty()) {
      Top t{"T" + std::to_string(made++), classes[pick(4)], captions[pick(6)]};
      what = "make " + t.name + " " + t.cls;
      ASSERT_EQ(make(t.name, "", t.cls, {text("caption"), text(t.caption)}), 0) << what;
      tops.push_back(t);
    } else if (op < 6) {
      // A window placed under another is no top-level window.
      Top& parent = tops[std::size_t(pick(int(tops.size())))];
      what = "nest under " + parent.name;
      make(parent.name, "C" + std::to_string(made++), classes[pick(4)], {text("caption"), text("nested")});
    } else if (op < 8) {
      Top& t = tops[std::size_t(pick(int(tops.size())))];
      t.caption = captions[pick(6)] + std::to_string(round);
      what = "caption " + t.name;
      ASSERT_EQ(set(t.name, "", "caption", text(t.caption)), 0) << what;
    } else {
      const std::size_t i = std::size_t(pick(int(tops.size())));
      what = "delete " + tops[i].name;
      ASSERT_EQ(get(tops[i].name, "", "Delete"), 0) << what;
      tops.erase(tops.begin() + long(i));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    std::vector<QString> want, items{"session"};
    for (const Top& t : tops)
      if (t.cls == "Window" || t.cls == "Form") want.push_back(QString::fromStdString(t.caption));
    for (std::size_t i = 0; i < want.size() && items.size() < 10; ++i)
      items.push_back(QString(want[i]).replace("&", "&&"));
    ASSERT_EQ(listed(), want) << "round " << round << ": " << what;
    ASSERT_EQ(menu_items(), items) << "round " << round << ": " << what;
    ASSERT_EQ(window->WindowsMoreWindows->isVisible(), want.size() + 1 > 10) << "round " << round << ": " << what;
  }
  delete window;
}

}  // namespace
}  // namespace app_windows_test
}  // namespace zema
