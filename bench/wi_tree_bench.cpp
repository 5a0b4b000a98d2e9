// The ⎕WI Tree at volume, requests made on the GUI thread without the
// interpreter (best of 5 rounds), each against a plain C++ loop over the
// same data:
//  - `list` set from 10^4 rows (id, level, caption, images; 100 top-level
//    nodes of 99 children each) on a shown window, against reading the same
//    rows into a vector of plain records (captions through the same text
//    conversion);
//  - `list` read back, against writing those records out as bytes;
//  - `findnode` ('parent' id) and `getinfo` ('label' id) for 1000 ids spread
//    over the tree, each call's result taken as the interpreter takes it,
//    against one linear search of the 10^4 ids in display order (what a
//    look-up without the id index costs at least).
// Prints one line: "set MS ref MS read MS ref MS findnode US getinfo US scan US".
//   build/bench/zema-wi-tree-bench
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

#include "components/display_text.h"
#include "host/charset.h"
#include "host/task.h"
#include "wi/classes.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"
#include "wi/value_forms.h"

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

// ---- values in the workspace layout ----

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
Value ints(const std::vector<std::int32_t>& items, const std::vector<std::uint32_t>& shape) {
  Value v = header(7, shape, 4 * items.size());
  std::memcpy(&v[12 + 4 * shape.size()], items.data(), 4 * items.size());
  return v;
}
Value text(const std::string& display) {
  Value v = header(11, {static_cast<std::uint32_t>(display.size())}, display.size());
  for (std::size_t i = 0; i < display.size(); ++i) v[16 + i] = zema::fontin(static_cast<unsigned char>(display[i]));
  return v;
}
// A nested array of `shape` holding `items` in row order.
Value nested(const std::vector<std::uint32_t>& shape, const std::vector<Value>& items) {
  const std::size_t head = 12 + 4 * shape.size();
  std::size_t size = head + 4 * items.size();
  for (const Value& it : items) size += it.size();
  Value v = header(15, shape, 4 * items.size());
  v.resize(size, 0);
  const auto s = static_cast<std::uint32_t>(size);
  std::memcpy(&v[4], &s, 4);
  auto at = static_cast<std::uint32_t>(head + 4 * items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::memcpy(&v[head + 4 * i], &at, 4);
    std::memcpy(&v[at], items[i].data(), items[i].size());
    at += static_cast<std::uint32_t>(items[i].size());
  }
  return v;
}

// ---- a task with a System object ----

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

struct Names {
  std::string top, path, property;
};
Names names(const std::string& top, const std::string& path, const std::string& property) {
  return {internal(top), internal(path), internal(property)};
}

int set(BenchTask& task, const Names& n, const Value& value) {
  task.requestValue = value.data();
  task.propertyName = n.property.c_str();
  task.objectTop = n.top.c_str();
  task.objectPath = n.path.c_str();
  zema::qwi_set_property_request(task);
  return task.guiResult;
}
// Reads a property, or with a null property the saved result of a write.
int get(BenchTask& task, const Names& n, bool saved, std::vector<std::uint8_t>& area) {
  task.resultBuffer = area.data();
  task.resultSize = static_cast<int>(area.size());
  task.propertyName = saved ? nullptr : n.property.c_str();
  task.objectTop = n.top.c_str();
  task.objectPath = n.path.c_str();
  zema::qwi_get_property_request(task);
  return task.guiResult;
}

struct Row {
  std::int32_t id, level;
  QString caption;
  std::int32_t image, selected;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zema::register_qwi_visual_classes();
  BenchTask task;
  if (set(task, names("W", "", "New"), text("Window")) || set(task, names("W", "T", "New"), text("Tree"))) return 1;
  if (set(task, names("W", "T", "where"), ints({0, 0, 20, 30}, {4}))) return 1;
  auto* form = qobject_cast<QWidget*>(zema::find_qwi_object(task.system, internal("W"), "")->control());
  form->show();
  (void)QTest::qWaitForWindowExposed(form);

  // 10^4 rows: 100 top-level nodes of 99 children each.
  constexpr int kNodes = 10000;
  std::vector<Value> items;
  items.reserve(4 * kNodes);
  for (int i = 0; i < kNodes; ++i) {
    items.push_back(ints({i + 1}, {}));
    items.push_back(ints({i % 100 == 0 ? 1 : 2}, {}));
    items.push_back(text("node caption " + std::to_string(i + 1)));
    items.push_back(ints({1, 2, 0, 0}, {4}));
  }
  const Value rows = nested({kNodes, 4}, items);
  const Names list = names("W", "T", "list");
  std::vector<std::uint8_t> area(64u << 20);
  const double set_ms = best_of_5([&] {
    const auto t0 = Clock::now();
    if (set(task, list, rows)) std::exit(1);
    QApplication::processEvents();
    return ms_since(t0);
  });
  const double read_ms = best_of_5([&] {
    const auto t0 = Clock::now();
    if (get(task, list, false, area)) std::exit(1);
    return ms_since(t0);
  });

  // The plain loops over the same rows.
  std::vector<Row> plain;
  const double set_ref = best_of_5([&] {
    const auto t0 = Clock::now();
    plain.clear();
    plain.reserve(kNodes);
    const auto word = [](const Value& v, std::size_t at) {
      std::int32_t w;
      std::memcpy(&w, v.data() + at, 4);
      return w;
    };
    for (int i = 0; i < kNodes; ++i) {
      const Value& caption = items[std::size_t(4 * i + 2)];
      std::string display(caption.begin() + 16, caption.begin() + 16 + word(caption, 12));
      for (char& c : display) c = static_cast<char>(zema::fontout(static_cast<unsigned char>(c)));
      const Value& images = items[std::size_t(4 * i + 3)];
      plain.push_back({word(items[std::size_t(4 * i)], 12), word(items[std::size_t(4 * i + 1)], 12),
                       zema::font_text_to_unicode(display), word(images, 16), word(images, 20)});
    }
    return ms_since(t0);
  });
  std::vector<std::uint8_t> out;
  const double read_ref = best_of_5([&] {
    const auto t0 = Clock::now();
    out.clear();
    for (const Row& r : plain) {
      std::string caption = zema::unicode_to_font_text(r.caption);
      for (char& c : caption) c = static_cast<char>(zema::fontin(static_cast<unsigned char>(c)));
      const std::int32_t words[4] = {r.id, r.level, r.image, r.selected};
      out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(words), reinterpret_cast<const std::uint8_t*>(words) + 16);
      out.insert(out.end(), caption.begin(), caption.end());
    }
    return ms_since(t0);
  });

  // Look-ups by id: 1000 ids spread over the tree.
  std::vector<Value> parent_of, label_of;
  for (int k = 0; k < 1000; ++k) {
    const int id = 1 + (k * 7919) % kNodes;
    parent_of.push_back(nested({2}, {text("parent"), ints({id}, {})}));
    label_of.push_back(nested({2}, {text("label"), ints({id}, {})}));
  }
  const Names findnode = names("W", "T", "findnode"), getinfo = names("W", "T", "getinfo");
  std::vector<std::uint8_t> small(4096);
  const auto calls = [&](const Names& method, const std::vector<Value>& values) {
    return best_of_5([&] {
      const auto t0 = Clock::now();
      for (const Value& v : values)
        if (set(task, method, v) || get(task, method, true, small)) std::exit(1);
      return ms_since(t0) * 1000 / double(values.size());
    });
  };
  const double findnode_us = calls(findnode, parent_of);
  const double getinfo_us = calls(getinfo, label_of);
  std::vector<std::int32_t> ids;
  for (const Row& r : plain) ids.push_back(r.id);
  volatile std::int32_t sink = 0;
  const double scan_us = best_of_5([&] {
    const auto t0 = Clock::now();
    for (int k = 0; k < 1000; ++k) {
      const std::int32_t id = 1 + (k * 7919) % kNodes;
      sink = sink + std::int32_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
    }
    return ms_since(t0);
  });

  std::printf("set %.1f ref %.1f read %.1f ref %.1f findnode %.2f getinfo %.2f scan %.2f\n", set_ms, set_ref, read_ms,
              read_ref, findnode_us, getinfo_us, scan_us);
  return 0;
}
