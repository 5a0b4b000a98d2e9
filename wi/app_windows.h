// A task's ⎕WI Windows and Forms as application windows of its shell: the
// Window menus, Next Window, Cascade and the window list of the session
// manager take them after the shell's own windows. GUI thread only.
#pragma once

#include <vector>

class QWidget;

namespace zema {

class APLShell;
class QwiSystem;

// The task's application windows among its ⎕WI objects: the forms of the
// System object's children of the classes Window and Form, in child order
// (never a Dialog or a Document). Empty for a null `system`. GUI thread.
std::vector<QWidget*> qwi_application_windows(QwiSystem* system);

// Makes `shell` list its task's ⎕WI application windows after its own
// windows (APLShell::qwi_windows), the task's System object being read at
// each call (none once the task has freed it).
void install_qwi_application_windows(APLShell* shell);

}  // namespace zema
