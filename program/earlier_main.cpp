// ZEMASupport, the earlier program: runs the packaged application named by
// ZEMA_PLAY under the earlier build profile (earlier_build/), with local
// sessions only. With SUPPRESS_XIOERROR in the environment (any value) an
// Xlib I/O error does not end the program (program/earlier_start.h); Qt
// still ends it (status 1) when its own xcb connection to the X server
// breaks.
#include "earlier_build/earlier_profile.h"
#include "program/earlier_start.h"
#include "program/startup.h"

int main(int argc, char** argv) {
  // As in ZEMASupport4: a failure thrown before the application exists is
  // told here, one thrown later by run_program; either ends with status 1.
  return zema::guard_start_up([&] {
    zema::install_build_profile(zema::earlier_build_profile());
    return zema::run_program(argc, argv, zema::earlier_application_ready);
  });
}
