// What the window tests that drive a real interpreter share: a local task
// whose interpreter runs on its own thread, with its shell and session
// window, as the program runs it.
//
// SetUp makes fresh live settings, hooks the message boxes (each request is
// recorded in boxes_ and answered with answer_), starts a first task that
// takes the start-up load, then the task under test (task_, given
// `memory` bytes of workspace) with its shell (appended to the chain), its
// ⎕WI System object and shown session window, made as the program makes
// them (make_task_shell, make_session_window), starts it and waits until
// it asks for input. Run() hands the task one line and answers the
// session output it wrote meanwhile; Waiting() waits until the task asks
// for input again. TearDown unsets the modal hooks, closes the shell's
// windows, ends the task (with )OFF when it waits for input, else by a
// quit request; nothing when it has ended) and waits for its end, frees
// the System object, drops the shell, unhooks the message boxes and the
// live settings.
//
// A test fixture derives from LiveTaskTest, names its session window and
// workspace size in its constructor, wires its own requests into the
// tasks' fronts in Connect(), installs what it needs before calling
// LiveTaskTest::SetUp() and unsets its own hooks before calling
// LiveTaskTest::TearDown().
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/settings.h"
#include "platform/message_box.h"
#include "program/local_task.h"
#include "program/session.h"
#include "program/window_binding.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"

namespace zema::testing_support {

// UTF-8 text in the display font; line ends ("\r", "\n") are kept as they are.
inline std::string D(std::string_view utf8) {
  std::string out;
  for (char c : utf8_to_internal(utf8)) {
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(b == '\r' || b == '\n' ? c : static_cast<char>(fontout(b)));
  }
  return out;
}

class LiveTaskTest : public ::testing::Test {
 protected:
  // `caption`: the session window's caption; `memory`: the task's workspace
  // size in bytes.
  explicit LiveTaskTest(const char* caption, double memory = 4e6) : caption_(caption), memory_(memory) {}

  void SetUp() override {
    settings_ = std::make_unique<Settings>();
    set_live_settings(settings_.get());
    set_message_box_hook([this](const MessageBoxRequest& r) {
      boxes_.push_back(r);
      return answer_;
    });
    first_ = std::make_unique<LocalTask>(Front(true));  // takes the start-up load
    task_ = std::make_unique<LocalTask>(Front(false));  // asked for lines, it goes on
    ASSERT_TRUE(task_->AllocateTaskMemory(memory_));
    if (!temporary_directory_.empty()) {
      task_->names.temp_name1 = temporary_directory_ + "/copy.atm";
      task_->names.temp_name2 = temporary_directory_ + "/copy.aff";
    }
    ASSERT_TRUE(make_task_shell(task_.get(), &shell_));
    shell_->AppendToChain();
    if (development_menus_) {
      session_ = new TAPLSessionWin(caption_, task_.get(), nullptr, false);
      shell_->session_window = session_;
      shell_->AddWindowToShell(session_);
    } else {
      session_ = make_session_window(*shell_, task_.get(), caption_);
    }
    ASSERT_TRUE(session_);
    session_->show();
    task_->Start();
    ASSERT_TRUE(Waiting());
  }

  void TearDown() override {
    set_run_modal_hook(nullptr);
    set_modal_window_hook(nullptr);
    shell_->CloseAllWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!ended_) {
      if (Waiting())
        EXPECT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(")OFF")));
      else
        task_->RequestQuit();
      for (int i = 0; i < 4000 && !ended_; ++i) QTest::qWait(5);
    }
    ASSERT_TRUE(ended_);
    task_->Join();
    free_task_system(task_.get());
    shell_.reset();
    set_message_box_hook(nullptr);
    set_live_settings(nullptr);
  }

  // Adds the fixture's own requests to a task's front; `start_up` tells the
  // first task (the one that takes the start-up load) from the task under
  // test.
  virtual void Connect(LocalTask::Front& /*front*/, bool /*start_up*/) {}

  // A front that gathers the session output into text_ and notes the end.
  LocalTask::Front Front(bool start_up) {
    LocalTask::Front f;
    f.window = start_up;
    f.session_output = [this](const std::string& s) { text_ += s; };
    f.ended = [this](int) { ended_ = true; };
    Connect(f, start_up);
    return f;
  }

  // Waits (a bounded while) until the task asks for input; answers whether
  // it does.
  bool Waiting() {
    for (int i = 0; i < 4000 && !task_->IsAwaitingInput(); ++i) QTest::qWait(5);
    QCoreApplication::processEvents();
    return task_->IsAwaitingInput();
  }

  // Runs one line (UTF-8) and answers the session output since the last run.
  std::string Run(const char* line) {
    EXPECT_TRUE(Waiting());
    EXPECT_TRUE(task_->ExecuteInputLine(utf8_line_to_internal(line)));
    QTest::qWait(10);
    EXPECT_TRUE(Waiting());
    std::string out;
    out.swap(text_);
    return out;
  }

  std::string LastBox() const { return boxes_.empty() ? std::string() : boxes_.back().text; }

  // Set before SetUp: the session window has the development menus (File
  // ▸ Open, Save As, Copy...) instead of the packaged application's.
  bool development_menus_ = false;
  // Set before SetUp: the directory of the task's temporary files, which
  // )COPY needs (none: )COPY fails).
  std::string temporary_directory_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<LocalTask> first_, task_;
  std::unique_ptr<APLShell> shell_;
  TAPLSessionWin* session_ = nullptr;
  std::string text_;
  bool ended_ = false;
  std::vector<MessageBoxRequest> boxes_;
  int answer_ = MB_OK;

 private:
  const char* caption_;
  double memory_;
};

// A live task whose session window is bound to it as the program binds
// them (its requests reach the window through a WindowBinding, a typed
// line goes to the task), in either program: the parameter is true for
// the earlier build's profile. `prints_hard_copy`: the session is printed
// under ⎕HC, as a program's session is (a ⎕WI child's is not).
class BoundSessionTest : public LiveTaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  explicit BoundSessionTest(const char* caption, bool prints_hard_copy = false)
      : LiveTaskTest(caption), binding_([this] { return window_.data(); }, prints_hard_copy) {}
  void SetUp() override {
    install_build_profile(GetParam() ? earlier_build_profile() : full_build_profile());
    LiveTaskTest::SetUp();
    window_ = session_;
    binding_.SetTask(task_.get());
    binding_.Attach(session_);
    LocalTask* t = task_.get();
    session_->submit_line = [t](const std::string& line) { return t->ExecuteInputLine(line); };
  }
  void TearDown() override {
    LiveTaskTest::TearDown();
    install_build_profile(full_build_profile());
  }
  void Connect(LocalTask::Front& f, bool start_up) override {
    if (!start_up) bind_local_front(f, binding_);
  }

  QPointer<TAPLSessionWin> window_;
  WindowBinding binding_;
};

// `text` (UTF-8) as an APL character literal, its quotes doubled.
inline std::string apl_literal(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace zema::testing_support
