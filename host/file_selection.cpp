// The file-selector records of the tasks, by task, under one lock.
#include "host/file_selection.h"

#include <mutex>
#include <unordered_map>

namespace zema {

namespace {
std::mutex records_lock;
std::unordered_map<const APLTask*, FileSelection>& records() {
  // Allocated once and never deleted, so the map is never destroyed while the process exits.
  static auto* r = new std::unordered_map<const APLTask*, FileSelection>;
  return *r;
}
}  // namespace

void record_file_selection(const APLTask* task, const std::string& path, bool workspace) {
  // A null task records nothing.
  if (!task) return;
  std::lock_guard<std::mutex> hold(records_lock);
  // operator[] makes an empty record on a task's first choice.
  FileSelection& r = records()[task];
  if (workspace) {
    r.workspace_name = path;
    r.name.clear();
  } else {
    r.name = path;
  }
}

FileSelection file_selection(const APLTask* task) {
  std::lock_guard<std::mutex> hold(records_lock);
  const auto it = records().find(task);
  // Answers a copy, so the caller reads both names together outside the lock.
  return it == records().end() ? FileSelection{} : it->second;
}

void forget_file_selection(const APLTask* task) {
  std::lock_guard<std::mutex> hold(records_lock);
  records().erase(task);
}

}  // namespace zema
