// The program's settings: 113 named rows with their defaults, the command
// line (options and X-resource lines given with -xrm), validation, and the
// numbers and names the interpreter takes at the start of a task.
//
// A Settings object is filled on one thread before any task runs and only
// read afterwards; it holds no global state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/task.h"

namespace zema {

enum class SettingKind : std::uint8_t { Text, Number, Flag };

// One row of the settings table.
struct SettingRow {
  const char* name;
  SettingKind kind;
  const char* default_text;  // Number: decimal, or hexadecimal after 0x; Flag: True or False
};
inline constexpr int kSettingRows = 113;
// The rows in table order.
extern const SettingRow setting_rows[kSettingRows];

// A command-line option's number as atoi reads it (leading blanks, a sign,
// digits; text after them ignored; no number is 0), held within 32 bits.
std::int32_t decimal_option_value(const std::string& text);

class Settings {
 public:
  // Every row at its default; help_file and library10 empty become the
  // installation's "help/aplhelp.afl" and "ws/" (get_apl_path).
  Settings();

  // Applies the arguments after argv[0] by the build profile's grammar
  // (BuildProfile::process_command_line) when it has one; else: -name, -preferences, -desktop
  // (first occurrence; without -name the program name is the program's
  // path, set_program_path), -wssize, -loadws, -charset, -id, -socket, -port
  // (and session kind 2), -host (likewise), -xrm LINE, -kbd, -ukbd, each
  // with the next argument as its value; an option that is the last
  // argument is ignored, any other word is skipped by itself. A number
  // option's value is read as decimal_option_value reads it (no number: 0).
  // Then: unless auto_id holds its default, id ← the real user id + 1000.
  // Answers false at the first -xrm line refused for a number setting,
  // with `*error` ← a message naming it and the fault ("setting quad_pw:
  // not a number: wide").
  bool process(const std::vector<std::string>& args, std::string* error);

  // One X-resource line "PREFIX NAME: VALUE" (prefix "*", "ZEMA" or the
  // program name, each then "." or "*"; a "*" after the name makes it a
  // prefix pattern; an empty one, as in "**: V", begins every name). Rows
  // matched by a longer name part than earlier lines keep their value;
  // among equal lengths the later line wins. Answers 0, −1 for a line of
  // another program or a malformed line, −2 (with `*error`) for a number
  // setting whose value does not begin with a number (read as "%d", white
  // space before it passed over, or "%x" right after 0x; text after it is
  // ignored) or whose number is out of range.
  int set_resource(const std::string& line, std::string* error);

  // quad_pw within 40–390, session_length within 2000–10,000,000,
  // text_font_size outside 6–100 becomes 12.
  void validate();

  // Whether the build profile in force has the setting `name` (the earlier
  // program lacks nine rows of the table; set_resource passes them by).
  bool has(const char* name) const;
  // Sets the row `name` from `value` as an -xrm line would: false, nothing
  // changed, when the profile lacks the row or a number row's value is no
  // number within 32 bits.
  bool assign(const char* name, const std::string& value);
  // Sets a number or flag row (flags: 0 or 1). The row must exist.
  void assign_number(const char* name, std::int32_t value);
  // The program's path as invoked (argv[0]): the program name (the prefix
  // of -xrm lines) until a -name option gives another. Start-up sets it
  // before the command line is applied.
  void set_program_path(const std::string& path) {
    program_path_ = path;
    if (!named_) progname_ = path;
  }
  const std::string& program_path() const { return program_path_; }
  // Sets the program name (the prefix of -xrm lines) and the preference and
  // desktop files, as a command-line grammar reads them.
  void set_files(const std::string& program_name, const std::string& preference_file,
                 const std::string& desktop_file);

  // The values of a row, found by name (an unknown name, or one the build
  // profile lacks, is a programming fault: it throws std::out_of_range).
  const std::string& text(const char* name) const;
  std::int32_t number(const char* name) const;
  bool flag(const char* name) const;

  // The interpreter's numbers: ⎕PW (80 when quad_pw is outside 40–390),
  // the time-format code from time_fmt, the user number, terminal type 0.
  PrefsRecord prefs() const;
  // The interpreter's names: the temporary names given, help_file,
  // apl_file, library0 … library9 as ⎕MOUNT rows, library10 (the
  // directory of the other library numbers), and the task's home
  // directory as HOME gives it now (get_home_path).
  NamesRecord names(const std::string& temp1, const std::string& temp2) const;

  // The font pair the charset setting names (null: keep the current pair).
  const FontPair* font_pair() const;

  // The keyboard choice: 1 APL keyboard on with the standard map
  // (unified_keyboard off), 2 APL keyboard on with the unified map, 3 APL
  // keyboard on (map unchanged), 4 APL keyboard off; other modes change
  // nothing.
  void set_keyboard_layout(int mode);

  // Writes every setting that differs from its default to `path` as
  // X-resource lines ("ZEMA*name: value", numbers in decimal, flags True or
  // False), which set_resource reads back. The file is replaced whole: the
  // lines go to a new file in the same directory (keeping the old file's
  // permissions), are flushed to the disk and renamed over `path`, so a
  // failure at any point leaves the old file as it was. Answers false, with
  // `*error`, when that happens, or when a text value holds a line end.
  bool save(const std::string& path, std::string* error) const;

  const std::string& program_name() const { return progname_; }
  const std::string& preference_file() const { return preference_file_; }
  const std::string& desktop_file() const { return desktop_file_; }

 private:
  struct Value {
    std::string text;
    std::int32_t number = 0;
    std::size_t matched = 0;
  };
  int row_of(const char* name) const;
  bool set_value(int row, const std::string& value, std::string* error);
  Value values_[kSettingRows];
  std::string progname_, preference_file_, desktop_file_, program_path_;
  bool named_ = false;  // a -name option gave progname_
};

// Saving the settings at the end of the last task: a packaged application
// (the program's only mode) never writes its preference file, and answers
// true at once; otherwise settings.save(settings.preference_file()).
bool save_resources(const Settings& settings, bool packaged, std::string* error);

}  // namespace zema
