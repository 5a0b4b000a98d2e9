// The program's sessions as the event loop sees them: a session whose
// server goes away while its window shows a dialog is finished only once
// that dialog has been cancelled and its command has come back.
#include "program/session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/settings.h"
#include "host/temp_files.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/startup.h"
#include "tests/remote/scripted_server.h"
#include "windows/session_window.h"
#include "windows/shell_window.h"

namespace zema {
namespace sessions_test {
namespace {

class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_remote_sessions(&remote_sessions());
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "sessions_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      owned_by_session_.push_back(dynamic_cast<TAPLSessionWin*>(r.owner) != nullptr);
      return 1;
    });
  }
  void TearDown() override { set_message_box_hook(nullptr); }

  static TAPLSessionWin* session_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<TAPLSessionWin*>(w)) return s;
    return nullptr;
  }

  // Settings for a session against a scripted server on `port`.
  static Settings server_settings(int port) {
    Settings settings;
    std::string error;
    EXPECT_TRUE(apply_command_line({"-host", "localhost", "-port", std::to_string(port)}, &settings, &error))
        << error;
    return settings;
  }

  // Starts the first session of `sessions` and checks that it was made.
  void start_first(Sessions& sessions) {
    bool made = false;
    ASSERT_EQ(sessions.StartFirst(&made), 0) << (boxes_.empty() ? "" : boxes_[0]);
    ASSERT_TRUE(made);
  }

  // Starts the first session against the server on `port` and turns the
  // event loop until the session has ended (10 s at most).
  void run_server_session(int port) {
    Settings settings = server_settings(port);
    Sessions sessions(settings, "T", -1, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_first(sessions));
    QElapsedTimer t;
    t.start();
    while (sessions.Count() > 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sessions.Count(), 0);
  }

  std::unique_ptr<QApplication> app_;
  std::vector<std::string> boxes_;
  std::vector<bool> owned_by_session_;  // per box: owned by a session window
};

// A task's home directory, the directory of a blank ⎕MOUNT row, is HOME,
// whatever the program's working directory.
TEST_F(SessionsTest, ALocalTaskHasTheHomeDirectoryForItsBlankMountRows) {
  const char* before = std::getenv("HOME");
  const std::string kept = before ? before : "";
  ::setenv("HOME", "/nowhere/home", 1);
  Settings settings;
  std::unique_ptr<LocalTask> task;
  std::unique_ptr<TaskTempFiles> temps;
  ASSERT_TRUE(make_local_task(LocalTask::Front{}, settings, &task, &temps));
  EXPECT_EQ(task->names.ws_directory, "/nowhere/home/");
  if (before) ::setenv("HOME", kept.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST_F(SessionsTest, ASessionEndingUnderItsWindowsDialogCancelsItFirst) {
  test::ScriptedServer server(
      R"({"auto":[1000,1001],"steps":[{"op":"request"},{"op":"command","code":2001},)"
      R"({"op":"sleep","seconds":0.5},{"op":"close"}]})");
  Settings settings = server_settings(server.port);
  {
    Sessions sessions(settings, "T", -1, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_first(sessions));
    QPointer<TAPLSessionWin> window = session_window();
    ASSERT_TRUE(window);
    // A dialog of the window, as its commands open them, while the link
    // goes: it is cancelled, and the window outlives its exec.
    {
      QDialog dialog(window);
      QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(7); });  // the test's own limit
      EXPECT_EQ(dialog.exec(), QDialog::Rejected);
      EXPECT_TRUE(window);
    }
    QElapsedTimer t;
    t.start();
    while (sessions.Count() > 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sessions.Count(), 0);
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "The connection to the interpreter server was lost: the server closed the connection");
}

// A session that ends by itself (its package cannot be loaded) while its
// window's command waits on a message box, which has no owner: the window
// outlives the box, and the session ends after the command has returned.
TEST_F(SessionsTest, ASessionEndingUnderAMessageBoxWaitsForItsCommand) {
  ::unsetenv("ZEMA_PLAY");
  Settings settings;
  std::string error;
  ASSERT_TRUE(apply_command_line({}, &settings, &error)) << error;
  Sessions sessions(settings, "T", -1, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_first(sessions));
  QPointer<TAPLSessionWin> window = session_window();
  ASSERT_TRUE(window);
  bool alive_after = false;
  // The user takes a moment over the box (an event loop of its own), then
  // answers OK.
  set_message_box_hook([&](const MessageBoxRequest& r) {
    if (r.text.rfind("Clear the whole", 0) != 0) return 1;
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    alive_after = !window.isNull();
    return 1;
  });
  window->SessionNewItemClick();
  EXPECT_TRUE(alive_after);
  EXPECT_TRUE(window);
  QElapsedTimer t;
  t.start();
  while (sessions.Count() > 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(sessions.Count(), 0);
}

// The server writes a ⍞ prompt and asks for the session line (2003), as
// its read does before it waits for the answer: the line holding the caret
// is the prompt, in internal characters.
TEST_F(SessionsTest, AServerReadingTheSessionLineGetsThePromptWritten) {
  test::ScriptedServer server(
      R"({"auto":[1000,1001],"steps":[{"op":"request"},{"op":"command","code":2001},)"
      R"({"op":"command","code":2005,"params":[["str","earlier output\r"],["int",0]]},)"
      R"({"op":"command","code":2005,"params":[["str","Name: "],["int",0]]},)"
      R"({"op":"command","code":2003},{"op":"command","code":2000}]})");
  run_server_session(server.port);
  ASSERT_TRUE(server.WaitEnd());
  EXPECT_EQ(server.Lines(R"("params": [")" + test::json_text(utf8_to_internal("Name: ")) + R"("])").size(), 1u)
      << server.Lines(test::code_is(kLinkOK)).size();
}

// A stop the server reports (2021) is told in the application-error box:
// the symbol says whether a function stopped, the text (from its second
// character on) names it; symbol 0 is a stop in execute whatever the text.
TEST_F(SessionsTest, AServersStopIsToldByItsSymbolAndName) {
  const auto str = test::str_param;
  struct Case {
    int symbol;
    std::string text;  // the parameter as the script gives it
    std::string box;
  };
  const std::string named = str(utf8_to_internal("xFOO"));
  const std::vector<Case> cases = {
      {7, named, "Stopped at FOO line number 5"},
      {0, named, "Stopped in Execute"},
      {7, R"(["null",0])", "Stopped at  line number 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.symbol) + " " + c.text);
    boxes_.clear();
    owned_by_session_.clear();
    test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},)"
                                R"({"op":"command","code":2021,"params":[["handle",)" +
                                std::to_string(c.symbol) + R"(],["int",5],["int",0],["null",0],)" + c.text +
                                R"(]},{"op":"command","code":2000}]})");
    run_server_session(server.port);
    ASSERT_TRUE(server.WaitEnd());
    EXPECT_EQ(boxes_, std::vector<std::string>{c.box});
    // Owned by the session's own window, not by whichever window is
    // active (a child's session window would take the box with it).
    EXPECT_EQ(owned_by_session_, std::vector<bool>{true});
  }
}

// Each output of the server (2005) is in the colour its own flag asks for:
// the error colour that 2013 switched on does not outlast the next output.
TEST_F(SessionsTest, EachServerOutputTakesTheColourOfItsFlag) {
  auto out = [](const char* text, int error) {
    return std::string(R"({"op":"command","code":2005,"params":[["str",")") + text + R"(\r"],["int",)" +
           std::to_string(error) + "]]},";
  };
  test::ScriptedServer server(
      std::string(R"({"auto":[1000,1001],"steps":[{"op":"request"},)") + out("one", 1) + out("two", 0) +
      R"({"op":"command","code":2013,"params":[["int",1]]},)" + out("three", 0) + out("four", 1) +
      R"({"op":"command","code":2013,"params":[["int",1]]},)" + out("five", 1) +
      R"({"op":"command","code":2013,"params":[["int",0]]},)" + out("six", 0) +
      // The first input line is the start-up load; the second is typed.
      R"({"op":"command","code":2004},{"op":"request"},)"
      R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},{"op":"request"},)"
      R"({"op":"command","code":2000}]})");
  Settings settings = server_settings(server.port);
  struct Expect {
    const char* word;
    const char* colour;
  };
  const std::vector<Expect> expected = {
      {"one", "session_error_message_color"}, {"two", "session_apl_output_color"},
      {"three", "session_apl_output_color"},  {"four", "session_error_message_color"},
      {"five", "session_error_message_color"}, {"six", "session_apl_output_color"},
  };
  {
    Sessions sessions(settings, "T", -1, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_first(sessions));
    QElapsedTimer t;
    t.start();
    // The input requests come after the last output.
    TAPLSessionWin* w = nullptr;
    while (t.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      w = session_window();
      if (w && w->Contents->Text().find("six") != std::string::npos && w->colour_state == 0) break;
    }
    ASSERT_TRUE(w && w->Contents->Text().find("six") != std::string::npos);
    const std::string text = w->Contents->Text();
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.word);
      const std::size_t at = text.find(e.word);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(w->Contents->GetTextColour(static_cast<int>(at)), pref_number(e.colour));
    }
    QTest::keyClicks(w->Contents, "x");
    QTest::keyClick(w->Contents, Qt::Key_Return);
    while (sessions.Count() > 0 && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sessions.Count(), 0);
  }
  ASSERT_TRUE(server.WaitEnd());
}

}  // namespace
}  // namespace sessions_test
}  // namespace zema
