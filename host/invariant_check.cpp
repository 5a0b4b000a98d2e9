/*
 * Builds the one-line report of a broken invariant and, for invariant_broken, writes it to
 * standard error, flushes it and aborts the process.
 */
#include "host/invariant_check.h"

#include <cstdio>
#include <cstdlib>

namespace zema {

std::string invariant_report(const char* prefix, int number, const char* sentence, const char* where,
                             const char* detail) {
  std::string text = "invariant ";
  text += prefix;
  text += std::to_string(number);
  text += " broken at ";
  text += where;
  text += ": ";
  text += sentence;
  // A null or empty detail adds no parentheses: ("H", 3, "size", "compact", null) gives "invariant
  // H3 broken at compact: size".
  if (detail && *detail) {
    text += " (";
    text += detail;
    text += ")";
  }
  return text;
}

void invariant_broken(const char* prefix, int number, const char* sentence, const char* where, const char* detail) {
  const std::string text = invariant_report(prefix, number, sentence, where, detail);
  std::fprintf(stderr, "%s\n", text.c_str());
  // std::abort does not flush streams, so the line is pushed out first.
  std::fflush(stderr);
  std::abort();
}

}  // namespace zema
