// What the ⎕WI benchmarks share: a task with a System object driven through
// the task's request entry points (as the interpreter drives it, without
// the interpreter), APL values built in the workspace layout, and the
// best-of-5 timer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/task.h"
#include "wi/qwi_system.h"
#include "wi/requests.h"

namespace zema::wi_bench {

using Clock = std::chrono::steady_clock;
using Value = std::vector<std::uint8_t>;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The least of `runs` runs of `f` (each answers its milliseconds).
template <typename F>
double best_of(int runs, F f) {
  double best = f();
  for (int i = 1; i < runs; ++i) best = std::min(best, f());
  return best;
}
template <typename F>
double best_of_5(F f) {
  return best_of(5, f);
}

// ---- values in the workspace layout ----

// A value of `type` and `shape` with room for `data` bytes, zeroed.
inline Value header(std::uint8_t type, const std::vector<std::uint32_t>& shape, std::size_t data) {
  Value v((12 + 4 * shape.size() + data + 3) & ~std::size_t{3}, 0);
  const auto size = static_cast<std::uint32_t>(v.size());
  std::memcpy(&v[4], &size, 4);
  v[8] = type;
  const auto r4 = static_cast<std::uint16_t>(4 * shape.size());
  std::memcpy(&v[10], &r4, 2);
  for (std::size_t i = 0; i < shape.size(); ++i) std::memcpy(&v[12 + 4 * i], &shape[i], 4);
  return v;
}
inline Value ints(const std::vector<std::int32_t>& items, const std::vector<std::uint32_t>& shape) {
  Value v = header(7, shape, 4 * items.size());
  std::memcpy(&v[12 + 4 * shape.size()], items.data(), 4 * items.size());
  return v;
}
// An integer vector.
inline Value ints(const std::vector<std::int32_t>& items) {
  return ints(items, {static_cast<std::uint32_t>(items.size())});
}
inline Value int_scalar(std::int32_t x) { return ints({x}, {}); }
// 1 2 … n.
inline Value iota(int n) {
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[std::size_t(i)] = i + 1;
  return ints(v);
}
inline Value floats(const std::vector<double>& items, const std::vector<std::uint32_t>& shape) {
  Value v = header(9, shape, 8 * items.size());
  std::memcpy(&v[12 + 4 * shape.size()], items.data(), 8 * items.size());
  return v;
}
// A character vector of `display` text, in internal characters.
inline Value text(const std::string& display) {
  Value v = header(11, {static_cast<std::uint32_t>(display.size())}, display.size());
  for (std::size_t i = 0; i < display.size(); ++i) v[16 + i] = fontin(static_cast<unsigned char>(display[i]));
  return v;
}
// A nested array of `shape` holding `items` in row order.
inline Value nested(const std::vector<std::uint32_t>& shape, const std::vector<Value>& items) {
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
// A nested vector.
inline Value nested(const std::vector<Value>& items) {
  return nested({static_cast<std::uint32_t>(items.size())}, items);
}

// ---- a task with a System object ----

class BenchTask : public APLTask {
 public:
  BenchTask() { system = new QwiSystem(this); }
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
  [[noreturn]] void EndAPLTask() override { throw TaskEnded{0}; }
};

// `display` text in internal characters.
inline std::string internal(const std::string& display) {
  std::string s;
  for (char c : display) s += static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// An object's top name, path and a property, in internal characters, made
// once for requests repeated in a timed loop.
struct Names {
  std::string top, path, property;
};
inline Names names(const std::string& top, const std::string& path, const std::string& property) {
  return {internal(top), internal(path), internal(property)};
}

// Writes property `n` through the task's request: its code.
inline int set(BenchTask& task, const Names& n, const Value& value) {
  task.requestValue = value.data();
  task.propertyName = n.property.c_str();
  task.objectTop = n.top.c_str();
  task.objectPath = n.path.c_str();
  qwi_set_property_request(task);
  return task.guiResult;
}
inline int set(BenchTask& task, const std::string& top, const std::string& path, const std::string& property,
               const Value& value) {
  return set(task, names(top, path, property), value);
}
// Writes `property` of top `name`: its code.
inline int set(BenchTask& task, const std::string& name, const std::string& property, const Value& value) {
  return set(task, names(name, "", property), value);
}

// Reads property `n` into `area`, or with `saved` the saved result of the
// last write (a method's result): its code.
inline int get(BenchTask& task, const Names& n, bool saved, std::vector<std::uint8_t>& area) {
  task.resultBuffer = area.data();
  task.resultSize = static_cast<int>(area.size());
  task.propertyName = saved ? nullptr : n.property.c_str();
  task.objectTop = n.top.c_str();
  task.objectPath = n.path.c_str();
  qwi_get_property_request(task);
  return task.guiResult;
}

// Reads `property` (or runs a method without an argument) of top `name`
// into a result area of 4096 bytes: its code.
inline int get(BenchTask& task, const std::string& name, const std::string& property) {
  static std::vector<std::uint8_t> area(4096);
  return get(task, names(name, "", property), false, area);
}

}  // namespace zema::wi_bench
