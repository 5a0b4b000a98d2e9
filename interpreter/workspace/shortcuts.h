// The switch over the interpreter's shortcuts: the paths that reach a
// result some cheaper way than the general one (statements run without the
// token loop, values changed in place, direct-table searches). Every
// shortcut gives the result, error and workspace state of the general path;
// the tests that prove it run the same work with the switch off and on and
// compare. On unless a test turns it off; one switch for the process.
#pragma once

namespace zema {

// Reads and writes the process's switch (true: shortcuts are taken).
inline bool& shortcuts_on() {
  static bool on = true;
  return on;
}

}  // namespace zema
