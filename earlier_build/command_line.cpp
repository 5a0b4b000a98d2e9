/*
 * Applies the earlier build's arguments to the settings in two stages. Separate passes over the
 * whole list first find -name, -preferences and -desktop and give all three to the settings
 * together. A single left-to-right scan then assigns switches and values until it meets a word it
 * does not handle. Finally id is derived from the real user id, unless auto_id holds one fixed
 * value.
 */
#include "earlier_build/command_line.h"

#include <unistd.h>

#include <cstdlib>

#include "host/paths.h"

namespace zema {

namespace {

// Compared with auto_id at the end of process_resources; only this value keeps the id left by the
// scan.
constexpr std::int32_t kAutoIdDefault = 1415598;

// The value after the first `option` among the arguments but the last; `fallback` when none.
std::string pass_for(const std::vector<std::string>& args, const char* option, const std::string& fallback) {
  // k + 1 < size stops before the last argument, so an option in last place has no value; for
  // {"-name"} the fallback is returned.
  for (std::size_t k = 0; k + 1 < args.size(); ++k)
    if (args[k] == option) return args[k + 1];
  return fallback;
}

}  // namespace

bool process_resources(Settings* settings, const std::vector<std::string>& args, std::string* error) {
  // Without -name the program is addressed by its path as invoked.
  const std::string name = pass_for(args, "-name", settings->program_path());
  const std::string preferences =
      pass_for(args, "-preferences", get_home_path(".zema_preferences")).substr(0, 259);
  const std::string desktop = pass_for(args, "-desktop", get_home_path(".zema_desktop")).substr(0, 259);
  settings->set_files(name, preferences, desktop);

  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& a = args[i];
    const bool last = i + 1 == n;
    // Only the last argument can be the workspace; a non-dash word anywhere else reaches the final
    // else and ends the scan.
    if (last && (a.empty() || a[0] != '-')) {
      settings->assign("loadws", a);
    } else if (a == "-stdin" || a == "-stdout" || a == "-noecho" || a == "-lower_case" || a == "-nosigint") {
      settings->assign_number(a.c_str() + 1, 1);
    } else if (a == "-c256") {
      // A trailing -c256 switches it on; a next word other than on or off is not consumed and is
      // scanned as an argument of its own.
      if (last) settings->assign_number("c256", 1);
      else if (args[i + 1] == "on") settings->assign_number("c256", 1), ++i;
      else if (args[i + 1] == "off") settings->assign_number("c256", 0), ++i;
    } else if (a == "-kb") {
      if (last) break;
      if (args[i + 1] == "apl") settings->assign_number("aplkeybd", 1);
      else if (args[i + 1] == "ascii") settings->assign_number("aplkeybd", 0);
      else break;
      ++i;
    } else if (a == "-nowb" || a == "-wb") {
      // accepted, nothing to do
    } else if (last) {
      break;
    } else if (a == "-wssize" || a == "-id") {
      settings->assign_number(a.c_str() + 1, decimal_option_value(args[++i]));
    } else if (a == "-loadws" || a == "-charset") {
      settings->assign(a.c_str() + 1, args[++i]);
    } else if (a == "-kbd") {
      settings->assign("std_keymap", args[++i]);
    } else if (a == "-ukbd") {
      settings->assign("unified_keymap", args[++i]);
    } else if (a == "-name") {
      // -name was taken in the first pass; here its value is only skipped.
      ++i;
    } else if (a == "-xrm") {
      std::string refused;
      settings->set_resource(args[++i], &refused);  // nothing is reported
    } else {
      break;
    }
  }
  // Runs after the scan, so it overrides any -id given on the line.
  if (settings->number("auto_id") != kAutoIdDefault)
    settings->assign_number("id", static_cast<std::int32_t>(::getuid()) + 1000);
  return true;
}

}  // namespace zema
