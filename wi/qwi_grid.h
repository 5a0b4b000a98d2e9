// The ⎕WI Grid (class 36): a spreadsheet-like table on MStringGrid
// (components/string_grid.h) of header rows and columns and data rows and
// columns, each cell holding a text or a number shown through its own
// number mask (components/number_mask.h), with its own colours, font
// style, alignment and selection rule. The Grid keeps the cells (text and,
// once anything but plain text is set, a CellSpec record); the widget draws
// them through DrawCellContents.
//
// Coordinates towards APL: data rows and columns from 1, header rows and
// columns by negative numbers (−1 the header next to the data). Inside, rows
// and columns are absolute, from 0, headers first.
//
// Counts: at most kMaxGridRows rows and kMaxGridCols columns; a count beyond
// answers kFileIoError, a sum beyond the 32-bit range 12. A cell set that
// would store more than kMaxGridCells cells answers kFileIoError.
//
// Editing: every keystroke in the in-place editor stores the text in its
// cell and makes the cell pending; a 50 ms timer reports the pending cell
// (onChange) once the editor has left it, re-reading a number cell's text
// as a number. GUI thread.
#pragma once

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wi/qwi_visctrl.h"

class QPainter;
class QRect;
class QTimer;

namespace zema {

class MStringGrid;

constexpr int kMaxGridRows = 1 << 22;
constexpr int kMaxGridCols = 1 << 16;
// At most this many cells are stored, and one cell set call adds at most
// this many bytes of cells and copies of one text; beyond, 68.
constexpr std::uint64_t kMaxGridCells = 1 << 24;
constexpr std::uint64_t kMaxGridBytes = std::uint64_t(1) << 30;
// The longest text a cell keeps.
constexpr std::size_t kMaxCellText = 2046;
// A cell's format mask keeps at most this many characters.
constexpr std::size_t kMaxMaskText = 2047;

// A cell's alignment code (textalign): one horizontal bit plus one vertical
// bit. A cell with code 0 takes kGridAlignLeft | kGridAlignTop for text,
// kGridAlignRight | kGridAlignTop for a number and kGridAlignCentre |
// kGridAlignMiddle in a heading row or column.
constexpr int kGridAlignLeft = 1, kGridAlignRight = 2, kGridAlignCentre = 4, kGridAlignHorizontal = 7;
constexpr int kGridAlignTop = 8, kGridAlignBottom = 16, kGridAlignMiddle = 32, kGridAlignVertical = 0x38;

// The bits of the style property: range selection (the focused cell drawn
// selected too), whole-row selection, Tab between cells, the vertical and
// horizontal scroll bars, row and column sizing and moving, and scrolling
// while the thumb is dragged.
constexpr int kGridStyleRangeSelect = 1, kGridStyleRowSelect = 2, kGridStyleTabs = 4;
constexpr int kGridStyleVertScroll = 16, kGridStyleHorzScroll = 64;
constexpr int kGridStyleRowSizing = 128, kGridStyleColSizing = 256, kGridStyleRowMoving = 512;
constexpr int kGridStyleColMoving = 1024, kGridStyleThumbTracking = 2048;
// The bits of borderstyle: the lines between heading rows, between heading
// columns, between data rows and between data columns.
constexpr int kGridFixedHorzLine = 1, kGridFixedVertLine = 2, kGridHorzLine = 4, kGridVertLine = 8;
// The bits of autoeditstart: the editor always shown, and editing allowed
// (any non-zero value allows it; reading answers this bit).
constexpr int kGridAlwaysShowEditor = 1, kGridEditing = 2;

// A cell's kind (CellSpec::kind).
constexpr std::uint8_t kTextCell = 0, kNumberCell = 1;

// What a cell holds beyond its text, made on first need.
struct CellSpec {
  std::uint8_t kind = kTextCell;   // kTextCell or kNumberCell
  std::int32_t align = 0;          // alignment code; 0 automatic
  std::string format;              // number mask (display characters); empty: none
  std::int32_t text_colour = -1;   // 0x00BBGGRR; −1 the grid's font colour
  std::int32_t back_colour = -1;   // 0x00BBGGRR; −1 not filled
  std::int32_t font_style = -1;    // bits 1 bold, 2 italic, 4 underline, 16 strike-out; −1 the grid's
  double number = 0;
  std::uint8_t number_valid = 0;   // number holds the cell's value
  std::uint8_t no_select = 0;      // allowselection 0
  std::uint8_t unprotected = 0;    // protect 0
};

// A cell: its text and, once anything but plain text has been set, its
// record (kept in the cell, so that a block of number cells costs no
// allocation per cell).
struct GridCell {
  std::string text;  // display characters
  std::optional<CellSpec> record;
};

class QwiGrid : public QwiVisctrl {
 public:
  // A grid of 5 × 5 cells (one header row and column): editing with the
  // editor always shown, Tab between cells, column sizing, no range
  // selection, both scroll bars; conversion error value −1.7e308; the
  // 50 ms edit timer stopped.
  QwiGrid(APLTask* task, std::string_view name, QwiObj* parent);
  // Disconnects the widget's callbacks from this object.
  ~QwiGrid() override;

  // The whole-grid properties (rows, cols, headrows, headcols, row, col,
  // activecell, firstvisible, view, selection, style, borderstyle,
  // autoeditstart, gridlines, border, colorhead, conversionerrorvalue,
  // imagesize), text and value of the current cell, the method editstart;
  // the other cell properties and colsize, rowsize answer kDomainError; number,
  // scrollmode, selectionmode kNonceError; others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // The whole-grid properties; the cell properties (text, value, format,
  // colortext, colorback, fontstyle, textalign, allowselection, protect;
  // valid refused) on a cell-addressed argument, a query's answer saved as
  // the System object's result; colsize, rowsize; the methods insertrows,
  // insertcols, deleterows, deletecols, pointtocell; color to the grid's
  // font and background colours. A refused write changes nothing, except a
  // cell set or a colsize/rowsize set, which keep what they did before the
  // failing cell or pair.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onScroll connects the widget's top-left change; onColMoved and
  // onRowMoved mark their events; onChange and onSelChange are always
  // connected; others: QwiVisctrl.
  void HookCallback(int event) override;

  // ---- the widget's notifications ----
  // Draws a cell's text with its colours, style and alignment.
  void DrawCellContents(QPainter& painter, int col, int row, const QRect& rect, bool selected);
  // The editor's opening text: a valid number cell's number in "%.15g"
  // form, else the cell's text.
  std::string EditText(int col, int row) const;
  // The editor's text changed: stores it, reports an earlier pending cell,
  // makes this one pending and starts the timer.
  void OnEditorTextChanged(int col, int row, const std::string& text);
  // The timer: reports the pending cell once the editor has left it.
  void OnTimer();
  // Reports a cell: a number cell's text read as a number (reformatted) or
  // marked not valid; raises onChange (data row, data column, valid, 0).
  void OnEditChangedHandler(int row, int col);
  // May the cell become current: no for allowselection 0; yes raising
  // onSelChange (data row, data column, 0, 0).
  bool OnCellSelectHandler(int col, int row);
  void OnRowMovedHandler(int from, int to);
  void OnColMovedHandler(int from, int to);

  MStringGrid* grid() const;
  // The cell at absolute (row, col), or null when it holds nothing.
  const GridCell* CellAt(int row, int col) const;
  int pending_row() const { return pending_row_; }
  int pending_col() const { return pending_col_; }

 private:
  // One cell's data item of a set call.
  struct Item {
    bool is_text = false;
    std::string text;  // display characters
    double number = 0;
  };
  // A checked cell-addressed argument: absolute rows and columns, and the
  // data (null for a query).
  struct Block {
    std::vector<int> rows, cols;
    const void* data = nullptr;
    bool simple = false;  // the (row col value) form
    Item simple_item;
  };
  GridCell& CellRef(int row, int col);
  CellSpec& RecordOf(int row, int col);
  int DataRows() const;
  int DataCols() const;
  // Absolute position of a data (1 …) or header (−1 …) number; −1 when out
  // of range or 0.
  int AbsoluteRow(std::int64_t n) const;
  int AbsoluteCol(std::int64_t n) const;
  // APL number of an absolute row (column): data from 1, header negative.
  int AplRow(int row) const;
  int AplCol(int col) const;
  // Counts: changes the total of rows (columns) with the widget's rules
  // (at least one; headers below the total). kFileIoError when it cannot be held.
  int SetTotalRows(std::int64_t total, int head);
  int SetTotalCols(std::int64_t total, int head);
  int ReadBlock(const void* value, Block* block) const;
  // Item (i, j) of the block; a text keeps at most `limit` characters.
  int ReadItem(const Block& b, std::size_t i, std::size_t j, Item* item, std::size_t limit) const;
  int CellQuery(int id, const Block& b);
  int CellSet(int id, const Block& b);
  int SetOneCell(int id, int row, int col, const Item& item);
  // One cell's answer to a query: a text (kept by the cell), an integer or
  // a float.
  struct Answer {
    int type;  // 11 text, 7 integer, 9 float
    const std::string* text;
    std::int32_t integer;
    double number;
  };
  Answer CellAnswer(int id, int row, int col) const;
  void SetCellNumber(GridCell& cell, double number);
  int Sizes(bool cols, const void* value);
  int InsertLines(bool cols, const void* value);
  int DeleteLines(bool cols, const void* value);
  void CloseEditorOnMovedLines();
  int PointToCell(const void* value);
  int SetStyle(std::int32_t v);
  std::int32_t Style() const;
  void RepaintCell(int row, int col);

  std::vector<std::vector<GridCell>> cells_;  // [row][col]; a row may be shorter than the columns
  QPointer<QTimer> edit_timer_;
  int pending_row_ = -1, pending_col_ = -1;
  double conversion_error_value_ = -1.7e308;
  std::int32_t header_colour_ = -2;
};

}  // namespace zema
