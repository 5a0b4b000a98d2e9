// The ⎕WI toggle controls: Check (class 9), a check box whose `value` is
// its check state, and Radio / Option (class 8), a radio button that
// excludes the other radio buttons of its parent with the same `group`
// number. GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <QRadioButton>

#include "wi/qwi_visctrl.h"

namespace zema {

// A radio button whose exclusion is by group number among the radio
// buttons of the same parent widget, and whose check state is its own
// `checked` field (the toolkit's own exclusion is off).
class TGroupedRadioButton : public QRadioButton {
 public:
  explicit TGroupedRadioButton(QWidget* parent);

  // Does nothing when `value` is the current state. Otherwise stores it,
  // makes the button a tab stop exactly when checked, and shows it; when
  // checking, unchecks every other grouped radio button of the same parent
  // widget with the same group and then calls `on_click` once (when set).
  void SetChecked(bool value);
  // A user's click: SetChecked(true); a checked button stays as it is.
  void Click();

  bool checked() const { return checked_; }
  std::int32_t group = 0;
  // The click event; set while the object listens for onClick.
  std::function<void()> on_click;

 protected:
  // The toolkit's toggle on a click or the space key becomes Click().
  void nextCheckState() override;

 private:
  bool checked_ = false;
};

class QwiCheckBox : public QwiVisctrl {
 public:
  // Creates the check box (unchecked) on the parent's control, showing the
  // name.
  QwiCheckBox(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (8), value (2): 1 checked, 0 not; others: QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // caption (8): at most 255 characters; value (2): a single 0 or 1 (else
  // 12); color (14): stored, the foreground as text colour (−2 the
  // toolkit's button text), the background as control colour (−2 the
  // window colour).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // value, font, aquaadjust.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // The visible base's hooks, and the box's `clicked` (a user's toggle) to
  // onClick.
  void HookStandardCallbacks() override;
};

class QwiRadioButton : public QwiVisctrl {
 public:
  // Creates the radio button on the parent's control, showing the name,
  // and picks its group from the parent's children so far (the object is
  // not one of them yet): after a radio button, that button's group,
  // unchecked; after any other object, one more than the last radio
  // button's group (0 when none), checked, as the first of a new group.
  QwiRadioButton(APLTask* task, std::string_view name, QwiObj* parent);

  // caption (8), value (2): the checked field, group (25); others:
  // QwiVisctrl.
  int GetProperty(int id, void* result, int size) override;
  // caption (8); value (2): a single 0 or 1 (else kDomainError), through SetChecked;
  // group (25): an integer 0–255 (else kDomainError), stored only; color (14) as the
  // Check's.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // value, font, aquaadjust, group.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // The visible base's hooks; with onClick connected, checking the button
  // raises onClick.
  void HookStandardCallbacks() override;

 private:
  TGroupedRadioButton* button() const;
};

// Applies a Check's or Radio's decoded colours to its control: foreground
// −2 (or any negative) the toolkit's button text, else that colour;
// background −2 (or any negative) the window colour, else that colour.
void qwi_apply_toggle_colours(QWidget* control, std::int32_t foreground, std::int32_t background);

}  // namespace zema
