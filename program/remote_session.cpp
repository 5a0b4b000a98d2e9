#include "program/remote_session.h"

#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "components/rich_edit.h"
#include "files/directory_listing.h"
#include "host/charset.h"
#include "interpreter/sysfns/external_calls.h"
#include "platform/executable_dates.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "program/connect_dialog.h"
#include "remote/remote_task.h"
#include "remote/server_start.h"
#include "windows/edit_window.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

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

// ⎕LIB of `directory` (empty: ".") as a character matrix in `area`: one
// row per entry, "." and ".." included, in the host's order, through fontin
// and padded with blanks to the longest name; with `aqf_only` only the
// names ending in ".aqf", the extension removed. A directory that does not
// exist gives a 0-by-0 matrix. 0; 4 when the matrix does not fit in
// `room`; 68 when the directory cannot be read.
int quadlib_local(const char* directory, bool aqf_only, void* area, int room) {
  std::vector<std::string> names;
  std::size_t columns = 0;
  int rc = 0;
  try {
    rc = visit_directory(directory && *directory ? directory : ".", [&](const char* name) {
      std::string n = name;
      if (aqf_only) {
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".aqf") != 0) return true;
        n.resize(n.size() - 4);
      }
      columns = std::max(columns, n.size());
      names.push_back(std::move(n));
      return true;
    });
  } catch (const std::bad_alloc&) {
    return 68;
  }
  if (rc == 1) names.clear(), columns = 0;
  else if (rc != 0) return 68;
  const std::uint64_t cells = std::uint64_t{names.size()} * columns;
  const std::uint64_t size = 20 + ((cells + 3) & ~std::uint64_t{3});
  if (room < 0 || size > static_cast<std::uint64_t>(room)) return 4;
  auto* out = static_cast<std::uint8_t*>(area);
  const auto word = [out](int at, std::uint32_t v) { std::memcpy(out + at, &v, 4); };
  word(0, 0);
  word(4, static_cast<std::uint32_t>(size));
  out[8] = 11;  // character
  out[9] = 0;
  const std::uint16_t rank_bytes = 2 * 4;  // the rank, as bytes of shape
  std::memcpy(out + 10, &rank_bytes, 2);
  word(12, static_cast<std::uint32_t>(names.size()));
  word(16, static_cast<std::uint32_t>(columns));
  std::uint8_t* data = out + 20;
  std::memset(data, fontin(' '), size - 20);
  for (std::size_t r = 0; r < names.size(); ++r)
    for (std::size_t k = 0; k < names[r].size(); ++k)
      data[r * columns + k] = fontin(static_cast<std::uint8_t>(names[r][k]));
  return 0;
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
  APLTaskRemote* task_of_window = nullptr;
  front.session_output = [&, closing](const std::string& text, bool error) {
    synchronize([&] {
      if (*closing || !session) return;
      const APLTask* t = task_of_window;
      if (!t || !t->noEcho) {
        const int colour = session->colour_state;
        if (error) session->colour_state = 2;
        session->AppendSession(text.c_str());
        session->colour_state = colour;
      }
      // ⎕HC: the session is printed as well.
      if (t && t->hardCopyMode == 1) write_printer(text.c_str(), 1);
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

  // 2003 and 2008 read the session text on the GUI thread.
  front.current_line = [&, closing]() -> std::string {
    std::string line;
    synchronize([&] {
      if (*closing || !session) return;
      const MRichEdit* text = session->Contents;
      const int number = text->CharToLineNum(text->Caret());
      std::vector<char> buffer(static_cast<std::size_t>(std::max(0, text->LineLength(number))) + 1, '\0');
      const int n = text->GetLine(number, buffer.data(), static_cast<int>(buffer.size()));
      for (int i = 0; i < n && i < 76; ++i) {
        if (buffer[i] == '\r' || buffer[i] == '\n') break;
        line.push_back(static_cast<char>(fontin(static_cast<std::uint8_t>(buffer[i]))));
      }
    });
    return line;
  };
  front.cursor_address = [&, closing](int out[4]) {
    synchronize([&] {
      if (*closing || !session) return;
      const MRichEdit* text = session->Contents;
      const int caret = text->Caret();
      out[0] = caret - text->CharToLineStart(caret);
      out[1] = text->CharToLineNum(caret);
      out[2] = text->width() / std::max(1, text->WidthOfM()) - 1;
      out[3] = text->GetLastVisibleLine() - text->GetFirstVisibleLine();
    });
  };
  // ⎕EDIT: the object's text is asked for here (the server waits for the
  // edit's answer, not for the link), the editor opens beside the session.
  front.start_editor = [&, closing](const std::string& name, int kind, int modal) {
    (void)modal;
    if (!task_of_window || name.empty()) return 0;
    ObjectText given;
    try {
      given.kind = task_of_window->GetObject(name, false, &given.text, &given.time);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    synchronize([&] {
      if (!*closing && shell_of_task) open_editor(shell_of_task, name, kind, nullptr, &given);
    });
    return 0;
  };
  // ⎕WI: the task's System object, made on the GUI thread below; the
  // requests reach the GUI thread themselves.
  front.open_pending_window = [&, closing] {
    if (!*closing && task_of_window) open_pending_window(*task_of_window);
  };
  front.qwi_set = [](APLTaskRemote* t) { qwi_set_property_request(*t); };
  front.qwi_get = [](APLTaskRemote* t) { qwi_get_property_request(*t); };
  // Task thread, as for the local task (the System object answers for the
  // widgets itself); without one the task's own answers.
  front.qwi_events = [&](int, int subcode, int argument, void* area, int room) {
    APLTaskRemote* t = task_of_window;
    return t->system ? t->system->r1000_events(subcode, argument, area, room)
                     : t->APLTask::QwiEvents(subcode, argument, area, room);
  };
  front.qwi_visible = [&](const char* name, void* area, int room) {
    APLTaskRemote* t = task_of_window;
    return t->system ? t->system->check_visible_window(name, area, room)
                     : t->APLTask::QwiWindowVisible(name, area, room);
  };
  front.qwi_self = [&](void* area, int room) {
    APLTaskRemote* t = task_of_window;
    return t->system ? t->system->qwself_read(area, room) : t->APLTask::QwiSelf(area, room);
  };
  // ⎕HC on this thread: the job's pages are drawn on the GUI thread.
  front.quad_hc = [](int request) { return qhc_request(request); };
  front.quad_lib = [](const char* library, bool flag, void* area, int room) {
    return quadlib_local(library, flag, area, room);
  };
  // 2023 and 2053: a routine of a shared library on this machine.
  front.external = execute_external;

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

  // ⎕HC and the editor work in the program's directory, as for the local task.
  char cwd[4096];
  task->names.ws_directory = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
  if (!initialise_printer_lock()) {
    ShowMessageBox("Cannot create lock to control printing", "ZEMA Error", kErrorIcon);
    return 1;
  }
  register_qwi_visual_classes();
  try {
    task->system = new QwiSystem(task.get());
  } catch (const std::bad_alloc&) {
    ShowMessageBox("Out of memory - Cannot create system object", "ZEMA Error", kErrorIcon);
    return 1;
  }
  task_of_window = task.get();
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
  // A ⎕WI wait for an event (2018) ends as at an attention rather than
  // keep the task thread from ending.
  task->attnEnabled = true;
  task->attnPending = true;
  task->Stop();
  // Steps the task thread handed over meanwhile are run (and do nothing)
  // so that it is not left waiting for them.
  while (!task->HasEnded()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  task->Join();
  window_for_task = nullptr;
  if (task->system) {
    task->system->ClearEventQueue();
    task->system->DeleteYourself();
    delete task->system;
    task->system = nullptr;
  }
  close_qhc();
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
