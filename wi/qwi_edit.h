// The ⎕WI Edit (class 7) and Document (class 2) objects: editable
// multi-line text in a QwiMemo. An Edit is a focusable control inside a
// window with `style` bits (alignment, word wrap, scroll bars, read-only,
// want-returns, want-tabs), `border` and `limit`; a Document is a window
// whose whole client area is one wrapping text. Both read and write `text`
// (line ends as carriage returns), `seltext` and `selection`, answer
// `canundo`, run `clear`, `copy`, `cut`, `paste` and `undo`, and raise
// onChange when the user changes the text. GUI thread only.
#pragma once

#include <QPlainTextEdit>

#include "wi/qwi_visctrl.h"
#include "wi/qwi_window.h"

namespace zema {

// The text widget of both classes. Enter inserts a line break only with
// `want_returns` (else it travels on to the window); with a `limit` above
// 0, typing and pasting stop at that many characters (program writes of
// the text are not limited). `writing` counts program writes under way:
// their change notifications are no user change.
class QwiMemo : public QPlainTextEdit {
 public:
  explicit QwiMemo(QWidget* parent);

  std::int32_t limit = 0;
  bool want_returns = false;
  int writing = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
};

class QwiEdit : public QwiVisctrl {
 public:
  // The memo on the parent's control: empty, no wrap, no scroll bars,
  // Enter and Tab not taken, the default border.
  QwiEdit(APLTask* task, std::string_view name, QwiObj* parent);

  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange: raised by user changes; onLimit: accepted, never raised.
  void HookCallback(int event) override;

 private:
  QwiMemo* memo() const;
  // A change notification: raises onChange (four zeros) for a user change
  // when connected, and clears the modified flag.
  void EditChangeHandler();
};

class QwiDocument : public QwiWindow {
 public:
  // The window, then the memo filling it: wrapping, Enter taken, a
  // vertical scroll bar, no border; its key and mouse events are the
  // window's.
  QwiDocument(APLTask* task, std::string_view name, QwiObj* parent);

  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange, onClick and onDblClick from the memo; the rest as a window.
  void HookCallback(int event) override;
  // Frees the memo first, then deletes the object as every object.
  void DeleteYourself() override;

  QwiMemo* memo() const { return memo_; }

 private:
  void EditChangeHandler();
  QwiMemo* memo_ = nullptr;  // owned by the form; null once deletion began
};

}  // namespace zema
