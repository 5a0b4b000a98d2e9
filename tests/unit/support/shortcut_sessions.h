// Sessions run with the shortcuts off and on, compared line by line.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zema::test {

// What `lines` printed with the shortcuts off (`printed[0]`) and on
// (`printed[1]`) agrees line by line up to the general path's first WS
// FULL (a shortcut may need less room than the general path, never more);
// a difference fails, naming the round, the line and the session up to it.
inline void expect_same_until_ws_full(int round, const std::vector<std::string>& lines,
                                      const std::vector<std::string> (&printed)[2]) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (printed[0][i].find("WS FULL") != std::string::npos) return;
    if (printed[0][i] != printed[1][i]) {
      std::string session;
      for (std::size_t k = 0; k <= i; ++k) session += "\n  " + lines[k];
      ADD_FAILURE() << "round " << round << ", line " << i << ": " << lines[i] << "\noff: " << printed[0][i]
                    << "on: " << printed[1][i] << "session:" << session;
      return;
    }
  }
}

}  // namespace zema::test
