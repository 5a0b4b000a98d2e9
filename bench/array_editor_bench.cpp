// The array editor on large values, on Qt's offscreen platform, with a
// local task on its own thread:
//   - opening a 1000 × 1000 float matrix (the copy taken, the grid built and
//     first painted), against a plain copy of its 8 MB;
//   - scrolling it from top to bottom a page at a time: cells drawn per
//     frame against the cells in view (drawn from the copy, no cell texts
//     kept);
//   - committing a typed number into a numeric cell (per commit, and
//     whether the copy's block moved), against a plain store of a double;
//   - committing a text into a nested cell: heap allocations per commit;
//   - restructuring the float matrix (Take, one more column), inserting a
//     row into it and dragging a row, against their limits;
//   - fixing a 1000 × 1000 nested matrix after one cell edit, against a
//     plain copy of its bytes.
// Each time is the best of three runs.
//   build/bench/zema-array-editor-bench
#include <QApplication>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "components/small_controls.h"
#include "host/charset.h"
#include "program/local_task.h"
#include "windows/editors/array_dialogs.h"
#include "windows/editors/array_edit_window.h"
#include "windows/shell_window.h"
#include "windows/shell.h"

namespace {

std::atomic<long> g_allocations{0};

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }
template <typename F>
double best_of_3(F f) {
  double best = f();
  for (int i = 0; i < 2; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  using namespace zema;
  bool ended = false;
  auto front = [&](bool window) {
    LocalTask::Front f;
    f.window = window;
    f.ended = [&](int) { ended = true; };
    return f;
  };
  LocalTask first(front(true));
  LocalTask task(front(false));
  if (!task.AllocateTaskMemory(200e6)) return 1;
  APLShell shell(&task);
  shell.AppendToChain();
  task.Start();
  auto wait = [&] {
    for (int i = 0; i < 60000 && !task.IsAwaitingInput(); ++i) QTest::qWait(1);
    return task.IsAwaitingInput();
  };
  auto run = [&](const char* line) {
    task.ExecuteInputLine(utf8_line_to_internal(line));
    QTest::qWait(5);
    return wait();
  };
  if (!wait() || !run("F←1000 1000⍴0.5+⍳1000") || !run("N←1000 1000⍴(⊂'ab'),⍳999")) return 1;

  // ---- opening ----
  TAPLGeneralEditWin* w = nullptr;
  const double open_ms = best_of_3([&] {
    delete w;
    w = new TAPLGeneralEditWin();
    w->resize(800, 600);
    w->show();
    QCoreApplication::processEvents();
    const Clock::time_point t0 = Clock::now();
    if (w->OpenEditWindow("F", 1, &shell) != 0) std::exit(1);
    w->grid->viewport()->repaint();
    return ms_since(t0);
  });
  std::vector<std::uint8_t> source(8 * 1000000 + 20, 1), target;
  const double copy_ms = best_of_3([&] {
    const Clock::time_point t0 = Clock::now();
    target.assign(source.begin(), source.end());
    return ms_since(t0);
  });
  std::printf("open 1000x1000 float matrix: %.1f ms (plain copy of its 8 MB: %.2f ms, ratio %.0f)\n", open_ms, copy_ms,
              open_ms / copy_ms);

  // ---- scrolling: cells drawn per frame ----
  long drawn = 0;
  auto draw = w->grid->draw_cell;
  w->grid->draw_cell = [&](QPainter& p, int c, int r, const QRect& rect, MStringGrid::CellState s) {
    ++drawn;
    draw(p, c, r, rect, s);
  };
  const int page = w->grid->VisibleRowCount();
  const int in_view = (w->grid->VisibleRowCount() + 2) * (w->grid->VisibleColCount() + 2);
  int frames = 0;
  const Clock::time_point s0 = Clock::now();
  for (int top = 1; top < w->grid->RowCount(); top += page) {
    w->grid->SetTopRow(top);
    w->grid->viewport()->repaint();
    ++frames;
  }
  const double scroll_ms = ms_since(s0);
  std::printf("scroll top to bottom: %d frames, %.2f ms a frame, %.0f cells drawn a frame (at most %d in view)\n",
              frames, scroll_ms / frames, double(drawn) / frames, in_view);

  // ---- a typed number committed into a numeric cell ----
  const std::uint8_t* block = w->model.value.block.data();
  const int commits = 2000;
  const double commit_ms = best_of_3([&] {
    w->model.ClearGridUndo();
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < commits; ++i) w->OnEditChangedHandlerSub(1 + i % 50, 1 + i / 50, "1234.5");
    return ms_since(t0);
  });
  std::vector<double> plain(1000000, 0.5);
  const double store_ms = best_of_3([&] {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < commits; ++i) {
      double x = 0;
      std::sscanf("1234.5", "%lf", &x);
      plain[std::size_t(i)] = x;
    }
    return ms_since(t0);
  });
  std::printf("commit a number: %.2f us each (parse and plain store: %.3f us, ratio %.0f), block %s\n",
              1000 * commit_ms / commits, 1000 * store_ms / commits, commit_ms / store_ms,
              w->model.value.block.data() == block ? "not copied" : "COPIED");

  // ---- whole-array changes: restructure (Take), insert a row, drag a row ----
  set_run_modal_hook([](QDialog* d) {
    if (auto* a = dynamic_cast<TAPLArrayDialog*>(d)) {
      a->SpinEditRho[1]->setValue(a->SpinEditRho[1]->value() + 1);
      return 1;
    }
    return dynamic_cast<TAPLInsertDialog*>(d) ? 6 : 2;
  });
  const double restructure_ms = best_of_3([&] {
    w->model.ClearGridUndo();
    const Clock::time_point t0 = Clock::now();
    w->ButtonChangeClick();
    return ms_since(t0);
  });
  const double insert_ms = best_of_3([&] {
    w->model.ClearGridUndo();
    const Clock::time_point t0 = Clock::now();
    w->ButtonInsertClick();
    return ms_since(t0);
  });
  const double drag_ms = best_of_3([&] {
    w->model.ClearGridUndo();
    const Clock::time_point t0 = Clock::now();
    w->grid->MoveRow(1, 3);
    return ms_since(t0);
  });
  set_run_modal_hook(nullptr);
  std::printf("restructure 1000x1000 float matrix (Take, one more column): %.1f ms (limit 200)\n", restructure_ms);
  std::printf("insert a row into it: %.1f ms (limit 50); drag a row: %.1f ms (limit 50)\n", insert_ms, drag_ms);
  delete w;

  // ---- a text committed into a nested cell; the fix after one edit ----
  w = new TAPLGeneralEditWin();
  w->resize(800, 600);
  w->show();
  if (w->OpenEditWindow("N", 1, &shell) != 0) return 1;
  const std::string longer = "a longer text than the item it replaces", shorter = "x";
  w->OnEditChangedHandlerSub(4, 1, shorter);  // the undo list's first block
  const long a0 = g_allocations;
  w->OnEditChangedHandlerSub(2, 1, longer);
  const long text_allocations = g_allocations - a0;
  const long a1 = g_allocations;
  w->OnEditChangedHandlerSub(3, 1, shorter);
  const long small_allocations = g_allocations - a1;
  std::printf("commit a text into a nested cell: %ld heap allocations when it grows, %ld when it fits in place (one "
              "item built; its undo copy; the side-table entry or, now and then, a block of the undo list)\n",
              text_allocations, small_allocations);
  const double fix_ms = best_of_3([&] {
    w->OnEditChangedHandlerSub(1, 1, "edited once more, and longer");
    const Clock::time_point t0 = Clock::now();
    if (w->sup_fix() != 0) std::exit(1);
    return ms_since(t0);
  });
  const std::size_t bytes = w->model.value.block.size();
  std::vector<std::uint8_t> nested(bytes, 1), nested_copy;
  const double nested_copy_ms = best_of_3([&] {
    const Clock::time_point t0 = Clock::now();
    nested_copy.assign(nested.begin(), nested.end());
    return ms_since(t0);
  });
  std::printf("fix 1000x1000 nested matrix after one edit: %.1f ms (plain copy of its %.1f MB: %.2f ms, ratio %.0f)\n",
              fix_ms, bytes / 1e6, nested_copy_ms, fix_ms / nested_copy_ms);
  delete w;
  task.ExecuteInputLine(utf8_line_to_internal(")OFF"));
  for (int i = 0; i < 20000 && !ended; ++i) QTest::qWait(1);
  task.Join();
  return 0;
}
