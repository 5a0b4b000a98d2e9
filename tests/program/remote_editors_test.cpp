// Editors of a session on an interpreter server (a scripted one): the
// server's modal editor request (2010) opens a modal editor that fixes over
// the link while the server waits, and answers once it has closed; the
// windows' name questions (the name popup, Ctrl+E) reach the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/rich_edit.h"
#include "host/array_export.h"
#include "platform/message_box.h"
#include "program/session.h"
#include "program/startup.h"
#include "tests/remote/scripted_server.h"
#include "windows/editors/array_edit_window.h"
#include "windows/edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema {
namespace remote_editors_test {
namespace {

using test::code_is;

class RemoteEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    install_remote_sessions(&remote_sessions());
    // The openers make the array editor, as in the full program.
    install_array_editor();
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "remote_editors_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return 1;
    });
    set_run_modal_hook([this](QDialog*) {
      ++dialogs_;
      return 0;
    });
  }
  void TearDown() override {
    set_message_box_hook(nullptr);
    set_run_modal_hook(nullptr);
    set_modal_window_hook(nullptr);
  }
  // Runs the event loop until `done` or 10 s.
  static bool Until(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  // Waits until `w` is the active window (a window activated by a command
  // becomes so once the event loop has run).
  static bool Active(QWidget* w) {
    return Until([w] { return QApplication::activeWindow() == w; });
  }
  static TAPLSessionWin* session_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<TAPLSessionWin*>(w)) return s;
    return nullptr;
  }
  // The request codes the server was sent, in order.
  static std::vector<int> requests(const test::ScriptedServer& server) {
    std::vector<int> codes;
    for (const std::string& l : server.Lines(R"("event": "packet")")) {
      const std::size_t at = l.find(R"("code": )");
      const int code = std::atoi(l.c_str() + at + 8);
      if (code >= kFirstLinkRequest && code <= kLastLinkRequest) codes.push_back(code);
    }
    return codes;
  }
  static std::vector<int> request_codes(std::initializer_list<LinkRequest> requests) {
    std::vector<int> codes;
    for (const LinkRequest r : requests) codes.push_back(static_cast<int>(r));
    return codes;
  }
  void Start(test::ScriptedServer& server) {
    std::string error;
    ASSERT_TRUE(apply_command_line({"-host", "localhost", "-port", std::to_string(server.port)}, &settings_, &error))
        << error;
    sessions_ = std::make_unique<Sessions>(settings_, "T", -1, nullptr);
    bool made = false;
    ASSERT_EQ(sessions_->StartFirst(&made), 0);
    ASSERT_TRUE(made);
  }
  void Finish(test::ScriptedServer& server) {
    EXPECT_TRUE(Until([&] { return sessions_->Count() == 0; }));
    sessions_.reset();
    server.Stop();
  }

  std::unique_ptr<QApplication> app_;
  Settings settings_;
  std::unique_ptr<Sessions> sessions_;
  std::vector<std::string> boxes_;
  int dialogs_ = 0;
};

TEST_F(RemoteEditors, ModalEditRequestFixesOverTheLinkAndAnswersOnceClosed) {
  test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},
    {"op":"command","code":2010,"params":[["str","VC"],["int",0],["int",-1]]},
    {"op":"request","params":[["int",1],["str","VC\rAB"],["int",0],["int",0]]},
    {"op":"request","params":[["int",0],["int",-1]]},
    {"op":"request"},
    {"op":"command","code":2000}]})");
  struct Seen {
    bool called = false, fixes = false, modal = false;
    std::vector<int> asked;
  } seen;
  set_modal_window_hook([&](QWidget* window) {
    auto* w = dynamic_cast<TAPLEditWin*>(window);
    ASSERT_NE(w, nullptr);
    seen.called = true;
    seen.fixes = w->fix_while_waiting;
    seen.modal = w->windowModality() == Qt::ApplicationModal;
    EXPECT_TRUE(Active(w));
    QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w->Contents, QStringLiteral("Z"));
    QTest::keyClick(w->Contents, Qt::Key_S, Qt::ControlModifier);
    seen.asked = requests(server);  // the edit's answer has not gone yet
    w->close();
  });
  Start(server);
  Finish(server);
  EXPECT_TRUE(seen.called);
  EXPECT_TRUE(seen.fixes);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  using enum LinkRequest;
  EXPECT_EQ(seen.asked, request_codes({kStartSession, kGetObject, kPutObject}));
  EXPECT_EQ(requests(server), request_codes({kStartSession, kGetObject, kPutObject, kEditorResult}));
  const auto fixed = server.Lines(code_is(LinkRequest::kPutObject));
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_NE(fixed[0].find(R"("params": ["VC", 1, "ABZ"])"), std::string::npos) << fixed[0];
  const auto answer = server.Lines(code_is(LinkRequest::kEditorResult));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0].find(R"("params": [0])"), std::string::npos) << answer[0];
}

// An edit request for an empty name asks the server for no text: the
// editor refuses it as an invalid name, and that refusal is the edit's
// answer.
TEST_F(RemoteEditors, AnEditRequestForAnEmptyNameIsRefused) {
  test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},
    {"op":"command","code":2010,"params":[["str",""],["int",0],["int",-1]]},
    {"op":"request"},
    {"op":"command","code":2000}]})");
  bool opened = false;
  set_modal_window_hook([&](QWidget* window) {
    opened = true;
    window->close();
  });
  Start(server);
  Finish(server);
  EXPECT_FALSE(opened);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Could not open  - invalid name");
  using enum LinkRequest;
  EXPECT_EQ(requests(server), request_codes({kStartSession, kEditorResult}));
  const auto answer = server.Lines(code_is(LinkRequest::kEditorResult));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0].find(R"("params": [112])"), std::string::npos) << answer[0];
}

// A fix the server refuses at a line: the editor scrolls back to that
// line, puts the caret at its start and paints its number red.
TEST_F(RemoteEditors, AFixRefusedAtALineMarksThatLine) {
  std::string lines = "VC";
  for (int i = 0; i < 30; ++i) lines += "\\rLINE" + std::to_string(i);
  test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},
    {"op":"command","code":2010,"params":[["str","VC"],["int",0],["int",-1]]},
    {"op":"request","params":[["int",1],["str",")" + lines + R"("],["int",0],["int",0]]},
    {"op":"request","params":[["int",12],["int",7]]},
    {"op":"request"},
    {"op":"command","code":2000}]})");
  bool seen = false;
  set_modal_window_hook([&](QWidget* window) {
    auto* w = dynamic_cast<TAPLEditWin*>(window);
    ASSERT_NE(w, nullptr);
    seen = true;
    EXPECT_TRUE(Active(w));
    w->resize(400, 120);  // a few lines visible
    QTest::keyClick(w->Contents, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w->Contents, QStringLiteral("Z"));
    ASSERT_GT(w->Contents->GetFirstVisibleLine(), 7);
    QTest::keyClick(w->Contents, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Cannot fix object - Function is on )SI stack or invalid line 7");
    EXPECT_TRUE(w->error_line_marked);
    EXPECT_LE(w->Contents->GetFirstVisibleLine(), 7);
    EXPECT_GE(w->Contents->GetLastVisibleLine(), 7);
    EXPECT_EQ(w->Contents->Caret(), w->Contents->LineToChar(7));
    EXPECT_EQ(w->GutterColour(7), 255);
    EXPECT_EQ(w->GutterColour(6), 0);
    EXPECT_TRUE(w->GetModifiedState());
    w->close();  // not saved: the question's answer is not Yes
  });
  Start(server);
  Finish(server);
  EXPECT_TRUE(seen);
}

// A class member named in the session: the popup offers to edit it and
// opens the editor; Ctrl+E on the name selected in that editor finds it
// (no edit dialog). Each asks the server about the name
// (kGetNameInformation). The editor reads the property's value
// (kGetNamedClassProperty); a text, it opens as text (kGetObject).
TEST_F(RemoteEditors, PopupAndCtrlEOnAClassMemberAskTheServer) {
  const std::string member_info =
      R"({"op":"request","params":[["int",0],["int",3],["int",4],["int",0],["int",0],["int",0],)"
      R"(["int",-1],["int",0],["int",1],["int",0],["str","CLS.MEMBER"]]})";
  // The first input is the start-up load; the next one reads ⍞ input
  // (workspace state 0x2000), where the session waits for a line.
  test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},)"
                              R"({"op":"command","code":2004},{"op":"request"},)"
                              R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},)"
                              R"({"op":"request","params":[["handle",0]]},)" +
                              member_info + R"(,)"
                              R"({"op":"request","params":[["handle",5]]},{"op":"request","params":[["int",16]]},)"
                              R"({"op":"request","params":[["int",1]]},)"
                              R"({"op":"request","params":[["chars","abc"],["int",3]]},)"
                              R"({"op":"request","params":[["int",0]]},)"
                              R"({"op":"request","params":[["int",4],["str","CLS.MEMBER\rabc"],["int",0],["int",0]]},)"
                              R"({"op":"request","params":[["handle",5]]},)"
                              R"({"op":"request","params":[["int",0]]},)"
                              // Ctrl+E: the Edit menu is brought up to date
                              // first (the workspace state, here immediate
                              // execution, and the name), as if it were
                              // opened; then the key's command.
                              R"({"op":"request","params":[["int",0]]},)" +
                              member_info + R"(,)" + member_info + R"(,)" + member_info +
                              R"(,{"op":"request"},{"op":"command","code":2000}]})");
  Start(server);
  TAPLSessionWin* w = session_window();
  ASSERT_NE(w, nullptr);
  APLShell* shell = w->owner_shell;
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(Until([&] { return shell->task() && shell->task()->IsAwaitingInput(); }));
  activate_widget(w);
  ASSERT_TRUE(Active(w));
  w->Contents->SetText("CLS.MEMBER");
  // The popup on the name, and its Edit item.
  const QPoint at = w->Contents->PointFromChar(6) + QPoint(2, 4);
  QTest::mouseClick(w->Contents, Qt::RightButton, Qt::NoModifier, at);
  w->EditPopupMenu->hide();
  EXPECT_EQ(w->EditPopEditItem->text().toStdString(), "Edit Property 'CLS.MEMBER'");
  EXPECT_TRUE(w->EditPopEditItem->isEnabled());
  w->EditPopEditItem->trigger();
  const int open = shell->FindNamedEditWindow("CLS.MEMBER");
  ASSERT_GE(open, 0);
  TAPLShellWindow* found = shell->GetFirstShellWindow(kind_any);
  for (int i = 0; found && i < open; ++i) found = shell->GetNextShellWindow(kind_any);
  auto* editor = dynamic_cast<TAPLEditWin*>(found);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Contents->GetTextCopy(), "abc");
  // Ctrl+E on the selected name: the editor of the name, not the dialog.
  ASSERT_TRUE(Active(editor));
  editor->Contents->SetText("CLS.MEMBER");
  editor->Contents->SelectAll();
  QTest::keyClick(editor->Contents, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(shell->FindNamedEditWindow("CLS.MEMBER"), open);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  sessions_->QuitTask(shell->task());
  Finish(server);
  using enum LinkRequest;
  EXPECT_EQ(requests(server),
            request_codes({kStartSession, kInputLine, kGetWSState, kFindSymbol, kGetNameInformation, kFindSymbol,
                           kGetSymbolType, kGetQuadIO, kGetNamedClassProperty, kGetMemberDetails, kGetObject,
                           kFindSymbol, kGetMemberDetails, kGetWSState, kGetNameInformation, kGetNameInformation,
                           kGetNameInformation, kQuitSession}));
  const auto asked = server.Lines(code_is(LinkRequest::kGetNameInformation));
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_NE(asked[0].find(R"("params": ["CLS.MEMBER", 0])"), std::string::npos) << asked[0];
}

// The array editor's export (Save as file, Print) of a session on a server:
// the server's workspace converts the edited copy (the request carries the
// format and the copy) and the export is what it answers.
TEST_F(RemoteEditors, ArrayExportIsMadeByTheServer) {
  test::ScriptedServer server(R"({"auto":[1000,1001],"steps":[{"op":"request"},)"
                              R"({"op":"command","code":2004},{"op":"request"},)"
                              R"({"op":"command","code":2010,"params":[["str","V"],["int",0],["int",0]]},)"
                              R"({"op":"request","params":[["int",-1],["str",""],["int",0],["int",0]]},)"
                              R"({"op":"request","params":[["int",1]]},)"
                              R"({"op":"request","params":[["handle",7]]},)"
                              R"({"op":"request","params":[["int",3]]},)"
                              R"({"op":"request","params":[["int",1]]},)"
                              R"({"op":"request","params":[["entry",[1,2,3]]]},)"
                              R"({"op":"request"},)"
                              R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},)"
                              R"({"op":"request","params":[["int",0],["str",""],["blob","1;2;3\n"]]},)"
                              R"({"op":"request"},{"op":"command","code":2000}]})");
  Start(server);
  TAPLSessionWin* w = session_window();
  ASSERT_NE(w, nullptr);
  APLShell* shell = w->owner_shell;
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(Until([&] { return shell->FindNamedEditWindow("V") >= 0; }));
  ASSERT_TRUE(Until([&] { return shell->task() && shell->task()->IsAwaitingInput(); }));
  const int open = shell->FindNamedEditWindow("V");
  TAPLShellWindow* found = shell->GetFirstShellWindow(kind_any);
  for (int i = 0; found && i < open; ++i) found = shell->GetNextShellWindow(kind_any);
  auto* editor = dynamic_cast<TAPLGeneralEditWin*>(found);
  ASSERT_NE(editor, nullptr);
  std::string text, error;
  EXPECT_EQ(editor->ExportCopy(conv::kCsv, &text, &error), 0) << error;
  EXPECT_EQ(text, "1;2;3\n");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  sessions_->QuitTask(shell->task());
  Finish(server);
  const auto asked = server.Lines(code_is(LinkRequest::kGetArrayExport));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(R"("params": [1, {"entry": ")"), std::string::npos) << asked[0];
}

}  // namespace
}  // namespace remote_editors_test
}  // namespace zema
