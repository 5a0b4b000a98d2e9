/*
 * Implements both attribute facades by forwarding to the owning MRichEdit, holding nothing but the
 * owner pointer. Every getter asks the owner about one reference position, worked out afresh on
 * each call, and every setter turns the owner's current selection range into a start and a
 * character count and hands that to the matching owner setter. So each call follows whatever the
 * editor's selection is at that moment.
 */
#include "components/text_attributes.h"

#include "components/rich_edit.h"

namespace zema {

namespace {

// Converts the owner's [s, t) selection range into a start and a count: range 3..8 gives start 3,
// count 5, and an empty range 7..7 gives start 7, count 0, which setters still pass on.
void selection(const MRichEdit* e, int& start, int& count) {
  int s, t;
  e->GetSelectionRange(s, t);
  start = s;
  count = t - s;
}

}  // namespace

// With a non-empty selection the reference is its last character, e - 1 (range 3..8 gives 7); with
// an empty one it is the caret position.
int MTextAttributes::Ref() const {
  int s, e;
  owner_->GetSelectionRange(s, e);
  return s != e ? e - 1 : owner_->Caret();
}

std::int32_t MTextAttributes::Color() const { return owner_->GetTextColour(Ref()); }
std::string MTextAttributes::Name() const { return owner_->GetTextFontName(Ref()); }
int MTextAttributes::Size() const { return owner_->GetTextFontPointSize(Ref()); }
// The protected bit lives in the same face word, so it is masked off here and Style reports only
// the face bits; Protected reads the flag separately.
int MTextAttributes::Style() const { return owner_->GetTextStyle(Ref()) & ~face_protected; }
bool MTextAttributes::Protected() const { return owner_->GetTextProtected(Ref()); }

void MTextAttributes::SetProtected(bool on) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetTextProtected(s, n, on);
}

void MTextAttributes::SetColor(std::int32_t c) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetTextColour(s, n, c);
}
void MTextAttributes::SetName(const std::string& name) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetTextFontName(s, n, name);
}
void MTextAttributes::SetSize(int size) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetTextFontPointSize(s, n, size);
}
void MTextAttributes::SetStyle(int face) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetTextStyle(s, n, face);
}

void MTextAttributes::Assign(const QFont& font, std::int32_t colour) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetFontForRange(font, colour, s, n);
}

// The reference position is taken once, so name, size and face all describe the same character
// even if the selection mixes attributes.
void MTextAttributes::AssignTo(QFont& font) const {
  const int r = Ref();
  font.setFamily(QString::fromStdString(owner_->GetTextFontName(r)));
  // A point size below 1, such as 0 from the owner, is raised to 1, since QFont does not take a
  // non-positive point size.
  font.setPointSize(std::max(1, owner_->GetTextFontPointSize(r)));
  const int face = owner_->GetTextStyle(r);
  font.setBold(face & face_bold);
  font.setItalic(face & face_italic);
  font.setUnderline(face & face_underline);
  font.setStrikeOut(face & face_strikeout);
}

// Same reference rule as MTextAttributes::Ref: the last selected character, or the caret when
// nothing is selected.
int MParaAttributes::Ref() const {
  int s, e;
  owner_->GetSelectionRange(s, e);
  return s != e ? e - 1 : owner_->Caret();
}

int MParaAttributes::Alignment() const { return owner_->GetParagraphAlignment(Ref()); }
int MParaAttributes::FirstIndent() const { return owner_->GetParagraphFirstIndent(Ref()); }
int MParaAttributes::LeftIndent() const { return owner_->GetParagraphLeftIndent(Ref()); }
int MParaAttributes::RightIndent() const { return owner_->GetParagraphRightIndent(Ref()); }
int MParaAttributes::Numbering() const { return owner_->GetParagraphNumberingStyle(Ref()); }
int MParaAttributes::TabCount() const { return owner_->GetParagraphTabCount(Ref()); }
// The index is passed through unchecked here together with the reference position.
int MParaAttributes::Tab(int index) const { return owner_->GetParagraphTab(Ref(), index); }

// Paragraph setters pass the selection as start and count exactly as character setters do; the
// count may be 0.
void MParaAttributes::SetTabCount(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphTabCount(s, n, v);
}
void MParaAttributes::SetTab(int index, int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphTab(s, n, index, v);
}

void MParaAttributes::SetAlignment(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphAlignment(s, n, v);
}
void MParaAttributes::SetFirstIndent(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphFirstIndent(s, n, v);
}
void MParaAttributes::SetLeftIndent(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphLeftIndent(s, n, v);
}
void MParaAttributes::SetRightIndent(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphRightIndent(s, n, v);
}
void MParaAttributes::SetNumbering(int v) {
  int s, n;
  selection(owner_, s, n);
  owner_->SetParagraphNumberingStyle(s, n, v);
}

}  // namespace zema
