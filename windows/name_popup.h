// APLShellPopUp: the commands on the APL name under the mouse in a text
// window (its right-click menu). It finds the word at the click, asks the
// window's task what the name is and decides which commands apply; the
// commands open an editor, copy a value to the clipboard, or are refused as
// this packaged application refuses them. One per text window, made on its
// first right click. GUI thread only.
#pragma once

#include <string>

#include "host/workspace_queries.h"

namespace zema {

class MRichEdit;
class TAPLShellText;

class APLShellPopUp {
 public:
  // An empty name, class 15, no symbol, no line.
  explicit APLShellPopUp(TAPLShellText* window) : window(window) {}

  // Finds the name at the character offset of the point (x, y) of
  // `control` (a point below the text finds none) and classifies it
  // through the window's task, setting every flag. Reads the text and the
  // task; writes the fields below.
  void ConsiderValidOptions(MRichEdit* control, int window_kind, int x, int y);

  // The commands, on the last classification. DoEdit opens (or activates)
  // an editor on the name; DoCopy puts its value on the clipboard;
  // DoBreak asks the window to toggle a stop line (refused); the others do
  // nothing in a packaged application.
  void DoEdit();
  void DoCopy();
  void DoLocalise() {}
  void DoBreak();
  void DoProperties() {}
  void DoWatch() {}
  void DoDisplay() {}
  void DoChart() {}
  void DoHelp() {}

  // The caption of the first item for the flags: "Edit Function '%s'" and
  // the rest, "Edit new function '%s'", or "Can't edit" (UTF-8).
  std::string EditCaption() const;

  bool can_edit = false, can_watch = false, can_display = false, can_chart = false, can_copy = false;
  bool can_show_properties = false, can_break = false, has_help = false, can_localise = false;
  bool break_set = false;
  std::string name;        // display-font characters, at most 255
  int member_kind = -1;
  int name_class = 15;     // symbol type, 15 unknown
  SymbolEntry symbol = 0;
  int line = -1;           // line of the clicked character
  TAPLShellText* window;

 private:
  // Classifies `name` (display font; `internal` its internal form) for
  // `window_kind`.
  void Classify(int window_kind, bool dotted);
};

}  // namespace zema
