// Focusable ⎕WI controls: the visible base plus the widget handle, tab
// order and tab stop, focus, and the key and focus events. GUI thread.
//
// Tab order: the focusable children of one parent stand in a list, in
// creation order at first (a new control comes last); a control's tab order
// is its place there, from 0. Writing one moves the control to that place
// and shifts the siblings between; the Tab key goes round the list.
#pragma once

#include "wi/qwi_visbase.h"

namespace zema {

class QwiVisctrl : public QwiVisbase {
 public:
  QwiVisctrl(APLTask* task, std::string_view name, QwiObj* parent);
  // Leaves the parent's tab order; the siblings after it move up a place.
  ~QwiVisctrl() override;

  int GetProperty(int id, void* result, int size) override;
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onFocus, onUnFocus: the widget's focus-in and focus-out.
  void HookCallback(int event) override;
  // With a containing window and a control: key down, up and press, then
  // the visible base's.
  // Then places the control in its siblings' tab order.
  void HookStandardCallbacks() override;

  // Chains the focusable children of `parent` in tab order, so that Tab
  // and Shift+Tab follow it.
  static void ApplyTabOrder(QwiObj* parent);
  // The place in the parent's tab order, from 0 (−1 without a parent).
  int tab_order() const;
  // Moves the control to `place` in its parent's tab order: below 0 the
  // first place, past the end the last.
  void MoveInTabOrder(int place);

 protected:
  // `color` on a control that shows text on a base (a list, a tree, a
  // combo box): the colours kept as every object's, the foreground shown
  // as `w`'s text and the background as its base (negative: the standard
  // button text and base). 0, or the decoder's code with nothing changed.
  int SetTextColours(QWidget* w, const void* value);

 private:
  // Chains a new control into Tab's round at its place: after the sibling
  // before it (one link, when it is the last: the usual case), else the
  // whole chain again.
  void JoinTabOrder();
};

}  // namespace zema
