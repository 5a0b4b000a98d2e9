// A ⍞ answer typed with real keys in a local task's session window, bound
// to the task as the program binds it, in both programs (their build
// profiles): the line sent holds the prompt the application wrote before
// it, and the read gives back the prompt's characters left as they were as
// ⎕PR's (blanks unless ⎕PR says otherwise), from the first one changed on
// as typed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "program/window_binding.h"
#include "tests/unit/support/fuzz_campaign.h"
#include "tests/windows/live_task_fixture.h"

namespace zema {
namespace quote_quad_prompt_test {
namespace {

class QuoteQuadPrompt : public testing_support::BoundSessionTest {
 protected:
  QuoteQuadPrompt() : BoundSessionTest("prompt test") {}
  // Types the UTF-8 `keys` into the session window as a user does (a
  // key event for each character, '\b' a Backspace), then Enter; answers
  // the session output made until the task asks for input again.
  std::string Type(const std::string& keys) {
    EXPECT_TRUE(Waiting());
    for (const QChar c : QString::fromStdString(keys)) {
      if (c == QChar('\b')) {
        QTest::keyClick(session_->Contents, Qt::Key_Backspace);
        continue;
      }
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(session_->Contents, &press);
    }
    QTest::keyClick(session_->Contents, Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_TRUE(Waiting()) << keys;
    std::string out;
    out.swap(text_);
    return out;
  }

};

TEST_P(QuoteQuadPrompt, TheAnswerKeepsThePromptAsQuadPRCharacters) {
  const struct Case {
    const char* setting;  // a line run first
    const char* asks;     // the line that writes the prompt and reads the answer
    const char* keys;     // typed after the prompt
    const char* check;
    const char* result;
  } cases[] = {
      {"⎕PR←' '", "⍞←'Name: ' ⋄ N←⍞", "Ada", "N≡'      Ada'", "1\n"},
      {"⎕PR←' '", "⍞←'How many units? ' ⋄ Q←⍎⍞", "21", "2×Q", "42\n"},
      {"⎕PR←'*'", "⍞←'Name: ' ⋄ N←⍞", "Ada", "N", "******Ada\n"},
      // ⎕PR empty: the prompt comes back as it stands.
      {"⎕PR←''", "⍞←'Name: ' ⋄ N←⍞", "Ada", "N", "Name: Ada\n"},
      // Two characters of the prompt rubbed out: the first difference ends
      // the prompt.
      {"⎕PR←'*'", "⍞←'Name: ' ⋄ N←⍞", "\b\bxAda", "N", "****xAda\n"},
      // The prompt of a line of its own's output, after a line end.
      {"⎕PR←' '", "'first line' ⋄ ⍞←'> ' ⋄ N←⍞", "go", "N≡'  go'", "1\n"},
  };
  for (const Case& c : cases) {
    Type(c.setting);
    Type(c.asks);
    Type(c.keys);
    EXPECT_EQ(Type(c.check), c.result) << c.asks << " / " << c.keys;
  }
}

// Random prompts (up to past the 77 characters the read keeps of the
// line), random ⎕PR, some of the prompt rubbed out and random text typed:
// the answer is what the read makes of the line sent and the prompt found,
// worked out here the same way. A fixed sample by default, the whole
// campaign under the fuzz label.
TEST_P(QuoteQuadPrompt, RandomPromptsAndEditsAnswerAsTheReadSays) {
  const int rounds = test::campaign_rounds("ZEMA_PROMPT_ROUNDS", 12, 600);
  std::mt19937 rng(GetParam() ? 7103 : 7104);
  const std::vector<std::string> chars = {"a", "Z", "7", " ", ":", "?", "'", "*", "⍴", "¯", "⍳", "←", "⎕"};
  const std::vector<std::string> prs = {"' '", "'*'", "''", "'⍴'"};
  Type("⎕PW←254");
  int checked = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string pr = prs[rng() % prs.size()];
    std::vector<std::string> prompt;
    for (int n = static_cast<int>(rng() % 100); n > 0; --n) prompt.push_back(chars[rng() % chars.size()]);
    const std::size_t rubbed = prompt.empty() ? 0 : rng() % std::min<std::size_t>(prompt.size() + 1, 4);
    std::vector<std::string> typed;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) typed.push_back(chars[rng() % chars.size()]);
    // The line sent, and the prompt the read finds (its first 77 characters).
    std::vector<std::string> line(prompt.begin(), prompt.end() - static_cast<std::ptrdiff_t>(rubbed));
    line.insert(line.end(), typed.begin(), typed.end());
    const std::size_t kept = std::min<std::size_t>(prompt.size(), 77);
    std::string expected;
    std::size_t i = 0;
    if (pr != "''") {
      const std::string with = pr.substr(1, pr.size() - 2);
      while (i < line.size() && i < kept && line[i] == prompt[i]) expected += with, ++i;
    }
    for (; i < line.size(); ++i) expected += line[i];
    std::string prompt_text, keys(rubbed, '\b');
    for (const std::string& c : prompt) prompt_text += c;
    for (const std::string& c : typed) keys += c;
    Type("⎕PR←" + pr);
    Type("⍞←" + testing_support::apl_literal(prompt_text) + " ⋄ N←⍞");
    Type(keys);
    EXPECT_EQ(Type("(,N)≡," + testing_support::apl_literal(expected)), "1\n")
        << "prompt " << testing_support::apl_literal(prompt_text) << " ⎕PR " << pr << " rubbed " << rubbed << " typed " << keys << " → "
        << Type("N") << " expected " << expected;
    ++checked;
    if (HasFailure()) break;
  }
  std::printf("⍞ prompts checked: %d\n", checked);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, QuoteQuadPrompt, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& program) {
                           return std::string(program.param ? "ZEMASupport" : "ZEMASupport4");
                         });

}  // namespace
}  // namespace quote_quad_prompt_test
}  // namespace zema
