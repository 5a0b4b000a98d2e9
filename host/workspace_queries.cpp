// The doors of the front end's workspace questions: the checks that hold
// for every task kind, before a task answers.
#include "host/result_codes.h"
#include "host/workspace_queries.h"

#include <cstring>
#include <new>

namespace zema {

// Decodes the workspace's fix words: time 45296000 ms gives second 45296 % 60 = 56, minute 754 %
// 60 = 34, hour 12; date 31524 gives yy 24, day 15, month 3, year 2024, while yy 70 gives 2070.
FixTime fix_time_from_words(int date, int time) {
  FixTime t;
  // A zero time means no fix time, so the date is ignored and all fields stay zero.
  if (time == 0) return t;
  t.second = (time / 1000) % 60;
  t.minute = (time / 60000) % 60;
  t.hour = time / 3600000;
  const int yy = date % 100;
  t.day = (date / 100) % 100;
  t.month = date / 10000;
  t.year = yy > 70 ? 1900 + yy : 2000 + yy;
  return t;
}

// Both outputs are cleared first, so every early return leaves no text and a zero fix time.
int WorkspaceQueries::GetObject(const std::string& name, bool allow_locked, std::string* text, FixTime* fixTime) {
  *fixTime = FixTime{};
  text->clear();
  int date = 0, time = 0;
  int r = -1;
  try {
    r = DoGetObject(name, allow_locked, text, &date, &time);
  } catch (const std::bad_alloc&) {
    r = -1;
  }
  // An empty text answers the task's code as it is, such as 0 for a new name, with no fix time.
  if (r == -1 || text->empty()) {
    text->clear();
    return r;
  }
  // A packaged application shows no function text.
  if (r == kObjectFunction || r == kObjectMemberFunction) {
    text->clear();
    return -1;
  }
  *fixTime = fix_time_from_words(date, time);
  return r;
}

int WorkspaceQueries::PutObject(const std::string& name, int kind, int* result, const std::string& text) {
  // A packaged application fixes no edited function text; the refusal
  // names no line (`*result` untouched).
  if (kind == kObjectFunction || kind == kObjectMemberFunction) return kNonceError;
  try {
    return DoPutObject(name, kind, result, text);
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int WorkspaceQueries::SetStop(const std::string& name, int line, bool on) {
  (void)name, (void)line, (void)on;
  return kFileLocked;
}

int WorkspaceQueries::ListNames(int kind, char* buffer, int size, int count, int width) {
  if (count <= 0) return 0;
  // The product is taken in 64 bits so that a large count × width cannot overflow int and slip
  // past the size check.
  if (width <= 0 || size < 0 || !buffer || std::int64_t(count) * width > size) return kLengthError;
  std::vector<std::string> names;
  try {
    const int r = DoListNames(kind, &names);
    if (r != 0) return r;
    if (names.size() > std::size_t(count)) return kLengthError;
    for (const std::string& n : names)
      if (n.size() > std::size_t(width)) return kLengthError;
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  // Every check comes before this point, so a failure leaves the buffer untouched; unused rows
  // stay blank and names get no NUL.
  std::memset(buffer, ' ', std::size_t(count) * std::size_t(width));
  for (std::size_t i = 0; i < names.size(); ++i) std::memcpy(buffer + i * std::size_t(width), names[i].data(), names[i].size());
  return 0;
}

}  // namespace zema
