// The ⎕WI APL object: opening a background child task until it waits for
// input and deleting it again, 20 times, against starting and joining a
// plain thread that clears a block of the same size; and the time from
// `execute` to the onExecute event on the parent's queue, against a plain
// hand-off to a thread and back. Prints the figures and their ratios.
#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <thread>
#include <vector>

#include "bench/wi_bench.h"
#include "program/child_task.h"
#include "wi/qwi_apl.h"

using namespace zema;
using namespace zema::wi_bench;

namespace {

// Serves events until `done` holds (at most 10 s); false when it never did.
template <typename F>
bool serve_until(F done) {
  const auto t0 = Clock::now();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (ms_since(t0) > 10000) return false;
  }
  return true;
}

int status_of(BenchTask& task) {
  static std::vector<std::uint8_t> area(4096);
  if (get(task, names("A", "", "status"), false, area) != 0) return -2;
  std::int32_t v;
  std::memcpy(&v, area.data() + 12, 4);
  return v;
}

// Whether the parent's queue holds an event `id` (the queue emptied).
bool queued(BenchTask& task, int id) {
  static std::vector<std::uint8_t> area(65536);
  if (task.system->r1000_events(3, 0, area.data(), static_cast<int>(area.size())) != 0) return false;
  const int rank = area[10] / 4;
  std::uint32_t count = 1;
  for (int k = 0; k < rank; ++k) {
    std::uint32_t n;
    std::memcpy(&n, area.data() + 12 + 4 * k, 4);
    count *= n;
  }
  const auto* words = reinterpret_cast<const std::int32_t*>(area.data() + 12 + 4 * rank);
  for (std::uint32_t i = 0; i + 9 <= count; i += 9)
    if (words[i + 1] == id) return true;
  return false;
}

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "wi_apl_bench: step at line %d failed\n", line);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  install_child_tasks(nullptr, false);
  BenchTask task;
  const double ws_bytes = 20480.0 * 1024;  // the wssize setting's default

  // ---- open and delete 20 times ----
  double open_delete = best_of(3, [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
      if (set(task, "A", "New", nested({text("APL"), text("background"), int_scalar(1)})) != 0) fail(__LINE__);
      if (get(task, "A", "open") != 0) fail(__LINE__);
      if (!serve_until([&] { return status_of(task) == 1; })) fail(__LINE__);
      if (get(task, "A", "Delete") != 0) fail(__LINE__);
    }
    if (!serve_until([] { return live_child_tasks() == 0; })) fail(__LINE__);
    return ms_since(t0);
  });
  double threads = best_of(3, [&] {
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) {
      std::thread t([ws_bytes] {
        std::vector<std::uint8_t> block(static_cast<std::size_t>(ws_bytes / 64));
        std::memset(block.data(), 0, block.size());
      });
      t.join();
    }
    return ms_since(t0);
  });
  std::printf("open + delete a background child, 20 times: %.1f ms (%.1f ms each; threads left: %d)\n",
              open_delete, open_delete / 20, live_child_tasks());
  std::printf("  plain thread start + join, 20 times: %.2f ms; ratio %.0f\n", threads, open_delete / threads);

  // ---- execute to onExecute ----
  if (set(task, "A", "New", nested({text("APL"), text("background"), int_scalar(1)})) != 0) fail(__LINE__);
  if (set(task, "A", "onExecute", text("0")) != 0) fail(__LINE__);
  if (get(task, "A", "open") != 0) fail(__LINE__);
  if (!serve_until([&] { return status_of(task) == 1; })) fail(__LINE__);
  const Value line = text("1+1");
  double worst = 0, total = 0;
  const int runs = 200;
  for (int i = 0; i < runs; ++i) {
    queued(task, 44);
    const auto t0 = Clock::now();
    if (set(task, "A", "execute", line) != 0) fail(__LINE__);
    if (!serve_until([&] { return queued(task, 44); })) fail(__LINE__);
    const double ms = ms_since(t0);
    total += ms;
    worst = std::max(worst, ms);
    if (!serve_until([&] { return status_of(task) == 1; })) fail(__LINE__);
  }
  std::binary_semaphore to(0), back(0);
  std::thread echo([&] {
    for (int i = 0; i < runs; ++i) {
      to.acquire();
      back.release();
    }
  });
  const auto t0 = Clock::now();
  for (int i = 0; i < runs; ++i) {
    to.release();
    back.acquire();
  }
  const double handoff = ms_since(t0) / runs;
  echo.join();
  std::printf("execute -> onExecute queued: %.3f ms mean, %.3f ms worst of %d\n", total / runs, worst, runs);
  std::printf("  plain thread hand-off and back: %.4f ms; ratio %.0f\n", handoff, (total / runs) / handoff);
  if (get(task, "A", "Delete") != 0) fail(__LINE__);
  finish_child_tasks();
  return 0;
}
