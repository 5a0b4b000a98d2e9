/*
 * Adapts the styled text control MRichEdit to the ⎕WI property and event calls. GetProperty and
 * SetProperty switch on the property id, pass the longer cases to private helpers and send every
 * id they do not handle to QwiVisbase. Text read from the control goes through fontin byte by
 * byte, and text written to it comes through keep_control_text. The writing_ counter is raised
 * around program-driven changes so that the change and selection callbacks set up in the
 * constructor report only user actions. The selfont pair swaps font_ with scratch_font_ so that
 * the inherited font reader and writer act on the selection's attributes.
 */
#include "host/build_profile.h"
#include "host/result_codes.h"
#include "platform/file_dialogs.h"
#include "platform/file_filters.h"
#include "wi/qwi_richedit.h"

#include <QFileDialog>
#include <QPrinter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "components/text_attributes.h"
#include "host/charset.h"
#include "host/values.h"
#include "platform/message_box.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"
#include "windows/printing.h"
#include "windows/shell_window.h"

namespace zema {

namespace {

// Style bits.
constexpr int kStyleCentre = 1, kStyleRight = 2, kMultiLine = 4, kStyleVScroll = 16, kWrap = 32, kStyleHScroll = 64, kKeepSelection = 1024,
              kStyleReadOnly = 4096, kStyleWantReturns = 8192, kBarsAlways = 65536, kStyleWantTabs = 131072;
// The control's paragraph alignments.
constexpr int kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2;
// Keywords and names read from APL: at most this many characters.
constexpr int kMaxKeyword = 259;

// Rewrites each byte of the copy through fontin, so control text reaches the workspace in its
// internal character codes.
std::string richedit_internal(std::string s) {
  for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which would be undefined.
std::string lower_text(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A keyword of at most kMaxKeyword characters, lower case (display font).
int read_keyword(const void* value, std::string* out) {
  // One byte more than kMaxKeyword, leaving room for the terminator after the longest keyword.
  char buffer[kMaxKeyword + 1];
  // A non-zero code from the reader is returned unchanged, and *out is left untouched.
  if (const int rc = get_translated_text(value, buffer, kMaxKeyword)) return rc;
  *out = lower_text(buffer);
  return 0;
}

// A file name in display-font characters as the host's path bytes: the
// characters themselves, byte for byte, as the native files name theirs.
std::string host_path(const std::string& display) { return display; }

// "Text files (*.txt)|*.txt|…" as the dialog's filter list.
QStringList dialog_filters(const char* pairs) {
  // Each byte becomes one character, so the pieces alternate between label and pattern.
  const QStringList parts = QString::fromLatin1(pairs).split(u'|');
  QStringList filters;
  // Pairs are read two at a time, and a trailing label without a pattern is dropped: "Text
  // files|*.txt|All files|*.*" gives "Text files (*.txt)" and "All files (*.*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
  return filters;
}

}  // namespace

QwiRichEdit::QwiRichEdit(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisbase(task, name, parent) {
  class_id_ = qwi_class::RichEdit;
  // The control is created inside the parent's holder widget, which becomes its Qt parent.
  auto* e = new MRichEdit(HolderFor(parent));
  e->SetSupportsStyledCopy(true);
  e->SetSupportsStyledPaste(true);
  e->SetWordWrap(true);
  e->want_returns = true;
  // Scroll-bar value 2 is the vertical bar, the same encoding GetStyleBits decodes, so the control
  // starts with only a vertical bar.
  e->SetScrollBars(2);
  // File errors inside the control are shown to the user in a message box, separately from the
  // code returned to APL.
  e->OnFileError = [](MRichEdit*, const char* message) { ShowMessageBox(message, "", 0); };
  ShowBuilt(e);
  // font_ and scratch_font_ both start as the control's own font; scratch_font_ is later
  // overwritten each time selfont is used.
  font_ = e->font();
  scratch_font_ = e->font();
  SetControl(e);
  WatchControl();
  e->OnChange = [this](MRichEdit*) { ChangeHandler(); };
  // Selection moves are reported only when onSelChange is connected and no program write is under
  // way.
  e->OnSelectionChange = [this](MRichEdit*) {
    if (!writing_ && hooked(wi_event::onSelChange)) OnSelChangeHandler();
  };
}

// Null when control_ is absent or not an MRichEdit; GetProperty and SetProperty test for this, but
// the private helpers assume a control is there.
MRichEdit* QwiRichEdit::edit() const { return dynamic_cast<MRichEdit*>(control_); }

void QwiRichEdit::ChangeHandler() {
  MRichEdit* e = edit();
  // Ignores notifications raised during program writes, and those that leave the modified flag
  // clear.
  if (!e || writing_ || !e->Modified()) return;
  // The modified flag is used as a latch: clearing it here lets the next user edit raise onChange
  // again.
  e->SetModified(false);
  if (hooked(wi_event::onChange)) CheckUserEvent(wi_event::onChange, 0, 0, 0, 0);
}

void QwiRichEdit::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::text,       wi_id::seltext,    wi_id::selection, wi_id::style,     wi_id::border,     wi_id::selcolor,
        wi_id::selfont,    wi_id::selstyle,   wi_id::selalign,  wi_id::selbullet, wi_id::selindents, wi_id::seltabs,
        wi_id::canundo,    wi_id::font,       wi_id::limit,     wi_id::linecount, wi_id::range,      wi_id::clear,
        wi_id::cut,        wi_id::copy,       wi_id::paste,     wi_id::undo,      wi_id::print,      wi_id::chartoline,
        wi_id::linetochar, wi_id::linelength, wi_id::save,      wi_id::load})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onChange, wi_event::onSelChange}) flags.events[std::size_t(ev)] = 1;
}

void QwiRichEdit::ValidForClass(QwiValidFlags& flags) {
  // The base class's set comes first, then the RichEdit additions are merged in.
  QwiVisbase::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

void QwiRichEdit::HookCallback(int event) {
  // These events are connected by this class itself; any other event goes to QwiVisbase.
  switch (event) {
    case wi_event::onFocus:
    case wi_event::onUnFocus:
    case wi_event::onKeyDown:
    case wi_event::onKeyUp:
    case wi_event::onKeyPress:
    case wi_event::onChange:
    case wi_event::onSelChange: Hook(event); break;
    default: QwiVisbase::HookCallback(event);
  }
}

// ---- reading ----

int QwiRichEdit::GetStyleBits(void* result) const {
  MRichEdit* e = edit();
  std::int32_t v = 0;
  // Alignment of the paragraph at the selection; only centre and right set bits, so left gives
  // neither.
  const int align = e->Paragraph()->Alignment();
  if (align == kAlignCentre) v |= kStyleCentre;
  if (align == kAlignRight) v |= kStyleRight;
  // The control is reported as multi-line whenever it wraps or takes Return keys as text.
  if (e->WordWrap() || e->want_returns) v |= kMultiLine;
  // Scroll-bar bit 2 is vertical and bit 1 horizontal, the same encoding SetStyleBits writes.
  if (e->ScrollBars() & 2) v |= kStyleVScroll;
  if (e->WordWrap()) v |= kWrap;
  if (e->ScrollBars() & 1) v |= kStyleHScroll;
  if (!e->HideSelection()) v |= kKeepSelection;
  if (e->ReadOnly()) v |= kStyleReadOnly;
  if (e->want_returns) v |= kStyleWantReturns;
  if (!e->HideScrollBars()) v |= kBarsAlways;
  if (e->want_tabs) v |= kStyleWantTabs;
  return return_integer_scalar(result, v);
}

// Converts pixels to units by dividing by the horizontal scale for every value, indents and tabs
// alike: at h = 2, 30 pixels become 15 units. n must not exceed kMaxTabs.
int QwiRichEdit::ReturnUnits(void* result, int size, const int* pixels, int n) {
  double h, v;
  GetObjectScale(&h, &v, false);
  double units[ParagraphInfo::kMaxTabs];
  for (int i = 0; i < n; ++i) units[i] = pixels[i] / h;
  return return_n_floats(result, units, n, size);
}

int QwiRichEdit::GetSelFont(void* result, int size) {
  // The selection's attributes are first copied into the scratch font.
  edit()->SelAttributes()->AssignTo(scratch_font_);
  std::optional<QFont> own = std::move(font_);
  font_ = scratch_font_;
  const int rc = QwiObj::GetProperty(21, result, size);
  font_ = std::move(own);
  return rc;
}

int QwiRichEdit::GetProperty(int id, void* result, int size) {
  MRichEdit* e = edit();
  if (!e) return QwiVisbase::GetProperty(id, result, size);
  // Any std::bad_alloc raised by the reads or methods below becomes kFileIoError.
  try {
    switch (id) {
      case wi_id::text: return qwi_return_text(result, size, richedit_internal(e->Text()));
      case wi_id::seltext: return qwi_return_text(result, size, richedit_internal(e->SelText()));
      // Start and length, both 0-origin character counts.
      case wi_id::selection: return return_integer_pair(result, e->SelStart(), e->SelLength());
      case wi_id::style: return GetStyleBits(result);
      case wi_id::border: return return_boolean_scalar(result, e->BorderStyle() != 0);
      case wi_id::selcolor: return return_integer_scalar(result, e->SelAttributes()->Color());
      case wi_id::selfont: return GetSelFont(result, size);
      case wi_id::selstyle: {
        const MTextAttributes& a = *e->SelAttributes();
        const int face = a.Style();
        // Order: bold, italic, underline, strikeout, protected. This is the same order SetSelStyle
        // reads.
        const bool bits[5] = {(face & face_bold) != 0, (face & face_italic) != 0, (face & face_underline) != 0,
                              (face & face_strikeout) != 0, a.Protected() != 0};
        return qwi_return_booleans(result, size, bits, 5);
      }
      case wi_id::selalign: {
        const int a = e->Paragraph()->Alignment();
        // Reads spell "center"; writes accept both "center" and "centre".
        return qwi_return_text(result, size, richedit_internal(a == kAlignRight ? "right" : a == kAlignCentre ? "center" : "left"));
      }
      // Only numbering value 1 reads as "bullet"; any other value reads as "none".
      case wi_id::selbullet: return qwi_return_text(result, size,
          richedit_internal(e->Paragraph()->Numbering() == 1 ? "bullet" : "none"));
      case wi_id::selindents: {
        const MParaAttributes& p = *e->Paragraph();
        // Left, first-line and right indents, in the order SetSelIndents takes them.
        const int px[3] = {p.LeftIndent(), p.FirstIndent(), p.RightIndent()};
        return ReturnUnits(result, size, px, 3);
      }
      case wi_id::seltabs: {
        const MParaAttributes& p = *e->Paragraph();
        int px[ParagraphInfo::kMaxTabs];
        const int n = p.TabCount();
        // Copies the paragraph's tab stops into a buffer sized kMaxTabs.
        for (int i = 0; i < n; ++i) px[i] = p.Tab(i);
        return ReturnUnits(result, size, px, n);
      }
      case wi_id::canundo: return return_boolean_scalar(result, e->CanUndo());
      case wi_id::limit: return return_integer_scalar(result, e->MaxLength());
      case wi_id::linecount: return return_integer_scalar(result, e->GetLineCount());
      case wi_id::range: {
        const int first = e->GetFirstVisibleLine(), last = e->GetLastVisibleLine();
        return return_integer_pair(result, first, std::max(0, last - first + 1));
      }
      case wi_id::rtf:
      // RTF text is refused with kDomainError for both reads and writes.
      case wi_id::selrtf: return kDomainError;
      case wi_id::clear:
      case wi_id::copy:
      case wi_id::cut:
      case wi_id::paste:
      case wi_id::undo: {
        // Methods run as reads. writing_ keeps the callbacks quiet, and the modified flag is
        // restored afterwards so the method never counts as a user change.
        ++writing_;
        const bool was_modified = e->Modified();
        switch (id) {
          case wi_id::clear: e->ClearSelection(); break;
          case wi_id::copy: e->CopyToClipboard(); break;
          case wi_id::cut: e->CutToClipboard(); break;
          case wi_id::paste: e->PasteFromClipboard(); break;
          default: e->Undo(); break;
        }
        e->SetModified(was_modified);
        --writing_;
        return return_empty_matrix(result);
      }
      case wi_id::print:
        // A read of print titles the job with the object's name.
        if (const int rc = Print(std::string(name()))) return rc;
        return return_empty_matrix(result);
      case wi_id::save:
      case wi_id::load:
        // An empty name opens a dialog; a cancelled dialog returns 0, so the result is still an
        // empty matrix.
        if (const int rc = id == wi_id::save ? Save("") : Load("")) return rc;
        return return_empty_matrix(result);
      default: return QwiVisbase::GetProperty(id, result, size);
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

// ---- writing ----

int QwiRichEdit::SetText(const void* value, bool selection_only) {
  // The text is allocated by keep_control_text and freed with std::free on both the success and
  // failure paths.
  char* text = nullptr;
  if (const int rc = keep_control_text(value, &text)) return rc;
  MRichEdit* e = edit();
  // The counter is raised before the write so ChangeHandler ignores the change notification it
  // causes.
  ++writing_;
  try {
    // Both writes insert in the typing style, as typing and pasting do: a
    // replaced selection does not lend its style to the new characters.
    if (selection_only) e->SetSelText(text);
    else e->SetTextBuf(text);
  } catch (const std::bad_alloc&) {
    // On failure the counter is lowered and the buffer freed before returning.
    --writing_;
    std::free(text);
    return kFileIoError;
  }
  // A program write leaves the control unmodified, and its undo history is dropped.
  e->SetModified(false);
  e->ForgetUndo();
  --writing_;
  std::free(text);
  return 0;
}

int QwiRichEdit::SetStyleBits(const void* value) {
  std::int32_t v;
  if (const int rc = get_one_integer(value, &v)) return rc;
  MRichEdit* e = edit();
  // The low two bits select alignment (1 centre, 2 right, 0 left); 3 leaves alignment unchanged.
  // For example, 6 & 3 = 2 gives right.
  if ((v & 3) != 3) e->SetAlignment((v & 3) == 1 ? kAlignCentre : (v & 3) == 2 ? kAlignRight : kAlignLeft);
  // Wrapping needs both bits: 36 (4+32) wraps, while 32 alone does not.
  e->SetWordWrap((v & kMultiLine) && (v & kWrap));
  // Horizontal adds 1 and vertical adds 2: 80 (64+16) gives 3, both bars.
  e->SetScrollBars(((v & kStyleHScroll) ? 1 : 0) + ((v & kStyleVScroll) ? 2 : 0));
  e->SetHideSelection(!(v & kKeepSelection));
  e->SetReadOnly(v & kStyleReadOnly);
  e->want_returns = (v & kStyleWantReturns) != 0;
  e->SetHideScrollBars(!(v & kBarsAlways));
  e->want_tabs = (v & kStyleWantTabs) != 0;
  return 0;
}

int QwiRichEdit::SetSelStyle(const void* value) {
  std::int32_t items[5];
  int n = 0;
  // Up to five items; fewer are accepted, and the missing ones leave their attribute alone.
  if (const int rc = get_n_integers(value, items, 5, &n)) return rc;
  // Each item must be ¯1, 0 or 1; ¯1 means leave unchanged.
  for (int i = 0; i < n; ++i)
    if (items[i] < -1 || items[i] > 1) return kDomainError;
  MTextAttributes& a = *edit()->SelAttributes();
  int face = a.Style();
  constexpr int kFaces[4] = {face_bold, face_italic, face_underline, face_strikeout};
  // The first four items set or clear face bits; the fifth item is handled separately as the
  // protected flag.
  for (int i = 0; i < std::min(n, 4); ++i) {
    if (items[i] == 1) face |= kFaces[i];
    else if (items[i] == 0) face &= ~kFaces[i];
  }
  // The style is written only when some bit actually changed.
  if (face != a.Style()) a.SetStyle(face);
  // The protected flag changes only when a fifth item is given and is not ¯1.
  if (n == 5 && items[4] != -1) a.SetProtected(items[4] == 1);
  return 0;
}

int QwiRichEdit::SetSelFont(const void* value) {
  MRichEdit* e = edit();
  e->SelAttributes()->AssignTo(scratch_font_);
  // The common writer changes font_ and the control's font: both are held
  // off while it works on the scratch font.
  std::optional<QFont> own = std::move(font_);
  QObject* control = control_;
  font_ = scratch_font_;
  control_ = nullptr;
  const int rc = QwiObj::SetProperty(21, value);
  // On success the scratch font keeps the font the writer built.
  if (rc == 0) scratch_font_ = *font_;
  control_ = control;
  font_ = std::move(own);
  if (rc) return rc;
  QFont f = scratch_font_;
  // A font with no point size, such as one sized in pixels, gets the point size it resolves to, at
  // least 1.
  if (f.pointSize() <= 0) f.setPointSize(std::max(1, QFontInfo(f).pointSize()));
  // The new font is applied with the selection's existing colour kept.
  e->SelAttributes()->Assign(f, e->SelAttributes()->Color());
  return 0;
}

int QwiRichEdit::SetSelIndents(const void* value) {
  // Room for four values; any count other than three gives kLengthError.
  double units[4];
  int n = 0;
  if (const int rc = get_n_floats(value, units, 4, &n)) return rc;
  if (n != 3) return kLengthError;
  double h, v;
  GetObjectScale(&h, &v, false);
  int px[3];
  for (int i = 0; i < 3; ++i) {
    // The check rejects NaN and any magnitude of 1e9 pixels or more before the cast. The cast
    // truncates toward zero: 2.5 units at h = 3 gives 7.5, which becomes 7.
    const double p = units[i] * h;
    if (!(std::fabs(p) < 1e9)) return kDomainError;
    px[i] = static_cast<int>(p);
  }
  MParaAttributes& p = *edit()->Paragraph();
  // Redraw is held off across the three writes, restored to its previous state, and followed by a
  // single repaint.
  const bool was = edit()->SetRedraw(false);
  p.SetLeftIndent(px[0]);
  p.SetFirstIndent(px[1]);
  p.SetRightIndent(px[2]);
  edit()->SetRedraw(was);
  edit()->update();
  return 0;
}

int QwiRichEdit::SetSelTabs(const void* value) {
  double units[ParagraphInfo::kMaxTabs];
  int n = 0;
  // At most kMaxTabs stops; an empty value clears all tabs.
  if (const int rc = get_n_floats(value, units, ParagraphInfo::kMaxTabs, &n)) return rc;
  double h, v;
  GetObjectScale(&h, &v, false);
  int px[ParagraphInfo::kMaxTabs];
  for (int i = 0; i < n; ++i) {
    const double p = units[i] * h;
    if (!(std::fabs(p) < 1e9)) return kDomainError;
    px[i] = static_cast<int>(p);
  }
  MParaAttributes& p = *edit()->Paragraph();
  // Existing stops are dropped first, so the list given replaces them rather than merging with
  // them.
  p.SetTabCount(0);
  for (int i = 0; i < n; ++i) p.SetTab(i, px[i]);
  return 0;
}

int QwiRichEdit::LineArithmetic(int id, const void* value) {
  std::int32_t n;
  std::int32_t items[1];
  int count = 0;
  if (const int rc = get_n_integers(value, items, 1, &count)) return rc;
  // Exactly one integer is required.
  if (count != 1) return kLengthError;
  n = items[0];
  MRichEdit* e = edit();
  std::int32_t answer;
  // Negative character positions are clamped to 0; line numbers go to the control as given.
  if (id == wi_id::chartoline) answer = e->CharToLineNum(std::max(0, n));
  else if (id == wi_id::linetochar) answer = e->LineToChar(n);
  else answer = e->LineLength(n);
  // The answer goes into the System object's result area rather than a property result; no area
  // gives kFileIoError.
  void* area = system()->SetQwiResult(20);
  if (!area) return kFileIoError;
  return return_integer_scalar(area, answer);
}

int QwiRichEdit::Load(const std::string& name) {
  MRichEdit* e = edit();
  std::string path = host_path(name);
  // An empty name means the user picks the file, from text, RTF or all-files filters.
  if (name.empty()) {
    QFileDialog dialog(e->parentWidget());
    list_files_by_name(&dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    set_file_dialog_filters(&dialog, std::string("Text files (*.txt)|*.txt|Rich Text files (*.rtf)|*.rtf|All files|") +
                                         build_profile().all_files_pattern);
    // Cancelling, or accepting with no file, returns 0 and loads nothing.
    if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    path = file_name_from_dialog(dialog.selectedFiles().first());
  }
  // The load runs under writing_. Whether or not it succeeds, the modified flag is cleared and
  // undo is dropped.
  ++writing_;
  const bool ok = e->LoadFromFile(path);
  e->SetModified(false);
  e->ForgetUndo();
  --writing_;
  return ok ? 0 : kFileIoError;
}

int QwiRichEdit::Save(const std::string& name) {
  MRichEdit* e = edit();
  std::string path = host_path(name);
  if (name.empty()) {
    QFileDialog dialog(e->parentWidget());
    list_files_by_name(&dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Unlike Load, the filter list here is fixed. The default suffix adds ".txt" to a typed name
    // that has none.
    dialog.setNameFilters(dialog_filters("Text files|*.txt|All files|*.*"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
    path = file_name_from_dialog(dialog.selectedFiles().first());
  }
  // Saving does not change the text, so no writing_ guard is needed.
  return e->SaveTextToFile(path) ? 0 : kFileIoError;
}

int QwiRichEdit::Print(const std::string& title) {
  // The printer is taken for the job or refused at once, never waited for.
  if (!lock_printer()) return kFileIoError;
  QPrinter printer(QPrinter::HighResolution);
  const std::string file = print_output_file();
  // An output file name sends the job to a PDF. Otherwise the configured printer's format, name,
  // output file and layout are copied. If neither is available, the job is refused.
  if (!file.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
  } else if (printer_available()) {
    const QPrinter& setup = the_printer();
    printer.setOutputFormat(setup.outputFormat());
    printer.setPrinterName(setup.printerName());
    printer.setOutputFileName(setup.outputFileName());
    printer.setPageLayout(setup.pageLayout());
  } else {
    unlock_printer();
    return kFileIoError;
  }
  std::string display = title;
  // The title is converted back byte by byte with fontout, then to Unicode for the print job.
  for (char& c : display) c = static_cast<char>(fontout(static_cast<unsigned char>(c)));
  edit()->Print(font_text_to_unicode(display).toStdString(), &printer);
  unlock_printer();
  return 0;
}

int QwiRichEdit::SetProperty(int id, const void* value) {
  MRichEdit* e = edit();
  if (!e) return QwiVisbase::SetProperty(id, value);
  // Colour and font handle a missing value themselves.
  const bool takes_value = id != wi_id::color && id != wi_id::font;
  // A missing value is allowed for print, save and load, which use a default title or a dialog.
  // For the listed ids it gives kDomainError; any other id falls through.
  if (takes_value && !value && id != wi_id::print && id != wi_id::save && id != wi_id::load) {
    switch (id) {
      case wi_id::text:
      case wi_id::seltext:
      case wi_id::selection:
      case wi_id::style:
      case wi_id::border:
      case wi_id::selcolor:
      case wi_id::selfont:
      case wi_id::selstyle:
      case wi_id::selalign:
      case wi_id::selbullet:
      case wi_id::selindents:
      case wi_id::seltabs:
      case wi_id::limit: case wi_id::chartoline: case wi_id::linetochar: case wi_id::linelength: return kDomainError;
      default: break;
    }
  }
  try {
    switch (id) {
      case wi_id::text:
      case wi_id::seltext: return SetText(value, id == wi_id::seltext);
      case wi_id::selection: {
        std::int32_t v[2];
        int count = 0;
        if (const int rc = get_n_integers(value, v, 2, &count)) return rc;
        // A start is required; the length is optional and defaults to 0.
        if (count == 0) return kLengthError;  // as an Edit: a start is needed
        // The length loses its sign bit, so ¯1 selects through to the end.
        const std::int64_t length = count < 2 ? 0 : (v[1] & 0x7FFFFFFF);
        // The start is clamped into 0 to the text length.
        const int start = std::clamp(v[0], 0, e->length());
        e->SetSelectionRange(start, static_cast<int>(std::min<std::int64_t>(start + length, e->length())));
        return 0;
      }
      case wi_id::style: return SetStyleBits(value);
      case wi_id::border: {
        std::int32_t v;
        if (const int rc = get_one_boolean(value, &v)) return rc;
        // Any non-zero boolean turns the border on.
        e->SetBorderStyle(v);
        return 0;
      }
      case wi_id::color: {
        std::int32_t fg, bg;
        if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
        const bool was = e->SetRedraw(false);
        // Colours the whole text, then the zero-length range at the caret, so that new typing uses
        // the same colour. A negative foreground becomes 0.
        e->SetTextColour(0, e->length(), fg < 0 ? 0 : fg);
        e->SetTextColour(e->Caret(), 0, fg < 0 ? 0 : fg);
        e->SetRedraw(was);
        // A negative background becomes 0xFFFFFF, which is white.
        e->SetColor(bg < 0 ? 0xFFFFFF : bg);
        return 0;
      }
      case wi_id::font: {
        // The base class writes font_ first; its result is then copied onto the text.
        if (const int rc = QwiVisbase::SetProperty(id, value)) return rc;
        QFont f = *font_;
        if (f.pointSize() <= 0) f.setPointSize(std::max(1, QFontInfo(f).pointSize()));
        const int ss = e->SelStart(), se = ss + e->SelLength();
        const bool was = e->SetRedraw(false);
        // Two ranges are written: the whole text, and the empty range at the caret that sets the
        // typing style.
        for (const auto& [start, count] : {std::pair{0, e->length()}, std::pair{e->Caret(), 0}}) {
          e->SetTextFontName(start, count, f.family().toStdString());
          e->SetTextFontPointSize(start, count, f.pointSize());
          const int face = (f.bold() ? face_bold : 0) | (f.italic() ? face_italic : 0) |
                           (f.underline() ? face_underline : 0) | (f.strikeOut() ? face_strikeout : 0);
          e->SetTextStyle(start, count, face);
        }
        // The selection saved before the range writes is put back.
        e->SetSelectionRange(ss, se);
        e->SetRedraw(was);
        e->update();
        return 0;
      }
      case wi_id::selcolor: {
        std::int32_t fg, bg;
        if (const int rc = get_colour_values(value, &fg, &bg)) return rc;
        // A foreground of -3 leaves the colour alone; other negative values become 0.
        if (fg != -3) e->SelAttributes()->SetColor(fg < 0 ? 0 : fg);
        return 0;
      }
      case wi_id::selfont: return SetSelFont(value);
      case wi_id::selstyle: return SetSelStyle(value);
      case wi_id::selalign: {
        std::string k;
        if (const int rc = read_keyword(value, &k)) return rc;
        int a;
        // The keyword has been lowered, so "Left" and "LEFT" are accepted too.
        if (k == "left") a = kAlignLeft;
        else if (k == "right") a = kAlignRight;
        else if (k == "center" || k == "centre") a = kAlignCentre;
        else return kDomainError;
        e->Paragraph()->SetAlignment(a);
        return 0;
      }
      case wi_id::selbullet: {
        std::int32_t bullet;
        // A character value must be "none" or "bullet" in any case; any other value is read as a
        // boolean.
        if (qwi_is_character(value)) {
          std::string k;
          if (const int rc = read_keyword(value, &k)) return rc;
          if (k != "none" && k != "bullet") return kDomainError;
          bullet = k == "bullet";
        } else if (const int rc = get_one_boolean(value, &bullet)) {
          return rc;
        }
        e->Paragraph()->SetNumbering(bullet);
        return 0;
      }
      case wi_id::selindents: return SetSelIndents(value);
      case wi_id::seltabs: return SetSelTabs(value);
      case wi_id::limit: {
        std::int32_t v;
        if (const int rc = get_one_integer(value, &v)) return rc;
        e->SetMaxLength(v);
        return 0;
      }
      case wi_id::rtf:
      case wi_id::selrtf: return kDomainError;
      case wi_id::print: {
        // Without a value the object's name is the title. Otherwise the raw text is used, and
        // Print converts it with fontout.
        if (!value) return Print(std::string(name()));
        char title[kMaxKeyword + 1];
        if (const int rc = get_raw_text(value, title, kMaxKeyword)) return rc;
        return Print(title);
      }
      case wi_id::chartoline:
      case wi_id::linetochar:
      case wi_id::linelength: return LineArithmetic(id, value);
      case wi_id::load: {
        // Without a value a dialog picks the file.
        if (!value) return Load("");
        char name[kMaxKeyword + 1];
        if (const int rc = get_translated_text(value, name, kMaxKeyword)) return rc;
        return Load(name);
      }
      case wi_id::save: {
        if (!value) return Save("");
        char name[kMaxKeyword + 1];
        // A nested value must be a pair of a name and a kind from 0 to 2. The kind is checked but
        // not passed to Save.
        if (qwi_is_nested(value)) {
          if (qwi_rank(value) != 1 || qwi_item_count(value) != 2) return kLengthError;
          if (const int rc = get_translated_text(qwi_nested_item(value, 0), name, kMaxKeyword)) return rc;
          std::int32_t kind;
          if (const int rc = get_one_integer(qwi_nested_item(value, 1), &kind)) return rc;
          if (kind < 0 || kind > 2) return kDomainError;
        } else if (const int rc = get_translated_text(value, name, kMaxKeyword)) {
          return rc;
        }
        return Save(name);
      }
      default: return QwiVisbase::SetProperty(id, value);
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

}  // namespace zema
