// Helpers of the tests that run work as the interpreter's task thread would
// (⎕HC) and read what a command-line tool makes of the result.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host/task.h"

namespace zema::testing_support {

// Runs `f` on a thread of its own whose task is `task`, as the interpreter
// runs ⎕HC, while the GUI thread goes on handling events (the page work
// that the thread hands over among them); answers f's answer.
template <class F>
auto OnTaskThread(APLTask* task, F f) {
  std::atomic<bool> done{false};
  decltype(f()) result{};
  std::thread thread([&] {
    set_current_apl_task(task);
    result = f();
    set_current_apl_task(nullptr);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  thread.join();
  return result;
}

// What the shell command `command` writes to its standard output ("" when
// it cannot be started).
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

}  // namespace zema::testing_support
