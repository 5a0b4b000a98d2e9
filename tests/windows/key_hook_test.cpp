// The application's key hook with real key events, in both programs (their
// build profiles): the function keys type their ⎕PFKEY texts into the
// focused window (a newline enters the line, at the session's input and at
// a ⍞ prompt), and Control+N switches the APL keyboard from any window,
// every window of the first shell showing the new state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "program/window_binding.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/windows/live_task_fixture.h"
#include "tests/windows/window_fixture.h"
#include "windows/debug_window.h"
#include "windows/edit_window.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_edit_window.h"
#include "windows/key_filter.h"
#include "windows/keymap_window.h"
#include "windows/session_window.h"
#include "windows/shell_text.h"
#include "windows/watch_window.h"

namespace zema {
namespace key_hook_test {
namespace {

// The hook on the application for one test.
class HookInstalled {
 public:
  HookInstalled() { qApp->installEventFilter(&hook_); }
  ~HookInstalled() { qApp->removeEventFilter(&hook_); }

 private:
  AppKeyHook hook_;
};

// A local task's session window bound to the task as the program binds it.
class FunctionKeys : public testing_support::BoundSessionTest {
 protected:
  FunctionKeys() : BoundSessionTest("function keys") {}
  void SetUp() override {
    BoundSessionTest::SetUp();
    hook_ = std::make_unique<HookInstalled>();
  }
  void TearDown() override {
    hook_.reset();
    BoundSessionTest::TearDown();
  }
  // Presses `key` in the session window; answers the session output made
  // until the task asks for input again.
  std::string Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    EXPECT_TRUE(Waiting());
    QTest::keyClick(session_->Contents, key, modifiers);
    QTest::qWait(10);
    EXPECT_TRUE(Waiting());
    std::string out;
    out.swap(text_);
    return out;
  }
  std::string SessionText() const {
    std::string text(static_cast<std::size_t>(session_->Contents->GetTextLen()) + 1, '\0');
    text.resize(static_cast<std::size_t>(session_->Contents->GetTextBuf(text.data(), static_cast<int>(text.size()))));
    return text;
  }

  std::unique_ptr<HookInstalled> hook_;
};

// Function key n is F1…F15, plus 15 with Shift, plus 30 with Control; its
// text is typed and its newline enters the line.
TEST_P(FunctionKeys, AKeysTextIsTypedAndItsNewlineEntersTheLine) {
  const struct Case {
    const char* sets;  // the ⎕PFKEY assignment run first
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* output;  // what the entered line writes
  } cases[] = {
      {"('2+3',⎕TCNL) ⎕PFKEY 1", Qt::Key_F1, Qt::NoModifier, "5\n"},
      {"('⍳3',⎕TCNL) ⎕PFKEY 15", Qt::Key_F15, Qt::NoModifier, "1 2 3\n"},
      {"('⍴''abcd''',⎕TCNL) ⎕PFKEY 28", Qt::Key_F13, Qt::ShiftModifier, "4\n"},
      {"('4×2',⎕TCNL) ⎕PFKEY 31", Qt::Key_F1, Qt::ControlModifier, "8\n"},
      {"('10-3',⎕TCNL) ⎕PFKEY 45", Qt::Key_F15, Qt::ControlModifier, "7\n"},
      // A Backspace in the text rubs out what came before it.
      {"('99',(⎕TCBS),'7',⎕TCNL) ⎕PFKEY 2", Qt::Key_F2, Qt::NoModifier, "97\n"},
  };
  for (const Case& c : cases) {
    Run(c.sets);
    EXPECT_EQ(Press(c.key, c.modifiers), c.output) << c.sets;
  }
}

// Shift+Control+F1 would be key 46, and an unset key has no text: both
// pass to the window, which types nothing for them.
TEST_P(FunctionKeys, UnsetKeysAndKeysPastFortyFiveTypeNothing) {
  for (const char* line : {"('2+3',⎕TCNL) ⎕PFKEY 1", "('2+3',⎕TCNL) ⎕PFKEY 16", "('2+3',⎕TCNL) ⎕PFKEY 31",
                           "('2+3',⎕TCNL) ⎕PFKEY 7", "'' ⎕PFKEY 7"})
    Run(line);
  const std::string before = SessionText();
  for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier}, {Qt::Key_F7, Qt::NoModifier}}) {
    QTest::keyClick(session_->Contents, key, modifiers);
    QTest::qWait(10);
    EXPECT_TRUE(task_->IsAwaitingInput());
    EXPECT_EQ(SessionText(), before) << key;
  }
  EXPECT_EQ(text_, "");
}

// At a ⍞ prompt the key's text is the answer, the prompt treated as when
// the answer is typed.
TEST_P(FunctionKeys, AKeyAnswersAQuoteQuadPrompt) {
  Run("('Ada',⎕TCNL) ⎕PFKEY 3");
  Run("⎕PR←' '");
  Run("⍞←'Name: ' ⋄ N←⍞");
  EXPECT_EQ(Press(Qt::Key_F3, Qt::NoModifier), "");
  EXPECT_EQ(Run("N≡'      Ada'"), "1\n");
  Run("N←⍞");
  EXPECT_EQ(Press(Qt::Key_F3, Qt::NoModifier), "");
  EXPECT_EQ(Run("N"), "Ada\n");
}

// Every function key with every modifier, each key's text naming its
// number: the key typed is the one its F number and modifiers make, and
// Shift with Control types none.
TEST_P(FunctionKeys, EveryKeyAndModifierTypesItsOwnKey) {
  for (int n = 1; n <= 45; ++n) Run(("('" + std::to_string(n) + "',⎕TCNL) ⎕PFKEY " + std::to_string(n)).c_str());
  const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                             Qt::ShiftModifier | Qt::ControlModifier};
  for (int f = 0; f < 15; ++f)
    for (int m = 0; m < 4; ++m) {
      const std::string expected = m == 3 ? "" : std::to_string(f + 1 + 15 * m) + "\n";
      if (m == 3) {
        QTest::keyClick(session_->Contents, static_cast<Qt::Key>(Qt::Key_F1 + f), modifiers[m]);
        QTest::qWait(5);
        EXPECT_EQ(text_, "") << "F" << f + 1;
        continue;
      }
      EXPECT_EQ(Press(static_cast<Qt::Key>(Qt::Key_F1 + f), modifiers[m]), expected) << "F" << f + 1 << " " << m;
    }
}

// Random texts of APL characters, quotes, blanks and Backspaces on random
// keys, answering a ⍞ read: the answer is the text with each Backspace
// rubbing out the character before it. A fixed sample by default, the
// whole campaign under the fuzz label.
TEST_P(FunctionKeys, RandomTextsAnswerAReadAsTyped) {
  const int rounds = test::campaign_rounds("ZEMA_PFKEY_ROUNDS", 10, 500);
  std::mt19937 rng(GetParam() ? 8101 : 8102);
  const std::vector<std::string> chars = {"a", "Z", "7", " ", "'", "⍴", "⍳", "←", "⎕", "¯", "∘", "⍝", "\b"};
  const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> answer;
    std::string expression = "''";
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) {
      std::string c = chars[rng() % chars.size()];
      if (c == "\b" && answer.empty()) c = "a";
      if (c == "\b") {
        answer.pop_back();
        expression += ",⎕TCBS";
      } else {
        answer.push_back(c);
        expression += "," + testing_support::apl_literal(c);
      }
    }
    const int m = static_cast<int>(rng() % 3);
    const int f = static_cast<int>(rng() % 15);
    const int key = f + 1 + 15 * m;
    Run(("(" + expression + ",⎕TCNL) ⎕PFKEY " + std::to_string(key)).c_str());
    Run("N←⍞");
    Press(static_cast<Qt::Key>(Qt::Key_F1 + f), modifiers[m]);
    std::string typed;
    for (const std::string& c : answer) typed += c;
    // (A one-character answer is a scalar.)
    ASSERT_EQ(Run(("(,N)≡," + testing_support::apl_literal(typed)).c_str()), "1\n") << expression << " on key " << key << "; N is "
                                                                << Run("N");
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, FunctionKeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Earlier" : "Full"; });

class ToggleKey : public testing_support::BothProgramsWindowFixture {
 protected:
  HookInstalled hook_;
};

// Control+N in each kind of window, and in a widget of the application that
// is no shell window (as a ⎕WI form's), switches the APL keyboard; each
// window of the first shell shows the state at once.
TEST_P(ToggleKey, ControlNInEveryWindowSwitchesTheKeyboardForAll) {
  const bool earlier = GetParam();
  APLShell* shell = NewShell();
  std::vector<TAPLShellText*> texts;
  texts.push_back(ShowAsSession(new TAPLSessionWin("session", shell->task()), shell));
  texts.push_back(Add(new TAPLEditWin, shell, kind_function_editor));
  texts.push_back(Add(new TAPLDebugWin, shell, kind_debugger));
  texts.push_back(Add(new TAPLWatchWindow, shell, kind_watch));
  if (!earlier) {
    texts.push_back(Add(new TAPLGeneralEditWin, shell, kind_variable_editor));
    texts.push_back(Add(new TAPLClassOrGeneralEditWin, shell, kind_class_summary));
  }
  TAPLKeymapWin* keymap = Add(new TAPLKeymapWin, shell, kind_keyboard);
  auto* form = new QLineEdit;
  windows_.push_back(form);
  form->show();

  std::vector<QWidget*> targets;
  for (TAPLShellText* t : texts) targets.push_back(t->Contents);
  targets.push_back(keymap);
  targets.push_back(form);
  bool on = pref_flag("apl_keyboard");
  ASSERT_TRUE(on);
  const QString unified = pref_flag("unified_keyboard") ? "KB: Uni APL" : "KB: Std APL";
  for (QWidget* target : targets) {
    ASSERT_TRUE(Activate(target->window())) << target->window()->metaObject()->className();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    on = !on;
    const char* where = target->window()->metaObject()->className();
    EXPECT_EQ(pref_flag("apl_keyboard"), on) << where;
    for (TAPLShellText* t : texts)
      EXPECT_EQ(t->StatusKB->text(), on ? unified : QString("KB: Non-APL")) << where << " shown in "
                                                                            << t->metaObject()->className();
    EXPECT_EQ(keymap->windowTitle().contains("Default non-APL"), !on) << where;
  }
  // Typed text is untouched by the hook.
  QTest::keyClicks(form, "n");
  EXPECT_EQ(form->text(), "n");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ToggleKey, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Earlier" : "Full"; });

}  // namespace
}  // namespace key_hook_test
}  // namespace zema
