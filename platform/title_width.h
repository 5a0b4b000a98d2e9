// Top-level windows at least as wide as their titles, so that the window
// manager shows a title whole rather than shortened (GUI thread).
#pragma once

class QRect;
class QScreen;
class QString;
class QWidget;

namespace zema {

// The least width, in pixels, of a top-level window whose title bar shows
// `title` whole: the title in the title-bar font (the application's font in
// bold, as window managers draw titles) and room for the frame's icon and
// buttons. Reads the application's font only.
int title_bar_width(const QString& title);
// Widens `window` (a top-level widget) to title_bar_width of its title, at
// most the width of its screen's available area (less its frame's borders
// once known, known_frame_margins), when it is narrower; its minimum (and
// a fixed maximum) width follow, never less than its contents' minimum
// width. One widened here before its borders were known and now wider than
// that room is narrowed to it (never below its contents' minimum); a width
// the window chose itself is never narrowed. A window
// neither shown nor resized yet counts as wide as its size hint (the size
// it takes when shown) and, widened, takes at least its hint's height. A
// window shown already is then moved within that area (keep_within) when
// its frame is known. Nothing otherwise.
void fit_to_title(QWidget* window);
// Marks the top-level `window` as one whose width and minimum width its own
// design fixes: fit_to_title (and so keep_within_when_framed) leaves its
// width alone, and a window manager shortens a title too long for it.
// Writes a property of `window`.
void keep_own_width(QWidget* window);
// The screen `window` is on: the one under its middle, else its own.
const QScreen* screen_of(const QWidget* window);
// Moves the top-level `window` as little as it takes for its frame to lie
// within `area` (global coordinates), its top-left corner first when it is
// larger than the area, and answers true; nothing when it lies within
// already. While a window manager has not framed the window yet (its
// frame unknown) nothing is moved and the answer is false.
bool keep_within(QWidget* window, const QRect& area);
// While the top-level `window` is shown, once its frame is known (on the
// first of its events that finds it so, after the toolkit placed it) and
// each time it is moved or resized after that, fits it to its title
// (fit_to_title) and moves it within its screen's available area
// (keep_within). Installs a watcher owned by `window`, once
// however often it is called.
void keep_within_when_framed(QWidget* window);
// As keep_within_when_framed, and each of those times the top-level
// `window` is first moved so that its frame stands at the centre of its
// screen's available area (a window manager may place it elsewhere, over
// its owner say, after the toolkit centred it). Marks `window` by a
// property.
void centre_when_framed(QWidget* window);
// As keep_within_when_framed, and each time the top-level `window` is
// shown, the first time after that its frame is known it is moved so that
// its frame stands at the centre of its screen's available area; moved
// later (by a person, say), it stays where it is put until it is shown
// again. Marks `window` by a property.
void centre_on_each_show(QWidget* window);

}  // namespace zema
