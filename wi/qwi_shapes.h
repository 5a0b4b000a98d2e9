// The ⎕WI shapes: Line (class 11), Rectangle (12), RoundRect (13) and Arc
// (14), figures drawn on their parent by a painted control of our own. A
// rectangle, rounded rectangle or arc fills its control's box; a Line keeps
// its own coordinates and places its control around the line. None takes
// the focus or has a font or caption. GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include <QColor>
#include <QWidget>

#include "wi/qwi_visbase.h"

namespace zema {

// The control of a shape: a transparent widget that paints one figure with
// its pen (outlines and lines) and, when filled, fills it in the pen's
// colour. Antialiasing is off, so that the pixels are exact. Outlines are
// drawn inside the box: a pen of width w covers the w pixels at each edge.
class TShapeChild : public QWidget {
 public:
  // A figure of `kind` (the class id, 11–14) on `parent`, 65 × 65 pixels:
  // a black pen of width 1, not filled, corner ellipse 8 × 8, angles 0 0,
  // a line from 0 0 to 0 0.
  TShapeChild(QWidget* parent, int kind);

  int kind;
  QColor pen_colour = Qt::black;
  int pen_width = 1;  // pixels, ≥ 0; 0 draws as 1
  // Kept from `color`; no figure is filled with it.
  QColor brush_colour;
  bool filled = false;
  int rounding_height = 8, rounding_width = 8;  // pixels: the corner ellipse of a RoundRect
  int start_angle = 0, extent_angle = 0;        // degrees clockwise from twelve o'clock
  // A Line's ends in the control's pixels, and the pixels its box leaves
  // beyond the line (the pen's width when placed, 0–5; 1 until placed): the
  // line's middle runs half of that inside the box, so that its stroke
  // fills the box.
  int line_start_x = 0, line_start_y = 0, line_end_x = 0, line_end_y = 0;
  int line_margin = 1;

  // Reads the fields above: the figure of `kind`. Rectangle: filled, the
  // whole control in the pen colour and no outline; else its outline.
  // RoundRect: the rounded box, filled in the pen colour when filled.
  // Line: the line. Arc: with both angles 0 an ellipse in the box, else
  // the pie slice from the start angle clockwise over the extent (at most
  // one turn either way), filled as a RoundRect.
  void paintEvent(QPaintEvent* e) override;
};

// The base of the four shapes: pen size, filling and colours.
class QwiShape : public QwiVisbase {
 public:
  // pensize (22): two integers, both the pen width; filled (23): 0 or 1.
  // Others: QwiVisbase.
  int GetProperty(int id, void* result, int size) override;
  // pensize (22): one or two integers (kLengthError none or more than two), the
  // first ≥ 0 (else kDomainError) becoming the pen width, the second ignored;
  // filled (23): a single 0 or 1 (else kDomainError); color (14): stored
  // through DecodeColourProperty, the foreground the pen colour (−2 black), the
  // background kept as the brush colour (−2 the window colour), with which no
  // figure is filled. A success repaints the control; a failure changes
  // nothing. Others: QwiVisbase.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // pensize, filled; withdraws caption.
  static void ValidAtThisLevel(QwiValidFlags& flags);

 protected:
  // Copies the name; makes no control (the shapes' constructors do, with
  // BuildControl).
  QwiShape(APLTask* task, std::string_view name, QwiObj* parent);
  // Sets the class id to `class_id` and builds the shape's control, a
  // TShapeChild of that figure, in the parent's holder, and shows it
  // (QwiVisbase::ShowBuilt).
  void BuildControl(QwiObj* parent, int class_id);
  // The control (null only if it went away).
  TShapeChild* shape() const;
};

// A rectangle filling its control.
class QwiRectangle : public QwiShape {
 public:
  QwiRectangle(APLTask* task, std::string_view name, QwiObj* parent);
};

// A rectangle with rounded corners.
class QwiRoundRect : public QwiShape {
 public:
  QwiRoundRect(APLTask* task, std::string_view name, QwiObj* parent);
  // rounding (36): two floats, the corner ellipse's height and width in
  // the object's own units. Others: QwiShape.
  int GetProperty(int id, void* result, int size) override;
  // rounding (36): one number (both) or two (height, width); kLengthError none or
  // more; each × its scale, truncated; kDomainError beyond ±1e9 pixels. Nothing
  // changes on failure; a success repaints. Others: QwiShape.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // rounding.
  static void ValidAtThisLevel(QwiValidFlags& flags);
};

// An ellipse or a pie slice of one.
class QwiArc : public QwiShape {
 public:
  QwiArc(APLTask* task, std::string_view name, QwiObj* parent);
  // angle (37): two integers, start and extent in degrees. Others:
  // QwiShape.
  int GetProperty(int id, void* result, int size) override;
  // angle (37): exactly two numbers (else kLengthError), each truncated;
  // kDomainError beyond the 32-bit integers. Nothing changes on failure; a
  // success repaints. Others: QwiShape.
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // angle.
  static void ValidAtThisLevel(QwiValidFlags& flags);
};

// A line from a start point over an extent (either may be negative), in
// pixels of the parent's client area; its control is placed around it.
class QwiLine : public QwiShape {
 public:
  // The control's top, left, height and width become the start and extent,
  // the line running from its top left to its bottom right; the control
  // stays as built until where, size or extent is written.
  QwiLine(APLTask* task, std::string_view name, QwiObj* parent);

  // where (1): four floats, start y, start x, extent y, extent x in the
  // parent's units; size (3) and extent (4): two floats, extent y and x,
  // in the object's own and in the parent's units. Others: QwiShape.
  int GetProperty(int id, void* result, int size) override;
  // where (1): two numbers (the start) or four (start and extent); size
  // (3) and extent (4): two numbers (the extent); kLengthError other counts, the
  // value readers' codes; each × its scale, truncated; kDomainError beyond ±1e9
  // pixels. Then RethinkCoordinates. Nothing changes on failure. Others:
  // QwiShape.
  int SetProperty(int id, const void* value) override;

  // Places the control around the line: with p the pen width, at most 5,
  // on each axis a non-negative extent gives the control the start as
  // its near edge, extent + p as its length and a line from 0 to the
  // extent; a negative one gives start + extent, p − extent and a line
  // from −extent to 0. Then repaints.
  void RethinkCoordinates();

 private:
  std::int32_t start_y_ = 0, start_x_ = 0, extent_y_ = 0, extent_x_ = 0;  // pixels
};

}  // namespace zema
