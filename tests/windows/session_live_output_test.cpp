// The session window of a running local task, bound to it as the program
// binds it, in both programs (their build profiles), lines typed with real
// key events: the interpreter's own reports and the error lines of system
// commands appear in the error colour and the output around them in the
// output colour; with fixed_print_width off the width the window shows while
// the interpreter is busy is ⎕PW at the next line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <string>

#include "components/rich_edit.h"
#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "program/window_binding.h"
#include "tests/windows/live_task_fixture.h"
#include "windows/shell.h"

namespace zema {
namespace session_live_output_test {
namespace {

using testing_support::D;

class SessionLiveOutput : public testing_support::BoundSessionTest {
 protected:
  SessionLiveOutput() : BoundSessionTest("live output") {}
  void Set(const std::string& line) {
    std::string error;
    ASSERT_EQ(settings_->set_resource("*" + line, &error), 0) << error;
  }
  // Types the UTF-8 `keys` at the end of the session as a user does, then
  // Enter; answers the output made until the task asks for input again.
  std::string Type(const std::string& keys) {
    EXPECT_TRUE(Waiting());
    QTest::keyClick(session_->Contents, Qt::Key_End, Qt::ControlModifier);
    for (const QChar c : QString::fromStdString(keys)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(session_->Contents, &press);
    }
    QTest::keyClick(session_->Contents, Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_TRUE(Waiting()) << keys;
    QCoreApplication::processEvents();
    std::string out;
    out.swap(text_);
    return out;
  }
  // Checks that the non-blank characters of the session text from `from`
  // to `to` are in `colour` (the first that is not is told); answers how
  // many there are.
  int CheckColour(int from, int to, std::int32_t colour, const std::string& what) {
    const std::string text = session_->Contents->Text();
    int checked = 0;
    for (int i = from; i < to; ++i) {
      const char c = text[static_cast<std::size_t>(i)];
      if (c == ' ' || c == '\r') continue;
      ++checked;
      if (session_->Contents->GetTextColour(i) != colour) {
        ADD_FAILURE() << what << ": character " << i - from << " '" << c << "' is in " << session_->Contents->GetTextColour(i)
                      << ", not " << colour << ", in\n"
                      << text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        break;
      }
    }
    return checked;
  }

};

// Each error report of the interpreter, whatever waits for the line: its
// lines in the error colour, the output after it in the output colour
// (green here, so that it differs from the default black of both).
TEST_P(SessionLiveOutput, ErrorReportsAppearInTheErrorColour) {
  Set("session_apl_output_color: 65280");
  shell_->BroadcastMsg(kind_any, msg_colours_changed, 0, nullptr);
  const std::int32_t output = 65280, error = pref_number("session_error_message_color");
  ASSERT_NE(output, error);
  Type("⎕FX 'F' 'UNDEFNAME'");
  Type("⎕FX 'G;L' 'L←⎕' 'L'");
  const struct Case {
    const char* setup;  // typed first (empty: nothing)
    const char* line;   // the line that fails
    const char* report; // the report's first line
    const char* after;  // typed after it: its output is plain
  } cases[] = {
      {"", "UNDEFNAME", "VALUE ERROR", "'plain'"},
      {"", "1 2+3 4 5", "LENGTH ERROR", "'plain'"},
      {"", "F", "VALUE ERROR", "'plain'"},
      {"", "⎕ES 'MY OWN REPORT'", "MY OWN REPORT", "'plain'"},
      // At a ⎕ prompt: the report, then the prompt again, answered.
      {"G", "UNDEFNAME", "VALUE ERROR", "'plain'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (*c.setup) Type(c.setup);
    const int start = session_->Contents->GetTextLen();
    Type(c.line);
    const std::string text = session_->Contents->Text();
    const std::size_t report = text.find(D(c.report), text.find('\r', static_cast<std::size_t>(start)));
    ASSERT_NE(report, std::string::npos) << text.substr(static_cast<std::size_t>(start));
    // The report runs to its caret line's end.
    const std::size_t caret = text.find('^', report);
    ASSERT_NE(caret, std::string::npos) << text.substr(report);
    EXPECT_GT(CheckColour(static_cast<int>(report), static_cast<int>(caret) + 1, error, "report"), 10);
    if (*c.setup) Type("'answer'");
    const int plain = session_->Contents->GetTextLen();
    Type(c.after);
    const std::string now = session_->Contents->Text();
    // The output, after the line typed.
    const std::size_t shown = now.find(D("plain"), now.find('\r', static_cast<std::size_t>(plain)));
    ASSERT_NE(shown, std::string::npos) << now.substr(static_cast<std::size_t>(plain));
    EXPECT_EQ(CheckColour(static_cast<int>(shown), static_cast<int>(shown) + 5, output, "after"), 5);
  }
}

// The error lines of system commands, typed and run by ⍎ whose value is
// used (the command's output recorded as the value): each reaches the
// session, in the error colour, and the output after it is plain.
TEST_P(SessionLiveOutput, SystemCommandErrorLinesAppearInTheErrorColour) {
  Set("session_apl_output_color: 65280");
  shell_->BroadcastMsg(kind_any, msg_colours_changed, 0, nullptr);
  const std::int32_t output = 65280, error = pref_number("session_error_message_color");
  ASSERT_NE(output, error);
  const struct Case {
    const char* line;
    const char* report;
  } cases[] = {
      {")EDIT Y", "ERROR IN )EDIT: FILE I/O ERROR"},  // no editor is bound: the host refuses
      {")CS 9", "INCORRECT COMMAND"},
      {")DISPLAY NOSUCHNAME", "VALUE ERROR"},
      {"X←⍎')EDIT Y'", "ERROR IN )EDIT: FILE I/O ERROR"},
      {"X←⍎')CS 9'", "INCORRECT COMMAND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int start = session_->Contents->GetTextLen();
    Type(c.line);
    const std::string text = session_->Contents->Text();
    const std::string report = D(c.report);
    const std::size_t at = text.find(report, text.find('\r', static_cast<std::size_t>(start)));
    ASSERT_NE(at, std::string::npos) << text.substr(static_cast<std::size_t>(start));
    const int end = static_cast<int>(at + report.size());
    EXPECT_EQ(CheckColour(static_cast<int>(at), end, error, "report"),
              std::count_if(report.begin(), report.end(), [](char ch) { return ch != ' '; }));
    const int plain = session_->Contents->GetTextLen();
    Type("'plain'");
    const std::string now = session_->Contents->Text();
    const std::size_t shown = now.find(D("plain"), now.find('\r', static_cast<std::size_t>(plain)));
    ASSERT_NE(shown, std::string::npos) << now.substr(static_cast<std::size_t>(plain));
    EXPECT_EQ(CheckColour(static_cast<int>(shown), static_cast<int>(shown) + 5, output, "after"), 5);
  }
}

// ⎕PW follows the width of the session text when the print width is not
// fixed: the window shown (by output) and resized while the interpreter
// runs sets it for the next line, as a busy message does for its own line.
TEST_P(SessionLiveOutput, PrintWidthFollowsAWindowShownOrResizedWhileBusy) {
  Set("fixed_print_width: False");
  const auto width_pw = [this] {
    return std::clamp(session_->Contents->width() / std::max(1, session_->Contents->WidthOfM()) - 1, 40, 390);
  };
  // Hidden, and made wider meanwhile: the window shows with the output of
  // the next line, while the interpreter runs.
  session_->hide();
  session_->resize(session_->width() + 300, session_->height());
  ASSERT_EQ(Type("'shown'"), "shown\n");
  ASSERT_TRUE(session_->isVisible());
  const int shown = width_pw();
  ASSERT_NE(shown, 80);
  EXPECT_EQ(Type("⎕PW"), std::to_string(shown) + "\n");
  // Made wider while a line runs: the next line has the new width.
  ASSERT_EQ(Type("⎕PW←50"), "");
  QTest::keyClick(session_->Contents, Qt::Key_End, Qt::ControlModifier);
  for (const QChar c : QString::fromUtf8("X←⎕DL 0.3")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(session_->Contents, &press);
  }
  QTest::keyClick(session_->Contents, Qt::Key_Return);
  QTest::qWait(50);
  session_->resize(session_->width() - 150, session_->height());
  QTest::qWait(1);
  const int narrower = width_pw();
  ASSERT_NE(narrower, shown);
  ASSERT_TRUE(Waiting());
  EXPECT_EQ(Type("⎕PW"), std::to_string(narrower) + "\n");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SessionLiveOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("ZEMASupport") : std::string("ZEMASupport4");
                         });

}  // namespace
}  // namespace session_live_output_test
}  // namespace zema
