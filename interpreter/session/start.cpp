// The session's start: the entries `apl` and `apl_task`, which set up the
// workspace, install what the lower layers call through hooks, and run
// immediate execution.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "files/directory_listing.h"
#include "host/charset.h"
#include "host/float_mode.h"
#include "host/services.h"
#include "host/task.h"
#include "interpreter/engine/call.h"
#include "interpreter/engine/dot_notation.h"
#include "interpreter/engine/engine.h"
#include "interpreter/engine/evaluation.h"
#include "interpreter/engine/sysvars.h"
#include "interpreter/output/object_text.h"
#include "interpreter/primitives/structural.h"
#include "interpreter/reader/entry_errors.h"
#include "interpreter/session/class_definition.h"
#include "interpreter/session/definition.h"
#include "interpreter/session/immediate.h"
#include "interpreter/session/life.h"
#include "interpreter/session/listing_commands.h"
#include "interpreter/session/copy_commands.h"
#include "interpreter/session/transfer_commands.h"
#include "interpreter/session/ws_commands.h"
#include "interpreter/sysfns/file_primitives.h"
#include "interpreter/sysfns/class_functions.h"
#include "interpreter/sysfns/commands.h"
#include "interpreter/sysfns/dispatch.h"
#include "interpreter/sysfns/external_architectures.h"
#include "interpreter/sysfns/external_calls.h"
#include "interpreter/sysfns/handlers.h"
#include "interpreter/sysfns/library_listing.h"
#include "interpreter/workspace/entry.h"
#include "interpreter/workspace/errors.h"
#include "interpreter/workspace/heap.h"
#include "interpreter/workspace/object_pool.h"
#include "interpreter/workspace/support.h"

namespace zema {

namespace {

std::string library_directory(std::uint32_t library, Ws ws) {
  libset(library, ws);
  return reinterpret_cast<const char*>(lowglobals(ws).path);
}

// The calls that lower layers make into higher ones, each through a hook.
void install_hooks() {
  set_system_error_handler(system_error);
  set_token_line_release(clnlin);
  set_system_variable_assignment(assign_system_variable);
  set_named_call_routes(NamedCallRoutes{xnilfn, do_xmnfn, do_xdyfn});
  set_external_call_route(run_external);
  set_external_object_release(delete_external_object);
  set_dot_system_member_route(class_function_through_reference);
  set_external_member_routes(ExternalMemberRoutes{external_member, external_assign});
  set_external_object_text_route(external_object_text);
  install_file_primitives();
  set_library_routes(LibraryRoutes{library_directory, visit_directory});
  set_window_callback_return(sfwe_return);
  set_window_callback_abandoned(sfwe_abandoned);
  set_overlay_indent_levels(set_indent_levels);
}

// apl_setup's steps after the hooks.
Ws lay_out(std::uint8_t* memory, std::uint32_t size, const char* startup_ws, std::uint32_t task_id) {
  std::memset(memory, 0, kLowGlobalsSize);
  Ws ws = memory + kLowGlobalsSize;
  LowGlobals& lg = lowglobals(ws);
  lg.ws_size = (size & ~3u) - kLowGlobalsSize;
  lg.task_id = task_id;
  if (startup_ws && *startup_ws) lg.startup_flags |= kStartupPending;
  lg.pr_char = 0x20;
  lg.start_time = gtime();

  const NamesRecord& names = get_names();
  SideState& side = side_state(ws);
  side.temp_name1 = names.temp_name1;
  side.temp_name2 = names.temp_name2;
  side.help_file = names.help_file;
  side.ws_directory = names.ws_directory;
  std::size_t dn = std::min<std::size_t>(names.dataspace.size(), 120);
  lg.dataspace[0] = static_cast<std::uint8_t>(dn);
  std::memcpy(lg.dataspace + 1, names.dataspace.data(), dn);

  if (names.parent_mount.size() == sizeof lg.mount) {
    std::memcpy(lg.mount, names.parent_mount.data(), sizeof lg.mount);
  } else {
    std::memset(lg.mount, 0x20, sizeof lg.mount);
    for (int r = 0; r < 10; ++r) {
      const std::string& p = names.libraries[r];
      for (std::size_t i = 0; i < p.size() && i < 260; ++i) lg.mount[r][i] = fontin(static_cast<std::uint8_t>(p[i]));
    }
  }
  lg.extension = kExtAws;

  const PrefsRecord& prefs = get_prefs();
  lg.pw_default = prefs.pw;
  lg.term_format = static_cast<std::uint16_t>((prefs.term_format >> 8) | (prefs.term_format << 8));
  lg.user_number = prefs.user_number;
  lg.term_type = prefs.term_type;

  wr32(ws, hdr::ObjectPool, 0);
  return ws;
}

// Clears the workspace at `ws` and runs immediate execution for ever,
// `*ws_out` following the base as a resize moves it.
[[noreturn]] void run_session(Ws ws, std::uint8_t** ws_out) {
  bool first = true;
  for (;;) {
    try {
      if (first) {
        first = false;
        sup_clear(ws);
      }
      intent(ws);
    } catch (const EnterImmediate& e) {
      ws = e.ws;
      *ws_out = ws;
    } catch (const TaskEnded&) {
      // The task's objects of external architectures are deleted in their
      // libraries before the libraries are closed, as at a clear. Nothing
      // this raises keeps the task from ending.
      try {
        close_external_interfaces(live_external_objects(ws), ws);
      } catch (const AplError&) {
      } catch (const EnterImmediate&) {
      }
      throw;
    }
  }
}

}  // namespace

Ws apl_setup(std::uint8_t* memory, std::uint32_t size, const char* startup_ws, std::uint32_t task_id) {
  install_hooks();
  return lay_out(memory, size, startup_ws, task_id);
}

void install_session_routes() {
  install_definition_routes();
  install_class_definition_routes();
  lex_routes().class_close = close_class_definition;
  install_command_routes();
  install_workspace_commands();
  install_listing_commands();
  install_copy_commands();
  install_transfer_commands();
}

namespace {

// The hooks and routes are the process's and the same for every task: the
// first task installs them, before any interpreter of the process runs; a
// task started while others run (a ⎕WI child beside the console's task)
// writes none of what their interpreters read.
std::once_flag process_routes_installed;

void install_process_routes_once() {
  std::call_once(process_routes_installed, [] {
    install_hooks();
    install_session_routes();
  });
}

}  // namespace

void apl(std::uint8_t* memory, std::uint32_t size, const char* startup_ws, std::uint8_t** ws_out,
         std::uint32_t task_id) {
  // Results below the normal range are flushed to zero on this thread.
  const FlushSubnormals flush;
  // A lone task installs the routes at every start (a test may have set
  // others between two starts); the tasks started beside it then install
  // nothing more.
  Ws ws = apl_setup(memory, size, startup_ws, task_id);
  install_session_routes();
  std::call_once(process_routes_installed, [] {});
  *ws_out = ws;
  run_session(ws, ws_out);
}

void apl_task(std::uint8_t* memory, std::uint32_t size, const char* startup_ws, std::uint8_t** ws_out,
              std::uint32_t task_id) {
  const FlushSubnormals flush;
  install_process_routes_once();
  Ws ws = lay_out(memory, size, startup_ws, task_id);
  *ws_out = ws;
  run_session(ws, ws_out);
}

}  // namespace zema
