/*
 * Holds the single non-modal find-and-replace dialog shared by all text windows, together with the
 * text window's side of searching and replacing. The dialog is made lazily by find_dialog() and
 * kept in APLFindDialog. It only stores the options and shows the status; its buttons forward to
 * find_target, whose FindDialogFind, FindDialogReplace and FindDialogReplaceAll do the work
 * through zema::SearchFor and the start and status helpers. A regular expression is compiled into
 * find_regex by compile_find_text before each Find and Replace All, and Replace and the button
 * check reuse it. FormActivate recomputes which buttons are enabled whenever the text, the
 * options, the target or the activation changes.
 */
#include "host/build_profile.h"
#include "windows/find_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <new>
#include <utility>
#include <string>

#include "components/rich_edit.h"
#include "host/regex.h"
#include "platform/message_box.h"
#include "windows/shell_text.h"
#include "windows/text_search.h"

namespace zema {

// Null until the first find_dialog() call, and reset to null by the destructor of the dialog it
// points to.
TAPLFindDialog* APLFindDialog = nullptr;

TAPLFindDialog* find_dialog() {
  // Made with no owner; EditFindItemClick later reparents it to the text window that opens it.
  if (!APLFindDialog) APLFindDialog = new TAPLFindDialog(nullptr);
  return APLFindDialog;
}

TAPLFindDialog::TAPLFindDialog(QWidget* owner) : TAPLStdDialog(owner) {
  setObjectName("Find");
  setWindowTitle(QStringLiteral("Find"));
  // Non-modal, so the target text window stays usable while the dialog is open.
  setModal(false);
  // The controls are placed by PlaceControls, not by the base's column of
  // a bevel above a row of buttons: that column needs more height than the
  // dialog has.
  delete layout();
  body()->hide();
  LabelFind = new QLabel(QStringLiteral("Find:"), this);
  EditFind = new QLineEdit(this);
  LabelReplace = new QLabel(QStringLiteral("Replace by:"), this);
  EditReplace = new QLineEdit(this);
  // textEdited fires only on user edits, not on setText, so SetFindText runs FormActivate itself.
  for (QLineEdit* e : {EditFind, EditReplace}) {
    e->setFont(apl_dialog_font());
    QObject::connect(e, &QLineEdit::textEdited, this, [this] { EditFindChange(); });
  }
  LabelFind->setBuddy(EditFind);
  LabelReplace->setBuddy(EditReplace);
  CheckBoxWholeWord = new QCheckBox(QStringLiteral("Match &whole words only "), this);
  CheckBoxCaseSensitive = new QCheckBox(QStringLiteral("&Case-sensitive search"), this);
  // The regular-expression box only where the build profile has it.
  if (build_profile().has_regex_find)
    CheckBoxRegex = new QCheckBox(QStringLiteral("Regular Expression search"), this);
  // CheckBoxRegex is null when the build profile lacks regular-expression find, hence the null
  // test.
  for (QCheckBox* c : {CheckBoxWholeWord, CheckBoxCaseSensitive, CheckBoxRegex}) {
    // Toggling an option re-runs the button check; for example, case sensitivity decides whether
    // the current selection counts as a match for Replace & find.
    if (c) QObject::connect(c, &QCheckBox::toggled, this, [this] { FormActivate(); });
  }
  // Each radio group holds its two buttons side by side.
  const auto radio_group = [this](const char* title, QRadioButton** first, const char* first_text,
                                  QRadioButton** second, const char* second_text) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    *first = new QRadioButton(QString::fromUtf8(first_text), group);
    *second = new QRadioButton(QString::fromUtf8(second_text), group);
    (*first)->setChecked(true);
    row->addWidget(*first);
    row->addWidget(*second);
    row->addStretch(1);
    return group;
  };
  // The first button of each group starts checked, so the dialog opens with Down and Wrap. Only
  // Down and Up get handlers, to re-caption the wrap group; Wrap and Stop are simply read through
  // Wrap() when a search runs.
  GroupBoxDirection = radio_group("Direction ", &RadioButtonDown, "Down", &RadioButtonUp, "Up");
  QObject::connect(RadioButtonDown, &QRadioButton::clicked, this, [this] { RadioButtonDownClick(); });
  QObject::connect(RadioButtonUp, &QRadioButton::clicked, this, [this] { RadioButtonUpClick(); });
  GroupBoxWrap = radio_group("At end of text ", &RadioButtonWrap, "Wrap", &RadioButtonStop, "Stop");
  // Starts disabled; EditFindChange returns it to this text and state.
  StaticStatus = new QLabel(QStringLiteral("Did not wrap"), this);
  StaticStatus->setEnabled(false);

  OKBtn->setText(QStringLiteral("&Find"));
  // Drops every connection from these two buttons to this dialog, so a click runs only the
  // handlers connected below.
  OKBtn->disconnect(this);
  CancelBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  QObject::connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  // The doubled ampersand shows one literal '&' in the caption.
  ReplaceBtn = new QPushButton(QStringLiteral("&Replace && find"), this);
  ReplaceAllBtn = new QPushButton(QStringLiteral("Replace &All"), this);
  QObject::connect(ReplaceBtn, &QPushButton::clicked, this, [this] { ReplaceBtnClick(); });
  QObject::connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { ReplaceAllBtnClick(); });
  // Tab goes down the fields and options, then along the buttons.
  QWidget* order[] = {EditFind,        EditReplace, CheckBoxWholeWord, CheckBoxCaseSensitive, CheckBoxRegex,
                      RadioButtonDown, RadioButtonWrap, OKBtn,         ReplaceBtn,            ReplaceAllBtn,
                      CancelBtn,       HelpBtn};
  QWidget* previous = nullptr;
  for (QWidget* w : order) {
    if (!w) continue;
    if (previous) setTabOrder(previous, w);
    previous = w;
  }
  // 450 × 192, as wide as 600, as low as 190.
  setMinimumSize(450, 190);
  setMaximumSize(600, 192);
  resize(450, 192);
  // Placed once here at the initial size, then again on every resize.
  PlaceControls();
  EditFind->setFocus();
  // With no find_target yet, every action button starts disabled.
  FormActivate();
}

void TAPLFindDialog::PlaceControls() {
  const int margin = 8, gap = 6;
  const int w = width(), h = height();
  // The buttons in a column at the right: Find, Replace & find and
  // Replace All from the top, Cancel at the bottom (Help, when shown, above
  // it).
  int bw = 80, bh = 0;
  for (QPushButton* b : {OKBtn, ReplaceBtn, ReplaceAllBtn, CancelBtn, HelpBtn}) {
    bw = std::max(bw, b->sizeHint().width());
    bh = std::max(bh, b->sizeHint().height());
  }
  const int bx = w - margin - bw;
  OKBtn->setGeometry(bx, margin, bw, bh);
  ReplaceBtn->setGeometry(bx, margin + (bh + gap), bw, bh);
  ReplaceAllBtn->setGeometry(bx, margin + 2 * (bh + gap), bw, bh);
  CancelBtn->setGeometry(bx, h - margin - bh, bw, bh);
  // Help sits one button height plus a gap above Cancel; for example h = 192, margin 8 and bh = 24
  // put Cancel at y 160 and Help at y 130.
  HelpBtn->setGeometry(bx, h - margin - 2 * bh - gap, bw, bh);
  // The two texts, each with its label beside it.
  const int eh = std::max(EditFind->sizeHint().height(), EditReplace->sizeHint().height());
  const int lw = std::max(LabelFind->sizeHint().width(), LabelReplace->sizeHint().width());
  const int lh = LabelFind->sizeHint().height();
  // The edits run from just after the widest label to the margin before the button column; for
  // example w = 450 and bw = 80 give bx = 362, and a 60-pixel label gives ex = 74 and ew = 280.
  const int ex = margin + lw + gap, ew = bx - margin - ex;
  int y = margin;
  for (auto [label, edit] : {std::pair{LabelFind, EditFind}, std::pair{LabelReplace, EditReplace}}) {
    // Centres the label vertically on its edit's row.
    label->setGeometry(margin, y + (eh - lh) / 2, lw, lh);
    edit->setGeometry(ex, y, ew, eh);
    y += eh + gap;
  }
  // Below them the two radio groups, one over the other, beside the
  // buttons; the check boxes and the status line at the left.
  y += 2;
  int gw = 0, gh = 0;
  for (QGroupBox* g : {GroupBoxDirection, GroupBoxWrap}) {
    // The groups' width is the largest of both size hints of both groups, so the two stack with
    // equal widths.
    gw = std::max({gw, g->sizeHint().width(), g->minimumSizeHint().width()});
    gh = std::max(gh, g->sizeHint().height());
  }
  // Right-aligns the groups against the button column; the check boxes get whatever is left at the
  // left.
  const int gx = bx - margin - gw;
  GroupBoxDirection->setGeometry(gx, y, gw, gh);
  GroupBoxWrap->setGeometry(gx, y + gh + 4, gw, gh);
  const int cw = gx - gap - margin;
  int cy = y;
  for (QCheckBox* c : {CheckBoxWholeWord, CheckBoxCaseSensitive, CheckBoxRegex}) {
    if (!c) continue;
    const int ch = c->sizeHint().height();
    c->setGeometry(margin, cy, cw, ch);
    cy += ch + 2;
  }
  // The status line goes one gap below the last check box that exists.
  StaticStatus->setGeometry(margin, cy + gap, cw, StaticStatus->sizeHint().height());
}

void TAPLFindDialog::resizeEvent(QResizeEvent* e) {
  TAPLStdDialog::resizeEvent(e);
  PlaceControls();
}

TAPLFindDialog::~TAPLFindDialog() {
  // Releases the last compiled expression, which the dialog owns.
  regex_close_search(find_regex);
  // Clears the global only if it still points here, so find_dialog() will make a new dialog next
  // time.
  if (APLFindDialog == this) APLFindDialog = nullptr;
}

// Converts between the edit's Unicode text and the display-font characters the text windows
// search.
std::string TAPLFindDialog::FindText() const { return unicode_to_font_text(EditFind->text()); }
std::string TAPLFindDialog::ReplaceText() const { return unicode_to_font_text(EditReplace->text()); }
void TAPLFindDialog::SetFindText(const std::string& text) {
  EditFind->setText(font_text_to_unicode(text));
  FormActivate();
}
bool TAPLFindDialog::Up() const { return RadioButtonUp->isChecked(); }
void TAPLFindDialog::SetDown() {
  RadioButtonDown->setChecked(true);
  // setChecked does not emit clicked, so the handler is called directly to restore the "At end of
  // text " caption.
  RadioButtonDownClick();
}
bool TAPLFindDialog::CaseSensitive() const { return CheckBoxCaseSensitive->isChecked(); }
bool TAPLFindDialog::WholeWord() const { return CheckBoxWholeWord->isChecked(); }
// False whenever the build has no regex box.
bool TAPLFindDialog::Regex() const { return CheckBoxRegex && CheckBoxRegex->isChecked(); }
bool TAPLFindDialog::Wrap() const { return RadioButtonWrap->isChecked(); }

void TAPLFindDialog::SetStatus(const char* text, bool enabled) {
  StaticStatus->setText(QString::fromUtf8(text));
  StaticStatus->setEnabled(enabled);
}

void TAPLFindDialog::EditFindChange() {
  // Any edit invalidates the previous search's status message.
  SetStatus("Did not wrap", false);
  FormActivate();
}

// Each button does nothing when no target window has been set.
void TAPLFindDialog::OKBtnClick() {
  if (find_target) find_target->FindDialogFind();
}
void TAPLFindDialog::ReplaceBtnClick() {
  if (find_target) find_target->FindDialogReplace();
}
void TAPLFindDialog::ReplaceAllBtnClick() {
  if (find_target) find_target->FindDialogReplaceAll();
}
void TAPLFindDialog::CancelBtnClick() { hide(); }
void TAPLFindDialog::RadioButtonDownClick() { GroupBoxWrap->setTitle(QStringLiteral("At end of text ")); }
void TAPLFindDialog::RadioButtonUpClick() { GroupBoxWrap->setTitle(QStringLiteral("At start of text ")); }

void TAPLFindDialog::FormActivate() {
  // Having no target counts as read-only, so both replace actions stay disabled.
  const bool read_only = !find_target || find_target->Contents->ReadOnly();
  const std::string find = FindText();
  OKBtn->setEnabled(!find.empty() && find_target);
  ReplaceAllBtn->setEnabled(!find.empty() && !read_only);
  bool selection_matches = false;
  // Replace & find is enabled only if replacing the selection now would be valid.
  if (!find.empty() && !read_only) {
    MRichEdit* c = find_target->Contents;
    if (Regex()) {
      // A pattern never equals the text it matches: Replace replaces the
      // last match of the last Find, so the button follows that.
      selection_matches = SelectionIsLastMatch(find_regex, c->SelStart(), c->SelLength());
    } else {
      // In plain mode the selection must equal the find text exactly (case by the option).
      // Whole-word is not consulted here.
      const std::string selected = c->SelText();
      selection_matches =
          TextEqualsPattern(selected.data(), static_cast<int>(selected.size()), find.c_str(), CaseSensitive());
    }
  }
  ReplaceBtn->setEnabled(selection_matches);
  LabelReplace->setEnabled(!read_only);
  EditReplace->setEnabled(!read_only);
}

void TAPLFindDialog::showEvent(QShowEvent* e) {
  TAPLStdDialog::showEvent(e);
  FormActivate();
}

void TAPLFindDialog::changeEvent(QEvent* e) {
  TAPLStdDialog::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// ---------------------------------------------------------------- the text window's side

namespace {

// Compiles the find text into the dialog's expression (the old one closed
// first); false, after the wrapper's message box, when it does not compile.
bool compile_find_text(TAPLFindDialog* d) {
  // The previous expression is always closed, so find_regex stays null while plain searches are
  // used.
  regex_close_search(d->find_regex);
  d->find_regex = nullptr;
  if (!d->Regex()) return true;
  std::string message;
  // Multiline matching, and caseless unless Case-sensitive is checked.
  d->find_regex = regex_open_search(d->FindText().c_str(), regex_multiline | (d->CaseSensitive() ? 0u : regex_caseless),
                                    &message);
  if (!d->find_regex) {
    ShowMessageBox(message, "ZEMA Error", 16);
    return false;
  }
  return true;
}

}  // namespace

void TAPLShellText::EditFindItemClick() {
  TAPLFindDialog* d = find_dialog();
  d->find_target = this;
  // Reparented as a dialog window of this text window. Qt deletes children with their parent, so
  // deleting this window deletes the dialog, and its destructor then clears APLFindDialog.
  if (d->parentWidget() != this) d->setParent(this, Qt::Dialog);
  d->show();
  d->raise();
  d->FormActivate();
}

void TAPLShellText::EditFindNextItemClick() {
  // Find next uses the dialog's current text and options without showing the dialog.
  find_dialog()->find_target = this;
  FindDialogFind();
}

void TAPLShellText::EditFindSelectionItemClick() {
  // An empty selection gives nothing to search for, so nothing happens.
  if (Contents->SelLength() == 0) return;
  TAPLFindDialog* d = find_dialog();
  d->find_target = this;
  // Searching for the selection always goes downward, with the selected text as the find text.
  d->SetDown();
  d->SetFindText(Contents->SelText());
  FindDialogFind();
}

void TAPLShellText::EditReplaceItemClick() {
  find_dialog()->find_target = this;
  FindDialogReplace();
}

int TAPLShellText::SearchFor(const char* pattern, int start, bool up, bool case_sensitive, bool whole_word, bool wrap,
                             bool regex, int* match_length) {
  // The result is the match position, or a negative value; -2 means the search failed, not just
  // that nothing matched.
  TAPLFindDialog* d = find_dialog();
  try {
    const char* text = Contents->GetPointerToText();
    std::string message;
    const SearchOptions o{up, case_sensitive, whole_word, wrap, regex};
    const int r = zema::SearchFor(text, Contents->GetTextLen(), pattern, start, o, d->find_regex, match_length, &message);
    // The search reports a failure message only sometimes; an empty message shows no box.
    if (r == -2 && !message.empty()) ShowMessageBox(message, "ZEMA Error", 16);
    return r;
  } catch (const std::bad_alloc&) {
    ShowMessageBox("Cannot complete search operation - out of memory", "ZEMA Error", 16);
    return -2;
  }
}

void TAPLShellText::FindDialogFind() {
  TAPLFindDialog* d = find_dialog();
  const std::string find = d->FindText();
  // The start point depends on the current selection, so it is computed before anything changes
  // the selection.
  const SearchStart s = FindStartFor(Contents->SelStart(), Contents->SelLength(), Contents->GetTextLen(), d->Up(), d->Wrap(), d->Regex());
  // A pattern that fails to compile has already shown its message; the search is abandoned.
  if (!compile_find_text(d)) return;
  FindFrom(find, s.start, s.origin);
}

bool TAPLShellText::FindFrom(const std::string& find, int start, int origin) {
  TAPLFindDialog* d = find_dialog();
  int length = 0;
  const int r = SearchFor(find.c_str(), start, d->Up(), d->CaseSensitive(), d->WholeWord(), d->Wrap(), d->Regex(), &length);
  // Every negative result, failure included, reports not found, and the selection is left as it
  // was.
  if (r < 0) {
    d->SetStatus("Search string not found", true);
    return false;
  }
  Contents->setFocus();
  Contents->SetSelectionRange(r, r + length);
  Contents->ShowCharPosition(r);
  // FindStatusFor tells from the match, the origin and the direction whether the search wrapped.
  const SearchStatus st = FindStatusFor(r, origin, d->Up());
  d->SetStatus(st.text, st.enabled);
  // The new selection is the match, so Replace & find normally becomes enabled.
  d->FormActivate();
  return true;
}

void TAPLShellText::FindDialogReplace() {
  TAPLFindDialog* d = find_dialog();
  const std::string find = d->FindText();
  // When nothing is replaced, the next search starts one step on from the selection start.
  int step = 1;
  const int start = Contents->SelStart();
  if (!find.empty() && !Contents->ReadOnly()) {
    // Replace does not recompile: it uses the expression from the last Find, and replaces only if
    // the selection is still that expression's last match and the template expands.
    if (d->Regex()) {
      std::string replacement;
      if (d->find_regex && SelectionIsLastMatch(d->find_regex, start, Contents->SelLength()) &&
          ExpandReplacement(d->find_regex, Contents->GetPointerToText(), d->ReplaceText().c_str(), &replacement)) {
        Contents->SetSelTextBuf(replacement.c_str());
        step = static_cast<int>(replacement.size());
      }
    } else {
      const std::string replacement = d->ReplaceText();
      const std::string selected = Contents->SelText();
      if (TextEqualsPattern(selected.data(), static_cast<int>(selected.size()), find.c_str(), d->CaseSensitive()))
        Contents->SetSelTextBuf(replacement.c_str());
      // The step is the replacement's length even if the selection did not match and nothing was
      // replaced.
      step = static_cast<int>(replacement.size());
    }
  }
  const SearchStart s = ReplaceNextStartFor(start, step, Contents->GetTextLen(), d->Up(), d->Wrap(), d->Regex());
  // Collapses the selection to a caret at its start before searching on.
  Contents->SetSelectionRange(Contents->SelStart(), Contents->SelStart());
  if (!FindFrom(find, s.start, s.origin)) {
    // No further match: both replace buttons are disabled until the button check runs again.
    d->ReplaceBtn->setEnabled(false);
    d->ReplaceAllBtn->setEnabled(false);
  }
}

void TAPLShellText::FindDialogReplaceAll() {
  TAPLFindDialog* d = find_dialog();
  const std::string find = d->FindText();
  // Nothing is done for an empty find text or a read-only window.
  if (find.empty() || Contents->ReadOnly()) return;
  ReplaceAllStart st = ReplaceAllStartFor(Contents->SelStart(), Contents->SelLength(), d->Up(), d->Wrap(), d->Regex());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The wait cursor must be restored on this early return too.
  if (!compile_find_text(d)) {
    QApplication::restoreOverrideCursor();
    return;
  }
  const std::string plain = d->ReplaceText();
  const std::string templ = plain;
  int count = 0;
  // Drawing waits until the last replacement: each one would repaint.
  const bool redraw = Contents->SetRedraw(false);
  int start = st.start;
  while (start >= 0) {
    int length = 0;
    // Wrap is always false here, so the loop stops at the end (or start) of the text and cannot go
    // round forever over its own replacements.
    const int r = SearchFor(find.c_str(), start, st.up, d->CaseSensitive(), d->WholeWord(), false, d->Regex(), &length);
    if (r < 0) break;
    std::string replacement;
    if (d->Regex()) {
      // A failed expansion ends the loop; the replacements made so far stay.
      if (!ExpandReplacement(d->find_regex, Contents->GetPointerToText(), templ.c_str(), &replacement)) break;
    } else {
      replacement = plain;
    }
    Contents->SetSelectionRange(r, r + length);
    Contents->SetSelTextBuf(replacement.c_str());
    ++count;
    // The next start skips past the inserted replacement, using the match and replacement lengths
    // and the direction.
    start = ReplaceAllNextStart(r, length, static_cast<int>(replacement.size()), Contents->GetTextLen(), st.up,
                                d->Regex());
  }
  // Restores the redraw state from before the loop, not simply on.
  Contents->SetRedraw(redraw);
  Contents->update();
  Contents->ShowCharPosition(Contents->SelStart());
  Contents->setFocus();
  d->SetStatus(ReplacedCountText(count).c_str(), true);
  QApplication::restoreOverrideCursor();
  // After Replace All both replace buttons stay disabled until the button check runs again.
  d->ReplaceBtn->setEnabled(false);
  d->ReplaceAllBtn->setEnabled(false);
}

}  // namespace zema
