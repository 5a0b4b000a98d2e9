// The ⎕WI Button (class 3): a QPushButton showing a caption (its name until
// set), raising onClick when pressed, with `style` (0 plain, 1 default,
// 2 cancel) and a caption colour. GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "wi/qwi_visctrl.h"

class QAbstractButton;
class QColor;

namespace zema {

// The caption a new button-like control shows: the object's name (internal
// characters) in display characters, at most 255 of them.
QString qwi_initial_caption(std::string_view internal_name);
// Reads a caption of at most 255 characters from `value` into the control's
// text: 0, or the text reader's code (kDomainError, kRankError, kLengthError)
// with the text unchanged.
int qwi_set_button_caption(QAbstractButton* control, const void* value);
// The control's text as a character vector in internal characters (kWsFull when
// it does not fit below `size`).
int qwi_return_button_caption(QAbstractButton* control, void* result, int size);
// A colour number (red + green × 256 + blue × 65536) as a colour.
QColor qwi_colour(std::int32_t rgb);

class QwiButton : public QwiVisctrl {
 public:
  // Creates the push button on the parent's control, showing the name.
  QwiButton(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (8), style (13); others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // caption (8): at most 255 characters; style (13): 0, 1 or 2 (else kDomainError);
  // color (14): stored as every object's colours, the foreground shown as
  // the caption colour (−1, −2 the toolkit's button text, −3 kept), the
  // background not shown.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, font, aquaadjust.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // The visible base's hooks, and the button's `clicked` to onClick.
  void HookStandardCallbacks() override;

  // The form's default button (`style` 1) or its cancel button (2).
  bool is_default() const;
  bool is_cancel() const { return cancel_; }

 private:
  bool cancel_ = false;  // the cancel button of its form
};

}  // namespace zema
