// The earlier program's command line: flag switches (-stdin, -stdout,
// -noecho, -lower_case, -c256 [on|off], -kb apl|ascii, -nosigint), -nowb
// and -wb accepted and ignored, a last argument that does not begin with
// "-" as the workspace to load, no -socket, -port or -host, and an unknown
// word that ends the scan.
#pragma once

#include <string>
#include <vector>

#include "host/settings.h"

namespace zema {

// Applies `args` (the arguments after the program's path) to `*settings`:
// reads -name, -preferences and -desktop in passes of their own (the first
// occurrence before the last argument), then scans from the first argument
// on, stopping at an unknown word, at -kb without "apl" or "ascii", and at
// a switch that needs a value in the last place; what was scanned before
// stays applied. Numbers are read as atoi reads them (no number: 0; beyond
// 32 bits: the nearest 32-bit value). Then id ← the real user id + 1000
// unless auto_id holds 1415598. Never fails: answers true, `error` unused.
bool process_resources(Settings* settings, const std::vector<std::string>& args, std::string* error);

}  // namespace zema
