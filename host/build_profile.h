// The build profile: what one program is built as. Two programs come from
// the same compiled libraries: ZEMASupport4, the full program, and
// ZEMASupport, the earlier one with fewer features and some texts and
// rules of its own. Every layer asks the profile where the two differ; the
// earlier program's profile (earlier_build/) is installed by its main
// before anything else runs, and every other program runs on the full
// profile, which is the one in force until then.
//
// The profile is read by every thread and written only by
// install_build_profile, once, before any task or window exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zema {

class Settings;

struct BuildProfile {
  // The program's own name (the application name and messages).
  const char* program_name;
  // The version record: major, minor, release, then 80386, 2, 2100, 1, 0, 0, 0.
  std::int32_t version[10];

  // ---- vocabulary: rows kept of the full tables (the rest are absent) ----
  int system_function_rows;  // ⎕ names by number: 164 full, 131 earlier
  int system_command_rows;   // system commands: 46 full, 44 earlier (no )CLASSES, )REPARENT)

  // ---- features; false: the feature is absent, its menu items not made ----
  // (Remote sessions, the array editor and the class editor are what each
  // program's main installs: program/main.cpp, program/earlier_main.cpp.)
  bool has_classes;               // the object system's classes and the external class architectures
  bool has_workspace_search;      // the search dialog, its results window and the "Search &Workspace..." item
  bool has_regex_find;            // the find dialog's "Regular Expression search" box (⎕SS keeps its mode)
  bool has_import_export;         // the ⎕EXPORT and ⎕IMPORT converters
  bool has_print_setup_properties;  // the ⎕WI properties pageformat and printsettings
  bool has_clipboard_arrays;      // ⎕WI's System object contents, "Copy Data to Clipboard"
  bool has_keymap_tools_menu;     // the keyboard-map window's Tools menu

  // ---- settings ----
  const char* const* absent_settings;  // rows the program lacks, ended by null
  bool unified_keyboard_default;       // the default of unified_keyboard
  // The command-line grammar: null for the full program's (Settings::process);
  // else applies `args` (after argv[0]) to `*settings` and answers as
  // Settings::process does.
  bool (*process_command_line)(Settings* settings, const std::vector<std::string>& args, std::string* error);

  // ---- start-up ----
  bool trailer_in_bytes;        // the package trailer's size word: bytes (true) or KB
  bool package_every_task;      // every task (New Session, ⎕WI APL child) loads "pack" at its first input
  // A task asking for an immediate-execution line ends whether or not it
  // has a session window (the full program: only one with a window, so
  // that a background ⎕WI APL child waits for lines).
  bool idle_task_ends_without_window;
  // Shared libraries (⎕NA, auxiliary processors, ⎕SQL drivers with a path
  // or a long name) are opened by exactly the name given (else a name not
  // ending ".so" is NAME.so in the installation's "bin"; host_load_library).
  bool libraries_by_exact_name;
  bool xio_error_suppression;   // SUPPRESS_XIOERROR keeps an X I/O error from ending the program

  // ---- files ----
  const char* native_no_error_text;       // ⎕NERROR when nothing has failed
  bool component_error_zero_from_system;  // host error 0's text: the system's (strerror(0)), else
                                          // "No error message available"
  // The conversion codes ⎕NREAD and its kin accept: null for every code of
  // the table, else `conversion_code_count` codes.
  const std::int16_t* conversion_codes;
  int conversion_code_count;
  // ⎕NRESIZE: null for the native-file layer's own; else resizes the
  // calling task's tie `tie` to `new_size` bytes and answers 0 or an
  // error code as nresize does.
  int (*native_resize)(std::int32_t tie, std::int64_t new_size);

  // ---- texts ----
  bool image_library_diagnostic;    // the image-library message adds the loader's diagnostic line
  bool save_text_proposes_name;     // an editor's Save as Text File proposes the object's name and ".txt"
  const char* print_list_failure_text;  // the workspace printout's name list that cannot be had
  bool print_list_failure_stops;    // ... ends the printout's lists (else only that list is left out)
  const char* edit_title_format;    // an editor's title: workspace name, object name
  const char* all_files_pattern;    // the catch-all pattern of the file dialogs: "*" or "*.*"
  const char* all_files_text;       // its description in the workspace dialogs: "All files (*)" or "All files (*.*)"
  const char* any_file_text;        // its description in the text and bitmap dialogs: "Any file (*)" ...
  int edit_name_limit;              // characters of an object name an editor takes: 100 or 30
  const char* keymap_unshifted_legend;  // the keyboard picture's legend of the unshifted symbol
  bool edits_any_variable;          // the Edit item opens any variable; false: character matrices only
  const char* edit_item_caption;    // the Edit item when the selection names nothing editable
  const char* edit_variable_caption;  // the Edit item for a variable ("%1": its name)
  // The Edit item's caption names the selection whenever the task waits for
  // input, the item enabled or not (false: only while it is enabled).
  bool edit_caption_while_disabled;
  const char* edit_dialog_variable;   // the edit dialog's variable choice
  const char* edit_failure_text;      // an editor that cannot be opened from a menu or dialog
  const char* edit_request_failure_text;  // ... for the interpreter's edit request
  const char* edit_discard_text;      // the editor's unsaved-changes question after "Changes made to NAME"

  // ---- ⎕WI ----
  bool wi_event_name_subcode;     // the event channel's subcode 10 (the current event's name)
  bool wi_mac_unicode_font_alias;  // "ZEMA Mac Unicode" also stands for "ZEMA Upright"
  bool wi_sysobj_rename_refused;   // renaming an object named "sysobj_..." is refused
  bool wi_sysobj_window_captions;  // "Window %d" / "Window" captions for "SYSOBJ-" windows
  bool wi_vector_colour_items;     // the draw command colour takes vector items
  bool wi_apl_host_port;           // the APL object has host and port (children may be remote)
  bool wi_apl_wssize_whole;        // the APL object's wssize is a whole number of bytes (else any number)
};

// The profile in force: reads it (any thread).
const BuildProfile& build_profile();
// The full program's profile.
const BuildProfile& full_build_profile();
// Puts `profile` in force (it must outlive the program). Call once, from
// main, before any task, window or setting exists; tests switch profiles
// between their cases the same way.
void install_build_profile(const BuildProfile& profile);

// The catch-all pair "description|pattern" that ends a file dialog's
// filter: "All files (*)|*" (or with `any_file` "Any file (*)|*"), or the
// same with "*.*". Reads the profile in force.
std::string all_files_filter(bool any_file);

// Whether the profile lacks the setting named `name`.
bool profile_lacks_setting(const BuildProfile& profile, const char* name);

// Whether the conversion code `code` is one the profile accepts.
bool profile_has_conversion_code(const BuildProfile& profile, std::int64_t code);

}  // namespace zema
