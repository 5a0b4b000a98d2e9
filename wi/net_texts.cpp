/*
 * Converts host text for the network objects to internal characters one byte at a time through
 * fontin, and tells a waiting task when to stop.
 */
#include "wi/net_texts.h"

#include "host/charset.h"
#include "host/task.h"
#include "wi/value_forms.h"

namespace zema {

std::string net_text_to_internal(const std::string& host, bool fold) {
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    // Only a CR directly followed by LF folds: the LF is skipped and the CR kept, so "a\r\nb"
    // gives a, CR, b, while a lone CR or a final CR passes unchanged.
    if (fold && c == '\r' && i + 1 < host.size() && host[i + 1] == '\n') ++i;
    out += static_cast<char>(fontin(c));
  }
  return out;
}

int net_return_text(void* area, int room, const std::string& host, bool fold) {
  return qwi_return_text(area, room, net_text_to_internal(host, fold));
}

bool net_stop_requested(APLTask* task) {
  if (!task) return false;
  if (task->QuitPending()) return true;
  // The front end is polled first; stopping then needs attention both enabled and pending.
  task->CheckFrontEndAttention();
  return task->attnEnabled && task->attnPending;
}

}  // namespace zema
