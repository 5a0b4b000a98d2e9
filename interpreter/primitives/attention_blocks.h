// Long kernel loops run in blocks with the attention poll between blocks.
#pragma once

#include <cstdint>
#include <type_traits>

#include "interpreter/workspace/entry.h"

namespace zema {

// A kernel's loop over the steps [0, n) run in blocks of `block` steps
// (65,536 unless given), polling for attention between blocks:
// body(lo, hi) runs the steps [lo, hi) and its loop tests nothing else (a
// test at every step cost more than the step in the tightest loops). A
// body answering bool stops the walk at its first false, which the walk
// then answers; a void body runs every block.
template <class Int, class Body>
inline auto poll_in_blocks(Int n, Ws ws, Body&& body, std::type_identity_t<Int> block = 0x10000) {
  constexpr bool stops = std::is_same_v<decltype(body(Int{}, Int{})), bool>;
  for (Int lo = 0; lo < n;) {
    const Int hi = n - lo > block ? lo + block : n;
    if constexpr (stops) {
      if (!body(lo, hi)) return false;
    } else {
      body(lo, hi);
    }
    lo = hi;
    if (lo < n) check_attention(ws);
  }
  if constexpr (stops) return true;
}

}  // namespace zema
