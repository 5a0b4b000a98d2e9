// A task's ⎕WI Windows and Forms as application windows of its shell,
// through the installer the program gives every task's shell: a sweep of
// random makes, captions and deletions of top-level and nested objects of
// every window class, after each of which the shell lists exactly the
// top-level Windows and Forms, in child order, and the Window menu of a
// session-manager window of the shell, rebuilt by the event loop alone,
// names them by their captions. 400 rounds; fuzz.WiAppWindows runs 40,000
// (ZEMA_APP_WINDOW_ROUNDS). And Next Window, Ctrl+L pressed in a
// session-manager window, over a table of chains of shells, each with its
// own windows and its task's ⎕WI Windows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../unit/support/fuzz_campaign.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "tests/wi/wi_fixture.h"
#include "wi/app_windows.h"
#include "wi/classes.h"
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

// Next Window: Ctrl+L pressed in a session-manager window activates the
// application window after it over the chain of shells, each shell's own
// windows first, then its task's ⎕WI Windows. After the last window of the
// last shell comes the first window of the first shell; when the pressed
// window is the last of its shell and only empty shells follow it, or the
// first shell has no window to come round to, nothing happens.
class NextWindowTest : public ClassesTest {
 protected:
  // Makes the chain a layout describes: shells split by '|', in each the
  // session-manager windows (a-z) and then the ⎕WI Windows (A-Z) of its
  // task, every window shown.
  void Build(const std::string& layout) {
    ASSERT_EQ(first_apl_shell(), nullptr);
    const auto new_shell = [this] {
      tasks_.push_back(std::make_unique<FakeTask>());
      // A new task registers the fixture's stand-in classes; the real
      // Window class is wanted.
      register_qwi_visual_classes();
      shells_.push_back(std::make_unique<APLShell>(tasks_.back().get()));
      shells_.back()->AppendToChain();
      install_qwi_application_windows(shells_.back().get());
    };
    new_shell();
    for (const char c : layout) {
      if (c == ' ') continue;
      if (c == '|') {
        new_shell();
        continue;
      }
      const std::string name(1, c);
      APLShell* shell = shells_.back().get();
      if (c >= 'a' && c <= 'z') {
        own_.push_back(std::make_unique<TAPLShellWindow>());
        TAPLShellWindow* w = own_.back().get();
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->SetWindowTitle(name);
        w->window_kind = shell->GetFirstShellWindow(kind_any) ? kind_function_editor : kind_session;
        shell->AddWindowToShell(w);
        w->show();
        windows_[c] = w;
      } else {
        ASSERT_EQ(set_request(*tasks_.back(), name, "", "New", nested({text("Window"), text("caption"), text(name)})), 0);
        const std::vector<QWidget*> forms = qwi_application_windows(tasks_.back()->system);
        ASSERT_FALSE(forms.empty());
        forms.back()->show();
        windows_[c] = forms.back();
      }
    }
  }
  // Ctrl+L in window `pressed`, made active first; the name of the active
  // window after (`expected` waited for).
  std::string PressCtrlL(char pressed, char expected) {
    auto* w = static_cast<TAPLShellWindow*>(windows_.at(pressed));
    w->activateWindow();
    QApplication::setActiveWindow(w);
    if (!QTest::qWaitForWindowActive(w, 2000)) return "the pressed window never active";
    QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier);
    // The window active after is read below, whatever the wait gives.
    if (expected != pressed) (void)QTest::qWaitForWindowActive(windows_.at(expected), 2000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QWidget* active = QApplication::activeWindow();
    for (const auto& [name, x] : windows_)
      if (x == active) return std::string(1, name);
    return active ? "another window" : "none";
  }
  void TearDown() override {
    own_.clear();
    shells_.clear();
    tasks_.clear();
    windows_.clear();
  }

  std::vector<std::unique_ptr<FakeTask>> tasks_;
  std::vector<std::unique_ptr<APLShell>> shells_;
  std::vector<std::unique_ptr<TAPLShellWindow>> own_;
  std::map<char, QWidget*> windows_;
};

TEST_F(NextWindowTest, CtrlLFollowsTheChainOfShells) {
  struct Case {
    const char* layout;
    char pressed;  // the window Ctrl+L is pressed in
    char active;   // the active window after; the pressed one when nothing happens
  } cases[] = {
      {"a", 'a', 'a'},          // one window: that window again
      {"a b", 'a', 'b'},        // the next in the same shell
      {"a b", 'b', 'a'},        // round from the last window of the last shell
      {"a b | c d", 'b', 'c'},  // on into the next shell
      {"a b | c d", 'd', 'a'},  // round the chain
      {"a | | b", 'a', 'b'},    // over an empty shell between
      {"a | b |", 'b', 'b'},    // only an empty shell follows: nothing
      {"a b | |", 'b', 'b'},    // only empty shells follow: nothing
      {"a b | |", 'a', 'b'},    // not the last of its shell
      {"| a b", 'b', 'b'},      // the first shell has no window to come round to
      {"| a | b", 'b', 'b'},    // the same, two shells on
      {"a W | b", 'a', 'W'},    // a ⎕WI Window after the shell's own windows
      {"a W | b", 'b', 'a'},    // round to the first shell's own first window
      {"a | b W", 'b', 'W'},    // the last shell's ⎕WI Window
      {"a W X | b", 'a', 'W'},  // the first of two ⎕WI Windows
      {"a W | |", 'a', 'W'},    // a ⎕WI Window before empty shells
      {"W | a", 'a', 'W'},      // a first shell of ⎕WI Windows alone: its first
  };
  // The windows of both programs.
  struct Restore {
    ~Restore() { install_build_profile(full_build_profile()); }
  } restore;
  for (const bool earlier : {false, true}) {
    install_build_profile(earlier ? earlier_build_profile() : full_build_profile());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(earlier ? "ZEMASupport" : "ZEMASupport4") + ", layout \"" + c.layout +
                   "\", Ctrl+L in " + c.pressed);
      Build(c.layout);
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_EQ(PressCtrlL(c.pressed, c.active), std::string(1, c.active));
      TearDown();
    }
  }
}

// Random chains: one to four shells of up to three session-manager windows
// and two ⎕WI Windows each, Ctrl+L in one of the session-manager windows,
// against the walk counted out here: the next window of the same shell,
// else the first window of the next shell that has one, except that from
// the last shell of the chain the walk comes round to the first shell's
// first window, and stops when that shell has none. 40 chains; under
// fuzz.WiNextWindow 2,000 (ZEMA_NEXT_WINDOW_ROUNDS).
TEST_F(NextWindowTest, RandomChains) {
  const int rounds = test::campaign_rounds("ZEMA_NEXT_WINDOW_ROUNDS", 40, 2000);
  std::mt19937 random(20261215);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> shells(std::size_t(1 + pick(4)));
    char own = 'a', qwi = 'A';
    for (std::string& shell : shells) {
      for (int i = pick(4); i > 0; --i) shell += own++;
      for (int i = pick(5) < 3 ? 0 : 1 + pick(2); i > 0; --i) shell += qwi++;
    }
    if (own == 'a') shells[std::size_t(pick(int(shells.size())))].insert(0, 1, own++);
    const char pressed = char('a' + pick(own - 'a'));
    std::size_t in = 0;
    while (shells[in].find(pressed) == std::string::npos) ++in;
    const std::size_t at = shells[in].find(pressed);
    char expected = pressed;
    if (at + 1 < shells[in].size()) {
      expected = shells[in][at + 1];
    } else if (in + 1 == shells.size()) {
      if (!shells[0].empty()) expected = shells[0][0];
    } else {
      for (std::size_t later = in + 1; later < shells.size() && expected == pressed; ++later)
        if (!shells[later].empty()) expected = shells[later][0];
    }
    std::string layout = shells[0];
    for (std::size_t i = 1; i < shells.size(); ++i) layout += "|" + shells[i];
    const std::string what = "round " + std::to_string(round) + ": \"" + layout + "\", Ctrl+L in " + pressed;
    Build(layout);
    ASSERT_FALSE(HasFatalFailure()) << what;
    ASSERT_EQ(PressCtrlL(pressed, expected), std::string(1, expected)) << what;
    TearDown();
  }
}

}  // namespace
}  // namespace app_windows_test
}  // namespace zema
