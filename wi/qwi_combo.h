// The ⎕WI Combo (class 17, also named PopUp): an edit field with a
// drop-down list of items (editable, or a drop-down list whose text cannot
// be edited), with the List's item-list form for `list` and items counted
// from 1 for `value`. GUI thread.
#pragma once

#include "wi/qwi_visctrl.h"

class QComboBox;

namespace zema {

class QwiCombo : public QwiVisctrl {
 public:
  // An editable drop-down with no items.
  QwiCombo(APLTask* task, std::string_view name, QwiObj* parent);

  // text, seltext, selection, list, value, style, limit; others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // The same and color; selection takes one or two integers (none: 20).
  // Program writes raise no onChange.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // text, list, value, style, limit, font, selection, seltext; onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange: the edit text changed by the user (typed or picked).
  void HookCallback(int event) override;
  void HookStandardCallbacks() override;

  QComboBox* combo() const;

 private:
  // Applies the length limit to the edit field, when there is one.
  void ApplyLimit();
  int limit_ = 0;        // the edit text's maximum length; 0 none
  bool quiet_ = false;   // a program write is changing the control
};

}  // namespace zema
