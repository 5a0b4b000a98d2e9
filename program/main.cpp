// ZEMASupport4: runs the packaged application named by ZEMA_PLAY.
#include <cstdio>
#include <exception>

#include "program/session.h"
#include "program/startup.h"
#include "windows/array_edit_window.h"
#include "windows/class_dialogs.h"
#include "windows/class_edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"

int main(int argc, char** argv) {
  // Nothing thrown may end the program unreported: whatever reaches here is
  // told on standard error and the program ends with status 1.
  try {
    zema::install_remote_sessions(&zema::remote_sessions());
    zema::install_class_dialogs();
    zema::install_array_editor();
    zema::install_class_editor();
    return zema::run_program(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZEMASupport4: stopped by an unexpected failure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ZEMASupport4: stopped by an unexpected failure\n");
  }
  return 1;
}
