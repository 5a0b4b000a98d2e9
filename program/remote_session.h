// A session whose interpreter is an interpreter server: chosen by the
// setting default_apl (1 a 64-bit server started on this machine, 2 a
// server at the host and port settings, any other value but 0 the
// session-kind dialog), run with its session window until the server ends
// the session or the link is lost.
#pragma once

#include <functional>
#include <string>

#include "host/settings.h"

namespace zema {

// Answers −1 when the session is to be local (default_apl 0, or the
// dialog's first choice); otherwise runs the remote session and answers
// the exit status: 0 when the dialog was cancelled or the server ended the
// session, 1 when no task could be made ("Cannot create initial APL task")
// or the link was lost (told in a message box). `title` is the session
// window's caption (display-font characters); `log` (null: none) receives
// the session output as UTF-8. ZEMA_TEST_CONNECT_TRIES="N,MS" (tests)
// replaces the connection's twelve tries one second apart.
int run_remote_if_chosen(Settings& settings, const std::string& title,
                         const std::function<void(const std::string&)>& log);

}  // namespace zema
