// TAPLEditWin: the editor window. A text window that shows the text of one
// named workspace object beside a gutter of line numbers, with a status
// strip below, and fixes the edited text back into the workspace through the
// task's workspace questions (host/workspace_queries.h). Every open takes
// the object as value text: the lines of a character matrix, numbered "1:",
// "2:" …; the task withholds the text of defined functions, so those
// cannot be opened. Also the base of the search-results window. GUI thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "host/workspace_queries.h"
#include "windows/shell_text.h"

class QLabel;
class QSplitter;
class QTimer;

namespace zema {

class TAPLEditWin : public TAPLShellText {
 public:
  // The gutter (read-only, light grey, black numbers), the status strip,
  // the File menu, the Attributes menu (only in a program with classes:
  // AttributesMenu and its items are null in the earlier program) and
  // "Clean up &indentation"; the text
  // colours from the syntax_background_color and syntax_unknown_color
  // settings; the undo chain on; the position from edit_win_default_x/y
  // (kept on the screen) and the size from edit_win_default_w/h when the
  // width is positive. Caption "APL Edit". Ctrl+W is File ▸ Close's
  // alone (the Window menu's Close Window has no key here).
  explicit TAPLEditWin(QWidget* owner = nullptr);
  ~TAPLEditWin() override;

  // Loads the object `name` (display-font characters, at most 100 kept)
  // of `shell`'s task and adds the window to the shell. Answers 0; 112
  // after "Could not open NAME - invalid name or locked function" when the
  // task gives no text (an invalid name, any defined function, a value
  // without text form, no task); 104 after "Could not open NAME - line too
  // wide" for a line of 2000 characters or more. Both messages under
  // "ZEMA Error"; on failure the window is not in the shell and the caller
  // discards it. `kind` is the caller's notion of the object; unused here.
  virtual int OpenEditWindow(const std::string& name, int kind, APLShell* shell);
  // The same with the task's answer already had: `result` and `text` as
  // GetObject answered them for `name` (the interpreter's own request has
  // them read on its thread, where the workspace is at hand).
  int LoadObject(const std::string& name, int result, const std::string& text, const FixTime& time,
                 APLShell* shell);
  // Fixes the text into the workspace as `edit_kind` under object_name: CR LF
  // pairs become CR, one trailing CR is dropped. Answers the task's ErrorCode
  // (0: fixed, the window unmodified, message 204 to every window); −1 after
  // "Error fixing object - function executing" when the interpreter does not
  // wait for an immediate-execution line (unless fix_while_waiting: the
  // interpreter waits for this editor); kFileIoError when the text cannot be
  // copied. Failures show their "Cannot fix object - …" message; with an error
  // line the line is scrolled into view, its number turns red and the caret
  // goes to it.
  virtual int sup_fix();

  // 102 colours, 104 font (gutter follows), 201 retitles; 401 nothing; a
  // preview ignores everything; the rest go to TAPLShellText.
  void AcceptMsg(int msg, int arg, void* ptr) override;
  std::string EditedName() const override { return object_name; }
  // Tools ▸ Font Size: the text's size (the modified state kept), and the
  // gutter follows: its numbers at the text's size, level with the text,
  // its width worked out again.
  void SpecialFontItemClick(int points) override;

  // "Variable" for window kind 4, nothing for kind_any, "Fn?? (Header
  // invalid)" in red otherwise.
  void UpdateStatusBar();
  void CalcStatusHdrSize();
  // Keeps the gutter's image level with the text's.
  void RethinkScrollPosition();
  // The gutter's width for the line count (5 digits below 101 lines, up to
  // 9; one more in the debugger) in "m"s of the text's font.
  void RethinkLinenumWidth();
  // The gutter's width in pixels.
  int LineNumWidth() const;

  // ---- menu and event handlers ----
  void EditFixItemClick() { sup_fix(); }
  void ClosewindowClick() { close(); }
  void InserttextfileItemClick();
  // Saves the text through a save dialog ("Text files (*.txt)", "Any file
  // (*.*)"); the full program proposes the object's name after its first
  // point and the extension "txt", the earlier one no name and none.
  void SaveTextFileItemClick();
  void PrintWindowItemClick();
  void FileMenuClick();
  void EditIndentItemClick();
  void AttributesMenuClick();
  void PublicItemClick() { SetAttributeBit(1, false, PublicItem); }
  void PrivateItemClick() { SetAttributeBit(1, true, PrivateItem); }
  void ReadWriteItemClick() { SetAttributeBit(4, false, ReadWriteItem); }
  void ReadOnlyItemClick() { SetAttributeBit(4, true, ReadOnlyItem); }
  void InstanceItemClick() { SetAttributeBit(2, false, InstanceItem); }
  void ClassWideItemClick() { SetAttributeBit(2, true, ClassWideItem); }
  // The text changed: the window's modified state, the gutter's line count
  // and an error mark cleared.
  void EditorContentsChange();
  // A click in the gutter asks to toggle a stop line: refused ("Can not
  // change breakpoint - APL is busy." or "… - function header invalid")
  // only in windows that keep edit kind 0; nothing in an editor.
  void LineNumsOnClick(int y);
  void ToggleBreakpoint(int line);
  // Value text holds no stop lines.
  bool IsBreakpointSet(int line) const { (void)line; return false; }

  // The gutter's text colour of line `line` (0x00BBGGRR).
  std::int32_t GutterColour(int line) const;

  MRichEdit* LineNums = nullptr;
  QLabel* StatusHdr = nullptr;
  QLabel* StatusHdrPopup = nullptr;
  QTimer* StatusHdrPopupTimer = nullptr;
  QTimer* ScrollTimer = nullptr;
  QFrame* StatusHdrFrame = nullptr;
  QMenu* FileMenu = nullptr;
  QAction* EditFixItem = nullptr;
  QAction* InserttextfileItem = nullptr;
  QAction* SaveTextFileItem = nullptr;
  QAction* PrintWindowItem = nullptr;
  QAction* Closewindow = nullptr;
  QAction* EditIndentItem = nullptr;
  QMenu* AttributesMenu = nullptr;
  QMenu* ScopeItem = nullptr;
  QAction* PublicItem = nullptr;
  QAction* PrivateItem = nullptr;
  QMenu* AccessItem = nullptr;
  QAction* ReadWriteItem = nullptr;
  QAction* ReadOnlyItem = nullptr;
  QMenu* StorageItem = nullptr;
  QAction* InstanceItem = nullptr;
  QAction* ClassWideItem = nullptr;

  std::string object_name;      // display-font characters, at most 100
  int edit_kind = 0;            // ObjectKind handed to PutObject; 1 after every open
  FixTime fix_time;
  bool opening = false;
  bool owns_title = true;       // titles itself "Edit WS: NAME" and keeps its place under the name
  bool fix_while_waiting = false;  // the interpreter asked for this editor
  bool is_class_member = false;
  bool attributes_changed = false;
  std::uint8_t member_attributes = 0;  // bit 0 private, 1 class-wide, 2 read-only
  std::string class_name;       // internal characters
  SymbolEntry class_symbol = 0;
  bool error_line_marked = false;

 protected:
  // FormCloseQuery and FormClose: asks to save a modified window (unless
  // the task is ending), keeps the position under the object's name.
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 protected:
  // The gutter's numbers for lines first..last−1 ("%d:" or, for edit
  // kind 0, "[%d]" 0-based).
  std::string GutterLines(int first, int last) const;
  // Takes the gutter and the text out of their row into a new panel
  // (`*panel`) right of `left` in a horizontal splitter, which takes their
  // place in the row: the splitter.
  QSplitter* SplitBesideText(QWidget* left, QWidget** panel);
  // The window closes with unsaved changes to `n`: shows it and asks (in
  // a box this window owns, so that it comes forward with the box), when
  // they can be fixed now (`can_fix`), whether to save them first
  // (`discarded` the middle of that question; Yes fixes them), else
  // whether to close and abandon them. False when the window stays open:
  // Cancel, or a fix that failed.
  bool MayCloseUnsaved(const std::string& n, bool can_fix, const char* discarded);
  // Whether the task waits for input with nothing under way, so that the
  // object can be fixed now.
  bool TaskReadyForFix() const;

 private:
  void SetAttributeBit(std::uint8_t bit, bool on, QAction* item);
  void MarkErrorLine(int line);
  void ClearErrorMark();
};

// An object's text as GetObject answered it.
struct ObjectText {
  int kind = -1;
  std::string text;
  FixTime time;
  // The task cannot be asked again while its request is open (a server
  // waits for the edit's answer): a variable's editor shows this text
  // rather than read the value itself.
  bool final = false;
};

// Makes the editor window the openers use, owned by `owner` (may be
// null): the array editor in a program that has it (install_array_editor,
// windows/editors/array_edit_window.h: a variable or property opens in it,
// anything else as text), else the text editor. Throws std::bad_alloc.
TAPLEditWin* make_edit_window(QWidget* owner);
// The maker make_edit_window uses (null: the text editor). Set once at
// start-up.
void set_edit_window_maker(TAPLEditWin* (*maker)(QWidget* owner));

// The maker of the editor for a class name (null: classes open as any
// other name). Set once at start-up (install_class_editor,
// windows/editors/class_edit_window.h).
void set_class_edit_window_maker(TAPLEditWin* (*maker)(QWidget* owner));
// The editor the openers make for `name` (display-font characters) of
// `shell`'s task: the class editor's maker, when there is one, for the name
// of a class or when a class is asked for (`kind` kObjectClass: the class
// editor offers to create an undefined one), else make_edit_window. Reads
// the name's symbol type. Throws std::bad_alloc.
TAPLEditWin* make_edit_window_for(QWidget* owner, APLShell* shell, const std::string& name, int kind = -1);

// Opens an editor on `name` (display-font characters) of `shell`'s task,
// owned by the shell's session window: an open editor of the name is
// activated instead (answers it). The editor is made by make_edit_window. A character matrix's text `given` by the task is
// taken as it is; otherwise the editor asks the task. Answers the shown window, or null when it refused to open
// (it has shown why; `*code` the open's result when given) or could not be
// made ("Cannot open edit window" through out_of_memory). With `hidden`, a
// new editor is left unshown, for its caller to show.
TAPLEditWin* open_editor(APLShell* shell, const std::string& name, int kind, int* code = nullptr,
                         const ObjectText* given = nullptr, bool hidden = false);

// The interpreter's own request for an editor (⎕EDIT, )EDIT) on `name`
// (display-font characters) of `shell`'s task, its text `given` as the
// task answered it, through open_editor. `option` is ⎕EDIT's: 2 opens the
// class editor (which offers to create an undefined class); 1 opens any
// name but a function or class as a value (one without a value as an empty
// vector); 0 opens the name as what it is. A program without those
// editors opens every name as what it is. An editor of the name already
// open is activated and the call returns at once, modal or not, the editor
// left as it was. A modal request (`modal`: the interpreter waits in the
// request) makes a new editor fix without asking whether the interpreter
// is idle (fix_while_waiting) and runs it modally (RunModalWindow): the
// call returns once it has closed. Answers 0; the open's result when the
// editor refused the object (it has said why; an empty name is refused as
// an invalid name); kFileIoError without a session window, or when the
// window cannot be made.
int start_editor_request(APLShell* shell, const std::string& name, int option, bool modal, const ObjectText& given);

}  // namespace zema
