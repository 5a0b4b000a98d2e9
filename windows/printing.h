// Printing: the process-wide printer lock, ⎕HC hard copy (the session's
// output printed line by line while a job is open), the formatter that
// prints a text window's text, and the copies and printer set-up dialogs.
//
// Threads. The lock may be taken and released on any thread. Everything
// that touches a printer or the ⎕HC page state runs on the GUI thread: the
// task threads hand their page work there through `synchronize` and wait,
// so that job, page state and painting have one owner and need no lock of
// their own (a window print on the GUI thread and a task's ⎕HC output are
// thereby serialised; the printer lock keeps them from sharing a printer).
#pragma once

#include <QDialog>

#include <string>

#include "windows/shell_text.h"

class QPrinter;
class QSpinBox;
class QPushButton;
class QLabel;

namespace zema {

class TAPLEditWin;
class TAPLSessionWin;

// ---- printer lock ----
// Readies the lock; true (the lock is a plain mutex and flag, which cannot
// fail to be made). Call once at start-up before any task runs.
bool initialise_printer_lock();
// Takes the printer for the caller: false when it is already taken (the
// caller is refused at once, never made to wait), else marks it taken.
bool lock_printer();
// Marks the printer free.
void unlock_printer();
// Whether the printer is taken (menus disable their print items).
bool is_printer_busy();

// ---- printers ----
// Tests: while `path` is not empty, every printer that printing makes or
// uses prints to that PDF file instead of a real printer (set from any
// thread before printing; the empty text turns it off).
void set_print_output_file(const std::string& path);
std::string print_output_file();
// The printer of Print Setup and window printing, made on first use and
// kept (GUI thread). The output file above, when set, is applied on each
// print.
QPrinter& the_printer();
// Sets `p`, a printer made for one job, as the_printer() is set (output
// format, printer name, output file, page layout), or to the test output
// file. Jobs print on such a printer, never on the_printer() itself: a
// printer whose painter fails to begin stays active and refuses every
// later change, Print Setup's among them (GUI thread).
void prepare_job_printer(QPrinter& p);
// Tells the user that the printer could not be opened (a message box,
// "ZEMA Warning"). GUI thread.
void report_printer_not_opened();
// Whether printing has somewhere to go: a printer known to the system, or
// a PDF file chosen for the_printer() in Print Setup (GUI thread).
bool printer_available();
// The PDF file a ⎕HC job prints to when no printer is available:
// "hardcopy-YYYYMMDD-HHMMSS.pdf" (local time) in `directory` (the home
// directory when it is empty or no directory), "-2", "-3"… added before
// ".pdf" while the name is taken. Reads the file system only.
std::string hard_copy_pdf_path(const std::string& directory);
// A margin setting (hundredths of a millimetre) in thousandths of an inch:
// trunc(value × 10 × 0.0393700787 + 0.5); 2540 → 1000, 1270 → 500.
int print_margin_thousandths(std::int32_t hundredths_mm);

// ---- ⎕HC hard copy ----
// The ⎕HC request `code` of the calling thread's task (a task thread):
// flushes the task's output first; 1 without a task. 1 or −1 opens a job
// (0; 7 when the printer is taken or cannot be opened; with no printer
// available, printer_available, the job prints to a new PDF file named by
// hard_copy_pdf_path in the task's names.hard_copy_directory, and closing it
// writes "Hard copy written to PATH" to the session) or, with one open,
// changes its echo (0); 0 closes (close_qhc, 0); 99 answers the task's
// hardCopyMode; 1000 sets the task's noEcho (6 when no job is open);
// −1000 clears it (0); anything else 1. Reads and writes the task's
// hardCopyMode and noEcho; the page work runs on the GUI thread.
int qhc_request(int code);
// Makes quadhc (host/services.h) answer through qhc_request.
void install_quadhc_handler();
// For the calling thread's task: clears noEcho; with a job open ends the
// document (the PDF or print job is complete), sets hardCopyMode 0 and
// frees the printer. Always 0; nothing else without a task. Also to be
// called when a task ends.
int close_qhc();
// Prints `text` (display-font characters, NUL-terminated) on the open ⎕HC
// job from the current position: LF, CR and CR LF end a line, moving the
// paper down by the font's point size (a new page when a line of the font's
// text height no longer fits above the bottom margin), FF starts a page, backspace steps back one
// "M" so that the next character overprints; a character the print font
// lacks prints as its base character, that step back and its overstrike
// (print_font_glyphs). Colour: the
// session_user_input_color setting while the first shell's task awaits
// input, else session_apl_output_color. `mode` is not consulted. Nothing
// when no job is open. Any thread; the drawing runs on the GUI thread.
void write_printer(const char* text, int mode);
// Whether a ⎕HC job is open (any thread).
bool qhc_job_open();

// ---- the copies dialog ----
// "Print Document": "Copies:" with a spin edit (minimum 1), OK (result 1)
// and Cancel (result 2), centred on the screen. GUI thread.
class TPrintDialog : public QDialog {
 public:
  explicit TPrintDialog(QWidget* owner = nullptr);
  // Runs the dialog modally (RunModal) with the spin edit at `copies`;
  // on OK stores the spin edit's value in `copies` and answers true.
  bool Execute();

  int copies = 1;
  QLabel* LabelCopies = nullptr;
  QSpinBox* SpinEditCopies = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancel = nullptr;
};

// ---- the printer set-up dialog ----
// The printer's own set-up dialog for the_printer(). GUI thread.
class TPrinterSetupDialog {
 public:
  explicit TPrinterSetupDialog(QWidget* owner) : owner_(owner) {}
  // Runs the dialog modally (RunModal) on the_printer(); true on OK, when
  // the choices made are kept in the printer.
  bool Execute();

 private:
  QWidget* owner_;
};

// ---- the formatter ----
enum TPrintHeaderStyle : int { header_none = 0, header_title = 1, header_workspace = 2 };
enum TPrintFooterStyle : int { footer_none = 0, footer_page_numbers = 1 };

// A hidden text window whose text control is filled with what is to be
// printed, laid out for the page and printed through MRichEdit::Print.
// Built on the text-window base: the function editor's header and label
// parsing and its colouring, which a coloured print would run, change no
// colour here, so a coloured print takes the colours the printed window
// shows. One instance for the process. GUI thread.
class TAPLPrinter : public TAPLShellText {
 public:
  // The formatter, made on first use (never shown, undo off); null after
  // reporting "Cannot create printer information" when it cannot be made.
  static TAPLPrinter* getInstance(TAPLShellWindow* w);
  // Keeps the instance: nothing.
  static void freeInstance() {}

  // Prints the whole text of `w` (Window Contents, Print Window): takes the
  // printer (else warns "Cannot open printer - it is already in use" under
  // "ZEMA Warning" and prints nothing), asks for the copies, prints each
  // copy with no header or footer, wrapped, with the margin settings, and
  // frees the printer.
  static void PrintWindow(TAPLShellText* w);
  // Prints an editor's text (its Print Window): headed by the window's
  // title when print_header is on, page numbers when print_footer is on,
  // wrapped when print_wrap_lines is on; function text (edit kind 0 or 3)
  // numbered "[i]\t" from 0 when print_line_numbers is on and in the
  // colours it shows when print_syntax_color is on, a value's text never.
  // The printer as for PrintWindow.
  static void PrintEditWindow(TAPLEditWin* e);
  // Prints the workspace listing of the session `s`'s task: its functions
  // and operators, classes and variables (FormatText), numbered, with the
  // header "Workspace Listing: NAME" and page numbers as the print_header
  // and print_footer settings say, coloured and wrapped as
  // print_syntax_color and print_wrap_lines say. The printer as for
  // PrintWindow.
  static void PrintWorkspace(TAPLSessionWin* s);
  // Prints the class `name` (display font) of `s`'s task likewise.
  static void PrintClass(const char* name, TAPLSessionWin* s);

  // The engine: margins in thousandths of an inch; `font` the printed
  // window's text font, printed 2 points smaller. Answers the number of
  // copies printed (0 when the copies dialog was cancelled).
  int DoPrint(bool listing, const char* name, TAPLShellText* window, const QFont& font, TPrintHeaderStyle header,
              TPrintFooterStyle footer, bool line_numbers, bool colour, bool wrap, int left, int right, int top,
              int bottom);
  // Fills the text control. With `name`: the class `name`'s text. Else
  // with `listing`: every function and operator, then every class (in a
  // program with classes), then every variable of the task of `window`,
  // each followed by two empty lines. A name list that cannot be had (its
  // buffer refused, or beyond 2^31 bytes) is told through out_of_memory
  // with the profile's text ("Cannot get list of items to print", which
  // ends the walk; the earlier program's "Cannot get list of functions to
  // print", which leaves that list out). Else `window`'s whole
  // text, where with line_numbers every line i (from 0) starts with
  // "[i]\t"; with `colour` each character in the colour it has in
  // `window` (the numbers black), else all black.
  void FormatText(bool listing, const char* name, TAPLShellText* window, bool line_numbers, bool colour);
  // Appends the text of the object `name` (display font) of the task of
  // the printed window: "NAME  *** Locked ***" when the task gives no text
  // (a function's is withheld); else its lines, each cut at 4086
  // characters with "...". A class's first line is marked "Class "; a
  // function's first line "\t∇", its later lines numbered "[n]\t" from 1
  // with line_numbers, and a closing line "\t∇" follows.
  void AppendFunctionListing(const char* name, bool colour, bool is_class, bool line_numbers);
  // A variable of the listing: its name, then its rows when the task gives
  // its text (a character matrix).
  void AppendVariableListing(const char* name);

  TPrintDialog* print_dialog = nullptr;

 private:
  TAPLPrinter();
  // The listing's or the class print's prints of the session `s`.
  static void PrintListing(bool listing, const char* name, TAPLSessionWin* s);
  // DoPrint of `window` at the margin settings, with the printer taken for
  // the job (else the warning PrintWindow tells, nothing printed) and freed
  // after it; `failure` is told through out_of_memory when memory runs out.
  static void PrintTaken(TAPLShellText* window, bool listing, const char* name, TPrintHeaderStyle header,
                         TPrintFooterStyle footer, bool line_numbers, bool colour, bool wrap, const char* failure);
  // The text FormatText collects, handed to the control at its end.
  std::string formatted_;
};

}  // namespace zema
