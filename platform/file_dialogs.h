// What every file dialog of the program shares: Qt's own dialog (never a
// desktop's), knowing the files it lists and completes by their names
// alone.
#pragma once

class QFileDialog;

namespace zema {

// Makes `dialog` Qt's own file dialog and has its file list, its name
// field's completion and its type column tell files by their names alone
// (a folder, a file of a known extension, any other file): the dialog then
// opens and reads no file. Left to itself, Qt's dialog reads the first bytes
// of a file whose name says nothing of its type, on the GUI thread when a
// path is typed or completed; a file that never answers (/proc/kmsg, a
// pipe whose writer is silent) would stop the window for good, and some
// lose what was read from them. Sets the dialog's option and icon provider
// (one for every dialog, never freed, used by the dialogs' own threads too).
void list_files_by_name(QFileDialog* dialog);

}  // namespace zema
