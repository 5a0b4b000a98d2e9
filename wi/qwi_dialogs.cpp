/*
 * Implements the ⎕WI dialog objects: a message box, open and save file dialogs, a directory
 * chooser, a colour chooser and a font chooser. Each object only stores what SetProperty writes.
 * It runs its dialog when its `show` property is read and returns the result of that run from the
 * read: the pressed button for the message box, 1 or 0 for the others. An accepted run also writes
 * the dialog's outcome back into the object's fields, where later reads find it. Texts are kept in
 * display-font form and turned into Unicode only when a dialog is built. File dialogs keep the ⎕WI
 * style bits as qwi_file_option flags, and TFileDialog applies those flags' checks before it lets
 * the dialog close.
 */
#include "wi/qwi_dialogs.h"

#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QLayout>
#include <QRegularExpression>

#include <new>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/values.h"
#include "platform/file_dialogs.h"
#include "platform/message_box.h"
#include "wi/property_ids.h"
#include "wi/value_forms.h"
#include "windows/shell_window.h"

namespace zema {

// Qualified always: a file dialog has options of its own by some of these names.
namespace opt = qwi_file_option;

namespace {

// The largest text that the caption, file, default and filter writes accept.
constexpr int kMaxDialogText = 1022;

// Reads a text of at most `max` characters into `*out` (display-font
// text): 0, or the text reader's code with `*out` unchanged.
int dialog_read_text(const void* value, std::string* out, int max) {
  if (!value) return kDomainError;
  // One more than `max` for the terminating null.
  std::vector<char> t(static_cast<std::size_t>(max) + 1);
  if (const int rc = get_translated_text(value, t.data(), max)) return rc;
  *out = t.data();
  return 0;
}

// Reads a text of any length: the buffer is as large as the whole value,
// which holds every character it can have. 68 when it cannot be had.
int read_any_text(const void* value, std::string* out) {
  if (!value) return kDomainError;
  const std::uint32_t room = qwi_value_size(value);
  try {
    std::vector<char> t(room);
    // Reading at most room − 1 characters keeps the last byte for the terminator.
    if (const int rc = get_translated_text(value, t.data(), static_cast<int>(room) - 1)) return rc;
    *out = t.data();
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
  return 0;
}

// Used for the nested `file` result, so each name is returned in the same internal form as the
// other text reads.
std::string internal_text(std::string_view font_text) {
  std::string s(font_text);
  for (char& c : s) c = static_cast<char>(fontin(static_cast<unsigned char>(c)));
  return s;
}

// The number holds red in its low byte, green in the next and blue in the third. For example, 255
// is pure red. Negative numbers give black.
QColor colour_of(std::int32_t c) {
  if (c < 0) return QColor(0, 0, 0);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// The inverse of colour_of: QColor(255,128,0) gives 255 + 128×256 = 33023.
std::int32_t number_of(const QColor& c) { return c.red() + c.green() * 256 + c.blue() * 65536; }

// The message box flags of the ⎕WI numbers, by number.
constexpr unsigned kStyleFlags[] = {0, 1, 5, 4, 3, 2};     // style 0–5
constexpr unsigned kIconFlags[] = {0, 16, 48, 64, 32};     // icon ¯1–3
constexpr unsigned kDefaultFlags[] = {0, 256, 512, 768};   // default 1–4

// Reverse lookup for reads. Icon flags 48 sit at index 2, so the read gives −1 + 2 = 1. Flags
// found in no entry read as the first number.
template <std::size_t N>
int number_for(const unsigned (&table)[N], unsigned flags, int first) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == flags) return first + static_cast<int>(i);
  return first;
}

}  // namespace

// ---- MsgBox ----

QwiMsgBox::QwiMsgBox(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::MsgBox;
}

void QwiMsgBox::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::text, wi_id::caption, wi_id::style, wi_id::icon, wi_id::default_, wi_id::show})
    flags.properties[std::size_t(id)] = 1;
}

// Marks the base object's properties, then this class's.
void QwiMsgBox::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiMsgBox::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::text: return return_translated_text(result, text_.c_str(), size);
    case wi_id::caption: return return_translated_text(result, caption_.c_str(), size);
    case wi_id::style: return return_integer_scalar(result, number_for(kStyleFlags, buttons_, 0));
    case wi_id::icon: return return_integer_scalar(result, number_for(kIconFlags, icon_, -1));
    case wi_id::default_: return return_integer_scalar(result, number_for(kDefaultFlags, default_, 1));
    case wi_id::show: {
      // Every read of `show` runs the box again. The texts are converted to Unicode and handed
      // over as UTF-8.
      const int pressed = ShowMessageBox(font_text_to_unicode(text_).toStdString(),
                                         font_text_to_unicode(caption_).toStdString(), flags());
      return return_integer_scalar(result, pressed);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiMsgBox::SetProperty(int id, const void* value) {
  std::int32_t v;
  switch (id) {
    // Text and caption have no length bound beyond the size of the value.
    case wi_id::text: return read_any_text(value, &text_);
    case wi_id::caption: return read_any_text(value, &caption_);
    case wi_id::style:
      if (!value || get_one_integer(value, &v) || v < 0 || v > 5) return kDomainError;
      buttons_ = kStyleFlags[v];
      return 0;
    case wi_id::icon:
      if (!value || get_one_integer(value, &v) || v < -1 || v > 3) return kDomainError;
      // Icon ¯1 to 3 maps to indexes 0 to 4; the default's 1 to 4 maps to 0 to 3 below.
      icon_ = kIconFlags[v + 1];
      return 0;
    case wi_id::default_:
      if (!value || get_one_integer(value, &v) || v < 1 || v > 4) return kDomainError;
      default_ = kDefaultFlags[v - 1];
      return 0;
    default: return QwiObj::SetProperty(id, value);
  }
}

// ---- the file dialogs ----

QStringList qwi_name_filters(const std::string& filter) {
  QStringList parts = font_text_to_unicode(filter).split(QLatin1Char('|'));
  QStringList out;
  // Splitting an empty text yields one empty part, which would otherwise become the entry "* (*)".
  if (filter.empty()) return out;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
    QStringList list;
    for (const QString& p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!p.trimmed().isEmpty()) list.push_back(p.trimmed());
    if (list.isEmpty()) list.push_back(QStringLiteral("*"));
    const QString joined = list.join(QLatin1Char(' '));
    // The patterns in brackets at the end are read by the dialog and not
    // shown (TFileDialog hides them): without a description they are
    // shown too.
    out.push_back((description.isEmpty() ? joined : description) + QStringLiteral(" (") + joined + QLatin1Char(')'));
  }
  return out;
}

namespace {

// The position of the dialog's chosen filter in `filters`: the list shows
// each without its bracketed patterns, and the dialog answers what it shows.
qsizetype filter_position(const QStringList& filters, const QString& chosen) {
  // Captures the description before a final bracketed pattern list. "Text (*.txt *.doc)" captures
  // "Text ", which after simplified() equals the "Text" the dialog reports.
  static const QRegularExpression details(QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
  for (qsizetype i = 0; i < filters.size(); ++i) {
    if (filters[i] == chosen) return i;
    const QRegularExpressionMatch m = details.match(filters[i]);
    if (m.hasMatch() && m.captured(1).simplified() == chosen) return i;
  }
  return -1;
}

}  // namespace

// Save dialogs accept any name. Open dialogs take many existing files under AllowMultiSelect, one
// existing file under FileMustExist, and any name otherwise.
TFileDialog::TFileDialog(QWidget* parent, bool save, unsigned options)
    : QFileDialog(parent), save_(save), options_(options) {
  list_files_by_name(this);
  // The list of file types shows each filter's description as written, not
  // the patterns qwi_name_filters adds after it for the dialog to read.
  setOption(QFileDialog::HideNameFilterDetails);
  // The questions are put by accept() below, through the message box hook.
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) setFileMode(QFileDialog::AnyFile);
  else if (options & opt::AllowMultiSelect) setFileMode(QFileDialog::ExistingFiles);
  else setFileMode((options & opt::FileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!save && !(options & opt::HideReadOnly)) {
    // Owned by the dialog through its parent. It exists only for open dialogs without
    // HideReadOnly, and read_only_box() gives null otherwise.
    read_only_ = new QCheckBox(tr("Open as read-only"), this);
    read_only_->setObjectName(QStringLiteral("readOnly"));
    read_only_->setChecked(options & opt::ReadOnly);
    // In a grid layout the box takes a new bottom row spanning every column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(read_only_, grid->rowCount(), 0, 1, -1);
    else if (layout()) layout()->addWidget(read_only_);
  }
  setSizeGripEnabled(options & opt::EnableSizing);
}

// A rejected choice shows a message and returns without closing, so the user can choose again.
void TFileDialog::accept() {
  const QStringList files = selectedFiles();
  // With nothing chosen the dialog simply stays open.
  if (files.isEmpty()) return;
  const QString title = windowTitle();
  const auto tell = [&title](const QString& text) {
    ShowMessageBox(text.toStdString(), title.toStdString(), 48);
  };
  // A single chosen folder is entered rather than accepted.
  if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
    setDirectory(files.first());
    return;
  }
  for (const QString& f : files) {
    const QFileInfo info(f);
    if ((options_ & opt::PathMustExist) && !info.absoluteDir().exists()) {
      tell(tr("%1\nPath does not exist.").arg(info.absolutePath()));
      return;
    }
    if (!info.exists() && (fileMode() == QFileDialog::ExistingFile || fileMode() == QFileDialog::ExistingFiles)) {
      tell(tr("%1\nFile not found.").arg(info.fileName()));
      return;
    }
  }
  // Only the first chosen file is checked for overwriting, and anything but a yes answer keeps the
  // dialog open.
  if (save_ && (options_ & opt::OverwritePrompt) && QFileInfo::exists(files.first())) {
    const QString q = tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(files.first()).fileName());
    if (ShowMessageBox(q.toStdString(), title.toStdString(), 4 | 48 | 256) != MB_YES) return;
  }
  QDialog::accept();
}

QwiDlgFile::QwiDlgFile(APLTask* task, std::string_view name, QwiObj* parent, bool save)
    : QwiObj(task, name, parent), save_(save) {}

QwiDlgOpen::QwiDlgOpen(APLTask* task, std::string_view name, QwiObj* parent) : QwiDlgFile(task, name, parent, false) {
  class_id_ = qwi_class::OpenFile;
}

QwiDlgSave::QwiDlgSave(APLTask* task, std::string_view name, QwiObj* parent) : QwiDlgFile(task, name, parent, true) {
  class_id_ = qwi_class::SaveFile;
}

void QwiDlgFile::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id :
       {wi_id::style, wi_id::file, wi_id::caption, wi_id::filter, wi_id::filterindex, wi_id::default_, wi_id::show})
    flags.properties[std::size_t(id)] = 1;
}

void QwiDlgFile::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

// The inverse of the `style` write. Writing 37 (1+4+32) to an open dialog sets multi-select and
// must-exist, keeps sizing and shows the read-only box, and reads back as 37. Bits that the
// dialog's kind ignores are lost, so a save dialog written 1 reads 0.
int QwiDlgFile::Style() const {
  int s = 0;
  if (!(options_ & opt::EnableSizing)) s |= 2;
  if (save_) {
    if (options_ & opt::OverwritePrompt) s |= 4;
  } else {
    if (options_ & opt::AllowMultiSelect) s |= 1;
    if (!(options_ & opt::HideReadOnly)) s |= 4;
    if (options_ & opt::ReadOnly) s |= 8;
    if (options_ & opt::FileMustExist) s |= 32;
  }
  if (options_ & opt::PathMustExist) s |= 16;
  return s;
}

// Builds a fresh dialog from the stored fields on every run. A cancelled run returns 0 and changes
// no field.
int QwiDlgFile::Show() {
  TFileDialog dialog(nullptr, save_, options_);
  dialog.setWindowTitle(font_text_to_unicode(title_));
  const QStringList filters = qwi_name_filters(filter_);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // filter_index_ counts from 1; an index outside the list is ignored, and the dialog's first
    // filter stays.
    if (filter_index_ >= 1 && filter_index_ <= filters.size()) dialog.selectNameFilter(filters[filter_index_ - 1]);
  }
  if (!default_ext_.empty()) dialog.setDefaultSuffix(font_text_to_unicode(default_ext_));
  // A name with a folder opens in that folder; else the starting folder.
  const QString name = file_name_for_dialog(file_name_);
  const QFileInfo proposed(name);
  // A proposed name with a folder opens that folder, and the initial folder is then not used.
  if (!name.isEmpty() && name.contains(QLatin1Char('/'))) dialog.setDirectory(proposed.absolutePath());
  else if (!initial_dir_.empty()) dialog.setDirectory(file_name_for_dialog(initial_dir_));
  if (!name.isEmpty()) dialog.selectFile(proposed.fileName());
  // Without sizing, the dialog is fixed at its preferred size.
  if (!(options_ & opt::EnableSizing)) dialog.setFixedSize(dialog.sizeHint());
  if (RunModal(&dialog) != QDialog::Accepted) return 0;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return 0;
  std::vector<std::string> files;
  for (const QString& f : chosen) files.push_back(file_name_from_dialog(f));
  // Every chosen file is stored, and the first also becomes the single file name.
  files_ = std::move(files);
  file_name_ = files_.front();
  if (!filters.isEmpty()) {
    const qsizetype at = filter_position(filters, dialog.selectedNameFilter());
    // The index is updated only when the chosen filter is found, and then it counts from 1.
    if (at >= 0) filter_index_ = static_cast<std::int32_t>(at + 1);
  }
  // Present only when the read-only box was shown. Its state is written back into ReadOnly, so
  // `style` bit 8 reflects the user's last choice.
  if (QCheckBox* box = dialog.read_only_box()) {
    if (box->isChecked()) options_ |= opt::ReadOnly;
    else options_ &= ~opt::ReadOnly;
  }
  return 1;
}

int QwiDlgFile::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::caption: return return_translated_text(result, title_.c_str(), size);
    case wi_id::style: return return_integer_scalar(result, Style());
    case wi_id::file: {
      // A save dialog or a single-select open dialog returns one text. A multi-select open dialog
      // returns a vector of every file from the last accepted run, with zero items before any run.
      if (save_ || !(options_ & opt::AllowMultiSelect)) return return_translated_text(result, file_name_.c_str(), size);
      std::vector<QwiItemImage> items;
      for (const std::string& f : files_) items.push_back(qwi_text_image(internal_text(f)));
      return qwi_return_nested(result, size, {static_cast<std::uint32_t>(items.size())}, items);
    }
    case wi_id::default_: return return_translated_text(result, default_ext_.c_str(), size);
    case wi_id::filter: return return_translated_text(result, filter_.c_str(), size);
    case wi_id::filterindex: return return_integer_scalar(result, filter_index_);
    case wi_id::show: return return_integer_scalar(result, Show());
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiDlgFile::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::caption: return dialog_read_text(value, &title_, kMaxDialogText);
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      unsigned o = 0;
      if (!(s & 2)) o |= opt::EnableSizing;
      if (s & 16) o |= opt::PathMustExist;
      if (save_) {
        if (s & 4) o |= opt::OverwritePrompt;
      } else {
        if (s & 1) o |= opt::AllowMultiSelect;
        if (!(s & 4)) o |= opt::HideReadOnly;
        if (s & 8) o |= opt::ReadOnly;
        if (s & 32) o |= opt::FileMustExist;
      }
      // The options are replaced as a whole, so any flag without a bit set here is cleared.
      options_ = o;
      return 0;
    }
    case wi_id::file: {
      std::string name;
      if (const int rc = dialog_read_text(value, &name, kMaxDialogText)) return rc;
      // A name ending in '/' becomes the starting folder and clears the file name. For example,
      // "work/" gives the starting folder "work/" and no file name. Any other name keeps the
      // folder that was set before.
      if (!name.empty() && name.back() == '/') {
        initial_dir_ = std::move(name);
        file_name_.clear();
      } else {
        file_name_ = std::move(name);
      }
      return 0;
    }
    case wi_id::default_: return dialog_read_text(value, &default_ext_, kMaxDialogText);
    case wi_id::filter: return dialog_read_text(value, &filter_, kMaxDialogText);
    case wi_id::filterindex: {
      std::int32_t i;
      if (!value || get_one_integer(value, &i)) return kDomainError;
      // Stored unchecked; Show ignores indexes outside the filter list.
      filter_index_ = i;
      return 0;
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

// ---- ChooseDir ----

QwiDlgDirectory::QwiDlgDirectory(APLTask* task, std::string_view name, QwiObj* parent)
    : QwiObj(task, name, parent) {
  class_id_ = qwi_class::ChooseDir;
}

void QwiDlgDirectory::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::caption, wi_id::directory, wi_id::show}) flags.properties[std::size_t(id)] = 1;
}

void QwiDlgDirectory::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiDlgDirectory::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::caption: return return_translated_text(result, caption_.c_str(), size);
    case wi_id::directory: return return_translated_text(result, directory_.c_str(), size);
    case wi_id::show: {
      // The title stays "Select Directory" until a caption has been written.
      QFileDialog dialog(nullptr, has_caption_ ? font_text_to_unicode(caption_) : QStringLiteral("Select Directory"));
      list_files_by_name(&dialog);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
      // With no directory set, the dialog starts at the root folder.
      dialog.setDirectory(directory_.empty() ? QStringLiteral("/") : file_name_for_dialog(directory_));
      int chosen = 0;
      if (RunModal(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        std::string d = file_name_from_dialog(dialog.selectedFiles().first());
        // A confirmed path shorter than 260 characters is kept, though one
        // of 259 is longer than a write of `directory` takes.
        if (d.size() < std::size_t{kMaxChosenDirectory}) {
          directory_ = std::move(d);
          chosen = 1;
        }
      }
      // A longer path gives 0 and leaves the old directory in place.
      return return_integer_scalar(result, chosen);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiDlgDirectory::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::caption: {
      if (const int rc = dialog_read_text(value, &caption_, kMaxDialogText)) return rc;
      // Set only after a successful read, so a written empty caption still replaces the default
      // title.
      has_caption_ = true;
      return 0;
    }
    // Directory writes have their own bound, kMaxDirectory, rather than kMaxDialogText.
    case wi_id::directory: return dialog_read_text(value, &directory_, kMaxDirectory);
    default: return QwiObj::SetProperty(id, value);
  }
}

// ---- ChooseColor ----

QwiDlgColour::QwiDlgColour(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::ChooseColour;
}

void QwiDlgColour::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::style, wi_id::color, wi_id::custom, wi_id::show}) flags.properties[std::size_t(id)] = 1;
}

void QwiDlgColour::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiDlgColour::GetProperty(int id, void* result, int size) {
  switch (id) {
    case wi_id::style: return kDomainError;
    case wi_id::custom:
      if (size < 80) return kWsFull;
      return qwi_return_integers(result, size, custom_.data(), 16);
    case wi_id::show: {
      QColorDialog dialog(colour_of(colour_));
      dialog.setOption(QColorDialog::DontUseNativeDialog);
      // The custom colours are one list of the application's: this
      // object's are put there for the run and taken back after it.
      for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, colour_of(custom_[std::size_t(i)]));
      // On cancel the object's custom colours stay as they were, though the application's list
      // keeps the ones put into it.
      if (RunModal(&dialog) != QDialog::Accepted) return return_integer_scalar(result, 0);
      // The chosen colour becomes both the stored colour and the foreground.
      colour_ = number_of(dialog.currentColor());
      foreground_ = colour_;
      for (int i = 0; i < 16; ++i) custom_[std::size_t(i)] = number_of(QColorDialog::customColor(i));
      return return_integer_scalar(result, 1);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiDlgColour::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::style: return kDomainError;
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      // Only the foreground is used: a negative one becomes black (0), and the background is
      // ignored.
      colour_ = fg < 0 ? 0 : fg;
      foreground_ = colour_;
      return 0;
    }
    case wi_id::custom: {
      std::int32_t items[16];
      int n = 0;
      if (!value) return kDomainError;
      if (const int rc = get_n_integers(value, items, 16, &n)) return rc;
      // Fewer than 16 values leave the rest at 0. Each value keeps only its low 24 bits, so
      // 0x1FF0000 is stored as 0xFF0000.
      custom_.fill(0);
      for (int i = 0; i < n; ++i) custom_[std::size_t(i)] = items[i] & 0xFFFFFF;
      return 0;
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

// ---- ChooseFont ----

QwiDlgFont::QwiDlgFont(APLTask* task, std::string_view name, QwiObj* parent) : QwiObj(task, name, parent) {
  class_id_ = qwi_class::ChooseFont;
  // Starts as the application's default font.
  font_ = QFont();
}

void QwiDlgFont::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::font, wi_id::style, wi_id::range, wi_id::color, wi_id::scale, wi_id::show})
    flags.properties[std::size_t(id)] = 1;
}

void QwiDlgFont::ValidForClass(QwiValidFlags& flags) {
  QwiObj::ValidAtThisLevel(flags);
  ValidAtThisLevel(flags);
}

int QwiDlgFont::GetProperty(int id, void* result, int size) {
  switch (id) {
    // Always reads 0; a write only checks that the value is one integer.
    case wi_id::style: return return_integer_scalar(result, 0);
    case wi_id::show: {
      QFontDialog dialog(*font_);
      dialog.setOption(QFontDialog::DontUseNativeDialog);
      if (RunModal(&dialog) != QDialog::Accepted) return return_integer_scalar(result, 0);
      // Only an accepted run replaces the font.
      font_ = dialog.currentFont();
      // The dialog has no colour of its own: the font keeps its colour.
      foreground_ = font_colour_;
      return return_integer_scalar(result, 1);
    }
    default: return QwiObj::GetProperty(id, result, size);
  }
}

int QwiDlgFont::SetProperty(int id, const void* value) {
  switch (id) {
    case wi_id::style: {
      std::int32_t s;
      if (!value || get_one_integer(value, &s)) return kDomainError;
      return 0;
    }
    case wi_id::color: {
      std::int32_t fg, bg;
      if (const int rc = DecodeColourProperty(value, &fg, &bg)) return rc;
      // Only the foreground is used, with a negative value becoming 0; the stored colour survives
      // later runs.
      font_colour_ = fg < 0 ? 0 : fg;
      foreground_ = font_colour_;
      return 0;
    }
    case wi_id::range: {
      double r[2];
      int n = 0;
      if (!value) return kDomainError;
      // The range is read and checked, then discarded; the reader's code is the result.
      return get_n_floats(value, r, 2, &n);
    }
    default: return QwiObj::SetProperty(id, value);
  }
}

}  // namespace zema
