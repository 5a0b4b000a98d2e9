// The ⎕WI Grid at volume, through the task's requests on the GUI thread
// (no interpreter; bench/wi_grid_bench.sh adds the round trip from APL),
// each against the same work done by a plain C++ loop (best of 5, ms):
//  - a 10,000 × 50 block of numbers set by one `value` call, against
//    writing the same numbers with "%.15g" into 500,000 strings;
//  - the block read back by one query, against copying those strings into
//    one buffer;
//  - a repaint of a grid of 10^6 rows against one of 10^3 rows (20 each);
//  - `insertrows` of 1,000 rows into a grid of 10^5 rows, against
//    inserting 1,000 empty rows into a vector of 10^5 rows;
//  - 10^4 keystrokes' text handed to the Grid by its editor (what the Grid
//    does per keystroke), against 10^4 texts stored into a string.
// Prints one line: "set MS ref MS read MS ref MS paint6 MS paint3 MS insert
// MS ref MS keys MS ref MS".
//   build/bench/zema-wi-grid-bench
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "components/string_grid.h"
#include "bench/wi_bench.h"
#include "host/charset.h"
#include "host/task.h"
#include "wi/classes.h"
#include "wi/qwi_grid.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace {

using namespace zema::wi_bench;

// Takes the saved result of the last set call into `area`.
int take_result(BenchTask& task, std::vector<std::uint8_t>& area) { return get(task, Names{}, true, area); }

zema::QwiGrid* grid_object(BenchTask& task, const std::string& path) {
  return dynamic_cast<zema::QwiGrid*>(zema::find_qwi_object(task.system, internal("W"), internal(path)));
}

double fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BenchTask task;
  zema::register_qwi_visual_classes();
  if (set(task, "W", "", "New", nested({text("Window"), text("scale"), int_scalar(5), text("size"), ints({400, 600})})))
    fail("window");
  auto* form = qobject_cast<QWidget*>(zema::find_qwi_object(task.system, internal("W"), "")->control());
  form->show();
  (void)QTest::qWaitForWindowExposed(form);

  // ---- the block ----
  const int rows = 10000, cols = 50;
  std::vector<double> numbers(std::size_t(rows) * cols);
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = double(i) * 1.25 + 0.5;
  const Value block = nested({iota(rows), iota(cols), floats(numbers, {rows, cols})});
  const Value query = nested({iota(rows), iota(cols)});
  std::vector<std::uint8_t> area(64u << 20);
  double set_ms = 0, read_ms = 0;
  {
    int round = 0;
    set_ms = best_of_5([&] {
      std::string name = "b";
      name += std::to_string(round++);
      if (set(task, "W", name, "New", nested({text("Grid"), text("rows"), int_scalar(rows), text("cols"), int_scalar(cols)})))
        fail("grid");
      const auto t0 = Clock::now();
      if (set(task, "W", name, "value", block)) fail("value");
      return ms_since(t0);
    });
    read_ms = best_of_5([&] {
      const auto t0 = Clock::now();
      if (set(task, "W", "b0", "value", query) || take_result(task, area)) fail("query");
      return ms_since(t0);
    });
  }
  std::vector<std::vector<std::string>> plain(static_cast<std::size_t>(rows), std::vector<std::string>(cols));
  const double set_ref = best_of_5([&] {
    const auto t0 = Clock::now();
    char buf[32];
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        std::snprintf(buf, sizeof buf, "%.15g", numbers[std::size_t(r) * cols + std::size_t(c)]);
        plain[std::size_t(r)][std::size_t(c)] = buf;
      }
    return ms_since(t0);
  });
  const double read_ref = best_of_5([&] {
    const auto t0 = Clock::now();
    std::size_t at = 0;
    for (const auto& row : plain)
      for (const std::string& s : row) {
        std::memcpy(area.data() + at, s.data(), s.size());
        at += s.size() + 16;
      }
    return ms_since(t0);
  });

  // ---- painting: 10^6 rows against 10^3 ----
  auto paint = [&](const std::string& name, int n) {
    if (set(task, "W", name, "New",
            nested({text("Grid"), text("where"), ints({0, 0, 380, 580}), text("rows"), int_scalar(n)})))
      fail("paint grid");
    zema::MStringGrid* g = grid_object(task, name)->grid();
    g->show();
    g->raise();
    QApplication::processEvents();
    const double ms = best_of_5([&] {
      const auto t0 = Clock::now();
      for (int i = 0; i < 20; ++i) g->viewport()->repaint();
      return ms_since(t0);
    });
    g->hide();
    return ms;
  };
  const double paint6 = paint("p6", 1000000), paint3 = paint("p3", 1000);

  // ---- inserting 1,000 rows into 10^5 ----
  std::vector<std::int32_t> places(1000);
  for (int i = 0; i < 1000; ++i) places[std::size_t(i)] = 1 + i * 97;
  const Value insert = ints(places);
  int round = 0;
  const double insert_ms = best_of_5([&] {
    std::string name = "i";
    name += std::to_string(round++);
    if (set(task, "W", name, "New", nested({text("Grid"), text("rows"), int_scalar(100000)}))) fail("insert grid");
    if (set(task, "W", name, "value", nested({iota(1000), int_scalar(1), int_scalar(7)}))) fail("insert data");
    const auto t0 = Clock::now();
    if (set(task, "W", name, "insertrows", insert)) fail("insertrows");
    return ms_since(t0);
  });
  const double insert_ref = best_of_5([&] {
    std::vector<std::vector<std::string>> v(100001);
    for (std::size_t i = 0; i < 1000; ++i) v[i].resize(2, "7");
    const auto t0 = Clock::now();
    std::vector<std::vector<std::string>> out;
    out.reserve(v.size() + 1000);
    std::size_t k = 0;
    for (std::size_t r = 0; r < v.size(); ++r) {
      while (k < places.size() && std::size_t(places[k]) == r) out.emplace_back(), ++k;
      out.push_back(std::move(v[r]));
    }
    v.swap(out);
    return ms_since(t0);
  });

  // ---- keystrokes ----
  zema::QwiGrid* typed = grid_object(task, "b0");
  zema::MStringGrid* tg = typed->grid();
  tg->SetCurrent(1, 1);
  std::string typed_text;
  const double keys_ms = best_of_5([&] {
    QString t;
    const auto t0 = Clock::now();
    for (int i = 0; i < 10000; ++i) {
      t += QChar('0' + i % 10);
      if (t.size() > 40) t.clear();
      tg->editor_text_changed(1, 1, t);
    }
    return ms_since(t0);
  });
  const double keys_ref = best_of_5([&] {
    QString t;
    const auto t0 = Clock::now();
    for (int i = 0; i < 10000; ++i) {
      t += QChar('0' + i % 10);
      if (t.size() > 40) t.clear();
      typed_text = t.toStdString();
    }
    return ms_since(t0);
  });
  std::printf("set %.1f ref %.1f read %.1f ref %.1f paint6 %.2f paint3 %.2f insert %.2f ref %.2f keys %.2f ref %.2f\n",
              set_ms, set_ref, read_ms, read_ref, paint6, paint3, insert_ms, insert_ref, keys_ms, keys_ref);
  return 0;
}
