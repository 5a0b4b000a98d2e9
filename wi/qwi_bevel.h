// The ⎕WI Bevel (class 37), a bevelled box or line drawn on its parent, and
// Splitter (class 38), a bar the user drags to resize the controls beside
// it. Neither takes the focus or has a font. GUI thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <QFrame>
#include <QRect>

#include "wi/qwi_visbase.h"

namespace zema {

// A bevel: one of seven shapes (0 box, 1 frame, 2 top line, 3 bottom line,
// 4 left line, 5 right line, 6 spacer), raised or lowered.
class TBevel : public QWidget {
 public:
  explicit TBevel(QWidget* parent);
  int shape = 0;
  bool raised = false;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// A splitter bar. Its side (the alignment numbers: 1 top, 2 left, 3
// bottom, 4 right; any other, a bar taller than wide counts as left, else
// as top) names the neighbour it resizes: the control of a sibling object
// touching the bar on that side. Dragging the bar with the left button
// gives the neighbour the new size, never below `min_size` pixels (0 for a
// negative one).
//   A docked bar (`align` 1–4) changes the neighbour's size alone and its
// parent docks its children again (QwiVisbase::AlignChildren), the bar
// following the neighbour; the neighbour grows at most until what the
// controls docked on the bar's axis (the bar and the neighbour among them)
// leave of the parent's docking area is `min_size`.
//   A bar not docked moves itself along with the neighbour and gives the
// sibling touching the far side what the neighbour took (it too keeps at
// least `min_size`); without a far sibling it stays inside its parent.
// A drag that moved the bar or its neighbour ends with `on_moved`.
class TSplitter : public QFrame {
 public:
  explicit TSplitter(QWidget* parent);

  void SetBeveled(bool beveled);
  bool beveled() const { return beveled_; }
  int align = 0;
  int min_size = 30;  // pixels, as written; a drag takes a negative one as 0
  std::function<void()> on_moved;
  // The effective side: 1 top, 2 left, 3 bottom or 4 right.
  int Side() const;
  // Whether the bar moves across (left or right side).
  bool Horizontal() const { const int s = Side(); return s == 2 || s == 4; }
  // Whether the bar is docked to a side of its parent.
  bool Docked() const { return align >= 1 && align <= 4; }
  // The least size a drag leaves the neighbour and the far sibling.
  int Least() const { return std::max(0, min_size); }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Keeps the split cursor turned with the bar (a cursor set otherwise
  // stays).
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The visible sibling touching the bar's edge on side `side`, or null.
  QWidget* Touching(int side) const;
  bool beveled_ = true;
  bool dragging_ = false;
  bool moved_ = false;
  QPoint start_;
  QRect bar_start_, near_start_, far_start_;
  QWidget* near_ = nullptr;
  QWidget* far_ = nullptr;
  int most_ = 0;  // docked: the neighbour's largest size in this drag
};

class QwiBevel : public QwiVisbase {
 public:
  // Creates a lowered box on the parent's control.
  QwiBevel(APLTask* task, std::string_view name, QwiObj* parent);

  // style (13): the shape 0–6, +8 when raised. Others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // style (13): a single integer (else kDomainError); bits 0–2 the shape (7 gives kDomainError
  // and changes nothing), raised exactly when 8 is set; other bits ignored.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style.
  static void ValidAtThisLevel(QwiValidFlags& flags);

 private:
  TBevel* bevel() const;
};

class QwiSplitter : public QwiVisbase {
 public:
  // Creates a bevelled splitter bar on the parent's control.
  QwiSplitter(APLTask* task, std::string_view name, QwiObj* parent);

  // style (13): 0 bevelled, 1 flat; limit (26): the neighbour's smallest
  // size in the object's units (across for a bar docked left or right,
  // else down), a float. Others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // style (13): a single 0 or 1 (else kDomainError); limit (26): exactly one
  // number (else kLengthError; not numeric kDomainError), ≥ 0 (else
  // kDomainError), in the object's units, truncated to pixels; align (74) as
  // the visible base, also turning the bar; color (14): stored, the background
  // shown (−3 kept, −1 and −2 the window colour), the foreground not shown.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // style, limit, onChange.
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // onChange (23): the end of a drag that moved the bar raises it with
  // four zero arguments. Others: QwiVisbase.
  void HookCallback(int event) override;

 private:
  TSplitter* splitter() const;
};

}  // namespace zema
