// The interpreter's shortcut switch set for a scope and put back as it was
// when the scope ends: the tests that run the same work with the shortcuts
// off and on.
#pragma once

#include "interpreter/workspace/shortcuts.h"

namespace zema::test {

class ShortcutsSet {
 public:
  explicit ShortcutsSet(bool on) : was_(shortcuts_on()) { shortcuts_on() = on; }
  ~ShortcutsSet() { shortcuts_on() = was_; }
  ShortcutsSet(const ShortcutsSet&) = delete;
  ShortcutsSet& operator=(const ShortcutsSet&) = delete;

 private:
  bool was_;
};

}  // namespace zema::test
