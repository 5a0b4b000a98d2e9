// Focusable ⎕WI controls: the visible base plus the widget handle, tab
// order and tab stop, focus, and the key and focus events. GUI thread.
//
// Tab order: each control keeps an order number (`order` − 1), at first its
// position among the focusable siblings when it was made. The Tab key
// visits the siblings by that number; of two with the same number the one
// written more recently goes first (it was moved to that place), then
// creation order.
#pragma once

#include "wi/qwi_visbase.h"

namespace zema {

class QwiVisctrl : public QwiVisbase {
 public:
  QwiVisctrl(APLTask* task, std::string_view name, QwiObj* parent);
  // Leaves the parent's count of focusable children (and its tab-order
  // end, when this was it).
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

  // Chains the focusable siblings of `parent` (this one's included) in tab
  // order, so that Tab and Shift+Tab follow it, and notes the last of them
  // in the parent's bookkeeping.
  static void ApplyTabOrder(QwiObj* parent);
  int tab_order() const { return order_; }

 protected:
  // `color` on a control that shows text on a base (a list, a tree, a
  // combo box): the colours kept as every object's, the foreground shown
  // as `w`'s text and the background as its base (negative: the standard
  // button text and base). 0, or the decoder's code with nothing changed.
  int SetTextColours(QWidget* w, const void* value);

 private:
  // A new control's place in the tab order: after the last of its siblings
  // when no sibling's order number lies above its own (one link, the usual
  // case), else the whole chain again.
  void JoinTabOrder();

  int order_ = 0;               // the tab order (written value rounded up, minus 1)
  std::uint64_t order_stamp_ = 0;  // when `order` was last written (0 never)
};

}  // namespace zema
