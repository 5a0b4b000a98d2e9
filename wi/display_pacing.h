// What the GUI thread spares the display server while a task streams ⎕WI
// requests (one hand-off to the GUI thread each, thousands a second):
//  - paints: Qt paints a window at the first pass of the event loop after a
//    change, which here falls between every two requests, each paint
//    drawing and flushing the whole changed area again. While requests
//    follow one another closely (less than kRequestGapMs apart), a window's
//    paint waits until they stop or a frame is over, and the changes of the
//    frame are painted together; a frame lasts kPaintFrameMs, or four times
//    the last paint when that took longer (at most kLongestFrameMs), so that
//    painting stays a small share of the time however many controls a
//    window holds. A request after a pause is painted at once, and so is
//    a widget repainted by `paint_now` (the ⎕WI method `paint`).
//  - the pointer position of each queued event: asking the display server
//    is a round trip (an X server answers each in turn), so one answer
//    serves the events of the next kPointerAgeMs, and the position a mouse
//    event brings with it is an answer too.
// GUI thread only. The ordering of requests, events and paints of one
// window is unchanged: only how often paints happen.
#pragma once

#include <QPoint>

class QWidget;

namespace zema {

inline constexpr int kPaintFrameMs = 30;
inline constexpr int kLongestFrameMs = 400;
inline constexpr int kRequestGapMs = 5;  // requests closer than this stream
inline constexpr int kPointerAgeMs = 20;

// Notes that a ⎕WI request is being carried out now (installs the paint
// filter on the application at first use).
void note_qwi_request();
// Repaints `w` before returning, even while requests stream.
void paint_now(QWidget* w);
// The pointer's position on the screen, at most kPointerAgeMs old.
QPoint recent_pointer_position();

}  // namespace zema
