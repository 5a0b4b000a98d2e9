// The ⎕WI Printer (class 20): one print job at a time on a QPrinter, text
// printed line by line with `print` (a print position inside the margins,
// a fixed pitch or proportional text, automatic page breaks) and drawing
// with `draw` (the drawing engine on the job's page, counting from the
// paper's corner). A Printer is no visible object and has no control.
//
// Jobs: `open`, and `print`, `eject` and `draw` on an idle Printer, start a
// job; each takes the process-wide printer lock (windows/printing.h, shared
// with ⎕HC and window printing) and answers 84, FILE LOCKED, when another
// job holds it, this Printer's own included. `close` ends the document (it
// goes to the printer), `abort` drops it, deleting the Printer ends it as
// `close` does; each gives the lock back. `opened` 1 is `open` and
// `opened` 0 is `close`, so the open flag always means a job begun under
// the lock.
//
// Output: the printer chosen in Print Setup (the_printer(): its name, output
// file and paper), or, while set_print_output_file names one, that PDF
// file. Printer pixels are points: the page is laid out at 72 dots per
// inch, which is the resolution the scale codes count with.
//
// Threads: GUI thread only (requests reach it through the task's hand-off).
#pragma once

#include <QColor>
#include <QPainter>
#include <QPointer>

#include <memory>
#include <string>

#include "wi/qwi_draw.h"
#include "wi/qwi_obj.h"

class QPrinter;

namespace zema {

class TPrintDialog;
class TPrinterSetupDialog;

class QwiPrinter : public QwiObj, public QwiDrawPage {
 public:
  // The layout's dots per inch: one printer pixel is one point.
  static constexpr int kDpi = 72;

  // An idle Printer: position and margins 0, one copy, portrait,
  // proportional text, the font's own line height; the font Arial 10
  // points in black; the printer set up like the_printer(); the copies and
  // set-up dialogs made; the drawing engine made on the page.
  QwiPrinter(APLTask* task, std::string_view name, QwiObj* parent);
  // Ends an open job as `close` does (what was printed is printed), then
  // deletes the engine and the dialogs.
  ~QwiPrinter() override;

  // Reads: size, extent (page height and width in units), caption, winptr
  // and handle (0: a printer has no window handle), page (pages begun in
  // the job), position, margin, orientation, copies, pitch, lineheight,
  // printers; printername kDomainError. The methods without an argument: open (84
  // when the lock is held), close, eject (84), abort, job (1 OK, 0
  // Cancel), setup (1 OK, 0 Cancel).
  int GetProperty(int id, void* result, int size) override;
  // Writes: caption (at most 510 characters), color (the text colour; −2
  // black), position (2 numbers), margin (4), orientation and copies (12
  // while a job is open), pitch and lineheight (one number, −1 or ≥ 0),
  // opened (open or close), print, setup (an optional 0 or 1; result 1 OK,
  // 0 Cancel as the saved result), draw (84 when no job can be started).
  // Every refused write leaves the Printer as it was.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  void HookCallback(int event) override;
  // Closing (a `close` with an argument, deletion) ends an open job as
  // `close` does.
  void CloseYourself(bool really) override;
  // The printer's resolution.
  void DeviceDpi(double* x, double* y) const override;

  // Drops an open job (its document is not completed: a PDF file it was
  // writing is removed), gives the lock back, position 0 0, not open.
  // Nothing when idle.
  virtual void AbortPrinting();

  // ---- the page the drawing engine draws on ----
  QPainter* PagePainter() override;
  QSize PageSize() const override;
  double PageDpiY() const override { return kDpi; }
  QPoint Unprintable() const override;
  void NewPage() override;

  // ---- for tests ----
  QPrinter& printer() { return *printer_; }
  QwiDraw* drawing() const { return drawing_; }

 private:
  // Starts a job: 0; 84 when the lock is held; kFileIoError when the printer
  // cannot be opened (the lock given back).
  int Open();
  // Ends an open job (the document goes to the printer) and gives the lock
  // back; position 0 0 in every case.
  void Close();
  // Starts a job when idle, then a new page; position 0 0.
  int Eject();
  // The `print` method: a character scalar, vector or matrix (else
  // kDomainError; a higher rank kRankError), started as a job when idle (84,
  // kFileIoError). Characters go out from the print position in runs of at most
  // 510 (proportional) or one by one a pitch apart (blanks only advance); CR
  // and a matrix's row ends (after row-length characters printed or gathered
  // since the last line end or put-out run) start the next line at the
  // starting x; LF, 141, backspace and 140 put out the run first;
  // LF goes down a line, 141 back to the margin, backspace back by the pitch or
  // an "M", 140 to a new page; a line that would pass the bottom margin goes to
  // the top of a new page. The position is left after the text. Writes the
  // page, the position and the page count.
  int Print(const void* value);
  // The set-up dialog with an optional argument: 0 and `*ok`, or a code.
  int Setup(const void* value, bool* ok);
  // The printer made ready for a job: output, resolution, orientation,
  // copies, title.
  void PrepareDevice();
  // The font text is printed in: the drawing engine's, which `font`,
  // `color` and `draw` share (text_colour_ is its colour).
  QFont PrintFont() const;

  std::unique_ptr<QPrinter> printer_;
  QPainter painter_;
  std::int32_t x_position_ = 0, y_position_ = 0;
  double x_carry_ = 0;  // the fraction of a pixel proportional text ended past x_position_
  std::int32_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  std::int32_t copies_ = 1;
  std::int32_t landscape_ = 0;
  std::int32_t pitch_ = -1;
  std::int32_t line_height_ = -1;
  std::int32_t page_ = 0;
  std::string caption_;  // display-font characters
  QColor text_colour_ = Qt::black;
  QPointer<TPrintDialog> print_dialog_;
  std::unique_ptr<TPrinterSetupDialog> setup_dialog_;
};

}  // namespace zema
