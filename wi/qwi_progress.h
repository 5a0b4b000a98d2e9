// The ⎕WI range controls: Progress (class 28), a bar showing a position
// between a minimum and a maximum that the program steps, and Scroll
// (class 16), a scroll bar the user moves, horizontal or vertical by its
// shape until the program fixes its `style`. Each reports its settings as
// one integer vector `value`. GUI thread.
#pragma once

#include <cstdint>

#include "wi/qwi_visctrl.h"

class QProgressBar;
class QScrollBar;

namespace zema {

class QwiProgressBar : public QwiVisbase {
 public:
  // Position 0 between 0 and 100, step 10, horizontal.
  QwiProgressBar(APLTask* task, std::string_view name, QwiObj* parent);

  // value (position, maximum, step, minimum), range, increment, style, and
  // the read form of `stepit` (a step forward); others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // value, range, increment, style, `stepit` n (n forward) and color (fill
  // and background, not stored as the object's colours). A position is
  // kept between the minimum and the maximum.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, value, range, increment, stepit.
  static void ValidAtThisLevel(QwiValidFlags& flags);

  QProgressBar* bar() const;

 private:
  // Moves to `position` held within the range.
  void SetPosition(std::int64_t position);
  std::int32_t step_ = 10;
  bool smooth_ = false;
};

class QwiScrollBar : public QwiVisctrl {
 public:
  // Horizontal, position 0 between 0 and 100, small and large change 1.
  QwiScrollBar(APLTask* task, std::string_view name, QwiObj* parent);

  // value (position, maximum, large change, minimum, 0), style; others:
  // QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // value, style, color; where, size and extent also set the orientation
  // by the shape while `style` has never been written.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, value; onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange: the position changed, moved by the user or written by the
  // program.
  void HookCallback(int event) override;
  void HookStandardCallbacks() override;

  QScrollBar* bar() const;

 private:
  std::int32_t style_ = -1;  // −1 until written: the orientation follows the shape
};

}  // namespace zema
