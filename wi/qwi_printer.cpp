/*
 * Prints text and drawings through a QPrinter this object owns and draws on with one QPainter
 * between Open and Close. A job opens on demand: print, draw, eject and the open method or
 * property each open one when none is open. Open takes the shared printer lock, and Close or
 * AbortPrinting gives it back. Print lays characters out from a pixel position kept in x_position_
 * and y_position_, plus a fractional carry for proportional text, and moves to a new page when the
 * next line would pass the bottom margin. The setup and job dialogs read this object's orientation
 * and copies and copy the choices back.
 */
#include "wi/qwi_printer.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/display_text.h"
#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "windows/printing.h"

namespace zema {

namespace {

// Text goes out in runs of at most this many characters.
constexpr std::size_t kPrintRunLength = 510;
// Internal codes that steer the print position.
constexpr unsigned char kPrintCr = 13, kPrintLf = 10, kPrintLf2 = 138, kPrintReturn = 141, kPrintBs = 8, kPrintBs2 = 136, kPrintFf = 140;

// A user value in pixels: trunc(v × scale), within the 32-bit range.
std::int32_t to_pixels(double v, double scale) {
  // Example: v 2.7 at scale 10 gives 27. NaN fails p == p and gives 0. The clamp before trunc
  // keeps the cast defined, so 1e12 gives 2147483647.
  const double p = v * scale;
  if (!(p == p)) return 0;
  return static_cast<std::int32_t>(std::trunc(std::clamp(p, -2147483648.0, 2147483647.0)));
}

// Display-font characters as the painter takes them.
QString printer_unicode_of(const std::string& font_text) { return font_text_to_unicode(font_text); }

// Maps each display-font byte to an internal code through fontin, byte for byte, so the length is
// unchanged.
std::string printer_internal(const std::string& display) {
  std::string s(display);
  for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// The low byte is red, the next green and the third blue; the top byte is dropped. Example:
// 0x0000FF is pure red and 0xFF0000 pure blue.
QColor printer_colour_of(std::int32_t rgb) {
  const auto c = static_cast<std::uint32_t>(rgb) & 0xFFFFFFu;
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

}  // namespace

// Takes the shared setup's printer name and paper, but starts in portrait whatever the setup
// holds, at kDpi.
QwiPrinter::QwiPrinter(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::Printer;
  printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
  const QPrinter& setup = the_printer();
  if (!setup.printerName().isEmpty()) printer_->setPrinterName(setup.printerName());
  printer_->setPageLayout(setup.pageLayout());
  printer_->setPageOrientation(QPageLayout::Portrait);
  printer_->setResolution(kDpi);
  print_dialog_ = new TPrintDialog(nullptr);
  setup_dialog_ = std::make_unique<TPrinterSetupDialog>(nullptr);
  // The drawing's defaults (Arial of 10 points, black) are the printing font.
  drawing_ = new QwiDraw(this, static_cast<QwiDrawPage*>(this));
  font_ = drawing_->text_font();
  text_colour_ = drawing_->text_colour();
}

// Close comes first, so a running job ends and the lock is freed before the drawing and the dialog
// go.
QwiPrinter::~QwiPrinter() {
  Close();
  delete drawing_;
  drawing_ = nullptr;
  delete print_dialog_.data();
}

void QwiPrinter::DeviceDpi(double* x, double* y) const { *x = *y = kDpi; }

// ---- the page ----

QPainter* QwiPrinter::PagePainter() { return painter_.isActive() ? &painter_ : nullptr; }

// The paintable area at kDpi. Print measures the top and bottom margins against its height.
QSize QwiPrinter::PageSize() const { return printer_->pageLayout().paintRectPixels(kDpi).size(); }

// Margins count from the paper's corner, while the painter counts from the paintable area. With an
// offset of 20 pixels and a left margin of 50, text lands 30 pixels into the painter's area.
QPoint QwiPrinter::Unprintable() const {
  const QPageLayout layout = printer_->pageLayout();
  return layout.paintRectPixels(kDpi).topLeft() - layout.fullRectPixels(kDpi).topLeft();
}

void QwiPrinter::NewPage() { Eject(); }

QFont QwiPrinter::PrintFont() const { return font_ ? *font_ : QFont(); }

// ---- jobs ----

void QwiPrinter::PrepareDevice() {
  // Runs before each painter begin. An output file name turns the job into a PDF; otherwise the
  // shared setup's format, printer and file are used.
  QPrinter& p = *printer_;
  const std::string file = print_output_file();
  if (!file.empty()) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(file));
  } else {
    const QPrinter& setup = the_printer();
    p.setOutputFormat(setup.outputFormat());
    if (!setup.printerName().isEmpty()) p.setPrinterName(setup.printerName());
    p.setOutputFileName(setup.outputFileName());
  }
  // A new output format resets the resolution.
  p.setResolution(kDpi);
  p.setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  // A copy count of 0 or below sends one copy.
  p.setCopyCount(std::max(1, copies_));
  p.setDocName(printer_unicode_of(caption_));
}

// The lock is taken before the device is touched, so a second job gets kFileLocked. The lock is
// held exactly while the painter is active.
int QwiPrinter::Open() {
  if (!lock_printer()) return kFileLocked;
  PrepareDevice();
  if (!painter_.begin(printer_.get())) {
    // A printer that failed to begin stays active and refuses every later
    // change: a fresh one with the same paper takes its place.
    const QPageLayout layout = printer_->pageLayout();
    printer_ = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    printer_->setPageLayout(layout);
    printer_->setResolution(kDpi);
    // The lock goes back on failure, so a later Open can try again.
    unlock_printer();
    return kFileIoError;
  }
  painter_.setRenderHint(QPainter::Antialiasing, false);
  opened_ = true;
  page_ = 1;
  return 0;
}

// Unlocks only when the painter was active, because that is when the lock is held. The position
// goes back to the page's corner either way.
void QwiPrinter::Close() {
  if (painter_.isActive()) {
    painter_.end();
    unlock_printer();
  }
  opened_ = false;
  x_position_ = y_position_ = 0;
  x_carry_ = 0;
}

void QwiPrinter::CloseYourself(bool really) {
  QwiObj::CloseYourself(really);
  if (really) Close();
}

// On a closed printer this opens a job at page 1 and then moves on, so the first eject gives page
// 2 with page 1 left empty.
int QwiPrinter::Eject() {
  if (!opened_)
    if (const int rc = Open()) return rc;
  printer_->newPage();
  ++page_;
  x_position_ = y_position_ = 0;
  x_carry_ = 0;
  return 0;
}

// Does nothing without an active job; the position reset that follows happens only here.
void QwiPrinter::AbortPrinting() {
  if (!painter_.isActive()) return;
  printer_->abort();
  painter_.end();
  // What a PDF job wrote so far is no document.
  if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty())
    QFile::remove(printer_->outputFileName());
  unlock_printer();
  opened_ = false;
  x_position_ = y_position_ = 0;
  x_carry_ = 0;
}

// ---- print ----

int QwiPrinter::Print(const void* value) {
  // Takes a character vector or matrix; rank 3 or more is kRankError. A job is opened only after
  // these checks.
  if (!value || !qwi_is_character(value)) return kDomainError;
  const int rank = qwi_rank(value);
  if (rank > 2) return kRankError;
  const std::uint32_t n = qwi_item_count(value);
  // A matrix row ends after `cols` characters printed or gathered since the
  // last line end or put-out run (0: a vector, no rows).
  const std::uint32_t cols = rank == 2 ? ArrayImage(value).length(1) : 0;
  const auto* data = ArrayImage(value).data();
  if (!opened_)
    if (const int rc = Open()) return rc;

  const QFont font = PrintFont();
  painter_.setFont(font);
  painter_.setPen(text_colour_);
  painter_.setBackgroundMode(Qt::TransparentMode);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  const QFontMetricsF fm(font, printer_.get());
  const double ascent = fm.ascent();
  // A line height of -1 means the font's own height, rounded: 13.6 gives 14.
  const std::int32_t line_height =
      line_height_ != -1 ? line_height_ : static_cast<std::int32_t>(std::lround(fm.height()));
  // The room for lines is the page's paintable height less the top and bottom margins.
  const std::int64_t available = std::int64_t(PageSize().height()) - top_ - bottom_;
  const QPoint off = Unprintable();
  // Saved so that each line end returns to the column where this print started, not to 0.
  const std::int32_t start_x = x_position_;
  const double start_carry = x_carry_;
  std::uint32_t row_count = 0;

  // Returns the advance width of the text drawn, which output_run uses to move the position.
  auto draw_at = [&](const std::string& text) {
    // Margins and positions may be any 32-bit numbers; what reaches the
    // painter stays within what it computes with exactly.
    const double x = std::clamp(double(left_) + x_position_ + x_carry_ - off.x(), -kDrawLimit, kDrawLimit);
    const double y = std::clamp(double(top_) + y_position_ - off.y(), -kDrawLimit, kDrawLimit);
    const QString s = printer_unicode_of(text);
    painter_.drawText(QPointF(x, y + ascent), s);
    return fm.horizontalAdvance(s);
  };
  std::string run;
  // Puts out the run of proportional text; the position follows it.
  auto output_run = [&] {
    // Only proportional text (pitch -1) gathers runs. Fixed-pitch characters are drawn one by one
    // as they come.
    if (pitch_ == -1 && !run.empty()) {
      // The next run starts exactly where this one ends: the fraction of a
      // pixel the whole position leaves is carried.
      const double end = std::clamp(x_position_ + x_carry_ + draw_at(run), 0.0, 2147483647.0);
      x_position_ = static_cast<std::int32_t>(std::floor(end));
      x_carry_ = end - x_position_;
    }
    run.clear();
    row_count = 0;
  };
  auto new_page = [&] {
    printer_->newPage();
    ++page_;
  };

  for (std::uint32_t i = 0; i < n;) {
    const unsigned char c = data[i];
    // With 3 columns, after "ABC" row_count is 3, so the next pass ends the line without consuming
    // a character; i stays on the next row's first character.
    const bool row_end = cols && row_count >= cols;
    if (row_end || c == kPrintCr) {
      // A line end: a matrix row's (consuming nothing) or a carriage return's;
      // the next line starts where this print started.
      if (pitch_ == -1 && !run.empty()) draw_at(run);
      run.clear();
      row_count = 0;
      x_position_ = start_x;
      x_carry_ = start_carry;
      y_position_ =
          static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(y_position_) + line_height, 2147483647));
      if (!row_end) ++i;
    } else if (c != kPrintLf && c != kPrintLf2 && c != kPrintReturn && c != kPrintFf && c != kPrintBs && c != kPrintBs2) {
      // Turns the internal code into the display-font byte that printer_unicode_of converts.
      const char ch = static_cast<char>(fontout(c));
      if (pitch_ != -1) {
        // Spaces only advance the position; the position stays within 0 to 2147483647.
        if (ch != ' ') draw_at(std::string(1, ch));
        x_position_ =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(x_position_) + pitch_, 0, 2147483647));
        x_carry_ = 0;
      } else {
        run.push_back(ch);
      }
      ++row_count;
      ++i;
    } else {
      // A control code first draws the gathered run, so that the run lands at the position from
      // before the move.
      output_run();
      if (c == kPrintLf || c == kPrintLf2) {
        y_position_ =
            static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(y_position_) + line_height, 2147483647));
      } else if (c == kPrintReturn) {
        x_position_ = 0;
        x_carry_ = 0;
      } else if (c == kPrintBs || c == kPrintBs2) {
        // Backs up one pitch, or with proportional text the rounded width of 'M' (9.6 gives 10),
        // never below 0.
        const std::int32_t back =
            pitch_ != -1 ? pitch_ : static_cast<std::int32_t>(std::lround(fm.horizontalAdvance(QLatin1Char('M'))));
        x_position_ = std::max(0, x_position_ - back);
        x_carry_ = 0;
      } else {
        x_position_ = y_position_ = 0;
        x_carry_ = 0;
        new_page();
      }
      ++i;
    }
    if (pitch_ == -1 && run.size() >= kPrintRunLength) output_run();
    // Checked after every step. When the next line would pass the bottom margin, the page changes
    // and y returns to 0, but x is kept.
    if (std::int64_t(y_position_) + line_height > available) {
      new_page();
      y_position_ = 0;
    }
  }
  // The last run is drawn and the position left after it, so the next print goes on from there.
  output_run();
  return 0;
}

// ---- set-up ----

int QwiPrinter::Setup(const void* value, bool* ok) {
  // The value is optional. When given, it must be one integer, and only 0 or 1 are accepted.
  std::int32_t v = 0;
  if (value)
    if (const int rc = get_one_integer(value, &v)) return rc;
  QPrinter& global = the_printer();
  // The shared setup is handed this object's orientation and copies, so the dialog opens with
  // them.
  global.setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  global.setCopyCount(std::max(1, copies_));
  if (value && v != 0 && v != 1) return kDomainError;
  *ok = setup_dialog_->Execute();
  if (*ok) {
    // Once the dialog is accepted, its choice becomes this object's orientation and copies.
    landscape_ = global.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
    copies_ = global.copyCount();
    // A job under way keeps its printer; the next one takes the choice.
    if (!painter_.isActive()) {
      if (!global.printerName().isEmpty()) printer_->setPrinterName(global.printerName());
      printer_->setPageLayout(global.pageLayout());
      printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
      printer_->setCopyCount(copies_);
    }
  }
  return 0;
}

// ---- properties ----

void QwiPrinter::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {39, 3, 4, 29, 28, 21, 14, 40, 171, 172, 8, 55, 57, 58, 56, 17, 59, 127, 273, 267, 285, 284, 315, 287, 286, 320})
    flags.properties[std::size_t(id)] = 1;
}

void QwiPrinter::ValidForClass(QwiValidFlags& flags) {
  // The base object's own properties and then this class's; unlike the Picture, no visible-base
  // properties.
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

void QwiPrinter::HookCallback(int event) { QwiObj::HookCallback(event); }

int QwiPrinter::GetProperty(int id, void* result, int size) {
  double sx, sy;
  switch (id) {
    case wi_id::size:
    case wi_id::extent: {
      // The paintable page size, height first, in user units; extent passes true to
      // GetObjectScale.
      GetObjectScale(&sx, &sy, id == wi_id::extent);
      const QSize page = PageSize();
      const double v[2] = {page.height() / sy, page.width() / sx};
      return return_n_floats(result, v, 2, size);
    }
    // The caption is kept in host characters and read back in internal codes.
    case wi_id::caption: return qwi_return_text(result, size, printer_internal(caption_));
    case wi_id::winptr:
    case wi_id::handle: return return_integer_scalar(result, 0);
    case wi_id::page: return return_integer_scalar(result, page_);
    case wi_id::position: {
      GetObjectScale(&sx, &sy, false);
      const double v[2] = {y_position_ / sy, x_position_ / sx};
      return return_n_floats(result, v, 2, size);
    }
    case wi_id::margin: {
      GetObjectScale(&sx, &sy, false);
      const double v[4] = {left_ / sx, right_ / sx, top_ / sy, bottom_ / sy};
      return return_n_floats(result, v, 4, size);
    }
    case wi_id::orientation: return return_integer_scalar(result, landscape_);
    case wi_id::copies: return return_integer_scalar(result, copies_);
    case wi_id::printername: return kDomainError;
    case wi_id::printers: {
      std::vector<QwiItemImage> names;
      // Each installed printer's name, converted to font text and then to internal codes, becomes
      // one item of a nested vector.
      for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(qwi_text_image(printer_internal(unicode_to_font_text(name))));
      return qwi_return_nested(result, size, {static_cast<std::uint32_t>(names.size())}, names);
    }
    // The value -1 (proportional) is returned as is, unscaled.
    case wi_id::pitch: GetObjectScale(&sx, &sy, false); return return_float_scalar(result,
        pitch_ == -1 ? -1.0 : pitch_ / sx);
    case wi_id::lineheight:
      GetObjectScale(&sx, &sy, false);
      return return_float_scalar(result, line_height_ == -1 ? -1.0 : line_height_ / sy);
    // A second open while a job is open is kFileLocked.
    case wi_id::open: {
      if (opened_) return kFileLocked;
      if (const int rc = Open()) return rc;
      return return_empty_matrix(result);
    }
    case wi_id::close: Close(); return return_empty_matrix(result);
    case wi_id::eject:
      if (const int rc = Eject()) return rc;
      return return_empty_matrix(result);
    case wi_id::abort:
      AbortPrinting();
      // The position goes back to the corner whether or not a job was open.
      x_position_ = y_position_ = 0;
      x_carry_ = 0;
      return return_empty_matrix(result);
    // Offers this object's copy count. Once the dialog is accepted, the chosen count is kept, and
    // it reaches the printer only when no job is running.
    case wi_id::job: {
      if (!print_dialog_) return kFileIoError;
      print_dialog_->copies = copies_;
      const bool ok = print_dialog_->Execute();
      if (ok && print_dialog_) {
        copies_ = print_dialog_->copies;
        if (!painter_.isActive()) printer_->setCopyCount(std::max(1, copies_));
      }
      return return_boolean_scalar(result, ok);
    }
    case wi_id::setup: {
      bool ok = false;
      if (const int rc = Setup(nullptr, &ok)) return rc;
      return return_boolean_scalar(result, ok);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiPrinter::SetProperty(int id, const void* value) {
  double sx, sy;
  double v[4];
  int count = 0;
  switch (id) {
    // At most 510 characters, kept as host characters.
    case wi_id::caption: {
      if (!value) return kDomainError;
      char text[511];
      if (const int rc = get_translated_text(value, text, 510)) return rc;
      caption_ = text;
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (!value) return kDomainError;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      // A negative foreground colour means black. The drawing takes the same colour, so draw and
      // print agree.
      text_colour_ = fg < 0 ? QColor(Qt::black) : printer_colour_of(fg);
      if (drawing_) drawing_->SetTextColour(text_colour_);
      return 0;
    }
    case wi_id::font: {
      const int rc = QwiObj::SetProperty(id, value);
      // The base class sets font_; the drawing follows it only when that succeeded.
      if (rc == 0 && drawing_ && font_) drawing_->SetTextFont(*font_);
      return rc;
    }
    case wi_id::position:
      if (!value) return kDomainError;
      if (const int rc = get_n_floats(value, v, 2, &count)) return rc;
      if (count != 2) return kLengthError;
      GetObjectScale(&sx, &sy, false);
      // Height first, then width. Example: 2 units at scale 10 give 20 pixels. The carry is
      // dropped, so proportional text starts on a whole pixel.
      y_position_ = to_pixels(v[0], sy);
      x_position_ = to_pixels(v[1], sx);
      x_carry_ = 0;
      return 0;
    case wi_id::margin:
      if (!value) return kDomainError;
      if (const int rc = get_n_floats(value, v, 4, &count)) return rc;
      if (count != 4) return kLengthError;
      GetObjectScale(&sx, &sy, false);
      // The order is left, right, top, bottom: widths first, unlike the height-first position.
      left_ = to_pixels(v[0], sx);
      right_ = to_pixels(v[1], sx);
      top_ = to_pixels(v[2], sy);
      bottom_ = to_pixels(v[3], sy);
      return 0;
    case wi_id::orientation: {
      // Refused while a job is open, since a running job's printer is not changed.
      if (opened_) return kDomainError;
      std::int32_t flag;
      if (!value) return kDomainError;
      if (const int rc = get_one_boolean(value, &flag)) return rc;
      landscape_ = flag;
      printer_->setPageOrientation(landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait);
      return 0;
    }
    case wi_id::copies: {
      if (opened_) return kDomainError;
      std::int32_t n;
      if (!value) return kDomainError;
      if (const int rc = get_one_integer(value, &n)) return rc;
      copies_ = n;
      printer_->setCopyCount(std::max(1, n));
      return 0;
    }
    case wi_id::printername: return kDomainError;
    case wi_id::opened: {
      std::int32_t flag;
      if (!value || get_one_boolean(value, &flag)) return kDomainError;
      if (!flag) {
        Close();
        return 0;
      }
      if (opened_) return kFileLocked;
      if (const int rc = Open()) return rc;
      // Opened through the property, as every object is, it raises onOpen;
      // the open method itself raises none.
      CheckUserEvent(wi_event::onOpen);
      return 0;
    }
    case wi_id::pitch:
    case wi_id::lineheight: {
      if (!value) return kDomainError;
      if (const int rc = get_n_floats(value, v, 1, &count)) return rc;
      if (count != 1) return kLengthError;
      std::int32_t& field = id == wi_id::pitch ? pitch_ : line_height_;
      // Exactly -1 restores the automatic value. Other negatives and NaN are kDomainError; 0 is
      // accepted.
      if (v[0] == -1) {
        field = -1;
        return 0;
      }
      if (!(v[0] >= 0)) return kDomainError;
      GetObjectScale(&sx, &sy, false);
      field = to_pixels(v[0], id == wi_id::pitch ? sx : sy);
      return 0;
    }
    case wi_id::print: return Print(value);
    case wi_id::setup: {
      bool ok = false;
      if (const int rc = Setup(value, &ok)) return rc;
      // The answer, 1 when the dialog was accepted, goes to the system's result area instead of
      // being returned here.
      void* area = system()->SetQwiResult(20);
      if (!area) return kFileIoError;
      return return_boolean_scalar(area, ok);
    }
    case wi_id::draw: {
      if (!drawing_) return kNonceError;
      if (!value) return kDomainError;
      // The drawing opens a job as print does, and Draw is called with true.
      if (!opened_)
        if (const int rc = Open()) return rc;
      const int rc = drawing_->Draw(value, true);
      // What the commands did to the font and colour is the printing's too,
      // also when a list stopped part way.
      font_ = drawing_->text_font();
      text_colour_ = drawing_->text_colour();
      return rc;
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
