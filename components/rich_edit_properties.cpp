// MRichEdit: published properties, SetFontForRange and plain text files.
#include <QMessageBox>

#include <cstdio>

#include "components/rich_edit.h"

namespace zema {

void MRichEdit::SetBorderStyle(int v) {
  if (v == border_style_) return;
  border_style_ = v;
  update();
}

void MRichEdit::SetColor(std::int32_t c) {
  if (c == background_) return;
  background_ = c;
  update();
}

void MRichEdit::SetHideSelection(bool b) {
  // The stored flag is the inverse of the argument: keep_selection_ is true when the selection
  // should stay drawn, and an unchanged value returns before any repaint.
  if (keep_selection_ == !b) return;
  keep_selection_ = !b;
  update();
}

void MRichEdit::SetHideScrollBars(bool b) {
  // Only the vertical flag is compared, but both bars take the new value together.
  if (b == hide_vbar_) return;
  hide_vbar_ = hide_hbar_ = b;
  AdjustScrollBars();
}

void MRichEdit::SetScrollBars(int v) {
  // 1 asks for the horizontal bar, 2 for the vertical one and 3 for both; any other value, 0 for
  // example, turns both off.
  hbar_wanted_ = v == 1 || v == 3;
  vbar_wanted_ = v == 2 || v == 3;
  AdjustScrollBars();
}

void MRichEdit::SetWordWrap(bool b) {
  if (b == WordWrap()) return;
  SetAttribute(attr_wrap, b);
  ScrollImageTo(0, 0, false);
  RecalculateText(false, 0);
  update();
}

void MRichEdit::SetText(const std::string& s) {
  update();
  SelectAll();
  InsertText(s.data(), static_cast<int>(s.size()), -1);
}

void MRichEdit::SetAlignment(int a) {
  for (ParagraphInfo& f : formats_) f.alignment = static_cast<std::int16_t>(a);
  RecalculateText(false, 0);
  RedrawTextRange(0, length(), true);
}

void MRichEdit::SetFontForRange(const QFont& font, std::int32_t colour, int start, int count) {
  // Redraw is switched off across the four range setters so the range is repainted once, and the
  // value SetRedraw returned is put back afterwards.
  const bool was = SetRedraw(false);
  SetTextFontName(start, count, font.family().toStdString());
  SetTextFontPointSize(start, count, font.pointSize());
  SetTextColour(start, count, colour);
  // The style is a bit mask built from the font's flags; a plain font gives 0.
  SetTextStyle(start, count,
               (font.bold() ? face_bold : 0) | (font.italic() ? face_italic : 0) |
                   (font.underline() ? face_underline : 0) | (font.strikeOut() ? face_strikeout : 0));
  SetRedraw(was);
  if (was) {
    update();
    ShowCharPosition(start + count);
  }
}

namespace {

// The handler takes precedence; without one a message box appears only while the widget is
// visible, and otherwise the error passes silently.
void file_error(MRichEdit* e, const char* text) {
  if (e->OnFileError) e->OnFileError(e, text);
  else if (e->isVisible()) QMessageBox::information(e, QString(), QString::fromLatin1(text));
}

}  // namespace

bool MRichEdit::SaveTextToFile(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) {
    // Success needs every byte written, and fclose still runs after a short write; its result is
    // combined so either failure reports.
    ok = std::fwrite(text_.data(), 1, static_cast<std::size_t>(length()), f) == static_cast<std::size_t>(length());
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) file_error(this, "File I/O error saving text");
  return ok;
}

bool MRichEdit::InsertTextFromFile(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "r");
  bool ok = f != nullptr;
  // Redraw is switched off even when the open failed, so the restore and the update below run on
  // every path.
  const bool was = SetRedraw(false);
  if (ok) {
    char block[1024];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) InsertText(block, static_cast<int>(n), -1);
    ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
  }
  if (!ok) file_error(this, "File I/O error reading text");
  SetRedraw(was);
  update();
  return ok;
}

bool MRichEdit::LoadFromFile(const std::string& name) {
  // Clear runs before the file is opened, so it happens even when opening fails.
  Clear();
  return InsertTextFromFile(name);
}

}  // namespace zema
