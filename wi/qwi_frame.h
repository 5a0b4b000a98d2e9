// The ⎕WI Frame (class 22): a titled group box that holds other controls,
// its title first the object's name. `style` nonzero empties the title;
// `color` colours the title and the fill. GUI thread only.
#pragma once

#include "wi/qwi_visctrl.h"

namespace zema {

class QwiFrame : public QwiVisctrl {
 public:
  QwiFrame(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (the title), style (1 when the title is empty).
  int GetProperty(int id, void* result, int size) override;
  // caption; style (any nonzero number empties the title, 0 changes
  // nothing); color: stored as every object's colours (a −3 keeps the
  // stored colour, so the frame never stores −3 and its children inherit
  // real colours), then foreground −1/−2 gives the default title colour,
  // another the title colour; background −1 shows the parent's colour
  // through, −2 fills with the window colour, another fills with it.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);
};

}  // namespace zema
