// The printer lock, ⎕HC hard copy, the window-print formatter and the
// printing dialogs.
#include "windows/printing.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "components/display_text.h"
#include "components/print_font.h"
#include "components/rich_edit.h"
#include "host/build_profile.h"
#include "host/services.h"
#include "host/task.h"
#include "platform/message_box.h"
#include "platform/synchronize.h"
#include "platform/title_width.h"
#include "windows/edit_window.h"
#include "windows/session_window.h"
#include "windows/shell.h"

namespace zema {

// ---------------------------------------------------------------- the lock

namespace {

std::mutex printer_critical_section;
std::atomic<bool> printer_busy{false};

}  // namespace

bool initialise_printer_lock() {
  printer_busy.store(false);
  return true;
}

bool lock_printer() {
  std::lock_guard<std::mutex> hold(printer_critical_section);
  if (printer_busy.load()) return false;
  printer_busy.store(true);
  return true;
}

void unlock_printer() { printer_busy.store(false); }

bool is_printer_busy() { return printer_busy.load(); }

// ---------------------------------------------------------------- printers

namespace {

std::mutex output_file_mutex;
std::string output_file;

// Points the printer at the test output file, when one is set.
void apply_output_file(QPrinter& p) {
  const std::string path = print_output_file();
  if (path.empty()) return;
  p.setOutputFormat(QPrinter::PdfFormat);
  p.setOutputFileName(QString::fromStdString(path));
}

}  // namespace

void set_print_output_file(const std::string& path) {
  std::lock_guard<std::mutex> hold(output_file_mutex);
  output_file = path;
}

std::string print_output_file() {
  std::lock_guard<std::mutex> hold(output_file_mutex);
  return output_file;
}

// Never destroyed: its destructor must not run after the application
// object is gone.
QPrinter& the_printer() {
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

void prepare_job_printer(QPrinter& p) {
  if (!print_output_file().empty()) {
    apply_output_file(p);
  } else {
    const QPrinter& setup = the_printer();
    p.setOutputFormat(setup.outputFormat());
    if (!setup.printerName().isEmpty()) p.setPrinterName(setup.printerName());
    p.setOutputFileName(setup.outputFileName());
  }
  p.setPageLayout(the_printer().pageLayout());
}

void report_printer_not_opened() {
  ShowMessageBox("Cannot open printer - choose a printer or a PDF file in Print Setup", "ZEMA Warning", 48);
}

bool printer_available() {
  const QPrinter& setup = the_printer();
  if (setup.outputFormat() == QPrinter::PdfFormat && !setup.outputFileName().isEmpty()) return true;
  return !QPrinterInfo::availablePrinters().isEmpty();
}

std::string hard_copy_pdf_path(const std::string& directory) {
  QString folder = QString::fromStdString(directory);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString stem =
      QDir(folder).filePath(QStringLiteral("hardcopy-") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  QString path = stem + QStringLiteral(".pdf");
  for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QStringLiteral("-%1.pdf").arg(n);
  return path.toStdString();
}

int print_margin_thousandths(std::int32_t hundredths_mm) {
  return static_cast<int>(std::trunc(hundredths_mm * 10 * 0.0393700787 + 0.5));
}

// ---------------------------------------------------------------- ⎕HC

namespace {

// The open ⎕HC job and its page state, in printer pixels. Owned and touched
// by the GUI thread only.
struct QhcJob {
  std::unique_ptr<QPrinter> printer;
  QPainter painter;
  int qhc_lMargin = 0, qhc_rMargin = 0, qhc_tMargin = 0, qhc_bMargin = 0;
  int qhc_width = 0, qhc_height = 0;
  int qhc_X = 0, qhc_Y = 0;
  int line_height = 0;   // the text height of "MyMy": the room a line needs above the bottom margin
  int line_advance = 0;  // the font's height, its point size in printer pixels: the paper's move per line
  int ascent = 0, width_m = 0;
  bool after_cr = false;  // the last character written was a CR
  std::string pdf_path;   // the file printed to for want of a printer, else empty
};

std::unique_ptr<QhcJob> qhc_job;  // GUI thread
std::atomic<bool> qhc_open{false};

// The first shell's session window, whose font and output colour the
// job prints in; null without one.
const TAPLSessionWin* first_session_window() {
  APLShell* first = first_apl_shell();
  return first ? dynamic_cast<const TAPLSessionWin*>(first->session_window) : nullptr;
}

// Opens the job (GUI thread): a printer like the_printer() (or the test
// file; without a printer a new PDF file in `directory`), the font and
// margins; false when the printer cannot be opened.
bool begin_job(const std::string& directory) {
  auto job = std::make_unique<QhcJob>();
  job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrinter& p = *job->printer;
  if (print_output_file().empty() && !printer_available()) {
    job->pdf_path = hard_copy_pdf_path(directory);
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(job->pdf_path));
    p.setPageLayout(the_printer().pageLayout());
  } else {
    prepare_job_printer(p);
  }
  p.setDocName(QStringLiteral("APL hard copy"));
  if (!job->painter.begin(&p)) return false;
  QPainter& c = job->painter;
  c.setPen(QPen(Qt::black, 1, Qt::SolidLine));
  c.setBrush(QBrush(Qt::white, Qt::SolidPattern));
  QFont font(MRichEdit::AplFontFamily());
  // The size of the first session's text as it stands (Display ▸ Font Size).
  const TAPLSessionWin* session = first_session_window();
  const int size = std::max(1, session ? session->Contents->font().pointSize()
                                       : static_cast<int>(pref_number("text_font_size")));
  font.setPointSize(size);
  c.setFont(font);
  const QFontMetrics fm = c.fontMetrics();
  const int res = p.resolution();
  job->line_height = fm.height();
  job->line_advance = (size * res + 36) / 72;
  job->ascent = fm.ascent();
  job->width_m = fm.horizontalAdvance(QLatin1Char('M'));

  auto to_pixels = [res](const char* setting) {
    return print_margin_thousandths(pref_number(setting)) * res / 1000;
  };
  job->qhc_lMargin = to_pixels("print_margin_left");
  job->qhc_rMargin = to_pixels("print_margin_right");
  job->qhc_tMargin = to_pixels("print_margin_top");
  job->qhc_bMargin = to_pixels("print_margin_bottom");
  const QRect page = p.pageLayout().paintRectPixels(res);
  const QRect paper = p.pageLayout().fullRectPixels(res);
  job->qhc_width = page.width() - job->qhc_lMargin - job->qhc_rMargin;
  job->qhc_height = page.height() - job->qhc_tMargin - job->qhc_bMargin;
  job->qhc_lMargin = std::max(0, job->qhc_lMargin - (page.left() - paper.left()));
  job->qhc_tMargin = std::max(0, job->qhc_tMargin - (page.top() - paper.top()));
  job->qhc_X = job->qhc_Y = 0;
  qhc_job = std::move(job);
  qhc_open.store(true);
  return true;
}

// Ends the job's document (GUI thread); answers the PDF file it printed
// to for want of a printer (empty when it went to a printer).
std::string end_job() {
  std::string pdf;
  if (qhc_job) {
    qhc_job->painter.end();
    pdf = qhc_job->pdf_path;
  }
  qhc_job.reset();
  qhc_open.store(false);
  return pdf;
}

void new_page(QhcJob& j) {
  j.printer->newPage();
  j.qhc_X = 0;
  j.qhc_Y = 0;
}

// Draws `text` on the job (GUI thread): typed input in the input colour
// while the first session's task waits for it, else in that session
// window's output colour (which ⎕CC 101–108 change).
void paint_text(const char* text) {
  if (!qhc_job) return;
  QhcJob& j = *qhc_job;
  QPainter& c = j.painter;
  const TAPLSessionWin* session = first_session_window();
  std::int32_t colour = session ? session->output_colour : pref_number("session_apl_output_color");
  APLShell* first = first_apl_shell();
  if (first && first->task() && first->task()->IsAwaitingInput()) colour = pref_number("session_user_input_color");
  c.setPen(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));

  constexpr std::size_t kRun = 510;
  std::string run;
  auto flush_run = [&] {
    if (run.empty()) return;
    const QString s = font_text_to_unicode(run);
    c.drawText(j.qhc_lMargin + j.qhc_X, j.qhc_tMargin + j.qhc_Y + j.ascent, s);
    j.qhc_X += c.fontMetrics().horizontalAdvance(s);
    run.clear();
  };
  for (const char* p = text; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    const bool lf_after_cr = ch == '\n' && j.after_cr;
    j.after_cr = ch == '\r';
    if (lf_after_cr) continue;  // CR LF ends one line
    if (ch == '\r' || ch == '\n') {
      flush_run();
      j.qhc_X = 0;
      j.qhc_Y += j.line_advance;
      if (j.qhc_Y > j.qhc_height - j.line_height) new_page(j);
    } else if (ch == 8) {
      flush_run();
      j.qhc_X = std::max(0, j.qhc_X - j.width_m);
    } else if (ch == 12) {
      flush_run();
      new_page(j);
    } else {
      // A character the print font lacks prints as its base character, a
      // backspace, and the overstrike.
      std::uint8_t base, over;
      print_font_glyphs(ch, base, over);
      run.push_back(static_cast<char>(base));
      if (run.size() == kRun || over) flush_run();
      if (over) {
        j.qhc_X = std::max(0, j.qhc_X - j.width_m);
        run.push_back(static_cast<char>(over));
      }
    }
  }
  flush_run();
}

}  // namespace

bool qhc_job_open() { return qhc_open.load(); }

int close_qhc() {
  APLTask* t = find_my_task();
  if (!t) return 0;
  t->noEcho = false;
  if (t->hardCopyMode != 0) {
    std::string pdf;
    synchronize([&pdf] { pdf = end_job(); });
    t->hardCopyMode = 0;
    unlock_printer();
    // Printed to a file for want of a printer: the session says where.
    if (!pdf.empty() && !t->ending)
      line_send((unicode_to_font_text(QStringLiteral("Hard copy written to ") + QString::fromStdString(pdf)) + "\r\n")
                    .c_str());
  }
  return 0;
}

int qhc_request(int code) {
  APLTask* t = find_my_task();
  if (!t) return 1;
  t->FlushOutput();
  switch (code) {
    case 0:
      return close_qhc();
    case 99:
      return t->hardCopyMode;
    case 1000:
      if (t->hardCopyMode == 0) return 6;
      t->noEcho = true;
      return 0;
    case -1000:
      t->noEcho = false;
      return 0;
    case 1:
    case -1: {
      const int m = t->hardCopyMode;
      if (m == -code) {
        t->hardCopyMode = code;
        return 0;
      }
      if (m == code) return 0;
      if (!lock_printer()) return 7;
      bool opened = false;
      const std::string directory = t->names.hard_copy_directory;
      synchronize([&opened, &directory] {
        try {
          opened = begin_job(directory);
        } catch (const std::bad_alloc&) {
          opened = false;
        }
      });
      if (!opened) {
        unlock_printer();
        return 7;
      }
      t->hardCopyMode = code;
      return 0;
    }
    default:
      return 1;
  }
}

void install_quadhc_handler() { set_quadhc_handler(&qhc_request); }

void write_printer(const char* text, int mode) {
  (void)mode;
  if (!text || !qhc_open.load()) return;
  synchronize([text] {
    try {
      paint_text(text);
    } catch (const std::bad_alloc&) {
      // The line is lost from the paper; the job goes on.
    }
  });
}

// ---------------------------------------------------------------- dialogs

TPrintDialog::TPrintDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Print Document"));
  LabelCopies = new QLabel(QStringLiteral("Copies:"), this);
  SpinEditCopies = new QSpinBox(this);
  SpinEditCopies->setMinimum(1);
  SpinEditCopies->setMaximum(9999);
  SpinEditCopies->setValue(1);
  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { done(1); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });
  auto* row = new QHBoxLayout;
  row->addWidget(LabelCopies);
  row->addWidget(SpinEditCopies);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(row);
  all->addLayout(buttons);
}

bool TPrintDialog::Execute() {
  SpinEditCopies->setValue(copies);
  adjustSize();
  fit_to_title(this);
  // A dialog's border: the size its contents (and title) want, which the
  // user cannot change.
  setFixedSize(size().expandedTo(minimumSize()));
  const QRect screen = screen_client_rect();
  move(screen.center() - rect().center());
  QPointer<TPrintDialog> self(this);
  const int result = RunModal(this);
  if (!self || result != 1) return false;
  copies = SpinEditCopies->value();
  return true;
}

bool TPrinterSetupDialog::Execute() {
  // Not on the stack: the owner may be deleted while it runs.
  QPointer<QPrintDialog> dialog = new QPrintDialog(&the_printer(), owner_);
  dialog->setWindowTitle(QStringLiteral("Print Setup"));
  const int result = RunModal(dialog);
  delete dialog.data();
  return result == QDialog::Accepted;
}

// ---------------------------------------------------------------- formatter

namespace {
TAPLPrinter* printer_instance = nullptr;  // kept for the process's life
}  // namespace

TAPLPrinter::TAPLPrinter() : TAPLShellText(nullptr) {
  SetWindowTitle("APLPrinter");
  StatusKB->setEnabled(true);
  undo.undo_enabled = false;
  // Printed text is laid out in cells as wide as "M", whatever the glyphs'
  // own widths, so that columns stay columns on paper, and characters the
  // print font lacks are struck over a base character.
  Contents->SetFixedWidthMeasuring(true);
  print_dialog = new TPrintDialog(this);
}

TAPLPrinter* TAPLPrinter::getInstance(TAPLShellWindow* w) {
  (void)w;
  if (printer_instance) return printer_instance;
  try {
    printer_instance = new TAPLPrinter;
  } catch (const std::bad_alloc&) {
    out_of_memory("Cannot create printer information", 2);
    return nullptr;
  }
  return printer_instance;
}

void TAPLPrinter::PrintWindow(TAPLShellText* w) {
  PrintTaken(w, false, nullptr, header_none, footer_none, false, false, true, "Cannot print window");
}

void TAPLPrinter::PrintTaken(TAPLShellText* window, bool listing, const char* name, TPrintHeaderStyle header,
                             TPrintFooterStyle footer, bool line_numbers, bool colour, bool wrap, const char* failure) {
  if (!lock_printer()) {
    ShowMessageBox("Cannot open printer - it is already in use", "ZEMA Warning", 48);
    return;
  }
  struct Unlock {
    ~Unlock() { unlock_printer(); }
  } unlock;
  TAPLPrinter* p = getInstance(window);
  if (!p) return;
  const QFont font = window->Contents->font();
  try {
    p->DoPrint(listing, name, window, font, header, footer, line_numbers, colour, wrap,
               print_margin_thousandths(pref_number("print_margin_left")),
               print_margin_thousandths(pref_number("print_margin_right")),
               print_margin_thousandths(pref_number("print_margin_top")),
               print_margin_thousandths(pref_number("print_margin_bottom")));
  } catch (const std::bad_alloc&) {
    out_of_memory(failure, 2);
  }
}

namespace {
// The attention poll before each copy, on the GUI thread: an interrupt asked
// of the printed window's task (its session's interrupt keys) stops the
// copies still to print, and is taken when attentions are enabled, as the
// task's own poll takes it.
bool attention_before_copy(APLTask* task) {
  if (!task || !task->attnPending) return false;
  if (task->attnEnabled) task->attnPending = false;
  return true;
}
}  // namespace

int TAPLPrinter::DoPrint(bool listing, const char* name, TAPLShellText* window, const QFont& font,
                         TPrintHeaderStyle header, TPrintFooterStyle footer, bool line_numbers, bool colour, bool wrap,
                         int left, int right, int top, int bottom) {
  // A printer of the job's own, set as Print Setup left the shared one.
  QPrinter printer(QPrinter::HighResolution);
  prepare_job_printer(printer);
  const int res = printer.resolution();
  const QRect page = printer.pageLayout().paintRectPixels(res);
  const QRect paper = printer.pageLayout().fullRectPixels(res);
  const int l = std::max(0, left * res / 1000 - (page.left() - paper.left()));
  const int r = right * res / 1000;
  const int t = std::max(0, top * res / 1000 - (page.top() - paper.top()));
  const int b = bottom * res / 1000;

  owner_shell = window ? window->owner_shell : nullptr;
  struct Release {
    TAPLPrinter* self;
    ~Release() { self->owner_shell = nullptr; }
  } release{this};

  Contents->SetRedraw(false);
  Contents->Clear();
  QFont f = font;
  int points = f.pointSize() > 0 ? f.pointSize() : static_cast<int>(pref_number("text_font_size"));
  points = std::max(1, points - 2);
  f.setPointSize(points);
  Contents->setFont(f);
  Contents->SetTextFontName(0, 0, f.family().toStdString());
  Contents->SetFontSize(points);
  Contents->SetWordWrap(false);
  Contents->SetMargins(t, l, b, r);
  FormatText(listing, name, window, line_numbers, colour);
  Contents->SetFontSize(points);
  if (line_numbers) {
    int d = 1;
    for (int n = std::max(0, Contents->GetLineCount() - 1); n >= 10; n /= 10) ++d;
    Contents->SetTabStop(d + 4);
    Contents->SetHangingIndent(d + 3);
  } else {
    Contents->SetTabStop(8);
    Contents->SetHangingIndent(0);
  }
  Contents->SetWordWrap(wrap);
  Contents->SetRedraw(true);

  std::string title;
  if (header == header_title && window) title = window->GetWindowTitle();
  if (header == header_workspace) {
    APLTask* task = window ? window->Task() : nullptr;
    title = "Workspace Listing: " + (task ? task->GetWSName() : std::string());
  }
  // The title is display-font text, as the window shows it; the page is
  // headed with its Unicode.
  title = font_text_to_unicode(title).toStdString();
  Contents->PrintPageNumbers(footer == footer_page_numbers);

  if (!print_dialog->Execute()) return 0;
  int printed = 0;
  APLTask* task = window ? window->Task() : nullptr;
  for (; printed < print_dialog->copies; ++printed) {
    if (attention_before_copy(task)) break;
    if (!Contents->Print(title, &printer)) {
      report_printer_not_opened();
      break;
    }
  }
  return printed;
}

void TAPLPrinter::PrintEditWindow(TAPLEditWin* e) {
  // Numbers and colour belong to function text (edit kinds 0 and 3); a
  // value's text prints plain.
  const bool function_text = e->edit_kind == kObjectFunction || e->edit_kind == kObjectMemberFunction;
  PrintTaken(e, false, nullptr, pref_flag("print_header") ? header_title : header_none,
             pref_flag("print_footer") ? footer_page_numbers : footer_none,
             function_text && pref_flag("print_line_numbers"), function_text && pref_flag("print_syntax_color"),
             pref_flag("print_wrap_lines"), "Cannot print window");
}

void TAPLPrinter::PrintWorkspace(TAPLSessionWin* s) { PrintListing(true, nullptr, s); }

void TAPLPrinter::PrintClass(const char* name, TAPLSessionWin* s) { PrintListing(false, name, s); }

void TAPLPrinter::PrintListing(bool listing, const char* name, TAPLSessionWin* s) {
  PrintTaken(s, listing, name, pref_flag("print_header") ? header_workspace : header_none,
             pref_flag("print_footer") ? footer_page_numbers : footer_none, true, pref_flag("print_syntax_color"),
             pref_flag("print_wrap_lines"), build_profile().print_list_failure_text);
}

namespace {

// The longest line a listing prints; a longer one is cut and ends "...".
constexpr std::size_t kListingLineMax = 4086;
// The longest name a listing takes.
constexpr int kListingNameMax = 4095;
// ∇ in display-font characters.
constexpr char kDel = static_cast<char>(0x92);
// The colour word of black, that of text added to what is printed.
constexpr std::int32_t kBlack = 0;

}  // namespace

void TAPLPrinter::AppendFunctionListing(const char* name, bool colour, bool is_class, bool line_numbers) {
  (void)colour;  // the colouring leaves every colour as it is
  APLTask* task = Task();
  std::string text;
  FixTime time;
  if (task) task->GetObject(name, false, &text, &time);
  if (text.empty()) {
    formatted_ += std::string(name) + "  *** Locked ***\r";
    return;
  }
  std::size_t from = 0;
  for (int line = 0; from <= text.size(); ++line) {
    std::size_t end = text.find('\r', from);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(from, end - from);
    if (row.size() >= kListingLineMax) {
      row.resize(kListingLineMax);
      row += "...";
    }
    if (line == 0) {
      formatted_ += is_class ? "Class " : std::string("\t") + kDel;
    } else if (!is_class && line_numbers) {
      formatted_ += "[" + std::to_string(line) + "]\t";
    }
    formatted_ += row + "\r";
    if (end == text.size()) break;
    from = end + 1;
  }
  if (!is_class) formatted_ += std::string("\t") + kDel + "\r";
}

void TAPLPrinter::AppendVariableListing(const char* name) {
  APLTask* task = Task();
  std::string text;
  FixTime time;
  // A character matrix's text starts with its name line.
  if (task && task->GetObject(name, false, &text, &time) == kObjectVariable && !text.empty()) {
    for (char& c : text)
      if (c == '\n') c = '\r';
    formatted_ += text;
    if (formatted_.back() != '\r') formatted_ += '\r';
    return;
  }
  formatted_ += std::string(name) + "\r";
}

void TAPLPrinter::FormatText(bool listing, const char* name, TAPLShellText* window, bool line_numbers, bool colour) {
  formatted_.clear();
  if (name) {
    AppendFunctionListing(name, colour, true, line_numbers);
    Contents->SetTextBuf(formatted_.c_str());
    return;
  }
  if (listing) {
    APLTask* task = Task();
    const BuildProfile& profile = build_profile();
    for (const int kind : {kObjectFunction, kObjectClass, kObjectVariable}) {
      if (!task) break;
      // A program without classes has no list of them to ask for.
      if (kind == kObjectClass && !profile.has_classes) continue;
      int width = 0;
      const int count = task->CountNames(kind, &width);
      if (count <= 0 || width <= 0) continue;
      // The list's buffer: its size is handed to the task as an int, so a
      // larger one cannot be had any more than one the heap refuses.
      const std::uint64_t bytes = std::uint64_t(count) * std::uint64_t(width) + 1;
      std::vector<char> buffer;
      bool had = bytes <= std::uint64_t(INT_MAX);
      if (had) {
        try {
          buffer.resize(static_cast<std::size_t>(bytes));
        } catch (const std::bad_alloc&) {
          had = false;
        }
      }
      if (!had) {
        out_of_memory(profile.print_list_failure_text, 2);
        if (profile.print_list_failure_stops) break;
        continue;
      }
      if (task->ListNames(kind, buffer.data(), static_cast<int>(buffer.size()), count, width) != 0) continue;
      for (int i = 0; i < count; ++i) {
        std::string item(buffer.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width),
                         static_cast<std::size_t>(std::min(width, kListingNameMax)));
        if (const auto blank = item.find(' '); blank != std::string::npos) item.resize(blank);
        if (kind == kObjectVariable)
          AppendVariableListing(item.c_str());
        else
          AppendFunctionListing(item.c_str(), colour, kind == kObjectClass, line_numbers);
        formatted_ += "\r\r";
      }
    }
    Contents->SetTextBuf(formatted_.c_str());
    formatted_.clear();
    return;
  }
  if (!window) return;
  // The window's text, each line i (from 0) led by "[i]\t" with
  // line_numbers; the colour of each character printed: with `colour` the
  // one it has in the window, the numbers black; else all black.
  const MRichEdit* source = window->Contents;
  const std::string text = source->GetTextCopy();
  std::string printed;
  std::vector<std::int32_t> colours;
  printed.reserve(text.size() + (line_numbers ? 16 : 0));
  if (colour) colours.reserve(text.size() + 16);
  int line = 0;
  bool at_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (at_start && line_numbers) {
      const std::string number = "[" + std::to_string(line++) + "]\t";
      printed += number;
      if (colour) colours.insert(colours.end(), number.size(), kBlack);
    }
    at_start = false;
    printed.push_back(text[i]);
    if (colour) colours.push_back(source->GetTextColour(static_cast<int>(i)));
    if (text[i] == '\r') at_start = true;
  }
  Contents->SetTextBuf(printed.c_str());
  Contents->SetTextColour(0, -1, kBlack);
  if (!colour) return;
  for (std::size_t from = 0; from < colours.size();) {
    std::size_t to = from + 1;
    while (to < colours.size() && colours[to] == colours[from]) ++to;
    if (colours[from] != kBlack)
      Contents->SetTextColour(static_cast<int>(from), static_cast<int>(to - from), colours[from]);
    from = to;
  }
}

}  // namespace zema
