// The remote sessions of the full program: the choice of the task by the
// default_apl setting or the session-kind dialog, the 64-bit server and
// the session on a server.
#include "program/child_task.h"
#include "program/connect_dialog.h"
#include "program/remote_session.h"
#include "program/session.h"
#include "platform/executable_dates.h"
#include "remote/server_start.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace zema {

bool choose_task(const Settings& settings, QWidget* owner, bool at_startup, TaskChoice* choice) {
  *choice = TaskChoice{};
  int kind = settings.number("default_apl");
  // The session-kind dialog, made before this choice, turns a 1 into 0 on a
  // machine that is not 64-bit, where no 64-bit server can run.
  if (kind == 1 && !is_64bit_system()) kind = 0;
  if (kind == 0) return true;
  choice->remote = true;
  if (kind == 1 || kind == 2) {
    choice->start_server = kind == 1;
    choice->host = kind == 1 ? std::string("localhost") : settings.text("host");
    choice->port = settings.number("port");
    return true;
  }
  TAPLConnectDlg dialog(settings, owner);
  if (dialog.Run() != 1) return false;
  if (dialog.RadioLocal32->isChecked()) {
    choice->remote = false;
    return true;
  }
  choice->port = dialog.Port();
  if (dialog.RadioLocal64->isChecked()) {
    choice->start_server = true;
    choice->host = "localhost";
    choice->set64 = at_startup;
  } else {
    choice->host = dialog.EditHost->text().toStdString();
  }
  return true;
}

namespace {
int start_server(int port) { return start_program_zema64(get_executable_directory(), port); }
const RemoteSessions kRemote = {choose_task, start_server, make_remote_session, make_remote_child};
}  // namespace

const RemoteSessions& remote_sessions() { return kRemote; }

}  // namespace zema
