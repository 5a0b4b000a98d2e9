// File-dialog filters written as "description|patterns|description|
// patterns" (patterns of one pair separated by ";"), as Qt's file dialog
// takes them.
#pragma once

#include <QStringList>
#include <string>

class QFileDialog;

namespace zema {

// The name filters of `pairs` (UTF-8): each description, with its patterns
// in parentheses after it unless it already ends in them. A catch-all
// "*.*" matches every file here, names without a dot too: it is given to
// Qt as "*" after the description, and `*hide_details` is set, so that the
// dialog shows the descriptions alone (each then gets its patterns after
// it). Reads nothing else.
QStringList file_dialog_filters(const std::string& pairs, bool* hide_details);

// Sets `dialog`'s name filters from `pairs` as above (and the option that
// hides their details when a catch-all "*.*" asks for it); answers them.
QStringList set_file_dialog_filters(QFileDialog* dialog, const std::string& pairs);

}  // namespace zema
