/*
 * Keeps the build profile the program reads, starting with the full profile defined here, and lets
 * another profile be installed in its place. build_profile answers whichever profile was installed
 * last; full_build_profile always answers the built-in one. The helpers read file-filter text,
 * absent settings and conversion codes from a profile.
 */
#include "host/build_profile.h"

#include <atomic>
#include <cstring>

namespace zema {

namespace {

// The profile in force until install_build_profile is called; its null absent_settings and
// conversion_codes mean that no setting is absent and every conversion code is accepted.
const BuildProfile kFullProfile = {
    .program_name = "ZEMASupport4",
    .version = {4, 1, 12, 80386, 2, 2100, 1, 0, 0, 0},
    .system_function_rows = 164,
    .system_command_rows = 46,
    .has_classes = true,
    .has_workspace_search = true,
    .has_regex_find = true,
    .has_import_export = true,
    .has_print_setup_properties = true,
    .has_clipboard_arrays = true,
    .has_keymap_tools_menu = true,
    .absent_settings = nullptr,
    .unified_keyboard_default = true,
    .process_command_line = nullptr,
    .trailer_in_bytes = false,
    .package_every_task = false,
    .idle_task_ends_without_window = false,
    .libraries_by_exact_name = false,
    .xio_error_suppression = false,
    .native_no_error_text = "No error message available",
    .component_error_zero_from_system = false,
    .conversion_codes = nullptr,
    .conversion_code_count = 0,
    .native_resize = nullptr,
    .image_library_diagnostic = true,
    .save_text_proposes_name = true,
    .print_list_failure_text = "Cannot get list of items to print",
    .print_list_failure_stops = true,
    .edit_title_format = "Edit %s: %s",
    .all_files_pattern = "*",
    .all_files_text = "All files (*)",
    .any_file_text = "Any file (*)",
    .edit_name_limit = 100,
    .keymap_unshifted_legend = "Unshifted Key",
    .edits_any_variable = true,
    .edit_item_caption = "&Edit Function/Variable/Class...",
    .edit_variable_caption = "&Edit Variable: %1",
    .edit_caption_while_disabled = false,
    .edit_dialog_variable = "&Variable",
    .edit_failure_text = "Cannot open edit window",
    .edit_request_failure_text = "Can't open edit window",
    .edit_discard_text = " will be discarded\r\nunless it is saved back in the workspace.\r\n",
    .wi_event_name_subcode = true,
    .wi_mac_unicode_font_alias = true,
    .wi_sysobj_rename_refused = true,
    .wi_sysobj_window_captions = true,
    .wi_vector_colour_items = true,
    .wi_apl_host_port = true,
    .wi_apl_wssize_whole = false,
};

// The store uses release and the load uses acquire, so a reader that sees a newly installed
// profile also sees the fields written before it was installed.
std::atomic<const BuildProfile*> g_profile{&kFullProfile};

}  // namespace

const BuildProfile& build_profile() { return *g_profile.load(std::memory_order_acquire); }

const BuildProfile& full_build_profile() { return kFullProfile; }

// Only the address is stored, not a copy, so the profile passed in must outlive every later call
// to build_profile.
void install_build_profile(const BuildProfile& profile) { g_profile.store(&profile, std::memory_order_release); }

std::string all_files_filter(bool any_file) {
  const BuildProfile& p = build_profile();
  // Joins the caption and the pattern with "|": with the full profile and any_file false, this
  // gives "All files (*)|*".
  return std::string(any_file ? p.any_file_text : p.all_files_text) + "|" + p.all_files_pattern;
}

// absent_settings is a list of names ended by a null pointer; a null list means no setting is
// absent.
bool profile_lacks_setting(const BuildProfile& profile, const char* name) {
  if (!profile.absent_settings) return false;
  for (const char* const* p = profile.absent_settings; *p; ++p)
    if (std::strcmp(*p, name) == 0) return true;
  return false;
}

// The opposite default: a null list accepts every code; otherwise only the first
// conversion_code_count entries are searched.
bool profile_has_conversion_code(const BuildProfile& profile, std::int64_t code) {
  if (!profile.conversion_codes) return true;
  for (int k = 0; k < profile.conversion_code_count; ++k)
    if (profile.conversion_codes[k] == code) return true;
  return false;
}

}  // namespace zema
