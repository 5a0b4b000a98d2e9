// ⎕SS, string search and replace: the plain search (mode 0) and the
// regular-expression search (modes 1 to 3, over host/regex). Both write
// their result as one array object at the start of a stretch of free
// workspace, and keep their scratch (pattern chains, a pattern's
// translations while it compiles, the text in host characters for a
// regular expression that cannot run on internal codes) in its free part;
// nothing they allocate in host memory is sized by the text. The ⎕SS handlers themselves are declared in handlers.h.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/workspace/workspace.h"

namespace zema {

// The free space a search writes in: the result object from `at` up, its
// scratch from `at + room` down. The arguments lie outside it, and nothing
// may allocate in the workspace while a search runs.
struct SearchSpace {
  std::uint8_t* at = nullptr;
  std::int64_t room = 0;
};

// Bits of the flags word, the caller's left argument. The regular-expression
// search also passes the compile bits of host/regex.h (0x1, 0x10 to 0x100).
enum : unsigned {
  ss_caseless = 0x1,       // letters compared without regard to case
  ss_first_only = 0x2,     // stop after the first match
  ss_overlapping = 0x4,    // the next search starts one after a match's start
  ss_every_pattern = 0x8,  // every pattern that matches at a position
};

// The plain search of `text` for `patterns`, with `replacements` (0 for
// none); each an array offset. Reads: the arguments, ⎕IO. Writes: the
// result object at `space.at` (its size word counts its bytes): positions
// (⎕IO origin) as an integer vector for a single pattern, an n×2 integer
// matrix of position and pattern number for a list of them, or with
// replacements the text with every match replaced. Answers 0, or 4 (no
// room), 12, 16, 20 (an argument's type, rank or count). An attention
// pending after a match unwinds as INTERRUPT.
int simple_search_apl(std::uint32_t text, std::uint32_t patterns, std::uint32_t replacements, unsigned flags,
                      SearchSpace space, Ws ws);

// The regular-expression search of `text` for `patterns` in `mode`: 1
// positions (an n×2 matrix of start and length, n×3 with the pattern's
// number when the patterns came as a list), 2 the matched texts (a vector
// with, for each match, the vector of its substrings), 3 replace (the
// text with each match replaced by its pattern's replacement, where \d
// stands for substring d). Reads: the arguments, ⎕IO. Writes: the result
// object at `space.at`; `*message` for a pattern that does not compile or
// a failure of the engine. Answers 0, or 4 (no room), 12 (an argument's
// type, a pattern that does not compile), 16, 20, 24 (no replacements for
// mode 3, another mode), 68 or 104 (the engine failed, `*message` says
// why). An attention pending after a match unwinds as INTERRUPT.
int regex_search_apl(int mode, std::uint32_t text, std::uint32_t patterns, std::uint32_t replacements, unsigned flags,
                     std::string* message, SearchSpace space, Ws ws);

}  // namespace zema
