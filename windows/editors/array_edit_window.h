// TAPLGeneralEditWin: the editor every opener uses on a name. A function
// or operator opens as text in the inherited TAPLEditWin; a variable, or a
// property of a class or of an object instance, opens in the array editor:
// the value's type, rank and shape above, one plane of it in a grid of
// cells (MArrayGrid) with axis tab strips for ranks 3 to 5, and the
// "Selected Element" box below; a character array shows as text, one
// plane at a time, under the same labels and strips. The
// editor works on its own copy of the value (array_model.h) and fixes it
// back into the workspace through the task's AssignVariable. GUI thread
// only.
//
// The definitions are split by concern: the window, opening and fixing
// (array_edit_window.cpp); the grid, axis tabs and cell editing
// (array_edit_grid.cpp); the element editor (array_element_editor.cpp);
// undo, the clipboard, insert, delete and move (array_edit_changes.cpp);
// the File menu and text mode (array_edit_text.cpp). What they share is in
// array_edit_shared.h.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "components/string_grid.h"
#include "windows/editors/array_model.h"
#include "windows/edit_window.h"

class QFontMetrics;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace zema {

class TAPLGeneralEditWin;

// The array editor's grid: cells drawn from the editor's copy, never from
// cell strings. Enter on a cell that cannot be typed over opens the element
// editor; a double click does too; a Shift-click grows the selection to
// take in the clicked cell (each edge moving only outward).
class MArrayGrid : public MStringGrid {
 public:
  explicit MArrayGrid(QWidget* parent) : MStringGrid(parent) {}
  ~MArrayGrid() override;
  TAPLGeneralEditWin* editor = nullptr;
  // Redraws one cell.
  void DoInvalidateCell(int col, int row) { InvalidateCell(col, row); }
  // The in-place editor, or null.
  QLineEdit* GetInplaceEditor() const { return InplaceEditor(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TAPLGeneralEditWin : public TAPLEditWin {
 public:
  // The value panel (hidden until a value opens), its labels, buttons and
  // the first axis tab strip; every flag clear. Minimum width 400.
  explicit TAPLGeneralEditWin(QWidget* owner = nullptr);
  ~TAPLGeneralEditWin() override;

  // Opens `name` (display-font characters, at most 100 kept) of `shell`'s
  // task; `kind` is 1 when the caller knows it to be a variable. Reads the
  // name's symbol, value and ⎕IO through the task; writes the copy, the
  // labels, the grid and the window's name and caption ("Edit WSNAME:
  // NAME"). Functions and operators open as text (TAPLEditWin); character
  // arrays as the copy's text (SetupRichEdit). Answers 0 (the window is in
  // the shell) or, after a box under "ZEMA Error": 112 "Could not open %s
  // - invalid name", kDomainError "Cannot edit - %s is not a class definition" or
  // "Can not edit %s - not an editable variable, function or operator", 112
  // "Could not open %s - variable is not editable", kFileIoError "Could not
  // edit %s - out of memory", 104 "Could not open %s - rank is greater than 5";
  // a member of an undefined owner asks the shell's AskCreateClass first and
  // answers its non-zero answer.
  int OpenEditWindow(const std::string& name, int kind, APLShell* shell) override;
  // Fixes the copy (a character array's text committed first; a
  // function's text: TAPLEditWin's fix). Answers 0 fixed (the
  // undo list emptied, the modified flags cleared, message 204 to every
  // window of the shell); −1 refused ("Error fixing object - function
  // executing" while the task runs and the window may not fix meanwhile;
  // a refused cell text; an element editor); kFileIoError when the copy cannot be
  // rebuilt; the task's code after "Cannot assign variable in workspace -
  // WS FULL", "… - APL is in del editor" or "… - DOMAIN ERROR".
  int sup_fix() override;
  // A preview ignores everything; 104 also works the grid's and the axis
  // tabs' sizes out again (over the grid or over text).
  void AcceptMsg(int msg, int arg, void* ptr) override;
  // The font size of the text, then the grid's and the axis tabs' sizes
  // again (over the grid or over text).
  void SpecialFontItemClick(int points) override;

  // ---- the copy on the screen ----
  // Takes `value` (a workspace value, `length` bytes at most) as the copy and
  // names the window `name`. 0, or kFileIoError after "Could not edit %s - out
  // of memory" (kDomainError for a value that is not well formed).
  int SetupArrayEtc(const std::string& name, const std::uint8_t* value, std::size_t length);
  // Shows the copy: labels, axis tabs and grid. 0, or 104 after "Could not
  // open %s - rank is greater than 5".
  int PopulateEditControls(const std::string& name);
  // The type, rank and shape labels and "&Edit Element..."'s state.
  void UpdateArrayDetails();
  // Removes the grid and the axis tab strips, hides and empties the text
  // body and its line numbers, and empties its undo chain.
  void ResetEditor();
  // Builds the axis tab strips and the grid for the copy.
  void SetupGrid();
  // Default column width, row height (with a grid) and axis tab sizes (over
  // the grid or text) from the text font.
  void RethinkGridDimensions();
  // An axis tab strip `strip` chose its tab.
  void TabControlChange(int strip);
  // The index along the axis of strip `strip` that its chosen tab stands for.
  std::uint32_t AxisIndex(std::size_t strip) const;
  // Gives strip `strip` its tabs (at most kAxisTabWindow of them, around
  // `index` on a longer axis), captioned with the outer strips' indices,
  // and chooses `index`, without reporting the change.
  void FillAxisTabs(std::size_t strip, std::uint32_t index);
  // The most tabs a strip shows at once.
  static constexpr std::uint32_t kAxisTabWindow = 100;
  // Focuses the grid when it is shown, else the text.
  void FocusPrimaryControl();

  // What cell (col, row) shows in a column `width` pixels wide, its text
  // measured by `m`: the text as drawn (a number too wide cut to a prefix
  // and "..."), its kind, whether it is a header, and whether its text is
  // blue (the headers of the current row and column). Reads the copy and
  // the grid.
  struct CellLook {
    QString text;
    CellClass cls = CellClass::Other;
    bool header = false;
    bool blue = false;
  };
  CellLook CellDisplay(int col, int row, const QFontMetrics& m, int width) const;

  // ---- cells (grid events and their handlers) ----
  // The linear element index of a grid cell (row-major; the axis tabs
  // choose the plane).
  std::uint64_t GetLinearIndex(int row, int col) const;
  // A cell becomes current: the selection rectangle, the in-place edit
  // closed, whether the cell may be typed over, the element box's label,
  // the status line ("[%d;%d]" in the index origin) and the blue headers.
  // Answers whether the cell may be selected.
  bool OnCellSelectHandler(int col, int row);
  // The text the in-place editor starts with on a cell.
  QString OnGetEditTextHandler(int col, int row);
  // The in-place editor's text after a keystroke: kept pending and the
  // commit timer started (nothing parsed or stored).
  void OnEditorTextChanged(int col, int row, const QString& text);
  // Commits `text` (display-font characters) into cell (col, row), then
  // refreshes the element box. Clears entry_accepted when refused.
  void OnEditChangedHandler(int col, int row, const std::string& text);
  void OnEditChangedHandlerSub(int col, int row, const std::string& text);
  // OnEditChangedHandler for the pending text of cell (col, row), in the
  // plane it was typed in (pending_axes) whatever tab is chosen now.
  void StoreInTypedPlane(int col, int row, const std::string& text);
  // The commit timer's tick.
  void OnTimer();
  // Closes the in-place editor, committing a modified pending text;
  // false when that text was refused.
  bool CloseInplaceEdit();
  bool EditingInPlace() const;
  // Turns typing over the current cell on or off.
  void AllowEdit(bool flag);
  // Makes element `index` current (the axis tabs follow) and focuses the grid.
  void SelectCell(std::uint64_t index);
  // The element editor on the current cell (also Enter on a read-only
  // cell and a double click).
  void ButtonElementEditClick();
  // The name of the current element: "NAME[%d;…]", ":" before the index
  // in an element editor; "Element" when longer than `size` − 1.
  std::string MakeUpNameForElement(std::size_t size) const;

  // ---- Edit menu in grid mode ----
  // Undoes the in-place editor's typing, else pops the newest undo record
  // (also in text mode when the text has no typing left to undo).
  void GridUndoItemClick();
  void GridCopyItemClick();
  void GridPasteItemClick();
  void GridSelectAllItemClick();
  void GridCutItemClick();
  void GridDeleteItemClick();
  void GridCopyUniItemClick();
  void GridPasteUniItemClick();
  void GridEditMenuClick();
  // Turns off the Edit menu's items that open another window (Edit,
  // Display, Chart, Search Workspace, Edit Recent), their shortcuts with
  // them: an element editor's, from its opening on.
  void DisableWindowOpeners();
  // Writes `array` (a well-formed array object) into the copy at the
  // selection's top-left cell, enlarging a matrix or vector as needed.
  void InsertArrayIntoGrid(const std::uint8_t* array);
  // Grows the copy to at least `rows` rows and `cols` columns (a matrix).
  // 0 or 68.
  int ExpandArray(std::uint32_t rows, std::uint32_t cols);

  // ---- whole-array changes ----
  // "&Restructure...": closes the in-place edit (stops when its text is
  // refused), runs TAPLArrayDialog and, on OK, builds the new array from
  // the copy (build_restructured, at most restructure_limit bytes) and
  // installs it with a whole-array undo. A new array too large or without
  // memory: "Cannot allocate memory for new array" through out_of_memory,
  // the copy unchanged.
  void ButtonChangeClick();
  // "&Insert..." and "&Delete..." of the element box: ranks above 2 are
  // refused ("Insert is valid only for arrays up to rank 2", "Delete is
  // …" under "ZEMA Error"); TAPLInsertDialog / TAPLDeleteDialog choose the
  // count and rows or columns; the change goes in with a whole-array undo,
  // then the element current before (insert) or the first deleted place
  // (delete, clamped) is selected.
  void ButtonInsertClick();
  void ButtonDeleteClick();
  // Inserts or deletes in the copy (insert_rows_cols, delete_rows_cols,
  // array_model.h), recording a whole-array undo at the current element when
  // the change succeeds. Answers 0, kRankError, kNonceError or kFileIoError; on
  // failure the copy and the undo list are as they were.
  int InsertRowsCols(std::uint32_t row_pos, std::int64_t rows, std::uint32_t col_pos, std::int64_t cols);
  int DeleteRowsOrCols(std::uint32_t pos, std::int64_t count, bool columns);
  // The grid moved data row (column) `from` to `to` (grid coordinates):
  // the same move in the plane shown, with a whole-array undo; a failure
  // ("Cannot move row - error copying array", "… column …") puts the
  // grid back.
  void OnRowMovedHandler(int from, int to);
  void OnColMovedHandler(int from, int to);
  // The largest array a restructure may make, in bytes (the workspace
  // addresses 32 bits).
  std::uint64_t restructure_limit = 0xFFFFFFFCu;

  // ---- the File menu ----
  // The File menu's state: in an element editor no fix and Print only
  // while the printer is free; "&Insert data from file..." in grid mode,
  // "&Insert text from file..." otherwise; "&Save as file..." enabled.
  void FileMenuClick();
  // Grid mode: an open dialog (non-native, run through RunModal) with the
  // filters "Comma-separated (*.csv)", "Tab-separated (*.tsv)", "SYLK
  // format (*.slk)" (codes 1, 2, 0); the file read whole and converted
  // (convert_import) and written into the grid at the selection
  // (InsertArrayIntoGrid). "Could not read contents of file - I/O error",
  // "Could not import data - %s" (the converter's words, or its code's
  // name when it gave none) under "ZEMA Error", the grid unchanged.
  // Text mode: the text editor's insertion.
  void InserttextfileItemClick();
  // Grid mode: a save dialog with the seven export filters (codes 5, 6,
  // 7, 1, 2, 0, 4; the first chosen, overwriting asked), the name offered
  // the window's name after its first "."; the copy rebuilt as for a fix
  // and exported; "Could not convert array - %s", "Could not write out
  // file - I/O error" under "ZEMA Error". Text mode: the text save.
  void SaveTextFileItemClick();
  // Grid mode: the copy exported as plain text ("Could not print array -
  // %s" under "ZEMA Error" when it cannot be) printed through the hidden
  // text body, which is emptied afterwards. Text mode: the text's print.
  void PrintWindowItemClick();
  // The copy, rebuilt as for a fix, in export format `code` (the text in
  // `*text`), its elements (and, as text, any value but a character
  // vector) laid out in their display form by the task's element
  // formatter; 0, or an error code with the reason in `*error` (display
  // font): the converter's words, or the code's name when it gave none.
  int ExportCopy(int code, std::string* text, std::string* error);

  // ---- character arrays as text ----
  // Shows the character copy as text: a scalar or vector as one text (its
  // carriage returns break lines), a matrix one line per row, a higher rank
  // one plane at a time chosen with the axis strips (the first plane
  // first). The labels and strips stay above the text; the element box is
  // hidden. With an axis of length 0 no text is shown. The text and the
  // window start unmodified; the text's undo is emptied.
  void SetupRichEdit();
  // Makes the text the copy's value when the window is modified: a scalar
  // with one character stays a scalar; any other scalar text, and a
  // vector's, becomes a character vector (without a final carriage return;
  // the others stay in it); a matrix becomes lines × longest line, padded
  // with blanks; a higher rank has the plane shown overwritten row by row
  // (padded, longer lines and extra lines dropped, the shape kept). Sets
  // the array-modified flag and the labels. False after "Could not
  // allocate memory for changed variable" (out_of_memory), the copy
  // unchanged.
  bool CommitEditText();
  // The caret's index in the status line ("[%d]", or "[…;%d;%d]" with the
  // strips' indices, line and column, in the index origin) and the rank
  // and shape labels as the text stands.
  void ContentsSelectionChange();
  // Whether a character copy is shown as text.
  bool TextMode() const { return text_mode; }

  // The object reference in element `index` (the current cell's when
  // all ones) of the copy: a simple object array's element or a nested
  // array's object scalar; 0 for anything else.
  std::int32_t CurrentInstance(std::uint64_t index = ~std::uint64_t(0)) const;

  // Whether the grid shows this window's copy (not text).
  bool GridMode() const { return grid_mode; }

  ArrayModel model;
  int index_origin = 1;
  bool grid_mode = false;
  bool text_mode = false;
  std::uint64_t current_plane = 0;  // text mode: the first element of the plane shown
  bool element_editor = false;
  bool instance_edit = false;
  bool instance_property = false;
  std::int32_t instance_object = -1;
  bool no_value = false;
  bool entry_accepted = true;
  bool read_only_cell = false;
  int pending_col = -1, pending_row = -1;
  std::string pending_text;  // display-font characters
  // The axis tabs' indexes of the plane the pending text was typed in, and,
  // while a text is being stored, the plane AxisIndex answers for (empty:
  // the tabs' own), so that a text typed before another tab was chosen is
  // stored in its own plane.
  std::vector<std::uint32_t> pending_axes, axes_in_use;
  QRect selection_rect;      // left, top, right, bottom in grid coordinates

  QWidget* PanelVarEdit = nullptr;
  QLabel* LabelType = nullptr;
  QLabel* TextType = nullptr;
  QLabel* LabelRank = nullptr;
  QLabel* TextRank = nullptr;
  QLabel* LabelShape = nullptr;
  QLabel* TextShape = nullptr;
  QPushButton* ButtonChange = nullptr;
  // The axis strips: tab bars nested one inside the other, the first
  // being the form's (hidden for ranks 0 to 2).
  QWidget* TabControl = nullptr;
  std::vector<QTabBar*> axis_tabs;
  std::vector<std::uint32_t> axis_first;  // the axis index of each strip's first tab
  QGroupBox* GroupBoxElement = nullptr;
  QLabel* LabelElementType = nullptr;
  QPushButton* ButtonInsert = nullptr;
  QPushButton* ButtonDelete = nullptr;
  QPushButton* ButtonElementEdit = nullptr;
  QPushButton* ButtonInstanceEdit = nullptr;
  QLabel* NoDataLabel = nullptr;
  MArrayGrid* grid = nullptr;
  QTimer* commit_timer = nullptr;

 protected:
  // Shows the copy as text (a character array) or in the grid.
  int ShowCopy();
  void closeEvent(QCloseEvent* e) override;
  // FormShow: the grid (or the text) takes the focus.
  void showEvent(QShowEvent* e) override;

 private:
  void BuildValuePanel();
  // The element box's label, "Edit I&nstance.."'s state, whether the cell
  // may be typed over, and the status line, for cell (col, row).
  void DescribeCell(int col, int row);
  // Shows the type and rank labels and "&Restructure...".
  void ShowArrayLabels();
  // TextType from the copy's type.
  void SetTypeLabel();
  void ShowTextBody(bool text);
  // Builds the axis strips for the copy (ranks 3 to 5) and answers the
  // innermost area.
  QWidget* BuildAxisStrips();
  // Loads the text of the plane starting at element `plane` (the whole
  // copy for ranks below 3) into the text body, unmodified, with an empty
  // text undo chain.
  void LoadPlaneText(std::uint64_t plane);
  // Draws one cell from the copy.
  void DrawCellContents(QPainter& p, int col, int row, const QRect& rect, MStringGrid::CellState state);
  // The text and class of data element `index` (display-font characters).
  CellClass ElementText(std::uint64_t index, char* buffer, std::size_t size, std::string* text) const;
  bool CanFixNow() const;
  void ElementWriteBack(TAPLGeneralEditWin* sub, std::uint64_t index);
  void RefreshAfterUndo(std::uint64_t index, int kind);
  // Installs `fresh` as the copy with a whole-array undo record (at
  // `index`) holding the old one (unrecorded when no record can be made),
  // sets the modified flags and shows the new copy.
  void InstallWholeArray(ArrayValue&& fresh, std::uint64_t index);
  // The current element's linear index (0 without a grid).
  std::uint64_t CurrentIndex() const;
  // The linear index of the first element of the plane shown.
  std::uint64_t PlaneStart() const;
  void MoveRowOrCol(int from, int to, bool columns);
  QVBoxLayout* grid_holder = nullptr;  // the innermost axis area
  std::vector<QWidget*> axis_areas;
  std::string window_name;  // display-font characters
};

// Makes the openers (make_edit_window, windows/edit_window.h) open the
// array editor. Called once at start-up by the programs that have it.
void install_array_editor();
// What "Edit I&nstance.." calls with the editor and the current cell's
// object reference (null: the button stays disabled). Set once at
// start-up by install_class_editor (windows/editors/class_edit_window.h).
void set_instance_editor(void (*open)(TAPLGeneralEditWin* from, std::int32_t object));

}  // namespace zema
