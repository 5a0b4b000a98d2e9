// The session-kind dialog and the 64-bit server start, with the machine
// test injected; the dialog is driven by real clicks on an offscreen
// application made for these tests alone.
#include "program/connect_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>

#include "program/session.h"
#include "remote/server_start.h"

namespace zema {
namespace connect_dialog_test {
namespace {

class ConnectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "connect_dialog_test";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
  }
  void TearDown() override {
    set_64bit_system_test(nullptr);
    set_connect_dialog_hook(nullptr);
    app_.reset();
  }
  std::unique_ptr<QApplication> app_;
};

Settings with(const std::vector<std::string>& xrm) {
  Settings s;
  std::string error;
  for (const std::string& line : xrm) EXPECT_EQ(s.set_resource(line, &error), 0) << line << error;
  return s;
}

TEST_F(ConnectDialog, ControlsFollowTheSettingsAndTheMachine) {
  set_64bit_system_test([] { return false; });
  {
    TAPLConnectDlg d(with({"*default_apl: 1"}));
    EXPECT_EQ(d.windowTitle(), "Start ZEMA Session");
    EXPECT_TRUE(d.RadioLocal32->isChecked());  // 1 counts as 0 on a 32-bit machine
    EXPECT_FALSE(d.RadioLocal64->isEnabled());
    EXPECT_FALSE(d.EditHost->isEnabled());
    EXPECT_EQ(start_program_zema64("/nonexistent/", 1134), 24);
  }
  set_64bit_system_test([] { return true; });
  {
    TAPLConnectDlg d(with({"*default_apl: 1"}));
    EXPECT_TRUE(d.RadioLocal64->isChecked());
    EXPECT_TRUE(d.RadioLocal64->isEnabled());
  }
  TAPLConnectDlg d(with({"*default_apl: 7", "*host: far.example", "*port: 2000"}));
  EXPECT_TRUE(d.RadioRemote->isChecked());
  EXPECT_TRUE(d.EditHost->isEnabled());
  EXPECT_TRUE(d.EditPort->isEnabled());
  EXPECT_EQ(d.EditHost->text(), "far.example");
  EXPECT_EQ(d.Port(), 2000);
  d.show();
  QTest::mouseClick(d.RadioLocal32, Qt::LeftButton);
  EXPECT_TRUE(d.RadioLocal32->isChecked());
  EXPECT_FALSE(d.EditHost->isEnabled());
  EXPECT_FALSE(d.EditPort->isEnabled());
  QTest::mouseClick(d.RadioRemote, Qt::LeftButton);
  EXPECT_TRUE(d.EditPort->isEnabled());
  d.EditPort->setText("abc");
  EXPECT_EQ(d.Port(), -1);
}

// Every text is shown whole in the font in use: each control at least as
// wide as its text needs, inside the dialog's frame, the edits right of
// their labels.
TEST_F(ConnectDialog, EveryTextShowsWhole) {
  TAPLConnectDlg d(with({"*default_apl: 7"}));
  d.show();
  QWidget* area = d.RadioLocal32->parentWidget();
  const struct {
    QWidget* control;
    QString text;
  } cases[] = {
      {d.RadioLocal32, "Local ZEMA (32-bit) running on this machine"},
      {d.RadioLocal64, "Local ZEMA64 (64-bit) running on this machine"},
      {d.RadioRemote, "Remote ZEMA or ZEMA64 Server running on:"},
      {d.LabelHost, "Host:"},
      {d.LabelPort, "TCP/IP Port Number:"},
  };
  for (const auto& c : cases) {
    const auto* radio = qobject_cast<QRadioButton*>(c.control);
    EXPECT_EQ(radio ? radio->text() : static_cast<QLabel*>(c.control)->text(), c.text);
    EXPECT_GE(c.control->width(), c.control->sizeHint().width()) << c.text.toStdString();
    EXPECT_GE(c.control->height(), c.control->sizeHint().height()) << c.text.toStdString();
    EXPECT_TRUE(area->contentsRect().contains(c.control->geometry())) << c.text.toStdString();
  }
  for (QLabel* label : {d.LabelHost, d.LabelPort})
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width());
  EXPECT_LT(d.LabelHost->geometry().right(), d.EditHost->geometry().left());
  EXPECT_LT(d.LabelPort->geometry().right(), d.EditPort->geometry().left());
  EXPECT_TRUE(area->contentsRect().contains(d.EditHost->geometry()));
  EXPECT_TRUE(area->contentsRect().contains(d.EditPort->geometry()));
  EXPECT_LT(d.EditHost->geometry().bottom(), d.EditPort->geometry().top());
}

// The dialog is made before the session kind is chosen, and on a machine
// that is not 64-bit it turns a default_apl of 1 into 0: a session in this
// program, with no server to start.
TEST_F(ConnectDialog, TheChoiceBySettingFollowsTheMachine) {
  const struct Case {
    bool machine64;
    const char* kind;
    bool remote;
    bool start_server;
    const char* host;
  } cases[] = {
      {false, "*default_apl: 1", false, false, ""},
      {true, "*default_apl: 1", true, true, "localhost"},
      {false, "*default_apl: 0", false, false, ""},
      {false, "*default_apl: 2", true, false, "far.example"},
  };
  for (const Case& c : cases) {
    set_64bit_system_test([&c] { return c.machine64; });
    TaskChoice choice;
    ASSERT_TRUE(choose_task(with({c.kind, "*host: far.example", "*port: 2000"}), nullptr, true, &choice)) << c.kind;
    EXPECT_EQ(choice.remote, c.remote) << c.kind << " 64-bit " << c.machine64;
    EXPECT_EQ(choice.start_server, c.start_server) << c.kind << " 64-bit " << c.machine64;
    if (c.remote) {
      EXPECT_EQ(choice.host, c.host) << c.kind;
      EXPECT_EQ(choice.port, 2000) << c.kind;
    }
  }
}

TEST_F(ConnectDialog, TheHookAnswersInsteadOfAPerson) {
  int shown = 0;
  set_connect_dialog_hook([&](TAPLConnectDlg& d) {
    ++shown;
    QTest::mouseClick(d.RadioRemote, Qt::LeftButton);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    return d.result();
  });
  TAPLConnectDlg d(with({"*default_apl: 5"}));
  d.show();
  EXPECT_EQ(d.Run(), 2);
  EXPECT_EQ(shown, 1);
  set_connect_dialog_hook(nullptr);
  // Headless without a hook nothing can be chosen: Cancel.
  TAPLConnectDlg e(with({"*default_apl: 5"}));
  EXPECT_EQ(e.Run(), 2);
}

// A server that is still running is used again; one that has ended is
// started anew, with the port in its arguments.
TEST_F(ConnectDialog, TheServerStartsOnceWhileItRuns) {
  char d[] = "/tmp/zema-server-XXXXXX";
  const std::string dir = ::mkdtemp(d);
  {
    // The stand-in server opens its record of arguments, then writes to it
    // a moment later, as a loaded machine may have it do.
    std::ofstream f(dir + "/zema64_server");
    f << "#!/bin/sh\n{ sleep 0.3; echo \"$0 $@\"; } >> " << dir << "/args\nexec sleep 30\n";
  }
  ::chmod((dir + "/zema64_server").c_str(), 0755);
  set_64bit_system_test([] { return true; });
  EXPECT_EQ(start_program_zema64(dir + "/", 1134), 0);
  const pid_t first = zema64_server_pid();
  ASSERT_GT(first, 0);
  EXPECT_EQ(start_program_zema64(dir + "/", 1134), 0);
  EXPECT_EQ(zema64_server_pid(), first);  // still running: used again
  // The script writes its arguments first; a loaded machine may take a
  // while to run it (the loops end as soon as it has). The shell creates
  // the file before it writes the line: the wait is for the whole line,
  // or the server would be stopped between the two.
  const auto args_hold = [&](const char* text) {
    std::ifstream f(dir + "/args");
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  };
  for (int i = 0; i < 6000 && !args_hold("1134\n"); ++i) ::usleep(10000);
  ::kill(first, SIGTERM);
  // Until the server has ended, without reaping it: the next start must
  // find it ended itself.
  siginfo_t ended{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &ended, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(start_program_zema64(dir + "/", 1135), 0);
  const pid_t second = zema64_server_pid();
  EXPECT_NE(second, first);
  for (int i = 0; i < 6000 && !args_hold("1135\n"); ++i) ::usleep(10000);
  ::kill(second, SIGTERM);
  ::waitpid(second, nullptr, 0);
  std::ifstream f(dir + "/args");
  std::string first_line, second_line;
  std::getline(f, first_line);
  std::getline(f, second_line);
  EXPECT_EQ(first_line.substr(first_line.find(' ')), " -port 1134");
  EXPECT_EQ(second_line.substr(second_line.find(' ') == std::string::npos ? 0 : second_line.find(' ')), " -port 1135");
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace connect_dialog_test
}  // namespace zema
