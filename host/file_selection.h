// A task's file-selector record: the file and the workspace last chosen in
// the file dialogs of its session window (host paths). The window records
// them on the GUI thread (TAPLSessionWin::FakeSyscmd); the "~" expansion of
// the task's file names reads them on the task thread, or on the thread that
// serves its interpreter server's file requests (files/wsfiles.h
// expand_file_selector_path). Both sides go through one lock.
#pragma once

#include <string>

namespace zema {

class APLTask;

struct FileSelection {
  std::string name;            // the file last chosen, until a workspace command takes it
  std::string workspace_name;  // the workspace last chosen
};

// The path chosen becomes the task's selected file; for a workspace command
// ()LOAD, )SAVE, )SLOAD, )SSAVE: `workspace`) it moves on to the workspace
// name and the selected file is emptied.
void record_file_selection(const APLTask* task, const std::string& path, bool workspace);
// Both names, read together; empty for a task that chose nothing (or none).
FileSelection file_selection(const APLTask* task);
// Drops the task's record (the task's destructor).
void forget_file_selection(const APLTask* task);

}  // namespace zema
