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
// most the width of its screen's available area (less its frame's), when it
// is narrower; its minimum (and a fixed maximum) width follow, never less
// than its contents' minimum width. A window neither shown nor resized yet
// counts as wide as its size hint (the size it takes when shown) and,
// widened, takes at least its hint's height. A window shown already is
// then moved, as little as it takes, to lie within that area
// (keep_within). Nothing otherwise.
void fit_to_title(QWidget* window);
// The screen `window` is on: the one under its middle, else its own.
const QScreen* screen_of(const QWidget* window);
// Moves the top-level `window` as little as it takes for its frame to lie
// within `area` (global coordinates), its top-left corner first when it is
// larger than the area. Nothing when it lies within already.
void keep_within(QWidget* window, const QRect& area);

}  // namespace zema
