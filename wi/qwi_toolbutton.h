// The ⎕WI ToolButton (class 60): a tool-bar button with a glyph and a
// caption, drawn flat on request, that can act as a toggle and as one of a
// group of buttons of the same parent of which at most one is down. GUI
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <QImage>
#include <QToolButton>

#include "wi/qwi_visbase.h"

namespace zema {

// A tool button whose down state follows its group number among the
// speed buttons of the same parent widget: with group 0 it never stays
// down; a button of a group stays down until another of the group goes
// down, or, when `allow_all_up`, until it is pressed again.
class TSpeedButton : public QToolButton {
 public:
  explicit TSpeedButton(QWidget* parent);

  // Sets the down state by the rules above: ignored while the group is 0;
  // a down button is let up only when `allow_all_up`; going down lets the
  // other buttons of the group up.
  void SetDown(bool down);
  bool down() const { return isChecked(); }
  // Sets the group; group 0 lets the button up, and a down button joining
  // a group lets that group's down button up.
  void SetGroup(std::int32_t group);
  std::int32_t group() const { return group_; }
  // Keeps the glyph and the number of images it holds side by side; the
  // button shows the first of them.
  void SetGlyph(const QImage& glyph, int count);
  const QImage& glyph() const { return glyph_; }
  int glyph_count() const { return glyph_count_; }
  // The style code's layout: 0 glyph above the caption, 1 below, 2 right of
  // it (mirrored), 3 left of it.
  void SetLayout(int layout);
  int layout() const { return layout_; }

  bool allow_all_up = false;
  bool transparent = true;

 protected:
  // A user's press becomes SetDown(!down()).
  void nextCheckState() override;
  // Layout 1 (glyph below the caption) draws the panel, then the caption
  // above the glyph, both centred; the others are the tool button's own.
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lets the other buttons of this group in the same parent widget up.
  void LetOthersUp();
  std::int32_t group_ = 0;
  QImage glyph_;
  int glyph_count_ = 1;
  int layout_ = 0;
};

class QwiToolButton : public QwiVisbase {
 public:
  // An up button of group 0 with no glyph, showing the name, glyph above
  // the caption, transparent (style 16).
  QwiToolButton(APLTask* task, std::string_view name, QwiObj* parent);
  ~QwiToolButton() override;

  // value (2): 1 down, else 0; caption (8); style (13): layout + 4 flat +
  // 8 all-up + 16 transparent; group (25); bitmap (75): the glyph as a
  // colour matrix; imagecount (135); others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // style: one integer; caption: at most 255 characters; value: one
  // integer, down when not 0, by the group's rules; group: one integer;
  // bitmap: an integer or boolean matrix (another rank kRankError, another type kDomainError), the image
  // count kept; imagecount: 1 to 4
  // (else kDomainError); color (14): the first colour as the caption's colour (¯1,
  // ¯2 the button-text colour, ¯3 kept), not stored. A refused write
  // changes nothing.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, bitmap, group, value, caption, imagecount, font.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  void HookCallback(int event) override;
  // The visible base's hooks, and the button's click to onClick.
  void HookStandardCallbacks() override;

  TSpeedButton* button() const;
};

}  // namespace zema
