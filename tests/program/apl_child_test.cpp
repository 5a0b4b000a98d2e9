// The ⎕WI APL object's children as the program makes them: a foreground
// child gets a session window at the object's geometry and, under the
// packaged-application rule, ends at its first input request (onClose, no
// onReady); a remote child greets its server at open and closes the link
// when the object goes; a foreground remote child gets a session window
// too, shows its server's output there, makes its keyboard-layout window
// from its Help menu, opens its server's editor and quick chart beside it,
// answers ⍞ input from execute and ends at its first immediate-execution
// input request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "charts/quick_chart.h"
#include "components/rich_edit.h"
#include "host/charset.h"
#include "program/child_task.h"
#include "platform/message_box.h"
#include "program/session.h"
#include "remote/remote_task.h"
#include "tests/fixtures/modal_editor_capture.h"
#include "tests/remote/scripted_server.h"
#include "tests/wi/wi_fixture.h"
#include "wi/qwi_apl.h"
#include "windows/edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema {
namespace apl_child_test {
namespace {

using namespace wi_test;
using test::code_is;

class AplChildTest : public ClassesTest {
 protected:
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "apl_child_test";
      static char* argv[] = {name, nullptr};
      app_ = new QApplication(argc, argv);
    }
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  // Children on servers come with the remote sessions, as in the program.
  void SetUp() override { install_remote_sessions(&remote_sessions()); }
  void TearDown() override {
    finish_child_tasks();
    install_remote_sessions(nullptr);
  }

  // The event ids of the queued records, in order (the queue emptied).
  std::vector<int> queued_events() {
    std::vector<int> ids;
    for (const auto& row : queued()) ids.push_back(row.at(1));
    return ids;
  }
  static TAPLSessionWin* session_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<TAPLSessionWin*>(w)) return s;
    return nullptr;
  }
  static inline QApplication* app_ = nullptr;
};

TEST_F(AplChildTest, AForegroundChildGetsItsWindowAndEndsAtItsFirstInputRequest) {
  install_child_tasks(nullptr, true);
  ASSERT_EQ(make("A", "", "APL"), 0);
  for (const char* event : {"onReady", "onClose", "onError"}) ASSERT_EQ(set("A", "", event, text("0")), 0);
  // Top 1, left 2, 20 high and 40 wide in character units (8 × 16 pixels).
  std::vector<std::int32_t> where{1, 2, 20, 40};
  ASSERT_EQ(set("A", "", "where", ints(where)), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  TAPLSessionWin* w = session_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), QRect(16, 16, 320, 320));
  auto* apl = dynamic_cast<QwiAPLTask*>(object("A"));
  ASSERT_NE(apl, nullptr);
  WI_EXPECT_EVENTUALLY(apl->child() == nullptr);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  const std::vector<int> ids = queued_events();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 10), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 42), 0);
  EXPECT_EQ(get("A", "", "status"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{-1});
}

TEST_F(AplChildTest, ARemoteChildGreetsItsServerAndTheObjectsDeletionEndsTheLink) {
  test::ScriptedServer server(
      R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"expect"},{"op":"expect"}]})");
  install_child_tasks(nullptr, false);
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  EXPECT_EQ(get("A", "", "wssize"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{1048576});
  const auto logged = [&](const char* what) {
    for (const std::string& line : server.Log())
      if (line.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("greeting"));
  EXPECT_EQ(live_child_tasks(), 1);
  ASSERT_EQ(get("A", "", "Delete"), 0);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  WI_EXPECT_EVENTUALLY(logged("closed"));
}

TEST_F(AplChildTest, AForegroundRemoteChildHasASessionWindowAndEndsAtItsFirstInputRequest) {
  // The server writes a line, asks for ⍞ input (workspace state 0x2000),
  // takes the line given, then asks for an immediate-execution line
  // (state 0), where the child must ask to end (kQuitSession); it then
  // ends the session.
  test::ScriptedServer server(
      R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},)"
      R"({"op":"command","code":2005,"params":[["str","hello from the server\r"],["int",0]]},)"
      R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},{"op":"request"},)"
      R"({"op":"command","code":2004},{"op":"request","params":[["int",0]]},{"op":"request"},)"
      R"({"op":"command","code":2000}]})");
  install_child_tasks(nullptr, true);
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
  for (const char* event : {"onReady", "onClose", "onExecute"}) ASSERT_EQ(set("A", "", event, text("0")), 0);
  std::vector<std::int32_t> where{1, 2, 20, 40};
  ASSERT_EQ(set("A", "", "where", ints(where)), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  TAPLSessionWin* w = session_window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), QRect(16, 16, 320, 320));
  EXPECT_TRUE(w->isVisible());
  auto* apl = dynamic_cast<QwiAPLTask*>(object("A"));
  ASSERT_NE(apl, nullptr);
  // The ⍞ request: the child waits, and its window shows the output.
  WI_EXPECT_EVENTUALLY(apl->child() && apl->child()->awaiting_input());
  ASSERT_EQ(get("A", "", "text"), 0);
  EXPECT_NE(reply().text().find("hello from the server"), std::string::npos) << reply().text();
  // The child's shell makes its single windows as the first session's
  // does: Help ▸ Keyboard Layout, clicked, shows its keyboard-layout window.
  {
    QMenu* help = w->HelpMenu;
    help->popup(w->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(w->HelpKeyboardItem).center());
    ASSERT_NE(w->owner_shell, nullptr);
    ASSERT_NE(w->owner_shell->keymap_window, nullptr);
    EXPECT_TRUE(w->owner_shell->keymap_window->isVisible());
    w->owner_shell->keymap_window->close();
  }
  ASSERT_EQ(set("A", "", "text", text("replaced")), 0);
  ASSERT_EQ(get("A", "", "text"), 0);
  EXPECT_EQ(reply().text(), "replaced");
  std::vector<std::int32_t> moved{2, 3};
  ASSERT_EQ(set("A", "", "where", ints(moved)), 0);
  EXPECT_EQ(w->geometry().topLeft(), QPoint(24, 32));
  ASSERT_EQ(get("A", "", "hide"), 0);
  EXPECT_FALSE(w->isVisible());
  ASSERT_EQ(get("A", "", "visible"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{0});
  ASSERT_EQ(get("A", "", "show"), 0);
  EXPECT_TRUE(w->isVisible());
  ASSERT_EQ(set("A", "", "execute", text("the answer")), 0);
  // The immediate-execution request ends the child.
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  EXPECT_EQ(apl->child(), nullptr);
  EXPECT_EQ(server.Lines(code_is(LinkRequest::kInputLine)).size(), 1u);
  EXPECT_EQ(server.Lines(code_is(LinkRequest::kQuitSession)).size(), 1u);
  const std::vector<int> ids = queued_events();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 42), 1);  // the ⍞ request alone
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 44), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 10), 1);
}

// A foreground child's session window closed by its user (the window
// manager's close, Alt+F4 alike) or by its File menu's Exit while the child
// waits at a ⍞ prompt: the child is asked to end, as a session is; the
// object hears onClose and the link is closed (the windows of its shell
// with it).
TEST_F(AplChildTest, ClosingAForegroundChildsSessionWindowEndsTheChild) {
  const std::vector<std::pair<const char*, std::function<void(TAPLSessionWin*)>>> ways{
      {"C1", [](TAPLSessionWin* w) { w->close(); }},
      {"C2", [](TAPLSessionWin* w) { w->PackageFileExitItem->trigger(); }},
  };
  for (const auto& [name, end] : ways) {
    SCOPED_TRACE(name);
    test::ScriptedServer server(
        R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},)"
        R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},{"op":"request"},)"
        R"({"op":"expect"}]})");
    install_child_tasks(nullptr, true);
    ASSERT_EQ(make(name, "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
    ASSERT_EQ(set(name, "", "onClose", text("0")), 0);
    ASSERT_EQ(get(name, "", "open"), 0);
    auto* apl = dynamic_cast<QwiAPLTask*>(object(name));
    ASSERT_NE(apl, nullptr);
    WI_EXPECT_EVENTUALLY(apl->child() && apl->child()->awaiting_input());
    TAPLSessionWin* w = session_window();
    ASSERT_NE(w, nullptr);
    // The child's shell makes its own keyboard window, as a session's does
    // (its editors' Help menu asks for it).
    ASSERT_NE(w->owner_shell, nullptr);
    w->owner_shell->ShowKeymapWindow();
    EXPECT_NE(w->owner_shell->keymap_window, nullptr);
    end(w);
    WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
    WI_EXPECT_EVENTUALLY(!server.Lines("closed").empty());
    const std::vector<int> ids = queued_events();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 10), 1);
  }
}

// A ⍞ read on the server asks for the session line (2003) once the prompt
// is written: a foreground remote child answers from its session window,
// as a session does, the prompt in internal characters.
TEST_F(AplChildTest, AForegroundRemoteChildAnswersThePromptOnItsSessionLine) {
  test::ScriptedServer server(
      R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},)"
      R"({"op":"command","code":2005,"params":[["str","before\r"],["int",0]]},)"
      R"({"op":"command","code":2005,"params":[["str","Name: "],["int",0]]},)"
      R"({"op":"command","code":2003},{"op":"command","code":2000}]})");
  install_child_tasks(nullptr, true);
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
  ASSERT_EQ(set("A", "", "onClose", text("0")), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  ASSERT_NE(session_window(), nullptr);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  ASSERT_TRUE(server.WaitEnd());
  EXPECT_EQ(server.Lines(R"("params": [")" + test::json_text(utf8_to_internal("Name: ")) + R"("])").size(), 1u);
}

// The server's ⎕EDIT (2010, modal) and ⎕CHART (2011) in a foreground
// remote child open the editor and the quick chart beside the child's
// session window, in the child's own shell, as a session on a server
// does: the editor shows the text the server answers and its closing
// answers the edit (0); the chart stays open while the child waits at its
// ⍞ read.
TEST_F(AplChildTest, AForegroundRemoteChildOpensTheEditorAndTheChartItsServerAsksFor) {
  test::ScriptedServer server(
      R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},)"
      R"({"op":"command","code":2010,"params":[["str","T"],["int",0],["int",-1]]},)"
      R"({"op":"request","params":[["int",1],["str","T\rCHILD\rTEXTS"],["int",0],["int",0]]},)"
      R"({"op":"request"},)"
      R"({"op":"command","code":2011,"params":[["entry",[3,1,2]],["null",0],["str","V"],["int",1]]},)"
      R"({"op":"command","code":2004},{"op":"request","params":[["int",8192]]},{"op":"request"},)"
      R"({"op":"expect"}]})");
  test::ModalEditorSeen seen;
  test::capture_modal_editor(&seen);
  install_child_tasks(nullptr, true);
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
  ASSERT_EQ(set("A", "", "onClose", text("0")), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  auto* apl = dynamic_cast<QwiAPLTask*>(object("A"));
  ASSERT_NE(apl, nullptr);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0 || (apl->child() && apl->child()->awaiting_input()));
  set_modal_window_hook(nullptr);
  TAPLSessionWin* w = session_window();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->owner_shell, nullptr);
  EXPECT_EQ(seen.edited, "T");
  EXPECT_EQ(seen.shown, "CHILD\rTEXTS");
  EXPECT_EQ(seen.editor_shell, w->owner_shell);
  const auto answer = server.Lines(code_is(LinkRequest::kEditorResult));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_NE(answer[0].find(R"("params": [0])"), std::string::npos) << answer[0];
  TAPLChart* chart = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* c = dynamic_cast<TAPLChart*>(widget)) chart = c;
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->owner_shell, w->owner_shell);
  EXPECT_TRUE(chart->isVisible());
  ASSERT_EQ(get("A", "", "Delete"), 0);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  WI_EXPECT_EVENTUALLY(!server.Lines("closed").empty());
}

TEST_F(AplChildTest, AStopInAForegroundRemoteChildIsToldAndEndsIt) {
  // The server reports an error stop (2021); the child must tell it as an
  // application's stop and end, closing the link.
  test::ScriptedServer server(
      R"({"steps":[{"op":"request"},{"op":"request","params":[["double",1048576]]},{"op":"request"},)"
      R"({"op":"command","code":2021,"params":[["handle",7],["int",3],["int",2],["chars","E"],["null",0]]},)"
      R"({"op":"expect"}]})");
  std::vector<std::string> captions;
  set_message_box_hook([&](const MessageBoxRequest& r) {
    captions.push_back(r.caption);
    return 1;
  });
  install_child_tasks(nullptr, true);
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(server.port)}), 0);
  ASSERT_EQ(get("A", "", "open"), 0);
  WI_EXPECT_EVENTUALLY(live_child_tasks() == 0);
  WI_EXPECT_EVENTUALLY(!server.Lines("closed").empty());
  set_message_box_hook(nullptr);
  EXPECT_EQ(captions, std::vector<std::string>{"Application error"});
}

// An APL object starts where its task runs: the object of a task on a
// server starts with that server's host and port (its children go there),
// the object of a task run here with no host and the port setting.
TEST_F(AplChildTest, AnObjectStartsOnTheServerItsTaskRunsOn) {
  install_child_tasks(nullptr, false);
  test::ScriptedServer server(R"({"steps":[{"op":"request"},{"op":"command","code":2000}]})");
  APLTaskRemote remote("127.0.0.1", server.port);
  remote.system = new QwiSystem(&remote);
  const std::string name = internal_name("A"), none;
  // A request of `owner` on its object A, the reply in `area`.
  const auto request = [&](APLTask& owner, const char* property, const Value* value) {
    const std::string p = internal_name(property);
    owner.propertyName = p.c_str();
    owner.objectTop = name.c_str();
    owner.objectPath = none.c_str();
    if (value) {
      owner.requestValue = value->data();
      qwi_set_property_request(owner);
    } else {
      area.assign(4096, 0xEE);
      owner.resultBuffer = area.data();
      owner.resultSize = 4096;
      qwi_get_property_request(owner);
    }
    return owner.guiResult;
  };
  struct Case {
    APLTask* owner;
    std::string host;
    int port;
  };
  const Case cases[] = {{&remote, "127.0.0.1", server.port}, {&task, "", pref_number("port")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const Value cls = text("APL");
    ASSERT_EQ(request(*c.owner, "New", &cls), 0);
    ASSERT_EQ(request(*c.owner, "host", nullptr), 0);
    EXPECT_EQ(reply().text(), c.host);
    ASSERT_EQ(request(*c.owner, "port", nullptr), 0);
    EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{c.port});
  }
  remote.system->DeleteYourself();
  delete remote.system;
  remote.system = nullptr;
}

TEST_F(AplChildTest, ARemoteChildWhoseServerCannotBeReachedIsAFileError) {
  install_child_tasks(nullptr, false);
  // Without the remote sessions (the earlier program) no child goes to a server.
  install_remote_sessions(nullptr);
  ASSERT_EQ(make("B", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(1)}), 0);
  EXPECT_EQ(get("B", "", "open"), 68);
  install_remote_sessions(&remote_sessions());
  // A port nobody listens on: the one a server had before it ended.
  int port;
  {
    test::ScriptedServer server(R"({"steps":[{"op":"close"}]})");
    port = server.port;
  }
  ASSERT_EQ(make("A", "", "APL", {text("host"), text("127.0.0.1"), text("port"), int_scalar(port)}), 0);
  EXPECT_EQ(get("A", "", "open"), 68);
  EXPECT_EQ(get("A", "", "status"), 0);
  EXPECT_EQ(reply().ints(), std::vector<std::int32_t>{-1});
}

}  // namespace
}  // namespace apl_child_test
}  // namespace zema
