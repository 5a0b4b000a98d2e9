/*
 * Keeps one value per row of the setting_rows table, each either a text or a 32-bit number, with
 * flags held as numbers 0 or 1. The constructor fills the defaults, process then reads the command
 * line (handing -xrm lines to set_resource), and validate brings some numbers into range. prefs
 * and names finally build the task's records from the values. Rows whose name the build profile
 * lacks count as absent: row_of throws for them, has and assign answer false, and resource lines
 * skip them.
 */
#include "host/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/build_profile.h"
#include "host/charset.h"
#include "host/paths.h"

namespace zema {

const SettingRow setting_rows[kSettingRows] = {
#include "host/settings_rows.inc"
};

namespace {

// When auto_id holds any other number, process replaces id by the user id plus 1000.
constexpr std::int32_t kAutoIdDefault = 1415598;

// A number as "%d" reads it (white space before it passed over), or after
// 0x or 0X, "%x" (its digits right after the 0x), text after it being
// ignored, within the 32-bit signed range (a hexadecimal one may use all
// 32 bits, as colour words do).
enum class NumberRead { Ok, NotNumber, OutOfRange };
// For example, "0xFF" gives 255, "0xFFFFFFFF" gives -1 and "  12abc" gives 12. "0x" alone is read
// as decimal and gives 0, "0x-1" is out of range, and "" and "abc" are not numbers.
NumberRead read_setting_number(const std::string& s, std::int32_t* out) {
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* start = s.c_str() + (hex ? 2 : 0);
  // strtoll would pass over white space after "0x", so "0x 5" is refused here instead.
  if (!*start || (hex && std::isspace(static_cast<unsigned char>(*start)))) return NumberRead::NotNumber;
  char* end = nullptr;
  // errno is cleared so that an ERANGE tested below can only come from this strtoll.
  errno = 0;
  const long long v = hex ? std::strtoll(start, &end, 16) : std::strtoll(start, &end, 10);
  if (end == start) return NumberRead::NotNumber;
  const bool fits = hex ? v >= 0 && v <= 0xFFFFFFFFLL : v >= -2147483648LL && v <= 2147483647LL;
  if (errno == ERANGE || !fits) return NumberRead::OutOfRange;
  *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return NumberRead::Ok;
}

// What is wrong with a value read_setting_number refused.
const char* number_fault(NumberRead r) { return r == NumberRead::OutOfRange ? "out of range" : "not a number"; }

}  // namespace

std::int32_t decimal_option_value(const std::string& text) {
  // This never fails: "abc" gives 0, "4M" gives 4, and a number beyond the 32-bit range is clamped
  // to its nearer end.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v);
}

static bool setting_present(int row) { return !profile_lacks_setting(build_profile(), setting_rows[row].name); }

// Throws std::out_of_range for a name that has no row or whose row the profile lacks, so callers
// must pass only names the table has.
int Settings::row_of(const char* name) const {
  for (int r = 0; r < kSettingRows; ++r)
    if (std::strcmp(setting_rows[r].name, name) == 0 && setting_present(r)) return r;
  throw std::out_of_range(std::string("no setting ") + name);
}

bool Settings::set_value(int row, const std::string& value, std::string* error) {
  Value& v = values_[row];
  switch (setting_rows[row].kind) {
    case SettingKind::Text: v.text = value; return true;
    case SettingKind::Number:
      if (const NumberRead r = read_setting_number(value, &v.number); r != NumberRead::Ok) {
        if (error) *error = std::string("setting ") + setting_rows[row].name + ": " + number_fault(r) + ": " + value;
        return false;
      }
      return true;
    case SettingKind::Flag:
      // A flag changes only for a value starting with "True" or "False" in exactly that case. Any
      // other text, such as "true" or "yes", leaves the flag as it was and is still accepted.
      if (value.rfind("True", 0) == 0) v.number = 1;
      else if (value.rfind("False", 0) == 0) v.number = 0;
      return true;
  }
  return true;
}

Settings::Settings() {
  // Defaults go through set_value without an error text, so a default that the row's kind refuses
  // leaves the value unchanged.
  for (int r = 0; r < kSettingRows; ++r) set_value(r, setting_rows[r].default_text, nullptr);
  // unified_keyboard is taken from the build profile whatever the table's default says.
  values_[row_of("unified_keyboard")].number = build_profile().unified_keyboard_default;
  Value& help = values_[row_of("help_file")];
  // An empty default help file or library10 is filled from get_apl_path.
  if (help.text.empty()) help.text = get_apl_path("help", "aplhelp.afl");
  Value& lib10 = values_[row_of("library10")];
  if (lib10.text.empty()) lib10.text = get_apl_path("ws", "");
}

// Answers -1 for a line it does not recognise and -2 when a matching row refused the value; rows
// matched before that one keep what they got. Otherwise it answers 0, even when no row matched.
// Accepted forms are "*name: v", "ZEMA.name: v", "ZEMA*name: v", and the same with the program
// name given by -name.
int Settings::set_resource(const std::string& line, std::string* error) {
  std::size_t i = 0;
  auto after_prefix = [&](const std::string& prefix) {
    if (prefix.empty() || line.compare(0, prefix.size(), prefix) != 0) return false;
    i = prefix.size();
    if (i < line.size() && (line[i] == '.' || line[i] == '*')) ++i;
    return true;
  };
  if (!line.empty() && line[0] == '*') i = 1;
  else if (!after_prefix("ZEMA") && !after_prefix(progname_)) return -1;
  const std::size_t name_start = i;
  while (i < line.size() && line[i] != '*' && line[i] != ':') ++i;
  const std::string name = line.substr(name_start, i - name_start);
  bool pattern = false;
  // A '*' ending the name makes it a prefix pattern, so "*library*: /x" sets every row whose name
  // starts with "library".
  if (i < line.size() && line[i] == '*') {
    pattern = true;
    ++i;
  }
  if (i >= line.size() || line[i] != ':') return -1;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::string value = line.substr(i);
  for (int r = 0; r < kSettingRows; ++r) {
    const std::string row_name = setting_rows[r].name;
    const bool match = pattern ? row_name.rfind(name, 0) == 0 : row_name == name;
    // A row set through a longer name is not overwritten through a shorter one, while equal
    // lengths let the later line win. For example, after "*library1: a", a following "*lib*: b"
    // leaves library1 as it is but sets library10.
    if (!match || !setting_present(r) || values_[r].matched > name.size()) continue;
    if (!set_value(r, value, error)) return -2;
    values_[r].matched = name.size();
  }
  return 0;
}

bool Settings::process(const std::vector<std::string>& args, std::string* error) {
  // A build profile with its own command-line grammar handles the whole command line instead.
  if (const auto grammar = build_profile().process_command_line) return grammar(this, args, error);
  // The program name and the two files: the first occurrence wins.
  for (std::size_t k = 0; k + 1 < args.size(); ++k) {
    // This first pass lets set_resource below already know the program name. The first occurrence
    // of each option wins, and file names are cut to 259 characters.
    if (args[k] == "-name" && !named_) {
      progname_ = args[k + 1];
      named_ = true;
    }
    if (args[k] == "-preferences" && preference_file_.empty()) preference_file_ = args[k + 1].substr(0, 259);
    if (args[k] == "-desktop" && desktop_file_.empty()) desktop_file_ = args[k + 1].substr(0, 259);
  }
  if (preference_file_.empty()) preference_file_ = get_home_path(".zema_preferences");
  if (desktop_file_.empty()) desktop_file_ = get_home_path(".zema_desktop");

  static const struct {
    const char* option;
    const char* setting;  // null: handled here
  } kOptions[] = {{"-name", nullptr},         {"-preferences", nullptr}, {"-desktop", nullptr},
                  {"-xrm", nullptr},          {"-wssize", "wssize"},     {"-loadws", "loadws"},
                  {"-charset", "charset"},    {"-id", "id"},             {"-socket", "socket"},
                  {"-port", "port"},          {"-host", "host"},         {"-kbd", "std_keymap"},
                  {"-ukbd", "unified_keymap"}};
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a.empty() || a[0] != '-') continue;
    const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const auto& o) { return a == o.option; });
    if (found == std::end(kOptions)) continue;  // an unknown word is skipped by itself
    if (k + 1 >= args.size()) break;            // an option without its value is ignored
    // The value is taken even when it starts with '-', so "-id -loadws" sets id to 0 and does not
    // treat -loadws as an option.
    const std::string& value = args[++k];
    if (a == "-xrm") {
      // A line that set_resource does not recognise (-1) is ignored; only a refused value stops
      // reading the command line.
      if (set_resource(value, error) == -2) return false;
    } else if (found->setting) {
      const int row = row_of(found->setting);
      // A number option's value is read as atoi reads it: no number is 0.
      if (setting_rows[row].kind == SettingKind::Number) values_[row].number = decimal_option_value(value);
      else set_value(row, value, error);
      // -port and -host also set default_apl to 2, after their own value has been stored.
      if (a == "-port" || a == "-host") values_[row_of("default_apl")].number = 2;
    }
  }
  // This runs after every option, so an auto_id other than the default overrides an -id given on
  // the command line.
  if (values_[row_of("auto_id")].number != kAutoIdDefault)
    values_[row_of("id")].number = static_cast<std::int32_t>(::getuid()) + 1000;
  return true;
}

void Settings::validate() {
  auto clamp = [&](const char* name, std::int32_t lo, std::int32_t hi) {
    std::int32_t& n = values_[row_of(name)].number;
    n = n < lo ? lo : n > hi ? hi : n;
  };
  clamp("quad_pw", 40, 390);
  clamp("session_length", 2000, 10000000);
  std::int32_t& size = values_[row_of("text_font_size")].number;
  // A text_font_size out of range is reset to 12 rather than clamped, so 200 becomes 12, not 100.
  if (size < 6 || size > 100) size = 12;
}

bool Settings::has(const char* name) const {
  // Unlike row_of, this looks only at the first row of that name.
  for (int r = 0; r < kSettingRows; ++r)
    if (std::strcmp(setting_rows[r].name, name) == 0) return setting_present(r);
  return false;
}

bool Settings::assign(const char* name, const std::string& value) {
  // Answers false for an unknown or absent name and for a number the row refuses; a flag is never
  // refused.
  for (int r = 0; r < kSettingRows; ++r)
    if (std::strcmp(setting_rows[r].name, name) == 0) return setting_present(r) && set_value(r, value, nullptr);
  return false;
}

// Stores the number without parsing or range checks, and throws as row_of does for an unknown
// name.
void Settings::assign_number(const char* name, std::int32_t value) { values_[row_of(name)].number = value; }

void Settings::set_files(const std::string& program_name, const std::string& preference_file,
                         const std::string& desktop_file) {
  progname_ = program_name;
  preference_file_ = preference_file;
  desktop_file_ = desktop_file;
}

const std::string& Settings::text(const char* name) const { return values_[row_of(name)].text; }
std::int32_t Settings::number(const char* name) const { return values_[row_of(name)].number; }
bool Settings::flag(const char* name) const { return values_[row_of(name)].number != 0; }

PrefsRecord Settings::prefs() const {
  PrefsRecord p;
  const std::int32_t pw = number("quad_pw");
  // A width outside 40 to 390 gives 80 here, whether or not validate has run.
  p.pw = static_cast<std::uint16_t>(pw < 40 || pw > 390 ? 80 : pw);
  const std::string& t = text("time_fmt");
  // The first two characters of time_fmt are taken as digits, with missing ones counting as 0, and
  // a third character '1' sets the top bit. For example, "231" gives 2 + 3×256 + 0x8000 = 0x8302.
  auto digit = [&](std::size_t k) { return k < t.size() ? t[k] - '0' : 0; };
  int code = digit(0) + 256 * digit(1);
  if (t.size() > 2 && t[2] == '1') code += 0x8000;
  p.term_format = static_cast<std::uint16_t>(code);
  p.user_number = static_cast<std::uint32_t>(number("id"));
  p.term_type = 0;
  return p;
}

NamesRecord Settings::names(const std::string& temp1, const std::string& temp2) const {
  NamesRecord n;
  n.temp_name1 = temp1;
  n.temp_name2 = temp2;
  n.help_file = text("help_file");
  // Only the first 120 characters of apl_file are kept, each passed through fontin.
  for (const char c : text("apl_file").substr(0, 120)) n.dataspace.push_back(static_cast<char>(fontin(c)));
  // library0 to library9 fill the ten slots, and library10 is kept apart.
  for (int k = 0; k < 10; ++k) n.libraries[k] = text(("library" + std::to_string(k)).c_str());
  n.library10 = text("library10");
  n.ws_directory = get_home_path(nullptr);
  return n;
}

}  // namespace zema
