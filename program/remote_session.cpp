#include "program/remote_session.h"

#include <QApplication>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "components/rich_edit.h"
#include "platform/executable_dates.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "program/connect_dialog.h"
#include "remote/remote_task.h"
#include "remote/server_start.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace zema {

namespace {

constexpr unsigned kErrorIcon = 16;

struct Tries {
  int attempts = 12;
  int pause_ms = 1000;
};

Tries connect_tries() {
  Tries t;
  if (const char* s = std::getenv("ZEMA_TEST_CONNECT_TRIES"); s && *s) {
    int a = 0, p = 0;
    if (std::sscanf(s, "%d,%d", &a, &p) == 2 && a > 0 && p >= 0) t = {a, p};
  }
  return t;
}

int no_task() {
  ShowMessageBox("Cannot create initial APL task", "ZEMA Error", kErrorIcon);
  return 1;
}

// Runs the session of `task` until it ends; answers the exit status.
int run_session(APLTaskRemote::Front front, const std::string& host, int port, bool set64, Settings& settings,
                const std::string& title, const std::function<void(const std::string&)>& log) {
  // The hooks run on the task thread and reach the window through the GUI
  // thread; once the session is closing they do nothing.
  auto closing = std::make_shared<std::atomic<bool>>(false);
  QPointer<TAPLSessionWin> session;
  APLShell* shell_of_task = nullptr;
  int status = 0;
  TAPLSessionWin* window_for_task = nullptr;
  front.session_output = [&, closing](const std::string& text, bool error) {
    synchronize([&] {
      if (*closing || !session) return;
      const int colour = session->colour_state;
      if (error) session->colour_state = 2;
      session->AppendSession(text.c_str());
      session->colour_state = colour;
      if (log) log(font_text_to_unicode(text).replace(QChar('\r'), QChar('\n')).toStdString());
    });
  };
  // ⎕CC, cursor moves and the error colour, in order with the output.
  front.quad_cc = [&, closing](int code) {
    synchronize([&] {
      if (!*closing && session) session->QuadCC(code, false);
    });
    return 0;
  };
  front.cursor_add = [&, closing](int column, int line) {
    synchronize([&] {
      if (!*closing && session) session->CursorAdd(column, line);
    });
    return 0;
  };
  front.error_colour = [&, closing](bool on) {
    synchronize([&] {
      if (!*closing && session) session->colour_state = on ? 2 : 1;
    });
  };
  front.keystroke = [&]() -> int { return window_for_task ? window_for_task->GetOneKeystroke() : 3; };
  front.line_requested = [&, closing] {
    synchronize([&] {
      if (*closing || !session) return;
      session->InputRequested();
      if (shell_of_task) shell_of_task->BroadcastMsg(0xffff, 203, 0, nullptr);
    });
  };
  front.ws_name_changed = [&, closing] {
    synchronize([&] {
      if (!*closing && shell_of_task) shell_of_task->BroadcastMsg(0xffff, 201, 0, nullptr);
    });
  };
  front.session_ended = [&, closing] {
    synchronize([&] {
      if (*closing) return;
      status = 0;
      QApplication::exit(0);
    });
  };
  front.link_lost = [&, closing](const std::string& why) {
    synchronize([&] {
      if (*closing) return;
      ShowMessageBox("The connection to the interpreter server was lost: " + why, "ZEMA Error", kErrorIcon);
      // The program's only task: its windows close and the program ends.
      status = 1;
      QApplication::exit(1);
    });
  };

  const Tries tries = connect_tries();
  std::unique_ptr<APLTaskRemote> task;
  try {
    task = std::make_unique<APLTaskRemote>(host.c_str(), port, front, tries.attempts, tries.pause_ms);
  } catch (APLLink*) {
    return no_task();
  } catch (const std::exception&) {
    return no_task();
  }
  if (set64) task->is64BitServer = true;
  for (int i = 0; i < 10; ++i) task->libraries[i] = settings.text(("library" + std::to_string(i)).c_str());

  APLShell shell(task.get());
  shell.AppendToChain();
  shell_of_task = &shell;
  session = new TAPLSessionWin(title, task.get());
  window_for_task = session;
  shell.session_window = session;
  shell.AddWindowToShell(session);
  APLTaskRemote* t = task.get();
  // A line taken: the windows learn that the interpreter is busy.
  session->submit_line = [t, &shell](const std::string& line) {
    if (!t->ExecuteInputLine(line)) return false;
    shell.BroadcastMsg(0xffff, 202, 0, nullptr);
    return true;
  };
  session->attention = [t] {
    try {
      t->SetAttnPending(true);
    } catch (APLLink*) {
      // The link has failed: the task thread reports it.
    }
  };
  session->quit_task = [t, w = session](APLTask*) {
    t->RequestQuit();
    if (w) w->CloseKeystrokes();
  };
  for (const int msg : {103, 104, 102, 105, 101}) shell.BroadcastMsg(0xffff, msg, 0, nullptr);

  task->Start();
  QApplication::exec();
  *closing = true;
  if (session) session->CloseKeystrokes();
  task->Stop();
  // Steps the task thread handed over meanwhile are run (and do nothing)
  // so that it is not left waiting for them.
  while (!task->HasEnded()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  task->Join();
  window_for_task = nullptr;
  shell.CloseAllWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return status;  // the shell goes before the task it names
}

}  // namespace

int run_remote_if_chosen(Settings& settings, const std::string& title,
                         const std::function<void(const std::string&)>& log) {
  const int kind = settings.number("default_apl");
  if (kind == 0) return -1;
  APLTaskRemote::Front front;
  const int port_setting = settings.number("port");
  if (kind == 1) {
    if (start_program_zema64(get_executable_directory(), port_setting) != 0) return no_task();
    return run_session(front, "localhost", port_setting, false, settings, title, log);
  }
  if (kind == 2) return run_session(front, settings.text("host"), port_setting, false, settings, title, log);
  TAPLConnectDlg dialog(settings);
  if (dialog.Run() != 1) return 0;
  if (dialog.RadioLocal32->isChecked()) return -1;
  const int port = dialog.Port();
  if (dialog.RadioLocal64->isChecked()) {
    if (start_program_zema64(get_executable_directory(), port_setting) != 0) return no_task();
    return run_session(front, "localhost", port, true, settings, title, log);
  }
  return run_session(front, dialog.EditHost->text().toStdString(), port, false, settings, title, log);
}

}  // namespace zema
