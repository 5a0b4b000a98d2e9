// ZEMASupport4: runs the packaged application named by ZEMA_PLAY.
#include "program/session.h"
#include "program/startup.h"
#include "windows/editors/array_edit_window.h"
#include "windows/editors/class_dialogs.h"
#include "windows/editors/class_edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"

int main(int argc, char** argv) {
  // Nothing thrown may end the program unreported: run_program tells what
  // reaches it while its application exists, this guard what comes before
  // (on standard error, as no box can be seen yet); either ends with status 1.
  return zema::guard_start_up([&] {
    zema::install_remote_sessions(&zema::remote_sessions());
    zema::install_class_dialogs();
    zema::install_array_editor();
    zema::install_class_editor();
    return zema::run_program(argc, argv);
  });
}
