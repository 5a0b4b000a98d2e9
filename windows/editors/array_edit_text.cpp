// The array editor's File menu (inserting a text file, saving as text,
// printing) and its text mode: a character array shown as text, one
// plane at a time, committed back line by line.
#include "windows/editors/array_edit_window.h"

#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "components/display_text.h"
#include "components/rich_edit.h"
#include "host/array_export.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "platform/file_dialogs.h"
#include "windows/editors/array_edit_shared.h"
#include "windows/printing.h"
#include "windows/shell.h"

namespace zema {

using namespace array_edit;

// ---------------------------------------------------------------- the File menu

namespace {

// The file types of the dialogs, "description|patterns|…" (the patterns of
// one type separated by ";"), each with the format code it chooses.
const char kImportFilter[] = "Comma-separated (*.csv)|*.csv|Tab-separated (*.tsv)|*.tsv|SYLK format (*.slk)|*.slk";
const int kImportCodes[] = {conv::kCsv, conv::kTsv, conv::kSylk};
const char kExportFilter[] =
    "ASCII text (*.txt)|*.txt|Unicode (UTF16) text (*.txt)|*.txt|Unicode (UTF8) text (*.txt)|*.txt|"
    "Comma-separated (*.csv)|*.csv|Tab-separated (*.tsv)|*.tsv|SYLK format (*.slk)|*.slk|"
    "HTML format (*.html,*.htm)|*.html;*.htm";
const int kExportCodes[] = {conv::kText, conv::kUtf16, conv::kUtf8, conv::kCsv, conv::kTsv, conv::kSylk, conv::kHtml};

// A dialog's file types: the descriptions its list shows as written, and
// the filters Qt reads (each description followed by its patterns in the
// brackets that the list then leaves out).
struct FileTypes {
  QStringList descriptions, filters;
};

// Gives `dialog` the file types of `pairs`; answers them.
FileTypes set_file_types(QFileDialog* dialog, const char* pairs) {
  FileTypes types;
  const QStringList parts = QString::fromUtf8(pairs).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    types.descriptions << parts[i];
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    types.filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setNameFilters(types.filters);
  return types;
}

// The position of the type `dialog` answers as chosen (the filter, or the
// description that its list shows), −1 when none.
int chosen_file_type(const QFileDialog& dialog, const FileTypes& types) {
  const QString chosen = dialog.selectedNameFilter();
  for (qsizetype i = 0; i < types.filters.size(); ++i)
    if (types.filters[i] == chosen || types.descriptions[i] == chosen) return int(i);
  return -1;
}

// The whole file at `path`; false when it cannot be read.
bool read_whole_file(const QString& path, std::string* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) return false;
  out->assign(bytes.constData(), std::size_t(bytes.size()));
  return true;
}

// Writes `data` as the whole file at `path`: the bytes written.
std::size_t write_whole_file(const QString& path, const std::string& data) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  const qint64 n = f.write(data.data(), qint64(data.size()));
  f.close();
  return n < 0 || f.error() != QFileDevice::NoError ? 0 : std::size_t(n);
}

int append_to_string(void* context, const char* data, std::size_t length, char* message) {
  try {
    static_cast<std::string*>(context)->append(data, length);
    return 0;
  } catch (const std::bad_alloc&) {
    if (message) std::snprintf(message, kExportMessageSize, "%s", "out of memory");
    return kFileIoError;
  }
}

}  // namespace

void TAPLGeneralEditWin::FileMenuClick() {
  TAPLEditWin::FileMenuClick();
  if (element_editor) {
    EditFixItem->setEnabled(false);
    PrintWindowItem->setEnabled(!is_printer_busy());
  }
  InserttextfileItem->setText(grid_mode ? QStringLiteral("&Insert data from file...")
                                        : QStringLiteral("&Insert text from file..."));
  SaveTextFileItem->setText(QStringLiteral("&Save as file..."));
  SaveTextFileItem->setEnabled(true);
}

void TAPLGeneralEditWin::InserttextfileItemClick() {
  if (!grid_mode) {
    TAPLEditWin::InserttextfileItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  QFileDialog dialog(this);
  list_files_by_name(&dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const FileTypes types = set_file_types(&dialog, kImportFilter);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int filter = chosen_file_type(dialog, types);
  const int code = filter >= 0 && filter < 2 ? kImportCodes[filter] : conv::kSylk;
  std::string text;
  if (!read_whole_file(dialog.selectedFiles().first(), &text)) {
    error_box("Could not read contents of file - I/O error");
    return;
  }
  // The converter says how much room the array needs, then builds it there.
  char message[kExportMessageSize] = {};
  std::size_t used = 0;
  std::vector<std::uint8_t> area;
  int r = convert_import(text.data(), text.size(), code, ImportArea{}, &used, message);
  if (r == kWsFull && used > 0) {
    try {
      area.assign(used, 0);
    } catch (const std::bad_alloc&) {
      out_of_memory("Could not import data", 2);
      return;
    }
    r = convert_import(text.data(), text.size(), code, ImportArea{area.data(), area.size()}, &used, message);
  }
  if (r != 0) {
    error_box("Could not import data - " + failure_reason(r, display_message(message)));
    return;
  }
  InsertArrayIntoGrid(area.data());
}

int TAPLGeneralEditWin::ExportCopy(int code, std::string* text, std::string* error) {
  if (model.value.empty()) {
    *error = "no array to convert";
    return kDomainError;
  }
  const int rebuilt = model.RebuildNest();
  if (rebuilt != 0) {
    *error = "out of memory";
    return rebuilt;
  }
  // A task whose workspace lies in another process has it converted there.
  APLTask* task = Task();
  int elsewhere = 0;
  std::string message_elsewhere;
  if (task && task->ExportElsewhere(model.value.block.data(), code, text, &message_elsewhere, &elsewhere)) {
    if (elsewhere != 0) *error = failure_reason(elsewhere, display_message(message_elsewhere.c_str()));
    return elsewhere;
  }
  char message[kExportMessageSize] = {};
  ExportOutput out(&append_to_string, text, message);
  int r = out.status();
  // Elements that need laying out (and any value but a character vector
  // as text) are formatted by the task, in its workspace.
  const auto convert = [&](const ElementFormatter* formatter) {
    return convert_export(model.value.block.data(), code, out, formatter, message);
  };
  if (r == 0) r = task ? task->WithElementFormatter(convert) : convert(nullptr);
  const int finished = out.finish();
  if (r == 0) r = finished;
  if (r != 0) *error = failure_reason(r, display_message(message));
  return r;
}

void TAPLGeneralEditWin::SaveTextFileItemClick() {
  if (!grid_mode) {
    TAPLEditWin::SaveTextFileItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  QFileDialog dialog(this);
  list_files_by_name(&dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const FileTypes types = set_file_types(&dialog, kExportFilter);
  dialog.setWindowTitle(QStringLiteral("Save"));
  dialog.selectNameFilter(types.filters.first());
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  const std::size_t dot = window_name.find('.');
  dialog.selectFile(font_text_to_unicode(dot == std::string::npos ? window_name : window_name.substr(dot + 1)));
  if (RunModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int filter = chosen_file_type(dialog, types);
  const int code = filter >= 0 ? kExportCodes[filter] : conv::kText;
  std::string text, error;
  if (ExportCopy(code, &text, &error) != 0) {
    error_box("Could not convert array - " + error);
    return;
  }
  if (write_whole_file(dialog.selectedFiles().first(), text) == 0) error_box("Could not write out file - I/O error");
}

void TAPLGeneralEditWin::PrintWindowItemClick() {
  if (!grid_mode) {
    TAPLEditWin::PrintWindowItemClick();
    return;
  }
  if (!CloseInplaceEdit()) return;
  std::string text, error;
  if (ExportCopy(conv::kText, &text, &error) != 0) {
    error_box("Could not print array - " + error);
    return;
  }
  // The plain text goes through the (hidden) text body and its print:
  // the line feed after each row becomes the body's line break, the one
  // after the last row none.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string body = text;
  std::replace(body.begin(), body.end(), '\n', '\r');
  auto on_change = std::move(Contents->OnChange);
  Contents->OnChange = nullptr;
  Contents->SetText(body);
  TAPLEditWin::PrintWindowItemClick();
  Contents->Clear();
  Contents->OnChange = std::move(on_change);
}

// ---------------------------------------------------------------- character arrays as text

int TAPLGeneralEditWin::ShowCopy() {
  if (!model.value.empty() && model.value.type() == kArrayChar) {
    if (model.value.rank() > kMaxEditRank) {
      error_box("Could not open " + window_name + " - rank is greater than " + std::to_string(kMaxEditRank));
      return kSystemLimit;
    }
    SetupRichEdit();
    // Its axis tabs are sized by the text font, as the grid's are.
    RethinkGridDimensions();
    return 0;
  }
  return PopulateEditControls(window_name);
}

void TAPLGeneralEditWin::SetupRichEdit() {
  edit_kind = 1;
  grid_mode = false;
  text_mode = true;
  ResetEditor();
  const ArrayValue& v = model.value;
  BuildAxisStrips();
  // The text under the labels and strips; the element box is not wanted.
  ShowTextBody(true);
  PanelVarEdit->show();
  GroupBoxElement->hide();
  TabControl->setVisible(v.rank() >= 3);
  ShowArrayLabels();
  SetTypeLabel();
  UpdateArrayDetails();
  Contents->OnSelectionChange = nullptr;
  if (v.has_zero_axis()) {
    Contents->hide();
    LineNums->hide();
    return;
  }
  current_plane = 0;
  LoadPlaneText(0);
  // The labels follow the text as well as the caret: deleting a selection
  // that starts at the caret changes the text without moving the caret.
  Contents->OnChange = [this](MRichEdit*) {
    EditorContentsChange();
    ContentsSelectionChange();
  };
  Contents->OnSelectionChange = [this](MRichEdit*) { ContentsSelectionChange(); };
  ContentsSelectionChange();
}

void TAPLGeneralEditWin::LoadPlaneText(std::uint64_t plane) {
  const ArrayValue& v = model.value;
  const int rank = v.rank();
  std::string body;
  const std::uint8_t* d = v.data();
  if (rank <= 1) {
    const std::uint64_t n = v.count();
    body.reserve(std::size_t(n));
    for (std::uint64_t i = 0; i < n; ++i) body.push_back(char(fontout(d[i])));
  } else {
    const std::uint64_t rows = v.axis(rank - 2), cols = v.axis(rank - 1);
    body.reserve(std::size_t(rows * (cols + 1)));
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (r) body.push_back('\r');
      for (std::uint64_t c = 0; c < cols; ++c) body.push_back(char(fontout(d[plane + r * cols + c])));
    }
  }
  auto on_change = std::move(Contents->OnChange);
  Contents->OnChange = nullptr;
  Contents->SetText(body);
  Contents->OnChange = std::move(on_change);
  LineNums->setFont(Contents->font());
  LineNums->SetFontSize(Contents->font().pointSize());
  LineNums->SetText(GutterLines(0, Contents->GetLineCount()));
  LineNums->SetTextColour(0, -1, 0);
  RethinkLinenumWidth();
  Contents->SetInsertionPoint(0, false);
  Contents->SetModified(false);
  SetModifiedState(false);
  // The typing recorded so far belongs to the text just replaced: undone
  // over another plane's text it would rewrite that plane.
  ClearUndo();
}

namespace {

// The lines of a text as the text body holds it: CR LF counts as CR; a
// final CR starts no further line; an empty text has none.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

bool TAPLGeneralEditWin::CommitEditText() {
  if (!text_mode || !GetModifiedState() || model.value.empty()) return true;
  ArrayValue& v = model.value;
  const int rank = v.rank();
  const std::uint8_t blank = fontin(' ');
  try {
    std::string text = Contents->Text();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    if (rank == 0 && text.size() == 1) {
      v.data()[0] = fontin(static_cast<std::uint8_t>(text[0]));
    } else if (rank <= 1) {
      if (!text.empty() && text.back() == '\r') text.pop_back();
      std::string internal;
      internal.reserve(text.size());
      for (char c : text) internal.push_back(char(fontin(static_cast<std::uint8_t>(c))));
      ArrayValue fresh;
      fresh.block = make_char_vector(internal);
      model.Install(std::move(fresh));
    } else {
      const std::vector<std::string> lines = text_lines(text);
      if (rank == 2) {
        std::size_t longest = 0;
        for (const std::string& l : lines) longest = std::max(longest, l.size());
        if (lines.size() > 0x7FFFFFFFu || longest > 0x7FFFFFFFu || lines.size() * longest > 0xFFFFFF00u)
          throw std::bad_alloc();
        const std::uint32_t shape[2] = {std::uint32_t(lines.size()), std::uint32_t(longest)};
        ArrayValue fresh;
        fresh.block = make_array_block(kArrayChar, 2, shape, lines.size() * longest);
        std::uint8_t* d = fresh.data();
        std::memset(d, blank, lines.size() * longest);
        for (std::size_t r = 0; r < lines.size(); ++r)
          for (std::size_t c = 0; c < lines[r].size(); ++c)
            d[r * longest + c] = fontin(static_cast<std::uint8_t>(lines[r][c]));
        model.Install(std::move(fresh));
      } else {
        const std::uint64_t rows = v.axis(rank - 2), cols = v.axis(rank - 1);
        std::uint8_t* d = v.data() + current_plane;
        for (std::uint64_t r = 0; r < rows; ++r) {
          for (std::uint64_t c = 0; c < cols; ++c) {
            const bool has = r < lines.size() && c < lines[r].size();
            d[r * cols + c] = has ? fontin(static_cast<std::uint8_t>(lines[r][c])) : blank;
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    out_of_memory("Could not allocate memory for changed variable", 2);
    return false;
  }
  model.value.nest_dirty = false;
  model.SetArrayModified(true);
  UpdateArrayDetails();
  return true;
}

void TAPLGeneralEditWin::ContentsSelectionChange() {
  if (!text_mode || model.value.empty()) return;
  const std::string text = Contents->Text();
  const int caret = std::min<int>(Contents->Caret(), int(text.size()));
  const int rank = model.value.rank();
  QString status;
  if (rank <= 1) {
    status = QStringLiteral("[%1]").arg(caret + index_origin);
  } else {
    int line = 0, column = 0;
    if (!text.empty()) {
      for (int i = 0; i < caret; ++i) {
        if (text[std::size_t(i)] == '\r') ++line, column = 0;
        else if (text[std::size_t(i)] != '\n') ++column;
      }
      line += index_origin, column += index_origin;
    }
    status = QStringLiteral("[");
    for (std::size_t k = 0; k < axis_tabs.size(); ++k)
      status += QStringLiteral("%1;").arg(std::uint64_t(AxisIndex(k)) + index_origin);
    status += QStringLiteral("%1;%2]").arg(line).arg(column);
  }
  StatusHdr->setText(status);
  const std::size_t length = std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return c != '\n'; }));
  if (rank == 0) {
    const bool scalar = length == 1;
    TextRank->setText(scalar ? QStringLiteral("0 (Scalar)") : QStringLiteral("1 (Vector)"));
    LabelShape->setVisible(!scalar);
    TextShape->setVisible(!scalar);
    LabelShape->setText(QStringLiteral("Length:"));
    TextShape->setText(QString::number(length));
  } else if (rank == 1) {
    LabelShape->setText(QStringLiteral("Length:"));
    TextShape->setText(QString::number(length));
  } else if (rank == 2) {
    const std::vector<std::string> lines = text_lines(text);
    std::size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    LabelShape->setText(QStringLiteral("Shape:"));
    TextShape->setText(QStringLiteral("%1x%2").arg(lines.size()).arg(longest));
  }
}

}  // namespace zema
