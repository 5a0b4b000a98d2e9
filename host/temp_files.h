// The two temporary files of a task ()COPY saves the workspace to the first
// and writes its transfer records to the second).
#pragma once

#include <string>

namespace zema {

class TaskTempFiles {
 public:
  // Makes a new folder in $TMPDIR (or /tmp when it is unset or empty) with a
  // name no other process can predict, open to the user alone (mode 0700),
  // and names the two files in it; the files themselves are made by their
  // writers. The names stay empty when the folder could not be made.
  TaskTempFiles();
  // Removes the folder with whatever it still holds.
  ~TaskTempFiles();
  TaskTempFiles(const TaskTempFiles&) = delete;
  TaskTempFiles& operator=(const TaskTempFiles&) = delete;

  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }

 private:
  std::string folder_, first_, second_;
};

}  // namespace zema
