// The ⎕WI RichEdit object (class 29): the system's own styled text control
// (MRichEdit, components/rich_edit.h) in a window. It reads and writes the
// whole text and the selection's text, colour, font, style, protected flag,
// paragraph alignment, bullet, indents and tab stops; answers line and
// character arithmetic; runs the clipboard and undo methods; loads, saves
// and prints text files; and raises onChange for user changes and
// onSelChange for moves of the selection. Texts cross between workspace
// and control through fontin/fontout (host/charset.h), the control's own
// characters being display-font codes; file names and dialog texts through
// components/display_text.h. Positions and line numbers are 0-origin,
// whatever ⎕IO is. GUI thread only.
#pragma once

#include <QFont>

#include <string>

#include "wi/qwi_visbase.h"

namespace zema {

class MRichEdit;

class QwiRichEdit : public QwiVisbase {
 public:
  // The control in the parent's holder: styled copy and paste on, word
  // wrap on, Return keys taken as text, a vertical scroll bar only.
  // Writes the scratch font (a copy of the control's font).
  QwiRichEdit(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads: text (0), seltext (63), selection (7), style (13), border (12),
  // selcolor (64), selfont (65), selstyle (66), selalign (69), selbullet
  // (70), selindents (71), seltabs (72), canundo (77), limit (26),
  // linecount (128), range (79); runs clear (265), copy (268), cut (269),
  // paste (274), undo (299), print (285, titled by the object's name) and,
  // without an argument, load (327) and save (326) through their dialogs;
  // rtf (67) and selrtf (68) are 12. The rest: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // Writes the same properties, colour (14) and font (21, applied to the whole
  // text); runs print with a title, chartoline (303), linetochar (304) and
  // linelength (305) (one integer each; the answer becomes the System object's
  // saved result), load and save. Codes: kDomainError bad keyword, style item
  // or value; kLengthError wrong count; kFileIoError a file that cannot be read
  // or written, memory or printer missing.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // Connects onFocus (7), onUnFocus (8), onKeyDown (1), onKeyUp (2),
  // onKeyPress (30), onChange (23) and onSelChange (40); the rest as
  // QwiVisbase.
  void HookCallback(int event) override;

  MRichEdit* edit() const;

 private:
  // Replaces the whole text (or the selection) by a character value;
  // program writes raise no onChange.
  int SetText(const void* value, bool selection_only);
  int SetStyleBits(const void* value);
  int GetStyleBits(void* result) const;
  int SetSelStyle(const void* value);
  // selfont: the common font reader and writer of QwiObj applied to the
  // scratch font, which takes the selection's attributes first.
  int GetSelFont(void* result, int size);
  int SetSelFont(const void* value);
  int SetSelIndents(const void* value);
  int SetSelTabs(const void* value);
  int ReturnUnits(void* result, int size, const int* pixels, int n);
  // chartoline, linetochar, linelength: one integer in, the answer saved.
  int LineArithmetic(int id, const void* value);
  // Loads `name` (display-font text) or, when empty, the file a dialog
  // chose (a cancelled dialog: 0, nothing changed).
  int Load(const std::string& name);
  // Saves to `name` (or the file a dialog chose); kind is not used by the
  // control, which writes the raw text for every kind.
  int Save(const std::string& name);
  int Print(const std::string& title);
  // A change notification: onChange (four zeros) for a user change when
  // connected; the modified flag is cleared.
  void ChangeHandler();

  QFont scratch_font_;
  int writing_ = 0;  // program writes under way: no user change
};

}  // namespace zema
