// The ⎕WI integer controls: Trackbar (class 33), a slider over a range of
// integers with tick marks, and Spinner (class 30), an integer field with up
// and down buttons. Both read and write their settings on the widget and
// raise onChange (0 0 0 0) when the value changes, once a callback for it is
// stored. GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "wi/qwi_visctrl.h"

class QSlider;
class QSpinBox;

namespace zema {

class QwiTrackBar : public QwiVisctrl {
 public:
  // A vertical slider 30 pixels wide, position 0 between 0 and 100, line
  // size 1, page size 2, automatic tick marks every 100 on the bottom/right
  // side.
  QwiTrackBar(APLTask* task, std::string_view name, QwiObj* parent);

  // value (2), style (13: 1 horizontal, 2 ticks top/left, 4 both sides,
  // 8 no ticks), range (79: minimum, maximum), tickinterval (82: 0 while the
  // ticks are off), increment (85: page size, line size); sliderwhere (81)
  // and tickpos (83) answer kDomainError; others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // value: one integer. style: one integer, orientation and tick side; bit 8
  // switches the ticks off, its absence does not switch them on. range: none (0
  // 100), one v (0 v when v > 0, else v 0) or two (minimum first; kLengthError
  // for more). tickinterval: one integer, 0 changes nothing, any other switches
  // the ticks on at that frequency. increment: up to two integers, page size
  // then line size, ¯1 keeping that size. color (14): the first colour becomes
  // the slider's background (¯1, ¯2 the default, ¯3 kept), not stored as the
  // object's colours. sliderwhere, tickpos: 12. A refused write changes
  // nothing.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, value, range, tickinterval, increment; onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange (23): connects the slider's value change on first storing.
  void HookCallback(int event) override;

  QSlider* slider() const;

 private:
  // Shows the ticks as the fields say.
  void ApplyTicks();
  std::int32_t tick_side_ = 0;  // 0 bottom/right, 2 top/left, 4 both sides
  bool ticks_on_ = true;
  std::int32_t tick_interval_ = 100;
  bool change_connected_ = false;
};

class QwiSpinner : public QwiVisctrl {
 public:
  // A spin box 20 × 24 pixels, value 0 between 0 and 100, step 1, no wrap,
  // not a tab stop.
  QwiSpinner(APLTask* task, std::string_view name, QwiObj* parent);

  // value (2), style (13: always 0), range (79), increment (85: the step),
  // wrap (94); others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // value, increment: one integer; wrap: one boolean; style: any value, no
  // effect; range: none (0 100) or two integers, minimum first (kDomainError
  // for one, kLengthError for more). Colours are stored only (QwiVisctrl).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, value, range, wrap, increment; onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange (23): connects the box's value change to UpDownClick on first
  // storing.
  void HookCallback(int event) override;
  // Raises onChange with 0 0 0 0, whatever the new value.
  virtual void UpDownClick();

  QSpinBox* spin_box() const;

 private:
  bool change_connected_ = false;
};

}  // namespace zema
