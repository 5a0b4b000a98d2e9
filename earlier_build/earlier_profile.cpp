/*
 * Defines the build profile of the earlier program: one constant table of its name, version
 * numbers, table sizes, feature flags, texts and hooks, handed out by earlier_build_profile. The
 * hooks link the profile to this build's command-line scanner and native resize routine. Two
 * arrays, absent settings names and conversion codes, are held by pointer, the codes together with
 * their count.
 */
#include "earlier_build/earlier_profile.h"

#include "earlier_build/command_line.h"
#include "earlier_build/native_resize.h"

namespace zema {

namespace {

// Sized for kEarlierAbsentSettings names plus a trailing nullptr; any slot without an initializer
// is null as well.
const char* const kAbsentSettings[kEarlierAbsentSettings + 1] = {
    "default_apl",        "socket",              "port",
    "host",               "stay_alive",          "syntax_class_color",
    "syntax_method_color", "syntax_property_color", "menu_key_quicksym",
    nullptr};

// C++ designated initializers must follow the member declaration order of BuildProfile; members
// not named take their default initializers or are value-initialized.
const BuildProfile kEarlierProfile = {
    .program_name = "ZEMASupport",
    .version = {3, 1, 2, 80386, 2, 2100, 1, 0, 0, 0},
    .system_function_rows = 131,
    .system_command_rows = 44,
    .has_classes = false,
    .has_workspace_search = false,
    .has_regex_find = false,
    .has_import_export = false,
    .has_print_setup_properties = false,
    .has_clipboard_arrays = false,
    .has_keymap_tools_menu = false,
    .absent_settings = kAbsentSettings,
    .unified_keyboard_default = false,
    .process_command_line = process_resources,
    .trailer_in_bytes = true,
    .package_every_task = true,
    .idle_task_ends_without_window = true,
    .libraries_by_exact_name = true,
    .xio_error_suppression = true,
    .native_no_error_text = "No error - operation successful",
    .component_error_zero_from_system = true,
    .conversion_codes = earlier_conversion_codes,
    .conversion_code_count = kEarlierConversionCodes,
    .native_resize = earlier::nresize,
    .image_library_diagnostic = false,
    .save_text_proposes_name = false,
    .print_list_failure_text = "Cannot get list of functions to print",
    .print_list_failure_stops = false,
    .edit_title_format = "Edit %s:%s",
    .all_files_pattern = "*.*",
    .all_files_text = "All files (*.*)",
    .any_file_text = "Any file (*.*)",
    .edit_name_limit = 30,
    .keymap_unshifted_legend = "Key",
    .edits_any_variable = false,
    .edit_item_caption = "&Edit Function/Operator/Variable...",
    .edit_variable_caption = "&Edit Text Variable: %1",
    .edit_caption_while_disabled = true,
    .edit_dialog_variable = "Text &Variable",
    .edit_failure_text = "Cannot edit function/operator/variable",
    .edit_request_failure_text = "Can't edit function/operator/variable",
    .edit_discard_text = " will be discarded unless it is\r\nsaved back in the workspace.\r\n",
    .wi_event_name_subcode = false,
    .wi_mac_unicode_font_alias = false,
    .wi_sysobj_rename_refused = false,
    .wi_sysobj_window_captions = false,
    .wi_vector_colour_items = false,
    .wi_apl_host_port = false,
    .wi_apl_wssize_whole = true,
};

}  // namespace

// Defined outside the anonymous namespace, so it has external linkage. The profile stores only its
// address, with kEarlierConversionCodes as the length. A longer initializer list would not
// compile, and a shorter one leaves trailing zeros.
const std::int16_t earlier_conversion_codes[kEarlierConversionCodes] = {
    0, 82, 4, 5, 162, -5, -162, 1, 11, 2, 323, -2, -323, 163, -163, 3, 645, -3, -645};

// The profile has static storage duration, so callers may keep the returned reference for the
// whole run.
const BuildProfile& earlier_build_profile() { return kEarlierProfile; }

}  // namespace zema
