#include "program/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "charts/chart_chooser.h"
#include "files/packaged.h"
#include "host/build_profile.h"
#include "host/charset.h"
#include "host/keymaps.h"
#include "host/paths.h"
#include "host/settings.h"
#include "interpreter/workspace/workspace.h"
#include "platform/message_box.h"
#include "platform/memory_ini.h"
#include "platform/x_window_manager.h"
#include "program/child_task.h"
#include "program/session.h"
#include "windows/find_dialog.h"
#include "windows/help.h"
#include "windows/help_window.h"
#include "windows/key_filter.h"
#include "windows/keymap_window.h"
#include "components/rich_edit.h"
#include "platform/executable_dates.h"
#include "windows/printing.h"
#include "windows/session_window.h"
#include "windows/shell.h"
#include "windows/shell_window.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"

namespace zema {

namespace {

constexpr unsigned kErrorIcon = 16;

// Test hooks, off in normal use: ZEMA_TEST_MESSAGE_LOG names a file to
// which each message box is appended ("caption|flags|text") instead of
// being shown; ZEMA_SESSION_LOG names a file ("-": standard output) that
// receives the output of every session as well as its window;
// ZEMA_TEST_INPUT (program/session.cpp) types lines into the session
// windows; ZEMA_TEST_SESSION_DUMP names a file that receives a session
// window's text (UTF-8) when its session ends.
void install_test_hooks() {
  if (const char* log = std::getenv("ZEMA_TEST_MESSAGE_LOG"); log && *log) {
    const std::string path = log;
    set_message_box_hook([path](const MessageBoxRequest& r) {
      static std::mutex m;
      std::lock_guard<std::mutex> lock(m);
      std::ofstream(path, std::ios::app) << r.caption << '|' << r.flags << '|' << r.text << '\n';
      return static_cast<int>(MB_OK);
    });
  }
}

std::function<void(const std::string&)> session_sink() {
  const char* log = std::getenv("ZEMA_SESSION_LOG");
  if (!log || !*log) return nullptr;
  std::FILE* f = std::string(log) == "-" ? stdout : std::fopen(log, "ab");
  if (!f) return nullptr;
  return [f](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  };
}

// The offscreen platform (headless runs) warns each time a window's size
// limits change, which says nothing about the program: that one message is
// dropped, every other goes to Qt's own handler.
QtMessageHandler qt_handler = nullptr;
void quiet_offscreen_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints()"))) return;
  if (qt_handler) qt_handler(type, context, message);
}

// Qt keeps per-user runtime files under XDG_RUNTIME_DIR and warns on
// every start where it is not set: the program then gets a private folder
// of its own, zema-runtime-UID under TMPDIR (else /tmp), made with mode
// 0700 or reused when it is already that user's 0700 folder. A folder that
// cannot be had so is left alone, and Qt chooses.
void give_runtime_folder() {
  if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && *set) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const uid_t uid = ::getuid();
  const std::string folder = base + "/zema-runtime-" + std::to_string(uid);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0777) != 0700)
    return;
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

bool apply_command_line(const std::vector<std::string>& args, Settings* settings, std::string* error) {
  if (!settings->process(args, error)) return false;
  settings->validate();
  if (const FontPair* pair = settings->font_pair()) use_font_pair(*pair);
  return true;
}

std::vector<std::string> load_keyboard_maps(const Settings& settings) {
  std::vector<std::string> problems;
  load_keymaps(std::getenv("LANG"), settings.text("std_keymap"), settings.text("unified_keymap"), &problems);
  return problems;
}

std::int64_t package_workspace_bytes(std::uint32_t word) {
  // The package check answers the word as a signed number; 0 and a
  // negative answer both leave the size to the wssize setting.
  if (word == 0 || word > 0x7FFFFFFFu) return -1;
  return build_profile().trailer_in_bytes ? std::int64_t(word) : std::int64_t(word) * 1024;
}

bool workspace_size_allowed(std::int64_t bytes) { return bytes >= std::int64_t(kMinWsKB) * 1024; }

int guard_start_up(const std::function<int()>& start) {
  try {
    return start();
  } catch (...) {
    ShowMessageBox("An unknown application error has occurred - quitting APL", "ZEMA Error", kErrorIcon);
  }
  return 1;
}

namespace {

// command_line: the program's arguments as it was started, its path first.
int start_and_run(const std::vector<std::string>& command_line, void (*with_application)()) {
  if (with_application) with_application();

  std::string problem;
  std::uint32_t size_word = 0;
  const int packaged = check_packaged_ws(&problem, &size_word);
  if (!problem.empty()) {
    // ZEMA_PLAY names a file that is no sound package.
    ShowMessageBox(problem, "ZEMA Error", kErrorIcon);
    return 1;
  }
  if (packaged == 0) {
    ShowMessageBox("This program cannot run as a standalone application.", "ZEMA Support", kErrorIcon);
    return 0;
  }

  Settings settings;
  // A failure thrown out of here leaves nothing pointing into this frame.
  struct Unhook {
    ~Unhook() {
      install_help(nullptr);
      gDesktopFile = nullptr;
      gAppDataFile = nullptr;
      set_live_settings(nullptr);
    }
  } unhook;
  std::vector<std::string> args;
  if (!command_line.empty()) {
    settings.set_program_path(command_line.front());
    args.assign(command_line.begin() + 1, command_line.end());
  }
  std::string error;
  if (!apply_command_line(args, &settings, &error)) {
    ShowMessageBox(error, "ZEMA Error", kErrorIcon);
    return 1;
  }
  const std::int64_t package_bytes = package_workspace_bytes(size_word);
  const std::int64_t ws_bytes = package_bytes > 0 ? package_bytes : std::int64_t(settings.number("wssize")) * 1024;
  if (!workspace_size_allowed(ws_bytes)) {
    // Without the 256-character set the terminal is first shifted back in.
    if (!settings.flag("c256")) {
      std::fputc(15, stdout);
      std::fflush(stdout);
    }
    ShowMessageBox("Invalid WS size (less than 100 KB). Program aborted", "ZEMA Error", kErrorIcon);
    return 1;
  }

  // The session manager: the live settings, the printer lock, the desktop
  // and application-data files (read now, written back once, when the
  // last session has ended; a missing file, or a name that is no regular
  // file within kIniFileMax, reads as empty, and such a name is left as it
  // is) and the
  // keyboard; then the start-up session, chosen by the settings (or the
  // session-kind dialog). The shared find dialog is made when a window
  // first asks for it, not before the application's first output.
  set_live_settings(&settings);
  if (!initialise_printer_lock()) {
    ShowMessageBox("Cannot create lock to control printing", "ZEMA Error", kErrorIcon);
    set_live_settings(nullptr);
    return 1;
  }
  install_quadhc_handler();
  install_chart_command();
  MemIniFile desktop(settings.desktop_file().empty() ? get_home_path(".zema_desktop") : settings.desktop_file());
  MemIniFile appdata(get_home_path(".zema_appdata"));
  desktop.Load();
  appdata.Load();
  gDesktopFile = &desktop;
  gAppDataFile = &appdata;
  // The keyboard: the maps, the APL key filter on every window (each
  // shell gets the keyboard window's maker), and before it the
  // application's key hook (the ⎕PFKEY keys and Ctrl+N). A keymap file
  // that is missing or cannot be read leaves its built-in map in use,
  // without a message.
  load_keyboard_maps(settings);
  install_apl_key_filter();
  install_app_key_hook();
  register_qwi_visual_classes();
  // Every session window is titled with the package's file name.
  const char* play = std::getenv("ZEMA_PLAY");
  const std::string title =
      unicode_to_font_text(QString::fromStdString(executable_name_of(play && *play ? play : get_executable_name())));

  // The help: look-up, pages and search; its result pages go with it.
  APLHelp help;
  install_help(&help);
  int status = 0;
  bool ran = false;
  {
    Sessions sessions(settings, title, package_bytes, session_sink());
    // The ⎕WI APL object's child tasks, with session windows.
    install_child_tasks(&sessions, true);
    status = sessions.StartFirst(&ran);
    if (ran) status = sessions.Run();
  }
  delete APLHelpWindow;
  install_help(nullptr);
  delete APLFindDialog;
  gDesktopFile = nullptr;
  gAppDataFile = nullptr;
  // Written back only when a session ran.
  for (const MemIniFile* f : {&desktop, &appdata}) {
    std::string problem_saving;
    if (ran && !f->path().empty() && !f->Save(&problem_saving)) std::fprintf(stderr, "%s\n", problem_saving.c_str());
  }
  set_live_settings(nullptr);
  return status;
}

}  // namespace

std::vector<std::string> arguments_after_toolkit(const std::vector<std::string>& before, int argc,
                                                 const char* const* argv) {
  std::vector<std::string> out;
  int k = 0;  // the next argument the toolkit left
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (k < argc && before[i] == (argv[k] ? argv[k] : "")) {
      out.push_back(before[i]);
      ++k;
    } else if (before[i] == "-name" && i + 1 < before.size()) {
      out.push_back(before[i]);
      out.push_back(before[++i]);
    }
  }
  return out;
}

int run_program(int argc, char** argv, void (*with_application)()) {
  give_runtime_folder();
  qt_handler = qInstallMessageHandler(quiet_offscreen_messages);
  // Taken before Qt sees it: Qt's X11 platform removes the options it
  // knows itself ("-name NAME" among them) from the vector it is given.
  std::vector<std::string> before;
  for (int k = 0; k < argc; ++k) before.emplace_back(argv[k] ? argv[k] : "");
  QApplication app(argc, argv);
  const std::vector<std::string> command_line = arguments_after_toolkit(before, argc, argv);
  QApplication::setApplicationName(build_profile().program_name);
  QApplication::setQuitOnLastWindowClosed(false);
  install_test_hooks();
  keep_empty_window_titles();
  // The box of an unexpected failure is shown while the application
  // still exists, so that on a desktop it is seen.
  return guard_start_up([&] { return start_and_run(command_line, with_application); });
}

}  // namespace zema
