// The one-shot flag by which the session window's Save As lets its )SAVE
// write over a workspace file that holds a workspace of another name: while
// the flag is set, the next workspace read (here or for an interpreter
// server) answers "not found" and clears it. One flag for the process; any
// thread may call these.
#pragma once

namespace zema {

// Sets the flag (the session window, just before it issues the save).
void set_menu_save();
// Answers whether the flag was set, clearing it (the workspace readers).
bool take_menu_save();
// Clears the flag: the session asks for input again, so the save it was
// set for has ended, whether or not it read a workspace (a save under the
// workspace's own name reads none, and the flag must not make a later
// )LOAD or )COPY miss its file).
void clear_menu_save();

}  // namespace zema
