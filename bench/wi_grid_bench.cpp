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
#include "host/charset.h"
#include "host/task.h"
#include "wi/classes.h"
#include "wi/qwi_grid.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace {

using Clock = std::chrono::steady_clock;
using Value = std::vector<std::uint8_t>;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

template <typename F>
double best_of_5(F f) {
  double best = f();
  for (int i = 0; i < 4; ++i) best = std::min(best, f());
  return best;
}

Value header(std::uint8_t type, const std::vector<std::uint32_t>& shape, std::size_t data) {
  Value v((12 + 4 * shape.size() + data + 3) & ~std::size_t{3}, 0);
  const auto size = static_cast<std::uint32_t>(v.size());
  std::memcpy(&v[4], &size, 4);
  v[8] = type;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(&v[10], &r4, 2);
  for (std::size_t i = 0; i < shape.size(); ++i) std::memcpy(&v[12 + 4 * i], &shape[i], 4);
  return v;
}
Value ints(const std::vector<std::int32_t>& items) {
  Value v = header(7, {static_cast<std::uint32_t>(items.size())}, 4 * items.size());
  std::memcpy(&v[16], items.data(), 4 * items.size());
  return v;
}
Value int_scalar(std::int32_t x) {
  Value v = header(7, {}, 4);
  std::memcpy(&v[12], &x, 4);
  return v;
}
Value float_matrix(std::uint32_t rows, std::uint32_t cols, const std::vector<double>& items) {
  Value v = header(9, {rows, cols}, 8 * items.size());
  std::memcpy(&v[20], items.data(), 8 * items.size());
  return v;
}
Value text(const std::string& display) {
  Value v = header(11, {static_cast<std::uint32_t>(display.size())}, display.size());
  for (std::size_t i = 0; i < display.size(); ++i) v[16 + i] = zema::fontin(static_cast<unsigned char>(display[i]));
  return v;
}
Value nested(const std::vector<Value>& items) {
  std::size_t size = 16 + 4 * items.size();
  for (const Value& it : items) size += it.size();
  Value v = header(15, {static_cast<std::uint32_t>(items.size())}, 4 * items.size());
  v.resize(size, 0);
  const auto s = static_cast<std::uint32_t>(size);
  std::memcpy(&v[4], &s, 4);
  auto at = static_cast<std::uint32_t>(16 + 4 * items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::memcpy(&v[16 + 4 * i], &at, 4);
    std::memcpy(&v[at], items[i].data(), items[i].size());
    at += static_cast<std::uint32_t>(items[i].size());
  }
  return v;
}
Value iota(int n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[std::size_t(i)] = i + 1;
  return ints(v);
}

class BenchTask : public zema::APLTask {
 public:
  BenchTask() { system = new zema::QwiSystem(this); }
  ~BenchTask() override {
    system->ClearEventQueue();
    system->DeleteYourself();
    delete system;
  }
  void WriteOutput(const char*, std::size_t) override {}
  void FlushOutput() override {}
  Input ReadInputLine(std::string&) override { return Input::Ended; }
  int GetOneKeystroke() override { return 3; }
  std::uint32_t ReAllocateTaskMemory(std::uint32_t, std::uint8_t**) override { return 0; }
  [[noreturn]] void EndAPLTask() override { throw zema::TaskEnded{0}; }
};

std::string internal(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(zema::fontin(static_cast<unsigned char>(c)));
  return s;
}

int set(BenchTask& task, const std::string& top, const std::string& path, const std::string& property,
        const Value& value) {
  const std::string t = internal(top), p = internal(path), prop = internal(property);
  task.requestValue = value.data();
  task.propertyName = prop.c_str();
  task.objectTop = t.c_str();
  task.objectPath = p.c_str();
  zema::qwi_set_property_request(task);
  return task.guiResult;
}

// Takes the saved result of the last set call into `area`.
int take_result(BenchTask& task, std::vector<std::uint8_t>& area) {
  task.propertyName = nullptr;
  task.resultBuffer = area.data();
  task.resultSize = static_cast<int>(area.size());
  zema::qwi_get_property_request(task);
  return task.guiResult;
}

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
  const Value block = nested({iota(rows), iota(cols), float_matrix(rows, cols, numbers)});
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
      tg->set_edit_text(1, 1, t);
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
