// Texts of the ⎕WI network objects between host bytes and APL values, and
// their stop check. No state; any thread.
#pragma once

#include <string>

namespace zema {

class APLTask;

// `host` (host characters) through fontin; with `fold`, every CR LF pair
// becomes one CR.
std::string net_text_to_internal(const std::string& host, bool fold);
// `host` as a character vector in `area`: 0, or kWsFull when it does not fit.
int net_return_text(void* area, int room, const std::string& host, bool fold);
// True once `task` must stop waiting: a quit, or an enabled attention.
bool net_stop_requested(APLTask* task);

}  // namespace zema
