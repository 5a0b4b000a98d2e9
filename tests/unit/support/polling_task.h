// A session task that asks its front end at every attention poll, counts
// the polls of the lines run after arm(), and sees attentions at the poll
// chosen: a user pressing Ctrl+C twice (the second acts at once), or once.
#pragma once

#include "tests/unit/support/test_workspace.h"

namespace zema::test {

class PollingTask : public CaptureTask {
 public:
  PollingTask() {
    frontEndCheckEvery = 1;
    frontEndCountdown = 1;
  }
  // Counts from 0 again; attentions come at polls `first` and `first` + 1
  // (`first` 0: none), or only at `first` when `single`.
  void arm(unsigned first, bool single = false) {
    polls = 0;
    first_ = first;
    single_ = single;
  }
  void CheckFrontEndAttention() override {
    ++polls;
    if (first_ != 0 && (polls == first_ || (!single_ && polls == first_ + 1))) attnPending = true;
  }
  unsigned polls = 0;

 private:
  unsigned first_ = 0;
  bool single_ = false;
};

}  // namespace zema::test
